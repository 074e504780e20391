#include "common/processor/config/sim_options.h"

#include <cstring>
#include <strings.h>

#include "common/common/runtime/callback.h"
#include "common/processor/config/config_hooks.h"
#include "common/processor/config/config_internal.h"
#include "common/processor/config/config_object.h"
#include "common/processor/config/config_parse.h"
#include "common/processor/config/psv_defaults.h"
#include "common/utils/text_writer.h"

// Defaults of the neighbouring modules.

// In index order.
const ProcessorOption Processor_OptionTable[PROCESSOR_OPTION_ROWS + 1] = {
    {0, "ALLOW_TLBIA",
     "allow tlbia instructions"},
    {1, "SP_Check_First_In_Mixed_Precision",
     "Is the single-precision operand checked first in mixed-precision operations?"},
    {2, "ARITH_ZERO_HIGHER_BITS",
     "Do arithmetic instructions zero the higher bits of the result?"},
    {3, "TOVIKQNAN_MASK",
     "Is the TOVIK QNaN mask applied to floating point results?"},
    {4, "FPRF_SET_FOR_SINGLE_PRECISION",
     "Is FPRF set for single-precision results?"},
    {5, "M64IN32_ZERO_UPPERBIT",
     "Is the upper bit zeroed for 64-bit operations in 32-bit mode?"},
    {6, "SC_IS_CONTEXT_SYNCHRONIZATION",
     "Is sc context synchronizing?"},
    {7, "DISABLE_UCODE",
     "Is the microcode disabled?"},
    {8, "EPT_ENABLE",
     "Is EPT enabled?"},
    {9, "SUPPRESS_ERAT_REPORT",
     "Should ERAT reports be suppressed?"},
    {10, "SUPPRESS_TLB_REPORT",
     "Should TLB reports be suppressed?"},
    {11, "MMUCR1_CSINV_BITS_SUPPORTED",
     "Are the CSINV bits of MMUCR1 supported?"},
    {12, "IRPT_BIT_NOT_SET_IN_CRITICAL",
     "Is the IRPT bit left clear for critical interrupts?"},
    {13, "MMU_DISABLED",
     "Should we disable the MMU and just use EA=RA?"},
    {14, "FSL_MMU",
     "Is the FSL MMU used?"},
    {15, "ERAT_MANAGEMENT",
     "Is the ERAT managed by software?"},
    {16, "PC_STICKY",
     "Whether 0~31 bits of PC are kept unchanged after the machine is switched from 64-bit mode to 32-bit mode?"},
    {17, "SHADOW_TLB_ONLY_MODE",
     "Is the TLB used in shadow mode only?"},
    {18, "IGNORE_TLBS_FOR_WENDLO",
     "Are TLB instructions ignored for WENDLO?"},
    {19, "IGNORE_ERATS_FOR_WENDLO",
     "Are ERAT instructions ignored for WENDLO?"},
    {20, "2BIT_SYNC",
     "Does the sync instruction have a 2-bit L field?"},
    {21, "MARLWEN_FLOAT",
     "Does floating point behave as on MARLWEN?"},
    {22, "BCCTR_CAN_DECREMENT_CTR",
     "Can bcctr decrement the CTR?"},
    {23, "DCBT_TH_8",
     "Is the dcbt TH value 8 supported?"},
    {24, "DCBT_TH_11",
     "Is the dcbt TH value 11 supported?"},
    {25, "DEFINE_PAGE_SIZE_OSTREL_FIXED",
     "Is the page size fixed as on OSTREL?"},
    {26, "DEFINE_PAGE_SIZE_HID_LB",
     "Is the large page size defined by the HID LB field?"},
    {27, "DIVW_CLEARS_RT0_31",
     "Does divw clear bits 0-31 of RT?"},
    {28, "DIV_BY_ZERO_COPIES_RA",
     "Does a divide by zero copy RA to RT?"},
    {29, "DOUBLE_BYTE_REVERSE_INSTS",
     "Are the doubleword byte-reverse instructions supported?"},
    {30, "FCTIW_SETS_RT0_31",
     "Does fctiw set bits 0-31 of RT?"},
    {31, "FCTIW_SETS_RT1_31",
     "Does fctiw set bits 1-31 of RT?"},
    {32, "FCTIW_DOUBLES",
     "Does fctiw work on doubles?"},
    {33, "FCTID_SETS_FPRF_ZERO",
     "Does fctid set FPRF to zero?"},
    {34, "VXCVI_SETS_FR_FI_ZERO",
     "Does VXCVI set FR and FI to zero?"},
    {35, "FP_WORD_VENDRY_ALIGNED",
     "Must floating point word accesses be aligned as on VENDRY?"},
    {36, "FP_WORD_UNALIGNED",
     "Are unaligned floating point word accesses allowed?"},
    {37, "FP_OVERFLOW_OE_OFF_SETS_FR",
     "Does a floating point overflow with OE off set FR?"},
    {38, "FP_OVERFLOW_LEAVES_FI_FR_ALONE",
     "Does a floating point overflow leave FI and FR alone?"},
    {39, "FP_OVF_OE0_CLEAR_FR_COND",
     "Does a floating point overflow with OE=0 clear FR conditionally?"},
    {40, "FP_FI_BIT_DETERMINED_AFTER_ROUNDING",
     "Is the FI bit determined after rounding?"},
    {41, "FXCC_FIELD_IN_XER",
     "Is there an FXCC field in the XER?"},
    {42, "FXCC_ALWAYS_SET",
     "Is FXCC always set?"},
    {43, "WRITE_FXCC_IN_TAGS_INACTIVE",
     "Is FXCC written while tags are inactive?"},
    {44, "GP_DSISR_BIT10",
     "Is DSISR bit 10 set for this interrupt?"},
    {45, "HID_CACHE_INHIBIT",
     "Is caching inhibited by a HID bit?"},
    {46, "INHIBITED_MEMORY_MUST_BE_ALIGNED",
     "Must inhibited memory accesses be aligned?"},
    {47, "INVALID_SLB_IS_ZERO",
     "Does an invalid SLB entry read as zero?"},
    {48, "LOAD_ALGEBRAIC_MUST_BE_CACHE_ENABLED",
     "Must algebraic loads be to cache-enabled storage?"},
    {49, "MTCRF_ALLOW_MULTIPLE_FIELDS",
     "Can mtcrf write multiple fields?"},
    {50, "MULHW_DOUBLES",
     "Does mulhw work on doubles?"},
    {51, "MULHW_ZEROS",
     "Does mulhw zero the upper word?"},
    {52, "DCR_INSTRUCTION_IS_NOP",
     "Are the DCR instructions no-ops?"},
    {53, "DCR_INSTRUCTIONS_SUPPORTED",
     "Are the DCR instructions supported?"},
    {54, "NO_DIRECT_STORE_SUPPORT",
     "Is there no direct-store support?"},
    {55, "OMFCR_IGNORE",
     "Is the OMFCR ignored?"},
    {56, "OMFCR_IGNORE_INVALID",
     "Is an invalid OMFCR ignored?"},
    {57, "OMFCR_ALLOW_MULTIPLE_FIELDS",
     "Can the OMFCR select multiple fields?"},
    {58, "OMFCR_BITS_ZERO",
     "Are the OMFCR bits zero?"},
    {59, "SUPPORTS_FLOATING_POINT",
     "Do we support the floating point instructions?"},
    {60, "SUPPORTS_WIXEN",
     "Is WIXEN supported?"},
    {61, "OPTIONAL_FLOATING",
     "Are the optional floating point instructions supported?"},
    {62, "SUPPORTS_RFI",
     "Is rfi supported?"},
    {63, "SUPPORTS_RFID",
     "Is rfid supported?"},
    {64, "FLOATING_POINT_ALIGNMENT",
     "Do floating point accesses check alignment?"},
    {65, "PAGE_CROSS_ALIGNMENT",
     "Do accesses crossing a page take an alignment interrupt?"},
    {66, "PAGE_CROSS_EXCEPTION_REPORT_EA_OF_SECOND_PAGE",
     "Does a page-crossing exception report the EA of the second page?"},
    {67, "WIMG_CHECK_ON_PAGE_CROSSINGS",
     "Is WIMG checked on page crossings?"},
    {68, "PAGE_ALLOW_PARTIAL_LOADS_ON_PAGE_CROSSINGS",
     "Are partial loads allowed on page crossings?"},
    {69, "PAGE_ALLOW_PARTIAL_STORES_ON_PAGE_CROSSINGS",
     "Are partial stores allowed on page crossings?"},
    {70, "SARNEL4_PLUS",
     "Is this a SARNEL4 or later processor?"},
    {71, "POWERPC_V2",
     "Is this a PowerPC version 2 processor?"},
    {72, "POWERPC_V2_MSR_LIMITS",
     "Are the PowerPC version 2 MSR limits applied?"},
    {73, "POWERPC_V202",
     "Is this a PowerPC version 2.02 processor?"},
    {74, "POWERPC_V203",
     "Is this a PowerPC version 2.03 processor?"},
    {75, "POWERPC_V207",
     "Is this a PowerPC version 2.07 processor?"},
    {77, "PROCESS_TRACE_EXCEPTIONS",
     "Are trace exceptions processed?"},
    {78, "RESERVATION_WRITE_THROUGH_CAUSES_EXCEPTION",
     "Does a reservation on write-through storage cause an exception?"},
    {79, "SYNCHRONIZATION_W1_or_I1_CAUSES_EXCEPTION",
     "Does synchronization on W=1 or I=1 storage cause an exception?"},
    {80, "RESERVE_MSR_WE_BIT",
     "Is the MSR WE bit reserved?"},
    {81, "FREEZE_TIME_BASE_AND_DEC",
     "Are the time base and decrementer frozen?"},
    {82, "FREEZE_TFMR_STATUS",
     "Is the TFMR status frozen?"},
    {83, "RMSC_EXISTS",
     "Does the RMSC exist?"},
    {84, "HACOP_EXISTS",
     "Does the HACOP exist?"},
    {85, "TAGS_ACTIVE",
     "Are tags active?"},
    {86, "UNCACHED_FLOAT_DOUBLE_MUST_BE_ALIGNED",
     "Must uncached floating point doubles be aligned?"},
    {87, "VMX_HANDLES_DENORMS",
     "Does VMX handle denormals?"},
    {88, "FORCE_DENORMS_TO_ZERO",
     "Are denormals forced to zero?"},
    {89, "SUPPORT_NON_IEEE_MODE",
     "Is the non-IEEE mode supported?"},
    {90, "NI_SQUASH_DENORM_INPUT",
     "Are denormal inputs squashed in non-IEEE mode?"},
    {91, "NI_SQUASH_DENORM_OUTPUT",
     "Are denormal outputs squashed in non-IEEE mode?"},
    {92, "NI_SQUASH_UNDERFLOW",
     "Is underflow squashed in non-IEEE mode?"},
    {93, "WRITE_ONLY_SPR_IGNORE",
     "Are writes to write-only SPRs ignored?"},
    {94, "XER_OC_BEHAVIOR",
     "Does the XER OC behave as specified?"},
    {95, "XER_DC_BEHAVIOR",
     "Does the XER DC behave as specified?"},
    {96, "STWCX_IGNORES_RC",
     "Does stwcx. ignore Rc?"},
    {97, "WGATHER_ENABLED",
     "Is write gathering enabled?"},
    {98, "POPCNTB",
     "Is popcntb supported?"},
    {99, "FENWOLD_EXTENSIONS",
     "Are the FENWOLD extensions supported?"},
    {100, "FENWOLD_CACHE_EXTENSIONS",
     "Are the FENWOLD cache extensions supported?"},
    {101, "SELECTABLE_ALIGNMENT_INTERRUPTS",
     "Are alignment interrupts selectable?"},
    {102, "ACCR_AND_FAILED_STORE_CONDITIONAL_MATCHES",
     "Does the ACCR match a failed store conditional?"},
    {103, "ACCR_AND_ZERO_LENGTH_STRING_MATCHES",
     "Does the ACCR match a zero-length string?"},
    {104, "MFOCRF_SUPPORTED",
     "Is mfocrf supported?"},
    {105, "MTOCRF_SUPPORTED",
     "Is mtocrf supported?"},
    {106, "DABR_AND_FAILED_STORE_CONDITIONAL_MATCHES",
     "Does the DABR match a failed store conditional?"},
    {107, "DABR_AND_ZERO_LENGTH_STRING_MATCHES",
     "Does the DABR match a zero-length string?"},
    {108, "DABR_AND_DCBZ_MATCHES",
     "Does the DABR match dcbz?"},
    {109, "DABR_WITH_UNSUPPORTED_PRIVM_MATCHES",
     "Does the DABR match with an unsupported PRIVM?"},
    {110, "DSISR_BITS_ARE_DEFINED_FOR_ALIGNMENT_INTERRUPTS",
     "Are DSISR bits defined for alignment interrupts?"},
    {111, "DAR_BITS_ARE_DEFINED_FOR_ALIGNMENT_INTERRUPTS",
     "Are DAR bits defined for alignment interrupts?"},
    {112, "FP_GRAPHICS_INSTRUCTIONS_SUPPORTED",
     "Are the floating point graphics instructions supported?"},
    {113, "FP_GENERAL_PURPOSE_INSTRUCTIONS_SUPPORTED",
     "Are the floating point general purpose instructions supported?"},
    {114, "FP_LOAD_STORE_DOUBLE_PAIR_INSTRUCTIONS_SUPPORTED",
     "Are the floating point load/store double pair instructions supported?"},
    {115, "FP_FRE_SUPPORTED",
     "Is fre supported?"},
    {116, "FP_SQRT_SUPPORTED",
     "Is fsqrt supported?"},
    {117, "FP_EXPTES_SUPPORTED",
     "Is the floating point exponent test supported?"},
    {118, "FP_LOGES_SUPPORTED",
     "Is the floating point log estimate supported?"},
    {119, "MTMSR_SUPPORTED",
     "Is mtmsr supported?"},
    {120, "PIR_IS_WRITABLE",
     "Is the PIR writable?"},
    {121, "WIMG_M_BIT_SUPPORTED",
     "Is the WIMG M bit supported?"},
    {122, "WIMG_W_BIT_SUPPORTED",
     "Is the WIMG W bit supported?"},
    {123, "X_FORM_DSISR_SETTING_IS_D_FORM",
     "Is the X-form DSISR setting that of the D-form?"},
    {124, "D_FORM_DSISR_SETTING_IS_X_FORM",
     "Is the D-form DSISR setting that of the X-form?"},
    {125, "DCBF_EXTENDED_SUPPORTED",
     "Is the extended dcbf supported?"},
    {126, "DCBT_EXTENDED_SUPPORTED",
     "Is the extended dcbt supported?"},
    {127, "DCBTST_EXTENDED_SUPPORTED",
     "Is the extended dcbtst supported?"},
    {128, "EXTERNAL_CONTROL_SUPPORTED",
     "Is external control supported?"},
    {129, "IGNORE_MODIFY_HYP_RESOURCE_IN_PRIVILEGE_STATE",
     "Are modifications of hypervisor resources in privileged state ignored?"},
    {130, "IGNORE_HRFID_IN_NON_HYPERVISOR_STATE",
     "Is hrfid ignored outside hypervisor state?"},
    {131, "LFIWAX_SUPPORTED",
     "Is lfiwax supported?"},
    {132, "LFIWZX_SUPPORTED",
     "Is lfiwzx supported?"},
    {133, "MCRXR_SUPPORTED",
     "Is mcrxr supported?"},
    {134, "MFTB_SUPPORTED",
     "Is mftb supported?"},
    {135, "RESERVATION_LOST_WHEN_R_C_CHANGED",
     "Is the reservation lost when R or C changes?"},
    {136, "RESERVATION_LOST_FOR_DCBF",
     "Is the reservation lost for dcbf?"},
    {137, "STWCX_SUCCEEDS_WHEN_ADDRESSES_DIFFER",
     "Does stwcx. succeed when the addresses differ?"},
    {138, "CHECK_RESERVATION_BEFORE_TRANSLATION",
     "Is the reservation checked before translation?"},
    {139, "CACHE_INHIBITED_LSWD_ARX",
     "Are cache-inhibited lswx/lwarx allowed?"},
    {140, "CACHE_INHIBITED_LSWD_ARX_CAUSE_DSI",
     "Do cache-inhibited lswx/lwarx cause a DSI?"},
    {141, "WRITE_THRU_LSWD_ARX",
     "Are write-through lswx/lwarx allowed?"},
    {142, "SARNEL7_ALIGNMENT_INTERRUPTS",
     "Are alignment interrupts as on SARNEL7?"},
    {143, "CONFIG_LE_REVERSE_REG",
     "Does little-endian mode reverse the registers?"},
    {144, "LQ_STQ_SUPPORTED",
     "Are lq and stq supported?"},
    {145, "LQ_MUST_BE_EVEN",
     "Must the lq target register be even?"},
    {146, "STQ_MUST_BE_EVEN",
     "Must the stq source register be even?"},
    {147, "LQ_STQ_BACKUP_ON_ODD",
     "Do lq and stq back up on an odd register?"},
    {148, "LQ_STQ_BAD_ATTRIBUTES_CAUSES_DSI",
     "Do bad attributes for lq and stq cause a DSI?"},
    {149, "TGCC_EVEN_IF_NOT_TAGS_ACTIVE",
     "Is the TGCC set even if tags are not active?"},
    {150, "FXCC_FOR_SELECTED_OPS",
     "Is FXCC set for selected operations?"},
    {151, "ICREAD_SUPPORTED",
     "Is icread supported?"},
    {152, "DCREAD_SUPPORTED",
     "Is dcread supported?"},
    {153, "EIEIO_SUPPORTED",
     "Is eieio supported?"},
    {154, "ICBT_262_SUPPORTED",
     "Is icbt of version 2.06 supported?"},
    {155, "STOP_ON_ILLEGAL_INSTRUCTION",
     "stop Zorva if an illegal instruction is encountered"},
    {156, "STOP_ON_UNCOMMON_EXCEPTION",
     "Do we stop simulation when an unexpected exception occurs?"},
    {157, "ATTN_STOP",
     "Does attn stop the simulation?"},
    {158, "ATTN_STALL",
     "Does attn stall the thread?"},
    {160, "KNOW_OR_NOP",
     "Is or r,r,r known as a no-op?"},
    {161, "KNOW_ORI_NOP",
     "Is ori r,r,0 known as a no-op?"},
    {162, "ICREAD_IS_SIM_SUPPORT",
     "Is icread a simulator support call?"},
    {163, "DSISR_BITS_ARE_DEFINED_FOR_SEGMENT_FAULT_INTERRUPTS",
     "Are DSISR bits defined for segment fault interrupts?"},
    {164, "OMFCR_DOUBLES_NIBBLE",
     "Does the OMFCR double the nibble?"},
    {165, "INVALID_SR_IS_ZERO",
     "Does an invalid segment register read as zero?"},
    {166, "FP_EXCEPTIONS_FORCE_FX",
     "Do floating point exceptions force FX?"},
    {167, "FP_TRUNCATE_OVERFLOW_EXPONENT",
     "Is the overflow exponent of floating point truncated?"},
    {168, "SP_OPS_WITH_DP_EXPO_OUT_OF_RANGE_RETURN_DEFAULT_NAN",
     "Do single-precision operations with a double exponent out of range return the default NaN?"},
    {169, "SP_DETERMINED_BY_EXPONENT",
     "Is single precision determined by the exponent?"},
    {170, "LOADS_STORES_CROSSING_4K_BOUNDARY_CAUSE_ALIGNMENT_EXCEPTION",
     "Do loads and stores crossing a 4K boundary cause an alignment exception?"},
    {171, "LOAD_STORE_MULTIPLE_MUST_BE_NATURALLY_ALIGNED",
     "Must load/store multiple be naturally aligned?"},
    {172, "LOADS_STORES_CROSSING_4K_BOUNDING_SAME_WIMG_ONLY",
     "Must loads and stores crossing a 4K boundary have the same WIMG?"},
    {173, "ALIGNMENT_INTERRUPT_FOR_FLOAT_LOAD_CROSSING_32_BYTE_BOUNDARY",
     "Does a floating point load crossing a 32-byte boundary cause an alignment interrupt?"},
    {174, "CONFIG_NO_WIMG_RC_CHANGE",
     "Is there no WIMG change for R and C updates?"},
    {175, "PP_IS_3_BITS",
     "Is PP 3 bits wide?"},
    {176, "NO_INVALID_FORM_LSXXX_INST",
     "Are there no invalid forms of the lsxxx instructions?"},
    {177, "SUPPORTS_TLBIE_IS",
     "Does tlbie support the IS field?"},
    {178, "RFC2141_TLBIE_FORM",
     "Is the tlbie form that of RFC2141?"},
    {179, "TLBSX_EXTENDED",
     "Is tlbsx extended?"},
    {180, "TFMR_CLEAR_STATUS",
     "Does writing the TFMR clear its status?"},
    {181, "ARITHMETIC_SHIFT_FORCES_XER_OC_ZERO",
     "Do arithmetic shifts force XER OC to zero?"},
    {182, "VRLX_LOAD_STORE_IN_GAMES_ONLY",
     "Are VRLX loads and stores in games only?"},
    {183, "SEGMENT_INSTRS_USE_WHOLE_GRB",
     "Do the segment instructions use the whole GRB?"},
    {184, "IGNORE_CONTINUOUS_INTERRUPTS",
     "Are continuous interrupts ignored?"},
    {185, "SET_XER_UNDEFINED_BITS_TO_ZEROS",
     "Are the undefined XER bits set to zeros?"},
    {186, "LOAD_Tc_UNDEFINED_BITS_FROM_MEMORY",
     "Are the undefined bits of Tc loaded from memory?"},
    {187, "ALLOW_SC00_FORM",
     "Is the sc form with LEV 00 allowed?"},
    {188, "DCBZ_32",
     "Does dcbz work on 32 bytes?"},
    {189, "DONT_UPDATE_IMC",
     "Is the IMC left without updates?"},
    {190, "EMBEDDED_SPRS",
     "Are the embedded SPRs present?"},
    {191, "FIXED_IVOR",
     "Are the IVORs fixed?"},
    {192, "FP_RE_SARNEL6_LIKE",
     "Does fre behave as on SARNEL6?"},
    {193, "FP_RE_TOVIK_LIKE",
     "Does fre behave as on TOVIK?"},
    {194, "FP_RE_MARLWEN_LIKE",
     "Does fre behave as on MARLWEN?"},
    {195, "HID_ENABLE_SMT_MODE_SWITCH",
     "Can a HID bit switch the SMT mode?"},
    {196, "HYPER_HILE",
     "Is there a hypervisor HILE bit?"},
    {197, "HYPER_RESOURCE_HID0",
     "Is HID0 a hypervisor resource?"},
    {198, "INVALID_FORMS_ARE_ILLEGAL",
     "Are invalid instruction forms illegal?"},
    {199, "LSWX_SHORTENED",
     "Is lswx shortened?"},
    {200, "MFCR_CRM_EQ_0",
     "Does mfcr with CRM equal to 0 read the whole CR?"},
    {201, "MSR_US_BIT",
     "Is the US bit of the MSR supported?"},
    {202, "PMCU78",
     "Are PMC7 and PMC8 present?"},
    {203, "USPRG3_RO",
     "Is USPRG3 read only?"},
    {204, "AMR_16KEYS",
     "Does the AMR have 16 keys?"},
    {205, "SUPPRESS_PTE_RC_FOR_ISI",
     "Are PTE R and C updates suppressed for an ISI?"},
    {206, "UNKNOWN_SPR_BIT10",
     "Does an unknown SPR set bit 10?"},
    {207, "UNKNOWN_SPR_BOOKE",
     "Are unknown SPRs handled as on BookE?"},
    {208, "UNKNOWN_SPR_ERROR",
     "Is an unknown SPR an illegal instruction?"},
    {209, "IAR",
     "Support the IAR (PC) as an SPR"},
    {210, "UNUSED_ASR",
     "Is the ASR unused?"},
    {211, "MER_ALLOWS_OS",
     "Can a mediated interrupt be redirected to the OS instead of the Hypervisor?"},
    {PROCESSOR_OPTION_END, nullptr, nullptr},
};

