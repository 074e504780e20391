// The bus models: construction from the configuration, agent registration
// with its ids, ordered list and ring positions, the fixed positions and
// agent groups, the limits that stop the program, and the tear-down.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/machines/machine/generic_machine.h"
#include "common/machines/record/machine_record.h"
#include "common/processor/config/config_object.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"
#include "cyclesim/bus/bus_config.h"
#include "cyclesim/bus/bus_model.h"
#include "tests/support/sim_startup.h"

namespace {

using KeyList = std::vector<std::pair<const char*, const char*>>;

// These bodies do nothing because the tests look at what registration builds, such as port kinds,
// ids and positions. What matters is whether a function pointer is given or null.
void Snoop(void*, BusTrans*) {}
void Data(void*, BusTrans*) {}

// Which registration, with or without the snoop and combined-response
// functions.
enum Kind { CORE, L3C, L4C, MCS, NMP, IOUS, SPORT, AC0, AC1 };

// Registers one agent of the given kind with a single input and a single output. The bus itself is
// passed as the owner, which is why a test can later compare data_port->owner with the bus. One
// flag decides both the snoop and the combined-response function, so an agent here has both or
// neither.
uint16_t Register(BusModel* bus, Kind kind, bool snoops, tsim_port*** cmd = nullptr, BusPortFn data = Data) {
  tsim_port** slot = nullptr;
  BusPortFn s = snoops ? Snoop : nullptr;
  // One pointer type serves all nine kinds, so every registration function must keep the signature
  // of Bus_register_core; a change to just one of them stops this switch from compiling.
  decltype(&Bus_register_core) fn = nullptr;
  switch (kind) {
    case CORE: fn = Bus_register_core; break;
    case L3C: fn = Bus_register_l3c; break;
    case L4C: fn = Bus_register_l4c; break;
    case MCS: fn = Bus_register_mcs; break;
    case NMP: fn = Bus_register_nmp; break;
    case IOUS: fn = Bus_register_ious; break;
    case SPORT: fn = Bus_register_sport; break;
    case AC0: fn = Bus_register_ac0_port; break;
    case AC1: fn = Bus_register_ac1_port; break;
  }
  // The function hands back the address of the agent's command port through slot, and it is copied
  // out only when the caller asked for it.
  const uint16_t id = fn(bus, bus, "agent", 1, s, 0, s, 0, data, 0, nullptr, &slot);
  if (cmd) *cmd = slot;
  return id;
}

// A machine record with its own kernel, the bus keys and the models built.
struct BusBench {
  // The order matters: the keys must be in the object and the kernel must exist before
  // Bus_config_init reads them, and the models are built from that configuration. With these
  // numbers memory runs from 0x1000 to 0x10fff inclusive.
  explicit BusBench(const KeyList& keys, int chips = 1) {
    object = ConfigObject__Create("bus_model_config");
    for (const auto& [key, value] : keys) ConfigObject__SetValue(object, key, value, nullptr, 1);
    machine.number_of_chips = chips;
    machine.coherence_block_size = 128;
    machine.memory_start = 0x1000;
    machine.total_memory = 0x10000;
    machine.sim = tsim_new_default("bus_model_test");
    Bus_config_init(&machine, object);
    Bus_create_all(&machine);
  }
  // Undoes the constructor in reverse: first the bus configuration, then the kernel, then the
  // configuration object.
  ~BusBench() {
    Bus_config_free_all();
    tsim_delete(machine.sim);
    ConfigObject__Remove(object);
  }
  // The models live in a global, not in the bench, so two benches must not be alive at once. Tests
  // that need several build them in a loop body or an inner block, which ends one before the next
  // starts.
  BusModel* bus(int i = 0) const { return Bus_Globals.models[i]; }

