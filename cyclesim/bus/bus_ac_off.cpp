// A bus whose address concentrator is off: the input job sends a core's
// request for its own memory controller down the direct path and every
// other transaction to a broadcast on one of the two snoop buses; a
// transaction of another bus model is snooped here on its way; an SMP
// port's response job spreads the combined response.
#include <cstdint>

#include "common/tsim/src/tsim.h"
#include "common/tsim/src/tsim_gate.h"
#include "common/tsim/src/tsim_port.h"
#include "cyclesim/bus/bus_ac.h"
#include "cyclesim/bus/bus_config.h"
#include "cyclesim/bus/bus_model.h"
#include "cyclesim/bus/bus_trans.h"

namespace {

uint64_t Lat(const BusModel* bus, BusLatency l) { return bus->config->latency[l]; }
void Delay(uint64_t d) {
  if (d) current_delay_ticks(d);
}
void WaitUntil(tsim* sim, uint64_t t) {
  if (t > tsim_now(sim)) current_wait_until(t);
}

uint64_t RoundUp(uint64_t t, uint64_t cycle) { return cycle ? (t + cycle - 1) / cycle * cycle : t; }

void Count(BusModel* bus, const BusTrans* t) {
  if (t->cmd < BUS_COMMANDS) bus->stats.cmd[t->cmd].count += 1;
}

void SendTo(BusPort* port, tsim_counter* counter, BusTrans* t) {
  port_send_value(&port->port, counter, reinterpret_cast<uintptr_t>(t));
}

// The snoop bus of a transaction's block, entered; its reflection slot
// taken no earlier than t and waited for.
uint32_t EnterSnoopBus(BusModel* bus, BusTrans* trans, uint64_t t) {
  const BusConfig* c = bus->config;
  const uint32_t k = static_cast<uint32_t>((trans->pa >> c->log2_block_size) & c->snoop_bus_mask) % BUS_SNOOP_BUSES;
  BusSnoopBus& s = bus->snoop[k];
  if (s.gate) gate_enter(s.gate);
  s.next_free = (s.next_free > t ? s.next_free : t) + Lat(bus, BUS_REFLECT_WIRE);
  WaitUntil(bus->sim, s.next_free + Lat(bus, BUS_AC_REFLECT));
  return k;
}

void LeaveSnoopBus(BusModel* bus, uint32_t k) {
  if (bus->snoop[k].gate) gate_leave(bus->snoop[k].gate);
}

bool SportsRegistered(const BusModel* bus) { return bus->sports && bus->reg_sports; }

}  // namespace

void Bus_ac_off_iport(BusModel* bus, BusTrans* t) {
  if (t->bus != bus) {
    Bus_snoop_external(bus, t);
    return;
  }
  const BusConfig* c = bus->config;
  const BusGlobals& g = Bus_Globals;
  if (BusConfig_Flag(c, BUS_CACHE_CONNECT_MC) && t->mode == 0 && t->cmd <= BUS_CMD_FLUSH && t->pa >= bus->addr_start &&
      t->pa <= bus->addr_end && bus->reg_mcs && c->log2_cores_per_mc >= 0) {
    const uint64_t m = (t->pa >> g.interleave_shift) & (bus->reg_mcs - 1u);
    if (t->src < ((m + 1) << c->log2_cores_per_mc)) {
      t->target = static_cast<int16_t>(m);
      Bus_mc_direct(bus, t, static_cast<uint16_t>(m));
      return;
    }
  }
  Bus_snoop_local(bus, t);
}

void Bus_mc_direct(BusModel* bus, BusTrans* t, uint16_t mc) {
  Count(bus, t);
  t->snoop_scratch = 0;
  BusTransPart& part = t->parts[bus->id];
  part.winner = -1;
  BusAgent& controller = bus->mcs[mc];
  uint32_t r = BUS_RESP_RESRETRY;
  if (controller.direct) {
    for (;;) {
      r = controller.direct(controller.owner, t);
      if (r != BUS_RESP_RESRETRY || t->mode == 2) break;
      // The controller frees room only as its own jobs run: ask again a bus
      // cycle later, never twice at one time.
      Delay(bus->config->bus_cycle ? bus->config->bus_cycle : 1);
    }
  } else {
    // Without a direct-request function the request takes the snoop path.
    t->mode = 2;
  }
  if (t->mode == 2) {
    Bus_snoop_local(bus, t);
    return;
  }
  part.local_cresp = r;
  t->cresp = static_cast<uint16_t>(r);
  part.winner = static_cast<int16_t>(controller.id);
  t->win_bus = static_cast<int16_t>(bus->id);
  t->mode = 1;
  t->retry = 0;
  if (t->src < bus->n_agents && bus->agents[t->src].registered) SendTo(bus->agents[t->src].cresp_port, nullptr, t);
}

