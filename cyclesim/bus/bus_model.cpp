// Building the bus models, registering their agents, laying out their ring
// positions and agent groups, and taking them down.
#include "cyclesim/bus/bus_model.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "common/machines/record/machine_record.h"
#include "common/utils/bit_utils.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"
#include "cyclesim/bus/bus_ac.h"
#include "cyclesim/bus/bus_data.h"
#include "cyclesim/bus/bus_trans.h"

namespace {

// A count of 0 still allocates one element, so an empty bus gets a real pointer. The code below
// counts on zeroed memory: the registration counters, the registered flags and the optional
// pointers are not cleared anywhere else.
template <typename T>
T* Alloc(size_t n, const char* tag) {
  return static_cast<T*>(Tracked_Calloc(sizeof(T) * (n ? n : 1), sizeof(T), tag, __FILE__, __LINE__));
}

// These are the types whose sub-buses need a table of segment times.
bool IsRing(uint8_t type) { return type == BUS_TWIN_RING || type == BUS_UNI_RING || type == BUS_BI_RING; }

// Recovers the BusPort from the kernel's port pointer, which works only while the port is its
// first member. The payload holds the bytes of a transaction pointer, not the transaction, hence
// the copy into a pointer variable.
void* BusPort_Serve(tsim_port* port, void* payload) {
  auto* p = reinterpret_cast<BusPort*>(port);
  BusTrans* trans = nullptr;
  std::memcpy(&trans, payload, sizeof trans);
  p->function(p->owner, trans);
  return nullptr;
}

// Fills in for a missing snoop or combined-response function, so that every registered agent has
// both ports and senders need no null test.
void Nothing(void*, BusTrans*) {}

// The owner of a data-request port is the bus agent itself, unlike the other three ports, which
// hand over the registering unit.
void DataRequest(void* agent, BusTrans* trans) { Bus_data_request(static_cast<BusAgent*>(agent), trans); }

// The message size must match what BusPort_Serve copies out: one transaction pointer. The port is
// initialised before it can be turned into a direct-call port.
BusPort* BusPort_New(BusModel* bus, void* owner, BusPortFn function, int direct) {
  auto* p = Alloc<BusPort>(1, "BusPort");
  port_init_limit(&p->port, bus->sim, BusPort_Serve, sizeof(BusTrans*), TSIM_PORT_NO_LIMIT);
  p->owner = owner;
  p->function = function;
  Bus_port_maybe_direct(bus, &p->port, direct);
  return p;
}

// Null is accepted because an agent on a bus without a data network has no data-request port.
void BusPort_Delete(BusPort* p) {
  if (!p) return;
  port_cleanup(&p->port);
  Tracked_Free(p, __FILE__, __LINE__);
}

// The middle layout: memory controllers, the MIP, the SMP ports and the I/O
// units between the two halves of the caches.
void Bus_layout_middle(BusModel* bus) {
  const BusConfig* c = bus->config;
  uint16_t p = 0;
  // Gives the agents from `from` up to but not including `to` the next positions in a row, and
  // moves p past them.
  auto take = [&p](BusAgent* view, int from, int to) {
    for (int k = from; k < to; ++k) view[k].position = p++;
  };
  // The first half is rounded down, so 5 caches split into 2 and 3, and a single cache lands
  // wholly in the second half.
  const int l3_first = c->l3cs >= 2 ? c->l3cs / 2 : 0;
  const int l4_first = c->l4cs >= 2 ? c->l4cs / 2 : 0;
  take(bus->cores, 0, c->cores / 2);
  take(bus->l3cs, 0, l3_first);
  take(bus->l4cs, 0, l4_first);
  // With a shared port all memory controllers sit at one position, which is used up once and only
  // if there are any; NMP k then takes the position of controller k.
  if (BusConfig_Flag(c, BUS_MCS_SHARE_A_PORT)) {
    for (int k = 0; k < c->mcs; ++k) bus->mcs[k].position = p;
    if (c->mcs) ++p;
    for (int k = 0; k < c->nmps; ++k) bus->nmps[k].position = bus->mcs[k].position;
  } else {
    take(bus->mcs, 0, c->mcs);
    take(bus->nmps, 0, c->nmps);
  }
  // The MIP takes p without moving past it, because the SMP ports that follow share that position
  // and advance p once for all of them.
  if (c->mips && BusConfig_Flag(c, BUS_ISR_USES_A_PORT)) bus->mips[0].position = p;
  if (BusConfig_Flag(c, BUS_ISR_USES_A_PORT)) {
    for (int k = 0; k < c->sports; ++k) bus->sports[k].position = p;
    if (c->sports) ++p;
  } else {
    take(bus->sports, 0, c->sports);
  }
  // The I/O units can share the first SMP port's position and then use up none of their own.
  if (BusConfig_Flag(c, BUS_IOPORT_IN_SPORT) && c->sports) {
    for (int k = 0; k < c->ious; ++k) bus->ious[k].position = bus->sports[0].position;
  } else {
    take(bus->ious, 0, c->ious);
  }
  // The second halves close the ring. For example, 8 cores, 2 L3 caches, 2 memory controllers, 1
  // SMP port and 1 I/O unit with nothing shared give cores 0-3 positions 0-3, the first L3 4, the
  // controllers 5 and 6, the SMP port 7, the I/O unit 8, cores 4-7 positions 9-12 and the second
  // L3 13, so 14 positions in all.
  take(bus->cores, c->cores / 2, c->cores);
  take(bus->l3cs, l3_first, c->l3cs);
  take(bus->l4cs, l4_first, c->l4cs);
  bus->n_positions = p;
}

// Where an agent goes in the ordered list: kBySnoop puts it in front if it snoops and at the back
// otherwise, kBack puts it at the back whatever functions it has, and kNone leaves it out.
enum class ListPlace { kBySnoop, kBack, kNone };

// The next slot of a kind: its ordered-list entry and its ring position.
uint16_t Bus_register_kind(BusModel* bus, BusAgent* view, uint16_t* registered, ListPlace place, bool own_position,
                           void* owner, const char* name, uint16_t count, BusPortFn snoop, int snoop_direct,
                           BusPortFn cresp, int cresp_direct, BusPortFn data, int data_direct, BusNotifyFn notify,
                           tsim_port*** cmd_port) {
  // There is no bound check here: each caller compares its counter with the configured number
  // first, since one slot too many would run into the next kind's part of the agent array.
  BusAgent* agent = &view[(*registered)++];
  // A combined-response function alone is enough to count as snooping; the I/O controller,
  // registered without a snoop function, goes to the front this way.
  const bool snoops = snoop || cresp;
  const uint16_t id = Bus_register(bus, agent, owner, name, count, snoop, snoop_direct, cresp, cresp_direct, data,
                                   data_direct, notify, cmd_port);
  // The list exists only with a snoop network. It is filled from both ends, front counting up and
  // back counting down, and has one entry for each configured agent, so the two ends cannot
  // overwrite each other.
  if (bus->ordered && place != ListPlace::kNone) {
    if (place == ListPlace::kBySnoop && snoops)
      bus->ordered[bus->front++] = agent;
    else
      bus->ordered[bus->back--] = agent;
  }
  // With the middle layout the positions were fixed when the model was built, so registration must
  // not hand out new ones. Otherwise positions follow the order of registration, across all kinds.
  if (own_position || !BusConfig_Flag(bus->config, BUS_MC_ISR_IN_MIDDLE)) agent->position = bus->n_positions++;
  return id;
}

// Writes the ratio of registered cores to registered memory controllers back into the
// configuration as a log2: 8 cores and 2 controllers give 4, stored as 2. It runs when an L3 cache
// or a memory controller registers, not when a core does, so cores that come after the last of
// those calls are not counted. Without a controller it leaves the value alone, which also avoids a
// division by zero.
void Bus_update_cores_per_mc(BusModel* bus) {
  if (bus->reg_mcs < 1) return;
  uint32_t ratio = bus->reg_cores / bus->reg_mcs;
  if (ratio < 1) ratio = 1;
  bus->config->log2_cores_per_mc = static_cast<int16_t>(Log2_Exact(ratio));
}

// The response job of an SMP port.
void* SportRelease(tsim_port* port, void* payload) {
  // As in BusPort_Serve, the cast needs the port to be the first member of its record.
  auto* p = reinterpret_cast<BusACPort*>(port);
  BusTrans* trans = nullptr;
  std::memcpy(&trans, payload, sizeof trans);
  Bus_sport_release(p->bus, trans);
  return nullptr;
}

}  // namespace

