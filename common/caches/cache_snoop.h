// How a cache on the coherent bus answers the transactions it snoops: the
// first step gives a response for the cache and every member of its snoop
// group (and may start a push or keep a set for an intervention), the
// second step applies the combined response through the transition table.
// snoopCache acts at once on one cache, with no transaction.
#pragma once

#include <cstdint>

#include "common/caches/cache_records.h"

// Snoop types.
enum CacheSnoopType : uint32_t {
  SNOOP_RWITM = 0,
  SNOOP_DCLAIM = 1,
  SNOOP_RWNITC = 2,
  SNOOP_READ = 3,
  SNOOP_READ_ATOMIC = 4,
  SNOOP_WRITE_W_KILL = 5,
  SNOOP_CASTOUT = 6,
  SNOOP_WRITE_W_CLEAN = 7,
  SNOOP_WRITE_W_FLUSH = 8,
  SNOOP_CLEAN = 9,
  SNOOP_FLUSH = 10,
};
constexpr uint32_t CACHE_SNOOP_TYPES = 11;
constexpr uint32_t CACHE_SNOOP_RESPONSES = 10;
constexpr uint32_t CACHE_SNOOP_STATES = 7;
constexpr uint32_t CACHE_SNOOP_TABLE_SIZE = CACHE_SNOOP_TYPES * CACHE_SNOOP_RESPONSES * CACHE_SNOOP_STATES;

// Entries of the transition table above the line states.
enum : uint32_t {
  SNOOP_NO_CHANGE = 7,
  SNOOP_UNEXPECTED = 8,
  SNOOP_SUPPLY_INVALIDATE = 9,
  SNOOP_SUPPLY_KEEP = 10,
  SNOOP_SUPPLY_T = 11,
  SNOOP_SUPPLY_S = 12,
  SNOOP_PUSH_DUE_FIRST = 13,
  SNOOP_PUSH_DUE_LAST = 15,
};

// "RWITM" ... "FLUSH"; "Unknown" past the last.
const char* Cache_snoop_type_name(uint32_t snoop_type);
// "NULL", "RETRY", "RSC-RTY" ... "SHRTAG"; "Unknown" past the last.
const char* Cache_snoop_response_name(uint32_t response);

// The entry of a transition table (CACHE_SNOOP_TABLE_SIZE entries) for the
// snoop type, combined response and current state; SNOOP_UNEXPECTED for
// indexes past the table.
uint32_t Cache_table_transition(const uint32_t* table, uint32_t snoop_type, uint32_t cresp, uint32_t state);
// The common caches' transition entry.
uint32_t Cache_snoop_transition(uint32_t snoop_type, uint32_t cresp, uint32_t state);

// The first step. Reads from the arguments the snoop type, the line
// address, the transfer length and the WIMG bits of the transaction; gives
// the cache's response code and leaves every slot's answer in the cache's
// snoop responses.
int CO_Get_Snoop_Response_imp(CacheImp_s* cache, CacheOpArgs* args);
// The second step. Reads the snoop type, the combined response (cache
// codes), the line address, the WIMG bits and, when this cache supplies the
// data, the transaction's buffer (one block of the snoop length); each
// slot's own answer comes from the cache's snoop responses, which the
// caller first sets from the transaction.
int CO_Set_Snoop_Result_imp(CacheImp_s* cache, CacheOpArgs* args);

// Snoops the cache directly: a modified line is pushed, a clean one
// dropped or made shared as the snoop type asks.
void snoopCache(CacheImp_s* cache, uint32_t snoop_type, uint64_t address);
