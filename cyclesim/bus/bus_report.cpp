// The bus's statistics report, its configuration listing and its dumps.
#include <cstdio>
#include <cstring>

#include "common/machines/record/machine_record.h"
#include "common/processor/config/time_domain.h"
#include "common/tsim/src/tsim.h"
#include "common/tsim/src/tsim_diag.h"
#include "common/tsim/src/tsim_port.h"
#include "common/utils/fast_malloc.h"
#include "common/utils/sim_error.h"
#include "cyclesim/bus/bus_ac.h"
#include "cyclesim/bus/bus_model.h"
#include "cyclesim/bus/bus_report.h"

namespace {

using ll = long long;
using ull = unsigned long long;

// Commands whose bytes the report does not show.
bool CountsNoBytes(uint32_t cmd) { return cmd == BUS_CMD_DCLAIM || cmd == BUS_CMD_DCLAIMZ || cmd >= BUS_CMD_CLEAN; }

// Sums every counter of one bus into a running total, so the caller must start from a zeroed
// total. The paam count and sum are added separately, which keeps the later average weighted: one
// sample of 10 plus three samples totalling 6 gives 16 / 4 = 4, not the mean of 10 and 2.
void AddStats(BusStats* sum, const BusStats& s) {
  for (int c = 0; c < BUS_COMMANDS; ++c) {
    BusCmdStats& d = sum->cmd[c];
    const BusCmdStats& x = s.cmd[c];
    d.count += x.count;
    d.retries += x.retries;
    d.conflicts += x.conflicts;
    d.bytes += x.bytes;
    d.wait += x.wait;
    d.snoop += x.snoop;
    d.arb += x.arb;
    d.data += x.data;
    d.total += x.total;
  }
  sum->paam.count += s.paam.count;
  sum->paam.sum += s.paam.sum;
  for (int a = 0; a < BUS_STATS_AGENTS; ++a) sum->agent_retries[a] += s.agent_retries[a];
  sum->cancels += s.cancels;
  sum->ext_reqs += s.ext_reqs;
}

void Line(const char* fmt, ...) PELL_PRINTF(1, 2);
// Formats into a fixed buffer, so text beyond 255 characters is cut. The newline is added by
// MESSAGE afterwards and survives a cut, and passing the text through "%s" keeps a percent sign in
// it from being read as a format again.
void Line(const char* fmt, ...) {
  char text[256];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  MESSAGE("%s\n", text);
}

// The agents of one kind with their retries, by index within the kind.
void AgentRetries(const BusStats& s, const BusModel* bus, const BusAgent* view, uint16_t n, const char* fmt) {
  // A null view ends the loop at once, so a kind the bus lacks prints nothing. The counter is
  // looked up by the bus-wide agent id while the printed number is the index in the kind:
  // view[2].id = 9 with 5 retries prints as number 2 with 5.
  for (uint16_t k = 0; view && k < n; ++k) {
    const uint16_t id = view[k].id;
    if (id < BUS_STATS_AGENTS && s.agent_retries[id]) Line(fmt, k, static_cast<ll>(s.agent_retries[id]));
  }
  (void)bus;
}

// The port and arbiter printers hand over the address of a queued value, and that value is itself
// the transaction's pointer, hence the copy out of the item. The argument is no real pointer: it
// carries the flag for Bus_dump_trans as an integer.
void DumpTransItem(int level, void* item, void* argument) {
  BusTrans* t = nullptr;
  std::memcpy(&t, item, sizeof t);
  Bus_dump_trans(level, t, static_cast<int>(reinterpret_cast<intptr_t>(argument)));
}

// Unlike DumpTransItem, the pool walk passes the transaction itself, so there is no pointer to
// copy out first.
void DumpInUse(void* argument, void* element) {
  (void)argument;
  Bus_dump_trans(1, static_cast<BusTrans*>(element), 0x11);
}

void CheckOne(void* argument, void* element) {
  auto* bus = static_cast<BusModel*>(argument);
  auto* t = static_cast<BusTrans*>(element);
  const uint64_t now = tsim_now(bus->sim);
  // A bus cycle of zero is taken as one tick, since it divides twice below.
  const uint64_t cycle = bus->config->bus_cycle ? bus->config->bus_cycle : 1;
  // Rounds the start up to a bus cycle boundary: with a cycle of 8, a start at 1001 counts from
  // 1008.
  const uint64_t start = (t->start_time + cycle - 1) / cycle * cycle;
  constexpr uint64_t kOld = 1000000;
  // The first test guards the unsigned subtraction, because rounding up can put the start ahead of
  // the current time. An age of exactly kOld cycles is not reported yet.
  if (now > start && (now - start) / cycle > kOld) {
    WARNING(2, "%lut: A bus transaction is over %d cycles old!", static_cast<unsigned long>(now),
            static_cast<int>(kOld));
    Bus_dump_trans(1, t, 0x11);
  }
}

}  // namespace

