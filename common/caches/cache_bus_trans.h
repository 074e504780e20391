// A bus-bottom cache (the L2s) as an agent of the coherent bus: its own
// transactions (made, sent and waited for, released) and its answers to
// every transaction the bus shows it (snoop, combined response, data, done
// notice, special requests), with the code tables between the bus and the
// cache.
#pragma once

#include <cstdint>

#include "common/caches/cache_records.h"
#include "common/machines/record/bus_trans_record.h"

struct MemoryClient;

// Special request kinds.
enum CacheSpecialRequest : uint32_t {
  CACHE_SPECIAL_IKILL = 0,
  CACHE_SPECIAL_SYNC = 1,
  CACHE_SPECIAL_EIEIO = 2,
  CACHE_SPECIAL_TLBIA = 3,
  CACHE_SPECIAL_TLBIE = 4,
  CACHE_SPECIAL_TLBSYNC = 5,
  CACHE_SPECIAL_LAR = 6,
  CACHE_SPECIAL_NONE = 7,
};

// Snoop types of the bus commands.
enum CacheBusSnoopType : uint32_t {
  CACHE_SNOOP_RWITM = 0,
  CACHE_SNOOP_DCLAIM = 1,
  CACHE_SNOOP_RWNITC = 2,
  CACHE_SNOOP_READ = 3,
  CACHE_SNOOP_READ_ATOMIC = 4,
  CACHE_SNOOP_WRITE_W_KILL = 5,
  CACHE_SNOOP_CASTOUT = 6,
  CACHE_SNOOP_WRITE_W_CLEAN = 7,
  CACHE_SNOOP_WRITE_W_FLUSH = 8,
  CACHE_SNOOP_CLEAN = 9,
  CACHE_SNOOP_FLUSH = 10,
  CACHE_SNOOP_NONE = 11,
};

// Transfer-type bits of a transaction.
enum : uint16_t { CACHE_TTYPE_W = 32, CACHE_TTYPE_I = 16, CACHE_TTYPE_M = 8, CACHE_TTYPE_G = 4 };

// The exchange between the cache's response array (one cache code per snoop
// slot) and the transaction's row of its bus (bus codes at agent x slots +
// slot): the answers go out after a snoop, and come back, as the bus left
// them, before the second step.
void Cache_put_snoop_responses(CacheImp_s* cache, BusTrans* t);
void Cache_get_snoop_responses(CacheImp_s* cache, BusTrans* t);

// The tables (out-of-range codes give the "none" value of each).
uint32_t Cache_bus_snoop_type(uint32_t command);        // CACHE_SNOOP_NONE outside 0-17
uint32_t Cache_bus_special_request(uint32_t command);   // CACHE_SPECIAL_NONE outside 18-29
uint32_t Cache_resp_to_bus(uint32_t cache_response);    // bus NULL outside 0-9
uint32_t Cache_resp_from_bus(uint32_t bus_response);    // cache NULL outside 0-12
const char* Cache_bus_command_name(uint32_t command);
const char* Cache_resp_name(uint32_t cache_response);
const char* Cache_special_request_name(uint32_t kind);
// The line state a line read or claim ends in, by command (0-17) and
// combined response (bus code 0-12); 0 for the pairs that give none.
uint32_t Cache_bus_new_state(uint32_t command, uint32_t bus_response);
// The transfer type of the WIMG bits (W 8, I 4, M 2, G 1), and back.
uint16_t Cache_ttype_of_wimg(uint32_t wimg);
uint32_t Cache_wimg_of_ttype(uint16_t ttype);

// Whether the cache's misses, castouts and pushes travel on the bus now:
// it is a registered agent, the machine charges the caches' time (FULL,
// CACHE_ONLY, CYCLE) and a job runs that can wait. Elsewhere (the untimed
// warm-up modes, work outside a job) the bottoms move the data directly.
bool Cache_on_bus(const CacheImp_s* cache);
// Registers a bus-bottom cache on the bus of its index (CommonCache_new).
void Cache_bus_register(CacheImp_s* cache, uint32_t bus_index);
// Transactions in use on the cache's bus.
uint32_t Cache_bus_outstanding(const CacheImp_s* cache);

// A new transaction of the cache, none outside a job (the fatal error
// "CO_create_bus_trans: not inside a job.") or off the bus.
BusTrans* CO_create_bus_trans(CacheImp_s* cache, MemoryClient* client, uint64_t address, uint32_t length,
                              uint32_t command, uint16_t ttype);
// Sends it and waits for its outcome: 1 when it went through, 0 when the
// bus asked for a retry.
int CO_send_bus_trans(CacheImp_s* cache, BusTrans* trans, uint32_t priority);
void CO_release_bus_trans(CacheImp_s* cache, BusTrans* trans);
// A line's data for a write on the bus: into the transaction's buffer in
// the cache modes, straight into memory in the functional ones.
void CO_put_line_data(CacheImp_s* cache, const uint8_t* data, BusTrans* trans);

// The write-back of a line for a store (clean) or a flush: the caller holds
// the cache's dir_cpu gate, which these give back before the line goes
// below; the lower operation's status.
int CO_snoop_store_line(CacheImp_s* cache, MemoryClient* client, uint64_t address, uint64_t line_address,
                        uint8_t* buffer);
int CO_snoop_flush_line(CacheImp_s* cache, MemoryClient* client, uint64_t address, uint8_t* buffer);

// The bus's calls of the agent (owner is the cache).
void CO_snoop_port_func(void* owner, BusTrans* trans);
void CO_process_cresp(void* owner, BusTrans* trans);
// The answer of any cache on the bus to a snooped transaction (`own`: the
// cache's own, which only a missing claimed line or a queued line retries),
// with the tag delay; the group's answers go into the transaction's row.
uint32_t Cache_snoop_answer(CacheImp_s* cache, BusTrans* t, bool own);
// The bus command a push of a line in `state` sends and its transfer type:
// a dirty line is written back and kept (WR_CLEAN, type W) or dropped
// (WR_KILL); a clean one is only cleaned.
uint32_t Cache_push_command(uint32_t state, bool keep, uint16_t* ttype);
// The combined response for any cache on the bus: `own` says the
// transaction is the cache's own (its waiting job is released or keeps its
// hold), `chosen` that the bus chose this cache to supply the data, which
// `send` moves out; another agent's transaction is applied to the line.
void Cache_apply_cresp(CacheImp_s* cache, BusTrans* t, bool own, bool chosen, void (*send)(CacheImp_s*, BusTrans*));
void CO_data_port_func(void* owner, BusTrans* trans);
void CO_bus_trans_done(void* owner, BusTrans* trans);

// A special request (kind in args->value, address in args->line_address);
// gives a cache response code.
int CO_Do_Special_Request_imp(CacheImp_s* cache, CacheOpArgs* args);
int Cache_special_request(CacheImp_s* cache, uint32_t kind, uint64_t address);
void CO_ikill_line(CacheImp_s* cache, uint64_t address, CacheImp_s* except);
