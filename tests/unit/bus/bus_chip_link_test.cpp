// Two chips joined by their link ports: the port agents each chip gets,
// a READ of the AC1 chip ordered and combined by AC0 over both chips with
// the data coming back across the link, and a READ of the AC0 chip
// reflected on the AC1 chip. Scripted agents on each bus answer the snoops;
// the controller that wins sends its bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/machines/record/machine_record.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/config/config_object.h"
#include "common/tsim/src/tsim.h"
#include "common/tsim/src/tsim_port.h"
#include "cyclesim/bus/bus_config.h"
#include "cyclesim/bus/bus_model.h"
#include "cyclesim/bus/bus_report.h"
#include "cyclesim/bus/bus_trans.h"
#include "zem/chip/vorn_chip.h"
#include "zem/chip/ioc/vornbus.h"
#include "tests/support/message_capture.h"
#include "tests/support/sim_startup.h"

namespace {

using KeyList = std::vector<std::pair<std::string, std::string>>;

struct Agent {
  uint16_t bus = 0;
  uint16_t id = 0;
  uint32_t answer = BUS_RESP_NULL;
  int snoops = 0;
  std::vector<uint32_t> cresps;  // the combined responses it saw
  std::vector<uint64_t> cresp_times;
  std::vector<int16_t> win_buses;
  std::vector<int16_t> winners;  // the winner agent on the winning bus
  std::vector<uint8_t> received;
  bool requester = false;
  tsim_port** cmd = nullptr;
};

void Snoop(void* owner, BusTrans* t) {
  auto* a = static_cast<Agent*>(owner);
  ++a->snoops;
  t->parts[a->bus].resp[a->id] = a->answer;
}

void Cresp(void* owner, BusTrans* t) {
  auto* a = static_cast<Agent*>(owner);
  a->cresps.push_back(t->cresp);
  a->cresp_times.push_back(tsim_now(t->bus->sim));
  a->win_buses.push_back(t->win_bus);
  a->winners.push_back(t->win_bus >= 0 ? t->parts[t->win_bus].winner : -1);
  // The winner of a read sends its bytes toward the requester.
  if (t->win_bus == a->bus && t->parts[a->bus].winner == a->id && t->cmd <= BUS_CMD_RWNITC) {
    for (uint16_t k = 0; k < t->length; ++k) t->data[k] = static_cast<uint8_t>(0x40 + k);
    BusModel* bus = Bus_Globals.models[a->bus];
    port_send_value(bus->agents[a->id].data_req_port, nullptr, reinterpret_cast<uintptr_t>(t));
  }
}

void Data(void* owner, BusTrans* t) {
  auto* a = static_cast<Agent*>(owner);
  a->received.assign(t->data, t->data + t->length);
  Bus_trans_release(t);
  if (a->requester) Bus_trans_release(t);  // the requester's own hold
}

void Sent(void*, BusTrans* t) { Bus_trans_release(t); }

struct Rig {
  explicit Rig(const KeyList& more = {}) {
    object = ConfigObject__Create("bus_link_config");
    KeyList keys = {{"bus/cores", "2"}, {"bus/mcs", "1"},        {"bus/sports", "1"},     {"bus/ious", "0"},
                    {"bus/l3cs", "0"},  {"bus/l4cs", "0"},       {"bus/ac", "on"},        {"bus/type", "bi-ring"},
                    {"bus/paam_size", "4"}, {"bus/model_2vorn_system", "on"}, {"bus/mc_isr_in_middle", "off"}};
    for (const auto& k : more) keys.push_back(k);
    for (const auto& [key, value] : keys) ConfigObject__SetValue(object, key.c_str(), value.c_str(), nullptr, 1);
    machine.number_of_chips = 2;
    machine.coherence_block_size = 128;
    machine.total_memory = 0x100000;
    machine.mode = 12;
    machine.sim = tsim_new_default("bus_link_test");
    // Each chip's window 0 holds the first megabyte; window 1 is off.
    for (int b = 0; b < 2; ++b) {
      chips[b].regs.VORNB_LBAR0 = 0;
      chips[b].regs.VORNB_LBAMR0 = ~0ull << 42;
      chips[b].regs.VORNB_Cfg = 1ull << 51;
      chips[b].vornbus.regs = &chips[b].regs;
      chips[b].chip = std::make_unique<ZEM_VORN>();
      chips[b].chip->vornbus = &chips[b].vornbus;
      chips[b].mcm = std::make_unique<MCM>();
      chips[b].mcm->chip = chips[b].chip.get();
      mcms[b] = chips[b].mcm.get();
    }
    machine.mcms = mcms;
    machine.mcm_count = 2;
    Bus_config_init(&machine, object);
    Bus_create_all(&machine);
    for (uint16_t b = 0; b < 2; ++b) {
      BusModel* bus = Bus_Globals.models[b];
      for (int k = 0; k < 3; ++k) {
        agents[b][k] = std::make_unique<Agent>();
        Agent& a = *agents[b][k];
        a.bus = b;
        auto fn = k < 2 ? Bus_register_core : Bus_register_mcs;
        a.id = fn(bus, &a, k < 2 ? "core" : "mc", 1, Snoop, 0, Cresp, 0, Data, 0, Sent, &a.cmd);
      }
    }
  }
  ~Rig() {
    Bus_config_free_all();
    tsim_delete(machine.sim);
    ConfigObject__Remove(object);
  }
  Agent& agent(int bus, int k) { return *agents[bus][k]; }

