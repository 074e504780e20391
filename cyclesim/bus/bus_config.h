// The coherent bus's configuration: the process-wide bus record and one
// configuration record per bus (one bus per chip), read from the machine's
// configuration object, checked and converted into ticks before the bus
// models are built.
#pragma once

#include <cstdint>

#include "common/processor/config/time_domain.h"

struct ConfigObject;
struct GenericMachine;
struct BusModel;
struct VORNPortInfo;

enum BusType : uint8_t {
  BUS_BROADCAST = 0,
  BUS_TWIN_RING = 1,
  BUS_UNI_RING = 2,
  BUS_BI_RING = 3,
  BUS_P2P = 4,
  BUS_SARNEL5_P2P = 5,  // timed as a bi-ring
  BUS_X_BAR = 6,
};

// The boolean keys, the first in bit 31.
enum BusFlag : uint32_t {
  BUS_STATS = 1u << 31,
  BUS_TIMING = 1u << 30,
  BUS_AC = 1u << 29,
  BUS_MEM_BYPASS = 1u << 28,
  BUS_LOOPBACK_ON = 1u << 27,
  BUS_FAVOR_LOCAL_RESP = 1u << 26,
  BUS_CRITICAL_WORD_1ST = 1u << 25,
  BUS_MODEL_2VORN_SYSTEM = 1u << 24,
  BUS_VORN0_AS_AC0 = 1u << 23,
  BUS_CALL_NODELAY_PORT = 1u << 22,
  BUS_MC_ISR_IN_MIDDLE = 1u << 21,
  BUS_IOPORT_IN_SPORT = 1u << 20,
  BUS_SUB_BUSES_HALVED = 1u << 19,
  BUS_MCS_SHARE_A_PORT = 1u << 18,
  BUS_ISR_USES_A_PORT = 1u << 17,
  BUS_CACHE_CONNECT_MC = 1u << 16,
  BUS_HAS_CMD_NETWORK = 1u << 15,
  BUS_HAS_SNOOP_NETWORK = 1u << 14,
  BUS_HAS_DATA_NETWORK = 1u << 13,
};

// The latencies, in bus cycles as read and in ticks once checked.
enum BusLatency {
  BUS_INT_ENQUEUE,
  BUS_EXT_ENQUEUE,
  BUS_AC_REFLECT,
  BUS_AC_REFLECT_GAP,
  BUS_REFLECT_WIRE,
  BUS_SNOOP,
  BUS_AC_COMBINE,
  BUS_GLOBAL_CRESP,
  BUS_AC_PROCESSING,
  BUS_AC2BIC,
  BUS_CRESP_REFLECT,
  BUS_ARB,
  BUS_GRANT2NEXT,
  BUS_GRANT2DATA,
  BUS_SUB_GRANT2NEXT,
  BUS_STAGE,
  BUS_MIN_DATA,
  BUS_VORN2VORN_CMD,
  BUS_VORN2VORN_DATA,
  BUS_LATENCIES
};

struct BusConfig {
  uint32_t bus_index;  // a shared record keeps its owner's index
  uint32_t flags;
  uint16_t ious, cores, l3cs, l4cs, mcs, nmps, sports, mips;
  uint8_t type;
  Clock_Spec clock;
  time_domain* domain;  // "bus", from the fix phase on
  uint32_t latency[BUS_LATENCIES];
  uint32_t paam_size;
  uint32_t max_ex_reqs;
  uint16_t sub_width;
  uint16_t sub_buses;
  uint16_t reverse_sub_buses;
  uint16_t snoop_buses;
  // Derived when checked.
  uint16_t log2_sub_width;
  int16_t smp_port_shift;
  uint16_t log2_block_size;
  uint16_t snoop_bus_mask;
  uint16_t max_coh_agents_per_ag;
  int16_t log2_cores_per_mc;  // set as memory controllers or L3 agents register (-1: not a power of two)
  uint32_t bus_cycle;          // ticks of one bus cycle (0 with timing off)
  uint32_t line_transfer;      // ticks of a full-line data transfer
};

struct BusGlobals {
  uint8_t checked;
  uint8_t hub;
  uint16_t buses;
  uint16_t buses_minus_one;
  uint8_t interleave_shift;
  uint8_t interleave;
  BusConfig** configs;
  BusModel** models;
  uint32_t max_agents;
  uint32_t max_coh_agents_per_ag;
  VORNPortInfo* vorn_ports;
  uint64_t block_size;  // the machine's coherence block size, for the checks
};
extern BusGlobals Bus_Globals;

inline bool BusConfig_Flag(const BusConfig* c, uint32_t flag) { return (c->flags & flag) != 0; }

// The defaults phase: every defined default with its help text.
void Bus_config_defaults(ConfigObject* object);
// The configuration phase: the process-wide record and one record per bus.
void Bus_config_init(GenericMachine* machine, ConfigObject* object);
// The checks and the conversion into ticks, once per build.
void Bus_config_check_all();
void Bus_config_free_all();
// The "bus" time domain of every own record, in the machine's domain set;
// a shared record has its owner's.
void Bus_time_domain_declare(GenericMachine* machine);
void Bus_time_domain_undeclare();

void Bus_register_callbacks();
void Bus_FillHooks();
