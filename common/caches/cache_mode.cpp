// The caches across a change of simulation mode.
#include "common/caches/cache_mode.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "common/caches/cache_access.h"
#include "common/caches/cache_chip_hooks.h"
#include "common/caches/cache_hierarchy.h"
#include "common/caches/cache_stats.h"
#include "common/machines/machine/machine_modes.h"
#include "common/machines/record/machine_record.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/config/mcm_record.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"

namespace {

// Modes are compared by number: up to 6 they are functional, 7 to 12 use the caches, and 10 to 12
// are also timed. Modes 7 to 9 sit between the two bounds, so a move from 7 to 10 skips the flush
// in Cache_switch_mode and reaches its building loop.
constexpr int32_t kLastFunctionalMode = 6;
constexpr int32_t kFirstTimedMode = 10;  // FULL, CACHE_ONLY, CYCLE
constexpr int32_t kLastCacheMode = 12;

void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Trace(const char* format, ...) {
  // Longer text is cut to 255 characters, as vsnprintf keeps within the buffer and ends it with a
  // null.
  char text[256];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // The finished text goes through "%s", so a percent sign inside it is not read as a format
  // again.
  DEBUG_MESSAGE("SIM_MODE", nullptr, nullptr, "%s", text);
}

// The MCMs of the machine, or none after the fatal message.
bool HaveMcms(GenericMachine* machine) {
  // The pointer decides, not mcm_count: a machine with an mcms array and a count of 0 passes, and
  // its loops then run zero times.
  if (machine->mcms) return true;
  FATAL_ERROR("common/machines/generic_machine", __LINE__, "bad mcm number: %d", 0);
  return false;
}

// Calls the function on every processor's handle of every MCM.
template <typename Fn>
void ForEachHandle(GenericMachine* machine, Fn fn) {
  // The machine itself must not be null here. A cache shared by several handles is passed once for
  // each of them, so the function must bear repetition or keep its own record, as
  // Cache_reload_from_memory does.
  if (!HaveMcms(machine)) return;
  for (int32_t m = 0; m < machine->mcm_count; m++) {
    MCM* mcm = machine->mcms[m];
    // An MCM whose caches have not been made yet has no handles to walk.
    if (!mcm || !mcm->caches) continue;
    for (uint32_t i = 0; i < mcm->caches->handle_count; i++) fn(&mcm->caches->handles[i]);
  }
}

// A port with a null sim counts as empty. Otherwise both a message still queued and a job now
// running make it busy, since a job already taken off the queue may still change the cache.
bool PortBusy(const tsim_port* port) { return port->sim && (port->pending_head || port->running); }

}  // namespace

// A level that a processor lacks is a null pointer and counts as idle.
bool Cache_is_idle(const CacheImp_s* cache) {
  if (!cache) return true;
  return cache->async_loads <= 0 && cache->async_stores <= 0 && !PortBusy(&cache->rc_port) &&
         !PortBusy(&cache->evict_port);
}

void Cache_wait_idle(CacheImp_s* cache) {
  // A null cache is accepted, so callers can hand over every level of a handle unchecked.
  if (!cache || !tsim_current_job()) return;
  GenericMachine* machine = cache->mcm ? cache->mcm->machine : nullptr;
  const time_domain* clock = machine ? machine->base_domain : nullptr;
  // With no base clock there is no cycle to wait for, so the call returns without waiting.
  if (!clock) return;
  while (cache->async_loads > 0 || cache->async_stores > 0) Cache_delay_cycles(1, clock);
  while (PortBusy(&cache->rc_port) || PortBusy(&cache->evict_port)) Cache_delay_cycles(1, clock);
}

void Cache_quiesce_all(GenericMachine* machine) {
  // Caches are drained one after another, the L1s before the L2 and the L3, and each wait may let
  // simulated time pass.
  ForEachHandle(machine, [](cache_s* h) {
    Cache_wait_idle(h->l1i);
    Cache_wait_idle(h->l1d);
    Cache_wait_idle(h->l2);
    Cache_wait_idle(h->l3);
  });
}

void Cache_write_back_all(GenericMachine* machine) {
  // A shared cache met again through another handle has only invalid lines by then, so the second
  // pass writes nothing.
  ForEachHandle(machine, [machine](cache_s* h) {
    Cache_write_back_all_lines(machine, h->l1i);
    Cache_write_back_all_lines(machine, h->l1d);
    Cache_write_back_all_lines(machine, h->l2);
    Cache_write_back_all_lines(machine, h->l3);
  });
}

