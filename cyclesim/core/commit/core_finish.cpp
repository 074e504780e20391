// Completing the core configuration records: the checks in their order, the
// derived values, the scaling of every time into ticks and the reservation
// of the architected registers.
#include <cstring>
#include <strings.h>

#include "common/machines/record/machine_record.h"
#include "common/processor/config/config_object.h"
#include "common/processor/core/decode/decoder.h"
#include "common/utils/bit_utils.h"
#include "common/utils/cmdline_options.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"
#include "cyclesim/core/core_config.h"
#include "cyclesim/core/core_pipeline.h"

namespace {

// Turns a core record as read into the form the pipeline runs on, or refuses it with an error
// message. CycleCore_check_configs walks the cores and hands each unfinished record to
// CycleCore_finish_config, which keeps a copy, runs FinishSteps on the record in place and copies
// the old values back on refusal. The steps depend on their order: later ones divide by, shift by
// or allocate from values that earlier ones have checked or changed. Stage counts are added up in
// cycles first and turned into ticks near the end, and the completed flag is set last so that
// nothing is finished twice.
uint32_t Mask(unsigned bits) { return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1u; }

// Both bounds are accepted. The name opens the message, so 17 fixed-point units read "Unsupported
// number of FXUs (17) is out of range [0, 16]". Callers must pass the false on.
bool InRange(int value, int lo, int hi, const char* name) {
  if (lo <= value && value <= hi) return true;
  FATAL_ERROR(__FILE__, __LINE__, "%s (%d) is out of range [%d, %d]", name, value, lo, hi);
  return false;
}

// A size the pipeline divides or masks by, or waits on, must not be 0.
bool NotZero(const char* key, unsigned value) {
  if (value != 0) return true;
  FATAL_ERROR(__FILE__, __LINE__, "CycleCore: %s (%u) must not be 0", key, value);
  return false;
}

// The trace-driven input ("vorbel") is on.
bool TraceInputOn(GenericMachine* machine) {
  // A missing machine, configuration or option counts as off, and so does text outside the list
  // below; case is ignored, so "ON" counts as on.
  if (!machine || !machine->config) return false;
  const char* text = ConfigObject__Query(machine->config, "vorbel");
  if (!text) return false;
  for (const char* w : {"on", "yes", "1", "true"})
    if (strcasecmp(text, w) == 0) return true;
  return false;
}

// A pointer to member ties a pool's size field to its architected count, so one table drives both
// the subtraction and the addition.
struct ArchRegs {
  uint16_t CycleCoreConfig::*field;
  unsigned per_thread;
};

// The issue queues an IOP of type t in group slot s may go to from
// dispatch queue d: the slot's map with issueq_map_use_slot_id, else the
// queues of d's range that take the type (the default map).
uint32_t QueuesOf(const CycleCoreConfig* c, int d, int s, int t) {
  // The returned value is a bit set, bit q standing for issue queue q. The group slot s matters
  // only in this branch; the default map depends on d and t alone.
  if (c->issueq_map_use_slot_id) {
    if (!c->slot_iq_maps) return 0;
    const uint32_t e = c->slot_iq_maps[s].entry[t];
    // The top two bits choose the form of the entry: 0 means the low 16 bits are already a set, 1
    // names one queue in bits 16 to 29, and anything else names a second queue in the low half as
    // well. For example 0x40030000 gives queue 3 (0x8), and 0x80030005 gives queues 3 and 5
    // (0x28).
    switch (e >> 30) {
      case 0: return e & 0xFFFFu;
      case 1: return 1u << ((e >> 16) & 0x3FFFu);
      default: return 1u << ((e >> 16) & 0x3FFFu) | 1u << (e & 0xFFFFu);
    }
  }
  // Out of order, the queues are shared out in equal runs: with 8 issue queues and 2 dispatch
  // queues k is 4, so d = 1 covers queues 4 to 7. In order, any dispatch queue reaches the whole
  // range. num_ddqs must be non-zero, which step 6 has ensured by the time this runs.
  const int k = c->num_iqs / c->num_ddqs;
  const int first = c->in_order_pipeline ? 0 : d * k;
  const int count = c->in_order_pipeline ? c->num_iqs : k;
  uint32_t set = 0;
  for (int q = first; q < first + count && q < c->num_iqs; ++q)
    if (c->iqs[q].op_mask & (1u << t)) set |= 1u << q;
  return set;
}

// Whole-group dispatch holds a slot of its issue-queue half for every IOP
// of the group at once: a half too small for what one group may put into
// it would never let that group go. Any slot may hold any type
// (microcode and cracks place their IOPs past the slot lists); a store
// that takes a slot for its data brings its data IOP along in its slot.
bool QueuesHoldAGroup(const CycleCoreConfig* c) {
  // Without whole-group dispatch a group may enter piece by piece, so a small queue only slows it
  // and no size is refused.
  if (!DispatchQueue_whole_groups(c)) return true;
  const bool fx_data = c->stores_dual_issued && c->fx_st_take_iq_slot;
  const bool fp_data = c->stores_dual_issued && c->fp_st_take_iq_slot;
  for (int q = 0; q < c->num_iqs; ++q) {
    const uint32_t bit = 1u << q;
    const ConfigIQInfo& info = c->iqs[q];
    // A split queue gives even slots one half and odd slots the other, so each half is measured by
    // itself; an unsplit queue is one half that takes all slots.
    const unsigned room = info.eo_split ? info.size / 2 : info.size;
    for (int h = 0; h < (info.eo_split ? 2 : 1); ++h) {
      unsigned most = 0;
      for (int d = 0; d < c->num_ddqs; ++d) {
        unsigned need = 0;
        for (int s = 0; s < c->insts_per_group; ++s) {
          if ((s & (info.eo_split ? 1 : 0)) != h) continue;
          bool any = false;
          for (int t = 0; t < CORE_OP_TYPES && !any; ++t)
            any = IOP_takes_iq_slot(t, c) && (QueuesOf(c, d, s, t) & bit);
          const bool data = (fx_data && (QueuesOf(c, d, s, OPT_SDI) & bit)) ||
                            (fp_data && (QueuesOf(c, d, s, OPT_SDF) & bit || QueuesOf(c, d, s, OPT_SDV) & bit));
          // The worst case for one slot: 2 when a store and its data can both land in this queue,
          // 1 when some type that takes a slot can, otherwise 0. With 5 slots per group and a
          // split queue of size 10, slots 0, 2 and 4 may need 6 places in a half that has 5, and
          // the record is refused.
          need += (QueuesOf(c, d, s, OPT_STORE) & bit) && data ? 2 : any ? 1 : 0;
        }
        // A group comes from a single dispatch queue, so the largest need counts, not the sum over
        // the dispatch queues.
        if (need > most) most = need;
      }
      if (most > room) {
        FATAL_ERROR(__FILE__, __LINE__, "CycleCore: iq%d_size (%u) leaves room for %u IOPs of a group, which may need %u",
                    q, info.size, room, most);
        return false;
      }
    }
  }
  return true;
}

}  // namespace

