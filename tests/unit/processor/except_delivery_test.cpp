// Exception records, class order and interrupt delivery: the saved
// SRR0/SRR1 (or HSRR0/HSRR1), DAR and DSISR, the new MSR and the vector of
// every kind the schedulers raise, the drops and holds of pending exceptions,
// the external line and the check stop.
#include <functional>
#include <string>

#include "common/processor/core/interrupts/interrupts.h"
#include "common/processor/core/registers/msr.h"
#include "tests/unit/processor/except_test_support.h"

namespace {

// MSR bits, combined by OR both for the state before delivery and for the expected one after. SF |
// HV | ME, the new MSR in many rows below, is 0x9000000000001000: 64-bit, hypervisor, machine
// checks enabled, with EE, PR, IR, DR and RI off.
constexpr uint64_t SF = 0x8000000000000000ull, HV = 0x1000000000000000ull;
constexpr uint64_t EE = 0x8000, PR = 0x4000, ME = 0x1000, IP = 0x40, IR = 0x20, DR = 0x10, RI = 0x2, LE = 0x1;
// Lies inside the mask 0x783F0000 that delivery drops from SRR1, yet it survives into the new MSR.
// A row that sets it therefore expects it in new_msr and not in srr1.
constexpr uint64_t ILE = 0x10000;
// The value fits in 32 bits, so the same constant serves the 64-bit DAR and, after a cast, the
// 32-bit DSISR.
constexpr uint64_t NONE = 0xDEADBEEFull;  // DAR/DSISR before: unchanged when the kind writes neither

// Pins every row of the kind table. The class sets the urgency in the pending queue, a lower one
// going first, while the vector is the handler's offset. The two are separate: DATA_SEG_FAULT has
// class 0x300 but vector 0x380, and both system call kinds share vector 0xC00. Kind 21 is the
// closing entry, with a name but class and vector 0.
TEST(ExceptTable, KindsClassesAndVectors) {
  pell_test::Simulator sim;  // start-up fills the table
  struct Row {
    uint32_t kind;
    const char* name;
    uint32_t klass;
    uint64_t vector;
  };
  const Row rows[] = {
      {0, "SYSTEM_RESET", 0x100, 0x100},
      {1, "MACHINE_CHECK", 0x200, 0x200},
      {2, "DATA_STORAGE", 0x300, 0x300},
      {3, "DATA_SEG_FAULT", 0x300, 0x380},
      {4, "INSTRUCTION_STORAGE", 0x300, 0x400},
      {5, "INST_SEG_FAULT", 0x300, 0x480},
      {6, "EXTERNAL", 0x500, 0x500},
      {7, "ALIGNMENT", 0x300, 0x600},
      {8, "PROGRAM", 0x300, 0x700},
      {9, "FP_UNAVAILABLE", 0x300, 0x800},
      {10, "DECREMENTER", 0x700, 0x900},
      {11, "HV_DECREMENTER", 0x400, 0x980},
      {12, "HV_SYSTEM_CALL", 0x300, 0xC00},
      {13, "SYSTEM_CALL", 0x300, 0xC00},
      {14, "TRACE", 0x300, 0xD00},
      {15, "PERF_MONITOR", 0x600, 0xF00},
      {16, "VMX_UNAVAILABLE", 0x300, 0xF20},
      {17, "VMX_ASSIST", 0x300, 0x1700},
      {18, "SYSTEM_ERROR", 0x500, 0x1200},
      {19, "IABR", 0x300, 0x1300},
      {20, "THERMAL", 0x400, 0x1800},
      {21, "Illegal Interrupt Table Entry", 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.kind);
    EXPECT_STREQ(Interrupt_Table_Name(r.kind), r.name);
    EXPECT_EQ(Interrupt_Table_Class(r.kind), r.klass);
    EXPECT_EQ(Interrupt_Table_Vector(r.kind), r.vector);
  }
  // 22 is the first number behind the closing entry and 1000 is far beyond it; the name lookup has
  // to check its range and answer null for both.
  EXPECT_EQ(Interrupt_Table_Name(22), nullptr);
  EXPECT_EQ(Interrupt_Table_Name(1000), nullptr);
}

// The pending list is sorted by class as records are inserted, and equal classes keep their order
// of arrival. Here the arrivals have classes 0x700, 0x500, 0x600, 0x500, 0x500, 0x200, so m goes
// to the front, e1, e2 and s follow in that order, then p, and d, which came first, ends last.
TEST(ExceptQueue, ClassOrderThenArrival) {
  ExceptRig rig;
  ThreadState* t = rig.t();
  // The records are built without an instruction record, so they go straight to the thread's
  // pending list and no flush is needed.
  auto queue = [&](uint32_t kind, const char* cause) {
    ScheduleException_WithCause(t, Exception_New(t, nullptr, kind), cause);
  };
  queue(INTERRUPT_DECREMENTER, "d");
  queue(INTERRUPT_EXTERNAL, "e1");
  queue(INTERRUPT_PERF_MONITOR, "p");
  queue(INTERRUPT_EXTERNAL, "e2");
  queue(INTERRUPT_SYSTEM_ERROR, "s");  // class 0x500 like EXTERNAL: behind both
  queue(INTERRUPT_MACHINE_CHECK, "m");
  EXPECT_EQ(rig.pending_kinds(), "MACHINE_CHECK EXTERNAL EXTERNAL SYSTEM_ERROR PERF_MONITOR DECREMENTER");
  // The list of kinds shows two equal EXTERNAL entries and cannot tell them apart; the cause texts
  // prove that the earlier one stayed in front.
  EXPECT_STREQ(t->pending->next->cause, "e1");
  EXPECT_STREQ(t->pending->next->next->cause, "e2");
}

// A freed record goes to the head of the pool and is the next one handed out, so whatever its last
// user left in it must be reset before it is used again. A leftover dar_valid or use_srr would
// make an unrelated exception write DAR or save into the wrong register pair.
TEST(ExceptQueue, PoolRecordsComeBackClean) {
  ExceptRig rig;
  ThreadState* t = rig.t();
  t->PC.value = 0x4000;
  PowerPCException* a = Exception_New(t, rig.rec(), INTERRUPT_PROGRAM);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->srr0, 0x4000u);
  EXPECT_EQ(a->use_srr, 1u);
  // Gives the fields values that differ from a new record's, so that a missed reset shows up in
  // the second allocation.
  a->dar_valid = a->dsisr_valid = a->persistent = 1;
  a->srr1_clear = 5;
  a->use_srr = 0;
  Exception_Free(a);
  PowerPCException* b = Exception_New(t, nullptr, INTERRUPT_THERMAL);
  EXPECT_EQ(b, a);  // the pool's head is reused
  // This record belongs to no instruction, so it holds a marker instead of an address, and the
  // return address is read from the PC when the exception is taken. The first record, built with
  // an instruction, had the PC 0x4000 at once.
  EXPECT_EQ(b->srr0, EXCEPTION_SRR0_AT_DELIVERY);
  EXPECT_EQ(b->dar_valid + b->dsisr_valid + b->persistent, 0u);
  EXPECT_EQ(b->srr1_clear, 0u);
  EXPECT_EQ(b->use_srr, 1u);
  EXPECT_EQ(b->cause, nullptr);
  EXPECT_EQ(b->vector, 0x1800u);
  Exception_Free(b);
}

