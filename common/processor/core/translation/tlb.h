// The TLB: a set-associative cache of PTE copies keyed by virtual page, page
// size and partition. Each processor has one, shared by its threads; each
// MFC of the chip has one built by the same code. A hash of the virtual
// address selects a congruence class whose ways hold the entries; a miss
// leaves a replacement hint for software loading through the TLB registers.
// Also the TLB invalidation instructions and the TLB listing.
#pragma once

#include <cstdint>

#include <tcl.h>

#include "common/processor/core/translation/hpt.h"

struct IOPDesc;

enum : int32_t {
  TLB_RANDOM = 0,  // rotating pointer
  TLB_LRU = 1,
};

enum : int32_t {
  TLB_KIND_PROCESSOR = 0,
  TLB_KIND_MFC = 1,
};

// The creation parameters (per CPU: "processor/number_of_TLB_entries",
// "processor/TLB_associativity", "processor/TLB_repl_policy",
// "processor/TLB_tlbie_clears_class"; the MFC's under "mfc/").
struct TLB_Settings {
  uint32_t entries;
  uint32_t associativity;
  int32_t replacement_policy;  // TLB_RANDOM or TLB_LRU
  int32_t tlbie_clears_class;
};

// The Tcl trigger of a TLB (tracking tag "TLB_Trigger_Desc").
struct TLB_Trigger_Desc {
  char* procedure;  // tracked copy, none when cleared
  int32_t enabled;
};

// The 32-bit fields side by side: 40 bytes an entry, not 48.
struct TLB_ENTRY_t {
  uint32_t valid;
  int32_t lpid;
  uint64_t tag;        // (VSID << 27) | (EA bits 12-27 << 11) | (L << 1) | LP
  uint64_t pte_upper;  // H cleared
  uint64_t pte_lower;  // R and C as last updated
  uint32_t stamp;      // LRU stamp of the last hit or fill
};

struct TLB_Struct {
  void* owner;                 // ProcessorState (kind 0) or the MFC (kind 1)
  char* name;                  // 64-byte buffer
  int32_t kind;                // TLB_KIND_*
  int32_t replacement_policy;  // TLB_RANDOM or TLB_LRU
  int32_t tlbie_clears_class;
  int32_t entries;             // a power of two
  int32_t associativity;       // a power of two
  int32_t log2_entries;
  int32_t log2_associativity;
  uint32_t stamp_counter;      // LRU clock
  int32_t rotating_pointer;    // next way under TLB_RANDOM
  TLB_ENTRY_t* entry;          // class-major: class c owns c * associativity ...
  TLB_Trigger_Desc* trigger;
};

// Bytes of a TLB's name buffer, terminator included.
constexpr int TLB_NAME_LEN = 64;
// Characters of one trigger call, terminator excluded.
constexpr int TLB_TRIGGER_TEXT_LEN = 1024;

TLB_Struct* TLB_Init(const TLB_Settings* settings, void* owner, char letter, int kind);
void TLB_Free(TLB_Struct* tlb);

// The matching entry or none; on a miss the replacement hint is stored in
// *hint when one is wanted.
TLB_ENTRY_t* TLB_FindMapping(TLB_Struct* tlb, uint64_t vsid_field, uint64_t ea, int page_shift, int32_t lpid,
                             int segment_shift, int lp, uint64_t* hint);
TLB_ENTRY_t* TLB_AddMapping(TLB_Struct* tlb, uint64_t vsid_field, uint64_t ea, int page_shift,
                            int actual_page_shift, int32_t lpid, int segment_shift, int lp, const PTE* pte);
// Fills entry n; none when n lies outside the array.
TLB_ENTRY_t* TLB_Add_Entry(TLB_Struct* tlb, int n, const PTE* pte, uint64_t ea, int32_t lpid, int page_shift,
                           int segment_shift, int lp);
// The entry number a TLB index value selects; -1 when it lies outside the
// array (an index with no way bit in the last class).
int TLB_Get_Entry_Index(TLB_Struct* tlb, uint64_t index_value);
void TLB_Read_Entry_Words(TLB_Struct* tlb, uint64_t index_value, uint32_t lpid, uint64_t* rpn, uint64_t* vpn);
TLB_ENTRY_t* TLB_Write_Entry_From_SPRs(TLB_Struct* tlb, uint64_t index_value, uint32_t lpid, uint64_t rpn,
                                       uint64_t vpn, int segment_shift);
void TLB_Invalidate_Entries(TLB_Struct* tlb, uint64_t rb, int page_shift, int is, uint32_t lpid, int lp,
                            const char* name);
void TLB_tlbie(TLB_Struct* tlb, uint64_t rb, int page_shift, int is, uint32_t lpid, int lp, const char* name);
// The n-th entry (none outside the array).
TLB_ENTRY_t* TLB_Entry_At(TLB_Struct* tlb, int n);
// Every entry invalid, the stamp counter 0; the tlbia semantics.
void TLB_Invalidate_All(IOPDesc* record, TLB_Struct* tlb);

// "valid", "all" or an entry number; Tcl status.
int TLB_Display(TLB_Struct* tlb, Tcl_Interp* interp, const char* which);

// The congruence class (its first entry number is class << log2 associativity).
int TLB_Class(TLB_Struct* tlb, uint64_t vsid_field, uint64_t ea, int page_shift, int segment_shift);
// Hands an operation text to the TLB's trigger when it has an enabled one.
void TLB_Trigger_Fire(TLB_Struct* tlb, const char* format, ...) __attribute__((format(printf, 2, 3)));

// ---- The invalidation instructions.
int semantic_tlbie(IOPDesc* record);
int semantic_tlbiel(IOPDesc* record);
int semantic_tlbia(IOPDesc* record);
int semantic_tlbsync(IOPDesc* record);
int Tlbie_Common(IOPDesc* record, int broadcast);
void Tlbie_Operands(IOPDesc* record, uint32_t rs_field, uint64_t rb, int broadcast, uint32_t* lpid, int* l);
void Tlbie_Execute(IOPDesc* record, uint64_t rb, uint32_t lpid, int l, int broadcast);
void TLBIE_Processor(IOPDesc* record, struct ProcessorState* processor, uint64_t rb, int page_shift, int is,
                     uint32_t lpid, int lp, const char* name);
void TLBIE_Broadcast(IOPDesc* record, uint64_t rb, int page_shift, uint32_t lpid, int lp, const char* name);
