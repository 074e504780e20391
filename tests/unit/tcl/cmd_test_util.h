// Shared fixture pieces of the command-layer tests: the simulator's start-up
// (tests/support), and the message core's output caught in a temporary file.
#pragma once

#include <tcl.h>

#include <cstdio>
#include <string>

#include "common/utils/cmdline_options.h"
#include "tests/support/sim_startup.h"

using pell_test::Simulator;

// Redirects the simulator's message output to an anonymous temporary file.
class OutputCapture {
 public:
  OutputCapture() : saved_(Sim_OutputStream), file_(std::tmpfile()) { Sim_OutputStream = file_; }
  ~OutputCapture() {
    Sim_OutputStream = saved_;
    if (file_) std::fclose(file_);
  }
  std::string text() {
    std::fflush(file_);
    std::string out;
    std::rewind(file_);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) out.append(buf, n);
    std::fseek(file_, 0, SEEK_END);
    return out;
  }
  static size_t count(const std::string& hay, const std::string& needle) {
    size_t n = 0;
    for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) ++n;
    return n;
  }

 private:
  FILE* saved_;
  FILE* file_;
};
