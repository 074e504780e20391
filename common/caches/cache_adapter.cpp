// The caches' adapter for the cycle-level core: its ports, the jobs that
// serve their messages, and the core's entry points.
#include "common/caches/cache_adapter.h"

#include <cstring>
#include <vector>

#include "common/caches/cache_access.h"
#include "common/caches/cache_block_ops.h"
#include "common/caches/cache_ops.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/core/decode/decoder.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/tsim/src/tsim.h"
#include "common/tsim/src/tsim_port.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "common/utils/guest_endian.h"

// Takes the core's loads, stores, cache-block operations and instruction fetches, either answering
// them at once or queueing them as messages on a cache's adapter port, where jobs serve them
// later. The CacheAdapter functions check and count a request and copy it into a message;
// Cache_Asynch_Load_Store or Cache_IFetch_port_func then performs it and undoes the count. Results
// go back through the caller's buffer, the hooks, or a counter the requester waits on. The port
// must be set up before a request is queued. The hooks start null and are tested before use, so
// the adapter also runs with none installed.
CacheAdapterHooks CacheAdapter_Hooks = {nullptr, nullptr, nullptr, nullptr};

namespace {

using ll = long long;
using ull = unsigned long long;

// Outstanding requests an adapter takes.
constexpr int32_t kMaxLoads = 6;        // loads above this are refused
// The limit is compared before the new request is counted, so a store is still taken when the
// count is 6, and the count can then reach 7. The load and NCU limits are tested the same way.
constexpr int32_t kMaxStores = 6;       // L1D stores above this are refused
constexpr int32_t kMaxNcuStores = 5;    // NCU stores above this are refused
constexpr int kNotAvailable = 6;        // a read that may not wait cannot be answered
// The status PA_Write_Memory_Cached gives for a conditional write whose reservation is gone;
// L1Cache_do_store turns it into -1.
constexpr int kLostReservation = 4;

// Instruction words per line, shared by all requesters. Zero means not yet known, and
// ICache_do_load fills it in on its first use.
int g_icache_words = 0;

bool Tracing() { return DebugFlag_IsOn(DEBUG_CACHES); }

MemoryClient* ClientOf(ThreadState* thread) { return Thread_MemoryClient(thread); }
cache_s* CachesOf(ThreadState* thread) {
  MemoryClient* client = ClientOf(thread);
  return client ? client->caches : nullptr;
}
CacheImp_s* L1DOf(ThreadState* thread) {
  cache_s* caches = CachesOf(thread);
  return caches ? caches->l1d : nullptr;
}
CacheImp_s* L2Of(ThreadState* thread) {
  cache_s* caches = CachesOf(thread);
  return caches ? caches->l2 : nullptr;
}

// A cache whose adapter is set up; otherwise the fatal text and none.
CacheImp_s* Ready(CacheImp_s* cache, const char* text) {
  // A null cache and a cache whose port is not initialised get the same fatal text. Callers still
  // test for null, so the request is refused if the fatal error returns.
  if (cache && cache->adapter_init_done) return cache;
  FATAL_ERROR(__FILE__, __LINE__, "%s", text);
  return nullptr;
}

// Tells whether the operation that asked is still the one its pointer names. The sequence number
// saved when the load was queued is compared with the present one; a difference means the object
// now stands for another operation, whose buffer and state must not be touched. With no operation
// or no hook there is nothing to compare, and the message counts as current.
bool CurrentMop(const CacheReqMsg* m) {
  if (!m->mop || !CacheAdapter_Hooks.mop_sequence) return true;
  return CacheAdapter_Hooks.mop_sequence(m->mop) == m->sequence;
}

uint32_t SequenceOf(const void* mop) {
  return mop && CacheAdapter_Hooks.mop_sequence ? CacheAdapter_Hooks.mop_sequence(mop) : 0;
}

// Guards the fixed data array of a message. A length of zero fits; a negative one is refused
// before it could turn into a huge size in a memcpy.
bool DataFits(const MemAccess* access) { return access->length >= 0 && access->length <= CACHE_REQ_DATA_BYTES; }

// A store conditional: its instruction reserves and stores.
bool StoreConditional(const MemAccess* access) {
  const IOPDesc* record = access->owner;
  const InstrInfo* info = record ? record->info : nullptr;
  // Without instruction information the access's own reservation class decides.
  if (!info) return access->resv_class == 2;
  // Both parts are needed: a load that reserves has the reserve bit but neither of the other two,
  // so it is not taken for a store conditional.
  return (info->class_bits & INSTR_CLASS_RESERVE) && (info->class_bits & (INSTR_CLASS_STORE | INSTR_CLASS_DCBZ));
}

bool IsLoadKind(uint32_t kind) {
  return kind == CACHE_REQ_LOAD || kind == CACHE_REQ_DCBT || kind == CACHE_REQ_DCBTST || kind == CACHE_REQ_NC_LOAD;
}

bool CrossesLine(uint32_t line_size, const MemAccess* access) {
  const uint64_t mask = ~uint64_t{line_size - 1};
  return (access->ra & mask) != ((access->ra + static_cast<uint64_t>(access->length) - 1) & mask);
}

// A new message on the cache's data port, every place but the request's own
// cleared.
CacheReqMsg* NewMessage(CacheImp_s* cache, MemoryClient* client, ThreadState* requester, const MemAccess* access,
                        uint32_t kind) {
  // The port hands out the message's storage and the fields are filled in afterwards. Clearing it
  // matters because the job takes a non-null mop, argument, result or done as a request to use it.
  auto* m = static_cast<CacheReqMsg*>(port_send_msg(&cache->adapter_port, nullptr));
  std::memset(m, 0, sizeof *m);
  m->cache = cache;
  // The access is copied, so the caller's own may change once the request is queued. A sync has no
  // access and gets the template.
  m->access = access ? *access : MemAccess_Template;
  m->client = client;
  m->requester = requester;
  m->kind = kind;
  m->conditional = kind == CACHE_REQ_STORE && access && StoreConditional(access);
  return m;
}

void TraceIncrement(const CacheImp_s* cache, const MemAccess* access) {
  if (Tracing())
    DEBUG_MESSAGE("CACHES", nullptr, nullptr,
                  "Incrementing counter asynch_stores_accepted_but_not_yet_committed (%d) in L1Cache_do_store when "
                  "processing request to 0x%016llX, (EA: 0x%016llX)",
                  cache->async_stores, static_cast<ull>(access->ra), static_cast<ull>(access->ea));
}

// A load request of the kind on the cache's port.
int QueueLoad(CacheImp_s* cache, ThreadState* requester, MemAccess* access, uint8_t* argument, uint32_t kind,
              void* mop) {
  // A refusal sends nothing and changes no count, so the core can simply offer the load again.
  if (cache->async_loads > kMaxLoads || !DataFits(access)) return 0;
  CacheReqMsg* m = NewMessage(cache, ClientOf(requester), requester, access, kind);
  m->mop = mop;
  m->sequence = SequenceOf(mop);
  // Only the pointer is kept: the destination buffer must outlive the queued load, unless the
  // operation's sequence number changes first.
  m->argument = argument;
  // Cache_Asynch_Load_Store takes this back once the load is served, including a load dropped as
  // stale.
  cache->async_loads++;
  return 1;
}

CacheOpArgs OpArgs(CacheReqMsg* m) {
  CacheOpArgs args{};
  // Points into the message, so the arguments are usable only while that message is being served.
  args.client = m->client;
  args.access = &m->access;
  args.sequence = Cache_next_sequence();
  return args;
}


// Zero counts as a register length here, so an inhibited load of no bytes is still made as one
// access. ServeInhibitedStore leaves zero out, and its byte loop then does nothing.
bool RegisterLength(int length) { return length == 0 || length == 1 || length == 2 || length == 4 || length == 8; }

// A cache-inhibited load: one access of a register length, else byte by
// byte while the operation stays current. False when a read failed.
bool ServeInhibitedLoad(CacheReqMsg* m) {
  MemAccess* a = &m->access;
  const int length = a->length;
  if (RegisterLength(length)) {
    uint64_t value = 0;
    const int status = PA_Read_Memory_Cached(m->client, a, &value, 0, 1, 1);
    // The operation is checked again after the read, because a timed read lets simulated time pass
    // in which the operation may have been replaced.
    if (status == 0 && m->argument && CurrentMop(m)) guest::st_bytes(m->argument, length, value);
    return status == 0;
  }
  // The loop below rewrites the address and length in the message itself. The original is put back
  // because ServeLoad reports the load by that address.
  const MemAccess saved = *a;
  uint8_t bytes[CACHE_REQ_DATA_BYTES] = {};
  int done = 0;
  bool failed = false;
  a->length = 1;
  // A 12-byte load becomes twelve one-byte reads. The loop also ends early, without counting as a
  // failure, when the operation is no longer current; the copy below is then skipped.
  while (done < saved.length && done < CACHE_REQ_DATA_BYTES && CurrentMop(m)) {
    a->ea = saved.ea + static_cast<uint64_t>(done);
    a->ra = saved.ra + static_cast<uint64_t>(done);
    uint64_t value = 0;
    if (PA_Read_Memory_Cached(m->client, a, &value, 0, 1, 1) != 0) {
      failed = true;
      break;
    }
    bytes[done++] = static_cast<uint8_t>(value);
  }
  *a = saved;
  if (m->argument && CurrentMop(m)) std::memcpy(m->argument, bytes, static_cast<size_t>(done));
  return !failed;
}

// A cache-inhibited store: one access of a register length, else byte by byte.
int ServeInhibitedStore(CacheReqMsg* m) {
  MemAccess* a = &m->access;
  const int length = a->length;
  if (length == 1 || length == 2 || length == 4 || length == 8)
    return PA_Write_Memory_Reg_Cached(m->client, a, guest::ld_bytes(m->data, length), 1);
  // Kept so that the message has its full address and length again for the trace written after the
  // store.
  const MemAccess saved = *a;
  int status = 0;
  a->length = 1;
  for (int i = 0; i < saved.length && i < CACHE_REQ_DATA_BYTES; i++) {
    a->ea = saved.ea + static_cast<uint64_t>(i);
    a->ra = saved.ra + static_cast<uint64_t>(i);
    status = PA_Write_Memory_Reg_Cached(m->client, a, m->data[i], 1);
    // Stops at the first failing byte; the bytes before it have already been written.
    if (status != 0) {
      WARNING(2, "Cache_Asynch_Store on odd store.");
      break;
    }
  }
  *a = saved;
  return status;
}

// Performs one store-side message and returns its status, which reaches a waiting requester
// through the message's result pointer. The caller has already waited for earlier loads and
// stores, so the barrier kinds need little or no work of their own here.
int ServeStore(CacheReqMsg* m) {
  CacheImp_s* cache = m->cache;
  switch (m->kind) {
    case CACHE_REQ_STORE:
      // Succeeds at once, without calling the cache or testing a reservation.
      if (m->access.length == 0) return 0;
      // A store conditional stores only while the reservation holds.
      return PA_Write_Memory_Cached(m->client, &m->access, m->data, m->conditional ? 1 : 0, 0);
    case CACHE_REQ_DCBST: {
      CacheOpArgs args = OpArgs(m);
      return Cache_dispatch(cache, SLOT_CO_Store_line, &args);
    }
    case CACHE_REQ_DCBF: {
      CacheOpArgs args = OpArgs(m);
      return Cache_dispatch(cache, SLOT_Cache_dcbf, &args);
    }
    case CACHE_REQ_DCBZ: {
      CacheOpArgs args = OpArgs(m);
      return Cache_dispatch(cache, SLOT_CO_Zero_Line, &args);
    }
    case CACHE_REQ_NC_STORE: return ServeInhibitedStore(m);
    case CACHE_REQ_SYNC: {
      CacheOpArgs args = OpArgs(m);
      return Cache_dispatch(cache, SLOT_CO_Sync, &args);
    }
    case CACHE_REQ_ICBI: {
      // The instruction caches drop the line once the stores before it
      // are done. The icbi is the adapter's own: the core's instruction is
      // not marked again.
      MemAccess line = m->access;
      line.owner = nullptr;
      return Cache_icbi(m->client, &line, 0);
    }
    case CACHE_REQ_TLBSYNC:
    case CACHE_REQ_EIEIO:
      // Ordered behind the stores before them; nothing more to do here.
      return 0;
    default:
      FATAL_ERROR(__FILE__, __LINE__, "Cache_Asynch_Load_Store: invalid store COP: %d\n", static_cast<int>(m->kind));
      return 0;
  }
}

void ServeLoad(CacheReqMsg* m) {
  // A stale load is dropped without a cache access or a hook call.
  if (!CurrentMop(m)) return;
  CacheImp_s* cache = m->cache;
  // Lets a later store wait until this load has finished; see the counter wait in
  // Cache_Asynch_Load_Store. The early return above comes before it, so the two counter calls stay
  // paired.
  counter_increment(&cache->loads_not_committed);
  bool read = true;
  switch (m->kind) {
    case CACHE_REQ_LOAD: {
      uint8_t bytes[CACHE_REQ_DATA_BYTES] = {};
      const bool fits = m->access.length > 0 && m->access.length <= CACHE_REQ_DATA_BYTES;
      // A reserving load (a larx) takes the reservation as it reads.
      const int reserve = m->access.resv_class == 2 ? 1 : 0;
      // A load across a line of the cache is read as its two pieces; a
      // load of no bytes has nothing to read.
      read = m->access.length == 0;
      // A reserving load is never split. If it crosses a line it goes whole to
      // PA_Read_Memory_Bytes, which gives 1 for a crossing access, and the load is reported as
      // failed.
      if (fits && CrossesLine(cache->line_size, &m->access) && !reserve) {
        // With 128-byte lines, 16 bytes at 0x107C give next = 0x1080 and first = 4: piece a reads
        // 4 bytes at 0x107C, piece b reads 12 bytes at 0x1080 into bytes + 4.
        const uint64_t next = (m->access.ra & ~uint64_t{cache->line_size - 1}) + cache->line_size;
        const int first = static_cast<int>(next - m->access.ra);
        MemAccess a = m->access, b = m->access;
        a.length = static_cast<int16_t>(first);
        b.length = static_cast<int16_t>(m->access.length - first);
        b.ra += static_cast<uint64_t>(first);
        b.ea += static_cast<uint64_t>(first);
        read = PA_Read_Memory_Bytes(m->client, &a, bytes, 0) == 0 && PA_Read_Memory_Bytes(m->client, &b, bytes + first, 0) == 0;
      } else if (fits) {
        read = PA_Read_Memory_Bytes(m->client, &m->access, bytes, reserve) == 0;
      }
      // The bytes go to the core's buffer only after the whole read has succeeded, so a failure in
      // the second piece leaves the buffer as it was.
      if (read && fits && m->argument && CurrentMop(m))
        std::memcpy(m->argument, bytes, static_cast<size_t>(m->access.length));
      break;
    }
    case CACHE_REQ_DCBT:
    case CACHE_REQ_DCBTST: {
      // The touch is the adapter's own: the core's instruction is not marked again.
      MemAccess touch = m->access;
      touch.owner = nullptr;
      if (m->kind == CACHE_REQ_DCBT)
        Cache_dcbt(m->client, &touch, 0);
      else
        Cache_dcbtst(m->client, &touch, 0);
      break;
    }
    default: read = ServeInhibitedLoad(m); break;
  }
  // Data the caches did not give are never reported ready.
  if (CurrentMop(m) && m->mop) {
    if (read && CacheAdapter_Hooks.mop_data_ready)
      CacheAdapter_Hooks.mop_data_ready(m->requester, m->mop, m->access.ra);
    else if (!read && CacheAdapter_Hooks.mop_failed)
      CacheAdapter_Hooks.mop_failed(m->requester, m->mop, m->access.ra);
  }
  counter_decrement(&cache->loads_not_committed);
}

// The bytes of a cacheable access from a line the client's data cache
// already holds, without waiting: false on a miss or a busy set.
bool ReadHeld(MemoryClient* client, MemAccess* access, uint8_t* data) {
  // Only a cacheable access that fits in one line is tried; otherwise false is returned and data
  // is not written.
  CacheImp_s* cache = client ? Cache_choose(client->caches, 0, access->wimg) : nullptr;
  if (!cache || (access->wimg & MEM_WIMG_I) || access->length <= 0 ||
      static_cast<uint32_t>(access->length) > cache->line_size)
    return false;
  CacheLineBuffer line(cache->line_size);
  std::memset(line.data(), 0, cache->line_size);
  CacheOpArgs args{};
  args.client = client;
  args.access = access;
  args.buffer = line.data();
  args.sequence = Cache_next_sequence();
  // Forbids the cache operation to wait. A nonzero status then means the bytes cannot be had now,
  // and the caller falls back on a queued load.
  args.may_block = 0;
  if (Cache_dispatch(cache, SLOT_CacheReadAndReserve, &args) != 0) return false;
  // The operation leaves the requested bytes at the start of the buffer, so no line offset is
  // added.
  std::memcpy(data, line.data(), static_cast<size_t>(access->length));
  return true;
}

}  // namespace

