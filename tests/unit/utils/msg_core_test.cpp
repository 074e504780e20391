// The message core: kinds, quiet settings, warning levels, prefixes, repeat
// folding, the hook, the helpers that print through it, and the end of the
// process on an internal error.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "common/common/runtime/callback.h"
#include "common/common/runtime/sim_stop.h"
#include "common/tsim/src/tsim.h"
#include "common/tsim/src/tsim_diag.h"
#include "common/utils/base_object.h"
#include "common/utils/cmdline_options.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "msg_test_support.h"

namespace {

using MsgCoreTest = MsgOutputTest;

TEST_F(MsgCoreTest, ConsoleLineOfEachKind) {
  struct Case {
    void (*emit)();
    const char* expected;
  };
  // MESSAGE and MESSAGE_ALWAYS print their text as it stands, so "plain 2" runs straight into
  // "always"; the other kinds add a label and a newline of their own. A MESSAGE with empty text
  // prints nothing.
  const Case cases[] = {
      {[] { WARNING(1, "w %d", 1); }, "WARNING: w 1\n"},
      {[] { INFO("i %s", "x"); }, "INFO: i x\n"},
      {[] { MESSAGE("plain %d", 2); }, "plain 2"},
      {[] { MESSAGE_ALWAYS("always\n"); }, "always\n"},
      {[] { DEBUG_MESSAGE("GPR", nullptr, nullptr, "r3 <- 0x%x", 5); }, "DEBUG: GPR : r3 <- 0x5\n"},
      {[] { FATAL_ERROR("file.cpp", 10, "bad %s", "thing"); }, "FATAL ERROR: bad thing\n"},
      {[] { MESSAGE("%s", ""); }, ""},
  };
  // The cases print back to back into one stream, so the expected pieces are joined and compared
  // once. That also catches stray output between two kinds.
  std::string expected;
  for (const Case& c : cases) {
    c.emit();
    expected += c.expected;
  }
  EXPECT_EQ(Output(), expected);
}

TEST_F(MsgCoreTest, FatalErrorRequestsStopAndReturns) {
  // Cleared first so that the bits tested below can come only from this call; the fixture puts the
  // old word back.
  Sim_StopWord = 0;
  FATAL_ERROR(__FILE__, __LINE__, "no memory");
  // The masked value is compared with the whole constant, so each of its bits has to be set.
  // Getting here at all shows that FATAL_ERROR returns to its caller.
  EXPECT_EQ(Sim_StopWord & SIM_STOP_ZORVA_ERROR, SIM_STOP_ZORVA_ERROR);
}

TEST_F(MsgCoreTest, LongTextIsCutTo4095Characters) {
  // 6000 characters are well past the limit. MESSAGE adds neither label nor newline, so all 4095
  // characters kept are text.
  std::string big(6000, 'a');
  MESSAGE("%s", big.c_str());
  EXPECT_EQ(Output(), std::string(4095, 'a'));
}

TEST_F(MsgCoreTest, CutLineKeepsItsNewline) {
  std::string big(6000, 'b');
  WARNING(2, "%s", big.c_str());
  // A second line shows that the newline survived the cut: without it "INFO: next" would be glued
  // to the last 'b'.
  INFO("next");
  // "WARNING: " and the text are cut to 4094 characters, then the newline.
  EXPECT_EQ(Output(), "WARNING: " + std::string(4094 - 9, 'b') + "\nINFO: next\n");
}

TEST_F(MsgCoreTest, VeryQuietDropsOnlyNoticesAndTraces) {
  struct Case {
    const char* name;
    void (*emit)();
    bool printed;
  };
  const Case cases[] = {
      {"MESSAGE", [] { MESSAGE("m\n"); }, false},
      {"INFO", [] { INFO("i"); }, false},
      {"DEBUG", [] { DEBUG_MESSAGE("GPR", nullptr, nullptr, "d"); }, false},
      {"WARNING", [] { WARNING(2, "w"); }, true},
      {"MESSAGE_ALWAYS", [] { MESSAGE_ALWAYS("a\n"); }, true},
      {"FATAL_ERROR", [] { FATAL_ERROR(__FILE__, __LINE__, "f"); }, true},
  };
  CL_Option_very_quiet = 1;
  for (const Case& c : cases) {
    // Output() returns everything since the test began, so a case counts as printed when the text
    // has grown across its call. The FATAL_ERROR case also sets the stop word, which the fixture
    // restores.
    std::string before = Output();
    c.emit();
    EXPECT_EQ(Output().size() > before.size(), c.printed) << c.name;
  }
}

TEST_F(MsgCoreTest, WarningLevelAgainstSetting) {
  struct Case {
    int level;
    int setting;
    bool printed;
  };
  // A warning is printed when its level is not above the setting: 2 against 3 passes, 4 against 3
  // does not, and level 0 passes even at setting 0.
  const Case cases[] = {
      {3, 3, true}, {3, 0, false}, {0, 0, true}, {2, 3, true}, {4, 3, false}, {1, 1, true}, {2, 1, false},
  };
  for (const Case& c : cases) {
    CL_Option_warning_level = c.setting;
    std::string before = Output();
    // Both numbers are in the text so that no two cases print the same line. An equal text would
    // be folded as a repeat, and the output would not grow although the level lets it through.
    WARNING(c.level, "level %d setting %d", c.level, c.setting);
    EXPECT_EQ(Output().size() > before.size(), c.printed) << c.level << " vs " << c.setting;
  }
}

TEST_F(MsgCoreTest, RepeatFoldingAt8000) {
  Sim_Globals.console_format = CONSOLE_FORMAT_CYCLES | CONSOLE_FORMAT_INSTRUCTIONS;
  // The first of the 8001 warnings is printed and the other 8000 are counted. The note is already
  // there on the next line, before any different text arrives, so reaching 8000 is enough to bring
  // it out.
  for (int i = 0; i < 8001; i++) WARNING(2, "same text");
  EXPECT_EQ(Output(), "WARNING: 0: (0): same text\nPrevious Message Repeated 8000 times\n");
  WARNING(2, "other text");
  EXPECT_EQ(Output(),
            "WARNING: 0: (0): same text\nPrevious Message Repeated 8000 times\n"
            "Previous Message Repeated 8000 times\nWARNING: 0: (0): other text\n");
}

TEST_F(MsgCoreTest, FoldingComparesTextNotPrefix) {
  // The second line carries another prefix; only the texts are compared.
  Sim_Globals.console_format = 0;
  WARNING(2, "disk busy");
  Sim_Globals.console_format = CONSOLE_FORMAT_CYCLES;
  WARNING(2, "disk busy");
  // A different text ends the run, so the count comes out first and the INFO line follows with the
  // cycle prefix now in force. The folded second warning leaves no trace of its own prefix.
  INFO("next");
  EXPECT_EQ(Output(), "WARNING: disk busy\nPrevious Message Repeated 1 times\nINFO: 0: next\n");
}

TEST_F(MsgCoreTest, FoldingByKindAndMode) {
  struct Case {
    const char* name;
    bool regression;
    void (*emit)();
    const char* expected;
  };
  // Each case emits the same line three times. Where folding applies, one line is printed and the
  // other two are counted, hence "Repeated 2 times"; otherwise all three lines appear.
  const Case cases[] = {
      {"warnings fold", false, [] { WARNING(2, "x"); }, "WARNING: x\nPrevious Message Repeated 2 times\n"},
      {"info folds", false, [] { INFO("x"); }, "INFO: x\nPrevious Message Repeated 2 times\n"},
      {"regression never folds", true, [] { WARNING(2, "x"); }, "WARNING: x\nWARNING: x\nWARNING: x\n"},
      {"debug never folds", false, [] { DEBUG_MESSAGE("EMIT", nullptr, nullptr, "x"); },
       "DEBUG: EMIT : x\nDEBUG: EMIT : x\nDEBUG: EMIT : x\n"},
      {"plain messages never fold", false, [] { MESSAGE("x\n"); }, "x\nx\nx\n"},
  };
  for (const Case& c : cases) {
    std::string before = Output();
    CL_Option_regression = c.regression;
    for (int i = 0; i < 3; i++) c.emit();
    // Writes out the pending count now. Left pending, it would show up in the output of the next
    // case instead of this one.
    Message_FlushRepeats();
    CL_Option_regression = 0;
    EXPECT_EQ(Output().substr(before.size()), c.expected) << c.name;
  }
}

TEST_F(MsgCoreTest, PlainMessageAndDebugEndPendingRepeats) {
  WARNING(2, "w");
  WARNING(2, "w");
  MESSAGE("m\n");
  // The same "w" is printed in full again: a plain message in between not only brings out the
  // count but also ends the run, so this warning starts a new one.
  WARNING(2, "w");
  WARNING(2, "w");
  DEBUG_MESSAGE("EMIT", nullptr, nullptr, "d");
  EXPECT_EQ(Output(),
            "WARNING: w\nPrevious Message Repeated 1 times\nm\n"
            "WARNING: w\nPrevious Message Repeated 1 times\nDEBUG: EMIT : d\n");
}

TEST_F(MsgCoreTest, PrefixPartsInOrder) {
  struct Case {
    uint32_t format;
    const char* extra;
    const char* pattern;
  };
  // The last row sets the five low bits together and so fixes the order of the parts: delta, wall
  // time, cycles, instruction count in parentheses, then the caller's extra text. Each part ends
  // in a colon and a blank.
  const Case cases[] = {
      {0, nullptr, ""},
      {0, "0:1", "0:1: "},
      {CONSOLE_FORMAT_CYCLES, nullptr, "0: "},
      {CONSOLE_FORMAT_INSTRUCTIONS, nullptr, "\\(0\\): "},
      {CONSOLE_FORMAT_CYCLES | CONSOLE_FORMAT_INSTRUCTIONS, "0:1", "0: \\(0\\): 0:1: "},
      {CONSOLE_FORMAT_WALLTIME, nullptr, "[0-9]{2}:[0-9]{2}:[0-9]{2}: "},
      {CONSOLE_FORMAT_DELTA, nullptr, "delta [0-9]+: "},
      // The MCM-name bit belongs to the console device, not to messages.
      {CONSOLE_FORMAT_MCM_NAME, nullptr, ""},
      {31, "t", "delta [0-9]+: [0-9]{2}:[0-9]{2}:[0-9]{2}: 0: \\(0\\): t: "},
  };
  for (const Case& c : cases) {
    Sim_Globals.console_format = c.format;
    std::string prefix = Message_Prefix(nullptr, c.extra);
    // Patterns are used because delta and wall time differ from run to run. regex_match has to
    // cover the whole prefix, so the empty pattern accepts nothing but an empty prefix.
    EXPECT_TRUE(std::regex_match(prefix, std::regex(c.pattern))) << c.format << ": '" << prefix << "'";
  }
}

// Jobs_Message takes a va_list, which a test body cannot build from plain arguments. This wrapper
// and the two after it turn a variadic call into one, and keep va_start and va_end paired around
// the call.
void Jobs_Message_Of(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  Jobs_Message(fmt, ap);
  va_end(ap);
}

void Jobs_Fatal_Of(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  Jobs_FatalError(fmt, ap);
  va_end(ap);
}

void Task_Message_Of(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  Task_Message(fmt, ap);
  va_end(ap);
}

TEST_F(MsgCoreTest, KernelReportsCarryTheirPrefix) {
  Sim_StopWord = 0;
  Jobs_Message_Of("queue %d\n", 3);
  Jobs_Fatal_Of("broken %s", "job");
  // The level is saved and put back by hand because MsgOutputTest does not cover debug flags; a
  // changed level would carry over into later tests.
  const int saved = DebugFlag_Get(DEBUG_TASK);
  // Task_Message depends on the TASK flag: at level 0 "silent" must leave nothing in the output,
  // at level 1 the text comes out as a debug line. The two job reports above appear without any
  // flag being set here.
  DebugFlag_Set(DEBUG_TASK, 0);
  Task_Message_Of("silent");
  DebugFlag_Set(DEBUG_TASK, 1);
  Task_Message_Of("task %d", 7);
  DebugFlag_Set(DEBUG_TASK, saved);
  EXPECT_EQ(Output(), "jobs : queue 3\nFATAL ERROR: jobs : broken job\nDEBUG: TASK : task 7\n");
  // Jobs_FatalError takes the same route as FATAL_ERROR, so it must request the stop as well as
  // print.
  EXPECT_NE(Sim_StopWord & SIM_STOP_ZORVA_ERROR, 0u);
}

TEST_F(MsgCoreTest, CurrentJobPrefixColourAndSilence) {
  struct Case {
    const char* name;
    const char* prefix;
    char colour;
    uint32_t flags;
    char mode;
    const char* fmt;
    const char* expected;
  };
  // Mode 'p' wraps the text in tags, 'd' in terminal escapes, and 'n' leaves it plain. The job's
  // prefix goes inside the colour, as in "<g>j r3 = 5</g>", and its per cent sign is not read as a
  // format. With flags 1 the line is dropped altogether.
  const Case cases[] = {
      {"no job fields", nullptr, 0, 0, 'd', "r3 = %d", "DEBUG: GPR : r3 = 5\n"},
      {"silenced job", "cpu0 ", 'r', 1, 'p', "r3 = %d", ""},
      {"prefix", "cpu0 ", 0, 0, 'd', "r3 = %d", "DEBUG: GPR : cpu0 r3 = 5\n"},
      {"prefix taken literally", "50% ", 0, 0, 'd', "r3 = %d", "DEBUG: GPR : 50% r3 = 5\n"},
      {"print colour", nullptr, 'r', 0, 'p', "r3 = %d", "DEBUG: GPR : <r>r3 = 5</r>\n"},
      {"display colour", nullptr, 'B', 0, 'd', "r3 = %d", "DEBUG: GPR : \x1b[4;34mr3 = 5\x1b[0;30m\n"},
      {"colour and prefix", "j ", 'g', 0, 'p', "r3 = %d", "DEBUG: GPR : <g>j r3 = 5</g>\n"},
      // Inside colour tags the format's own newlines go.
      {"colour drops newlines", nullptr, 'c', 0, 'p', "r3 = %d\n\n", "DEBUG: GPR : <c>r3 = 5</c>\n"},
      // Without colour the format is used as it is.
      {"plain keeps newline", nullptr, 0, 0, 'p', "r3 = %d\n", "DEBUG: GPR : r3 = 5\n\n"},
      {"colour off", nullptr, 'r', 0, 'n', "r3 = %d", "DEBUG: GPR : r3 = 5\n"},
      {"black is plain", nullptr, 'k', 0, 'p', "r3 = %d", "DEBUG: GPR : r3 = 5\n"},
  };
  // Neither the current job nor the colour mode is saved by the fixture, so the test keeps both
  // itself.
  tsim_job* saved_job = tsim_globals.current_job;
  const char saved_mode = Debug_ColourMode;
  for (const Case& c : cases) {
    // The empty braces zero the fields not set below, so a case differs from a blank job only in
    // what its row names.
    tsim_job job{};
    job.debug_prefix = c.prefix;
    job.colour = c.colour;
    job.debug_flags = c.flags;
    tsim_globals.current_job = &job;
    Debug_ColourMode = c.mode;
    const std::string before = Output();
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    DEBUG_MESSAGE("GPR", nullptr, nullptr, c.fmt, 5);
#pragma GCC diagnostic pop
    // Put back before the check and before the end of the iteration: job lives on the loop's
    // stack, and current_job would otherwise point at a dead object.
    tsim_globals.current_job = saved_job;
    EXPECT_EQ(Output().substr(before.size()), c.expected) << c.name;
  }
  Debug_ColourMode = saved_mode;
}

// Passed to the hook as its untyped context, so the hook needs no global to store into. It has to
// outlive the installed hook.
struct HookRecord {
  std::vector<std::pair<int, std::string>> seen;
};

void Record_Hook(void* context, int kind, const char* text) {
  // The pair holds a std::string, so the text is copied during the call and the record does not
  // depend on how long the caller's buffer lives.
  static_cast<HookRecord*>(context)->seen.emplace_back(kind, text);
}

TEST_F(MsgCoreTest, HookTakesEverythingAndFatalStillStops) {
  HookRecord record;
  Message_SetHook(Record_Hook, &record);
  Sim_StopWord = 0;
  WARNING(2, "w%d", 1);
  MESSAGE("m");
  INFO("i");
  DEBUG_MESSAGE("EMIT", nullptr, nullptr, "d");
  FATAL_ERROR(__FILE__, __LINE__, "f");
  // Taken out before the checks, since the hook holds a pointer to the local record.
  Message_SetHook(nullptr, nullptr);
  EXPECT_EQ(Output(), "");
  // Texts arrive without label or newline, so a warning is just "w1". The debug message is the
  // exception: it comes as the finished line, with label, flag name and newline.
  const std::vector<std::pair<int, std::string>> expected = {
      {MSG_KIND_WARNING, "w1"},
      {MSG_KIND_MESSAGE, "m"},
      {MSG_KIND_INFO, "i"},
      {MSG_KIND_DEBUG_MESSAGE, "DEBUG: EMIT : d\n"},
      {MSG_KIND_FATAL_ERROR, "f"},
  };
  EXPECT_EQ(record.seen, expected);
  EXPECT_NE(Sim_StopWord & SIM_STOP_ZORVA_ERROR, 0u);
  // With the hook gone the console is back.
  MESSAGE("back");
  EXPECT_EQ(Output(), "back");
}

TEST_F(MsgCoreTest, HexDumpLayout) {
  const unsigned char bytes[18] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I',
                                   'J', 'K', 'L', 0x00, 0x7F, ' ', '~', 'Q', 0x1F};
  // A null stream sends the dump to the console. The 18 bytes fill one line of 16 and leave two
  // for the second, which tests the padding. 0x00, 0x7F and 0x1F show as dots, while the blank and
  // '~' show as themselves.
  Hex_Dump(bytes, sizeof bytes, nullptr);
  // Two bytes on the second line: the rest of its first group and the
  // three other groups are blanks, as are the characters past the end.
  const std::string expected =
      "0x00000000: 41424344 45464748 494A4B4C 007F207E *ABCDEFGHIJKL.. ~*\n"
      "0x00000010: 511F" + std::string(4 + 3 * 9, ' ') + " *Q." + std::string(14, ' ') + "*\n";
  // In the second line, 4 blanks stand for the two missing bytes of the first group, and 3 * 9 for
  // three groups of a separator and eight digits each. The closing asterisk therefore lines up
  // with the one above.
  EXPECT_EQ(Output(), expected);
}

