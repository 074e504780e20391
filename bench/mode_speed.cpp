// Speed of the functional modes on programs of the shape users build: the
// programs of bench/guest named below, compiled now with -O2 and the cross
// compiler's VMX code generation (-maltivec -mabi=altivec -mcpu=970), with
// byte-reversed loads and 64-bit division in their loops. Small programs
// such as these have all their code in the image's first 4 KB page, as gcc
// lays them out ("page 0"); each is built a second time with
// -falign-functions=4096, which gives every function a page of its own past
// the first ("page 1+"), with the same count and output.
//
// Each image runs as a stand-alone application under qemu-ppc64 -cpu 970
// and on the simulator in SIMPLE, in SIMPLE with `m set chunky on`
// ("chunky"), in FAST and in TURBO mode, the best of kRuns runs of each:
// the whole process (start-up included) and the `go` command alone (timed
// by Tcl's clock in the run script). Beside them stand qemu-ppc64's whole
// process from the same run (the best of kQemuRuns, run by turns with as
// many runs of TURBO, whose best is then TURBO's) and its net time, the
// whole process less its start-up (the best whole process of an image that
// exits at once), so that whole process is set against whole process and
// `go` against qemu's net time. Every run must print what qemu-ppc64
// prints, exit as it does and run SIMPLE's instruction count; a run that
// does not is shown as "differs".
//
// Then the mode switches: each program run under plans that switch modes
// between runs (`m step`, a switch, then the next run), the mode read back
// with `m display mode` after every run. A plan whose last switch follows a
// run and ends in `m go` shows the speed of that last `go` beside the
// mode's own; a random plan of many switches shows how many landed in the
// mode named.
//
// qemu-ppc64 runs those programs in tens of milliseconds, of which about
// half is its start-up (and as much is pellharne's), so their whole-process
// figures weigh the two start-ups as much as the guest code: each is built
// once more with more rounds ("long builds") and run in FAST and TURBO
// beside qemu-ppc64, where the start-ups weigh little.
//
// Last, when scripts/build-kernel.sh has cached the Linux kernel of the
// firmware-phase test, the kernel runs on the default machine in SIMPLE,
// FAST and TURBO: its firmware phase, then its early code (hypervisor real
// mode, MSR 0x9000000000001002, at the 0xC000... addresses; it patches its
// own text and shares code and data pages), each timed; every mode must end
// in SIMPLE's state.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <regex>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "tests/support/outside_tools.h"