// An unknown agent number, or a bus without agents, is ignored silently.
void Bus_set_direct(BusModel* bus, uint16_t agent, BusDirectFn direct) {
  if (bus && bus->agents && agent < bus->n_agents) bus->agents[agent].direct = direct;
}

// Both the caller's flag and the configuration flag are needed; otherwise the port keeps going
// through the scheduler.
void Bus_port_maybe_direct(const BusModel* bus, tsim_port* port, int direct) {
  if (direct && BusConfig_Flag(bus->config, BUS_CALL_NODELAY_PORT)) port_make_direct(port);
}

// Builds everything that depends on the configured counts, before any unit registers. The order
// matters: the agent array and its views must exist before positions are laid out and before the
// two-chip link claims its port agent. Optional parts stay null when their network is off, and
// later code tests those pointers rather than the flags.
BusModel* Bus_model_new(GenericMachine* machine, uint16_t id, BusGlobals* globals, BusConfig* config) {
  const BusConfig* c = config;
  const uint32_t count = static_cast<uint32_t>(c->cores) + c->l3cs + c->l4cs + c->mcs + c->nmps + c->sports +
                         c->ious + c->mips;
  if (count > BUS_MAX_AGENTS_PER_BUS)
    INTERNAL_ERROR(__FILE__, __LINE__, "Too many bus agents. Increase BUS_MAX_AGENTS_PER_BUS.");
  // Bus 0 sets the largest agent count, so it has to be built first and no later bus may have more
  // agents.
  if (count > globals->max_agents) {
    if (id != 0) INTERNAL_ERROR(__FILE__, __LINE__, "Bus-1 has more agents than Bus=0.");
    globals->max_agents = count;
  }

  auto* bus = Alloc<BusModel>(1, "BusModel");
  bus->machine = machine;
  bus->config = config;
  bus->sim = machine ? machine->sim : nullptr;
  bus->id = id;
  // A transaction keeps one part for each bus, plus the hub if there is one.
  bus->parts = static_cast<uint32_t>(globals->hub) + globals->buses;
  const uint64_t start = machine ? machine->memory_start : 0;
  const uint64_t size = machine ? machine->total_memory : 0;
  // Interleaved buses each cover all of memory. Otherwise each has an equal share in order of its
  // id: with 8 GB and 2 buses, bus 1 runs from 4 GB above the start to the last byte of the 8 GB.
  // Both ends are inclusive.
  if (globals->interleave) {
    bus->addr_start = start;
    bus->addr_end = start + size - 1;
  } else {
    const uint64_t share = size / (globals->buses ? globals->buses : 1);
    bus->addr_start = start + id * share;
    bus->addr_end = start + (id + 1) * share - 1;
  }
  // A point-to-point bus has one sub-bus record whatever number is configured.
  bus->n_subs = c->type == BUS_P2P ? 1 : c->sub_buses;
  bus->n_agents = static_cast<uint16_t>(count);

  if (BusConfig_Flag(c, BUS_HAS_DATA_NETWORK)) {
    bus->subs = Alloc<BusSub>(bus->n_subs, "BusSub");
    // The table is sized by Bus_segment_slots, not by the agent count alone, since
    // Bus_set_agent_positions can place an agent at position 11 even on a small bus.
    if (IsRing(c->type))
      for (uint32_t s = 0; s < bus->n_subs; ++s) bus->subs[s].times = Alloc<uint64_t>(Bus_segment_slots(bus), "SimCycle");
  }
  if (BusConfig_Flag(c, BUS_HAS_CMD_NETWORK)) bus->ac = Bus_ac_new(bus);

  const bool snoop_net = BusConfig_Flag(c, BUS_HAS_SNOOP_NETWORK);
  // Either network needs the agents; with neither, the array and all views stay null.
  if (snoop_net || BusConfig_Flag(c, BUS_HAS_DATA_NETWORK)) {
    bus->agents = Alloc<BusAgent>(count, "BusAgent");
    for (uint32_t a = 0; a < count; ++a) {
      bus->agents[a].bus = bus;
      bus->agents[a].id = static_cast<uint16_t>(a);
    }
    BusAgent* view = bus->agents;
    // Cuts the one array into consecutive views, so an agent's id is its index in the whole array:
    // with 4 cores and 2 L3 caches, the first L3 has id 4. The views own nothing and are not
    // freed. The counts here must be the same ones that were added up for the array's size.
    for (auto [slot, n] : {std::pair{&bus->cores, c->cores}, std::pair{&bus->l3cs, c->l3cs},
                           std::pair{&bus->l4cs, c->l4cs}, std::pair{&bus->mcs, c->mcs},
                           std::pair{&bus->nmps, c->nmps}, std::pair{&bus->sports, c->sports},
                           std::pair{&bus->ious, c->ious}, std::pair{&bus->mips, c->mips}}) {
      *slot = view;
      view += n;
    }
    if (snoop_net) {
      bus->ordered = Alloc<BusAgent*>(count, "BusAgent *");
      bus->front = 0;
      // The back index starts at the last entry; an empty bus uses 0 instead of wrapping below it.
      bus->back = static_cast<uint16_t>(count ? count - 1 : 0);
      for (BusSnoopBus& s : bus->snoop) s.gate = gate_new(bus->sim, c->paam_size + c->max_ex_reqs);
    }
    // This has to come before registration, which keeps the positions set here.
    if (BusConfig_Flag(c, BUS_MC_ISR_IN_MIDDLE)) Bus_layout_middle(bus);
  }
  Bus_trans_pool_new(bus);
  if (snoop_net && BusConfig_Flag(c, BUS_MODEL_2VORN_SYSTEM)) Bus_link_port_new(bus);
  return bus;
}

