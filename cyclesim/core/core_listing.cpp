// The configuration listing of the cycle-level core.
#include "cyclesim/core/core_listing.h"

#include <cstdio>
#include <cstring>

#include "common/processor/config/time_domain.h"
#include "common/processor/core/decode/decoder.h"
#include "common/tsim/src/tsim_diag.h"
#include "common/tsim/src/tsim_gate.h"
#include "common/utils/str_utils.h"
#include "cyclesim/core/core_config.h"
#include "cyclesim/core/front/core_crack.h"

namespace {

// Prints the record of each simulated core as text lines through Stats_Printf.
// CycleCore_print_configs walks the settings and gives a core that uses another core's record a
// single line. Otherwise CycleCore_print_config prints the record in a fixed order: switches,
// counts, branch prediction, units, then queues and delays. The per-instruction table follows for
// core 0 and for records with a private table. Stage counts and delays are held in ticks, so the
// helpers that print them take the ticks per cycle and divide, dropping any remainder. Most rows
// sit in local tables that pair a format with a value, and the table order is the print order.
const char* OnOff(bool flag) { return On_Off(flag ? 1 : 0); }

// A padded copy that stays valid beside other padded texts of one line.
struct Padded {
  // Holds at most 63 characters and the terminator; snprintf cuts longer text, so a wide column
  // loses its end and never overruns the array.
  char text[64];
  // A null source is padded as if it were empty text, so a table entry without a name still gives
  // a valid string.
  Padded(const char* from, int width) {
    const char* p = Str_Pad(from ? from : "", width);
    std::snprintf(text, sizeof text, "%s", p ? p : "");
  }
};

// Both the record's clock domain and the clock inside it may be null. The frequency line then ends
// after its colon.
const char* ClockText(const CycleCoreConfig* c) {
  if (c->clock && c->clock->clock) return Clock_ToString(c->clock->clock);
  return "";
}

// The architected registers reserved at completion, per pool, added back
// for the listing (the record keeps its reserved counts).
struct ConfiguredRegs {
  // RegsAsConfigured fills these by position, and all of them are unsigned. A changed order here
  // must be repeated in its return statement, because swapped counts would still compile.
  unsigned gpr, fpr, vmr, cr, xer, fpscr, spr;
};

ConfiguredRegs RegsAsConfigured(const CycleCoreConfig* c) {
  // RenamePools_to_physical works on a record it can modify, so it gets a local copy. Calling it
  // on the live record would change the counts the core itself uses.
  CycleCoreConfig copy = *c;
  RenamePools_to_physical(&copy);
  return {copy.num_gpr_phy_regs, copy.num_fpr_phy_regs, copy.num_vmr_phy_regs, copy.num_cr_phy_regs,
          copy.num_xer_phy_regs, copy.num_fpscr_phy_regs, copy.num_spr_phy_regs};
}

// Each row takes its value by brace initialisation, which rejects a narrowing conversion. An
// integer field added here therefore needs an explicit comparison to become a bool.
void PrintSwitches(const CycleCoreConfig* c) {
  const struct {
    const char* format;
    bool value;
  } rows[] = {
      {"my special           :%s", c->my_special},
      {"chicken switch       :%s", c->chicken_switch},
      {"perfect br prediction:%s", c->perfect_bpred},
      {"perfect caches       :%s", c->perfect_caches},
      {"perfect ERAT         :%s", c->perfect_erat},
      {"use branch prediction:%s", c->use_bpred},
      {"Emask support        :%s", c->emask_support_on},
      {"Emask stall at rename:%s", c->emask_stall_at_rename},
      {"Emask stall at issue :%s", c->emask_stall_at_issue},
      {"Emask stall at commit:%s", c->emask_stall_at_commit},
      {"Emask cmp recognized :%s", c->emask_cmp_recognized},
      {"in order issue         :%s", c->in_order_issue},
      {"in order complete      :%s", c->in_order_complete},
      {"ifetch round robin     :%s", c->ifetch_round_robin},
      {"ifetch bubble stealable:%s", c->ifetch_bubble_stealable},
      {"decode round robin     :%s", c->decode_round_robin},
      {"decode bubble stealable:%s", c->decode_bubble_stealable},
      {"No cracking            :%s", c->no_cracking},
      {"value_dependent_latency:%s", c->value_dependent_latency},
      {"in order pipeline      :%s", c->in_order_pipeline},
      {"resolve_at_decode      :%s", c->resolve_at_decode},
      {"do_reg_dependence      :%s", c->do_reg_dependence},
      {"Crack all FP stores   :%s", c->crack_all_fpstores},
      {"Crack X-form FP stores:%s", c->crack_xform_fpstores},
      {"Crack VSXvector stores:%s", c->crack_vsx_stores},
      {"Taken_branch_in_middle:%s", c->taken_br_in_middle},
      {"No FP after branch    :%s", c->no_fp_after_br},
      {"CR start a group      :%s", c->cr_start_group},
      {"Cracked start a group :%s", c->cracked_start_group},
      {"Microcode PrivateGroup:%s", c->microcode_private_group},
      {"Adjust_decode_stall   :%s", c->adjust_decode_stall},
      {"decode_binds_dispatch :%s", c->decode_binds_dispatch},
      {"Two-cycle FOP dispatch:%s", c->two_cycles_fop_dispatch},
      {"IFetch can stall      :%s", c->ifetch_can_stall},
      {"Dispatch can stall    :%s", c->dispatch_can_stall},
      {"Dispatch wait scorebrd:%s", c->sb_wait_at_dispatch},
      {"Stall_trigger_flush   :%s", c->stall_trigger_flush},
      {"HW adjust priority    :%s", c->hw_adjust_priority},
      {"Resolve_wb_conflicts  :%s", c->resolve_wb_conflicts},
      {"issueq map use slot id :%s", c->issueq_map_use_slot_id},
      {"HOVANT-style reserve       :%s", c->hovant_style_reserve},
      {"GCT full trigger flush:%s", c->gct_full_trigger_flush},
      {"Partial group flush   :%s", c->partial_group_flush},
      {"Partial branch flush  :%s", c->partial_br_flush},
      {"flushes_reset_ghv     :%s", c->flushes_reset_ghv},
      {"flushes_restore_ghv   :%s", c->flushes_restore_ghv},
      {"Disp+1 wakeup bypass  :%s", c->d1_wakeup_bypass},
      {"Disp+1 issue bypass   :%s", c->d1_issue_bypass},
      {"ST_DATA not tracked   :%s", c->st_data_not_tracked},
      {"No issue queue        :%s", c->no_issue_queue},
      {"IQ release at is      :%s", c->iq_release_at_is},
      {"IQ bypass allowed     :%s", c->iq_bypass_allowed},
      {"IQ toggle             :%s", c->iq_toggle},
      {"No RF queue           :%s", c->no_rfq},
      {"Per Thread Issueq     :%s", c->per_thread_issueq},
      {"Per thread BIQ        :%s", c->per_thread_biq},
      {"per_thread_bhts       :%s", c->per_thread_bhts},
      {"GPR/FPR share phy regs:%s", c->fpr_gpr_share_phy_regs},
      {"GPR/SPR share phy regs:%s", c->spr_gpr_share_phy_regs},
      {"private issue queue   :%s", c->thread_private_issueqs},
      {"GCTs share entries    :%s", c->gcts_share_entries},
      {"LSU contains AGEN unit:%s", c->lsu_has_agen},
      {"LSU shared by Ld/St   :%s", c->lsu_shared_ldst},
      {"speculative tlb hit   :%s", c->spec_tlb_hit},
      {"speculative tlb walk  :%s", c->spec_tlb_walk},
      {"Reissue conflict loads:%s", c->reissue_conflict_ld},
      {"Not flush word aligned:%s", c->aligned_8_no_flush},
      {"Do FX in LSU          :%s", c->do_fx_in_lsu},
      {"FX goes thru LSU      :%s", c->fx_thru_lsu},
      {"Stores dual issued    :%s", c->stores_dual_issued},
      {"FX stores take IQ slot:%s", c->fx_st_take_iq_slot},
      {"FP stores take IQ slot:%s", c->fp_st_take_iq_slot},
      {"Do store forwarding   :%s", c->do_store_forwarding},
      {"Same group forwarding :%s", c->same_group_forward},
      {"Forwarding_thru_pipe  :%s", c->store_forward_thru_pipe},
      {"Reload_thru_pipe      :%s", c->reload_thru_pipe},
      {"SHL_flush_next_iop    :%s", c->shl_flush_next_iop},
      {"Delay BHT update      :%s", c->delay_bht_update},
      {"Update BHTs on hits   :%s", c->update_bht_on_hit},
      {"bc_plus_8_fusion      :%s", c->bc_plus_8_fusion},
      {"vmx_regs_renamed      :%s", c->vmx_regs_renamed},
      {"vsxr_shadow_fpr       :%s", c->vsxr_shadow_fpr},
  };
  // The format comes from the table and not from a literal at the call, so the compiler has little
  // chance to check it. Every row must hold exactly one %s, matching the text from OnOff.
  for (const auto& r : rows) Stats_Printf(r.format, OnOff(r.value));
}

// These values are plain counts and sizes, printed as stored with no division by the ticks per
// cycle. A tick-based field belongs in PrintQueuesAndDelays.
void PrintNumbers(const CycleCoreConfig* c) {
  const struct {
    const char* format;
    unsigned value;
  } rows[] = {
      {"instructions/group     :%d", c->insts_per_group},
      {"issue/commit width     :%d", c->groups_per_cycle},
      {"Num of l1misses/cycle  :%d", c->l1misses_per_cycle},
      {"Num of stores/cycle    :%d", c->stores_per_cycle},
      {"Num of br preds/cycle  :%d", c->br_preds_per_cycle},
      {"Num of unresolved brs  :%d", c->max_unresolved_brs},
      {"Size of EAT            :%d", c->eat_size},
      {"Num of branchs/group   :%d", c->brs_per_group},
      {"Num of non-brs/group   :%d", c->nonbrs_per_group},
      {"Max num of IERAT misses:%d", c->max_ierat_misses},
      {"Max num of DERAT misses:%d", c->max_derat_misses},
      {"Max num of TLB walks   :%d", c->max_tlb_walks},
      {"Ifetch_width          :%d", c->ifetch_width},
      {"Num of entries in IFB :%d", c->ifb_entries},
      {"Size of IFB entries   :%d", c->ifb_width},
      {"Retire rate of IFB    :%d", c->ifb_retire_rate},
      {"Grouping pc alignment :%d", c->group_pc_align},
  };
  // The cast makes the argument match %d. A stored value above the int range comes out negative,
  // so 0xFFFFFFFF is listed as -1.
  for (const auto& r : rows) Stats_Printf(r.format, static_cast<int>(r.value));
}

// Prints the switches first, then the predictor type by name, then the numeric settings. The ssets
// block comes last and only under its own policy.
void PrintBranchPrediction(const CycleCoreConfig* c) {
  const struct {
    const char* format;
    bool value;
  } switches[] = {
      {"bp_recognize_at_bits  :%s", c->bp_recognize_at_bits},
      {"bp_bcl4_no_push       :%s", c->bp_bcl4_no_push},
      {"bp_update_ghv_per_br  :%s", c->bp_update_ghv_per_br},
      {"LS_has_two_stacks     :%s", c->ls_has_two_stacks},
      {"btac_update_at_wb     :%s", c->btac_update_at_wb},
      {"btac_for_all_brs      :%s", c->btac_for_all_brs},
      {"btac_pred_plus_2      :%s", c->btac_pred_plus_2},
      {"btac_save_dir         :%s", c->btac_save_dir},
      {"btac_delayed_hit      :%s", c->btac_delayed_hit},
      {"btac_n2_do_n1         :%s", c->btac_n2_do_n1},
  };
  for (const auto& r : switches) Stats_Printf(r.format, OnOff(r.value));
  Stats_Printf("bp_type               :%s", CycleCore_bp_type_name(c->bp_type));
  const auto& t = c->btac_table;
  const auto& l1 = c->btac_l1;
  // The value is a long long so that signed and unsigned fields of different widths can share one
  // table without narrowing. The two target_bits rows print two less than the record holds: a
  // stored 32 is listed as 30.
  const struct {
    const char* format;
    long long value;
  } rows[] = {
      {"bp_compress_bits      :%d", c->bp_compress_bits},
      {"bp_ghv_bits           :%d", c->bp_ghv_bits},
      {"bp_ghv_shift_bits     :%d", c->bp_ghv_shift_bits},
      {"bp_ghv_init_count     :%d", c->bp_ghv_init_count},
      {"bht_ghv_shift         :%d", c->bht_ghv_shift},
      {"bht_ghv_offset        :%d", c->bht_ghv_offset},
      {"bht_local_entries     :%d", c->bht_local_entries},
      {"bht_global_entries    :%d", c->bht_global_entries},
      {"bht_select_entries    :%d", c->bht_select_entries},
      {"bht_local_bits        :%d", c->bht_local_bits},
      {"bht_global_bits       :%d", c->bht_global_bits},
      {"bht_select_bits       :%d", c->bht_select_bits},
      {"link_stack_size       :%d", c->lrstack_size},
      {"count_cache_entries   :%d", c->count_cache_entries},
      {"count_cache_pc_shift  :%d", c->count_cache_pc_shift},
      {"count_cache_conf_bits :%d", c->count_cache_conf_bits},
      {"count_cache_ghv_shift :%d", c->count_cache_ghv_shift},
      {"count_cache_ghv_offset:%d", c->count_cache_ghv_offset},
      {"btac_pc_shift_bits    :%d", t.pc_shift_bits},
      {"btac_decrement_step   :%d", t.decrement_step},
      {"btac_L1_num_sets      :%d", l1.num_sets},
      {"btac_L1_set_size      :%d", l1.set_size},
      {"btac_L1_tag_bits      :%d", l1.tag_bits},
      {"btac_L1_target_bits   :%d", l1.target_bits - 2},
      {"btac_L1_score_bits    :%d", l1.score_bits},
      {"btac_L1_replacement   :%d", l1.replacement},
      {"btac_L1_index_xor_mask:%d", l1.index_xor_mask},
      {"btac_table_num_sets   :%d", t.num_sets},
      {"btac_table_set_size   :%d", t.set_size},
      {"btac_table_tag_bits   :%d", t.tag_bits},
      {"btac_table_target_bits:%d", t.target_bits - 2},
      {"btac_table_score_bits :%d", t.score_bits},
      {"btac_table_replacement:%d", t.replacement},
      {"btac_table_index_mask :%d", t.index_xor_mask},
  };
  // The formats say %d, so the long long has to be reduced to int here; passing it unchanged
  // through the variable arguments would be undefined behaviour.
  for (const auto& r : rows) Stats_Printf(r.format, static_cast<int>(r.value));
  // The value is not scaled before the percent sign is added: a stored 87.5 prints as 87.5%, and a
  // stored 0.875 would print as 0.9%.
  Stats_Printf("btac_coverage         :%.1f%%", static_cast<double>(c->btac_coverage));
  // The length of the listing depends on this policy. A tool that reads the output has to find
  // lines by their label and not by their position.
  if (c->mdp_policy == CORE_MDP_SSETS) {
    Stats_Printf("ssets_pc_shift_bits       :%d", c->ssets_pc_shift_bits);
    Stats_Printf("ssets_tag_bits            :%d", c->ssets_tag_bits);
    Stats_Printf("ssets_index_bits          :%d", 0);  // no setting feeds it
    Stats_Printf("ssets_index_mask          :0x%x", c->ssets_index_xor_mask);
    Stats_Printf("ssets_num_sets            :%d", c->ssets_num_sets);
    Stats_Printf("ssets_set_size            :%d", c->ssets_set_size);
    Stats_Printf("ssets_replacement         :%d", c->ssets_replacement);
    Stats_Printf("ssets_store_pc_shift_bits :%d", c->ssets_store_pc_shift_bits);
    Stats_Printf("ssets_store_tag_bits      :%d", c->ssets_store_tag_bits);
  }
}

// Here tpc is the ticks in one cycle of this record and must not be zero. It applies to stage and
// delay fields only; sizes, ports and lane counts are printed undivided.
void PrintUnits(const CycleCoreConfig* c, uint64_t tpc) {
  // The register rows below must read from regs. The same fields in the record are lower by the
  // registers set aside for architected state.
  const ConfiguredRegs regs = RegsAsConfigured(c);
  const struct {
    const char* format;
    unsigned value;
  } rows[] = {
      {"Phy registers splits  :%d", c->phy_regs_splits},
      {"Num of GPR phy regs   :%d", regs.gpr},
      {"Num of FPR phy regs   :%d", regs.fpr},
      {"Num of VMR phy regs   :%d", regs.vmr},
      {"Num of CR phy regs    :%d", regs.cr},
      {"Num of XER phy regs   :%d", regs.xer},
      {"Num of FPSCR phy regs :%d", regs.fpscr},
      {"Num of SPR phy regs   :%d", regs.spr},
      {"Num of GCTs           :%d", c->num_gcts},
      {"Num of ifetch units   :%d", c->num_ifus},
      {"Num of dispatch queues:%d", c->num_ddqs},
      {"Num of MMUs           :%d", c->num_mmus},
      {"Num of FXUs           :%d", c->unit_count[UNIT_FXU]},
      {"Num of FPUs           :%d", c->unit_count[UNIT_FPU]},
      {"Num of LSUs           :%d", c->unit_count[UNIT_LSU]},
      {"Num of branch units   :%d", c->unit_count[UNIT_BRU]},
      {"Num of CR units       :%d", c->unit_count[UNIT_CRU]},
      {"Num of issue queues   :%d", c->num_iqs},
  };
  for (const auto& r : rows) Stats_Printf(r.format, static_cast<int>(r.value));
  // One buffer serves the queue loop and the lane loop. Each mask text is printed by the same
  // statement that builds it, before the next call fills the buffer again, so two masks cannot
  // share one print call.
  char mask[256];
  // The null test is part of the loop condition, so a record without a queue array simply lists no
  // queues.
  for (int q = 0; c->iqs && q < c->num_iqs; ++q) {
    const ConfigIQInfo& iq = c->iqs[q];
    Stats_Printf("  Issue queue %d size:%d", q, static_cast<int>(iq.size));
    // Stages are kept in ticks. With 4 ticks per cycle, 8 ticks print as 2 stages and 7 ticks
    // print as 1.
    Stats_Printf("  Issue queue %d stages:%u", q, static_cast<unsigned>(iq.stages / tpc));
    Stats_Printf("  Issue queue %d ports:%d", q, static_cast<int>(iq.num_ports));
    Stats_Printf("  Issue queue %d eo_split:%s", q, OnOff(iq.eo_split != 0));
    Stats_Printf("  Issue queue %d ops:%s", q, CycleCore_ops_mask_text(iq.op_mask, mask, sizeof mask));
  }
  // Counts the units already listed for each type, so units are numbered within their type and not
  // across the record. Types A, B, A are printed as A-0, B-0, A-1.
  int within[CORE_UNIT_TYPES] = {};
  for (int u = 0; c->units && u < c->num_units; ++u) {
    const ConfigFUInfo& unit = c->units[u];
    // A type at or beyond CORE_UNIT_TYPES is listed as type 0, which keeps it inside both the name
    // array and the counters. Such a unit also takes the next number of type 0.
    const int type = unit.unit_type < CORE_UNIT_TYPES ? unit.unit_type : 0;
    Stats_Printf("Num of lanes of %s-%d: %d", CycleCore_UnitTypeNames[type], within[type]++,
                 static_cast<int>(unit.num_lanes));
    // Units refer to a run of lanes in one shared array, so the loop stops at the unit's own count
    // or at the end of that array, whichever comes first. With first_lane 6, num_lanes 4 and 8
    // lanes in the record, only lanes 0 and 1 are listed, although the line above still says 4.
    for (int l = 0; c->lanes && l < unit.num_lanes && unit.first_lane + l < c->num_lanes; ++l) {
      const ConfigLaneInfo& lane = c->lanes[unit.first_lane + l];
      Stats_Printf("  Lane-%d-Ops: %s", l, CycleCore_ops_mask_text(lane.op_mask, mask, sizeof mask));
      // The issue stages are not stored; they are what remains of the issue offset after the
      // register-file stages and td_scaling. With an offset of 20, rf_stages 8, td_scaling 4 and 4
      // ticks per cycle, 8 ticks remain and 2 is printed. This relies on the offset being at least
      // the sum of the other two.
      const uint64_t is = lane.issue_offset - lane.rf_stages - c->td_scaling;
      Stats_Printf("  Lane-%d-is/rf/ex/wb-stages: %u/%u/%u/%u", l, static_cast<unsigned>(is / tpc),
                   static_cast<unsigned>(lane.rf_stages / tpc), static_cast<unsigned>(lane.ex_stages / tpc),
                   static_cast<unsigned>(lane.wb_stages / tpc));
      // Two facts share this line: whether reuse at write-back is on, and after the slash the
      // reuse delay in whole cycles. The delay is printed even when the switch is off.
      Stats_Printf("  Lane-%d-IQ_reuse_at_wb: %s/%d", l, OnOff(lane.iq_reuse_at_wb != 0),
                   static_cast<int>(lane.iq_reuse_delay / tpc));
    }
  }
}

// Prints the queue sizes, then the stage counts, then the delays. Sizes are entry counts, while
// the stages and delays are ticks that go through the division.
void PrintQueuesAndDelays(const CycleCoreConfig* c, uint64_t tpc) {
  // The stored decode_stages includes the dispatch stages, so they are taken out for the listing.
  // With 24 decode ticks, 8 dispatch ticks and 4 ticks per cycle, decode prints as 4 and dispatch
  // as 2.
  const long long decode = static_cast<long long>((c->decode_stages - c->dispatch_stages) / tpc);
  // This is the full decode length, dispatch included, and is needed only to correct the dispatch
  // queue size below.
  const long long decode_cycles = static_cast<long long>(c->decode_stages / tpc);
  Stats_Printf("GCT size           :%d", c->gct_size);
  // The stored buffer count includes one buffer for each decode cycle. A record with 30 buffers
  // and 6 decode cycles is listed with a queue size of 24.
  Stats_Printf("Dispatch queue size:%d", static_cast<int>(c->dispatch_buffers - decode_cycles));
  Stats_Printf("LRQ size           :%d/%d", c->lrq_vsize, c->lrq_rsize);
  Stats_Printf("SRQ size           :%d/%d", c->srq_vsize, c->srq_rsize);
  Stats_Printf("SHL table size     :%d", c->shl_table_size);
  Stats_Printf("Addr compare mask  :0x%016llX", static_cast<unsigned long long>(c->addr_compare_mask));
  // Turns ticks into whole cycles, rounding down, so 10 ticks at 4 per cycle print as 2. The
  // result is a long long because every format it feeds uses %lld.
  auto cyc = [tpc](uint32_t ticks) { return static_cast<long long>(ticks / tpc); };
  Stats_Printf("icache_latency      :%lld", cyc(c->icache_latency));
  Stats_Printf("fetch_stages        :%lld", cyc(c->ifetch_stages));
  Stats_Printf("decode_stages       :%lld", decode);
  Stats_Printf("dispatch_stages     :%lld", cyc(c->dispatch_stages));
  Stats_Printf("commit_stages       :%lld", cyc(c->commit_stages));
  const struct {
    const char* format;
    // Rows hold raw ticks and are divided once, in the loop below. Putting an already converted
    // value here would divide it twice.
    uint32_t ticks;
  } rows[] = {
      {"ucode_bubbles       :%lld", c->ucode_bubbles},
      {"taken_branch_bubbles:%lld", c->taken_branch_bubbles},
      {"btac_hit_l1_bubbles :%lld", c->btac_hit_l1_bubbles},
      {"btac_hit_bubbles    :%lld", c->btac_hit_bubbles},
      {"btac_miss_bubbles   :%lld", c->btac_miss_bubbles},
      {"dispatch_src_delay  :%lld", c->dispatch_src_delay},
      {"rf_reject_delay     :%lld", c->rf_reject_delay},
      {"exe_reject_delay    :%lld", c->exe_reject_delay},
      {"ls_reject_delay     :%lld", c->ls_reject_delay},
      {"pre_stq_delay       :%lld", c->pre_stq_delay},
      {"min_store_delay     :%lld", c->min_store_delay},
      {"store_forward_wait  :%lld", c->store_forward_wait},
      {"alu_lsu_delay       :%lld", c->alu_lsu_delay},
      {"erat_reload_cycles  :%lld", c->erat_reload_cycles},
      {"lsu_flush_cmpl_delay:%lld", c->lsu_flush_cmpl_delay},
      {"brp_flush_cmpl_delay:%lld", c->brp_flush_cmpl_delay},
      {"xer_compute2use_time:%lld", c->xer_compute2use_time},
      {"eat_reuse_delay     :%lld", c->eat_reuse_delay},
      {"iq_full_retry_delay :%lld", c->iq_full_retry_delay},
      {"iq_reuse_ldd_delay:%lld", c->iq_reuse_ldd_delay},
      {"iq_full2use_delay   :%lld", c->iq_full2use_delay},
      {"dispatch2NTC_delay :%lld", c->dispatch2NTC_delay},
      {"commit2nextNTC_delay :%lld", c->commit2nextNTC_delay},
      {"sw_erat_fill_cycles :%lld", c->sw_erat_fill_cycles},
      {"flush_start_delay :%lld", c->flush_start_delay},
  };
  for (const auto& r : rows) Stats_Printf(r.format, cyc(r.ticks));
  // Reasons are numbered from 1 because 0 means no flush, while the name array starts at 0.
  // FLUSH_BR, number 1, therefore takes name 0 but flush_delay[1].
  for (int r = 1; r <= CORE_FLUSH_REASONS; ++r)
    Stats_Printf("%s_flush_delay:%lld", CycleCore_FlushReasonNames[r - 1], cyc(c->flush_delay[r]));
  for (int a = 0; a < CORE_UNIT_TYPES; ++a)
    Stats_Printf("%s_write2use_delay :%lld", CycleCore_UnitTypeNames[a], cyc(c->write2use_delay[a]));
  // Only pairs with b at or above a are listed, including a type with itself, so three types would
  // give six lines. An entry such as unit_delay[1][0] is not shown, even if it differs from
  // unit_delay[0][1].
  for (int a = 0; a < CORE_UNIT_TYPES; ++a)
    for (int b = a; b < CORE_UNIT_TYPES; ++b)
      Stats_Printf("%s2%s_delay:%lld", CycleCore_UnitTypeNames[a], CycleCore_UnitTypeNames[b],
                   cyc(c->unit_delay[a][b]));
}

// The first letter tells whether the FIRST attribute is set and the second whether LAST is, with x
// for an unset one. The text is always two characters, which keeps the columns aligned.
const char* FloatLoadText(uint32_t attributes) {
  const bool f = attributes & INSTR_ATTR_FIRST, l = attributes & INSTR_ATTR_LAST;
  return f && l ? "FL" : f ? "Fx" : l ? "xL" : "xx";
}

// The attributes are tested in a fixed order and the first match wins, so an instruction with both
// SI and SE is listed as SI.
const char* SerialText(uint32_t attributes) {
  if (attributes & INSTR_ATTR_SI) return "SI";
  if (attributes & INSTR_ATTR_SD) return "SD";
  if (attributes & INSTR_ATTR_SE) return "SE";
  return "xx";
}

}  // namespace

