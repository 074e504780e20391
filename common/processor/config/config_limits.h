// The ranges of the counts and sizes a machine is built from: hardware
// threads per processor, processors, MCMs, chips, and the size of a memory
// region. The `config` command refuses a value outside its key's range, and
// machine creation refuses an object that holds one, before anything is
// allocated; a value is read strictly here (no sign, no wrap-around), so
// -1 or 4294967297 cannot pass as a huge or a small count.
#pragma once

#include <cstddef>
#include <cstdint>

// A machine's device manager numbers its processors, hardware threads and
// MCM chips 0 to 127 in one class each.
constexpr uint64_t CONFIG_MAX_PROCESSORS = 128;
constexpr uint64_t CONFIG_MAX_THREADS = 128;
constexpr uint64_t CONFIG_MAX_MCMS = 128;
// The CTRL register has one enable and one run-latch bit for 8 threads.
constexpr uint64_t CONFIG_MAX_THREADS_PER_PROCESSOR = 8;
// A region's address shift must stay below 64.
constexpr uint64_t CONFIG_MAX_REGION_SIZE = uint64_t{1} << 63;

// 1 when `value` is acceptable for `key`, or the key has no range. The key
// may be the plain key or one of its scoped forms (MCM/<n>/cpus,
// processor/<n>/number_of_threads, chip/<n>/cores_per_chip). Otherwise 0,
// with the sentence "KEY VALUE is refused: REASON" in `why`.
int ConfigLimit_Check(const char* key, const char* value, char* why, size_t size);

// The value of a key that has a range, read as ConfigLimit_Check reads it
// (counts in C notation, sizes with the scale letters of base 1024). 0 when
// the key has no range, the value is absent (null) or the text does not read.
int ConfigLimit_Read(const char* key, const char* value, uint64_t* out);
