// The event stream's cost: a freestanding guest (tests/guest/oracle/sort.c,
// built now with the cross compiler) runs on the simulator as a stand-alone
// application, once with the stream off and once with Instructions records
// on and one counting reader attached (a child process of this program that
// uses the reader library and nothing else). Printed: the records the reader
// counted, records per second from the first record to the Footer, and the
// run's slowdown (wall time of the simulator with the stream / without).
// The peer, in the same run: qemu-ppc64 on the same guest, plain and with
// its own per-instruction log (-singlestep -d nochain,exec -D file), its log
// lines per second and its slowdown.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "tests/support/outside_tools.h"
#include "tools/emit_reader/emit_reader.h"

namespace {

namespace fs = std::filesystem;

using bench::PellharnePath;
using bench::SourceDir;
using Clock = std::chrono::steady_clock;

double Seconds_Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

pid_t Spawn(const std::vector<std::string>& argv, const std::string& out, const std::string& err) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  std::vector<char*> words;
  for (const std::string& w : argv) words.push_back(const_cast<char*>(w.c_str()));
  words.push_back(nullptr);
  if (!std::freopen(out.c_str(), "w", stdout) || !std::freopen(err.c_str(), "w", stderr)) _exit(126);
  execvp(words[0], words.data());
  _exit(127);
}

int Wait(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The counting reader, in a child: records and seconds from the Header to
// the Footer go back through the pipe.
struct Counted {
  unsigned long long records = 0;
  double seconds = 0;
};

pid_t Start_Reader(int simulator, int pipe_out) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  Counted counted;
  eControl control;
  const int index = EMIT_AttachReader(simulator, &control, 0, 0);
  if (index >= 0 && EMIT_ReadyWait(&control, index, 0)) {
    const auto start = Clock::now();
    const emit_reader_slot* slot = &control.rData->reader[index];
    for (counted.records = 1; control.eData[EMIT_RING_INDEX(slot->current)].tag != TAG_FOOTER; ++counted.records)
      EMIT_AdvanceCurrent(&control, index);
    counted.seconds = Seconds_Since(start);
    EMIT_Quit(&control, index, 0);
  }
  const ssize_t written = write(pipe_out, &counted, sizeof counted);
  _exit(written == static_cast<ssize_t>(sizeof counted) ? 0 : 1);
}

}  // namespace

int main(int, char** argv) {
  using namespace outside_tools;
  const std::string cc = FindTool("powerpc64-linux-gnu-gcc");
  const std::string qemu = FindTool("qemu-ppc64");
  if (cc.empty() || qemu.empty()) {
    std::printf("missing %s (make deps installs it): no figures\n", cc.empty() ? "powerpc64-linux-gnu-gcc" : "qemu-ppc64");
    return 0;
  }
  ScratchDir scratch("emitter-bench");
  const std::string oracle = SourceDir() + "/tests/guest/oracle";
  const std::string image = scratch.file("sort");
  if (Run({cc, "-O2", "-static", "-nostdlib", "-ffreestanding", "-fno-builtin", "-mno-altivec", "-mno-vsx",
           "-msoft-float", "-Wall", "-Werror", "-o", image, oracle + "/sort.c", "-lgcc"},
          scratch.file("cc.out"), scratch.file("cc.err")) != 0) {
    std::printf("sort.c does not build: %s", ReadFile(scratch.file("cc.err")).c_str());
    return 0;
  }
  setenv("ORACLE_GUEST", image.c_str(), 1);
  const std::string pellharne = PellharnePath(argv[0]);
  const std::string machine = ReadFile(oracle + "/run.tcl");
  const std::string off_script = scratch.file("off.tcl"), on_script = scratch.file("on.tcl");
  {
    FILE* off = std::fopen(off_script.c_str(), "w");
    FILE* on = std::fopen(on_script.c_str(), "w");
    if (!off || !on) return 1;
    std::fputs(machine.c_str(), off);
    std::fprintf(on, "simemit set Instructions 1\nereader expect 1\n%s", machine.c_str());
    std::fclose(off);
    std::fclose(on);
  }

  // The stream off, then on with its reader.
  auto start = Clock::now();
  const int off_status = Wait(Spawn({pellharne, "-e", "-q", "-n", "-T", "240", "-f", off_script},
                                    scratch.file("off.out"), scratch.file("off.err")));
  const double off_seconds = Seconds_Since(start);
  int fds[2];
  if (pipe(fds) != 0) return 1;
  start = Clock::now();
  const pid_t sim = Spawn({pellharne, "-e", "-q", "-n", "-T", "240", "-f", on_script}, scratch.file("on.out"),
                          scratch.file("on.err"));
  const pid_t reader = Start_Reader(sim, fds[1]);
  const int on_status = Wait(sim);
  const double on_seconds = Seconds_Since(start);
  Counted counted;
  const bool read_back = read(fds[0], &counted, sizeof counted) == static_cast<ssize_t>(sizeof counted);
  Wait(reader);
  close(fds[0]);
  close(fds[1]);

  // The peer: qemu plain, and with its per-instruction log.
  start = Clock::now();
  const int qemu_status = Run({qemu, image}, scratch.file("q.out"), scratch.file("q.err"));
  const double qemu_seconds = Seconds_Since(start);
  start = Clock::now();
  Run({qemu, "-singlestep", "-d", "nochain,exec", "-D", scratch.file("q.log"), image}, scratch.file("ql.out"),
      scratch.file("ql.err"));
  const double qemu_log_seconds = Seconds_Since(start);
  unsigned long long log_lines = 0;
  if (FILE* log = std::fopen(scratch.file("q.log").c_str(), "r")) {
    for (int c; (c = std::fgetc(log)) != EOF;) log_lines += c == '\n';
    std::fclose(log);
  }

  if (off_status != qemu_status || on_status != qemu_status || !read_back || counted.records == 0) {
    std::printf("not measured: exit status off %d, on %d, qemu %d, %llu records\n", off_status, on_status,
                qemu_status, counted.records);
    return 0;
  }
  std::printf("%-34s %14s %10s %14s %9s\n", "run", "records", "seconds", "records/s", "slowdown");
  std::printf("%-34s %14s %10.3f %14s %9s\n", "pellharne, stream off", "-", off_seconds, "-", "1.00");
  std::printf("%-34s %14llu %10.3f %14.0f %9.2f\n", "pellharne, Instructions + 1 reader", counted.records,
              on_seconds, counted.records / counted.seconds, on_seconds / off_seconds);
  std::printf("%-34s %14s %10.3f %14s %9s\n", "qemu-ppc64", "-", qemu_seconds, "-", "1.00");
  std::printf("%-34s %14llu %10.3f %14.0f %9.2f\n", "qemu-ppc64 -singlestep -d exec", log_lines, qemu_log_seconds,
              log_lines / qemu_log_seconds, qemu_log_seconds / qemu_seconds);
  std::printf("reader: %.3f s from the Header to the Footer; target 10,000,000 records/s\n", counted.seconds);
  return 0;
}
