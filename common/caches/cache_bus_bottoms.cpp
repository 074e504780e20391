// The bottoms of a cache that sits on the coherent bus (the L2s), and the
// cache-inhibited bottoms to memory. Where the machine charges the caches'
// time (FULL, CACHE_ONLY) and the cache is an agent of its bus, a line read,
// claim, castout, push, store, flush, cache-inhibited access, IKILL and SYNC
// is one bus transaction: made, sent until the bus takes it, its data moved
// through the transaction's buffer, released, and its time counted as the
// cache's BUS_STALL. Elsewhere (the untimed warm-up modes, work outside a
// job such as a loader's flush, a machine without a bus model) the untimed
// road serves the line straight from simulated memory after the other L2s
// of the machine and the chip's SPE caches were snooped directly: a modified
// copy elsewhere is written back first, and a claim for writing drops every
// other copy.
#include <vector>

#include <cstring>

#include "common/caches/cache_access.h"
#include "common/caches/cache_bus_trans.h"
#include "common/caches/cache_chip_hooks.h"
#include "common/caches/cache_events.h"
#include "common/caches/cache_config.h"
#include "common/caches/cache_ops.h"
#include "common/caches/cache_ops_later.h"
#include "common/caches/cache_queues.h"
#include "common/caches/cache_rc.h"
#include "common/caches/cache_reservations.h"
#include "common/caches/cache_snoop.h"
#include "common/caches/victim_cache.h"
#include "common/machines/record/machine_record.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/utils/debug_flags.h"
#include "common/utils/guest_endian.h"
#include "common/utils/sim_error.h"

