// Statistics commands: the attribute table and the thread and machine
// displays of processor statistics (ThreadStats, MachineStats), the event
// statistics switch, reset and dump (MachineStats), and the per-thread
// PPCStats reports (ppc_stats).
#include "common/tcl/commands/stats_cmds.h"

#include <cstdio>
#include <cstring>

#include "common/common/runtime/stats_control.h"
#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/maps/device_mgr.h"
#include "common/processor/core/run/ppc_stat.h"
#include "common/processor/core/processor.h"
#include "common/tcl/core/cmd_internal.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/tcl/commands/proccmds.h"
#include "common/tcl/commands/sim_cmd_catalog.h"
#include "common/processor/core/run/sim_cmd_resolve.h"
#include "common/utils/bit_utils.h"
#include "common/utils/sim_error.h"
#include "common/utils/str_utils.h"

// The attributes, in the order of their ids; the last row ends the table.
StatsListRow StatsList[] = {
    {0, "Clock", "Clocks", 0, 19},
    {1, "ALU", "ALUs", 0, 5},
    {2, "SPR_MOVE", "SPR Moves", 0, 5},
    {3, "FP", "FPs", 0, 5},
    {4, "FP_FMAS", "FP FMA/S", 0, 5},
    {5, "FP_LOAD", "FP Loads", 0, 5},
    {6, "FP_STORE", "FP Stores", 0, 5},
    {7, "DLOAD", "Data Loads", 0, 5},
    {8, "DSTORE", "Data Stores", 0, 5},
    {9, "UNCOND", "Unconditional Branches", 0, 5},
    {10, "TAKEN", "Taken Branches", 0, 5},
    {11, "FALLTHRU", "Fall-Through Branches", 0, 5},
    {12, "IL1_M", "Inst L1 Misses", 0, 10},
    {13, "DL1_M", "Data L1 Misses", 0, 10},
    {14, "L2_M", "L2 Misses", 0, 10},
    {15, "ITLB_H", "Inst TLB Hits", 0, 20},
    {16, "ITLB_M", "Inst TLB Misses", 0, 20},
    {17, "DTLB_H", "Data TLB Hits", 0, 20},
    {18, "DTLB_M", "Data TLB Misses", 0, 20},
    {19, "RT_IL1_M", "Inst L1 Miss Rate %", 0, 12},
    {20, "RT_DL1_M", "Data L1 Miss Rate %", 0, 12},
    {21, "RT_L2_M", "L2 Miss Rate %", 0, 12},
    {22, "RT_ALU", "ALU Op %", 0, 5},
    {23, "RT_FP", "Floating Point Op %", 0, 5},
    {24, "RT_MEM", "Memory Op %", 0, 5},
    {25, "RT_BRANCH", "Branch Op %", 0, 5},
    {26, "RT_MISPREDICT", "Branch Misprediction %", 0, 5},
    {27, "RT_ITLB_M", "Inst TLB Miss Rate %", 0, 20},
    {28, "RT_DTLB_M", "Data TLB Miss Rate %", 0, 20},
    {29, "MEM_W", "Memory Writes", 1, 18},
    {30, "MEM_R", "Memory Reads", 1, 18},
    {31, "IPAGE_M", "Inst Page Misses", 1, 18},
    {32, "DPAGE_M", "Data Page Misses", 1, 18},
    {33, "DISK", "Disk", 1, 19},
    {34, "VMX32", "VMX32 Ops", 1, 5},
    {35, "VMX32_FP", "VMX32 Float Ops", 1, 5},
    {36, "VMX32_FMAS", "VMX32 Float FMA/S", 1, 5},
    {37, "VMX32_LOAD", "VMX32 Loads", 1, 5},
    {38, "VMX32_STORE", "VMX32 Stores", 1, 5},
    {39, "VMX_FAKE_2DP_OP", "VMX Fake 2DP Ops", 1, 5},
    {40, "VMX_FAKE_2DP_FMAS", "VMX Fake 2DP FMAS", 1, 5},
    {41, "VMX_FAKE_4DP_OP", "VMX Fake 4DP Ops", 1, 5},
    {42, "VMX_FAKE_4DP_FMAS", "VMX Fake 4DP FMAS", 1, 5},
    {43, "", "NULL", 1, 19},
};