// The table is indexed by the numeric type, so its order must follow the type constants. A type
// past its end gives an empty string, which callers can still print with "%s".
const char* Bus_type_name(uint8_t type) {
  static const char* const kNames[] = {"broadcast", "twin-ring", "uni-ring", "bi-ring", "p2p", "SARNEL5_p2p", "x-bar"};
  return type < sizeof kNames / sizeof kNames[0] ? kNames[type] : "";
}

// Assigning a fresh BusStats clears the counters of each bus in one step; null entries in the
// model table are skipped.
void Bus_stats_reset_all() {
  BusGlobals& g = Bus_Globals;
  for (uint16_t b = 0; g.models && b < g.buses; ++b)
    if (BusModel* bus = g.models[b]) bus->stats = BusStats{};
}

void Bus_stats_report(const BusStats* s, const BusModel* bus, const char* title, const time_domain* domain) {
  Stats_Section_Header("%s", title);
  // Cancels or external requests alone are enough to make a bus count as used; otherwise the scan
  // stops at the first command with a nonzero count.
  bool used = s->cancels || s->ext_reqs;
  for (int c = 0; c < BUS_COMMANDS && !used; ++c) used = s->cmd[c].count != 0;
  if (!used) {
    Line("Never used");
    return;
  }
  // The divisor that turns ticks into cycles. The bus's own cycle length wins over the domain's
  // scale, and 1 remains when neither is set, so the divisions below cannot be by zero.
  uint64_t p = domain && domain->scale ? domain->scale : 1;
  if (bus && bus->config && bus->config->bus_cycle) p = bus->config->bus_cycle;
  for (uint32_t c = 0; c < BUS_COMMANDS; ++c) {
    const BusCmdStats& x = s->cmd[c];
    if (!x.count) continue;
    // Clamped at zero, because an unsigned difference would wrap to a huge number if retries ever
    // exceeded the count.
    const uint64_t successes = x.count > x.retries ? x.count - x.retries : 0;
    const double count = static_cast<double>(x.count);
    Line("%ss:            %llu KB", Bus_cmd_name(c), static_cast<ull>(CountsNoBytes(c) ? 0 : x.bytes / 1024));
    Line("  Successes:    %llu", static_cast<ull>(successes));
    Line("  Retries:      %llu", static_cast<ull>(x.retries));
    Line("  Conflicts:    %llu", static_cast<ull>(x.conflicts));
    // Whole cycles are taken before averaging, so the part of the sum below one cycle is dropped:
    // a wait of 1003 ticks with a divisor of 8 over 10 commands gives 125 / 10 = 12.50.
    Line("  wait cycles:  %.2f", static_cast<double>(x.wait / p) / count);
    // The snoop sum is reported as what lies beyond the wait sum, with zero when it is not larger.
    const uint64_t snoop = x.snoop > x.wait ? x.snoop - x.wait : 0;
    Line("  snoop cycles: %.2f", static_cast<double>(snoop / p) / count);
    const double ok = static_cast<double>(successes);
    // From here the averages are per success, while wait and snoop above are per attempt. A
    // command that was retried every time prints 0.00 instead of dividing by zero.
    Line("  arb cycles:   %.2f", successes ? static_cast<double>(x.arb / p) / ok : 0.0);
    Line("  data cycles:  %.2f", successes ? static_cast<double>(x.data / p) / ok : 0.0);
    Line("  total cycles: %.2f", successes ? static_cast<double>(x.total / p) / ok : 0.0);
  }
  Line(" ");
  Stats_Print_Average(&s->paam, "PAAM     ");
  Line("Cancels  : %lld", static_cast<ll>(s->cancels));
  Line("External requests: %lld", static_cast<ll>(s->ext_reqs));
  Line("Retries  :");
  // The per-agent lines need the bus's views to turn agent ids into kinds and indexes, so without
  // a bus the report ends here.
  if (!bus) return;
  AgentRetries(*s, bus, bus->cores, bus->config->cores, "  CORE-%d: %lld");
  AgentRetries(*s, bus, bus->l3cs, bus->config->l3cs, "  L3C-%d: %lld");
  AgentRetries(*s, bus, bus->mcs, bus->config->mcs, "  MU-%d: %lld");
  AgentRetries(*s, bus, bus->ious, bus->config->ious, "  IOU-%d: %lld");
  if (bus->mips && bus->config->mips && bus->mips[0].id < BUS_STATS_AGENTS && s->agent_retries[bus->mips[0].id])
    Line("  MIP: %lld", static_cast<ll>(s->agent_retries[bus->mips[0].id]));
  AgentRetries(*s, bus, bus->sports, bus->config->sports, "  SMP-Port-%d: %lld");
}

