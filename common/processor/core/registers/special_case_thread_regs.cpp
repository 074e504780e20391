// Thread-control and special-case registers (CTRL, TSRL/TSRR, TSCR, TST), the
// MSR query helpers and the register reset of a processor.
#include <cstdio>
#include <cstring>

#include "common/fplib/fpscr.h"
#include "common/machines/machine/generic_machine.h"
#include "common/processor/config/sim_options.h"
#include "common/processor/core/decode/disassembler.h"
#include "common/processor/core/translation/erat.h"
#include "common/processor/core/mcm.h"
#include "common/processor/core/registers/msr.h"
#include "common/processor/core/interrupts/ppc_tb_dec.h"
#include "common/processor/core/processor_hooks.h"
#include "common/processor/core/registers/regs_internal.h"
#include "common/processor/core/translation/slb.h"
#include "common/processor/core/run/smt.h"
#include "common/processor/core/registers/spr_accessors.h"
#include "common/processor/core/registers/thread_regs.h"
#include "common/utils/text_writer.h"

namespace {

// Serves the thread-control registers, answers MSR questions and brings a processor's registers to
// their reset state. CTRL and the thread status are not read from a stored register but assembled
// from thread state such as the enable flags, run latches and priority. The SPR_Acc tables lead to
// small adapters around the shared readers and writers, some taking an instruction record and some
// only a thread; CTRL accesses without a record build a temporary one. Reset_Thread_Registers
// resets the threads first and then applies processor-wide values, which replace part of what the
// thread pass wrote.
constexpr const char* kResetFile = "common/processor/special_case_thread_regs";

ull U(uint64_t v) { return static_cast<ull>(v); }

// A stand-in instruction record for accesses made outside instruction execution.
struct TempRecord {
  IOPDesc record;
  explicit TempRecord(ThreadState* thread) { IOPDesc_Init(&record, thread); }
};

}  // namespace

// ---------------------------------------------------------------------------
// CTRL.

uint32_t Read_CTRL(ThreadState* thread, IOPDesc* record) {
  // The record's thread wins over the argument, so the result describes the thread the record
  // belongs to.
  if (record && record->thread) thread = record->thread;
  if (!thread || !thread->processor) return 0;
  ProcessorState* p = thread->processor;
  // Machine creation keeps a processor at 8 threads, the most CTRL holds.
  uint32_t value = thread->index < 32 ? 1u << (31 - thread->index) : 0;
  // Enables run down from bit 23 and run latches from bit 15, thread 0 highest. For thread 0 of
  // two, with both enabled and both latches set, the result is 0x80C0C001; the final 1 is the
  // reading thread's own latch.
  for (int i = 0; i < p->thread_count && i < 8; i++) {
    if (p->threads[i].enabled) value |= 1u << (23 - i);
    if (p->threads[i].ctrl_run_latch) value |= 1u << (15 - i);
  }
  if (thread->ctrl_run_latch) value |= 1;
  REGS_TRACE(SMT, thread, "Read_CTRL(%d:%d): 0x%08X", p->cpu_number, thread->index, value);
  return value;
}

uint32_t Get_CTRL(ThreadState* thread) {
  TempRecord temp(thread);
  uint32_t value = Read_CTRL(thread, &temp.record);
  REGS_TRACE(GPR, thread, "CTRL -> 0x%08X", value);
  return value;
}

void Write_CTRL(ThreadState* thread, IOPDesc* record, uint32_t value) {
  if (record && record->thread) thread = record->thread;
  if (!thread || !thread->processor) return;
  ProcessorState* p = thread->processor;
  smt_WriteCTRL(thread, record, value);
  Processor_Hooks.chip.iic_reassert_pending(thread->mcm, static_cast<int>(thread->index));
  int n = p->thread_count;
  // Covers the enable bits of the threads that exist, in Read_CTRL's layout: two threads give 3 <<
  // 22 = 0x00C00000. The range test keeps both shifts within 32 bits.
  uint32_t enables = n >= 1 && n <= 24 ? ((1u << n) - 1) << (24 - n) : 0;
  // CTRL is read back after the write, so the decision rests on the enables now in force. If one
  // thread is still enabled, the processor keeps running.
  if (Read_CTRL(thread, record) & enables) return;
  // Stalling also needs hypervisor state, HV set and PR clear, and the 0x10000 bit of the power
  // management word.
  if (!(Read_MSR(thread, record) & MSR_HV)) return;
  if (Read_MSR(thread, record) & MSR_PR) return;
  if (!(Processor_Hooks.chip.power_management_word(thread->mcm) & 0x10000)) return;
  REGS_TRACE(PMD, thread, "PMD PPC -> Paused(0)");
  // Only a running processor is stalled, so a repeated write with the threads already off does not
  // report it inactive to the machine a second time.
  if (p->run_state == RUN_STATE_RUNNING) {
    Machine_ProcessorGoingInactive(p->machine);
    p->run_state = RUN_STATE_STALLED;
    Processor_Wakeup(p);
    REGS_TRACE(CPUSTATE, thread, "CPU %s: put in stall state by %s", p->name, "MTCTRL");
  }
}

