// What the chip's command tree (common/tcl/commands/zem_cmds.h) hands to the chip's
// own command words: the SPE that `spu N` and `mfc N` selected, and the rows
// of the "spu #" table.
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

// Adds the MFC's words (`mfc N ...`) to the "mfc #" table.
void ZEM_MfcNumber_AddCommands(SimCmdTable* table);
// Adds the words of the "spu #" table that act on the SPU's MFC: the
// `display smf` table and the SLB and TLB words.
void ZEM_SpuNumber_AddMfcCommands(SimCmdTable* table);
// Adds the register-name, counter, revocation and interrupt words to the
// "spu #" table.
void ZEM_SpuNumber_AddStatusCommands(SimCmdTable* table);

// The shown sub-table `word` of `table`, made under the name `name` when it
// is not there yet.
SimCmdTable* ZEM_SubTable(SimCmdTable* table, const char* word, const char* name);

struct SPUComplexData;
// The MFC_CNTL image as the commands show it: bits 0x300 set while the
// MFC's queues are suspended, else clear.
uint64_t ZEM_MfcControlImage(const SPUComplexData* mfc);
