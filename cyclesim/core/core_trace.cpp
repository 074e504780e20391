// The cycle-level core's pipeline event trace.
#include "cyclesim/core/core_trace.h"

#include <cstdarg>
#include <cstdio>

#include "common/processor/decoder.h"
#include "common/utils/cmdline_options.h"
#include "common/utils/debug_flags.h"
#include "common/utils/utils_hooks.h"

namespace {

// Formats pipeline events as text lines on the simulator's output stream. The event printers go
// through CoreTrace_printf, which puts the time in front, while CoreTrace_append continues a line
// without one. The pending stamp is shared by all threads and serves one line: set it just before
// the line it belongs to.
uint64_t g_stamp = 0;

// Looked up for each write, so a change of output stream takes effect at once.
FILE* Stream() { return Sim_OutputStream ? Sim_OutputStream : stdout; }

const char* Mnemonic(const InstrInfo* record) { return record ? record->mnemonic : "?"; }

}  // namespace

// The printers do not test this themselves; a call without the check writes its line even when the
// trace is off.
bool CoreTrace_on() { return DebugFlag_Level[DEBUG_TESSVAR] > 0; }

void CoreTrace_set_stamp(uint64_t cycle) { g_stamp = cycle; }
uint64_t CoreTrace_pending_stamp() { return g_stamp; }

void CoreTrace_printf(const char* format, ...) {
  FILE* out = Stream();
  if (g_stamp != 0) {
    std::fprintf(out, "%lld: ", static_cast<long long>(g_stamp));
    // Clearing the stamp keeps the next line from repeating it.
    g_stamp = 0;
  } else if (Sim_Globals.console_format & CONSOLE_FORMAT_CYCLES) {
    GenericMachine* machine = Utils_Hooks.machine.current();
    char cycles[32];
    // Without a current machine the line shows cycle 0.
    std::snprintf(cycles, sizeof cycles, "%llu",
                  static_cast<unsigned long long>(machine ? Utils_Hooks.machine.cycles(machine) : 0));
    std::fprintf(out, "%s: ", cycles);
  }
  va_list args;
  va_start(args, format);
  std::vfprintf(out, format, args);
  va_end(args);
}

// Leaves a pending stamp in place for the next CoreTrace_printf.
void CoreTrace_append(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(Stream(), format, args);
  va_end(args);
}

void CoreTrace_ifetch(int thread, uint64_t fseq, uint64_t pc, const InstrInfo* record) {
  const unsigned long long s = fseq, a = pc;
  CoreTrace_printf("IFETCH: T=%d fseq=%llu PC=0x%016llX %s\n", thread, s, a, Mnemonic(record));
}

void CoreTrace_serializes_ifetch(int thread, uint64_t fseq, uint64_t pc, const InstrInfo* record) {
  CoreTrace_printf("SERIALIZES IFETCH: T=%d fseq=%llu PC=0x%016llX %s\n", thread,
                   static_cast<unsigned long long>(fseq), static_cast<unsigned long long>(pc), Mnemonic(record));
}

void CoreTrace_fetch(int thread, uint64_t pc) {
  CoreTrace_printf("FETCH:  T=%d PC=0x%016llX\n", thread, static_cast<unsigned long long>(pc));
}

void CoreTrace_fetch_event(uint64_t pc, CoreTraceFetchEvent event) {
  // Indexed by the event's value, so the texts must keep the order of CoreTraceFetchEvent, and a
  // new event needs its text at the same position.
  static const char* const kTexts[] = {"ICACHE return", "ICACHE miss", "IERAT miss", "ITLB miss",
                                       "ITLB done",     "ITLB fault",  "XLATE fault"};
  CoreTrace_printf("FETCH:  PC=0x%016llX %s.\n", static_cast<unsigned long long>(pc), kTexts[event]);
}

void CoreTrace_decode(int thread, uint64_t seq, int iid, uint64_t pc, uint64_t fseq, const InstrInfo* record) {
  // A null record prints "?" as its mnemonic, as in the fetch lines.
  CoreTrace_printf("DECODE: T=%d seq=%llu iid=%d PC=0x%016llX fseq=%llu (%s)\n", thread,
                   static_cast<unsigned long long>(seq), iid, static_cast<unsigned long long>(pc),
                   static_cast<unsigned long long>(fseq), Mnemonic(record));
}
