// Reading, checking and converting the coherent bus's configuration.
#include "cyclesim/bus/bus_config.h"

#include "cyclesim/bus/bus_model.h"

#include "common/machines/record/machine_record.h"
#include "common/processor/config/config_object.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/bit_utils.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

// Turns configuration keys into one record per bus, plus the process-wide values shared by the bus
// models. A build reads the records with Bus_config_init, gives them a clock domain with
// Bus_time_domain_declare, then validates and converts them with Bus_config_check_all. The
// conversion overwrites cycles with ticks in place, so it has to run once per record and after the
// domain exists. Buses may share a record; bus_index names its owner, through which it is checked,
// converted and freed.
BusGlobals Bus_Globals;

namespace {

// The null name ends the table; the number 0 cannot, because it is also BUS_BROADCAST.
const ConfigEnumName kBusTypes[] = {{BUS_BROADCAST, "broadcast"}, {BUS_TWIN_RING, "twin-ring"},
                                    {BUS_UNI_RING, "uni-ring"},   {BUS_BI_RING, "bi-ring"},
                                    {BUS_P2P, "p2p"},             {BUS_SARNEL5_P2P, "SARNEL5_p2p"},
                                    {BUS_X_BAR, "x-bar"},         {0, nullptr}};

// The keys the defaults phase defines, with their help texts, in order.
struct DefinedKey {
  const char* key;
  const char* value;
  const char* help;
};
const DefinedKey kDefined[] = {
    {"type", "bi-ring", "type: ring, x-bar, p2p"},
    {"ac", "on", "AC on or off"},
    {"mem_bypass", "off", "direct path from memory to core"},
    {"loopback_on", "off", "send to self"},
    {"favor_local_resp", "off", nullptr},
    {"critical_word_1st", "on", "Return critical word first"},
    {"model_2vorn_system", "off", "2-vorn system"},
    {"vorn0_as_ac0", "off", "VORN0 as AC0 in a 2-vorn system"},
    {"call_nodelay_port", "off", "use direct call for no-delay ports"},
    {"mc_isr_in_middle", "off", nullptr},
    {"ioport_in_sport", "off", nullptr},
    {"sub_buses_halved", "off", nullptr},
    {"mcs_share_a_port", "off", nullptr},
    {"isr_uses_a_port", "off", nullptr},
    {"has_cmd_network", "on", "has command network"},
    {"has_snoop_network", "on", "has snoop network"},
    {"has_data_network", "on", "has data network"},
    {"frequency", "1/2", "clock rate"},
    {"int_enqueue_cycles", "2", nullptr},
    {"ext_enqueue_cycles", "1", nullptr},
    {"snoop_cycles", "10", nullptr},
    {"ac_reflect_cycles", "1", nullptr},
    {"ac_reflect_gap", "1", nullptr},
    {"reflect_wire_cycles", "1", nullptr},
    {"ac_combine_cycles", "5", nullptr},
    {"global_cresp_cycles", "0", nullptr},
    {"ac_processing_cycles", "0", nullptr},
    {"arb_cycles", "6", nullptr},
    {"grant2next_cycles", "2", nullptr},
    {"grant2data_cycles", "3", nullptr},
    {"sub_grant2next_cycles", "3", nullptr},
    {"min_data_cycles", "8", nullptr},
    {"stage_cycles", "1", nullptr},
    {"vorn2vorn_cmd_cycles", "2", nullptr},
    {"vorn2vorn_data_cycles", "10", nullptr},
    {"paam_size", "32", nullptr},
    {"sub_buses", "4", nullptr},
    {"reverse_sub_buses", "0", nullptr},
    {"max_coh_agents_per_ag", "1", nullptr},
};

// The boolean keys in the order of their bits, with their read defaults
// (for a key no default defines).
struct FlagKey {
  const char* key;
  uint32_t flag;
  int def;
};
const FlagKey kFlags[] = {
    {"stats", BUS_STATS, 1},
    {"timing", BUS_TIMING, 1},
    {"ac", BUS_AC, 0},
    {"mem_bypass", BUS_MEM_BYPASS, 1},
    {"loopback_on", BUS_LOOPBACK_ON, 1},
    {"favor_local_resp", BUS_FAVOR_LOCAL_RESP, 0},
    {"critical_word_1st", BUS_CRITICAL_WORD_1ST, 0},
    {"model_2vorn_system", BUS_MODEL_2VORN_SYSTEM, 0},
    {"vorn0_as_ac0", BUS_VORN0_AS_AC0, 0},
    {"call_nodelay_port", BUS_CALL_NODELAY_PORT, 1},
    {"mc_isr_in_middle", BUS_MC_ISR_IN_MIDDLE, 1},
    {"ioport_in_sport", BUS_IOPORT_IN_SPORT, 1},
    {"sub_buses_halved", BUS_SUB_BUSES_HALVED, 1},
    {"mcs_share_a_port", BUS_MCS_SHARE_A_PORT, 1},
    {"isr_uses_a_port", BUS_ISR_USES_A_PORT, 1},
    {"cache_connect_mc", BUS_CACHE_CONNECT_MC, 0},  // under "chip"
    {"has_cmd_network", BUS_HAS_CMD_NETWORK, 1},
    {"has_snoop_network", BUS_HAS_SNOOP_NETWORK, 1},
    {"has_data_network", BUS_HAS_DATA_NETWORK, 1},
};

struct LatencyKey {
  const char* key;
  // In bus cycles, for a key that no default defines: arb_cycles reads 6 after the defaults phase
  // and 1 without it.
  uint32_t def;
};
// In the order of BusLatency.
const LatencyKey kLatencies[BUS_LATENCIES] = {
    {"int_enqueue_cycles", 1}, {"ext_enqueue_cycles", 1},    {"ac_reflect_cycles", 1},    {"ac_reflect_gap", 1},
    {"reflect_wire_cycles", 1}, {"snoop_cycles", 10},        {"ac_combine_cycles", 1},    {"global_cresp_cycles", 1},
    {"ac_processing_cycles", 0}, {"ac2bic_cycles", 0},       {"cresp_reflect_cycles", 3}, {"arb_cycles", 1},
    {"grant2next_cycles", 1},  {"grant2data_cycles", 1},     {"sub_grant2next_cycles", 1}, {"stage_cycles", 1},
    {"min_data_cycles", 8},    {"vorn2vorn_cmd_cycles", 1},  {"vorn2vorn_data_cycles", 1},
};

uint64_t Get(ConfigObject* object, int i, const char* key, uint64_t def) {
  return ConfigObject__GetIndexedIntDefault(object, "bus", i, key, def);
}
uint16_t Get16(ConfigObject* object, int i, const char* key, uint16_t def) {
  return static_cast<uint16_t>(Get(object, i, key, def));
}

// Fills slot i of the configs array, which must already be allocated. Latencies stay in bus cycles
// until Bus_config_check.
void Bus_config_read(GenericMachine* machine, ConfigObject* object, int i) {
  BusGlobals& g = Bus_Globals;
  // For a duplicate nothing is allocated here: the bus uses the record of an earlier bus, whose
  // bus_index differs from i.
  if (ConfigObject__ResolveDup(reinterpret_cast<void**>(g.configs), object, "bus", i)) return;
  auto* c = static_cast<BusConfig*>(Tracked_Calloc(sizeof(BusConfig), sizeof(BusConfig), "BusConfig", __FILE__, __LINE__));
  g.configs[i] = c;
  c->bus_index = static_cast<uint32_t>(i);
  for (const FlagKey& f : kFlags) {
    // cache_connect_mc is the one flag looked up under "chip", with the same index.
    const char* prefix = f.flag == BUS_CACHE_CONNECT_MC ? "chip" : "bus";
    if (ConfigObject__GetIndexedBoolDefault(object, prefix, i, f.key, f.def)) c->flags |= f.flag;
  }
  c->type = static_cast<uint8_t>(ConfigObject__GetIndexedEnumDefault(object, "bus", i, "type", kBusTypes, BUS_X_BAR));
  ConfigObject__GetIndexedFrequencyDefault(object, "bus", i, "frequency", &c->clock, "1/2");
  // Not stored, but the fallback for cores: cpus set to 8 with cores left out gives 8 cores.
  const uint16_t cpus = Get16(object, i, "cpus", 16);
  c->cores = Get16(object, i, "cores", cpus);
  c->ious = Get16(object, i, "ious", 3);
  c->mcs = Get16(object, i, "mcs", 1);
  c->sports = Get16(object, i, "sports", 1);
  c->l3cs = Get16(object, i, "l3cs", 1);
  c->l4cs = Get16(object, i, "l4cs", 1);
  c->mips = Get16(object, i, "mips", 0);
  c->nmps = Get16(object, i, "nmps", 0);
  // Slot l takes key l, so kLatencies and BusLatency must keep the same order; a swap in one would
  // silently exchange two latencies.
  for (int l = 0; l < BUS_LATENCIES; ++l)
    c->latency[l] = static_cast<uint32_t>(Get(object, i, kLatencies[l].key, kLatencies[l].def));
  c->paam_size = static_cast<uint32_t>(Get(object, i, "paam_size", 8192));
  c->max_ex_reqs = static_cast<uint32_t>(Get(object, i, "max_ex_reqs", 0));
  c->sub_buses = Get16(object, i, "sub_buses", 1);
  c->reverse_sub_buses = Get16(object, i, "reverse_sub_buses", 0);
  c->sub_width = Get16(object, i, "sub_width", 16);
  c->snoop_buses = Get16(object, i, "snoop_buses", 1);
  c->max_coh_agents_per_ag = Get16(object, i, "max_coh_agents_per_ag", 0);
  g.max_coh_agents_per_ag = c->max_coh_agents_per_ag;
  c->bus_cycle = 1;
  // With timing off the bus costs no time: bus_cycle and the latencies are zero, and the later
  // scaling keeps them so. Data transfers then get a duration of zero too.
  if (!BusConfig_Flag(c, BUS_TIMING)) {
    if (machine) Clock_SetRatio(&c->clock, Ratio_Pair{1, 1}, &machine->base_clock);
    c->bus_cycle = 0;
    for (uint32_t& l : c->latency) l = 0;
  }
}

// Validates first, then derives fields and converts to ticks. A second run on the same record
// would multiply the latencies by the scale again.
void Bus_config_check(BusConfig* c) {
  const BusGlobals& g = Bus_Globals;
  if (c->type == BUS_P2P) {
    if (c->sub_buses >= 3) INTERNAL_ERROR(__FILE__, __LINE__, "Bus: Point-to-point has %d sub buses.", c->sub_buses);
  } else if (c->type == BUS_UNI_RING) {
    // Reverse sub-buses are numbered first and forward ones follow, so at least one must remain
    // for the forward direction.
    if (c->reverse_sub_buses >= c->sub_buses)
      INTERNAL_ERROR(__FILE__, __LINE__, "Bus: Uni-ring cannot have reverse_sub_buses (%d) >= sub_buses (%d).",
                     c->reverse_sub_buses, c->sub_buses);
  } else if (c->type == BUS_TWIN_RING) {
    // Half the sub-buses carry data one way and half the other, so the count has to be even.
    if (c->sub_buses % 2 != 0) INTERNAL_ERROR(__FILE__, __LINE__, "Bus: twin-ring has %d subbuses.", c->sub_buses);
  }
  if (BusConfig_Flag(c, BUS_MC_ISR_IN_MIDDLE) && c->cores < 2)
    INTERNAL_ERROR(__FILE__, __LINE__, "Bus: mc_isr_in_middle is set when there is 1 core");
  if (!BusConfig_Flag(c, BUS_HAS_CMD_NETWORK) && !BusConfig_Flag(c, BUS_HAS_SNOOP_NETWORK) &&
      !BusConfig_Flag(c, BUS_HAS_DATA_NETWORK))
    INTERNAL_ERROR(__FILE__, __LINE__, "Bus: Request for bus model without cmd, snoop, and data networks.");
  if (c->mips > 1) INTERNAL_ERROR(__FILE__, __LINE__, "Bus: no support for multiple (%d) mips ports", c->mips);
  if (c->nmps > c->mcs) INTERNAL_ERROR(__FILE__, __LINE__, "Bus: no support for nmps (%d) > mcs (%d)", c->nmps, c->mcs);
  // Zero is let through and gets a mask of 0. With the next check the accepted counts are 0, 1 and
  // 2.
  if (c->snoop_buses != 0 && Log2_Exact(c->snoop_buses) < 0)
    INTERNAL_ERROR(__FILE__, __LINE__, "Bus: snoop_buses (%d) not a power of two", c->snoop_buses);
  if (c->snoop_buses > 2) INTERNAL_ERROR(__FILE__, __LINE__, "HBus: too many snoop_buses (%d)", c->snoop_buses);

  // Nothing to route on: no sub-bus, or sub-buses no byte wide.
  if (c->sub_buses == 0) INTERNAL_ERROR(__FILE__, __LINE__, "Bus: sub_buses (%d) must be at least 1.", c->sub_buses);
  if (c->sub_width == 0) INTERNAL_ERROR(__FILE__, __LINE__, "Bus: sub_width (%d) must be at least 1.", c->sub_width);
  // Rounded up so that the data network can divide by shifting: a width of 24 becomes 32, with
  // log2_sub_width 5.
  const uint64_t width = RoundUp_Pow2(c->sub_width);
  c->sub_width = static_cast<uint16_t>(width);
  c->log2_sub_width = static_cast<uint16_t>(Log2_Exact(width));
  // Links to the other buses, plus one for a hub. Eight buses without a hub have 7 links, which
  // need 3 bits; with 2 sports the shift is 3 - 1 = 2, so up to four neighbouring links share a
  // port.
  const int ports = g.hub + g.buses - 1;
  const int log_ports = ports > 1 ? Log2_Ceil(static_cast<uint64_t>(ports)) : 0;
  c->smp_port_shift = static_cast<int16_t>(log_ports - Log2_Exact(c->sports));
  const uint64_t block = g.block_size ? g.block_size : 128;
  const int log_block = Log2_Exact(block);
  c->log2_block_size = static_cast<uint16_t>(log_block > 0 ? log_block : 0);
  c->snoop_bus_mask = static_cast<uint16_t>(c->snoop_buses ? c->snoop_buses - 1 : 0);
  // Computed while bus_cycle still counts cycles, because the scale is applied to it separately
  // below. A 128-byte block at width 16 takes 8 beats, and a scale of 2 makes that 16 ticks.
  c->line_transfer = static_cast<uint32_t>((block >> c->log2_sub_width) * c->bus_cycle);

  // Into ticks of the bus's clock; a later change of the bus frequency
  // moves the time domain only.
  const uint64_t scale = c->domain && c->domain->scale ? c->domain->scale : 1;
  // Without a domain the scale is 1. With a scale of 4, an arb_cycles of 6 becomes 24 ticks.
  for (uint32_t& l : c->latency) l = static_cast<uint32_t>(l * scale);
  c->bus_cycle = static_cast<uint32_t>(c->bus_cycle * scale);
  c->line_transfer = static_cast<uint32_t>(c->line_transfer * scale);
}

}  // namespace

