// The cycle-level core's configuration: the default and preset keys under
// "core", the operation-type, unit-list and slot-list grammars, the
// execution resources (units, lanes, issue queues, group slots, issue-queue
// maps), the per-core record with its reader and completion, and the
// instruction timing table.
//
// A configuration the reader or completion cannot accept is refused: the
// reason is printed with its own text and the call reports failure, so the
// caller leaves the machine (or its mode) as it was.
#pragma once

#include <cstdint>

struct ConfigObject;
struct GenericMachine;
struct InstrInfo;
struct time_domain;

// ---------------------------------------------------------------------------
// Operation types and unit types.

constexpr int CORE_OP_TYPES = 25;
constexpr int CORE_OP_NAME_ROWS = 39;
constexpr int CORE_UNIT_TYPES = 6;
constexpr int CORE_MAX_IQS = 9;
constexpr int CORE_PORT_UNITS = 7;
constexpr int CORE_SPEC_MAX = 128;  // longest configuration string the parsers take
constexpr int CORE_FLUSH_REASONS = 19;

enum : int {
  OPT_FX = 0, OPT_MULT, OPT_DIV, OPT_LOAD, OPT_STORE, OPT_FP, OPT_FMUL, OPT_FMADD, OPT_FDIV,
  OPT_FSQRT, OPT_BR, OPT_CR, OPT_STORE_SP, OPT_INT_SPR, OPT_BR_SPR, OPT_VMS, OPT_VMC, OPT_VMF,
  OPT_VPM, OPT_VSP, OPT_SDI, OPT_SDF, OPT_SDV, OPT_LDF, OPT_LDV,
};
enum : int { UNIT_FPU = 0, UNIT_FXU, UNIT_LSU, UNIT_BRU, UNIT_CRU, UNIT_VMU };

struct CoreOpNameRow {
  int type;
  const char* name;
};
// The 39 name rows, searched in order.
extern const CoreOpNameRow CycleCore_OpNameRows[CORE_OP_NAME_ROWS];
// The printed name of an operation type ("?" out of range).
const char* CycleCore_op_type_name(int type);
// The name of a "bp_type" value ("?" for none).
const char* CycleCore_bp_type_name(int type);
// The "mdp_policy" value of store sets.
constexpr int CORE_MDP_SSETS = 3;
// "FPU" ... "VMU".
extern const char* const CycleCore_UnitTypeNames[CORE_UNIT_TYPES];
// The 19 flush-reason names, reason 1 first.
extern const char* const CycleCore_FlushReasonNames[CORE_FLUSH_REASONS];

// ---------------------------------------------------------------------------
// Execution resources.

struct ConfigFUInfo {
  uint32_t op_mask;
  uint8_t unit_type;
  uint8_t num_lanes;
  uint16_t first_lane;
};

struct ConfigLaneInfo {
  uint32_t op_mask;
  uint32_t issue_offset;  // is + rf + 1
  uint32_t is_stages;
  uint32_t rf_stages;
  uint32_t ex_stages;
  uint32_t wb_stages;
  uint32_t total_stages;  // is + rf + ex + wb
  uint32_t iq_reuse_at_wb;
  uint32_t iq_reuse_delay;
};

struct ConfigIQPort {
  uint8_t num_units;
  uint8_t units[CORE_PORT_UNITS];
};
static_assert(sizeof(ConfigIQPort) == 8, "an issue port is 8 bytes");

struct ConfigIQInfo {
  uint32_t stages;
  uint16_t eo_split;
  uint16_t num_ports;
  uint32_t size;
  uint32_t op_mask;
  ConfigIQPort* ports;
};

// One issue-queue map: 25 words, one per operation type.
struct IssueQMap {
  uint32_t entry[CORE_OP_TYPES];
};
// The map word of one queue, of two (lower first), of none.
constexpr uint32_t IQMAP_ONE = 1u << 30;
constexpr uint32_t IQMAP_TWO = 2u << 30;

// ---------------------------------------------------------------------------
// The per-core record.

struct CycleCoreConfig {
  uint32_t num_threads;
  uint16_t owner;             // core index of the core that read the record
  uint16_t private_ii_table;  // 0: the shared instruction table