void Bus_snoop_local(BusModel* bus, BusTrans* t) {
  tsim* sim = bus->sim;
  BusAC* ac = bus->ac;
  const uint64_t start = RoundUp(t->start_time, bus->config->bus_cycle);
  uint64_t slot = start + Lat(bus, BUS_INT_ENQUEUE);
  if (tsim_now(sim) > slot) slot = tsim_now(sim);
  const uint32_t k = EnterSnoopBus(bus, t, slot);
  const BusAcCntrs pair = Bus_ac_take_pair(bus, ac);
  Count(bus, t);
  t->snoop_scratch = 0;
  BusTransPart& part = t->parts[bus->id];
  part.winner = -1;
  Bus_ac_reflect(bus, t, pair.snoop);
  const bool global = !(t->flags & BUS_TRANS_OWN_BUS) && SportsRegistered(bus);
  if (global) {
    counter_set(t->cresp_counter, bus->reg_sports);
    for (uint16_t s = 0; s < bus->reg_sports; ++s) SendTo(bus->sports[s].snoop_port, nullptr, t);
    t->attr = static_cast<uint16_t>(t->attr | BUS_ATTR_GLOBAL);
  } else {
    counter_set(t->cresp_counter, 0);
  }
  counter_wait(pair.snoop);
  Delay(Lat(bus, BUS_AC_COMBINE));
  // Without an answer the requester cannot tell a retry from success:
  // the responses are combined as the concentrator would.
  Bus_ac_combine_local(bus, t);
  counter_wait(t->cresp_counter);
  Delay(Lat(bus, BUS_GLOBAL_CRESP));
  Bus_ac_combine_global(bus, t, global ? bus->reg_sports + 1u : 1u);
  if (t->cmd < BUS_COMMANDS) bus->stats.cmd[t->cmd].snoop += tsim_now(sim) - start;
  Delay(Lat(bus, BUS_CRESP_REFLECT));
  Bus_ac_deliver_cresp(bus, t, true);
  if (global) {
    for (uint32_t p = 1; p < bus->parts; ++p) Bus_trans_ref(t);
    counter_set(t->done_counter, 0);
    for (uint16_t s = 0; s < bus->reg_sports; ++s) SendTo(bus->sports[s].cresp_port, t->done_counter, t);
  }
  Bus_ac_return_pair(ac, pair.snoop, pair.paam);
  LeaveSnoopBus(bus, k);
}

void Bus_snoop_external(BusModel* bus, BusTrans* t) {
  tsim* sim = bus->sim;
  BusAC* ac = bus->ac;
  bus->stats.ext_reqs += 1;
  const uint32_t k = EnterSnoopBus(bus, t, tsim_now(sim) + Lat(bus, BUS_EXT_ENQUEUE));
  const BusAcCntrs pair = Bus_ac_take_pair(bus, ac);
  BusTransPart& part = t->parts[bus->id];
  part.winner = -1;
  Bus_ac_reflect(bus, t, pair.snoop);
  if ((t->flags & BUS_TRANS_AT_TARGET) && t->target == static_cast<int16_t>(bus->id)) {
    const BusGlobals& g = Bus_Globals;
    counter_set(t->done_counter, g.buses ? g.buses - 1 : 0);
    counter_add(t->cresp_counter, bus->reg_sports);
    for (uint16_t s = 0; SportsRegistered(bus) && s < bus->reg_sports; ++s) SendTo(bus->sports[s].snoop_port, nullptr, t);
    counter_wait(t->done_counter);
    Delay(Lat(bus, BUS_GLOBAL_CRESP));
  }
  counter_wait(pair.snoop);
  Delay(Lat(bus, BUS_AC_COMBINE));
  part.reply_sent = 0;
  if (part.reply_agent < bus->n_agents && bus->agents[part.reply_agent].registered)
    SendTo(bus->agents[part.reply_agent].cresp_port, nullptr, t);
  Bus_ac_return_pair(ac, pair.snoop, pair.paam);
  LeaveSnoopBus(bus, k);
}

void Bus_sport_release(BusModel* bus, BusTrans* t) {
  Delay(Lat(bus, BUS_CRESP_REFLECT));
  for (uint16_t k = 0; k < bus->front; ++k) SendTo(bus->ordered[k]->cresp_port, t->done_counter, t);
  if ((t->flags & BUS_TRANS_AT_TARGET) && t->target == static_cast<int16_t>(bus->id)) {
    t->parts[bus->id].reply_sent = 1;
    for (uint16_t s = 0; SportsRegistered(bus) && s < bus->reg_sports; ++s)
      SendTo(bus->sports[s].cresp_port, t->done_counter, t);
  }
  counter_wait(t->done_counter);
  Bus_trans_release(t);
}
