// The fast threaded interpreter: runs a bulk stretch of one hardware
// thread's instructions straight from the host pages that the thread's
// effective-address map already holds, with the PC, LR, CTR, XER and CR in
// locals, and stops before the first instruction it cannot complete on its
// own (an encoding outside its set, an operand or mode that needs the full
// semantic routine, a page the map lacks, a store it may not make). The
// chunk runner then executes that instruction the normal way, which raises
// any interrupt.
//
// The engine exists twice, from one source (fast_inc.h): a 32-bit instance
// for threads with MSR[SF] clear and a 64-bit one for MSR[SF] set, each with
// its own 131,072-entry dispatch table, filled on first use.
#pragma once

#include <cstdint>

struct ThreadState;
struct GenericMachine;
struct MemoryMap;
struct ProcessorState;

// Resets the interpreter's dispatch tables (each refills on its next use)
// and builds the CR-field mask tables.
void fastinterp_init();

// Runs at most n instructions of the thread and returns how many it
// executed (0..n). After a nonzero result the thread's PC names the next
// instruction, the registers are written back, the counts and limits are
// updated and the thread's job has been delayed for the instructions' time.
// A result of 0 means nothing ran (no counting, no delay).
int32_t fastinterp_run(ThreadState* thread, int32_t n);

// The processor's hook for the chunk runner.
void FastInterp_FillHooks();

// Whether a bulk run of the thread may go ahead now: nothing watches it
// but the watchers named in `unwatched` (WATCH_* bits), no other decoder,
// nothing pending, no stop, trace, breakpoint or byte order the slow path
// must apply per instruction. The translator stands aside by the same rule.
bool fastinterp_may_run(ThreadState* thread, uint32_t unwatched);
// After instructions run in bulk: the thread's and the machine's instruction
// limits, each stopping the run once with its "finished running" line.
void fastinterp_check_limits(ThreadState* thread, GenericMachine* machine);

// No store of another job holds the memory map's reservation gate (stores
// that bypass the slow path may go ahead).
bool fastinterp_gate_idle(const MemoryMap* map);

// Whether lwarx, ldarx, stwcx. and stdcx. may run in bulk under `msr`: no
// storage attribute of a page the maps hold can make them fault.
bool fastinterp_reservations_plain(const ThreadState* thread, const ProcessorState* processor, uint64_t msr);
// The bytes dcbz clears in bulk on the machine (0: dcbz is the routine's).
uint64_t fastinterp_dcbz_block(const GenericMachine* machine, const ProcessorState* processor);

// ---- For tests and reports.

// The engine of one instance (is64 1: the 64-bit one) with a dispatch table
// filled now if it is not, and the fetch and data maps of the thread's MSR:
// the remaining count (n minus the instructions executed). The thread's
// map-miss kind (emat_fill_request) says what a missing page stopped.
int32_t fastinterp_engine(ThreadState* thread, int32_t n, int is64);

// The name of the form whose handler entry `index` (0..131,071) of an
// instance's table holds ("exit" for the exit handler), with the table
// filled first if it is not.
const char* fastinterp_form_name(int is64, uint32_t index);
// The dispatch index of an instruction word.
constexpr uint32_t fastinterp_index(uint32_t word) { return ((word >> 15) & 0x1F800) | (word & 0x7FF); }

// The CR-field mask tables: 0xF in the nibble of every field whose bit is
// set in v (bit 7 selects CR0), and 0xF in the nibble of v's highest set bit.
uint32_t fastinterp_field_set_mask(uint32_t v);
uint32_t fastinterp_single_field_mask(uint32_t v);
// Bits first..last of a word in big-endian numbering, right-aligned.
uint32_t fastinterp_bits(uint32_t word, int first, int last);
