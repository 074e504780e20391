// Transactions through the address concentrator, driven by scripted agents
// registered on a bus model: a requester issuing chosen commands at chosen
// ticks, snoopers with scripted answers and a memory-like controller. The
// expected times come from a model of the AC's rules written here from the
// configured latencies, never from the bus's own code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/machines/record/machine_record.h"
#include "common/processor/config/config_object.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/tsim/src/tsim.h"
#include "common/processor/core/emitter/emitter.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "cyclesim/bus/bus_ac.h"
#include "cyclesim/bus/bus_config.h"
#include "cyclesim/bus/bus_model.h"
#include "cyclesim/bus/bus_report.h"
#include "cyclesim/bus/bus_trans.h"
#include "tools/emit_reader/emit_data.h"
#include "tests/support/attached_reader.h"
#include "tests/support/message_capture.h"
#include "tests/support/sim_startup.h"

namespace {

using pell_test::MessageCapture;
using KeyList = std::vector<std::pair<std::string, std::string>>;

// Latencies of the rig, in bus cycles of one tick each.
struct Latencies {
  uint64_t reflect = 1, wire = 1, snoop = 10, combine = 5, cresp_reflect = 3, processing = 0;
};

KeyList Keys(const Latencies& l, const KeyList& more = {}) {
  KeyList keys = {{"bus/cores", "2"},
                  {"bus/mcs", "1"},
                  {"bus/sports", "0"},
                  {"bus/ious", "1"},
                  {"bus/l3cs", "0"},
                  {"bus/l4cs", "0"},
                  {"bus/ac", "on"},
                  {"bus/type", "bi-ring"},
                  {"bus/paam_size", "4"},
                  {"bus/ac_reflect_cycles", std::to_string(l.reflect)},
                  {"bus/reflect_wire_cycles", std::to_string(l.wire)},
                  {"bus/snoop_cycles", std::to_string(l.snoop)},
                  {"bus/ac_combine_cycles", std::to_string(l.combine)},
                  {"bus/cresp_reflect_cycles", std::to_string(l.cresp_reflect)},
                  {"bus/ac_processing_cycles", std::to_string(l.processing)}};
  for (const auto& k : more) keys.push_back(k);
  return keys;
}

struct Seen {
  uint64_t at;
  uint16_t cmd;
  uint32_t cresp;
  int16_t win_bus;
  int16_t winner;
  uint16_t src;  // the requester
};

struct Rig;

// One agent: its scripted answers (the last repeats) and what it saw.
struct Agent {
  Rig* rig = nullptr;
  uint16_t id = 0;
  std::deque<uint32_t> answers;
  std::vector<Seen> cresps;
  int snoops = 0;
  uint64_t snoop_delay = 0;  // ticks its answer takes
  // A memory controller's direct path: its answers (the last repeats), the
  // calls, and whether it sends the request to the snoop path.
  std::deque<uint32_t> direct_answers;
  int direct_calls = 0;
  bool wants_snoop_path = false;
  // An SMP port gives its part of the combined response back at once.
  bool smp_port = false;
  tsim_port** cmd = nullptr;
};

void Snoop(void* owner, BusTrans* t) {
  auto* a = static_cast<Agent*>(owner);
  ++a->snoops;
  if (a->smp_port) {
    counter_decrement(t->cresp_counter);
    return;
  }
  if (a->snoop_delay) current_delay_ticks(a->snoop_delay);
  uint32_t r = BUS_RESP_NULL;
  if (!a->answers.empty()) {
    r = a->answers.front();
    if (a->answers.size() > 1) a->answers.pop_front();
  }
  t->parts[t->bus->id].resp[a->id] = r;
}

void Cresp(void* owner, BusTrans* t);
void Data(void*, BusTrans*) {}

uint32_t Direct(void* owner, BusTrans* t) {
  auto* a = static_cast<Agent*>(owner);
  ++a->direct_calls;
  if (a->wants_snoop_path) {
    t->mode = 2;
    return BUS_RESP_RESRETRY;
  }
  const uint32_t r = a->direct_answers.front();
  if (a->direct_answers.size() > 1) a->direct_answers.pop_front();
  return r;
}

struct Rig {
  // More cores than the two, registered before the controller as a chip's
  // are: they only snoop.
  explicit Rig(const KeyList& keys, int more_cores = 0) {
    object = ConfigObject__Create("bus_ac_config");
    for (const auto& [key, value] : keys) ConfigObject__SetValue(object, key.c_str(), value.c_str(), nullptr, 1);
    machine.number_of_chips = 1;
    machine.coherence_block_size = 128;
    machine.memory_start = 0;
    machine.total_memory = 0x100000;
    machine.mode = 12;
    machine.sim = tsim_new_default("bus_ac_test");
    Bus_config_init(&machine, object);
    Bus_create_all(&machine);
    bus = Bus_Globals.models[0];
    // Requester core 0, snooping core 1, the controller, an I/O unit.
    for (int k = 0; k < 4; ++k) agents.push_back(std::make_unique<Agent>());
    auto reg = [this](int k, decltype(&Bus_register_core) fn, const char* name) {
      Agent& a = *agents[k];
      a.rig = this;
      a.id = fn(bus, &a, name, 1, Snoop, 0, ::Cresp, 0, Data, 0, nullptr, &a.cmd);
    };
    reg(0, Bus_register_core, "core0");
    reg(1, Bus_register_core, "core1");
    for (int k = 0; k < more_cores; ++k) {
      more.push_back(std::make_unique<Agent>());
      Agent& a = *more.back();
      a.rig = this;
      a.id = Bus_register_core(bus, &a, "core", 1, Snoop, 0, ::Cresp, 0, Data, 0, nullptr, &a.cmd);
    }
    reg(2, Bus_register_mcs, "mc0");
    reg(3, Bus_register_ious, "iou0");
    Bus_set_agent_groups(&machine);
  }
  ~Rig() {
    Bus_config_free_all();
    tsim_delete(machine.sim);
    ConfigObject__Remove(object);
  }
  Agent& requester() { return *agents[0]; }
  Agent& agent(int k) { return *agents[k]; }
  // The four first, then the more cores.
  Agent& any(int k) { return k < 4 ? *agents[k] : *more[k - 4]; }

