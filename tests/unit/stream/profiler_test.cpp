// The profiler readers on a real run: pellharne runs a guest built now
// with the cross compiler, kelwick and tavrille_live follow its stream as
// processes of their own, and qemu-ppc64 and objdump say what the guest
// executed. The pqx2 files are read by the independent parser and decoder
// of tests/readers/pqx2_judge.py; zlib judges the compressed form's LZ77
// layer.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/readers/reader_process.h"
#include "tests/support/outside_tools.h"

namespace {

using outside_tools::FindTool;
using outside_tools::ReadFile;

const std::string kSource = PELL_SOURCE_DIR;
const std::string kJudge = kSource + "/tests/readers/pqx2_judge.py";

using readers_test::Spawn_In;

int Wait(pid_t pid, int seconds = 180) { return readers_test::Wait_For(pid, seconds); }

std::string Await(const std::string& path, const std::string& text, int seconds = 60) {
  return readers_test::Await_Text(path, text, seconds);
}

std::string Line(const char* format, long long value) {
  char text[128];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

uint32_t Be32(const std::string& s, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[at])) << 24 | static_cast<uint32_t>(static_cast<uint8_t>(s[at + 1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[at + 2])) << 8 | static_cast<uint8_t>(s[at + 3]);
}

// What the guest executes, by qemu and objdump: every PC in order, and the
// mnemonic and word at each address of the image.
struct Oracle {
  std::string error;
  std::string guest;
  std::vector<unsigned long long> pcs;
  std::map<unsigned long long, std::pair<std::string, uint32_t>> code;
  outside_tools::ScratchDir dir{"profiler"};

  static Oracle& Get() {
    static Oracle oracle;
    return oracle;
  }

 private:
  Oracle() {
    const std::string cc = FindTool("powerpc64-linux-gnu-gcc"), qemu = FindTool("qemu-ppc64"),
                      objdump = FindTool("powerpc64-linux-gnu-objdump");
    if (cc.empty() || qemu.empty() || objdump.empty()) {
      error = "missing powerpc64-linux-gnu-gcc, qemu-ppc64 or powerpc64-linux-gnu-objdump";
      return;
    }
    guest = dir.file("arith");
    if (outside_tools::Run({cc, "-O2", "-static", "-nostdlib", "-ffreestanding", "-fno-builtin", "-mno-altivec",
                            "-mno-vsx", "-msoft-float", "-Wall", "-Werror", "-o", guest,
                            kSource + "/tests/guest/oracle/arith.c", "-lgcc"},
                           dir.file("cc.out"), dir.file("cc.err")) != 0) {
      error = ReadFile(dir.file("cc.err"));
      return;
    }
    outside_tools::Run({qemu, "-singlestep", "-d", "nochain,exec", "-D", dir.file("qemu.log"), guest},
                       dir.file("qemu.out"), dir.file("qemu.err"));
    std::istringstream log(ReadFile(dir.file("qemu.log")));
    for (std::string line; std::getline(log, line);) {
      const size_t slash = line.find('/');
      if (line.rfind("Trace ", 0) == 0 && slash != std::string::npos)
        pcs.push_back(std::strtoull(line.c_str() + slash + 1, nullptr, 16));
    }
    outside_tools::Run({objdump, "-d", guest}, dir.file("objdump.out"), dir.file("objdump.err"));
    std::istringstream text(ReadFile(dir.file("objdump.out")));
    for (std::string line; std::getline(text, line);) {
      unsigned long long address = 0;
      char name[32] = "";
      unsigned b[4];
      if (std::sscanf(line.c_str(), " %llx: %x %x %x %x %31s", &address, &b[0], &b[1], &b[2], &b[3], name) == 6)
        code[address] = {name, b[0] << 24 | b[1] << 16 | b[2] << 8 | b[3]};
    }
    if (pcs.empty() || code.empty()) error = "no qemu trace or no disassembly";
  }
};

const char* const kMachine = R"(
define dup caldrin oracle
oracle config standalone-app true
oracle config memory_size 512M
define machine oracle m
m load elf $::env(ORACLE_GUEST)
)";