// Takes a model down in reverse dependence: ports and gates reached through the agents go before
// the agent array, and segment tables before the sub-bus array. Null is accepted, so callers can
// pass empty slots.
void Bus_model_delete(BusModel* bus) {
  if (!bus) return;
  // The SMP ports' release ports (a chip-link agent's belong to its link record).
  for (uint16_t k = 0; bus->sports && k < bus->reg_sports; ++k) {
    BusAgent& agent = bus->sports[k];
    // The link agent's response port lies inside the link record and is not an allocation of its
    // own, so freeing it here would free the middle of a block. The test reads that record, so the
    // loop must run before Bus_link_port_delete.
    if (!agent.resp_port || (bus->vorn && agent.id == bus->vorn->agent_id)) continue;
    port_cleanup(agent.resp_port);
    Tracked_Free(agent.resp_port, __FILE__, __LINE__);
    agent.resp_port = nullptr;
  }
  Bus_link_port_delete(bus);
  Bus_trans_pool_delete(bus);
  for (uint16_t a = 0; bus->agents && a < bus->n_agents; ++a) {
    BusAgent& agent = bus->agents[a];
    // A configured slot that no unit took has no gates or ports to give back.
    if (!agent.registered) continue;
    for (uint16_t g = 0; g < agent.n_out; ++g)
      if (agent.out[g].gate) gate_delete(agent.out[g].gate);
    for (uint16_t i = 0; i < agent.n_in; ++i)
      if (agent.in[i].arbiter) arbiter_free(agent.in[i].arbiter);
    // The agent keeps only the inner port pointer; it can be cast back because the port is the
    // first member of BusPort.
    BusPort_Delete(reinterpret_cast<BusPort*>(agent.data_req_port));
    BusPort_Delete(agent.snoop_port);
    BusPort_Delete(agent.cresp_port);
    BusPort_Delete(agent.data_port);
  }
  if (bus->agents) Tracked_Free(bus->agents, __FILE__, __LINE__);
  if (bus->ordered) Tracked_Free(bus->ordered, __FILE__, __LINE__);
  Bus_ac_delete(bus->ac);
  for (uint32_t s = 0; bus->subs && s < bus->n_subs; ++s)
    if (bus->subs[s].times) Tracked_Free(bus->subs[s].times, __FILE__, __LINE__);
  if (bus->subs) Tracked_Free(bus->subs, __FILE__, __LINE__);
  // The gates are null on a bus built without a snoop network.
  for (BusSnoopBus& s : bus->snoop)
    if (s.gate) gate_delete(s.gate);
  Tracked_Free(bus, __FILE__, __LINE__);
}