TEST_F(MsgCoreTest, HexDumpToStreamAndEmpty) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&buf, &len);
  const unsigned char one = 'z';
  // A length of zero prints nothing, not even an address; the comparison below would show any
  // extra line.
  Hex_Dump(&one, 0, f);
  Hex_Dump(&one, 1, f);
  // A memory stream updates buf and len on a flush or close, so the close has to come before they
  // are read. The buffer then belongs to the test, which frees it.
  std::fclose(f);
  EXPECT_EQ(std::string(buf, len), "0x00000000: 7A" + std::string(6, ' ') + std::string(3 * 9, ' ') + " *z" +
                                       std::string(15, ' ') + "*\n");
  std::free(buf);
  EXPECT_EQ(Output(), "");
}

TEST_F(MsgCoreTest, HelpersOfThePrintingFamily) {
  Print_Indented(2, "x=%d\n", 1);
  // Two blanks are printed per level, and a negative level counts as none.
  Print_Indented(-1, "y\n");
  std::string long_text(1000, 'q');
  // The line is cut at 639 characters with the indent included: 2 blanks leave room for 637 of the
  // 1000 letters, and no newline is added. That is why "to console" follows directly.
  Print_Indented(1, "%s", long_text.c_str());
  Print_To("to %s\n", nullptr, "console");
  Breakpoint_Reached_Message("bp1");
  Log_Entry("HEARTBEAT", 3, "%d instrs", 9);
  CL_Option_very_quiet = 1;
  Log_Entry("HEARTBEAT", 3, "hidden");
  CL_Option_very_quiet = 0;
  const std::string expected = "    x=1\ny\n  " + std::string(637, 'q') +
                               "to console\n"
                               "18446744073709551615: Reached BreakPoint bp1\n"
                               "LOG-ENTRY (HEARTBEAT:3) : 9 instrs\n";
  EXPECT_EQ(Output(), expected);
}