// Reduces the core to one instruction per group and one group per cycle, without branch
// prediction. Slot-based maps go off too, so step 15 builds the default maps for such a core.
void CycleCore_chicken_defaults(CycleCoreConfig* c) {
  c->insts_per_group = 1;
  c->groups_per_cycle = 1;
  c->use_bpred = false;
  c->issueq_map_use_slot_id = false;
  for (uint16_t& m : c->slot_mask) m = 0xFF;
}

// Multiplies in place and keeps no mark of having done so: a second call on the same record would
// scale the times again. Values worked out in cycles must be stored before the call.
void CycleCore_scale_latencies(CycleCoreConfig* c) {
  // The factor is read once, before the loop below reaches td_scaling, which is itself one of the
  // scaled fields.
  const uint64_t f = CycleCore_ticks_per_cycle(c);
  auto scale = [f](uint32_t& v) { v = static_cast<uint32_t>(v * f); };
  uint32_t* fixed[] = {
      &c->icache_latency,       &c->ifetch_stages,       &c->decode_stages,       &c->dispatch_stages,
      &c->commit_stages,        &c->ucode_bubbles,       &c->taken_branch_bubbles, &c->btac_hit_l1_bubbles,
      &c->btac_hit_bubbles,     &c->btac_miss_bubbles,   &c->dispatch_src_delay,  &c->rf_reject_delay,
      &c->exe_reject_delay,     &c->ls_reject_delay,     &c->pre_stq_delay,       &c->min_store_delay,
      &c->store_forward_wait,   &c->alu_lsu_delay,       &c->erat_reload_cycles,  &c->flush_start_delay,
      &c->lsu_flush_cmpl_delay, &c->brp_flush_cmpl_delay, &c->xer_compute2use_time, &c->eat_reuse_delay,
      &c->iq_full_retry_delay,  &c->iq_reuse_ldd_delay,  &c->iq_full2use_delay,   &c->dispatch2NTC_delay,
      &c->commit2nextNTC_delay, &c->sw_erat_fill_cycles, &c->td_scaling,          &c->pipeline_depth,
      &c->load_exec_time,       &c->fixed_delay_8,       &c->fixed_delay_9,
  };
  for (uint32_t* v : fixed) scale(*v);
  for (int r = 1; r <= CORE_FLUSH_REASONS; ++r) scale(c->flush_delay[r]);
  for (int q = 0; q < c->num_iqs && c->iqs; ++q) scale(c->iqs[q].stages);
  for (int l = 0; l < c->num_lanes && c->lanes; ++l) {
    ConfigLaneInfo& lane = c->lanes[l];
    for (uint32_t* v : {&lane.is_stages, &lane.rf_stages, &lane.ex_stages, &lane.wb_stages, &lane.iq_reuse_at_wb,
                        &lane.iq_reuse_delay, &lane.issue_offset, &lane.total_stages})
      scale(*v);
  }
  for (int a = 0; a < CORE_UNIT_TYPES; ++a) {
    scale(c->write2use_delay[a]);
    for (int b = 0; b < CORE_UNIT_TYPES; ++b) scale(c->unit_delay[a][b]);
  }
}

