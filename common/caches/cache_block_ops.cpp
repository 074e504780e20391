// The processor's ways into its caches in the cache modes: the sized reads,
// writes and fetches of the storage layer, and the block instructions.
#include "common/caches/cache_block_ops.h"

#include <initializer_list>

#include "common/caches/cache_access.h"
#include "common/caches/cache_ops.h"
#include "common/caches/cache_core_ports.h"
#include "common/caches/cache_records.h"
#include "common/machines/record/machine_record.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/processor_hooks.h"
#include "common/processor/config/mcm_record.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"

namespace {

using ll = long long;
using ull = unsigned long long;

constexpr int32_t kFirstCacheMode = 7;
constexpr int32_t kCycleMode = 12;
// The status of an operation left to the cycle-level core.
constexpr int kNotAvailable = 6;

CacheOpArgs Args(MemoryClient* client, MemAccess* access, int64_t sequence) {
  CacheOpArgs args{};
  args.client = client;
  args.access = access;
  args.sequence = sequence;
  return args;
}

int32_t ModeOf(const MemoryClient* client) {
  const MCM* mcm = client ? client->mcm : nullptr;
  return mcm && mcm->machine ? mcm->machine->mode : 0;
}
bool InCacheMode(const MemoryClient* client) { return ModeOf(client) >= kFirstCacheMode; }

const char* Name(const MemoryClient* client) { return client && client->name ? client->name : ""; }

// The instruction of an access the cycle-level core executes, or none.
IOPDesc* CycleCoreRecord(const MemAccess* access) {
  IOPDesc* record = access ? access->owner : nullptr;
  return record && record->probe_only ? record : nullptr;
}

// The memory operation of the core's instruction gets the cache
// operation's kind and its result class.
void MarkForCore(IOPDesc* record, int kind, int result_class) {
  if (record && Processor_Hooks.cycle_core.set_pending)
    Processor_Hooks.cycle_core.set_pending(record, kind, result_class);
}

// A block operation of a core instruction is the core's to send: its
// memory operation is marked, no cache is touched, and 6 comes back.
int LeaveToCore(IOPDesc* record, int kind) {
  Cache_next_sequence();
  MarkForCore(record, kind, kNotAvailable);
  return kNotAvailable;
}

// The sequence number of one block operation, with its CACHES lines
// "Begin" and, when it ends, "Returning" (or the given word).
class Traced {
 public:
  Traced(MemoryClient* client, const MemAccess* access, const char* name, const char* end = "Returning")
      : sequence(Cache_next_sequence()), client_(client), ra_(access->ra), name_(name), end_(end),
        trace_(DebugFlag_IsOn(DEBUG_CACHES)) {
    if (trace_)
      DEBUG_MESSAGE("CACHES", nullptr, nullptr, "CRC#%lld: Begin %s for address: 0x%016llX. Client %s.",
                    static_cast<ll>(sequence), name_, static_cast<ull>(ra_), Name(client_));
  }
  ~Traced() {
    if (trace_)
      DEBUG_MESSAGE("CACHES", nullptr, nullptr, "CRC#%lld: %s %s for address: 0x%016llX. Client %s.",
                    static_cast<ll>(sequence), end_, name_, static_cast<ull>(ra_), Name(client_));
  }
  Traced(const Traced&) = delete;
  Traced& operator=(const Traced&) = delete;
  const int64_t sequence;