// Can be called again: the model table is kept, and each old model is deleted before its slot is
// filled. With no configurations there are no buses and the table is not made.
void Bus_create_all(GenericMachine* machine) {
  Bus_config_check_all();
  BusGlobals& g = Bus_Globals;
  if (!g.configs) return;
  if (!g.models)
    g.models = static_cast<BusModel**>(
        Tracked_Calloc(sizeof(BusModel*) * g.buses, sizeof(BusModel*), "BusModel *", __FILE__, __LINE__));
  for (uint16_t i = 0; i < g.buses; ++i) {
    Bus_model_delete(g.models[i]);
    g.models[i] = Bus_model_new(machine, i, &g, g.configs[i]);
  }
}

void Bus_delete_all() {
  BusGlobals& g = Bus_Globals;
  for (uint16_t i = 0; g.models && i < g.buses; ++i) {
    Bus_model_delete(g.models[i]);
    // The table itself stays, so its slots are cleared; a lookup then finds no model, and a later
    // creation can reuse the table.
    g.models[i] = nullptr;
  }
}

// Fills one agent slot: its gates, input records and ports. It neither picks the slot nor sets the
// ring position or list entry; Bus_register_kind does that for the typed functions below.
uint16_t Bus_register(BusModel* bus, BusAgent* agent, void* owner, const char* name, uint16_t count, BusPortFn snoop,
                      int snoop_direct, BusPortFn cresp, int cresp_direct, BusPortFn data, int data_direct,
                      BusNotifyFn notify, tsim_port*** cmd_port) {
  if (!data) INTERNAL_ERROR(__FILE__, __LINE__, "Bus_register: data_func is NULL.");
  // The gates and input records are fixed arrays in the agent, so a larger count would write past
  // them.
  if (count > BUS_AGENT_MAX_PORTS)
    INTERNAL_ERROR(__FILE__, __LINE__, "Bus_register: %s asks for %d ports.", name ? name : "", count);
  const BusConfig* c = bus->config;
  agent->owner = owner;
  // Longer names are cut to 15 characters and the terminator.
  std::snprintf(agent->name, sizeof agent->name, "%s", name ? name : "");
  agent->registered = 1;
  agent->n_out = agent->n_in = count;
  for (uint16_t g = 0; g < count; ++g) {
    agent->out[g].busy_until = 0;
    // A capacity of 1 lets one holder at a time through each output.
    agent->out[g].gate = gate_new(bus->sim, 1);
  }
  for (uint16_t i = 0; i < count; ++i) {
    BusInport& in = agent->in[i];
    in.agent = agent;
    // An input starts out busy for the grant-to-data latency, not free from time 0.
    in.busy_until = c->latency[BUS_GRANT2DATA];
    // The round-robin index starts at the agent just before this one: agent 5 starts with 4, and
    // agent 0 stays at 0.
    in.rr_index = agent->id ? agent->id - 1u : 0u;
    in.sources = 0;
    in.arb_busy_until = 0;
  }
  // Without a command network the slot is null, so users of the slot have to test it.
  agent->cmd_port = bus->ac ? bus->ac->in_port : nullptr;
  if (!snoop) {
    snoop = Nothing;
    snoop_direct = 1;
  }
  if (!cresp) {
    cresp = Nothing;
    cresp_direct = 1;
  }
  // Made only when the bus has a data network. The agent itself is the owner, because
  // Bus_data_request needs the sender's gates and position.
  if (bus->subs) agent->data_req_port = &BusPort_New(bus, agent, DataRequest, 0)->port;
  agent->snoop_port = BusPort_New(bus, owner, snoop, snoop_direct);
  agent->cresp_port = BusPort_New(bus, owner, cresp, cresp_direct);
  agent->data_port = BusPort_New(bus, owner, data, data_direct);
  agent->notify = notify;
  // The caller gets the address of the slot. It stays valid as long as the agent array does, and a
  // port put in the slot later is seen by the caller.
  if (cmd_port) *cmd_port = &agent->cmd_port;
  return agent->id;
}

