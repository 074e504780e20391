// The call-through entry and its dispatcher.
#include "common/ppc-shared/callthrough.h"

#include <sys/time.h>

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include <tcl.h>

#include "common/caches/cache_access.h"
#include "common/common/runtime/callback.h"
#include "common/common/runtime/sim_stop.h"
#include "common/common/runtime/stats_control.h"
#include "common/common/runtime/trackpid.h"
#include "common/machines/machine/generic_machine.h"
#include "common/machines/machine/machine_hooks.h"
#include "common/mmdevice/devices/console.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/ppc-shared/bogus_halt.h"
#include "common/ppc-shared/callthrough_services.h"
#include "common/ppc-shared/event_record.h"
#include "common/ppc-shared/of_tree.h"
#include "common/ppc-shared/process_tree.h"
#include "common/ppc-shared/rtas.h"
#include "common/ppc-shared/tstack.h"
#include "common/processor/config/config_object.h"
#include "common/processor/config/time_domain.h"
#include "common/processor/core/storage/ea_access.h"
#include "common/processor/core/emitter/emitter.h"
#include "common/processor/core/interrupts/exceptions.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/mcm.h"
#include "common/processor/core/run/ppc_loop.h"
#include "common/processor/core/run/ppc_stat.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/processor_hooks.h"
#include "common/processor/core/storage/real_access.h"
#include "common/processor/core/run/syscalls.h"
#include "common/processor/core/translation/translate.h"
#include "common/tcl/core/triggers.h"
#include "common/tsim/src/tsim.h"
#include "common/tvu/tvu.h"
#include "common/utils/cmdline_options.h"
#include "common/utils/debug_flags.h"
#include "common/utils/guest_endian.h"
#include "common/utils/sim_error.h"
#include "zem/apu/apusim/spu_connections.h"

