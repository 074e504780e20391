// The front end of the cycle-level core on a one-thread machine in the
// CYCLE mode, driven through its own entry points: the decode window and
// its alignment, the microcoded layouts, the two-IOP crack, the illegal
// instruction, the fetch of words with perfect caches, the BTAC bubbles of
// a taken branch, bc+8 fusion, retiring out of order, the trace-driven
// fetch and translation from a ring the test fills, and (on two threads)
// fetch's return from cycles with nothing to fetch.
#include <gtest/gtest.h>

#include "common/caches/cache_core_ports.h"

#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/common/runtime/sim_stop.h"
#include "common/machines/machine/generic_machine.h"
#include "common/machines/machine/machine_modes.h"
#include "common/machines/record/machine_record.h"
#include "common/machines/record/simulation_modes.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/core/interrupts/exception_struct.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/mcm.h"
#include "common/processor/core/processor.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/tracked_alloc.h"
#include "core_config_fixture.h"
#include "cyclesim/core/front/core_crack.h"
#include "cyclesim/core/front/core_fetch.h"
#include "cyclesim/core/front/core_fetch_stage.h"
#include "cyclesim/core/core_pipeline.h"
#include "cyclesim/core/issue/core_regs_sb.h"
#include "cyclesim/core/core_state.h"
#include "cyclesim/core/core_stats.h"
#include "cyclesim/traces/vorbel_loader.h"

