// The ERATs: per processor an array of instruction ERATs and one of data
// ERATs, each a set-associative cache of recent relocated translations
// (rows of entries kept in fill order), so that the fast path of
// translation turns an EA into an RA, WIMG and protection code without SLB,
// TLB or page-table work. Entries are tagged with the hardware thread, the
// page size they were filled under and optionally MSR bits; an entry filled
// by a load does not serve a store.
#pragma once

#include <cstdint>

#include "common/processor/core/decode/iopdesc.h"

struct ThreadState;
struct ProcessorState;

// The Tcl trigger of an ERAT (tracking tag "ERAT_Trigger_Desc").
struct ERAT_Trigger_Desc {
  char* procedure;  // tracked copy, none when cleared
  int32_t enabled;
};

struct ERAT_Entry {
  char* name;              // "%s[%d]": the ERAT's name and the index in the array
  MemAccess access;        // the filling translation's access, EA and RA cut to the page
  uint64_t pte_upper;
  uint64_t pte_lower;
  uint64_t msr_tag;        // MSR AND the ERAT's MSR mask at fill time
  uint64_t lpidr;          // kept, not compared
  uint64_t sdr1;           // kept, not compared
  uint16_t page_shift;     // actual page shift of the translated page
  uint16_t mapping_shift;  // shift the entry is indexed and compared under
  uint16_t fill_kind;      // access kind of the filling access
  uint16_t thread;         // hardware thread number within the processor
  uint64_t last_use;       // simulated time of the fill or last hit
};

struct ERAT_Struct {
  ERAT_Entry* entries;       // rows x columns, row-major
  int32_t* row_counts;       // valid entries per row, always the first ones
  int32_t rows;
  int32_t columns;
  uint16_t log2_columns;
  uint16_t log2_rows;
  uint16_t large_page_shift;
  uint16_t base_page_shift;  // 12
  uint64_t msr_mask;         // 0: entries are not tagged with MSR bits
  char* name;                // "%s_%sERAT.%d", 64-byte buffer
  ERAT_Trigger_Desc* trigger;
};

constexpr int ERAT_NAME_LEN = 64;
constexpr int ERAT_TRIGGER_TEXT_LEN = 1024;

// Invalidation reasons.
enum : int {
  ERAT_REASON_TLBIE = 0,
  ERAT_REASON_TLBIA = 1,
  ERAT_REASON_SLBIE = 2,
  ERAT_REASON_SLBIA = 3,
  ERAT_REASON_MTASR = 4,
  ERAT_REASON_MTSR = 5,
};

// The size of one ERAT record (the processor allocates its arrays).
uint32_t ERAT_Struct_Size();

void ERAT_Init(ProcessorState* processor, int number, ERAT_Struct* erat, int rows, int columns,
               int instruction_side);
void ERAT_Free(ERAT_Struct* erat);
ERAT_Entry* ERAT_Lookup(ThreadState* thread, ERAT_Struct* erat, uint64_t ea, int kind);
ERAT_Entry* ERAT_FindMapping(ThreadState* thread, ERAT_Struct* erat, uint64_t ea, int kind, int page_shift);
void ERAT_AddMapping(ThreadState* thread, ERAT_Struct* erat, const MemAccess* access, uint64_t ea,
                     int page_shift, uint64_t pte_upper, uint64_t pte_lower);
void ERAT_Invalidate(ThreadState* thread, ERAT_Struct* erat, int reason, const char* where);
void ERAT_Invalidate_Processor(ThreadState* thread, int reason, const char* where);
// The index of the valid entry of the row with the smallest last-use time
// (the lowest index among equals); 0 when the row holds fewer than 2.
int ERAT_Pick_Victim(ERAT_Struct* erat, int row);

// The ERAT of the access's side that the thread uses (I for fetches, D
// otherwise): number (count - 1) AND the thread's number.
ERAT_Struct* ERAT_For_Thread(ThreadState* thread, int kind);
// The n-th ERAT of a side of the processor (none outside the array).
ERAT_Struct* ERAT_At_Index(ProcessorState* processor, int instruction_side, uint32_t n);

// Names of the access kinds 0..7 and of the invalidation reasons 0..5 in
// trigger texts.
const char* ERAT_Kind_Name(int kind);
const char* ERAT_Reason_Name(int reason);
