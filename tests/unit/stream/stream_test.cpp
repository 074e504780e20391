// The event stream between real processes: pellharne (or the test writer,
// made of the simulator's own emitter) writes, and reader programs read as
// processes of their own, started by the simulator's `ereader start` or by
// hand. The readers of the tests are built here, now, from the readers'
// headers and libraries alone, as a reader outside the project is built.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/readers/reader_process.h"
#include "tests/support/outside_tools.h"

namespace {

using outside_tools::FindTool;
using outside_tools::ReadFile;
using outside_tools::ScratchDir;

const std::string kSource = PELL_SOURCE_DIR;

using readers_test::Spawn;

// The exit status, or -1 when the program did not end within the time (it
// is killed then) or did not exit normally.
int Wait(pid_t pid, int seconds = 120) { return readers_test::Wait_For(pid, seconds); }

// Waits until the file holds the text (a reader the simulator started ends
// on its own time); the file's text.
std::string Await(const std::string& path, const std::string& text, int seconds = 60) {
  return readers_test::Await_Text(path, text, seconds);
}

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// The test programs, built once: the C reader with libemit_reader.a alone,
// the GenericReader one with libgeneric_reader.a and libemit_reader.a, and
// three freestanding guests (the second names kernel-thread functions
// through the call-through, with full traceback tables; the third switches
// the memory-access echo on and off around a few accesses).
class Programs {
 public:
  static Programs& Get() {
    static Programs programs;
    return programs;
  }
  std::string error;
  std::string count_reader, inst_reader, guest, funcname, echo;
  ScratchDir dir{"stream"};

 private:
  Programs() {
    const std::string tools = kSource + "/tools";
    count_reader = dir.file("count_reader");
    inst_reader = dir.file("inst_reader");
    guest = dir.file("arith");
    funcname = dir.file("funcname");
    echo = dir.file("echo");
    // The readers link the libraries as this build made them, so with the
    // sanitizers' run-time when the libraries carry their checks.
    const std::string runtime = READER_LINK_FLAGS;
    Build({FindTool("cc"), "-std=c11", "-O2", "-Wall", "-Werror", "-I", tools + "/emit_reader", "-o", count_reader,
           kSource + "/tests/unit/stream/count_reader.c", EMIT_READER_LIB, runtime});
    Build({FindTool("c++"), "-std=c++17", "-O2", "-Wall", "-Werror", "-I", tools + "/emit_reader", "-I",
           tools + "/generic_reader", "-o", inst_reader, kSource + "/tests/unit/stream/inst_reader.cc",
           GENERIC_READER_LIB, EMIT_READER_LIB, runtime});
    const std::string cc = FindTool("powerpc64-linux-gnu-gcc");
    if (cc.empty()) error += "missing powerpc64-linux-gnu-gcc\n";
    Build({cc, "-O2", "-static", "-nostdlib", "-ffreestanding", "-fno-builtin", "-mno-altivec", "-mno-vsx",
           "-msoft-float", "-Wall", "-Werror", "-o", guest, kSource + "/tests/guest/oracle/arith.c", "-lgcc"});
    Build({cc, "-O2", "-mtraceback=full", "-static", "-nostdlib", "-ffreestanding", "-fno-builtin", "-mno-altivec",
           "-mno-vsx", "-msoft-float", "-Wall", "-Werror", "-o", funcname,
           kSource + "/tests/guest/callthru/funcname.c", "-lgcc"});
    Build({cc, "-O2", "-static", "-nostdlib", "-ffreestanding", "-fno-builtin", "-mno-altivec", "-mno-vsx",
           "-msoft-float", "-Wall", "-Werror", "-o", echo, kSource + "/tests/guest/callthru/echo.c", "-lgcc"});
  }
  void Build(std::vector<std::string> argv) {
    if (argv.back().empty()) argv.pop_back();
    const std::string name = "build" + std::to_string(++builds_);
    const std::string err = dir.file(name + ".err");
    if (outside_tools::Run(argv, dir.file(name + ".out"), err) != 0) error += argv.back() + ": " + ReadFile(err);
  }
  int builds_ = 0;
};

// The guest's machine, as the oracle programs run.
const char* const kMachine = R"(
define dup caldrin oracle
oracle config standalone-app true
oracle config memory_size 512M
define machine oracle m
m load elf $::env(ORACLE_GUEST)
)";