namespace core_test {
namespace {

using Keys = std::vector<std::pair<std::string, std::string>>;

// Instruction words.
constexpr uint32_t kAdd = 0x7C632214;          // add r3,r3,r4
uint32_t Mfcr(int rt) { return 0x7C000026u | static_cast<uint32_t>(rt) << 21; }
uint32_t Mtcrf(int rs, int fxm) { return 0x7C000120u | static_cast<uint32_t>(rs) << 21 | static_cast<uint32_t>(fxm) << 12; }
uint32_t Mfxer(int rt) { return 0x7C0102A6u | static_cast<uint32_t>(rt) << 21; }
uint32_t Lswi(int rt, int ra, int nb) {
  return 0x7C0004AAu | static_cast<uint32_t>(rt) << 21 | static_cast<uint32_t>(ra) << 16 | static_cast<uint32_t>(nb) << 11;
}
uint32_t Lswx(int rt, int ra, int rb) {
  return 0x7C00042Au | static_cast<uint32_t>(rt) << 21 | static_cast<uint32_t>(ra) << 16 | static_cast<uint32_t>(rb) << 11;
}
uint32_t Lmw(int rt, int ra, int d) {
  return 0xB8000000u | static_cast<uint32_t>(rt) << 21 | static_cast<uint32_t>(ra) << 16 | (static_cast<uint32_t>(d) & 0xFFFF);
}
uint32_t Lbzux(int rt, int ra, int rb) {
  return 0x7C0000EEu | static_cast<uint32_t>(rt) << 21 | static_cast<uint32_t>(ra) << 16 | static_cast<uint32_t>(rb) << 11;
}
uint32_t Lha(int rt, int ra, int d) {
  return 0xA8000000u | static_cast<uint32_t>(rt) << 21 | static_cast<uint32_t>(ra) << 16 | (static_cast<uint32_t>(d) & 0xFFFF);
}
uint32_t Stbx(int rs, int ra, int rb) {
  return 0x7C0001AEu | static_cast<uint32_t>(rs) << 21 | static_cast<uint32_t>(ra) << 16 | static_cast<uint32_t>(rb) << 11;
}
uint32_t Stbux(int rs, int ra, int rb) {
  return 0x7C0001EEu | static_cast<uint32_t>(rs) << 21 | static_cast<uint32_t>(ra) << 16 | static_cast<uint32_t>(rb) << 11;
}
uint32_t Branch(int32_t offset) { return 0x48000000u | (static_cast<uint32_t>(offset) & 0x03FFFFFC); }
// bc with BO 12 (branch if CR bit set) on CR0[EQ].
uint32_t Bc(int32_t offset) { return 0x41820000u | (static_cast<uint32_t>(offset) & 0xFFFC); }

class CoreFrontTest : public CoreConfigTest {
 protected:
  CycleThreadState* Build(const Keys& keys) {
    pell_test::Keys all = {{"processor/number_of_threads", "1"}, {"core/perfect_erat", "on"}};
    bool configured = false;
    for (const auto& k : keys) configured = configured || k.first == "core/configured";
    if (!configured) all.push_back({"core/configured", "yes"});
    for (const auto& k : keys) all.push_back(k);
    machine_ = sim_.machine("core_front", all);
    if (!machine_) return nullptr;
    Machine_RequestModeSwitch(machine_, SIM_MODE_CYCLE);
    if (machine_->mode != SIM_MODE_CYCLE || !ModelsOf(machine_).threads) return nullptr;
    CycleThreadState* t = ModelsOf(machine_).threads[0];
    t->thread->MSR.value &= ~0x30ull;  // real mode: effective = real addresses
    return t;
  }
  void TearDown() override {
    ICache_lookup_hook = nullptr;
    if (machine_) Machine_Quit(machine_);
    CoreConfigTest::TearDown();
  }
  const InstrInfo* Decode(CycleThreadState* t, uint32_t word) {
    return Decoder_Slot(t->config->instr_table, 0, word);
  }
  // Fills the head entry of the thread's fetch buffer with the words at pc.
  IFBEntry* Fill(CycleThreadState* t, uint64_t base, uint16_t first, const std::vector<uint32_t>& words) {
    IFetchBuffer* f = t->ifb;
    IFBEntry* e = &f->ring[f->tail];
    e->pc = base;
    e->first = first;
    e->end = static_cast<uint16_t>(first + words.size());
    e->valid = 1;
    for (size_t k = 0; k < words.size(); ++k) {
      DecodedInst& d = e->insts[first + k];
      d = DecodedInst{};
      d.word = words[k];
      d.pc = base + 4 * (first + k);
      d.info = Decode(t, words[k]);
      d.bucket = t->bucket;
      e->words[first + k] = words[k];
    }
    ++f->used;
    f->tail = static_cast<uint8_t>((f->tail + 1) & f->ring_mask);
    return e;
  }
  void Poke(uint64_t address, uint32_t word) {
    ASSERT_TRUE(Write_Mapped_Memory_Reg(ModelsOf(machine_).threads[0]->thread->memory_client, address, 4, word, 1, 0));
  }
  GenericMachine* machine_ = nullptr;
};

// ---------------------------------------------------------------------------
// The decode window.

TEST_F(CoreFrontTest, DecodeWindowEndsAtTheGroupAlignment) {
  const struct {
    uint32_t start, width, align, end;
  } cases[] = {
      {2, 4, 4, 4},  // an entry starting at word 2 decodes two instructions
      {0, 4, 4, 4},
      {1, 4, 1, 5},
      {3, 8, 4, 8},
      {5, 4, 8, 8},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IDU_window_end(c.start, c.width, c.align), c.end) << c.start << " " << c.width << " " << c.align;
}

TEST_F(CoreFrontTest, DecodeCycleTakesTheWindowAndMovesTheDecodeAddress) {
  CycleThreadState* t = Build({{"core/insts_per_group", "4"}, {"core/groups_per_cycle", "1"},
                               {"core/nonbrs_per_group", "4"}, {"core/group_pc_align", "16"},
                               {"core/ifb_width", "32"}, {"core/ifetch_width", "32"},
                               {"core/group_slot1_ops", "ALL"}, {"core/group_slot2_ops", "ALL"},
                               {"core/group_slot3_ops", "ALL"},
                               {"core/iq1_size", "4"}, {"core/iq2_size", "4"}, {"core/iq3_size", "4"}});
  ASSERT_NE(t, nullptr);
  IFBEntry* e = Fill(t, 0x1000, 2, {kAdd, kAdd, kAdd, kAdd, kAdd, kAdd});
  const uint32_t end = IDU_window_end(e->first, 4, t->config->group_pc_align);
  IDU_decode(t, e, nullptr, static_cast<int>(end - e->first));
  int filled = 0;
  for (CoreIOP* op : t->decode_slots) filled += op != nullptr;
  EXPECT_EQ(filled, 2);
  EXPECT_EQ(e->first, 4);
  EXPECT_EQ(t->decode_pc, 0x1000u + 16);
  ASSERT_NE(t->decode_slots[0], nullptr);
  EXPECT_EQ(t->decode_slots[0]->pc, 0x1008u);
  EXPECT_EQ(t->decode_slots[1]->pc, 0x100Cu);
  EXPECT_EQ(t->decode_slots[1]->predicted_next_pc, 0x1010u);
  // One group of both operations reached the dispatch queue.
  InstGroup* g = t->ddq->head;
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->count, 2);
  EXPECT_EQ(g->first, t->decode_slots[0]);
  EXPECT_EQ(g->next, nullptr);
}

// ---------------------------------------------------------------------------
// Cracking and microcode.

struct Slot {
  uint32_t slot;
  int code;
  const char* mnemonic;
};

TEST_F(CoreFrontTest, MicrocodeLaysItsOperationsOutByTheInstruction) {
  // The preset profile microcodes these records.
  CycleThreadState* t = Build({{"core/configured", "no"}, {"core/insts_per_group", "5"}, {"core/groups_per_cycle", "1"},
                               {"core/nonbrs_per_group", "4"}, {"core/group_slot1_ops", "ALL"},
                               {"core/group_slot2_ops", "ALL"}, {"core/group_slot3_ops", "ALL"},
                               {"core/group_slot4_ops", "ALL"}});
  ASSERT_NE(t, nullptr);
  const uint32_t P = 5;
  t->thread->XER.value = 0;  // lswx of length 0
  const struct {
    const char* label;
    uint32_t word;
    int used;
    int filled;  // slots that hold an operation
    std::vector<Slot> slots;
  } cases[] = {
      {"mfcr", Mfcr(3), 4, 4, {{0, -3, "mfcr"}, {1, -2, "mfcr"}, {2, -1, "mfcr"}, {3, 0, "mfcr"}}},
      {"mtcrf",
       Mtcrf(3, 0xFF),
       static_cast<int>(P + 4),
       8,
       {{0, -7, "mtcrf"}, {3, -4, "mtcrf"}, {P, -3, "mtcrf"}, {P + 3, 0, "mtcrf"}}},
      {"mfxer",
       Mfxer(3),
       9,
       7,
       {{0, -6, "mfxer"},
        {1, -5, "mfxer"},
        {2, -4, "mfxer_add"},
        {3, -3, "mfxer"},
        {6, -2, "mfxer_add"},
        {7, -1, "mfxer"},
        {8, 0, "mfxer_add"}}},
      // NB 0 is 32 bytes: 2P fillers, then 8 word steps, 4 to a cycle.
      {"lswi NB 0",
       Lswi(5, 4, 0),
       static_cast<int>(2 * P + P + 4),
       static_cast<int>(2 * P + 8),
       {{0, 1, "nop"}, {2 * P - 1, 1, "nop"}, {2 * P, -7, "lswi"}, {2 * P + 3, -4, "lswi"}, {3 * P, -3, "lswi"},
        {3 * P + 3, 0, "lswi"}}},
      {"lswx of length 0", Lswx(5, 4, 6), 1, 1, {{0, 0, "nop"}}},
      {"lmw RT 29", Lmw(29, 1, 0), 3, 3, {{0, -2, "lmw"}, {1, -1, "lmw"}, {2, 0, "lmw"}}},
      // A cracked sequence of the table: its own record, then the records it names.
      {"lbzux", Lbzux(3, 4, 5), 3, 3, {{0, -2, "lbzux"}, {1, -1, "lbzx"}, {2, 0, "x_ls_update"}}},
  };
  for (const auto& c : cases) {
    for (CoreIOP*& s : t->decode_slots) s = nullptr;
    DecodedInst d{};
    d.word = c.word;
    d.pc = 0x2000;
    d.info = Decode(t, c.word);
    ASSERT_NE(d.info, nullptr) << c.label;
    ASSERT_GT(d.info->iops, 2) << c.label;
    EXPECT_EQ(IPipeline_udecode(t, &d, 0), c.used) << c.label;
    int filled = 0;
    for (CoreIOP* op : t->decode_slots) filled += op != nullptr;
    for (const Slot& s : c.slots) {
      CoreIOP* op = t->decode_slots[s.slot];
      ASSERT_NE(op, nullptr) << c.label << " slot " << s.slot;
      EXPECT_EQ(op->iop->crack_position, s.code) << c.label << " slot " << s.slot;
      EXPECT_STREQ(op->info->mnemonic, s.mnemonic) << c.label << " slot " << s.slot;
    }
    // Only the last operation of the instruction moves the PC on.
    CoreIOP* last = t->decode_slots[c.used - 1];
    ASSERT_NE(last, nullptr) << c.label;
    EXPECT_EQ(last->predicted_next_pc, 0x2004u) << c.label;
    if (c.used > 1) {
      CoreIOP* first = t->decode_slots[0];
      EXPECT_EQ(first->predicted_next_pc, 0x2000u) << c.label;
    }
    EXPECT_EQ(filled, c.filled) << c.label;
    for (CoreIOP* op : t->decode_slots)
      if (op) IOP_free(op);
  }
}

TEST_F(CoreFrontTest, MfcrTakesTwoCyclesWhenItMayNotUseSlotTwo) {
  CycleThreadState* t = Build({{"core/configured", "no"}, {"core/insts_per_group", "5"},
                               {"core/groups_per_cycle", "1"}});
  ASSERT_NE(t, nullptr);
  DecodedInst d{};
  d.word = Mfcr(3);
  d.pc = 0x2000;
  d.info = Decode(t, d.word);
  t->config->slot_mask[d.info->optype] &= ~4u;  // the type may not use slot 2
  // Slots 0 and 1, then 0 and 1 of the next cycle (P = 5).
  EXPECT_EQ(IPipeline_udecode(t, &d, 0), 7);
  for (uint32_t s : {0u, 1u, 5u, 6u}) EXPECT_NE(t->decode_slots[s], nullptr) << s;
  for (uint32_t s : {2u, 3u, 4u}) EXPECT_EQ(t->decode_slots[s], nullptr) << s;
  EXPECT_EQ(t->decode_slots[6]->iop->crack_position, 0);
}

TEST_F(CoreFrontTest, TwoOperationCrackSharesTheInstructionAddress) {
  CycleThreadState* t = Build({{"core/insts_per_group", "4"}, {"core/groups_per_cycle", "1"},
                               {"core/nonbrs_per_group", "4"}, {"core/group_slot1_ops", "ALL"},
                               {"core/group_slot2_ops", "ALL"}, {"core/group_slot3_ops", "ALL"},
                               {"core/iq1_size", "4"}, {"core/iq2_size", "4"}, {"core/iq3_size", "4"}});
  ASSERT_NE(t, nullptr);
  const InstrInfo* lha = Decode(t, Lha(3, 1, 8));
  ASSERT_EQ(lha->iops, 2);
  IFBEntry* e = Fill(t, 0x3000, 0, {Lha(3, 1, 8), kAdd});
  IDU_decode(t, e, nullptr, 2);
  CoreIOP* first = t->decode_slots[0];
  CoreIOP* second = t->decode_slots[1];
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_STREQ(first->info->mnemonic, "lha");
  EXPECT_STREQ(second->info->mnemonic, "ld_exts");
  EXPECT_EQ(first->iop->crack_position, -1);
  EXPECT_EQ(second->iop->crack_position, 0);
  EXPECT_EQ(first->predicted_next_pc, 0x3000u);
  EXPECT_EQ(second->predicted_next_pc, 0x3004u);
  EXPECT_EQ(second->iop->sequence, first->iop->sequence + 1);
  ASSERT_NE(t->decode_slots[2], nullptr);
  EXPECT_EQ(t->decode_slots[2]->pc, 0x3004u);
  EXPECT_EQ(t->decode_pc, 0x3008u);
}

// A two-IOP crack needs two neighbouring slots its types may take. With an
// operation list for the first slot alone, a group of four has none: decode
// stops with the instruction's name instead of ending every cycle before it.
TEST_F(CoreFrontTest, TwoOperationCrackThatFitsNoSlotsOfAGroupStopsDecode) {
  CycleThreadState* t = Build({{"core/insts_per_group", "4"}, {"core/groups_per_cycle", "1"},
                               {"core/nonbrs_per_group", "4"}, {"core/iq1_size", "4"}, {"core/iq2_size", "4"},
                               {"core/iq3_size", "4"}});
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(Decode(t, Lha(3, 1, 8))->iops, 2);
  // One IOP fits the first slot: the add is decoded, the lha waits for the
  // next cycle.
  IFBEntry* e = Fill(t, 0x3000, 0, {kAdd, Lha(3, 1, 8)});
  IDU_decode(t, e, nullptr, 2);
  ASSERT_NE(t->decode_slots[0], nullptr);
  EXPECT_EQ(t->decode_slots[0]->pc, 0x3000u);
  EXPECT_EQ(t->decode_slots[1], nullptr);
  EXPECT_EQ(t->decode_pc, 0x3004u);
  EXPECT_DEATH(
      {
        setvbuf(stdout, nullptr, _IONBF, 0);
        dup2(STDERR_FILENO, STDOUT_FILENO);
        IDU_decode(t, e, nullptr, 1);
      },
      "Instr lha fits in no slot of a group.");
}

// Each decoded operation is its unit's producer and consumer: the unit of
// its operation type, which the unit-to-unit delays between two operations
// are read by.
TEST_F(CoreFrontTest, DecodedOperationsTakeTheUnitOfTheirType) {
  CycleThreadState* t = Build({{"core/insts_per_group", "4"}, {"core/groups_per_cycle", "1"},
                               {"core/nonbrs_per_group", "4"}, {"core/group_slot1_ops", "ALL"},
                               {"core/group_slot2_ops", "ALL"}, {"core/group_slot3_ops", "ALL"},
                               {"core/iq1_size", "4"}, {"core/iq2_size", "4"}, {"core/iq3_size", "4"}});
  ASSERT_NE(t, nullptr);
  IFBEntry* e = Fill(t, 0x3000, 0, {Lha(3, 1, 8), kAdd});
  IDU_decode(t, e, nullptr, 2);
  const struct Case {
    int slot;
    const char* mnemonic;
    uint8_t unit;
  } cases[] = {{0, "lha", UNIT_LSU}, {1, "ld_exts", UNIT_FXU}, {2, "add", UNIT_FXU}};
  for (const Case& k : cases) {
    const CoreIOP* x = t->decode_slots[k.slot];
    ASSERT_NE(x, nullptr) << k.mnemonic;
    EXPECT_STREQ(x->info->mnemonic, k.mnemonic);
    EXPECT_EQ(x->unit_type, k.unit) << k.mnemonic;
    EXPECT_EQ(x->unit_kind, k.unit) << k.mnemonic;
  }
}

// An X-form store cracks into its address IOP and the st_data IOP that
// reads RS: the two are linked as a pair (head and tail), and each goes
// into the dispatch queue's groups once. With stores taking an issue slot
// for their data the cracked address IOP is already the pair's head: it
// gets no second data IOP of its own.
TEST_F(CoreFrontTest, XFormStoreLinksItsDataOperationAsThePairsTail) {
  const Keys configs[] = {{}, {{"core/stores_dual_issued", "on"}, {"core/fx_st_take_iq_slot", "on"}}};
  for (const Keys& keys : configs) {
    if (machine_) Machine_Quit(machine_);
    machine_ = nullptr;
    CycleThreadState* t = Build(keys);
    ASSERT_NE(t, nullptr);
    const struct {
      const char* label;
      uint32_t word;
      uint32_t tail_slot;  // of st_data
      int operations;
    } cases[] = {
        {"stbx", Stbx(8, 26, 9), 1, 2},
        {"stbux", Stbux(8, 26, 9), 1, 3},
    };
    for (const auto& c : cases) {
      for (CoreIOP*& s : t->decode_slots) s = nullptr;
      t->ddq->head = t->ddq->tail = nullptr;
      t->ddq->count = 0;
      IFBEntry* e = Fill(t, 0x3000, 0, {c.word});
      IDU_decode(t, e, nullptr, 1);
      CoreIOP* head = t->decode_slots[0];
      CoreIOP* tail = t->decode_slots[c.tail_slot];
      ASSERT_NE(head, nullptr) << c.label;
      ASSERT_NE(tail, nullptr) << c.label;
      EXPECT_STREQ(tail->info->mnemonic, "st_data") << c.label;
      EXPECT_EQ(head->flags & CORE_IOP_PAIR_CODE, CORE_IOP_PAIR_HIGH) << c.label;
      EXPECT_EQ(tail->flags & CORE_IOP_PAIR_CODE, CORE_IOP_PAIR_LOW) << c.label;
      EXPECT_EQ(head->partner, tail) << c.label;
      EXPECT_EQ(tail->partner, head) << c.label;
      EXPECT_FALSE(head->flags & CORE_IOP_DUAL_STORE) << c.label;
      // No operation was made besides the instruction's own: their sequence
      // numbers follow one another.
      for (int k = 1; k < c.operations; ++k)
        EXPECT_EQ(t->decode_slots[k]->sequence, t->decode_slots[k - 1]->sequence + 1) << c.label << " " << k;
      // Every operation of the instruction is in exactly one group.
      std::map<const CoreIOP*, int> seen;
      int walked = 0;
      for (InstGroup* g = t->ddq->head; g && walked < 64; g = g->next)
        for (CoreIOP* op = g->first; op && walked < 64; op = op == g->last ? nullptr : op->group_next, ++walked)
          ++seen[op];
      EXPECT_EQ(static_cast<int>(seen.size()), c.operations) << c.label;
      for (const auto& [op, n] : seen) EXPECT_EQ(n, 1) << c.label << " " << op->info->mnemonic;
      for (int k = 0; k < c.operations; ++k) ASSERT_EQ(seen.count(t->decode_slots[k]), 1u) << c.label << " " << k;
      for (InstGroup* g = t->ddq->head; g;) {
        InstGroup* next = g->next;
        g->next = t->core->free_groups;
        t->core->free_groups = g;
        --t->groups_in_flight;
        g = next;
      }
      t->ddq->head = t->ddq->tail = nullptr;
      t->ddq->count = 0;
      for (int k = 0; k < c.operations; ++k) IOP_free(t->decode_slots[k]);
      t->ifb->used = 0;
      t->ifb->head = t->ifb->tail;
    }
  }
}

// Without cracking, under the preset (whose table forces the operation
// counts, so the cracking rows install their routines first), an X-form
// store is one operation that keeps the address routine of its cracked
// form: it is a whole store (pair code 11), dual issued when stores are, and
// it reads its data register itself.
TEST_F(CoreFrontTest, UncrackedXFormStoreIsAWholeStoreThatReadsItsData) {
  CycleThreadState* t = Build({{"core/configured", "no"}, {"core/no_cracking", "on"}});
  ASSERT_NE(t, nullptr);
  for (CoreIOP*& s : t->decode_slots) s = nullptr;
  t->thread->GPR[8].value = 0x5A;
  IFBEntry* e = Fill(t, 0x3000, 0, {0x7C00012Eu | 8u << 21 | 26u << 16 | 9u << 11});
  IDU_decode(t, e, nullptr, 1);
  CoreIOP* op = t->decode_slots[0];
  ASSERT_NE(op, nullptr);
  EXPECT_EQ(t->decode_slots[1], nullptr);
  EXPECT_EQ(op->flags & CORE_IOP_PAIR_CODE, CORE_IOP_PAIR_CODE);
  EXPECT_TRUE(op->flags & CORE_IOP_DUAL_STORE);
  ASSERT_NE(op->info->cycle_operands, nullptr);
  op->info->cycle_operands(op->iop);
  // The data source (RS, r8) was read through the scoreboard: the value of
  // the register is in the operation's data slot.
  EXPECT_TRUE(op->src_mask & REGSB_SRC_D);
  EXPECT_EQ(op->iop->src_rs, 0x5Au);
  for (InstGroup* g = t->ddq->head; g;) {
    InstGroup* next = g->next;
    g->next = t->core->free_groups;
    t->core->free_groups = g;
    --t->groups_in_flight;
    g = next;
  }
  t->ddq->head = t->ddq->tail = nullptr;
  t->ddq->count = 0;
  IOP_free(op);
}

// The cracked X-form stores: the address operation and the store-data
// operation that reads rS are linked as a pair (codes 10 and 01), the
// address part is no longer a whole dual-issued store, and with one
// operation to a group each operation is handed over in a group of its own,
// once: also with one group a cycle (the snail settings), where the data
// operation's slot is handed over a cycle after its address part.
TEST_F(CoreFrontTest, CrackedStoresLinkTheirDataOperationAndGroupItOnce) {
  for (const Keys& keys : {Keys{{"core/stores_dual_issued", "on"}}, Keys{{"core/chicken_switch", "on"}}}) {
    SCOPED_TRACE(keys[0].first);
    CycleThreadState* t = Build(keys);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->config->insts_per_group, 1);
    const struct {
      const char* label;
      uint32_t word;
      std::vector<std::string> groups;  // mnemonic of each group's one operation
    } cases[] = {
        {"stbx", Stbx(3, 4, 5), {"stbx", "st_data"}},
        {"stbux", Stbux(3, 4, 5), {"stbux", "st_data", "x_agenu"}},
    };
    uint64_t pc = 0x5000;
    for (const auto& c : cases) {
      IFBEntry* e = Fill(t, pc, 0, {c.word});
      IDU_decode(t, e, nullptr, 1);
      std::vector<CoreIOP*> ops;
      for (InstGroup* g = t->ddq->head; g; g = g->next) {
        EXPECT_EQ(g->count, 1u) << c.label;
        for (CoreIOP* x = g->first; x; x = x == g->last ? nullptr : x->group_next) {
          EXPECT_EQ(x->group, g) << c.label;
          ops.push_back(x);
        }
      }
      ASSERT_EQ(ops.size(), c.groups.size()) << c.label;
      for (size_t k = 0; k < ops.size(); ++k) EXPECT_STREQ(ops[k]->info->mnemonic, c.groups[k].c_str()) << c.label;
      CoreIOP* head = ops[0];
      CoreIOP* tail = ops[1];
      EXPECT_EQ(head->flags & CORE_IOP_PAIR_CODE, CORE_IOP_PAIR_HIGH) << c.label;
      EXPECT_EQ(tail->flags & CORE_IOP_PAIR_CODE, CORE_IOP_PAIR_LOW) << c.label;
      EXPECT_FALSE(head->flags & CORE_IOP_DUAL_STORE) << c.label;
      EXPECT_EQ(head->partner, tail) << c.label;
      EXPECT_EQ(tail->partner, head) << c.label;
      // Done with the groups: back to the core's lists.
      while (InstGroup* g = t->ddq->head) {
        t->ddq->head = g->next;
        for (CoreIOP* x = g->first; x;) {
          CoreIOP* next = x == g->last ? nullptr : x->group_next;
          IOP_free(x);
          x = next;
        }
        g->next = t->core->free_groups;
        t->core->free_groups = g;
        if (t->groups_in_flight) --t->groups_in_flight;
      }
      t->ddq->tail = nullptr;
      t->ddq->count = 0;
      pc += 0x100;
    }
    Machine_Quit(machine_);
    machine_ = nullptr;
  }
}