namespace {

using ull = unsigned long long;

MemoryClient McmClient(const CacheImp_s* cache) {
  MemoryClient client{};
  client.mcm = cache->mcm;
  return client;
}

// Calls the function once for every bus-side cache of the machine other
// than this one.
template <typename Fn>
void ForEachOtherL2(CacheImp_s* self, Fn fn) {
  GenericMachine* machine = self->mcm ? self->mcm->machine : nullptr;
  if (!machine || !machine->mcms) return;
  CacheImp_s* last = nullptr;
  for (int32_t m = 0; m < machine->mcm_count; m++) {
    MCM* mcm = machine->mcms[m];
    if (!mcm || !mcm->caches) continue;
    for (uint32_t i = 0; i < mcm->caches->handle_count; i++) {
      CacheImp_s* other = mcm->caches->handles[i].l2;
      if (!other || other == self || other == last || other->bottom != CACHE_BOTTOM_BUS) continue;
      last = other;
      fn(other);
    }
  }
}

void WriteLine(CacheImp_s* cache, uint64_t line_address, const uint8_t* data) {
  MemoryClient client = McmClient(cache);
  PA_copy_buffer_directly_to(&client, line_address, data, cache->line_size, 0);
}

// The other caches give up a modified copy (written to memory) and, for a
// claim, every copy. True when another cache keeps a copy. Each of them
// counts the snoop as it would count the bus's: every snoop, a modified
// copy handed over as an intervention, a copy dropped as an invalidation.
bool SnoopOthers(CacheImp_s* self, uint64_t line_address, bool claim) {
  bool shared = false;
  ForEachOtherL2(self, [&](CacheImp_s* other) {
    Cache_wait_line_free(other, line_address);
    Cache_count_event(other, CACHE_EV_SNOOP_COUNT, 1);
    uint32_t state = 0;
    const int line = cs_find_real(other->store, line_address, &state, nullptr);
    if (line == -1) return;
    if (cs_state_is_dirty(state)) {
      WriteLine(other, line_address, cs_line_data(other->store, line));
      Cache_count_event(other, CACHE_EV_SNOOP_INTERVENTION_COUNT, 1);
    }
    if (claim) Cache_count_event(other, CACHE_EV_SNOOP_INVALIDATE_COUNT, 1);
    if (claim) {
      // The store-through caches above drop their copies now, so that no
      // processor reads the old data once the claim is done.
      for (UpperCache_s* u = other->uppers; u; u = u->next)
        if (u->upper->flags & CACHE_FLAG_STORE_THROUGH)
          for (int held; (held = cs_find_real(u->upper->store, line_address, nullptr, nullptr)) != -1;)
            cs_replace_state(u->upper->store, held, line_address, nullptr, cs_State_Invalid);
      AbandonLine(other, line, line_address, nullptr, 0);
      Cache_revoke_reservations(other, line_address);
    } else {
      cs_set_state(other->store, line, line_address, cs_State_S);
      shared = true;
    }
  });
  // The chip's SPE caches, whose own requests go over the bus, see this
  // road's reads and claims only here.
  if (GenericMachine* machine = self->mcm ? self->mcm->machine : nullptr; machine && machine->mcms)
    for (int32_t m = 0; m < machine->mcm_count; m++)
      if (machine->mcms[m] && Cache_Chip_Hooks.untimed_snoop(machine->mcms[m], line_address, claim)) shared = true;
  return shared;
}

// A cache-inhibited access first makes the cache give up its own copy.
void SnoopSelf(CacheImp_s* cache, uint64_t address) {
  uint32_t state = 0;
  const uint64_t line_address = cs_line_base(cache->store, address);
  const int line = cs_find_real(cache->store, line_address, &state, nullptr);
  if (line == -1) return;
  if (cs_state_is_dirty(state)) WriteLine(cache, line_address, cs_line_data(cache->store, line));
  AbandonLine(cache, line, line_address, nullptr, 0);
}

int NcRead(CacheImp_s* cache, CacheOpArgs* args) {
  MemAccess* a = args->access;
  if (a->wimg & MEM_WIMG_M) SnoopSelf(cache, a->ra);
  uint64_t scratch = 0;
  uint64_t* value = args->value_out ? args->value_out : &scratch;
  return Read_Memory_Reg(args->client, a->ra, a->length, value, 0, 1) ? 0 : CACHE_ACCESS_FAILED;
}

int NcWrite(CacheImp_s* cache, CacheOpArgs* args) {
  MemAccess* a = args->access;
  if (a->wimg & MEM_WIMG_M) SnoopSelf(cache, a->ra);
  return Write_Mapped_Memory_Reg(args->client, a->ra, a->length, args->value, 0, 1) ? 0 : CACHE_ACCESS_FAILED;
}

// The MCM's L3 as the untimed road meets it: none for the L3 itself.
CacheImp_s* VictimBelow(const CacheImp_s* cache) {
  if (cache->flags & CACHE_FLAG_VICTIM) return nullptr;
  return Cache_victim_of(cache);
}

// The L3 answers a snoop of the line as the bus would have shown it; true
// when it handed its copy over into the buffer.
bool VictimSupplies(CacheImp_s* cache, uint32_t snoop_type, uint64_t line_address, uint8_t* buffer) {
  CacheImp_s* l3 = VictimBelow(cache);
  if (!l3) return false;
  std::vector<uint8_t> scratch;
  if (!buffer) {
    scratch.resize(l3->line_size);
    buffer = scratch.data();
  }
  return Cache_victim_untimed(l3, snoop_type, line_address, buffer) == CACHE_RESP_MODINTV;
}

int Untimed_Get_Line_Read_bottom_imp_bus(CacheImp_s* cache, CacheOpArgs* args) {
  const uint64_t line_address = args->line_address;
  Cache_wait_line_free(cache, line_address);
  const bool shared = SnoopOthers(cache, line_address, false);
  // A line the L3 holds comes from the L3, modified: the L3 gives it up.
  if (VictimSupplies(cache, args->reserve ? SNOOP_READ_ATOMIC : SNOOP_READ, line_address, args->buffer)) {
    if (args->state_out)
      *args->state_out = args->reserve ? cs_State_Mu : shared ? cs_State_T : cs_State_M;
    return 0;
  }
  if (args->buffer) {
    MemoryClient client = McmClient(cache);
    PA_copy_buffer_directly_from(&client, line_address, args->buffer, cache->line_size, 0);
  }
  if (args->state_out) *args->state_out = shared || args->request_flag ? cs_State_S : cs_State_E;
  return 0;
}

int Untimed_Get_Line_Write_bottom_imp_bus(CacheImp_s* cache, CacheOpArgs* args) {
  const uint64_t line_address = args->line_address;
  Cache_wait_line_free(cache, line_address);
  SnoopOthers(cache, line_address, true);
  const int line = cs_find_real(cache->store, line_address, nullptr, nullptr);
  if (args->index_out) *args->index_out = line == -1 ? ~uint64_t{0} : static_cast<uint64_t>(line);
  const bool from_victim =
      VictimSupplies(cache, line == -1 ? SNOOP_RWITM : SNOOP_DCLAIM, line_address, line == -1 ? args->buffer : nullptr);
  if (line == -1 && args->buffer && !from_victim) {
    MemoryClient client = McmClient(cache);
    PA_copy_buffer_directly_from(&client, line_address, args->buffer, cache->line_size, 0);
  }
  if (args->state_out) *args->state_out = cs_State_M;
  if (args->status_out) *args->status_out = 1;
  return 0;
}

int Untimed_Castout_Line_bottom_imp_bus(CacheImp_s* cache, CacheOpArgs* args) {
  if (!args->buffer || !cs_state_is_dirty(static_cast<uint32_t>(args->value))) return 0;
  // A modified line an L2 casts out lands in the L3 when it takes it.
  if (CacheImp_s* l3 = VictimBelow(cache))
    if (Cache_victim_untimed(l3, SNOOP_CASTOUT, args->line_address, args->buffer) == CACHE_RESP_L3ACK) return 0;
  WriteLine(cache, args->line_address, args->buffer);
  return 0;
}

int Untimed_Push_Line_bottom_imp_bus(CacheImp_s* cache, CacheOpArgs* args) {
  if (args->buffer) WriteLine(cache, args->line_address, args->buffer);
  return 0;
}

// A store (clean) or flush of a line: a line in E needs nothing; a dirty
// line's data reach memory.
int Untimed_Store_or_flush(CacheImp_s* cache, CacheOpArgs* args, uint32_t snoop_type) {
  const uint32_t state = static_cast<uint32_t>(args->value);
  if (state == cs_State_E) return 0;
  if (cs_state_is_dirty(state)) {
    if (args->buffer) WriteLine(cache, args->line_address, args->buffer);
    return 0;
  }
  // A clean or absent line: the bus would carry a CLEAN or FLUSH, which
  // makes an L3 holding the line write it to memory.
  if (CacheImp_s* l3 = VictimBelow(cache)) {
    std::vector<uint8_t> scratch(l3->line_size);
    Cache_victim_untimed(l3, snoop_type, args->line_address, scratch.data());
  }
  return 0;
}

int Untimed_Store_Line_bottom_imp_bus(CacheImp_s* cache, CacheOpArgs* args) {
  return Untimed_Store_or_flush(cache, args, SNOOP_CLEAN);
}

int Untimed_Flush_Line_bottom_imp_bus(CacheImp_s* cache, CacheOpArgs* args) {
  return Untimed_Store_or_flush(cache, args, SNOOP_FLUSH);
}

// IKILL reaches every instruction cache of the machine.
int Untimed_Invalidate_Instruction_Line_bottom_imp_bus(CacheImp_s* cache, CacheOpArgs* args) {
  if (!args->access) return 0;
  const uint64_t address = args->access->ra;
  GenericMachine* machine = cache->mcm ? cache->mcm->machine : nullptr;
  if (!machine || !machine->mcms) return 0;
  for (int32_t m = 0; m < machine->mcm_count; m++) {
    MCM* mcm = machine->mcms[m];
    if (!mcm || !mcm->caches) continue;
    for (uint32_t i = 0; i < mcm->caches->handle_count; i++) {
      CacheImp_s* l1i = mcm->caches->handles[i].l1i;
      if (!l1i) continue;
      for (int line; (line = cs_find_real(l1i->store, address, nullptr, nullptr)) != -1;)
        cs_replace_state(l1i->store, line, cs_line_base(l1i->store, address), nullptr, cs_State_Invalid);
    }
  }
  return 0;
}

// The bus road.

void BusStallStart(CacheImp_s* cache) { ST_EVENT_Start(nullptr, cache->service_events[CACHE_EV_BUS_STALL]); }
void BusStallStop(CacheImp_s* cache) { ST_EVENT_Stop(nullptr, cache->service_events[CACHE_EV_BUS_STALL]); }

bool Tracing() { return DebugFlag_IsOn(DEBUG_CACHES); }

void TraceGenerating(int64_t sequence, const char* where, CacheImp_s* cache, uint32_t command, uint64_t address) {
  if (!Tracing()) return;
  DEBUG_MESSAGE("CACHES", nullptr, nullptr, "CRC#%lld: %s Cache: %s. Generating bus request type %d for 0x%016llX.",
                static_cast<long long>(sequence), where, cache->store->name,
                static_cast<int>(Cache_bus_snoop_type(command)), static_cast<ull>(address));
}

void TraceResponse(int64_t sequence, const char* where, CacheImp_s* cache, const BusTrans* t, uint64_t address,
                   uint32_t state) {
  if (!Tracing()) return;
  DEBUG_MESSAGE("CACHES", nullptr, nullptr,
                "CRC#%lld: %s Cache: %s. Response %d for bus request type %d for 0x%016llX.  New state is %d.",
                static_cast<long long>(sequence), where, cache->store->name,
                static_cast<int>(Cache_resp_from_bus(t->cresp)), static_cast<int>(Cache_bus_snoop_type(t->cmd)),
                static_cast<ull>(address), static_cast<int>(state));
}

uint16_t RequestTtype(const MemAccess* access) {
  return static_cast<uint16_t>(Cache_ttype_of_wimg(access ? access->wimg : 0) | CACHE_TTYPE_M);
}

void SendUntilTaken(CacheImp_s* cache, BusTrans* t, uint32_t priority) {
  while (!CO_send_bus_trans(cache, t, priority)) {
  }
}

// Whether a write claim may go on: a store-conditional's claim gives up
// once its requester no longer holds the reservation.
bool MayContinue(CacheImp_s* cache, const CacheOpArgs* args) {
  if (!args->client) return true;
  const uint64_t address = args->access ? args->access->ra : args->line_address;
  return Cache_check_reservation(cache, args->client, address) != 0;
}

// One transaction of the common frame: made, filled, sent until taken,
// emptied and released. Gives the result of the sends (the transaction
// could not be made: 0).
int OneTransaction(CacheImp_s* cache, CacheOpArgs* args, uint32_t command, uint64_t address, uint32_t length,
                   uint16_t ttype, uint32_t priority, const uint8_t* data_in, uint8_t* data_out,
                   uint32_t out_length) {
  BusStallStart(cache);
  BusTrans* t = CO_create_bus_trans(cache, args->client, address, length, command, ttype);
  if (!t) {
    BusStallStop(cache);
    return 0;
  }
  if (data_in) std::memcpy(t->data, data_in, length);
  SendUntilTaken(cache, t, priority);
  if (data_out) std::memcpy(data_out, t->data, out_length);
  CO_release_bus_trans(cache, t);
  BusStallStop(cache);
  return 1;
}

int LineOut(CacheImp_s* cache, CacheOpArgs* args, uint32_t command, uint16_t ttype, uint32_t priority,
            bool with_data) {
  const uint64_t line_address = cs_line_base(cache->store, args->line_address);
  const uint8_t* data = with_data ? args->buffer : nullptr;
  OneTransaction(cache, args, command, line_address, cache->line_size, ttype, priority, data, nullptr, 0);
  return 0;
}


// The L3 of the machine's first processor is the agent chosen to give the
// transaction's data.
bool VictimChosen(const CacheImp_s* cache, const BusTrans* t) {
  GenericMachine* machine = cache->mcm ? cache->mcm->machine : nullptr;
  MCM* first = machine && machine->mcms && machine->mcm_count > 0 ? machine->mcms[0] : nullptr;
  if (!first || !first->caches || !first->caches->handle_count) return false;
  const CacheImp_s* l3 = first->caches->handles[0].l3;
  return l3 && l3->bus && t->win_bus == static_cast<int16_t>(l3->bus_id) &&
         t->parts[l3->bus_id].winner == static_cast<int16_t>(l3->bus_agent);
}

// Another L2 holds the line.
bool SharedElsewhere(CacheImp_s* cache, uint64_t line_address) {
  bool held = false;
  ForEachOtherL2(cache, [&](CacheImp_s* other) {
    if (cs_find_real(other->store, line_address, nullptr, nullptr) != -1) held = true;
  });
  return held;
}

}  // namespace