void Store_CTRL(ThreadState* thread, uint64_t value, int) {
  TempRecord temp(thread);
  REGS_TRACE(GPR, thread, "CTRL <- 0x%08X", static_cast<uint32_t>(value));
  Write_CTRL(thread, &temp.record, static_cast<uint32_t>(value));
}

void Thread_Reset_CTRL(ProcessorState*, ThreadState* thread) {
  TempRecord temp(thread);
  // In Read_CTRL's layout this value stands for thread 0 as the current thread and the only one
  // enabled, with the run latches clear.
  Write_CTRL(thread, &temp.record, 0x80800000u);
}

ThreadState* OTHER_THREAD(ThreadState* thread) {
  ProcessorState* p = thread->processor;
  if (p->thread_count != 2) WARNING(2, "calling OTHER_THREAD when threads/cpu = %d", p->thread_count);
  // Index 0 gives 1 and index 1 gives 0. With more than two threads the result is still 0 or 1,
  // after the warning above.
  uint32_t other = (thread->index + 1) % 2;
  // A single-threaded processor has no other thread: it answers for itself.
  if (static_cast<int>(other) >= p->thread_count) return thread;
  return &p->threads[other];
}

// ---------------------------------------------------------------------------
// Thread status, TSCR, TST.

uint64_t Thread_Status(ThreadState* thread, IOPDesc*, int suppress) {
  // Keeps the low two bits of the priority, in bits 52 and 51: priority 3 gives
  // 0x0018000000000000.
  uint64_t value = (static_cast<uint64_t>(thread->current_priority) << 51) & 0x0018000000000000ull;
  if (thread->enabled) return value;
  // A disabled thread reads as 0, except on chips up to DD1.1 when suppress is 0; there the errata
  // hook gets the priority value and may alter it.
  if (!suppress && thread->processor && thread->processor->chip_version <= CHIP_DD1_1) {
    Processor_Hooks.chip.errata190(&value, 0);
    return value;
  }
  return 0;
}

// Passes suppress as 0 while the instruction path, TSRL_Read, passes 1, so the two can differ for
// a disabled thread on an early chip.
uint64_t Read_TSRL(ThreadState* thread) { return Thread_Status(thread, nullptr, 0); }

// DD1.0 and DD1.1 have one TSCR for the whole processor, and other versions have one per thread.
// The chip version must be set before this call, and the pointer stays good only while the
// processor and thread objects stay where they are.
void Thread_TSCR_Bind(ThreadState* thread) {
  ProcessorState* p = thread->processor;
  if (p && (p->chip_version == CHIP_DD1_0 || p->chip_version == CHIP_DD1_1))
    thread->tscr = &p->shared_TSCR;
  else
    thread->tscr = &thread->TSCR.value;
}

// Until Thread_TSCR_Bind has run, the thread's own register answers.
uint32_t Read_TSCR(ThreadState* thread) { return thread->tscr ? *thread->tscr : thread->TSCR.value; }

void Write_TSCR(ThreadState* thread, uint64_t value, int) { Write_TSCR_Value(thread, value); }

void WriteTST(IOPDesc* record, uint64_t value) {
  ThreadState* t = Rec_Thread(record);
  if (!t || !t->processor) return;
  REGS_TRACE(SMT, t, "WriteTST(%d): 0x%016llX", t->index, U(value));
  // Keeps the low 20 bits: 0x12345678 is stored as 0x45678.
  t->processor->TST.value = value & 0xFFFFFull;
}

// ---------------------------------------------------------------------------
// The SPR accessors of these registers.

