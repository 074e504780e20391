// Address translation end to end: real mode, the ERAT, SLB, TLB and page
// table paths, the interrupts they schedule (with DSISR, DAR and SRR1), the
// side-effect flags, the probe and page crossing.
#include <gtest/gtest.h>

#include <functional>

#include "common/common/runtime/stat_accounting.h"
#include "common/common/runtime/stats_control.h"
#include "common/common/runtime/zorva_stats.h"
#include "common/processor/core/decode/decoder.h"
#include "tests/unit/translate/translate_test_support.h"

namespace {

using xlate_test::kHtab;
using xlate_test::kMsrRelocated;
using xlate_test::Machine;
using xlate_test::MessageCapture;

constexpr uint64_t kVsid = 0x5A5;
constexpr uint64_t kEa = 0x20003000;  // segment 2
constexpr uint64_t kRa = 0x00400000;

// A machine translating kEa through SLB entry 1 and a PTE of the given lower
// flags (PP 2: read/write for the supervisor).
struct Relocated : Machine {
  // MSR, segment and page are all in place before a test runs, so a test body can translate at
  // once. The default PTE flags leave R and C clear, which lets tests see the first access set
  // them.
  explicit Relocated(uint64_t lower_flags = 0x2, uint64_t slb_flags = 0) {
    msr(kMsrRelocated);
    segment(1, kEa, kVsid, slb_flags);
    pte_address = map_page(kVsid, kEa, kRa, lower_flags);
  }
  // The lower doubleword sits 8 bytes into the 16-byte PTE. It is read back from memory each time,
  // so it shows what translation wrote there and not a cached copy.
  uint64_t pte_lower() { return read64(pte_address + 8); }
  uint64_t pte_address = 0;
};

// ---------------------------------------------------------------------------
// Real mode.

TEST(TranslatePath, RealModeAddresses) {
  // A status of 1 means refused, and then ra is not compared; those rows go by the interrupt
  // instead.
  struct Case {
    const char* name;
    uint64_t msr;
    uint64_t lpcr, hrmor, rmor;
    uint64_t ea;
    int status;
    uint64_t ra;
  };
  // With this RMLS value the limit is 0x4000000, which two rows bracket: 0x3FFFFFC passes and
  // becomes 0x3FFFFFC | 0x8000000 = 0xBFFFFFC, while 0x4000000 is refused. The first row sets an
  // HRMOR too, and its absence from the result shows that the top EA bit bypasses it.
  const uint64_t lpes1 = 0x4, rmls3 = 3ull << 26;
  const Case cases[] = {
      {"HV, EA bit 63 set: top four bits cleared", MSR_SF | MSR_HV, 0, 0x10000000, 0, 0x8000000000123456ull, 0,
       0x123456},
      {"HV, EA bit 63 clear: HRMOR ORed in", MSR_SF | MSR_HV, 0, 0x10000000, 0, 0x2345, 0, 0x10002345},
      {"HV=0, below the limit: RMOR ORed in", MSR_SF, lpes1 | rmls3, 0, 0x8000000, 0x3FFFFFC, 0, 0xBFFFFFC},
      {"HV=0, at the limit: refused", MSR_SF, lpes1 | rmls3, 0, 0x8000000, 0x4000000, 1, 0},
      {"HV=0, LPES[1] clear: refused", MSR_SF, rmls3, 0, 0, 0x1000, 1, 0},
      {"32-bit mode cuts the EA", MSR_HV, 0, 0, 0, 0xFFFFFFFF00001000ull, 0, 0x1000},
  };
  for (const Case& c : cases) {
    Machine m;
    m.option(PROC_OPT_RMSC_EXISTS, false);
    m.msr(c.msr);
    m.thread()->LPCR.value = c.lpcr;
    m.cpu()->HRMOR.value = c.hrmor;
    m.cpu()->RMOR.value = c.rmor;
    EXPECT_EQ(m.translate(c.ea), c.status) << c.name;
    if (c.status == 0) {
      EXPECT_EQ(m.data().ra, c.ra) << c.name;
      // Source 1 marks a real-mode result; the relocated load that walks the page table below
      // reports 2. No segment takes part here, so the VSID must read as zero.
      EXPECT_EQ(m.data().xlate_source, 1u) << c.name;
      EXPECT_EQ(m.data().vsid, 0u) << c.name;
    } else {
      ASSERT_NE(m.pending(), nullptr) << c.name;
      EXPECT_EQ(m.pending()->kind, INTERRUPT_DATA_STORAGE) << c.name;
      // A real-mode refusal carries the same DSISR code as a page protection refusal in kFaults,
      // and DAR holds the EA as the program gave it, without RMOR or HRMOR.
      EXPECT_EQ(m.pending()->dsisr, 0x08000000u) << c.name;
      EXPECT_EQ(m.pending()->dar, c.ea) << c.name;
    }
  }
}

TEST(TranslatePath, RealModeRefusalOfAFetchIsAnInstructionStorageInterrupt) {
  Machine m;
  m.msr(MSR_SF);  // HV=0, LPES[1]=0
  m.thread()->LPCR.value = 0;
  EXPECT_EQ(m.translate(0x1000, MEM_ACCESS_FETCH), 1);
  ASSERT_NE(m.pending(), nullptr);
  EXPECT_EQ(m.pending()->kind, INTERRUPT_INSTRUCTION_STORAGE);
  // A fetch has no DSISR, so the same 0x08000000 code goes into the SRR1 bits.
  EXPECT_EQ(m.pending()->srr1_set, 0x08000000u);
  // The queue has to be emptied here, or the check after the quiet translation would find the
  // fetch's interrupt.
  m.discard();
  EXPECT_EQ(m.translate(0x1000, MEM_ACCESS_LOAD, 4, XLATE_NOEXCEPTION), 1);
  EXPECT_EQ(m.pending(), nullptr);
}

TEST(TranslatePath, RealModeStorageControl) {
  {
  Machine m;
  m.option(PROC_OPT_RMSC_EXISTS, true);
  m.option(PROC_OPT_WIMG_M_BIT_SUPPORTED, true);
  m.msr(MSR_SF | MSR_HV);
  m.cpu()->HID6.value = 1ull << 34;  // n = 1: real addresses from 256 MB up are guarded
  m.thread()->LPCR.value = 0x2;       // RMI
  // 0x1000 lies below the 256 MB boundary and gets M alone. 0x10000000 is the first address at the
  // boundary and is guarded.
  ASSERT_EQ(m.translate(0x1000), 0);
  EXPECT_EQ(m.data().prot, 10u);
  EXPECT_EQ(m.data().wimg, static_cast<uint32_t>(MEM_WIMG_M));
  ASSERT_EQ(m.translate(0x10000000), 0);
  EXPECT_EQ(m.data().wimg, static_cast<uint32_t>(MEM_WIMG_M | MEM_WIMG_G | MEM_WIMG_I));
  // For the same guarded address a fetch gets G without I, whereas the load above got both.
  ASSERT_EQ(m.translate(0x10000000, MEM_ACCESS_FETCH), 0);
  EXPECT_EQ(m.fetch().wimg, static_cast<uint32_t>(MEM_WIMG_M | MEM_WIMG_G));
  // A stand-alone application's real-mode accesses are not guarded.
  const int32_t saved = Sim_StandaloneApp;
  Sim_StandaloneApp = 1;
  // This is the address that was just guarded and inhibited, so the switch alone accounts for the
  // change to plain M.
  ASSERT_EQ(m.translate(0x10000000), 0);
  Sim_StandaloneApp = saved;
  EXPECT_EQ(m.data().wimg, static_cast<uint32_t>(MEM_WIMG_M));
  }
  // Without storage control every real-mode access is guarded.
  Machine n;
  // The inner block has destroyed the first machine before this one is built. The address 0x1000
  // was unguarded under storage control, so the G expected here comes from the option being off; M
  // is missing because its option is off too.
  n.option(PROC_OPT_RMSC_EXISTS, false);
  n.option(PROC_OPT_WIMG_M_BIT_SUPPORTED, false);
  n.msr(MSR_SF | MSR_HV);
  ASSERT_EQ(n.translate(0x1000), 0);
  EXPECT_EQ(n.data().wimg, static_cast<uint32_t>(MEM_WIMG_G));
}

// ---------------------------------------------------------------------------
// The interrupts of relocated translation.

struct FaultCase {
  // A null setup runs the machine just as Relocated builds it. The dsisr field is compared for
  // data storage interrupts and srr1 for instruction storage interrupts; the two segment faults
  // check neither, so their zeros are placeholders.
  const char* name;
  std::function<void(Relocated&)> setup;
  uint64_t ea;
  int kind;
  uint32_t interrupt;
  uint32_t dsisr;      // data interrupts
  uint64_t srr1;       // instruction interrupts
};

// The codes add up from parts: 0x40000000 for no translation, 0x08000000 for protection,
// 0x00400000 for address compare, and 0x02000000 added for a store. A store without a PTE thus
// gives 0x42000000, and a refused store 0x0A000000. Setups may rewrite the SLB entry and PTE
// without invalidating anything, because no translation has run yet and no TLB or ERAT entry
// exists.
const FaultCase kFaults[] = {
    {"no SLB entry: data segment", nullptr, 0x70000000, MEM_ACCESS_LOAD, INTERRUPT_DATA_SEG_FAULT, 0, 0},
    {"no SLB entry: instruction segment", nullptr, 0x70000000, MEM_ACCESS_FETCH, INTERRUPT_INST_SEG_FAULT, 0, 0},
    {"no PTE: load", nullptr, kEa + 0x1000, MEM_ACCESS_LOAD, INTERRUPT_DATA_STORAGE, 0x40000000, 0},
    {"no PTE: store", nullptr, kEa + 0x1000, MEM_ACCESS_STORE, INTERRUPT_DATA_STORAGE, 0x42000000, 0},
    {"no PTE: fetch", nullptr, kEa + 0x1000, MEM_ACCESS_FETCH, INTERRUPT_INSTRUCTION_STORAGE, 0, 0x40000000},
    {"software TLB loading: page fault",
     [](Relocated& m) { m.thread()->LPCR.value = 0x400; }, kEa, MEM_ACCESS_LOAD, INTERRUPT_DATA_STORAGE, 0x40000000, 0},
    {"problem state, Kp=1, PP=0: load refused",
     [](Relocated& m) {
       m.msr(kMsrRelocated | MSR_PR);
       m.segment(1, kEa, kVsid, SLB_V_KP);
       // This replaces the PP value 2 given by the constructor, under which a store would pass
       // even with Kp set.
       m.write64(m.pte_address + 8, kRa | 0x0);
     },
     kEa, MEM_ACCESS_LOAD, INTERRUPT_DATA_STORAGE, 0x08000000, 0},
    {"problem state, Kp=1, PP=3: store refused",
     [](Relocated& m) {
       m.msr(kMsrRelocated | MSR_PR);
       m.segment(1, kEa, kVsid, SLB_V_KP);
       // PP 3 still lets a load through, so this row shows that the check depends on the kind of
       // access.
       m.write64(m.pte_address + 8, kRa | 0x3);
     },
     kEa, MEM_ACCESS_STORE, INTERRUPT_DATA_STORAGE, 0x0A000000, 0},
    {"problem state, Kp=1, PP=0: fetch refused",
     [](Relocated& m) {
       m.msr(kMsrRelocated | MSR_PR);
       m.segment(1, kEa, kVsid, SLB_V_KP);
       m.write64(m.pte_address + 8, kRa | 0x0);
     },
     kEa, MEM_ACCESS_FETCH, INTERRUPT_INSTRUCTION_STORAGE, 0, 0x08000000},
    {"guarded page: fetch",
     [](Relocated& m) {
       m.option(PROC_OPT_POWERPC_V2, true);
       // PP stays 2, which permits the access, so the refusal can come from the guard bit 0x8
       // alone. The next row does the same with the no-execute bit 0x4.
       m.write64(m.pte_address + 8, kRa | 0x8 | 0x2);
     },
     kEa, MEM_ACCESS_FETCH, INTERRUPT_INSTRUCTION_STORAGE, 0, 0x10000000},
    {"no-execute page: fetch",
     [](Relocated& m) {
       m.option(PROC_OPT_POWERPC_V2, true);
       m.write64(m.pte_address + 8, kRa | 0x4 | 0x2);
     },
     kEa, MEM_ACCESS_FETCH, INTERRUPT_INSTRUCTION_STORAGE, 0, 0x10000000},
    {"no-execute segment: fetch",
     [](Relocated& m) {
       m.option(PROC_OPT_POWERPC_V2, true);
       // Here the PTE stays as the constructor wrote it; the refusal must come from the segment's
       // N flag.
       m.segment(1, kEa, kVsid, SLB_V_N);
     },
     kEa, MEM_ACCESS_FETCH, INTERRUPT_INSTRUCTION_STORAGE, 0, 0x10000000},
    {"address compare: load with ACCR 1",
     [](Relocated& m) {
       // Bit 0x200 marks the page for address compare, and ACCR selects which accesses trip it: 1
       // in this row for a load, 2 in the next for a store. PP 2 would otherwise allow both.
       m.write64(m.pte_address + 8, kRa | 0x200 | 0x2);
       m.thread()->ACCR.value = 1;
     },
     kEa, MEM_ACCESS_LOAD, INTERRUPT_DATA_STORAGE, 0x00400000, 0},
    {"address compare: store with ACCR 2",
     [](Relocated& m) {
       m.write64(m.pte_address + 8, kRa | 0x200 | 0x2);
       m.thread()->ACCR.value = 2;
     },
     kEa, MEM_ACCESS_STORE, INTERRUPT_DATA_STORAGE, 0x02400000, 0},
};

TEST(TranslatePath, InterruptsOfRelocatedTranslation) {
  for (const FaultCase& c : kFaults) {
    Relocated m;
    // The setup runs after the constructor, so its MSR, SLB and PTE values win.
    if (c.setup) c.setup(m);
    EXPECT_EQ(m.translate(c.ea, c.kind), 1) << c.name;
    PowerPCException* e = m.pending();
    ASSERT_NE(e, nullptr) << c.name;
    EXPECT_EQ(e->kind, c.interrupt) << c.name;
    const bool data = c.interrupt == INTERRUPT_DATA_STORAGE || c.interrupt == INTERRUPT_DATA_SEG_FAULT;
    if (data) {
      EXPECT_EQ(e->dar, c.ea) << c.name;
    }
    if (c.interrupt == INTERRUPT_DATA_STORAGE) {
      EXPECT_EQ(e->dsisr, c.dsisr) << c.name;
    }
    if (c.interrupt == INTERRUPT_INSTRUCTION_STORAGE) {
      EXPECT_EQ(e->srr1_set, c.srr1) << c.name;
    }
    // A single interrupt may be queued per refused access; a second one would mean that two checks
    // both reported the same failure.
    EXPECT_EQ(e->next, nullptr) << c.name;
  }
}

// Without exceptions none of them is scheduled, except the fetch checks and
// the address compare, which are scheduled in every mode.
TEST(TranslatePath, InterruptsWithoutExceptions) {
  for (const FaultCase& c : kFaults) {
    Relocated quiet;
    if (c.setup) c.setup(quiet);
    // The translation still has to fail with status 1; the flag drops the interrupt, not the
    // refusal.
    EXPECT_EQ(quiet.translate(c.ea, c.kind, 4, XLATE_NOEXCEPTION), 1) << c.name;
    // The exceptions to the rule are recognised by their codes: 0x10000000 covers the three guard
    // and no-execute fetches, the other two the address compares. A new row that reuses one of
    // these codes is expected to schedule its interrupt as well.
    const bool always = c.srr1 == 0x10000000 || c.dsisr == 0x00400000 || c.dsisr == 0x02400000;
    EXPECT_EQ(quiet.pending() != nullptr, always) << c.name;
  }
}

// ---------------------------------------------------------------------------
// The caches and R/C.

TEST(TranslatePath, LoadMissSetsReferenceOnceThenHitsWriteNothing) {
  Relocated m;
  ASSERT_EQ(m.translate(kEa + 0x10), 0);
  EXPECT_EQ(m.data().ra, kRa + 0x10);
  // The access holds the VSID shifted left by 12, the same form that PTEG_Compute and
  // TLB_FindMapping take.
  EXPECT_EQ(m.data().vsid, kVsid << 12);
  EXPECT_EQ(m.data().xlate_source, 2u);
  // The PTE began with both bits clear, so R comes from this load. C must stay clear because
  // nothing was stored.
  EXPECT_EQ(m.pte_lower() & (PTE_LOWER_R | PTE_LOWER_C), PTE_LOWER_R);
  EXPECT_EQ(m.stat(PPCSTAT_DTLB_MISSES), 1u);
  EXPECT_EQ(m.stat(PPCSTAT_DERAT_MISSES), 1u);

  // The next load hits the ERAT: no SLB, TLB or memory access.
  const uint64_t read = m.stat(PPCSTAT_BYTES_READ), written = m.stat(PPCSTAT_BYTES_WRITTEN);
  ASSERT_EQ(m.translate(kEa + 0x20), 0);
  EXPECT_EQ(m.data().ra, kRa + 0x20);
  EXPECT_EQ(m.stat(PPCSTAT_DERAT_HITS), 1u);
  EXPECT_EQ(m.stat(PPCSTAT_BYTES_READ), read);
  EXPECT_EQ(m.stat(PPCSTAT_BYTES_WRITTEN), written);

  // With the ERATs emptied it hits the TLB and still writes nothing.
  ERAT_Invalidate_Processor(m.thread(), ERAT_REASON_TLBIE, "test");
  // The TLB still holds the translation from the first load. R is already set in the PTE, so no
  // write-back is due and the written count must not move.
  ASSERT_EQ(m.translate(kEa + 0x30), 0);
  EXPECT_EQ(m.stat(PPCSTAT_DTLB_HITS), 1u);
  EXPECT_EQ(m.stat(PPCSTAT_BYTES_WRITTEN), written);
}

// The machine keeps its own counts of the TLB's answers: instruction and
// data sides apart, and page faults only where an interrupt is scheduled.
TEST(TranslatePath, TheMachineCountsTlbHitsMissesAndPageFaults) {
  Relocated m;
  const uint64_t* counts = m.machine()->translation_counts;
  // The counts are running totals, never reset between steps, so each call lists everything since
  // the machine was built.
  auto expect = [&](const char* step, uint64_t ihit, uint64_t imiss, uint64_t dhit, uint64_t dmiss, uint64_t faults) {
    EXPECT_EQ(counts[MACHINE_XLATE_ITLB_HIT], ihit) << step;
    EXPECT_EQ(counts[MACHINE_XLATE_ITLB_MISS], imiss) << step;
    EXPECT_EQ(counts[MACHINE_XLATE_DTLB_HIT], dhit) << step;
    EXPECT_EQ(counts[MACHINE_XLATE_DTLB_MISS], dmiss) << step;
    EXPECT_EQ(counts[MACHINE_XLATE_PAGE_FAULT], faults) << step;
  };
  expect("fresh", 0, 0, 0, 0, 0);
  ASSERT_EQ(m.translate(kEa), 0);
  expect("load, TLB miss", 0, 0, 0, 1, 0);
  // An ERAT hit answers before the TLB is asked, so no counter moves.
  ASSERT_EQ(m.translate(kEa + 8), 0);
  expect("load, ERAT hit", 0, 0, 0, 1, 0);
  ERAT_Invalidate_Processor(m.thread(), ERAT_REASON_TLBIE, "test");
  ASSERT_EQ(m.translate(kEa + 16), 0);
  expect("load, TLB hit", 0, 0, 1, 1, 0);
  ERAT_Invalidate_Processor(m.thread(), ERAT_REASON_TLBIE, "test");
  // The TLB entry was filled by a load, yet it serves the fetch. The entry is shared between the
  // sides; the counters are not.
  ASSERT_EQ(m.translate(kEa, MEM_ACCESS_FETCH), 0);
  expect("fetch, TLB hit", 1, 0, 1, 1, 0);
  ASSERT_EQ(m.translate(kEa + 0x1000, MEM_ACCESS_FETCH), 1);  // no PTE
  expect("fetch, page fault", 1, 1, 1, 1, 1);
  m.discard();
  // The data miss count goes from 1 to 2, but the fault count stays at 1 since no interrupt was
  // scheduled.
  ASSERT_EQ(m.translate(kEa + 0x2000, MEM_ACCESS_LOAD, 4, XLATE_NOEXCEPTION), 1);
  expect("load without exceptions, no PTE", 1, 1, 1, 2, 1);
}

TEST(TranslatePath, StoreThroughATlbEntryWithoutChangeWalksThePageTable) {
  Relocated m;
  // This must be a load: a store here would set C at once, and the path under test would not be
  // reached.
  ASSERT_EQ(m.translate(kEa), 0);  // a load fills the TLB with C clear
  ERAT_Invalidate_Processor(m.thread(), ERAT_REASON_TLBIE, "test");
  xlate_test::Flags flags({DEBUG_XLATE});
  MessageCapture msgs;
  ASSERT_EQ(m.translate(kEa, MEM_ACCESS_STORE), 0);
  EXPECT_TRUE(msgs.contains("TLB hit but C==0 for FORCING PT WALK")) << msgs.text();
  EXPECT_EQ(m.pte_lower() & (PTE_LOWER_R | PTE_LOWER_C), PTE_LOWER_R | PTE_LOWER_C);
  EXPECT_TRUE(m.pte_lower() & PTE_LOWER_M);  // the first change makes the page coherent
  TLB_Struct* tlb = m.cpu()->tlb;
  // The walk must refresh the TLB entry along with the PTE. If C stayed clear in the entry, later
  // stores that reach the TLB would walk the page table again.
  TLB_ENTRY_t* e = TLB_FindMapping(tlb, kVsid << 12, kEa, 12, 0, 28, 0, nullptr);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->pte_lower & (PTE_LOWER_R | PTE_LOWER_C), PTE_LOWER_R | PTE_LOWER_C);
  // And the store now hits the D-ERAT.
  EXPECT_EQ(m.translate(kEa + 4, MEM_ACCESS_STORE), 0);
  // The opening load and the first store both missed, so this one hit belongs to the second store.
  EXPECT_EQ(m.stat(PPCSTAT_DERAT_HITS), 1u);
}

