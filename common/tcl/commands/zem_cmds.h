// The Caldrin chip's command words: the selectors `vorn`, `spu` and `mfc`,
// the `iic` and `ioif` tables and the chip's `display` words, added at the
// end of the machine group, and the machine-wide settings tree `VORNs`.
#pragma once

#include <tcl.h>

struct SimCmdSelection;
struct SimCmdTable;

// The chip's words of a machine-group table (simtop and mcm).
void ZEM_Tcl_AddCommands(SimCmdTable* table);
// The "VORNs" table: the SPU and MFC clocks, the fast SPU model's values and
// the MFC delays of the selected chip.
SimCmdTable* VORNs_CmdTable(const char* name);

int VORN_Selector_Hook(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int SPU_Selector_Hook(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int MFC_Selector_Hook(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);

// The SPE-number syntax of `spu`, `mfc` and the SPU trigger words: N, or M:N
// with M an MCM number (then selected). 1 with *spe set when the text names
// an SPE of the selected chip; 0 when it does not.
int ZEM_ParseSpeNumber(SimCmdSelection* sel, const char* text, int* spe);
// The three lines of a refused SPE number ("Error: (%s) : Invalid {KIND-number}
// found: %s", the SPE count, the usage line ending in `usage_tail`); 1.
int ZEM_SpeNumberError(SimCmdSelection* sel, Tcl_Interp* interp, const char* path, const char* text, const char* kind,
                       const char* usage_tail);
