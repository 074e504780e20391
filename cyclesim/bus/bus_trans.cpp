// The transaction pool of a bus model, taking and giving back transactions,
// and the tracking of their steps.
#include "cyclesim/bus/bus_trans.h"

#include <tcl.h>

#include <cstdio>
#include <cstring>

#include "common/machines/machine/generic_machine.h"
#include "common/machines/record/machine_record.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/config/time_domain.h"
#include "common/processor/core/emitter/emitter.h"
#include "common/tsim/src/tsim.h"
#include "common/tsim/src/tsim_port.h"
#include "common/utils/debug_flags.h"
#include "common/utils/fast_malloc.h"
#include "common/utils/sim_error.h"
#include "cyclesim/bus/bus_model.h"
#include "tools/emit_reader/emit_data.h"

namespace {

// Keeps each bus transaction in one pooled memory block and turns its steps into event records.
// The pool's constructor wires a block's internal pointers and counters, Bus_trans_new fills in
// the request fields with one reference, and the last Bus_trans_release adds the statistics and
// gives the block back. Track and trace calls meet in Bus_trans_event, which formats the step,
// asks the transaction callback and then publishes a record. The layout is computed again from the
// bus settings for each element, so those settings must not change once the pool exists.
const char* const kCommandNames[BUS_COMMANDS] = {
    "READ",  "READA",   "READP",  "RWITM",   "DCLAIM",  "DCLAIMZ", "RWNITC", "PREF_INJECT",
    "KILL_INJECT", "WR_KILL", "WR_CLEAN", "CASTOUT", "WR_FLUSH", "NMP_OP", "AMO_OP", "CLEAN",
    "FLUSH", "KILL",    "SYNC",   "EIEIO",   "TLBSYNC", "IKILL",   "TLBIA",  "TLBIE",
    "LAR",   "NULL",    "DDT",    "INT",     "INT_RE",  "RERUN",   "NMP_NC", "Invl"};

const char* const kResponseNames[BUS_RESPONSES] = {"NULL",     "ACK",     "L3ACK",   "SHR",     "TAG",
                                                   "SHRTAG",   "MOD",     "RESRETRY", "SHRINTV", "MODINTV",
                                                   "INVALID",  "RERUN",   "RETRY"};

// Rounds up to a multiple of 8: 13 becomes 16, and 16 stays 16.
size_t Align8(size_t n) { return (n + 7) & ~static_cast<size_t>(7); }

// The layout of one pool element: the record, its parts, the parts'
// response and coherence arrays, then the data buffer.
struct ElementLayout {
  uint32_t parts;
  uint32_t slots;
  // Coherence words for each agent slot, not for the whole part.
  uint32_t coh_words;
  size_t block;
  size_t parts_at, arrays_at, data_at, size;
};

ElementLayout Layout(const BusModel* bus) {
  ElementLayout l{};
  l.parts = bus->parts ? bus->parts : 1;
  l.slots = Bus_Globals.max_agents ? Bus_Globals.max_agents : 1;
  l.coh_words = bus->config ? bus->config->max_coh_agents_per_ag : 0;
  l.block = static_cast<size_t>(1) << (bus->config ? bus->config->log2_block_size : 7);
  l.parts_at = Align8(sizeof(BusTrans));
  l.arrays_at = l.parts_at + Align8(sizeof(BusTransPart) * l.parts);
  // Each part holds one response word per slot, then coh_words words per slot. With 3 slots and 2
  // coherence words that is 4 * 3 * 3 = 36 bytes, rounded up to 40.
  const size_t per_part = Align8(sizeof(uint32_t) * l.slots * (1 + l.coh_words));
  l.data_at = l.arrays_at + per_part * l.parts;
  l.size = l.data_at + Align8(l.block);
  return l;
}

// Clears and wires l.size bytes, a size computed afresh here. If it came out larger than the size
// given to Bus_trans_pool_new, the memset would run past the element.
void Construct(void* argument, void* element) {
  auto* bus = static_cast<BusModel*>(argument);
  const ElementLayout l = Layout(bus);
  auto* base = static_cast<char*>(element);
  std::memset(base, 0, l.size);
  auto* t = reinterpret_cast<BusTrans*>(base);
  t->parts = reinterpret_cast<BusTransPart*>(base + l.parts_at);
  char* arrays = base + l.arrays_at;
  for (uint32_t p = 0; p < l.parts; ++p) {
    t->parts[p].resp = reinterpret_cast<uint32_t*>(arrays);
    t->parts[p].coh = t->parts[p].resp + l.slots;
    t->parts[p].winner = -1;
    // This stride must equal per_part in Layout, or the last part's arrays would run into the data
    // buffer.
    arrays += Align8(sizeof(uint32_t) * l.slots * (1 + l.coh_words));
  }
  t->data = reinterpret_cast<uint8_t*>(base + l.data_at);
  t->cresp_counter = counter_new(bus->sim, "bus-cresp");
  t->done_counter = counter_new(bus->sim, "bus-done");
  t->bus = bus;
  t->attr = BUS_ATTR_GLOBAL;
  t->refs = 0;
  t->win_bus = -1;
  TRID_Invalidate(&t->id);
}

// Parts, arrays and data lie inside the element and go with it; the two counters are separate
// objects and must be deleted here.
void Destruct(void*, void* element) {
  auto* t = static_cast<BusTrans*>(element);
  if (t->cresp_counter) counter_delete_force(t->cresp_counter);
  if (t->done_counter) counter_delete_force(t->done_counter);
  t->cresp_counter = t->done_counter = nullptr;
}

// The callback's pairs, judged on the dispatcher's stack: a Tcl
// evaluation does not fit on a job's small stack.
struct WantedCall {
  const char* text;
  const char* const* pairs;
  // Counts strings, not pairs: names and values alternate in the array, so 8 pairs give 16.
  int count;
  int wanted;
};

// The argument is the address of a WantedCall on the caller's stack, and the answer goes back
// through its wanted field.
tsim_word WantedOnDispatcher(tsim_job*, tsim_word a1, tsim_word, tsim_word, tsim_word) {
  auto* call = reinterpret_cast<WantedCall*>(a1);
  call->wanted = Emitter_Transaction_Wanted(call->text, call->pairs, call->count);
  return 0;
}

// Clearing first leaves no stale bytes after the text and guarantees the final zero. A 32-byte
// field keeps at most 31 characters, and null gives an empty field. The size must be at least 1,
// and text must not point into field.
void PutText(char* field, size_t size, const char* text) {
  std::memset(field, 0, size);
  if (text) std::memcpy(field, text, strnlen(text, size - 1));
}

}  // namespace

