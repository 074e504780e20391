// Helpers shared by the translation files (translate, access rules, ERAT, TLB,
// SLB, page table), and what they call in modules whose own headers are not in
// the tree yet: the chip's performance monitor and MFC TLBs, the cache model's
// tlbsync, the command layer's memory triggers and instruction profiler and
// the cycle-level core's record of an operation. When a module's header
// arrives, its declarations here give way to it; translate_standins.cpp holds
// stand-ins (ordinary definitions) until then. Internal to common/processor.
#pragma once

#include <cstdint>
#include <cstring>

#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/processor.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"

struct GenericMachine;
struct MemoryClient;
struct emit_data;

namespace xlate_detail {

using ull = unsigned long long;

inline bool Opt(const ThreadState* thread, ProcessorOptionIndex option) {
  return thread && thread->processor && thread->processor->options[option];
}

// Hypervisor state: MSR[HV] = 1 and MSR[PR] = 0.
inline bool MSR_Is_Hypervisor_State(uint64_t msr) {
  return (msr & 0x1000000000000000ull) && !(msr & 0x4000ull);
}

// Writes a host-order value into an event record's payload.
inline void Put64(emit_data* record, int offset, uint64_t value) {
  std::memcpy(reinterpret_cast<unsigned char*>(record) + offset, &value, sizeof value);
}
inline void Put32(emit_data* record, int offset, uint32_t value) {
  std::memcpy(reinterpret_cast<unsigned char*>(record) + offset, &value, sizeof value);
}
inline void Put16(emit_data* record, int offset, uint16_t value) {
  std::memcpy(reinterpret_cast<unsigned char*>(record) + offset, &value, sizeof value);
}
inline void Put8(emit_data* record, int offset, uint8_t value) {
  std::memcpy(reinterpret_cast<unsigned char*>(record) + offset, &value, sizeof value);
}

// Event-stream tags written by translation.
enum : int {
  EMIT_TAG_D_PAGE_MISS = 20,
  EMIT_TAG_ERAT_INIT = 36,
  EMIT_TAG_ERAT_INVALIDATE = 37,
  EMIT_TAG_ERAT_FIND_MAPPING = 38,
  EMIT_TAG_ERAT_ADD_MAPPING = 39,
  EMIT_TAG_PAGETAB_LOOKUP = 41,
  EMIT_TAG_TLB_INST_MISS = 44,
  EMIT_TAG_TLB_DATA_MISS = 45,
  EMIT_TAG_SLB_INST_MISS = 46,
  EMIT_TAG_SLB_DATA_MISS = 47,
  EMIT_TAG_TLB_INST_HIT = 64,
  EMIT_TAG_TLB_DATA_HIT = 65,
};

// Performance-monitor signals counted by translation.
enum : int {
  PERF_SIGNAL_IERAT_MISS_T0 = 8,
  PERF_SIGNAL_IERAT_MISS_T1 = 9,
  PERF_SIGNAL_DERAT_MISS_T0 = 10,
  PERF_SIGNAL_DERAT_MISS_T1 = 11,
  PERF_SIGNAL_TLB_HIT = 12,
  PERF_SIGNAL_SLB_MISS = 13,
  PERF_SIGNAL_SLBIE = 14,
};

// The thread's MCM number for messages (0 without an MCM).
int Thread_Mcm_Number(const ThreadState* thread);

// Calls a TLB or ERAT trigger's procedure with "sim <machine>" and the
// words of the head and operation texts as its arguments (the whole call at
// most `limit` characters). The texts are simulator-made; the machine name,
// which the user chose, is passed as one word and never evaluated.
void Structure_Trigger_Call(GenericMachine* machine, const char* procedure, const char* machine_name,
                            const char* head, const char* op, int limit);

}  // namespace xlate_detail

#define XL_ON(flag) (DebugFlag_Level[DEBUG_##flag] > 0)
#define XL_TRACE(flag, thread, ...)                                        \
  do {                                                                     \
    if (XL_ON(flag)) DEBUG_MESSAGE(#flag, nullptr, (thread), __VA_ARGS__); \
  } while (0)