namespace {

using ull = unsigned long long;
using ll = long long;

// ---------------------------------------------------------------------------
// State kept by the dispatcher.

CallThru_InterruptState g_interrupts{};

// Per machine: the host connection transfer in progress and the machine's
// connection pair.
struct ConnectionState {
  // Bytes of the current read or write transfer moved so far. Codes 112 and 113 share this one
  // counter per machine, and it goes back to 0 whenever a transfer completes or fails, so the next
  // one starts at its own beginning.
  int32_t progress = 0;
  uint64_t pair[2] = {0, 0};
};
// The first lookup of a machine creates a zeroed entry. References into the map stay valid when it
// grows, so a case can hold its ConnectionState& while other machines are added.
std::unordered_map<const GenericMachine*, ConnectionState> g_connections;

// Machines whose accesses charge latency (set while the call is not running).
std::unordered_map<const GenericMachine*, int> g_timed_access;

// The comparison is strict: modes 10 and up charge latency, 9 and below do not.
constexpr int32_t kTimedModeAbove = 9;
// This bound is inclusive: modes 0 to 6 skip the cache flush of Case_FlushRange, and 7 is the
// first that flushes.
constexpr int32_t kFunctionalModeMax = 6;
// Longest console text in bytes, without its NUL; the buffers that take one are declared one byte
// larger.
constexpr int kConsoleMax = 4096;
constexpr uint64_t kPage = 4096;
// A host connection transfer moves at most this much per execution; the
// guest re-executes the call until its total is reached.
constexpr uint64_t kConnectionStep = 1u << 20;

// Event-stream tags of the dispatcher's records.
enum : int {
  TAG_TIME_PRINT = 0xF7,
  TAG_ANNOTATIONS = 0xF5,
  TAG_DUMP_STATS = 0xF0,
  TAG_STOP_STATS = 0xEF,
  TAG_START_STATS = 0xEE,
  TAG_TEXT = 0xED,
  TAG_KERNEL_LOAD_DONE = 0x43,
};

bool SupportTraced() { return DebugFlag_IsOn(DEBUG_SIM_SUPPORT) != 0; }
bool PtrackTraced() { return DebugFlag_IsOn(DEBUG_PTRACK) != 0; }

// Levels count from the most significant bit: level 0 gives 0x80000000, level 3 gives 0x10000000
// and level 31 gives 1. __builtin_clz turns such a bit back into its level. From 32 upward the
// result is 0, since a shift by the full width would be undefined.
uint32_t LevelBit(uint64_t level) { return level < 32 ? 0x80000000u >> level : 0; }

// ---------------------------------------------------------------------------
// One call.

struct Call {
  IOPDesc* record;
  ThreadState* thread;
  // Not null inside a case: the dispatcher runs a handler only when the thread has a machine, so
  // cases use it unchecked.
  GenericMachine* machine;
  // Copied from GPR3 before the case runs, because Answer overwrites that register. Case_Sync
  // still needs the code to tell its operations apart.
  uint64_t code;
  bool args_read;  // GPR4..GPR6 were read before the case ran
  // The CALLTHRU trigger reports these after the case has run, so it shows the arguments as the
  // guest passed them even if the case changed the registers.
  uint64_t args[3];
};

// GPR n of the call: the early reads for GPR4..GPR6, else a fresh read.
uint64_t Arg(Call* c, int reg) {
  if (c->args_read && reg >= 4 && reg <= 6) return c->args[reg - 4];
  return GET_GPR(c->record, reg);
}

// GPR3 carries the call code in and the answer out. A case that returns 0 to be run again must not
// answer first, or the second execution would find the answer where the code should be. Cases that
// never answer leave the code in GPR3.
void Answer(Call* c, uint64_t value) { SET_GPR(c->record, 3, value); }

uint64_t ProcessorCycles(const ThreadState* thread) {
  return thread->processor ? TimeDomain_CurrentCycles(thread->processor->domain) : 0;
}

uint64_t ProcessorHz(const ThreadState* thread) {
  return thread->processor ? Clock_FrequencyHz(thread->processor->clock) : 0;
}

// A guest string of at most min(length + 1, cap) bytes at ea; false on a bad
// address (the buffer is then empty).
bool GuestString(Call* c, uint64_t ea, uint64_t length, size_t cap, char* out) {
  // The room for the NUL is part of n: length 5 with cap 32 gives 6, length 40 gives 32, which is
  // 31 characters and the NUL. Testing length against cap first also keeps length + 1 from
  // wrapping for a huge guest value.
  size_t n = length >= cap ? cap : static_cast<size_t>(length) + 1;
  out[0] = '\0';
  if (!EA_Read_String(c->record, ea, out, static_cast<int>(n))) {
    out[0] = '\0';
    return false;
  }
  // Ends the string even when the guest bytes held no NUL within the limit.
  out[n - 1] = '\0';
  return true;
}

// The record writes of the dispatcher.
void MarkerRecord(Call* c, int tag) { EmitRecord record = EmitRecord::ForMcm(tag, c->thread->mcm); }

void AnnotationRecord(Call* c, uint32_t stack, uint32_t depth, const char* name, const char* tag) {
  // Layout after the header: stack at 24, depth at 28, name in bytes 32 to 51, tag in bytes 52 to
  // 111. The two text widths, 20 and 60, are what keeps the fields from overlapping. When no
  // record is handed out the annotation is dropped silently.
  EmitRecord record = EmitRecord::ForThread(TAG_ANNOTATIONS, c->thread);
  if (!record) return;
  record.Put32(24, stack);
  record.Put32(28, depth);
  record.PutText(32, name, 20);
  record.PutText(52, tag, 60);
}

// ---------------------------------------------------------------------------
// Cases.

typedef int (*CaseFn)(Call* c);

// Console write and debug string (codes 0 and 151).
int ConsoleText(Call* c, char* text, const char* real_mode_error) {
  // Returns 1 with the text ready, 0 when the call must be executed again, and -1 on a failure
  // whose answer is already set. The callers turn -1 into a completed call, so a bad address is
  // not retried.
  uint64_t address = Arg(c, 4);
  // Only the low 32 bits count, taken as signed: 0xFFFFFFFF becomes -1 and is then clamped to 0,
  // while 5000 is clamped to 4096.
  int64_t length = static_cast<int32_t>(Arg(c, 5));
  uint64_t kind = Arg(c, 6);
  if (length > kConsoleMax) length = kConsoleMax;
  if (length < 0) length = 0;
  std::memset(text, 0, kConsoleMax + 1);
  // Kind 1 means the address is an effective one, read through translation; any other kind is read
  // as a real address through the memory client.
  if (kind == 1) {
    // Bytes that translate to no memory are a bad address, not a machine
    // check of the call.
    if (EA_Probe_Block_NoException(c->record, address, static_cast<uint64_t>(length), 0) == EA_PROBE_NOT_HELD) {
      FATAL_ERROR(__FILE__, __LINE__, "%s", real_mode_error);
      Answer(c, ~uint64_t{0});
      return -1;
    }
    if (!EA_Read_Memory_Block(c->record, address, reinterpret_cast<uint8_t*>(text), static_cast<uint32_t>(length),
                              1)) {
      // The storage interrupt is taken and the call runs again after it.
      if (c->record->pending_exceptions) return 0;
      // Reached only when the read failed with no interrupt pending, so running the call again
      // would not help.
      Answer(c, ~uint64_t{0});
      return -1;
    }
  } else {
    // The translation rewrites its argument in place, so it works on a copy.
    uint64_t real = address;
    if (Real_Mode_Translate(c->thread, c->record, &real) != 0) {
      FATAL_ERROR(__FILE__, __LINE__, "%s", real_mode_error);
      Answer(c, ~uint64_t{0});
      return -1;
    }
    // Byte by byte, so the text ends at the first NUL or the first unreadable byte, and what was
    // read before it is kept. The buffer was cleared beforehand, so the early exits leave a
    // terminated string.
    for (int64_t i = 0; i < length; ++i) {
      uint64_t value = 0;
      if (!PA_Read_Memory_Newest(c->thread->memory_client, real + static_cast<uint64_t>(i), 1, &value)) break;
      if (value == 0) break;
      text[i] = static_cast<char>(value);
    }
  }
  text[length] = '\0';
  return 1;
}

int Case_ConsoleWrite(Call* c) {
  char text[kConsoleMax + 1];
  int status = ConsoleText(c, text, "2: Error in EA_copy_buffer_from_memory(2)");
  if (status <= 0) return status == 0 ? 0 : 1;
  ConsoleDevice* console = MCM0_Console_Device(c->thread->mcm);
  if (!console) {
    // With no console device the text goes to the simulator's messages and the answer is all ones.
    // With a console GPR3 is left alone.
    MESSAGE("simConsolePrintf: %s\n", text);
    Answer(c, ~uint64_t{0});
    return 1;
  }
  // The cast keeps bytes of 0x80 and above from reaching the console as negative values.
  for (const char* p = text; *p; ++p) Console_Write(console, static_cast<unsigned char>(*p));
  return 1;
}

int Case_DebugString(Call* c) {
  char text[kConsoleMax + 1];
  int status = ConsoleText(c, text, "1: Error in EA_copy_buffer_from_memory(2)");
  if (status <= 0) return status == 0 ? 0 : 1;
  MESSAGE("CALLTHRU_DEBUG_STRING (CLOCK:%lld CPU:%d) : %s\n", static_cast<ll>(ProcessorCycles(c->thread)),
          static_cast<int>(c->thread->index), text);
  Answer(c, ~uint64_t{0});
  return 1;
}

// ---- Interrupt bookkeeping.

CallThru_InterruptState::Device& DeviceRow(uint64_t device) {
  // Devices 1 and 2 have rows of their own; every other number shares row 0.
  return g_interrupts.devices[device == 1 ? 1 : device == 2 ? 2 : 0];
}

int Case_RegisterDeviceInterrupt(Call* c) {
  uint64_t device = Arg(c, 4);
  int64_t level = static_cast<int64_t>(Arg(c, 5));
  if (SupportTraced())
    DEBUG_MESSAGE("SIM_SUPPORT", nullptr, c->thread, "RegisterDeviceInterrupt (dev=%d, level=%d)",
                  static_cast<int>(device), static_cast<int>(level));
  // The check covers the whole 64-bit register. A refused level changes neither the row nor GPR3.
  if (level < 0 || level > 31) {
    FATAL_ERROR(__FILE__, __LINE__, "SimDeviceIntRegister passed level %d, should be 0<=level<=31",
                static_cast<int>(level));
    return 1;
  }
  auto& row = DeviceRow(device);
  row.level = static_cast<int32_t>(level);
  row.registered = 1;
  Answer(c, 0);
  return 1;
}

int Case_DeregisterDeviceInterrupt(Call* c) {
  uint64_t device = Arg(c, 4);
  if (SupportTraced())
    DEBUG_MESSAGE("SIM_SUPPORT", nullptr, c->thread, "DeregisterDeviceInterrupt (dev=%d)", static_cast<int>(device));
  auto& row = DeviceRow(device);
  row.level = 0;
  // Level 0 is itself a valid level, so this flag, not the level, tells a free row from a
  // registered one.
  row.registered = 0;
  Answer(c, 0);
  return 1;
}

int Case_GetIntStreamForDevice(Call* c) {
  uint64_t device = Arg(c, 4);
  int64_t result = -1;
  if (device == 1) {
    FATAL_ERROR(__FILE__, __LINE__, "Attempt to get interrupting device for 'disk' (not yet supported)");
  } else if (device == 2) {
    FATAL_ERROR(__FILE__, __LINE__, "Attempt to get interrupting device for 'ethernet' (not yet supported)");
  } else if (uint32_t mask = g_interrupts.devices[0].stream_mask) {
    // The lowest-numbered stream wins: a mask of 0x00C00000 gives 8. The zero test in the branch
    // matters because __builtin_clz(0) is undefined; an empty mask leaves the answer at -1.
    result = __builtin_clz(mask);
  }
  if (SupportTraced())
    DEBUG_MESSAGE("SIM_SUPPORT", nullptr, c->thread, "SimGetIntStreamForDevice () returning %d",
                  static_cast<int>(result));
  Answer(c, static_cast<uint64_t>(result));
  return 1;
}

int Case_ResetIntForStream(Call*) {
  FATAL_ERROR(__FILE__, __LINE__, "Called SimSupport with \"SimResetIntForStreamCode\", not yet supported");
  return 1;
}

int Case_GetInterruptingLevel(Call* c) {
  // A level is offered when it is unmasked, pending and not yet in service. With level_mask
  // 0xFF000000 and pending 0x30000000 the first call answers 2 and marks 0x20000000 in service,
  // the second answers 3, the third -1. The pending bit stays set, so after its EOI the same level
  // is offered again unless code 15 has cleared it.
  uint32_t x = g_interrupts.level_mask & g_interrupts.pending & ~g_interrupts.in_service;
  int64_t level = -1;
  if (x) {
    level = __builtin_clz(x);  // the lowest-numbered level wins
    g_interrupts.in_service |= LevelBit(static_cast<uint64_t>(level));
  }
  if (SupportTraced())
    DEBUG_MESSAGE("SIM_SUPPORT", nullptr, c->thread, "GetInterruptingLevel () returns %d", static_cast<int>(level));
  Answer(c, static_cast<uint64_t>(level));
  return 1;
}

int Case_SetExternalLevelMask(Call* c) {
  g_interrupts.level_mask = static_cast<uint32_t>(Arg(c, 4));
  if (SupportTraced())
    DEBUG_MESSAGE("SIM_SUPPORT", nullptr, c->thread, "SetExternalLevelMask (0x%08X)", g_interrupts.level_mask);
  Answer(c, 0);
  return 1;
}

int Case_SetInterrupt(Call* c) {
  uint64_t bits = Arg(c, 4);
  // The argument is a bit mask in LevelBit order, not a level number. Bits accumulate until
  // Case_ResetInterrupt clears them, and the upper half of the register is dropped.
  g_interrupts.pending |= static_cast<uint32_t>(bits);
  if (SupportTraced())
    DEBUG_MESSAGE("SIM_SUPPORT", nullptr, c->thread, "SetInterrupt (bits=0x%016llX, now pending=0x%08X)",
                  static_cast<ull>(bits), g_interrupts.pending);
  Answer(c, 0);
  return 1;
}

int Case_SetMapLevel(Call* c) {
  // The level wraps instead of being refused, so 33 writes entry 1 and the index cannot leave the
  // 32 entries.
  uint64_t level = Arg(c, 4) & 31;
  uint32_t value = static_cast<uint32_t>(Arg(c, 5));
  g_interrupts.level_map[level] = value;
  if (SupportTraced())
    DEBUG_MESSAGE("SIM_SUPPORT", nullptr, c->thread, "SetMapLevel (%d, 0x%08X)", static_cast<int>(level), value);
  Answer(c, 0);
  return 1;
}

int Case_ResetInterrupt(Call* c) {
  uint64_t bits = Arg(c, 4);
  // Only the pending bits go; a level already in service stays there until its EOI.
  g_interrupts.pending &= ~static_cast<uint32_t>(bits);
  if (SupportTraced())
    DEBUG_MESSAGE("SIM_SUPPORT", nullptr, c->thread, "ResetInterrupt (bits=0x%016llX, now pending=0x%08X)",
                  static_cast<ull>(bits), g_interrupts.pending);
  Answer(c, 0);
  return 1;
}

int Case_InterruptEOI(Call* c) {
  uint64_t level = Arg(c, 4);
  if (SupportTraced())
    DEBUG_MESSAGE("SIM_SUPPORT", nullptr, c->thread, "SimInterruptEOI (%d) called", static_cast<int>(level));
  if (level > 31) {
    FATAL_ERROR(__FILE__, __LINE__, "SimInterruptEOI passed invalid level (0x%08X)", static_cast<uint32_t>(level));
  } else {
    // Ends the service of one level, which lets Case_GetInterruptingLevel offer it again. A level
    // above 31 is reported and clears nothing, yet the call still answers 0.
    g_interrupts.in_service &= ~LevelBit(level);
  }
  Answer(c, 0);
  return 1;
}

int Case_SetPending2(Call* c) {
  // This one takes a level number, unlike code 13, which takes a mask. A level of 32 or more adds
  // no bit.
  g_interrupts.pending2 |= LevelBit(Arg(c, 4));
  Answer(c, 0);
  return 1;
}

// ---- Host services, process events and the other services' handlers.

int Case_FileOpen(Call* c) { SimFileOpen(c->record); return 1; }
// The one-line wrappers here that return a fixed 1 complete in a single execution whatever the
// service did; any answer is the service's to give through the record.
int Case_FileCloseSimple(Call* c) { SimFileCloseSimple(c->record); return 1; }
int Case_FileReadSimple(Call* c) { SimFileReadSimple(c->record); return 1; }
int Case_FileWriteSimple(Call* c) { SimFileWriteSimple(c->record); return 1; }
int Case_TimeSnapshot(Call* c) { SimTimeSnapshot(c->record); return 1; }
int Case_PhysMemCopy(Call* c) { SimPhysMemCopy(c->record); return 1; }
int Case_FileOpenExtended(Call* c) { SimFileOpenExtended(c->record); return 1; }
int Case_FileCloseExtended(Call* c) { SimFileCloseExtended(c->record); return 1; }
int Case_FileRead(Call* c) { SimFileRead(c->record); return 1; }
int Case_FileWrite(Call* c) { SimFileWrite(c->record); return 1; }
int Case_FileSeek(Call* c) { SimFileSeek(c->record); return 1; }
int Case_FileEOF(Call* c) { SimFileEOF(c->record); return 1; }
int Case_FendrelRead(Call* c) { FendrelIPRead(c->record); return 1; }
int Case_FendrelWrite(Call* c) { FendrelIPWrite(c->record); return 1; }
int Case_StartCPU(Call* c) { SimStartCPU(c->record); return 1; }
int Case_FindFunctionName(Call* c) { FindFunctionName(c->record); return 1; }
int Case_OFCall(Call* c) { SimOFCall(c->record); return 1; }
int Case_PIDCreate(Call* c) { SimPIDCreate(c->record); return 1; }
int Case_ExecExit(Call* c) { SimExecExit(c->record); return 1; }
int Case_PIDExec(Call* c) { SimPIDExec(c->record); return 1; }
int Case_ProcessSwitch(Call* c) { SimProcessSwitch(c->record); return 1; }
int Case_PIDKill(Call* c) { SimPIDKill(c->record); return 1; }
int Case_KernelThreadCreate(Call* c) { SimKernelThreadCreate(c->record); return 1; }
int Case_KernelMmapFile(Call* c) { SimKernelMmapFile(c->record); return 1; }
// The disk transfers pass on the service's own result instead of a fixed 1, so the service decides
// whether the call is complete.
int Case_DiskRead(Call* c) { return BogusDiskRead(c->record); }
int Case_DiskWrite(Call* c) { return BogusDiskWrite(c->record); }
int Case_DiskInfo(Call* c) { BogusDisk_Info(c->record); return 1; }
int Case_NetProbe(Call* c) { BogusNetProbe(c->record); return 1; }
int Case_NetSend(Call* c) { BogusNetSend(c->record); return 1; }
int Case_NetRecv(Call* c) { BogusNetRecv(c->record); return 1; }
int Case_NetDMASend(Call* c) { BogusNetDMASend(c->record); return 1; }
int Case_NetDMARecv(Call* c) { BogusNetDMARecv(c->record); return 1; }
// One handler serves all the rows of sleeps, gates, locks, barriers and timers, so the code goes
// along to select the operation.
int Case_Sync(Call* c) { SimSync_Call(c->record, static_cast<int>(c->code)); return 1; }

int Case_FastRevMemCopy(Call* c) {
  WARNING(2, "SimFastRevMemCopy() obsolete!!");
  WARNING(2, "   please use SimPhysMemCopy() which is safe for overlaps");
  // The same service as codes 34 and 69, so old guests still get a working copy.
  SimPhysMemCopy(c->record);
  return 1;
}

int Case_PthreadCreate(Call* c) {
  uint64_t start = Arg(c, 4), stack = Arg(c, 5), id = Arg(c, 6);
  if (SupportTraced())
    DEBUG_MESSAGE("SIM_SUPPORT", nullptr, c->thread, "SimSupport: calling SimPthreadCreate(<%p>, 0x%016llX, 0x%016llX, 0x%016llX)",
                  static_cast<void*>(c->thread->mcm), static_cast<ull>(start), static_cast<ull>(stack),
                  static_cast<ull>(id));
  SimPthreadCreate(c->thread->mcm, start, stack, id, c->thread);
  return 1;
}

// ---- Checkpoint, statistics, stop.

int Case_Checkpoint(Call* c) {
  WARNING(2, "Sim_support for checkpoint not available");
  // Completing with a failure keeps the guest from re-running the call forever.
  Answer(c, ~uint64_t{0});
  return 1;
}

// The four marker cases only write a record to the event stream; GPR3 keeps the call code.
int Case_DumpStatsMarker(Call* c) { MarkerRecord(c, TAG_DUMP_STATS); return 1; }
int Case_StartStatsMarker(Call* c) { MarkerRecord(c, TAG_START_STATS); return 1; }
int Case_StopStatsMarker(Call* c) { MarkerRecord(c, TAG_STOP_STATS); return 1; }
int Case_TimePrintMarker(Call* c) { MarkerRecord(c, TAG_TIME_PRINT); return 1; }

int Case_Annotate(Call* c) {
  char text[4096];
  if (!GuestString(c, Arg(c, 4), Arg(c, 5), sizeof text, text)) {
    if (SupportTraced()) DEBUG_MESSAGE("SIM_SUPPORT", nullptr, c->thread, "Stats ANNOTATE address translation failed");
    Answer(c, 0);
    return 1;
  }
  // Not tied to a tag stack, so the stack and depth words are written as 0.
  AnnotationRecord(c, 0, 0, "\n", text);
  Answer(c, 1);
  return 1;
}

int Case_Stop(Call*) {
  Sim_Stop(SIM_STOP_USER_TCL);
  return 1;
}

int Case_PrintStats(Call* c) {
  PPCStats_Print(c->thread, c->thread->stats);
  Answer(c, 0);
  return 1;
}

int Case_ResetStats(Call* c) {
  PPCStats_Reset(c->thread);
  Answer(c, 0);
  return 1;
}

// Leaves GPR3 with the call code, while Case_Zero below answers 0; a guest that tests the result
// sees the difference.
int Case_Nothing(Call*) { return 1; }

int Case_Zero(Call* c) {
  Answer(c, 0);
  return 1;
}

int Case_StatsDump(Call* c) {
  // Bit 0 asks for the verbose form and bit 1 for the configuration: flags 2 gives config 1 and
  // verbose 0, flags 3 gives both.
  uint64_t flags = Arg(c, 4);
  int verbose = static_cast<int>(flags & 1);
  int config = static_cast<int>((flags >> 1) & 1);
  MESSAGE("\n:::::Stats dumped at %lld by proc %d:::::::\n", static_cast<ll>(ProcessorCycles(c->thread)),
          static_cast<int>(c->thread->index));
  if (SupportTraced()) DEBUG_MESSAGE("SIM_SUPPORT", nullptr, c->thread, "config=%d, verbose=%d", config, verbose);
  // The list is walked by hand because these callbacks take two more arguments than a plain
  // machine callback. Whatever is put on this list must have the Callback_StatsFn signature, since
  // the cast checks nothing.
  for (Callback_Function* at = Callback_Lists[CALLBACK_LIST_STATS]; at; at = at->next)
    reinterpret_cast<Callback_StatsFn>(at->function)(c->machine, config, verbose, at->argument);
  Cache_print_all_stats(c->thread->mcm);
  Stats_PrintAll();
  PPCStats_Print(c->thread, c->thread->stats);
  Answer(c, 0);
  return 1;
}

int Case_StatsReset(Call* c) {
  MESSAGE("\n:::::Stats cleaned at %lld by proc %d:::::::\n", static_cast<ll>(ProcessorCycles(c->thread)),
          static_cast<int>(c->thread->index));
  // Broader than code 33, which resets only the calling thread's counters: this also runs the
  // registered callbacks and resets the synchronisation timers, the caches, the general statistics
  // and the machine's own.
  Callback_Run_Machine(CALLBACK_LIST_5, c->machine);
  SimSync_ClearTimers();
  Cache_reset_all_stats(c->thread->mcm);
  Stats_ResetAll();
  PPCStats_Reset(c->thread);
  Machine_ClearStats(c->machine);
  Answer(c, 0);
  return 1;
}

int Case_EchoOn(Call* c) {
  Machine_SetEcho(c->machine);
  Answer(c, 0);
  return 1;
}

int Case_EchoOff(Call* c) {
  Machine_ClearEcho(c->machine);
  Answer(c, 0);
  return 1;
}

int Case_Version(Call* c) {
  Answer(c, CALLTHRU_INTERFACE_VERSION);
  return 1;
}

// ---- Tag stacks.

int Case_CreateTagStack(Call* c) {
  uint64_t address = Arg(c, 4);
  char name[TSTACK_TEXT];
  int32_t id;
  if (address == 0) {
    // A null address is a request for a stack without a name, not an error.
    id = TStack_New(nullptr);
  } else if (!GuestString(c, address, Arg(c, 5), sizeof name, name)) {
    if (SupportTraced())
      DEBUG_MESSAGE("SIM_SUPPORT", nullptr, c->thread, "Stats CREATE TAG STACK address translation failed");
    // The failure value is -1 in 32 bits: GPR3 becomes 0x00000000FFFFFFFF, not all ones.
    Answer(c, 0xFFFFFFFFu);
    return 1;
  } else {
    id = TStack_New(name);
  }
  // The new stack also becomes the thread's current one, which code 49 reports.
  c->thread->tag_stack = id;
  Answer(c, static_cast<uint64_t>(id));
  return 1;
}

int Case_DeleteTagStack(Call* c) {
  TStack_Delete(static_cast<int64_t>(Arg(c, 4)));
  // The thread has no current stack after this, whichever stack was deleted.
  c->thread->tag_stack = -1;
  Answer(c, 1);
  return 1;
}

int Case_DeleteAllTagStacks(Call* c) {
  TStack_PoolDelete();
  c->thread->tag_stack = -1;
  Answer(c, 1);
  return 1;
}

int Case_PushTag(Call* c) {
  int64_t stack = static_cast<int64_t>(Arg(c, 4));
  // The named stack becomes current before anything is checked, so a push that fails below has
  // still switched to it.
  c->thread->tag_stack = static_cast<int32_t>(stack);
  char tag[TSTACK_TEXT];
  if (!GuestString(c, Arg(c, 5), Arg(c, 6), sizeof tag, tag)) {
    if (SupportTraced()) DEBUG_MESSAGE("SIM_SUPPORT", nullptr, c->thread, "Stats PUSH TAG address translation failed");
    Answer(c, 0);
    return 1;
  }
  if (!TStack_Push(stack, tag)) {
    Answer(c, 0);
    return 1;
  }
  // Written only after the push has succeeded, so the depth in the record is read with the new tag
  // in place.
  AnnotationRecord(c, static_cast<uint32_t>(stack), TStack_Depth(stack), TStack_Name(stack), tag);
  Answer(c, 1);
  return 1;
}

// The top tag into guest memory at addr, at most size bytes (the NUL included
// when it fits).
bool CopyTagOut(Call* c, const char* tag, uint64_t address, uint64_t size) {
  // For the tag "abc" a size of 10 copies 4 bytes with the NUL, and a size of 2 copies "ab" with
  // no NUL. The guest must allow for an unterminated result when its buffer is short.
  uint64_t n = std::min<uint64_t>(size, std::strlen(tag) + 1);
  return EA_Write_Memory_Block_NoException(c->record, address, reinterpret_cast<const uint8_t*>(tag),
                                           static_cast<uint32_t>(n), 0) != 0;
}

int Case_PopTag(Call* c) {
  int64_t stack = static_cast<int64_t>(Arg(c, 4));
  c->thread->tag_stack = static_cast<int32_t>(stack);
  char top[TSTACK_TEXT];
  if (!TStack_Pop(stack, top)) {
    Answer(c, 0);
    return 1;
  }
  AnnotationRecord(c, static_cast<uint32_t>(stack), TStack_Depth(stack), TStack_Name(stack), top);
  // The tag is gone from the stack by now. If the guest's buffer cannot be written the answer is
  // 0, but the pop stands and its record has been sent.
  Answer(c, CopyTagOut(c, top, Arg(c, 5), Arg(c, 6)) ? 1 : 0);
  return 1;
}

int Case_TopTag(Call* c) {
  int64_t stack = static_cast<int64_t>(Arg(c, 4));
  c->thread->tag_stack = static_cast<int32_t>(stack);
  char top[TSTACK_TEXT];
  if (!TStack_Top(stack, top)) {
    Answer(c, 0);
    return 1;
  }
  // Unlike a pop, this changes no tags and writes no record, so the guest can repeat it after a
  // failed copy.
  Answer(c, CopyTagOut(c, top, Arg(c, 5), Arg(c, 6)) ? 1 : 0);
  return 1;
}

int Case_CurrentTagStack(Call* c) {
  // Sign-extended, so "no current stack" (-1) reads as all ones in the 64-bit register.
  Answer(c, static_cast<uint64_t>(static_cast<int64_t>(c->thread->tag_stack)));
  return 1;
}

int Case_TagStackDepth(Call* c) {
  int64_t stack = static_cast<int64_t>(Arg(c, 4));
  c->thread->tag_stack = static_cast<int32_t>(stack);
  Answer(c, TStack_Depth(stack));
  return 1;
}

// ---- Queries and diagnostics.

int Case_StateDump(Call* c) {
  Log_Entry("State Dump", static_cast<int>(c->thread->index), "PC:0x%016llX LR:0x%016llX\n",
            static_cast<ull>(c->thread->PC.value), static_cast<ull>(c->thread->LR.value));
  Answer(c, 0);
  return 1;
}

int Case_ConsoleRead(Call* c) {
  ConsoleDevice* console = MCM0_Console_Device(c->thread->mcm);
  // Without a console the answer is -1, widened to all ones by the signed cast below.
  int ch = console ? Console_Read(console) : -1;
  Answer(c, static_cast<uint64_t>(static_cast<int64_t>(ch)));
  return 1;
}

int Case_InstructionCount(Call* c) {
  Answer(c, c->thread->instruction_count);
  return 1;
}

int Case_ProcessorCount(Call* c) {
  Answer(c, static_cast<uint64_t>(Machine_Processor_Count(c->machine)));
  return 1;
}

int Case_MachineAttribute(Call* c) {
  switch (Arg(c, 4)) {
    case 0: Answer(c, static_cast<uint64_t>(Machine_Processor_Count(c->machine))); break;
    case 1: Answer(c, c->machine->total_memory); break;
    default:
      FATAL_ERROR(__FILE__, __LINE__, "simulator: error: unknown mcm attribute request");
      Answer(c, ~uint64_t{0});
      break;
  }
  return 1;
}

int Case_HostTime(Call* c) {
  struct timeval now;
  gettimeofday(&now, nullptr);
  // Seconds in the upper word, microseconds in the lower: 1000 s and 5 us give 0x000003E800000005.
  // The microseconds stay below a million, so they never carry into the seconds.
  Answer(c, (static_cast<uint64_t>(now.tv_sec) << 32) + static_cast<uint64_t>(now.tv_usec));
  return 1;
}

// A RAM region of the machine holds the address: its index, else -1.
int RamRegionOf(const GenericMachine* machine, uint64_t address) {
  // Regions lie in equal slots of 2^region_shift bytes: with a shift of 30, address 0x40000010
  // falls in slot 1. A shift of 64 or more would be undefined in C++, so it is taken as a single
  // slot 0.
  uint64_t index = machine->region_shift >= 64 ? 0 : address >> machine->region_shift;
  if (index >= static_cast<uint64_t>(machine->memory_regions)) return -1;
  const MachineRamRegion& r = machine->regions[index];
  // A slot may be empty or only partly filled, so the address is also checked against the region
  // itself. The end is inclusive.
  return r.size != 0 && r.start <= address && address <= r.end ? static_cast<int>(index) : -1;
}

int Case_PhysMemSet(Call* c) {
  uint64_t address = Arg(c, 4);
  uint8_t byte = static_cast<uint8_t>(Arg(c, 5));
  uint64_t length = Arg(c, 6);
  // Replaces address with the translated real one, which the range checks and the fill below then
  // use.
  if (Real_Mode_Translate(c->thread, c->record, &address) != 0) {
    FATAL_ERROR(__FILE__, __LINE__, "Error in SimPhysMemSet(1)");
    Answer(c, 0);
    return 1;
  }
  // Handled before the range check, because length - 1 would wrap for zero.
  if (length == 0) {
    Answer(c, 0);
    return 1;
  }
  // Both ends in one region: a range that spans the hole between two
  // regions is not memory throughout.
  int first = RamRegionOf(c->machine, address);
  // The last byte, not one past it: 0x1000 bytes at 0x1000 end at 0x1FFF. A length that wraps the
  // 64-bit space gives a last address below the first, and the test that follows refuses it.
  uint64_t last_address = address + length - 1;
  if (first < 0 || last_address < address || RamRegionOf(c->machine, last_address) != first) {
    FATAL_ERROR(__FILE__, __LINE__, "Bad address for memset: %ld bytes from 0x%016llX", static_cast<long>(length),
                static_cast<ull>(address));
    Answer(c, 0);
    return 1;
  }
  // Must come before the fill. A dirty line left in a cache could be written back later over the
  // new bytes, and a clean one would go on supplying the old contents.
  Cache_dcbf_range(c->machine, address, length);
  // The fills take 32-bit counts.
  for (uint64_t done = 0; done < length;) {
    // At most 2 GiB at a time: a length of 0x140000000 goes as 0x80000000, 0x80000000 and
    // 0x40000000.
    uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(length - done, 0x80000000u));
    if (byte == 0)
      PA_clear_memory(c->thread, address + done, piece, 0);
    else
      PA_set_memory_to(c->thread, address + done, piece, byte, 0);
    done += piece;
  }
  // The byte count is the sign of success; 0 is the answer both for a failure and for an empty
  // range.
  Answer(c, length);
  return 1;
}