// One delivery: the state before, the scheduler, what the thread holds after.
struct DeliveryCase {
  const char* title;
  uint64_t msr;
  // The rows use four LPCR bits: 0x8 is LPES0, 0x4 is LPES1, 0x1 enables the hypervisor
  // decrementer and 0x2000000 is ILE.
  uint64_t lpcr;
  uint64_t pc;
  // Runs after the registers and the instruction record have been initialised, so what it sets is
  // still there when the exception is raised.
  std::function<void(ExceptRig&)> setup;  // options, HIOR, the record's data access
  // Gets both the thread and the instruction record; kinds that do not belong to an instruction
  // ignore the second argument.
  std::function<void(ThreadState*, IOPDesc*)> raise;
  bool posted;         // lands on the instruction record, not on the thread
  uint64_t vector_pc;  // PC after delivery
  // The whole register is compared, so a bit that is wrongly kept counts as much as one that is
  // missing.
  uint64_t new_msr;
  bool hsrr;  // saved in HSRR0/HSRR1
  // Expected in SRR0/SRR1 or in HSRR0/HSRR1, as hsrr says; the first half of the other pair must
  // stay 0.
  uint64_t srr0, srr1;
  uint64_t dar, dsisr;  // NONE: not written
};

// Takes each kind through the full path: raise, flush if it was posted on an instruction, deliver,
// then compare the registers. With LPES1 clear, delivery sets HV; with LPES1 set, HV stays as it
// was, except for kinds that always go to the hypervisor, such as the hypervisor decrementer. SF
// is set even when the interrupted code ran in 32-bit mode.
TEST(ExceptDeliver, SavedStateMsrAndVectorByKind) {
  // The value is 0x8000000000001032. EE is off here; the rows for asynchronous kinds add it, since
  // several of them would otherwise be held back.
  const uint64_t msr = SF | ME | IR | DR | RI;  // 64-bit supervisor, relocation on
  // SRR1 is the old MSR without the bits 0x783F0000, with the reason bits of the kind put in. Many
  // reasons, such as 0x80000 for an illegal instruction, lie inside that mask, so the clearing has
  // to come before the OR or the reason would be lost.
  const uint64_t base_srr1 = msr;               // none of these bits is cleared in SRR1
  auto none = [](ExceptRig&) {};
  // Neighbouring rows often differ in one option or LPCR bit, to show what that bit alone changes.
  // The thermal row's clear mask leaves just bits 0x7FFF0000 of SRR1, so although its MSR has SF,
  // HV, EE and more set, the saved value comes out as 0x300000.
  const DeliveryCase cases[] = {
      {"illegal instruction: program interrupt at 0x700, SRR1 0x80000", msr, 0, 0x2000, none,
       [](ThreadState* t, IOPDesc* r) { interrupt_IllegalInstruction(t, r); }, true, 0x700, SF | HV | ME, false, 0x2000,
       base_srr1 | 0x80000, NONE, NONE},
      {"privileged instruction: 0x40000", msr, 0, 0x2000, none,
       [](ThreadState* t, IOPDesc* r) { interrupt_PrivilegedInstruction(t, r); }, true, 0x700, SF | HV | ME, false,
       0x2000, base_srr1 | 0x40000, NONE, NONE},
      {"trap returns to the trap itself with 0x20000", msr, 0, 0x2000, none,
       [](ThreadState* t, IOPDesc* r) { interrupt_TrapInstruction(t, r); }, true, 0x700, SF | HV | ME, false, 0x2000,
       base_srr1 | 0x20000, NONE, NONE},
      {"floating point enabled: 0x100000", msr, 0, 0x2000, none,
       [](ThreadState* t, IOPDesc* r) { interrupt_FloatingPoint(t, r); }, true, 0x700, SF | HV | ME, false, 0x2000,
       base_srr1 | 0x100000, NONE, NONE},
      {"sc returns behind itself", msr, 0, 0x2000, none, [](ThreadState* t, IOPDesc* r) { interrupt_SystemCall(t, r); },
       true, 0xC00, SF | HV | ME, false, 0x2004, base_srr1, NONE, NONE},
      {"hypervisor sc: SRR0/SRR1, behind itself, HV set", msr, 0x4, 0x2000, none,
       [](ThreadState* t, IOPDesc* r) { interrupt_HvSystemCall(t, r); }, true, 0xC00, SF | HV | ME, false, 0x2004,
       base_srr1, NONE, NONE},
      {"store page fault: DSISR 0x42000000, DAR the address", msr, 0, 0x2000,
       [](ExceptRig& g) {
         // The page fault scheduler takes no address argument and reads it from the record's data
         // access; the segment fault scheduler below is given its address directly.
         g.rec()->data.ea = 0x12345678;
         // DSISR 0x42000000 is 0x40000000 for the missing translation plus 0x02000000 for a store;
         // the load row that follows has the first part alone.
         g.rec()->data.kind = MEM_ACCESS_STORE;
       },
       [](ThreadState* t, IOPDesc* r) { interrupt_StoragePageFault(t, r, MEM_ACCESS_STORE); }, true, 0x300,
       SF | HV | ME, false, 0x2000, base_srr1, 0x12345678, 0x42000000},
      {"load page fault: DSISR 0x40000000", msr, 0, 0x2000, [](ExceptRig& g) { g.rec()->data.ea = 0x8000; },
       [](ThreadState* t, IOPDesc* r) { interrupt_StoragePageFault(t, r, MEM_ACCESS_LOAD); }, true, 0x300, SF | HV | ME,
       false, 0x2000, base_srr1, 0x8000, 0x40000000},
      {"fetch page fault: SRR1 0x40000000, neither DAR nor DSISR", msr, 0, 0x2000, none,
       [](ThreadState* t, IOPDesc* r) { interrupt_StoragePageFault(t, r, MEM_ACCESS_FETCH); }, true, 0x400,
       SF | HV | ME, false, 0x2000, base_srr1 | 0x40000000, NONE, NONE},
      {"data segment fault: DAR, DSISR store bit only", msr, 0, 0x2000, none,
       [](ThreadState* t, IOPDesc* r) { interrupt_StorageSegmentFault(t, r, 0x7000, MEM_ACCESS_STORE); }, true, 0x380,
       SF | HV | ME, false, 0x2000, base_srr1, 0x7000, 0x02000000},
      {"data segment fault, GP bit 10 without the DSISR option: DSISR not written", msr, 0, 0x2000,
       [](ExceptRig& g) { g.processor.options[PROC_OPT_GP_DSISR_BIT10] = 1; },
       [](ThreadState* t, IOPDesc* r) { interrupt_StorageSegmentFault(t, r, 0x7000, MEM_ACCESS_LOAD); }, true, 0x380,
       SF | HV | ME, false, 0x2000, base_srr1, 0x7000, NONE},
      {"data segment fault, GP bit 10 with the DSISR option: 0x200000", msr, 0, 0x2000,
       [](ExceptRig& g) {
         // This option alone, in the row above, leaves DSISR unwritten. Together with the next one
         // it gives bit 10 counted from the left of 32 bits, 0x80000000 >> 10 = 0x200000; the
         // access is a load, so no store bit joins it.
         g.processor.options[PROC_OPT_GP_DSISR_BIT10] = 1;
         g.processor.options[PROC_OPT_DSISR_BITS_ARE_DEFINED_FOR_SEGMENT_FAULT_INTERRUPTS] = 1;
       },
       [](ThreadState* t, IOPDesc* r) { interrupt_StorageSegmentFault(t, r, 0x7000, MEM_ACCESS_LOAD); }, true, 0x380,
       SF | HV | ME, false, 0x2000, base_srr1, 0x7000, 0x200000},
      {"instruction segment fault", msr, 0, 0x2000, none,
       [](ThreadState* t, IOPDesc* r) { interrupt_StorageSegmentFault(t, r, 0x7000, MEM_ACCESS_FETCH); }, true, 0x480,
       SF | HV | ME, false, 0x2000, base_srr1, NONE, NONE},
      {"direct storage segment, store", msr, 0, 0x2000, none,
       [](ThreadState* t, IOPDesc* r) { interrupt_DirectStorageSegment(t, r, 0x9000, MEM_ACCESS_STORE); }, true, 0x300,
       SF | HV | ME, false, 0x2000, base_srr1, 0x9000, 0x0A000000},
      {"direct storage segment, fetch: SRR1 0x10000000, DSISR 0", msr, 0, 0x2000, none,
       [](ThreadState* t, IOPDesc* r) { interrupt_DirectStorageSegment(t, r, 0x9000, MEM_ACCESS_FETCH); }, true, 0x300,
       SF | HV | ME, false, 0x2000, base_srr1 | 0x10000000, 0x9000, 0},
      {"guarded fetch", msr, 0, 0x2000, none,
       [](ThreadState* t, IOPDesc* r) { interrupt_InstStorageG1(t, r, "guarded"); }, true, 0x400, SF | HV | ME, false,
       0x2000, base_srr1 | 0x10000000, NONE, NONE},
      {"general DSI on a load keeps the caller's bits", msr, 0, 0x2000, [](ExceptRig& g) { g.rec()->data.ea = 0x44; },
       [](ThreadState* t, IOPDesc* r) { interrupt_GeneralDSI(t, r, MEM_ACCESS_LOAD, 0x00100000); }, true, 0x300,
       SF | HV | ME, false, 0x2000, base_srr1, 0x44, 0x00100000},
      {"data storage access, store-like kind 8", msr, 0, 0x2000, [](ExceptRig& g) { g.rec()->data.ea = 0x48; },
       [](ThreadState* t, IOPDesc* r) { interrupt_DataStorageAccess(t, r, MEM_ACCESS_STORE_LIKE, "x"); }, true, 0x300,
       SF | HV | ME, false, 0x2000, base_srr1, 0x48, 0x06000000},
      {"data storage protection, fetch side", msr, 0, 0x2000, none,
       [](ThreadState* t, IOPDesc* r) { interrupt_DataStorageProtection(t, r, MEM_ACCESS_FETCH, "x"); }, true, 0x400,
       SF | HV | ME, false, 0x2000, base_srr1 | 0x08000000, NONE, NONE},
      {"DABR match on a store", msr, 0, 0x2000, none,
       [](ThreadState* t, IOPDesc* r) { interrupt_DABRMatch(t, r, 0x5008, MEM_ACCESS_STORE); }, true, 0x300,
       SF | HV | ME, false, 0x2000, base_srr1, 0x5008, 0x02400000},
      {"alignment without the DAR/DSISR options writes neither", msr, 0, 0x2000, none,
       [](ThreadState* t, IOPDesc* r) { interrupt_AlignmentException(t, r, MEM_ACCESS_LOAD, "x"); }, true, 0x600,
       SF | HV | ME, false, 0x2000, base_srr1, NONE, NONE},
      {"alignment with the DAR option", msr, 0, 0x2000,
       [](ExceptRig& g) {
         // Covers DAR alone: the row still expects the filler value in DSISR.
         g.processor.options[PROC_OPT_DAR_BITS_ARE_DEFINED_FOR_ALIGNMENT_INTERRUPTS] = 1;
         g.rec()->data.ea = 0x1003;
       },
       [](ThreadState* t, IOPDesc* r) { interrupt_AlignmentException(t, r, MEM_ACCESS_LOAD, "x"); }, true, 0x600,
       SF | HV | ME, false, 0x2000, base_srr1, 0x1003, NONE},
      {"FP unavailable", msr, 0, 0x2000, none, [](ThreadState* t, IOPDesc* r) { interrupt_FPUnavailable(t, r); }, true,
       0x800, SF | HV | ME, false, 0x2000, base_srr1, NONE, NONE},
      {"VMX unavailable", msr, 0, 0x2000, none, [](ThreadState* t, IOPDesc* r) { interrupt_VMXUnavailable(t, r); },
       true, 0xF20, SF | HV | ME, false, 0x2000, base_srr1, NONE, NONE},
      {"VMX assist", msr, 0, 0x2000, none, [](ThreadState* t, IOPDesc* r) { interrupt_VMX_Assist(t, r); }, true, 0x1700,
       SF | HV | ME, false, 0x2000, base_srr1, NONE, NONE},
      {"single step of an instruction without class bits", msr, 0, 0x2000, none,
       [](ThreadState* t, IOPDesc* r) { interrupt_SingleStep(t, r); }, true, 0xD00, SF | HV | ME, false, 0x2000,
       base_srr1 | 0x40100000, NONE, NONE},
      {"IABR match", msr, 0, 0x2000, none, [](ThreadState* t, IOPDesc* r) { interrupt_IABRMatch(t, r); }, true, 0x1300,
       SF | HV | ME, false, 0x2000, base_srr1, NONE, NONE},
      {"machine check: ME cleared in the new MSR, RI cleared in SRR1", msr, 0, 0x2000, none,
       [](ThreadState* t, IOPDesc* r) { interrupt_MachineCheck(t, r); }, true, 0x200, SF | HV, false, 0x2000,
       base_srr1 & ~RI, NONE, NONE},
      {"precise machine check sets RI in SRR1", msr & ~RI, 0, 0x2000, none,
       [](ThreadState* t, IOPDesc* r) { interrupt_PreciseMachineCheck(t, r); }, true, 0x200, SF | HV, false, 0x2000,
       (base_srr1 & ~RI) | RI, NONE, NONE},
      {"performance monitor: return address taken from the PC at delivery", msr | EE, 0x4, 0x3000, none,
       [](ThreadState* t, IOPDesc*) { interrupt_PerformanceMonitor(t); }, false, 0xF00, SF | ME, false, 0x3000,
       base_srr1 | EE, NONE, NONE},
      {"system error: HSRR0/HSRR1", msr | EE, 0x4, 0x3000, none,
       [](ThreadState* t, IOPDesc*) { interrupt_SystemError(t); }, false, 0x1200, SF | ME, true, 0x3000, base_srr1 | EE,
       NONE, NONE},
      {"thermal: HSRR, reason 0x300000, the clear mask, HV set", msr | EE | HV, 0x4, 0x3000, none,
       [](ThreadState* t, IOPDesc*) { interrupt_Thermal(t); }, false, 0x1800, SF | HV | ME, true, 0x3000,
       ((msr | EE | HV) | 0x300000) & ~0xFFFFFFFF8000FFFFull, NONE, NONE},
      {"inter-processor: external vector", msr | EE, 0, 0x3000, none,
       [](ThreadState* t, IOPDesc*) { interrupt_IPI(t); }, false, 0x500, SF | HV | ME, false, 0x3000, base_srr1 | EE,
       NONE, NONE},
      {"mediated external: HSRR with 0x200000", msr | EE, 0, 0x3000, none,
       [](ThreadState* t, IOPDesc* r) { interrupt_Mediated(t, r); }, false, 0x500, SF | HV | ME, true, 0x3000,
       base_srr1 | EE | 0x200000, NONE, NONE},
      {"mediated external given to the OS: SRR, no reason bits", msr | EE, 0x8 | 0x4, 0x3000,
       [](ExceptRig& g) { g.processor.options[PROC_OPT_MER_ALLOWS_OS] = 1; },
       [](ThreadState* t, IOPDesc* r) { interrupt_Mediated(t, r); }, false, 0x500, SF | ME, false, 0x3000,
       base_srr1 | EE, NONE, NONE},
      {"hypervisor decrementer keeps RI, HSRR", msr | EE, 0x4 | 0x1, 0x3000,
       [](ExceptRig& g) { g.processor.hdec = 0x80000000u; },
       [](ThreadState* t, IOPDesc*) { interrupt_HVDecrementer(t); }, false, 0x980, SF | HV | ME | RI, true, 0x3000,
       base_srr1 | EE, NONE, NONE},
      {"LPES1 1 keeps a clear HV, so LPCR[ILE] sets LE; MSR ILE kept", msr | ILE, 0x4 | 0x2000000, 0x2000, none,
       [](ThreadState* t, IOPDesc* r) { interrupt_IllegalInstruction(t, r); }, true, 0x700, SF | ME | ILE | LE, false,
       0x2000, base_srr1 | 0x80000, NONE, NONE},  // ILE is one of the bits SRR1 drops
      {"LPES1 0 forces HV, so LPCR[ILE] does not set LE", msr, 0x2000000, 0x2000, none,
       [](ThreadState* t, IOPDesc* r) { interrupt_IllegalInstruction(t, r); }, true, 0x700, SF | HV | ME, false, 0x2000,
       base_srr1 | 0x80000, NONE, NONE},
      {"MSR[IP] puts the vector at 0xFFF00000", msr | IP, 0x4, 0x2000, none,
       [](ThreadState* t, IOPDesc* r) { interrupt_IllegalInstruction(t, r); }, true, 0xFFF00700, SF | ME | IP, false,
       0x2000, base_srr1 | IP | 0x80000, NONE, NONE},
      {"hypervisor real mode adds HIOR", msr, 0, 0x2000, [](ExceptRig& g) { g.t()->HIOR.value = 0x40000000; },
       [](ThreadState* t, IOPDesc* r) { interrupt_IllegalInstruction(t, r); }, true, 0x40000700, SF | HV | ME, false,
       0x2000, base_srr1 | 0x80000, NONE, NONE},
      {"HIOR not added when the handler relocates (LPES1 1, HV 0)", msr, 0x4, 0x2000,
       [](ExceptRig& g) { g.t()->HIOR.value = 0x40000000; },
       [](ThreadState* t, IOPDesc* r) { interrupt_IllegalInstruction(t, r); }, true, 0x700, SF | ME, false, 0x2000,
       base_srr1 | 0x80000, NONE, NONE},
      {"POWERPC_V2 in 32-bit mode saves the low word of the return address", ME | IR | DR, 0, 0x123456780ull,
       [](ExceptRig& g) { g.processor.options[PROC_OPT_POWERPC_V2] = 1; },
       [](ThreadState* t, IOPDesc* r) { interrupt_IllegalInstruction(t, r); }, true, 0x700, SF | HV | ME, false,
       0x23456780, ME | IR | DR | 0x80000, NONE, NONE},
      {"... and with PC_STICKY keeps it whole", ME | IR | DR, 0, 0x123456780ull,
       [](ExceptRig& g) {
         // The MSR of this row has no SF, so the thread is in 32-bit mode. In the row above, this
         // option by itself cut the return address 0x123456780 to 0x23456780; PC_STICKY takes
         // precedence and all 64 bits are saved.
         g.processor.options[PROC_OPT_POWERPC_V2] = 1;
         g.processor.options[PROC_OPT_PC_STICKY] = 1;
       },
       [](ThreadState* t, IOPDesc* r) { interrupt_IllegalInstruction(t, r); }, true, 0x700, SF | HV | ME, false,
       0x123456780ull, ME | IR | DR | 0x80000, NONE, NONE},
      {"a return address is word aligned", msr, 0, 0x2003, none,
       [](ThreadState* t, IOPDesc* r) { interrupt_IllegalInstruction(t, r); }, true, 0x700, SF | HV | ME, false, 0x2000,
       base_srr1 | 0x80000, NONE, NONE},
      {"SRR1 never carries MSR bits 0x783F0000 (ILE still reaches the new MSR)", msr | 0x783F0000ull, 0, 0x2000, none,
       [](ThreadState* t, IOPDesc* r) { interrupt_IllegalInstruction(t, r); }, true, 0x700, SF | HV | ME | ILE, false,
       0x2000, base_srr1 | 0x80000, NONE, NONE},
  };
  for (const DeliveryCase& c : cases) {
    SCOPED_TRACE(c.title);
    // A new rig for each row, so that options, HIOR and pending flags set by one row do not reach
    // the next.
    ExceptRig rig;
    ThreadState* t = rig.t();
    IOPDesc* r = rig.rec();
    t->MSR.value = c.msr;
    t->LPCR.value = c.lpcr;
    t->PC.value = c.pc;
    t->DAR.value = NONE;
    t->DSISR.value = static_cast<uint32_t>(NONE);
    // All four start at 0 so that a save into the wrong pair is visible below.
    t->SRR0.value = t->SRR1.value = t->HSRR0.value = t->HSRR1.value = 0;
    // Has to come before pc_step and setup, which both write into this same record.
    IOPDesc_Init(r, t);
    // This step is what makes sc at 0x2000 return to 0x2004, while a trap or a fault, which
    // returns to the instruction itself, saves 0x2000.
    r->pc_step = 4;  // the record of an executing instruction steps over itself
    c.setup(rig);
    c.raise(t, r);
    // An exception caused by an instruction is first held on that instruction's record, and
    // FlushException moves it to the thread. The asynchronous kinds are on the thread's list
    // already and skip this step.
    if (c.posted) {
      ASSERT_NE(r->exceptions, nullptr);
      EXPECT_EQ(t->pending, nullptr);  // waits on the instruction until it completes
      FlushException(r);
    }
    ASSERT_NE(t->pending, nullptr);
    // A return of 1 means that an exception was taken; the record then leaves the list, as none of
    // these kinds is persistent.
    EXPECT_EQ(Check_Pending_Exceptions(t, r, 1), 1);
    EXPECT_EQ(t->pending, nullptr);
    EXPECT_EQ(t->PC.value, c.vector_pc);
    // Both the PC and next_pc must name the handler, or execution would go on along the
    // interrupted path after the handler's first fetch.
    EXPECT_EQ(t->next_pc, c.vector_pc);
    EXPECT_EQ(t->MSR.value, c.new_msr);
    EXPECT_EQ(c.hsrr ? t->HSRR0.value : t->SRR0.value, c.srr0);
    EXPECT_EQ(c.hsrr ? t->HSRR1.value : t->SRR1.value, c.srr1);
    EXPECT_EQ(c.hsrr ? t->SRR0.value : t->HSRR0.value, 0u);  // the other pair untouched
    EXPECT_EQ(t->DAR.value, c.dar);
    // Rows that expect no write compare against the filler, cut to 32 bits in the same way as when
    // it was stored.
    EXPECT_EQ(t->DSISR.value, static_cast<uint32_t>(c.dsisr));
  }
}

