// Trace-driven input: the per-thread trace readers, their rings, loading,
// sampling, read-ahead, rewind, the end of a trace and its statistics.
#include "cyclesim/traces/vorbel_loader.h"

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "common/common/runtime/sim_stop.h"
#include "common/machines/machine/generic_machine.h"
#include "common/machines/machine/machine_modes.h"
#include "common/machines/record/simulation_modes.h"
#include "common/mmdevice/maps/device_mgr.h"
#include "common/processor/core/interrupts/except_internal.h"
#include "common/processor/core/registers/msr.h"
#include "common/processor/core/interrupts/ppc_tb_dec.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/processor_hooks.h"
#include "common/processor/core/run/smt.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

namespace {

void standin_settings(GenericMachine*, uint32_t* sample_size, uint32_t* skip_count, int* ignore_spec) {
  *sample_size = 0;
  *skip_count = 0;
  *ignore_spec = 1;
}
int standin_thread_busy(ThreadState*) { return 0; }
int standin_add_stats(ThreadState*, uint64_t, uint64_t) { return 0; }
void standin_set_fetch_address(ThreadState*, uint64_t) {}
void standin_block_fetch(ThreadState*) {}

}  // namespace

constexpr VorbelCoreHooks Vorbel_CoreHooks_Standins = {standin_settings, standin_thread_busy, standin_add_stats,
                                                       standin_set_fetch_address, standin_block_fetch};
constinit VorbelCoreHooks Vorbel_CoreHooks = Vorbel_CoreHooks_Standins;

uint32_t Vorbel_warnings = 0;
uint8_t Vorbel_last_processor = 0;

namespace {

constexpr uint32_t WARNED_SPECULATIVE = 1;
constexpr uint32_t WARNED_PROCESSOR = 2;

// One table per machine, sized by its threads: a machine made later with
// more threads gets a table of its own.
struct VorbelTable {
  VorbelInfo* threads = nullptr;  // tracked as "VorbelInfo"
  size_t count = 0;
  int ignore_spec = 1;
};
std::map<GenericMachine*, std::unique_ptr<VorbelTable>> g_tables;

// dvsid starts as a random number; drawn from a fixed seed so that two runs
// of one trace time alike.
std::mt19937_64 g_dvsid_random(0x766F7262656CULL);

VorbelTable* table_of(GenericMachine* machine) {
  auto it = g_tables.find(machine);
  if (it != g_tables.end()) return it->second.get();
  Vorbel_alloc_info(machine);
  return g_tables[machine].get();
}

inline uint16_t ring(int position) { return static_cast<uint16_t>(position & (VORBEL_RING - 1)); }

// The open traces by descriptor: the file's name for the messages, and
// whether a damaged record has ended it. A damaged trace reads as ended
// from there on: what follows a refused record is no record boundary.
struct OpenTrace {
  std::string name;
  bool damaged = false;
};
std::map<int32_t, OpenTrace> g_open_traces;

// Ends the thread's trace at its damaged record, with the message that
// stops the run.
void trace_damaged(ThreadState* thread, VorbelInfo* info, const char* why) {
  OpenTrace& trace = g_open_traces[info->descriptor];
  if (trace.damaged) return;
  trace.damaged = true;
  FATAL_ERROR(__FILE__, __LINE__, "VORBEL(%s): trace file %s is damaged at byte %llu (%s): the trace ends there",
              thread->name, trace.name.c_str(), static_cast<unsigned long long>(info->ring[info->W].file_offset),
              why);
}

// One record into ring slot `slot`, sampled: 0 when read, else the
// library's end (1) or failure (-1).
int read_sampled(VorbelInfo* info, int slot) {
  auto open = g_open_traces.find(info->descriptor);
  if (open != g_open_traces.end() && open->second.damaged) return 1;
  VorbelRecord* rec = &info->ring[slot];
  if (info->sample_size == 0) return VORBEL_FnextRecord(info->descriptor, rec);
  if (info->sample_countdown != 0) {
    info->sample_countdown--;
    return VORBEL_FnextRecord(info->descriptor, rec);
  }
  for (uint32_t i = 0; i < info->skip_count; i++) {
    int result = VORBEL_FnextRecord(info->descriptor, rec);
    if (result != 0) return result;
  }
  info->sample_countdown = info->sample_size - 1;
  return VORBEL_FnextRecord(info->descriptor, rec);
}

// A processor put in run state for a reason.
void processor_to_run(ThreadState* thread, const char* reason) {
  ProcessorState* processor = thread->processor;
  if (!processor || processor->run_state == RUN_STATE_RUNNING) return;
  if (processor->run_state == RUN_STATE_CHECKSTOP) {
    EXC_TRACE(CPUSTATE, thread, "CPU %s is in check stop state and can not transition to run state",
              processor->name);
    return;
  }
  Machine_ProcessorGoingActive(thread->machine);
  EXC_TRACE(CPUSTATE, thread, "CPU %s: put in run state by %s", processor->name, reason);
  if (processor->run_state == RUN_STATE_INIT)
    for (int i = 0; i < processor->thread_count; i++)
      Processor_Hooks.cycle_core.thread_changing_state(&processor->threads[i]);
  processor->run_state = RUN_STATE_RUNNING;
  Processor_Wakeup(processor);
}

void close_trace(ThreadState* thread, VorbelInfo* info) {
  if (info->descriptor < 0) return;
  Vorbel_collect_stats(thread);
  VORBEL_Fclose(info->descriptor);
  g_open_traces.erase(info->descriptor);
  info->descriptor = -1;
}

}  // namespace