namespace {

using bench::GoMicroseconds;
using bench::InstructionCount;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 3;
// qemu-ppc64 runs these programs in tens of milliseconds: more runs steady
// its best.
constexpr int kQemuRuns = 10;

struct Program {
  const char* name;
  const char* source;  // under bench/guest
  const char* long_rounds;  // the rounds of the long build
};
constexpr Program kPrograms[] = {
    {"le_records", "le_records.c", "-DROUNDS=6000"},
    {"divide", "divide.c", "-DROUNDS=1000"},
    {"vectors", "vectors.c", "-DROUNDS=18000"},
};

// The long builds run in FAST and TURBO beside qemu-ppc64, the best of
// kLongRuns runs each.
constexpr int kLongRuns = 3;
struct Long_Mode {
  const char* name;
  const char* setup;
  const char* expected;
};
constexpr Long_Mode kLongModes[] = {
    {"FAST", "m mode fast", "Simulator is in mode FAST"},
    {"TURBO", "m mode turbo", "Simulator is in mode TURBO"},
};

// The kernel's early code: the first kKernelFirmware instructions are its
// firmware phase (prom_init, which ends near 6.5 million), the next
// kKernelEarly its early code after it, in hypervisor real mode at the
// kernel's 0xC000... addresses, until it turns translation on.
constexpr unsigned long long kKernelFirmware = 7000000;
constexpr unsigned long long kKernelEarly = 25800000;
struct Kernel_Mode {
  const char* name;
  const char* setup;
};
constexpr Kernel_Mode kKernelModes[] = {
    {"SIMPLE", ""},
    {"FAST", "m mode fast"},
    {"TURBO", "m mode turbo"},
};

// The kernel's run: the firmware phase and the early code, each timed, and
// the state it ends in (PC, MSR, the GPRs, the cycle count) on standard
// error.
std::string Kernel_Script(const char* setup) {
  return std::string("define machine caldrin m\n"
                     "m load vmlinux $::env(KERNEL_IMAGE) 0\n") +
         setup +
         "\nset pell_bench_start [clock microseconds]\n"
         "m step " + std::to_string(kKernelFirmware) + "\n"
         "puts stderr \"firmware microseconds: [expr {[clock microseconds] - $pell_bench_start}]\"\n"
         "set pell_bench_start [clock microseconds]\n"
         "m step " + std::to_string(kKernelEarly) + "\n"
         "puts stderr \"go microseconds: [expr {[clock microseconds] - $pell_bench_start}]\"\n"
         "set state [list [m cpu 0 display spr pc] [m cpu 0 display spr msr] [m display cycles]]\n"
         "for {set r 0} {$r < 32} {incr r} {lappend state [m cpu 0 display gpr $r]}\n"
         "puts stderr \"state: $state\"\n"
         "exit 0\n";
}

struct Layout {
  const char* name;
  const char* flag;  // one more compiler flag, or null
};
constexpr Layout kLayouts[] = {{"page 0", nullptr}, {"page 1+", "-falign-functions=4096"}};

struct Mode {
  const char* name;
  const char* setup;     // the command before the `go`, or empty
  const char* expected;  // what `m display mode` answers after the run
};
constexpr Mode kModes[] = {
    {"SIMPLE", "", "Simulator is in mode SIMPLE"},
    {"chunky", "m set chunky on", "Simulator is in mode SIMPLE"},
    {"FAST", "m mode fast", "Simulator is in mode FAST"},
    {"TURBO", "m mode turbo", "Simulator is in mode TURBO"},
};
const Mode& kTurbo = kModes[3];  // the mode set against qemu-ppc64

// The machine of tests/guest/oracle/run.tcl, then `body`, then the guest's
// exit status (in GPR4) as the simulator's.
std::string Script(const std::string& body) {
  return "define dup caldrin oracle\n"
         "oracle config standalone-app true\n"
         "oracle config memory_size 512M\n"
         "define machine oracle m\n"
         "m load elf $::env(ORACLE_GUEST)\n" +
         body + "exit [expr {[m cpu 0 display gpr 4] & 0xFF}]\n";
}

// A timed `go` and the mode after it, on standard error.
std::string Timed_Go() {
  return "set pell_bench_start [clock microseconds]\n"
         "m go\n"
         "puts stderr \"go microseconds: [expr {[clock microseconds] - $pell_bench_start}]\"\n"
         "puts stderr \"mode: [m display mode]\"\n";
}

struct RunResult {
  int status = -1;
  double seconds = 0;      // whole process
  long long go_us = -1;    // the timed `go`
  unsigned long long count = 0;
  std::string output;      // the guest's console bytes
  std::vector<std::string> modes;  // each "mode: " line, in order
  std::string err;         // the run's standard error
};

struct Best {
  RunResult first;  // the first run's figures (the others must match)
  double seconds = -1;
  long long go_us = -1;
  bool same = true;  // every run ended as the first did
};

// Run's output files are made new: the ones of an earlier run go first.
void Remove(std::initializer_list<std::string> paths) {
  std::error_code ignored;
  for (const std::string& path : paths) std::filesystem::remove(path, ignored);
}

std::vector<std::string> Mode_Lines(const std::string& err) {
  std::vector<std::string> lines;
  size_t at = 0;
  while ((at = err.find("mode: ", at)) != std::string::npos) {
    const size_t end = err.find('\n', at);
    lines.push_back(err.substr(at + 6, end == std::string::npos ? std::string::npos : end - at - 6));
    at = end == std::string::npos ? err.size() : end;
  }
  return lines;
}

class Bench {
 public:
  Bench(const outside_tools::ScratchDir& scratch, std::string pellharne, std::string qemu)
      : scratch_(scratch), pellharne_(std::move(pellharne)), qemu_(std::move(qemu)) {}