  // Switch word A.
  bool my_special, chicken_switch, perfect_bpred, perfect_erat, perfect_caches, use_bpred;
  bool emask_support_on, emask_stall_at_rename, emask_stall_at_issue, emask_stall_at_commit,
      emask_cmp_recognized;
  bool ooo_go_in_order, in_order_issue, in_order_complete;
  bool ifetch_round_robin, ifetch_bubble_stealable, decode_round_robin, decode_bubble_stealable;
  bool no_cracking, value_dependent_latency, in_order_pipeline, resolve_at_decode, do_reg_dependence;
  bool crack_all_fpstores, crack_xform_fpstores, crack_vsx_stores;
  bool taken_br_in_middle, no_fp_after_br, cr_start_group, cracked_start_group,
      microcode_private_group, adjust_decode_stall, decode_binds_dispatch, two_cycles_fop_dispatch;
  bool ifetch_can_stall, dispatch_can_stall, sb_wait_at_dispatch, stall_trigger_flush,
      hw_adjust_priority, resolve_wb_conflicts;
  bool issueq_map_use_slot_id, hovant_style_reserve, gct_full_trigger_flush, partial_group_flush,
      partial_br_flush, flushes_reset_ghv, flushes_restore_ghv;
  bool d1_wakeup_bypass, d1_issue_bypass, st_data_not_tracked;
  bool no_issue_queue, iq_release_at_is, iq_bypass_allowed, iq_toggle, no_rfq, per_thread_issueq,
      per_thread_biq, per_thread_bhts;
  bool fpr_gpr_share_phy_regs, spr_gpr_share_phy_regs, thread_private_issueqs, gcts_share_entries;
  bool lsu_shared_ldst;  // bit 1: cleared by the load/store lane analysis
  bool lsu_has_agen;     // bit 0: an issue port names an LSU
  // Switch word B.
  bool spec_tlb_hit, spec_tlb_walk, reissue_conflict_ld, aligned_8_no_flush, do_fx_in_lsu,
      fx_thru_lsu, stores_dual_issued, fx_st_take_iq_slot, fp_st_take_iq_slot, do_store_forwarding,
      same_group_forward, store_forward_thru_pipe, reload_thru_pipe, shl_flush_next_iop,
      delay_bht_update, update_bht_on_hit, bc_plus_8_fusion, vmx_regs_renamed, vsxr_shadow_fpr;
  // Switch word C.
  bool bp_recognize_at_bits, bp_bcl4_no_push, bp_update_ghv_per_br, ls_has_two_stacks,
      btac_update_at_wb, btac_for_all_brs, btac_pred_plus_2, btac_delayed_hit, btac_n2_do_n1,
      btac_save_dir;

  // Line sizes and alignments of the core's first-level caches.
  uint16_t l1d_line_size, l1i_line_size, read_alignment, write_alignment;

  // Widths and counts.
  uint8_t insts_per_group, groups_per_cycle, l1misses_per_cycle, stores_per_cycle,
      br_preds_per_cycle, max_unresolved_brs, eat_size, brs_per_group, nonbrs_per_group,
      max_ierat_misses, max_derat_misses, max_tlb_walks;
  // Instruction fetch buffer.
  uint8_t ifetch_width, ifb_entries, ifb_width, ifb_insts_per_entry, ifb_retire_rate, group_pc_align;
  // Branch prediction.
  uint8_t bp_type, bp_compress_bits, bp_ghv_bits, bp_ghv_shift_bits, bp_ghv_init_count,
      bht_ghv_shift, bht_ghv_offset;
  uint32_t bht_local_entries, bht_global_entries, bht_select_entries;
  uint8_t bht_local_bits, bht_global_bits, bht_select_bits;
  uint32_t lrstack_size, count_cache_entries;
  uint8_t count_cache_pc_shift, count_cache_conf_bits, count_cache_ghv_shift, count_cache_ghv_offset;
  // Branch target address cache: the table, then its first level.
  struct BTACGeometry {
    uint16_t num_sets, set_size, decrement_step, index_xor_mask;
    uint8_t tag_bits, target_bits, score_bits, replacement, pc_shift_bits;
  } btac_table, btac_l1;
  float btac_coverage;  // the fraction of branches the table covers, 0 to 1
  // Derived masks.
  uint32_t bht_local_mask, bht_global_mask, bht_select_mask, ghv_mask, count_cache_conf_mask;
  // Store sets.
  uint8_t mdp_policy, ssets_pc_shift_bits, ssets_replacement;
  uint16_t ssets_num_sets;
  uint8_t ssets_set_size, ssets_tag_bits, ssets_index_xor_mask, ssets_store_pc_shift_bits,
      ssets_store_tag_bits;

