// The memory unit's report, its reset and the dumps of its controllers.
#include "cyclesim/memory/mu_stats.h"

#include <cstring>
#include <strings.h>

#include "common/common/runtime/version.h"
#include "common/tsim/src/tsim.h"
#include "common/tsim/src/tsim_diag.h"
#include "common/tsim/src/tsim_gate.h"
#include "common/tsim/src/tsim_port.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"
#include "cyclesim/memory/mu_flow.h"

namespace {

using ll = long long;
using ull = unsigned long long;

// A missing domain or a zero scale counts as a period of one tick, so callers can divide by the
// result without a check.
uint64_t Period(const time_domain* domain) { return domain && domain->scale ? domain->scale : 1; }
uint64_t BusPeriod(const MuConfig* c) { return Period(c->bus_domain); }
uint64_t MuPeriod(const MuConfig* c) { return c->mu_period ? c->mu_period : 1; }
uint64_t PinPeriod(const MuConfig* c) { return c->pin_period ? c->pin_period : 1; }

// Whole periods, rounded up.
uint64_t Cycles(uint64_t ticks, uint64_t p) { return (ticks + p - 1) / p; }
// With 10 ticks and a period of 4, Cycles gives (10 + 3) / 4 = 3 and this gives 12; a multiple of
// the period stays as it is. The period must not be zero, which the helpers above ensure.
uint64_t RoundUp(uint64_t ticks, uint64_t p) { return Cycles(ticks, p) * p; }

void Add(uint64_t* to, const uint64_t* from, size_t n) {
  for (size_t i = 0; i < n; ++i) to[i] += from[i];
}
// N is deduced from both arrays, so two arrays of different lengths do not compile. The inner call
// has three arguments and therefore picks the pointer form.
template <size_t N>
void Add(uint64_t (&to)[N], const uint64_t (&from)[N]) {
  Add(to, from, N);
}
// Treats the record as a flat array of 88 / 8 = 11 counters starting at `count`. This holds only
// while `count` stays first and every field of MuLatency is a uint64_t.
void Add(MuLatency* to, const MuLatency* from) {
  Add(&to->count, &from->count, sizeof(MuLatency) / sizeof(uint64_t));
}

// Must name every Stat_Accum member of MuStats. One added there but not here would be zeroed by
// the callers' memset, yet never go through Stat_Accum_Reset.
void ResetAccums(MuStats* s) {
  for (Stat_Accum* a : {&s->cmdlist, &s->cl_kind[0], &s->cl_kind[1], &s->cl_kind[2], &s->cl_kind[3], &s->cresp_fifo,
                        &s->reflect_fifo, &s->outq, &s->xlate_waitq, &s->xlate_missq})
    Stat_Accum_Reset(a);
}

// The memset comes first, so that whatever Stat_Accum_Reset writes into the accumulators stands
// afterwards.
void Clear(MuAllStats* S) {
  std::memset(S, 0, sizeof *S);
  ResetAccums(&S->mu);
  for (Stat_Accum* a : {&S->readq, &S->writeq, &S->amoq, &S->specq}) Stat_Accum_Reset(a);
}

// Hands the printer only the count and the sum, the two fields its own accumulator type is built
// from here.
void Average(const Stat_Accum& a, const char* label) {
  const Stats_Accumulator s{a.count, a.sum};
  Stats_Print_Average(&s, label);
}

// Drops the partial period before dividing by n: 10 ticks, period 4 and n = 2 give 2 / 2 = 1.00.
// Rounding up through Cycles would give 3 / 2 = 1.50. A zero n yields 0.
double PerCount(uint64_t ticks, uint64_t p, uint64_t n) {
  return n ? static_cast<double>(ticks / p) / static_cast<double>(n) : 0.0;
}

// Visits the ranks in channel, array, rank order, with the bounds taken from the configuration. A
// controller without channels has no ranks to visit, so f is not called.
template <typename F>
void EachRank(MuModel* mu, F f) {
  const MuConfig* c = mu->config;
  for (uint16_t ch = 0; mu->channels && ch < c->channels_per_mc; ++ch)
    for (uint16_t a = 0; a < c->arrays_per_channel; ++a)
      for (uint16_t r = 0; r < c->ranks_per_array; ++r) f(&mu->channels[ch].arrays[a].ranks[r]);
}

// A configured count of zero still stands for one queue set, and every loop over `qsets` has to
// use this bound.
uint16_t Sets(const MuConfig* c) { return c->sets ? c->sets : 1; }

// Follows `qnext`, the link of the queues, not `next`, which links the in-flight list. The title
// is printed even when the list is empty, and it must bring its own newline.
void DumpList(const char* title, const MuTrans* head, int level, bool full) {
  if (title) Print_Indented(0, "%s", title);
  for (const MuTrans* t = head; t; t = t->qnext) full ? MuTrans_dump(t, level) : MuTrans_dump_short(t, level);
}

// A transaction that has no rank yet shows as -1, which no real rank id can equal because ids are
// unsigned.
int RankId(const MuTrans* t) { return t->rank ? t->rank->id : -1; }

// The table is indexed by DramCmd, so its order must follow that enum. A value past Refresh gives
// an empty string instead of reading beyond the table.
const char* DramCmdName(uint16_t cmd) {
  static const char* const kNames[] = {"Read", "Write", "Activate", "Precharge", "Refresh"};
  return cmd < 5 ? kNames[cmd] : "";
}

}  // namespace