uint16_t Bus_register_core(BusModel* bus, void* owner, const char* name, uint16_t count, BusPortFn snoop,
                           int snoop_direct, BusPortFn cresp, int cresp_direct, BusPortFn data, int data_direct,
                           BusNotifyFn notify, tsim_port*** cmd_port) {
  // The counter is the index of the next slot, so it must be below the configured count before a
  // slot is taken.
  if (bus->reg_cores >= bus->config->cores)
    INTERNAL_ERROR(__FILE__, __LINE__,
                   "Bus_register_core: registering too many cores on bus. Use\n    <sim-name> config bus cores "
                   "<number>\n  to set the number of cores attached to a bus.\n  The current value is %d.",
                   bus->config->cores);
  return Bus_register_kind(bus, bus->cores, &bus->reg_cores, ListPlace::kBySnoop, false, owner, name, count, snoop,
                           snoop_direct, cresp, cresp_direct, data, data_direct, notify, cmd_port);
}

uint16_t Bus_register_l3c(BusModel* bus, void* owner, const char* name, uint16_t count, BusPortFn snoop,
                          int snoop_direct, BusPortFn cresp, int cresp_direct, BusPortFn data, int data_direct,
                          BusNotifyFn notify, tsim_port*** cmd_port) {
  if (bus->reg_l3cs >= bus->config->l3cs)
    INTERNAL_ERROR(__FILE__, __LINE__,
                   "Bus_register_l3c: registering too many l3c on bus. Use\n    <sim-name> config bus l3cs "
                   "<number>\n  to set the number of l3cs attached to a bus.\n  The current value is %d.",
                   bus->config->l3cs);
  const uint16_t id = Bus_register_kind(bus, bus->l3cs, &bus->reg_l3cs, ListPlace::kBySnoop, false, owner, name,
                                        count, snoop, snoop_direct, cresp, cresp_direct, data, data_direct, notify,
                                        cmd_port);
  // Brings the ratio up to date with the cores registered so far; it has no effect until a memory
  // controller exists.
  Bus_update_cores_per_mc(bus);
  return id;
}