struct Summary {
  long long records = -1, footer = -1, seq_errors = -1, history_errors = -1, first_tag = -1;
};

// The count reader's summary line.
Summary Parse_Summary(const std::string& text) {
  Summary s;
  const size_t at = text.find("records ");
  if (at == std::string::npos) return s;
  std::sscanf(text.c_str() + at, "records %lld footer %lld seq-errors %lld history-errors %lld first-tag %lld",
              &s.records, &s.footer, &s.seq_errors, &s.history_errors, &s.first_tag);
  return s;
}

long long Finished_Instructions(const std::string& messages) {
  const size_t at = messages.rfind("finished running ");
  return at == std::string::npos ? -1 : std::atoll(messages.c_str() + at + 17);
}

class Stream : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Programs::Get().error.empty()) << Programs::Get().error;
    ASSERT_TRUE(scratch.ok());
    setenv("ORACLE_GUEST", Programs::Get().guest.c_str(), 1);
  }
  void TearDown() override { unsetenv("ORACLE_GUEST"); }
  std::string file(const std::string& name) const { return scratch.file(name); }
  // pellharne on a script, in the background.
  pid_t Start_Simulator(const std::string& script, const std::string& name = "sim") {
    WriteFile(file(name + ".tcl"), script);
    return Spawn({PELLHARNE_PROGRAM, "-e", "-n", "-T", "240", "-o", file(name + ".msgs"), "-f", file(name + ".tcl")},
                 file(name + ".out"), file(name + ".err"));
  }
  ScratchDir scratch{"stream-test"};
};

// The oracle of the contents: the Instructions records of the guest are the
// instructions qemu executes, one for one, with the class bits objdump's
// names call for. The reader is started by the simulator's script.
TEST_F(Stream, TheInstructionRecordsAreTheInstructionsQemuRuns) {
  const std::string qemu = FindTool("qemu-ppc64"), objdump = FindTool("powerpc64-linux-gnu-objdump");
  ASSERT_FALSE(qemu.empty() || objdump.empty()) << "missing qemu-ppc64 or powerpc64-linux-gnu-objdump";
  const std::string dump = file("records.txt");
  const pid_t sim = Start_Simulator("simemit set Instructions 1\nereader expect 1\nputs [ereader start " +
                                    Programs::Get().count_reader + " [pid] -o " + dump + "]\n" + kMachine +
                                    "m go\nquit\n");
  ASSERT_EQ(Wait(sim), 0) << ReadFile(file("sim.err"));
  const std::string out = Await(file("sim.out"), "records ");
  const std::string messages = ReadFile(file("sim.msgs"));
  const long long count = Finished_Instructions(messages);
  ASSERT_GT(count, 65536) << messages;  // the ring wraps
  const Summary s = Parse_Summary(out);
  EXPECT_EQ(s.records, count + 3) << out;  // Header, Config, the instructions, Footer
  EXPECT_EQ(s.footer, count + 2);
  EXPECT_EQ(s.seq_errors, 0);
  EXPECT_EQ(s.history_errors, 0);
  for (const char* text : {"Forking process for reader '", "Child is starting process '"})
    EXPECT_NE(messages.find(text), std::string::npos) << text;
  EXPECT_NE(out.find("done\n"), std::string::npos);

  ASSERT_GE(outside_tools::Run({qemu, "-singlestep", "-d", "nochain,exec", "-D", file("qemu.log"),
                                Programs::Get().guest},
                               file("qemu.out"), file("qemu.err")),
            0);  // the guest's own exit status
  std::vector<unsigned long long> pcs;
  {
    std::istringstream log(ReadFile(file("qemu.log")));
    std::string line;
    while (std::getline(log, line)) {
      const size_t slash = line.find('/');
      if (line.rfind("Trace ", 0) == 0 && slash != std::string::npos)
        pcs.push_back(std::strtoull(line.c_str() + slash + 1, nullptr, 16));
    }
  }
  ASSERT_EQ(static_cast<long long>(pcs.size()), count);

  // objdump's mnemonic of every address of the image.
  ASSERT_EQ(outside_tools::Run({objdump, "-d", Programs::Get().guest}, file("objdump.out"), file("objdump.err")), 0);
  std::map<unsigned long long, std::string> mnemonic;
  {
    std::istringstream text(ReadFile(file("objdump.out")));
    std::string line;
    while (std::getline(text, line)) {
      unsigned long long address = 0;
      char name[32] = "";
      unsigned b[4];
      if (std::sscanf(line.c_str(), " %llx: %x %x %x %x %31s", &address, &b[0], &b[1], &b[2], &b[3], name) == 6)
        mnemonic[address] = name;
    }
  }

  std::istringstream records(ReadFile(dump));
  std::string line;
  size_t n = 0;
  int mismatches = 0;
  std::map<std::string, int> checked;
  while (std::getline(records, line)) {
    unsigned long long seq = 0, ea = 0;
    unsigned tag = 0, bits = 0;
    if (std::sscanf(line.c_str(), "%llu %u %llx %x", &seq, &tag, &ea, &bits) != 4 || tag != 5) continue;
    ASSERT_LT(n, pcs.size());
    if (ea != pcs[n] && ++mismatches < 5) ADD_FAILURE() << "record " << seq << ": ea " << std::hex << ea << ", qemu " << pcs[n];
    ++n;
    const auto it = mnemonic.find(ea);
    if (it == mnemonic.end()) continue;
    const std::string& m = it->second;
    const bool branch = m[0] == 'b';
    const bool load = m[0] == 'l' && m != "li" && m != "lis" && m != "lwsync";
    const bool store = m.rfind("st", 0) == 0;
    if (((bits & 0x2) != 0) != branch || (load && !(bits & 0x100)) || (store && !(bits & 0x1000)) ||
        (!load && (bits & 0x100)) || (!store && (bits & 0x1000)))
      if (++mismatches < 10) ADD_FAILURE() << m << " at " << std::hex << ea << ": class bits " << bits;
    ++checked[branch ? "branch" : load ? "load" : store ? "store" : "other"];
  }
  EXPECT_EQ(n, pcs.size());
  EXPECT_EQ(mismatches, 0);
  // Divides and the other kinds are there too: none of them is taken for a branch.
  for (const char* kind : {"branch", "load", "store", "other"}) EXPECT_GT(checked[kind], 0) << kind;
}

