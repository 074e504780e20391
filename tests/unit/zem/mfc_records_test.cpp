// The MFC's event-stream records as a reader attached in this process sees
// them: the enqueue of a proxy command, the pieces a GET and a PUT move,
// and the SPU's tag-update request and answer.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/processor/config/mcm_record.h"
#include "common/processor/core/emitter/emitter.h"
#include "common/utils/guest_endian.h"
#include "tests/support/machine_rig.h"
#include "tools/emit_reader/emit_reader.h"
#include "tools/trans_id/trans_id.h"
#include "zem/apu/apu_record.h"
#include "zem/chip/mfc/mfc_dmaq.h"
#include "zem/chip/mfc/mfc_records.h"
#include "zem/chip/vorn_chip.h"

namespace {

// A machine and an event-stream reader share this process, so a test can cause MFC events and read
// the resulting records straight from the ring. A test first calls start with the tags it wants,
// then runs commands with proxy or a direct MFC call, and last picks the records out by tag. No
// simulated time has to pass, because proxy drives the DMA queue itself. The checks compare the
// records' raw fields, and for transaction traces their notes and identifiers, with the steps
// expected.
class StreamMfc : public pell_test::MachineRig {
 public:
  StreamMfc() : MachineRig("m", {}) {}
  // The reader detaches only if it was attached. This body runs before the base class is
  // destroyed, so the machine still exists at that moment.
  ~StreamMfc() {
    if (index_ >= 0 && control_.rData) EMIT_Quit(&control_, index_, 0);
  }
  // The order matters: the emitter is told to expect one reader, the reader attaches under this
  // process's own id, and only when the emitter reports ready are the tags enabled. Any failure
  // before that returns false with no tag enabled.
  bool start(std::initializer_list<int> tags) {
    if (sim_.eval("ereader expect 1") != TCL_OK) return false;
    index_ = EMIT_AttachReader(getpid(), &control_, 0, 0);
    if (index_ < 0 || emitter_ready() != 1) return false;
    for (int t : tags) Emitter_Tag_Enables[t] = 1;
    return true;
  }
  SPUComplexData* mfc() const { return machine()->mcms[0]->chip->spes[0].mfc; }
  // The scan starts at sequence 0, so it is complete as long as a test writes fewer records than
  // the ring has slots. The pointers lead into the ring itself and must not be used after the
  // reader detaches.
  std::vector<const emit_data*> records(int tag) const {
    std::vector<const emit_data*> out;
    for (uint64_t s = 0; s < control_.rData->next_write; ++s)
      if (control_.eData[EMIT_RING_INDEX(s)].tag == tag) out.push_back(&control_.eData[EMIT_RING_INDEX(s)]);
    return out;
  }
  void proxy(uint16_t opcode, uint32_t lsa, uint64_t ea, uint16_t size, uint16_t tag) {
    MFC_CmdParams p{};
    // The reset comes first because it would wipe fields filled in before it.
    MFC_ResetCmdParams(&p, true);
    p.lsa = lsa;
    p.ea = ea;
    p.size = size;
    p.tag = tag;
    p.command = opcode;
    p.spu = mfc()->spe_number;
    p.seq = 5;
    ASSERT_EQ(MFC_ProxyCommandWrite(mfc(), &p), 0u);
    int progress = 0;
    // The queue is iterated until it reports no more work, so the command has finished when this
    // returns. The limit of 100 passes keeps a stuck command from hanging the test.
    for (int pass = 0; pass < 100 && DMAQ_Iterate(mfc(), &progress) != 0; ++pass) {
    }
  }

