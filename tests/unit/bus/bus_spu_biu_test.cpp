// The SPEs' bus interface units on their MCM's bus in the cycle-level
// modes: a proxy DMA of a Caldrin machine's MFC goes out as bus
// transactions, answered by a scripted memory controller that takes the
// memory unit's place on the bus. The expected commands, addresses and
// bytes come from the command itself and the coherence-block rule.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "common/machines/record/machine_record.h"
#include "common/tsim/src/tsim.h"
#include "common/tsim/src/tsim_port.h"
#include "cyclesim/bus/bus_config.h"
#include "cyclesim/bus/bus_model.h"
#include "cyclesim/bus/bus_trans.h"
#include "tests/support/message_capture.h"
#include "common/utils/guest_endian.h"
#include "tests/unit/spu/spu_rig.h"
#include "tests/unit/spu/spu_words.h"
#include "tests/unit/zem/mfc_test_rig.h"
#include "zem/apu/apu_record.h"
#include "zem/apu/apusim/spu_hazmat.h"
#include "zem/apu/apusim/spu_pipeline.h"
#include "zem/apu/apusim/spu_state.h"
#include "zem/chip/mfc/mfc_biu.h"
#include "zem/chip/spe/spe_run.h"
#include "zem/chip/mfc/mfc_stats.h"
#include "zem/chip/ioc/ioc.h"
#include "zem/chip/vorn_chip.h"
#include "zem/chip/zem_hooks.h"

using zem_test::Command;
using zem_test::kPriv1;

namespace {

constexpr uint32_t kGet = 0x40;
constexpr uint32_t kPut = 0x20;

uint8_t Pattern(uint64_t pa) { return static_cast<uint8_t>((pa * 7) ^ (pa >> 7) ^ 0x5A); }

struct Seen {
  uint16_t cmd;
  uint64_t pa;
  uint16_t length;
  uint16_t src;
  std::vector<uint8_t> bytes;  // what a write carried
};

// The memory controller: its snoop answers (the last repeats), the
// transactions whose combined response it won, and the write data it got.
// A read is answered with Pattern() of each address.
struct Controller {
  uint16_t id = 0;
  tsim_port* data_req = nullptr;
  std::deque<uint32_t> answers{BUS_RESP_ACK};
  std::vector<Seen> won, written;
  uint32_t snooped = 0;
};

void Snoop(void* owner, BusTrans* t) {
  auto* c = static_cast<Controller*>(owner);
  const uint32_t r = c->answers.front();
  if (c->answers.size() > 1) c->answers.pop_front();
  c->snooped += 1;
  t->parts[t->bus->id].resp[c->id] = r;
}

void Cresp(void* owner, BusTrans* t) {
  auto* c = static_cast<Controller*>(owner);
  if (t->parts[t->bus->id].winner != c->id || t->retry) return;
  c->won.push_back({t->cmd, t->pa, t->length, t->src, {}});
  if (t->cmd <= BUS_CMD_RWNITC) {
    for (uint16_t k = 0; k < t->length; ++k) t->data[k] = Pattern(t->pa + k);
    port_send_value(c->data_req, nullptr, reinterpret_cast<uintptr_t>(t));
  }
}

void Data(void* owner, BusTrans* t) {
  auto* c = static_cast<Controller*>(owner);
  c->written.push_back({t->cmd, t->pa, t->length, t->src, std::vector<uint8_t>(t->data, t->data + t->length)});
  Bus_trans_release(t);
}

void Sent(void*, BusTrans* t) { Bus_trans_release(t); }

// A Caldrin machine in a cycle-level mode whose first memory controller slot
// answers as the scripted controller.
class BiuRig : public zem_test::MfcRig {
 public:
  explicit BiuRig(int32_t mode, const pell_test::Keys& keys = {}) : MfcRig(keys) {
    machine()->mode = mode;
    bus = Bus_Globals.models ? Bus_Globals.models[0] : nullptr;
    if (!bus || bus->reg_mcs == 0) return;
    BusAgent& a = bus->mcs[0];
    a.owner = &mc;
    for (BusPort* p : {a.snoop_port, a.cresp_port, a.data_port}) p->owner = &mc;
    a.snoop_port->function = Snoop;
    a.cresp_port->function = Cresp;
    a.data_port->function = Data;
    a.notify = Sent;
    mc.id = a.id;
    mc.data_req = a.data_req_port;
    ready = true;
  }
  SPUBiu* unit(int spe = 0) const { return machine()->mcms[0]->chip->spes[spe].mfc->biu; }
  APU_t* spu() const { return mfc()->spu; }
  void FillLs(uint32_t lsa, uint32_t size) {
    for (uint32_t k = 0; k < size; ++k) spu()->ls[lsa + k] = static_cast<uint8_t>(0xC0 ^ k);
  }
  bool Idle() const {
    return mfc()->dmaq.proxy_queue.count == 0 && mfc()->dmaq.inflight == 0 && unit()->outstanding.count == 0;
  }

