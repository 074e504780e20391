// TEMPORARY least stand-ins of the cache flows not built yet. The table
// installs them where its rules say, but no cache is built in any mode yet,
// so none can run; one that did would stop as an empty slot does.
#include "common/caches/cache_ops_later.h"

#include "common/utils/sim_error.h"

#define CACHE_OP_NOT_BUILT(name)                                                      \
  int name(CacheImp_s*, CacheOpArgs*) {                                               \
    INTERNAL_ERROR(__FILE__, __LINE__, "Method %s not implemented!", #name);          \
  }

CACHE_OP_NOT_BUILT(CO_Sized_Read_imp)
CACHE_OP_NOT_BUILT(CO_Sized_Write_imp)
CACHE_OP_NOT_BUILT(CO_Read_Bytes_imp)
CACHE_OP_NOT_BUILT(CO_Write_imp)
CACHE_OP_NOT_BUILT(CO_Dcbf_imp)
CACHE_OP_NOT_BUILT(CO_Sync_imp)
CACHE_OP_NOT_BUILT(CO_Zero_Line_imp)
CACHE_OP_NOT_BUILT(CO_Store_line_imp)
CACHE_OP_NOT_BUILT(CO_NC_Sized_Read_imp)
CACHE_OP_NOT_BUILT(CO_NC_Sized_Write_imp)
CACHE_OP_NOT_BUILT(CO_Icbi_imp)
CACHE_OP_NOT_BUILT(CO_Locked_Line_Reload_imp)
CACHE_OP_NOT_BUILT(CO_DMA_Line_Store_imp)
CACHE_OP_NOT_BUILT(CO_Load_Line_Read_imp)
CACHE_OP_NOT_BUILT(CO_Accept_Castout_imp)
CACHE_OP_NOT_BUILT(CO_Get_Snoop_Response_imp)
CACHE_OP_NOT_BUILT(CO_Get_Snoop_Response_victim)
CACHE_OP_NOT_BUILT(CO_Set_Snoop_Result_imp)
CACHE_OP_NOT_BUILT(CO_Set_Snoop_Result_victim)
CACHE_OP_NOT_BUILT(CO_Do_Special_Request_imp)
CACHE_OP_NOT_BUILT(CO_Get_Line_Write_bottom_imp_bus)
CACHE_OP_NOT_BUILT(CO_Get_Line_Write_bottom_imp_cache)
CACHE_OP_NOT_BUILT(CO_Get_Line_Read_bottom_imp_bus)
CACHE_OP_NOT_BUILT(CO_Flush_Line_bottom_imp_bus)
CACHE_OP_NOT_BUILT(CO_Store_Line_bottom_imp_bus)
CACHE_OP_NOT_BUILT(CO_Push_Line_bottom_imp_bus)
CACHE_OP_NOT_BUILT(CO_Castout_Line_bottom_imp_bus)
CACHE_OP_NOT_BUILT(CO_NC_Sized_Read_bottom_imp_memory)
CACHE_OP_NOT_BUILT(CO_NC_Sized_Write_bottom_imp_memory)
CACHE_OP_NOT_BUILT(CO_NC_Sized_Read_bottom_imp_bus)
CACHE_OP_NOT_BUILT(CO_NC_Sized_Write_bottom_imp_bus)
CACHE_OP_NOT_BUILT(CO_Invalidate_Instruction_Line_bottom_imp_bus)
CACHE_OP_NOT_BUILT(CO_Sync_bottom_imp_bus)
