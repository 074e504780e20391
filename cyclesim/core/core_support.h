// Small operations the core's stages share: bit helpers, resource-pool
// capacity, the value-dependent latency of divides and square roots, the
// execute queue's completion list and in-flight counts, the load reorder
// queue's per-thread ready lists, split accesses and the statistics'
// histogram length.
#pragma once

#include <cstdint>

struct CoreIOP;
struct CycleCoreConfig;
struct InstExecuteQ;
struct InstIssueQ;
struct InstrInfo;
struct MemOP;
struct MMU;
struct ResPool;

int bit_count(uint32_t x);
// -1 for 0.
int lowest_set_bit(uint32_t x);

void ResPool_add_capacity(ResPool* pool, uint32_t n);

// Finish time of an operation that starts at `start` on the lane.
uint64_t CycleCore_value_latency(InstExecuteQ* lane, CoreIOP* op, const InstrInfo* info, uint64_t start);
// CoreIOP flag: finished early by its operand values.
constexpr uint64_t CORE_IOP_EARLY_FINISH = 1ull << 39;

// The head of the completion list, or none.
CoreIOP* ExecQ_pop_completion(InstExecuteQ* queue);
void ExecQ_release_unit(InstExecuteQ* queue);
void ExecQ_release_slot(InstExecuteQ* queue);

// The load reorder queue's ready lists (one per thread of the MMU).
void LRQ_mark_idle(MMU* mmu);
void LRQ_insert_by_seq(MMU* mmu, MemOP* op);
void LRQ_remove(MMU* mmu, MemOP* op);
void LRQ_flush_from_seq(MMU* mmu, uint32_t thread_index, uint64_t seq);

// Searches of the store reorder queue for the op's thread, oldest first,
// up to the first entry not older than the op: an older reservation, an
// older entry in the same L1 data line, an older matchable entry whose
// match word agrees; and whether the queue's head is older than the op.
int SRQ_older_flagged(const MMU* mmu, const MemOP* op);
int SRQ_older_same_line(const MMU* mmu, const MemOP* op);
int SRQ_older_masked_match(const MMU* mmu, const MemOP* op);
int SRQ_head_older(const MMU* mmu, const MemOP* op);

// Split accesses: to the second part (returns the first part's length) and
// back to the whole.
int MemOp_second_part(MemOP* op);
void MemOp_first_part(MemOP* op);

// The issue queue an operation goes to by its map word: one queue, the
// less used of two (or, with iq_toggle, the two by turns of the operation's
// unit class), or the least used of a mask of queues; with
// per_thread_issueq the queue of its thread. -1 for none.
struct IssueQChoice {
  uint8_t toggle[8];  // per unit class
};
int IssueQueue_choose(const CycleCoreConfig* config, const InstIssueQ* iqs, uint32_t word, const CoreIOP* op,
                      uint8_t unit_class, IssueQChoice* choice);
// d1_issue_bypass when the wake list is empty or its head is due after the
// next cycle, else 0.
int IssueQueue_may_bypass(const InstIssueQ* queue, const CycleCoreConfig* config, uint64_t now);
// Takes the operation's element out of the lane's element ring; 1 when found.
int ExecQ_ring_remove(InstExecuteQ* queue, CoreIOP* op);

// Histogram words of a thread's statistics.
uint32_t ThreadStats_histogram_words(const CycleCoreConfig* config);
