// Processor and hardware-thread state: one ProcessorState per simulated
// PowerPC core of a machine, with its hardware threads (ThreadState) in an
// array inside it. Created by machine creation, torn down when the machine
// quits; everything else in the core reads and writes these records.
#pragma once

#include <cstdint>

#include "common/fplib/fp_instr.h"
#include "common/processor/config/time_domain.h"
#include "common/processor/core/registers/registers.h"
#include "common/utils/watch.h"

struct GenericMachine;
struct MCM;
struct ConfigObject;
struct tsim_job;
struct tsim_counter;
struct tsim_loop;
struct ST_AC_s;
struct MemoryClient;
struct IOPDesc;
struct InstrInfo;
struct SPR_Entry;
struct PPCStats;            // statistics record of a thread
struct PowerPCException;    // exception record
struct DECREMENTER;         // decrementer record of a thread
struct ERAT_Struct;         // translation caches, SLB and TLB: opaque here
struct TLB_Struct;
struct SLB_Entry;
struct emat_s;              // effective-address map of one translation context
struct cache_s;
struct ExternalDecoder_t;

// Processor options: one flag per option, indexed by the option's number.
enum ProcessorOptionIndex : uint32_t {
  PROC_OPT_ALLOW_TLBIA = 0,
  PROC_OPT_SP_Check_First_In_Mixed_Precision = 1,
  PROC_OPT_ARITH_ZERO_HIGHER_BITS = 2,
  PROC_OPT_TOVIKQNAN_MASK = 3,
  PROC_OPT_FPRF_SET_FOR_SINGLE_PRECISION = 4,
  PROC_OPT_M64IN32_ZERO_UPPERBIT = 5,
  PROC_OPT_SC_IS_CONTEXT_SYNCHRONIZATION = 6,
  PROC_OPT_DISABLE_UCODE = 7,
  PROC_OPT_EPT_ENABLE = 8,
  PROC_OPT_SUPPRESS_ERAT_REPORT = 9,
  PROC_OPT_SUPPRESS_TLB_REPORT = 10,
  PROC_OPT_MMUCR1_CSINV_BITS_SUPPORTED = 11,
  PROC_OPT_IRPT_BIT_NOT_SET_IN_CRITICAL = 12,
  PROC_OPT_MMU_DISABLED = 13,
  PROC_OPT_FSL_MMU = 14,
  PROC_OPT_ERAT_MANAGEMENT = 15,
  PROC_OPT_PC_STICKY = 16,
  PROC_OPT_SHADOW_TLB_ONLY_MODE = 17,
  PROC_OPT_IGNORE_TLBS_FOR_WENDLO = 18,
  PROC_OPT_IGNORE_ERATS_FOR_WENDLO = 19,
  PROC_OPT_2BIT_SYNC = 20,
  PROC_OPT_MARLWEN_FLOAT = 21,
  PROC_OPT_BCCTR_CAN_DECREMENT_CTR = 22,
  PROC_OPT_DCBT_TH_8 = 23,
  PROC_OPT_DCBT_TH_11 = 24,
  PROC_OPT_DEFINE_PAGE_SIZE_OSTREL_FIXED = 25,
  PROC_OPT_DEFINE_PAGE_SIZE_HID_LB = 26,
  PROC_OPT_DIVW_CLEARS_RT0_31 = 27,
  PROC_OPT_DIV_BY_ZERO_COPIES_RA = 28,
  PROC_OPT_DOUBLE_BYTE_REVERSE_INSTS = 29,
  PROC_OPT_FCTIW_SETS_RT0_31 = 30,
  PROC_OPT_FCTIW_SETS_RT1_31 = 31,
  PROC_OPT_FCTIW_DOUBLES = 32,
  PROC_OPT_FCTID_SETS_FPRF_ZERO = 33,
  PROC_OPT_VXCVI_SETS_FR_FI_ZERO = 34,
  PROC_OPT_FP_WORD_VENDRY_ALIGNED = 35,
  PROC_OPT_FP_WORD_UNALIGNED = 36,
  PROC_OPT_FP_OVERFLOW_OE_OFF_SETS_FR = 37,
  PROC_OPT_FP_OVERFLOW_LEAVES_FI_FR_ALONE = 38,
  PROC_OPT_FP_OVF_OE0_CLEAR_FR_COND = 39,
  PROC_OPT_FP_FI_BIT_DETERMINED_AFTER_ROUNDING = 40,
  PROC_OPT_FXCC_FIELD_IN_XER = 41,
  PROC_OPT_FXCC_ALWAYS_SET = 42,
  PROC_OPT_WRITE_FXCC_IN_TAGS_INACTIVE = 43,
  PROC_OPT_GP_DSISR_BIT10 = 44,
  PROC_OPT_HID_CACHE_INHIBIT = 45,
  PROC_OPT_INHIBITED_MEMORY_MUST_BE_ALIGNED = 46,
  PROC_OPT_INVALID_SLB_IS_ZERO = 47,
  PROC_OPT_LOAD_ALGEBRAIC_MUST_BE_CACHE_ENABLED = 48,
  PROC_OPT_MTCRF_ALLOW_MULTIPLE_FIELDS = 49,
  PROC_OPT_MULHW_DOUBLES = 50,
  PROC_OPT_MULHW_ZEROS = 51,
  PROC_OPT_DCR_INSTRUCTION_IS_NOP = 52,
  PROC_OPT_DCR_INSTRUCTIONS_SUPPORTED = 53,
  PROC_OPT_NO_DIRECT_STORE_SUPPORT = 54,
  PROC_OPT_OMFCR_IGNORE = 55,
  PROC_OPT_OMFCR_IGNORE_INVALID = 56,
  PROC_OPT_OMFCR_ALLOW_MULTIPLE_FIELDS = 57,
  PROC_OPT_OMFCR_BITS_ZERO = 58,
  PROC_OPT_SUPPORTS_FLOATING_POINT = 59,
  PROC_OPT_SUPPORTS_WIXEN = 60,
  PROC_OPT_OPTIONAL_FLOATING = 61,
  PROC_OPT_SUPPORTS_RFI = 62,
  PROC_OPT_SUPPORTS_RFID = 63,
  PROC_OPT_FLOATING_POINT_ALIGNMENT = 64,
  PROC_OPT_PAGE_CROSS_ALIGNMENT = 65,
  PROC_OPT_PAGE_CROSS_EXCEPTION_REPORT_EA_OF_SECOND_PAGE = 66,
  PROC_OPT_WIMG_CHECK_ON_PAGE_CROSSINGS = 67,
  PROC_OPT_PAGE_ALLOW_PARTIAL_LOADS_ON_PAGE_CROSSINGS = 68,
  PROC_OPT_PAGE_ALLOW_PARTIAL_STORES_ON_PAGE_CROSSINGS = 69,
  PROC_OPT_SARNEL4_PLUS = 70,
  PROC_OPT_POWERPC_V2 = 71,
  PROC_OPT_POWERPC_V2_MSR_LIMITS = 72,
  PROC_OPT_POWERPC_V202 = 73,
  PROC_OPT_POWERPC_V203 = 74,
  PROC_OPT_POWERPC_V207 = 75,
  PROC_OPT_PROCESS_TRACE_EXCEPTIONS = 77,
  PROC_OPT_RESERVATION_WRITE_THROUGH_CAUSES_EXCEPTION = 78,
  PROC_OPT_SYNCHRONIZATION_W1_or_I1_CAUSES_EXCEPTION = 79,
  PROC_OPT_RESERVE_MSR_WE_BIT = 80,
  PROC_OPT_FREEZE_TIME_BASE_AND_DEC = 81,
  PROC_OPT_FREEZE_TFMR_STATUS = 82,
  PROC_OPT_RMSC_EXISTS = 83,
  PROC_OPT_HACOP_EXISTS = 84,
  PROC_OPT_TAGS_ACTIVE = 85,
  PROC_OPT_UNCACHED_FLOAT_DOUBLE_MUST_BE_ALIGNED = 86,
  PROC_OPT_VMX_HANDLES_DENORMS = 87,
  PROC_OPT_FORCE_DENORMS_TO_ZERO = 88,
  PROC_OPT_SUPPORT_NON_IEEE_MODE = 89,
  PROC_OPT_NI_SQUASH_DENORM_INPUT = 90,
  PROC_OPT_NI_SQUASH_DENORM_OUTPUT = 91,
  PROC_OPT_NI_SQUASH_UNDERFLOW = 92,
  PROC_OPT_WRITE_ONLY_SPR_IGNORE = 93,
  PROC_OPT_XER_OC_BEHAVIOR = 94,
  PROC_OPT_XER_DC_BEHAVIOR = 95,
  PROC_OPT_STWCX_IGNORES_RC = 96,
  PROC_OPT_WGATHER_ENABLED = 97,
  PROC_OPT_POPCNTB = 98,
  PROC_OPT_FENWOLD_EXTENSIONS = 99,
  PROC_OPT_FENWOLD_CACHE_EXTENSIONS = 100,
  PROC_OPT_SELECTABLE_ALIGNMENT_INTERRUPTS = 101,
  PROC_OPT_ACCR_AND_FAILED_STORE_CONDITIONAL_MATCHES = 102,
  PROC_OPT_ACCR_AND_ZERO_LENGTH_STRING_MATCHES = 103,
  PROC_OPT_MFOCRF_SUPPORTED = 104,
  PROC_OPT_MTOCRF_SUPPORTED = 105,
  PROC_OPT_DABR_AND_FAILED_STORE_CONDITIONAL_MATCHES = 106,
  PROC_OPT_DABR_AND_ZERO_LENGTH_STRING_MATCHES = 107,
  PROC_OPT_DABR_AND_DCBZ_MATCHES = 108,
  PROC_OPT_DABR_WITH_UNSUPPORTED_PRIVM_MATCHES = 109,
  PROC_OPT_DSISR_BITS_ARE_DEFINED_FOR_ALIGNMENT_INTERRUPTS = 110,
  PROC_OPT_DAR_BITS_ARE_DEFINED_FOR_ALIGNMENT_INTERRUPTS = 111,
  PROC_OPT_FP_GRAPHICS_INSTRUCTIONS_SUPPORTED = 112,
  PROC_OPT_FP_GENERAL_PURPOSE_INSTRUCTIONS_SUPPORTED = 113,
  PROC_OPT_FP_LOAD_STORE_DOUBLE_PAIR_INSTRUCTIONS_SUPPORTED = 114,
  PROC_OPT_FP_FRE_SUPPORTED = 115,
  PROC_OPT_FP_SQRT_SUPPORTED = 116,
  PROC_OPT_FP_EXPTES_SUPPORTED = 117,
  PROC_OPT_FP_LOGES_SUPPORTED = 118,
  PROC_OPT_MTMSR_SUPPORTED = 119,
  PROC_OPT_PIR_IS_WRITABLE = 120,
  PROC_OPT_WIMG_M_BIT_SUPPORTED = 121,
  PROC_OPT_WIMG_W_BIT_SUPPORTED = 122,
  PROC_OPT_X_FORM_DSISR_SETTING_IS_D_FORM = 123,
  PROC_OPT_D_FORM_DSISR_SETTING_IS_X_FORM = 124,
  PROC_OPT_DCBF_EXTENDED_SUPPORTED = 125,
  PROC_OPT_DCBT_EXTENDED_SUPPORTED = 126,
  PROC_OPT_DCBTST_EXTENDED_SUPPORTED = 127,
  PROC_OPT_EXTERNAL_CONTROL_SUPPORTED = 128,
  PROC_OPT_IGNORE_MODIFY_HYP_RESOURCE_IN_PRIVILEGE_STATE = 129,
  PROC_OPT_IGNORE_HRFID_IN_NON_HYPERVISOR_STATE = 130,
  PROC_OPT_LFIWAX_SUPPORTED = 131,
  PROC_OPT_LFIWZX_SUPPORTED = 132,
  PROC_OPT_MCRXR_SUPPORTED = 133,
  PROC_OPT_MFTB_SUPPORTED = 134,
  PROC_OPT_RESERVATION_LOST_WHEN_R_C_CHANGED = 135,
  PROC_OPT_RESERVATION_LOST_FOR_DCBF = 136,
  PROC_OPT_STWCX_SUCCEEDS_WHEN_ADDRESSES_DIFFER = 137,
  PROC_OPT_CHECK_RESERVATION_BEFORE_TRANSLATION = 138,
  PROC_OPT_CACHE_INHIBITED_LSWD_ARX = 139,
  PROC_OPT_CACHE_INHIBITED_LSWD_ARX_CAUSE_DSI = 140,
  PROC_OPT_WRITE_THRU_LSWD_ARX = 141,
  PROC_OPT_SARNEL7_ALIGNMENT_INTERRUPTS = 142,
  PROC_OPT_CONFIG_LE_REVERSE_REG = 143,
  PROC_OPT_LQ_STQ_SUPPORTED = 144,
  PROC_OPT_LQ_MUST_BE_EVEN = 145,
  PROC_OPT_STQ_MUST_BE_EVEN = 146,
  PROC_OPT_LQ_STQ_BACKUP_ON_ODD = 147,
  PROC_OPT_LQ_STQ_BAD_ATTRIBUTES_CAUSES_DSI = 148,
  PROC_OPT_TGCC_EVEN_IF_NOT_TAGS_ACTIVE = 149,
  PROC_OPT_FXCC_FOR_SELECTED_OPS = 150,
  PROC_OPT_ICREAD_SUPPORTED = 151,
  PROC_OPT_DCREAD_SUPPORTED = 152,
  PROC_OPT_EIEIO_SUPPORTED = 153,
  PROC_OPT_ICBT_262_SUPPORTED = 154,
  PROC_OPT_STOP_ON_ILLEGAL_INSTRUCTION = 155,
  PROC_OPT_STOP_ON_UNCOMMON_EXCEPTION = 156,
  PROC_OPT_ATTN_STOP = 157,
  PROC_OPT_ATTN_STALL = 158,
  PROC_OPT_KNOW_OR_NOP = 160,
  PROC_OPT_KNOW_ORI_NOP = 161,
  PROC_OPT_ICREAD_IS_SIM_SUPPORT = 162,
  PROC_OPT_DSISR_BITS_ARE_DEFINED_FOR_SEGMENT_FAULT_INTERRUPTS = 163,
  PROC_OPT_OMFCR_DOUBLES_NIBBLE = 164,
  PROC_OPT_INVALID_SR_IS_ZERO = 165,
  PROC_OPT_FP_EXCEPTIONS_FORCE_FX = 166,
  PROC_OPT_FP_TRUNCATE_OVERFLOW_EXPONENT = 167,
  PROC_OPT_SP_OPS_WITH_DP_EXPO_OUT_OF_RANGE_RETURN_DEFAULT_NAN = 168,
  PROC_OPT_SP_DETERMINED_BY_EXPONENT = 169,
  PROC_OPT_LOADS_STORES_CROSSING_4K_BOUNDARY_CAUSE_ALIGNMENT_EXCEPTION = 170,
  PROC_OPT_LOAD_STORE_MULTIPLE_MUST_BE_NATURALLY_ALIGNED = 171,
  PROC_OPT_LOADS_STORES_CROSSING_4K_BOUNDING_SAME_WIMG_ONLY = 172,
  PROC_OPT_ALIGNMENT_INTERRUPT_FOR_FLOAT_LOAD_CROSSING_32_BYTE_BOUNDARY = 173,
  PROC_OPT_CONFIG_NO_WIMG_RC_CHANGE = 174,
  PROC_OPT_PP_IS_3_BITS = 175,
  PROC_OPT_NO_INVALID_FORM_LSXXX_INST = 176,
  PROC_OPT_SUPPORTS_TLBIE_IS = 177,
  PROC_OPT_RFC2141_TLBIE_FORM = 178,
  PROC_OPT_TLBSX_EXTENDED = 179,
  PROC_OPT_TFMR_CLEAR_STATUS = 180,
  PROC_OPT_ARITHMETIC_SHIFT_FORCES_XER_OC_ZERO = 181,
  PROC_OPT_VRLX_LOAD_STORE_IN_GAMES_ONLY = 182,
  PROC_OPT_SEGMENT_INSTRS_USE_WHOLE_GRB = 183,
  PROC_OPT_IGNORE_CONTINUOUS_INTERRUPTS = 184,
  PROC_OPT_SET_XER_UNDEFINED_BITS_TO_ZEROS = 185,
  PROC_OPT_LOAD_Tc_UNDEFINED_BITS_FROM_MEMORY = 186,
  PROC_OPT_ALLOW_SC00_FORM = 187,
  PROC_OPT_DCBZ_32 = 188,
  PROC_OPT_DONT_UPDATE_IMC = 189,
  PROC_OPT_EMBEDDED_SPRS = 190,
  PROC_OPT_FIXED_IVOR = 191,
  PROC_OPT_FP_RE_SARNEL6_LIKE = 192,
  PROC_OPT_FP_RE_TOVIK_LIKE = 193,
  PROC_OPT_FP_RE_MARLWEN_LIKE = 194,
  PROC_OPT_HID_ENABLE_SMT_MODE_SWITCH = 195,
  PROC_OPT_HYPER_HILE = 196,
  PROC_OPT_HYPER_RESOURCE_HID0 = 197,
  PROC_OPT_INVALID_FORMS_ARE_ILLEGAL = 198,
  PROC_OPT_LSWX_SHORTENED = 199,
  PROC_OPT_MFCR_CRM_EQ_0 = 200,
  PROC_OPT_MSR_US_BIT = 201,
  PROC_OPT_PMCU78 = 202,
  PROC_OPT_USPRG3_RO = 203,
  PROC_OPT_AMR_16KEYS = 204,
  PROC_OPT_SUPPRESS_PTE_RC_FOR_ISI = 205,
  PROC_OPT_UNKNOWN_SPR_BIT10 = 206,
  PROC_OPT_UNKNOWN_SPR_BOOKE = 207,
  PROC_OPT_UNKNOWN_SPR_ERROR = 208,
  PROC_OPT_IAR = 209,
  PROC_OPT_UNUSED_ASR = 210,
  PROC_OPT_MER_ALLOWS_OS = 211,
};
constexpr uint32_t PROCESSOR_OPTION_SLOTS = 212;

