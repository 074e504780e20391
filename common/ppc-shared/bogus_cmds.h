// The machine's `bogus` word: the simulated devices' command tables.
#pragma once

struct SimCmdTable;

// The "bogus" table: disk (the "bogusDisk" table of bogus_disk.h) and net
// (the "bogusNet" table of bogus_net.h).
SimCmdTable* Bogus_InitCmdTable(const char* word);
