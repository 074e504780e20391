// The system and privileged routines on a thread of a real machine: system
// call, the returns from interrupt and their MSR rules, traps, the MSR
// moves, barriers, power saving, attn, breakpt, the call-through
// instructions, icread and the external-control instructions.
#include <gtest/gtest.h>

#include <string>

#include "common/machines/machine/generic_machine.h"
#include "common/processor/core/decode/decoder.h"
#include "common/processor/core/interrupts/exception_struct.h"
#include "common/processor/core/interrupts/exceptions.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/registers/msr.h"
#include "common/processor/core/run/ppc_stat.h"
#include "common/processor/core/processor_hooks.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/sem/sem_system.h"
#include "common/tcl/core/triggers.h"
#include "common/utils/cmdline_options.h"
#include "tests/unit/processor/loop_test_support.h"

namespace {

constexpr uint64_t HV = MSR_HV, PR = MSR_PR, SF = MSR_SF, ME = MSR_ME, EE = MSR_EE, IR = MSR_IR, DR = MSR_DR;

class SysSemantics : public ::testing::Test {
 protected:
  void SetUp() override {
    t_ = rig_.thread();
    r_ = t_->iop;
    rig_.cpu()->options[PROC_OPT_PC_STICKY] = 0;
    rig_.cpu()->msr_mask = ~0ull;  // every MSR bit implemented
    t_->MSR.value = SF | HV | ME;  // hypervisor state, 64-bit
  }
  void TearDown() override { Discard(); }

  void Option(ProcessorOptionIndex o, uint32_t on) { rig_.cpu()->options[o] = on; }
  void Discard() {
    if (r_->exceptions) Exception_DiscardPending(r_, 0);
  }
  int Run(uint32_t word, uint64_t pc = 0x1000) {
    Discard();
    r_->word = word;
    r_->fetch.ea = pc;
    t_->PC.value = pc;
    r_->info = Decoder_Slot(t_->processor->instruction_table, 0, word);
    EXPECT_NE(r_->info->semantic, nullptr) << std::hex << word;
    return r_->info->semantic(r_);
  }
  // The kind and SRR1 reason of the interrupt the instruction posted; -1 for none.
  int Posted() const { return r_->exceptions ? static_cast<int>(r_->exceptions->kind) : -1; }
  uint64_t Reason() const { return r_->exceptions ? r_->exceptions->srr1_set : 0; }
  bool Program(uint64_t reason) const { return Posted() == INTERRUPT_PROGRAM && (Reason() & reason) == reason; }

