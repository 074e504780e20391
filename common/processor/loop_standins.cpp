// TEMPORARY stand-ins for what the execution loop, run control, register
// triggers and statistics call in modules that are not in the tree yet (see
// loop_neighbours.h). Each is an ordinary definition, so its owner's real
// definition clashes with it at link time until the stand-in is removed; the
// lead removes this file at integration.
#include <tcl.h>

#include "common/mmdevice/memory_map.h"
#include "common/processor/iopdesc.h"
#include "common/processor/loop_neighbours.h"
#include "common/processor/processor.h"
#include "common/processor/reg_trigger.h"
#include "common/utils/sim_error.h"


// ---- Storage access: the cached fetch reads through the thread's memory map.
int PA_Read_Memory_Cached(MemoryClient* client, uint64_t address, uint64_t* value, int, int, int) {
  if (!client) return 1;
  return Read_Memory_Reg(client, address, 4, value, MEM_ACCESS_FETCH, 0) ? 0 : 1;
}

// No effective-address map exists, so no ZAP has dropped anything.

TLB_Trigger_t* ERAT_Trigger_Record(ERAT_Struct*) { return nullptr; }


// ---- Command layer: no address triggers, no debugger agent, no profile.
int Trigger_Find_PCs(GenericMachine*, uint64_t, ThreadState*, int) { return 0; }
int Trigger_Find_RealPC_And_Doit(GenericMachine*, uint64_t, ThreadState*) { return 0; }
int VirtualBreakpointHit(void*, uint64_t) { return 0; }
int gdbAgent_Poll(GenericMachine*) { return 0; }
void gdbAgent_CommandLoop(GenericMachine*, int, int) {}
InstProfile* Thread_Current_InstProfile(ThreadState*) { return nullptr; }
void INST_PROF_inst_fetch_start(InstProfile*, int, uint64_t) {}
void INST_PROF_inst_fetch_addr_resolved(InstProfile*, int, uint64_t, uint64_t) {}
void INST_PROF_inst(InstProfile*, int, uint64_t, uint64_t, int, uint32_t, uint64_t) {}

// ---- Event stream: no segments, so the run may always start. (The record
// calls are stood in by except_standins.cpp.)
int emitter_ready() { return 1; }

// ---- The chip: no performance monitor, no SPE with a DMA-queue job.
void ZEM_Perfmon_Count_Instruction(MCM*, IOPDesc*, int) {}
int ZEM_Thaw_DMAQ_Jobs(MCM*) { return 0; }

// ---- Cycle-level core: no cycle-level threads, no rename slots.
int CycleCore_Wake_Threads(ProcessorState*) { return 0; }
void RegSB_CR_written(IOPRenameDest*, void*) {}