  ConfigObject* object = nullptr;
  GenericMachine machine{};
};

// Four cores, one memory controller, one SMP port and two I/O units.
const KeyList kSmall = {{"bus/cores", "4"}, {"bus/mcs", "1"},   {"bus/sports", "1"},
                        {"bus/ious", "2"},  {"bus/l3cs", "0"},  {"bus/l4cs", "0"},
                        {"bus/mc_isr_in_middle", "off"}, {"bus/type", "bi-ring"}};

// The simulator is a fixture member, so it is up before a test body builds its bench and goes down
// only after that bench, a local of the body, has been destroyed.
class BusModelTest : public ::testing::Test {
 protected:
  pell_test::Simulator sim_;
};

// Ids and positions are independent. The first step registers an I/O unit, which gets id 6 from
// its slot in the array but position 0 because it came first.
TEST_F(BusModelTest, RegistrationsTakeTheSlotsOfTheirKindAndTheNextPosition) {
  BusBench b(kSmall);
  BusModel* bus = b.bus();
  ASSERT_NE(bus, nullptr);
  EXPECT_EQ(bus->n_agents, 8);
  struct Step {
    Kind kind;
    bool snoops;
    uint16_t id;
  };
  // Slots in the array's order: cores 0-3, mcs 4, sport 5, ious 6-7; the
  // positions follow the order of registration.
  const Step steps[] = {{IOUS, true, 6}, {CORE, true, 0}, {MCS, true, 4},  {CORE, false, 1},
                        {SPORT, true, 5}, {CORE, true, 2}, {IOUS, false, 7}, {CORE, true, 3}};
  // Counts registrations, not slots; it goes up once per step whatever the kind.
  uint16_t position = 0;
  for (const Step& s : steps) {
    tsim_port** cmd = nullptr;
    const uint16_t id = Register(bus, s.kind, s.snoops, &cmd);
    EXPECT_EQ(id, s.id);
    const BusAgent& a = bus->agents[id];
    EXPECT_EQ(a.position, position++) << id;
    EXPECT_EQ(a.registered, 1);
    // The caller gets the address of the agent's own cmd_port field, not a copy of the pointer in
    // it, and that field leads to the input port of the address concentrator.
    EXPECT_EQ(cmd, &bus->agents[id].cmd_port) << id;
    EXPECT_EQ(a.cmd_port, bus->ac->in_port) << id;
    ASSERT_NE(a.data_port, nullptr);
    EXPECT_EQ(a.data_port->owner, bus);
  }
  EXPECT_EQ(bus->n_positions, 8);
  // Agents that snoop from the front, the others (and the SMP port) from
  // the back.
  const std::vector<uint16_t> ordered = {6, 0, 4, 2, 3, 7, 5, 1};
  // Units 6, 0, 4, 2 and 3 snoop, so they fill indexes 0 to 4 in registration order. The back part
  // fills from the end: core 1 came first and takes index 7, the SMP port index 6 and unit 7 index
  // 5.
  ASSERT_EQ(bus->front, 5);
  for (size_t i = 0; i < ordered.size(); ++i) EXPECT_EQ(bus->ordered[i]->id, ordered[i]) << i;
}

// A port becomes a direct call only when bus/call_nodelay_port is on. The snoop and
// combined-response ports then need a missing function, and the data port needs its own direct
// flag. The third case has both of those but the key off, so nothing is direct.
TEST_F(BusModelTest, MissingSnoopFunctionsBecomeDirectWhenNoDelayPortsAreCalled) {
  struct Case {
    const char* nodelay;
    bool snoops;
    int data_direct;
    bool snoop_direct;
    bool data_is_direct;
  };
  const Case cases[] = {{"on", false, 1, true, true},
                        {"on", true, 0, false, false},
                        {"off", false, 1, false, false}};
  for (const Case& c : cases) {
    KeyList keys = kSmall;
    keys.push_back({"bus/call_nodelay_port", c.nodelay});
    BusBench b(keys);
    BusPortFn s = c.snoops ? Snoop : nullptr;
    // The count of 2 gives the agent two output gates and two input records, which the checks on
    // n_out, n_in and in[1] rely on.
    const uint16_t id = Bus_register_core(b.bus(), nullptr, "core", 2, s, 0, s, 0, Data, c.data_direct, nullptr, nullptr);
    const BusAgent& a = b.bus()->agents[id];
    EXPECT_EQ(a.snoop_port->port.direct != nullptr, c.snoop_direct) << c.nodelay << c.snoops;
    EXPECT_EQ(a.cresp_port->port.direct != nullptr, c.snoop_direct) << c.nodelay << c.snoops;
    EXPECT_EQ(a.data_port->port.direct != nullptr, c.data_is_direct) << c.nodelay << c.snoops;
    EXPECT_EQ(a.n_out, 2);
    EXPECT_EQ(a.n_in, 2);
    for (const BusOutGate& g : a.out) EXPECT_NE(g.gate, nullptr);
    // An input record does not start at time zero: its busy_until begins at the grant-to-data
    // latency. The second record is checked to show that the setup reaches past index 0.
    EXPECT_EQ(a.in[1].busy_until, b.bus()->config->latency[BUS_GRANT2DATA]);
  }
}

// The start index is the id less one, held at 0 for the first agent. The cores get ids 0 and 1 and
// both start at 0; the memory controller has id 4 and starts at 3.
TEST_F(BusModelTest, InputRecordsStartTheirRoundRobinBeforeTheirOwnId) {
  BusBench b(kSmall);
  EXPECT_EQ(b.bus()->agents[Register(b.bus(), CORE, true)].in[0].rr_index, 0u);
  EXPECT_EQ(b.bus()->agents[Register(b.bus(), CORE, true)].in[0].rr_index, 0u);
  EXPECT_EQ(b.bus()->agents[Register(b.bus(), MCS, true)].in[0].rr_index, 3u);
}

// The ratio comes from the agents registered, not from the configured four cores. With one
// controller, 4 cores give log2 2 and 1 core gives 0. Three cores are no power of two and give -1,
// while no cores at all gives 0.
TEST_F(BusModelTest, CoresPerMemoryControllerFollowTheRegistrations) {
  struct Case {
    int cores;
    int16_t log2;
  };
  for (const Case& c : {Case{4, 2}, Case{3, -1}, Case{1, 0}, Case{0, 0}}) {
    BusBench b(kSmall);
    for (int k = 0; k < c.cores; ++k) Register(b.bus(), CORE, true);
    Register(b.bus(), MCS, true);
    EXPECT_EQ(b.bus()->config->log2_cores_per_mc, c.log2) << c.cores;
  }
}

// With bus/mc_isr_in_middle on, construction itself assigns the positions, so they are checked
// before any agent registers. The first half of the cores comes first, then the controllers and
// ports, then the second half.
TEST_F(BusModelTest, MiddleLayoutPlacesTheControllersAndPortsBetweenTheCacheHalves) {
  struct Case {
    KeyList keys;
    std::vector<std::pair<std::function<BusAgent*(BusModel*)>, uint16_t>> positions;
    uint16_t ring;
  };
  // The expected agents are named by functions of the bus because the cases are written down
  // before any bus exists; each is resolved once its case's bench is built.
  auto core = [](int k) { return [k](BusModel* b) { return &b->cores[k]; }; };
  auto l3 = [](int k) { return [k](BusModel* b) { return &b->l3cs[k]; }; };
  auto mc = [](int k) { return [k](BusModel* b) { return &b->mcs[k]; }; };
  auto nmp = [](int k) { return [k](BusModel* b) { return &b->nmps[k]; }; };
  auto sp = [](int k) { return [k](BusModel* b) { return &b->sports[k]; }; };
  auto io = [](int k) { return [k](BusModel* b) { return &b->ious[k]; }; };
  auto mip = [](BusModel* b) { return &b->mips[0]; };
  const Case cases[] = {
      {{{"bus/cores", "4"}, {"bus/mcs", "1"}, {"bus/sports", "1"}, {"bus/ious", "2"}, {"bus/l3cs", "0"},
        {"bus/l4cs", "0"}, {"bus/mc_isr_in_middle", "on"}, {"bus/mcs_share_a_port", "off"},
        {"bus/isr_uses_a_port", "off"}, {"bus/ioport_in_sport", "off"}},
       {{core(0), 0}, {core(1), 1}, {mc(0), 2}, {sp(0), 3}, {io(0), 4}, {io(1), 5}, {core(2), 6}, {core(3), 7}},
       8},
      // Shared ports: the controllers take one, the NMPs theirs, the MIP and
      // the SMP ports the next, the I/O units the first SMP port's.
      {{{"bus/cores", "4"}, {"bus/mcs", "2"}, {"bus/nmps", "2"}, {"bus/sports", "2"}, {"bus/ious", "2"},
        {"bus/mips", "1"}, {"bus/l3cs", "2"}, {"bus/l4cs", "0"}, {"bus/mc_isr_in_middle", "on"},
        {"bus/mcs_share_a_port", "on"}, {"bus/isr_uses_a_port", "on"}, {"bus/ioport_in_sport", "on"}},
       {{core(0), 0}, {core(1), 1}, {l3(0), 2}, {mc(0), 3}, {mc(1), 3}, {nmp(0), 3}, {nmp(1), 3}, {mip, 4},
        {sp(0), 4}, {sp(1), 4}, {io(0), 4}, {io(1), 4}, {core(2), 5}, {core(3), 6}, {l3(1), 7}},
       8},
      // One L3 stays with the second half; a MIP without isr_uses_a_port
      // keeps position 0.
      {{{"bus/cores", "2"}, {"bus/mcs", "1"}, {"bus/sports", "1"}, {"bus/ious", "1"}, {"bus/mips", "1"},
        {"bus/l3cs", "1"}, {"bus/l4cs", "0"}, {"bus/mc_isr_in_middle", "on"}, {"bus/mcs_share_a_port", "off"},
        {"bus/isr_uses_a_port", "off"}, {"bus/ioport_in_sport", "off"}},
       {{core(0), 0}, {mc(0), 1}, {mip, 0}, {sp(0), 2}, {io(0), 3}, {core(1), 4}, {l3(0), 5}},
       6},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    BusBench b(cases[i].keys);
    BusModel* bus = b.bus();
    for (const auto& [agent, position] : cases[i].positions)
      EXPECT_EQ(agent(bus)->position, position) << "case " << i << " agent " << agent(bus)->id;
    // Agents that share a port count once for the ring. In the second case the fifteen agents
    // listed occupy only positions 0 to 7, so the ring is 8.
    EXPECT_EQ(bus->n_positions, cases[i].ring) << i;
    // Registration leaves the layout alone.
    const uint16_t id = Register(bus, CORE, true);
    // The first core registered is core 0, whose place in the layout is 0. The ring size must also
    // stay put, where a position handed out at registration would have made it grow.
    EXPECT_EQ(bus->agents[id].position, 0) << i;
    EXPECT_EQ(bus->n_positions, cases[i].ring) << i;
  }
}

// Nine cores are used to reach the end of the fixed table, and then two cores to show that entries
// for absent cores are skipped.
TEST_F(BusModelTest, FixedPositionsAndGroupsTouchOnlyTheSlotsTheBusHas) {
  KeyList keys = {{"bus/cores", "9"}, {"bus/mcs", "1"}, {"bus/sports", "1"}, {"bus/ious", "2"},
                  {"bus/l3cs", "0"},  {"bus/l4cs", "0"}, {"bus/mc_isr_in_middle", "off"}};
  {
    BusBench b(keys);
    BusModel* bus = b.bus();
    // The value 7 is a marker that the group setter does not assign here, so a slot still holding
    // 7 afterwards was left alone, as the SMP port's is.
    for (int k = 0; k < bus->n_agents; ++k) bus->ac->agent_group[k] = 7;
    const uint16_t ring = bus->n_positions;
    Bus_set_agent_positions(&b.machine);
    Bus_set_agent_groups(&b.machine);
    // Even cores count up from 1 and odd cores count down from 10, so core 4 is at 3 and core 5 at
    // 8. The two I/O units fill the gap at 5 and 6, and the ninth core goes to 11.
    const uint16_t core_positions[] = {1, 10, 2, 9, 3, 8, 4, 7, 11};
    const uint8_t core_groups[] = {0, 0, 1, 1, 3, 3, 2, 2, 0};
    for (int k = 0; k < 9; ++k) {
      EXPECT_EQ(bus->cores[k].position, core_positions[k]) << k;
      EXPECT_EQ(bus->ac->agent_group[bus->cores[k].id], core_groups[k]) << k;
    }
    EXPECT_EQ(bus->mcs[0].position, 0);
    EXPECT_EQ(bus->ac->agent_group[bus->mcs[0].id], 0);
    EXPECT_EQ(bus->ious[0].position, 5);
    EXPECT_EQ(bus->ious[1].position, 6);
    EXPECT_EQ(bus->ac->agent_group[bus->ious[0].id], 2);
    EXPECT_EQ(bus->ac->agent_group[bus->ious[1].id], 2);
    EXPECT_EQ(bus->sports[0].position, 5);
    EXPECT_EQ(bus->ac->agent_group[bus->sports[0].id], 7);
    // Positions up to 11 have been handed out, yet the setter leaves n_positions as it was.
    EXPECT_EQ(bus->n_positions, ring);
  }
  // Two cores: the slots after them belong to other kinds and stay.
  keys[0].second = "2";
  BusBench b(keys);
  BusModel* bus = b.bus();
  for (int k = 0; k < bus->n_agents; ++k) {
    // The markers go into every slot the bus has, so a table entry meant for a third core would
    // show up as a change in another kind's slot.
    bus->agents[k].position = 40;
    bus->ac->agent_group[k] = 7;
  }
  Bus_set_agent_positions(&b.machine);
  Bus_set_agent_groups(&b.machine);
  EXPECT_EQ(bus->cores[1].position, 10);
  EXPECT_EQ(bus->mcs[0].position, 0);
  EXPECT_EQ(bus->ac->agent_group[bus->sports[0].id], 7);
  // The marker loop stopped at n_agents, so the slots past it still hold their initial 0, and the
  // setter must not have put a group there.
  for (int k = bus->n_agents; k < BUS_MAX_AGENTS_PER_BUS; ++k) EXPECT_EQ(bus->ac->agent_group[k], 0) << k;
}

// Each case varies one rule. Only the ring types get time tables, plain p2p reduces two sub-buses
// to one while SARNEL5_p2p keeps both, the command network brings the address concentrator, and
// the snoop network brings the ordered list.
TEST_F(BusModelTest, ConstructionFollowsTheNetworksAndTheBusType) {
  struct Case {
    KeyList keys;
    uint32_t subs;
    bool tables;
    bool ac;
    bool ordered;
  };
  const Case cases[] = {
      {{{"bus/type", "bi-ring"}, {"bus/sub_buses", "4"}}, 4, true, true, true},
      {{{"bus/type", "x-bar"}, {"bus/sub_buses", "2"}}, 2, false, true, true},
      {{{"bus/type", "p2p"}, {"bus/sub_buses", "2"}}, 1, false, true, true},
      {{{"bus/type", "SARNEL5_p2p"}, {"bus/sub_buses", "2"}}, 2, false, true, true},
      {{{"bus/type", "twin-ring"}, {"bus/sub_buses", "2"}, {"bus/has_cmd_network", "off"}}, 2, true, false, true},
      {{{"bus/type", "uni-ring"}, {"bus/sub_buses", "2"}, {"bus/has_snoop_network", "off"}}, 2, true, true, false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    BusBench b(cases[i].keys);
    BusModel* bus = b.bus();
    EXPECT_EQ(bus->n_subs, cases[i].subs) << i;
    ASSERT_NE(bus->subs, nullptr) << i;
    for (uint32_t s = 0; s < bus->n_subs; ++s) EXPECT_EQ(bus->subs[s].times != nullptr, cases[i].tables) << i;
    EXPECT_EQ(bus->ac != nullptr, cases[i].ac) << i;
    EXPECT_EQ(bus->ordered != nullptr, cases[i].ordered) << i;
    for (const BusSnoopBus& s : bus->snoop) {
      // The snoop gates depend on the same network as the ordered list, so one expected flag
      // covers both.
      EXPECT_EQ(s.gate != nullptr, cases[i].ordered) << i;
      if (s.gate) {
        EXPECT_EQ(s.gate->capacity, bus->config->paam_size + bus->config->max_ex_reqs) << i;
      }
    }
  }
}

// Two chips split 0x10000 bytes into 0x8000 each, and the end addresses are inclusive: 0x1000 to
// 0x8fff, then 0x9000 to 0x10fff. With the interleave policy set, both buses cover the whole
// range. The parts count rises from 2 to 3 in the case with the hub key on.
TEST_F(BusModelTest, EachChipsBusCoversItsShareOfMemoryUnlessInterleaved) {
  {
    BusBench b(KeyList{}, 2);
    EXPECT_EQ(b.bus(0)->addr_start, 0x1000u);
    EXPECT_EQ(b.bus(0)->addr_end, 0x8fffu);
    EXPECT_EQ(b.bus(1)->addr_start, 0x9000u);
    EXPECT_EQ(b.bus(1)->addr_end, 0x10fffu);
    EXPECT_EQ(b.bus(1)->parts, 2u);
  }
  BusBench b(KeyList{{"mu/interlv_policy", "0x20"}, {"hub", "on"}}, 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(b.bus(i)->addr_start, 0x1000u);
    EXPECT_EQ(b.bus(i)->addr_end, 0x10fffu);
    EXPECT_EQ(b.bus(i)->parts, 3u);
  }
}

// Every allocation of the models goes back by the tear-down.
std::set<void*>* g_live = nullptr;
// The first argument is already the full size in bytes. A request for nothing is raised to one
// byte so that it still yields a distinct pointer to track.
void* CountMalloc(size_t total, size_t, const char*, const char*, int) {
  void* p = std::malloc(total ? total : 1);
  g_live->insert(p);
  return p;
}
void* CountCalloc(size_t total, size_t, const char*, const char*, int) {
  void* p = std::calloc(1, total ? total : 1);
  g_live->insert(p);
  return p;
}
void* CountRealloc(void* old, size_t total, size_t, const char*, const char*, int) {
  void* p = std::realloc(old, total ? total : 1);
  // Erase must come before insert. When realloc grows the block in place, old and p are equal, and
  // the reverse order would drop a block that is still live.
  g_live->erase(old);
  g_live->insert(p);
  return p;
}
void CountFree(void* p, const char*, int) {
  // Erasing a pointer that is not in the set does nothing, so a block handed out before the hooks
  // were set can pass through here without upsetting the count.
  g_live->erase(p);
  std::free(p);
}

TEST_F(BusModelTest, TearDownFreesTheModelsAndEveryRegisteredAgent) {
  for (const char* chips : {"1", "2"}) {
    std::set<void*> live;
    g_live = &live;
    {
      // The no-delay key is on so that the agents registered without snoop functions take the
      // direct-port path too, and its allocations are counted with the rest.
      KeyList keys = kSmall;
      keys.push_back({"bus/call_nodelay_port", "on"});
      keys.push_back({"bus/1/dup", "0"});
      BusBench b(keys, std::atoi(chips));
      // The hooks go in after the bench has made its first set of models, so the set holds only
      // what the second build and the registrations allocate.
      Set_MemMgmt_Hooks(CountFree, CountMalloc, CountCalloc, CountRealloc);
      // Build again under the count, with agents of every kind on every bus.
      Bus_create_all(&b.machine);
      for (int i = 0; i < std::atoi(chips); ++i) {
        // Both I/O units register without snoop functions and the rest with them. Two of the four
        // core slots stay unregistered, so the tear-down also meets agents that were never set up.
        for (Kind k : {CORE, CORE, MCS, IOUS, IOUS}) Register(b.bus(i), k, k != IOUS);
        Register(b.bus(i), SPORT, false);
      }
      // The deletion has to run while the hooks are still in place, or its frees would not be
      // taken out of the set.
      Bus_delete_all();
      // The hooks write through g_live, which points at a local set, so they are removed before
      // that set goes away and before the bench's destructor frees anything.
      Set_MemMgmt_Hooks(nullptr, nullptr, nullptr, nullptr);
      EXPECT_TRUE(live.empty()) << chips << ": " << live.size() << " blocks left";
    }
    g_live = nullptr;
  }
}

TEST_F(BusModelTest, MachineCreationBuildsTheBusesAndQuitTakesThemDown) {
  GenericMachine* m = sim_.machine("bus_m", {{"bus/cores", "4"}, {"bus/ious", "2"}});
  ASSERT_NE(m, nullptr);
  ASSERT_NE(Bus_Globals.models, nullptr);
  BusModel* bus = Bus_Globals.models[0];
  ASSERT_NE(bus, nullptr);
  EXPECT_EQ(bus->machine, m);
  EXPECT_EQ(bus->sim, m->sim);
  // Four cores and two I/O units come from the keys given; the four ones are agents the machine's
  // other settings supply, ten in all.
  EXPECT_EQ(bus->n_agents, 4 + 2 + 1 + 1 + 1 + 1);
  // The bus runs in its own domain at half the base clock: a bus cycle is
  // two base cycles of ticks.
  time_domain* domain = TimeDomain_FindByName(&m->domains.head, "bus");
  ASSERT_NE(domain, nullptr);
  EXPECT_EQ(bus->config->domain, domain);
  ASSERT_NE(m->base_domain, nullptr);
  EXPECT_EQ(domain->scale, 2 * m->base_domain->scale);
  EXPECT_EQ(bus->config->bus_cycle, domain->scale);
  // The fixed positions at the end of creation.
  EXPECT_EQ(bus->cores[1].position, 10);
  EXPECT_EQ(bus->ious[1].position, 6);
  // Ten agents, one of them at position 10: the data walks go round eleven.
  EXPECT_LT(bus->n_positions, 11);
  // The walk covers the highest position plus one: core 1 sits at 10, which gives 11 even though
  // n_positions is smaller.
  EXPECT_EQ(Bus_walk_positions(bus), 11u);
  EXPECT_GE(Bus_segment_slots(bus), 11u);
  // After this call bus points at a model that is gone, so every check through it comes earlier
  // and only the global is read afterwards.
  Machine_Quit(m);
  EXPECT_EQ(Bus_Globals.models, nullptr);
}

// A death test sees just the child's error output. The prefix puts the message kind into that
// text, so a case passes only if the stop was an internal error and not a milder message with the
// same words.
void PrintWithKind(void*, int kind, const char* text) {
  fprintf(stderr, "%s%s\n", kind == MSG_KIND_INTERNAL_ERROR ? "FATAL INTERNAL ERROR: " : "", text);
}

// A plain TEST without the fixture, since each child process sets up its own simulator inside the
// death statement.
TEST(BusModelDeathTest, LimitsAndRefusalsStopWithTheirText) {
  // In this style the child runs the test binary again from the start of the test, so it does not
  // inherit threads or half-built state from the parent.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    KeyList keys;
    int chips;
    std::vector<Kind> registrations;  // the last one is refused
    const char* text;
  };
  // Every kind has exactly one slot, so a second registration of the same kind is the one refused.
  // AC0 and AC1 draw on the SMP ports' slots, which is why one SPORT is enough to refuse AC0, and
  // one AC0 to refuse AC1.
  const KeyList one = {{"bus/cores", "1"}, {"bus/l3cs", "1"}, {"bus/l4cs", "1"}, {"bus/mcs", "1"},
                       {"bus/nmps", "1"},  {"bus/ious", "1"}, {"bus/sports", "1"}, {"bus/mc_isr_in_middle", "off"}};
  auto with = [&one](std::initializer_list<std::pair<const char*, const char*>> more) {
    KeyList k = one;
    // The extra keys go at the end because the bench sets keys in order: bus/cores appears as 1
    // and then as 2, and the later value has to be the one that counts.
    k.insert(k.end(), more);
    return k;
  };
  // The first two cases list no registrations because construction itself stops: 58 cores with the
  // seven default agents make 65, one over the limit, and in the next case bus 1 asks for five
  // cores against four on bus 0.
  const Case cases[] = {
      {{{"bus/cores", "58"}}, 1, {}, "Too many bus agents. Increase BUS_MAX_AGENTS_PER_BUS."},
      {{{"bus/cores", "4"}, {"bus/1/configured", "yes"}, {"bus/1/cores", "5"}}, 2, {}, "Bus-1 has more agents than Bus=0."},
      {with({}), 1, {CORE, CORE},
       "Bus_register_core: registering too many cores on bus. Use\n    <sim-name> config bus cores <number>\n"
       "  to set the number of cores attached to a bus.\n  The current value is 1."},
      {with({}), 1, {L3C, L3C},
       "Bus_register_l3c: registering too many l3c on bus. Use\n    <sim-name> config bus l3cs <number>\n"
       "  to set the number of l3cs attached to a bus.\n  The current value is 1."},
      {with({}), 1, {L4C, L4C},
       "Bus_register_l4c: registering too many l4c on bus. Use\n    <sim-name> config bus l4cs <number>\n"
       "  to set the number of l4cs attached to a bus.\n  The current value is 1."},
      {with({}), 1, {MCS, MCS}, "Bus_register_mcs: registering too many mcs."},
      {with({}), 1, {NMP, NMP}, "Bus_register_nmp: registering too many NMPs."},
      {with({}), 1, {IOUS, IOUS}, "Bus_register_ious: registering too many ious on bus."},
      {with({}), 1, {SPORT, SPORT}, "Bus_register_sport: registering too many smp ports."},
      {with({}), 1, {SPORT, AC0}, "Bus_register_ac0_port: registering too many smp ports."},
      {with({}), 1, {AC0, AC1}, "Bus_register_ac1_port: registering too many smp ports."},
      {with({{"bus/cores", "2"}, {"bus/mc_isr_in_middle", "on"}}), 1, {AC0},
       "Don't how to map AC0 port with mc_isr_in_middle = 1"},
      {with({{"bus/cores", "2"}, {"bus/mc_isr_in_middle", "on"}}), 1, {AC1},
       "Don't how to map AC1 port with mc_isr_in_middle = 1"},
  };
  for (const Case& k : cases) {
    EXPECT_DEATH(
        {
          Message_SetHook(PrintWithKind, nullptr);
          pell_test::Simulator sim;
          BusBench b(k.keys, k.chips);
          for (Kind r : k.registrations) Register(b.bus(), r, true);
        },
        ::testing::HasSubstr(std::string("FATAL INTERNAL ERROR: ") + k.text))
        << k.text;
  }
  // The data function defaults to a valid one in Register, so the null has to be passed
  // explicitly, with a null cmd before it to reach that parameter.
  EXPECT_DEATH(
      {
        Message_SetHook(PrintWithKind, nullptr);
        pell_test::Simulator sim;
        BusBench b(kSmall);
        Register(b.bus(), CORE, true, nullptr, nullptr);
      },
      ::testing::HasSubstr("FATAL INTERNAL ERROR: Bus_register: data_func is NULL."));
}

TEST_F(BusModelTest, SixtyFourAgentsAreAccepted) {
  // 57 cores with the seven other agents of the read defaults; one more
  // core stops the construction.
  BusBench b(KeyList{{"bus/cores", "57"}});
  // The count comes from the configuration alone, as no agent has registered: 57 + 7 = 64, exactly
  // the limit.
  EXPECT_EQ(b.bus()->n_agents, 64);
  EXPECT_EQ(Bus_Globals.max_agents, 64u);
}

}  // namespace
