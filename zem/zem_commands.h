// What the chip's command tree (common/tcl/zem_cmds.h) hands to the chip's
// own command words: the SPE that `spu N` and `mfc N` selected, the rows of
// the "spu #" table, and the I/O interfaces' and chip bus's actions behind
// the `ioif` and `iic interrupt` words.
#pragma once

#include "common/tcl/core/sim_cmd_table.h"

struct ZEM_VORN;
struct SPE_t;

// The selection that the words of the "spu #" and "mfc #" tables receive:
// the caller's selection (MCM chosen) with the SPE the number named.
struct ZemSpeSelection {
  SimCmdSelection sel;  // first: the handlers receive &sel
  ZEM_VORN* chip;
  SPE_t* spe;
  int spe_number;
};

// The SPE of a selection handed to a word of the "spu #" or "mfc #" table.
inline ZemSpeSelection* ZEM_SpeSelection(SimCmdSelection* sel) { return reinterpret_cast<ZemSpeSelection*>(sel); }

// Adds the SPU's words (`spu N ...`) to the "spu #" table.
void ZEM_SpuNumber_AddCommands(SimCmdTable* table);

// The units' actions behind the chip's words; null while the unit that owns
// one is not built (the word then answers that it is not available).
struct ZemUnitCommandOps {
  // Raises the I/O exception of `kind` (1 segment fault, 2 page fault) on
  // IOIF `ioif` (0 or 1) of the chip with the reason text.
  void (*ioif_raise_exception)(ZEM_VORN* chip, int ioif, int kind, const char* reason);
  // Switches IOIF `ioif`'s output port to the Tcl procedures (on) or back.
  void (*ioif_use_tcl_callbacks)(ZEM_VORN* chip, int ioif, int on);
  // The chip bus's livelock interrupt.
  void (*vornb_raise_interrupt)(ZEM_VORN* chip);
};
extern ZemUnitCommandOps ZEM_UnitCommandOps;