TEST(TranslatePath, SoftwareTlbLoadingDoesNotReadThePageTable) {
  Relocated m;
  m.thread()->LPCR.value = 0x400;
  const uint64_t read = m.stat(PPCSTAT_BYTES_READ);
  // The page does have a valid PTE. The failure comes from leaving the walk to software, which the
  // unchanged read count confirms.
  EXPECT_EQ(m.translate(kEa), 1);
  EXPECT_EQ(m.stat(PPCSTAT_BYTES_READ), read);
  // The replacement hint is left for the software.
  EXPECT_NE(m.thread()->TLB_index_hint.value, 0u);
}

TEST(TranslatePath, WithoutSideEffectsNothingIsRefilledOrMarked) {
  Relocated m;
  const uint64_t read = m.stat(PPCSTAT_BYTES_READ);
  // A store is the strictest choice here, since a normal one would set both R and C and fill the
  // TLB and the D-ERAT.
  ASSERT_EQ(m.translate(kEa, MEM_ACCESS_STORE, 4, XLATE_NOSIDEEFFECT | XLATE_NOEXCEPTION), 0);
  EXPECT_EQ(m.data().ra, kRa);
  EXPECT_GT(m.stat(PPCSTAT_BYTES_READ), read);  // the page table was read
  EXPECT_EQ(m.pte_lower() & (PTE_LOWER_R | PTE_LOWER_C), 0u);
  EXPECT_EQ(TLB_FindMapping(m.cpu()->tlb, kVsid << 12, kEa, 12, 0, 28, 0, nullptr), nullptr);
  EXPECT_EQ(ERAT_Lookup(m.thread(), ERAT_For_Thread(m.thread(), MEM_ACCESS_LOAD), kEa, MEM_ACCESS_LOAD), nullptr);
}

