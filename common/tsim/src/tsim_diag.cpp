// Kernel reports, diagnostic listings and the statistics lines of kernel
// objects; also what the message core asks of the kernel.
#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "common/tsim/src/tsim.h"
#include "common/utils/fast_malloc.h"
#include "common/utils/str_utils.h"

namespace {

// The separate declaration carries PELL_PRINTF: the format is argument 1 and its values start at
// argument 2.
void jobs_message(const char* fmt, ...) PELL_PRINTF(1, 2);
void jobs_message(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  Jobs_Message(fmt, ap);
  va_end(ap);
}

void jobs_fatal(const char* fmt, ...) PELL_PRINTF(1, 2);
void jobs_fatal(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  Jobs_FatalError(fmt, ap);
  va_end(ap);
}

// Job states as the object printers name them.
const ValueName kJobStateNames[] = {
    {TSIM_JOB_READY, "Ready"},
    {TSIM_JOB_FROZEN, "Frozen"},
    {TSIM_JOB_BLOCKED, "Blocked"},
    {TSIM_JOB_TERMINATED, "Terminated"},
    {0, nullptr},
};

// Job states as the entry listing names them.
const char* entry_state_name(int32_t state) {
  switch (state) {
    case TSIM_JOB_READY: return "ready";
    case TSIM_JOB_BLOCKED: return "blocked";
    case TSIM_JOB_TERMINATED: return "terminated";
    default: return "*** unknown ***";
  }
}

// The active job gets a different line from the others; both name the job by kind, id and name.
void trace_one(const tsim_job* job, const char* kind) {
  if (job == tsim_current_job()) {
    jobs_message("Trace for %s job (%d) '%s' cannot be shown for the active job.\n", kind, job->id, job_name(job));
    return;
  }
  jobs_message("Trace for %s job (%d) '%s'\n", kind, job->id, job_name(job));
  // The job's stack trace: a hook that shows nothing on this host.
}

// The kernel instance is reached through the current job, so nothing is listed when no job is
// running. Dynamic jobs come first, then static ones; with all set, the id is ignored.
void trace_jobs(bool all, int32_t id) {
  tsim_job* current = tsim_current_job();
  if (!current) return;
  tsim* sim = current->sim;
  for (const tsim_job* j = sim->dynamic_jobs; j; j = j->dyn_next)
    if (all || j->id == id) trace_one(j, "dynamic");
  for (const tsim_job* j = sim->static_jobs; j; j = j->static_next)
    if (all || j->id == id) trace_one(j, "static");
}

// Copies the four bytes instead of dereferencing a cast pointer, so the address needs no alignment
// and the type of the stored data does not matter.
uint32_t load_word(const char* address) {
  uint32_t w;
  std::memcpy(&w, address, sizeof w);
  return w;
}

}  // namespace

// ---------------------------------------------------------------------------
// Reports

void tsim_message(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  Jobs_Message(fmt, ap);
  va_end(ap);
}

// The report goes out in three pieces, with the prefix and the line end added here, so callers
// pass their text without a newline.
void tsim_error(const char* fmt, ...) {
  jobs_message("ERROR : ");
  va_list ap;
  va_start(ap, fmt);
  Jobs_Message(fmt, ap);
  va_end(ap);
  jobs_message("\n");
}

void tsim_fatal(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  Jobs_FatalError(fmt, ap);
  va_end(ap);
}

// Relies on the fatal report returning to its caller: the heading, the caller's text and the line
// end are three separate calls.
void tsim_assert_fail(const char* fmt, ...) {
  jobs_fatal("Assertion failure:\n");
  va_list ap;
  va_start(ap, fmt);
  Jobs_FatalError(fmt, ap);
  va_end(ap);
  jobs_fatal("\n");
}

// Hands the condition back, so a caller can test the result and bail out. A non-zero condition
// returns before the variable arguments are touched; a failed one is reported in three parts and
// gives 0.
int tsim_assert(int condition, const char* file, int line, const char* fmt, ...) {
  if (condition) return condition;
  jobs_fatal("Assertion failure in %s line %d:    \n", file ? file : "", line);
  va_list ap;
  va_start(ap, fmt);
  Jobs_FatalError(fmt, ap);
  va_end(ap);
  jobs_fatal("\n");
  return condition;
}

// ---------------------------------------------------------------------------
// Listings

