/*
 * Gives an embedding program a flat, C-style way to drive the simulator: build a machine, get at
 * its threads, run it, and inspect or change its state. The expected order is LIBSIM__Init,
 * LIBSIM__Create, LIBSIM__RegisterMemory, then thread set-up and LIBSIM__Run, with LIBSIM__Destroy
 * last. Creation removes the machine's own RAM and notes how far it reached; registration maps the
 * embedder's callbacks over that span, and guest accesses then come back through the MMIO and
 * resolve functions. Callback records, kept items and the debug count are file-wide state, shared
 * between instances and keyed by address where they belong to one.
 */
#include "common/processor/library_sim/library_sim.h"

#include <strings.h>

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "common/common/runtime/sim_stop.h"
#include "common/emat/emat.h"
#include "common/machines/machine/generic_machine.h"
#include "common/machines/machine/machine_modes.h"
#include "common/mmdevice/maps/device_mgr.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/mmdevice/maps/sim_memory.h"
#include "common/tsim/src/tsim.h"
#include "common/processor/config/config_cmds.h"
#include "common/processor/config/config_object.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/core/decode/disassembler.h"
#include "common/processor/core/decode/decoder.h"
#include "common/processor/core/interrupts/exceptions.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/run/run_control.h"
#include "common/processor/core/translation/slb.h"
#include "common/processor/core/registers/spr.h"
#include "common/processor/core/registers/reg_override.h"
#include "common/processor/core/interrupts/interrupts.h"
#include "common/processor/core/storage/real_access.h"
#include "common/processor/core/registers/registers.h"
#include "common/processor/core/registers/thread_regs.h"
#include "common/processor/core/translation/translate.h"
#include "common/processor/config/time_domain.h"
#include "common/processor/core/run/smt.h"
#include "common/processor/core/interrupts/ppc_tb_dec.h"
#include "common/processor/core/processor_hooks.h"
#include "common/utils/cmdline_options.h"
#include "common/utils/debug_flags.h"
#include "common/utils/guest_endian.h"
#include "common/utils/tracked_alloc.h"
#include "common/zorva/sim_init.h"
#include "common/tcl/commands/machine_triggers.h"
#include "common/common/runtime/callback.h"

namespace {

using ull = unsigned long long;
using ll = long long;

// The getters for GPRs, SLB words and extended items give this for an index they refuse, so a
// caller cannot tell a refusal from a register that really holds 64 one bits. The FPR getter gives
// 0 instead.
constexpr uint64_t kAllOnes = ~0ull;

bool Tracing() { return DebugFlag_IsOn(DEBUG_LIBSIM); }

// The arguments are evaluated only while the debug flag is on, so they must have no side effects
// that the caller relies on. The do/while wrapper makes the macro one statement, usable under an
// unbraced if.
#define LIBSIM_TRACE(...)                                                  \
  do {                                                                     \
    if (Tracing()) DEBUG_MESSAGE("LIBSIM", nullptr, nullptr, __VA_ARGS__); \
  } while (0)

// Always yields a printable string, which lets the entry points trace their arguments before they
// test them for null, as LIBSIM__Destroy does.
const char* MachineName(const vLIBSIM_data* lsd) {
  return lsd && lsd->machine && lsd->machine->name ? lsd->machine->name : "(null)";
}
const char* ThreadNameOf(const ThreadState* t) { return t && t->name ? t->name : "(null)"; }

// The extended state items, by id.
const char* const kExsrNames[LIBSIM_EXSR_COUNT] = {
    "PVR", "HID0", "HID1", "HID4", "HID5", "HID6", "HID7", "TBL", "TBU", "TB", "SDR1", "HDEC", "RMOR",
    "HRMOR", "LPIDR", "l2_mode_setup", "l2_rmt_mask", "mfc_bif_ss", "TST",
    "LR", "CTR", "XER", "PIR", "PID", "SRR0", "SRR1", "SPRG0", "SPRG1", "SPRG2", "SPRG3", "VRSAVE",
    "DSISR", "DAR", "ASR", "HSRR0", "HSRR1", "HSPRG0", "HSPRG1", "HIOR", "LPCR", "DABR", "IABR",
    "DABRX", "TIABR", "TDABR", "TDABRX", "ACCR", "DEC", "TRACE", "PURR", "BPVR", "TLB_index_hint",
    "TSRL", "MSR", "CR", "FPSCR", "VSCR", "TSCR", "CTRL", "PC",
    "core_id", "processor_type", "x_cpuState", "num_threads", "pending_HV_decrementer_exception",
    "hypervisor_read_restricted",
    "thread_id_in_core", "wake_me_up_if_my_priority_changes", "x_threadState", "manual_disable",
    "Instruction_Number", "inst_xlate_version", "x_smt_enable", "x_smt_priority",
    "x_smt_internal_priority", "x_smt_run_latch", "pending_decrementer_exception",
};

// The host-memory interface of the embedder's range.
char* Resolve_Entry(void* lsd, uint64_t offset) {
  // The opaque pointer is the instance that LIBSIM__RegisterMemory hands to MemMap_Define along
  // with this table.
  return LIBSIM__Resolve(static_cast<vLIBSIM_data*>(lsd), offset);
}
// One table serves every instance, because the instance travels in the data pointer and not here.
// The initialiser is positional, so its entries must stay in the member order of MMAPIentry_s.
MMAPIentry_s kHostMemory = {
    0, nullptr, nullptr, LIBSIM__MMIO_Read, LIBSIM__MMIO_Write, nullptr, nullptr, Resolve_Entry,
};

// Negative means not counted yet; LIBSIM__DebugCount fills it on its first call.
int DebugCountCached = -1;

// The routine records of the instances' callback triggers; the triggers
// hold pointers to them, so they live until the instance goes.
std::multimap<const vLIBSIM_data*, std::unique_ptr<trigger_callback>>& Callbacks() {
  // A multimap, since one instance may set many callbacks; keying by instance lets LIBSIM__Destroy
  // drop them all with one erase. Each record sits behind a unique_ptr, so its address stays the
  // same however the map changes.
  static std::multimap<const vLIBSIM_data*, std::unique_ptr<trigger_callback>> records;
  return records;
}

// The items that no part of the simulator keeps (hypervisor_read_restricted,
// wake_me_up_if_my_priority_changes, inst_xlate_version): the interface
// keeps them, by processor or thread record, until the record goes.
struct KeptItems {
  const GenericMachine* machine;  // none for a detached thread
  // Indexed by the offset of the item's row in kExsrSlots. A thread's entry uses word 0 for
  // wake_me_up_if_my_priority_changes and word 1 for inst_xlate_version; a processor's entry uses
  // only word 0, for hypervisor_read_restricted.
  uint64_t words[2];
};
std::map<const void*, KeptItems>& Kept() {
  // The key is the bare address of a record, so an entry has to go when its record goes; otherwise
  // a later record at the same address would inherit the old values. Map nodes do not move, which
  // keeps the pointers ExsrBytes returns into them valid while other entries are added.
  static std::map<const void*, KeptItems> kept;
  return kept;
}

// Drops the entries of one machine. Erasing gives back the next iterator, so the loop never steps
// from an erased node. Entries of detached threads carry a null machine and are dropped by
// LIBSIM__CopyAndFreeThreadState instead.
void ForgetKept(const GenericMachine* machine) {
  for (auto i = Kept().begin(); i != Kept().end();) i = i->second.machine == machine ? Kept().erase(i) : std::next(i);
}

// Wraps the embedder's function and argument in a record of their own and returns an action that
// points to it. The raw pointer is taken before the unique_ptr is moved into the map; the move
// changes the owner but not the record's address, so the action stays good until LIBSIM__Destroy
// erases the instance's records.
Trigger_Action CallbackAction(const vLIBSIM_data* lsd, trigger_callback_fn function, void* argument) {
  auto record = std::make_unique<trigger_callback>(trigger_callback{function, argument});
  Trigger_Action action{};
  action.kind = TRIGGER_ACTION_CALLBACK;
  action.callback = record.get();
  Callbacks().emplace(lsd, std::move(record));
  return action;
}

}  // namespace

// ---------------------------------------------------------------------------
// Set-up and teardown.

void LIBSIM__Init() {
  // The options are set after the early initialisation and before the subsystems start, so that
  // the subsystems come up with these values already in place.
  Sim_EarlyInit();
  // An embedding program has no command window and no terminals.
  CL_Option_xterms = 0;
  CL_Option_console_window = 0;
  CL_Option_enable_gui = 0;
  CL_Option_quiet = 0;
  CL_Option_warning_level = 2;
  Sim_Subsystems_Init(/*host_signals=*/false);
  // Clears the message hook, so one installed before this call is lost; LIBSIM__SetMessageHook
  // belongs after LIBSIM__Init.
  Message_SetHook(nullptr, nullptr);
  LIBSIM_TRACE("LIBSIM__Init()");
}