void Cache_adapter_port_init_with(CacheImp_s* cache, tsim* sim, tsim_port_fn job, size_t message_size) {
  // A second call changes nothing, so a port with messages in it is not initialised again.
  if (!cache || cache->adapter_init_done) return;
  // The message size must be that of the type the job casts its payload to: CacheReqMsg or
  // CacheIFetchMsg.
  port_init(&cache->adapter_port, sim, job, message_size);
  cache->adapter_port.priority = 1;
  cache->adapter_init_done = 1;
}

void Cache_adapter_port_init(CacheImp_s* cache, tsim* sim) {
  Cache_adapter_port_init_with(cache, sim, Cache_Asynch_Load_Store, sizeof(CacheReqMsg));
}

// The instruction cache's port takes a different message type and job, so it must be set up here
// and not with Cache_adapter_port_init.
void Cache_adapter_port_init_instruction(CacheImp_s* cache, tsim* sim) {
  Cache_adapter_port_init_with(cache, sim, Cache_IFetch_port_func, sizeof(CacheIFetchMsg));
}

void Cache_adapter_port_cleanup(CacheImp_s* cache) {
  // Does nothing for a port that was never set up or is already cleaned up. Clearing the flag
  // afterwards makes Ready refuse the cache and allows a new init.
  if (!cache || !cache->adapter_init_done) return;
  port_cleanup(&cache->adapter_port);
  cache->adapter_init_done = 0;
}

