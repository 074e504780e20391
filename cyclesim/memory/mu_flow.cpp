// Request kinds and the road of a request through a memory controller.
#include "cyclesim/memory/mu_flow.h"

#include <algorithm>
#include <cstring>

#include "common/machines/machine/generic_machine.h"
#include "common/machines/record/machine_record.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/core/emitter/emitter.h"
#include "common/tsim/src/tsim.h"
#include "common/tsim/src/tsim_gate.h"
#include "common/tsim/src/tsim_port.h"
#include "common/utils/debug_flags.h"
#include "common/utils/fast_malloc.h"
#include "common/utils/guest_endian.h"
#include "common/utils/sim_error.h"
#include "common/utils/str_utils.h"
#include "common/utils/tracked_alloc.h"
#include "cyclesim/bus/bus_model.h"
#include "cyclesim/bus/bus_trans.h"
#include "cyclesim/memory/mu_config.h"
#include "cyclesim/memory/mu_dram.h"
#include "cyclesim/memory/mu_model.h"
#include "tools/emit_reader/emit_data.h"

// Indexed by bus command. Values 0, 1 and 2 are the kinds that kKindNames calls Read, Write and
// RMW; 3 and 4 have no name there. MU_request_kind looks a command up in the configuration's
// `cmd_kind`, which must have MU_BUS_CMDS one-byte entries.
const uint8_t MU_Cmd_Kind[MU_BUS_CMDS] = {
    0, 0, 0, 0, 3, 3, 0, 0,  // READ .. PREF_INJECT
    4, 1, 1, 1, 2, 4, 2, 4,  // KILL_INJECT .. CLEAN
    4, 4, 4, 4, 4, 4, 4, 4,  // FLUSH .. TLBIE
    4, 4, 4, 4, 4, 4, 4, 4,  // LAR .. Invl
};

// One element of the directory: the marks of 4,096 bytes' worth of blocks.
struct MuDirHashElm {
  // Next element in the same chain. DirByte puts new elements at the front.
  MuDirHashElm* next;
  uint64_t tag;
  // One byte packs the marks of several neighbouring blocks, `dir_bits` wide each. With 2 bits per
  // mark and four marks per byte, block 5 is in byte 1 at shift 2.
  uint8_t marks[4096];
};

