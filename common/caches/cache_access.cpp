// Memory accesses through the caches: the choice of the cache, the split of
// line-crossing accesses, the untimed reads and writes of the newest copy,
// and the flush of a real-address range.
#include "common/caches/cache_access.h"
#include "common/caches/cache_chip_hooks.h"

#include <cstring>
#include <vector>

#include "common/caches/cache_block_ops.h"
#include "common/caches/cache_bus_trans.h"
#include "common/caches/cache_ops.h"
#include "common/caches/cache_stats.h"
#include "common/caches/cache_store.h"
#include "common/caches/cache_records.h"
#include "common/machines/record/machine_record.h"
#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/maps/device_mgr.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/processor.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "common/utils/guest_endian.h"

namespace {

using ll = long long;
using ull = unsigned long long;

// One counter serves all clients and caches. It is raised before use, so the first access is
// number 1. The number ties together the trace lines of one access and travels in CacheOpArgs to
// the cache operation.
int64_t g_sequence = 0;

bool Tracing() { return DebugFlag_IsOn(DEBUG_CACHES); }

// The value's text by its length.
const char* ValueText(uint64_t value, int length, char (&text)[24]) {
  // The casts cut the value to its printed width. Lengths without a case of their own, such as 0
  // or 3, print all 16 digits; the longest text is 18 characters plus the terminator, which fits
  // the 24 bytes. The result points into the caller's buffer and lives no longer than that.
  switch (length) {
    case 1: snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(value)); break;
    case 2: snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(value)); break;
    case 4: snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value)); break;
    default: snprintf(text, sizeof text, "0x%016llX", static_cast<ull>(value)); break;
  }
  return text;
}

bool Inhibited(const MemAccess* access) { return (access->wimg & MEM_WIMG_I) != 0; }

// The requester the caches read and write memory for: one that names only
// the MCM.
MemoryClient McmClient(MCM* mcm) {
  // Value initialisation leaves the other members zero, the cache pointer among them.
  MemoryClient client{};
  client.mcm = mcm;
  return client;
}


// Compares the lines of the first and the last byte. With 128-byte lines, 8 bytes at 0x7C end at
// 0x83, so the bases are 0x00 and 0x80 and the access crosses. A length of 0 would look at the
// byte before the address, so callers test for it first.
bool OneLine(const CacheImp_s* cache, const MemAccess* access) {
  const cs_CacheStore_s* cs = cache->store;
  return cs_line_base(cs, access->ra) == cs_line_base(cs, access->ra + static_cast<uint64_t>(access->length) - 1);
}

// Every processor cache of the machine the MCM belongs to, in processor
// order, level by level as the walk needs them.
template <typename Fn>
void ForEachHandle(MCM* mcm, Fn fn) {
  // The callback returns false to end the whole walk, not just the current MCM's part. A missing
  // machine, MCM or cache hierarchy is skipped, so callers need no checks of their own.
  GenericMachine* machine = mcm ? mcm->machine : nullptr;
  if (!machine || !machine->mcms) return;
  for (int32_t m = 0; m < machine->mcm_count; m++) {
    MCM* each = machine->mcms[m];
    if (!each || !each->caches) continue;
    for (uint32_t i = 0; i < each->caches->handle_count; i++)
      if (!fn(&each->caches->handles[i])) return;
  }
}

// The held-line counters of the MCM's machine, or none.
const uint32_t* MachineHeld(const MCM* mcm) {
  return mcm && mcm->machine ? mcm->machine->cache_lines_held : nullptr;
}

// The line holding the address in the cache, -1 when none; its state.
int Find(CacheImp_s* cache, uint64_t address, uint32_t* state) {
  *state = cs_State_Invalid;
  // The state is already set to invalid here, so a cache without a store reads as a plain miss.
  if (!cache || !cache->store) return -1;
  return cs_find_real(cache->store, address, state, nullptr);
}

// The bytes of the access inside one line of the store, without touching
// its replacement order.
uint8_t* LineBytes(CacheImp_s* cache, int line, uint64_t address) {
  // Needs a line number that Find returned as 0 or more. The pointer reaches straight into the
  // store, so writing through it changes the cached copy.
  return cs_line_data(cache->store, line) + (address & cache->store->line_offset_mask);
}