// With the caches on, an SPE's DMA reaches the memory controller over the
// bus, and its queue records come out as the controller writes them: a
// reader linked only with libemit_reader finds the source (the bus), the
// block's address and its length at their places in each record.
TEST_F(Stream, TheMemoryControllersQueueRecordsReachAReader) {
  const std::string dump = file("records.txt");
  const pid_t sim = Start_Simulator(
      "simemit set MU_READ 1\nsimemit set MU_WRITE 1\nereader expect 1\nputs [ereader start " +
      Programs::Get().count_reader + " [pid] -o " + dump + R"(]
define dup caldrin c
define machine c m
m caches set on
)" + "source {" + kSource + "/tests/tcl/lib/spe_dma.tcl}\n" + R"(
spe_proxy_dma 0x40 0x1000 0x10000 128 1
m cycle 100000
spe_proxy_dma 0x20 0x1000 0x30000 128 2
m cycle 100000
quit
)");
  ASSERT_EQ(Wait(sim), 0) << ReadFile(file("sim.err"));
  Await(file("sim.out"), "records ");
  std::istringstream records(ReadFile(dump));
  std::string line;
  std::vector<std::string> seen;
  while (std::getline(records, line)) {
    unsigned long long seq = 0, address = 0;
    unsigned tag = 0, source = 0;
    int length = 0;
    if (std::sscanf(line.c_str(), "%llu %u %u %llx %d", &seq, &tag, &source, &address, &length) == 5 &&
        (tag == 28 || tag == 29))
      seen.push_back(std::to_string(tag) + " " + std::to_string(source) + " " + std::to_string(address) + " " +
                     std::to_string(length));
  }
  const std::vector<std::string> expected = {"28 1 65536 128", "29 1 196608 128"};
  EXPECT_EQ(seen, expected) << ReadFile(dump);
}

