// The atomic cache's bottoms over the SPE's bus interface unit.
#include "zem/cache/cache_biu.h"

#include <cstring>
#include <vector>

#include "common/caches/cache_access.h"
#include "common/caches/cache_bus_trans.h"
#include "common/caches/cache_config.h"
#include "common/caches/cache_events.h"
#include "common/caches/cache_ops.h"
#include "common/caches/cache_ops_later.h"
#include "common/caches/cache_bus_hooks.h"
#include "common/caches/cache_queues.h"
#include "common/caches/cache_reservations.h"
#include "common/caches/cache_records.h"
#include "common/caches/cache_snoop.h"
#include "common/caches/cache_stats.h"
#include "common/caches/cache_store.h"
#include "common/machines/record/bus_trans_record.h"
#include "common/machines/record/machine_record.h"
#include "common/machines/record/simulation_modes.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "zem/chip/mfc/mfc_biu.h"
#include "zem/chip/vorn_chip.h"
#include "zem/chip/zem_hooks.h"

namespace {

using ull = unsigned long long;

// Gives null when the cache has no mcm, and passes on a null machine; callers in this file test
// for both through the one result.
GenericMachine* MachineOf(const CacheImp_s* cache) { return cache->mcm ? cache->mcm->machine : nullptr; }

// A cache without a machine counts as mode 0, which sends CO_send_trans_biu down its functional
// path.
int Mode(const CacheImp_s* cache) {
  const GenericMachine* machine = MachineOf(cache);
  return machine ? machine->mode : 0;
}

// Does nothing outside a job, since there is no job to delay, nor without a machine, a base domain
// or cycles. The functional path can therefore call it from anywhere.
void DelayBase(const CacheImp_s* cache, uint64_t cycles) {
  const GenericMachine* machine = MachineOf(cache);
  if (machine && machine->base_domain && cycles && tsim_current_job())
    Cache_delay_cycles(cycles, machine->base_domain);
}

// Whether the whole range lies in one region of simulated memory.
bool InMemory(const CacheImp_s* cache, uint64_t address, uint64_t length) {
  const GenericMachine* machine = MachineOf(cache);
  // An empty range is refused here; otherwise length - 1 below would wrap to a huge number.
  if (!machine || length == 0) return false;
  for (int32_t r = 0; r < machine->memory_regions && r < MACHINE_MAX_RAM_REGIONS; r++) {
    const MachineRamRegion& region = machine->regions[r];
    // region.end is the last byte inside. Comparing length - 1 with the room left avoids an
    // overflow of address + length: at address == end, length 1 fits (0 <= 0) and length 2 does
    // not (1 <= 0). A range across two adjoining regions is refused too.
    if (address >= region.start && address <= region.end && length - 1 <= region.end - address) return true;
  }
  return false;
}

// Indexed by the response code, so the order must follow the codes' numeric order.
const char* const kBusResponseNames[BUS_RESPONSES] = {"NULL",    "ACK",     "L3ACK", "SHR",     "TAG",
                                                      "SHRTAG",  "MOD",     "RESRETRY", "SHRINTV", "MODINTV",
                                                      "INVALID", "RERUN",   "RETRY"};

const char* BusResponseName(uint32_t r) { return r < BUS_RESPONSES ? kBusResponseNames[r] : "UNKNOWN"; }

// The SPE's bus interface unit, when it is an agent of a bus.
SPUBiu* UnitOnBus(const CacheImp_s* cache) {
  // The cast is unchecked: the cache's bus_agent_record has to be an SPE_t or null.
  const auto* spe = static_cast<const SPE_t*>(cache->bus_agent_record);
  SPUBiu* unit = spe && spe->mfc ? spe->mfc->biu : nullptr;
  return unit && unit->on_bus && unit->bus ? unit : nullptr;
}

// In every cache mode (7 and up) the cache's transactions go through the
// unit, whose bus and agent number the cache takes as its own; the job
// that asks (the MFC's DMA job) waits for them.
bool TakesTheBus(CacheImp_s* cache) {
  // The release hook is required along with trans_new, because a pooled transaction that could not
  // be given back would stay taken. All tests come before the cache is changed.
  if (!SimulationMode_UsesCaches(Mode(cache)) || !tsim_current_job() || !Cache_Bus_Hooks.trans_new ||
      !Cache_Bus_Hooks.release)
    return false;
  SPUBiu* unit = UnitOnBus(cache);
  if (!unit) return false;
  // A yes has a side effect: the cache takes over the unit's bus, agent and bus number. OwnTrans
  // and ChosenAgent later compare notices against these fields, so they must be current before a
  // transaction goes out.
  cache->bus = unit->bus;
  cache->bus_agent = unit->agent_id;
  cache->bus_id = static_cast<uint16_t>(unit->bus_number);
  return true;
}

// One transaction of the atomic cache: on the bus one of the bus's pool,
// else one with its own line buffer that the send moves the data of.
struct BiuTransaction {
  // If the bus is not taken, or trans_new returns null, the object falls back to its local
  // transaction. Users work through trans and need not know which it is.
  BiuTransaction(CacheImp_s* cache, uint32_t command, uint64_t address, uint16_t ttype) {
    if (TakesTheBus(cache))
      pooled = Cache_Bus_Hooks.trans_new(cache, static_cast<uint16_t>(command), address,
                                         static_cast<uint16_t>(cache->line_size), nullptr);
    if (pooled) {
      // No description of its own: the identifier is only invalidated.
      TRID_Invalidate(&pooled->id);
      pooled->context = nullptr;
      pooled->snoop_scratch = 0;
    } else {
      // The line buffer belongs to this object, and local.data points into it, so data must not be
      // resized afterwards.
      data.resize(cache->line_size);
      local.data = data.data();
      local.pa = address;
      local.length = static_cast<uint16_t>(cache->line_size);
      local.cmd = static_cast<uint16_t>(command);
      local.win_bus = -1;
      local.target = -1;
    }
    trans = pooled ? pooled : &local;
    // These fields are set for both kinds, so a pooled transaction does not show the response or
    // retry mark of an earlier use.
    trans->ttype = ttype;
    trans->cresp = BUS_RESP_NULL;
    trans->retry = 0;
  }
  // Hands a pooled transaction back when the scope ends, also on an early break or continue.
  // Anything wanted from trans->data must be copied out before that.
  ~BiuTransaction() {
    if (pooled) CO_release_trans_biu(pooled);
  }
  // A copy would release the pooled transaction twice and keep trans and local.data pointing into
  // the first object, so copying is ruled out.
  BiuTransaction(const BiuTransaction&) = delete;
  BiuTransaction& operator=(const BiuTransaction&) = delete;
  BusTrans local{};
  BusTrans* pooled = nullptr;
  // Points to pooled or to local, whichever is in use; set once in the constructor.
  BusTrans* trans = nullptr;
  std::vector<uint8_t> data;
};

// Brackets the time a bottom spends on the bus. Each start needs its stop, which is why the
// bottoms leave through one common end instead of returning from the middle.
void BusStallStart(CacheImp_s* cache) { ST_EVENT_Start(nullptr, cache->service_events[CACHE_EV_BUS_STALL]); }
void BusStallStop(CacheImp_s* cache) { ST_EVENT_Stop(nullptr, cache->service_events[CACHE_EV_BUS_STALL]); }


// Without an access record the wimg bits count as 0; the M bit is set in either case.
uint16_t RequestTtype(const MemAccess* access) {
  return static_cast<uint16_t>(Cache_ttype_of_wimg(access ? access->wimg : 0) | CACHE_TTYPE_M);
}

// Sends until the unit takes the transaction: 1 taken, 0 not sent.
int SendUntilTaken(CacheImp_s* cache, BusTrans* t, uint32_t priority, int64_t sequence) {
  // A retried send is repeated with the same transaction and command, with no limit. That suits
  // requests whose command stays right while waiting; the write bottom needs a new choice for each
  // try and has its own loop.
  for (;;) {
    const int sent = CO_send_trans_biu(cache, t, priority, sequence);
    if (sent < 0) return 0;
    if (sent > 0) return 1;
  }
}

// A line out of the cache: the command with the line's data or without.
int LineOut(CacheImp_s* cache, CacheOpArgs* args, uint32_t command, uint16_t ttype, uint32_t priority,
            bool with_data) {
  const uint64_t line_address = cs_line_base(cache->store, args->line_address);
  BusStallStart(cache);
  BiuTransaction t(cache, command, line_address, ttype);
  // The line must be in the transaction before the send, because the functional path copies it to
  // memory within that very call.
  if (with_data && args->buffer) std::memcpy(t.trans->data, args->buffer, cache->line_size);
  const int sent = SendUntilTaken(cache, t.trans, priority, args->sequence);
  BusStallStop(cache);
  return sent ? 0 : CACHE_ACCESS_FAILED;
}

}  // namespace