class Profiler : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Oracle::Get().error.empty()) << Oracle::Get().error;
    ASSERT_TRUE(dir.ok());
    setenv("ORACLE_GUEST", Oracle::Get().guest.c_str(), 1);
  }
  void TearDown() override { unsetenv("ORACLE_GUEST"); }
  std::string file(const std::string& name) const { return dir.file(name); }
  void Put(const std::string& name, const std::string& text) { std::ofstream(file(name)) << text; }
  std::vector<std::string> Simulator(const std::string& script) {
    Put("sim.tcl", script);
    return {PELLHARNE_PROGRAM, "-e", "-n", "-T", "240", "-o", file("sim.msgs"), "-f", file("sim.tcl")};
  }
  // The judge's record lines of a plain file: "TYPE SIZE FLAGS words...".
  std::vector<std::vector<unsigned long long>> Records(const std::string& name) {
    outside_tools::Run({outside_tools::FindTool("python3"), kJudge, "parse", file(name)}, file(name + ".txt"), file(name + ".err"));
    std::vector<std::vector<unsigned long long>> records;
    std::istringstream in(ReadFile(file(name + ".txt")));
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("record ", 0) != 0) continue;
      std::istringstream words(line.substr(7));
      std::vector<unsigned long long> r;
      unsigned long long type, size, flags;
      words >> type >> size >> flags;
      r = {type, size, flags};
      for (std::string w; words >> w;) r.push_back(std::strtoull(w.c_str(), nullptr, 16));
      records.push_back(r);
    }
    return records;
  }
  outside_tools::ScratchDir dir{"profiler-test"};
};

struct Block {
  unsigned long long from, to, count;
  bool operator==(const Block& o) const { return from == o.from && to == o.to && count == o.count; }
};

std::ostream& operator<<(std::ostream& os, const Block& b) {
  return os << std::hex << b.from << "->" << b.to << std::dec << " (" << b.count << ")";
}

// The block records the record steps give for qemu's sequence: a block
// ends after each instruction that ends[] names, at the next instruction;
// its counter is the Instructions records matched since the last block
// (the first record of the stream is never matched).
std::vector<Block> Expected_Blocks(bool (*ends)(const std::string&, uint32_t)) {
  const Oracle& o = Oracle::Get();
  std::vector<Block> blocks;
  size_t last = 0;
  for (size_t i = 0; i + 1 < o.pcs.size(); ++i) {
    const auto it = o.code.find(o.pcs[i]);
    if (it == o.code.end() || !ends(it->second.first, it->second.second)) continue;
    blocks.push_back({o.pcs[i], o.pcs[i + 1], i + 1 - last});
    last = i + 1;
  }
  return blocks;
}

std::vector<Block> Written_Blocks(const std::vector<std::vector<unsigned long long>>& records) {
  std::vector<Block> blocks;
  for (const auto& r : records)
    if (r[0] == 33 && r.size() == 9) blocks.push_back({r[5] << 32 | r[3], r[7] << 32 | r[6], r[8]});
  return blocks;
}