namespace {
// The GPR row must stay first, because step 18 takes entry 0 for its check.
const ArchRegs kArchRegs[] = {
    {&CycleCoreConfig::num_gpr_phy_regs, 36}, {&CycleCoreConfig::num_fpr_phy_regs, 32},
    {&CycleCoreConfig::num_vmr_phy_regs, 32}, {&CycleCoreConfig::num_cr_phy_regs, 8},
    {&CycleCoreConfig::num_xer_phy_regs, 4},  {&CycleCoreConfig::num_spr_phy_regs, 2},
};
unsigned ArchCount(const CycleCoreConfig* c, const ArchRegs& a) {
  unsigned n = a.per_thread;
  // When the vector-scalar registers shadow the floating-point ones, a thread needs 64 vector
  // registers instead of 32, so 4 threads reserve 256 rather than 128.
  if (a.field == &CycleCoreConfig::num_vmr_phy_regs && c->vsxr_shadow_fpr) n = 64;
  return n * c->num_threads;
}
}  // namespace

// Leaves in each field what remains for renaming: 200 physical GPRs with 4 threads become 200 - 4
// * 36 = 56.
void RenamePools_from_physical(CycleCoreConfig* c) {
  for (const ArchRegs& a : kArchRegs) c->*a.field = static_cast<uint16_t>(c->*a.field - ArchCount(c, a));
}

// Undoes RenamePools_from_physical exactly, provided num_threads and vsxr_shadow_fpr have not
// changed in between, since both enter the count.
void RenamePools_to_physical(CycleCoreConfig* c) {
  for (const ArchRegs& a : kArchRegs) c->*a.field = static_cast<uint16_t>(c->*a.field + ArchCount(c, a));
}

namespace {

bool FinishSteps(GenericMachine* machine, CycleCoreConfig* c);

}  // namespace

