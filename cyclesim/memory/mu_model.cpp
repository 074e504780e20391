// Construction and tear-down of the memory controllers.
#include "cyclesim/memory/mu_model.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "common/machines/machine/generic_machine.h"
#include "common/machines/record/machine_record.h"
#include "common/tsim/src/tsim.h"
#include "common/tsim/src/tsim_gate.h"
#include "common/tsim/src/tsim_port.h"
#include "common/utils/bit_utils.h"
#include "common/utils/fast_malloc.h"
#include "common/utils/tracked_alloc.h"
#include "cyclesim/bus/bus_model.h"
#include "cyclesim/memory/mu_dram.h"
#include "cyclesim/memory/mu_flow.h"
#include "cyclesim/memory/mu_stats.h"

// Builds the memory controllers of a simulated machine from their configurations and takes them
// down again. MU_create_all first runs MU_control_init, which passes the configurations through
// MU_config, and then calls MU_init for each controller to attach it to its chip's bus and build
// its channels, queue sets, rings, pools and jobs. The bank arrays of the ranks are left out of
// this and come from MemRank_banks_new on its first call for a rank. MU_Models and
// MU_Globals.built are shared state that admits one machine at a time: a second MU_create_all
// returns at once until MU_shutdown has cleared them.
MuModels MU_Models;