  loop_test::Rig rig_;
  ThreadState* t_ = nullptr;
  IOPDesc* r_ = nullptr;
};

// ---- sc.

TEST_F(SysSemantics, SystemCallForms) {
  Option(PROC_OPT_ALLOW_SC00_FORM, 0);
  EXPECT_EQ(Run(0x44000000), 0);  // both low bits clear: illegal
  EXPECT_TRUE(Program(0x80000));
  EXPECT_EQ(t_->PC.value, 0x1000u);

  Option(PROC_OPT_ALLOW_SC00_FORM, 1);
  EXPECT_EQ(Run(0x44000000), 1);
  EXPECT_EQ(Posted(), INTERRUPT_SYSTEM_CALL);
  EXPECT_EQ(Run(0x44000002), 1);
  EXPECT_EQ(Posted(), INTERRUPT_SYSTEM_CALL);
  EXPECT_EQ(t_->PC.value, 0x1000u);  // the delivery moves the PC, not sc
  EXPECT_EQ(Run(0x44000022), 1);     // LEV 1
  EXPECT_EQ(Posted(), INTERRUPT_HV_SYSTEM_CALL);

  EXPECT_EQ(Run(0x44000001), 0);  // scv
  EXPECT_TRUE(Program(0x80000));
}

TEST_F(SysSemantics, StandaloneSystemCallIsEmulated) {
  loop_test::MessageCapture messages;
  t_->GPR[0].value = 0;  // no such call: reported by the emulation
  const int32_t saved = Sim_StandaloneApp;
  Sim_StandaloneApp = 1;
  EXPECT_EQ(Run(0x44000002), 1);
  Sim_StandaloneApp = saved;
  EXPECT_EQ(Posted(), -1);
  EXPECT_EQ(t_->PC.value, 0x1004u);
  EXPECT_TRUE(messages.contains("Unsupported system call 0")) << messages.text();
}

// ---- The new MSR of rfid.

TEST_F(SysSemantics, RfidNewMsr) {
  const struct {
    uint64_t msr, srr1, expected;
  } cases[] = {
      // In hypervisor state HV and ME come from SRR1: HV 0 leaves it.
      {SF | HV | ME, SF | EE, SF | EE},
      {SF | HV | ME, SF | HV | ME | IR, SF | HV | ME | IR},
      // Outside it SRR1's HV and ME are ignored.
      {SF | ME, SF | HV, SF | ME},
      {SF, SF | ME, SF},
      // A return to problem state sets EE, IR and DR whatever SRR1 holds there.
      {SF | HV | ME, PR, PR | 0x8030},
      // Bits outside 0xEFFFFFFF87C0EFFF stay as they are.
      {0x0000000078000000ull | SF, 0, 0x0000000078000000ull},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rfid_compute_new_msr(t_, c.msr, c.srr1), c.expected) << std::hex << c.msr << " " << c.srr1;
}

TEST_F(SysSemantics, RfidReturns) {
  Option(PROC_OPT_SUPPORTS_RFID, 1);
  t_->SRR0.value = 0x2003;
  t_->SRR1.value = SF | ME | EE;  // HV 0: leave hypervisor state
  EXPECT_EQ(Run(0x4C000024), 1);
  EXPECT_EQ(t_->PC.value, 0x2000u);
  EXPECT_EQ(t_->MSR.value & (HV | EE | SF), SF | EE);
  // Into 32-bit mode: the target is cut to the low word.
  t_->MSR.value = SF | HV | ME;
  t_->SRR0.value = 0x123456789ABCull;
  t_->SRR1.value = ME;
  Run(0x4C000024);
  EXPECT_EQ(t_->PC.value, 0x56789ABCu);
  // Problem state may not.
  t_->MSR.value = SF | PR;
  EXPECT_EQ(Run(0x4C000024), 0);
  EXPECT_TRUE(Program(0x40000));
  EXPECT_EQ(t_->PC.value, 0x1000u);
  // Without rfid on the processor: illegal.
  Option(PROC_OPT_SUPPORTS_RFID, 0);
  t_->MSR.value = SF | HV;
  EXPECT_EQ(Run(0x4C000024), 0);
  EXPECT_TRUE(Program(0x80000));
}

TEST_F(SysSemantics, RfiKeepsTheUpperWord) {
  Option(PROC_OPT_SUPPORTS_RFI, 1);
  t_->MSR.value = SF | HV | ME;
  t_->SRR0.value = 0x3000;
  t_->SRR1.value = 0x000000000000C032ull;  // EE PR IR DR RI, SF and HV clear
  EXPECT_EQ(Run(0x4C000064), 1);
  EXPECT_EQ(t_->PC.value, 0x3000u);
  EXPECT_EQ(t_->MSR.value & 0xFFFFFFFF00000000ull, SF | HV);  // the upper word as it was
  EXPECT_EQ(t_->MSR.value & ME, ME);                            // ME can only stay set
  EXPECT_EQ(t_->MSR.value & (EE | PR | IR | DR), EE | PR | IR | DR);
}

TEST_F(SysSemantics, HrfidOutsideHypervisorState) {
  loop_test::MessageCapture messages;
  Option(PROC_OPT_IGNORE_HRFID_IN_NON_HYPERVISOR_STATE, 1);
  t_->MSR.value = SF;  // supervisor: HV 0, PR 0
  EXPECT_EQ(Run(0x4C000224), 1);
  EXPECT_EQ(t_->PC.value, 0x1004u);
  EXPECT_TRUE(messages.contains("ignoring hrfid not in hypervisor mode (HV=0, PR=0)")) << messages.text();
  // Problem state is refused whatever the options.
  t_->MSR.value = SF | PR;
  EXPECT_EQ(Run(0x4C000224), 0);
  EXPECT_TRUE(Program(0x40000));
  Option(PROC_OPT_IGNORE_HRFID_IN_NON_HYPERVISOR_STATE, 0);
  t_->MSR.value = SF;
  EXPECT_EQ(Run(0x4C000224), 0);
  EXPECT_TRUE(Program(0x40000));
}

TEST_F(SysSemantics, HrfidInHypervisorState) {
  t_->MSR.value = SF | HV | ME | 0x10000000ull;  // a kept bit (0x783F0000) set
  t_->HSRR0.value = 0x4000;
  t_->HSRR1.value = SF | PR;  // HV and ME come from HSRR1
  EXPECT_EQ(Run(0x4C000224), 1);
  EXPECT_EQ(t_->PC.value, 0x4000u);
  EXPECT_EQ(t_->MSR.value, SF | PR | 0x8030 | 0x10000000ull);
}

// ---- Traps.

TEST_F(SysSemantics, TrapConditions) {
  const struct {
    uint32_t word;
    uint64_t a, b;
    bool traps;
  } cases[] = {
      {0x7FE32008, 5, 5, true},      // tw 31: always
      {0x7C032008, 1, 2, false},     // tw 0: never
      {0x7E032008, 1, 2, true},      // tw 16 (<): signed
      {0x7E032008, 2, ~0ull, false},  // 2 < -1 is false signed
      {0x7C432008, 2, ~0ull, true},   // tw 2 (u<)
      {0x7D032008, ~0ull, 2, false},  // tw 8 (>): -1 > 2 is false signed
      {0x7C232008, ~0ull, 2, true},   // tw 1 (u>)
      {0x7C832008, 0xFFFFFFFF00000005ull, 5, true},  // tw 4 (=): low words only
      {0x7C832088, 0xFFFFFFFF00000005ull, 5, false},  // td 4 (=): all 64 bits
      {0x7E032088, 0x8000000000000000ull, 0, true},   // td 16: signed 64-bit
  };
  for (const auto& c : cases) {
    t_->GPR[3].value = c.a;
    t_->GPR[4].value = c.b;
    EXPECT_EQ(Run(c.word), c.traps ? 0 : 1) << std::hex << c.word << " " << c.a << " " << c.b;
    if (c.traps) {
      EXPECT_TRUE(Program(0x20000)) << std::hex << c.word;
      EXPECT_EQ(t_->PC.value, 0x1000u);
    } else {
      EXPECT_EQ(Posted(), -1) << std::hex << c.word;
      EXPECT_EQ(t_->PC.value, 0x1004u);
    }
  }
  // twi 4,r3,5 with the high word all ones: the low words are equal.
  t_->GPR[3].value = 0xFFFFFFFF00000005ull;
  EXPECT_EQ(Run(0x0C830005), 0);
  EXPECT_TRUE(Program(0x20000));
  // tdi compares all 64 bits with the sign-extended immediate.
  EXPECT_EQ(Run(0x08830005), 1);
  t_->GPR[3].value = ~0ull;
  EXPECT_EQ(Run(0x0883FFFF), 0);  // tdi 4,r3,-1
}

// ---- MSR moves.

TEST_F(SysSemantics, MsrMoves) {
  ASSERT_NE(t_->stats, nullptr);
  rig_.cpu()->zorva_msr_bit = 0x0000000020000000ull;
  const uint64_t moves = t_->stats->slot[PPCSTAT_SPR_MOVES];
  EXPECT_EQ(Run(0x7C6000A6), 1);  // mfmsr r3
  EXPECT_EQ(t_->GPR[3].value, t_->MSR.value | 0x20000000ull);
  EXPECT_EQ(t_->PC.value, 0x1004u);
  EXPECT_EQ(t_->stats->slot[PPCSTAT_SPR_MOVES], moves + 1);

  t_->GPR[4].value = t_->MSR.value | EE;
  EXPECT_EQ(Run(0x7C810164), 1);  // mtmsrd r4,1: EE and RI only
  EXPECT_EQ(t_->MSR.value & EE, EE);

  Option(PROC_OPT_MTMSR_SUPPORTED, 0);
  EXPECT_EQ(Run(0x7C800124), 0);  // mtmsr r4: illegal on this processor
  EXPECT_TRUE(Program(0x80000));
  Option(PROC_OPT_MTMSR_SUPPORTED, 1);
  t_->MSR.value = SF | PR;
  for (uint32_t word : {0x7C6000A6u, 0x7C800124u, 0x7C810164u}) {
    EXPECT_EQ(Run(word), 0) << std::hex << word;
    EXPECT_TRUE(Program(0x40000)) << std::hex << word;
  }
}

// ---- Barriers and power saving.

TEST_F(SysSemantics, SyncLevels) {
  loop_test::MessageCapture messages;
  const int quiet = CL_Option_quiet;
  CL_Option_quiet = 0;
  Option(PROC_OPT_POWERPC_V2, 1);
  Option(PROC_OPT_2BIT_SYNC, 1);
  EXPECT_EQ(Run(0x7C6004AC), 1);  // sync 3
  EXPECT_EQ(messages.count("sync with level 3 -- no effect"), 1);
  Option(PROC_OPT_2BIT_SYNC, 0);  // the same word is sync 1
  EXPECT_EQ(Run(0x7C6004AC), 1);
  EXPECT_EQ(messages.count("sync with level 3 -- no effect"), 1);
  EXPECT_EQ(t_->PC.value, 0x1004u);
  CL_Option_quiet = quiet;
}

TEST_F(SysSemantics, OptionalInstructions) {
  const struct {
    uint32_t word;
    ProcessorOptionIndex option;
  } cases[] = {
      {0x7C0006AC, PROC_OPT_EIEIO_SUPPORTED}, {0x4C000364, PROC_OPT_POWERPC_V202},
      {0x4C000324, PROC_OPT_POWERPC_V202},    {0x4C0003A4, PROC_OPT_POWERPC_V202},
      {0x4C0003E4, PROC_OPT_POWERPC_V202},
  };
  for (const auto& c : cases) {
    Option(c.option, 1);
    EXPECT_EQ(Run(c.word), 1) << std::hex << c.word;
    EXPECT_EQ(t_->PC.value, 0x1004u) << std::hex << c.word;
    Option(c.option, 0);
    EXPECT_EQ(Run(c.word), 0) << std::hex << c.word;
    EXPECT_TRUE(Program(0x80000)) << std::hex << c.word;
    EXPECT_EQ(t_->PC.value, 0x1000u);
  }
  EXPECT_EQ(Run(0x4C00012C), 1);  // isync
}

TEST_F(SysSemantics, ExternalControlIsIllegal) {
  loop_test::MessageCapture messages;
  for (uint32_t on : {0u, 1u}) {
    Option(PROC_OPT_EXTERNAL_CONTROL_SUPPORTED, on);
    EXPECT_EQ(Run(0x7C64226C), 0);  // eciwx
    EXPECT_TRUE(Program(0x80000));
    EXPECT_EQ(Run(0x7C64236C), 0);  // ecowx
    EXPECT_TRUE(Program(0x80000));
  }
  EXPECT_EQ(messages.count("unimplemented eciwx instruction"), 1) << messages.text();
  EXPECT_EQ(messages.count("unimplemented ecowx instruction"), 1) << messages.text();
}

// ---- attn.

TEST_F(SysSemantics, AttnNeedsItsEnableAndHypervisorState) {
  loop_test::MessageCapture messages;
  ProcessorState* p = rig_.cpu();
  p->HID0.value = 0;
  EXPECT_EQ(Run(0x00000200), 0);
  EXPECT_TRUE(Program(0x80000));
  EXPECT_TRUE(messages.contains("attn instruction is currently disabled")) << messages.text();

  p->HID0.value = 0x100000000ull;
  t_->MSR.value = SF;  // supervisor
  EXPECT_EQ(Run(0x00000200), 0);
  EXPECT_TRUE(Program(0x40000));

  Option(PROC_OPT_ATTN_STOP, 0);
  Tcl_Eval(Sim_Globals.interp, "set ::attn {}; proc onattn {args} { lappend ::attn $args }");
  ASSERT_EQ(Assoc_Trigger_Set("ATTN", "onattn"), 1);
  t_->MSR.value = SF | HV;
  EXPECT_EQ(Run(0x00000200, 0x5000), 1);
  EXPECT_EQ(t_->PC.value, 0x5004u);
  Tcl_Eval(Sim_Globals.interp, "set ::attn");
  EXPECT_STREQ(Tcl_GetStringResult(Sim_Globals.interp), "{{ sim m mcm 0 cpu 0 thread 0 pc 0x0000000000005004 }}");
}

// ---- breakpt, support, support_halt, icread.

TEST_F(SysSemantics, BreakpointInstruction) {
  loop_test::MessageCapture messages;
  GenericMachine* m = rig_.machine();
  m->enable_breakpoint_instruction = 0;
  EXPECT_EQ(Run(0x7C0007CE), 0);
  EXPECT_TRUE(Program(0x80000));
  EXPECT_TRUE(messages.contains("1: breakpt instruction is disabled.  Taking an illegal instruction interrupt..."));
  m->enable_breakpoint_instruction = 1;
  // The agent would wait for a debugger without a limit: the wait is
  // recorded instead.
  static int waits, wait_seconds;
  waits = 0;
  wait_seconds = -1;
  const auto saved = Processor_Hooks.debugger.wait_for_attach;
  Processor_Hooks.debugger.wait_for_attach = [](GenericMachine*, int, int seconds) {
    ++waits;
    wait_seconds = seconds;
    return 0;
  };
  EXPECT_EQ(Run(0x7C0007CE, 0x6000), 1);
  Processor_Hooks.debugger.wait_for_attach = saved;
  EXPECT_EQ(t_->PC.value, 0x6004u);
  EXPECT_EQ(waits, 1);
  EXPECT_EQ(wait_seconds, 0);
  EXPECT_TRUE(messages.contains("Static breakpoint at 0x0000000000006000; waiting for gdb")) << messages.text();
}

TEST_F(SysSemantics, CallThroughInstructions) {
  loop_test::MessageCapture messages;
  GenericMachine* m = rig_.machine();
  m->enable_sim_support = 0;
  EXPECT_EQ(Run(0x000006B0), 0);
  EXPECT_TRUE(Program(0x80000));
  EXPECT_EQ(Run(0x000006B2), 0);
  EXPECT_TRUE(Program(0x80000));

  m->enable_sim_support = 1;
  Tcl_Eval(Sim_Globals.interp, "set ::calls {}; proc oncall {args} { lappend ::calls $args }");
  ASSERT_EQ(Assoc_Trigger_Set("CALLTHRU", "oncall"), 1);
  t_->GPR[3].value = 777;  // no service has this code
  t_->GPR[4].value = 4;
  t_->GPR[5].value = 5;
  t_->GPR[6].value = 6;
  EXPECT_EQ(Run(0x000006B0), 1);
  EXPECT_EQ(t_->PC.value, 0x1004u);
  EXPECT_EQ(t_->GPR[3].value, 777u);
  EXPECT_TRUE(messages.contains("Called SimSupport with invalid code (777)")) << messages.text();
  Tcl_Eval(Sim_Globals.interp, "set ::calls");
  EXPECT_EQ(std::string(Tcl_GetStringResult(Sim_Globals.interp)),
            std::string("{{ cpu ") + t_->name +
                " code 777 gpr4 0x0000000000000004 gpr5 0x0000000000000005 gpr6 0x0000000000000006 }}");

  EXPECT_EQ(Run(0x000006B2), 1);  // support_halt
  EXPECT_EQ(t_->PC.value, 0x1004u);
}

TEST_F(SysSemantics, Icread) {
  loop_test::MessageCapture messages;
  Option(PROC_OPT_ICREAD_IS_SIM_SUPPORT, 0);
  Option(PROC_OPT_ICREAD_SUPPORTED, 0);
  EXPECT_EQ(Run(0x7C0327CC), 0);  // icread r3,r4
  EXPECT_TRUE(Program(0x80000));

  Option(PROC_OPT_ICREAD_SUPPORTED, 1);
  t_->GPR[3].value = 0x1000;
  t_->GPR[4].value = 0x102;
  EXPECT_EQ(Run(0x7C0327CC), 0);
  EXPECT_EQ(Posted(), INTERRUPT_ALIGNMENT);
  t_->GPR[4].value = 0x184;
  EXPECT_EQ(Run(0x7C0327CC), 1);
  EXPECT_EQ(t_->PC.value, 0x1004u);
  EXPECT_EQ(r_->data.ea % 4, 0u);
  EXPECT_LE(r_->data.ea, 0x1184u);
  EXPECT_TRUE(messages.contains("ICREAD: without semantics!"));
  t_->MSR.value = SF | PR;
  EXPECT_EQ(Run(0x7C0327CC), 0);
  EXPECT_TRUE(Program(0x40000));

  // The old call-through encoding: all fields zero. The warning comes once.
  Option(PROC_OPT_ICREAD_IS_SIM_SUPPORT, 1);
  rig_.machine()->enable_sim_support = 0;  // not consulted here
  t_->GPR[3].value = 777;
  EXPECT_EQ(Run(0x7C0007CC), 1);
  EXPECT_EQ(Run(0x7C0007CC), 1);
  EXPECT_EQ(t_->PC.value, 0x1004u);
  EXPECT_EQ(messages.count("OLD-SIM-SUPPORT encoding encountered"), 1) << messages.text();
}

TEST_F(SysSemantics, RfidWhileReplaying) {
  Option(PROC_OPT_SUPPORTS_RFID, 1);
  t_->SRR0.value = 0x8000;
  t_->SRR1.value = SF | HV | ME;
  r_->replay = 1;
  const int result = Run(0x4C000024, 0x1000);
  r_->replay = 0;
  EXPECT_EQ(result, 1);
  EXPECT_EQ(t_->PC.value, 0x1000u);
  EXPECT_EQ(r_->replay_next_pc, 0x8000u);
}

}  // namespace