// Chip versions of the machine.
enum : uint32_t {
  CHIP_DD1_0 = 0x10000,
  CHIP_DD1_1 = 0x10100,
  CHIP_DD2_0 = 0x20000,
  CHIP_DD3_0 = 0x30000,
  CHIP_DD3_1 = 0x30100,
};

// Run states. A processor: 0 init, 1 check-stopped, 2 stalled, 3 running;
// a thread: 2 stalled, 3 running.
enum : uint32_t {
  RUN_STATE_INIT = 0,
  RUN_STATE_CHECKSTOP = 1,
  RUN_STATE_STALLED = 2,
  RUN_STATE_RUNNING = 3,
};

// Stall causes (the texts are printed by the run/stall logic).
enum : uint32_t {
  STALL_CAUSE_SETUP = 1,
  STALL_CAUSE_COMMAND = 2,
  STALL_CAUSE_TRACE_END = 3,
  STALL_CAUSE_MSR_WE = 4,
  STALL_CAUSE_SMT_DISABLE = 7,
  STALL_CAUSE_ATTN = 9,
  STALL_CAUSE_WAIT = 10,
};

// Debugger register access of the "powerpc:common64" architecture.
// The debugger's register text of a thread: register regno (-1: all) as hex
// digits into text (read), or from text (write); 0 when nothing was done.
typedef int (*Debugger_Reg_Read_Fn)(ThreadState* thread, int regno, char* text);
typedef int (*Debugger_Reg_Write_Fn)(ThreadState* thread, int regno, const char* text);