// The fourteen words of the description block: cache geometry from the
// MCM's configuration, in four groups.
const char* const kDescriptionKeys[14] = {
    "cache/L1I/size_in_bytes", "cache/L1I/associativity", "cache/L1I/line_size", "cache/L1I/block_size",
    "cache/L1D/size_in_bytes", "cache/L1D/associativity", "cache/L1D/line_size", "cache/L1D/block_size",
    "cache/L2/size_in_bytes",  "cache/L2/associativity",  "cache/L2/line_size",
    "cache/L3/size_in_bytes",  "cache/L3/associativity",  "cache/L3/line_size",
};

int Case_MachineDescription(Call* c) {
  // Sized to its fields: two 4-byte words, one 8-byte memory size and fourteen 4-byte cache words
  // make 72. A change to the key list must be carried through to this size and to kWidths.
  uint8_t block[72];
  std::memset(block, 0, sizeof block);
  guest::st32(block, static_cast<uint32_t>(c->machine->total_cores));
  guest::st32(block + 4, static_cast<uint32_t>(ProcessorHz(c->thread) / 1000000));
  guest::st64(block + 8, c->machine->total_memory);
  int mcm = c->thread->mcm ? c->thread->mcm->number : 0;
  // Word i goes to offset 16 + 4 * i, so the last one, i = 13, fills bytes 68 to 71.
  for (int i = 0; i < 14; ++i)
    guest::st32(block + 16 + 4 * i,
                static_cast<uint32_t>(MCM_Config_GetScaled(mcm, c->machine->config, kDescriptionKeys[i], 1024)));
  // Field by field: the writing stops at the first store that fails.
  static const int kWidths[] = {4, 4, 8, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4};
  uint64_t address = Arg(c, 4);
  int offset = 0;
  for (int width : kWidths) {
    const uint64_t at = address + static_cast<uint64_t>(offset);
    // A store where no memory is fails as a faulting one does, without a
    // machine check.
    if (EA_Probe_Block_NoException(c->record, at, static_cast<uint64_t>(width), 1) == EA_PROBE_NOT_HELD ||
        !EA_Write_Memory_Block(c->record, at, block + offset, static_cast<uint32_t>(width), 1))
      break;
    offset += width;
  }
  // No answer is given: GPR3 keeps the code whether or not all fields were stored, and the fields
  // before a failed one stay in guest memory.
  return 1;
}

