// The memory controllers' configuration: one record per controller index,
// read from the configuration object when a machine is made, shared where
// the "dup" and "configured" keys say so, checked and completed before the
// controllers are built, and listed.
#pragma once

#include <cstdint>

#include "common/processor/config/time_domain.h"

struct ConfigObject;
struct GenericMachine;

// DRAM types, in the order of their names.
enum MuDramType : uint32_t {
  MU_DRAM_DDR = 0,
  MU_DRAM_DDR2 = 1,
  MU_DRAM_DDR3 = 2,
  MU_DRAM_GDDR5 = 3,
  MU_DRAM_RAMBUS = 4,
  MU_DRAM_RLDRAM = 5,
  MU_DRAM_RLDSIO = 6,
};

enum MuReorderPolicy : uint16_t { MU_REORDER_FIFO = 0, MU_REORDER_PRIORITY = 1 };
enum MuRowPolicy : uint16_t {
  MU_ROW_OPPORTUNISTIC = 0,
  MU_ROW_OPEN = 1,
  MU_ROW_CLOSE = 2,
  MU_ROW_HISTORY = 3,
  MU_ROW_FANCY = 4,
};
enum MuReadEarlyStart : int16_t {
  MU_EARLY_MARKED = -1,  // the empty name: only transactions the bus marks
  MU_EARLY_ALWAYS = 1,
  MU_EARLY_NEVER = 2,
  MU_EARLY_PREDICT = 3,
};

// The boolean keys, one bit each, the first key in the most significant bit.
enum MuFlag : uint16_t {
  MU_DUMMY = 1u << 15,
  MU_TIMING = 1u << 14,
  MU_MIXED_MODE = 1u << 13,
  MU_MEM_IS_LCP = 1u << 12,
  MU_WRITE_RETRY_READ = 1u << 11,
  MU_WR_DATA_FIRST = 1u << 10,
  MU_RAW_BYPASS = 1u << 9,
  MU_HAS_DIRECTORY = 1u << 8,
  MU_PER_CHANNEL_REORDERQ = 1u << 7,
  MU_PER_PORT_REORDERQ = 1u << 6,
  MU_NO_READ_REISSUE = 1u << 5,
  MU_IMPLICIT_RMW = 1u << 4,
  MU_NO_WRITE_OVERLAP = 1u << 3,
  MU_DO_AMO_IN_MC = 1u << 2,
  MU_SNOOP_START_RMW = 1u << 1,
  MU_CRESP_START_RMW = 1u << 0,
};

// The DRAM timing words, in their order; those without a key of their own
// are derived from the others when the record is completed.
enum MuDramTiming {
  DRAM_tCK,
  DRAM_tRC,
  DRAM_tRRD,
  DRAM_tRCD,
  DRAM_tRCDR,
  DRAM_tRCDW,
  DRAM_tCCD,
  DRAM_tAL,
  DRAM_tCL,
  DRAM_tWR,
  DRAM_tWTR,
  DRAM_RD_WR_GAP,  // a tick count, never scaled
  DRAM_tRAS,
  DRAM_tRTP,
  DRAM_tRP,
  DRAM_tRFC,
  DRAM_tREFI,
  DRAM_tDAL,
  DRAM_tRL,
  DRAM_tWL,
  DRAM_RD_TO_PRE,
  DRAM_RD_TO_WR,
  DRAM_WR_TO_RD,
  DRAM_tRTP_RP,
  DRAM_tFAW,
  DRAM_TIMING_WORDS
};

struct MuDramConfig {
  Clock_Spec clock;
  time_domain* domain;  // "dram"
  int32_t row_size;
  uint64_t row_lifetime;  // DRAM cycles as read, ticks once completed
  uint32_t type;
  uint64_t timing[DRAM_TIMING_WORDS];
  uint64_t block_transfer_time;  // ticks
};