bool CycleCore_finish_config(GenericMachine* machine, CycleCoreConfig* c) {
  // A refused record is left as it was read.
  const CycleCoreConfig saved = *c;
  if (FinishSteps(machine, c)) return true;
  // Step 15 may have allocated the map table before a later step refused the record. It has to be
  // freed before the copy below overwrites the pointer to it.
  if (c->ddq_iq_maps) Tracked_Free(c->ddq_iq_maps, __FILE__, __LINE__);
  *c = saved;
  return false;
}

namespace {

bool FinishSteps(GenericMachine* machine, CycleCoreConfig* c) {
  // 1.
  if (c->num_iqs > CORE_MAX_IQS) {
    FATAL_ERROR(__FILE__, __LINE__, "Core: too many iqs (%d) > %d", c->num_iqs, CORE_MAX_IQS);
    return false;
  }
  // 2.
  if (c->emask_stall_at_commit) {
    // The latest stage wins: a stall at commit implies one at issue, and either of them rules out
    // the stall at rename.
    c->emask_stall_at_issue = true;
    c->emask_stall_at_rename = false;
  } else if (c->emask_stall_at_issue) {
    c->emask_stall_at_rename = false;
  }
  // 3.
  if (c->in_order_pipeline) {
    c->flush_start_delay = 0;
    for (uint32_t& d : c->flush_delay) d = 0;
    // Has to come before per_decode is formed, which then equals groups_per_cycle.
    c->insts_per_group = 1;
    if (c->num_iqs != c->num_ddqs) {
      FATAL_ERROR(__FILE__, __LINE__, "InOrderPipe: # of issueqs != # of dispatchqs");
      return false;
    }
    // Register dependence tracking takes precedence over resolving at decode; out of order, both
    // are switched off.
    if (c->do_reg_dependence) c->resolve_at_decode = false;
  } else {
    c->do_reg_dependence = false;
    c->resolve_at_decode = false;
  }
  // 4.
  const int per_decode = c->groups_per_cycle * c->insts_per_group;
  // A fetch never spans more than one cache line. The narrowed width is what step 14 uses for
  // per_fetch and the logarithm.
  if (c->ifetch_width > c->l1i_line_size) c->ifetch_width = static_cast<uint8_t>(c->l1i_line_size);
  // 5.
  if (!InRange(c->unit_count[UNIT_FXU], 0, 16, "Unsupported number of FXUs") ||
      !InRange(c->unit_count[UNIT_FPU], 0, 16, "Unsupported number of FPUs") ||
      !InRange(c->unit_count[UNIT_LSU], 1, 16, "Unsupported number of LSUs") ||
      !InRange(c->unit_count[UNIT_BRU], 0, 16, "Unsupported number of BRUs") ||
      !InRange(c->unit_count[UNIT_CRU], 0, 16, "Unsupported number of CRUs") ||
      !InRange(c->brs_per_group, 0, 4, "Wrong brs_per_group") ||
      !InRange(per_decode, 0, 16, "Wrong intrs_per_decode"))
    return false;
  // The range check above keeps the product at 16 or less, so the narrowing cast loses nothing.
  c->insts_per_decode = static_cast<uint8_t>(per_decode);
  // 6.
  const struct {
    const char* name;
    unsigned value;
  } divisors[] = {{"num_ifus", c->num_ifus}, {"num_ddqs", c->num_ddqs}, {"num_gcts", c->num_gcts},
                  {"num_mmus", c->num_mmus}};
  for (const auto& d : divisors) {
    // Zero is refused first because the remainder below would divide by it. The threads must split
    // evenly: 8 threads work with 2 GCTs but not with 3, where 8 % 3 leaves 2.
    if (!NotZero(d.name, d.value)) return false;
    if (c->num_threads % d.value != 0) {
      FATAL_ERROR(__FILE__, __LINE__, "CycleCore: num_threads (%d) %% %s (%d) != 0", c->num_threads, d.name,
                  d.value);
      return false;
    }
  }
  // 7.
  if (c->in_order_complete && !c->in_order_issue) {
    FATAL_ERROR(__FILE__, __LINE__, "CycleCore: In-order-complete must work with in-order-issue");
    return false;
  }
  if (c->num_threads < c->max_ierat_misses) {
    FATAL_ERROR(__FILE__, __LINE__, "CycleCore: num_threads < max_ierat_miss.");
    return false;
  }
  // The data-ERAT miss slots are one per load/store lane.
  if (c->num_ls_lanes != c->max_derat_misses) {
    FATAL_ERROR(__FILE__, __LINE__, "CycleCore: num_lsus != max_derat_miss.");
    return false;
  }
  // Zero passes here and is refused in step 14. With the limit above, 8 threads allow 1, 2, 4 or
  // 8.
  if (c->max_ierat_misses != 0 && (c->max_ierat_misses & (c->max_ierat_misses - 1)) != 0) {
    FATAL_ERROR(__FILE__, __LINE__, "max_ierat_miss (%d) not a power of 2.", c->max_ierat_misses);
    return false;
  }
  // 8.
  for (int t = 0; t < CORE_OP_TYPES; ++t) {
    // A type with an empty slot mask could never be placed in a group. The two load types named
    // here are exempt, and store data types need a slot only if they take an issue queue slot of
    // their own.
    if (c->slot_mask[t] != 0 || t == OPT_LDF || t == OPT_LDV) continue;
    if (t == OPT_SDI && !c->fx_st_take_iq_slot) continue;
    if ((t == OPT_SDF || t == OPT_SDV) && !c->fp_st_take_iq_slot) continue;
    FATAL_ERROR(__FILE__, __LINE__, "Operation %s does NOT map to any slot in a group.", CycleCore_op_type_name(t));
    return false;
  }
  // 9.
  if (c->update_bht_on_hit && c->delay_bht_update) {
    FATAL_ERROR(__FILE__, __LINE__, "CycleCore: update_bht_on_hit/delay_bht_update both are true.\n");
    return false;
  }
  // 10.
  if (c->value_dependent_latency && TraceInputOn(machine)) {
    // This conflict is settled by dropping the option with a warning, not by refusing the record.
    WARNING(2, "Cannot use value_dependent_latency in VORBEL mode.");
    c->value_dependent_latency = false;
  }
  // 11.
  if (!c->stores_dual_issued) {
    c->fx_st_take_iq_slot = false;
    c->fp_st_take_iq_slot = false;
  }
  // 12.
  c->decode_stages += c->dispatch_stages;
  c->dispatch_buffers = static_cast<uint16_t>(c->dispatch_buffers + c->decode_stages);
  c->last_ddq = static_cast<uint8_t>(c->num_ddqs - 1);
  // 13.
  if (c->chicken_switch) CycleCore_chicken_defaults(c);
  // 14. Sizes the stages divide, mask or wait by.
  if (!NotZero("ifb_width", c->ifb_width) || !NotZero("max_ierat_misses", c->max_ierat_misses) ||
      !NotZero("gct_size", c->gct_size) || !NotZero("lrq_vsize", c->lrq_vsize) ||
      !NotZero("srq_vsize", c->srq_vsize) || !NotZero("max_unresolved_brs", c->max_unresolved_brs) ||
      !NotZero("max_tlb_walks", c->max_tlb_walks) || !NotZero("brs_per_group", c->brs_per_group) ||
      !NotZero("nonbrs_per_group", c->nonbrs_per_group) || !NotZero("stores_per_cycle", c->stores_per_cycle))
    return false;
  for (int q = 0; q < c->num_iqs; ++q)
    if (c->iqs[q].size == 0) {
      FATAL_ERROR(__FILE__, __LINE__, "CycleCore: iq%d_size (%u) must not be 0", q, c->iqs[q].size);
      return false;
    }
  const unsigned per_fetch = c->ifetch_width / c->ifb_width;
  if (c->ifb_entries + 1u <= per_fetch) {
    FATAL_ERROR(__FILE__, __LINE__, "CycleCore: ifb_entries (%u) is too small for ifetch_width / ifb_width (%u)",
                c->ifb_entries, per_fetch);
    return false;
  }
  // Turns a capacity into a fill limit: with 12 entries and 4 per fetch the result is 9, and any
  // fill below 9 still has room for a whole fetch. The check above keeps the result at 1 or more.
  c->ifb_entries = static_cast<uint8_t>(c->ifb_entries + 1 - per_fetch);
  c->log2_ifetch_width = static_cast<int8_t>(Log2_Exact(c->ifetch_width));
  if (!QueuesHoldAGroup(c)) return false;
  // 15.
  if (!c->issueq_map_use_slot_id) {
    c->ddq_iq_maps = static_cast<IssueQMap*>(
        Tracked_Calloc(c->num_ddqs * sizeof(IssueQMap), sizeof(IssueQMap), "IssueQMap", __FILE__, __LINE__));
    const int k = c->num_iqs / c->num_ddqs;
    for (int d = 0; d < c->num_ddqs; ++d) {
      const int first = c->in_order_pipeline ? 0 : d * k;
      const int count = c->in_order_pipeline ? c->num_iqs : k;
      // On failure the table stays in the record, and CycleCore_finish_config frees it.
      if (!IssueQMap_build_default(c->ddq_iq_maps[d].entry, c->iqs + first, first, count, c)) return false;
    }
  }
  // 16.
  const uint32_t lane1 = c->num_lanes > 1 ? c->lanes[1].total_stages : 0;
  // Still in cycles here, like the load time and the two fixed delays below; step 17 scales them
  // with the rest.
  c->pipeline_depth = c->icache_latency + c->ifetch_stages + c->decode_stages + lane1 + c->commit_stages;
  c->load_exec_time = 0;
  for (int l = 0; l < c->num_lanes; ++l)
    if (c->lanes[l].op_mask & (1u << OPT_LOAD)) {
      // A load lane of fewer execution stages than one cycle takes none
      // (the difference would wrap).
      const uint32_t ex = c->lanes[l].ex_stages;
      // Only the first lane that takes loads sets this value; without such a lane it stays 0.
      c->load_exec_time = ex > c->td_scaling ? ex - c->td_scaling : 0;
      break;
    }
  c->fixed_delay_8 = 8;
  c->fixed_delay_9 = 9;
  // 17.
  CycleCore_scale_latencies(c);
  if (c->td_scaling > 1000000) WARNING(2, "CycleCore: TD scaling factor (%u) > 1000000", c->td_scaling);
  // 18. Fewer physical GPRs than the threads' architected ones would wrap
  // the rename pool's size to about 65,000: nothing would ever wait for a
  // free register.
  const unsigned arch_gprs = ArchCount(c, kArchRegs[0]);
  if (c->num_gpr_phy_regs < arch_gprs) {
    FATAL_ERROR(__FILE__, __LINE__, "CycleCore: num_gpr_phy_regs (%u) is below the %u architected GPRs of %u threads",
                c->num_gpr_phy_regs, arch_gprs, c->num_threads);
    return false;
  }
  RenamePools_from_physical(c);
  // 19.
  c->bht_local_mask = Mask(c->bht_local_bits);
  c->bht_global_mask = Mask(c->bht_global_bits);
  c->bht_select_mask = Mask(c->bht_select_bits);
  c->ghv_mask = Mask(c->bp_ghv_bits);
  c->count_cache_conf_mask = Mask(c->count_cache_conf_bits);
  c->instr_table = InstrInfo_GetTable(c->private_ii_table);
  c->completed = true;
  return true;
}

}  // namespace

bool CycleCore_check_configs(GenericMachine* machine, CycleCoreSettings* s) {
  // Makes repeated calls cheap. After a refusal the flag is still unset, so the next call counts
  // the threads again from 0.
  if (s->completed) return true;
  if (!s->configured && !CL_Option_regression) WARNING(2, "CycleCore: No user-provided configuration.\n");
  s->total_threads = 0;
  for (uint32_t i = 0; i < s->num_cores; ++i) {
    CycleCoreConfig* c = s->configs ? s->configs[i] : nullptr;
    if (!c) continue;
    // Counted for each core, even when several cores point to the same record.
    s->total_threads += c->num_threads;
    // A shared record is finished only at its owner's index. Finishing it again would add the
    // dispatch stages, scale the times and subtract the architected registers a second time.
    if (c->owner == i && !c->completed && !CycleCore_finish_config(machine, c)) return false;
  }
  s->completed = true;
  return true;
}