void* Cache_Asynch_Load_Store(tsim_port*, void* payload) {
  auto* m = static_cast<CacheReqMsg*>(payload);
  CacheImp_s* cache = m->cache;
  // The gate is held while waiting for earlier work. A load leaves it before being served, so
  // loads can overlap; a store keeps it until it is done, so later messages wait behind it.
  gate_enter(&cache->issue_gate);
  counter_wait(&cache->stores_not_committed);
  if (IsLoadKind(m->kind)) {
    gate_leave(&cache->issue_gate);
    ServeLoad(m);
    cache->async_loads--;
  } else {
    // A store also waits for the loads already being served, so it cannot change bytes that an
    // earlier load is still reading.
    counter_wait(&cache->loads_not_committed);
    counter_increment(&cache->stores_not_committed);
    const int status = ServeStore(m);
    // Must be written before the done counter drops: it points to a local variable of the
    // requester, which returns soon after waking.
    if (m->result) *m->result = status;
    gate_leave(&cache->issue_gate);
    if (Tracing())
      DEBUG_MESSAGE("CACHES", nullptr, nullptr,
                    "Decrementing counter asynch_stores_accepted_but_not_yet_committed (%d) in Cache_Asynch_Load_Store "
                    "when processing request to 0x%016llX, (EA: 0x%016llX)",
                    cache->async_stores, static_cast<ull>(m->access.ra), static_cast<ull>(m->access.ea));
    // Lowered only after the store has been performed. L1Cache_do_load refuses while this count is
    // above zero, so it cannot read a line that lacks a queued store's bytes.
    cache->async_stores--;
    counter_decrement(&cache->stores_not_committed);
  }
  // The last use of the message's pointers, since the woken requester deletes this counter.
  if (m->done) counter_decrement(m->done);
  return nullptr;
}

