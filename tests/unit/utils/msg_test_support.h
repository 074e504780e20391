// Shared fixture of the message-core tests: console output goes to a memory
// stream, the settings the core reads are saved and restored around each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/common/runtime/sim_stop.h"
#include "common/utils/cmdline_options.h"
#include "common/utils/sim_error.h"

class MsgOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Message_SetHook(nullptr, nullptr);
    // Done while the old stream is still in place, so that a count left by an earlier test does
    // not land in this test's output.
    Message_FlushRepeats();
    saved_stream_ = Sim_OutputStream;
    saved_format_ = Sim_Globals.console_format;
    saved_interp_ = Sim_Globals.interp;
    saved_quiet_ = CL_Option_quiet;
    saved_very_quiet_ = CL_Option_very_quiet;
    saved_regression_ = CL_Option_regression;
    saved_warning_level_ = CL_Option_warning_level;
    saved_stop_ = Sim_StopWord;
    mem_ = open_memstream(&buf_, &len_);
    ASSERT_NE(mem_, nullptr);
    Sim_OutputStream = mem_;
    Sim_Globals.console_format = 0;
    CL_Option_quiet = 0;
    CL_Option_very_quiet = 0;
    CL_Option_regression = 0;
    // Lets warnings of level 0 to 3 through.
    CL_Option_warning_level = 3;
  }

  void TearDown() override {
    Message_SetHook(nullptr, nullptr);
    // Has to come before the stream is switched back, so a count still pending goes to the memory
    // stream and not to the real console.
    Message_FlushRepeats();
    Sim_OutputStream = saved_stream_;
    Sim_Globals.console_format = saved_format_;
    Sim_Globals.interp = saved_interp_;
    CL_Option_quiet = saved_quiet_;
    CL_Option_very_quiet = saved_very_quiet_;
    CL_Option_regression = saved_regression_;
    CL_Option_warning_level = saved_warning_level_;
    Sim_StopWord = saved_stop_;
    // Closed only after Sim_OutputStream points elsewhere. The buffer outlives the stream and is
    // freed separately.
    std::fclose(mem_);
    std::free(buf_);
  }

  // Everything printed since the test began.
  std::string Output() {
    // buf_ and len_ are brought up to date by a flush, and the buffer may move as it grows, so
    // callers get a copy.
    std::fflush(mem_);
    return std::string(buf_, len_);
  }

 private:
  FILE* mem_ = nullptr;
  char* buf_ = nullptr;
  size_t len_ = 0;
  FILE* saved_stream_ = nullptr;
  uint32_t saved_format_ = 0;
  Tcl_Interp* saved_interp_ = nullptr;
  int saved_quiet_ = 0, saved_very_quiet_ = 0, saved_regression_ = 0, saved_warning_level_ = 0;
  uint32_t saved_stop_ = 0;
};
