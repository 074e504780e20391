// The trace channel and the instruction profile judged by real peers: a
// freestanding guest is built at test time with the cross compiler and run
// under qemu-ppc64 (one instruction per block, every block logged) and under
// pellharne with the consumer of tests/trace/probe.c loaded through `trc
// load` and the profile on. The consumer's op 11 addresses must be qemu's
// executed PCs one for one, its branch bits where objdump names a branch,
// its op 10 records inside the guest's array (nm -S) the loop's loads and
// stores; the profile's counts must be qemu's per address.
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/outside_tools.h"

namespace {

using outside_tools::FindTool;
using outside_tools::ReadFile;
using outside_tools::Run;

struct Guest {
  bool ok = false;
  std::string why;
  std::string image;
  std::vector<uint64_t> qemu_pcs;         // in execution order
  std::map<uint64_t, std::string> names;  // objdump's mnemonic by address
  uint64_t data = 0, data_size = 0;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

const outside_tools::ScratchDir& Scratch() {
  static outside_tools::ScratchDir dir("trace");
  return dir;
}

const Guest& GetGuest() {
  static const Guest guest = [] {
    Guest g;
    const std::string gcc = FindTool("powerpc64-linux-gnu-gcc"), qemu = FindTool("qemu-ppc64"),
                      objdump = FindTool("powerpc64-linux-gnu-objdump"), nm = FindTool("powerpc64-linux-gnu-nm");
    if (gcc.empty() || qemu.empty() || objdump.empty() || nm.empty()) {
      g.why = "the cross tools or qemu-ppc64 are not installed";
      return g;
    }
    const auto& dir = Scratch();
    g.image = dir.file("loop");
    if (Run({gcc, "-O2", "-static", "-nostdlib", "-ffreestanding", "-fno-builtin", "-mno-altivec", "-mno-vsx",
             "-msoft-float", "-o", g.image, std::string(PELL_SOURCE_DIR) + "/tests/guest/trace/loop.c",
             "-lgcc"},
            dir.file("cc.out"), dir.file("cc.err")) != 0) {
      g.why = "building the guest failed: " + ReadFile(dir.file("cc.err"));
      return g;
    }
    Run({qemu, "-singlestep", "-d", "nochain,exec", "-D", dir.file("qemu.log"), g.image}, dir.file("q.out"),
        dir.file("q.err"));
    for (const std::string& line : Lines(ReadFile(dir.file("qemu.log")))) {
      // "Trace 0: 0x... [00000000/<pc>/..."
      const size_t slash = line.find('/');
      if (line.rfind("Trace ", 0) != 0 || slash == std::string::npos) continue;
      g.qemu_pcs.push_back(std::strtoull(line.c_str() + slash + 1, nullptr, 16));
    }
    Run({objdump, "-d", g.image}, dir.file("objdump.out"), dir.file("objdump.err"));
    for (const std::string& line : Lines(ReadFile(dir.file("objdump.out")))) {
      // "    10000470:\t7c 08 02 a6 \tmflr    r0"
      const size_t colon = line.find(":\t");
      if (colon == std::string::npos) continue;
      const size_t tab = line.find('\t', colon + 2);
      if (tab == std::string::npos) continue;
      std::string mnemonic = line.substr(tab + 1);
      mnemonic = mnemonic.substr(0, mnemonic.find_first_of(" \t"));
      g.names[std::strtoull(line.c_str(), nullptr, 16)] = mnemonic;
    }
    Run({nm, "-S", g.image}, dir.file("nm.out"), dir.file("nm.err"));
    for (const std::string& line : Lines(ReadFile(dir.file("nm.out")))) {
      std::istringstream in(line);
      std::string address, size, kind, name;
      if (in >> address >> size >> kind >> name && name == "data") {
        g.data = std::strtoull(address.c_str(), nullptr, 16);
        g.data_size = std::strtoull(size.c_str(), nullptr, 16);
      }
    }
    g.ok = g.qemu_pcs.size() > 50 && !g.names.empty() && g.data_size == 16 * 8;
    if (!g.ok) g.why = "qemu's trace, objdump or nm gave too little";
    return g;
  }();
  return guest;
}

// One consumer's view of the run.
struct View {
  std::vector<uint64_t> ins_addresses;
  std::vector<bool> branch_bits;
  int data_accesses = 0;
  std::string threads;  // "threads <changed> <on the simulator thread>"
};

View ReadView(const std::string& path, const Guest& g) {
  View v;
  for (const std::string& line : Lines(ReadFile(path))) {
    std::istringstream in(line);
    std::string op;
    in >> op;
    if (op == "ins") {
      std::string word, address;
      in >> word >> address;
      const uint64_t w = std::strtoull(word.c_str(), nullptr, 16);
      v.ins_addresses.push_back(std::strtoull(address.c_str(), nullptr, 16));
      v.branch_bits.push_back((w >> 32) & 1);
    } else if (op == "mem") {
      std::string address;
      in >> address;
      const uint64_t a = std::strtoull(address.c_str(), nullptr, 16);
      if (a >= g.data && a < g.data + g.data_size) ++v.data_accesses;
    } else if (op == "threads") {
      v.threads = line;
    }
  }
  return v;
}

struct Run_Case {
  const char* name;
  int consumers;
  const char* threads;         // the `trc threads` word, or none
  const char* threads_line;    // what each consumer says of its threads
};

class TraceOracle : public ::testing::TestWithParam<Run_Case> {};

TEST_P(TraceOracle, ConsumersSeeQemusRunAndTheProfileCountsIt) {
  const Guest& g = GetGuest();
  if (!g.ok) GTEST_SKIP() << g.why;
  const Run_Case& c = GetParam();
  const auto& dir = Scratch();
  const std::string log = dir.file(std::string("probe-") + c.name);
  setenv("TRACE_GUEST", g.image.c_str(), 1);
  setenv("TRACE_PROBE", TRACE_PROBE, 1);
  setenv("TRACE_LOG", log.c_str(), 1);
  setenv("TRACE_CONSUMERS", std::to_string(c.consumers).c_str(), 1);
  if (c.threads)
    setenv("TRACE_THREADS", c.threads, 1);
  else
    unsetenv("TRACE_THREADS");
  const std::string msgs = dir.file(std::string("msgs-") + c.name);
  const int status = outside_tools::Run({PELLHARNE_PROGRAM, "-e", "-T", "240", "-o", msgs, "-f",
                          std::string(PELL_SOURCE_DIR) + "/tests/guest/trace/trace.tcl"},
                         dir.file(std::string("out-") + c.name), dir.file(std::string("err-") + c.name));
  ASSERT_EQ(status, 0) << ReadFile(dir.file(std::string("err-") + c.name));
  // The ids count from 0; each load names the library and what it found.
  std::string ids;
  for (int i = 0; i < c.consumers; ++i) ids += "consumer " + std::to_string(i) + "\n";
  EXPECT_NE(ReadFile(dir.file(std::string("out-") + c.name)).find(ids), std::string::npos);
  const std::string messages = ReadFile(msgs);
  EXPECT_NE(messages.find(std::string("loading ") + TRACE_PROBE + "\n   ... loaded evt_load\n"), std::string::npos)
      << messages.substr(0, 2000);

  std::vector<View> views;
  for (int i = 0; i < c.consumers; ++i) views.push_back(ReadView(log + "." + std::to_string(i), g));
  const View& v = views[0];
  // Every PC qemu executed, in order; only a last instruction that does not
  // complete (the exit call) may be missing.
  ASSERT_GE(v.ins_addresses.size() + 1, g.qemu_pcs.size());
  ASSERT_LE(v.ins_addresses.size(), g.qemu_pcs.size());
  for (size_t i = 0; i < v.ins_addresses.size(); ++i)
    ASSERT_EQ(v.ins_addresses[i], g.qemu_pcs[i]) << "instruction " << i;
  int branches = 0;
  for (size_t i = 0; i < v.ins_addresses.size(); ++i) {
    const auto it = g.names.find(v.ins_addresses[i]);
    ASSERT_NE(it, g.names.end()) << std::hex << v.ins_addresses[i];
    const bool branch = it->second[0] == 'b';
    EXPECT_EQ(v.branch_bits[i], branch) << it->second << " at " << std::hex << v.ins_addresses[i];
    branches += branch;
  }
  EXPECT_GT(branches, 16);
  EXPECT_EQ(v.data_accesses, 32);  // one load and one store of each element
  for (const View& other : views) {
    EXPECT_EQ(other.ins_addresses, v.ins_addresses);
    EXPECT_EQ(other.data_accesses, v.data_accesses);
    EXPECT_EQ(other.threads, c.threads_line);
  }

  // The profile: qemu's count of every address, summing to the completed
  // instructions.
  std::map<uint64_t, long long> expected;
  for (uint64_t pc : v.ins_addresses) ++expected[pc];
  std::map<uint64_t, long long> profile;
  bool open = false, closed = false;
  long long total = 0;
  for (const std::string& line : Lines(ReadFile(msgs))) {
    if (line == "<PROF>") open = true;
    if (line == "</PROF>") closed = true;
    unsigned long long ea = 0, ra = 0;
    long long count = 0;
    if (std::sscanf(line.c_str(), "prof 0x%llx 0x%llx %lld {", &ea, &ra, &count) == 3) {
      EXPECT_EQ(profile.count(ea), 0u) << line;
      profile[ea] = count;
      total += count;
      EXPECT_EQ(line.find("{  }"), std::string::npos) << line;  // every word has its text
    }
  }
  EXPECT_TRUE(open && closed);
  EXPECT_EQ(profile, expected);
  EXPECT_EQ(total, static_cast<long long>(v.ins_addresses.size()));
}

INSTANTIATE_TEST_SUITE_P(Lists, TraceOracle,
                         ::testing::Values(Run_Case{"one_list", 1, nullptr, "threads 0 1"},
                                           Run_Case{"two_workers", 2, "2", "threads 0 0"},
                                           Run_Case{"three_on_two", 3, "2", "threads 0 0"}),
                         [](const ::testing::TestParamInfo<Run_Case>& info) { return info.param.name; });

}  // namespace