// The guest names three kernel-thread functions (process ids 77, 78, 79):
// only worker, whose traceback table holds its name, gives a
// Kernel_Thread_Call record, with its process id and name.
TEST_F(Stream, AKernelThreadCallRecordNamesTheFunction) {
  setenv("ORACLE_GUEST", Programs::Get().funcname.c_str(), 1);
  const std::string dump = file("records.txt");
  const pid_t sim = Start_Simulator("simemit set Kernel_Thread_Call 1\nereader expect 1\nputs [ereader start " +
                                    Programs::Get().count_reader + " [pid] -o " + dump + "]\n" + kMachine +
                                    "m go\nquit\n");
  ASSERT_EQ(Wait(sim), 0) << ReadFile(file("sim.err"));
  const Summary s = Parse_Summary(Await(file("sim.out"), "records "));
  EXPECT_EQ(s.seq_errors, 0);
  std::vector<std::string> calls;
  std::istringstream records(ReadFile(dump));
  std::string line;
  while (std::getline(records, line)) {
    unsigned long long seq = 0;
    int tag = 0, at = 0;
    if (std::sscanf(line.c_str(), "%llu %d %n", &seq, &tag, &at) >= 2 && tag == 0x44) calls.push_back(line.substr(at));
  }
  EXPECT_EQ(calls, std::vector<std::string>{"77 worker"}) << ReadFile(dump);
}

// The texts of the memory-access echo among the simulator's messages, in
// order: the memory events' ("Read address effective 0x... real 0x...",
// "Write address ...") or the memory unit's ("MU read address real 0x...").
std::vector<std::string> Echo_Lines(const std::string& messages, const char* pattern) {
  std::vector<std::string> texts;
  const std::regex echo(pattern);
  for (auto it = std::sregex_iterator(messages.begin(), messages.end(), echo); it != std::sregex_iterator(); ++it)
    texts.push_back(it->str());
  return texts;
}
constexpr const char* kAccessEcho = "(Read|Write) address effective 0x[0-9A-F]{16} real 0x[0-9A-F]{16}";
constexpr const char* kUnitEcho = "MU read address real 0x[0-9A-F]{16}";

std::string Hex16(unsigned long long v) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%016llX", v);
  return text;
}

// The guest switches the echo on (code 38), loads, stores, loads and stores
// with reservation, and switches it off (code 39) before two more accesses.
// With the memory events on, exactly the four accesses between the calls
// are echoed, with their addresses; in FULL mode, with the memory unit's
// queue records on too, the unit echoes its read of the first buffer's line
// and none of the second's.
TEST_F(Stream, TheMemoryEchoShowsTheAccessesBetweenItsCalls) {
  setenv("ORACLE_GUEST", Programs::Get().echo.c_str(), 1);
  for (const bool full : {false, true}) {
    const std::string name = full ? "full" : "functional";
    const std::string dump = file(name + ".records");
    const pid_t sim = Start_Simulator(
        std::string("simemit set Memory_Read 1\nsimemit set Memory_Write 1\n") +
            (full ? "simemit set MU_READ 1\n" : "") + "ereader expect 1\nputs [ereader start " +
            Programs::Get().count_reader + " [pid] -o " + dump + "]\n" + kMachine + (full ? "m mode full\n" : "") +
            "m go\nquit\n",
        name);
    ASSERT_EQ(Wait(sim), 0) << name << ": " << ReadFile(file(name + ".err"));
    Await(file(name + ".out"), "records ");
    const std::string out = ReadFile(file(name + ".out"));
    unsigned long long first = 0, second = 0;
    const size_t at = out.find("first 0x");
    ASSERT_NE(at, std::string::npos) << out;
    ASSERT_EQ(std::sscanf(out.c_str() + at, "first 0x%llx second 0x%llx", &first, &second), 2) << out;
    const std::string messages = ReadFile(file(name + ".msgs"));
    // Real mode: the real address is the effective one.
    auto access = [](const char* kind, unsigned long long a) {
      return std::string(kind) + " address effective " + Hex16(a) + " real " + Hex16(a);
    };
    const std::vector<std::string> expected = {access("Read", first), access("Write", first + 8),
                                               access("Read", first + 16), access("Write", first + 16)};
    EXPECT_EQ(Echo_Lines(messages, kAccessEcho), expected) << name;
    const std::vector<std::string> unit = Echo_Lines(messages, kUnitEcho);
    if (!full) {
      EXPECT_TRUE(unit.empty()) << name;
      continue;
    }
    const std::string line_of_first = "MU read address real " + Hex16(first & ~127ull);
    const std::string line_of_second = "MU read address real " + Hex16(second & ~127ull);
    EXPECT_NE(std::find(unit.begin(), unit.end(), line_of_first), unit.end()) << messages;
    EXPECT_EQ(std::find(unit.begin(), unit.end(), line_of_second), unit.end()) << messages;
  }
}

