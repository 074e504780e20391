// Reading one core configuration record per core from the configuration
// object, and completing each record before the first core state is built.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>
#include <strings.h>

#include "common/machines/record/machine_record.h"
#include "common/processor/config/config_object.h"
#include "common/processor/config/config_parse.h"
#include "common/processor/core/decode/decoder.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/bit_utils.h"
#include "common/utils/cmdline_options.h"
#include "common/utils/sim_error.h"
#include "common/utils/text_writer.h"
#include "common/utils/tracked_alloc.h"
#include "cyclesim/core/core_config.h"
#include "cyclesim/core/core_state.h"

namespace {

// The first part of the keys read through Reader, and of the refusals that name a key.
// CycleCore_define_preset is handed the same prefix, so the preset's keys land where the readers
// look.
const char kPrefix[] = "core";

// The record being read takes the preset's fallbacks ("configured" off).
bool g_preset_mode = false;
// A trial read prints its refusals but not its warnings (the real read
// that follows prints them).
bool g_quiet = false;
// Set when a trial read left out a message: the real read must print it.
bool g_held_back = false;

// Whether a message is left out (noting it when it is).
bool Hushed() {
  // Asking has a side effect, so callers ask only once they hold a message that is due. Asked
  // earlier, it would mark a trial as having left something out when nothing was, and
  // CycleCore_try_config would throw the trial's records away.
  if (g_quiet) g_held_back = true;
  return g_quiet;
}

// The row with a null name ends the table; loops test the name because 0 is also a real value
// here. Enum accepts any leading part of a name and takes the first row that matches, so "g"
// selects Global. A new name that shares its first letters with an earlier row loses those short
// forms to it.
const ConfigEnumName kBpTypes[] = {
    {0, "Combined"}, {1, "Local"}, {2, "Global"}, {3, "Taken"}, {4, "Not-taken"}, {0, nullptr}};
const ConfigEnumName kMdpPolicies[] = {{1, "never"}, {2, "always"}, {3, "ssets"}, {0, nullptr}};

// Linear search without regard to case; the first match wins, and null means the key has no row.
// The result points into the caller's table.
const CoreKeyRow* FindRow(const CoreKeyRow* rows, int count, const char* key) {
  for (int i = 0; i < count; ++i)
    if (strcasecmp(rows[i].key, key) == 0) return &rows[i];
  return nullptr;
}

// Whether the object may hold keys of core <i>'s own (core/<i>/...): a
// core without them (most) looks up each key once instead of missing its
// own form first. The answer is kept for one object, core and stamp.
struct OwnKeys {
  // A null object marks the answer as not yet worked out. MayHaveOwnKeys turns a null object away
  // before comparing, so this initial state can never pass for a cached answer.
  const ConfigObject* object = nullptr;
  uint32_t stamp = 0;
  int core = 0;
  bool may = true;
};
// One slot is enough because a core's keys are read in one run: the prefix search is made once per
// core, not once per key.
OwnKeys g_own;

// Tells Reader::Text which lookup to make. True promises nothing, as the indexed lookup still
// handles a missing own key; false must be certain, because Text then skips the core's own form
// altogether.
bool MayHaveOwnKeys(ConfigObject* object, int core) {
  if (!object || ConfigObject__LookupsTraced()) return true;  // each miss is traced
  // A change in any of the three makes the kept answer stale. The stamp stands for the object's
  // contents: a key such as core/2/gct_size added after a false answer must bring a new search, or
  // it would be ignored.
  if (g_own.object != object || g_own.stamp != object->stamp || g_own.core != core) {
    char start[CONFIG_KEY_BUFFER];
    // The closing slash belongs to the search: without it the start for core 1, "core/1", would
    // also match keys of core 10 such as core/10/gct_size.
    TextWriter(start).Text(kPrefix).Text("/").Number(core).Text("/");
    g_own = OwnKeys{object, object->stamp, core, !ConfigObject__NoKeyStarting(object, start)};
  }
  return g_own.may;
}

// Reads the keys of one core: core/<i>/<key> before core/<key>.
class Reader {
 public:
  // Keeps the object pointer without owning it; the object must outlive the reader. The preset
  // flag is copied here, so a later change of g_preset_mode does not reach a reader already built.
  Reader(ConfigObject* object, int core, bool preset) : object_(object), core_(core), preset_(preset) {}

  // Turns false at the first refusal and never returns to true. Reads still work afterwards, so
  // code that uses a value as an index, a shift or an array size has to test this first.
  bool ok() const { return ok_; }

  // The text of a key, or null when it is absent. While the preset is in
  // use, a key that holds nothing but the defaults' own value reads as
  // absent: the preset's machine takes its fallback there.
  const char* Text(const char* key) const {
    // With no keys of the core's own, the plain form core/<key> is the only one that can hit, so
    // the indexed lookup is left out.
    const bool own = MayHaveOwnKeys(object_, core_);
    const char* text = nullptr;
    if (own) {
      text = ConfigObject__QueryIndexed(object_, kPrefix, core_, key);
    } else {
      char plain[CONFIG_KEY_BUFFER];
      text = ConfigObject__Query(object_, TextWriter(plain).Text(kPrefix).Text("/").Text(key).Key());
    }
    if (!text || !preset_) return text;
    // A key written for this very core counts as a deliberate setting, even if its text equals the
    // default, so it is returned before the default rows are consulted.
    if (own) {
      char indexed[CONFIG_KEY_BUFFER];
      TextWriter(indexed).Text(kPrefix).Text("/").Number(core_).Text("/").Text(key);
      if (ConfigObject__FindEntry(object_, indexed)) return text;
    }
    int count = 0;
    if (FindRow(CycleCore_preset_rows(&count), count, key)) return text;
    const CoreKeyRow* row = FindRow(CycleCore_default_rows(&count), count, key);
    // The comparison is by exact text, not by value: with a default row of "16", a text of "16"
    // reads as absent while "0x10" is kept as a setting.
    if (row && strcmp(row->value, text) == 0) return nullptr;
    return text;
  }

  // The message names the core's indexed form even if the text came from the plain core/<key>. The
  // last argument is the fallback in printable form, so the reader of the log sees what is in
  // force.
  void Unreadable(const char* key, const char* text, const char* used) const {
    if (Hushed()) return;
    WARNING(2, "%s/%d/%s: cannot read \"%s\", using %s", kPrefix, core_, key, text, used);
  }

  // Accepts only the listed words, whole and in any case. An empty text matches none of them, so
  // it draws the warning and gives the fallback, just like a misspelt word.
  bool Bool(const char* key, bool fallback) const {
    const char* text = Text(key);
    if (!text) return fallback;
    static const char* const kTrue[] = {"on", "yes", "1", "true"};
    static const char* const kFalse[] = {"off", "no", "0", "false"};
    for (const char* w : kTrue)
      if (strcasecmp(text, w) == 0) return true;
    for (const char* w : kFalse)
      if (strcasecmp(text, w) == 0) return false;
    Unreadable(key, text, fallback ? "on" : "off");
    return fallback;
  }

  // A number for a field of type T: one that does not fit is refused.
  template <typename T>
  T Num(const char* key, uint64_t fallback) {
    // Two kinds of bad text end differently. One that does not parse, or is empty, draws a warning
    // and gives the fallback; one that parses but is too large refuses the whole record. For a
    // uint8_t field "abc" gives the fallback, while "300" is above 255 and is refused.
    uint64_t v = fallback;
    if (const char* text = Text(key)) {
      int parsed = 0;
      const uint64_t n = Parse_Int_Quiet(text, &parsed);
      if (parsed && text[0] != '\0') {
        v = n;
      } else {
        char used[32];
        snprintf(used, sizeof used, "%llu", static_cast<unsigned long long>(fallback));
        Unreadable(key, text, used);
      }
      // Tested before the narrowing cast, which would otherwise wrap 300 to 44 unnoticed. For a
      // uint64_t field the limit is the type's own maximum, so the test can never refuse there.
      if (v > std::numeric_limits<T>::max()) {
        Refuse("%s/%s (%s) does not fit in %d bits", kPrefix, key, text,
               static_cast<int>(sizeof(T) * 8));
        // The 0 is only a filler: the refusal has already cleared ok_, and the record will be
        // dropped.
        return 0;
      }
    }
    return static_cast<T>(v);
  }

