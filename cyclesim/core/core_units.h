// The units of one cycle-level core: completion tables, fetch units with
// their fetch buffers, branch-information queues and instruction-cache miss
// queue, dispatch queues, issue queues with their ports and element pools,
// function units and their execute lanes, load/store execute queues, the
// MMUs with their load and store reorder queues, the issue-queue releaser,
// the instruction-group pool and the store-hit-load table; built for each
// core when its cycle-level state is built and freed with it.
//
// Every counter and job is an object of the machine's kernel; the jobs are
// ordered within a cycle by their priorities (see kCorePriority below). The
// stage jobs' work is the pipeline's: until it exists each stage job sleeps.
#pragma once

#include <cstdint>

#include "cyclesim/core/core_branch.h"
#include "cyclesim/core/core_regmap.h"

struct CycleCoreConfig;
struct CycleCoreState;
struct CycleThreadState;
struct FastMalloc;
struct GenericMachine;
struct InstrInfo;
struct IOPDesc;
struct ProcessorState;
struct TlbManager;
struct tsim;
struct tsim_counter;
struct tsim_job;

struct InstExecuteQ;
struct InstGroup;
struct InstIssueQ;
struct IssueQElm;
struct MemOP;

// Priorities of the core's jobs: within one time step jobs run in
// ascending priority value.
enum : int32_t {
  CORE_PRIO_IFU = -159,
  CORE_PRIO_IDU = -149,
  CORE_PRIO_DISPATCH = -139,
  CORE_PRIO_SELECT = -138,
  CORE_PRIO_IQ_WAKE = -137,
  CORE_PRIO_EQ_RELEASE = -131,
  CORE_PRIO_EQ_RING = -130,
  CORE_PRIO_EQ_COMPLETE = -129,
  CORE_PRIO_IEQ = -129,
  CORE_PRIO_LSQ = -120,
  CORE_PRIO_REORDER = -119,
  CORE_PRIO_REORDER2 = -118,
  CORE_PRIO_COMMIT = -109,
  CORE_PRIO_IQ_RELEASE = -98,
};

// ---------------------------------------------------------------------------
// The cycle core's record of one internal operation: what the units' queues
// and the register scoreboard keep of it beside its functional record.

struct CoreIOP {
  IOPDesc* iop;
  CycleThreadState* thread;
  const InstrInfo* info;
  CoreIOP* next;            // completion-list link
  InstExecuteQ* exec_queue; // the lane it was issued to
  InstGroup* group;
  MemOP* memop;
  uint64_t sequence;        // changes when the record is flushed and reused
  uint64_t complete_time;   // ticks
  uint64_t ready_time;      // ticks
  uint64_t flags;
  uint32_t src_mask;        // every source read sets its bit
  uint32_t reg_status1;     // sources outstanding without a known time
  uint32_t reg_status2;     // sources subscribed to an entry
  uint8_t unit_kind;        // consumer unit kind
  uint8_t alt_unit_kind;    // the RS operand's consumer kind with CORE_IOP_ALT_KIND
  uint8_t emask_expected, emask_current;
  uint64_t cr_source;       // CR field source slot
  uint64_t xer_source;      // XER field source slot
  // Renaming: the destination records, newest first, and the records an
  // operand routine chooses from.
  MapReg* dests;
  MapReg rec_ra, rec_rt, rec_cr, rec_xer, rec_fpscr, rec_spr;
  uint64_t fpscr_source;
  uint32_t fpscr_mask;      // FPSCR bits the operation writes
  uint8_t plain_fpscr_write;
  uint8_t saturated;
};

// Flag-word bits of a CoreIOP used by the construction and scoreboard.
constexpr uint64_t CORE_IOP_ALT_KIND = 1ull << 40;      // RS is read by the alternate kind
constexpr uint64_t CORE_IOP_EMASK_STALL = 1ull << 41;   // stalls on the emask at commit
constexpr uint64_t CORE_IOP_YOUNG_PRODUCER = 1ull << 52; // waits on a producer past the reference tag
constexpr uint64_t CORE_IOP_PAIR_LOW = 1ull << 50;        // data part of a split store, or a store pair
constexpr uint64_t CORE_IOP_DUAL_STORE = 1ull << 55;      // a dual-issued store
constexpr uint64_t CORE_IOP_USES_SO = 1ull << 56;         // read XER[SO] at dispatch
constexpr uint64_t CORE_IOP_USES_FPSCR = 1ull << 57;      // read the FPSCR into its FPSCR slot

// ---------------------------------------------------------------------------
// Completion tables.

struct ResPool {
  uint32_t used;
  uint32_t capacity;
  tsim_counter* counter;  // "gct"
};

