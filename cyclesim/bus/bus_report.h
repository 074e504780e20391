// The bus's statistics report, its configuration listing, its dumps and its
// "bus" command table.
#pragma once

#include <cstdint>

#include "cyclesim/bus/bus_trans.h"

struct GenericMachine;
struct SimCmdTable;
struct time_domain;

const char* Bus_type_name(uint8_t type);

void Bus_stats_reset_all();
// The summary of every bus, then each bus when verbose and there is more
// than one.
void Bus_stats_print(GenericMachine* machine, int print_config, int verbose);
void Bus_stats_report(const BusStats* stats, const BusModel* bus, const char* title, const time_domain* domain);
void Bus_print_config(GenericMachine* machine);

// Dumps through the indented printer. The low byte of `flag` picks what
// follows the transaction's line.
void Bus_dump_trans(int level, const BusTrans* trans, int flag);
void Bus_dump(BusModel* bus);
void Bus_ac_dump(const BusModel* bus);
void Bus_dump_all();
// Warns about, and dumps, every transaction in use that is over a million
// bus cycles old; every dump of a bus runs it first.
void Bus_check_stale(BusModel* bus);

SimCmdTable* Bus_CmdTable(const char* name);
