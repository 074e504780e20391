// The triggers of a machine: address, memory, cycle and PID triggers, the
// checks the instruction loop and the storage accesses call, and their
// teardown with the machine.
//
// The trigger counts are watchers of the machine's threads: a PC, real PC or
// enabled memory trigger sets its bit in every thread's watch word, so the
// quiet runs of the loop and the short roads of the accesses take their full
// path, which makes the checks, while one is set.
#include "common/tcl/commands/machine_triggers.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "common/machines/machine/generic_machine.h"
#include "common/machines/machine/machine_hooks.h"
#include "common/mmdevice/maps/device_mgr.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/core/run/ppc_loop.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/processor_hooks.h"
#include "common/tcl/core/cmd_internal.h"
#include "common/tsim/src/tsim.h"
#include "common/tsim/src/tsim_gate.h"
#include "common/turbo/turbo.h"
#include "common/turbo/turbo_triggers.h"
#include "common/utils/base_object.h"
#include "common/utils/cmdline_options.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"
#include "common/utils/watch.h"

namespace {

using ull = unsigned long long;

bool Trace() { return SimCmd_DebugOn(DEBUG_TRIGGER); }

TriggerTable* Table_Of(GenericMachine* machine) {
  if (!machine) return nullptr;
  if (!machine->triggers) machine->triggers = Triggers_Init();
  return machine->triggers;
}

// Moves a count that is a watcher of the machine's threads, telling the
// watch words when it leaves or reaches 0.
template <typename T>
void Count_Move(GenericMachine* machine, T* count, int delta, uint32_t bit) {
  const bool was = *count != 0;
  if (delta > 0)
    ++*count;
  else if (*count)
    --*count;
  const bool is = *count != 0;
  if (was != is) Watch_Interest(machine, bit, is ? 1 : -1);
}

HASH2_Table* New_Hash() {
  auto* h = static_cast<HASH2_Table*>(
      Tracked_Malloc(sizeof(HASH2_Table), sizeof(HASH2_Table), "HASH2_Table", __FILE__, __LINE__));
  if (h) HASH2_Init(h);
  return h;
}

// The threads of the machine, in device order.
template <typename F>
void For_Each_Thread(GenericMachine* m, F f) {
  if (!m->devices) return;
  if (m->major_thread < 0) m->major_thread = DeviceMgr__GetDeviceMajorNum(m->devices, "Thread");
  const int major = m->major_thread;
  if (major < 0) return;
  const int count = DeviceMgr__GetDeviceCount(m->devices, major);
  for (int n = 0; n < count; ++n) {
    const int minor = DeviceMgr__GetDeviceIndex(m->devices, major, n);
    if (minor < 0) continue;
    if (auto* t = static_cast<ThreadState*>(DeviceMgr__GetDevice(m->devices, major, minor))) f(t);
  }
}

// The first MCM whose memory map covers the real address.
MCM* Mcm_Covering(GenericMachine* m, uint64_t address) {
  for (int i = 0; i < m->mcm_count; ++i) {
    MCM* mcm = m->mcms ? m->mcms[i] : nullptr;
    if (mcm && mcm->memory_map && MemMap_AddrIsMapped(mcm->memory_map, address)) return mcm;
  }
  return nullptr;
}

// Translated code of the real address goes, for every thread: the
// translator drops its frames when an MCM's memory map covers the address.
void Drop_Translated_Frame(GenericMachine* m, uint64_t real_address) {
  if (Mcm_Covering(m, real_address)) xframe_drop_all(m);
}

PC_TriggerEntry* New_Entry(uint64_t address, const Trigger_Action* action) {
  auto* e = static_cast<PC_TriggerEntry*>(
      Tracked_Calloc(sizeof(PC_TriggerEntry), sizeof(PC_TriggerEntry), "PC_TriggerEntry", __FILE__, __LINE__));
  if (!e) return nullptr;
  e->link.key1 = address;
  e->link.key2 = 0;
  if (action) e->action = *action;
  return e;
}

void Free_Hash_Entries(HASH2_Table* h) {
  for (HASH2_Entry* e = h->first; e;) {
    HASH2_Entry* next = e->order_next;
    PC_TriggerEntry_Free(reinterpret_cast<PC_TriggerEntry*>(e));
    e = next;
  }
}

PC_TriggerEntry* Find_In(HASH2_Table* h, uint64_t count, uint64_t address) {
  if (!h || count == 0) return nullptr;
  return reinterpret_cast<PC_TriggerEntry*>(HASH2_Find(h, address, 0));
}

// The CPU number of the thread's processor within its MCM.
int Cpu_Within_Mcm(ThreadState* thread) {
  ProcessorState* p = thread->processor;
  int cpu = p ? p->cpu_number : 0;
  const int mcm_index = thread->mcm ? thread->mcm->number : 0;
  GenericMachine* m = thread->machine;
  for (int i = 0; i < mcm_index; ++i) {
    MCM* mcm = m && m->mcms && i < m->mcm_count ? m->mcms[i] : nullptr;
    if (!mcm) {
      FATAL_ERROR(__FILE__, __LINE__, "bad mcm number: %d", i);
      continue;
    }
    cpu -= static_cast<int>(mcm->cpus);
  }
  return cpu;
}

void Free_Memory_Trigger(Memory_Trigger* t) {
  Trigger_FiringRecord_Free(&t->fired);
  Tracked_Free(t, __FILE__, __LINE__);
}

// Removes every trigger the predicate selects, keeping a copy of the last.
template <typename P>
bool Remove_Memory_Triggers(TriggerTable* table, P selects) {
  bool removed = false;
  for (Memory_Trigger* t = table->mem_head; t;) {
    Memory_Trigger* next = t->next;
    if (selects(t)) {
      table->mem_removed = *t;
      table->mem_removed.next = nullptr;
      table->mem_removed.fired = {};
      Memory_Trigger_Remove_From_List(table, t);
      removed = true;
    }
    t = next;
  }
  return removed;
}

// The memory triggers changed: the watch words follow the enabled count.
void Memory_Triggers_Changed(GenericMachine* machine, uint32_t enabled_before) {
  TriggerTable* table = machine->triggers;
  const bool was = enabled_before != 0, is = table && table->mem_enabled_count != 0;
  if (was != is) Watch_Interest(machine, WATCH_MEMORY_TRIGGER, is ? 1 : -1);
  tt_memtriggers_changed();
}

}  // namespace