struct GCT {
  CycleCoreConfig* config;
  uint32_t index;
  InstGroup* head;  // groups in flight, oldest first
  InstGroup* tail;
  ResPool* pool;    // GCT 0's with gcts_share_entries on
  tsim_counter* head_completed;  // "gct-head-completed"
  tsim_job* commit;              // "commit"
  uint64_t word0, word1;
};

// ---------------------------------------------------------------------------
// Fetch.

// A decoded instruction of a fetch-buffer entry.
struct DecodedInst {
  const InstrInfo* info;
  uint64_t pc;
  uint64_t sequence;
  uint32_t word;
};

struct IFBEntry {
  uint64_t ready_time;
  uint64_t pc;
  uint16_t first, end;  // instruction indices of the entry's slice
  DecodedInst* insts;   // its slice of the buffer's decoded instructions
  uint32_t* words;      // and of the instruction words
};

struct IFetchBuffer {
  uint16_t index;
  uint16_t ring_size;  // entries E
  uint16_t ring_mask;  // E - 1
  uint8_t used, head, tail, full;
  uint16_t inst_count, inst_head;
  uint64_t uc_pa;      // the cache-inhibited real address, all ones for none
  uint32_t* line;      // ifetch_width / 4 instruction words ("Inst")
  IFBEntry* ring;
  DecodedInst* decoded;  // ifetch_width/4 + E * ifb_width/4
  uint32_t* words;       // as many
  tsim_counter* not_full;   // the fetch unit's "ifbs-not-full"
  tsim_counter* not_empty;  // the fetch unit's "ifbs-not-empty"
};

// An entry of a fetch unit's instruction-cache miss queue.
struct ICMissQElm {
  ICMissQElm* next;
  CycleThreadState* thread;
  uint64_t ea;
  uint64_t ra;
  uint32_t flags;
  uint16_t length;
  uint16_t uc;  // cache-inhibited, 0 or 1
};

struct IFU_ICInfo {
  CycleCoreConfig* config;
  ICMissQElm* head;  // the miss being served
  ICMissQElm* tail;
  ICMissQElm* free_list;
  tsim_job* job;  // "ifu_icache"
};

struct IFetchUnit;
typedef CycleThreadState* (*IFU_PickFn)(IFetchUnit* unit, uint64_t now);

// The decode side of a fetch unit.
struct IDUInfo {
  uint32_t thread_mask;
  CycleThreadState* first_thread;
  uint64_t position;  // round-robin position or candidate index
  uint32_t candidate_count;
  CycleThreadState** candidates;  // thread-count places
};

struct IFetchUnit {
  CycleThreadState* first_thread;
  IFetchBuffer* buffers;  // one per served thread
  BIQInfo* biqs;          // one per served thread
  IFU_ICInfo* icache;
  uint16_t thread_mask;   // threads served - 1
  uint16_t fetch_slots;   // threads that may take a fetch slot in a cycle
  uint16_t rr_position;
  uint16_t random_bits;   // shift register of the random-of-two picker
  uint16_t num_buffers, num_biqs;
  uint16_t last_choice;
  tsim_counter* not_all_stalled;  // "ifu-not-all-stalled"
  tsim_counter* ifbs_not_full;    // "ifbs-not-full"
  tsim_counter* ifbs_not_empty;   // "ifbs-not-empty"
  tsim_job* ifu;                  // "IFU"
  tsim_job* idu;                  // "IDU"
  IFU_PickFn pick;
  IDUInfo decode;
};

// ---------------------------------------------------------------------------
// Dispatch.

struct IOPipeExecuteQ {
  uint64_t word;
  CycleThreadState* thread;
  tsim_counter* full;   // "ieq-full"
  tsim_counter* empty;  // "ieq-empty"
  tsim_job* job;        // "ieq"
};

struct InstDispatchQ {
  CycleCoreConfig* config;
  uint16_t index;
  uint16_t capacity;  // dispatch_buffers
  uint16_t count;
  uint16_t num_iqs;   // issue queues it owns
  uint32_t op_mask;   // of its issue queues
  uint8_t cleared[6];
  CoreIOP* head;
  CoreIOP* tail;
  tsim_counter* not_full;   // "dq-not-full"
  tsim_counter* not_empty;  // "dq-not-empty"
  tsim_job* job;            // "inst-dq"
  tsim_counter* gcts_not_full;  // "gcts-not-full"
  InstIssueQ* first_iq;
  uint32_t* iq_map;         // its row of the slot-to-issue-queue map
  IOPipeExecuteQ* ieqs;     // per thread, with in_order_pipeline
  uint64_t last_dispatch;
};

// ---------------------------------------------------------------------------
// Issue.

struct IssueQElm {
  IssueQElm* next;
  InstIssueQ* queue;
  CoreIOP* iop;
  uint64_t ready_time;
  uint8_t ready, in_iq, in_readyq, has_eq_time;
};

