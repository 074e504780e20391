// The SPU's cycle model (model 8): a dual-issue pipeline with four issue
// stages, an even and an odd execute pipe, register dependencies, unit and
// hazard-matrix stalls, the floating-point resource rule, and a front end
// that reads instruction lines through the local-store pipe, follows branch
// hints and refills after a mispredicted branch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "tools/trans_id/trans_id.h"
#include "zem/apu/apu_record.h"
#include "zem/apu/apusim/spu_hazmat.h"

struct SPU_InsnDesc;

constexpr int SPU_ISSUE_STAGES = 4;
constexpr int SPU_EXEC_RECORDS = 23;
constexpr int SPU_EXEC_BASE_STAGES = 13;
constexpr int SPU_MAX_EXPAND = SPU_EXEC_RECORDS - SPU_EXEC_BASE_STAGES;
// The local-store depth must lie in [3, 13]: the refill counter stops at 19
// and the execute stage reopens only once it exceeds D + 5. As every unit's
// depth, it is also at most 12 + E, the last execute stage.
constexpr uint32_t SPU_MIN_LS_DEPTH = 3;
constexpr uint32_t SPU_MAX_LS_DEPTH = 13;
constexpr int32_t SPU_REFILL_CEILING = 19;
constexpr int SPU_INIT_CYCLES = 9;
constexpr uint32_t SPU_LINE_BYTES = 64;
constexpr int SPU_RESOURCES = 6;
constexpr int SPU_HINT_RING = 32;
constexpr int SPU_WATCHDOG_CYCLES = 40;

// dep_reason values besides a producer's unit.
constexpr uint32_t SPU_DEP_FP_RESOURCE = 12;
constexpr uint32_t SPU_DEP_NONE = 13;

struct SPU_PipeSlot {
  TRID trid;  // the tracker's id; invalid while the tracker is off
  uint32_t insn;
  const SPU_InsnDesc* desc;
  uint32_t addr;
  uint32_t valid;
  int32_t dest;  // -1 empty, 0..127 pending, 0x80 available or none
  uint32_t fetch_bubble;
  int32_t hint_of;
  uint32_t hint_bubble;
  uint32_t hint_stallable;
  uint32_t unit;
  uint32_t dep_reason;
  uint32_t issue_stalled;
  uint32_t src0_dep;
  uint32_t hint_branch_here;
};

// One line read waiting for or travelling through the local-store pipe:
// 128 bytes from its address, for the buffers its kind names.
constexpr uint32_t SPU_FILL_ILB1 = 1;
constexpr uint32_t SPU_FILL_ILB2 = 2;
constexpr uint32_t SPU_FILL_ILBH = 3;
struct SPU_PrefetchRequest {
  TRID trid;
  uint32_t address;
  uint32_t valid;
  uint32_t kind;
  uint32_t branch;
  uint32_t hint;
};

// The predicted path: the line pairs are fetched from.
struct SPU_PathBuffer {
  TRID trid;
  uint32_t line;
  uint32_t offset;
  uint32_t valid;
};

// One 64-byte instruction line buffer: the two halves of the inline buffers
// ILB1 and ILB2 and of the hint-target buffer ILBH.
enum SPU_LineBufferIndex { SPU_ILB1_1, SPU_ILB1_2, SPU_ILB2_1, SPU_ILB2_2, SPU_ILBH_1, SPU_ILBH_2, SPU_LINE_BUFFERS };
struct SPU_LineBuffer {
  TRID trid;
  const char* name;  // "ILB1-1" ...
  uint32_t line;
  uint32_t offset;
  uint32_t valid;
  uint32_t target;
  uint32_t ready;  // filled and not yet loaded into the path
  SPU_LineBuffer* next;
};
constexpr int SPU_PREFETCH_QUEUE = 4;  // entry 3 is the head

// The local store's occupation by the SPU bus interface.
struct SPU_SbiBusy {
  uint64_t remaining;
  int32_t busy;
  int32_t counting;
};
constexpr int SPU_SBI_RECORDS = 4;

struct SPU_BusyRecord {
  int64_t busy_until;
  int64_t busy;
  uint64_t issued;
  uint64_t executed;
};

struct SPU_BranchEntry {
  uint32_t address;
  uint32_t word;
  uint64_t count, taken, hinted, mispredicted;
};

struct SPU_HintEntry {
  uint32_t address, branch, target, word;
  uint64_t count, seq_err, stall;
};

