// The data network: requests, arbitration at the destination's inputs,
// routes over the sub-buses and the delivery.
#include "cyclesim/bus/bus_data.h"

#include <cstdio>
#include <cstring>

#include "common/tsim/src/tsim.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "cyclesim/bus/bus_ac.h"
#include "cyclesim/bus/bus_model.h"
#include "cyclesim/bus/bus_trans.h"

namespace {

using ull = unsigned long long;

// Carries data transfers between agents and models the time they take. Bus_data_request finds the
// destination, enters one of the sender's output gates and queues the transfer at an input of the
// destination. That input's job picks a transfer, waits for its grant, has Bus_data_route choose
// the path, and hands the transaction to destination and sender. Both halves share the arbiter,
// the gate and the busy_until times. Times are absolute ticks, and req_time changes meaning on the
// way from request time to start of data.
uint64_t Lat(const BusModel* bus, BusLatency l) { return bus->config->latency[l]; }

void WaitUntil(const BusModel* bus, uint64_t t) {
  if (t > tsim_now(bus->sim)) current_wait_until(t);
}

// The debug line under BUS and the tracking step.
void TraceLine(BusTrans* t, const BusAgent* src, const BusAgent* dst, const char* where, const char* note,
               const char* fmt, ...) PELL_PRINTF(6, 7);
void TraceLine(BusTrans* t, const BusAgent* src, const BusAgent* dst, const char* where, const char* note,
               const char* fmt, ...) {
  if (DebugFlag_IsOn(DEBUG_BUS)) {
    char text[160];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    DEBUG_MESSAGE("BUS", nullptr, nullptr, "bus=%d: %s src=%s dst=%s PA=0x%016llX, %s", src->bus->id,
                  Bus_cmd_name(t->cmd), src->name, dst->name, static_cast<ull>(t->pa), text);
  }
  Bus_trans_track(t, where, note);
}

// TraceLine, its words left unbuilt when neither the debug line nor
// tracking is on.
#define DATA_TRACE(...)                         \
  do {                                          \
    if (Bus_ac_tracing()) TraceLine(__VA_ARGS__); \
  } while (0)

void DumpData(const BusTrans* t) {
  if (!DebugFlag_IsOn(DEBUG_BUS)) return;
  // A full line holds 32 bytes: 64 hex digits, 8 spaces and the terminator make 73 characters,
  // which fit.
  char line[96];
  int n = 0;
  for (uint32_t k = 0; k < t->length; ++k) {
    n += std::snprintf(line + n, sizeof line - n, "%02x", t->data[k]);
    if (k % 4 == 3) n += std::snprintf(line + n, sizeof line - n, " ");
    if (k % 32 == 31 || k + 1 == t->length) {
      DEBUG_MESSAGE("BUS", nullptr, nullptr, "%s", line);
      n = 0;
    }
  }
}

void Send(BusPort* port, BusTrans* t) { port_send_value(&port->port, nullptr, reinterpret_cast<uintptr_t>(t)); }

void Notify(BusAgent* s, BusTrans* t) {
  if (s->notify) s->notify(s->owner, t);
  else Send(s->data_port, t);
}

// The data at the destination, with the extra copy of KILL_INJECT.
void Deliver(BusModel* bus, BusAgent* s, BusAgent* d, BusTrans* t) {
  DATA_TRACE(t, s, d, "Data Bus", "Data at Dest Port", "Data at Dest Port");
  // The extra copy needs its own reference. It is left out when the target is the destination
  // itself, which gets the normal one.
  if (t->cmd == BUS_CMD_KILL_INJECT && t->target >= 0 && t->target != d->id && t->target < bus->n_agents) {
    Bus_trans_ref(t);
    Send(bus->agents[t->target].data_port, t);
  }
  Send(d->data_port, t);
}

void SenderNotified(BusAgent* s, BusAgent* d, BusTrans* t) {
  DATA_TRACE(t, s, d, "Data Bus", "Sender Notified", "Data Bus Sender Notified");
  Notify(s, t);
}

// Numbers the other buses without a gap for this one, so b must not be bus->id. On bus 0 with
// shift 2 and two ports, bus 5 gives k = 4, then 4 >> 2 = 1, the second port. The mask needs a
// power of two as port count.
uint16_t SmpPortToward(const BusModel* bus, uint32_t b) {
  if (bus->reg_sports == 1) return bus->sports[0].id;
  const uint32_t k = b >= bus->id ? b - 1 : b;
  const int16_t shift = bus->config->smp_port_shift > 0 ? bus->config->smp_port_shift : 0;
  return bus->sports[(k >> shift) & (bus->reg_sports - 1u)].id;
}

void InportServe(tsim_arbiter*, void* input) { Bus_data_inport(static_cast<BusInport*>(input)); }

bool IsRingType(uint8_t type) { return type == BUS_TWIN_RING || type == BUS_UNI_RING || type == BUS_BI_RING; }

// Steps going upward round the ring: with 8 positions, 6 to 1 is (1 + 8 - 6) % 8 = 3, and swapped
// arguments give the way back, 5.
uint32_t Forward(const BusModel* bus, uint32_t from, uint32_t to) {
  const uint32_t n = Bus_walk_positions(bus);
  return (to + n - from % n) % n;
}

// Relies on agent ids lying in blocks: registered memory controllers are consecutive, and ids
// below the first L3 count as cores.
bool MemoryToCore(const BusModel* bus, const BusAgent* s, const BusAgent* d) {
  if (!BusConfig_Flag(bus->config, BUS_MEM_BYPASS) || !bus->mcs) return false;
  const bool from_mc = s->id >= bus->mcs[0].id && s->id < bus->mcs[0].id + bus->reg_mcs;
  const uint16_t first_l3 = bus->l3cs ? bus->l3cs[0].id : bus->n_agents;
  return from_mc && d->id < first_l3;
}

// The lowest-cost sub-bus of the candidates for a walk; the first on ties.
uint32_t Cheapest(const BusModel* bus, uint32_t first, uint32_t step, uint32_t count, uint32_t from, uint32_t to,
                  int dir, bool wrap, uint64_t* cost) {
  uint32_t best = first;
  uint64_t best_cost = ~0ull;
  for (uint32_t i = 0, k = first; i < count; ++i, k += step) {
    const uint64_t e = Bus_sub_earliest(bus, k, from, to, dir, wrap);
    if (e < best_cost) {
      best_cost = e;
      best = k;
    }
  }
  *cost = best_cost;
  return best;
}

// The uni-ring's best of the sub-buses [first, last] with the grant spacing.
uint32_t SubBest(BusModel* bus, uint32_t first, uint32_t last, uint32_t from, uint32_t to, int dir, uint64_t start,
                 uint64_t* cost) {
  // The latest of start and the last grants seen so far. With start 100 and spacing 3, a sub-bus
  // free at 100 but last granted at 99 costs 102, and loses to one free at 101 whose grant is long
  // past.
  uint64_t m = start;
  uint32_t best = first;
  uint64_t best_cost = ~0ull;
  const uint64_t spacing = Lat(bus, BUS_SUB_GRANT2NEXT);
  for (uint32_t k = first; k <= last; ++k) {
    const uint64_t e = Bus_sub_earliest(bus, k, from, to, dir, true);
    const uint64_t grant = bus->subs[k].last_grant;
    if (grant > m) m = grant;
    uint64_t c = e;
    if (grant + spacing > m) c += grant + spacing - m;
    if (c < best_cost) {
      best_cost = c;
      best = k;
    }
  }
  *cost = best_cost;
  return best;
}

}  // namespace

