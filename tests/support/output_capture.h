// The simulator's output stream caught in memory while the object lives.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/utils/cmdline_options.h"

namespace pell_test {

class OutputCapture {
 public:
  OutputCapture() : saved_(Sim_OutputStream) { Sim_OutputStream = open_memstream(&buffer_, &size_); }
  ~OutputCapture() {
    std::fclose(Sim_OutputStream);
    Sim_OutputStream = saved_;
    std::free(buffer_);
  }
  OutputCapture(const OutputCapture&) = delete;
  OutputCapture& operator=(const OutputCapture&) = delete;
  // What the stream has received so far.
  std::string text() {
    std::fflush(Sim_OutputStream);
    return std::string(buffer_, size_);
  }

 private:
  FILE* saved_;
  char* buffer_ = nullptr;
  size_t size_ = 0;
};

}  // namespace pell_test