TEST(TranslatePath, TlbieLeavesNoStaleTranslation) {
  Relocated m;
  ASSERT_EQ(m.translate(kEa), 0);
  // The guest remaps the page and invalidates the old translation.
  m.write64(m.pte_address + 8, 0x800000 | 0x2);
  IOPDesc* r = m.record();
  // The operand is the virtual address: the VSID above the 28-bit segment offset. With these
  // constants it is 0x5A50000000 | 0x3000 = 0x5A50003000.
  m.thread()->GPR[3].value = (kVsid << 28) | (kEa & 0x0FFFF000);
  // The instruction is built by hand as primary opcode 31, register 3 in the RB field and extended
  // opcode 306, because the handler is called directly and takes its operand register from this
  // word.
  r->word = (31u << 26) | (3u << 11) | (306u << 1);  // tlbie r3
  EXPECT_EQ(semantic_tlbie(r), 1);
  // The new page gives 0x800000 + 8. A result of 0x400008 would mean that the TLB or the ERAT
  // still served the old mapping.
  ASSERT_EQ(m.translate(kEa + 8), 0);
  EXPECT_EQ(m.data().ra, 0x800008u);
}

TEST(TranslatePath, SlbieLeavesNoStaleTranslation) {
  Relocated m;
  ASSERT_EQ(m.translate(kEa), 0);
  micro_slbie(m.thread(), kEa & SLB_ESID_MASK);
  // The PTE is untouched, so a surviving ERAT entry would let this succeed. With the segment gone,
  // the failure has to be a segment fault and not a page fault.
  EXPECT_EQ(m.translate(kEa), 1);
  ASSERT_NE(m.pending(), nullptr);
  EXPECT_EQ(m.pending()->kind, INTERRUPT_DATA_SEG_FAULT);
}