// Estimates the hops for timing the grant, before a sub-bus is chosen. In a twin-ring two
// positions share a stop, so 2 and 7 are stops 1 and 3, two hops apart, with no way round the end.
uint32_t Bus_distance(const BusModel* bus, const BusAgent* s, const BusAgent* d) {
  if (MemoryToCore(bus, s, d)) return 1;
  const uint32_t ps = s->position, pd = d->position;
  switch (bus->config->type) {
    case BUS_TWIN_RING:
      return ps / 2 > pd / 2 ? ps / 2 - pd / 2 : pd / 2 - ps / 2;
    case BUS_UNI_RING: {
      const uint32_t f = Forward(bus, ps, pd);
      if (bus->config->reverse_sub_buses == 0) return f;
      const uint32_t b = Forward(bus, pd, ps);
      return f < b ? f : b;
    }
    case BUS_BI_RING: {
      const uint32_t f = Forward(bus, ps, pd), b = Forward(bus, pd, ps);
      return f < b ? f : b;
    }
    default:
      return 1;
  }
}

// Finds the start at which the walk meets no segment still in use, segment j being reached j
// stages later. With now 100, stage 2 and the second segment taken until 110, the result is 108.
// The start only moves later, so segments already passed stay free and one walk is enough.
uint64_t Bus_sub_earliest(const BusModel* bus, uint32_t k, uint32_t from, uint32_t to, int dir, bool wrap) {
  const uint64_t now = tsim_now(bus->sim);
  const uint64_t* seg = bus->subs[k].times;
  if (!seg || from == to) return now;
  const uint64_t stage = Lat(bus, BUS_STAGE);
  const uint32_t n = Bus_walk_positions(bus);
  uint64_t e = now;
  uint32_t q = from;
  for (uint64_t j = 0; q != to; ++j) {
    if (e + j * stage < seg[q]) e = seg[q] - j * stage;
    if (dir > 0) q = wrap ? (q + 1) % n : q + 1;
    else q = wrap ? (q + n - 1) % n : q - 1;
  }
  return e;
}

