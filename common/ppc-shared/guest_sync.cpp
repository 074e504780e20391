// Guest synchronisation through the call-through: user- and kernel-level
// locks, the barrier, counting gates, the sleep in processor cycles and the
// per-thread timers. Every hardware thread runs as a job of its machine's
// simulation kernel, so a guest thread that must wait makes its own job
// wait: it stops in simulated time while the others run on, and resumes
// inside the same call (the dispatcher has brought a thread that runs
// ahead in a chunk back to its job's time). The tables are process-wide;
// the rows made on a machine's kernel are forgotten when that machine
// quits.
#include "common/ppc-shared/guest_sync.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/common/runtime/callback.h"
#include "common/machines/machine/generic_machine.h"
#include "common/machines/record/simulation_modes.h"
#include "common/ppc-shared/callthrough_services.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/processor_hooks.h"
#include "common/processor/core/registers/spr.h"
#include "common/tsim/src/tsim.h"
#include "common/tsim/src/tsim_gate.h"
#include "common/utils/sim_error.h"

namespace {

using ull = unsigned long long;

constexpr uint64_t kRefused = ~uint64_t{0};

struct UserLock {
  tsim_gate gate;
  tsim* sim;
  bool in_use;
};

struct KernelLock {
  tsim_gate gate;
  tsim* sim;
  bool in_use;
  uint64_t holder_pc;
  int32_t holder;  // thread index, -1: none
};

// A row of the kernel-lock key table: the guest's identifier, kept with a
// flag of its own so that identifier 0 is a lock like any other.
struct KeySlot {
  int32_t identifier;
  bool used;
};

struct BarrierRecord {
  uint32_t arrived;
  tsim_counter counter;  // "barrier"
};

struct Gate {
  tsim_gate* gate;
  tsim* sim;
};

struct Tables {
  UserLock user[SIMSYNC_LOCKS];
  KernelLock kernel[SIMSYNC_LOCKS];
  KeySlot keys[SIMSYNC_LOCKS];
  BarrierRecord barrier[2];
  int active = 0;
  bool barrier_ready = false;
  tsim* barrier_sim = nullptr;
  std::vector<Gate> gates;  // by handle
  uint64_t start[2][SIMSYNC_TIMER_THREADS];
  uint64_t accumulated[2][SIMSYNC_TIMER_THREADS];
};

std::unique_ptr<Tables> g_tables;

void Machine_Quit(GenericMachine* machine, void*);

// The quit hook goes on the shutdown list once (again if the lists were reset).
void Ensure_Quit_Hook() {
  const auto fn = reinterpret_cast<Callback_AnyFn>(&Machine_Quit);
  for (Callback_Function* c = Callback_Lists[CALLBACK_LIST_SHUTDOWN2]; c; c = c->next)
    if (c->function == fn) return;
  Callback_Register_Shutdown2(100, &Machine_Quit, nullptr);
}

Tables& T() {
  if (!g_tables) g_tables = std::make_unique<Tables>();
  return *g_tables;
}

// What lived on the machine's kernel goes with it (its waiters are
// forgotten): rows are made again on their next use, handles of its gates
// name nothing.
void Machine_Quit(GenericMachine* machine, void*) {
  if (!g_tables || !machine || !machine->sim) return;
  Tables& t = *g_tables;
  tsim* sim = machine->sim;
  for (UserLock& row : t.user)
    if (row.in_use && row.sim == sim) {
      gate_cleanup(&row.gate);
      row.in_use = false;
    }
  bool kernel_left = false;
  for (KernelLock& row : t.kernel) {
    if (row.in_use && row.sim == sim) {
      gate_cleanup(&row.gate);
      row.in_use = false;
    }
    kernel_left = kernel_left || row.in_use;
  }
  // Identifiers keep their rows while any kernel lock lives: a probe must
  // still find the identifiers placed after them.
  if (!kernel_left)
    for (KeySlot& slot : t.keys) slot = KeySlot{};
  bool gate_left = false;
  for (Gate& g : t.gates) {
    if (g.gate && g.sim == sim) {
      gate_delete(g.gate);
      g = Gate{};
    }
    gate_left = gate_left || g.gate;
  }
  if (!gate_left) t.gates.clear();
  if (t.barrier_ready && t.barrier_sim == sim) {
    for (BarrierRecord& b : t.barrier) counter_cleanup_force(&b.counter);
    t.barrier_ready = false;
    t.barrier_sim = nullptr;
  }
}

tsim* Sim_Of(const ThreadState* thread) { return thread->machine ? thread->machine->sim : nullptr; }

int Thread_Index(const ThreadState* thread) { return static_cast<int>(thread->device_number); }

uint64_t Ticks_Per_Cycle(const ThreadState* thread) {
  const ProcessorState* p = thread->processor;
  return p && p->domain && p->domain->scale ? p->domain->scale : 1;
}

// Enters a gate: at once when it has room, else the calling job waits.
void Enter(tsim_gate* gate) {
  if (!gate_try_enter(gate)) gate_enter(gate);
}

// ---------------------------------------------------------------------------
// User-level locks.

bool User_Valid(int64_t number) { return number >= 0 && number < SIMSYNC_LOCKS; }

void User_Create(UserLock& row, tsim* sim) {
  Ensure_Quit_Hook();
  gate_init(&row.gate, sim, 1);
  row.sim = sim;
  row.in_use = true;
}

void User_Lock(IOPDesc* record, int code) {
  ThreadState* thread = record->thread;
  const int64_t number = static_cast<int32_t>(GET_GPR(record, 4));
  if (!User_Valid(number)) {
    FATAL_ERROR(__FILE__, __LINE__, "%d: Access to an invalid user-level lock (%d)\n", code == 140 ? 1 : 2,
                static_cast<int>(number));
    SET_GPR(record, 3, kRefused);
    return;
  }
  UserLock& row = T().user[number];
  if (!row.in_use) User_Create(row, Sim_Of(thread));
  if (code == 141) {
    SET_GPR(record, 3, gate_try_enter(&row.gate) ? 1 : 0);
    return;
  }
  Enter(&row.gate);
}

void User_Unlock(IOPDesc* record) {
  ThreadState* thread = record->thread;
  const int64_t number = static_cast<int32_t>(GET_GPR(record, 4));
  if (!User_Valid(number) || !T().user[number].in_use) {
    FATAL_ERROR(__FILE__, __LINE__, "3: Access to an invalid user-level lock (%d)\n", static_cast<int>(number));
    SET_GPR(record, 3, kRefused);
    return;
  }
  Processor_Hooks.caches.sync(reinterpret_cast<cache_s*>(thread->cache_record), record);
  gate_leave(&T().user[number].gate);
}

void User_CreateCall(IOPDesc* record) {
  const int64_t number = static_cast<int32_t>(GET_GPR(record, 4));
  if (!User_Valid(number)) {
    FATAL_ERROR(__FILE__, __LINE__, "You have allocated too many user-level locks.  Maximum is %d\n", SIMSYNC_LOCKS);
    SET_GPR(record, 3, kRefused);
    return;
  }
  User_Create(T().user[number], Sim_Of(record->thread));
}

// ---------------------------------------------------------------------------
// Kernel-level locks.

// The first row probed for an identifier: the fraction of k times the
// golden ratio, scaled to the table (a negative k gives its fraction in
// [0, 1) as well).
int Key_Hash(int32_t identifier) {
  const double product = static_cast<double>(identifier) * 0.6180339887;
  const double fraction = product - std::floor(product);
  const int row = static_cast<int>(fraction * SIMSYNC_LOCKS);
  return row < SIMSYNC_LOCKS ? row : SIMSYNC_LOCKS - 1;
}

// The row that holds the identifier, claiming the first free row on the
// probe when `claim` is set; -1 when there is none. The probe walks the
// rows from the hashed one and visits each row once.
int Key_Row(int32_t identifier, bool claim) {
  KeySlot* keys = T().keys;
  int row = Key_Hash(identifier);
  for (int probe = 0; probe < SIMSYNC_LOCKS; ++probe, row = (row + 1) % SIMSYNC_LOCKS) {
    KeySlot& slot = keys[row];
    if (slot.used && slot.identifier == identifier) return row;
    if (!slot.used) {
      if (!claim) return -1;
      slot.used = true;
      slot.identifier = identifier;
      return row;
    }
  }
  return -1;
}

void Kernel_Create(KernelLock& row, tsim* sim) {
  Ensure_Quit_Hook();
  gate_init(&row.gate, sim, 1);
  row.sim = sim;
  row.in_use = true;
  row.holder_pc = 0;
  row.holder = -1;
}

void Kernel_CreateCall(IOPDesc* record) {
  const int row = Key_Row(static_cast<int32_t>(GET_GPR(record, 4)), true);
  if (row < 0) {
    FATAL_ERROR(__FILE__, __LINE__, "You have allocated too many kernel-level locks.  Maximum is %d\n",
                SIMSYNC_LOCKS);
    SET_GPR(record, 3, kRefused);
    return;
  }
  Kernel_Create(T().kernel[row], Sim_Of(record->thread));
}

void Kernel_Lock(IOPDesc* record, int code) {
  ThreadState* thread = record->thread;
  const int32_t identifier = static_cast<int32_t>(GET_GPR(record, 4));
  const int row = Key_Row(identifier, true);
  if (row < 0) {
    FATAL_ERROR(__FILE__, __LINE__, "%d: Access to an invalid kernel-level lock (%d)\n", code == 145 ? 1 : 2,
                identifier);
    SET_GPR(record, 3, kRefused);
    return;
  }
  KernelLock& lock = T().kernel[row];
  if (!lock.in_use) Kernel_Create(lock, Sim_Of(thread));
  const uint64_t pc = Instruction_Address(record);
  const int proc = Thread_Index(thread);
  if (code == 144) {
    if (!gate_try_enter(&lock.gate)) {
      MESSAGE("TRY LOCK: Failed to get lock %d, proc %d, PC 0x%016llX\n", row, proc, static_cast<ull>(pc));
      SET_GPR(record, 3, 0);
      return;
    }
    MESSAGE("TRY LOCK: Entered lock %d, proc %d, PC 0x%016llX\n", row, proc, static_cast<ull>(pc));
    SET_GPR(record, 3, 1);
  } else {
    Enter(&lock.gate);
    MESSAGE("LOCK: Entered lock %d, proc %d, PC 0x%016llX\n", row, proc, static_cast<ull>(pc));
  }
  lock.holder_pc = pc;
  lock.holder = proc;
}

void Kernel_Unlock(IOPDesc* record) {
  const int32_t identifier = static_cast<int32_t>(GET_GPR(record, 4));
  const int row = Key_Row(identifier, false);
  if (row < 0 || !T().kernel[row].in_use) {
    FATAL_ERROR(__FILE__, __LINE__, "3: Access to an invalid kernel-level lock (%d)\n", identifier);
    SET_GPR(record, 3, kRefused);
    return;
  }
  KernelLock& lock = T().kernel[row];
  gate_leave(&lock.gate);
  MESSAGE("UNLOCK: Exited lock %d, proc %d, PC 0x%016llX\n", row, Thread_Index(record->thread),
          static_cast<ull>(Instruction_Address(record)));
  lock.holder_pc = 0;
  lock.holder = -1;
}

// ---------------------------------------------------------------------------
// The barrier.

void Barrier_Init(ThreadState* thread) {
  Tables& t = T();
  if (t.barrier_ready) return;
  tsim* sim = Sim_Of(thread);
  if (!sim) return;
  Ensure_Quit_Hook();
  for (BarrierRecord& b : t.barrier) {
    counter_init(&b.counter, sim, "barrier");
    b.arrived = 0;
  }
  t.active = 0;
  t.barrier_sim = sim;
  t.barrier_ready = true;
}

void Barrier_Wait(IOPDesc* record) {
  ThreadState* thread = record->thread;
  Tables& t = T();
  // A wait before the initialisation initialises first.
  Barrier_Init(thread);
  if (!t.barrier_ready) return;
  const int32_t participants = static_cast<int32_t>(GET_GPR(record, 4));
  const int index = t.active;
  BarrierRecord& b = t.barrier[index];
  const uint32_t arrived = ++b.arrived;

  const GenericMachine* m = thread->machine;
  if (m && m->mode == SIM_MODE_CYCLE && thread->processor && thread->processor->thread_count > 1) {
    Processor_Hooks.cycle_core.barrier(thread, participants, arrived);
    if (static_cast<int64_t>(arrived) >= participants) b.arrived = 0;
    return;
  }

  if (arrived == 1)
    counter_set(&b.counter, participants > 1 ? participants - 1 : 0);
  else
    counter_decrement(&b.counter);
  // The arrival that releases the others starts the next cycle on the
  // other record at once, so that a call coming before the released
  // threads have resumed waits for that cycle.
  if (counter_value(&b.counter) <= 0) {
    b.arrived = 0;
    t.active = index ^ 1;
    return;
  }
  counter_wait(&b.counter);
}

// ---------------------------------------------------------------------------
// Gates.

Gate* Gate_Of(IOPDesc* record) {
  const uint64_t handle = GET_GPR(record, 4);
  std::vector<Gate>& gates = T().gates;
  if (handle < gates.size() && gates[handle].gate) return &gates[handle];
  WARNING(2, "No gate has the handle %lld", static_cast<long long>(handle));
  SET_GPR(record, 3, kRefused);
  return nullptr;
}

void Gate_Create(IOPDesc* record) {
  tsim* sim = Sim_Of(record->thread);
  tsim_gate* gate = sim ? gate_new(sim, static_cast<uint32_t>(GET_GPR(record, 4))) : nullptr;
  if (!gate) {
    SET_GPR(record, 3, kRefused);
    return;
  }
  Ensure_Quit_Hook();
  std::vector<Gate>& gates = T().gates;
  size_t handle = 0;
  while (handle < gates.size() && gates[handle].gate) ++handle;
  if (handle == gates.size()) gates.push_back(Gate{});
  gates[handle] = Gate{gate, sim};
  SET_GPR(record, 3, handle);
}

void Gate_Call(IOPDesc* record, int code) {
  Gate* g = Gate_Of(record);
  if (!g) return;
  switch (code) {
    case 133:
      gate_delete(g->gate);
      *g = Gate{};
      break;
    case 134:
      Enter(g->gate);
      break;
    default:
      gate_leave(g->gate);
      break;
  }
}

// ---------------------------------------------------------------------------
// Sleep and timers.

void Sleep(IOPDesc* record) {
  ThreadState* thread = record->thread;
  const uint64_t cycles = GET_GPR(record, 4);
  const uint64_t scale = Ticks_Per_Cycle(thread);
  uint64_t ticks = cycles > UINT64_MAX / scale ? UINT64_MAX : cycles * scale;
  // A sleep past the end of time ends with it.
  if (tsim* sim = Sim_Of(thread)) {
    const uint64_t room = TSIM_NEVER - 1 - tsim_now(sim);
    if (ticks > room) ticks = room;
  }
  current_delay_ticks(ticks);
}

void Timer(IOPDesc* record, int code) {
  ThreadState* thread = record->thread;
  const int index = Thread_Index(thread);
  if (index < 0 || index >= SIMSYNC_TIMER_THREADS) {
    WARNING(2, "Thread %d has no thread timer (the timers serve threads 0 to %d)", index,
            SIMSYNC_TIMER_THREADS - 1);
    return;
  }
  const int set = GET_GPR(record, 4) == 0 ? 0 : 1;
  uint64_t now = 0;
  if (tsim* sim = Sim_Of(thread)) {
    now = tsim_now(sim);
  } else {
    FATAL_ERROR(__FILE__, __LINE__, "tsim in machine is NULL!!!!");
  }
  Tables& t = T();
  if (code == 167)
    t.start[set][index] = now;
  else
    t.accumulated[set][index] += now - t.start[set][index];
}

}  // namespace

