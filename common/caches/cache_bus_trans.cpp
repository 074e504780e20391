// A bus-bottom cache as an agent of the coherent bus: the code tables, its
// own transactions with the hold count of the waiting job, and its answers
// to the transactions the bus shows it.
#include "common/caches/cache_bus_trans.h"

#include "common/caches/cache_bus_hooks.h"
#include "common/caches/cache_config.h"
#include "common/caches/cache_ops.h"
#include "common/caches/cache_queues.h"
#include "common/caches/cache_rc.h"
#include "common/caches/cache_stats.h"
#include "common/caches/cache_reservations.h"
#include "common/machines/record/machine_record.h"
#include "common/processor/config/mcm_record.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"

namespace {

using ull = unsigned long long;

// Commands 0-17 to snoop types.
constexpr uint32_t kSnoopTypeOfCommand[18] = {
    CACHE_SNOOP_READ,         CACHE_SNOOP_READ_ATOMIC,  CACHE_SNOOP_READ,         CACHE_SNOOP_RWITM,
    CACHE_SNOOP_DCLAIM,       CACHE_SNOOP_DCLAIM,       CACHE_SNOOP_RWNITC,       CACHE_SNOOP_NONE,
    CACHE_SNOOP_NONE,         CACHE_SNOOP_WRITE_W_KILL, CACHE_SNOOP_WRITE_W_CLEAN, CACHE_SNOOP_CASTOUT,
    CACHE_SNOOP_WRITE_W_FLUSH, CACHE_SNOOP_NONE,        CACHE_SNOOP_NONE,         CACHE_SNOOP_CLEAN,
    CACHE_SNOOP_FLUSH,        CACHE_SNOOP_NONE,
};

// Commands 18-29 to special requests.
constexpr uint32_t kSpecialOfCommand[12] = {
    CACHE_SPECIAL_SYNC,  CACHE_SPECIAL_EIEIO, CACHE_SPECIAL_TLBSYNC, CACHE_SPECIAL_IKILL,
    CACHE_SPECIAL_TLBIA, CACHE_SPECIAL_TLBIE, CACHE_SPECIAL_LAR,     CACHE_SPECIAL_NONE,
    CACHE_SPECIAL_NONE,  CACHE_SPECIAL_NONE,  CACHE_SPECIAL_NONE,    CACHE_SPECIAL_NONE,
};

// Cache response codes 0-9 to bus responses.
constexpr uint32_t kBusOfCacheResp[10] = {
    BUS_RESP_NULL, BUS_RESP_RETRY,   BUS_RESP_RESRETRY, BUS_RESP_SHR,   BUS_RESP_MOD,
    BUS_RESP_TAG,  BUS_RESP_SHRINTV, BUS_RESP_MODINTV,  BUS_RESP_L3ACK, BUS_RESP_SHRTAG,
};

// Bus responses 0-12 to cache response codes.
constexpr uint32_t kCacheOfBusResp[13] = {
    CACHE_RESP_NULL,     // NULL
    CACHE_RESP_NULL,     // ACK
    CACHE_RESP_L3ACK,    // L3ACK
    CACHE_RESP_SHR,      // SHR
    CACHE_RESP_TAG,      // TAG
    CACHE_RESP_SHRTAG,   // SHRTAG
    CACHE_RESP_MOD,      // MOD
    CACHE_RESP_RSC_RTY,  // RESRETRY
    CACHE_RESP_SHRINTV,  // SHRINTV
    CACHE_RESP_MODINTV,  // MODINTV
    CACHE_RESP_NULL,     // INVALID
    CACHE_RESP_RETRY,    // RERUN
    CACHE_RESP_RETRY,    // RETRY
};

// The new state of a line read or claimed, by command (rows 0-17) and
// combined response (columns: NULL ACK L3ACK SHR TAG SHRTAG MOD RESRETRY
// SHRINTV MODINTV INVALID RERUN RETRY). States: 1 M, 2 E, 4 T, 5 Mu, 6 SL.
constexpr uint32_t kNewState[18][13] = {
    /* READ        */ {2, 2, 4, 6, 6, 0, 0, 0, 6, 6, 0, 0, 0},
    /* READA       */ {2, 2, 4, 6, 6, 0, 0, 0, 6, 5, 0, 0, 0},
    /* READP       */ {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    /* RWITM       */ {1, 1, 1, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0},
    /* DCLAIM      */ {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    /* DCLAIMZ     */ {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    /* RWNITC      */ {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    /* PREF_INJECT */ {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    /* KILL_INJECT */ {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    /* WR_KILL     */ {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    /* WR_CLEAN    */ {0, 0, 0, 0, 3, 3, 2, 0, 0, 0, 0, 0, 0},
    /* CASTOUT     */ {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    /* WR_FLUSH    */ {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    /* NMP_OP      */ {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    /* AMO_OP      */ {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    /* CLEAN       */ {0, 0, 0, 3, 0, 3, 0, 0, 0, 0, 0, 0, 0},
    /* FLUSH       */ {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    /* KILL        */ {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};

// Indexed by the bus command number, so the order must follow it: entry 18 is SYNC, the command at
// which the special request table starts.
const char* const kCommandNames[BUS_COMMANDS] = {
    "READ",   "READA", "READP",   "RWITM", "DCLAIM", "DCLAIMZ", "RWNITC", "PREF_INJECT", "KILL_INJECT", "WR_KILL",
    "WR_CLEAN", "CASTOUT", "WR_FLUSH", "NMP_OP", "AMO_OP", "CLEAN", "FLUSH", "KILL", "SYNC", "EIEIO",
    "TLBSYNC", "IKILL", "TLBIA", "TLBIE", "LAR", "NULL", "DDT", "INT", "INT_RE", "RERUN", "NMP_NC", "Invl"};

// Indexed by the cache's response codes, which number the responses differently from the bus: code
// 4 is MOD here but TAG on the bus. Translate a bus code with Cache_resp_from_bus before naming
// it.
const char* const kCacheRespNames[10] = {"NULL",    "RETRY",   "RSC-RTY", "SHR",   "MOD",
                                         "TAG",     "SHRINTV", "MODINTV", "L3ACK", "SHRTAG"};

// The order follows CacheSpecialRequest, from IKILL at 0 to NONE at 7.
const char* const kSpecialNames[8] = {"IKILL", "SYNC", "EIEIO", "TLBIA", "TLBIE", "TLBSYNC", "LAR", "NONE"};

CacheImp_s* CacheOf(void* owner) { return static_cast<CacheImp_s*>(owner); }

// Agent numbers are compared together with the bus, so an equal src on another bus does not match,
// and a transaction without a bus belongs to nobody.
bool Own(const CacheImp_s* cache, const BusTrans* t) {
  return t->bus && static_cast<const void*>(t->bus) == cache->bus && t->src == cache->bus_agent;
}

// This cache is the agent the bus chose, on the bus it chose.
bool Chosen(const CacheImp_s* cache, const BusTrans* t) {
  return t->parts && t->win_bus == static_cast<int16_t>(cache->bus_id) &&
         t->parts[cache->bus_id].winner == static_cast<int16_t>(cache->bus_agent);
}

// A cache with no MCM or machine reports mode 0, which takes the untimed side of the tests here:
// no tag delay above 9, and a send that completes without the bus below 7.
uint32_t Mode(const CacheImp_s* cache) {
  return cache->mcm && cache->mcm->machine ? static_cast<uint32_t>(cache->mcm->machine->mode) : 0;
}

const time_domain* BaseClock(const CacheImp_s* cache) {
  return cache->mcm && cache->mcm->machine ? cache->mcm->machine->base_domain : nullptr;
}

// Time can pass only inside a job, so a call from outside one, with no base clock or with zero
// cycles returns at once.
void DelayBase(const CacheImp_s* cache, uint64_t cycles) {
  const time_domain* clock = BaseClock(cache);
  if (clock && cycles && tsim_current_job()) Cache_delay_cycles(cycles, clock);
}

void TagDelayAbove9(const CacheImp_s* cache) {
  if (Mode(cache) > 9) DelayBase(cache, cache->tag_delay);
}

uint64_t Now(const CacheImp_s* cache) { return cache->sim ? tsim_now(cache->sim) : 0; }

// The waiting job's hold count.
void HoldRelease(BusTrans* t) {
  // Clears the whole count whatever is left of it, so the job wakes even if a data step never
  // comes. HoldTake below removes a single hold instead.
  if (t->requester) job_set_frozen(t->requester, 0);
}

void HoldTake(BusTrans* t) {
  // The test for a positive count keeps a data step that arrives after a full release from taking
  // the count below zero.
  if (t->requester && job_counter_value(t->requester) > 0) job_counter_decrement(t->requester);
}

void DropReference(BusTrans* t) {
  if (Cache_Bus_Hooks.release) Cache_Bus_Hooks.release(t);
}

void SendData(CacheImp_s* cache, BusTrans* t) {
  if (Cache_Bus_Hooks.send_data) Cache_Bus_Hooks.send_data(cache, t);
}

const char* Name(const CacheImp_s* cache) { return cache->store ? cache->store->name : ""; }

bool SnoopTracing() { return DebugFlag_IsOn(DEBUG_SNOOPS); }

// The victim cache answers the L2s' castouts (L3ACK) and applies their
// combined response, which frees what its answer held when the castout is
// retried; every other cache lets a castout pass.
bool TakesCastouts(const CacheImp_s* cache) { return (cache->flags & CACHE_FLAG_VICTIM) != 0; }

// Finds this agent's row in the answers of its own bus, or null when the transaction carries no
// such array; the two exchanges below then do nothing. The product is formed in size_t so that it
// cannot wrap in 32 bits.
uint32_t* GroupAnswers(const CacheImp_s* cache, BusTrans* t) {
  BusTransPart& part = t->parts[cache->bus_id];
  return part.coh ? part.coh + static_cast<size_t>(cache->bus_agent) * cache->snoop_slots : nullptr;
}

}  // namespace

// A cache without a response array still fills its row, with the translation of the NULL response,
// so no slot keeps an old value.
void Cache_put_snoop_responses(CacheImp_s* cache, BusTrans* t) {
  if (uint32_t* group = GroupAnswers(cache, t))
    for (uint16_t k = 0; k < cache->snoop_slots; k++)
      group[k] = Cache_resp_to_bus(cache->snoop_responses ? cache->snoop_responses[k] : CACHE_RESP_NULL);
}

void Cache_get_snoop_responses(CacheImp_s* cache, BusTrans* t) {
  if (const uint32_t* group = GroupAnswers(cache, t))
    for (uint16_t k = 0; k < cache->snoop_slots && cache->snoop_responses; k++)
      cache->snoop_responses[k] = Cache_resp_from_bus(group[k]);
}

uint32_t Cache_bus_snoop_type(uint32_t command) {
  return command < 18 ? kSnoopTypeOfCommand[command] : CACHE_SNOOP_NONE;
}

uint32_t Cache_bus_special_request(uint32_t command) {
  // The table starts at command 18, so command 23 reads entry 5, TLBIE.
  return command >= 18 && command <= 29 ? kSpecialOfCommand[command - 18] : CACHE_SPECIAL_NONE;
}

// The two translations are not inverses. Bus RERUN and RETRY both become the cache's RETRY, which
// goes back as RETRY, and bus ACK becomes NULL and goes back as NULL.
uint32_t Cache_resp_to_bus(uint32_t r) { return r < 10 ? kBusOfCacheResp[r] : BUS_RESP_NULL; }
uint32_t Cache_resp_from_bus(uint32_t r) { return r < 13 ? kCacheOfBusResp[r] : CACHE_RESP_NULL; }

const char* Cache_bus_command_name(uint32_t command) {
  return command < BUS_COMMANDS ? kCommandNames[command] : "UNKNOWN";
}

const char* Cache_resp_name(uint32_t r) { return r < 10 ? kCacheRespNames[r] : "UNKNOWN"; }
const char* Cache_special_request_name(uint32_t kind) { return kind < 8 ? kSpecialNames[kind] : "UNKNOWN"; }

// READ answered by SHR gives 6 (SL), and RWITM answered by ACK gives 1 (M). A zero can also mean
// that a code was out of range.
uint32_t Cache_bus_new_state(uint32_t command, uint32_t bus_response) {
  return command < 18 && bus_response < 13 ? kNewState[command][bus_response] : 0;
}

// W and M together, 8 + 2 = 10, give 32 + 8 = 40.
uint16_t Cache_ttype_of_wimg(uint32_t wimg) {
  uint16_t t = 0;
  if (wimg & MEM_WIMG_W) t |= CACHE_TTYPE_W;
  if (wimg & MEM_WIMG_I) t |= CACHE_TTYPE_I;
  if (wimg & MEM_WIMG_M) t |= CACHE_TTYPE_M;
  if (wimg & MEM_WIMG_G) t |= CACHE_TTYPE_G;
  return t;
}

// The transfer type's four bits are the WIMG bits two places up.
static_assert(CACHE_TTYPE_W == MEM_WIMG_W << 2 && CACHE_TTYPE_I == MEM_WIMG_I << 2 &&
              CACHE_TTYPE_M == MEM_WIMG_M << 2 && CACHE_TTYPE_G == MEM_WIMG_G << 2);
// The mask drops other transfer-type bits after the shift: 40 comes back as 10, and a bit above W
// is lost.
uint32_t Cache_wimg_of_ttype(uint16_t ttype) {
  return (static_cast<uint32_t>(ttype) >> 2) & (MEM_WIMG_W | MEM_WIMG_I | MEM_WIMG_M | MEM_WIMG_G);
}

bool Cache_on_bus(const CacheImp_s* cache) {
  return cache && cache->bus && cache->bottom == CACHE_BOTTOM_BUS && Mode(cache) > 9 && tsim_current_job();
}

void Cache_bus_register(CacheImp_s* cache, uint32_t bus_index) {
  if (!cache || cache->bottom != CACHE_BOTTOM_BUS || !Cache_Bus_Hooks.register_cache) return;
  // A refused registration clears the bus, so Cache_on_bus is false and CO_create_bus_trans gives
  // null from then on. With zero slots the answer exchanges have nothing to copy.
  if (!Cache_Bus_Hooks.register_cache(cache, bus_index)) {
    cache->bus = nullptr;
    cache->snoop_slots = 0;
  }
}

uint32_t Cache_bus_outstanding(const CacheImp_s* cache) {
  return cache && cache->bus && Cache_Bus_Hooks.outstanding ? Cache_Bus_Hooks.outstanding(cache->bus) : 0;
}

// Callers must accept null, which also comes back when the trans_new hook is unset or gives
// nothing. Command and length are narrowed to 16 bits, so both must fit.
BusTrans* CO_create_bus_trans(CacheImp_s* cache, MemoryClient* client, uint64_t address, uint32_t length,
                              uint32_t command, uint16_t ttype) {
  tsim_job* job = tsim_current_job();
  if (!job) {
    FATAL_ERROR(__FILE__, __LINE__, "CO_create_bus_trans: not inside a job.");
    return nullptr;
  }
  if (!cache->bus || !Cache_Bus_Hooks.trans_new) return nullptr;
  BusTrans* t = Cache_Bus_Hooks.trans_new(cache, static_cast<uint16_t>(command), address,
                                          static_cast<uint16_t>(length), job);
  if (!t) return nullptr;
  t->ttype = ttype;
  t->context = client;
  t->snoop_scratch = 0;
  t->retry = 0;
  t->cresp = BUS_RESP_NULL;
  return t;
}

int CO_send_bus_trans(CacheImp_s* cache, BusTrans* t, uint32_t priority) {
  const CacheConfig* config = Cache_config(cache->mcm);
  // Below mode 7 the command never reaches the bus: the transaction is charged a fixed delay and
  // completed as acknowledged, without the gate or a hold on the job.
  if (Mode(cache) < 7) {
    DelayBase(cache, config ? config->no_bus_delay : 0);
    t->cresp = BUS_RESP_ACK;
    t->retry = 0;
    return 1;
  }
  // The command delay is charged while the gate is held, so it also holds back other senders
  // waiting there, and start_time is taken after it.
  pgate_enter(&cache->bus_pgate, priority);
  DelayBase(cache, config ? config->bus_send_cmd_cycles : 0);
  t->start_time = Now(cache);
  t->retry = 0;
  tsim_job* job = t->requester;
  // The hold is set before the command goes out, because the bus may answer before this job starts
  // to wait; set later, it would overwrite that release and the job could sleep on. For a read, 2
  // drops to 1 at the combined response and to 0 when the data arrives. A retry or a command
  // without data clears it at once.
  if (job) job_set_frozen(job, 2);
  if (Cache_Bus_Hooks.send_command) Cache_Bus_Hooks.send_command(cache, t);
  // The gate is given back before the wait, so another job can send a command for this cache while
  // this one is outstanding.
  pgate_leave(&cache->bus_pgate);
  if (job) job_wait_thawed(job);
  // The retry flag is read only after the wake-up, when the combined response has been applied.
  return t->retry ? 0 : 1;
}

void CO_release_bus_trans(CacheImp_s*, BusTrans* t) {
  if (!t) return;
  // Marked done first, because the transaction must not be touched once the reference is given up.
  TRID_SetDone(&t->id, 1);
  DropReference(t);
}

// For the requester this clears whatever hold is left, which ends the wait of a write whose
// combined response took none. The own test comes first, so a requester does not drop the chosen
// agent's reference.
void CO_bus_trans_done(void* owner, BusTrans* t) {
  CacheImp_s* cache = CacheOf(owner);
  if (Own(cache, t)) {
    HoldRelease(t);
  } else if (Chosen(cache, t)) {
    DropReference(t);
  }
}

// For the requester this is the second of the two holds of a read. The chosen agent takes in the
// data of a castout, and drops its reference for any command.
void CO_data_port_func(void* owner, BusTrans* t) {
  CacheImp_s* cache = CacheOf(owner);
  if (Own(cache, t)) {
    HoldTake(t);
    return;
  }
  if (!Chosen(cache, t)) return;
  if (t->cmd == BUS_CMD_CASTOUT) {
    CacheOpArgs args{};
    args.line_address = t->pa;
    args.buffer = t->data;
    // The operation reads the transaction's own buffer, so the reference is dropped only after it
    // returns.
    Cache_dispatch(cache, SLOT_CO_Accept_Castout, &args);
  }
  DropReference(t);
}

uint32_t Cache_push_command(uint32_t state, bool keep, uint16_t* ttype) {
  *ttype = 0;
  // A clean line goes out with type 0 whatever keep says.
  if (!cs_state_is_dirty(state)) return BUS_CMD_CLEAN;
  if (keep) *ttype = CACHE_TTYPE_W;
  return keep ? BUS_CMD_WR_CLEAN : BUS_CMD_WR_KILL;
}

namespace {

// The arguments of the two snoop steps of a transaction. The snoop
// operations read these fields only; the rest of the record is left unset
// (clearing all of it for each snooper of each transaction cost more than
// filling these).
void SnoopArgs(CacheOpArgs* args, const BusTrans* t, uint32_t bus_cresp, uint8_t* buffer) {
  // The address goes in as the bus gave it, without rounding to the line base.
  args->line_address = t->pa;
  args->buffer = buffer;
  args->snoop_type = Cache_bus_snoop_type(t->cmd);
  args->snoop_wimg = Cache_wimg_of_ttype(t->ttype);
  args->snoop_length = t->length;
  args->cresp = Cache_resp_from_bus(bus_cresp);
}

}  // namespace

uint32_t Cache_snoop_answer(CacheImp_s* cache, BusTrans* t, bool own) {
  const uint32_t cmd = t->cmd;
  uint32_t answer = BUS_RESP_NULL;
  if (own) {
    const uint64_t line_address = cs_line_base(cache->store, t->pa);
    // A claim carries no data, so it can succeed only while the line is still here; if the line
    // has gone, the requester has to start again. A DCLAIM that does find its line goes on to the
    // queue test below, like the other commands under 7.
    if (cmd == BUS_CMD_DCLAIM && cs_find_real(cache->store, line_address, nullptr, nullptr) == -1) {
      answer = BUS_RESP_RETRY;
    } else if (cmd < 7) {
      CacheOpArgs args{};
      args.line_address = line_address;
      answer = Cache_dispatch(cache, SLOT_CO_Is_In_Snoop_Queue, &args) ? BUS_RESP_RETRY : BUS_RESP_NULL;
    }
    TagDelayAbove9(cache);
  } else if (cmd == BUS_CMD_WR_CLEAN || (cmd == BUS_CMD_CASTOUT && !TakesCastouts(cache)) ||
             cmd >= BUS_CMD_TLBSYNC) {
    // These commands cost the tag delay and leave the NULL answer without a look at the line. The
    // range from TLBSYNC up includes IKILL and TLBIE.
    TagDelayAbove9(cache);
  } else if (cmd == BUS_CMD_SYNC || cmd == BUS_CMD_EIEIO) {
    // SYNC can come back as RETRY while pushes are pending; EIEIO gets a warning and NULL. No tag
    // delay is charged on this path.
    answer = Cache_resp_to_bus(static_cast<uint32_t>(
        Cache_special_request(cache, cmd == BUS_CMD_SYNC ? CACHE_SPECIAL_SYNC : CACHE_SPECIAL_EIEIO, t->pa)));
  } else {
    // No combined response exists yet at this step, so NULL is passed for it.
    CacheOpArgs args;
    SnoopArgs(&args, t, BUS_RESP_NULL, nullptr);
    const int r = Cache_dispatch(cache, SLOT_CO_Get_Snoop_Response, &args);
    // Must follow the dispatch, since it copies out the per-slot answers that the snoop leaves in
    // the cache's array.
    Cache_put_snoop_responses(cache, t);
    answer = Cache_resp_to_bus(static_cast<uint32_t>(r));
  }
  return answer;
}

void CO_snoop_port_func(void* owner, BusTrans* t) {
  CacheImp_s* cache = CacheOf(owner);
  // The end of the snoop window is fixed before any work, so delays inside the answer count
  // towards it. With a window of 20 ticks, an answer that took 8 waits 12 more, and one that took
  // 25 waits none.
  const uint64_t until = Now(cache) + (Cache_Bus_Hooks.snoop_ticks ? Cache_Bus_Hooks.snoop_ticks(cache->bus) : 0);
  const uint32_t answer = Cache_snoop_answer(cache, t, Own(cache, t));
  // Stored before the rest of the window is waited out, so the answer is in place when this call
  // ends.
  t->parts[cache->bus_id].resp[cache->bus_agent] = answer;
  const uint64_t now = Now(cache);
  if (until > now && tsim_current_job()) current_delay_ticks(until - now);
}

void Cache_apply_cresp(CacheImp_s* cache, BusTrans* t, bool own, bool chosen, void (*send)(CacheImp_s*, BusTrans*)) {
  const uint32_t cmd = t->cmd;
  if (own) {
    // A retried command moves no data, so the job wakes at once and CO_send_bus_trans returns 0.
    if (t->retry) {
      HoldRelease(t);
    } else if (cmd == BUS_CMD_DCLAIM) {
      // A successful claim ends here, as no data follows. The queue entries of the line are marked
      // before the job is released, so it finds them marked when it runs.
      CacheQueue_mark_all(cache, cs_line_base(cache->store, t->pa));
      HoldRelease(t);
    } else if (cmd == BUS_CMD_DCLAIMZ || cmd >= BUS_CMD_CLEAN) {
      HoldRelease(t);
    } else if (t->cresp == BUS_RESP_NULL) {
      // The job is released even so, since no data step can be counted on to wake it. A claim with
      // a NULL response does not get here, having been handled above.
      WARNING(2, "CO_process_cresp: NULL cresp for (0x%016llX).", static_cast<ull>(t->pa));
      HoldRelease(t);
    } else {
      CacheQueue_mark_all(cache, cs_line_base(cache->store, t->pa));
      // From WR_KILL to AMO_OP the requester is the one that moves data out, and its hold stays at
      // 2 for the later steps to clear. The read commands give up one hold here and wait for their
      // data with the other.
      if (cmd >= BUS_CMD_WR_KILL && cmd <= BUS_CMD_AMO_OP)
        send(cache, t);
      else
        HoldTake(t);
    }
    return;
  }
  // Another agent's command that this cache takes no line action for ends here, before the
  // response array is overwritten.
  if (cmd > BUS_CMD_KILL || cmd == BUS_CMD_WR_CLEAN || (cmd == BUS_CMD_CASTOUT && !TakesCastouts(cache))) return;
  // The bus may have changed the slot answers since the snoop, so they are read back before the
  // result is applied.
  Cache_get_snoop_responses(cache, t);
  const uint32_t c = t->cresp;
  // The chosen agent supplies data only when the response is a positive one and the command calls
  // for data: READ with MODINTV does, DCLAIM does not. For a castout the chosen agent receives the
  // line instead, in CO_data_port_func.
  const bool supplies = chosen && !t->retry &&
                        (c == BUS_RESP_ACK || c == BUS_RESP_L3ACK || c == BUS_RESP_SHR || c == BUS_RESP_TAG ||
                         c == BUS_RESP_SHRTAG || c == BUS_RESP_MOD || c == BUS_RESP_SHRINTV ||
                         c == BUS_RESP_MODINTV) &&
                        cmd < BUS_CMD_CLEAN && cmd != BUS_CMD_DCLAIM && cmd != BUS_CMD_DCLAIMZ &&
                        cmd != BUS_CMD_CASTOUT;
  CacheOpArgs args;
  SnoopArgs(&args, t, t->cresp, supplies ? t->data : nullptr);
  Cache_dispatch(cache, SLOT_CO_Set_Snoop_Result, &args);
  // Sent after the dispatch, because that step is the one handed the transaction's buffer.
  if (supplies) send(cache, t);
}

void CO_process_cresp(void* owner, BusTrans* t) {
  CacheImp_s* cache = CacheOf(owner);
  Cache_apply_cresp(cache, t, Own(cache, t), Chosen(cache, t), SendData);
}

int Cache_special_request(CacheImp_s* cache, uint32_t kind, uint64_t address) {
  const uint64_t line_address = cs_line_base(cache->store, address);
  // The request counts itself before the SYNC test, so that test compares with 1 rather than 0.
  // Each way through the switch must reach the decrement below, or later SYNCs would be retried
  // for good.
  cache->specials_in_progress += 1;
  if (SnoopTracing())
    DEBUG_MESSAGE("SNOOPS", nullptr, nullptr,
                  "Cache %s Incoming CO_Do_Special_Request_imp: snoop_type: %s pa: 0x%016llX.", Name(cache),
                  Cache_special_request_name(kind), static_cast<ull>(address));
  uint32_t response = CACHE_RESP_NULL;
  switch (kind) {
    case CACHE_SPECIAL_SYNC:
      // A lone SYNC sees a count of 1 and passes if the push queue is empty. One that meets
      // another special request sees 2 and is told to retry.
      if (cache->specials_in_progress > 1 || counter_value(&cache->push_queue.counter) > 0)
        response = CACHE_RESP_RETRY;
      break;
    case CACHE_SPECIAL_IKILL:
      CO_ikill_line(cache, line_address, nullptr);
      break;
    case CACHE_SPECIAL_EIEIO:
    case CACHE_SPECIAL_TLBIA:
    case CACHE_SPECIAL_TLBIE:
    case CACHE_SPECIAL_TLBSYNC:
      WARNING(2, "Unsupported Special Request %d -- see common_cache_t.h for enum.", static_cast<int>(kind));
      break;
    default:
      break;
  }
  cache->specials_in_progress -= 1;
  if (SnoopTracing())
    DEBUG_MESSAGE("SNOOPS", nullptr, nullptr,
                  "Cache %s Completed CO_Do_Special_Request_imp: snoop_type: %s pa: 0x%016llX. my_resp %s.",
                  Name(cache), Cache_special_request_name(kind), static_cast<ull>(address),
                  Cache_resp_name(response));
  return static_cast<int>(response);
}

// The kind travels in args->value, which CO_ikill_line fills in for the caches above.
int CO_Do_Special_Request_imp(CacheImp_s* cache, CacheOpArgs* args) {
  return Cache_special_request(cache, static_cast<uint32_t>(args->value), args->line_address);
}

void CO_ikill_line(CacheImp_s* cache, uint64_t address, CacheImp_s* except) {
  // A cache flagged for data skips its own directory but still passes the kill on to the
  // instruction caches above it.
  if (!(cache->flags & CACHE_FLAG_DATA)) {
    TagDelayAbove9(cache);
    // The tag delay is charged before the gate is entered, so the processor side is not shut out
    // during it.
    gate_enter(&cache->dir_cpu_gate);
    const uint64_t line_address = cs_line_base(cache->store, address);
    // The search is repeated until the line is no longer found, so several entries for one address
    // all go. It ends only because AbandonLine makes the entry unfindable.
    for (int line; (line = cs_find_real(cache->store, line_address, nullptr, nullptr)) != -1;)
      AbandonLine(cache, line, line_address, nullptr, 0);
    gate_leave(&cache->dir_cpu_gate);
  }
  for (UpperCache_s* u = cache->uppers; u; u = u->next) {
    CacheImp_s* upper = u->upper;
    // The exception applies to this level alone: the request passed up carries just the kind and
    // the address.
    if (!(upper->flags & CACHE_FLAG_INSTRUCTION) || upper == except) continue;
    CacheOpArgs args{};
    args.value = CACHE_SPECIAL_IKILL;
    args.line_address = address;
    Cache_dispatch(upper, SLOT_CO_Do_Special_Request, &args);
  }
}
