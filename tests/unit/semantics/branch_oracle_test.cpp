// Branch outcomes against a real PowerPC implementation: the guest program
// tests/guest/branchsys/branch_oracle.S is built at test time, once for
// 64-bit and once for 32-bit big-endian Linux, and run under qemu. It
// executes every bc, bcl, bclr, bclrl, bcctr and bcctrl form (each BO, each
// BI) on rows of CR, CTR and LR values and records what happened; each
// record is replayed here on a thread of a real machine through the branch
// routines, which must agree on taken/not taken, CTR and LR.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/processor/core/decode/decoder.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/registers/msr.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/sem/semantics.h"
#include "common/utils/guest_endian.h"
#include "tests/unit/processor/loop_test_support.h"
#include "tests/unit/semantics/branch_oracle_tools.h"

namespace {

using branchsys_oracle::RunTool;
using branchsys_oracle::ScratchDir;

// One record of the guest's output (eight big-endian doublewords).
struct Outcome {
  uint32_t word;
  uint32_t cr;
  uint64_t ctr_in, lr_in, pc;
  bool taken;
  uint64_t ctr_out, lr_out;
};

constexpr size_t kRecordBytes = 64;
// In every case of the guest the taken target is three instructions past the
// branch (the fall-through path's "li" and "b" lie between).
constexpr uint64_t kTakenOffset = 12;
// (32 BO values x 4 forms of bc and bclr + 16 BO values x 2 forms of bcctr)
// x 32 BI values x 7 input rows.
constexpr size_t kRecords = (32 * 4 + 16 * 2) * 32 * 7;

std::vector<Outcome> Parse(const std::string& bytes) {
  std::vector<Outcome> out;
  for (size_t at = 0; at + kRecordBytes <= bytes.size(); at += kRecordBytes) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data() + at);
    auto field = [&](int i) { return guest::ld64(p + 8 * i); };
    out.push_back({static_cast<uint32_t>(field(0)), static_cast<uint32_t>(field(1)), field(2), field(3), field(4),
                   field(5) != 0, field(6), field(7)});
  }
  return out;
}

// Builds the guest for one target and runs it; the records it printed.
std::vector<Outcome> Oracle(const ScratchDir& dir, bool is_64bit, std::string* error) {
  const std::string source = std::string(PELL_SOURCE_DIR) + "/tests/guest/branchsys/branch_oracle.S";
  const std::string program = dir.file(is_64bit ? "oracle64" : "oracle32");
  std::vector<std::string> cc = {"-nostdlib", "-static", "-o", program, source};
  if (!is_64bit) cc.insert(cc.begin(), "-m32");
  auto built = RunTool(dir, is_64bit ? "cc64" : "cc32", "powerpc64-linux-gnu-gcc", cc);
  if (built.status != 0) {
    *error = "building the guest: " + built.err;
    return {};
  }
  auto ran = RunTool(dir, is_64bit ? "run64" : "run32", is_64bit ? "qemu-ppc64" : "qemu-ppc", {program});
  if (ran.status != 0) {
    *error = "running the guest: status " + std::to_string(ran.status) + " " + ran.err;
    return {};
  }
  return Parse(ran.out);
}

class BranchOracle : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ProcessorState* p = rig_.cpu();
    p->options[PROC_OPT_PC_STICKY] = 0;
    p->options[PROC_OPT_BCCTR_CAN_DECREMENT_CTR] = 0;
    p->options[PROC_OPT_INVALID_FORMS_ARE_ILLEGAL] = 0;
  }

  // Replays one outcome; "" when our routine agrees, else what differs.
  std::string Replay(const Outcome& o, bool is_64bit) {
    ThreadState* t = rig_.thread();
    IOPDesc* r = t->iop;
    t->MSR.value = is_64bit ? (t->MSR.value | MSR_SF) : (t->MSR.value & ~MSR_SF);
    t->CR.value = o.cr;
    t->CTR.value = o.ctr_in;
    t->LR.value = o.lr_in;
    t->PC.value = o.pc;
    r->word = o.word;
    r->fetch.ea = o.pc;
    r->replay = 0;
    r->rename_slots = 0;
    r->info = Decoder_Slot(t->processor->instruction_table, 0, o.word);
    const uint32_t op = o.word >> 26, xo = (o.word >> 1) & 0x3FF;
    Semantic_Fn routine = op == 16 ? &semantic_bc : xo == 16 ? &semantic_bclr : &semantic_bcctr;
    if (r->info->semantic != routine) return std::string("decodes to ") + r->info->name;
    if (routine(r) != 1) return "did not complete";

    const uint64_t width = is_64bit ? ~0ull : 0xFFFFFFFFull;
    std::ostringstream diff;
    if ((r->taken != 0) != o.taken) diff << " taken " << int(r->taken) << " (qemu " << o.taken << ")";
    const uint64_t next = (o.pc + (o.taken ? kTakenOffset : 4)) & width;
    if (t->PC.value != next) diff << std::hex << " PC 0x" << t->PC.value << " (qemu 0x" << next << ")";
    if ((t->CTR.value & width) != (o.ctr_out & width))
      diff << std::hex << " CTR 0x" << t->CTR.value << " (qemu 0x" << o.ctr_out << ")";
    if ((t->LR.value & width) != (o.lr_out & width))
      diff << std::hex << " LR 0x" << t->LR.value << " (qemu 0x" << o.lr_out << ")";
    return diff.str();
  }

  loop_test::Rig rig_;
};

TEST_P(BranchOracle, EveryFormAgreesWithQemu) {
  const bool is_64bit = GetParam();
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  std::string error;
  const std::vector<Outcome> outcomes = Oracle(dir, is_64bit, &error);
  ASSERT_TRUE(error.empty()) << error;
  ASSERT_EQ(outcomes.size(), kRecords);

  int failures = 0, taken = 0;
  for (const Outcome& o : outcomes) {
    taken += o.taken;
    const std::string diff = Replay(o, is_64bit);
    if (diff.empty()) continue;
    if (++failures <= 20)
      ADD_FAILURE() << std::hex << "word 0x" << o.word << " CR 0x" << o.cr << " CTR 0x" << o.ctr_in << " LR 0x"
                    << o.lr_in << ":" << diff;
  }
  EXPECT_EQ(failures, 0);
  // Both outcomes must occur often, or the table tests little.
  EXPECT_GT(taken, static_cast<int>(kRecords / 4));
  EXPECT_LT(taken, static_cast<int>(kRecords * 3 / 4));
}

INSTANTIATE_TEST_SUITE_P(Modes, BranchOracle, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Mode64" : "Mode32"; });

}  // namespace
