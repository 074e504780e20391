// The translator's top: start-up, the run entry the chunk runner calls in
// the translated modes, and the hooks it fills.
#include "common/turbo/turbo.h"

#include "common/common/runtime/sim_stop.h"
#include "common/emat/emat.h"
#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/core/decode/decoder.h"
#include "common/processor/core/interrupts/exceptions.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/registers/msr.h"
#include "common/processor/core/run/ppc_loop.h"
#include "common/processor/core/run/ppc_stat.h"
#include "common/processor/core/interrupts/ppc_tb_dec.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/processor_hooks.h"
#include "common/processor/core/registers/registers.h"
#include "common/processor/core/run/run_control.h"
#include "common/processor/core/run/smt.h"
#include "common/processor/core/registers/spr.h"
#include "common/turbo/crack_table.h"
#include "common/turbo/fast_interp.h"
#include "common/turbo/jit.h"
#include "common/turbo/memtrc.h"
#include "common/turbo/turbo_stats.h"
#include "common/turbo/turbo_triggers.h"
#include "common/turbo/xframe.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "common/utils/watch.h"

namespace {

using ull = unsigned long long;

inline bool Flag(int index) { return DebugFlag_Level[index] > 0; }

void Trace_Msr(ThreadState* t) {
  if (!Flag(DEBUG_GPR)) return;
  char text[128];
  DEBUG_MESSAGE("GPR", nullptr, t, "MSR -> %s", MSR_To_String(text, t->MSR.value));
}

uint32_t Leave(ThreadState* t, uint32_t reason, uint32_t result) {
  t->translator_exit_reason = reason;
  turbo_count_exit(reason);
  return result;
}

// The mode state of an entry: the maps' tables, the instruction-mix table,
// the address masks and offsets, and the priority snapshot.
void Prepare_Thread_State(ThreadState* t, emat_s* data, emat_s* fetch) {
  Trace_Msr(t);
  t->jit.data_table = reinterpret_cast<uint64_t>(data->first_level);
  t->jit.fetch_table = reinterpret_cast<uint64_t>(fetch->first_level);
  t->jit.imix = Thread_Imix_Table(t, t->MSR.value);
  emat_xsrc_mask_offset(t, emat_real_address(t, 1), &t->jit.fetch_mask, &t->jit.fetch_offset);
  emat_xsrc_mask_offset(t, emat_real_address(t, 0), &t->jit.data_mask, &t->jit.data_offset);
  if (Flag(DEBUG_TURBO))
    DEBUG_MESSAGE("TURBO", nullptr, t, "imask = 0x%016llX, irmor = 0x%016llX, dmask= 0x%016llX, drmor = 0x%016llX",
                  static_cast<ull>(t->jit.fetch_mask), static_cast<ull>(t->jit.fetch_offset),
                  static_cast<ull>(t->jit.data_mask), static_cast<ull>(t->jit.data_offset));
  t->jit.priority = t->current_priority;
  jit_vector_plain_enter(t);
  jit_reversed_plain_enter(t);
}

// Entry synchronisation: the page the run starts on and the access
// routines of the frame's mode; stores go inline only when allowed. The
// maps key every page by the effective address through the fetch side's
// mask and offset (emat_add): where those change the address (real mode),
// the keyed lookups apply them. A 32-bit-mode walk covers only the low
// 2^32 keys: with an offset beyond them every access leaves for the slow
// path.
void Sync_In(ThreadState* t, const xframe* x) {
  if (Flag(DEBUG_GPR)) {
    DEBUG_MESSAGE("GPR", nullptr, t, "%s (guessed) -> 0x%08X", "CR", t->CR.value);
    DEBUG_MESSAGE("GPR", nullptr, t, "XER -> 0x%016llX", static_cast<ull>(t->XER.value));
  }
  t->jit.page = reinterpret_cast<uint64_t>(x->frame->host_page);
  const bool as_is = t->jit.fetch_mask == ~0ull && t->jit.fetch_offset == 0;
  const bool reachable = x->mode64 || (t->jit.fetch_offset >> 32) == 0;
  const int load = as_is ? (x->mode64 ? JIT_LOAD64 : JIT_LOAD32) : (x->mode64 ? JIT_LOAD64_KEYED : JIT_LOAD32_KEYED);
  const int store =
      as_is ? (x->mode64 ? JIT_STORE64 : JIT_STORE32) : (x->mode64 ? JIT_STORE64_KEYED : JIT_STORE32_KEYED);
  t->jit.load_routine = jit_trampoline(reachable ? load : JIT_IMMEDIATE_EXIT2);
  t->jit.store_routine = jit_trampoline(t->jit.store_inline && reachable ? store : JIT_IMMEDIATE_EXIT);
  t->jit.chain_routine = jit_trampoline(x->mode64 ? JIT_CHAIN64 : JIT_CHAIN32);
  turbo_memtrigger_routines(t, static_cast<int>(x->mode64));
  jit_lookup_cache_clear(t);
  t->jit.exit_site[0] = t->jit.exit_site[1] = 0;
}

// Exit synchronisation: the CR and XER through their masks; the remaining
// count and the program counter of the exit. For fetch and msr (done) the
// exiting instruction completed; for any other reason the program counter
// goes back to the instruction that left, which the caller executes.
uint32_t Sync_Out(ThreadState* t, uint32_t remaining) {
  const ProcessorState* p = t->processor;
  // A fault, or a routine that left at once, in a slot of a block: the PC
  // and budget that slot's exits add back.
  // The GPRs the slot kept in host registers only come back from them.
  for (uint64_t site : t->jit.exit_site) {
    int32_t lag = 0;
    uint32_t refund = 0;
    const uint8_t* spill = nullptr;
    if (site && xframe_site_fixup(site, &lag, &refund, &spill)) {
      t->jit.pc += static_cast<uint64_t>(static_cast<int64_t>(lag));
      remaining += refund;
      for (int i = 0; i < jitx::GPR_CACHE_COUNT; ++i)
        if (spill[i] < 32) t->GPR[spill[i]].value = jit_exit_spills()[i];
      break;
    }
  }
  t->jit.exit_site[0] = t->jit.exit_site[1] = 0;
  t->CR.value &= static_cast<uint32_t>(Reg32_Mask(&t->CR));
  t->XER.value &= p->XER_mask;
  t->XER.valid = 1;
  if (Flag(DEBUG_GPR)) {
    DEBUG_MESSAGE("GPR", nullptr, t, "%s (forced) <- 0x%08X", "CR", t->CR.value);
    DEBUG_MESSAGE("GPR", nullptr, t, "XER <- 0x%016llX", static_cast<ull>(t->XER.value));
  }
  const uint32_t reason = t->translator_exit_reason;
  if (reason == EXIT_FETCH || reason == EXIT_MSR_DONE)
    --remaining;
  else
    t->jit.pc -= 4;
  return remaining;
}

// The store-inline flag: translated stores go inline only while no other
// requester's reservation is active in the memory map (the thread's own
// alone, which its stores keep as the slow path does), so that a store
// always cancels another's reservation the way the slow path does, and
// while no other job's store holds the map's reservation gate.
uint32_t Store_Inline(const ThreadState* t) {
  const MemoryMap* map = t->mcm ? t->mcm->memory_map : nullptr;
  if (!map || !fastinterp_gate_idle(map)) return 0;
  const MemoryClient* client = t->memory_client;
  return map->reservations == 0 || (map->reservations == 1 && client && client->reservation_valid) ? 1 : 0;
}

// The xframe of the thread's fetch address, built when the page has a
// frame without one; none when the page has no frame, the frame carries
// the no-translation mark, or nothing could be built.
xframe* Find_Xframe(ThreadState* t, emat_s* fetch, uint64_t lookup, int is64) {
  emat_segment* table = emat_lookup_segment(fetch, lookup);
  if (!table) return nullptr;
  auto* frame = emat_target<frame_s>(table->pages[(lookup >> 12) & (EMAT_SEGMENT_PAGES - 1)].fetch);
  if (!frame || frame->attribute) return nullptr;
  auto* x = static_cast<xframe*>(frame_fetch_xframe(frame, t, is64));
  // Built for other instruction costs: built again.
  if (x && x->timing_epoch != InstrInfo_Timing_Epoch) {
    frame_drop_xframes(frame);
    x = static_cast<xframe*>(frame_get_xframe(frame, is64));
  }
  return x;
}

uint64_t Period(const ThreadState* t) {
  const ProcessorState* p = t->processor;
  const uint64_t scale = p->domain && p->domain->scale ? p->domain->scale : 1;
  return (t->smt_extra + 1) * scale;
}

}  // namespace

