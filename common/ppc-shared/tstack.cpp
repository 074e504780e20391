// Tag stacks and their pool.
#include "common/ppc-shared/tstack.h"

#include <cstdio>
#include <cstring>

#include "common/utils/tracked_alloc.h"
#include "zem/apu/apusim/spu_host_hooks.h"

namespace {

// Entries added or removed at a time for a stack's tags; the pool's slot array grows by the same
// step but is not shrunk.
constexpr uint32_t kStep = 10;
// A stack shrinks by kStep entries when more than this many lie above its top.
constexpr int64_t kShrinkAbove = 15;

// Null until the first TStack_New and again after TStack_PoolDelete; in that state Find gives no
// stack for any identifier.
TStack_Pool* g_pool = nullptr;

// The identifier is compared as a signed 64-bit number before it serves as an index, so negative
// and very large values give null. The slot of a deleted stack gives null too.
TStack* Find(int64_t id) {
  if (!g_pool || id < 0 || id >= static_cast<int64_t>(g_pool->used)) return nullptr;
  return g_pool->slots[id];
}

void CopyText(char* out, const char* text) {
  std::snprintf(out, TSTACK_TEXT, "%s", text ? text : "");
}

// The tag array in a new allocation of `capacity` entries; entries above the
// top start with a NUL.
void Resize(TStack* stack, uint32_t capacity) {
  auto* tags = static_cast<char(*)[TSTACK_TEXT]>(
      Tracked_Malloc(static_cast<size_t>(capacity) * TSTACK_TEXT, TSTACK_TEXT, "char", __FILE__, __LINE__));
  uint32_t keep = stack->top == TSTACK_EMPTY ? 0 : stack->top + 1;
  if (keep > capacity) keep = capacity;
  // A new stack has no array yet, so there is nothing to copy here or to free below.
  if (stack->tags && keep) std::memcpy(tags, stack->tags, static_cast<size_t>(keep) * TSTACK_TEXT);
  for (uint32_t i = keep; i < capacity; ++i) tags[i][0] = '\0';
  if (stack->tags) Tracked_Free(stack->tags, __FILE__, __LINE__);
  stack->tags = tags;
  stack->capacity = capacity;
}

}  // namespace

const TStack_Pool* TStack_GetPool() { return g_pool; }
const TStack* TStack_Get(int64_t id) { return Find(id); }

int32_t TStack_New(const char* name) {
  if (!g_pool) {
    g_pool = static_cast<TStack_Pool*>(
        Tracked_Calloc(sizeof(TStack_Pool), sizeof(TStack_Pool), "TStack_Pool", __FILE__, __LINE__));
    g_pool->slots = static_cast<TStack**>(
        Tracked_Calloc(kStep * sizeof(TStack*), sizeof(TStack*), "TStack*", __FILE__, __LINE__));
    g_pool->capacity = kStep;
  }
  // The lowest free slot is taken: with stacks 0, 1 and 2, deleting 1 makes 1 the next identifier.
  // used grows only when there is no gap.
  uint32_t id = 0;
  while (id < g_pool->used && g_pool->slots[id]) ++id;
  if (id == g_pool->used) {
    if (g_pool->used == g_pool->capacity) {
      uint32_t capacity = g_pool->capacity + kStep;
      auto* slots = static_cast<TStack**>(
          Tracked_Calloc(capacity * sizeof(TStack*), sizeof(TStack*), "TStack*", __FILE__, __LINE__));
      std::memcpy(slots, g_pool->slots, g_pool->capacity * sizeof(TStack*));
      Tracked_Free(g_pool->slots, __FILE__, __LINE__);
      g_pool->slots = slots;
      g_pool->capacity = capacity;
    }
    ++g_pool->used;
  }
  auto* stack = static_cast<TStack*>(Tracked_Calloc(sizeof(TStack), sizeof(TStack), "TStack", __FILE__, __LINE__));
  if (name)
    CopyText(stack->name, name);
  else
    std::snprintf(stack->name, TSTACK_TEXT, "<%d>", static_cast<int>(id));
  // Must come before Resize: the zero left by Tracked_Calloc would mean a tag at index 0, and that
  // entry would not get its NUL.
  stack->top = TSTACK_EMPTY;
  Resize(stack, kStep);
  g_pool->slots[id] = stack;
  return static_cast<int32_t>(id);
}

int TStack_Push(int64_t id, const char* tag) {
  TStack* stack = Find(id);
  if (!stack) return 0;
  // The top moves first, so the test below sees the new depth: the tenth push sets top to 9, 9 + 1
  // equals the capacity of 10, and the array grows to 20 before the tag is written.
  stack->top = stack->top == TSTACK_EMPTY ? 0 : stack->top + 1;
  // Keep one free entry above the top.
  if (stack->capacity == stack->top + 1) Resize(stack, stack->capacity + kStep);
  CopyText(stack->tags[stack->top], tag);
  return 1;
}

int TStack_Top(int64_t id, char* out) {
  TStack* stack = Find(id);
  if (!stack || stack->top == TSTACK_EMPTY) {
    if (out) out[0] = '\0';
    return 0;
  }
  if (out) CopyText(out, stack->tags[stack->top]);
  return 1;
}

int TStack_Pop(int64_t id, char* out) {
  TStack* stack = Find(id);
  if (!stack || stack->top == TSTACK_EMPTY) {
    if (out) out[0] = '\0';
    return 0;
  }
  stack->tags[stack->top][0] = '\0';
  stack->top = stack->top == 0 ? TSTACK_EMPTY : stack->top - 1;
  int64_t top = stack->top == TSTACK_EMPTY ? -1 : static_cast<int64_t>(stack->top);
  // An array of 20 entries, reached at ten tags, goes back to 10 only when top falls to 4 (20 - 4
  // = 16), so pushes and pops around one depth do not reallocate each time. An empty stack with 10
  // entries gives 11 and keeps them.
  if (static_cast<int64_t>(stack->capacity) - top > kShrinkAbove) Resize(stack, stack->capacity - kStep);
  // The result is dropped on purpose of the return rule: removing the last tag leaves `out` empty
  // but still counts as a pop.
  TStack_Top(id, out);
  return 1;
}

// The pointer leads into the stack itself and is valid only until TStack_Delete.
const char* TStack_Name(int64_t id) {
  TStack* stack = Find(id);
  return stack ? stack->name : nullptr;
}

uint32_t TStack_Depth(int64_t id) {
  TStack* stack = Find(id);
  return !stack || stack->top == TSTACK_EMPTY ? 0 : stack->top + 1;
}

void TStack_Delete(int64_t id) {
  TStack* stack = Find(id);
  if (!stack) return;
  if (stack->tags) Tracked_Free(stack->tags, __FILE__, __LINE__);
  Tracked_Free(stack, __FILE__, __LINE__);
  // used stays as it is, so higher identifiers remain in range.
  g_pool->slots[id] = nullptr;
}

void TStack_PoolDelete() {
  if (!g_pool) return;
  for (uint32_t i = 0; i < g_pool->used; ++i) TStack_Delete(i);
  Tracked_Free(g_pool->slots, __FILE__, __LINE__);
  Tracked_Free(g_pool, __FILE__, __LINE__);
  g_pool = nullptr;
}

// The entries are matched by position. TStack_Pop and TStack_Top have the same signature, so
// swapping them would still compile.
void TStack_FillHooks() {
  SPU_Host_Hooks.tstack = {TStack_New,  TStack_Push,  TStack_Pop,    TStack_Top,
                           TStack_Name, TStack_Depth, TStack_Delete, TStack_PoolDelete};
}
