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

#include <cstddef>
#include <cstdint>

#include "cyclesim/core/front/core_branch.h"
#include "cyclesim/core/issue/core_regmap.h"
#include "cyclesim/core/issue/core_regs_sb.h"
#include "cyclesim/core/core_support.h"

struct CycleCoreConfig;
struct CycleCoreState;
struct CycleThreadState;
struct FastMalloc;
struct FetchJobState;
struct GenericMachine;
struct InstrInfo;
struct IOPDesc;
struct ProcessorState;
struct TlbManager;
struct tsim;
struct tsim_counter;
struct tsim_job;

struct BIQEntry;
struct InstDispatchQ;
struct StatsBucket;
struct InstExecuteQ;
struct InstGroup;
struct InstIssueQ;
struct IssueQElm;
struct MemOP;
struct MMU;

// Priorities of the core's jobs: within one time step the kernel runs the
// job of the larger priority value first.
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
  // Renaming: the destination records, newest first (the records an
  // operand routine chooses from are at the end).
  MapReg* dests;
  uint64_t fpscr_source;
  uint32_t fpscr_mask;      // FPSCR bits the operation writes
  uint8_t plain_fpscr_write;
  uint8_t saturated;
  // Bit n: the n-th rename record below (rec_ra, rec_rt, rec_cr, rec_xer,
  // rec_fpscr, rec_spr, fusion) was filled by the renamer since it was last
  // cleared, so that clearing the operation reads no record it left unused.
  // A fused branch's record is named by CORE_IOP_FUSE_BRANCH instead.
  uint8_t recs_filled;
  // Dispatch: the issue queue chosen, the slot's release time, membership
  // of the issue structures, the slot index within its group, the next IOP
  // of its group, and a split store's data lane and data element.
  InstIssueQ* issue_queue;
  uint64_t slot_release_time;  // ticks: when its issue-queue slot may be reused
  uint8_t iq_bits;             // CORE_IQ_* membership bits
  uint8_t slot;
  uint8_t sd_lane;
  uint8_t element_kind;        // 2: nullified by a taken fused branch
  CoreIOP* group_next;
  // Completion and commit.
  IssueQElm* element;       // its issue-queue element while it holds one
  BIQEntry* biq;            // a branch's queue entry, or none
  uint32_t delayed_reason;  // with CORE_IOP_DELAYED_FLUSH: the reason and pc to flush at
  uint64_t delayed_pc;
  // Front end: the operation's place in its instruction and its flow.
  uint64_t pc;                 // the instruction's address
  uint64_t predicted_next_pc;  // by decode: PC + 4, or the branch's prediction
  uint64_t actual_next_pc;     // as executed (the trace's in trace-driven runs)
  uint64_t fetch_sequence;     // the decoded instruction's fetch sequence
  CoreIOP* partner;            // the other half of a pair (codes 10 and 01)
  StatsBucket* bucket;
  uint32_t string_length;      // XER byte count of a string-form operation
  uint8_t op_type;             // the record's operation type (CORE_OP_*)
  uint8_t unit_type;           // the type's unit type
  uint8_t not_taken;           // a traced branch was not taken
  // Issue and execution: the store-data element of a split store, the unit
  // type of its data, the first lane of its operation type, the load's
  // result record with its announced time, the branch's actual direction.
  IssueQElm* data_element;
  uint8_t sd_unit_type;
  InstExecuteQ* lane;
  uint64_t load_result_time;    // ticks; 0 until announced
  MapReg* load_result;          // the load's own result record, when it has one
  uint8_t actual_taken;
  // The large records last, so that the fields every operation writes
  // share few cache lines. Renaming: the records an operand routine
  // chooses from; a fused branch's record: its value's low byte carries the branch's direction at
  // resolution, its waiters are the IOPs fused with it.
  MapReg rec_ra, rec_rt, rec_cr, rec_xer, rec_fpscr, rec_spr;
  MapReg fusion;
};
// The rename records follow one another in the order of their bits in
// recs_filled.
constexpr int CORE_IOP_RECORDS = 7;
static_assert(offsetof(CoreIOP, fusion) - offsetof(CoreIOP, rec_ra) == (CORE_IOP_RECORDS - 1) * sizeof(MapReg),
              "the rename records of CoreIOP are contiguous");
