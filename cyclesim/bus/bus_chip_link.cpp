// The link between the buses of a two-chip system. The AC0 chip's
// concentrator orders and combines every transaction that is not local to
// the AC1 chip; the AC1 chip forwards such transactions, reflects AC0's
// commands on its own snoop network and hands on AC0's global combined
// response. Each chip has one port agent ("AC0-port", "AC1-port") whose
// functions carry commands, responses and data across with fixed delays.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/tsim/src/tsim.h"
#include "common/tsim/src/tsim_port.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"
#include "cyclesim/bus/bus_ac.h"
#include "cyclesim/bus/bus_config.h"
#include "cyclesim/bus/bus_model.h"
#include "cyclesim/bus/bus_trans.h"

namespace {

using ull = unsigned long long;

// Joins two chips' buses by passing BusTrans pointers between a pair of port agents. A transaction
// the AC1 chip does not own goes from AC1_iport through its snoop port to AC0, which orders it;
// AC0's reflected command comes back through AC1_cmd_port, which snoops the AC1 chip and returns a
// local response. AC0_resp_port counts that response, and AC0's combined response finally reaches
// AC1_resp_port, which wakes the waiting AC1_iport. Both chips work on the same transaction
// object, so results travel in its fields and its counters tie the jobs together. Both ports must
// exist and be paired before anything can cross.
constexpr uint32_t kAc1CommandJobs = 32;

// The first port made waits here for the other chip's.
VORNPortInfo* Chain_Head = nullptr;

uint64_t Cycle(const BusModel* bus) { return bus->config->bus_cycle; }
uint64_t Lat(const BusModel* bus, BusLatency l) { return bus->config->latency[l]; }
void Delay(uint64_t d) {
  if (d) current_delay_ticks(d);
}
// A time already reached returns at once, so a late job is never held further.
void WaitUntil(tsim* sim, uint64_t t) {
  if (t > tsim_now(sim)) current_wait_until(t);
}

void Step(BusTrans* t, const char* name) { BUS_AC_TRACE(t, "AC", name, "%s", name); }

void Send(tsim_port* port, tsim_counter* counter, BusTrans* t) {
  // A null port makes this a no-op, which is the case while the other chip's port is not linked.
  if (port) port_send_value(port, counter, reinterpret_cast<uintptr_t>(t));
}

// The kernel hands over the raw bytes of the sent value; the ports are set up with a payload of
// sizeof(BusTrans*), so exactly one pointer is copied out.
BusTrans* Payload(void* payload) {
  BusTrans* t = nullptr;
  std::memcpy(&t, payload, sizeof t);
  return t;
}

// The other chip's port agent's command, response and data-request ports.
tsim_port* OtherCmd(const VORNPortInfo* p) { return p->other && p->other->cmd_port ? p->other->cmd_port[0] : nullptr; }
// Index 1 is the response port; 0 is the command port and 2 the data-request port.
tsim_port* OtherResp(const VORNPortInfo* p) { return p->other && p->other->cmd_port ? p->other->cmd_port[1] : nullptr; }
tsim_port* OtherDataRequest(const VORNPortInfo* p) {
  return p->other && p->other->cmd_port ? p->other->cmd_port[2] : nullptr;
}

// Unlike responses and data, a command first pays the delay from the concentrator to the port, and
// only then the chip crossing.
void SnoopPort(VORNPortInfo* p, BusTrans* t, const char* name) {
  Delay(Lat(p->bus, BUS_AC2BIC));
  Step(t, name);
  Delay(Lat(p->bus, BUS_VORN2VORN_CMD));
  Send(OtherCmd(p), nullptr, t);
}

void CrespPort(VORNPortInfo* p, BusTrans* t, const char* name) {
  Step(t, name);
  Delay(Lat(p->bus, BUS_VORN2VORN_CMD));
  Send(OtherResp(p), nullptr, t);
}

// Data crosses with its own latency, separate from the one commands and responses share.
void DataPort(VORNPortInfo* p, BusTrans* t, const char* name) {
  Step(t, name);
  Delay(Lat(p->bus, BUS_VORN2VORN_DATA));
  Send(OtherDataRequest(p), nullptr, t);
}

void AC0_snoop_port(void* owner, BusTrans* t) { SnoopPort(static_cast<VORNPortInfo*>(owner), t, "AC0_snoop_port"); }
void AC1_snoop_port(void* owner, BusTrans* t) { SnoopPort(static_cast<VORNPortInfo*>(owner), t, "AC1_snoop_port"); }
void AC0_cresp_port(void* owner, BusTrans* t) { CrespPort(static_cast<VORNPortInfo*>(owner), t, "AC0_cresp_port"); }
void AC1_cresp_port(void* owner, BusTrans* t) { CrespPort(static_cast<VORNPortInfo*>(owner), t, "AC1_cresp_port"); }
void AC0_data_port(void* owner, BusTrans* t) { DataPort(static_cast<VORNPortInfo*>(owner), t, "AC0_data_port"); }
void AC1_data_port(void* owner, BusTrans* t) { DataPort(static_cast<VORNPortInfo*>(owner), t, "AC1_data_port"); }
// The port agent gives back its reference here, as AC1_done does on the other chip.
void AC0_done(void*, BusTrans* t) {
  Step(t, "AC0_done");
  Bus_trans_release(t);
}
void AC1_done(void*, BusTrans* t) {
  Step(t, "AC1_done");
  Bus_trans_release(t);
}

// The cast from tsim_port to BusLinkPort holds only while the port is the first member of
// BusLinkPort; info then leads back to the owning chip's record.
void* ServeCmd(tsim_port* port, void* payload) {
  auto* p = reinterpret_cast<BusLinkPort*>(port);
  AC1_cmd_port(p->info, Payload(payload));
  return nullptr;
}
void* ServeResp(tsim_port* port, void* payload) {
  auto* p = reinterpret_cast<BusLinkPort*>(port);
  // Both chips share this serving function, so the record's ac0 mark picks the handler.
  if (p->info->ac0) AC0_resp_port(p->info, Payload(payload));
  else AC1_resp_port(p->info, Payload(payload));
  return nullptr;
}

}  // namespace

