// The counted fixed-point and branch routines run a quiet case when one test
// at their start finds no replay, no rename slots, the GPR, ISIG, PPC_STATS
// (and, for branches, CALL_GRAPH) levels 0 and no register trigger enabled.
// Each row here turns one of those on and checks that a routine of each
// family still does what only the full case does: the trace line, the
// signature log, the call-graph line, the replayed PC, the fired trigger.
#include <gtest/gtest.h>

#include <string>

#include <tcl.h>

#include "common/processor/core/registers/reg_trigger.h"
#include "common/tcl/core/triggers.h"
#include "tests/unit/semantics/fixed_test_support.h"

namespace {

using namespace fixed_test;

constexpr uint64_t kPC = 0x10000;

// Words of the routines with a quiet case (rT/rA 3, operands 4 and 5).
constexpr uint32_t kAddi = D(14, 3, 4, 9);                                      // addi 3,4,9
constexpr uint32_t kRlwinm = (21u << 26) | (4u << 21) | (3u << 16) | (2u << 11) | (0u << 6) | (29u << 1);  // slwi 3,4,2
constexpr uint32_t kCmpl = X(32, 0, 4, 5);                                      // cmplw 4,5
constexpr uint32_t kMflr = (31u << 26) | (3u << 21) | (8u << 16) | (339u << 1);  // mflr 3
constexpr uint32_t kMtlr = (31u << 26) | (4u << 21) | (8u << 16) | (467u << 1);  // mtlr 4
constexpr uint32_t kBc = (16u << 26) | (12u << 21) | (2u << 16) | 8;            // beq +8
constexpr uint32_t kBl = (18u << 26) | 0x101;                                   // bl +0x100
constexpr uint32_t kBdnzl = (16u << 26) | (16u << 21) | 9;                      // bdnzl +8
constexpr uint32_t kAdd = X(266, 3, 4, 5);                                      // add 3,4,5
constexpr uint32_t kBdnz = (16u << 26) | (16u << 21) | 8;                       // bdnz +8
constexpr uint32_t kBlr = (19u << 26) | (20u << 21) | (16u << 1);               // blr

struct Row {
  const char* what;
  uint32_t word;
  int flag;              // the debug flag turned on
  const char* expected;  // in the messages
};

TEST(SemFastQuietCase, EachConditionTakesTheFullCase) {
  const Row rows[] = {
      {"addi, GPR trace", kAddi, DEBUG_GPR, "gpr[4] -> 0x0000000000000007"},
      {"rlwinm, GPR trace", kRlwinm, DEBUG_GPR, "gpr[3] <- 0x000000000000001C"},
      {"cmplw, GPR trace", kCmpl, DEBUG_GPR, "gpr[5] -> 0x0000000000000008"},
      {"mflr, GPR trace", kMflr, DEBUG_GPR, "LR -> 0x0000000000020000"},
      {"mtlr, GPR trace", kMtlr, DEBUG_GPR, "LR <- 0x0000000000000007"},
      {"beq, GPR trace", kBc, DEBUG_GPR, "PC -> 0x0000000000010000"},
      {"bl, GPR trace", kBl, DEBUG_GPR, "LR <- 0x0000000000010004"},
      {"addi, statistics trace", kAddi, DEBUG_PPC_STATS, "ppc_stat::PS_ALU"},
      {"mflr, statistics trace", kMflr, DEBUG_PPC_STATS, "ppc_stat::PS_SPR_MOVE"},
      {"beq, statistics trace", kBc, DEBUG_PPC_STATS, "ppc_stat::PS_TBRANCH"},
      {"bl, statistics trace", kBl, DEBUG_PPC_STATS, "ppc_stat::PS_UBRANCH"},
      {"bl, call graph", kBl, DEBUG_CALL_GRAPH, "call from 0x0000000000010000 to 0x0000000000010100"},
      {"bdnzl, call graph", kBdnzl, DEBUG_CALL_GRAPH, "call from 0x0000000000010000 to 0x0000000000010008"},
  };
  Rig rig;
  rig.mode(64);
  ThreadState* t = rig.thread();
  for (const Row& row : rows) {
    rig.gpr(3) = 1;
    rig.gpr(4) = 7;
    rig.gpr(5) = 8;
    t->CR.value = 0x20000000;  // CR0[EQ]
    t->CTR.value = 3;
    t->LR.value = 0x20000;
    MessageCapture messages;
    {
      Flags on({row.flag});
      EXPECT_EQ(rig.run(row.word, kPC), 1) << row.what;
    }
    EXPECT_TRUE(messages.contains(row.expected)) << row.what << ": " << messages.text();
  }
}

// The signature log only the full GPR accesses keep.
TEST(SemFastQuietCase, SignatureLogTakesTheFullCase) {
  Rig rig;
  rig.mode(64);
  IOPDesc* r = rig.record();
  for (uint32_t word : {kAddi, kRlwinm, kCmpl}) {
    rig.gpr(4) = 7;
    rig.gpr(5) = 8;
    r->isig_gpr_read.mask = r->isig_gpr_written.mask = 0;
    {
      Flags on({DEBUG_ISIG});
      EXPECT_EQ(rig.run(word, kPC), 1) << std::hex << word;
    }
    EXPECT_EQ(r->isig_gpr_read.mask & (1u << 4), 1u << 4) << std::hex << word;
    EXPECT_EQ(r->isig_gpr_read.values[4], 7u) << std::hex << word;
  }
  r->isig_gpr_read.mask = r->isig_gpr_written.mask = 0;
}

// A replayed record leaves the PC alone: the next PC goes to the record.
TEST(SemFastQuietCase, ReplayTakesTheFullCase) {
  Rig rig;
  rig.mode(64);
  ThreadState* t = rig.thread();
  IOPDesc* r = rig.record();
  for (uint32_t word : {kAddi, kRlwinm, kCmpl, kMflr, kBc, kBl}) {
    t->CR.value = 0x20000000;
    r->replay = 1;
    EXPECT_EQ(rig.run(word, kPC), 1) << std::hex << word;
    r->replay = 0;
    EXPECT_EQ(t->PC.value, kPC) << std::hex << word;
  }
}

// An enabled trigger anywhere takes every routine the full way, and the
// trigger on the register a routine (or a register accessor, or the
// completion step) reads or writes fires.
TEST(SemFastQuietCase, EnabledTriggersTakeTheFullCase) {
  Rig rig;
  rig.mode(64);
  ThreadState* t = rig.thread();
  Tcl_Interp* interp = Sim_Globals.interp;
  Tcl_Eval(interp, "set ::quiet_calls {}; proc quiet_rec {args} { lappend ::quiet_calls $args }");
  const struct {
    const char* what;
    Reg_Trigger_Desc** place;
    const char* name;
    const char* kind;
    uint32_t word;
    const char* expected;
  } rows[] = {
      {"rlwinm rA write", &t->GPR[3].trigger, "gpr:3", "write", kRlwinm, "reg gpr:3 val 0x000000000000001C"},
      {"cmplw rB read", &t->GPR[5].trigger, "gpr:5", "read", kCmpl, "reg gpr:5 val 0x0000000000000008"},
      {"mflr LR read", &t->LR.trigger, "lr", "read", kMflr, "reg lr val 0x0000000000020000"},
      {"mtlr LR write", &t->LR.trigger, "lr", "write", kMtlr, "reg lr val 0x0000000000000007"},
      {"bl LR write", &t->LR.trigger, "lr", "write", kBl, "reg lr val 0x0000000000010004"},
      {"bdnzl CTR write", &t->CTR.trigger, "ctr", "write", kBdnzl, "reg ctr val 0x0000000000000002"},
      {"add GPR read", &t->GPR[4].trigger, "gpr:4", "read", kAdd, "reg gpr:4 val 0x0000000000000007"},
      {"add GPR write", &t->GPR[3].trigger, "gpr:3", "write", kAdd,
       "reg gpr:3 val 0x000000000000000F old 0x0000000000000001"},
      {"MSR read of the completion step", &t->MSR.trigger, "msr", "read", kAdd, "reg msr val"},
      {"CR read of bc", &t->CR.trigger, "cr", "read", kBc, "reg cr val"},
      {"CTR write of bdnz", &t->CTR.trigger, "ctr", "write", kBdnz,
       "reg ctr val 0x0000000000000002 old 0x0000000000000003"},
      {"LR read of blr", &t->LR.trigger, "lr", "read", kBlr, "reg lr val 0x0000000000020000"},
  };
  for (const auto& row : rows) {
    rig.gpr(3) = 1;
    rig.gpr(4) = 7;
    rig.gpr(5) = 8;
    t->CTR.value = 3;
    t->LR.value = 0x20000;
    const char* argv[] = {"ppc_trig", row.kind, "quiet_rec"};
    ASSERT_EQ(Reg_Trigger_Subcommand(interp, row.name, row.place, 3, argv, 0), TCL_OK) << row.what;
    Tcl_Eval(interp, "set ::quiet_calls {}");
    EXPECT_EQ(rig.run(row.word, kPC), 1) << row.what;
    const std::string calls = Tcl_GetVar(interp, "::quiet_calls", TCL_GLOBAL_ONLY);
    EXPECT_NE(calls.find(row.expected), std::string::npos) << row.what << ": " << calls;
    Reg_Trigger_Desc_Free(*row.place);
    *row.place = nullptr;
  }
  EXPECT_EQ(Reg_Triggers_Enabled, 0);
}

}  // namespace
