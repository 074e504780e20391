// TEMPORARY stand-ins for what the translation files call in modules that
// are not in the tree yet (see translate_internal.h). Each is weak, so its
// owner's real definition replaces it at link time; the lead removes this
// file at integration.
#include "common/processor/spr.h"
#include "common/processor/tlb.h"
#include "common/processor/translate_internal.h"

#define WEAK __attribute__((weak))

// ---- The chip: no performance monitor and no MFC TLBs yet.
WEAK void ZEM_Perfmon_Alter_Signal(MCM*, IOPDesc*, int, int) {}
WEAK void MFC_BroadcastTLBIE(ProcessorState*, uint64_t, int, uint32_t, int, const char*) {}

// ---- Cache model: tlbsync has nothing to wait for without caches.
WEAK int Cache_tlbsync(MemoryClient*, IOPDesc*) { return 0; }

// ---- Instruction profiler: nothing collects profiles yet.
WEAK void INST_PROF_tlb_miss(InstProfile*, int, uint64_t, int) {}
WEAK void INST_PROF_page_table_ref_faulting_ea(InstProfile*, int, uint64_t, int, int, uint64_t) {}

// ---- Machine framework: the machine record has no translation counters yet.
WEAK void Machine_Count_Translation(GenericMachine*, int) {}

// ---- Cycle-level core: no record is ever cycle-owned without it.
WEAK void CycleCore_Set_Xlate_Status(void*, int) {}
WEAK void CycleCore_Set_Xlate_Flags(void*, uint64_t) {}
WEAK int CycleCore_Miss_Service(void*) { return 0; }