VorbelInfo* Vorbel_alloc_info(GenericMachine* machine) {
  auto it = g_tables.find(machine);
  if (it != g_tables.end()) return it->second->threads;
  auto table = std::make_unique<VorbelTable>();
  int major = DeviceMgr__GetDeviceMajorNum(machine->devices, "Thread");
  int count = major < 0 ? 0 : DeviceMgr__GetDeviceCount(machine->devices, major);
  uint32_t sample_size, skip_count;
  Vorbel_CoreHooks.settings(machine, &sample_size, &skip_count, &table->ignore_spec);
  table->count = static_cast<size_t>(count);
  if (table->count)
    table->threads = static_cast<VorbelInfo*>(Tracked_Calloc(table->count * sizeof(VorbelInfo), sizeof(VorbelInfo),
                                                             "VorbelInfo", __FILE__, __LINE__));
  for (size_t i = 0; i < table->count; i++) {
    VorbelInfo& info = table->threads[i];
    info.descriptor = -1;
    info.dvsid = (g_dvsid_random() << 12) & 0xFFFFFFFFFF000ULL;
    info.sample_size = sample_size;
    info.sample_countdown = sample_size;
    info.skip_count = skip_count;
  }
  VorbelInfo* first = table->threads;
  g_tables[machine] = std::move(table);
  return first;
}

VorbelInfo* Vorbel_info(ThreadState* thread) {
  VorbelTable* table = table_of(thread->machine);
  if (thread->device_number >= table->count) return nullptr;
  return &table->threads[thread->device_number];
}

void Vorbel_free_info(GenericMachine* machine) {
  auto it = g_tables.find(machine);
  if (it == g_tables.end()) return;
  VorbelTable* table = it->second.get();
  for (size_t i = 0; i < table->count; i++) {
    VorbelInfo& info = table->threads[i];
    if (info.descriptor >= 0) {
      VORBEL_Fclose(info.descriptor);
      g_open_traces.erase(info.descriptor);
    }
    while (VorbelNextTrace* node = info.queue) {
      info.queue = node->next;
      Tracked_Free(node->name, __FILE__, __LINE__);
      Tracked_Free(node, __FILE__, __LINE__);
    }
  }
  if (table->threads) Tracked_Free(table->threads, __FILE__, __LINE__);
  g_tables.erase(it);
}