void Bus_stats_print(GenericMachine* machine, int print_config, int verbose) {
  if (print_config) Bus_print_config(machine);
  BusGlobals& g = Bus_Globals;
  // The first bus must exist because the summary borrows its clock domain, its cycle length and
  // its agent views.
  if (!g.models || !g.models[0]) return;
  Stats_Start_Banner("bus");
  BusStats sum{};
  for (uint16_t b = 0; b < g.buses; ++b)
    if (g.models[b]) AddStats(&sum, g.models[b]->stats);
  const BusModel* bus0 = g.models[0];
  // Retries were added by agent id across the buses, so the summary labels them with the agents
  // that hold those ids on bus 0.
  Bus_stats_report(&sum, bus0, "Bus-summary", bus0->config->domain);
  // With a single bus the per-bus report would repeat the summary.
  if (verbose && g.buses > 1) {
    char title[32];
    for (uint16_t b = 0; b < g.buses; ++b) {
      if (!g.models[b]) continue;
      std::snprintf(title, sizeof title, "Bus-%d", b);
      Bus_stats_report(&g.models[b]->stats, g.models[b], title, g.models[b]->config->domain);
    }
  }
  Stats_End_Banner("bus");
}

void Bus_print_config(GenericMachine* machine) {
  BusGlobals& g = Bus_Globals;
  if (!g.checked) return;
  // A missing machine is treated like one whose mode is below 7: the bus is reported as off and no
  // configuration is read.
  if (!machine || machine->mode < 7) {
    MESSAGE("\n:::Bus was turned off:::\n");
    return;
  }
  for (uint16_t b = 0; g.models && b < g.buses; ++b) {
    const BusModel* bus = g.models[b];
    if (!bus) continue;
    const BusConfig* c = bus->config;
    // A configuration names the bus it belongs to, and later buses may share it. Bus 2 pointing at
    // a configuration with index 0 is listed as identical to Bus-0 instead of being printed again.
    if (c->bus_index == b) {
      MESSAGE("\n:::Bus-%d configuration:::\n", b);
      MESSAGE("-----------------------------\n");
      MESSAGE(" Type              :%s\n", Bus_type_name(c->type));
      MESSAGE(" Frequency         :%s\n", Clock_ToString(&c->clock));
    } else {
      MESSAGE("\n:::Bus-%d is identical to Bus-%d:::\n", b, static_cast<int>(c->bus_index));
    }
  }
}