  // A READ (or another read-class command) from core 0 of a bus; runs
  // until everything is done.
  void Read(int bus, uint64_t pa, uint16_t cmd = BUS_CMD_READ) {
    requester_bus = bus;
    pa_ = pa;
    cmd_ = cmd;
    agent(bus, 0).requester = true;
    job_new(machine.sim, "requester", nullptr, &Rig::Requester, this);
    tsim_run(machine.sim, &stop);
  }

  struct Chip {
    VORN_Bus regs{};
    VORNBUS vornbus{};
    std::unique_ptr<ZEM_VORN> chip;
    std::unique_ptr<MCM> mcm;
  };
  ConfigObject* object = nullptr;
  GenericMachine machine{};
  Chip chips[2];
  MCM* mcms[2] = {};
  std::unique_ptr<Agent> agents[2][3];
  int requester_bus = 0;
  volatile uint32_t stop = 0;

 private:
  static void Requester(void* argument) {
    auto* rig = static_cast<Rig*>(argument);
    BusModel* bus = Bus_Globals.models[rig->requester_bus];
    Agent& me = rig->agent(rig->requester_bus, 0);
    BusTrans* t = Bus_trans_new(bus, rig->cmd_, rig->pa_, 128, 0, me.id, 0, nullptr, nullptr);
    Bus_trans_send(*me.cmd, t);
  }
  uint64_t pa_ = 0;
  uint16_t cmd_ = BUS_CMD_READ;
};

class BusChipLinkTest : public ::testing::Test {
 protected:
  pell_test::Simulator sim_;
};

TEST_F(BusChipLinkTest, EachChipGetsItsPortAgentByVorn0AsAc0) {
  for (bool vorn0 : {false, true}) {
    SCOPED_TRACE(vorn0);
    Rig rig(KeyList{{"bus/vorn0_as_ac0", vorn0 ? "on" : "off"}});
    const int ac0 = vorn0 ? 0 : 1;
    for (int b = 0; b < 2; ++b) {
      BusModel* bus = Bus_Globals.models[b];
      ASSERT_NE(bus->vorn, nullptr);
      EXPECT_EQ(bus->vorn->ac0, b == ac0 ? 1 : 0);
      EXPECT_STREQ(bus->agents[bus->vorn->agent_id].name, b == ac0 ? "AC0-port" : "AC1-port");
      EXPECT_EQ(&bus->sports[0], &bus->agents[bus->vorn->agent_id]);
      EXPECT_EQ(bus->vorn->other, Bus_Globals.models[1 - b]->vorn);
      EXPECT_NE(bus->agents[bus->vorn->agent_id].resp_port, nullptr);
    }
  }
}

// A READ of the AC1 chip (bus 0 by default) leaves through the link, is
// reflected on both chips and combined by AC0: both chips' snoopers see
// the global answer, the requester once, and the winning controller of the
// AC0 chip sends its bytes back across the link.
TEST_F(BusChipLinkTest, AReadOfTheAc1ChipIsCombinedByAc0AndItsDataCrossesTheLink) {
  for (int requester : {0, 1}) {
    SCOPED_TRACE(requester);
    Rig rig;
    const int other = 1 - requester;
    rig.agent(other, 2).answer = BUS_RESP_ACK;  // the other chip's controller
    rig.agent(requester, 1).answer = BUS_RESP_NULL;
    rig.Read(requester, 0x100000);
    for (int b = 0; b < 2; ++b)
      for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(std::to_string(b) + "/" + std::to_string(k));
        const Agent& a = rig.agent(b, k);
        EXPECT_EQ(a.snoops, 1);
        EXPECT_EQ(a.cresps.size(), 1u);
        if (!a.cresps.empty()) {
          EXPECT_EQ(a.cresps[0], BUS_RESP_ACK);
        }
      }
    const Agent& me = rig.agent(requester, 0);
    ASSERT_EQ(me.received.size(), 128u);
    for (int k = 0; k < 128; ++k) EXPECT_EQ(me.received[k], 0x40 + k) << k;
    for (int b = 0; b < 2; ++b) EXPECT_EQ(Bus_outstanding_count(Bus_Globals.models[b]), 0u) << b;
  }
}

