// Reading, checking, completing and listing the memory controllers'
// configuration records.
#include "cyclesim/memory/mu_config.h"

#include <cstring>
#include <strings.h>

#include "common/machines/record/machine_record.h"
#include "common/processor/config/config_object.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/bit_utils.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"
#include "cyclesim/memory/mu_flow.h"
#include "cyclesim/memory/mu_model.h"

// Turns the configuration into the records that the memory controllers run on. MU_config_read_all
// frees the old records and then reads one per controller, or shares an earlier one, with delays
// still in cycles. MU_config checks a record, derives its address map and queue sets, and converts
// the delays to ticks in place, so it needs the time domains declared first and must run once per
// record. The printing methods divide the ticks back into cycles. MU_Globals holds the table of
// records and the counts, and the command words and phase callbacks work on the same object.
MuGlobals MU_Globals;

namespace {

using ull = unsigned long long;

const ConfigEnumName kDramTypes[] = {{MU_DRAM_DDR, "DDR"},       {MU_DRAM_DDR2, "DDR2"},
                                     {MU_DRAM_DDR3, "DDR3"},     {MU_DRAM_GDDR5, "GDDR5"},
                                     {MU_DRAM_RAMBUS, "RAMBUS"}, {MU_DRAM_RLDRAM, "RLDRAM"},
                                     {MU_DRAM_RLDSIO, "RLDSIO"}, {0, nullptr}};
const ConfigEnumName kReorderPolicies[] = {{MU_REORDER_FIFO, "fifo"}, {MU_REORDER_PRIORITY, "priority"}, {0, nullptr}};
// The order matters to MU_row_policy_lookup, which takes the first row that begins with the given
// text: "op" gives opportunistic and "ope" gives open. The null name ends the walk through the
// table, so a new row goes before it.
const ConfigEnumName kRowPolicies[] = {{MU_ROW_OPPORTUNISTIC, "opportunistic"},
                                       {MU_ROW_OPEN, "open"},
                                       {MU_ROW_CLOSE, "close"},
                                       {MU_ROW_HISTORY, "history"},
                                       {MU_ROW_FANCY, "fancy"},
                                       {0, nullptr}};
const ConfigEnumName kReadEarlyStart[] = {
    {MU_EARLY_ALWAYS, "always"}, {MU_EARLY_NEVER, "never"}, {MU_EARLY_PREDICT, "predict"}, {0, nullptr}};

// DRAM cycles per type, one row per timing word, columns DDR, DDR2 (and
// GDDR5), DDR3, RAMBUS, RLDRAM, RLDSIO.
constexpr int kTypeColumns = 6;
// A row is picked by its MuDramTiming value, so the rows must stand in the order of that enum. The
// figures are defaults in cycles. For types other than RLDRAM and RLDSIO, DRAM_config_fix replaces
// tDAL, tRL, tWL, read-to-precharge, read-to-write, write-to-read and tRTP_RP by sums of other
// rows; for those two types the tRL and tWL given here are the ones that count.
const uint64_t kDramTable[DRAM_TIMING_WORDS][kTypeColumns] = {
    /* tCK               */ {1, 1, 1, 1, 1, 1},
    /* tRC               */ {9, 16, 48, 80, 15, 13},
    /* tRRD              */ {2, 2, 6, 16, 0, 0},
    /* tRCD              */ {3, 4, 12, 28, 0, 0},
    /* tRCDR             */ {0, 0, 0, 0, 0, 0},
    /* tRCDW             */ {0, 0, 0, 0, 0, 0},
    /* tCCD              */ {1, 2, 2, 8, 0, 0},
    /* tAL               */ {0, 3, 3, 0, 0, 0},
    /* tCL               */ {1, 4, 4, 44, 0, 0},
    /* tWR               */ {2, 4, 12, 14, 0, 0},
    /* tWTR              */ {1, 2, 6, 0, 0, 0},
    /* read-to-write gap */ {1, 1, 1, 0, 1, 1},
    /* tRAS              */ {6, 12, 36, 52, 0, 0},
    /* tRTP              */ {1, 2, 6, 0, 0, 0},
    /* tRP               */ {3, 4, 12, 28, 0, 0},
    /* tRFC              */ {10, 20, 102, 80, 15, 13},
    /* tREFI             */ {1040, 2080, 6240, 784000, 488, 488},
    /* tDAL              */ {5, 8, 24, 0, 0, 0},
    /* tRL               */ {1, 7, 7, 0, 15, 13},
    /* tWL               */ {0, 6, 6, 0, 16, 14},
    /* read-to-precharge */ {4, 2, 10, 0, 0, 0},
    /* read-to-write     */ {0, 0, 0, 0, 0, 0},
    /* write-to-read     */ {0, 0, 0, 0, 0, 0},
    /* tRTP_RP           */ {4, 6, 18, 0, 0, 0},
    /* tFAW              */ {0, 0, 40, 0, 0, 0},
};

int TypeColumn(uint32_t type) {
  switch (type) {
    case MU_DRAM_DDR: return 0;
    case MU_DRAM_DDR3: return 2;
    case MU_DRAM_RAMBUS: return 3;
    case MU_DRAM_RLDRAM: return 4;
    case MU_DRAM_RLDSIO: return 5;
    default: return 1;  // DDR2, GDDR5 and any later type
  }
}

// The timing words that have a key of their own, in reading order.
struct TimingKey {
  const char* key;
  MuDramTiming word;
};
// Words missing here, such as tRCDR, tRCDW and tDAL, cannot be set from the configuration. A key
// that is absent leaves the value from the DRAM type's column.
const TimingKey kTimingKeys[] = {
    {"tCK", DRAM_tCK},   {"tRC", DRAM_tRC},   {"tRRD", DRAM_tRRD}, {"tRCD", DRAM_tRCD}, {"tCCD", DRAM_tCCD},
    {"tAL", DRAM_tAL},   {"tCL", DRAM_tCL},   {"tWR", DRAM_tWR},   {"tWTR", DRAM_tWTR}, {"tRAS", DRAM_tRAS},
    {"tRTP", DRAM_tRTP}, {"tRP", DRAM_tRP},   {"tRFC", DRAM_tRFC}, {"tREFI", DRAM_tREFI}, {"tFAW", DRAM_tFAW},
};

// The boolean keys, in the order of their bits and their defaults.
struct FlagKey {
  const char* key;
  uint16_t flag;
  int def;
};
// Two of these are on by default. Switching timing off also forces dummy on at the end of
// MU_config_read, and MU_config rejects a record with do_amo_in_mc off.
const FlagKey kFlagKeys[] = {
    {"dummy", MU_DUMMY, 0},
    {"timing", MU_TIMING, 1},
    {"mixed_mode", MU_MIXED_MODE, 0},
    {"mem_is_lcp", MU_MEM_IS_LCP, 0},
    {"write_retry_read", MU_WRITE_RETRY_READ, 0},
    {"wr_data_first", MU_WR_DATA_FIRST, 0},
    {"raw_bypass", MU_RAW_BYPASS, 0},
    {"has_directory", MU_HAS_DIRECTORY, 0},
    {"per_channel_reorderq", MU_PER_CHANNEL_REORDERQ, 0},
    {"per_port_reorderq", MU_PER_PORT_REORDERQ, 0},
    {"no_read_reissue", MU_NO_READ_REISSUE, 0},
    {"implicit_rmw", MU_IMPLICIT_RMW, 0},
    {"no_write_overlap", MU_NO_WRITE_OVERLAP, 0},
    {"do_amo_in_mc", MU_DO_AMO_IN_MC, 1},
    {"snoop_start_rmw", MU_SNOOP_START_RMW, 0},
    {"cresp_start_rmw", MU_CRESP_START_RMW, 0},
};

// The cycle values by their time domain.
enum Domain { kMu, kPin, kBus, kDram };
struct CycleKey {
  const char* key;
  // A pointer to the member, so that one table drives the reading, the zeroing with timing off and
  // the conversion to ticks.
  uint64_t MuConfig::*field;
  uint64_t def;
  // The clock whose cycles the value counts. It selects the period in MU_config_to_ticks:
  // enqueue_cycles of 4 on a bus with 2 ticks per cycle becomes 8. A wrong domain here gives a
  // wrong delay without an error.
  Domain domain;
};
// Read in this order; `rq_idle_pin_cycles` takes its default from the clocks.
const CycleKey kCycleKeys[] = {
    {"enqueue_cycles", &MuConfig::enqueue_cycles, 4, kBus},
    {"trailing_cycles", &MuConfig::trailing_cycles, 0, kMu},
    {"cl_to_rq_delay", &MuConfig::cl_to_rq_delay, 1, kMu},
    {"spec_to_rq_delay", &MuConfig::spec_to_rq_delay, 1, kMu},
    {"rq_turnaround_time", &MuConfig::rq_turnaround_time, 1, kMu},
    {"reorderq_delay", &MuConfig::reorderq_delay, 2, kMu},
    {"rq_idle_pin_cycles", &MuConfig::rq_idle_pin_cycles, 0, kPin},
    {"pin_rd_cycles", &MuConfig::pin_rd_cycles, 16, kPin},
    {"pin_wr_cycles", &MuConfig::pin_wr_cycles, 32, kPin},
    {"min_wr_data_frame", &MuConfig::min_wr_data_frame, 4, kPin},
    {"rank2rank_delay", &MuConfig::rank2rank_delay, 0, kDram},
    {"hub_addr_delay", &MuConfig::hub_addr_delay, 1, kMu},
    {"hub_data_delay", &MuConfig::hub_data_delay, 1, kMu},
    {"hub_layer_delay", &MuConfig::hub_layer_delay, 1, kMu},
    {"amo_fu_cycles", &MuConfig::amo_fu_cycles, 2, kMu},
    {"wq2ob_cycles", &MuConfig::wq2ob_cycles, 1, kMu},
    {"chip2edram_cycles", &MuConfig::chip2edram_cycles, 0, kMu},
    {"chip2dram_cycles", &MuConfig::chip2dram_cycles, 0, kMu},
    {"dram2chip_cycles", &MuConfig::dram2chip_cycles, 0, kMu},
    {"chip2ob_cycles", &MuConfig::chip2ob_cycles, 2, kMu},
    {"ob2bus_cycles", &MuConfig::ob2bus_cycles, 0, kBus},
    {"wb_release_delay", &MuConfig::wb_release_delay, 0, kMu},
    {"rmw_cycles", &MuConfig::rmw_cycles, 5, kMu},
    {"sn_ack_wr_delay", &MuConfig::sn_ack_wr_delay, 0, kMu},
    {"dummy_rd_delay", &MuConfig::dummy_rd_delay, 270, kMu},
    {"dummy_wr_delay", &MuConfig::dummy_wr_delay, 270, kMu},
};

// The 16-bit settings from the geometry to the bundling, in reading order.
struct ShortKey {
  const char* key;
  uint16_t MuConfig::*field;
  uint16_t def;
};
// The number of ranks per array is not a key: MU_config derives it as ranks_per_port *
// ports_per_array, which is 1 * 2 = 2 with these defaults.
const ShortKey kGeometryKeys[] = {
    {"channels_per_mc", &MuConfig::channels_per_mc, 8},  {"arrays_per_channel", &MuConfig::arrays_per_channel, 1},
    {"ports_per_array", &MuConfig::ports_per_array, 2},  {"ranks_per_port", &MuConfig::ranks_per_port, 1},
    {"banks_per_rank", &MuConfig::banks_per_rank, 4},    {"channel_cmd_width", &MuConfig::channel_cmd_width, 4},
    {"channel_rd_width", &MuConfig::channel_rd_width, 128}, {"channel_wr_width", &MuConfig::channel_wr_width, 128},
    {"channel_min_access", &MuConfig::channel_min_access, 128}, {"rank_width", &MuConfig::rank_width, 16},
    {"data_bus_rate", &MuConfig::data_bus_rate, 2},      {"min_burst_length", &MuConfig::min_burst_length, 4},
};
const ShortKey kQueueKeys[] = {
    {"read_ports", &MuConfig::read_ports, 1},         {"write_ports", &MuConfig::write_ports, 1},
    {"max_requests", &MuConfig::max_requests, 64},    {"max_reads", &MuConfig::max_reads, 64},
    {"max_writes", &MuConfig::max_writes, 64},        {"max_cmds", &MuConfig::max_cmds, 0},
    {"max_amos", &MuConfig::max_amos, 0},             {"mc_readq_size", &MuConfig::mc_readq_size, 16},
    {"mc_writeq_size", &MuConfig::mc_writeq_size, 32}, {"mc_specq_size", &MuConfig::mc_specq_size, 16},
    {"mc_amoq_size", &MuConfig::mc_amoq_size, 32},    {"outq_size", &MuConfig::outq_size, 64},
    {"hub_rd_buffers", &MuConfig::hub_rd_buffers, 0}, {"hub_wr_buffers", &MuConfig::hub_wr_buffers, 0},
    {"wr_trigger_size", &MuConfig::wr_trigger_size, 0}, {"cl2rq_speed", &MuConfig::cl2rq_speed, 2},
    {"wq_flush_start", &MuConfig::wq_flush_start, 4}, {"wq_flush_entries", &MuConfig::wq_flush_entries, 4},
    {"reads_bundled", &MuConfig::reads_bundled, 4},   {"writes_bundled", &MuConfig::writes_bundled, 4},
};
const ShortKey kFrameKeys[] = {
    {"channel_frame_bits", &MuConfig::channel_frame_bits, 0}, {"ras_command_bits", &MuConfig::ras_command_bits, 0},
    {"cas_command_bits", &MuConfig::cas_command_bits, 0},     {"write_header_bits", &MuConfig::write_header_bits, 0},
    {"write_data_bits", &MuConfig::write_data_bits, 0},
};

// Ticks per cycle. A missing domain or a zero scale counts as 1, so undeclared domains leave cycle
// counts unchanged and the print methods can divide by the result.
uint64_t Period(const time_domain* domain) { return domain && domain->scale ? domain->scale : 1; }

uint64_t DomainPeriod(const MuConfig* c, Domain d) {
  switch (d) {
    case kMu: return Period(c->mu_domain);
    case kPin: return Period(c->pin_domain);
    case kBus: return Period(c->bus_domain);
    case kDram: return Period(c->dram.domain);
  }
  return 1;
}

const char* OnOff(bool on) { return on ? "On" : "Off"; }

const char* NameOf(const ConfigEnumName* table, int32_t value) {
  for (const ConfigEnumName* row = table; row->name; ++row)
    if (row->value == value) return row->name;
  return "";
}

uint64_t Get(ConfigObject* object, const char* prefix, int index, const char* key, uint64_t def) {
  return ConfigObject__GetIndexedIntDefault(object, prefix, index, key, def);
}

// Keeps the low 16 bits, so a configured 65536 would be stored as 0; settings must stay at or
// below 65535.
uint16_t Get16(ConfigObject* object, int index, const char* key, uint16_t def) {
  return static_cast<uint16_t>(Get(object, "mu", index, key, def));
}

uint32_t Get32(ConfigObject* object, int index, const char* key, uint32_t def) {
  return static_cast<uint32_t>(Get(object, "mu", index, key, def));
}

// The early-start names: the empty name stands for -1.
int16_t ReadEarlyStart(ConfigObject* object, int index) {
  const char* text = ConfigObject__QueryIndexed(object, "mu", index, "read_early_start");
  if (text && text[0] == '\0') return MU_EARLY_MARKED;
  return static_cast<int16_t>(
      ConfigObject__GetIndexedEnumDefault(object, "mu", index, "read_early_start", kReadEarlyStart, MU_EARLY_NEVER));
}

// Values the timing divides by, or that the address map uses as shifts.
void RequireNonZero(const char* key, uint64_t value) {
  if (value == 0) INTERNAL_ERROR(__FILE__, __LINE__, "MU_config: %s (%llu) must not be 0", key, static_cast<ull>(value));
}

// Gives the exponent, 7 for 128. The address map works by shifts and masks, which match division
// and remainder only for powers of two. The key serves just the message.
int Log2Of(const char* key, uint64_t value) {
  const int l = Log2_Exact(value);
  if (l < 0)
    INTERNAL_ERROR(__FILE__, __LINE__, "MU_config: %s (%llu) must be a power of two", key, static_cast<ull>(value));
  return l;
}

void DRAM_config_read(ConfigObject* object, int k, MuDramConfig* dram) {
  dram->type = static_cast<uint32_t>(ConfigObject__GetIndexedEnumDefault(object, "dram", k, "type", kDramTypes, MU_DRAM_DDR2));
  dram->row_size = static_cast<int32_t>(Get(object, "dram", k, "row_size", 16384));
  dram->row_lifetime = Get(object, "dram", k, "row_longevity", 1000000);
  ConfigObject__GetIndexedFrequencyDefault(object, "dram", k, "frequency", &dram->clock, "1/6");
  const int column = TypeColumn(dram->type);
  // The type's column goes in first and the keys then override it one by one: a DDR3 record with
  // tRCD set to 14 keeps 12 for tRP. The values stay in cycles until DRAM_config_fix.
  for (int w = 0; w < DRAM_TIMING_WORDS; ++w) dram->timing[w] = kDramTable[w][column];
  for (const TimingKey& t : kTimingKeys) dram->timing[t.word] = Get(object, "dram", k, t.key, dram->timing[t.word]);
}

// Fills slot k, either with a pointer to an earlier controller's record or with a new zeroed one.
// Slots must be read in rising order, because dup refers to a slot that has been read already. The
// chip selects the bus clock and the number of controllers, while the other settings are looked up
// by k.
void MU_config_read(GenericMachine* machine, MuConfig** configs, ConfigObject* object, int chip, int k) {
  // Sharing a record of a later controller is a fault of the configuration
  // the program cannot go on from.
  if (ConfigObject__QueryIndexed(object, "mu", k, "dup") &&
      ConfigObject__GetIndexedIntDefault(object, "mu", k, "dup", 0) > static_cast<uint64_t>(k))
    INTERNAL_ERROR(__FILE__, __LINE__, "Cannot dup a later config");
  // A shared record keeps the own_index of its first slot; that is how MU_config_free_all and the
  // domain code tell the owner from a sharer.
  if (ConfigObject__ResolveDup(reinterpret_cast<void**>(configs), object, "mu", k)) return;
  auto* c = static_cast<MuConfig*>(Tracked_Calloc(sizeof(MuConfig), sizeof(MuConfig), "MuConfig", __FILE__, __LINE__));
  configs[k] = c;
  c->own_index = static_cast<uint32_t>(k);

  ConfigObject__GetIndexedFrequencyDefault(object, "bus", chip, "frequency", &c->bus_clock, "1/2");
  c->chip_controllers = static_cast<uint16_t>(Get(object, "chip", chip, "memory_controllers", 1));
  for (const FlagKey& f : kFlagKeys)
    MuConfig_SetFlag(c, f.flag, ConfigObject__GetIndexedBoolDefault(object, "mu", k, f.key, f.def) != 0);
  for (const ShortKey& s : kGeometryKeys) c->*s.field = Get16(object, k, s.key, s.def);
  c->interlv_factor = Get32(object, k, "interlv_factor", 128);
  c->interlv_policy = Get16(object, k, "interlv_policy", 31);
  c->mc_interlv_factor = Get(object, "mu", k, "mc_interlv_factor", 128);
  c->reorder_policy = static_cast<uint16_t>(
      ConfigObject__GetIndexedEnumDefault(object, "mu", k, "reorder_policy", kReorderPolicies, MU_REORDER_FIFO));
  c->row_policy =
      static_cast<uint16_t>(ConfigObject__GetIndexedEnumDefault(object, "mu", k, "row_policy", kRowPolicies, MU_ROW_OPEN));
  c->read_early_start = ReadEarlyStart(object, k);
  for (const ShortKey& s : kQueueKeys) c->*s.field = Get16(object, k, s.key, s.def);
  ConfigObject__GetIndexedFrequencyDefault(object, "mu", k, "frequency", &c->mu_clock, "1/4");
  ConfigObject__GetIndexedFrequencyDefault(object, "mu", k, "pin_frequency", &c->pin_clock, "1/4");
  // One cycle each for now; MU_config_to_ticks multiplies them by their domain's period, so they
  // end as ticks per cycle.
  c->mu_period = 1;
  c->pin_period = 1;
  for (const CycleKey& key : kCycleKeys) {
    uint64_t def = key.def;
    // The default is the number of pin cycles in one mu cycle, at least 1, which is why both
    // clocks are read before this loop: a pin clock at 800 MHz and a mu clock at 400 MHz give 2,
    // and a slower pin clock gives 1.
    if (key.field == &MuConfig::rq_idle_pin_cycles) {
      const uint64_t mu_hz = Clock_FrequencyHz(&c->mu_clock);
      def = mu_hz ? Clock_FrequencyHz(&c->pin_clock) / mu_hz : 1;
      if (def < 1) def = 1;
    }
    c->*key.field = Get(object, "mu", k, key.key, def);
  }
  for (const ShortKey& s : kFrameKeys) c->*s.field = Get16(object, k, s.key, s.def);
  // Read from the dram section but counted in mu cycles, which MU_config_to_ticks converts.
  c->fix_delay = Get(object, "dram", k, "fix_delay", 0);
  DRAM_config_read(object, k, &c->dram);
  c->do_sw_xlate = static_cast<uint8_t>(ConfigObject__GetIndexedBoolDefault(object, "mu", k, "do_sw_xlate", 0));
  c->xlate_perfect = static_cast<uint8_t>(ConfigObject__GetIndexedBoolDefault(object, "mu", k, "xlate_perfect", 0));
  c->xlate_entries = Get32(object, k, "xlate_entries", 256);
  c->xlate_associativity = Get32(object, k, "xlate_associativity", 4);
  c->xlate_max_misses = Get32(object, k, "xlate_max_misses", 8);
  c->xlate_latency = Get(object, "mu", k, "xlate_latency", 2);
  c->xlate_throughput = Get(object, "mu", k, "xlate_throughput", 1);
  c->xlate_lmq_cycles = Get(object, "mu", k, "xlate_lmq_cycles", 2);
  c->xlate_walk_cycles = Get(object, "mu", k, "xlate_walk_cycles", 8);
  c->dir_block_size = Get32(object, k, "dir_block_size", 128);
  c->dc_size = Get32(object, k, "dc_size", 0);
  c->dir_bits = Get16(object, k, "dir_bits", 1);
  c->dc_line_size = Get16(object, k, "dc_line_size", 128);
  c->dc_associativity = Get16(object, k, "dc_associativity", 4);
  c->dc_max_misses = Get16(object, k, "dc_max_misses", 32);
  c->dc_latency = Get(object, "mu", k, "dc_latency", 2);

  if (!MuConfig_Flag(c, MU_TIMING)) {
    // The zero-delay dummy at the base clock.
    if (machine) {
      const Ratio_Pair one{1, 1};
      Clock_SetRatio(&c->mu_clock, one, &machine->base_clock);
      Clock_SetRatio(&c->pin_clock, one, &machine->base_clock);
      Clock_SetRatio(&c->dram.clock, one, &machine->base_clock);
    }
    // Zero survives the later steps: MU_config_to_ticks multiplies it, and the rounding returns a
    // value unchanged for period 0. Code that divides by these periods has to allow for 0, as
    // PrintCycle does.
    c->mu_period = 0;
    c->pin_period = 0;
    for (const CycleKey& key : kCycleKeys) c->*key.field = 0;
    MuConfig_SetFlag(c, MU_DUMMY, true);
  }
}

// The address map of one record for a memory of `memory_size` bytes.
void MU_config_fix(MuConfig* c, uint64_t memory_size) {
  const int L = Log2Of("interlv_factor", c->interlv_factor);
  if (c->interlv_factor > c->mc_interlv_factor)
    INTERNAL_ERROR(__FILE__, __LINE__, "MU_config_fix: MC interleave factor smaller than MU's.");
  uint64_t n = 0;
  // Bit 0x20 spreads addresses over the controllers of the whole machine in steps of
  // mc_interlv_factor. Without it they are spread over one chip's controllers in steps of
  // interlv_factor, and bit 0x1 is then required. The default policy 31 is 0x1F, so it takes the
  // second way.
  if (c->interlv_policy & 0x20) {
    n = MU_Globals.controllers;
    c->mc_interleave_shift = static_cast<uint16_t>(Log2Of("mc_interlv_factor", c->mc_interlv_factor));
  } else {
    if (!(c->interlv_policy & 0x1)) INTERNAL_ERROR(__FILE__, __LINE__, "MU_config_fix: not interleaved at MC level.");
    n = c->chip_controllers;
    c->mc_interleave_shift = static_cast<uint16_t>(L);
  }
  c->mcs_interleaved = static_cast<uint16_t>(n);
  // An example for the next lines: steps of 128 bytes give shift 7 and offset mask 0x7F. With n =
  // 4, mc_mask is 3 and mc_shift is 9, so bits 7 and 8 choose the controller.
  c->interleave_offset_mask = (1ull << c->mc_interleave_shift) - 1;
  const int log_n = Log2_Exact(n);
  if (log_n < 0) INTERNAL_ERROR(__FILE__, __LINE__, "Total # of MCs (%d) isn't a power-of-two.", static_cast<int>(n));
  c->mc_mask = static_cast<uint16_t>(n - 1);
  c->mc_shift = static_cast<uint16_t>(log_n + c->mc_interleave_shift);

  const uint64_t C = c->channels_per_mc, A = c->arrays_per_channel, R = c->ranks_per_array, K = c->banks_per_rank;
  const int lc = Log2Of("channels_per_mc", C), la = Log2Of("arrays_per_channel", A);
  const int lr = Log2Of("ranks per array", R), lk = Log2Of("banks_per_rank", K);
  // The next free bit of the local address. An interleaved level takes its bits here and moves p
  // up; a level that is not interleaved is placed higher and leaves p alone. The defaults start at
  // 7 and use 3 channel bits, no array bits, 1 rank bit and 2 bank bits: channel_shift is 7,
  // array_shift 10, rank_shift 10, bank_shift 11, and p ends at 13.
  int p = L;
  if (c->interlv_policy & 0x2) {
    c->channel_shift = static_cast<uint16_t>(p);
    p += lc;
  } else {
    c->channel_shift = static_cast<uint16_t>(L + la + lr + lk);
  }
  if (c->interlv_policy & 0x4) {
    c->array_shift = static_cast<uint16_t>(p);
    p += la;
  } else {
    c->array_shift = static_cast<uint16_t>(p + lr + lk);
  }
  if (c->interlv_policy & 0x8) {
    c->rank_shift = static_cast<uint16_t>(p);
    p += lr;
  } else {
    c->rank_shift = static_cast<uint16_t>(p + lk);
  }
  if (c->interlv_policy & 0x10) {
    c->bank_shift = static_cast<uint16_t>(p);
    p += lk;
  } else {
    // This is the one shift that depends on the memory size, and a bank's share of the memory must
    // come out as a power of two.
    const uint64_t per_bank = memory_size / n / (A * R * K * C);
    c->bank_shift = static_cast<uint16_t>(p + Log2Of("memory per bank", per_bank));
  }
  // p - L is the number of interleaving bits below the row. They are added to the bits that
  // address the bytes of a row: with the defaults 13 - 7 + 14 = 20, as 64 banks of 16384 bytes
  // span 1 MB.
  c->row_shift = static_cast<uint16_t>(p - L + Log2Of("row_size", static_cast<uint64_t>(c->dram.row_size)));
  c->channel_mask = static_cast<uint16_t>(C - 1);
  c->array_mask = static_cast<uint16_t>(A - 1);
  c->rank_mask = static_cast<uint16_t>(R - 1);
  c->bank_mask = static_cast<uint16_t>(K - 1);
}

uint64_t Scaled(uint64_t value, uint64_t period) { return value * period; }

// Multiplies in place, so a second call on the same record would scale it again. A cycle value
// uses the period of its own domain; reorderq_delay of 2 with 4 ticks per mu cycle becomes 8. The
// DRAM timing words are left to DRAM_config_fix.
void MU_config_to_ticks(MuConfig* c) {
  c->mu_period = Scaled(c->mu_period, DomainPeriod(c, kMu));
  c->pin_period = Scaled(c->pin_period, DomainPeriod(c, kPin));
  for (const CycleKey& key : kCycleKeys) c->*key.field = Scaled(c->*key.field, DomainPeriod(c, key.domain));
  c->fix_delay = Scaled(c->fix_delay, DomainPeriod(c, kMu));
  for (uint64_t MuConfig::*f : {&MuConfig::xlate_latency, &MuConfig::xlate_throughput, &MuConfig::xlate_lmq_cycles,
                                &MuConfig::xlate_walk_cycles, &MuConfig::dc_latency})
    c->*f = Scaled(c->*f, DomainPeriod(c, kMu));
}

// Moves up to the next multiple: 30 at period 8 gives 37 / 8 * 8 = 32. Periods 0 and 1 return the
// value as it is.
uint64_t RoundUp(uint64_t value, uint64_t period) {
  if (period <= 1) return value;
  return (value + period - 1) / period * period;
}

constexpr uint64_t MuConfig::*kRounded[] = {&MuConfig::hub_layer_delay,   &MuConfig::chip2edram_cycles,
                                            &MuConfig::chip2dram_cycles,  &MuConfig::dram2chip_cycles,
                                            &MuConfig::dummy_rd_delay,    &MuConfig::dummy_wr_delay};

// Turns the timing words into ticks and derives the combined ones. It needs the DRAM domain
// declared and, like MU_config_to_ticks, may run once per record. MU_config later adds the block
// transfer time to three of the results.
void DRAM_config_fix(MuConfig* c) {
  MuDramConfig& d = c->dram;
  uint64_t* t = d.timing;
  const uint64_t period = Period(d.domain);
  // This replaces a configured tCK, so that after the loop tCK is the DRAM period in ticks
  // whatever the key said.
  t[DRAM_tCK] = 1;
  for (int w = 0; w < DRAM_TIMING_WORDS; ++w) {
    // The skipped words are computed below from words that are scaled already. tRL and tWL are
    // derived as well, but they must be scaled here because RLDRAM and RLDSIO leave before the
    // sums and keep their table values.
    switch (w) {
      case DRAM_RD_WR_GAP: case DRAM_tDAL: case DRAM_RD_TO_PRE: case DRAM_RD_TO_WR: case DRAM_WR_TO_RD:
      case DRAM_tRTP_RP:
        break;
      default: t[w] *= period;
    }
  }
  // Counted in DRAM cycles until here. It must follow the loop, which makes tCK a period in ticks.
  d.row_lifetime *= t[DRAM_tCK];
  if (d.type == MU_DRAM_RLDRAM || d.type == MU_DRAM_RLDSIO) return;
  // With the DDR2 defaults and one tick per cycle the sums are: read-to-write 2, tRL 4 + 3 = 7,
  // tRTP_RP 4 + 2 = 6, tDAL 4 + 4 = 8, write-to-read 2 + 4 - 1 = 5, tWL 4 + 3 - 1 = 6 and
  // read-to-precharge 2 + 3 - 2 = 3.
  t[DRAM_RD_TO_WR] = 2 * t[DRAM_tCK];
  t[DRAM_tRL] = t[DRAM_tCL] + t[DRAM_tAL];
  t[DRAM_tRTP_RP] = t[DRAM_tRP] + t[DRAM_tRTP];
  t[DRAM_tDAL] = t[DRAM_tRP] + t[DRAM_tWR];
  t[DRAM_WR_TO_RD] = t[DRAM_tWTR] + t[DRAM_tCL] - t[DRAM_tCK];
  t[DRAM_tWL] = t[DRAM_tCL] + t[DRAM_tAL] - t[DRAM_tCK];
  // With the DDR defaults this is 1 + 0 - 2, which wraps below zero in unsigned arithmetic. The
  // value becomes meaningful when MU_config adds the block transfer time: a transfer of 4 cycles
  // brings it to 3.
  t[DRAM_RD_TO_PRE] = t[DRAM_tRTP] + t[DRAM_tAL] - 2 * t[DRAM_tCK];
  // GDDR5 takes its defaults from DDR2's column, but its tAL of 3 is not counted in the read
  // latency: tRL is 4, not 7.
  if (d.type == MU_DRAM_GDDR5) t[DRAM_tRL] = t[DRAM_tCL];
}

// Divides ticks back into whole cycles and drops a remainder; a zero period, from a record with
// timing off, is replaced by 1. The format must hold one %lld.
void PrintCycle(const char* fmt, uint64_t ticks, uint64_t period) {
  Stats_Printf(fmt, static_cast<long long>(ticks / (period ? period : 1)));
}

void DRAM_config_print(const MuConfig* c) {
  const MuDramConfig& d = c->dram;
  const uint64_t period = Period(d.domain);
  auto cyc = [&](MuDramTiming w) { return static_cast<long long>(d.timing[w] / period); };
  Stats_Printf("\n::DRAM timing params::");
  Stats_Printf("------------------------");
  Stats_Printf(" Type     :%s", MU_dram_type_name(d.type));
  Stats_Printf(" Frequency:%s", Clock_ToString(&d.clock));
  Stats_Printf(" tRC      :%lld", cyc(DRAM_tRC));
  if (d.type == MU_DRAM_GDDR5) {
    Stats_Printf(" tRRD:%lld", cyc(DRAM_tRRD));
    Stats_Printf(" tRCDR:%lld", cyc(DRAM_tRCDR));
    Stats_Printf(" tRCDW:%lld", cyc(DRAM_tRCDW));
    Stats_Printf(" tCCD:%lld", cyc(DRAM_tCCD));
    Stats_Printf(" tCL :%lld", cyc(DRAM_tCL));
    Stats_Printf(" tWR :%lld", cyc(DRAM_tWR));
    Stats_Printf(" tWTR:%lld", cyc(DRAM_tWTR));
    Stats_Printf(" tRAS:%lld", cyc(DRAM_tRAS));
    Stats_Printf(" tRTP:%lld", cyc(DRAM_tRTP));
    Stats_Printf(" tRP :%lld", cyc(DRAM_tRP));
    Stats_Printf(" tDAL:%lld", cyc(DRAM_tDAL));
    Stats_Printf(" tRL:%lld", cyc(DRAM_tRL));
    Stats_Printf(" tWL:%lld", cyc(DRAM_tWL));
    Stats_Printf(" tRAS_CAS_R:%lld", static_cast<long long>((d.timing[DRAM_tCK] + d.timing[DRAM_tRCDR]) / period));
    Stats_Printf(" tRAS_CAS_W:%lld", static_cast<long long>((d.timing[DRAM_tCK] + d.timing[DRAM_tRCDW]) / period));
    Stats_Printf(" tRTP_RP:%lld", cyc(DRAM_tRTP_RP));
  } else if (d.type == MU_DRAM_RLDRAM || d.type == MU_DRAM_RLDSIO) {
    Stats_Printf(" tRL:%lld", cyc(DRAM_tRL));
    Stats_Printf(" tWL:%lld", cyc(DRAM_tWL));
  } else {
    Stats_Printf(" tRRD:%lld", cyc(DRAM_tRRD));
    Stats_Printf(" tRCD:%lld", cyc(DRAM_tRCD));
    Stats_Printf(" tCCD:%lld", cyc(DRAM_tCCD));
    Stats_Printf(" tAL :%lld", cyc(DRAM_tAL));
    Stats_Printf(" tCL :%lld", cyc(DRAM_tCL));
    Stats_Printf(" tWR :%lld", cyc(DRAM_tWR));
    Stats_Printf(" tWTR:%lld", cyc(DRAM_tWTR));
    Stats_Printf(" tRAS:%lld", cyc(DRAM_tRAS));
    Stats_Printf(" tRTP:%lld", cyc(DRAM_tRTP));
    Stats_Printf(" tRP :%lld", cyc(DRAM_tRP));
    Stats_Printf(" tFAW:%lld", cyc(DRAM_tFAW));
  }
  Stats_Printf(" tRFC :%lld", cyc(DRAM_tRFC));
  Stats_Printf(" tREFI:%lld", cyc(DRAM_tREFI));
}

}  // namespace