// Readers started by hand: a slow one that keeps a history and one derived
// from GenericReader both see the whole stream; the slow one holds the
// writer back and loses nothing.
TEST_F(Stream, TwoReadersStartedByHandSeeTheWholeStream) {
  const pid_t sim = Start_Simulator("simemit set Instructions 1\nereader expect 2\n" + std::string(kMachine) +
                                    "m go\nquit\n");
  const std::string pid = std::to_string(sim);
  const pid_t slow = Spawn({Programs::Get().count_reader, pid, "-h", "1000", "-u", "2000"}, file("slow.out"),
                           file("slow.err"));
  const pid_t derived = Spawn({Programs::Get().inst_reader, pid}, file("derived.out"), file("derived.err"));
  EXPECT_EQ(Wait(slow), 0) << ReadFile(file("slow.err"));
  EXPECT_EQ(Wait(derived), 0) << ReadFile(file("derived.err"));
  ASSERT_EQ(Wait(sim), 0) << ReadFile(file("sim.err"));
  const long long count = Finished_Instructions(ReadFile(file("sim.msgs")));
  ASSERT_GT(count, 65536);
  const Summary s = Parse_Summary(ReadFile(file("slow.out")));
  EXPECT_EQ(s.records, count + 3) << ReadFile(file("slow.out"));
  EXPECT_EQ(s.first_tag, 1);
  EXPECT_EQ(s.seq_errors, 0);
  EXPECT_EQ(s.history_errors, 0);
  EXPECT_EQ(ReadFile(file("derived.out")),
            "instructions " + std::to_string(count) + " footer " + std::to_string(count + 2) + "\n");
}

TEST_F(Stream, TenReadersEachSeeTheStreamAndTheEleventhIsRefused) {
  const pid_t sim = Start_Simulator("simemit set Instructions 1\nereader expect 10\n" + std::string(kMachine) +
                                    "m go\nquit\n");
  std::vector<pid_t> readers;
  for (int i = 0; i < 11; ++i)
    readers.push_back(Spawn({Programs::Get().count_reader, std::to_string(sim)}, file("r" + std::to_string(i) + ".out"),
                            file("r" + std::to_string(i) + ".err")));
  int ended = 0, refused = 0;
  std::vector<long long> counts;
  for (int i = 0; i < 11; ++i) {
    const int status = Wait(readers[i]);
    const std::string err = ReadFile(file("r" + std::to_string(i) + ".err"));
    if (status == 0) {
      ++ended;
      counts.push_back(Parse_Summary(ReadFile(file("r" + std::to_string(i) + ".out"))).records);
    } else if (status == 1 && err.find("ERROR: MAXIMUM readers of 10 exceeded\n") != std::string::npos) {
      ++refused;
    } else {
      ADD_FAILURE() << "reader " << i << ": status " << status << "\n" << err;
    }
  }
  ASSERT_EQ(Wait(sim), 0) << ReadFile(file("sim.err"));
  EXPECT_EQ(ended, 10);
  EXPECT_EQ(refused, 1);
  const long long count = Finished_Instructions(ReadFile(file("sim.msgs")));
  for (long long c : counts) EXPECT_EQ(c, count + 3);
}

// A reader that stops reading: the writer gives up, the run stops, and the
// simulator goes on without the stream.
TEST_F(Stream, AReaderThatStopsReadingMakesTheWriterGiveUp) {
  const pid_t sim = Start_Simulator("simemit set Instructions 1\nereader expect 1\n" + std::string(kMachine) +
                                    "m go\nputs \"after the stop: [simemit status Instructions]\"\nm go\nquit\n");
  const pid_t stuck = Spawn({Programs::Get().count_reader, std::to_string(sim), "-s", "1000"}, file("stuck.out"),
                            file("stuck.err"));
  const int status = Wait(sim);
  kill(stuck, SIGKILL);
  Wait(stuck);
  ASSERT_EQ(status, 0) << ReadFile(file("sim.err"));
  const std::string messages = ReadFile(file("sim.msgs"));
  const size_t warning = messages.find("Emitter write timeout... A reader must have died.");
  ASSERT_NE(warning, std::string::npos) << messages;
  EXPECT_EQ(messages.find("Emitter write timeout", warning + 1), std::string::npos) << "warned twice";
  EXPECT_NE(messages.find("** Execution stopped:  **", warning), std::string::npos) << messages;
  EXPECT_NE(ReadFile(file("sim.out")).find("after the stop: 1"), std::string::npos);
  EXPECT_NE(messages.find("Execution stopped: exit syscall"), std::string::npos) << messages;
}