  // A request: at a tick, its command and address; the requester gives
  // it back when its combined response arrives.
  struct Request {
    uint64_t tick;
    uint16_t cmd;
    uint64_t pa;
    uint32_t flags = 0;
    int agent = 0;      // the requesting agent (Rig::any)
    uint64_t hold = 0;  // ticks between taking the transaction and sending it
  };
  void Issue(const std::vector<Request>& requests) {
    requests_ = requests;
    job_new(machine.sim, "requester", nullptr, &Rig::Requester, this);
    tsim_run(machine.sim, &stop);
  }

  ConfigObject* object = nullptr;
  GenericMachine machine{};
  BusModel* bus = nullptr;
  std::vector<std::unique_ptr<Agent>> agents;
  std::vector<std::unique_ptr<Agent>> more;
  volatile uint32_t stop = 0;

 private:
  static void Requester(void* argument) {
    auto* rig = static_cast<Rig*>(argument);
    for (const Request& r : rig->requests_) {
      if (r.tick > tsim_now(rig->machine.sim)) current_wait_until(r.tick);
      Agent& me = rig->any(r.agent);
      BusTrans* t = Bus_trans_new(rig->bus, r.cmd, r.pa, 128, 0, me.id, r.flags, nullptr, nullptr);
      if (r.hold) current_delay_ticks(r.hold);
      Bus_trans_send(*me.cmd, t);
    }
  }
  std::vector<Request> requests_;
};

void Cresp(void* owner, BusTrans* t) {
  auto* a = static_cast<Agent*>(owner);
  a->cresps.push_back({tsim_now(t->bus->sim), t->cmd, t->cresp, t->win_bus, t->parts[t->bus->id].winner, t->src});
  if (a->id == t->src) Bus_trans_release(t);
}

// The AC's rules for transactions of one requester (agent id src, agent
// group 0) outside the chip's local windows on a bus without SMP ports:
// the command-network route over nodes 0, 1 and 3, the slot rules and the
// fixed delays after it. Two requests to one block: the later enters the
// slot rules only when the earlier's combined response has gone out.
struct Model {
  Latencies l;
  uint64_t busy = 0, prev_global = 0;
  uint32_t owner[4] = {0, 0, 0, 0};
  std::map<uint64_t, uint64_t> block_free;  // block -> release time

