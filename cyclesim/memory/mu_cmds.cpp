// The memory unit's command words.
#include "cyclesim/memory/mu_cmds.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "common/machines/record/machine_record.h"
#include "common/processor/config/config_parse.h"
#include "common/processor/config/time_domain.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/utils/fast_malloc.h"
#include "cyclesim/memory/mu_dram.h"
#include "cyclesim/memory/mu_model.h"
#include "cyclesim/memory/mu_stats.h"

// Carries out the words typed under "mu" and "dram": they print, dump or reset, change settings in
// the first controller's record, or put a hand-made request into a reorder queue. The table
// builders at the end tie the words to their handlers, which share MU_Globals and MU_Models. An
// injection goes from the argument checks in DRAM_tcl_cmd_inject to DRAM_inject, which builds the
// request, queues it and wakes the sequencer. The flag here, set by inject_fifo, decides which
// queue an injected write enters.
int DRAM_Inject_OneFifo = 1;

namespace {

using ull = unsigned long long;

// Null when no records have been read or the count is zero, and the callers allow for that.
// Controllers that share record 0 through dup see a change too.
MuConfig* Config0() { return MU_Globals.configs && MU_Globals.controllers ? MU_Globals.configs[0] : nullptr; }

// Rounds up to a multiple of the period: 10 ticks at period 4 give (10 + 3) / 4 * 4 = 12. Period
// 0, which a record with timing off has, would divide by zero, so the ticks then pass unchanged.
uint64_t RoundUp(uint64_t ticks, uint64_t period) {
  return period ? (ticks + period - 1) / period * period : ticks;
}

int MU_tcl_cmd_stats(SimCmdSelection* sel, Tcl_Interp*, int, const char* argv[]) {
  GenericMachine* machine = SimCmdSelection_GetMachine(sel);
  const char* word = argv[1];
  if (strcasecmp(word, "print") == 0 || strcasecmp(word, "dump") == 0) {
    MU_stats_print(machine, 0, 0);
  } else if (strcasecmp(word, "verbose_print") == 0 || strcasecmp(word, "verbose_dump") == 0) {
    MU_stats_print(machine, 0, 1);
  } else if (strcasecmp(word, "reset") == 0) {
    MU_stats_reset_all(machine);
  }
  return 0;
}

int MU_tcl_cmd_dump(SimCmdSelection*, Tcl_Interp* interp, int, const char* argv[]) {
  int ok = 0;
  const int64_t id = static_cast<int64_t>(Parse_Int(argv[1], &ok));
  // A word that is no number, or a negative one, falls to MU_dump_all. With 4 controllers built, 0
  // to 3 are accepted and 4 is refused.
  if (ok && id >= 0) {
    if (MU_Globals.built && id >= MU_Globals.controllers) {
      SimCmd_AppendResult(interp, "No MU-%lld: the machine has %d memory controllers", static_cast<long long>(id),
                          MU_Globals.controllers);
      return 1;
    }
    MU_dump_one(static_cast<int>(id));
  } else {
    MU_dump_all();
  }
  SimCmd_AppendResult(interp, ":::MU DUMP DONE!:::");
  return 0;
}

int MU_tcl_cmd_verbose_dump(SimCmdSelection*, Tcl_Interp* interp, int, const char* argv[]) {
  int ok = 0;
  const int on = Parse_Bool(argv[1], &ok);
  if (!ok) {
    // Silently: the word leaves no text of its own.
    Tcl_ResetResult(interp);
    return 1;
  }
  MU_Globals.verbose_dump = static_cast<uint8_t>(on ? 1 : 0);
  return 0;
}

int MU_tcl_cmd_dummy(SimCmdSelection*, Tcl_Interp* interp, int, const char*[]) {
  SimCmd_AppendResult(interp, "No support for turning on/off dummy MU");
  return 1;
}

int MU_tcl_cmd_status(SimCmdSelection*, Tcl_Interp* interp, int, const char*[]) {
  for (unsigned k = 0; MU_Globals.configs && k < MU_Globals.controllers; ++k) {
    const MuConfig* c = MU_Globals.configs[k];
    SimCmd_AppendResult(interp, c && MuConfig_Flag(c, MU_DUMMY) ? "MU-%u is on DUMMY mode" : "MU-%u is on CYCLE mode",
                        k);
  }
  return 0;
}

int MU_tcl_cmd_setting(SimCmdSelection*, Tcl_Interp*, int, const char*[]) {
  MU_print_all_configs();
  return 0;
}

int MU_tcl_cmd_row_policy(SimCmdSelection*, Tcl_Interp* interp, int, const char* argv[]) {
  const int policy = MU_row_policy_lookup(argv[1]);
  MuConfig* c = Config0();
  // The lookup accepts a shortened name in either case, so "cl" sets close; the reply repeats the
  // text as typed.
  if (policy < 0 || !c) {
    SimCmd_AppendResult(interp, "Unknown memory row policy %s", argv[1]);
    return 1;
  }
  c->row_policy = static_cast<uint16_t>(policy);
  SimCmd_AppendResult(interp, "Setting MU row_policy to %s", argv[1]);
  return 0;
}

int SetClock(SimCmdSelection* sel, Tcl_Interp* interp, const char* name, Clock_Spec* clock, const char* text) {
  GenericMachine* machine = SimCmdSelection_GetMachine(sel);
  // A null clock is how the two frequency words report that there is no first record.
  if (!machine || !clock) {
    SimCmd_AppendResult(interp, "No machine with memory controllers");
    return 1;
  }
  return Clock_SetFromString(interp, name, clock, text, &machine->base_clock);
}

int MU_tcl_cmd_frequency(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  MuConfig* c = Config0();
  return SetClock(sel, interp, "mu", c ? &c->mu_clock : nullptr, argv[1]);
}

int DRAM_tcl_cmd_frequency(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  MuConfig* c = Config0();
  return SetClock(sel, interp, "dram", c ? &c->dram.clock : nullptr, argv[1]);
}

int DRAM_tcl_cmd_fix_delay(SimCmdSelection*, Tcl_Interp* interp, int, const char* argv[]) {
  MuConfig* c = Config0();
  int ok = 0;
  const uint64_t ticks = Parse_Int(argv[1], &ok);
  if (!ok || !c) {
    SimCmd_AppendResult(interp, "Error reading fix_delay; got %s", argv[1]);
    return 1;
  }
  // Stored as ticks, unlike the configuration's fix_delay, which counts mu cycles and is
  // multiplied in MU_config_to_ticks: 100 cycles at a period of 4 ticks are typed here as 400.
  c->fix_delay = ticks;
  SimCmd_AppendResult(interp, "Setting DRAM fix_delay to %llut", static_cast<ull>(c->fix_delay));
  return 0;
}

int DRAM_tcl_cmd_inject_fifo(SimCmdSelection*, Tcl_Interp*, int, const char* argv[]) {
  DRAM_Inject_OneFifo = strcasecmp(argv[1], "on") == 0 ? 1 : 0;
  return 0;
}

int DRAM_tcl_cmd_inject_reset(SimCmdSelection*, Tcl_Interp*, int, const char*[]) {
  if (MU_Globals.built && MU_Models.models) DRAM_inject_reset(&MU_Models.models[0]);
  return 0;
}

int DRAM_tcl_cmd_inject_random(SimCmdSelection*, Tcl_Interp*, int, const char*[]) { return 0; }

const char kInjectUsage[] =
    "usage: dram inject <address> <length 1..%u> <R|W> <delay>; the address lies in main memory "
    "(0x%016llX-0x%016llX)";

int DRAM_tcl_cmd_inject(SimCmdSelection*, Tcl_Interp* interp, int, const char* argv[]) {
  if (!MU_Globals.built || !MU_Models.models || !MU_Models.machine) {
    SimCmd_AppendResult(interp, "No memory controllers are built");
    return 1;
  }
  GenericMachine* m = MU_Models.machine;
  const MuConfig* c = MU_Models.models[0].config;
  const uint32_t block = m->coherence_block_size ? static_cast<uint32_t>(m->coherence_block_size) : 128;
  char* end = nullptr;
  const uint64_t address = std::strtoull(argv[1], &end, 0);
  // The whole word must be a number. The first test is needed because strtoull stops at once on an
  // empty word, where *end is also the terminator.
  const bool address_ok = argv[1][0] != '\0' && end && *end == '\0';
  int len_ok = 0, delay_ok = 0;
  const uint64_t len = Parse_Int(argv[2], &len_ok);
  const uint64_t delay = Parse_Int(argv[4], &delay_ok);
  const uint64_t first = m->memory_start, last = m->memory_start + m->memory_size - 1;
  // The length is compared with the room left instead of being added to the address, which could
  // overflow; the earlier test that address <= last keeps the subtraction from wrapping. With last
  // = 0xFFF and address 0xFF0 the room is 16 bytes, so a length of 17 is refused.
  if (!address_ok || !len_ok || !delay_ok || len == 0 || len > block || address < first || address > last ||
      len > last - address + 1) {
    SimCmd_AppendResult(interp, kInjectUsage, block, static_cast<ull>(first), static_cast<ull>(last));
    return 1;
  }
  // The bits come from the first controller's map, and the result is checked against the count
  // before it indexes the models.
  const uint32_t k = MU_controller_bits(c, address);
  if (k >= MU_Globals.controllers) {
    SimCmd_AppendResult(interp, kInjectUsage, block, static_cast<ull>(first), static_cast<ull>(last));
    return 1;
  }
  // Anything but a capital R at the start makes a write.
  const bool read = argv[3][0] == 'R';
  // The operand counts pin cycles: a delay of 10 at 4 ticks per pin cycle becomes 40. A zero pin
  // period, as with timing off, counts as 1.
  if (const char* why = DRAM_inject(&MU_Models.models[k], address, static_cast<uint32_t>(len), read,
                                    delay * (c->pin_period ? c->pin_period : 1))) {
    SimCmd_AppendResult(interp, "%s", why);
    return 1;
  }
  return 0;
}

}  // namespace