TEST(TranslatePath, ThirtyTwoBitModeCutsTheEffectiveAddress) {
  Relocated m;
  m.msr(kMsrRelocated & ~MSR_SF);
  ASSERT_EQ(m.translate(0xFFFFFFFF00000000ull | kEa), 0);
  EXPECT_EQ(m.data().ra, kRa);
  EXPECT_EQ(m.data().xlate_ea, kEa);
}

TEST(TranslatePath, ReplacementClassFromTheRangeRecords) {
  Relocated m;
  ThreadState* t = m.thread();
  // Data record 0: enabled, mode 1 (relocated), value 0x20000000, mask 0xF0000000, class 5.
  t->rsr_flag1[1][0] = 1;
  t->rsr_flag2[1][0] = 1;
  t->rsr_base[1][0] = 0x20000000;
  t->rmr_copy[1][0] = 0xF0000000;
  t->cidr_class[1][0] = 5;
  // The record matches because 0x20003000 & 0xF0000000 equals its value 0x20000000, and the access
  // then takes class 5.
  ASSERT_EQ(m.translate(kEa), 0);
  EXPECT_EQ(m.data().ac_attrs, 5u);
  // Real-mode accesses are not matched by a mode-1 record.
  m.msr(MSR_SF | MSR_HV);
  ASSERT_EQ(m.translate(kEa), 0);
  EXPECT_EQ(m.data().ac_attrs, 0u);
}