// Their bits in recs_filled.
constexpr uint8_t CORE_IOP_REC_RT = 1u << 1, CORE_IOP_REC_FPSCR = 1u << 4;
static_assert(offsetof(CoreIOP, rec_rt) - offsetof(CoreIOP, rec_ra) == 1 * sizeof(MapReg) &&
                  offsetof(CoreIOP, rec_fpscr) - offsetof(CoreIOP, rec_ra) == 4 * sizeof(MapReg),
              "the bits name their records");
// Whether the renamer filled rT's record with an FPR, the one record an FPR
// is ever renamed into.
inline bool CoreIOP_rt_holds_fpr(const CoreIOP* op) {
  return (op->recs_filled & CORE_IOP_REC_RT) && op->rec_rt.reg_class == REGCLASS_FPR;
}
// The bit in recs_filled of one of the operation's own rename records; 0
// for any other record.
inline uint8_t CoreIOP_record_bit(const CoreIOP* op, const MapReg* rec) {
  const uintptr_t d = reinterpret_cast<uintptr_t>(rec) - reinterpret_cast<uintptr_t>(op) - offsetof(CoreIOP, rec_ra);
  return d < CORE_IOP_RECORDS * sizeof(MapReg) ? static_cast<uint8_t>(1u << (d / sizeof(MapReg))) : 0;
}
// The n-th rename record of the operation (the order above).
inline MapReg& CoreIOP_record(CoreIOP* op, int n) {
  return *reinterpret_cast<MapReg*>(reinterpret_cast<char*>(op) + offsetof(CoreIOP, rec_ra) + n * sizeof(MapReg));
}

// Flag-word bits of a CoreIOP used by the construction and scoreboard.
constexpr uint64_t CORE_IOP_ALT_KIND = 1ull << 40;      // RS is read by the alternate kind
constexpr uint64_t CORE_IOP_EMASK_STALL = 1ull << 41;   // stalls on the emask at commit
constexpr uint64_t CORE_IOP_YOUNG_PRODUCER = 1ull << 52; // waits on a producer past the reference tag
constexpr uint64_t CORE_IOP_PAIR_LOW = 1ull << 50;        // data part of a split store, or a store pair
constexpr uint64_t CORE_IOP_DUAL_STORE = 1ull << 55;      // a dual-issued store
constexpr uint64_t CORE_IOP_USES_SO = 1ull << 56;         // read XER[SO] at dispatch
constexpr uint64_t CORE_IOP_USES_FPSCR = 1ull << 57;      // read the FPSCR into its FPSCR slot
constexpr uint64_t CORE_IOP_PAIR_HIGH = 1ull << 51;       // head of a pair (address part of a split store); both bits: a whole store
constexpr uint64_t CORE_IOP_ADDR_SEEN = 1ull << 54;       // its memory record had its address known or resolved
constexpr uint64_t CORE_IOP_ASYNC = 1ull << 58;           // its memory access is performed by the core
constexpr uint64_t CORE_IOP_COMPLETED = 1ull << 62;
constexpr uint64_t CORE_IOP_ALLOCATED = 1ull << 63;
constexpr uint64_t CORE_IOP_FUSE_BRANCH = 1ull << 60;     // a bc+8 branch its queue entry marks for fusion
constexpr uint64_t CORE_IOP_PAIR_CODE = 3ull << 50;        // the pair code bits