namespace {

using ull = unsigned long long;

const ValueName kKindNames[] = {{0, "Read"}, {1, "Write"}, {2, "RMW"}, {0, nullptr}};
const ValueName kSourceNames[] = {{0, "none"}, {1, "Bus"}, {2, "MCache"}, {3, "NMP"},
                                  {4, "XU"},   {5, "INJECT"}, {0, nullptr}};

// An AMO that may not run: its write part writes nothing.
constexpr uint8_t kAmoRefused = 2;

uint64_t Now(const MuModel* mu) { return tsim_now(mu->machine->sim); }
// Rounds up to a multiple of `p`: 13 with a period of 5 gives 17 / 5 * 5 = 15, and 15 stays 15. A
// period of 0 or 1 leaves the value as it is, so there is no division by zero.
uint64_t RoundUp(uint64_t v, uint64_t p) { return p > 1 ? (v + p - 1) / p * p : v; }
// A zero period counts as one tick. The FIFO jobs delay by this value between turns, so it has to
// move time forward.
uint64_t MuPeriod(const MuConfig* c) { return c->mu_period ? c->mu_period : 1; }
uint64_t PinPeriod(const MuConfig* c) { return c->pin_period ? c->pin_period : 1; }
uint64_t BusPeriod(const MuConfig* c) { return c->bus_domain && c->bus_domain->scale ? c->bus_domain->scale : 1; }
bool Flag(const MuModel* mu, uint16_t f) { return MuConfig_Flag(mu->config, f); }
uint32_t Block(const MuModel* mu) {
  const uint64_t b = mu->machine ? mu->machine->coherence_block_size : 0;
  return b ? static_cast<uint32_t>(b) : 128;
}
// The scoreboard works on block numbers. The shift equals a division only for a power-of-two block
// size: with 128-byte blocks, address 0x1280 has key 0x25.
uint64_t Key(const MuModel* mu, uint64_t local) { return local >> __builtin_ctz(Block(mu)); }
bool BusDebug() { return DebugFlag_IsOn(DEBUG_MU) && DebugFlag_IsOn(DEBUG_BUS); }

// This controller's own answer inside the bus transaction. The snoop writes it and
// MU_process_cresp reads it back, so it also remembers whether a command list place was reserved.
uint32_t& Resp(MuModel* mu, BusTrans* bt) { return bt->parts[mu->bus->id].resp[mu->agent_id]; }

// A source or kind outside the table is counted under index 0 instead of indexing past the end.
MuLatency& Lat(MuModel* mu, const MuTrans* t) {
  return mu->stats.latency[t->src < MU_SOURCES ? t->src : 0][t->kind < MU_LATENCY_KINDS ? t->kind : 0];
}
void Sample(Stat_Accum& a, uint64_t v) {
  ++a.count;
  a.sum += v;
}

// A time already past is raised to now. A wake-up says no more than "look again", so the jobs test
// their queue and the head's due time for themselves.
void Wake(tsim_job* job, uint64_t time) {
  if (!job) return;
  const uint64_t now = tsim_now(job->sim);
  counter_clear_at(job_counter(job), time > now ? time : now);
}
// Returns when some Wake has thawed the job. Every caller sits in a loop and tests its condition
// again afterwards, because a wake-up doesn't prove that there is work.
void Sleep() {
  tsim_job* self = tsim_globals.current_job;
  job_set_frozen(self, 1);
  job_wait_thawed(self);
}
// The job's next period, after which its loop finds its queue empty (`idle`
// holds) and sleeps, or goes on. When the queue is empty as the period
// ends, the job sleeps there and then without being resumed first; a wake
// in the period leaves its count cleared, so it is resumed as before.
void DelayThenSleepIfIdle(uint64_t ticks, int (*idle)(void*), MuModel* mu) {
  tsim_job* self = tsim_globals.current_job;
  job_set_frozen(self, 1);
  if (!current_delay_then_wait(ticks, job_counter(self), idle, mu)) job_set_frozen(self, 0);
}
int ReflectIdle(void* argument) { return static_cast<MuModel*>(argument)->reflect_head == nullptr; }
int CrespIdle(void* argument) { return static_cast<MuModel*>(argument)->cresp_head == nullptr; }
void WaitUntil(const MuModel* mu, uint64_t time) {
  if (time > Now(mu)) current_wait_until(time);
}

// Valid after Decode has set the port. A transaction without a port, or whose port has no queue
// set, uses the first set.
MemQSet* SetOf(MuModel* mu, const MuTrans* t) { return t->port && t->port->qset ? t->port->qset : &mu->qsets[0]; }
bool HasSpeculativeQueue(const MuModel* mu) { return mu->config->mc_specq_size > 0; }

bool IsClaim(uint16_t cmd) { return cmd == MU_CMD_DCLAIM || cmd == MU_CMD_DCLAIMZ; }
uint8_t KindOf(const MuModel* mu, const BusTrans* bt) { return MU_request_kind(mu->config, bt->cmd, bt->length); }

// Would a request of this kind start before its combined response?
bool StartsEarly(const MuModel* mu, const BusTrans* bt, int kind) {
  if (IsClaim(bt->cmd) || Flag(mu, MU_DUMMY)) return false;
  if (kind == MU_KIND_READ) {
    switch (mu->config->read_early_start) {
      case MU_EARLY_ALWAYS: return true;
      case MU_EARLY_NEVER: return false;
      default: return (bt->flags & MU_BT_MARKED) != 0;
    }
  }
  return kind == MU_KIND_RMW && Flag(mu, MU_SNOOP_START_RMW);
}

// DRAM accesses needed for `len` bytes, rounded up. With a minimum access of 32 bytes, 1 byte
// takes 1 unit, 33 bytes take 2 and 128 take 4. The log2 field must match the minimum access.
uint64_t Units(const MuConfig* c, uint32_t len) {
  return (uint64_t{len} + c->channel_min_access - 1) >> c->log2_min_access;
}

// The position of the transaction's local address in the channel tree.
void Decode(MuModel* mu, MuTrans* t) {
  const MuConfig* c = mu->config;
  const uint64_t local = t->local_addr;
  MemChannel* channel = &mu->channels[((local >> c->channel_shift) & c->channel_mask) % c->channels_per_mc];
  const uint32_t a = ((local >> c->array_shift) & c->array_mask) % c->arrays_per_channel;
  MemArray* array = &channel->arrays[a];
  MemRank* rank = &array->ranks[((local >> c->rank_shift) & c->rank_mask) % c->ranks_per_array];
  t->channel = channel;
  t->rank = rank;
  t->port = rank->port;
  t->bank = &MemRank_banks_new(rank)[((local >> c->bank_shift) & c->bank_mask) % c->banks_per_rank];
  t->row = local >> c->row_shift;
  t->chip2dram = MU_chip2dram(c, a);
}

// The record comes back zeroed, and `sc` == 0 is also the mark of a released record. The caller
// has to stamp `sc` with the current time, or ReleaseRecord will warn and not give the record
// back.
MuTrans* NewRecord(MuModel* mu) {
  auto* t = static_cast<MuTrans*>(FastMalloc_Alloc(mu->trans_pool));
  std::memset(t, 0, sizeof *t);
  return t;
}

// Gives a record back to the pool once.
void ReleaseRecord(MuModel* mu, MuTrans* t) {
  if (t->sc == 0) {
    WARNING(2, "MU: Releasing a released mu trans");
    return;
  }
  // Younger requests may still hold conflict records that point here with the old `sc`. Clearing
  // it makes MuConflict_Live false for them, so they stop waiting for a request that is gone.
  t->sc = 0;
  MU_free_conflicts(mu, t);
  FastMalloc_Free(mu->trans_pool, t);
}

// A linear search of the in-flight list. Squashed transactions have a null `bus_trans` and
// translation reads are never linked in, so neither can be found by a live bus transaction.
MuTrans* FindTrans(MuModel* mu, const BusTrans* bt) {
  for (MuTrans* t = mu->inflight_head; t; t = t->next)
    if (t->bus_trans == bt) return t;
  return nullptr;
}

MCM* FirstMcm(GenericMachine* m) {
  return m && m->mcms && m->mcm_count > 0 ? m->mcms[0] : nullptr;
}

// The MU_READ and MU_WRITE records.
void QueueEvent(MuModel* mu, const MuTrans* t, int tag) {
  if (!Emitter_Tag_Enabled(tag)) return;
  emit_data* record = emitter_next_record();
  if (!record) return;
  // Used when the machine has no MCM: the record header is filled from an MCM, so a local one that
  // carries just the machine is passed.
  MCM stand{};
  MCM* mcm = FirstMcm(mu->machine);
  if (!mcm) {
    stand.machine = mu->machine;
    mcm = &stand;
  }
  emitter_fill_header_mcm(record, tag, mcm);
  std::memset(record->payload.bytes, 0, sizeof record->payload.bytes);
  static_assert(sizeof(TRID) <= sizeof record->payload.transaction.trid, "a TRID fits its field");
  std::memcpy(record->payload.transaction.trid, &t->trid, sizeof(TRID));
  record->payload.transaction.source = t->src;
  record->payload.transaction.address = t->addr;
  record->payload.transaction.length = t->len;
  Emitter_Publish(record);
  // The machine's memory-access echo (call-through code 38) shows each read
  // recorded.
  if (tag == TAG_MU_READ && Machine_Address_Echo(mu->machine))
    MESSAGE("\nMU read address real 0x%016llX", static_cast<unsigned long long>(t->addr));
}

// ---------------------------------------------------------------------------
// The FIFOs into the reorder queues.

void ReflectPush(MuModel* mu, MuTrans* t) {
  const uint64_t now = Now(mu);
  Lat(mu, t).fifo += now - t->sc;
  Sample(mu->stats.reflect_fifo, mu->reflect_count);
  t->c += mu->config->spec_to_rq_delay;
  t->qnext = nullptr;
  const bool was_empty = mu->reflect_head == nullptr;
  if (mu->reflect_tail) mu->reflect_tail->qnext = t; else mu->reflect_head = t;
  mu->reflect_tail = t;
  ++mu->reflect_count;
  // With older entries ahead, the job already has a head to wait for, and a later arrival does not
  // change when that head is due.
  if (was_empty) Wake(mu->reflect_job, t->c);
  MU_trace(mu, t, "RFLCT-FIFO", t->c);
}

// Keeps the list sorted by due time, with equal times in arrival order: a new entry due at 20 goes
// behind those due at 10, 20 and 20. MU_cresp_job relies on this when it stops scanning at the
// first entry that is not yet due.
void CrespPush(MuModel* mu, MuTrans* t) {
  const uint64_t now = Now(mu);
  Lat(mu, t).fifo += now - t->sc;
  Sample(mu->stats.cresp_fifo, mu->cresp_count);
  // The delay counts from now when the old time has passed: time 90, now 100 and delay 5 give 105.
  t->c = std::max(t->c, now) + mu->config->cl_to_rq_delay;
  MuTrans* before = nullptr;
  for (MuTrans* u = mu->cresp_head; u && u->c <= t->c; u = u->qnext) before = u;
  t->qnext = before ? before->qnext : mu->cresp_head;
  if (before) before->qnext = t; else mu->cresp_head = t;
  if (!t->qnext) mu->cresp_tail = t;
  ++mu->cresp_count;
  // Only a new head changes the earliest due time, so other positions need no wake-up.
  if (mu->cresp_head == t) Wake(mu->cresp_job, t->c);
  MU_trace(mu, t, "CRESP-FIFO", t->c);
}

// The caller must already hold a slot of the gate that belongs to `q`. This function does not
// enter one.
void QueueIn(MuModel* mu, MuTrans* t, MemQ* q, const char* label, int tag, bool writes) {
  const MuConfig* c = mu->config;
  MU_trace(mu, t, label, t->c);
  QueueEvent(mu, t, tag);
  // The queues are sorted by descending `pri`, so the write half of an RMW goes ahead of plain
  // writes: 1 becomes 5 and 3 becomes 7.
  if (writes && t->kind == MU_KIND_RMW) t->pri = static_cast<uint16_t>(t->pri | 4);
  MemQSet* set = SetOf(mu, t);
  // The delay is charged only when the set already holds requests, so the count must be raised
  // after this test and not before it.
  if (set->count) t->c += c->reorderq_delay;
  t->c = RoundUp(t->c, PinPeriod(c));
  ++set->count;
  if (writes) MemQ_insert_write(q, t); else MemQ_insert(q, t);
  // Waking the sequencer before the command bus is free would gain nothing, so the later of the
  // two times is used.
  MU_sequencer_wake(set, std::max(t->c, *t->channel->cmd_bus_free));
}

void ReadqIn(MuModel* mu, MuTrans* t) { QueueIn(mu, t, SetOf(mu, t)->readq, "READQ-IN  ", TAG_MU_READ, false); }
void SpecqIn(MuModel* mu, MuTrans* t) { QueueIn(mu, t, SetOf(mu, t)->specq, "SPECQ-IN  ", TAG_MU_READ, false); }
void WriteqIn(MuModel* mu, MuTrans* t) { QueueIn(mu, t, SetOf(mu, t)->writeq, "WRITEQ-IN ", TAG_MU_WRITE, true); }

// ---------------------------------------------------------------------------
// The translation unit.

void XlateDone(MuModel* mu, MuTrans* t, int code);

uint64_t Page(uint64_t pa) { return pa >> 12; }

// The set is picked with a mask, so `sets` must be a power of two. A hit refreshes `last_use`,
// which XlateInsert reads to choose its victim. With no cache every lookup misses.
bool XlateLookup(MuModel* mu, uint64_t page) {
  XlateCache* x = mu->xlate->cache;
  if (!x || x->sets == 0) return false;
  XlateCacheEntry* set = &x->entries[(page & (x->sets - 1)) * x->associativity];
  for (uint32_t w = 0; w < x->associativity; ++w) {
    if (set[w].tag == page) {
      set[w].last_use = Now(mu);
      return true;
    }
  }
  return false;
}

void XlateInsert(MuModel* mu, uint64_t page) {
  XlateCache* x = mu->xlate->cache;
  if (!x || x->sets == 0) return;
  XlateCacheEntry* set = &x->entries[(page & (x->sets - 1)) * x->associativity];
  // The least recently used way is replaced, and the lowest way wins a tie: last uses of 40, 15
  // and 15 pick way 1.
  uint32_t victim = 0;
  for (uint32_t w = 1; w < x->associativity; ++w)
    if (set[w].last_use < set[victim].last_use) victim = w;
  set[victim].tag = page;
  set[victim].last_use = Now(mu);
}

void XlateSubmit(MuModel* mu, MuTrans* t) {
  XlateUnit* x = mu->xlate;
  // 7 marks a transaction as already handed to the unit. Write data that arrives during the
  // translation leads to a second call, which must not link the transaction again; XlateDone then
  // finds it ready and moves it on.
  if (!x || t->xlate == 7) return;
  t->xlate = 7;
  Sample(mu->stats.xlate_waitq, x->count);
  // Stays raised until XlateDone, so the count covers requests waiting for a lookup and those
  // waiting for a miss.
  ++x->count;
  t->qnext = nullptr;
  const bool was_empty = x->wait_head == nullptr;
  if (x->wait_tail) x->wait_tail->qnext = t; else x->wait_head = t;
  x->wait_tail = t;
  // The lookup latency is paid through this wake-up time. MU_xlate_job itself doesn't compare any
  // due time.
  if (was_empty) Wake(x->job, Now(mu) + mu->config->xlate_latency);
}

void XlateMiss(MuModel* mu, MuTrans* t) {
  const MuConfig* c = mu->config;
  XlateUnit* x = mu->xlate;
  const uint64_t now = Now(mu);
  MuTrans* r = NewRecord(mu);
  r->src = MU_SRC_XU;
  r->kind = MU_KIND_READ;
  // One 128-byte line serves 512 KB of addresses, 128 pages: 0x180000 >> 19 is 3, so the read goes
  // to 0x180. Misses on different pages can therefore share a line.
  r->addr = (t->addr >> 19) << 7;
  r->len = static_cast<uint16_t>(Block(mu));
  r->sc = now;
  r->c = now + c->xlate_lmq_cycles;
  // In a translation read this field holds the waiting MuTrans and not a BusTrans. MU_SRC_XU tells
  // them apart, and XlateFillDone casts it back.
  r->bus_trans = t;
  r->data_ptr = MuTrans_Data(r);
  r->pri = 1;
  // Nobody will confirm this read later, so it is ready from the start and MU_chip_in will not
  // send it round again.
  r->ready = 1;
  r->do_ = 1;
  r->dc = Units(c, r->len) * c->pin_rd_cycles;
  r->local_addr = MU_local_address(c, r->addr);
  Decode(mu, r);
  int free_slot = -1;
  for (uint32_t i = 0; i < x->miss_size; ++i) {
    MuTrans* m = x->misses[i];
    if (m && m->addr == r->addr) {
      // The line is on its way: wait behind the read that fetches it.
      r->next = m->next;
      // `next` is free to carry this chain because translation reads are not on the in-flight
      // list. A merged read takes neither a miss slot nor a place in the gate.
      m->next = r;
      ++mu->stats.xlate_merges;
      return;
    }
    if (!m && free_slot < 0) free_slot = static_cast<int>(i);
  }
  if (free_slot < 0) INTERNAL_ERROR(__FILE__, __LINE__, "No free miss queue slot.");
  x->misses[free_slot] = r;
  // Entered once per occupied slot. XlateFillDone leaves it once for the read that owns the slot
  // and not for the merged ones, so the two must stay paired.
  gate_enter(x->gate);
  Sample(mu->stats.xlate_missq, x->count);
  ++mu->stats.xlate_misses;
  CrespPush(mu, r);
}

void XlateFillDone(MuModel* mu, MuTrans* r) {
  XlateUnit* x = mu->xlate;
  auto* t = static_cast<MuTrans*>(r->bus_trans);
  mu->stats.xlate_miss_time += Now(mu) - r->sc;
  // The page of the request that led the miss enters the cache. Merged requests are completed
  // below without an insert of their own.
  if (t) XlateInsert(mu, Page(t->addr));
  if (t) XlateDone(mu, t, 1);
  for (MuTrans* u = r->next; u;) {
    // Read before ReleaseRecord, which gives `u` back to the pool.
    MuTrans* next = u->next;
    mu->stats.xlate_merge_time += Now(mu) - u->sc;
    if (u->bus_trans) XlateDone(mu, static_cast<MuTrans*>(u->bus_trans), 2);
    ReleaseRecord(mu, u);
    u = next;
  }
  r->next = nullptr;
  for (uint32_t i = 0; i < x->miss_size; ++i)
    if (x->misses[i] == r) x->misses[i] = nullptr;
  gate_leave(x->gate);
  // Released directly and not through MU_trans_done: a translation read was never counted in the
  // command list, entered in the scoreboard or linked into the in-flight list.
  ReleaseRecord(mu, r);
}

// `code` is only traced: 0 for a hit or perfect translation, 1 for the request that led a miss, 2
// for a merged one.
void XlateDone(MuModel* mu, MuTrans* t, int code) {
  const MuConfig* c = mu->config;
  if (DebugFlag_IsOn(DEBUG_MU_XLATE))
    DEBUG_MESSAGE("MU_XLATE", nullptr, nullptr, "Xlate-%d: 0x%016llX %d", mu->index, static_cast<ull>(t->addr), code);
  if (mu->xlate->count) --mu->xlate->count;
  // Must be cleared before the routing below. A write still without data is left alone here, and
  // MU_recv_write_data queues it later because it finds `xlate` at 0.
  t->xlate = 0;
  t->c = Now(mu) + c->xlate_walk_cycles;
  if (t->kind == MU_KIND_READ) ++mu->stats.sw_read_xlates;
  else if (t->kind == MU_KIND_WRITE) ++mu->stats.sw_write_xlates;
  else ++mu->stats.sw_rmw_xlates;
  // The request was squashed while it waited for its translation. Nothing else holds it, so it
  // ends here.
  if (t->src == MU_SRC_NONE) {
    MU_trans_done(mu, t);
  } else if (t->ready) {
    CrespPush(mu, t);
  } else if (t->kind == MU_KIND_WRITE) {
    // The write data's arrival goes on with it.
  } else if (t->kind == MU_KIND_RMW && Flag(mu, MU_CRESP_START_RMW)) {
    CrespPush(mu, t);
  } else {
    // What remains are requests started at the snoop and not yet confirmed, and they go on through
    // the reflect FIFO.
    ReflectPush(mu, t);
  }
}

// ---------------------------------------------------------------------------
// The directory.

uint8_t* DirByte(MuModel* mu, uint64_t pa, uint32_t* shift) {
  MuDirTable* d = mu->directory;
  const uint64_t b = pa >> d->block_log2;
  const uint32_t chain = static_cast<uint32_t>((b >> d->chain_shift) & (MU_DIR_CHAINS - 1));
  const uint64_t tag = b >> d->tag_shift;
  MuDirHashElm* e = d->chains[chain];
  while (e && e->tag != tag) e = e->next;
  if (!e) {
    e = static_cast<MuDirHashElm*>(
        Tracked_Calloc(sizeof(MuDirHashElm), sizeof(MuDirHashElm), "MuDirHashElm", __FILE__, __LINE__));
    e->tag = tag;
    e->next = d->chains[chain];
    d->chains[chain] = e;
  }
  *shift = static_cast<uint32_t>((b & d->position_mask) * mu->config->dir_bits);
  return &e->marks[(b >> d->marks_log2) & 0xFFF];
}

// ---------------------------------------------------------------------------
// Read-modify-write.

void RmwWritePart(MuModel* mu, MuTrans* t) {
  const MuConfig* c = mu->config;
  t->c += c->rmw_cycles;
  // Pin time and bits come from the full length. MU_do_amo below may cut `len` to the element
  // size.
  const uint64_t units = Units(c, t->len);
  t->dc = units * c->pin_wr_cycles;
  t->db = static_cast<uint32_t>(units * c->write_data_bits + c->write_header_bits);
  mu->stats.wr_pin_cycles += t->dc;
  if (t->amo) {
    t->c += c->amo_fu_cycles;
    MU_do_amo(mu, t);
  }
  t->cmd = 1;
  t->do_ = 0;
  tsim_gate* gate = SetOf(mu, t)->write_gate;
  // If the write queue is full, the calling job blocks here until a slot is free. WriteqIn needs
  // the slot to be held already.
  if (!gate_try_enter(gate)) gate_enter(gate);
  WriteqIn(mu, t);
}

void RmwReady(MuModel* mu, MuTrans* t) {
  if (t->rd == 1) RmwWritePart(mu, t);
}

// Called when either half of an RMW leaves the DRAM; `cmd` == 1 tells the write half. The read
// half takes an out buffer, which is held until the write half is done.
void RmwDramDone(MuModel* mu, MuTrans* t) {
  if (t->cmd == 1) {
    if (t->iq == 1 && mu->outb_used) --mu->outb_used;
    // MU_trans_done gives the record back, so both values needed afterwards are copied first.
    auto* bt = static_cast<BusTrans*>(t->bus_trans);
    const uint8_t src = t->src;
    MU_trans_done(mu, t);
    if (bt && src == MU_SRC_BUS) Bus_trans_release(bt);
    return;
  }
  t->sc = t->c;
  if (t->src == MU_SRC_NONE) {
    MU_chip_in(mu, t);
    return;
  }
  // With no buffer free the data is dropped and the DRAM read is repeated. `issued` goes back to 0
  // because the request has to be picked again.
  if (mu->outb_used >= mu->outb_capacity) {
    ++mu->stats.amo_rbuf_retries;
    t->issued = 0;
    CrespPush(mu, t);
    return;
  }
  ++mu->outb_used;
  Sample(mu->stats.outq, mu->outb_used);
  t->rd = 1;
  if (t->ready) RmwWritePart(mu, t);
}

// ---------------------------------------------------------------------------
// Out buffers.

void OutbEnter(MuModel* mu, MuTrans* t) {
  // The buffer counted here is given back by MU_process_done once the bus has finished with the
  // data.
  const MuConfig* c = mu->config;
  ++mu->outb_used;
  Sample(mu->stats.outq, mu->outb_used);
  t->qnext = nullptr;
  if (mu->outb_tail) mu->outb_tail->qnext = t; else mu->outb_head = t;
  mu->outb_tail = t;
  MU_trans_track(mu, t, "Data enters out buffers");
  t->c = std::max(t->c, Now(mu)) + c->chip2ob_cycles;
  MU_trace(mu, t, "OUTB-IN   ", t->c);
  // The data reaches the bus on a bus clock edge. If it comes from the chip at 100, now is 104,
  // chip2ob is 3, the period 8 and ob2bus 2, then 107 is rounded to 112 and the data is due at
  // 114.
  t->c = RoundUp(t->c, BusPeriod(c)) + c->ob2bus_cycles;
  Wake(mu->outb_job, t->c);
}

// `t` is null in dummy mode, where no transaction record exists.
void SendData(MuModel* mu, BusTrans* bt, MuTrans* t) {
  // An inject without data puts nothing on the bus, so no done call will follow, and the
  // transaction, the bus record and the buffer are given back here.
  if (bt->cmd == MU_CMD_PREF_INJECT && (bt->flags & MU_BT_NO_DATA)) {
    if (t) MU_trans_done(mu, t);
    Bus_trans_release(bt);
    if (mu->outb_used) --mu->outb_used;
    return;
  }
  if (bt->cmd == MU_CMD_PREF_INJECT) {
    bt->parts[mu->bus->id].winner = bt->target;
    bt->src = static_cast<uint16_t>(mu->agent_id);
  }
  // The time the data left: the bus-holding time is counted from it.
  if (t) t->c = Now(mu);
  Bus_trans_track(bt, "MU", "Data sent to bus");
  bt->flags |= MU_BT_DATA_SENT;
  port_send_value(mu->bus->agents[mu->agent_id].data_req_port, nullptr, reinterpret_cast<uintptr_t>(bt));
}

// ---------------------------------------------------------------------------
// Early starts.

bool InReflectFifoPastHead(const MuModel* mu, const MuTrans* t) {
  for (const MuTrans* u = mu->reflect_head ? mu->reflect_head->qnext : nullptr; u; u = u->qnext)
    if (u == t) return true;
  return false;
}

// `t` must be in the FIFO. If it were not, the walk would run to the end and cut the last entry's
// link to whatever `t` points to.
void UnlinkReflect(MuModel* mu, MuTrans* t) {
  MuTrans* before = nullptr;
  for (MuTrans* u = mu->reflect_head; u && u != t; u = u->qnext) before = u;
  if (before) before->qnext = t->qnext; else mu->reflect_head = t->qnext;
  if (mu->reflect_tail == t) mu->reflect_tail = before;
  t->qnext = nullptr;
  if (mu->reflect_count) --mu->reflect_count;
}

bool QueueHolds(const MemQ* q, const MuTrans* t) {
  for (const MuTrans* u = q ? q->head : nullptr; u; u = u->qnext)
    if (u == t) return true;
  return false;
}

void ConfirmSpecRead(MuModel* mu, BusTrans* bt) {
  MuTrans* t = FindTrans(mu, bt);
  if (!t) INTERNAL_ERROR(__FILE__, __LINE__, "MU_confirm_spec_read: no matched transaction.");
  if (t->kind == MU_KIND_RMW) {
    bt->flags |= MU_BT_WAIT_DATA;
    // The write data may have arrived before the confirmation, when nobody was waiting for it, and
    // is then copied now. Otherwise the flag set above makes MU_recv_write_data do the copy.
    if (bt->flags & MU_BT_DATA_IN) {
      std::memcpy(MuTrans_Data(t), bt->data, std::min<uint32_t>(t->len, Block(mu)));
      t->ready = 1;
      RmwReady(mu, t);
    }
    return;
  }
  t->ready = 1;
  // The DRAM was faster than the combined response and MU_chip_in parked the read. This call
  // delivers it.
  if (t->rd == 1) MU_chip_in(mu, t);
}

// Takes back an early start. Where the transaction can be pulled out of a FIFO or queue it ends at
// once; elsewhere it is marked, and whoever handles it next finishes it.
void SquashSpecRead(MuModel* mu, BusTrans* bt) {
  MuTrans* t = FindTrans(mu, bt);
  if (!t) INTERNAL_ERROR(__FILE__, __LINE__, "MU_squash_spec_read: no matched transaction.");
  t->src = MU_SRC_NONE;
  t->ready = 1;
  // The bus transaction lives on without this controller. Dropping the pointer keeps later steps
  // from touching it and keeps FindTrans from matching this record.
  t->bus_trans = nullptr;
  if (InReflectFifoPastHead(mu, t)) {
    UnlinkReflect(mu, t);
    MU_chip_in(mu, t);
    return;
  }
  MemQSet* set = SetOf(mu, t);
  const bool speculative = HasSpeculativeQueue(mu);
  // Must name the queue that MU_reflect_job picks for an unconfirmed request, because the gate
  // slot returned below belongs to that queue.
  MemQ* q = speculative ? set->specq : set->readq;
  if (QueueHolds(q, t)) {
    MemQ_remove(q, t);
    if (set->count) --set->count;
    gate_leave(speculative ? set->spec_gate : set->read_gate);
    MU_chip_in(mu, t);
    return;
  }
  ++mu->stats.early_wasted;
  // Still in translation, at the head of a FIFO or in the DRAM. The step that holds it will see
  // MU_SRC_NONE and complete it.
  if (t->rd == 0) return;
  // An RMW whose read is finished has been holding an out buffer since RmwDramDone.
  if (t->kind == MU_KIND_RMW && mu->outb_used) --mu->outb_used;
  MU_chip_in(mu, t);
}

// ---------------------------------------------------------------------------
// The fixed-delay model.

void DummyRead(MuModel* mu, BusTrans* bt) {
  bt->req_time = Now(mu);
  const int32_t slot = mbox_put(mu->dummy->rd_mbox);
  mu->dummy->rd_buffer[slot] = bt;
}

void DummyWrite(MuModel* mu, BusTrans* bt) {
  if (bt->cmd == MU_CMD_AMO_OP) {
    WARNING(2, "MU receives AMO ops in dummy mode.");
    Bus_trans_release(bt);
    return;
  }
  bt->req_time = Now(mu);
  const int32_t slot = mbox_put(mu->dummy->st_mbox);
  mu->dummy->st_buffer[slot] = bt;
}

// ---------------------------------------------------------------------------
// Admission and registration.

MuTrans* NewTrans(MuModel* mu, BusTrans* bt, int kind) {
  const MuConfig* c = mu->config;
  if (kind == MU_KIND_CMD || IsClaim(bt->cmd)) return nullptr;
  if (Flag(mu, MU_DUMMY)) {
    if (kind != MU_KIND_READ) {
      // A dummy write without its data is not queued yet. The flag lets MU_recv_write_data do it
      // when the data comes.
      if (!(bt->flags & MU_BT_DATA_IN)) bt->flags |= MU_BT_WAIT_DATA;
      else DummyWrite(mu, bt);
    } else {
      DummyRead(mu, bt);
    }
    return nullptr;
  }
  const uint64_t now = Now(mu);
  MuTrans* t = NewRecord(mu);
  // A length of 0 counts as 1, which also keeps the modulo for read addresses below from dividing
  // by zero. Longer requests are cut to one block.
  t->len = static_cast<uint16_t>(std::min<uint32_t>(bt->length ? bt->length : 1, Block(mu)));
  t->kind = static_cast<uint8_t>(kind);
  t->amo = bt->cmd == MU_CMD_AMO_OP ? 1 : 0;
  t->xlate = c->do_sw_xlate ? 1 : 0;
  t->src = MU_SRC_BUS;
  t->bus_trans = bt;
  t->data_ptr = bt->data;
  // A read starts at a multiple of its length: 0x1234 with 0x80 bytes becomes 0x1200. Writes keep
  // their exact address.
  t->addr = kind == MU_KIND_READ ? bt->pa - bt->pa % t->len : bt->pa;
  if ((bt->flags & MU_BT_DATA_IN) && kind != MU_KIND_READ) std::memcpy(MuTrans_Data(t), bt->data, t->len);
  t->local_addr = MU_local_address(c, t->addr);
  t->sc = now;
  t->c = RoundUp(now + c->enqueue_cycles, MuPeriod(c));
  TRID_Copy(&t->trid, &bt->id);
  return t;
}

// Needs a place already reserved by MU_cmdlist_reserve. It resets `ready`, so callers have to set
// that flag afterwards, as Serve does.
void CmdlistAdd(MuModel* mu, MuTrans* t) {
  const MuConfig* c = mu->config;
  const uint64_t now = Now(mu);
  const uint64_t key = Key(mu, t->local_addr);
  uint64_t admitted = now;
  if (mu->scoreboard) {
    if (t->kind == MU_KIND_WRITE) {
      // A write's scoreboard entry ends at admission. Reads and RMWs only look up their
      // reservation time and keep the entry until MU_trans_done.
      if (Flag(mu, MU_WRITE_RETRY_READ)) admitted = MU_hash_delete(mu, key);
    } else {
      admitted = MU_hash_time(mu, key);
    }
  }
  // The request's own reservation is already in the count and is left out of the sample.
  Sample(mu->stats.cmdlist, mu->count ? mu->count - 1u : 0u);
  Sample(mu->stats.cl_kind[t->kind], mu->kind_count[t->kind]);
  t->ready = 0;
  t->issued = 0;
  t->iq = 1;
  t->pri = 1;
  // Another request ran into this block's entry and was turned away, so this one is hurried: `pri`
  // goes from 1 to 3 and sorts ahead.
  if (mu->scoreboard && MU_hash_count(mu, key) > 0) t->pri = static_cast<uint16_t>(t->pri | 2);
  const uint64_t units = Units(c, t->len);
  if (t->kind == MU_KIND_WRITE) {
    t->do_ = 0;
    t->cmd = 1;
    t->dc = units * c->pin_wr_cycles;
    t->db = static_cast<uint32_t>(units * c->write_data_bits + c->write_header_bits);
    mu->stats.wr_pin_cycles += t->dc;
  } else {
    t->do_ = 1;
    t->cmd = 0;
    t->rd = 0;
    t->dc = units * c->pin_rd_cycles;
  }
  Decode(mu, t);
  MuLatency& lat = Lat(mu, t);
  ++lat.count;
  lat.to_cmdlist += t->c > admitted ? t->c - admitted : 0;
  // Records every in-flight request whose bytes overlap, unless both are reads. `t` is linked in
  // after the loop, so it can't conflict with itself. The ranges are half-open: 0x80 bytes at
  // 0x100 and at 0x180 do not overlap.
  for (MuTrans* u = mu->inflight_head; u; u = u->next) {
    if (!(u->addr < t->addr + t->len && t->addr < u->addr + u->len)) continue;
    if (u->kind == MU_KIND_READ && t->kind == MU_KIND_READ) continue;
    auto* k = static_cast<MuConflict*>(FastMalloc_Alloc(mu->conflict_pool));
    *k = MuConflict{u, u->sc, nullptr, t->cnflct_tail};
    if (t->cnflct_tail) t->cnflct_tail->next = k; else t->cnflct_head = k;
    t->cnflct_tail = k;
    ++mu->stats.addr_conflicts;
  }
  t->prev = nullptr;
  t->next = mu->inflight_head;
  if (mu->inflight_head) mu->inflight_head->prev = t; else mu->inflight_tail = t;
  mu->inflight_head = t;
  MU_trans_track(mu, t, "DRAM start");
  if (DebugFlag_IsOn(DEBUG_MU)) {
    MU_trace(mu, t, "START     ", t->sc);
    MESSAGE("\tMU:%d-%d-%d-%02d: <%p>/%d s=%llut\n", mu->index, t->channel->index, t->rank->id, t->bank->id,
            t->bus_trans, t->src, static_cast<ull>(t->sc));
  }
}

void StartRead(MuModel* mu, MuTrans* t) {
  if (t->xlate) XlateSubmit(mu, t); else CrespPush(mu, t);
}

// A write without data stays on the in-flight list alone until MU_recv_write_data queues it. An
// RMW may start its DRAM read before the data, if so configured.
void StartWrite(MuModel* mu, MuTrans* t) {
  if (t->xlate) {
    XlateSubmit(mu, t);
  } else if (t->ready || (t->kind == MU_KIND_RMW && Flag(mu, MU_CRESP_START_RMW))) {
    CrespPush(mu, t);
  }
}

// A won request becomes a transaction on its way to the DRAM.
void Serve(MuModel* mu, BusTrans* bt, int kind) {
  MuTrans* t = NewTrans(mu, bt, kind);
  if (!t) {
    MU_cmdlist_cancel(mu, kind, bt->pa);
    return;
  }
  CmdlistAdd(mu, t);
  if (kind != MU_KIND_READ) {
    // From now on arriving data is copied into the transaction. Data that came earlier was already
    // copied by NewTrans, and `ready` records that.
    bt->flags |= MU_BT_WAIT_DATA;
    t->ready = (bt->flags & MU_BT_DATA_IN) ? 1 : 0;
    StartWrite(mu, t);
  } else {
    t->ready = 1;
    StartRead(mu, t);
  }
}

}  // namespace