void Cache_write_back_modified(GenericMachine* machine) {
  // Below mode 7 memory is already the working copy. The mcms test comes first here because
  // ForEachHandle would raise a fatal error for a machine without them.
  if (!machine || machine->mode < 7 || !machine->mcms) return;
  auto write_back = [](CacheImp_s* cache) {
    // A store-through cache is left out: its writes have already gone down, so it holds no newer
    // bytes than the level below.
    if (!cache || !cache->store || (cache->flags & CACHE_FLAG_STORE_THROUGH)) return;
    cs_CacheStore_s* cs = cache->store;
    MemoryClient client{};
    client.mcm = cache->mcm;
    const int64_t size = static_cast<int64_t>(cs_line_size(cs));
    // Castouts and pushes still queued hold lines the store has given up;
    // a line the store holds again is newer, so the store goes last.
    for (CacheQueue* q : {&cache->castout_queue, &cache->push_queue}) {
      for (int32_t i = 0; i < q->size && q->entries; i++) {
        const CacheQueueEntry_s& e = q->entries[i];
        // An entry counts only while it names a block, has data and still has unfinished requests;
        // a finished one may hold bytes older than memory's.
        if (e.mem_block == CACHE_FREE_BLOCK || !e.data || counter_value(&e.unfinished) == 0) continue;
        // The state saved in the entry decides, so a clean castout writes nothing.
        if (cs_state_is_dirty(e.line_state)) PA_copy_buffer_directly_to(&client, e.mem_block, e.data, size, 0);
      }
    }
    for (uint32_t line = 0; line < cs_total_lines(cs); line++) {
      uint64_t tag = 0;
      // The tag comes back as the line's full address and is used directly as the memory address.
      // Nothing here alters the line, so repeating this for a shared cache does no more than write
      // the same bytes again.
      if (!cs_state_is_dirty(cs_line_tag_state(cs, static_cast<int>(line), &tag))) continue;
      PA_copy_buffer_directly_to(&client, tag, cs_line_data(cs, static_cast<int>(line)), size, 0);
    }
  };
  ForEachHandle(machine, [&](cache_s* h) {
    write_back(h->l2);
    write_back(h->l3);
  });
}

void Cache_reload_from_memory(GenericMachine* machine) {
  if (!machine || machine->mode < 7 || !machine->mcms) return;
  // Caches already reloaded, so that one shared by several handles is copied from memory once.
  std::vector<const CacheImp_s*> done;
  auto reload = [&](CacheImp_s* cache) {
    if (!cache || !cache->store) return;
    for (const CacheImp_s* seen : done)
      if (seen == cache) return;
    done.push_back(cache);
    cs_CacheStore_s* cs = cache->store;
    MemoryClient client{};
    client.mcm = cache->mcm;
    const int64_t size = static_cast<int64_t>(cs_line_size(cs));
    for (uint32_t line = 0; line < cs_total_lines(cs); line++) {
      uint64_t tag = 0;
      if (cs_line_tag_state(cs, static_cast<int>(line), &tag) == cs_State_Invalid) continue;
      // A line may be cached for an address without simulated memory behind it; there is nothing
      // to copy, so it keeps its bytes.
      if (!Cache_in_simulated_memory(machine, tag)) continue;
      // Even a modified line is overwritten. It stays modified, and its later write-back returns
      // the same bytes to memory.
      PA_copy_buffer_directly_from(&client, tag, cs_line_data(cs, static_cast<int>(line)), size, 0);
    }
    // A castout or push not yet done would write its older bytes later.
    for (CacheQueue* q : {&cache->castout_queue, &cache->push_queue}) {
      for (int32_t i = 0; i < q->size && q->entries; i++) {
        CacheQueueEntry_s& e = q->entries[i];
        if (e.mem_block == CACHE_FREE_BLOCK || !e.data || counter_value(&e.unfinished) == 0) continue;
        if (!Cache_in_simulated_memory(machine, e.mem_block)) continue;
        PA_copy_buffer_directly_from(&client, e.mem_block, e.data, size, 0);
      }
    }
  };
  ForEachHandle(machine, [&](cache_s* h) {
    reload(h->l1i);
    reload(h->l1d);
    reload(h->l2);
    reload(h->l3);
  });
}