// ---------------------------------------------------------------------------
// Firing records.

bool Trigger_Stamp(Trigger_FiringRecord* record, int object_index, uint64_t stamp) {
  if (object_index < 0) object_index = 0;
  if (object_index >= record->count) {
    int rows = ObjectList_Count();
    if (rows <= object_index) rows = object_index + 1;
    auto* grown = static_cast<uint64_t*>(Tracked_Calloc(static_cast<size_t>(rows) * sizeof(uint64_t),
                                                        sizeof(uint64_t), "uint64", __FILE__, __LINE__));
    if (!grown) return true;
    if (record->stamps) {
      std::memcpy(grown, record->stamps, static_cast<size_t>(record->count) * sizeof(uint64_t));
      Tracked_Free(record->stamps, __FILE__, __LINE__);
    }
    record->stamps = grown;
    record->count = rows;
  }
  uint64_t& last = record->stamps[object_index];
  if (last == stamp + 1) return false;
  last = stamp + 1;
  return true;
}

void Trigger_FiringRecord_Free(Trigger_FiringRecord* record) {
  if (record->stamps) Tracked_Free(record->stamps, __FILE__, __LINE__);
  record->stamps = nullptr;
  record->count = 0;
}

// ---------------------------------------------------------------------------
// PC and real-address PC triggers.

void PC_Trigger_Set(GenericMachine* machine, uint64_t address, const Trigger_Action* action) {
  TriggerTable* table = Table_Of(machine);
  if (!table) return;
  if (!table->pc_table && !(table->pc_table = New_Hash())) return;
  PC_TriggerEntry* e = New_Entry(address, action);
  if (!e) return;
  HASH2_Insert(table->pc_table, &e->link);
  Count_Move(machine, &table->pc_count, 1, WATCH_PC_TRIGGER);
  For_Each_Thread(machine, [&](ThreadState* t) {
    Processor_Hooks.ea_map.invalidate_ea_all(t, address, "PC_Trigger_Set");
  });
  Processor_Hooks.ea_map.zap("tt_ea", __FILE__, __LINE__);
}