// Serves a queued instruction fetch. The word read is discarded: the read is made to bring the
// line in through the caches, and the waiters are then woken to fetch again.
void* Cache_IFetch_port_func(tsim_port*, void* payload) {
  auto* m = static_cast<CacheIFetchMsg*>(payload);
  uint64_t value = 0;
  PA_Read_Memory_Cached(m->client, &m->access, &value, 1, 1, 1);
  if (CacheAdapter_Hooks.wake_waiters) CacheAdapter_Hooks.wake_waiters(m->requester, m->access.ra);
  CacheImp_s* l1i = m->client && m->client->caches ? m->client->caches->l1i : nullptr;
  if (!l1i) return nullptr;
  l1i->async_loads--;
  // The low bits of a line address are free to hold a state. Bit 0 marks a line on its way:
  // address 0x1234 with 128-byte lines gives 0x1201.
  const uint64_t line = (m->access.ra & ~(uint64_t{l1i->line_size} - 1)) | 1;
  for (uint64_t& on_way : l1i->adapter_fetch_lines)
    if (on_way == line) {
      // Flips the two low bits from 01 to 10, so 0x1201 becomes 0x1202 and no longer matches as on
      // its way. Only the first matching entry is changed.
      on_way = line ^ 3;
      ++l1i->adapter_fetch_filled;
      break;
    }
  return nullptr;
}