// Unlike Cache_write_back_modified, this leaves every line invalid. A store-through cache is
// emptied too, only without the writes.
void Cache_write_back_all_lines(GenericMachine*, CacheImp_s* cache) {
  if (!cache || !cache->store) return;
  cs_CacheStore_s* cs = cache->store;
  // A buffer of this cache's own line, whatever its size.
  std::vector<uint8_t> data(cs_line_size(cs));
  MemoryClient client{};
  client.mcm = cache->mcm;
  const bool through = (cache->flags & CACHE_FLAG_STORE_THROUGH) != 0;
  for (uint32_t line = 0; line < cs_total_lines(cs); line++) {
    uint64_t tag = 0;
    if (cs_line_tag_state(cs, static_cast<int>(line), &tag) == cs_State_Invalid) continue;
    // One call copies the line out, makes it invalid and returns the state it had before. The
    // dirty test must use that returned state, as the store now says invalid.
    const uint32_t state = cs_replace_state(cs, static_cast<int>(line), tag, data.data(), cs_State_Invalid);
    if (cs_state_is_dirty(state) && !through)
      PA_copy_buffer_directly_to(&client, tag, data.data(), static_cast<int64_t>(data.size()), 0);
  }
}

void Cache_switch_mode(GenericMachine* machine, int new_mode) {
  if (!machine) return;
  const int32_t old_mode = machine->mode;
  const bool trace = DebugFlag_IsOn(DEBUG_SIM_MODE);
  if (trace) {
    const char* name = SimulationMode_Name(new_mode);
    Trace("Cache_switch_mode (common): switching to %s", name ? name : "?");
  }
  // Staying in the same cache mode, such as 10 to 10, keeps the caches and their contents as they
  // are.
  if (old_mode > kLastFunctionalMode && old_mode <= kLastCacheMode && new_mode == old_mode) {
    if (trace) Trace("Cache_switch_mode (common): no change required (FULL/FULL).");
    return;
  }
  // Leaving the caches for a functional mode, or a timed cache mode for
  // any other: the functional modes read memory, so it must hold the
  // newest data.
  if ((old_mode >= kFirstTimedMode && new_mode != old_mode) ||
      (old_mode > kLastFunctionalMode && new_mode <= kLastFunctionalMode)) {
    if (trace) Trace("Cache_switch_mode (common): quiescing caches for machine.");
    // Waiting comes before flushing: a store that landed after its line was written back would
    // leave newer data in a cache than in memory.
    Cache_quiesce_all(machine);
    if (machine->mcms)
      for (int32_t m = 0; m < machine->mcm_count; m++) {
        if (trace) Trace("Cache_switch_mode (common): quiescing SPC caches for mcm %d.", m);
        if (machine->mcms[m]) Cache_Chip_Hooks.quiesce(machine->mcms[m]);
      }
    if (trace) Trace("Cache_switch_mode (common): flushing caches for machine.");
    Cache_write_back_all(machine);
    if (machine->mcms)
      for (int32_t m = 0; m < machine->mcm_count; m++) {
        if (trace) Trace("Cache_switch_mode (common): flushing SPC caches for mcm %d.", m);
        // The chip's own caches are written back after the processors' caches, once per MCM.
        if (machine->mcms[m]) Cache_Chip_Hooks.write_back(machine->mcms[m]);
      }
    // Going from 12 to 3 ends here, and so does 10 to 11: the caches are emptied but stay built.
    return;
  }
  if (old_mode <= kLastFunctionalMode && new_mode <= kLastFunctionalMode) {
    if (trace) Trace("Cache_switch_mode (common): no change required (OFF/NONE/SLEEP).");
    return;
  }
  // Reached when going from a functional mode to a cache mode, for instance 3 to 10, or from 7, 8
  // or 9 to another mode above 6.
  if (!HaveMcms(machine)) return;
  for (int32_t m = 0; m < machine->mcm_count; m++) {
    MCM* mcm = machine->mcms[m];
    // Caches built by an earlier switch are kept, so only the first entry into a cache mode pays
    // for building them.
    if (!mcm || mcm->caches_built) continue;
    if (trace) Trace("Cache_switch_mode (common): turn on caches for mcm %d.", m);
    Cache_hierarchy_init_once(mcm);
  }
}
