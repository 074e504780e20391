// MSR writes: masking, the text form, the values mtmsr and mtmsrd produce,
// and the side effects of changed bits.
#include <string>

#include "common/processor/core/interrupts/exceptions.h"
#include "common/processor/core/interrupts/ppc_tb_dec.h"
#include "tests/unit/processor/regs_test_support.h"

using pell_test::MessageCapture;
using regs_test::Contains;
using regs_test::Flags;
using regs_test::Keys;
using regs_test::Machine;
using regs_test::Record;

namespace {

// The text is the value in 16 hex digits, then names from the highest bit down. A clear SF puts
// "32" in front, and a clear PR adds "OS". A set bit with no name is shown as "?" and its number
// counted from the top: 0x0800000000000000 is bit 59 from the bottom, so 63 - 59 gives "?4".
TEST(MsrText, NamesTheSetBits) {
  struct Case {
    uint64_t value;
    const char* text;
  } cases[] = {
      {0x8000000000001032ull, "0x8000000000001032  OS,SF,ME,IR,DR,RI"},
      {0x9000000000000000ull, "0x9000000000000000  OS,SF,HV"},
      {0x0000000000004000ull, "0x0000000000004000  32,PR"},
      {0ull, "0x0000000000000000  32,OS"},
      {0x8000000000004000ull | 0x0800000000000000ull, "0x8800000000004000  SF,?4,PR"},
      {0x000000002000C001ull, "0x000000002000C001  32,Sim,EE,PR,LE"},
  };
  for (const Case& c : cases) EXPECT_STREQ(MSR_To_String(nullptr, c.value), c.text);
  char buffer[MSR_TEXT_SIZE];
  // A caller's buffer is filled and returned. With all bits set the list ends in LE, hence the
  // 'E'.
  EXPECT_EQ(MSR_To_String(buffer, ~0ull), buffer);
  EXPECT_EQ(std::string(buffer).back(), 'E');  // no trailing comma
}

// Sets all three options on every call, so one machine can serve a whole table of cases. The full
// mask keeps masking out of the results.
ProcessorState* V2(Machine& m, bool v2, bool limits, bool sarnel4) {
  ProcessorState* p = m.cpu(0);
  p->options[PROC_OPT_POWERPC_V2] = v2;
  p->options[PROC_OPT_POWERPC_V2_MSR_LIMITS] = limits;
  p->options[PROC_OPT_SARNEL4_PLUS] = sarnel4;
  p->msr_mask = ~0ull;
  return p;
}

// With the limits on, L = 1 takes just EE and RI from the source. L = 0 takes the source but keeps
// HV and ME from the old MSR; TA then brings SF, and PR brings IR and DR. PR brings EE only with
// sarnel4 on. In the last row PR raises EE although PR itself is not copied.
TEST(MsrMoves, Mtmsrd) {
  Machine m;
  const uint64_t old = MSR_SF | MSR_HV | MSR_ME | MSR_IR;
  struct Case {
    bool v2, limits, sarnel4;
    int L;
    uint64_t source;
    uint64_t result;
  } cases[] = {
      {false, false, false, 0, 0x1234, 0x1234},  // without the limits: the source as it is
      {true, false, false, 0, 0x1234, 0x1234},
      {true, true, false, 1, ~0ull, old | MSR_EE | MSR_RI},
      {true, true, false, 1, 0, old},
      {true, true, false, 0, 0, MSR_HV | MSR_ME},
      {true, true, false, 0, MSR_TA, MSR_TA | MSR_SF | MSR_HV | MSR_ME},
      {true, true, false, 0, MSR_PR, MSR_PR | MSR_IR | MSR_DR | MSR_HV | MSR_ME},
      {true, true, true, 0, MSR_PR, MSR_PR | MSR_IR | MSR_DR | MSR_EE | MSR_HV | MSR_ME},
      {true, true, true, 1, MSR_PR, old | MSR_EE},
  };
  for (const Case& c : cases) {
    ProcessorState* p = V2(m, c.v2, c.limits, c.sarnel4);
    EXPECT_EQ(MSR_For_mtmsrd(p, c.L, old, c.source), c.result) << std::hex << c.source << " L " << c.L;
  }
}

// mtmsr leaves the high word alone, which the extra bit 0x0000000100000000 in old makes visible.
// Unlike mtmsrd, PR raises EE here even with sarnel4 off.
TEST(MsrMoves, Mtmsr) {
  Machine m;
  const uint64_t old = MSR_SF | MSR_HV | MSR_ME | 0x0000000100000000ull;
  struct Case {
    bool limits;
    int L;
    uint64_t source;
    uint64_t result;
  } cases[] = {
      {true, 1, ~0ull, old | MSR_EE | MSR_RI},
      {true, 0, 0xFFFFFFFF00000000ull, (old & ~MSR_ME) | MSR_ME},  // high word from the old MSR
      {true, 0, 0, MSR_SF | MSR_HV | MSR_ME | 0x0000000100000000ull},  // ME kept, HV kept
      {false, 0, 0, MSR_SF | MSR_HV | 0x0000000100000000ull},          // without limits ME follows
      {true, 0, MSR_PR, old | MSR_PR | MSR_EE | MSR_IR | MSR_DR},
  };
  for (const Case& c : cases) {
    ProcessorState* p = V2(m, true, c.limits, false);
    EXPECT_EQ(MSR_For_mtmsr(p, c.L, old, c.source), c.result) << std::hex << c.source << " L " << c.L;
  }
  ProcessorState* p = V2(m, true, true, false);
  // The mask comes last and also cuts bits kept from the old MSR. PR, LE and ME all lie in the low
  // 16 bits, so 0x9000000100000000 remains.
  p->msr_mask = 0xFFFFFFFFFFFF0000ull;
  EXPECT_EQ(MSR_For_mtmsr(p, 0, old, MSR_PR | MSR_LE), (old | MSR_PR) & p->msr_mask);
}

TEST(WriteMsr, MasksToTheImplementedBits) {
  Machine m;
  ThreadState* t = m.thread();
  ProcessorState* p = m.cpu(0);
  p->msr_mask = ~0ull;
  // With this option on, WE is dropped even though the mask would let it through.
  p->options[PROC_OPT_RESERVE_MSR_WE_BIT] = 1;
  Write_MSR(t, nullptr, MSR_SF | MSR_HV | MSR_WE, MSR_HERE);
  EXPECT_EQ(t->MSR.value, MSR_SF | MSR_HV);
  p->options[PROC_OPT_RESERVE_MSR_WE_BIT] = 0;
  p->msr_mask = MSR_SF | MSR_HV | MSR_PR;
  // Taken before the write, because a write that changes PR must move the epoch on. The thread's
  // problem_state and address_width must follow PR and SF in the same write.
  uint64_t epoch = Translation_Epoch;
  Write_MSR(t, nullptr, ~0ull, MSR_HERE);
  EXPECT_EQ(t->MSR.value, MSR_SF | MSR_HV | MSR_PR);
  EXPECT_EQ(t->problem_state, 1u);
  EXPECT_EQ(t->address_width, 64u);
  EXPECT_GT(Translation_Epoch, epoch);
}

TEST(WriteMsr, LeavingSixtyFourBitModeCutsThePc) {
  struct Case {
    bool sticky;
    uint64_t pc;
  } cases[] = {{false, 0x12345678ull}, {true, 0x0000000512345678ull}};
  // A fresh machine starts in 64-bit mode, so the first write clears SF. Without the sticky option
  // the PC loses its high word: 0x512345678 becomes 0x12345678.
  for (const Case& c : cases) {
    Machine m;
    ThreadState* t = m.thread();
    m.cpu(0)->options[PROC_OPT_PC_STICKY] = c.sticky;
    t->PC.value = 0x0000000512345678ull;
    Write_MSR(t, nullptr, MSR_HV, MSR_HERE);
    EXPECT_EQ(t->PC.value, c.pc) << c.sticky;
    EXPECT_EQ(t->address_width, 32u);
    // Back to 64-bit mode: the PC stays.
    Write_MSR(t, nullptr, MSR_SF | MSR_HV, MSR_HERE);
    EXPECT_EQ(t->PC.value, c.pc);
  }
}

TEST(WriteMsr, ModeTransitionTraces) {
  Machine m;
  ThreadState* t = m.thread();
  MessageCapture capture;
  {
    Flags flags({DEBUG_MSR});
    Write_MSR(t, nullptr, MSR_SF | MSR_PR, MSR_HERE);  // leaves HV and supervisor state
    Write_MSR(t, nullptr, MSR_HV, MSR_HERE);           // back, and to 32-bit mode
  }
  // The texts are looked up one by one, so the order of the trace lines is not checked.
  auto lines = capture.texts(MSG_KIND_DEBUG_MESSAGE);
  for (const char* text : {"Exit Supervisor Mode", "Exit Hypervisor Mode", "Enter Supervisor Mode",
                           "Enter Hypervisor Mode", "Enter 32-bit Mode", "Write MSR = 0x8000000000004000  SF,PR"})
    EXPECT_TRUE(Contains(lines, text)) << text;
}

TEST(WriteMsr, EnablingInterruptsQueuesANegativeDecrementer) {
  Machine m;
  ThreadState* t = m.thread();
  Write_MSR(t, nullptr, MSR_SF | MSR_HV, MSR_HERE);
  // The top bit is set, so the 32-bit decrementer is negative. It stays that way until the next
  // MSR write turns EE on, and that write queues the interrupt.
  Write_DEC(t, 0xFFFFFFF0u);
  EXPECT_EQ(t->pending, nullptr);  // EE off: nothing yet
  Write_MSR(t, nullptr, MSR_SF | MSR_HV | MSR_EE, MSR_HERE);
  ASSERT_NE(t->pending, nullptr);
  EXPECT_EQ(t->pending->kind, static_cast<uint32_t>(INTERRUPT_DECREMENTER));
}

TEST(WriteMsr, InitialValue) {
  Machine m;
  ThreadState* t = m.thread();
  // Creation has already set the MSR, so it is cleared here to show that MSR_Set_Initial stores SF
  // and HV again.
  t->MSR.value = 0;
  MSR_Set_Initial(t);
  EXPECT_EQ(t->MSR.value, 0x9000000000000000ull);
  EXPECT_EQ(t->MSR.entry->desc->initial, 0x9000000000000000ull);
  EXPECT_EQ(t->MSR.valid, 1u);
}

}  // namespace
