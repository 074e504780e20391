// Speed of the functional mode while the run is watched: the longer oracle
// programs (tests/guest/oracle, built now) run as stand-alone applications
// with nothing set, with one PC trigger on an address never reached, with
// one memory trigger on a range never touched, and with the instruction
// profile on. Each figure is the guest's millions of instructions per host
// second over the `go` command alone (the fastest of a few runs), printed
// beside the figure of the same program with nothing set.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "tests/support/outside_tools.h"

namespace {

namespace fs = std::filesystem;

using bench::GoMicroseconds;
using bench::InstructionCount;
using bench::PellharnePath;
using bench::SourceDir;

constexpr int kRuns = 3;

// The run script of one watcher: the machine as the oracle's run script
// makes it, the watcher set after the load, the `go` timed.
std::string Script(const std::string& watcher) {
  return "define dup caldrin oracle\n"
         "oracle config standalone-app true\n"
         "oracle config memory_size 512M\n"
         "define machine oracle m\n"
         "m load elf $::env(ORACLE_GUEST)\n"
         "proc never {args} {}\n" +
         watcher +
         "\nset pell_bench_start [clock microseconds]\nm go\n"
         "puts stderr \"go microseconds: [expr {[clock microseconds] - $pell_bench_start}]\"\n"
         "exit [expr {[m cpu 0 display gpr 4] & 0xFF}]\n";
}

struct Watcher {
  const char* name;
  const char* tcl;
};
const Watcher kWatchers[] = {
    {"nothing", ""},
    // Far from the program (it links at 256 MB) and from its stack.
    {"pc trigger", "m trigger set pc 0x7000 never"},
    {"mem trigger", "m trigger set memory system rw 0x7000 0x70FF 0 never"},
    {"inst_profile", "m set inst_profile on"},
};

}  // namespace

int main(int, char** argv) {
  using namespace outside_tools;
  const std::string cc = FindTool("powerpc64-linux-gnu-gcc");
  const std::string pellharne = PellharnePath(argv[0]);
  if (cc.empty()) {
    std::printf("missing powerpc64-linux-gnu-gcc (make deps installs it): no figures\n");
    return 0;
  }
  if (access(pellharne.c_str(), X_OK) != 0) {
    std::printf("no simulator at %s (set PELLHARNE): no figures\n", pellharne.c_str());
    return 0;
  }
  ScratchDir scratch("pell-bench-trig");
  if (!bench::ScratchReady(scratch)) return 0;
  bench::KeepUserSettingsOut();
  std::vector<std::string> scripts;
  for (const Watcher& w : kWatchers) {
    const std::string path = scratch.file(std::string("run-") + std::to_string(scripts.size()) + ".tcl");
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f || std::fputs(Script(w.tcl).c_str(), f) < 0 || std::fclose(f) != 0) {
      std::printf("cannot write %s: no figures\n", path.c_str());
      return 0;
    }
    scripts.push_back(path);
  }
  std::printf("%-10s %14s %-13s %9s %13s\n", "program", "instructions", "watcher", "run MIPS", "nothing MIPS");
  for (const char* name : {"arith", "hash", "memory", "sort", "strings"}) {
    const std::string source = SourceDir() + "/tests/guest/oracle/" + name + ".c";
    const std::string image = scratch.file(name);
    if (Run({cc, "-O2", "-static", "-nostdlib", "-ffreestanding", "-fno-builtin", "-mno-altivec", "-mno-vsx",
             "-msoft-float", "-o", image, source, "-lgcc"},
            scratch.file(std::string(name) + ".cc.out"), scratch.file(std::string(name) + ".cc.err")) != 0) {
      std::printf("%-10s does not build\n", name);
      continue;
    }
    setenv("ORACLE_GUEST", image.c_str(), 1);
    double nothing = 0;
    for (size_t w = 0; w < scripts.size(); ++w) {
      long long best = -1;
      unsigned long long count = 0;
      for (int i = 0; i < kRuns; ++i) {
        const std::string tag = scratch.file(std::string(name) + "." + std::to_string(w) + "." + std::to_string(i));
        Run({pellharne, "-e", "-T", "240", "-o", tag + ".msgs", "-f", scripts[w]}, tag + ".out", tag + ".err");
        const long long us = GoMicroseconds(ReadFile(tag + ".err"));
        if (us > 0 && (best < 0 || us < best)) best = us;
        count = InstructionCount(ReadFile(tag + ".msgs"));
        std::error_code ignored;
        for (const char* suffix : {".msgs", ".out", ".err"}) fs::remove(tag + suffix, ignored);
      }
      if (best <= 0 || count == 0) {
        std::printf("%-10s %14s %-13s not measured\n", name, "-", kWatchers[w].name);
        continue;
      }
      const double mips = static_cast<double>(count) / static_cast<double>(best);
      if (w == 0) nothing = mips;
      std::printf("%-10s %14llu %-13s %9.2f %13.2f\n", name, count, kWatchers[w].name, mips, nothing);
    }
  }
  unsetenv("ORACLE_GUEST");
  return 0;
}
