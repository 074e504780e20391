// What the benchmarks that run the simulator share: where the source tree
// and the simulator are, and the figures read from a run's output.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <system_error>

namespace bench {

// Sends standard output and error to /dev/null for its lifetime: the
// machine's messages and the guest's console lines would drown the figures.
class Quiet {
 public:
  Quiet() {
    std::fflush(stdout);
    std::fflush(stderr);
    const int null = open("/dev/null", O_WRONLY);
    for (int i = 0; i < 2; ++i) {
      saved_[i] = dup(i + 1);
      if (null >= 0 && saved_[i] >= 0) dup2(null, i + 1);
    }
    if (null >= 0) close(null);
  }
  ~Quiet() {
    std::fflush(stdout);
    std::fflush(stderr);
    for (int i = 0; i < 2; ++i)
      if (saved_[i] >= 0) {
        dup2(saved_[i], i + 1);
        close(saved_[i]);
      }
  }
  Quiet(const Quiet&) = delete;
  Quiet& operator=(const Quiet&) = delete;

 private:
  int saved_[2] = {-1, -1};
};

// Settings from the user's environment stay out of the simulator's runs, as
// in the guest suites (it finds its run script by the environment).
inline void KeepUserSettingsOut() {
  unsetenv("LIB_DIR");
  unsetenv("ZORVA_FILE");
}

// True when the scratch folder for the runs' files is there; otherwise says
// so: a benchmark without one prints no figures.
template <class Scratch>
bool ScratchReady(const Scratch& scratch) {
  if (scratch.ok()) return true;
  std::printf("cannot make a scratch directory: no figures\n");
  return false;
}

// PELL_SOURCE_DIR, or the tree the benchmark was built from.
inline std::string SourceDir() {
  if (const char* dir = std::getenv("PELL_SOURCE_DIR"); dir && *dir) return dir;
  return PELL_SOURCE_ROOT;
}

// PELLHARNE, or the pellharne beside the folder of this program.
inline std::string PellharnePath(const char* argv0) {
  namespace fs = std::filesystem;
  if (const char* prog = std::getenv("PELLHARNE"); prog && *prog) return prog;
  std::error_code ec;
  fs::path self = fs::canonical("/proc/self/exe", ec);
  if (ec) self = fs::absolute(argv0);
  return (self.parent_path().parent_path() / "pellharne").string();
}

// The microseconds of the timed `go`, from the line the timed script
// prints on stderr, or -1.
inline long long GoMicroseconds(const std::string& err) {
  static const std::regex line(R"(go microseconds: (\d+))");
  std::smatch m;
  return std::regex_search(err, m, line) ? std::stoll(m[1].str()) : -1;
}

// The count of the last "** finished running N instructions **" line, or 0.
inline unsigned long long InstructionCount(const std::string& messages) {
  static const std::regex line(R"(\*\* finished running (\d+) instructions \*\*)");
  unsigned long long count = 0;
  for (std::sregex_iterator it(messages.begin(), messages.end(), line), end; it != end; ++it)
    count = std::stoull((*it)[1].str());
  return count;
}

}  // namespace bench