namespace {

uint64_t CTRL_ro_Read(IOPDesc* r) { return Read_CTRL(r->thread, r); }
uint64_t CTRL_Get(ThreadState* t, int) { return Get_CTRL(t); }
void CTRL_Set(ThreadState* t, uint64_t v, int flag) { Store_CTRL(t, v, flag); }
void CTRL_Write(IOPDesc* r, uint64_t v) { Write_CTRL(r->thread, r, static_cast<uint32_t>(v)); }

uint64_t TSRL_Read(IOPDesc* r) { return Thread_Status(r->thread, r, 1); }
void TSRL_Write(IOPDesc* r, uint64_t v) {
  ThreadState* t = r->thread;
  if (t->TSRL.trigger) {
    // The old status has to be taken before Set_TSRL changes the thread. It is worked out only
    // when a trigger is attached, and the trigger gets the value as written by the instruction.
    uint64_t old = Thread_Status(t, r, 1);
    Regs_Fire_Write(r, t->TSRL.trigger, &old, v);
  }
  Set_TSRL(t, v);
  REGS_TRACE(GPR, t, "TSRL <- 0x%016llX", U(v));
}
uint64_t TSRL_Get(ThreadState* t, int) {
  uint64_t v = Read_TSRL(t);
  REGS_TRACE(GPR, t, "TSRL -> 0x%016llX", U(v));
  return v;
}
void TSRL_Set(ThreadState* t, uint64_t v, int) {
  Set_TSRL(t, v);
  REGS_TRACE(GPR, t, "TSRL <- 0x%016llX", U(v));
}

// Reads the other thread's status but keeps the reader's record. On a single-threaded processor
// OTHER_THREAD returns the reader itself.
uint64_t TSRR_Read(IOPDesc* r) { return Thread_Status(OTHER_THREAD(r->thread), r, 0); }
uint64_t TSRR_Get(ThreadState* t, int flag) { return TSRL_Get(OTHER_THREAD(t), flag); }
void TSRR_Set(ThreadState* t, uint64_t v, int flag) { TSRL_Set(OTHER_THREAD(t), v, flag); }

uint64_t TSCR_Read(IOPDesc* r) {
  uint32_t v = Read_TSCR(r->thread);
  REGS_TRACE(SMT, r->thread, "GET_TSCR(%d) -> 0x%08X", r->thread->index, v);
  return v;
}
void TSCR_Write(IOPDesc* r, uint64_t v) {
  REGS_TRACE(SMT, r->thread, "SET_TSCR(%d) <- 0x%08X", r->thread->index, static_cast<uint32_t>(v));
  Write_TSCR(r->thread, v, 0);
}
uint64_t TSCR_Get(ThreadState* t, int) { return Read_TSCR(t); }
void TSCR_Set(ThreadState* t, uint64_t v, int flag) { Write_TSCR(t, v, flag); }

uint64_t TST_Read(IOPDesc* r) { return r->thread->processor->TST.value; }
uint64_t TST_Get(ThreadState* t, int) {
  if (!t->processor) return 0;
  REGS_TRACE(GPR, t, "TST -> 0x%016llX", U(t->processor->TST.value));
  return t->processor->TST.value;
}
void TST_Set(ThreadState* t, uint64_t v, int) {
  if (t->processor) Reg64_Set(&t->processor->TST, "TST", v);
}

}  // namespace

// The first two slots work from an instruction record, the last two from a thread alone. CTRL is
// split in two: this table has no record write and SPR_Acc_CTRL has no record read, while both
// share the thread-based pair.
const SPR_Accessors SPR_Acc_CTRL_ro = {CTRL_ro_Read, nullptr, CTRL_Get, CTRL_Set};
const SPR_Accessors SPR_Acc_CTRL = {nullptr, CTRL_Write, CTRL_Get, CTRL_Set};
const SPR_Accessors SPR_Acc_TSRL = {TSRL_Read, TSRL_Write, TSRL_Get, TSRL_Set};
const SPR_Accessors SPR_Acc_TSRR_ro = {TSRR_Read, nullptr, TSRR_Get, TSRR_Set};
const SPR_Accessors SPR_Acc_TSCR = {TSCR_Read, TSCR_Write, TSCR_Get, TSCR_Set};
const SPR_Accessors SPR_Acc_TST = {TST_Read, WriteTST, TST_Get, TST_Set};

// ---------------------------------------------------------------------------
// MSR queries.