TEST_F(CoreFrontTest, IllegalWordStopsDecodeWithAProgramInterrupt) {
  CycleThreadState* t = Build({});
  ASSERT_NE(t, nullptr);
  IFBEntry* e = Fill(t, 0x4000, 0, {0x00000000u, kAdd});
  IDU_decode(t, e, nullptr, 2);
  EXPECT_EQ(t->decode_slots[0], nullptr);
  EXPECT_EQ(t->ddq->head, nullptr);
  // Nothing in flight: the interrupt is taken at once, at the word's
  // address, and fetch goes on at its vector.
  EXPECT_EQ(t->thread->SRR0.value, 0x4000u);
  EXPECT_EQ(t->thread->PC.value & 0xFFFF, 0x700u);
  EXPECT_EQ(t->fetch_pc, t->thread->PC.value);
  EXPECT_EQ(t->state, CYCLE_STATE_RUNNING);
  EXPECT_EQ(t->stalled_iop, nullptr);
}

// A stalled operation whose record went back to the pool while the thread
// still held its descriptor: resuming the thread frees the descriptor, and
// the pooled record must not hand it to its next operation as well.
TEST_F(CoreFrontTest, ResumingAfterAStallKeepsItsDescriptorOutOfThePooledRecord) {
  CycleThreadState* t = Build({});
  ASSERT_NE(t, nullptr);
  IFBEntry* e = Fill(t, 0x2400, 0, {kAdd});
  CoreIOP* op = IOP_create(t, kAdd, &e->insts[0], 0);
  ASSERT_NE(op, nullptr);
  IOPDesc* stalled = op->iop;
  t->stalled_iop = stalled;
  IOP_free(op);
  ASSERT_EQ(t->core->free_iops, op);
  CycleThread_resume(t, 0);
  EXPECT_EQ(t->stalled_iop, nullptr);
  CoreIOP* again = IOP_create(t, kAdd, &e->insts[0], 0);
  ASSERT_EQ(again, op);
  IOPDesc* other = IOPDesc_Alloc(t->thread);
  EXPECT_NE(again->iop, other);
  IOPDesc_Free(other);
  IOP_free(again);
}