// Returns 1 when the transaction is done, 0 when it was retried and should be sent again, and -1
// when it cannot be sent at all. In the functional modes 0 does not occur.
int CO_send_trans_biu(CacheImp_s* cache, BusTrans* t, uint32_t priority, int64_t sequence) {
  if (!cache || !t || !cache->store) return -1;
  const CacheConfig* config = Cache_config(cache->mcm);
  // 1. The functional modes: the data move here.
  if (Mode(cache) < 7) {
    // A command outside both ranges moves no data here, yet it is acknowledged below like the
    // others.
    const bool reads = t->cmd < 7;
    const bool writes = t->cmd >= BUS_CMD_WR_KILL && t->cmd <= BUS_CMD_AMO_OP;
    if (reads || writes) {
      // The whole range is checked up front, so a transfer is either complete or does not start.
      if (!InMemory(cache, t->pa, t->length)) {
        // Nothing moves, and the bottom takes nothing from the transaction.
        FATAL_ERROR(__FILE__, __LINE__, "MEM_PA_TO_SIM_MEMORY: unresolved addr 0x%016llX", static_cast<ull>(t->pa));
        return -1;
      } else {
        MemoryClient client{};
        client.mcm = cache->mcm;
        if (reads)
          PA_copy_buffer_directly_from(&client, t->pa, t->data, t->length, 0);
        else
          PA_copy_buffer_directly_to(&client, t->pa, t->data, t->length, 0);
      }
    }
    DelayBase(cache, config ? config->no_bus_delay : 0);
    // The functional path supplies the response itself, since no bus will. The bottoms derive the
    // line's new state from it.
    t->cresp = BUS_RESP_ACK;
    t->retry = 0;
    return 1;
  }
  // 2. A send waits in its job.
  tsim_job* job = tsim_current_job();
  // The wait further down freezes the calling job, so without one there is nothing that could
  // wait.
  if (!job) {
    FATAL_ERROR(__FILE__, __LINE__, "CO_send_trans_biu: not inside a job.");
    return -1;
  }
  SPUBiu* unit = UnitOnBus(cache);
  // A transaction without parts cannot go through the unit, so it fails here before the gate is
  // entered or the job frozen.
  if (!unit || !t->parts || !Zem_Hooks.bus.sbi_send_command) return -1;
  // 3. Through the unit.
  pgate_enter(&cache->bus_pgate, priority);
  // The command cycles are spent inside the gate and so belong to this sender's turn.
  DelayBase(cache, config ? config->bus_send_cmd_cycles : 0);
  const bool tracing = DebugFlag_IsOn(DEBUG_CACHES);
  if (tracing)
    DEBUG_MESSAGE("CACHES", nullptr, nullptr,
                  "Cache: %s. CRC#%lld: Generating bus interface unit request %s for addr: 0x%016llX length: %d",
                  cache->store->name, static_cast<long long>(sequence), Cache_bus_command_name(t->cmd),
                  static_cast<ull>(t->pa), static_cast<int>(t->length));
  t->start_time = cache->sim ? tsim_now(cache->sim) : 0;
  // Requester and origin have to be in place before the command goes out: OwnTrans recognises the
  // transaction by its origin, and the notices find the job to release through requester.
  t->requester = job;
  t->origin = BUS_ORIGIN_ATOMIC_CACHE;
  t->retry = 0;
  // The job is held with a count of 2: the data notice takes one off and the done notice sets it
  // to 0. This comes before the send, since setting it afterwards could overwrite a notice that
  // arrived meanwhile and leave the job waiting.
  job_set_frozen(job, 2);
  Zem_Hooks.bus.sbi_send_command(unit, t);
  // The gate is left before the wait, so other requests can be sent while this one is outstanding.
  pgate_leave(&cache->bus_pgate);
  // 4. The combined response and the data release the job.
  job_wait_thawed(job);
  if (tracing)
    DEBUG_MESSAGE("CACHES", nullptr, nullptr,
                  "Cache: %s. CRC#%lld: Response %s for bus interface unit request %s for addr: 0x%016llX length: %d",
                  cache->store->name, static_cast<long long>(sequence), BusResponseName(t->cresp),
                  Cache_bus_command_name(t->cmd), static_cast<ull>(t->pa), static_cast<int>(t->length));
  // retry was cleared before the send, so a set mark belongs to this attempt.
  return t->retry ? 0 : 1;
}