// Builds the configuration, creates the machine from it and then takes the machine's RAM away. The
// instance has no usable memory until LIBSIM__RegisterMemory maps the embedder's range. Returns
// null on failure; a returned instance is released with LIBSIM__Destroy.
vLIBSIM_data* LIBSIM__Create(int cpus) {
  INFO("LIBSIM__Create: called with cpus=%d", cpus);
  auto* lsd = static_cast<vLIBSIM_data*>(Tracked_Calloc(sizeof(vLIBSIM_data), sizeof(vLIBSIM_data), "vLIBSIM_data", __FILE__, __LINE__));
  if (!lsd) {
    FATAL_ERROR(__FILE__, __LINE__, "LIBSIM__Create: failed to allocate data structure");
    return nullptr;
  }
  ConfigObject* c = ConfigObject__Create("CALDRIN");
  if (!c) {
    FATAL_ERROR(__FILE__, __LINE__, "LIBSIM__Create: failed to allocate config data structure");
    Tracked_Free(lsd, __FILE__, __LINE__);
    return nullptr;
  }
  // Held in the instance only until a machine exists. LIBSIM__Destroy relies on this: it frees the
  // configuration itself only when there is no machine.
  lsd->config = c;
  // Room enough for any int: the longest, -2147483648, takes 11 characters and the terminator.
  char number[24];
  snprintf(number, sizeof number, "%d", cpus);
  ConfigObject__Define(c, nullptr, "machine_type", "CALDRIN", nullptr);
  ConfigObject__Define(c, nullptr, "processor/type", "dulvar", nullptr);
  // The defaults go in before the table below, so that the table's values are the ones left
  // standing when the machine is created.
  SimConfig_DefaultsUnprefixed(c);
  const char* const keys[][2] = {
      {"number_of_MCMs", "1"},
      {"cpi", "1.0"},
      {"processor_option/TFMR_CLEAR_STATUS", "true"},
      {"cpus", number},
      {"processor/zorva_msr_bit", "0"},
      {"turbo/debug", "TRUE"},
      {"turbo/nop", "TRUE"},
      {"turbo/mftb", "FALSE"},
  };
  for (const auto& kv : keys) {
    ConfigObject__SetValue(c, kv[0], kv[1], nullptr, 1);
    // Compares pointers, not text: only the cpus row points at the local buffer, so the message
    // comes out once, for that row, even if another value happens to read the same.
    if (kv[1] == number && DebugFlag_IsOn(DEBUG_SIMICS))
      DEBUG_MESSAGE("SIMICS", nullptr, nullptr, "LIBSIM__Create: cpus = %d", cpus);
  }
  DebugFlag_Set(DEBUG_KIPS, 0);
  lsd->machine = GenericMachine_Create("CALDRIN", c);
  if (!lsd->machine) {
    WARNING(2, "LIBSIM__Create: Failed to create %s", "CALDRIN");
    return nullptr;
  }
  // The machine owns its configuration from here on.
  lsd->config = nullptr;
  LIBSIM_TRACE("LIBSIM__Create(%d)->%s", cpus, MachineName(lsd));
  // The remaining steps change the finished machine directly, since its configuration has already
  // been consumed by GenericMachine_Create.
  lsd->machine->emulate_floating_point = 1;
  // Memory comes from the embedder: the machine's RAM ranges go (its
  // devices stay, the processors hold on to them), and the embedder's range
  // takes their place from 0 to the highest end among them.
  for (MemoryMap* map = lsd->machine->memory_maps; map; map = map->next) {
    // Looks for one RAM range, deletes it and starts again from the head of the list, because the
    // deletion changes the list being walked. The loop ends when a whole pass finds none. Ranges
    // of other kinds are told apart by their mmapi pointer and stay.
    for (;;) {
      MapListElement* ram = nullptr;
      for (MapListElement* e = map->list ? map->list->head : nullptr; e && !ram; e = e->next)
        if (e->mmapi == &MEMORY_mmapi) ram = e;
      if (!ram) break;
      // Starts at 0 from the zeroed allocation and only grows, over all maps together. RAM ranges
      // ending at 0x1000 and 0x4000 leave 0x4000. It has to be read before the delete, which takes
      // the element away.
      if (ram->end > lsd->memory_end) lsd->memory_end = ram->end;
      MemMap_Delete(map, ram->name);
    }
  }
  lsd->machine->command_word = 1;
  return lsd;
}

// Accepts null. The caller must not use the instance, or any thread obtained from it, afterwards.
void LIBSIM__Destroy(vLIBSIM_data* lsd) {
  LIBSIM_TRACE("LIBSIM__Destroy(%s)", MachineName(lsd));
  if (!lsd) return;
  if (lsd->machine) {
    // Comes before Machine_Quit, while the machine pointer that the entries are matched against
    // still names a live machine.
    ForgetKept(lsd->machine);
    Machine_Quit(lsd->machine);
    // Only after the machine has quit, because its triggers hold pointers into these records.
    Callbacks().erase(lsd);
  } else if (lsd->config) {
    ConfigObject__Free(lsd->config);
  }
  Tracked_Free(lsd, __FILE__, __LINE__);
}

void LIBSIM__ChangeMemMgmtCalls(MemMgmt_FreeHook free_hook, MemMgmt_MallocHook malloc_hook,
                                MemMgmt_CallocHook calloc_hook, MemMgmt_ReallocHook realloc_hook) {
  Set_MemMgmt_Hooks(free_hook, malloc_hook, calloc_hook, realloc_hook);
}

// Takes no instance: the hook is set for the simulator as a whole. A null function removes it, as
// LIBSIM__Init does.
int LIBSIM__SetMessageHook(Message_HookFn function, void* context) {
  Message_SetHook(function, context);
  return 1;
}

void LIBSIM__DebugPrintf(const char* fmt, ...) {
  // Tested before the text is formatted, so a disabled message costs next to nothing.
  if (!DebugFlag_IsOn(DEBUG_SIMICS)) return;
  char text[MESSAGE_BUFFER_LEN];
  va_list args;
  va_start(args, fmt);
  // Text longer than the buffer is cut, and the result is always terminated.
  vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  // The finished text goes through "%s" so that percent signs in it are not taken for conversions
  // a second time.
  DEBUG_MESSAGE("SIMICS", nullptr, nullptr, "%s", text);
}

// Unlike LIBSIM__DebugPrintf it depends on no debug flag. At most 255 characters of the formatted
// text are kept.
void PrintDelta(const char* fmt, ...) {
  char text[256];
  va_list args;
  va_start(args, fmt);
  vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  MESSAGE("PrintDelta: %s\n", text);
}

// The index is the thread's position among the machine's "Thread" devices, counted over the whole
// machine and not within a processor. Null for a missing instance, a machine without that device
// class, or an index outside the current count; it never creates a thread.
ThreadState* LIBSIM__GetThread(vLIBSIM_data* lsd, int index) {
  if (!lsd || !lsd->machine || !lsd->machine->devices || index < 0) return nullptr;
  const int major = DeviceMgr__GetDeviceMajorNum(lsd->machine->devices, "Thread");
  if (major < 0 || index >= DeviceMgr__GetDeviceCount(lsd->machine->devices, major)) return nullptr;
  return static_cast<ThreadState*>(DeviceMgr__GetDevice(lsd->machine->devices, major, index));
}

// Grows the machine until the index exists, then looks it up: index 3 asks for 4 threads. An index
// outside 0 to 511 causes no growth and, when no such thread exists, ends in the warning and null.
ThreadState* LIBSIM__AllocThread(vLIBSIM_data* lsd, int index) {
  if (lsd && lsd->machine && index >= 0 && index < 512) Machine_EnsureThreadCount(lsd->machine, index + 1);
  ThreadState* t = LIBSIM__GetThread(lsd, index);
  if (!t) WARNING(2, "LIBSIM__AllocThread: unable to allocate thread index %d", index);
  LIBSIM_TRACE("LIBSIM__AllocThread(%s,%d) -> %s", MachineName(lsd), index, ThreadNameOf(t));
  return t;
}

// Makes a detached thread: two zeroed records that belong to no machine and have no register
// files. It serves as a scratch area to fill with LIBSIM__EXSR_Set and then hand to
// LIBSIM__CopyAndFreeThreadState, which frees both records.
ThreadState* LIBSIM__CallocThread() {
  auto* t = static_cast<ThreadState*>(
      Tracked_Calloc(sizeof(ThreadState), sizeof(ThreadState), "ThreadState", __FILE__, __LINE__));
  if (!t) return nullptr;
  t->processor = static_cast<ProcessorState*>(
      Tracked_Calloc(sizeof(ProcessorState), sizeof(ProcessorState), "ProcessorState", __FILE__, __LINE__));
  // A thread record without its processor is never handed out, so the first allocation is given
  // back here.
  if (!t->processor) {
    Tracked_Free(t, __FILE__, __LINE__);
    return nullptr;
  }
  LIBSIM_TRACE("LIBSIM__CallocThread() -> <%p>", static_cast<void*>(t));
  return t;
}

namespace {

// The written value of the source's slot that `e` describes in the target
// record; false when the slot has no written flag, was not written, or
// lies outside the record (a family kept in an array of its own).
bool WrittenSlot(const Register_File_Entry& e, const char* target_base, const char* source_base, size_t size,
                 uint64_t* value) {
  const reg_desc_table_entry* d = e.desc;
  if (!d || !e.slot || d->reg_type > 1) return false;
  // Type 0 is a Reg32 slot and type 1 a Reg64 slot; other types were refused above because they
  // carry no layout known here.
  const size_t slot_size = d->reg_type == 0 ? sizeof(Reg32) : sizeof(Reg64);
  // Both conditions are needed. The first keeps the read inside the source record; the second
  // proves that the target's entry really lies at this offset of its record, and only then does
  // the same offset in the source, a record of the same type, name the same register.
  if (d->offset + slot_size > size || static_cast<const char*>(e.slot) != target_base + d->offset) return false;
  const char* slot = source_base + d->offset;
  if (d->reg_type == 0) {
    const auto* r = reinterpret_cast<const Reg32*>(slot);
    *value = r->value;
    return r->valid != 0;
  }
  const auto* r = reinterpret_cast<const Reg64*>(slot);
  *value = r->value;
  return r->valid != 0;
}

// Goes through the target's register file and replays each written source value through the
// register's own write handler, rather than copying bytes, so that whatever the handler does
// beyond storing happens in the target too. Registers without a handler, or owned by the other
// kind of record, are passed over. A null file copies nothing.
void CopyWritten(Register_File* file, uint32_t owner_kind, char* target_base, const char* source_base,
                 size_t size) {
  for (int i = 0; file && i < file->count; i++) {
    Register_File_Entry& e = file->entries[i];
    uint64_t value = 0;
    if (!e.desc || e.desc->owner_kind != owner_kind || !e.desc->write) continue;
    if (WrittenSlot(e, target_base, source_base, size, &value)) e.desc->write(&e, value, 0);
  }
}

}  // namespace