TEST_F(MsgCoreTest, StatisticsBannersEndTheSectionPrefix) {
  Stats_Start_Banner("cache");
  // The header turns the blank in "L2 cache" into a dash and makes "L2-cache:: " the prefix of the
  // statistics lines that follow. The end banner drops it again, so "misses" is printed bare.
  Stats_Section_Header("L2 cache");
  Stats_Printf_Level(0, "hits");
  Stats_End_Banner("cache");
  Stats_Printf_Level(0, "misses");
  EXPECT_EQ(Output(),
            "\n******Start of cache statistics******\n------------------------------------------\n"
            "\n::::::L2-cache stats:::::::\nL2-cache:: hits\n"
            "------------------------------------------\n******End of cache statistics******\n"
            "misses\n");
}

TEST_F(MsgCoreTest, DebugLineNamesItsObject) {
  char name[] = "cfg1";
  BaseObject_t object = {0, 0, name, OBJECT_KIND_CONFIG, nullptr};
  Sim_Globals.console_format = CONSOLE_FORMAT_CYCLES | CONSOLE_FORMAT_INSTRUCTIONS;
  // The object's name goes between the console prefix and the flag name, giving "0: (0): cfg1:
  // CONFIG : ".
  DEBUG_MESSAGE("CONFIG", &object, nullptr, "key %s", "a/b");
  // Only a debug line names the object; a warning has no object.
  WARNING(2, "plain");
  EXPECT_EQ(Output(), "DEBUG: 0: (0): cfg1: CONFIG : key a/b\nWARNING: 0: (0): plain\n");
}