namespace {

// Start value of a port's last_rank, before the port has any rank to remember; 0 would not do, as
// it is a real rank id.
constexpr uint16_t kNoRank = 65535;
constexpr int kCallThroughCode = 153;
// Sizes both the mailboxes and the pointer buffers of the fixed-delay model, so the two must
// change together.
constexpr int32_t kDummySlots = 32;

// A count of 0 still allocates one element, so a configuration with a zero count yields a valid
// pointer. The builders set only the fields that start nonzero and rely on the rest being zero.
template <typename T>
T* Calloc(size_t n, const char* tag) {
  return static_cast<T*>(Tracked_Calloc(sizeof(T) * (n ? n : 1), sizeof(T), tag, __FILE__, __LINE__));
}
// Null is accepted, which lets the tear-down pass on members that were never built, such as the
// banks of an untouched rank.
void Free(void* p) {
  if (p) Tracked_Free(p, __FILE__, __LINE__);
}

// Registers the job with the machine as well as creating it; a null from job_new is returned
// unregistered.
tsim_job* NewJob(GenericMachine* machine, const char* name, void* argument, tsim_job_fn body) {
  tsim_job* job = job_new(machine->sim, name, nullptr, body, argument);
  if (!job) return nullptr;
  Machine_RegisterJob(machine, job);
  return job;
}
// Takes the pointer by reference and clears it, so calling it again on the same member does
// nothing.
void DeleteJob(tsim_job*& job) {
  if (job) job_delete(job);
  job = nullptr;
}

// The command-list capacity: `max_requests`, 32 when that is 0.
uint32_t Capacity(const MuConfig* c) { return c->max_requests ? c->max_requests : 32; }

// The cycle at which ports, ranks and banks start their clocks, in place of 0. With tRCD 10, tCL
// 10 and tRC 40 it is 60.
uint64_t FirstColumnTime(const MuConfig* c) {
  return c->dram.timing[DRAM_tRCD] + c->dram.timing[DRAM_tCL] + c->dram.timing[DRAM_tRC];
}

// Leaves rank->banks null, which is how MemRank_banks_new knows that it still has to build them.
// The first refresh falls due one full tREFI after cycle 0.
void MemRank_init(MemRank* rank, uint16_t id, const MuConfig* c) {
  rank->config = const_cast<MuConfig*>(c);
  rank->id = id;
  rank->last_bank = 0;
  rank->next_refresh = c->dram.timing[DRAM_tREFI];
  rank->last_activate = rank->last_column_time = FirstColumnTime(c);
}

// Ids run on through the whole controller, not just within the array. With 4 arrays per channel
// and 2 ports per array, array 2 of channel 1 has id 6 and its ports are 12 and 13.
void MemArray_init(MemArray* array, uint16_t id, MemChannel* channel, const MuConfig* c) {
  array->id = id;
  array->channel = channel;
  array->ports = Calloc<MemPort>(c->ports_per_array, "MemPort");
  array->ranks = Calloc<MemRank>(c->ranks_per_array, "MemRank");
  for (uint16_t p = 0; p < c->ports_per_array; ++p) {
    MemPort* port = &array->ports[p];
    port->array = array;
    port->id = static_cast<uint16_t>(c->ports_per_array * id + p);
    port->last_rank = kNoRank;
    port->free_hub_wr_buffers = c->hub_wr_buffers;
    port->data_bus_free = FirstColumnTime(c);
  }
  // The mask stands in for a modulo, so ranks spread evenly only when ports_per_array is a power
  // of two. With 2 ports, ranks 0 and 2 use port 0 and ranks 1 and 3 use port 1. A count of 0
  // gives mask 0 and the single port that Calloc still allocates.
  const uint16_t port_mask = static_cast<uint16_t>(c->ports_per_array ? c->ports_per_array - 1 : 0);
  for (uint16_t r = 0; r < c->ranks_per_array; ++r) {
    array->ranks[r].port = &array->ports[r & port_mask];
    MemRank_init(&array->ranks[r], static_cast<uint16_t>(id * c->ranks_per_array + r), c);
  }
}

void MemChannel_init(MemChannel* ch, uint16_t index, MuModel* mu) {
  const MuConfig* c = mu->config;
  ch->mu = mu;
  ch->index = index;
  // A width of 0 means the bus has no wires of its own: writes then share the read bus's free
  // time, and commands share whatever the writes use. With both widths 0, all three work on
  // rd_bus_free. The pointers lead into the channel itself, so a channel must not be copied or
  // moved after this.
  ch->wr_bus_free = c->channel_wr_width ? &ch->wr_bus_own : &ch->rd_bus_free;
  ch->cmd_bus_free = c->channel_cmd_width ? &ch->cmd_bus_own : ch->wr_bus_free;
  // A power of two lets a position wrap with a mask: 48 reads give 64 slots and mask 63.
  const uint64_t slots = RoundUp_Pow2(c->max_reads ? c->max_reads : 1);
  ch->done_ring = Calloc<MuTrans*>(slots, "MuTrans *");
  ch->done_mask = static_cast<uint16_t>(slots - 1);
  ch->done_job = NewJob(mu->machine, "dram-done", ch, MU_dram_done_job);
  ch->arrays = Calloc<MemArray>(c->arrays_per_channel, "MemArray");
  for (uint16_t a = 0; a < c->arrays_per_channel; ++a)
    MemArray_init(&ch->arrays[a], static_cast<uint16_t>(index * c->arrays_per_channel + a), ch, c);
}

// Each of the four queues gets a gate of the same size as the queue. The memset wipes the whole
// set, so partner and a shared job may only be filled in afterwards. Without with_job the set has
// no job until the caller lends it one.
void MemQSet_init(MemQSet* set, const MuConfig* c, const char* name, MemPort* first, GenericMachine* machine,
                  uint32_t mask, bool with_job) {
  std::memset(set, 0, sizeof *set);
  tsim* sim = machine->sim;
  set->readq = MemQ_new(c->mc_readq_size, mask);
  set->read_gate = gate_new(sim, c->mc_readq_size);
  set->writeq = MemQ_new(c->mc_writeq_size, mask);
  set->write_gate = gate_new(sim, c->mc_writeq_size);
  set->specq = MemQ_new(c->mc_specq_size, mask);
  set->spec_gate = gate_new(sim, c->mc_specq_size);
  set->amoq = MemQ_new(c->mc_amoq_size, mask);
  set->amo_gate = gate_new(sim, c->mc_amoq_size);
  // A set starts out serving reads, with writes held back.
  set->do_reads = 1;
  set->do_writes = 0;
  if (with_job) set->job = NewJob(machine, name, first, MU_sequencer_job);
}

// Binds set i to its ports and returns the first of them.
MemPort* BindSet(MuModel* mu, uint16_t i) {
  const MuConfig* c = mu->config;
  MemPort* first = nullptr;
  auto bind = [&](MemPort* port) {
    port->qset = &mu->qsets[i];
    if (!first) first = port;
  };
  for (uint16_t ch = 0; ch < c->channels_per_mc; ++ch) {
    const bool per_port = MuConfig_Flag(c, MU_PER_PORT_REORDERQ);
    if (per_port && ch != i / c->ports_per_array) continue;
    if (!per_port && MuConfig_Flag(c, MU_PER_CHANNEL_REORDERQ) && ch != i) continue;
    for (uint16_t a = 0; a < c->arrays_per_channel; ++a)
      for (uint16_t p = 0; p < c->ports_per_array; ++p)
        if (!per_port || p == i % c->ports_per_array) bind(&mu->channels[ch].arrays[a].ports[p]);
  }
  return first;
}

// Derives the shifts and masks for marks packed dir_bits to a byte's part. With dir_bits 2 a byte
// holds 4 marks, so marks_log2 is 2, both masks are 3, chain_shift is 14 and tag_shift is 24.
// dir_bits is a divisor and must lie between 1 and 8.
void MU_dir_new(MuModel* mu) {
  const MuConfig* c = mu->config;
  MuDirTable* d = Calloc<MuDirTable>(1, "MuDirTable");
  const uint16_t per_byte = static_cast<uint16_t>(8 / c->dir_bits);
  d->block_log2 = static_cast<uint16_t>(Log2_Exact(c->dir_block_size));
  d->marks_log2 = static_cast<uint16_t>(Log2_Exact(per_byte));
  d->position_mask = static_cast<uint16_t>(per_byte - 1);
  d->mark_mask = static_cast<uint16_t>((1u << c->dir_bits) - 1);
  d->chain_shift = static_cast<uint16_t>(d->marks_log2 + 12);
  d->tag_shift = static_cast<uint16_t>(d->marks_log2 + 22);
  mu->directory = d;
}

// With 0 entries there is no cache and the result is null, which users of the unit must expect.
// Otherwise associativity must not be 0; 64 entries at associativity 4 make 16 sets.
XlateCache* XlateCache_new(const MuConfig* c, uint32_t entries, uint32_t associativity) {
  if (entries == 0) return nullptr;
  XlateCache* cache = Calloc<XlateCache>(1, "XlateCache");
  cache->domain = c->mu_domain;
  cache->entries = Calloc<XlateCacheEntry>(entries, "XlateCacheEntry");
  // An all-ones tag marks an entry as empty; a zeroed tag would look like a valid entry for page
  // 0.
  for (uint32_t e = 0; e < entries; ++e) cache->entries[e].tag = ~0ull;
  cache->sets = entries / associativity;
  cache->page_shift = 12;
  cache->associativity = associativity;
  cache->log2_associativity = static_cast<uint32_t>(Log2_Exact(associativity));
  return cache;
}

void XlateUnit_new(MuModel* mu) {
  const MuConfig* c = mu->config;
  XlateUnit* x = Calloc<XlateUnit>(1, "XlateUnit");
  x->mu = mu;
  x->cache = XlateCache_new(c, c->xlate_entries, c->xlate_associativity);
  char name[48];
  std::snprintf(name, sizeof name, "xlate-%d-waitq", mu->index);
  x->job = NewJob(mu->machine, name, x, MU_xlate_job);
  // Every admitted request may miss at once.
  x->miss_size = Capacity(c);
  // The gate holds the configured number of simultaneous misses, which is independent of the
  // list's size: the list has room for every admitted request.
  x->gate = gate_new(mu->machine->sim, c->xlate_max_misses);
  x->misses = Calloc<MuTrans*>(x->miss_size, "MuTrans *");
  mu->xlate = x;
}

// Called for every controller, whether or not MU_DUMMY is set.
void MU_dummy_new(MuModel* mu) {
  MuDummyModel* d = Calloc<MuDummyModel>(1, "MuDummyModel");
  tsim* sim = mu->machine->sim;
  d->rd_job = NewJob(mu->machine, "mu-rd", mu, MU_dummy_read_job);
  d->rd_mbox = mbox_new(sim, "mu-rd", kDummySlots);
  d->rd_buffer = Calloc<void*>(kDummySlots, "VOID *");
  d->st_job = NewJob(mu->machine, "mu-st", mu, MU_dummy_write_job);
  d->st_mbox = mbox_new(sim, "mu-st", kDummySlots);
  d->st_buffer = Calloc<void*>(kDummySlots, "VOID *");
  mu->dummy = d;
}

// Elements per chunk, kept so that one chunk stays addressable by the
// pool's int sizes.
int ChunkElements(uint64_t n, uint64_t elem_size) {
  // Reserves 8 bytes beyond each element's own size before dividing. For elements of 248 bytes the
  // limit is 2147483647 / 256 = 8388607, and a larger n is cut to that; n = 0 becomes 1.
  const uint64_t most = static_cast<uint64_t>(INT_MAX) / (elem_size + 8);
  return static_cast<int>(n == 0 ? 1 : (n > most ? most : n));
}

void MakePools(MuModel* mu) {
  const MuConfig* c = mu->config;
  const uint64_t B = mu->machine->coherence_block_size ? mu->machine->coherence_block_size : 128;
  // Counts the requests that the command list and the four queues of one set can hold, as the
  // chunk size for transactions. The sum is 64 bits wide so that squaring it for the conflict pool
  // happens before ChunkElements cuts it to an int.
  const uint64_t per = uint64_t{c->max_requests} + c->mc_readq_size + c->mc_writeq_size + c->mc_specq_size +
                       c->mc_amoq_size;
  const int chunks = c->channels_per_mc ? c->channels_per_mc : 1;
  char name[48];
  std::snprintf(name, sizeof name, "Mu-%d-TransPool", mu->index);
  // Each element carries one coherence block of data behind its MuTrans, which is why the size is
  // not just sizeof(MuTrans).
  const uint64_t trans_size = sizeof(MuTrans) + B;
  mu->trans_pool = FastMalloc_New(name, static_cast<int>(trans_size), ChunkElements(per, trans_size), chunks);
  std::snprintf(name, sizeof name, "Mu-%d-CnflctPool", mu->index);
  // Allows a record for every pairing of requests: 96 requests ask for 9216 records per chunk,
  // subject to the limit in ChunkElements.
  mu->conflict_pool =
      FastMalloc_New(name, sizeof(MuConflict), ChunkElements(per * per, sizeof(MuConflict)), chunks);
}

// The controller becomes the agent "MemCtlr-<k>" of its chip's bus.
void MU_bus_register(MuModel* mu, int chip) {
  const BusGlobals& g = Bus_Globals;
  // A chip without a bus model leaves mu->bus null, and the controller is then built without being
  // registered as an agent.
  BusModel* bus = g.models && chip < g.buses ? g.models[chip] : nullptr;
  mu->bus = bus;
  if (!bus || !bus->agents) return;
  const MuConfig* c = mu->config;
  char name[16];
  std::snprintf(name, sizeof name, "MemCtlr-%d", mu->index);
  mu->agent_id = Bus_register_mcs(bus, mu, name, c->read_ports, MU_process_snoop, 0, MU_process_cresp, 0,
                                  MU_recv_write_data, MuConfig_Flag(c, MU_DUMMY) ? 0 : 1, MU_process_done,
                                  &mu->cmd_port);
  Bus_set_direct(bus, static_cast<uint16_t>(mu->agent_id), MU_direct_request);
}

void FreeQSet(MemQSet* set) {
  DeleteJob(set->job);
  for (MemQ* q : {set->readq, set->writeq, set->amoq, set->specq}) Free(q);
  for (tsim_gate* g : {set->read_gate, set->write_gate, set->amo_gate, set->spec_gate})
    if (g) gate_delete(g);
}

}  // namespace