  // Matches the text as a leading part of a name, in any case: for the branch predictor table
  // "loc" gives 1. The whole text has to match, so "locale" matches nothing and falls back with a
  // warning.
  int32_t Enum(const char* key, const ConfigEnumName* table, int32_t fallback) const {
    const char* text = Text(key);
    if (!text) return fallback;
    // An empty text is kept out of the match because a comparison over zero characters succeeds at
    // once and would select the first row.
    const size_t n = strlen(text);
    if (n > 0)
      for (const ConfigEnumName* e = table; e->name; ++e)
        if (strncasecmp(text, e->name, n) == 0) return e->value;
    // Looks the fallback up by value to get its name for the warning. If the table had no such
    // value, the fallback would still be returned, but silently.
    for (const ConfigEnumName* e = table; e->name; ++e)
      if (e->value == fallback) {
        Unreadable(key, text, e->name);
        break;
      }
    return fallback;
  }

  double Float(const char* key, double fallback) const {
    const char* text = Text(key);
    if (!text) return fallback;
    char* end = nullptr;
    const double v = strtod(text, &end);
    // The number must take up the whole text: "0.5x" stops at the x and an empty text never
    // starts, so both give the fallback. Words strtod knows, such as "nan", do pass, which leaves
    // range checks to the caller.
    if (end == text || *end != '\0') {
      char used[32];
      snprintf(used, sizeof used, "%g", fallback);
      Unreadable(key, text, used);
      return fallback;
    }
    return v;
  }

  const char* Spec(const char* key) const { return Text(key); }

  // Fails the read without printing anything here; used where one of the spec parsers has returned
  // false.
  void Fail() { ok_ = false; }

  // Unlike the warnings, a refusal does not ask Hushed, so a trial read prints it too. It does not
  // leave the calling function: the caller goes on until it tests ok() or returns by itself.
  template <typename... A>
  void Refuse(const char* format, A... args) {
    if (!ok_) return;  // the first reason is the one shown
    FATAL_ERROR(__FILE__, __LINE__, format, args...);
    ok_ = false;
  }