TEST_F(MsgCoreTest, SourceLocation) {
  struct Case {
    const char* path;
    int regression;
    const char* expected;
  };
  // The reported path starts at the first src directory, so "/x/src/a/src/b.c" keeps both of them.
  // A path without one, a null path, and regression mode all give an empty string, not null.
  const Case cases[] = {
      {"/home/b/common/tsim/src/job.cpp", 0, "(file src/job.cpp, line 12)"},
      {"common/utils/sim_error.cpp", 0, ""},
      {"/x/src/a/src/b.c", 0, "(file src/a/src/b.c, line 12)"},
      {"/home/b/common/tsim/src/job.cpp", 1, ""},
      {nullptr, 0, ""},
  };
  for (const Case& c : cases) {
    CL_Option_regression = c.regression;
    // The null path is replaced in the failure text because a null char pointer must not be
    // written to a stream.
    EXPECT_STREQ(Source_Location(c.path, 12), c.expected) << (c.path ? c.path : "(none)");
  }
}

TEST_F(MsgCoreTest, CommandTryReportsAFailedCommand) {
  // Without an interpreter the command cannot succeed, which forces the failure branch. TearDown
  // puts the pointer back.
  Sim_Globals.interp = nullptr;
  EXPECT_NE(Command_Try("no_such_command"), 0);
  EXPECT_EQ(Output(), "Oops, \"no_such_command\" is a wrong command\n");
}

