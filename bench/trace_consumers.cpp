// What the trace channel's worker threads buy: each oracle program
// (tests/guest/oracle) is built with the cross compiler and run on the
// simulator with two trace consumers loaded (bench/trace_busy.c, built now
// as a shared object, doing a fixed amount of work per record), and the
// timed `go` gives guest instructions per second for: no consumer, one list
// (delivery on the simulator thread), `trc threads 1` and `trc threads 2`.
// The last against the one-list figure is the channel's gain (target: at
// least 1.5). Only a full buffer (128 MiB, some 5.6 million instruction
// records) travels to the workers before `trc off`, so a program whose
// records fit in one buffer is delivered stage after stage at the end and
// gains nothing; and with consumers loaded the simulator runs instruction
// by instruction, so its own time bounds the gain of a longer program.
#include <algorithm>
#include <cmath>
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

struct Setup {
  const char* name;
  int consumers;
  int threads;  // -1: no `trc threads`
};

const Setup kSetups[] = {{"none", 0, -1}, {"one list", 2, -1}, {"threads 1", 2, 1}, {"threads 2", 2, 2}};

std::string Script(const std::string& busy, const Setup& s) {
  std::string text =
      "define dup caldrin oracle\noracle config standalone-app true\noracle config memory_size 512M\n"
      "define machine oracle m\nm load elf $::env(ORACLE_GUEST)\n";
  if (s.threads >= 0) text += "trc threads " + std::to_string(s.threads) + "\n";
  for (int i = 0; i < s.consumers; ++i) text += "trc load " + busy + "\n";
  if (s.consumers > 0) text += "trc on\n";
  text +=
      "set pell_bench_start [clock microseconds]\nm go\n";
  if (s.consumers > 0) text += "trc off\n";
  text += "puts stderr \"go microseconds: [expr {[clock microseconds] - $pell_bench_start}]\"\nexit 0\n";
  return text;
}

}  // namespace

int main(int, char** argv) {
  using namespace outside_tools;
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::string cross = FindTool("powerpc64-linux-gnu-gcc"), host_cc = FindTool("gcc");
  if (cross.empty() || host_cc.empty()) {
    std::printf("missing %s: no figures\n", cross.empty() ? "powerpc64-linux-gnu-gcc" : "gcc");
    return 0;
  }
  const std::string pellharne = PellharnePath(argv[0]);
  const std::string root = SourceDir();
  ScratchDir scratch("bench-trace");
  const std::string busy = scratch.file("trace_busy.so");
  if (Run({host_cc, "-O2", "-shared", "-fPIC", "-o", busy, root + "/bench/trace_busy.c"}, scratch.file("busy.out"),
          scratch.file("busy.err")) != 0) {
    std::printf("the consumer does not build: %s", ReadFile(scratch.file("busy.err")).c_str());
    return 0;
  }
  std::vector<std::string> scripts;
  for (const Setup& s : kSetups) {
    scripts.push_back(scratch.file(std::string("run") + std::to_string(scripts.size()) + ".tcl"));
    FILE* f = std::fopen(scripts.back().c_str(), "w");
    if (!f) return 1;
    std::fputs(Script(busy, s).c_str(), f);
    std::fclose(f);
  }
  std::vector<fs::path> sources;
  for (const auto& e : fs::directory_iterator(root + "/tests/guest/oracle"))
    if (e.path().extension() == ".c") sources.push_back(e.path());
  std::sort(sources.begin(), sources.end());

  std::printf("%-10s %14s %12s %12s %12s %12s %9s\n", "program", "instructions", "none MIPS", "1 list MIPS",
              "threads 1", "threads 2", "2 / 1list");
  double log_gain = 0;
  int measured = 0;
  for (const fs::path& source : sources) {
    const std::string name = source.stem().string();
    const std::string image = scratch.file(name);
    if (Run({cross, "-O2", "-static", "-nostdlib", "-ffreestanding", "-fno-builtin", "-mno-altivec", "-mno-vsx",
             "-msoft-float", "-o", image, source.string(), "-lgcc"},
            scratch.file(name + ".cc.out"), scratch.file(name + ".cc.err")) != 0) {
      std::printf("%-10s does not build\n", name.c_str());
      continue;
    }
    setenv("ORACLE_GUEST", image.c_str(), 1);
    double mips[4] = {0, 0, 0, 0};
    unsigned long long count = 0;
    bool ok = true;
    for (size_t i = 0; i < scripts.size(); ++i) {
      long long best = -1;
      for (int run = 0; run < 3; ++run) {
        const std::string tag = scratch.file(name + "." + std::to_string(i) + "." + std::to_string(run));
        const int status = Run({pellharne, "-e", "-T", "600", "-o", tag + ".msgs", "-f", scripts[i]}, tag + ".out",
                               tag + ".err");
        const long long us = GoMicroseconds(ReadFile(tag + ".err"));
        const unsigned long long n = InstructionCount(ReadFile(tag + ".msgs"));
        if (status != 0 || us <= 0 || n == 0 || (count && n != count)) ok = false;
        count = n;
        if (us > 0 && (best < 0 || us < best)) best = us;
      }
      if (best > 0) mips[i] = static_cast<double>(count) / static_cast<double>(best);
    }
    if (!ok) {
      std::printf("%-10s not measured (a run failed or counted otherwise)\n", name.c_str());
      continue;
    }
    const double gain = mips[3] / mips[1];
    std::printf("%-10s %14llu %12.2f %12.2f %12.2f %12.2f %9.2f\n", name.c_str(), count, mips[0], mips[1], mips[2],
                mips[3], gain);
    log_gain += std::log(gain);
    ++measured;
  }
  unsetenv("ORACLE_GUEST");
  if (measured > 0)
    std::printf("summary: threads 2 / one list %.2f geometric mean over %d programs (target 1.5)\n",
                std::exp(log_gain / measured), measured);
  return 0;
}