int CO_Get_Line_Read_bottom_imp_bus(CacheImp_s* cache, CacheOpArgs* args) {
  if (!Cache_on_bus(cache)) return Untimed_Get_Line_Read_bottom_imp_bus(cache, args);
  const uint64_t line_address = args->line_address;
  Cache_wait_line_free(cache, line_address);
  BusStallStart(cache);
  const uint32_t command = args->reserve ? BUS_CMD_READA : BUS_CMD_READ;
  BusTrans* t = CO_create_bus_trans(cache, args->client, line_address, cache->line_size, command,
                                    RequestTtype(args->access));
  if (!t) {
    BusStallStop(cache);
    return Untimed_Get_Line_Read_bottom_imp_bus(cache, args);
  }
  TraceGenerating(args->sequence, "CO_Get_Line_Read_bottom_imp_bus", cache, command, line_address);
  SendUntilTaken(cache, t, 5);
  if (args->buffer) std::memcpy(args->buffer, t->data, cache->line_size);
  uint32_t state = Cache_bus_new_state(command, t->cresp);
  // A READ the L3 answered hands its modified line over: M here, or T when
  // another cache keeps a shared copy, so that the data stay owned.
  if (command == BUS_CMD_READ && t->cresp == BUS_RESP_MODINTV && VictimChosen(cache, t))
    state = SharedElsewhere(cache, line_address) ? cs_State_T : cs_State_M;
  if (state == 0) FATAL_ERROR(__FILE__, __LINE__, "2: Cache: line_read returns an invalid state %d.", 0);
  // A fill for a cache above that keeps only shared copies.
  if (args->request_flag && state == cs_State_E) state = cs_State_S;
  TraceResponse(args->sequence, "CO_Get_Line_Read_bottom_imp_bus", cache, t, line_address, state);
  if (args->state_out) *args->state_out = state ? state : cs_State_S;
  CO_release_bus_trans(cache, t);
  BusStallStop(cache);
  return 0;
}