// Accepts null and does nothing when no release hook is installed, so the destructor and the
// notices need no tests of their own.
void CO_release_trans_biu(BusTrans* t) {
  if (t && Cache_Bus_Hooks.release) Cache_Bus_Hooks.release(t);
}

int CO_Get_Line_Read_bottom_imp_biu(CacheImp_s* cache, CacheOpArgs* args) {
  const uint64_t line_address = cs_line_base(cache->store, args->line_address);
  BusStallStart(cache);
  // A read that sets a reservation uses its own command, and the new state is looked up with that
  // same command further down.
  const uint32_t command = args->reserve ? BUS_CMD_READA : BUS_CMD_READ;
  BiuTransaction t(cache, command, line_address, RequestTtype(args->access));
  const int sent = SendUntilTaken(cache, t.trans, 5, args->sequence);
  int result = 0;
  if (!sent) {
    result = CACHE_ACCESS_FAILED;
  } else {
    const uint32_t state = Cache_bus_new_state(command, t.trans->cresp);
    // A read may end just in E, S or SL. Any other state is treated as a failure, and neither
    // buffer nor state_out is written.
    if (state != cs_State_E && state != cs_State_S && state != cs_State_SL) {
      // Nothing to insert: the request fails and the run stops.
      FATAL_ERROR(__FILE__, __LINE__, "3: Cache: line_read returns an invalid state %d.", static_cast<int>(state));
      result = CACHE_ACCESS_FAILED;
    } else {
      // Copied while t is still alive, because the transaction's data may go back to the pool at
      // the end of the function.
      if (args->buffer) std::memcpy(args->buffer, t.trans->data, cache->line_size);
      if (args->state_out) *args->state_out = state;
    }
  }
  BusStallStop(cache);
  return result;
}