const char* MU_dram_type_name(uint32_t type) { return NameOf(kDramTypes, static_cast<int32_t>(type)); }
const char* MU_row_policy_name(uint16_t policy) { return NameOf(kRowPolicies, policy); }
// Compares just as many letters as the text has, ignoring case, so a prefix is enough and "hi"
// finds history. The first match in table order is returned, and -1 means null text or no match.
int MU_row_policy_lookup(const char* text) {
  const size_t n = text ? std::strlen(text) : 0;
  for (const ConfigEnumName* row = kRowPolicies; text && row->name; ++row)
    if (strncasecmp(row->name, text, n) == 0) return row->value;
  return -1;
}
const char* MU_reorder_policy_name(uint16_t policy) { return NameOf(kReorderPolicies, policy); }
const char* MU_read_early_start_name(int16_t value) {
  return value == MU_EARLY_MARKED ? "" : NameOf(kReadEarlyStart, value);
}

void MU_define_defaults(ConfigObject* object) {
  if (!object) return;
  ConfigObject__Define(object, "dram", "type", "DDR2", nullptr);
  ConfigObject__Define(object, "dram", "frequency", "1/10", nullptr);
}

void MU_config_free_all() {
  MuGlobals& g = MU_Globals;
  // Last first: a shared record belongs to an earlier controller, so it is
  // still there when a later controller that shares it is looked at.
  for (int k = g.configs ? g.controllers - 1 : -1; k >= 0; --k) {
    MuConfig* c = g.configs[k];
    if (c && c->own_index == static_cast<uint32_t>(k)) Tracked_Free(c, __FILE__, __LINE__);
  }
  if (g.configs) Tracked_Free(g.configs, __FILE__, __LINE__);
  if (g.per_chip) Tracked_Free(g.per_chip, __FILE__, __LINE__);
  // Resets the counts as well, which MU_config_read_all relies on when it sums up the controllers,
  // and puts verbose_dump back to its initial value.
  g = MuGlobals{};
}