// The tables are indexed by code, so their order must follow the command and response codes.
const char* Bus_cmd_name(uint32_t cmd) { return cmd < BUS_COMMANDS ? kCommandNames[cmd] : "UNKNOWN"; }
const char* Bus_resp_name(uint32_t resp) { return resp < BUS_RESPONSES ? kResponseNames[resp] : "UNKNOWN"; }

void Bus_trans_pool_new(BusModel* bus) {
  const ElementLayout l = Layout(bus);
  // The limit grows with the agents: 10 agents give 160, and a bus with none yet counts as one and
  // gives 16.
  const int max_chunks = 16 * (bus->n_agents ? bus->n_agents : 1);
  bus->pool = FastMalloc_New_Aligned("busTransPool", static_cast<int>(l.size), 48, max_chunks);
  // The bus is the constructor's argument and is stored in each element, so it must stay at its
  // address while the pool lives.
  FastMalloc_SetConstructor(bus->pool, Construct, bus);
  FastMalloc_SetDestructor(bus->pool, Destruct, bus);
}

void Bus_trans_pool_delete(BusModel* bus) {
  if (!bus->pool) return;
  FastMalloc_Delete(bus->pool);
  bus->pool = nullptr;
}

namespace {

// A transaction id's description, "%s[0x%X]" of the command's name and
// code, made once per command.
const char* CommandDescription(uint16_t cmd) {
  static char made[256][TRID_DESC_SIZE];
  static thread_local char other[TRID_DESC_SIZE];
  // Codes below 256 keep their own text, where an empty first byte means not made yet; command 1
  // gives "READA[0x1]". Larger codes share one buffer per thread, overwritten by the next such
  // call.
  char* desc = cmd < 256 ? made[cmd] : other;
  if (cmd >= 256 || !desc[0]) std::snprintf(desc, TRID_DESC_SIZE, "%s[0x%X]", Bus_cmd_name(cmd), cmd);
  return desc;
}

}  // namespace