// Handler of an instruction word without a semantic routine: non-zero when handled.
typedef int (*Unknown_Instruction_Fn)(ThreadState* thread, uint32_t word);

// An external decoder: called with (argument, instruction word, flag).
typedef int (*External_Decoder_Fn)(void* argument, uint32_t word, int flag);
struct ExternalDecoder_t {
  External_Decoder_Fn decoder;
  void* argument;
  ExternalDecoder_t* next;
};

constexpr int THREAD_EMAT_SLOTS = 7;
constexpr int IMIX_TABLE_ENTRIES = 507;
constexpr int IMIX_PROBLEM = 0, IMIX_SUPERVISOR = 1, IMIX_HYPERVISOR = 2;

struct ThreadState {
  int32_t registry_number;          // kind 4 = thread
  // Who watches the thread (common/utils/watch.h): kept by the registry
  // from Thread_Init to Thread_Quit; a thread made otherwise has every bit.
  uint32_t watch = WATCH_EVERYTHING;
  ProcessorState* processor;
  MCM* mcm;
  GenericMachine* machine;
  uint32_t index;                   // thread number within its processor
  uint32_t device_number;           // minor under "Thread": the machine-wide thread number
  char* name;                       // "0:0" or "0:0:1"
  tsim_job* job;                    // the execution job
  tsim_counter* run_counter;        // the job sleeps on it while the thread may not run
  uint32_t chunk_flag;              // a chunk accumulates its cycles
  uint64_t chunk_ticks;             // ticks charged so far in the chunk
  uint64_t chunk_budget;            // ticks the chunk may use
  // Outside a chunk, the time of a bulk run's last instruction: the chunk
  // runner charges it after the PC triggers of the instruction after it,
  // as the instruction loop charges each instruction after its own.
  uint64_t bulk_unpaid_ticks;
  // Set by a fast-interpreter run that ended because its cycle budget was
  // used up (no instruction was refused): the chunk is over, and the next
  // chunk's run takes up the next instruction. The chunk runner clears it.
  uint32_t bulk_spent;
  // The cycles the chunk runner lets the next fast-interpreter run use when
  // they exceed its count (0: as many as its count).
  int32_t bulk_cycles;
  uint32_t delaying;                // 1 while the job is delayed by a cycle charge
  uint32_t run_state;               // RUN_STATE_STALLED or RUN_STATE_RUNNING
  uint32_t stall_cause;
  uint32_t manually_disabled;
  PPCStats* stats;
  uint64_t instruction_count;
  uint64_t instruction_limit;       // all ones: none
  uint64_t status_ticks;            // values at the last status line
  uint64_t status_cycles;
  uint64_t status_instructions;
  uint64_t status_wall_time;        // 0: not started
  uint64_t fetch_epoch;             // Translation_Epoch of the last fetch translation
  // Host address of the RAM page the last fetch read (see the loop), with
  // the real page and the memory-layout epoch it was found under.
  const char* fetch_host_page;
  uint64_t fetch_host_ra;
  uint64_t fetch_host_layout;
  // The floating-point plain road's recent data pages (sem_loadstore.cpp):
  // for an EA page and an access kind, the real page, its host page and the
  // attributes the short road of translation found there. The entries hold
  // while the translation epoch, the memory-layout epoch, the MSR, the
  // HRMOR, HID4, HID6 and LPCR, the machine's mode and the thread's MCM are
  // those they were found under (data_pages_key); any change empties them
  // at the next fill.
  struct Data_Page {
    uint64_t tag;   // EA page | 1 << kind for each kind it serves; 0: empty
    uint64_t ra;    // the real page
    char* host;     // its host page
    uint32_t wimg;
    uint8_t prot;
    uint8_t rmsc;
  } data_pages[32];
  struct Data_Pages_Key {
    uint64_t translation_epoch;
    uint64_t layout_epoch;
    uint64_t msr;
    uint64_t hrmor;
    uint64_t hid4;
    uint64_t hid6;
    uint64_t lpcr;
    const void* mcm;
    int64_t mode;
  } data_pages_key;
  // The accounting centre the thread's charges went to last, for the job
  // and the ST_Module_Data_Epoch it was read under.
  void* charge_centre;
  void* charge_centre_job;
  uint64_t charge_centre_epoch;
  IOPDesc* iop;                     // the thread's own instruction record
  MemoryClient* memory_client;
  Unknown_Instruction_Fn unknown_instruction;
  // The hook's record, and what frees it when the thread goes (both set by
  // whoever installs the hook).
  void* unknown_instruction_record;
  void (*unknown_instruction_free)(void* record);
  Register_File* register_file;
  uint64_t last_written_pc;
  uint64_t trigger_pc;              // all ones: none
  uint64_t quiet_instructions;      // completed by the loop's quiet runs (their watched steps left out)