int Case_LogStats(Call* c) {
  char text[100];
  // An unreadable label is logged as an empty one, and the line is still printed.
  if (!GuestString(c, Arg(c, 4), sizeof text, sizeof text, text)) text[0] = '\0';
  MESSAGE("LOG-STATS: %s:%lld : INSTS:%lld\n", text, static_cast<ll>(Arg(c, 5)),
          static_cast<ll>(c->thread->instruction_count));
  return 1;
}

// Tcl evaluation runs on the dispatcher's stack, not on the job's.
struct TclCall {
  // Lives on the caller's stack and crosses to the dispatcher as a plain word holding its address.
  // This works because Case_CallTcl waits for the evaluation before it reads status and lets the
  // struct go.
  Tcl_Interp* interp;
  int objc;
  Tcl_Obj** objv;
  int status;
};

tsim_word RunTclCall(tsim_job*, tsim_word call_p, tsim_word, tsim_word, tsim_word) {
  auto* call = reinterpret_cast<TclCall*>(call_p);
  // Evaluated at global level, so the command sees global variables and not the locals of a Tcl
  // procedure that may be running the simulation.
  call->status = Tcl_EvalObjv(call->interp, call->objc, call->objv, TCL_EVAL_GLOBAL);
  return call->status;
}

int Case_CallTcl(Call* c) {
  char text[4096];
  if (!GuestString(c, Arg(c, 4), Arg(c, 5), sizeof text, text)) {
    if (SupportTraced()) DEBUG_MESSAGE("SIM_SUPPORT", nullptr, c->thread, "CallTCL address translation failed");
    Answer(c, 0);
    return 1;
  }
  if (SupportTraced()) DEBUG_MESSAGE("SIM_SUPPORT", nullptr, c->thread, "CallTCL on '%s'", text);
  Tcl_Interp* interp = Sim_Globals.interp;
  if (!interp) {
    Answer(c, 0);
    return 1;
  }
  // The guest's text is one command: its words are taken as a list and
  // handed over as they are, so nothing in them is substituted or run.
  Tcl_Obj* words = Tcl_NewStringObj(text, -1);
  // A new Tcl object starts with no references; this one keeps it alive until the matching
  // decrement at the end.
  Tcl_IncrRefCount(words);
  int objc = 0;
  Tcl_Obj** objv = nullptr;
  int ok = 0;
  // The null interpreter keeps a parse failure, such as an unbalanced brace, from leaving an error
  // message in the interpreter's result. It only makes the call answer 0.
  if (Tcl_ListObjGetElements(nullptr, words, &objc, &objv) == TCL_OK) {
    if (objc == 0) {
      // An empty text is a command with no words: nothing runs and the call succeeds.
      ok = 1;
    } else {
      // The element array belongs to the list object and can vanish if Tcl changes that object's
      // internal form during the evaluation. The copy, with a reference on each word, stays valid
      // whatever the command does.
      std::vector<Tcl_Obj*> held(objv, objv + objc);
      for (Tcl_Obj* o : held) Tcl_IncrRefCount(o);
      // The guest's command would replace the result of the script now running the simulator. The
      // old result is kept with its own reference and put back afterwards, so the command's own
      // output is dropped.
      Tcl_Obj* saved = Tcl_GetObjResult(interp);
      Tcl_IncrRefCount(saved);
      // Starts as an error, so an evaluation that never ran counts as failed.
      TclCall call{interp, objc, held.data(), TCL_ERROR};
      tsim_call_on_dispatcher(RunTclCall, reinterpret_cast<tsim_word>(&call), 0, 0, 0);
      ok = call.status == TCL_OK;
      Tcl_SetObjResult(interp, saved);
      Tcl_DecrRefCount(saved);
      for (Tcl_Obj* o : held) Tcl_DecrRefCount(o);
    }
  }
  Tcl_DecrRefCount(words);
  if (ok && SupportTraced()) DEBUG_MESSAGE("SIM_SUPPORT", nullptr, c->thread, "CallTCL succeeded");
  Answer(c, ok ? 1 : 0);
  return 1;
}