TEST_F(CoreFrontTest, RetiringAnEntryThatIsNotTheHeadIsAnInternalError) {
  CycleThreadState* t = Build({});
  ASSERT_NE(t, nullptr);
  Fill(t, 0x5000, 0, {kAdd});
  IFBEntry* second = Fill(t, 0x5010, 0, {kAdd});
  EXPECT_DEATH(
      {
        // The report goes to the output stream: let the death test see it.
        setvbuf(stdout, nullptr, _IONBF, 0);
        dup2(STDERR_FILENO, STDOUT_FILENO);
        IFB_retire(t, second);
      },
      "IFB_RETIRE: out of order.");
  IFB_retire(t, &t->ifb->ring[0]);
  EXPECT_EQ(t->ifb->head, 1);
  EXPECT_EQ(t->ifb->used, 1);
}

// ---------------------------------------------------------------------------
// Fetch.

TEST_F(CoreFrontTest, PerfectCachesReadTheWordsFromMemory) {
  CycleThreadState* t = Build({{"core/perfect_caches", "on"}});
  ASSERT_NE(t, nullptr);
  Poke(0x6000, kAdd);
  Poke(0x6004, Branch(0x40));
  MemAccess a = MemAccess_Template;
  a.ra = 0x6000;
  a.length = 8;
  uint32_t words[2] = {0xDEADBEEF, 0xDEADBEEF};
  EXPECT_EQ(CycleCore_fetch_words(t, &a, words), 1);
  EXPECT_EQ(words[0], kAdd);
  EXPECT_EQ(words[1], Branch(0x40));
  // Where nothing answers, the words read 0.
  a.ra = 0x7FFF0000000ull;
  EXPECT_EQ(CycleCore_fetch_words(t, &a, words), 1);
  EXPECT_EQ(words[0], 0u);
}

// A fetch reads the page's words as they are now: a store to the page is
// seen, and once the RAM under it is gone the words read as nothing
// answers them (the host page an earlier fetch read holds no longer).
TEST_F(CoreFrontTest, PerfectCachesReadTheWordsOfTheMemoryAsItIsNow) {
  CycleThreadState* t = Build({{"core/perfect_caches", "on"}});
  ASSERT_NE(t, nullptr);
  Poke(0x6000, kAdd);
  MemAccess a = MemAccess_Template;
  a.ra = 0x6000;
  a.length = 4;
  uint32_t word = 0;
  EXPECT_EQ(CycleCore_fetch_words(t, &a, &word), 1);
  EXPECT_EQ(word, kAdd);
  Poke(0x6000, Branch(0x40));
  EXPECT_EQ(CycleCore_fetch_words(t, &a, &word), 1);
  EXPECT_EQ(word, Branch(0x40));
  MemoryMap* map = t->thread->memory_client->mcm->memory_map;
  const MapListElement* ram = MemMap_SearchByAddr(map, 0x6000);
  ASSERT_NE(ram, nullptr);
  const std::string name = ram->name;
  MemMap_Delete(map, name.c_str());
  ASSERT_EQ(MemMap_SearchByAddr(map, 0x6000), nullptr);
  word = 0xDEADBEEF;
  EXPECT_EQ(CycleCore_fetch_words(t, &a, &word), 1);
  EXPECT_EQ(word, 0u);
}

// Each fetch pre-decodes the words it reads: words rewritten at the
// addresses of an earlier fetch decode as the new words.
TEST_F(CoreFrontTest, AFetchDecodesTheWordsItReadsNow) {
  CycleThreadState* t = Build({{"core/perfect_caches", "on"}, {"core/ifetch_width", "16"}});
  ASSERT_NE(t, nullptr);
  const uint64_t pc = 0x8000;
  const std::vector<uint32_t> rounds[] = {
      {kAdd, kAdd, kAdd, kAdd},
      {Lha(3, 4, 8), Stbx(5, 6, 7), kAdd, Lbzux(3, 4, 5)},
      {kAdd, Lha(3, 4, 8), Lbzux(3, 4, 5), Stbx(5, 6, 7)},
  };
  for (const auto& words : rounds) {
    for (size_t k = 0; k < words.size(); ++k) Poke(pc + 4 * k, words[k]);
    CycleCore_flush_fetch_side(t);
    FetchJobState js{};
    FetchJobState_init(&js, t);
    t->fetch_pc = pc;
    t->fetch_pc_valid = 1;
    t->resume_time = 0;
    ASSERT_EQ(IFU_fetch_cycle(t->ifu, t, &js), FETCH_NEXT_CYCLE);
    const IFBEntry& e = t->ifb->ring[t->ifb->head];
    ASSERT_EQ(e.end - e.first, static_cast<int>(words.size()));
    for (size_t k = 0; k < words.size(); ++k) {
      const DecodedInst& d = e.insts[e.first + k];
      EXPECT_EQ(d.word, words[k]) << k;
      EXPECT_EQ(d.info, Decode(t, words[k])) << k << ": " << (d.info ? d.info->mnemonic : "none");
    }
    FetchJobState_free(&js);
  }
}

int MissingLine(CycleThreadState*, const MemAccess*, uint32_t*) { return 0; }

TEST_F(CoreFrontTest, WithoutPerfectCachesAFetchWaitsForItsLine) {
  CycleThreadState* t = Build({{"core/ifetch_width", "16"}});
  ASSERT_NE(t, nullptr);
  Poke(0x6000, kAdd);
  Poke(0x6004, Branch(0x40));
  MemAccess a = MemAccess_Template;
  a.ra = 0x6004;
  a.length = 4;
  uint32_t word = 0xDEADBEEF;
  // A cache-inhibited fetch takes its words from the line the
  // non-cacheable unit brought, once.
  a.wimg = MEM_WIMG_I;
  EXPECT_EQ(CycleCore_fetch_words(t, &a, &word), 0);
  t->ifb->line[1] = 0x12345678;
  t->ifb->uc_pa = 0x6000;
  EXPECT_EQ(CycleCore_fetch_words(t, &a, &word), 1);
  EXPECT_EQ(word, 0x12345678u);
  EXPECT_EQ(t->ifb->uc_pa, ~0ull);
  EXPECT_EQ(CycleCore_fetch_words(t, &a, &word), 0);
  // A cacheable fetch the instruction cache misses waits too.
  a.wimg = 0;
  ICache_lookup_hook = MissingLine;
  EXPECT_EQ(CycleCore_fetch_words(t, &a, &word), 0);
  ICache_lookup_hook = nullptr;
  // Through the caches' adapter a line the L1I does not hold misses too.
  ASSERT_EQ(CacheCore_reaches_caches(t->thread), 1);
  EXPECT_EQ(CycleCore_fetch_words(t, &a, &word), 0);
  // Through the ideal adapter every cacheable fetch hits.
  const CacheCorePorts* saved = CacheCore_Ports;
  CacheCore_Ports = &CacheCore_Ideal_Ports;
  EXPECT_EQ(CycleCore_fetch_words(t, &a, &word), 1);
  CacheCore_Ports = saved;
  EXPECT_EQ(word, Branch(0x40));
}

TEST_F(CoreFrontTest, TakenBranchCostsTheBubblesOfItsBtacLookup) {
  const Keys btac = {{"core/btac_L1_num_sets", "4"},      {"core/btac_L1_set_size", "2"},
                     {"core/btac_L1_tag_bits", "20"},     {"core/btac_L1_target_bits", "30"},
                     {"core/btac_L1_score_bits", "1"},    {"core/btac_table_num_sets", "8"},
                     {"core/btac_table_set_size", "2"},   {"core/btac_table_tag_bits", "20"},
                     {"core/btac_table_target_bits", "30"}, {"core/btac_table_score_bits", "1"},
                     {"core/taken_branch_bubbles", "7"},  {"core/btac_hit_l1_bubbles", "2"},
                     {"core/btac_coverage", "1"},         {"core/perfect_caches", "on"},
                     {"core/bp_type", "Taken"}};
  CycleThreadState* t = Build(btac);
  ASSERT_NE(t, nullptr);
  ASSERT_NE(t->btac, nullptr);
  const uint64_t cycle = CycleCore_ticks_per_cycle(t->config);
  const uint64_t pc = 0x8000;
  Poke(pc, Branch(0x100));
  const struct {
    const char* label;
    int trainings;
    uint32_t bubbles;
  } cases[] = {{"BTAC miss", 0, 7}, {"first-level hit", 2, 2}};
  for (const auto& c : cases) {
    for (int k = 0; k < c.trainings; ++k) BTAC_train(t, 0, pc, pc + 0x100, 1);
    FetchJobState js{};
    FetchJobState_init(&js, t);
    t->fetch_pc = pc;
    t->fetch_pc_valid = 1;
    t->resume_time = 0;
    const uint64_t now = tsim_now(t->core->sim);
    ASSERT_EQ(IFU_fetch_cycle(t->ifu, t, &js), FETCH_NEXT_CYCLE) << c.label;
    EXPECT_EQ(t->fetch_pc, pc + 0x100) << c.label;
    EXPECT_EQ(t->resume_time, now + cycle + c.bubbles * cycle) << c.label;
    FetchJobState_free(&js);
  }
}