  // The register block.
  Reg64 GPR[32];
  Reg64 LR, CTR, XER;
  Reg32 PIR, PID;
  Reg64 SRR0, SRR1;
  Reg64 SPRG0, SPRG1, SPRG2, SPRG3;
  Reg32 VRSAVE, DSISR;
  Reg64 DAR, ASR, HSRR0, HSRR1, HSPRG0, HSPRG1, HIOR, LPCR;
  Reg64 DABR, IABR, DABRX, TIABR, TDABR, TDABRX, ACCR;
  Reg32 DEC;
  Reg64 TRACE, PURR, BPVR, TLB_index_hint, TSRL, MSR;
  Reg32 CR, FPSCR, VSCR, TSCR, CTRL;
  Reg64 PC;
  Reg64 FPR[32];                    // not defined with SUPPORTS_WIXEN
  uint32_t after_fpr[32];           // cleared at creation; the FPRs' representation tags (fp_access.h)
  FPThread fp;                      // the floating-point library's view of the thread (fp_access.h)
  uint32_t fp_live;                 // 1 while an instruction holds the FPSCR in fp.fpscr
  Reg128 VMX[64];                  // VR0-VR31, then their shadows of the four-lane mode (GET_VMXR)

  uint64_t smt_extra;               // each cycle costs (extra + 1) processor cycles
  uint32_t enabled;                 // SMT-enabled (TE bit)
  uint8_t set_priority;             // 1 low, 2 medium, 3 high
  uint8_t current_priority;
  uint32_t ctrl_run_latch;          // bit 0 of the last CTRL value written
  uint32_t* tscr;                   // the TSCR word in effect
  SLB_Entry* slb;
  int32_t slb_count;
  DECREMENTER* decrementer;
  uint32_t dec_pending;             // a DECREMENTER exception is queued
  PowerPCException* pending;        // waiting for delivery, in class order
  PowerPCException* external_slot;  // the raised external line (persistent)
  tsim_loop* heartbeat_loop;
  uint64_t kips_period;
  tsim_loop* kips_loop;
  tsim_job* dec_job;                // "dec <thread name>"
  emat_s* emat[THREAD_EMAT_SLOTS];
  uint32_t emat_fill_request;       // set by fast execution: 3 a fetch, other non-zero data
  // The fetch and data maps of the fast interpreter's last run of this
  // thread, with the MSR and the slots they were looked up for (all zero:
  // none yet).
  struct {
    uint64_t msr;
    int32_t fetch_slot, data_slot;
    emat_s* fetch;
    emat_s* data;
  } fast_maps;
  int32_t tag_stack;                // the call-through's current tag stack, -1 none
  uint64_t* imix[3];                // IMIX_TABLE_ENTRIES counters each, one block from imix[0]
  uint64_t last_counted_pc;
  uint64_t srr1_mask;
  uint32_t host_fp_control[9];      // current, SSE by rounding mode, x87 by rounding mode
  double time_scale;
  uint32_t translator_exit_reason;
  // The translator's state of a run in translated code (common/turbo).
  struct {
    uint64_t pc;              // the guest program counter translated code holds
    uint64_t page;            // host address of the current guest code page
    uint64_t recovery;        // where a faulting access of translated code resumes
    uint64_t stack;           // the stack pointer of the frame call
    // Where translated code left through a fault or a routine that leaves
    // at once: the faulting instruction and the return address on the
    // stack (0 otherwise); the exit adds back the lag and refund of its slot.
    uint64_t exit_site[2];
    uint32_t careful_wanted;  // set by a block entered with too little budget whose page lacks its careful copy
    uint64_t run_host;        // a run's shared host address (rdi) kept across a slow road's calls
    // The run's epoch of word checks: a block whose words were checked in
    // this epoch (its stamp in the xframe) does not check them again.
    uint64_t epoch;
    uint64_t load_routine;    // the run's load and store lookups
    uint64_t store_routine;
    uint64_t chain_routine;   // where code that leaves its page jumps (the trampoline's chain)
    uint64_t data_table;      // the maps' translation tables of the run
    uint64_t fetch_table;
    // The table the data lookups of translated code walk from (the entry
    // writes it): data_table, or in 32-bit mode the second-level table of
    // its low 2^46 bytes (a host address).
    uint64_t data_walk;
    uint64_t bias;            // the maps' bias region, which their links are offsets into (the entry writes it)
    uint64_t data_mask, data_offset, fetch_mask, fetch_offset;
    // The effective address a keyed lookup (one that applies the maps' key
    // mask and offset, as in real mode) walks the map for, kept for the
    // lookup cache, which holds the address as it is.
    uint64_t lookup_ea;
    uint64_t calls, no_xframe, no_emat, run;
    uint64_t dec_snapshot;
    uint32_t time_base[2];
    uint64_t* imix;           // the instruction-mix table of the privilege state
    uint32_t limit;           // cycles still allowed in this call (the budget)
    uint32_t total_done;      // instructions completed in this call
    uint32_t cycles_done;     // their cycles (the budget they used)
    uint32_t extra_cycles;    // cycles beyond one per instruction of the current pass
    uint32_t last_extra;      // those of the last instruction run, while it is a multi-cycle one
    int32_t unknown_crack;    // crack number of an untranslated instruction, for the statistics
    int32_t support_code;
    uint32_t store_inline;
    // The plain gates of the byte-reversed loads and stores, by store, then
    // doubleword, set at the entry of each pass: the number of the
    // processor's instruction table while the gate is open, else 0.
    uint32_t reversed_gate[2][2];
    // Counts the plain roads of translated code make in the thread record
    // (one add each), folded into the statistics and the translator's
    // in-place counts when the frame call returns (turbo_stats_fold).
    uint32_t deferred_counts[16];
    uint32_t in_charge;       // the time of a pass is charged to the thread
    uint8_t priority;         // the SMT priority byte at entry
    // The memory-trigger checks of a run's loads and stores, by
    // 2 * store + form: form 0 compares the effective address, form 1 the
    // effective address AND trigger_mask; an access whose compared address
    // minus the low end is at most the span leaves for the slow path.
    uint64_t trigger_low[4];
    uint64_t trigger_span[4];
    uint64_t trigger_mask;
    uint64_t trigger_next[2];  // the load and store lookups the checks pass on to
    uint32_t trigger_kind;     // the map-miss kind of the access that left (1 load, 2 store)
    // The pages the loads ([0]) and stores ([1]) of the current frame call
    // reached, by bits 12..15 of the address: the address with its low 12
    // bits clear (all ones: none) and the host page the lookup gave.
    // Loads, stores, and the pages both of those hold (for the runs that
    // load and store): two ways of 16 entries each, the second holding
    // the page a fill put into the first last gave way to.
    struct {
      uint64_t key;
      uint64_t host;
    } lookup_cache[3][32];
  } jit;
  // Shared with translated code for the trace channel: where its records
  // go in the current trace buffer, and the instruction it leaves pending
  // (address 1: none).
  uint64_t trace_cursor;
  uint64_t trace_pending_address;
  uint64_t trace_pending_word;
  ExternalDecoder_t* external_decoders;

