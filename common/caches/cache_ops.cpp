// The operation table: the slot names, the dispatch, the filling rules and
// the operations that pass a request down to a cache or to memory.
#include "common/caches/cache_ops.h"

#include <cstring>

#include "common/caches/cache_ops_later.h"
#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"

namespace {

// Indexed by slot number, so the order must follow the SLOT_ constants; a shifted entry would make
// Cache_dispatch report the wrong operation.
const char* const kSlotMessageNames[CACHE_OPERATION_SLOTS] = {
    "CachSizedRead*", "CachSizedWrite*", "CO_NC_Sized_Read", "CO_NC_Sized_Write", "CacheReadAndReserve*",
    "CacheWrite*", "Cache_isync*", "Cache_dcbf*", "CO_Sync", "CO_Touch_Line_Read", "CO_Touch_Line_Write",
    "CO_Zero_Line", "CO_Store_line", "Cache_icbi*", "CacheStateLookup", "CO_Locked_Line_Allocate",
    "CO_Locked_Line_Reload", "CO_DMA_Line_Store", "CO_Load_Line_Read*", "slot 19", "CO_Castout_Line*",
    "slot 21", "CO_Register_Cache*", "CO_Accept_Castout*", "slot 24", "slot 25", "CO_Evict_Line*",
    "CO_Get_Snoop_Response*", "CO_Is_In_Snoop_Queue*", "CO_Set_Snoop_Result*", "CO_Do_Special_Request*",
    "CO_Get_Line_Write_bottom_*", "CO_Get_Line_Read_bottom_*", "CO_Flush_Line_bottom*", "CO_Store_Line_bottom*",
    "CO_NC_Sized_Read_bottom_*", "CO_NC_Sized_Write_bottom*", "CO_Push_Line_bottom_*",
    "CO_Castout_Line_bottom_*", "CO_Invalidate_Instruction_Line_bottom*", "CO_Sized_Write_bottom",
    "CO_Write_bottom", "CO_Sync_bottom*", "CO_Zero_Line_bottom*", "Co_Set_Reservation_Bottom*",
    "Co_Lookup_Reservation_Bottom*", "Co_Kill_Reservation_Bottom*",
};

// True only when all the given bits are set, not just one of them.
bool Has(uint32_t flags, uint32_t bits) { return (flags & bits) == bits; }

// ---- Small operations.

int Isync_nothing(CacheImp_s*, CacheOpArgs*) { return 0; }
// Fills slots that callers dispatch even where there is nothing to do below; an empty slot would
// raise an internal error.
int Nothing_below(CacheImp_s*, CacheOpArgs*) { return 0; }

// Entering and leaving the gate makes a touch wait while CO_Sync_imp holds it to drain the pushes.
// No line is looked up or fetched.
int Touch_line(CacheImp_s* cache, CacheOpArgs*) {
  gate_enter(&cache->touch_gate);
  gate_leave(&cache->touch_gate);
  return 0;
}

// The state comes back twice, as the result and through state_out. Without an access the result is
// 0 and state_out is left untouched.
int State_lookup(CacheImp_s* cache, CacheOpArgs* args) {
  if (!args->access) return 0;
  uint32_t state = 0;
  cs_lookup(cache->store, args->access->ea, args->access->ra, &state);
  if (args->state_out) *args->state_out = state;
  return static_cast<int>(state);
}

int Register_upper(CacheImp_s* lower, CacheOpArgs* args) {
  UpperCache_register(lower, args->requester);
  // The answer travels in the argument record, where CO_Register_Cache picks it up.
  args->descr_out = lower->descr;
  return 0;
}

// ---- A cache below.

int Read_bottom_cache(CacheImp_s* cache, CacheOpArgs* args) {
  // A castout or push of this line still queued here has newer bytes than the lower cache, so it
  // must finish before the line is asked for again.
  Cache_wait_line_free(cache, args->line_address);
  // Working on a copy keeps the caller's requester as it was. Results written through pointers
  // still reach the caller, but plain fields set in the copy do not.
  CacheOpArgs down = *args;
  down.requester = cache;
  down.from_upper = 1;
  return Cache_dispatch(cache->lower, SLOT_CO_Load_Line_Read, &down);
}

// The line as an access of its own: the line address, the line's length,
// coherent.
MemAccess LineAccess(const CacheImp_s* cache, uint64_t line_address) {
  MemAccess a = MemAccess_Template;
  // At line level the original effective address is not known, so the line address stands in for
  // all three.
  a.ea = a.origin_ea = a.ra = line_address;
  // The length field is a signed 16-bit number, so a line must be shorter than 32768 bytes.
  a.length = static_cast<int16_t>(cache->line_size);
  a.wimg = MEM_WIMG_M;
  return a;
}

// Builds the line-sized access that the lower operation expects. If this cache does not hold the
// line, the state stays 0 and there is no warning. The result is 0 whatever the lower cache
// returns.
int Store_or_flush_bottom_cache(CacheImp_s* cache, CacheOpArgs* args, int slot, const char* warning) {
  uint32_t state = 0;
  cs_find_real(cache->store, args->line_address, &state, nullptr);
  if (cs_state_is_dirty(state)) WARNING(2, "%s", warning);
  MemAccess access = LineAccess(cache, args->line_address);
  CacheOpArgs down = *args;
  down.requester = cache;
  // Points at a local, so the lower operation must be done with it when it returns.
  down.access = &access;
  Cache_dispatch(cache->lower, slot, &down);
  return 0;
}

int Store_bottom_cache(CacheImp_s* cache, CacheOpArgs* args) {
  return Store_or_flush_bottom_cache(
      cache, args, SLOT_CO_Store_line,
      "WriteThrough caches with another cache below is not yet supported (CO_Store_Line_bottom_cache).");
}

int Flush_bottom_cache(CacheImp_s* cache, CacheOpArgs* args) {
  return Store_or_flush_bottom_cache(
      cache, args, SLOT_Cache_dcbf,
      "WriteBack caches with another cache below is not yet supported (CO_Flush_Line_bottom_cache).");
}

// With the slot as a template argument, each use becomes a plain function that fits the operation
// table. The lower cache sees this cache as the requester, and its result is returned unchanged.
template <int Slot>
int Pass_below(CacheImp_s* cache, CacheOpArgs* args) {
  CacheOpArgs down = *args;
  down.requester = cache;
  return Cache_dispatch(cache->lower, Slot, &down);
}

// ---- Memory below.

void DirectRead(CacheImp_s* cache, CacheOpArgs* args) {
  // The flag is read once, so a begin message is matched by a finish message even if the flag
  // changes during the copy.
  const bool trace = DebugFlag_IsOn(DEBUG_CACHES);
  if (trace)
    DEBUG_MESSAGE("CACHES", nullptr, nullptr, "CRC#%lld: %s Cache: %s. Begin direct memory read.",
                  static_cast<long long>(args->sequence), "CO_Get_Line_Read_bottom_imp_memory", cache->store->name);
  PA_copy_buffer_directly_from(args->client, args->line_address, args->buffer, cache->line_size, 0);
  if (trace)
    DEBUG_MESSAGE("CACHES", nullptr, nullptr, "CRC#%lld: %s Cache: %s. Finished direct memory read.",
                  static_cast<long long>(args->sequence), "CO_Get_Line_Read_bottom_imp_memory", cache->store->name);
}

int Read_bottom_memory(CacheImp_s* cache, CacheOpArgs* args) {
  // Memory is older than a castout or push of the line still in the queues, so the read must wait
  // for them.
  Cache_wait_line_free(cache, args->line_address);
  if (args->buffer) DirectRead(cache, args);
  // A nonzero request_flag asks for a shared copy; otherwise the line is granted as exclusive.
  // This is set even when no buffer was given and nothing was read.
  if (args->state_out) *args->state_out = args->request_flag ? cs_State_S : cs_State_E;
  return 0;
}

int Write_bottom_memory(CacheImp_s* cache, CacheOpArgs* args) {
  Cache_wait_line_free(cache, args->line_address);
  int line = cs_find_real(cache->store, args->line_address, nullptr, nullptr);
  // All ones means the line is not held; any other value is its index in the store.
  if (args->index_out) *args->index_out = line == -1 ? ~uint64_t{0} : static_cast<uint64_t>(line);
  if (args->status_out) *args->status_out = 1;
  // Memory is read only when the line is missing. A held line may be newer than memory, so the
  // buffer is left alone and the caller must take the bytes from the store. The caller's state_out
  // is not written either, so its starting value stands.
  if (line == -1 && args->buffer)
    PA_copy_buffer_directly_from(args->client, args->line_address, args->buffer, cache->line_size, 0);
  return 0;
}

int Line_to_memory(CacheImp_s* cache, CacheOpArgs* args) {
  // Pushes and castouts bring their bytes in the buffer, as the line may already have left the
  // store.
  if (args->buffer) PA_copy_buffer_directly_to(args->client, args->line_address, args->buffer, cache->line_size, 0);
  return 0;
}

// A dirty line of this cache goes to memory.
int Store_or_flush_bottom_memory(CacheImp_s* cache, CacheOpArgs* args) {
  uint32_t state = 0;
  int line = cs_find_real(cache->store, args->line_address, &state, nullptr);
  // A missing or clean line needs no write. The bytes come from the store rather than from
  // args->buffer, and the line keeps its dirty state here.
  if (line != -1 && cs_state_is_dirty(state))
    PA_copy_buffer_directly_to(args->client, cs_line_base(cache->store, args->line_address),
                               cs_line_data(cache->store, line), cache->line_size, 0);
  return 0;
}

// Only the bytes of the access go to memory, not the whole line.
int Sized_write_memory(CacheImp_s*, CacheOpArgs* args) {
  if (args->access)
    Write_Mapped_Memory_Reg(args->client, args->access->ra, args->access->length, args->value, 0, 0);
  return 0;
}

}  // namespace

