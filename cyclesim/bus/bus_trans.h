// Bus transactions: the record every requester takes from its bus model's
// pool, fills and sends to its command port; the command and snoop-response
// names; the tracking of each step (the Transaction and Bus_Wait records of
// the event stream, the transaction callback, the BUS debug lines); the
// statistics of a bus model.
#pragma once

#include <cstdint>

#include "common/common/runtime/version.h"  // Stats_Accumulator
#include "common/machines/record/bus_trans_record.h"
#include "tools/trans_id/trans_id.h"

struct BusModel;
struct GenericMachine;
struct MCM;
struct tsim_counter;
struct tsim_job;
struct tsim_port;

const char* Bus_cmd_name(uint32_t cmd);
const char* Bus_resp_name(uint32_t resp);

struct BusCmdStats {
  uint64_t count;
  uint64_t retries;
  uint64_t conflicts;
  uint64_t bytes;
  uint64_t wait;   // ticks
  uint64_t snoop;
  uint64_t arb;
  uint64_t data;
  uint64_t total;
};

constexpr int BUS_STATS_AGENTS = 64;

struct BusStats {
  BusCmdStats cmd[BUS_COMMANDS];
  Stats_Accumulator paam;  // the AC's in-flight count at each arrival
  uint64_t agent_retries[BUS_STATS_AGENTS];
  uint64_t cancels;
  uint64_t ext_reqs;
};

// The pool of a bus model: every element with its parts, arrays and data
// buffer; its counters are made when its chunk is made.
void Bus_trans_pool_new(BusModel* bus);
void Bus_trans_pool_delete(BusModel* bus);

// Takes a transaction from the pool (inside a job): a new id described
// "%s[0x%X]", reference count 1, mode 0, the start time now.
BusTrans* Bus_trans_new(BusModel* bus, uint16_t cmd, uint64_t pa, uint16_t length, uint16_t attr, uint16_t src,
                        uint32_t flags, tsim_job* requester, void* context);
// Sends it to the command port the agent's registration gave.
void Bus_trans_send(tsim_port* port, BusTrans* trans);
// One more holder.
inline void Bus_trans_ref(BusTrans* trans) { ++trans->refs; }
// One holder less; the last gives the element back and counts its bytes
// and total time.
void Bus_trans_release(BusTrans* trans);
uint32_t Bus_outstanding_count(const BusModel* bus);

// Tracking. The notes of the steps are made only while it is on.
bool Bus_trans_tracking();
void Bus_trans_track(BusTrans* trans, const char* where, const char* note);
void Bus_trans_event(TRID* id, MCM* mcm, GenericMachine* machine, int source, uint64_t pa, int length,
                     const char* description, const char* where, const char* note);
void Bus_trans_trace(BusTrans* trans, const char* text);
void Bus_wait_event(GenericMachine* machine, uint64_t wait);