struct MuConfig {
  uint32_t own_index;
  uint16_t flags;
  uint16_t chip_controllers;
  uint16_t channels_per_mc;
  uint16_t arrays_per_channel;
  uint16_t ports_per_array;
  uint16_t ranks_per_port;
  uint16_t ranks_per_array;
  uint16_t banks_per_rank;
  uint16_t channel_cmd_width;
  uint16_t channel_rd_width;
  uint16_t channel_wr_width;
  uint16_t channel_min_access;
  uint16_t rank_width;
  uint16_t data_bus_rate;
  uint16_t min_burst_length;
  uint32_t interlv_factor;
  uint16_t interlv_policy;
  uint16_t reorder_policy;
  uint16_t row_policy;
  int16_t read_early_start;
  uint16_t read_ports;
  uint16_t write_ports;
  uint16_t max_requests;
  uint16_t max_reads;
  uint16_t max_writes;
  uint16_t max_cmds;
  uint16_t max_amos;
  uint16_t mc_readq_size;
  uint16_t mc_writeq_size;
  uint16_t mc_specq_size;
  uint16_t mc_amoq_size;
  uint16_t outq_size;
  uint16_t hub_rd_buffers;
  uint16_t hub_wr_buffers;
  uint16_t wr_trigger_size;
  uint16_t cl2rq_speed;
  uint16_t wq_flush_start;
  uint16_t wq_flush_entries;
  uint16_t reads_bundled;
  uint16_t writes_bundled;
  uint64_t mc_interlv_factor;
  uint64_t interleave_offset_mask;
  Clock_Spec mu_clock;
  Clock_Spec pin_clock;
  Clock_Spec bus_clock;
  time_domain* mu_domain;   // "mu"
  time_domain* pin_domain;  // "mu pin"
  time_domain* bus_domain;  // "mu bus"
  uint64_t mu_period;       // ticks of one "mu" cycle, once completed
  uint64_t pin_period;      // ticks of one "mu pin" cycle, once completed
  uint64_t enqueue_cycles;
  uint64_t trailing_cycles;
  uint64_t cl_to_rq_delay;
  uint64_t spec_to_rq_delay;
  uint64_t rq_turnaround_time;
  uint64_t reorderq_delay;
  uint64_t rq_idle_pin_cycles;
  uint64_t pin_rd_cycles;
  uint64_t pin_wr_cycles;
  uint64_t min_wr_data_frame;
  uint64_t rank2rank_delay;
  uint64_t hub_addr_delay;
  uint64_t hub_data_delay;
  uint64_t hub_layer_delay;
  uint64_t amo_fu_cycles;
  uint64_t wq2ob_cycles;
  uint64_t chip2edram_cycles;
  uint64_t chip2dram_cycles;
  uint64_t dram2chip_cycles;  // once completed: chip2dram_cycles - dram2chip_cycles (ticks)
  uint64_t chip2ob_cycles;
  uint64_t ob2bus_cycles;
  uint64_t wb_release_delay;
  uint64_t rmw_cycles;
  uint64_t sn_ack_wr_delay;
  uint64_t dummy_rd_delay;
  uint64_t dummy_wr_delay;
  uint16_t channel_frame_bits;
  uint16_t ras_command_bits;
  uint16_t cas_command_bits;
  uint16_t write_header_bits;
  uint16_t write_data_bits;
  uint8_t do_sw_xlate;
  uint8_t xlate_perfect;
  uint32_t xlate_entries;
  uint32_t xlate_associativity;
  uint32_t xlate_max_misses;
  uint64_t xlate_latency;
  uint64_t xlate_throughput;
  uint64_t xlate_lmq_cycles;
  uint64_t xlate_walk_cycles;
  uint32_t dir_block_size;
  uint32_t dc_size;
  uint16_t dir_bits;
  uint16_t dc_line_size;
  uint16_t dc_associativity;
  uint16_t dc_max_misses;
  uint64_t dc_latency;
  uint64_t fix_delay;
  MuDramConfig dram;

  // Derived when the record is completed.
  uint16_t mcs_interleaved;  // N
  uint16_t mc_mask;
  uint16_t mc_shift;
  uint16_t sets;
  uint16_t mc_interleave_shift;
  uint16_t channel_shift;
  uint16_t channel_mask;
  uint16_t log2_min_access;
  uint16_t array_shift;
  uint16_t array_mask;
  uint16_t rank_shift;
  uint16_t rank_mask;
  uint16_t bank_shift;
  uint16_t bank_mask;
  uint16_t row_shift;
  uint16_t block_shift;
  uint16_t log2_burst_bytes;
  uint16_t burst_bytes;
  uint64_t burst_time;
  uint64_t beat_time;
  uint64_t rest_of_block_time;
  // Bus command code to request kind for these controllers: the program's
  // table (MU_Cmd_Kind) with this configuration's changes.
  uint8_t cmd_kind[32];
};

// The memory unit's program-wide state, reset by each machine's reading.
struct MuGlobals {
  uint8_t built;
  uint8_t verbose_dump;
  uint8_t cache_connect;
  uint16_t chips;
  uint16_t controllers;
  uint16_t* per_chip;    // controllers of each chip
  MuConfig** configs;    // one per controller index; shared records repeat
};
extern MuGlobals MU_Globals;

inline bool MuConfig_Flag(const MuConfig* c, uint16_t flag) { return (c->flags & flag) != 0; }
inline void MuConfig_SetFlag(MuConfig* c, uint16_t flag, bool on) {
  c->flags = static_cast<uint16_t>(on ? (c->flags | flag) : (c->flags & ~flag));
}

const char* MU_dram_type_name(uint32_t type);
const char* MU_row_policy_name(uint16_t policy);
// The row policy whose name begins with `text` (any case); -1 for none.
int MU_row_policy_lookup(const char* text);
const char* MU_reorder_policy_name(uint16_t policy);
const char* MU_read_early_start_name(int16_t value);

// The defaults phase: "dram/type" and "dram/frequency" in every object.
void MU_define_defaults(ConfigObject* object);
// The configuration phase: resets the state and reads every record.
void MU_config_read_all(GenericMachine* machine, ConfigObject* object);
// The check and completion of one own record for a memory of `memory_size`
// bytes; the record's time domains are set (or null: one tick per cycle).
void MU_config(GenericMachine* machine, MuConfig* config, uint64_t memory_size);
// The listing of every controller (nothing before the controllers exist).
void MU_print_all_configs();
void MU_config_print(int index);
// Drops the records (the machine's shutdown).
void MU_config_free_all();

// Rounds the wire and dummy delays up to whole "mu pin" / "mu" cycles.
void MU_round_to_pin(MuConfig* config);
void MU_round_to_mu(MuConfig* config);

// The controller-local address of a physical one, and its select bits.
uint64_t MU_local_address(const MuConfig* config, uint64_t address);
uint32_t MU_controller_bits(const MuConfig* config, uint64_t address);

// The fix phase: the "mu", "mu pin", "mu bus" and "dram" domains of every
// own record; the second shutdown gives them back.
void MU_declare_domains(GenericMachine* machine);
void MU_undeclare_domains();

void MU_register_callbacks();
void MemoryUnit_FillHooks();