// Three kelwicks on one run: one started by the simulator's script, two by
// hand; a plain trace with samples and blocks at every branch, one with
// blocks at calls and returns only, and the compressed form of the first.
TEST_F(Profiler, KelwickTracesWhatQemuExecutes) {
  const Oracle& o = Oracle::Get();
  const long long count = static_cast<long long>(o.pcs.size());
  Put("a.ini", "vantick Instructions 1000\nzedtrail instructions\noutfile a.pqx2\n");
  Put("b.ini", "zedtrail instructions\nbranches off\noutfile b.pqx2\n");
  Put("c.ini", "vantick instructions 1000\nzedtrail instructions\ncompress on\noutfile c.pqx2\n");
  const pid_t sim = Spawn_In(dir.file(""), Simulator("simemit set Instructions 1\nereader expect 3\nputs [ereader start " +
                                                     std::string(KELWICK) + " [pid] a.ini]\n" + kMachine +
                                                     "m go\nquit\n"),
                             file("sim.out"), file("sim.err"));
  const pid_t b = Spawn_In(dir.file(""), {KELWICK, std::to_string(sim), "b.ini"}, file("b.out"), file("b.err"));
  const pid_t c = Spawn_In(dir.file(""), {KELWICK, std::to_string(sim), "c.ini"}, file("c.out"), file("c.err"));
  EXPECT_EQ(Wait(b), 0) << ReadFile(file("b.err"));
  EXPECT_EQ(Wait(c), 0) << ReadFile(file("c.err"));
  ASSERT_EQ(Wait(sim), 0) << ReadFile(file("sim.err"));
  const std::string a_out = Await(file("sim.out"), "Reader Terminating");
  const std::string total = Line("Total instructions:%20lld\n", count);
  for (const std::string& out : {a_out, ReadFile(file("b.out")), ReadFile(file("c.out"))})
    EXPECT_NE(out.find(total), std::string::npos) << total << out;

  // The start lines, the run's lines and the summary, in their order.
  size_t at = 0;
  for (const char* text : {"KELWICK Started\n", "Reading config info from a.ini\n", "Opening a.pqx2 for output\n",
                           "Path Prefix = /simtree\n", "Debug: MMAP\n", "Events:\n",
                           "   0: Ident =    1, Tag = 0x05, VANTICK Threshold = 1000\n",
                           "   1: Ident =    3, Tag = 0x05,   ZEDTRAIL Metric = 0\n", "Identifiers:\n",
                           "KELWICK: Beginning to read records:\n", "readers_attached = 3, all_ready = 1",
                           "Creation Time: (", "Simulator Configuration:\n", "KELWICK: Footer tag encountered\n",
                           "Summary of all tags encountered:\n", "Total tags:", "Total instructions:",
                           "Total branches:", "Total ZedTrail hooks:", "Total PQX2 records:", "Size of PQX2 data:",
                           "Kelwick terminating\n", "Reader Terminating\n"}) {
    const size_t next = a_out.find(text, at);
    EXPECT_NE(next, std::string::npos) << "after " << at << ": " << text << "\n" << a_out;
    if (next != std::string::npos) at = next;
  }

  const auto a = Records("a.pqx2");
  ASSERT_GE(a.size(), 3u);
  EXPECT_EQ(a[0][0], 17u);
  EXPECT_EQ(a[1][0], 17u);
  EXPECT_EQ(a[2][0], 46u);
  // A sample at every 1,000th match, at the PC of that instruction.
  std::vector<unsigned long long> samples;
  for (const auto& r : a)
    if (r[0] == 16) {
      EXPECT_EQ(r[3], 0x11u) << "event 0, user";
      samples.push_back(r[7] << 32 | r[6]);
    }
  std::vector<unsigned long long> expect_samples;
  for (long long j = 1000; j < count; j += 1000) expect_samples.push_back(o.pcs[j]);
  EXPECT_EQ(samples, expect_samples);

  const std::vector<Block> every_branch =
      Expected_Blocks([](const std::string& m, uint32_t) { return m[0] == 'b'; });
  const std::vector<Block> calls_returns = Expected_Blocks([](const std::string& m, uint32_t word) {
    return m[0] == 'b' && (word == 0x4E800020 || (word & 1));
  });
  ASSERT_GT(calls_returns.size(), 0u);
  ASSERT_GT(every_branch.size(), calls_returns.size());
  EXPECT_EQ(Written_Blocks(a), every_branch);
  EXPECT_EQ(Written_Blocks(Records("b.pqx2")), calls_returns);
  EXPECT_NE(ReadFile(file("b.out")).find("Total calls:"), std::string::npos);

  // The compressed file: zlib inflates its LZ77 layer, the judge's decoder
  // turns the stream back into the plain records (whose block records keep
  // no time in the compressed form).
  ASSERT_EQ(outside_tools::Run({outside_tools::FindTool("python3"), kJudge, "unpack", file("c.pqx2"), file("c.plain")}, file("unpack.out"),
                               file("unpack.err")),
            0)
      << ReadFile(file("unpack.err"));
  std::string plain = ReadFile(file("a.pqx2"));
  const std::string unpacked = ReadFile(file("c.plain")), compressed = ReadFile(file("c.pqx2"));
  for (size_t r = 512; r + 4 <= plain.size();) {
    const size_t size = (static_cast<uint8_t>(plain[r]) << 8 | static_cast<uint8_t>(plain[r + 1])) & 0xFFFC;
    const int type = static_cast<uint8_t>(plain[r + 2]) << 8 | static_cast<uint8_t>(plain[r + 3]);
    if (type == 32 || type == 33) plain.replace(r + 8, 4, std::string(4, '\0'));
    if (size == 0) break;
    r += size;
  }
  ASSERT_GT(unpacked.size(), 512u);
  EXPECT_TRUE(unpacked.substr(512) == plain.substr(512)) << unpacked.size() << " bytes against " << plain.size();
  EXPECT_EQ(compressed.substr(0, 4), "PQXP");
  EXPECT_EQ(Be32(compressed, 16), compressed.size() - 512);
  EXPECT_EQ(Be32(compressed, 64), plain.size() - 512);
  EXPECT_LT(compressed.size(), plain.size() / 2) << "the compressed form is smaller";
  EXPECT_NE(ReadFile(file("c.out")).find(Line("Uncompressed size: %20lld\n", static_cast<long long>(plain.size() - 512))),
            std::string::npos);
}

