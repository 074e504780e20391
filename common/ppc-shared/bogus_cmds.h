// The machine's `bogus` table: the simulator devices' commands.
#pragma once

struct SimCmdTable;

// The "bogus" table; its word `net` leads to the network devices' table.
SimCmdTable* Bogus_InitCmdTable(const char* word);