// Sets the request's own fields only. The parts with their arrays, win_bus, the counters and the
// data buffer are not reset here.
BusTrans* Bus_trans_new(BusModel* bus, uint16_t cmd, uint64_t pa, uint16_t length, uint16_t attr, uint16_t src,
                        uint32_t flags, tsim_job* requester, void* context) {
  auto* t = static_cast<BusTrans*>(FastMalloc_Alloc(bus->pool));
  TRID_Initialize(&t->id, CommandDescription(cmd));
  t->flags = flags;
  t->refs = 1;
  t->mode = 0;
  t->ttype = 0;
  t->origin = 0;
  t->pa = pa;
  t->length = length;
  t->cmd = cmd;
  t->attr = attr;
  t->src = src;
  t->start_time = bus->sim ? tsim_now(bus->sim) : 0;
  t->requester = requester;
  t->context = context;
  return t;
}

// The reference count does not change. With a null port nothing is sent and the caller still holds
// its reference.
void Bus_trans_send(tsim_port* port, BusTrans* trans) {
  if (port) port_send_value(port, nullptr, reinterpret_cast<uintptr_t>(trans));
}

void Bus_trans_release(BusTrans* t) {
  if (t->refs == 0) {
    WARNING(2, "BUS: Releasing a released bus trans (%s) at %lld", Bus_cmd_name(t->cmd),
            static_cast<long long>(t->start_time));
    return;
  }
  // With two holders, the first release takes the count from 2 to 1 and stops here; the second
  // reaches 0 and goes on to the statistics.
  if (--t->refs) return;
  BusModel* bus = t->bus;
  // The command indexes the statistics array, so an unknown code is freed without being counted.
  if (t->cmd < BUS_COMMANDS) {
    BusCmdStats& s = bus->stats.cmd[t->cmd];
    s.bytes += t->length;
    const uint64_t now = bus->sim ? tsim_now(bus->sim) : 0;
    // Ticks from Bus_trans_new to the last release: taken at 1000 and given back at 1480 adds 480.
    s.total += now - t->start_time;
  }
  FastMalloc_Free(bus->pool, t);
}

uint32_t Bus_outstanding_count(const BusModel* bus) { return bus && bus->pool ? FastMalloc_InUse(bus->pool) : 0; }