MemQ* MemQ_new(uint16_t capacity, uint32_t mask) {
  MemQ* q = Calloc<MemQ>(1, "MemQ");
  q->capacity = capacity;
  q->priority_mask = mask;
  Stat_Accum_Reset(&q->occupancy);
  return q;
}

// Builds the banks on the first call and returns the same array on later ones, so callers can use
// it as a plain accessor. MU_free releases the array.
DramBank* MemRank_banks_new(MemRank* rank) {
  if (rank->banks) return rank->banks;
  const MuConfig* c = rank->config;
  const uint64_t* t = c->dram.timing;
  // The first busy time depends on the DRAM type: GDDR5 has its own read tRCD, and the RLDRAM
  // types use tRC + tRL with no tRCD. Only busy_until follows this choice; the other bank clocks
  // keep FirstColumnTime.
  uint64_t busy = FirstColumnTime(c);
  if (c->dram.type == MU_DRAM_GDDR5) busy = t[DRAM_tRCDR] + t[DRAM_tCL] + t[DRAM_tRC];
  if (c->dram.type == MU_DRAM_RLDRAM || c->dram.type == MU_DRAM_RLDSIO) busy = t[DRAM_tRC] + t[DRAM_tRL];
  rank->banks = Calloc<DramBank>(c->banks_per_rank, "DramBank");
  for (uint16_t b = 0; b < c->banks_per_rank; ++b) {
    DramBank* bank = &rank->banks[b];
    bank->id = static_cast<uint16_t>(rank->id * c->banks_per_rank + b);
    bank->last_cmd = DRAM_CMD_READ;
    bank->last_activate = bank->last_column_time = FirstColumnTime(c);
    bank->busy_until = busy;
    bank->row_open_until = 0;
    // All ones means that no row is open, since row 0 is a real row.
    bank->open_row = ~0ull;
  }
  MemRank_stats_reset(rank);
  return rank->banks;
}

