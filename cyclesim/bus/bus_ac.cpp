// The address concentrator: ordering in the PAAM window, the reflection to
// the snoopers, local and global combining and the combined response.
#include "cyclesim/bus/bus_ac.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#include "common/machines/record/machine_record.h"
#include "common/processor/config/mcm_record.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"
#include "cyclesim/bus/bus_model.h"
#include "cyclesim/bus/bus_trans.h"
#include "zem/chip/vorn_chip.h"
#include "zem/chip/ioc/vornbus.h"

namespace {

using ull = unsigned long long;

bool TwoChip(const BusModel* bus) { return BusConfig_Flag(bus->config, BUS_MODEL_2VORN_SYSTEM); }
uint64_t Cycle(const BusModel* bus) { return bus->config->bus_cycle; }
uint64_t Lat(const BusModel* bus, BusLatency l) { return bus->config->latency[l]; }

const char* AgentName(const BusModel* bus, uint16_t id) {
  return bus && bus->agents && id < bus->n_agents ? bus->agents[id].name : "";
}

// A time already passed is no error: the caller goes on at once. The slot and latency sums below
// depend on this, as they may lie behind the clock.
void WaitUntil(tsim* sim, uint64_t t) {
  if (t > tsim_now(sim)) current_wait_until(t);
}
void Delay(uint64_t d) {
  if (d) current_delay_ticks(d);
}

}  // namespace

