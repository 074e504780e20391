/*
 * Works out from the text values of a configuration object whether a machine of that shape can
 * exist, before any part is made. Machine_CheckConfig puts each entry through its own range check,
 * then Topology totals processors and threads, then Memory lays out the RAM regions. The first
 * refusal leaves its sentence in the caller's buffer and ends the check. The order matters, since
 * the later steps loop over and multiply values whose ranges the first step has checked.
 */
#include "common/machines/machine/machine_limits.h"

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <strings.h>

#include "common/machines/record/machine_record.h"
#include "common/processor/config/config_limits.h"
#include "common/processor/config/config_object.h"
#include "common/processor/config/config_parse.h"

namespace {

using ull = unsigned long long;

// A key with a range, as machine creation reads it; the fallback when the
// key is absent (a present value has passed its range already).
uint64_t Value(ConfigObject* config, const char* key, uint64_t fallback) {
  uint64_t v = 0;
  return ConfigLimit_Read(key, ConfigObject__Query(config, key), &v) ? v : fallback;
}

// A boolean as the configuration reads it, without its warning.
bool Flag(ConfigObject* config, const char* key, bool fallback) {
  const char* text = ConfigObject__Query(config, key);
  if (!text) return fallback;
  for (const char* yes : {"on", "1", "yes", "true"})
    if (strcasecmp(text, yes) == 0) return true;
  for (const char* no : {"off", "0", "no", "false"})
    if (strcasecmp(text, no) == 0) return false;
  // Text in neither list counts as if the key were absent.
  return fallback;
}

// The smallest n with 2^n >= v: 5 gives 3, 8 gives 3, and 0 or 1 gives 0. The bound on n keeps the
// shift defined.
uint32_t Log2Ceil(uint64_t v) {
  uint32_t n = 0;
  while (n < 64 && (uint64_t{1} << n) < v) ++n;
  return n;
}

int Topology(ConfigObject* config, char* why, size_t size) {
  const uint64_t mcms = Value(config, "number_of_MCMs", 1);
  const uint64_t cpus = Value(config, "cpus", 0);
  const uint64_t cores = Machine_ConfigCores(config);
  // Tested before the thread loop, so that loop runs at most CONFIG_MAX_PROCESSORS times and its
  // index fits an int.
  if (cores > CONFIG_MAX_PROCESSORS) {
    snprintf(why, size,
             "%llu processors (cpus %llu on each of %llu MCMs, or cores_per_chip) are refused: a machine has at most "
             "%llu processors",
             static_cast<ull>(cores), static_cast<ull>(cpus), static_cast<ull>(mcms),
             static_cast<ull>(CONFIG_MAX_PROCESSORS));
    return 0;
  }
  uint64_t threads = 0;
  for (uint64_t g = 0; g < cores; ++g) {
    // A processor counts as one thread unless its key gives another number.
    uint64_t n = 1;
    const char* text = ConfigObject__QueryIndexed(config, "processor", static_cast<int>(g), "number_of_threads");
    ConfigLimit_Read("processor/number_of_threads", text, &n);
    threads += n;
  }
  if (threads > CONFIG_MAX_THREADS) {
    snprintf(why, size,
             "%llu hardware threads (processor/number_of_threads on each of %llu processors) are refused: a machine "
             "has at most %llu",
             static_cast<ull>(threads), static_cast<ull>(cores), static_cast<ull>(CONFIG_MAX_THREADS));
    return 0;
  }
  return 1;
}

int Memory(ConfigObject* config, char* why, size_t size) {
  const bool standalone = Flag(config, "standalone-app", false);
  uint64_t regions_value = 0;
  int ok = 0;
  if (const char* text = ConfigObject__Query(config, "memory_regions")) regions_value = Parse_Int_Quiet(text, &ok);
  // An absent, unreadable or zero count means one region. A count that is too large or negative is
  // clamped to the maximum, not refused.
  int64_t regions = ok ? static_cast<int64_t>(regions_value) : 0;
  if (regions == 0) regions = 1;
  if (standalone) regions = 1;
  if (regions > MACHINE_MAX_RAM_REGIONS || regions < 0) regions = MACHINE_MAX_RAM_REGIONS;
  const uint64_t start = Value(config, "memory_start", 0);
  const uint64_t bytes = Value(config, "memory_size", 0);
  if (bytes == 0) return 1;  // no RAM

  // Zero stands for a single chunk, which needs no chunk count test; a stand-alone machine takes
  // this path whatever its key says.
  const uint64_t alloc = standalone ? 0 : Value(config, "memory_alloc_size", 0);
  if (alloc != 0 && alloc < bytes) {
    // A region's chunk table is indexed with 32 bits; the chunk size only
    // grows from the wished one (and is at least 4 KB).
    const uint64_t chunks = bytes / (alloc < 4096 ? 4096 : alloc);
    if (chunks >= (uint64_t{1} << 31)) {
      snprintf(why, size,
               "memory_size 0x%llX in chunks of memory_alloc_size 0x%llX is refused: a region has fewer than 2^31 "
               "chunks (give a larger memory_alloc_size, or 0 for one chunk)",
               static_cast<ull>(bytes), static_cast<ull>(alloc));
      return 0;
    }
  }

  // A region may overlap the ROM or any other element: the memory map warns
  // and the first element in start order answers.
  uint32_t shift = Log2Ceil(bytes);
  // Regions start a power of two apart, at least 4 GB: 256 MB regions lie 4 GB apart, 5 GB regions
  // 8 GB apart.
  if (shift < 32) shift = 32;
  for (int64_t i = 0; i < regions; ++i) {
    const uint64_t offset = static_cast<uint64_t>(i) << shift;
    // Shifting back reveals lost high bits, and the other two tests subtract so that they cannot
    // wrap themselves. Using bytes - 1 lets a region end exactly on the last address: 4 GB at
    // 0xFFFFFFFF00000000 passes as region 0, but a region 1 is refused.
    const bool wraps = (offset >> shift) != static_cast<uint64_t>(i) || start > ~uint64_t{0} - offset ||
                       start + offset > ~uint64_t{0} - (bytes - 1);
    if (wraps) {
      snprintf(why, size,
               "memory_start 0x%llX with memory_size 0x%llX in %lld regions is refused: memory region %lld would end "
               "past the last address 0xFFFFFFFFFFFFFFFF",
               static_cast<ull>(start), static_cast<ull>(bytes), static_cast<long long>(regions),
               static_cast<long long>(i));
      return 0;
    }
  }
  return 1;
}

}  // namespace

