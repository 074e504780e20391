// Translated pages (xframes): their counters and report.
#pragma once

#include <cstdint>

// The counters of made and freed xframes.
struct XframeCounters {
  uint64_t made;          // by xframe_new
  uint64_t freed_xflush;  // by xframe_free, their code flushed
  uint64_t freed_tlbie;   // by a tlbie
};
XframeCounters& xframe_counters();

// "===== xframe ======" and each nonzero counter, which printing resets.
void xframe_print_stats();