 private:
  eControl control_{};
  int index_ = -1;
};

// Offsets count from the start of the whole record, header included. The copy through memcpy
// avoids alignment and aliasing trouble when a field is read from raw bytes.
template <typename T>
T At(const emit_data* e, size_t offset) {
  T v;
  std::memcpy(&v, reinterpret_cast<const uint8_t*>(e) + offset, sizeof v);
  return v;
}

TEST(MfcRecords, EnqueueAndPiecesOfAGetAndAPut) {
  StreamMfc f;
  ASSERT_TRUE(f.start({MFC_TAG_ENQUEUE_PROXY, MFC_TAG_MEM_READ, MFC_TAG_MEM_WRITE}));
  f.mfc()->regs.sr1 |= 1;
  f.proxy(MFC_GET, 0x100, 0x10000, 16, 3);
  // LSA 0x108 and EA 0x20008 agree in their low four bits, which an 8-byte transfer needs to pass
  // the alignment check.
  f.proxy(MFC_PUT, 0x108, 0x20008, 8, 4);

  const auto enq = f.records(MFC_TAG_ENQUEUE_PROXY);
  ASSERT_EQ(enq.size(), 2u);
  struct Case {
    uint64_t ea;
    uint32_t size, lsa, opcode, tag;
  };
  const Case cases[] = {{0x10000, 16, 0x100, MFC_GET, 3}, {0x20008, 8, 0x108, MFC_PUT, 4}};
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(enq[i]->cpu, 255);
    EXPECT_EQ(At<uint32_t>(enq[i], 24), 0u);
    EXPECT_EQ(At<uint64_t>(enq[i], 40), cases[i].ea);
    EXPECT_EQ(At<uint32_t>(enq[i], 48), cases[i].size);
    EXPECT_EQ(At<uint32_t>(enq[i], 52), cases[i].lsa);
    EXPECT_EQ(At<uint32_t>(enq[i], 56), cases[i].opcode);
    EXPECT_EQ(At<uint32_t>(enq[i], 60), cases[i].tag);
  }
  const auto reads = f.records(MFC_TAG_MEM_READ);
  ASSERT_EQ(reads.size(), 2u) << "16 bytes in two pieces of 8";
  // The pieces follow each other in address order: 8 bytes at 0x10000, then 8 at 0x10008.
  EXPECT_EQ(At<uint64_t>(reads[0], 32), 0x10000u);
  EXPECT_EQ(At<uint64_t>(reads[1], 32), 0x10008u);
  EXPECT_EQ(At<uint32_t>(reads[1], 40), 8u);
  const auto writes = f.records(MFC_TAG_MEM_WRITE);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(At<uint64_t>(writes[0], 32), 0x20008u);
  EXPECT_EQ(At<uint32_t>(writes[0], 40), 8u);
  EXPECT_TRUE(f.records(MFC_TAG_ENQUEUE_SPU).empty()) << "a tag that is not enabled writes nothing";
}

TEST(MfcRecords, TagUpdateRequestAndAnswer) {
  StreamMfc f;
  ASSERT_TRUE(f.start({MFC_TAG_SPU_TAG_REQUEST, MFC_TAG_SPU_TAG_ANSWER}));
  // The mask 0x6 selects tags 1 and 2. Nothing is queued under either, so the request is answered
  // within the same call and the answer equals the mask.
  f.mfc()->dmaq.tag_mask = 0x6;
  MFC_TagUpdateRequest(f.mfc(), 0);
  const auto req = f.records(MFC_TAG_SPU_TAG_REQUEST);
  ASSERT_EQ(req.size(), 1u);
  EXPECT_EQ(At<uint32_t>(req[0], 28), 0u);
  EXPECT_EQ(At<uint32_t>(req[0], 32), 0x6u);
  const auto ans = f.records(MFC_TAG_SPU_TAG_ANSWER);
  ASSERT_EQ(ans.size(), 1u);
  EXPECT_EQ(At<uint32_t>(ans[0], 28), 0x6u) << "every tag idle";
  EXPECT_EQ(At<uint32_t>(ans[0], 32), 0x6u);
  EXPECT_EQ(At<uint32_t>(ans[0], 36), 1u);
}

