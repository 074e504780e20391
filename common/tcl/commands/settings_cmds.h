// Global settings, machine facts, time-domain listings and processor options:
// helpers of their command handlers. The handlers themselves are declared
// with the catalogue that binds them (common/tcl/commands/sim_cmd_catalog.h).
#pragma once

#include <cstdint>

#include <tcl.h>

struct ProcessorOption;

// Process-wide KIPS settings, owned by the run services of the processor
// core: the KIPS period each thread takes when its measurement starts, and
// the least time between two KIPS report lines, in microseconds.

// Appends one processor-option line: "name: TRUE" or "FALSE", blanks up to
// column 40, "  (description)\n".
void PO_AppendOptionLine(Tcl_Interp* interp, const ProcessorOption* option, uint32_t value);
// The option whose name equals the word ignoring case, or null.
const ProcessorOption* PO_FindOption(const char* name);