 private:
  ConfigObject* object_;
  int core_;
  bool preset_;
  bool ok_ = true;
};

// A plain (not "core") indexed number.
uint64_t Plain(ConfigObject* object, const char* prefix, int index, const char* key, uint64_t fallback) {
  const char* text = ConfigObject__QueryIndexed(object, prefix, index, key);
  if (!text) return fallback;
  int parsed = 0;
  const uint64_t v = Parse_Int_Quiet(text, &parsed);
  if (!parsed || text[0] == '\0') {
    if (Hushed()) return fallback;
    // A key of the object's own level has no prefix to name.
    if (prefix)
      WARNING(2, "%s/%d/%s: cannot read \"%s\", using %llu", prefix, index, key, text,
              static_cast<unsigned long long>(fallback));
    else
      WARNING(2, "%s: cannot read \"%s\", using %llu", key, text, static_cast<unsigned long long>(fallback));
    return fallback;
  }
  return v;
}

// Same words and same fallback rule as Reader::Bool, but for a key that is looked up exactly as
// given, with no prefix, core index or preset.
bool PlainBool(ConfigObject* object, const char* key, bool fallback) {
  const char* text = ConfigObject__Query(object, key);
  if (!text) return fallback;
  for (const char* w : {"on", "yes", "1", "true"})
    if (strcasecmp(text, w) == 0) return true;
  for (const char* w : {"off", "no", "0", "false"})
    if (strcasecmp(text, w) == 0) return false;
  if (!Hushed()) WARNING(2, "%s: cannot read \"%s\", using %s", key, text, fallback ? "on" : "off");
  return fallback;
}

// Saturates instead of refusing: 70000 becomes 65535, where a plain cast would leave 4464.
uint16_t Cap16(uint64_t v) { return v > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(v); }

// The literal in each call is the value used when the key is absent, and under the preset also
// when the key only repeats the default row. Changing one therefore changes the preset machine as
// well. None of these reads can refuse the record; a bad word only warns.
void ReadSwitches(Reader& r, CycleCoreConfig* c) {
  c->chicken_switch = r.Bool("chicken_switch", false);
  c->perfect_bpred = r.Bool("perfect_bpred", false);
  c->perfect_erat = r.Bool("perfect_erat", false);
  c->perfect_caches = r.Bool("perfect_caches", false);
  c->use_bpred = r.Bool("use_bpred", true);
  c->emask_support_on = r.Bool("emask_support_on", false);
  c->emask_stall_at_rename = r.Bool("emask_stall_at_rename", true);
  c->emask_stall_at_issue = r.Bool("emask_stall_at_issue", false);
  c->emask_stall_at_commit = r.Bool("emask_stall_at_commit", false);
  c->emask_cmp_recognized = r.Bool("emask_cmp_recognized", false);
  c->ooo_go_in_order = r.Bool("ooo_go_in_order", false);
  c->in_order_issue = r.Bool("in_order_issue", false);
  c->in_order_complete = r.Bool("in_order_complete", false);
  c->ifetch_round_robin = r.Bool("ifetch_round_robin", true);
  c->ifetch_bubble_stealable = r.Bool("ifetch_bubble_stealable", true);
  c->decode_round_robin = r.Bool("decode_round_robin", true);
  c->decode_bubble_stealable = r.Bool("decode_bubble_stealable", true);
  c->no_cracking = r.Bool("no_cracking", false);
  c->value_dependent_latency = r.Bool("value_dependent_latency", true);
  c->in_order_pipeline = r.Bool("in_order_pipeline", false);
  c->resolve_at_decode = r.Bool("resolve_at_decode", false);
  c->do_reg_dependence = r.Bool("do_reg_dependence", false);
  c->crack_all_fpstores = r.Bool("crack_all_fpstores", false);
  c->crack_xform_fpstores = r.Bool("crack_xform_fpstores", false);
  c->crack_vsx_stores = r.Bool("crack_vsx_stores", true);
  c->taken_br_in_middle = r.Bool("taken_br_in_middle", false);
  c->no_fp_after_br = r.Bool("no_fp_after_br", false);
  c->cr_start_group = r.Bool("cr_start_group", false);
  c->cracked_start_group = r.Bool("cracked_start_group", true);
  c->microcode_private_group = r.Bool("microcode_private_group", true);
  c->adjust_decode_stall = r.Bool("adjust_decode_stall", false);
  c->decode_binds_dispatch = r.Bool("decode_binds_dispatch", false);
  c->two_cycles_fop_dispatch = r.Bool("two_cycles_fop_dispatch", false);
  c->ifetch_can_stall = r.Bool("ifetch_can_stall", true);
  c->dispatch_can_stall = r.Bool("dispatch_can_stall", true);
  c->sb_wait_at_dispatch = r.Bool("sb_wait_at_dispatch", false);
  c->stall_trigger_flush = r.Bool("stall_trigger_flush", true);
  c->hw_adjust_priority = r.Bool("hw_adjust_priority", false);
  c->resolve_wb_conflicts = r.Bool("resolve_wb_conflicts", true);
  c->issueq_map_use_slot_id = r.Bool("issueq_map_use_slot_id", false);
  c->hovant_style_reserve = r.Bool("hovant_style_reserve", false);
  c->gct_full_trigger_flush = r.Bool("gct_full_trigger_flush", false);
  c->partial_group_flush = r.Bool("partial_group_flush", false);
  c->partial_br_flush = r.Bool("partial_br_flush", true);
  c->flushes_reset_ghv = r.Bool("flushes_reset_ghv", true);
  c->flushes_restore_ghv = r.Bool("flushes_restore_ghv", false);
  c->d1_wakeup_bypass = r.Bool("d1_wakeup_bypass", false);
  c->d1_issue_bypass = r.Bool("d1_issue_bypass", false);
  c->st_data_not_tracked = r.Bool("st_data_not_tracked", true);
  c->no_issue_queue = r.Bool("no_issue_queue", false);
  c->iq_release_at_is = r.Bool("iq_release_at_is", false);
  c->iq_bypass_allowed = r.Bool("iq_bypass_allowed", false);
  c->iq_toggle = r.Bool("iq_toggle", false);
  c->no_rfq = r.Bool("no_rfq", true);
  c->per_thread_issueq = r.Bool("per_thread_issueq", false);
  c->per_thread_biq = r.Bool("per_thread_biq", true);
  c->per_thread_bhts = r.Bool("per_thread_bhts", false);
  c->fpr_gpr_share_phy_regs = r.Bool("fpr_gpr_share_phy_regs", false);
  c->spr_gpr_share_phy_regs = r.Bool("spr_gpr_share_phy_regs", false);
  c->thread_private_issueqs = r.Bool("thread_private_issueqs", true);
  c->gcts_share_entries = r.Bool("gcts_share_entries", true);
  // Not a key: ReadResources sets it again and then clears it if some LSU lane takes loads without
  // stores or stores without loads.
  c->lsu_shared_ldst = true;  // until the lane analysis says otherwise
  // Switch word B.
  c->spec_tlb_hit = r.Bool("spec_tlb_hit", true);
  c->spec_tlb_walk = r.Bool("spec_tlb_walk", true);
  c->reissue_conflict_ld = r.Bool("reissue_conflict_ld", true);
  c->aligned_8_no_flush = r.Bool("aligned_8_no_flush", false);
  c->do_fx_in_lsu = r.Bool("do_fx_in_lsu", false);
  c->fx_thru_lsu = r.Bool("fx_thru_lsu", false);
  c->stores_dual_issued = r.Bool("stores_dual_issued", true);
  c->fx_st_take_iq_slot = r.Bool("fx_st_take_iq_slot", false);
  c->fp_st_take_iq_slot = r.Bool("fp_st_take_iq_slot", true);
  c->do_store_forwarding = r.Bool("do_store_forwarding", true);
  c->same_group_forward = r.Bool("same_group_forward", true);
  c->store_forward_thru_pipe = r.Bool("store_forward_thru_pipe", true);
  c->reload_thru_pipe = r.Bool("reload_thru_pipe", false);
  c->shl_flush_next_iop = r.Bool("shl_flush_next_iop", false);
  c->delay_bht_update = r.Bool("delay_bht_update", false);
  c->update_bht_on_hit = r.Bool("update_bht_on_hit", false);
  c->bc_plus_8_fusion = r.Bool("bc_plus_8_fusion", false);
  c->vmx_regs_renamed = r.Bool("vmx_regs_renamed", true);
  c->vsxr_shadow_fpr = r.Bool("vsxr_shadow_fpr", true);
}

// Group slots, after the group widths.
void ReadGroupSlots(Reader& r, CycleCoreConfig* c) {
  // A decode width of one starts each operation type with the low eight slot bits set, so the
  // single slot takes any type even with no list. For wider groups the masks start empty and only
  // the lists below fill them.
  const uint16_t start = c->insts_per_group * c->groups_per_cycle == 1 ? 0xFF : 0;
  for (uint16_t& m : c->slot_mask) m = start;
  for (int s = 0; s < c->insts_per_group && r.ok(); ++s) {
    char key[32];
    TextWriter(key).Text("group_slot").Number(s).Text("_ops");
    const char* text = r.Spec(key);
    if (!text) continue;  // a slot without a list takes nothing
    uint32_t ops = 0;
    // The parser turns the list into one bit per operation type; a list it rejects fails the whole
    // record.
    if (!CycleCore_parse_ops_spec(text, &ops)) {
      r.Fail();
      return;
    }
    // Turns the slot's list round into one slot mask per type, repeated for each group in the
    // cycle. With 4 instructions per group and 2 groups, slot 1 sets bits 1 and 5, which is 0x22.
    // The bit number stays below 16 because the caller has already refused widths above 16.
    for (int t = 0; t < CORE_OP_TYPES; ++t)
      if (ops & (1u << t))
        for (int g = 0; g < c->groups_per_cycle; ++g)
          c->slot_mask[t] |= static_cast<uint16_t>(1u << (s + g * c->insts_per_group));
  }
}

// Reads one level's geometry from keys of the form btac_<level>_<name>. The tag width's fallback
// differs between levels, so the caller passes it in.
void ReadBTAC(Reader& r, CycleCoreConfig::BTACGeometry* g, const char* level, uint64_t tag_fallback) {
  char key[64];
  // The returned pointer is the shared buffer, overwritten by the next call, so a key has to be
  // used up before another is built.
  auto k = [&](const char* name) {
    TextWriter(key).Text("btac_").Text(level).Text("_").Text(name);
    return key;
  };
  g->num_sets = r.Num<uint16_t>(k("num_sets"), 0);
  g->set_size = r.Num<uint16_t>(k("set_size"), 8);
  // The step has one key without a level in it, read only for the table level; the caller copies
  // the result to the other level.
  if (strcmp(level, "table") == 0) g->decrement_step = r.Num<uint16_t>("btac_decrement_step", 7);
  g->index_xor_mask = r.Num<uint16_t>(k("index_xor_mask"), 3);
  g->tag_bits = r.Num<uint8_t>(k("tag_bits"), tag_fallback);
  const uint8_t target = r.Num<uint8_t>(k("target_bits"), 9);
  // The stored width is the key's value plus 2, so the largest value accepted is 253, stored as
  // 255. The default 9 is stored as 11. Without the check, 254 would wrap to 0 in the 8-bit field.
  if (target > 0xFF - 2) r.Refuse("%s/%s (%u) does not fit in 8 bits", kPrefix, k("target_bits"), target);
  g->target_bits = static_cast<uint8_t>(target + 2);
  g->score_bits = r.Num<uint8_t>(k("score_bits"), 1);
  g->replacement = r.Num<uint8_t>(k("replacement"), 0);
}

// Unit numbering, units, lanes, first lanes, load/store lanes, issue queues.
void ReadResources(Reader& r, CycleCoreConfig* c) {
  // Unit numbering.
  c->unit_first[UNIT_FPU] = 0;
  // Units get consecutive numbers, type after type. An empty type is stepped over when looking
  // back for the previous one, so it leaves no gap. The default counts 2, 2, 2, 1, 1, 0 give first
  // numbers 0, 2, 4, 6, 7, 8 and a total of 8.
  unsigned total = c->unit_count[UNIT_FPU];
  for (int t = 1; t < CORE_UNIT_TYPES; ++t) {
    int p = t - 1;
    while (p > 0 && c->unit_count[p] == 0) --p;
    c->unit_first[t] = static_cast<uint16_t>(c->unit_first[p] + c->unit_count[p]);
    total += c->unit_count[t];
  }
  if (c->unit_count[UNIT_FXU] == 0) {
    r.Refuse("There must be at least one FXUs");
    return;
  }
  // A type without units borrows the first unit of another type, so its first number still names a
  // real unit. The order counts: CRU borrows from BRU, which must already have borrowed from FXU
  // if it is empty too. FXU itself has to exist, hence the refusal above.
  if (c->unit_count[UNIT_LSU] == 0) c->unit_first[UNIT_LSU] = c->unit_first[UNIT_FXU];
  if (c->unit_count[UNIT_BRU] == 0) c->unit_first[UNIT_BRU] = c->unit_first[UNIT_FXU];
  if (c->unit_count[UNIT_CRU] == 0) c->unit_first[UNIT_CRU] = c->unit_first[UNIT_BRU];
  if (c->unit_count[UNIT_VMU] == 0) c->unit_first[UNIT_VMU] = c->unit_first[UNIT_FPU];
  // Unit numbers and the count are kept in 8 bits, so the total is checked before the cast and
  // before anything is allocated.
  if (total > 0xFF) {
    r.Refuse("CycleCore: too many function units (%u)", total);
    return;
  }
  c->num_units = static_cast<uint8_t>(total);

  // Units.
  c->units = static_cast<ConfigFUInfo*>(
      Tracked_Calloc(total ? total * sizeof(ConfigFUInfo) : 1, sizeof(ConfigFUInfo), "ConfigFUInfo", __FILE__, __LINE__));
  // Running lane count, which is also the next unit's first lane. At most 255 units of at most 255
  // lanes make 65025, so the 16-bit first_lane cannot wrap even before the total is checked below.
  unsigned lanes = 0;
  for (unsigned u = 0; u < total && r.ok(); ++u) {
    int type = UNIT_FPU;
    // Finds the unit's type from the highest down: the first type that has units and starts at or
    // before u. With first numbers 0, 2, 4, 6, 7, unit 5 is of type 2 and is number 1 within it.
    // Empty types are skipped because their borrowed first numbers would match wrongly.
    for (int t = CORE_UNIT_TYPES - 1; t >= 1; --t)
      if (c->unit_count[t] && c->unit_first[t] <= u) {
        type = t;
        break;
      }
    char key[64];
    char lower[4] = {};
    // Setting bit 0x20 puts an ASCII capital into lower case, which is the form the keys use. The
    // fourth byte stays zero and ends the string.
    for (int i = 0; i < 3; ++i) lower[i] = static_cast<char>(CycleCore_UnitTypeNames[type][i] | 0x20);
    TextWriter(key).Text(lower).Number(static_cast<int>(u - c->unit_first[type])).Text("_lanes");
    ConfigFUInfo& f = c->units[u];
    f.unit_type = static_cast<uint8_t>(type);
    f.num_lanes = r.Num<uint8_t>(key, 1);
    f.first_lane = static_cast<uint16_t>(lanes);
    lanes += f.num_lanes;
  }
  if (!r.ok()) return;
  // Lane numbers are stored in 8 bits, in num_lanes and first_lane_of, so a total above 255 is
  // refused before the lane array is made.
  if (lanes > 0xFF) {
    r.Refuse("CycleCore: too many lanes (%u)", lanes);
    return;
  }
  c->num_lanes = static_cast<uint8_t>(lanes);

  // Lanes.
  c->lanes = static_cast<ConfigLaneInfo*>(Tracked_Calloc(lanes ? lanes * sizeof(ConfigLaneInfo) : 1,
                                                         sizeof(ConfigLaneInfo), "ConfigLaneInfo", __FILE__, __LINE__));
  for (unsigned u = 0; u < total && r.ok(); ++u) {
    ConfigFUInfo& f = c->units[u];
    char lower[4] = {};
    for (int i = 0; i < 3; ++i) lower[i] = static_cast<char>(CycleCore_UnitTypeNames[f.unit_type][i] | 0x20);
    for (int l = 0; l < f.num_lanes && r.ok(); ++l) {
      ConfigLaneInfo& lane = c->lanes[f.first_lane + l];
      char prefix[48], key[80];
      TextWriter(prefix).Text(lower).Number(static_cast<int>(u - c->unit_first[f.unit_type])).Text("_lane").Number(l).Text("_");
      auto k = [&](const char* name) {
        TextWriter(key).Text(prefix).Text(name);
        return key;
      };
      // An absent list is not skipped as it is for a group slot: the parser receives the null and
      // its answer decides whether the record stands.
      if (!CycleCore_parse_ops_spec(r.Spec(k("ops")), &lane.op_mask)) {
        r.Fail();
        return;
      }
      // The unit accepts whatever one of its lanes accepts. The issue queues below build their own
      // masks from this one, so the lanes have to be read first.
      f.op_mask |= lane.op_mask;
      lane.is_stages = r.Num<uint32_t>(k("is_stages"), 1);
      lane.rf_stages = r.Num<uint32_t>(k("rf_stages"), 0);
      lane.ex_stages = r.Num<uint32_t>(k("ex_stages"), 1);
      lane.wb_stages = r.Num<uint32_t>(k("wb_stages"), 1);
      // A refused number also comes back as 0; the ok() test keeps that case from drawing a
      // second, misleading message. The warning can use key because wb_stages was the last name
      // built into it.
      if (lane.wb_stages == 0 && r.ok()) {
        if (!Hushed()) WARNING(2, "No WB stages for %s.", key);
        lane.wb_stages = 1;
      }
      lane.iq_reuse_at_wb = r.Bool(k("iq_reuse_at_wb"), false);
      lane.iq_reuse_delay = r.Num<uint32_t>(k("iq_reuse_delay"), 1);
      // Summed in 64 bits so that four 32-bit stage counts cannot wrap before the check. The
      // defaults 1, 0, 1, 1 give an offset of 2 and a total of 3. The offset needs no check of its
      // own: wb_stages is at least 1 here, so the offset never exceeds the total.
      const uint64_t offset = uint64_t{lane.is_stages} + lane.rf_stages + 1;
      const uint64_t stages = uint64_t{lane.is_stages} + lane.rf_stages + lane.ex_stages + lane.wb_stages;
      if (stages > 0xFFFFFFFFu) {
        r.Refuse("%s: too many stages", prefix);
        return;
      }
      lane.issue_offset = static_cast<uint32_t>(offset);
      lane.total_stages = static_cast<uint32_t>(stages);
    }
  }
  if (!r.ok()) return;

  // First lane per type.
  for (int t = 0; t < CORE_OP_TYPES; ++t) {
    // A type that no lane takes also ends up with 0, so the value alone does not prove that lane 0
    // accepts it; the lane's op_mask does.
    c->first_lane_of[t] = 0;
    for (unsigned l = 0; l < lanes; ++l)
      if (c->lanes[l].op_mask & (1u << t)) {
        c->first_lane_of[t] = static_cast<uint8_t>(l);
        break;
      }
  }

  // Load/store lanes, counted among the LSU lanes.
  c->lsu_shared_ldst = true;
  // 0xFF means that no such lane was found. The lanes are renumbered from 0 across the LSU units
  // only, so these numbers are not indexes into c->lanes.
  c->first_load_lane = c->first_store_lane = 0xFF;
  int ls = 0, last_load = -1, last_store = -1;
  // Lane `ls` joins the run whose last lane is `last` and first `first`;
  // false (and the read refused) when it does not follow that last lane.
  const auto join = [&](int& last, uint8_t& first, const char* refusal) {
    // The first lane of its kind opens the run; each later one must directly follow the last.
    // Lanes taking load, store, load are refused: the second load is lane 2 while the last load
    // was lane 0, not 1.
    if (last < 0)
      first = static_cast<uint8_t>(ls);
    else if (last != ls - 1) {
      r.Refuse(refusal);
      return false;
    }
    last = ls;
    return true;
  };
  for (unsigned u = 0; u < total; ++u) {
    const ConfigFUInfo& f = c->units[u];
    if (f.unit_type != UNIT_LSU || c->unit_count[UNIT_LSU] == 0) continue;
    // ls advances for each LSU lane, including one that takes neither loads nor stores; such a
    // lane between two load lanes breaks their run.
    for (int l = 0; l < f.num_lanes; ++l, ++ls) {
      const uint32_t m = c->lanes[f.first_lane + l].op_mask;
      const bool load = m & (1u << OPT_LOAD), store = m & (1u << OPT_STORE);
      if (load && !join(last_load, c->first_load_lane, "Load lanes are not consecutive.")) return;
      if (store && !join(last_store, c->first_store_lane, "Store lanes are not consecutive.")) return;
      // A lane that takes both, or neither, leaves the shared flag alone. With no LSU lanes at all
      // it stays true.
      if (load != store) c->lsu_shared_ldst = false;
    }
  }
  c->num_ls_lanes = static_cast<uint8_t>(ls);
  // The span is the last lane minus the first, not a count: load lanes 0 and 1 give 1, a single
  // lane gives 0. No lane gives 0 as well, so first_load_lane has to be tested against 0xFF to
  // tell these apart.
  c->load_lane_span = last_load < 0 ? 0 : static_cast<uint8_t>(last_load - c->first_load_lane);
  c->store_lane_span = last_store < 0 ? 0 : static_cast<uint8_t>(last_store - c->first_store_lane);

  // Issue queues.
  if (c->num_iqs > CORE_MAX_IQS) return;  // completion refuses it with its own text
  // A count of zero still allocates one byte, so an array that was read is told from one that was
  // not by its pointer alone.
  c->iqs = static_cast<ConfigIQInfo*>(Tracked_Calloc(c->num_iqs ? c->num_iqs * sizeof(ConfigIQInfo) : 1,
                                                     sizeof(ConfigIQInfo), "ConfigIQInfo", __FILE__, __LINE__));
  for (int q = 0; q < c->num_iqs && r.ok(); ++q) {
    ConfigIQInfo& iq = c->iqs[q];
    char key[64];
    auto k = [&](const char* name) {
      TextWriter(key).Text("iq").Number(q).Text("_").Text(name);
      return key;
    };
    iq.size = r.Num<uint16_t>(k("size"), 16);  // the queue's halves count in 16 bits
    iq.num_ports = r.Num<uint16_t>(k("ports"), 1);
    iq.stages = r.Num<uint32_t>(k("stages"), 1);
    iq.eo_split = r.Bool(k("eo_split"), false);
    // Tested before the port array is made, because a refused port count reads as 0 and the rest
    // of the queue would be read for nothing.
    if (!r.ok()) return;
    iq.ports = static_cast<ConfigIQPort*>(Tracked_Calloc(iq.num_ports ? iq.num_ports * sizeof(ConfigIQPort) : 1,
                                                         sizeof(ConfigIQPort), "ConfigIQPort", __FILE__, __LINE__));
    for (int p = 0; p < iq.num_ports; ++p) {
      TextWriter(key).Text("iq").Number(q).Text("_port").Number(p).Text("_fus");
      // The parser is given the record because a port's list names units, so the unit numbering
      // and the unit array must be complete by now.
      if (!CycleCore_parse_fu_spec(c, r.Spec(key), &iq.ports[p], q, p)) {
        r.Fail();
        return;
      }
      // Collects what the queue can issue through its ports: the union of the masks of the units
      // they lead to. A unit reached by two ports changes nothing the second time.
      for (int k = 0; k < iq.ports[p].num_units; ++k) iq.op_mask |= c->units[iq.ports[p].units[k]].op_mask;
    }
  }
}

// Each table row ties a key to its field through a member pointer, so a new 32-bit delay needs one
// row and no code. A value that does not fit in 32 bits refuses the record, but the remaining rows
// are still read.
void ReadDelays(Reader& r, CycleCoreConfig* c) {
  struct {
    const char* key;
    uint32_t CycleCoreConfig::*field;
    uint32_t fallback;
  } const kFirst[] = {
      {"icache_latency", &CycleCoreConfig::icache_latency, 2},
      {"ifetch_stages", &CycleCoreConfig::ifetch_stages, 3},
      {"decode_stages", &CycleCoreConfig::decode_stages, 4},
      {"dispatch_stages", &CycleCoreConfig::dispatch_stages, 1},
      {"commit_stages", &CycleCoreConfig::commit_stages, 2},
      {"ucode_bubbles", &CycleCoreConfig::ucode_bubbles, 2},
      {"taken_branch_bubbles", &CycleCoreConfig::taken_branch_bubbles, 2},
      {"btac_hit_bubbles", &CycleCoreConfig::btac_hit_bubbles, 0},
      {"btac_hit_l1_bubbles", &CycleCoreConfig::btac_hit_l1_bubbles, 0},
      {"btac_miss_bubbles", &CycleCoreConfig::btac_miss_bubbles, 2},
      {"dispatch_src_delay", &CycleCoreConfig::dispatch_src_delay, 1},
      {"rf_reject_delay", &CycleCoreConfig::rf_reject_delay, 2},
      {"exe_reject_delay", &CycleCoreConfig::exe_reject_delay, 2},
      {"ls_reject_delay", &CycleCoreConfig::ls_reject_delay, 3},
      {"pre_stq_delay", &CycleCoreConfig::pre_stq_delay, 3},
      {"min_store_delay", &CycleCoreConfig::min_store_delay, 5},
      {"store_forward_wait", &CycleCoreConfig::store_forward_wait, 2},
      {"alu_lsu_delay", &CycleCoreConfig::alu_lsu_delay, 2},
      {"erat_reload_cycles", &CycleCoreConfig::erat_reload_cycles, 9},
      {"flush_start_delay", &CycleCoreConfig::flush_start_delay, 0},
  };
  for (const auto& d : kFirst) c->*d.field = r.Num<uint32_t>(d.key, d.fallback);
  char key[64];
  // Reasons count from 1 while their names count from 0, hence the minus one. Entry 0 of
  // flush_delay is not written here and keeps its value from the allocation.
  for (int reason = 1; reason <= CORE_FLUSH_REASONS; ++reason) {
    TextWriter(key).Text(CycleCore_FlushReasonNames[reason - 1]).Text("_flush_delay");
    c->flush_delay[reason] = r.Num<uint32_t>(key, 7);
  }
  const struct {
    const char* key;
    uint32_t CycleCoreConfig::*field;
    uint32_t fallback;
  } kSecond[] = {
      {"lsu_flush_cmpl_delay", &CycleCoreConfig::lsu_flush_cmpl_delay, 5},
      {"brp_flush_cmpl_delay", &CycleCoreConfig::brp_flush_cmpl_delay, 4},
      {"xer_compute2use_time", &CycleCoreConfig::xer_compute2use_time, 0},
      {"eat_reuse_delay", &CycleCoreConfig::eat_reuse_delay, 2},
      {"iq_full_retry_delay", &CycleCoreConfig::iq_full_retry_delay, 2},
      {"iq_reuse_ldd_delay", &CycleCoreConfig::iq_reuse_ldd_delay, 3},
      {"iq_full2use_delay", &CycleCoreConfig::iq_full2use_delay, 1},
      {"dispatch2NTC_delay", &CycleCoreConfig::dispatch2NTC_delay, 7},
      {"commit2nextNTC_delay", &CycleCoreConfig::commit2nextNTC_delay, 3},
      {"sw_erat_fill_cycles", &CycleCoreConfig::sw_erat_fill_cycles, 0},
  };
  for (const auto& d : kSecond) c->*d.field = r.Num<uint32_t>(d.key, d.fallback);
  for (int a = 0; a < CORE_UNIT_TYPES; ++a) {
    char lower[4] = {};
    for (int i = 0; i < 3; ++i) lower[i] = static_cast<char>(CycleCore_UnitTypeNames[a][i] | 0x20);
    TextWriter(key).Text(lower).Text("_write2use_delay");
    c->write2use_delay[a] = r.Num<uint32_t>(key, 2);
    // One key per ordered pair of types, <a>2<b>_delay, so the delay from a to b and the one from
    // b to a are set separately. A type paired with itself has a key too.
    for (int b = 0; b < CORE_UNIT_TYPES; ++b) {
      char other[4] = {};
      for (int i = 0; i < 3; ++i) other[i] = static_cast<char>(CycleCore_UnitTypeNames[b][i] | 0x20);
      TextWriter(key).Text(lower).Text("2").Text(other).Text("_delay");
      c->unit_delay[a][b] = r.Num<uint32_t>(key, 1);
    }
  }
  c->td_scaling = 1;
}

}  // namespace