  // In bus cycles, for a source of agent group g.
  uint64_t Network(uint32_t src, int g = 0) {
    static const std::vector<int> routes[4] = {{0, 1, 3}, {1, 3}, {2, 3}, {3}};
    const uint64_t cost[] = {2, 2, 2, 4};
    uint64_t c = 0;
    for (int n : routes[g]) {
      c += cost[n] + (owner[n] != src ? 4 : 0);
      owner[n] = src;
    }
    return c;
  }
  // The combined response's delivery for a request arriving at `tick`.
  uint64_t Deliver(uint64_t tick, uint64_t pa, uint32_t src, int group = 0) {
    uint64_t now = tick + Network(src, group);
    const uint64_t block = pa >> 7;
    if (block_free.count(block) && block_free[block] > now) now = block_free[block];
    now += l.processing;
    uint64_t slot = std::max({prev_global + 2, busy + 1, now});
    prev_global = busy = slot;
    const uint64_t done = slot + l.reflect + l.wire + l.snoop + l.combine + l.cresp_reflect;
    block_free[block] = done;
    return done;
  }
};

class BusAcTest : public ::testing::Test {
 protected:
  pell_test::Simulator sim_;
};

TEST_F(BusAcTest, CombinedResponsesAndTheirTimesFollowTheRules) {
  struct Case {
    const char* name;
    Latencies l;
    std::vector<Rig::Request> requests;
    uint32_t core1, mc, iou;  // scripted answers
    uint32_t cresp;
    int16_t winner;  // agent id, -1 none
    int16_t win_bus;
  };
  const uint16_t R = BUS_CMD_READ;
  const Case cases[] = {
      {"shared snoopers, the controller wins", {}, {{0, R, 0x1000}}, BUS_RESP_SHR, BUS_RESP_ACK, BUS_RESP_SHR,
       BUS_RESP_SHR, 2, 0},
      {"equal answers: the lowest id wins", {}, {{0, R, 0x1000}}, BUS_RESP_MODINTV, BUS_RESP_ACK, BUS_RESP_MODINTV,
       BUS_RESP_MODINTV, 1, 0},
      {"nobody may win", {}, {{0, R, 0x1000}}, BUS_RESP_MOD, BUS_RESP_NULL, BUS_RESP_SHR, BUS_RESP_MOD, -1, -1},
      {"other latencies", {2, 3, 7, 1, 0, 4}, {{5, R, 0x2000}}, BUS_RESP_NULL, BUS_RESP_ACK, BUS_RESP_NULL,
       BUS_RESP_ACK, 2, 0},
      {"two blocks, slots in turn", {}, {{0, R, 0x1000}, {1, R, 0x4000}}, BUS_RESP_NULL, BUS_RESP_ACK,
       BUS_RESP_NULL, BUS_RESP_ACK, 2, 0},
      {"one block: the second waits", {}, {{0, R, 0x1000}, {1, BUS_CMD_RWITM, 0x1040}}, BUS_RESP_NULL, BUS_RESP_ACK,
       BUS_RESP_NULL, BUS_RESP_ACK, 2, 0},
      {"SYNC never conflicts", {}, {{0, BUS_CMD_SYNC, 0x1000}, {1, BUS_CMD_SYNC, 0x1000}}, BUS_RESP_NULL,
       BUS_RESP_ACK, BUS_RESP_NULL, BUS_RESP_ACK, 2, 0},
      {"the block in the second slot: the third waits", {},
       {{0, R, 0x1000}, {1, R, 0x4000}, {2, BUS_CMD_RWITM, 0x4040}}, BUS_RESP_NULL, BUS_RESP_ACK, BUS_RESP_NULL,
       BUS_RESP_ACK, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(Keys(c.l));
    rig.agent(1).answers = {c.core1};
    rig.agent(2).answers = {c.mc};
    rig.agent(3).answers = {c.iou};
    rig.Issue(c.requests);
    Model model;
    model.l = c.l;
    const auto& seen = rig.requester().cresps;
    ASSERT_EQ(seen.size(), c.requests.size());
    std::vector<uint64_t> expected;
    for (const auto& r : c.requests) {
      const uint64_t pa = r.cmd >= BUS_CMD_SYNC ? (r.pa + expected.size() * 0x100000000ull) : r.pa;
      expected.push_back(model.Deliver(r.tick, pa, rig.requester().id));
    }
    for (size_t k = 0; k < seen.size(); ++k) {
      EXPECT_EQ(seen[k].at, expected[k]) << k;
      EXPECT_EQ(seen[k].cresp, c.cresp) << k;
      EXPECT_EQ(seen[k].winner, c.winner) << k;
      EXPECT_EQ(seen[k].win_bus, c.win_bus) << k;
    }
    // Every snooper heard the answer too, and the pool has them all back.
    EXPECT_EQ(rig.agent(1).cresps.size(), c.requests.size());
    EXPECT_EQ(Bus_outstanding_count(rig.bus), 0u);
    uint64_t conflicts = 0;
    for (const BusCmdStats& s : rig.bus->stats.cmd) conflicts += s.conflicts;
    // One conflict per later request of a block already in the window.
    uint64_t same_block = 0;
    for (size_t j = 0; j < c.requests.size(); ++j)
      for (size_t i = 0; i < j; ++i)
        if (c.requests[i].cmd < BUS_CMD_SYNC && (c.requests[i].pa >> 7) == (c.requests[j].pa >> 7)) ++same_block;
    EXPECT_EQ(conflicts, same_block);
  }
}

TEST_F(BusAcTest, InvalidIsRetryForDclaimAndAWarningOtherwise) {
  struct Case {
    uint16_t cmd;
    uint32_t cresp;
    int16_t win_bus;
    bool warned;
  };
  const Case cases[] = {{BUS_CMD_DCLAIM, BUS_RESP_RETRY, -1, false}, {BUS_CMD_READ, BUS_RESP_INVALID, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(Bus_cmd_name(c.cmd));
    Rig rig(Keys({}));
    rig.agent(1).answers = {BUS_RESP_INVALID};
    rig.agent(2).answers = {BUS_RESP_ACK};
    MessageCapture capture;
    rig.Issue({{0, c.cmd, 0x3000}});
    ASSERT_EQ(rig.requester().cresps.size(), 1u);
    EXPECT_EQ(rig.requester().cresps[0].cresp, c.cresp);
    EXPECT_EQ(rig.requester().cresps[0].win_bus, c.win_bus);
    const std::string text = std::string("1: Bus-0-ac: INVALID resp for ") + Bus_cmd_name(c.cmd) +
                             "/0x0000000000003000 by 0/" + std::to_string(rig.agent(1).id);
    EXPECT_EQ(capture.has(MSG_KIND_WARNING, text), c.warned) << capture.text();
  }
}

TEST_F(BusAcTest, RetriesAreCountedAndAveragedOverTheSuccesses) {
  Rig rig(Keys({}));
  rig.agent(1).answers = {BUS_RESP_RETRY, BUS_RESP_RETRY, BUS_RESP_RETRY, BUS_RESP_NULL};
  rig.agent(2).answers = {BUS_RESP_ACK};
  rig.Issue({{0, BUS_CMD_READ, 0x1000}, {100, BUS_CMD_READ, 0x1000}, {200, BUS_CMD_READ, 0x1000},
             {300, BUS_CMD_READ, 0x1000}, {400, BUS_CMD_DCLAIM, 0x1000}});
  const BusCmdStats& read = rig.bus->stats.cmd[BUS_CMD_READ];
  EXPECT_EQ(read.count, 4u);
  EXPECT_EQ(read.retries, 3u);
  // The retrying agent's own count (the snooping core wins the RETRY).
  EXPECT_EQ(rig.bus->stats.agent_retries[rig.agent(1).id], 3u);
  MessageCapture capture;
  Bus_stats_print(&rig.machine, 0, 1);
  const std::string out = capture.plain();
  EXPECT_NE(out.find("READs:            0 KB\n  Successes:    1\n  Retries:      3\n"), std::string::npos) << out;
  // Four READs of 128 bytes, averaged over the one success.
  char total[64];
  std::snprintf(total, sizeof total, "  total cycles: %.2f\n", static_cast<double>(read.total));
  EXPECT_NE(out.find(total), std::string::npos) << out;
  EXPECT_NE(out.find("DCLAIMs:            0 KB\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  CORE-1: 3\n"), std::string::npos) << out;
  // One bus: only the summary, even when verbose.
  EXPECT_NE(out.find("Bus-summary"), std::string::npos);
  EXPECT_EQ(out.find("Bus-0 stats"), std::string::npos) << out;
  Bus_stats_reset_all();
  capture.clear();
  Bus_stats_print(&rig.machine, 0, 0);
  EXPECT_NE(capture.plain().find("Never used"), std::string::npos) << capture.plain();
}

TEST_F(BusAcTest, ThePoolReusesItsElementsFirstInFirstOutAndRefusesASecondRelease) {
  Rig rig(Keys({}));
  BusTrans* seen[3] = {};
  BusTrans* again = nullptr;
  struct Ctx {
    Rig* rig;
    BusTrans** seen;
    BusTrans** again;
  } ctx{&rig, seen, &again};
  job_new(rig.machine.sim, "pool", nullptr,
          [](void* arg) {
            auto* c = static_cast<Ctx*>(arg);
            BusModel* bus = c->rig->bus;
            for (int k = 0; k < 3; ++k) c->seen[k] = Bus_trans_new(bus, BUS_CMD_READ, 0x80 * k, 128, 0, 0, 0, nullptr, nullptr);
            EXPECT_EQ(Bus_outstanding_count(bus), 3u);
            Bus_trans_ref(c->seen[1]);
            Bus_trans_release(c->seen[1]);
            EXPECT_EQ(Bus_outstanding_count(bus), 3u);  // still held once
            Bus_trans_release(c->seen[1]);
            Bus_trans_release(c->seen[0]);
            EXPECT_EQ(Bus_outstanding_count(bus), 1u);
            {
              MessageCapture capture;
              Bus_trans_release(c->seen[0]);
              EXPECT_EQ(capture.warnings(),
                        std::vector<std::string>{"BUS: Releasing a released bus trans (READ) at 0"});
            }
            EXPECT_EQ(Bus_outstanding_count(bus), 1u);
            // The free list's head is what was there before the two
            // released ones; those come back in the order they went.
            std::vector<BusTrans*> taken;
            for (int k = 0; k < 47; ++k) taken.push_back(Bus_trans_new(bus, BUS_CMD_READ, 0, 0, 0, 0, 0, nullptr, nullptr));
            *c->again = taken.back();
            EXPECT_EQ(taken[45], c->seen[1]);
            EXPECT_EQ(taken[46], c->seen[0]);
            EXPECT_EQ(std::string(c->seen[0]->id.desc), "READ[0x0]");
          },
          &ctx);
  tsim_run(rig.machine.sim, &rig.stop);
  EXPECT_EQ(again, seen[0]);
}

TEST_F(BusAcTest, TheCommandsAnswerWithTheirTexts) {
  Rig rig(Keys({}));
  SimCmdTable* table = Bus_CmdTable("bus");
  ASSERT_NE(table, nullptr);
  Tcl_Interp* interp = Tcl_CreateInterp();
  SimCmdSelection sel;
  SimCmdSelection_Init(&sel);
  sel.machine = &rig.machine;
  struct Case {
    std::vector<const char*> words;
    int mode;
    std::string result;
  };
  const Case cases[] = {
      {{"bus", "display", "status"}, 12, "Bus on"},
      {{"bus", "display", "status"}, 6, "Bus off"},
      {{"bus", "dump", "0"}, 12, ":::BUS DUMP DONE!:::"},
      {{"bus", "dump", "7"}, 12, ":::BUS DUMP DONE!:::"},
      {{"bus", "dump", "x"}, 12, ":::BUS DUMP DONE!:::"},
      {{"bus", "set", "frequency", "x"}, 12, "1: Error reading freq; got x"},
      {{"bus", "on"}, 12, ""},
      {{"bus", "stats", "nonsense"}, 12, ""},
  };
  for (const Case& c : cases) {
    rig.machine.mode = c.mode;
    Tcl_ResetResult(interp);
    SimCmdArgs args;
    std::vector<const char*> argv = c.words;
    SimCmdArgs_Set(&args, static_cast<int>(argv.size()), argv.data());
    MessageCapture capture;
    SimCmdDispatch(table, &args, &sel, interp, static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(std::string(Tcl_GetStringResult(interp)), c.result) << c.words[1];
  }
  // The listing depends on the mode.
  {
    MessageCapture capture;
    rig.machine.mode = 6;
    Bus_print_config(&rig.machine);
    EXPECT_EQ(capture.plain(), "\n:::Bus was turned off:::\n");
    capture.clear();
    rig.machine.mode = 12;
    Bus_print_config(&rig.machine);
    EXPECT_NE(capture.plain().find(":::Bus-0 configuration:::\n-----------------------------\n Type              :bi-ring\n"),
              std::string::npos)
        << capture.plain();
  }
  // A dump lists the registered agents (the middle layout: the read
  // default of mc_isr_in_middle holds, as no default is defined here).
  {
    MessageCapture capture;
    Bus_dump(rig.bus);
    EXPECT_NE(capture.plain().find("CORE-1-(agent-id=1, map-id=3):\n"), std::string::npos) << capture.plain();
    EXPECT_NE(capture.plain().find("MU-0-(agent-id=2, map-id=1):\n"), std::string::npos) << capture.plain();
  }
  SimCmdTable_Delete(table);
  Tcl_DeleteInterp(interp);
}

}  // namespace

namespace {

TEST_F(BusAcTest, WithAcOffThereIsNoWindowAndNothingIsOrdered) {
  {
    // ac off: no PAAM window, so one block's two READs never conflict.
    Rig rig(Keys({}, {{"bus/ac", "off"}}));
    rig.agent(2).answers = {BUS_RESP_ACK};
    rig.Issue({{0, BUS_CMD_READ, 0x1000}, {1, BUS_CMD_READ, 0x1000}});
    EXPECT_EQ(rig.requester().cresps.size(), 2u);
    EXPECT_EQ(rig.bus->stats.cmd[BUS_CMD_READ].conflicts, 0u);
  }
}

// With ac off and cache_connect_mc on, a core's request for its own
// controller goes straight to the controller's direct path (mode 1): no
// snooper sees it and only the requester gets the answer. RESRETRY asks
// again; mode 2, a command beyond FLUSH, cache_connect_mc off or a
// controller without a direct path take the snoop path.
TEST_F(BusAcTest, WithAcOffACoreReachesItsOwnControllerDirectly) {
  struct Case {
    const char* what;
    bool connect;
    uint16_t cmd;
    std::deque<uint32_t> answers;  // the controller's direct answers; empty: none registered
    bool snoop_path;
    bool direct;
    int calls;
    bool third_core = false;  // three cores to the one controller: no log2 of the share
  } cases[] = {
      {"served at once", true, BUS_CMD_READ, {BUS_RESP_ACK}, false, true, 1},
      {"asked again while it retries", true, BUS_CMD_READ, {BUS_RESP_RESRETRY, BUS_RESP_RESRETRY, BUS_RESP_ACK}, false,
       true, 3},
      {"sent to the snoop path", true, BUS_CMD_READ, {BUS_RESP_ACK}, true, false, 1},
      {"a command beyond FLUSH", true, BUS_CMD_SYNC, {BUS_RESP_ACK}, false, false, 0},
      {"cache_connect_mc off", false, BUS_CMD_READ, {BUS_RESP_ACK}, false, false, 0},
      {"no direct path", true, BUS_CMD_READ, {}, false, false, 0},
      {"three cores per controller", true, BUS_CMD_READ, {BUS_RESP_ACK}, false, false, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig(Keys({}, {{"bus/ac", "off"},
                      {"chip/cache_connect_mc", c.connect ? "on" : "off"},
                      {"bus/cores", c.third_core ? "3" : "2"}}),
            c.third_core ? 1 : 0);
    EXPECT_EQ(rig.bus->config->log2_cores_per_mc, c.third_core ? -1 : 1);
    Agent& mc = rig.agent(2);
    mc.answers = {BUS_RESP_ACK};
    mc.direct_answers = c.answers;
    mc.wants_snoop_path = c.snoop_path;
    if (!c.answers.empty()) Bus_set_direct(rig.bus, mc.id, Direct);
    rig.Issue({{0, c.cmd, 0x1000}});
    ASSERT_EQ(rig.requester().cresps.size(), 1u);
    EXPECT_EQ(mc.direct_calls, c.calls);
    const Seen& seen = rig.requester().cresps[0];
    if (c.direct) {
      EXPECT_EQ(seen.cresp, BUS_RESP_ACK);
      EXPECT_EQ(seen.winner, mc.id);
      EXPECT_EQ(seen.win_bus, 0);
      EXPECT_EQ(rig.agent(1).snoops, 0);
      EXPECT_TRUE(rig.agent(1).cresps.empty());
    } else {
      EXPECT_EQ(rig.agent(1).snoops, 1);
      EXPECT_EQ(rig.agent(1).cresps.size(), 1u);
    }
  }
}

// The broadcast on a snoop bus: no command network, the slot after the
// internal enqueue and the reflection wire, then the fixed delays; the
// responses are combined so that the requester knows who answers.
TEST_F(BusAcTest, WithAcOffTheBroadcastFollowsTheSnoopBusTimes) {
  Latencies l;
  Rig rig(Keys(l, {{"bus/ac", "off"}, {"bus/int_enqueue_cycles", "2"}, {"bus/global_cresp_cycles", "0"}}));
  rig.agent(2).answers = {BUS_RESP_ACK};
  rig.agent(1).answers = {BUS_RESP_SHR};
  rig.Issue({{10, BUS_CMD_READ, 0x1000}});
  ASSERT_EQ(rig.requester().cresps.size(), 1u);
  const Seen& seen = rig.requester().cresps[0];
  const uint64_t slot = 10 + 2 + l.wire;
  EXPECT_EQ(seen.at, slot + l.reflect + l.combine + l.cresp_reflect);
  EXPECT_EQ(seen.cresp, BUS_RESP_SHR);
  EXPECT_EQ(seen.winner, rig.agent(2).id);
}

// Flag bit 2 keeps a transaction on its bus: the SMP ports never see it.
TEST_F(BusAcTest, WithAcOffOnlyTransactionsWithoutFlagTwoReachTheSmpPorts) {
  for (uint32_t flags : {0u, BUS_TRANS_OWN_BUS}) {
    SCOPED_TRACE(flags);
    Rig rig(Keys({}, {{"bus/ac", "off"}, {"bus/sports", "1"}}));
    Agent port;
    port.rig = &rig;
    port.smp_port = true;
    port.id = Bus_register_sport(rig.bus, &port, "smp0", 1, Snoop, 0, ::Cresp, 0, Data, 0, nullptr, &port.cmd);
    rig.agent(2).answers = {BUS_RESP_ACK};
    rig.Issue({{0, BUS_CMD_READ, 0x1000, flags}});
    ASSERT_EQ(rig.requester().cresps.size(), 1u);
    EXPECT_EQ(port.snoops, flags ? 0 : 1);
    EXPECT_EQ(port.cresps.size(), flags ? 0u : 1u);
  }
}

}  // namespace

namespace {

// The command network: each agent group routes over its nodes (group 0:
// 0, 1, 3; group 1: 1, 3; group 2: 2, 3; group 3: 3), each node costs its
// cycles plus 4 when it last carried another agent. Requests far apart, so
// that only the network differs between them.
TEST_F(BusAcTest, TheCommandNetworkFollowsTheRoutesAndTheNodeOwners) {
  // Rig::any index -> agent group, as the fixed groups are given: cores 0
  // and 1 group 0, core 2 group 1, the I/O unit group 2.
  const std::map<int, int> group = {{0, 0}, {1, 0}, {3, 2}, {4, 1}};
  struct Case {
    const char* what;
    std::vector<int> order;  // the requesting agents in turn
  };
  const Case cases[] = {
      {"a core and an I/O unit in turn", {0, 3, 0, 3}},
      {"each twice", {0, 0, 3, 3}},
      {"the I/O unit first", {3, 0, 3}},
      {"groups 0 and 1 share nodes 1 and 3", {0, 4, 4, 0}},
      {"two agents of one group", {0, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Latencies l;
    Rig rig(Keys(l, {{"bus/cores", "3"}}), 1);
    rig.agent(2).answers = {BUS_RESP_ACK};
    std::vector<Rig::Request> requests;
    for (size_t k = 0; k < c.order.size(); ++k) {
      Rig::Request r{1000 * k, BUS_CMD_READ, 0x1000 * (k + 1)};
      r.agent = c.order[k];
      requests.push_back(r);
    }
    rig.Issue(requests);
    Model model;
    model.l = l;
    std::map<int, size_t> taken;
    for (size_t k = 0; k < requests.size(); ++k) {
      SCOPED_TRACE(k);
      const int who = c.order[k];
      const Agent& a = rig.any(who);
      const uint64_t expected = model.Deliver(requests[k].tick, requests[k].pa, a.id, group.at(who));
      // Its own answers among the ones it heard.
      std::vector<uint64_t> own;
      for (const Seen& seen : a.cresps)
        if (seen.src == a.id) own.push_back(seen.at);
      const size_t n = taken[who]++;
      ASSERT_LT(n, own.size());
      EXPECT_EQ(own[n], expected);
    }
  }
}

// Snoop answers later than reflect + reflect_wire_cycles + snoop_cycles:
// a BUS debug line names the time they were due, and the AC goes on at
// once from their arrival. Without BUS nothing is said.
TEST_F(BusAcTest, LateSnoopResponsesGiveADebugLineUnderBusOnly) {
  struct Case {
    uint64_t delay;  // ticks the snooping core takes to answer
    bool bus_flag;
    bool message;
  };
  const Case cases[] = {{0, true, false},  {10, true, false},  {11, true, true},
                        {30, true, true},  {11, false, false}, {30, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.delay) + (c.bus_flag ? " with BUS" : " without BUS"));
    Latencies l;
    Rig rig(Keys(l));
    rig.agent(1).snoop_delay = c.delay;
    rig.agent(2).answers = {BUS_RESP_ACK};
    MessageCapture capture;
    DebugFlag_Set(DEBUG_BUS, c.bus_flag ? 1 : 0);
    rig.Issue({{0, BUS_CMD_READ, 0x1000}});
    DebugFlag_Set(DEBUG_BUS, 0);
    Model model;
    const uint64_t slot = std::max<uint64_t>({2, 1, model.Network(rig.requester().id)});
    const uint64_t reflect = slot + l.reflect;
    const uint64_t due = reflect + l.wire + l.snoop;
    const uint64_t answered = std::max(reflect + l.wire + c.delay, due);
    ASSERT_EQ(rig.requester().cresps.size(), 1u);
    EXPECT_EQ(rig.requester().cresps[0].at, answered + l.combine + l.cresp_reflect);
    const std::string text = "Bus-0-ac: Unexpected snoop arrival: All snoops for bus transaction READ/0x0000000000001000 "
                             "are expected to arrive exactly at cycle " + std::to_string(due) + "t";
    const auto lines = capture.debug_texts("BUS");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), text), c.message ? 1 : 0) << capture.text();
    if (!c.bus_flag) {
      EXPECT_TRUE(capture.texts(MSG_KIND_DEBUG_MESSAGE).empty()) << capture.text();
    }
  }
}

TEST_F(BusAcTest, TheAcsTraceLinesNameItByItsBus) {
  Latencies l;
  Rig rig(Keys(l));
  rig.agent(2).answers = {BUS_RESP_ACK};
  MessageCapture capture;
  DebugFlag_Set(DEBUG_BUS, 1);
  rig.Issue({{0, BUS_CMD_READ, 0x1000}});
  DebugFlag_Set(DEBUG_BUS, 0);
  const auto lines = capture.debug_texts("BUS");
  for (const char* step : {", AC0 SnpRsps Arrived", ", AC0 LCRESP Done, resp=", ", AC0 CRESP Reflect"}) {
    SCOPED_TRACE(step);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [step](const std::string& line) { return line.find(step) != std::string::npos; }),
              1)
        << capture.text();
  }
}

void PrintWithKind(void*, int kind, const char* text) {
  fprintf(stderr, "%s%s\n", kind == MSG_KIND_INTERNAL_ERROR ? "FATAL INTERNAL ERROR: " : "", text);
}

// The input port admits paam_size jobs and the external port max_ex_reqs
// more: with three to three blocks at once and a window of two, the third
// finds no slot.
TEST(BusAcDeathTest, AFullPaamWindowStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        Message_SetHook(PrintWithKind, nullptr);
        pell_test::Simulator sim;
        Rig rig(Keys({}, {{"bus/paam_size", "2"}, {"bus/max_ex_reqs", "2"}}));
        rig.agent(1).snoop_delay = 100;
        job_new(rig.machine.sim, "three", nullptr,
                [](void* argument) {
                  auto* r = static_cast<Rig*>(argument);
                  tsim_port* ports[] = {r->bus->ac->in_port, r->bus->ac->in_port, r->bus->ac->ex_port};
                  for (int k = 0; k < 3; ++k) {
                    BusTrans* t = Bus_trans_new(r->bus, BUS_CMD_READ, 0x1000 * (k + 1), 128, 0, r->requester().id, 0,
                                                nullptr, nullptr);
                    Bus_trans_send(ports[k], t);
                  }
                },
                &rig);
        tsim_run(rig.machine.sim, &rig.stop);
      },
      "FATAL INTERNAL ERROR: Bus_ac_paam_enter: PAAM window is full.");
}

