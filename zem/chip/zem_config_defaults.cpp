// Default-filling calls of the Caldrin chip, and the SPU pipeline's
// hazard-matrix defaults (these move to the SPU simulator's folder when it
// is built).
#include "zem/chip/zem_config_defaults.h"

#include <cstdint>

#include "common/processor/config/config_object.h"
#include "common/processor/config/psv_defaults.h"
#include "common/machines/machine/generic_machine.h"
#include "zem/chip/vorn_chip.h"

namespace {

struct ZemRow {
  const char* key;
  const char* value;
};

// Overrides of the chip's PowerPC processor type.
const ZemRow kProcessorTypeRows[] = {
    {"processor/chip_version", "DD3.0"},
    {"processor/ierat_msr_mask", "0x1000000000000020"},
    {"processor/derat_msr_mask", "0x9000000000004010"},
    {"processor/MSR_mask", "0xF00000006607FF77"},
    {"processor/XER_mask", "0x00000000E000007F"},
    {"processor/RSR_mask", "0xFFFFFFFFFFFFF003"},
    {"processor/RMR_mask", "0x00000000FFFFF000"},
    {"processor/CIDR_mask", "0x00070007"},
    {"processor/real_mode_address_bits", "42"},
    {"processor/mask/RMOR", "0x000007FFFFF00000"},
    {"processor/mask/HRMOR", "0x000007FFFFF00000"},
    {"processor/mask/LPIDR", "0x0000001F"},
    {"processor/mask/TSCR", "0xFFFFF000"},
    {"cache/L1D/size_in_bytes", "32K"},
    {"cache/L1D/associativity", "4"},
    {"processor/TLB_associativity", "4"},
    {"cache/L2/size_in_bytes", "512K"},
    {"processor/cpu_frequency", "3200M"},
    {"processor/timebase_frequency", "1/128"},
    {"processor/dERAT_depth", "2"},
    {"processor/iERAT_depth", "2"},
    {"processor/number_of_threads", "2"},
    {"coherence_block_size", "128"},
    {"cache_block_size", "128"},
    {"processor/number_of_TLB_entries", "1024"},
    {"spu/edp", "off"},
    // SPU pipe units: depth and stall.
    {"spu/pipe/FX2/depth", "2"},  {"spu/pipe/FX2/stall", "0"},
    {"spu/pipe/SHUF/depth", "4"}, {"spu/pipe/SHUF/stall", "0"},
    {"spu/pipe/FX3/depth", "4"},  {"spu/pipe/FX3/stall", "0"},
    {"spu/pipe/LS/depth", "6"},   {"spu/pipe/LS/stall", "0"},
    {"spu/pipe/BR/depth", "4"},   {"spu/pipe/BR/stall", "0"},
    {"spu/pipe/SPR/depth", "6"},  {"spu/pipe/SPR/stall", "0"},
    {"spu/pipe/LNOP/depth", "0"}, {"spu/pipe/LNOP/stall", "0"},
    {"spu/pipe/NOP/depth", "0"},  {"spu/pipe/NOP/stall", "0"},
    {"spu/pipe/FXB/depth", "4"},  {"spu/pipe/FXB/stall", "0"},
    {"spu/pipe/FP6/depth", "6"},  {"spu/pipe/FP6/stall", "0"},
    {"spu/pipe/FP7/depth", "7"},  {"spu/pipe/FP7/stall", "0"},
    {"spu/pipe/FPD/depth", "7"},  {"spu/pipe/FPD/stall", "6"},
    {"spu/pipe/expand/execute", "0"},
    {"spu/pipe/expand/issue", "0"},
    {"spu/pipe/feature/sbi-contend-ls", "FALSE"},
    {"spu/pipe/feature/ls-line-contend-load-only", "FALSE"},
    {"spu/pipe/feature/sp-dual", "TRUE"},
    {"spu/pipe/feature/dp-dual", "FALSE"},
    // Processor options.
    {"processor_option/2BIT_SYNC", "TRUE"},
    {"processor_option/BCCTR_CAN_DECREMENT_CTR", "TRUE"},
    {"processor_option/DEFINE_PAGE_SIZE_HID_LB", "TRUE"},
    {"processor_option/DIVW_CLEARS_RT0_31", "TRUE"},
    {"processor_option/DOUBLE_BYTE_REVERSE_INSTS", "TRUE"},
    {"processor_option/GP_DSISR_BIT10", "TRUE"},
    {"processor_option/HID_CACHE_INHIBIT", "TRUE"},
    {"processor_option/INHIBITED_MEMORY_MUST_BE_ALIGNED", "TRUE"},
    {"processor_option/LOAD_ALGEBRAIC_MUST_BE_CACHE_ENABLED", "TRUE"},
    {"processor_option/SUPPORTS_FLOATING_POINT", "TRUE"},
    {"processor_option/OPTIONAL_FLOATING", "TRUE"},
    {"processor_option/SARNEL4_PLUS", "TRUE"},
    {"processor_option/POWERPC_V2", "TRUE"},
    {"processor_option/POWERPC_V2_MSR_LIMITS", "TRUE"},
    {"processor_option/POWERPC_V202", "TRUE"},
    {"processor_option/PROCESS_TRACE_EXCEPTIONS", "TRUE"},
    {"processor_option/RESERVE_MSR_WE_BIT", "TRUE"},
    {"processor_option/RMSC_EXISTS", "TRUE"},
    {"processor_option/UNCACHED_FLOAT_DOUBLE_MUST_BE_ALIGNED", "TRUE"},
    {"processor_option/VMX_HANDLES_DENORMS", "TRUE"},
    {"processor_option/WRITE_THRU_LSWD_ARX", "TRUE"},
    {"processor_option/ICREAD_IS_SIM_SUPPORT", "TRUE"},
    {"processor_option/ALIGNMENT_INTERRUPT_FOR_FLOAT_LOAD_CROSSING_32_BYTE_BOUNDARY", "TRUE"},
    {"processor_option/SUPPORTS_TLBIE_IS", "TRUE"},
    {"processor_option/DCBZ_32", "TRUE"},
    {"processor_option/USPRG3_RO", "TRUE"},
    {"processor_option/UNKNOWN_SPR_ERROR", "TRUE"},
    {"processor_option/SUPPORTS_RFI", "FALSE"},
    {"processor_option/DSISR_BITS_ARE_DEFINED_FOR_ALIGNMENT_INTERRUPTS", "FALSE"},
};

// Machine defaults, in definition order ("processor/cpu_frequency" and the
// DRAM keys are handled around this table).
const ZemRow kMachineCacheRows[] = {
    {"cache/bus_send_cmd_cycles", "16"}, {"cache/L2/size_in_bytes", "512K"},
    {"cache/L2/tag_delay", "6"},         {"cache/L2/data_delay", "18"},
    {"cache/L2/associativity", "8"},     {"cache/L3/size_in_bytes", "0"},
};

const ZemRow kMachineBusRows[] = {
    {"bus/frequency", "1600M"},        {"bus/cpus", "32"},
    {"bus/ious", "2"},                 {"bus/snoop_cycles", "13"},
    {"bus/ac_combine_cycles", "8"},    {"bus/ac_processing_cycles", "8"},
    {"bus/arb_cycles", "3"},           {"bus/grant2data_cycles", "3"},
    {"bus/grant2next_cycles", "3"},    {"bus/type", "uni-ring"},
    {"bus/sub_buses", "4"},            {"bus/reverse_sub_buses", "2"},
    {"bus/sub_grant2next_cycles", "3"}, {"bus/sub_width", "16"},
    {"bus/ac2bic_cycles", "8"},        {"bus/int_enqueue_cycles", "8"},
    {"bus/ext_enqueue_cycles", "1"},   {"bus/ac_reflect_cycles", "1"},
    {"bus/cresp_reflect_cycles", "3"}, {"bus/global_cresp_cycles", "4"},
    {"bus/paam_size", "64"},           {"bus/max_ex_reqs", "8"},
    {"bus/min_data_cycles", "8"},      {"bus/vorn2vorn_cmd_cycles", "77"},
    {"bus/vorn2vorn_data_cycles", "100"}, {"bus/max_coh_agents_per_ag", "1"},
};

const ZemRow kMachineMuRows[] = {
    {"mu/dummy", "off"},              {"mu/timing", "on"},
    {"mu/mixed_mode", "off"},         {"mu/mem_is_lcp", "off"},
    {"mu/write_retry_read", "off"},   {"mu/raw_bypass", "off"},
    {"mu/per_channel_reorderq", "on"}, {"mu/channels_per_mc", "2"},
    {"mu/arrays_per_channel", "1"},   {"mu/ports_per_array", "1"},
    {"mu/ranks_per_port", "8"},       {"mu/banks_per_rank", "1"},
    {"mu/channel_cmd_width", "1"},    {"mu/channel_rd_width", "32"},
    {"mu/channel_wr_width", "0"},     {"mu/channel_min_access", "32"},
    {"mu/rank_width", "32"},          {"mu/data_bus_rate", "4"},
    {"mu/min_burst_length", "32"},    {"mu/mc_interlv_factor", "128"},
    {"mu/interlv_factor", "128"},     {"mu/interlv_policy", "31"},
    {"mu/reorder_policy", "priority"}, {"mu/row_policy", "close"},
    {"mu/max_reads", "64"},           {"mu/max_writes", "64"},
    {"mu/max_amos", "0"},             {"mu/max_requests", "128"},
    {"mu/mc_readq_size", "32"},       {"mu/mc_specq_size", "32"},
    {"mu/mc_writeq_size", "32"},      {"mu/outq_size", "64"},
    {"mu/hub_rd_buffers", "0"},       {"mu/hub_wr_buffers", "0"},
    {"mu/cl2rq_speed", "2"},          {"mu/wq_flush_start", "8"},
    {"mu/wq_flush_entries", "4"},     {"mu/reads_bundled", "8"},
    {"mu/writes_bundled", "8"},       {"mu/frequency", "1600M"},
    {"mu/pin_frequency", "400M"},     {"mu/enqueue_cycles", "10"},
    {"mu/cl_to_rq_delay", "1"},       {"mu/rq_turnaround_time", "1"},
    {"mu/reorderq_delay", "1"},       {"mu/rq_idle_pin_cycles", "1"},
    {"mu/pin_rd_cycles", "1"},        {"mu/pin_wr_cycles", "1"},
    {"mu/min_wr_data_frame", "4"},    {"mu/hub_addr_delay", "0"},
    {"mu/hub_data_delay", "0"},       {"mu/hub_layer_delay", "0"},
    {"mu/wq2ob_cycles", "1"},         {"mu/chip2edram_cycles", "0"},
    {"mu/chip2dram_cycles", "0"},     {"mu/ob2bus_cycles", "0"},
    {"mu/implicit_rmw", "off"},       {"mu/rmw_cycles", "5"},
};

const ZemRow kMachineDramRows[] = {
    {"dram/frequency", "1600M"},
    {"dram/type", "RAMBUS"},
    {"dram/fix_delay", "0"},
};

// Chip defaults.
const ZemRow kVornRows[] = {
    {"vorn/number_of_spes", "8"},
    {"mcm/0/vorn/bp_base", "0x20000000000"},  // only MCM 0 has a default base
    {"vorn/partial_good", "0xFF"},
    {"vorn/ioif0_base", "0x0000028000000000"},
    {"vorn/ioif0_mask", "0x800003C000000000"},
    {"vorn/ioif1_base", "0x0000010000000000"},
    {"vorn/ioif1_mask", "0x800003C000000000"},
};

const ZemRow kMfcRows[] = {
    {"mfc/frequency", "1600M"},
    {"mfc/SPU_DMAQ_entries", "16"},
    {"mfc/Proxy_DMAQ_entries", "8"},
    {"mfc/sbi_outstanding_command_queue_entries", "16"},
    {"mfc/TLB_entries", "256"},
    {"mfc/TLB_associativity", "4"},
    {"mfc/TLB_repl_policy", "LRU"},
    {"mfc/TLB_tlbie_clears_class", "TRUE"},
};

// Chip versions: code and processor version value.
struct ChipVersion {
  const char* name;
  uint32_t code;
  uint32_t revision;
  uint32_t pvr;
  uint32_t reserved;
  uint64_t mfc_value1;
  uint64_t mfc_value2;
};
const ChipVersion kChipVersions[] = {
    {"DD1.0", 0x10000, 0, 0x00700100, 0, 0, 0},         {"DD1.1", 0x10100, 1, 0x00700101, 0, 0, 1},
    {"DD2.0", 0x20000, 0x100, 0x00700400, 0, 0x100, 0x100}, {"DD3.0", 0x30000, 0x200, 0x00700500, 0, 0x200, 0x200},
    {"DD3.1", 0x30100, 0x201, 0x00700501, 0, 0x201, 0x201},
};

// The machine's version row; none for a code outside the table.
const ChipVersion* ChipVersionOf(const ZEM_VORN* chip) {
  const GenericMachine* m = chip ? chip->machine : nullptr;
  if (!m || !m->chip_version) return nullptr;
  for (const ChipVersion& v : kChipVersions)
    if (v.code == m->chip_version->value) return &v;
  return nullptr;
}

template <size_t N>
void DefineRows(ConfigObject* object, const char* prefix, const ZemRow (&rows)[N]) {
  for (const ZemRow& r : rows) ConfigObject__Define(object, prefix, r.key, r.value, nullptr);
}

}  // namespace

