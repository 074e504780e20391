// The machine record: one simulated system built from one configuration
// object, with its MCMs, processors and hardware threads, memory maps, RAM
// regions, generic devices, one tsim kernel, a device manager and a
// simulation mode. Creation reads the configuration, builds every part in a
// fixed order and gives a machine that commands can inspect and run;
// teardown frees everything in the reverse order.
//
// Only one machine exists at a time (the cycle-level models keep one current
// machine); a second creation is refused before anything is registered.
#pragma once

#include <cstdint>
#include <cstdio>

#include <tcl.h>

#include "common/processor/config/time_domain.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/sim_error.h"

struct ConfigObject;
struct GLOBAL_CONFIG;
struct DeviceMgr;
struct MemoryMap;
struct MCM;
struct sim_memory;
struct TriggerTable;
struct ProcessTree;
struct ProcessorState;

// ---------------------------------------------------------------------------
// Static tables.

// Machine types: {id, name}; 33 named rows. Id 11 has two rows (ZEM first).
struct MachineTypeRow {
  int32_t id;
  const char* name;
};
extern const MachineTypeRow MachineType_Table[];
extern const int MachineType_TableCount;
// "Not-Found" for an id without a row.
const char* MachineType_Name(int32_t id);
// Case-insensitive; 0 for an unknown or missing name.
int32_t MachineType_FromName(const char* name);

// Machine options, read as booleans from machine_option/<name>.
enum MachineOptionIndex : int {
  MACHINE_OPTION_NO_ROM = 0,
  MACHINE_OPTION_NO_RAM = 1,
  MACHINE_OPTION_NO_PPCIC = 2,
  MACHINE_OPTION_MEMORY_OVERFLOW = 3,
  MACHINE_OPTION_CONSOLE_CR = 4,
  MACHINE_OPTION_COUNT = 5,
};
struct MachineOptionRow {
  int index;
  const char* name;
  const char* default_value;  // "TRUE" or "FALSE"
  const char* description;
};
extern const MachineOptionRow Machine_OptionTable[MACHINE_OPTION_COUNT];

// Chip versions; the machine keeps a pointer to its row.
struct MachineChipVersionRow {
  const char* name;
  uint32_t value;
};
extern const MachineChipVersionRow Machine_ChipVersionTable[];
extern const int Machine_ChipVersionCount;
// The row of a name (case-insensitive), or none.
const MachineChipVersionRow* Machine_ChipVersionFind(const char* name);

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
  void* gdb_agent;              // none until the listener is first opened; while there is one it
                                // watches the machine's threads (Watch_Interest(machine, WATCH_DEBUGGER, +1))
  void* device_tree;            // the Open Firmware device tree
  void* bogusnet_devices;       // simulated network devices
  tsim_job* bogusnet_job;       // their polling job
  void* pelmora;                // the synchronisation client
  uint64_t instruction_count;
  uint64_t io_count;            // I/O operations (GenericMachine_CountIO)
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

// ---------------------------------------------------------------------------
// Machine list and current machine.

// Every machine, newest first.
extern GenericMachine* Machine_List;
// The program-wide stand-alone flag ("standalone-app" of the last machine).
extern int32_t Sim_StandaloneApp;

// The program's current machine: the one set for cycle counts, else the
// machine list's current machine; none when no machine exists.
GenericMachine* Machine_Get_Current();
// Sets the current machine for cycle counts (none clears it).
void Machine_Set_Current(GenericMachine* machine);
// Exact compare.
GenericMachine* Machine_FindByName(const char* name);
// Appends the names, each followed by a blank, then a newline.
void Machine_ListNames(Tcl_Interp* interp);

// The MCM of that index; an index outside the array is the fatal error
// "bad mcm number: %d" and none.
MCM* Machine_GetMCM(GenericMachine* machine, int index);

// ---------------------------------------------------------------------------
// Creation and teardown.

// The whole creation sequence; none when the machine cannot be made (a
// second machine is refused with "The cycle mode doesn't support multiple
// current machines." and nothing of it stays registered). The configuration
// object becomes immutable and belongs to the machine from then on (the
// `define` command hands it a copy made for it); Machine_Quit releases it.
GenericMachine* GenericMachine_Create(const char* name, ConfigObject* config);
GenericMachine* GenericMachine_Init(const char* name, ConfigObject* config);
void GenericMachine_SimConfig_Init(GenericMachine* machine, ConfigObject* config);
int GenericMachine_Fix(GenericMachine* machine, ConfigObject* config);
void Add_Processor(GenericMachine* machine);

// Stops the simulation (reason 2), releases the configuration object, tears
// the machine down and refreshes the GUI. An object that a configuration
// object's Tcl command still names (a shared base object handed in directly)
// is left alone, so that command never reaches a freed object.
void Machine_Quit(GenericMachine* machine);
void GenericMachine_Quit(GenericMachine* machine);
void GenericMachine_SimConfig_Quit(GenericMachine* machine);
// Quits every machine, the first of the list each time (program exit).
void Machine_QuitAll();

// ---------------------------------------------------------------------------
// Configuration defaults (into a configuration object).
void Machine_DefineOptions(ConfigObject* config, const char* prefix);
void GenericMachine_DefineSimDefaults(ConfigObject* config, const char* prefix);
void Machine_Noop_Hook(ConfigObject* config);

// ---------------------------------------------------------------------------
// Time and cycles.
tsim* Machine_GetTsim(GenericMachine* machine, void* any);
tsim* Machine_GetProcessorTsim(GenericMachine* machine, ProcessorState* processor);
void Machine_Set_Selected_Domain(GenericMachine* machine, time_domain* domain);
// A given machine becomes the current one; none means the current machine
// (none: 0). The tsim's time in cycles of the selected domain (the base
// domain is selected first when none is).
uint64_t Machine_Current_Cycles(GenericMachine* machine);
// Rewrites the text of the linked variable <machine name>.Cycles from the
// tsim's current time ("%lldt") and tells Tcl.
void Machine_UpdateCyclesVar(GenericMachine* machine);
void Machine_SetCpuFrequency(GenericMachine* machine, uint64_t hertz);
// The program's default time domain: the first machine's base domain.
extern time_domain* Machine_DefaultTimeDomain;

// ---------------------------------------------------------------------------
// Processors, activity and jobs.
void Machine_ProcessorGoingActive(GenericMachine* machine);
void Machine_ProcessorGoingInactive(GenericMachine* machine);
// Sets the stop request of every machine's tsim; safe in a signal handler.
void Machine_InterruptAll();
// Adds processors until the machine has n "Thread" devices (n <= 512);
// the count of "Thread" devices.
int Machine_EnsureThreadCount(GenericMachine* machine, int n);
void Machine_SetEmulateFP(GenericMachine* machine, int flag);
void Machine_RegisterJob(GenericMachine* machine, tsim_job* job);
uint64_t Machine_Instruction_Count(const GenericMachine* machine);
int Machine_Processor_Count(GenericMachine* machine);

// ---------------------------------------------------------------------------
// Memory latency estimate (cycles) for timed RAM and overflow accesses, and
// its statistics.
int64_t Machine_MemoryLatency(GenericMachine* machine, int is_write);
void Machine_ClearStats(GenericMachine* machine);
void Machine_PrintStats(GenericMachine* machine);

// Accessors other modules reach the record through.
TimeDomainSet* GenericMachine_TimeDomainSet(GenericMachine* machine);
void GenericMachine_CountIO(GenericMachine* machine);
