// The thread execution job and the instruction loop.
#include "common/processor/core/run/ppc_loop.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "common/common/runtime/callback.h"
#include "common/common/runtime/sim_stop.h"
#include "common/common/runtime/stats_control.h"
#include "common/common/runtime/zorva_stats.h"
#include "common/fplib/fpscr.h"
#include "common/machines/machine/generic_machine.h"
#include "common/machines/machine/machine_modes.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/core/decode/decoder_fields.h"
#include "common/processor/core/decode/decoder_slots.h"
#include "common/processor/core/decode/disassembler.h"
#include "common/processor/core/emitter/emitter.h"
#include "common/processor/core/interrupts/exceptions.h"
#include "common/processor/core/storage/fetch_page.h"
#include "common/processor/core/interrupts/interrupts.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/storage/loadstore_internal.h"
#include "common/processor/core/mcm.h"
#include "common/processor/core/registers/msr.h"
#include "common/processor/core/run/ppc_stat.h"
#include "common/processor/core/interrupts/ppc_tb_dec.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/processor_hooks.h"
#include "common/processor/core/storage/real_access.h"
#include "common/processor/core/registers/reg_override.h"
#include "common/processor/core/registers/reg_trigger.h"
#include "common/processor/core/run/run_control.h"
#include "common/processor/core/sem/semantics.h"
#include "common/processor/core/registers/spr.h"
#include "common/processor/core/registers/thread_regs.h"
#include "common/processor/core/translation/translate.h"
#include "common/tcl/core/triggers.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/watch.h"
#include "common/utils/debug_flags.h"
#include "common/utils/guest_endian.h"
#include "common/utils/line_buffer.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

int32_t Sim_Chunk_Value = -1;
int32_t Illegal_Instruction_Count = 0;