int CO_Get_Line_Write_bottom_imp_bus(CacheImp_s* cache, CacheOpArgs* args) {
  if (!Cache_on_bus(cache)) return Untimed_Get_Line_Write_bottom_imp_bus(cache, args);
  const uint64_t line_address = args->line_address;
  const char* const where = "CO_Get_Line_Write_bottom_imp_bus";
  Cache_wait_line_free(cache, line_address);
  BusStallStart(cache);
  const bool give_up = args->request_flag != 0;
  int line = cs_find_real(cache->store, line_address, nullptr, nullptr);
  if (args->index_out) *args->index_out = line == -1 ? ~uint64_t{0} : static_cast<uint64_t>(line);
  uint32_t command = line == -1 ? BUS_CMD_RWITM : BUS_CMD_DCLAIM;
  const uint16_t ttype = RequestTtype(args->access);
  BusTrans* t = nullptr;
  int result = 0;
  uint32_t state = 0;
  if (give_up && !MayContinue(cache, args)) {
    result = 4;
  } else {
    t = CO_create_bus_trans(cache, args->client, line_address, cache->line_size, command, ttype);
    if (!t) {
      BusStallStop(cache);
      return Untimed_Get_Line_Write_bottom_imp_bus(cache, args);
    }
    TraceGenerating(args->sequence, where, cache, command, line_address);
    while (!CO_send_bus_trans(cache, t, 5)) {
      CO_release_bus_trans(cache, t);
      t = nullptr;
      line = cs_find_real(cache->store, line_address, nullptr, nullptr);
      if (args->index_out) *args->index_out = line == -1 ? ~uint64_t{0} : static_cast<uint64_t>(line);
      command = line == -1 ? BUS_CMD_RWITM : BUS_CMD_DCLAIM;
      if (give_up && !MayContinue(cache, args)) {
        result = 4;
        break;
      }
      t = CO_create_bus_trans(cache, args->client, line_address, cache->line_size, command, ttype);
      if (!t) break;
    }
  }
  if (t && result == 0) {
    if (line == -1 && args->buffer) std::memcpy(args->buffer, t->data, cache->line_size);
    state = Cache_bus_new_state(command, t->cresp);
    if (state != cs_State_M)
      FATAL_ERROR(__FILE__, __LINE__, "2: Cache: line_write returns an invalid state %d.", static_cast<int>(state));
    if (args->state_out) *args->state_out = cs_State_M;
    if (args->status_out) *args->status_out = 1;
  }
  if (t) {
    TraceResponse(args->sequence, where, cache, t, line_address, state);
    CO_release_bus_trans(cache, t);
  } else if (Tracing()) {
    DEBUG_MESSAGE("CACHES", nullptr, nullptr,
                  "CRC#%lld: %s Cache: %s. Response %d for bus request type %d for 0x%016llX.  New state is %d.",
                  static_cast<long long>(args->sequence), where, cache->store->name, 0,
                  static_cast<int>(Cache_bus_snoop_type(command)), static_cast<ull>(line_address), 0);
  }
  BusStallStop(cache);
  return result;
}

