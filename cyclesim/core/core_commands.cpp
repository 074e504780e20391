// The cycle-level core's Tcl commands.
#include "cyclesim/core/core_commands.h"

#include <cstdarg>
#include <strings.h>

#include "common/machines/machine/generic_machine.h"
#include "common/machines/record/machine_record.h"
#include "common/mmdevice/maps/device_mgr.h"
#include "common/processor/config/config_parse.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/run/sim_cmd_resolve.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/utils/sim_error.h"
#include "cyclesim/core/core_config.h"
#include "cyclesim/core/core_dump.h"
#include "cyclesim/core/core_listing.h"
#include "cyclesim/core/core_state.h"
#include "cyclesim/core/core_stats.h"

namespace {

// Implements the Tcl commands of the cycle-level core and builds the command tables that lead to
// them. A handler takes the current selection, works from its machine or threads to the cycle
// core's state, and reports through the interpreter's result. Bucket commands share one thread
// walk, which turns the selection's level into a series of cycle threads. Creating a bucket can
// first build the core models, while starting or stopping one requires completed settings, so
// creation normally comes first.
enum : int { LEVEL_MACHINE = 0, LEVEL_MCM = 1, LEVEL_CPU = 2, LEVEL_THREAD = 3 };

// A null machine, a machine without a device manager and an unknown kind (negative major number)
// all count as zero, so loops over the result simply don't run.
int DeviceCount(GenericMachine* m, const char* kind) {
  const int major = m && m->devices ? DeviceMgr__GetDeviceMajorNum(m->devices, kind) : -1;
  return major >= 0 ? DeviceMgr__GetDeviceCount(m->devices, major) : 0;
}

// The position k counts within one kind, from 0; it is translated to the manager's own device
// index before the fetch. With 4 threads, k = 3 is the last valid position and k = 4 gives null.
void* DeviceAt(GenericMachine* m, const char* kind, int k) {
  const int major = m && m->devices ? DeviceMgr__GetDeviceMajorNum(m->devices, kind) : -1;
  if (major < 0 || k < 0 || k >= DeviceMgr__GetDeviceCount(m->devices, major)) return nullptr;
  return DeviceMgr__GetDevice(m->devices, major, DeviceMgr__GetDeviceIndex(m->devices, major, k));
}

// The cycle threads a bucket command acts on, in order, by the selection's
// level; the MCM level names none (false).
template <typename Fn>
bool ForSelectedThreads(SimCmdSelection* sel, Fn fn) {
  // The result tells only whether the level is supported, not whether fn succeeded: a walk that fn
  // cuts short still returns true. Callers that care about failure must record it inside fn.
  switch (SimCmdSelection_Level(sel)) {
    case LEVEL_THREAD:
      fn(CycleThread_of(SimCmdSelection_GetThread(sel)));
      return true;
    case LEVEL_CPU: {
      ProcessorState* cpu = SimCmdSelection_GetCpu(sel);
      // A null processor or one without a thread array gives an empty walk, which still counts as
      // a supported level.
      for (int t = 0; cpu && cpu->threads && t < cpu->thread_count; ++t)
        if (!fn(CycleThread_of(&cpu->threads[t]))) break;
      return true;
    }
    case LEVEL_MACHINE: {
      GenericMachine* m = SimCmdSelection_GetMachine(sel);
      const int count = DeviceCount(m, "Thread");
      for (int t = 0; t < count; ++t)
        if (!fn(CycleThread_of(static_cast<ThreadState*>(DeviceAt(m, "Thread", t))))) break;
      return true;
    }
    default:
      return false;
  }
}

// Start or stop by name on every selected thread; the first thread where
// it fails ends the walk (the threads before it keep the change).
int BucketWalk(SimCmdSelection* sel, Tcl_Interp* interp, const char* name, int (*step)(CycleThreadState*, const char*)) {
  const CycleCoreSettings* settings = CycleCore_settings(SimCmdSelection_GetMachine(sel));
  // Refused before any thread is touched, with the same message as an unknown name: until the
  // settings are completed, no bucket can be found.
  if (!settings || !settings->completed) {
    CycleCore_append_result(interp, "Couldn't find bucket: %s", name);
    return TCL_ERROR;
  }
  bool found = true;
  // The lambda returns the flag it sets, so a failure also stops the walk. If the step fails on
  // thread 2 of 0 to 3, threads 0 and 1 are changed and thread 3 is never tried. A walk over no
  // threads leaves the flag true and succeeds.
  const bool level_ok = ForSelectedThreads(sel, [&](CycleThreadState* cycle) {
    if (!cycle || !step(cycle, name)) found = false;
    return found;
  });
  if (!level_ok) {
    CycleCore_append_result(interp, "Wrong selector level");
    return TCL_OK;
  }
  if (!found) {
    CycleCore_append_result(interp, "Couldn't find bucket: %s", name);
    return TCL_ERROR;
  }
  return TCL_OK;
}

constexpr uint32_t kShown = 0;

}  // namespace

