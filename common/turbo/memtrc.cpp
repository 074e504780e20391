// The memory-trace channel and its consumers (common/turbo/memtrc.h).
#include "common/turbo/memtrc.h"

#include "common/turbo/crack_table.h"

#include <dlfcn.h>
#include <sys/mman.h>

#include <atomic>
#include <cstdio>
#include <new>
#include <vector>

#include "common/emat/emat.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/processor_hooks.h"
#include "common/turbo/line.h"
#include "common/turbo/prof.h"
#include "common/turbo/turbo.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"
#include "common/utils/watch.h"

namespace {

using ull = unsigned long long;

// This is the size of one buffer, and line_fill makes one buffer for each stage. A line with two
// worker threads has three stages and so maps three buffers, 384 MiB in all.
constexpr uint64_t kBufferBytes = 128ull << 20;

// ---- The operation and counter tables.

struct op_s {
  const char* name;
  // The number of words that follow the operation word in a record. It fixes the record's size for
  // the producers and for the walk in memtrc_deliver, so all of them must agree on it.
  int32_t args;
  int32_t per_instruction;
  // Raised by one for each load that finds the symbol. Producers skip an operation while this is
  // zero.
  int32_t users;
};

struct cnt_s {
  const char* name;
  int32_t users;
};

using load_fn = void* (*)(int, char**);
using event_fn = void (*)(void*);
using smt_fn = void* (*)(void*, void*, uint64_t*);
using record_fn = void (*)(void*, uint64_t*);
using count_fn = void (*)(void*, uint64_t);

// The rows of the operation table as they are set up.
constexpr op_s kOpRows[MEMTRC_OPS] = {
    {"evt_load", 0, 0, 0},  {"evt_unload", 0, 0, 0}, {"evt_flush", 0, 0, 0},  {"evt_on", 0, 0, 0},
    {"evt_off", 0, 0, 0},   {"evt_smt", 1, 0, 0},    {"evt_pid", 1, 0, 0},    {"evt_turbo", 1, 0, 0},
    {"evt_simple", 1, 0, 0}, {";;;;;;;;", 2, 0, 0},  {"trc_mem", 1, 1, 0},    {"trc_ins", 2, 1, 0},
};

// One word for the operation plus one per argument, so trc_mem takes 16 bytes and trc_ins 24. It
// reads the constant rows so that append_record knows the size at compile time; record_bytes gives
// the same result from the copied table.
constexpr uint64_t kBytes(int32_t op) { return 8ull * static_cast<uint64_t>(kOpRows[op].args + 1); }

// One loaded consumer. A null entry in ops or counters means the library does not export that
// symbol, and each caller tests for it. The context is what evt_load returned and is passed first
// to every later call into the library.
struct lib_s {
  int32_t id = 0;
  void* handle = nullptr;
  void* ops[MEMTRC_OPS] = {};
  void* counters[2] = {};
  std::atomic<lib_s*> next{nullptr};
  void* context = nullptr;
  std::vector<void*> states;  // per hardware thread, touched by the stage's thread alone
};

struct memtrc_state_s {
  line_s* line = nullptr;
  // The buffer being filled by the producers. While it is set it is outside the line, so it must
  // be handed back before the line is drained.
  trc_s* current = nullptr;
  // A nesting count, not a flag: memtrc_on raises it and memtrc_off lowers it. memtrc_stop clears
  // it and returns the old value for memtrc_restart.
  int32_t enable = 0;
  int32_t symbols = 0;
  int32_t counter_symbols = 0;
  std::atomic<lib_s*>* lists = nullptr;
  int32_t list_array_count = 0;
  // The list that received the latest consumer; link advances it before use.
  int32_t rr = 0;
  cnt_s* cnt = nullptr;
  op_s* ops = nullptr;
  uint64_t* counts = nullptr;
  // The most bytes one instruction's per-instruction records add up to, counting each operation
  // once however many consumers want it. With trc_mem and trc_ins both in use it is 16 + 24 = 40.
  uint64_t per_instruction_bytes = 0;
  int32_t next_id = 0;
  bool watching = false;
};

memtrc_state_s State;
int32_t List_Setting = -1;
// The number in the latest thread record. Setting it to -1 makes the next memtrc_switch_thread
// write a record even when the thread has not changed.
int32_t Last_Thread = -1;
uint64_t Buffer_Bytes = kBufferBytes;

// The setting is both the number of lists and the number of stages, because build_line uses it for
// the line and a stage's index selects the list it delivers to.
int32_t list_setting() {
  if (List_Setting == -1) List_Setting = 1;
  return List_Setting;
}

op_s* ops() {
  if (!State.ops) {
    State.ops = static_cast<op_s*>(Tracked_Malloc(sizeof(op_s) * MEMTRC_OPS, sizeof(op_s), "op_s", __FILE__, __LINE__));
    for (int i = 0; i < MEMTRC_OPS; ++i) State.ops[i] = kOpRows[i];
  }
  return State.ops;
}

cnt_s* cnts() {
  if (!State.cnt) {
    State.cnt = static_cast<cnt_s*>(Tracked_Malloc(sizeof(cnt_s) * 2, sizeof(cnt_s), "cnt_s", __FILE__, __LINE__));
    State.cnt[0] = {"cnt_ins", 0};
    State.cnt[1] = {"cnt_mem", 0};
  }
  return State.cnt;
}

uint64_t record_bytes(int32_t op) { return 8ull * static_cast<uint64_t>(ops()[op].args + 1); }

bool is_active() { return State.enable >= 1 && State.symbols > 0; }
bool op_active(int32_t op) { return is_active() && State.ops && State.ops[op].users > 0; }

// The common case of an append, inline in the producers that run for every
// instruction: the current buffer has room for the record, so both buffer
// checks hold and only the words are stored. Anything else takes the full
// append.
template <int32_t Op>
[[gnu::always_inline]] inline void append_record(uint64_t a0, uint64_t a1 = 0) {
  constexpr uint64_t bytes = kBytes(Op);
  trc_s* b = State.current;
  // The comparison with the end is strict because check_buffer wants the cursor below the end even
  // after the append. With 24 bytes left a trc_ins record does not fit, and the full append swaps
  // the buffer first.
  if (b && b->start <= b->cursor && b->cursor + bytes < b->end) {
    uint64_t* record = reinterpret_cast<uint64_t*>(b->cursor);
    record[0] = static_cast<uint64_t>(Op);
    record[1] = a0;
    if constexpr (bytes > 16) record[2] = a1;
    b->cursor += bytes;
    return;
  }
  memtrc_append(Op, a0, a1);
}

// The channel's interest in the threads follows its activity.
void update_watch() {
  const bool active = memtrc_is_active() != 0;
  // Only a change of activity gets past here, so every +1 given to Watch_Interest is matched by
  // one -1 before the next +1.
  if (active == State.watching) return;
  State.watching = active;
  Watch_Interest(WATCH_EVERY_THREAD, WATCH_MEMREF_TRACE, active ? 1 : -1);
}

// Reports a cursor outside its buffer but changes nothing, so callers carry on after a failed
// check.
void check_buffer(const trc_s* b, const char* where) {
  if (b->start <= b->cursor && b->cursor < b->end && b->start < b->end) return;
  MESSAGE("trc_check <%p> %s %llx %llx %llx\n", static_cast<const void*>(b), where, static_cast<ull>(b->start),
          static_cast<ull>(b->cursor - b->start), static_cast<ull>(b->end - b->start));
}

// ---- Consumer lists.

std::atomic<lib_s*>* lists() {
  if (!State.lists) {
    const int32_t n = list_setting();
    State.lists = static_cast<std::atomic<lib_s*>*>(Tracked_Malloc(sizeof(std::atomic<lib_s*>) * static_cast<size_t>(n),
                                                                   sizeof(std::atomic<lib_s*>), "lib_p", __FILE__, __LINE__));
    // The memory comes raw from Tracked_Malloc, so each atomic has to be constructed in place;
    // relink destroys them again before freeing the array.
    for (int32_t i = 0; i < n; ++i) new (&State.lists[i]) std::atomic<lib_s*>(nullptr);
    State.list_array_count = n;
    State.rr = 0;
  }
  return State.lists;
}

void link(lib_s* lib) {
  std::atomic<lib_s*>* heads = lists();
  const int32_t n = State.list_array_count;
  State.rr = (State.rr + 1) % n;
  // With several stages, stage 0 only returns buffers and never calls the stage function, so a
  // consumer in list 0 would get no records. With three lists the consumers go to 1, 2, 1, 2; with
  // one list everything goes to list 0.
  if (n > 1 && State.rr == 0) State.rr = 1;
  lib->next.store(heads[State.rr].load(std::memory_order_relaxed), std::memory_order_relaxed);
  // The consumer goes in at the head, after its next pointer is set. The release store pairs with
  // the acquire loads in memtrc_deliver, so a stage thread that sees the consumer also sees its
  // filled fields.
  heads[State.rr].store(lib, std::memory_order_release);
}

template <typename F>
void each_consumer(F f) {
  if (!State.lists) return;
  for (int32_t i = 0; i < State.list_array_count; ++i)
    for (lib_s* l = State.lists[i].load(std::memory_order_acquire); l; l = l->next.load(std::memory_order_acquire)) f(l);
}

// Calls the event straight away on the calling thread, without a record, for events that must
// reach consumers while no line exists.
void call_event(int32_t op) {
  each_consumer([op](lib_s* l) {
    if (l->ops[op]) reinterpret_cast<event_fn>(l->ops[op])(l->context);
  });
}

// Every consumer of the old lists (in list order, each from its head) is
// linked again into a new array of `setting` lists.
void relink(int32_t setting) {
  // The line must be down here, since stage threads read the array that is about to be freed. If
  // no array exists yet, storing the setting is enough and lists() uses it later.
  List_Setting = setting;
  if (!State.lists) return;
  // The consumers are collected first because link overwrites their next pointers. As link inserts
  // at the head, a single list holding A, B comes out as B, A.
  std::vector<lib_s*> old;
  for (int32_t i = 0; i < State.list_array_count; ++i)
    for (lib_s* l = State.lists[i].load(); l; l = l->next.load()) old.push_back(l);
  for (int32_t i = 0; i < State.list_array_count; ++i) State.lists[i].~atomic();
  Tracked_Free(State.lists, __FILE__, __LINE__);
  State.lists = nullptr;
  State.rr = 0;
  lists();
  for (lib_s* l : old) link(l);
}

// ---- Line items.

uint64_t new_item(line_s* line) {
  trc_s* b = trc_new(line);
  // LINE_EMPTY tells line_fill that no buffer could be had, and it then gives back those already
  // made.
  return b ? reinterpret_cast<uint64_t>(b) : LINE_EMPTY;
}

void done_item(uint64_t item) { trc_done(reinterpret_cast<trc_s*>(item)); }

void deliver_item(uint64_t item, int32_t list) { memtrc_deliver(item, list); }

// Builds and fills a line of the setting's stages; falls back to one stage
// when the worker threads cannot run. Returns 0, or -1 when the line is not
// as asked (or missing).
int build_line() {
  // The list array exists before any stage thread reads it, and changes
  // only while the line is down.
  lists();
  State.line = line_new(list_setting(), deliver_item, new_item, done_item);
  if (line_fill(State.line) == 0) return 0;
  // Read before line_free, which destroys the count. If the failed line already had one stage, the
  // fallback would only repeat the same attempt.
  const bool had_workers = line_count(State.line) > 1;
  line_free(State.line);
  State.line = nullptr;
  if (!had_workers) return -1;
  // Delivery on the simulator thread alone: one stage and one list.
  relink(1);
  State.line = line_new(1, deliver_item, new_item, done_item);
  if (line_fill(State.line) != 0) {
    line_free(State.line);
    State.line = nullptr;
  }
  // Returned even when the one-stage line works, because it is not the line asked for.
  // memtrc_restart looks at State.line to learn whether tracing can go on.
  return -1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Buffers.

void memtrc_set_buffer_size(uint64_t bytes) { Buffer_Bytes = bytes ? bytes : kBufferBytes; }

trc_s* trc_new(line_s*) {
  void* memory = emat_map("trc", Buffer_Bytes, PROT_READ | PROT_WRITE, 1, nullptr);
  // The mapping is made before the header is allocated, so a failure leaves nothing to undo.
  if (!memory) return nullptr;
  auto* b = static_cast<trc_s*>(Tracked_Malloc(sizeof(trc_s), sizeof(trc_s), "trc_s", __FILE__, __LINE__));
  b->start = reinterpret_cast<uint64_t>(memory);
  b->end = b->start + Buffer_Bytes;
  b->cursor = b->start;
  return b;
}

void trc_reset(trc_s* buffer) { buffer->cursor = buffer->start; }

void trc_done(trc_s* buffer) {
  if (buffer->start) emat_unmap(reinterpret_cast<void*>(buffer->start), buffer->end - buffer->start);
  buffer->start = buffer->end = buffer->cursor = 0;
  Tracked_Free(buffer, __FILE__, __LINE__);
}

// Returns the current buffer if it has room, otherwise hands it off and takes another from stage
// 0. That take waits until a buffer has passed every stage, so slow consumers hold back the
// simulator here. The result is null when there is no line, and the caller then drops its record.
trc_s* memtrc_reserve(uint64_t bytes) {
  while (State.current) {
    if (State.current->cursor + bytes < State.current->end) return State.current;
    memtrc_handoff();
  }
  if (!State.line) return nullptr;
  const uint64_t item = line_take(State.line, 0);
  if (item == LINE_EMPTY || item == LINE_STOP) return nullptr;
  State.current = reinterpret_cast<trc_s*>(item);
  // The buffer comes back with its old records still in it and its cursor behind them; rewinding
  // the cursor makes it empty.
  trc_reset(State.current);
  return State.current;
}

void memtrc_handoff() {
  if (!State.current || !State.line) return;
  trc_s* b = State.current;
  State.current = nullptr;
  // With several stages this wakes the first worker. With one stage, index 1 wraps to 0 and
  // line_put delivers to the consumers on this thread before it returns, leaving the buffer ready
  // for the next take.
  line_put(State.line, 1, reinterpret_cast<uint64_t>(b));
}

int32_t memtrc_stop() {
  if (State.line) {
    // A partly filled buffer goes back first, so that its records are delivered and the drain
    // finds it and unmaps it. When line_free returns, the worker threads have ended and the
    // consumer lists may be changed.
    memtrc_handoff();
    line_free(State.line);
    State.line = nullptr;
  }
  State.current = nullptr;
  const int32_t saved = State.enable;
  State.enable = 0;
  update_watch();
  return saved;
}

int memtrc_restart(int32_t saved) {
  Last_Thread = -1;
  int result = 0;
  if (!State.line) result = build_line();
  // Without a line the count stays at zero, so the producers see an inactive channel.
  State.enable = State.line ? saved : 0;
  update_watch();
  return result;
}

// Runs as the stage function. Each consumer in the list walks the whole buffer before the next one
// starts, and nothing in the buffer is changed by the walk itself.
void memtrc_deliver(uint64_t item, int32_t list) {
  trc_s* b = reinterpret_cast<trc_s*>(item);
  check_buffer(b, "flush");
  if (!State.lists || list < 0 || list >= State.list_array_count) return;
  const op_s* table = State.ops;
  // Only records inside the buffer are walked, whatever the cursor says.
  const uint64_t limit = b->cursor < b->start ? b->start : b->cursor > b->end ? b->end : b->cursor;
  for (lib_s* l = State.lists[list].load(std::memory_order_acquire); l; l = l->next.load(std::memory_order_acquire)) {
    uint64_t at = b->start;
    while (at < limit) {
      uint64_t* record = reinterpret_cast<uint64_t*>(at);
      const uint32_t op = static_cast<uint32_t>(record[0]);
      if (op >= static_cast<uint32_t>(MEMTRC_OPS) || !table) {
        MESSAGE("trc_check <%p> %s %llx %llx %llx\n", static_cast<const void*>(b), "flush",
                static_cast<ull>(b->start), static_cast<ull>(at - b->start), static_cast<ull>(b->end - b->start));
        // Without a known operation the record's size is unknown, so the rest of the buffer cannot
        // be walked. This ends the walk for this consumer only; its evt_flush is still called.
        break;
      }
      const uint64_t size = 8ull * static_cast<uint64_t>(table[op].args + 1);
      if (at + size > limit) {
        MESSAGE("trc_check <%p> %s %llx %llx %llx\n", static_cast<const void*>(b), "flush",
                static_cast<ull>(b->start), static_cast<ull>(at - b->start), static_cast<ull>(b->end - b->start));
        break;
      }
      switch (op) {
        case MEMTRC_COUNT: {
          const uint64_t which = record[1];
          if (which < 2 && l->counters[which]) reinterpret_cast<count_fn>(l->counters[which])(l->context, record[2]);
          break;
        }
        case MEMTRC_INS:
          // An address word of 1 means no instruction, the same mark that memtrc_before puts in
          // trace_pending_address, so such a record is passed over.
          if (record[2] != 1 && l->ops[op]) reinterpret_cast<record_fn>(l->ops[op])(l->context, record);
          break;
        case MEMTRC_SMT:
          if (l->ops[op]) {
            const uint32_t n = static_cast<uint32_t>(record[1]);
            // The vector grows to reach the thread number. If the first record names thread 3, it
            // grows to four null entries, and the function gets null as the old state; what it
            // returns is stored and handed back at that thread's next record.
            if (l->states.size() <= n) l->states.resize(static_cast<size_t>(n) + 1, nullptr);
            l->states[n] = reinterpret_cast<smt_fn>(l->ops[op])(l->context, l->states[n], record);
          }
          break;
        case MEMTRC_PID:
        case MEMTRC_TURBO:
        case MEMTRC_SIMPLE:
        case MEMTRC_MEM:
          if (l->ops[op]) reinterpret_cast<record_fn>(l->ops[op])(l->context, record);
          break;
        default:  // the direct events are never records
          break;
      }
      at += size;
    }
    // Called once per buffer, after the walk, to tell the consumer that the buffer's records are
    // over.
    if (l->ops[2]) reinterpret_cast<event_fn>(l->ops[2])(l->context);
  }
}

// ---------------------------------------------------------------------------
// Consumers.

int32_t memtrc_load(const char* path, int argc, const char* argv[]) {
  MESSAGE("loading %s\n", path);
  lib_s* lib = Tracked_New<lib_s>("lib_s", __FILE__, __LINE__);
  lib->handle = dlopen(path, RTLD_LAZY);
  if (!lib->handle) {
    const char* why = dlerror();
    // Nothing has been counted or linked yet, so deleting the object undoes the load.
    Tracked_Delete(lib, __FILE__, __LINE__);
    std::printf("load %s -> %s\n", path, why ? why : "");
    std::fflush(stdout);
    return -1;
  }
  op_s* table = ops();
  for (int32_t op = 0; op < MEMTRC_OPS; ++op) {
    void* f = dlsym(lib->handle, table[op].name);
    if (f) {
      MESSAGE("   ... loaded %s\n", table[op].name);
      // Only the first user adds the size, because a record is written once and read by all
      // consumers.
      if (table[op].per_instruction && table[op].users == 0) State.per_instruction_bytes += record_bytes(op);
      ++table[op].users;
      ++State.symbols;
    }
    lib->ops[op] = f;
  }
  cnt_s* counters = cnts();
  for (int32_t which = 0; which < 2; ++which) {
    void* f = dlsym(lib->handle, counters[which].name);
    if (f) {
      MESSAGE("   ... loaded %s\n", counters[which].name);
      ++counters[which].users;
      ++State.counter_symbols;
      ++State.symbols;
      // Both counters travel in the same kind of record, so each counter symbol found also counts
      // as a user of that operation.
      ++table[MEMTRC_COUNT].users;
    }
    lib->counters[which] = f;
  }
  Last_Thread = -1;
  // Called before the consumer is linked, so its context is set before any record or other event
  // can reach it.
  lib->context = lib->ops[0] ? reinterpret_cast<load_fn>(lib->ops[0])(argc, const_cast<char**>(argv)) : nullptr;
  lib->id = State.next_id++;
  link(lib);
  update_watch();
  return lib->id;
}

void memtrc_unload(int32_t id) {
  // The stop delivers what is still buffered and ends the stage threads, so none of them is inside
  // the library when it is closed.
  const int32_t saved = memtrc_stop();
  bool found = false;
  for (int32_t i = 0; State.lists && i < State.list_array_count && !found; ++i) {
    // Points at the link that leads to the current consumer, either the list head or the previous
    // consumer's next, so one store unlinks it in both cases.
    std::atomic<lib_s*>* at = &State.lists[i];
    for (lib_s* l = at->load(); l; at = &l->next, l = at->load()) {
      if (l->id != id) continue;
      at->store(l->next.load());
      Last_Thread = -1;
      // Must come before dlclose, since the function lives in the library.
      if (l->ops[1]) reinterpret_cast<event_fn>(l->ops[1])(l->context);
      dlclose(l->handle);
      Tracked_Delete(l, __FILE__, __LINE__);
      found = true;
      break;
    }
  }
  memtrc_restart(saved);
}

int memtrc_on() {
  if (State.enable != 0) {
    ++State.enable;
    update_watch();
    return 0;
  }
  // The consumers hear evt_on before the line is built, and so before any record.
  call_event(3);
  return memtrc_restart(1);
}

void memtrc_off() {
  if (State.enable != 1) {
    --State.enable;
    update_watch();
    return;
  }
  // Pending counts need a buffer, so they are appended while the line still exists. The stop then
  // delivers everything, and evt_off comes after the last record.
  memtrc_flush_counts();
  memtrc_stop();
  call_event(4);
}

int memtrc_threads(int32_t n) {
  const bool had_line = State.line != nullptr;
  int32_t saved = 0;
  if (had_line) saved = memtrc_stop();
  // One stage more than the worker threads, because stage 0 is the caller. For n = 2 there are
  // three lists, of which link uses 1 and 2; for n = 0 delivery happens on the calling thread.
  relink(n + 1);
  return had_line ? memtrc_restart(saved) : 0;
}

int memtrc_is_active() { return is_active(); }
int memtrc_cnt_is_active() { return State.enable >= 1 && State.counter_symbols > 0; }
int memtrc_op_active(int32_t op) { return op_active(op); }
int memtrc_cnt_active(int32_t which) { return memtrc_cnt_is_active() && State.cnt && State.cnt[which].users > 0; }

// Element 0 counts instructions and element 1 memory references, in the same order as the names in
// cnts(). The block is made zeroed on first use.
uint64_t* memtrc_counters() {
  if (!State.counts) State.counts = static_cast<uint64_t*>(Tracked_Calloc(2 * sizeof(uint64_t), sizeof(uint64_t), "uint64_t", __FILE__, __LINE__));
  return State.counts;
}

int32_t memtrc_enable_count() { return State.enable; }
int32_t memtrc_list_count() { return State.lists ? State.list_array_count : list_setting(); }

// ---------------------------------------------------------------------------
// Records.

void memtrc_append(int32_t op, uint64_t a0, uint64_t a1) {
  // Does not ask whether the operation has users; that is left to the callers. Without a line the
  // record is dropped.
  const uint64_t bytes = record_bytes(op);
  trc_s* b = memtrc_reserve(bytes);
  if (!b) return;
  check_buffer(b, "before onev");
  uint64_t* record = reinterpret_cast<uint64_t*>(b->cursor);
  record[0] = static_cast<uint64_t>(op);
  const int32_t args = ops()[op].args;
  if (args > 0) record[1] = a0;
  if (args > 1) record[2] = a1;
  b->cursor += bytes;
  check_buffer(b, "after onev");
}

void memtrc_emit(int32_t op, uint64_t a0, uint64_t a1) {
  if (!memtrc_op_active(op)) return;
  // Counts gathered so far belong before this event, for example to the thread that ran before a
  // switch, so they are written first. Flushing appends directly and does not come back through
  // here.
  if (op != MEMTRC_COUNT && !State.ops[op].per_instruction && memtrc_cnt_is_active()) memtrc_flush_counts();
  memtrc_append(op, a0, a1);
}

void memtrc_flush_counts() {
  uint64_t* counts = memtrc_counters();
  if (counts[0] != 0) {
    memtrc_append(MEMTRC_COUNT, 0, counts[0]);
    counts[0] = 0;
  }
  if (counts[1] != 0) {
    memtrc_append(MEMTRC_COUNT, 1, counts[1]);
    counts[1] = 0;
  }
}

void memtrc_switch_thread(ThreadState* thread) {
  if (!op_active(MEMTRC_SMT)) return;
  const int32_t number = static_cast<int32_t>(thread->device_number);
  if (number == Last_Thread) return;
  Last_Thread = number;
  memtrc_emit(MEMTRC_SMT, static_cast<uint64_t>(number));
}

// The per-instruction records need no count flush before them (counts only
// come before the other events), so the producers append them directly.
void memtrc_trace_mem(uint64_t address) {
  if (op_active(MEMTRC_MEM)) append_record<MEMTRC_MEM>(address);
  if (State.cnt && State.cnt[1].users > 0) ++memtrc_counters()[1];
}

void memtrc_trace_ins(uint32_t word, uint64_t address) {
  if (op_active(MEMTRC_INS)) {
    // Branches are marked here, so a consumer can tell them apart without decoding the word.
    const uint64_t value = static_cast<uint64_t>(word) | (insn_is_branch(word) ? MEMTRC_BRANCH_BIT : 0);
    append_record<MEMTRC_INS>(value, address);
  }
  if (State.cnt && State.cnt[0].users > 0) ++memtrc_counters()[0];
}

void memtrc_pid(uint64_t pid) { memtrc_emit(MEMTRC_PID, pid); }

void memtrc_before(ThreadState* thread, uint64_t budget) {
  // The thread and budget records come before the reservation because they move the cursor and may
  // swap the buffer.
  memtrc_switch_thread(thread);
  memtrc_emit(MEMTRC_TURBO, budget);
  if (!memtrc_is_active()) return;
  // Makes room for the whole budget at once: 1000 instructions at 40 bytes each ask for 40000
  // bytes. Records can then be stored through trace_cursor, which memtrc_after reads back.
  trc_s* b = memtrc_reserve(budget * State.per_instruction_bytes);
  if (!b) return;
  thread->trace_cursor = b->cursor;
  check_buffer(b, "BEFORE");
  thread->trace_pending_word = 0;
  thread->trace_pending_address = 1;
}

void memtrc_after(ThreadState* thread, uint64_t executed) {
  if (memtrc_is_active() && State.current) {
    // Takes over the records written through the thread's cursor. Until this store the buffer does
    // not count them, so nothing may be appended between memtrc_before and here.
    State.current->cursor = thread->trace_cursor;
    check_buffer(State.current, "AFTER");
    // Asks for no bytes, so it only swaps the buffer if the cursor has reached the end.
    memtrc_reserve(0);
  }
  // After a fetch exit the pending instruction is recorded here, unless the address is still the 1
  // that memtrc_before stored for none. It goes ahead of the evt_simple record that closes the
  // run.
  if (thread->translator_exit_reason == MEMTRC_EXIT_FETCH && thread->trace_pending_address != 1)
    memtrc_trace_ins(static_cast<uint32_t>(thread->trace_pending_word), thread->trace_pending_address);
  memtrc_emit(MEMTRC_SIMPLE, executed);
}

// ---------------------------------------------------------------------------

void Memtrc_FillHooks() {
  Processor_Hooks.turbo.memtrc_is_active = memtrc_is_active;
  Processor_Hooks.turbo.memtrc_switch_thread = memtrc_switch_thread;
  Processor_Hooks.turbo.memtrc_trace_mem = memtrc_trace_mem;
  Processor_Hooks.turbo.memtrc_trace_ins = memtrc_trace_ins;
  Processor_Hooks.turbo.prof_is_on = prof_is_on;
  Processor_Hooks.turbo.prof_record = prof_record;
}