uint16_t Bus_register_l4c(BusModel* bus, void* owner, const char* name, uint16_t count, BusPortFn snoop,
                          int snoop_direct, BusPortFn cresp, int cresp_direct, BusPortFn data, int data_direct,
                          BusNotifyFn notify, tsim_port*** cmd_port) {
  if (bus->reg_l4cs >= bus->config->l4cs)
    INTERNAL_ERROR(__FILE__, __LINE__,
                   "Bus_register_l4c: registering too many l4c on bus. Use\n    <sim-name> config bus l4cs "
                   "<number>\n  to set the number of l4cs attached to a bus.\n  The current value is %d.",
                   bus->config->l4cs);
  return Bus_register_kind(bus, bus->l4cs, &bus->reg_l4cs, ListPlace::kBySnoop, false, owner, name, count, snoop,
                           snoop_direct, cresp, cresp_direct, data, data_direct, notify, cmd_port);
}

uint16_t Bus_register_mcs(BusModel* bus, void* owner, const char* name, uint16_t count, BusPortFn snoop,
                          int snoop_direct, BusPortFn cresp, int cresp_direct, BusPortFn data, int data_direct,
                          BusNotifyFn notify, tsim_port*** cmd_port) {
  if (bus->reg_mcs >= bus->config->mcs) INTERNAL_ERROR(__FILE__, __LINE__, "Bus_register_mcs: registering too many mcs.");
  const uint16_t id = Bus_register_kind(bus, bus->mcs, &bus->reg_mcs, ListPlace::kBySnoop, false, owner, name, count,
                                        snoop, snoop_direct, cresp, cresp_direct, data, data_direct, notify, cmd_port);
  // The new controller changes the divisor of the ratio, so it is worked out again after the
  // counter has gone up.
  Bus_update_cores_per_mc(bus);
  return id;
}

