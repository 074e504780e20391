// Shared pieces of the floating-point library tests: a thread and an
// instruction record for the FPSCR path, capture of the messages the library
// prints, and bit-pattern helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/common/runtime/sim_stop.h"
#include "common/fplib/fp160.h"
#include "common/fplib/fp_instr.h"
#include "common/fplib/fpscr.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "tests/support/message_capture.h"

namespace fptest {

// One thread with one instruction record; every FPSCR bit writable.
struct FpEnv {
  uint32_t options[FPOPT_COUNT] = {};
  FPThread thread{};
  FPInstr record{};

  explicit FpEnv(uint32_t fpscr = 0, uint32_t fpscr_bits = 0xFFFFFFFF) {
    thread.fpscr = fpscr;
    thread.fpscr_writable_mask = 0xFFFFFFFF;
    thread.options = options;
    thread.estimate_precision = 51;
    record.thread = &thread;
    record.fpscr_bits = fpscr_bits;
  }
  FpEnv(const FpEnv&) = delete;
  FpEnv& operator=(const FpEnv&) = delete;

  uint32_t fpscr() const { return thread.fpscr; }
  void Option(FPOptionIndex i, bool on = true) { options[i] = on ? 1 : 0; }
};

// The debug flags and the stop word as they were, put back when it goes.
class SavedDebugState {
 public:
  SavedDebugState() {
    saved_stop_ = Sim_StopWord;
    for (int i = 0; i < DEBUG_FLAG_COUNT; i++) saved_levels_[i] = DebugFlag_Get(i);
  }
  ~SavedDebugState() {
    for (int i = 0; i < DEBUG_FLAG_COUNT; i++) DebugFlag_Set(i, saved_levels_[i]);
    Sim_StopWord = saved_stop_;
  }
  SavedDebugState(const SavedDebugState&) = delete;
  SavedDebugState& operator=(const SavedDebugState&) = delete;

 private:
  uint32_t saved_stop_ = 0;
  int saved_levels_[DEBUG_FLAG_COUNT] = {};
};

// Every message while it lives; the debug flags a test switches on and the
// stop a delivery requests are put back afterwards.
class FpCapture : private SavedDebugState, public pell_test::MessageCapture {};

inline uint64_t D(double d) {
  uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}
inline double ToD(uint64_t b) {
  double d;
  std::memcpy(&d, &b, sizeof d);
  return d;
}
inline float ToF(uint32_t b) {
  float f;
  std::memcpy(&f, &b, sizeof f);
  return f;
}
inline uint32_t F(float f) {
  uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

inline FP160 FromDP(uint64_t bits, const char* label = "test") {
  FP160 fp;
  FP160_From_DP(&fp, &bits, label);
  return fp;
}
inline FP160 FromD(double d) { return FromDP(D(d)); }

// The double a value rounds to (mode 0, no wrap), flags left on the copy.
inline uint64_t ToDP(FP160 fp, uint32_t mode = 0) {
  uint64_t out = 0;
  FP160_Convert64(&fp, mode, &out, 2);
  return out;
}

}  // namespace fptest
