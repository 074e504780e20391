// The pipeline event trace: the line stamp (a pending cycle, else the
// machine's cycle count when the console format asks for it) and the
// fetch and decode lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/processor/decoder.h"
#include "common/utils/cmdline_options.h"
#include "common/utils/debug_flags.h"
#include "cyclesim/core/core_trace.h"
#include "tests/support/sim_startup.h"

namespace {

// The simulator's output stream caught in memory while the object lives.
class OutputCapture {
 public:
  OutputCapture() : saved_(Sim_OutputStream) { Sim_OutputStream = open_memstream(&buffer_, &size_); }
  ~OutputCapture() {
    std::fclose(Sim_OutputStream);
    Sim_OutputStream = saved_;
    std::free(buffer_);
  }
  std::string text() {
    std::fflush(Sim_OutputStream);
    return std::string(buffer_, size_);
  }

 private:
  FILE* saved_;
  char* buffer_ = nullptr;
  size_t size_ = 0;
};

class CoreTraceTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_format_ = Sim_Globals.console_format; }
  void TearDown() override {
    Sim_Globals.console_format = saved_format_;
    CoreTrace_set_stamp(0);
  }
  pell_test::Simulator sim_;
  uint32_t saved_format_ = 0;
};

TEST_F(CoreTraceTest, ALineStartsWithThePendingStampElseTheMachinesCycles) {
  const struct {
    uint32_t format;
    uint64_t stamp;
    const char* want;
  } cases[] = {
      {0, 0, "FETCH:  T=3 PC=0x0000000000001000\n"},
      {CONSOLE_FORMAT_CYCLES, 0, "0: FETCH:  T=3 PC=0x0000000000001000\n"},
      {CONSOLE_FORMAT_CYCLES, 101, "101: FETCH:  T=3 PC=0x0000000000001000\n"},
      {0, 7, "7: FETCH:  T=3 PC=0x0000000000001000\n"},
      {CONSOLE_FORMAT_INSTRUCTIONS, 0, "FETCH:  T=3 PC=0x0000000000001000\n"},
  };
  for (const auto& k : cases) {
    Sim_Globals.console_format = k.format;
    CoreTrace_set_stamp(k.stamp);
    OutputCapture out;
    CoreTrace_fetch(3, 0x1000);
    EXPECT_EQ(out.text(), k.want) << k.format << "/" << k.stamp;
    EXPECT_EQ(CoreTrace_pending_stamp(), 0u) << "the line took the stamp";
  }
}

TEST_F(CoreTraceTest, TheStampIsUsedOnceAndAppendsCarryNoPrefix) {
  Sim_Globals.console_format = 0;
  OutputCapture out;
  CoreTrace_set_stamp(42);
  CoreTrace_printf("ISSUE:  T=%d", 1);
  CoreTrace_append(" DATA");
  CoreTrace_append("\n");
  CoreTrace_printf("next\n");
  EXPECT_EQ(out.text(), "42: ISSUE:  T=1 DATA\nnext\n");
}

TEST_F(CoreTraceTest, FetchAndDecodeLines) {
  Sim_Globals.console_format = 0;
  const InstrInfo* table = InstrInfo_GetTable(0);
  const InstrInfo* add = nullptr;
  for (uint32_t i = 1; i < InstrInfo_Count() && !add; ++i)
    if (std::string(table[i].mnemonic) == "add") add = &table[i];
  ASSERT_NE(add, nullptr);
  OutputCapture out;
  CoreTrace_ifetch(2, 17, 0x100, add);
  CoreTrace_serializes_ifetch(2, 17, 0x100, add);
  CoreTrace_decode(2, 9, 0, 0x100, 17, add);
  const CoreTraceFetchEvent events[] = {FETCH_ICACHE_RETURN, FETCH_ICACHE_MISS, FETCH_IERAT_MISS, FETCH_ITLB_MISS,
                                        FETCH_ITLB_DONE,     FETCH_ITLB_FAULT,  FETCH_XLATE_FAULT};
  for (CoreTraceFetchEvent e : events) CoreTrace_fetch_event(0xFFFFFFFFFFFFFFFCull, e);
  EXPECT_EQ(out.text(),
            "IFETCH: T=2 fseq=17 PC=0x0000000000000100 add\n"
            "SERIALIZES IFETCH: T=2 fseq=17 PC=0x0000000000000100 add\n"
            "DECODE: T=2 seq=9 iid=0 PC=0x0000000000000100 fseq=17 (add)\n"
            "FETCH:  PC=0xFFFFFFFFFFFFFFFC ICACHE return.\n"
            "FETCH:  PC=0xFFFFFFFFFFFFFFFC ICACHE miss.\n"
            "FETCH:  PC=0xFFFFFFFFFFFFFFFC IERAT miss.\n"
            "FETCH:  PC=0xFFFFFFFFFFFFFFFC ITLB miss.\n"
            "FETCH:  PC=0xFFFFFFFFFFFFFFFC ITLB done.\n"
            "FETCH:  PC=0xFFFFFFFFFFFFFFFC ITLB fault.\n"
            "FETCH:  PC=0xFFFFFFFFFFFFFFFC XLATE fault.\n");
}

TEST_F(CoreTraceTest, TheTraceIsOnWithTheFlag) {
  const int saved = DebugFlag_Level[DEBUG_TESSVAR];
  DebugFlag_Level[DEBUG_TESSVAR] = 0;
  EXPECT_FALSE(CoreTrace_on());
  DebugFlag_Level[DEBUG_TESSVAR] = 1;
  EXPECT_TRUE(CoreTrace_on());
  DebugFlag_Level[DEBUG_TESSVAR] = saved;
}

}  // namespace
