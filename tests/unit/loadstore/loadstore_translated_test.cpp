// Storage accesses through a translated segment: an SLB entry made with
// slbmte and a hashed page table written into guest memory. An access that
// crosses a page writes each page's bytes at that page's real address (every
// byte beyond the first page translated on its own, R and C set in both
// PTEs); the effective-address map filled on the way never keeps a page
// past tlbie or a segment past slbie.
#include "common/emat/emat.h"
#include "common/processor/core/registers/registers.h"
#include "tests/unit/loadstore/loadstore_test_support.h"

namespace {

using ls_test::Bytes;
using ls_test::D;
using ls_test::Flags;
using ls_test::MessageCapture;
using ls_test::Rig;
using ls_test::X;

constexpr uint64_t kHtab = 0x800000;  // 256 KB table (HTABSIZE 0)
constexpr uint64_t kVsid = 0x123;
constexpr uint64_t kSegment = 0x10000000;  // ESID 1

uint64_t Group(uint64_t ea) {
  const uint64_t page_index = (ea & 0x0FFFFFFF) >> 12;
  const uint64_t hash = (kVsid ^ page_index) & ((1ull << 39) - 1);
  return kHtab | ((hash << 7) & 0x3FF80);
}

class TranslatedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t_ = rig_.thread();
    rig_.mode(64);
    rig_.option(PROC_OPT_POWERPC_V2, true);
    rig_.cpu()->SDR1.value = kHtab;
    // slbmte r5,r6: VSID with Ks = Kp = 0, ESID 1 valid in entry 0.
    rig_.gpr(5) = kVsid << 12;
    rig_.gpr(6) = kSegment | 0x8000000;
    ASSERT_EQ(rig_.run(X(402, 5, 0, 6)), 1) << "slbmte";
    t_->MSR.value |= MSR_DR;
  }
  // PTE slot 0 of the primary group: EA page -> RA page, M, read/write.
  void Map(uint64_t ea, uint64_t ra) {
    const uint64_t upper = (kVsid << 12) | (((ea >> 23) & 31) << 7) | 1;
    const uint64_t lower = (ra & ~0xFFFull) | 0x10 | 0x2;
    Bytes pte(16);
    for (int i = 0; i < 8; i++) {
      pte[i] = static_cast<uint8_t>(upper >> (56 - 8 * i));
      pte[8 + i] = static_cast<uint8_t>(lower >> (56 - 8 * i));
    }
    rig_.poke(Group(ea), pte);
  }
  uint64_t Lower(uint64_t ea) const {
    const Bytes b = rig_.peek(Group(ea) + 8, 8);
    uint64_t v = 0;
    for (uint8_t x : b) v = (v << 8) | x;
    return v;
  }
  void Tlbie(uint64_t ea) {
    rig_.gpr(7) = (kVsid << 28) | (ea & 0x0FFFF000);
    ASSERT_EQ(rig_.run(X(306, 0, 0, 7), 0x10100), 1) << "tlbie";
  }
  char* Host(uint64_t pa) const { return MemMap_Resolve(t_->memory_client, pa); }
  emat_s* Map_Of() const { return Thread_Get_EMAT(t_, t_->MSR.value, MEM_ACCESS_LOAD); }

  Rig rig_;
  ThreadState* t_ = nullptr;
};

TEST_F(TranslatedTest, AStoreAcrossTwoPagesWritesEachAtItsOwnRealAddress) {
  Map(kSegment + 0x3000, 0x600000);
  Map(kSegment + 0x4000, 0x650000);
  rig_.fill(0x600FF8, 8, 0xEE);
  rig_.fill(0x650000, 8, 0xEE);
  rig_.gpr(3) = kSegment + 0x3FFC;
  rig_.gpr(4) = 0;
  rig_.gpr(5) = 0x1122334455667788ull;
  MessageCapture messages(MessageCapture::Form::Console);
  {
    Flags xlate({DEBUG_XLATE});
    ASSERT_EQ(rig_.run(X(149, 5, 3, 4)), 1) << messages.text();  // stdx
  }
  EXPECT_EQ(rig_.peek(0x600FF8, 8), (Bytes{0xEE, 0xEE, 0xEE, 0xEE, 0x11, 0x22, 0x33, 0x44}));
  EXPECT_EQ(rig_.peek(0x650000, 8), (Bytes{0x55, 0x66, 0x77, 0x88, 0xEE, 0xEE, 0xEE, 0xEE}));
  for (int i = 0; i < 4; i++) {
    char line[96];
    snprintf(line, sizeof line, "ea=0x%016llX (1 bytes) requested",
             static_cast<unsigned long long>(kSegment + 0x4000 + i));
    EXPECT_TRUE(messages.contains(line)) << line;
  }
  // Both pages referenced and changed.
  EXPECT_EQ(Lower(kSegment + 0x3000) & 0x180, 0x180u);
  EXPECT_EQ(Lower(kSegment + 0x4000) & 0x180, 0x180u);
  // And read back across the boundary.
  rig_.gpr(6) = 0;
  ASSERT_EQ(rig_.run(X(21, 6, 3, 4), 0x10004), 1);  // ldx
  EXPECT_EQ(rig_.gpr(6), 0x1122334455667788ull);
}