namespace {

using ull = unsigned long long;
using ll = long long;

// Rows before the end row, at most the examined maximum.
template <typename F>
void for_each_row(F f) {
  for (int i = 0; i < STATS_LIST_MAX_ROWS; ++i) {
    if (StatsList[i].stat_id == STATS_LIST_END) return;
    f(StatsList[i]);
  }
}

void check_row(uint32_t stat_id) {
  if (stat_id > STATS_LIST_END || StatsList[stat_id].stat_id != stat_id)
    INTERNAL_ERROR(__FILE__, __LINE__, "Assert : %s at line %d, file %s", "StatsList[stat_id].stat_id == stat_id",
                   __LINE__, __FILE__);
}

uint64_t slot(const PPCStats* s, int n) { return s->slot[n]; }

// The instructions the percentages are taken of.
uint64_t total_ops(const PPCStats* s) {
  static const int kSlots[] = {
      PPCSTAT_DATA_LOADS,     PPCSTAT_DATA_STORES,           PPCSTAT_FP_LOADS,
      PPCSTAT_FP_STORES,      PPCSTAT_VMX32_LOADS,           PPCSTAT_VMX32_STORES,
      PPCSTAT_ALU_OPS,        PPCSTAT_FP_OPS,                PPCSTAT_FP_FMA,
      PPCSTAT_TAKEN_BRANCHES, PPCSTAT_FALL_THROUGH_BRANCHES, PPCSTAT_SPR_MOVES,
      PPCSTAT_VMX32_OPS,      PPCSTAT_VMX32_FP_OPS,          PPCSTAT_VMX32_FP_FMA,
      PPCSTAT_VMX_FAKE_2DP_OPS, PPCSTAT_VMX_FAKE_4DP_OPS,
  };
  uint64_t total = 0;
  for (int n : kSlots) total += slot(s, n);
  return total;
}

// The branch-prediction counters of the record: every predicted branch
// (mispredicted ones included) and the mispredicted ones.
constexpr int kPredictedSlot = 27;
constexpr int kMispredictedSlot = 28;

void print_count(char* text, size_t size, uint64_t n) { std::snprintf(text, size, "%llu", static_cast<ull>(n)); }
void print_rate(char* text, size_t size, uint64_t a, uint64_t b) {
  std::snprintf(text, size, "%6.4f", static_cast<double>(Percent(a, b)));
}

ThreadState* machine_first_thread(GenericMachine* m) {
  if (!m || !m->devices) return nullptr;
  if (m->major_thread < 0) m->major_thread = DeviceMgr__GetDeviceMajorNum(m->devices, "Thread");
  if (m->major_thread < 0) return nullptr;
  return static_cast<ThreadState*>(DeviceMgr__GetDevice(m->devices, m->major_thread, 0));
}

// The machine's own values (ids up to 33).
bool machine_own_value(GenericMachine* m, uint32_t id, char* text, size_t size) {
  const uint64_t* st = m->stats;
  switch (id) {
    case 0: {
      uint64_t now = 0;
      if (m->sim)
        now = tsim_now(m->sim);
      else
        FATAL_ERROR(__FILE__, __LINE__, "tsim in machine is NULL!!!!");
      std::snprintf(text, size, "%lldt", static_cast<ll>(now));
      return true;
    }
    case 12: print_count(text, size, st[MACHINE_STAT_IMISS]); return true;
    case 13: print_count(text, size, st[MACHINE_STAT_DMISS]); return true;
    case 14: print_count(text, size, st[MACHINE_STAT_L2MISS]); return true;
    case 19: print_rate(text, size, st[MACHINE_STAT_IMISS], st[MACHINE_STAT_IMISS] + st[MACHINE_STAT_IHIT]); return true;
    case 20: print_rate(text, size, st[MACHINE_STAT_DMISS], st[MACHINE_STAT_DMISS] + st[MACHINE_STAT_DHIT]); return true;
    case 21:
      print_rate(text, size, st[MACHINE_STAT_L2MISS], st[MACHINE_STAT_L2MISS] + st[MACHINE_STAT_L2HIT]);
      return true;
    // The machine keeps no page-miss or disk counters (ids 31 to 33).
    default: return false;
  }
}

using ValueFn = bool (*)(void* owner, uint32_t id, char* text, size_t size);

bool thread_value_fn(void* owner, uint32_t id, char* text, size_t size) {
  return Stats_ThreadValue(static_cast<ThreadState*>(owner), id, text, size);
}
bool machine_value_fn(void* owner, uint32_t id, char* text, size_t size) {
  return Stats_MachineValue(static_cast<GenericMachine*>(owner), id, text, size);
}

// A single attribute asked for at thread level: the thread's value, else
// the value its machine keeps.
bool thread_then_machine_fn(void* owner, uint32_t id, char* text, size_t size) {
  auto* t = static_cast<ThreadState*>(owner);
  if (Stats_ThreadValue(t, id, text, size)) return true;
  if (!t->machine) return false;
  check_row(id);
  return id <= 33 && machine_own_value(t->machine, id, text, size);
}

// The group of a display word, or 0 for an attribute name.
uint32_t group_of(const char* word) {
  if (Str_CaseEqual(word, "all")) return STATS_GROUP_ALL;
  if (Str_CaseEqual(word, "cache")) return STATS_GROUP_CACHE;
  if (Str_CaseEqual(word, "tlb")) return STATS_GROUP_TLB;
  if (Str_CaseEqual(word, "cpu")) return STATS_GROUP_CPU;
  return 0;
}

void show_group(Tcl_Interp* interp, uint32_t group, ValueFn value, void* owner) {
  for_each_row([&](const StatsListRow& row) {
    if (row.hidden || !(row.groups & group)) return;
    char text[64];
    SimCmd_AppendResult(interp, "\n%s", row.label);
    SimCmd_AppendResult(interp, "  ");
    if (value(owner, row.stat_id, text, sizeof text))
      SimCmd_AppendResult(interp, "%s", text);
    else
      SimCmd_AppendResult(interp, "Missing implementation");
  });
}

int show_attribute(Tcl_Interp* interp, const char* name, ValueFn value, void* owner) {
  const StatsListRow* row = StatsList_Find(name);
  if (!row) {
    SimCmd_AppendResult(interp, "%s not an attribute", name);
    return 1;
  }
  char text[64];
  if (value(owner, row->stat_id, text, sizeof text)) SimCmd_AppendResult(interp, "%s", text);
  return 0;
}

ThreadState* need_thread(SimCmdSelection* sel, Tcl_Interp* interp, const char* path) {
  ThreadState* t = SimCmdSelection_GetThread(sel);
  if (!t) SimCmd_AppendResult(interp, "%s: Need to define a thread", path);
  return t;
}

}  // namespace