void Bus_config_defaults(ConfigObject* object) {
  if (!object) return;
  for (const DefinedKey& d : kDefined) ConfigObject__Define(object, "bus", d.key, d.value, d.help);
}

// Without a configs array the loop starts at -1 and does no work, so Bus_config_init can call this
// before the first build.
void Bus_config_free_all() {
  // The models go first because they point at the records freed below.
  Bus_delete_all();
  BusGlobals& g = Bus_Globals;
  // Last first: a shared record belongs to an earlier bus, so it is still
  // there when a later bus that shares it is looked at.
  for (int i = g.configs ? g.buses - 1 : -1; i >= 0; --i)
    if (g.configs[i] && g.configs[i]->bus_index == static_cast<uint32_t>(i)) Tracked_Free(g.configs[i], __FILE__, __LINE__);
  if (g.configs) Tracked_Free(g.configs, __FILE__, __LINE__);
  if (g.models) Tracked_Free(g.models, __FILE__, __LINE__);
  // Clears the freed pointers and the checked mark, so the next build is checked and converted
  // afresh.
  g = BusGlobals{};
}

// Drops the previous build, then reads the buses in ascending order, so that a duplicate finds the
// earlier record already in the array.
void Bus_config_init(GenericMachine* machine, ConfigObject* object) {
  Bus_config_free_all();
  BusGlobals& g = Bus_Globals;
  g.checked = 0;
  // A missing machine or a chip count of zero still gives one bus, which keeps buses_minus_one
  // from wrapping.
  g.buses = static_cast<uint16_t>(machine && machine->number_of_chips > 0 ? machine->number_of_chips : 1);
  int32_t hub = 0;
  ConfigValue_ToBool("hub", ConfigObject__Query(object, "hub"), &hub);
  g.hub = static_cast<uint8_t>(hub ? 1 : 0);
  g.buses_minus_one = static_cast<uint16_t>(g.buses - 1);
  g.block_size = machine ? machine->coherence_block_size : 0;
  const uint64_t policy = ConfigObject__GetIndexedIntDefault(object, "mu", 0, "interlv_policy", 0);
  // Bit 0x20 of the policy selects which key supplies the interleave factor, and g.interleave
  // records the choice.
  const uint64_t factor = (policy & 0x20) ? ConfigObject__GetIndexedIntDefault(object, "mu", 0, "mc_interlv_factor", 128)
                                          : ConfigObject__GetIndexedIntDefault(object, "mu", 0, "interlv_factor", 128);
  g.interleave = (policy & 0x20) ? 1 : 0;
  // The factor is kept as a shift: 128 becomes 7, and a factor that is not a power of two becomes
  // 0.
  const int shift = Log2_Exact(factor);
  g.interleave_shift = static_cast<uint8_t>(shift > 0 ? shift : 0);
  g.configs = static_cast<BusConfig**>(
      Tracked_Calloc(sizeof(BusConfig*) * g.buses, sizeof(BusConfig*), "BusConfig *", __FILE__, __LINE__));
  g.models = static_cast<BusModel**>(
      Tracked_Calloc(sizeof(BusModel*) * g.buses, sizeof(BusModel*), "BusModel *", __FILE__, __LINE__));
  for (int i = 0; i < g.buses; ++i) Bus_config_read(machine, object, i);
}

