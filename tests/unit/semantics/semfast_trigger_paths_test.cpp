// The register accessors of the semantic routines have an inline common
// case that only moves the value; a register with a trigger record must
// still reach the full access, which fires the trigger. Each row puts one
// trigger on one register and runs an instruction that reads or writes it.
#include <gtest/gtest.h>

#include <string>

#include <tcl.h>

#include "common/processor/reg_trigger.h"
#include "common/tcl/triggers.h"
#include "tests/unit/semantics/fixed_test_support.h"

namespace {

using namespace fixed_test;

constexpr uint64_t kPC = 0x10000;

// B-form and XL-form branch words.
constexpr uint32_t B(uint32_t bo, uint32_t bi, uint32_t bd) { return (16u << 26) | (bo << 21) | (bi << 16) | bd; }
constexpr uint32_t Bclr(uint32_t bo, uint32_t bi) { return (19u << 26) | (bo << 21) | (bi << 16) | (16u << 1); }

TEST(SemFastPaths, TriggeredRegistersTakeTheFullAccess) {
  Rig rig;
  rig.mode(64);
  ThreadState* t = rig.thread();
  Tcl_Interp* interp = Sim_Globals.interp;
  if (!Assoc_Trigger_Global) Assoc_Triggers_Init();
  Tcl_Eval(interp, "set ::fast_calls {}; proc fast_rec {args} { lappend ::fast_calls $args }");

  const struct {
    const char* what;
    Reg_Trigger_Desc** place;
    const char* name;
    const char* kind;
    uint32_t word;
    const char* expected;  // in the arguments the procedure received
  } rows[] = {
      {"GPR read", &t->GPR[4].trigger, "gpr:4", "read", X(266, 3, 4, 5), "reg gpr:4 val 0x0000000000000007"},
      {"GPR write", &t->GPR[3].trigger, "gpr:3", "write", X(266, 3, 4, 5),
       "reg gpr:3 val 0x000000000000000F old 0x0000000000000001"},
      {"MSR read of the completion step", &t->MSR.trigger, "msr", "read", X(266, 3, 4, 5), "reg msr val"},
      {"CR read of bc", &t->CR.trigger, "cr", "read", B(12, 2, 8), "reg cr val"},
      {"CTR write of bdnz", &t->CTR.trigger, "ctr", "write", B(16, 0, 8),
       "reg ctr val 0x0000000000000002 old 0x0000000000000003"},
      {"LR read of blr", &t->LR.trigger, "lr", "read", Bclr(20, 0), "reg lr val 0x0000000000020000"},
  };
  for (const auto& row : rows) {
    rig.gpr(3) = 1;
    rig.gpr(4) = 7;
    rig.gpr(5) = 8;
    t->CTR.value = 3;
    t->LR.value = 0x20000;
    const char* argv[] = {"ppc_trig", row.kind, "fast_rec"};
    ASSERT_EQ(Reg_Trigger_Subcommand(interp, row.name, row.place, 3, argv, 0), TCL_OK) << row.what;
    Tcl_Eval(interp, "set ::fast_calls {}");
    EXPECT_EQ(rig.run(row.word, kPC), 1) << row.what;
    const std::string calls = Tcl_GetVar(interp, "::fast_calls", TCL_GLOBAL_ONLY);
    EXPECT_NE(calls.find(row.expected), std::string::npos) << row.what << ": " << calls;
    Reg_Trigger_Desc_Free(*row.place);
    *row.place = nullptr;
  }
}

}  // namespace