int CO_Get_Line_Write_bottom_imp_biu(CacheImp_s* cache, CacheOpArgs* args) {
  const uint64_t line_address = cs_line_base(cache->store, args->line_address);
  BusStallStart(cache);
  // A store-conditional's claim gives up once its reservation is gone.
  auto reservation_gone = [&] {
    // Applies just when both request_flag and a client are given; a plain store is not stopped by
    // this. The reservation is looked up by the access's real address, or by the line address when
    // there is no access.
    return args->request_flag && args->client &&
           !Cache_check_reservation(cache, args->client, args->access ? args->access->ra : line_address);
  };
  int result = 0;
  for (;;) {
    // Each try is judged afresh: a claim retried while another requester
    // took the line no longer holds a copy to claim, and asks for the data
    // (a DCLAIM repeated then would be retried for ever).
    const int line = cs_find_real(cache->store, line_address, nullptr, nullptr);
    // All ones in index_out tells the caller that the line is not in the cache.
    if (args->index_out) *args->index_out = line == -1 ? ~uint64_t{0} : static_cast<uint64_t>(line);
    // Without a copy the line is fetched for writing; with one, only ownership is claimed.
    const uint32_t command = line == -1 ? BUS_CMD_RWITM : BUS_CMD_DCLAIM;
    // Tested on every pass, before a transaction is built, so a reservation lost during a retry
    // ends the loop with result 4 and nothing more is sent.
    if (reservation_gone()) {
      result = 4;
      break;
    }
    // Built inside the loop since command may differ per try. The continue below destroys it, so a
    // retried transaction is released before the next is made.
    BiuTransaction t(cache, command, line_address, RequestTtype(args->access));
    const int sent = CO_send_trans_biu(cache, t.trans, 5, args->sequence);
    if (sent < 0) {
      result = CACHE_ACCESS_FAILED;
      break;
    }
    if (sent == 0) continue;
    const uint32_t state = Cache_bus_new_state(command, t.trans->cresp);
    // A write must end in M; any other state fails and leaves the caller's outputs, apart from
    // index_out, unset.
    if (state != cs_State_M) {
      FATAL_ERROR(__FILE__, __LINE__, "3: Cache: line_write returns an invalid state %d.", static_cast<int>(state));
      result = CACHE_ACCESS_FAILED;
    } else {
      // Only a fetched line brings data. After a claim the cache's own copy is the valid one, so
      // the buffer is left alone.
      if (line == -1 && args->buffer) std::memcpy(args->buffer, t.trans->data, cache->line_size);
      if (args->state_out) *args->state_out = cs_State_M;
      if (args->status_out) *args->status_out = 1;
    }
    break;
  }
  BusStallStop(cache);
  return result;
}

