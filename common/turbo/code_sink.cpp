/*
 * Starts a byte sink and reports its overflow, and grows a pointer array to just the index asked
 * for.
 */
#include "common/turbo/code_sink.h"

#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

void sink_init(CodeSink* sink, void* base, uint64_t size) {
  sink->pos = reinterpret_cast<uint64_t>(base);
  sink->remaining = size;
  sink->id = size;
}

CodeSink* sink_full(CodeSink* sink) {
  FATAL_ERROR("common/turbo/sink", 38, "sink_emit1 : sink (%lld) is full", static_cast<long long>(sink->id));
  return sink;
}

void darr_init(Darr* array) {
  array->count = 0;
  array->items = nullptr;
}

// Growth may move the items, so an address returned earlier must not be used after a call that
// grows the array.
void** darr_get(Darr* array, uint32_t index) {
  if (index < array->count) return &array->items[index];
  array->items = static_cast<void**>(
      Tracked_Realloc(array->items, (static_cast<size_t>(index) + 1) * sizeof(void*), sizeof(void*), "void*",
                      "common/turbo/darr", 21));
  // With count 2 and index 5, slots 2 to 5 are nulled and count becomes 6.
  for (uint32_t i = array->count; i <= index; ++i) array->items[i] = nullptr;
  array->count = index + 1;
  return &array->items[index];
}