// A one-line access of the client's cache, or memory when it has none.
int ReadOne(MemoryClient* client, CacheImp_s* cache, MemAccess* access, uint64_t* value, int instruction, int timed,
            int flag, int64_t sequence) {
  const bool inhibited = Inhibited(access);
  // Untimed cacheable accesses take the newest copy and change no cache state through a dispatch.
  // A timed cache-inhibited access with a cache still goes through that cache, by its own
  // non-cacheable slot, and does not take the memory shortcut. The memory routine reports success
  // as nonzero, while this function reports it as 0, hence the inversion.
  if (!timed || !cache) {
    if (inhibited || !cache) {
      // No cache to go to, or an untimed cache-inhibited read: memory.
      return Read_Memory_Reg(client, access->ra, access->length, value, 0, 0) ? 0 : CACHE_ACCESS_FAILED;
    }
    return Cache_NoEffect_Read(client->mcm, access, value);
  }
  CacheOpArgs args{};
  args.client = client;
  args.access = access;
  args.value_out = value;
  args.instruction = static_cast<uint32_t>(instruction);
  // The caller's flag decides whether the operation may block; the write counterpart leaves this
  // field at 0.
  args.may_block = static_cast<uint32_t>(flag);
  args.sequence = sequence;
  const int status = Cache_dispatch(cache, inhibited ? SLOT_CO_NC_Sized_Read : SLOT_CachSizedRead, &args);
  if (DebugFlag_IsOn(DEBUG_MEMREF_CALLS))
    DEBUG_MESSAGE("MEMREF_CALLS", nullptr, nullptr, "PA_Read_Memory_Reg_Cached [addr=0x%016llX, length=%d] is 0x%016llX",
                  static_cast<ull>(access->ra), access->length, static_cast<ull>(*value));
  return status;
}

int WriteOne(MemoryClient* client, CacheImp_s* cache, MemAccess* access, uint64_t value, int timed,
             int64_t sequence) {
  const bool inhibited = Inhibited(access);
  // Same three-way choice as in ReadOne: memory, the untimed update of every copy, or a dispatch
  // to the cache.
  if (!timed || !cache) {
    if (inhibited || !cache)
      return Write_Mapped_Memory_Reg(client, access->ra, access->length, value, 0, 0) ? 0 : CACHE_ACCESS_FAILED;
    return Cache_NoEffect_Write(client->mcm, access, value);
  }
  CacheOpArgs args{};
  args.client = client;
  args.access = access;
  args.value = value;
  args.sequence = sequence;
  const int status = Cache_dispatch(cache, inhibited ? SLOT_CO_NC_Sized_Write : SLOT_CachSizedWrite, &args);
  if (DebugFlag_IsOn(DEBUG_MEMREF_CALLS))
    DEBUG_MESSAGE("MEMREF_CALLS", nullptr, nullptr, "PA_Write_Memory_Reg_Cached [addr=0x%016llX, length=%d] is 0x%016llX",
                  static_cast<ull>(access->ra), access->length, static_cast<ull>(value));
  return status;
}

const char* ClientName(const MemoryClient* client) { return client && client->name ? client->name : ""; }

}  // namespace

int64_t Cache_next_sequence() { return ++g_sequence; }

// Cache-inhibited accesses skip the first level and go to the L2. Others take the L1 for their
// kind and fall back to the L2 when that L1 is absent. The result can be null, which callers take
// to mean memory.
CacheImp_s* Cache_choose(const cache_s* caches, int instruction, uint32_t wimg) {
  if (!caches) return nullptr;
  if (wimg & MEM_WIMG_I) return caches->l2;
  CacheImp_s* l1 = instruction ? caches->l1i : caches->l1d;
  return l1 ? l1 : caches->l2;
}