uint8_t MU_request_kind(const MuConfig* c, uint16_t cmd, uint32_t len) {
  static_assert(sizeof c->cmd_kind == MU_BUS_CMDS);
  const uint8_t kind = cmd < MU_BUS_CMDS ? c->cmd_kind[cmd] : MU_KIND_NONE;
  // An RMW that covers at least a whole burst has no old bytes to keep and becomes a plain write.
  // With a 32-byte burst, 16 bytes stay an RMW and 32 do not.
  if (kind == 2 && len >= c->burst_bytes) return 1;
  return kind;
}

const char* MU_kind_name(int kind) { return Value_To_Name(kKindNames, kind); }
const char* MU_source_name(int source) { return Value_To_Name(kSourceNames, source); }

bool MU_is_mine(const MuModel* mu, const BusTrans* bt) {
  const GenericMachine* m = mu->machine;
  // An address beyond every memory region is a device's (the I/O bridge
  // answers it); its low bits must not alias into this controller's range.
  if (m && m->region_shift < 64 && m->memory_regions > 0 &&
      (bt->pa >> m->region_shift) >= static_cast<uint64_t>(m->memory_regions))
    return false;
  // The range is compared on the address within its region, both ends included, while the
  // interleave check takes the full address. The shift test is there because shifting a 64-bit
  // value by 64 or more is undefined.
  const uint64_t real = m && m->region_shift < 64 ? bt->pa & ((1ull << m->region_shift) - 1) : bt->pa;
  return real >= mu->first_address && real <= mu->last_address &&
         MU_controller_bits(mu->config, bt->pa) == mu->interleave_id;
}

