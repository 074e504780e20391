// The atomic cache's bottom operations: each line read, claim, push,
// castout, store, flush and sync is one transaction that the SPE's bus
// interface unit carries. In the functional modes the send moves the data
// between the transaction and memory itself.
#pragma once

#include <cstdint>

struct BusTrans;
struct CacheImp_s;
struct CacheOpArgs;

// 1 accepted, 0 retried, -1 not sent (no job to wait in, or no bus road).
// On a bus the transaction goes through the unit, and the job waits for its
// combined response and data.
int CO_send_trans_biu(CacheImp_s* cache, BusTrans* trans, uint32_t priority, int64_t sequence);
// Drops the cache's reference to a transaction of the bus's pool; its
// identifier is left as it is.
void CO_release_trans_biu(BusTrans* trans);

// The unit's calls for the cache's own transactions (origin kind 2) and for
// those outside the SPE's windows: the snoop answer as a bus response (the
// unit waits the snoop time), the combined response (data leave through the
// unit), the data received and the data sent.
uint32_t zem_cache_snoop_response(CacheImp_s* cache, BusTrans* trans);
void zem_cache_process_cresp(CacheImp_s* cache, BusTrans* trans);
void zem_cache_recv_notice(CacheImp_s* cache, BusTrans* trans);
void zem_cache_done_notice(CacheImp_s* cache, BusTrans* trans);

int CO_Get_Line_Read_bottom_imp_biu(CacheImp_s* cache, CacheOpArgs* args);
int CO_Get_Line_Write_bottom_imp_biu(CacheImp_s* cache, CacheOpArgs* args);
int CO_Push_Line_bottom_imp_biu(CacheImp_s* cache, CacheOpArgs* args);
int CO_Castout_Line_bottom_imp_biu(CacheImp_s* cache, CacheOpArgs* args);
int CO_Store_Line_bottom_imp_biu(CacheImp_s* cache, CacheOpArgs* args);
int CO_Flush_Line_bottom_imp_biu(CacheImp_s* cache, CacheOpArgs* args);
int CO_Sync_bottom_imp_biu(CacheImp_s* cache, CacheOpArgs* args);

// Puts the seven bottoms and the snoop operations into the cache's table.
void Cache_install_biu_operations(CacheImp_s* cache);

// Whether the cache's transactions go out on the bus through its SPE's
// unit now (in a cache mode, inside a job, with the unit on a bus).
bool Cache_biu_takes_the_bus(CacheImp_s* cache);
