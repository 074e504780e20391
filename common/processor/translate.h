// Address translation: one entry, Address_Translate, turns the EA of a
// storage access (an instruction's fetch or data access, or a record of the
// caller's) into an RA with its storage attributes, or schedules the
// interrupt the architecture requires. A fast path applies the breakpoint,
// alignment and memory-trigger rules, then real mode or the ERAT, and on an
// ERAT miss finds the segment in the SLB; the slow path looks the TLB up,
// searches the hashed page table, checks protection, updates R/C and
// refills TLB and ERAT. The access rules both paths apply (protection,
// cache-inhibited, page crossing, replacement class, HID forcing) are here
// too.
#pragma once

#include <cstdint>

struct MCM;
struct ThreadState;
struct IOPDesc;
struct MemAccess;
struct SLB_Entry;

// Flags of a translation.
enum : uint32_t {
  XLATE_NOSIDEEFFECT = 0x1,  // no R/C update, no refills, no map fill, no cache-inhibited rules
  XLATE_NOEXCEPTION = 0x2,   // no interrupt for breakpoint, real-mode, segment, page or protection faults
  XLATE_NOPROTECTION = 0x4,  // no guarded/no-execute fetch check, no page-protection check
};

// Statuses.
enum : int {
  XLATE_OK = 0,           // translated, within one page
  XLATE_FAULT = 1,        // not translated (interrupt scheduled or due, trigger stop, size mismatch)
  XLATE_CROSSES = 2,      // translated; the access crosses into a mapped second page (POWERPC_V2)
  XLATE_CYCLE_MISS = 5,   // a cycle-level record's miss: the core services it and translates again
  XLATE_CONTINUE = 7,     // between the two paths only: the SLB entry was found
};

// The processor's real-mode-offset limit for (LPCR >> 26) AND 7.
extern const uint64_t real_mode_limit_table[8];

int Address_Translate(MCM* mcm, int flags, ThreadState* thread, IOPDesc* record, MemAccess* access);
// The record's data access translated as a Store, with or without
// exceptions (without: flags 3 and the pending exceptions discarded).
int ADDRESS_TRANSLATE_DATA(IOPDesc* record, int with_exceptions);
// 0 with *address replaced by the real address; 1 when the real-mode rules
// refuse the address (nothing is scheduled).
int Real_Mode_Translate(ThreadState* thread, IOPDesc* record, uint64_t* address);
uint64_t Real_Mode_Limit(ThreadState* thread, IOPDesc* record);
// The thread's SLB entry for the EA's 256 MB segment, or none.
SLB_Entry* PPC_MMU_Search_SLB(ThreadState* thread, uint64_t ea, MemAccess* access);
// The replacement hint of a TLB miss into the thread's TLB_index_hint
// (write mask, written mark, write triggers; deferred while replaying).
void Write_TLB_Index_Hint(IOPDesc* record, uint64_t value);
// Registers the statistics event "tlb-miss" (once, at start-up).
void Register_TLB_Miss_Event();
// May the access be made, and at which RA, without any side effect: 1 with
// the RA set, 0 not.
int Address_Translate_Probe(IOPDesc* record, MemAccess* access);

// ---- Access rules.

// One mask per access kind 0..6; bit `index` set: allowed.
extern const uint64_t page_protection_table[7];
int Check_Page_Protection(IOPDesc* record, MemAccess* access);
int Schedule_Protection_Fault(IOPDesc* record, MemAccess* access, uint32_t flags);
// 1 when an interrupt was scheduled, 0 when the access may go on.
int Check_Cache_Inhibited_Access(ThreadState* thread, MemAccess* access, uint32_t wimg, uint32_t flags);
void Apply_HID_Cache_Inhibit(IOPDesc* record, MemAccess* access);
