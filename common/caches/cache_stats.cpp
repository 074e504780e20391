// The statistics report lines of one cache and the status dump of its
// queues and gates.
#include "common/caches/cache_stats.h"

#include "common/caches/cache_config.h"
#include "common/caches/cache_events.h"
#include "common/processor/config/mcm_record.h"

#include "common/tsim/src/tsim.h"
#include "common/tsim/src/tsim_gate.h"
#include "common/utils/sim_error.h"

namespace {

// Prints a cache's counters as report lines and the present state of its gates and queues as a
// status dump. Cache_print_stats derives totals, rates and averages from the raw counters in the
// store's statistics, with Quotient guarding the divisions against a zero count.
// Cache_print_status joins the asynchronous and the gate dump, which can also be called alone. The
// printing code only reads: it resets no counter and enters no gate, so the dump shows the values
// found at the moment of the call.
double Quotient(double dividend, uint64_t divisor) {
  return divisor ? dividend / static_cast<double>(divisor) : 0.0;
}

// Converts the unsigned counters to the type that the %lld formats expect.
long long L(uint64_t value) { return static_cast<long long>(value); }

// A maximum of 4 reached 5 times in 20 samples with a length sum of 30 prints 25.00 percent at
// maximum and an average of 1.50. Set_Cache_Queue_Stat counts the joining request in each length,
// so the average describes the queue as requests join it, not its length over time.
void QueueLines(const char* prefix, const char* queue, uint64_t max, uint64_t at_max, uint64_t samples,
                uint64_t total) {
  MESSAGE("%s %s queue max: %lld\n", prefix, queue, L(max));
  MESSAGE("%s %s queue percentage at max: %.2f (%lld out of %lld samples)\n", prefix, queue,
          Quotient(100.0 * static_cast<double>(at_max), samples), L(at_max), L(samples));
  MESSAGE("%s %s queue avg: %.2f\n", prefix, queue, Quotient(static_cast<double>(total), samples));
}

// Gives the word placed before "held"; a gate in use gives an empty word, so the line then shows
// two spaces.
const char* HeldWord(const tsim_gate* gate) { return gate->in_use ? "" : "NOT"; }

}  // namespace

void Cache_print_stats(CacheImp_s* cache, const char* prefix) {
  const cs_CacheStats_s& s = cache->store->stats;
  const uint64_t misses = s.read_misses + s.write_misses;
  const uint64_t hits = s.read_hits + s.write_hits;
  MESSAGE("%s miss read: %lld\n", prefix, L(s.read_misses));
  MESSAGE("%s miss write: %lld\n", prefix, L(s.write_misses));
  // Averaged over read and write misses together, since the store keeps one service time sum for
  // both.
  MESSAGE("%s miss avg service time: %.2f\n", prefix, Quotient(static_cast<double>(s.miss_service_time), misses));
  MESSAGE("%s miss total: %lld\n", prefix, L(misses));
  MESSAGE("%s hit read: %lld\n", prefix, L(s.read_hits));
  MESSAGE("%s hit write: %lld\n", prefix, L(s.write_hits));
  MESSAGE("%s hit total: %lld\n", prefix, L(hits));
  // The divisor is the reads alone, hits and misses: 1 miss and 3 hits print 25.00%. The write
  // rate below uses the writes alone, and the total rate uses both.
  MESSAGE("%s miss rate read: %.2f%%\n", prefix,
          Quotient(100.0 * static_cast<double>(s.read_misses), s.read_misses + s.read_hits));
  MESSAGE("%s miss rate write: %.2f%%\n", prefix,
          Quotient(100.0 * static_cast<double>(s.write_misses), s.write_misses + s.write_hits));
  MESSAGE("%s miss rate total: %.2f%%\n", prefix, Quotient(100.0 * static_cast<double>(misses), misses + hits));
  MESSAGE("%s eviction hit: %lld\n", prefix, L(s.eviction_hits));
  MESSAGE("%s eviction miss: %lld\n", prefix, L(s.eviction_misses));
  MESSAGE("%s eviction total: %lld\n", prefix, L(s.eviction_hits + s.eviction_misses));
  MESSAGE("%s castout dirty: %lld\n", prefix, L(s.castouts_dirty));
  MESSAGE("%s castout clean: %lld\n", prefix, L(s.castouts_clean));
  MESSAGE("%s castout accepted: %lld\n", prefix, L(s.castouts_accepted));
  QueueLines(prefix, "co", s.co_queue_max, s.co_queue_at_max, s.co_queue_samples, s.co_queue_total);
  QueueLines(prefix, "rc", s.rc_queue_max, s.rc_queue_at_max, s.rc_queue_samples, s.rc_queue_total);
  MESSAGE("%s push queue lengths:\n", prefix);
  QueueLines(prefix, "push", s.push_queue_max, s.push_queue_at_max, s.push_queue_samples, s.push_queue_total);
  MESSAGE("%s snoop interventions: %lld\n", prefix, L(s.snoop_interventions));
  MESSAGE("%s snoop pushes: %lld\n", prefix, L(s.snoop_pushes));
  MESSAGE("%s snoop invalidates: %lld\n", prefix, L(s.snoop_invalidates));
  MESSAGE("%s snoop total: %lld\n", prefix, L(s.snoop_total));
}

