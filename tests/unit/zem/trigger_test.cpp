// The chip's triggers: the words reach the procedure as one list argument,
// exactly as given, and nothing runs without an association.
#include <gtest/gtest.h>

#include <string>

#include "common/tcl/core/triggers.h"
#include "tests/support/sim_startup.h"
#include "zem/chip/vorn_chip.h"

namespace {

TEST(ZemTrigger, WordsArriveAsOneListArgument) {
  pell_test::Simulator sim;
  ASSERT_EQ(sim.eval("set ::zem_probe {}; set ::zem_ran 0; proc zem_probe {args} {"
                     " set ::zem_ran 1; set ::zem_probe $args; return 7 }"),
            TCL_OK);
  // Not associated: nothing is called.
  EXPECT_EQ(ZEM_TriggerFire("SPU_START", {"sim", "m", "mcm", "0", "spu", "2"}), 0);
  EXPECT_EQ(sim.result_of("set ::zem_ran"), "0");
  ASSERT_EQ(Assoc_Trigger_Set("SPU_START", "zem_probe"), 1);
  // A machine name with script text in it stays one word of the list.
  ZEM_TriggerFire("SPU_START", {"sim", "m [set ::zem_ran 99]", "mcm", "1", "spu", "3"});
  EXPECT_EQ(sim.result_of("set ::zem_ran"), "1");
  EXPECT_EQ(sim.result_of("llength $::zem_probe"), "1");
  EXPECT_EQ(sim.result_of("lindex $::zem_probe 0 1"), "m [set ::zem_ran 99]");
  EXPECT_EQ(sim.result_of("lrange [lindex $::zem_probe 0] 2 end"), "mcm 1 spu 3");
  Assoc_Trigger_Clear("SPU_START");
}

}  // namespace