// Sends a store-side request and blocks the calling job until it has been served, then returns its
// status. No limit on outstanding stores is applied here; callers test theirs first.
int32_t Cache_adapter_request_sync(MemoryClient* client, ThreadState* requester, CacheImp_s* cache,
                                   const MemAccess* access, uint32_t kind, const uint8_t* data) {
  if (!cache || !cache->adapter_init_done) {
    FATAL_ERROR(__FILE__, __LINE__, "cache_asynch_load_store_job_port_init_done not initialized yet!");
    return CACHE_ADAPTER_REFUSED;
  }
  // Waiting needs a running job, so a call from outside one is refused before anything is sent.
  if (!tsim_current_job() || (access && data && !DataFits(access))) return CACHE_ADAPTER_REFUSED;
  tsim_counter* done = counter_new(cache->sim, "adapter_request");
  counter_set(done, 1);
  // It can live on this stack because the function does not return until the job has written it
  // and lowered the counter.
  int32_t result = 0;
  CacheReqMsg* m = NewMessage(cache, client, requester, access, kind);
  if (access && data) std::memcpy(m->data, data, static_cast<size_t>(access->length));
  m->done = done;
  m->result = &result;
  cache->async_stores++;
  counter_wait(done);
  counter_delete(done);
  return result;
}