// The first two values are plain integers of the cache, while the not-committed ones are counters
// that must be read through counter_value.
void Cache_print_async_status(CacheImp_s* cache) {
  MESSAGE("\t==> asynch_loads_accepted_but_not_yet_committed %d\n", cache->async_loads);
  MESSAGE("\t==> asynch_stores_accepted_but_not_yet_committed %d\n", cache->async_stores);
  MESSAGE("\t==> loads_issued_but_not_yet_committed_counter %d\n", counter_value(&cache->loads_not_committed));
  MESSAGE("\t==> stores_issued_but_not_yet_committed_counter %d\n", counter_value(&cache->stores_not_committed));
  MESSAGE("\t==> issue gate is %s held\n", HeldWord(&cache->issue_gate));
}

void Cache_print_gate_status(CacheImp_s* cache) {
  MESSAGE("\t==> DIR_CPU gate is %s held with %d waiters.\n", HeldWord(&cache->dir_cpu_gate),
          jobq_length(&cache->dir_cpu_gate.queue));
  tsim_pgatebox* box = &cache->gatebox;
  MESSAGE("\t==> PgateBox:pgate0 with %d entries\n", box->n);
  bool any = false;
  // Visits the gate of each congruence set but prints just those in use, so a large cache gives a
  // short list; the flag lets the line below say so when none is held.
  for (int32_t set = 0; set < box->n; set++) {
    tsim_gate* gate = pgatebox_gate(box, set);
    if (!gate->in_use) continue;
    any = true;
    MESSAGE("\t\t==> CongruenceSet %d is held with %d waiters.\n", set, jobq_length(&gate->queue));
  }
  if (!any) MESSAGE("\t\t==> No Congruence Sets held.\n");
  // The main gate admits several users at once, up to its capacity. Its in_use is the same number
  // that Set_Cache_Queue_Stat samples as the read-claim queue.
  tsim_pgate* pgate = pgatebox_main(box);
  MESSAGE("\t==> PgateBox:pgate1 allows %d simultaneous users, has %d users with %d waiters.\n",
          static_cast<int>(pgate->capacity), static_cast<int>(pgate->in_use), jobq_length(&pgate->queue));
}

void Cache_print_status(CacheImp_s* cache) {
  MESSAGE("Status for cache %s\n", cache->store->name);
  Cache_print_async_status(cache);
  Cache_print_gate_status(cache);
}

// Reached from the inline Set_Cache_Queue_Stat when the kind lies outside 0 to 2; that function
// then returns without sampling, so the event table is never indexed out of range.
void Cache_queue_stat_unknown(int) {
  FATAL_ERROR("common/caches/cache_stats.h", __LINE__, "Unknown queue type passed to Set_Cache_Queue_Stat");
}
