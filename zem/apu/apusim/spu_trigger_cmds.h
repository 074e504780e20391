// The sub-tables behind the `spu` words of the machine's trigger tables:
// instruction breakpoints, channel triggers and local-store memory triggers
// of one SPU. Their handlers receive the selection of an SPE (the chip's
// ZemSpeSelection, zem/chip/zem_commands.h) and act on its SPU.
#pragma once

struct SimCmdSelection;
struct SimCmdTable;
struct Tcl_Interp;

enum class SpuTriggerTable { kSet = 0, kClear = 1, kDisplay = 2 };

// "triggersetspu", "triggerclearspu" or "triggerdisplayspu".
SimCmdTable* SPU_TriggerSubTable(SpuTriggerTable which);

// The memory words of those tables, also run by the machine's `memory spu`
// words on the words after the SPE number.
int TriggerSetSpuMemoryCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int TriggerClearSpuMemoryCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
int TriggerDisplaySpuMemoryCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
