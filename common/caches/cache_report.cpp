// The statistics report of every processor's caches, its export and reset,
// and the status dumps.
#include "common/caches/cache_report.h"

#include <cstdio>
#include <vector>

#include "common/caches/cache_access.h"
#include "common/caches/cache_chip_hooks.h"
#include "common/caches/cache_stats.h"
#include "common/machines/record/machine_record.h"
#include "common/processor/config/mcm_record.h"
#include "common/utils/sim_error.h"

namespace {

using ll = long long;

void PrintStats(CacheImp_s* cache) {
  // No duplicate check is made here, so a cache reached through two handles would be printed
  // twice; callers use this directly only for the L1 caches.
  if (cache && cache->store) Cache_print_stats(cache, cache->store->name);
}

// A shared cache is printed by the first of its processors only.
void PrintOnce(CacheImp_s* cache) {
  if (!cache || !cache->store || !cache->store->stats_print) return;
  // The flag is cleared before printing, so the next handle that shares the cache returns above.
  // With two handles on one L2, the first prints it and the second finds 0.
  cache->store->stats_print = 0;
  PrintStats(cache);
}

void MarkForPrint(CacheImp_s* cache) {
  if (cache && cache->store) cache->store->stats_print = 1;
}

void ClearCounters(CacheImp_s* cache) {
  // Only the counters are zeroed. stats_print lies outside them in the store, so a reset leaves
  // the print-once marks alone, and clearing a shared cache several times does no harm.
  if (cache && cache->store) cache->store->stats = cs_CacheStats_s{};
}

std::vector<cache_s*> Handles(GenericMachine* machine) {
  std::vector<cache_s*> handles;
  // The lambda captures nothing because the callback is a plain function pointer; the vector
  // travels through the context argument. The collected pointers lead into each MCM's own handle
  // array and are not owned.
  Cache_for_each_handle(
      machine, [](cache_s* h, void* context) { static_cast<std::vector<cache_s*>*>(context)->push_back(h); },
      &handles);
  return handles;
}

void AppendCounts(std::string& out, CacheImp_s* cache) {
  if (!cache || !cache->store) return;
  const cs_CacheStats_s& s = cache->store->stats;
  const char* name = cache->store->name;
  char text[512];
  // Accesses are derived as hits plus misses: 90 read hits and 10 read misses give read_accesses
  // 100 and read_misses 10. The trailing blank separates this record from the next one appended.
  snprintf(text, sizeof text, "%s_read_accesses %lld %s_read_misses %lld %s_write_accesses %lld %s_write_misses %lld ",
           name, static_cast<ll>(s.read_hits + s.read_misses), name, static_cast<ll>(s.read_misses), name,
           static_cast<ll>(s.write_hits + s.write_misses), name, static_cast<ll>(s.write_misses));
  out += text;
}

// The chip's caches of every MCM whose hierarchy is built.
void ForEachMcm(GenericMachine* machine, void (*fn)(MCM* mcm)) {
  // A null machine is accepted, which lets callers without an MCM pass one on and get no calls.
  if (!machine || !machine->mcms) return;
  for (int32_t m = 0; m < machine->mcm_count; m++)
    if (machine->mcms[m] && machine->mcms[m]->caches_built) fn(machine->mcms[m]);
}

}  // namespace

void Cache_for_each_handle(GenericMachine* machine, void (*fn)(cache_s* handle, void* context), void* context) {
  if (!machine || !machine->mcms) return;
  for (int32_t m = 0; m < machine->mcm_count; m++) {
    MCM* mcm = machine->mcms[m];
    if (!mcm || !mcm->caches) continue;
    for (uint32_t i = 0; i < mcm->caches->handle_count; i++) fn(&mcm->caches->handles[i], context);
  }
}

void Cache_print_all_stats(MCM* mcm) {
  MESSAGE("\n:::Begin Cache Statistics:::\n");
  MESSAGE("==============================\n");
  // Without an MCM the list is empty, and only the banners are printed.
  const std::vector<cache_s*> handles = Handles(mcm ? mcm->machine : nullptr);
  for (cache_s* h : handles) {
    PrintStats(h->l1d);
    PrintStats(h->l1i);
  }
  // The L2 and L3 passes run apart from the L1 loop so that the shared caches are grouped by level
  // after all L1 output.
  for (cache_s* h : handles) PrintOnce(h->l2);
  for (cache_s* h : handles) PrintOnce(h->l3);
  ForEachMcm(mcm ? mcm->machine : nullptr, Cache_Chip_Hooks.print_stats);
  MESSAGE("\n:::End Cache Statistics:::\n");
  MESSAGE("============================\n");
  // The marks are raised again only after both passes. Raising one inside the loops would let a
  // later handle print the same shared cache again.
  for (cache_s* h : handles) {
    MarkForPrint(h->l2);
    MarkForPrint(h->l3);
  }
}

void Cache_reset_all_stats(MCM* mcm) {
  for (cache_s* h : Handles(mcm ? mcm->machine : nullptr))
    for (CacheImp_s* c : {h->l1d, h->l1i, h->l2, h->l3}) ClearCounters(c);
  ForEachMcm(mcm ? mcm->machine : nullptr, Cache_Chip_Hooks.reset_stats);
}

void Cache_print_processor_status(cache_s* handle) {
  // The L3 is neither needed nor dumped.
  if (!handle || !handle->l1i || !handle->l1d || !handle->l2) return;
  Cache_print_status(handle->l1i);
  Cache_print_status(handle->l1d);
  Cache_print_status(handle->l2);
}

void Cache_status_all(GenericMachine* machine) {
  // Nothing filters duplicates here, so an L2 shared by several handles is dumped once for each of
  // them.
  for (cache_s* h : Handles(machine))
    for (CacheImp_s* c : {h->l1i, h->l1d, h->l2})
      if (c) Cache_print_status(c);
}

std::string Cache_export_stats(GenericMachine* machine) {
  std::string out;
  const std::vector<cache_s*> handles = Handles(machine);
  for (cache_s* h : handles) {
    AppendCounts(out, h->l1d);
    AppendCounts(out, h->l1i);
  }
  // A shared cache is listed once.
  std::vector<CacheImp_s*> done;
  // Duplicates are found by comparing pointers with those already listed, not through stats_print,
  // so an export never disturbs the marks of the printed report.
  auto once = [&](CacheImp_s* c) {
    if (!c) return;
    for (CacheImp_s* d : done)
      if (d == c) return;
    done.push_back(c);
    AppendCounts(out, c);
  };
  for (cache_s* h : handles) once(h->l2);
  for (cache_s* h : handles) once(h->l3);
  return out;
}