int Case_KernelStarted(Call* c) {
  if (PtrackTraced())
    DEBUG_MESSAGE("PTRACK", nullptr, c->thread, "SimKernelStarted() PC:0x%016llX",
                  static_cast<ull>(c->record->fetch.ea));
  MarkerRecord(c, TAG_KERNEL_LOAD_DONE);
  return 1;
}

int Case_LoadShlib(Call* c) {
  if (PtrackTraced())
    DEBUG_MESSAGE("PTRACK", nullptr, c->thread, "SimLinuxLoadShlib() PC:0x%016llX",
                  static_cast<ull>(c->record->fetch.ea));
  // Only the trace above comes of this call; it sends no record and gives no answer.
  return 1;
}

// ---- Host connections (codes 110 to 114).

// Installs the machine's connection pair around one service call.
struct ConnectionScope {
  // The connection services work on one global pair. The constructor installs this machine's pair
  // and the destructor reads it back, so what an open or select changed is kept for the machine's
  // next call. A service called outside such a scope would work on whichever pair was installed
  // last.
  ConnectionState& state;
  explicit ConnectionScope(ConnectionState& s) : state(s) { Connection_SetCurrent(s.pair[0], s.pair[1]); }
  ~ConnectionScope() { Connection_GetCurrent(&state.pair[0], &state.pair[1]); }
};