void turbo_init() {
  // The crack table is built by the compiler.
  jit_trampoline_new(1);
  turbo_stats_reset();
}

uint32_t turbo_run(ThreadState* t, uint32_t count) {
  GenericMachine* m = t->machine;
  ProcessorState* p = t->processor;
  // Stand aside while anything watches the thread that translated code
  // would not tell (the fast interpreter's rule; the translator's own
  // interest in stores is served by the maps, PC triggers by the exits of
  // the slots they may fire on and memory triggers by the checks of the
  // loads and stores).
  t->jit.cycles_done = 0;
  if (count == 0 || !p || !m || !jit_trampoline(JIT_ENTRY64)) return 0;
  // Pages built from now on, by this run or by the slow path's fetches,
  // follow this processor's options.
  xframe_set_processor(p);
  // Translated code is big-endian only.
  if (t->MSR.value & MSR_LE) {
    Trace_Msr(t);
    t->emat_fill_request = 0;
    return Leave(t, EXIT_LITTLE_ENDIAN, 0);
  }
  if (!fastinterp_may_run(t, WATCH_REGISTER_TRACE | WATCH_TRANSLATOR | WATCH_PC_TRIGGER | WATCH_REAL_PC_TRIGGER |
                                 WATCH_MEMORY_TRIGGER))
    return 0;
  // Time a caller left unpaid after an earlier call.
  if (t->bulk_unpaid_ticks) {
    const uint64_t unpaid = t->bulk_unpaid_ticks;
    t->bulk_unpaid_ticks = 0;
    Thread_Charge_Cycles(t, unpaid);
  }
  // The count is a budget of cycles, as the fast interpreter takes it.
  t->jit.limit = count;
  t->jit.total_done = 0;
  t->jit.last_extra = 0;
  t->emat_fill_request = 0;
  ++t->jit.calls;
  if (Check_Pending_Exceptions(t, t->iop, 1)) return Leave(t, EXIT_INTERRUPT, 0);

  uint32_t reason = EXIT_AMOUNT_TOO_SMALL;
  // A pass that goes on where the last one asked for its page's careful
  // copy runs whatever is left of the budget.
  bool resume = false;
  for (;;) {
    if (!resume && t->jit.limit < static_cast<uint64_t>(m->turbo_minimum)) {
      reason = Leave(t, EXIT_AMOUNT_TOO_SMALL, EXIT_AMOUNT_TOO_SMALL);
      break;
    }
    resume = false;
    Trace_Msr(t);
    const uint64_t msr = t->MSR.value;
    if (msr & MSR_LE) {
      reason = Leave(t, EXIT_LITTLE_ENDIAN, EXIT_LITTLE_ENDIAN);
      break;
    }
    emat_s* data = Thread_Get_EMAT(t, msr, MEM_ACCESS_LOAD);
    emat_s* fetch = Thread_Get_EMAT(t, msr, MEM_ACCESS_FETCH);
    char* bias = emat_get_bias();
    if (!data || !fetch || !data->first_level || !fetch->first_level || !bias) {
      WARNING(2, "null emat for msr = %llx", static_cast<ull>(msr));
      ++t->jit.no_emat;
      return Leave(t, EXIT_NO_EMAT, t->jit.total_done);
    }
    t->jit.store_inline = Store_Inline(t);
    const int is64 = (msr & MSR_SF) ? 1 : 0;
    const uint64_t pc = t->PC.value;
    uint64_t mask = 0, offset = 0;
    emat_xsrc_mask_offset(t, emat_real_address(t, 1), &mask, &offset);
    const uint64_t lookup = (pc & mask) | offset;
    xframe* x = Find_Xframe(t, fetch, lookup, is64);
    if (!x) {
      if (Flag(DEBUG_TURBO))
        DEBUG_MESSAGE("TURBO", nullptr, t, "no xframe for original pc = 0x%016llX, lookup pc = 0x%016llX mode64 = %d",
                      static_cast<ull>(pc), static_cast<ull>(lookup), is64);
      ++t->jit.no_xframe;
      t->emat_fill_request = 3;
      ++Translation_Epoch;
      return Leave(t, EXIT_FETCH, t->jit.total_done);
    }

    // Entry.
    const uint32_t limit = t->jit.limit;
    if (m->turbo_mftb) {
      const uint64_t tb = Read_Time_Base(p);
      t->jit.time_base[0] = static_cast<uint32_t>(tb >> 32);
      t->jit.time_base[1] = static_cast<uint32_t>(tb);
    }
    if (Flag(DEBUG_TURBO))
      DEBUG_MESSAGE("TURBO", nullptr, t, "thread %s entering: original pc = 0x%016llX, actual pc = 0x%016llX, limit = %d",
                    Thread_Name(t), static_cast<ull>(pc), static_cast<ull>(lookup), static_cast<int>(limit));
    t->jit.pc = pc;
    t->jit.unknown_crack = -1;
    t->jit.extra_cycles = 0;
    Prepare_Thread_State(t, data, fetch);
    Sync_In(t, x);
    memtrc_before(t, limit);
    const uint64_t head = jit_trampoline(is64 ? JIT_ENTRY64 : JIT_ENTRY32);
    uint32_t remaining = turbo_frame_call(t, head, x->entry[(pc >> 2) & 0x3FF], limit, t->jit.data_table, bias);
    remaining = Sync_Out(t, remaining);
    reason = t->translator_exit_reason;

    if (Flag(DEBUG_GPR)) DEBUG_MESSAGE("GPR", nullptr, t, "          0x%016llX -> %s", static_cast<ull>(t->jit.pc), "PC");
    t->next_pc = t->jit.pc;
    t->PC.value = t->jit.pc & Reg64_Mask(&t->PC);
    t->PC.valid = 1;
    t->last_written_pc = t->PC.value;

    if (reason == EXIT_XFLUSH) {
      // The page the run had reached (chained code may have left the one
      // it entered).
      const MemoryMap* map = t->mcm ? t->mcm->memory_map : nullptr;
      frame_s* frame = map ? frame_lookup(map->ipt, reinterpret_cast<const void*>(t->jit.page), 0, nullptr) : nullptr;
      frame_drop_xframes(frame ? frame : x->frame);
    } else if (reason == EXIT_UNKNOWN) {
      turbo_count_unknown(static_cast<uint32_t>(t->jit.unknown_crack), t->jit.support_code);
    }
    if (Flag(DEBUG_TURBO))
      DEBUG_MESSAGE("TURBO", nullptr, t, "thread %s leaving: pc = 0x%016llX reason = %s, done = %d, togo = %d",
                    Thread_Name(t), static_cast<ull>(t->jit.pc), jit_exit_reason_name(reason),
                    static_cast<int>(limit - remaining), static_cast<int>(remaining));
    uint32_t cycles = limit - remaining;
    if (remaining > limit || t->jit.extra_cycles > cycles) {
      FATAL_ERROR("common/turbo/turbo", __LINE__, "togo = %lld, not_reported = %lld", static_cast<long long>(remaining),
                  static_cast<long long>(limit));
      cycles = 0;
      t->jit.extra_cycles = 0;
    }
    const uint32_t executed = cycles - t->jit.extra_cycles;

    // A block entered with too little budget (or after its first slot)
    // that has no careful copy yet: the copy is built and the run goes on
    // (not an exit of its own).
    const bool careful_wanted = t->jit.careful_wanted != 0;
    t->jit.careful_wanted = 0;

    // Accounting.
    if (!careful_wanted) turbo_count_exit(reason);
    t->jit.total_done += executed;
    t->jit.cycles_done += cycles;
    memtrc_after(t, executed);
    t->jit.limit = remaining;
    t->jit.run += executed;
    if (executed > 0) {
      t->instruction_count += executed;
      m->instruction_count += executed;
      // Outside a chunk the time goes to the kernel at once, so the last
      // instruction's is left to the chunk runner, which charges it after
      // the PC triggers of the instruction the run stopped at (a trigger's
      // callback then reads the time SIMPLE mode shows at that point).
      // The last instruction's time is all its cycles (a multi-cycle one
      // marks how many more it took). The rest is paid before a reached
      // limit sets the stop word: a delay asked for under a stop waits for
      // the next run, and the time shown at the stop would lack the run's.
      uint64_t ticks = static_cast<uint64_t>(cycles) * Period(t);
      if (!t->chunk_flag) {
        const uint64_t last = static_cast<uint64_t>(1 + t->jit.last_extra) * Period(t);
        ticks = ticks + t->bulk_unpaid_ticks - last;
        t->bulk_unpaid_ticks = last;
      }
      Thread_Charge_Cycles(t, ticks);
      fastinterp_check_limits(t, m);
    }
    t->jit.last_extra = 0;
    if (t->current_priority != t->jit.priority && t->iop) {
      Set_Thread_Priority(t->iop, t->current_priority);
      t->jit.priority = t->current_priority;
    }
    t->emat_fill_request = 0;
    if (reason == EXIT_FETCH) {
      t->emat_fill_request = 3;
      ++Translation_Epoch;
    } else if (reason == EXIT_READ) {
      t->emat_fill_request = 1;
    } else if (reason == EXIT_WRITE) {
      t->emat_fill_request = 2;
    } else if (reason == EXIT_PA_MEMTRIGGER || reason == EXIT_EA_MEMTRIGGER) {
      // The access the check sent back: the slow path runs it and fires
      // the trigger.
      t->emat_fill_request = t->jit.trigger_kind;
    } else if (reason == EXIT_PRIORITY_LOW_LOW || reason == EXIT_DELAY_1000) {
      // The delay nop charges the time of up to 1000 instructions without
      // running them, and the run goes on.
      const uint32_t n = t->jit.limit < 1000 ? t->jit.limit : 1000;
      Thread_Charge_Cycles(t, static_cast<uint64_t>(n) * Period(t));
      t->jit.limit -= n;
      continue;
    }
    if (careful_wanted) {
      const MemoryMap* map = t->mcm ? t->mcm->memory_map : nullptr;
      frame_s* frame = map ? frame_lookup(map->ipt, reinterpret_cast<const void*>(t->jit.page), 0, nullptr) : nullptr;
      auto* at = frame ? emat_target<xframe>(is64 ? frame->code64 : frame->code32) : nullptr;
      const int built = xframe_build_careful(at, t->jit.pc);
      if (built < 0) frame_drop_xframes(frame);
      if (built > 0 && t->jit.limit > 0) {
        resume = true;
        continue;
      }
    }
    break;
  }
  return t->jit.total_done;
}

// A thread's processor goes with its threads: pages built later must not
// follow its options.
void turbo_thread_quit(ThreadState* t) {
  if (t) xframe_forget_processor(t->processor);
}

void Turbo_FillHooks() {
  Processor_Hooks.turbo.turbo_run = [](ThreadState* t, int32_t n) {
    return static_cast<int32_t>(turbo_run(t, n > 0 ? static_cast<uint32_t>(n) : 0));
  };
  Processor_Hooks.turbo.report = turbo_report;
  Processor_Hooks.turbo.thread_quit = turbo_thread_quit;
  Processor_Hooks.turbo.crack_lookup = crack_lookup;
  Processor_Hooks.turbo.imix_is_on = imix_is_on;
  Processor_Hooks.turbo.exit_reason_name = jit_exit_reason_name;
  Xframe_FillHooks();
  Turbo_Flush_FillHooks();
  Memtrc_FillHooks();
}