int PA_Read_Memory_Cached(MemoryClient* client, MemAccess* access, uint64_t* value, int instruction, int timed,
                          int flag) {
  if (!client || !access || !value) return CACHE_ACCESS_FAILED;
  // Sized accesses hold at most 8 bytes.
  if (access->length < 0 || access->length > 8) return CACHE_ACCESS_FAILED;
  // The number is taken after the argument checks, so a rejected call uses none up.
  const int64_t sequence = Cache_next_sequence();
  const bool trace = Tracing();
  char text[24];
  if (trace) {
    DEBUG_MESSAGE("CACHES", nullptr, nullptr,
                  instruction ? "CRC#%lld: Begin %s for Instruction. Client %s, for address: 0x%016llX, (EA: 0x%016llX), "
                                "length: %d, wimg: %d."
                              : "CRC#%lld: Begin %s for Data. Client %s, for address: 0x%016llX, (EA: 0x%016llX), "
                                "length: %d, wimg: %d.",
                  static_cast<ll>(sequence), "PA_Read_Memory_Cached", ClientName(client), static_cast<ull>(access->ra),
                  static_cast<ull>(access->ea), access->length, static_cast<int>(access->wimg));
    if (!timed)
      DEBUG_MESSAGE("CACHES", nullptr, nullptr,
                    tsim_current_job() ? "CRC#%lld: No Effect Read with current_job."
                                       : "CRC#%lld: No Effect Read with NO current_job.",
                    static_cast<ll>(sequence));
  }
  CacheImp_s* cache = Cache_choose(client->caches, instruction, access->wimg);
  // The order of these tests matters: length 0 must be caught before OneLine subtracts 1 from it,
  // and a null cache before OneLine reads its store. Without a cache there are no lines to cross,
  // so the access goes out whole.
  if (access->length == 0 || !cache || OneLine(cache, access)) {
    const int status = ReadOne(client, cache, access, value, instruction, timed, flag, sequence);
    if (trace)
      DEBUG_MESSAGE("CACHES", nullptr, nullptr,
                    "CRC#%lld: Finish %s Client %s, for address: 0x%016llX, (EA: 0x%016llX), length: %d. Result: %s",
                    static_cast<ll>(sequence), "PA_Read_Memory_Cached", ClientName(client),
                    static_cast<ull>(access->ra), static_cast<ull>(access->ea), access->length,
                    ValueText(*value, access->length, text));
    return status;
  }
  if (trace)
    DEBUG_MESSAGE("CACHES", nullptr, nullptr,
                  "CRC#%lld: %s Crosses Cache Lines. Client %s, for address, ea: 0x%016llX, pa: 0x%016llX, length: %d. ",
                  static_cast<ll>(sequence), "PA_Read_Memory_Cached", ClientName(client), static_cast<ull>(access->ea),
                  static_cast<ull>(access->ra), access->length);
  // The split reuses the caller's record, moving its addresses forward one byte at a time, so the
  // original must be put back on every way out. With 128-byte lines, 4 bytes at 0x7E become single
  // reads at 0x7E, 0x7F, 0x80 and 0x81, all under the same sequence number.
  const MemAccess saved = *access;
  uint8_t bytes[8];
  access->length = 1;
  for (int i = 0; i < saved.length; i++) {
    uint64_t byte = 0;
    const int status = ReadOne(client, cache, access, &byte, instruction, timed, flag, sequence);
    // The first failing byte ends the read. The caller's value has not been written at that point.
    if (status != 0) {
      *access = saved;
      return status;
    }
    bytes[i] = static_cast<uint8_t>(byte);
    access->ra++;
    access->ea++;
  }
  *access = saved;
  const int n = saved.length;
  *value = (n == 1 || n == 2 || n == 4 || n == 8) ? guest::ld_bytes(bytes, n) : 0;
  if (trace)
    DEBUG_MESSAGE("CACHES", nullptr, nullptr,
                  "CRC#%lld: Finish %s Client %s, for addresses, ea: 0x%016llX, pa: 0x%016llX, length: %d. Result: %s",
                  static_cast<ll>(sequence), "PA_Read_Memory_Cached", ClientName(client), static_cast<ull>(access->ea),
                  static_cast<ull>(access->ra), access->length, ValueText(*value, access->length, text));
  return 0;
}

int PA_Write_Memory_Reg_Cached(MemoryClient* client, MemAccess* access, uint64_t value, int timed) {
  if (!client || !access) return CACHE_ACCESS_FAILED;
  // The 8-byte limit also protects the byte array that the crossing path fills below.
  if (access->length < 0 || access->length > 8) return CACHE_ACCESS_FAILED;
  const int64_t sequence = Cache_next_sequence();
  const bool trace = Tracing();
  char text[24];
  if (trace) {
    DEBUG_MESSAGE("CACHES", nullptr, nullptr,
                  "CRC#%lld: Begin write (%s) for Data. Client %s, for address: 0x%016llX, (EA: 0x%016llX), length: %d, "
                  "wimg: %d. data %s",
                  static_cast<ll>(sequence), "PA_Write_Memory_Reg_Cached", ClientName(client),
                  static_cast<ull>(access->ra), static_cast<ull>(access->ea), access->length,
                  static_cast<int>(access->wimg), ValueText(value, access->length, text));
    if (!timed) {
      DEBUG_MESSAGE("CACHES", nullptr, nullptr, "CRC#%lld: No Effect Write.", static_cast<ll>(sequence));
      DEBUG_MESSAGE("CACHES", nullptr, nullptr,
                    tsim_current_job() ? "CRC#%lld: No Effect Write with current_job."
                                       : "CRC#%lld: No Effect Write with NO current_job.",
                    static_cast<ll>(sequence));
    }
  }
  // Writes are data accesses, so the instruction cache is not a candidate.
  CacheImp_s* cache = Cache_choose(client->caches, 0, access->wimg);
  if (access->length == 0 || !cache || OneLine(cache, access)) {
    const int status = WriteOne(client, cache, access, value, timed, sequence);
    if (trace)
      DEBUG_MESSAGE("CACHES", nullptr, nullptr,
                    "CRC#%lld: Returned from write (%s) for Data with status %d. Client %s, for address: 0x%016llX, "
                    "(EA: 0x%016llX), length: %d.",
                    static_cast<ll>(sequence), "PA_Write_Memory_Reg_Cached", status, ClientName(client),
                    static_cast<ull>(access->ra), static_cast<ull>(access->ea), access->length);
    return status;
  }
  if (trace)
    DEBUG_MESSAGE("CACHES", nullptr, nullptr, "CRC#%lld: %s Crosses Cache Lines. Client %s, for address: 0x%016llX, length: %d. ",
                  static_cast<ll>(sequence), "PA_Write_Memory_Reg_Cached", ClientName(client),
                  static_cast<ull>(access->ra), access->length);
  const MemAccess saved = *access;
  // The value is laid out in guest byte order first, so sending bytes[i] to address + i leaves the
  // same memory image as an unsplit write. For 0x11223344 at 0x7E with 128-byte lines, 0x11 and
  // 0x22 end the first line and 0x33 and 0x44 begin the next.
  uint8_t bytes[8] = {};
  const int n = saved.length;
  // Lengths other than 1, 2, 4 and 8 take the value's low bytes, big-endian.
  guest::st_bytes(bytes, n, value);
  access->length = 1;
  for (int i = 0; i < n; i++) {
    const int status = WriteOne(client, cache, access, bytes[i], timed, sequence);
    // A failure stops the split with the record restored, but bytes already written stay written.
    if (status != 0) {
      *access = saved;
      return status;
    }
    access->ra++;
    access->ea++;
  }
  *access = saved;
  if (trace)
    DEBUG_MESSAGE("CACHES", nullptr, nullptr, "CRC#%lld: Returned from write (%s) for Data. Client %s, for address: 0x%016llX, length: %d.",
                  static_cast<ll>(sequence), "PA_Write_Memory_Reg_Cached", ClientName(client),
                  static_cast<ull>(access->ra), access->length);
  return 0;
}