// Takes over a detached thread's written registers, the processor's first and then the thread's
// own. The source is freed in every case, even when the target is null, so the caller must not
// touch it again.
void LIBSIM__CopyAndFreeThreadState(ThreadState* source, ThreadState* target) {
  LIBSIM_TRACE("LIBSIM__CopyAndFreeThreadState(<%p>,%s)", static_cast<void*>(source), ThreadNameOf(target));
  if (!source) return;
  if (target && target->processor && source->processor)
    CopyWritten(target->processor->register_file, REG_OWNER_PS, reinterpret_cast<char*>(target->processor),
                reinterpret_cast<const char*>(source->processor), sizeof(ProcessorState));
  if (target)
    CopyWritten(target->register_file, REG_OWNER_T, reinterpret_cast<char*>(target),
                reinterpret_cast<const char*>(source), sizeof(ThreadState));
  // Kept items are looked up by these addresses, so their entries go before the memory can be
  // reused. Erasing a key that has no entry does nothing.
  Kept().erase(source);
  Kept().erase(source->processor);
  if (source->processor) Tracked_Free(source->processor, __FILE__, __LINE__);
  Tracked_Free(source, __FILE__, __LINE__);
}

// ---------------------------------------------------------------------------
// Run control.

uint64_t LIBSIM__Run(vLIBSIM_data* lsd) {
  // The 0 for a missing machine looks the same as a run that ended at cycle 0.
  if (!lsd || !lsd->machine) return 0;
  Machine_Start_And_Run(lsd->machine);
  // Read after the run has returned, so this is the cycle at which it stopped.
  const uint64_t cycle = Machine_Current_Cycles(lsd->machine);
  LIBSIM_TRACE("LIBSIM__Run(%s) -> %lld", MachineName(lsd), static_cast<ll>(cycle));
  return cycle;
}

// The instance serves only the trace; the stop request itself names a reason and no machine.
void LIBSIM__StopSimulation(vLIBSIM_data* lsd) {
  LIBSIM_TRACE("LIBSIM__StopSimulation(%s)", MachineName(lsd));
  Sim_Stop(SIM_STOP_EXTERNAL_DRIVER);
}

uint64_t LIBSIM__StepLimit(ThreadState* thread, uint64_t n) {
  if (!thread) return 0;
  StopAfterThreadInstructions(thread, n);
  LIBSIM_TRACE("LIBSIM__StepLimit(%s,%lld) -> %lld", ThreadNameOf(thread), static_cast<ll>(n),
               static_cast<ll>(thread->instruction_count));
  // This is the count the thread has reached, not the limit: after 1000 instructions, a call with
  // n of 50 returns 1000.
  return thread->instruction_count;
}

uint64_t LIBSIM__InstCount(ThreadState* thread) {
  const uint64_t n = thread ? thread->instruction_count : 0;
  LIBSIM_TRACE("LIBSIM__InstCount(%s) -> %lld", ThreadNameOf(thread), static_cast<ll>(n));
  return n;
}

int LIBSIM__SetMode(vLIBSIM_data* lsd, const char* name) {
  int result = 0;
  const size_t length = name ? strlen(name) : 0;
  for (int i = 0; name && i < SimulationMode_TableCount; i++) {
    // The given name only has to be a prefix of a table name, in any case, and the first match in
    // table order wins. An empty name therefore matches the first entry.
    if (strncasecmp(SimulationMode_Table[i].name, name, length) != 0) continue;
    if (!lsd || !lsd->machine) {
      WARNING(2, "LIBSIM__SetMode: called with NULL lsd");
      break;
    }
    Machine_RequestModeSwitch(lsd->machine, SimulationMode_Table[i].mode);
    // Means that the switch was requested; LIBSIM__GetMode reports whatever mode the machine is in
    // when it is asked.
    result = 1;
    break;
  }
  LIBSIM_TRACE("LIBSIM__SetMode(%s,%s) -> %d", MachineName(lsd), name ? name : "(null)", result);
  return result;
}

const char* LIBSIM__GetMode(vLIBSIM_data* lsd) {
  const char* name = lsd && lsd->machine ? SimulationMode_Name(lsd->machine->mode) : nullptr;
  LIBSIM_TRACE("LIBSIM__GetMode(%s) -> %s", MachineName(lsd), name ? name : "(null)");
  return name;
}

int LIBSIM__ThreadEnabled(ThreadState* thread) {
  const int enabled = thread && !thread->manually_disabled ? 1 : 0;
  LIBSIM_TRACE("LIBSIM__ThreadEnabled(%s) -> %d", ThreadNameOf(thread), enabled);
  return enabled;
}

// Clears the manual flag, then brings the processor and after it the thread into the running
// state. Returns 0 for a detached thread, which has no mcm.
int LIBSIM__EnableThread(ThreadState* thread) {
  if (!thread || !thread->processor || !thread->mcm) return 0;
  ProcessorState* p = thread->processor;
  thread->manually_disabled = 0;
  // Counterpart of the freeze in LIBSIM__DisableThread: one enabled thread is enough for the
  // processor's time base to count.
  Thaw_TB(p);
  if (p->run_state == RUN_STATE_CHECKSTOP) {
    if (DebugFlag_IsOn(DEBUG_CPUSTATE))
      DEBUG_MESSAGE("CPUSTATE", nullptr, thread, "CPU %s is in check stop state and can not transition to run state",
                    p->name);
  } else if (p->run_state != RUN_STATE_RUNNING) {
    Machine_ProcessorGoingActive(p->machine);
    if (DebugFlag_IsOn(DEBUG_CPUSTATE))
      DEBUG_MESSAGE("CPUSTATE", nullptr, thread, "CPU %s: put in run state by %s", p->name, "simics enable");
    // Leaving the initial state affects all threads of the processor, so each is announced to the
    // cycle core, and this happens before the processor's run_state changes.
    if (p->run_state == RUN_STATE_INIT)
      for (int i = 0; i < p->thread_count; i++) Processor_Hooks.cycle_core.thread_changing_state(&p->threads[i]);
    p->run_state = RUN_STATE_RUNNING;
    Processor_Wakeup(p);
  }
  // A thread in some other state passes through stalled first, so the switch to running always
  // starts from there.
  if (thread->run_state != RUN_STATE_RUNNING && thread->run_state != RUN_STATE_STALLED)
    Thread_Switch_To_Stalled(thread, STALL_CAUSE_COMMAND, "libsim command");
  if (thread->run_state != RUN_STATE_RUNNING) Thread_Switch_To_Running(thread, "libsim command");
  LIBSIM_TRACE("LIBSIM__EnableThread(%s) -> 1", ThreadNameOf(thread));
  return 1;
}

// The counterpart of LIBSIM__EnableThread. The processor's own run_state is left alone; only the
// thread and possibly the time base change.
int LIBSIM__DisableThread(ThreadState* thread) {
  if (!thread || !thread->processor || !thread->mcm) return 0;
  ProcessorState* p = thread->processor;
  thread->manually_disabled = 1;
  // This thread's flag is already set, so it counts too. On a processor with two threads,
  // disabling the first leaves the time base counting and disabling the second freezes it.
  bool all = true;
  for (int i = 0; i < p->thread_count; i++) all = all && p->threads[i].manually_disabled;
  if (all) Freeze_TB(p);
  // Only a running thread has to be stalled; one in another state keeps it and just carries the
  // flag.
  if (thread->run_state == RUN_STATE_RUNNING) Thread_Switch_To_Stalled(thread, STALL_CAUSE_COMMAND, "libsim command");
  LIBSIM_TRACE("LIBSIM__DisableThread(%s) -> 1", ThreadNameOf(thread));
  return 1;
}

// ---------------------------------------------------------------------------
// Registers and state.

int LIBSIM__GPR_Count() { return 32; }
int LIBSIM__FPR_Count() { return 32; }
// Tells callers that there are no VSX registers to go through, in line with the accessors below,
// which return 0 and ignore writes.
int LIBSIM__VSX_Count() { return 0; }

uint64_t LIBSIM__GetGPR(ThreadState* thread, int n) {
  if (!thread || n < 0 || n > 31) {
    WARNING(2, "LIBSIM__GetGPR(%s,%d) INVALID INDEX.   Returning:0x%016llX", ThreadNameOf(thread), n,
            static_cast<ull>(kAllOnes));
    return kAllOnes;
  }
  const uint64_t v = thread->GPR[n].value;
  LIBSIM_TRACE("LIBSIM__GetGPR(%s,%d) -> 0x%016llX", ThreadNameOf(thread), n, static_cast<ull>(v));
  return v;
}