// Finds the bank by shifting and masking the controller-local address, then fills in a request and
// links it into the read or write queue of the bank's port. The caller must have chosen the
// controller that owns the address and a length that stays within memory, as neither is checked
// here. A refusal returns a string literal, which must not be freed.
const char* DRAM_inject(MuModel* mu, uint64_t a, uint32_t len, bool read, uint64_t d) {
  const MuConfig* c = mu->config;
  const uint64_t local = MU_local_address(c, a);
  MemChannel* channel = &mu->channels[(local >> c->channel_shift) & c->channel_mask];
  MemArray* array = &channel->arrays[(local >> c->array_shift) & c->array_mask];
  MemRank* rank = &array->ranks[(local >> c->rank_shift) & c->rank_mask];
  DramBank* bank = &MemRank_banks_new(rank)[(local >> c->bank_shift) & c->bank_mask];
  MemPort* port = rank->port;
  MemQSet* set = port->qset;
  const bool to_writeq = !read && !DRAM_Inject_OneFifo;
  MemQ* q = to_writeq ? set->writeq : set->readq;
  // Tested before the allocation, so a refusal leaves no request behind.
  if (q->count >= q->capacity)
    return to_writeq ? "Injecting a write when writeq is full." : "Injecting a read when readq is full.";

  auto* t = static_cast<MuTrans*>(FastMalloc_Alloc(mu->trans_pool));
  std::memset(t, 0, sizeof *t);
  t->addr = a;
  t->len = static_cast<uint16_t>(len);
  t->src = MU_SRC_INJECT;
  t->kind = t->cmd = read ? 0 : 1;
  t->sc = d;
  t->ready = 1;
  t->do_ = read ? 1 : 0;
  // With a reorder delay of 8, a period of 4 and d = 10 this is 8 + 12 = 20. The sequencer is
  // woken with the same value at the end.
  t->c = c->reorderq_delay + RoundUp(d, c->mu_period);
  t->local_addr = local;
  t->channel = channel;
  t->port = port;
  t->rank = rank;
  t->bank = bank;
  t->row = local >> c->row_shift;
  t->chip2dram = MU_chip2dram(c, array->id % (c->arrays_per_channel ? c->arrays_per_channel : 1));
  t->data_ptr = MuTrans_Data(t);
  // Rounds the length up to whole minimum accesses: 100 bytes at a 32-byte minimum give 131 >> 5 =
  // 4.
  const uint64_t units = (uint64_t{len} + c->channel_min_access - 1) >> c->log2_min_access;
  if (to_writeq) {
    t->dc = units * c->pin_wr_cycles;
    t->db = static_cast<uint32_t>(units * c->write_data_bits + c->write_header_bits);
    MemQ_insert_write(q, t);
  } else {
    // The last queued write overlapping the request holds it back.
    for (MuTrans* w = set->writeq->tail; w; w = w->qprev) {
      // Both ranges exclude their end: a write of 128 bytes at 0x100 does not meet a request at
      // 0x180. The walk starts at the tail and stops at the first hit, so older overlapping writes
      // are not recorded.
      if (w->addr < a + len && a < w->addr + w->len) {
        auto* k = static_cast<MuConflict*>(FastMalloc_Alloc(mu->conflict_pool));
        *k = MuConflict{w, w->sc, nullptr, nullptr};
        t->cnflct_head = t->cnflct_tail = k;
        break;
      }
    }
    t->dc = units * c->pin_rd_cycles;
    MemQ_insert(q, t);
  }
  ++set->count;
  MU_sequencer_wake(set, t->c);
  return nullptr;
}

