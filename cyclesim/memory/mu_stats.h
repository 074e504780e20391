// What the memory controllers report: the statistics of the whole unit and
// of each controller, their reset, and the dumps of a controller's live
// state.
#pragma once

#include <cstdint>

#include "cyclesim/memory/mu_model.h"

struct GenericMachine;

// The sums of one report: the controllers' counters, and those of their
// queue sets, banks and ranks.
struct MuAllStats {
  MuStats mu;
  Stat_Accum readq;
  Stat_Accum writeq;
  Stat_Accum amoq;
  Stat_Accum specq;
  uint64_t read_hits;
  uint64_t write_hits;
  uint64_t read_misses;
  uint64_t write_misses;
  uint64_t bank_switches[2];  // read-to-write, write-to-read
  uint64_t rank_switches[2];
  uint64_t same_bank[2];  // row miss, row hit
};

// The statistics phase: the unit's summary and, verbose, each controller
// (with more than one); `list` first lists the configuration.
void MU_stats_print(GenericMachine* machine, int list, int verbose);
void MU_stats_add(MuAllStats* summary, MuModel* mu);
void MU_stats_report(const MuConfig* config, const MuAllStats* summary, int index);
void MU_latency_report(const char* source, const char* kind, const MuLatency* record, const MuConfig* config);
void MU_stats_reset(MuModel* mu);
void MU_stats_reset_all(GenericMachine* machine);

// The dumps; nothing before the controllers exist.
void MU_dump_all();
void MU_dump_one(int index);
void MU_dump(MuModel* mu);
void MuTrans_dump(const MuTrans* t, int level);
void MuTrans_dump_short(const MuTrans* t, int level);
void MemChannel_dump(MemChannel* channel, int level, int verbose);
void MemQSet_dump(const MemQSet* set, int level, int index);