void MU_config_read_all(GenericMachine* machine, ConfigObject* object) {
  MU_config_free_all();
  MuGlobals& g = MU_Globals;
  g.chips = static_cast<uint16_t>(machine && machine->number_of_chips > 0 ? machine->number_of_chips : 1);
  g.per_chip = static_cast<uint16_t*>(
      Tracked_Calloc(sizeof(uint16_t) * g.chips, sizeof(uint16_t), "uint16", __FILE__, __LINE__));
  for (uint16_t c = 0; c < g.chips; ++c) {
    g.per_chip[c] = static_cast<uint16_t>(Get(object, "chip", c, "memory_controllers", 1));
    g.cache_connect = static_cast<uint8_t>(ConfigObject__GetIndexedBoolDefault(object, "chip", c, "cache_connect_mc", 0));
    g.controllers = static_cast<uint16_t>(g.controllers + g.per_chip[c]);
  }
  // At least one slot, so that configs is set even when no chip has a controller; other code takes
  // null configs to mean that nothing has been read.
  const size_t slots = g.controllers ? g.controllers : 1;
  g.configs = static_cast<MuConfig**>(
      Tracked_Calloc(sizeof(MuConfig*) * slots, sizeof(MuConfig*), "MuConfig *", __FILE__, __LINE__));
  // k runs on across the chips: with 2 controllers on each, chip 1 reads slots 2 and 3. A dup can
  // therefore refer to a controller of an earlier chip.
  int k = 0;
  for (uint16_t c = 0; c < g.chips; ++c)
    for (uint16_t j = 0; j < g.per_chip[c]; ++j, ++k) MU_config_read(machine, g.configs, object, c, k);
}

