// Lookups in the translation caches: TLB hits in a full 1024-entry 4-way
// TLB, and ERAT hits of the base page size in a 32 x 2 ERAT, the two probes
// the slow and the fast path of translation make on every access.
#include <chrono>
#include <cstdio>

#include "common/processor/core/translation/erat.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/translation/tlb.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main() {
  static ProcessorState processor{};
  processor.name = const_cast<char*>("0:0");
  TLB_Settings settings{1024, 4, TLB_LRU, 0};
  TLB_Struct* tlb = TLB_Init(&settings, &processor, 'u', TLB_KIND_PROCESSOR);
  constexpr uint64_t kVsid = 0x123;
  constexpr int kPages = 1024;
  for (int i = 0; i < kPages; ++i) {
    const uint64_t ea = static_cast<uint64_t>(i) << 12;
    const PTE pte{(kVsid << 12) | (((ea >> 23) & 31) << 7) | 1, ea | 0x192};
    TLB_AddMapping(tlb, kVsid << 12, ea, 12, 12, 0, 28, 0, &pte);
  }
  constexpr int kRounds = 2000;
  uint64_t found = 0;
  auto t0 = std::chrono::steady_clock::now();
  for (int r = 0; r < kRounds; ++r)
    for (int i = 0; i < kPages; ++i)
      found += TLB_FindMapping(tlb, kVsid << 12, static_cast<uint64_t>(i) << 12, 12, 0, 28, 0, nullptr) != nullptr;
  double s = Seconds(t0);
  std::printf("TLB hits: %.1f M/s (%llu found)\n", found / s / 1e6, static_cast<unsigned long long>(found));

  static ThreadState thread{};
  thread.processor = &processor;
  ERAT_Struct erat{};
  ERAT_Init(&processor, 0, &erat, 32, 2, 0);
  for (int i = 0; i < 64; ++i) {
    MemAccess a = MemAccess_Template;
    a.ea = static_cast<uint64_t>(i) << 12;
    a.ra = a.ea + 0x100000;
    ERAT_AddMapping(&thread, &erat, &a, a.ea, 12, 0, 0);
  }
  found = 0;
  t0 = std::chrono::steady_clock::now();
  for (int r = 0; r < kRounds * 16; ++r)
    for (int i = 0; i < 64; ++i)
      found += ERAT_Lookup(&thread, &erat, (static_cast<uint64_t>(i) << 12) | 0x40, MEM_ACCESS_LOAD) != nullptr;
  s = Seconds(t0);
  std::printf("ERAT hits: %.1f M/s (%llu found)\n", found / s / 1e6, static_cast<unsigned long long>(found));
  ERAT_Free(&erat);
  TLB_Free(tlb);
  return 0;
}