// Text is added to what the result already holds, so a caller that wants its message alone must
// reset the result first, as the chicken switch does.
void CycleCore_append_result(Tcl_Interp* interp, const char* format, ...) {
  va_list args;
  va_start(args, format);
  SimCmd_VAppendResult(interp, format, args);
  va_end(args);
}

// Words match without regard to case, and "dump" is a synonym of "print". A missing or unknown
// word does nothing and still returns TCL_OK.
int CycleCore_tcl_cmd_stats(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  GenericMachine* machine = SimCmdSelection_GetMachine(sel);
  const char* word = argc > 1 ? argv[1] : "";
  if (strcasecmp(word, "print") == 0 || strcasecmp(word, "dump") == 0) {
    CycleCore_print_stats(machine, 0, 0);
  } else if (strcasecmp(word, "verbose_print") == 0 || strcasecmp(word, "verbose_dump") == 0) {
    CycleCore_print_stats(machine, 0, 1);
  } else if (strcasecmp(word, "list") == 0) {
    CycleCore_list_stats(interp, machine);
  } else if (strcasecmp(word, "reset") == 0) {
    CycleCore_reset_stats(machine);
  }
  return TCL_OK;
}

int CycleCore_tcl_cmd_dump(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  GenericMachine* machine = SimCmdSelection_GetMachine(sel);
  const CycleCoreModels* models = CycleCore_models(machine);
  int ok = 0;
  const uint64_t n = argc > 1 ? Parse_Int(argv[1], &ok) : 0;
  // Only a parsed number below the core count selects one core; everything else dumps the whole
  // machine. With 2 cores, "1" dumps core 1, while "2", unparsable text or no argument dumps all.
  // A negative value turned into uint64_t is huge and fails the same test.
  if (ok && models && n < models->num_cores) CycleCore_dump_processor(machine, static_cast<int>(n));
  else CycleCore_dump_machine(machine);
  CycleCore_append_result(interp, ":::CycleCore DUMP DONE!:::");
  return TCL_OK;
}

int CycleCore_tcl_cmd_chicken_switch(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  CycleThreadState* cycle = CycleThread_of(SimCmdSelection_GetThread(sel));
  if (!cycle || !cycle->config) return TCL_OK;
  int ok = 0;
  const int on = argc > 1 ? Parse_Bool(argv[1], &ok) : 0;
  // The flag starts at 0, so a missing argument takes the same usage path as a word the parser
  // rejects.
  if (!ok) {
    Tcl_ResetResult(interp);  // the parser's own complaint gives way to the usage
    CycleCore_append_result(interp, "Usage: %s {on|off}", argv[0]);
    return TCL_ERROR;
  }
  CycleCoreConfig* config = cycle->config;
  config->chicken_switch = on != 0;
  // The defaults are applied only when switching on. Switching off clears the flag alone and
  // doesn't restore settings the defaults replaced. The change is made in the configuration record
  // itself, so it reaches every thread whose state points to that record.
  if (on) CycleCore_chicken_defaults(config);
  return TCL_OK;
}

int CycleCore_tcl_cmd_setting(SimCmdSelection* sel, Tcl_Interp*, int, const char*[]) {
  CycleCore_print_configs(CycleCore_settings(SimCmdSelection_GetMachine(sel)));
  return TCL_OK;
}

