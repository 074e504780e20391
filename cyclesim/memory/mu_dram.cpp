// Reorder queues, the sequencer, command issue and the DRAM timing model.
#include "cyclesim/memory/mu_dram.h"

#include <algorithm>
#include <cstring>

#include "common/machines/record/machine_record.h"
#include "common/tsim/src/tsim.h"
#include "common/tsim/src/tsim_gate.h"
#include "common/utils/debug_flags.h"
#include "common/utils/fast_malloc.h"
#include "common/utils/sim_error.h"
#include "cyclesim/memory/mu_flow.h"

namespace {

using ull = unsigned long long;
using ll = long long;

// Gives the next multiple of period at or above ticks: 10 with period 4 becomes 12, and 12 stays
// 12. A period of 0 or 1 returns ticks unchanged, so an unset period does not divide by zero.
uint64_t RoundUp(uint64_t ticks, uint64_t period) {
  return period > 1 ? (ticks + period - 1) / period * period : ticks;
}
uint64_t Now(const MuModel* mu) { return tsim_now(mu->machine->sim); }
uint64_t FrameTime(const MuConfig* c) { return c->min_wr_data_frame; }
uint64_t Timing(const MuConfig* c, int word) { return c->dram.timing[word]; }
uint16_t BankIndex(const MemRank* rank, const DramBank* bank) { return static_cast<uint16_t>(bank - rank->banks); }
// Ceiling division done with a shift, which holds only while burst_bytes equals 1 <<
// log2_burst_bytes. With 64-byte bursts, 65 bytes give (65 + 63) >> 6 = 2.
uint64_t Bursts(const MuConfig* c, uint32_t len) {
  return (uint64_t{len} + c->burst_bytes - 1) >> c->log2_burst_bytes;
}

void Trace(const MuModel* mu, const MuTrans* t, const char* label, uint64_t time) { MU_trace(mu, t, label, time); }

// Leaves q->count alone, so moves within a queue need no correction; MemQ_remove adjusts the count
// itself. t must be in q, because a null neighbour is taken to mean that t is the head or tail.
void Unlink(MemQ* q, MuTrans* t) {
  if (t->qprev) t->qprev->qnext = t->qnext; else q->head = t->qnext;
  if (t->qnext) t->qnext->qprev = t->qprev; else q->tail = t->qprev;
  t->qprev = t->qnext = nullptr;
}

// Puts t right behind `at` (at the head when there is none).
void LinkBehind(MemQ* q, MuTrans* at, MuTrans* t) {
  t->qprev = at;
  t->qnext = at ? at->qnext : q->head;
  if (t->qnext) t->qnext->qprev = t; else q->tail = t;
  if (at) at->qnext = t; else q->head = t;
}

bool Holds(const MemQ* q, const MuTrans* t) {
  for (const MuTrans* u = q ? q->head : nullptr; u; u = u->qnext)
    if (u == t) return true;
  return false;
}

// Inserts walking from `from` toward the head past every lower priority,
// stopping behind a streaming write when `writes` is set.
void InsertFrom(MemQ* q, MuTrans* from, MuTrans* t, bool writes) {
  // The strict comparison keeps arrival order among equals: a new 4 in a queue of 8, 4, 4 goes
  // last, and a new 8 goes behind the existing 8.
  MuTrans* at = from;
  while (at && at->pri < t->pri && !(writes && at->do_)) at = at->qprev;
  LinkBehind(q, at, t);
}

// Restores priority order after t->pri has changed. The mask is applied first, so a raised bit
// outside priority_mask has no effect. A t that already fits between its neighbours stays where it
// is.
void Reposition(MemQ* q, MuTrans* t, bool writes) {
  t->pri = static_cast<uint16_t>(t->pri & q->priority_mask);
  if (q->count < 2 || q->priority_mask == 0) return;
  // A write whose data has begun to stream keeps its place, and InsertFrom will not let others
  // pass it.
  if (writes && t->do_) return;
  if (t->qprev && t->qprev->pri < t->pri) {
    // Saved before Unlink, which clears t->qprev.
    MuTrans* from = t->qprev;
    Unlink(q, t);
    InsertFrom(q, from, t, writes);
  } else if (t->qnext && t->qnext->pri > t->pri) {
    Unlink(q, t);
    InsertFrom(q, q->tail, t, writes);
  }
}

bool AllDead(const MuTrans* t) {
  for (const MuConflict* k = t->cnflct_head; k; k = k->next)
    if (MuConflict_Live(k)) return false;
  return true;
}

// Moves this set's partner from reading to writing if it has a burst on hold. Clearing
// deferred_writes makes the hold count once.
void PartnerStartsDeferred(MemQSet* set) {
  MemQSet* p = set->partner;
  if (!p || p->deferred_writes == 0) return;
  p->do_writes = static_cast<int16_t>(p->deferred_writes);
  p->do_reads = 0;
  p->deferred_writes = 0;
}

void EndWriteBurst(const MuConfig* c, MemQSet* set) {
  set->do_writes = 0;
  set->do_reads = static_cast<int16_t>(c->reads_bundled);
  PartnerStartsDeferred(set);
}

// A write burst of `writes_bundled` is due: deferred while the partner writes.
void WriteBurstDue(const MuConfig* c, MemQSet* set) {
  if (set->partner && set->partner->do_writes > 0) {
    set->deferred_writes = c->writes_bundled;
  } else {
    set->do_writes = static_cast<int16_t>(c->writes_bundled);
    set->deferred_writes = 0;
    set->do_reads = 0;
  }
}

MemQSet* SetOf(MuModel* mu, const MemPort* port) { return port ? port->qset : &mu->qsets[0]; }

// The access's bytes between the transaction and simulated memory. An
// RMW's read part writes its data only once the data has arrived; a refused
// AMO writes nothing.
void CopyMemory(MuModel* mu, MuTrans* t, int k) {
  uint8_t* data = MuTrans_Data(t);
  if (t->amo) {
    if (k == 1 && t->amo == 1) MU_write_memory(mu, t->addr, t->len, data);
    if (k == 0) MU_read_memory(mu, t->addr, std::min<uint32_t>(t->len, 8), data);
    return;
  }
  if (t->kind == MU_KIND_READ) {
    MU_read_memory(mu, t->addr, t->len, data);
  } else if (k == 1 || t->ready) {
    MU_write_memory(mu, t->addr, t->len, data);
  }
}

}  // namespace