TEST(MsgCoreDeathTest, InternalErrorEndsTheProcess) {
  struct Case {
    const char* name;
    int very_quiet;
  };
  const Case cases[] = {{"normal", 0}, {"very quiet", 1}};
  for (const Case& c : cases) {
    // The statement runs in a child process, so the settings and the callback it changes do not
    // reach other tests. Output goes to stderr because that is the stream the pattern is matched
    // against. The pattern also fixes the order: the message first, then the callback, then the
    // exit. Very quiet mode must not hide either.
    EXPECT_EXIT(
        {
          Sim_OutputStream = stderr;
          Sim_Globals.console_format = 0;
          CL_Option_very_quiet = c.very_quiet;
          Callback_Register_InternalError(0, [] { std::fputs("internal-error callback ran\n", stderr); });
          INTERNAL_ERROR(__FILE__, __LINE__, "broken invariant %d", 42);
        },
        ::testing::ExitedWithCode(EXIT_FAILURE),
        "FATAL INTERNAL ERROR: broken invariant 42\ninternal-error callback ran")
        << c.name;
  }
}

TEST(MsgCoreDeathTest, InternalErrorFlushesPendingRepeatsFirst) {
  // The child starts with the parent's state, so repeats are flushed before the two warnings.
  // Level 0 gets them past any setting from 0 up. The second one is still only counted when
  // INTERNAL_ERROR is reached, and its note has to come out before the final message.
  EXPECT_EXIT(
      {
        Sim_OutputStream = stderr;
        Sim_Globals.console_format = 0;
        Message_FlushRepeats();
        WARNING(0, "again");
        WARNING(0, "again");
        INTERNAL_ERROR(__FILE__, __LINE__, "stop");
      },
      ::testing::ExitedWithCode(EXIT_FAILURE),
      "WARNING: again\nPrevious Message Repeated 1 times\nFATAL INTERNAL ERROR: stop\n");
}