// Accepts a null id, mcm or machine. The callback is asked before a record is taken, so a refused
// step uses up no record.
void Bus_trans_event(TRID* id, MCM* mcm, GenericMachine* machine, int source, uint64_t pa, int length,
                     const char* description, const char* where, const char* note) {
  if (!Emitter_Tag_Enabled(TAG_TRANSACTION)) return;
  // Cut to the record's fields.
  char desc[32], at[32], text[64], id_text[128];
  PutText(desc, sizeof desc, description);
  PutText(at, sizeof at, where);
  PutText(text, sizeof text, note);
  id_text[0] = '\0';
  if (id) TRID_ToString(id, id_text, sizeof id_text);
  char cycles[24], from[16], address[24], bytes[16];
  const time_domain* domain = Emitter_Domain();
  // Without an emitter domain the machine's base domain converts ticks to cycles; with neither,
  // the raw tick count is shown.
  if (!domain && machine) domain = machine->base_domain;
  const uint64_t now = machine && machine->sim ? tsim_now(machine->sim) : 0;
  std::snprintf(cycles, sizeof cycles, "%llu",
                static_cast<unsigned long long>(domain ? TimeDomain_TicksToCycles(now, domain) : now));
  std::snprintf(from, sizeof from, "%d", source);
  std::snprintf(address, sizeof address, "%llX", static_cast<unsigned long long>(pa));
  std::snprintf(bytes, sizeof bytes, "%d", length);
  const char* pairs[] = {"id", id_text, "cyc", cycles, "src", from, "addr", address,
                         "len", bytes, "desc", desc, "where", at, "note", text};
  WantedCall call{desc, pairs, static_cast<int>(sizeof pairs / sizeof pairs[0]), 1};
  // The call must have finished when it returns, since call and the texts it points to are on this
  // stack and wanted is read next.
  tsim_call_on_dispatcher(WantedOnDispatcher, reinterpret_cast<tsim_word>(&call), 0, 0, 0);
  if (!call.wanted) return;
  emit_data* record = emitter_next_record();
  if (!record) return;
  MCM stand{};
  if (!mcm) {
    stand.machine = machine;
    mcm = &stand;
  }
  emitter_fill_header_mcm(record, TAG_TRANSACTION, mcm);
  record->cpu = 255;
  record->thread = 255;
  std::memset(record->payload.bytes, 0, sizeof record->payload.bytes);
  emit_transaction& t = record->payload.transaction;
  if (id) std::memcpy(t.trid, id, sizeof t.trid);
  t.source = static_cast<uint16_t>(source);
  t.address = pa;
  t.length = length;
  // Copies the texts already cut above, so the record never shows more than the callback saw.
  PutText(t.name, sizeof t.name, desc);
  PutText(t.where, sizeof t.where, at);
  PutText(t.note, sizeof t.note, text);
  Emitter_Publish(record);
  // A finished id is invalidated only after publishing, so its last record still carries it.
  if (id && TRID_IsDone(id)) TRID_Invalidate(id);
}

bool Bus_trans_tracking() { return Emitter_Tag_Enabled(TAG_TRANSACTION); }

void Bus_trans_track(BusTrans* t, const char* where, const char* note) {
  if (!Bus_trans_tracking()) return;
  BusModel* bus = t->bus;
  GenericMachine* machine = bus ? bus->machine : nullptr;
  MCM* mcm = nullptr;
  if (machine) {
    // The bus id selects the MCM; if there is none by that id, the machine's first one is used.
    mcm = Machine_GetMCM(machine, bus->id);
    if (!mcm && machine->mcms && machine->mcm_count > 0) mcm = machine->mcms[0];
  }
  Bus_trans_event(&t->id, mcm, machine, t->src, t->pa, t->length, Bus_cmd_name(t->cmd), where, note);
}

void Bus_trans_trace(BusTrans* t, const char* text) {
  if (DebugFlag_IsOn(DEBUG_BUS)) {
    BusModel* bus = t->bus;
    // A source beyond the registered agents prints an empty name instead of reading past the
    // array.
    const char* src = bus && bus->agents && t->src < bus->n_agents ? bus->agents[t->src].name : "";
    DEBUG_MESSAGE("BUS", nullptr, nullptr, "bus=%d: %s src=%s PA=0x%016llX, %s", bus ? bus->id : 0,
                  Bus_cmd_name(t->cmd), src, static_cast<unsigned long long>(t->pa), text);
  }
  // Outside the debug test, so the step is tracked even when BUS debug output is off.
  Bus_trans_track(t, "AC", text);
}

void Bus_wait_event(GenericMachine* machine, uint64_t wait) {
  if (!Emitter_Tag_Enabled(TAG_BUS_WAIT)) return;
  emit_data* record = emitter_next_record();
  if (!record) return;
  MCM stand{};
  // A wait names no bus, so it is reported under the machine's first MCM, or under a local one
  // that holds just the machine pointer.
  MCM* mcm = machine && machine->mcms && machine->mcm_count > 0 ? machine->mcms[0] : nullptr;
  if (!mcm) {
    stand.machine = machine;
    mcm = &stand;
  }
  emitter_fill_header_mcm(record, TAG_BUS_WAIT, mcm);
  std::memset(record->payload.bytes, 0, sizeof record->payload.bytes);
  record->payload.value.value = wait;
  Emitter_Publish(record);
}
