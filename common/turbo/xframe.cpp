#include "common/turbo/xframe.h"

#include "common/utils/sim_error.h"

namespace {

XframeCounters g_counters;

using ull = unsigned long long;

void Print_And_Reset(const char* format, uint64_t& counter) {
  if (!counter) return;
  MESSAGE(format, static_cast<ull>(counter));
  counter = 0;
}

}  // namespace

XframeCounters& xframe_counters() { return g_counters; }

void xframe_print_stats() {
  MESSAGE("===== xframe ======\n");
  Print_And_Reset("    xframe_new  = %llu\n", g_counters.made);
  Print_And_Reset("    xframe_free (xflush) = %llu\n", g_counters.freed_xflush);
  Print_And_Reset("    xframe_free (tlbie) = %llu\n", g_counters.freed_tlbie);
}