// With several arrays the delay grows by one hub_layer_delay per array index: index 2, a layer
// delay of 5 and a base of 100 give 110. With a single array the index is ignored.
uint64_t MU_chip2dram(const MuConfig* c, uint32_t array) {
  if (c->arrays_per_channel <= 1) return c->chip2dram_cycles;
  if (array == 0 && MuConfig_Flag(c, MU_MIXED_MODE)) return c->chip2edram_cycles;
  return array * c->hub_layer_delay + c->chip2dram_cycles;
}

// ---------------------------------------------------------------------------
// Reorder queues.

void MemQ_insert(MemQ* q, MuTrans* t) {
  if (q->count >= q->capacity) INTERNAL_ERROR(__FILE__, __LINE__, "MemQ is full.");
  ++q->occupancy.count;
  // Added before count grows, so it records the depth the newcomer found, without itself. Dividing
  // sum by occupancy.count gives the mean depth seen on arrival.
  q->occupancy.sum += q->count;
  ++q->count;
  t->pri = static_cast<uint16_t>(t->pri & q->priority_mask);
  InsertFrom(q, q->tail, t, false);
}

void MemQ_insert_write(MemQ* q, MuTrans* t) {
  if (q->count >= q->capacity) INTERNAL_ERROR(__FILE__, __LINE__, "MemQ is full.");
  ++q->occupancy.count;
  q->occupancy.sum += q->count;
  ++q->count;
  t->pri = static_cast<uint16_t>(t->pri & q->priority_mask);
  // Unlike MemQ_insert, this stops behind a write that is already streaming, whatever the
  // priorities are.
  InsertFrom(q, q->tail, t, true);
}

void MemQ_remove(MemQ* q, MuTrans* t) {
  Unlink(q, t);
  if (q->count) --q->count;
}

void MemQ_reposition(MemQ* q, MuTrans* t) { Reposition(q, t, false); }
void MemQ_reposition_write(MemQ* q, MuTrans* t) { Reposition(q, t, true); }

// Searching from the head returns the match that stands first in priority order. A null queue
// gives null.
MuTrans* MemQ_find_row(const MemQ* q, const DramBank* bank, uint64_t row) {
  for (MuTrans* t = q ? q->head : nullptr; t; t = t->qnext)
    if (t->bank == bank && t->row == row) return t;
  return nullptr;
}

void MemQ_move_before(MemQ* q, MuTrans* t, MuTrans* u) {
  // Without this check, unlinking t would clear u->qprev too, and t would be relinked at the head.
  if (t == u) return;
  Unlink(q, t);
  // u->qprev is read after the unlink, so it is right even when t stood directly before u.
  // Priorities are not compared here.
  LinkBehind(q, u->qprev, t);
}

// ---------------------------------------------------------------------------
// The sequencer.

void MU_sequencer_wake(MemQSet* set, uint64_t time) {
  if (!set->job) return;
  const uint64_t now = tsim_now(set->job->sim);
  // A time in the past is raised to now.
  counter_clear_at(job_counter(set->job), time > now ? time : now);
}

// Returns the first transaction that may issue, or null, and leaves it in the queue. The search
// can still change state: it frees dead conflict records, boosts a blocker or ends a write burst.
MuTrans* MU_select_from_queue(MuModel* mu, MemQSet* set, MemQ* q, uint64_t now) {
  const MuConfig* c = mu->config;
  const bool fifo = c->reorder_policy == MU_REORDER_FIFO;
  for (MuTrans* t = q->head; t; t = t->qnext) {
    // An entry whose time lies ahead ends the search under either policy, so nothing behind it can
    // overtake it.
    if (t->c > now) return nullptr;
    if (t->cnflct_head) {
      if (!AllDead(t)) {
        const MuConflict* k = t->cnflct_head;
        const MuTrans* w = k->older;
        // A ready read blocked by exactly one ready write of the same length may go out anyway.
        // The conflict record stays attached, and MU_cmd_out uses it to copy the write's data
        // instead of accessing the DRAM.
        if (MuConfig_Flag(c, MU_RAW_BYPASS) && t->kind == MU_KIND_READ && !k->next && w->kind == MU_KIND_WRITE &&
            w->len == t->len && t->ready && w->ready)
          return t;
        // Only a blocked head boosts its blocker; entries further back are simply skipped, or end
        // the search under FIFO.
        if (t == q->head) MU_boost(mu, set, t->cnflct_head);
        if (fifo) return nullptr;
        continue;
      }
      MU_free_conflicts(mu, t);
    }
    // In this mode a write waits until MU_fill_frame has sent its last bits and zeroed dc. If such
    // a write is at the head, the write burst is dropped so that reads can use the time.
    if (MuConfig_Flag(c, MU_WR_DATA_FIRST) && t->cmd == 1 && t->dc != 0) {
      if (t == q->head) {
        set->do_writes = 0;
        PartnerStartsDeferred(set);
      }
      return nullptr;
    }
    // The bank is tested for the moment the command would reach it: one frame to send it plus the
    // flight time to the DRAM.
    if (DRAM_bank_ready(mu, t, now + FrameTime(c) + t->chip2dram)) return t;
    if (fifo) return nullptr;
  }
  return nullptr;
}