// Adds one controller to S without clearing S first, so repeated calls build a sum over
// controllers and the caller must run Clear before the first. The counts come from three places:
// the controller's own MuStats, the accumulators inside its reorder queues, and its ranks with
// their banks. `mu` is not const because walking the ranks may create their banks.
void MU_stats_add(MuAllStats* S, MuModel* mu) {
  MuStats& to = S->mu;
  const MuStats& from = mu->stats;
  Add(to.cancels, from.cancels);
  Add(to.cancel_time, from.cancel_time);
  for (int s = 0; s < MU_SOURCES; ++s)
    for (int k = 0; k < MU_LATENCY_KINDS; ++k) Add(&to.latency[s][k], &from.latency[s][k]);
  for (int k = 0; k < 2; ++k) Add(&to.dummy[k], &from.dummy[k]);
  // The plain counters between the latency records and the accumulators.
  Add(&to.lcp_retries, &from.lcp_retries,
      (reinterpret_cast<const char*>(&from.cmdlist) - reinterpret_cast<const char*>(&from.lcp_retries)) /
          sizeof(uint64_t));
  Stat_Accum_Add(&to.cmdlist, &from.cmdlist);
  for (int k = 0; k < 4; ++k) Stat_Accum_Add(&to.cl_kind[k], &from.cl_kind[k]);
  Stat_Accum_Add(&to.cresp_fifo, &from.cresp_fifo);
  Stat_Accum_Add(&to.reflect_fifo, &from.reflect_fifo);
  Stat_Accum_Add(&to.outq, &from.outq);
  // These three counters lie between accumulators, outside both runs that are added as flat
  // arrays, so each needs a line of its own. The same goes for any counter later placed beside
  // them.
  to.early_starts += from.early_starts;
  to.early_unneeded += from.early_unneeded;
  to.early_wasted += from.early_wasted;
  Stat_Accum_Add(&to.xlate_waitq, &from.xlate_waitq);
  Stat_Accum_Add(&to.xlate_missq, &from.xlate_missq);
  // Adds the closing run of counters as one array; the `+ 1` makes the last field inclusive,
  // giving 11 counters. A counter inserted inside the run is picked up by itself, but one appended
  // after `sw_rmw_xlates` is left out until the end point moves.
  Add(&to.xlate_accesses, &from.xlate_accesses,
      (reinterpret_cast<const char*>(&from.sw_rmw_xlates + 1) - reinterpret_cast<const char*>(&from.xlate_accesses)) /
          sizeof(uint64_t));

  const MuConfig* c = mu->config;
  // Queue occupancy is kept in the queues themselves, so it is merged here over all sets into one
  // accumulator for each queue type.
  for (uint16_t i = 0; mu->qsets && i < Sets(c); ++i) {
    const MemQSet& set = mu->qsets[i];
    Stat_Accum_Add(&S->readq, &set.readq->occupancy);
    Stat_Accum_Add(&S->writeq, &set.writeq->occupancy);
    Stat_Accum_Add(&S->amoq, &set.amoq->occupancy);
    Stat_Accum_Add(&S->specq, &set.specq->occupancy);
  }
  EachRank(mu, [&](MemRank* rank) {
    // Banks are made on a rank's first use, so a rank that has seen no request gets its banks here
    // and adds only zeros.
    DramBank* banks = MemRank_banks_new(rank);
    for (uint16_t b = 0; b < c->banks_per_rank; ++b) {
      const DramBank& bank = banks[b];
      S->read_hits += bank.read_hits;
      S->write_hits += bank.write_hits;
      S->read_misses += bank.read_misses;
      S->write_misses += bank.write_misses;
      Add(S->bank_switches, bank.switches);
    }
    // This pair counts changes of direction within a rank. It is separate from the single
    // `rank_switches` in MuStats, which the report prints as rank2rank.
    Add(S->rank_switches, rank->switches);
    Add(S->same_bank, rank->same_bank);
  });
}