TEST_F(TranslatedTest, ASecondPageWithoutAPteFaultsAndTheFirstPageKeepsItsBytes) {
  Map(kSegment + 0x3000, 0x600000);
  rig_.fill(0x600FF8, 8, 0xEE);
  rig_.gpr(3) = kSegment + 0x3FFC;
  rig_.gpr(4) = 0;
  rig_.gpr(5) = 0x1122334455667788ull;
  EXPECT_EQ(rig_.run(X(149, 5, 3, 4)), 0);
  EXPECT_EQ(rig_.pending().kind, INTERRUPT_DATA_STORAGE);
  EXPECT_EQ(rig_.pending().dar, kSegment + 0x4000);
  EXPECT_EQ(rig_.peek(0x600FF8, 8), Bytes(8, 0xEE));
}

TEST_F(TranslatedTest, TlbieDropsTheMappedPageAndANewMappingIsSeenAfterIt) {
  Map(kSegment + 0x3000, 0x600000);
  rig_.poke(0x600010, {0xAA, 0xBB, 0xCC, 0xDD});
  rig_.poke(0x700010, {0x01, 0x02, 0x03, 0x04});
  emat_s* map = Map_Of();
  ASSERT_NE(map, nullptr);
  t_->emat_fill_request = 1;
  rig_.gpr(3) = kSegment + 0x3010;
  ASSERT_EQ(rig_.run(D(32, 6, 3, 0)), 1);  // lwz
  EXPECT_EQ(rig_.gpr(6), 0xAABBCCDDu);
  emat_segment* table = emat_lookup_segment(map, kSegment);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->KNVB_vsid & EMAT_VSID_MASK, kVsid);
  EXPECT_EQ(emat_target<char>(table->pages[3].load), Host(0x600000));

  // The guest remaps the page and invalidates the old translation.
  Map(kSegment + 0x3000, 0x700000);
  Tlbie(kSegment + 0x3000);
  EXPECT_EQ(table->pages[3].load, 0u);
  EXPECT_EQ(table->pages[3].frame, 0u);

  MessageCapture messages(MessageCapture::Form::Console);
  t_->emat_fill_request = 1;
  ASSERT_EQ(rig_.run(D(32, 6, 3, 0)), 1);
  EXPECT_EQ(rig_.gpr(6), 0x01020304u);
  EXPECT_EQ(emat_target<char>(table->pages[3].load), Host(0x700000));
  EXPECT_FALSE(messages.contains("old frame")) << messages.text();
}

TEST_F(TranslatedTest, SlbieDropsTheSegmentFromTheMap) {
  Map(kSegment + 0x3000, 0x600000);
  emat_s* map = Map_Of();
  t_->emat_fill_request = 1;
  rig_.gpr(3) = kSegment + 0x3010;
  ASSERT_EQ(rig_.run(D(32, 6, 3, 0)), 1);
  ASSERT_NE(emat_lookup_segment(map, kSegment), nullptr);
  rig_.gpr(7) = kSegment;
  ASSERT_EQ(rig_.run(X(434, 0, 0, 7), 0x10100), 1) << "slbie";
  EXPECT_EQ(emat_lookup_segment(map, kSegment), nullptr);
  // The segment is gone from the SLB as well: the next access faults.
  EXPECT_EQ(rig_.run(D(32, 6, 3, 0)), 0);
  EXPECT_EQ(rig_.pending().kind, INTERRUPT_DATA_SEG_FAULT);
}

}  // namespace
