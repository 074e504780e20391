// The memory commands: show values of 1, 2, 4 or 8 bytes or a character
// string at a physical address, store one value, and copy a range of the
// machine's RAM to or from a host file, raw, as one gzip stream, or as a
// gzip stream of chunk records that skips memory never touched. Every
// command acts on the selection's machine.
#pragma once

#include <tcl.h>

struct SimCmdSelection;
struct SimCmdTable;

// The unit size of a unit name ("char", "word", "int64", "8" ... in all
// lower or all upper case), or -1. The name table is built on first use.
int MEMTCL_LookupName(const char* name);
// Builds the name table (a second call does nothing).
void MEMTCL_Init();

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