// Visits owners, so a record shared by buses 0 and 3 is converted once, for bus 0. Later calls
// return at once until a new Bus_config_init clears the mark.
void Bus_config_check_all() {
  BusGlobals& g = Bus_Globals;
  if (g.checked) return;
  g.checked = 1;
  for (uint16_t i = 0; g.configs && i < g.buses; ++i)
    if (g.configs[i] && g.configs[i]->bus_index == i) Bus_config_check(g.configs[i]);
}

// Has to run before Bus_config_check_all, which takes the tick scale from the domain. Records that
// already have a domain are passed over.
void Bus_time_domain_declare(GenericMachine* machine) {
  BusGlobals& g = Bus_Globals;
  for (uint16_t i = 0; machine && g.configs && i < g.buses; ++i) {
    BusConfig* c = g.configs[i];
    if (c && c->bus_index == i && !c->domain) c->domain = TimeDomain_Declare("bus", &machine->domains, &c->clock);
  }
}

// Call it while the records still exist: Bus_config_free_all drops the pointers through which the
// domains are found.
void Bus_time_domain_undeclare() {
  BusGlobals& g = Bus_Globals;
  for (uint16_t i = 0; g.configs && i < g.buses; ++i) {
    BusConfig* c = g.configs[i];
    if (c && c->bus_index == i && c->domain) {
      TimeDomain_Undeclare(c->domain);
      // Null lets Bus_time_domain_declare give the record a new domain; latencies already
      // converted keep their tick values.
      c->domain = nullptr;
    }
  }
}