// Turns the summed ticks of one source and kind into averages in bus clocks. The `fifo`,
// `reorderq`, `sequencer` and `dram_start` sums are all measured from arrival, so the time spent
// in one stage is the difference of two neighbours. The subtraction is unsigned, so each sum must
// be at least as large as the one before it.
void MU_latency_report(const char* source, const char* kind, const MuLatency* R, const MuConfig* c) {
  const uint64_t n = R->count;
  // Combinations that never occurred print nothing, and the divisions below never see a zero
  // count.
  if (n == 0) return;
  const uint64_t p = BusPeriod(c);
  const double dn = static_cast<double>(n);
  // Rounds the sum up, not each transaction. With two transactions, a period of 4, a `fifo` sum of
  // 8 and a `reorderq` sum of 24, the reorder-queue stage is 16 ticks, or 4 clocks, and prints
  // 2.00.
  auto avg = [&](uint64_t ticks) { return static_cast<double>(Cycles(ticks, p)) / dn; };
  Stats_Printf_Level(10, "%s-%ss:%lld", source, kind, static_cast<ll>(n));
  Stats_Printf_Level(25, "  to_cmdlist:  %.2f nclks", avg(R->to_cmdlist));
  Stats_Printf_Level(25, "  to_fifo:     %.2f nclks", avg(R->fifo));
  Stats_Printf_Level(25, "  to_reorderq: %.2f nclks", avg(R->reorderq - R->fifo));
  Stats_Printf_Level(25, "  to_sequencer:%.2f nclks", avg(R->sequencer - R->reorderq));
  Stats_Printf_Level(25, "  to_dram:     %.2f nclks", avg(R->dram_start - R->sequencer));
  Stats_Printf_Level(25, "  dram:        %.2f nclks", avg(R->dram));
  // `dram_start` already spans the FIFO, reorder-queue and sequencer stages, so adding them again
  // would count them twice. The part up to the end of the DRAM transfer is rounded up to a bus
  // clock before the output-buffer and bus times are added.
  const uint64_t T = R->outb + R->bus + RoundUp(R->to_cmdlist + R->dram_start + R->dram, p);
  // Only bus reads show the output-buffer and bus stages, and only they include the two fixed
  // configured delays.
  if (strcasecmp(source, "Bus") == 0 && strcasecmp(kind, "Read") == 0) {
    // O and Q are delays per transaction, so they are added outside the division by n. Because O
    // is a multiple of p, (O + Q) / p equals O / p + Q / p in whole clocks: with p = 4, O = 8 and
    // Q = 6 both give 3, and the fixed part of the total matches the two lines above it.
    const uint64_t O = RoundUp(c->chip2ob_cycles, p);
    const uint64_t Q = c->ob2bus_cycles;
    Stats_Printf_Level(25, "  to_outb: %.2f nclks", static_cast<double>(O / p) + PerCount(R->outb, p, n));
    Stats_Printf_Level(25, "  to_bus : %.2f nclks", static_cast<double>(Q / p) + PerCount(R->bus, p, n));
    Stats_Printf_Level(25, "  total:   %.2f nclks", static_cast<double>((O + Q) / p) + PerCount(T, p, n));
  } else {
    Stats_Printf_Level(25, "  total:     %.2f nclks", PerCount(T, p, n));
  }
  // A zero sum means no write-data times were recorded, and both lines are left out.
  if (R->wr_sent != 0) {
    Stats_Printf_Level(25, "  write data sent: %.2f nclks", avg(R->wr_sent));
    Stats_Printf_Level(25, "  write data out: %.2f nclks", avg(R->wr_out));
  }
}