// With BUS_VORN0_AS_AC0 set, bus 0 is AC0; without it bus 1 is, and bus 0 takes the AC1 role.
bool Bus_is_ac0(const BusModel* bus) {
  const bool vorn0 = BusConfig_Flag(bus->config, BUS_VORN0_AS_AC0);
  return vorn0 ? bus->id == 0 : bus->id == 1;
}

// Runs once for each of the two buses. The role is settled first, since it decides which functions
// are registered and which ports are set up.
void Bus_link_port_new(BusModel* bus) {
  auto* p = static_cast<VORNPortInfo*>(
      Tracked_Calloc(sizeof(VORNPortInfo), sizeof(VORNPortInfo), "VORNPortInfo", __FILE__, __LINE__));
  p->bus = bus;
  p->ac0 = Bus_is_ac0(bus) ? 1 : 0;
  // Both embedded ports need this back pointer before they serve a job, because the serving
  // functions find the chip through it.
  p->cmd.info = p->resp.info = p;
  bus->vorn = p;
  if (p->ac0) {
    p->agent_id = Bus_register_ac0_port(bus, p, "AC0-port", 1, AC0_snoop_port, 0, AC0_cresp_port, 0, AC0_data_port, 0,
                                        AC0_done, &p->cmd_port);
    port_init_full(&p->resp.port, bus->sim, "AC0_resp_port", ServeResp, sizeof(BusTrans*), TSIM_PORT_NO_LIMIT);
  } else {
    p->agent_id = Bus_register_ac1_port(bus, p, "AC1-port", 1, AC1_snoop_port, 0, AC1_cresp_port, 0, AC1_data_port, 0,
                                        AC1_done, &p->cmd_port);
    // Only the AC1 side sets up a command port of its own, limited to kAc1CommandJobs; response
    // ports have no limit.
    port_init_full(&p->cmd.port, bus->sim, "AC1_cmd_port", ServeCmd, sizeof(BusTrans*), kAc1CommandJobs);
    port_init_full(&p->resp.port, bus->sim, "AC1_resp_port", ServeResp, sizeof(BusTrans*), TSIM_PORT_NO_LIMIT);
    bus->agents[p->agent_id].cmd_port = &p->cmd.port;
  }
  bus->agents[p->agent_id].resp_port = &p->resp.port;
  // The first port parks itself in Chain_Head; the second links both ways and empties it, so the
  // order in which the chips are built does not matter.
  if (!Chain_Head) {
    Chain_Head = p;
  } else {
    Chain_Head->other = p;
    p->other = Chain_Head;
    Chain_Head = nullptr;
  }
}

void Bus_link_port_delete(BusModel* bus) {
  VORNPortInfo* p = bus ? bus->vorn : nullptr;
  if (!p) return;
  // Mirrors the setup: on AC0 this port was never initialised.
  if (!p->ac0) port_cleanup(&p->cmd.port);
  port_cleanup(&p->resp.port);
  // Clears the partner's pointer before the record is freed, so its later sends find no port
  // instead of freed memory.
  if (p->other) p->other->other = nullptr;
  if (Chain_Head == p) Chain_Head = nullptr;
  Tracked_Free(p, __FILE__, __LINE__);
  bus->vorn = nullptr;
}

void AC0_iport(BusModel* bus, BusTrans* t) {
  Step(t, "AC0_iport");
  Bus_ac_request(bus, t);
}