[[gnu::noinline, gnu::cold]] uint64_t Read_MSR_Full(ThreadState* thread, IOPDesc* record) {
  // Here the argument wins and the record's thread is only a fallback, the reverse of Read_CTRL.
  if (!thread && record) thread = record->thread;
  if (!thread) return 0;
  const uint64_t msr = thread->MSR.value;
  if (REGS_ON(GPR)) REGS_TRACE(GPR, thread, "MSR -> %s", MSR_To_String(nullptr, msr));
  // Read triggers need a record, so a read without one is silent. The value was taken beforehand,
  // so a trigger that changes the MSR does not affect this result.
  if (record) Regs_Fire_Read(record, thread->MSR.trigger, msr);
  return msr;
}

int Thread_Is_64bit(ThreadState* thread, IOPDesc* record) { return (Read_MSR(thread, record) & MSR_SF) ? 1 : 0; }

int Thread_Data_Relocate(IOPDesc* record) { return (Read_MSR(Rec_Thread(record), record) & MSR_DR) ? 1 : 0; }

int Read_MSR_mfmsr(IOPDesc* record) {
  ThreadState* t = record->thread;
  int rt = static_cast<int>((record->word >> 21) & 31);
  // The extra processor bit appears only in the value given to RT; the thread's MSR is not
  // changed.
  uint64_t value = Read_MSR(t, record) | (t->processor ? t->processor->zorva_msr_bit : 0);
  Sem_Write_RT(record, rt, value);
  return 1;
}

int Is_Inst_Relocated(IOPDesc* record) {
  static bool warned = false;
  ThreadState* t = record->thread;
  // With relocation off the answer is 0 and record->fetch is left untouched, as it is after an
  // ERAT miss.
  if (!(Read_MSR(t, record) & MSR_IR)) return 0;
  uint64_t pc = Instruction_Address(record);
  ERAT_Entry* e = nullptr;
  ERAT_Struct* erat = ERAT_For_Thread(t, MEM_ACCESS_FETCH);
  if (erat) e = ERAT_Lookup(t, erat, pc, MEM_ACCESS_FETCH);
  if (e) {
    const uint64_t page_size = 1ull << e->page_shift;
    // The entry supplies the page and the PC the offset. With page_shift 16, a real address of
    // 0x12340000 and a PC of 0x1000ABCD give 0x1234ABCD. Smaller shifts are treated as 4 KB pages,
    // with a 12-bit offset.
    if (page_size > 4096)
      record->fetch.ra = (e->access.ra & ~(page_size - 1)) | (pc & (page_size - 1));
    else
      record->fetch.ra = (e->access.ra & ~0xFFFull) | (pc & 0xFFF);
    record->fetch.vsid = e->access.vsid;
    uint32_t wimg = e->access.wimg;
    // W and M reach the record only if the processor's options support them; the other attribute
    // bits pass unchanged.
    if (!Opt(t, PROC_OPT_WIMG_W_BIT_SUPPORTED)) wimg &= ~MEM_WIMG_W;
    if (!Opt(t, PROC_OPT_WIMG_M_BIT_SUPPORTED)) wimg &= ~MEM_WIMG_M;
    record->fetch.wimg = wimg;
    record->fetch.xlate_source = e->access.xlate_source;
    record->fetch.page_size = page_size;
    return 1;
  }
  // The flag is static, so the warning appears once per run for all threads together. A miss
  // silenced by the class bit does not use it up.
  if (!warned && !(InstrInfo_Class_Bits(record->info) & 0x2)) {
    warned = true;
    fprintf(stderr, "WARNING: Is_Inst_Relocated: couldn't xlate PC:0x%016llX\n", U(pc));
  }
  return 0;
}

char* Instruction_Text(IOPDesc* record, char* buffer, size_t length) {
  if (!buffer || length == 0) return buffer;
  char text[512];
  text[0] = '\0';
  // Takes MSR.value directly, so producing text for display neither fires MSR read triggers nor
  // adds an MSR trace line.
  Disassemble_Instruction(text, record, record && record->thread && (record->thread->MSR.value & MSR_SF) ? 1 : 0);
  snprintf(buffer, length, "%s", text);
  return buffer;
}

// ---------------------------------------------------------------------------
// The forced forms of CR.

uint64_t CR_Read_Guessed(ThreadState* thread) {
  REGS_TRACE(GPR, thread, "%s (guessed) -> 0x%08X", "CR", thread->CR.value);
  return thread->CR.value;
}

void CR_Write_Forced(ThreadState* thread, uint64_t value) {
  // Stored without going through Reg32_Set; bits outside the register's mask are dropped.
  thread->CR.value = static_cast<uint32_t>(value & Reg32_Mask(&thread->CR));
  REGS_TRACE(GPR, thread, "%s (forced) <- 0x%08X", "CR", thread->CR.value);
}