// Prints S under the heading of controller `index`, or as the summary when the index is negative.
// `c` supplies the clock periods and decides which optional sections appear; no counts are taken
// from it.
void MU_stats_report(const MuConfig* c, const MuAllStats* S, int index) {
  const MuStats& s = S->mu;
  if (index < 0) {
    Stats_Section_Header("MU-summary");
  } else {
    Stats_Section_Header("MU-%d", index);
  }
  // The command list's sample count serves as the test for use: with no samples, the section ends
  // after this one line.
  if (s.cmdlist.count == 0) {
    Stats_Printf_Level(0, "Never used");
    return;
  }
  const uint64_t mu_p = MuPeriod(c);
  const uint64_t pin_p = PinPeriod(c);
  Stats_Printf_Level(0, "Cancellations:");
  for (int k = 0; k < 3; ++k)
    Stats_Printf_Level(25, "  Cancelled_%ss:%lld", MU_kind_name(k), static_cast<ll>(s.cancels[k]));
  // Walks all 6 x 5 combinations of source and kind; MU_latency_report drops the empty ones.
  for (int src = 0; src < MU_SOURCES; ++src)
    for (int k = 0; k < MU_LATENCY_KINDS; ++k)
      MU_latency_report(MU_source_name(src), MU_kind_name(k), &s.latency[src][k], c);
  MU_latency_report("Dummy", "Read", &s.dummy[0], c);
  MU_latency_report("Dummy", "Write", &s.dummy[1], c);

  Stats_Printf_Level(0, "DRAM page:");
  Stats_Printf_Level(25, "  read hits:  %lld", static_cast<ll>(S->read_hits));
  Stats_Printf_Level(25, "  write hits: %lld", static_cast<ll>(S->write_hits));
  Stats_Printf_Level(25, "  read misses:  %lld", static_cast<ll>(S->read_misses));
  Stats_Printf_Level(25, "  write misses: %lld", static_cast<ll>(S->write_misses));

  Stats_Printf_Level(0, "DRAM stats:");
  Stats_Printf_Level(25, "  bank WTRs: %lld", static_cast<ll>(S->bank_switches[0]));
  Stats_Printf_Level(25, "  bank RTWs: %lld", static_cast<ll>(S->bank_switches[1]));
  Stats_Printf_Level(25, "  rank WTRs: %lld", static_cast<ll>(S->rank_switches[0]));
  Stats_Printf_Level(25, "  rank RTWs: %lld", static_cast<ll>(S->rank_switches[1]));
  Stats_Printf_Level(25, "  bank2bank(row-miss): %lld", static_cast<ll>(S->same_bank[0]));
  Stats_Printf_Level(25, "  bank2bank(row-hit) : %lld\n", static_cast<ll>(S->same_bank[1]));
  Stats_Printf_Level(25, "  rank2rank(total)   : %lld\n", static_cast<ll>(s.rank_switches));
  Stats_Printf_Level(25, "  dram read requests  : %lld", static_cast<ll>(s.dram_reads));
  Stats_Printf_Level(25, "  dram write requests : %lld", static_cast<ll>(s.dram_writes));
  // A total in units of 1,000,000 bytes that is not divided by elapsed time: 2,500,000 bytes
  // prints as 2.500MB.
  Stats_Printf_Level(25, "  dram read bandwidth : %.3fMB", static_cast<double>(s.dram_bytes_read) / 1000000.0);
  Stats_Printf_Level(25, "  dram write bandwidth: %.3fMB", static_cast<double>(s.dram_bytes_written) / 1000000.0);
  Stats_Printf_Level(25, "  kept_row_opens: %lld", static_cast<ll>(s.kept_row_opens));

  Stats_Printf_Level(0, "Queue occupancy");
  Average(s.cmdlist, "  CommandList occupancy");
  Average(s.cl_kind[MU_KIND_READ], "  CL-Read occupancy");
  Average(s.cl_kind[MU_KIND_WRITE], "  CL-Write occupancy");
  Average(s.cl_kind[MU_KIND_RMW], "  CL-AMO occupancy");
  Average(s.cresp_fifo, "  CRESP-FIFO occupancy");
  Average(s.reflect_fifo, "  REFLECT-FIFO occupancy");
  Average(S->readq, "  ReadQ occupancy");
  Average(S->writeq, "  WriteQ occupancy");
  Average(S->specq, "  SpecQ occupancy");
  Average(s.outq, "  OutQ occupancy");

  // Average length of a stall in memory-unit clocks, cut to whole clocks before the division: 25
  // ticks with a period of 4 over 3 stalls give 6 / 3 = 2.00.
  auto stall = [&](uint64_t count, uint64_t time) {
    return count ? static_cast<double>(time / mu_p) / static_cast<double>(count) : 0.0;
  };
  Stats_Printf_Level(0, "Retries/stalls:");
  Stats_Printf_Level(25, "  lcp_retries:   %lld", static_cast<ll>(s.lcp_retries));
  Stats_Printf_Level(25, "  cresp stalls: %lld; %.2f cycles", static_cast<ll>(s.cresp_stalls),
                     stall(s.cresp_stalls, s.cresp_stall_time));
  Stats_Printf_Level(25, "  reflect stalls: %lld; %.2f cycles", static_cast<ll>(s.reflect_stalls),
                     stall(s.reflect_stalls, s.reflect_stall_time));
  Stats_Printf_Level(25, "  not_ready_retries: %lld", static_cast<ll>(s.not_ready_retries));
  Stats_Printf_Level(25, "  outb_full_retries: %lld", static_cast<ll>(s.outb_full_retries));
  Stats_Printf_Level(25, "  amo_rbuf_retries: %lld", static_cast<ll>(s.amo_rbuf_retries));
  Stats_Printf_Level(25, "  addr_conflicts: %lld", static_cast<ll>(s.addr_conflicts));
  Stats_Printf_Level(25, "  fast_forwards: %lld", static_cast<ll>(s.fast_forwards));

  Stats_Printf_Level(0, "Pin cycles:");
  Stats_Printf_Level(25, "  write pin_cycles: %lld", static_cast<ll>(s.wr_pin_cycles / pin_p));
  // Sneaked cycles are the write pin cycles left after subtracting those marked as not sneaked.
  // They are shown only when the hub has write buffers.
  if (c->hub_wr_buffers != 0)
    Stats_Printf_Level(25, "  sneaked pin_cycles: %lld",
                       static_cast<ll>((s.wr_pin_cycles - s.wr_pin_cycles_not_sneaked) / pin_p));
  // Rounded up, unlike the other pin counts, which are cut: at a pin period of 4, 10 unused ticks
  // show as 3 cycles but 10 slept ticks as 2.
  Stats_Printf_Level(25, "  unused pin cycles: %lld", static_cast<ll>(Cycles(s.unused_pin_cycles, pin_p)));
  Stats_Printf_Level(25, "  slept pin cycles: %lld", static_cast<ll>(s.slept_pin_cycles / pin_p));
  Stats_Printf_Level(25, "Total frames: %lld",
                     static_cast<ll>(s.cmd_frames + s.data_frames + s.refresh_frames + s.precharge_frames));
  Stats_Printf_Level(25, "  cmd frames: %lld", static_cast<ll>(s.cmd_frames));
  Stats_Printf_Level(25, "  data frames: %lld", static_cast<ll>(s.data_frames));
  Stats_Printf_Level(25, "  refresh frames: %lld", static_cast<ll>(s.refresh_frames));
  Stats_Printf_Level(25, "  precharge frames: %lld", static_cast<ll>(s.precharge_frames));
  // Counted in bits and shown in whole bytes, so 20 bits print as 2.
  Stats_Printf_Level(25, "  unused frame bytes: %lld", static_cast<ll>(s.unused_frame_bits >> 3));

  // Skipping the block when there were no early starts also keeps the accuracy line from dividing
  // by zero.
  if (const uint64_t E = s.early_starts) {
    const uint64_t U = s.early_unneeded, W = s.early_wasted;
    // Coverage is measured against bus reads and bus read-modify-writes together, less the wasted
    // starts. With E = 100, U = 20, W = 40 and 200 reads, 80 starts were useful: accuracy is 80 /
    // 100 = 80% and coverage is 80 / 160 = 50%. The difference is taken as signed, so a W above
    // the read count gives a negative figure, not a huge one.
    const uint64_t reads = s.latency[MU_SRC_BUS][MU_KIND_READ].count + s.latency[MU_SRC_BUS][MU_KIND_RMW].count;
    Stats_Printf_Level(25, "Early starts: %lld", static_cast<ll>(E));
    Stats_Printf_Level(25, "  Early starts unneeded: %lld", static_cast<ll>(U));
    Stats_Printf_Level(25, "  Early starts wasted: %lld", static_cast<ll>(W));
    Stats_Printf_Level(25, "  Early starts useful: %lld", static_cast<ll>(E - U));
    Stats_Printf_Level(25, "  Early starts accuracy:%.2f%%", static_cast<double>(E - U) * 100.0 / static_cast<double>(E));
    Stats_Printf_Level(25, "  Early starts coverage:%.2f%%",
                       static_cast<double>(E - U) * 100.0 / static_cast<double>(static_cast<int64_t>(reads - W)));
  }

  if (c->do_sw_xlate) {
    // Misses and merges are each shown as a share of all cache accesses, so 30 misses in 200
    // accesses print as 15.00%. Their times are averaged over their own counts, in memory-unit
    // clocks.
    const uint64_t A = s.xlate_accesses, M = s.xlate_misses, G = s.xlate_merges;
    auto share = [&](uint64_t x) { return static_cast<double>(x) * 100.0 / static_cast<double>(A); };
    Stats_Printf_Level(25, "HP Accesses:      %lld", static_cast<ll>(s.hp_accesses));
    Stats_Printf_Level(25, "Non-HP Accesses:  %lld", static_cast<ll>(s.non_hp_accesses));
    Stats_Printf_Level(25, "Non-HP Hit Xlate Cache:  %lld", static_cast<ll>(s.non_hp_hits));
    Stats_Printf_Level(25, "SW read xlates: %lld", static_cast<ll>(s.sw_read_xlates));
    Stats_Printf_Level(25, "SW write xlates: %lld", static_cast<ll>(s.sw_write_xlates));
    Stats_Printf_Level(25, "SW rmw xlates: %lld", static_cast<ll>(s.sw_rmw_xlates));
    Average(s.xlate_waitq, "XlateUnit waitq occupancy");
    Average(s.xlate_missq, "XlateUnit missq occupancy");
    Stats_Printf_Level(25, "Xlate cache accesses: %lld", static_cast<ll>(A));
    Stats_Printf_Level(25, "Xlate cache misses: %lld (%.2f%%); %.2f cycles", static_cast<ll>(M), share(M),
                       static_cast<double>(s.xlate_miss_time / mu_p) / static_cast<double>(M));
    Stats_Printf_Level(25, "Xlate cache merges: %lld (%.2f%%); %.2f cycles", static_cast<ll>(G), share(G),
                       static_cast<double>(s.xlate_merge_time / mu_p) / static_cast<double>(G));
  }
}

