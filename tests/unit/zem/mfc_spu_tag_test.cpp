// The SPU's tag groups: the tag update requests answered on MFC_RdTagStat
// (immediate, any, all, and the value 3 by chip version), and the
// multisource sync request waiting for the gets queued before it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/utils/guest_endian.h"
#include "tests/support/message_capture.h"
#include "tests/unit/zem/mfc_test_rig.h"
#include "zem/apu/apu_record.h"
#include "zem/chip/mfc/mfc_dmaq.h"
#include "zem/chip/vorn_chip.h"

using pell_test::MessageCapture;
using zem_test::Contains;
using zem_test::MfcRig;
using zem_test::kPriv1;
using zem_test::kPriv2;

namespace {

// Queues commands on one SPE's MFC, calls the tag update and multisource sync request functions
// directly, and reads the answers from the SPU's channel records. Where a request has to wait, the
// queue is suspended before the commands go in, so they stay outstanding. Lifting the suspension
// and draining completes them, which lets a test check the answer on both sides of completion.
constexpr uint32_t kNone = 0xFFFFFFFFu;

class TagFixture : public MfcRig {
 public:
  explicit TagFixture(const pell_test::Keys& keys = {}) : MfcRig(keys) { write(kPriv1, 8, 0x21); }
  APU_t* spu() const { return mfc()->spu; }
  // MFC_RdTagStat as the SPU's rdch takes it.
  uint32_t tag_status() {
    // A count of zero means no answer has arrived, which is different from an answer of 0.
    SPU_ChannelRec& rec = spu()->channel[24];
    if (rec.count <= 0) return kNone;
    // Reading uses the answer up, so a later call returns kNone unless a new one has been
    // delivered.
    rec.count = 0;
    return guest::ld32(rec.data);
  }
  void suspend(bool on) { write(kPriv2 + 0x3000, 8, on ? 1 : 0); }
};

// Tag 1 complete, tag 2 busy with a queued GET, mask 0x6.
TEST(MfcSpuTags, UpdateRequestsAnswerByTheirKind) {
  struct Case {
    const char* what;
    uint32_t mask;
    uint32_t request;
    uint32_t at_once;      // kNone: no answer until tag 2 completes
    uint32_t after_drain;  // the answer once it has, kNone: none
  } cases[] = {
      {"any", 0x6, 1, 0x2, kNone},
      {"all", 0x6, 2, kNone, 0x6},
      {"immediate", 0x6, 0, 0x2, kNone},
      {"immediate with mask 0", 0, 0, 0, kNone},
      {"3 from version 2.0", 0x6, 3, 0x2, kNone},
      {"all of a busy tag only", 0x4, 2, kNone, 0x4},
  };
  // Mask 0x6 covers tags 1 and 2. With tag 2 busy only 0x2 is complete, so "any" answers 0x2 at
  // once, while "all" stays silent until the drain and then gives 0x6.
  for (const Case& c : cases) {
    TagFixture f;
    f.suspend(true);
    ASSERT_TRUE(f.submit_spu({0x100, 0x20000, 16, 2, 0x40})) << c.what;
    f.mfc()->dmaq.tag_mask = c.mask;
    f.spu()->channel[23].count = 0;  // the SPU's wrch took it
    MFC_TagUpdateRequest(f.mfc(), c.request);
    EXPECT_EQ(f.tag_status(), c.at_once) << c.what;
    // The request slot comes back at once even when the answer itself is still outstanding.
    EXPECT_EQ(f.spu()->channel[23].count, 1) << c.what;
    f.suspend(false);
    f.drain();
    EXPECT_EQ(f.mfc()->dmaq.spu_queue.count, 0) << c.what;
    EXPECT_EQ(f.tag_status(), c.after_drain) << c.what;
    EXPECT_EQ(f.mfc()->dmaq.tag_update_pending, 0u) << c.what;
  }
}

TEST(MfcSpuTags, ValueThreeIsFatalBeforeVersionTwo) {
  TagFixture f(pell_test::Keys{{"processor/chip_version", "DD1.0"}});
  MessageCapture capture;
  MFC_TagUpdateRequest(f.mfc(), 3);
  EXPECT_TRUE(Contains(capture.fatals(), "SPE0: CH_MFC_TAG_UPDATE w/ unknown value written!"));
  EXPECT_EQ(f.tag_status(), kNone);
}

TEST(MfcSpuTags, ConditionalRequestOverAPendingOneWarns) {
  TagFixture f;
  f.suspend(true);
  ASSERT_TRUE(f.submit_spu({0x100, 0x20000, 16, 2, 0x40}));
  // The mask names only the busy tag, so the "all" request below cannot be answered and stays
  // pending.
  f.mfc()->dmaq.tag_mask = 0x4;
  MFC_TagUpdateRequest(f.mfc(), 2);
  MessageCapture capture;
  MFC_TagUpdateRequest(f.mfc(), 1);
  EXPECT_TRUE(Contains(capture.warnings(), "SPE0: Conditional tag update request made with a request pending"));
  // Drops the warning just checked, so the next check sees only what the immediate request
  // reports.
  capture.clear();
  MFC_TagUpdateRequest(f.mfc(), 0);
  EXPECT_TRUE(capture.warnings().empty());
  // Tag 2 is still busy, so the immediate answer is 0 and not kNone.
  EXPECT_EQ(f.tag_status(), 0u);
}

TEST(MfcSpuTags, MultisourceSyncWaitsForTheGetsBeforeIt) {
  struct Case {
    const char* what;
    std::vector<zem_test::Command> spu_queued;
    std::vector<zem_test::Command> proxy_queued;
    bool at_once;
  } cases[] = {
      {"nothing queued", {}, {}, true},
      {"only puts", {{0x100, 0x20000, 16, 1, 0x20}}, {{0x200, 0x21000, 16, 1, 0x20}}, true},
      {"an SPU get", {{0x100, 0x20000, 16, 1, 0x40}}, {}, false},
      {"a proxy get list", {}, {{0x100, 0x2000, 8, 1, 0x44}}, false},
  };
  for (const Case& c : cases) {
    TagFixture f;
    // The single 8-byte element read by the proxy get list, whose ea is 0x2000: size 16 in the
    // high word, address 0x20000 in the low word.
    f.write(zem_test::kBase + 0x2000, 8, (16ull << 32) | 0x20000);
    f.suspend(true);
    for (const auto& cmd : c.spu_queued) ASSERT_TRUE(f.submit_spu(cmd)) << c.what;
    for (const auto& cmd : c.proxy_queued) ASSERT_EQ(f.submit(cmd), 0u) << c.what;
    // Saved before the slot is taken, to show at the end that the channel started with a count of
    // 1.
    const int32_t before = f.spu()->channel[9].count;
    f.spu()->channel[9].count = 0;  // the SPU's wrch took it
    MFC_MSSyncRequest(f.mfc());
    // Queued puts do not hold the sync back; a get in either queue does, and the event bit follows
    // the count.
    EXPECT_EQ(f.spu()->channel[9].count, c.at_once ? 1 : 0) << c.what;
    EXPECT_EQ(f.spu()->event_status & 0x1000, c.at_once ? 0x1000u : 0u) << c.what;
    f.suspend(false);
    f.drain();
    EXPECT_EQ(f.spu()->channel[9].count, 1) << c.what;
    EXPECT_EQ(f.mfc()->dmaq.ms_sync_pending, 0u) << c.what;
    EXPECT_EQ(before, 1) << c.what;
  }
}

}  // namespace