// ---------------------------------------------------------------------------
// Access rules.

TEST(TranslatePath, ProtectionIndex) {
  // In prot the low two bits are PP, 0x4 is Kp, 0x8 is Ks and 0x20 is the extra PP0 bit. Problem
  // state is judged by Kp and supervisor state by Ks.
  struct Case {
    unsigned prot;
    bool pr, pp3;
    int kind;
    bool allowed;
  };
  const Case cases[] = {
      {0x4 | 0, true, false, MEM_ACCESS_LOAD, false},   // Kp, PP 0
      {0x4 | 0, true, false, MEM_ACCESS_STORE, false},
      {0x4 | 3, true, false, MEM_ACCESS_LOAD, true},    // Kp, PP 3
      {0x4 | 3, true, false, MEM_ACCESS_STORE, false},
      {0x4 | 2, true, false, MEM_ACCESS_STORE, true},   // Kp, PP 2
      {0x8 | 3, false, false, MEM_ACCESS_STORE, false}, // Ks, PP 3
      {0x0 | 2, false, false, MEM_ACCESS_STORE, true},  // key 0, PP 2
      {0x0 | 3, false, false, MEM_ACCESS_STORE, false}, // key 0, PP 3
      {0x20 | 2, false, true, MEM_ACCESS_LOAD, false},  // PP0 with PP_IS_3_BITS
      {0x20 | 2, false, false, MEM_ACCESS_LOAD, true},  // PP0 ignored without it
      {0x2, false, false, MEM_ACCESS_CACHE_TOUCH, false},
  };
  for (const Case& c : cases) {
    Machine m;
    m.option(PROC_OPT_PP_IS_3_BITS, c.pp3);
    m.msr(MSR_SF | (c.pr ? uint64_t{MSR_PR} : uint64_t{0}));
    MemAccess a = MemAccess_Template;
    a.kind = static_cast<uint16_t>(c.kind);
    a.prot = static_cast<uint8_t>(c.prot);
    // Here 1 means allowed, the opposite of translate, where 1 means refused.
    EXPECT_EQ(Check_Page_Protection(m.record(), &a) == 1, c.allowed) << std::hex << c.prot << " kind " << c.kind;
  }
}