// Picks the next transaction and updates the read/write burst counters, with *from naming its
// queue. The caller removes it from that queue and lowers set->count.
MuTrans* MU_select(MuModel* mu, MemQSet* set, uint64_t now, MemQ** from) {
  const MuConfig* c = mu->config;
  if (set->count == 0) return nullptr;
  // Writes go during a write burst, or when no read is waiting. If none of them can issue, the
  // call returns null without trying the reads, so a burst is not broken up by a busy bank.
  if (set->writeq->count && (set->do_writes >= 1 || (set->readq->count == 0 && set->specq->count == 0))) {
    MuTrans* t = MU_select_from_queue(mu, set, set->writeq, now);
    if (!t) return nullptr;
    if (--set->do_writes <= 0) EndWriteBurst(c, set);
    *from = set->writeq;
    return t;
  }
  // With no writes left, the rest of the burst is void and a partner on hold may start.
  if (set->writeq->count == 0) {
    set->do_writes = 0;
    PartnerStartsDeferred(set);
  }
  // An empty queue offers nothing (and its search changes nothing).
  MuTrans* r = set->readq->head ? MU_select_from_queue(mu, set, set->readq, now) : nullptr;
  MuTrans* s = set->specq->head ? MU_select_from_queue(mu, set, set->specq, now) : nullptr;
  MuTrans* t = r;
  *from = set->readq;
  // On equal priority readq wins; specq needs a strictly higher one.
  if (s && (!r || s->pri > r->pri)) {
    t = s;
    *from = set->specq;
  }
  if (!t) return nullptr;
  // With reads_bundled at 4, the fourth read brings the count to 0 and makes a write burst due. If
  // writes are deferred or absent, the next read takes it to -1, and EndWriteBurst refills it to
  // 4.
  --set->do_reads;
  if (set->do_reads == 0) {
    if (set->do_writes <= 0) WriteBurstDue(c, set);
  } else if (set->do_reads < 0) {
    EndWriteBurst(c, set);
  }
  return t;
}

// Clears the way for a blocked queue head: finds the transaction at the root of the conflict
// chain, raises its priority and turns the set to that transaction's direction.
void MU_boost(MuModel* mu, MemQSet* set, MuConflict* record) {
  const MuConfig* c = mu->config;
  MuTrans* r = record->older;
  // Follows the first record at each step. A transaction whose records are all dead is no longer
  // blocked, so it is the root once they are freed.
  while (r->cnflct_head) {
    if (AllDead(r)) {
      MU_free_conflicts(mu, r);
      break;
    }
    r = r->cnflct_head->older;
  }
  // Bit 8 outranks the bit 4 that MU_set_row_action uses for row hits, provided priority_mask
  // keeps it.
  r->pri = static_cast<uint16_t>(r->pri | 8);
  if (r->cmd == 1) {
    if (set->do_writes < 1) {
      // The burst covers the hub buffers in use, up to writes_bundled: 16 buffers with 10 free
      // give 6, cut to 4 if that is the bundle. With none in use it is 1, so that the boosted
      // write can still go.
      const int64_t used = int64_t{c->hub_wr_buffers} - (r->port ? int64_t{r->port->free_hub_wr_buffers} : 0);
      set->do_writes = static_cast<int16_t>(used > 0 ? std::min<int64_t>(used, c->writes_bundled) : 1);
      set->do_reads = 0;
      set->deferred_writes = 0;
    }
    // The root may not be in this queue, and Unlink on a stranger would damage the head and tail
    // pointers.
    if (Holds(set->writeq, r)) MemQ_reposition_write(set->writeq, r);
  } else {
    if (set->do_reads < 1) {
      // Limited to the reads actually queued, so the read turn is no longer than needed.
      set->do_reads = static_cast<int16_t>(
          std::min<int>(set->readq->count + set->specq->count, c->reads_bundled));
      set->do_writes = 0;
      PartnerStartsDeferred(set);
    }
    if (Holds(set->readq, r)) {
      MemQ_reposition(set->readq, r);
    } else if (Holds(set->specq, r)) {
      MemQ_reposition(set->specq, r);
    }
  }
}