// ---------------------------------------------------------------------------
// The scoreboard.

namespace {

// Returns the link that points to the entry, or the null link at the chain's end, so
// MU_hash_delete can unlink without a special case for the first entry. The mask needs a
// power-of-two size.
MuHashElm** Find(MuHashTable* h, uint64_t key) {
  MuHashElm** at = &h->buckets[key & (h->size - 1)];
  while (*at && (*at)->key != key) at = &(*at)->next;
  return at;
}

}  // namespace

// Mode 0 checks for an entry and leaves none, mode 1 wants the block for itself, and mode 2 may
// also join one entry that isn't flagged. The joined entry goes in front with its flag set, so a
// further mode 2 request meets the flag and is refused. A full table refuses every mode.
bool MU_hash_reserve(MuModel* mu, uint64_t key, int mode, uint64_t now) {
  MuHashTable* h = mu->scoreboard;
  if (h->count >= h->size) return false;
  if (MuHashElm* e = *Find(h, key)) {
    // Counted even when a mode 2 request is then let through. MU_hash_count reports this number.
    ++e->rejected;
    if (!(mode == 2 && !e->flag)) return false;
  } else if (mode == 0) {
    return true;
  }
  // Taken without a null test: the free list must hold at least `size` minus `count` elements.
  MuHashElm* e = h->free;
  h->free = e->next;
  MuHashElm*& head = h->buckets[key & (h->size - 1)];
  *e = MuHashElm{head, key, 0, mode == 2 ? 1u : 0u, now};
  head = e;
  ++h->count;
  return true;
}

