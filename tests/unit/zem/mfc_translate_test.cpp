// The MFC's address translation: effective addresses through an SLB set by
// the PRIV2 registers and a hashed page table in guest memory, checked
// against the PowerPC thread's own MMU walking the same table; the class-1
// faults of a DMA with their registers, the restart after the fault is
// resolved, the TLB registers and a PowerPC tlbie reaching the MFC TLB.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/common/runtime/sim_stop.h"
#include "common/processor/core/interrupts/exceptions.h"
#include "common/processor/core/translation/hpt.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/registers/msr.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/translation/slb.h"
#include "common/processor/core/translation/tlb.h"
#include "common/processor/core/translation/translate.h"
#include "common/processor/core/storage/reservation.h"
#include "common/tcl/core/triggers.h"
#include "common/utils/cmdline_options.h"
#include "tests/support/machine_rig.h"
#include "tests/support/message_capture.h"
#include "tests/unit/zem/mfc_test_rig.h"
#include "zem/apu/apusim/spu_breakpoints.h"
#include "zem/apu/apu_record.h"
#include "zem/chip/iic/iic.h"
#include "zem/chip/mfc/mfc_interrupts.h"
#include "zem/chip/mfc/mfc_stats.h"
#include "zem/chip/mfc/mfc_translate.h"
#include "zem/chip/vorn_chip.h"

using zem_test::Command;
using zem_test::kPriv1;
using zem_test::kPriv2;
using zem_test::MfcRig;

namespace {

constexpr uint64_t kSdr = 0x100000;  // HTABORG, HTABSIZE 0: one 256 KB table
constexpr uint64_t kVsid = 0x1234;
constexpr uint64_t kSegment = 0x30000000;

// The PowerPC thread and SPE 0's MFC of one machine, both set up to walk
// the same page table for the same segment.
class XlateFixture : public MfcRig {
 public:
  XlateFixture() {
    thread_ = &cpu()->threads[0];
    IOPDesc_Init(&record_, thread_);
    record_.pc_step = 4;
    record_.data = MemAccess_Template;
    record_.data.owner = &record_;
    cpu()->SDR1.value = kSdr;
    thread_->MSR.value = MSR_SF | MSR_HV | MSR_DR | MSR_IR;
    write(kPriv1 + 0x400, 8, kSdr);  // MFC_SDR
  }
  ~XlateFixture() { Exception_DiscardPending(&record_, 0); }

  ProcessorState* cpu() const { return IIC_ChipProcessor(machine()->mcms[0]->chip); }
  ThreadState* thread() const { return thread_; }
  IOPDesc* record() { return &record_; }

  // The same segment in the thread's SLB (slbmte) and the MFC's (SLB_Index,
  // SLB_ESID, SLB_VSID).
  void segment(int index, uint64_t ea, uint64_t vsid, uint64_t vflags = 0) {
    micro_slbmte(thread_, (vsid << 12) | vflags, (ea & SLB_ESID_MASK) | SLB_E_VALID | static_cast<uint64_t>(index));
    write(kPriv2 + 0x1108, 8, static_cast<uint64_t>(index));
    write(kPriv2 + 0x1110, 8, (ea & ~0xFFFFFFFull) | 0x8000000);
    write(kPriv2 + 0x1118, 8, (vsid << 12) | vflags);
  }
  // The PTE of a 4 KB page in a slot of its primary or secondary group;
  // the H bit as given.
  void map_page(uint64_t ea, uint64_t ra, uint64_t lower_flags, bool secondary, bool h, int slot = 0) {
    const PTEG_Addresses g = PTEG_Compute(kSdr, kVsid << 12, ea, 12);
    const uint64_t at = (secondary ? g.secondary : g.primary) + 16 * static_cast<uint64_t>(slot);
    write64(at, (kVsid << 12) | (((ea >> 23) & 31) << 7) | PTE_UPPER_V | (h ? PTE_UPPER_H : 0));
    write64(at + 8, (ra & ~0xFFFull) | lower_flags);
  }
  void write64(uint64_t ra, uint64_t value) {
    ASSERT_EQ(Write_Mapped_Memory_Reg(thread_client(), ra, 8, value, MEMMAP_KIND_PROCESSOR, 0), 1);
  }
  uint64_t read64(uint64_t ra) {
    uint64_t v = 0;
    EXPECT_EQ(Read_Memory_Reg(thread_client(), ra, 8, &v, MEMMAP_KIND_PROCESSOR, 0), 1);
    return v;
  }
  // The thread's own translation of a load; -1 when it faults.
  int64_t thread_ra(uint64_t ea) {
    MemAccess* a = &record_.data;
    *a = MemAccess_Template;
    a->ea = ea;
    a->origin_ea = ea;
    a->length = 4;
    a->kind = MEM_ACCESS_LOAD;
    a->owner = &record_;
    const int status = Address_Translate(thread_->mcm, 0, thread_, &record_, a);
    Exception_DiscardPending(&record_, 0);
    return status == XLATE_OK ? static_cast<int64_t>(a->ra) : -1;
  }
  int mfc_translate(uint64_t ea, uint16_t kind, uint64_t* ra, uint32_t flags = MFC_XLATE_QUIET) {
    MFC_XlateRequest request{};
    request.ea = ea;
    request.kind = kind;
    const int result = MFC_AddressTranslateLoadStore(mfc(), flags, &request, 0);
    *ra = request.ra;
    wimg_ = request.wimg;
    return result;
  }
  uint32_t wimg() const { return wimg_; }