#ifdef TAVRILLE
// The viewer on a real run under a real X server: the simulator started
// under an X server of its own starts it and passes DISPLAY on.
TEST_F(Profiler, TavrilleChartsARealRun) {
  ASSERT_FALSE(FindTool("Xvfb").empty()) << "missing Xvfb";
  const long long count = static_cast<long long>(Oracle::Get().pcs.size());
  Put("charts.tcl", R"(
proc save {name text} { set f [open $name.tmp w]; puts -nonewline $f $text; close $f; file rename $name.tmp $name }
set seen {}
set still 0
proc follow {} {
  global seen still
  set now [string trim [cycles]]
  if {[llength $seen] > 0 && $now == [lindex $seen end] && $now > 0} { incr still } else { set still 0 }
  lappend seen $now
  if {$still < 25} { after 20 follow; return }
  set data [stripdata]
  blt::vector create xv yv
  xv set [lindex $data 0]
  yv set [lindex $data 38]
  blt::graph .g
  pack .g
  .g element create branches -xdata xv -ydata yv
  update
  set lengths {}
  foreach l $data { lappend lengths [llength $l] }
  save charts.txt "[llength $data] [lsort -unique $lengths] [llength [spu_stripdata]] [xv length]\n[lsort -unique -integer $seen]\n"
  exit 0
}
follow
)");
  std::vector<std::string> argv = Simulator("simemit set Instructions 1\nereader expect 1\nputs [ereader start " +
                                            std::string(TAVRILLE) + " [pid] charts.tcl]\n" + kMachine +
                                            "m go\n"
                                            // The viewer's script has drawn once the run stands still.
                                            "set n 0\n"
                                            "while {![file exists charts.txt] && [incr n] < 600} { after 100 }\n"
                                            "quit\n");
  argv.insert(argv.begin(), OWN_DISPLAY);
  const pid_t sim = Spawn_In(dir.file(""), argv, file("sim.out"), file("sim.err"));
  ASSERT_EQ(Wait(sim), 0) << ReadFile(file("sim.err"));
  const std::string charts = Await(file("charts.txt"), "\n", 60);
  std::string out = Await(file("sim.out"), "Done\n");
  // The collector ends after the simulator: its files are complete when
  // it has gone.
  const size_t at = out.find("Parent PID=");
  ASSERT_NE(at, std::string::npos) << out;
  const pid_t collector = std::atoi(out.c_str() + at + 11);
  for (int i = 0; i < 3000 && kill(collector, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_NE(kill(collector, 0), 0) << "the collector ended";
  out = ReadFile(file("sim.out"));
  for (const char* text : {"Parent PID=", "Parent Shared Memory Key is ", "Forking\n", "Child PID=", "Reader Started\n",
                           "************* ENTERING ReadyWait\n", "************* AFTER ReadyWait\n",
                           "Entering Tk_AppInit\n", "Setting myprof.tcl\n", "Exitting Tk_AppInit\n", "Done\n",
                           "Graph Tool Done... Detaching from SHM\n"})
    EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;

  const std::string data = ReadFile(file("tavrilledata.out"));
  long long total = 0, size = 0;
  const size_t profile = data.find("SIMULATION PROFILE (TOTAL CYCLES=");
  ASSERT_NE(profile, std::string::npos) << data.substr(0, 400);
  std::sscanf(data.c_str() + profile, "SIMULATION PROFILE (TOTAL CYCLES=%lld SAMPLE SIZE=%lld):", &total, &size);
  ASSERT_GT(size, 0);
  EXPECT_LT(total / size, 2048);
  // The column line, then the samples: the instructions in them are qemu's
  // but those of the partial last sample.
  std::istringstream in(data.substr(profile));
  std::string line;
  std::getline(in, line);
  std::getline(in, line);
  std::vector<std::string> names;
  {
    std::istringstream words(line);
    for (std::string w; words >> w;) names.push_back(w);
  }
  ASSERT_EQ(names.size(), 51u);
  double instructions = 0, branches = 0;
  long long rows = 0;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::vector<double> v;
    for (double x; words >> x;) v.push_back(x);
    ASSERT_EQ(v.size(), 51u) << line;
    instructions += v[19 + 1] + v[18 + 1];
    branches += v[37 + 1];
    ++rows;
  }
  EXPECT_EQ(rows, total / size);
  EXPECT_LE(instructions, count);
  EXPECT_LT(count - instructions, size) << "short by less than one sample";
  long long qemu_branches = 0;
  for (unsigned long long pc : Oracle::Get().pcs) {
    const auto it = Oracle::Get().code.find(pc);
    if (it != Oracle::Get().code.end() && it->second.first[0] == 'b') ++qemu_branches;
  }
  EXPECT_LE(branches, qemu_branches);
  EXPECT_LT(qemu_branches - branches, size);

  // The script's view: 51 lists of one length, 49 SPU lists, a drawn
  // vector; cycles rose to the run's total.
  std::istringstream view(charts);
  long long lists = 0, length = 0, spu_lists = 0, vector_length = 0;
  view >> lists >> length >> spu_lists >> vector_length;
  EXPECT_EQ(lists, 51) << charts;
  EXPECT_EQ(length, rows) << charts;
  EXPECT_EQ(spu_lists, 49);
  EXPECT_EQ(vector_length, rows);
  std::vector<long long> seen;
  for (long long x; view >> x;) seen.push_back(x);
  ASSERT_FALSE(seen.empty()) << charts;
  EXPECT_EQ(seen.back(), total) << "cycles reached the run's end: " << charts;
}

#endif

}  // namespace