int CO_Push_Line_bottom_imp_bus(CacheImp_s* cache, CacheOpArgs* args) {
  if (!Cache_on_bus(cache)) return Untimed_Push_Line_bottom_imp_bus(cache, args);
  uint16_t ttype = 0;
  const uint32_t command = Cache_push_command(static_cast<uint32_t>(args->value),
                                              args->state_out && *args->state_out != cs_State_Invalid, &ttype);
  BusStallStart(cache);
  if (cache->store->name[0] && cache->store->name[1] == '3' && Cache_charges_delays(cache))
    Cache_charge(cache, cache->data_delay);
  const uint64_t line_address = cs_line_base(cache->store, args->line_address);
  BusTrans* t = CO_create_bus_trans(cache, args->client, line_address, cache->line_size, command, ttype);
  if (!t) {
    BusStallStop(cache);
    return Untimed_Push_Line_bottom_imp_bus(cache, args);
  }
  if (args->buffer) CO_put_line_data(cache, args->buffer, t);
  TraceGenerating(0, "CO_Push_Line_bottom_imp_bus", cache, command, line_address);
  SendUntilTaken(cache, t, 4);
  if (Tracing())
    DEBUG_MESSAGE("CACHES", nullptr, nullptr,
                  "CRC#%lld: %s Cache: %s. Response %d for bus request type %d for 0x%016llX.",
                  0LL, "CO_Push_Line_bottom_imp_bus", cache->store->name,
                  static_cast<int>(Cache_resp_from_bus(t->cresp)), static_cast<int>(Cache_bus_snoop_type(command)),
                  static_cast<ull>(line_address));
  CO_release_bus_trans(cache, t);
  BusStallStop(cache);
  return 0;
}