// Reads the whole instruction line that holds the address into the caller's buffer, which must
// have room for the target cache's line size. Returns 0, or the first failing status of the cache
// operation.
int Cache_IFetch_Line(MemoryClient* client, MemAccess* access, uint8_t* line, int flag, uint32_t word) {
  if (!client || !access || !line) return CACHE_ACCESS_FAILED;
  const int64_t sequence = Cache_next_sequence();
  const bool inhibited = (access->wimg & MEM_WIMG_I) != 0;
  CacheImp_s* target = Cache_choose(client->caches, 1, access->wimg);
  if (!target) return CACHE_ACCESS_FAILED;
  const uint64_t offset_mask = uint64_t{target->line_size} - 1;
  const uint64_t base = access->ra & ~offset_mask;
  const uint64_t base_ea = access->ea & ~offset_mask;
  const char* name = client->name ? client->name : "";
  if (Tracing())
    DEBUG_MESSAGE("CACHES", nullptr, nullptr, "CRC#%lld: Begin %s for Instruction. Client %s, for address: 0x%016llX.",
                  static_cast<ll>(sequence), "Cache_IFetch_Line", name, static_cast<ull>(access->ra));
  if (inhibited) {
    // Inhibited lines are read word by word, 32 reads for a 128-byte line. A failure returns at
    // once, with the earlier words already in the buffer.
    for (uint32_t i = 0; i < target->line_size / 4; i++) {
      MemAccess piece = *access;
      piece.length = 4;
      piece.ra = base + 4 * i;
      piece.ea = base_ea + 4 * i;
      uint64_t value = 0;
      CacheOpArgs args{};
      args.client = client;
      args.access = &piece;
      args.value_out = &value;
      args.instruction = 1;
      args.sequence = sequence;
      const int status = Cache_dispatch(target, SLOT_CO_NC_Sized_Read, &args);
      if (status != 0) return status;
      guest::st_bytes(line + 4 * i, 4, value);
    }
  } else {
    uint32_t state = 0;
    CacheOpArgs args{};
    args.client = client;
    args.access = access;
    args.request_flag = static_cast<uint32_t>(flag);
    args.line_address = base;
    args.buffer = line;
    args.state_out = &state;
    // The word argument travels in the reserve field for this operation.
    args.reserve = word;
    args.sequence = sequence;
    const int status = Cache_dispatch(target, SLOT_CO_Load_Line_Read, &args);
    if (status != 0) return status;
  }
  if (Tracing())
    DEBUG_MESSAGE("CACHES", nullptr, nullptr, "CRC#%lld: Finish %s Client %s, for address: 0x%016llX.",
                  static_cast<ll>(sequence), "Cache_IFetch_Line", name, static_cast<ull>(access->ra));
  return 0;
}

int Cache_icache_words_per_line() { return g_icache_words; }
// Makes the next ICache_do_load work out the line size again, as is needed when caches with
// another line size are in use.
void Cache_icache_words_reset() { g_icache_words = 0; }

