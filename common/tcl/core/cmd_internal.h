// Helpers shared by the command layer's own sources; not for other folders.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/tcl/core/sim_cmd_table.h"
#include "common/utils/debug_flags.h"

inline bool SimCmd_DebugOn(int index) { return DebugFlag_IsOn(index) != 0; }

// Storage access: drops every effective-address map of every thread. Its
// owner has no public header yet.
void ZAP(const char* reason, const char* file, int line);

// ---------------------------------------------------------------------------
// One row of a command table as the catalogue lists it. The builders keep
// their rows as arrays of these, in the catalogue's order, and add them with
// SimCmd_AddRows (the ordered insert puts them in table order).
struct SimCmdRow {
  const char* word;
  bool sub_table;               // a sub-table entry (with or without handler)
  SimCmdHandler handler;        // command handler, selector, or null
  const char* handler_name;     // documents the binding; not kept
  SimCmdTableBuilder builder;   // sub-table entries only; may be null
  int expected_argc;            // commands only; -1 = any
  uint32_t hide_reason;
  const char* usage;            // null = no usage text
};

void SimCmd_AddRows(SimCmdTable* table, const SimCmdRow* rows, size_t count);
template <size_t N>
inline void SimCmd_AddRows(SimCmdTable* table, const SimCmdRow (&rows)[N]) {
  SimCmd_AddRows(table, rows, N);
}

// A new table of the given name holding the rows, in their order.
inline SimCmdTable* SimCmd_BuildTable(const char* name, const SimCmdRow* rows, size_t count) {
  SimCmdTable* table = Init_SimCmdTable(name);
  SimCmd_AddRows(table, rows, count);
  return table;
}
template <size_t N>
inline SimCmdTable* SimCmd_BuildTable(const char* name, const SimCmdRow (&rows)[N]) {
  return SimCmd_BuildTable(name, rows, N);
}

// Row makers. CMD: a command; SUB: a sub-table made by a builder; SEL: a
// selector (handler, no table, any argument count).
#define SIMCMD_CMD(word, handler, argc, hide, usage) \
  SimCmdRow{word, false, handler, #handler, nullptr, argc, hide, usage}
#define SIMCMD_SUB(word, builder, hide) SimCmdRow{word, true, nullptr, "NULL", builder, -1, hide, nullptr}
#define SIMCMD_SUB_CMD(word, handler, builder, hide, usage) \
  SimCmdRow{word, true, handler, #handler, builder, -1, hide, usage}
#define SIMCMD_SEL(word, handler, usage) SimCmdRow{word, true, handler, #handler, nullptr, -1, 0, usage}
// Rows whose handler (or whose table) comes with a later part of the
// simulator: the word is in place, with its argument count, hide reason and
// usage, and answers that it is not available yet. `name` is the handler the
// row will bind.
#define SIMCMD_LATER(word, name, argc, hide, usage) \
  SimCmdRow{word, false, SimCmd_NotAvailable_Cmd, name, nullptr, argc, hide, usage}
#define SIMCMD_LATER_SUB(word, hide) \
  SimCmdRow{word, true, SimCmd_NotAvailable_Cmd, "SimCmd_NotAvailable_Cmd", nullptr, -1, hide, nullptr}
#define SIMCMD_LATER_SUB_USAGE(word, hide, usage) \
  SimCmdRow{word, true, SimCmd_NotAvailable_Cmd, "SimCmd_NotAvailable_Cmd", nullptr, -1, hide, usage}

// The handler of every word whose work is not in this build yet.
int SimCmd_NotAvailable_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
