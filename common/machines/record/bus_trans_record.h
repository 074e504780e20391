// The record of one transaction on the coherent bus, with its command and
// snoop-response codes. The bus model owns the records (its pool, its
// ports); the agents that sit below it in the layers (the caches) read and
// fill them through this header and reach the bus itself through their
// hook tables.
#pragma once

#include <cstdint>

#include "tools/trans_id/trans_id.h"

struct BusModel;
struct tsim_counter;
struct tsim_job;

// Bus command codes. Codes 0-6 carry data from the winner to the
// requester, 7 and above from the requester to the winner; codes below
// SYNC are ordered by address in the PAAM window.
enum BusCommand : uint16_t {
  BUS_CMD_READ = 0,
  BUS_CMD_READA = 1,
  BUS_CMD_READP = 2,
  BUS_CMD_RWITM = 3,
  BUS_CMD_DCLAIM = 4,
  BUS_CMD_DCLAIMZ = 5,
  BUS_CMD_RWNITC = 6,
  BUS_CMD_PREF_INJECT = 7,
  BUS_CMD_KILL_INJECT = 8,
  BUS_CMD_WR_KILL = 9,
  BUS_CMD_WR_CLEAN = 10,
  BUS_CMD_CASTOUT = 11,
  BUS_CMD_WR_FLUSH = 12,
  BUS_CMD_NMP_OP = 13,
  BUS_CMD_AMO_OP = 14,
  BUS_CMD_CLEAN = 15,
  BUS_CMD_FLUSH = 16,
  BUS_CMD_KILL = 17,
  BUS_CMD_SYNC = 18,
  BUS_CMD_EIEIO = 19,
  BUS_CMD_TLBSYNC = 20,
  BUS_CMD_IKILL = 21,
  BUS_CMD_TLBIA = 22,
  BUS_CMD_TLBIE = 23,
  BUS_CMD_LAR = 24,
  BUS_CMD_NULL = 25,
  BUS_CMD_DDT = 26,
  BUS_CMD_INT = 27,
  BUS_CMD_INT_RE = 28,
  BUS_CMD_RERUN = 29,
  BUS_CMD_NMP_NC = 30,
  BUS_CMD_INVL = 31,
  BUS_COMMANDS = 32,
};

// Snoop responses; their numeric order is their priority.
enum BusResponse : uint32_t {
  BUS_RESP_NULL = 0,
  BUS_RESP_ACK = 1,
  BUS_RESP_L3ACK = 2,
  BUS_RESP_SHR = 3,
  BUS_RESP_TAG = 4,
  BUS_RESP_SHRTAG = 5,
  BUS_RESP_MOD = 6,
  BUS_RESP_RESRETRY = 7,
  BUS_RESP_SHRINTV = 8,
  BUS_RESP_MODINTV = 9,
  BUS_RESP_INVALID = 10,
  BUS_RESP_RERUN = 11,
  BUS_RESP_RETRY = 12,
  BUS_RESPONSES = 13,
};

// Transaction flag-word bits.
constexpr uint32_t BUS_TRANS_REMOTE = 0x1;      // another bus or chip takes part
constexpr uint32_t BUS_TRANS_OWN_BUS = 0x2;     // kept on the requester's bus
constexpr uint32_t BUS_TRANS_AT_TARGET = 0x4000;  // homed at its target bus
// The attribute bit of a global transaction.
constexpr uint16_t BUS_ATTR_GLOBAL = 8;

// May this response make its agent the winner?
inline bool Bus_resp_may_win(uint32_t r) { return r != BUS_RESP_NULL && r != BUS_RESP_SHR && r != BUS_RESP_MOD; }
inline bool Bus_resp_is_retry(uint32_t r) {
  return r == BUS_RESP_RESRETRY || r == BUS_RESP_RERUN || r == BUS_RESP_RETRY;
}

// The origin kind of the transactions an SPE's atomic cache makes.
constexpr uint16_t BUS_ORIGIN_ATOMIC_CACHE = 2;

struct BusTrans;

// A transaction's state on one bus.
struct BusTransPart {
  uint32_t* resp;  // one snoop response per agent slot
  uint32_t* coh;   // max_coh_agents_per_ag words per agent slot, the agents' own
  uint32_t local_cresp;
  uint16_t count;
  int16_t winner;  // agent id, -1 none
  uint16_t reply_agent;
  uint16_t reply_sent;
  int32_t paam_index;
  tsim_counter* successor;
  BusTrans* next_waiter;
};

struct BusTrans {
  BusTransPart* parts;  // one per bus, one more with the hub
  uint64_t start_time;
  uint8_t* data;        // one coherence block
  uint64_t pa;
  uint16_t length;
  uint16_t src;
  uint16_t cmd;
  uint16_t attr;
  int16_t target;
  uint32_t flags;
  uint16_t snoop_scratch;
  int16_t win_bus;  // -1 none
  uint16_t cresp;
  uint16_t retry;
  uint16_t data_src;
  uint16_t data_dst;
  uint16_t out_gate;
  uint16_t in_index;
  uint16_t refs;
  uint16_t mode;  // 0 normal, 1 answered by the direct memory path, 2 snoop path asked for
  uint16_t ttype;  // storage attributes: 32 write-through, 16 inhibited, 8 coherent, 4 guarded
  uint16_t origin;  // 2: made by an SPE's atomic cache, carried by its bus interface unit
  uint64_t req_time;
  uint64_t duration;
  BusModel* bus;
  tsim_counter* cresp_counter;  // "bus-cresp"
  tsim_counter* done_counter;   // "bus-done"
  tsim_job* requester;
  void* context;
  TRID id;
};
