// Decoding instruction words through the decoder slot: a mix of the table's
// encodings (every record reached by a word) and random words, to show the
// cost of the tree walk per instruction the functional interpreter executes.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "common/processor/core/decode/decoder.h"

namespace {

double LookupsPerSecond(const std::vector<uint32_t>& words, int rounds) {
  const InstrInfo* table = InstrInfo_GetTable(0);
  uint64_t sum = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (int r = 0; r < rounds; ++r)
    for (uint32_t w : words) sum += Decoder_Slot(table, 0, w)->index;
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (sum == 1) std::printf("(unlikely)\n");
  return static_cast<double>(words.size()) * rounds / s;
}

}  // namespace

int main() {
  size_t n = 0;
  const Decoder_Pattern* p = Decoder_Patterns(&n);
  std::vector<uint32_t> encodings;
  for (size_t i = 0; i < n; ++i) encodings.push_back(p[i].value);
  std::mt19937 rng(1);
  std::vector<uint32_t> random(4096);
  for (uint32_t& w : random) w = static_cast<uint32_t>(rng());
  size_t words = 0;
  Decoder_Tree(&words);
  std::printf("decode tree: %zu words\n", words);
  std::printf("decode, table encodings: %.1f M lookups/s\n", LookupsPerSecond(encodings, 20000) / 1e6);
  std::printf("decode, random words:    %.1f M lookups/s\n", LookupsPerSecond(random, 3000) / 1e6);
  return 0;
}
