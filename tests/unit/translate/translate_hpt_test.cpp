// The hashed page table: group addresses against an independent computation
// from the architecture's hash formula, the search of both groups, the
// reference/change update and the large-page size rules.
#include <gtest/gtest.h>

#include "tests/unit/translate/translate_test_support.h"

namespace {

using xlate_test::kHtab;
using xlate_test::Machine;
using xlate_test::MessageCapture;

// The architecture's PTEG addresses for a 256 MB segment, written from the
// virtual page number as operating systems compute it: VA = VSID || EA[36:63],
// vpn = VA >> 12; hash = (vpn >> 16) XOR ((vpn AND 0xFFFF) >> (p - 12)),
// 39 bits (the VSID's low 39 bits take part); the table has 2^(11 + HTABSIZE) groups of 128 bytes; the
// secondary group uses the one's complement of the hash.
struct Reference {
  uint64_t hash, primary, secondary;
};
Reference Architected_PTEG(uint64_t htaborg, int htabsize, uint64_t vsid, uint64_t ea, int p) {
  const uint64_t vpn = (vsid << 16) | ((ea & 0x0FFFFFFFull) >> 12);
  const uint64_t hash = ((vpn >> 16) ^ ((vpn & 0xFFFFull) >> (p - 12))) & 0x7FFFFFFFFFull;
  const uint64_t groups_mask = (1ull << (11 + htabsize)) - 1;
  return {hash, htaborg + ((hash & groups_mask) << 7), htaborg + ((~hash & groups_mask) << 7)};
}

struct HashCase {
  uint64_t htaborg;
  int htabsize;
  uint64_t vsid;
  uint64_t ea;
  int page_shift;
};

const HashCase kHashCases[] = {
    {0x40000, 0, 0x0, 0x1000, 12},
    {0x40000, 0, 0x1234, 0x10005000, 12},
    {0x100000, 0, 0x7FFFFFFFFF, 0xFFFFF000, 12},            // all 39 VSID bits
    {0x200000, 1, 0xABCDE12345, 0x0FFFF000, 12},            // HTABSIZE 1: 4096 groups
    {0x4000000, 8, 0x1FFFFFFFFFFF, 0x0123456789ABC000, 12}, // VSID bits above 39 ignored
    {0x80000000, 13, 0xC0FFEE, 0x7ABCD000, 12},
    {0x100000, 0, 0x55, 0x0F000000, 24},                    // 16 MB pages
    {0x800000, 4, 0x123456789, 0x3E000000, 24},
    {0x100000, 0, 0x99, 0x0ABC0000, 16},                    // 64 KB pages
    {0x1000000, 6, 0xFEDCBA98, 0x7FFF0000, 16},
};

TEST(TranslateHpt, GroupAddressesMatchTheArchitectedHash) {
  for (const HashCase& c : kHashCases) {
    const uint64_t sdr1 = c.htaborg | static_cast<uint64_t>(c.htabsize);
    const PTEG_Addresses got = PTEG_Compute(sdr1, c.vsid << 12, c.ea, c.page_shift);
    const Reference want = Architected_PTEG(c.htaborg, c.htabsize, c.vsid, c.ea, c.page_shift);
    SCOPED_TRACE(testing::Message() << std::hex << "vsid 0x" << c.vsid << " ea 0x" << c.ea << " p " << std::dec
                                    << c.page_shift << " htabsize " << c.htabsize);
    EXPECT_EQ(got.hash, want.hash);
    EXPECT_EQ(got.primary, want.primary);
    EXPECT_EQ(got.secondary, want.secondary);
  }
}

// The search finds an entry placed at the architected address of either
// group, and reports that address.
TEST(TranslateHpt, SearchFindsEntriesAtTheArchitectedAddresses) {
  for (const HashCase& c : kHashCases) {
    if (c.htaborg + (1ull << (18 + c.htabsize)) > 0x8000000) continue;  // beyond the test machine's RAM
    for (int secondary = 0; secondary < 2; ++secondary) {
      Machine m;
      m.cpu()->SDR1.value = c.htaborg | static_cast<uint64_t>(c.htabsize);
      const Reference ref = Architected_PTEG(c.htaborg, c.htabsize, c.vsid, c.ea, c.page_shift);
      const uint64_t ea_page = c.ea & ~((1ull << c.page_shift) - 1);
      const uint64_t address = (secondary ? ref.secondary : ref.primary) + 3 * 16;
      const uint64_t upper = ((c.vsid << 12) & ~0xFFFull) | (((ea_page >> 23) & 31) << 7) | PTE_UPPER_V |
                             (c.page_shift != 12 ? PTE_UPPER_L : 0) | (secondary ? PTE_UPPER_H : 0);
      m.write64(address, upper);
      m.write64(address + 8, 0x12345000 | 0x192);
      PTE pte{};
      uint64_t found = 0;
      SCOPED_TRACE(testing::Message() << std::hex << "vsid 0x" << c.vsid << " ea 0x" << c.ea << " secondary "
                                      << secondary);
      ASSERT_EQ(Page_Table_Search(m.record(), c.vsid << 12, c.ea, c.page_shift, MEM_ACCESS_LOAD, 0, &pte, &found), 1);
      EXPECT_EQ(found, address);
      EXPECT_EQ(pte.upper, upper);
      EXPECT_EQ(pte.lower, 0x12345000u | 0x192u);
    }
  }
}

TEST(TranslateHpt, EdgeCaseGroupAddressesOfTheSmallestTable) {
  // HTABSIZE 0, HTABORG 0x40000: 0x40000 | ((h << 7) & 0x3FF80) and the complement.
  const uint64_t vsid = 0x2A, ea = 0x3000;
  const PTEG_Addresses g = PTEG_Compute(0x40000, vsid << 12, ea, 12);
  const uint64_t h = (vsid ^ 3) & ((1ull << 39) - 1);
  EXPECT_EQ(g.primary, 0x40000 | ((h << 7) & 0x3FF80));
  EXPECT_EQ(g.secondary, 0x40000 | (~(h << 7) & 0x3FF80));
}

// H must be clear in the primary group and set in the secondary one; the
// software bits never take part; L takes part only with POWERPC_V202.
TEST(TranslateHpt, MatchingRulesOfTheGroups) {
  struct Case {
    const char* name;
    bool in_secondary;
    uint64_t extra_upper;
    bool v202;
    int page_shift;
    bool found;
  };
  const Case cases[] = {
      {"primary entry", false, 0, false, 12, true},
      {"primary entry with H set", false, PTE_UPPER_H, false, 12, false},
      {"secondary entry with H", true, PTE_UPPER_H, false, 12, true},
      {"secondary entry without H", true, 0, false, 12, false},
      {"software bits ignored", false, PTE_UPPER_SW, false, 12, true},
      {"L ignored without V202", false, PTE_UPPER_L, false, 12, true},
      {"L must match with V202", false, PTE_UPPER_L, true, 12, false},
      {"L matches a large search with V202", false, PTE_UPPER_L, true, 24, true},
  };
  for (const Case& c : cases) {
    Machine m;
    m.option(PROC_OPT_POWERPC_V202, c.v202);
    const uint64_t vsid = 0x777, ea = 0x5000000;
    const PTEG_Addresses g = PTEG_Compute(kHtab, vsid << 12, ea, c.page_shift);
    const uint64_t address = c.in_secondary ? g.secondary : g.primary;
    const uint64_t ea_page = ea & ~((1ull << c.page_shift) - 1);
    m.write64(address, (vsid << 12) | (((ea_page >> 23) & 31) << 7) | PTE_UPPER_V | c.extra_upper);
    m.write64(address + 8, 0x2000);
    PTE pte{};
    uint64_t found = 0;
    EXPECT_EQ(Page_Table_Search(m.record(), vsid << 12, ea, c.page_shift, MEM_ACCESS_LOAD, 0, &pte, &found) == 1,
              c.found)
        << c.name;
  }
}

// R/C write-back: only when the lower doubleword changes; a first store
// sets M and drops W unless the page is cache-inhibited.
TEST(TranslateHpt, ReferenceChangeUpdate) {
  struct Case {
    const char* name;
    uint64_t lower;
    int r, c;
    bool no_wimg_change;
    uint64_t want;
    bool written;
  };
  const Case cases[] = {
      {"load sets R", 0x5000, 1, 0, false, 0x5100, true},
      {"R already set: nothing written", 0x5100, 1, 0, false, 0x5100, false},
      {"store sets R, C and M", 0x5000, 1, 1, false, 0x5190, true},
      {"store clears W when not inhibited", 0x5040, 1, 1, false, 0x5190, true},
      {"store keeps W when inhibited", 0x5060, 1, 1, false, 0x51F0, true},
      {"C already set: no WIMG change", 0x5040 | 0x180, 1, 1, false, 0x51C0, false},
      {"CONFIG_NO_WIMG_RC_CHANGE", 0x5040, 1, 1, true, 0x51C0, true},
  };
  for (const Case& c : cases) {
    Machine m;
    m.option(PROC_OPT_CONFIG_NO_WIMG_RC_CHANGE, c.no_wimg_change);
    const uint64_t pte_ra = kHtab + 0x80;
    m.write64(pte_ra, 0x1);
    m.write64(pte_ra + 8, c.lower);
    const uint64_t written_before = m.stat(PPCSTAT_BYTES_WRITTEN);
    EXPECT_EQ(set_ref_change_bits(m.record(), pte_ra, nullptr, c.r, c.c, 0x1000), 0) << c.name;
    EXPECT_EQ(m.read64(pte_ra + 8), c.want) << c.name;
    EXPECT_EQ(m.stat(PPCSTAT_BYTES_WRITTEN) != written_before, c.written) << c.name;

    // The same with a copy: the copy holds the new value too.
    m.write64(pte_ra + 8, c.lower);
    PTE copy{1, c.lower};
    EXPECT_EQ(set_ref_change_bits(m.record(), pte_ra, &copy, c.r, c.c, 0x1000), 0) << c.name;
    EXPECT_EQ(copy.lower, c.want) << c.name;
  }
  Machine m;
  EXPECT_EQ(set_ref_change_bits(m.record(), 0, nullptr, 1, 1, 0), 0);  // no PTE address: nothing
}

TEST(TranslateHpt, LargePageSizes) {
  struct Case {
    const char* name;
    bool hid_lb, fixed;
    uint64_t hid6;
    int lp;
    int slb_shift, pte_shift;
    const char* warning;
  };
  const Case cases[] = {
      {"HID_LB field 1 for odd LP", true, false, 0x0000100000000000ull, 1, 20, 20, nullptr},
      {"HID_LB field 0 for even LP", true, false, 0x0000100000000000ull, 0, 24, 24, nullptr},
      {"HID_LB field 2", true, false, 0x0000800000000000ull, 0, 16, 16, nullptr},
      {"fixed LP 1", false, true, 0, 1, 16, 16, nullptr},
      {"fixed LP 2", false, true, 0, 2, 34, 34, "large page size index (2) greater than 1"},
      {"fixed LP 3", false, true, 0, 3, 24, 24, "illegal SLBE LP field of 3"},
      {"fixed wins for the SLB", true, true, 0x0000100000000000ull, 1, 16, 20, nullptr},
      {"neither option", false, false, 0, 0, 24, 24, "default SLBE Large Page value of 16 MB"},
  };
  for (const Case& c : cases) {
    Machine m;
    m.option(PROC_OPT_DEFINE_PAGE_SIZE_HID_LB, c.hid_lb);
    m.option(PROC_OPT_DEFINE_PAGE_SIZE_OSTREL_FIXED, c.fixed);
    m.cpu()->HID6.value = c.hid6;
    MessageCapture msgs;
    EXPECT_EQ(SLB_Large_Page_Shift(m.record(), 1, c.lp), c.slb_shift) << c.name;
    if (c.warning) {
      EXPECT_TRUE(msgs.contains(c.warning)) << c.name << ": " << msgs.text();
    }
    EXPECT_EQ(PTE_Large_Page_Shift(m.record(), c.lp), c.pte_shift) << c.name;
    EXPECT_EQ(SLB_Large_Page_Shift(m.record(), 0, c.lp), 12) << c.name;
  }
}

TEST(TranslateHpt, ReservedHidLargePageValueIsAFatalError) {
  Machine m;
  m.option(PROC_OPT_DEFINE_PAGE_SIZE_HID_LB, true);
  m.option(PROC_OPT_DEFINE_PAGE_SIZE_OSTREL_FIXED, false);
  m.cpu()->HID6.value = 0x0000300000000000ull;  // odd LP field 3
  MessageCapture msgs;
  EXPECT_EQ(SLB_Large_Page_Shift(m.record(), 1, 1), 12);
  EXPECT_TRUE(msgs.contains("illegal HID_LB1 value of 0x3")) << msgs.text();
}

TEST(TranslateHpt, ActualPageSizeMustAgreeWithTheSegment) {
  Machine m;
  m.option(PROC_OPT_DEFINE_PAGE_SIZE_HID_LB, false);
  m.option(PROC_OPT_DEFINE_PAGE_SIZE_OSTREL_FIXED, true);
  SLB_Entry slb{};
  slb.L = 1;
  int shift = 0;
  PTE pte{PTE_UPPER_L | PTE_UPPER_V, 0x1000};  // one trailing one bit: LP 1, 64 KB
  EXPECT_EQ(Compute_actual_page_size(m.record(), &m.data(), &slb, &pte, 16, &shift), 0);
  EXPECT_EQ(shift, 16);
  MessageCapture msgs;
  EXPECT_EQ(Compute_actual_page_size(m.record(), &m.data(), &slb, &pte, 24, &shift), 1);
  EXPECT_TRUE(msgs.contains("for L=1, PTE entry page size (16) not the same as SLB page size (24)")) << msgs.text();
  slb.L = 0;
  EXPECT_EQ(Compute_actual_page_size(m.record(), &m.data(), &slb, &pte, 24, &shift), 0);
  EXPECT_EQ(shift, 12);
}

TEST(TranslateHpt, CountTrailingOnes) {
  EXPECT_EQ(count_trailing_ones(0), 0);
  EXPECT_EQ(count_trailing_ones(1), 1);
  EXPECT_EQ(count_trailing_ones(0xB), 2);
  EXPECT_EQ(count_trailing_ones(0xFF), 8);
  EXPECT_EQ(count_trailing_ones(~0ull), 64);
}

TEST(TranslateHpt, IncompatibleSdr1Warns) {
  Machine m;
  m.cpu()->SDR1.value = 0x140000 | 1;  // HTABORG has bit 18 inside the HTABSIZE 1 hash range
  MessageCapture msgs;
  PTE pte{};
  uint64_t found = 0;
  Page_Table_Search(m.record(), 0x1000, 0x1000, 12, MEM_ACCESS_LOAD, 0, &pte, &found);
  EXPECT_TRUE(msgs.contains("SDR1 HTABORG and HTABSIZE are incompatible.")) << msgs.text();
}

}  // namespace