// The tracking stamps of one transaction, read from the event stream: the
// "Arrival" step comes at max(now, start rounded up to a bus cycle), itself
// on a bus-cycle boundary, plus the command-network latency. The bus cycle
// is three ticks here, as a bus clock of a third of the base clock gives.
class BusAcStampsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sim_.eval("ereader expect 1"), TCL_OK);
    ASSERT_TRUE(reader_.attach());
    ASSERT_EQ(emitter_ready(), 1);
    ASSERT_EQ(sim_.eval("simemit set Transaction 1"), TCL_OK);
  }
  void TearDown() override {
    sim_.eval("simemit set Transaction 0");
    reader_.detach();
  }
  pell_test::Simulator sim_;
  pell_test::AttachedReader reader_;
};

TEST_F(BusAcStampsTest, ArrivalFollowsTheAddressRequestByTheBusCycleAndTheNetwork) {
  struct Case {
    uint64_t tick;  // the transaction is taken
    uint64_t hold;  // and sent this much later
  };
  const Case cases[] = {{0, 0}, {3, 0}, {4, 0}, {5, 0}, {4, 6}, {1, 8}, {2, 1}};
  const uint64_t cycle = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.tick) + "+" + std::to_string(c.hold));
    Rig rig(Keys({}));
    rig.agent(2).answers = {BUS_RESP_ACK};
    BusConfig* config = rig.bus->config;
    for (uint32_t& lat : config->latency) lat *= cycle;
    config->bus_cycle = cycle;
    const uint64_t first = reader_.next();
    Rig::Request r{c.tick, BUS_CMD_READ, 0x1000};
    r.hold = c.hold;
    rig.Issue({r});
    ASSERT_EQ(rig.requester().cresps.size(), 1u);
    std::map<std::string, uint64_t> at;
    for (uint64_t seq = first; seq < reader_.next(); ++seq) {
      emit_data record;
      std::memcpy(&record, reader_.bytes(seq), sizeof record);
      if (record.tag != TAG_TRANSACTION) continue;
      const std::string note(record.payload.transaction.note,
                             strnlen(record.payload.transaction.note, sizeof record.payload.transaction.note));
      if (!at.count(note)) at[note] = record.timestamp;
    }
    ASSERT_TRUE(at.count("Address Request") && at.count("Arrival"));
    const uint64_t sent = c.tick + c.hold;
    const uint64_t start = (c.tick + cycle - 1) / cycle * cycle;
    const uint64_t on_cycle = (sent + cycle - 1) / cycle * cycle;
    Model model;
    const uint64_t network = model.Network(rig.requester().id) * cycle;
    EXPECT_EQ(at["Address Request"], sent);
    EXPECT_EQ(at["Arrival"], std::max(on_cycle, start) + network);
  }
}

