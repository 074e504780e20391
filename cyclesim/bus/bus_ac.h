// The address concentrator of a bus: it orders the transactions to one
// coherence block in its PAAM window, reflects each to every snooping
// agent, combines their snoop responses into the combined response and
// reflects that to the snoopers and the requester.
#pragma once

#include <cstdint>

#include "common/tsim/src/tsim.h"
#include "common/tsim/src/tsim_gate.h"
#include "common/tsim/src/tsim_port.h"
#include "common/utils/containers.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "cyclesim/bus/bus_trans.h"

struct BusModel;
struct BusTrans;
struct VORNPortInfo;

// A port of the AC: its jobs get the bus model.
struct BusACPort {
  tsim_port port;  // first: the kernel hands this back to the serving function
  BusModel* bus;
};

// One entry of the AC's counter stack.
struct BusAcCntrs {
  tsim_counter* paam;   // "ac-paam-%d"
  tsim_counter* snoop;  // "ac-snoop-%d"
};

constexpr int BUS_CMD_NODES = 4;

struct BusAC {
  tsim_port* in_port;  // "ac-in"
  tsim_port* ex_port;  // "ac-ex", with max_ex_reqs
  BusACPort in;
  BusACPort ex;
  tsim_gate* gate;  // "ac"
  uint64_t busy_until;
  uint64_t prev_local;
  uint64_t prev_global;
  IndexTable paam;  // with ac on
  BusAcCntrs* pairs;
  uint32_t n_pairs;
  int32_t in_flight;
  uint8_t agent_group[64];  // by agent id
  uint32_t node_owner[BUS_CMD_NODES];
};

// Built with the bus model when it has a command network, and freed with it.
BusAC* Bus_ac_new(BusModel* bus);
void Bus_ac_delete(BusAC* ac);

// The AC's jobs and steps.
void Bus_ac_iport(BusModel* bus, BusTrans* trans);
void Bus_ac_request(BusModel* bus, BusTrans* trans);
void Bus_ac_remote_request(BusModel* bus, BusTrans* trans);
uint64_t Bus_cmd_network_latency(BusModel* bus, uint16_t source);
void Bus_ac_combine_local(BusModel* bus, BusTrans* trans);
void Bus_ac_combine_global(BusModel* bus, BusTrans* trans, uint32_t n);
int Bus_ac_paam_enter(BusModel* bus, BusAC* ac, BusTrans* trans);
void Bus_ac_paam_release(BusModel* bus, BusAC* ac, BusTrans* trans);
void Bus_ac_snoop_chip_first(BusModel* bus, BusTrans* trans);
// A BUS debug line "bus=%d: <command> src=<agent> PA=0x...,
// <text>", then the tracking step with its note.
void Bus_ac_trace(BusTrans* trans, const char* where, const char* note, const char* fmt, ...) PELL_PRINTF(4, 5);
// Whether Bus_ac_trace would print or track anything.
inline bool Bus_ac_tracing() { return DebugFlag_IsOn(DEBUG_BUS) || Bus_trans_tracking(); }
// Bus_ac_trace, its words left unbuilt when neither the BUS debug line nor
// tracking is on.
#define BUS_AC_TRACE(...)                          \
  do {                                             \
    if (Bus_ac_tracing()) Bus_ac_trace(__VA_ARGS__); \
  } while (0)

// The counter pair at the in-flight count (made on first use), and its
// return with the snoop counter and the successor counter the holder ends with.
BusAcCntrs Bus_ac_take_pair(BusModel* bus, BusAC* ac);
void Bus_ac_return_pair(BusAC* ac, tsim_counter* snoop, tsim_counter* successor);
// Reflects the transaction to every snooping agent, each send counted on
// the snoop counter; their responses of this bus are cleared first.
void Bus_ac_reflect(BusModel* bus, BusTrans* trans, tsim_counter* snoop);
// Waits for every snoop response of a transaction reflected at `reflect`,
// then for the time they are due (later responses print a BUS debug line).
void Bus_ac_await_snoops(BusModel* bus, BusTrans* trans, tsim_counter* snoop, uint64_t reflect);
// The combined response to every snooping agent, the requester last when asked.
void Bus_ac_deliver_cresp(BusModel* bus, BusTrans* trans, bool requester_last);

// With `ac` off: the input job, the direct path to a memory controller, the
// broadcast on a snoop bus for this bus's transactions and for another's,
// and the response job of an SMP port.
void Bus_ac_off_iport(BusModel* bus, BusTrans* trans);
void Bus_mc_direct(BusModel* bus, BusTrans* trans, uint16_t mc);
void Bus_snoop_local(BusModel* bus, BusTrans* trans);
void Bus_snoop_external(BusModel* bus, BusTrans* trans);
void Bus_sport_release(BusModel* bus, BusTrans* trans);

// The two-chip link: the input jobs of the two concentrators, the AC1
// chip's command port and the chip-link agents' response ports.
void AC0_iport(BusModel* bus, BusTrans* trans);
void AC1_iport(BusModel* bus, BusTrans* trans);
void AC1_cmd_port(VORNPortInfo* info, BusTrans* trans);
void AC0_resp_port(VORNPortInfo* info, BusTrans* trans);
void AC1_resp_port(VORNPortInfo* info, BusTrans* trans);

// Does the address lie in one of the chip-local windows of the bus's chip?
bool Bus_ac_pa_is_local(const BusModel* bus, uint64_t pa);
// A transaction of this bus model in one of those windows.
bool Bus_ac_is_local(const BusModel* bus, const BusTrans* trans);