void RealPC_Trigger_Set(GenericMachine* machine, uint64_t address, const Trigger_Action* action) {
  TriggerTable* table = Table_Of(machine);
  if (!table) return;
  if (!table->real_pc_table && !(table->real_pc_table = New_Hash())) return;
  PC_TriggerEntry* e = New_Entry(address, action);
  if (!e) return;
  HASH2_Insert(table->real_pc_table, &e->link);
  Count_Move(machine, &table->real_pc_count, 1, WATCH_REAL_PC_TRIGGER);
  Drop_Translated_Frame(machine, address);
}

PC_TriggerEntry* PC_Trigger_Remove(GenericMachine* machine, uint64_t address) {
  TriggerTable* table = machine ? machine->triggers : nullptr;
  if (!table || !table->pc_table || table->pc_count == 0) return nullptr;
  auto* e = reinterpret_cast<PC_TriggerEntry*>(HASH2_Remove(table->pc_table, address, 0));
  if (!e) return nullptr;
  Count_Move(machine, &table->pc_count, -1, WATCH_PC_TRIGGER);
  // Translated slots of every page with the address's page offset leave
  // for it: they go, and are built again without the exit.
  xframe_drop_all(machine);
  return e;
}

PC_TriggerEntry* RealPC_Trigger_Remove(GenericMachine* machine, uint64_t address) {
  TriggerTable* table = machine ? machine->triggers : nullptr;
  if (!table || !table->real_pc_table || table->real_pc_count == 0) return nullptr;
  auto* e = reinterpret_cast<PC_TriggerEntry*>(HASH2_Remove(table->real_pc_table, address, 0));
  if (!e) return nullptr;
  Count_Move(machine, &table->real_pc_count, -1, WATCH_REAL_PC_TRIGGER);
  Drop_Translated_Frame(machine, address);
  return e;
}

void PC_TriggerEntry_Free(PC_TriggerEntry* entry) {
  if (!entry) return;
  Trigger_FiringRecord_Free(&entry->fired);
  Tracked_Free(entry, __FILE__, __LINE__);
}

PC_TriggerEntry* Trigger_Find_PC(GenericMachine* machine, uint64_t address) {
  TriggerTable* table = machine ? machine->triggers : nullptr;
  return table ? Find_In(table->pc_table, table->pc_count, address) : nullptr;
}

PC_TriggerEntry* Trigger_Find_RealPC(GenericMachine* machine, uint64_t address) {
  TriggerTable* table = machine ? machine->triggers : nullptr;
  return table ? Find_In(table->real_pc_table, table->real_pc_count, address) : nullptr;
}

void PC_Trigger_Clear_All(GenericMachine* machine) {
  TriggerTable* table = machine ? machine->triggers : nullptr;
  if (!table || !table->pc_table) return;
  Free_Hash_Entries(table->pc_table);
  Tracked_Free(table->pc_table, __FILE__, __LINE__);
  table->pc_table = nullptr;
  if (table->pc_count) Watch_Interest(machine, WATCH_PC_TRIGGER, -1);
  table->pc_count = 0;
}

void RealPC_Trigger_Clear_All(GenericMachine* machine) {
  TriggerTable* table = machine ? machine->triggers : nullptr;
  if (!table || !table->real_pc_table) return;
  Free_Hash_Entries(table->real_pc_table);
  Tracked_Free(table->real_pc_table, __FILE__, __LINE__);
  table->real_pc_table = nullptr;
  if (table->real_pc_count) Watch_Interest(machine, WATCH_REAL_PC_TRIGGER, -1);
  table->real_pc_count = 0;
}

void Trigger_Clear_All_PC(GenericMachine* machine) { PC_Trigger_Clear_All(machine); }
void Trigger_Clear_All_RealPC(GenericMachine* machine) { RealPC_Trigger_Clear_All(machine); }

int Trigger_Find_PCs(GenericMachine* machine, uint64_t address, ThreadState* thread, int fire) {
  for (;;) {
    TriggerTable* table = machine ? machine->triggers : nullptr;
    if (!table || !table->pc_table || table->pc_count == 0) return 0;
    PC_TriggerEntry* e = Find_In(table->pc_table, table->pc_count, address);
    if (!e) return 0;
    if (!fire) return 1;
    if (thread && thread->chunk_flag && thread->chunk_ticks) {
      Thread_sync_time(thread, "Trigger_Find_PCs");
      continue;
    }
    if (!Trigger_Stamp(&e->fired, thread ? thread->registry_number : 0, thread ? thread->instruction_count : 0))
      return 1;
    PC_Trigger_Do(machine, e, thread, address);
    return 1;
  }
}