void Vorbel_close_trace(ThreadState* thread) {
  if (VorbelInfo* info = Vorbel_info(thread)) close_trace(thread, info);
}

int Load_Vorbel(ThreadState* thread, const char* name) {
  VorbelInfo* info = Vorbel_info(thread);
  if (!info) return 0;
  if (info->descriptor != -1) {
    auto* node = static_cast<VorbelNextTrace*>(
        Tracked_Calloc(sizeof(VorbelNextTrace), sizeof(VorbelNextTrace), "VorbelNextTrace", __FILE__, __LINE__));
    node->name = Tracked_Strdup(name, __FILE__, __LINE__);
    VorbelNextTrace** tail = &info->queue;
    while (*tail) tail = &(*tail)->next;
    *tail = node;
    return 1;
  }
  info->F = info->D = info->W = 0;
  info->C = 0;
  if (DebugFlag_IsOn(DEBUG_VORBEL)) DEBUG_MESSAGE("VORBEL", nullptr, thread, "LOAD : Opening trace file: %s", name);
  info->descriptor = VORBEL_OpenNext(name, 1);
  if (info->descriptor < 0) {
    info->descriptor = -1;
    FATAL_ERROR(__FILE__, __LINE__, "Load_Vorbel: Could not open trace file %s", name);
    return 0;
  }
  g_open_traces[info->descriptor] = OpenTrace{name, false};
  info->collected_records = 0;
  info->collected_bytes = 0;
  int result = read_sampled(info, 0);
  VorbelRecord* first = &info->ring[0];
  if (result != 0) {
    close_trace(thread, info);
    FATAL_ERROR(__FILE__, __LINE__, "Load_Vorbel: empty trace file %s", name);
    return 0;
  }
  if (!(first->secondary & VORBEL_SEC_HEADER)) {
    close_trace(thread, info);
    FATAL_ERROR(__FILE__, __LINE__, "Load_Vorbel: trace file %s contains no header", name);
    return 0;
  }
  const VorbelHeader* header = first->header;
  // Instructions lie on word boundaries: a trace that starts elsewhere is
  // damaged, and the fetch stage could never take its first record.
  if (header->start_instruction_address & 3) {
    close_trace(thread, info);
    FATAL_ERROR(__FILE__, __LINE__,
                "Load_Vorbel: trace file %s starts at 0x%016llX, which is not a multiple of 4: it is damaged", name,
                static_cast<unsigned long long>(header->start_instruction_address));
    return 0;
  }
  info->expected_address = header->start_instruction_address;
  MESSAGE("VORBEL(%s): Loaded file %s\n", thread->name, name);
  MESSAGE("VORBEL(%s): Magic_number=%d, Version_number=0x%08X, PC=0x%016llX\n", thread->name,
          static_cast<int>(header->magic_number), header->version_number,
          static_cast<unsigned long long>(header->start_instruction_address));
  if ((header->flags & VORBEL_HDR_COMMENT) && header->comment) MESSAGE("VORBEL(%s): %s\n", thread->name, header->comment);

  // The thread runs (THREAD_RUN, its processor restarted when it was
  // stalled, the core told), then its processor for the loader.
  Thread_Switch_To_Running(thread, "Vorbel Loader");
  processor_to_run(thread, "Vorbel loader");

  Write_MSR(thread, nullptr, 0x9000000000001000ULL & (thread->processor ? thread->processor->msr_mask : ~0ULL), MSR_HERE);
  thread->GPR[1].value = thread->machine->total_memory - 112;
  thread->GPR[2].value = ~0ULL;
  if (DebugFlag_IsOn(DEBUG_VORBEL)) {
    DEBUG_MESSAGE("VORBEL", nullptr, thread, "VORBEL_LOAD : PC=0x%016llX, msr=0x%016llX",
                  static_cast<unsigned long long>(header->start_instruction_address),
                  static_cast<unsigned long long>(thread->MSR.value));
    DEBUG_MESSAGE("VORBEL", nullptr, thread, "VORBEL_LOAD : gpr[1]=0x%016llX, gpr[2]=0x%016llX",
                  static_cast<unsigned long long>(thread->GPR[1].value),
                  static_cast<unsigned long long>(thread->GPR[2].value));
  }

  Vorbel_Read_Records(thread, 255);
  uint64_t address = info->ring[0].instruction_address;
  Vorbel_CoreHooks.set_fetch_address(thread, address);
  const uint64_t ea_mask = (thread->MSR.value & MSR_SF) ? ~0ULL : 0xFFFFFFFFULL;
  thread->PC.value = address & ea_mask;
  thread->PC.valid = 1;
  Machine_RequestModeSwitch(thread->machine, SIM_MODE_CYCLE);
  return 1;
}