namespace CacheAdapter {

// Queues a cache-inhibited load on the L2's port. Returns 1 when taken and 0 when refused; the
// data arrive later through the argument buffer and the hooks.
int NCU_recv_load(ThreadState* requester, MemAccess* access, uint8_t* argument, void* mop) {
  CacheImp_s* l2 = Ready(L2Of(requester), "Init for NCU_recv_load Tessvar adapter should already be done!");
  if (!l2 || !access) return 0;
  return QueueLoad(l2, requester, access, argument, CACHE_REQ_NC_LOAD, mop);
}

// The kind should be one that IsLoadKind accepts. The job would serve any other as a store and
// lower the store count, while QueueLoad raised the load count.
int L1CacheHandle_Miss(ThreadState* requester, MemAccess* access, uint8_t* argument, int kind, void* mop) {
  CacheImp_s* l1d = Ready(L1DOf(requester), "Init for L1CacheHandle Miss Tessvar adapter should already be done!");
  if (!l1d || !access) return 0;
  return QueueLoad(l1d, requester, access, argument, static_cast<uint32_t>(kind), mop);
}

int ICache_request(ThreadState* requester, MemAccess* fetch) {
  cache_s* caches = CachesOf(requester);
  CacheImp_s* l1i = Ready(caches ? caches->l1i : nullptr, "Init for ICache Tessvar adapter should already be done!");
  if (!l1i || !fetch) return 0;
  auto* m = static_cast<CacheIFetchMsg*>(port_send_msg(&l1i->adapter_port, nullptr));
  m->requester = requester;
  m->access = *fetch;
  // One word is enough, since the fetch is made for its line and the value is dropped.
  m->access.length = 4;
  m->client = ClientOf(requester);
  l1i->async_loads++;
  return 1;
}

int NCU_recv_store(ThreadState* requester, MemAccess* access, const uint8_t* data) {
  CacheImp_s* l2 = Ready(L2Of(requester), "Init for NCU_recv_store Tessvar adapter should already be done!");
  if (!l2 || !access || !DataFits(access)) return 0;
  if (l2->async_stores > kMaxNcuStores) return 0;
  // A guarded store is sent synchronously, so the core goes on only after it has been performed.
  // Other inhibited stores return as soon as they are queued.
  if (access->wimg & MEM_WIMG_G) {
    const int32_t status =
        Cache_adapter_request_sync(ClientOf(requester), requester, l2, access, CACHE_REQ_NC_STORE, data);
    return status == CACHE_ADAPTER_REFUSED ? 0 : 1;
  }
  CacheReqMsg* m = NewMessage(l2, ClientOf(requester), requester, access, CACHE_REQ_NC_STORE);
  // The bytes are copied into the message, so the caller may reuse its buffer on return.
  if (data) std::memcpy(m->data, data, static_cast<size_t>(access->length));
  l2->async_stores++;
  return 1;
}

// Returns 1 when the store is taken, 0 when it is refused and -1 when a store conditional has lost
// its reservation. Ordinary stores and block operations are only queued at that point; a store
// conditional and a sync have already been served.
int L1Cache_do_store(ThreadState* requester, MemAccess* access, const uint8_t* data, int kind) {
  CacheImp_s* l1d = Ready(L1DOf(requester), "Init for L1Cache Tessvar adapter should already be done!");
  if (!l1d || !access) return 0;
  const uint32_t k = static_cast<uint32_t>(kind);
  // These kinds name a block or nothing at all, so their length is not held to the message's data
  // room.
  const bool carries_data = k != CACHE_REQ_DCBST && k != CACHE_REQ_DCBF && k != CACHE_REQ_DCBZ && k != CACHE_REQ_SYNC;
  // Store data beyond the message's room are refused, never copied.
  if (carries_data && data && !DataFits(access)) return 0;
  if (l1d->async_stores > kMaxStores) return 0;
  // The core needs the outcome of a store conditional, so this path waits for the status instead
  // of only queueing.
  if (k == CACHE_REQ_STORE && StoreConditional(access)) {
    const int32_t status = Cache_adapter_request_sync(ClientOf(requester), requester, l1d, access, k, data);
    if (status == kLostReservation) return -1;
    return status == 0 ? 1 : 0;
  }
  if (k == CACHE_REQ_SYNC) {
    const int32_t status = Cache_adapter_request_sync(ClientOf(requester), requester, l1d, nullptr, k, nullptr);
    return status == CACHE_ADAPTER_REFUSED ? 0 : 1;
  }
  CacheReqMsg* m = NewMessage(l1d, ClientOf(requester), requester, access, k);
  if (carries_data && data) std::memcpy(m->data, data, static_cast<size_t>(access->length));
  l1d->async_stores++;
  TraceIncrement(l1d, access);
  return 1;
}

// Tries to answer a load directly, without a message. A result of 0 means the data were not
// delivered, and the core can queue the load with L1CacheHandle_Miss.
int L1Cache_do_load(ThreadState* requester, MemAccess* access, uint8_t* data, int kind, int may_wait) {
  if (kind == CACHE_REQ_DCBT || kind == CACHE_REQ_DCBTST) return 0;
  if (kind != CACHE_REQ_LOAD) {
    FATAL_ERROR(__FILE__, __LINE__, "L1Cache_do_load: invalid COP: %d\n", kind);
    return 0;
  }
  CacheImp_s* l1d = L1DOf(requester);
  if (!l1d || !access || !data) return 0;
  // A crossing load is left to the queued path, where ServeLoad reads it in two pieces.
  if (CrossesLine(l1d->line_size, access)) {
    if (Tracing())
      DEBUG_MESSAGE("CACHES", nullptr, nullptr,
                    "Returning FALSE from L1Cache_do_load because access straddles cache line boundary 0x%016llX, "
                    "(EA: 0x%016llX), %d",
                    static_cast<ull>(access->ra), static_cast<ull>(access->ea), access->length);
    return 0;
  }
  if (Tracing())
    DEBUG_MESSAGE("CACHES", nullptr, nullptr,
                  "Reading counter asynch_stores_accepted_but_not_yet_committed (%d) in L1Cache_do_load when "
                  "processing request to 0x%016llX, (EA: 0x%016llX)",
                  l1d->async_stores, static_cast<ull>(access->ra), static_cast<ull>(access->ea));
  // Stores still queued are not yet in the cache, so reading now could return bytes older than an
  // earlier store's. Any pending store blocks the load, whatever its address.
  if (l1d->async_stores > 0) return 0;
  // When waiting is not allowed, only a line already held can answer. Otherwise the read below may
  // take simulated time.
  if (!may_wait) return ReadHeld(ClientOf(requester), access, data) ? 1 : 0;
  return PA_Read_Memory_Bytes(ClientOf(requester), access, data, 0) == 0 ? 1 : 0;
}

int ICache_do_load(ThreadState* requester, MemAccess* fetch, uint8_t* bytes) {
  MemoryClient* client = ClientOf(requester);
  if (!client || !fetch || !bytes) return 0;
  // Worked out once, from the first requester's caches. With neither an L1I nor an L2, 128 bytes
  // are assumed, giving 32 words.
  if (g_icache_words == 0) {
    const cache_s* caches = client->caches;
    const CacheImp_s* source = caches ? (caches->l1i ? caches->l1i : caches->l2) : nullptr;
    const uint32_t line_size = source ? source->line_size : 128;
    g_icache_words = static_cast<int>(line_size / 4);
  }
  // The hierarchy refuses such lines when it is built; a line the buffer
  // cannot hold is never copied into it.
  if (g_icache_words > MAX_WORDS_PER_ICACHE_LINE) {
    FATAL_ERROR(__FILE__, __LINE__, "ICache line size %d (ints) is larger that MAX_WORDS_PER_ICACHE_LINE %d",
                g_icache_words, MAX_WORDS_PER_ICACHE_LINE);
    return 0;
  }
  const CacheImp_s* target = Cache_choose(client->caches, 1, fetch->wimg);
  // An inhibited fetch may be served by the L2, whose line size can differ from the one tested
  // above; its line must fit the local buffer too.
  if (target && target->line_size > 4u * MAX_WORDS_PER_ICACHE_LINE) return 0;
  const uint64_t line_bytes = 4 * static_cast<uint64_t>(g_icache_words);
  const uint64_t offset = fetch->ra & (line_bytes - 1);
  // The fetch must lie within one line. With 128-byte lines, address 0x1074 has offset 116: 12
  // bytes end at 128 and are accepted, 16 bytes would end at 132 and are refused.
  if (fetch->length < 0 || offset + static_cast<uint64_t>(fetch->length) > line_bytes) return 0;
  uint8_t line[4 * MAX_WORDS_PER_ICACHE_LINE] = {};
  tsim* sim = client->caches && client->caches->l1i ? client->caches->l1i->sim : nullptr;
  // This lookup must finish without simulated time passing. The clock is compared before and
  // after, and a difference is fatal; without an L1I there is no clock to read and the test is
  // skipped.
  const uint64_t before = sim ? tsim_now(sim) : 0;
  const int status = Cache_IFetch_Line(client, fetch, line, 1, 0);
  if (sim && tsim_now(sim) != before) FATAL_ERROR(__FILE__, __LINE__, "Cache_IFetch_Line blocked!\n");
  // The line cannot be had without waiting. The core can then ask for it with ICache_request and
  // try again once woken.
  if (status == kNotAvailable) return 0;
  std::memcpy(bytes, line + offset, static_cast<size_t>(fetch->length));
  if (DebugFlag_IsOn(DEBUG_MEMREF_CALLS))
    DEBUG_MESSAGE("MEMREF_CALLS", nullptr, nullptr, "ICache_do_load [addr=0x%016llX, length=%d] is 0x%016llX",
                  static_cast<ull>(fetch->ra), fetch->length,
                  static_cast<ull>(guest::ld_bytes(bytes, fetch->length < 8 ? fetch->length : 8)));
  return 1;
}

}  // namespace CacheAdapter
