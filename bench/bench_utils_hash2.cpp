// Lookups in the two-key hash table: hot keys in long chains are moved to
// the front, so repeated finds stay cheap however full the bucket is.
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "common/utils/hash2.h"

namespace {

struct Entry {
  HASH2_Entry e;
  uint64_t hits;
};

double FindsPerSecond(HASH2_Table* t, const std::vector<uint64_t>& keys, int rounds) {
  const auto t0 = std::chrono::steady_clock::now();
  uint64_t found = 0;
  for (int r = 0; r < rounds; ++r) {
    for (uint64_t k : keys) found += HASH2_Find(t, k, k ^ 0xFFFF) != nullptr;
  }
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (found != keys.size() * static_cast<uint64_t>(rounds)) std::printf("lookup missed\n");
  return static_cast<double>(found) / s;
}

}  // namespace

int main() {
  auto table = std::make_unique<HASH2_Table>();
  HASH2_Init(table.get());
  // 200,000 breakpoints spread over the buckets, plus one bucket with 64
  // entries whose last one is the hot key.
  std::vector<std::unique_ptr<Entry>> entries;
  std::vector<uint64_t> spread;
  for (uint64_t i = 0; i < 200000; ++i) {
    const uint64_t k = 0x10000000ull + i * 4 * 131;
    entries.push_back(std::make_unique<Entry>());
    entries.back()->e.key1 = k;
    entries.back()->e.key2 = k ^ 0xFFFF;
    HASH2_Insert(table.get(), &entries.back()->e);
    if (i % 97 == 0) spread.push_back(k);
  }
  std::vector<uint64_t> hot;
  for (uint64_t i = 0; i < 64; ++i) {
    // Same bucket: vary only the two low bits and bits above those the hash
    // keeps (it works on 32 bits of the shifted keys).
    const uint64_t k = 0x1234000ull | (i & 3) | ((i >> 2) << 40);
    entries.push_back(std::make_unique<Entry>());
    entries.back()->e.key1 = k;
    entries.back()->e.key2 = k ^ 0xFFFF;
    HASH2_Insert(table.get(), &entries.back()->e);
    if (i == 0) hot.push_back(k);  // inserted first: at the tail of its chain
  }
  std::printf("HASH2 spread finds: %.1f M/s\n", FindsPerSecond(table.get(), spread, 2000) / 1e6);
  std::printf("HASH2 hot key in a 64-entry bucket: %.1f M/s\n", FindsPerSecond(table.get(), hot, 2000000) / 1e6);
  return 0;
}