// Marks the segments with the time the tail leaves them and returns when it reaches the
// destination. Start 100, duration 8, stage 1 and three hops write 108, 109 and 110 and return
// 111.
uint64_t Bus_sub_reserve(BusModel* bus, uint32_t k, uint32_t from, uint32_t to, int dir, bool wrap, uint64_t start,
                         uint64_t duration) {
  uint64_t* seg = bus->subs[k].times;
  if (!seg || from == to) return start + duration;
  const uint64_t stage = Lat(bus, BUS_STAGE);
  const uint32_t n = Bus_walk_positions(bus);
  uint32_t q = from;
  uint64_t j = 0;
  for (; q != to; ++j) {
    seg[q] = start + duration + j * stage;
    if (dir > 0) q = wrap ? (q + 1) % n : q + 1;
    else q = wrap ? (q + n - 1) % n : q - 1;
  }
  return start + duration + j * stage;
}

// Takes the start of the data from t->req_time and returns when the data counts as arrived. The
// costs rank the candidate sub-buses and do not themselves move the start.
uint64_t Bus_data_route(BusModel* bus, BusAgent* s, BusAgent* d, BusInport* in, BusTrans* t) {
  const BusConfig* c = bus->config;
  const uint64_t cycle = c->bus_cycle;
  const uint64_t stage = Lat(bus, BUS_STAGE);
  uint64_t start = t->req_time;
  const uint64_t dur = t->duration;
  uint64_t arrival = start + cycle;
  uint32_t chosen = 0;
  const uint32_t ps = s->position, pd = d->position;
  bool reserved = false;
  uint64_t end = 0;
  uint8_t type = c->type;
  // For these types the bypass takes no sub-bus and is timed as a single hop by the default case.
  if (MemoryToCore(bus, s, d) && (type == BUS_BROADCAST || type == BUS_BI_RING || type == BUS_SARNEL5_P2P))
    type = BUS_X_BAR;
  uint64_t cost = 0;
  switch (type) {
    case BUS_TWIN_RING: {
      const uint32_t from = ps / 2, to = pd / 2;
      const uint32_t h = BusConfig_Flag(c, BUS_SUB_BUSES_HALVED) ? 1 : 0;
      const int dir = from < to ? 1 : -1;
      // With halved sub-buses, even and odd sender ids use separate sets. Of 8 sub-buses, sender 3
      // going down starts at 1 + 4 = 5 and, in steps of 2, may use 5 and 7.
      uint32_t first = h & s->id;
      if (dir < 0) first += c->sub_buses / 2;
      chosen = Cheapest(bus, first, h + 1, c->sub_buses >> (h + 1), from, to, dir, false, &cost);
      end = Bus_sub_reserve(bus, chosen, from, to, dir, false, start, dur);
      reserved = true;
      break;
    }
    case BUS_UNI_RING: {
      const uint32_t f = Forward(bus, ps, pd), b = Forward(bus, pd, ps);
      const uint32_t r = c->reverse_sub_buses;
      int dir = 1;
      // Sub-buses below r run backward and the rest forward; with r at 0 even the longer way round
      // goes forward.
      if (r == 0) {
        chosen = SubBest(bus, 0, bus->n_subs - 1, ps, pd, 1, start, &cost);
      } else if (f < b) {
        chosen = SubBest(bus, r, bus->n_subs - 1, ps, pd, 1, start, &cost);
      } else if (f > b) {
        chosen = SubBest(bus, 0, r - 1, ps, pd, -1, start, &cost);
        dir = -1;
      } else {
        // Both ways are equally long, so cost decides, and equal cost goes to the reverse side.
        uint64_t fc = 0, rc = 0;
        const uint32_t fk = SubBest(bus, r, bus->n_subs - 1, ps, pd, 1, start, &fc);
        const uint32_t rk = SubBest(bus, 0, r - 1, ps, pd, -1, start, &rc);
        if (fc < rc) {
          chosen = fk;
        } else {
          chosen = rk;
          dir = -1;
        }
      }
      BusSub& sub = bus->subs[chosen];
      // Keeps grants on one sub-bus apart: after a grant at 100 with spacing 3, a start of 101
      // moves to 103 while 105 stays. The caller learns of the move through req_time.
      const uint64_t spaced = sub.last_grant + Lat(bus, BUS_SUB_GRANT2NEXT);
      if (spaced > (sub.last_grant > start ? sub.last_grant : start)) start = spaced;
      sub.last_grant = start;
      t->req_time = start;
      end = Bus_sub_reserve(bus, chosen, ps, pd, dir, true, start, dur);
      reserved = true;
      break;
    }
    case BUS_BROADCAST:
      for (uint32_t k = 1; k < bus->n_subs; ++k)
        if (bus->subs[k].busy_until < bus->subs[chosen].busy_until) chosen = k;
      bus->subs[chosen].busy_until = start + dur;
      in->busy_until = start + dur;
      arrival = start + cycle;
      break;
    case BUS_BI_RING:
    case BUS_SARNEL5_P2P: {
      const int dir = Forward(bus, ps, pd) > Forward(bus, pd, ps) ? -1 : 1;
      if (IsRingType(c->type)) {
        chosen = Cheapest(bus, 0, 1, bus->n_subs, ps, pd, dir, true, &cost);
        end = Bus_sub_reserve(bus, chosen, ps, pd, dir, true, start, dur);
        reserved = true;
      } else {
        // No time tables for this type: timed as one hop.
        in->busy_until = start + dur;
        arrival = start + cycle;
      }
      break;
    }
    default:  // p2p, x-bar and the memory bypass
      in->busy_until = start + dur;
      arrival = start + cycle;
      break;
  }
  if (reserved) {
    // The input stays busy until the last segment is free, one stage before the tail arrives. An
    // end of 111 with stage 1 and duration 8 gives 110, and the head arrives at 103.
    in->busy_until = end > stage ? end - stage : 0;
    arrival = end - dur;
  }
  {
    char note[24] = "";
    if (Bus_trans_tracking()) std::snprintf(note, sizeof note, "Sub-bus:%d", chosen);
    DATA_TRACE(t, s, d, "Data ARB", note, "chose subbus=%d", chosen);
  }
  // Up to here arrival means the first beat. Without critical word first the last beat counts, so
  // a duration of 8 with a cycle of 1 adds 7.
  return BusConfig_Flag(c, BUS_CRITICAL_WORD_1ST) ? arrival : arrival + dur - cycle;
}