int Trigger_Find_RealPC_And_Doit(GenericMachine* machine, uint64_t real_address, ThreadState* thread) {
  for (;;) {
    TriggerTable* table = machine ? machine->triggers : nullptr;
    if (!table || !table->real_pc_table || table->real_pc_count == 0) return 0;
    PC_TriggerEntry* e = Find_In(table->real_pc_table, table->real_pc_count, real_address);
    if (!e) return 0;
    if (thread && thread->chunk_flag && thread->chunk_ticks) {
      Thread_sync_time(thread, "Trigger_Find_RealPC_And_Doit");
      continue;
    }
    if (!Trigger_Stamp(&e->fired, thread ? thread->registry_number : 0, thread ? thread->instruction_count : 0))
      return 0;
    return PC_Trigger_Do(machine, e, thread, real_address);
  }
}

int PC_Trigger_Do(GenericMachine* machine, PC_TriggerEntry* entry, ThreadState* thread, uint64_t address) {
  if (Trace())
    DEBUG_MESSAGE("TRIGGER", nullptr, nullptr, "PC Trigger: 0x%016llX for thread %s", static_cast<ull>(address),
                  thread && thread->name ? thread->name : "");
  if (entry->action.kind != TRIGGER_ACTION_TCL) {
    trigger_callback* cb = entry->action.callback;
    return cb && cb->function ? cb->function(cb->argument, thread, address, 4, 1) : 0;
  }
  const int mcm = thread && thread->mcm ? thread->mcm->number : 0;
  const int cpu = thread ? Cpu_Within_Mcm(thread) : 0;
  const int number = thread ? static_cast<int>(thread->index) : 0;
  // The copy keeps the name while the procedure may clear this trigger.
  char procedure[sizeof entry->action.procedure];
  std::memcpy(procedure, entry->action.procedure, sizeof procedure);
  return Trigger_Call(machine, procedure, "{address 0x%016llX mcm %d cpu %d thread %d}", static_cast<ull>(address),
                      mcm, cpu, number);
}

// ---------------------------------------------------------------------------
// Memory triggers.

Memory_Trigger* Memory_Trigger_New(uint64_t start, uint64_t end, uint32_t translate, const Trigger_Action* action,
                                   uint32_t read_kind) {
  auto* t = static_cast<Memory_Trigger*>(
      Tracked_Calloc(sizeof(Memory_Trigger), sizeof(Memory_Trigger), "Memory_Trigger", __FILE__, __LINE__));
  if (!t) return nullptr;
  t->start = start;
  t->end = end;
  t->translate = translate;
  t->enabled = 1;
  t->kind = read_kind;
  if (action) t->action = *action;
  return t;
}

void Memory_Trigger_Set(GenericMachine* machine, uint64_t start, uint64_t end, uint32_t translate, uint32_t kinds,
                        const Trigger_Action* action) {
  TriggerTable* table = Table_Of(machine);
  if (!table) return;
  const uint32_t before = table->mem_enabled_count;
  auto append = [&](uint32_t read_kind) {
    Memory_Trigger* t = Memory_Trigger_New(start, end, translate, action, read_kind);
    if (!t) return;
    if (table->mem_tail)
      table->mem_tail->next = t;
    else
      table->mem_head = t;
    table->mem_tail = t;
  };
  if (kinds & MEMTRIG_WRITE) append(0);
  if (kinds & MEMTRIG_READ) append(1);
  MemTrigger_Summarise(table);
  Memory_Triggers_Changed(machine, before);
}

Memory_Trigger* MemTrigger_Find(TriggerTable* table, uint64_t start, uint64_t end, uint32_t kinds) {
  if (!table) return nullptr;
  for (Memory_Trigger* t = table->mem_head; t; t = t->next) {
    if (t->start != start || t->end != end) continue;
    if ((t->kind == 0 && (kinds & MEMTRIG_WRITE)) || (t->kind == 1 && (kinds & MEMTRIG_READ))) return t;
  }
  return nullptr;
}