// Endless job that issues one transaction per turn, rotating over the sets it serves. It freezes
// when they are all empty; otherwise a turn without an issue either sends write data or waits.
void MU_sequencer_job(void* argument) {
  auto* first = static_cast<MemPort*>(argument);
  MemChannel* channel = first->array->channel;
  MuModel* mu = channel->mu;
  const MuConfig* c = mu->config;
  tsim_job* self = tsim_globals.current_job;
  // The sets this job serves: its own and those that share it.
  MemQSet* own = SetOf(mu, first);
  const uint16_t sets = c->sets ? c->sets : 1;
  MemQSet* served[8];
  int n = 0;
  for (uint16_t i = 0; i < sets && n < 8; ++i)
    if (mu->qsets[i].job == own->job) served[n++] = &mu->qsets[i];
  int current = 0;
  // Ends at 1 if both settings are 0, because a zero delay would keep the loop spinning without
  // simulated time moving on.
  const uint64_t idle = c->rq_idle_pin_cycles ? c->rq_idle_pin_cycles : (c->pin_period ? c->pin_period : 1);
  for (;;) {
    bool empty = true;
    for (int i = 0; i < n; ++i) empty = empty && served[i]->count == 0;
    if (empty) {
      job_set_frozen(self, 1);
      job_wait_thawed(self);
      continue;
    }
    const uint64_t now = Now(mu);
    MemQ* from = nullptr;
    MemQSet* set = served[current];
    MuTrans* t = MU_select(mu, set, now, &from);
    // One other set gets a try before the frame is given up. current stays on that set if it fails
    // too, so the next turn starts there.
    if (!t && n > 1) {
      current = (current + 1) % n;
      set = served[current];
      t = MU_select(mu, set, now, &from);
    }
    if (t) {
      Trace(mu, t, "SEQUENCER ", t->c);
      MemQ_remove(from, t);
      --set->count;
      if (t->src != MU_SRC_INJECT) {
        tsim_gate* gate = from == set->readq ? set->read_gate : from == set->writeq ? set->write_gate : set->spec_gate;
        if (gate) gate_leave(gate);
      }
      // The read part of an RMW whose rd is 0 is not marked, as its write part is still to be
      // issued.
      if (!(t->kind == MU_KIND_RMW && t->rd == 0)) t->issued = 1;
      MU_cmd_out(mu, set, t);
      current = (current + 1) % n;
      continue;
    }
    // With no command to send, the whole frame is offered to write data. Only a frame that carried
    // some occupies the command bus.
    if (MU_fill_frame(mu, channel, now, c->channel_frame_bits)) {
      ++mu->stats.data_frames;
      *channel->cmd_bus_free = now + FrameTime(c);
      current_wait_until(*channel->cmd_bus_free);
    } else {
      mu->stats.slept_pin_cycles += idle;
      current_delay_ticks(idle);
    }
  }
}

// ---------------------------------------------------------------------------
// Command issue.