void Bus_data_request(BusAgent* s, BusTrans* t) {
  BusModel* bus = s->bus;
  const BusConfig* c = bus->config;
  if (t->length == 0) INTERNAL_ERROR(__FILE__, __LINE__, "Send a data request with 0 bytes\n");
  t->data_src = s->id;
  int32_t dest;
  // From BUS_CMD_PREF_INJECT on, data goes to the winner, and the requester's bus uses an SMP port
  // if that is on another bus. Lower commands return data to the requester, by port if it is
  // elsewhere.
  if (t->cmd >= BUS_CMD_PREF_INJECT) {
    if (t->bus == bus && t->win_bus >= 0 && t->win_bus != bus->id && bus->reg_sports)
      dest = SmpPortToward(bus, static_cast<uint32_t>(t->win_bus));
    else
      dest = t->parts[bus->id].winner;
  } else {
    dest = t->bus != bus && bus->reg_sports ? SmpPortToward(bus, t->bus->id) : t->src;
  }
  if (dest < 0 || dest >= bus->n_agents || !bus->agents[dest].registered)
    INTERNAL_ERROR(__FILE__, __LINE__, "Bus_data_request: no destination for %s/0x%016llX", Bus_cmd_name(t->cmd),
                   static_cast<ull>(t->pa));
  BusAgent* d = &bus->agents[dest];
  t->data_dst = d->id;
  DATA_TRACE(t, s, d, "Data Bus", "Data Request", "Data Bus Request");
  DumpData(t);
  // Gate and input are picked by the low bits of the other side's id, which needs power-of-two
  // counts: with two gates, destination 5 uses gate 1.
  t->out_gate = static_cast<uint16_t>((s->n_out - 1u) & d->id);
  t->in_index = static_cast<uint16_t>((d->n_in - 1u) & s->id);
  // This path skips arbitration and takes no bus time; the added reference is there because both
  // sender and destination receive the transaction.
  if (t->mode == 1 || (s->position == d->position && BusConfig_Flag(c, BUS_LOOPBACK_ON))) {
    Bus_trans_ref(t);
    SenderNotified(s, d, t);
    Deliver(bus, s, d, t);
    return;
  }
  // Rounded up to whole beats: 130 bytes at width 16 give (130 + 15) >> 4 = 9. BUS_MIN_DATA is the
  // floor for short transfers.
  const uint64_t beats = (static_cast<uint64_t>(t->length) + c->sub_width - 1) >> c->log2_sub_width;
  t->duration = beats * c->bus_cycle;
  if (t->duration < Lat(bus, BUS_MIN_DATA)) t->duration = Lat(bus, BUS_MIN_DATA);
  // Taken before the gate is entered, so a wait there counts as arbitration time in the
  // statistics.
  t->req_time = tsim_now(bus->sim);
  BusOutGate& g = s->out[t->out_gate];
  gate_enter(g.gate);
  DATA_TRACE(t, s, d, "Data ARB", "Request Arbitration", "Data Bus Arbitration");
  BusInport& in = d->in[t->in_index];
  // An input's arbiter, with its job, comes with the first transfer to it.
  if (!in.arbiter) in.arbiter = arbiter_new(bus->sim, InportServe, sizeof(BusTrans*), bus->n_agents, &in);
  // One past the highest sender id so far, which bounds the search in Bus_arbitrate_dest.
  if (s->id >= in.sources) in.sources = s->id + 1u;
  void* slot = arbiter_send(in.arbiter, s->id);
  if (slot) std::memcpy(slot, &t, sizeof t);
}