int ConnectionNamed(Call* c, int (*service)(const char*, int), const char* failure) {
  char name[4096];
  if (!GuestString(c, Arg(c, 4), sizeof name, sizeof name, name)) {
    if (SupportTraced()) DEBUG_MESSAGE("SIM_SUPPORT", nullptr, c->thread, "%s", failure);
    Answer(c, 0);
    return 1;
  }
  ConnectionScope scope(g_connections[c->machine]);
  // The service's result is dropped and GPR3 keeps the code; only an unreadable name gives an
  // answer, 0.
  service(name, static_cast<int>(Arg(c, 5)));
  return 1;
}

int Case_OpenConnection(Call* c) {
  return ConnectionNamed(c, openConnection, "OpenConnection address translation failed");
}
int Case_CloseConnection(Call* c) {
  return ConnectionNamed(c, closeConnection, "Closeonnection address translation failed");
}
int Case_SelectConnection(Call* c) {
  return ConnectionNamed(c, selectConnection, "SelectConnection address translation failed");
}

// Progress of a partial transfer: 1 when the total is reached (progress
// back to 0), else 0 and the guest runs the call again.
int Advance(ConnectionState& state, int count, uint64_t total) {
  // With a total of 3 MiB and full 1 MiB steps the first two executions return 0 and the third
  // returns 1. A count of 0, when nothing could be moved yet, leaves the progress as it is and has
  // the guest try again.
  if (count > 0) state.progress += count;
  if (static_cast<uint64_t>(state.progress) >= total) {
    state.progress = 0;
    return 1;
  }
  return 0;
}

int Case_ReadConnection(Call* c) {
  ConnectionState& state = g_connections[c->machine];
  uint64_t address = Arg(c, 4);
  uint64_t total = static_cast<uint32_t>(Arg(c, 5));
  // A total of 0 completes here without touching the connection.
  if (static_cast<uint64_t>(state.progress) >= total) {
    state.progress = 0;
    return 1;
  }
  uint64_t want = std::min<uint64_t>(total - static_cast<uint64_t>(state.progress), kConnectionStep);
  std::vector<uint8_t> buffer(std::max<uint64_t>(want, 4096));
  int count;
  {
    ConnectionScope scope(state);
    // The inner block ends the scope at once, so the machine's pair is saved before any of the
    // returns below.
    count = receiveData(buffer.data(), static_cast<int>(want));
  }
  // A failed receive (no connection) ends the call: run again, it would
  // fail again for ever.
  if (count < 0) {
    if (SupportTraced())
      DEBUG_MESSAGE("SIM_SUPPORT", nullptr, c->thread, "ReadConnection failed (%d): no connection", count);
    state.progress = 0;
    Answer(c, 0);
    return 1;
  }
  // The bytes go after those of earlier executions, so the guest must pass the same address and
  // total each time it repeats the call.
  if (count > 0 && !EA_Write_Memory_Block_NoException(c->record, address + static_cast<uint64_t>(state.progress),
                                                      buffer.data(), static_cast<uint32_t>(count), 0)) {
    state.progress = 0;
    Answer(c, 0);
    return 1;
  }
  // No answer on this path: GPR3 must still hold the code when the guest executes the call again.
  return Advance(state, count, total);
}

int Case_WriteConnection(Call* c) {
  ConnectionState& state = g_connections[c->machine];
  uint64_t address = Arg(c, 4);
  uint64_t total = static_cast<uint32_t>(Arg(c, 5));
  if (static_cast<uint64_t>(state.progress) >= total) {
    state.progress = 0;
    return 1;
  }
  uint64_t want = std::min<uint64_t>(total - static_cast<uint64_t>(state.progress), kConnectionStep);
  std::vector<uint8_t> buffer(want);
  // Guest memory is read afresh on each execution from the first unsent byte. If 1000 of 3000
  // bytes went out, the next execution starts at address + 1000 and asks for 2000, so a short send
  // loses nothing.
  uint64_t from = address + static_cast<uint64_t>(state.progress);
  if (!EA_Read_Memory_Block_NoException(c->record, from, buffer.data(), static_cast<uint32_t>(want), 0)) {
    if (SupportTraced())
      DEBUG_MESSAGE("SIM_SUPPORT", nullptr, c->thread, "WriteConnection bad address: 0x%016llX", static_cast<ull>(from));
    state.progress = 0;
    Answer(c, 0);
    return 1;
  }
  int count;
  {
    ConnectionScope scope(state);
    count = sendData(buffer.data(), static_cast<int>(want));
  }
  if (count < 0) {
    if (SupportTraced())
      DEBUG_MESSAGE("SIM_SUPPORT", nullptr, c->thread, "WriteConnection failed (%d): no connection", count);
    state.progress = 0;
    Answer(c, 0);
    return 1;
  }
  return Advance(state, count, total);
}

// ---- More queries, diagnostics and halts.

int Case_DumpMemory(Call* c) {
  uint64_t address = Arg(c, 4);
  uint64_t length = Arg(c, 5);
  // Counts one byte beyond the length for the terminator, with 4096 as the ceiling; that extra
  // byte is dumped too.
  size_t n = length >= 4096 ? 4096 : static_cast<size_t>(length) + 1;
  if (SupportTraced())
    DEBUG_MESSAGE("SIM_SUPPORT", nullptr, c->thread, "SimDumpMemory at address 0x%016llX, %d bytes",
                  static_cast<ull>(address), static_cast<int>(n));
  std::vector<char> bytes(n, 0);
  // An unreadable range is dumped as zeros, and the call still answers 1.
  if (!EA_Read_String(c->record, address, bytes.data(), static_cast<int>(n))) bytes.assign(n, 0);
  FILE* out = nullptr;
  if (c->machine->hexdump_file) {
    // Opened for appending and closed again on each call, so successive dumps follow one another.
    // With no file configured, Hex_Dump gets a null stream.
    out = std::fopen(c->machine->hexdump_file, "a+");
    if (!out) {
      Answer(c, 0);
      return 1;
    }
  }
  Hex_Dump(bytes.data(), n, out);
  if (out) std::fclose(out);
  if (SupportTraced()) DEBUG_MESSAGE("SIM_SUPPORT", nullptr, c->thread, "SimDumpMemory succeeded");
  Answer(c, 1);
  return 1;
}

int Case_Halt(Call* c) {
  BogusHalt_Attempt(c->thread);
  return 1;
}

int Case_Cycles(Call* c) {
  Answer(c, ProcessorCycles(c->thread));
  return 1;
}

int Case_TrackPid(Call* c) {
  char name[4096];
  if (!GuestString(c, Arg(c, 5), Arg(c, 6), sizeof name, name)) {
    if (PtrackTraced())
      DEBUG_MESSAGE("PTRACK", nullptr, c->thread, "PIDExec PC:0x%016llX address translation failed",
                    static_cast<ull>(c->record->fetch.ea));
    Answer(c, 0);
    return 1;
  }
  // The name was read first, so a process is added only when its name could be read; otherwise the
  // answer is 0 and the tracking is unchanged.
  Track_PID_Add(static_cast<int>(Arg(c, 4)), name);
  return 1;
}

int Case_UntrackPid(Call* c) {
  Track_PID_Release(static_cast<int>(Arg(c, 4)));
  return 1;
}

int Case_TextRecord(Call* c) {
  char text[128];
  if (!GuestString(c, Arg(c, 4), sizeof text, sizeof text, text)) {
    Answer(c, ~uint64_t{0});
    return 1;
  }
  // Written with the statistics-dump records.
  if (Emitter_Tag_Enabled(TAG_DUMP_STATS)) {
    // When the emitter has no record to give, the text is dropped and the call still answers 0.
    if (emit_data* record = emitter_next_record()) {
      emitter_fill_header(record, TAG_TEXT, c->thread);
      unsigned char* p = reinterpret_cast<unsigned char*>(record) + 24;
      // The text field is 80 bytes, cleared first and filled with at most 79, so it always ends in
      // a NUL; a text of 100 characters loses its last 21.
      std::memset(p, 0, 80);
      std::memcpy(p, text, std::min<size_t>(std::strlen(text), 79));
      // Comes last: the record is filled in completely before it is handed to the readers.
      Emitter_Publish(record);
    }
  }
  Answer(c, 0);
  return 1;
}

int Case_Megahertz(Call* c) {
  // Whole megahertz, rounded down: 1,333,333,333 Hz answers 1333.
  Answer(c, ProcessorHz(c->thread) / 1000000);
  return 1;
}

