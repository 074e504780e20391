// Instruction-table commands: modify itimes|iops|optype|iflags|attributes on
// the static instruction table, display itimes, the processor's ppc_display
// itimes, and the modify instruction table (a table id first).
#pragma once

#include <tcl.h>

#include "common/utils/str_utils.h"

struct SimCmdSelection;

// Operation-type names: the decoder's {value, name} table, searched by prefix.
using InstrOptypeName = ValueName;
// The 39 names in search order, ended by a row with no name.
const InstrOptypeName* InstrOptype_Names();
// The value of the first name that begins with text (ignoring case); -1
// when none.
int InstrOptype_FromName(const char* text);

#define INSTRUCTION_TABLE_HANDLER(name) int name(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[])
INSTRUCTION_TABLE_HANDLER(itimes_Cmd);
INSTRUCTION_TABLE_HANDLER(iops_Cmd);
INSTRUCTION_TABLE_HANDLER(optype_Cmd);
INSTRUCTION_TABLE_HANDLER(iflags_Cmd);
INSTRUCTION_TABLE_HANDLER(attributes_Cmd);
INSTRUCTION_TABLE_HANDLER(display_itimes_Cmd);
INSTRUCTION_TABLE_HANDLER(display_PPC_itimes_Cmd);
#undef INSTRUCTION_TABLE_HANDLER