// The entries of a history in the order their addresses first came (the
// order of its report), found by address through the index.
template <typename Entry>
struct SPU_History {
  std::vector<Entry> entries;
  std::unordered_map<uint32_t, uint32_t> index;  // address -> position in entries
};

// The counters of the statistics reports; all cleared by a reset.
struct SPU_PipeCounters {
  uint64_t hint_instructions, flushes, sp_flop, dp_flop, ls_contention, sbi_contention;
  uint64_t single_cycle, dual_cycle, nop_cycle;
  uint64_t branch_stall_cycles, prefetch_miss_stall_cycles, pipe_dep_stall_cycles,
      fp_resource_conflict_stall_cycles, hint_stall_cycles, siss_stall_cycles, channel_stall_cycles;
  uint64_t init_cycles;
  uint64_t sp_issue_block, dp_issue_block, src0_dep_cycle;
  uint64_t issued_count, issue_empty_cycles, dep_issue_cycles, issue_stall_cycles, hint_stall_bubbles,
      prefetch_miss_events, unhinted_mispredicts;
  uint64_t dep_stall[SPU_PIPE_UNITS], iss_stall[SPU_PIPE_UNITS], inst_count[SPU_PIPE_UNITS];
  uint64_t reg_reads[SPU_REGISTERS], reg_writes[SPU_REGISTERS];
  SPU_BusyRecord resource[SPU_RESOURCES];
  SPU_BusyRecord unit[SPU_PIPE_UNITS];
};

struct SPU_PipeModel {
  void* tvu_handle;  // "VORN%d_SPU%d"
  bool tracking;     // the handle's enable, read at the start of each cycle
  uint32_t unit_depth[SPU_PIPE_UNITS];
  uint32_t unit_stall[SPU_PIPE_UNITS];
  uint32_t ls_depth;  // D
  uint32_t expand;    // E
  int32_t stall_countdown;
  uint32_t fp6_mask, fp_busy_mask;
  SPU_PipeSlot issue_records[2 * SPU_ISSUE_STAGES];
  SPU_PipeSlot* issue_slot0[SPU_ISSUE_STAGES];
  SPU_PipeSlot* issue_slot1[SPU_ISSUE_STAGES];
  SPU_PipeSlot exec_records[2 * SPU_EXEC_RECORDS];
  SPU_PipeSlot* exec_even[SPU_EXEC_RECORDS];
  SPU_PipeSlot* exec_odd[SPU_EXEC_RECORDS];
  int32_t refill;
  uint32_t flush_request;
  // Front end: the path pairs are fetched from, the line buffers and the
  // next inline one to load, the line reads for a new path and for a hint
  // target, the local-store pipe, the inline prefetch queue and its
  // generator.
  SPU_PathBuffer path;
  SPU_LineBuffer ilb[SPU_LINE_BUFFERS];
  SPU_LineBuffer* current_ilb;
  uint32_t reload_wanted, reload_now;
  SPU_PrefetchRequest mispredict_request;
  SPU_PrefetchRequest hint_request;
  SPU_PrefetchRequest* ls_pipe;  // ls_depth stages
  SPU_PrefetchRequest prefetch_queue[SPU_PREFETCH_QUEUE];
  SPU_PrefetchRequest prefetch_slot1, prefetch_slot2, prefetch_next;
  uint32_t prefetch_restart;
  uint32_t prefetch_address;
  int32_t prefetch_miss;  // cycles in a row without a reload of the path
  // Bus-interface requests on the local store (posted by the MFC side)
  // and the occupation they make.
  SPU_SbiBusy sbi_busy[SPU_SBI_RECORDS];
  uint64_t sbi_request[SPU_SBI_RECORDS];
  uint32_t hint_active, hint_branch_addr, hint_target_addr, hint_inst_addr;
  uint32_t hint_branch_found, hint_branch_loaded;
  uint32_t hint_stall, hint_stall_mode;
  int32_t hint_pipelined, hint_stall_dec;
  uint32_t hint_ring[SPU_HINT_RING];
  uint32_t hint_head, hint_tail;
  uint32_t pending_branch_hint;
  uint32_t invalidate_hint_target;
  // Cycle accounting.
  uint64_t total_cycle_count;
  uint32_t run_stop;
  uint32_t idle_cycles;
  uint64_t cycle_limit;
  int exec_result_even, exec_result_odd;
  SPU_PipeCounters c;
  SPU_History<SPU_BranchEntry> branches;
  SPU_History<SPU_HintEntry> hints;
  const SPU_InsnDesc* sync_desc;  // the "sync" row: executing it flushes
  std::string cycle_text;  // the per-cycle display of the last cycle
};