void LIBSIM__SetGPR(ThreadState* thread, int n, uint64_t value) {
  LIBSIM_TRACE("LIBSIM__SetGPR(%s,%d,0x%016llX)", ThreadNameOf(thread), n, static_cast<ull>(value));
  if (!thread || n < 0 || n > 31) return;
  // Stored straight into the record, not through the register file's write handler. An index
  // outside 0 to 31 was dropped above without a warning.
  thread->GPR[n].value = value;
}

uint64_t LIBSIM__GetFPR(ThreadState* thread, int n) {
  // The register's raw 64-bit image, not a converted number. A bad index or a null thread quietly
  // gives 0.
  const uint64_t v = thread && n >= 0 && n <= 31 ? thread->FPR[n].value : 0;
  LIBSIM_TRACE("LIBSIM__GetFPR(%s,%d) -> 0x%016llX", ThreadNameOf(thread), n, static_cast<ull>(v));
  return v;
}

void LIBSIM__SetFPR(ThreadState* thread, int n, uint64_t value) {
  LIBSIM_TRACE("LIBSIM__SetFPR(%s,%d,0x%016llX)", ThreadNameOf(thread), n, static_cast<ull>(value));
  if (!thread || n < 0 || n > 31) return;
  thread->FPR[n].value = value;
}

uint64_t LIBSIM__GetVSX_top(ThreadState*, int) { return 0; }
uint64_t LIBSIM__GetVSX_bottom(ThreadState*, int) { return 0; }
void LIBSIM__SetVSX_top(ThreadState*, int, uint64_t) {}
void LIBSIM__SetVSX_bottom(ThreadState*, int, uint64_t) {}

uint64_t LIBSIM__GetPC(ThreadState* thread) {
  const uint64_t pc = thread ? thread->PC.value : 0;
  LIBSIM_TRACE("LIBSIM__GetPC(%s) -> 0x%016llX", ThreadNameOf(thread), static_cast<ull>(pc));
  return pc;
}

void LIBSIM__SetPC(ThreadState* thread, uint64_t value) {
  LIBSIM_TRACE("LIBSIM__SetPC(%s,0x%016llX)", ThreadNameOf(thread), static_cast<ull>(value));
  if (!thread) return;
  if (DebugFlag_IsOn(DEBUG_GPR))
    DEBUG_MESSAGE("GPR", nullptr, thread, "          0x%016llX -> %s", static_cast<ull>(value), "PC");
  // Keeps the address exactly as given, while PC takes only the bits that its register mask
  // allows.
  thread->last_written_pc = value;
  thread->PC.value = value & Reg64_Mask(&thread->PC);
  thread->PC.valid = 1;
  // Set along with PC, from the masked value, so that the two agree on where the thread goes on.
  thread->next_pc = thread->PC.value;
}

int LIBSIM__SLBV_Count(ThreadState* thread) { return thread ? thread->slb_count : 0; }

namespace {

// Common body of the two SLB getters, which differ only in the word they pick and the name they
// report. Valid indexes run from 0 to slb_count - 1; anything else, or a thread without an SLB,
// warns and gives all ones.
uint64_t GetSLB(ThreadState* thread, int i, bool vsid) {
  const char* which = vsid ? "LIBSIM__GetSLBV" : "LIBSIM__GetSLBE";
  if (!thread || !thread->slb || i < 0 || i >= thread->slb_count) {
    WARNING(2, "%s(%s,%d) INVALID INDEX.   Returning:0x%016llX", which, ThreadNameOf(thread), i,
            static_cast<ull>(kAllOnes));
    return kAllOnes;
  }
  const uint64_t v = vsid ? thread->slb[i].vsid_word.value : thread->slb[i].esid_word.value;
  LIBSIM_TRACE("%s(%s,%d) -> 0x%016llX", which, ThreadNameOf(thread), i, static_cast<ull>(v));
  return v;
}

}  // namespace

uint64_t LIBSIM__GetSLBV(ThreadState* thread, int i) { return GetSLB(thread, i, true); }
uint64_t LIBSIM__GetSLBE(ThreadState* thread, int i) { return GetSLB(thread, i, false); }

void LIBSIM__SetSLBV(ThreadState* thread, int i, uint64_t value) {
  LIBSIM_TRACE("LIBSIM__SetSLBV(%s,%d,0x%016llX)", ThreadNameOf(thread), i, static_cast<ull>(value));
  SetSLB_V(thread, i, &value, nullptr);
}

void LIBSIM__SetSLBE(ThreadState* thread, int i, uint64_t value) {
  LIBSIM_TRACE("LIBSIM__SetSLBE(%s,%d,0x%016llX)", ThreadNameOf(thread), i, static_cast<ull>(value));
  SetSLB_E(thread, i, &value, nullptr);
}

int LIBSIM__EXSR_Count() { return LIBSIM_EXSR_COUNT; }

const char* LIBSIM__EXSR_Name(int id) {
  // The fallback is printable text rather than null, so callers can use the result in a message
  // directly.
  if (id < 0 || id >= LIBSIM_EXSR_COUNT) {
    WARNING(2, "LIBSIM__EXSR_Name: Unknown EXSR id of %d", id);
    return "Unknown";
  }
  return kExsrNames[id];
}

const char* LIBSIM__ThreadName(ThreadState* thread) { return thread ? thread->name : nullptr; }
int LIBSIM__ProcNum(ThreadState* thread) { return thread ? static_cast<int>(thread->device_number) : -1; }
GenericMachine* LIBSIM__Machine(ThreadState* thread) { return thread ? thread->machine : nullptr; }

// ---------------------------------------------------------------------------
// Exceptions.

int LIBSIM__ExceptionCount(vLIBSIM_data*) { return LIBSIM_EXCEPTION_COUNT; }

const char* LIBSIM__ExceptionName(vLIBSIM_data*, int n) {
  // Negative numbers are refused before the cast, which would turn -1 into 4294967295.
  return n < 0 ? nullptr : Interrupt_Table_Name(static_cast<uint32_t>(n));
}

// Compares whole names, ignoring case, and takes the lowest number that matches. Numbers without a
// name in the table are skipped; -1 means not found or a null name.
int LIBSIM__FindExceptionNumber(vLIBSIM_data* lsd, const char* name) {
  int found = -1;
  for (int n = 0; name && n < LIBSIM_EXCEPTION_COUNT; n++) {
    const char* entry = Interrupt_Table_Name(static_cast<uint32_t>(n));
    if (entry && strcasecmp(entry, name) == 0) {
      found = n;
      break;
    }
  }
  LIBSIM_TRACE("LIBSIM__FindExceptionNumber(%s,%s) -> %d", MachineName(lsd), name ? name : "(null)", found);
  return found;
}

// ---------------------------------------------------------------------------
// Memory.

int LIBSIM__RegisterMemory(vLIBSIM_data* lsd, LIBSIM_ReadFn read, LIBSIM_WriteFn write,
                           LIBSIM_ResolveFn resolve, int, const char* name) {
  // Every condition is checked before anything is stored, so a refused call leaves the instance as
  // it was. The callbacks can be registered only once per instance. A null read or write function
  // is accepted here and reported when the first access needs it.
  LIBSIM_TRACE("LIBSIM__RegisterMemory");
  if (!lsd || !lsd->machine) {
    FATAL_ERROR(__FILE__, __LINE__, "LIBSIM__RegisterMemory: called with NULL lsd");
    return 0;
  }
  const struct {
    bool set;
    const char* what;
  } already[] = {{lsd->read_func != nullptr, "read_func"},
                 {lsd->write_func != nullptr, "write_func"},
                 {lsd->resolve_func != nullptr, "resolve_func"}};
  for (const auto& a : already)
    if (a.set) {
      FATAL_ERROR(__FILE__, __LINE__, "LIBSIM__RegisterMemory: %s already set!  ignoring register memory call",
                  a.what);
      return 0;
    }
  if (lsd->machine->mcm_count < 1 || !lsd->machine->mcms || !lsd->machine->mcms[0]) {
    FATAL_ERROR(__FILE__, __LINE__, "bad mcm number: %d", 0);
    return 0;
  }
  lsd->read_func = read;
  lsd->write_func = write;
  lsd->resolve_func = resolve;
  // The range goes into the first mcm's map, from 0 to the highest end that LIBSIM__Create found
  // among the removed RAM ranges. The last argument comes back to the callbacks as their data
  // pointer.
  MemMap_Define(lsd->machine->mcms[0], name ? name : "LIBSIM", &kHostMemory, 0, lsd->memory_end, lsd);
  return 1;
}

int LIBSIM__MMIO_Read(MemMapAccess* access, void* data, uint64_t address, uint64_t* value, int length, int) {
  auto* lsd = static_cast<vLIBSIM_data*>(data);
  if (!lsd || !lsd->read_func) {
    FATAL_ERROR(__FILE__, __LINE__, "LIBSIM__MMIO_Read: read_func NOT set!");
    return 0;
  }
  // The embedder learns who is accessing memory from this pointer, the owner of the memory client;
  // it is null when the access carries no client.
  void* context = access && access->client ? access->client->owner : nullptr;
  uint8_t buffer[8] = {};
  // Refuses other widths before the callback runs, so the embedder is never asked for more than
  // the 8 bytes the buffer holds. On this and the next failure, *value is left untouched.
  if (length != 1 && length != 2 && length != 4 && length != 8) return 0;
  if (!lsd->read_func(context, address, length, buffer)) return 0;
  // The embedder delivers bytes in guest order; these loads turn them into a host number of the
  // access's width.
  switch (length) {
    case 1: *value = guest::ld8(buffer); break;
    case 2: *value = guest::ld16(buffer); break;
    case 4: *value = guest::ld32(buffer); break;
    default: *value = guest::ld64(buffer); break;
  }
  return 1;
}