BusTrans* Bus_arbitrate_dest(BusModel* bus, BusInport* in) {
  tsim_arbiter* a = in->arbiter;
  const uint64_t now = tsim_now(bus->sim);
  const int32_t n = a->n;
  // The inputs in turn from the one after the last winner, wrapping. The
  // inputs no sender has reached hold nothing: the turn leaves them out, in
  // the same order.
  const int32_t used = in->sources < static_cast<uint32_t>(n) ? static_cast<int32_t>(in->sources) : n;
  int32_t i = n > 0 ? static_cast<int32_t>(in->rr_index % static_cast<uint32_t>(n)) : 0;
  // After input 4 of 5 used ones wins, rr_index is 5 and the turn goes on at 0.
  if (i >= used) i = 0;
  for (int32_t step = 0; step < used; ++step, i = i + 1 == used ? 0 : i + 1) {
    void* item = arbiter_index(a, i);
    if (!item) continue;
    BusTrans* t = nullptr;
    std::memcpy(&t, item, sizeof t);
    if (t->req_time > now) continue;
    arbiter_delete(a, i);
    in->rr_index = static_cast<uint32_t>(i + 1);
    return t;
  }
  // Reached when the arbiter reports pending work but no input holds a request that is due.
  INTERNAL_ERROR(__FILE__, __LINE__, "Bus_arbitrate_dest: no winner.");
  return nullptr;
}

