// The fallback of the cycle-level core's ports: the ideal memory adapter.
// The ports in use go through the caches' adapter (cache_core_adapter.cpp),
// which hands an access to this one when the thread's memory client has no
// caches whose adapter is set up (a machine without cache models, before a
// cache mode has built them, a fixture core), when a fetch, load or store is
// not to RAM (a device's registers are never cached), and for the untimed
// reads and writes of simulated memory in every case; the core itself
// calls it with "perfect_caches" on. Every cacheable fetch and load hits, its bytes copied from simulated memory through the memory
// map at once; every store is accepted and written at once. A store
// conditional succeeds by the thread's functional reservation, and every
// store clears the other requesters' reservations on its granule. A
// cache-inhibited load goes through the memory map too and its data count
// as arrived one core cycle later. Barriers and cache-block operations do
// nothing here; the shared cache holds no pending stores.
//
// The cache models of the machine may still hold lines of RAM (a call-through
// or a system call reads and writes guest memory through them): every RAM
// byte is read as the newest copy wherever a cache holds it, and every RAM
// write reaches the caches' data-side copies as well as memory, so neither
// side sees a stale line of the other.
#include "common/caches/cache_core_ports.h"

#include <algorithm>

#include "common/caches/cache_access.h"

#include "common/machines/record/machine_record.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/storage/reservation.h"