// Prints nothing until the controllers are built. `list` puts the configurations ahead of the
// banner, and `verbose` adds a section for each controller after the summary. The machine argument
// is ignored; the controllers come from MU_Models.
void MU_stats_print(GenericMachine*, int list, int verbose) {
  if (!MU_Globals.built || !MU_Models.models) return;
  if (list) MU_print_all_configs();
  Stats_Start_Banner("MU");
  auto* S = static_cast<MuAllStats*>(Tracked_Calloc(sizeof(MuAllStats), 1, "MuAllStats", __FILE__, __LINE__));
  // Still needed after the zeroed allocation, because the accumulators have to pass through
  // Stat_Accum_Reset.
  Clear(S);
  const uint16_t n = MU_Globals.controllers;
  for (uint16_t k = 0; k < n; ++k) MU_stats_add(S, &MU_Models.models[k]);
  // The summary converts every controller's ticks with the clock periods of controller 0.
  MU_stats_report(MU_Models.models[0].config, S, -1);
  // With a single controller its own section would only repeat the summary.
  if (verbose && n > 1) {
    for (uint16_t k = 0; k < n; ++k) {
      // The one record is reused, so without this each section would also contain the controllers
      // added before it.
      Clear(S);
      MU_stats_add(S, &MU_Models.models[k]);
      MU_stats_report(MU_Models.models[k].config, S, k);
    }
  }
  Tracked_Free(S, __FILE__, __LINE__);
  Stats_End_Banner("MU");
}

