// Branch and system semantics: the pieces of the branch routines
// (sem_branch.cpp) and of the system and privileged routines
// (sem_system.cpp) that other code calls. The routines themselves are
// declared with the rest of the instruction table's in semantics.h.
#pragma once

#include <cstdint>

struct IOPDesc;
struct ThreadState;
struct emit_data;

// The instruction's address: the record's fetch address while the
// cycle-level core replays it, else the thread's PC; traced "PC -> ..."
// under the GPR debug flag.
uint64_t Sem_Read_PC(IOPDesc* record);

// The MSR rfid installs from SRR1 (the fast translator uses it too): the
// SRR1 bits of 0xEFFFFFFF87C0EFFF (within the implemented bits) replace the
// current ones; in hypervisor state HV and ME come from SRR1 as well; a
// problem-state SRR1 also sets EE, IR and DR.
uint64_t rfid_compute_new_msr(ThreadState* thread, uint64_t msr, uint64_t srr1);

// The trap test of tw, td, twi and tdi with the record's TO field: 1 when
// any selected comparison of a with b holds.
int Trap_Check(IOPDesc* record, uint64_t a, uint64_t b);

// ---------------------------------------------------------------------------
// Shared by the branch and system routines.

// Event-stream tag of the change-of-flow records.
constexpr int EMIT_TAG_CHANGE_FLOW = 96;

// A flow target made final: cut to 32 bits when `msr` is in 32-bit mode and
// the processor keeps no sticky PC, the two low bits cleared.
uint64_t Sem_Flow_Target(IOPDesc* record, uint64_t raw, uint64_t msr);
// The next PC of a taken branch or a return from interrupt: the 32-bit rule
// of the completion step, the next-instruction value, the PC-written mark,
// the masked PC and its trace; while replaying only replay_next_pc.
void Sem_Set_Next_PC(IOPDesc* record, uint64_t target);
// A change-of-flow record (tag 96) with the next PC, when the emitter is on
// and the tag is selected.
void Sem_Emit_Change_Flow(ThreadState* thread, uint64_t next_pc);