// Issue-structure membership bits of a CoreIOP.
constexpr uint8_t CORE_IQ_HELD = 1;      // holds an element of its issue queue
constexpr uint8_t CORE_IQ_RESERVED = 2;  // holds a reserved slot of its issue queue's half
constexpr uint8_t CORE_LSQ_RESERVED = 4; // holds a load- or store-queue reservation
constexpr uint64_t CORE_IOP_HOLDS_EAT = 1ull << 53;       // holds an effective-address-table (EAT) entry
constexpr uint64_t CORE_IOP_ERAT_SERVICE = 1ull << 59;    // its ERAT miss is being serviced
constexpr uint64_t CORE_IOP_NOT_POOLED = 1ull << 61;      // not returned to the pool when freed
constexpr uint64_t CORE_IOP_POOL_RECORD = 1ull << 46;     // allocated by the core's pool, freed with the core
// The "Delayed-flush" pseudo exception: the operation stands for a flush
// still to happen at delayed_pc with delayed_reason; never delivered.
constexpr uint64_t CORE_IOP_DELAYED_FLUSH = 1ull << 48;
// A taken bc+8 nullified the operation: it commits without counting as an
// instruction and without its commit events.
constexpr uint64_t CORE_IOP_NULLIFIED = 1ull << 47;
// Its store has gone out to memory (kept when the store's record leaves
// the store queue before the operation commits).
constexpr uint64_t CORE_IOP_STORE_OUT = 1ull << 49;
// The flag bits of the cycle core's execution, cleared when freed.
constexpr uint64_t CORE_IOP_EXEC_FLAGS = CORE_IOP_COMPLETED | CORE_IOP_DELAYED_FLUSH | CORE_IOP_NULLIFIED |
                                         CORE_IOP_ERAT_SERVICE | CORE_IOP_HOLDS_EAT | CORE_IOP_STORE_OUT;
constexpr uint64_t CORE_IOP_SKIP_SEMANTIC = 1ull << 1;    // write-back runs no semantic routine
constexpr uint64_t CORE_IOP_SPLIT_STORE = 1ull << 2;      // address and data issue apart
constexpr uint64_t CORE_IOP_IN_IQ = 1ull << 3;            // held by its own issue queue
constexpr uint64_t CORE_IOP_IN_OTHER_IQ = 1ull << 4;      // held by another queue after a retry
constexpr uint64_t CORE_IOP_IQ_MASK = CORE_IOP_IN_IQ | CORE_IOP_IN_OTHER_IQ;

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
  uint32_t groups_in_use;
  tsim_counter* head_completed;  // "gct-head-completed"
  tsim_job* commit;              // "commit"
  uint64_t word0, word1;
  InstDispatchQ* ddq;            // the queue whose groups enter it
  uint64_t flush_time;           // ticks, 0 for none: commit pauses after a misprediction
  uint64_t flush_delay;          // until flush_time + flush_delay
};

// ---------------------------------------------------------------------------
// Fetch.

// A decoded instruction of a fetch-buffer entry.
struct DecodedInst {
  const InstrInfo* info;
  uint64_t pc;
  uint64_t sequence;
  uint32_t word;
  uint32_t flags;  // DECODED_*
  StatsBucket* bucket;
};
enum : uint32_t {
  DECODED_HOLDS_EAT = 1,  // the instruction holds an EAT entry
  DECODED_MARKED = 2,     // an earlier branch of a group with a special instruction
  DECODED_GROUP_END = 4,  // the fetch group ends after it
};

struct IFBEntry {
  uint64_t ready_time;
  uint64_t pc;
  uint16_t first, end;  // instruction indices of the entry's slice
  DecodedInst* insts;   // its slice of the buffer's decoded instructions
  uint32_t* words;      // and of the instruction words
  uint8_t valid;
  uint8_t taken;        // ends with a predicted-taken branch
};