// Despite its name this counts the reservations that ran into the entry, not the entries.
uint32_t MU_hash_count(MuModel* mu, uint64_t key) {
  MuHashElm* e = mu->scoreboard ? *Find(mu->scoreboard, key) : nullptr;
  return e ? e->rejected : 0;
}

uint64_t MU_hash_time(MuModel* mu, uint64_t key) {
  MuHashElm* e = mu->scoreboard ? *Find(mu->scoreboard, key) : nullptr;
  if (!e) {
    WARNING(2, "No match for key 0x%016llX", static_cast<ull>(key));
    return 0;
  }
  return e->time;
}

// Removes the newest entry for the key and returns its reservation time. Without a table or a
// match it returns now, so the caller's elapsed time comes out as zero.
uint64_t MU_hash_delete(MuModel* mu, uint64_t key) {
  MuHashTable* h = mu->scoreboard;
  if (!h) return Now(mu);
  MuHashElm** at = Find(h, key);
  MuHashElm* e = *at;
  if (!e) {
    WARNING(2, "MU_hash_delete: no matching entry for 0x%016llX", static_cast<ull>(key));
    return Now(mu);
  }
  *at = e->next;
  e->next = h->free;
  h->free = e;
  --h->count;
  return e->time;
}

// ---------------------------------------------------------------------------
// The command list.