const ProcessorType Processor_TypeTable[] = {
    {1, "dulvar"},
    {0, nullptr},
};

namespace {

// A row of the main option list. PSV rows take the processor-specific value
// of their key; the cache and ROM rows hand over to those modules.
enum MainOptionKind { MAIN_VALUE, MAIN_PSV, MAIN_CACHE_KEYS, MAIN_ROM_KEYS };

struct MainOption {
  MainOptionKind kind;
  const char* key;
  const char* value;
  const char* help;
  bool no_prefix;
};

const MainOption kMainOptions[] = {
    {MAIN_PSV, "processor/cpu_frequency", nullptr, "cpu frequency", false},
    {MAIN_PSV, "processor/timebase_frequency", nullptr, "timebase frequency", false},
    {MAIN_VALUE, "memory_regions", "1", "# of memory regions", false},
    {MAIN_VALUE, "memory_start", "0", "address of first byte of memory", false},
    {MAIN_VALUE, "memory_size", "256M", "number of bytes of memory", false},
    {MAIN_VALUE, "chips", "1", "number of chips", false},
    {MAIN_VALUE, "cpus", "1", "number of cpus per MCM", false},
    {MAIN_PSV, "processor/number_of_threads", nullptr, "number of threads per cpu", false},
    {MAIN_PSV, "coherence_block_size", nullptr, "coherence block size", false},
    {MAIN_PSV, "cache_block_size", nullptr, "cache block size", false},
    {MAIN_PSV, "processor/zorva_msr_bit", nullptr, "MSR bit(s) to indicate execution on Zorva", false},
    {MAIN_CACHE_KEYS, "cache", nullptr, nullptr, false},
    {MAIN_ROM_KEYS, "ROM", nullptr, nullptr, false},
    {MAIN_VALUE, "standalone-app", "off", "is this a standalone simulation", false},
    {MAIN_PSV, "processor/number_of_SLB_Entries", nullptr, "number of entries in the SLB", false},
    {MAIN_PSV, "processor/number_of_TLB_entries", nullptr, "number of entries in the TLB", false},
    {MAIN_PSV, "processor/TLB_associativity", nullptr, "number of ways in the TLB", false},
    {MAIN_PSV, "processor/TLB_repl_policy", nullptr, "TLB replacement policy", false},
    {MAIN_PSV, "processor/TLB_tlbie_clears_class", nullptr,
     "tlbie instructions clears entire TLB congruence class", false},
    {MAIN_PSV, "processor/number_of_iERATs", nullptr, "number of I-ERATs", false},
    {MAIN_PSV, "processor/number_of_dERATs", nullptr, "number of D-ERATs", false},
    {MAIN_PSV, "processor/number_of_iERAT_entries", nullptr, "number of entries in each iERAT", false},
    {MAIN_PSV, "processor/number_of_dERAT_entries", nullptr, "number of entries in the dERAT", false},
    {MAIN_PSV, "processor/iERAT_depth", nullptr, "size of congruence class for iERAT", false},
    {MAIN_PSV, "processor/dERAT_depth", nullptr, "size of congruence class for dERAT", false},
    {MAIN_PSV, "processor/DERAT_mapped_large_page", nullptr, "size of largest page supported in DERAT", true},
    {MAIN_PSV, "processor/IERAT_mapped_large_page", nullptr, "size of largest page supported in IERAT", true},
    {MAIN_VALUE, "processor/IERAT_mapped_base_page", "0x1000", "", true},
    {MAIN_VALUE, "processor/DERAT_mapped_base_page", "0x1000", "", true},
    // "NVRAM_file" is not defined here: an optional key.
    {MAIN_PSV, "processor/chip_version", nullptr, "chip version number", false},
    {MAIN_VALUE, "cpi", "0", "cycles per instruction", false},
    // A second definition; the first help text stays.
    {MAIN_PSV, "processor/TLB_associativity", nullptr, "number of ways of TLB", false},
};

}  // namespace