uint64_t Machine_ConfigCores(ConfigObject* config) {
  const uint64_t mcms = Value(config, "number_of_MCMs", 1);
  const uint64_t chips = Value(config, "chips", 1);
  const uint64_t cpus = Value(config, "cpus", 0);
  uint64_t cores = 0;
  for (uint64_t c = 0; c < chips; ++c) {
    // The chip's own key wins over the general cores_per_chip, which wins over this share. With 4
    // cpus, 2 MCMs and 2 chips each chip gets 4, 8 in all; chip/1/cores_per_chip of 6 makes it 10.
    // With zero chips the division is never reached.
    uint64_t per_chip = cpus * mcms / chips;
    per_chip = Value(config, "cores_per_chip", per_chip);
    char key[CONFIG_KEY_BUFFER];
    snprintf(key, sizeof key, "chip/%llu/cores_per_chip", static_cast<ull>(c));
    cores += Value(config, key, per_chip);
  }
  return cores;
}

int Machine_CheckConfig(ConfigObject* config, char* why, size_t size) {
  // A caller that wants only the verdict may pass no buffer.
  char ignored[8];
  if (!why || size == 0) {
    why = ignored;
    size = sizeof ignored;
  }
  if (!config) return 1;
  for (ConfigEntry* e = ConfigObject__Entries(config); e; e = e->next)
    if (!ConfigLimit_Check(e->key, e->value, why, size)) return 0;
  return Topology(config, why, size) && Memory(config, why, size);
}
