// The translator's statistics (why translated code stopped, per exit reason
// and per untranslated crack number) and the instruction mix per crack
// number, thread and privilege state.
#pragma once

#include <cstdint>

#include "common/turbo/crack_table.h"

struct GenericMachine;
struct ThreadState;

// The exit reasons of translated code, also the statistics counters.
enum TurboExit : uint32_t {
  EXIT_ALIGN = 0, EXIT_BOGUS, EXIT_MFTB, EXIT_LIMIT, EXIT_FETCH, EXIT_FP, EXIT_NOT_SURE_6, EXIT_HYPER,
  EXIT_INTERRUPT, EXIT_INVALID, EXIT_MODE, EXIT_PRIORITY_LOW_LOW, EXIT_DELAY_1000, EXIT_EAO_NEEDED,
  EXIT_MSR_DONE, EXIT_MSR_NOT_DONE, EXIT_PRIV, EXIT_READ, EXIT_RFID, EXIT_NOT_SURE_19, EXIT_STAMP, EXIT_TRAP,
  EXIT_UNKNOWN, EXIT_WRITE, EXIT_LARX, EXIT_STCX, EXIT_NOT_SURE_26, EXIT_LOAD_BALANCE, EXIT_RESERVATION,
  EXIT_OTHER_RESERVATION, EXIT_LITTLE_ENDIAN, EXIT_SLB, EXIT_TLB, EXIT_VMX, EXIT_VSX, EXIT_XFLUSH,
  EXIT_PA_PCTRIGGER, EXIT_EA_PCTRIGGER, EXIT_PA_MEMTRIGGER, EXIT_EA_MEMTRIGGER, EXIT_MSR_W_REGTRIGGER,
  EXIT_PTURBO_UNSAFE, EXIT_AMOUNT_TOO_SMALL, EXIT_NO_EMAT,
  EXIT_REASON_COUNT
};

// Call-through codes counted at an exit on the support instruction.
constexpr int TURBO_SUPPORT_CODES = 189;

// The name of an exit reason ("not sure" above the last).
const char* jit_exit_reason_name(uint32_t reason);

// Zeroes the exit, per-crack and support-code counters.
void turbo_stats_reset();
// One exit of translated code for the reason.
void turbo_count_exit(uint32_t reason);
// The counters themselves (turbo_stats.cpp owns them; read them through
// the calls here). An instruction run in place is counted once, in
// `in_place` by its crack number: it stands for an unknown exit and that
// crack number's count, which the reading calls add in, so the translated
// code that replaces such an exit makes one count.
namespace turbo_stats_detail {
extern uint32_t exits[EXIT_REASON_COUNT];
extern uint32_t unknown[CRACK_COUNT];
extern uint32_t in_place[CRACK_COUNT];
extern uint32_t support[TURBO_SUPPORT_CODES];
}  // namespace turbo_stats_detail
// An unknown exit on the crack number, with the call-through code when it
// is the support instruction; numbers out of range are not counted.
inline void turbo_count_unknown(uint32_t crack, int32_t support_code) {
  if (crack >= static_cast<uint32_t>(CRACK_COUNT)) return;
  ++turbo_stats_detail::unknown[crack];
  if (crack == 374 && support_code >= 0 && support_code < TURBO_SUPPORT_CODES)
    ++turbo_stats_detail::support[support_code];
}
// Both counts of an unknown exit (turbo_count_exit and turbo_count_unknown),
// for an instruction run in place, which is counted as the exit it replaces.
inline void turbo_count_in_place(uint32_t crack, int32_t support_code) {
  if (crack >= static_cast<uint32_t>(CRACK_COUNT)) {
    ++turbo_stats_detail::exits[EXIT_UNKNOWN];
    return;
  }
  ++turbo_stats_detail::in_place[crack];
  if (crack == 374 && support_code >= 0 && support_code < TURBO_SUPPORT_CODES)
    ++turbo_stats_detail::support[support_code];
}
// Counts that translated code keeps in the thread record with one add
// (t->jit.deferred_counts): each counter stands for instructions run in
// place on a crack number, with the counts of a statistics kind and the
// bytes they moved. turbo_deferred_index gives the counter of such a row
// (the same row, the same counter), -1 when all are taken (the code then
// counts the usual way). turbo_stats_fold adds a thread's counters into
// the statistics record and the in-place counts and clears them: the frame
// call does it as it returns, before anything outside reads either.
constexpr uint32_t TURBO_DEFERRED_COUNTS = 16;
int32_t turbo_deferred_index(uint32_t crack, int32_t stat_kind, int32_t bytes_slot, uint32_t bytes);
void turbo_stats_fold(ThreadState* t);

// The exits for the reason, and the unknown exits on a crack number (0
// out of range), those of instructions run in place included.
uint32_t turbo_exit_count(uint32_t reason);
uint32_t turbo_unknown_count(uint32_t crack);

// Prints the statistics of a machine in a translated mode (1, 3 and 9),
// nothing in any other mode.
void turbo_print_stats(GenericMachine* machine);
// The processor's periodic report: the statistics of the thread's machine.
void turbo_report(ThreadState* thread);

// The instruction mix: counted by the slow path while on; switching it on
// zeroes every thread's tables, switching it off prints and clears them.
int imix_is_on();
void imix_on();
void imix_off();