int Vorbel_Read_Records(ThreadState* thread, int n) {
  if (n <= 0) INTERNAL_ERROR(__FILE__, __LINE__, "Vorbel_Read_Records: Asking for 0 records.");
  VorbelInfo* info = Vorbel_info(thread);
  if (!info || info->descriptor < 0) return 0;
  const int ignore_spec = table_of(thread->machine)->ignore_spec;

  if (info->C > 1) {
    int m = n < info->C ? n : info->C - 1;
    uint64_t base = info->ring[info->F].instruction_address;
    for (int j = 1; j <= m; j++)
      if (info->ring[ring(info->F + j)].instruction_address != base + 4ULL * j) return j;
    if (m == n) return n;
  }
  int r = info->C;
  for (;;) {
    // Records from D on are still in flight or buffered: read ahead only
    // into a slot that holds none of them.
    if (ring(info->W - info->D) == VORBEL_RING - 1) return r;
    VorbelRecord* rec = &info->ring[info->W];
    // The end of the trace: what was read before it, else the thread's end.
    auto ended = [&]() {
      if (r > 0) return r;
      rec->instruction = 0;
      Vorbel_end_of_trace(thread);
      return 0;
    };
    const int got = read_sampled(info, info->W);
    if (got < 0) trace_damaged(thread, info, "a record the reader refused");
    if (got != 0) return ended();
    // A header record leaves the slot's speculative flag as the record
    // before it set it: the flag tells nothing about a header.
    if (rec->is_speculative && !(rec->secondary & VORBEL_SEC_HEADER)) {
      if (!(Vorbel_warnings & WARNED_SPECULATIVE)) {
        Vorbel_warnings |= WARNED_SPECULATIVE;
        MESSAGE_ALWAYS("!!!!!!VORBEL: is_speculative = 1\n");
      }
      if (ignore_spec) continue;
    }
    if (rec->secondary & VORBEL_SEC_HEADER) {
      if ((rec->header->flags & VORBEL_HDR_COMMENT) && rec->header->comment)
        MESSAGE("VORBEL(%s): %s\n", thread->name, rec->header->comment);
      continue;
    }
    if (!rec->rpn_valid) {
      // The slot's page shift is that of an earlier record unless this one
      // gives its own.
      const bool own_shift = (rec->control & VORBEL_CTL_EXTENDED_CONTROL) &&
                             (rec->secondary & VORBEL_SEC_INSTRUCTION_PAGE_SHIFT);
      rec->instruction_rpn =
          static_cast<uint32_t>(rec->instruction_address >> (own_shift ? rec->instruction_page_shift : 12));
      rec->rpn_valid = 1;
    }
    if (rec->control & VORBEL_CTL_PROCESSOR) {
      Vorbel_last_processor = rec->processor;
    } else {
      rec->control |= VORBEL_CTL_PROCESSOR;
      rec->processor = Vorbel_last_processor;
    }
    if (rec->processor != 0) {
      if (!(Vorbel_warnings & WARNED_PROCESSOR)) {
        Vorbel_warnings |= WARNED_PROCESSOR;
        MESSAGE_ALWAYS("!!!!!!WARNING-VORBEL: Processor: %d\n", rec->processor);
      }
      continue;
    }
    // Instructions and the addresses a record gives for the next one lie
    // on word boundaries: the fetch stage would wait for ever at any other.
    const bool gives = (rec->control & VORBEL_CTL_INSTRUCTION_ADDRESS) != 0;
    if ((rec->instruction_address & 3) || (gives && (rec->given_instruction_address & 3))) {
      const bool own = (rec->instruction_address & 3) != 0;
      char why[96];
      std::snprintf(why, sizeof why, "%s at 0x%016llX, not a multiple of 4",
                    own ? "an instruction" : "a next instruction",
                    static_cast<unsigned long long>(own ? rec->instruction_address : rec->given_instruction_address));
      trace_damaged(thread, info, why);
      return ended();
    }
    info->W = ring(info->W + 1);
    info->C++;
    // A record off the expected address ends the run before it and starts
    // the next one: the run after a branch is followed from its target.
    const bool continues = rec->instruction_address == info->expected_address;
    info->expected_address = rec->instruction_address + 4;
    if (!continues) return r;
    r++;
    if (r > n) return n;
  }
}