  // State kept beside the registers.
  uint64_t next_pc;                 // address of the next instruction
  uint32_t problem_state;           // MSR[PR]
  uint32_t address_width;           // 64 with MSR[SF], else 32
  uint64_t purr_instructions;       // instruction count at the last PURR synchronisation
  uint64_t* cache_record;           // "cache_s": five words, the first the thread
  int64_t guest_pid, guest_tid;     // the guest's process and thread ids (process switch, osinfo)
  // Cache replacement management: [side 0 instruction / 1 data][index].
  uint64_t RSR[2][2], RMR[2][2], CIDR[2][2];
  uint64_t rsr_base[2][2];          // value with the low 12 bits clear
  uint32_t rsr_flag2[2][2];         // bit 0x2
  uint32_t rsr_flag1[2][2];         // bit 0x1
  uint64_t rmr_copy[2][2];
  uint32_t cidr_class[2][2];        // value AND 7
  // The two scratch registers of the cycle-level core's cracked sequences
  // (register numbers 32 and 33): internal, never shown, saved or traced as
  // GPRs.
  uint64_t scratch_gpr[2];
};

struct ProcessorState {
  uint32_t registry_number;         // kind 3 = processor
  GenericMachine* machine;
  MCM* mcm;
  char* name;                       // "%d:%d" MCM number, index within the MCM
  char* type_name;                  // "processor/type"
  int32_t cpu_number;               // machine-wide
  uint32_t type_id;
  uint32_t options[PROCESSOR_OPTION_SLOTS];
  const InstrInfo* instruction_table;
  Reg_Desc_Table reg_desc_table;
  ex_spr_list ex_regs;              // PC, MSR, CR, FPSCR, VSCR
  Register_File* register_file;
  uint32_t run_state;
  ST_AC_s* accounting;
  Clock_Spec* clock;
  time_domain* domain;              // its scale converts cycles to ticks
  Clock_Spec timebase_clock;
  time_domain* timebase_domain;
  int32_t thread_count;
  ThreadState* threads;
  uint64_t zorva_msr_bit;
  uint64_t msr_mask;                // implemented MSR bits
  uint64_t real_mode_address_mask;
  uint64_t XER_mask, SRR1_mask, HSRR1_mask, PCR_mask;
  uint64_t RSR_mask, RMR_mask, CIDR_mask, SLBE_esid_mask, SLBE_vsid_mask;
  uint32_t fp_estimate_precision;
  float cycles_per_instruction;     // 0: each instruction its own count
  float cycle_remainder;