// Takes any number: one that is not in the table gives "?", never null, so the result can be
// printed directly. The string is a constant and must not be freed.
const char* CycleCore_bp_type_name(int type) {
  for (const ConfigEnumName* e = kBpTypes; e->name; ++e)
    if (e->value == type) return e->name;
  return "?";
}

// Gives 1 when there is no record, no clock or a scale of 0, so a caller can divide by the result.
uint64_t CycleCore_ticks_per_cycle(const CycleCoreConfig* config) {
  return config && config->clock && config->clock->scale ? config->clock->scale : 1;
}

// Also frees a record that was refused halfway. The arrays are tested one by one because a refusal
// can come before some of them exist, and a queue that was not reached has no port array. The
// clock it points to is not released here.
void CycleCoreConfig_free(CycleCoreConfig* c) {
  if (!c) return;
  if (c->iqs) {
    for (int q = 0; q < c->num_iqs; ++q)
      if (c->iqs[q].ports) Tracked_Free(c->iqs[q].ports, __FILE__, __LINE__);
    Tracked_Free(c->iqs, __FILE__, __LINE__);
  }
  if (c->units) Tracked_Free(c->units, __FILE__, __LINE__);
  if (c->lanes) Tracked_Free(c->lanes, __FILE__, __LINE__);
  if (c->slot_iq_maps) Tracked_Free(c->slot_iq_maps, __FILE__, __LINE__);
  if (c->ddq_iq_maps) Tracked_Free(c->ddq_iq_maps, __FILE__, __LINE__);
  Tracked_Free(c, __FILE__, __LINE__);
}