void CO_put_line_data(CacheImp_s* cache, const uint8_t* data, BusTrans* t) {
  if (!data || !t) return;
  if (cache->mcm && cache->mcm->machine && cache->mcm->machine->mode > 6) {
    std::memcpy(t->data, data, t->length);
    return;
  }
  WriteLine(cache, cs_line_base(cache->store, t->pa), data);
}

int CO_Castout_Line_bottom_imp_bus(CacheImp_s* cache, CacheOpArgs* args) {
  if (!Cache_on_bus(cache)) return Untimed_Castout_Line_bottom_imp_bus(cache, args);
  return LineOut(cache, args, BUS_CMD_CASTOUT, 0, 3, args->buffer != nullptr);
}

// A store (clean) or flush of a line: a line in E needs nothing; a dirty
// line's data go with the write, any other state sends the command alone.
int CO_Store_Line_bottom_imp_bus(CacheImp_s* cache, CacheOpArgs* args) {
  if (!Cache_on_bus(cache)) return Untimed_Store_Line_bottom_imp_bus(cache, args);
  const uint32_t state = static_cast<uint32_t>(args->value);
  if (state == cs_State_E) return 0;
  const bool dirty = cs_state_is_dirty(state);
  return LineOut(cache, args, dirty ? BUS_CMD_WR_CLEAN : BUS_CMD_CLEAN, CACHE_TTYPE_M, 3, dirty);
}