// Serves one transfer at a time: the next is picked after both the arrival and the end of the
// current one have passed.
void Bus_data_inport(BusInport* in) {
  BusAgent* d = in->agent;
  BusModel* bus = d->bus;
  while (in->arbiter->pending) {
    BusTrans* t = Bus_arbitrate_dest(bus, in);
    if (!t) return;
    BusAgent* s = &bus->agents[t->data_src];
    BusOutGate& g = s->out[t->out_gate];
    const uint64_t g2d = Lat(bus, BUS_GRANT2DATA);
    // Two limits below can delay the grant, so that data reaches the input and leaves the output
    // no earlier than they are free. Request 100, arbiter free at 95 and arbitration 6 give 106;
    // with dist 5 and the input busy until 115 it becomes 110.
    uint64_t grant = (t->req_time > in->arb_busy_until ? t->req_time : in->arb_busy_until) + Lat(bus, BUS_ARB);
    const uint64_t dist = Bus_distance(bus, s, d) * bus->config->bus_cycle + g2d;
    if (grant + dist < in->busy_until) grant = in->busy_until - dist;
    if (grant + g2d < g.busy_until) grant = g.busy_until - g2d;
    WaitUntil(bus, grant);
    // The gate is open to another transfer from here on; g.busy_until, set below, keeps that one's
    // data from starting before this one ends.
    gate_leave(g.gate);
    DATA_TRACE(t, s, d, "Data ARB", "Selected", "Data Bus Arb Selected");
    in->arb_busy_until = grant + Lat(bus, BUS_GRANT2NEXT);
    uint64_t data_start = grant + g2d;
    if (tsim_now(bus->sim) > data_start) data_start = tsim_now(bus->sim);
    // Has to come before req_time is overwritten with the start of the data.
    if (t->cmd < BUS_COMMANDS) bus->stats.cmd[t->cmd].arb += data_start - t->req_time;
    t->req_time = data_start;
    const uint64_t arrival = Bus_data_route(bus, s, d, in, t);
    data_start = t->req_time;  // a uni-ring's grant spacing may move it
    if (t->cmd < BUS_COMMANDS) bus->stats.cmd[t->cmd].data += arrival > data_start ? arrival - data_start : 0;
    const uint64_t end = data_start + t->duration;
    g.busy_until = end;
    // Destination and sender both receive the transaction, so the second reference is taken before
    // either hand-off.
    Bus_trans_ref(t);
    // A one-hop transfer from 100 with duration 8 and cycle 1 arrives at 101 with critical word
    // first, ahead of its end at 108. Otherwise it arrives at 108, and on that tie the sender is
    // told first.
    if (arrival < end) {
      WaitUntil(bus, arrival);
      Deliver(bus, s, d, t);
      WaitUntil(bus, end);
      SenderNotified(s, d, t);
      DATA_TRACE(t, s, d, "Data Bus", "Xmit Done", "Data Bus Xmit Done");
    } else {
      WaitUntil(bus, end);
      SenderNotified(s, d, t);
      WaitUntil(bus, arrival);
      Deliver(bus, s, d, t);
      DATA_TRACE(t, s, d, "Data Bus", "Xmit Done", "Data Bus Xmit Done");
    }
  }
}