TEST(TranslatePath, CacheTouchIsRefusedUnlessProtectionIsSkipped) {
  {
    Relocated m;
    // PP 2 would allow a load or a store, so the refusal is due to the access kind. The DSISR
    // shows the protection code without the store bit.
    EXPECT_EQ(m.translate(kEa, MEM_ACCESS_CACHE_TOUCH), 1);
    ASSERT_NE(m.pending(), nullptr);
    EXPECT_EQ(m.pending()->dsisr, 0x08000000u);
  }
  Relocated n;
  EXPECT_EQ(n.translate(kEa, MEM_ACCESS_CACHE_TOUCH, 4, XLATE_NOPROTECTION), 0);
  EXPECT_EQ(n.data().ra, kRa);
}

// Finds the decoder's record by exact name. Tests attach it to the instruction record because some
// checks depend on which instruction makes the access.
const InstrInfo* Record_Named(const char* name) { return InstrInfo_FindExact(InstrInfo_Static.records, name); }

TEST(TranslatePath, AlignmentRulesOfTheFastPath) {
  Machine m;
  m.msr(MSR_SF | MSR_HV);
  m.record()->info = Record_Named("lwarx");
  ASSERT_NE(m.record()->info, nullptr);
  xlate_test::Flags flags({DEBUG_EXCEPTIONS});
  MessageCapture msgs;
  // 0x1002 is not a multiple of 4, as a word access by lwarx needs.
  EXPECT_EQ(m.translate(0x1002), 1);
  ASSERT_NE(m.pending(), nullptr);
  EXPECT_EQ(m.pending()->kind, INTERRUPT_ALIGNMENT);
  EXPECT_TRUE(msgs.contains("Scheduling ALIGNMENT Interrupt: lmw or stmw not naturally aligned")) << msgs.text();
  m.discard();
  EXPECT_EQ(m.translate(0x1002, MEM_ACCESS_LOAD, 4, XLATE_NOEXCEPTION), 0);  // table A is skipped
}

TEST(TranslatePath, LarxToCacheInhibitedStorage) {
  Relocated m(0x20 | 0x2);  // I
  m.option(PROC_OPT_CACHE_INHIBITED_LSWD_ARX, true);
  m.option(PROC_OPT_CACHE_INHIBITED_LSWD_ARX_CAUSE_DSI, true);
  m.record()->info = Record_Named("lwarx");
  EXPECT_EQ(m.translate(kEa), 1);
  ASSERT_NE(m.pending(), nullptr);
  EXPECT_EQ(m.pending()->kind, INTERRUPT_DATA_STORAGE);
  // This code differs from the 0x08000000 of a protection refusal, although both arrive as data
  // storage interrupts. PP 2 permits the load; the cache-inhibited page together with lwarx is
  // what fails.
  EXPECT_EQ(m.pending()->dsisr, 0x04000000u);
  // R is set even so.
  EXPECT_TRUE(m.pte_lower() & PTE_LOWER_R);
}