// Clears the same three places that MU_stats_add reads: the MuStats record, the occupancy in the
// queues, and the ranks. A new statistic kept outside MuStats has to be handled in both functions.
// Requests waiting in the queues are left where they are.
void MU_stats_reset(MuModel* mu) {
  std::memset(&mu->stats, 0, sizeof mu->stats);
  ResetAccums(&mu->stats);
  const MuConfig* c = mu->config;
  for (uint16_t i = 0; mu->qsets && i < Sets(c); ++i)
    for (MemQ* q : {mu->qsets[i].readq, mu->qsets[i].writeq, mu->qsets[i].amoq, mu->qsets[i].specq})
      if (q) Stat_Accum_Reset(&q->occupancy);
  EachRank(mu, [](MemRank* rank) { MemRank_stats_reset(rank); });
}

// Works on the controllers held in MU_Models whatever machine is passed, and does nothing before
// they are built.
void MU_stats_reset_all(GenericMachine*) {
  if (!MU_Globals.built || !MU_Models.models) return;
  for (uint16_t k = 0; k < MU_Globals.controllers; ++k) MU_stats_reset(&MU_Models.models[k]);
}

// ---------------------------------------------------------------------------
// Dumps.

void MuTrans_dump(const MuTrans* t, int level) {
  Print_Indented(level, "<%p>:src=%d/<%p>: %5s 0x%016llX/%d pri=%d iq=%d cmd=%d\n", static_cast<const void*>(t),
                 t->src, t->bus_trans, MU_kind_name(t->kind), static_cast<ull>(t->addr), t->len, t->pri, t->iq,
                 t->cmd);
  // Leaves the line open, so that a conflict can be appended before the closing newline. A rank or
  // bank not yet assigned shows as -1.
  Print_Indented(level, "   sc=%llut c=%llut ready=%d do=%d dc=%llut db=%d rank=%d bank=%d rd=%d",
                 static_cast<ull>(t->sc), static_cast<ull>(t->c), t->ready, t->do_, static_cast<ull>(t->dc), t->db,
                 RankId(t), t->bank ? t->bank->id : -1, t->rd);
  // Shows only the first conflict on the list. The number is the arrival time saved with the
  // conflict; if it differs from the current `sc` of the older transaction, the conflict is no
  // longer live.
  if (const MuConflict* k = t->cnflct_head)
    Print_Indented(0, ", cnflct=<%p>/%lld", static_cast<const void*>(k->older), static_cast<ll>(k->sc));
  Print_Indented(0, "\n");
}

void MuTrans_dump_short(const MuTrans* t, int level) {
  Print_Indented(level, "<%p>:src=%d/<%p>: 0x%016llX ready=%d rank=%d\n", static_cast<const void*>(t), t->src,
                 t->bus_trans, static_cast<ull>(t->addr), t->ready, RankId(t));
}