uint16_t Bus_register_nmp(BusModel* bus, void* owner, const char* name, uint16_t count, BusPortFn snoop,
                          int snoop_direct, BusPortFn cresp, int cresp_direct, BusPortFn data, int data_direct,
                          BusNotifyFn notify, tsim_port*** cmd_port) {
  if (bus->reg_nmps >= bus->config->nmps)
    INTERNAL_ERROR(__FILE__, __LINE__, "Bus_register_nmp: registering too many NMPs.");
  return Bus_register_kind(bus, bus->nmps, &bus->reg_nmps, ListPlace::kBySnoop, false, owner, name, count, snoop,
                           snoop_direct, cresp, cresp_direct, data, data_direct, notify, cmd_port);
}

uint16_t Bus_register_ious(BusModel* bus, void* owner, const char* name, uint16_t count, BusPortFn snoop,
                           int snoop_direct, BusPortFn cresp, int cresp_direct, BusPortFn data, int data_direct,
                           BusNotifyFn notify, tsim_port*** cmd_port) {
  // Bus_ioc_register makes the same test first and simply stays off a full bus, so it does not
  // reach this error.
  if (bus->reg_ious >= bus->config->ious)
    INTERNAL_ERROR(__FILE__, __LINE__, "Bus_register_ious: registering too many ious on bus.");
  return Bus_register_kind(bus, bus->ious, &bus->reg_ious, ListPlace::kBySnoop, false, owner, name, count, snoop,
                           snoop_direct, cresp, cresp_direct, data, data_direct, notify, cmd_port);
}

uint16_t Bus_register_sport(BusModel* bus, void* owner, const char* name, uint16_t count, BusPortFn snoop,
                            int snoop_direct, BusPortFn cresp, int cresp_direct, BusPortFn data, int data_direct,
                            BusNotifyFn notify, tsim_port*** cmd_port) {
  if (bus->reg_sports >= bus->config->sports)
    INTERNAL_ERROR(__FILE__, __LINE__, "Bus_register_sport: registering too many smp ports.");
  // An SMP port goes to the back of the ordered list even when it has snoop functions.
  const uint16_t id = Bus_register_kind(bus, bus->sports, &bus->reg_sports, ListPlace::kBack, false, owner, name,
                                        count, snoop, snoop_direct, cresp, cresp_direct, data, data_direct, notify,
                                        cmd_port);
  // Replaces the command port that Bus_register put in the slot: an SMP port feeds the external
  // request port if there is one, else the ordinary input. The caller already holds the slot's
  // address, so it sees the new port.
  if (bus->ac) bus->agents[id].cmd_port = bus->ac->ex_port ? bus->ac->ex_port : bus->ac->in_port;
  // Its response port spreads the combined responses it brings back.
  auto* release = static_cast<BusACPort*>(Tracked_Calloc(sizeof(BusACPort), sizeof(BusACPort), "BusACPort", __FILE__, __LINE__));
  // This port is a separate allocation owned by the bus; Bus_model_delete frees it with the SMP
  // ports.
  port_init_full(&release->port, bus->sim, "smp-release", SportRelease, sizeof(BusTrans*), TSIM_PORT_NO_LIMIT);
  release->bus = bus;
  bus->agents[id].resp_port = &release->port;
  return id;
}

// Registers the port agent of the chip that holds the concentrator. It uses an SMP port slot but
// makes no response port, since that one belongs to the link record.
uint16_t Bus_register_ac0_port(BusModel* bus, void* owner, const char* name, uint16_t count, BusPortFn snoop,
                               int snoop_direct, BusPortFn cresp, int cresp_direct, BusPortFn data, int data_direct,
                               BusNotifyFn notify, tsim_port*** cmd_port) {
  if (bus->reg_sports >= bus->config->sports)
    INTERNAL_ERROR(__FILE__, __LINE__, "Bus_register_ac0_port: registering too many smp ports.");
  // The middle layout places SMP ports in advance, whereas this agent needs a position of its own
  // at registration.
  if (BusConfig_Flag(bus->config, BUS_MC_ISR_IN_MIDDLE))
    INTERNAL_ERROR(__FILE__, __LINE__, "Don't how to map AC0 port with mc_isr_in_middle = 1");
  return Bus_register_kind(bus, bus->sports, &bus->reg_sports, ListPlace::kBack, true, owner, name, count, snoop,
                           snoop_direct, cresp, cresp_direct, data, data_direct, notify, cmd_port);
}