namespace {

// The first bytes of a buffer (at most 8) as the value the traces print.
uint64_t LeadingValue(const uint8_t* bytes, int length) { return guest::ld_bytes(bytes, length < 8 ? length : 8); }

// Works from the cache's line size, which must be a power of two for the mask to hold. The size is
// widened to 64 bits before the complement, so the upper address bits survive. The length must be
// above 0, which both callers check first.
bool CrossesLine(const CacheImp_s* cache, const MemAccess* access) {
  const uint64_t mask = ~uint64_t{cache->line_size - 1};
  return (access->ra & mask) != ((access->ra + static_cast<uint64_t>(access->length) - 1) & mask);
}

// Outside a job: every byte from or to the newest copies, untimed.
int BytesNoEffect(MemoryClient* client, const MemAccess* access, uint8_t* bytes, bool write) {
  // The untimed routines take at most 8 bytes, while a buffer here can be as long as a line, so
  // the work is done byte by byte. A copy of the record is moved along, and the caller's addresses
  // stay as they were.
  MemAccess one = *access;
  one.length = 1;
  for (int i = 0; i < access->length; i++) {
    one.ea = access->ea + static_cast<uint64_t>(i);
    one.ra = access->ra + static_cast<uint64_t>(i);
    // For a write this is the byte to store. For a read it is a placeholder that the call
    // replaces, and the result then goes back into the buffer.
    uint64_t value = bytes[i];
    const int status = write ? Cache_NoEffect_Write(client->mcm, &one, value) : Cache_NoEffect_Read(client->mcm, &one, &value);
    if (status != 0) return status;
    bytes[i] = static_cast<uint8_t>(value);
  }
  return 0;
}

}  // namespace

