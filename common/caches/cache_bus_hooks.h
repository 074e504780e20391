// What the caches need of the coherent bus, which sits above them: the bus
// fills this table when it is linked in (Bus_FillHooks). Its defaults leave
// every cache off the bus, so that the bus bottoms take their untimed road.
#pragma once

#include <cstdint>

struct BusTrans;
struct CacheImp_s;
struct tsim_job;

struct CacheBusHooks {
  // Registers the cache as a core agent of the bus of its machine with the
  // index (its snoop, combined-response, data and done functions are those
  // of cache_bus_trans.h) and fills the cache's bus, agent number, bus id,
  // snoop-slot count and command-port slot. 0 when that bus has no model or
  // no free core slot.
  int (*register_cache)(CacheImp_s* cache, uint32_t bus_index);
  // A transaction from the pool of the cache's bus, reference count 1, with
  // the cache as its source.
  BusTrans* (*trans_new)(CacheImp_s* cache, uint16_t command, uint64_t address, uint16_t length,
                         tsim_job* requester);
  // Puts the transaction on the bus's command port.
  void (*send_command)(CacheImp_s* cache, BusTrans* trans);
  // Puts it on the cache's own data-send port.
  void (*send_data)(CacheImp_s* cache, BusTrans* trans);
  // One holder less; the last gives the record back to its pool (a record
  // already at 0 is warned about and left alone).
  void (*release)(BusTrans* trans);
  // The transactions in use in the pool of the bus.
  uint32_t (*outstanding)(const void* bus);
  // The bus's snoop time in ticks.
  uint64_t (*snoop_ticks)(const void* bus);
};

extern CacheBusHooks Cache_Bus_Hooks;
// What the record holds before its modules fill it: the stand-ins.
extern const CacheBusHooks Cache_Bus_Hooks_Standins;