TEST(TranslatePath, HidForcingOfCacheInhibition) {
  Machine m;
  m.msr(MSR_SF | MSR_HV);
  m.option(PROC_OPT_RMSC_EXISTS, false);
  m.option(PROC_OPT_WIMG_M_BIT_SUPPORTED, false);
  m.option(PROC_OPT_HID_CACHE_INHIBIT, true);
  // This HID4 bit forces inhibition for data and leaves fetches alone; the HID1 bit set further
  // down does it for fetches. Each translation of the same real address must pick up the current
  // register values.
  m.cpu()->HID4.value = 1ull << 44;
  ASSERT_EQ(m.translate(0x1000), 0);
  EXPECT_TRUE(m.data().wimg & MEM_WIMG_I);
  ASSERT_EQ(m.translate(0x1000, MEM_ACCESS_FETCH), 0);
  EXPECT_FALSE(m.fetch().wimg & MEM_WIMG_I);
  m.cpu()->HID1.value = 1ull << 52;
  ASSERT_EQ(m.translate(0x1000, MEM_ACCESS_FETCH), 0);
  EXPECT_TRUE(m.fetch().wimg & MEM_WIMG_I);
}

// ---------------------------------------------------------------------------
// Page crossing.

TEST(TranslatePath, CrossingWithoutPowerPCV2IsAnAlignmentInterrupt) {
  Machine m;
  m.option(PROC_OPT_POWERPC_V2, false);
  m.msr(MSR_SF | MSR_HV);
  xlate_test::Flags flags({DEBUG_EXCEPTIONS});
  MessageCapture msgs;
  // The access covers 0xFFE to 0x1001 and so passes the 4 KB boundary at 0x1000. The rule holds in
  // real mode too, where no page table is involved.
  EXPECT_EQ(m.translate(0xFFE, MEM_ACCESS_LOAD, 4), 1);
  ASSERT_NE(m.pending(), nullptr);
  EXPECT_EQ(m.pending()->kind, INTERRUPT_ALIGNMENT);
  EXPECT_TRUE(msgs.contains("Scheduling ALIGNMENT Interrupt: Crosses 4K Page Boundary")) << msgs.text();
  EXPECT_EQ(m.data().ea, 0xFFEu);
  EXPECT_EQ(m.data().length, 4);
}

TEST(TranslatePath, CrossingIntoAMappedPageWithPowerPCV2) {
  Relocated m;
  m.option(PROC_OPT_POWERPC_V2, true);
  m.map_page(kVsid, kEa + 0x1000, 0x900000);
  // Status 2 reports success over two pages. Two bytes lie in each page, and since the real pages
  // need not be adjacent, the second one's base, 0x900000, is returned apart from the first
  // address.
  EXPECT_EQ(m.translate(kEa + 0xFFE, MEM_ACCESS_LOAD, 4), 2);
  EXPECT_EQ(m.data().ra, kRa + 0xFFE);
  EXPECT_EQ(m.data().ea, kEa + 0xFFE);
  EXPECT_EQ(m.record()->second_page_ra, 0x900000u);
  EXPECT_EQ(m.pending(), nullptr);
}

TEST(TranslatePath, CrossingIntoAnUnmappedPageFaultsOnTheSecondPage) {
  Relocated m;
  m.option(PROC_OPT_POWERPC_V2, true);
  EXPECT_EQ(m.translate(kEa + 0xFFC, MEM_ACCESS_STORE, 8), 1);
  ASSERT_NE(m.pending(), nullptr);
  EXPECT_EQ(m.pending()->kind, INTERRUPT_DATA_STORAGE);
  // Four of the eight bytes fit in the first page, which is mapped. DAR therefore names the start
  // of the second page, 0x20004000, and not the start of the access.
  EXPECT_EQ(m.pending()->dar, kEa + 0x1000);
  EXPECT_EQ(m.data().ea, kEa + 0xFFC);  // the access is restored
}

TEST(TranslatePath, PageCrossAlignmentOptionRefusesAtOnce) {
  Relocated m;
  m.option(PROC_OPT_POWERPC_V2, true);
  m.option(PROC_OPT_PAGE_CROSS_ALIGNMENT, true);
  m.map_page(kVsid, kEa + 0x1000, 0x900000);
  const uint64_t read = m.stat(PPCSTAT_BYTES_READ);
  // The second page is mapped on purpose: without the option this access would succeed with status
  // 2, as in the earlier crossing test.
  EXPECT_EQ(m.translate(kEa + 0xFFE, MEM_ACCESS_LOAD, 4), 1);
  ASSERT_NE(m.pending(), nullptr);
  EXPECT_EQ(m.pending()->kind, INTERRUPT_ALIGNMENT);
  // Only the first page's group was read.
  EXPECT_EQ(m.stat(PPCSTAT_BYTES_READ) - read, 128u);
}

// ---------------------------------------------------------------------------
// Probe and data translation.

TEST(TranslatePath, ProbeHasNoSideEffects) {
  Relocated m;
  MemAccess a = MemAccess_Template;
  a.ea = 0x70000000;  // no segment
  a.kind = MEM_ACCESS_LOAD;
  // The probe returns 0 on failure and 1 on success, the reverse of translate, and puts the real
  // address into the caller's own access.
  EXPECT_EQ(Address_Translate_Probe(m.record(), &a), 0);
  EXPECT_EQ(m.pending(), nullptr);
  a.ea = kEa + 0x44;
  EXPECT_EQ(Address_Translate_Probe(m.record(), &a), 1);
  EXPECT_EQ(a.ra, kRa + 0x44);
  EXPECT_EQ(m.pte_lower() & PTE_LOWER_R, 0u);
  EXPECT_EQ(TLB_FindMapping(m.cpu()->tlb, kVsid << 12, kEa, 12, 0, 28, 0, nullptr), nullptr);
  EXPECT_EQ(ERAT_Lookup(m.thread(), ERAT_For_Thread(m.thread(), MEM_ACCESS_LOAD), kEa, MEM_ACCESS_LOAD), nullptr);
}

