#include "common/processor/config/psv_defaults.h"

#include <strings.h>

#include <unordered_map>

#include "common/processor/config/config_hooks.h"
#include "common/processor/config/config_internal.h"
#include "common/processor/config/config_object.h"
#include "common/utils/tracked_alloc.h"

// The chip's processor-type overrides.

PSV_entry* PSV_List = nullptr;

#define PTRACE(...) CONFIG_TRACE(DEBUG_PSV, "PSV", __VA_ARGS__)

namespace {

struct PSV_Row {
  const char* key;
  const char* value;
};

template <size_t N>
void PSV_DefineRows(const char* type_name, const PSV_Row (&rows)[N]) {
  for (const PSV_Row& r : rows) PSV_Define(type_name, r.key, r.value);
}

// Common values, cache part, in definition order.
const PSV_Row kCommonCacheRows[] = {
    {"cache/CPUsPerL1", "1"},
    {"cache/L1D/associativity", "2"},
    {"cache/L1D/block_size", "128"},
    {"cache/L1D/index_type", "FALSE"},
    {"cache/L1D/line_size", "128"},
    {"cache/L1D/push_queue_size", "0"},
    {"cache/L1D/rc_co_queue_size", "4"},
    {"cache/L1D/rep_mode", "LRU"},
    {"cache/L1D/size_in_bytes", "32K"},
    {"cache/L1I/associativity", "2"},
    {"cache/L1I/block_size", "128"},
    {"cache/L1I/line_size", "128"},
    {"cache/L1I/push_queue_size", "0"},
    {"cache/L1I/rc_co_queue_size", "4"},
    {"cache/L1I/rep_mode", "LRU"},
    {"cache/L1I/size_in_bytes", "32K"},
    {"cache/L1sPerL2", "4"},
    {"cache/L2/associativity", "8"},
    {"cache/L2/block_size", "128"},
    {"cache/L2/line_size", "128"},
    {"cache/L2/num_slices", "1"},
    {"cache/L2/push_queue_size", "4"},
    {"cache/L2/rc_co_queue_size", "6"},
    {"cache/L2/rep_mode", "LRU"},
    {"cache/L2/size_in_bytes", "1M"},
    {"cache/L1D/data_delay", "1"},
    {"cache/L1D/tag_delay", "1"},
    {"cache/L1I/data_delay", "1"},
    {"cache/L1I/tag_delay", "1"},
    {"cache/L2/data_delay", "9"},
    {"cache/L2/tag_delay", "2"},
    {"cache/L3/size_in_bytes", "0"},
    {"cache/L3/associativity", "0"},
    {"cache/L3/line_size", "0"},
    {"cache/L3/data_delay", "82"},
    {"cache/L3/tag_delay", "20"},
    {"cache/L3/push_queue_size", "4"},
    {"cache/L3/rc_co_queue_size", "6"},
    {"cache/L3/rep_mode", "LRU"},
    {"cache/bus_send_cmd_cycles", "1"},
    {"cache/no_bus_delay", "60"},
};

// Common values, processor keys, in definition order.
const PSV_Row kCommonProcessorRows[] = {
    {"processor/MSR_mask", "0x900000000000FF37"},
    {"processor/XER_mask", "0xFFFFFFFFFFFFFFFF"},
    {"processor/SRR1_mask", "0xD0000000583FFFB6"},
    {"processor/HSRR1_mask", "0xD00000005A3FFFB6"},
    {"processor/RSR_mask", "0xFFFFFFFFFFFFFFFF"},
    {"processor/RMR_mask", "0xFFFFFFFFFFFFFFFF"},
    {"processor/CIDR_mask", "0xFFFFFFFFFFFFFFFF"},
    {"processor/SLBE_vsid_mask", "0xFFFFFFFFFFFFFFFF"},
    {"processor/SLBE_esid_mask", "0x0000000000000000"},
    {"processor/real_mode_address_bits", "36"},
    {"processor/PIR_bits_for_thread", "1"},
    {"processor/pir_spr_number", "1023"},
    {"processor/pid_spr_number", "945"},
    {"processor/trig0_spr_number", "976"},
    {"processor/TLB_associativity", "4"},
    {"processor/TLB_repl_policy", "LRU"},
    {"processor/TLB_tlbie_clears_class", "FALSE"},
    {"processor/chip_version", "DD1.0"},
    {"processor/cpu_frequency", "2G"},
    {"processor/dERAT_depth", "2"},
    {"processor/iERAT_depth", "2"},
    {"processor/zorva_msr_bit", "0x30000000"},
    {"processor/floating_point_estimate_precision", "52"},
    {"processor/number_of_SLB_Entries", "64"},
    {"processor/number_of_TLB_entries", "1024"},
    {"processor/number_of_dERATs", "1"},
    {"processor/number_of_iERATs", "1"},
    {"processor/number_of_dERAT_entries", "32"},
    {"processor/number_of_iERAT_entries", "32"},
    {"processor/DERAT_mapped_large_page", "0"},
    {"processor/IERAT_mapped_large_page", "0"},
    {"processor/ierat_msr_mask", "0"},
    {"processor/derat_msr_mask", "0"},
    {"processor/number_of_threads", "1"},
    {"coherence_block_size", "128"},
    {"cache_block_size", "128"},
    {"processor/hid2_spr_number", "920"},
    {"processor/siar_spr_number", "796"},
    {"processor/timebase_frequency", "1/1"},
    {"processor/mask/SCOMC", "0xFFFFFFFF"},
    {"processor/mask/ESR", "0x8FBF0000"},
    {"processor/mask/TSCR", "0xF83D8000"},
    {"processor/mask/HIOR", "0x8003FFFFFFFFF000"},
    {"processor/mask/DABRX", "0x000000000000000F"},
    {"processor/mask/SDR1", "0xFFFFFFFFFFFC001F"},
};

// Common values of the processor options: the 41 that are on, then the 140
// that are off (FAKE_DISPATCHER and SHADOW_PS1 are no options of the option
// table and reach configuration objects as hidden keys only). The options
// of the table left out here resolve to "0" unless a processor type defines
// them.
const PSV_Row kCommonOptionRows[] = {
    {"processor_option/2BIT_SYNC", "TRUE"},
    {"processor_option/ATTN_STALL", "TRUE"},
    {"processor_option/BCCTR_CAN_DECREMENT_CTR", "TRUE"},
    {"processor_option/DEFINE_PAGE_SIZE_HID_LB", "TRUE"},
    {"processor_option/DIVW_CLEARS_RT0_31", "TRUE"},
    {"processor_option/GP_DSISR_BIT10", "TRUE"},
    {"processor_option/HID_CACHE_INHIBIT", "TRUE"},
    {"processor_option/INHIBITED_MEMORY_MUST_BE_ALIGNED", "TRUE"},
    {"processor_option/SUPPORTS_FLOATING_POINT", "TRUE"},
    {"processor_option/OPTIONAL_FLOATING", "TRUE"},
    {"processor_option/MTMSR_SUPPORTED", "TRUE"},
    {"processor_option/LQ_MUST_BE_EVEN", "TRUE"},
    {"processor_option/STQ_MUST_BE_EVEN", "TRUE"},
    {"processor_option/LQ_STQ_BAD_ATTRIBUTES_CAUSES_DSI", "TRUE"},
    {"processor_option/MCRXR_SUPPORTED", "TRUE"},
    {"processor_option/MFTB_SUPPORTED", "TRUE"},
    {"processor_option/MFOCRF_SUPPORTED", "TRUE"},
    {"processor_option/MTOCRF_SUPPORTED", "TRUE"},
    {"processor_option/FP_GRAPHICS_INSTRUCTIONS_SUPPORTED", "TRUE"},
    {"processor_option/FP_GENERAL_PURPOSE_INSTRUCTIONS_SUPPORTED", "TRUE"},
    {"processor_option/FP_SQRT_SUPPORTED", "TRUE"},
    {"processor_option/DCBF_EXTENDED_SUPPORTED", "TRUE"},
    {"processor_option/DCBTST_EXTENDED_SUPPORTED", "TRUE"},
    {"processor_option/DCBT_EXTENDED_SUPPORTED", "TRUE"},
    {"processor_option/WIMG_M_BIT_SUPPORTED", "TRUE"},
    {"processor_option/WIMG_W_BIT_SUPPORTED", "TRUE"},
    {"processor_option/CACHE_INHIBITED_LSWD_ARX", "TRUE"},
    {"processor_option/WRITE_THRU_LSWD_ARX", "TRUE"},
    {"processor_option/PAGE_ALLOW_PARTIAL_LOADS_ON_PAGE_CROSSINGS", "TRUE"},
    {"processor_option/SARNEL4_PLUS", "TRUE"},
    {"processor_option/POWERPC_V2", "TRUE"},
    {"processor_option/POWERPC_V2_MSR_LIMITS", "TRUE"},
    {"processor_option/SUPPORTS_RFID", "TRUE"},
    {"processor_option/DAR_BITS_ARE_DEFINED_FOR_ALIGNMENT_INTERRUPTS", "TRUE"},
    {"processor_option/RMSC_EXISTS", "TRUE"},
    {"processor_option/FORCE_DENORMS_TO_ZERO", "TRUE"},
    {"processor_option/ALLOW_TLBIA", "TRUE"},
    {"processor_option/DSISR_BITS_ARE_DEFINED_FOR_SEGMENT_FAULT_INTERRUPTS", "TRUE"},
    {"processor_option/EIEIO_SUPPORTED", "TRUE"},
    {"processor_option/FP_EXCEPTIONS_FORCE_FX", "TRUE"},
    {"processor_option/SEGMENT_INSTRS_USE_WHOLE_GRB", "TRUE"},
    {"processor_option/SP_Check_First_In_Mixed_Precision", "FALSE"},
    {"processor_option/ARITH_ZERO_HIGHER_BITS", "FALSE"},
    {"processor_option/TOVIKQNAN_MASK", "FALSE"},
    {"processor_option/FPRF_SET_FOR_SINGLE_PRECISION", "FALSE"},
    {"processor_option/M64IN32_ZERO_UPPERBIT", "FALSE"},
    {"processor_option/SC_IS_CONTEXT_SYNCHRONIZATION", "FALSE"},
    {"processor_option/DISABLE_UCODE", "FALSE"},
    {"processor_option/EPT_ENABLE", "FALSE"},
    {"processor_option/SUPPRESS_ERAT_REPORT", "FALSE"},
    {"processor_option/SUPPRESS_TLB_REPORT", "FALSE"},
    {"processor_option/MMUCR1_CSINV_BITS_SUPPORTED", "FALSE"},
    {"processor_option/IRPT_BIT_NOT_SET_IN_CRITICAL", "FALSE"},
    {"processor_option/MMU_DISABLED", "FALSE"},
    {"processor_option/FSL_MMU", "FALSE"},
    {"processor_option/ERAT_MANAGEMENT", "FALSE"},
    {"processor_option/PC_STICKY", "FALSE"},
    {"processor_option/SHADOW_TLB_ONLY_MODE", "FALSE"},
    {"processor_option/IGNORE_TLBS_FOR_WENDLO", "FALSE"},
    {"processor_option/IGNORE_ERATS_FOR_WENDLO", "FALSE"},
    {"processor_option/MARLWEN_FLOAT", "FALSE"},
    {"processor_option/DCBT_TH_8", "FALSE"},
    {"processor_option/DCBT_TH_11", "FALSE"},
    {"processor_option/DEFINE_PAGE_SIZE_OSTREL_FIXED", "FALSE"},
    {"processor_option/DIV_BY_ZERO_COPIES_RA", "FALSE"},
    {"processor_option/DOUBLE_BYTE_REVERSE_INSTS", "FALSE"},
    {"processor_option/FCTIW_SETS_RT0_31", "FALSE"},
    {"processor_option/FCTIW_SETS_RT1_31", "FALSE"},
    {"processor_option/FCTIW_DOUBLES", "FALSE"},
    {"processor_option/FCTID_SETS_FPRF_ZERO", "FALSE"},
    {"processor_option/VXCVI_SETS_FR_FI_ZERO", "FALSE"},
    {"processor_option/FP_WORD_VENDRY_ALIGNED", "FALSE"},
    {"processor_option/FP_WORD_UNALIGNED", "FALSE"},
    {"processor_option/FP_OVERFLOW_OE_OFF_SETS_FR", "FALSE"},
    {"processor_option/FP_OVERFLOW_LEAVES_FI_FR_ALONE", "FALSE"},
    {"processor_option/FP_OVF_OE0_CLEAR_FR_COND", "FALSE"},
    {"processor_option/FP_FI_BIT_DETERMINED_AFTER_ROUNDING", "FALSE"},
    {"processor_option/FXCC_FIELD_IN_XER", "FALSE"},
    {"processor_option/FXCC_ALWAYS_SET", "FALSE"},
    {"processor_option/WRITE_FXCC_IN_TAGS_INACTIVE", "FALSE"},
    {"processor_option/INVALID_SLB_IS_ZERO", "FALSE"},
    {"processor_option/LOAD_ALGEBRAIC_MUST_BE_CACHE_ENABLED", "FALSE"},
    {"processor_option/MTCRF_ALLOW_MULTIPLE_FIELDS", "FALSE"},
    {"processor_option/MULHW_DOUBLES", "FALSE"},
    {"processor_option/MULHW_ZEROS", "FALSE"},
    {"processor_option/DCR_INSTRUCTION_IS_NOP", "FALSE"},
    {"processor_option/DCR_INSTRUCTIONS_SUPPORTED", "FALSE"},
    {"processor_option/NO_DIRECT_STORE_SUPPORT", "FALSE"},
    {"processor_option/OMFCR_IGNORE", "FALSE"},
    {"processor_option/OMFCR_IGNORE_INVALID", "FALSE"},
    {"processor_option/OMFCR_ALLOW_MULTIPLE_FIELDS", "FALSE"},
    {"processor_option/OMFCR_BITS_ZERO", "FALSE"},
    {"processor_option/SUPPORTS_WIXEN", "FALSE"},
    {"processor_option/SUPPORTS_RFI", "FALSE"},
    {"processor_option/FLOATING_POINT_ALIGNMENT", "FALSE"},
    {"processor_option/PAGE_CROSS_ALIGNMENT", "FALSE"},
    {"processor_option/PAGE_CROSS_EXCEPTION_REPORT_EA_OF_SECOND_PAGE", "FALSE"},
    {"processor_option/WIMG_CHECK_ON_PAGE_CROSSINGS", "FALSE"},
    {"processor_option/PAGE_ALLOW_PARTIAL_STORES_ON_PAGE_CROSSINGS", "FALSE"},
    {"processor_option/POWERPC_V202", "FALSE"},
    {"processor_option/POWERPC_V203", "FALSE"},
    {"processor_option/POWERPC_V207", "FALSE"},
    {"processor_option/PROCESS_TRACE_EXCEPTIONS", "FALSE"},
    {"processor_option/RESERVATION_WRITE_THROUGH_CAUSES_EXCEPTION", "FALSE"},
    {"processor_option/SYNCHRONIZATION_W1_or_I1_CAUSES_EXCEPTION", "FALSE"},
    {"processor_option/RESERVE_MSR_WE_BIT", "FALSE"},
    {"processor_option/FREEZE_TIME_BASE_AND_DEC", "FALSE"},
    {"processor_option/FREEZE_TFMR_STATUS", "FALSE"},
    {"processor_option/HACOP_EXISTS", "FALSE"},
    {"processor_option/TAGS_ACTIVE", "FALSE"},
    {"processor_option/UNCACHED_FLOAT_DOUBLE_MUST_BE_ALIGNED", "FALSE"},
    {"processor_option/VMX_HANDLES_DENORMS", "FALSE"},
    {"processor_option/SUPPORT_NON_IEEE_MODE", "FALSE"},
    {"processor_option/NI_SQUASH_DENORM_INPUT", "FALSE"},
    {"processor_option/NI_SQUASH_DENORM_OUTPUT", "FALSE"},
    {"processor_option/NI_SQUASH_UNDERFLOW", "FALSE"},
    {"processor_option/WRITE_ONLY_SPR_IGNORE", "FALSE"},
    {"processor_option/XER_OC_BEHAVIOR", "FALSE"},
    {"processor_option/XER_DC_BEHAVIOR", "FALSE"},
    {"processor_option/STWCX_IGNORES_RC", "FALSE"},
    {"processor_option/WGATHER_ENABLED", "FALSE"},
    {"processor_option/POPCNTB", "FALSE"},
    {"processor_option/FENWOLD_EXTENSIONS", "FALSE"},
    {"processor_option/FENWOLD_CACHE_EXTENSIONS", "FALSE"},
    {"processor_option/SELECTABLE_ALIGNMENT_INTERRUPTS", "FALSE"},
    {"processor_option/ACCR_AND_FAILED_STORE_CONDITIONAL_MATCHES", "FALSE"},
    {"processor_option/ACCR_AND_ZERO_LENGTH_STRING_MATCHES", "FALSE"},
    {"processor_option/DABR_AND_FAILED_STORE_CONDITIONAL_MATCHES", "FALSE"},
    {"processor_option/DABR_AND_ZERO_LENGTH_STRING_MATCHES", "FALSE"},
    {"processor_option/DABR_AND_DCBZ_MATCHES", "FALSE"},
    {"processor_option/DABR_WITH_UNSUPPORTED_PRIVM_MATCHES", "FALSE"},
    {"processor_option/DSISR_BITS_ARE_DEFINED_FOR_ALIGNMENT_INTERRUPTS", "FALSE"},
    {"processor_option/FP_LOAD_STORE_DOUBLE_PAIR_INSTRUCTIONS_SUPPORTED", "FALSE"},
    {"processor_option/FP_FRE_SUPPORTED", "FALSE"},
    {"processor_option/FP_EXPTES_SUPPORTED", "FALSE"},
    {"processor_option/FP_LOGES_SUPPORTED", "FALSE"},
    {"processor_option/PIR_IS_WRITABLE", "FALSE"},
    {"processor_option/X_FORM_DSISR_SETTING_IS_D_FORM", "FALSE"},
    {"processor_option/D_FORM_DSISR_SETTING_IS_X_FORM", "FALSE"},
    {"processor_option/EXTERNAL_CONTROL_SUPPORTED", "FALSE"},
    {"processor_option/IGNORE_MODIFY_HYP_RESOURCE_IN_PRIVILEGE_STATE", "FALSE"},
    {"processor_option/IGNORE_HRFID_IN_NON_HYPERVISOR_STATE", "FALSE"},
    {"processor_option/LFIWAX_SUPPORTED", "FALSE"},
    {"processor_option/LFIWZX_SUPPORTED", "FALSE"},
    {"processor_option/RESERVATION_LOST_WHEN_R_C_CHANGED", "FALSE"},
    {"processor_option/RESERVATION_LOST_FOR_DCBF", "FALSE"},
    {"processor_option/STWCX_SUCCEEDS_WHEN_ADDRESSES_DIFFER", "FALSE"},
    {"processor_option/CHECK_RESERVATION_BEFORE_TRANSLATION", "FALSE"},
    {"processor_option/CACHE_INHIBITED_LSWD_ARX_CAUSE_DSI", "FALSE"},
    {"processor_option/SARNEL7_ALIGNMENT_INTERRUPTS", "FALSE"},
    {"processor_option/CONFIG_LE_REVERSE_REG", "FALSE"},
    {"processor_option/LQ_STQ_SUPPORTED", "FALSE"},
    {"processor_option/LQ_STQ_BACKUP_ON_ODD", "FALSE"},
    {"processor_option/TGCC_EVEN_IF_NOT_TAGS_ACTIVE", "FALSE"},
    {"processor_option/FXCC_FOR_SELECTED_OPS", "FALSE"},
    {"processor_option/ICREAD_SUPPORTED", "FALSE"},
    {"processor_option/DCREAD_SUPPORTED", "FALSE"},
    {"processor_option/ICBT_262_SUPPORTED", "FALSE"},
    {"processor_option/STOP_ON_ILLEGAL_INSTRUCTION", "FALSE"},
    {"processor_option/STOP_ON_UNCOMMON_EXCEPTION", "FALSE"},
    {"processor_option/ATTN_STOP", "FALSE"},
    {"processor_option/KNOW_OR_NOP", "FALSE"},
    {"processor_option/KNOW_ORI_NOP", "FALSE"},
    {"processor_option/ICREAD_IS_SIM_SUPPORT", "FALSE"},
    {"processor_option/OMFCR_DOUBLES_NIBBLE", "FALSE"},
    {"processor_option/INVALID_SR_IS_ZERO", "FALSE"},
    {"processor_option/FP_TRUNCATE_OVERFLOW_EXPONENT", "FALSE"},
    {"processor_option/SP_OPS_WITH_DP_EXPO_OUT_OF_RANGE_RETURN_DEFAULT_NAN", "FALSE"},
    {"processor_option/SP_DETERMINED_BY_EXPONENT", "FALSE"},
    {"processor_option/LOADS_STORES_CROSSING_4K_BOUNDARY_CAUSE_ALIGNMENT_EXCEPTION", "FALSE"},
    {"processor_option/LOAD_STORE_MULTIPLE_MUST_BE_NATURALLY_ALIGNED", "FALSE"},
    {"processor_option/LOADS_STORES_CROSSING_4K_BOUNDING_SAME_WIMG_ONLY", "FALSE"},
    {"processor_option/ALIGNMENT_INTERRUPT_FOR_FLOAT_LOAD_CROSSING_32_BYTE_BOUNDARY", "FALSE"},
    {"processor_option/CONFIG_NO_WIMG_RC_CHANGE", "FALSE"},
    {"processor_option/PP_IS_3_BITS", "FALSE"},
    {"processor_option/NO_INVALID_FORM_LSXXX_INST", "FALSE"},
    {"processor_option/SUPPORTS_TLBIE_IS", "FALSE"},
    {"processor_option/RFC2141_TLBIE_FORM", "FALSE"},
    {"processor_option/TLBSX_EXTENDED", "FALSE"},
    {"processor_option/FAKE_DISPATCHER", "FALSE"},
    {"processor_option/SHADOW_PS1", "FALSE"},
};

// Overrides of the processor type "vessik".
const PSV_Row kVessikRows[] = {
    {"processor/initial/PVR", "0x00087100"},
    {"processor/MSR_mask", "0x0405FF77"},
    {"processor/XER_mask", "0xE000FF7F"},
    {"processor/SRR1_mask", "0xFFFDFFFF"},
    {"processor/mask/WPAR", "0xFFFFFFE1"},
    {"processor/real_mode_address_bits", "40"},
    {"processor_option/2BIT_SYNC", "FALSE"},
    {"processor_option/MARLWEN_FLOAT", "TRUE"},
    {"processor_option/BCCTR_CAN_DECREMENT_CTR", "FALSE"},
    {"processor_option/DEFINE_PAGE_SIZE_HID_LB", "FALSE"},
    {"processor_option/DIVW_CLEARS_RT0_31", "FALSE"},
    {"processor_option/GP_DSISR_BIT10", "FALSE"},
    {"processor_option/HID_CACHE_INHIBIT", "FALSE"},
    {"processor_option/INHIBITED_MEMORY_MUST_BE_ALIGNED", "FALSE"},
    {"processor_option/NO_DIRECT_STORE_SUPPORT", "TRUE"},
    {"processor_option/SUPPORTS_FLOATING_POINT", "TRUE"},
    {"processor_option/OPTIONAL_FLOATING", "TRUE"},
    {"processor_option/SARNEL4_PLUS", "FALSE"},
    {"processor_option/POWERPC_V2", "FALSE"},
    {"processor_option/SUPPORTS_RFI", "TRUE"},
    {"processor_option/DSISR_BITS_ARE_DEFINED_FOR_ALIGNMENT_INTERRUPTS", "TRUE"},
    {"processor_option/RESERVE_MSR_WE_BIT", "FALSE"},
    {"processor_option/RMSC_EXISTS", "FALSE"},
    {"processor_option/SUPPORT_NON_IEEE_MODE", "TRUE"},
    {"processor_option/NI_SQUASH_UNDERFLOW", "TRUE"},
    {"processor_option/FP_RE_MARLWEN_LIKE", "TRUE"},
    {"processor/cpu_frequency", "115000K"},
    {"processor/number_of_TLB_entries", "128"},
    {"processor/TLB_associativity", "2"},
    {"processor/TLB_tlbie_clears_class", "TRUE"},
    {"processor/siar_spr_number", "955"},
    {"coherence_block_size", "32"},
    {"cache_block_size", "32"},
    {"cache/L1D/associativity", "8"},
    {"cache/L1D/block_size", "32"},
    {"cache/L1D/line_size", "32"},
    {"cache/L1I/associativity", "8"},
    {"cache/L1I/block_size", "32"},
    {"cache/L1I/line_size", "32"},
    {"cache/L1sPerL2", "1"},
    {"cache/L2/associativity", "4"},
    {"cache/L2/block_size", "32"},
    {"cache/L2/line_size", "32"},
    {"cache/L2/size_in_bytes", "128K"},
};

// Overrides of a 64-bit two-thread processor type.
const PSV_Row kTypeRows[] = {
    {"processor/initial/PVR", "0x003E0200"},
    {"processor/MSR_mask", "0xD00000000200FFBF"},
    {"processor/ierat_msr_mask", "0x5000000000000020"},
    {"processor/derat_msr_mask", "0x5000000000000010"},
    {"processor/XER_mask", "0xFFFFFFFFFFFFFFFF"},
    {"processor/SRR1_mask", "0xD00000005A3FFFBF"},
    {"processor/HSRR1_mask", "0xD00000005A3FFFBF"},
    {"processor/SLBE_vsid_mask", "0x0FFFFFFF00000000"},
    {"processor/real_mode_address_bits", "46"},
    {"processor/number_of_storage_keys", "8"},
    {"processor/mask/SRR0", "0xFFFFFFFFFFFFFFFC"},
    {"processor/mask/HSRR0", "0xFFFFFFFFFFFFFFFC"},
    {"processor/mask/TSRL", "0x00000000000FFFFF"},
    {"processor/mask/TSCR", "0xFFFFFFFF"},
    {"processor/mask/HMEER", "0xFFFFFC0000000000"},
    {"processor/mask/CFAR", "0xFFFFFFFFFFFFFFFF"},
    {"processor/mask/MMCRA", "0xFFFFF0000000000E"},
    {"processor/mask/PMC5", "0x00000000FFFFFFFF"},
    {"processor/mask/PMC6", "0x00000000FFFFFFFF"},
    {"processor/mask/MMCRH", "0x00000000FFFFFFFF"},
    {"processor/mask/SCOMC", "0xFF"},
    {"processor/mask/DSCR", "0x000000000000000F"},
    {"processor/mask/RMOR", "0x3FFFFFFFFFFFFFFF"},
    {"processor/mask/HRMOR", "0x3FFFFFFFFFFFFFFF"},
    {"processor/mask/LPIDR", "0x000003FF"},
    {"processor_option/2BIT_SYNC", "TRUE"},
    {"processor_option/BCCTR_CAN_DECREMENT_CTR", "TRUE"},
    {"processor_option/DEFINE_PAGE_SIZE_OSTREL_FIXED", "TRUE"},
    {"processor_option/DEFINE_PAGE_SIZE_HID_LB", "FALSE"},
    {"processor_option/DIVW_CLEARS_RT0_31", "TRUE"},
    {"processor_option/FCTIW_SETS_RT0_31", "TRUE"},
    {"processor_option/FXCC_FIELD_IN_XER", "TRUE"},
    {"processor_option/FXCC_FOR_SELECTED_OPS", "TRUE"},
    {"processor_option/GP_DSISR_BIT10", "TRUE"},
    {"processor_option/HID_CACHE_INHIBIT", "TRUE"},
    {"processor_option/INHIBITED_MEMORY_MUST_BE_ALIGNED", "TRUE"},
    {"processor_option/INVALID_SLB_IS_ZERO", "TRUE"},
    {"processor_option/MTCRF_ALLOW_MULTIPLE_FIELDS", "TRUE"},
    {"processor_option/OMFCR_IGNORE", "TRUE"},
    {"processor_option/MULHW_DOUBLES", "TRUE"},
    {"processor_option/SUPPORTS_FLOATING_POINT", "TRUE"},
    {"processor_option/OPTIONAL_FLOATING", "TRUE"},
    {"processor_option/SARNEL4_PLUS", "TRUE"},
    {"processor_option/POWERPC_V2", "TRUE"},
    {"processor_option/POWERPC_V2_MSR_LIMITS", "TRUE"},
    {"processor_option/POWERPC_V202", "TRUE"},
    {"processor_option/POWERPC_V203", "TRUE"},
    {"processor_option/SUPPORTS_RFI", "FALSE"},
    {"processor_option/DSISR_BITS_ARE_DEFINED_FOR_ALIGNMENT_INTERRUPTS", "FALSE"},
    {"processor_option/PROCESS_TRACE_EXCEPTIONS", "TRUE"},
    {"processor_option/RESERVATION_WRITE_THROUGH_CAUSES_EXCEPTION", "TRUE"},
    {"processor_option/RMSC_EXISTS", "TRUE"},
    {"processor_option/STWCX_IGNORES_RC", "TRUE"},
    {"processor_option/WIMG_W_BIT_SUPPORTED", "FALSE"},
    {"processor_option/MCRXR_SUPPORTED", "FALSE"},
    {"processor_option/LQ_STQ_SUPPORTED", "TRUE"},
    {"processor_option/LQ_MUST_BE_EVEN", "FALSE"},
    {"processor_option/STQ_MUST_BE_EVEN", "FALSE"},
    {"processor_option/LQ_STQ_BACKUP_ON_ODD", "TRUE"},
    {"processor_option/TAGS_ACTIVE", "TRUE"},
    {"processor_option/TGCC_EVEN_IF_NOT_TAGS_ACTIVE", "TRUE"},
    {"processor_option/VMX_HANDLES_DENORMS", "TRUE"},
    {"processor_option/WRITE_ONLY_SPR_IGNORE", "TRUE"},
    {"processor_option/PIR_IS_WRITABLE", "TRUE"},
    {"processor_option/ALLOW_TLBIA", "FALSE"},
    {"processor_option/POPCNTB", "TRUE"},
    {"processor_option/DSISR_BITS_ARE_DEFINED_FOR_SEGMENT_FAULT_INTERRUPTS", "FALSE"},
    {"processor_option/LFIWAX_SUPPORTED", "TRUE"},
    {"processor_option/CACHE_INHIBITED_LSWD_ARX_CAUSE_DSI", "TRUE"},
    {"processor_option/FP_FRE_SUPPORTED", "TRUE"},
    {"processor_option/FP_LOAD_STORE_DOUBLE_PAIR_INSTRUCTIONS_SUPPORTED", "TRUE"},
    {"processor_option/INVALID_SR_IS_ZERO", "TRUE"},
    {"processor_option/CONFIG_NO_WIMG_RC_CHANGE", "FALSE"},
    {"processor_option/PP_IS_3_BITS", "TRUE"},
    {"processor/TLB_repl_policy", "random"},
    {"processor/number_of_dERAT_entries", "128"},
    {"processor/number_of_iERAT_entries", "128"},
    {"processor/number_of_threads", "2"},
    {"coherence_block_size", "128"},
    {"cache_block_size", "128"},
    {"cache/L1I/associativity", "4"},
    {"cache/L1I/block_size", "128"},
    {"cache/L1I/line_size", "128"},
    {"cache/L1I/rep_mode", "LRU"},
    {"cache/L1I/size_in_bytes", "64K"},
    {"cache/L1sPerL2", "4"},
    {"cache/L1D/associativity", "8"},
    {"cache/L1D/block_size", "128"},
    {"cache/L1D/line_size", "128"},
    {"cache/L1D/rep_mode", "LRU"},
    {"cache/L1D/size_in_bytes", "64K"},
    {"cache/L2/associativity", "8"},
    {"cache/L2/block_size", "128"},
    {"cache/L2/line_size", "128"},
    {"cache/L2/num_slices", "1"},
    {"cache/L2/rep_mode", "PERFECT_LRU"},
    {"cache/L2/size_in_bytes", "4M"},
    {"cache/L3/size_in_bytes", "32M"},
    {"cache/L3/associativity", "16"},
    {"cache/L3/line_size", "128"},
    {"processor_option/SEGMENT_INSTRS_USE_WHOLE_GRB", "FALSE"},
    {"processor_option/ALLOW_SC00_FORM", "TRUE"},
    {"processor_option/FP_RE_SARNEL6_LIKE", "TRUE"},
    {"processor_option/HYPER_HILE", "TRUE"},
    {"processor_option/HYPER_RESOURCE_HID0", "TRUE"},
    {"processor_option/LSWX_SHORTENED", "TRUE"},
    {"processor_option/MSR_US_BIT", "TRUE"},
    {"processor_option/USPRG3_RO", "TRUE"},
    {"processor_option/AMR_16KEYS", "TRUE"},
    {"processor_option/SUPPRESS_PTE_RC_FOR_ISI", "TRUE"},
};

}  // namespace