uint64_t Vorbel_rewind(ThreadState* thread, int count, uint64_t expected_address) {
  VorbelInfo* info = Vorbel_info(thread);
  info->D = ring(info->D - count);
  const VorbelRecord& rec = info->ring[info->D];
  if (rec.instruction_address != expected_address)
    WARNING(2, "Vorbel_rewind: PC: wanted(0x%016llX),got(0x%016llX)",
            static_cast<unsigned long long>(expected_address),
            static_cast<unsigned long long>(rec.instruction_address));
  info->C = static_cast<int16_t>(info->C + ring(info->F - info->D));
  info->F = info->D;
  return rec.instruction_address;
}

void Vorbel_collect_stats(ThreadState* thread) {
  VorbelInfo* info = Vorbel_info(thread);
  if (!info || info->descriptor < 0) return;
  uint32_t counts[2];
  VORBEL_Fcounts(info->descriptor, counts);
  // Only what this thread has not handed on before: a report during the
  // trace and the one at its end count each record once.
  if (Vorbel_CoreHooks.add_stats(thread, counts[0] - info->collected_records, counts[1] - info->collected_bytes)) {
    info->collected_records = counts[0];
    info->collected_bytes = counts[1];
  }
}

void Vorbel_end_of_trace(ThreadState* thread) {
  VorbelInfo* info = Vorbel_info(thread);
  if (Vorbel_CoreHooks.thread_busy(thread) || info->C > 0) return;
  // The next queued trace that loads goes on; one refused at its load is
  // passed over, and with none the thread stalls.
  while (VorbelNextTrace* node = info->queue) {
    info->queue = node->next;
    close_trace(thread, info);
    const int loaded = Load_Vorbel(thread, node->name);
    Tracked_Free(node->name, __FILE__, __LINE__);
    Tracked_Free(node, __FILE__, __LINE__);
    if (loaded) return;
  }
  // The thread stalls; with its processor's last running thread the
  // processor stalls too.
  Thread_Switch_To_Stalled(thread, 3, "Vorbel Out");
  ProcessorState* processor = thread->processor;
  if (processor && processor->run_state == RUN_STATE_RUNNING) return;
  if (processor)
    for (int i = 0; i < processor->thread_count; i++) {
      ThreadState* sibling = &processor->threads[i];
      VorbelInfo* sibling_info = Vorbel_info(sibling);
      if (sibling_info && sibling_info->descriptor >= 0) close_trace(sibling, sibling_info);
    }
  if (thread->machine->active_processors <= 0) Sim_Stop(SIM_STOP_END_OF_TRACE_FILE);
  Vorbel_CoreHooks.block_fetch(thread);
}
