// The memory controllers of a machine: one MuModel per controller index,
// each with its tree of channels, DRAM arrays, ports and ranks, its reorder
// queue sets, request pools, jobs, and the optional scoreboard, directory,
// translation unit and fixed-delay model. Built in the machine's memory
// phase, freed at its shutdown.
#pragma once

#include <cstdint>

#include "common/utils/containers.h"
#include "cyclesim/memory/mu_config.h"
#include "tools/trans_id/trans_id.h"

struct FastMalloc;
struct GenericMachine;
struct ThreadState;
struct tsim;
struct tsim_counter;
struct tsim_gate;
struct tsim_job;
struct tsim_mbox;
struct tsim_port;
struct BusModel;
struct DramBank;
struct MemArray;
struct MemChannel;
struct MemPort;
struct MemQSet;
struct MemRank;
struct MuConflict;
struct MuDirHashElm;
struct MuModel;

// One request in flight; its pool element is this record followed by one
// coherence block of data (MuTrans_Data).
struct MuTrans {
  MuTrans* next;
  MuTrans* prev;
  MuTrans* qprev;
  MuTrans* qnext;
  uint64_t addr;
  uint64_t local_addr;
  uint16_t len;
  uint16_t pri;
  uint8_t cmd;
  uint8_t kind;
  uint8_t amo;
  uint8_t src;
  uint8_t ready;
  uint8_t issued;
  uint8_t do_;
  uint8_t rd;
  uint8_t row_state;
  uint8_t iq;
  uint8_t xlate;
  void* bus_trans;
  void* data_ptr;
  uint64_t sc;
  uint64_t c;
  uint64_t dc;
  uint32_t db;
  MemChannel* channel;
  MemPort* port;
  MemRank* rank;
  DramBank* bank;
  uint64_t row;
  uint64_t chip2dram;
  MuConflict* cnflct_head;
  MuConflict* cnflct_tail;
  TRID trid;
};
inline uint8_t* MuTrans_Data(MuTrans* t) { return reinterpret_cast<uint8_t*>(t + 1); }

// An older transaction a newer one must not overtake; live while the older
// one's arrival time still equals `sc` and it is not yet issued.
struct MuConflict {
  MuTrans* older;
  uint64_t sc;
  MuConflict* next;
  MuConflict* prev;
};

// A reorder queue.
struct MemQ {
  uint16_t capacity;
  uint16_t count;
  uint32_t priority_mask;  // 65535 under the "priority" reorder policy
  MuTrans* head;
  MuTrans* tail;
  Stat_Accum occupancy;
};

// The read, write, AMO and speculative-read queues of one or more ports,
// and the sequencer job that drains them (shared with the set before it
// when two sets serve the two ports of one array).
struct MemQSet {
  MemQ* readq;
  MemQ* writeq;
  MemQ* amoq;
  MemQ* specq;
  uint16_t count;
  int16_t do_writes;  // the write burst's writes still to go
  int16_t do_reads;
  uint16_t deferred_writes;
  tsim_gate* read_gate;
  tsim_gate* write_gate;
  tsim_gate* amo_gate;
  tsim_gate* spec_gate;
  tsim_job* job;
  MemQSet* partner;
};

struct MemPort {
  MemArray* array;
  MemQSet* qset;  // the set that serves the port
  uint16_t id;
  uint16_t last_rank;  // 65535: none yet
  uint32_t free_hub_wr_buffers;
  uint64_t last_column_time;
  uint64_t data_bus_free;
};

// DRAM commands, by the names the dumps give them.
enum DramCmd : uint16_t { DRAM_CMD_READ = 0, DRAM_CMD_WRITE = 1, DRAM_CMD_ACTIVATE = 2, DRAM_CMD_PRECHARGE = 3,
                          DRAM_CMD_REFRESH = 4 };

struct DramBank {
  uint16_t id;
  uint16_t last_cmd;
  uint64_t last_activate;
  uint64_t last_column_time;
  uint64_t busy_until;      // the end of its last data transfer
  uint64_t row_open_until;  // 0: closed
  uint64_t open_row;        // all ones: none
  uint64_t read_hits;
  uint64_t write_hits;
  uint64_t read_misses;
  uint64_t write_misses;
  uint64_t switches[2];  // read-to-write, write-to-read
};