// A READ of the AC1 chip inside its own local window never leaves it: its
// own concentrator orders and combines it, the other chip sees nothing.
TEST_F(BusChipLinkTest, AReadOfTheAc1ChipInItsLocalWindowStaysOnIt) {
  Rig rig;
  const int ac1 = 0;
  rig.agent(ac1, 2).answer = BUS_RESP_ACK;
  rig.agent(1 - ac1, 2).answer = BUS_RESP_ACK;
  rig.Read(ac1, 0x2000);
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(rig.agent(ac1, k).snoops, 1);
    EXPECT_EQ(rig.agent(ac1, k).cresps.size(), 1u);
    EXPECT_EQ(rig.agent(1 - ac1, k).snoops, 0);
    EXPECT_TRUE(rig.agent(1 - ac1, k).cresps.empty());
  }
  EXPECT_EQ(rig.agent(ac1, 0).received.size(), 128u);
  EXPECT_EQ(Bus_outstanding_count(Bus_Globals.models[ac1]), 0u);
}

// The link's delays: a READ of the AC1 chip crosses it four times with a
// command (forward to AC0, AC0's reflection, AC1's local answer, AC0's
// global answer) and passes two snoop ports, each adding ac2bic_cycles.
TEST_F(BusChipLinkTest, TheLinkAddsItsCommandDelaysOnEveryCrossing) {
  struct Setting {
    uint64_t ac2bic, cmd;
  } settings[] = {{0, 1}, {3, 1}, {0, 5}, {2, 4}};
  std::vector<uint64_t> times;
  for (const Setting& k : settings) {
    Rig rig(KeyList{{"bus/ac2bic_cycles", std::to_string(k.ac2bic)}, {"bus/vorn2vorn_cmd_cycles", std::to_string(k.cmd)}});
    rig.agent(1, 2).answer = BUS_RESP_ACK;
    rig.Read(0, 0x100000);
    ASSERT_EQ(rig.agent(0, 0).cresp_times.size(), 1u);
    times.push_back(rig.agent(0, 0).cresp_times[0]);
  }
  for (size_t n = 1; n < times.size(); ++n) {
    SCOPED_TRACE(n);
    const int64_t expected = 2 * (static_cast<int64_t>(settings[n].ac2bic) - static_cast<int64_t>(settings[0].ac2bic)) +
                             4 * (static_cast<int64_t>(settings[n].cmd) - static_cast<int64_t>(settings[0].cmd));
    EXPECT_EQ(static_cast<int64_t>(times[n]) - static_cast<int64_t>(times[0]), expected);
  }
}

}  // namespace

