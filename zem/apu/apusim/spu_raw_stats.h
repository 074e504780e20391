// The pipeline model's counters as one text of name and value fields, in the
// order the `display rawstats` word gives them.
#pragma once

struct APU_t;
struct Tcl_Interp;

// Appends every counter to the interpreter's result.
void SPU_AppendRawStats(Tcl_Interp* interp, APU_t* apu);