Memory_Trigger* Memory_Trigger_Clear_Range(GenericMachine* machine, uint64_t start, uint64_t end, uint32_t kinds) {
  TriggerTable* table = machine ? machine->triggers : nullptr;
  if (!table) return nullptr;
  const uint32_t before = table->mem_enabled_count;
  bool removed = false;
  while (Memory_Trigger* t = MemTrigger_Find(table, start, end, kinds)) {
    table->mem_removed = *t;
    table->mem_removed.next = nullptr;
    table->mem_removed.fired = {};
    Memory_Trigger_Remove_From_List(table, t);
    removed = true;
  }
  MemTrigger_Summarise(table);
  Memory_Triggers_Changed(machine, before);
  return removed ? &table->mem_removed : nullptr;
}

void Memory_Trigger_Clear_All_Effective(GenericMachine* machine) {
  TriggerTable* table = machine ? machine->triggers : nullptr;
  if (!table) return;
  const uint32_t before = table->mem_enabled_count;
  Remove_Memory_Triggers(table, [](const Memory_Trigger* t) { return t->translate != 0; });
  MemTrigger_Summarise(table);
  Memory_Triggers_Changed(machine, before);
}

void Memory_Trigger_Clear_All_Real(GenericMachine* machine) {
  TriggerTable* table = machine ? machine->triggers : nullptr;
  if (!table) return;
  const uint32_t before = table->mem_enabled_count;
  Remove_Memory_Triggers(table, [](const Memory_Trigger* t) { return t->translate == 0; });
  MemTrigger_Summarise(table);
  Memory_Triggers_Changed(machine, before);
}

void Memory_Trigger_Remove_From_List(TriggerTable* table, Memory_Trigger* trigger) {
  Memory_Trigger* previous = nullptr;
  Memory_Trigger* t = table->mem_head;
  while (t && t != trigger) {
    previous = t;
    t = t->next;
  }
  if (!t) {
    WARNING(2, "Memory_Trigger_Remove_From_List: %s:%d: Did not find mtrig:%lx in table", __FILE__, __LINE__,
            static_cast<unsigned long>(reinterpret_cast<uintptr_t>(trigger)));
  } else {
    if (previous)
      previous->next = t->next;
    else
      table->mem_head = t->next;
    if (table->mem_tail == t) table->mem_tail = previous;
  }
  Free_Memory_Trigger(trigger);
}

// Each group keeps its lowest start and highest end, taken from its first
// trigger on, so a range that begins at address 0 pins the lowest start
// like any other.
void MemTrigger_Summarise(TriggerTable* table) {
  for (TriggerMemSummary& s : table->mem_summary) s = {};
  table->mem_enabled_count = 0;
  for (Memory_Trigger* t = table->mem_head; t; t = t->next) {
    if (t->enabled) ++table->mem_enabled_count;
    TriggerMemSummary& s = table->mem_summary[(t->translate ? 1 : 0) + 2 * (t->kind ? 1 : 0)];
    if (s.count == 0 || t->start < s.lowest_start) s.lowest_start = t->start;
    if (s.count == 0 || t->end > s.highest_end) s.highest_end = t->end;
    ++s.count;
  }
}

Memory_Trigger* MemTrigger_FirstEnabled(TriggerTable* table) {
  Memory_Trigger* t = table ? table->mem_head : nullptr;
  while (t && !t->enabled) t = t->next;
  return t;
}

Memory_Trigger* MemTrigger_NextEnabled(Memory_Trigger* trigger) {
  Memory_Trigger* t = trigger ? trigger->next : nullptr;
  while (t && !t->enabled) t = t->next;
  return t;
}