void SimSync_Call(IOPDesc* record, int code) {
  switch (code) {
    case 131: Sleep(record); break;
    case 132: Gate_Create(record); break;
    case 133:
    case 134:
    case 135: Gate_Call(record, code); break;
    case 137: User_CreateCall(record); break;
    case 138: Barrier_Wait(record); break;
    case 139: User_Unlock(record); break;
    case 140:
    case 141: User_Lock(record, code); break;
    case 144:
    case 145: Kernel_Lock(record, code); break;
    case 146: Kernel_Unlock(record); break;
    case 147: Kernel_CreateCall(record); break;
    case 148: Barrier_Init(record->thread); break;
    case 167:
    case 168: Timer(record, code); break;
    default: break;
  }
}

void SimSync_ClearTimers() {
  if (!g_tables) return;
  for (int set = 0; set < 2; ++set)
    for (int i = 0; i < SIMSYNC_TIMER_THREADS; ++i) {
      g_tables->start[set][i] = 0;
      g_tables->accumulated[set][i] = 0;
    }
}

uint64_t SimSync_TimerAccumulated(int thread_index, int set) {
  if (!g_tables || thread_index < 0 || thread_index >= SIMSYNC_TIMER_THREADS || set < 0 || set > 1) return 0;
  return g_tables->accumulated[set][thread_index];
}
