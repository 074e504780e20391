// Running the outside oracles of the branch, system and disassembler tests:
// the cross assembler and compiler, objdump and qemu are started with an
// argument vector (no shell), in a private scratch directory that is
// removed afterwards, with their output captured in files made there.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/outside_tools.h"

namespace branchsys_oracle {

using outside_tools::FindTool;
using outside_tools::ReadFile;
using outside_tools::Run;

// A scratch directory named for these tests.
class ScratchDir : public outside_tools::ScratchDir {
 public:
  ScratchDir() : outside_tools::ScratchDir("branchsys") {}
};

// A tool's run: its status and its two outputs.
struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs a tool (looked up on PATH) in the scratch directory's files named
// after `tag`.
inline Result RunTool(const ScratchDir& dir, const std::string& tag, const std::string& tool,
                      std::vector<std::string> arguments) {
  Result r;
  std::string path = FindTool(tool);
  if (path.empty()) {
    r.err = tool + ": not found on PATH";
    return r;
  }
  arguments.insert(arguments.begin(), path);
  std::string out = dir.file(tag + ".out"), err = dir.file(tag + ".err");
  r.status = Run(arguments, out, err);
  r.out = ReadFile(out);
  r.err = ReadFile(err);
  return r;
}

}  // namespace branchsys_oracle
