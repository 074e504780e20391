// The coherent bus's models: one per chip, built from its checked
// configuration when the machine is made, with the agents that register on
// it while the machine's units are built, their ring positions and agent
// groups, and their tear-down.
#pragma once

#include <cstdint>

#include "common/tsim/src/tsim.h"
#include "common/tsim/src/tsim_gate.h"
#include "common/tsim/src/tsim_port.h"
#include "cyclesim/bus/bus_ac.h"
#include "cyclesim/bus/bus_config.h"
#include "cyclesim/bus/bus_trans.h"

struct GenericMachine;
struct BusTrans;  // a transaction on the bus
struct BusModel;
struct BusAgent;
struct FastMalloc;

constexpr int BUS_MAX_AGENTS_PER_BUS = 64;
constexpr int BUS_AGENT_MAX_PORTS = 2;  // output gates and input records per agent
constexpr int BUS_SNOOP_BUSES = 2;

// An agent's port functions get the owner it registered with and the
// transaction of the message; the sender-notified function is called the
// same way.
typedef void (*BusPortFn)(void* owner, BusTrans* trans);
typedef void (*BusNotifyFn)(void* owner, BusTrans* trans);
// A memory controller's direct request (the path around the snoop network
// with `ac` off): its snoop response, RESRETRY while it cannot take the
// transaction; it sets the transaction's mode to 2 to send it to the snoop
// path instead.
typedef uint32_t (*BusDirectFn)(void* owner, BusTrans* trans);

// A port whose messages hold one BusTrans pointer, served with the owner.
struct BusPort {
  tsim_port port;  // first: the kernel hands this back to the serving function
  void* owner;
  BusPortFn function;
};

// One sub-bus of the data network.
struct BusSub {
  uint64_t busy_until;  // broadcast
  uint64_t last_grant;  // sub-bus grant spacing
  uint64_t* times;      // ring types: the time each ring segment is free, by position
};

struct BusOutGate {
  uint64_t busy_until;
  tsim_gate* gate;  // "out-arb-gate", capacity 1
};

// An agent's input record on the data network.
struct BusInport {
  BusAgent* agent;
  uint64_t busy_until;
  uint32_t rr_index;
  tsim_arbiter* arbiter;  // one input per agent of the bus
  uint32_t sources;       // one past the highest input ever sent to
  uint64_t arb_busy_until;
};

struct BusAgent {
  BusModel* bus;
  void* owner;
  char name[16];
  uint16_t registered;
  uint16_t id;        // index in the agent array
  uint16_t position;  // ring position (map-id)
  uint16_t n_out;
  uint16_t n_in;
  BusOutGate out[BUS_AGENT_MAX_PORTS];
  BusInport in[BUS_AGENT_MAX_PORTS];
  // The registering unit keeps the address of cmd_port; the two-chip link
  // reaches the three in a row through it.
  tsim_port* cmd_port;
  tsim_port* resp_port;      // two-chip port agents only
  tsim_port* data_req_port;
  BusPort* snoop_port;
  BusPort* cresp_port;
  BusPort* data_port;
  BusNotifyFn notify;
  BusDirectFn direct;  // memory controllers: the direct path, or none
};


struct BusSnoopBus {
  uint64_t next_free;  // next free reflection slot
  tsim_gate* gate;     // capacity paam_size + max_ex_reqs
};

// A port of a chip-link agent: its jobs get the link's record.
struct BusLinkPort {
  tsim_port port;  // first: the kernel hands this back to the serving function
  VORNPortInfo* info;
};

// The two-chip link's record of one chip: its port agent ("AC0-port" on
// the chip whose concentrator orders and combines, "AC1-port" on the other)
// and the other chip's record.
struct VORNPortInfo {
  VORNPortInfo* other;
  BusModel* bus;
  uint16_t agent_id;
  uint8_t ac0;
  tsim_port** cmd_port;  // the port agent's command, response and data-request ports
  BusLinkPort cmd;       // "AC1_cmd_port" on the AC1 chip
  BusLinkPort resp;      // "AC0_resp_port" or "AC1_resp_port"
};

struct BusModel {
  GenericMachine* machine;
  BusConfig* config;
  tsim* sim;
  uint16_t id;
  uint32_t parts;  // bus parts of a transaction: hub + buses
  uint64_t addr_start;
  uint64_t addr_end;  // inclusive
  uint32_t n_subs;
  BusSub* subs;
  BusAC* ac;
  BusAgent* agents;
  // The views into the agent array, in the array's order.
  BusAgent* cores;
  BusAgent* l3cs;
  BusAgent* l4cs;
  BusAgent* mcs;
  BusAgent* nmps;
  BusAgent* sports;
  BusAgent* ious;
  BusAgent* mips;
  uint16_t n_agents;
  uint16_t n_positions;
  // Positions the data walks go round: the positions handed out, or more
  // when a fixed position lies beyond them (0 until positions are fixed).
  uint16_t walk_positions;
  uint16_t reg_cores, reg_l3cs, reg_l4cs, reg_ious, reg_mcs, reg_nmps, reg_sports, reg_mips;
  // Snooping agents from the front, the others from the back.
  BusAgent** ordered;
  uint16_t front;
  uint16_t back;
  BusSnoopBus snoop[BUS_SNOOP_BUSES];
  VORNPortInfo* vorn;
  FastMalloc* pool;  // "busTransPool"
  BusStats stats;
};