// An output stream that drops everything but the lines of the cap, which it
// passes to standard error for the death test to see.
ssize_t Cap_Sink_Write(void*, const char* data, size_t size) {
  // 21 is the length of the text compared. The stream is buffered, so the line is recognised only
  // if it opens a write; the same text in the middle of a block of 'x' would be dropped.
  if (size >= 21 && std::strncmp(data, "FATAL INTERNAL ERROR:", 21) == 0) std::fwrite(data, 1, size, stderr);
  // Reporting the full size tells stdio that everything was written; a smaller number would count
  // as a write error.
  return static_cast<ssize_t>(size);
}

// A little over 2 GiB of plain lines in regression mode.
void Print_Past_The_Cap() {
  // The members are read, write, seek and close; only writing is needed, and the sink keeps no
  // state, so the cookie is null.
  cookie_io_functions_t io = {nullptr, Cap_Sink_Write, nullptr, nullptr};
  Sim_OutputStream = fopencookie(nullptr, "w", io);
  Sim_Globals.console_format = 0;
  CL_Option_regression = 1;
  std::string line(4000, 'x');
  // 0x80000000 / 4000 is 536870, and two more lines make 536872 * 4000 = 2147488000 characters,
  // 4352 past 2 GiB. Lines of 4000 stay under the 4095 limit, so none is cut and the sum holds.
  for (long i = 0; i < 0x80000000L / 4000 + 2; i++) MESSAGE("%s", line.c_str());
  // If the cap does not end the run, this text and the exit code 0 both make the test fail.
  std::fputs("not reached\n", stderr);
  std::exit(0);
}

TEST(MsgCoreDeathTest, RegressionOutputCapEndsTheRun) {
  // The anchors demand that stderr holds this line and nothing else. The status is 255 here, not
  // the EXIT_FAILURE of the internal errors above.
  EXPECT_EXIT(Print_Past_The_Cap(), ::testing::ExitedWithCode(255), "^FATAL INTERNAL ERROR: 0: Too much output\n$");
}

}  // namespace