  BusModel* bus = nullptr;
  Controller mc;
  bool ready = false;
};

struct Transaction {
  uint16_t cmd;
  uint64_t pa;
  uint16_t length;
};

TEST(BusSpuBiu, EverySpeRegistersItsUnitAsACoreAgent) {
  BiuRig rig(12);
  ASSERT_TRUE(rig.ready);
  const ZEM_VORN* chip = rig.machine()->mcms[0]->chip;
  ASSERT_GT(chip->number_of_spes, 0);
  for (int n = 0; n < chip->number_of_spes; ++n) {
    SCOPED_TRACE(n);
    const SPUBiu* u = rig.unit(n);
    ASSERT_NE(u, nullptr);
    ASSERT_EQ(u->on_bus, 1);
    const BusAgent& agent = rig.bus->agents[u->agent_id];
    EXPECT_EQ(&agent, &rig.bus->cores[n]);
    EXPECT_STREQ(agent.name, ("SPU_BIU-" + std::to_string(n)).c_str());
    EXPECT_EQ(u->cmd_port, &rig.bus->cores[n].cmd_port);
    EXPECT_NE(u->issue_later, nullptr);
  }
}

// Each chunk of a GET or PUT is one transaction: READ widened to its whole
// coherence block when the address is in RAM, WR_KILL for a whole block,
// WR_FLUSH for less. A GET's bytes land in local store, a PUT's bytes are
// what the controller is sent.
TEST(BusSpuBiu, DmaChunksGoOutAsBusTransactions) {
  struct Case {
    const char* what;
    Command command;
    std::vector<Transaction> sent;
  } cases[] = {
      {"get of two blocks", {0x100, 0x10080, 256, 1, kGet}, {{0, 0x10080, 128}, {0, 0x10100, 128}}},
      {"get inside a block is widened", {0x110, 0x10010, 16, 2, kGet}, {{0, 0x10000, 128}}},
      {"put of one block", {0x200, 0x20000, 128, 3, kPut}, {{9, 0x20000, 128}}},
      {"put of 16 bytes", {0x210, 0x20010, 16, 4, kPut}, {{12, 0x20010, 16}}},
      {"put across blocks", {0x240, 0x20040, 256, 5, kPut}, {{12, 0x20040, 64}, {9, 0x20080, 128}, {12, 0x20100, 64}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BiuRig rig(12);
    ASSERT_TRUE(rig.ready);
    const Command& cmd = c.command;
    const bool get = cmd.opcode == kGet;
    rig.FillLs(cmd.lsa, cmd.size);
    const std::vector<uint8_t> put(rig.spu()->ls + cmd.lsa, rig.spu()->ls + cmd.lsa + cmd.size);
    pell_test::MessageCapture capture;
    ASSERT_EQ(rig.submit(cmd), 0u);
    rig.Run(200000);
    ASSERT_TRUE(rig.Idle());
    EXPECT_EQ(rig.mfc()->dmaq.proxy_tag_count[cmd.tag], 0u);
    ASSERT_EQ(rig.mc.won.size(), c.sent.size());
    for (size_t k = 0; k < c.sent.size(); ++k) {
      EXPECT_EQ(rig.mc.won[k].cmd, c.sent[k].cmd) << k;
      EXPECT_EQ(rig.mc.won[k].pa, c.sent[k].pa) << k;
      EXPECT_EQ(rig.mc.won[k].length, c.sent[k].length) << k;
      EXPECT_EQ(rig.mc.won[k].src, rig.unit()->agent_id) << k;
    }
    if (get) {
      EXPECT_TRUE(rig.mc.written.empty());
      for (uint32_t k = 0; k < cmd.size; ++k)
        EXPECT_EQ(rig.spu()->ls[cmd.lsa + k], Pattern(cmd.ea + k)) << k;
      EXPECT_EQ(rig.spu()->ls[cmd.lsa + cmd.size], 0);  // nothing past the element
    } else {
      std::vector<uint8_t> carried;
      for (const Seen& s : rig.mc.written) carried.insert(carried.end(), s.bytes.begin(), s.bytes.end());
      EXPECT_EQ(carried, put);
    }
    EXPECT_EQ(Bus_outstanding_count(rig.bus), 0u);  // every transaction back in the pool
    EXPECT_TRUE(capture.warnings().empty());
  }
}

// Up to mode 6, and for the chip's own registers, the MFC moves the data
// itself: nothing reaches the bus.
TEST(BusSpuBiu, FunctionalModesMoveTheDataWithoutTheBus) {
  for (int32_t mode : {1, 6}) {
    SCOPED_TRACE(mode);
    BiuRig rig(mode);
    ASSERT_TRUE(rig.ready);
    ASSERT_EQ(rig.submit({0x100, 0x10000, 128, 1, kGet}), 0u);
    rig.Run(200000);
    EXPECT_TRUE(rig.Idle());
    EXPECT_EQ(rig.mc.snooped, 0u);
    EXPECT_EQ(rig.bus->stats.cmd[BUS_CMD_READ].count, 0u);
  }
}

// A retried transaction goes out again; above mode 9 after a back-off drawn
// from the unit's sequence, in mode 9 at once without a draw.
TEST(BusSpuBiu, RetriedTransactionsAreIssuedAgain) {
  struct Case {
    int32_t mode;
    int draws;
  } cases[] = {{12, 2}, {10, 2}, {9, 0}, {7, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    BiuRig rig(c.mode);
    ASSERT_TRUE(rig.ready);
    rig.mc.answers = {BUS_RESP_RESRETRY, BUS_RESP_RESRETRY, BUS_RESP_ACK};
    ASSERT_EQ(rig.submit({0x100, 0x10000, 128, 1, kGet}), 0u);
    rig.Run(200000);
    ASSERT_TRUE(rig.Idle());
    EXPECT_EQ(rig.bus->stats.cmd[BUS_CMD_READ].count, 3u);
    EXPECT_EQ(rig.bus->stats.cmd[BUS_CMD_READ].retries, 2u);
    EXPECT_EQ(rig.mc.won.size(), 1u);
    EXPECT_EQ(rig.spu()->ls[0x100], Pattern(0x10000));
    // The unit's back-off state moved once per draw.
    uint32_t state = 314159626u;
    for (int k = 0; k < c.draws; ++k) state = static_cast<uint32_t>((state * 787588717ull) % (1ull << 32) % 2147483647u);
    EXPECT_EQ(rig.unit()->random_state, state);
  }
}

// The DMA engine hands the unit no more chunks than its outstanding queue
// holds: with the default 16 and every transaction retried, a GET of 17
// blocks keeps its 17th chunk back; once the controller accepts, all land.
TEST(BusSpuBiu, AFullOutstandingQueueHoldsTheNextChunkBack) {
  BiuRig rig(12);
  ASSERT_TRUE(rig.ready);
  SPUBiu* u = rig.unit();
  ASSERT_EQ(u->outstanding.capacity, 16);
  rig.mc.answers = {BUS_RESP_RESRETRY};
  const uint32_t size = 17 * 128;
  ASSERT_EQ(rig.submit({0x1000, 0x40000, size, 1, kGet}), 0u);
  rig.Run(20000);
  EXPECT_EQ(u->outstanding.count, 16);
  EXPECT_EQ(rig.mfc()->dmaq.inflight, 16);
  ASSERT_EQ(rig.mfc()->dmaq.proxy_queue.count, 1);
  const auto* e = reinterpret_cast<const MFC_DMAQEntry*>(rig.mfc()->dmaq.proxy_queue.head);
  EXPECT_EQ(e->bytes_done, 16 * 128);
  EXPECT_TRUE(rig.mc.won.empty());
  rig.mc.answers = {BUS_RESP_ACK};
  rig.Run(400000);
  ASSERT_TRUE(rig.Idle());
  EXPECT_EQ(rig.mc.won.size(), 17u);
  for (uint32_t k = 0; k < size; ++k) ASSERT_EQ(rig.spu()->ls[0x1000 + k], Pattern(0x40000 + k)) << k;
  EXPECT_GT(rig.mfc()->stats[MFC_STAT_BIUQ_FULL], 0u);
}

}  // namespace

namespace {

// The unit's local-store reads and writes of a real DMA reach the SPU's
// pipeline model, which holds its loads back while the local store is
// taken: only with the contention feature on, and only while a DMA runs.
TEST(BusSpuBiu, DmaIntoLocalStoreContendsWithTheSpuPipelinesLoads) {
  struct Case {
    const char* what;
    bool feature;
    bool dma;
    bool contended;
  } cases[] = {
      {"feature on, DMA running", true, true, true},
      {"feature on, no DMA", true, false, false},
      {"feature off, DMA running", false, true, false},
  };
  uint32_t& feature = SPU_PipeFeatureTable[SPU_FEATURE_SBI_CONTEND_LS].value;
  const uint32_t saved = feature;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BiuRig rig(12);
    ASSERT_TRUE(rig.ready);
    feature = c.feature ? 1 : 0;
    APU_t* spu = rig.spu();
    // Fourteen loads from 0x3000, then a branch back to the first.
    uint32_t at = 0;
    for (int k = 0; k < 14; ++k, at += 4) guest::st32(&spu->ls[at], spu_test::RI10("lqd", 4, 5, 0));
    guest::st32(&spu->ls[at], spu_test::RI16("br", 0, -14));
    spu_test::SetWords(spu, 5, 0x3000, 0, 0, 0);
    SPU_PipelineInit(spu);
    SPU_SetModel(spu, SPU_MODEL_PIPELINE);
    spu->npc = 0;
    SPU_EnterRunMode(spu);
    if (c.dma) {
      ASSERT_EQ(rig.submit({0x10000, 0x40000, 0x4000, 1, kGet}), 0u);
    }
    rig.Run(400000);
    SPU_PipeModel* p = SPU_Pipe(spu);
    ASSERT_NE(p, nullptr);
    EXPECT_GT(p->total_cycle_count, 1000u);
    EXPECT_EQ(p->c.sbi_contention > 0, c.contended) << p->c.sbi_contention;
    if (c.dma) {
      EXPECT_TRUE(rig.Idle());
      EXPECT_EQ(spu->ls[0x10000 + 0x3FFF], Pattern(0x40000 + 0x3FFF));
    }
    SPU_LeaveRunMode(spu);
  }
  feature = saved;
}

}  // namespace

namespace {

struct DeviceAccess {
  vorn_io_controller* ioc;
  int write;
  uint64_t pa;
  uint8_t* data;
  uint32_t length;
  int result;
};

void DeviceJob(void* argument) {
  auto* a = static_cast<DeviceAccess*>(argument);
  a->result = Zem_Hooks.bus.ioc_transfer(a->ioc, a->write, a->pa, a->data, a->length);
}

// Another agent's reads and writes of an SPE's block, here the chip's I/O
// controller: the SPE's unit wins them and serves its local store (only
// while MFC_SR1 allows local-store access) and its registers.
TEST(BusSpuBiu, TheUnitServesOtherAgentsAccessesOfItsSpe) {
  struct Case {
    const char* what;
    uint64_t sr1;
    bool served;
  } cases[] = {{"local store enabled", 1, true}, {"local store disabled", 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BiuRig rig(12);
    ASSERT_TRUE(rig.ready);
    vorn_io_controller* ioc = rig.machine()->mcms[0]->chip->ioc;
    ASSERT_NE(ioc, nullptr);
    ASSERT_EQ(ioc->on_bus, 1);
    rig.write(kPriv1 + 0x0, 8, c.sr1);  // MFC_SR1
    const SPUBiu* u = rig.unit();
    rig.FillLs(0x100, 16);
    uint8_t in[16] = {};
    uint8_t out[16];
    for (uint32_t k = 0; k < 16; ++k) out[k] = static_cast<uint8_t>(0x30 + k);
    pell_test::MessageCapture capture;
    DeviceAccess read{ioc, 0, u->spe_first + 0x100, in, 16, -1};
    DeviceAccess write{ioc, 1, u->spe_first + 0x200, out, 16, -1};
    for (DeviceAccess* a : {&read, &write}) {
      job_new(rig.machine()->sim, "device", nullptr, DeviceJob, a);
      rig.Run(100000);
      EXPECT_EQ(a->result, 1);
    }
    for (uint32_t k = 0; k < 16; ++k) {
      EXPECT_EQ(in[k], c.served ? static_cast<uint8_t>(0xC0 ^ k) : 0) << k;
      EXPECT_EQ(rig.spu()->ls[0x200 + k], c.served ? out[k] : 0) << k;
    }
    EXPECT_TRUE(rig.mc.won.empty());  // the memory controller won nothing
    EXPECT_EQ(zem_test::Contains(capture.warnings(), "Local Store access is disabled"), !c.served);
    for (int q = 0; q < SBI_SLAVE_QUEUES; ++q) EXPECT_EQ(u->slave_count[q], 0) << q;
    EXPECT_EQ(Bus_outstanding_count(rig.bus), 0u);
  }
}

// A register read through the unit: SPU_Status, big-endian, as the area
// itself answers it.
TEST(BusSpuBiu, ARegisterReadIsServedThroughTheArea) {
  BiuRig rig(12);
  ASSERT_TRUE(rig.ready);
  vorn_io_controller* ioc = rig.machine()->mcms[0]->chip->ioc;
  const SPUBiu* u = rig.unit();
  rig.spu()->status = 0x20000002;
  uint8_t in[4] = {};
  DeviceAccess read{ioc, 0, u->spe_first + 0x44024, in, 4, -1};
  job_new(rig.machine()->sim, "device", nullptr, DeviceJob, &read);
  rig.Run(100000);
  EXPECT_EQ(read.result, 1);
  EXPECT_EQ(guest::ld32(in), 0x20000002u);
  EXPECT_EQ(u->slave_count[SBI_SLAVE_MMIO], 0);
}

}  // namespace