TEST_F(CoreFrontTest, WithoutATableTheBtacHitsByItsCoverageRate) {
  const struct {
    const char* coverage;
    std::vector<int> results;
  } cases[] = {
      {"0", {-1, -1, -1, -1}},
      {"0.5", {1, -1, 1, -1}},
      {"0.75", {1, 1, 1, -1, 1}},
  };
  for (const auto& c : cases) {
    CycleThreadState* t = Build({{"core/btac_coverage", c.coverage}});
    ASSERT_NE(t, nullptr) << c.coverage;
    ASSERT_NE(t->btac, nullptr) << c.coverage;
    std::vector<int> got;
    uint64_t target = 0;
    for (size_t k = 0; k < c.results.size(); ++k) got.push_back(CycleCore_btac_lookup(t, 3, 0x1000, &target));
    EXPECT_EQ(got, c.results) << c.coverage;
    Machine_Quit(machine_);
    machine_ = nullptr;
  }
}

TEST_F(CoreFrontTest, StoreHitLoadHintIsKeyedByLineAndThread) {
  CycleThreadState* t = Build({{"core/shl_table_size", "4"}});
  ASSERT_NE(t, nullptr);
  ASSERT_NE(t->core->shl_table, nullptr);
  SHLTable& e = t->core->shl_table[2];
  e.valid = 1;
  e.value = 5;
  e.key = static_cast<uint32_t>((0x12345678 & 0x1FFE0) | t->thread->index);
  e.last_use = 0;
  const struct {
    uint64_t pc;
    int hint;
  } cases[] = {
      {0x12345678, 6},
      {0x12345660, 6},  // the same 32-byte line
      {0x12345680, 0},  // the next line
      {0x22345678, 6},  // the key keeps bits 5 to 16 of the address only
      {0x12355678, 0},  // bit 16 differs
  };
  for (const auto& c : cases) EXPECT_EQ(SHL_lookup(t, c.pc), c.hint) << std::hex << c.pc;
  e.valid = 0;
  EXPECT_EQ(SHL_lookup(t, 0x12345678), 0);
}

// Only a skipped instruction that carries the fusion mark fuses: dispatch
// refuses any other ("IFusion_fuse: iop is unfusable").
TEST_F(CoreFrontTest, BcPlusEightFusesWithTheInstructionItSkips) {
  const struct {
    const char* fusion;
    bool fusable;
    uint64_t next_fetch;
    uint32_t fetched;
    bool fused;
  } cases[] = {{"on", true, 0x9000 + 16, 4, true}, {"on", false, 0x9008, 1, false}, {"off", true, 0x9008, 1, false}};
  for (const auto& c : cases) {
    CycleThreadState* t = Build({{"core/bc_plus_8_fusion", c.fusion}, {"core/perfect_caches", "on"},
                                 {"core/bp_type", "Taken"}, {"core/ifetch_width", "16"}});
    ASSERT_NE(t, nullptr) << c.fusion;
    auto* add = const_cast<InstrInfo*>(Decode(t, kAdd));
    ASSERT_NE(add, nullptr);
    const uint32_t attr = add->attr_bits;
    if (c.fusable) add->attr_bits |= 0x80;
    Poke(0x9000, Bc(8));
    Poke(0x9004, kAdd);
    Poke(0x9008, kAdd);
    Poke(0x900C, kAdd);
    FetchJobState js{};
    FetchJobState_init(&js, t);
    t->fetch_pc = 0x9000;
    t->fetch_pc_valid = 1;
    const uint64_t fused = t->bucket->c.bc8_fusions;
    IFU_fetch_cycle(t->ifu, t, &js);
    add->attr_bits = attr;
    EXPECT_EQ(t->fetch_pc, c.next_fetch) << c.fusion << c.fusable;
    EXPECT_EQ(t->fetch_buffer_entries, c.fetched) << c.fusion << c.fusable;
    ASSERT_NE(t->biq->head, nullptr) << c.fusion;
    EXPECT_EQ(t->biq->head->target, c.fused ? 0x9004u : 0x9008u) << c.fusion << c.fusable;
    EXPECT_EQ(t->bucket->c.bc8_fusions, fused + (c.fused ? 1 : 0)) << c.fusion << c.fusable;
    FetchJobState_free(&js);
    Machine_Quit(machine_);
    machine_ = nullptr;
  }
}

// ---------------------------------------------------------------------------
// The fetch and decode jobs on the machine's kernel.

struct Stopper {
  uint64_t ticks;
  volatile uint32_t* flag;
};
void StopperBody(void* argument) {
  auto* s = static_cast<Stopper*>(argument);
  current_delay_ticks(s->ticks);
  *s->flag = 1;
}

// A fetch past "br_preds_per_cycle" predictions waits a cycle before its
// next branch; a flush during that wait empties the fetch buffer and moves
// fetch, so the fetch must end there: going on, it filled the emptied buffer
// with the old path and moved fetch back onto it, and decode then found an
// entry that was not at its address ("Mismatch between IFB and PC").
struct FetchThenStop {
  CycleThreadState* t;
  FetchJobState* js;
  volatile uint32_t* flag;
};
void FetchThenStopBody(void* argument) {
  auto* f = static_cast<FetchThenStop*>(argument);
  IFU_fetch_cycle(f->t->ifu, f->t, f->js);
  *f->flag = 1;
}
// Runs after the fetch at the same tick (a lower priority), while the
// fetch waits.
struct FlushAt {
  CycleThreadState* t;
  uint64_t pc;
};
void FlushAtBody(void* argument) {
  auto* f = static_cast<FlushAt*>(argument);
  CycleCore_flush_now(f->t, 1, f->pc, FLUSH_BR);
}

