// A trace written from one run and read back as the input of a trace-driven
// run gives the same counts. The writer is a reader of the event stream,
// built here, now, with the readers' libraries and the vorbel library
// alone; it traces a small guest's functional run up to its first system
// call. The trace-driven run of that file (plain, gzip'ed and bzip2'ed)
// commits one instruction per record, and its reader counts the writer's
// records and the file's bytes. A trace written from qemu-ppc64's log of the
// same guest gives the same counts.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/readers/reader_process.h"
#include "tests/support/outside_tools.h"

namespace {

using outside_tools::FindTool;
using outside_tools::ReadFile;
using outside_tools::ScratchDir;

const std::string kSource = PELL_SOURCE_DIR;
const std::string kFormat = kSource + "/tests/trace/vorbel_format.py";

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

long long FileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// The number after the text's last `what`, or -1.
long long NumberAfter(const std::string& text, const std::string& what) {
  const size_t at = text.rfind(what);
  return at == std::string::npos ? -1 : std::atoll(text.c_str() + at + what.size());
}

// "records N bytes M", as both writers print it.
struct Counts {
  long long records = -1, bytes = -1;
};
Counts ParseCounts(const std::string& text) {
  Counts c;
  const size_t at = text.find("records ");
  if (at != std::string::npos) std::sscanf(text.c_str() + at, "records %lld bytes %lld", &c.records, &c.bytes);
  return c;
}

// A counter of the thread summary the report prints, or -1.
long long Summary(const std::string& text, const std::string& name) {
  std::smatch m;
  if (!std::regex_search(text, m, std::regex("Thread-summary:: " + name + " +([0-9]+)\n"))) return -1;
  return std::atoll(m[1].str().c_str());
}

class VorbelJudge : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.ok());
    const std::string cc = FindTool("powerpc64-linux-gnu-gcc");
    ASSERT_FALSE(cc.empty()) << "missing powerpc64-linux-gnu-gcc";
    guest = dir.file("judge");
    Build({cc, "-O2", "-static", "-nostdlib", "-ffreestanding", "-fno-builtin", "-mno-altivec", "-mno-vsx",
           "-msoft-float", "-Wall", "-Werror", "-o", guest, kSource + "/tests/guest/vorbel/judge.c", "-lgcc"});
    writer = dir.file("vorbel_writer");
    const std::string tools = kSource + "/tools";
    std::vector<std::string> argv = {FindTool("c++"), "-std=c++17", "-O2", "-Wall", "-Werror", "-I",
                                     tools + "/emit_reader", "-I", tools + "/generic_reader", "-I", kSource,
                                     "-o", writer, kSource + "/tests/unit/stream/vorbel_writer.cc",
                                     GENERIC_READER_LIB, EMIT_READER_LIB, VORBEL_LIB, "-lz"};
    if (std::string(READER_LINK_FLAGS).size()) argv.push_back(READER_LINK_FLAGS);
    Build(argv);
  }
  void Build(const std::vector<std::string>& argv) {
    const std::string name = "build" + std::to_string(++builds_);
    const std::string err = dir.file(name + ".err");
    ASSERT_EQ(outside_tools::Run(argv, dir.file(name + ".out"), err), 0) << argv.back() << ": " << ReadFile(err);
  }
  int builds_ = 0;
  // pellharne on a script; its exit status. Output and messages go to
  // NAME.out and NAME.msgs.
  pid_t Start(const std::string& name, const std::string& script, const std::vector<std::string>& options) {
    WriteFile(dir.file(name + ".tcl"), script);
    std::vector<std::string> argv = {PELLHARNE_PROGRAM};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {"-o", dir.file(name + ".msgs"), "-f", dir.file(name + ".tcl")});
    return readers_test::Spawn(argv, dir.file(name + ".out"), dir.file(name + ".err"));
  }
  // The trace-driven run of a trace file, with every record kept.
  std::string TraceRun(const std::string& name, const std::string& trace) {
    const pid_t sim = Start(name,
                            "define dup caldrin judge\n"
                            "judge config vorbel on\n"
                            "judge config vorbel_ignore_spec off\n"
                            "judge config memory_size 512M\n"
                            "define machine judge m\n"
                            "puts \"load: [catch {m cpu 0 thread 0 load vorbel " + trace + "} r] <$r>\"\n"
                            "puts \"go: [catch {m go} r] <$r>\"\n"
                            "m stats print_all\n"
                            "m quit\nquit\n",
                            {"-q", "-t", "-i", "-n", "-T", "240"});
    EXPECT_EQ(readers_test::Wait_For(sim, 240), 0) << ReadFile(dir.file(name + ".err"));
    return ReadFile(dir.file(name + ".out")) + ReadFile(dir.file(name + ".msgs"));
  }
  // BYTES: the size of the trace as written (a compressed file's reader
  // counts what it decompressed).
  void ExpectTraceRun(const std::string& label, const std::string& trace, long long records, long long bytes) {
    const std::string out = TraceRun(label, trace);
    EXPECT_NE(out.find("load: 0 <>"), std::string::npos) << label << "\n" << out;
    EXPECT_NE(out.find("** Execution stopped: End of trace file"), std::string::npos) << label << "\n" << out;
    EXPECT_EQ(NumberAfter(out, "finished running "), records) << label;
    EXPECT_EQ(Summary(out, "VORBEL_records"), records) << label;
    EXPECT_EQ(Summary(out, "VORBEL_bytes"), bytes) << label;
    EXPECT_EQ(out.find("There is no exeception handler"), std::string::npos) << label;
  }
  ScratchDir dir{"vorbel-judge"};
  std::string guest, writer;
};