int Case_CoreFrequency(Call* c) {
  uint64_t khz = Arg(c, 4);
  // An argument of -1 only prints the present frequency. Anything else is in kHz and is set for
  // the machine: 2000000 becomes 2 GHz.
  if (static_cast<int64_t>(khz) == -1)
    MESSAGE("Core frequency set at %s", Format_Frequency(ProcessorHz(c->thread)));
  else
    Machine_SetCpuFrequency(c->machine, khz * 1000);
  Answer(c, 0);
  return 1;
}

int Case_FlushRange(Call* c) {
  // The cache models flush nothing in the functional modes.
  if (c->machine->mode <= kFunctionalModeMax) return 1;
  uint64_t address = Arg(c, 4);
  uint64_t length = Arg(c, 5);
  while (length > 0) {
    // Never crosses a page, because neighbouring effective pages may lie in unrelated real ones
    // and each needs its own translation. From 0x1F00, a length of 0x300 goes as 0x100 bytes and
    // then 0x200 bytes at 0x2000.
    uint64_t piece = std::min<uint64_t>(length, kPage - (address % kPage));
    MemAccess access = MemAccess_Template;
    access.ea = access.origin_ea = address;
    access.length = static_cast<int16_t>(piece > 0x7FFF ? 0x7FFF : piece);
    access.kind = MEM_ACCESS_LOAD;
    access.owner = c->record;
    if (Address_Translate(c->thread->mcm, XLATE_NOSIDEEFFECT | XLATE_NOEXCEPTION, c->thread, c->record, &access) ==
        XLATE_OK)
      Cache_dcbf_range(c->machine, access.ra, piece);
    // A page that does not translate is skipped, and whatever exception the attempt left is
    // dropped, so a flush over unmapped memory does not interrupt the guest.
    Exception_DiscardPending(c->record, 0);
    address += piece;
    length -= piece;
  }
  return 1;
}

int Case_HaltOff(Call*) {
  BogusHalt_SetEnabled(0);
  return 1;
}

int Case_TvuLookup(Call* c) {
  uint64_t address = Arg(c, 4);
  TVU_Handle handle = nullptr;
  char name[32];
  if (address != 0) {
    // Names are cut to 31 characters. The lookup takes a format, so the guest's name goes in as an
    // argument of "%s" and a percent sign in it stays plain text.
    if (GuestString(c, address, Arg(c, 5), sizeof name, name))
      handle = TVU_Lookup_Handle("%s", name);
    else if (SupportTraced())
      DEBUG_MESSAGE("SIM_SUPPORT", nullptr, c->thread, "Lookup TVU Object by Name address translation failed");
  }
  // An unknown name answers 0, as the first handle's index does.
  int32_t index = handle != nullptr ? static_cast<int32_t>(TVU_Handle_To_Index(handle)) : 0;
  Answer(c, static_cast<uint64_t>(static_cast<int64_t>(index)));
  return 1;
}

int TvuEnable(Call* c, int on, const char* invalid) {
  TVU_Handle handle = TVU_Index_To_Handle(static_cast<uint32_t>(static_cast<int32_t>(Arg(c, 4))));
  // The index comes straight from the guest, so the handle is checked before use; a bad one
  // answers 0.
  if (!TVU_Is_Handle(handle)) {
    if (SupportTraced()) DEBUG_MESSAGE("SIM_SUPPORT", nullptr, c->thread, "%s", invalid);
    Answer(c, 0);
    return 1;
  }
  TVU_Enable(handle, on);
  Answer(c, 1);
  return 1;
}

int Case_TvuEnable(Call* c) { return TvuEnable(c, 1, "Enable TVU Object: invalid object handle"); }
int Case_TvuDisable(Call* c) { return TvuEnable(c, 0, "Disable TVU Object: invalid object handle"); }
int Case_TvuEnableAll(Call*) {
  TVU_Enable_All(1);
  return 1;
}
int Case_TvuDisableAll(Call*) {
  TVU_Enable_All(0);
  return 1;
}

int Case_PrintString(Call* c) {
  char text[4097];
  uint64_t address = Arg(c, 4);
  if (!EA_Read_String(c->record, address, text, sizeof text)) {
    FATAL_ERROR(__FILE__, __LINE__, "Error in EA_copy_string_from_memory");
    Answer(c, ~uint64_t{0});
    return 1;
  }
  text[sizeof text - 1] = '\0';
  // Goes to the host's standard output, not to the simulated console. The bytes are written as
  // they are, so percent signs have no effect, and the answer is the number written.
  size_t n = std::fwrite(text, 1, std::strlen(text), stdout);
  std::fflush(stdout);
  Answer(c, n);
  return 1;
}

int Case_PrintGpr4(Call* c) {
  uint64_t value = Arg(c, 4);
  std::printf("GPR4 contents = 0x%016llX, %lld\n", static_cast<ull>(value), static_cast<ll>(value));
  std::fflush(stdout);
  return 1;
}

// ---------------------------------------------------------------------------
// The table of cases, in code order. Codes without a row go to the
// call-through listeners.

struct CaseRow {
  // Used unchecked as an index by CaseIndex, so it must lie in 0 to CALLTHRU_MAX_CODE.
  int32_t code;
  const char* name;
  CaseFn handler;
};