// The local combination reads every slot of the bus's agents, answered or
// not: the largest answer, and as winner the first slot of the best answer
// that may win (SHR and MOD never do). Answers sit alone among empty slots,
// at the last slots of an agent count that is not a multiple of four, and
// on both sides of a boundary of four slots.
TEST(BusAcCombineLocal, TheLargestAnswerAndTheFirstBestWinnerOfEverySlot) {
  struct Case {
    uint16_t agents;
    std::vector<std::pair<uint16_t, uint32_t>> answers;  // slot, answer
    uint32_t largest;
    int16_t winner;
  };
  const Case cases[] = {
      {7, {}, BUS_RESP_NULL, -1},
      {7, {{6, BUS_RESP_ACK}}, BUS_RESP_ACK, 6},
      {9, {{1, BUS_RESP_SHR}, {8, BUS_RESP_ACK}}, BUS_RESP_SHR, 8},
      {9, {{0, BUS_RESP_MOD}}, BUS_RESP_MOD, -1},
      {12, {{2, BUS_RESP_MODINTV}, {5, BUS_RESP_MODINTV}}, BUS_RESP_MODINTV, 2},
      {12, {{3, BUS_RESP_L3ACK}, {4, BUS_RESP_TAG}}, BUS_RESP_TAG, 4},
      {64, {{63, BUS_RESP_SHRINTV}, {40, BUS_RESP_ACK}}, BUS_RESP_SHRINTV, 63},
      {3, {{2, BUS_RESP_L3ACK}, {1, BUS_RESP_ACK}}, BUS_RESP_L3ACK, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.agents << " agents, " << c.answers.size() << " answers");
    BusModel bus{};
    bus.n_agents = c.agents;
    std::vector<uint32_t> resp(BUS_MAX_AGENTS_PER_BUS, BUS_RESP_NULL);
    for (const auto& [slot, answer] : c.answers) resp[slot] = answer;
    BusTransPart part{};
    part.resp = resp.data();
    BusTrans t{};
    t.parts = &part;
    Bus_ac_combine_local(&bus, &t);
    EXPECT_EQ(part.local_cresp, c.largest);
    EXPECT_EQ(part.winner, c.winner);
  }
}

// A retry that wins is counted against its agent.
TEST(BusAcCombineLocal, AWinningRetryIsCountedForItsAgent) {
  BusModel bus{};
  bus.n_agents = 10;
  std::vector<uint32_t> resp(BUS_MAX_AGENTS_PER_BUS, BUS_RESP_NULL);
  resp[0] = BUS_RESP_ACK;
  resp[9] = BUS_RESP_RETRY;
  BusTransPart part{};
  part.resp = resp.data();
  BusTrans t{};
  t.parts = &part;
  Bus_ac_combine_local(&bus, &t);
  EXPECT_EQ(part.local_cresp, static_cast<uint32_t>(BUS_RESP_RETRY));
  EXPECT_EQ(part.winner, 9);
  EXPECT_EQ(bus.stats.agent_retries[9], 1u);
  EXPECT_EQ(bus.stats.agent_retries[0], 0u);
}

}  // namespace