// The model of an SPU: made, as SPU_PipelineInit set it up, by the first
// call after it; none before the SPU is initialised and after its deletion.
SPU_PipeModel* SPU_Pipe(const APU_t* apu);

// One SPU cycle; gives 0, or pc when the cycle ended in a channel stall.
int32_t SPU_PipelineStep(APU_t* apu, uint32_t unused);
void SPU_PipelineFlush(APU_t* apu, const char* reason);
void SPU_PipelineSync(APU_t* apu);
// A pipeline trace record about the whole SPU: no transaction id, the
// address, location and stage "ALL", the note (none: empty).
void SPU_TraceEvent(APU_t* apu, uint64_t address, const char* note);

// Trace records of single items (kind 0: an issue slot, kind 1: an execute
// pipe). The location is made by SPU_PipeFormatLocation; stage and note
// may be null (empty fields, left out of the action's pairs).
constexpr int SPU_TRACE_ISSUE = 0;
constexpr int SPU_TRACE_EXEC = 1;
constexpr size_t SPU_TRACE_LOCATION_SIZE = 16;
constexpr size_t SPU_TRACE_NOTE_SIZE = 64;
// "Issue:%d" (number) or "Exec[%s]:%d" (unit name, number), cut to the
// buffer; gives buffer.
char* SPU_PipeFormatLocation(char* buffer, size_t size, int kind, uint32_t unit, int number);
// The in-flight producers of the registers the slot's instruction reads:
// "A<-%d:%s[%d] ", "B<-...", "C<-..." and "%d:%s[%d],T " (producer's pipe,
// unit and stage); empty when none. Gives buffer.
char* SPU_PipeFormatDependency(char* buffer, size_t size, const APU_t* apu, const SPU_PipeSlot* slot);
// The producer in flight of a register: its unit with its pipe and stage,
// or -1 (pipe and stage then untouched).
int SPU_PipeFindProducer(const SPU_PipeModel* p, uint32_t reg, int* pipe, int* stage);
void SPU_TraceRecord(APU_t* apu, int kind, uint32_t unit, int number, const SPU_PipeSlot* item, const char* stage,
                     const char* note);
// "EXECUTE:%s" of an execute-stage record.
void SPU_TraceExecute(APU_t* apu, int pipe, const SPU_PipeSlot* record, const char* stage, const char* note);
// "STALL:%s" with the formatted text (at most 63 characters).
void SPU_TraceStall(APU_t* apu, int kind, int number, const SPU_PipeSlot* record, const char* stage,
                    const char* fmt, ...) __attribute__((format(printf, 6, 7)));
// The tracker's info "%05x" of an item, while the SPU's handle is enabled.
void SPU_TraceInfo(APU_t* apu, const TRID* item, uint32_t address);
// The front end: the predicted path loaded from a line buffer (a pair
// fetched from it at once when fetch_now); whether the hinted branch lies
// on the path ahead; a hint target's line has arrived.
void SPU_PipeLoadPredPath(APU_t* apu, SPU_LineBuffer* buffer, bool fetch_now);
bool SPU_HintTriggered(APU_t* apu);
void SPU_HintActivated(APU_t* apu, uint32_t address, uint32_t branch);
// Whether the bus interface's use of the local store lets the slot issue.
bool SPU_PipeSBIPermit(APU_t* apu, const SPU_PipeSlot* slot);
// One local-store request of the SPE's bus interface unit (0 to 3), posted
// only while the SPU runs this model with local-store contention on; each
// cycle's contention step takes one of every kind.
void SPU_PipePostSBIRequest(APU_t* apu, int request);

// Runs the model for count more executed instructions (all ones: without
// limit); gives pc.
uint32_t SPU_PipelineRun(APU_t* apu, uint32_t count);
void SPU_PipeSetModel(APU_t* apu, int model);
bool SPU_InPipelineMode(const APU_t* apu);

// The reports of model 8.
void SPU_ResetPipelineStats(APU_t* apu);
void SPU_PrintPipelineSummary(APU_t* apu);
void SPU_PrintBranchHistory(APU_t* apu);
void SPU_PrintHintHistory(APU_t* apu);
void SPU_PrintFunctionalUnits(APU_t* apu);
void SPU_PrintRegisterUse(APU_t* apu);
// Appends formatted text to the simulator interpreter's result.
void SPU_Report(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Stage names of the displays: issue stages "G" ... "J", execute stages
// "JJ" ... "V" and the expanded stages after them.
const char* SPU_IssueStageName(int stage);
const char* SPU_ExecStageName(int stage);