const char* Cache_slot_message_name(int slot) {
  // A number outside the table gives an empty string, so the result can be printed without a
  // check.
  return slot >= 0 && slot < CACHE_OPERATION_SLOTS ? kSlotMessageNames[slot] : "";
}

// The slot is used as an index unchecked and must lie within the table. Operations that a cache
// may lack are to be tested with Cache_has_operation first, as an empty slot is an internal error.
int Cache_dispatch(CacheImp_s* cache, int slot, CacheOpArgs* args) {
  CacheOpFn op = cache->ops[slot];
  if (!op) INTERNAL_ERROR(__FILE__, __LINE__, "Method %s not implemented!", kSlotMessageNames[slot]);
  return op(cache, args);
}

// Call this after Cache_fill_operations, which overwrites the slots its rules cover.
void Cache_set_operation(CacheImp_s* cache, int slot, CacheOpFn operation) { cache->ops[slot] = operation; }

// Returns the lower cache's descriptor. A victim cache gets no register operation from
// Cache_fill_operations, so it cannot serve as the lower cache here unless one is set by hand.
CacheDescr_s* CO_Register_Cache(CacheImp_s* lower, CacheImp_s* upper) {
  CacheOpArgs args{};
  args.requester = upper;
  Cache_dispatch(lower, SLOT_CO_Register_Cache, &args);
  return args.descr_out;
}