struct MemRank {
  MuConfig* config;
  MemPort* port;
  DramBank* banks;  // made on the rank's first use (MemRank_banks_new)
  uint16_t id;
  uint16_t last_bank;
  uint16_t refresh_index;
  uint16_t last_cmd;
  uint64_t faw[4];  // the last four activates
  uint16_t faw_index;
  uint64_t next_refresh;
  uint64_t last_activate;
  uint64_t last_column_time;
  uint64_t switches[2];   // read-to-write, write-to-read
  uint64_t same_bank[2];  // accesses to the bank of the one before: row miss, row hit
};

struct MemArray {
  uint16_t id;
  MemChannel* channel;
  MemPort* ports;
  MemRank* ranks;
};

struct MemChannel {
  MuModel* mu;
  MemArray* arrays;
  MuTrans* streaming_write;
  uint64_t rd_bus_free;
  uint64_t wr_bus_own;
  uint64_t cmd_bus_own;
  uint64_t* wr_bus_free;   // &wr_bus_own, or the read-data bus's when it has no width
  uint64_t* cmd_bus_free;  // &cmd_bus_own, or the write-data bus's
  MuTrans** done_ring;
  uint16_t done_head;
  uint16_t done_tail;
  uint16_t done_mask;
  tsim_job* done_job;  // "dram-done"
  uint16_t index;
};

struct MuHashElm {
  MuHashElm* next;
  uint64_t key;
  uint32_t rejected;
  uint32_t flag;
  uint64_t time;
};

// The scoreboard of admitted blocks.
struct MuHashTable {
  MuHashElm* free;
  MuHashElm** buckets;
  uint32_t size;
  uint32_t count;
};

constexpr uint32_t MU_DIR_CHAINS = 1024;

struct MuDirTable {
  uint16_t block_log2;
  uint16_t marks_log2;  // e: log2 of the marks per byte
  uint16_t position_mask;
  uint16_t mark_mask;
  uint16_t chain_shift;
  uint16_t tag_shift;
  MuDirHashElm* chains[MU_DIR_CHAINS];
};

struct XlateCacheEntry {
  uint64_t last_use;
  uint64_t tag;
};

struct XlateCache {
  time_domain* domain;
  XlateCacheEntry* entries;
  uint32_t sets;
  uint32_t page_shift;
  uint32_t associativity;
  uint32_t log2_associativity;
};

struct XlateUnit {
  MuModel* mu;
  XlateCache* cache;
  MuTrans* wait_head;
  MuTrans* wait_tail;
  tsim_job* job;  // "xlate-%d-waitq"
  uint32_t count;
  uint32_t miss_size;
  tsim_gate* gate;
  MuTrans** misses;
};

// The fixed-delay model's two jobs and their mailboxes.
struct MuDummyModel {
  tsim_job* rd_job;
  tsim_mbox* rd_mbox;
  void** rd_buffer;
  tsim_job* st_job;
  tsim_mbox* st_mbox;
  void** st_buffer;
};

// Request sources.
enum MuSource { MU_SRC_NONE = 0, MU_SRC_BUS = 1, MU_SRC_MCACHE = 2, MU_SRC_NMP = 3, MU_SRC_XU = 4, MU_SRC_INJECT = 5,
                MU_SOURCES = 6 };
constexpr int MU_LATENCY_KINDS = 5;

// Sums over the transactions counted, in ticks.
struct MuLatency {
  uint64_t count;
  uint64_t to_cmdlist;
  uint64_t fifo;        // FIFO entry - arrival
  uint64_t reorderq;    // reorder-queue entry - arrival
  uint64_t sequencer;   // sequencer pick - arrival
  uint64_t dram_start;  // DRAM start - arrival
  uint64_t dram;        // DRAM durations
  uint64_t outb;
  uint64_t bus;
  uint64_t wr_sent;
  uint64_t wr_out;
};