void SimConfig_Defaults(ConfigObject* object, const char* prefix) {
  Config_Hooks.machine.define_options(object, prefix);
  ConfigObject__Define(object, nullptr, "start_tick", "0", "tsim start time.");
  Config_Hooks.chip.vorn_defaults(object, prefix);
  ConfigObject__Define(object, prefix, "number_of_MCMs", "1", nullptr);
  ConfigObject__Define(object, prefix, "mcm_attachment", "cluster", nullptr);
  Config_Define_MainOptions(object, prefix);
  Config_Define_ProcessorKeys(object, prefix);
  Config_Hooks.board.emac_defaults(object, prefix);
  Config_Hooks.board.mcmal_defaults(object, prefix);
  Config_Hooks.board.rgmii_defaults(object, prefix);
  Config_Hooks.machine.define_sim_defaults(object, prefix);
}

void Config_Define_MainOptions(ConfigObject* object, const char* prefix) {
  const char* type = ConfigObject__Query(object, "processor/type");
  for (const MainOption& row : kMainOptions) {
    const char* p = row.no_prefix ? nullptr : prefix;
    switch (row.kind) {
      case MAIN_VALUE:
        ConfigObject__Define(object, p, row.key, row.value, row.help);
        break;
      case MAIN_PSV:
        ConfigObject__Define(object, p, row.key, Search_PSV_Value(type, row.key), row.help);
        break;
      case MAIN_CACHE_KEYS:
        Config_Hooks.caches.define_config(object, row.key);
        break;
      case MAIN_ROM_KEYS:
        Config_Hooks.devices.rom_define_config(object, row.key);
        break;
    }
  }
  Callback_Run_Defaults(object);
}