bool MU_cmdlist_reserve(MuModel* mu, int kind, uint64_t addr) {
  if (mu->count >= mu->capacity) return false;
  // Compared as signed 16-bit values, so a limit that reads as negative admits nothing.
  if (static_cast<int16_t>(mu->kind_count[kind]) >= static_cast<int16_t>(mu->kind_limit[kind])) return false;
  if (mu->scoreboard) {
    // The scoreboard comes last because it may create an entry. A refusal by the capacity tests
    // after that would leave the entry behind with no request to remove it.
    const int mode = kind != MU_KIND_WRITE ? 1 : (Flag(mu, MU_WRITE_RETRY_READ) ? 2 : 0);
    if (!MU_hash_reserve(mu, Key(mu, MU_local_address(mu->config, addr)), mode, Now(mu))) {
      ++mu->stats.lcp_retries;
      return false;
    }
  }
  ++mu->count;
  ++mu->kind_count[kind];
  return true;
}

void MU_cmdlist_cancel(MuModel* mu, int kind, uint64_t addr) {
  if (mu->kind_count[kind]) --mu->kind_count[kind];
  if (mu->count) --mu->count;
  const uint64_t now = Now(mu);
  uint64_t admitted = now;
  // Mirrors the reservation: a write without MU_WRITE_RETRY_READ used mode 0 and left no entry, so
  // there is nothing to delete.
  if (mu->scoreboard && !(kind == MU_KIND_WRITE && !Flag(mu, MU_WRITE_RETRY_READ)))
    admitted = MU_hash_delete(mu, Key(mu, MU_local_address(mu->config, addr)));
  ++mu->stats.cancels[kind];
  mu->stats.cancel_time[kind] += now > admitted ? now - admitted : 0;
}

// ---------------------------------------------------------------------------
// The directory.

uint32_t MU_dir_test(MuModel* mu, uint64_t pa) {
  if (!mu->directory) return 0;
  uint32_t shift = 0;
  const uint8_t* byte = DirByte(mu, pa, &shift);
  return (*byte >> shift) & mu->directory->mark_mask;
}

void MU_dir_set(MuModel* mu, uint64_t pa, uint32_t mark) {
  if (!mu->directory) return;
  uint32_t shift = 0;
  uint8_t* byte = DirByte(mu, pa, &shift);
  // Replaces one mark and keeps its neighbours: with mask 3, shift 2 and mark 1, byte 0xFF becomes
  // 0xF3 and then 0xF7.
  const uint32_t m = mu->directory->mark_mask;
  *byte = static_cast<uint8_t>((*byte & ~(m << shift)) | ((mark & m) << shift));
}

void MU_dir_clear(MuModel* mu, uint64_t pa) { MU_dir_set(mu, pa, 0); }

void MU_dir_free(MuModel* mu) {
  MuDirTable* d = mu->directory;
  if (!d) return;
  for (MuDirHashElm*& head : d->chains) {
    for (MuDirHashElm* e = head; e;) {
      MuDirHashElm* next = e->next;
      Tracked_Free(e, __FILE__, __LINE__);
      e = next;
    }
    // A cleared head makes a second call harmless and leaves an empty, usable table.
    head = nullptr;
  }
}

// ---------------------------------------------------------------------------
// The bus side.

void MU_free_conflicts(MuModel* mu, MuTrans* t) {
  for (MuConflict* k = t->cnflct_head; k;) {
    MuConflict* next = k->next;
    FastMalloc_Free(mu->conflict_pool, k);
    k = next;
  }
  t->cnflct_head = t->cnflct_tail = nullptr;
}

// First half of the bus protocol. An ACK means a command list place is now held, and
// MU_process_cresp must later turn it into a transaction or give it back.
void MU_process_snoop(void* owner, BusTrans* bt) {
  auto* mu = static_cast<MuModel*>(owner);
  const int kind = KindOf(mu, bt);
  uint32_t r = BUS_RESP_NULL;
  if (kind != MU_KIND_NONE && MU_is_mine(mu, bt)) {
    if (!MU_cmdlist_reserve(mu, kind, bt->pa)) {
      r = BUS_RESP_RESRETRY;
    } else {
      r = BUS_RESP_ACK;
      if (StartsEarly(mu, bt, kind)) {
        if (MuTrans* t = NewTrans(mu, bt, kind)) {
          ++mu->stats.early_starts;
          CmdlistAdd(mu, t);
          if (t->xlate) XlateSubmit(mu, t); else ReflectPush(mu, t);
        }
      }
      if (Flag(mu, MU_HAS_DIRECTORY) && (bt->flags & MU_BT_ASK_DIRECTORY) && MU_dir_test(mu, bt->pa))
        bt->flags |= MU_BT_DIR_MARKED;
    }
  }
  if (BusDebug())
    DEBUG_MESSAGE("MU", nullptr, nullptr, "MU[%d] Snoop Response: %s %s srcid=%d PA=0x%016llX, length=%d", mu->index,
                  Bus_resp_name(r), Bus_cmd_name(bt->cmd), bt->src, static_cast<ull>(bt->pa), bt->length);
  Resp(mu, bt) = r;
}

// Does snoop and combined response in one step, for a requester that addresses this controller
// directly. A marked block is refused with `mode` 2, before any place is reserved.
uint32_t MU_direct_request(void* owner, BusTrans* bt) {
  auto* mu = static_cast<MuModel*>(owner);
  if (!MU_is_mine(mu, bt)) INTERNAL_ERROR(__FILE__, __LINE__, "Wrong MC is selected.");
  const int kind = KindOf(mu, bt);
  uint32_t r = BUS_RESP_NULL;
  if (kind != MU_KIND_NONE) {
    if (MU_dir_test(mu, bt->pa)) {
      r = BUS_RESP_RESRETRY;
      bt->mode = 2;
    } else if (!MU_cmdlist_reserve(mu, kind, bt->pa)) {
      r = BUS_RESP_RESRETRY;
    } else {
      r = BUS_RESP_ACK;
      if (bt->cmd == MU_CMD_RWITM || IsClaim(bt->cmd)) MU_dir_clear(mu, bt->pa);
    }
  }
  Resp(mu, bt) = r;
  // The place was reserved before this delay, so other requests that arrive meanwhile already see
  // it taken. Outside a job there is nothing to delay.
  if (mu->config->dc_latency && tsim_current_job()) current_delay_ticks(mu->config->dc_latency);
  if (r == BUS_RESP_ACK) Serve(mu, bt, kind);
  return r;
}

void MU_process_cresp(void* owner, BusTrans* bt) {
  auto* mu = static_cast<MuModel*>(owner);
  if (BusDebug())
    DEBUG_MESSAGE("MU", nullptr, nullptr, "MU[%d] CRESP: %s PA=0x%016llX, length=%d", mu->index,
                  Bus_cmd_name(bt->cmd), static_cast<ull>(bt->pa), bt->length);
  // The controller's own transaction has come back to it. No place was reserved, so it is just
  // released.
  if (bt->bus == mu->bus && bt->src == mu->agent_id) {
    if (bt->cmd != MU_CMD_NMP_NC) WARNING(2, "MU_process_cresp: Unknown btype %d", bt->cmd);
    Bus_trans_release(bt);
    return;
  }
  const uint32_t own = Resp(mu, bt);
  if (own == BUS_RESP_NULL) return;
  const int kind = KindOf(mu, bt);
  // Runs before the ACK test, so the directory is kept up even when this controller itself
  // answered with a retry.
  if (Flag(mu, MU_HAS_DIRECTORY) && !bt->retry && kind == MU_KIND_READ) {
    if (bt->bus == mu->bus) {
      if ((bt->cmd == MU_CMD_RWITM || IsClaim(bt->cmd)) && !(bt->flags & MU_BT_DIR_MARKED)) MU_dir_clear(mu, bt->pa);
    } else {
      MU_dir_set(mu, bt->pa, 1);
    }
  }
  if (own != BUS_RESP_ACK) return;
  const bool winner = bt->win_bus == static_cast<int16_t>(mu->bus->id) &&
                      bt->parts[mu->bus->id].winner == static_cast<int16_t>(mu->agent_id);
  const bool early = StartsEarly(mu, bt, kind);
  if (winner) {
    if (early) ConfirmSpecRead(mu, bt); else Serve(mu, bt, kind);
  } else if (early) {
    ++mu->stats.early_unneeded;
    SquashSpecRead(mu, bt);
  } else {
    // Another agent supplies the request, so the place taken at the snoop is returned.
    MU_cmdlist_cancel(mu, kind, bt->pa);
  }
}

