// The MFC's address translation: real mode by the MFC_RMAB limit code, the
// 8-entry SLB, the MFC TLB and the hardware search of the hashed page table
// with its primary and secondary hash, the protection table and the change
// bit of software-managed TLBs; the TLB registers of PRIV1 and the PowerPC
// tlbie reaching the MFC TLBs.
#include "zem/chip/mfc/mfc_translate.h"

#include <cstdio>
#include <cstring>

#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/core/emitter/emitter.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/processor_hooks.h"
#include "zem/chip/zem_hooks.h"
#include "common/processor/core/translation/tlb.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "zem/chip/iic/iic.h"
#include "zem/chip/mfc/mfc.h"
#include "zem/chip/mfc/mfc_interrupts.h"
#include "zem/chip/mfc/mfc_registers.h"
#include "zem/chip/mfc/mfc_stats.h"
#include "zem/chip/vorn_chip.h"

namespace {

using ull = unsigned long long;

// The stringized flag loses its first six characters, the "DEBUG_" prefix, so DEBUG_TLBIE is
// printed under the title "TLBIE". Pass the flag by its own name, since a variable holding it
// would give a wrong title.
#define XLATE_DEBUG(flag, ...)                                                         \
  do {                                                                                 \
    if (DebugFlag_IsOn(flag)) DEBUG_MESSAGE(#flag + 6, nullptr, nullptr, __VA_ARGS__); \
  } while (0)

constexpr uint64_t kRealMask = 0x3FFFFFFFFFFull;  // 42 bits
// Clears the low 28 bits, which leaves the start of the 256 MB segment: 0x12345678 becomes
// 0x10000000.
constexpr uint64_t kSegmentMask = ~0xFFFFFFFull;
// Keeps the VSID at bit 12 and up, where the upper PTE doubleword holds it too, so it can be
// compared without a shift.
constexpr uint64_t kSlbVsidMask = 0x0001FFFFFFFFF000ull;
constexpr uint64_t kSlbKs = 0x800;
constexpr uint64_t kSlbKp = 0x400;
constexpr uint64_t kSlbL = 0x100;
constexpr uint64_t kSlbLp = 0x10;

constexpr uint64_t kSr1ProblemState = 0x08;
constexpr uint64_t kSr1SoftwareTlb = 0x40;

constexpr int kTagSlbMiss = 0x2F;

// Bit b of the kind's word allows the access, b = (problem state << 4) |
// (Kp << 3) | (Ks << 2) | PP.
constexpr uint32_t kProtection[4] = {0xEFEFEEFF, 0x47474477, 0xEFEFEEFF, 0xEFEFEEFF};

const char* Name(const SPUComplexData* mfc) { return MFC_PrintName(mfc); }

// Only the low 32 bits of the register take part in TLB matching and in the tlbie comparison.
int32_t Lpid(const SPUComplexData* mfc) { return static_cast<int32_t>(static_cast<uint32_t>(mfc->regs.lpid)); }

// Table reads go through the DMA queue's client when there is one, else through the first thread
// of the chip's processor. The result may be null, which ReadTableWord treats as a failed read.
MemoryClient* WalkClient(const SPUComplexData* mfc) {
  if (mfc->dmaq.client) return mfc->dmaq.client;
  ProcessorState* p = mfc->chip ? IIC_ChipProcessor(mfc->chip) : nullptr;
  return p && p->thread_count > 0 ? Thread_MemoryClient(&p->threads[0]) : nullptr;
}

int LargePage(const MFC_SlbEntry* slb) { return (slb->vsid & kSlbL) ? 1 : 0; }
int Selector(const MFC_SlbEntry* slb) { return (slb->vsid & kSlbLp) ? 1 : 0; }

// The letters run from the highest bit down, W being 8 and G being 1, so 2 gives "--M-" and 7
// gives "-IMG". The buffer needs room for the terminating zero.
void WimgText(uint32_t wimg, char out[5]) {
  const char letters[4] = {'W', 'I', 'M', 'G'};
  for (int i = 0; i < 4; ++i) out[i] = (wimg & (8u >> i)) ? letters[i] : '-';
  out[4] = '\0';
}

// The SLB miss record: the EA, then two words of all ones.
void WriteSlbMissRecord(const SPUComplexData* mfc, uint64_t ea) {
  if (!Emitter_Tag_Enabled(kTagSlbMiss) || !mfc->chip) return;
  emit_data* record = emitter_next_record();
  if (!record) return;
  emitter_fill_header_mcm(record, kTagSlbMiss, mfc->chip->mcm);
  uint8_t* at = reinterpret_cast<uint8_t*>(record);
  const uint64_t ones = ~0ull;
  std::memcpy(at + 24, &ea, sizeof ea);
  std::memcpy(at + 32, &ones, sizeof ones);
  std::memcpy(at + 40, &ones, sizeof ones);
  Emitter_Publish(record);
}

// An address passes if a RAM region of the machine holds it, or if the memory map of the first MCM
// or of the MFC's own MCM has it mapped. Mapped addresses outside the RAM regions therefore pass
// as well.
bool RaInRam(const SPUComplexData* mfc, uint64_t ra) {
  const GenericMachine* m = mfc->chip ? mfc->chip->machine : nullptr;
  if (!m) return false;
  // The end of a region is inclusive, and the second bound keeps the index inside the fixed
  // regions array whatever count the machine carries.
  for (int i = 0; i < m->memory_regions && i < MACHINE_MAX_RAM_REGIONS; ++i)
    if (ra >= m->regions[i].start && ra <= m->regions[i].end) return true;
  if (m->mcms && m->mcm_count > 0 && m->mcms[0] && m->mcms[0]->memory_map &&
      MemMap_AddrIsMapped(m->mcms[0]->memory_map, ra))
    return true;
  const MCM* own = mfc->chip->mcm;
  return own && own->memory_map && MemMap_AddrIsMapped(own->memory_map, ra);
}

// Prints the translation state and both PTE doublewords field by field, then ends in a fatal
// error. The search calls it after a match whose page address RaInRam refuses.
void ReportInvalidRa(SPUComplexData* mfc, uint64_t ea, uint64_t pte_address, const PTE& pte) {
  const uint64_t hi = pte.upper;
  const uint64_t lo = pte.lower;
  WARNING(2, "%s: EA 0x%016llX maps to invalid RA 0x%016llX", Name(mfc), static_cast<ull>(ea),
          static_cast<ull>(lo & ~0xFFFull));
  WARNING(2, "%s:    DMA_CONTROL=0x%016llX  SDR1=0x%016llX  PTE addr=0x%016llX", Name(mfc),
          static_cast<ull>(mfc->regs.sr1), static_cast<ull>(mfc->regs.sdr), static_cast<ull>(pte_address));
  WARNING(2, "1: %s:    PTE:  0x%016llX  VSID=0x%012llX, API=0x%02X, H=%d, V=%d", Name(mfc), static_cast<ull>(hi),
          static_cast<ull>(hi >> 12), static_cast<unsigned>((hi >> 7) & 31), static_cast<int>((hi >> 1) & 1),
          static_cast<int>(hi & 1));
  WARNING(2, "2: %s:    PTE:  0x%016llX  RPN=0x%012llX, R=%d, C=%d, WIMG=0b%d%d%d%d, PP=0b%d%d", Name(mfc),
          static_cast<ull>(lo), static_cast<ull>(lo >> 12), static_cast<int>((lo >> 8) & 1),
          static_cast<int>((lo >> 7) & 1), static_cast<int>((lo >> 6) & 1), static_cast<int>((lo >> 5) & 1),
          static_cast<int>((lo >> 4) & 1), static_cast<int>((lo >> 3) & 1), static_cast<int>((lo >> 1) & 1),
          static_cast<int>(lo & 1));
  WARNING(2, "%s: Waiting for GDB ...", Name(mfc));
  FATAL_ERROR(__FILE__, __LINE__, "%s: This feature is not supported yet.", Name(mfc));
}

// One doubleword of the table; the warning names which of the two failed.
bool ReadTableWord(SPUComplexData* mfc, uint64_t address, uint64_t* value, int which) {
  MemoryClient* client = WalkClient(mfc);
  // The cache hook is told of the 8-byte access before the data is read, so it also sees reads
  // that then fail.
  if (mfc->chip) Zem_Hooks.cache.dma_access(mfc->chip->machine, address, 8, 0);
  if (client && Read_Memory_Reg(client, address, 8, value, MEMMAP_KIND_PROCESSOR, 0)) return true;
  // The machine's mode changes only the wording of the warning; both branches end in the same
  // failure.
  const GenericMachine* m = mfc->chip ? mfc->chip->machine : nullptr;
  if (m && m->mode > 6)
    WARNING(2, "%d: %s: PA_Read_Memory_Cached_Data failed at line %d, file %s", which, Name(mfc), __LINE__, __FILE__);
  else
    WARNING(2, "%d: %s: PA_READ_MEMORY_REG failed at line %d, file %s", which, Name(mfc), __LINE__, __FILE__);
  return false;
}

// The interrupt code takes a store flag rather than the access kind, so every kind other than
// MFC_ACCESS_STORE is passed as 0. The SLB entry goes along because the page fault is raised after
// the segment was found.
void RaiseFault(SPUComplexData* mfc, int kind, const MFC_XlateRequest* request, int32_t entry_id,
                const MFC_SlbEntry* slb) {
  Func_MFC_ScheduleDataStoragePageFaultInterrupt(mfc, entry_id, request->ea, kind == MFC_ACCESS_STORE ? 1 : 0, slb);
}

}  // namespace

const MFC_SlbEntry* MFC_SLBLookup(const SPUComplexData* mfc, uint64_t ea) {
  // The whole segment address is compared, so an entry's esid must be stored with its low 28 bits
  // clear to match.
  const uint64_t esid = ea & kSegmentMask;
  for (const MFC_SlbEntry& e : mfc->regs.slb)
    if (e.valid && e.esid == esid) return &e;
  return nullptr;
}

// Each selector has its own two-bit size code at the top of SMM_HID: bits 62-63 for selector 0,
// bits 60-61 for selector 1. Code 0 means 16 MB (shift 24), 1 means 1 MB (20) and 2 means 64 KB
// (16).
int MFC_LargePageShift(const SPUComplexData* mfc, int lp) {
  // A selector above 1 is only warned about; its low bit then picks the code, so 2 is read like 0.
  if (lp > 1) WARNING(2, "%s: large page size index is other than 0,1 (%d)", Name(mfc), lp);
  const int code = static_cast<int>((lp & 1) ? (mfc->SMM_HID >> 60) & 3 : (mfc->SMM_HID >> 62) & 3);
  static constexpr int kShift[3] = {24, 20, 16};
  // Code 3 has no entry in kShift, so it must be caught before the table is indexed.
  if (code == 3) {
    FATAL_ERROR(__FILE__, __LINE__, "%s: Illegal HID6 value of 0x3", Name(mfc));
    return 12;
  }
  return kShift[code];
}

// A group holds eight 16-byte PTEs. The slot advances only after a completed comparison that did
// not match, and the attempt count ends the loop even if reads keep failing. The caller's pte is
// written on a match alone, so a failed primary search leaves nothing behind for the secondary
// one.
int MFC_PageTabSearchGroup(SPUComplexData* mfc, uint64_t group, PTE* pte, uint64_t compare, uint64_t ea) {
  int slot = 0;
  bool found = false;
  uint64_t upper = 0;
  uint64_t lower = 0;
  for (int attempts = 0; attempts < 8 && slot < 8; ++attempts) {
    const uint64_t at = group + static_cast<uint64_t>(slot) * 16;
    if (!ReadTableWord(mfc, at, &upper, 1)) continue;
    XLATE_DEBUG(DEBUG_MFC_XLATE, "%s: MFC_Page_Table: Comparing (PTE-ADDR:0x%016llX) VSID:0x%016llX and VSID:0x%016llX",
                Name(mfc), static_cast<ull>(at), static_cast<ull>(upper), static_cast<ull>(compare));
    // With the software bits masked off, one comparison covers VSID, API, L, H and V together. The
    // compare word carries V, so an entry that is not valid cannot match.
    if ((upper & ~PTE_UPPER_SW) != compare) {
      ++slot;
      continue;
    }
    XLATE_DEBUG(DEBUG_MFC_XLATE,
                "%s: MFC_Page_Table: Found Match (PTE-ADDR:0x%016llX) VSID:0x%016llX and VSID:0x%016llX", Name(mfc),
                static_cast<ull>(at), static_cast<ull>(upper), static_cast<ull>(compare));
    // The second doubleword is fetched only for a matching entry, which spares a memory access for
    // each slot passed over.
    if (!ReadTableWord(mfc, at + 8, &lower, 2)) continue;
    found = true;
    break;
  }
  if (!found) return -1;
  pte->upper = upper;
  pte->lower = lower;
  // The low 12 bits of the doubleword hold flags, not address, and are dropped before the check.
  if (!RaInRam(mfc, lower & ~0xFFFull)) ReportInvalidRa(mfc, ea, group + static_cast<uint64_t>(slot) * 16, *pte);
  return slot;
}

// Tries the primary group, then the secondary one. For VSID word 0x5000, EA 0x10003000 and 4 KB
// pages, the hash is 5 ^ 3 = 6. With a table size field of 0 the mask is 0x3FF80, so the primary
// group lies at offset 0x300 and the secondary at 0x3FC80.
int MFC_PageTabFindMapping(PTE* pte, SPUComplexData* mfc, uint64_t vsid, uint64_t ea, int page_shift) {
  const uint64_t sdr = mfc->regs.sdr;
  XLATE_DEBUG(DEBUG_MFC_XLATE, "%s: MFC_PageTabFindMapping: EA:0x%016llX vsid_unshifted:0x%016llX SDR:0x%016llX",
              Name(mfc), static_cast<ull>(ea), static_cast<ull>(vsid), static_cast<ull>(sdr));
  const uint64_t origin = sdr & SDR1_HTABORG_MASK;
  const int size = static_cast<int>(sdr & SDR1_HTABSIZE_MASK);
  const uint64_t page_ea = ea & ~((1ull << page_shift) - 1);
  // The page index is limited to the segment's 28 bits, because the segment number is already
  // represented by the VSID. A 4 KB page leaves 16 index bits, a 16 MB page only 4.
  const uint64_t hash = (vsid >> 12) ^ ((page_ea >> page_shift) & ((1ull << (28 - page_shift)) - 1));
  // HTABSIZE above 28 would move the mask past the real address; it is
  // bounded by the 42 real-address bits like every table address.
  const uint64_t mask = ((((size < 46 ? 1ull << size : 0) - 1) << 18) | 0x3FF80ull) & kRealMask;
  // EA bits 23 to 27 move to bits 7 to 11, the API field. The page-aligned EA is used so that
  // offset bits stay out: for a 16 MB page, bit 23 belongs to the offset and must be 0 here.
  uint64_t compare = vsid | ((page_ea >> 16) & 0xF80) | PTE_UPPER_V;
  if (page_shift > 12) compare |= PTE_UPPER_L;
  XLATE_DEBUG(DEBUG_MFC_XLATE, "%s: MFC_Page_Table: Searching Primary Hash", Name(mfc));
  // Shifting the hash by 7 turns a group number into a byte offset, as a group takes 8 * 16 = 128
  // bytes.
  if (MFC_PageTabSearchGroup(mfc, origin | ((hash << 7) & mask), pte, compare, ea) >= 0) return 1;
  XLATE_DEBUG(DEBUG_MFC_XLATE, "%s: MFC_Page_Table: Searching Secondary Hash", Name(mfc));
  // The secondary group comes from the inverted hash, and its entries are marked with H. Adding H
  // to the compare word keeps a primary entry that shares the group from matching.
  if (MFC_PageTabSearchGroup(mfc, origin | ((~hash << 7) & mask), pte, compare | PTE_UPPER_H, ea) >= 0) return 1;
  XLATE_DEBUG(DEBUG_MFC_XLATE, "%s: MFC_Page_Table: Search Failed", Name(mfc));
  return 0;
}

// The steps run in a fixed order: real mode, SLB, TLB, page table, protection, page size. The
// first that fails decides the result and the interrupt. The outputs ra, vsid and wimg are set
// only on success, so a caller must not read them after any other result; compare is cleared at
// the start.
int MFC_AddressTranslateLoadStore(SPUComplexData* mfc, uint32_t flags, MFC_XlateRequest* request, int32_t entry_id) {
  const uint64_t ea = request->ea;
  const int kind = request->kind;
  request->compare = 0;
  XLATE_DEBUG(DEBUG_MFC_XLATE, "%s: MFC_AddressTranslateLoadStore: EA:0x%016llX", Name(mfc), static_cast<ull>(ea));
  MFC_Registers& r = mfc->regs;
  if (!(r.sr1 & MFC_SR1_RELOCATE)) {
    const int limit = static_cast<int>(r.rmab & 0xF);
    request->vsid = 0;
    request->ra = ea & kRealMask;
    request->wimg = 2;
    // The limit code sets the size of the region that gets WIMG 2: code 1 covers 1 << 28 bytes, so
    // 0x0FFFFFFF gets 2 while 0x10000000 gets 7. Code 0 gives 7 to every address.
    if (limit == 0 || request->ra >= (1ull << (27 + limit))) request->wimg = 7;
    XLATE_DEBUG(DEBUG_MFC_XLATE, "%s: MFC_AddressTranslateLoadStore: EA:0x%016llX, PA:0x%016llX", Name(mfc),
                static_cast<ull>(ea), static_cast<ull>(request->ra));
    return MFC_XLATE_DONE;
  }
  const MFC_SlbEntry* slb = MFC_SLBLookup(mfc, ea);
  if (!slb) {
    // A quiet call still counts the miss and writes its record; MFC_XLATE_QUIET holds back only
    // the interrupt and its debug line.
    MFC_CountEvent(mfc, MFC_STAT_SLB_MISS, 1);
    WriteSlbMissRecord(mfc, ea);
    if (!(flags & MFC_XLATE_QUIET)) {
      XLATE_DEBUG(DEBUG_MFC_XLATE_FAULTS, "%s: Segment fault for EA=0x%016llX", Name(mfc), static_cast<ull>(ea));
      Func_MFC_ScheduleDataStorageSegmentFaultInterrupt(mfc, entry_id, ea, kind == MFC_ACCESS_STORE ? 1 : 0);
    }
    return MFC_XLATE_FAILED;
  }
  const uint64_t vsid = slb->vsid & kSlbVsidMask;
  const int large = LargePage(slb);
  const int lp = large ? Selector(slb) : 0;
  // The SLB entry, not the PTE, decides the page size used for the TLB lookup and the hash. The
  // PTE's own size is checked against it at the end.
  const int shift = large ? MFC_LargePageShift(mfc, lp) : 12;
  const int32_t lpid = Lpid(mfc);
  PTE pte{};
  bool have = false;
  bool force_miss = false;
  if (mfc->tlb) {
    uint64_t hint = 0;
    if (TLB_ENTRY_t* e = TLB_FindMapping(mfc->tlb, vsid, ea, shift, lpid, 28, lp, &hint)) {
      pte.upper = e->pte_upper;
      pte.lower = e->pte_lower;
      have = true;
    } else {
      // The hint reaches the register on each TLB miss, even if the page table then supplies the
      // mapping or the caller wanted only a report.
      r.tlb_index_hint = hint;
    }
  }
  // Under software-managed TLBs a store to a page whose change bit is clear counts as a miss. It
  // bypasses both the early miss result and the table search, so the call ends with
  // MFC_XLATE_FAILED and, unless quiet, a page fault that lets software set the bit.
  if (have && kind == MFC_ACCESS_STORE && !(pte.lower & PTE_LOWER_C) && (r.sr1 & kSr1SoftwareTlb)) {
    MFC_CountEvent(mfc, MFC_STAT_TLB_MISS, 1);
    XLATE_DEBUG(DEBUG_MFC_XLATE, "%s: force TLB miss so software can set change bit", Name(mfc));
    force_miss = true;
    have = false;
  }
  if (!have) {
    if (!force_miss) {
      // This return comes before the count, so a miss that is merely reported leaves the statistic
      // unchanged.
      if (flags & (MFC_XLATE_MISS_ONLY | MFC_XLATE_REPORT_MISS)) return MFC_XLATE_TLB_MISS;
      MFC_CountEvent(mfc, MFC_STAT_TLB_MISS, 1);
      // The hardware searches the table only when TLBs are not software-managed; otherwise an
      // ordinary miss goes straight to the page fault.
      if (!(r.sr1 & kSr1SoftwareTlb) && MFC_PageTabFindMapping(&pte, mfc, vsid, ea, shift)) {
        // The mapping is stored before the protection check, so it stays in the TLB even if this
        // access is then refused.
        if (mfc->tlb) TLB_AddMapping(mfc->tlb, vsid, ea, shift, shift, lpid, 28, lp, &pte);
        have = true;
      }
    }
    if (!have) {
      if (!(flags & MFC_XLATE_QUIET)) {
        XLATE_DEBUG(DEBUG_MFC_XLATE_FAULTS, "%s: Page fault for EA=0x%016llX", Name(mfc), static_cast<ull>(ea));
        RaiseFault(mfc, kind, request, entry_id, slb);
      }
      return MFC_XLATE_FAILED;
    }
  }
  // Builds the index into the protection word. In supervisor state with Ks and Kp clear, PP = 3
  // gives bit 3; that bit is 0 in the store word 0x47474477, so the store is refused, while PP = 2
  // is let through.
  const uint32_t bit = static_cast<uint32_t>(((r.sr1 & kSr1ProblemState) ? 16 : 0) | ((slb->vsid & kSlbKp) ? 8 : 0) |
                                             ((slb->vsid & kSlbKs) ? 4 : 0) | (pte.lower & PTE_LOWER_PP));
  if (!(flags & MFC_XLATE_NO_PROTECT) && !((kProtection[kind & 3] >> bit) & 1)) {
    if (!(flags & MFC_XLATE_QUIET)) {
      XLATE_DEBUG(DEBUG_MFC_XLATE_FAULTS, "%s: Protection Exception for EA=0x%016llX, protBits=0x%X", Name(mfc),
                  static_cast<ull>(ea), bit);
      Func_MFC_ScheduleDataStorageProtectionInterrupt(mfc, entry_id, ea, kind == MFC_ACCESS_STORE ? 1 : 0);
    }
    return MFC_XLATE_FAILED;
  }
  int page_shift = shift;
  if (pte.upper & PTE_UPPER_L) {
    // The selector is the number of trailing one bits in the low byte of the page number: 0x00
    // gives 0, 0x01 gives 1. Inverting the 32-bit value leaves its upper bits set, so the count is
    // never taken on zero, which the builtin does not define.
    const int selector = __builtin_ctz(~static_cast<uint32_t>((pte.lower >> 12) & 0xFF));
    page_shift = MFC_LargePageShift(mfc, selector);
    // The address below is split by a single page size, so the SLB entry and the PTE have to agree
    // on it.
    if (page_shift != shift) {
      FATAL_ERROR(__FILE__, __LINE__, "%s: For L=1, PTE entry page size (%d) not the same as SLB page size (%d)",
                  Name(mfc), page_shift, shift);
      return MFC_XLATE_FAILED;
    }
  }
  const uint64_t offset = (1ull << page_shift) - 1;
  // The page address comes from the PTE and the offset from the EA. With 4 KB pages, EA 0x10003456
  // and a lower doubleword of 0x7A5196 give 0x7A5456; the PTE's flag bits vanish with its low 12
  // bits.
  request->ra = ((ea & offset) | (pte.lower & ~offset)) & kRealMask;
  request->vsid = vsid;
  request->wimg = static_cast<uint32_t>((pte.lower >> 3) & 0xF);
  request->compare = (pte.lower & PTE_LOWER_AC) ? 1 : 0;
  if (DebugFlag_IsOn(DEBUG_MFC_XLATE)) {
    char wimg[5];
    WimgText(request->wimg, wimg);
    DEBUG_MESSAGE("MFC_XLATE", nullptr, nullptr, "%s: MFC_AddressTranslateLoadStore: EA:0x%016llX, PA:0x%016llX WIMG:%s",
                  Name(mfc), static_cast<ull>(ea), static_cast<ull>(request->ra), wimg);
  }
  return MFC_XLATE_DONE;
}

// ---- The TLB registers and the tlbie broadcast ---------------------------

void MFC_TLBInvalidateEntry(SPUComplexData* mfc, uint64_t value) {
  if (!mfc->tlb) return;
  const int large = static_cast<int>(value & 1);
  const int shift = (value & 2) ? MFC_LargePageShift(mfc, large) : 12;
  const uint64_t page = ((value >> 2) & 0x3FFFF) << shift;
  const int cls = static_cast<int>(value >> 62);
  TLB_Invalidate_Entries(mfc->tlb, page, shift, cls, static_cast<uint32_t>(Lpid(mfc)), large, "MFC_TLBIE");
}

// Replaces both images with the entry's contents, so an RPN written before the index is lost.
// Without a TLB the registers keep their values.
void MFC_TLBIndexWritten(SPUComplexData* mfc) {
  MFC_Registers& r = mfc->regs;
  if (mfc->tlb) TLB_Read_Entry_Words(mfc->tlb, r.tlb_index, static_cast<uint32_t>(Lpid(mfc)), &r.tlb_rpn, &r.tlb_vpn);
}

// This write is what stores the entry, so the index and the RPN must already be in place, in that
// order.
void MFC_TLBVpnWritten(SPUComplexData* mfc) {
  MFC_Registers& r = mfc->regs;
  if (mfc->tlb)
    TLB_Write_Entry_From_SPRs(mfc->tlb, r.tlb_index, static_cast<uint32_t>(Lpid(mfc)), r.tlb_rpn, r.tlb_vpn, 28);
}

void MFC_BroadcastTLBIE(ProcessorState* issuer, uint64_t rb, int page_shift, uint32_t lpid, int lp,
                        const char* reason) {
  XLATE_DEBUG(DEBUG_TLBIE, "Broadcast TLBIE for 0x%016llX (%d) lpid=0x%08X", static_cast<ull>(rb), page_shift, lpid);
  GenericMachine* m = issuer ? issuer->machine : nullptr;
  if (!m) return;
  // With a shared attachment the loop reaches all MCMs of the machine; otherwise it passes over
  // those other than the issuer's.
  const bool shared = m->mcm_attachment == 1;
  for (int k = 0; k < m->mcm_count; ++k) {
    MCM* mcm = m->mcms ? m->mcms[k] : nullptr;
    if (!mcm || (!shared && mcm != issuer->mcm)) continue;
    ZEM_VORN* chip = mcm->chip;
    for (int n = 0; n < ZEM_VORN_SPE_Count(chip); ++n) {
      SPUComplexData* mfc = chip->spes[n].mfc;
      if (!mfc) continue;
      // An MFC can opt out through its SR1, and one that runs another partition must keep its
      // entries, since equal addresses there belong to different mappings.
      if (!(mfc->regs.sr1 & MFC_SR1_TLBIE)) {
        XLATE_DEBUG(DEBUG_TLBIE, "      SR1 mask is off (0x%016llX) for %s", static_cast<ull>(mfc->regs.sr1), Name(mfc));
      } else if (static_cast<uint32_t>(Lpid(mfc)) != lpid) {
        XLATE_DEBUG(DEBUG_TLBIE, "      lpid (%d) doesn't match for %s", Lpid(mfc), Name(mfc));
      } else {
        XLATE_DEBUG(DEBUG_TLBIE, "      Delivering TLBIE to %s for 0x%016llX (%d)", Name(mfc), static_cast<ull>(rb),
                    page_shift);
        if (mfc->tlb) TLB_tlbie(mfc->tlb, rb, page_shift, 0, lpid, lp, reason);
      }
    }
  }
}

// The processor core reaches the broadcast through this hook rather than by name.
void MFC_Translate_FillHooks() { Processor_Hooks.chip.mfc_broadcast_tlbie = MFC_BroadcastTLBIE; }
