// The MCM's L3 victim cache on the coherent bus: it takes the modified
// lines that the L2s cast out (answering their CASTOUT with L3ACK and
// accepting the line in M), and hands a line back by intervention when an
// L2 misses on it, giving its own copy up. Its two snoop steps apply their
// own transition table; castout acceptance inserts the line.
#pragma once

#include <cstdint>

#include "common/caches/cache_records.h"

// The L3's transition entry of the snoop type, combined response and
// current state; SNOOP_UNEXPECTED for indexes past the table.
uint32_t Cache_victim_transition(uint32_t snoop_type, uint32_t cresp, uint32_t state);

// The first step: the snoop type, line address, transfer length and WIMG
// bits come from the arguments; the answer (a cache response code), also
// left in slot 0 of the cache's snoop responses. Every answer but RETRY and
// RSC-RTY keeps the block's set and an intervention slot until the second
// step.
int CO_Get_Snoop_Response_victim(CacheImp_s* cache, CacheOpArgs* args);
// The second step: the snoop type, combined response (cache codes), line
// address and, when the L3 supplies them, the transaction's buffer; the
// cache's own answer is slot 0 of its snoop responses.
int CO_Set_Snoop_Result_victim(CacheImp_s* cache, CacheOpArgs* args);
// The line of a castout the L3 answered with L3ACK (line address, data in
// the buffer) goes in as M.
int CO_Accept_Castout_imp(CacheImp_s* cache, CacheOpArgs* args);

// The L3 of the cache's MCM, or none.
CacheImp_s* Cache_victim_of(const CacheImp_s* cache);

// Where no bus carries the caches' transactions (the untimed warm-up
// modes), an L2's line read, claim, store, flush or castout meets the L3 as
// the bus would have shown it: both snoop steps run at once with the L3's
// own answer as the combined response. Gives the L3's answer; after a
// MODINTV the buffer (one line) holds the L3's copy, after the L3ACK of a
// castout the L3 holds the buffer's line. A push the L3 made is in memory
// when it returns.
uint32_t Cache_victim_untimed(CacheImp_s* l3, uint32_t snoop_type, uint64_t line_address, uint8_t* buffer);