// ereader start of a program that cannot be run: "done", the child's two
// lines, and nothing of the simulator's done twice in the child (its
// segments stay, its pending output is printed once).
TEST_F(Stream, AReaderProgramThatCannotBeRun) {
  const std::string missing = file("no-such-reader");
  const pid_t sim = Start_Simulator("simemit init\nputs -nonewline pending\nputs \"<[ereader start " + missing +
                                    " [pid] x]>\"\nafter 500\nputs \"ipcs [exec ipcs -m]\"\nputs \"pid [pid]\"\n"
                                    "quit\n");
  ASSERT_EQ(Wait(sim), 0);
  const std::string out = ReadFile(file("sim.out"));
  const std::string messages = ReadFile(file("sim.msgs"));
  const std::string err = ReadFile(file("sim.err"));
  EXPECT_NE(out.find("pending<done>"), std::string::npos) << out;
  EXPECT_EQ(out.find("pending"), out.rfind("pending")) << out;
  EXPECT_NE(err.find(missing + ": No such file or directory"), std::string::npos) << err;
  EXPECT_NE(messages.find("Oops the execvp had a problem\n"), std::string::npos) << messages;
  EXPECT_NE(messages.find("Forking process for reader '" + missing + "'\n"), std::string::npos) << messages;
  const size_t at = out.find("pid ");
  ASSERT_NE(at, std::string::npos);
  char key[16];
  std::snprintf(key, sizeof key, "0x%08x", std::atoi(out.c_str() + at + 4) * 4 | 2);
  EXPECT_NE(out.find(key), std::string::npos) << "the ring went with the child\n" << out;
}

// ----------------------------------------------------------------------------
// ondrel and regionreader, fed by the test writer.

struct ReaderRun {
  int writer_status = -1, reader_status = -1;
  std::string out, err, dump;
};

class Readers : public Stream {
 protected:
  // The writer on the script (the stream set up for one reader, Transaction
  // and the two sample tags on), the reader started by hand with its pid
  // and `args` after it.
  ReaderRun Run_With(const std::string& program, const std::vector<std::string>& args, const std::string& records) {
    WriteFile(file("w.tcl"), "define dup caldrin w\ndefine machine w m\n"
                             "simemit set Transaction 1\nsimemit set Apu_Annotations 1\nsimemit set Apu_Perf 1\n"
                             "ereader expect 1\nsimemit ready\n" +
                                 records);
    const pid_t writer = Spawn({EMIT_WRITER, file("w.tcl")}, file("w.out"), file("w.err"));
    std::vector<std::string> argv = {program, std::to_string(writer)};
    argv.insert(argv.end(), args.begin(), args.end());
    const pid_t reader = Spawn(argv, file("r.out"), file("r.err"));
    ReaderRun run;
    run.reader_status = Wait(reader);
    run.writer_status = Wait(writer);
    run.out = ReadFile(file("r.out"));
    run.err = ReadFile(file("r.err"));
    run.dump = ReadFile(file("dump.txt"));
    EXPECT_EQ(run.writer_status, 0) << ReadFile(file("w.err"));
    return run;
  }
};

TEST_F(Readers, OndrelWritesOneLinePerTransaction) {
  const std::string records = std::string(
      "writer_time 77\n"
      "writer_transaction 17.0 {} 3 0x100 128 {dma get} MFC0 issued\n"
      "writer_record 5 3\n"
      "writer_time 78\n"
      "writer_transaction 17.1.0 {dma put beat} 1 0xFFFF0000 16 - MFC1 {}\n"
      "writer_raw_transaction 2 n w t\n"
      // An identifier whose text is longer than 31 characters.
      "writer_transaction 9223372036854775809.65534.65534 {} 0 0 0 x y z\n");
  const ReaderRun run = Run_With(ONDREL, {file("dump.txt")}, records);
  EXPECT_EQ(run.reader_status, 0) << run.err;
  EXPECT_EQ(run.out, "Reader Started\nReader Terminating\n");
  const std::string raw_name(32, 'n'), raw_where(32, 'w'), raw_note(64, 't');
  EXPECT_EQ(run.dump,
            "[77]:17.0> 'dma get' at 'MFC0' (mcm=0, sid=3, addr=100, len=128) 'issued'\n"
            "[78]:17.1.0> 'dma.put.beat' at 'MFC1' (mcm=0, sid=1, addr=ffff0000, len=16) ''\n"
            "[78]:2> '" + raw_name + "' at '" + raw_where + "' (mcm=0, sid=0, addr=0, len=0) '" + raw_note + "'\n"
            "[78]:-9223372036854775807.65534.6553> 'x' at 'y' (mcm=0, sid=0, addr=0, len=0) 'z'\n");
  EXPECT_NE(run.err.find("READER: Reader #0 attached"), std::string::npos);
}

