#include "common/turbo/turbo_stats.h"

#include "common/emat/emat.h"
#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/maps/device_mgr.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/run/ppc_stat.h"
#include "common/turbo/crack_table.h"
#include "common/turbo/xframe.h"
#include "common/utils/line_buffer.h"
#include "common/utils/sim_error.h"
#include "common/utils/watch.h"

namespace turbo_stats_detail {
uint32_t exits[EXIT_REASON_COUNT];
uint32_t unknown[CRACK_COUNT];
uint32_t in_place[CRACK_COUNT];
uint32_t support[TURBO_SUPPORT_CODES];
}  // namespace turbo_stats_detail

namespace {

using ll = long long;

constexpr const char* kExitNames[EXIT_REASON_COUNT] = {
    "align", "bogus", "mftb", "limit", "fetch", "fp", "not sure", "hyper", "interrupt", "invalid", "mode",
    "priority_low_low", "delay_1000", "eao_needed", "msr (done)", "msr (not done)", "priv", "read", "rfid",
    "not sure", "stamp", "trap", "unknown", "write", "larx", "stcx", "not sure", "load balance",
    "exit reservation", "other exit reservation", "little_endian", "slb", "tlb", "vmx", "vsx", "xflush",
    "pa_pctrigger", "ea_pctrigger", "pa_memtrigger", "ea_memtrigger", "msr_w_regtrigger", "PTurbo unsafe",
    "amount-too-small", "no-emat",
};

uint32_t (&g_exits)[EXIT_REASON_COUNT] = turbo_stats_detail::exits;
uint32_t (&g_unknown)[CRACK_COUNT] = turbo_stats_detail::unknown;
uint32_t (&g_in_place)[CRACK_COUNT] = turbo_stats_detail::in_place;
uint32_t (&g_support)[TURBO_SUPPORT_CODES] = turbo_stats_detail::support;
uint32_t g_imix_on = 0;

template <typename F>
void For_Each_Thread(GenericMachine* machine, F&& visit) {
  DeviceMgr* devices = machine->devices;
  const int major = devices ? DeviceMgr__GetDeviceMajorNum(devices, "Thread") : -1;
  if (major < 0) return;
  const int count = DeviceMgr__GetDeviceCount(devices, major);
  for (int i = 0; i < count; ++i) {
    auto* t = static_cast<ThreadState*>(DeviceMgr__GetDevice(devices, major, DeviceMgr__GetDeviceIndex(devices, major, i)));
    if (t) visit(i, t);
  }
}

bool Translating_Mode(int32_t mode) { return mode == 1 || mode == 3 || mode == 9; }

// What each deferred counter stands for (turbo_deferred_index).
struct DeferredRow {
  uint32_t crack;
  int32_t stat_kind;
  int32_t bytes_slot;
  uint32_t bytes;
};
DeferredRow g_deferred[TURBO_DEFERRED_COUNTS];
uint32_t g_deferred_rows = 0;

}  // namespace

const char* jit_exit_reason_name(uint32_t reason) {
  return reason < EXIT_REASON_COUNT ? kExitNames[reason] : "not sure";
}

void turbo_stats_reset() {
  for (uint32_t& c : g_exits) c = 0;
  for (uint32_t& c : g_unknown) c = 0;
  for (uint32_t& c : g_in_place) c = 0;
  for (uint32_t& c : g_support) c = 0;
}

int32_t turbo_deferred_index(uint32_t crack, int32_t stat_kind, int32_t bytes_slot, uint32_t bytes) {
  if (crack >= static_cast<uint32_t>(CRACK_COUNT) || stat_kind < 0 || stat_kind > 46 ||
      bytes_slot >= PPCSTAT_SLOTS)
    return -1;
  const DeferredRow row{crack, stat_kind, bytes_slot, bytes};
  for (uint32_t i = 0; i < g_deferred_rows; ++i) {
    const DeferredRow& r = g_deferred[i];
    if (r.crack == row.crack && r.stat_kind == row.stat_kind && r.bytes_slot == row.bytes_slot && r.bytes == row.bytes)
      return static_cast<int32_t>(i);
  }
  if (g_deferred_rows == TURBO_DEFERRED_COUNTS) return -1;
  g_deferred[g_deferred_rows] = row;
  return static_cast<int32_t>(g_deferred_rows++);
}

static_assert(sizeof(static_cast<ThreadState*>(nullptr)->jit.deferred_counts) == sizeof(uint32_t) * TURBO_DEFERRED_COUNTS);

