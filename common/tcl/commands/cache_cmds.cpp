// Cache statistics, the MCM's cache delays, and the probabilistic cache
// model's latencies and miss rates.
#include "common/tcl/commands/cache_cmds.h"

#include <strings.h>

#include <cstdio>
#include <string>

#include "common/caches/cache_access.h"
#include "common/caches/cache_config.h"
#include "common/caches/cache_records.h"
#include "common/caches/cache_report.h"
#include "common/machines/record/machine_record.h"
#include "common/processor/config/config_parse.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/core/run/sim_cmd_resolve.h"

namespace {

using ll = long long;

MCM* McmOf(SimCmdSelection* sel, Tcl_Interp* interp, const char* word) {
  MCM* mcm = SimCmdSelection_GetMcm(sel);
  if (!mcm) SimCmd_AppendResult(interp, "%s: no machine selected", word);
  return mcm;
}

// One of the eight delays: its value in the MCM's configuration and the
// built caches of its level that charge it.
enum DelayKind { kTag, kData };

int DelayCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[], const char* name,
             uint32_t level, DelayKind kind, uint64_t CacheConfig::* field) {
  MCM* mcm = McmOf(sel, interp, argv[0]);
  if (!mcm) return 1;
  if (!mcm->caches) {
    SimCmd_AppendResult(interp, "%s: %lld", name, 0LL);
    return 0;
  }
  CacheHierarchy* h = mcm->caches;
  if (argc > 1) {
    int ok = 0;
    const uint64_t value = Parse_Int(argv[1], &ok);
    h->config.*field = value;
    // The caches already built charge the new delay too.
    for (int32_t i = 0; i < h->cache_count; i++) {
      CacheImp_s* c = h->caches[i];
      if (!c || c->level != level) continue;
      (kind == kTag ? c->tag_delay : c->data_delay) = value;
    }
  }
  SimCmd_AppendResult(interp, "%s: %lld", name, static_cast<ll>(h->config.*field));
  return 0;
}

int LatencyCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[], int64_t GenericMachine::* field,
               const char* text) {
  GenericMachine* m = SimCmdSelection_GetMachine(sel);
  if (!m) {
    SimCmd_AppendResult(interp, "%s: no machine selected", argv[0]);
    return 1;
  }
  if (argc > 1) {
    int ok = 0;
    m->*field = static_cast<int64_t>(Parse_Int(argv[1], &ok));
  }
  SimCmd_AppendResult(interp, text, static_cast<ll>(m->*field));
  return 0;
}

int MissRateCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[], double GenericMachine::* field,
                const char* text) {
  GenericMachine* m = SimCmdSelection_GetMachine(sel);
  if (!m) {
    SimCmd_AppendResult(interp, "%s: no machine selected", argv[0]);
    return 1;
  }
  float rate = 0;
  // A word that is not a number keeps the old rate.
  if (argc > 1 && sscanf(argv[1], "%f", &rate) == 1) m->*field = rate > 1.0f ? 1.0 : static_cast<double>(rate);
  SimCmd_AppendResult(interp, text, m->*field);
  return 0;
}

}  // namespace

int cache_stats_ConfigCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  if (argc < 2 || !argv[1]) return 0;
  MCM* mcm = McmOf(sel, interp, argv[0]);
  if (!mcm) return 1;
  const char* word = argv[1];
  if (strcasecmp(word, "on") == 0) {
    if (mcm->caches) mcm->caches->stats_on = 1;
    SimCmd_AppendResult(interp, "Cache statistics are turned on");
  } else if (strcasecmp(word, "print") == 0 || strcasecmp(word, "dump") == 0) {
    Cache_print_all_stats(mcm);
    SimCmd_AppendResult(interp, "Dumping cache statistics");
  } else if (strcasecmp(word, "export") == 0) {
    const std::string text = Cache_export_stats(mcm->machine);
    SimCmd_AppendResult(interp, "%s", text.c_str());
  } else if (strcasecmp(word, "reset") == 0) {
    Cache_reset_all_stats(mcm);
    SimCmd_AppendResult(interp, "Resetting cache statistics");
  } else if (strcasecmp(word, "off") == 0) {
    if (mcm->caches) mcm->caches->stats_on = 0;
    SimCmd_AppendResult(interp, "Cache statistics are turned off");
  }
  return 0;
}

int Cache_DisplayCmd(SimCmdSelection*, Tcl_Interp* interp, int, const char*[]) {
  SimCmd_AppendResult(interp, "Not yet supported");
  return 0;
}

#define CACHE_DELAY_CMD(fn, name, level, kind, field)                                   \
  int fn(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {      \
    return DelayCmd(sel, interp, argc, argv, name, level, kind, &CacheConfig::field);   \
  }
CACHE_DELAY_CMD(L1I_Tag_Delay_Cmd, "L1I_Tag_Delay", CACHE_LEVEL_L1I, kTag, l1i_tag_delay)
CACHE_DELAY_CMD(L1I_Data_Delay_Cmd, "L1I_Data_Delay", CACHE_LEVEL_L1I, kData, l1i_data_delay)
CACHE_DELAY_CMD(L1D_Tag_Delay_Cmd, "L1D_Tag_Delay", CACHE_LEVEL_L1D, kTag, l1d_tag_delay)
CACHE_DELAY_CMD(L1D_Data_Delay_Cmd, "L1D_Data_Delay", CACHE_LEVEL_L1D, kData, l1d_data_delay)
CACHE_DELAY_CMD(L2_Tag_Delay_Cmd, "L2_Tag_Delay", CACHE_LEVEL_L2, kTag, l2_tag_delay)
CACHE_DELAY_CMD(L2_Data_Delay_Cmd, "L2_Data_Delay", CACHE_LEVEL_L2, kData, l2_data_delay)
CACHE_DELAY_CMD(L3_Tag_Delay_Cmd, "L3_Tag_Delay", CACHE_LEVEL_L3, kTag, l3_tag_delay)
CACHE_DELAY_CMD(L3_Data_Delay_Cmd, "L3_Data_Delay", CACHE_LEVEL_L3, kData, l3_data_delay)
#undef CACHE_DELAY_CMD

int setl1latencytimeConfigCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  return LatencyCmd(sel, interp, argc, argv, &GenericMachine::latency_base, "Access to L1 cache delay: %lld");
}
int setl2latencytimeConfigCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  return LatencyCmd(sel, interp, argc, argv, &GenericMachine::latency_l2, "Access to L2 cache delay: %lld");
}
int setl3latencytimeConfigCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  return LatencyCmd(sel, interp, argc, argv, &GenericMachine::latency_l3, "Access to L3 cache delay: %lld");
}
int setmemreadlatencytimeConfigCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  return LatencyCmd(sel, interp, argc, argv, &GenericMachine::latency_mem_read, "Access to Memory delay: %lld");
}
int setmemwritelatencytimeConfigCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  return LatencyCmd(sel, interp, argc, argv, &GenericMachine::latency_mem_write, "Access to Memory delay: %lld");
}
int setl1missrateConfigCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  return MissRateCmd(sel, interp, argc, argv, &GenericMachine::miss_ratio_l1, "L1 miss rate: %f");
}
int setl2missrateConfigCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  return MissRateCmd(sel, interp, argc, argv, &GenericMachine::miss_ratio_l2, "L2 miss rate: %f");
}
int setl3missrateConfigCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  return MissRateCmd(sel, interp, argc, argv, &GenericMachine::miss_ratio_l3, "L3 miss rate: %f");
}