int CO_Push_Line_bottom_imp_biu(CacheImp_s* cache, CacheOpArgs* args) {
  uint16_t ttype = 0;
  // The command depends on args->value and on whether state_out names a valid line; ttype is
  // filled in by the same call, so it must come before LineOut.
  const uint32_t command = Cache_push_command(static_cast<uint32_t>(args->value),
                                              args->state_out && *args->state_out != cs_State_Invalid, &ttype);
  // An L3's push waits for its data above mode 9 (the name tells).
  if (cache->store->name[0] && cache->store->name[1] == '3' && Mode(cache) > 9) DelayBase(cache, cache->data_delay);
  return LineOut(cache, args, command, ttype, 4, true);
}

// A castout carries its data without looking at the state, at priority 3, one below a push's 4.
int CO_Castout_Line_bottom_imp_biu(CacheImp_s* cache, CacheOpArgs* args) {
  return LineOut(cache, args, BUS_CMD_CASTOUT, 0, 3, true);
}

int CO_Store_Line_bottom_imp_biu(CacheImp_s* cache, CacheOpArgs* args) {
  const uint32_t state = static_cast<uint32_t>(args->value);
  // A line in E matches memory and no other cache holds it, so there is nothing to send and the
  // request succeeds at once.
  if (state == cs_State_E) return 0;
  const bool dirty = cs_state_is_dirty(state);
  // A dirty line travels with its data; for other states an address-only command is enough, and
  // the buffer is not read.
  return LineOut(cache, args, dirty ? BUS_CMD_WR_CLEAN : BUS_CMD_CLEAN, CACHE_TTYPE_M, 3, dirty);
}

int CO_Flush_Line_bottom_imp_biu(CacheImp_s* cache, CacheOpArgs* args) {
  const uint32_t state = static_cast<uint32_t>(args->value);
  if (state == cs_State_E) return 0;
  // Follows the store bottom's pattern with other commands: WR_KILL with the data for a dirty
  // line, FLUSH without data otherwise.
  const bool dirty = cs_state_is_dirty(state);
  return LineOut(cache, args, dirty ? BUS_CMD_WR_KILL : BUS_CMD_FLUSH, CACHE_TTYPE_M, 3, dirty);
}

int CO_Sync_bottom_imp_biu(CacheImp_s* cache, CacheOpArgs* args) {
  BusStallStart(cache);
  // A sync concerns no particular line, hence address 0 and no copying of data in either
  // direction.
  BiuTransaction t(cache, BUS_CMD_SYNC, 0, CACHE_TTYPE_M);
  const int sent = SendUntilTaken(cache, t.trans, 2, args->sequence);
  BusStallStop(cache);
  return sent ? 0 : CACHE_ACCESS_FAILED;
}

// More than a query: a true answer also sets the cache's bus, agent and bus number, as TakesTheBus
// does.
bool Cache_biu_takes_the_bus(CacheImp_s* cache) { return cache && cache->store && TakesTheBus(cache); }