int Memory_Trigger_Check_Addr(GenericMachine* machine, ThreadState* thread, uint64_t address, uint32_t size,
                              uint32_t translate, int access, int object_index, uint64_t stamp) {
  if (access < 0 || access > 1 || size == 0) return 0;
  translate = translate ? 1 : 0;
  const uint64_t last = address + size - 1;
  const uint32_t read_kind = access == 0 ? 1 : 0;
  int result = 0;
  for (bool again = true; again;) {
    again = false;
    TriggerTable* table = machine ? machine->triggers : nullptr;
    if (!table || table->mem_enabled_count == 0) return result;
    const TriggerMemSummary& s = table->mem_summary[translate + 2 * read_kind];
    if (s.count == 0 || last < s.lowest_start || s.highest_end < address) return result;
    for (Memory_Trigger* t = table->mem_head; t && !again; t = t->next) {
      if (!t->enabled || t->translate != translate || t->kind != read_kind) continue;
      const bool overlaps = (t->start <= address && address <= t->end) || (address < t->start && t->start <= last);
      if (!overlaps) continue;
      if (thread && thread->chunk_flag && thread->chunk_ticks) {
        Thread_sync_time(thread, "Memory_Trigger_Check_Addr");
        again = true;
        break;
      }
      if (!Trigger_Stamp(&t->fired, object_index, stamp)) continue;
      t->last_address = address;
      t->last_size = size;
      const char* object = ObjectList_Name(object_index);
      if (!object) object = "";
      if (Trace())
        DEBUG_MESSAGE("TRIGGER", nullptr, nullptr, "Memory Trigger: 0x%016llX for %s", static_cast<ull>(address),
                      object);
      if (t->action.kind == TRIGGER_ACTION_TCL) {
        char hex[24];
        std::snprintf(hex, sizeof hex, "0x%016llX", static_cast<ull>(address));
        char procedure[sizeof t->action.procedure];
        std::memcpy(procedure, t->action.procedure, sizeof procedure);
        // The object's name is one word of the list whatever it holds.
        result = Trigger_Call_Words(machine, procedure,
                                    {"address", hex, object, "type", read_kind ? "R" : "W", "translate",
                                     translate ? "1" : "0"});
      } else if (ObjectList_Kind(object_index) == OBJECT_KIND_THREAD) {
        trigger_callback* cb = t->action.callback;
        result = cb && cb->function ? cb->function(cb->argument,
                                                   static_cast<ThreadState*>(ObjectList_Pointer(object_index)),
                                                   address, size, static_cast<int>(translate))
                                    : 0;
      } else {
        WARNING(2, "C trigger callback don't work with non-ThreadState objects");
        result = 0;
      }
      // A procedure that changed the list may have freed `t`: walk again
      // from the head; the firing records keep the triggers that fired for
      // this access from firing again.
      bool still = false;
      for (Memory_Trigger* u = machine->triggers ? machine->triggers->mem_head : nullptr; u && !still; u = u->next)
        still = u == t;
      if (!still) {
        again = true;
        break;
      }
    }
  }
  return result;
}

// ---------------------------------------------------------------------------
// Cycle triggers.