// The bus's own records: a proxy DMA GET of a ROM word with the caches on
// goes through the AC and the data bus, and ondrel lists every step under
// the transaction's identifier, in bus cycles.
TEST_F(Readers, OndrelShowsTheBusStepsOfAProxyDma) {
  const ReaderRun run = Run_With(ONDREL, {file("dump.txt")},
                                 "m caches set on\n"
                                 "simemit domain m bus\n"
                                 "m mfc 1 set priv sr1 0x21\n"
                                 "m memory set 0x20000043004 4 0x1000\n"
                                 "m memory set 0x20000043008 8 0xF0000000\n"
                                 "m memory set 0x20000043010 4 0x100001\n"
                                 "m memory set 0x20000043014 4 0x40\n"
                                 "m memory display 0x20000043014 4\n"
                                 "m cycle 20000\n");
  EXPECT_EQ(run.reader_status, 0) << run.err;
  // The bus transaction's lines: its stamp, where and note.
  struct Step {
    long long at;
    std::string where, note;
  };
  std::vector<Step> steps;
  std::istringstream lines(run.dump);
  for (std::string line; std::getline(lines, line);) {
    const size_t id = line.find("]:1> 'READ' at '");
    if (id == std::string::npos) continue;
    const size_t where = id + 16, where_end = line.find('\'', where);
    const size_t note = line.find(") '", where_end) + 3;
    const std::string w = line.substr(where, where_end - where);
    if (w == "SBI") continue;  // the SPE's own steps
    steps.push_back({std::atoll(line.c_str() + 1), w, line.substr(note, line.size() - note - 1)});
  }
  const std::vector<std::pair<std::string, std::string>> order = {
      {"AC", "Address Request"},     {"AC", "Arrival"},
      {"AC", "Reflect"},             {"AC", "SnpRsps Arrived"},
      {"AC", "Snoop Rsp: ACK"},      {"AC", "CRESP Reflect"},
      {"Data Bus", "Data Request"},  {"Data ARB", "Request Arbitration"},
      {"Data ARB", "Selected"},      {"Data ARB", "Sub-bus:"},
      {"Data Bus", "Data at Dest Port"}, {"Data Bus", "Sender Notified"},
      {"Data Bus", "Xmit Done"}};
  ASSERT_EQ(steps.size(), order.size()) << run.dump;
  for (size_t k = 0; k < order.size(); ++k) {
    EXPECT_EQ(steps[k].where, order[k].first) << k;
    EXPECT_EQ(steps[k].note.rfind(order[k].second, 0), 0u) << k << ": " << steps[k].note;
  }
  // The Caldrin machine's bus settings, in bus cycles: ac_processing 8,
  // ac_reflect 1, reflect_wire 1, snoop 13, ac_combine 8, cresp_reflect 3,
  // arb 3, grant2data 3, min_data 8 (a 16-byte transfer is one beat of 16).
  auto at = [&steps](size_t k) { return steps[k].at; };
  EXPECT_EQ(at(2) - at(1), 8 + 1 + 1);  // a global command alone in the window
  EXPECT_EQ(at(3) - at(2), 13);
  EXPECT_EQ(at(4) - at(3), 8);
  EXPECT_EQ(at(5) - at(4), 3);
  EXPECT_EQ(at(6), at(5));              // the winner sends at once
  EXPECT_EQ(at(8) - at(6), 3);          // an idle input
  EXPECT_EQ(at(9), at(8));
  EXPECT_EQ(at(11) - at(8), 3 + 8);     // data start, then the transfer
  EXPECT_GT(at(10), at(8) + 3);         // the first beat after the data start...
  EXPECT_LE(at(10), at(11));            // ...at most by the end
  EXPECT_EQ(at(12), at(11));
}

TEST_F(Readers, OndrelOfAStreamWithoutTransactionsWritesAnEmptyFile) {
  const ReaderRun run = Run_With(ONDREL, {file("dump.txt")}, "writer_record 5 10\nwriter_cycles 4\n");
  EXPECT_EQ(run.reader_status, 0) << run.err;
  EXPECT_EQ(run.dump, "");
  std::ifstream dump(file("dump.txt"));
  EXPECT_TRUE(dump.good()) << "no dump file";
}

