// The jobs of a cache's own ports: the read-claim machine (messages of one
// RC_Request_s pointer), the eviction job (cache and line address), and the
// castout and push jobs of its queue entries (one Cache_Request_Header_s
// pointer).
#pragma once

#include <cstdint>

#include "common/tsim/src/tsim_port.h"

struct CacheImp_s;

// The message of a cache's evict port.
struct CacheEvictMessage {
  CacheImp_s* cache;
  uint64_t line_address;
};

void* RC_port_func(tsim_port* port, void* payload);
void* Evict_port_func(tsim_port* port, void* payload);
void* CO_port_func(tsim_port* port, void* payload);
void* Cache_push_job(tsim_port* port, void* payload);