  // Processor-level registers.
  Reg32 CTRL;
  Reg32 PVR;
  Reg64 HID0, HID1, HID4, HID5, HID6, HID7;
  Reg32 TBL, TBU;
  Reg64 TB;
  Reg64 SDR1;
  Reg32 HDEC;
  Reg64 RMOR, HRMOR;
  Reg32 LPIDR;
  Reg64 l2_mode_setup;
  Reg64 l2_rmt_mask;                // metadata; the value lives in l2_rmt_bytes
  uint32_t l2_rmt_bytes[8];         // one byte of the value each, most significant first
  Reg64 mfc_bif_ss;
  Reg64 TST;
  // The software TLB registers: plain words.
  uint64_t TLB_index, TLB_vpn, TLB_rpn, TLB_RMT;

  uint32_t shared_TSCR;             // chips DD1.0 and DD1.1
  uint32_t new_chip_revision;       // chip version DD2.0 or later
  uint32_t chip_version;            // the machine's chip version
  Debugger_Reg_Read_Fn debugger_read;
  Debugger_Reg_Write_Fn debugger_write;
  uint32_t iERAT_count, dERAT_count;
  uint32_t iERAT_entries, dERAT_entries, iERAT_depth, dERAT_depth;
  uint64_t IERAT_mapped_large_page, DERAT_mapped_large_page;
  uint64_t IERAT_mapped_base_page, DERAT_mapped_base_page;
  ERAT_Struct* dERAT;
  ERAT_Struct* iERAT;
  uint64_t ierat_msr_mask, derat_msr_mask;
  TLB_Struct* tlb;
  uint64_t* cache_config;           // five words, when caches are modelled
  tsim_counter* run_counter;        // "ppu counter"
  void* cycle_core;
  SPR_Entry* spr_table;             // 1024 entries

