// Speed of the functional mode on real compiled code: each freestanding
// oracle program (tests/guest/oracle) is built now with the cross compiler,
// run as a stand-alone application on the simulator and under qemu-ppc64,
// and timed by wall clock, whole process, start-up included. The guest's
// instruction count comes from the simulator's "** finished running N
// instructions **" line; millions of guest instructions per host second and
// the ratio of the two wall times (simulator / qemu) are printed per program,
// then a summary. The programs are short, so each is run several times and
// the times summed. Beside the whole-process figure, "run MIPS" divides the
// count by the time of the `go` command alone (the oracle run script with its
// `m go` line timed by Tcl's clock), the fastest of the runs, which leaves
// the start-up out. The same run in FAST mode (`m mode fast` before the
// `go`), timed the same way, gives "fast MIPS" and the ratio FAST/SIMPLE of
// the run MIPS, per program and as a geometric mean; its instruction count
// must be the SIMPLE run's. TURBO mode (`m mode turbo`) gives "turbo MIPS"
// the same way. Against qemu-ppc64 it is set like with like, in two forms,
// per program and as geometric means: "qemu/tu", qemu-ppc64's whole process
// over the TURBO run's whole process, and "qnet/tgo", qemu-ppc64's net time
// (its whole process less its start-up, the whole process of an image that
// exits at once) over the TURBO `go` time. "xlate%" is the share of a TURBO `go` spent building
// translated pages, from the same program run once more inside this
// process, where the translator's counters can be read. The cache modes
// SIMPLE_WARMUP and FULL (`m mode simple_warmup`, `m mode full` before the
// `go`) give "warm MIPS" and "full MIPS" the same way, with the ratios of
// their run MIPS to SIMPLE's ("warm/sim", "full/sim") per program and as
// geometric means; they too must run the SIMPLE run's instruction count.
// After the summary: the SIMPLE run MIPS of a machine with no SPEs
// ("vorn/number_of_spes" 0 in its configuration), per program and as a
// geometric mean beside the default machine's, the two run in turns, with the share of the 0-SPE rate the
// default machine's eight idle SPEs cost and qemu-ppc64's MIPS beside them,
// and the figures held against the goal for idle SPEs (within 3% of the
// 0-SPE rate, at least 50 MIPS); and of a machine with one performance
// signal attached and selected, thread 0's instruction-commit signal on
// trace-bus word 3 into counter PM0, set on the chip's records here in this
// process (on the default chip no guest-visible route attaches that signal),
// beside the same program run here with nothing attached. A first run checks
// that the signal counts; its total and the counter are printed. Last, FULL
// mode on a machine of two processors with an L2 each and an L3 of 4 MB
// below them (the program on the first processor): its run MIPS per program
// beside the default machine's FULL, and their geometric mean, a figure with
// no goal.
#include <fcntl.h>
#include <tcl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "common/machines/machine/generic_machine.h"
#include "common/machines/record/machine_record.h"
#include "common/processor/config/mcm_record.h"
#include "common/turbo/xframe.h"
#include "tests/support/outside_tools.h"
#include "tests/support/sim_startup.h"
#include "zem/chip/perfmon/perfmon.h"
#include "zem/chip/vorn_chip.h"
#include "zem/chip/zem_areas.h"