// What a controller counts; all zero after a reset.
struct MuStats {
  uint64_t cancels[MU_LATENCY_KINDS];
  uint64_t cancel_time[MU_LATENCY_KINDS];
  MuLatency latency[MU_SOURCES][MU_LATENCY_KINDS];
  MuLatency dummy[2];  // the fixed-delay model's reads and writes
  uint64_t lcp_retries;
  uint64_t cresp_stalls;
  uint64_t cresp_stall_time;
  uint64_t reflect_stalls;
  uint64_t reflect_stall_time;
  uint64_t addr_conflicts;
  uint64_t fast_forwards;
  uint64_t not_ready_retries;
  uint64_t outb_full_retries;
  uint64_t amo_rbuf_retries;
  uint64_t dram_bytes_read;
  uint64_t dram_bytes_written;
  uint64_t dram_reads;
  uint64_t dram_writes;
  uint64_t rank_switches;
  uint64_t kept_row_opens;
  uint64_t wr_pin_cycles;
  uint64_t wr_pin_cycles_not_sneaked;
  uint64_t unused_pin_cycles;
  uint64_t slept_pin_cycles;
  uint64_t cmd_frames;
  uint64_t data_frames;
  uint64_t refresh_frames;
  uint64_t precharge_frames;
  uint64_t unused_frame_bits;
  Stat_Accum cmdlist;
  Stat_Accum cl_kind[4];  // Read, Write, RMW, command-only
  Stat_Accum cresp_fifo;
  Stat_Accum reflect_fifo;
  Stat_Accum outq;
  uint64_t early_starts;
  uint64_t early_unneeded;
  uint64_t early_wasted;
  Stat_Accum xlate_waitq;
  Stat_Accum xlate_missq;
  uint64_t xlate_accesses;
  uint64_t xlate_merges;
  uint64_t xlate_merge_time;
  uint64_t xlate_misses;
  uint64_t xlate_miss_time;
  uint64_t hp_accesses;
  uint64_t non_hp_accesses;
  uint64_t non_hp_hits;
  uint64_t sw_read_xlates;
  uint64_t sw_write_xlates;
  uint64_t sw_rmw_xlates;
};

// Admitted-request kinds of the command list.
enum MuKind { MU_KIND_READ = 0, MU_KIND_WRITE = 1, MU_KIND_RMW = 2, MU_KIND_CMD = 3, MU_KINDS = 4 };

struct MuModel {
  uint16_t interleave_id;
  uint16_t index;
  GenericMachine* machine;
  MuConfig* config;
  BusModel* bus;  // of the controller's chip; none on a machine without one
  tsim_port** cmd_port;
  uint32_t agent_id;
  uint16_t read_ports_minus_one;
  uint64_t first_address;
  uint64_t last_address;
  MuDummyModel* dummy;
  uint16_t capacity;
  uint16_t count;
  uint16_t kind_count[MU_KINDS];
  uint16_t kind_limit[MU_KINDS];
  MuHashTable* scoreboard;
  MuTrans* inflight_head;
  MuTrans* inflight_tail;
  MuTrans* reflect_head;
  MuTrans* reflect_tail;
  uint32_t reflect_count;
  MuTrans* cresp_head;
  MuTrans* cresp_tail;
  uint32_t cresp_count;
  tsim_job* reflect_job;
  tsim_job* cresp_job;
  MemQSet* qsets;
  uint32_t outb_capacity;
  uint32_t outb_used;
  MuTrans* outb_head;
  MuTrans* outb_tail;
  tsim_job* outb_job;
  MemChannel* channels;
  MuTrans* dram_done;
  uint64_t* wr_release_time;
  uint16_t* wr_release_value;
  uint16_t wr_release_head;
  uint16_t wr_release_tail;
  uint32_t wr_release_mask;
  tsim_job* wr_release_job;
  FastMalloc* trans_pool;
  FastMalloc* conflict_pool;
  XlateUnit* xlate;
  MuDirTable* directory;
  MuStats stats;
};

// The controllers of the machine built last, and its "mu-control" counter.
struct MuModels {
  GenericMachine* machine;
  MuModel* models;  // one per controller index
  tsim_counter* mode_counter;
};
extern MuModels MU_Models;

// The memory phase: checks every own configuration and builds every
// controller; nothing when they are built already.
void MU_create_all(GenericMachine* machine);
void MU_control_init(GenericMachine* machine);
void MU_init(GenericMachine* machine, MuModel* mu, int chip, int k, int j, uint64_t first, uint64_t last);
// The shutdown phase: frees the controllers of `machine`.
void MU_shutdown(GenericMachine* machine);
void MU_free(MuModel* mu);
// "mu-control" is 1 in the modes up to 9 and 0 from 10.
void MU_switch_mode(GenericMachine* machine, int mode);
// Claims the call-through code of the memory unit.
int MU_query(ThreadState* thread, int code);

MemQ* MemQ_new(uint16_t capacity, uint32_t mask);
// A rank's banks, made and reset on its first use.
DramBank* MemRank_banks_new(MemRank* rank);
void MemRank_stats_reset(MemRank* rank);
MuHashTable* MU_hash_new(uint32_t n);
void MU_hash_free(MuHashTable* table);