void MU_cmd_out(MuModel* mu, MemQSet* set, MuTrans* t) {
  // Sends the command frames, waits in simulated time until they are out, then computes the DRAM
  // access and the completion time in one go. It relies on row_state as left by DRAM_bank_ready.
  const MuConfig* c = mu->config;
  MemChannel* ch = t->channel;
  const int k = t->cmd;
  MuLatency& lat = mu->stats.latency[t->src < MU_SOURCES ? t->src : 0][t->kind < MU_LATENCY_KINDS ? t->kind : 0];
  const uint64_t frame = FrameTime(c);
  uint64_t T = Now(mu);
  lat.sequencer += T - t->sc;
  // State 2 means another row is open, so a precharge frame goes first and the command follows one
  // frame later. Bits the commands leave free carry write data.
  if (t->row_state == 2) {
    ++mu->stats.precharge_frames;
    MU_fill_frame(mu, ch, T, int64_t{c->channel_frame_bits} - c->ras_command_bits);
    T += frame;
  }
  int64_t spare = int64_t{c->channel_frame_bits} - c->cas_command_bits;
  // State 0 is a row hit and needs only the column command; otherwise the activate shares the
  // frame and takes ras_command_bits from the spare room.
  if (t->row_state != 0) spare -= c->ras_command_bits;
  ++mu->stats.cmd_frames;
  MU_fill_frame(mu, ch, T, spare);
  if (k == 0) {
    ++mu->stats.dram_reads;
    mu->stats.dram_bytes_read += t->len;
  } else {
    ++mu->stats.dram_writes;
    mu->stats.dram_bytes_written += t->len;
  }
  *ch->cmd_bus_free = T + frame;
  t->c = *ch->cmd_bus_free;
  // Write data not yet fully sent reserves the write bus for dc, and the command counts as out
  // only when that transfer ends.
  if (k == 1 && t->dc != 0) {
    *ch->wr_bus_free = std::max(*ch->wr_bus_free, T) + t->dc;
    t->c = std::max(t->c, *ch->wr_bus_free);
  }
  current_wait_until(t->c);
  if (t->src != MU_SRC_INJECT) MU_trans_track(mu, t, "CMD-OUT");
  Trace(mu, t, "CMD-OUT   ", t->c);
  if (k == 1) {
    // do_ is 1 only if MU_fill_frame took a buffer for this write, so adding it returns exactly
    // what was taken.
    if (t->port) t->port->free_hub_wr_buffers += t->do_;
    if (ch->streaming_write == t) ch->streaming_write = nullptr;
  }
  const uint64_t D = t->c + t->chip2dram;
  uint64_t S = D, R = 0;
  bool bypass = false;
  // A read that still has a conflict came through the bypass. Its data comes from the older write,
  // and no bank state changes.
  if (k == 0 && t->cnflct_head) {
    ++mu->stats.fast_forwards;
    const MuTrans* w = t->cnflct_head->older;
    std::memcpy(MuTrans_Data(t), MuTrans_Data(const_cast<MuTrans*>(w)), std::min(t->len, w->len));
    R = D + c->wq2ob_cycles;
    bypass = true;
  }
  if (!bypass) {
    S = RoundUp(D, Timing(c, DRAM_tCK));
    uint64_t E = S + c->fix_delay;
    if (c->fix_delay == 0) {
      // Must come before DRAM_access, which needs the answer to leave the row open or closed.
      const int keep = MU_set_row_action(mu, set, t);
      if (keep) ++mu->stats.kept_row_opens;
      if (t->port->last_rank != t->rank->id) {
        ++mu->stats.rank_switches;
        t->port->last_rank = t->rank->id;
      }
      E = DRAM_access(c, t->rank, t->bank, t->len, t->row, k, keep, S);
    }
    // Test requests carry no data of their own.
    if (t->src != MU_SRC_INJECT) CopyMemory(mu, t, k);
    S = RoundUp(S, c->pin_period);
    R = RoundUp(E, c->pin_period);
    Trace(mu, t, "DIMM-IN   ", S);
    Trace(mu, t, "DIMM-OUT  ", R);
  }
  uint64_t F = 0;
  if (k == 1) {
    F = R + c->wb_release_delay;
  } else {
    // chip2dram less the base delay is the extra distance to a farther array, paid again on the
    // way back. With R = 500, 10 extra and 80 return cycles the data is due at 590, but waits
    // until 600 if the read bus is busy until then.
    const uint64_t A = std::max(R + (t->chip2dram - c->chip2dram_cycles) + c->dram2chip_cycles, ch->rd_bus_free);
    ch->rd_bus_free = A + t->dc;
    F = A + c->beat_time;
  }
  const uint64_t S1 = RoundUp(S, c->mu_period), F1 = RoundUp(F, c->mu_period);
  lat.dram_start += S1 - t->sc;
  lat.dram += F1 - S1;
  // From here on t->c is the completion time, which the done queue uses for its wake-up and for
  // read buffer checks.
  t->c = F1;
  // Taken now because MU_inject_done frees t.
  MemRank* rank = t->rank;
  if (t->src == MU_SRC_INJECT) {
    MU_inject_done(mu, t, S1, F1);
  } else {
    MU_dram_done_push(t);
  }
  const uint64_t now = Now(mu);
  if (rank->next_refresh < now) {
    DRAM_refresh(c, rank, now);
    *ch->cmd_bus_free += frame;
    ++mu->stats.refresh_frames;
    MU_fill_frame(mu, ch, now, int64_t{c->channel_frame_bits} - c->ras_command_bits);
  }
  if (now < *ch->cmd_bus_free) current_wait_until(*ch->cmd_bus_free);
}

// Returns 1 to leave the row open after this access. t has already left its queue, so a match
// found here is another transaction.
int MU_set_row_action(MuModel* mu, MemQSet* set, MuTrans* t) {
  switch (mu->config->row_policy) {
    case MU_ROW_OPPORTUNISTIC: {
      // The read part keeps the row for its own write part, which then closes it.
      if (t->kind == MU_KIND_RMW) return t->cmd == 0 ? 1 : 0;
      if (set->do_writes < 1) {
        for (MemQ* q : {set->readq, set->specq}) {
          if (MuTrans* u = MemQ_find_row(q, t->bank, t->row)) {
            // Raising the match by bit 4 moves it forward, so the open row is more likely to be
            // used soon.
            u->pri = static_cast<uint16_t>(u->pri | 4);
            MemQ_reposition(q, u);
            return 1;
          }
        }
        return 0;
      }
      // In a write burst only the next write counts, and nothing is reordered.
      const MuTrans* head = set->writeq->head;
      return head && head->bank == t->bank && head->row == t->row ? 1 : 0;
    }
    case MU_ROW_OPEN: return 1;
    case MU_ROW_CLOSE: return 0;
    default:
      WARNING(2, "MU_set_row_action: unsupported row policies.");
      return 0;
  }
}

bool DRAM_read_return_ok(const MuModel* mu, const MemChannel* ch, uint64_t arrival) {
  const MuConfig* c = mu->config;
  if (c->hub_rd_buffers == 0) return arrival >= ch->rd_bus_free;
  // The entry hub_rd_buffers places back is the one whose buffer the new read would take over. The
  // mask wraps the index: tail 1, 4 buffers and mask 15 give slot 13. An empty slot means no wait.
  const MuTrans* t = ch->done_ring[(ch->done_tail - c->hub_rd_buffers) & ch->done_mask];
  return !t || arrival >= t->c + c->rest_of_block_time;
}