void Cache_wait_line_free(CacheImp_s* cache, uint64_t line_address) {
  // Only write-back data caches are looked at; for the others the call returns at once.
  if (!Has(cache->flags, CACHE_FLAG_DATA) || (cache->flags & CACHE_FLAG_STORE_THROUGH)) return;
  // An entry whose requests are all finished no longer holds the line; a
  // pass that had to wait looks again, as the line may have been queued anew.
  CacheQueue* const queues[] = {&cache->castout_queue, &cache->push_queue};
  // Ends only after a full pass over both queues without a wait. If a pass waits on entry 3 and
  // the line is meanwhile queued in entry 0, the next pass finds it there.
  for (bool waited = true; waited;) {
    waited = false;
    for (CacheQueue* q : queues) {
      for (int32_t i = 0; i < q->size && q->entries; i++) {
        CacheQueueEntry_s& e = q->entries[i];
        // A finished entry may still name the line, so the count of unfinished requests decides as
        // well as the address.
        if (e.mem_block != line_address || counter_value(&e.unfinished) == 0) continue;
        // Other jobs run during this wait and may refill entries already passed, which is why the
        // pass is repeated.
        counter_wait(&e.unfinished);
        waited = true;
      }
    }
  }
}

void Cache_flushall(GenericMachine* machine) {
  if (machine && machine->mode > 6) INTERNAL_ERROR(__FILE__, __LINE__, "Method Cache_flushall not implemented!");
}

