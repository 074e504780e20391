// The fetch job's work of one core cycle for one thread, apart from the job
// that loops over it (VORBEL_ADVANCE, core_pipeline.h): fixtures drive it a
// cycle at a time.
#pragma once

#include <cstdint>

struct CoreIOP;
struct CycleThreadState;
struct IFetchUnit;
struct IOPDesc;
struct MemAccess;
struct tsim_counter;

// What the fetch job keeps between cycles: its current fetch descriptor
// and the scratch record its translations report into.
struct MemOP;

struct FetchJobState {
  IOPDesc* descriptor;
  CoreIOP* scratch;
  MemOP* miss_record;  // where a filed instruction-ERAT miss's translation reports
  uint32_t preds;  // branch predictions made this cycle
  // Cycles the job sleeps through, known to pick no running thread: from
  // idle_from up to idle_until (0: it sleeps through none), after which the
  // round-robin position is idle_rr. A sleep that only a wake ends waits on
  // idle (made when first needed).
  uint64_t idle_from, idle_until;
  uint16_t idle_rr;
  tsim_counter* idle;
};

// Fetch's own memo of the decoder's answers, indexed by the word's address,
// so that the words of a fetch sit side by side in it. An entry holds a
// word and its record index + 1 (0: empty), as the decoder's own memo
// does: the index is the decoder's for the word, whatever its address.
struct FetchDecodeEntry {
  uint32_t word;
  uint32_t index_plus_one;
};
constexpr uint32_t FETCH_DECODE_ENTRIES = 1024;

// What the fetch stage keeps for a machine, shared by its cores (each
// core's fetch_memo points at it): the number of the last fetched
// instruction and the decode memo.
struct FetchMemo {
  uint64_t sequence;  // one number per fetched instruction of the machine
  FetchDecodeEntry decode[FETCH_DECODE_ENTRIES];
};

// What the job does after a cycle's work.
enum FetchNext : int {
  FETCH_NEXT_CYCLE = 0,  // wait one core cycle
  FETCH_RETRY_NOW = 1,   // try again in the same cycle (a perfect-cache miss)
};

void FetchJobState_init(FetchJobState* state, CycleThreadState* thread);
void FetchJobState_free(FetchJobState* state);
// One fetch for the thread the policy chose.
FetchNext IFU_fetch_cycle(IFetchUnit* unit, CycleThreadState* thread, FetchJobState* state);

// The fetch job sleeps through cycles that cannot fetch. Whatever may let a
// thread of the unit fetch sooner (a thread that starts, a resume time that
// moves, an entry that leaves a full fetch buffer, a flush of the buffer, a
// mode switch asked for) calls this: a sleeping job is woken for
// the first of those cycles whose turn has not yet come.
void IFetchUnit_wake(IFetchUnit* unit);
void CycleThread_fetch_may_change(CycleThreadState* thread);

// The instruction cache's lookup of a fetch: 1 hit with the words, 0 miss.
// None installed: every cacheable fetch hits, its words read through the
// memory map.
typedef int (*ICache_LookupFn)(CycleThreadState* thread, const MemAccess* access, uint32_t* words);
extern ICache_LookupFn ICache_lookup_hook;