// The formatted text is built only while DEBUG_BUS is on, and is cut to 255 characters. The
// tracker gets where and note in either case, so a null fmt still records a step.
void Bus_ac_trace(BusTrans* t, const char* where, const char* note, const char* fmt, ...) {
  if (fmt && DebugFlag_IsOn(DEBUG_BUS)) {
    char text[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    const BusModel* bus = t->bus;
    DEBUG_MESSAGE("BUS", nullptr, nullptr, "bus=%d: %s src=%s PA=0x%016llX, %s", bus->id, Bus_cmd_name(t->cmd),
                  AgentName(bus, t->src), static_cast<ull>(t->pa), text);
  }
  Bus_trans_track(t, where, note);
}

namespace {

// The port's job handler. The payload holds the bytes of a BusTrans pointer, not the transaction
// itself. The cast from port to BusACPort needs port to stay the first member of that struct.
void* AcServe(tsim_port* port, void* payload) {
  auto* p = reinterpret_cast<BusACPort*>(port);
  BusTrans* trans = nullptr;
  std::memcpy(&trans, payload, sizeof trans);
  BusModel* bus = p->bus;
  if (!BusConfig_Flag(bus->config, BUS_AC)) Bus_ac_off_iport(bus, trans);
  else if (!TwoChip(bus)) Bus_ac_iport(bus, trans);
  else if (Bus_is_ac0(bus)) AC0_iport(bus, trans);
  else AC1_iport(bus, trans);
  return nullptr;
}

// The counter pair at the in-flight count, made on first use.
}  // namespace

// The pairs array works as a stack with in_flight as its top: slots from in_flight up hold free
// counters, those below only old copies. The pair is returned by value because its slot may be
// overwritten while the transaction still runs.
BusAcCntrs Bus_ac_take_pair(BusModel* bus, BusAC* ac) {
  if (ac->in_flight < 0 || static_cast<uint32_t>(ac->in_flight) >= ac->n_pairs)
    INTERNAL_ERROR(__FILE__, __LINE__, "Bus-%d-ac: too many transactions in flight (%d).", bus->id, ac->in_flight);
  BusAcCntrs& pair = ac->pairs[ac->in_flight];
  char name[32];
  if (!pair.paam) {
    std::snprintf(name, sizeof name, "ac-paam-%d", ac->in_flight);
    pair.paam = counter_new(bus->sim, name);
  }
  if (!pair.snoop) {
    std::snprintf(name, sizeof name, "ac-snoop-%d", ac->in_flight);
    pair.snoop = counter_new(bus->sim, name);
  }
  ++ac->in_flight;
  return pair;
}

// Transactions may finish in any order, so the counters go to the top slot, not to the one they
// came from. If A took slot 0 and B slot 1 and A ends first, in_flight drops to 1 and A's counters
// land in slot 1; B's later go to slot 0.
void Bus_ac_return_pair(BusAC* ac, tsim_counter* snoop, tsim_counter* successor) {
  --ac->in_flight;
  ac->pairs[ac->in_flight].snoop = snoop;
  ac->pairs[ac->in_flight].paam = successor;
}

namespace {

// Compares in steps of 1 MiB: address bits 20 to 41 move to bits 42 to 63, and the others drop
// out. For pa 0x12300000 the value compared is 0x123 shifted left by 42. A bar with a bit set
// outside the mask matches nothing.
bool InWindow(uint64_t pa, uint64_t bar, uint64_t mask) { return (((pa >> 20) << 42) & mask) == bar; }

}  // namespace

// The answers are cleared before the first send, so that an agent that gives none reads as
// BUS_RESP_NULL and not as its answer to an earlier snoop. The caller waits on snoop before it
// combines.
void Bus_ac_reflect(BusModel* bus, BusTrans* t, tsim_counter* snoop) {
  BusTransPart& part = t->parts[bus->id];
  std::memset(part.resp, 0, sizeof(uint32_t) * bus->n_agents);
  for (uint16_t k = 0; k < bus->front; ++k)
    port_send_value(&bus->ordered[k]->snoop_port->port, snoop, reinterpret_cast<uintptr_t>(t));
}

// With requester_last the requester is skipped in the loop and served after all the snoopers,
// provided it is registered. The sends carry no counter, so nothing here waits for the receivers.
void Bus_ac_deliver_cresp(BusModel* bus, BusTrans* t, bool requester_last) {
  // The requester of another bus's transaction is not an agent of this bus:
  // the agent with its id here is an ordinary snooper.
  if (t->bus != bus) requester_last = false;
  for (uint16_t k = 0; k < bus->front; ++k) {
    BusAgent* a = bus->ordered[k];
    if (requester_last && a->id == t->src) continue;
    port_send_value(&a->cresp_port->port, nullptr, reinterpret_cast<uintptr_t>(t));
  }
  if (requester_last && t->src < bus->n_agents && bus->agents[t->src].registered)
    port_send_value(&bus->agents[t->src].cresp_port->port, nullptr, reinterpret_cast<uintptr_t>(t));
}

namespace {

// The window is released first, because that step may still decrement the part's successor
// counter. Once returned, the counter can be handed to another transaction.
void Release(BusModel* bus, BusAC* ac, BusTrans* t, tsim_counter* snoop) {
  Bus_ac_paam_release(bus, ac, t);
  Bus_ac_return_pair(ac, snoop, t->parts[bus->id].successor);
}

// The winner's response of a bus part, or its combined response without a winner.
uint32_t WinnerResp(const BusTransPart& p) {
  return p.winner >= 0 ? p.resp[p.winner] : p.local_cresp;
}

}  // namespace

BusAC* Bus_ac_new(BusModel* bus) {
  const BusConfig* c = bus->config;
  auto* ac = static_cast<BusAC*>(Tracked_Calloc(sizeof(BusAC), sizeof(BusAC), "BusAC", __FILE__, __LINE__));
  port_init_full(&ac->in.port, bus->sim, "ac-in", AcServe, sizeof(BusTrans*), c->paam_size ? c->paam_size : 1);
  ac->in.bus = bus;
  ac->in_port = &ac->in.port;
  // Without ex requests the port is not set up and ex_port stays null, which Bus_ac_delete tests
  // before its cleanup.
  if (c->max_ex_reqs > 0) {
    port_init_full(&ac->ex.port, bus->sim, "ac-ex", AcServe, sizeof(BusTrans*), c->max_ex_reqs);
    ac->ex.bus = bus;
    ac->ex_port = &ac->ex.port;
  }
  ac->gate = gate_new(bus->sim, 1);
  // With BUS_AC off the table is left without slots; entering and releasing the window test for
  // that and then order nothing.
  if (BusConfig_Flag(c, BUS_AC)) Table_Init(&ac->paam, static_cast<uint16_t>(c->paam_size ? c->paam_size : 1));
  // The AC1 chip's command port runs beside the input jobs.
  ac->n_pairs = c->paam_size + c->max_ex_reqs + (TwoChip(bus) ? 32 : 0);
  // With the concentrator off each snoop bus's gate admits that many.
  if (!BusConfig_Flag(c, BUS_AC)) ac->n_pairs *= BUS_SNOOP_BUSES;
  // At least one pair must exist even when all sizes are zero. As an example of the sum, a window
  // of 8 with 4 ex requests on a two-chip system gives 8 + 4 + 32 = 44 pairs.
  if (!ac->n_pairs) ac->n_pairs = 1;
  ac->pairs = static_cast<BusAcCntrs*>(
      Tracked_Calloc(sizeof(BusAcCntrs) * ac->n_pairs, sizeof(BusAcCntrs), "BusAcCntrs", __FILE__, __LINE__));
  return ac;
}

// Accepts null. With nothing in flight each counter sits in pairs exactly once, so the walk frees
// them all; slots that were never used still hold null and are skipped.
void Bus_ac_delete(BusAC* ac) {
  if (!ac) return;
  port_cleanup(&ac->in.port);
  if (ac->ex_port) port_cleanup(&ac->ex.port);
  if (ac->gate) gate_delete(ac->gate);
  if (ac->paam.slots) Table_Free(&ac->paam);
  for (uint32_t k = 0; ac->pairs && k < ac->n_pairs; ++k) {
    if (ac->pairs[k].paam) counter_delete_force(ac->pairs[k].paam);
    if (ac->pairs[k].snoop) counter_delete_force(ac->pairs[k].snoop);
  }
  if (ac->pairs) Tracked_Free(ac->pairs, __FILE__, __LINE__);
  Tracked_Free(ac, __FILE__, __LINE__);
}

// True if pa falls in one of the chip's two address windows; a set bit 52 or 51 in VORNB_Cfg turns
// window 0 or 1 off. If the machine, the chip or its registers are absent the answer is false, and
// the request takes the global path.
bool Bus_ac_pa_is_local(const BusModel* bus, uint64_t pa) {
  const GenericMachine* m = bus->machine;
  if (!m || !m->mcms || bus->id >= m->mcm_count) return false;
  const MCM* mcm = m->mcms[bus->id];
  const ZEM_VORN* chip = mcm ? mcm->chip : nullptr;
  const VORN_Bus* r = chip && chip->vornbus ? chip->vornbus->regs : nullptr;
  if (!r) return false;
  constexpr uint64_t kWindow0Off = 1ull << 52;
  constexpr uint64_t kWindow1Off = 1ull << 51;
  if (!(r->VORNB_Cfg & kWindow0Off) && InWindow(pa, r->VORNB_LBAR0, r->VORNB_LBAMR0)) return true;
  if (!(r->VORNB_Cfg & kWindow1Off) && InWindow(pa, r->VORNB_LBAR1, r->VORNB_LBAMR1)) return true;
  return false;
}

// Ends at the expected time or later, never earlier. With reflect 100, wire 4 and snoop 10 the
// time is 114: answers complete at 108 still wait until 114, while answers complete at 120 let the
// job go on at 120, with a message when bus debugging is on.
void Bus_ac_await_snoops(BusModel* bus, BusTrans* t, tsim_counter* snoop, uint64_t reflect) {
  tsim* sim = bus->sim;
  counter_wait(snoop);
  const uint64_t expected = reflect + Lat(bus, BUS_REFLECT_WIRE) + Lat(bus, BUS_SNOOP);
  if (tsim_now(sim) > expected && DebugFlag_IsOn(DEBUG_BUS))
    DEBUG_MESSAGE("BUS", nullptr, nullptr,
                  "Bus-%d-ac: Unexpected snoop arrival: All snoops for bus transaction %s/0x%016llX are expected to "
                  "arrive exactly at cycle %lut",
                  bus->id, Bus_cmd_name(t->cmd), static_cast<ull>(t->pa), static_cast<unsigned long>(expected));
  WaitUntil(sim, expected);
}

bool Bus_ac_is_local(const BusModel* bus, const BusTrans* t) {
  return t->bus == bus && Bus_ac_pa_is_local(bus, t->pa);
}

void Bus_ac_iport(BusModel* bus, BusTrans* t) {
  if (t->bus == bus) Bus_ac_request(bus, t);
  else Bus_ac_remote_request(bus, t);
}

// Adds up the cost of the nodes on the source's route, plus 4 cycles for each node last used by
// another source. Group 0 passes nodes 0, 1 and 3, so it costs 2 + 2 + 4 = 8 cycles, or 20 if all
// three change owner. The call also records the new owners, so it must run once per request and
// not as a mere query.
uint64_t Bus_cmd_network_latency(BusModel* bus, uint16_t source) {
  static const int kRoutes[4][4] = {{0, 1, 3, -1}, {1, 3, -1, -1}, {2, 3, -1, -1}, {3, -1, -1, -1}};
  static const uint64_t kCost[BUS_CMD_NODES] = {2, 2, 2, 4};
  BusAC* ac = bus->ac;
  const uint32_t group = source < sizeof ac->agent_group ? ac->agent_group[source] & 3u : 0u;
  uint64_t cycles = 0;
  for (int node : kRoutes[group]) {
    if (node < 0) break;
    cycles += kCost[node];
    if (ac->node_owner[node] != source) cycles += 4;
    ac->node_owner[node] = source;
  }
  return cycles * Cycle(bus);
}

// Takes one transaction through the whole sequence in a single job: align to the clock, enter the
// window, pick a reflection slot, collect and combine the snoop answers, then deliver the
// response. The job sleeps at many points, and other requests on the same BusAC run meanwhile, so
// shared fields such as busy_until must be updated before the next wait.
void Bus_ac_request(BusModel* bus, BusTrans* t) {
  BusAC* ac = bus->ac;
  tsim* sim = bus->sim;
  BusStats& stats = bus->stats;
  const uint64_t cycle = Cycle(bus);
  // "AC%d" of the bus's number, for the trace lines.
  char ac_name[8] = "AC";
  *std::to_chars(ac_name + 2, ac_name + sizeof ac_name - 1, static_cast<int>(bus->id)).ptr = '\0';
  BUS_AC_TRACE(t, "AC", "Address Request", "length=%d, AC Request", t->length);
  // B1: onto the bus clock.
  uint64_t t0 = t->start_time;
  if (cycle) {
    // Rounds up to a bus clock edge: with a cycle of 8, a start time of 13 becomes 16. The job
    // itself is delayed in the same way, from 21 to 24. A cycle of 0 skips both and so avoids a
    // division by zero.
    t0 = (t0 + cycle - 1) / cycle * cycle;
    const uint64_t now = tsim_now(sim);
    if (now % cycle) Delay(cycle - now % cycle);
  }
  const uint64_t arrival = tsim_now(sim) > t0 ? tsim_now(sim) : t0;
  // B2.
  const uint64_t ready = t->bus != bus && !TwoChip(bus) ? arrival + Lat(bus, BUS_EXT_ENQUEUE)
                                                        : arrival + Bus_cmd_network_latency(bus, t->src);
  WaitUntil(sim, ready);
  Bus_trans_track(t, "AC", "Arrival");
  // B3, B4.
  stats.paam.count += 1;
  // Adds the number of transactions already in flight, without this one, so sum over count is the
  // mean occupancy met on arrival.
  stats.paam.sum += static_cast<uint64_t>(ac->in_flight);
  const BusAcCntrs pair = Bus_ac_take_pair(bus, ac);
  BusTransPart& part = t->parts[bus->id];
  // Must be set before the window is entered, since later requests to the same block wait on this
  // counter. Entering may also exchange it for another, so the release uses part.successor and not
  // pair.paam.
  part.successor = pair.paam;
  part.winner = -1;
  // B5.
  Bus_ac_paam_enter(bus, ac, t);
  // B6.
  uint64_t slot;
  uint32_t remote;
  if (Bus_ac_is_local(bus, t)) {
    t->attr = static_cast<uint16_t>(t->attr & ~BUS_ATTR_GLOBAL);
    // A local request needs one cycle after the last reflection of any kind. With busy_until 100
    // and a cycle of 10 the slot is 110, or the present time if that is later.
    slot = ac->busy_until + cycle;
    if (tsim_now(sim) > slot) slot = tsim_now(sim);
    ac->prev_local = slot;
    remote = 0;
  } else {
    t->attr = static_cast<uint16_t>(t->attr | BUS_ATTR_GLOBAL);
    Delay(Lat(bus, BUS_AC_PROCESSING));
    // A global request keeps two cycles from the last global reflection and one from any other.
    // With a cycle of 10, prev_global 100 and busy_until 115, the slot is the larger of 120 and
    // 125.
    slot = ac->prev_global + 2 * cycle;
    if (ac->busy_until + cycle > slot) slot = ac->busy_until + cycle;
    if (tsim_now(sim) > slot) slot = tsim_now(sim);
    ac->prev_global = slot;
    // The number of other buses that must answer. It may be 0 even here, and the transaction then
    // completes on its own bus although it is marked global.
    remote = bus->reg_sports;
  }
  // Claimed before the job sleeps again, so that a request served in the meantime gets a later
  // slot.
  ac->busy_until = slot;
  // B7.
  if (t->cmd < BUS_COMMANDS) {
    stats.cmd[t->cmd].count += 1;
    stats.cmd[t->cmd].wait += slot - arrival;
  }
  Bus_wait_event(bus->machine, slot - arrival);
  // B8.
  const uint64_t reflect = slot + Lat(bus, BUS_AC_REFLECT);
  WaitUntil(sim, reflect + Lat(bus, BUS_REFLECT_WIRE));
  BUS_AC_TRACE(t, "AC", "Reflect", "%s Reflect", ac_name);
  // B9, B10.
  counter_set(t->cresp_counter, static_cast<int32_t>(remote));
  // Both counters are set before the transaction is sent to another bus, whose job waits on
  // done_counter until the combined response exists. Set after the send, they could overwrite what
  // that job had already done.
  counter_set(t->done_counter, 1);
  if (remote) t->flags |= BUS_TRANS_REMOTE;
  Bus_ac_reflect(bus, t, pair.snoop);
  if (remote && bus->sports && bus->sports[0].registered)
    port_send_value(&bus->sports[0].snoop_port->port, nullptr, reinterpret_cast<uintptr_t>(t));
  // B11.
  Bus_ac_await_snoops(bus, t, pair.snoop, reflect);
  BUS_AC_TRACE(t, "AC", "SnpRsps Arrived", "%s SnpRsps Arrived", ac_name);
  // B12.
  Delay(Lat(bus, BUS_AC_COMBINE));
  Bus_ac_combine_local(bus, t);
  {
    char note[64] = "";
    if (Bus_trans_tracking())
      std::snprintf(note, sizeof note, "Snoop Rsp: %s (%d wins)", Bus_resp_name(part.local_cresp), part.winner);
    BUS_AC_TRACE(t, "AC", note, "%s LCRESP Done, resp=%s winner=%s", ac_name, Bus_resp_name(part.local_cresp),
          part.winner >= 0 ? AgentName(bus, static_cast<uint16_t>(part.winner)) : "NONE");
  }
  // B13, B14.
  counter_wait(t->cresp_counter);
  if (remote) Delay(Lat(bus, BUS_GLOBAL_CRESP));
  // The last argument is the number of parts to combine: 1 uses the home part alone, while one
  // remote bus gives 2 and walks parts 0 and 1.
  Bus_ac_combine_global(bus, t, remote + 1);
  if (remote) {
    char note[64] = "";
    if (Bus_trans_tracking())
      std::snprintf(note, sizeof note, "Snoop Rsp: %s (%d wins)", Bus_resp_name(t->cresp), t->win_bus);
    const char* winner = "Remote_Busagent";
    // Agent names are looked up only for a winner on the transaction's own bus; a winner elsewhere
    // is shown as Remote_Busagent.
    if (t->win_bus == t->bus->id) {
      const BusTransPart& own = t->parts[t->bus->id];
      winner = own.winner >= 0 ? AgentName(t->bus, static_cast<uint16_t>(own.winner)) : "NONE";
    } else if (t->win_bus < 0) {
      winner = "NONE";
    }
    BUS_AC_TRACE(t, "AC", note, "AC GCRESP Done, resp=%s winner=%s", Bus_resp_name(t->cresp), winner);
  }
  // B15.
  Delay(Lat(bus, BUS_CRESP_REFLECT));
  BUS_AC_TRACE(t, "AC", "CRESP Reflect", "%s CRESP Reflect", ac_name);
  // B16.
  if (!TwoChip(bus)) {
    // Zero lets Bus_ac_remote_request go on to deliver the response on its bus. It comes after the
    // combining because that delivery passes on the final t->cresp. The yield gives the woken job
    // a chance to run before the delivery here.
    counter_set(t->done_counter, 0);
    if (remote) current_yield();
  } else if (!remote) {
    counter_set(t->done_counter, 0);
  } else if (bus->sports && bus->sports[0].registered) {
    // The message to the port can outlast this job, so it travels with a reference of its own.
    Bus_trans_ref(t);
    port_send_value(&bus->sports[0].cresp_port->port, nullptr, reinterpret_cast<uintptr_t>(t));
  }
  // B17, B18, B19.
  if (t->cmd < BUS_COMMANDS) stats.cmd[t->cmd].snoop += tsim_now(sim) - arrival;
  // Delivered while the window slot is still held: a waiting request to the same block is let in
  // only after the response has been sent to the snoopers.
  Bus_ac_deliver_cresp(bus, t, true);
  Release(bus, ac, t, pair.snoop);
}

// Another bus's transaction as seen by this one. It snoops and combines its own part, reports
// through the first port, then waits for the home bus's combined response before passing it to its
// agents. Unlike Bus_ac_request it can be turned away at the window.
void Bus_ac_remote_request(BusModel* bus, BusTrans* t) {
  BusAC* ac = bus->ac;
  tsim* sim = bus->sim;
  const uint64_t cycle = Cycle(bus);
  Delay(Lat(bus, BUS_EXT_ENQUEUE));
  bus->stats.paam.count += 1;
  bus->stats.paam.sum += static_cast<uint64_t>(ac->in_flight);
  const BusAcCntrs pair = Bus_ac_take_pair(bus, ac);
  BusTransPart& part = t->parts[bus->id];
  part.successor = pair.paam;
  part.winner = -1;
  BusAgent* port = bus->sports && bus->reg_sports ? &bus->sports[0] : nullptr;
  if (!Bus_ac_paam_enter(bus, ac, t)) {
    // A refused transaction holds no window slot, so only the counters go back. The retry in its
    // part makes the home bus's global combining see a retry. No agent here was asked to snoop, so
    // none is sent the response.
    Bus_ac_return_pair(ac, pair.snoop, part.successor);
    bus->stats.cancels += 1;
    part.local_cresp = BUS_RESP_RETRY;
    if (port) port_send_value(&port->cresp_port->port, nullptr, reinterpret_cast<uintptr_t>(t));
    return;
  }
  // The same spacing as for global requests in Bus_ac_request; both marks move, so local requests
  // also keep clear of this slot.
  uint64_t slot = ac->prev_global + 2 * cycle;
  if (ac->busy_until + cycle > slot) slot = ac->busy_until + cycle;
  if (slot < tsim_now(sim)) slot = tsim_now(sim);
  ac->prev_global = ac->busy_until = slot;
  WaitUntil(sim, slot + Lat(bus, BUS_AC_REFLECT) + Lat(bus, BUS_REFLECT_WIRE));
  Bus_ac_reflect(bus, t, pair.snoop);
  counter_wait(pair.snoop);
  Delay(Lat(bus, BUS_AC_COMBINE));
  Bus_ac_combine_local(bus, t);
  if (port) port_send_value(&port->cresp_port->port, nullptr, reinterpret_cast<uintptr_t>(t));
  // The final response is valid only once the home bus has cleared this counter.
  counter_wait(t->done_counter);
  Bus_ac_deliver_cresp(bus, t, false);
  Release(bus, ac, t, pair.snoop);
}

// The combined response is the numerically largest answer, while the winner is the agent with the
// largest answer that may win, so the two can come from different agents. On a tie the lowest
// agent number wins, because a later answer must be strictly greater.
void Bus_ac_combine_local(BusModel* bus, BusTrans* t) {
  BusTransPart& part = t->parts[bus->id];
  const uint32_t* resp = part.resp;
  const uint16_t n = bus->n_agents;
  uint32_t largest = BUS_RESP_NULL;
  uint32_t best = 0;
  int16_t winner = -1;
  auto take = [&](uint16_t a) {
    const uint32_t r = resp[a];
    if (r > largest) largest = r;
    if (Bus_resp_may_win(r) && (winner < 0 || r > best)) {
      best = r;
      winner = static_cast<int16_t>(a);
    }
  };
  // Every slot is read, registered or not; most hold NULL, which is neither
  // the largest answer nor a winner, so four of them are passed over at once.
  static_assert(BUS_RESP_NULL == 0, "an empty slot reads as zero");
  uint16_t a = 0;
  // With 10 agents, 0 to 3 and 4 to 7 are tested as blocks and 8 and 9 are taken singly. Each
  // memcpy reads two 32-bit answers, and a block with any of them set is taken in agent order,
  // which keeps the rule for ties.
  for (; a + 4 <= n; a += 4) {
    uint64_t low = 0, high = 0;
    std::memcpy(&low, resp + a, sizeof low);
    std::memcpy(&high, resp + a + 2, sizeof high);
    if (!(low | high)) continue;
    for (uint16_t k = a; k < a + 4; ++k) take(k);
  }
  for (; a < n; ++a) take(a);
  part.local_cresp = largest;
  part.winner = winner;
  if (Bus_resp_is_retry(largest) && winner >= 0 && winner < BUS_STATS_AGENTS) bus->stats.agent_retries[winner] += 1;
}

// Merges the parts the way Bus_ac_combine_local merges agents: the largest local response, and as
// winner the bus whose winning agent answered highest, the lower bus on a tie. A retry ends the
// work early and is counted for the combining bus. The result goes into t->cresp, t->win_bus and
// t->retry.
void Bus_ac_combine_global(BusModel* bus, BusTrans* t, uint32_t n) {
  // The transaction's own bus: AC0 combines the other chip's transactions too.
  const uint32_t home = t->bus ? t->bus->id : bus->id;
  uint32_t cresp = BUS_RESP_NULL;
  int16_t win_bus = -1;
  if (n <= 1) {
    const BusTransPart& p = t->parts[home];
    cresp = p.local_cresp;
    if (Bus_resp_may_win(WinnerResp(p))) win_bus = static_cast<int16_t>(home);
  } else {
    uint32_t best = 0;
    for (uint32_t b = 0; b < n && b < bus->parts; ++b) {
      const BusTransPart& p = t->parts[b];
      if (p.local_cresp > cresp) cresp = p.local_cresp;
      const uint32_t r = WinnerResp(p);
      if (p.winner >= 0 && Bus_resp_may_win(r) && (win_bus < 0 || r > best)) {
        best = r;
        win_bus = static_cast<int16_t>(b);
      }
    }
  }
  if (Bus_resp_is_retry(cresp)) {
    t->retry = 1;
    if (t->cmd < BUS_COMMANDS) bus->stats.cmd[t->cmd].retries += 1;
    t->win_bus = win_bus;
    t->cresp = static_cast<uint16_t>(cresp);
    return;
  }
  t->retry = 0;
  if (cresp == BUS_RESP_INVALID) {
    if (t->cmd == BUS_CMD_DCLAIM) {
      t->cresp = BUS_RESP_RETRY;
      t->win_bus = -1;
      return;
    }
    WARNING(2, "1: Bus-%d-ac: INVALID resp for %s/0x%016llX by %d/%d", bus->id, Bus_cmd_name(t->cmd),
            static_cast<ull>(t->pa), win_bus, win_bus >= 0 ? t->parts[win_bus].winner : -1);
    t->cresp = BUS_RESP_INVALID;
    t->win_bus = win_bus;
    return;
  }
  // With this option the home bus takes the win from another bus, even with a lower answer, if it
  // has a winner of its own, no retry, and an answer other than SHR, MOD or ACK. The combined
  // response then becomes the home winner's.
  if (BusConfig_Flag(bus->config, BUS_FAVOR_LOCAL_RESP) && t->cmd <= BUS_CMD_RWITM && win_bus >= 0 &&
      static_cast<uint32_t>(win_bus) != home) {
    const BusTransPart& h = t->parts[home];
    if (!Bus_resp_is_retry(h.local_cresp) && h.winner >= 0) {
      const uint32_t r = h.resp[h.winner];
      if (r != BUS_RESP_SHR && r != BUS_RESP_MOD && r != BUS_RESP_ACK) {
        win_bus = static_cast<int16_t>(home);
        cresp = r;
      }
    }
  }
  t->win_bus = win_bus;
  t->cresp = static_cast<uint16_t>(cresp);
}

// Returns 1 once t owns its window slot and 0 if it was refused. On a conflict it may sleep until
// the earlier transaction to the same block is released. Waiters take no slot of their own: they
// hang in a chain from the one in the table and inherit its slot in turn.
int Bus_ac_paam_enter(BusModel* bus, BusAC* ac, BusTrans* t) {
  const uint32_t b = bus->id;
  BusTransPart& part = t->parts[b];
  part.next_waiter = nullptr;
  IndexTable& table = ac->paam;
  // With ac off there is no window: nothing is ordered.
  if (!table.slots) {
    part.paam_index = -1;
    return 1;
  }
  BusTrans* x = nullptr;
  // Commands from BUS_CMD_SYNC on are not compared by address, so they conflict with nothing, but
  // they still occupy a slot.
  if (t->cmd < BUS_CMD_SYNC) {
    const uint32_t shift = bus->config->log2_block_size;
    // The slots in index order, as far as the last one in use.
    uint16_t seen = 0;
    for (uint16_t s = 0; s < table.capacity && seen < table.used && !x; ++s) {
      auto* other = static_cast<BusTrans*>(table.slots[s]);
      if (!other) continue;
      ++seen;
      // Addresses conflict by block, not by byte: with a shift of 7, 0x1000 and 0x107F collide and
      // 0x1080 does not.
      if (other != t && (other->pa >> shift) == (t->pa >> shift)) x = other;
    }
  }
  if (!x) {
    if (table.used >= table.capacity) {
      part.paam_index = -1;
      INTERNAL_ERROR(__FILE__, __LINE__, "Bus_ac_paam_enter: PAAM window is full.");
      return 0;
    }
    // The unused part of free_indices is a stack with its top at capacity - 1 - used. With
    // capacity 8 and 3 in use, entry 4 is taken.
    const uint16_t idx = table.free_indices[table.capacity - 1 - table.used];
    ++table.used;
    table.slots[idx] = t;
    part.paam_index = idx;
    return 1;
  }
  {
    char note[96], id[64];
    TRID_ToString(&x->id, id, sizeof id);
    std::snprintf(note, sizeof note, "PAAM Conflict -> %s", id);
    BUS_AC_TRACE(t, "PAAM", note, "PAAM conflicts with bus=%d, %s src=%s PA=0x%016llX", x->bus ? x->bus->id : 0,
          Bus_cmd_name(x->cmd), AgentName(x->bus, x->src), static_cast<ull>(x->pa));
  }
  if (t->cmd < BUS_COMMANDS) bus->stats.cmd[t->cmd].conflicts += 1;
  BusTrans* w = x;
  if (t->bus != bus && !TwoChip(bus)) {
    // Against these commands a remote request is refused instead of queued, and its caller answers
    // with a retry.
    const uint16_t xc = x->cmd;
    if (xc == BUS_CMD_WR_KILL || xc == BUS_CMD_WR_CLEAN || xc == BUS_CMD_CASTOUT ||
        (xc >= BUS_CMD_WR_FLUSH && xc <= BUS_CMD_KILL && t->cmd < BUS_CMD_PREF_INJECT))
      return 0;
    while (w->parts[b].next_waiter && w->parts[b].next_waiter->bus != bus) w = w->parts[b].next_waiter;
    // A remote request goes behind the remote ones already at the front of the chain but ahead of
    // this bus's own waiters.
    part.next_waiter = w->parts[b].next_waiter;
    w->parts[b].next_waiter = t;
    // The waiter that t overtakes already sleeps on w's successor counter. After the exchange t
    // owns that counter and will wake the waiter at its own release, while w holds t's counter, on
    // which t sleeps below. Without the exchange, w's release would wake the wrong one.
    tsim_counter* mine = part.successor;
    part.successor = w->parts[b].successor;
    w->parts[b].successor = mine;
  } else {
    while (w->parts[b].next_waiter) w = w->parts[b].next_waiter;
    w->parts[b].next_waiter = t;
  }
  // Copied before the wait, since x may be finished and gone by the time this job wakes.
  part.paam_index = x->parts[b].paam_index;
  // Raised here and lowered by the predecessor's release, which has already put t into the slot by
  // then.
  counter_increment(w->parts[b].successor);
  counter_wait(w->parts[b].successor);
  BUS_AC_TRACE(t, "PAAM", "Conflicts resolved", "PAAM Resolved");
  return 1;
}

// Hands the slot to the next waiter if there is one: used stays as it is, and the slot is
// rewritten before the waiter is woken. Only the last of a chain frees the slot.
void Bus_ac_paam_release(BusModel* bus, BusAC* ac, BusTrans* t) {
  BusTransPart& part = t->parts[bus->id];
  IndexTable& table = ac->paam;
  if (!table.slots) return;
  const int32_t idx = part.paam_index;
  if (BusTrans* next = part.next_waiter) {
    if (idx < 0 || idx >= table.capacity) WARNING(2, "Table_Set(): idx out of bound.");
    else table.slots[idx] = next;
    part.next_waiter = nullptr;
    counter_decrement(part.successor);
    return;
  }
  if (idx < 0 || idx >= table.capacity) {
    WARNING(2, "Table_Release(): idx out of bound.");
    return;
  }
  if (!table.slots[idx]) {
    WARNING(2, "Table_Release(): removing empty entry.");
    return;
  }
  table.slots[idx] = nullptr;
  // Lowered before the index is pushed, so that it lands where the next entry will look: with
  // capacity 8 and used going from 4 to 3, that is entry 4.
  --table.used;
  table.free_indices[table.capacity - 1 - table.used] = static_cast<uint16_t>(idx);
}

void Bus_ac_snoop_chip_first(BusModel*, BusTrans*) {
  INTERNAL_ERROR(__FILE__, __LINE__, "Bus_ac: snoop-chip-first isn't supported on this platform.");
}