namespace {

namespace fs = std::filesystem;

using bench::GoMicroseconds;
using bench::InstructionCount;
using bench::PellharnePath;
using bench::SourceDir;
using Clock = std::chrono::steady_clock;

// Runs of one program on one side until this much wall time has been summed
// (and at least kMinRuns), so a start-up of a few milliseconds still times.
constexpr double kMinSeconds = 0.5;
constexpr int kMinRuns = 3;
constexpr int kMaxRuns = 200;

struct Timing {
  double seconds = 0;  // summed over `runs`
  int runs = 0;
  int status = -1;  // of the last run
  bool ok = true;   // every run exited the same way
};

// `run(i)` starts run number i and gives its exit status.
template <typename F>
Timing Time(F run) {
  Timing t;
  while (t.runs < kMaxRuns && (t.runs < kMinRuns || t.seconds < kMinSeconds)) {
    const auto start = Clock::now();
    const int status = run(t.runs);
    t.seconds += std::chrono::duration<double>(Clock::now() - start).count();
    if (t.runs > 0 && status != t.status) t.ok = false;
    t.status = status;
    ++t.runs;
    if (status < 0) {
      t.ok = false;
      break;
    }
  }
  return t;
}

// The oracle run script with its `m go` line timed (after `before`, a line
// of its own or nothing); empty when it has none.
std::string Timed_Script(const std::string& script, const std::string& before = "") {
  const std::string go = "\nm go\n";
  const size_t at = script.find(go);
  if (at == std::string::npos) return "";
  return script.substr(0, at) + "\n" + before +
         "\nset pell_bench_start [clock microseconds]\nm go\n"
         "puts stderr \"go microseconds: [expr {[clock microseconds] - $pell_bench_start}]\"\n" +
         script.substr(at + go.size());
}


// The share of the `go` time of a TURBO run of `image` spent building
// translated pages: the program run here as run.tcl runs it, its messages
// and console output sent to /dev/null; negative when the run fails.
double Translate_Share(const std::string& image) {
  bench::Quiet quiet;
  pell_test::Simulator sim;
  if (!Tcl_SetVar(sim.interp(), "pell_bench_image", image.c_str(), TCL_GLOBAL_ONLY)) return -1;
  if (sim.eval("define dup caldrin oracle\noracle config standalone-app true\noracle config memory_size 512M\n"
               "define machine oracle m\nm load elf $pell_bench_image\nm mode turbo\n") != TCL_OK)
    return -1;
  const uint64_t built = xframe_counters().build_nanoseconds;
  const auto start = Clock::now();
  const int status = sim.eval("m go");
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const uint64_t spent = xframe_counters().build_nanoseconds - built;
  if (status != TCL_OK || seconds <= 0) return -1;
  return static_cast<double>(spent) / 1e9 / seconds;
}

// The oracle run script on a machine whose chip has no SPEs; empty when the
// script does not define the machine as expected.
std::string No_Spes_Script(const std::string& timed) {
  const std::string define = "\ndefine machine oracle m\n";
  const size_t at = timed.find(define);
  if (at == std::string::npos) return "";
  return timed.substr(0, at) + "\noracle config vorn/number_of_spes 0" + timed.substr(at);
}

// The FULL-mode script on a machine of two processors, each with its L2,
// and an L3 below them; empty when the script does not define the machine
// as expected.
std::string L3_Script(const std::string& timed_full) {
  const std::string define = "\ndefine machine oracle m\n";
  const size_t at = timed_full.find(define);
  if (at == std::string::npos) return "";
  return timed_full.substr(0, at) +
         "\noracle config cpus 2\noracle config cache/L1sPerL2 1\noracle config cache/L3/size_in_bytes 4M"
         "\noracle config cache/L3/associativity 16\noracle config cache/L3/line_size 128" +
         timed_full.substr(at);
}

// The instruction-commit signal of thread 0, its input code (bit plus 32)
// and the trace-bus word it is put on; the pervasive registers that select
// it to counter PM0 and enable counting.
constexpr int kCommitSignal = 2;
constexpr uint32_t kCommitWord = 3;
constexpr uint32_t kPmControl = 201, kPm0_4 = 203, kPm0Control = 208;
constexpr uint64_t kCountEnable = 1ull << 31;

struct SignalRun {
  long long go_us = -1;          // the `go` command alone; negative when the run fails
  unsigned long long total = 0;  // the signal's events
  unsigned long long counter = 0;
  bool selected = false;
};

// A SIMPLE run of `image` here, as run.tcl runs it, with the commit signal
// attached and selected when `attach` is set; its messages and console
// output go to /dev/null.
SignalRun Signal_Run(const std::string& image, bool attach) {
  SignalRun r;
  bench::Quiet quiet;
  pell_test::Simulator sim;
  if (!Tcl_SetVar(sim.interp(), "pell_bench_image", image.c_str(), TCL_GLOBAL_ONLY)) return r;
  if (sim.eval("define dup caldrin oracle\noracle config standalone-app true\noracle config memory_size 512M\n"
               "define machine oracle m\nm load elf $pell_bench_image\n") != TCL_OK)
    return r;
  GenericMachine* machine = Machine_FindByName("m");
  ZEM_VORN* chip = machine && machine->mcms && machine->mcms[0] ? machine->mcms[0]->chip : nullptr;
  if (!chip || !chip->perfmon || !chip->pervasive_area) return r;
  ZEM_Perfmon* pm = chip->perfmon;
  if (attach) {
    PerfCtrs_Attach(pm, kCommitSignal, 1, kCommitWord);
    *PMD_Register(chip->pervasive_area, kPm0Control) = (kCommitWord << 6) | (pm->signals[kCommitSignal].bit + 32);
    *PMD_Register(chip->pervasive_area, kPmControl) = kCountEnable;
    PerfCtrs_Select(chip);
    r.selected = pm->signals[kCommitSignal].selected != 0;
    if (!r.selected) return r;
  }
  const auto start = Clock::now();
  const int status = sim.eval("m go");
  const long long us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
  if (status != TCL_OK) return r;
  r.go_us = us > 0 ? us : 1;
  r.total = pm->signals[kCommitSignal].total;
  r.counter = *PMD_Register(chip->pervasive_area, kPm0_4) & 0xFFFFFFFFull;
  return r;
}

// The fastest of kMinRuns runs of Signal_Run, after a first run that must
// succeed (and, attached, count); the first run's figures.
SignalRun Fastest_Signal_Run(const std::string& image, bool attach) {
  SignalRun first = Signal_Run(image, attach);
  if (first.go_us < 0 || (attach && first.total == 0)) {
    first.go_us = -1;
    return first;
  }
  long long best = -1;
  for (int i = 0; i < kMinRuns; ++i) {
    const SignalRun r = Signal_Run(image, attach);
    if (r.go_us < 0 || r.total != first.total) return SignalRun{};
    if (best < 0 || r.go_us < best) best = r.go_us;
  }
  first.go_us = best;
  return first;
}

}  // namespace

