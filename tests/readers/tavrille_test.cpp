// tavrille_live, the strip-chart viewer, on hand-made streams of exact
// records (this test process is the writer), under a real X server
// of its own with real Tk and BLT running the user's script. The display
// block is judged from outside with ipcs.
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hand_stream.h"
#include "reader_process.h"
#include "tests/support/outside_tools.h"

// The viewer is built where Tk is.
#ifdef TAVRILLE
namespace {

using readers_test::Await_Text;
using readers_test::HandStream;
using readers_test::Slurp;

// The ipcs line of the display block of a tavrille_live process, or "".
std::string Display_Line(pid_t tavrille, const std::string& scratch) {
  std::remove((scratch + "/ipcs.out").c_str());
  std::remove((scratch + "/ipcs.err").c_str());
  outside_tools::Run({outside_tools::FindTool("ipcs"), "-m"}, scratch + "/ipcs.out", scratch + "/ipcs.err");
  char key[16];
  std::snprintf(key, sizeof key, "0x%08x", static_cast<unsigned>(tavrille) * 16u);
  std::istringstream in(Slurp(scratch + "/ipcs.out"));
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key, 0) == 0) return line;
  return "";
}

// True once the block of that process is gone (within a few seconds: the
// last detach of an ending process is the kernel's to finish).
bool Block_Gone(pid_t tavrille, const std::string& scratch) {
  for (int i = 0; i < 300; ++i) {
    if (Display_Line(tavrille, scratch).empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The sums of a data file's columns over its sample lines, by name.
std::map<std::string, double> Column_Sums(const std::string& text, int* rows, std::string* first_column) {
  std::map<std::string, double> sums;
  std::istringstream in(text);
  std::vector<std::string> names;
  *rows = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("CYCLE ", 0) == 0) {
      std::istringstream words(line);
      for (std::string w; words >> w;) names.push_back(w);
      continue;
    }
    if (names.empty() || line.empty()) continue;
    std::istringstream words(line);
    std::vector<std::string> values;
    for (std::string w; words >> w;) values.push_back(w);
    if (values.size() != names.size()) {
      ADD_FAILURE() << "a line of " << values.size() << " values for " << names.size() << " columns: " << line;
      continue;
    }
    if (*rows == 0) *first_column = values[0];
    ++*rows;
    for (size_t i = 1; i < values.size(); ++i) sums[names[i]] += std::atof(values[i].c_str());
  }
  return sums;
}

class Tavrille : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.ok());
    ASSERT_TRUE(stream.ok());
    unsetenv("DISPLAY");  // only the X server of its own gives the child a display
    ASSERT_FALSE(outside_tools::FindTool("Xvfb").empty()) << "missing Xvfb";
  }
  std::string file(const std::string& name) const { return dir.file(name); }
  pid_t Start(const std::string& script, bool display = true) {
    std::ofstream(file("charts.tcl")) << script;
    std::vector<std::string> argv = {TAVRILLE, std::to_string(stream.pid), "charts.tcl"};
    if (display) argv.insert(argv.begin(), OWN_DISPLAY);
    return readers_test::Spawn_In(dir.file(""), argv, file("out"), file("err"));
  }
  // The process id the parent printed.
  pid_t Parent_Pid() {
    const std::string out = Await_Text(file("out"), "Parent PID=");
    const size_t at = out.find("Parent PID=");
    return at == std::string::npos ? 0 : std::atoi(out.c_str() + at + 11);
  }
  pid_t Child_Pid() {
    const std::string out = Await_Text(file("out"), "Child PID=");
    const size_t at = out.find("Child PID=");
    return at == std::string::npos ? 0 : std::atoi(out.c_str() + at + 10);
  }
  emit_data* Write(int tag, uint64_t time, int cpu = 0) {
    emit_data* r = stream.write(tag, time);
    r->cpu = static_cast<uint8_t>(cpu);
    return r;
  }
  void Value(int tag, uint64_t time, int cpu, uint64_t value) { Write(tag, time, cpu)->payload.value.value = value; }
  void Instruction(uint64_t time, int cpu, uint64_t ea, uint32_t class_bits) {
    emit_data* r = Write(TAG_INSTRUCTIONS, time, cpu);
    r->payload.inst.ea = ea;
    r->payload.inst.ra = ea | 0x100000;
    r->payload.inst.class_bits = class_bits;
  }

  outside_tools::ScratchDir dir{"tavrille-test"};
  HandStream stream;
};