struct IFetchBuffer {
  uint16_t index;
  uint16_t ring_size;  // entries E
  uint16_t ring_mask;  // E - 1
  uint8_t used, head, tail, full;
  uint8_t retire_wait;  // a retire waits a cycle; a flush clears it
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
  // The fetch job's records between cycles (its descriptor, scratch
  // operation and miss record): made by the job's first cycle, freed with
  // the unit.
  FetchJobState* fetch_state;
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
  uint16_t count;     // occupancy: decode cycles whose groups are in the queue
  uint16_t num_iqs;   // issue queues it owns
  uint32_t op_mask;   // of its issue queues
  uint8_t cleared[6];
  InstGroup* head;    // groups in decode order
  InstGroup* tail;
  tsim_counter* not_full;   // "dq-not-full"
  tsim_counter* not_empty;  // "dq-not-empty"
  tsim_job* job;            // "inst-dq"
  tsim_counter* gcts_not_full;  // "gcts-not-full"
  InstIssueQ* first_iq;
  uint32_t* iq_map;         // its row of the slot-to-issue-queue map
  IOPipeExecuteQ* ieqs;     // per thread, with in_order_pipeline
  uint64_t last_dispatch;
  // The IOP dispatched last and its sequence number then (the same-cycle
  // hazard check compares with it).
  CoreIOP* last_iop;
  uint64_t last_sequence;
  IssueQChoice iq_choice;  // the turns of two-queue entries with iq_toggle
};

// ---------------------------------------------------------------------------
// Issue.

// Write-back kinds of an element.
enum : uint8_t { IQE_RUN_SEMANTIC = 0, IQE_SKIP_SEMANTIC = 1, IQE_NULLIFIED = 2 };

struct IssueQElm {
  IssueQElm* next;       // occupancy list; also the free list
  InstIssueQ* queue;
  CoreIOP* iop;
  uint64_t ready_time;   // selectable at; after selection the current stage's due time
  uint8_t ready, in_iq, in_readyq, has_eq_time;
  IssueQElm* prev;       // occupancy list
  IssueQElm* link;       // wake list, ready list, a lane's lists or a load/store unit's list
  InstExecuteQ* lane;    // chosen at selection
  uint32_t op_mask;      // 1 << operation type
  uint8_t kind;          // IQE_*
  uint8_t half;
  uint8_t early_finish, allocated, in_wakeq, release_pending, free_at_release, free_requested;
  uint8_t store_data, issued;
  uint64_t woken_early_time;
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
  uint8_t class_count[8];  // ready elements per unit type
  uint16_t bypass_count;   // entries in the bypass list
  IssueQElm** bypass;      // num_elements places
  uint64_t full2use_time;  // when a slot freed from a full half becomes usable
  CycleCoreState* core;
  IssueQElm* occ_head;     // every element holding a slot, oldest dispatch first
  IssueQElm* occ_tail;
  uint8_t wake_bypass;     // set while a one-cycle FXU producer wakes its dependents
  uint64_t last_pass;      // tick of the select job's last pass, all ones for none
  uint64_t last_issued_seq;
};

// ---------------------------------------------------------------------------
// Execution.

struct FunctionUnit {
  uint32_t word0;  // head index of the write-back ring
  uint32_t word1;  // its index mask, 15
  uint32_t index;
  CycleCoreConfig* config;
  uint64_t wb_times[16];  // reserved write-back times, ascending from the head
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
  uint64_t busy_until;  // the lane's free time
  uint64_t in_flight;
  uint16_t in_flight_slots;
  uint64_t handoff;  // the word an LSU's execute queue hands on
  // The register-file queue (release_ring): head, count and depth.
  uint8_t rf_head, rf_count, rf_depth;
  uint8_t semantic_done;
  // The write-back list of elements, ascending completion time.
  IssueQElm* wb_head;
  IssueQElm* wb_tail;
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
  MMU* mmu;                 // the memory unit it serves
  int8_t reject_reason;     // the reason another part of the core claimed a pipe slot, -1 none
  uint64_t reject_tick;     // and the slot's tick
};