// Flags, bottom and top must be set before this runs. It only fills slots and clears none, so a
// slot no rule covers keeps what it had, and an empty one makes Cache_dispatch fail. A
// store-through data cache above another cache, for example, gets Evict_Line and
// Sized_Write_bottom but neither a write claim nor a push.
void Cache_fill_operations(CacheImp_s* c) {
  const uint32_t f = c->flags, b = c->bottom;
  const bool data = f & CACHE_FLAG_DATA, insn = f & CACHE_FLAG_INSTRUCTION, nc = f & CACHE_FLAG_NC;
  const bool through = f & CACHE_FLAG_STORE_THROUGH, victim = f & CACHE_FLAG_VICTIM;
  // At most one of the three holds, so the rules for the bottoms below do not overwrite each
  // other.
  const bool mem = b == CACHE_BOTTOM_MEMORY, below = b == CACHE_BOTTOM_CACHE, bus = b == CACHE_BOTTOM_BUS;
  auto set = [c](int slot, CacheOpFn fn) { c->ops[slot] = fn; };
  // Does not depend on the data or instruction flag: a cache with top set serves sized reads
  // either way.
  if (c->top) set(SLOT_CachSizedRead, CO_Sized_Read_imp);
  if (data) {
    set(SLOT_CachSizedWrite, CO_Sized_Write_imp);
    set(SLOT_CacheReadAndReserve, CO_Read_Bytes_imp);
    set(SLOT_CacheWrite, CO_Write_imp);
    set(SLOT_Cache_dcbf, CO_Dcbf_imp);
    set(SLOT_CO_Sync, CO_Sync_imp);
    set(SLOT_CO_Touch_Line_Read, Touch_line);
    set(SLOT_CO_Touch_Line_Write, Touch_line);
    set(SLOT_CO_Zero_Line, CO_Zero_Line_imp);
    set(SLOT_CO_Store_line, CO_Store_line_imp);
  }
  if (nc) {
    set(SLOT_CO_NC_Sized_Read, PA_Read_Cached_Memory_Data);
    set(SLOT_CO_NC_Sized_Write, PA_Write_Cached_Memory_Data);
  }
  if (insn) {
    set(SLOT_Cache_isync, Isync_nothing);
    set(SLOT_Cache_icbi, CO_Icbi_imp);
  }
  set(SLOT_CacheStateLookup, State_lookup);
  if (f & CACHE_FLAG_LOCKED_LINE) {
    set(SLOT_CO_Locked_Line_Reload, CO_Locked_Line_Reload_imp);
    set(SLOT_CO_DMA_Line_Store, CO_DMA_Line_Store_imp);
  }
  // A victim cache is filled by castouts, so it takes those in place of line loads and
  // registrations.
  if (!victim) {
    set(SLOT_CO_Load_Line_Read, CO_Load_Line_Read_imp);
    set(SLOT_CO_Register_Cache, Register_upper);
  } else {
    set(SLOT_CO_Accept_Castout, CO_Accept_Castout_imp);
  }
  // Above memory this also needs the data flag; above another cache, store-through is enough.
  if ((mem && data && through) || (below && through)) set(SLOT_CO_Evict_Line, CO_Evict_Line_imp);
  // Snoops come over the bus, so caches with another bottom have no snoop operations. A victim
  // cache answers with its own versions but shares the queue test.
  if (bus) {
    set(SLOT_CO_Get_Snoop_Response, victim ? CO_Get_Snoop_Response_victim : CO_Get_Snoop_Response_imp);
    set(SLOT_CO_Is_In_Snoop_Queue, CO_Is_In_Snoop_Queue_imp);
    set(SLOT_CO_Set_Snoop_Result, victim ? CO_Set_Snoop_Result_victim : CO_Set_Snoop_Result_imp);
  }
  if (insn || bus) set(SLOT_CO_Do_Special_Request, CO_Do_Special_Request_imp);
  // The bottoms.
  if (mem && data) set(SLOT_CO_Get_Line_Write_bottom, Write_bottom_memory);
  if (bus && data) set(SLOT_CO_Get_Line_Write_bottom, CO_Get_Line_Write_bottom_imp_bus);
  // A store-through cache gets no write claim from a cache below; its writes are passed down
  // instead.
  if (below && !through) set(SLOT_CO_Get_Line_Write_bottom, CO_Get_Line_Write_bottom_imp_cache);
  if (mem) set(SLOT_CO_Get_Line_Read_bottom, Read_bottom_memory);
  if (bus) set(SLOT_CO_Get_Line_Read_bottom, CO_Get_Line_Read_bottom_imp_bus);
  if (below) set(SLOT_CO_Get_Line_Read_bottom, Read_bottom_cache);
  // Flush and store share one function, as both copy a dirty line from the store; push and castout
  // share the one that copies from the buffer.
  if (mem && data) {
    set(SLOT_CO_Flush_Line_bottom, Store_or_flush_bottom_memory);
    set(SLOT_CO_Store_Line_bottom, Store_or_flush_bottom_memory);
    set(SLOT_CO_Push_Line_bottom, Line_to_memory);
    set(SLOT_CO_Castout_Line_bottom, Line_to_memory);
  }
  if (bus && data) {
    set(SLOT_CO_Flush_Line_bottom, CO_Flush_Line_bottom_imp_bus);
    set(SLOT_CO_Store_Line_bottom, CO_Store_Line_bottom_imp_bus);
    set(SLOT_CO_Push_Line_bottom, CO_Push_Line_bottom_imp_bus);
    set(SLOT_CO_Castout_Line_bottom, CO_Castout_Line_bottom_imp_bus);
  }
  if (below) {
    set(SLOT_CO_Flush_Line_bottom, Flush_bottom_cache);
    set(SLOT_CO_Store_Line_bottom, Store_bottom_cache);
    if (!through) set(SLOT_CO_Push_Line_bottom, CO_Push_Line_bottom_imp_cache);
    // Castouts into the cache below can be turned off by the flag on their own, leaving pushes in
    // place.
    if (data && !(f & CACHE_FLAG_NO_CASTOUT)) set(SLOT_CO_Castout_Line_bottom, CO_Castout_Line_bottom_imp_cache);
  }
  // The cache-inhibited bottoms exist only above memory or the bus; a cache above another cache
  // gets neither.
  if (nc && mem) {
    set(SLOT_CO_NC_Sized_Read_bottom, CO_NC_Sized_Read_bottom_imp_memory);
    set(SLOT_CO_NC_Sized_Write_bottom, CO_NC_Sized_Write_bottom_imp_memory);
  }
  if (nc && bus) {
    set(SLOT_CO_NC_Sized_Read_bottom, CO_NC_Sized_Read_bottom_imp_bus);
    set(SLOT_CO_NC_Sized_Write_bottom, CO_NC_Sized_Write_bottom_imp_bus);
  }
  if (insn && mem) set(SLOT_CO_Invalidate_Instruction_Line_bottom, Nothing_below);
  if (insn && bus) set(SLOT_CO_Invalidate_Instruction_Line_bottom, CO_Invalidate_Instruction_Line_bottom_imp_bus);
  // An instruction line is invalidated one level at a time: the cache below runs its own icbi and
  // then its own bottom.
  if (insn && below) set(SLOT_CO_Invalidate_Instruction_Line_bottom, Pass_below<SLOT_Cache_icbi>);
  // A write-back cache can also be told by flag to pass its writes on to the cache below.
  const bool pass_writes = through || (f & CACHE_FLAG_PASS_WRITES);
  if (mem && data && through) set(SLOT_CO_Sized_Write_bottom, Sized_write_memory);
  if (below && pass_writes) {
    set(SLOT_CO_Sized_Write_bottom, Pass_below<SLOT_CachSizedWrite>);
    set(SLOT_CO_Write_bottom, Pass_below<SLOT_CacheWrite>);
  }
  // Accesses to memory finish within the call, so a sync has nothing left to wait for there.
  if (data && mem) set(SLOT_CO_Sync_bottom, Nothing_below);
  if (data && bus) set(SLOT_CO_Sync_bottom, CO_Sync_bottom_imp_bus);
  // Only a store-through cache sends the sync on to the cache below; for a write-back one the slot
  // stays empty and CO_Sync_imp stops at this level.
  if (below && through) set(SLOT_CO_Sync_bottom, Pass_below<SLOT_CO_Sync>);
  if (below) set(SLOT_CO_Zero_Line_bottom, Pass_below<SLOT_CO_Zero_Line>);
}