// Several entries may point to one record, but only the entry whose index equals the record's
// owner frees it. If cores 1 and 3 share with core 0 and core 2 has its own, the owners are 0 and
// 2, and each record is freed once. The array pointer is cleared, so a second call does nothing.
void CycleCoreConfig_free_all(CycleCoreSettings* s) {
  if (!s->configs) return;
  // A shared record is read through the cores that share it: all owners
  // are found before any record goes.
  std::vector<CycleCoreConfig*> owned;
  for (uint32_t i = 0; i < s->num_cores; ++i)
    if (s->configs[i] && s->configs[i]->owner == i) owned.push_back(s->configs[i]);
  for (CycleCoreConfig* c : owned) CycleCoreConfig_free(c);
  Tracked_Free(s->configs, __FILE__, __LINE__);
  s->configs = nullptr;
}

// Fills records[core] with a new record or with the pointer of an earlier core. Calls must go up
// from core 0, because sharing reads entries below this one. False means a refusal, with the entry
// left null and nothing to free.
bool CycleCore_read_core_config(CycleCoreConfig** records, ConfigObject* object, int core) {
  // Sharing: "dup", or no "configured" of its own.
  records[core] = nullptr;
  if (core > 0) {
    const char* dup = ConfigObject__QueryIndexed(object, kPrefix, core, "dup");
    char indexed[CONFIG_KEY_BUFFER];
    TextWriter(indexed).Text(kPrefix).Text("/").Number(core).Text("/configured");
    if (dup) {
      int parsed = 0;
      uint64_t j = Parse_Int_Quiet(dup, &parsed);
      if (!parsed) j = 0;  // an unreadable "dup" names core 0
      // Only a lower core can be shared, as its entry is already filled. That entry may itself be
      // shared: if core 1 uses core 0's record, a "dup" of 1 for core 3 also yields core 0's, and
      // the owner stays 0. A core that names itself goes on to read its own record.
      if (j < static_cast<uint64_t>(core)) {
        records[core] = records[j];
        return true;
      }
      // Hushed is asked last, so a trial notes a left-out message only when "dup" really names a
      // later core.
      if (j > static_cast<uint64_t>(core) && !Hushed())
        FATAL_ERROR(__FILE__, __LINE__, "Cannot dup a later config");
    } else if (!ConfigObject__FindEntry(object, indexed)) {
      records[core] = records[0];
      return true;
    }
  } else if (const char* dup = ConfigObject__QueryIndexed(object, kPrefix, 0, "dup")) {
    int parsed = 0;
    if (Parse_Int_Quiet(dup, &parsed) > 0 && parsed && !Hushed())
      FATAL_ERROR(__FILE__, __LINE__, "Cannot dup a later config");
  }

  auto* c = static_cast<CycleCoreConfig*>(
      Tracked_Calloc(sizeof(CycleCoreConfig), sizeof(CycleCoreConfig), "CycleCoreConfig", __FILE__, __LINE__));
  // The owner index decides who frees the record; sharing cores copy the pointer and leave this
  // field alone.
  c->owner = static_cast<uint16_t>(core);
  Reader r(object, core, g_preset_mode);

  c->num_threads = static_cast<uint32_t>(Plain(object, "processor", core, "number_of_threads", 1));
  const uint64_t l1 = Plain(object, "cache", 0, "cores_per_l1", 1) * static_cast<uint64_t>(core);
  // The index passed on is an int, so the product is held to the largest int before the cast.
  const int L = static_cast<int>(l1 > 0x7FFFFFFF ? 0x7FFFFFFF : l1);
  const uint64_t stq = Plain(object, "ciu", L, "stq_buf_size", 32);
  // Line sizes are capped to 16 bits first. The alignments below are then limited by the line size
  // and so fit their 16-bit fields too.
  c->l1d_line_size = Cap16(Plain(object, "cache/l1d", L, "line_size", 32));
  c->l1i_line_size = Cap16(Plain(object, "cache/l1i", L, "line_size", 32));
  uint64_t ra = Plain(object, "cache", L, "read_alignment", 32);
  uint64_t wa = Plain(object, "cache", L, "write_alignment", 32);
  if (ra > c->l1d_line_size) ra = c->l1d_line_size;
  if (wa > c->l1d_line_size) wa = c->l1d_line_size;
  // A write is limited by the store queue's buffer size as well as by the line. With a line size
  // of 128, a write alignment of 64 and a buffer of 32, the result is 32.
  if (wa > stq) wa = stq;
  c->read_alignment = static_cast<uint16_t>(ra);
  c->write_alignment = static_cast<uint16_t>(wa);

  c->my_special = r.Bool("my_special", false);
  c->private_ii_table = r.Num<uint16_t>("private_ii_table", 0);
  ReadSwitches(r, c);

  // Group widths: the masks hold 16 slots, so the decode width is checked
  // here, before a slot bit could shift past them.
  c->insts_per_group = r.Num<uint8_t>("insts_per_group", 5);
  c->groups_per_cycle = r.Num<uint8_t>("groups_per_cycle", 1);
  if (r.ok()) {
    const int width = c->insts_per_group * c->groups_per_cycle;
    if (width > 16) r.Refuse("%s (%d) is out of range [%d, %d]", "Wrong intrs_per_decode", width, 0, 16);
  }
  // Skipped after a refusal: with an unchecked width the slot shifts could pass the end of the
  // masks.
  if (r.ok()) ReadGroupSlots(r, c);

  // From here on reads continue even after a refusal. They are harmless, since only the first
  // reason is printed and the record is dropped at the end; the steps that depend on good values
  // test ok() themselves.
  c->l1misses_per_cycle = r.Num<uint8_t>("l1misses_per_cycle", 2);
  c->stores_per_cycle = r.Num<uint8_t>("stores_per_cycle", 1);
  c->br_preds_per_cycle = r.Num<uint8_t>("br_preds_per_cycle", 2);
  c->max_unresolved_brs = r.Num<uint8_t>("max_unresolved_brs", 16);
  c->eat_size = r.Num<uint8_t>("eat_size", 64);
  c->brs_per_group = r.Num<uint8_t>("brs_per_group", 1);
  c->nonbrs_per_group = r.Num<uint8_t>("nonbrs_per_group", 4);
  c->max_ierat_misses = r.Num<uint8_t>("max_ierat_misses", 1);
  c->max_derat_misses = r.Num<uint8_t>("max_derat_misses", 2);
  c->max_tlb_walks = r.Num<uint8_t>("max_tlb_walks", 2);
  c->ifetch_width = r.Num<uint8_t>("ifetch_width", 32);
  c->ifb_entries = r.Num<uint8_t>("ifb_entries", 6);
  c->ifb_width = r.Num<uint8_t>("ifb_width", 16);
  // Derived, not read: a width of 16 gives 4 instructions per entry. The division rounds down, so
  // 18 gives 4 as well.
  c->ifb_insts_per_entry = static_cast<uint8_t>(c->ifb_width / 4);
  c->ifb_retire_rate = r.Num<uint8_t>("ifb_retire_rate", 1);
  // Stored in units of 4 and kept to six bits: the default 4 becomes 1, and 32 becomes 8.
  c->group_pc_align = static_cast<uint8_t>((r.Num<uint32_t>("group_pc_align", 4) / 4) & 0x3F);

  c->bp_recognize_at_bits = r.Bool("bp_recognize_at_bits", true);
  c->bp_bcl4_no_push = r.Bool("bp_bcl4_no_push", false);
  c->bp_update_ghv_per_br = r.Bool("bp_update_ghv_per_br", true);
  c->ls_has_two_stacks = r.Bool("ls_has_two_stacks", true);
  c->btac_update_at_wb = r.Bool("btac_update_at_wb", true);
  c->btac_for_all_brs = r.Bool("btac_for_all_brs", false);
  c->btac_pred_plus_2 = r.Bool("btac_pred_plus_2", false);
  c->btac_delayed_hit = r.Bool("btac_delayed_hit", false);
  c->btac_n2_do_n1 = r.Bool("btac_n2_do_n1", false);
  c->btac_save_dir = r.Bool("btac_save_dir", false);
  c->bp_type = static_cast<uint8_t>(r.Enum("bp_type", kBpTypes, 0));
  c->bp_compress_bits = r.Num<uint8_t>("bp_compress_bits", 4);
  c->bp_ghv_bits = r.Num<uint8_t>("bp_ghv_bits", 11);
  c->bp_ghv_shift_bits = r.Num<uint8_t>("bp_ghv_shift_bits", 3);
  c->bp_ghv_init_count = r.Num<uint8_t>("bp_ghv_init_count", 0);
  c->bht_ghv_shift = r.Num<uint8_t>("bht_ghv_shift", 0);
  c->bht_ghv_offset = r.Num<uint8_t>("bht_ghv_offset", 0);
  c->bht_local_entries = r.Num<uint32_t>("bht_local_entries", 16384);
  c->bht_global_entries = r.Num<uint32_t>("bht_global_entries", 16384);
  c->bht_select_entries = r.Num<uint32_t>("bht_select_entries", 16384);
  c->bht_local_bits = r.Num<uint8_t>("bht_local_bits", 1);
  c->bht_global_bits = r.Num<uint8_t>("bht_global_bits", 1);
  c->bht_select_bits = r.Num<uint8_t>("bht_select_bits", 1);
  c->lrstack_size = r.Num<uint32_t>("lrstack_size", 8);
  // Tighter than the field's own 32 bits: 32767 is the largest size accepted, and 32768 is
  // refused.
  if (r.ok() && c->lrstack_size > 0x7FFF)
    r.Refuse("%s/%s (%u) does not fit in 16 bits", kPrefix, "lrstack_size", c->lrstack_size);
  c->count_cache_entries = r.Num<uint32_t>("count_cache_entries", 32);
  c->count_cache_pc_shift = r.Num<uint8_t>("count_cache_pc_shift", 5);
  c->count_cache_conf_bits = r.Num<uint8_t>("count_cache_conf_bits", 0);
  c->count_cache_ghv_shift = r.Num<uint8_t>("count_cache_ghv_shift", 32);
  c->count_cache_ghv_offset = r.Num<uint8_t>("count_cache_ghv_offset", 0);
  ReadBTAC(r, &c->btac_table, "table", 0);
  c->btac_table.pc_shift_bits = r.Num<uint8_t>("btac_pc_shift_bits", 2);
  ReadBTAC(r, &c->btac_l1, "L1", 9);
  // Refused by a test for being inside the range, not outside it: "nan" gets through Float,
  // compares false with everything and so fails here. The default 0.0 always passes, so the
  // message has a text to show whenever it is printed.
  const double coverage = r.Float("btac_coverage", 0.0);
  if (r.ok() && !(coverage >= 0.0 && coverage <= 1.0))
    r.Refuse("%s/%s (%s) is not a fraction from 0 to 1", kPrefix, "btac_coverage", r.Text("btac_coverage"));
  c->btac_coverage = static_cast<float>(coverage);
  // An explicit 0 is replaced for both settings. For the step this differs from leaving the key
  // out: absent gives 7, while 0 gives 15.
  if (c->btac_table.pc_shift_bits == 0) c->btac_table.pc_shift_bits = 2;
  if (c->btac_table.decrement_step == 0) c->btac_table.decrement_step = 15;
  // Copied only after the zeros are replaced, so both levels work with the same final values.
  c->btac_l1.pc_shift_bits = c->btac_table.pc_shift_bits;
  c->btac_l1.decrement_step = c->btac_table.decrement_step;

  c->mdp_policy = static_cast<uint8_t>(r.Enum("mdp_policy", kMdpPolicies, 1));
  c->ssets_pc_shift_bits = r.Num<uint8_t>("ssets_pc_shift_bits", 0);
  c->ssets_replacement = r.Num<uint8_t>("ssets_replacement", 0);
  c->ssets_num_sets = r.Num<uint16_t>("ssets_num_sets", 256);
  c->ssets_set_size = r.Num<uint8_t>("ssets_set_size", 4);
  c->ssets_tag_bits = r.Num<uint8_t>("ssets_tag_bits", 32);
  c->ssets_index_xor_mask = r.Num<uint8_t>("ssets_index_xor_mask", 0);
  c->ssets_store_pc_shift_bits = r.Num<uint8_t>("ssets_store_pc_shift_bits", 0);
  c->ssets_store_tag_bits = r.Num<uint8_t>("ssets_store_tag_bits", 0);

  c->num_gcts = r.Num<uint8_t>("num_gcts", 1);
  c->num_ifus = r.Num<uint8_t>("num_ifus", 1);
  c->num_ddqs = r.Num<uint8_t>("num_ddqs", 1);
  c->num_iqs = r.Num<uint8_t>("num_iqs", 6);
  c->num_mmus = r.Num<uint8_t>("num_mmus", 1);
  static const char* const kUnitKeys[CORE_UNIT_TYPES] = {"num_fpus", "num_fxus", "num_lsus",
                                                         "num_brus", "num_crus", "num_vmus"};
  static const uint16_t kUnitFallbacks[CORE_UNIT_TYPES] = {2, 2, 2, 1, 1, 0};
  // The counts are needed by ReadResources for numbering the units, so they are read before it, as
  // num_iqs is.
  for (int t = 0; t < CORE_UNIT_TYPES; ++t) c->unit_count[t] = r.Num<uint16_t>(kUnitKeys[t], kUnitFallbacks[t]);
  c->phy_regs_splits = r.Num<uint8_t>("phy_regs_splits", 1);
  c->num_gpr_phy_regs = r.Num<uint16_t>("num_gpr_phy_regs", 120);
  c->num_fpr_phy_regs = r.Num<uint16_t>("num_fpr_phy_regs", 0);
  c->num_vmr_phy_regs = r.Num<uint16_t>("num_vmr_phy_regs", 144);
  c->num_cr_phy_regs = r.Num<uint16_t>("num_cr_phy_regs", 40);
  c->num_xer_phy_regs = r.Num<uint16_t>("num_xer_phy_regs", 32);
  c->num_spr_phy_regs = r.Num<uint16_t>("num_spr_phy_regs", 16);
  c->num_fpscr_phy_regs = r.Num<uint16_t>("num_fpscr_phy_regs", 999);
  c->gct_size = r.Num<uint16_t>("gct_size", 20);
  c->dispatch_buffers = r.Num<uint16_t>("dispatch_buffers", 4);
  c->lrq_vsize = r.Num<uint16_t>("lrq_vsize", 64);
  c->lrq_rsize = r.Num<uint16_t>("lrq_rsize", 32);
  c->srq_vsize = r.Num<uint16_t>("srq_vsize", 64);
  c->srq_rsize = r.Num<uint16_t>("srq_rsize", 32);
  c->shl_table_size = r.Num<uint16_t>("shl_table_size", 0);
  c->addr_compare_mask = r.Num<uint64_t>("addr_compare_mask", 0xFFFFFFFFu);

  // The order is fixed: resources need the unit and queue counts read above, and the slot maps
  // below need the finished queue array. Each step is left out once the record is refused.
  if (r.ok()) ReadResources(r, c);
  if (r.ok()) ReadDelays(r, c);
  if (r.ok() && c->issueq_map_use_slot_id && c->insts_per_group > 0) {
    c->slot_iq_maps = static_cast<IssueQMap*>(Tracked_Calloc(c->insts_per_group * sizeof(IssueQMap),
                                                             sizeof(IssueQMap), "IssueQMap", __FILE__, __LINE__));
    // One map per slot of a group, used only when issueq_map_use_slot_id is on. The queue array is
    // null when num_iqs exceeds CORE_MAX_IQS, and the record then fails here without the parser
    // being called.
    for (int s = 0; s < c->insts_per_group; ++s) {
      char key[32];
      TextWriter(key).Text("slot").Number(s).Text("_iqs");
      if (!c->iqs ||
          !CycleCore_parse_slot_iqs(c->slot_iq_maps[s].entry, c->iqs, c->num_iqs, r.Spec(key))) {
        r.Fail();
        break;
      }
    }
  }
  // The one place where a refused record is released, together with whatever arrays it had gained.
  // The entry was set to null at the start, so nothing is left pointing at it.
  if (!r.ok()) {
    CycleCoreConfig_free(c);
    return false;
  }
  records[core] = c;
  return true;
}