// Completes one record after reading. The order of the steps matters: ranks per array before the
// address map, ticks before rounding, and the DRAM sums before the block transfer time is added to
// them. The memory size affects the map when the banks are not interleaved. A record shared by
// several slots must be completed once, as a second call would scale its delays again.
void MU_config(GenericMachine* machine, MuConfig* c, uint64_t memory_size) {
  const uint64_t B = machine && machine->coherence_block_size ? machine->coherence_block_size : 128;
  if (c->read_ports > 2) INTERNAL_ERROR(__FILE__, __LINE__, "too many load ports: %d > %d", c->read_ports, 2);
  if (!MuConfig_Flag(c, MU_DO_AMO_IN_MC)) INTERNAL_ERROR(__FILE__, __LINE__, "AMO can only be done in the MC");
  if (c->hub_wr_buffers == 0) MuConfig_SetFlag(c, MU_WR_DATA_FIRST, false);
  if (MuConfig_Flag(c, MU_PER_PORT_REORDERQ) && c->arrays_per_channel > 1)
    INTERNAL_ERROR(__FILE__, __LINE__, "No support for (per_port_rq==on) while (arrays_per_channel>1)");
  // A block must lie within one interleaving step; otherwise its bytes could belong to different
  // channels or controllers.
  if (B > c->interlv_factor)
    INTERNAL_ERROR(__FILE__, __LINE__, "MU cannot handle block_size (%d) > interlv_factor (%d).", static_cast<int>(B),
                   static_cast<int>(c->interlv_factor));
  RequireNonZero("channel_rd_width", c->channel_rd_width);
  RequireNonZero("data_bus_rate", c->data_bus_rate);
  RequireNonZero("xlate_associativity", c->xlate_associativity);
  if (c->do_sw_xlate) RequireNonZero("xlate_entries", c->xlate_entries);
  // Controllers connected to the caches always get a directory. Otherwise a single chip does
  // without one, and with two or more chips the configured flag stands.
  if (MU_Globals.cache_connect) {
    MuConfig_SetFlag(c, MU_HAS_DIRECTORY, true);
  } else if (MU_Globals.chips < 2) {
    MuConfig_SetFlag(c, MU_HAS_DIRECTORY, false);
  }
  if (MuConfig_Flag(c, MU_HAS_DIRECTORY)) {
    Log2Of("dir_block_size", c->dir_block_size);
    if (c->dir_bits == 0 || 8 % c->dir_bits != 0)
      INTERNAL_ERROR(__FILE__, __LINE__, "MU_config: dir_bits (%u) must be 1, 2, 4 or 8", static_cast<unsigned>(c->dir_bits));
  }
  c->ranks_per_array = static_cast<uint16_t>(c->ranks_per_port * c->ports_per_array);
  MU_config_fix(c, memory_size);
  c->block_shift = static_cast<uint16_t>(Log2Of("coherence block size", B));
  // The per-port flag wins over the per-channel one. With 2 ports per array and 8 channels the
  // three cases give 16, 8 and 1 queue sets. The check above allows one array per channel here,
  // which makes ports_per_array * channels_per_mc the count of ports.
  if (MuConfig_Flag(c, MU_PER_PORT_REORDERQ)) {
    c->sets = static_cast<uint16_t>(c->ports_per_array * c->channels_per_mc);
  } else if (MuConfig_Flag(c, MU_PER_CHANNEL_REORDERQ)) {
    c->sets = c->channels_per_mc;
  } else {
    c->sets = 1;
  }
  if (MuConfig_Flag(c, MU_SNOOP_START_RMW)) MuConfig_SetFlag(c, MU_CRESP_START_RMW, true);
  if (MuConfig_Flag(c, MU_DUMMY)) {
    c->read_early_start = MU_EARLY_NEVER;
    c->outq_size = 65535;
  }
  if (c->ranks_per_port == 1) c->rank2rank_delay = 0;
  MU_config_to_ticks(c);
  MU_round_to_pin(c);
  // The DRAM-to-chip wire stays as configured (in ticks): a read returns at
  // the array's extra delay plus this wire, and a longer wire never makes it
  // return sooner.
  DRAM_config_fix(c);
  c->log2_min_access = static_cast<uint16_t>(Log2Of("channel_min_access", c->channel_min_access));
  // 16 divided by the read width, at least one: a width of 4 gives 4 beats, while the default 128
  // gives 16 / 128 = 0, which the next line raises to 1.
  const uint64_t beats = 16 / c->channel_rd_width;
  c->beat_time = (beats > 1 ? beats : 1) * c->pin_period;
  // The time for the block's 16-byte pieces after the first: 128 bytes make 143 / 16 = 8 pieces,
  // so 7 beat times remain.
  c->rest_of_block_time = c->beat_time * ((B + 15) / 16 - 1);
  // The quotient of the two is taken below in whole numbers, and a smaller burst length would make
  // burst_time 0.
  if (c->min_burst_length < c->data_bus_rate)
    INTERNAL_ERROR(__FILE__, __LINE__, "MU_config: min_burst_length (%d) < data_bus_rate (%d)", c->min_burst_length,
                   c->data_bus_rate);
  c->burst_bytes = static_cast<uint16_t>(c->min_burst_length * c->rank_width);
  c->log2_burst_bytes = static_cast<uint16_t>(Log2Of("burst bytes", c->burst_bytes));
  c->burst_time = static_cast<uint64_t>(c->min_burst_length / c->data_bus_rate) * c->dram.timing[DRAM_tCK];
  // Rounds the block up to whole bursts. With a 128-byte block and the defaults, a burst is 4 * 16
  // = 64 bytes and lasts 4 / 2 = 2 DRAM cycles, so (127 + 64) >> 6 = 2 bursts take 4 cycles.
  c->dram.block_transfer_time = ((B - 1 + c->burst_bytes) >> c->log2_burst_bytes) * c->burst_time;
  // Completes the gaps that DRAM_config_fix began, now that the transfer time is known. For the
  // DDR2 defaults at one tick per cycle, 3, 2 and 5 become 7, 6 and 9.
  c->dram.timing[DRAM_RD_TO_PRE] += c->dram.block_transfer_time;
  c->dram.timing[DRAM_RD_TO_WR] += c->dram.block_transfer_time;
  c->dram.timing[DRAM_WR_TO_RD] += c->dram.block_transfer_time;
  // The record gets its own copy of the table because the next line may change it: without
  // implicit_rmw, flushes and AMO operations are classed as plain writes.
  std::memcpy(c->cmd_kind, MU_Cmd_Kind, sizeof c->cmd_kind);
  if (!MuConfig_Flag(c, MU_IMPLICIT_RMW)) c->cmd_kind[MU_CMD_WR_FLUSH] = c->cmd_kind[MU_CMD_AMO_OP] = MU_KIND_WRITE;
}