// ---------------------------------------------------------------------------
// The register reset.

namespace {

void Reset64(Reg64* slot, const char* name) { Reg64_Set(slot, name, Reg64_Initial(slot)); }
void Reset32(Reg32* slot, const char* name) { Reg32_Set(slot, name, Reg32_Initial(slot)); }

// Set to initial AND mask; the trace shows the initial value.
uint64_t Init64(const Reg64& slot) { return Reg64_Initial(&slot) & Reg64_Mask(&slot); }
// Used for registers that are set by their own write function or a direct store, which need the
// value already masked.
uint64_t Init32(const Reg32& slot) { return Reg32_Initial(&slot) & Reg32_Mask(&slot); }

void Reset_Processor_Registers(ProcessorState* p) {
  Reset32(&p->PVR, "PVR");
  Reset64(&p->HID0, "HID0");
  Reset64(&p->HID1, "HID1");
  Reset64(&p->HID4, "HID4");
  Reset64(&p->HID5, "HID5");
  Reset64(&p->HID6, "HID6");
  Reset64(&p->HID7, "HID7");
  Write_TBL(p, static_cast<uint32_t>(Init32(p->TBL)));
  Write_TBU(p, static_cast<uint32_t>(Init32(p->TBU)));
  Write_TB(p, Init64(p->TB));
  Reset64(&p->SDR1, "SDR1");
  Write_HDEC(p, static_cast<uint32_t>(Init32(p->HDEC)));
  Reset64(&p->RMOR, "RMOR");
  Reset64(&p->HRMOR, "HRMOR");
  Reset32(&p->LPIDR, "LPIDR");
  Reset64(&p->l2_mode_setup, "l2_mode_setup");
  uint64_t l2 = Init64(p->l2_rmt_mask);
  // Unpacks the mask with the most significant byte first: 0x0102030405060708 puts 1 in element 0
  // and 8 in element 7.
  for (int i = 0; i < 8; i++) p->l2_rmt_bytes[i] = static_cast<uint32_t>((l2 >> (56 - 8 * i)) & 0xFF);
  REGS_TRACE(GPR, p->threads, "l2_rmt_mask <- 0x%016llX", U(Reg64_Initial(&p->l2_rmt_mask)));
  Reset64(&p->mfc_bif_ss, "mfc_bif_ss");
  Reset64(&p->TST, "TST");
}

void Reset_Thread(ProcessorState* p, ThreadState* t) {
  char name[16];
  for (int n = 0; n < 32; n++) {
    uint64_t initial = Reg64_Initial(&t->GPR[n]);
    t->GPR[n].value = initial;
    TextWriter(name).Text("GPR").Number(n);
    REGS_TRACE(GPR, t, "%s <- 0x%016llX", name, U(initial));
  }
  // The processor's registers are reset again on each thread's pass, so this call must be harmless
  // to repeat. A processor-wide value that should last has to be set after the thread loop.
  Reset_Processor_Registers(p);
  Reset64(&t->LR, "LR");
  Reset64(&t->CTR, "CTR");
  Reset64(&t->XER, "XER");
  Reset32(&t->PIR, "PIR");
  Reset32(&t->PID, "PID");
  Reset64(&t->SRR0, "SRR0");
  Reset64(&t->SRR1, "SRR1");
  Reset64(&t->SPRG0, "SPRG0");
  Reset64(&t->SPRG1, "SPRG1");
  Reset64(&t->SPRG2, "SPRG2");
  Reset64(&t->SPRG3, "SPRG3");
  Reset32(&t->VRSAVE, "VRSAVE");
  Reset32(&t->DSISR, "DSISR");
  Reset64(&t->DAR, "DAR");
  Reset64(&t->ASR, "ASR");
  Reset64(&t->HSRR0, "HSRR0");
  Reset64(&t->HSRR1, "HSRR1");
  Reset64(&t->HSPRG0, "HSPRG0");
  Reset64(&t->HSPRG1, "HSPRG1");
  Reset64(&t->HIOR, "HIOR");
  Reset64(&t->LPCR, "LPCR");
  Reset64(&t->DABR, "DABR");
  Reset64(&t->IABR, "IABR");
  Reset64(&t->DABRX, "DABRX");
  Reset64(&t->TIABR, "TIABR");
  Reset64(&t->TDABR, "TDABR");
  Reset64(&t->TDABRX, "TDABRX");
  Reset64(&t->ACCR, "ACCR");
  Write_DEC(t, static_cast<uint32_t>(Init32(t->DEC)));
  Reset64(&t->TRACE, "TRACE");
  Set_PURR(t, Init64(t->PURR));
  Reset64(&t->BPVR, "BPVR");
  Reset64(&t->TLB_index_hint, "TLB_index_hint");
  Set_TSRL(t, Init64(t->TSRL));

  Write_MSR(t, nullptr, Init64(t->MSR), kResetFile, 21);
  if (REGS_ON(GPR)) REGS_TRACE(GPR, t, "MSR <- %s", MSR_To_String(nullptr, t->MSR.value));

  t->CR.value = static_cast<uint32_t>(Init32(t->CR));
  REGS_TRACE(GPR, t, "%s (forced) <- 0x%08X", "CR", t->CR.value);
  t->FPSCR.value = static_cast<uint32_t>(Init32(t->FPSCR));
  // The direct store above does not touch the valid flag, so it is set by hand, as for VSCR, PC
  // and PIR below.
  t->FPSCR.valid = 1;
  if (REGS_ON(GPR)) REGS_TRACE(GPR, t, "FPSCR (forced) <- %s", FPSCR_ToString(t->FPSCR.value));
  t->VSCR.value = static_cast<uint32_t>(Init32(t->VSCR));
  t->VSCR.valid = 1;

  Write_TSCR(t, Init32(t->TSCR), 0);
  // Runs the whole Write_CTRL path, including its stall test, so it must follow the MSR reset:
  // that test reads HV and PR.
  Store_CTRL(t, Init32(t->CTRL), 0);

  uint64_t pc = Reg64_Initial(&t->PC);
  REGS_TRACE(GPR, t, "          0x%016llX -> %s", U(pc), "PC");
  // next_pc takes the initial value unmasked, while PC and last_written_pc take it masked.
  t->next_pc = pc;
  t->PC.value = pc & Reg64_Mask(&t->PC);
  t->PC.valid = 1;
  t->last_written_pc = t->PC.value;

  // Replaces the plain PIR reset above with one that includes the thread index: an initial value
  // of 4 gives 4 for thread 0 and 5 for thread 1. The values stay distinct only if the initial
  // value leaves the index bits clear.
  t->PIR.value = static_cast<uint32_t>((t->index | Reg32_Initial(&t->PIR)) & Reg32_Mask(&t->PIR));
  t->PIR.valid = 1;
  REGS_TRACE(GPR, t, "PIR <- 0x%08X", t->PIR.value);

  DEC_Init(t);
  // Set after Set_TSRL, so a reset thread ends at priority 3 whatever TSRL's initial value is.
  t->set_priority = 3;
  t->current_priority = 3;
  SLB_Reset(t);
}

}  // namespace