namespace {

// Replaces the settings' records with newly read ones. The old ones go first, so after a failure
// the settings hold no records rather than the previous ones.
bool ReadSettings(CycleCoreSettings& s, ConfigObject* object) {
  CycleCoreConfig_free_all(&s);
  s.completed = false;
  // Read with the preset off, because this very key decides whether the preset is used.
  s.configured = Reader(object, 0, false).Bool("configured", false);
  // The preset has to be in the object before the other keys are looked up, or they would be read
  // without it. The flag then makes each core's Reader treat plain default values as absent.
  if (!s.configured) CycleCore_define_preset(object, kPrefix);
  g_preset_mode = !s.configured;
  Reader top(object, 0, false);
  s.stats = top.Bool("stats", true);
  s.heterogeneous = top.Bool("heterogeneous", false);
  s.bogus_halt = PlainBool(object, "cycle_mode_bogushalt", true);
  // A null prefix reads a key of the object's own level; Plain words its warning to suit.
  s.sample_size = static_cast<uint32_t>(Plain(object, nullptr, 0, "vorbel_sample_size", 0));
  s.skip_count = static_cast<uint32_t>(Plain(object, nullptr, 0, "vorbel_skip_count", 0));
  s.ignore_spec = PlainBool(object, "vorbel_ignore_spec", true);
  // At least one record exists after a successful read, even when no core count was set, and core
  // 0 can be shared by the others.
  if (s.num_cores == 0) s.num_cores = 1;
  s.configs = static_cast<CycleCoreConfig**>(Tracked_Calloc(s.num_cores * sizeof(CycleCoreConfig*),
                                                            sizeof(CycleCoreConfig*), "CycleCoreConfig *", __FILE__, __LINE__));
  for (uint32_t i = 0; i < s.num_cores; ++i)
    if (!CycleCore_read_core_config(s.configs, object, static_cast<int>(i))) {
      // Entries after the refused one were never filled, and the release below looks at each
      // entry. They are set to null so that it skips them; entry i was already nulled by the
      // failed read.
      for (uint32_t j = i + 1; j < s.num_cores; ++j) s.configs[j] = nullptr;
      CycleCoreConfig_free_all(&s);
      // Cleared on both ways out. CycleCore_read_core_config can also be called from outside, and
      // a flag left on would make that read drop default values.
      g_preset_mode = false;
      return false;
    }
  g_preset_mode = false;
  return true;
}

}  // namespace

