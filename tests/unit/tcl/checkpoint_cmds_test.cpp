// The save and ram commands on a small machine: directory naming and
// modes, the register file's round trip, the reader's refusals (which leave
// the machine as it was), the SLB rebuild and the memory file's size.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/message_capture.h"
#include "tests/support/sim_startup.h"

namespace {

namespace fs = std::filesystem;

// A fresh private directory as the working directory for the life of the object.
class TempCwd {
 public:
  TempCwd() {
    char name[] = "/tmp/pell_ckpt_XXXXXX";
    dir_ = mkdtemp(name);
    old_ = fs::current_path();
    fs::current_path(dir_);
  }
  ~TempCwd() {
    fs::current_path(old_);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  TempCwd(const TempCwd&) = delete;
  TempCwd& operator=(const TempCwd&) = delete;

 private:
  fs::path dir_, old_;
};

std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void WriteLines(const std::string& path, const std::vector<std::string>& lines) {
  std::ofstream out(path, std::ios::trunc);
  for (const std::string& line : lines) out << line << "\n";
}

// The index of the first line that begins with the text, or -1.
int FindLine(const std::vector<std::string>& lines, const std::string& start) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].rfind(start, 0) == 0) return static_cast<int>(i);
  return -1;
}

unsigned Mode(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 01000;
}

class CheckpointCmds : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sim_.eval("define dup caldrin ckpt; ckpt config memory_size 2M; define machine ckpt m"), TCL_OK)
        << sim_.result();
  }
  std::string Run(const std::string& script, int* status = nullptr) { return sim_.result_of(script, status); }
  std::string Gpr(int n) { return Run("m cpu 0:0 display gpr " + std::to_string(n)); }

  TempCwd cwd_;
  pell_test::Simulator sim_;
};

TEST_F(CheckpointCmds, DirectoriesAreNamedInTurnAndKeptPrivate) {
  int status = -1;
  EXPECT_EQ(Run("m save registers", &status), "save/registers written");
  EXPECT_EQ(status, TCL_OK);
  EXPECT_EQ(Run("m save registers"), "save.0/registers written");
  EXPECT_EQ(Run("m save both ck"), "ck written");
  EXPECT_EQ(Run("m save both ck"), "ck.0 written");
  EXPECT_EQ(Run("m save memory ck extra words"), "ck.1/memory written");
  for (const char* dir : {"save", "save.0", "ck", "ck.0", "ck.1"}) EXPECT_EQ(Mode(dir), 0700u) << dir;
  for (const char* file : {"save/registers", "ck/registers", "ck/memory", "ck.1/memory"})
    EXPECT_EQ(Mode(file), 0600u) << file;
  EXPECT_FALSE(fs::exists("ck.1/registers"));
  EXPECT_EQ(fs::file_size("ck/memory"), 2u << 20);
}

TEST_F(CheckpointCmds, RegistersComeBackAsSaved) {
  Run("m cpu 0:0 set gpr 7 0x0123456789ABCDEF");
  Run("m cpu 0:0 set spr lr 0x4000");
  Run("m cpu 0:0 set spr cr 0x24000082");
  Run("m cpu 0:0 set spr pc 0x2340");
  ASSERT_EQ(Run("m save registers ck"), "ck/registers written");
  Run("m cpu 0:0 set gpr 7 1");
  Run("m cpu 0:0 set spr lr 0");
  Run("m cpu 0:0 set spr cr 0");
  Run("m cpu 0:0 set spr pc 0x100");
  int status = -1;
  EXPECT_EQ(Run("m ram registers ck", &status), "ck/registers restored");
  EXPECT_EQ(status, TCL_OK);
  EXPECT_EQ(Gpr(7), "0x0123456789ABCDEF");
  EXPECT_EQ(Run("m cpu 0:0 display spr lr"), "0x0000000000004000");
  EXPECT_EQ(Run("m cpu 0:0 display spr cr"), "0x24000082");
  EXPECT_EQ(Run("m cpu 0:0 display spr pc"), "0x0000000000002340");
  // What is restored is written again unchanged.
  ASSERT_EQ(Run("m save registers ck"), "ck.0/registers written");
  std::vector<std::string> first = ReadLines("ck/registers"), second = ReadLines("ck.0/registers");
  ASSERT_EQ(first.size(), second.size());
  for (size_t i = 0; i < first.size(); ++i) {
    // The time base and the timers move on between the two saves.
    if (first[i].find(" : TB") != std::string::npos || first[i].find("DEC = ") != std::string::npos ||
        first[i].find("PURR = ") != std::string::npos)
      continue;
    EXPECT_EQ(first[i], second[i]);
  }
}