StatsListRow* StatsList_Find(const char* name) {
  if (!name) return nullptr;
  for (int i = 0; i < STATS_LIST_MAX_ROWS; ++i) {
    if (StatsList[i].stat_id == STATS_LIST_END) return nullptr;
    if (std::strcmp(StatsList[i].name, name) == 0) return &StatsList[i];
  }
  return nullptr;
}

bool Stats_ThreadValue(ThreadState* thread, uint32_t id, char* text, size_t size) {
  check_row(id);
  const PPCStats* s = thread ? thread->stats : nullptr;
  if (!s) return false;
  switch (id) {
    case 1: print_count(text, size, slot(s, PPCSTAT_ALU_OPS)); return true;
    case 2: print_count(text, size, slot(s, PPCSTAT_SPR_MOVES)); return true;
    case 3: print_count(text, size, slot(s, PPCSTAT_FP_OPS)); return true;
    case 4: print_count(text, size, slot(s, PPCSTAT_FP_FMA)); return true;
    case 5: print_count(text, size, slot(s, PPCSTAT_FP_LOADS)); return true;
    case 6: print_count(text, size, slot(s, PPCSTAT_FP_STORES)); return true;
    case 7: print_count(text, size, slot(s, PPCSTAT_DATA_LOADS)); return true;
    case 8: print_count(text, size, slot(s, PPCSTAT_DATA_STORES)); return true;
    case 9: print_count(text, size, slot(s, PPCSTAT_UNCONDITIONAL_BRANCHES)); return true;
    case 10: print_count(text, size, slot(s, PPCSTAT_TAKEN_BRANCHES)); return true;
    case 11: print_count(text, size, slot(s, PPCSTAT_FALL_THROUGH_BRANCHES)); return true;
    case 15: print_count(text, size, slot(s, PPCSTAT_ITLB_HITS)); return true;
    case 16: print_count(text, size, slot(s, PPCSTAT_ITLB_MISSES)); return true;
    case 17: print_count(text, size, slot(s, PPCSTAT_DTLB_HITS)); return true;
    case 18: print_count(text, size, slot(s, PPCSTAT_DTLB_MISSES)); return true;
    case 22: print_rate(text, size, slot(s, PPCSTAT_ALU_OPS), total_ops(s)); return true;
    case 23: print_rate(text, size, slot(s, PPCSTAT_FP_OPS) + slot(s, PPCSTAT_FP_FMA), total_ops(s)); return true;
    case 24:
      print_rate(text, size,
                 slot(s, PPCSTAT_DATA_LOADS) + slot(s, PPCSTAT_DATA_STORES) + slot(s, PPCSTAT_FP_LOADS) +
                     slot(s, PPCSTAT_FP_STORES),
                 total_ops(s));
      return true;
    case 25:
      print_rate(text, size, slot(s, PPCSTAT_TAKEN_BRANCHES) + slot(s, PPCSTAT_FALL_THROUGH_BRANCHES), total_ops(s));
      return true;
    // The predicted count already includes the mispredicted branches, so
    // it alone is the base of the rate.
    case 26: print_rate(text, size, slot(s, kMispredictedSlot), slot(s, kPredictedSlot)); return true;
    case 27:
      print_rate(text, size, slot(s, PPCSTAT_ITLB_MISSES), slot(s, PPCSTAT_ITLB_MISSES) + slot(s, PPCSTAT_ITLB_HITS));
      return true;
    case 28:
      print_rate(text, size, slot(s, PPCSTAT_DTLB_MISSES), slot(s, PPCSTAT_DTLB_MISSES) + slot(s, PPCSTAT_DTLB_HITS));
      return true;
    case 34: print_count(text, size, slot(s, PPCSTAT_VMX32_OPS)); return true;
    case 35: print_count(text, size, slot(s, PPCSTAT_VMX32_FP_OPS)); return true;
    case 36: print_count(text, size, slot(s, PPCSTAT_VMX32_FP_FMA)); return true;
    case 37: print_count(text, size, slot(s, PPCSTAT_VMX32_LOADS)); return true;
    case 38: print_count(text, size, slot(s, PPCSTAT_VMX32_STORES)); return true;
    case 39: print_count(text, size, slot(s, PPCSTAT_VMX_FAKE_2DP_OPS)); return true;
    case 41: print_count(text, size, slot(s, PPCSTAT_VMX_FAKE_4DP_OPS)); return true;
    default: return false;
  }
}

