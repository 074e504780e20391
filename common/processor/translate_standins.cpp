// TEMPORARY stand-ins for what the translation files call in modules that are
// not in the tree yet (see translate_internal.h). Each is an ordinary
// definition, so its owner's real definition clashes with it at link time
// until the stand-in is removed; the lead removes this file at integration.
#include "common/processor/spr.h"
#include "common/processor/tlb.h"
#include "common/processor/translate_internal.h"


// ---- The chip: no performance monitor and no MFC TLBs yet.
void ZEM_Perfmon_Alter_Signal(MCM*, IOPDesc*, int, int) {}
void MFC_BroadcastTLBIE(ProcessorState*, uint64_t, int, uint32_t, int, const char*) {}

// ---- Cache model: tlbsync has nothing to wait for without caches.
int Cache_tlbsync(MemoryClient*, IOPDesc*) { return 0; }

// ---- Instruction profiler: nothing collects profiles yet.
void INST_PROF_tlb_miss(InstProfile*, int, uint64_t, int) {}
void INST_PROF_page_table_ref_faulting_ea(InstProfile*, int, uint64_t, int, int, uint64_t) {}

// ---- Machine framework: the machine record has no translation counters yet.
void Machine_Count_Translation(GenericMachine*, int) {}

// ---- Cycle-level core: no record is ever cycle-owned without it.
void CycleCore_Set_Xlate_Status(void*, int) {}
void CycleCore_Set_Xlate_Flags(void*, uint64_t) {}
int CycleCore_Miss_Service(void*) { return 0; }