TEST_F(VorbelJudge, ATraceOfAFunctionalRunRunsWithItsCounts) {
  // Run 1: the functional run, traced by the writer up to the exit.
  const std::string trace = dir.file("run.vbl");
  const pid_t sim = Start("functional",
                          "simemit set Instructions 1\nsimemit set Memory_Read 1\nsimemit set Memory_Write 1\n"
                          "ereader expect 1\n"
                          "define dup caldrin oracle\noracle config standalone-app true\n"
                          "oracle config memory_size 512M\ndefine machine oracle m\n"
                          "m load elf " + guest + "\nm go\nquit\n",
                          {"-e", "-n", "-T", "240"});
  const pid_t w = readers_test::Spawn({writer, std::to_string(sim), trace}, dir.file("writer.out"),
                                      dir.file("writer.err"));
  EXPECT_EQ(readers_test::Wait_For(w, 240), 0) << ReadFile(dir.file("writer.err"));
  ASSERT_EQ(readers_test::Wait_For(sim, 240), 0) << ReadFile(dir.file("functional.err"));
  const long long functional = NumberAfter(ReadFile(dir.file("functional.msgs")), "finished running ");
  const Counts written = ParseCounts(ReadFile(dir.file("writer.out")));
  ASSERT_GT(written.records, 100) << ReadFile(dir.file("writer.out"));
  EXPECT_EQ(written.bytes, FileSize(trace));
  // Read from the format alone: loads and stores carry their data
  // addresses, taken branches are node records.
  ASSERT_EQ(outside_tools::Run({FindTool("python3"), kFormat, "dump", trace}, dir.file("dump.out"),
                               dir.file("dump.err")),
            0)
      << ReadFile(dir.file("dump.err"));
  const std::string dump = ReadFile(dir.file("dump.out"));
  EXPECT_EQ(static_cast<long long>(outside_tools::CountOf(dump, "\nrec ")), written.records);
  EXPECT_GT(outside_tools::CountOf(dump, " daddr="), 20u);
  EXPECT_GT(outside_tools::CountOf(dump, " node=0 "), 20u);

  // qemu's run of the guest: the same instructions, the exit the last.
  const std::string qemu = FindTool("qemu-ppc64");
  ASSERT_FALSE(qemu.empty()) << "missing qemu-ppc64";
  outside_tools::Run({qemu, "-singlestep", "-d", "nochain,exec", "-D", dir.file("exec.log"), guest},
                     dir.file("q1.out"), dir.file("q1.err"));
  const long long executed = static_cast<long long>(outside_tools::CountOf(ReadFile(dir.file("exec.log")), "Trace "));
  EXPECT_EQ(functional, executed);
  EXPECT_EQ(written.records, executed - 1) << "one record per instruction before the exit's sc";

  // Run 2: the trace drives the core, plain and compressed by the tools.
  ExpectTraceRun("plain", trace, written.records, written.bytes);
  ASSERT_EQ(outside_tools::Run({FindTool("gzip"), "-k", trace}, dir.file("gz.out"), dir.file("gz.err")), 0);
  ASSERT_EQ(outside_tools::Run({FindTool("bzip2"), "-k", trace}, dir.file("bz.out"), dir.file("bz.err")), 0);
  ExpectTraceRun("gzip", trace + ".gz", written.records, written.bytes);
  ExpectTraceRun("bzip2", trace + ".bz2", written.records, written.bytes);

  // The second writer, from qemu's log of the words and the order.
  outside_tools::Run({qemu, "-singlestep", "-d", "in_asm,exec,nochain", "-D", dir.file("asm.log"), guest},
                     dir.file("q2.out"), dir.file("q2.err"));
  const std::string from_qemu = dir.file("qemu.vbl");
  ASSERT_EQ(outside_tools::Run({FindTool("python3"), kFormat, "qemu", dir.file("asm.log"), from_qemu}, dir.file("qw.out"),
                               dir.file("qw.err")),
            0)
      << ReadFile(dir.file("qw.err"));
  const Counts second = ParseCounts(ReadFile(dir.file("qw.out")));
  EXPECT_EQ(second.records, written.records);
  EXPECT_EQ(second.bytes, FileSize(from_qemu));
  ExpectTraceRun("qemu", from_qemu, second.records, second.bytes);
}

}  // namespace