  RunResult Simulate(const std::string& image, const std::string& script_text, const std::string& tag) {
    using namespace outside_tools;
    RunResult r;
    const std::string script = scratch_.file(tag + ".tcl");
    FILE* f = std::fopen(script.c_str(), "w");
    if (!f || std::fputs(script_text.c_str(), f) < 0 || std::fclose(f) != 0) return r;
    Remove({scratch_.file(tag + ".msgs"), scratch_.file(tag + ".out"), scratch_.file(tag + ".err")});
    setenv("ORACLE_GUEST", image.c_str(), 1);
    const auto start = Clock::now();
    r.status = Run({pellharne_, "-e", "-T", "600", "-o", scratch_.file(tag + ".msgs"), "-f", script},
                   scratch_.file(tag + ".out"), scratch_.file(tag + ".err"));
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    unsetenv("ORACLE_GUEST");
    const std::string err = ReadFile(scratch_.file(tag + ".err"));
    r.err = err;
    r.go_us = GoMicroseconds(err);
    r.modes = Mode_Lines(err);
    r.count = InstructionCount(ReadFile(scratch_.file(tag + ".msgs")));
    // Five lines of the start banner come before the guest's bytes.
    const std::string out = ReadFile(scratch_.file(tag + ".out"));
    size_t at = 0;
    for (int i = 0; i < 5 && at != std::string::npos; ++i) {
      at = out.find('\n', at);
      if (at != std::string::npos) ++at;
    }
    r.output = at == std::string::npos ? "" : out.substr(at);
    return r;
  }

  // One more run into the best so far (the first run's figures are the
  // ones the others must match).
  static void Add_Run(Best* b, const RunResult& r, bool first) {
    if (first) b->first = r;
    else if (r.status != b->first.status || r.count != b->first.count || r.output != b->first.output ||
             r.modes != b->first.modes)
      b->same = false;
    if (b->seconds < 0 || r.seconds < b->seconds) b->seconds = r.seconds;
    if (r.go_us > 0 && (b->go_us < 0 || r.go_us < b->go_us)) b->go_us = r.go_us;
  }

  Best Simulate_Best(const std::string& image, const std::string& script_text, const std::string& tag,
                     int runs = kRuns) {
    Best b;
    for (int i = 0; i < runs; ++i) Add_Run(&b, Simulate(image, script_text, tag), i == 0);
    return b;
  }

  // One whole process under qemu-ppc64; its output and status where asked.
  double Qemu_Run(const std::string& image, std::string* output, int* status) {
    using namespace outside_tools;
    Remove({scratch_.file("qemu.out"), scratch_.file("qemu.err")});
    const auto start = Clock::now();
    const int s = Run({qemu_, "-cpu", "970", image}, scratch_.file("qemu.out"), scratch_.file("qemu.err"));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (status) *status = s;
    if (output) *output = ReadFile(scratch_.file("qemu.out"));
    return seconds;
  }

  // The best whole process of `runs` runs under qemu-ppc64; its output
  // and status from the first.
  double Qemu_Best(const std::string& image, std::string* output, int* status, int runs = kQemuRuns) {
    double best = -1;
    for (int i = 0; i < runs; ++i) {
      const double seconds = i == 0 ? Qemu_Run(image, output, status) : Qemu_Run(image, nullptr, nullptr);
      if (best < 0 || seconds < best) best = seconds;
    }
    return best;
  }

  // qemu-ppc64 and the simulator by turns, `runs` times each: both bests
  // come from the same stretch of the host's time and from as many runs.
  Best Paired_Best(const std::string& image, const std::string& script_text, const std::string& tag, int runs,
                   double* qemu_best, std::string* qemu_output, int* qemu_status) {
    Best b;
    *qemu_best = -1;
    for (int i = 0; i < runs; ++i) {
      const double seconds = i == 0 ? Qemu_Run(image, qemu_output, qemu_status) : Qemu_Run(image, nullptr, nullptr);
      if (*qemu_best < 0 || seconds < *qemu_best) *qemu_best = seconds;
      Add_Run(&b, Simulate(image, script_text, tag), i == 0);
    }
    return b;
  }

 private:
  const outside_tools::ScratchDir& scratch_;
  std::string pellharne_, qemu_;
};

// A deterministic generator for the random plans (xorshift64*).
struct Generator {
  uint64_t state;
  uint64_t next() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 0x2545F4914F6CDD1Dull;
  }
};

struct Switch {
  const char* word;      // the mode command's word
  const char* expected;  // `m display mode` after the run that follows
};
constexpr Switch kSwitches[] = {
    {"simple", "Simulator is in mode SIMPLE"},
    {"fast", "Simulator is in mode FAST"},
    {"turbo", "Simulator is in mode TURBO"},
};