// ---------------------------------------------------------------------------
// Load/store.

struct LSExecuteQ;

struct MemOP {
  MemOP* next;      // LRQ or SRQ link, and the free list's
  MemOP* prev;
  CoreIOP* iop;
  uint64_t flags;   // MEMOP_* in the low word; the upper 32 bits are the generation
  uint16_t total_length;  // bytes of the whole access
  uint16_t status;  // translation status: 0, 1 fault, 2 across a page, 5 ERAT miss, 6 cache access pending
  uint16_t first_length;
  uint16_t kind;    // cache operation code (MEMOP_KIND_*), 0 not set
  uint16_t linked_loads;  // stores: loads whose forwarding link names it
  uint64_t ready_time;    // the time it is due at its next step
  uint64_t forward_ready_time;
  uint64_t address;       // the real address at resolution
  // The access as it stands: the whole, or one part of a split.
  uint64_t ea, ra, ra2;  // ra2: the real address beyond a page boundary
  int16_t length;
  uint8_t thread_index;  // within the core
  MemOP* ready_next;     // its thread's ready list
  MemOP* fwd_link;       // loads: the store forwarded from; stores: the last load linked
  LSExecuteQ* lsu;       // the LSU it was sent to
  uint64_t match;        // the word compared under MEMOP_MATCH_MASK
  uint8_t data[16];      // loaded or stored bytes, in guest (big-endian) order; a split's second piece at first_length
};

// MemOP flag bits (the low word).
constexpr uint64_t MEMOP_PIECES = 0xF;           // pieces outstanding at the cache
constexpr uint64_t MEMOP_AT_SECOND = 0x20;      // the IOP's access names the second piece of a split
constexpr uint64_t MEMOP_REISSUED = 0x40;
constexpr uint64_t MEMOP_PARTIAL = 0x80;         // zero-filled beyond the length at write-back
constexpr uint64_t MEMOP_DROPPED = 0x100;        // the IOP finished without its access
constexpr uint64_t MEMOP_SPLIT = 0x200;
constexpr uint64_t MEMOP_SECOND_PART = 0x200;
constexpr uint64_t MEMOP_ERAT_PENDING = 0x400;   // an ERAT-miss request is pending
constexpr uint64_t MEMOP_FWD_PIPE = 0x800;       // forwarded through the pipe
constexpr uint64_t MEMOP_OWNS_IOP = 0x1000;
constexpr uint64_t MEMOP_HOLD = 0x2000;          // a second or later larx
constexpr uint64_t MEMOP_XLATE_PENDING = MEMOP_ERAT_PENDING;  // a translation request is filed
constexpr uint64_t MEMOP_COMMITTED = 0x100000;   // commit-ready: keeps its IOP alive until drained
constexpr uint64_t MEMOP_NOT_INSERTABLE = 0x2000;
constexpr uint64_t MEMOP_FORWARDABLE = 0x4000;
constexpr uint64_t MEMOP_SNOOPED = 0x8000;
constexpr uint64_t MEMOP_SENT = 0x10000;         // loads sent, stores committed to the cache
constexpr uint64_t MEMOP_QUEUED = 0x20000;
constexpr uint64_t MEMOP_NOT_IN_IQ = 0x40000;
constexpr uint64_t MEMOP_DONE = 0x80000;
constexpr uint64_t MEMOP_MATCHABLE = 0x80000;
constexpr uint64_t MEMOP_COMMIT_READY = 0x100000;
constexpr uint64_t MEMOP_ADDR_KNOWN = 0x200000;
constexpr uint64_t MEMOP_DATA_READY = 0x400000;
constexpr uint64_t MEMOP_RESOLVED = 0x800000;
constexpr uint64_t MEMOP_TLB_MISS = 0x1000000;
constexpr uint64_t MEMOP_ERAT_MISS = 0x2000000;
constexpr uint64_t MEMOP_REAL_SLOT = 0x4000000;
constexpr uint64_t MEMOP_INHIBITED = 0x8000000;
constexpr uint64_t MEMOP_GUARDED = 0x10000000;   // loads; SRQ operations: serializing
constexpr uint64_t MEMOP_SERIALIZING = 0x10000000;
constexpr uint64_t MEMOP_RESERVATION = 0x20000000;
constexpr uint64_t MEMOP_SRQ_OP = 0x40000000;
constexpr uint64_t MEMOP_IN_USE = 0x80000000;
constexpr uint64_t MEMOP_MATCH_MASK = 0x00FF00000000FFFFull;

