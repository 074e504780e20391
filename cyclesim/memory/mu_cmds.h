// The "mu" and "dram" command words of every machine, and the injection of
// test requests straight into a controller's reorder queues.
#pragma once

#include <cstdint>

struct MuModel;
struct SimCmdTable;

// Table builders (each makes the table named after the word that leads to it).
SimCmdTable* MU_CmdTable(const char* name);
SimCmdTable* MU_set_CmdTable(const char* name);
SimCmdTable* MU_display_CmdTable(const char* name);
SimCmdTable* DRAM_CmdTable(const char* name);
SimCmdTable* DRAM_set_CmdTable(const char* name);

// Program-wide: an injected write goes into the read queue (on at start).
extern int DRAM_Inject_OneFifo;

// Why an injection was refused, or null when it went in.
const char* DRAM_inject(MuModel* mu, uint64_t address, uint32_t len, bool read, uint64_t delay);
// Every bank of the controller closed, its queue sets back in a read burst.
void DRAM_inject_reset(MuModel* mu);
