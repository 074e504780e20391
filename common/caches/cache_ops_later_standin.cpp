// TEMPORARY least stand-ins of the cache flows not built yet: the L3
// victim cache's castout acceptance and snoop handlers. Nothing in the
// hierarchy built today reaches them; one that did would stop as an empty
// slot does.
#include "common/caches/cache_ops_later.h"

#include "common/utils/sim_error.h"

#define CACHE_OP_NOT_BUILT(name)                                                      \
  int name(CacheImp_s*, CacheOpArgs*) {                                               \
    INTERNAL_ERROR(__FILE__, __LINE__, "Method %s not implemented!", #name);          \
  }

CACHE_OP_NOT_BUILT(CO_Accept_Castout_imp)
CACHE_OP_NOT_BUILT(CO_Get_Snoop_Response_victim)
CACHE_OP_NOT_BUILT(CO_Set_Snoop_Result_victim)