int LIBSIM__MMIO_Write(MemMapAccess* access, void* data, uint64_t address, uint64_t value, int length, int) {
  auto* lsd = static_cast<vLIBSIM_data*>(data);
  if (!lsd || !lsd->write_func) {
    FATAL_ERROR(__FILE__, __LINE__, "LIBSIM__MMIO_Write: write_func NOT set!");
    return 0;
  }
  void* context = access && access->client ? access->client->owner : nullptr;
  uint8_t buffer[8] = {};
  // The mirror of the read: the low bytes of the value are laid out in guest order before the
  // callback sees them. A 2-byte store of 0x12345678 passes on 0x5678. Unknown widths fail without
  // calling the embedder.
  switch (length) {
    case 1: guest::st8(buffer, static_cast<uint8_t>(value)); break;
    case 2: guest::st16(buffer, static_cast<uint16_t>(value)); break;
    case 4: guest::st32(buffer, static_cast<uint32_t>(value)); break;
    case 8: guest::st64(buffer, value); break;
    default: return 0;
  }
  // Any non-zero answer from the embedder is brought to 1.
  return lsd->write_func(context, address, length, buffer) != 0 ? 1 : 0;
}

char* LIBSIM__Resolve(vLIBSIM_data* lsd, uint64_t address) {
  if (!lsd || !lsd->resolve_func) {
    FATAL_ERROR(__FILE__, __LINE__, "LIBSIM__Resolve: resolve_func NOT set!");
    return nullptr;
  }
  // A resolve request does not say which thread it is for, so the embedder is always given thread
  // 0, or null if there is none.
  char* host = lsd->resolve_func(LIBSIM__GetThread(lsd, 0), address);
  LIBSIM_TRACE("LIBSIM__Resolve(%s,0x%016llX) -> <%p>", MachineName(lsd), static_cast<ull>(address),
               static_cast<void*>(host));
  return host;
}

// The address argument is unused, so the text depends on the word alone. No buffer size is passed
// along: the caller must provide room for a whole line. For a null thread the buffer stays
// unwritten.
char* LIBSIM__ThreadDisassemble(ThreadState* thread, uint64_t, uint32_t word, char* buffer) {
  if (!thread) {
    FATAL_ERROR(__FILE__, __LINE__, "LIBSIM__ThreadDisassemble: called with NULL thread pointer");
    return nullptr;
  }
  // A fresh local record stands in for an instruction in flight, so the thread's own current one
  // is not disturbed.
  IOPDesc record;
  IOPDesc_Init(&record, thread);
  record.word = word;
  record.info = Decoder_Lookup(thread->processor->instruction_table, 0, word);
  Disassemble_Instruction(buffer, &record, 1);
  LIBSIM_TRACE("LIBSIM__ThreadDisassemble(%s,0x%08X) -> %s", ThreadNameOf(thread), word, buffer);
  return buffer;
}

// ---------------------------------------------------------------------------
// Decoders and debug flags.

int LIBSIM__RegisterDecoder(ThreadState* thread, int (*decoder)(void*, uint32_t, int), void* argument) {
  LIBSIM_TRACE("LIBSIM__RegisterDecoder(%s)", ThreadNameOf(thread));
  if (!thread) return 0;
  ThreadState_register_decoder(thread, decoder, argument);
  return 1;
}

// Asks the decoders registered on the machine's threads whether one of them takes the instruction
// word. Within a thread every decoder in the list is called, even after one has claimed the word,
// because the answers are or-ed together; the search stops after the first thread with a claim.
int Machine_Decoders_Claim(GenericMachine* machine, uint32_t word) {
  if (!machine || !machine->devices) return 0;
  const int major = DeviceMgr__GetDeviceMajorNum(machine->devices, "Thread");
  if (major < 0) return 0;
  const int count = DeviceMgr__GetDeviceCount(machine->devices, major);
  for (int i = 0; i < count; i++) {
    auto* t = static_cast<ThreadState*>(DeviceMgr__GetDevice(machine->devices, major, i));
    int claimed = 0;
    for (ExternalDecoder_t* d = t ? t->external_decoders : nullptr; d; d = d->next)
      claimed |= d->decoder(d->argument, word, 1);
    if (claimed) return 1;
  }
  return 0;
}

int LIBSIM__DebugCount() {
  // Counts the leading table entries that have a name, stopping at the first without one, and
  // remembers the result. A name added to the table after the first call would go unnoticed.
  if (DebugCountCached < 0) {
    int n = 0;
    while (n < DEBUG_FLAG_COUNT && DebugFlag_Table[n].name) n++;
    DebugCountCached = n;
  }
  return DebugCountCached;
}

const char* LIBSIM__DebugName(int id) {
  // Valid ids run from 0 to the count minus 1. LIBSIM__DebugCount also ensures that entries in
  // this range have a name.
  if (id < 0 || id >= LIBSIM__DebugCount()) return nullptr;
  return DebugFlag_Table[id].name;
}

int LIBSIM__GetDebug(int id) {
  const int count = LIBSIM__DebugCount();
  if (id < 0 || id >= count) {
    WARNING(2, "LIBSIM__GetDebug: attempt to get a invalid debug ID (%d).  ignoring.", id);
    WARNING(2, "LIBSIM__GetDebug: valid range %d..%d", 0, count);
    return 0;
  }
  // The id is a position in the table, while the flag functions want the entry's own index, so the
  // two must not be mixed up. Any positive level is reported as 1.
  const int on = DebugFlag_Get(static_cast<int>(DebugFlag_Table[id].index)) > 0 ? 1 : 0;
  LIBSIM_TRACE("LIBSIM__GetDebugState(%d[%s]) -> %d", id, DebugFlag_Table[id].name, on);
  return on;
}

void LIBSIM__SetDebug(int id, int level) {
  LIBSIM_TRACE("LIBSIM__SetDebugState(%d,%d)", id, level);
  const int count = LIBSIM__DebugCount();
  if (id < 0 || id >= count) {
    WARNING(2, "LIBSIM__SetDebug: attempt to set a invalid debug ID (%d).  ignoring.", id);
    WARNING(2, "LIBSIM__SetDebug: valid range %d..%d", 0, count);
    return;
  }
  ZAP("LIBSIM__SetDebug", __FILE__, __LINE__);
  DebugFlag_Set(static_cast<int>(DebugFlag_Table[id].index), level);
}

// ---------------------------------------------------------------------------
// Callback triggers and listeners.

int LIBSIM__SetCallbackTrigger_MemoryCommon(vLIBSIM_data* lsd, uint64_t start, uint64_t end, uint32_t kinds,
                                            trigger_callback_fn function, void* argument) {
  // LIBSIM__SetCallbackTrigger_RealRead and LIBSIM__SetCallbackTrigger_RealWrite both end here and
  // differ only in the kind they pass. The machine is tested before a callback record is made, so
  // a refused call leaves none behind.
  LIBSIM_TRACE("LIBSIM__SetCallbackTrigger_MemoryCommon(%s,0x%016llX,0x%016llX,%u)", MachineName(lsd),
               static_cast<ull>(start), static_cast<ull>(end), kinds);
  if (!lsd || !lsd->machine) return 0;
  const Trigger_Action action = CallbackAction(lsd, function, argument);
  Memory_Trigger_Set(lsd->machine, start, end, 0, kinds, &action);
  return 1;
}

int LIBSIM__SetCallbackTrigger_RealRead(vLIBSIM_data* lsd, uint64_t start, uint64_t end,
                                        trigger_callback_fn function, void* argument) {
  return LIBSIM__SetCallbackTrigger_MemoryCommon(lsd, start, end, MEMTRIG_READ, function, argument);
}

int LIBSIM__SetCallbackTrigger_RealWrite(vLIBSIM_data* lsd, uint64_t start, uint64_t end,
                                         trigger_callback_fn function, void* argument) {
  return LIBSIM__SetCallbackTrigger_MemoryCommon(lsd, start, end, MEMTRIG_WRITE, function, argument);
}

int LIBSIM__SetCallbackTrigger_PC(vLIBSIM_data* lsd, uint64_t address, trigger_callback_fn function,
                                  void* argument) {
  LIBSIM_TRACE("LIBSIM__SetCallbackTrigger_PC(%s,0x%016llX)", MachineName(lsd), static_cast<ull>(address));
  if (!lsd || !lsd->machine) return 0;
  const Trigger_Action action = CallbackAction(lsd, function, argument);
  PC_Trigger_Set(lsd->machine, address, &action);
  return 1;
}

int LIBSIM__SetCallbackTrigger_RealPC(vLIBSIM_data* lsd, uint64_t address, trigger_callback_fn function,
                                      void* argument) {
  LIBSIM_TRACE("LIBSIM__SetCallbackTrigger_RealPC(%s,0x%016llX)", MachineName(lsd), static_cast<ull>(address));
  if (!lsd || !lsd->machine) return 0;
  const Trigger_Action action = CallbackAction(lsd, function, argument);
  RealPC_Trigger_Set(lsd->machine, address, &action);
  // The trigger is already set at this point; the search only decides the return value. A 0 can
  // therefore mean either that there is no machine or that the trigger is in place on an address
  // no mcm has mapped yet.
  for (int i = 0; i < lsd->machine->mcm_count; i++) {
    MCM* mcm = lsd->machine->mcms ? lsd->machine->mcms[i] : nullptr;
    if (mcm && mcm->memory_map && MemMap_AddrIsMapped(mcm->memory_map, address)) return 1;
  }
  return 0;
}