void AC1_iport(BusModel* bus, BusTrans* t) {
  Step(t, "AC1_iport");
  // Transactions in the AC1 chip's local windows are ordered here and do not cross the link.
  if (Bus_ac_is_local(bus, t)) {
    Bus_ac_request(bus, t);
    return;
  }
  Delay(Lat(bus, BUS_AC_PROCESSING));
  BusAgent* port = bus->sports && bus->reg_sports ? &bus->sports[0] : nullptr;
  if (!port) INTERNAL_ERROR(__FILE__, __LINE__, "AC1_iport: bus %d has no chip-link port.", bus->id);
  // Raised before the send so that the wait below cannot pass early; AC1_resp_port sets it back to
  // 0 once AC0's combined response is in.
  counter_set(t->done_counter, 1);
  port_send_value(&port->snoop_port->port, nullptr, reinterpret_cast<uintptr_t>(t));
  counter_wait(t->done_counter);
}

void AC1_cmd_port(VORNPortInfo* info, BusTrans* t) {
  BusModel* bus = info->bus;
  BusAC* ac = bus->ac;
  tsim* sim = bus->sim;
  const uint64_t cycle = Cycle(bus);
  Step(t, "AC1_cmd_port");
  Delay(Lat(bus, BUS_EXT_ENQUEUE));
  const BusAcCntrs pair = Bus_ac_take_pair(bus, ac);
  BusTransPart& part = t->parts[bus->id];
  // The paam counter is kept in the transaction's part for this bus, and the part's value, not
  // pair.paam, is returned at the end.
  part.successor = pair.paam;
  part.winner = -1;
  const bool local = Bus_ac_is_local(bus, t);
  uint64_t slot;
  // Picks the reflection slot. Any two commands are at least one cycle apart, two global ones at
  // least two. With cycle 10, busy_until and prev_global both 100 and the time 105, a local
  // command gets 110 and a global one 120.
  if (local) {
    t->attr = static_cast<uint16_t>(t->attr & ~BUS_ATTR_GLOBAL);
    slot = ac->busy_until + cycle;
    if (tsim_now(sim) > slot) slot = tsim_now(sim);
    ac->prev_local = slot;
  } else {
    t->attr = static_cast<uint16_t>(t->attr | BUS_ATTR_GLOBAL);
    slot = ac->prev_global + 2 * cycle;
    if (ac->busy_until + cycle > slot) slot = ac->busy_until + cycle;
    if (tsim_now(sim) > slot) slot = tsim_now(sim);
    ac->prev_global = slot;
  }
  ac->busy_until = slot;
  const uint64_t reflect = slot + Lat(bus, BUS_AC_REFLECT);
  // The job sleeps through the wire delay too, but the snoop responses below are timed from
  // reflect, without it.
  WaitUntil(sim, reflect + Lat(bus, BUS_REFLECT_WIRE));
  BUS_AC_TRACE(t, "AC", "Reflect", "%s Reflect", "AC1");
  // Set ahead of Bus_ac_reflect, so the mark is already on the transaction when the snoopers
  // receive it.
  if (!local) t->flags |= BUS_TRANS_REMOTE;
  Bus_ac_reflect(bus, t, pair.snoop);
  Bus_ac_await_snoops(bus, t, pair.snoop, reflect);
  BUS_AC_TRACE(t, "AC", "SnpRsps Arrived", "%s SnpRsps Arrived", "AC1");
  Delay(Lat(bus, BUS_AC_COMBINE));
  Delay(Lat(bus, BUS_GLOBAL_CRESP));
  // Must follow the wait for the snoops, as it combines their responses; the result lands in
  // part.local_cresp and part.winner, which AC0 can read from the shared transaction.
  Bus_ac_combine_local(bus, t);
  {
    char note[64] = "";
    if (Bus_trans_tracking())
      std::snprintf(note, sizeof note, "Snoop Rsp: %s (%d wins)", Bus_resp_name(part.local_cresp), part.winner);
    BUS_AC_TRACE(t, "AC", note, "%s LCRESP Done, resp=%s winner=%s", "AC1", Bus_resp_name(part.local_cresp),
                 part.winner >= 0 ? bus->agents[part.winner].name : "NONE");
  }
  BUS_AC_TRACE(t, "AC", "CRESP Reflect", "%s CRESP Reflect", "AC1");
  // Hands the local response to the link port, whose AC1_cresp_port carries it to AC0.
  if (bus->sports && bus->reg_sports)
    port_send_value(&bus->sports[0].cresp_port->port, nullptr, reinterpret_cast<uintptr_t>(t));
  Bus_ac_return_pair(ac, pair.snoop, part.successor);
}

// Only counts the arrival: the response itself already stands in the transaction's part for the
// AC1 bus.
void AC0_resp_port(VORNPortInfo*, BusTrans* t) {
  Step(t, "AC0_resp_port");
  counter_decrement(t->cresp_counter);
}

void AC1_resp_port(VORNPortInfo* info, BusTrans* t) {
  BusModel* bus = info->bus;
  Step(t, "AC1_resp_port");
  for (uint16_t k = 0; k < bus->front; ++k)
    port_send_value(&bus->ordered[k]->cresp_port->port, nullptr, reinterpret_cast<uintptr_t>(t));
  // Lets other ready jobs run before AC1_iport is woken. The release comes last because the
  // transaction must not be touched after it.
  current_yield();
  counter_set(t->done_counter, 0);
  Bus_trans_release(t);
}
