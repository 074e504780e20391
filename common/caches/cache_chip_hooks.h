// What the caches ask of the chip's SPE caches above them: their report
// lines, reset, untimed accesses, invalidation, write-back, quiesce and the
// untimed road's snoops.
// Filled by zem/cache; the stand-ins behave as a chip without SPE caches.
#pragma once

#include <cstdint>

struct MCM;
struct MemAccess;

struct CacheChipHooks {
  // The chip caches' events, once the MCM's hierarchy is built (the
  // accounting centres' event ids last as long as the program).
  void (*register_events)(MCM* mcm);
  void (*print_stats)(MCM* mcm);
  void (*reset_stats)(MCM* mcm);
  void (*invalidate_line)(MCM* mcm, uint64_t line_address);
  // The untimed write and read of the line of access->ra; the SPE caches
  // keep their lines in line stores, so the caches call these only while
  // some store of the machine holds that line (cs_held_in).
  void (*noeffect_write)(MCM* mcm, MemAccess* access, uint64_t value);
  // 0 with the value when an SPE cache holds the line, 3 when none does.
  int (*noeffect_read)(MCM* mcm, MemAccess* access, uint64_t* value);
  void (*write_back)(MCM* mcm);
  void (*quiesce)(MCM* mcm);
  // An L2's line read (claim false) or claim on the untimed road, which
  // meets no bus: the SPE caches give up a modified copy to memory, and for
  // a claim drop every copy and the reservations on the line. True when an
  // SPE cache keeps a copy.
  bool (*untimed_snoop)(MCM* mcm, uint64_t line_address, bool claim);
};
extern CacheChipHooks Cache_Chip_Hooks;
// What the record holds before its modules fill it: the stand-ins.
extern const CacheChipHooks Cache_Chip_Hooks_Standins;
