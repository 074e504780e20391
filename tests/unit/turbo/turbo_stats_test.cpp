// The translator's statistics: the exit-reason names, the report only in
// the translated modes, its blocks by what was counted, and the xframe
// counters that printing resets.
#include <gtest/gtest.h>

#include <string>

#include "common/emat/emat.h"
#include "common/machines/machine/generic_machine.h"
#include "common/turbo/crack_table.h"
#include "common/turbo/turbo.h"
#include "common/turbo/turbo_stats.h"
#include "common/turbo/xframe.h"
#include "tests/support/message_capture.h"
#include "tests/support/sim_startup.h"

namespace {

TEST(TurboStats, ExitReasonNamesInCodeOrder) {
  const struct {
    uint32_t reason;
    const char* name;
  } cases[] = {
      {EXIT_ALIGN, "align"},           {EXIT_LIMIT, "limit"},
      {EXIT_FETCH, "fetch"},           {EXIT_NOT_SURE_6, "not sure"},
      {EXIT_INTERRUPT, "interrupt"},   {EXIT_DELAY_1000, "delay_1000"},
      {EXIT_MSR_DONE, "msr (done)"},   {EXIT_MSR_NOT_DONE, "msr (not done)"},
      {EXIT_READ, "read"},             {EXIT_NOT_SURE_19, "not sure"},
      {EXIT_UNKNOWN, "unknown"},       {EXIT_WRITE, "write"},
      {EXIT_NOT_SURE_26, "not sure"},  {EXIT_OTHER_RESERVATION, "other exit reservation"},
      {EXIT_LITTLE_ENDIAN, "little_endian"}, {EXIT_VSX, "vsx"},
      {EXIT_XFLUSH, "xflush"},         {EXIT_PA_PCTRIGGER, "pa_pctrigger"},
      {EXIT_EA_MEMTRIGGER, "ea_memtrigger"}, {EXIT_MSR_W_REGTRIGGER, "msr_w_regtrigger"},
      {EXIT_PTURBO_UNSAFE, "PTurbo unsafe"}, {EXIT_AMOUNT_TOO_SMALL, "amount-too-small"},
      {43, "no-emat"},                 {44, "not sure"},
      {0xFFFFFFFFu, "not sure"},
  };
  for (const auto& c : cases) EXPECT_STREQ(jit_exit_reason_name(c.reason), c.name) << c.reason;
}

class TurboReport : public ::testing::Test {
 protected:
  void SetUp() override {
    turbo_init();
    turbo_stats_reset();
    machine_ = sim_.machine("turbo_stats");
    ASSERT_NE(machine_, nullptr);
  }
  // The report of the mode; the map's zap report, which prints what changed
  // since it last printed, is brought up to date first.
  std::string Report(int32_t mode) {
    machine_->mode = mode;
    {
      pell_test::MessageCapture earlier;
      emat_print_zaps();
    }
    pell_test::MessageCapture capture(pell_test::MessageCapture::Form::Console);
    turbo_print_stats(machine_);
    return capture.plain();
  }
  pell_test::Simulator sim_;
  GenericMachine* machine_ = nullptr;
};

TEST_F(TurboReport, PrintsOnlyInTheTranslatedModes) {
  turbo_count_exit(EXIT_LIMIT);
  for (int32_t mode : {0, 2, 4, 5, 6, 7, 8, 10, 11, 12}) EXPECT_EQ(Report(mode), "") << "mode " << mode;
  for (int32_t mode : {1, 3, 9}) {
    EXPECT_NE(Report(mode).find("======== JIT ========\n"), std::string::npos) << "mode " << mode;
  }
}

TEST_F(TurboReport, NoExitsGiveTheBannersAlone) {
  EXPECT_EQ(Report(1), "======== JIT ========\n===== xframe ======\n");
}

TEST_F(TurboReport, NonzeroReasonsAndTheUnknownBlock) {
  turbo_count_exit(EXIT_LIMIT);
  turbo_count_exit(EXIT_LIMIT);
  turbo_count_exit(EXIT_UNKNOWN);
  turbo_count_unknown(1, -1);        // add
  turbo_count_unknown(374, 7);       // support, code 7
  turbo_count_unknown(506, 0);       // out of range: not counted
  turbo_count_unknown(0xFFFFFFFFu, 0);
  xframe_counters().made = 3;
  const std::string report = Report(9);
  EXPECT_EQ(report,
            "======== JIT ========\n"
            "    limit               =         2\n"
            "    unknown             =         1\n"
            "\t======== unknown frequency ========\n"
            "\t    add            =         1\n"
            "\t    support        =         1\n"
            "\t======== sim support codes ========\n"
            "\t      7=         1\n"
            "===== xframe ======\n"
            "    xframe_new  = 3\n");
  // The exit counters stay; the xframe counters were reset by printing.
  EXPECT_EQ(Report(3),
            "======== JIT ========\n"
            "    limit               =         2\n"
            "    unknown             =         1\n"
            "\t======== unknown frequency ========\n"
            "\t    add            =         1\n"
            "\t    support        =         1\n"
            "\t======== sim support codes ========\n"
            "\t      7=         1\n"
            "===== xframe ======\n");
}

TEST_F(TurboReport, UnknownCountsWithoutUnknownExitsAreNotPrinted) {
  turbo_count_unknown(13, -1);
  EXPECT_EQ(Report(1), "======== JIT ========\n===== xframe ======\n");
}

// An instruction run in place (by the in-place run or by its slot's host
// code) makes one count, by its crack number, that stands for an unknown
// exit as well: the report, the exit count and the per-crack count add it
// to the exits counted as such, and a reset clears it.
TEST_F(TurboReport, InstructionsRunInPlaceCountAsUnknownExits) {
  const struct {
    const char* name;
    void (*count)();
    uint32_t unknown, add;  // turbo_exit_count(EXIT_UNKNOWN), turbo_unknown_count(1)
    const char* report;
  } cases[] = {
      {"in place alone",
       [] {
         turbo_count_in_place(1, -1);
         turbo_count_in_place(1, -1);
       },
       2, 2,
       "======== JIT ========\n"
       "    unknown             =         2\n"
       "\t======== unknown frequency ========\n"
       "\t    add            =         2\n"
       "===== xframe ======\n"},
      {"a crack number out of range",
       [] { turbo_count_in_place(506, -1); },
       1, 0,
       "======== JIT ========\n"
       "    unknown             =         1\n"
       "\t======== unknown frequency ========\n"
       "===== xframe ======\n"},
      {"with exits and the support instruction",
       [] {
         turbo_count_exit(EXIT_UNKNOWN);
         turbo_count_unknown(1, -1);
         turbo_count_in_place(1, -1);
         turbo_count_in_place(374, 7);
       },
       3, 2,
       "======== JIT ========\n"
       "    unknown             =         3\n"
       "\t======== unknown frequency ========\n"
       "\t    add            =         2\n"
       "\t    support        =         1\n"
       "\t======== sim support codes ========\n"
       "\t      7=         1\n"
       "===== xframe ======\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    turbo_stats_reset();
    c.count();
    EXPECT_EQ(turbo_exit_count(EXIT_UNKNOWN), c.unknown);
    EXPECT_EQ(turbo_unknown_count(1), c.add);
    EXPECT_EQ(Report(1), c.report);
    turbo_stats_reset();
    EXPECT_EQ(turbo_exit_count(EXIT_UNKNOWN), 0u);
    EXPECT_EQ(turbo_unknown_count(1), 0u);
    EXPECT_EQ(turbo_unknown_count(374), 0u);
    EXPECT_EQ(Report(1), "======== JIT ========\n===== xframe ======\n");
  }
}

}  // namespace