int CO_Flush_Line_bottom_imp_bus(CacheImp_s* cache, CacheOpArgs* args) {
  if (!Cache_on_bus(cache)) return Untimed_Flush_Line_bottom_imp_bus(cache, args);
  const uint32_t state = static_cast<uint32_t>(args->value);
  if (state == cs_State_E) return 0;
  const bool dirty = cs_state_is_dirty(state);
  return LineOut(cache, args, dirty ? BUS_CMD_WR_KILL : BUS_CMD_FLUSH, CACHE_TTYPE_M, 3, dirty);
}

int CO_NC_Sized_Read_bottom_imp_bus(CacheImp_s* cache, CacheOpArgs* args) {
  MemAccess* a = args->access;
  if (!Cache_on_bus(cache) || !a) return NcRead(cache, args);
  if (a->wimg & MEM_WIMG_M) SnoopSelf(cache, a->ra);
  const uint32_t n = static_cast<uint32_t>(a->length);
  uint8_t bytes[8] = {};
  const bool sized = n == 1 || n == 2 || n == 4 || n == 8;
  const uint16_t ttype = static_cast<uint16_t>(Cache_ttype_of_wimg(a->wimg) | CACHE_TTYPE_M);
  if (!OneTransaction(cache, args, BUS_CMD_RWNITC, a->ra, n, ttype, 1, nullptr, sized ? bytes : nullptr,
                      sized ? n : 0))
    return NcRead(cache, args);
  if (args->value_out) *args->value_out = sized ? guest::ld(bytes, n) : 0;
  return 0;
}

int CO_NC_Sized_Write_bottom_imp_bus(CacheImp_s* cache, CacheOpArgs* args) {
  MemAccess* a = args->access;
  if (!Cache_on_bus(cache) || !a) return NcWrite(cache, args);
  if (a->wimg & MEM_WIMG_M) SnoopSelf(cache, a->ra);
  const uint32_t n = static_cast<uint32_t>(a->length);
  uint8_t bytes[8] = {};
  const bool sized = n == 1 || n == 2 || n == 4 || n == 8;
  if (sized) guest::st(bytes, n, args->value);
  const uint16_t ttype = static_cast<uint16_t>(Cache_ttype_of_wimg(a->wimg) | CACHE_TTYPE_M);
  if (!OneTransaction(cache, args, BUS_CMD_WR_FLUSH, a->ra, n, ttype, 1, sized ? bytes : nullptr, nullptr, 0))
    return NcWrite(cache, args);
  return 0;
}

