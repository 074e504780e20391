// The machine record: one simulated system built from one configuration
// object, with its MCMs, processors and hardware threads, memory maps, RAM
// regions, generic devices, one tsim kernel, a device manager and a
// simulation mode. Every layer from the memory maps up reads it; the machine
// framework (common/machines/machine/generic_machine.h) builds, runs and frees it.
#pragma once

#include <cstdint>

#include "common/processor/config/time_domain.h"
#include "common/tsim/src/tsim.h"

struct ConfigObject;
struct GLOBAL_CONFIG;
struct DeviceMgr;
struct MemoryMap;
struct MCM;
struct sim_memory;
struct TriggerTable;
struct ProcessTree;
struct MachineChipVersionRow;

// Machine options, read as booleans from machine_option/<name>.
enum MachineOptionIndex : int {
  MACHINE_OPTION_NO_ROM = 0,
  MACHINE_OPTION_NO_RAM = 1,
  MACHINE_OPTION_NO_PPCIC = 2,
  MACHINE_OPTION_MEMORY_OVERFLOW = 3,
  MACHINE_OPTION_CONSOLE_CR = 4,
  MACHINE_OPTION_COUNT = 5,
};

// ---------------------------------------------------------------------------
// Topology records.

struct ChipTopConfig {
  int32_t cores;       // cores of the chip
  int32_t first_core;  // index of the chip's first CoreTopConfig
  int32_t threads;     // threads of the chip
};

struct CoreTopConfig {
  int32_t threads;
  Clock_Spec clock;     // the core's clock (default: the base clock, "1/1")
  time_domain* domain;  // "core-<chip>-<core>"
};

// One RAM region: [start, end] inclusive.
struct MachineRamRegion {
  uint64_t start;
  uint64_t end;
  uint64_t size;
};
constexpr int MACHINE_MAX_RAM_REGIONS = 8;

// The six latency-estimate counters, in this order.
enum MachineStatIndex : int {
  MACHINE_STAT_IMISS = 0,
  MACHINE_STAT_IHIT = 1,
  MACHINE_STAT_DMISS = 2,
  MACHINE_STAT_DHIT = 3,
  MACHINE_STAT_L2MISS = 4,
  MACHINE_STAT_L2HIT = 5,
  MACHINE_STAT_COUNT = 6,
};

// The translation counters, in this order (Machine_Count_Translation).
enum MachineXlateCounter : int {
  MACHINE_XLATE_ITLB_HIT = 0,
  MACHINE_XLATE_ITLB_MISS = 1,
  MACHINE_XLATE_DTLB_HIT = 2,
  MACHINE_XLATE_DTLB_MISS = 3,
  MACHINE_XLATE_PAGE_FAULT = 4,
  MACHINE_XLATE_COUNT = 5,
};

// The buckets of GenericMachine::cache_lines_held.
constexpr uint32_t MACHINE_CACHE_HELD_BUCKETS = 1024;

// ---------------------------------------------------------------------------
// The record (tracking tag "GenericMachine", zeroed at allocation).
struct GenericMachine {
  // Identity.
  GenericMachine* next;         // machine list (newest first)
  char* name;                   // own copy
  int32_t registry_index;       // row in the object registry (kind 2)
  int32_t type;                 // machine-type id
  ConfigObject* config;         // the object the machine was created from
  GLOBAL_CONFIG* global_config; // handed to every device init after the configuration

  // Topology.
  int32_t number_of_chips;
  ChipTopConfig* chips;
  int32_t total_cores;
  int32_t total_threads;
  CoreTopConfig* cores;         // total_cores entries
  int32_t number_of_MCMs;
  MCM** mcms;
  int32_t mcm_count;            // length of the MCM array

  // Settings read from the configuration, and those the commands change.
  char* hexdump_file;           // dump-memory call-through target; none: standard error
  int32_t running_hypervisor;   // 0
  int32_t strict;               // 1
  int32_t emulate_floating_point;  // 1 (the command setting)
  int32_t vmx_fake_mode;        // 0 off, 1 "2dp", 2 "4dp"
  int32_t kips_format;          // 1
  int32_t gdb_port;             // 2345
  int32_t smt_quanta_max;       // 0x7FFFFFFF
  uint64_t pteg_ra_search_mask; // all ones
  time_domain* step_domain;     // none until selected; the MCM fix takes the base domain
  int32_t command_word;         // a further command-set word, 0 at creation
  int32_t enable_breakpoint_instruction;
  int32_t enable_sim_support;
  int32_t enable_rtas_support;
  int64_t chunky_instructions_default;
  int64_t turbo_xlimit;
  int64_t turbo_minimum;
  int64_t turbo_maximum;
  int32_t turbo_debug;
  int32_t turbo_standalone;
  int32_t turbo_mftb;
  int32_t turbo_nop;
  int32_t gdb_break_on_zero;
  uint64_t coherence_block_size;
  uint64_t cache_block_size;
  uint32_t cache_miss_messages;  // nonzero: each recorded cache miss is also printed
  double cpi;                   // "cpi"

  // RAM.
  int32_t memory_regions;       // 1 to 8
  MachineRamRegion regions[MACHINE_MAX_RAM_REGIONS];
  uint32_t region_shift;        // 32 or more
  uint64_t region_index_mask;
  uint64_t address_mask;
  uint64_t memory_start;
  uint64_t memory_size;         // per region
  uint64_t memory_per_chip;
  uint64_t total_memory;
  uint64_t memory_alloc_size;   // chunk size for RAM (0: one chunk)
  sim_memory** region_memory;   // memory_regions entries

