// What the trace input asks of the core: its sampling keys, whether a
// thread still has instructions in flight, the thread's trace counts in its
// statistics, the fetch address a loaded trace starts at and the fetch job's
// block at the end of a trace. A thread of a machine in vorbel mode reads
// its trace ring from the moment its cycle state is built. The byte count
// of an indexed string access comes from its record, as nothing computes
// the XER in a trace.
#include "cyclesim/core/trace/core_trace_input.h"

#include "common/processor/core/processor.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/sim_error.h"
#include "cyclesim/core/core_config.h"
#include "cyclesim/core/core_state.h"
#include "cyclesim/core/core_stats.h"
#include "cyclesim/traces/vorbel_commands.h"
#include "cyclesim/traces/vorbel_loader.h"

namespace {

void Settings(GenericMachine* machine, uint32_t* sample_size, uint32_t* skip_count, int* ignore_spec) {
  const CycleCoreSettings* settings = CycleCore_settings(machine);
  const CycleCoreSettings s = settings ? *settings : CycleCoreSettings{};
  *sample_size = s.sample_size;
  *skip_count = s.skip_count;
  *ignore_spec = s.ignore_spec ? 1 : 0;
}

int ThreadBusy(ThreadState* thread) {
  const CycleThreadState* c = CycleThread_of(thread);
  return c && (c->groups_in_flight || c->fetch_buffer_entries) ? 1 : 0;
}

int AddStats(ThreadState* thread, uint64_t records, uint64_t bytes) {
  CycleThreadState* c = CycleThread_of(thread);
  if (!c || !c->bucket) return 0;
  c->bucket->c.trace_records += records;
  c->bucket->c.trace_bytes += bytes;
  return 1;
}

void SetFetchAddress(ThreadState* thread, uint64_t address) {
  CycleThreadState* c = CycleThread_of(thread);
  if (!c) return;
  c->fetch_pc = address;
  c->fetch_pc_valid = 1;
}

// Only the thread's own fetch job blocks; the thread's resumption releases
// it. Called from a command (a trace that ends at its header) it does
// nothing.
void BlockFetch(ThreadState* thread) {
  CycleThreadState* c = CycleThread_of(thread);
  tsim_job* self = tsim_current_job();
  if (!c || !c->ifu || !c->ifu->not_all_stalled || !self || self != c->ifu->ifu) return;
  counter_block(c->ifu->not_all_stalled);
}

}  // namespace

VorbelInfo* CycleCore_trace_ring(ThreadState* thread) {
  if (!thread || !thread->machine || !Vorbel_mode_on(thread->machine)) return nullptr;
  Vorbel_alloc_info(thread->machine);
  return Vorbel_info(thread);
}

uint32_t Trace_string_byte_count(ThreadState* thread) {
  const CycleThreadState* c = CycleThread_of(thread);
  const VorbelInfo* v = c ? c->vorbel : nullptr;
  if (v) {
    const VorbelRecord& r = v->ring[v->D & (VORBEL_RING - 1)];
    if (r.control & VORBEL_CTL_LENGTH) return r.data_length;
  }
  WARNING(2, "Couldn't find TBC for indexed string ld/sts. Using 64.");
  return 64;
}

void Trace_set_string_byte_count(ThreadState* thread) {
  if (!thread) return;
  const uint64_t count = Trace_string_byte_count(thread) & 127;
  thread->XER.value = (thread->XER.value & ~uint64_t{127}) | count;
}

void CycleCore_FillTraceHooks() {
  Vorbel_CoreHooks.settings = Settings;
  Vorbel_CoreHooks.thread_busy = ThreadBusy;
  Vorbel_CoreHooks.add_stats = AddStats;
  Vorbel_CoreHooks.set_fetch_address = SetFetchAddress;
  Vorbel_CoreHooks.block_fetch = BlockFetch;
}