// Clears triggers on effective addresses, both instruction and memory ones; those on real
// addresses are left to LIBSIM__ClearAllBreakpoints_Real. The callback records stay until the
// instance is destroyed.
void LIBSIM__ClearAllBreakpoints_Effective(vLIBSIM_data* lsd) {
  LIBSIM_TRACE("LIBSIM__ClearAllBreakpoints_Effective(%s)", MachineName(lsd));
  if (!lsd || !lsd->machine) return;
  Trigger_Clear_All_PC(lsd->machine);
  Memory_Trigger_Clear_All_Effective(lsd->machine);
}

void LIBSIM__ClearAllBreakpoints_Real(vLIBSIM_data* lsd) {
  LIBSIM_TRACE("LIBSIM__ClearAllBreakpoints_Real(%s)", MachineName(lsd));
  if (!lsd || !lsd->machine) return;
  Trigger_Clear_All_RealPC(lsd->machine);
  Memory_Trigger_Clear_All_Real(lsd->machine);
}

// Takes no instance, and the listener is registered with a null third argument, so the function
// has nothing of the embedder's own passed back to it.
int LIBSIM__RegisterListener(const char* event_name, Listener_AnyFn function) {
  const int added = Event_Register_Listener(event_name, function, nullptr) ? 1 : 0;
  LIBSIM_TRACE("LIBSIM__RegisterListener(%s) -> %d", event_name ? event_name : "(null)", added);
  return added;
}

// ---------------------------------------------------------------------------
// Further run control and state.

void LIBSIM__TurboMode(vLIBSIM_data* lsd) {
  LIBSIM_TRACE("LIBSIM__TurboMode(%s)", MachineName(lsd));
  if (lsd && lsd->machine) Machine_RequestModeSwitch(lsd->machine, SIM_MODE_TURBO);
}

void LIBSIM__Reset(ThreadState* thread) {
  LIBSIM_TRACE("LIBSIM__Reset(%s)", ThreadNameOf(thread));
  if (thread && thread->processor) Reset_Thread_Registers(thread->processor);
}

uint64_t LIBSIM__Get_ClockFreq_hz(ThreadState* thread) {
  const uint64_t hz = thread && thread->processor ? Clock_FrequencyHz(thread->processor->clock) : 0;
  LIBSIM_TRACE("LIBSIM__Get_ClockFreq_hz(%s) -> %llu", ThreadNameOf(thread), static_cast<ull>(hz));
  return hz;
}

namespace {

// Every processor of the thread's machine, each once; a detached thread's
// own processor when it has no machine.
std::vector<ProcessorState*> MachineProcessors(ThreadState* thread) {
  // Empty device slots are skipped, so the size is the number of processors really present. A null
  // thread gives an empty list.
  std::vector<ProcessorState*> all;
  GenericMachine* m = thread ? thread->machine : nullptr;
  const int major = m && m->devices ? DeviceMgr__GetDeviceMajorNum(m->devices, "Processor") : -1;
  const int count = major >= 0 ? DeviceMgr__GetDeviceCount(m->devices, major) : 0;
  for (int i = 0; i < count; i++)
    if (auto* p = static_cast<ProcessorState*>(DeviceMgr__GetDevice(m->devices, major, i))) all.push_back(p);
  if (all.empty() && thread && thread->processor) all.push_back(thread->processor);
  return all;
}

// A time-base clock takes a new frequency; the time base and the
// decrementers keep the values they had counted up to now.
void SetTimeBaseClock(ProcessorState* p, uint64_t hz) {
  // Only a time base that is counting gets the freeze and thaw around the change. One that is
  // already frozen, for instance because LIBSIM__DisableThread stopped all its threads, must stay
  // so, and a thaw here would start it. Without a simulation there is no time to account for.
  const bool counting = p->machine && p->machine->sim && !p->tb_frozen;
  if (counting) Freeze_TB(p);
  Clock_SetFrequency(&p->timebase_clock, hz);
  if (counting) Thaw_TB(p);
}

}  // namespace

// Sets the core clocks, the machine's base clock and the time-base clocks of all processors to one
// frequency. A caller who wants a different time-base rate has to call
// LIBSIM__Set_TimeBase_Frequency_hz afterwards. Returns the number of threads affected: two
// processors of four threads give 8.
int LIBSIM__Set_ClockFreq_hz(ThreadState* thread, uint64_t hz) {
  LIBSIM_TRACE("LIBSIM__Set_ClockFreq_hz(%s,%llu)", ThreadNameOf(thread), static_cast<ull>(hz));
  if (!thread || !thread->processor) return 0;
  INFO("LIBSIM__Set_ClockFreq_hz: %s for %s", Format_Frequency(hz), ThreadNameOf(thread));
  ProcessorState* own = thread->processor;
  if (own->clock) Clock_SetFrequency(own->clock, hz);
  if (GenericMachine* m = thread->machine) Clock_SetFrequency(&m->base_clock, hz);
  const std::vector<ProcessorState*> processors = MachineProcessors(thread);
  INFO("LIBSIM__Set_ClockFreq_hz: %s for %d processors", Format_Frequency(hz), static_cast<int>(processors.size()));
  int threads = 0;
  for (ProcessorState* p : processors) {
    // Processors may share a clock object with this thread's processor, whose clock was set above,
    // so that one is not set again.
    if (p->clock && p->clock != own->clock) Clock_SetFrequency(p->clock, hz);
    SetTimeBaseClock(p, hz);
    threads += p->thread_count;
  }
  // A second pass, so that the resets start only when every clock already has its new frequency.
  for (ProcessorState* p : processors)
    for (int i = 0; p->threads && i < p->thread_count; i++) KIPS_Job_Reset(&p->threads[i]);
  return threads;
}

uint64_t LIBSIM__Get_TimeBase_Frequency_hz(ThreadState* thread) {
  const uint64_t hz = thread && thread->processor ? Clock_FrequencyHz(&thread->processor->timebase_clock) : 0;
  LIBSIM_TRACE("LIBSIM__Get_TimeBase_Frequency_hz(%s) -> %s", ThreadNameOf(thread), Format_Frequency(hz));
  return hz;
}

int LIBSIM__Set_TimeBase_Frequency_hz(ThreadState* thread, uint64_t hz) {
  LIBSIM_TRACE("LIBSIM__Set_TimeBase_Frequency_hz(%s,%s)", ThreadNameOf(thread), Format_Frequency(hz));
  if (!thread || !thread->processor) return 0;
  // The thread's own processor comes first and is skipped in the loop. The result counts all
  // processors, that one included.
  SetTimeBaseClock(thread->processor, hz);
  const std::vector<ProcessorState*> processors = MachineProcessors(thread);
  for (ProcessorState* p : processors)
    if (p != thread->processor) SetTimeBaseClock(p, hz);
  return static_cast<int>(processors.size());
}