// A damaged register file, or one of another machine, is refused whole
// with the line, its text and what was wrong with it: a register restored
// from the lines before the damage would show that it was applied in part.
TEST_F(CheckpointCmds, ADamagedFileIsRefusedWithWhereAndWhyAndChangesNothing) {
  struct Case {
    const char* what;
    const char* start;  // the line replaced, or null: `with` is appended
    std::string with;   // null start and empty: the last line is dropped
    std::string why;    // after "line N " (N the line's number)
  };
  const Case cases[] = {
      {"the first line names another processor", "0:0 : PVR = ", "1:0 : PVR = 0x00700500",
       "\"1:0 : PVR = 0x00700500\" names 1:0, which is no processor, thread or SPU of this machine"},
      {"a 32-bit value of nine digits", "0:0:0 : CR = ", "0:0:0 : CR = 0x123456789",
       "\"0:0:0 : CR = 0x123456789\": the value of \"CR\" is not 0x and 1 to 8 hexadecimal digits"},
      {"a 64-bit value of seventeen digits", "0:0:0 : PC = ", "0:0:0 : PC = 0x00000000000001000",
       "the value of \"PC\" is not 0x and 1 to 16 hexadecimal digits"},
      {"an index out of its place", "0:0:0 : gpr 9 = ", "0:0:0 : gpr 10 = 0x0000000000000000",
       "holds register \"gpr 10\" where \"gpr 9\" of 0:0:0 is expected"},
      {"a register that does not exist", "0:0:0 : gpr 9 = ", "0:0:0 : gpr 99 = 0x0000000000000000",
       "holds register \"gpr 99\" where \"gpr 9\" of 0:0:0 is expected"},
      {"an unknown register name", "0:0:0 : LR = ", "0:0:0 : LINK = 0x0000000000000000",
       "holds register \"LINK\" where \"LR\" of 0:0:0 is expected"},
      {"the indices of a pair swapped", "0:0:0 : RMR 0,1 = ", "0:0:0 : RMR 1,0 = 0x0000000000000000",
       "holds register \"RMR 1,0\" where \"RMR 0,1\""},
      {"a value without its digits", "0:0:0 : MSR = ", "0:0:0 : MSR = 0x", "the value of \"MSR\" is not 0x"},
      {"words after the value", "0:0:0 : LR = ", "0:0:0 : LR = 0x0000000000000000 extra",
       "the value of \"LR\" is not"},
      {"an SLB line without its v word", "0:0:0 : slb 0 = ", "0:0:0 : slb 0 = e 0x0000000000000000",
       "the value of \"slb 0\" is not e 0x<value> v 0x<value>"},
      {"an overlong line", "0:0:0 : TRACE = ", "0:0:0 : TRACE = 0x0000000000000000" + std::string(400, ' '),
       "is longer than 256 characters"},
      {"a thread name with another spelling", "0:0:0 : DEC = ", "0:0:00 : DEC = 0x00000000",
       "names 0:0:00, which is no processor, thread or SPU of this machine"},
      {"a line of another thread in its place", "0:0:0 : DEC = ", "0:0:1 : DEC = 0x00000000",
       "\"0:0:1 : DEC = 0x00000000\" is for 0:0:1 where a line of 0:0:0 is expected"},
      {"no register line at all", "0:0:0 : DAR = ", "garbage", "\"garbage\" is no register line"},
      {"a line after the last", nullptr, "0:0:0 : gpr 99 = 0x0000000000000001",
       "\"0:0:0 : gpr 99 = 0x0000000000000001\" follows the last register line of this machine"},
      {"a thread the machine does not have", nullptr, "0:0:7 : gpr 0 = 0x0000000000000001",
       "follows the last register line of this machine"},
      {"the last line missing", nullptr, "", "where \""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Run("m cpu 0:0 set gpr 7 0x1111");
    std::string dir = Run("m save registers ck");
    dir = dir.substr(0, dir.find('/'));
    std::vector<std::string> lines = ReadLines(dir + "/registers");
    std::string where;
    if (c.start) {
      const int i = FindLine(lines, c.start);
      ASSERT_GE(i, 0) << c.start;
      lines[static_cast<size_t>(i)] = c.with;
      where = "line " + std::to_string(i + 1) + " ";
    } else if (!c.with.empty()) {
      lines.push_back(c.with);
      lines.push_back("");  // a blank line after it changes nothing
      where = "line " + std::to_string(lines.size() - 1) + " ";
    } else {
      const std::string word = lines.back().substr(lines.back().find(" : ") + 3);
      lines.pop_back();
      where = "the file ends after line " + std::to_string(lines.size()) + ", ";
      // The SPUs' pc lines close the file.
      ASSERT_EQ(word.rfind("spu_pc = ", 0), 0u) << word;
    }
    WriteLines(dir + "/registers", lines);
    Run("m cpu 0:0 set gpr 7 0x2222");
    const std::string refused = dir + "/registers not restored: " + where;
    for (const char* command : {"registers", "both"}) {
      int status = -1;
      const std::string text = Run("m ram " + std::string(command) + " " + dir, &status);
      EXPECT_EQ(text.rfind(refused, 0), 0u) << command << ": " << text;
      EXPECT_NE(text.find(c.why), std::string::npos) << command << ": " << text;
      EXPECT_EQ(status, TCL_ERROR);
      EXPECT_EQ(Gpr(7), "0x0000000000002222");
    }
  }
}

// Blank lines after the last register line are no refusal.
TEST_F(CheckpointCmds, BlankLinesAfterTheLastAreTaken) {
  Run("m cpu 0:0 set gpr 7 0x5555");
  ASSERT_EQ(Run("m save registers ck"), "ck/registers written");
  std::vector<std::string> lines = ReadLines("ck/registers");
  lines.insert(lines.end(), {"", "   ", ""});
  WriteLines("ck/registers", lines);
  Run("m cpu 0:0 set gpr 7 0x6666");
  EXPECT_EQ(Run("m ram registers ck"), "ck/registers restored");
  EXPECT_EQ(Gpr(7), "0x0000000000005555");
}

TEST_F(CheckpointCmds, AnSlbEntryIsRebuiltFromItsFields) {
  ASSERT_EQ(Run("m save registers ck"), "ck/registers written");
  std::vector<std::string> lines = ReadLines("ck/registers");
  int i = FindLine(lines, "0:0:0 : slb 1 = ");
  ASSERT_GE(i, 0);
  // Every bit of v set; e valid with junk in its low bits.
  lines[static_cast<size_t>(i)] = "0:0:0 : slb 1 = e 0xC00000000FFFFFFF v 0xFFFFFFFFFFFFFFFF";
  WriteLines("ck/registers", lines);
  ASSERT_EQ(Run("m ram registers ck"), "ck/registers restored");
  ASSERT_EQ(Run("m save registers ck"), "ck.0/registers written");
  std::vector<std::string> back = ReadLines("ck.0/registers");
  // The ESID with the valid bit; a VSID of 37 one bits (12 to 48) with Ks,
  // Kp, N, L, C and LP.
  EXPECT_EQ(back[static_cast<size_t>(i)], "0:0:0 : slb 1 = e 0xC000000008000000 v 0x0001FFFFFFFFFF90");
}

TEST_F(CheckpointCmds, NamesWithWhiteSpaceAreNotSaved) {
  Run("m cpu 0:0 set name {first thread}");
  int status = -1;
  std::string text = Run("m save registers ck", &status);
  EXPECT_EQ(status, TCL_ERROR);
  EXPECT_NE(text.find("thread name \"first thread\""), std::string::npos) << text;
  EXPECT_FALSE(fs::exists("ck"));
  Run("m save both ck", &status);
  EXPECT_EQ(status, TCL_ERROR);
  EXPECT_FALSE(fs::exists("ck"));
}

TEST_F(CheckpointCmds, RestoresOfWhatIsMissingFail) {
  pell_test::MessageCapture messages;
  int status = -1;
  EXPECT_EQ(Run("m ram registers nothere", &status), "Error opening save file: nothere");
  EXPECT_EQ(status, TCL_ERROR);
  EXPECT_TRUE(messages.contains("access to nothere is denied (2)")) << messages.text();
  // A directory that cannot be made.
  EXPECT_EQ(Run("m save both no/such/ck", &status), "Error opening save file: no/such/ck");
  EXPECT_EQ(status, TCL_ERROR);
  ASSERT_EQ(Run("m save registers ck"), "ck/registers written");
  // No memory file: ram both changes no register.
  Run("m cpu 0:0 set gpr 7 0x3333");
  EXPECT_EQ(Run("m ram both ck", &status), "ck/memory not restored: the file cannot be opened");
  EXPECT_EQ(status, TCL_ERROR);
  EXPECT_EQ(Gpr(7), "0x0000000000003333");
}

// A memory file restores only when it is a regular file of exactly the
// machine's memory size: no byte and no register changes otherwise.
TEST_F(CheckpointCmds, AMemoryFileThatDoesNotFitChangesNothing) {
  struct Case {
    const char* what;
    std::function<void()> damage;
    std::string why;
  };
  const std::string sizes = ", the machine's memory " + std::to_string(2u << 20);
  const Case cases[] = {
      {"a short file", [] { fs::resize_file("ck/memory", 4096); }, "the file holds 4096 bytes" + sizes},
      {"a longer file", [] { fs::resize_file("ck/memory", (2u << 20) + 1); },
       "the file holds " + std::to_string((2u << 20) + 1) + " bytes" + sizes},
      {"a directory in its place",
       [] {
         fs::remove("ck/memory");
         fs::create_directory("ck/memory");
       },
       "it is not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all("ck");
    Run("m memory set 0x1000 word 0x11223344");
    Run("m cpu 0:0 set gpr 7 0x1111");
    ASSERT_EQ(Run("m save both ck"), "ck written");
    Run("m memory set 0x1000 word 0x55667788");
    Run("m cpu 0:0 set gpr 7 0x4444");
    c.damage();
    for (const char* command : {"memory", "both"}) {
      int status = -1;
      EXPECT_EQ(Run("m ram " + std::string(command) + " ck", &status), "ck/memory not restored: " + c.why) << command;
      EXPECT_EQ(status, TCL_ERROR);
      EXPECT_EQ(Run("m memory display 0x1000 word"), "0x55667788");
      EXPECT_EQ(Gpr(7), "0x0000000000004444");
    }
  }
}

TEST(CheckpointMemoryFile, A256MegabyteMachineGivesAFileOfExactlyThatSize) {
  TempCwd cwd;
  pell_test::Simulator sim;
  ASSERT_EQ(sim.eval("define dup caldrin big; big config memory_size 256M; define machine big m"), TCL_OK)
      << sim.result();
  EXPECT_EQ(sim.result_of("m save memory ck"), "ck/memory written");
  EXPECT_EQ(fs::file_size("ck/memory"), 268435456u);
}

}  // namespace