void Bus_dump_trans(int level, const BusTrans* t, int flag) {
  if (!t) return;
  // An absent counter reads as 0, the same as one that has run out.
  const int cresp_left = t->cresp_counter ? counter_value(t->cresp_counter) : 0;
  const int done_left = t->done_counter ? counter_value(t->done_counter) : 0;
  char line[320];
  int n = std::snprintf(line, sizeof line, "<%p>: 0x%016llX/%d %s stime=%lut src=%d/%d done=%d/%d",
                        static_cast<const void*>(t), static_cast<ull>(t->pa), t->length, Bus_cmd_name(t->cmd),
                        static_cast<unsigned long>(t->start_time), t->bus ? t->bus->id : 0, t->src, cresp_left,
                        done_left);
  // The combined response is appended once no answers are outstanding. snprintf returns the length
  // it wanted, not what it wrote, so the upper check keeps a cut line from making the remaining
  // size wrap.
  if (cresp_left == 0 && n > 0 && n < static_cast<int>(sizeof line))
    n += std::snprintf(line + n, sizeof line - n, " %s/%d", Bus_resp_name(t->cresp), t->win_bus);
  Print_Indented(level, "%s", line);
  // Each case must end the line itself, since the text printed above carries no newline.
  switch (flag & 0xFF) {
    case 0x00:
    case 0x11:
    case 0x41:
    case 0x42:
    case 0x51:
      MESSAGE("\n");
      break;
    // The bits above the low byte give the bus part whose waiter chain is followed: 0x221 selects
    // part 2. The part is checked against the bus's part count before it is used as an index.
    case 0x21: {
      const uint32_t b = static_cast<uint32_t>(flag) >> 8;
      MESSAGE(" paam_next=");
      if (t->bus && b < t->bus->parts)
        for (const BusTrans* w = t->parts[b].next_waiter; w; w = w->parts[b].next_waiter)
          MESSAGE("<%p>,", static_cast<const void*>(w));
      MESSAGE("\n");
      break;
    }
    case 0x33:
    case 0x43:
    case 0x44:
    case 0x45:
      MESSAGE("\n");
      Print_Indented(level + 2, " data(src-%d; dst-%d), cresp(%s) by %d\n", t->data_src, t->data_dst,
                     Bus_resp_name(t->cresp), t->win_bus);
      break;
    // An unknown flag still ends the line, so the next dump starts on its own row.
    default:
      WARNING(2, "Bus_dump_trans: unknown flag 0x%X", static_cast<unsigned>(flag));
      MESSAGE("\n");
      break;
  }
}

void Bus_check_stale(BusModel* bus) {
  // CheckOne uses the clock and the configuration without testing them, so both must be present
  // before the pool is walked.
  if (!bus || !bus->pool || !bus->sim || !bus->config) return;
  FastMalloc_ForEachInUse(bus->pool, CheckOne, bus);
}

void Bus_ac_dump(const BusModel* bus) {
  const BusAC* ac = bus->ac;
  if (!ac) return;
  Print_Indented(0, "AC: busy_until=%lld, trans=%d\n", static_cast<ll>(ac->busy_until), ac->in_flight);
  Print_Indented(0, "AC: prev_local=%lld, trans=%d\n", static_cast<ll>(ac->prev_local), ac->in_flight);
  Print_Indented(0, "AC: prev_global=%lld, trans=%d\n", static_cast<ll>(ac->prev_global), ac->in_flight);
  // The slot table can have holes, so the whole capacity is scanned and empty slots are skipped.
  // The bus id goes above the low byte of the flag so that the dump follows the waiters of this
  // bus's part.
  if (ac->paam.slots && ac->paam.used) {
    Print_Indented(0, "%s: %d\n", "PAAM-Window", ac->paam.used);
    for (uint16_t s = 0; s < ac->paam.capacity; ++s)
      if (ac->paam.slots[s]) Bus_dump_trans(2, static_cast<const BusTrans*>(ac->paam.slots[s]), (bus->id << 8) | 0x21);
  }
  Print_Indented(0, "snoop_counters:\n");
  // Counters that stand at zero are left out, which keeps the listing to snoops still in progress.
  for (uint32_t k = 0; ac->pairs && k < ac->n_pairs; ++k)
    if (ac->pairs[k].snoop && counter_value(ac->pairs[k].snoop) > 0) Print_Counter_Stats(1, ac->pairs[k].snoop);
  Print_Gate_Stats(0, ac->gate, "ac");
  Print_Port_Stats(0, ac->in_port, "ac-in", DumpTransItem, reinterpret_cast<void*>(0x41));
  if (ac->ex_port) Print_Port_Stats(0, ac->ex_port, "ac-ex", DumpTransItem, reinterpret_cast<void*>(0x41));
}