int CO_NC_Sized_Read_bottom_imp_memory(CacheImp_s* cache, CacheOpArgs* args) { return NcRead(cache, args); }
int CO_NC_Sized_Write_bottom_imp_memory(CacheImp_s* cache, CacheOpArgs* args) { return NcWrite(cache, args); }

// IKILL: the instruction caches of the machine drop the line, and on the
// bus the transaction carries it to the other agents.
int CO_Invalidate_Instruction_Line_bottom_imp_bus(CacheImp_s* cache, CacheOpArgs* args) {
  Untimed_Invalidate_Instruction_Line_bottom_imp_bus(cache, args);
  if (!Cache_on_bus(cache) || !args->access) return 0;
  OneTransaction(cache, args, BUS_CMD_IKILL, args->access->ra, cache->line_size, CACHE_TTYPE_M, 2, nullptr, nullptr,
                 0);
  return 0;
}

int CO_Sync_bottom_imp_bus(CacheImp_s* cache, CacheOpArgs* args) {
  if (!Cache_on_bus(cache)) return 0;
  OneTransaction(cache, args, BUS_CMD_SYNC, 0, cache->line_size, CACHE_TTYPE_M, 2, nullptr, nullptr, 0);
  return 0;
}

namespace {

// The common step of the snoop-side write-back: the line takes its new
// state (its modified data copied out first), the directory is given back,
// then the lower operation writes or flushes the line below.
int SnoopWriteBack(CacheImp_s* cache, MemoryClient* client, uint64_t address, uint64_t store_line_address,
                   uint8_t* buffer, bool flush) {
  const uint64_t line_address = cs_line_base(cache->store, address);
  uint32_t state = 0;
  const int line = cs_find_real(cache->store, line_address, &state, nullptr);
  uint32_t new_state = cs_State_Invalid;
  if (line != -1 && !flush) {
    switch (state) {
      case cs_State_M:
      case cs_State_E:
      case cs_State_Mu: new_state = cs_State_E; break;
      case cs_State_S:
      case cs_State_T: new_state = cs_State_S; break;
      case cs_State_SL: new_state = cs_State_SL; break;
      case cs_State_Invalid: new_state = cs_State_Invalid; break;
      default:
        WARNING(2, "CacheState %d not supported (yet?)", static_cast<int>(state));
        new_state = cs_State_Invalid;
        break;
    }
  }
  const int slot = CacheQueue_take_slot(&cache->rc_queue2, line_address);
  if (line != -1 && cs_state_is_dirty(state) && buffer) std::memcpy(buffer, cs_line_data(cache->store, line), cache->line_size);
  if (line != -1 && new_state == cs_State_Invalid)
    AbandonLine(cache, line, line_address, nullptr, 0);
  else if (line != -1 && new_state != state)
    cs_set_state(cache->store, line, line_address, new_state);
  if (Cache_charges_delays(cache)) Cache_charge(cache, cache->tag_delay);
  gate_leave(&cache->dir_cpu_gate);
  CacheOpArgs args{};
  args.client = client;
  args.line_address = flush ? line_address : store_line_address;
  args.buffer = buffer;
  args.value = line != -1 ? state : cs_State_Invalid;
  const int status = Cache_dispatch(cache, flush ? SLOT_CO_Flush_Line_bottom : SLOT_CO_Store_Line_bottom, &args);
  if (slot >= 0) CacheQueue_release_slot(&cache->rc_queue2, line_address);
  return status;
}

}  // namespace

int CO_snoop_store_line(CacheImp_s* cache, MemoryClient* client, uint64_t address, uint64_t line_address,
                        uint8_t* buffer) {
  return SnoopWriteBack(cache, client, address, line_address, buffer, false);
}

int CO_snoop_flush_line(CacheImp_s* cache, MemoryClient* client, uint64_t address, uint8_t* buffer) {
  return SnoopWriteBack(cache, client, address, address, buffer, true);
}