// Puts the seven bottoms above into the cache's operation slots, plus four routines for snooping
// and special requests that are not specific to the unit.
void Cache_install_biu_operations(CacheImp_s* cache) {
  Cache_set_operation(cache, SLOT_CO_Get_Line_Read_bottom, CO_Get_Line_Read_bottom_imp_biu);
  Cache_set_operation(cache, SLOT_CO_Get_Line_Write_bottom, CO_Get_Line_Write_bottom_imp_biu);
  Cache_set_operation(cache, SLOT_CO_Push_Line_bottom, CO_Push_Line_bottom_imp_biu);
  Cache_set_operation(cache, SLOT_CO_Castout_Line_bottom, CO_Castout_Line_bottom_imp_biu);
  Cache_set_operation(cache, SLOT_CO_Store_Line_bottom, CO_Store_Line_bottom_imp_biu);
  Cache_set_operation(cache, SLOT_CO_Flush_Line_bottom, CO_Flush_Line_bottom_imp_biu);
  Cache_set_operation(cache, SLOT_CO_Sync_bottom, CO_Sync_bottom_imp_biu);
  Cache_set_operation(cache, SLOT_CO_Set_Snoop_Result, CO_Set_Snoop_Result_imp);
  Cache_set_operation(cache, SLOT_CO_Get_Snoop_Response, CO_Get_Snoop_Response_imp);
  Cache_set_operation(cache, SLOT_CO_Is_In_Snoop_Queue, CO_Is_In_Snoop_Queue_imp);
  Cache_set_operation(cache, SLOT_CO_Do_Special_Request, CO_Do_Special_Request_imp);
}

namespace {

// Origin, bus and agent number must all match. The test of t->bus keeps a transaction without a
// bus from matching a cache whose own bus is still null.
bool OwnTrans(const CacheImp_s* cache, const BusTrans* t) {
  return t->origin == BUS_ORIGIN_ATOMIC_CACHE && t->bus && static_cast<const void*>(t->bus) == cache->bus &&
         t->src == cache->bus_agent;
}

// True when the bus named this cache as the one to supply or take the line. win_bus is compared
// first, so the part read is that of the winning bus.
bool ChosenAgent(const CacheImp_s* cache, const BusTrans* t) {
  return t->parts && t->win_bus == static_cast<int16_t>(cache->bus_id) &&
         t->parts[cache->bus_id].winner == static_cast<int16_t>(cache->bus_agent);
}

// Sets the hold to 0 outright instead of lowering it, so the job goes on even if no data notice
// came before.
void HoldRelease(BusTrans* t) {
  if (t->requester) job_set_frozen(t->requester, 0);
}

// The test for a positive count keeps a notice that comes after the release from taking the
// counter below 0.
void HoldTake(BusTrans* t) {
  if (t->requester && job_counter_value(t->requester) > 0) job_counter_decrement(t->requester);
}

// Passed as a callback to Cache_apply_cresp; without a unit on a bus or an installed hook it does
// nothing.
void SendResponse(CacheImp_s* cache, BusTrans* t) {
  if (SPUBiu* unit = UnitOnBus(cache); unit && Zem_Hooks.bus.sbi_send_response)
    Zem_Hooks.bus.sbi_send_response(unit, t);
}

}  // namespace

uint32_t zem_cache_snoop_response(CacheImp_s* cache, BusTrans* t) {
  if (!cache || !cache->store || !t) return BUS_RESP_NULL;
  // Like an L2's, without the wait for the bus's snoop time (the unit
  // answers for it at once); the atomic cache takes no castouts.
  return Cache_snoop_answer(cache, t, OwnTrans(cache, t));
}

void zem_cache_process_cresp(CacheImp_s* cache, BusTrans* t) {
  if (!cache || !cache->store || !t) return;
  // The two flags tell the common code which role this cache has in the transaction, requester or
  // chosen agent.
  Cache_apply_cresp(cache, t, OwnTrans(cache, t), ChosenAgent(cache, t), SendResponse);
}

void zem_cache_recv_notice(CacheImp_s* cache, BusTrans* t) {
  if (!cache || !t) return;
  // For the cache's own request the data has arrived, which lifts one of the two holds; the job
  // still waits for the done notice.
  if (OwnTrans(cache, t)) {
    HoldTake(t);
    return;
  }
  // The atomic cache accepts no line from another agent: the data has no
  // place here, and its reference goes.
  if (ChosenAgent(cache, t)) CO_release_trans_biu(t);
}

void zem_cache_done_notice(CacheImp_s* cache, BusTrans* t) {
  if (!cache || !t) return;
  // The requester's job is freed here but the transaction is not: its BiuTransaction still needs
  // the data and releases it later. A chosen agent gives its reference back instead.
  if (OwnTrans(cache, t)) {
    HoldRelease(t);
  } else if (ChosenAgent(cache, t)) {
    CO_release_trans_biu(t);
  }
}