// A system reset does not derive the new MSR from the old one but sets it to a fixed value and
// resets the registers, so none of the bits set here may survive.
TEST(ExceptDeliver, SystemResetGivesExactMsrAndHiorVector) {
  ExceptRig rig;
  ThreadState* t = rig.t();
  t->MSR.value = SF | EE | PR | IR | DR | LE;
  t->PC.value = 0x5000;
  interrupt_SystemReset(t);
  ASSERT_EQ(rig.pending_kinds(), "SYSTEM_RESET");
  EXPECT_EQ(Take_Pending_Exception(t, nullptr), 1);
  // This is SF | HV | IP. Since IP is on, the vector 0x100 is taken from the base 0xFFF00000,
  // which gives the PC checked below.
  EXPECT_EQ(t->MSR.value, 0x9000000000000040ull);
  // The register reset returned HIOR to its initial value 0.
  EXPECT_EQ(t->PC.value, 0xFFF00100u);
  EXPECT_EQ(t->run_state, RUN_STATE_RUNNING);
  EXPECT_EQ(rig.processor.run_state, RUN_STATE_RUNNING);
}

// An instruction can raise several exceptions but delivers one. Its record keeps them in class
// order; the flush hands the head to the thread and discards the rest with a message for each, so
// the order of raising does not matter.
TEST(ExceptDeliver, RecordsOfOneInstructionDeliverOnlyTheMostUrgent) {
  ExceptRig rig;
  pell_test::MessageCapture messages;
  ThreadState* t = rig.t();
  IOPDesc* r = rig.rec();
  // ME has to be on here: with it off, the machine check would stop the processor instead of being
  // queued.
  t->MSR.value = SF | ME;
  interrupt_Program(t, r, 0x80000, "second");
  interrupt_MachineCheck(t, r);  // class 0x200: ahead of the program interrupt
  FlushException(r);
  EXPECT_EQ(rig.pending_kinds(), "MACHINE_CHECK");
  EXPECT_EQ(r->exceptions, nullptr);
  EXPECT_TRUE(messages.contains("FlushException"));
  EXPECT_TRUE(messages.contains("instruction discarded exception of type PROGRAM (second)"));
}

