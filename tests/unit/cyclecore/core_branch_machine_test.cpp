// Every cycle thread of a machine gets its branch predictors when the core
// is built, and a BTAC geometry no table can be built from refuses the
// switch into the CYCLE mode without ending the session.
#include <string>

#include "common/machines/machine/generic_machine.h"
#include "common/machines/machine/machine_modes.h"
#include "common/machines/record/machine_record.h"
#include "common/machines/record/simulation_modes.h"
#include "core_config_fixture.h"
#include "common/processor/core/processor_hooks.h"
#include "cyclesim/core/front/core_branch.h"
#include "cyclesim/core/core_state.h"

namespace core_test {
namespace {

// The two cases differ in per_thread_bhts alone. Both reuse the machine name core_bp, so the
// second pass also shows that nothing of the first machine's cycle records is left over.
TEST_F(CoreConfigTest, CycleThreadsGetTheirPredictors) {
  struct Case {
    const char* per_thread_bhts;
    bool shared;
  } cases[] = {{"on", false}, {"off", true}};
  for (const Case& k : cases) {
    GenericMachine* m = sim_.machine("core_bp", {{"cpus", "1"},
                                                  {"processor/number_of_threads", "2"},
                                                  {"core/configured", "yes"},
                                                  {"core/per_thread_bhts", k.per_thread_bhts},
                                                  {"core/lrstack_size", "6"}});
    ASSERT_NE(m, nullptr) << k.per_thread_bhts;
    EXPECT_EQ(ModelsOf(m).threads, nullptr) << "a new machine starts without the records of one before it";
    Machine_RequestModeSwitch(m, SIM_MODE_CYCLE);
    ASSERT_EQ(m->mode, SIM_MODE_CYCLE);
    // This has to hold before threads[1] is read below, which is why it is an assertion that ends
    // the test.
    ASSERT_EQ(ModelsOf(m).num_threads, 2u);
    CycleThreadState* t0 = ModelsOf(m).threads[0];
    CycleThreadState* t1 = ModelsOf(m).threads[1];
    ASSERT_NE(t0->bpred, nullptr);
    ASSERT_NE(t1->bpred, nullptr);
    ASSERT_NE(t0->btac, nullptr);
    EXPECT_NE(t0->bpred->global, nullptr);
    // With the setting off, the second thread points at the first one's global table and must not
    // own it; with it on, each has its own.
    EXPECT_EQ(t1->bpred->global == t0->bpred->global, k.shared) << k.per_thread_bhts;
    EXPECT_TRUE(t0->bpred->owns_tables);
    EXPECT_EQ(t1->bpred->owns_tables, !k.shared);
    EXPECT_EQ(t0->bpred->link_stack.a_size, 6);
    EXPECT_EQ(t0->bpred->branch_count, t0->config->bp_ghv_init_count);
    // The functional branch semantics reach the thread's tables.
    const uint32_t before = t0->bpred->ghv;
    // The call goes through the hook table with a functional thread, so it covers the path from
    // that thread to its cycle record.
    Processor_Hooks.cycle_core.branch_pred_update(t0->thread, 0x1000, 1);
    // A combined predictor shifts in a 1 for the taken branch: a history of 0b101 becomes 0b1011,
    // cut to ghv_mask. Other types leave the history alone.
    EXPECT_EQ(t0->bpred->ghv, t0->config->bp_type == BP_COMBINED ? ((before << 1) | 1) & t0->config->ghv_mask : before);
    Machine_RequestModeSwitch(m, SIM_MODE_SIMPLE);
    EXPECT_EQ(m->mode, SIM_MODE_SIMPLE);
    Machine_Quit(m);
  }
}

TEST_F(CoreConfigTest, RefusedBTACGeometryRefusesTheSwitch) {
  GenericMachine* m = sim_.machine("core_btac", {{"core/configured", "yes"}, {"core/btac_table_num_sets", "12"}});
  ASSERT_NE(m, nullptr);
  // The capture must exist before the switch is requested, because the message is raised during
  // it.
  pell_test::MessageCapture capture;
  Machine_RequestModeSwitch(m, SIM_MODE_CYCLE);
  EXPECT_TRUE(capture.has(MSG_KIND_FATAL_ERROR, "BTAC_table_init: non-power-of-2 num_sets = 12")) << capture.text();
  EXPECT_NE(m->mode, SIM_MODE_CYCLE);
  // A refused switch leaves no core array behind, and the machine can still be quit normally.
  EXPECT_EQ(ModelsOf(m).core_array, nullptr);
  Machine_Quit(m);
}

}  // namespace
}  // namespace core_test