void Config_Noop_Hook(ConfigObject*, const char*) {}

void Config_Define_ProcessorKeys(ConfigObject* object, const char* prefix) {
  const char* type = ConfigObject__Query(object, "processor/type");
  static const char* const kKeys[][2] = {
      {"processor/initial/PVR", "Initial Value of PVR register"},
      {"processor/floating_point_estimate_precision",
       "Number of meaningful bits for floating point estimate instructions"},
      {"processor/PIR_bits_for_thread", "Number of low order bits in PIR register for the thread id"},
  };
  for (const auto& k : kKeys)
    ConfigObject__Define(object, nullptr, k[0], Search_PSV_Value(type, k[0]), k[1]);
  PSV_DefineDefaults(object, prefix);
  Config_Define_ProcessorOptions(object, prefix);
  Config_Noop_Hook(object, prefix);
}

void Config_Define_ProcessorOptions(ConfigObject* object, const char* prefix) {
  const char* type = ConfigObject__Query(object, "processor/type");
  char base[CONFIG_KEY_BUFFER];
  Config_ComposeKey(base, prefix, "processor_option");
  for (uint32_t i = 0; i < PROCESSOR_OPTION_END && Processor_OptionTable[i].index != PROCESSOR_OPTION_END;
       ++i) {
    const ProcessorOption& row = Processor_OptionTable[i];
    char key[2 * CONFIG_KEY_BUFFER];
    TextWriter(key).Text(base).Text("/").Text(row.name);
    ConfigObject__Define(object, base, row.name, Search_PSV_Value(type, key), row.description);
  }
}