// An external interrupt is taken if EE is on, or if LPES0 is 0 and the thread is not in hypervisor
// state. For the rows this gives: EE off, HV 0, LPES0 0, taken; LPES0 1, held; HV 1, held; EE on,
// taken even with LPES0 1.
TEST(ExceptDeliver, ExternalWithEEOffGoesToTheHypervisorOnlyWithLpes0Clear) {
  struct Case {
    const char* title;
    uint64_t msr;
    uint64_t lpcr;
    bool delivered;
  };
  const Case cases[] = {
      {"supervisor, LPES0 0: delivered to the hypervisor", SF, 0, true},
      {"supervisor, LPES0 1: waits for EE", SF, 0x8, false},
      {"hypervisor state: waits for EE", SF | HV, 0, false},
      {"EE on: delivered", SF | EE, 0x8, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    ExceptRig rig;
    ThreadState* t = rig.t();
    t->MSR.value = c.msr;
    t->LPCR.value = c.lpcr;
    t->PC.value = 0x6000;
    interrupt_IPI(t);
    EXPECT_EQ(Take_Pending_Exception(t, nullptr), c.delivered ? 1 : 0);
    // A held interrupt must leave the PC alone, and its record stays queued for a later attempt,
    // as the next check shows.
    EXPECT_EQ(t->PC.value, c.delivered ? 0x500u : 0x6000u);
    EXPECT_EQ(rig.pending_kinds(), c.delivered ? "" : "EXTERNAL");
  }
}

// The decrementer's record is checked again at delivery: if the counter is no longer negative, the
// interrupt is dropped instead of taken. The flag dec_pending keeps a second record out of the
// queue and has to be cleared both on a drop and on a delivery.
TEST(ExceptDeliver, StaleDecrementerIsDroppedAndANewOneCanQueue) {
  ExceptRig rig;
  pell_test::MessageCapture messages;
  ExceptFlags flags({DEBUG_PPC_TB_DEC});
  ThreadState* t = rig.t();
  t->MSR.value = SF | EE;
  // Bit 31 is the sign, so 0xFFFFFFF0 is -16 and counts as expired.
  t->decrementer->value = 0xFFFFFFF0u;  // negative: queues at once
  CheckForDECInterrupt(t);
  ASSERT_EQ(rig.pending_kinds(), "DECREMENTER");
  EXPECT_EQ(t->dec_pending, 1u);
  interrupt_Decrementer(t);  // a second expiry queues nothing
  EXPECT_EQ(rig.pending_kinds(), "DECREMENTER");
  EXPECT_TRUE(messages.contains("interrupt_Decrementer... ignored since one pending"));

  // 50 is 0x32, the value the message below reports.
  t->decrementer->value = 50;  // rewritten to a positive value before delivery
  t->PC.value = 0x7000;
  EXPECT_EQ(Take_Pending_Exception(t, nullptr), 0);
  EXPECT_EQ(t->pending, nullptr);
  // If the flag stayed set after the drop, every later expiry would be ignored as already pending
  // and the thread would get no more decrementer interrupts.
  EXPECT_EQ(t->dec_pending, 0u);
  EXPECT_EQ(t->PC.value, 0x7000u);
  EXPECT_TRUE(messages.contains("Squashing DEC interrupt for now. DEC=0x00000032"));

  // -1, expired again: a new record can be queued and, with the counter still negative, is
  // delivered this time.
  t->decrementer->value = 0xFFFFFFFFu;
  CheckForDECInterrupt(t);
  EXPECT_EQ(rig.pending_kinds(), "DECREMENTER");
  EXPECT_EQ(Take_Pending_Exception(t, nullptr), 1);
  EXPECT_EQ(t->PC.value, 0x900u);
  EXPECT_EQ(t->dec_pending, 0u);
}

// The hypervisor decrementer's enable bit is looked at again at delivery. The counter still has
// its top bit set, so it is the cleared LPCR bit that causes the drop, and hdec_pending has to go
// with the record so that a later expiry can queue.
TEST(ExceptDeliver, DisabledHypervisorDecrementerIsDropped) {
  ExceptRig rig;
  ThreadState* t = rig.t();
  t->MSR.value = SF | EE;
  t->LPCR.value = 0x1;
  rig.processor.hdec = 0x80000000u;
  interrupt_HVDecrementer(t);
  EXPECT_EQ(rig.processor.hdec_pending, 1u);
  t->LPCR.value = 0;  // HDICE off before delivery
  EXPECT_EQ(Take_Pending_Exception(t, nullptr), 0);
  EXPECT_EQ(t->pending, nullptr);
  EXPECT_EQ(rig.processor.hdec_pending, 0u);
}

// The handler takes event 1 to raise the line, 0 to lower it and 2 to ask for its state, and
// returns the state that results. Raising a line that is already up must not add a second record,
// since one lowering has to remove everything.
TEST(ExceptLine, RaiseTwiceQueuesOnceAndLoweringRemovesIt) {
  ExceptRig rig;
  ThreadState* t = rig.t();
  const int16_t device = static_cast<int16_t>(t->device_number);
  t->MSR.value = SF;  // EE off, hypervisor not: HV clear and LPES0 set, so it waits
  t->LPCR.value = 0x8;
  EXPECT_EQ(Processor_Interrupt_Handler(&rig.mcm, 1, device), 1);
  EXPECT_EQ(Processor_Interrupt_Handler(&rig.mcm, 1, device), 1);
  EXPECT_EQ(rig.pending_kinds(), "EXTERNAL");
  EXPECT_EQ(Processor_Interrupt_Handler(&rig.mcm, 2, device), 1);  // query
  EXPECT_EQ(Processor_Interrupt_Handler(&rig.mcm, 0, device), 0);
  EXPECT_EQ(t->pending, nullptr);
  // The thread's own pointer to the line's record must be cleared along with the list entry, or
  // the next raise or lower would work on a record that is no longer queued.
  EXPECT_EQ(t->external_slot, nullptr);
  EXPECT_EQ(Processor_Interrupt_Handler(&rig.mcm, 2, device), 0);
}

// Unlike the inter-processor interrupt, which leaves the queue when taken, the line's record stays
// until the device lowers the line. The handler's EE 0 is what keeps it from being taken again at
// once.
TEST(ExceptLine, DeliveredLineStaysPendingUntilLowered) {
  ExceptRig rig;
  ThreadState* t = rig.t();
  const int16_t device = static_cast<int16_t>(t->device_number);
  t->MSR.value = SF | EE;
  t->PC.value = 0x8000;
  Processor_Interrupt_Handler(&rig.mcm, 1, device);
  EXPECT_EQ(Check_Pending_Exceptions(t, nullptr, 1), 1);
  EXPECT_EQ(t->PC.value, 0x500u);
  EXPECT_EQ(t->MSR.value & EE, 0u);
  EXPECT_EQ(rig.pending_kinds(), "EXTERNAL");        // level-triggered: still there
  EXPECT_EQ(Take_Pending_Exception(t, nullptr), 0);  // masked by the handler's EE 0
  // Turning EE on with the line still up brings the interrupt back, as on level-triggered
  // hardware.
  t->MSR.value |= EE;
  t->PC.value = 0x8100;
  EXPECT_EQ(Take_Pending_Exception(t, nullptr), 1);  // the same record, taken again
  // The second delivery saves the PC of its own moment, 0x8100; the 0x8000 of the first must not
  // be kept in the reused record.
  EXPECT_EQ(t->SRR0.value, 0x8100u);
  Processor_Interrupt_Handler(&rig.mcm, 0, device);
  EXPECT_EQ(t->pending, nullptr);
}

// Both errors return 0, the same answer as for a line that is down, so a caller can tell them
// apart by the message alone.
TEST(ExceptLine, BadEventAndUnknownThreadAreReported) {
  ExceptRig rig;
  pell_test::MessageCapture messages;
  EXPECT_EQ(Processor_Interrupt_Handler(&rig.mcm, 7, static_cast<int16_t>(rig.t()->device_number)), 0);
  EXPECT_TRUE(messages.contains("1: Processor_Interrupt_Handler: Unhandled event_type 7"));
  EXPECT_EQ(rig.t()->pending, nullptr);
  messages.clear();
  EXPECT_EQ(Processor_Interrupt_Handler(&rig.mcm, 1, 99), 0);
  EXPECT_TRUE(messages.contains("Processor_Interrupt_Handler: no thread with device number 99"));
}

// An interrupt whose handler starts at the interrupted address would repeat forever, so delivery
// sets a stop bit when the new PC equals the old one. The option and cycle mode each switch this
// check off.
TEST(ExceptDeliver, AnInterruptToItsOwnAddressStopsTheRun) {
  struct Case {
    const char* title;
    bool ignore_option;
    int mode;
    bool stops;
  };
  const Case cases[] = {
      {"handler at the faulting address", false, 6, true},
      {"IGNORE_CONTINUOUS_INTERRUPTS set", true, 6, false},
      {"cycle mode never checks", false, 12, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    ExceptRig rig;
    ThreadState* t = rig.t();
    rig.machine.mode = c.mode;
    rig.processor.options[PROC_OPT_IGNORE_CONTINUOUS_INTERRUPTS] = c.ignore_option ? 1 : 0;
    // HV is already on and relocation off, so the thread enters the handler at the same plain
    // 0x700 it was interrupted at.
    t->MSR.value = SF | HV;
    t->PC.value = 0x700;  // a program interrupt in the program handler itself
    interrupt_IllegalInstruction(t, rig.rec());
    FlushException(rig.rec());
    // Cleared right before delivery, so that the bit tested below can come from this delivery
    // alone.
    Sim_StopWord = 0;
    Take_Pending_Exception(t, rig.rec());
    // The interrupt is taken in all three rows; the rows differ in the stop bit and in nothing
    // else.
    EXPECT_EQ(t->PC.value, 0x700u);
    EXPECT_EQ((Sim_StopWord & 0x2000) != 0, c.stops);
  }
}

// With ME off a machine check cannot be delivered. The scheduler puts the processor in check stop
// and asks the run to stop, and queues no record on the instruction or on the thread.
TEST(ExceptCheckStop, MachineCheckWithMEOffStopsTheProcessorForGood) {
  ExceptRig rig;
  pell_test::MessageCapture messages;
  ThreadState* t = rig.t();
  t->MSR.value = SF;  // ME clear
  interrupt_MachineCheck(t, rig.rec());
  EXPECT_EQ(rig.rec()->exceptions, nullptr);  // nothing queued
  EXPECT_EQ(t->pending, nullptr);
  EXPECT_EQ(rig.processor.run_state, RUN_STATE_CHECKSTOP);
  EXPECT_NE(Sim_StopWord & 0x8000, 0u);
  EXPECT_TRUE(messages.contains("Check Stop: Machine Check with ME bit of MSR off"));

  // A later system reset does not bring the processor back.
  interrupt_SystemReset(t);
  // The result is ignored on purpose: whether or not the reset is taken, the processor must still
  // be in check stop afterwards.
  Take_Pending_Exception(t, nullptr);
  EXPECT_EQ(rig.processor.run_state, RUN_STATE_CHECKSTOP);
}

// With we_no_effect set, the same condition still prints the check stop message, but the processor
// keeps running and the machine check is queued as if ME were on. No instruction record is given,
// so it lands on the thread directly.
TEST(ExceptCheckStop, PowerSavingOffQueuesTheMachineCheck) {
  ExceptRig rig;
  pell_test::MessageCapture messages;
  ThreadState* t = rig.t();
  rig.machine.we_no_effect = 1;
  t->MSR.value = SF;
  interrupt_PreciseMachineCheck(t, nullptr);
  EXPECT_TRUE(messages.contains("Check Stop: Precise Machine Check with ME bit of MSR off"));
  EXPECT_EQ(rig.pending_kinds(), "MACHINE_CHECK");
  EXPECT_EQ(rig.processor.run_state, RUN_STATE_RUNNING);
}

// The message about the bad address comes in either setting, with the last argument choosing
// between store (1) and load (0). The machine check follows only while strict is on.
TEST(ExceptCheckStop, NonExistentAddressFollowsTheStrictSetting) {
  ExceptRig rig;
  pell_test::MessageCapture messages;
  ThreadState* t = rig.t();
  t->MSR.value = SF | ME;
  Machine_Check_NonExistent_Address(t, rig.rec(), 0xF0000000ull, 1);
  EXPECT_TRUE(messages.contains("1: Attempt to store non-existent address 0x00000000F0000000"));
  ASSERT_NE(rig.rec()->exceptions, nullptr);
  EXPECT_EQ(rig.rec()->exceptions->kind, INTERRUPT_MACHINE_CHECK);
  // Empties the instruction's list; otherwise the null check at the end would find the record of
  // the first half.
  Exception_DiscardPending(rig.rec(), 0);

  messages.clear();
  rig.machine.strict = 0;
  Machine_Check_NonExistent_Address(t, rig.rec(), 0x10, 0);
  EXPECT_TRUE(messages.contains("1: Attempt to load non-existent address 0x0000000000000010"));
  EXPECT_EQ(rig.rec()->exceptions, nullptr);
}

// In standalone mode there is no handler to deliver to, so taking an exception ends the program.
TEST(ExceptDeliver, ExceptionInStandaloneModeAborts) {
  ExceptRig rig;
  ThreadState* t = rig.t();
  interrupt_Thermal(t);
  const int32_t saved = Sim_StandaloneApp;
  // The death test runs its block in a child process that inherits this global; the parent carries
  // on, so it has to put the old value back for the tests that follow.
  Sim_StandaloneApp = 1;
  // The match is made against the child's stderr, which is why the block first sends the
  // simulator's output there. That assignment is made in the child and does not change the
  // parent's stream.
  EXPECT_DEATH(
      {
        Sim_OutputStream = stderr;
        Take_Pending_Exception(t, nullptr);
      },
      "Exception in standalone mode.");
  Sim_StandaloneApp = saved;
}

}  // namespace