bool CycleCore_read_settings(CycleCoreSettings* settings, ConfigObject* object) {
  return settings && ReadSettings(*settings, object);
}

namespace {

// The records of the last trial read that succeeded without leaving out a
// message, kept for the machine's own read of the same object: while the
// object keeps the stamp it had when the trial ended, that read would find
// every key as the trial did and print nothing, so it takes these records
// instead of reading them again.
struct TrialRecords {
  ConfigObject* object = nullptr;
  uint32_t stamp = 0;
  CycleCoreSettings settings{};
};
TrialRecords g_trial;

// Frees the kept records and forgets the object, so no later read can match them. With nothing
// kept it does no harm, as the release returns at once.
void DropTrial() {
  CycleCoreConfig_free_all(&g_trial.settings);
  g_trial = TrialRecords{};
}

}  // namespace

// Reads a machine's settings, or takes them over from a matching trial. A kept trial never
// outlasts this call: each path either frees its records or hands them on.
bool CycleCore_read_config(GenericMachine* machine, ConfigObject* object) {
  CycleCoreMachine* m = CycleCore_attach(machine);
  if (!m) {
    DropTrial();
    return false;
  }
  // The machine's own core count wins if it has one; otherwise the count already in the settings
  // stays.
  if (machine->total_cores > 0) m->settings.num_cores = static_cast<uint32_t>(machine->total_cores);
  CycleCoreSettings& s = m->settings;
  // Turns 0 into 1 just as ReadSettings does, so the count compares properly with a trial's, which
  // is never 0.
  const uint32_t cores = s.num_cores ? s.num_cores : 1;
  const CycleCoreSettings& t = g_trial.settings;
  // A trial counts only for the same object, unchanged since, and the same number of cores. The
  // stamp is compared before the preset is defined again below, as that may alter the object.
  if (!g_trial.object || g_trial.object != object || g_trial.stamp != object->stamp || t.num_cores != cores) {
    DropTrial();
    return ReadSettings(s, object);
  }
  // What ReadSettings does, its lookups left out: the preset is defined
  // again as it would be, then the trial's settings move over, all but
  // the thread count, which ReadSettings does not read.
  CycleCoreConfig_free_all(&s);
  if (!t.configured) CycleCore_define_preset(object, kPrefix);
  const uint32_t threads = s.total_threads;
  // Copies the pointer to the record array, not the records, so for a moment both settings refer
  // to the same ones.
  s = t;
  s.total_threads = threads;
  // Resets without freeing, because the machine now owns the records. DropTrial here would free
  // them while the machine still uses them. It also has to follow the copy, since t refers to this
  // same object.
  g_trial = TrialRecords{};
  return true;
}

// Checks whether the object can be read, without a machine, and may keep the result for
// CycleCore_read_config. The return value speaks only of the read: a good configuration with a
// left-out warning still returns true, though its records are dropped.
bool CycleCore_try_config(ConfigObject* object, int cores) {
  DropTrial();
  CycleCoreSettings trial{};
  trial.num_cores = cores > 0 ? static_cast<uint32_t>(cores) : 1;
  g_quiet = true;
  // Cleared for each trial; a mark left from an earlier one would keep this one's records from
  // being used.
  g_held_back = false;
  const bool ok = ReadSettings(trial, object);
  g_quiet = false;
  if (ok && !g_held_back && object) {
    g_trial.object = object;
    // Taken after the read, so changes made while defining the preset are already counted and do
    // not make the trial look out of date.
    g_trial.stamp = object->stamp;
    g_trial.settings = trial;
  } else {
    // Needed when the read succeeded but a message was left out: the real read must then run in
    // full to print it. After a failed read there is nothing left to free.
    CycleCoreConfig_free_all(&trial);
  }
  return ok;
}