void MU_recv_write_data(void* owner, BusTrans* bt) {
  auto* mu = static_cast<MuModel*>(owner);
  if (BusDebug())
    DEBUG_MESSAGE("MU", nullptr, nullptr, "MU[%d] DATA: %s data_src=%d, PA=0x%016llX, length=%d", mu->index,
                  Bus_cmd_name(bt->cmd), bt->data_src, static_cast<ull>(bt->pa), bt->length);
  bt->req_time = Now(mu);
  bt->flags |= MU_BT_DATA_IN;
  // Data ahead of its transaction is only flagged. NewTrans or ConfirmSpecRead copies it when the
  // request is taken up.
  if (!(bt->flags & MU_BT_WAIT_DATA)) return;
  if (Flag(mu, MU_DUMMY)) {
    DummyWrite(mu, bt);
    return;
  }
  MuTrans* t = FindTrans(mu, bt);
  if (!t) INTERNAL_ERROR(__FILE__, __LINE__, "MU_recv_write_data: no place to put data.");
  t->c = std::max(t->c, Now(mu)) + mu->config->trailing_cycles;
  std::memcpy(MuTrans_Data(t), bt->data, std::min<uint32_t>(t->len, Block(mu)));
  t->ready = 1;
  if (t->xlate) {
    XlateSubmit(mu, t);
  } else if (t->kind == MU_KIND_RMW && (Flag(mu, MU_SNOOP_START_RMW) || Flag(mu, MU_CRESP_START_RMW))) {
    RmwReady(mu, t);
  } else {
    CrespPush(mu, t);
  }
}

void MU_process_done(void* owner, BusTrans* bt) {
  auto* mu = static_cast<MuModel*>(owner);
  if (BusDebug())
    DEBUG_MESSAGE("MU", nullptr, nullptr, "MU[%d] Process Done: Free. %s PA=0x%016llX, length=%d", mu->index,
                  Bus_cmd_name(bt->cmd), static_cast<ull>(bt->pa), bt->length);
  if (!Flag(mu, MU_DUMMY)) {
    if (MuTrans* t = FindTrans(mu, bt)) {
      // SendData stamped `c` when the data left, so this is the time the bus held it.
      Lat(mu, t).bus += Now(mu) - t->c;
      MU_trans_done(mu, t);
    }
  }
  if (mu->outb_used) --mu->outb_used;
  Bus_trans_release(bt);
}

// ---------------------------------------------------------------------------
// From the DRAM back to the bus.

void MU_chip_in(MuModel* mu, MuTrans* t) {
  MU_trace(mu, t, "CHIP-IN   ", t->c);
  // Data came back for a request not yet confirmed. It is either parked until ConfirmSpecRead
  // delivers it, or thrown away and read from the DRAM again.
  if (!t->ready) {
    if (Flag(mu, MU_NO_READ_REISSUE) && t->rd == 1) return;
    ++mu->stats.not_ready_retries;
    t->rd = 0;
    ReflectPush(mu, t);
    return;
  }
  if (t->src == MU_SRC_BUS) {
    auto* bt = static_cast<BusTrans*>(t->bus_trans);
    if (t->kind == MU_KIND_READ) {
      if (mu->outb_used >= mu->outb_capacity) {
        ++mu->stats.outb_full_retries;
        // With the out buffers full the read goes back through the CRESP FIFO and repeats its DRAM
        // access.
        t->issued = 0;
        CrespPush(mu, t);
        return;
      }
      std::memcpy(bt->data, MuTrans_Data(t), std::min<uint32_t>(t->len, Block(mu)));
      OutbEnter(mu, t);
      return;
    }
    MU_trans_done(mu, t);
    Bus_trans_release(bt);
    return;
  }
  if (t->src == MU_SRC_XU) {
    XlateFillDone(mu, t);
    return;
  }
  MU_trans_done(mu, t);
}

void MU_trans_done(MuModel* mu, MuTrans* t) {
  // Must come before the counters, since a second call would otherwise free a place that belongs
  // to another request.
  if (t->sc == 0) {
    WARNING(2, "MU: Releasing a released mu trans");
    return;
  }
  if (mu->count) --mu->count;
  if (t->iq && mu->kind_count[t->kind]) --mu->kind_count[t->kind];
  // A write's entry, if it had one, was removed when it was admitted.
  if (t->kind != MU_KIND_WRITE && mu->scoreboard) MU_hash_delete(mu, Key(mu, t->local_addr));
  if (t->prev) t->prev->next = t->next; else if (mu->inflight_head == t) mu->inflight_head = t->next;
  if (t->next) t->next->prev = t->prev; else if (mu->inflight_tail == t) mu->inflight_tail = t->prev;
  t->next = t->prev = nullptr;
  if (t->kind == MU_KIND_WRITE) TRID_SetDone(&t->trid, 1);
  MU_trans_track(mu, t, "DRAM done");
  MU_trace(mu, t, "DONE      ", Now(mu));
  ReleaseRecord(mu, t);
}

void MU_release_kind(MuModel* mu, int kind) {
  if (kind < MU_KINDS && mu->kind_count[kind]) --mu->kind_count[kind];
  if (kind == MU_KIND_RMW && mu->outb_used) --mu->outb_used;
}

void MU_do_amo(MuModel* mu, MuTrans* t) {
  const auto* bt = static_cast<const BusTrans*>(t->bus_trans);
  // The operand block is 16 bytes: the operation, the element size and an 8-byte operand. A
  // smaller block could not hold it.
  if (!bt || !bt->data || Block(mu) < 16) {
    t->amo = kAmoRefused;
    return;
  }
  const uint32_t op = guest::ld32(bt->data);
  const uint32_t size = guest::ld32(bt->data + 4);
  const uint64_t operand = guest::ld64(bt->data + 8);
  // Both come from the requester: nothing is written unless they are sound.
  if (op > 1) {
    WARNING(2, "Unsupported AMO operation: %d", static_cast<int>(op));
    t->amo = kAmoRefused;
    return;
  }
  if (size != 1 && size != 2 && size != 4 && size != 8) {
    if (op == 0) WARNING(2, "1: AMO_do_sxor: invalid element size (%d)", static_cast<int>(size));
    else WARNING(2, "2: AMO_do_sadd: invalid element size (%d)", static_cast<int>(size));
    t->amo = kAmoRefused;
    return;
  }
  // From here the write covers just the element.
  t->len = static_cast<uint16_t>(size);
  uint8_t* e = MuTrans_Data(t);
  uint64_t value = 0;
  // The element is big-endian. Adding 1 to the bytes 00 FF gives 01 00; a carry out of the top
  // byte is dropped, so FF FF becomes 00 00.
  for (uint32_t i = 0; i < size; ++i) value = (value << 8) | e[i];
  value = op == 0 ? value ^ operand : value + operand;
  for (uint32_t i = size; i-- > 0;) {
    e[i] = static_cast<uint8_t>(value);
    value >>= 8;
  }
}

void MU_write_memory(MuModel* mu, uint64_t addr, uint32_t len, const uint8_t* source) {
  const uint32_t B = Block(mu);
  len = std::min(len, B);
  for (uint32_t done = 0; done < len;) {
    const uint64_t a = addr + done;
    char* host = MEM_PA_TO_SIM_MEMORY(mu->machine, a);
    if (!host) return;
    // Copies stop at block boundaries and the host address is looked up anew for each block. With
    // 128-byte blocks, 32 bytes at 0x1070 are copied as 16 and 16. If a lookup fails, the part
    // already copied stays.
    const uint32_t n = std::min<uint32_t>(len - done, B - static_cast<uint32_t>(a & (B - 1)));
    std::memcpy(host, source + done, n);
    done += n;
  }
}

void MU_read_memory(MuModel* mu, uint64_t addr, uint32_t len, uint8_t* dest) {
  const uint32_t B = Block(mu);
  len = std::min(len, B);
  for (uint32_t done = 0; done < len;) {
    const uint64_t a = addr + done;
    const char* host = MEM_PA_TO_SIM_MEMORY(mu->machine, a);
    if (!host) return;
    const uint32_t n = std::min<uint32_t>(len - done, B - static_cast<uint32_t>(a & (B - 1)));
    std::memcpy(dest + done, host, n);
    done += n;
  }
}

void MU_trace(const MuModel* mu, const MuTrans* t, const char* label, uint64_t time) {
  if (!DebugFlag_IsOn(DEBUG_MU)) return;
  MESSAGE("MU:%d-%d-%d-%02d: <%p> %llut %s 0x%016llX/%d %s\n", mu->index, t->channel ? t->channel->index : -1,
          t->rank ? t->rank->id : -1, t->bank ? t->bank->id : -1, static_cast<const void*>(t), static_cast<ull>(time),
          label, static_cast<ull>(t->addr), t->len, MU_kind_name(t->kind));
}

void MU_trans_track(MuModel* mu, MuTrans* t, const char* note) {
  if (!Emitter_Tag_Enabled(TAG_TRANSACTION)) return;
  char description[64];
  TRID_DescToString(&t->trid, description, sizeof description, '.');
  GenericMachine* m = mu->machine;
  MCM* mcm = m ? Machine_GetMCM(m, mu->bus ? mu->bus->id : 0) : nullptr;
  if (!mcm) mcm = FirstMcm(m);
  Bus_trans_event(&t->trid, mcm, m, t->src, t->addr, t->len, description, "MU", note);
}

// ---------------------------------------------------------------------------
// The jobs.

