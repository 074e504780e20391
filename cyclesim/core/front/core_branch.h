// The cycle-level core's branch predictors, one set per hardware thread:
// the direction tables with their global history, the record of each
// unresolved branch in the branch-information queue (BIQ), the link stack
// for returns, the count cache for indirect targets, and the two-level
// branch target address cache (BTAC) the fetch stage consults.
//
// The fetch stage calls BranchPred_predict_fetch for every branch it
// fetches; the execution stage hands the branch's outcome to
// BranchPred_resolve_update and LinkStack_repair. While a machine is in the
// CYCLE mode the functional branch semantics train the direction tables
// through BranchPred_update.
#pragma once

#include <cstdint>

struct CycleCoreConfig;
struct InstrInfo;
struct ThreadState;
struct tsim;
struct tsim_counter;

// Predictor kinds of "bp_type".
enum : uint8_t {
  BP_COMBINED = 0,
  BP_LOCAL = 1,
  BP_GLOBAL = 2,
  BP_TAKEN = 3,
  BP_NOT_TAKEN = 4,
};

// Link-stack actions of a BIQ entry.
enum : uint8_t { LS_ACTION_NONE = 0, LS_ACTION_PUSH = 1, LS_ACTION_POP = 2 };

struct BranchPredStats {
  uint64_t unconditional, conditional, always_taken, bclr_count, bcctr_count;
  uint64_t software_predictions, software_mispredictions;
  uint64_t local_used, global_used;
  uint64_t target_mispredictions, local_mispredictions, global_mispredictions, selector_mispredictions;
  uint64_t linkstack_mispredictions, count_cache_correct, count_cache_mispredictions;
};

struct BIQEntry {
  BIQEntry* next;
  uint32_t ghv;           // history before this branch
  uint32_t branch_count;  // branch count before this branch (low 32 bits)
  uint8_t nt_run;
  uint8_t component;   // 0 local, 1 global
  uint8_t pred[2];     // local and global predictions
  uint8_t predicted;   // 1 taken
  uint8_t actual;      // set at resolution
  uint8_t low_address;
  uint8_t ls_bits;     // bit 7 the logical stack, bits 0-6 the after-pop flag
  int16_t ls_top[2];   // tops of stacks A and B
  uint8_t ls_action;
  uint8_t exec_flag;
  uint8_t bc_plus_8;
  uint8_t target_from_address;
  uint64_t address;
  uint64_t target;     // predicted
};

struct BIQInfo {
  uint8_t index;
  uint8_t flush;
  uint16_t limit;  // max_unresolved_brs per thread
  uint16_t active, used;
  tsim_counter* counter;  // "biq": the fetch stage waits on it when full
  BIQEntry* entries;
  uint32_t num_entries;
  BIQEntry* free_list;
  BIQEntry* head;  // oldest in use
  BIQEntry* tail;
};

struct LRStackEntry {
  uint64_t address;
  uint32_t flag;  // two-stack mode: the after-pop flag when pushed
};

struct LinkStack {
  LRStackEntry* a;
  int16_t a_size, a_top;
  LRStackEntry* b;
  int16_t b_size, b_top;
  uint16_t current;  // 0 = A, 1 = B
  uint16_t after_pop;
  uint16_t two_stacks;
};

// One thread's direction state, link stack and count cache. With
// "per_thread_bhts" off the threads of a processor other than thread 0 use
// thread 0's tables; only the owner frees them.
struct BranchPredState {
  const CycleCoreConfig* config;
  uint32_t ghv;
  uint64_t branch_count;
  uint32_t nt_run;
  uint8_t* local;
  uint8_t* global;
  uint8_t* select;
  uint64_t* cc_target;
  uint8_t* cc_conf;
  bool owns_tables;
  LinkStack link_stack;
  const ThreadState* thread;      // its architected count register when no writer is in flight
  const uint64_t* ctr_in_flight;  // the first in-flight writer's value when ready, else null
  BranchPredStats* stats;         // the thread's current statistics record
  BranchPredStats own_stats;
};

// What the fetch stage knows of a fetched branch.
struct BranchFetch {
  uint64_t address;
  const InstrInfo* info;
  BranchPredStats* stats;  // the thread's statistics record (the state's when null)
};

// A resolved branch, as the execution stage sees it.
struct BranchOutcome {
  uint32_t word;
  uint64_t address;
  uint64_t next_address;  // the actual next address
  uint8_t taken;
  BIQEntry* entry;
};

// Direction state.
void BranchPred_init(BranchPredState* s, const CycleCoreConfig* c, BranchPredState* thread0);
void BranchPred_free(BranchPredState* s);
void BranchPred_reset(BranchPredState* s);
void BranchPred_record_history(BranchPredState* s, int taken);
void BranchPred_restore_history(BranchPredState* s, const BIQEntry* e);
int BranchPred_predict_combined(BranchPredState* s, BIQEntry* e, const BranchFetch* f);
int BranchPred_predict_global(BranchPredState* s, BIQEntry* e, const BranchFetch* f);
int BranchPred_predict_local(BranchPredState* s, BIQEntry* e, const BranchFetch* f);
void BranchPred_update_combined(BranchPredState* s, const BranchOutcome* o);
void BranchPred_update_global(BranchPredState* s, const BranchOutcome* o);
void BranchPred_update_local(BranchPredState* s, const BranchOutcome* o);
void BranchPred_predict_fetch(BranchPredState* s, uint32_t word, const BranchFetch* f, BIQEntry* e);
void BranchPred_resolve_update(BranchPredState* s, const BranchOutcome* o);
// The update from the functional branch semantics (the thread's hook).
void BranchPred_update(ThreadState* thread, uint64_t address, int taken);
void BranchPred_update_state(BranchPredState* s, uint64_t address, int taken);