// Works before the banks exist too: the loop then does not run and only the rank's own counters
// are cleared.
void MemRank_stats_reset(MemRank* rank) {
  for (uint16_t b = 0; rank->banks && b < rank->config->banks_per_rank; ++b) {
    DramBank* bank = &rank->banks[b];
    bank->read_hits = bank->write_hits = bank->read_misses = bank->write_misses = 0;
    bank->switches[0] = bank->switches[1] = 0;
  }
  rank->switches[0] = rank->switches[1] = 0;
  rank->same_bank[0] = rank->same_bank[1] = 0;
}

// Builds as many entries as buckets, both rounded up to a power of two (48 becomes 64), and
// threads all entries onto the free list. For n = 0 there is no table and the result is null.
MuHashTable* MU_hash_new(uint32_t n) {
  if (n == 0) return nullptr;
  MuHashTable* t = Calloc<MuHashTable>(1, "MuHashTable");
  t->size = static_cast<uint32_t>(RoundUp_Pow2(n));
  t->buckets = Calloc<MuHashElm*>(t->size, "MuHashElm *");
  MuHashElm* entries = Calloc<MuHashElm>(t->size, "MuHashElm");
  // The loop stops one short, so the last entry keeps its zeroed next pointer and ends the list.
  for (uint32_t e = 0; e + 1 < t->size; ++e) entries[e].next = &entries[e + 1];
  t->free = entries;
  return t;
}