// Times are scaled by the record in `first`, not by `config`, so a private table is still shown in
// core 0's cycles. While the table is not cracked the divisor is 1 and `first` is not used.
void CycleCore_print_instr_configs(const CycleCoreConfig* config, const CycleCoreConfig* first) {
  const InstrInfo* table = config ? config->instr_table : nullptr;
  // A missing record and a record without a table are treated alike: not even the heading is
  // printed.
  if (!table) return;
  // The times are in ticks only while the table is cracked.
  const uint64_t tpc = IOP_table_cracked(table) ? CycleCore_ticks_per_cycle(first) : 1;
  Stats_Printf_Level(0, ":::Individual_Instruction_Config:::");
  const uint32_t count = InstrInfo_Count();
  // Entry 0 of the table is skipped, so the listing starts with the instruction at index 1.
  for (uint32_t i = 1; i < count; ++i) {
    const InstrInfo& r = table[i];
    // Every mark is two characters wide so that the names line up.
    const char* mark = "  ";
    // A star marks an entry without cycle_operands and takes precedence. The exclamation mark is
    // for an entry of several IOPs for which IOP_follow_on finds no second one.
    if (!r.cycle_operands) mark = " *";
    else if (r.iops > 1 && IOP_follow_on(table, i, 2) == 0) mark = " !";
    // The mark and the longest padded name need 2 + 63 characters and a terminator, 66 in all, so
    // nothing is cut here.
    char name[80];
    // The temporary Padded lives until the end of the whole statement, so its text is still valid
    // while snprintf reads it. A pointer to that text must not be kept for a later line.
    std::snprintf(name, sizeof name, "%s%s", mark, Padded(r.mnemonic, 10).text);
    // A count of 255 or more is listed as 0 and not as a number of IOPs; 254 is still printed as
    // it is.
    const int iops = r.iops >= 255 ? 0 : r.iops;
    Stats_Printf("%s %2d %2d %s %s %s", name, iops, static_cast<int>(r.cycles / tpc), FloatLoadText(r.attr_bits),
                 SerialText(r.attr_bits), Padded(CycleCore_op_type_name(static_cast<int>(r.optype)), 8).text);
  }
}