 private:
  MemoryClient* client_;
  uint64_t ra_;
  const char* name_;
  const char* end_;
  bool trace_;
};

// The block as a run of 8-byte zero writes through the caches, for a block
// that is not one line of the caches.
int ZeroByWords(MemoryClient* client, const MemAccess* access) {
  MemAccess word = *access;
  word.length = 8;
  for (int32_t offset = 0; offset < access->length; offset += 8) {
    word.ea = access->ea + static_cast<uint64_t>(offset);
    word.ra = access->ra + static_cast<uint64_t>(offset);
    if (const int status = PA_Write_Memory_Reg_Cached(client, &word, 0, 1); status != 0) return status;
  }
  return 0;
}

// Accesses made outside the kernel's jobs (commands, the debugger) read and
// write the newest copies without time or state change.
int Timed() { return tsim_current_job() ? 1 : 0; }

// The touch of dcbt and dcbtst on the L1D, or the L2 without one: it waits
// for any holder of the touch gate and fetches nothing.
int TouchLine(MemoryClient* client, MemAccess* access, const char* name, int slot) {
  const Traced op(client, access, name);
  if (!client->caches || !Timed()) return 0;
  CacheImp_s* top = client->caches->l1d ? client->caches->l1d : client->caches->l2;
  if (!top || !Cache_has_operation(top, slot)) return 0;
  CacheOpArgs args = Args(client, access, op.sequence);
  return Cache_dispatch(top, slot, &args);
}

// A touch of a core instruction runs too; its result is the class.
int Touch(MemoryClient* client, MemAccess* access, const char* name, int slot, int kind) {
  if (!client || !access || !InCacheMode(client)) return 0;
  const int result = TouchLine(client, access, name, slot);
  if (IOPDesc* record = CycleCoreRecord(access)) MarkForCore(record, kind, result);
  return result;
}

}  // namespace

int Cache_processor_read(MemoryClient* client, MemAccess* access, uint64_t* value, int, int, int) {
  return PA_Read_Memory_Cached(client, access, value, 0, Timed(), 1);
}

int Cache_processor_read_newest(MemoryClient* client, MemAccess* access, uint64_t* value) {
  return PA_Read_Memory_Cached(client, access, value, 0, 0, 1);
}

int Cache_processor_write(MemoryClient* client, MemAccess* access, uint64_t value, int) {
  return PA_Write_Memory_Reg_Cached(client, access, value, Timed());
}

int Cache_processor_fetch(MemoryClient* client, MemAccess* fetch, uint64_t* value) {
  MemAccess access = *fetch;
  access.length = 4;
  return PA_Read_Memory_Cached(client, &access, value, 1, Timed(), 1);
}

int Cache_dcbz(MemoryClient* client, MemAccess* access, uint64_t) {
  if (!client || !access || !InCacheMode(client)) return 0;
  if (IOPDesc* record = CycleCoreRecord(access)) return LeaveToCore(record, 9);
  const Traced op(client, access, "Cache_dcbz");
  if (!Timed()) return ZeroByWords(client, access);
  const cache_s* caches = client->caches;
  CacheImp_s* top = caches ? (caches->l1d ? caches->l1d : caches->l2) : nullptr;
  if (!top) {
    MemMap_ClearMemory(client, access->ra, static_cast<uint32_t>(access->length), 0);
    return 0;
  }
  if (static_cast<uint32_t>(access->length) != top->line_size || !Cache_has_operation(top, SLOT_CO_Zero_Line))
    return ZeroByWords(client, access);
  CacheOpArgs args = Args(client, access, op.sequence);
  return Cache_dispatch(top, SLOT_CO_Zero_Line, &args);
}

int Cache_dcbst(MemoryClient* client, MemAccess* access, uint64_t) {
  if (!client || !access || !InCacheMode(client)) return 0;
  if (IOPDesc* record = CycleCoreRecord(access)) return LeaveToCore(record, 6);
  const Traced op(client, access, "Cache_dcbst");
  if (!client->caches || !client->caches->l2 || !Timed()) return 0;
  CacheImp_s* l2 = client->caches->l2;
  CacheOpArgs args = Args(client, access, op.sequence);
  return Cache_dispatch(l2, SLOT_CO_Store_line, &args);
}

int Cache_dcbf(MemoryClient* client, MemAccess* access, uint64_t) {
  if (!client || !access || !InCacheMode(client)) return 0;
  if (IOPDesc* record = CycleCoreRecord(access)) return LeaveToCore(record, 7);
  const Traced op(client, access, "Cache_dcbf", "Finish");
  if (!client->caches || !Timed()) return 0;
  const cache_s* caches = client->caches;
  for (CacheImp_s* cache : {caches->l1d, caches->l2}) {
    if (!cache || !Cache_has_operation(cache, SLOT_Cache_dcbf)) continue;
    CacheOpArgs args = Args(client, access, op.sequence);
    Cache_dispatch(cache, SLOT_Cache_dcbf, &args);
  }
  return 0;
}