// Cache operation codes of a MemOP.
enum : uint16_t {
  MEMOP_KIND_LOAD = 1,
  MEMOP_KIND_STORE = 2,
  MEMOP_KIND_DCBT = 3,
  MEMOP_KIND_DCBTST = 5,
  MEMOP_KIND_DCBST = 6,
  MEMOP_KIND_DCBF = 7,
  MEMOP_KIND_DCBF_ALT = 8,  // sent as 7
  MEMOP_KIND_DCBZ = 9,
  MEMOP_KIND_ICBI = 14,
  MEMOP_KIND_SYNC = 17,     // sync and isync
  MEMOP_KIND_TLBSYNC = 18,
  MEMOP_KIND_SYNC_ALT = 19, // sent as a sync
  MEMOP_KIND_EIEIO = 20,
};

struct TaggedMOP {
  MemOP* op;
  uint64_t tag;  // the record's generation when it was put in the ring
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
  uint16_t tagged_head, tagged_tail, tagged_count;
  TaggedMOP* tagged;  // "TaggedMOP": the forwarding ring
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
  MemOP* commit_cursor;  // the oldest SRQ entry not yet sent to the cache
  uint64_t lrq_pass_tick, srq_pass_tick;  // ticks of the sending jobs' previous passes
  uint8_t rr_shared, rr_store, rr_load;   // round-robin LSU indexes
  CycleCoreState* core;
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
  uint64_t sequence;
  IssueQElm* element;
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
  InstGroup* previous;  // older neighbour in the GCT
  CycleThreadState* thread;
  GCT* gct;
  CoreIOP* first;       // IOPs linked by group_next
  CoreIOP* last;
  CoreIOP* exception;
  uint64_t earliest_commit;  // ticks
  uint64_t commit_time;      // the decode-ready time until dispatch
  uint64_t ntc_time;         // next-to-complete time
  uint16_t count;
  uint8_t remaining;         // operations not yet completed
  uint8_t ready;
  uint8_t last_of_cycle;     // the last group of its decode cycle
  uint8_t flags;             // group attributes of the decode cycle (low four bits; 2: "SD")
  uint8_t unit_counts[6];    // operations per unit type
  uint8_t shl_hint;          // store-hit-load hint of its first operation
  uint32_t type_mask;        // bit per operation type present
};

// One entry of the core's store-hit-load table; the key of an instruction
// is (PC & 0x1FFE0) | thread number.
struct SHLTable {
  uint16_t valid;
  uint16_t value;
  uint32_t key;
  uint64_t last_use;  // ticks
};

// ---------------------------------------------------------------------------
// Construction.

// Builds every unit of the core from its record. The machine gives the
// kernel; its jobs are announced to it.
void CycleCore_build_core(GenericMachine* machine, ProcessorState* processor, CycleCoreState* core,
                          CycleCoreConfig* config);
void CycleCore_destroy_core(ProcessorState* processor, CycleCoreConfig* config);
// Frees the operation records the core still holds when its machine goes:
// the groups in its dispatch queues and completion tables, one decode
// cycle's operations, committed stores waiting in the store queues, and the
// operation pool, each with its descriptor. Run before the threads' records
// are freed.
void CycleCore_free_operations(CycleCoreState* core);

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