void DRAM_inject_reset(MuModel* mu) {
  const MuConfig* c = mu->config;
  for (uint16_t ch = 0; ch < c->channels_per_mc; ++ch)
    for (uint16_t a = 0; a < c->arrays_per_channel; ++a)
      for (uint16_t r = 0; r < c->ranks_per_array; ++r) {
        DramBank* banks = MemRank_banks_new(&mu->channels[ch].arrays[a].ranks[r]);
        for (uint16_t b = 0; b < c->banks_per_rank; ++b) {
          // All ones stands for no open row: a row number is an address shifted right, so it
          // cannot equal this while row_shift is above 0.
          banks[b].open_row = ~0ull;
          banks[b].row_open_until = 0;
        }
      }
  // A set count of 0 is treated as one set. Requests already queued stay where they are.
  for (uint16_t i = 0; i < (c->sets ? c->sets : 1); ++i) {
    mu->qsets[i].do_reads = c->reads_bundled;
    mu->qsets[i].do_writes = 0;
  }
}

SimCmdTable* MU_set_CmdTable(const char*) {
  SimCmdTable* t = Init_SimCmdTable("mu");
  // The 1 is the operand count the handler relies on when it reads argv[1] without a test; a
  // handler that reads more words needs a larger count here.
  Add_SimCmdTableCmd(t, "frequency", MU_tcl_cmd_frequency, "MU_tcl_cmd_frequency", 1, 0, "{memory-frequency}");
  Add_SimCmdTableCmd(t, "row_policy", MU_tcl_cmd_row_policy, "MU_tcl_cmd_row_policy", 1, 0,
                     "{open|close|history|future|fancy}");
  return t;
}

