// Running outside programs from tests: the cross tools, objdump, readelf and
// qemu are started with an argument vector (no shell), in a private scratch
// directory that is removed afterwards, with their output captured in files
// made there.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace outside_tools {

// A directory of our own (mkdtemp, mode 0700) under $TMPDIR or /tmp,
// removed with everything in it when the object goes.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& prefix = "pellharne");
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  bool ok() const { return !path_.empty(); }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The full path of a program found on PATH, or "" when there is none.
std::string FindTool(const std::string& name);

// Runs the program with exactly these arguments, standard output into
// `out_path` and standard error into `err_path` (both created new, 0600).
// The exit status, or -1 when the program could not be started or did not
// exit normally.
int Run(const std::vector<std::string>& argv, const std::string& out_path, const std::string& err_path);

std::string ReadFile(const std::string& path);

// Builds a freestanding big-endian guest from one source file (`source`, a
// full path) with the cross compiler: no C library, linked at 0x100000 with
// entry _start, plus `extra` flags. The image's path in the scratch
// directory, or "" with the reason in `why`.
std::string BuildFreestandingGuest(const ScratchDir& scratch, const std::string& source,
                                   const std::vector<std::string>& extra, std::string* why);

// A function's 256-byte configuration space, `byte_at(offset)` for each
// offset, dumped in the `lspci -x` layout into the scratch directory as
// `stem` and read back by lspci (`lspci` its full path): lspci's report, or
// "" with lspci's complaint in `why`.
std::string LspciReport(const ScratchDir& scratch, const std::string& lspci, const std::string& stem,
                        const std::function<uint8_t(uint32_t)>& byte_at, std::string* why);

// How many times `what` stands in `text`.
size_t CountOf(const std::string& text, const std::string& what);

}  // namespace outside_tools