namespace {

// Bus 1 shares bus 0's record unless it is configured on its own; the
// listing then says so instead of repeating it.
TEST_F(BusChipLinkTest, TheListingNamesTheBusThatSharesBusZerosRecord) {
  const struct {
    const char* what;
    KeyList keys;
    bool shared;
  } cases[] = {
      {"no key", {}, true},
      {"dup 0", {{"bus/1/dup", "0"}}, true},
      {"configured", {{"bus/1/configured", "yes"}}, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    Rig rig(k.keys);
    EXPECT_EQ(Bus_Globals.configs[1] == Bus_Globals.configs[0], k.shared);
    pell_test::MessageCapture capture;
    Bus_print_config(&rig.machine);
    const std::string out = capture.plain();
    EXPECT_EQ(out.rfind("\n:::Bus-0 configuration:::\n", 0), 0u) << out;
    EXPECT_EQ(out.find("\n:::Bus-1 is identical to Bus-0:::\n") != std::string::npos, k.shared) << out;
    EXPECT_EQ(out.find("\n:::Bus-1 configuration:::\n") != std::string::npos, !k.shared) << out;
  }
}

}  // namespace

namespace {

// AC0 combines a global READ over both chips' parts: the largest answer is
// the combined response, and the winning bus the first (lowest id) whose
// winner gave the largest answer that may win. With favor_local_resp a READ
// class command 0-3 goes back to the requester's own bus ("home") when home
// has a winner whose answer is not SHR, MOD or ACK and home's own combined
// response is no retry; the combined response is then home's winner's
// answer. Bus 1 holds AC0 here, so home and the combining bus differ for a
// requester on bus 0.
TEST_F(BusChipLinkTest, AcZeroCombinesOverBothChipsAndFavoursTheHomeBus) {
  constexpr uint32_t kNull = BUS_RESP_NULL;
  struct Case {
    const char* what;
    bool favor;
    int requester;
    uint16_t cmd;
    uint32_t answers[2][2];  // per bus: core 1, the controller
    uint32_t cresp;
    int16_t win_bus;
    int winner;  // agent index on the winning bus: 1 core 1, 2 the controller
  };
  const uint16_t R = BUS_CMD_READ;
  const Case cases[] = {
      {"equal ACKs: the lowest bus", false, 0, R, {{kNull, BUS_RESP_ACK}, {kNull, BUS_RESP_ACK}}, BUS_RESP_ACK, 0, 2},
      {"equal ACKs, requester on bus 1: still bus 0", false, 1, R, {{kNull, BUS_RESP_ACK}, {kNull, BUS_RESP_ACK}},
       BUS_RESP_ACK, 0, 2},
      {"equal MODINTVs: the lowest bus", false, 1, R,
       {{BUS_RESP_MODINTV, BUS_RESP_ACK}, {BUS_RESP_MODINTV, BUS_RESP_ACK}}, BUS_RESP_MODINTV, 0, 1},
      {"the larger answer's bus without favouring", false, 0, R,
       {{BUS_RESP_SHRINTV, kNull}, {kNull, BUS_RESP_MODINTV}}, BUS_RESP_MODINTV, 1, 2},
      {"favoured: home's SHRINTV wins", true, 0, R, {{BUS_RESP_SHRINTV, kNull}, {kNull, BUS_RESP_MODINTV}},
       BUS_RESP_SHRINTV, 0, 1},
      {"favoured on the AC0 chip", true, 1, R, {{kNull, BUS_RESP_MODINTV}, {BUS_RESP_SHRINTV, kNull}},
       BUS_RESP_SHRINTV, 1, 1},
      {"favoured: equal answers go home", true, 1, R,
       {{BUS_RESP_MODINTV, BUS_RESP_ACK}, {BUS_RESP_MODINTV, BUS_RESP_ACK}}, BUS_RESP_MODINTV, 1, 1},
      {"favoured, RWITM", true, 0, BUS_CMD_RWITM, {{BUS_RESP_TAG, kNull}, {kNull, BUS_RESP_MODINTV}}, BUS_RESP_TAG,
       0, 1},
      {"favoured, but home's winner says ACK", true, 0, R, {{kNull, BUS_RESP_ACK}, {kNull, BUS_RESP_MODINTV}},
       BUS_RESP_MODINTV, 1, 2},
      {"favoured, but home's own answer is a retry", true, 0, R,
       {{BUS_RESP_TAG, BUS_RESP_RESRETRY}, {kNull, BUS_RESP_MODINTV}}, BUS_RESP_MODINTV, 1, 2},
      {"favoured, but RWNITC is not a READ", true, 0, BUS_CMD_RWNITC,
       {{BUS_RESP_SHRINTV, kNull}, {kNull, BUS_RESP_MODINTV}}, BUS_RESP_MODINTV, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig(KeyList{{"bus/favor_local_resp", c.favor ? "on" : "off"}});
    ASSERT_TRUE(Bus_is_ac0(Bus_Globals.models[1]));
    for (int b = 0; b < 2; ++b)
      for (int k = 0; k < 2; ++k) rig.agent(b, k + 1).answer = c.answers[b][k];
    rig.Read(c.requester, 0x100000, c.cmd);
    for (int b = 0; b < 2; ++b)
      for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(std::to_string(b) + "/" + std::to_string(k));
        const Agent& a = rig.agent(b, k);
        ASSERT_EQ(a.cresps.size(), 1u);
        EXPECT_EQ(a.cresps[0], c.cresp);
        EXPECT_EQ(a.win_buses[0], c.win_bus);
        EXPECT_EQ(a.winners[0], rig.agent(c.win_bus, c.winner).id);
      }
    // The winner's bytes reach the requester.
    EXPECT_EQ(rig.agent(c.requester, 0).received.size(), 128u);
    for (int b = 0; b < 2; ++b) EXPECT_EQ(Bus_outstanding_count(Bus_Globals.models[b]), 0u) << b;
  }
}

}  // namespace
