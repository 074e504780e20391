/*
 * Splits elapsed time among stages and adds it up per owner and address until PB_Release drops the
 * owner's map. Owners are told apart by the address of their record alone.
 */
#include "common/tvu/pb_accounting.h"

#include <map>
#include <memory>
#include <vector>

namespace {

typedef std::map<uint64_t, std::vector<int64_t>> pb_map;

// Owners by the address of their record; an owner may have an entry
// without a map (printed before anything was accumulated).
std::map<uint64_t, std::unique_ptr<pb_map>>& Owners() {
  static std::map<uint64_t, std::unique_ptr<pb_map>> owners;
  return owners;
}

uint64_t OwnerKey(const PB_Owner* owner) { return reinterpret_cast<uintptr_t>(owner); }

// Stages 5 and 7 lend no budget to later stages.
bool LendsBudget(int stage) { return stage != 5 && stage != 7; }

}  // namespace

void PB_Accumulate(const PB_Owner* owner, uint64_t addr, const int64_t* budgets,
                   const int64_t* times, int count) {
  // A copy, since budgets are spent below; each call starts again from the caller's full amounts.
  std::vector<int64_t> budget(budgets, budgets + (count > 0 ? count : 0));
  std::unique_ptr<pb_map>& map = Owners()[OwnerKey(owner)];
  if (!map) map = std::make_unique<pb_map>();
  std::vector<int64_t>& counter = (*map)[addr];
  if (counter.empty()) counter.assign(count > 0 ? count : 0, 0);
  int64_t prev = owner->start_time;
  for (int i = 0; i < count; ++i) {
    const int64_t t = times[i];
    // A stage no later than the previous one adds nothing and leaves prev alone.
    if (t <= prev) continue;
    // Kept in 64 bits: a delay of 2^31 cycles or more is still a delay.
    int64_t delta = t - prev;
    // With start 100, times 110 and 130 and budgets 15 and 5, stage 0 takes 10. Stage 1 has 20: 5
    // from its own budget, 5 from what stage 0 has left, and 10 remain with it. Both end at 15,
    // together the 30 elapsed.
    for (int j = i; j >= 0 && delta != 0; --j) {
      if (!LendsBudget(j)) continue;
      if (delta < budget[j]) {
        counter[j] += delta;
        budget[j] -= delta;
        delta = 0;
      } else {
        counter[j] += budget[j];
        delta -= budget[j];
        budget[j] = 0;
      }
    }
    counter[i] += delta;
    prev = t;
  }
}

void PB_Print(const PB_Owner* owner) {
  std::unique_ptr<pb_map>& map = Owners()[OwnerKey(owner)];
  if (!map) {
    std::fputs("pb_map is null\n", stderr);
    return;
  }
  for (const auto& [addr, counter] : *map) {
    std::fprintf(owner->out, "0x%016llX:", static_cast<unsigned long long>(addr));
    uint64_t total = 0;
    // Bounded by both the names and the counters available.
    for (int i = 0; i < owner->stage_count && i < static_cast<int>(counter.size()); ++i) {
      std::fprintf(owner->out, "%s %lld ", owner->stage_names[i],
                   static_cast<long long>(counter[i]));
      total += static_cast<uint64_t>(counter[i]);
    }
    std::fprintf(owner->out, "Total %llu\n", static_cast<unsigned long long>(total));
  }
}

void PB_Release(const PB_Owner* owner) {
  auto it = Owners().find(OwnerKey(owner));
  // Accumulating for the same address afterwards starts from zero.
  if (it != Owners().end() && it->second) Owners().erase(it);
}