TEST(TranslatePath, ProbeThroughA16GBPage) {
  Machine m;
  m.option(PROC_OPT_DEFINE_PAGE_SIZE_HID_LB, false);
  m.option(PROC_OPT_DEFINE_PAGE_SIZE_OSTREL_FIXED, true);
  m.msr(kMsrRelocated);
  // The sum is 0x7456789AB. A 16 GB page is 0x400000000 bytes, so the page starts at 0x400000000
  // and the offset is 0x3456789AB.
  const uint64_t ea = 0x0000000400000000ull + 0x3456789AB;  // inside one 16 GB page
  m.segment(0, ea, kVsid, SLB_V_L);
  // Under the fixed size rule selector 2 gives a page shift of 34, along with a warning about the
  // index, so messages are captured around the probe.
  m.thread()->slb[0].LP = 2;  // the selector of the 16 GB size
  const PTEG_Addresses g = PTEG_Compute(m.cpu()->SDR1.value, kVsid << 12, ea, 34);
  const uint64_t ea_page = ea & ~((1ull << 34) - 1);
  m.write64(g.primary, (kVsid << 12) | (((ea_page >> 23) & 31) << 7) | PTE_UPPER_V | PTE_UPPER_L);
  m.write64(g.primary + 8, 0x0000001C00000000ull | 0x2);
  MemAccess a = MemAccess_Template;
  a.ea = ea;
  a.kind = MEM_ACCESS_LOAD;
  MessageCapture msgs;
  EXPECT_EQ(Address_Translate_Probe(m.record(), &a), 1);
  EXPECT_EQ(a.page_shift, 34);
  EXPECT_EQ(a.ra & ((1ull << 34) - 1), ea & ((1ull << 34) - 1));
  // The PTE names real page 7, since 0x1C00000000 >> 34 is 7. The result is cut to the real
  // address bits the processor has, so the expected value is masked the same way.
  EXPECT_EQ(a.ra >> 34, (0x0000001C00000000ull >> 34) & (m.cpu()->real_mode_address_mask >> 34));
}

TEST(TranslatePath, DataTranslationWithoutExceptionsDropsThem) {
  Relocated m;
  // ADDRESS_TRANSLATE_DATA takes no address argument; it works on the access held in the
  // instruction record, which is why the fields are filled by hand.
  m.data() = MemAccess_Template;
  m.data().ea = kEa + 0x1000;  // unmapped
  m.data().length = 4;
  m.data().owner = m.record();
  MessageCapture msgs;
  EXPECT_EQ(ADDRESS_TRANSLATE_DATA(m.record(), 0), 1);
  EXPECT_EQ(m.pending(), nullptr);
  // The kind was not set by this test: the call itself makes the access a store, hence the store
  // bit in the DSISR below.
  EXPECT_EQ(m.data().kind, MEM_ACCESS_STORE);
  m.data().ea = kEa + 0x1000;
  EXPECT_EQ(ADDRESS_TRANSLATE_DATA(m.record(), 1), 1);
  ASSERT_NE(m.pending(), nullptr);
  EXPECT_EQ(m.pending()->dsisr, 0x42000000u);
}

// ---------------------------------------------------------------------------
// The effective-address map's fill request and the statistics event.

TEST(TranslatePath, FillRequestAddsTheAccessToTheMap) {
  struct Case {
    const char* name;
    uint32_t request;
    int kind;
    int flags;
    bool filled;
  };
  const Case cases[] = {
      {"data request, data access", 1, MEM_ACCESS_LOAD, 0, true},
      {"fetch request, data access", 3, MEM_ACCESS_LOAD, 0, false},
      {"fetch request, fetch", 3, MEM_ACCESS_FETCH, 0, true},
      {"data request without side effects", 1, MEM_ACCESS_LOAD, XLATE_NOSIDEEFFECT | XLATE_NOEXCEPTION, false},
      {"no request", 0, MEM_ACCESS_LOAD, 0, false},
  };
  for (const Case& c : cases) {
    Relocated m;
    m.thread()->emat_fill_request = c.request;
    ASSERT_EQ(m.translate(kEa, c.kind, 4, c.flags), 0) << c.name;
    emat_s* map = Thread_Get_EMAT(m.thread(), m.thread()->MSR.value, c.kind);
    ASSERT_NE(map, nullptr) << c.name;
    EXPECT_EQ(emat_lookup_segment(map, kEa) != nullptr, c.filled) << c.name;
    // A request is used up by the access that fills the map. One that does not match, or that runs
    // without side effects, leaves it pending for a later access.
    EXPECT_EQ(m.thread()->emat_fill_request == 0, c.filled || c.request == 0) << c.name;
  }
}

TEST(TranslatePath, TlbMissCountsTheStatisticsEvent) {
  Relocated m;
  const ST_EVENT_INFO* event = nullptr;
  // The event's slot number is not fixed, so it is looked up by name in the list of registered
  // events and used below to index the counters.
  for (const ST_EVENT_INFO* e = ST_EventInfo_Head; e; e = e->next)
    if (std::string(e->name) == "tlb-miss") event = e;
  ASSERT_NE(event, nullptr);
  Stats_Enabled = 1;
  ASSERT_EQ(m.translate(kEa), 0);
  // Without this the second load would hit the ERAT and never reach the TLB, and the count would
  // prove nothing about TLB hits.
  ERAT_Invalidate_Processor(m.thread(), ERAT_REASON_TLBIE, "test");
  ASSERT_EQ(m.translate(kEa), 0);  // a TLB hit: not counted again
  Stats_Enabled = 0;
  EXPECT_EQ(ST_Root->slots[event->id].count, 1u);
}

}  // namespace
