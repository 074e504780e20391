// The state record of one SPU (tracking tag "APU_t"). The chip allocates it
// zeroed for each SPE and reads its fields; the SPU simulator
// (zem/apu/apusim) owns every operation on it.
#pragma once

#include <cstdint>
#include <cstdio>

struct MCM;
struct SPUComplexData;
struct APU_t;
struct tsim_job;

// A model's step function: executes up to count instructions (all ones: no
// limit) and gives pc.
typedef int32_t (*SPU_StepFn)(APU_t* apu, uint32_t count);
// A model's report function.
typedef void (*SPU_ReportFn)(APU_t* apu);

constexpr int SPU_REGISTERS = 128;
// Instructions reach channels 0 to 127; the chip's side counts one more.
constexpr int SPU_CHANNEL_RECORDS = 129;
constexpr uint32_t SPU_LS_BYTES = 0x40000;
constexpr int SPU_BREAKPOINTS = 10;
constexpr int SPU_PROC_NAME = 256;
constexpr int SPU_INSN_MIX_SLOTS = 2048;
constexpr int SPU_SPRS = 32;
constexpr int SPU_PIPE_CLASSES = 12;
constexpr int SPU_XFRAME_PAGES = SPU_LS_BYTES / 4096;

// Status word bits.
constexpr uint32_t SPU_RUN = 0x1;
constexpr uint32_t SPU_STOPPED = 0x2;
constexpr uint32_t SPU_HALTED = 0x4;
constexpr uint32_t SPU_WAITING = 0x8;
constexpr uint32_t SPU_SINGLE_STEP = 0x10;
constexpr uint32_t SPU_INVALID_INSTRUCTION = 0x20;
constexpr uint32_t SPU_INVALID_CHANNEL = 0x40;
constexpr uint32_t SPU_ISOLATION_STATE = 0x600;
constexpr uint32_t SPU_STOP_CODE = 0x3FFF0000;

// halt_status kinds handed to the MFC.
enum SpuHaltKind : uint32_t {
  SPU_HALT_STARTED = 0,
  SPU_HALT_HALT = 1,
  SPU_HALT_STOP_SIGNAL = 2,
  SPU_HALT_RUN_CONTROL = 8,
  SPU_HALT_SINGLE_STEP = 16,
};

// The three models.
enum SpuModel : uint8_t {
  SPU_MODEL_INSTRUCTION = 7,
  SPU_MODEL_PIPELINE = 8,
  SPU_MODEL_FAST = 9,
};

// One channel's count and value. Its trigger is kept apart
// (APU_t::channel_trigger), so that the records are small and the few that
// APU_Init sets share the record's first page with the fields before them.
struct SPU_ChannelRec {
  int32_t count;  // all ones: the channel has no count
  uint32_t aux;
  uint8_t data[16];  // the channel's value in its first word, guest order
};

// The procedure a channel's access calls when the value matches.
struct SPU_ChannelTrigger {
  uint32_t enabled;
  uint32_t match;
  uint32_t mask;
  char proc[SPU_PROC_NAME];
};

struct SPU_BreakInfo {
  char proc[SPU_PROC_NAME];  // empty: the breakpoint stops the simulation
};

struct SPU_LastStore {
  uint32_t kind;  // 1: a store was recorded
  uint32_t address;
  uint32_t size;
  uint32_t data[4];
};

struct LS_STAT_BUCKET {
  uint64_t counter[5];  // fetched, loaded, stored, DMA in, DMA out
};

struct LS_STATS_t {
  LS_STAT_BUCKET* buckets;
  uint32_t allocated;
  uint32_t ls_size;
  int32_t bucket_count;
};

struct SPU_MemBreakpoint;
struct SPU_PipeModel;
struct SPU_PipeSeed;

// The pipeline model's state; the functional models read perf_paused and
// the profiling checkpoint fields. The cycle model itself is the SPU
// simulator's (model): made from the seed the SPU's initialisation left,
// when it is first asked for (SPU_Pipe).
struct SPU_PipelineState {
  uint32_t perf_paused;
  uint32_t checkpoint;
  uint32_t checkpoint_print;  // the performance-control flag (`set perfctl`)
  uint32_t user_checkpoint;
  uint64_t performance_cycle_count;
  SPU_PipeModel* model;
  SPU_PipeSeed* seed;
};