  // Units and queues.
  uint8_t num_gcts, num_ifus, num_ddqs, num_iqs, num_mmus;
  uint16_t unit_count[CORE_UNIT_TYPES];
  uint16_t unit_first[CORE_UNIT_TYPES];
  uint8_t num_units;
  uint8_t phy_regs_splits;
  uint16_t num_gpr_phy_regs, num_fpr_phy_regs, num_vmr_phy_regs, num_cr_phy_regs, num_xer_phy_regs,
      num_spr_phy_regs, num_fpscr_phy_regs;
  uint16_t gct_size, dispatch_buffers, lrq_vsize, lrq_rsize, srq_vsize, srq_rsize, shl_table_size;
  uint64_t addr_compare_mask;

  // Group slots and issue-queue maps.
  uint16_t slot_mask[CORE_OP_TYPES];
  IssueQMap* slot_iq_maps;  // insts_per_group maps, with issueq_map_use_slot_id
  IssueQMap* ddq_iq_maps;   // one per dispatch queue, built at completion

  ConfigIQInfo* iqs;
  ConfigFUInfo* units;
  ConfigLaneInfo* lanes;
  uint8_t num_lanes;
  uint8_t first_lane_of[CORE_OP_TYPES];
  uint8_t num_ls_lanes, first_load_lane, first_store_lane, load_lane_span, store_lane_span;

  // The core clock: its ticks per cycle scale every time below.
  const time_domain* clock;

  // Stage counts and delays (cycles until completion, ticks after).
  uint32_t icache_latency, ifetch_stages, decode_stages, dispatch_stages, commit_stages,
      ucode_bubbles, taken_branch_bubbles, btac_hit_bubbles, btac_hit_l1_bubbles, btac_miss_bubbles,
      dispatch_src_delay, rf_reject_delay, exe_reject_delay, ls_reject_delay, pre_stq_delay,
      min_store_delay, store_forward_wait, alu_lsu_delay, erat_reload_cycles, flush_start_delay,
      lsu_flush_cmpl_delay, brp_flush_cmpl_delay, xer_compute2use_time, eat_reuse_delay,
      iq_full_retry_delay, iq_reuse_ldd_delay, iq_full2use_delay, dispatch2NTC_delay,
      commit2nextNTC_delay, sw_erat_fill_cycles;
  uint32_t flush_delay[CORE_FLUSH_REASONS + 1];  // by reason number, 1 to 19
  uint32_t write2use_delay[CORE_UNIT_TYPES];
  uint32_t unit_delay[CORE_UNIT_TYPES][CORE_UNIT_TYPES];  // [producer][consumer]
  uint32_t td_scaling;  // one core cycle (1 until scaled)

  // Derived by completion.
  uint8_t insts_per_decode;
  uint8_t last_ddq;
  int8_t log2_ifetch_width;
  uint32_t pipeline_depth, load_exec_time, fixed_delay_8, fixed_delay_9;
  bool completed;

  InstrInfo* instr_table;
};

struct CycleCoreSettings {
  uint32_t num_cores;
  uint32_t total_threads;
  bool configured;
  bool completed;
  bool stats;
  bool bogus_halt;
  bool ignore_spec;
  bool heterogeneous;
  uint32_t sample_size;
  uint32_t skip_count;
  CycleCoreConfig** configs;
};

// ---------------------------------------------------------------------------
// Defaults and preset.

// Defines the 259 default keys under the prefix, then writes the timing
// table into the shared instruction table (CycleCore_default_itimes).
void CycleCore_define_defaults(ConfigObject* object, const char* prefix);
// Sets the preset flag, then defines the 129 preset keys under the prefix.
void CycleCore_define_preset(ConfigObject* object, const char* prefix);
// Set once the preset has been defined; stays set for the process.
extern bool CycleCore_PresetUsed;

