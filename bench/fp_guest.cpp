// Speed of floating-point code: the hard-float guest bench/guest/fp_kernels.c
// (double and single arithmetic, multiply-adds, square roots, divisions,
// conversions and compares), built now with the cross compiler, run as a
// stand-alone application on the simulator in SIMPLE, FAST and TURBO mode
// and under qemu-ppc64 in the same run. Per mode: the guest's instruction
// count, the wall time of the whole process (start-up included) and of the
// `go` command alone (timed by Tcl's clock in the run script), each the
// fastest of several runs, the MIPS of both, and qemu-ppc64's whole-process
// time and its ratio to the simulator's. The checksum lines the guest prints
// must be qemu's in every mode.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "tests/support/outside_tools.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRuns = 3;

struct Best {
  double seconds = -1;  // whole process
  long long go_us = -1;
  std::string out;       // the guest's lines, of the first run
  std::string messages;  // the simulator's, of the first run
  bool ok = true;
};

void Keep(Best* b, double seconds, long long go_us) {
  if (b->seconds < 0 || seconds < b->seconds) b->seconds = seconds;
  if (go_us > 0 && (b->go_us < 0 || go_us < b->go_us)) b->go_us = go_us;
}

// The oracle's run script with the `go` timed, `before` the line ahead of it.
std::string Script(const std::string& before) {
  return "define dup caldrin oracle\noracle config standalone-app true\noracle config memory_size 512M\n"
         "define machine oracle m\nm load elf $::env(ORACLE_GUEST)\n" +
         before +
         "\nset pell_bench_start [clock microseconds]\nm go\n"
         "puts stderr \"go microseconds: [expr {[clock microseconds] - $pell_bench_start}]\"\n"
         "exit [expr {[m cpu 0 display gpr 4] & 0xFF}]\n";
}

}  // namespace

int main(int, char** argv) {
  using namespace outside_tools;
  const std::string cc = FindTool("powerpc64-linux-gnu-gcc");
  const std::string qemu = FindTool("qemu-ppc64");
  const std::string pellharne = bench::PellharnePath(argv[0]);
  if (cc.empty() || qemu.empty()) {
    std::printf("missing %s (make deps installs it): no figures\n",
                cc.empty() ? "powerpc64-linux-gnu-gcc" : "qemu-ppc64");
    return 0;
  }
  if (access(pellharne.c_str(), X_OK) != 0) {
    std::printf("no simulator at %s (set PELLHARNE): no figures\n", pellharne.c_str());
    return 0;
  }
  ScratchDir scratch("pell-bench-fp");
  if (!bench::ScratchReady(scratch)) return 0;
  bench::KeepUserSettingsOut();
  const std::string source = bench::SourceDir() + "/bench/guest/fp_kernels.c";
  const std::string image = scratch.file("fp_kernels");
  if (Run({cc, "-O2", "-static", "-nostdlib", "-ffreestanding", "-fno-builtin", "-mno-altivec", "-mno-vsx",
           "-Wa,-many", "-DITERS=2000", "-Wall", "-Werror", "-o", image, source, "-lgcc"},
          scratch.file("cc.out"), scratch.file("cc.err")) != 0) {
    std::printf("fp_kernels does not build: %s", ReadFile(scratch.file("cc.err")).c_str());
    return 0;
  }
  setenv("ORACLE_GUEST", image.c_str(), 1);

  Best ref;
  for (int i = 0; i < kRuns; i++) {
    const auto start = Clock::now();
    const std::string tag = scratch.file("qemu" + std::to_string(i));
    const int status = Run({qemu, image}, tag + ".out", tag + ".err");
    Keep(&ref, std::chrono::duration<double>(Clock::now() - start).count(), -1);
    if (i == 0) ref.out = ReadFile(tag + ".out");
    ref.ok = ref.ok && status == 0;
  }
  if (!ref.ok) {
    std::printf("qemu-ppc64 does not run fp_kernels: no figures\n");
    return 0;
  }

  struct Mode {
    const char* name;
    const char* line;
  };
  const Mode modes[] = {{"SIMPLE", ""}, {"FAST", "m mode fast"}, {"TURBO", "m mode turbo"}};
  std::printf("%-7s %12s %10s %9s %10s %9s %9s %9s %12s\n", "mode", "instructions", "process s", "MIPS", "go s",
              "go MIPS", "qemu s", "qemu MIPS", "qemu/process");
  for (const Mode& mode : modes) {
    const std::string script = scratch.file(std::string("run-") + mode.name + ".tcl");
    FILE* f = std::fopen(script.c_str(), "w");
    if (!f || std::fputs(Script(mode.line).c_str(), f) < 0 || std::fclose(f) != 0) {
      std::printf("cannot write %s: no figures\n", script.c_str());
      return 0;
    }
    Best sim;
    for (int i = 0; i < kRuns; i++) {
      const std::string tag = scratch.file(std::string(mode.name) + std::to_string(i));
      const auto start = Clock::now();
      const int status =
          Run({pellharne, "-e", "-T", "600", "-o", tag + ".msgs", "-f", script}, tag + ".out", tag + ".err");
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      Keep(&sim, seconds, bench::GoMicroseconds(ReadFile(tag + ".err")));
      if (i == 0) {
        sim.out = ReadFile(tag + ".out");
        sim.messages = ReadFile(tag + ".msgs");
      }
      sim.ok = sim.ok && status == 0;
    }
    const unsigned long long count = bench::InstructionCount(sim.messages);
    if (!sim.ok || count == 0) {
      std::printf("%-7s not measured: the run failed\n", mode.name);
      continue;
    }
    // The guest's lines are qemu's (the simulator's output may carry
    // messages of its own before and after them).
    if (sim.out.find(ref.out) == std::string::npos) {
      std::printf("%-7s results differ from qemu-ppc64's:\n%s--- qemu:\n%s", mode.name, sim.out.c_str(),
                  ref.out.c_str());
      continue;
    }
    const double qemu_mips = static_cast<double>(count) / ref.seconds / 1e6;
    std::printf("%-7s %12llu %10.3f %9.2f %10.3f %9.2f %9.3f %9.2f %12.2f\n", mode.name, count, sim.seconds,
                static_cast<double>(count) / sim.seconds / 1e6, sim.go_us / 1e6,
                sim.go_us > 0 ? static_cast<double>(count) / static_cast<double>(sim.go_us) : 0.0, ref.seconds,
                qemu_mips, ref.seconds / sim.seconds);
  }
  return 0;
}