// Tells whether t's first DRAM command can start at time without breaking a timing rule. Bank,
// rank and port stay untouched; only t->row_state is written, even when the answer is no.
bool DRAM_bank_ready(const MuModel* mu, MuTrans* t, uint64_t time) {
  const MuConfig* c = mu->config;
  const uint64_t tCK = Timing(c, DRAM_tCK), tRL = Timing(c, DRAM_tRL), tWL = Timing(c, DRAM_tWL);
  const uint64_t t0 = RoundUp(time, tCK);
  MemRank* R = t->rank;
  DramBank* B = t->bank;
  const MemPort* P = t->port;
  const int k = t->cmd;
  if (P->last_column_time > t0) return false;
  if (c->rank2rank_delay && P->last_rank != R->id && P->last_column_time + c->rank2rank_delay > t0) return false;
  // The earliest column time that keeps the data bus in order (signed: it
  // may lie before time 0).
  const int64_t m = static_cast<int64_t>(std::max(B->busy_until, P->data_bus_free)) - static_cast<int64_t>(tRL) +
                    (k == 1 ? static_cast<int64_t>(tCK) : 0);
  const bool last_bank = R->banks && R->last_bank == BankIndex(R, B);
  uint64_t C = 0, a = 0;
  t->row_state = 1;
  // Row hit: the column command can go at t0, so the gaps after the last column command and the
  // data bus decide.
  if (B->row_open_until > t0 && B->open_row == t->row) {
    if (B->last_cmd == k) {
      if (B->last_column_time + Timing(c, DRAM_tCCD) > t0) return false;
    } else if (B->last_cmd == DRAM_CMD_WRITE && k == 0) {
      if (B->busy_until + Timing(c, DRAM_tWTR) > t0) return false;
    } else if (B->last_cmd == DRAM_CMD_READ && k == 1) {
      if (t0 + tWL < B->busy_until + Timing(c, DRAM_RD_WR_GAP)) return false;
    }
    bool settled = false;
    // When this bank was also the rank's last one, the bank checks above already cover the gap.
    if (!last_bank) {
      if (R->last_cmd == k) {
        if (R->last_column_time + Timing(c, DRAM_tCCD) > t0) return false;
      } else if (R->last_cmd == DRAM_CMD_WRITE && k == 0) {
        if (R->last_column_time + Timing(c, DRAM_WR_TO_RD) > t0 || m > static_cast<int64_t>(t0)) return false;
        settled = true;
      } else if (R->last_cmd == DRAM_CMD_READ && k == 1) {
        if (R->last_column_time + Timing(c, DRAM_RD_TO_WR) > t0) return false;
      }
    }
    if (!settled && m > static_cast<int64_t>(t0)) return false;
    C = t0;
    t->row_state = 0;
  } else {
    // Another row is open, so a precharge starts at t0. With t0 = 100, tRP = 10 and tRCD = 12, the
    // activate is at 110 and the column command at 122.
    if (B->row_open_until > t0) {
      if (B->last_activate + Timing(c, DRAM_tRAS) > t0) return false;
      if (B->last_cmd != DRAM_CMD_READ) {
        if (B->busy_until + Timing(c, DRAM_tWR) > t0) return false;
      } else if (B->last_column_time + Timing(c, DRAM_RD_TO_PRE) > t0) {
        return false;
      }
      a = t0 + Timing(c, DRAM_tRP);
      if (B->last_cmd == DRAM_CMD_READ && a < B->busy_until) return false;
      if (B->last_activate + Timing(c, DRAM_tRC) > a) return false;
      C = a + Timing(c, DRAM_tRCD);
      if (m > static_cast<int64_t>(C)) return false;
      t->row_state = 2;
      if (!last_bank) {
        if (R->last_activate + Timing(c, DRAM_tRRD) > a) return false;
      } else if (B->last_activate + Timing(c, DRAM_tRC) > a) {
        return false;
      }
    } else {
      // The row is closed, so the activate goes at t0, but the earlier precharge must have had
      // time to finish.
      a = t0;
      C = a + Timing(c, DRAM_tRCD);
      if (m > static_cast<int64_t>(C)) return false;
      if (B->last_cmd == DRAM_CMD_WRITE) {
        if (B->busy_until + Timing(c, DRAM_tWR) + Timing(c, DRAM_tRP) > t0) return false;
      } else if (B->last_column_time + Timing(c, DRAM_tAL) + Timing(c, DRAM_tRTP_RP) > t0) {
        return false;
      }
      if (last_bank) {
        if (B->last_activate + Timing(c, DRAM_tRC) > t0) return false;
      } else {
        if (R->last_cmd == DRAM_CMD_WRITE && k == 0 && C < R->last_column_time + Timing(c, DRAM_WR_TO_RD)) return false;
        if (R->last_cmd == DRAM_CMD_READ && k == 1 && C < R->last_column_time + Timing(c, DRAM_RD_TO_WR)) return false;
        if (R->last_activate + Timing(c, DRAM_tRRD) > t0) return false;
      }
    }
    // faw holds the rank's last four activates and faw_index points at the oldest, so a fifth
    // activate must come at least tFAW after it.
    if (R->faw[R->faw_index] + Timing(c, DRAM_tFAW) > a) return false;
  }
  if (k == 0) return DRAM_read_return_ok(mu, t->channel, t->chip2dram + RoundUp(C + tRL, c->pin_period));
  return MuConfig_Flag(c, MU_WR_DATA_FIRST) || RoundUp(C + tWL, c->pin_period) >= *t->channel->wr_bus_free + t->chip2dram;
}

