// The MFC's address translation: its segment lookaside buffer, its TLB and
// the hardware search of the hashed page table, with the real-mode rule
// when relocation is off. DMA transfers and the chip's look-up commands
// translate through MFC_AddressTranslateLoadStore; a fault raises the MFC's
// class-1 interrupts unless the caller asks it not to.
#pragma once

#include <cstdint>

#include "common/processor/core/translation/hpt.h"

struct MFC_SlbEntry;
struct ProcessorState;
struct SPUComplexData;

// Flags of a translation.
constexpr uint32_t MFC_XLATE_MISS_ONLY = 0x1;     // a TLB miss is reported, never walked
constexpr uint32_t MFC_XLATE_QUIET = 0x2;         // no interrupt on a fault
constexpr uint32_t MFC_XLATE_NO_PROTECT = 0x4;    // the protection check always passes
constexpr uint32_t MFC_XLATE_REPORT_MISS = 0x8;   // a TLB miss is reported to the caller

// Results.
constexpr int MFC_XLATE_DONE = 0;
constexpr int MFC_XLATE_FAILED = 1;
constexpr int MFC_XLATE_TLB_MISS = 5;

// Access kinds: 1 is a store, every other kind reads.
constexpr uint16_t MFC_ACCESS_LOAD = 0;
constexpr uint16_t MFC_ACCESS_STORE = 1;

struct MFC_XlateRequest {
  uint64_t ea;
  uint16_t kind;
  uint64_t ra;       // out
  uint64_t vsid;     // out: the segment's VSID word (VSID << 12), 0 in real mode
  uint32_t wimg;     // out
  uint32_t compare;  // out: 1 when the page's PTE asks for address compares
};

// 0 translated, 1 fault, 5 TLB miss (flags 0x1 or 0x8). `entry_id` names the
// queue entry a raised interrupt records.
int MFC_AddressTranslateLoadStore(SPUComplexData* mfc, uint32_t flags, MFC_XlateRequest* request, int32_t entry_id);
// The first valid entry, from 0 to 7, whose ESID is the EA's; none else.
const MFC_SlbEntry* MFC_SLBLookup(const SPUComplexData* mfc, uint64_t ea);
// The page shift of a large-page selector by SMM_HID.
int MFC_LargePageShift(const SPUComplexData* mfc, int lp);
// 1 when the hashed page table holds the EA's page (both doublewords out).
int MFC_PageTabFindMapping(PTE* pte, SPUComplexData* mfc, uint64_t vsid, uint64_t ea, int page_shift);
// The slot of the matching entry of the PTE group, or -1.
int MFC_PageTabSearchGroup(SPUComplexData* mfc, uint64_t group, PTE* pte, uint64_t compare, uint64_t ea);

// A PowerPC tlbie reaching the MFC TLBs of the issuer's MCM, or of every MCM
// when the MCMs share their attachment: only MFCs with MFC_SR1 bit value 2
// and the same partition take it.
void MFC_BroadcastTLBIE(ProcessorState* issuer, uint64_t rb, int page_shift, uint32_t lpid, int lp,
                        const char* reason);
// The PRIV1 MFC_TLB_INVALIDATE_ENTRY write.
void MFC_TLBInvalidateEntry(SPUComplexData* mfc, uint64_t value);
// The PRIV1 MFC_TLB_Index and MFC_TLB_VPN writes: the index loads the VPN
// and RPN images from its entry, the VPN writes the entry from both images.
void MFC_TLBIndexWritten(SPUComplexData* mfc);
void MFC_TLBVpnWritten(SPUComplexData* mfc);

// Fills the processor's call into the MFC TLBs.
void MFC_Translate_FillHooks();