int CycleCore_stats_tcl_cmd_bucket_create(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  const char* name = argc > 1 ? argv[1] : "";
  GenericMachine* machine = SimCmdSelection_GetMachine(sel);
  const CycleCoreSettings* settings = CycleCore_settings(machine);
  // Must precede the walk, which skips threads that have no cycle state to hold a bucket.
  if (settings && !settings->completed) CycleCore_build_models(machine);
  const bool level_ok = ForSelectedThreads(sel, [name](CycleThreadState* cycle) {
    if (cycle) CycleThread_add_bucket(cycle, name);
    return true;
  });
  if (!level_ok) CycleCore_append_result(interp, "Wrong selector level");
  return TCL_OK;
}

int CycleCore_stats_tcl_cmd_bucket_start(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  return BucketWalk(sel, interp, argc > 1 ? argv[1] : "", CycleThread_select_bucket);
}

int CycleCore_stats_tcl_cmd_bucket_stop(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  return BucketWalk(sel, interp, argc > 1 ? argv[1] : "", CycleCore_bucket_stop);
}

SimCmdTable* CycleCore_set_cmd_table(const char*) {
  SimCmdTable* table = Init_SimCmdTable("core");
  Add_SimCmdTableCmd(table, "chicken_switch", CycleCore_tcl_cmd_chicken_switch, "CycleCore_tcl_cmd_chicken_switch",
                     1, kShown, "{on|off}");
  return table;
}

// Like the "set" builder, it ignores its word and names the table "core".
SimCmdTable* CycleCore_display_cmd_table(const char*) {
  SimCmdTable* table = Init_SimCmdTable("core");
  Add_SimCmdTableCmd(table, "setting", CycleCore_tcl_cmd_setting, "CycleCore_tcl_cmd_setting", 0, kShown,
                     "(Show the setting of the cycle core)");
  return table;
}

SimCmdTable* CycleCore_core_cmd_table(const char* word) {
  SimCmdTable* table = Init_SimCmdTable(word ? word : "core");
  Add_SimCmdTableCmd(table, "stats", CycleCore_tcl_cmd_stats, "CycleCore_tcl_cmd_stats", 1, kShown,
                     "{print|reset|verbose_print}");
  Add_SimCmdTableCmd(table, "dump", CycleCore_tcl_cmd_dump, "CycleCore_tcl_cmd_dump", 1, kShown, "{core-id}");
  // The two sub-tables are registered by their builder functions, with no handler of their own.
  Add_SimCmdTableSubTable(table, "set", nullptr, "NULL", CycleCore_set_cmd_table, kShown, nullptr);
  Add_SimCmdTableSubTable(table, "display", nullptr, "NULL", CycleCore_display_cmd_table, kShown, nullptr);
  return table;
}

void CycleCore_add_bucket_cmds(SimCmdTable* table, void*) {
  if (!table || !SimCmdTableLookup(table, "stats")) return;
  // Finding the word isn't enough: the "core" table, for one, registers "stats" as a plain
  // command, so the sub-table is still tested for null. The three bucket words are added together,
  // so "bucket_create" alone serves as the mark that all are present.
  SimCmdTable* stats = SimCmdTable_GetSubTable(table, "stats");
  // A "stats" table reached from more than one level table takes the words once.
  if (!stats || SimCmdTableLookup(stats, "bucket_create")) return;
  Add_SimCmdTableCmd(stats, "bucket_create", CycleCore_stats_tcl_cmd_bucket_create,
                     "CycleCore_stats_tcl_cmd_bucket_create", 1, kShown, "{name}");
  Add_SimCmdTableCmd(stats, "bucket_start", CycleCore_stats_tcl_cmd_bucket_start,
                     "CycleCore_stats_tcl_cmd_bucket_start", 1, kShown, "{name}");
  Add_SimCmdTableCmd(stats, "bucket_stop", CycleCore_stats_tcl_cmd_bucket_stop,
                     "CycleCore_stats_tcl_cmd_bucket_stop", 1, kShown, "{name}");
}