// Books an access that starts at S and updates bank, rank and port. It checks no timing itself;
// DRAM_bank_ready has to agree beforehand. Returns when read data starts, or when write data ends.
uint64_t DRAM_access(const MuConfig* c, MemRank* R, DramBank* B, uint32_t len, uint64_t row, int k, int keep,
                     uint64_t S) {
  uint64_t C = 0;
  bool hit = false;
  auto activate = [&](uint64_t a) {
    B->last_activate = R->last_activate = a;
    R->faw[R->faw_index] = a;
    R->faw_index = static_cast<uint16_t>((R->faw_index + 1) & 3);
    C = a + Timing(c, DRAM_tRCD);
  };
  if (S < B->row_open_until) {
    if (B->open_row == row) {
      C = S;
      hit = true;
      ++(k == 0 ? B->read_hits : B->write_hits);
    } else {
      ++(k == 0 ? B->read_misses : B->write_misses);
      activate(S + Timing(c, DRAM_tRP));
    }
  } else {
    activate(S);
  }
  const uint64_t X = Bursts(c, len) * c->burst_time;
  uint64_t result = 0;
  // With C = 122, tRL = 14 and X = 8, a read returns 136 and keeps the bank busy until 144.
  if (k == 0) {
    B->busy_until = C + Timing(c, DRAM_tRL) + X;
    result = C + Timing(c, DRAM_tRL);
    // Switches and same-bank hits are counted against the previous command and bank, so last_cmd
    // and last_bank must be overwritten afterwards.
    if (B->last_cmd == DRAM_CMD_WRITE) ++B->switches[1];
    if (R->last_cmd == DRAM_CMD_WRITE) ++R->switches[1];
  } else {
    B->busy_until = C + Timing(c, DRAM_tWL) + X;
    result = B->busy_until;
    if (B->last_cmd == DRAM_CMD_READ) ++B->switches[0];
    if (R->last_cmd == DRAM_CMD_READ) ++R->switches[0];
  }
  const uint16_t index = BankIndex(R, B);
  if (R->last_bank == index) ++R->same_bank[hit ? 1 : 0];
  if (keep) {
    B->open_row = row;
    B->row_open_until = B->busy_until + c->dram.row_lifetime;
  } else {
    // Zero lies before any later time, so the next access finds the row closed.
    B->row_open_until = 0;
  }
  R->last_bank = index;
  R->port->last_column_time = C;
  R->port->data_bus_free = B->busy_until;
  B->last_column_time = R->last_column_time = C;
  B->last_cmd = R->last_cmd = static_cast<uint16_t>(k);
  return result;
}

void DRAM_refresh(const MuConfig* c, MemRank* R, uint64_t now) {
  DramBank* banks = MemRank_banks_new(R);
  const uint16_t K = c->banks_per_rank ? c->banks_per_rank : 1;
  const uint64_t tREFI = Timing(c, DRAM_tREFI);
  // Whole intervals missed while the rank was not looked at. With next_refresh 1000, tREFI 500 and
  // now 2300, n is 2: two banks are closed and next_refresh becomes 2000, then 2500 after the
  // refresh below.
  const uint64_t n = tREFI && now > R->next_refresh ? (now - R->next_refresh) / tREFI : 0;
  if (n > 0) {
    for (uint64_t i = 0; i < std::min<uint64_t>(n, K); ++i) banks[(R->refresh_index + i) % K].row_open_until = 0;
    R->refresh_index = static_cast<uint16_t>((R->refresh_index + n) % K);
    R->next_refresh += n * tREFI;
  }
  uint64_t M = 0;
  for (uint16_t b = 0; b < K; ++b) {
    DramBank& B = banks[b];
    B.busy_until = std::max(B.busy_until, R->next_refresh);
    // Open rows are closed first and cost a precharge, so M, the latest busy time of all banks,
    // includes it. The bank that is due starts its refresh only after M.
    if (B.row_open_until > now) {
      B.last_cmd = DRAM_CMD_REFRESH;
      B.row_open_until = 0;
      B.busy_until += Timing(c, DRAM_tRP);
    }
    M = std::max(M, B.busy_until);
  }
  DramBank& due = banks[R->refresh_index];
  due.last_cmd = DRAM_CMD_REFRESH;
  due.busy_until = std::max(due.busy_until, M + Timing(c, DRAM_tRFC));
  R->last_cmd = DRAM_CMD_REFRESH;
  R->next_refresh += tREFI;
  R->refresh_index = static_cast<uint16_t>((R->refresh_index + 1) % K);
}