namespace {

// The entries by key, case-insensitively (as the list is searched), so that
// a lookup does not walk the list; the keys are the entries' own.
struct CaseHash {
  size_t operator()(const char* text) const { return Config_KeyHash(text); }
};
struct CaseEqual {
  bool operator()(const char* a, const char* b) const { return strcasecmp(a, b) == 0; }
};
std::unordered_map<const char*, PSV_entry*, CaseHash, CaseEqual>& EntryIndex() {
  static std::unordered_map<const char*, PSV_entry*, CaseHash, CaseEqual> index;
  return index;
}

}  // namespace

PSV_entry* PSV_FindEntry(const char* key) {
  if (!key) return nullptr;
  auto& index = EntryIndex();
  auto found = index.find(key);
  return found == index.end() ? nullptr : found->second;
}

void PSV_Define(const char* type_name, const char* key, const char* value) {
  if (!key) return;
  PSV_entry* e = PSV_FindEntry(key);
  if (!e) {
    e = static_cast<PSV_entry*>(Tracked_Calloc(sizeof(PSV_entry), sizeof(PSV_entry),
                                               "struct PSV_entry", __FILE__, __LINE__));
    if (!e) return;
    e->key = key;
    e->next = PSV_List;
    PSV_List = e;
    EntryIndex().emplace(e->key, e);
    PTRACE("Create new PSV property: %s", key);
  }
  if (!type_name) {
    e->common_value = value;
    PTRACE("Define common value for %s: %s", key, Config_Text(value));
    return;
  }
  for (PSV_specific_entry* s = e->specifics; s; s = s->next) {
    if (strcasecmp(s->type_name, type_name) == 0) {
      PTRACE("Override property %s for %s: replace %s with %s", key, type_name,
             Config_Text(s->value), Config_Text(value));
      s->value = value;
      return;
    }
  }
  auto* s = static_cast<PSV_specific_entry*>(
      Tracked_Calloc(sizeof(PSV_specific_entry), sizeof(PSV_specific_entry),
                     "struct PSV_specific_entry", __FILE__, __LINE__));
  if (!s) return;
  s->type_name = type_name;
  s->value = value;
  s->next = e->specifics;
  e->specifics = s;
  PTRACE("New value for property %s for %s: %s", key, type_name, Config_Text(value));
}