  // Memory latency estimate (cycles and ratios) and its statistics.
  int64_t latency_base;         // 4
  int64_t latency_l2;           // 24
  int64_t latency_l3;           // 50 (shown by the commands; unused here)
  int64_t latency_mem_read;     // 142
  int64_t latency_mem_write;    // 150
  double miss_ratio_l1;         // 0.1
  double miss_ratio_l2;         // 0.2
  double miss_ratio_l3;         // 0.3 (unused here)
  int32_t stats_running;        // set by run control while a run lasts in modes above 9
  uint64_t stats[MACHINE_STAT_COUNT];
  uint64_t stats_cycles;

  // Companion chip window (ardun/start, ardun/end).
  int32_t ardun_present;
  uint64_t ardun_start;
  uint64_t ardun_end;

  // Board bridge settings (present when "quorrel/bridge_type" is given).
  int32_t quorrel_present;
  char* quorrel_bridge_type;    // own copy
  uint8_t quorrel_version_major;
  uint8_t quorrel_version_minor;
  int32_t quorrel_ide_support;
  int32_t quorrel_bogusnet_device;

  // Devices.
  DeviceMgr* devices;
  int32_t major_processor;      // cached majors, -1 until first used
  int32_t major_thread;
  int32_t major_vorn;
  int32_t options[MACHINE_OPTION_COUNT];
  MemoryMap* memory_maps;       // MemoryMap_List, newest first
  int32_t mcm_attachment;       // 0 cluster, 1 shared
  int32_t cluster_mode;
  int32_t phantom_mmio;
  const MachineChipVersionRow* chip_version;
  int32_t emulate_fp;           // Machine_SetEmulateFP; 1 at creation
  void* rom;                    // the default ROM's private record, when defined
  void* overflow_agent;         // the overflow agent's record, when defined

  // Time.
  Clock_Spec base_clock;
  TimeDomainSet domains;
  time_domain* base_domain;     // "base"
  time_domain* selected_domain; // cycles of the machine are counted in it
  tsim* sim;
  char* cycles_var_name;        // "<machine name>.Cycles"
  char* cycles_var_text;        // the linked text ("%lldt")
  uint64_t rtc_seconds_base;    // 1024007219
  uint64_t rtc_divisor;         // 1000
  void* rtc;                    // the RTC's private record, when defined

  // Simulation mode.
  int32_t mode;                 // 6 at creation
  int32_t pending_mode;         // 0: none
  tsim_counter* switch_mode_status;  // a switch is pending while above 0
  tsim_counter* switch_mode_done;
  tsim_counter* functional_mode;     // holds the functional thread jobs while above 0
  tsim_counter* cycle_mode;          // holds the cycle-level jobs while above 0
  int32_t mode_word;                 // 0

  // Activity.
  int32_t active_processors;
  int32_t activity;
  int64_t activity_start;       // host seconds
  tsim_job* activity_job;       // "activity monitor"
  tsim_later* generic_event;    // "generic event"
  TriggerTable* triggers;
  ProcessTree* process_tree;
  tsim_job* gui_job;            // "UpdateGUI"

  // State other modules keep per machine (zero at creation unless noted).
  tsim_job* server_job;         // the command server's "ServerSocket" job
  void* run_control;            // the run-control state of the machine (limits), made on first use
  // The valid lines of all the cache line stores of the machine, counted by
  // buckets of 128-byte granules of real address (the caches keep them): an
  // untimed access need not search the machine's caches for an address whose
  // bucket is 0.
  uint32_t cache_lines_held[MACHINE_CACHE_HELD_BUCKETS];
  void* cycle_core;             // the cycle-level core's records of the machine (its settings, the
                                // models built from them, the fetch stage's memo), from the
                                // configuration read to shutdown
  void* gdb_agent;              // none until the listener is first opened; it watches the machine's
                                // threads (WATCH_DEBUGGER) while it has breakpoints, a step or a connection
  void* device_tree;            // the Open Firmware device tree
  void* bogusnet_devices;       // simulated network devices
  tsim_job* bogusnet_job;       // their polling job
  void* pelmora;                // the synchronisation client
  uint64_t instruction_count;
  uint64_t io_count;            // I/O operations (GenericMachine_CountIO)
  uint64_t translation_counts[MACHINE_XLATE_COUNT];  // instruction and data TLB hits and misses, page faults
  uint32_t address_echo;        // on (call-through code 38): every emitted memory event and each read the
                                // memory unit records is printed too; a watcher of the machine's threads
                                // (WATCH_ADDRESS_ECHO) while on
  int64_t elf_stack_top;        // -1 while no ELF object is loaded
  uint64_t program_break;
  uint64_t text_start;          // lowest address an image loader wrote, all ones before a load
  int32_t we_no_effect;         // "power_saving_mode" off
  uint32_t inst_profile;        // on: a watcher of the machine's threads (WATCH_INSTRUCTION_PROFILE)
  int64_t heartbeat_interval;
};

// Whether a machine option is on (0 for none or an index outside the table).
inline int Machine_OptionIsSet(const GenericMachine* machine, int index) {
  return machine && index >= 0 && index < MACHINE_OPTION_COUNT && machine->options[index] ? 1 : 0;
}