// Table helpers: the index hash and the saturating counters.
uint32_t BranchPred_fold(const CycleCoreConfig* c, uint32_t history);
uint8_t BranchPred_train(uint8_t counter, int towards, unsigned bits);
// Makes the predictor's resolution counts go to a statistics record (its
// own when null): the bucket of the branch being resolved.
inline void BranchPred_count_into(BranchPredState* s, BranchPredStats* stats) {
  s->stats = stats ? stats : &s->own_stats;
}
inline int BranchPred_top(uint8_t counter, unsigned bits) { return bits ? (counter >> (bits - 1)) & 1 : 0; }

// BIQ.
bool BIQ_init(BIQInfo* q, const CycleCoreConfig* c, tsim* sim);
void BIQ_free(BIQInfo* q);
BIQEntry* BIQ_take(BIQInfo* q);  // an entry off the free list, queued youngest; none when full
// Takes an entry out of the in-use list onto the free list.
void BIQ_release(BIQInfo* q, BIQEntry* e);
void BIQ_flush(BranchPredState* s, BIQInfo* q);

// Link stack.
void LinkStack_init(LinkStack* ls, const CycleCoreConfig* c);
void LinkStack_free(LinkStack* ls);
void LinkStack_push(BranchPredState* s, BIQEntry* e, uint64_t address);
uint64_t LinkStack_pop(BranchPredState* s, BIQEntry* e);
void LinkStack_snapshot(BranchPredState* s, BIQEntry* e, uint8_t action);
void LinkStack_restore(BranchPredState* s, const BIQEntry* e);
void LinkStack_repair(BranchPredState* s, BIQEntry* e, const BranchOutcome* o);

// Count cache.
uint32_t CountCache_index(const BranchPredState* s, const BIQEntry* e, uint64_t address);
uint64_t CountCache_lookup(BranchPredState* s, BIQEntry* e, const BranchFetch* f);
void CountCache_update(BranchPredState* s, BIQEntry* e, const BranchOutcome* o);
uint64_t CountCache_fallback_target(const BranchPredState* s);

// ---------------------------------------------------------------------------
// Branch target address cache.

struct BTACEntry {
  uint64_t unused;
  uint16_t score;
  uint16_t way;
  uint32_t set;
  uint64_t tag;     // all ones when empty
  uint64_t target;  // all ones when empty
};

struct BTACSet {
  BTACEntry* entries;
  int16_t* order;  // LRU tables: way numbers, most recently used first
  uint16_t rr;
  uint16_t lru;  // two-way sets
};

// Statistics of one table, in this order.
struct BTACStats {
  uint64_t not_covered, inserts, removes, score_updated, target_updated, searches, finds;
};

enum : uint8_t { BTAC_REPLACE_LRU = 1 };

struct BTACTable {
  BTACSet* sets;
  uint16_t num_sets;
  uint16_t set_size;
  uint16_t decrement_step;
  uint16_t index_xor_mask;
  uint8_t index_bits;
  uint8_t tag_bits, target_bits, score_bits;
  uint8_t replacement;
  uint8_t pc_shift_bits;
  BTACStats* stats;
  BTACEntry* entry_array;
  int16_t* order_array;
};

struct BTAC {
  BTACTable* l1;  // an array, &table, or none
  BTACTable table;
  float uncovered;
  uint32_t zero;
  float rate_acc;  // the rate's accumulator of a BTAC without a table
  uint32_t enabled;
  uint32_t num_l1;  // tables in the L1 array (0 when l1 is &table or none)
  BTACStats l1_stats, table_stats;
};

// A level's settings; false, with the reason printed, for a level no table
// can be built from.
bool BTAC_check_level(uint16_t num_sets, uint16_t set_size);
bool BTAC_check_config(const CycleCoreConfig* c);  // both levels
bool BTAC_table_init(BTACTable* t, uint16_t num_sets, uint16_t set_size, uint16_t decrement_step,
                     uint16_t index_xor_mask, uint8_t tag_bits, uint8_t target_bits, uint8_t score_bits,
                     uint8_t replacement, uint8_t pc_shift_bits);
void BTAC_table_free(BTACTable* t);
BTAC* BTAC_create(CycleCoreConfig* c);  // none, with the reason printed, when a level is refused
void BTAC_free(BTAC* b);
void BTAC_bind_stats(BTAC* b, BTACStats* l1, BTACStats* table);
uint32_t BTAC_set_of(const BTACTable* t, uint64_t address);
uint64_t BTAC_tag_of(const BTACTable* t, uint64_t address);
BTACEntry* BTAC_table_lookup(BTACTable* t, uint64_t address, uint64_t* target);
void BTAC_table_insert(BTACTable* t, uint64_t address, uint64_t target);
int BTAC_table_update(BTACTable* t, uint64_t address, uint64_t target);
BTACEntry* BTAC_choose_victim(BTACTable* t, BTACSet* set);
void BTAC_make_mru(BTACSet* set, const BTACEntry* e, const BTACTable* t);
void BTAC_make_lru(BTACSet* set, const BTACEntry* e, const BTACTable* t);