TEST_F(CoreFrontTest, AFlushWhileFetchWaitsForAPredictionEndsTheFetch) {
  const struct {
    const char* label;
    bool flush;
    uint64_t fetch_pc;
    uint32_t buffered;
  } cases[] = {{"no flush: all four fetched", false, 0x9010, 4}, {"flushed in the wait", true, 0xA000, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    CycleThreadState* t = Build({{"core/perfect_caches", "on"}, {"core/bp_type", "Not-taken"},
                                 {"core/br_preds_per_cycle", "1"}, {"core/ifetch_width", "16"}});
    ASSERT_NE(t, nullptr);
    Poke(0x9000, Bc(8));
    Poke(0x9004, Bc(8));  // the second prediction of the cycle waits
    Poke(0x9008, kAdd);
    Poke(0x900C, kAdd);
    FetchJobState js{};
    FetchJobState_init(&js, t);
    t->fetch_pc = 0x9000;
    t->fetch_pc_valid = 1;
    Sim_StopWord = 0;
    FetchThenStop fetch{t, &js, &Sim_StopWord};
    FlushAt flush{t, 0xA000};
    job_set_priority(job_new(t->core->sim, "fetch", nullptr, FetchThenStopBody, &fetch), 1000);
    if (c.flush) job_set_priority(job_new(t->core->sim, "flusher", nullptr, FlushAtBody, &flush), -100000);
    tsim_run(t->core->sim, &Sim_StopWord);
    Sim_StopWord = 0;
    EXPECT_EQ(t->fetch_pc, c.fetch_pc);
    EXPECT_EQ(t->fetch_buffer_entries, c.buffered);
    EXPECT_EQ(t->ifb->used, c.buffered ? 1 : 0);
    FetchJobState_free(&js);
    Machine_Quit(machine_);
    machine_ = nullptr;
  }
}

TEST_F(CoreFrontTest, JobsFetchAndDecodeFromTheCommittedProgramCounter) {
  CycleThreadState* t = Build({{"core/perfect_caches", "on"}, {"core/insts_per_group", "1"},
                               {"core/groups_per_cycle", "2"}, {"core/nonbrs_per_group", "2"}});
  ASSERT_NE(t, nullptr);
  for (uint32_t k = 0; k < 64; ++k) Poke(0x2000 + 4 * k, kAdd);
  // Leaving and entering again: the front end starts at the program counter
  // the functional mode left.
  Machine_RequestModeSwitch(machine_, SIM_MODE_SIMPLE);
  t->thread->PC.value = 0x2000;
  Machine_RequestModeSwitch(machine_, SIM_MODE_CYCLE);
  ASSERT_EQ(machine_->mode, SIM_MODE_CYCLE);
  EXPECT_EQ(t->fetch_pc, 0x2000u);
  EXPECT_EQ(t->decode_pc, 0x2000u);
  t->state = CYCLE_STATE_RUNNING;
  t->resume_time = 0;
  const uint64_t cycle = CycleCore_ticks_per_cycle(t->config);
  Sim_StopWord = 0;
  Stopper stopper{60 * cycle, &Sim_StopWord};
  job_new(t->core->sim, "stopper", nullptr, StopperBody, &stopper);
  tsim_run(t->core->sim, &Sim_StopWord);
  Sim_StopWord = 0;
  // The completion table holds the groups dispatch took and commit has not
  // yet retired, the queue the rest decode formed, one instruction each, in
  // program order from the architected program counter, which commit keeps
  // at the next instruction to commit.
  const uint64_t committed = t->thread->PC.value;
  EXPECT_GE(committed, 0x2000u);
  EXPECT_EQ((committed - 0x2000u) % 4, 0u);
  uint64_t pc = committed;
  int groups = 0;
  for (const InstGroup* list : {t->gct->head, t->ddq->head}) {
    for (const InstGroup* g = list; g; g = g->next, ++groups) {
      ASSERT_NE(g->first, nullptr);
      EXPECT_EQ(g->count, 1);
      EXPECT_EQ(g->first->pc, pc) << groups;
      pc += 4;
    }
  }
  EXPECT_GE(groups, 2);
  // The architected program counter is commit's: decoding left it alone.
  EXPECT_EQ(t->thread->PC.value, committed);
  EXPECT_EQ(t->committed_pc, committed);
  EXPECT_EQ(t->decode_pc, pc);
}

// The records taken through the tracked allocator and not yet given back,
// by tag.
std::map<void*, std::string>* g_live = nullptr;
void* LiveMalloc(size_t total, size_t, const char* tag, const char*, int) {
  void* p = std::malloc(total ? total : 1);
  (*g_live)[p] = tag ? tag : "";
  return p;
}
void* LiveCalloc(size_t total, size_t, const char* tag, const char*, int) {
  void* p = std::calloc(1, total ? total : 1);
  (*g_live)[p] = tag ? tag : "";
  return p;
}
void* LiveRealloc(void* old, size_t total, size_t, const char* tag, const char*, int) {
  void* p = std::realloc(old, total ? total : 1);
  g_live->erase(old);
  (*g_live)[p] = tag ? tag : "";
  return p;
}
void LiveFree(void* p, const char*, int) {
  g_live->erase(p);
  std::free(p);
}
int LiveOf(const std::map<void*, std::string>& live, const std::string& tag) {
  int n = 0;
  for (const auto& [p, t] : live) n += t == tag ? 1 : 0;
  return n;
}

// A machine that goes while its pipeline holds operations (decoded, queued
// for dispatch, in the completion table) frees them, and the fetch job's
// records go with the fetch unit.
TEST_F(CoreFrontTest, QuitWithOperationsInFlightLeavesNoOperationRecordBehind) {
  CycleThreadState* t = Build({{"core/perfect_caches", "on"}, {"core/insts_per_group", "1"}});
  ASSERT_NE(t, nullptr);
  for (uint32_t k = 0; k < 64; ++k) Poke(0x2000 + 4 * k, kAdd);
  Machine_RequestModeSwitch(machine_, SIM_MODE_SIMPLE);
  t->thread->PC.value = 0x2000;
  Machine_RequestModeSwitch(machine_, SIM_MODE_CYCLE);
  ASSERT_EQ(machine_->mode, SIM_MODE_CYCLE);
  t->state = CYCLE_STATE_RUNNING;
  t->resume_time = 0;
  std::map<void*, std::string> live;
  g_live = &live;
  Set_MemMgmt_Hooks(LiveFree, LiveMalloc, LiveCalloc, LiveRealloc);
  Sim_StopWord = 0;
  Stopper stopper{40 * CycleCore_ticks_per_cycle(t->config), &Sim_StopWord};
  job_new(t->core->sim, "stopper", nullptr, StopperBody, &stopper);
  tsim_run(t->core->sim, &Sim_StopWord);
  Sim_StopWord = 0;
  EXPECT_TRUE(t->ddq->head || t->gct->head);
  EXPECT_GT(LiveOf(live, "CoreIOP"), 0);
  EXPECT_EQ(LiveOf(live, "FetchJobState"), 1);
  Machine_Quit(machine_);
  machine_ = nullptr;
  Set_MemMgmt_Hooks(nullptr, nullptr, nullptr, nullptr);
  g_live = nullptr;
  EXPECT_EQ(LiveOf(live, "CoreIOP"), 0);
  EXPECT_EQ(LiveOf(live, "FetchJobState"), 0);
}

// A change that may let a thread fetch, made by a job of its own at a given
// tick and priority: thread 1 starts, thread 0's resume time is cut, an
// entry leaves thread 0's full fetch buffer, the buffer is flushed, or
// thread 0's stopped fetch resumes.
enum class FetchChangeKind { kStart, kCut, kRetire, kFlush, kResume };
struct FetchChange {
  CycleThreadState* thread;
  uint64_t at;
  FetchChangeKind kind;
};
// A stopper that stays: it is in the middle of its next delay when the run
// stops, as the core's own jobs are, and goes first when the next run starts.
void StayingStopperBody(void* argument) {
  auto* s = static_cast<Stopper*>(argument);
  current_delay_ticks(s->ticks);
  *s->flag = 1;
  current_delay_ticks(1000000);
}
void MakeFetchChange(const FetchChange& c) {
  CycleThreadState* t = c.thread;
  switch (c.kind) {
    case FetchChangeKind::kStart:
    case FetchChangeKind::kResume:
      CycleThread_resume(t, 0);
      break;
    case FetchChangeKind::kCut:
      CycleThread_halt_for(t->thread, 0);
      break;
    case FetchChangeKind::kRetire:
      IFB_retire(t, &t->ifb->ring[t->ifb->head]);
      break;
    case FetchChangeKind::kFlush:
      CycleCore_flush_fetch_side(t);
      break;
  }
}
void FetchChangeBody(void* argument) {
  auto* c = static_cast<FetchChange*>(argument);
  current_delay_ticks(c->at);
  MakeFetchChange(*c);
}

// On two threads, thread 1 stopped, fetch has nothing to do for many cycles
// while thread 0 waits for a resume time far ahead, for room in its full
// fetch buffer (decode is kept off it) or behind its stopped fetch. A thread
// that starts, a resume time that comes nearer, room in the buffer or a
// resumed fetch still gets its fetch in the very cycle the change allows:
// the change's own cycle when made before the fetch job's turn in it (also
// by a command between two runs that stopped before that turn), the next
// one when made after.
TEST_F(CoreFrontTest, FetchTakesAThreadInTheCycleAChangeLetsItFetch) {
  using K = FetchChangeKind;
  const struct {
    const char* label;
    FetchChangeKind kind;
    int32_t priority;  // of the job that makes the change
    uint64_t delay;    // cycles after the change's own until the fetch
    bool between_runs; // made by the test while the run is stopped
  } cases[] = {
      {"thread starts before fetch's turn", K::kStart, TSIM_PRIORITY_DEFAULT, 0, false},
      {"thread starts after fetch's turn", K::kStart, CORE_PRIO_IFU - 1, 1, false},
      {"thread starts between runs", K::kStart, 0, 0, true},
      {"resume time cut before fetch's turn", K::kCut, TSIM_PRIORITY_DEFAULT, 0, false},
      {"resume time cut after fetch's turn", K::kCut, CORE_PRIO_IFU - 1, 1, false},
      {"resume time cut between runs", K::kCut, 0, 0, true},
      {"entry retired before fetch's turn", K::kRetire, TSIM_PRIORITY_DEFAULT, 0, false},
      {"entry retired after fetch's turn", K::kRetire, CORE_PRIO_IFU - 1, 1, false},
      {"entry retired between runs", K::kRetire, 0, 0, true},
      {"full buffer flushed before fetch's turn", K::kFlush, TSIM_PRIORITY_DEFAULT, 0, false},
      {"full buffer flushed after fetch's turn", K::kFlush, CORE_PRIO_IFU - 1, 1, false},
      {"stopped fetch resumed before fetch's turn", K::kResume, TSIM_PRIORITY_DEFAULT, 0, false},
      {"stopped fetch resumed after fetch's turn", K::kResume, CORE_PRIO_IFU - 1, 1, false},
      {"stopped fetch resumed between runs", K::kResume, 0, 0, true},
  };
  for (const auto& c : cases) {
    CycleThreadState* t0 = Build({{"processor/number_of_threads", "2"}, {"core/perfect_caches", "on"}});
    ASSERT_NE(t0, nullptr) << c.label;
    ASSERT_EQ(ModelsOf(machine_).num_threads, 2u) << c.label;
    CycleThreadState* t1 = ModelsOf(machine_).threads[1];
    ASSERT_EQ(t1, t0 + 1) << c.label;
    ASSERT_EQ(t0->ifu->pick, IFU_pick_round_robin) << c.label;
    for (uint32_t k = 0; k < 64; ++k) {
      Poke(0x2000 + 4 * k, kAdd);
      Poke(0x3000 + 4 * k, kAdd);
    }
    t1->thread->MSR.value &= ~0x30ull;
    Machine_RequestModeSwitch(machine_, SIM_MODE_SIMPLE);
    t0->thread->PC.value = 0x2000;
    t1->thread->PC.value = 0x3000;
    Machine_RequestModeSwitch(machine_, SIM_MODE_CYCLE);
    ASSERT_EQ(machine_->mode, SIM_MODE_CYCLE) << c.label;
    const uint64_t cycle = CycleCore_ticks_per_cycle(t0->config);
    tsim* sim = t0->core->sim;
    t0->state = CYCLE_STATE_RUNNING;
    t0->resume_time = c.kind == K::kStart || c.kind == K::kCut ? tsim_now(sim) + 200 * cycle : 0;
    t1->state = CYCLE_STATE_STOPPED;
    t1->resume_time = 0;
    Stopper filler{20 * cycle, &Sim_StopWord};
    if (c.kind == K::kRetire || c.kind == K::kFlush) {
      // Fetch fills the buffer that decode leaves alone.
      t0->decode_block = 1;
      Sim_StopWord = 0;
      job_new(sim, "stopper", nullptr, StayingStopperBody, &filler);
      tsim_run(sim, &Sim_StopWord);
      Sim_StopWord = 0;
      ASSERT_TRUE(t0->ifb->full) << c.label;
    } else if (c.kind == K::kResume) {
      t0->state = CYCLE_STATE_FETCH_STOPPED;
      t0->fetch_stall = 7;
    }
    const uint64_t start = tsim_now(sim);
    CycleThreadState* fetched = c.kind == K::kStart ? t1 : t0;
    fetched->last_fetch_time = 0;
    FetchChange change{fetched, 20 * cycle, c.kind};
    if (!c.between_runs) {
      tsim_job* job = job_new(sim, "fetch-change", nullptr, FetchChangeBody, &change);
      job_set_priority(job, c.priority);
    }
    const uint64_t expected = start + (20 + c.delay) * cycle;
    // Runs that stop before fetch's turn in the expected cycle, and in the
    // one after it: the thread is fetched for first in the expected cycle.
    for (const uint64_t stop : {expected, expected + cycle}) {
      Sim_StopWord = 0;
      Stopper stopper{stop - tsim_now(sim), &Sim_StopWord};
      job_new(sim, "stopper", nullptr, StayingStopperBody, &stopper);
      tsim_run(sim, &Sim_StopWord);
      Sim_StopWord = 0;
      EXPECT_EQ(fetched->last_fetch_time, stop == expected ? 0 : expected) << c.label;
      if (stop == expected && c.between_runs) MakeFetchChange(change);
    }
    Machine_Quit(machine_);
    machine_ = nullptr;
  }
}

// A decode step in a job of its own, and a flush of the thread's waiting
// decode at a given tick.
struct DecodeStep {
  CycleThreadState* thread;
  IFBEntry* entry;
  bool done;
};
void DecodeStepBody(void* argument) {
  auto* d = static_cast<DecodeStep*>(argument);
  IDU_decode(d->thread, d->entry, nullptr, 1);
  d->done = true;
}
struct CallOff {
  CycleThreadState* thread;
  uint64_t at;
};
void CallOffBody(void* argument) {
  auto* c = static_cast<CallOff*>(argument);
  current_delay_ticks(c->at);
  c->thread->decode_wait = 0;  // what a flush of the thread does
}

TEST_F(CoreFrontTest, FlushDuringAMicrocodeBubbleLeavesNoOperationBehind) {
  CycleThreadState* t = Build({{"core/configured", "no"}, {"core/ucode_bubbles", "3"}});
  ASSERT_NE(t, nullptr);
  const uint32_t lmw = Lmw(26, 1, 0);
  ASSERT_NE(Decode(t, lmw)->attributes & 0x20000u, 0u);
  const uint64_t cycle = CycleCore_ticks_per_cycle(t->config);
  const struct {
    const char* label;
    uint64_t flush_at;  // 0: no flush
    bool operations;
  } cases[] = {{"flushed while waiting", cycle, false}, {"not flushed", 0, true}};
  for (const auto& c : cases) {
    for (CoreIOP*& s : t->decode_slots) s = nullptr;
    t->ucode_bubbles = 0;
    IFBEntry* e = Fill(t, 0xA000, 0, {lmw});
    DecodeStep step{t, e, false};
    CallOff off{t, c.flush_at};
    job_new(t->core->sim, "decode-step", nullptr, DecodeStepBody, &step);
    if (c.flush_at) job_new(t->core->sim, "call-off", nullptr, CallOffBody, &off);
    Sim_StopWord = 0;
    Stopper stopper{10 * cycle, &Sim_StopWord};
    job_new(t->core->sim, "stopper", nullptr, StopperBody, &stopper);
    tsim_run(t->core->sim, &Sim_StopWord);
    Sim_StopWord = 0;
    EXPECT_TRUE(step.done) << c.label;
    int made = 0;
    for (CoreIOP* op : t->decode_slots) made += op != nullptr;
    EXPECT_EQ(made, c.operations ? 6 : 0) << c.label;
    EXPECT_EQ(t->ddq->head != nullptr, c.operations) << c.label;
    // The next case starts with an empty buffer.
    while (t->ifb->used) IFB_retire(t, &t->ifb->ring[t->ifb->head]);
  }
}

// ---------------------------------------------------------------------------
// Trace-driven fetch.

class CoreTraceFrontTest : public CoreFrontTest {
 protected:
  VorbelInfo* Ring(CycleThreadState* t, const std::vector<uint64_t>& addresses) {
    VorbelInfo* v = Vorbel_info(t->thread);
    EXPECT_NE(v, nullptr);
    if (!v) return nullptr;
    for (size_t k = 0; k < addresses.size(); ++k) {
      VorbelRecord& r = v->ring[k];
      r = VorbelRecord{};
      r.instruction = kAdd;
      r.instruction_address = addresses[k];
    }
    v->F = v->D = 0;
    v->W = static_cast<uint16_t>(addresses.size());
    v->C = static_cast<int16_t>(addresses.size());
    v->descriptor = 0;  // the ring stands for an open trace; nothing more is read
    t->vorbel = v;
    return v;
  }
  void TearDown() override {
    if (machine_) {
      if (VorbelInfo* v = Vorbel_info(ModelsOf(machine_).threads[0]->thread)) v->descriptor = -1;
      Vorbel_free_info(machine_);
    }
    CoreFrontTest::TearDown();
  }
};

TEST_F(CoreTraceFrontTest, FetchFollowsTheRingAndStopsAtADiscontinuity) {
  CycleThreadState* t = Build({{"core/ifetch_width", "32"}, {"core/ifb_width", "32"}});
  ASSERT_NE(t, nullptr);
  Vorbel_alloc_info(machine_);
  VorbelInfo* v = Ring(t, {0x1000, 0x1004, 0x1008, 0x2000, 0x2004, 0x2008, 0x200C, 0x2010, 0x2014, 0x2018});
  ASSERT_NE(v, nullptr);
  FetchJobState js{};
  FetchJobState_init(&js, t);
  t->fetch_pc = 0x1000;
  t->fetch_pc_valid = 1;
  IFU_fetch_cycle(t->ifu, t, &js);
  EXPECT_EQ(t->fetch_buffer_entries, 3u);
  EXPECT_EQ(v->F, 3);
  EXPECT_EQ(v->C, 7);
  EXPECT_EQ(t->fetch_pc, 0x2000u);
  IFU_fetch_cycle(t->ifu, t, &js);
  EXPECT_EQ(t->fetch_buffer_entries, 3u + 7u);
  EXPECT_EQ(v->F, 10);
  FetchJobState_free(&js);
}

TEST_F(CoreTraceFrontTest, TraceTranslationUsesTheRecordsVsidAndPageNumber) {
  CycleThreadState* t = Build({});
  ASSERT_NE(t, nullptr);
  Vorbel_alloc_info(machine_);
  VorbelInfo* v = Ring(t, {0x10001234});
  ASSERT_NE(v, nullptr);
  const struct {
    const char* label;
    bool vsid_valid, rpn_valid;
    uint64_t vsid;
    uint32_t rpn;
    uint64_t ra;
  } cases[] = {
      // ((0x345000 >> 12) & 0xFFF) << 16 = 0x3450000
      {"record VSID", true, false, 0x00345000, 0, 0x10001234 ^ 0x3450000},
      {"page number", false, true, 0, 0x777, 0x777234},
      // No VSID: ((ea >> 28) << 12) ^ ivsid = 0x1000 → (0x1 << 16)
      {"formed VSID", false, false, 0, 0, 0x10001234 ^ 0x10000},
  };
  for (const auto& c : cases) {
    VorbelRecord& r = v->ring[0];
    r.vsid_valid = c.vsid_valid;
    r.instruction_vsid = c.vsid;
    r.rpn_valid = c.rpn_valid;
    r.instruction_rpn = c.rpn;
    IOPDesc* d = CycleCore_new_fetch_iop(t, nullptr);
    EXPECT_EQ(CycleCore_vorbel_translate(t, d), 0) << c.label;
    EXPECT_EQ(d->fetch.ea, 0x10001234u) << c.label;
    EXPECT_EQ(d->fetch.ra, c.ra) << c.label;
    IOPDesc_Free(d);
  }
}

}  // namespace
// stwx r3,r1,r4 cracks into its address part and st_data, the operation
// that reads r3: the two are a pair (head 10, tail 01) whatever the store
// options, the address part is not split again, and each operation enters
// the dispatch queue once.
TEST_F(CoreFrontTest, CrackedIndexedStoreIsAPairWithItsDataOperation) {
  constexpr uint32_t kStwx = 0x7C61212Eu;  // stwx r3,r1,r4
  const Keys base = {{"core/insts_per_group", "4"}, {"core/groups_per_cycle", "1"},
                     {"core/nonbrs_per_group", "4"}, {"core/group_slot1_ops", "ALL"},
                     {"core/group_slot2_ops", "ALL"}, {"core/group_slot3_ops", "ALL"},
                     {"core/iq1_size", "4"}, {"core/iq2_size", "4"}, {"core/iq3_size", "4"}};
  struct Case {
    const char* name;
    Keys extra;
  } const cases[] = {
      {"default", {}},
      {"data takes an issue slot", {{"core/fx_st_take_iq_slot", "on"}}},
      {"stores dual issued", {{"core/stores_dual_issued", "on"}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Keys keys = base;
    keys.insert(keys.end(), k.extra.begin(), k.extra.end());
    CycleThreadState* t = Build(keys);
    ASSERT_NE(t, nullptr);
    IFBEntry* e = Fill(t, 0x3000, 0, {kStwx, kAdd});
    IDU_decode(t, e, nullptr, 2);
    CoreIOP* head = t->decode_slots[0];
    CoreIOP* tail = t->decode_slots[1];
    ASSERT_NE(head, nullptr);
    ASSERT_NE(tail, nullptr);
    EXPECT_STREQ(head->info->mnemonic, "stwx");
    EXPECT_STREQ(tail->info->mnemonic, "st_data");
    EXPECT_EQ(head->flags & CORE_IOP_PAIR_CODE, CORE_IOP_PAIR_HIGH);
    EXPECT_EQ(tail->flags & CORE_IOP_PAIR_CODE, CORE_IOP_PAIR_LOW);
    EXPECT_EQ(head->flags & CORE_IOP_DUAL_STORE, 0u);
    EXPECT_EQ(head->partner, tail);
    EXPECT_EQ(tail->partner, head);
    ASSERT_NE(t->decode_slots[2], nullptr);
    EXPECT_STREQ(t->decode_slots[2]->info->mnemonic, "add");
    std::map<const CoreIOP*, int> seen;
    for (InstGroup* g = t->ddq ? t->ddq->head : nullptr; g; g = g->next)
      for (CoreIOP* x = g->first; x; x = x == g->last ? nullptr : x->group_next) ++seen[x];
    EXPECT_EQ(seen.size(), 3u);
    for (const auto& [op, n] : seen) EXPECT_EQ(n, 1) << op->info->mnemonic;
    Machine_Quit(machine_);
    machine_ = nullptr;
  }
}

// ---------------------------------------------------------------------------
// The pool of operation records.

struct Field {
  const char* name;
  size_t offset, size;
};
#define OP_FIELD(f) Field{#f, offsetof(CoreIOP, f), sizeof(CoreIOP{}.f)}
#define REC_FIELD(f) Field{#f, offsetof(MapReg, f), sizeof(MapReg{}.f)}

// Every field of an operation record but its rename records, and every
// field of a rename record.
const Field kOpFields[] = {
    OP_FIELD(iop), OP_FIELD(thread), OP_FIELD(info), OP_FIELD(next), OP_FIELD(exec_queue), OP_FIELD(group),
    OP_FIELD(memop), OP_FIELD(sequence), OP_FIELD(complete_time), OP_FIELD(ready_time), OP_FIELD(flags),
    OP_FIELD(src_mask), OP_FIELD(reg_status1), OP_FIELD(reg_status2), OP_FIELD(unit_kind), OP_FIELD(alt_unit_kind),
    OP_FIELD(emask_expected), OP_FIELD(emask_current), OP_FIELD(cr_source), OP_FIELD(xer_source), OP_FIELD(dests),
    OP_FIELD(fpscr_source), OP_FIELD(fpscr_mask), OP_FIELD(plain_fpscr_write), OP_FIELD(saturated),
    OP_FIELD(recs_filled),
    OP_FIELD(issue_queue), OP_FIELD(slot_release_time), OP_FIELD(iq_bits), OP_FIELD(slot), OP_FIELD(sd_lane),
    OP_FIELD(element_kind), OP_FIELD(group_next), OP_FIELD(element), OP_FIELD(biq), OP_FIELD(delayed_reason),
    OP_FIELD(delayed_pc), OP_FIELD(pc), OP_FIELD(predicted_next_pc), OP_FIELD(actual_next_pc),
    OP_FIELD(fetch_sequence), OP_FIELD(partner), OP_FIELD(bucket), OP_FIELD(string_length), OP_FIELD(op_type),
    OP_FIELD(unit_type), OP_FIELD(not_taken), OP_FIELD(data_element), OP_FIELD(sd_unit_type), OP_FIELD(lane),
    OP_FIELD(load_result_time), OP_FIELD(load_result), OP_FIELD(actual_taken),
};
const Field kRecordFields[] = {
    REC_FIELD(value),     REC_FIELD(reg_class), REC_FIELD(producer_kind), REC_FIELD(pending),
    REC_FIELD(group_index), REC_FIELD(producer_tag), REC_FIELD(avail_time), REC_FIELD(head),
    REC_FIELD(tail),      REC_FIELD(stack),     REC_FIELD(next),          REC_FIELD(value_hi),
    REC_FIELD(previous),  REC_FIELD(previous_sequence), REC_FIELD(owner), REC_FIELD(reg),
    REC_FIELD(renamed),
};
const Field kRecords[] = {OP_FIELD(rec_ra), OP_FIELD(rec_rt), OP_FIELD(rec_cr), OP_FIELD(rec_xer),
                          OP_FIELD(rec_fpscr), OP_FIELD(rec_spr), OP_FIELD(fusion)};
#undef OP_FIELD
#undef REC_FIELD

// A record taken again from the core's pool starts as a new one does,
// whatever its last operation left in it (here every field of the record
// and of its rename records but the pool link and the kept descriptor);
// only its sequence moves on. Rename records without owner, waiters or
// value are as their last clearing left them; those with them are marked
// filled, as the renamer marks them.
TEST_F(CoreFrontTest, AReusedOperationRecordStartsAsANewOne) {
  CycleThreadState* t = Build({});
  ASSERT_NE(t, nullptr);
  IFBEntry* e = Fill(t, 0x2000, 0, {kAdd});
  DecodedInst* d = &e->insts[0];
  CoreIOP* pooled = t->core->free_iops;
  t->core->free_iops = nullptr;
  CoreIOP* fresh = IOP_create(t, kAdd, d, 0);
  ASSERT_NE(fresh, nullptr);
  CoreIOP want;
  std::memcpy(static_cast<void*>(&want), fresh, sizeof want);
  const struct {
    const char* label;
    bool records;  // the rename records are left in use too
    uint8_t fill;
  } cases[] = {{"header", false, 0x5A}, {"header and rename records", true, 0xA5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    IOP_free(fresh);
    ASSERT_EQ(t->core->free_iops, fresh);
    char* bytes = reinterpret_cast<char*>(fresh);
    for (const Field& f : kOpFields) {
      if (f.offset == offsetof(CoreIOP, next) || f.offset == offsetof(CoreIOP, iop)) continue;
      std::memset(bytes + f.offset, c.fill, f.size);
    }
    if (c.records) {
      for (const Field& r : kRecords)
        for (const Field& f : kRecordFields) std::memset(bytes + r.offset + f.offset, c.fill, f.size);
      // As the renamer leaves records it filled: each marked filled.
      fresh->recs_filled = (1u << CORE_IOP_RECORDS) - 1;
    }
    CoreIOP* again = IOP_create(t, kAdd, d, 0);
    ASSERT_EQ(again, fresh);
    EXPECT_GT(again->sequence, want.sequence);
    EXPECT_EQ(again->sequence, again->iop->sequence);
    const char* got = reinterpret_cast<const char*>(again);
    const char* expected = reinterpret_cast<const char*>(&want);
    for (const Field& f : kOpFields) {
      if (f.offset == offsetof(CoreIOP, sequence)) continue;
      EXPECT_EQ(std::memcmp(got + f.offset, expected + f.offset, f.size), 0) << f.name;
    }
    for (const Field& r : kRecords)
      for (const Field& f : kRecordFields)
        EXPECT_EQ(std::memcmp(got + r.offset + f.offset, expected + r.offset + f.offset, f.size), 0)
            << r.name << "." << f.name;
    want.sequence = again->sequence;
  }
  IOP_free(fresh);
  fresh->next = pooled;
}

// A group record taken again from the core's pool starts as a new one does,
// whatever its last group left in it: the same decode cycle formed again
// from the same operation record gives the same group, field for field.
TEST_F(CoreFrontTest, AReusedGroupRecordStartsAsANewOne) {
  CycleThreadState* t = Build({});
  ASSERT_NE(t, nullptr);
  ASSERT_NE(t->ddq, nullptr);
  IDU_decode(t, Fill(t, 0x2000, 0, {kAdd}), nullptr, 1);
  InstGroup* group = t->ddq->head;
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(group, t->ddq->tail);
  InstGroup want;
  std::memcpy(static_cast<void*>(&want), group, sizeof want);
  ASSERT_NE(want.first, nullptr);
  // The group leaves the queue unused; its record and its operation's go
  // back to their pools, the group's with every field but the pool link
  // overwritten.
  t->ddq->head = t->ddq->tail = nullptr;
  --t->ddq->count;
  --t->groups_in_flight;
  IOP_free(want.first);
  group->next = t->core->free_groups;
  t->core->free_groups = group;
  char* bytes = reinterpret_cast<char*>(group);
  std::memset(bytes + sizeof group->next, 0x5A, sizeof *group - sizeof group->next);
  IDU_decode(t, Fill(t, 0x2000, 0, {kAdd}), nullptr, 1);
  ASSERT_EQ(t->ddq->head, group);
  EXPECT_EQ(group->first, want.first);
#define SAME(f) EXPECT_EQ(std::memcmp(&group->f, &want.f, sizeof want.f), 0) << #f
  SAME(next); SAME(previous); SAME(thread); SAME(gct); SAME(first); SAME(last); SAME(exception);
  SAME(earliest_commit); SAME(commit_time); SAME(ntc_time); SAME(count); SAME(remaining); SAME(ready);
  SAME(last_of_cycle); SAME(flags); SAME(unit_counts); SAME(shl_hint); SAME(type_mask);
#undef SAME
}

}  // namespace core_test