namespace {

using ull = unsigned long long;

uint64_t g_sequence = 0;

// Tag of the Instructions record of the event stream.
constexpr int kEmitTagInstructions = 5;

inline bool Flag_On(int flag) { return DebugFlag_Level[flag] > 0; }

// The loops run on while the word is clear or holds the user interrupt
// alone (the dispatcher notices that one at the next job switch).
inline bool Stop_Allows_Running() {
  const uint32_t word = Sim_StopWord;
  return word == 0 || word == SIM_STOP_USER_INTERRUPT;
}

// Chunk accumulation: modes 1, 3, 6 and 9 with the global chunk value above 0.
inline bool Mode_Is_Chunky(int32_t mode) { return SimulationMode_RunsChunks(mode) && Sim_Chunk_Value > 0; }

inline uint64_t Ticks_Per_Cycle(const ThreadState* thread) {
  const ProcessorState* p = thread->processor;
  return p && p->domain && p->domain->scale ? p->domain->scale : 1;
}

// 32-bit cap of a chunk size by a remaining count.
inline void Cap_Size(int32_t* size, uint64_t remaining) {
  const uint32_t r = static_cast<uint32_t>(remaining);
  if (r < static_cast<uint32_t>(*size)) *size = static_cast<int32_t>(r);
}

void Put64(emit_data* record, int offset, uint64_t value) {
  std::memcpy(reinterpret_cast<unsigned char*>(record) + offset, &value, sizeof value);
}
void Put32(emit_data* record, int offset, uint32_t value) {
  std::memcpy(reinterpret_cast<unsigned char*>(record) + offset, &value, sizeof value);
}

void Emit_Instruction(ThreadState* thread, IOPDesc* record) {
  emit_data* e = emitter_next_record();
  if (!e) return;
  emitter_fill_header(e, kEmitTagInstructions, thread);
  Put64(e, 24, record->fetch.ea);
  Put64(e, 32, record->fetch.erat_word2);
  Put64(e, 40, record->fetch.ra);
  Put32(e, 48, record->word);
  // The class bits the readers decode (branch, load, store ...).
  Put32(e, 52, record->info ? record->info->class_bits : 0);
  Emitter_Publish(e);
}

// The real-address PC triggers of the fetch; false when they stopped the run.
bool Real_PC_Triggers(ThreadState* thread, uint64_t real_address) {
  GenericMachine* m = thread->machine;
  if (!m || !m->triggers || m->triggers->real_pc_count == 0) return true;
  if (thread->chunk_flag) Thread_sync_time(thread, "real pc trigger");
  Processor_Hooks.triggers.find_real_pc_and_doit(m, real_address, thread);
  return Stop_Allows_Running();
}

InstProfile* Profile_For(ThreadState* thread, int32_t mode) {
  GenericMachine* m = thread->machine;
  if (!m || !m->inst_profile || mode == 1) return nullptr;
  return Processor_Hooks.profile.current(thread);
}

// The fetch read of a functional mode, served from the host page of the
// previous fetch when nothing watches real-address reads (the thread's
// watch word) and the page is still plain RAM under the same layout.
// Counts the bytes read as the full read does.
inline bool Plain_Fetch_Reads(const ThreadState* t) { return (t->watch & WATCH_OF_RAM_READ) == 0; }

inline bool Fetch_From_Host_Page(ThreadState* t, IOPDesc* r, uint64_t* word) {
  const uint64_t ra = r->fetch.ra;
  if (!t->fetch_host_page || !Fetch_Page_Known(t, ra) || r->fetch.length != 4 || (ra & 3) != 0 ||
      !Plain_Fetch_Reads(t))
    return false;
  *word = guest::ld32(t->fetch_host_page + (ra & 0xFFF));
  if (t->stats) t->stats->slot[PPCSTAT_BYTES_READ] += 4;
  return true;
}

// A fetch read that failed. A real address that nothing answers is a machine
// check for the load of the word (without it the thread would stay at that
// PC for ever, counting instructions that take no time); a trigger's stop or
// a cache that has not answered yet leaves the instruction to be run again.
[[gnu::noinline, gnu::cold]] void Fetch_Read_Failed(ThreadState* t, IOPDesc* r, int status) {
  if (status == PA_STATUS_STOPPED || status == PA_STATUS_L1_MISS || status == PA_STATUS_RESV_LOST) return;
  Machine_Check_NonExistent_Address(t, r, r->fetch.ra, 0);
}

// What follows a semantic routine's return: on success the commit event,
// the trace interrupt and the performance monitor's count.
[[gnu::always_inline]] inline void After_Semantic(ThreadState* t, IOPDesc* r, ProcessorState* p, const InstrInfo* info, int done) {
  if (done == 1) {
    if (!r->replay) Event_Instruction_Commit_Fire(r, 0);
    if (Processor_Option(p, PROC_OPT_PROCESS_TRACE_EXCEPTIONS) && (Read_MSR(t, r) & 0x400) &&
        !(info->attributes & INSTR_ATTR_NO_TRACE_INTERRUPT))
      interrupt_SingleStep(t, r);
    if (t->mcm && t->mcm->chip) Processor_Hooks.chip.perfmon_count_instruction(t->mcm, r, t->index != 0 ? 3 : 2);
    r->failure = nullptr;
  } else {
    r->failure = "Instruction Failed";
  }
}

// What happened to one instruction.
enum class Step { Completed, Stopped };

// Fetch, decode and execute one instruction of the thread (the record is the
// thread's own). Completion and the charge are done by the caller.
[[gnu::always_inline]] inline Step Execute_One(ThreadState* t, IOPDesc* r, int32_t mode) {
  GenericMachine* m = t->machine;
  ProcessorState* p = t->processor;

  if (!t->enabled) {
    WARNING(2, "SMT enable not set for active thread! Setting enable flag.");
    t->enabled = 1;
  }

  r->length = 4;
  r->flags = 0;
  r->data.size = 0xFFFF;
  r->data.size2 = 0xFFFF;
  if (r->exceptions) Exception_DiscardPending(r, 1);
  const uint64_t pc = r->replay ? r->pc : t->PC.value;
  if (Flag_On(DEBUG_GPR)) DEBUG_MESSAGE("GPR", nullptr, t, "%s -> 0x%016llX", "PC", static_cast<ull>(pc));

  InstProfile* profile = Profile_For(t, mode);
  if (profile) Processor_Hooks.profile.inst_fetch_start(profile, static_cast<int>(t->device_number), pc);

  r->msr_at_fetch = t->MSR.value;
  if (Flag_On(DEBUG_ISIG)) Instruction_Signature(t, r);

  // Fetch translation, reused within one 4 KB page and one translation epoch,
  // but not while a bulk run waits for the fetch page in its map (map-miss
  // kind 3): only a translation adds it there, and the bulk run would stop
  // at every instruction of the page.
  if (t->fetch_epoch != Translation_Epoch || ((pc ^ r->fetch.ea) & ~0xFFFull) != 0 || t->emat_fill_request == 3) {
    r->fetch.ea = pc;
    r->fetch.size = 4;
    r->fetch.kind = MEM_ACCESS_FETCH;
    r->fetch.record = r;
    if (Address_Translate(t->mcm, 0, t, r, &r->fetch) != 0) {
      r->failure = "Instruction Translation Fault";
      return Step::Completed;
    }
    t->fetch_epoch = Translation_Epoch;
  } else {
    r->fetch.ea = pc;
    r->fetch.ra = (r->fetch.ra & ~0xFFFull) | (pc & 0xFFFull);
  }

  if (r->fetch.ea == t->trigger_pc) {
    t->trigger_pc = ~0ull;
    if (!Real_PC_Triggers(t, r->fetch.ra)) return Step::Stopped;
  }

  if (profile) Processor_Hooks.profile.inst_fetch_addr_resolved(profile, static_cast<int>(t->device_number), pc, r->fetch.ra);

  uint64_t word = 0;
  if (mode < 7 && Fetch_From_Host_Page(t, r, &word)) {
    // Plain RAM page already known: read the word straight from it.
  } else if (mode < 7) {
    if (const int status = PA_Read_Memory_Cached_Data(t, r, &word, &r->fetch, 0); status != PA_STATUS_OK) {
      Fetch_Read_Failed(t, r, status);
      r->failure = "Instruction Read Fails";
      return Step::Completed;
    }
    Fetch_Host_Page(t, r->fetch.ra);
  } else if (const int status = Processor_Hooks.caches.fetch_cached(t->memory_client, &r->fetch, &word);
             status != PA_STATUS_OK) {
    Fetch_Read_Failed(t, r, status);
    r->failure = "Cached Instruction Read Fails";
    return Step::Completed;
  }
  r->decode_flags[0] = r->decode_flags[1] = r->decode_flags[2] = 0;
  r->word = static_cast<uint32_t>(word);

  if (!Real_PC_Triggers(t, r->fetch.ra)) return Step::Stopped;

  const InstrInfo* info = Decoder_Slot == Decoder_Lookup ? &p->instruction_table[Decoder_Index_Cached(r->word)]
                                                         : Decoder_Slot(p->instruction_table, 0, r->word);
  r->info = info;
  if (Flag_On(DEBUG_FETCH_INSTRUCTION)) {
    char text[256] = "";
    Disassemble_Instruction(text, r, (t->MSR.value & MSR_SF) ? 1 : 0);
    DEBUG_MESSAGE("FETCH_INSTRUCTION", nullptr, t, "--- Start fetched instruction: 0x%016llX: [0x%08X]: %s",
                  static_cast<ull>(pc), r->word, text);
  }
  r->info_kept = info;

  // Remote debugger: the agent watches the threads only while it has
  // breakpoints, a step or a connection to poll.
  if ((t->watch & WATCH_DEBUGGER) && m->gdb_agent) {
    void* agent = m->gdb_agent;
    if (Processor_Hooks.debugger.virtual_breakpoint_hit(agent, r->fetch.ea)) {
      Processor_Hooks.debugger.command_loop(m, 5, static_cast<int>(t->device_number));
      return Step::Stopped;
    }
    if ((t->instruction_count & 0x3FF) == 0 && Processor_Hooks.debugger.poll(m)) {
      if (Flag_On(DEBUG_GDB)) DEBUG_MESSAGE("GDB", nullptr, t, "GDB interrupt");
      Processor_Hooks.debugger.command_loop(m, 2, static_cast<int>(t->device_number));
    }
  }

  if (!info || !info->semantic) {
    if (t->unknown_instruction && t->unknown_instruction(t, r->word)) {
      Increment_PC(r);
      return Step::Completed;
    }
    // An i32 counter; it wraps rather than overflowing.
    Illegal_Instruction_Count = static_cast<int32_t>(static_cast<uint32_t>(Illegal_Instruction_Count) + 1u);
    if (Illegal_Instruction_Count == 2147483647) MESSAGE("a place to stop\n");
    Invalid_Instruction_Stop(r);
    r->failure = "Illegal Instruction";
    return Step::Completed;
  }

  if (Emitter_Tag_Enabled(kEmitTagInstructions)) Emit_Instruction(t, r);
  if (profile) {
    tsim* sim = m->sim;
    Processor_Hooks.profile.inst(profile, static_cast<int>(t->device_number), r->fetch.ra, r->fetch.ea,
                   (t->MSR.value & MSR_SF) ? 1 : 0, r->word, sim ? tsim_now(sim) : 0);
  }

  int64_t cycles;
  if (p->cycles_per_instruction == 0.0f) {
    cycles = info->cycles;
  } else {
    p->cycle_remainder += p->cycles_per_instruction;
    cycles = static_cast<int64_t>(p->cycle_remainder + 0.5f);
    p->cycle_remainder -= static_cast<float>(cycles);
  }
  if (cycles > 0) r->cycles += static_cast<uint64_t>(cycles);

  if (!r->replay) Event_Instruction_PreExecution_Fire(r);
  r->sequence = Id_Next_Sequence();
  After_Semantic(t, r, p, info, info->semantic(r));
  return Step::Completed;
}

// The record as a chunk starts it: no instruction yet.
inline void Clear_For_Chunk(IOPDesc* r) {
  r->flags = 0;
  r->word = 0;
  r->info = nullptr;
  r->length = 0;
}

int Complete_And_Count(IOPDesc* r);
void Charge_Instruction(ThreadState* t, uint64_t cycles);

// The PC triggers of the next instruction's address.
[[gnu::always_inline]] inline void PC_Triggers(ThreadState* t, IOPDesc* r) {
  const uint64_t next = r->replay ? r->next_pc : t->PC.value;
  if (Flag_On(DEBUG_GPR)) DEBUG_MESSAGE("GPR", nullptr, t, "%s -> 0x%016llX", "PC", static_cast<ull>(next));
  GenericMachine* m = t->machine;
  if (m && m->triggers && m->triggers->pc_count) Processor_Hooks.triggers.find_pcs(m, next, t, 1);
  t->trigger_pc = next;
}

// Time of the thread: into the chunk while it runs ahead in one, else the
// job's delay.
[[gnu::always_inline]] inline void Charge_Ticks(ThreadState* t, uint64_t ticks) {
  if (t->chunk_flag) {
    t->chunk_ticks += ticks;
    return;
  }
  if (ticks == 0 && Sim_StopWord == 0) return;
  t->delaying = 1;
  current_delay_ticks(ticks);
  t->delaying = 0;
}

// The PC triggers of the instruction after a bulk run, fired as the
// completion of the run's last instruction fires them in the instruction
// loop: before that instruction is counted and its time (`ticks` within
// a chunk) charged.
void Bulk_PC_Triggers(ThreadState* t, IOPDesc* r, uint64_t ticks) {
  GenericMachine* m = t->machine;
  if (!m || !m->triggers || !m->triggers->pc_count) {
    PC_Triggers(t, r);
    return;
  }
  const bool held = t->chunk_flag && t->chunk_ticks >= ticks;
  if (held) t->chunk_ticks -= ticks;
  --t->instruction_count;
  --m->instruction_count;
  PC_Triggers(t, r);
  ++t->instruction_count;
  ++m->instruction_count;
  if (held) Charge_Ticks(t, ticks);
}

// One instruction the slow way, completed and charged (one cycle each in a
// chunky chunk, else its own cycles); true when it completed.
[[gnu::always_inline]] inline bool Step_One(ThreadState* t, IOPDesc* r, int32_t mode, bool chunky) {
  if (Execute_One(t, r, mode) != Step::Completed) {
    Thread_Charge_Instruction(t, 0);
    return false;
  }
  Complete_And_Count(r);
  Charge_Instruction(t, chunky ? 1 : r->cycles);
  r->cycles = 0;
  return true;
}

// True when the thread's job, back from a chunk, would do nothing but start
// the next one: no mode switch pending, the processor running, the thread
// enabled, nothing frozen, no stop.
inline bool Job_Comes_Straight_Back(ThreadState* t) {
  GenericMachine* m = t->machine;
  if (m->pending_mode || Sim_StopWord != 0) return false;
  if (m->functional_mode && counter_value(m->functional_mode) > 0) return false;
  if (t->processor->run_state != RUN_STATE_RUNNING || !t->enabled || t->manually_disabled) return false;
  // Only the thread's own job loops here (a caller outside any job gets
  // one instruction per call, as it asked).
  tsim_job* job = tsim_current_job();
  return job && job == t->job && job_counter_value(job) <= 0;
}

// The same after a one-instruction chunk, which is followed by one of the
// same kind while the mode is still SIMPLE without chunks.
inline bool Next_Chunk_Follows(ThreadState* t, int32_t mode) {
  if (mode != SIM_MODE_SIMPLE || t->machine->mode != mode || Mode_Is_Chunky(mode)) return false;
  return Job_Comes_Straight_Back(t);
}

// The accounting centre of the running job (else the root centre),
// remembered by the thread while its job keeps the same centre.
ST_AC_s* Thread_Centre(ThreadState* t) {
  tsim_job* job = tsim_current_job();
  if (job && job == t->charge_centre_job && t->charge_centre_epoch == ST_Module_Data_Epoch)
    return static_cast<ST_AC_s*>(t->charge_centre);
  ST_AC_s* centre = job ? reinterpret_cast<ST_AC_s*>(ST_Module_Data(job)) : nullptr;
  if (!centre) return ST_Root;
  t->charge_centre = centre;
  t->charge_centre_job = job;
  t->charge_centre_epoch = ST_Module_Data_Epoch;
  return centre;
}

// The instruction limits of the thread and the machine, once one of the
// counts has reached its limit.
[[gnu::noinline, gnu::cold]] void Instruction_Limits_Reached(ThreadState* t, GenericMachine* m) {
  if (t->instruction_count >= t->instruction_limit) {
    Sim_Stop(SIM_STOP_INSTRUCTION_COUNT);
    t->instruction_limit = ~0ull;
    if (Flag_On(DEBUG_EVENTS))
      DEBUG_MESSAGE("EVENTS", nullptr, t, "** finished running %lld instructions **",
                    static_cast<long long>(t->instruction_count));
  }
  if (m->instruction_count >= Machine_Instruction_Limit(m)) {
    Sim_Stop(SIM_STOP_INSTRUCTION_COUNT);
    Machine_Set_Instruction_Limit(m, ~0ull);
    if (Flag_On(DEBUG_EVENTS))
      DEBUG_MESSAGE("EVENTS", nullptr, t, "** finished running %lld instructions **",
                    static_cast<long long>(m->instruction_count));
  }
}

// The instructions a quiet run may count before one of the counts reaches
// its limit (the machine's being `machine_limit`); 1 when one has reached it.
inline uint64_t Counts_Left(const ThreadState* t, const GenericMachine* m, uint64_t machine_limit) {
  const uint64_t thread =
      t->instruction_limit > t->instruction_count ? t->instruction_limit - t->instruction_count : 1;
  const uint64_t machine = machine_limit > m->instruction_count ? machine_limit - m->instruction_count : 1;
  return std::min(thread, machine);
}

// Complete_And_Count while no instruction trace, memory trace, statistics
// of instruction words, PC trigger or GPR trace is on, no PC is marked as
// counted and the machine's instruction limit is `machine_limit`: the same
// steps. `left` is what Counts_Left gave, less the instructions counted
// since; only an exception taken can have run something that moved a limit.
[[gnu::always_inline]] inline int Quiet_Complete(ThreadState* t, IOPDesc* r, GenericMachine* m,
                                                 uint64_t machine_limit, uint64_t& left) {
  if (r->exceptions) FlushException(r);
  // The chip's interrupt controller watches the threads it may interrupt
  // (WATCH_INTERRUPT_CONTROLLER), so a quiet run has none to ask, in a chunk
  // or not.
  const int taken = t->pending ? Check_Pending_Exceptions(t, r, 1) : 0;
  // Taking an exception may have run procedures that turned a trace on.
  if (taken)
    PC_Triggers(t, r);
  else
    t->trigger_pc = t->PC.value;
  const bool stop_pending = Sim_StopWord != 0;
  ++t->instruction_count;
  ++m->instruction_count;
  if (taken) {
    if (t->instruction_count >= t->instruction_limit || m->instruction_count >= machine_limit)
      Instruction_Limits_Reached(t, m);
  } else if (--left == 0) {
    Instruction_Limits_Reached(t, m);
    left = Counts_Left(t, m, machine_limit);
  }
  if (taken && stop_pending) Sim_Stop(SIM_STOP_INSTRUCTION_EXCEPTION);
  return taken;
}

// What an instruction may touch, for the quiet runs (the record's loop
// bits, with the tests of the fields they name). The storage access and the
// floating kinds are bits of their own (kReachStorage, kReachFloating).
enum class Reach : uint8_t {
  // Only the thread's fixed-point, condition, link and count registers and
  // the PC; not a word whose routine may stop the run or raise a trigger.
  Registers = 0,
  // Those and one plain storage access: what it reaches is known after it.
  Storage = 1,
  // Registers and Storage with the FP registers and the FPSCR, or the
  // vector registers, VSCR and CR6, as well: a routine that may print a
  // warning or a trace line, which reads the time and may run a trigger's
  // procedure. Whether it printed one is known after it.
  Floating = 2,
  Floating_Storage = 3,
  // More than the kinds above: the run ends after it.
  Anything = 4,
};
constexpr uint8_t kReachStorage = 1;
constexpr uint8_t kReachFloating = 2;

// The fields of the word make it one that may stop the run.
inline bool Stops_By_Fields(uint32_t loop, uint32_t word, uint64_t pc) {
  return ((loop & INSTR_LOOP_STOPS_AT_ITSELF) && Branches_To_Itself(word, pc)) ||
         ((loop & INSTR_LOOP_HINT_IN_ONE_REGISTER) && Names_One_Register(word)) ||
         ((loop & INSTR_LOOP_HALT_WITH_ZERO_FIELDS) && Has_Zero_Fields(word));
}

// The reach the bits that name one give (registers only, plain access, may
// stop, floating, vector), indexed by those bits of the record's loop bits.
constexpr uint32_t kReachBits = INSTR_LOOP_REGISTERS_ONLY | INSTR_LOOP_PLAIN_ACCESS | INSTR_LOOP_MAY_STOP |
                                INSTR_LOOP_FLOATING | INSTR_LOOP_VECTOR;
static_assert(INSTR_LOOP_REGISTERS_ONLY == 1 && INSTR_LOOP_PLAIN_ACCESS == 2 && INSTR_LOOP_MAY_STOP == 4 &&
              INSTR_LOOP_FLOATING == 0x80 && INSTR_LOOP_VECTOR == 0x100);
constexpr auto kReachOfBits = [] {
  std::array<Reach, kReachBits + 1> reach{};
  for (uint32_t i = 0; i <= kReachBits; ++i) {
    const uint32_t loop = i & kReachBits;
    if ((loop & (INSTR_LOOP_REGISTERS_ONLY | INSTR_LOOP_PLAIN_ACCESS)) == 0 || (loop & INSTR_LOOP_MAY_STOP))
      reach[i] = Reach::Anything;
    else if (loop & (INSTR_LOOP_FLOATING | INSTR_LOOP_VECTOR))
      reach[i] = (loop & INSTR_LOOP_PLAIN_ACCESS) ? Reach::Floating_Storage : Reach::Floating;
    else
      reach[i] = (loop & INSTR_LOOP_PLAIN_ACCESS) ? Reach::Storage : Reach::Registers;
  }
  return reach;
}();

// (A vector record with MSR[VEC] clear only schedules the VMX-unavailable
// interrupt, which is taken the full way.)
inline Reach Reach_Of(uint32_t word, const InstrInfo* info, uint64_t pc, uint64_t msr) {
  const uint32_t loop = info->loop_bits;
  if (loop & (INSTR_LOOP_BY_FIELDS | INSTR_LOOP_VECTOR)) {
    if ((loop & INSTR_LOOP_BY_FIELDS) && Stops_By_Fields(loop, word, pc)) return Reach::Anything;
    if ((loop & INSTR_LOOP_VECTOR) && !(msr & MSR_VMX)) return Reach::Anything;
  }
  return kReachOfBits[loop & kReachBits];
}

// The storage access of the instruction just done stayed in one page of
// plain RAM (no device was reached, so nothing else ran).
inline bool Access_Was_Plain_Ram(ThreadState* t, const IOPDesc* r) {
  const uint64_t ra = r->data.ra;
  const int length = r->data.length;
  if (length <= 0 || (ra & 0xFFF) + static_cast<uint64_t>(length) > 0x1000) return false;
  return MemMap_RamPage(t->memory_client, ra) != nullptr;
}

// Step_One for instructions of a page whose fetch translation and host page
// are known, while nothing watches the thread (its watch word is 0): the
// same steps in the same order, with what they would find to do before
// execution and at completion left out. At most `most` instructions; the
// number done, 0 (nothing done) when the first instruction needs the full
// step.
//
// An instruction that reaches only registers (the FP registers and the
// FPSCR, the vector registers and VSCR among them), or storage in plain RAM
// (see Reach), and prints nothing, leaves alone everything these steps and
// the job's loop test: the watch word, the fetch page, the run state, the
// job, the timed entries. So after one the next instruction of the page
// follows at once. The job's
// time and the statistics charge are moved on here after each instruction
// the run goes on from (the next one, a device or a message's prefix may
// look at them); the job's time only where the instruction took time, as
// the dispatcher would. The run ends after an instruction that reached more or printed a
// message, whose completion took an exception or stopped the run, or whose
// time would not move on without the dispatcher (that one is charged the
// full way); and before one that is on another page or needs the full
// step.
//
// In a chunky chunk (Chunky, the thread's and the job's chunk flags set)
// each instruction is charged one cycle into the chunk, as Step_One charges
// it, and the run also ends where the chunk would: when the chunk's ticks
// reach its budget or something ended the accumulation.
template <bool Chunky>
inline int32_t Quiet_Run(ThreadState* t, IOPDesc* r, GenericMachine* m, ProcessorState* p, int32_t most) {
  // Anything watching the thread takes the full step, as does a fetch that
  // must translate to fill a bulk run's map (map-miss kind 3).
  if (t->watch != 0 || most <= 0 || t->emat_fill_request == 3) return 0;
  uint64_t pc = t->PC.value;
  if (t->fetch_epoch != Translation_Epoch || ((pc ^ r->fetch.ea) & ~0xFFFull) != 0 || (pc & 3) != 0) return 0;
  const uint64_t page_ra = r->fetch.ra & ~0xFFFull;
  if (!t->fetch_host_page || !Fetch_Page_Known(t, page_ra) || r->fetch.length != 4) return 0;
  // The record is the thread's own (not replayed, nothing pending on it),
  // the thread enabled.
  if (r->replay || r->exceptions || !t->enabled) return 0;
  const char* host = t->fetch_host_page;
  uint32_t word = guest::ld32(host + (pc & 0xFFF));
  const InstrInfo* info = &p->instruction_table[Decoder_Index_Cached(word)];
  if (!info->semantic) return 0;

  // What the run keeps: the job's time and the instruction statistics.
  const jobq_entry* active = tsim_globals.active;
  tsim_job* job = t->job;
  tsim* sim = job && active && active->sim ? job->sim : nullptr;
  const tsim_bucket* first = sim ? sim->buckets : nullptr;
  // Nothing to do after execution and at completion beyond the steps of
  // Quiet_Complete and the performance monitor's count: no watcher (the
  // word), no trace interrupt (single stepping, MSR[SE]) and no PC marked as
  // counted. (The MSR read is plain while nothing watches.)
  const bool plain = sim && sim->stop == &Sim_StopWord &&
                     !(Processor_Option(p, PROC_OPT_PROCESS_TRACE_EXCEPTIONS) && (t->MSR.value & 0x400)) &&
                     t->last_counted_pc == ~0ull;
  // A chunky run charges each instruction into the chunk; the others keep
  // the job's time here.
  bool keep = Chunky ? plain && t->chunk_flag && job->chunked
                     : plain && !(first && !first->q.head) && !t->chunk_flag && !job->chunked;
  ST_EVENT_STAT* slot = nullptr;
  if (!Chunky && keep && Stats_Enabled && ST_Cpu_Instruction_Complete_Id >= 0) {
    if (ST_AC_s* centre = Thread_Centre(t)) {
      if (static_cast<uint64_t>(ST_Cpu_Instruction_Complete_Id) < centre->slot_count)
        slot = &centre->slots[ST_Cpu_Instruction_Complete_Id];
      else
        keep = false;
    }
  }
  // The limits change only by command or when reached, which stops the run.
  const uint64_t machine_limit = Machine_Instruction_Limit(m);
  uint64_t left = Counts_Left(t, m, machine_limit);
  const uint64_t due = first ? first->q.time : TSIM_NEVER;
  const uint64_t tick_per_cycle = Ticks_Per_Cycle(t);
  const uint64_t factor = (t->smt_extra + 1) * tick_per_cycle;
  const uint64_t page_ea = pc & ~0xFFFull;
  const uint64_t layout = t->fetch_host_layout;
  // The statistics of the thread change only by command, which ends the run.
  uint64_t bytes_unread = 0;
  uint64_t* const bytes_read = t->stats ? &t->stats->slot[PPCSTAT_BYTES_READ] : &bytes_unread;
  uint64_t now = !Chunky && keep ? sim->now : 0;
  // The ticks from now to the first entry due (none once it is due): an
  // instruction whose time reaches it goes the full way.
  uint64_t room = now < due ? due - now : 0;
  uint64_t quiet = 0;

  for (;;) {
    const Reach reach = keep ? Reach_Of(word, info, pc, t->MSR.value) : Reach::Anything;
    // The record as the job's loop and the fetch leave it.
    r->flags = 0;
    r->length = 4;
    r->data.size = 0xFFFF;
    r->data.size2 = 0xFFFF;
    r->msr_at_fetch = t->MSR.value;
    r->fetch.ea = pc;
    r->fetch.ra = page_ra | (pc & 0xFFF);
    // (The one-shot PC mark is cleared here and set to the next PC at
    // completion; only the loop reads it, so the clearing is left to an
    // instruction that goes the full way.)
    if (reach == Reach::Anything && pc == t->trigger_pc) t->trigger_pc = ~0ull;
    *bytes_read += 4;
    r->decode_flags[0] = r->decode_flags[1] = r->decode_flags[2] = 0;
    r->plain_ram = 0;
    r->word = word;
    r->info = info;
    r->info_kept = info;
    r->cycles = info->cycles > 0 ? static_cast<uint64_t>(info->cycles) : 0;
    r->sequence = g_sequence++;
    const bool storage = (static_cast<uint8_t>(reach) & kReachStorage) != 0;
    const bool floating = (static_cast<uint8_t>(reach) & kReachFloating) != 0;
    const uint64_t said = Message_Serial;
    const int done = info->semantic(r);
    ++quiet;
    // A storage access that reached a device, or a routine that printed a
    // message (whose trigger may have run a procedure), may have run
    // anything: the rest of its steps go the full way. (A plain road that
    // served the access from a cached RAM page has shown the page plain.)
    const bool simple = reach != Reach::Anything && (!floating || Message_Serial == said) &&
                        (!storage || r->plain_ram || Access_Was_Plain_Ram(t, r));
    int taken;
    if (simple) {
      // The chip's performance monitor watches the threads while it counts
      // instructions (WATCH_PERFORMANCE_MONITOR): a quiet run has no count.
      if (done == 1) {
        r->failure = nullptr;
      } else {
        r->failure = "Instruction Failed";
      }
      taken = Quiet_Complete(t, r, m, machine_limit, left);
    } else {
      After_Semantic(t, r, p, info, done);
      taken = Complete_And_Count(r);
    }

    const uint64_t cycles = r->cycles;
    r->cycles = 0;
    if (Chunky) {
      Charge_Instruction(t, 1);
      if (!simple || taken || Sim_StopWord != 0 || !t->chunk_flag || t->chunk_ticks >= t->chunk_budget ||
          static_cast<int32_t>(quiet) >= most)
        break;
    } else {
      const uint64_t ticks = cycles * factor;
      // (With no entry due, a wake-up at the very end of time also goes the
      // full way, which comes to the same.)
      if (!simple || taken || Sim_StopWord != 0 || sim->async_pending || (ticks != 0 && ticks >= room)) {
        t->quiet_instructions += quiet;
        Charge_Instruction(t, cycles);
        return static_cast<int32_t>(quiet);
      }
      if (slot) {
        ++slot->count;
        slot->ticks += cycles * tick_per_cycle;
      }
      if (ticks != 0) {
        now += ticks;
        room -= ticks;
        sim->now = now;
        job->entry.time = now;
      }
      if (static_cast<int32_t>(quiet) >= most) break;
    }

    // The next instruction, on the same page. Only a storage access can
    // have changed a translation (a table walk) or the RAM layout; one that
    // the plain road served in real mode from a RAM page changed neither.
    pc = t->PC.value;
    if (((pc ^ page_ea) & ~0xFFCull) != 0 || r->exceptions) break;
    if (storage && !r->plain_ram && (t->fetch_epoch != Translation_Epoch || MemMap_Layout_Epoch != layout))
      break;
    word = guest::ld32(host + (pc & 0xFFF));
    info = &p->instruction_table[Decoder_Index_Cached(word)];
    if (!info->semantic) break;
  }
  t->quiet_instructions += quiet;
  return static_cast<int32_t>(quiet);
}

// Consecutive one-instruction chunks of the thread's own job (see
// Next_Chunk_Follows). Between them the job's time is synchronised, which
// outside a chunk has nothing to do.
[[gnu::noinline]] void Run_Express(ThreadState* t, IOPDesc* r, int32_t mode) {
  if (mode != SIM_MODE_SIMPLE) return;
  GenericMachine* m = t->machine;
  ProcessorState* p = t->processor;
  while (Next_Chunk_Follows(t, mode)) {
    if (__builtin_expect(t->chunk_flag || (t->job && t->job->chunked), 0)) Thread_sync_time(t, "end of chunk");
    Clear_For_Chunk(r);
    r->cycles = 0;
    if (!Quiet_Run<false>(t, r, m, p, INT32_MAX)) Step_One(t, r, mode, false);
  }
}

const char* MSR_Letters(uint64_t msr, char out[10]) {
  out[0] = (msr & (1ull << 63)) ? 'X' : '.';
  out[1] = '.';
  out[2] = (msr & (1ull << 60)) ? 'H' : '.';
  out[3] = (msr & (1ull << 14)) ? 'U' : '.';
  out[4] = (msr & (1ull << 13)) ? 'F' : '.';
  out[5] = (msr & (1ull << 15)) ? 'E' : '.';
  out[6] = (msr & (1ull << 4)) ? 'D' : '.';
  out[7] = (msr & (1ull << 5)) ? 'I' : '.';
  out[8] = (msr & (1ull << 6)) ? 'P' : '.';
  out[9] = '\0';
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// The job.

void Advance_PPC(void* argument) {
  auto* t = static_cast<ThreadState*>(argument);
  tsim_job* job = tsim_current_job();
  ProcessorState* p = t->processor;

  // One accounting centre per execution job, a child of the root centre.
  const char* job_text = job ? job_name(job) : (t->name ? t->name : "");
  ST_AC_s* centre = ST_AC_New(Tracked_Strdup(job_text, __FILE__, __LINE__), 1000);
  if (centre) {
    if (Flag_On(DEBUG_STATISTICS))
      DEBUG_MESSAGE("STATISTICS", nullptr, t, "Init Accounting Center %s", centre->name ? centre->name : "");
    if (ST_Root) {
      centre->next = ST_Root->children;
      ST_Root->children = centre;
    }
    if (job) ST_Module_Set_Data(job, reinterpret_cast<uintptr_t>(centre));
    if (p) p->accounting = centre;
  }
  if (Flag_On(DEBUG_EVENTS)) DEBUG_MESSAGE("EVENTS", nullptr, t, "restarting Advance PPC");

  for (;;) {
    GenericMachine* m = t->machine;
    if (m->pending_mode) Thread_Check_Mode_Switch(t);

    // Wait for the processor (and, in cycle mode, for functional mode).
    for (;;) {
      while (m->functional_mode && counter_value(m->functional_mode) > 0) counter_wait(m->functional_mode);
      if (p->run_state == RUN_STATE_RUNNING) break;
      counter_set(p->run_counter, 1);
      Run_Check_Progress(m);
      counter_wait(p->run_counter);
      if (m->pending_mode) Thread_Check_Mode_Switch(t);
    }

    if (t->enabled && !t->manually_disabled) {
      if (job && job_counter_value(job) > 0) job_wait_thawed(job);
      Run_Chunk(t);
      continue;
    }
    counter_set(t->run_counter, 1);
    Run_Check_Progress(m);
    counter_wait(t->run_counter);
  }
}

// ---------------------------------------------------------------------------
// Chunks.

namespace {

// The chunk's size; in FAST mode (with `bulk_cycles`) also the cycles its
// bulk run may use: the size counts instructions there, and the caps that
// count cycles (the cycle limit, the thread's timer events, the kernel's
// next event) bound the cycles alone, at least the size. Nothing else is
// due before those cycles are spent, so a run that goes on past the size's
// worth of cycles runs into nothing the next chunk would not meet as well.
// Elsewhere `bulk_cycles` is 0: a run's cycles are bounded by its count.
int32_t Chunk_Size(ThreadState* t, int32_t* bulk_cycles) {
  GenericMachine* m = t->machine;
  const int32_t mode = m->mode;
  int32_t size;
  if (SimulationMode_IsTurbo(mode)) {
    size = static_cast<int32_t>(static_cast<uint32_t>(m->turbo_maximum));
    if (Sim_Chunk_Value > 0) size = Sim_Chunk_Value;
  } else if (SimulationMode_IsFast(mode)) {
    size = 500;
  } else if (mode == 6) {
    size = Sim_Chunk_Value > 0 ? Sim_Chunk_Value : 0;
  } else {
    size = 0;
  }
  const bool wide = bulk_cycles && mode == SIM_MODE_FAST;
  int32_t cycles = INT32_MAX;

  if (size > 1) {
    if (t->instruction_limit > t->instruction_count) Cap_Size(&size, t->instruction_limit - t->instruction_count);
    const uint64_t machine_limit = Machine_Instruction_Limit(m);
    if (machine_limit > m->instruction_count) Cap_Size(&size, machine_limit - m->instruction_count);

    uint64_t now = 0;
    if (!m->sim)
      FATAL_ERROR(__FILE__, __LINE__, "tsim in machine is NULL!!!!");
    else
      now = Machine_Current_Cycles(m);
    const uint64_t cycle_limit = Machine_Cycle_Limit(m);
    if (now <= cycle_limit && (now != 0 || !SimulationMode_IsTurbo(mode))) {
      Cap_Size(&size, cycle_limit - now);
      Cap_Size(&cycles, cycle_limit - now);
    }

    if (wide) {
      cycles = static_cast<int32_t>(Thread_Event_Horizon(t, 0, static_cast<uint32_t>(cycles)));
      Cap_Size(&size, static_cast<uint64_t>(cycles));
    } else {
      size = static_cast<int32_t>(Thread_Event_Horizon(t, 0, static_cast<uint32_t>(size)));
    }

    if (mode == 5 && m->sim) {
      const uint64_t ticks = tsim_ticks_to_next_event();
      Cap_Size(&size, ticks / Ticks_Per_Cycle(t));
      Cap_Size(&cycles, ticks / Ticks_Per_Cycle(t));
    }
  }

  if (t->smt_extra != 0 && size > 1) {
    size = static_cast<int32_t>(static_cast<uint64_t>(size) / (t->smt_extra + 1));
    cycles = static_cast<int32_t>(static_cast<uint64_t>(cycles) / (t->smt_extra + 1));
  }
  if (bulk_cycles) *bulk_cycles = wide && size > 1 ? std::max(cycles, size) : 0;
  return size;
}

}  // namespace

int32_t Run_Chunk_Size(ThreadState* t) { return Chunk_Size(t, nullptr); }

namespace {

// One chunk; true when it was a FAST chunk without accumulation.
[[gnu::always_inline]] inline bool Run_One_Chunk(ThreadState* t) {
  GenericMachine* m = t->machine;
  ProcessorState* p = t->processor;
  IOPDesc* r = t->iop;
  const int32_t mode = m->mode;
  const bool chunky = Mode_Is_Chunky(mode);
  const bool fast = SimulationMode_IsFast(mode);

  Clear_For_Chunk(r);
  if (chunky) {
    t->chunk_flag = 1;
    if (t->job) t->job->chunked = 1;
    t->chunk_ticks = 0;
  }

  int32_t bulk_cycles = 0;
  int32_t size = Chunk_Size(t, fast ? &bulk_cycles : nullptr);
  bool bulk = false;
  if (size == 0)
    size = 1;
  else
    bulk = SimulationMode_IsTurbo(mode) || SimulationMode_IsFast(mode);

  const uint64_t tick_per_cycle = Ticks_Per_Cycle(t);
  const uint64_t factor = (t->smt_extra + 1) * tick_per_cycle;
  t->chunk_budget = static_cast<uint64_t>(size) * factor;
  if (chunky && Flag_On(DEBUG_CHUNKY)) DEBUG_MESSAGE("CHUNKY", nullptr, t, "Begin chunk: size %d", size);

  int32_t remaining = size;
  do {
    r->cycles = 0;
    if (bulk) {
      const uint64_t before = t->chunk_ticks;
      t->bulk_cycles = bulk_cycles;
      const int32_t done = SimulationMode_IsTurbo(mode) ? Processor_Hooks.turbo.turbo_run(t, remaining) : Processor_Hooks.turbo.fastinterp_run(t, remaining);
      t->bulk_cycles = 0;
      remaining -= done;
      if (SimulationMode_IsTurbo(mode) && chunky && t->chunk_ticks - before != static_cast<uint64_t>(t->jit.cycles_done) * factor)
        WARNING(2, "cnt/remainder missmatch.");
      if (chunky && Flag_On(DEBUG_CHUNKY))
        DEBUG_MESSAGE("CHUNKY", nullptr, t, "Finished turbo chunk of %d, remaining: %d.", done, remaining);
      if (done > 0) Bulk_PC_Triggers(t, r, factor);
      if (t->bulk_unpaid_ticks) {
        const uint64_t unpaid = t->bulk_unpaid_ticks;
        t->bulk_unpaid_ticks = 0;
        Charge_Ticks(t, unpaid);
      }
      if (chunky && !t->chunk_flag) break;
    }
    // A fast run that spent the chunk's cycles ends the chunk: the next
    // instruction starts the next chunk's run.
    const bool spent = t->bulk_spent != 0;
    t->bulk_spent = 0;
    if (remaining > 0 && !spent) {
      // The quiet steps where they apply: the rest of a chunky SIMPLE chunk,
      // or the one instruction a FAST run left.
      int32_t quiet = 0;
      if (chunky && !bulk)
        quiet = Quiet_Run<true>(t, r, m, p, remaining);
      else if (fast && !chunky)
        quiet = Quiet_Run<false>(t, r, m, p, 1);
      if (quiet > 0)
        remaining -= quiet;
      else if (Step_One(t, r, mode, chunky))
        --remaining;
    }
  } while (t->chunk_flag && remaining > 0 && t->chunk_ticks < t->chunk_budget && Stop_Allows_Running());

  // One instruction per chunk: while the job would only come straight back
  // here, the next chunks run in this call (the same steps in the same
  // order, without the round trip through the job's wait checks).
  if (!chunky && !bulk && size == 1) Run_Express(t, r, mode);

  if (chunky && Flag_On(DEBUG_CHUNKY))
    DEBUG_MESSAGE("CHUNKY", nullptr, t, "End chunk: finished %d, remainder %d", size - remaining, remaining);
  Thread_sync_time(t, "end of chunk");
  return fast && !chunky;
}

}  // namespace

void Run_Chunk(ThreadState* t) {
  // A FAST chunk ends at the first instruction the fast interpreter leaves to
  // the full step, or when its cycles are spent: while the job would only
  // come straight back here, the next chunks run in this call (the same
  // steps in the same order, without the round trip through the job's wait
  // checks).
  while (Run_One_Chunk(t) && SimulationMode_IsFast(t->machine->mode) && !Mode_Is_Chunky(t->machine->mode) &&
         Job_Comes_Straight_Back(t)) {
  }
}

// ---------------------------------------------------------------------------
// Completion.

void Instruction_Complete(IOPDesc* r) { Complete_And_Count(r); }

namespace {

[[gnu::always_inline]] inline int Complete_And_Count(IOPDesc* r) {
  ThreadState* t = r->thread;
  GenericMachine* m = t->machine;

  if (Flag_On(DEBUG_INSTRUCTION)) Debug_Trace_Instruction(r);

  if (!r->failure && Processor_Hooks.turbo.memtrc_is_active()) {
    Processor_Hooks.turbo.memtrc_switch_thread(t);
    if (r->data.size != 0xFFFF) Processor_Hooks.turbo.memtrc_trace_mem(r->data.ea);
    Processor_Hooks.turbo.memtrc_trace_ins(r->word, r->fetch.ea);
  }

  if (r->fetch.ea != t->last_counted_pc) {
    if (!r->failure) {
      if (Processor_Hooks.turbo.imix_is_on()) {
        uint64_t* counters = Thread_Imix_Table(t, r->msr_at_fetch);
        const uint32_t index = Processor_Hooks.turbo.crack_lookup(r->word);
        if (counters && index < static_cast<uint32_t>(IMIX_TABLE_ENTRIES)) ++counters[index];
      }
      if (Processor_Hooks.turbo.prof_is_on()) {
        Prof_Entry* entry =
            Processor_Hooks.turbo.prof_record(r->word, static_cast<uint32_t>((r->fetch.ra & 0xFFF) >> 2), r->fetch.ra & ~0xFFFull);
        ++entry->count;
        entry->address = r->fetch.ea;
      }
    }
    t->last_counted_pc = ~0ull;
  }

  if (r->exceptions) FlushException(r);
  // With nothing pending and no chunk to leave, only an external interrupt
  // of the chip's controller can be taken.
  const int taken = t->pending || t->chunk_flag || Processor_Hooks.chip.iic_thread_controller(t) ? Check_Pending_Exceptions(t, r, 1) : 0;

  PC_Triggers(t, r);
  // A stop that was pending when the exception was taken (the limits
  // below are this instruction's own end, not such a stop).
  const bool stop_pending = Sim_StopWord != 0;

  ++t->instruction_count;
  ++m->instruction_count;
  if (t->instruction_count >= t->instruction_limit || m->instruction_count >= Machine_Instruction_Limit(m))
    Instruction_Limits_Reached(t, m);

  if (taken && stop_pending) Sim_Stop(SIM_STOP_INSTRUCTION_EXCEPTION);
  return taken;
}

}  // namespace

// ---------------------------------------------------------------------------
// Time.

void Thread_Charge_Instruction(ThreadState* t, uint64_t cycles) { Charge_Instruction(t, cycles); }

namespace {

[[gnu::always_inline]] inline void Charge_Instruction(ThreadState* t, uint64_t cycles) {
  const uint64_t tick_per_cycle = Ticks_Per_Cycle(t);
  if (Stats_Enabled) {
    const int64_t id = ST_Cpu_Instruction_Complete_Id;
    ST_AC_s* centre = id >= 0 ? Thread_Centre(t) : nullptr;
    if (centre) {
      if (static_cast<uint64_t>(id) < centre->slot_count) {
        ST_EVENT_STAT* slot = &centre->slots[id];
        ++slot->count;
        slot->ticks += cycles * tick_per_cycle;
      } else {
        WARNING(2, "2: ST_EVENT: invalid event id %lld", static_cast<long long>(id));
      }
    }
  }
  const uint64_t ticks = cycles * (t->smt_extra + 1) * tick_per_cycle;
  if (ticks == 0 && Sim_StopWord == 0) return;
  Charge_Ticks(t, ticks);
}

}  // namespace

void Thread_Charge_Cycles(ThreadState* t, uint64_t ticks) { Charge_Ticks(t, ticks); }

void Thread_sync_time(ThreadState* t, const char* reason) {
  const bool chunky_mode = t->machine && Mode_Is_Chunky(t->machine->mode);
  if (chunky_mode && Flag_On(DEBUG_CHUNKY)) DEBUG_MESSAGE("CHUNKY", nullptr, t, "Thread_sync_time: %s", reason);
  if (t->job && t->job->chunked) {
    const uint64_t ticks = t->chunk_ticks;
    t->chunk_ticks = 0;
    t->chunk_flag = 0;
    t->job->chunked = 0;
    const uint64_t charge = ticks < t->chunk_budget ? ticks : t->chunk_budget;
    if (chunky_mode && Flag_On(DEBUG_CHUNKY))
      DEBUG_MESSAGE("CHUNKY", nullptr, t, "Thread_sync_time. Thread %s delaying %lu", t->name ? t->name : "",
                    static_cast<unsigned long>(charge));
    Thread_Charge_Cycles(t, charge);
  } else if (t->chunk_flag) {
    FATAL_ERROR(__FILE__, __LINE__, "Thread_sync_time. Thread %s in chunky mode, but job %s not in chunky mode.",
                t->name ? t->name : "", t->job ? job_name(t->job) : "");
    // Leave the thread consistent with its job so that time is charged again.
    t->chunk_flag = 0;
    t->chunk_ticks = 0;
  }
}

// ---------------------------------------------------------------------------
// Triggers and diagnostics.

void Thread_Check_PC_Triggers(ThreadState* t, IOPDesc* r) { PC_Triggers(t, r); }

void Invalid_Instruction_Stop(IOPDesc* r) {
  ThreadState* t = r->thread;
  GenericMachine* m = t->machine;
  ProcessorState* p = t->processor;

  char text[300];
  if (r->info && r->info->mnemonic[0]) {
    const uint64_t msr = Read_MSR(t, r);
    char disassembly[256] = "";
    Disassemble_Instruction(disassembly, r, (msr & MSR_SF) ? 1 : 0);
    size_t n = std::strlen(disassembly);
    while (n > 0 && (disassembly[n - 1] == ' ' || disassembly[n - 1] == '\t')) disassembly[--n] = '\0';
    std::snprintf(text, sizeof text, "[%s] ", disassembly);
  } else {
    std::snprintf(text, sizeof text, "[invalid]");
  }

  if (m->mode != 12) {
    WARNING(2,
            "[%s]: Invalid/unsupported instr 0x%08X%s PC(EA): 0x%016llX PC(RA):0x%016llX MSR: 0x%016llX LR: "
            "0x%016llX numInstructions = %lld",
            t->name ? t->name : "", r->word, text, static_cast<ull>(r->fetch.ea), static_cast<ull>(r->fetch.ra),
            static_cast<ull>(t->MSR.value), static_cast<ull>(t->LR.value),
            static_cast<long long>(t->instruction_count));
    r->cycles += 1;
  }

  if (Processor_Option(p, PROC_OPT_STOP_ON_ILLEGAL_INSTRUCTION))
    FATAL_ERROR(__FILE__, __LINE__, "Stopping execution.");
  else
    interrupt_IllegalInstruction(t, r);
}

void Instruction_Signature(ThreadState* t, IOPDesc* r) {
  uint64_t s = 0;
  for (const Reg64& g : t->GPR) s ^= g.value;
  s ^= t->CTR.value;
  s ^= t->LR.value;
  s ^= t->MSR.value;
  r->signature = s;
}

uint64_t Id_Next_Sequence() { return g_sequence++; }

void Debug_Trace_Instruction(IOPDesc* r) {
  const bool isig = Flag_On(DEBUG_ISIG);
  if (!Flag_On(DEBUG_INSTRUCTION) && !isig) return;
  ThreadState* t = r->thread;
  GenericMachine* m = t->machine;
  ProcessorState* p = t->processor;

  const bool name_it = (m && Machine_Processor_Count(m) > 1) || (p && p->thread_count > 1);
  LineBuffer line;
  line.add("DEBUG: %sINSTRUCTION: ", Message_Prefix(m, name_it ? t->name : nullptr));
  if (isig) {
    char letters[10];
    const uint64_t msr = r->replay ? t->MSR.value : r->msr_at_fetch;
    line.add("SIG=0x%016llX ", static_cast<ull>(r->signature));
    line.add("MSR=0x%016llX(%s) ", static_cast<ull>(msr), MSR_Letters(msr, letters));
  }
  char disassembly[256] = "";
  Disassemble_Instruction(disassembly, r, (t->MSR.value & MSR_SF) ? 1 : 0);
  line.add("PC=0x%016llX: [0x%08X]: %s", static_cast<ull>(r->fetch.ea), r->word, disassembly);
  const char* failure = r->failure;
  if ((!failure || !failure[0]) && m && SimulationMode_IsTurbo(m->mode)) failure = Processor_Hooks.turbo.exit_reason_name(t->translator_exit_reason);
  if (failure && failure[0]) line.add(" [%s]", failure);
  r->failure = nullptr;
  if (isig) {
    for (int i = 0; i < 32; ++i)
      if (r->isig_dst_mask & (1u << i))
        line.add(" [R%d <- 0x%016llX]", i, static_cast<ull>(r->isig_dst_values[i]));
    for (int i = 0; i < 32; ++i)
      if (r->isig_src_mask & (1u << i))
        line.add(" [R%d -> 0x%016llX]", i, static_cast<ull>(r->isig_src_values[i]));
    r->isig_dst_mask = 0;
    r->isig_src_mask = 0;
  }
  line.add("\n");
  MESSAGE("%s", line.text);

  if (Flag_On(DEBUG_INSTRUCTION_W_REGS)) {
    MESSAGE("  lr:0x%016llX ctr:0x%016llX cr:0x%08X xer:0x%016llX\n", static_cast<ull>(t->LR.value),
            static_cast<ull>(t->CTR.value), t->CR.value, static_cast<ull>(t->XER.value));
    MESSAGE("  msr:%s srr0:0x%016llX srr1:0x%016llX\n", MSR_To_String(nullptr, t->MSR.value),
            static_cast<ull>(t->SRR0.value), static_cast<ull>(t->SRR1.value));
    MESSAGE("  fpscr:%s\n", FPSCR_ToString(t->FPSCR.value));
    for (int i = 0; i < 32; i += 4)
      MESSAGE("   r%02d:0x%016llX r%02d:0x%016llX r%02d:0x%016llX r%02d:0x%016llX\n", i,
              static_cast<ull>(t->GPR[i].value), i + 1, static_cast<ull>(t->GPR[i + 1].value), i + 2,
              static_cast<ull>(t->GPR[i + 2].value), i + 3, static_cast<ull>(t->GPR[i + 3].value));
    for (int i = 0; i < 32; i += 4)
      MESSAGE("   f%02d:0x%016llX f%02d:0x%016llX f%02d:0x%016llX f%02d:0x%016llX\n", i,
              static_cast<ull>(t->FPR[i].value), i + 1, static_cast<ull>(t->FPR[i + 1].value), i + 2,
              static_cast<ull>(t->FPR[i + 2].value), i + 3, static_cast<ull>(t->FPR[i + 3].value));
  }
}

void Trace2_Write(IOPDesc* r, uint64_t value) {
  if (!Flag_On(DEBUG_TRACE2) || !r) return;
  static FILE* file = nullptr;
  static bool tried = false;
  if (!file) {
    if (tried) return;
    tried = true;
    file = std::fopen("./trace2", "w");
    if (!file) return;
  }
  ThreadState* t = r->thread;
  tsim* sim = t && t->machine ? t->machine->sim : nullptr;
  const uint64_t pc = r->replay ? r->pc : (t ? t->PC.value : 0);
  std::fprintf(file, "%lldt:0x%016llX, 0x%016llX\n", static_cast<long long>(sim ? tsim_now(sim) : 0),
               static_cast<ull>(pc), static_cast<ull>(value));
}

void Trace_Instruction_Line(ThreadState* t, IOPDesc* r) {
  const uint64_t msr = Read_MSR(t, r);
  char disassembly[256] = "";
  Disassemble_Instruction(disassembly, r, (msr & MSR_SF) ? 1 : 0);
  const uint64_t pc = r->replay ? r->pc : t->PC.value;
  MESSAGE("[%s]: %lld:0x%016llX : %s\n", t->name ? t->name : "", static_cast<long long>(Processor_Current_Cycles(t)),
          static_cast<ull>(pc), disassembly);
}