namespace {

MemoryClient* Client(ThreadState* thread) { return Thread_MemoryClient(thread); }

bool PowerOfTwo(int n) { return n == 1 || n == 2 || n == 4 || n == 8; }

// The MCM whose caches may hold the RAM byte at ra; none when the caches
// are not built or the address is not RAM (devices keep the plain path).
MCM* CachedRam(MemoryClient* client, uint64_t ra) {
  if (!client || !client->mcm || !client->mcm->caches) return nullptr;
  return MemMap_RamPage_Fill(client, ra) ? client->mcm : nullptr;
}

// The largest naturally aligned piece (1, 2, 4 or 8 bytes) at ra within
// the remaining bytes: it never crosses a cache line.
int AlignedPiece(uint64_t ra, int remaining) {
  int n = 8;
  while (n > 1 && (n > remaining || (ra & static_cast<uint64_t>(n - 1)))) n /= 2;
  return n;
}

MemAccess PieceAccess(uint64_t ra, int n) {
  MemAccess access = MemAccess_Template;
  access.ea = access.origin_ea = access.ra = ra;
  access.length = n;
  access.wimg = MEM_WIMG_M;
  return access;
}

int IdealRead(ThreadState* thread, uint64_t ra, int length, uint8_t* data) {
  MemoryClient* client = Client(thread);
  if (!client || length < 0 || length > 16) return 0;
  int done = 0;
  while (done < length) {
    int n = length - done >= 8 ? 8 : 1;
    if (length - done < 8 && PowerOfTwo(length - done)) n = length - done;
    uint64_t value = 0;
    if (MCM* mcm = CachedRam(client, ra + done)) {
      n = AlignedPiece(ra + done, length - done);
      MemAccess access = PieceAccess(ra + done, n);
      if (Cache_NoEffect_Read(mcm, &access, &value) != 0) return 0;
    } else if (!Read_Memory_Reg(client, ra + done, n, &value, MEM_ACCESS_LOAD, 0)) {
      return 0;
    }
    for (int i = 0; i < n; ++i) data[done + i] = static_cast<uint8_t>(value >> (8 * (n - 1 - i)));
    done += n;
  }
  return 1;
}

int IdealWrite(ThreadState* thread, uint64_t ra, int length, const uint8_t* data) {
  MemoryClient* client = Client(thread);
  if (!client || length < 0 || length > 16) return 0;
  int done = 0;
  while (done < length) {
    int n = length - done >= 8 ? 8 : 1;
    if (length - done < 8 && PowerOfTwo(length - done)) n = length - done;
    MCM* mcm = CachedRam(client, ra + done);
    if (mcm) n = AlignedPiece(ra + done, length - done);
    uint64_t value = 0;
    for (int i = 0; i < n; ++i) value = (value << 8) | data[done + i];
    if (mcm) {
      MemAccess access = PieceAccess(ra + done, n);
      if (Cache_NoEffect_Write(mcm, &access, value) != 0) return 0;
    } else if (!Write_Mapped_Memory_Reg(client, ra + done, n, value, MEM_ACCESS_STORE, 0)) {
      return 0;
    }
    done += n;
  }
  return 1;
}

int IdealInMemory(ThreadState* thread, uint64_t ra) {
  MemoryClient* client = Client(thread);
  MemoryMap* map = client && client->mcm ? client->mcm->memory_map : nullptr;
  return map && MemMap_SearchByAddr(map, ra) ? 1 : 0;
}

int IdealFetchRequest(ThreadState*, MemAccess*) { return 1; }

int IdealFetch(ThreadState* thread, MemAccess* fetch, uint32_t* words) {
  const int n = fetch->length / 4;
  for (int k = 0; k < n; ++k) {
    uint8_t b[4];
    if (!CacheCore_Ports->read_memory(thread, fetch->ra + 4u * k, 4, b)) return 0;
    words[k] = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
  }
  return 1;
}

// A reserving load (a larx) takes the thread's functional reservation on
// its granule as it reads.
void Reserve(ThreadState* thread, const MemAccess* access) {
  if (access->resv_class != 2) return;
  MemoryClient* client = Client(thread);
  Reservation_Gate gate(client ? Reservation_Map(client) : nullptr);
  Reservation_Set(client, access->ra);
}

int IdealLoad(ThreadState* thread, MemAccess* access, uint8_t* data, int) {
  // A load outside memory misses: the core's miss path gives the machine check.
  if (!CacheCore_Ports->read_memory(thread, access->ra, access->length, data)) return 0;
  Reserve(thread, access);
  return 1;
}

// The thread's functional reservation decides a store conditional; any
// store then clears the other requesters' reservations on its granule.
uint32_t IdealStore(ThreadState* thread, MemAccess* access, const uint8_t* data, int kind) {
  MemoryClient* client = Client(thread);
  MemoryMap* map = client ? Reservation_Map(client) : nullptr;
  Reservation_Gate gate(map);
  uint32_t result = 1;
  if (access->resv_class == 2) {
    const bool held = client && client->reservation_valid &&
                      client->reservation_granule == (access->ra & RESERVATION_GRANULE_MASK);
    if (client && client->reservation_valid) Reservation_Clear(client);
    if (!held) return result;
    result |= 0x80000000u;
  }
  if (kind == 2 && data) CacheCore_Ports->write_memory(thread, access->ra, access->length, data);
  // A dcbz (kind 9) zeroes its whole block, as the functional mode does.
  if (kind == 9 && thread) {
    const GenericMachine* machine = thread->machine;
    const uint64_t block = machine && machine->cache_block_size ? machine->cache_block_size : 128;
    static const uint8_t kZero[16] = {};
    const uint64_t base = access->ra & ~(block - 1);
    for (uint64_t at = 0; at < block; at += sizeof kZero)
      CacheCore_Ports->write_memory(thread, base + at, static_cast<int>(std::min<uint64_t>(sizeof kZero, block - at)), kZero);
    Reservation_Revoke_Others(map, client, base, block);
  }
  // A store takes every other requester's reservation on its granule.
  if (thread) Reservation_Revoke_Others(map, client, access->ra, 1);
  return result;
}

int IdealMiss(ThreadState* thread, MemAccess* access, uint8_t* data, int, void* mop, int) {
  CacheCore_Ports->read_memory(thread, access->ra, access->length, data);
  Reserve(thread, access);
  if (CacheCore_load_return) CacheCore_load_return(thread, mop, 0, 0);
  return 1;
}

int IdealUncachedLoad(ThreadState* thread, MemAccess* access, uint8_t* data, void* mop) {
  CacheCore_Ports->read_memory(thread, access->ra, access->length, data);
  Reserve(thread, access);
  if (mop && CacheCore_load_return) CacheCore_load_return(thread, mop, 0, 1);
  return 1;
}

int IdealUncachedStore(ThreadState* thread, MemAccess* access, const uint8_t* data) {
  return IdealStore(thread, access, data, 2) ? 1 : 0;
}

int IdealNothing(ThreadState*, MemAccess*) { return 1; }
int IdealBarrier(ThreadState*, IOPDesc*) { return 1; }
int32_t IdealPendingStores(ThreadState*) { return 0; }

}  // namespace

const CacheCorePorts CacheCore_Ideal_Ports = {
    .icache_request = IdealFetchRequest,
    .icache_do_load = IdealFetch,
    .l1_do_load = IdealLoad,
    .l1_do_store = IdealStore,
    .l1_handle_miss = IdealMiss,
    .ncu_recv_load = IdealUncachedLoad,
    .ncu_recv_store = IdealUncachedStore,
    .icbi = IdealNothing,
    .sync = IdealBarrier,
    .tlbsync = IdealBarrier,
    .eieio = IdealBarrier,
    .pending_stores = IdealPendingStores,
    .read_memory = IdealRead,
    .write_memory = IdealWrite,
    .in_memory = IdealInMemory,
};
