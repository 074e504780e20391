// The cycle-level core's Tcl commands: the "core" table of every level
// table (statistics, dump, the chicken switch, the configuration listing)
// and the bucket words of the machine's "stats" table.
#pragma once

#include <tcl.h>

#include "common/utils/sim_error.h"  // PELL_PRINTF

struct SimCmdSelection;
struct SimCmdTable;

// Builders of the "core" table and of its "set" and "display" sub-tables.
SimCmdTable* CycleCore_core_cmd_table(const char* word);
SimCmdTable* CycleCore_set_cmd_table(const char* word);
SimCmdTable* CycleCore_display_cmd_table(const char* word);
// Adds the bucket words to the table's "stats" sub-table, when it has one.
void CycleCore_add_bucket_cmds(SimCmdTable* table, void* argument);

// Formats and appends to the interpreter's result (one append holds at
// most 4096 bytes; longer text is cut).
void CycleCore_append_result(Tcl_Interp* interp, const char* format, ...) PELL_PRINTF(2, 3);

int CycleCore_tcl_cmd_stats(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int CycleCore_tcl_cmd_dump(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int CycleCore_tcl_cmd_chicken_switch(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int CycleCore_tcl_cmd_setting(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int CycleCore_stats_tcl_cmd_bucket_create(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int CycleCore_stats_tcl_cmd_bucket_start(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int CycleCore_stats_tcl_cmd_bucket_stop(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