// Puts up to bits of write data into the frame at T and returns 1 if the frame carried any. It
// finishes the streaming write first, then may start one more.
int MU_fill_frame(MuModel* mu, MemChannel* ch, uint64_t T, int64_t bits) {
  const MuConfig* c = mu->config;
  if (c->hub_wr_buffers == 0) return 0;
  int result = 0;
  if (MuTrans* w = ch->streaming_write) {
    if (bits < static_cast<int64_t>(w->db)) {
      w->db = static_cast<uint32_t>(w->db - bits);
      return 1;
    }
    // If 30 bits were left and the frame has 100, the other 70 go to the next write. dc = 0 marks
    // the data as fully sent, which MU_select_from_queue and MU_cmd_out test.
    bits -= w->db;
    w->dc = 0;
    w->db = 0;
    MU_write_release(mu, w, T + FrameTime(c));
    mu->stats.latency[w->src < MU_SOURCES ? w->src : 0][w->kind < MU_LATENCY_KINDS ? w->kind : 0].wr_sent +=
        T + FrameTime(c) - w->sc;
    ch->streaming_write = nullptr;
    result = 1;
  }
  // The first write of a set, from its head, whose data may stream now.
  MuTrans* best = nullptr;
  MemQ* best_q = nullptr;
  MuTrans* best_passed = nullptr;
  const uint16_t ports = MuConfig_Flag(c, MU_PER_PORT_REORDERQ) ? c->ports_per_array : 1;
  for (uint16_t p = 0; ch->arrays && p < ports; ++p) {
    MemPort* port = &ch->arrays[0].ports[p];
    if (port->free_hub_wr_buffers == 0) continue;
    MemQ* q = SetOf(mu, port)->writeq;
    MuTrans* passed = nullptr;
    for (MuTrans* w = q->head; w; w = w->qnext) {
      if (w->do_ != 0) continue;
      if (w->c > T) {
        // Remembers the first write whose time has not come yet, in case a later one streams ahead
        // of it.
        if (!passed) passed = w;
        continue;
      }
      // Among the ports' candidates, the one with the earliest time wins.
      if (!best || w->c < best->c) {
        best = w;
        best_q = q;
        best_passed = passed;
      }
      break;
    }
  }
  if (!best || !best->port || best->port->free_hub_wr_buffers == 0) {
    if (bits > 0) mu->stats.unused_frame_bits += static_cast<uint64_t>(bits);
    return result;
  }
  // The chosen write moves ahead of those it overtook, so writes stand in the queue in the order
  // their data streams.
  if (best_passed) MemQ_move_before(best_q, best, best_passed);
  mu->stats.latency[best->src < MU_SOURCES ? best->src : 0][best->kind < MU_LATENCY_KINDS ? best->kind : 0].wr_out +=
      T - best->sc;
  --best->port->free_hub_wr_buffers;
  best->do_ = 1;
  // A write must outlast the frame it starts in, since its end is handled only on a later call.
  if (bits >= static_cast<int64_t>(best->db)) INTERNAL_ERROR(__FILE__, __LINE__, "MU_fill_frame: a write is smaller than a frame!");
  best->db = static_cast<uint32_t>(best->db - bits);
  ch->streaming_write = best;
  return 1;
}

void MU_write_release(MuModel* mu, MuTrans* w, uint64_t T) {
  const MuConfig* c = mu->config;
  // Test requests hold no command-list slot to give back.
  if (c->sn_ack_wr_delay && w->src != MU_SRC_INJECT && w->iq) {
    // Cleared so that the slot is given back once.
    w->iq = 0;
    const uint64_t r = RoundUp(T, c->mu_period) + c->sn_ack_wr_delay;
    if (r > Now(mu)) {
      const bool was_empty = mu->wr_release_head == mu->wr_release_tail;
      mu->wr_release_time[mu->wr_release_tail] = r;
      mu->wr_release_value[mu->wr_release_tail] = w->kind;
      mu->wr_release_tail = static_cast<uint16_t>((mu->wr_release_tail + 1) & mu->wr_release_mask);
      // Tail meeting head would look like an empty ring, so one slot must stay free.
      if (mu->wr_release_tail == mu->wr_release_head)
        INTERNAL_ERROR(__FILE__, __LINE__, "WR release FIFO overflows.");
      // Only the first entry sets the wake-up time.
      if (was_empty && mu->wr_release_job) counter_clear_at(job_counter(mu->wr_release_job), r);
    } else {
      MU_release_kind(mu, w->kind);
    }
  }
  MemQSet* set = SetOf(mu, w->port);
  // Few free hub buffers make a write burst due, unless one is running.
  if (w->port && w->port->free_hub_wr_buffers <= c->wr_trigger_size && set->do_writes < 1) WriteBurstDue(c, set);
}

// t->c must already hold the completion time. A non-null slot at the tail means the ring is full.
void MU_dram_done_push(MuTrans* t) {
  MemChannel* ch = t->channel;
  if (ch->done_ring[ch->done_tail]) INTERNAL_ERROR(__FILE__, __LINE__, "DRAM_done_queue overflows");
  const bool was_empty = ch->done_head == ch->done_tail;
  ch->done_ring[ch->done_tail] = t;
  if (was_empty && ch->done_job) {
    const uint64_t now = tsim_now(ch->done_job->sim);
    counter_clear_at(job_counter(ch->done_job), t->c > now ? t->c : now);
  }
  ch->done_tail = static_cast<uint16_t>((ch->done_tail + 1) & ch->done_mask);
}

void MU_inject_done(MuModel* mu, MuTrans* t, uint64_t S, uint64_t F) {
  const MuConfig* c = mu->config;
  const uint64_t mu_p = c->mu_period ? c->mu_period : 1, pin_p = c->pin_period ? c->pin_period : 1;
  // The completion time of a read includes beat_time, which is taken out so that the printed
  // latency ends when the data arrives.
  if (t->cmd == 0) F -= RoundUp(c->beat_time, mu_p);
  MESSAGE("PA=0x%016llX-%c(%lld), took %lld cycles ", static_cast<ull>(t->addr), t->kind == MU_KIND_READ ? 'R' : 'W',
          static_cast<ll>(t->sc / mu_p), static_cast<ll>((F - S) / pin_p));
  MESSAGE("(%lld, %lld)\n", static_cast<ll>(S / pin_p), static_cast<ll>(F / pin_p));
  // Conflict records are released before t returns to the pool; the caller must not use t
  // afterwards.
  MU_free_conflicts(mu, t);
  t->sc = 0;
  FastMalloc_Free(mu->trans_pool, t);
}