void tsim_trace_all() { trace_jobs(true, 0); }
// Matches by id in both job lists and prints nothing when no job has it.
void tsim_trace_job(int32_t id) { trace_jobs(false, id); }
void current_job_trace() {}
void tsim_nop(tsim*) {}

// The dump texts keep their historical "%0p" forms.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
#pragma GCC diagnostic ignored "-Wformat-extra-args"

void tsim_dump_range(const char* title, const void* top, const void* bottom) {
  jobs_message("%s top: %0p, bottom: %0p\n", title ? title : "", top, bottom);
  const char* p = static_cast<const char*>(top);
  const char* end = static_cast<const char*>(bottom);
  const ptrdiff_t step = p <= end ? 4 : -4;
  for (; step > 0 ? p < end : p > end; p += step) {
    // The word is widened to pointer size only so that a pointer format can print it; it is not
    // followed.
    const void* word = reinterpret_cast<const void*>(static_cast<uintptr_t>(load_word(p)));
    jobs_message("   %0p:  %020p\n", static_cast<const void*>(p), word);
  }
}

// Length and direction come from the first range alone, and bottom2 is only printed in the
// heading. The second range must therefore be readable for as many words, in the same direction,
// as the first.
void tsim_dump_ranges(const char* title1, const void* top1, const void* bottom1, const char* title2,
                      const void* top2, const void* bottom2) {
  jobs_message("%s top: 0x%p, bottom: 0x%p. %s top: 0x%p, bottom: 0x%p \n", title1 ? title1 : "", top1, bottom1,
               title2 ? title2 : "", top2, bottom2);
  const char* p = static_cast<const char*>(top1);
  const char* end = static_cast<const char*>(bottom1);
  const char* q = static_cast<const char*>(top2);
  const ptrdiff_t step = p <= end ? 4 : -4;
  for (; step > 0 ? p < end : p > end; p += step, q += step) {
    const void* w1 = reinterpret_cast<const void*>(static_cast<uintptr_t>(load_word(p)));
    const void* w2 = reinterpret_cast<const void*>(static_cast<uintptr_t>(load_word(q)));
    jobs_message("   0x%p:  0x%p   0x%p:  0x%p\n", static_cast<const void*>(p), w1, static_cast<const void*>(q), w2);
  }
}

#pragma GCC diagnostic pop

void jobq_entry_dump(const jobq_entry* entry) {
  if (!entry) return;
  const char* queue = entry->queue && entry->queue->name ? entry->queue->name : "";
  // An entry with a callback is listed as a proxy even if it also has a job. Past this test the
  // job pointer is known to be set.
  if (entry->callback || !entry->job) {
    jobs_message("  JobProxy [%s], que = [%s], at = %lu\n", entry_state_name(entry->state), queue,
                 static_cast<unsigned long>(entry->time));
    return;
  }
  const tsim_job* job = entry->job;
  jobs_message("   #%d [%s][%s], que = [%s], at = %lu, stack = %jx, stack_size = 0x%X\n", job->id, job_name(job),
               entry_state_name(entry->state), queue, static_cast<unsigned long>(entry->time),
               static_cast<uintmax_t>(reinterpret_cast<uintptr_t>(job->stack_base)), job->stack_size);
}

// ---------------------------------------------------------------------------
// Statistics lines of kernel objects

void Print_Job_Stats(int level, const tsim_job* job) {
  if (!job) return;
  Print_Indented(level, "job:%s(<%p>): id=%d, state=%s, at=%lldt\n", job_name(job), static_cast<const void*>(job),
                 job->id, Value_To_Name(kJobStateNames, job->entry.state), static_cast<long long>(job->entry.time));
}

// Entries without a job are skipped, so the lines printed can be fewer than the queue's entries.
void Print_Jobq_Stats(int level, const jobq* queue) {
  if (!queue) return;
  for (const jobq_entry* e = queue->head; e; e = e->next)
    if (e->job) Print_Job_Stats(level, e->job);
}

// Silent unless something is queued, which is why the waiting field can be a fixed text.
void Print_Counter_Stats(int level, const tsim_counter* counter) {
  if (!counter || !counter->queue.head) return;
  Print_Indented(level, "counter(%s): count=%d, waiting=%s\n", counter->name ? counter->name : "", counter->value,
                 "YES");
  Print_Jobq_Stats(level + 1, &counter->queue);
}