void MemChannel_dump(MemChannel* ch, int level, int verbose) {
  const MuConfig* c = ch->mu->config;
  // The command and write buses are read through their pointers, since a bus without its own width
  // shares the time of another; the channel's own value is used only while the pointer is unset.
  Print_Indented(level, "Ch-%d: cmd=%llut rd=%llut wr=%llut curwr=<%p>\n", ch->index,
                 static_cast<ull>(ch->cmd_bus_free ? *ch->cmd_bus_free : ch->cmd_bus_own),
                 static_cast<ull>(ch->rd_bus_free), static_cast<ull>(ch->wr_bus_free ? *ch->wr_bus_free : ch->wr_bus_own),
                 static_cast<void*>(ch->streaming_write));
  for (uint16_t a = 0; ch->arrays && a < c->arrays_per_channel; ++a) {
    MemArray* array = &ch->arrays[a];
    Print_Indented(level + 1, "Array-%d: \n", array->id);
    for (uint16_t r = 0; r < c->ranks_per_array; ++r) {
      MemRank* rank = &array->ranks[r];
      // Address time, data time and write buffers belong to the port, so ranks behind one port
      // print the same values.
      const MemPort* port = rank->port;
      Print_Indented(level + 2, "rank-%d: addr=%lld, data=%lld, wrbuffers=%d\n", rank->id,
                     static_cast<ll>(port->last_column_time), static_cast<ll>(port->data_bus_free),
                     static_cast<int>(port->free_hub_wr_buffers));
      if (!verbose) continue;
      Print_Indented(level + 3, "prev: bank=%d, cmd=%d, ras=%lld, cas=%lld\n", rank->last_bank, rank->last_cmd,
                     static_cast<ll>(rank->last_activate), static_cast<ll>(rank->last_column_time));
      // A verbose dump may create the banks of a rank that has not been used yet.
      DramBank* banks = MemRank_banks_new(rank);
      for (uint16_t b = 0; b < c->banks_per_rank; ++b)
        Print_Indented(level + 3, "b-%d: row=0x%016llX, expired=%lld, busy=%lld, last=%s\n", banks[b].id,
                       static_cast<ull>(banks[b].open_row), static_cast<ll>(banks[b].row_open_until),
                       static_cast<ll>(banks[b].busy_until), DramCmdName(banks[b].last_cmd));
    }
  }
  // An empty slot at the head is taken as an empty ring. The index wraps through `done_mask`,
  // which must be one less than a power of two: with mask 7, head 6 and tail 1, the slots visited
  // are 6, 7 and 0.
  if (ch->done_ring && ch->done_ring[ch->done_head]) {
    Print_Indented(level + 1, "Dram done list:\n");
    for (uint16_t i = ch->done_head; i != ch->done_tail; i = static_cast<uint16_t>((i + 1) & ch->done_mask))
      if (ch->done_ring[i]) MuTrans_dump_short(ch->done_ring[i], level + 2);
  }
}

void MemQSet_dump(const MemQSet* set, int level, int index) {
  Print_Indented(level, "MemQSet-%d: %d; do_reads=%d, do_writes=%d\n", index, set->count, set->do_reads,
                 set->do_writes);
  // One table ties each queue to its gate, so the loop below treats all four alike and skips a
  // queue that does not exist.
  const struct {
    const MemQ* q;
    const char* label;
    const tsim_gate* gate;
    const char* gate_label;
  } queues[] = {{set->readq, "readq", set->read_gate, "readq"},
                {set->specq, "specq", set->spec_gate, "specq"},
                {set->writeq, "writeq", set->write_gate, "writeq"},
                {set->amoq, "amoq", set->amo_gate, "amo"}};
  for (const auto& e : queues) {
    if (!e.q) continue;
    Print_Indented(level + 1, "%s: %d\n", e.label, e.q->count);
    for (const MuTrans* t = e.q->head; t; t = t->qnext) MuTrans_dump(t, level + 2);
    Print_Gate_Stats(level + 1, e.gate, e.gate_label);
  }
  // Sets that share one sequencer job each print the same job here.
  Print_Job_Stats(level + 1, set->job);
}