void ZEM_ProcessorDefaults(const char* type_name) {
  for (const ZemRow& r : kProcessorTypeRows) PSV_Define(type_name, r.key, r.value);
}

void ZEM_MachineDefaults(ConfigObject* object) {
  ConfigObject__Define(object, nullptr, "NVRAM_file", "NVRAM.bin", nullptr);
  // The processor-specific value again, as a hidden default: the frequency
  // is listed only once the user sets it.
  ConfigObject__DefineDefault(
      object, nullptr, "processor/cpu_frequency",
      Search_PSV_Value(ConfigObject__Query(object, "processor/type"), "processor/cpu_frequency"), nullptr);
  DefineRows(object, nullptr, kMachineCacheRows);
  DefineRows(object, nullptr, kMachineBusRows);
  DefineRows(object, nullptr, kMachineMuRows);
  DefineRows(object, nullptr, kMachineDramRows);
  for (const ZemRow& r : kMachineDramRows) ConfigObject__ClearUserSet(object, nullptr, r.key);
}

// The SPU pipeline's configuration-defaults hook defines nothing.
void SPU_Pipe_ConfigDefaults(ConfigObject*, const char*) {}

void HazMat_SetDefaults(ConfigObject* object, const char* prefix) {
  ConfigObject__DefineDefault(object, prefix, "spu/pipe/hazmat", "{FP7 FP6 1} {FXB FP6 1} {FPD FP6 7}",
                              "SPU Hazard Matrix");
}

