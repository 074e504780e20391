/*
 * Programs are started directly with posix_spawn, their output goes to files in the caller's
 * ScratchDir, and the files are read back as strings. LspciReport and BuildFreestandingGuest
 * follow the same path: form the file names, call Run, then return the report or the image's path,
 * or an empty string with standard error's text in *why. Run creates its output files exclusively,
 * so a stem serves one report per ScratchDir, and a build, whose output names are fixed, needs a
 * ScratchDir of its own.
 */
#include "tests/support/outside_tools.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <sstream>

extern char** environ;

namespace outside_tools {

ScratchDir::ScratchDir(const std::string& prefix) {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset; with neither, the prefix "pellharne" gives
  // /tmp/pellharne-XXXXXX.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
  // mkdtemp writes the name it chose over the six X's, so it needs a writable copy with its own
  // terminator.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  // On failure path_ stays empty: ok() turns false and the destructor removes nothing.
  if (mkdtemp(buffer.data())) path_ = buffer.data();
}

ScratchDir::~ScratchDir() {
  if (!path_.empty()) {
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
}

std::string FindTool(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    // An empty entry between two colons means the current directory, as it does to a shell.
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

int Run(const std::vector<std::string>& argv, const std::string& out_path, const std::string& err_path) {
  std::vector<char*> args;
  // The pointers borrow the strings of argv, which outlives the spawn and the wait.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  pid_t pid = -1;
  // posix_spawn does not search PATH, so argv[0] has to be a path, such as FindTool returns. It
  // reports failure through its return value, not errno.
  int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  // A child ended by a signal has no exit status and gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string LspciReport(const ScratchDir& scratch, const std::string& lspci, const std::string& stem,
                        const std::function<uint8_t(uint32_t)>& byte_at, std::string* why) {
  std::string dump = "00:00.0 IDE interface\n";
  for (uint32_t reg = 0; reg < 256; ++reg) {
    char text[8];
    if (reg % 16 == 0) {
      std::snprintf(text, sizeof text, "%02x:", reg);
      dump += text;
    }
    std::snprintf(text, sizeof text, " %02x", static_cast<unsigned>(byte_at(reg)));
    dump += text;
    if (reg % 16 == 15) dump += "\n";
  }
  const std::string path = scratch.file(stem);
  // The temporary stream closes at the end of this statement, so the whole dump is on disk before
  // lspci opens it.
  std::ofstream(path) << dump;
  const std::string out = scratch.file(stem + ".out");
  if (Run({lspci, "-F", path, "-nn", "-vv"}, out, out + ".err") != 0) {
    *why = "lspci failed: " + ReadFile(out + ".err");
    return "";
  }
  return ReadFile(out);
}

size_t CountOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  // Stepping by one counts overlapping matches: "aa" stands twice in "aaa".
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::string BuildFreestandingGuest(const ScratchDir& scratch, const std::string& source,
                                   const std::vector<std::string>& extra, std::string* why) {
  const std::string cc = FindTool("powerpc64-linux-gnu-gcc");
  if (cc.empty()) {
    *why = "missing the cross compiler (make deps installs it)";
    return "";
  }
  // For /a/b/guest.c the name is guest.c and the image is called guest.
  const std::string name = source.substr(source.find_last_of('/') + 1);
  const std::string image = scratch.file(name.substr(0, name.find_last_of('.')));
  std::vector<std::string> argv = {cc, "-O1", "-fno-pic", "-no-pie", "-ffreestanding", "-nostdlib", "-static",
                                   "-fno-asynchronous-unwind-tables", "-mno-altivec", "-mno-vsx", "-Wall", "-Werror"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  // "-o" comes last because the next argument pushed is its operand.
  for (const char* flag : {"-Wl,--build-id=none", "-Wl,-N", "-Wl,-Ttext=0x100000", "-Wl,-e,_start",
                           "-Wl,--no-warn-rwx-segments", "-o"})
    argv.push_back(flag);
  argv.push_back(image);
  argv.push_back(source);
  if (Run(argv, scratch.file("cc.out"), scratch.file("cc.err")) != 0) {
    *why = name + " does not build: " + ReadFile(scratch.file("cc.err"));
    return "";
  }
  return image;
}

}  // namespace outside_tools