void MU_round_to_pin(MuConfig* c) {
  for (uint64_t MuConfig::*f : kRounded) c->*f = RoundUp(c->*f, c->pin_period);
}

void MU_round_to_mu(MuConfig* c) {
  for (uint64_t MuConfig::*f : kRounded) c->*f = RoundUp(c->*f, c->mu_period);
}

// Cuts out the bits that choose the controller and closes the gap, so the addresses of one
// controller are dense. With mc_interleave_shift 7 and mc_shift 9, address 0x12B4 keeps its offset
// 0x34, and 0x12B4 >> 9 = 9 moves to bit 7: 0x480 | 0x34 = 0x4B4.
uint64_t MU_local_address(const MuConfig* c, uint64_t address) {
  return ((address >> c->mc_shift) << c->mc_interleave_shift) | (address & c->interleave_offset_mask);
}

// The part that MU_local_address drops: 0x12B4 >> 7 = 37, and 37 & 3 = 1, so the example there
// belongs to controller 1. Without policy bit 0x20 the mask spans one chip's controllers, so the
// number counts within a chip.
uint32_t MU_controller_bits(const MuConfig* c, uint64_t address) {
  return static_cast<uint32_t>((address >> c->mc_interleave_shift) & c->mc_mask);
}

void MU_config_print(int k) {
  const MuGlobals& g = MU_Globals;
  if (!g.configs || k < 0 || k >= g.controllers || !g.configs[k]) return;
  MuConfig* c = g.configs[k];
  // A shared record is listed in full under its owner, and a sharer just points to that slot.
  if (c->own_index != static_cast<uint32_t>(k)) {
    Stats_Printf("\n:::MU-%d is identical to MU-%d:::", k, static_cast<int>(c->own_index));
    return;
  }
  // The delays are held in ticks, so they are printed through the period of the clock they were
  // configured in.
  const uint64_t mu = DomainPeriod(c, kMu), pin = DomainPeriod(c, kPin), bus = DomainPeriod(c, kBus);
  Stats_Printf("\n:::MU-%d configuration:::", k);
  Stats_Printf("----------------------------");
  Stats_Printf(" Frequency        :%s", Clock_ToString(&c->mu_clock));
  Stats_Printf(" PIN Frequency    :%s", Clock_ToString(&c->pin_clock));
  Stats_Printf(" MC connect cache :%s", OnOff(g.cache_connect));
  Stats_Printf(" Mixed mode       :%s", OnOff(MuConfig_Flag(c, MU_MIXED_MODE)));
  Stats_Printf(" Memory is LCP    :%s", OnOff(MuConfig_Flag(c, MU_MEM_IS_LCP)));
  Stats_Printf(" Write retry read :%s", OnOff(MuConfig_Flag(c, MU_WRITE_RETRY_READ)));
  Stats_Printf(" RAW forwarding   :%s", OnOff(MuConfig_Flag(c, MU_RAW_BYPASS)));
  Stats_Printf(" Has directory    :%s", OnOff(MuConfig_Flag(c, MU_HAS_DIRECTORY)));
  Stats_Printf(" Per-channel rq   :%s", OnOff(MuConfig_Flag(c, MU_PER_CHANNEL_REORDERQ)));
  Stats_Printf(" Per-port rq      :%s", OnOff(MuConfig_Flag(c, MU_PER_PORT_REORDERQ)));
  Stats_Printf(" Do AMO in        :%s", MuConfig_Flag(c, MU_DO_AMO_IN_MC) ? "MC" : "HUB");
  Stats_Printf(" Write data first :%s", OnOff(MuConfig_Flag(c, MU_WR_DATA_FIRST)));
  Stats_Printf(" No read reissue  :%s", OnOff(MuConfig_Flag(c, MU_NO_READ_REISSUE)));
  Stats_Printf(" Implicit RMW     :%s", OnOff(MuConfig_Flag(c, MU_IMPLICIT_RMW)));
  Stats_Printf(" No_write_overlap :%s", OnOff(MuConfig_Flag(c, MU_NO_WRITE_OVERLAP)));
  Stats_Printf(" Snoop_start_RMW  :%s", OnOff(MuConfig_Flag(c, MU_SNOOP_START_RMW)));
  Stats_Printf(" Cresp_start_RMW  :%s", OnOff(MuConfig_Flag(c, MU_CRESP_START_RMW)));
  if (MuConfig_Flag(c, MU_DUMMY)) {
    PrintCycle("  Dummy ld cycles   :%lld", c->dummy_rd_delay, mu);
    PrintCycle("  Dummy st cycles   :%lld", c->dummy_wr_delay, mu);
    return;
  }
  Stats_Printf(" Controllers       :%d", c->chip_controllers);
  Stats_Printf(" Channels/mc       :%d", c->channels_per_mc);
  Stats_Printf(" Arrays/channel    :%d", c->arrays_per_channel);
  Stats_Printf(" Ports/array       :%d", c->ports_per_array);
  Stats_Printf(" Ranks/port        :%d", c->ranks_per_port);
  Stats_Printf(" Banks/rank        :%d", c->banks_per_rank);
  Stats_Printf(" Channel cmd width :%d", c->channel_cmd_width);
  Stats_Printf(" Channel rd width  :%d", c->channel_rd_width);
  Stats_Printf(" Channel wr width  :%d", c->channel_wr_width);
  Stats_Printf(" Channel min access:%d", c->channel_min_access);
  Stats_Printf(" Rank width        :%d", c->rank_width);
  Stats_Printf(" Data bus rate     :%d", c->data_bus_rate);
  Stats_Printf(" Min burst length  :%d", c->min_burst_length);
  Stats_Printf(" MC interleaving  :0x%016llX", static_cast<ull>(c->mc_interlv_factor));
  Stats_Printf(" Interleave factor:%d", static_cast<int>(c->interlv_factor));
  Stats_Printf(" Interleave policy:0x%X", c->interlv_policy);
  Stats_Printf(" Reorder policy   :%s", MU_reorder_policy_name(c->reorder_policy));
  Stats_Printf(" Row policy       :%s", MU_row_policy_name(c->row_policy));
  Stats_Printf(" Read early start :%s", MU_read_early_start_name(c->read_early_start));
  Stats_Printf(" Read ports/mc    :%d", c->read_ports);
  Stats_Printf(" Write ports/mc   :%d", c->write_ports);
  Stats_Printf(" Max requests     :%d", c->max_requests);
  Stats_Printf(" Max reads        :%d", c->max_reads);
  Stats_Printf(" Max writess      :%d", c->max_writes);
  Stats_Printf(" Max AMOs         :%d", c->max_amos);
  Stats_Printf(" Max dataless cmds:%d", c->max_cmds);
  Stats_Printf(" Read reorder q   :%d", c->mc_readq_size);
  Stats_Printf(" Write reorder q  :%d", c->mc_writeq_size);
  Stats_Printf(" Spec reorder q   :%d", c->mc_specq_size);
  Stats_Printf(" AMO reorder q    :%d", c->mc_amoq_size);
  Stats_Printf(" Output queue size:%d", c->outq_size);
  Stats_Printf(" Hub RD buffers   :%d", c->hub_rd_buffers);
  Stats_Printf(" Hub WR buffers   :%d", c->hub_wr_buffers);
  Stats_Printf(" WR trigger size  :%d", c->wr_trigger_size);
  Stats_Printf(" Reqs-to-rq/cycle :%d", c->cl2rq_speed);
  Stats_Printf(" WQ flush start   :%d", c->wq_flush_start);
  Stats_Printf(" WQ flush entries :%d", c->wq_flush_entries);
  Stats_Printf(" Reads bundled    :%d", c->reads_bundled);
  Stats_Printf(" Writes bundled   :%d", c->writes_bundled);
  Stats_Printf(" channel_frame_bits:%d", c->channel_frame_bits);
  Stats_Printf(" ras_command_bits  :%d", c->ras_command_bits);
  Stats_Printf(" cas_command_bits  :%d", c->cas_command_bits);
  Stats_Printf(" write_header_bits :%d", c->write_header_bits);
  Stats_Printf(" write_data_bits   :%d", c->write_data_bits);
  // The delays in kRounded stand at multiples of the pin period. They are raised to whole mu
  // cycles here because PrintCycle drops remainders: 12 ticks at 8 per cycle would print as 1,
  // while 16 print as 2.
  MU_round_to_mu(c);
  PrintCycle(" Enqueue cycles   :%lld", c->enqueue_cycles, bus);
  PrintCycle(" Trailing cycles  :%lld", c->trailing_cycles, mu);
  PrintCycle(" CL to RQ delay   :%lld", c->cl_to_rq_delay, mu);
  PrintCycle(" RQ turnaround time:%lld", c->rq_turnaround_time, mu);
  PrintCycle(" Reorder q delay  :%lld", c->reorderq_delay, mu);
  PrintCycle(" Reorder q idle pin cycles  :%lld", c->rq_idle_pin_cycles, pin);
  PrintCycle(" Read data beats  :%lld", c->pin_rd_cycles, pin);
  PrintCycle(" Write data beats :%lld", c->pin_wr_cycles, pin);
  PrintCycle(" Min wr data frame:%lld", c->min_wr_data_frame, pin);
  PrintCycle(" Hub addr delay   :%lld", c->hub_addr_delay, mu);
  PrintCycle(" Hub data delay   :%lld", c->hub_data_delay, mu);
  PrintCycle(" Hub layer delay  :%lld", c->hub_layer_delay, mu);
  PrintCycle(" AMO FU delay     :%lld", c->amo_fu_cycles, mu);
  PrintCycle(" Wq2ob cycles     :%lld", c->wq2ob_cycles, mu);
  PrintCycle(" Chip2EDRAM cycles:%lld", c->chip2edram_cycles, mu);
  PrintCycle(" Chip2DRAM cycles :%lld", c->chip2dram_cycles, mu);
  PrintCycle(" DRAM2Chip cycles :%lld", c->dram2chip_cycles, mu);
  PrintCycle(" Chip2ob cycles   :%lld", c->chip2ob_cycles, mu);
  PrintCycle(" OB2bus cycles    :%lld", c->ob2bus_cycles, bus);
  PrintCycle(" RMW cycles       :%lld", c->rmw_cycles, mu);
  PrintCycle(" SN ACK delay     :%lld", c->sn_ack_wr_delay, mu);
  PrintCycle(" WB release delay :%lld", c->wb_release_delay, mu);
  MU_round_to_pin(c);
  Stats_Printf(" Address translation:%s", OnOff(c->do_sw_xlate));
  Stats_Printf(" Xlate entries      :%d", static_cast<int>(c->xlate_entries));
  Stats_Printf(" Xlate associativity:%d", static_cast<int>(c->xlate_associativity));
  Stats_Printf(" Xlate max misses   :%d", static_cast<int>(c->xlate_max_misses));
  PrintCycle(" Xlate latency      :%lld", c->xlate_latency, mu);
  PrintCycle(" Xlate throughput   :%lld", c->xlate_throughput, mu);
  PrintCycle(" Xlate lmq cycles   :%lld", c->xlate_lmq_cycles, mu);
  PrintCycle(" Xlate walk cycles  :%lld", c->xlate_walk_cycles, mu);
  if (MuConfig_Flag(c, MU_HAS_DIRECTORY)) {
    Stats_Printf(" dir_block_size  :%u", c->dir_block_size);
    Stats_Printf(" dir_bits        :%u", static_cast<unsigned>(c->dir_bits));
    Stats_Printf(" dir_cache_size  :%u", c->dc_size);
    Stats_Printf(" dc_line_size    :%u", static_cast<unsigned>(c->dc_line_size));
    Stats_Printf(" dc_associavitity:%u", static_cast<unsigned>(c->dc_associativity));
    Stats_Printf(" dc_max_misses   :%u", static_cast<unsigned>(c->dc_max_misses));
    PrintCycle(" dc_latency      :%lld", c->dc_latency, mu);
  }
  Stats_Printf(" DRAM_row_size    :%d", c->dram.row_size);
  // A fixed delay other than 0 stands in place of the detailed DRAM timing, so the timing words
  // are then left out of the listing.
  if (c->fix_delay == 0) {
    PrintCycle(" Rank2rank delay  :%lld", c->rank2rank_delay, Period(c->dram.domain));
    DRAM_config_print(c);
  } else {
    PrintCycle(" DRAM fixed delay :%lld", c->fix_delay, mu);
  }
}

void MU_print_all_configs() {
  if (!MU_Globals.built) return;
  for (int k = 0; k < MU_Globals.controllers; ++k) MU_config_print(k);
}