const char* const kScript = R"(
proc save {name text} { set f [open $name.tmp w]; puts -nonewline $f $text; close $f; file rename $name.tmp $name }
save early.txt "[columnnames]\n[spu_columnnames]\n[stripdata]\n[spu_stripdata]\n[cycles]\n"
proc wait_run {} {
  if {[cycles] < 601000} { after 20 wait_run; return }
  set data [stripdata]
  set spu [spu_stripdata]
  blt::vector create xv yv
  xv set [lindex $data 0]
  yv set [lindex $data 20]
  blt::graph .g
  pack .g
  .g element create user -xdata xv -ydata yv
  update
  set lengths {}
  foreach l $data { lappend lengths [llength $l] }
  set spu_lengths {}
  foreach l $spu { lappend spu_lengths [llength $l] }
  save late.txt "[llength $data] [llength $spu]\n[lsort -unique $lengths]\n[lsort -unique $spu_lengths]\n[lindex $data 0 0] [lindex $data 0 end]\n[.g element names] [xv length] [winfo ismapped .g]\n"
  exit 0
}
wait_run
)";

// The whole life of the viewer on a stream of exact records: the block,
// the child's commands before and after the samples, the merges, the
// columns each record feeds, the files.
TEST_F(Tavrille, CollectsSamplesThatTheTkScriptDrawsAndWritesTheFiles) {
  stream.start(1);
  const pid_t p = Start(kScript);
  const std::string early = Await_Text(file("early.txt"), "\n", 60);
  const pid_t parent = Parent_Pid();
  ASSERT_GT(parent, 0);
  // Before the Config record: no complete sample.
  std::string empty = "{} ";
  for (int i = 0; i < 50; ++i) empty += "{} ";
  std::istringstream lines(early);
  std::string names, spu_names, strip, spu_strip, cycles;
  std::getline(lines, names);
  std::getline(lines, spu_names);
  std::getline(lines, strip);
  std::getline(lines, spu_strip);
  std::getline(lines, cycles);
  EXPECT_EQ(names.rfind("CYCLE  L1I_CACHE_MISS L1I_CACHE_MISS_SUPER ", 0), 0u) << names;
  EXPECT_EQ(names.size() - names.rfind(" CYCLES"), 7u) << names;
  EXPECT_EQ(spu_names.rfind("CYCLE  SPU0_SPU_INST SPU0_SPU_LS_LOAD ", 0), 0u) << spu_names;
  EXPECT_EQ(spu_names.size() - spu_names.rfind(" SPU7_SPU_DMA_BYTES_OUT"), 23u);
  EXPECT_EQ(strip, empty);
  EXPECT_EQ(spu_strip, empty.substr(0, 49 * 3));
  EXPECT_EQ(cycles, "0 ");
  // The block, the parent's own, while the program runs.
  const std::string block = Display_Line(parent, dir.file(""));
  EXPECT_NE(block.find(" 600 "), std::string::npos) << block;
  EXPECT_NE(block.find(" 1605712 "), std::string::npos) << block;

  Write(TAG_CONFIG, 1000)->payload.config.cpus = 2;
  Instruction(500, 0, 0x9000, EMIT_CLASS_FLOATING_POINT);  // before the start: sample 0
  Value(TAG_MSR, 1000, 0, 0x8000000000004000ull);            // CPU 0: problem state, 64-bit
  Value(TAG_MSR, 1000, 1, 0);                                // CPU 1: supervisor, 32-bit
  Write(TAG_L1_ICACHE_MISS, 1000, 1);
  Write(TAG_L1_DCACHE_MISS, 1000, 0);
  Write(TAG_L2_CACHE_MISS, 1000, 0);
  Write(TAG_L2_CACHE_MISS, 1000, 7);  // a CPU the Config does not have
  for (int tag : {TAG_L3_CACHE_MISS, TAG_TLB_INST_MISS, TAG_TLB_DATA_MISS, TAG_SLB_INST_MISS, TAG_SLB_DATA_MISS,
                  TAG_ITLB_MISS, TAG_DTLB_MISS, TAG_MEMORY_READ, TAG_MEMORY_WRITE, TAG_I_PAGE_MISS, TAG_D_PAGE_MISS,
                  TAG_MEMORY_DATA_FAULT, TAG_NMP_L3PREFETCH, TAG_MU_READ, TAG_MU_WRITE})
    Write(tag, 1000, 0);
  Value(TAG_BUS_WAIT, 1000, 0, 7);
  Value(TAG_BUS_WAIT, 1000, 1, 5);
  Value(TAG_LPIDR, 1000, 0, 3);
  emit_data* load = Write(TAG_OLVEX_LOAD, 1000);
  load->payload.olvex.pid = 42;
  std::memset(load->payload.olvex.name, 'n', sizeof load->payload.olvex.name);  // no NUL
  load->payload.olvex.text_address = 0x10000000;
  load->payload.olvex.text_length = 4096;
  emit_data* created = Write(TAG_PID_CREATED, 1000);
  created->payload.process.pid = 7;
  emit_data* execed = Write(TAG_PID_EXECED, 1000);
  execed->payload.process.pid = 7;
  std::strcpy(execed->payload.process.path, "/bin/true");
  // 6,000 instructions 100 cycles apart, on the two CPUs in turn.
  static const uint32_t kClasses[4] = {EMIT_CLASS_BRANCH, EMIT_CLASS_LOAD | EMIT_CLASS_ARITHMETIC,
                                       EMIT_CLASS_VECTOR | EMIT_CLASS_FLOATING_POINT, 0};
  for (int i = 0; i < 6000; ++i) Instruction(1000 + 100 * (i + 1), i % 2, 0x1000 + 4 * (i % 100), kClasses[i % 4]);

  const std::string late = Await_Text(file("late.txt"), "\n", 60);
  EXPECT_EQ(late,
            "51 49\n1171\n1171\n512 599552\nuser 1171 1\n")
      << late << Slurp(file("out")) << Slurp(file("err"));
  Write(TAG_FOOTER, 601000);
  ASSERT_EQ(readers_test::Wait_For(p), 0) << Slurp(file("err"));
  EXPECT_TRUE(Block_Gone(parent, dir.file(""))) << "the block is gone";

  const std::string out = Slurp(file("out"));
  for (const char* line :
       {"Parent Shared Memory Key is ", "size of display is 1605712 bytes\n", "Forking\n", "Child PID=",
        "Reader Started\n", "************* ENTERING ReadyWait\n", "************* AFTER ReadyWait\n",
        "########### start_cycle is 1000\n", "Child setting exit handler to clean up shared memory\n",
        "Calling Tk_Main\n", "Entering Tk_AppInit\n", "Creating command cycles\n", "Creating command columnnames\n",
        "Creating command spu_columnnames\n", "Creating command stripdata\n", "Creating command spu_stripdata\n",
        "Setting myprof.tcl\n", "Exitting Tk_AppInit\n", "Graph Tool Done... Detaching from SHM\n",
        "COLLAPSING DATA ********** group_index=2048 >= MAX_SAMPLES=2048 last_cycle=263200, cycles_per_sample=128\n",
        "COLLAPSING DATA ********** group_index=2048 >= MAX_SAMPLES=2048 last_cycle=525300, cycles_per_sample=256\n",
        "PID CREATE : (PID:    7)\n", "PID EXEC : (PID:    7) PATHNAME='/bin/true'\n",
        "Done\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  // The name fills its field: it is printed to the field's end.
  const std::string loading = "Loading '" + std::string(84, 'n') +
                              "' : (PID:   42) :  TEXT VSID:0x0000000000000000 EA:0x0000000010000000 LEN:4096 "
                              "DATA VSID:0x0000000000000000 EA:0x0000000000000000 LEN:0\n";
  EXPECT_NE(out.find(loading), std::string::npos) << out;

  const std::string main = Slurp(file("tavrilledata.out")), spu = Slurp(file("tavrilledata_spu.out"));
  for (const std::string* text : {&main, &spu}) {
    EXPECT_EQ(text->rfind("Tavrille Creation Time: (", 0), 0u);
    EXPECT_NE(text->find("      Simulator Configuration:\n------------------------------\n          Num CPUS: 2\n"),
              std::string::npos);
    EXPECT_NE(text->find("\nSIMULATION PROFILE (TOTAL CYCLES=601000 SAMPLE SIZE=512):\nCYCLE  "), std::string::npos);
  }
  int rows = 0;
  std::string first;
  std::map<std::string, double> sums = Column_Sums(main, &rows, &first);
  EXPECT_EQ(rows, 1171) << "the partial last sample is not written";
  EXPECT_EQ(first, "1512");
  // Instructions 0 .. 5995 lie in the complete samples, and the one before
  // the start (CPU 0 before its MSR record: user state, 32-bit).
  const std::map<std::string, double> expect = {
      {"L1I_CACHE_MISS", 1}, {"L1I_CACHE_MISS_SUPER", 1}, {"L1I_CACHE_MISS_USER", 0},
      {"L1D_CACHE_MISS", 1}, {"L1D_CACHE_MISS_SUPER", 0}, {"L1D_CACHE_MISS_USER", 1},
      {"L2_CACHE_MISS", 2},  {"L2_CACHE_MISS_SUPER", 0},  {"L2_CACHE_MISS_USER", 2},
      {"L3_CACHE_MISS", 1},  {"UTLB_MISS_INST", 1},       {"UTLB_MISS_DATA", 1},
      {"UTLB_MISS_ALL", 2},  {"SLB_MISS_INST", 1},        {"SLB_MISS_DATA", 1},
      {"SLB_MISS_ALL", 2},   {"ITLB_MISS", 1},            {"DTLB_MISS", 1},
      {"MEM_READ", 1},       {"MEM_WRITE", 1},            {"IPAGE_MISS", 1},
      {"DPAGE_MISS", 1},     {"MEM_DFAULT", 1},           {"NMP_L3PREFETCH", 1},
      {"MU_READ", 1},        {"MU_WRITE", 1},             {"BUS_WAIT", 12},
      {"USER_INSTS", 2999},  {"KERNEL_INSTS", 2998},      {"IDLE_INSTS", 0},
      {"BIT_64_INSTS", 2998}, {"BIT_32_INSTS", 2999},     {"UNIQUE_INSTS", 101},
      {"INST_TYPE_BRANCH", 1499}, {"INST_TYPE_LOAD", 1499}, {"INST_TYPE_ARITH", 1499},
      {"INST_TYPE_VMX", 1499}, {"INST_TYPE_VMX_FLOAT", 1499}, {"INST_TYPE_OTHER", 1499},
      {"INST_TYPE_FLOAT_NOTVMX", 1}, {"INST_TYPE_STORE", 0}, {"DISK_READ", 0},
  };
  for (const auto& [name, value] : expect) EXPECT_EQ(sums[name], value) << name;
  int spu_rows = 0;
  std::map<std::string, double> spu_sums = Column_Sums(spu, &spu_rows, &first);
  EXPECT_EQ(spu_rows, 1171);
  EXPECT_EQ(spu_sums.size(), 48u);
}

// A script that fails is Tk's to report; the collector goes on and writes
// its files.
TEST_F(Tavrille, AFailingScriptLeavesTheCollectorRunning) {
  stream.start(1);
  const pid_t p = Start("stripdata\nno_such_command\n");
  const pid_t child = Child_Pid();
  ASSERT_GT(child, 0);
  Write(TAG_CONFIG, 0);
  for (int i = 0; i < 300; ++i) Instruction(10 * (i + 1), 0, 0x1000, 0);
  // Tk reports the script's error; the collector is still there to end.
  const std::string err = Await_Text(file("err"), "invalid command name \"no_such_command\"");
  EXPECT_NE(err.find("invalid command name \"no_such_command\""), std::string::npos) << err << Slurp(file("out"));
  EXPECT_EQ(Slurp(file("out")).find("Done\n"), std::string::npos);
  Write(TAG_FOOTER, 3000);
  EXPECT_EQ(readers_test::Wait_For(p), 0) << Slurp(file("err"));
  kill(child, SIGKILL);  // Tk's window stays open without the script
  int rows = 0;
  std::string first;
  const auto sums = Column_Sums(Slurp(file("tavrilledata.out")), &rows, &first);
  EXPECT_EQ(rows, 23);  // 3,000 cycles in samples of 128
  EXPECT_EQ(first, "128");
}

// Every way out removes the block: a usage error, a failed attach, a
// finishing signal.
TEST_F(Tavrille, TheBlockIsRemovedOnEveryExit) {
  {
    const pid_t p = readers_test::Spawn_In(dir.file(""), {TAVRILLE}, file("out"), file("err"));
    EXPECT_EQ(readers_test::Wait_For(p), 255);
    EXPECT_NE(Slurp(file("out")).find("ERROR: Usage: " TAVRILLE " simulator-process-id tcl-startup-script\n"),
              std::string::npos);
    EXPECT_TRUE(Block_Gone(p, dir.file("")));
  }
  {
    // A finishing signal; SIGHUP is only noted.
    stream.start(1);
    const pid_t p = Start("", false);
    Await_Text(file("out"), "AFTER ReadyWait");
    Write(TAG_CONFIG, 0);
    for (int i = 0; i < 300; ++i) Instruction(10 * (i + 1), 0, 0x1000, 0);
    Await_Text(file("out"), "start_cycle");
    EXPECT_NE(Display_Line(p, dir.file("")), "") << Slurp(file("out"));
    kill(p, SIGHUP);
    Await_Text(file("out"), "attempting to ignore this signal");
    kill(p, SIGINT);
    EXPECT_EQ(readers_test::Wait_For(p), 0);
    const std::string out = Slurp(file("out"));
    EXPECT_NE(out.find("attempting to ignore this signal\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Caught INT... calling finish_signal()\nDone\n"), std::string::npos) << out;
    EXPECT_TRUE(Block_Gone(p, dir.file("")));
    EXPECT_NE(Slurp(file("tavrilledata.out")).find("SAMPLE SIZE=128"), std::string::npos);
  }
  {
    // No stream under that process id: a failure, and no block left.
    const int none = stream.pid;
    stream.~HandStream();
    new (&stream) HandStream(0, 0);
    const pid_t p = readers_test::Spawn_In(dir.file(""), {TAVRILLE, std::to_string(none), "charts.tcl"},
                                           file("out"), file("err"));
    EXPECT_EQ(readers_test::Wait_For(p), 1);
    EXPECT_NE(Slurp(file("out")).find("ERROR: Failed to attach reader\n"), std::string::npos);
    EXPECT_TRUE(Block_Gone(p, dir.file("")));
  }
}

}  // namespace
#endif
