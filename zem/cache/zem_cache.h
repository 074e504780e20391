// The SPEs' atomic caches: one small cache per SPE on the MFC side, the
// L1D of the SPE's memory client, reached through the SPE's bus interface
// unit; the hook by which the MFC's own memory accesses make the PowerPC
// side's L2 push or drop its lines; and the helpers through which the
// caches' report, reset, untimed accesses, invalidation, write-back and
// quiesce reach every atomic cache of an MCM's chip.
#pragma once

#include <cstdint>

struct CacheImp_s;
struct GenericMachine;
struct MCM;
struct MemAccess;
struct MemoryClient;
struct SPE_t;

// The fixed settings of every atomic cache.
struct ZemAtomicCacheSettings {
  const char* descr_name;
  uint32_t slices;
  uint32_t size;
  uint32_t associativity;
  uint32_t line_size;
  int32_t rc_co_queue;
  int32_t push_queue;
  uint64_t tag_delay;   // cycles
  uint64_t data_delay;  // cycles
  uint32_t replacement;
};
extern const ZemAtomicCacheSettings Zem_Atomic_Cache;

constexpr uint32_t ZEM_ATOMIC_CACHE_FLAGS = 8;  // data operations only
constexpr uint32_t ZEM_ATOMIC_CACHE_LEVEL = 3;

// For every SPE when its chip is populated: its atomic cache.
void zem_cache_enable(SPE_t* spe);
// The atomic cache and the memory client's cache handle, once.
void zem_cache_create(GenericMachine* machine, SPE_t* spe);
// Frees both, before the SPE goes.
void zem_cache_release(SPE_t* spe);

// The MFC reads (kind 0) or writes (kind 1) memory itself: in the cache
// modes the first processor's L2 snoops every line of the range as RWNITC
// or WRITE_W_FLUSH, and a job waits for the pushes this started.
void cacheHook(GenericMachine* machine, uint64_t pa, uint64_t length, int kind);

// Over every SPE of the MCM's chip that has an atomic cache.
// The events under "Cache" -> "Atomic" -> "SPE%d Atomic", once per cache,
// when the MCM's hierarchy is built.
void zem_cache_register_events(MCM* mcm);
void zem_cache_print_stats(MCM* mcm);
void zem_cache_reset_stats(MCM* mcm);
void zem_cache_invalidate_line(MCM* mcm, uint64_t line_address);
void zem_cache_noeffect_write(MCM* mcm, MemAccess* access, uint64_t value);
// 0 with the value of the first atomic cache holding the line, else 3.
int zem_cache_noeffect_read(MCM* mcm, MemAccess* access, uint64_t* value);
void zem_cache_write_back(MCM* mcm);
void zem_cache_quiesce(MCM* mcm);

// An L2's line read or claim on the untimed road (below FULL, or outside a
// job), which the atomic caches would otherwise never see: a modified copy
// reaches memory, a claim drops every copy and takes the reservations on
// the line, a read leaves the copies shared. True when one is kept.
bool zem_cache_untimed_snoop(MCM* mcm, uint64_t line_address, bool claim);

// A cache revoked the reservations on the line: every SPE's lock-line
// reservation of it goes, except those an atomic cache keeps, which go by
// that cache's own snoops.
void zem_cache_revoke_reservations(MCM* mcm, uint64_t real_address);

// SDCRS (dcbst) and SDCRF (dcbf) of the MFC whose memory client is given,
// over the access's lines, in the cache modes (nothing below them). On the
// bus the SPE's atomic cache gives up or keeps its own copy and sends CLEAN
// or FLUSH (with its modified data, WR_CLEAN or WR_KILL), which every other
// cache snoops: a modified copy is pushed, and FLUSH drops the rest. Off
// the bus the newest words reach memory untimed, and dcbf drops the lines
// from every cache. Addresses outside simulated memory are left alone.
int zem_cache_dcbst(MemoryClient* client, MemAccess* access);
int zem_cache_dcbf(MemoryClient* client, MemAccess* access);

void ZemCache_FillHooks();