int32_t Processor_TypeId(const char* type_name) {
  if (!type_name) return 0;
  size_t n = strlen(type_name);
  for (const ProcessorType* row = Processor_TypeTable; row->name; ++row)
    if (strncasecmp(row->name, type_name, n) == 0) return row->id;
  return 0;
}

void Processor_Options_FromConfig(uint32_t* option_flags, int cpu_number, ConfigObject* object) {
  if (!option_flags) return;
  for (uint32_t i = 0; i < PROCESSOR_OPTION_END && Processor_OptionTable[i].index != PROCESSOR_OPTION_END;
       ++i) {
    const ProcessorOption& row = Processor_OptionTable[i];
    char key[CONFIG_KEY_BUFFER];
    TextWriter(key).Text("processor_option/").Text(row.name);
    int def = ConfigObject__GetIndexedBool(object, nullptr, 0, key);
    option_flags[row.index] = static_cast<uint32_t>(
        ConfigObject__GetIndexedBoolDefault(object, "cpu", cpu_number, key, def));
  }
}

uint64_t Processor_MSR_Mask_Init(const char* type_name, int msr_us_bit) {
  int ok = 0;
  uint64_t value = Parse_Int(Search_PSV_Value(type_name, "processor/MSR_mask"), &ok);
  // The two limits differ only in MSR bit 0x80 (the US bit).
  uint64_t implemented = value & (msr_us_bit ? 0x900000000204FFF2ull : 0x900000000204FF72ull);
  CONFIG_TRACE(DEBUG_UP, "UP", "Implemented MSR bits = 0x%016llX",
               static_cast<unsigned long long>(implemented));
  return implemented;
}

uint32_t Processor_PVR_FromConfig(int32_t type_id, uint32_t chip_version_code, ConfigObject* object) {
  uint32_t pvr = static_cast<uint32_t>(ConfigObject__GetInt(object, "processor/initial/PVR"));
  if (type_id == 1 && pvr == 0) pvr = Config_Hooks.chip.version_pvr(chip_version_code);
  return pvr;
}
