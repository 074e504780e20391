// The operations the table installs whose flows are the cache's larger
// ones: the processor-side reads and writes, the castout, push and
// eviction paths, the snoop handlers and the bus and memory bottoms.
#pragma once

#include "common/caches/cache_records.h"
#include "common/caches/cache_snoop.h"
#include "common/caches/victim_cache.h"

int CO_Sized_Read_imp(CacheImp_s* cache, CacheOpArgs* args);
// The n consecutive words from the access's address, all in one line of
// the cache, as the no-wait sized read gives each of them: one look-up of
// the line for all. 0 when they were read, 6 when the line is not there or
// its set or directory is busy (nothing is read then).
int CO_Read_Words_Held(CacheImp_s* cache, const MemAccess* access, int n, uint32_t* words);
int CO_Sized_Write_imp(CacheImp_s* cache, CacheOpArgs* args);
int CO_Read_Bytes_imp(CacheImp_s* cache, CacheOpArgs* args);
int CO_Write_imp(CacheImp_s* cache, CacheOpArgs* args);
int CO_Dcbf_imp(CacheImp_s* cache, CacheOpArgs* args);
int CO_Sync_imp(CacheImp_s* cache, CacheOpArgs* args);
int CO_Zero_Line_imp(CacheImp_s* cache, CacheOpArgs* args);
int CO_Store_line_imp(CacheImp_s* cache, CacheOpArgs* args);
// The non-cacheable unit of a cache with flag 1.
int PA_Read_Cached_Memory_Data(CacheImp_s* cache, CacheOpArgs* args);
int PA_Write_Cached_Memory_Data(CacheImp_s* cache, CacheOpArgs* args);
int CO_Icbi_imp(CacheImp_s* cache, CacheOpArgs* args);
int CO_Locked_Line_Reload_imp(CacheImp_s* cache, CacheOpArgs* args);
int CO_DMA_Line_Store_imp(CacheImp_s* cache, CacheOpArgs* args);
int CO_Load_Line_Read_imp(CacheImp_s* cache, CacheOpArgs* args);
int CO_Evict_Line_imp(CacheImp_s* cache, CacheOpArgs* args);
int CO_Is_In_Snoop_Queue_imp(CacheImp_s* cache, CacheOpArgs* args);
int CO_Do_Special_Request_imp(CacheImp_s* cache, CacheOpArgs* args);
int CO_Get_Line_Write_bottom_imp_bus(CacheImp_s* cache, CacheOpArgs* args);
int CO_Get_Line_Write_bottom_imp_cache(CacheImp_s* cache, CacheOpArgs* args);
int CO_Get_Line_Read_bottom_imp_bus(CacheImp_s* cache, CacheOpArgs* args);
int CO_Flush_Line_bottom_imp_bus(CacheImp_s* cache, CacheOpArgs* args);
int CO_Store_Line_bottom_imp_bus(CacheImp_s* cache, CacheOpArgs* args);
int CO_Push_Line_bottom_imp_bus(CacheImp_s* cache, CacheOpArgs* args);
int CO_Castout_Line_bottom_imp_bus(CacheImp_s* cache, CacheOpArgs* args);
int CO_Push_Line_bottom_imp_cache(CacheImp_s* cache, CacheOpArgs* args);
int CO_Castout_Line_bottom_imp_cache(CacheImp_s* cache, CacheOpArgs* args);
int CO_NC_Sized_Read_bottom_imp_memory(CacheImp_s* cache, CacheOpArgs* args);
int CO_NC_Sized_Write_bottom_imp_memory(CacheImp_s* cache, CacheOpArgs* args);
int CO_NC_Sized_Read_bottom_imp_bus(CacheImp_s* cache, CacheOpArgs* args);
int CO_NC_Sized_Write_bottom_imp_bus(CacheImp_s* cache, CacheOpArgs* args);
int CO_Invalidate_Instruction_Line_bottom_imp_bus(CacheImp_s* cache, CacheOpArgs* args);
int CO_Sync_bottom_imp_bus(CacheImp_s* cache, CacheOpArgs* args);
