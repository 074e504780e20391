// The watch words and the interest counts behind them.
#include "common/utils/watch.h"

#include <algorithm>
#include <vector>

namespace {

constexpr int kBits = 32;

// The counts of one scope, by bit.
struct Scope_Counts {
  const void* scope;
  int32_t count[kBits];
};

// A word the registry keeps, with the group of its thread.
struct Kept_Word {
  uint32_t* word;
  const void* group;
};

// Made on first use and never destroyed, so that they serve whatever the
// order of start-up and of the teardown at exit.
std::vector<Scope_Counts>& All_Counts() {
  static auto* counts = new std::vector<Scope_Counts>;
  return *counts;
}
std::vector<Kept_Word>& All_Words() {
  static auto* words = new std::vector<Kept_Word>;
  return *words;
}

Scope_Counts* Find(const void* scope) {
  for (Scope_Counts& c : All_Counts())
    if (c.scope == scope) return &c;
  return nullptr;
}

// The bits with a count above 0 in the scope.
uint32_t Bits_Of(const void* scope) {
  const Scope_Counts* c = Find(scope);
  if (!c) return 0;
  uint32_t bits = 0;
  for (int b = 0; b < kBits; ++b)
    if (c->count[b] > 0) bits |= 1u << b;
  return bits;
}

void Write(const Kept_Word& k) {
  *k.word = Bits_Of(WATCH_EVERY_THREAD) | (k.group ? Bits_Of(k.group) : 0) | Bits_Of(k.word);
}

bool Covers(const void* scope, const Kept_Word& k) {
  return scope == WATCH_EVERY_THREAD || scope == k.group || scope == k.word;
}

void Write_Covered(const void* scope) {
  for (const Kept_Word& k : All_Words())
    if (Covers(scope, k)) Write(k);
}

void Erase_Counts(const void* scope) {
  std::vector<Scope_Counts>& counts = All_Counts();
  counts.erase(std::remove_if(counts.begin(), counts.end(), [scope](const Scope_Counts& c) { return c.scope == scope; }),
               counts.end());
}

}  // namespace

void Watch_Interest(const void* scope, uint32_t bits, int delta) {
  if (bits == 0 || delta == 0) return;
  Scope_Counts* c = Find(scope);
  if (!c) {
    All_Counts().push_back(Scope_Counts{scope, {}});
    c = &All_Counts().back();
  }
  for (int b = 0; b < kBits; ++b)
    if (bits & (1u << b)) c->count[b] += delta;
  Write_Covered(scope);
}

void Watch_Keep(uint32_t* word, const void* group) {
  if (!word) return;
  for (Kept_Word& k : All_Words()) {
    if (k.word == word) {
      k.group = group;
      Write(k);
      return;
    }
  }
  All_Words().push_back(Kept_Word{word, group});
  Write(All_Words().back());
}

void Watch_Drop(uint32_t* word) {
  if (!word) return;
  std::vector<Kept_Word>& words = All_Words();
  words.erase(std::remove_if(words.begin(), words.end(), [word](const Kept_Word& k) { return k.word == word; }),
              words.end());
  Erase_Counts(word);
  *word = WATCH_EVERYTHING;
}

void Watch_Forget(const void* scope) {
  if (scope == WATCH_EVERY_THREAD) return;
  Erase_Counts(scope);
  Write_Covered(scope);
}