int main(int, char** argv) {
  using namespace outside_tools;
  const std::string cc = FindTool("powerpc64-linux-gnu-gcc");
  const std::string qemu = FindTool("qemu-ppc64");
  const std::string pellharne = PellharnePath(argv[0]);
  const std::string oracle = SourceDir() + "/tests/guest/oracle";
  if (cc.empty() || qemu.empty()) {
    std::printf("missing %s (make deps installs it): no figures\n", cc.empty() ? "powerpc64-linux-gnu-gcc" : "qemu-ppc64");
    return 0;
  }
  if (access(pellharne.c_str(), X_OK) != 0) {
    std::printf("no simulator at %s (set PELLHARNE): no figures\n", pellharne.c_str());
    return 0;
  }
  std::vector<fs::path> sources;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(oracle, ec))
    if (entry.path().extension() == ".c") sources.push_back(entry.path());
  std::sort(sources.begin(), sources.end());
  if (sources.empty()) {
    std::printf("no oracle programs in %s: no figures\n", oracle.c_str());
    return 0;
  }
  ScratchDir scratch("pell-bench");
  if (!bench::ScratchReady(scratch)) return 0;
  bench::KeepUserSettingsOut();
  // The script runs from the scratch folder; the oracle's runtime needs
  // nothing beside it.
  // The two run scripts, SIMPLE and FAST mode.
  const std::string run_script = ReadFile(oracle + "/run.tcl");
  const std::string timed = Timed_Script(run_script);
  const std::string timed_fast = Timed_Script(run_script, "m mode fast");
  const std::string timed_turbo = Timed_Script(run_script, "m mode turbo");
  const std::string timed_warm = Timed_Script(run_script, "m mode simple_warmup");
  const std::string timed_full = Timed_Script(run_script, "m mode full");
  const std::string timed_no_spes = No_Spes_Script(timed);
  const std::string timed_l3 = L3_Script(timed_full);
  if (timed.empty() || timed_fast.empty() || timed_turbo.empty() || timed_no_spes.empty() || timed_l3.empty()) {
    std::printf("no `m go` line in %s/run.tcl: no figures\n", oracle.c_str());
    return 0;
  }
  const std::string script = scratch.file("run-timed.tcl");
  const std::string script_fast = scratch.file("run-timed-fast.tcl");
  const std::string script_turbo = scratch.file("run-timed-turbo.tcl");
  const std::string script_warm = scratch.file("run-timed-warm.tcl");
  const std::string script_full = scratch.file("run-timed-full.tcl");
  const std::string script_no_spes = scratch.file("run-timed-no-spes.tcl");
  const std::string script_l3 = scratch.file("run-timed-l3.tcl");
  for (const auto& [path, text] :
       {std::pair{script, timed}, std::pair{script_fast, timed_fast}, std::pair{script_turbo, timed_turbo},
        std::pair{script_warm, timed_warm}, std::pair{script_full, timed_full},
        std::pair{script_no_spes, timed_no_spes}, std::pair{script_l3, timed_l3}}) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f || std::fputs(text.c_str(), f) < 0 || std::fclose(f) != 0) {
      std::printf("cannot write %s: no figures\n", path.c_str());
      return 0;
    }
  }

  // qemu-ppc64's start-up: the whole process of an image that exits at once,
  // the fastest of its runs.
  double qemu_startup = 0;
  {
    const std::string empty_source = scratch.file("empty.c"), empty = scratch.file("empty");
    FILE* f = std::fopen(empty_source.c_str(), "w");
    const bool written = f && std::fprintf(f, "#include \"%s/tests/support/guest_rt.h\"\nint guest_main(void) { return 0; }\n",
                                           SourceDir().c_str()) > 0;
    if (f) std::fclose(f);
    if (written && Run({cc, "-O2", "-static", "-nostdlib", "-ffreestanding", "-fno-builtin", "-mno-altivec", "-mno-vsx",
                        "-msoft-float", "-o", empty, empty_source, "-lgcc"},
                       scratch.file("empty.cc.out"), scratch.file("empty.cc.err")) == 0) {
      for (int i = 0; i < kMinRuns * 3; ++i) {
        const auto start = Clock::now();
        const std::string tag = scratch.file("empty.qemu" + std::to_string(i));
        Run({qemu, empty}, tag + ".out", tag + ".err");
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (i == 0 || seconds < qemu_startup) qemu_startup = seconds;
      }
    }
  }
  std::printf("qemu-ppc64 start-up (an image that exits at once): %.4f s\n", qemu_startup);

  std::printf("%-10s %14s %7s %11s %11s %9s %9s %8s %9s %8s %10s %8s %8s %7s %9s %8s %9s %8s\n", "program",
              "instructions", "runs", "pellharne s", "qemu s", "MIPS", "run MIPS", "ratio", "fast MIPS", "fast/sim",
              "turbo MIPS", "qemu/tu", "qnet/tgo", "xlate%", "warm MIPS", "warm/sim", "full MIPS", "full/sim");
  unsigned long long total_instructions = 0;
  double total_sim = 0, total_qemu = 0, log_ratio_sum = 0, log_fast_sum = 0;
  int measured = 0, fast_measured = 0;
  // TURBO against qemu-ppc64: whole process over whole process, and
  // qemu's net time over the `go` time.
  double log_turbo_sum = 0, log_turbo_net_sum = 0, total_turbo = 0, total_turbo_go = 0, total_qemu_turbo = 0;
  int turbo_measured = 0;
  // The cache modes: 0 SIMPLE_WARMUP, 1 FULL.
  double log_cache_sum[2] = {0, 0};
  int cache_measured[2] = {0, 0};
  // The lines printed after the summary: no SPEs, one signal attached.
  std::vector<std::string> no_spes_lines, signal_lines;
  double log_no_spes_sum = 0, log_signal_sum = 0;
  // The default machine's run MIPS beside the 0-SPE machine's: their
  // geometric mean and the largest cost of a program.
  double log_spes_mips_sum = 0, worst_spe_cost = -100;
  // And over all their instructions: the summed counts and `go` times.
  double paired_instructions = 0, paired_us = 0, no_spes_us = 0;
  int no_spes_measured = 0, signal_measured = 0;
  // The two-L2 machine with an L3 in FULL, beside the default machine's FULL.
  std::vector<std::string> l3_lines;
  double log_l3_sum = 0;
  int l3_measured = 0;
  for (const fs::path& source : sources) {
    const std::string name = source.stem().string();
    const std::string image = scratch.file(name);
    const int built = Run({cc, "-O2", "-static", "-nostdlib", "-ffreestanding", "-fno-builtin", "-mno-altivec",
                           "-mno-vsx", "-msoft-float", "-Wall", "-Werror", "-o", image, source.string(), "-lgcc"},
                          scratch.file(name + ".cc.out"), scratch.file(name + ".cc.err"));
    if (built != 0) {
      std::printf("%-10s does not build: %s", name.c_str(), ReadFile(scratch.file(name + ".cc.err")).c_str());
      continue;
    }
    setenv("ORACLE_GUEST", image.c_str(), 1);
    // One side of the simulator: the SIMPLE or the FAST script, its
    // messages of the first run and the fastest `go`.
    auto run_once = [&](const std::string& run, const char* side, int i, std::string* messages, long long* go_us) {
      const std::string tag = scratch.file(name + side + std::to_string(i));
      const int status =
          Run({pellharne, "-e", "-T", "240", "-o", tag + ".msgs", "-f", run}, tag + ".out", tag + ".err");
      if (i == 0) *messages = ReadFile(tag + ".msgs");
      // The fastest `go` of the runs: the one the host disturbed least.
      const long long us = GoMicroseconds(ReadFile(tag + ".err"));
      if (us > 0 && (*go_us < 0 || us < *go_us)) *go_us = us;
      std::error_code ignored;
      for (const char* suffix : {".msgs", ".out", ".err"}) fs::remove(tag + suffix, ignored);
      return status;
    };
    auto simulate = [&](const std::string& run, const char* side, std::string* messages, long long* go_us) {
      return Time([&](int i) { return run_once(run, side, i, messages, go_us); });
    };
    std::string messages, fast_messages, turbo_messages;
    long long go_us = -1, fast_go_us = -1, turbo_go_us = -1;
    const Timing sim = simulate(script, ".sim", &messages, &go_us);
    const Timing fast = simulate(script_fast, ".fast", &fast_messages, &fast_go_us);
    const Timing turbo = simulate(script_turbo, ".turbo", &turbo_messages, &turbo_go_us);
    std::string cache_messages[2];
    long long cache_go_us[2] = {-1, -1};
    const Timing cache_runs[2] = {simulate(script_warm, ".warm", &cache_messages[0], &cache_go_us[0]),
                                  simulate(script_full, ".full", &cache_messages[1], &cache_go_us[1])};
    std::string l3_messages;
    long long l3_go_us = -1;
    const Timing l3_run = simulate(script_l3, ".l3", &l3_messages, &l3_go_us);
    // The idle SPEs' cost: the default machine and the 0-SPE machine run in
    // turns, so that a change of the host's load touches both alike; the
    // fastest `go` of each. A pair whose two runs end differently fails.
    std::string paired_messages, no_spes_messages;
    long long paired_go_us = -1, no_spes_go_us = -1;
    const Timing no_spes = Time([&](int i) {
      const int with_spes = run_once(script, ".paired", i, &paired_messages, &paired_go_us);
      const int without = run_once(script_no_spes, ".nospes", i, &no_spes_messages, &no_spes_go_us);
      return with_spes == without ? without : -1;
    });
    const Timing ref = Time([&](int i) {
      const std::string tag = scratch.file(name + ".qemu" + std::to_string(i));
      const int status = Run({qemu, image}, tag + ".out", tag + ".err");
      std::error_code ignored;
      fs::remove(tag + ".out", ignored);
      fs::remove(tag + ".err", ignored);
      return status;
    });
    const unsigned long long count = InstructionCount(messages);
    if (!sim.ok || !ref.ok || sim.status != ref.status || count == 0 ||
        messages.find("exit syscall") == std::string::npos) {
      std::printf("%-10s not measured: simulator exit status %d, qemu %d, %llu instructions%s\n", name.c_str(),
                  sim.status, ref.status, count,
                  messages.find("exit syscall") == std::string::npos ? ", no exit call" : "");
      continue;
    }
    const double sim_each = sim.seconds / sim.runs;
    const double qemu_each = ref.seconds / ref.runs;
    const double mips = static_cast<double>(count) / sim_each / 1e6;
    const double ratio = sim_each / qemu_each;
    char run_mips[32] = "-", fast_mips[32] = "-", fast_ratio[32] = "-";
    if (go_us > 0) std::snprintf(run_mips, sizeof run_mips, "%.2f", static_cast<double>(count) / go_us);
    // FAST counts only when it ran the same program to the same end.
    const bool fast_ok = fast.ok && fast.status == sim.status && InstructionCount(fast_messages) == count;
    if (fast_ok && fast_go_us > 0) {
      std::snprintf(fast_mips, sizeof fast_mips, "%.2f", static_cast<double>(count) / fast_go_us);
      if (go_us > 0) {
        const double r = static_cast<double>(go_us) / static_cast<double>(fast_go_us);
        std::snprintf(fast_ratio, sizeof fast_ratio, "%.2f", r);
        log_fast_sum += std::log(r);
        ++fast_measured;
      }
    } else if (!fast_ok) {
      std::snprintf(fast_mips, sizeof fast_mips, "differs");
    }
    // TURBO counts, as FAST does, only when it ran to the same end.
    char turbo_mips[32] = "-", turbo_ratio[32] = "-", turbo_net_ratio[32] = "-";
    const bool turbo_ok = turbo.ok && turbo.status == sim.status && InstructionCount(turbo_messages) == count;
    if (turbo_ok && turbo_go_us > 0) {
      std::snprintf(turbo_mips, sizeof turbo_mips, "%.2f", static_cast<double>(count) / turbo_go_us);
      const double turbo_each = turbo.seconds / turbo.runs;
      const double r = qemu_each / turbo_each;
      const double qemu_net = std::max(qemu_each - qemu_startup, 1e-6);
      const double r_net = qemu_net * 1e6 / static_cast<double>(turbo_go_us);
      std::snprintf(turbo_ratio, sizeof turbo_ratio, "%.2f", r);
      std::snprintf(turbo_net_ratio, sizeof turbo_net_ratio, "%.2f", r_net);
      log_turbo_sum += std::log(r);
      log_turbo_net_sum += std::log(r_net);
      total_turbo += turbo_each;
      total_turbo_go += static_cast<double>(turbo_go_us) / 1e6;
      total_qemu_turbo += qemu_each;
      ++turbo_measured;
    } else if (!turbo_ok) {
      std::snprintf(turbo_mips, sizeof turbo_mips, "differs");
    }
    char share[32] = "-";
    if (turbo_ok) {
      const double translated = Translate_Share(image);
      if (translated >= 0) std::snprintf(share, sizeof share, "%.1f", 100.0 * translated);
    }
    // The cache modes count, as FAST does, only when they ran to the same end.
    char cache_mips[2][32] = {"-", "-"}, cache_ratio[2][32] = {"-", "-"};
    for (int k = 0; k < 2; ++k) {
      const bool ok = cache_runs[k].ok && cache_runs[k].status == sim.status &&
                      InstructionCount(cache_messages[k]) == count;
      if (ok && cache_go_us[k] > 0) {
        std::snprintf(cache_mips[k], sizeof cache_mips[k], "%.2f", static_cast<double>(count) / cache_go_us[k]);
        if (go_us > 0) {
          const double r = static_cast<double>(go_us) / static_cast<double>(cache_go_us[k]);
          std::snprintf(cache_ratio[k], sizeof cache_ratio[k], "%.3f", r);
          log_cache_sum[k] += std::log(r);
          ++cache_measured[k];
        }
      } else if (!ok) {
        std::snprintf(cache_mips[k], sizeof cache_mips[k], "differs");
      }
    }
    std::printf("%-10s %14llu %3d/%-3d %11.4f %11.4f %9.2f %9s %8.2f %9s %8s %10s %8s %8s %7s %9s %8s %9s %8s\n",
                name.c_str(), count, sim.runs, ref.runs, sim_each, qemu_each, mips, run_mips, ratio, fast_mips,
                fast_ratio, turbo_mips, turbo_ratio, turbo_net_ratio, share, cache_mips[0], cache_ratio[0],
                cache_mips[1], cache_ratio[1]);
    // No SPEs: the same program, the same end, run MIPS beside SIMPLE's.
    char line[256];
    if (no_spes.ok && no_spes.status == sim.status && InstructionCount(no_spes_messages) == count &&
        InstructionCount(paired_messages) == count && no_spes_go_us > 0 && paired_go_us > 0) {
      const double r = static_cast<double>(paired_go_us) / static_cast<double>(no_spes_go_us);
      const double with_spes = static_cast<double>(count) / paired_go_us;
      // What the idle SPEs cost: the share of the 0-SPE rate the default
      // machine loses.
      const double cost = 100.0 * (1.0 - 1.0 / r);
      std::snprintf(line, sizeof line, "%-10s %14llu %10.2f %10.2f %9.3f %9.2f %10.2f", name.c_str(), count,
                    with_spes, static_cast<double>(count) / no_spes_go_us, r, cost,
                    static_cast<double>(count) / qemu_each / 1e6);
      log_no_spes_sum += std::log(r);
      log_spes_mips_sum += std::log(with_spes);
      worst_spe_cost = std::max(worst_spe_cost, cost);
      paired_instructions += static_cast<double>(count);
      paired_us += static_cast<double>(paired_go_us);
      no_spes_us += static_cast<double>(no_spes_go_us);
      ++no_spes_measured;
    } else {
      std::snprintf(line, sizeof line, "%-10s %14llu not measured (exit status %d, %llu instructions)", name.c_str(),
                    count, no_spes.status, InstructionCount(no_spes_messages));
    }
    no_spes_lines.push_back(line);
    // One signal: in this process, beside the same run with nothing attached.
    const SignalRun plain = Fastest_Signal_Run(image, false);
    const SignalRun counted = Fastest_Signal_Run(image, true);
    if (plain.go_us > 0 && counted.go_us > 0) {
      const double r = static_cast<double>(plain.go_us) / static_cast<double>(counted.go_us);
      std::snprintf(line, sizeof line, "%-10s %14llu %10.2f %9.2f %9.3f %14llu %14llu", name.c_str(), count,
                    static_cast<double>(count) / plain.go_us, static_cast<double>(count) / counted.go_us, r,
                    counted.total, counted.counter);
      log_signal_sum += std::log(r);
      ++signal_measured;
    } else {
      std::snprintf(line, sizeof line, "%-10s %14llu not measured (%s)", name.c_str(), count,
                    plain.go_us <= 0            ? "the run here fails"
                    : !counted.selected         ? "the signal is not selected"
                    : counted.total == 0        ? "the signal does not count"
                                                : "the attached runs differ");
    }
    signal_lines.push_back(line);
    // The L3 machine: the same program to the same end.
    if (l3_run.ok && l3_run.status == sim.status && InstructionCount(l3_messages) == count && l3_go_us > 0 &&
        cache_go_us[1] > 0) {
      const double r = static_cast<double>(cache_go_us[1]) / static_cast<double>(l3_go_us);
      std::snprintf(line, sizeof line, "%-10s %14llu %10.2f %10.2f %9.3f", name.c_str(), count,
                    static_cast<double>(count) / cache_go_us[1], static_cast<double>(count) / l3_go_us, r);
      log_l3_sum += std::log(r);
      ++l3_measured;
    } else {
      std::snprintf(line, sizeof line, "%-10s %14llu not measured (exit status %d, %llu instructions)", name.c_str(),
                    count, l3_run.status, InstructionCount(l3_messages));
    }
    l3_lines.push_back(line);
    total_instructions += count;
    total_sim += sim_each;
    total_qemu += qemu_each;
    log_ratio_sum += std::log(ratio);
    ++measured;
  }
  unsetenv("ORACLE_GUEST");
  if (measured == 0) {
    std::printf("summary: no program measured\n");
    return 0;
  }
  std::printf("summary: %d programs, %llu instructions in %.4f s on pellharne (%.2f MIPS, start-up included), "
              "%.4f s on qemu-ppc64; time ratio pellharne/qemu %.2f overall, %.2f geometric mean\n",
              measured, total_instructions, total_sim, static_cast<double>(total_instructions) / total_sim / 1e6,
              total_qemu, total_sim / total_qemu, std::exp(log_ratio_sum / measured));
  if (fast_measured > 0)
    std::printf("FAST mode: run MIPS FAST/SIMPLE %.2f geometric mean over %d programs\n",
                std::exp(log_fast_sum / fast_measured), fast_measured);
  if (turbo_measured > 0)
    std::printf("TURBO mode against qemu-ppc64 over %d programs: whole process qemu/TURBO %.2f geometric mean, "
                "%.2f over all; qemu net (less its start-up, %.4f s) / TURBO go %.2f geometric mean, %.2f over all\n",
                turbo_measured, std::exp(log_turbo_sum / turbo_measured),
                total_turbo > 0 ? total_qemu_turbo / total_turbo : 0.0, qemu_startup,
                std::exp(log_turbo_net_sum / turbo_measured),
                total_turbo_go > 0 ? std::max(total_qemu_turbo - turbo_measured * qemu_startup, 0.0) / total_turbo_go
                                   : 0.0);
  for (int k = 0; k < 2; ++k)
    if (cache_measured[k] > 0)
      std::printf("%s mode: run MIPS %s/SIMPLE %.3f geometric mean over %d programs\n", k ? "FULL" : "SIMPLE_WARMUP",
                  k ? "FULL" : "SIMPLE_WARMUP", std::exp(log_cache_sum[k] / cache_measured[k]), cache_measured[k]);
  std::printf("(seconds are per run, the mean of the runs shown as pellharne/qemu; the seconds and MIPS columns are SIMPLE mode's)\n");
  std::printf("\nno SPEs (\"vorn/number_of_spes\" 0) beside the default machine's eight idle SPEs, SIMPLE mode; "
              "\"SPE cost%%\" is the share of the 0-SPE run MIPS the default machine loses, \"qemu MIPS\" "
              "qemu-ppc64's whole process; the two machines run in turns:\n%-10s %14s %10s %10s %9s %9s %10s\n",
              "program", "instructions", "8-SPE MIPS", "0-SPE MIPS", "0spe/8spe", "SPE cost%", "qemu MIPS");
  for (const std::string& l : no_spes_lines) std::printf("%s\n", l.c_str());
  if (no_spes_measured > 0) {
    const double r = std::exp(log_no_spes_sum / no_spes_measured);
    const double mips = std::exp(log_spes_mips_sum / no_spes_measured);
    const double cost = 100.0 * (1.0 - 1.0 / r);
    std::printf("no SPEs: run MIPS 0-SPE/8-SPE %.3f geometric mean over %d programs\n", r, no_spes_measured);
    // Over all instructions, where the long programs weigh most and a `go`'s
    // fixed cost least: the figures the goal is held against.
    const double all_mips = paired_instructions / paired_us;
    const double all_cost = 100.0 * (1.0 - no_spes_us / paired_us);
    std::printf("idle SPEs: the default machine runs %.2f%% below the 0-SPE machine (geometric mean; worst program "
                "%.2f%%) at %.2f run MIPS (geometric mean); over all %.0f instructions %.2f%% below at %.2f run "
                "MIPS (0-SPE %.2f); goal within 3%% and at least 50 MIPS over all instructions: %s\n",
                cost, worst_spe_cost, mips, paired_instructions, all_cost, all_mips, paired_instructions / no_spes_us,
                all_cost <= 3.0 && all_mips >= 50.0 ? "met" : "not met");
  }
  std::printf("\none signal attached and selected (INST_COMMIT_THRD0, trace-bus word 3, counter PM0), SIMPLE mode, "
              "run in this process:\n%-10s %14s %10s %9s %9s %14s %14s\n",
              "program", "instructions", "plain MIPS", "sig MIPS", "sig/plain", "signal total", "PM0");
  for (const std::string& l : signal_lines) std::printf("%s\n", l.c_str());
  if (signal_measured > 0)
    std::printf("one signal: run MIPS attached/plain %.3f geometric mean over %d programs\n",
                std::exp(log_signal_sum / signal_measured), signal_measured);
  std::printf("\nFULL mode on two processors with an L2 each and an L3 of 4 MB, beside the default machine's FULL:\n"
              "%-10s %14s %10s %10s %9s\n",
              "program", "instructions", "full MIPS", "L3 MIPS", "l3/full");
  for (const std::string& l : l3_lines) std::printf("%s\n", l.c_str());
  if (l3_measured > 0)
    std::printf("two L2s and an L3: run MIPS L3/FULL %.3f geometric mean over %d programs\n",
                std::exp(log_l3_sum / l3_measured), l3_measured);
  return 0;
}