// The two-chip link: the port agent of a bus made at its construction and
// linked with the other chip's, and its teardown.
void Bus_link_port_new(BusModel* bus);
void Bus_link_port_delete(BusModel* bus);
// Does the bus hold the concentrator that orders and combines for both chips?
bool Bus_is_ac0(const BusModel* bus);

// Machine creation: the checks once, then one model per bus.
void Bus_create_all(GenericMachine* machine);
BusModel* Bus_model_new(GenericMachine* machine, uint16_t id, BusGlobals* globals, BusConfig* config);
void Bus_model_delete(BusModel* bus);
void Bus_delete_all();

// Each takes (owner, name, count of output gates and input records, the
// snoop, combined-response and data functions, each with its direct flag,
// the sender-notified function), returns the agent id and stores the
// address of the agent's command-port slot through cmd_port. A missing
// snoop or combined-response function stands for one that does nothing;
// the functions marked direct become direct-call ports when
// call_nodelay_port is on.
// The fixed positions of the end of creation reach up to 11: every ring's
// segment table holds at least that many positions.
constexpr uint16_t BUS_FIXED_POSITIONS = 12;
inline uint32_t Bus_segment_slots(const BusModel* bus) {
  return bus->n_agents > BUS_FIXED_POSITIONS ? bus->n_agents : BUS_FIXED_POSITIONS;
}
// The ring size the data timing walks.
inline uint32_t Bus_walk_positions(const BusModel* bus) {
  const uint32_t n = bus->walk_positions > bus->n_positions ? bus->walk_positions : bus->n_positions;
  return n ? n : 1;
}

uint16_t Bus_register(BusModel* bus, BusAgent* agent, void* owner, const char* name, uint16_t count, BusPortFn snoop, int snoop_direct,
    BusPortFn cresp, int cresp_direct, BusPortFn data, int data_direct, BusNotifyFn notify, tsim_port*** cmd_port);
uint16_t Bus_register_core(BusModel* bus, void* owner, const char* name, uint16_t count, BusPortFn snoop, int snoop_direct,
    BusPortFn cresp, int cresp_direct, BusPortFn data, int data_direct, BusNotifyFn notify, tsim_port*** cmd_port);
uint16_t Bus_register_l3c(BusModel* bus, void* owner, const char* name, uint16_t count, BusPortFn snoop, int snoop_direct,
    BusPortFn cresp, int cresp_direct, BusPortFn data, int data_direct, BusNotifyFn notify, tsim_port*** cmd_port);
uint16_t Bus_register_l4c(BusModel* bus, void* owner, const char* name, uint16_t count, BusPortFn snoop, int snoop_direct,
    BusPortFn cresp, int cresp_direct, BusPortFn data, int data_direct, BusNotifyFn notify, tsim_port*** cmd_port);
uint16_t Bus_register_mcs(BusModel* bus, void* owner, const char* name, uint16_t count, BusPortFn snoop, int snoop_direct,
    BusPortFn cresp, int cresp_direct, BusPortFn data, int data_direct, BusNotifyFn notify, tsim_port*** cmd_port);
uint16_t Bus_register_nmp(BusModel* bus, void* owner, const char* name, uint16_t count, BusPortFn snoop, int snoop_direct,
    BusPortFn cresp, int cresp_direct, BusPortFn data, int data_direct, BusNotifyFn notify, tsim_port*** cmd_port);
uint16_t Bus_register_ious(BusModel* bus, void* owner, const char* name, uint16_t count, BusPortFn snoop, int snoop_direct,
    BusPortFn cresp, int cresp_direct, BusPortFn data, int data_direct, BusNotifyFn notify, tsim_port*** cmd_port);
uint16_t Bus_register_sport(BusModel* bus, void* owner, const char* name, uint16_t count, BusPortFn snoop, int snoop_direct,
    BusPortFn cresp, int cresp_direct, BusPortFn data, int data_direct, BusNotifyFn notify, tsim_port*** cmd_port);
uint16_t Bus_register_ac0_port(BusModel* bus, void* owner, const char* name, uint16_t count, BusPortFn snoop, int snoop_direct,
    BusPortFn cresp, int cresp_direct, BusPortFn data, int data_direct, BusNotifyFn notify, tsim_port*** cmd_port);
uint16_t Bus_register_ac1_port(BusModel* bus, void* owner, const char* name, uint16_t count, BusPortFn snoop, int snoop_direct,
    BusPortFn cresp, int cresp_direct, BusPortFn data, int data_direct, BusNotifyFn notify, tsim_port*** cmd_port);
void Bus_port_maybe_direct(const BusModel* bus, tsim_port* port, int direct);
// Gives a registered memory controller its direct-request function.
void Bus_set_direct(BusModel* bus, uint16_t agent, BusDirectFn direct);

// The end of machine creation, after every agent has registered.
void Bus_set_agent_positions(GenericMachine* machine);
void Bus_set_agent_groups(GenericMachine* machine);
