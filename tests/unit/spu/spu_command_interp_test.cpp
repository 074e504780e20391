// The SPU's own line commands: the word table, the line splitter, the
// breakpoint, memory and register words, and command files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/message_capture.h"
#include "tests/unit/spu/spu_rig.h"
#include "zem/apu/apusim/spu_breakpoints.h"
#include "zem/apu/apusim/spu_command_interp.h"

using namespace spu_test;
using pell_test::MessageCapture;

namespace {

// Runs one command line (without its line end) and gives the plain output.
std::string Line(APU_t* apu, const std::string& line) {
  // The splitter drops the last character of what it is given, so a line end is added here for it
  // to drop. Without it "break 100" would reach the interpreter as "break 10".
  std::string text = line + "\n";
  // The splitter takes a writable, terminated buffer. The buffer stays in scope until the command
  // has returned, because the word pointers may point into it.
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  char* words[SPU_COMMAND_WORDS];
  const int count = SPU_SplitCommandLine(buffer.data(), words);
  // Capture starts after the split, so the string returned holds just what the command itself
  // printed.
  MessageCapture capture;
  SPU_DoCommand(apu, count, const_cast<const char**>(words));
  return capture.plain();
}

}  // namespace

// Long and short forms of a word must land on the same index, for example "s" and "step". An
// abbreviation that is not in the table, such as "st", is not completed.
TEST(SpuCommandWords, EveryWordSelectsItsAction) {
  const struct {
    const char* word;
    int index;
  } cases[] = {
      {"s", SPU_CMD_STEP},       {"step", SPU_CMD_STEP},          {"b", SPU_CMD_BREAK},
      {"cbs", SPU_CMD_CBREAKS},  {"cbreakl", SPU_CMD_CBREAKL},    {"c", SPU_CMD_CLEAR},
      {"go", SPU_CMD_GO},        {"d", SPU_CMD_DUMP},             {"a", SPU_CMD_PRINTALL},
      {"printscr", SPU_CMD_PRINTSCR}, {"m", SPU_CMD_MEM},         {"rprintscr", SPU_CMD_RPRINTSCR},
      {"rm", SPU_CMD_RMEM},      {"exit", SPU_CMD_QUIT},          {"q", SPU_CMD_QUIT},
      {"l", SPU_CMD_LOAD},       {"?", SPU_CMD_HELP},             {"command", SPU_CMD_HELP},
      {"pipe", SPU_CMD_PIPELINE}, {"pipeline", SPU_CMD_PIPELINE}, {"rtl", SPU_CMD_RTL},
      {"stat", SPU_CMD_STAT},    {"statistics", SPU_CMD_STAT},    {"e", SPU_CMD_EXEC},
      {"v", SPU_CMD_VERBOSE},    {"verbose", SPU_CMD_VERBOSE},
      // Exact and case-sensitive: anything else is help's.
      {"Step", SPU_CMD_HELP},    {"st", SPU_CMD_HELP},            {"", SPU_CMD_HELP},
  };
  // The word is quoted in the failure message so that the empty word can still be told apart.
  for (const auto& c : cases) EXPECT_EQ(SPU_CommandIndex(c.word), c.index) << "'" << c.word << "'";
}