namespace {

// The register file entry of an EXSR id of 0 to 59, or none (a detached
// thread has no register files).
Register_File_Entry* ExsrEntry(ThreadState* thread, int id) {
  // Ids 0 to 59 are registers, from PVR to PC, and are looked up by name in the thread's and
  // processor's register files. From id 60, core_id, onwards the items are plain fields or kept
  // words, which no register file describes.
  return thread && id >= 0 && id < 60 ? Register_Find_In_Owners(thread, kExsrNames[id]) : nullptr;
}

// Where each item lives: in the processor or the thread, at an offset, and
// its layout (registers) or width (fields).
enum ExsrPlace : uint8_t { IN_PROCESSOR, IN_THREAD, KEPT_FOR_PROCESSOR, KEPT_FOR_THREAD };
// REG32 and REG64 are register slots with a value and a written flag; the others are plain numbers
// of that width, and S32 is the signed one.
enum ExsrLayout : uint8_t { REG32, REG64, U8, U32, S32, U64 };
struct ExsrSlot {
  ExsrPlace place;
  ExsrLayout layout;
  // A byte offset into the record for the first two places, but an index into KeptItems::words for
  // the kept ones.
  size_t offset;
  bool read_only;  // the identity numbers: other records are indexed by them
};

// These pair a field with its record and layout, so that each row below stays one short term. The
// identity variants fix the layout to S32 and mark the row read-only.
#define EX_P(field, layout) {IN_PROCESSOR, layout, offsetof(ProcessorState, field), false}
#define EX_T(field, layout) {IN_THREAD, layout, offsetof(ThreadState, field), false}
#define EX_ID_P(field) {IN_PROCESSOR, S32, offsetof(ProcessorState, field), true}
#define EX_ID_T(field) {IN_THREAD, S32, offsetof(ThreadState, field), true}
#define EX_KEPT(place, word, layout) {place, layout, word, false}

// Rows are found by id, so their order must follow kExsrNames exactly: id 60 is core_id there and
// cpu_number here, id 66 is thread_id_in_core and index. A row out of place would silently read
// and write another item.
const ExsrSlot kExsrSlots[LIBSIM_EXSR_COUNT] = {
    EX_P(PVR, REG32), EX_P(HID0, REG64), EX_P(HID1, REG64), EX_P(HID4, REG64), EX_P(HID5, REG64),
    EX_P(HID6, REG64), EX_P(HID7, REG64), EX_P(TBL, REG32), EX_P(TBU, REG32), EX_P(TB, REG64),
    EX_P(SDR1, REG64), EX_P(HDEC, REG32), EX_P(RMOR, REG64), EX_P(HRMOR, REG64), EX_P(LPIDR, REG32),
    EX_P(l2_mode_setup, REG64), EX_P(l2_rmt_mask, REG64), EX_P(mfc_bif_ss, REG64), EX_P(TST, REG64),
    EX_T(LR, REG64), EX_T(CTR, REG64), EX_T(XER, REG64), EX_T(PIR, REG32), EX_T(PID, REG32),
    EX_T(SRR0, REG64), EX_T(SRR1, REG64), EX_T(SPRG0, REG64), EX_T(SPRG1, REG64), EX_T(SPRG2, REG64),
    EX_T(SPRG3, REG64), EX_T(VRSAVE, REG32), EX_T(DSISR, REG32), EX_T(DAR, REG64), EX_T(ASR, REG64),
    EX_T(HSRR0, REG64), EX_T(HSRR1, REG64), EX_T(HSPRG0, REG64), EX_T(HSPRG1, REG64), EX_T(HIOR, REG64),
    EX_T(LPCR, REG64), EX_T(DABR, REG64), EX_T(IABR, REG64), EX_T(DABRX, REG64), EX_T(TIABR, REG64),
    EX_T(TDABR, REG64), EX_T(TDABRX, REG64), EX_T(ACCR, REG64), EX_T(DEC, REG32), EX_T(TRACE, REG64),
    EX_T(PURR, REG64), EX_T(BPVR, REG64), EX_T(TLB_index_hint, REG64), EX_T(TSRL, REG64), EX_T(MSR, REG64),
    EX_T(CR, REG32), EX_T(FPSCR, REG32), EX_T(VSCR, REG32), EX_T(TSCR, REG32), EX_T(CTRL, REG32),
    EX_T(PC, REG64),
    EX_ID_P(cpu_number), EX_P(type_id, U32), EX_P(run_state, U32), EX_ID_P(thread_count),
    EX_P(hdec_pending, U32), EX_KEPT(KEPT_FOR_PROCESSOR, 0, U32),
    EX_ID_T(index), EX_KEPT(KEPT_FOR_THREAD, 0, U32), EX_T(run_state, U32),
    EX_T(manually_disabled, U32), EX_T(instruction_count, U64), EX_KEPT(KEPT_FOR_THREAD, 1, U64),
    EX_T(enabled, U32), EX_T(set_priority, U8), EX_T(current_priority, U8), EX_T(ctrl_run_latch, U32),
    EX_T(dec_pending, U32),
};

#undef EX_P
#undef EX_T
#undef EX_ID_P
#undef EX_ID_T
#undef EX_KEPT

// The item's bytes in the thread's records, or none.
char* ExsrBytes(ThreadState* t, int id) {
  // The caller must already have checked that the thread is not null and the id is in range.
  const ExsrSlot& s = kExsrSlots[id];
  char* base = nullptr;
  switch (s.place) {
    case IN_PROCESSOR: base = reinterpret_cast<char*>(t->processor); break;
    case IN_THREAD: base = reinterpret_cast<char*>(t); break;
    case KEPT_FOR_PROCESSOR:
    case KEPT_FOR_THREAD: {
      const void* key = s.place == KEPT_FOR_THREAD ? static_cast<const void*>(t) : static_cast<const void*>(t->processor);
      if (!key) return nullptr;
      // The first access, even a read, creates the entry with zeroed words, so an item that was
      // never set reads as 0; later accesses find the same entry. The machine is noted so that
      // ForgetKept can find it, and is null for a detached thread.
      KeptItems& kept = Kept().try_emplace(key, KeptItems{t->machine, {0, 0}}).first->second;
      return reinterpret_cast<char*>(&kept.words[s.offset]);
    }
  }
  return base ? base + s.offset : nullptr;
}

// The result is always widened to 64 bits. Plain fields are read with memcpy, which makes no
// demand on the alignment or type of the bytes.
uint64_t ExsrLoad(const char* bytes, ExsrLayout layout) {
  switch (layout) {
    case REG32: return reinterpret_cast<const Reg32*>(bytes)->value;
    case REG64: return reinterpret_cast<const Reg64*>(bytes)->value;
    case U8: { uint8_t v; std::memcpy(&v, bytes, sizeof v); return v; }
    case U32: { uint32_t v; std::memcpy(&v, bytes, sizeof v); return v; }
    // The only layout that is sign-extended: a stored -1 reads as 64 one bits, while the same 32
    // bits in a U32 field read as 0xFFFFFFFF.
    case S32: { int32_t v; std::memcpy(&v, bytes, sizeof v); return static_cast<uint64_t>(static_cast<int64_t>(v)); }
    case U64: { uint64_t v; std::memcpy(&v, bytes, sizeof v); return v; }
  }
  return 0;
}

// A register slot of a detached thread is stored as it is and marked
// written, so that LIBSIM__CopyAndFreeThreadState takes it over.
void ExsrStore(char* bytes, ExsrLayout layout, uint64_t value) {
  switch (layout) {
    case REG32: {
      auto* r = reinterpret_cast<Reg32*>(bytes);
      r->value = static_cast<uint32_t>(value);
      r->valid = 1;
      break;
    }
    case REG64: {
      auto* r = reinterpret_cast<Reg64*>(bytes);
      r->value = value;
      r->valid = 1;
      break;
    }
    case U8: { const auto v = static_cast<uint8_t>(value); std::memcpy(bytes, &v, sizeof v); break; }
    // Both 32-bit layouts keep the low half of the value, so 0x100000005 is stored as 5. The S32
    // rows are all read-only, and LIBSIM__EXSR_Set does not get here with them.
    case U32:
    case S32: { const auto v = static_cast<uint32_t>(value); std::memcpy(bytes, &v, sizeof v); break; }
    case U64: std::memcpy(bytes, &value, sizeof value); break;
  }
}

}  // namespace

uint64_t LIBSIM__EXSR_Get(ThreadState* thread, int id) {
  if (id < 0 || id >= LIBSIM_EXSR_COUNT) {
    WARNING(2, "LIBSIM__EXSR_Get: Unknown EXSR id of %d", id);
    return kAllOnes;
  }
  // Stays in place for a null thread and for an item whose record is missing, so all ones means
  // that nothing could be read.
  uint64_t value = kAllOnes;
  if (!thread) return value;
  // The register file is preferred, since its read goes through the register's description. The
  // raw slot is the way for detached threads and for the ids that are not registers.
  if (Register_File_Entry* e = ExsrEntry(thread, id)) {
    uint64_t undefined = 0;
    // Cleared first, so that the all-ones marker cannot show through from a register that was
    // found.
    value = 0;
    Register_Read_Value(e, &value, &undefined);
  } else if (const char* bytes = ExsrBytes(thread, id)) {
    value = ExsrLoad(bytes, kExsrSlots[id].layout);
  }
  LIBSIM_TRACE("LIBSIM__EXSR_Get(%s,%d[%s]) -> 0x%016llX", ThreadNameOf(thread), id, kExsrNames[id],
               static_cast<ull>(value));
  return value;
}

void LIBSIM__EXSR_Set(ThreadState* thread, int id, uint64_t value) {
  if (id < 0 || id >= LIBSIM_EXSR_COUNT) {
    WARNING(2, "LIBSIM__EXSR_Set: Unknown EXSR id of %d", id);
    return;
  }
  LIBSIM_TRACE("LIBSIM__EXSR_Set(%s,%d[%s],0x%016llX)", ThreadNameOf(thread), id, kExsrNames[id],
               static_cast<ull>(value));
  if (!thread) return;
  if (Register_File_Entry* e = ExsrEntry(thread, id)) {
    // Bits outside the register's mask are dropped before the handler sees them. A register that
    // was found but has no write handler is left unchanged; the raw store below is not tried for
    // it.
    if (e->desc && e->desc->write) e->desc->write(e, value & e->desc->mask, 0);
  } else if (char* bytes = kExsrSlots[id].read_only ? nullptr : ExsrBytes(thread, id)) {
    ExsrStore(bytes, kExsrSlots[id].layout, value);
  }
}

// ---------------------------------------------------------------------------
// Translation and decoding.

int LIBSIM__ThreadTranslate(ThreadState* thread, uint64_t ea, uint64_t* ra, int kind) {
  // Translates one effective address without running an instruction. A null result pointer, a null
  // thread and an unknown kind are each reported as a fatal error and give 0. The thread must
  // belong to a machine, since the translation goes through its mcm.
  if (!ra) {
    FATAL_ERROR(__FILE__, __LINE__, "LIBSIM__ThreadTranslate: got passed a PA pointer that is NULL!");
    return 0;
  }
  if (!thread) {
    FATAL_ERROR(__FILE__, __LINE__, "LIBSIM__ThreadTranslate: got passed a NULL thread pointer");
    return 0;
  }
  LIBSIM_TRACE("LIBSIM__ThreadTranslate");
  if (kind != LIBSIM_LOAD && kind != LIBSIM_STORE && kind != LIBSIM_IFETCH) {
    FATAL_ERROR(__FILE__, __LINE__,
                "LIBSIM__ThreadTranslate: got passed an invalid func of %d (should be LIBSIM_LOAD, LIBSIM_STORE, or "
                "LIBSIM_IFETCH)",
                kind);
    return 0;
  }
  // A local record is passed in place of the thread's current instruction, which therefore keeps
  // its state.
  IOPDesc record;
  IOPDesc_Init(&record, thread);
  MemAccess access{};
  access.ea = access.origin_ea = ea;
  // Probes four bytes, the size of one instruction, whatever width the caller has in mind.
  access.length = 4;
  access.align_unit = -1;
  // Loads and stores translate as data accesses of their kind.
  access.kind = kind == LIBSIM_LOAD ? MEM_ACCESS_LOAD : kind == LIBSIM_STORE ? MEM_ACCESS_STORE : MEM_ACCESS_FETCH;
  access.vsid = kAllOnes;
  const int status = Address_Translate(thread->mcm, 7, thread, &record, &access);
  *ra = access.ra;
  // The real address is written even when the translation fails, so it means something only when
  // this returns 1. An access that crosses a boundary still counts as translated.
  return status == XLATE_OK || status == XLATE_CROSSES ? 1 : 0;
}