SimCmdTable* MU_display_CmdTable(const char*) {
  SimCmdTable* t = Init_SimCmdTable("mu display");
  Add_SimCmdTableCmd(t, "status", MU_tcl_cmd_status, "MU_tcl_cmd_status", 0, 0, "(Show whether or not MU is on)");
  Add_SimCmdTableCmd(t, "setting", MU_tcl_cmd_setting, "MU_tcl_cmd_setting", 0, 0,
                     "(Show the setting of the memory model)");
  return t;
}

SimCmdTable* MU_CmdTable(const char* name) {
  SimCmdTable* t = Init_SimCmdTable(name);
  Add_SimCmdTableCmd(t, "verbose_dump", MU_tcl_cmd_verbose_dump, "MU_tcl_cmd_verbose_dump", 1, 0,
                     "(Turn off the MU model)");
  Add_SimCmdTableCmd(t, "dummy", MU_tcl_cmd_dummy, "MU_tcl_cmd_dummy", 1, 0, "{Turn on/off the dummy MU model}");
  Add_SimCmdTableCmd(t, "stats", MU_tcl_cmd_stats, "MU_tcl_cmd_stats", 1, 0, "{on|off|print|verbose_print|reset}");
  Add_SimCmdTableCmd(t, "dump", MU_tcl_cmd_dump, "MU_tcl_cmd_dump", 1, 0, "{id}");
  Add_SimCmdTableSubTable(t, "set", nullptr, "NULL", MU_set_CmdTable, 0, nullptr);
  Add_SimCmdTableSubTable(t, "display", nullptr, "NULL", MU_display_CmdTable, 0, nullptr);
  return t;
}

SimCmdTable* DRAM_set_CmdTable(const char*) {
  SimCmdTable* t = Init_SimCmdTable("dram");
  Add_SimCmdTableCmd(t, "fix_delay", DRAM_tcl_cmd_fix_delay, "DRAM_tcl_cmd_fix_delay", 1, 0,
                     "{latency when detail model is off}");
  Add_SimCmdTableCmd(t, "frequency", DRAM_tcl_cmd_frequency, "DRAM_tcl_cmd_frequency", 1, 0, "{dram-frequency}");
  return t;
}

SimCmdTable* DRAM_CmdTable(const char* name) {
  SimCmdTable* t = Init_SimCmdTable(name);
  Add_SimCmdTableCmd(t, "inject", DRAM_tcl_cmd_inject, "DRAM_tcl_cmd_inject", 4, 0,
                     "{p1} {p2} {p3} {p4} (Manually inject requests)");
  Add_SimCmdTableCmd(t, "inject_reset", DRAM_tcl_cmd_inject_reset, "DRAM_tcl_cmd_inject_reset", 0, 0,
                     "(Reset memory controller)");
  Add_SimCmdTableCmd(t, "inject_fifo", DRAM_tcl_cmd_inject_fifo, "DRAM_tcl_cmd_inject_fifo", 1, 0,
                     "{on|off} (Use one FIFO queue only)");
  Add_SimCmdTableCmd(t, "inject_random", DRAM_tcl_cmd_inject_random, "DRAM_tcl_cmd_inject_random", 6, 0,
                     "{p1} {p2} {p3} {p4} {p5} {p6} (Inject Random Reads/Writes)");
  Add_SimCmdTableSubTable(t, "set", nullptr, "NULL", DRAM_set_CmdTable, 0, nullptr);
  return t;
}
