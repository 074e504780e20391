// The pipeline event trace of the cycle-level core: one line per event,
// written to the simulator's output stream while the debug flag TESSVAR is
// on. The callers test the flag before they call a printer, so a trace that
// is off costs nothing.
//
// A line starts with the pending cycle stamp when a printer set one, else
// with the machine's cycle count when the console format stamps messages
// with it.
#pragma once

#include <cstdint>

#include "common/utils/sim_error.h"  // PELL_PRINTF

struct InstrInfo;

// Whether the pipeline trace is on.
bool CoreTrace_on();
// Starts a line (with its stamp), and adds to it.
void CoreTrace_printf(const char* format, ...) PELL_PRINTF(1, 2);
void CoreTrace_append(const char* format, ...) PELL_PRINTF(1, 2);
// The stamp the next line starts with (0: none pending).
void CoreTrace_set_stamp(uint64_t cycle);
uint64_t CoreTrace_pending_stamp();

// Fetch lines: the thread's global number, the fetch sequence, the address
// and the record of the fetched instruction.
void CoreTrace_ifetch(int thread, uint64_t fseq, uint64_t pc, const InstrInfo* record);
// After the fetch line of a serialising instruction that is no branch.
void CoreTrace_serializes_ifetch(int thread, uint64_t fseq, uint64_t pc, const InstrInfo* record);
// A fetch unit fetching for a thread.
void CoreTrace_fetch(int thread, uint64_t pc);
// What a fetch at the address met.
enum CoreTraceFetchEvent : int {
  FETCH_ICACHE_RETURN, FETCH_ICACHE_MISS, FETCH_IERAT_MISS, FETCH_ITLB_MISS, FETCH_ITLB_DONE, FETCH_ITLB_FAULT,
  FETCH_XLATE_FAULT,
};
void CoreTrace_fetch_event(uint64_t pc, CoreTraceFetchEvent event);
// An instruction decoded into the operation of that sequence and index.
void CoreTrace_decode(int thread, uint64_t seq, int iid, uint64_t pc, uint64_t fseq, const InstrInfo* record);