void Print_Gate_Stats(int level, const tsim_gate* gate, const char* name) {
  if (!gate || gate->in_use == 0) return;
  // The count going above the capacity is what marks the gate as blocked. With a capacity of 2 and
  // a count of 3, the line reads max=2, count=3 and the queued jobs follow one level deeper.
  const bool blocked = gate->in_use > gate->capacity;
  Print_Indented(level, "gate(%s): max=%d, count=%d%s\n", name ? name : "", static_cast<int>(gate->capacity),
                 static_cast<int>(gate->in_use), blocked ? ", blocked jobs are" : "");
  if (blocked) Print_Jobq_Stats(level + 1, &gate->queue);
}

// Unlike Print_Gate_Stats it also prints a line for an idle object, and the line carries the same
// gate label.
void Print_Pgate_Stats(int level, const tsim_pgate* pgate, const char* name) {
  if (!pgate) return;
  const bool blocked = pgate->in_use > pgate->capacity;
  Print_Indented(level, "gate(%s): max=%d, count=%d%s\n", name ? name : "", static_cast<int>(pgate->capacity),
                 static_cast<int>(pgate->in_use), blocked ? ", blocked jobs are" : "");
  if (blocked) Print_Jobq_Stats(level + 1, &pgate->queue);
}

void Print_Port_Stats(int level, const tsim_port* port, const char* name, tsim_item_printer printer,
                      void* argument) {
  if (!port || port->running == 0) return;
  Print_Indented(level, "port(%s): max=%d, n=%d%s\n", name ? name : "", static_cast<int>(port->job_limit),
                 static_cast<int>(port->running), port->pending_head ? ", stalled messages" : "");
  if (!printer) return;
  // The item handed to the printer starts right behind the message header, hence m + 1; a change
  // to how messages are allocated must keep that layout.
  for (tsim_port_msg* m = port->pending_head; m; m = m->next) printer(level + 1, m + 1, argument);
}

// Prints nothing while no input is pending. The time shown is that of the arbiter's own job, or 0
// when it has none.
void Print_Arbiter_Stats(int level, const tsim_arbiter* arbiter, const char* name, tsim_item_printer printer,
                         void* argument) {
  if (!arbiter || arbiter->pending == 0) return;
  Print_Indented(level, "arbiter(%s): max=%d, count=%d, job->at=%lld\n", name ? name : "", arbiter->n,
                 static_cast<int>(arbiter->pending),
                 static_cast<long long>(arbiter->job ? arbiter->job->entry.time : 0));
  for (int32_t i = 0; i < arbiter->n; ++i) {
    if (!arbiter->inputs[i].busy) continue;
    Print_Indented(level + 1, "entry-%d:", i);
    // Level 0 because the entry label above ends without a newline, so the item's text continues
    // on that line.
    if (printer) printer(0, arbiter->inputs[i].item, argument);
  }
}

// Compares the slots the pool has in its chunks with those on its free list. Two chunks of 64
// elements with three free slots print totals=128, unused=3.
void Print_Pool_Summary(int level, const FastMalloc* pool, const char* name) {
  if (!pool) return;
  // One factor is widened before the multiplication, so the product is formed in 64 bits.
  const uint64_t total = static_cast<uint64_t>(pool->chunk_count) * pool->elems_per_chunk;
  uint64_t free_count = 0;
  // A free slot holds the pointer to the next free slot in its own first bytes.
  for (void* slot = pool->free_head; slot; slot = *static_cast<void**>(slot)) {
    ++free_count;
    // The tail is counted before the loop stops, and its link is never followed, so the walk does
    // not depend on what the tail slot contains.
    if (slot == pool->free_tail) break;
  }
  Print_Indented(level, "%s: totals=%d, unused=%d\n", name ? name : "", static_cast<int>(total),
                 static_cast<int>(free_count));
}

// ---------------------------------------------------------------------------
// What the message core reads of the kernel

int tsim_current_job_debug(const char** prefix, char* colour) {
  const tsim_job* job = tsim_current_job();
  if (!job) {
    if (prefix) *prefix = nullptr;
    if (colour) *colour = 0;
    return -1;
  }
  if (prefix) *prefix = job->debug_prefix;
  if (colour) *colour = job->colour;
  return static_cast<int>(job->debug_flags);
}

// TSIM_NEVER stands for the time when no kernel is active, so callers can ask at any moment.
uint64_t tsim_active_now() {
  const tsim* sim = tsim_active();
  return sim ? sim->now : TSIM_NEVER;
}