// Differs from the AC0 port in one point: the agent is left out of the ordered list, so it is
// reached only through its slot.
uint16_t Bus_register_ac1_port(BusModel* bus, void* owner, const char* name, uint16_t count, BusPortFn snoop,
                               int snoop_direct, BusPortFn cresp, int cresp_direct, BusPortFn data, int data_direct,
                               BusNotifyFn notify, tsim_port*** cmd_port) {
  if (bus->reg_sports >= bus->config->sports)
    INTERNAL_ERROR(__FILE__, __LINE__, "Bus_register_ac1_port: registering too many smp ports.");
  if (BusConfig_Flag(bus->config, BUS_MC_ISR_IN_MIDDLE))
    INTERNAL_ERROR(__FILE__, __LINE__, "Don't how to map AC1 port with mc_isr_in_middle = 1");
  return Bus_register_kind(bus, bus->sports, &bus->reg_sports, ListPlace::kNone, true, owner, name, count, snoop,
                           snoop_direct, cresp, cresp_direct, data, data_direct, notify, cmd_port);
}

// Replaces the positions of the first agents of some kinds after all have registered; agents
// beyond the tables keep the position they were given. Positions may be shared: the first I/O unit
// and the first SMP port both get 5.
void Bus_set_agent_positions(GenericMachine*) {
  // Indexed by core number: even cores go up from 1 and odd cores come down from 10, so cores 0
  // and 1 sit at 1 and 10. The ninth core gets 11, the highest fixed position, which
  // BUS_FIXED_POSITIONS must stay above.
  static const uint16_t kCorePositions[] = {1, 10, 2, 9, 3, 8, 4, 7, 11};
  static const uint16_t kIouPositions[] = {5, 6};
  BusGlobals& g = Bus_Globals;
  for (uint16_t b = 0; g.models && b < g.buses; ++b) {
    BusModel* bus = g.models[b];
    if (!bus || !bus->agents) continue;
    const BusConfig* c = bus->config;
    // Only the slots the bus has; the ring size stays.
    if (c->mcs) bus->mcs[0].position = 0;
    for (int k = 0; k < 9 && k < c->cores; ++k) bus->cores[k].position = kCorePositions[k];
    for (int k = 0; k < 2 && k < c->ious; ++k) bus->ious[k].position = kIouPositions[k];
    if (c->sports) bus->sports[0].position = 5;
    // A fixed position can lie beyond the positions handed out (a bus with
    // few agents): the data walks then cover it too, else a walk towards it
    // would never end.
    uint16_t walk = bus->n_positions;
    // All agents are scanned, not just the moved ones. A bus with 2 cores, 1 memory controller and
    // 1 I/O unit handed out 4 positions, but its second core now sits at 10, so the walk covers
    // 11.
    for (uint16_t a = 0; a < bus->n_agents; ++a)
      if (bus->agents[a].position >= walk) walk = static_cast<uint16_t>(bus->agents[a].position + 1);
    bus->walk_positions = walk;
  }
}

// Sets the concentrator's group for the same first agents that get fixed positions, except the SMP
// port, whose entry is left as it is. A bus without a command network has no group table and is
// skipped.
void Bus_set_agent_groups(GenericMachine*) {
  // Indexed by core number like the position table, so each pair of cores shares a group: cores 6
  // and 7, at positions 4 and 7, are in group 2.
  static const uint8_t kCoreGroups[] = {0, 0, 1, 1, 3, 3, 2, 2, 0};
  BusGlobals& g = Bus_Globals;
  for (uint16_t b = 0; g.models && b < g.buses; ++b) {
    BusModel* bus = g.models[b];
    if (!bus || !bus->ac || !bus->agents) continue;
    const BusConfig* c = bus->config;
    if (c->mcs) bus->ac->agent_group[bus->mcs[0].id] = 0;
    for (int k = 0; k < 9 && k < c->cores; ++k) bus->ac->agent_group[bus->cores[k].id] = kCoreGroups[k];
    // The I/O units at 5 and 6 lie between cores 6 and 7 on the ring and join their group.
    for (int k = 0; k < 2 && k < c->ious; ++k) bus->ac->agent_group[bus->ious[k].id] = 2;
  }
}
