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
#include "common/caches/cache_reservations.h"
#include "common/caches/cache_records.h"
#include "common/caches/cache_snoop.h"
#include "common/caches/cache_stats.h"
#include "common/caches/cache_store.h"
#include "common/machines/record/bus_trans_record.h"
#include "common/machines/record/machine_record.h"
#include "common/mmdevice/memory_map.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/iopdesc.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"

namespace {

using ull = unsigned long long;

GenericMachine* MachineOf(const CacheImp_s* cache) { return cache->mcm ? cache->mcm->machine : nullptr; }

int Mode(const CacheImp_s* cache) {
  const GenericMachine* machine = MachineOf(cache);
  return machine ? machine->mode : 0;
}

void DelayBase(const CacheImp_s* cache, uint64_t cycles) {
  const GenericMachine* machine = MachineOf(cache);
  if (machine && machine->base_domain && cycles && tsim_current_job())
    Cache_delay_cycles(cycles, machine->base_domain);
}

// Whether the whole range lies in one region of simulated memory.
bool InMemory(const CacheImp_s* cache, uint64_t address, uint64_t length) {
  const GenericMachine* machine = MachineOf(cache);
  if (!machine || length == 0) return false;
  for (int32_t r = 0; r < machine->memory_regions && r < MACHINE_MAX_RAM_REGIONS; r++) {
    const MachineRamRegion& region = machine->regions[r];
    if (address >= region.start && address <= region.end && length - 1 <= region.end - address) return true;
  }
  return false;
}

// One transaction of the atomic cache with its own line buffer; the unit
// carries it, so nothing of the bus's pool is taken.
struct BiuTransaction {
  BiuTransaction(CacheImp_s* cache, uint32_t command, uint64_t address, uint16_t ttype)
      : data(cache->line_size) {
    trans.data = data.data();
    trans.pa = address;
    trans.length = static_cast<uint16_t>(cache->line_size);
    trans.cmd = static_cast<uint16_t>(command);
    trans.ttype = ttype;
    trans.cresp = BUS_RESP_NULL;
    trans.win_bus = -1;
    trans.target = -1;
  }
  BusTrans trans{};
  std::vector<uint8_t> data;
};

void BusStallStart(CacheImp_s* cache) { ST_EVENT_Start(nullptr, cache->service_events[CACHE_EV_BUS_STALL]); }
void BusStallStop(CacheImp_s* cache) { ST_EVENT_Stop(nullptr, cache->service_events[CACHE_EV_BUS_STALL]); }

bool Dirty(uint32_t state) { return state == cs_State_M || state == cs_State_Mu || state == cs_State_T; }

uint16_t RequestTtype(const MemAccess* access) {
  return static_cast<uint16_t>(Cache_ttype_of_wimg(access ? access->wimg : 0) | CACHE_TTYPE_M);
}

// Sends until the unit takes the transaction: 1 taken, 0 not sent.
int SendUntilTaken(CacheImp_s* cache, BusTrans* t, uint32_t priority, int64_t sequence) {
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
  if (with_data && args->buffer) std::memcpy(t.trans.data, args->buffer, cache->line_size);
  const int sent = SendUntilTaken(cache, &t.trans, priority, args->sequence);
  BusStallStop(cache);
  return sent ? 0 : CACHE_ACCESS_FAILED;
}

}  // namespace