void MU_reflect_job(void* argument) {
  auto* mu = static_cast<MuModel*>(argument);
  const MuConfig* c = mu->config;
  const uint32_t speed = c->cl2rq_speed ? c->cl2rq_speed : 1;
  for (;;) {
    if (!mu->reflect_head) {
      Sleep();
      continue;
    }
    uint32_t moved = 0;
    bool stalled = false;
    while (mu->reflect_head && moved < speed && !stalled) {
      WaitUntil(mu, mu->reflect_head->c);
      MuTrans* t = mu->reflect_head;
      if (!t) break;
      MemQSet* set = SetOf(mu, t);
      // Decided once, before the gate. A confirmation may arrive while the job waits there, but
      // the request must still enter the queue whose slot was taken.
      const bool speculative = !t->ready && HasSpeculativeQueue(mu);
      tsim_gate* gate = speculative ? set->spec_gate : set->read_gate;
      if (!gate_try_enter(gate)) {
        const uint64_t start = Now(mu);
        gate_enter(gate);
        if (c->rq_turnaround_time) current_delay_ticks(c->rq_turnaround_time);
        ++mu->stats.reflect_stalls;
        mu->stats.reflect_stall_time += Now(mu) - start;
        stalled = true;
      }
      UnlinkReflect(mu, t);
      ++moved;
      // Squashed while it was the head. The slot is returned unused.
      if (t->src == MU_SRC_NONE) {
        gate_leave(gate);
        MU_chip_in(mu, t);
        continue;
      }
      t->c = Now(mu);
      Lat(mu, t).reorderq += Now(mu) - t->sc;
      if (speculative) SpecqIn(mu, t); else ReadqIn(mu, t);
    }
    DelayThenSleepIfIdle(MuPeriod(c), ReflectIdle, mu);
  }
}

void MU_cresp_job(void* argument) {
  auto* mu = static_cast<MuModel*>(argument);
  const MuConfig* c = mu->config;
  const uint32_t speed = c->cl2rq_speed ? c->cl2rq_speed : 1;
  for (;;) {
    if (!mu->cresp_head) {
      Sleep();
      continue;
    }
    if (mu->cresp_head->c > Now(mu)) {
      WaitUntil(mu, mu->cresp_head->c);
      continue;
    }
    uint32_t moved = 0;
    while (moved < speed) {
      const uint64_t now = Now(mu);
      MuTrans* before = nullptr;
      MuTrans* t = nullptr;
      tsim_gate* gate = nullptr;
      // Picks the first due request whose gate has room, so a full write queue doesn't hold back
      // reads behind it. The sorted list lets the scan stop at the first entry not yet due.
      for (MuTrans* u = mu->cresp_head; u && u->c <= now; before = u, u = u->qnext) {
        MemQSet* set = SetOf(mu, u);
        tsim_gate* g = u->cmd == 1 ? set->write_gate : set->read_gate;
        if (gate_try_enter(g)) {
          t = u;
          gate = g;
          break;
        }
      }
      if (!t) break;
      if (before) before->qnext = t->qnext; else mu->cresp_head = t->qnext;
      if (mu->cresp_tail == t) mu->cresp_tail = before;
      t->qnext = nullptr;
      if (mu->cresp_count) --mu->cresp_count;
      ++moved;
      if (t->src == MU_SRC_NONE) {
        gate_leave(gate);
        MU_chip_in(mu, t);
        continue;
      }
      t->c = now;
      Lat(mu, t).reorderq += now - t->sc;
      if (t->cmd == 1) WriteqIn(mu, t); else ReadqIn(mu, t);
    }
    // Requests were due but no gate had room. They are tried again in the next period.
    if (moved == 0) {
      ++mu->stats.cresp_stalls;
      mu->stats.cresp_stall_time += MuPeriod(c);
    }
    DelayThenSleepIfIdle(MuPeriod(c), CrespIdle, mu);
  }
}

void MU_outb_job(void* argument) {
  auto* mu = static_cast<MuModel*>(argument);
  for (;;) {
    MuTrans* t = mu->outb_head;
    if (!t) {
      Sleep();
      continue;
    }
    if (t->c > Now(mu)) {
      WaitUntil(mu, t->c);
      continue;
    }
    Lat(mu, t).outb += Now(mu) - t->c;
    MU_trans_track(mu, t, "Exit out buffer");
    MU_trace(mu, t, "OUTB-OUT  ", Now(mu));
    // Unlinked before SendData, which may release the transaction.
    mu->outb_head = t->qnext;
    if (!mu->outb_head) mu->outb_tail = nullptr;
    t->qnext = nullptr;
    SendData(mu, static_cast<BusTrans*>(t->bus_trans), t);
  }
}

void MU_dram_done_job(void* argument) {
  auto* ch = static_cast<MemChannel*>(argument);
  MuModel* mu = ch->mu;
  for (;;) {
    // A null slot means the ring is empty here, so the slot is cleared before the head moves on.
    // The mask wraps the index: with mask 7, 7 is followed by 0.
    MuTrans* t = ch->done_ring[ch->done_head];
    if (!t) {
      Sleep();
      continue;
    }
    if (t->c > Now(mu)) {
      WaitUntil(mu, t->c);
      continue;
    }
    ch->done_ring[ch->done_head] = nullptr;
    ch->done_head = static_cast<uint16_t>((ch->done_head + 1) & ch->done_mask);
    if (t->kind == MU_KIND_RMW) {
      RmwDramDone(mu, t);
    } else {
      // Tells MU_chip_in and ConfirmSpecRead that the read has its data.
      if (t->kind == MU_KIND_READ) t->rd = 1;
      MU_chip_in(mu, t);
    }
  }
}

void MU_wr_release_job(void* argument) {
  auto* mu = static_cast<MuModel*>(argument);
  for (;;) {
    if (mu->wr_release_head == mu->wr_release_tail) {
      Sleep();
      continue;
    }
    const uint16_t h = mu->wr_release_head;
    if (mu->wr_release_time[h] > Now(mu)) {
      WaitUntil(mu, mu->wr_release_time[h]);
      continue;
    }
    // The stored value is a request kind. Its place is given back at the stored time,
    // independently of MU_trans_done.
    MU_release_kind(mu, mu->wr_release_value[h]);
    mu->wr_release_head = static_cast<uint16_t>((h + 1) & mu->wr_release_mask);
  }
}

void MU_xlate_job(void* argument) {
  auto* x = static_cast<XlateUnit*>(argument);
  MuModel* mu = x->mu;
  const MuConfig* c = mu->config;
  for (;;) {
    MuTrans* t = x->wait_head;
    if (!t) {
      Sleep();
      continue;
    }
    x->wait_head = t->qnext;
    if (!x->wait_head) x->wait_tail = nullptr;
    t->qnext = nullptr;
    ++mu->stats.xlate_accesses;
    if (c->xlate_perfect) {
      XlateDone(mu, t, 0);
      continue;
    }
    if (XlateLookup(mu, Page(t->addr))) XlateDone(mu, t, 0); else XlateMiss(mu, t);
    // Spaces out lookups, hits and misses alike. A perfect translation skips this.
    if (c->xlate_throughput) current_delay_ticks(c->xlate_throughput);
  }
}

void MU_dummy_read_job(void* argument) {
  auto* mu = static_cast<MuModel*>(argument);
  // Outside dummy mode nothing ever comes: the job sleeps.
  while (!Flag(mu, MU_DUMMY)) Sleep();
  for (;;) {
    const int32_t slot = mbox_get(mu->dummy->rd_mbox);
    auto* bt = static_cast<BusTrans*>(mu->dummy->rd_buffer[slot]);
    WaitUntil(mu, bt->req_time + mu->config->dummy_rd_delay);
    ++mu->stats.dummy[0].count;
    mu->stats.dummy[0].dram += Now(mu) - bt->req_time;
    const uint32_t len = std::min<uint32_t>(bt->length ? bt->length : 1, Block(mu));
    // Aligned down to the length, as NewTrans does for modelled reads.
    MU_read_memory(mu, bt->pa - bt->pa % len, len, bt->data);
    // Counted here because OutbEnter is bypassed. MU_process_done gives it back.
    ++mu->outb_used;
    Sample(mu->stats.outq, mu->outb_used);
    SendData(mu, bt, nullptr);
  }
}

void MU_dummy_write_job(void* argument) {
  auto* mu = static_cast<MuModel*>(argument);
  // Outside dummy mode nothing ever comes: the job sleeps.
  while (!Flag(mu, MU_DUMMY)) Sleep();
  for (;;) {
    const int32_t slot = mbox_get(mu->dummy->st_mbox);
    auto* bt = static_cast<BusTrans*>(mu->dummy->st_buffer[slot]);
    WaitUntil(mu, bt->req_time + mu->config->dummy_wr_delay);
    ++mu->stats.dummy[1].count;
    mu->stats.dummy[1].dram += Now(mu) - bt->req_time;
    MU_write_memory(mu, bt->pa, std::min<uint32_t>(bt->length, Block(mu)), bt->data);
    Bus_trans_release(bt);
  }
}