int PA_Write_Memory_Cached(MemoryClient* client, MemAccess* access, const uint8_t* bytes, int conditional,
                           uint32_t further) {
  // Unlike the sized accesses, the buffer accesses answer 1 for anything refused: bad arguments, a
  // length outside one line, a line crossing, or a conditional write that cannot be carried out.
  // They do not split.
  if (!client || !access || !bytes) return 1;
  const int64_t sequence = Cache_next_sequence();
  const bool trace = Tracing();
  const char* label = "PA_Write_Memory_Cached";
  const char* kind = conditional ? " Conditional" : "";
  char text[24];
  if (trace)
    DEBUG_MESSAGE("CACHES", nullptr, nullptr,
                  "CRC#%lld: Begin write (%s%s) for Data. Client %s, for address: 0x%016llX, (EA: 0x%016llX), length: %d, "
                  "wimg: %d. data %s ...",
                  static_cast<ll>(sequence), label, kind, ClientName(client), static_cast<ull>(access->ra),
                  static_cast<ull>(access->ea), access->length, static_cast<int>(access->wimg),
                  ValueText(LeadingValue(bytes, access->length), access->length, text));
  // This applies to plain writes as well as conditional ones, and it means the choice below falls
  // on the L1 data cache or, failing that, the L2.
  if (Inhibited(access)) {
    FATAL_ERROR(__FILE__, __LINE__, "Cache called to write conditional to a non-cacheable address.");
    return 1;
  }
  CacheImp_s* cache = Cache_choose(client->caches, 0, access->wimg);
  // The upper bound keeps the copy into the line buffer below from running past its end.
  if (access->length <= 0 || (cache && static_cast<uint32_t>(access->length) > cache->line_size)) return 1;
  if (!cache) {
    // A client with no caches writes memory.
    if (conditional) return 1;
    PA_copy_buffer_directly_to(client, access->ra, bytes, access->length, 0);
    return 0;
  }
  if (CrossesLine(cache, access)) {
    if (trace)
      DEBUG_MESSAGE("CACHES", nullptr, nullptr,
                    "CRC#%lld: %s%s Crosses Cache Lines. Client %s, for address, ea: 0x%016llX, pa: 0x%016llX, length: %d. ",
                    static_cast<ll>(sequence), label, kind, ClientName(client), static_cast<ull>(access->ea),
                    static_cast<ull>(access->ra), access->length);
    return 1;
  }
  // A buffer of the cache's own line holds the bytes.
  CacheLineBuffer line(cache->line_size);
  // The bytes sit at the start of the buffer, whatever the address's offset in its line, and the
  // rest is zero. An 8-byte write at offset 0x20 therefore occupies buffer bytes 0 to 7, not 0x20
  // to 0x27.
  std::memset(line.data(), 0, cache->line_size);
  std::memcpy(line.data(), bytes, static_cast<size_t>(access->length));
  int status;
  // Without a current simulation job the cache operation is not dispatched and the write goes to
  // the copies directly.
  if (!tsim_current_job()) {
    // Untimed: no reservation can be checked.
    status = conditional ? 1 : BytesNoEffect(client, access, line.data(), true);
  } else {
    CacheOpArgs args{};
    args.client = client;
    args.access = access;
    args.buffer = line.data();
    // A conditional write sends 1 and wins over the further flag; a plain write sends 2 when
    // further is set and 0 when it is not.
    args.request_flag = conditional ? 1u : (further ? 2u : 0u);
    args.sequence = sequence;
    args.may_block = 1;
    status = Cache_dispatch(cache, SLOT_CacheWrite, &args);
  }
  if (DebugFlag_IsOn(DEBUG_MEMREF_CALLS))
    DEBUG_MESSAGE("MEMREF_CALLS", nullptr, nullptr, "PA_Write_Memory_Cached [addr=0x%016llX, length=%d] is 0x%016llX",
                  static_cast<ull>(access->ra), access->length, static_cast<ull>(LeadingValue(bytes, access->length)));
  if (trace)
    DEBUG_MESSAGE("CACHES", nullptr, nullptr,
                  "CRC#%lld: Returned from write (%s%s) for Data with status %d. Client %s, for address: 0x%016llX, "
                  "(EA: 0x%016llX), length: %d.",
                  static_cast<ll>(sequence), label, kind, status, ClientName(client), static_cast<ull>(access->ra),
                  static_cast<ull>(access->ea), access->length);
  return status;
}

// Read counterpart of PA_Write_Memory_Cached, with the same limits and the same 0 or 1 from its
// own checks. With reserve set, the read needs both a cache and a current job, and it is refused
// when either is missing.
int PA_Read_Memory_Bytes(MemoryClient* client, MemAccess* access, uint8_t* bytes, int reserve) {
  if (!client || !access || !bytes) return 1;
  const int64_t sequence = Cache_next_sequence();
  const bool trace = Tracing();
  const char* label = "PA_Read_Memory_Bytes";
  if (trace)
    DEBUG_MESSAGE("CACHES", nullptr, nullptr,
                  "CRC#%lld: Begin %s for Data. Client %s, for address: 0x%016llX, (EA: 0x%016llX), length: %d, wimg: %d.",
                  static_cast<ll>(sequence), label, ClientName(client), static_cast<ull>(access->ra),
                  static_cast<ull>(access->ea), access->length, static_cast<int>(access->wimg));
  if (Inhibited(access)) {
    FATAL_ERROR(__FILE__, __LINE__, "Cache called to reserve non-cacheable address.");
    return 1;
  }
  CacheImp_s* cache = Cache_choose(client->caches, 0, access->wimg);
  if (access->length <= 0 || (cache && static_cast<uint32_t>(access->length) > cache->line_size)) return 1;
  if (!cache) {
    // With no cache there is nothing to hold a reservation, so a reserving read is refused and a
    // plain one comes from memory.
    if (reserve) return 1;
    PA_copy_buffer_directly_from(client, access->ra, bytes, access->length, 0);
    return 0;
  }
  if (CrossesLine(cache, access)) {
    if (trace)
      DEBUG_MESSAGE("CACHES", nullptr, nullptr,
                    "CRC#%lld: %s Crosses Cache Lines. Client %s, for address, ea: 0x%016llX, pa: 0x%016llX, length: %d. ",
                    static_cast<ll>(sequence), "PA_Read_Memory_and_Reserved_Cached", ClientName(client),
                    static_cast<ull>(access->ea), static_cast<ull>(access->ra), access->length);
    return 1;
  }
  // The operation fills a private line buffer, not the caller's, which may be shorter than a line.
  CacheLineBuffer line(cache->line_size);
  std::memset(line.data(), 0, cache->line_size);
  int status;
  if (!tsim_current_job()) {
    status = reserve ? 1 : BytesNoEffect(client, access, line.data(), false);
  } else {
    CacheOpArgs args{};
    args.client = client;
    args.access = access;
    args.buffer = line.data();
    args.request_flag = reserve ? 1u : 0u;
    args.sequence = sequence;
    args.may_block = 1;
    status = Cache_dispatch(cache, SLOT_CacheReadAndReserve, &args);
  }
  // The caller's bytes change on success alone. The data is taken from the start of the line
  // buffer, as in the write.
  if (status == 0) std::memcpy(bytes, line.data(), static_cast<size_t>(access->length));
  char text[24];
  if (DebugFlag_IsOn(DEBUG_MEMREF_CALLS))
    DEBUG_MESSAGE("MEMREF_CALLS", nullptr, nullptr, "PA_Read_Memory_Bytes [addr=0x%016llX, length=%d] is 0x%016llX",
                  static_cast<ull>(access->ra), access->length, static_cast<ull>(LeadingValue(bytes, access->length)));
  if (trace)
    DEBUG_MESSAGE("CACHES", nullptr, nullptr,
                  "CRC#%lld: Finish %s Client %s, for address: 0x%016llX, (EA: 0x%016llX), length: %d. Result: %s ...",
                  static_cast<ll>(sequence), label, ClientName(client), static_cast<ull>(access->ra),
                  static_cast<ull>(access->ea), access->length,
                  ValueText(LeadingValue(bytes, access->length), access->length, text));
  return status;
}