void turbo_stats_fold(ThreadState* t) {
  if (!t) return;
  for (uint32_t i = 0; i < g_deferred_rows; ++i) {
    uint32_t& count = t->jit.deferred_counts[i];
    if (!count) continue;
    const DeferredRow& row = g_deferred[i];
    if (PPCStats* stats = t->stats) {
      for (const int8_t slot : PPCStats_Kind_Slots[row.stat_kind].slot)
        if (slot >= 0) stats->slot[slot] += count;
      if (row.bytes_slot >= 0) stats->slot[row.bytes_slot] += uint64_t{count} * row.bytes;
    }
    g_in_place[row.crack] += count;
    count = 0;
  }
}

void turbo_count_exit(uint32_t reason) {
  if (reason < EXIT_REASON_COUNT) ++g_exits[reason];
}

uint32_t turbo_exit_count(uint32_t reason) {
  if (reason >= EXIT_REASON_COUNT) return 0;
  uint32_t count = g_exits[reason];
  if (reason == EXIT_UNKNOWN)
    for (const uint32_t c : g_in_place) count += c;
  return count;
}

uint32_t turbo_unknown_count(uint32_t crack) {
  return crack < static_cast<uint32_t>(CRACK_COUNT) ? g_unknown[crack] + g_in_place[crack] : 0;
}

void turbo_print_stats(GenericMachine* machine) {
  if (!machine || !Translating_Mode(machine->mode)) return;
  MESSAGE("======== JIT ========\n");
  for (uint32_t r = 0; r < EXIT_REASON_COUNT; ++r)
    if (const uint32_t count = turbo_exit_count(r))
      MESSAGE("    %-20s=%10d\n", kExitNames[r], static_cast<int>(count));
  if (turbo_exit_count(EXIT_UNKNOWN)) {
    MESSAGE("\t======== unknown frequency ========\n");
    for (uint32_t n = 0; n < static_cast<uint32_t>(CRACK_COUNT); ++n)
      if (const uint32_t count = turbo_unknown_count(n))
        MESSAGE("\t    %-15s=%10d\n", crack_name(n), static_cast<int>(count));
    if (turbo_unknown_count(374)) {
      MESSAGE("\t======== sim support codes ========\n");
      for (int c = 0; c < TURBO_SUPPORT_CODES; ++c)
        if (g_support[c]) MESSAGE("\t    %3d=%10d\n", c, static_cast<int>(g_support[c]));
    }
  }
  xframe_print_stats();
  emat_print_zaps();
}

void turbo_report(ThreadState* thread) {
  if (thread) turbo_print_stats(thread->machine);
}

int imix_is_on() { return static_cast<int>(g_imix_on); }

void imix_on() {
  if (!g_imix_on) Watch_Interest(WATCH_EVERY_THREAD, WATCH_INSTRUCTION_COUNTS, 1);
  g_imix_on = 1;
  for (GenericMachine* m = Machine_List; m; m = m->next)
    For_Each_Thread(m, [](int, ThreadState* t) {
      for (uint64_t* table : t->imix)
        if (table)
          for (int n = 0; n < IMIX_TABLE_ENTRIES; ++n) table[n] = 0;
    });
}

void imix_off() {
  if (g_imix_on) Watch_Interest(WATCH_EVERY_THREAD, WATCH_INSTRUCTION_COUNTS, -1);
  g_imix_on = 0;
  for (GenericMachine* m = Machine_List; m; m = m->next) {
    LineBuffer header;
    header.add("t tu ts th");
    For_Each_Thread(m, [&](int i, ThreadState*) { header.add(" u%d s%d h%d", i, i, i); });
    MESSAGE("%s\n", header.text);
    for (int n = 0; n < CRACK_COUNT; ++n) {
      uint64_t sums[3] = {0, 0, 0};
      For_Each_Thread(m, [&](int, ThreadState* t) {
        for (int s = 0; s < 3; ++s)
          if (t->imix[s]) sums[s] += t->imix[s][n];
      });
      if (sums[0] + sums[1] + sums[2] == 0) continue;
      LineBuffer row;
      row.add("%s %lld", crack_name(static_cast<uint32_t>(n)), static_cast<ll>(sums[0] + sums[1] + sums[2]));
      for (uint64_t s : sums) row.add(" %lld", static_cast<ll>(s));
      For_Each_Thread(m, [&](int, ThreadState* t) {
        for (uint64_t* table : t->imix) {
          row.add(" %lld", static_cast<ll>(table ? table[n] : 0));
          if (table) table[n] = 0;
        }
      });
      MESSAGE("%s\n", row.text);
    }
  }
}