TEST_F(Readers, RegionreaderTotalsCyclesPerRegion) {
  const std::string records =
      "writer_cycles 5\n"
      "writer_region beta\nwriter_cycles 10\nwriter_record 5 2\n"
      "writer_region alpha\nwriter_cycles 1\n"
      "writer_region beta\nwriter_cycles 7\n"
      "writer_region Zeta\nwriter_cycles 2\n"
      "writer_region unsampled\n"
      "writer_region r FILL\nwriter_cycles 3\n";
  const ReaderRun run = Run_With(REGIONREADER, {}, records);
  EXPECT_EQ(run.reader_status, 0) << run.err;
  EXPECT_EQ(run.out, "Reader Started\n"
                     "Region: 'Unspecified', Cycles: 5\n"
                     "Region: 'Zeta', Cycles: 2\n"
                     "Region: 'alpha', Cycles: 1\n"
                     "Region: 'beta', Cycles: 17\n"
                     "Region: '" + std::string(228, 'r') + "', Cycles: 3\n"
                     "Reader Terminating\n");
}

TEST_F(Readers, RegionreaderWithoutSamplesPrintsNoRegion) {
  const ReaderRun run = Run_With(REGIONREADER, {}, "writer_region alpha\nwriter_transaction 1 {} 0 0 0 a b c\n");
  EXPECT_EQ(run.reader_status, 0) << run.err;
  EXPECT_EQ(run.out, "Reader Started\nReader Terminating\n");
}

// What the two programs make of bad command lines: a message, a failure
// status, no crash.
TEST_F(Stream, TheReaderProgramsRefuseBadArguments) {
  const std::string unwritable = file("no-such-dir/dump.txt");
  struct Case {
    std::vector<std::string> argv;
    int status;
    const char* out;
    std::string err;
  } cases[] = {
      {{ONDREL}, 255, "Reader Started\nERROR: Usage: " ONDREL " simulator-process-id csv-dump-file\n", ""},
      {{ONDREL, "123"}, 255, "Reader Started\nERROR: Usage: " ONDREL " simulator-process-id csv-dump-file\n", ""},
      {{ONDREL, "12x", file("d")}, 255, "Reader Started\n", "ERROR: '12x' is not a simulator process id\n"},
      {{ONDREL, "0", file("d")}, 255, "Reader Started\n", "ERROR: '0' is not a simulator process id\n"},
      {{ONDREL, "-4", file("d")}, 255, "Reader Started\n", "ERROR: '-4' is not a simulator process id\n"},
      {{ONDREL, "99999999999", file("d")}, 255, "Reader Started\n",
       "ERROR: '99999999999' is not a simulator process id\n"},
      {{ONDREL, "123", unwritable}, 255, "Reader Started\n", "Cannot open file '" + unwritable + "'\n"},
      {{REGIONREADER}, 255, "Reader Started\nERROR: Usage: " REGIONREADER " simulator-process-id\n", ""},
      {{REGIONREADER, ""}, 255, "Reader Started\n", "ERROR: '' is not a simulator process id\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argv.size() > 1 ? c.argv[1] : c.argv[0]);
    std::remove(file("out").c_str());
    std::remove(file("err").c_str());
    const int status = outside_tools::Run(c.argv, file("out"), file("err"));
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(ReadFile(file("out")), c.out);
    EXPECT_EQ(ReadFile(file("err")), c.err);
  }
}

// No simulator with that id: the attach fails after its tries, and the
// status says so.
TEST_F(Stream, TheReaderProgramsReportAFailedAttach) {
  // A process id that is surely not a simulator's: this test's own.
  const std::string pid = std::to_string(getpid());
  for (const char* program : {ONDREL, REGIONREADER}) {
    SCOPED_TRACE(program);
    std::remove(file("out").c_str());
    std::remove(file("err").c_str());
    const int status = outside_tools::Run({program, pid, file("d")}, file("out"), file("err"));
    EXPECT_NE(status, 0);
    EXPECT_NE(ReadFile(file("err")).find("ERROR: shmget returned -1\nERROR: Failed to attach reader\n"),
              std::string::npos)
        << ReadFile(file("err"));
  }
}

}  // namespace
