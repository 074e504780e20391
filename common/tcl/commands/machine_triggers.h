// The triggers of a machine: its address (PC and real-address PC), memory,
// cycle and PID triggers, held in the machine's trigger table, and the
// checks the instruction loop and the storage accesses make.
#pragma once

#include <cstdint>

#include "common/tcl/core/triggers.h"
#include "common/utils/hash2.h"

struct GenericMachine;
struct MCM;
struct ThreadState;
struct tsim_job;

// One PC or real-address PC trigger (tag "PC_TriggerEntry"), keyed
// (address, 0).
struct PC_TriggerEntry {
  HASH2_Entry link;
  Trigger_Action action;
  Trigger_FiringRecord fired;
};

// One tracked guest process id (tag "PID_TrackEntry"), keyed (pid, 0).
struct PID_TrackEntry {
  HASH2_Entry link;
  char procedure[256];
};

// A cycle trigger waiting in its job (tag "CycleInfo_s").
struct CycleInfo_s {
  MCM* mcm;
  int64_t cycles_to_wait;  // target minus the current cycle when set
  char* procedure;         // own copy
};

// Frees the machine's table with every trigger it holds.
void Triggers_Quit(GenericMachine* machine);

// ---------------------------------------------------------------------------
// Firing records. A trigger fires at most once per instruction of a thread:
// the record keeps, per object-registry row, the instruction count at which
// it fired last (plus one, so that 0 means never), and a second check of the
// same instruction (the translated and the physical access, or the fetch
// check made again after a stop) does not fire it again. Every other
// instruction that hits it fires it. True when the trigger fires.
bool Trigger_Stamp(Trigger_FiringRecord* record, int object_index, uint64_t stamp);
void Trigger_FiringRecord_Free(Trigger_FiringRecord* record);

// ---------------------------------------------------------------------------
// PC and real-address PC triggers.
void PC_Trigger_Set(GenericMachine* machine, uint64_t address, const Trigger_Action* action);
void RealPC_Trigger_Set(GenericMachine* machine, uint64_t address, const Trigger_Action* action);
// The newest entry of the address, taken out of its table; none when there
// is none. The caller frees it (PC_TriggerEntry_Free).
PC_TriggerEntry* PC_Trigger_Remove(GenericMachine* machine, uint64_t address);
PC_TriggerEntry* RealPC_Trigger_Remove(GenericMachine* machine, uint64_t address);
void PC_TriggerEntry_Free(PC_TriggerEntry* entry);
PC_TriggerEntry* Trigger_Find_PC(GenericMachine* machine, uint64_t address);
PC_TriggerEntry* Trigger_Find_RealPC(GenericMachine* machine, uint64_t address);
// Address triggers of a machine: free every entry and the table.
void PC_Trigger_Clear_All(GenericMachine* machine);
void RealPC_Trigger_Clear_All(GenericMachine* machine);
// The entries of the simulator programming interface.
void Trigger_Clear_All_PC(GenericMachine* machine);
void Trigger_Clear_All_RealPC(GenericMachine* machine);

// 1 when a PC trigger is set on the address (fired or not), else 0; with
// fire set the trigger fires under the stamp rule.
int Trigger_Find_PCs(GenericMachine* machine, uint64_t address, ThreadState* thread, int fire);
// The action's result when a real-address PC trigger fired, else 0.
int Trigger_Find_RealPC_And_Doit(GenericMachine* machine, uint64_t real_address, ThreadState* thread);
int PC_Trigger_Do(GenericMachine* machine, PC_TriggerEntry* entry, ThreadState* thread, uint64_t address);

// ---------------------------------------------------------------------------
// Memory triggers. Kinds: a bit set, 1 read, 2 write.
enum : uint32_t {
  MEMTRIG_READ = 1,
  MEMTRIG_WRITE = 2,
};
Memory_Trigger* Memory_Trigger_New(uint64_t start, uint64_t end, uint32_t translate, const Trigger_Action* action,
                                   uint32_t read_kind);
// A write trigger (bit 2) and then a read trigger (bit 1) at the end of the
// list.
void Memory_Trigger_Set(GenericMachine* machine, uint64_t start, uint64_t end, uint32_t translate, uint32_t kinds,
                        const Trigger_Action* action);
Memory_Trigger* MemTrigger_Find(TriggerTable* table, uint64_t start, uint64_t end, uint32_t kinds);
// The copy of the last trigger removed (the table's mem_removed), or none.
Memory_Trigger* Memory_Trigger_Clear_Range(GenericMachine* machine, uint64_t start, uint64_t end, uint32_t kinds);
void Memory_Trigger_Clear_All_Effective(GenericMachine* machine);
void Memory_Trigger_Clear_All_Real(GenericMachine* machine);
void Memory_Trigger_Remove_From_List(TriggerTable* table, Memory_Trigger* trigger);
// Recounts the enabled triggers and rebuilds the four range groups.
void MemTrigger_Summarise(TriggerTable* table);
Memory_Trigger* MemTrigger_FirstEnabled(TriggerTable* table);
Memory_Trigger* MemTrigger_NextEnabled(Memory_Trigger* trigger);
// Access: 0 load, 1 store; any other kind (fetches, cache operations) never
// fires. The result of the last action called, 0 when none.
int Memory_Trigger_Check_Addr(GenericMachine* machine, ThreadState* thread, uint64_t address, uint32_t size,
                              uint32_t translate, int access, int object_index, uint64_t stamp);

// ---------------------------------------------------------------------------
// Cycle triggers: a job of the MCM's kernel that fires once at its first
// dispatch at or after the target cycle.
tsim_job* Trigger_Delay_Job_New(MCM* mcm, CycleInfo_s* info);
void Trigger_Delay_Body(void* info);
void Trigger_Cycle_Body(CycleInfo_s* info);

// ---------------------------------------------------------------------------
// PID tracking.
void PID_Track_Add(GenericMachine* machine, PID_TrackEntry* entry);
PID_TrackEntry* PID_Track_Find(GenericMachine* machine, uint64_t pid);
PID_TrackEntry* PID_Track_Remove(GenericMachine* machine, uint64_t pid);
// Looks the pid up when a thread's guest process changes; calls nothing.
int PID_Track_Check(GenericMachine* machine, ThreadState* thread, uint64_t pid);

// Fills the hooks through which the machine framework and the processor
// core reach a machine's triggers. Start-up calls it once.
void MachineTriggers_FillHooks();