void MU_hash_free(MuHashTable* t) {
  if (!t) return;
  // The entries are one block: its lowest-addressed entry, wherever it is.
  MuHashElm* lowest = nullptr;
  // The address of the entry block is stored nowhere, so it is recovered by walking the free list
  // and every bucket. This needs each entry to be on exactly one of those lists; an entry unlinked
  // and dropped could hide the block's start.
  auto see = [&](MuHashElm* e) {
    for (; e; e = e->next)
      if (!lowest || e < lowest) lowest = e;
  };
  see(t->free);
  for (uint32_t b = 0; b < t->size; ++b) see(t->buckets[b]);
  Free(lowest);
  Free(t->buckets);
  Free(t);
}

void MU_init(GenericMachine* machine, MuModel* mu, int chip, int k, int j, uint64_t first, uint64_t last) {
  MuConfig* c = MU_Globals.configs[k];
  const uint16_t policy = c->interlv_policy;
  const bool across_chips = (policy & 0x20) != 0;
  const bool across_mcs = (policy & 0x1) != 0;
  mu->index = static_cast<uint16_t>(k);
  mu->machine = machine;
  mu->config = c;
  // With 4 chips, controller j = 1 of chip 2 gets 4 * 1 + 2 = 6 when both interleavings are on.
  // Across chips alone the machine-wide index k is used, otherwise the index j within the chip.
  if (across_chips && across_mcs) {
    mu->interleave_id = static_cast<uint16_t>(MU_Globals.chips * j + chip);
  } else if (across_chips) {
    mu->interleave_id = static_cast<uint16_t>(k);
  } else {
    mu->interleave_id = static_cast<uint16_t>(j);
  }
  // Interleaving across chips alone cuts the range into mcs_interleaved equal slices and takes the
  // j-th. A 16 GB range from 0 cut in 2 gives j = 1 the upper 8 GB. The new last is computed from
  // the moved first, so the order of these lines matters.
  if (across_chips && !across_mcs) {
    const uint64_t size = (last - first + 1) / (c->mcs_interleaved ? c->mcs_interleaved : 1);
    first += static_cast<uint64_t>(j) * size;
    last = first + size - 1;
  }
  mu->first_address = first;
  mu->last_address = last;
  MU_bus_register(mu, chip);
  mu->read_ports_minus_one = static_cast<uint16_t>(c->read_ports - 1);

  mu->channels = Calloc<MemChannel>(c->channels_per_mc, "MemChannel");
  for (uint16_t ch = 0; ch < c->channels_per_mc; ++ch) MemChannel_init(&mu->channels[ch], ch, mu);

  mu->capacity = static_cast<uint16_t>(Capacity(c));
  mu->kind_limit[MU_KIND_READ] = c->max_reads;
  mu->kind_limit[MU_KIND_WRITE] = c->max_writes;
  // Implicit read-modify-writes come from writes, so they get the limit of the writes instead of
  // that of the AMOs.
  mu->kind_limit[MU_KIND_RMW] = MuConfig_Flag(c, MU_IMPLICIT_RMW) ? c->max_writes : c->max_amos;
  mu->kind_limit[MU_KIND_CMD] = c->max_cmds;
  // With max_cmds 0 the command kind has a limit of 0, so both DCLAIM commands are counted as
  // reads instead. This changes the configuration's own table, and repeating it for another
  // controller with the same configuration has no further effect.
  if (c->max_cmds == 0) c->cmd_kind[MU_CMD_DCLAIM] = c->cmd_kind[MU_CMD_DCLAIMZ] = MU_KIND_READ;

  if (MuConfig_Flag(c, MU_MEM_IS_LCP)) mu->scoreboard = MU_hash_new(c->max_requests);

  char name[48];
  std::snprintf(name, sizeof name, "MU-%d-reflect", k);
  mu->reflect_job = NewJob(machine, name, mu, MU_reflect_job);
  std::snprintf(name, sizeof name, "MU-%d-cresp", k);
  mu->cresp_job = NewJob(machine, name, mu, MU_cresp_job);

  const uint16_t sets = c->sets ? c->sets : 1;
  mu->qsets = Calloc<MemQSet>(sets, "MemQSet");
  const uint32_t mask = c->reorder_policy == MU_REORDER_PRIORITY ? 65535 : 0;
  for (uint16_t i = 0; i < sets; ++i) {
    // Binding comes before MemQSet_init and survives its memset, because it writes only to the
    // ports. It also supplies the port that becomes the job's argument.
    MemPort* f = BindSet(mu, i);
    std::snprintf(name, sizeof name, "MU-%d-ReorderQ-%d", k, i);
    MemQSet* set = &mu->qsets[i];
    // Only per-port sets can start at a port other than the first of an array. Such a set runs on
    // the job of the set before it: with 2 ports per array, sets 0 and 1 share one job and set 2
    // starts a new one. The test of f also guards the modulo, since a bound port implies a nonzero
    // ports_per_array.
    if (f && i > 0 && f->id % c->ports_per_array != 0) {
      MemQSet_init(set, c, name, f, machine, mask, false);
      set->job = mu->qsets[i - 1].job;
      if (MuConfig_Flag(c, MU_NO_WRITE_OVERLAP)) {
        // The link goes both ways so that either set can find the other; set i - 1 was initialised
        // in the previous round, so no later memset wipes it.
        set->partner = &mu->qsets[i - 1];
        mu->qsets[i - 1].partner = set;
      }
    } else {
      MemQSet_init(set, c, name, f, machine, mask, true);
    }
  }

  mu->outb_capacity = c->outq_size;
  mu->outb_job = NewJob(machine, "mu-outb", mu, MU_outb_job);

  // One slot more than the admitted requests: the ring is full when its
  // tail meets its head.
  const uint64_t slots = RoundUp_Pow2(int64_t{mu->capacity} + 1);
  mu->wr_release_time = Calloc<uint64_t>(slots, "SimCycle");
  mu->wr_release_value = Calloc<uint16_t>(slots, "uint16");
  mu->wr_release_mask = static_cast<uint32_t>(slots - 1);
  mu->wr_release_job = NewJob(machine, "wr-release", mu, MU_wr_release_job);

  MU_dummy_new(mu);
  MakePools(mu);
  if (c->do_sw_xlate) XlateUnit_new(mu);
  if (MuConfig_Flag(c, MU_HAS_DIRECTORY)) MU_dir_new(mu);
  MU_stats_reset(mu);
}

