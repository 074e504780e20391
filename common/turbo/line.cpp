// The line of stages (common/turbo/line.h).
#include "common/turbo/line.h"

#include <pthread.h>
#include <sched.h>

#include <cstring>
#include <new>

#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

namespace {

int start_detached(void* (*body)(void*), void* argument) {
  pthread_t id;
  const int error = pthread_create(&id, nullptr, body, argument);
  if (error == 0) pthread_detach(id);
  return error;
}

line_thread_starter Thread_Starter = start_detached;

// A stage that waits for its slot sleeps (after a short spin) instead of
// yielding in a loop: a waiting stage takes no processor time from the
// stages that work, which matters when the host has fewer free processors
// than the line has stages.
void stage_put_thread(stage_s* stage, uint64_t value) {
  for (;;) {
    const uint64_t held = stage->slot.load(std::memory_order_acquire);
    if (held == LINE_EMPTY || held == LINE_STOP) break;
    stage->slot.wait(held, std::memory_order_acquire);
  }
  stage->slot.store(value, std::memory_order_release);
  stage->slot.notify_all();
}

void* stage_thread(void* argument) {
  stage_s* stage = static_cast<stage_s*>(argument);
  stage->thread_state.store(2, std::memory_order_release);
  for (;;) {
    const uint64_t value = stage_take(stage);
    if (value == LINE_STOP) {
      stage_put(stage->next, LINE_STOP);
      stage->thread_state.store(0, std::memory_order_release);
      return nullptr;
    }
    stage->function(value, stage->index);
    stage_put(stage->next, value);
  }
}

// Ends the threads of the stages that run one: each gets the stop token in
// its empty slot and passes it on.
void stop_started(line_s* line) {
  for (int32_t i = 1; i < line->count; ++i)
    if (line->stages[i].thread_state.load(std::memory_order_acquire) != 0) {
      line->stages[i].slot.store(LINE_STOP, std::memory_order_release);
      line->stages[i].slot.notify_all();
    }
  for (int32_t i = 1; i < line->count; ++i)
    while (line->stages[i].thread_state.load(std::memory_order_acquire) != 0) sched_yield();
}

}  // namespace

void line_set_thread_starter(line_thread_starter starter) { Thread_Starter = starter ? starter : start_detached; }

line_s* line_new(int32_t count, line_stage_fn stage, line_new_item_fn new_item, line_done_item_fn done_item) {
  if (count < 1) count = 1;
  auto* line = static_cast<line_s*>(Tracked_Malloc(sizeof(line_s), sizeof(line_s), "line_s", __FILE__, __LINE__));
  line->new_item = new_item;
  line->done_item = done_item;
  line->count = count;
  line->stages = static_cast<stage_s*>(
      Tracked_Malloc(sizeof(stage_s) * static_cast<size_t>(count), sizeof(stage_s), "stage_s", __FILE__, __LINE__));
  for (int32_t i = 0; i < count; ++i) {
    stage_s* s = new (&line->stages[i]) stage_s{};
    s->function = stage;
    s->index = i;
    s->thread_state.store(0);
    s->slot.store(LINE_EMPTY);
    s->next = &line->stages[(i + 1) % count];
  }
  line->stages[0].thread_state.store(2);
  return line;
}

int32_t line_count(const line_s* line) { return line->count; }

uint64_t line_take(line_s* line, int32_t i) { return stage_take(&line->stages[i % line->count]); }

void line_put(line_s* line, int32_t i, uint64_t value) { stage_put(&line->stages[i % line->count], value); }

uint64_t stage_take(stage_s* stage) {
  uint64_t value;
  while ((value = stage->slot.load(std::memory_order_acquire)) == LINE_EMPTY)
    stage->slot.wait(LINE_EMPTY, std::memory_order_acquire);
  if (value != LINE_STOP) {
    stage->slot.store(LINE_EMPTY, std::memory_order_relaxed);
    stage->slot.notify_all();
  }
  std::atomic_thread_fence(std::memory_order_acquire);
  return value;
}

void stage_put(stage_s* stage, uint64_t value) {
  if (stage->next == stage) {
    if (value != LINE_STOP) stage->function(value, 0);
    stage->slot.store(value, std::memory_order_release);
    return;
  }
  stage_put_thread(stage, value);
}

int line_fill(line_s* line) {
  // Every worker runs before the first item moves, so a thread that cannot
  // start is known here and not as a put that waits for ever.
  for (int32_t i = 1; i < line->count; ++i) {
    stage_s* s = &line->stages[i];
    s->thread_state.store(1, std::memory_order_release);
    const int error = Thread_Starter(stage_thread, s);
    if (error != 0) {
      s->thread_state.store(0, std::memory_order_release);
      MESSAGE("can't start the thread of trace stage %d: %s\n", i, std::strerror(error));
      stop_started(line);
      return -1;
    }
  }
  if (line->count == 1) {
    const uint64_t item = line->new_item(line);
    if (item == LINE_EMPTY) return -1;
    stage_put(&line->stages[0], item);
    return 0;
  }
  // Make every item first: a missing one leaves nothing in the line.
  uint64_t* items = static_cast<uint64_t*>(Tracked_Malloc(sizeof(uint64_t) * static_cast<size_t>(line->count),
                                                          sizeof(uint64_t), "uint64_t", __FILE__, __LINE__));
  int32_t made = 0;
  for (; made < line->count; ++made) {
    items[made] = line->new_item(line);
    if (items[made] == LINE_EMPTY) break;
  }
  if (made < line->count) {
    for (int32_t i = 0; i < made; ++i) line->done_item(items[i]);
    Tracked_Free(items, __FILE__, __LINE__);
    stop_started(line);
    return -1;
  }
  for (int32_t i = 0; i < line->count; ++i) stage_put(&line->stages[1], items[i]);
  Tracked_Free(items, __FILE__, __LINE__);
  return 0;
}

void line_drain(line_s* line) {
  if (line->count == 1) {
    stage_s* s = &line->stages[0];
    const uint64_t held = s->slot.load(std::memory_order_acquire);
    if (held == LINE_EMPTY || held == LINE_STOP) return;  // never filled, or drained before
    const uint64_t item = stage_take(s);
    stage_put(s, LINE_STOP);
    line->done_item(item);
    return;
  }
  bool running = false;
  for (int32_t i = 1; i < line->count; ++i)
    if (line->stages[i].thread_state.load(std::memory_order_acquire) != 0) running = true;
  if (!running) return;  // never filled, or drained before
  // The stop token follows the items already in the line; every item that
  // comes back has passed every stage once and is done.
  stage_put(&line->stages[1], LINE_STOP);
  for (;;) {
    const uint64_t value = stage_take(&line->stages[0]);
    if (value == LINE_STOP) break;
    line->done_item(value);
  }
  for (int32_t i = 1; i < line->count; ++i)
    while (line->stages[i].thread_state.load(std::memory_order_acquire) != 0) sched_yield();
}

void line_free(line_s* line) {
  if (!line) return;
  line_drain(line);
  for (int32_t i = 0; i < line->count; ++i) line->stages[i].~stage_s();
  Tracked_Free(line->stages, __FILE__, __LINE__);
  Tracked_Free(line, __FILE__, __LINE__);
}