bool Stats_MachineValue(GenericMachine* machine, uint32_t id, char* text, size_t size) {
  check_row(id);
  if (!machine) return false;
  if (Stats_ThreadValue(machine_first_thread(machine), id, text, size)) return true;
  return id <= 33 && machine_own_value(machine, id, text, size);
}

// ---------------------------------------------------------------------------
// The attribute table's commands (ThreadStats and MachineStats).

int StatsListCmd(SimCmdSelection*, Tcl_Interp* interp, int, const char*[]) {
  for_each_row([&](const StatsListRow& row) {
    SimCmd_AppendResult(interp, "\n%s", row.name);
    SimCmd_AppendResult(interp, "%s", row.hidden ? " -- not displayed" : " -- displayed");
  });
  return 0;
}

int StatsListConfigCmd(SimCmdSelection*, Tcl_Interp* interp, int, const char*[]) {
  for_each_row([&](const StatsListRow& row) {
    SimCmd_AppendResult(interp, "%s { label \"%s\" displayed %d } \n", row.name, row.label, row.hidden ? 0 : 1);
  });
  return 0;
}

int StatsAddCmd(SimCmdSelection*, Tcl_Interp* interp, int, const char* argv[]) {
  StatsListRow* row = StatsList_Find(argv[1]);
  if (!row) {
    SimCmd_AppendResult(interp, "%s not an attribute", argv[1]);
    return 0;
  }
  row->hidden = 0;
  SimCmd_AppendResult(interp, "%s added", argv[1]);
  return 0;
}

int StatsRemoveCmd(SimCmdSelection*, Tcl_Interp* interp, int, const char* argv[]) {
  StatsListRow* row = StatsList_Find(argv[1]);
  if (!row) {
    SimCmd_AppendResult(interp, "%s not an attribute", argv[1]);
    return 0;
  }
  row->hidden = 1;
  SimCmd_AppendResult(interp, "%s removed", argv[1]);
  return 0;
}

int ThreadStatsDisplayCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  ThreadState* t = need_thread(sel, interp, argv[0]);
  if (!t) return 1;
  const uint32_t group = group_of(argv[1]);
  if (group == STATS_GROUP_ALL || group == STATS_GROUP_CPU) {
    show_group(interp, group, thread_value_fn, t);
    return 0;
  }
  if (group) {
    // Cache and TLB figures are the machine's.
    show_group(interp, group, machine_value_fn, t->machine);
    return 0;
  }
  return show_attribute(interp, argv[1], thread_then_machine_fn, t);
}

int MachineStatsDisplayCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  GenericMachine* m = SimCmdSelection_GetMachine(sel);
  if (!m) {
    SimCmd_AppendResult(interp, "%s: no machine selected", argv[0]);
    return 1;
  }
  const uint32_t group = group_of(argv[1]);
  if (group) {
    show_group(interp, group, machine_value_fn, m);
    return 0;
  }
  return show_attribute(interp, argv[1], machine_value_fn, m);
}

// ---------------------------------------------------------------------------
// Event statistics (MachineStats).

int StatsResetCmd(SimCmdSelection*, Tcl_Interp*, int, const char*[]) {
  Stats_ResetAll();
  return 0;
}

int StatsStartCmd(SimCmdSelection*, Tcl_Interp*, int, const char*[]) {
  Stats_Start();
  return 0;
}

int StatsStopCmd(SimCmdSelection*, Tcl_Interp*, int, const char*[]) {
  Stats_Stop();
  return 0;
}

int StatsDumpCmd(SimCmdSelection*, Tcl_Interp*, int, const char*[]) {
  Stats_PrintAll();
  return 0;
}

// ---------------------------------------------------------------------------
// The selected thread's PPCStats record (ppc_stats).

int PPC_StatsResetCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  ThreadState* t = need_thread(sel, interp, argv[0]);
  if (!t) return 1;
  PPCStats_Reset(t);
  return 0;
}

int PPC_StatsPrintCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  ThreadState* t = need_thread(sel, interp, argv[0]);
  if (!t) return 1;
  PPCStats_Print(t, t->stats);
  return 0;
}

int PPC_StatsExportCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  ThreadState* t = need_thread(sel, interp, argv[0]);
  if (!t) return 1;
  PPCStats_Export(interp, t, t->stats);
  return 0;
}

int PPC_StatsInstMixCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  ThreadState* t = need_thread(sel, interp, argv[0]);
  if (!t) return 1;
  PPCStats_Print_InstMix(t, t->stats);
  return 0;
}

// ---------------------------------------------------------------------------
// The tables, in the catalogue's order.

SimCmdTable* MachineStats_CmdTable(const char*) {
  constexpr uint32_t kShown = SIMCMD_REVEALED;
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("add", StatsAddCmd, 1, kShown, "{stat}"),
      SIMCMD_CMD("display", MachineStatsDisplayCmd, 1, kShown, "{stat(s)}"),
      SIMCMD_CMD("dump", StatsDumpCmd, 0, kShown, nullptr),
      SIMCMD_CMD("list", StatsListCmd, 0, kShown, nullptr),
      SIMCMD_CMD("listconfig", StatsListConfigCmd, 0, kShown, nullptr),
      SIMCMD_CMD("print_all", StatsPrintAllCmd, 0, kShown, nullptr),
      SIMCMD_CMD("remove", StatsRemoveCmd, 1, kShown, "{stat}"),
      SIMCMD_CMD("reset", StatsResetCmd, 0, kShown, nullptr),
      SIMCMD_CMD("reset_all", StatsResetAllCmd, 0, kShown, nullptr),
      SIMCMD_CMD("start", StatsStartCmd, 0, kShown, nullptr),
      SIMCMD_CMD("stop", StatsStopCmd, 0, kShown, nullptr),
      SIMCMD_CMD("verbose_print_all", StatsVerbosePrintAllCmd, 0, kShown, nullptr),
  };
  return SimCmd_BuildTable("MachineStats", rows);
}

SimCmdTable* ThreadStats_CmdTable(const char*) {
  constexpr uint32_t kShown = SIMCMD_REVEALED;
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("add", StatsAddCmd, 1, kShown, "{stat}"),
      SIMCMD_CMD("display", ThreadStatsDisplayCmd, 1, kShown, "{stat(s)}"),
      SIMCMD_CMD("list", StatsListCmd, 0, kShown, nullptr),
      SIMCMD_CMD("listconfig", StatsListConfigCmd, 0, kShown, nullptr),
      SIMCMD_CMD("remove", StatsRemoveCmd, 1, kShown, "{stat}"),
  };
  return SimCmd_BuildTable("ThreadStats", rows);
}

SimCmdTable* PpcStats_CmdTable(const char*) {
  constexpr uint32_t kShown = SIMCMD_REVEALED;
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("export", PPC_StatsExportCmd, 0, kShown, nullptr),
      SIMCMD_CMD("imix", PPC_StatsInstMixCmd, 0, kShown, nullptr),
      SIMCMD_CMD("print", PPC_StatsPrintCmd, 0, kShown, nullptr),
      SIMCMD_CMD("reset", PPC_StatsResetCmd, 0, kShown, nullptr),
  };
  return SimCmd_BuildTable("ppc_stats", rows);
}