 private:
  ThreadState* thread_ = nullptr;
  IOPDesc record_{};
  uint32_t wimg_ = 0;
};

TEST(MfcTranslate, EffectiveAddressesThroughTheSlbAndThePageTable) {
  struct Case {
    const char* what;
    uint64_t ea;
    uint64_t page_ra;      // where the PTE maps the page, 0 for no PTE
    uint64_t pp;           // PP bits of the PTE
    bool secondary;
    bool h;
    uint16_t kind;
    bool segment;          // the segment is in both SLBs
    int result;            // MFC result
  } cases[] = {
      {"primary group, load", kSegment + 0x5123, 0x240000, 2, false, false, MFC_ACCESS_LOAD, true, 0},
      {"primary group, third slot of the group", kSegment + 0x7FF8, 0x251000, 2, false, false, MFC_ACCESS_LOAD, true,
       0},
      {"secondary group with H", kSegment + 0x2A000, 0x262000, 2, true, true, MFC_ACCESS_LOAD, true, 0},
      {"secondary group without H", kSegment + 0x2B000, 0x263000, 2, true, false, MFC_ACCESS_LOAD, true, 1},
      {"store to PP 2", kSegment + 0x9010, 0x274000, 2, false, false, MFC_ACCESS_STORE, true, 0},
      {"load from PP 3", kSegment + 0xA010, 0x275000, 3, false, false, MFC_ACCESS_LOAD, true, 0},
      {"store to PP 3 with both keys 0", kSegment + 0xB010, 0x276000, 3, false, false, MFC_ACCESS_STORE, true, 1},
      {"no PTE", kSegment + 0xC000, 0, 2, false, false, MFC_ACCESS_LOAD, true, 1},
      {"no SLB entry", 0x50001000, 0x277000, 2, false, false, MFC_ACCESS_LOAD, false, 1},
  };
  for (const Case& c : cases) {
    XlateFixture f;
    f.write(kPriv1, 8, MFC_SR1_RELOCATE);
    if (c.segment) f.segment(0, c.ea, kVsid);
    const int slot = c.ea == kSegment + 0x7FF8 ? 2 : 0;
    if (c.page_ra) f.map_page(c.ea, c.page_ra, 0x190 | c.pp, c.secondary, c.h, slot);
    uint64_t ra = 0;
    ASSERT_EQ(f.mfc_translate(c.ea, c.kind, &ra), c.result) << c.what;
    if (c.result != 0) continue;
    EXPECT_EQ(ra, c.page_ra | (c.ea & 0xFFF)) << c.what;
    // The thread's MMU reads the same table to the same real address.
    EXPECT_EQ(f.thread_ra(c.ea), static_cast<int64_t>(ra)) << c.what;
    EXPECT_EQ(f.wimg(), 2u) << c.what;  // M of the PTE's 0x10
  }
}

TEST(MfcTranslate, SlbMissCountsEvenWithoutTheInterrupt) {
  XlateFixture f;
  f.write(kPriv1, 8, MFC_SR1_RELOCATE);
  uint64_t ra = 0;
  EXPECT_EQ(f.mfc_translate(0x40000000, MFC_ACCESS_LOAD, &ra), 1);
  EXPECT_EQ(f.mfc()->stats[MFC_STAT_SLB_MISS], 1u);
  EXPECT_EQ(f.read(kPriv1 + 0x148, 8), 0u);  // INT_Stat_class1 untouched
}

TEST(MfcTranslate, RealModeWimgByTheLimitCode) {
  struct Case {
    uint64_t rmab;
    uint64_t ea;
    uint64_t ra;
    uint32_t wimg;
  } cases[] = {
      {1, 0x0FFFFFFF, 0x0FFFFFFF, 2},
      {1, 0x10000000, 0x10000000, 7},
      {0, 0x1000, 0x1000, 7},
      {2, 0x1FFFFFFF, 0x1FFFFFFF, 2},
      {1, 0xFFFFF00000001000ull, 0x1000, 2},  // 42 bits of the address
  };
  for (const Case& c : cases) {
    XlateFixture f;
    f.write(kPriv1 + 0x900, 8, c.rmab);
    uint64_t ra = 0;
    ASSERT_EQ(f.mfc_translate(c.ea, MFC_ACCESS_LOAD, &ra), 0);
    EXPECT_EQ(ra, c.ra) << std::hex << c.ea;
    EXPECT_EQ(f.wimg(), c.wimg) << std::hex << c.ea;
  }
}

TEST(MfcTranslate, LargePagesFollowSmmHid) {
  struct Case {
    uint64_t smm_hid;
    int selector;  // SLB LP and the PTE's selector bits
    int shift;
  } cases[] = {
      {2ull << 62, 0, 16},
      {1ull << 62, 0, 20},
      {0, 0, 24},
      {2ull << 60, 1, 16},
  };
  for (const Case& c : cases) {
    XlateFixture f;
    f.write(kPriv1 + 0x580, 8, c.smm_hid);
    f.write(kPriv1, 8, MFC_SR1_RELOCATE);
    EXPECT_EQ(MFC_LargePageShift(f.mfc(), c.selector), c.shift);
    const uint64_t ea = kSegment + (3ull << c.shift) + 0x1234;
    const uint64_t page_ra = 0x4000000;  // aligned for every size
    f.segment(0, ea, kVsid, 0x100 | (c.selector ? 0x10 : 0));
    // The large PTE's compare value and group: the hash of the large page.
    const uint64_t page_ea = ea & ~((1ull << c.shift) - 1);
    const uint64_t hash = kVsid ^ ((page_ea >> c.shift) & ((1ull << (28 - c.shift)) - 1));
    const uint64_t group = kSdr | ((hash << 7) & 0x3FF80);
    f.write64(group, (kVsid << 12) | ((page_ea >> 16) & 0xF80) | PTE_UPPER_L | PTE_UPPER_V);
    f.write64(group + 8, page_ra | (c.selector ? 0x1000 : 0) | 0x192);
    uint64_t ra = 0;
    ASSERT_EQ(f.mfc_translate(ea, MFC_ACCESS_LOAD, &ra), 0) << c.shift;
    EXPECT_EQ(ra, page_ra | (ea & ((1ull << c.shift) - 1))) << c.shift;
  }
}

TEST(MfcTranslate, SoftwareManagedTlbForcesAMissForAClearChangeBit) {
  XlateFixture f;
  f.write(kPriv1, 8, MFC_SR1_RELOCATE);
  const uint64_t ea = kSegment + 0x6000;
  f.segment(0, ea, kVsid);
  f.map_page(ea, 0x280000, 0x112, false, false);  // R set, C clear, PP 2
  uint64_t ra = 0;
  // With the hardware search a store to the page translates.
  ASSERT_EQ(f.mfc_translate(ea, MFC_ACCESS_STORE, &ra), 0);
  const uint64_t misses = f.mfc()->stats[MFC_STAT_TLB_MISS];
  f.write(kPriv1, 8, MFC_SR1_RELOCATE | 0x40);
  EXPECT_EQ(f.mfc_translate(ea, MFC_ACCESS_LOAD, &ra), 0);  // a load hits the TLB
  EXPECT_EQ(f.mfc_translate(ea, MFC_ACCESS_STORE, &ra), 1);
  EXPECT_EQ(f.mfc()->stats[MFC_STAT_TLB_MISS], misses + 1);
}

// A DMA's translation fault, its registers, and the transfer completing once
// the test has resolved it and restarted the queue.
TEST(MfcTranslate, DmaFaultSuspendsUntilResolvedAndRestarted) {
  struct Case {
    const char* what;
    bool segment;
    uint32_t opcode;
    uint64_t stat;   // INT_Stat_class1
    uint64_t dsisr;
  } cases[] = {
      {"segment fault of a GET", false, 0x40, 0x1, 0},
      {"page fault of a GET", true, 0x40, 0x2, 0x40000000},
      {"page fault of a PUT", true, 0x20, 0x2, 0x42000000},
  };
  for (const Case& c : cases) {
    XlateFixture f;
    const uint64_t ea = kSegment + 0x8080;
    const uint64_t page_ra = 0x290000;
    f.write(kPriv1 + 0x108, 8, 0x3);  // INT_Mask_class1
    f.write(kPriv1, 8, MFC_SR1_LS_ACCESS | MFC_SR1_RELOCATE);
    if (c.segment) f.segment(0, ea, kVsid);
    for (uint64_t i = 0; i < 128; i += 8) f.write64(page_ra + 0x80 + i, 0x0101010101010101ull * (i / 8 + 1));
    APU_t* spu = f.mfc()->spu;
    for (uint32_t i = 0; i < 128; ++i) spu->ls[0x400 + i] = static_cast<uint8_t>(0xA0 + i);
    ASSERT_EQ(f.submit({0x400, ea, 128, 5, c.opcode}), 0u) << c.what;
    f.drain();
    EXPECT_EQ(f.read(kPriv1 + 0x148, 8), c.stat) << c.what;
    EXPECT_EQ(f.read(kPriv1 + 0x620, 8), ea & ~0xFFFull) << c.what;  // MFC_DAR: the page
    EXPECT_EQ(f.read(kPriv1 + 0x610, 8), c.dsisr) << c.what;
    EXPECT_EQ(f.read(kPriv2 + 0x3000, 8) & 0x300, 0x300u) << c.what;  // suspended
    EXPECT_EQ(f.mfc()->dmaq.proxy_queue.count, 1u) << c.what;
    // Resolve: the segment and the page, the status cleared, the restart.
    if (!c.segment) f.segment(0, ea, kVsid);
    f.map_page(ea, page_ra, 0x192, false, false);
    f.write(kPriv1 + 0x610, 8, 0);
    f.write(kPriv1 + 0x148, 8, 0xF);
    f.write(kPriv2 + 0x3000, 8, 0x100000000ull);
    f.drain();
    EXPECT_EQ(f.read(kPriv1 + 0x148, 8), 0u) << c.what;
    EXPECT_EQ(f.mfc()->dmaq.proxy_queue.count, 0u) << c.what;
    EXPECT_EQ(f.read(kPriv2 + 0x3000, 8) & 0x300, 0u) << c.what;
    if (c.opcode == 0x40) {
      for (uint32_t i = 0; i < 128; ++i)
        ASSERT_EQ(spu->ls[0x400 + i], static_cast<uint8_t>(i / 8 + 1)) << c.what << " byte " << i;
    } else {
      EXPECT_EQ(f.read64(page_ra + 0x80), 0xA0A1A2A3A4A5A6A7ull) << c.what;
      EXPECT_EQ(f.read64(page_ra + 0xF8), 0x18191A1B1C1D1E1Full) << c.what;  // LS bytes 0x478-0x47F
    }
  }
}

// A PTE whose real page is not RAM is reported with the PTE's fields and
// stops the run; no byte moves to or from that address, and the simulator
// goes on.
TEST(MfcTranslate, PteOutsideRamWarnsStopsAndMovesNothing) {
  const uint32_t opcodes[] = {0x40, 0x20};  // GET, PUT
  for (uint32_t opcode : opcodes) {
    SCOPED_TRACE(opcode);
    XlateFixture f;
    const uint64_t ea = kSegment + 0x5000;
    const uint64_t nowhere = 0x7F00000000ull;
    f.write(kPriv1, 8, MFC_SR1_LS_ACCESS | MFC_SR1_RELOCATE);
    f.segment(0, ea, kVsid);
    f.map_page(ea, nowhere, 0x192, false, false);
    APU_t* spu = f.mfc()->spu;
    for (uint32_t i = 0; i < 128; ++i) spu->ls[0x600 + i] = 0x5C;
    pell_test::MessageCapture messages;
    ASSERT_EQ(f.submit({0x600, ea, 128, 4, opcode}), 0u);
    f.drain();
    EXPECT_TRUE(messages.contains("SPE0: EA 0x0000000030005000 maps to invalid RA 0x0000007F00000000"))
        << messages.text();
    EXPECT_FALSE(messages.fatals().empty()) << messages.text();
    for (uint32_t i = 0; i < 128; ++i) ASSERT_EQ(spu->ls[0x600 + i], 0x5C) << i;
  }
}

TEST(MfcTranslate, FaultAndRestartFireTheirTriggers) {
  XlateFixture f;
  Tcl_Interp* interp = Sim_Globals.interp;
  ASSERT_EQ(Tcl_Eval(interp, "set ::xlate_fired {}; proc xlate_probe {event args} { lappend ::xlate_fired $event "
                             "[lrange [lindex $args 0] 2 end] }"),
            TCL_OK);
  const char* events[] = {"SPE_XLATE_FAULT", "SPE_DMAQ_SUSPEND_XLATE_START", "SPE_DMAQ_SUSPEND_XLATE_STOP"};
  for (const char* event : events) ASSERT_EQ(Assoc_Trigger_Set(event, (std::string("xlate_probe ") + event).c_str()), 1);
  const uint64_t ea = kSegment + 0x4040;
  f.write(kPriv1, 8, MFC_SR1_LS_ACCESS | MFC_SR1_RELOCATE);
  f.segment(0, ea, kVsid);
  ASSERT_EQ(f.submit({0x100, ea, 64, 2, 0x40}), 0u);
  f.drain();
  f.map_page(ea, 0x2D0000, 0x192, false, false);
  f.write(kPriv2 + 0x3000, 8, 0x100000000ull);
  f.drain();
  EXPECT_EQ(std::string(Tcl_GetVar(interp, "::xlate_fired", TCL_GLOBAL_ONLY)),
            "SPE_DMAQ_SUSPEND_XLATE_START {mcm 0 spu 0} SPE_XLATE_FAULT {mcm 0 spu 0 ea 0x0000000030004000} "
            "SPE_DMAQ_SUSPEND_XLATE_STOP {mcm 0 spu 0}");
  EXPECT_EQ(f.mfc()->dmaq.proxy_queue.count, 0u);
  EXPECT_EQ(f.mfc()->stats[MFC_STAT_XLATE_FAULT], 1u);
  for (const char* event : events) Assoc_Trigger_Clear(event);
}

// A transfer across a page boundary translates the second page again: the
// two pages lie apart in real memory.
TEST(MfcTranslate, TransferAcrossAPageTranslatesAgain) {
  XlateFixture f;
  const uint64_t ea = kSegment + 0xFF00;
  f.write(kPriv1, 8, MFC_SR1_LS_ACCESS | MFC_SR1_RELOCATE);
  f.segment(0, ea, kVsid);
  f.map_page(ea, 0x2E0000, 0x192, false, false);
  f.map_page(ea + 0x100, 0x2F5000, 0x192, false, false, 1);
  for (uint64_t i = 0; i < 0x100; i += 8) f.write64(0x2E0F00 + i, 0x0101010101010101ull * 0x11);
  for (uint64_t i = 0; i < 0x100; i += 8) f.write64(0x2F5000 + i, 0x0101010101010101ull * 0x22);
  ASSERT_EQ(f.submit({0x800, ea, 0x200, 3, 0x40}), 0u);
  f.drain();
  EXPECT_EQ(f.mfc()->dmaq.proxy_queue.count, 0u);
  EXPECT_EQ(f.mfc()->stats[MFC_STAT_TLB_MISS], 2u);
  APU_t* spu = f.mfc()->spu;
  for (uint32_t i = 0; i < 0x200; ++i)
    ASSERT_EQ(spu->ls[0x800 + i], i < 0x100 ? 0x11 : 0x22) << "LS byte " << i;
}

TEST(MfcTranslate, LargePageCodeThreeIsRefused) {
  XlateFixture f;
  f.write(kPriv1 + 0x580, 8, 3ull << 62);
  pell_test::MessageCapture messages;
  EXPECT_EQ(MFC_LargePageShift(f.mfc(), 0), 12);
  EXPECT_TRUE(messages.contains("SPE0: Illegal HID6 value of 0x3")) << messages.text();
  messages.clear();
  f.write(kPriv1 + 0x580, 8, 0);
  EXPECT_EQ(MFC_LargePageShift(f.mfc(), 2), 24);  // by its low bit
  EXPECT_TRUE(messages.contains("SPE0: large page size index is other than 0,1 (2)")) << messages.text();
}

TEST(MfcTranslate, TlbMissCostsOneMoreIssue) {
  XlateFixture f;
  const uint64_t ea = kSegment + 0xD000;
  f.write(kPriv1, 8, MFC_SR1_LS_ACCESS | MFC_SR1_RELOCATE);
  f.segment(0, ea, kVsid);
  f.map_page(ea, 0x2A0000, 0x192, false, false);
  f.write(kPriv2 + 0x3000, 8, 1);  // suspended while the command is queued
  ASSERT_EQ(f.submit({0x100, ea, 16, 1, 0x40}), 0u);
  f.write(kPriv2 + 0x3000, 8, 0);
  int progress = 0;
  ASSERT_EQ(DMAQ_Iterate(f.mfc(), &progress), 2);  // the walk fills the TLB
  EXPECT_EQ(f.mfc()->dmaq.proxy_queue.count, 1u);
  EXPECT_EQ(f.mfc()->stats[MFC_STAT_DMA_GET], 0u);
  f.drain();
  EXPECT_EQ(f.mfc()->stats[MFC_STAT_DMA_GET], 1u);
  EXPECT_EQ(f.mfc()->stats[MFC_STAT_TLB_MISS], 1u);
  EXPECT_EQ(f.mfc()->dmaq.proxy_queue.count, 0u);
}

// A PowerPC tlbie reaches the MFC TLB only with MFC_SR1 bit value 2 and the
// MFC's partition.
TEST(MfcTranslate, PowerPcTlbieInvalidatesTheMfcTlb) {
  struct Case {
    const char* what;
    uint64_t sr1_extra;
    uint64_t mfc_lpid;
    bool invalidated;
  } cases[] = {
      {"SR1 allows it, same LPID", MFC_SR1_TLBIE, 0, true},
      {"SR1 without bit value 2", 0, 0, false},
      {"another LPID", MFC_SR1_TLBIE, 3, false},
  };
  for (const Case& c : cases) {
    XlateFixture f;
    const uint64_t ea = kSegment + 0xE000;
    f.write(kPriv1, 8, MFC_SR1_RELOCATE | c.sr1_extra);
    f.write(kPriv1 + 0x8, 8, c.mfc_lpid);
    f.segment(0, ea, kVsid);
    f.map_page(ea, 0x2B0000, 0x192, false, false);
    uint64_t ra = 0;
    ASSERT_EQ(f.mfc_translate(ea, MFC_ACCESS_LOAD, &ra), 0) << c.what;
    // The TLB now answers the look, which reports a miss otherwise.
    ASSERT_EQ(f.mfc_translate(ea, MFC_ACCESS_LOAD, &ra, MFC_XLATE_MISS_ONLY | MFC_XLATE_QUIET), 0) << c.what;
    f.thread()->MSR.value = MSR_SF | MSR_HV;
    f.cpu()->LPIDR.value = 0;
    IOPDesc* r = f.record();
    f.thread()->GPR[0].value = 0;
    f.thread()->GPR[3].value = (kVsid << 28) | (ea & 0x0FFFF000);
    r->word = (31u << 26) | (3u << 11) | (306u << 1);  // tlbie r3
    ASSERT_EQ(semantic_tlbie(r), 1) << c.what;
    EXPECT_EQ(f.mfc_translate(ea, MFC_ACCESS_LOAD, &ra, MFC_XLATE_MISS_ONLY | MFC_XLATE_QUIET),
              c.invalidated ? MFC_XLATE_TLB_MISS : MFC_XLATE_DONE)
        << c.what;
  }
}

// The broadcast reaches the issuer's MCM, and every MCM when they share
// their attachment; its debug lines name each MFC's answer.
TEST(MfcTranslate, TlbieBroadcastReachesTheMcmsInScope) {
  struct Case {
    const char* attachment;
    bool other_mcm;
  } cases[] = {{"cluster", false}, {"shared", true}};
  for (const Case& c : cases) {
    pell_test::MachineRig rig("m", {{"number_of_MCMs", "2"}, {"cpus", "2"}, {"mcm_attachment", c.attachment},
                                    {"mcm/1/vorn/bp_base", "0x30000000000"}});
    ASSERT_NE(rig.machine(), nullptr);
    const uint64_t ea = kSegment + 0xE000;
    const PTE pte{(kVsid << 12) | PTE_UPPER_V, 0x2B0000 | 0x192};
    std::vector<SPUComplexData*> mfcs;
    for (int k = 0; k < 2; ++k) {
      ZEM_VORN* chip = rig.machine()->mcms[k]->chip;
      for (int n = 0; n < 2; ++n) {
        SPUComplexData* mfc = chip->spes[n].mfc;
        mfc->regs.sr1 = n == 0 ? MFC_SR1_TLBIE : 0;  // every other SPE stays at 0 too
        TLB_AddMapping(mfc->tlb, kVsid << 12, ea, 12, 12, 0, 28, 0, &pte);
        mfcs.push_back(mfc);
      }
    }
    pell_test::DebugFlagsOn flags({DEBUG_TLBIE});
    pell_test::MessageCapture messages;
    MFC_BroadcastTLBIE(IIC_ChipProcessor(rig.machine()->mcms[0]->chip), (kVsid << 28) | (ea & 0x0FFFF000), 12, 0, 0,
                       "tlbie");
    auto valid = [&](SPUComplexData* mfc) {
      return TLB_FindMapping(mfc->tlb, kVsid << 12, ea, 12, 0, 28, 0, nullptr) != nullptr;
    };
    EXPECT_FALSE(valid(mfcs[0])) << c.attachment;
    EXPECT_TRUE(valid(mfcs[1])) << c.attachment;  // MFC_SR1 without bit value 2
    EXPECT_EQ(valid(mfcs[2]), !c.other_mcm) << c.attachment;
    EXPECT_TRUE(valid(mfcs[3])) << c.attachment;
    EXPECT_EQ(messages.count("Delivering TLBIE to "), c.other_mcm ? 2 : 1) << messages.text();
    // Every other SPE of an MCM in scope has MFC_SR1 0.
    const int others = ZEM_VORN_SPE_Count(rig.machine()->mcms[0]->chip) - 1;
    EXPECT_EQ(messages.count("SR1 mask is off (0x0000000000000000) for "), others * (c.other_mcm ? 2 : 1))
        << messages.text();
  }
}

TEST(MfcTranslate, TlbRegistersReadWriteAndInvalidateEntries) {
  XlateFixture f;
  const uint64_t ea = kSegment + 0x3000;
  f.write(kPriv1, 8, MFC_SR1_RELOCATE);
  f.segment(0, ea, kVsid);
  f.map_page(ea, 0x2C0000, 0x192, false, false);
  uint64_t ra = 0;
  ASSERT_EQ(f.mfc_translate(ea, MFC_ACCESS_LOAD, &ra), 0);
  // Find the entry the walk filled and read it back through the index.
  TLB_Struct* tlb = f.mfc()->tlb;
  int filled = -1;
  for (int n = 0; n < tlb->entries; ++n)
    if (tlb->entry[n].valid) filled = n;
  ASSERT_GE(filled, 0);
  const int ways = tlb->associativity;
  const uint64_t index = (1ull << (ways - 1 - (filled % ways))) |
                         (static_cast<uint64_t>(filled / ways) << ways);
  f.write(kPriv1 + 0x508, 8, index);
  EXPECT_EQ(f.read(kPriv1 + 0x518, 8), tlb->entry[filled].pte_lower);  // MFC_TLB_RPN
  EXPECT_EQ(f.read(kPriv1 + 0x510, 8), tlb->entry[filled].pte_upper);  // MFC_TLB_VPN
  // MFC_TLB_INVALIDATE_ENTRY of the page: the look misses.
  f.write(kPriv1 + 0x540, 8, (3ull << 62) | (((ea >> 12) & 0x3FFFF) << 2));  // the page's whole class
  EXPECT_EQ(f.mfc_translate(ea, MFC_ACCESS_LOAD, &ra, MFC_XLATE_MISS_ONLY | MFC_XLATE_QUIET), MFC_XLATE_TLB_MISS);
  // Writing the VPN back puts the entry in again.
  f.write(kPriv1 + 0x510, 8, f.read(kPriv1 + 0x510, 8));
  EXPECT_EQ(tlb->entry[filled].valid, 1u);
}

// A moved chunk meets the SPU's local-store breakpoints: a get the load
// breakpoints, every other command the store breakpoints.
TEST(MfcDmaChecks, LocalStoreBreakpointsStopTheRun) {
  struct Case {
    const char* what;
    uint32_t kind;  // SPU_MEMBREAK_LOAD or _STORE
    uint32_t start, end;
    uint32_t opcode;
    bool stops;
  } cases[] = {
      {"get into a load range", SPU_MEMBREAK_LOAD, 0x180, 0x1FF, 0x40, true},
      {"get into a store range", SPU_MEMBREAK_STORE, 0x180, 0x1FF, 0x40, false},
      {"put from a store range", SPU_MEMBREAK_STORE, 0x100, 0x10F, 0x20, true},
      {"get beside the range", SPU_MEMBREAK_LOAD, 0x300, 0x3FF, 0x40, false},
  };
  for (const Case& c : cases) {
    MfcRig f;
    f.write(kPriv1, 8, MFC_SR1_LS_ACCESS);
    SPU_AddMemoryBreakpoint(f.mfc()->spu, c.start, c.end, c.kind, "");
    const uint32_t saved = Sim_StopWord;
    Sim_StopWord = 0;
    pell_test::MessageCapture messages;
    ASSERT_EQ(f.submit({0x100, 0x10000, 256, 1, c.opcode}), 0u) << c.what;
    f.drain();
    EXPECT_EQ((Sim_StopWord & SIM_STOP_USER_TCL) != 0, c.stops) << c.what;
    EXPECT_EQ(messages.contains(": load/store breakpoint on access to address 0x"), c.stops) << c.what;
    Sim_StopWord = saved;
  }
}

// MFC_ACCR's high word enables the compares, MFC_LSACR holds the mask (high
// word) and the address (low word). A chunk compares when it starts at or
// after the address, less than its length past it, and one of its bytes
// equals the address under the mask. The 256 bytes move in two chunks, at
// LS 0x100 and 0x180.
TEST(MfcDmaChecks, LocalStoreAddressCompareRaisesItsInterrupt) {
  struct Case {
    const char* what;
    uint32_t control;
    uint64_t lsacr;
    uint32_t opcode;
    uint64_t stat;   // INT_Stat_class1
    uint32_t chunk;  // MFC_LSCRR's local-store address
  } cases[] = {
      {"get at the first chunk", 8, (0xFFFFFFF0ull << 32) | 0x100, 0x40, 0x4, 0x100},
      {"get at the second chunk", 8, (0xFFFFFFFFull << 32) | 0x180, 0x40, 0x4, 0x180},
      {"coarse mask: the second chunk's bytes match", 8, (0xFFFFFF00ull << 32) | 0x140, 0x40, 0x4, 0x180},
      {"fine mask: no byte of a later chunk matches", 8, (0xFFFFFFF0ull << 32) | 0x140, 0x40, 0, 0},
      {"put at the first chunk", 16, (0xFFFFFFF0ull << 32) | 0x100, 0x20, 0x8, 0x100},
      {"put with the load compare only", 8, (0xFFFFFFF0ull << 32) | 0x100, 0x20, 0, 0},
      {"address past the transfer", 8, (0xFFFFFFF0ull << 32) | 0x200, 0x40, 0, 0},
      {"compares off", 0, (0xFFFFFFF0ull << 32) | 0x100, 0x40, 0, 0},
  };
  for (const Case& c : cases) {
    MfcRig f;
    f.write(kPriv1, 8, MFC_SR1_LS_ACCESS);
    f.write(kPriv1 + 0x600, 8, static_cast<uint64_t>(c.control) << 32);  // MFC_ACCR
    f.write(kPriv1 + 0x808, 8, c.lsacr);                                  // MFC_LSACR
    ASSERT_EQ(f.submit({0x100, 0x10000, 256, 1, c.opcode}), 0u) << c.what;
    f.drain();
    EXPECT_EQ(f.read(kPriv1 + 0x148, 8), c.stat) << c.what;
    EXPECT_EQ(f.read(kPriv1 + 0x810, 8) >> 32, c.chunk) << c.what;
  }
}

// The lock-line commands compare their effective address too, when the
// page's translation marks it for compares (PTE AC): GETLLAR as a load,
// the line stores as stores, each with its bit of INT_Stat_class1 and the
// line's address in MFC_DAR; a line store that wrote nothing compares not.
TEST(MfcDmaChecks, LockLineCommandsCompareTheirEffectiveAddress) {
  constexpr uint64_t kEa = kSegment + 0x8080;
  struct Case {
    const char* what;
    uint32_t accr;     // MFC_ACCR's high word
    uint32_t opcode;   // after a GETLLAR of the line, unless that compared
    bool lost;         // a PowerPC store between takes the reservation
    uint64_t stat;     // INT_Stat_class1
  } cases[] = {
      {"GETLLAR under the load compare", 1, 0xB4, false, 0x4},
      {"PUTLLC under the store compare", 2, 0xB4, false, 0x8},
      {"PUTLLUC under the store compare", 2, 0xB0, true, 0x8},
      {"failed PUTLLC under the store compare", 2, 0xB4, true, 0},
      {"GETLLAR and PUTLLC under neither", 0, 0xB4, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    XlateFixture f;
    f.write(kPriv1, 8, MFC_SR1_LS_ACCESS | MFC_SR1_RELOCATE);
    f.write(kPriv1 + 0x600, 8, static_cast<uint64_t>(c.accr) << 32);
    f.segment(0, kEa, kVsid);
    f.map_page(kEa, 0x2A0000, 0x190 | 0x202, false, false);
    SPUComplexData* m = f.mfc();
    ASSERT_TRUE(f.submit_spu({0x400, kEa, 128, 2, 0xD0}));
    f.drain();
    EXPECT_EQ(m->dmaq.client->reservation_valid, 1);
    if (c.stat == 0x4) {
      EXPECT_EQ(f.read(kPriv1 + 0x148, 8), c.stat);
      EXPECT_EQ(f.read(kPriv1 + 0x620, 8), kEa);  // MFC_DAR
      continue;
    }
    EXPECT_EQ(f.read(kPriv1 + 0x148, 8), 0u);
    if (c.lost) Reservation_Clear(m->dmaq.client);
    ASSERT_TRUE(f.submit_spu({0x800, kEa, 128, 2, c.opcode}));
    f.drain();
    EXPECT_EQ(f.read(kPriv1 + 0x148, 8), c.stat);
    if (c.stat) {
      EXPECT_EQ(f.read(kPriv1 + 0x620, 8), kEa);
    }
  }
}

// Every class-1 condition a DMA meets, each with its status bit, MFC_DAR,
// MFC_DSISR (0x1 stands for "left as it was"), MFC_LSCRR and the kind of
// suspension, and with the class unmasked the post to the interrupt
// controller (class 1 from SPE 0's source 4). Run once on a fresh MFC and
// once with a segment fault already recorded, which drops them all.
TEST(MfcClassOneFaults, EachConditionRaisesItsBitsSuspendsAndPosts) {
  constexpr uint64_t kIicPending = zem_test::kBase + 0x508408;  // INT_PENDING_DESTRUCT_PU0
  constexpr uint64_t kIicCpl = zem_test::kBase + 0x508418;      // INT_CPL_PU0
  constexpr uint64_t kEa = kSegment + 0x8080;
  constexpr uint64_t kPage = 0x2A0000;
  struct Case {
    const char* what;
    bool segment;
    bool pte;
    uint64_t pte_flags;  // PP, AC
    uint64_t vflags;     // SLB key bits
    uint32_t accr;       // MFC_ACCR high word
    uint64_t lsacr;
    uint32_t opcode;
    uint64_t stat;
    uint64_t dar;
    uint64_t dsisr;
    uint64_t lscrr;
    uint32_t suspended;  // queue_suspended: 1 translation, 2 error
  } cases[] = {
      {"segment fault", false, false, 2, 0, 0, 0, 0x40, 0x1, kEa & ~0xFFFull, 0x1, 0, 1},
      {"page fault of a get", true, false, 2, 0, 0, 0, 0x40, 0x2, kEa & ~0xFFFull, 0x40000000, 0, 1},
      {"page fault of a put", true, false, 2, 0, 0, 0, 0x20, 0x2, kEa & ~0xFFFull, 0x42000000, 0, 1},
      {"protection of a load", true, true, 0, 0x400, 0, 0, 0x40, 0x2, kEa & ~0xFFFull, 0x8000000, 0, 1},
      {"protection of a store", true, true, 3, 0, 0, 0, 0x20, 0x2, kEa & ~0xFFFull, 0xA000000, 0, 1},
      {"address compare of a get", true, true, 0x202, 0, 1, 0, 0x40, 0x4, kEa, 0x2400000, 0, 1},
      {"address compare of a put", true, true, 0x202, 0, 2, 0, 0x20, 0x8, kEa, 0x400000, 0, 1},
      {"local-store compare of a get", true, true, 2, 0, 8, (0xFFFFFFF0ull << 32) | 0x400, 0x40, 0x4, 0, 0x1,
       0x400ull << 32, 2},
      {"local-store compare of a put", true, true, 2, 0, 16, (0xFFFFFFF0ull << 32) | 0x400, 0x20, 0x8, 0, 0x1,
       0x400ull << 32, 2},
  };
  for (const bool pending : {false, true}) {
    for (const Case& c : cases) {
      const std::string what = std::string(c.what) + (pending ? " behind a recorded fault" : "");
      XlateFixture f;
      SPUComplexData* m = f.mfc();
      f.write(kIicCpl, 8, 0xF8);
      f.write(kPriv1 + 0x108, 8, 0xF);  // INT_Mask_class1
      f.write(kPriv1, 8, MFC_SR1_LS_ACCESS | MFC_SR1_RELOCATE);
      f.write(kPriv1 + 0x610, 8, 0x1);  // MFC_DSISR
      f.write(kPriv1 + 0x600, 8, static_cast<uint64_t>(c.accr) << 32);
      f.write(kPriv1 + 0x808, 8, c.lsacr);
      if (c.segment) f.segment(0, kEa, kVsid, c.vflags);
      if (c.pte) f.map_page(kEa, kPage, 0x190 | c.pte_flags, false, false);
      if (pending) {
        Func_MFC_ScheduleDataStorageSegmentFaultInterrupt(m, 0, 0x1000, 0);
        EXPECT_EQ(f.read(kIicPending, 8), 0x80010400u) << what;
        f.write(kPriv2 + 0x3000, 8, 0x100000000ull);  // restart; the status stays recorded
        ASSERT_EQ(m->dmaq.queue_suspended, 0u) << what;
      }
      const int32_t entry = m->dmaq.proxy_queue.free_list->index;
      ASSERT_EQ(f.submit({0x400, kEa, 128, 5, c.opcode}), 0u) << what;
      f.drain();
      EXPECT_EQ(m->dmaq.queue_suspended, c.suspended) << what;
      EXPECT_EQ(f.read(kPriv2 + 0x3000, 8) & 0x300, 0x300u) << what;
      if (pending) {
        EXPECT_EQ(f.read(kPriv1 + 0x148, 8), 0x1u) << what;
        EXPECT_EQ(f.read(kPriv1 + 0x620, 8), 0x1000u) << what;
        EXPECT_EQ(f.read(kPriv1 + 0x610, 8), 0x1u) << what;
        EXPECT_EQ(f.read(kPriv1 + 0x810, 8), 0u) << what;
        EXPECT_EQ(m->xlate_entry, 0u) << what;
        continue;
      }
      EXPECT_EQ(f.read(kPriv1 + 0x148, 8), c.stat) << what;
      EXPECT_EQ(f.read(kPriv1 + 0x620, 8), c.dar) << what;
      EXPECT_EQ(f.read(kPriv1 + 0x610, 8), c.dsisr) << what;
      EXPECT_EQ(f.read(kPriv1 + 0x810, 8), c.lscrr ? c.lscrr | static_cast<uint32_t>(entry) : 0u) << what;
      EXPECT_EQ(f.read(kIicPending, 8), 0x80010400u) << what;
      EXPECT_EQ(f.read(kIicPending, 8), 0u) << what;
    }
  }
}

// A class-1 condition under a clear mask sets its status and posts nothing
// until the mask is written.
TEST(MfcClassOneFaults, MaskedConditionPostsOnceUnmasked) {
  constexpr uint64_t kIicPending = zem_test::kBase + 0x508408;
  constexpr uint64_t kIicCpl = zem_test::kBase + 0x508418;
  XlateFixture f;
  f.write(kIicCpl, 8, 0xF8);
  f.write(kPriv1, 8, MFC_SR1_LS_ACCESS | MFC_SR1_RELOCATE);
  ASSERT_EQ(f.submit({0x400, kSegment + 0x1000, 128, 5, 0x40}), 0u);
  f.drain();
  EXPECT_EQ(f.read(kPriv1 + 0x148, 8), 0x1u);
  EXPECT_EQ(f.read(kIicPending, 8), 0u);
  f.write(kPriv1 + 0x108, 8, 0x1);
  EXPECT_EQ(f.read(kIicPending, 8), 0x80010400u);
}

}  // namespace
