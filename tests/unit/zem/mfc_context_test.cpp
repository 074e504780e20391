// An SPE context switch as an operating system does it through the PRIV2
// area: the queues suspended, their save words read from MFC_CQ_SR, the
// queues purged and the words written back; and the SPU command channels
// saved and restored through MFC_CSR_TSQ, MFC_CSR_CMD1 and MFC_CSR_CMD2 and
// the channel index, count and data registers.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "common/utils/guest_endian.h"
#include "tests/support/message_capture.h"
#include "tests/unit/zem/mfc_test_rig.h"
#include "zem/apu/apu_record.h"
#include "zem/chip/mfc/mfc.h"
#include "zem/chip/mfc/mfc_channels.h"
#include "zem/chip/mfc/mfc_dmaq.h"
#include "zem/chip/vorn_chip.h"

using pell_test::MessageCapture;
using zem_test::Command;
using zem_test::Contains;
using zem_test::kPriv1;
using zem_test::kPriv2;
using zem_test::MfcRig;

namespace {

constexpr uint64_t kSpuSave = kPriv2 + 0x2000;
constexpr uint64_t kProxySave = kPriv2 + 0x2200;
constexpr uint64_t kCntl = kPriv2 + 0x3000;

// The save words' layout, written out from the register description: bit 0
// is the most significant bit of the 64-bit word, and a field covers the
// bits from `first` to `last`.
struct Field {
  int first;
  int last;
  uint64_t value;
};
uint64_t Pack(std::initializer_list<Field> fields) {
  uint64_t word = 0;
  for (const Field& f : fields) {
    const int width = f.last - f.first + 1;
    EXPECT_LT(f.value, 1ull << width) << "field " << f.first << "-" << f.last;
    word |= f.value << (63 - f.last);
  }
  return word;
}

MFC_DMAQEntry* Pool(MFC_DMAQueue& q, int index) {
  return reinterpret_cast<MFC_DMAQEntry*>(q.entries + q.entry_size * static_cast<size_t>(index));
}

std::vector<int> QueueOrder(const MFC_DMAQueue& q) {
  std::vector<int> order;
  for (MFC_QEntry* h = q.head; h; h = h->next) order.push_back(h->index);
  return order;
}

// Every word of a queue's save area, entry 0 word 0 first (which marks it).
std::vector<uint64_t> SaveArea(MfcRig& f, uint64_t base, int entries) {
  std::vector<uint64_t> words;
  for (int i = 0; i < entries * 4; ++i) words.push_back(f.read(base + 8u * static_cast<uint64_t>(i), 8));
  return words;
}

void RestoreArea(MfcRig& f, uint64_t base, const std::vector<uint64_t>& words) {
  for (size_t i = 0; i < words.size(); ++i) f.write(base + 8u * i, 8, words[i]);
}

class ContextFixture : public MfcRig {
 public:
  ContextFixture() {
    // The source data of the gets.
    for (uint64_t i = 0; i < 256; ++i) poke(0x10000 + i, static_cast<uint8_t>(i ^ 0x5A));
  }
  void poke(uint64_t address, uint8_t value) {
    ASSERT_EQ(Write_Mapped_Memory_Reg(thread_client(), address, 1, value, MEMMAP_KIND_PROCESSOR, 0), 1);
  }
  uint8_t ls(uint32_t at) const { return mfc()->spu->ls[at]; }
};

// Three proxy commands queued behind a suspension: a GET, a PUT and a GETL.
void QueueThree(ContextFixture& f) {
  f.write(kCntl, 8, 1);
  EXPECT_EQ(f.submit({0x100, 0x10000, 0x80, 3, 0x40}), 0u);
  EXPECT_EQ(f.submit({0x400, 0x20010, 0x10, 7, 0x20}), 0u);
  EXPECT_EQ(f.submit({0x800, 0x12345000, 0x18, 3, 0x44}), 0u);
}

TEST(MfcContext, SaveWordsPackEachQueuedEntryWithItsPosition) {
  ContextFixture f;
  QueueThree(f);
  SPUComplexData* m = f.mfc();
  MFC_DMAQueue& q = m->dmaq.proxy_queue;
  const std::vector<int> order = QueueOrder(q);
  ASSERT_EQ(order.size(), 3u);
  const std::vector<uint64_t> words = SaveArea(f, kProxySave, q.capacity);
  struct Want {
    uint32_t lsa;
    uint64_t ea;
    uint32_t size;
    uint32_t tag;
    uint32_t opcode;
    bool list;
  } wants[] = {
      {0x100, 0x10000, 0x80, 3, 0x40, false},
      {0x400, 0x20010, 0x10, 7, 0x20, false},
      {0x800, 0x12345000, 0x18, 3, 0x44, true},
  };
  for (int position = 0; position < 3; ++position) {
    const int index = order[static_cast<size_t>(position)];
    const MFC_DMAQEntry* e = Pool(q, index);
    const Want& w = wants[position];
    const bool list = w.list;
    const uint64_t* got = &words[static_cast<size_t>(index) * 4];
    EXPECT_EQ(got[0], Pack({{0, 14, (e->list_addr & 0x3FFFF) >> 3},
                            {15, 26, e->list_count},
                            {27, 34, w.opcode},
                            {35, 39, w.tag},
                            {40, 40, list && e->list_count >= 2 ? 1u : 0u}}))
        << position;
    EXPECT_EQ(got[1], Pack({{0, 51, e->ea >> 12}})) << position;
    const uint32_t size = e->size;
    EXPECT_EQ(got[2], Pack({{0, 13, e->lsa >> 4},
                            {14, 24, size >= 16 ? size / 16 : size},
                            {25, 36, e->ea & 0xFFF},
                            {38, 38, size >= 16 ? 1u : 0u}}))
        << position;
    EXPECT_EQ(got[3], Pack({{0, 0, e->EA_valid}, {16, 16, 1}, {19, 23, static_cast<uint64_t>(position)}})) << position;
    EXPECT_EQ(e->lsa, w.lsa);
    EXPECT_EQ(e->ea, w.ea);
    EXPECT_EQ(e->size, w.size);
    EXPECT_EQ(e->list_count, list ? w.size / 8 : 0u);
  }
  // Entries not queued are saved inactive.
  for (int index = 0; index < q.capacity; ++index) {
    bool queued = false;
    for (int o : order) queued = queued || o == index;
    if (!queued) {
      EXPECT_EQ(words[static_cast<size_t>(index) * 4 + 3] & Pack({{16, 16, 1}}), 0u) << index;
    }
  }
}

TEST(MfcContext, PurgedQueueComesBackInOrderWithItsTagCountsAndRuns) {
  ContextFixture f;
  QueueThree(f);
  SPUComplexData* m = f.mfc();
  MFC_DMAQueue& q = m->dmaq.proxy_queue;
  const std::vector<int> order = QueueOrder(q);
  const uint32_t tag3 = m->dmaq.proxy_tag_count[3];
  const uint32_t tag7 = m->dmaq.proxy_tag_count[7];
  EXPECT_EQ(tag3, 2u);
  EXPECT_EQ(tag7, 1u);
  const std::vector<uint64_t> words = SaveArea(f, kProxySave, q.capacity);
  f.write(kCntl, 8, 0x8001);  // purge, still suspended
  ASSERT_EQ(q.count, 0);
  ASSERT_EQ(m->dmaq.proxy_tag_count[3], 0u);
  RestoreArea(f, kProxySave, words);
  EXPECT_EQ(QueueOrder(q), order);
  EXPECT_EQ(m->dmaq.proxy_tag_count[3], tag3);
  EXPECT_EQ(m->dmaq.proxy_tag_count[7], tag7);
  // A second save gives the same words.
  EXPECT_EQ(SaveArea(f, kProxySave, q.capacity), words);
  // The free list holds exactly the rest of the pool.
  int free_entries = 0;
  for (MFC_QEntry* h = q.free_list; h; h = h->next) ++free_entries;
  EXPECT_EQ(free_entries, q.capacity - 3);
  // Resumed, the restored GET moves its data and its tag completes.
  f.write(kCntl, 8, 0);
  f.drain();
  EXPECT_EQ(m->dmaq.proxy_tag_count[7], 0u);
  for (uint32_t i = 0; i < 0x80; ++i) ASSERT_EQ(f.ls(0x100 + i), static_cast<uint8_t>(i ^ 0x5A)) << i;
}

// Commands anywhere in the 256 KB local store come back to the same local-
// store addresses: the save words hold them in quadwords (the list element
// address in doublewords), the low bits following the effective address.
TEST(MfcContext, HighLocalStoreAddressesSurviveTheRoundTrip) {
  struct Case {
    const char* what;
    Command command;
    uint32_t lsa;        // the entry's local-store address after the restore
    uint32_t list_addr;  // and its list address
  } cases[] = {
      {"GET at the top of local store", {0x3F000, 0x10000, 0x80, 1, 0x40}, 0x3F000, 0},
      {"4-byte PUT past 16 KB", {0x2420C, 0x2000C, 4, 2, 0x20}, 0x2420C, 0},
      {"GETL whose list sits past 32 KB", {0x12340, 0x3FF00, 0x10, 3, 0x44}, 0x12340, 0x3FF00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ContextFixture f;
    MFC_DMAQueue& q = f.mfc()->dmaq.proxy_queue;
    f.write(kCntl, 8, 1);
    ASSERT_EQ(f.submit(c.command), 0u);
    const std::vector<uint64_t> words = SaveArea(f, kProxySave, q.capacity);
    f.write(kCntl, 8, 0x8001);
    ASSERT_EQ(q.count, 0);
    RestoreArea(f, kProxySave, words);
    ASSERT_EQ(q.count, 1);
    const auto* e = reinterpret_cast<const MFC_DMAQEntry*>(q.head);
    EXPECT_EQ(e->lsa, c.lsa);
    EXPECT_EQ(e->list_addr, c.list_addr);
    EXPECT_EQ(e->ea, c.command.ea);
    EXPECT_EQ(e->size, c.command.size);
  }
}

TEST(MfcContext, RestoreIntoAQueueNotPurgedWarnsAndLinksEachEntryOnce) {
  ContextFixture f;
  QueueThree(f);
  MFC_DMAQueue& q = f.mfc()->dmaq.proxy_queue;
  const std::vector<int> order = QueueOrder(q);
  const std::vector<uint64_t> words = SaveArea(f, kProxySave, q.capacity);
  MessageCapture capture;
  RestoreArea(f, kProxySave, words);
  EXPECT_TRUE(Contains(capture.warnings(), "SPE0: Restoring dma queue that was not purged."));
  EXPECT_EQ(QueueOrder(q), order);
  EXPECT_EQ(q.count, 3);
  EXPECT_EQ(f.mfc()->dmaq.proxy_tag_count[3], 2u);
  // The links run the same both ways.
  std::vector<int> backwards;
  for (MFC_QEntry* h = q.tail; h; h = h->prev) backwards.insert(backwards.begin(), h->index);
  EXPECT_EQ(backwards, order);
}

TEST(MfcContext, RestoredPositionsThatRepeatKeepPoolOrder) {
  ContextFixture f;
  MFC_DMAQueue& q = f.mfc()->dmaq.proxy_queue;
  std::vector<uint64_t> words(static_cast<size_t>(q.capacity) * 4, 0);
  // Entries 5, 2 and 6 active; 2 and 6 both claim position 0, 5 position 1.
  const uint64_t get = Pack({{15, 26, 0}, {27, 34, 0x40}, {35, 39, 1}});
  for (int index : {2, 5, 6}) {
    words[static_cast<size_t>(index) * 4] = get;
    words[static_cast<size_t>(index) * 4 + 1] = Pack({{0, 51, 0x10}});
    words[static_cast<size_t>(index) * 4 + 2] = Pack({{0, 13, 0x100 >> 4}, {14, 24, 1}, {38, 38, 1}});
    words[static_cast<size_t>(index) * 4 + 3] =
        Pack({{0, 0, 1}, {16, 16, 1}, {19, 23, index == 5 ? 1u : 0u}});
  }
  f.write(kCntl, 8, 1);
  RestoreArea(f, kProxySave, words);
  EXPECT_EQ(QueueOrder(q), (std::vector<int>{2, 6, 5}));
  EXPECT_EQ(f.mfc()->dmaq.proxy_tag_count[1], 3u);
}

TEST(MfcContext, NonsenseWordsAreBoundedWhenRestored) {
  ContextFixture f;
  MFC_DMAQueue& q = f.mfc()->dmaq.proxy_queue;
  MessageCapture capture;
  f.write(kCntl, 8, 1);
  f.write(kProxySave + 0, 8, ~0ull);  // every field of word 0 set
  f.write(kProxySave + 16, 8, ~0ull);  // size 2047 units
  const MFC_DMAQEntry* e = Pool(q, 0);
  EXPECT_EQ(e->list_count, 2048);
  EXPECT_EQ(e->size, 16384);
  EXPECT_EQ(e->tag, 31);
  EXPECT_TRUE(Contains(capture.warnings(), "SPE0: Restored dma queue entry 0 has 4095 list elements, more than 2048; 2048 kept"));
  EXPECT_TRUE(Contains(capture.warnings(), "SPE0: Restored dma queue entry 0 has size 32752, more than 16384; 16384 kept"));
}

TEST(MfcContext, SpuQueueWordsCarryTheTagCountsOfTheirTagPair) {
  ContextFixture f;
  SPUComplexData* m = f.mfc();
  f.write(kCntl, 8, 1);
  ASSERT_TRUE(f.submit_spu({0x100, 0x10000, 0x80, 4, 0x40}));
  ASSERT_TRUE(f.submit_spu({0x200, 0x10080, 0x80, 5, 0x40}));
  ASSERT_TRUE(f.submit_spu({0x300, 0x10100, 0x80, 5, 0x40}));
  EXPECT_EQ(f.submit({0x400, 0x10000, 0x10, 4, 0x40}), 0u);
  MFC_DMAQueue& q = m->dmaq.spu_queue;
  const std::vector<int> order = QueueOrder(q);
  const std::vector<uint64_t> words = SaveArea(f, kSpuSave, q.capacity);
  // Entry 2 holds the counts of tags 4 and 5 whether or not it is queued.
  const uint64_t counts = words[2 * 4 + 3] & Pack({{32, 51, (1ull << 20) - 1}});
  EXPECT_EQ(counts, Pack({{32, 36, 1}, {37, 41, 2}, {42, 45, 1}, {46, 49, 0}}));
  f.write(kCntl, 8, 0x8001);
  RestoreArea(f, kSpuSave, words);
  EXPECT_EQ(QueueOrder(q), order);
  EXPECT_EQ(m->dmaq.spu_tag_count[4], 1u);
  EXPECT_EQ(m->dmaq.spu_tag_count[5], 2u);
}

TEST(MfcContext, SpuCommandChannelsSaveAndRestore) {
  ContextFixture f;
  SPUComplexData* m = f.mfc();
  const uint64_t cmd1 = (0x1230ull << 32) | 0x1;
  const uint64_t cmd2 = (0x10000ull << 32) | (0x80ull << 16) | 6;
  f.write(kPriv2 + 0x5010, 8, cmd1);
  f.write(kPriv2 + 0x5018, 8, cmd2);
  EXPECT_EQ(f.read(kPriv2 + 0x5010, 8), cmd1);
  EXPECT_EQ(f.read(kPriv2 + 0x5018, 8), cmd2);
  struct Channel {
    int number;
    uint32_t value;
  } channels[] = {{16, 0x1230}, {17, 0x1}, {18, 0x10000}, {19, 0x80}, {20, 6}};
  for (const Channel& c : channels) {
    f.write(kPriv2 + 0x4060, 8, static_cast<uint64_t>(c.number));
    EXPECT_EQ(f.read(kPriv2 + 0x4070, 8), c.value) << c.number;
  }
  // The restored parameters are the SPU's next command.
  const uint32_t before = m->dmaq.spu_tag_count[6];
  Func_MFC_Channel_Write(m, 21, 0x40);
  EXPECT_EQ(m->dmaq.spu_tag_count[6], before + 1);
  const auto* e = reinterpret_cast<const MFC_DMAQEntry*>(m->dmaq.spu_queue.tail);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->lsa, 0x1230u);
  EXPECT_EQ(e->ea, 0x100010000ull);
  EXPECT_EQ(e->size, 0x80);
  // The tag mask through the channel data restore.
  f.write(kPriv2 + 0x4060, 8, 22);
  f.write(kPriv2 + 0x4070, 8, 0x40);
  EXPECT_EQ(m->dmaq.tag_mask, 0x40u);
}

TEST(MfcContext, TagStatusRequestWordFollowsTheChipVersion) {
  struct Case {
    const char* version;
    uint64_t written;
    uint64_t read_back;
    uint32_t pending;
  } cases[] = {
      {"DD3.0", 4 | 2, 6, 1},  // an "all" request left waiting
      {"DD3.0", 4 | 0, 0, 0},  // an immediate request cannot wait
      {"DD3.0", 1, 1, 0},
      {"DD1.0", 4 | 2, 0, 1},  // older chips read 0
  };
  for (const Case& c : cases) {
    MfcRig f(pell_test::Keys{{"processor/chip_version", c.version}});
    f.write(kPriv2 + 0x5008, 8, c.written);
    EXPECT_EQ(f.read(kPriv2 + 0x5008, 8), c.read_back) << c.version << " " << c.written;
    EXPECT_EQ(f.mfc()->dmaq.tag_update_pending, c.pending) << c.version << " " << c.written;
  }
}

TEST(MfcContext, InboundMailboxCountOfZeroRaisesMailboxEmpty) {
  MfcRig f;
  f.write(kPriv2 + 0x4060, 8, 29);
  f.write(kPriv2 + 0x4068, 8, 2);
  EXPECT_EQ(f.read(kPriv1 + 0x150, 8) & 16, 0u);
  f.write(kPriv2 + 0x4068, 8, 0);
  EXPECT_EQ(f.read(kPriv1 + 0x150, 8) & 16, 16u);
}

// A list element saved after part of it moved comes back as what is left
// of it, so the rest lands where it belongs and nothing past it is written.
TEST(MfcContext, PartlyMovedListElementResumesWithWhatIsLeft) {
  ContextFixture f;
  SPUComplexData* m = f.mfc();
  APU_t* spu = m->spu;
  guest::st32(spu->ls + 0x3000, 0x100);    // one element: 256 bytes
  guest::st32(spu->ls + 0x3004, 0x10000);  // from 0x10000
  for (uint32_t i = 0x200; i < 0x300; ++i) spu->ls[i] = 0xEE;
  EXPECT_EQ(f.submit({0x100, 0x3000, 8, 2, 0x44}), 0u);
  MFC_DMAQueue& q = m->dmaq.proxy_queue;
  auto* e = reinterpret_cast<MFC_DMAQEntry*>(q.head);
  ASSERT_NE(e, nullptr);
  int progress = 0;
  for (int pass = 0; pass < 10 && e->bytes_done == 0; ++pass) DMAQ_Iterate(m, &progress);
  ASSERT_EQ(e->bytes_done, 128);
  f.write(kCntl, 8, 1);
  const std::vector<uint64_t> words = SaveArea(f, kProxySave, q.capacity);
  f.write(kCntl, 8, 0x8001);
  RestoreArea(f, kProxySave, words);
  ASSERT_EQ(q.count, 1);
  EXPECT_EQ(e->size, 128);
  EXPECT_EQ(e->ea, 0x10080u);
  EXPECT_EQ(e->lsa, 0x180u);
  f.write(kCntl, 8, 0);
  f.drain();
  EXPECT_EQ(q.count, 0);
  for (uint32_t i = 0; i < 0x100; ++i) ASSERT_EQ(f.ls(0x100 + i), static_cast<uint8_t>(i ^ 0x5A)) << i;
  for (uint32_t i = 0x200; i < 0x300; ++i) ASSERT_EQ(f.ls(i), 0xEE) << std::hex << i;
}

}  // namespace