// The transaction-trace steps of a command, each a Transaction record under
// the command's identifier from SPE 0 at "DMA": a GET of 256 bytes at
// 0x10080 in two chunks, and a one-element list whose element the issue
// fetches from local store.
TEST(MfcTransactionTrace, StepsOfAGetAndOfAList) {
  // One expected trace record, in the order written. A list command has the address ~0 until its
  // element is fetched, since only the element names an effective address; from then on address
  // and length are the element's, 0x10040 and 16.
  struct Step {
    const char* note;
    uint64_t address;
    int32_t length;
  };
  struct Case {
    const char* what;
    uint16_t opcode;
    uint32_t lsa;
    uint64_t ea;
    uint16_t size;
    const char* name;
    // The GET translates once for both chunks, as 0x10080 and 0x10100 lie in the page at 0x10000.
    // Each chunk has its own Issue, which carries the whole command's 256 bytes, while Unroll
    // carries the 128 of the chunk.
    std::vector<Step> steps;
  } cases[] = {
      {"GET", MFC_GET, 0x100, 0x10080, 256, "GET[0x40]",
       {{"Proxy Enqueue (tag:3)", 0x10080, 256},
        {"Issue", 0x10080, 256},
        {"MMU Translation Complete : PA=0x0000000000010000", 0x10080, 256},
        {"Unroll", 0x10080, 128},
        {"Issue", 0x10080, 256},
        {"Unroll", 0x10100, 128},
        {"Proxy Entry Done", 0x10080, 256}}},
      {"GETL", 0x44, 0x2000, 0x1000, 8, "GETL[0x44]",
       {{"Proxy Enqueue (tag:3)", ~0ull, 8},
        {"Issue", ~0ull, 8},
        {"List Entry Fetched", 0x10040, 16},
        {"Issue", 0x10040, 16},
        {"MMU Translation Complete : PA=0x0000000000010000", 0x10040, 16},
        {"Unroll", 0x10040, 16},
        {"Proxy Entry Done", 0x10040, 16}}},
  };
  for (const Case& c : cases) {
    StreamMfc f;
    ASSERT_TRUE(f.start({TAG_TRANSACTION}));
    f.mfc()->regs.sr1 |= 1;
    // The list element at LS 0x1000: 16 bytes from 0x10040.
    guest::st32(f.mfc()->spu->ls + 0x1000, 16);
    guest::st32(f.mfc()->spu->ls + 0x1004, 0x10040);
    f.proxy(c.opcode, c.lsa, c.ea, c.size, 3);
    const auto records = f.records(TAG_TRANSACTION);
    // The sizes have to match before the loop, which uses one index for both the records and the
    // steps.
    ASSERT_EQ(records.size(), c.steps.size()) << c.what;
    TRID first{};
    std::memcpy(&first, records[0]->payload.transaction.trid, sizeof first);
    for (size_t i = 0; i < records.size(); ++i) {
      const emit_transaction& t = records[i]->payload.transaction;
      EXPECT_EQ(std::string(t.note), c.steps[i].note) << c.what << " " << i;
      EXPECT_EQ(t.address, c.steps[i].address) << c.what << " " << i;
      EXPECT_EQ(t.length, c.steps[i].length) << c.what << " " << i;
      EXPECT_EQ(std::string(t.where), "DMA") << c.what << " " << i;
      EXPECT_EQ(std::string(t.name), c.name) << c.what << " " << i;
      EXPECT_EQ(t.source, 0u) << c.what << " " << i;
      TRID id{};
      std::memcpy(&id, t.trid, sizeof id);
      EXPECT_EQ(id.major, first.major) << c.what << " " << i;
      // Only the last record may carry the done mark, so a reader can tell from the identifier
      // alone when the command has ended.
      EXPECT_EQ(TRID_IsDone(&id), i + 1 == records.size() ? 1 : 0) << c.what << " " << i;
    }
  }
}

// Two commands carry two identifiers.
TEST(MfcTransactionTrace, EachCommandHasItsOwnIdentifier) {
  StreamMfc f;
  ASSERT_TRUE(f.start({TAG_TRANSACTION}));
  f.mfc()->regs.sr1 |= 1;
  f.proxy(MFC_GET, 0x100, 0x10000, 16, 1);
  f.proxy(MFC_PUT, 0x100, 0x20000, 16, 2);
  const auto records = f.records(TAG_TRANSACTION);
  ASSERT_FALSE(records.empty());
  TRID a{};
  TRID b{};
  // The first command runs to its end before the second starts, so the front record belongs to the
  // GET and the back one to the PUT. The name check at the end confirms the latter.
  std::memcpy(&a, records.front()->payload.transaction.trid, sizeof a);
  std::memcpy(&b, records.back()->payload.transaction.trid, sizeof b);
  EXPECT_NE(a.major, b.major);
  EXPECT_EQ(std::string(records.back()->payload.transaction.name), "PUT[0x20]");
}

}  // namespace
