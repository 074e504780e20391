// The memory-trace channel: trace consumers (shared objects loaded with
// `trc load`) receive the records of every executed instruction, data
// access, thread switch, process change and translated run, with bulk
// counts, through the line of stages (common/turbo/line.h). Records are
// 64-bit host words appended to 128 MiB buffers; a full buffer travels the
// line and its records are delivered on the stage's thread.
//
// A consumer exports any of these C functions:
//   void* evt_load(int argc, char** argv)        the context of every later call
//   void  evt_unload(void* ctx), evt_on(void* ctx), evt_off(void* ctx), evt_flush(void* ctx)
//   void* evt_smt(void* ctx, void* state, uint64_t* record)   the thread's new state
//   void  evt_pid, evt_turbo, evt_simple, trc_mem, trc_ins (void* ctx, uint64_t* record)
//   void  cnt_ins(void* ctx, uint64_t count), cnt_mem(void* ctx, uint64_t count)
// Records: word 0 the op (5 thread switch, 6 process, 7 translated run
// starts, 8 translated run ended, 9 count, 10 data access, 11 instruction),
// then its arguments (op 11: the word with bit 32 set for a branch, the
// address).
#pragma once

#include <cstddef>
#include <cstdint>

struct ThreadState;

enum : int32_t {
  MEMTRC_SMT = 5,
  MEMTRC_PID = 6,
  MEMTRC_TURBO = 7,
  MEMTRC_SIMPLE = 8,
  MEMTRC_COUNT = 9,
  MEMTRC_MEM = 10,
  MEMTRC_INS = 11,
  MEMTRC_OPS = 12,
};
constexpr uint64_t MEMTRC_BRANCH_BIT = 1ull << 32;
// The exit reason of a translated run that stopped at a fetch.
constexpr uint32_t MEMTRC_EXIT_FETCH = 4;

// A trace buffer: records from start to cursor; start <= cursor < end.
struct trc_s {
  uint64_t start;
  uint64_t end;
  uint64_t cursor;
};

// ---- Buffers and the line.
trc_s* trc_new(struct line_s* line);
void trc_reset(trc_s* buffer);
void trc_done(trc_s* buffer);
// The current buffer with room for `bytes` more bytes; none when the line
// could not be built.
trc_s* memtrc_reserve(uint64_t bytes);
void memtrc_handoff();
// Takes the line down; the enable count that was in force.
int32_t memtrc_stop();
// Brings the line up (built when there is none) and restores the count.
// Returns 0, or -1 when the line could not be built as asked (it then runs
// with one stage, or not at all when no buffer could be had).
int memtrc_restart(int32_t saved);
void memtrc_deliver(uint64_t buffer, int32_t list);
// The size of the buffers made from now on (tests; the default is 128 MiB).
void memtrc_set_buffer_size(uint64_t bytes);

// ---- Consumers.
int32_t memtrc_load(const char* path, int argc, const char* argv[]);
void memtrc_unload(int32_t id);
// Returns 0, or -1 when the channel could not be (re)built as asked.
int memtrc_on();
void memtrc_off();
int memtrc_threads(int32_t n);

int memtrc_is_active();
int memtrc_cnt_is_active();
int memtrc_op_active(int32_t op);
int memtrc_cnt_active(int32_t which);
uint64_t* memtrc_counters();
int32_t memtrc_enable_count();
int32_t memtrc_list_count();

// ---- Producers.
void memtrc_switch_thread(ThreadState* thread);
void memtrc_trace_mem(uint64_t address);
void memtrc_trace_ins(uint32_t word, uint64_t address);
void memtrc_pid(uint64_t pid);
void memtrc_before(ThreadState* thread, uint64_t budget);
void memtrc_after(ThreadState* thread, uint64_t executed);
void memtrc_emit(int32_t op, uint64_t a0 = 0, uint64_t a1 = 0);
void memtrc_append(int32_t op, uint64_t a0 = 0, uint64_t a1 = 0);
void memtrc_flush_counts();

// Fills the processor's trace and profile hooks.
void Turbo_FillHooks();