// Looks for a cached copy in the processor caches, then through the chip hook, and goes to memory
// last. It takes no simulated time and asks for no change of line state. The address used is the
// real one; the effective address plays no part in the search here.
int Cache_NoEffect_Read(MCM* mcm, MemAccess* access, uint64_t* value) {
  if (!access || !value) return CACHE_ACCESS_FAILED;
  const int length = access->length;
  if (length < 0 || length > 8) return CACHE_ACCESS_FAILED;
  const uint64_t address = access->ra;
  const bool trace = Tracing();
  bool found = false;
  uint64_t result = 0;
  // The processor caches and the SPE caches keep their lines in line
  // stores: a line no store of the machine holds is read from memory alone.
  const bool held = cs_held_in(MachineHeld(mcm), address);
  // Within one processor the L1 data cache comes before the L2 and L3, so a copy closer to the
  // processor wins over one further out.
  if (held) ForEachHandle(mcm, [&](cache_s* h) {
    for (CacheImp_s* c : {h->l1i, h->l1d, h->l2, h->l3}) {
      uint32_t state = 0;
      const int line = Find(c, address, &state);
      if (line < 0) continue;
      // A crossing access is split by the callers; the bytes here are those
      // of this line.
      const uint64_t offset = address & c->store->line_offset_mask;
      const int n = offset + static_cast<uint64_t>(length) > c->line_size ? 0 : length;
      const uint64_t held = guest::ld_bytes(LineBytes(c, line, address), n);
      if (trace)
        DEBUG_MESSAGE("CACHES", nullptr, nullptr,
                      "NoEffect Read for address: 0x%016llX. Found in state %s in cache %s with value 0x%016llX",
                      static_cast<ull>(address), cs_state_name(state), c->store->name, static_cast<ull>(held));
      // An instruction cache copy is reported in the trace but does not supply the value. Later
      // hits are ignored too, so the first data-side copy decides the result.
      if (c == h->l1i || found) continue;
      found = true;
      result = held;
      // Without tracing the first usable copy ends the walk. With tracing it goes on so that the
      // other copies are listed, while the result stays that of the first.
      if (!trace) return false;
    }
    return true;
  });
  // A line only an SPE's atomic cache holds.
  if (held && !found) {
    // The hook is asked when some store holds the line but no processor cache supplied it. Its
    // value is taken over only if it returns 0.
    uint64_t held = 0;
    if (Cache_Chip_Hooks.noeffect_read(mcm, access, &held) == 0) {
      found = true;
      result = held;
    }
  }
  MemoryClient client = McmClient(mcm);
  // Memory need not be read once a copy has answered. Tracing continues past this point just to
  // print what memory holds beside it.
  if (found && !trace) {
    *value = result;
    return 0;
  }
  uint64_t memory = 0;
  Read_Memory_Reg(&client, address, length, &memory, 0, 0);
  if (trace)
    DEBUG_MESSAGE("CACHES", nullptr, nullptr, "NoEffect Read for address: 0x%016llX. Value in memory is 0x%016llX",
                  static_cast<ull>(address), static_cast<ull>(memory));
  if (!found) {
    result = memory;
    if (trace)
      DEBUG_MESSAGE("CACHES", nullptr, nullptr,
                    "NoEffect Read for address: 0x%016llX satisfied from memory (NOT found in cache)",
                    static_cast<ull>(address));
  }
  *value = result;
  return 0;
}

