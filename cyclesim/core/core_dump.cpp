// The cycle-level core's state dumps.
#include "cyclesim/core/core_dump.h"

#include <cstdio>
#include <cstring>

#include "common/machines/record/machine_record.h"
#include "common/mmdevice/device_mgr.h"
#include "common/processor/decoder.h"
#include "common/processor/exception_struct.h"
#include "common/processor/exceptions.h"
#include "common/processor/iopdesc.h"
#include "common/processor/processor.h"
#include "common/utils/sim_error.h"
#include "cyclesim/core/core_config.h"
#include "cyclesim/core/core_state.h"
#include "cyclesim/core/core_stats.h"

namespace {

constexpr uint32_t kAllClasses = 0xFFFFFF;

const char* FetchStallName(unsigned state) {
  return state < STATS_FETCH_STALLS ? Stats_FetchStallNames[state] : "?";
}

const char* const kDecodeStallNames[] = {"Decoding", "X-fault", "Erat-miss", "Cache-miss", "CR-busy", "Dsp-Busy"};

const char* DecodeStallName(unsigned state) {
  return state < sizeof kDecodeStallNames / sizeof kDecodeStallNames[0] ? kDecodeStallNames[state] : "?";
}

}  // namespace

const char* OpClassMask_to_text(uint32_t mask) {
  static char text[512];
  if (mask == kAllClasses) return std::strcpy(text, "ALL");
  return CycleCore_ops_mask_text(mask, text, sizeof text);
}

void Dump_iop_line(int level, const IOPDesc* r) {
  if (!r) return;
  Print_Indented(level, "EA=0x%016llX PC=0x%016llX %s(<%p>):T=%d,seq=%llu,id=%d\n",
                 static_cast<unsigned long long>(r->data.ea), static_cast<unsigned long long>(r->pc),
                 r->info ? r->info->mnemonic : "?", static_cast<const void*>(r),
                 r->thread ? static_cast<int>(r->thread->index) : -1, static_cast<unsigned long long>(r->sequence),
                 static_cast<int>(r->crack_position));
}

int Dump_name_value(int level, int value, const char* name, int n) {
  if (value == 0) return n;
  Print_Indented(n % 5 == 0 ? level : 0, n % 5 == 4 ? "%s=%d\n" : "%s=%d ", name ? name : "", value);
  return n + 1;
}

void IOP_dump(int level, const IOPDesc* r, int) {
  if (!r) return;
  const char* name = r->info ? r->info->mnemonic : "?";
  const int thread = r->thread ? static_cast<int>(r->thread->index) : -1;
  Print_Indented(level, "%s(<%p>):T=%d seq=%llu id=%d uid=%d pc=0x%016llX\n", name,
                 static_cast<const void*>(r), thread, static_cast<unsigned long long>(r->sequence),
                 static_cast<int>(r->crack_position), 0, static_cast<unsigned long long>(r->pc));
}

void CycleThread_dump_extra(int level, const CycleThreadState* c) {
  if (!c) return;
  const ThreadState* t = c->thread;
  const unsigned long long pc = t ? static_cast<unsigned long long>(t->PC.value) : 0;
  Print_Indented(level, ":::Extra State of Thread %d:::\n", t ? static_cast<int>(t->index) : -1);
  Print_Indented(level + 1, "next_fetch=%lut groups:%d(gct=%d) ", static_cast<unsigned long>(c->resume_time),
                 c->groups_in_flight, c->groups_in_gct);
  Print_Indented(0, "pc=0x%016llX %s\n", pc, FetchStallName(c->state));
  Print_Indented(level + 1, "ifar=0x%016llX stall.ea=0x%016llX decode=%s\n", pc,
                 static_cast<unsigned long long>(c->awaited_address), DecodeStallName(c->decode_wait));
  Print_Indented(level + 1, "smt_priority=%u, step_size=%u, count=%u\n", c->priority, c->step_size, c->step_count);
  Print_Indented(level + 1, "EAT: size=%d used=%d\n", c->eat_size, c->eat_in_use);
  const IOPDesc* x = c->stalled_iop;
  if (x && x->exceptions) {
    Print_Indented(level + 1, "exception=<%p> ", static_cast<const void*>(x));
    Print_Indented(0, "Exception type %d (%s)\n", static_cast<int>(x->exceptions->kind),
                   Interrupt_Table_Name(x->exceptions->kind));
    IOP_dump(level + 1, x, 144);
  }
}

void CycleCore_dump(ProcessorState* processor) {
  if (!processor || !processor->cycle_core) return;
  const auto* core = static_cast<const CycleCoreState*>(processor->cycle_core);
  Print_Indented(0, "::::::::::::::::::::::::\n");
  Print_Indented(0, "::: State of Core %d :::\n", processor->cpu_number);
  Print_Indented(0, "::::::::::::::::::::::::\n");
  for (uint32_t t = 0; core->threads && t < core->num_threads; ++t) CycleThread_dump_extra(0, &core->threads[t]);
  Print_Indented(0, "\n");
}

void CycleCore_dump_processor(int n) {
  const CycleCoreModels& m = CycleCore_Models;
  if (!m.cores || !m.machine || !m.machine->devices) return;
  DeviceMgr* devices = m.machine->devices;
  const int major = DeviceMgr__GetDeviceMajorNum(devices, "Processor");
  if (major < 0 || n < 0 || n >= DeviceMgr__GetDeviceCount(devices, major)) return;
  const int minor = DeviceMgr__GetDeviceIndex(devices, major, n);
  CycleCore_dump(static_cast<ProcessorState*>(DeviceMgr__GetDevice(devices, major, minor)));
}

void CycleCore_dump_all() {
  const CycleCoreModels& m = CycleCore_Models;
  for (uint32_t i = 0; m.cores && i < m.num_cores; ++i)
    if (m.cores[i]) CycleCore_dump(m.cores[i]->processor);
}