void MU_control_init(GenericMachine* machine) {
  // Set before anything is built, and from here on MU_create_all refuses to run.
  MU_Globals.built = 1;
  MU_Models.machine = machine;
  MU_Models.mode_counter = counter_new(machine->sim, "mu-control");
  if (MU_Models.mode_counter) counter_set(MU_Models.mode_counter, 1);
  for (uint16_t k = 0; k < MU_Globals.controllers; ++k) {
    MuConfig* c = MU_Globals.configs[k];
    // A configuration found under several indexes is passed to MU_config only at the index it
    // names as its own.
    if (!c || c->own_index != k) continue;
    // Interleaving across chips gives the configuration all of memory, otherwise one chip's share:
    // 16 GB of 64 GB with 4 chips.
    const uint64_t size = (c->interlv_policy & 0x20) ? machine->memory_size
                                                     : machine->memory_size / (MU_Globals.chips ? MU_Globals.chips : 1);
    MU_config(machine, c, size);
  }
}

void MU_create_all(GenericMachine* machine) {
  if (MU_Globals.built || !machine || !machine->sim || !MU_Globals.configs) return;
  MU_control_init(machine);
  MU_Models.models = Calloc<MuModel>(MU_Globals.controllers, "MuModel");
  const uint64_t start = machine->memory_start;
  const uint64_t size = machine->memory_size;
  const uint64_t per_chip = size / (MU_Globals.chips ? MU_Globals.chips : 1);
  // k counts controllers through the whole machine while j restarts on each chip. The per_chip
  // counts must add up to MU_Globals.controllers, which sizes the models array.
  int k = 0;
  for (uint16_t c = 0; c < MU_Globals.chips; ++c) {
    for (uint16_t j = 0; j < MU_Globals.per_chip[c]; ++j, ++k) {
      const bool whole = (MU_Globals.configs[k]->interlv_policy & 0x20) != 0;
      // Without interleaving across chips, each chip owns one contiguous share: chip 1 of 4 in a
      // 64 GB machine covers 16 GB up to the last byte before 32 GB.
      const uint64_t first = whole ? start : start + c * per_chip;
      const uint64_t last = whole ? start + size - 1 : start + (c + 1) * per_chip - 1;
      MU_init(machine, &MU_Models.models[k], c, k, j, first, last);
    }
  }
}