std::string Fixed(double v, const char* format = "%.3f") {
  char text[32];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

}  // namespace

int main(int, char** argv) {
  using namespace outside_tools;
  const std::string cc = FindTool("powerpc64-linux-gnu-gcc");
  const std::string qemu = FindTool("qemu-ppc64");
  const std::string pellharne = bench::PellharnePath(argv[0]);
  if (cc.empty() || qemu.empty()) {
    std::printf("missing %s (make deps installs it): no figures\n", cc.empty() ? "powerpc64-linux-gnu-gcc" : "qemu-ppc64");
    return 0;
  }
  ScratchDir scratch("pell-modes");
  if (!bench::ScratchReady(scratch)) return 0;
  bench::KeepUserSettingsOut();
  Bench bench_runs(scratch, pellharne, qemu);
  const std::string guest_dir = bench::SourceDir() + "/bench/guest";
  auto build = [&](const std::string& source, const std::string& image, const char* flag,
                   const char* rounds = nullptr) {
    std::vector<std::string> args = {cc, "-O2", "-maltivec", "-mabi=altivec", "-mcpu=970", "-static", "-nostdlib",
                                     "-ffreestanding", "-fno-builtin", "-Wall", "-Werror"};
    if (flag) args.push_back(flag);
    if (rounds) args.push_back(rounds);
    for (const std::string& a : {std::string("-o"), image, source, std::string("-lgcc")}) args.push_back(a);
    Remove({scratch.file("cc.out"), scratch.file("cc.err")});
    return Run(args, scratch.file("cc.out"), scratch.file("cc.err")) == 0;
  };

  // qemu-ppc64's start-up: an image that exits at once.
  const std::string empty_source = scratch.file("empty.c");
  if (FILE* f = std::fopen(empty_source.c_str(), "w")) {
    std::fprintf(f, "#include \"%s/tests/support/guest_rt.h\"\nint guest_main(void) { return 0; }\n",
                 bench::SourceDir().c_str());
    std::fclose(f);
  }
  const std::string empty = scratch.file("empty");
  std::string empty_output;
  int empty_status = -1;
  const double qemu_startup =
      build(empty_source, empty, nullptr) ? bench_runs.Qemu_Best(empty, &empty_output, &empty_status) : 0;
  std::printf("qemu-ppc64 start-up (an image that exits at once): %.4f s; \"qemu net\" is qemu's whole process "
              "less it\n\n",
              qemu_startup);

  std::printf("%-10s %-7s %-6s %12s %9s %9s %9s %9s %8s %9s %9s %9s %9s\n", "program", "layout", "mode",
              "instructions", "whole s", "go s", "MIPS", "go MIPS", "go/SIMPL", "qemu s", "qemu net", "qemu/pell",
              "qnet/go");
  struct Figure {
    std::string program, layout, mode;
    double ratio;  // go MIPS over SIMPLE's go MIPS
    double qemu_whole, qemu_net_over_go;
  };
  std::vector<Figure> figures;
  // The images of page 0, for the mode switches.
  std::vector<std::pair<const Program*, std::string>> images;
  std::vector<unsigned long long> counts;
  std::vector<std::string> outputs;
  std::vector<int> statuses;

  for (const Program& program : kPrograms) {
    for (const Layout& layout : kLayouts) {
      const std::string image = scratch.file(std::string(program.name) + (layout.flag ? ".aligned" : ""));
      if (!build(guest_dir + "/" + program.source, image, layout.flag)) {
        std::printf("%-10s %-7s does not build: %s", program.name, layout.name, ReadFile(scratch.file("cc.err")).c_str());
        continue;
      }
      std::string qemu_output;
      int qemu_status = -1;
      // TURBO, the mode set against qemu-ppc64's whole process, runs by
      // turns with it and as often.
      double qemu_s = -1;
      const Best turbo = bench_runs.Paired_Best(image, Script(std::string(kTurbo.setup) + "\n" + Timed_Go()),
                                                program.name, kQemuRuns, &qemu_s, &qemu_output, &qemu_status);
      const double qemu_net = std::max(qemu_s - qemu_startup, 1e-6);
      double simple_go_mips = -1;
      unsigned long long simple_count = 0;
      for (const Mode& mode : kModes) {
        const std::string body = std::string(mode.setup) + "\n" + Timed_Go();
        const Best b = &mode == &kTurbo ? turbo : bench_runs.Simulate_Best(image, Script(body), program.name);
        const RunResult& r = b.first;
        if (&mode == &kModes[0]) simple_count = r.count;
        const bool ok = b.same && r.status == qemu_status && r.output == qemu_output && r.count != 0 &&
                        r.count == simple_count && r.modes.size() == 1 && r.modes[0] == mode.expected;
        if (!ok || b.go_us <= 0) {
          std::printf("%-10s %-7s %-6s %12llu differs: exit %d (qemu %d), output %s, mode <%s>%s\n", program.name,
                      layout.name, mode.name, r.count, r.status, qemu_status,
                      r.output == qemu_output ? "as qemu's" : "not qemu's",
                      r.modes.empty() ? "" : r.modes[0].c_str(), b.same ? "" : ", runs differ");
          continue;
        }
        const double mips = static_cast<double>(r.count) / b.seconds / 1e6;
        const double go_mips = static_cast<double>(r.count) / static_cast<double>(b.go_us);
        if (&mode == &kModes[0]) simple_go_mips = go_mips;
        const double ratio = simple_go_mips > 0 ? go_mips / simple_go_mips : 0;
        const double go_s = static_cast<double>(b.go_us) / 1e6;
        std::printf("%-10s %-7s %-6s %12llu %9.4f %9.4f %9.2f %9.2f %8.2f %9.4f %9.4f %9.3f %9.3f\n", program.name,
                    layout.name, mode.name, r.count, b.seconds, go_s, mips, go_mips, ratio, qemu_s, qemu_net,
                    qemu_s / b.seconds, qemu_net / go_s);
        figures.push_back({program.name, layout.name, mode.name, ratio, qemu_s / b.seconds, qemu_net / go_s});
        if (!layout.flag && &mode == &kModes[0]) {
          images.emplace_back(&program, image);
          counts.push_back(r.count);
          outputs.push_back(qemu_output);
          statuses.push_back(qemu_status);
        }
      }
    }
  }

  // Summaries: the least ratio of each mode to SIMPLE over the programs and
  // layouts, and TURBO's geometric means against qemu-ppc64 in both forms.
  for (const char* mode : {"chunky", "FAST", "TURBO"}) {
    double least = -1, log_sum = 0;
    int n = 0;
    std::string where;
    for (const Figure& f : figures) {
      if (f.mode != mode) continue;
      log_sum += std::log(f.ratio);
      ++n;
      if (least < 0 || f.ratio < least) {
        least = f.ratio;
        where = f.program + " " + f.layout;
      }
    }
    if (n > 0)
      std::printf("%s/SIMPLE (go MIPS): geometric mean %.2f, least %.2f (%s), over %d runs\n", mode,
                  std::exp(log_sum / n), least, where.c_str(), n);
  }
  {
    double log_whole = 0, log_net = 0;
    int n = 0;
    for (const Figure& f : figures)
      if (f.mode == "TURBO") {
        log_whole += std::log(f.qemu_whole);
        log_net += std::log(f.qemu_net_over_go);
        ++n;
      }
    if (n > 0)
      std::printf("TURBO against qemu-ppc64, geometric means over %d runs: whole process qemu/pellharne %.3f; "
                  "qemu net / pellharne go %.3f\n",
                  n, std::exp(log_whole / n), std::exp(log_net / n));
  }

  // The long builds: long enough that the start-up of both (some 8 to
  // 10 ms each) weighs little in the whole process. SIMPLE would take
  // minutes on them: FAST and TURBO only.
  std::printf("\nlong builds (page 0, more rounds, which amortise the start-up of "
              "both):\n%-10s %-6s %12s %9s %9s %9s %9s %9s %9s %9s\n",
              "program", "mode", "instructions", "whole s", "go s", "go MIPS", "qemu s", "qemu net", "qemu/pell",
              "qnet/go");
  for (const Program& program : kPrograms) {
    const std::string image = scratch.file(std::string(program.name) + ".long");
    if (!build(guest_dir + "/" + program.source, image, nullptr, program.long_rounds)) {
      std::printf("%-10s long does not build: %s", program.name, ReadFile(scratch.file("cc.err")).c_str());
      continue;
    }
    std::string qemu_output;
    int qemu_status = -1;
    const double qemu_s = bench_runs.Qemu_Best(image, &qemu_output, &qemu_status, kLongRuns);
    const double qemu_net = std::max(qemu_s - qemu_startup, 1e-6);
    unsigned long long first_count = 0;
    for (const Long_Mode& mode : kLongModes) {
      const Best b = bench_runs.Simulate_Best(image, Script(std::string(mode.setup) + "\n" + Timed_Go()),
                                              std::string(program.name) + ".long", kLongRuns);
      const RunResult& r = b.first;
      if (&mode == &kLongModes[0]) first_count = r.count;
      const bool ok = b.same && r.status == qemu_status && r.output == qemu_output && r.count != 0 &&
                      r.count == first_count && r.modes.size() == 1 && r.modes[0] == mode.expected;
      if (!ok || b.go_us <= 0) {
        std::printf("%-10s %-6s %12llu differs: exit %d (qemu %d), output %s\n", program.name, mode.name, r.count,
                    r.status, qemu_status, r.output == qemu_output ? "as qemu's" : "not qemu's");
        continue;
      }
      const double go_s = static_cast<double>(b.go_us) / 1e6;
      std::printf("%-10s %-6s %12llu %9.4f %9.4f %9.2f %9.4f %9.4f %9.3f %9.3f\n", program.name, mode.name, r.count,
                  b.seconds, go_s, static_cast<double>(r.count) / static_cast<double>(b.go_us), qemu_s, qemu_net,
                  qemu_s / b.seconds, qemu_net / go_s);
    }
  }

  // The mode switches, on the page-0 images: a switch right after a run,
  // then the rest in one `go`; and a random plan.
  std::printf("\nmode switches (page 0): each plan's runs, the mode read back after each; \"last go MIPS\" is the "
              "plan's final `go`\n%-10s %-40s %8s %13s\n",
              "program", "plan", "landed", "last go MIPS");
  int landed_all = 0, switches_all = 0;
  for (size_t i = 0; i < images.size(); ++i) {
    const Program& program = *images[i].first;
    const std::string& image = images[i].second;
    struct Plan {
      std::string text;
      std::string body;
      std::vector<std::string> expected;
      unsigned long long stepped = 0;  // instructions the steps before the last `go` run
    };
    std::vector<Plan> plans;
    for (const Switch& s : {kSwitches[1], kSwitches[2]}) {
      Plan p;
      p.text = std::string("step 1000, ") + s.word + ", go";
      p.body = std::string("m step 1000\nputs stderr \"mode: [m display mode]\"\nm mode ") + s.word + "\n" + Timed_Go();
      p.expected = {kSwitches[0].expected, s.expected};
      p.stepped = 1000;
      plans.push_back(p);
    }
    {
      Plan p;
      p.text = "step 1000, turbo, step 1000, simple, go";
      p.body = "m step 1000\nputs stderr \"mode: [m display mode]\"\nm mode turbo\nm step 1000\n"
               "puts stderr \"mode: [m display mode]\"\nm mode simple\n" +
               Timed_Go();
      p.expected = {kSwitches[0].expected, kSwitches[2].expected, kSwitches[0].expected};
      p.stepped = 2000;
      plans.push_back(p);
    }
    {
      // Random: 40 switches among the three modes, each followed by a step
      // of up to 20,000 instructions, then `go`.
      Generator g{0x9E3779B97F4A7C15ull + i};
      Plan p;
      p.text = "random: 40 switches, steps <= 20000";
      for (int k = 0; k < 40; ++k) {
        const Switch& s = kSwitches[g.next() % 3];
        const unsigned long long steps = 1 + g.next() % 20000;
        p.body += std::string("m mode ") + s.word + "\nm step " + std::to_string(steps) +
                  "\nputs stderr \"mode: [m display mode]\"\n";
        p.stepped += steps;
        p.expected.push_back(s.expected);
      }
      const Switch& last = kSwitches[g.next() % 3];
      p.body += std::string("m mode ") + last.word + "\n" + Timed_Go();
      p.expected.push_back(last.expected);
      plans.push_back(p);
    }
    for (const Plan& p : plans) {
      const RunResult r = bench_runs.Simulate(image, Script(p.body), std::string(program.name) + ".plan");
      int landed = 0;
      for (size_t k = 0; k < p.expected.size(); ++k)
        if (k < r.modes.size() && r.modes[k] == p.expected[k]) ++landed;
      landed_all += landed;
      switches_all += static_cast<int>(p.expected.size());
      const bool same = r.status == statuses[i] && r.output == outputs[i] && r.count == counts[i];
      // The last `go` ran what the steps before it left.
      std::string last = "-";
      if (r.go_us > 0 && same)
        last = Fixed(static_cast<double>(counts[i] - std::min(p.stepped, counts[i])) / static_cast<double>(r.go_us),
                     "%.2f");
      std::printf("%-10s %-40s %3d/%-4zu %13s%s\n", program.name, p.text.c_str(), landed, p.expected.size(),
                  last.c_str(), same ? "" : "  (ends otherwise than SIMPLE mode)");
    }
  }
  if (switches_all > 0)
    std::printf("mode switches: %d of %d landed in the mode named\n", landed_all, switches_all);

  // The kernel's early code, when scripts/build-kernel.sh has cached the
  // kernel: each mode must end in the same state, with the same counts.
  const std::string kernel_out = scratch.file("kernel.path");
  Remove({kernel_out, scratch.file("kernel.err")});
  const std::string bash = FindTool("bash");
  const int cached = bash.empty() ? -1
                                  : Run({bash, bench::SourceDir() + "/scripts/build-kernel.sh", "--cached"},
                                        kernel_out, scratch.file("kernel.err"));
  std::string kernel = ReadFile(kernel_out);
  while (!kernel.empty() && (kernel.back() == '\n' || kernel.back() == ' ')) kernel.pop_back();
  if (cached != 0 || kernel.empty()) {
    std::printf("\nkernel: none cached (scripts/build-kernel.sh builds it): no figures\n");
    return 0;
  }
  std::printf("\nkernel (ppc64_defconfig): its firmware phase (the first %llu instructions), then its early code "
              "(the next %llu, hypervisor real mode at 0xC000...)\n%-7s %9s %12s %11s %9s %9s %12s\n",
              kKernelFirmware, kKernelEarly, "mode", "whole s", "firmware s", "early s", "early MIPS", "/SIMPLE",
              "state");
  setenv("KERNEL_IMAGE", kernel.c_str(), 1);
  static const std::regex firmware_line(R"(firmware microseconds: (\d+))");
  static const std::regex state_line(R"(state: ([^\n]*))");
  std::string simple_state;
  double simple_mips = -1, fast_mips = -1;
  for (const Kernel_Mode& mode : kKernelModes) {
    const Best b = bench_runs.Simulate_Best("", Kernel_Script(mode.setup), "kernel");
    std::smatch m;
    long long firmware_us = -1;
    if (std::regex_search(b.first.err, m, firmware_line)) firmware_us = std::stoll(m[1].str());
    std::string state;
    if (std::regex_search(b.first.err, m, state_line)) state = m[1].str();
    if (&mode == &kKernelModes[0]) simple_state = state;
    const bool same = b.same && !state.empty() && state == simple_state && b.go_us > 0 && firmware_us > 0;
    if (!same) {
      std::printf("%-7s differs: %s%s\n", mode.name, state.empty() ? "no state" : "another state",
                  b.same ? "" : ", runs differ");
      continue;
    }
    const double mips = static_cast<double>(kKernelEarly) / static_cast<double>(b.go_us);
    if (&mode == &kKernelModes[0]) simple_mips = mips;
    if (std::string(mode.name) == "FAST") fast_mips = mips;
    std::printf("%-7s %9.3f %12.3f %11.3f %9.2f %9.2f %12s\n", mode.name, b.seconds,
                static_cast<double>(firmware_us) / 1e6, static_cast<double>(b.go_us) / 1e6, mips,
                simple_mips > 0 ? mips / simple_mips : 0, "as SIMPLE's");
    if (std::string(mode.name) == "TURBO" && fast_mips > 0)
      std::printf("kernel early code: TURBO/FAST %.2f\n", mips / fast_mips);
  }
  unsetenv("KERNEL_IMAGE");
  return 0;
}