const CaseRow kCases[] = {
    {0, "console write", Case_ConsoleWrite},
    {3, "RegisterDeviceInterrupt", Case_RegisterDeviceInterrupt},
    {4, "DeregisterDeviceInterrupt", Case_DeregisterDeviceInterrupt},
    {7, "SimGetIntStreamForDevice", Case_GetIntStreamForDevice},
    {8, "SimResetIntForStreamCode", Case_ResetIntForStream},
    {11, "GetInterruptingLevel", Case_GetInterruptingLevel},
    {12, "SetExternalLevelMask", Case_SetExternalLevelMask},
    {13, "SetInterrupt", Case_SetInterrupt},
    {14, "SetMapLevel", Case_SetMapLevel},
    {15, "ResetInterrupt", Case_ResetInterrupt},
    {16, "SimFileOpen", Case_FileOpen},
    {17, "close the simple-form file", Case_FileCloseSimple},
    {18, "read the simple-form file", Case_FileReadSimple},
    {19, "write the simple-form file", Case_FileWriteSimple},
    {20, "checkpoint", Case_Checkpoint},
    {21, "SimInterruptEOI", Case_InterruptEOI},
    {25, "Dump_Stats", Case_DumpStatsMarker},
    {26, "annotation", Case_Annotate},
    {30, "time snapshot", Case_TimeSnapshot},
    {31, "stop", Case_Stop},
    {32, "print statistics", Case_PrintStats},
    {33, "reset statistics", Case_ResetStats},
    {34, "SimPhysMemCopy", Case_PhysMemCopy},
    {35, "nothing", Case_Nothing},
    {36, "statistics dump", Case_StatsDump},
    {37, "statistics reset", Case_StatsReset},
    {38, "echo on", Case_EchoOn},
    {39, "echo off", Case_EchoOff},
    {42, "interface version", Case_Version},
    {43, "create tag stack", Case_CreateTagStack},
    {44, "delete tag stack", Case_DeleteTagStack},
    {45, "delete all tag stacks", Case_DeleteAllTagStacks},
    {46, "push tag", Case_PushTag},
    {47, "pop tag", Case_PopTag},
    {48, "top tag", Case_TopTag},
    {49, "current tag stack", Case_CurrentTagStack},
    {50, "nothing", Case_Nothing},
    {51, "nothing", Case_Nothing},
    {52, "State Dump", Case_StateDump},
    {53, "SimFileOpenExtended", Case_FileOpenExtended},
    {54, "SimFileCloseExtended", Case_FileCloseExtended},
    {55, "SimFileRead", Case_FileRead},
    {56, "SimFileWrite", Case_FileWrite},
    {57, "SimFileSeek", Case_FileSeek},
    {58, "SimFileEOF", Case_FileEOF},
    {59, "tag stack depth", Case_TagStackDepth},
    {60, "console read", Case_ConsoleRead},
    {61, "FendrelIPRead", Case_FendrelRead},
    {62, "FendrelIPWrite", Case_FendrelWrite},
    {63, "SimFastRevMemCopy", Case_FastRevMemCopy},
    {64, "SimStartCPU", Case_StartCPU},
    {65, "second pending", Case_SetPending2},
    {66, "instruction count", Case_InstructionCount},
    {67, "processor count", Case_ProcessorCount},
    {68, "machine attribute", Case_MachineAttribute},
    {69, "SimPhysMemCopy", Case_PhysMemCopy},
    {70, "host wall clock", Case_HostTime},
    {71, "SimPhysMemSet", Case_PhysMemSet},
    {84, "machine description", Case_MachineDescription},
    {85, "LOG-STATS", Case_LogStats},
    {86, "CallTCL", Case_CallTcl},
    {99, "SimOFCall", Case_OFCall},
    {101, "SimPIDCreate", Case_PIDCreate},
    {102, "SimExecExit", Case_ExecExit},
    {103, "SimPIDExec", Case_PIDExec},
    {104, "process switch", Case_ProcessSwitch},
    {105, "SimPIDKill", Case_PIDKill},
    {106, "SimKernelThreadCreate", Case_KernelThreadCreate},
    {107, "SimKernelStarted", Case_KernelStarted},
    {108, "SimLinuxLoadShlib", Case_LoadShlib},
    {110, "open connection", Case_OpenConnection},
    {111, "close connection", Case_CloseConnection},
    {112, "read from connection", Case_ReadConnection},
    {113, "write to connection", Case_WriteConnection},
    {114, "select connection", Case_SelectConnection},
    {115, "SimPthreadCreate", Case_PthreadCreate},
    {116, "BogusDiskRead", Case_DiskRead},
    {117, "BogusDiskWrite", Case_DiskWrite},
    {118, "simulator disk information", Case_DiskInfo},
    {119, "BogusNetProbe", Case_NetProbe},
    {120, "BogusNetSend", Case_NetSend},
    {121, "BogusNetRecv", Case_NetRecv},
    {123, "FindFunctionName", Case_FindFunctionName},
    {124, "SimKernelMmapFile", Case_KernelMmapFile},
    {125, "SimDumpMemory", Case_DumpMemory},
    {126, "guest halt", Case_Halt},
    {127, "cycle count", Case_Cycles},
    {129, "track process", Case_TrackPid},
    {130, "release process", Case_UntrackPid},
    {131, "sleep", Case_Sync},
    {132, "create gate", Case_Sync},
    {133, "delete gate", Case_Sync},
    {134, "enter gate", Case_Sync},
    {135, "leave gate", Case_Sync},
    {137, "create user-level lock", Case_Sync},
    {138, "barrier wait", Case_Sync},
    {139, "user-level unlock", Case_Sync},
    {140, "user-level lock", Case_Sync},
    {141, "user-level try-lock", Case_Sync},
    {142, "Start_Stats", Case_StartStatsMarker},
    {143, "Stop_Stats", Case_StopStatsMarker},
    {144, "kernel-level try-lock", Case_Sync},
    {145, "kernel-level lock", Case_Sync},
    {146, "kernel-level unlock", Case_Sync},
    {147, "create kernel-level lock", Case_Sync},
    {148, "initialise barrier", Case_Sync},
    {149, "text record", Case_TextRecord},
    {150, "clock frequency", Case_Megahertz},
    {151, "debug string", Case_DebugString},
    {157, "core frequency", Case_CoreFrequency},
    {164, "flush caches", Case_FlushRange},
    {166, "Time_Print", Case_TimePrintMarker},
    {167, "start thread timer", Case_Sync},
    {168, "accumulate thread timer", Case_Sync},
    {169, "disable guest halt", Case_HaltOff},
    {170, "nothing", Case_Zero},
    {171, "TVU lookup", Case_TvuLookup},
    {172, "TVU enable", Case_TvuEnable},
    {173, "TVU disable", Case_TvuDisable},
    {174, "TVU enable all", Case_TvuEnableAll},
    {175, "TVU disable all", Case_TvuDisableAll},
    {178, "print string", Case_PrintString},
    {179, "nothing", Case_Zero},
    {180, "BogusNetDMASend", Case_NetDMASend},
    {181, "BogusNetDMARecv", Case_NetDMARecv},
    {188, "print GPR4", Case_PrintGpr4},
};

// The case of each code 0..188 (none: the listeners), built once.
const CaseFn* CaseIndex() {
  static CaseFn index[CALLTHRU_MAX_CODE + 1] = {};
  static bool built = false;
  if (!built) {
    // If two rows had the same code the later would silently replace the earlier. Codes without a
    // row keep the null that static storage starts with, which sends them to the listeners.
    for (const CaseRow& row : kCases) index[row.code] = row.handler;
    built = true;
  }
  return index;
}

// The four codes that neither read their arguments early nor fire CALLTHRU.
bool Frequent(uint64_t code) { return code == 0 || code == 60 || code == 104 || code == 121; }

}  // namespace

// One state serves all machines and processors, and callers get the live object, so their changes
// show in the next interrupt call.
CallThru_InterruptState* CallThru_Interrupts() { return &g_interrupts; }

int CallThru_TimedAccess(const GenericMachine* machine) {
  // A machine that has made no call-through yet is not in the map and counts as untimed.
  auto it = g_timed_access.find(machine);
  return it == g_timed_access.end() ? 0 : it->second;
}

int Trigger_FireFormatted(const char* event, const char* fmt, ...) {
  // A cheap way out for the usual case of no triggers, since this runs on nearly each call.
  if (!Assoc_Trigger_Global || Assoc_Trigger_Global->assoc_count == 0) return 0;
  Assoc_TriggerEntry* entry = Assoc_Trigger_Lookup(event);
  if (!entry) return 0;
  va_list args;
  va_start(args, fmt);
  int result = Triggers_TCL_Call(Assoc_Trigger_Global, entry->procedure, fmt, args);
  va_end(args);
  return result;
}

int SimSupport_Dispatch(IOPDesc* record) {
  // Without a thread there are no registers to read, so the call counts as complete.
  if (!record || !record->thread) return 1;
  Call call{};
  call.record = record;
  call.thread = record->thread;
  call.machine = record->thread->machine;
  call.code = GET_GPR(record, 3);
  // Read before the case runs, for the trigger at the end. For the frequent codes args_read stays
  // false, and Arg reads the registers when the case asks.
  if (!Frequent(call.code)) {
    call.args[0] = GET_GPR(record, 4);
    call.args[1] = GET_GPR(record, 5);
    call.args[2] = GET_GPR(record, 6);
    call.args_read = true;
  }
  // The thread's time is brought up to date before the case looks at cycles or other processors;
  // only the guest halt, code 126, goes without it.
  if (call.thread->chunk_flag && call.code != 126) Thread_sync_time(call.thread, "sim support");

  int result = 1;
  // The code is a full 64-bit guest value, so it is bounded before it becomes an index. A thread
  // without a machine also goes to the listeners, as the cases need one.
  CaseFn handler = call.code <= CALLTHRU_MAX_CODE && call.machine ? CaseIndex()[call.code] : nullptr;
  if (handler) {
    // 1 completes the call; 0 asks for it to be executed again.
    result = handler(&call);
  } else {
    // Listeners take an int. Plain truncation would turn 0x100000000 into 0 and offer it as a
    // console write, so large codes all become INT_MAX.
    int claim = call.code > static_cast<uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(call.code);
    if (!Callback_Run_Until_Claimed(call.thread, claim))
      WARNING(2, "Called SimSupport with invalid code (%lld)", static_cast<ll>(call.code));
  }

  // Fires after the case and also when it returned 0, so a transfer done in three executions fires
  // three times.
  if (call.args_read)
    Trigger_FireFormatted("CALLTHRU", "{ cpu %s code %lld gpr4 0x%016llX gpr5 0x%016llX gpr6 0x%016llX }",
                          Thread_Name(call.thread), static_cast<ll>(call.code), static_cast<ull>(call.args[0]),
                          static_cast<ull>(call.args[1]), static_cast<ull>(call.args[2]));
  return result;
}

int Sim_CallThrough(IOPDesc* record) {
  GenericMachine* machine = record && record->thread ? record->thread->machine : nullptr;
  if (machine) g_timed_access[machine] = 0;
  int result = SimSupport_Dispatch(record);
  // The mode is read after the call, so a change made during it, for example by a Tcl command from
  // code 86, already counts. The flag was 0 meanwhile, which keeps the simulator's own accesses
  // for the call free of latency.
  if (machine) g_timed_access[machine] = machine->mode > kTimedModeAbove ? 1 : 0;
  return result;
}

void GuestServices_FillHooks() {
  // The hook gets Sim_CallThrough and not SimSupport_Dispatch; going to the dispatcher directly
  // would leave the timed-access flag unmanaged.
  Processor_Hooks.guest.call_through = Sim_CallThrough;
  Processor_Hooks.guest.bogus_halt_attempt = BogusHalt_Attempt;
  Processor_Hooks.guest.bogus_halt_enabled = BogusHalt_IsEnabled;
  Processor_Hooks.guest.bogus_halt_set_enabled = BogusHalt_SetEnabled;
  Machine_Hooks.guest.process_tree_init = PT_Init;
  Machine_Hooks.guest.process_tree_quit = PT_Quit;
  Processor_Hooks.guest.rtas_call = RTAS_Call;
  Machine_Hooks.guest.device_tree_quit = OF_Quit;
}