  // Time base and hypervisor decrementer.
  uint64_t tb;                      // as of tb_last
  uint64_t tb_last;                 // time-base cycles at the last update
  uint32_t tb_frozen;
  uint64_t purr_tb_base;
  uint32_t hdec;
  uint64_t hdec_last;
  tsim_job* hdec_job;
  uint32_t hdec_pending;
};

inline bool Processor_Option(const ProcessorState* processor, ProcessorOptionIndex option) {
  return processor->options[option] != 0;
}

// ---------------------------------------------------------------------------
// Creation and teardown.

ProcessorState* ProcessorState_Alloc(const char* name);
ProcessorState* ProcessorState_Create(void* ignored, const char* name);
void Processor_Init(ProcessorState* processor, ConfigObject* config);
void Thread_Init(ProcessorState* processor, int index, ThreadState* thread, ConfigObject* config);
void Thread_Quit(ThreadState* thread);
void Processor_Quit(ProcessorState* processor);
// The processor's set rate of cycles per instruction (0: each instruction's
// own cycles); a set rate is a watcher of its threads (WATCH_CYCLE_RATE).
void Processor_Set_Cycles_Per_Instruction(ProcessorState* processor, float cpi);
void ProcessorState_Free(ProcessorState* processor);
void Thread_Reset_MSR(ThreadState* thread);
void Processor_Wakeup(ProcessorState* processor);
void Processor_Set_PIR_Initial(ThreadState* thread, ConfigObject* config);
void Thread_Start_Dec_Job(ThreadState* thread);
void ThreadState_register_decoder(ThreadState* thread, External_Decoder_Fn decoder, void* argument);
const char* Thread_Name(const ThreadState* thread);
GenericMachine* Thread_Machine(const ThreadState* thread);
int Thread_Processor_Thread_Count(const ThreadState* thread);
void Processor_HID6_Changed_Hook(ThreadState* thread);
void Processor_HID_Changed_Hook(ThreadState* thread);

// PIR base of a CPU: cpu << "PIR_bits_for_thread" (below 1 counts as 1,
// else modulo 64; a 32-bit shift, 32 or more gives 0).
uint32_t Processor_PIR_Base(int cpu_number, int64_t pir_bits_for_thread);
// 2^bits - 1; all ones for 64 bits or more.
uint64_t Processor_Real_Mode_Mask(uint32_t bits);

// Reservations (set, mark active, clear, reset at teardown and
// Machine_Clear_Reservations) are kept in the requesters' MemoryClient
// records: common/processor/core/storage/reservation.h.

void SLB_Request_Init(SLB_Entry* record, ThreadState* thread);

// Fills the hooks through which the layers below reach the processor.
// Start-up calls it once.
void Processor_FillHooks();