struct APU_t {
  // First: the SPU frames address the registers from the record's start.
  uint8_t reg[SPU_REGISTERS][16];  // guest order: byte 0 is the preferred slot's top byte
  uint32_t pc;
  char name[16];
  SPU_StepFn step;
  SPU_ReportFn report;
  uint32_t version;
  uint32_t object_id;
  MCM* mcm;
  SPUComplexData* mfc;
  uint64_t errata_mark;  // the first-revision decrementer check's mark
  SPU_StepFn init_step;
  SPU_ReportFn init_report;
  uint32_t event_status;
  uint32_t halt_status;
  LS_STATS_t ls_stats;
  void* iso_control;
  uint32_t chan_in_flight;
  uint32_t index;
  uint32_t inbox_depth;
  uint32_t inbox_head;
  uint32_t inbox_tail;
  uint32_t* inbox_queue;  // inbox_depth entries of four words
  uint32_t load_base;
  uint32_t last_bisled;
  uint32_t text_addr, data_addr, bss_addr;
  uint64_t total_instruction_count;
  uint64_t nop_inst_count;
  uint64_t performance_inst_count;
  uint32_t break_addr[SPU_BREAKPOINTS];
  uint32_t break_count;
  uint64_t break_cycle;
  SPU_MemBreakpoint* mem_breaks;
  const char* pending_ls_break;
  uint32_t ls_break_addr;
  uint32_t verbose;
  SPU_LastStore last_store;
  uint32_t hint_target, hint_branch;
  uint32_t current_pc;
  uint64_t branch_taken, branch_not_taken;
  SPU_PipelineState pipeline;
  uint32_t pipe_of_class[SPU_PIPE_CLASSES];
  uint32_t chan_pending, chan_wait, chan_done, chan_number, chan_insn;
  uint8_t model;
  uint32_t xfer_done;
  uint64_t conn_state[2];
  uint32_t lslr;
  uint32_t run_control;
  uint32_t status;
  uint32_t interrupts_enabled;
  uint32_t npc;
  uint32_t fpscr[4];
  uint16_t half_fpscr[8];
  uint32_t dp_mode;
  uint32_t srr0;
  FILE* out;
  uint32_t npc_altered;
  uint32_t host_value;
  uint64_t run_budget;
  // The chip's advance job of this SPU and its wait accounting.
  tsim_job* advance_job;
  uint64_t wait_start;       // SPU cycle at which the job began to wait; 0 when not waiting
  uint32_t single_step;      // bit 0: stop after the next step
  uint64_t stall_cycles[3];  // waited cycles: all, and twice while the pipeline counts
  uint32_t reset_on_next_run;
  int32_t current_channel;   // the channel the channel words last named
  // SPU TURBO mode: the exit code of the last frame run and, after exit 35,
  // the host address of the changed instruction word.
  uint32_t xlate_exit;
  uint64_t changed_insn;
  // Set by APU_Init; 0 in a record that has never been initialised (and so
  // is still all zeros).
  uint32_t initialised;
  // SPU TURBO mode: the translated pages of this local store (one frame per
  // 4 KB page, null where none).
  void* xframes[SPU_XFRAME_PAGES];
  // The channels follow the fields APU_Init sets (it sets the first 31
  // channels' counts), and the arrays left untouched until the SPU uses
  // them come last: the record is zeroed memory taken from the system, and
  // its pages cost nothing until written, so that the SPU's creation
  // writes its first page alone.
  SPU_ChannelRec channel[SPU_CHANNEL_RECORDS];
  uint32_t spr[SPU_SPRS];
  SPU_ChannelTrigger channel_trigger[SPU_CHANNEL_RECORDS];
  SPU_BreakInfo break_info[SPU_BREAKPOINTS];
  SPU_BreakInfo break_cycle_info;
  uint64_t insn_mix[SPU_INSN_MIX_SLOTS];
  uint8_t ls[SPU_LS_BYTES];
};