const char* Search_PSV_Value(const char* type_name, const char* key) {
  PSV_entry* e = PSV_FindEntry(key);
  if (!e) {
    PTRACE("Search_PSV_Value(%s,%s) not found", Config_Text(type_name), Config_Text(key));
    return "0";
  }
  if (type_name) {
    for (PSV_specific_entry* s = e->specifics; s; s = s->next) {
      if (strcasecmp(s->type_name, type_name) == 0) {
        PTRACE("Search_PSV_Value(%s,%s) -> %s", type_name, key, Config_Text(s->value));
        return s->value;
      }
    }
  }
  PTRACE("Search_PSV_Value(%s,%s) -> %s (*)", Config_Text(type_name), key,
         Config_Text(e->common_value));
  return e->common_value;
}

void PSV_DefineDefaults(ConfigObject* object, const char* prefix) {
  const char* type = ConfigObject__Query(object, "processor/type");
  for (PSV_entry* e = PSV_List; e; e = e->next)
    ConfigObject__DefineDefault(object, prefix, e->key, Search_PSV_Value(type, e->key), nullptr);
}

void PSV_DefineCacheDefaults() { PSV_DefineRows(nullptr, kCommonCacheRows); }

void PSV_DefineCommonDefaults() {
  PSV_DefineCacheDefaults();
  PSV_DefineRows(nullptr, kCommonProcessorRows);
  PSV_DefineRows(nullptr, kCommonOptionRows);
}

void PSV_DefineVessikDefaults() { PSV_DefineRows("vessik", kVessikRows); }

void PSV_DefineTypeDefaults(const char* type_name) { PSV_DefineRows(type_name, kTypeRows); }

void PSV_Init() {
  PSV_DefineCommonDefaults();
  Config_Hooks.chip.processor_defaults("dulvar");
}