void Bus_dump(BusModel* bus) {
  if (!bus) return;
  Bus_check_stale(bus);
  const BusConfig* c = bus->config;
  Print_Indented(0, "\n:::Bus-%d:::\n\n", bus->id);
  Print_Indented(0, "Agents=%d, COREs=%d, L3Cs=%d, L4Cs=%d, MUs=%d, IOUs=%d, SPorts=%d\n\n", bus->n_positions,
                 bus->reg_cores, bus->reg_l3cs, bus->reg_l4cs, bus->reg_mcs, bus->reg_ious, bus->reg_sports);
  Bus_ac_dump(bus);
  for (uint32_t s = 0; bus->subs && s < bus->n_subs; ++s) {
    Print_Indented(0, "sub-bus-%d:", s);
    // A broadcast sub-bus has one busy time; the other types keep a time per agent, printed as one
    // row when that table exists.
    if (c->type == BUS_BROADCAST) {
      Print_Indented(0, " %lld", static_cast<ll>(bus->subs[s].busy_until));
    } else if (bus->subs[s].times) {
      Print_Indented(0, "\n");
      char row[1200];
      int n = 0;
      row[0] = '\0';
      // Stops while at least 24 bytes remain. A 64-bit number takes up to 20 characters, plus a
      // comma and the terminator, so no entry is cut and n stays within the row. Agents that no
      // longer fit are left out.
      for (uint16_t a = 0; a < bus->n_agents && n < static_cast<int>(sizeof row) - 24; ++a)
        n += std::snprintf(row + n, sizeof row - n, "%lld,", static_cast<ll>(bus->subs[s].times[a]));
      Print_Indented(1, "%s", row);
    }
    Print_Indented(0, "\n");
  }
  struct Kind {
    const char* name;
    BusAgent* view;
    uint16_t n;
  };
  // The order here is the order of the dump, and each count is the number registered, not the
  // number configured.
  const Kind kinds[] = {{"CORE", bus->cores, bus->reg_cores}, {"L3C", bus->l3cs, bus->reg_l3cs},
                        {"L4C", bus->l4cs, bus->reg_l4cs},    {"IOU", bus->ious, bus->reg_ious},
                        {"MU", bus->mcs, bus->reg_mcs},       {"MIP", bus->mips, bus->reg_mips},
                        {"SMP", bus->sports, bus->reg_sports}};
  for (const Kind& k : kinds) {
    for (uint16_t i = 0; k.view && i < k.n; ++i) {
      const BusAgent& a = k.view[i];
      if (!a.registered) continue;
      Print_Indented(0, "%s-%d-(agent-id=%d, map-id=%d):\n", k.name, i, a.id, a.position);
      for (uint16_t g = 0; g < a.n_out; ++g) Print_Gate_Stats(1, a.out[g].gate, "out-arb-gate");
      for (uint16_t r = 0; r < a.n_in; ++r) {
        Print_Indented(1, "busy_until: %lld; arb_busy_until: %lld; rr_idx: %d\n", static_cast<ll>(a.in[r].busy_until),
                       static_cast<ll>(a.in[r].arb_busy_until), a.in[r].rr_index);
        Print_Arbiter_Stats(1, a.in[r].arbiter, "inport", DumpTransItem, reinterpret_cast<void*>(0x33));
      }
      // Ports are optional per agent. The flag passed along decides the detail: 0x42 prints the
      // transaction's line alone, while 0x43 to 0x45 add its data source, destination and
      // response.
      if (a.snoop_port) Print_Port_Stats(1, &a.snoop_port->port, "snoop", DumpTransItem, reinterpret_cast<void*>(0x42));
      if (a.resp_port) Print_Port_Stats(1, a.resp_port, "resp", DumpTransItem, reinterpret_cast<void*>(0x43));
      if (a.cresp_port) Print_Port_Stats(1, &a.cresp_port->port, "cresp", DumpTransItem, reinterpret_cast<void*>(0x43));
      if (a.data_req_port) Print_Port_Stats(1, a.data_req_port, "data", DumpTransItem, reinterpret_cast<void*>(0x44));
      if (a.data_port) Print_Port_Stats(1, &a.data_port->port, "done", DumpTransItem, reinterpret_cast<void*>(0x45));
    }
  }
  Print_Indented(0, "Alive trans:\n");
  // The pool walk also finds transactions that sit in no port or arbiter, such as ones waiting on
  // a delayed call.
  if (bus->pool) FastMalloc_ForEachInUse(bus->pool, DumpInUse, nullptr);
}

void Bus_dump_all() {
  BusGlobals& g = Bus_Globals;
  if (!g.checked) return;
  // Null entries are passed on as they are, since Bus_dump returns at once for them.
  for (uint16_t b = 0; g.models && b < g.buses; ++b) Bus_dump(g.models[b]);
}
