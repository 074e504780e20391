// The translator and the machine's triggers: the PC-trigger exits built
// into the slots a PC trigger may fire on, and the memory-trigger checks
// that send loads and stores touching a trigger's range to the slow path,
// which fires the trigger as it does in the functional modes.
#pragma once

#include <cstdint>

struct MCM;
struct ThreadState;
struct xframe;

// The memory triggers were set or cleared: the next entry of any thread
// makes the check code current again (and says so).
void tt_memtriggers_changed();
// Makes the memory-trigger check code current: the region
// "tt_handle_memtriggers" mapped on first use with the check routines,
// read and execute only once they are emitted, and
// "**** MEMORY TRIGGERS GENERATED ***" printed once per change. Returns 1
// when the check routines exist (0: loads and stores then always leave).
int tt_handle_memtriggers(MCM* mcm);
// 1 when the MCM's machine has enabled memory triggers.
int turbo_memtriggers_present(const MCM* mcm);
// 1 when any thread of the MCM's machine has a register trigger on its
// MSR: the MSR-writing forms built then leave (exit msr_w_regtrigger)
// without their callout, so that the slow path fires it.
int turbo_msr_regtrigger_present(const MCM* mcm);
// 1 when a real-address PC trigger is set at the physical address or any
// PC trigger has the address's page offset.
int turbo_pc_trigger_candidate(const MCM* mcm, uint64_t physical_address);
// 0 when the MCM has no PC trigger: turbo_pc_trigger_candidate is then 0
// for every address.
int turbo_pc_triggers_present(const MCM* mcm);
// Emits the PC-trigger exit of one slot of the xframe being built: exit
// pa_pctrigger at a real-address PC trigger (traced under TURBOX), else
// exit ea_pctrigger where a PC trigger has the slot's page offset. Returns
// 0 when it emitted an exit (the slot then gets no translation), else 1.
int turbo_emit_pc_trigger_exits(xframe* x, uint32_t word, uint32_t slot);
// 1 when turbo_emit_pc_trigger_exits would emit an exit for the slot.
int turbo_slot_pc_trigger(const xframe* x, uint32_t slot);

// The memory-trigger checks of a run of the thread in a frame of the mode:
// with enabled memory triggers, the thread's load and store routines
// become the checks in front of the lookups the entry chose (or, without
// the check code, the routines that always leave); else nothing changes.
void turbo_memtrigger_routines(ThreadState* thread, int mode64);