// Updates the data-side copies and then memory, so that they agree afterwards whichever one is
// read next. The line's state is left as it is, and instruction caches are not updated.
int Cache_NoEffect_Write(MCM* mcm, MemAccess* access, uint64_t value) {
  if (!access) return CACHE_ACCESS_FAILED;
  const int length = access->length;
  if (length < 0 || length > 8) return CACHE_ACCESS_FAILED;
  const uint64_t address = access->ra;
  const bool trace = Tracing();
  // A cache may be reachable through more than one processor's handle. This list makes sure that
  // such a cache is written, and traced, once.
  std::vector<CacheImp_s*> done;
  // As for the read: only lines that a line store holds take the write.
  const bool held = cs_held_in(MachineHeld(mcm), address);
  if (held) ForEachHandle(mcm, [&](cache_s* h) {
    for (CacheImp_s* c : {h->l1d, h->l2, h->l3}) {
      uint32_t state = 0;
      const int line = Find(c, address, &state);
      if (line < 0) continue;
      bool seen = false;
      for (CacheImp_s* d : done) seen = seen || d == c;
      if (seen) continue;
      done.push_back(c);
      const uint64_t offset = address & c->store->line_offset_mask;
      // An access that would run past the end of the line is not written into this copy; the sized
      // entry points split such accesses beforehand.
      if (offset + static_cast<uint64_t>(length) > c->line_size) continue;
      uint8_t* bytes = LineBytes(c, line, address);
      if (trace)
        DEBUG_MESSAGE("CACHES", nullptr, nullptr,
                      "NoEffect Write for address: 0x%016llX. Found in state %d in cache %s with value 0x%016llX",
                      static_cast<ull>(address), static_cast<int>(state), c->store->name,
                      static_cast<ull>(guest::ld_bytes(bytes, length)));
      guest::st_bytes(bytes, length, value);
    }
    return true;
  });
  // The read asks its hook only after a miss in the processor caches. The write calls its hook
  // whenever some store holds the line, because those copies need the new value too.
  if (held) Cache_Chip_Hooks.noeffect_write(mcm, access, value);
  MemoryClient client = McmClient(mcm);
  if (trace) {
    // The old memory value is fetched for the trace alone.
    uint64_t old = 0;
    Read_Memory_Reg(&client, address, length, &old, 0, 0);
    DEBUG_MESSAGE("CACHES", nullptr, nullptr, "NoEffect Write for address: 0x%016llX from memory with value 0x%016llX",
                  static_cast<ull>(address), static_cast<ull>(old));
  }
  // Memory is written whether or not a cache took the value, so a line that nobody holds is
  // covered as well.
  Write_Mapped_Memory_Reg(&client, address, length, value, 0, 0);
  return 0;
}

// Drops the line without saving it, so modified data must already be in memory when this is
// called. Instruction caches are included here, unlike in Cache_NoEffect_Write.
void Cache_invalidate_line_all(MCM* mcm, uint64_t line_address) {
  ForEachHandle(mcm, [line_address](cache_s* h) {
    for (CacheImp_s* c : {h->l1d, h->l1i, h->l2, h->l3}) {
      if (!c || !c->store) continue;
      uint32_t state = 0;
      // Every colour an effectively indexed cache may hold it under.
      for (uint32_t colour = 0; colour <= cs_colour_count(c->store); colour++) {
        // Each pass removes the copy it finds, and the next pass searches again for another. The
        // colour count just limits the number of passes; the loop normally ends when the search
        // comes back empty.
        const int line = Find(c, line_address, &state);
        if (line < 0) break;
        cs_replace_state(c->store, line, cs_line_base(c->store, line_address), nullptr, cs_State_Invalid);
      }
    }
    return true;
  });
  // The hook covers caches that are not among the processor handles.
  Cache_Chip_Hooks.invalidate_line(mcm, line_address);
}