void HazMat_SetDefaultsEDP(ConfigObject* object, const char* prefix) {
  ConfigObject__DefineDefault(object, prefix, "spu/pipe/hazmat",
                              "{FP7 FP6 1} {FP7 FPD 1} {FPD FP7 2} {FPD FP6 3}", "SPU Hazard Matrix");
}

void ZEM_SPUDefaults(ConfigObject* object, const char* prefix) {
  ConfigObject__Define(object, prefix, "spu/frequency", "3200M", nullptr);
  ConfigObject__Define(object, prefix, "spu/host_tcl_eval", "off",
                       "SPU programs may evaluate Tcl text in the simulator (service 121); this gives the SPU "
                       "program the user's shell");
  SPU_Pipe_ConfigDefaults(object, prefix);
  HazMat_SetDefaults(object, prefix);
}

void ZEM_MFCDefaults(ConfigObject* object, const char* prefix) { DefineRows(object, prefix, kMfcRows); }

void ZEM_VORN_Defaults(ConfigObject* object, const char* prefix) {
  DefineRows(object, prefix, kVornRows);
  ZEM_SPUDefaults(object, prefix);
  ZEM_MFCDefaults(object, prefix);
}

void ZEM_EDPDefaults(ConfigObject* object, const char* prefix) {
  ConfigObject__Define(object, prefix, "spu/edp", "on", "Extended double precision support");
  ConfigObject__Define(object, prefix, "spu/pipe/FPD/depth", "9", nullptr);
  ConfigObject__Define(object, prefix, "spu/pipe/FPD/stall", "0", nullptr);
  ConfigObject__Define(object, prefix, "spu/pipe/feature/dp-dual", "TRUE", nullptr);
  HazMat_SetDefaultsEDP(object, prefix);
}

uint32_t ZEM_ChipVersionPVR(uint32_t chip_version_code) {
  for (const ChipVersion& v : kChipVersions)
    if (v.code == chip_version_code) return v.pvr;
  return 0xFFFFFFFFu;
}

uint64_t ZEM_ChipVersionMFCValue1(const ZEM_VORN* chip) {
  const ChipVersion* v = ChipVersionOf(chip);
  return v ? v->mfc_value1 : ~0ull;
}

uint64_t ZEM_ChipVersionMFCValue2(const ZEM_VORN* chip) {
  const ChipVersion* v = ChipVersionOf(chip);
  return v ? v->mfc_value2 : ~0ull;
}