void CycleCore_print_config(const CycleCoreConfig* c, int core) {
  if (!c) return;
  (void)core;
  // Taken from the record being printed, so cores with different tick ratios each show their
  // delays in their own cycles. The instruction table differs here, as it uses core 0's ratio.
  const uint64_t tpc = CycleCore_ticks_per_cycle(c);
  // The heading uses the record's owner; the core argument has no effect on the output.
  Stats_Printf("\n:::Core-%d configuration:::", c->owner);
  Stats_Printf("----------------------------");
  Stats_Printf("Core Frequency :%s", ClockText(c));
  Stats_Printf("private_ii_table     :%d", c->private_ii_table);
  PrintSwitches(c);
  PrintNumbers(c);
  PrintBranchPrediction(c);
  PrintUnits(c, tpc);
  PrintQueuesAndDelays(c, tpc);
}

void CycleCore_print_configs(const CycleCoreSettings* settings) {
  if (!settings) return;
  const CycleCoreSettings& s = *settings;
  // All three conditions must hold before the array is read: the settings are completed, there is
  // at least one core, and the array exists.
  if (!s.completed || s.num_cores == 0 || !s.configs) return;
  for (uint32_t i = 0; i < s.num_cores; ++i) {
    const CycleCoreConfig* c = s.configs[i];
    // A core without a record is passed over without a line, so core numbers in the listing may
    // have gaps.
    if (!c) continue;
    // A record knows the core that owns it, and several slots may refer to the same one. If slots
    // 0 and 1 both hold the record owned by 0, core 1 gets one line naming core 0 and its details
    // are not repeated.
    if (c->owner != i) {
      Stats_Printf("\n:::Core-%d is identical to Core-%d:::", static_cast<int>(i), c->owner);
      continue;
    }
    CycleCore_print_config(c, static_cast<int>(i));
    // Core 0's table stands for every core without a private one, so it is printed once and then
    // only for records that carry their own.
    if (i == 0 || c->private_ii_table) CycleCore_print_instr_configs(c, s.configs[0]);
  }
}