namespace {

// Cycle triggers whose job has not fired yet, so that a machine that quits
// first frees them; a job whose record went with its machine does nothing.
std::vector<CycleInfo_s*>& Pending_Cycles() {
  static std::vector<CycleInfo_s*> pending;
  return pending;
}

bool Cycle_Pending(const CycleInfo_s* info) {
  for (const CycleInfo_s* p : Pending_Cycles())
    if (p == info) return true;
  return false;
}

void Cycle_Done(const CycleInfo_s* info) {
  auto& pending = Pending_Cycles();
  for (auto it = pending.begin(); it != pending.end(); ++it)
    if (*it == info) {
      pending.erase(it);
      return;
    }
}

void Free_Pending_Cycles(GenericMachine* machine) {
  auto& pending = Pending_Cycles();
  for (auto it = pending.begin(); it != pending.end();) {
    CycleInfo_s* info = *it;
    if (!info->mcm || info->mcm->machine == machine) {
      Tracked_Free(info->procedure, __FILE__, __LINE__);
      Tracked_Free(info, __FILE__, __LINE__);
      it = pending.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace

tsim_job* Trigger_Delay_Job_New(MCM* mcm, CycleInfo_s* info) {
  if (Trace()) DEBUG_MESSAGE("TRIGGER", nullptr, nullptr, "Create new job for Trigger_Delay");
  GenericMachine* m = mcm ? mcm->machine : nullptr;
  tsim* sim = m ? m->sim : nullptr;
  if (!sim) return nullptr;
  tsim_job* job = job_new(sim, info->procedure, nullptr, Trigger_Delay_Body, info);
  if (job) Pending_Cycles().push_back(info);
  return job;
}

void Trigger_Delay_Body(void* argument) {
  auto* info = static_cast<CycleInfo_s*>(argument);
  if (!Cycle_Pending(info)) return;
  GenericMachine* m = info->mcm ? info->mcm->machine : nullptr;
  // A target already passed fires at this first dispatch; the wait in
  // ticks saturates rather than wrapping.
  if (info->cycles_to_wait > 0 && m) {
    time_domain* domain = m->selected_domain ? m->selected_domain : m->base_domain;
    const uint64_t scale = domain && domain->scale ? domain->scale : 1;
    const uint64_t cycles = static_cast<uint64_t>(info->cycles_to_wait);
    const uint64_t ticks = cycles > TSIM_NEVER / scale ? TSIM_NEVER - 1 : cycles * scale;
    if (ticks) current_delay_ticks(ticks);
    if (!Cycle_Pending(info)) return;  // its machine quit during the wait
  }
  Trigger_Cycle_Body(info);
}

void Trigger_Cycle_Body(CycleInfo_s* info) {
  if (Trace()) DEBUG_MESSAGE("TRIGGER", nullptr, nullptr, "Trigger_Cycle_Body");
  Cycle_Done(info);
  Trigger_Tcl_Eval(Sim_Globals.interp, info->procedure);
  Tracked_Free(info->procedure, __FILE__, __LINE__);
  Tracked_Free(info, __FILE__, __LINE__);
}

// ---------------------------------------------------------------------------
// PID tracking.

void PID_Track_Add(GenericMachine* machine, PID_TrackEntry* entry) {
  TriggerTable* table = Table_Of(machine);
  if (!table || !entry) return;
  if (!table->pid_table && !(table->pid_table = New_Hash())) return;
  HASH2_Insert(table->pid_table, &entry->link);
  ++table->pid_count;
}

PID_TrackEntry* PID_Track_Find(GenericMachine* machine, uint64_t pid) {
  TriggerTable* table = machine ? machine->triggers : nullptr;
  if (!table || !table->pid_table || table->pid_count == 0) return nullptr;
  return reinterpret_cast<PID_TrackEntry*>(HASH2_Find(table->pid_table, pid, 0));
}

PID_TrackEntry* PID_Track_Remove(GenericMachine* machine, uint64_t pid) {
  TriggerTable* table = machine ? machine->triggers : nullptr;
  if (!table || !table->pid_table || table->pid_count == 0) return nullptr;
  auto* e = reinterpret_cast<PID_TrackEntry*>(HASH2_Remove(table->pid_table, pid, 0));
  if (e) --table->pid_count;
  return e;
}

int PID_Track_Check(GenericMachine* machine, ThreadState*, uint64_t pid) {
  PID_Track_Find(machine, pid);
  return 1;
}

// ---------------------------------------------------------------------------
// Teardown and hooks.

void Triggers_Quit(GenericMachine* machine) {
  if (Trace()) DEBUG_MESSAGE("TRIGGER", nullptr, nullptr, "Triggers_Quit");
  Free_Pending_Cycles(machine);
  if (!machine || !machine->triggers) return;
  PC_Trigger_Clear_All(machine);
  RealPC_Trigger_Clear_All(machine);
  if (machine->triggers->mem_enabled_count) Watch_Interest(machine, WATCH_MEMORY_TRIGGER, -1);
  TriggerTable_Free(machine->triggers);
  machine->triggers = nullptr;
}

namespace {

void Check_Memory_Hook(GenericMachine* machine, ThreadState* thread, uint64_t address, int length, int translated,
                       int kind, uint64_t object_index, uint64_t stamp) {
  Memory_Trigger_Check_Addr(machine, thread, address, length > 0 ? static_cast<uint32_t>(length) : 0,
                            translated ? 1 : 0, kind, static_cast<int>(object_index), stamp);
}

}  // namespace

void MachineTriggers_FillHooks() {
  Machine_Hooks.triggers.quit = Triggers_Quit;
  Processor_Hooks.triggers.find_pcs = Trigger_Find_PCs;
  Processor_Hooks.triggers.find_real_pc_and_doit = Trigger_Find_RealPC_And_Doit;
  Processor_Hooks.triggers.memory_check_addr = Check_Memory_Hook;
}