void Reset_Thread_Registers(ProcessorState* processor) {
  if (!processor) return;
  for (int i = 0; i < processor->thread_count; i++) Reset_Thread(processor, &processor->threads[i]);

  // Comes after the thread loop because the CTRL write in there can leave the processor stalled;
  // INIT replaces that state.
  processor->run_state = RUN_STATE_INIT;
  Processor_Wakeup(processor);
  REGS_TRACE(CPUSTATE, processor->threads, "CPU %s: put in init state", processor->name);
  ConfigObject* config = processor->machine ? processor->machine->config : nullptr;
  // The PVR derived from processor type, chip version and configuration replaces the register's
  // initial value, which the loop had stored. Without a machine the configuration is null.
  uint32_t pvr = Processor_PVR_FromConfig(static_cast<int32_t>(processor->type_id), processor->chip_version, config);
  processor->PVR.value = static_cast<uint32_t>(pvr & Reg32_Mask(&processor->PVR));
  processor->PVR.valid = 1;
  REGS_TRACE(GPR, processor->threads, "PVR <- 0x%08X", processor->PVR.value);
  // Runs after the loop, when the MSR and CTRL of each thread have been reset; a single-threaded
  // processor keeps the CTRL reset from the loop.
  if (processor->thread_count > 1) Thread_Reset_CTRL(processor, &processor->threads[0]);
  TB_Init(processor);
  // The last write to HDEC, replacing the initial value from the loop with the largest 32-bit
  // count whose sign bit is clear.
  Write_HDEC(processor, 0x7FFFFFFFu);
}