struct IssueQPort {
  uint32_t op_mask;   // every lane of every unit it feeds
  uint16_t num_lanes;
  uint16_t spare;
  InstExecuteQ** lanes;  // "InstExecuteQ *", units in the port's order
};

struct InstIssueQ {
  CycleCoreConfig* config;
  uint32_t stages;
  uint64_t word0, word1;
  uint8_t index;
  uint8_t eo_split;
  uint16_t used[2], reserved[2];
  tsim_counter* not_full;       // "iq-not-full" (the even half with the split)
  uint16_t capacity[2];         // the halves with the split, else the size twice
  tsim_counter* not_full_odd;   // the odd half's "iq-not-full", with the split
  IssueQElm* wake_head;
  IssueQElm* wake_tail;
  tsim_job* wake_job;           // "iq-wake"
  IssueQElm* ready_head;
  IssueQElm* ready_tail;
  tsim_counter* readyq_free;    // "iq-readyq-free"
  tsim_job* select_job;         // "inst-viq" or "inst-select"
  uint8_t num_ports;
  uint8_t spare;
  IssueQPort* ports;
  IssueQElm* free_list;
  IssueQElm* elements;
  uint32_t num_elements;
  uint8_t class_count[8];
};

// ---------------------------------------------------------------------------
// Execution.

struct FunctionUnit {
  uint32_t word0;  // 0
  uint32_t word1;  // 15
  uint32_t index;
  CycleCoreConfig* config;
};

struct InstExecuteQ {
  CycleCoreConfig* config;
  CycleCoreState* core;
  FunctionUnit* unit;
  uint32_t is_stages, rf_stages, ex_stages, wb_stages;
  uint32_t issue_offset;  // issue + register-file stages + 1
  uint32_t iq_reuse_delay;
  uint32_t op_mask;
  uint16_t lane;
  uint16_t ls_index;   // all ones unless a load/store lane
  uint16_t unit_kind;
  uint8_t iq_reuse_at_wb;
  uint8_t idle;
  // The release ring (absent with no_rfq).
  IssueQElm** release_ring;  // "IssueQElm *"
  uint32_t release_mask;
  tsim_counter* release_used;  // "iq-is-used"
  tsim_job* release_job;       // "inst-eq"
  // The element ring.
  uint32_t ring_length;
  IssueQElm** ring;  // "IssueQElm *"
  uint32_t ring_mask;
  uint8_t ring_head, ring_tail, ring_count;
  tsim_counter* ring_used;  // "iq-is-used"
  tsim_job* ring_job;       // "inst-eq"
  // Completion.
  CoreIOP* head;
  CoreIOP* tail;
  tsim_counter* not_empty;  // "iq-not-empty"
  tsim_job* complete_job;   // "inst-eq"
  uint64_t busy_until;
  uint64_t in_flight;
  uint16_t in_flight_slots;
  uint64_t handoff;  // the word an LSU's execute queue hands on
};

struct LSExecuteQ {
  CycleCoreConfig* config;
  uint32_t is_stages, rf_stages;
  uint32_t ex_stages;  // the lane's less one cycle
  uint32_t wb_stages, issue_offset, iq_reuse_delay;
  uint32_t ls_index;
  uint8_t index_a, index_b;  // all ones
  uint64_t busy_until;
  IssueQElm* list_head;
  IssueQElm* list_tail;
  IssueQElm** list;  // points at list_head
  tsim_counter* not_empty;  // "lsq-not-empty"
  tsim_job* job;            // "lsq"
  uint64_t* handoff;        // its execute queue's hand-off word, when a port feeds an LSU
};

// ---------------------------------------------------------------------------
// Load/store.

struct MemOP {
  MemOP* next;
  CoreIOP* iop;
  uint64_t flags;  // MEMOP_*; the upper 32 bits count insertions
  uint16_t total_length;
  uint16_t kind;  // 2: split at a page boundary
  uint16_t first_length;
  uint64_t ready_time;
  uint64_t address;
  // The access as it stands: the whole, or one part of a split.
  uint64_t ea, ra, ra2;  // ra2: the real address beyond a page boundary
  int16_t length;
  uint8_t thread_index;  // within the core
  MemOP* ready_next;     // its thread's ready list
  uint64_t match;        // the word compared under MEMOP_MATCH_MASK
};

// MemOP flag bits.
constexpr uint64_t MEMOP_SECOND_PART = 0x200;
constexpr uint64_t MEMOP_NOT_INSERTABLE = 0x2000;
constexpr uint64_t MEMOP_SENT = 0x10000;
constexpr uint64_t MEMOP_QUEUED = 0x20000;
constexpr uint64_t MEMOP_MATCHABLE = 0x80000;
constexpr uint64_t MEMOP_RESERVATION = 0x20000000;
constexpr uint64_t MEMOP_MATCH_MASK = 0x00FF00000000FFFFull;

