// The listing of the cycle-level core's configuration: every completed core
// record, line by line through the statistics line printer, and the
// per-instruction timing the core uses.
//
// The listing only reads: a record is never written for printing, so a
// listing that stops half-way leaves every record as it was.
#pragma once

struct CycleCoreConfig;
struct CycleCoreSettings;

// Every core of the settings in order; nothing before the records are
// completed.
void CycleCore_print_configs(const CycleCoreSettings* settings);
// One record, headed with its owner's index.
void CycleCore_print_config(const CycleCoreConfig* config, int core);
// The instruction part of a record's table, each time in the cycles of
// core 0's record `first` while the table is cracked (the stored value when
// it is not).
void CycleCore_print_instr_configs(const CycleCoreConfig* config, const CycleCoreConfig* first);