// Follows a request roughly along its way: scoreboard, command list, translation, the reflect and
// response FIFOs, channels, queue sets, finished DRAM work, write releases and output buffer. It
// changes no request, though a verbose channel dump can create banks.
void MU_dump(MuModel* mu) {
  const MuConfig* c = mu->config;
  Print_Indented(0, "\n:::MU-%d (0x%016llX, 0x%016llX) (bus_id = %d) :::\n", mu->index,
                 static_cast<ull>(mu->first_address), static_cast<ull>(mu->last_address), mu->agent_id);
  if (const MuHashTable* h = mu->scoreboard; h && h->count) {
    Print_Indented(0, "%s: %d\n", "Scoreboard", h->count);
    // Counts the entries on the current line, so only the first is indented and every fourth ends
    // the line. Five entries give a line of four and a line of one, which the check after the loop
    // closes.
    int on_line = 0;
    for (uint32_t b = 0; b < h->size; ++b)
      for (const MuHashElm* e = h->buckets[b]; e; e = e->next) {
        Print_Indented(on_line ? 0 : 1, "0x%016llX(%d/%d) ", static_cast<ull>(e->key), e->flag, e->rejected);
        if (++on_line == 4) {
          Print_Indented(0, "\n");
          on_line = 0;
        }
      }
    if (on_line) Print_Indented(0, "\n");
  }
  // Under the fixed-delay model only its two mailbox counts are shown, and the rest of the dump is
  // skipped.
  if (MuConfig_Flag(c, MU_DUMMY) && mu->dummy) {
    Print_Indented(0, "%s: %d\n", "mu-rd", mu->dummy->rd_mbox ? mu->dummy->rd_mbox->count : 0);
    Print_Indented(0, "%s: %d\n", "mu-st", mu->dummy->st_mbox ? mu->dummy->st_mbox->count : 0);
    return;
  }
  Print_Indented(0, "Command-list: %d/%d reads=%d/%d writes=%d/%d amos=%d/%d ios=%d/%d\n", mu->count, mu->capacity,
                 mu->kind_count[MU_KIND_READ], mu->kind_limit[MU_KIND_READ], mu->kind_count[MU_KIND_WRITE],
                 mu->kind_limit[MU_KIND_WRITE], mu->kind_count[MU_KIND_RMW], mu->kind_limit[MU_KIND_RMW],
                 mu->kind_count[MU_KIND_CMD], mu->kind_limit[MU_KIND_CMD]);
  // The in-flight list runs through `next`, so a transaction can be on it and on a `qnext` queue
  // at once, and then appears again further down.
  for (const MuTrans* t = mu->inflight_head; t; t = t->next) MuTrans_dump(t, 1);
  if (const XlateUnit* x = mu->xlate) {
    DumpList("Xlate-wait-queue:\n", x->wait_head, 1, false);
    Print_Job_Stats(1, x->job);
    Print_Gate_Stats(1, x->gate, "missq");
    // The miss table can have gaps, so every slot is checked. Each occupied slot heads a `qnext`
    // chain, whose further requests are indented one level deeper.
    for (uint32_t i = 0; x->misses && i < x->miss_size; ++i) {
      const MuTrans* miss = x->misses[i];
      if (!miss) continue;
      MuTrans_dump(miss, 1);
      for (const MuTrans* m = miss->qnext; m; m = m->qnext) MuTrans_dump(m, 2);
    }
  }
  if (mu->reflect_head) DumpList("Reflect_fifo:\n", mu->reflect_head, 1, true);
  Print_Job_Stats(1, mu->reflect_job);
  if (mu->cresp_head) DumpList("CResp_fifo:\n", mu->cresp_head, 1, true);
  Print_Job_Stats(1, mu->cresp_job);
  for (uint16_t ch = 0; mu->channels && ch < c->channels_per_mc; ++ch)
    MemChannel_dump(&mu->channels[ch], 0, MU_Globals.verbose_dump);
  for (uint16_t i = 0; mu->qsets && i < Sets(c); ++i) MemQSet_dump(&mu->qsets[i], 0, i);
  DumpList("Dram done list:\n", mu->dram_done, 1, false);
  Print_Indented(0, "Wb-release:");
  // Times and values are parallel arrays that share one ring index, wrapped by the mask. Equal
  // head and tail, or a missing array, leave just the label.
  for (uint32_t i = mu->wr_release_head; mu->wr_release_time && i != mu->wr_release_tail;
       i = (i + 1) & mu->wr_release_mask)
    Print_Indented(0, " %llut/%d", static_cast<ull>(mu->wr_release_time[i]), mu->wr_release_value[i]);
  Print_Indented(0, "\n");
  Print_Indented(0, "outb: used=%d, size=%d\n", mu->outb_used, mu->outb_capacity);
  for (const MuTrans* t = mu->outb_head; t; t = t->qnext) MuTrans_dump_short(t, 1);
  Print_Job_Stats(1, mu->outb_job);
}

void MU_dump_one(int index) {
  // An index out of range is ignored silently, and the built check comes first because the array
  // does not exist before that.
  if (!MU_Globals.built || !MU_Models.models || index < 0 || index >= MU_Globals.controllers) return;
  MU_dump(&MU_Models.models[index]);
}

void MU_dump_all() {
  if (!MU_Globals.built || !MU_Models.models) return;
  for (uint16_t k = 0; k < MU_Globals.controllers; ++k) MU_dump(&MU_Models.models[k]);
}