struct CoreKeyRow {
  const char* key;
  const char* value;
  const char* description;  // "" where the key has none
};
const CoreKeyRow* CycleCore_default_rows(int* count);
const CoreKeyRow* CycleCore_preset_rows(int* count);

// ---------------------------------------------------------------------------
// Grammars. Each returns false after printing its refusal.

bool CycleCore_parse_ops_spec(const char* text, uint32_t* mask);
// Fills one port from a unit list of the record (null text: no units).
bool CycleCore_parse_fu_spec(CycleCoreConfig* config, const char* text, ConfigIQPort* port, int queue,
                             int port_index);
// Fills the 25 map words of one group slot from a queue list.
bool CycleCore_parse_slot_iqs(uint32_t* entries, const ConfigIQInfo* iqs, int num_iqs, const char* text);
// The names of the types of a mask, "|"-separated, into the buffer.
const char* CycleCore_ops_mask_text(uint32_t mask, char* buffer, int size);
// The default map of a dispatch queue from `count` queues starting at `iqs`
// (queue numbers counted from `first`).
bool IssueQMap_build_default(uint32_t* entries, const ConfigIQInfo* iqs, int first, int count,
                             const CycleCoreConfig* config);
// Whether an operation of the type takes an issue-queue slot.
int IOP_takes_iq_slot(int op_type, const CycleCoreConfig* config);

// ---------------------------------------------------------------------------
// Reading and completion.

// Callback of list 1: the machine's settings and one record per core of
// the machine. False when a record was refused (nothing of it is kept).
bool CycleCore_read_config(GenericMachine* machine, ConfigObject* object);
// The same into a settings record, for as many cores as it names (at least
// one); its earlier records go first.
bool CycleCore_read_settings(CycleCoreSettings* settings, ConfigObject* object);
// Reads the object's records for that many cores and drops them: whether
// a machine can take them (the refusal is printed, the warnings are not).
bool CycleCore_try_config(ConfigObject* object, int cores);
// Builds or shares the record of one core; false when it was refused.
bool CycleCore_read_core_config(CycleCoreConfig** records, ConfigObject* object, int core);
// Completes every record once; false when one was refused.
bool CycleCore_check_configs(GenericMachine* machine, CycleCoreSettings* settings);
bool CycleCore_finish_config(GenericMachine* machine, CycleCoreConfig* config);
void CycleCore_chicken_defaults(CycleCoreConfig* config);
void CycleCore_scale_latencies(CycleCoreConfig* config);
void RenamePools_from_physical(CycleCoreConfig* config);
void RenamePools_to_physical(CycleCoreConfig* config);
// Gives record i the clock of core i (the first core's when the machine has
// fewer), and takes them away again.
void CycleCore_bind_time_domains(GenericMachine* machine);
void CycleCore_unbind_time_domains(GenericMachine* machine);
// Frees one record (and nothing it shares).
void CycleCoreConfig_free(CycleCoreConfig* config);
// Frees every record of the settings.
void CycleCoreConfig_free_all(CycleCoreSettings* settings);
// Ticks per core cycle of a record (1 without a clock).
uint64_t CycleCore_ticks_per_cycle(const CycleCoreConfig* config);

// ---------------------------------------------------------------------------
// Instruction timing.

// By-name setters of a table of `count` records: the record of that exact
// mnemonic, or with "all" every record, with "branches" every branch record.
void InstrInfo_set_latency(InstrInfo* table, uint32_t count, const char* name, uint32_t value);
void InstrInfo_set_iop_count(InstrInfo* table, uint32_t count, const char* name, uint8_t value);
// Writes the timing table into the shared instruction table; run for every
// configuration object defined, after the core's keys.
void CycleCore_default_itimes();
struct CoreITimeRow {
  const char* mnemonic;
  uint32_t cycles;
  uint8_t iops;
};
const CoreITimeRow* CycleCore_itime_rows(int* count);

// ---------------------------------------------------------------------------
// Registration.
void CycleCore_register_callbacks();
void CycleCore_FillHooks();
