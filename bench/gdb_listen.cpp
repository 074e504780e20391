// What a listening gdb agent costs the functional mode: the longer oracle
// programs (tests/guest/oracle) built now with the cross compiler, each run
// as a stand-alone application with no agent and with an agent that only
// listens on 127.0.0.1 (no debugger attached, no breakpoint), alternately in
// the same run of this program. The figure is millions of guest
// instructions per second of the `go` command alone (Tcl's clock around
// `m go`), the fastest of the runs of each side; the ratio is the listening
// side over the other, which should stay at 0.8 or above.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "tests/support/outside_tools.h"

namespace {

using bench::GoMicroseconds;
using bench::InstructionCount;
using bench::PellharnePath;
using bench::SourceDir;

constexpr int kRuns = 5;

// The oracle run script with its `m go` timed, and with the agent's
// listener opened first when `listen` is set.
std::string Script(const std::string& script, bool listen) {
  const std::string go = "\nm go\n";
  const size_t at = script.find(go);
  if (at == std::string::npos) return "";
  return script.substr(0, at) + (listen ? "\nm set gdb_port 23450\n" : "\n") +
         "set pell_bench_start [clock microseconds]\nm go\n"
         "puts stderr \"go microseconds: [expr {[clock microseconds] - $pell_bench_start}]\"\n" +
         script.substr(at + go.size());
}

bool WriteFile(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "w");
  return f && std::fputs(text.c_str(), f) >= 0 && std::fclose(f) == 0;
}

}  // namespace

int main(int, char** argv) {
  using namespace outside_tools;
  const std::string cc = FindTool("powerpc64-linux-gnu-gcc");
  const std::string pellharne = PellharnePath(argv[0]);
  const std::string oracle = SourceDir() + "/tests/guest/oracle";
  if (cc.empty() || access(pellharne.c_str(), X_OK) != 0) {
    std::printf("missing the cross compiler or the simulator: no figures\n");
    return 0;
  }
  ScratchDir scratch("pell-bench-gdb");
  if (!scratch.ok()) return 0;
  bench::KeepUserSettingsOut();
  const std::string base = ReadFile(oracle + "/run.tcl");
  const std::string quiet = scratch.file("run-no-agent.tcl"), listening = scratch.file("run-listening.tcl");
  if (!WriteFile(quiet, Script(base, false)) || !WriteFile(listening, Script(base, true))) {
    std::printf("cannot write the run scripts: no figures\n");
    return 0;
  }
  std::printf("%-10s %14s %14s %14s %7s\n", "program", "instructions", "no agent MIPS", "listening MIPS", "ratio");
  for (const char* name : {"sort", "hash", "strings"}) {
    const std::string source = oracle + "/" + name + ".c";
    const std::string image = scratch.file(name);
    if (Run({cc, "-O2", "-static", "-nostdlib", "-ffreestanding", "-fno-builtin", "-mno-altivec", "-mno-vsx",
             "-msoft-float", "-Wall", "-Werror", "-o", image, source, "-lgcc"},
            image + ".cc.out", image + ".cc.err") != 0) {
      std::printf("%-10s does not build: %s", name, ReadFile(image + ".cc.err").c_str());
      continue;
    }
    setenv("ORACLE_GUEST", image.c_str(), 1);
    long long best[2] = {-1, -1};
    unsigned long long count = 0;
    for (int i = 0; i < 2 * kRuns; i++) {
      const int side = i % 2;
      const std::string tag = scratch.file(std::string(name) + std::to_string(i));
      Run({pellharne, "-e", "-T", "240", "-o", tag + ".msgs", "-f", side ? listening : quiet}, tag + ".out",
          tag + ".err");
      const long long us = GoMicroseconds(ReadFile(tag + ".err"));
      if (us > 0 && (best[side] < 0 || us < best[side])) best[side] = us;
      if (!count) count = InstructionCount(ReadFile(tag + ".msgs"));
    }
    if (best[0] <= 0 || best[1] <= 0 || count == 0) {
      std::printf("%-10s not measured\n", name);
      continue;
    }
    const double quiet_mips = static_cast<double>(count) / best[0];
    const double listen_mips = static_cast<double>(count) / best[1];
    std::printf("%-10s %14llu %14.2f %14.2f %7.2f\n", name, count, quiet_mips, listen_mips,
                listen_mips / quiet_mips);
  }
  return 0;
}
