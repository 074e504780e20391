// The chip's notes on DD1.0 defects: each prints its text at its level, and
// the notes that mark or test something do so by their rules.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/utils/cmdline_options.h"
#include "tests/support/message_capture.h"
#include "zem/chip/zem_errata.h"

using pell_test::MessageCapture;

namespace {

// The warnings a call prints with the warning level at `level`.
std::vector<std::string> WarningsAt(int level, const std::function<void()>& call) {
  MessageCapture capture;
  // The level is a global and this function does not put the old value back, so a later caller has
  // to set the level it needs.
  CL_Option_warning_level = level;
  call();
  return capture.warnings();
}

// Runs each note twice: at its own level the captured list must equal the one text, so a second
// warning fails too, and one level lower the list must be empty. A level 3 note is thus silent at
// 2.
TEST(ZemErrata, EachNotePrintsItsTextAtItsLevel) {
  struct Case {
    const char* name;
    std::function<void()> call;
    int level;
    const char* text;
  };
  // The notes that take arguments get values that make them print: 0x1002 is not a multiple of 4,
  // and SPU state 0x1 has the running bit set.
  const Case cases[] = {
      {"260", ZEM_Errata260, 3, "DD1.0 HW Errata #260 - MMIO reads of the io page table cache always return way0."},
      {"235", ZEM_Errata235, 3, "DD1.0 HW Errata #235 - The IO Exception Mask bits do not mask exceptions."},
      {"103", [] { uint64_t e = 0; ZEM_Errata103(&e); }, 3,
       "DD1.0 HW Errata #103 - HW will report alignment error with invalid DMA command error."},
      {"102a", [] { ZEM_Errata102a(0x1002, 4); }, 2,
       "DD1.0 HW Errata #102 - HW will report alignment error for SDCRx dma command,  EA=0x0000000000001002size = 4"},
      {"102b", ZEM_Errata102b, 2, "DD1.0 HW Errata #102 - HW will not detect this dma command error."},
      {"92", ZEM_Errata92, 2,
       "DD1.0 HW Errata #92 - Multiple decrementer events will occur since decrementer is not stopped."},
      {"43", ZEM_Errata43, 2,
       "DD1.0 HW Errata #43 - Data at offset 0x5000 in Privilege 2 area (PV2_ImplRegs) is incorrect."},
      {"21", [] { ZEM_Errata21("SPU_NPC", 0x1); }, 2,
       "DD1.0 HW Errata #21 - cannot write to register SPU_NPC while SPU is running, SPU state=0x1"},
      {"19", ZEM_Errata19, 2, "DD1.0 HW Errata #19 - MFC_DSIR can not be used for translation fault debug."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WarningsAt(c.level, c.call), std::vector<std::string>{c.text}) << c.name;
    EXPECT_TRUE(WarningsAt(c.level - 1, c.call).empty()) << c.name << " printed below its level";
  }
}

TEST(ZemErrata, NotesPrintOnlyWhenTheirConditionHolds) {
  struct Case {
    const char* name;
    std::function<void()> call;
    bool prints;
  };
  // 0x1004 leaves 4 when divided by 8, so it prints, while 0x1010 passes for 32 bytes because it
  // is a multiple of 16. For note 21, bit 0 of the state decides: 0x9 has it, 0x8 does not.
  const Case cases[] = {
      // Below 16 bytes the EA must be a multiple of the size; from 16 on, of 16.
      {"102a 4 bytes at 0x1004", [] { ZEM_Errata102a(0x1004, 4); }, false},
      {"102a 8 bytes at 0x1004", [] { ZEM_Errata102a(0x1004, 8); }, true},
      {"102a 1 byte at 0x1003", [] { ZEM_Errata102a(0x1003, 1); }, false},
      {"102a 32 bytes at 0x1010", [] { ZEM_Errata102a(0x1010, 32); }, false},
      {"102a 32 bytes at 0x1008", [] { ZEM_Errata102a(0x1008, 32); }, true},
      {"21 stopped SPU", [] { ZEM_Errata21("SPU_NPC", 0x8); }, false},
      {"21 running and waiting", [] { ZEM_Errata21("SPU_NPC", 0x9); }, true},
  };
  // Both notes print from level 2 on, so at level 3 a silent call can only be due to the
  // condition.
  for (const Case& c : cases) EXPECT_EQ(!WarningsAt(3, c.call).empty(), c.prints) << c.name;
}

TEST(ZemErrata, Note91PrintsInsideItsWindowOnly) {
  struct Case {
    uint64_t mark, count;
    bool prints;
  };
  const Case cases[] = {
      {0, 10, false},   // 10 or less never prints
      {0, 5, false},
      {100, 10, false},
      {100, 11, true},  // above 10 and below mark + 10
      {100, 109, true},
      {100, 110, false},
      {0, 11, false},   // mark 0: the window (10, 10) is empty
  };
  for (const Case& c : cases) {
    uint64_t mark = 0;
    // The last argument picks the action: 2 stores the count as the mark, 1 tests a count against
    // the mark, 0 clears the mark.
    ZEM_Errata91(c.mark, &mark, 2);
    ASSERT_EQ(mark, c.mark);
    EXPECT_EQ(!WarningsAt(3, [&] { ZEM_Errata91(c.count, &mark, 1); }).empty(), c.prints)
        << "mark " << c.mark << " count " << c.count;
  }
  // Starting from 50 shows that action 0 writes zero and does not store the count 7.
  uint64_t mark = 50;
  ZEM_Errata91(7, &mark, 0);
  EXPECT_EQ(mark, 0u);
}

TEST(ZemErrata, Note103MarksTheDmaErrorWordAnd190ItsStatusImage) {
  // 0x10 becomes 0x11: the note sets bit 0 and keeps the bits already there.
  uint64_t dma_error = 0x10;
  ZEM_Errata103(&dma_error);
  EXPECT_EQ(dma_error, 0x11u);
  // 190 prints once in a program run, and ORs its bits every time.
  uint64_t status = 0x100;
  // The once-only state lasts for the whole process, so a call to note 190 earlier in the same run
  // would leave `first` empty.
  std::vector<std::string> first = WarningsAt(3, [&] { ZEM_Errata190(&status, 0x2); });
  std::vector<std::string> second = WarningsAt(3, [&] { ZEM_Errata190(&status, 0x4); });
  EXPECT_EQ(status, 0x106u);
  EXPECT_EQ(first, std::vector<std::string>{
                       "DD1.0 HW Errata #190 - HW will return nonzero priority for TSR of disabled thread."});
  EXPECT_TRUE(second.empty());
}

}  // namespace
