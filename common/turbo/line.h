// A line of stages: items travel a ring of stages, each stage hands every
// item that passes it to the line's stage function and passes it on. Stage
// 0 is the caller's own thread; every further stage runs on a host thread
// of its own. Stages meet only through one-word hand-off slots (0 empty,
// 1 the stop token, any other value an item), each with one writer and one
// reader; waiting sides spin with sched_yield.
#pragma once

#include <atomic>
#include <cstdint>

struct line_s;
struct stage_s;

using line_stage_fn = void (*)(uint64_t item, int32_t index);
using line_new_item_fn = uint64_t (*)(line_s* line);  // 0 when no item can be had
using line_done_item_fn = void (*)(uint64_t item);

constexpr uint64_t LINE_EMPTY = 0;
constexpr uint64_t LINE_STOP = 1;

struct stage_s {
  line_stage_fn function;
  int32_t index;
  std::atomic<int32_t> thread_state;  // 0 no thread, 1 being started, 2 running
  std::atomic<uint64_t> slot;
  stage_s* next;
};

struct line_s {
  line_new_item_fn new_item;
  line_done_item_fn done_item;
  stage_s* stages;
  int32_t count;
};

// The line's stages with their functions; stage 0 is marked running and no
// thread is started.
line_s* line_new(int32_t count, line_stage_fn stage, line_new_item_fn new_item, line_done_item_fn done_item);
int32_t line_count(const line_s* line);
uint64_t line_take(line_s* line, int32_t i);
void line_put(line_s* line, int32_t i, uint64_t value);
// Starts the worker stages' threads and puts the first items into the line:
// one into stage 0 with one stage, `count` into stage 1 with more. Returns
// 0, or -1 when a thread could not be started or an item could not be had;
// the line is then drained and holds nothing.
int line_fill(line_s* line);
// Stops the line: every item comes back exactly once and goes to the
// done-item function, and every worker thread has ended.
void line_drain(line_s* line);
// Drains the line and frees it.
void line_free(line_s* line);

uint64_t stage_take(stage_s* stage);
void stage_put(stage_s* stage, uint64_t value);

// How the worker threads are started (pthread_create with default
// attributes, detached); tests put a starter that fails here. Returns 0 or
// an error number.
using line_thread_starter = int (*)(void* (*body)(void*), void* argument);
void line_set_thread_starter(line_thread_starter starter);