// The loops take their bounds from the configuration, so it must outlive the controller and keep
// the counts it was built with.
void MU_free(MuModel* mu) {
  const MuConfig* c = mu->config;
  if (XlateUnit* x = mu->xlate) {
    if (x->cache) {
      Free(x->cache->entries);
      Free(x->cache);
    }
    Free(x->misses);
    if (x->gate) gate_delete(x->gate);
    DeleteJob(x->job);
    Free(x);
  }
  // Runs for controllers without a directory too, and needs mu->directory still in place, so the
  // table itself is freed after it.
  MU_dir_free(mu);
  Free(mu->directory);
  if (mu->trans_pool) FastMalloc_Delete(mu->trans_pool);
  if (mu->conflict_pool) FastMalloc_Delete(mu->conflict_pool);
  if (MuDummyModel* d = mu->dummy) {
    // The jobs wait on the mailboxes: they go first.
    DeleteJob(d->rd_job);
    DeleteJob(d->st_job);
    Free(d->rd_buffer);
    Free(d->st_buffer);
    if (d->rd_mbox) mbox_delete(d->rd_mbox);
    if (d->st_mbox) mbox_delete(d->st_mbox);
    Free(d);
  }
  for (uint16_t ch = 0; mu->channels && ch < c->channels_per_mc; ++ch) {
    MemChannel* channel = &mu->channels[ch];
    Free(channel->done_ring);
    DeleteJob(channel->done_job);
    for (uint16_t a = 0; channel->arrays && a < c->arrays_per_channel; ++a) {
      MemArray* array = &channel->arrays[a];
      for (uint16_t r = 0; r < c->ranks_per_array; ++r) Free(array->ranks[r].banks);
      Free(array->ranks);
      Free(array->ports);
    }
    Free(channel->arrays);
  }
  Free(mu->channels);
  const uint16_t sets = c->sets ? c->sets : 1;
  for (uint16_t i = 0; mu->qsets && i < sets; ++i) {
    MemQSet* set = &mu->qsets[i];
    // A set sharing the job of the set before it forgets it first, so
    // that every job goes once.
    if (i > 0 && set->job == mu->qsets[i - 1].job) set->job = nullptr;
    FreeQSet(set);
  }
  Free(mu->qsets);
  MU_hash_free(mu->scoreboard);
  DeleteJob(mu->reflect_job);
  DeleteJob(mu->cresp_job);
  DeleteJob(mu->outb_job);
  DeleteJob(mu->wr_release_job);
  Free(mu->wr_release_time);
  Free(mu->wr_release_value);
  *mu = MuModel{};
}

// Does nothing for a machine other than the one the controllers were built for. Clearing MU_Models
// and built at the end lets another machine be created.
void MU_shutdown(GenericMachine* machine) {
  if (!MU_Globals.built || MU_Models.machine != machine) return;
  for (uint16_t k = 0; MU_Models.models && k < MU_Globals.controllers; ++k) MU_free(&MU_Models.models[k]);
  Free(MU_Models.models);
  if (MU_Models.mode_counter) counter_delete(MU_Models.mode_counter);
  MU_Models = MuModels{};
  MU_Globals.built = 0;
}

void MU_switch_mode(GenericMachine* machine, int mode) {
  if (!MU_Globals.built || MU_Models.machine != machine || !MU_Models.mode_counter) return;
  // Modes up to 9 set the counter to 1, the value it starts with, and higher modes set it to 0.
  counter_set(MU_Models.mode_counter, mode <= 9 ? 1 : 0);
}

// Answers 1 to a single code and 0 to all others; the thread plays no part.
int MU_query(ThreadState*, int code) { return code == kCallThroughCode ? 1 : 0; }