int CO_send_trans_biu(CacheImp_s* cache, BusTrans* t, uint32_t priority, int64_t sequence) {
  if (!cache || !t) return -1;
  const CacheConfig* config = Cache_config(cache->mcm);
  // 1. The functional modes: the data move here.
  if (Mode(cache) < 7) {
    const bool reads = t->cmd < 7;
    const bool writes = t->cmd >= BUS_CMD_WR_KILL && t->cmd <= BUS_CMD_AMO_OP;
    if (reads || writes) {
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
    t->cresp = BUS_RESP_ACK;
    t->retry = 0;
    return 1;
  }
  // 2. A send waits in its job.
  if (!tsim_current_job()) {
    FATAL_ERROR(__FILE__, __LINE__, "CO_send_trans_biu: not inside a job.");
    return -1;
  }
  // 3. The unit's command road is not there yet: nothing is sent.
  (void)priority;
  (void)sequence;
  return -1;
}

int CO_Get_Line_Read_bottom_imp_biu(CacheImp_s* cache, CacheOpArgs* args) {
  const uint64_t line_address = cs_line_base(cache->store, args->line_address);
  BusStallStart(cache);
  const uint32_t command = args->reserve ? BUS_CMD_READA : BUS_CMD_READ;
  BiuTransaction t(cache, command, line_address, RequestTtype(args->access));
  const int sent = SendUntilTaken(cache, &t.trans, 5, args->sequence);
  int result = 0;
  if (!sent) {
    result = CACHE_ACCESS_FAILED;
  } else {
    const uint32_t state = Cache_bus_new_state(command, t.trans.cresp);
    if (state != cs_State_E && state != cs_State_S && state != cs_State_SL) {
      // Nothing to insert: the request fails and the run stops.
      FATAL_ERROR(__FILE__, __LINE__, "3: Cache: line_read returns an invalid state %d.", static_cast<int>(state));
      result = CACHE_ACCESS_FAILED;
    } else {
      if (args->buffer) std::memcpy(args->buffer, t.trans.data, cache->line_size);
      if (args->state_out) *args->state_out = state;
    }
  }
  BusStallStop(cache);
  return result;
}

int CO_Get_Line_Write_bottom_imp_biu(CacheImp_s* cache, CacheOpArgs* args) {
  const uint64_t line_address = cs_line_base(cache->store, args->line_address);
  BusStallStart(cache);
  const int line = cs_find_real(cache->store, line_address, nullptr, nullptr);
  if (args->index_out) *args->index_out = line == -1 ? ~uint64_t{0} : static_cast<uint64_t>(line);
  const uint32_t command = line == -1 ? BUS_CMD_RWITM : BUS_CMD_DCLAIM;
  int result = 0;
  // A store-conditional's claim gives up once its reservation is gone.
  if (args->request_flag && args->client &&
      !Cache_check_reservation(cache, args->client, args->access ? args->access->ra : line_address)) {
    BusStallStop(cache);
    return 4;
  }
  BiuTransaction t(cache, command, line_address, RequestTtype(args->access));
  if (!SendUntilTaken(cache, &t.trans, 5, args->sequence)) {
    result = CACHE_ACCESS_FAILED;
  } else {
    const uint32_t state = Cache_bus_new_state(command, t.trans.cresp);
    if (state != cs_State_M) {
      FATAL_ERROR(__FILE__, __LINE__, "3: Cache: line_write returns an invalid state %d.", static_cast<int>(state));
      result = CACHE_ACCESS_FAILED;
    } else {
      if (line == -1 && args->buffer) std::memcpy(args->buffer, t.trans.data, cache->line_size);
      if (args->state_out) *args->state_out = cs_State_M;
      if (args->status_out) *args->status_out = 1;
    }
  }
  BusStallStop(cache);
  return result;
}

int CO_Push_Line_bottom_imp_biu(CacheImp_s* cache, CacheOpArgs* args) {
  const uint32_t state = static_cast<uint32_t>(args->value);
  const bool keep = args->state_out && *args->state_out != cs_State_Invalid;
  uint32_t command = BUS_CMD_CLEAN;
  uint16_t ttype = 0;
  if (Dirty(state)) {
    command = keep ? BUS_CMD_WR_CLEAN : BUS_CMD_WR_KILL;
    ttype = keep ? CACHE_TTYPE_W : 0;
  }
  // An L3's push waits for its data above mode 9 (the name tells).
  if (cache->store->name[0] && cache->store->name[1] == '3' && Mode(cache) > 9) DelayBase(cache, cache->data_delay);
  return LineOut(cache, args, command, ttype, 4, true);
}

int CO_Castout_Line_bottom_imp_biu(CacheImp_s* cache, CacheOpArgs* args) {
  return LineOut(cache, args, BUS_CMD_CASTOUT, 0, 3, true);
}

int CO_Store_Line_bottom_imp_biu(CacheImp_s* cache, CacheOpArgs* args) {
  const uint32_t state = static_cast<uint32_t>(args->value);
  if (state == cs_State_E) return 0;
  const bool dirty = Dirty(state);
  return LineOut(cache, args, dirty ? BUS_CMD_WR_CLEAN : BUS_CMD_CLEAN, CACHE_TTYPE_M, 3, dirty);
}

int CO_Flush_Line_bottom_imp_biu(CacheImp_s* cache, CacheOpArgs* args) {
  const uint32_t state = static_cast<uint32_t>(args->value);
  if (state == cs_State_E) return 0;
  const bool dirty = Dirty(state);
  return LineOut(cache, args, dirty ? BUS_CMD_WR_KILL : BUS_CMD_FLUSH, CACHE_TTYPE_M, 3, dirty);
}

int CO_Sync_bottom_imp_biu(CacheImp_s* cache, CacheOpArgs* args) {
  BusStallStart(cache);
  BiuTransaction t(cache, BUS_CMD_SYNC, 0, CACHE_TTYPE_M);
  const int sent = SendUntilTaken(cache, &t.trans, 2, args->sequence);
  BusStallStop(cache);
  return sent ? 0 : CACHE_ACCESS_FAILED;
}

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