TEST(SpuCommandLine, SpacesSeparateAndTheLastCharacterGoes) {
  const struct {
    const char* line;
    std::vector<std::string> words;
  } cases[] = {
      {"step 5\n", {"step", "5"}},
      {"  b   100 \n", {"b", "100"}},
      {"print\t3\n", {"print\t3"}},  // a tab is part of its word
      {"mem 4 c", {"mem", "4"}},     // without a line end the last letter goes
      {"\n", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::string copy = c.line;
    // The literal cannot be handed over directly, since the splitter takes a plain char pointer. A
    // fresh copy per case also keeps the cases independent.
    std::vector<char> buffer(copy.begin(), copy.end());
    buffer.push_back('\0');
    char* words[SPU_COMMAND_WORDS];
    const int count = SPU_SplitCommandLine(buffer.data(), words);
    // With a count of 0 the range is empty, so the uninitialised word array is not read for the
    // two lines that give no words.
    EXPECT_EQ(std::vector<std::string>(words, words + count), c.words);
  }
  // A line of single letters fills the word vector and no more.
  std::string many;
  // 511 times "x " plus the line end makes 1023 characters, and 1024 with the terminator. The line
  // end is dropped, and the trailing space must not start a 512th word.
  for (int i = 0; i < 511; ++i) many += "x ";
  many += "\n";
  std::vector<char> buffer(many.begin(), many.end());
  buffer.push_back('\0');
  char* words[SPU_COMMAND_WORDS];
  EXPECT_EQ(SPU_SplitCommandLine(buffer.data(), words), 511);
}

TEST(SpuCommandInterp, HelpPutsAStoppedSpuIntoTheRunState) {
  SpuRig rig;
  APU_t* apu = rig.apu();
  ASSERT_NE(apu, nullptr);
  // The starting status is 0x60A. Help must clear 0x2 and set 0x1 while the 0x608 bits stay, which
  // gives 0x609.
  apu->status = 0x608u | 0x2u;
  const std::string help = Line(apu, "help");
  EXPECT_EQ(apu->status, 0x609u);
  EXPECT_EQ(help.rfind("command\t\talt\tdescription\n", 0), 0u);
  EXPECT_NE(help.find("quit\t\tq\tquit program\n"), std::string::npos);
  // The unknown word prints its own line and then the same help text. Comparing with the text
  // captured above also shows that help does not depend on the status, which was 0x60A then and is
  // 0x609 now.
  const std::string unknown = Line(apu, "frob");
  EXPECT_EQ(unknown, "unknown command!\n" + help);
}

TEST(SpuCommandInterp, BreakpointWords) {
  SpuRig rig;
  APU_t* apu = rig.apu();
  ASSERT_NE(apu, nullptr);
  // The steps run in order on one SPU and build on each other. Breaks 100 and 200 are set, the
  // bare "break" shows the latest, and the bare "clear" removes 200, so 100 is what remains.
  // Addresses are read as hex. A single address for a store or load break covers 16 bytes: "breaks
  // 100" is listed as 0x100 to 0x10f, while an explicit pair such as 40 and 7f is kept as given.
  const struct {
    const char* line;
    const char* output;
  } steps[] = {
      {"clear", "no break points set.\n"},
      {"clear 200", ""},
      {"break 100", "apu->breakpoint 100\n"},
      {"break 200", "apu->breakpoint 200\n"},
      {"break", "break at 0x200\n"},
      {"clear", "removing last break point set.\n"},
      {"clear 200", ""},
      {"b x y", "illegal option x\n"},
      {"b c 500", "set break by cycle 500\n"},
      {"c c", "clear breakpoint by cycle at 500\n"},
      {"breaks 100", "break on stores to 0x100\n"},
      {"bl 40 7f", "break on loads between 0x40 and 0x7f\n"},
      {"bl 300", "break on loads to 0x300\n"},
      {"bl", "break on loads between 0x40 and 0x7f\nbreak on loads between 0x300 and 0x30f\n"},
      {"bs", "break on stores between 0x100 and 0x10f\n"},
      {"bs 1 2 3", "what ?\n"},
      {"cbl", "clearing breaks on load\n"},
      {"bl", ""},
      {"bs", "break on stores between 0x100 and 0x10f\n"},
  };
  for (const auto& s : steps) EXPECT_EQ(Line(apu, s.line), s.output) << s.line;
  // What must be left is the one instruction break at 0x100. The cycle break was set to 500 and
  // cleared again, so it reads 0, and clearing the load breaks did not touch the store list.
  EXPECT_EQ(apu->break_count, 1u);
  EXPECT_EQ(apu->break_addr[0], 0x100u);
  EXPECT_EQ(apu->break_cycle, 0u);
}

TEST(SpuCommandInterp, MemoryAndRegisterDisplays) {
  SpuRig rig;
  APU_t* apu = rig.apu();
  ASSERT_NE(apu, nullptr);
  // Two known words at 4 and 8 for the memory display. The command asks for address 5, which must
  // be rounded down to the word at 4.
  PutWords(apu, 0x4, {0x40800383, 0x00002000});
  // One register covers four cases of the single display: 1.0, -2.0, a zero exponent with a
  // non-zero fraction, and exponent 255. The last prints as 2 to the power 128 rather than as
  // infinity.
  SetWords(apu, 3, 0x3F800000, 0xC0000000, 0x00123456, 0x7F800000);
  // The two halves of register 5, at bytes 0 and 8, hold 1.5 and -2.0 as doubles.
  guest::st64(&apu->reg[5][0], 0x3FF8000000000000ull);
  guest::st64(&apu->reg[5][8], 0xC000000000000000ull);
  // Just the outer two words are set. The middle two are expected to be zero on a new machine,
  // which is why the status display has sixteen zero digits between them.
  apu->fpscr[0] = 0x01020304;
  apu->fpscr[3] = 0xA0B0C0D0;
  const std::string mem = Line(apu, "mem 5 c");
  EXPECT_EQ(mem.rfind("00000004:40800383\t(", 0), 0u) << mem;
  EXPECT_NE(mem.find("\n00000008:00002000\t("), std::string::npos) << mem;
  // With a start address and no end the display runs for a fixed 20 lines, counted here by their
  // line ends.
  int lines = 0;
  for (char ch : Line(apu, "m 10")) lines += ch == '\n';
  EXPECT_EQ(lines, 20);
  EXPECT_EQ(Line(apu, "p 3"),
            "\t  0      ><      ><      ><    127\n  $3\t0x3f800000c000000000123456" "7f800000\n");
  // An exponent of 0 is zero whatever the fraction, 255 is an ordinary one.
  EXPECT_EQ(Line(apu, "ps 3"),
            "  $3\t1.000000 -2.000000 0.000000 340282366920938463463374607431768211456.000000 \n");
  EXPECT_EQ(Line(apu, "pd 5"), "  $5\t1.500000 -2.000000 \n");
  EXPECT_EQ(Line(apu, "printscr"),
            "\t  0      ><      ><      ><    127\n  scr\t0x0102030400000000" "00000000a0b0c0d0\n");
  // Registers outside the file are left out.
  EXPECT_EQ(Line(apu, "ps 127 200"), "  $127\t0.000000 0.000000 0.000000 0.000000 \n");
  // The word is a toggle, so the two calls must be made in this order, and the pair leaves the
  // mode as it was.
  EXPECT_EQ(Line(apu, "v"), "Turned into verbose mode\n");
  EXPECT_EQ(Line(apu, "v"), "Quit verbose mode\n");
  EXPECT_EQ(Line(apu, "dump"), "This command is invalid for WinNT.\n");
}

TEST(SpuCommandInterp, CommandFileSkipsCommentsAndEchoesTheRest) {
  SpuRig rig;
  APU_t* apu = rig.apu();
  ASSERT_NE(apu, nullptr);
  // mkstemp writes the final name over the X characters, so the path has to be a writable array
  // and not a pointer to a literal.
  char path[] = "/tmp/spucmdXXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // If the starred line were run, the count below would be 2 and its text would be echoed. The
  // last "break" takes no argument and shows what the line before it set.
  const std::string body = "* break 300\nbreak 100\nbreak\n";
  ASSERT_EQ(write(fd, body.data(), body.size()), static_cast<ssize_t>(body.size()));
  close(fd);
  // Each line that is run is echoed after the file's path and a colon, followed by the output of
  // the command itself, so echo and output alternate.
  const std::string out = Line(apu, std::string("exec ") + path);
  EXPECT_EQ(out, std::string(path) + ": break 100\napu->breakpoint 100\n" + path + ": break\nbreak at 0x100\n");
  EXPECT_EQ(apu->break_count, 1u);
  unlink(path);
  // The file has been removed by now, so opening it must fail. The failure is a fatal message
  // which the capture records, and control comes back here to look at it.
  MessageCapture capture;
  SPU_ReadCommandFile(apu, path);
  ASSERT_EQ(capture.fatals().size(), 1u);
  EXPECT_NE(capture.fatals()[0].find(std::string("can't open command file '") + path + "'"), std::string::npos);
}