int Cache_dcbt(MemoryClient* client, MemAccess* access, uint64_t) {
  return Touch(client, access, "Cache_dcbt", SLOT_CO_Touch_Line_Read, 3);
}

int Cache_dcbtst(MemoryClient* client, MemAccess* access, uint64_t) {
  return Touch(client, access, "Cache_dcbtst", SLOT_CO_Touch_Line_Write, 5);
}

int Cache_sync(MemoryClient* client, IOPDesc* record) {
  if (!client || !InCacheMode(client)) return 0;
  const int64_t sequence = Cache_next_sequence();
  // An instruction of the cycle-level core: the core sends its own barrier.
  if (record && record->probe_only) {
    MarkForCore(record, 17, kNotAvailable);
    return kNotAvailable;
  }
  const bool trace = DebugFlag_IsOn(DEBUG_CACHES);
  if (trace)
    DEBUG_MESSAGE("CACHES", nullptr, nullptr, "CRC#%lld: %s Begin Client %s.", static_cast<ll>(sequence), "Cache_sync",
                  Name(client));
  int status = 0;
  if (ModeOf(client) == kCycleMode && record && record->thread) {
    // The waiting request of kind 17 on the thread's data-cache port.
    ::Cache_sync(record->thread, record);
  } else if (client->caches && Timed()) {
    CacheImp_s* top = client->caches->l1d ? client->caches->l1d : client->caches->l2;
    if (top && Cache_has_operation(top, SLOT_CO_Sync)) {
      MemAccess none = MemAccess_Template;
      CacheOpArgs args = Args(client, &none, sequence);
      status = Cache_dispatch(top, SLOT_CO_Sync, &args);
    }
  }
  if (trace)
    DEBUG_MESSAGE("CACHES", nullptr, nullptr, "CRC#%lld: %s Returning Client %s.", static_cast<ll>(sequence),
                  "Cache_sync", Name(client));
  return status;
}

void Cache_sync_barrier(cache_s* caches, IOPDesc* record) { Cache_sync(caches ? caches->owner : nullptr, record); }

void Cache_isync(cache_s* caches, IOPDesc* record) {
  MemoryClient* client = caches ? caches->owner : nullptr;
  if (!client || !InCacheMode(client) || (record && record->probe_only)) return;
  CacheImp_s* target = caches->l1i ? caches->l1i : caches->l2;
  if (!target || !Cache_has_operation(target, SLOT_Cache_isync)) return;
  MemAccess none = MemAccess_Template;
  CacheOpArgs args = Args(client, &none, 0);
  Cache_dispatch(target, SLOT_Cache_isync, &args);
}

int Cache_icbi(MemoryClient* client, MemAccess* access, uint64_t) {
  if (!client || !access || !InCacheMode(client)) return 0;
  if (IOPDesc* record = CycleCoreRecord(access)) return LeaveToCore(record, 14);
  const Traced op(client, access, "Cache_icbi");
  if (!client->caches) return 0;
  const cache_s* caches = client->caches;
  CacheImp_s* l1i = caches->l1i;
  if (l1i && Timed() && Cache_has_operation(l1i, SLOT_Cache_icbi)) {
    CacheOpArgs args = Args(client, access, op.sequence);
    Cache_dispatch(l1i, SLOT_Cache_icbi, &args);
  }
  // Every other processor's instruction cache drops the line too.
  CacheImp_s* below = caches->l2;
  if (below && Cache_has_operation(below, SLOT_CO_Invalidate_Instruction_Line_bottom)) {
    CacheOpArgs args = Args(client, access, op.sequence);
    Cache_dispatch(below, SLOT_CO_Invalidate_Instruction_Line_bottom, &args);
  }
  return 0;
}