namespace {

// Every 8-byte word of the lines overlapping the range gets its newest
// value in memory; with drop set the lines then leave every cache.
void WriteBackRange(MCM* mcm, uint64_t real_address, uint64_t length, bool drop) {
  // A length of 0 must stop here, since the last address below is computed as length - 1.
  if (!mcm || !mcm->caches || !length) return;
  const CacheHierarchy* h = mcm->caches;
  uint32_t line = h->config.l1d.line_size;
  // The masks need a power of two and the word loop needs at least 8 bytes, so an unset or odd
  // size is replaced: both 0 and 96 become 128.
  if (line < 8 || (line & (line - 1))) line = 128;
  // Both ends are rounded down to a line start. With 128-byte lines, 0x20 bytes at 0x1F0 end at
  // 0x20F, so the range runs from 0x180 to 0x200: two lines, or 32 words. Bytes outside the range
  // but in those lines are written back too.
  const uint64_t first = real_address & ~uint64_t{line - 1};
  const uint64_t last = (real_address + length - 1) & ~uint64_t{line - 1};
  MemoryClient client = McmClient(mcm);
  // The end test sits at the bottom and compares for equality. A range reaching the topmost line
  // of the address space would otherwise wrap past its limit and not stop.
  for (uint64_t base = first;; base += line) {
    for (uint64_t word = base; word < base + line; word += 8) {
      MemAccess access = MemAccess_Template;
      access.ea = access.origin_ea = access.ra = word;
      access.length = 8;
      access.wimg = MEM_WIMG_M;
      uint64_t value = 0;
      // If no cache has the word, this reads it from memory and the next call writes the same
      // value back.
      Cache_NoEffect_Read(mcm, &access, &value);
      Write_Mapped_Memory_Reg(&client, word, 8, value, 0, 0);
    }
    // The line is dropped after all its words are in memory. Doing it earlier would lose modified
    // data that existed only in a cache.
    if (drop) Cache_invalidate_line_all(mcm, base);
    if (base == last) break;
  }
}

}  // namespace

// For use without a simulation job: memory gets the newest data and no listed cache keeps a copy,
// so later reads start from memory.
void Cache_flush_range_no_job(MCM* mcm, uint64_t real_address, uint64_t length) {
  WriteBackRange(mcm, real_address, length, true);
}

// Brings memory up to date but leaves the lines cached, in the state they had.
void Cache_write_back_range(MCM* mcm, uint64_t real_address, uint64_t length) {
  WriteBackRange(mcm, real_address, length, false);
}

// Flushes a range from the processors' caches. When the caches are on the bus it issues simulated
// flushes and waits for them to finish; otherwise it uses the untimed flush.
void Cache_dcbf_range(GenericMachine* machine, uint64_t real_address, uint64_t length) {
  if (!machine) return;
  if (!machine->mcms) {
    FATAL_ERROR("common/machines/generic_machine", __LINE__, "bad mcm number: %d", 0);
    return;
  }
  // Machines in a mode below 7 return without any flush or write-back.
  if (machine->mode < 7) return;
  MCM* mcm = machine->mcms[0];
  // The first processor's L2 stands for the whole first MCM, both in the on-bus test and in the
  // wait at the end.
  CacheImp_s* l2 = mcm && mcm->caches && mcm->caches->handle_count ? mcm->caches->handles[0].l2 : nullptr;
  // Outside a job, and while the caches are not agents of the bus, the
  // untimed path: the newest words reach memory and every copy goes.
  if (!length || !Cache_on_bus(l2)) {
    // A length of 0 also arrives here and does nothing, because the range routine returns at once.
    // That keeps length - 1 below from wrapping.
    Cache_flush_range_no_job(mcm, real_address, length);
    return;
  }
  uint32_t line = mcm->caches->config.l1d.line_size;
  if (line < 8 || (line & (line - 1))) line = 128;
  const uint64_t first = real_address & ~uint64_t{line - 1};
  const uint64_t last = (real_address + length - 1) & ~uint64_t{line - 1};
  std::vector<MemoryClient*> clients;
  const int major = DeviceMgr__GetDeviceMajorNum(machine->devices, "Processor");
  // Device numbers are tried from 0 until one is missing, so processors beyond a gap would not be
  // reached. A negative major number means the loop body does not run and the client list stays
  // empty.
  for (int n = 0; major >= 0; n++) {
    auto* p = static_cast<ProcessorState*>(DeviceMgr__GetDevice(machine->devices, major, n));
    if (!p) break;
    // One client stands for each processor, that of its thread 0. Processors without threads or
    // without a client there are left out.
    if (p->thread_count > 0 && p->threads[0].memory_client) clients.push_back(p->threads[0].memory_client);
  }
  for (uint64_t base = first;; base += line) {
    // The line is flushed once through every collected client before the walk moves on to the next
    // line.
    for (MemoryClient* client : clients) {
      // The record is built afresh for each call, so nothing a flush may change in it carries over
      // to the next client.
      MemAccess access = MemAccess_Template;
      access.ea = access.origin_ea = access.ra = base;
      access.length = 0;
      access.wimg = MEM_WIMG_M;
      Cache_dcbf(client, &access, 0);
    }
    // Same bottom test as in WriteBackRange, for the same reason at the top of the address space.
    if (base == last) break;
  }
  // The syncs come after all flushes have been issued, one per client, instead of after each line.
  for (MemoryClient* client : clients) Cache_sync(client);
  // The flushed lines are in memory once the bus has nothing in flight.
  while (Cache_bus_outstanding(l2) > 0) Cache_delay_cycles(10, machine->base_domain);
}
