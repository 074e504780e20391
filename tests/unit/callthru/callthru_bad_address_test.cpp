// Call-through codes given a guest address that is not memory: each answers
// its failure value, or stops the run with its own fatal error where the
// interface makes a bad address fatal; none reports a machine check, an
// internal error or leaves an interrupt for the guest. And the connection
// transfers, which without a connection fail instead of running again.
#include <string>
#include <vector>

#include "common/ppc-shared/callthrough.h"
#include "tests/unit/callthru/callthru_test_support.h"

namespace {

using namespace callthru_test;

constexpr uint64_t kBad = 0xBAD0BAD0BAD0BAD0ull;  // stands for the bad address
constexpr uint64_t kUnchanged = 0x5EE5EE5EE5EE5EEull;  // GPR3 keeps the code

struct Outcome {
  int result;
  uint64_t gpr3;
};

// GPR3 = code, GPR4.. = the arguments (kBad replaced by the address).
Outcome Call(Rig& rig, uint64_t code, const std::vector<uint64_t>& args, uint64_t bad) {
  ThreadState* t = rig.thread();
  t->GPR[3].value = code;
  int reg = 4;
  for (uint64_t a : args) t->GPR[reg++].value = a == kBad ? bad : a;
  const int result = Sim_CallThrough(t->iop);
  return {result, t->GPR[3].value};
}

// Addresses no memory holds, in the hypervisor real mode of the rig's
// thread, and one whose first two bytes are memory and the rest not (a
// string there has no terminator before the end; neither a tag nor a
// field fits).
std::vector<std::pair<const char*, uint64_t>> BadAddresses(Rig& rig) {
  const uint64_t end = rig.machine()->regions[0].end + 1;
  return {{"just past RAM", end}, {"running off the end of RAM", end - 2}, {"-1", ~0ull}};
}

void FillEndOfRam(Rig& rig) { PutBytes(rig, rig.machine()->regions[0].end - 1, "ab"); }

void ExpectNoMachineCheck(Rig& rig, const MessageCapture& out) {
  EXPECT_FALSE(out.contains("non-existent")) << out.text();
  EXPECT_TRUE(out.texts(MSG_KIND_INTERNAL_ERROR).empty()) << out.text();
  EXPECT_EQ(rig.thread()->iop->pending_exceptions, nullptr);
}

TEST(CallthruBadAddress, CodesThatAnswerABadAddressInGpr3GoOn) {
  Rig rig;
  // A tag stack holding a tag, for the codes that copy the top tag out.
  PutBytes(rig, 0x9000, std::string("tag\0", 4));
  ASSERT_EQ(Call(rig, 43, {0, 0}, 0).result, 1);
  const uint64_t stack = rig.thread()->GPR[3].value;
  ASSERT_EQ(Call(rig, 46, {stack, 0x9000, 3}, 0).gpr3, 1u);
  // A name that finds no tracker handle answers the null handle's index, 0.
  const uint64_t null_tvu = 0;
  struct Case {
    uint64_t code;
    std::vector<uint64_t> args;
    uint64_t gpr3;
  } cases[] = {
      {26, {kBad, 16}, 0},                      // annotation
      {43, {kBad, 16}, 0xFFFFFFFFu},            // create a tag stack
      {46, {stack, kBad, 16}, 0},               // push a tag
      {48, {stack, kBad, 16}, 0},               // copy the top tag out
      {85, {kBad, 7}, kUnchanged},              // LOG-STATS: the text is empty
      {103, {5, kBad, 16}, 0},                  // SimPIDExec
      {110, {kBad, 1}, 0},                      // open a connection
      {111, {kBad, 1}, 0},                      // close a connection
      {113, {kBad, 16}, 0},                     // write to a connection
      {114, {kBad, 1}, 0},                      // select a connection
      {124, {kBad, 16, 0x10000, 0x1000}, 0},    // SimKernelMmapFile
      {125, {kBad, 16}, 1},                     // SimDumpMemory dumps zeros
      {129, {7, kBad, 16}, 0},                  // track a process
      {149, {kBad}, ~0ull},                     // text record
      {171, {kBad, 16}, null_tvu},              // transaction-tracker lookup
  };
  for (const auto& [what, address] : BadAddresses(rig)) {
    for (const Case& c : cases) {
      SCOPED_TRACE("code " + std::to_string(c.code) + ", address " + what);
      FillEndOfRam(rig);
      MessageCapture out(MessageCapture::Form::Console);
      Sim_StopWord = 0;
      const Outcome o = Call(rig, c.code, c.args, address);
      EXPECT_EQ(o.result, 1);
      EXPECT_EQ(o.gpr3, c.gpr3 == kUnchanged ? c.code : c.gpr3);
      EXPECT_EQ(Sim_StopWord, 0u) << out.text();
      ExpectNoMachineCheck(rig, out);
      if (c.code == 85) {
        EXPECT_TRUE(out.contains("LOG-STATS: :7 : INSTS:")) << out.text();
      }
    }
  }
}

TEST(CallthruBadAddress, CodesThatMakeABadAddressFatalStopWithTheirOwnMessage) {
  Rig rig;
  struct Case {
    uint64_t code;
    std::vector<uint64_t> args;
    const char* message;
    uint64_t gpr3;
  } cases[] = {
      {0, {kBad, 16, 1}, "2: Error in EA_copy_buffer_from_memory(2)", ~0ull},    // console write
      {151, {kBad, 16, 1}, "1: Error in EA_copy_buffer_from_memory(2)", ~0ull},  // debug string
      {178, {kBad}, "Error in EA_copy_string_from_memory", ~0ull},               // print a string
      {71, {kBad, 0x55, 16}, "Bad address for memset", 0},                         // SimPhysMemSet
  };
  for (const auto& [what, address] : BadAddresses(rig)) {
    for (const Case& c : cases) {
      SCOPED_TRACE("code " + std::to_string(c.code) + ", address " + what);
      FillEndOfRam(rig);
      MessageCapture out(MessageCapture::Form::Console);
      Sim_StopWord = 0;
      const Outcome o = Call(rig, c.code, c.args, address);
      EXPECT_EQ(o.result, 1);
      EXPECT_EQ(o.gpr3, c.gpr3);
      EXPECT_NE(Sim_StopWord, 0u);
      const std::vector<std::string> fatal = out.texts(MSG_KIND_FATAL_ERROR);
      ASSERT_EQ(fatal.size(), 1u) << out.text();
      EXPECT_NE(fatal[0].find(c.message), std::string::npos) << fatal[0];
      ExpectNoMachineCheck(rig, out);
    }
  }
  Sim_StopWord = 0;
}

TEST(CallthruBadAddress, TheMachineDescriptionStopsAtTheFirstFieldThatIsNotMemory) {
  Rig rig;
  const uint64_t end = rig.machine()->regions[0].end + 1;
  // Room for the two words at 0 and 4; the doubleword at 8 is beyond RAM.
  PutBytes(rig, end - 8, std::string(8, '\xEE'));
  MessageCapture out(MessageCapture::Form::Console);
  Sim_StopWord = 0;
  const Outcome o = Call(rig, 84, {kBad}, end - 8);
  EXPECT_EQ(o.result, 1);
  EXPECT_EQ(o.gpr3, 84u);
  EXPECT_EQ(Sim_StopWord, 0u) << out.text();
  ExpectNoMachineCheck(rig, out);
  EXPECT_EQ(GetBE(rig, end - 8, 4), static_cast<uint64_t>(rig.machine()->total_cores));
  EXPECT_NE(GetBytes(rig, end - 4, 4), std::string(4, '\xEE'));
}

TEST(CallthruBadAddress, ATransferWithoutAConnectionFailsInsteadOfRunningAgain) {
  Rig rig;
  Flags support({DEBUG_SIM_SUPPORT});
  struct Case {
    uint64_t code;
    const char* log;
  } cases[] = {
      {112, "ReadConnection failed (-1): no connection"},
      {113, "WriteConnection failed (-1): no connection"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("code " + std::to_string(c.code));
    MessageCapture out(MessageCapture::Form::Console);
    const Outcome o = Call(rig, c.code, {0x9000, 64}, 0);
    EXPECT_EQ(o.result, 1);  // complete: the guest does not run it again
    EXPECT_EQ(o.gpr3, 0u);
    EXPECT_TRUE(out.contains(c.log)) << out.text();
    // The next transfer starts afresh.
    EXPECT_EQ(Call(rig, c.code, {0x9000, 64}, 0).result, 1);
  }
}

}  // namespace