struct TaggedMOP {
  MemOP* op;
  uint64_t tag;
};

struct RRQ {
  MemOP* head;
  MemOP* tail;
};

struct MMU {
  CycleCoreConfig* config;
  TlbManager* tlb;
  LSExecuteQ* lsqs;
  // The load reorder queue.
  MemOP* lrq_head;
  MemOP* lrq_tail;
  RRQ* ready;  // per thread ("RRQ")
  tsim_counter* lrq_not_full;    // "lrq-not-full"
  tsim_counter* lrq_some_ready;  // "lrq-some-ready"
  tsim_job* lrq_job;             // "LRQ"
  uint16_t threads, larx_count, lrq_reserved, lrq_vused, lrq_vsize, lrq_rused, lrq_rsize;
  uint16_t lrq_count0, lrq_count1, lrq_count2;
  uint16_t tagged_mask;
  TaggedMOP* tagged;  // "TaggedMOP"
  tsim_job* lrq_sf_job;  // "LRQ-SF"
  // The store reorder queue.
  MemOP* srq_head;
  MemOP* srq_tail;
  tsim_counter* srq_not_full;    // "srq-not-full"
  tsim_counter* srq_some_ready;  // "srq-some-ready"
  tsim_job* srq_job;             // "SRQ"
  uint64_t srq_word;
  tsim_job* srq_drain_job;       // the second "SRQ"
  uint16_t srq_reserved, srq_vused, srq_vsize, srq_rused, srq_rsize;
  MemOP* memops;  // srq_vsize + lrq_vsize ("MemOP")
  MemOP* free_memops;
};

// ---------------------------------------------------------------------------
// The issue-queue releaser.

struct IQReleaseEntry {
  IQReleaseEntry* prev;
  IQReleaseEntry* next;
  IQReleaseEntry* chain;  // entries of the same time
  uint64_t time;
  uint64_t delay;
  CoreIOP* iop;
};

struct IQRelease {
  IQReleaseEntry* head;
  IQReleaseEntry* tail;
  FastMalloc* pool;  // "IQRelease"
  tsim_job* job;     // "IQRelease"
  CycleCoreConfig* config;
};

struct InstGroup {
  InstGroup* next;
  CycleThreadState* thread;
  GCT* gct;
  CoreIOP* first;
  CoreIOP* last;
  uint16_t count;
};

struct SHLTable {
  uint64_t words[2];
};

// ---------------------------------------------------------------------------
// Construction.

// Builds every unit of the core from its record. The machine gives the
// kernel; its jobs are announced to it.
void CycleCore_build_core(GenericMachine* machine, ProcessorState* processor, CycleCoreState* core,
                          CycleCoreConfig* config);
void CycleCore_destroy_core(ProcessorState* processor, CycleCoreConfig* config);

// Points each thread of the core at its units (thread t of T uses unit
// t / (T / n) of a kind of n units).
void CycleCore_attach_thread(CycleCoreState* core, CycleThreadState* thread, uint32_t index);

// The number of instruction groups of a core's pool.
uint32_t CycleCore_group_pool_size(const CycleCoreConfig* config);
// The issue-queue elements of a queue of that size.
uint32_t IssueQueue_element_count(uint32_t size, uint32_t threads);
// Fetch-buffer ring entries of a record.
uint32_t IFetchBuffer_ring_size(const CycleCoreConfig* config);
uint32_t RoundUp_Pow2(uint32_t x);

// Reorder-queue reservations: 1 when reserved, 0 when the operation was
// flushed while it waited for room.
int MMU_LRQ_reserve(MMU* mmu, CoreIOP* op);
int MMU_SRQ_reserve(MMU* mmu, CoreIOP* op);
int MMU_LRQ_wait_room(MMU* mmu, CoreIOP* op);
int MMU_SRQ_wait_room(MMU* mmu, CoreIOP* op);

// Puts an issued operation into its lane's completion list by time t.
void ExecuteQueue_insert(InstExecuteQ* queue, CoreIOP* op, uint64_t t);
// Moves the release of earlier operations of lanes that share a pipe.
void IQRelease_adjust_on_issue(CycleCoreState* core, CoreIOP* op, InstExecuteQ* queue, uint64_t t);
// Inserts a release entry by ascending time, chaining one of an equal time.
void Releaser_insert(IQRelease* releaser, IQReleaseEntry* entry);

void FunctionUnit_init(FunctionUnit* unit, uint32_t index, CycleCoreConfig* config);
void FunctionUnit_destroy(FunctionUnit* unit);

// The fetch unit's teardown (its miss queue, jobs, counters, buffers, BIQs).
void IFetchUnit_destroy(IFetchUnit* unit);
