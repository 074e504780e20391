// The memory commands: show values of 1, 2, 4 or 8 bytes or a character
// string at a physical address, store one value, and copy a range of the
// machine's RAM to or from a host file, raw, as one gzip stream, or as a
// gzip stream of chunk records that skips memory never touched. Every
// command acts on the selection's machine.
#pragma once

#include <tcl.h>

#include "common/tcl/core/memory_units.h"

struct SimCmdSelection;
struct SimCmdTable;

// The "memory" table: display, set, fread, fwrite, freadgz, fwritegz,
// freadcmp, fwritecmp and use_swap.
SimCmdTable* Memory_CmdTable(const char* word);

#define MEMTCL_HANDLER(name) int name(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[])
MEMTCL_HANDLER(MEMTCL_MemoryDisplayCmd);
MEMTCL_HANDLER(MEMTCL_MemorySetCmd);
MEMTCL_HANDLER(MEMTCL_MemoryFreadCmd);
MEMTCL_HANDLER(MEMTCL_MemoryFwriteCmd);
MEMTCL_HANDLER(MEMTCL_MemoryFreadgzCmd);
MEMTCL_HANDLER(MEMTCL_MemoryFwritegzCmd);
MEMTCL_HANDLER(MEMTCL_MemoryFreadcmpCmd);
MEMTCL_HANDLER(MEMTCL_MemoryFwritecmpCmd);
#undef MEMTCL_HANDLER

// display memorymap [listformat] [dump [prefix ...]]
int MemMap_DisplayMemoryMapCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