// Works in three steps: translate the address as an instruction fetch, read the word at the
// resulting real address, and look it up in the processor's instruction table. Null comes back if
// either of the first two fails.
const InstrInfo* LIBSIM__ThreadDecode(ThreadState* thread, uint64_t ea) {
  if (!thread) {
    FATAL_ERROR(__FILE__, __LINE__, "LIBSIM__ThreadState: called with NULL thread pointer");
    return nullptr;
  }
  uint64_t ra = 0;
  if (!LIBSIM__ThreadTranslate(thread, ea, &ra, LIBSIM_IFETCH)) return nullptr;
  IOPDesc record;
  IOPDesc_Init(&record, thread);
  MemAccess access{};
  access.ea = access.origin_ea = ea;
  access.length = 4;
  access.align_unit = -1;
  // The address was checked as a fetch above; the word itself is then read as ordinary data from
  // the real address.
  access.kind = MEM_ACCESS_LOAD;
  access.ra = ra;
  uint64_t word = 0;
  if (PA_Read_Memory_Cached_Data(thread, &record, &word, &access, 0) != PA_STATUS_OK) return nullptr;
  return Decoder_Lookup(thread->processor->instruction_table, 0, static_cast<uint32_t>(word));
}

void LIBSIM__FlushTranslations(vLIBSIM_data*) { ZAP("LIBSIM__FlushTranslations", __FILE__, __LINE__); }

void LIBSIM__ForgetAllMemory(vLIBSIM_data* lsd) {
  // Does the same as LIBSIM__FlushTranslations, except that it needs a live machine.
  if (lsd && lsd->machine) ZAP("LIBSIM__ForgetAllMemory", __FILE__, __LINE__);
}

// ---------------------------------------------------------------------------
// SPRs, reservations and interrupts.

namespace {

// The SPR name and number lookups take no thread, so thread 0's processor answers for the whole
// machine.
ProcessorState* FirstProcessor(vLIBSIM_data* lsd) {
  ThreadState* t = LIBSIM__GetThread(lsd, 0);
  return t ? t->processor : nullptr;
}

// Calls fn on every processor of the machine; the count.
template <typename Fn>
int EachProcessor(vLIBSIM_data* lsd, Fn fn) {
  // A missing machine or device class gives 0 and never calls fn.
  if (!lsd || !lsd->machine || !lsd->machine->devices) return 0;
  const int major = DeviceMgr__GetDeviceMajorNum(lsd->machine->devices, "Processor");
  if (major < 0) return 0;
  const int count = DeviceMgr__GetDeviceCount(lsd->machine->devices, major);
  for (int i = 0; i < count; i++)
    if (auto* p = static_cast<ProcessorState*>(DeviceMgr__GetDevice(lsd->machine->devices, major, i))) fn(p);
  return count;
}

}  // namespace

uint64_t LIBSIM__GetSPR(ThreadState* thread, int number) {
  // A null thread reads as 0, which a caller cannot tell from a register that holds 0.
  const uint64_t v = thread ? SPR_Read_Direct(thread, number, 7) : 0;
  LIBSIM_TRACE("LIBSIM__GetSPR(%s,%d) -> 0x%016llX", ThreadNameOf(thread), number, static_cast<ull>(v));
  return v;
}

void LIBSIM__SetSPR(ThreadState* thread, int number, uint64_t value) {
  LIBSIM_TRACE("LIBSIM__SetSPR(%s,%d,0x%016llX)", ThreadNameOf(thread), number, static_cast<ull>(value));
  if (thread) SPR_Write_Direct(thread, number, value, 7);
}

int LIBSIM__Find_SPR_Number(vLIBSIM_data* lsd, const char* name) {
  ProcessorState* p = FirstProcessor(lsd);
  const int n = p && name ? SPR_Number_By_Name(p, name) : SPR_NONE;
  // Callers outside the simulator get -1 for an unknown name, whatever value SPR_NONE has.
  const int result = n == SPR_NONE ? -1 : n;
  LIBSIM_TRACE("LIBSIM__Find_SPR_Number(%s,%s) -> %d", MachineName(lsd), name ? name : "(null)", result);
  return result;
}

const char* LIBSIM__Find_SPR_Name(vLIBSIM_data* lsd, int number) {
  ProcessorState* p = FirstProcessor(lsd);
  return p ? SPR_Get_Name(p, number) : nullptr;
}

int LIBSIM__Register_Alternative_Read_SPR(vLIBSIM_data* lsd, int number, Alternative_Read_SPR_Fn function,
                                          void* argument) {
  // The replacement is installed on every processor, so a read behaves the same whichever one
  // executes it. The result is the number of processors, 0 meaning that nothing was registered.
  return EachProcessor(lsd, [&](ProcessorState* p) { Register_Alternative_Read_SPR(p, number, function, argument); });
}

int LIBSIM__Register_Alternative_Write_SPR(vLIBSIM_data* lsd, int number, Alternative_Write_SPR_Fn function,
                                           void* argument) {
  return EachProcessor(lsd, [&](ProcessorState* p) { Register_Alternative_Write_SPR(p, number, function, argument); });
}

uint64_t LIBSIM__GetReservationAddress(ThreadState* thread) {
  return thread && thread->memory_client ? thread->memory_client->reservation_granule : 0;
}

int LIBSIM__GetReservationBit(ThreadState* thread) {
  return thread && thread->memory_client ? thread->memory_client->reservation_valid != 0 : 0;
}

void LIBSIM__SetReservationAddress(ThreadState* thread, uint64_t address) {
  // Clears the low seven bits, since the reservation covers a 128-byte granule: 0x12C5 becomes
  // 0x1280. Setting the address does not make a reservation; the bit is set separately.
  if (thread && thread->memory_client) thread->memory_client->reservation_granule = address & ~0x7Full;
}

void LIBSIM__SetReservationBit(ThreadState* thread, int bit) {
  if (thread && thread->memory_client) thread->memory_client->reservation_valid = bit ? 1 : 0;
}

namespace {

// Event 1 raises the line and 0 lowers it. The thread is named to the handler by its device
// number, narrowed to 16 bits, so the thread must belong to a machine; without an mcm the result
// is 0.
int Interrupt_Line(ThreadState* thread, int event, const char* name) {
  const int result =
      thread && thread->mcm ? Processor_Interrupt_Handler(thread->mcm, event, static_cast<int16_t>(thread->device_number)) : 0;
  LIBSIM_TRACE("%s(%s) -> %d", name, ThreadNameOf(thread), result);
  return result;
}

}  // namespace

int LIBSIM__RaiseInterrupt(ThreadState* thread) { return Interrupt_Line(thread, 1, "LIBSIM__RaiseInterrupt"); }
int LIBSIM__LowerInterrupt(ThreadState* thread) { return Interrupt_Line(thread, 0, "LIBSIM__LowerInterrupt"); }

void LIBSIM__Interrupt_MachineCheck(ThreadState* thread) {
  LIBSIM_TRACE("LIBSIM__Interrupt_MachineCheck(%s)", ThreadNameOf(thread));
  // Charged to the instruction the thread is currently working on.
  if (thread) interrupt_MachineCheck(thread, thread->iop);
}

// ---------------------------------------------------------------------------
// Cycles.

uint64_t LIBSIM__GetCycleCount(vLIBSIM_data* lsd) {
  ThreadState* t = LIBSIM__GetThread(lsd, 0);
  // A thread can be found only through a machine, so once t is set lsd->machine needs no test of
  // its own.
  if (!t || !t->processor || !t->processor->domain || !lsd->machine->sim) return 0;
  // Cycles are counted in the time domain of thread 0's processor, whereas LIBSIM__CycleLimit
  // counts in the machine's base domain.
  return TimeDomain_TicksToCycles(tsim_now(lsd->machine->sim), t->processor->domain);
}

// Sets the limit in two forms: an absolute cycle on the machine and a stop after a number of ticks
// from now. At cycle 1000 with a scale of 4, n of 500 gives a limit of 1500 and a stop after 2000
// ticks. Returns the current cycle, here 1000, not the limit.
uint64_t LIBSIM__CycleLimit(vLIBSIM_data* lsd, uint64_t n) {
  if (!lsd || !lsd->machine || !lsd->machine->sim) return 0;
  GenericMachine* m = lsd->machine;
  const uint64_t now = m->base_domain ? TimeDomain_TicksToCycles(tsim_now(m->sim), m->base_domain) : 0;
  Machine_Set_Cycle_Limit(m, now + n);
  // A missing domain or a zero scale counts as one tick per cycle; a factor of 0 would turn every
  // limit into 0 ticks.
  const uint64_t scale = m->base_domain && m->base_domain->scale ? m->base_domain->scale : 1;
  StopAfterTicks(m, n * scale);
  LIBSIM_TRACE("LIBSIM__CycleLimit(%s,%lld) -> %lld", MachineName(lsd), static_cast<ll>(n), static_cast<ll>(now));
  LIBSIM_TRACE("LIBSIM__CycleLimit also set M->CycleLimit = %lld", static_cast<ll>(now + n));
  return now;
}
