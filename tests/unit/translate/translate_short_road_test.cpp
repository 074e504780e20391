// The short roads of translation (hypervisor real-mode loads, stores and
// fetches, of plain records and of the cycle-level core's): they must leave
// exactly what the full road leaves, tell the core the same status, and give
// way to the full road whenever one of the things they rely on changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "common/processor/core/decode/decoder.h"
#include "common/processor/core/processor_hooks.h"
#include "common/processor/core/registers/reg_trigger.h"
#include "tests/unit/translate/translate_test_support.h"

namespace {

using xlate_test::Machine;
using xlate_test::MessageCapture;

const InstrInfo* Record_Named(const char* name) { return InstrInfo_FindExact(InstrInfo_Static.records, name); }

// What translation writes into an access record.
std::string Fields(const MemAccess& a) {
  char text[256];
  std::snprintf(text, sizeof text,
                "ra %llx vsid %llx source %u xlate_ea %llx wimg %x ac %x prot %u lp %u eb %u shift %u kind %u",
                static_cast<unsigned long long>(a.ra), static_cast<unsigned long long>(a.vsid), a.xlate_source,
                static_cast<unsigned long long>(a.xlate_ea), a.wimg, a.ac_attrs, a.prot, a.large_page, a.entry_byte,
                a.page_shift, a.kind);
  return text;
}

// The statuses translation tells the cycle-level core, in order.
std::string g_core_heard;
void Hear_Status(void*, int status) { g_core_heard += std::to_string(status) + " "; }

// Everything a translation leaves: its status, the access record of its
// kind, the interrupt it scheduled and what the core heard.
std::string Outcome(Machine& m, int status, int kind) {
  char text[128];
  std::snprintf(text, sizeof text, "status %d pending %d dsisr %x ", status, m.pending() ? m.pending()->kind : -1,
                m.pending() ? m.pending()->dsisr : 0u);
  std::string heard;
  heard.swap(g_core_heard);
  return text + Fields(kind == MEM_ACCESS_FETCH ? m.fetch() : m.data()) + " core heard " + heard;
}

TEST(TranslateShortRoad, LeavesWhatTheFullRoadLeaves) {
  constexpr uint64_t kHv = MSR_SF | MSR_HV;
  struct Case {
    const char* name;
    uint64_t msr;
    bool rmsc, m_bit, hid_ci, standalone;
    uint64_t hrmor, hid4, hid6, lpcr;
    const char* instruction;  // null: none
    uint64_t ea;
    int kind, length;
    bool range_record;  // a range record of the access's side (mode 0) matching every address
    bool short_road;    // a short road serves it
    bool cycle_owned = false;  // the cycle-level core owns the record
    uint64_t hid1 = 0;
  };
  const Case cases[] = {
      {"storage control, stand-alone", kHv, true, true, false, true, 0, 0, 0, 0, nullptr, 0x1000, MEM_ACCESS_LOAD, 4,
       false, true},
      {"HRMOR ORed in, a store", kHv, true, false, false, true, 0x20000000, 0, 0, 0, nullptr, 0x2348, MEM_ACCESS_STORE,
       8, false, true},
      {"EA bit 63 set", kHv, true, false, false, true, 0x20000000, 0, 0, 0, nullptr, 0x8000000000123456ull,
       MEM_ACCESS_LOAD, 2, false, true},
      {"32-bit mode", MSR_HV, true, false, false, true, 0, 0, 0, 0, nullptr, 0xFFFFFFFF00001000ull, MEM_ACCESS_LOAD, 4,
       false, true},
      {"guarded above the HID6 limit", kHv, true, true, false, false, 0, 0, 1ull << 34, 0, nullptr, 0x10000000,
       MEM_ACCESS_LOAD, 4, false, true},
      {"guarded and inhibited (RMI)", kHv, true, true, false, false, 0, 0, 1ull << 34, 0x2, nullptr, 0x10000000,
       MEM_ACCESS_LOAD, 4, false, false},
      {"no storage control, guarded", kHv, false, false, false, false, 0, 0, 0, 0, nullptr, 0x1000, MEM_ACCESS_STORE, 4,
       false, true},
      {"HID forcing of cache inhibition", kHv, false, false, true, true, 0, 1ull << 44, 0, 0, nullptr, 0x1000,
       MEM_ACCESS_LOAD, 1, false, true},
      {"problem state below the limit", kHv | MSR_PR, true, false, false, true, 0, 0, 0, 0x4 | (3ull << 26), nullptr,
       0x1000, MEM_ACCESS_LOAD, 4, false, true},
      {"problem state, LPES[1] clear", kHv | MSR_PR, true, false, false, true, 0, 0, 0, 0, nullptr, 0x1000,
       MEM_ACCESS_STORE, 4, false, false},
      {"crossing a page", kHv, true, false, false, true, 0, 0, 0, 0, nullptr, 0x1FFC, MEM_ACCESS_LOAD, 8, false, false},
      {"a range record", kHv, true, false, false, true, 0, 0, 0, 0, nullptr, 0x3000, MEM_ACCESS_LOAD, 4, true, true},
      {"a plain word load", kHv, true, true, false, true, 0, 0, 0, 0, "lwz", 0x1004, MEM_ACCESS_LOAD, 4, false, true},
      {"a floating-point load not word aligned", kHv, true, false, false, true, 0, 0, 0, 0, "lfd", 0x1002,
       MEM_ACCESS_LOAD, 8, false, false},
      {"a larx not aligned", kHv, true, false, false, true, 0, 0, 0, 0, "lwarx", 0x1002, MEM_ACCESS_LOAD, 4, false,
       false},
      {"a fetch, storage control, HRMOR", kHv, true, true, false, true, 0x20000000, 0, 0, 0, nullptr, 0x1010,
       MEM_ACCESS_FETCH, 16, false, true},
      {"a fetch, guarded above the HID6 limit, never inhibited by RMI", kHv, true, true, false, false, 0, 0, 1ull << 34,
       0x2, nullptr, 0x10000000, MEM_ACCESS_FETCH, 16, false, true},
      {"a fetch, HID1 forcing inhibition, HID4 not", kHv, false, false, true, true, 0, 0, 0, 0, nullptr,
       0x1000, MEM_ACCESS_FETCH, 4, false, true, false, 1ull << 52},
      {"a fetch, HID4 forcing inhibition, HID1 not", kHv, false, false, true, true, 0, 1ull << 44, 0, 0, nullptr,
       0x1000, MEM_ACCESS_FETCH, 4, false, true},
      {"a fetch with a range record", kHv, true, false, false, true, 0, 0, 0, 0, nullptr, 0x3000, MEM_ACCESS_FETCH, 4,
       true, true},
      {"a fetch in 32-bit mode", MSR_HV, true, false, false, true, 0, 0, 0, 0, nullptr, 0xFFFFFFFF00001000ull,
       MEM_ACCESS_FETCH, 4, false, true},
      {"a fetch in problem state, LPES[1] clear", kHv | MSR_PR, true, false, false, true, 0, 0, 0, 0, nullptr, 0x1000,
       MEM_ACCESS_FETCH, 4, false, false},
      {"a fetch crossing a page", kHv, true, false, false, true, 0, 0, 0, 0, nullptr, 0x1FF8, MEM_ACCESS_FETCH, 16,
       false, false},
      {"a fetch with instruction relocation", kHv | MSR_IR, true, false, false, true, 0, 0, 0, 0, nullptr, 0x1000,
       MEM_ACCESS_FETCH, 4, false, false},
      {"the core's word load", kHv, true, true, false, true, 0x20000000, 0, 0, 0, "lwz", 0x1004, MEM_ACCESS_LOAD, 4,
       false, true, true},
      {"the core's store, guarded", kHv, false, false, false, false, 0, 0, 0, 0, nullptr, 0x1000, MEM_ACCESS_STORE, 8,
       false, true, true},
      {"the core's load crossing a page", kHv, true, false, false, true, 0, 0, 0, 0, nullptr, 0x1FFC, MEM_ACCESS_LOAD, 8,
       false, false, true},
      {"the core's store in problem state, LPES[1] clear", kHv | MSR_PR, true, false, false, true, 0, 0, 0, 0, nullptr,
       0x1000, MEM_ACCESS_STORE, 4, false, false, true},
      {"the core's fetch", kHv, true, true, false, true, 0, 0, 0, 0, nullptr, 0x1000, MEM_ACCESS_FETCH, 16, false, true,
       true},
  };

  const int32_t saved_standalone = Sim_StandaloneApp;
  for (const Case& c : cases) {
    Machine m;
    m.msr(c.msr);
    m.option(PROC_OPT_RMSC_EXISTS, c.rmsc);
    m.option(PROC_OPT_WIMG_M_BIT_SUPPORTED, c.m_bit);
    m.option(PROC_OPT_HID_CACHE_INHIBIT, c.hid_ci);
    m.option(PROC_OPT_POWERPC_V2, true);
    m.cpu()->HRMOR.value = c.hrmor;
    m.cpu()->HID4.value = c.hid4;
    m.cpu()->HID1.value = c.hid1;
    m.cpu()->HID6.value = c.hid6;
    m.thread()->LPCR.value = c.lpcr;
    if (c.instruction) {
      m.record()->info = Record_Named(c.instruction);
      ASSERT_NE(m.record()->info, nullptr) << c.instruction;
    }
    if (c.range_record) {
      ThreadState* t = m.thread();
      const int side = c.kind == MEM_ACCESS_FETCH ? 0 : 1;
      t->rsr_flag1[side][1] = 1;
      t->rsr_flag2[side][1] = 0;
      t->rsr_base[side][1] = 0;
      t->rmr_copy[side][1] = 0;
      t->cidr_class[side][1] = 3;
    }
    // (The machine fills the hooks: the core's listener goes in after.)
    const auto saved_hook = Processor_Hooks.cycle_core.set_xlate_status;
    Processor_Hooks.cycle_core.set_xlate_status = Hear_Status;
    int core_record = 0;
    if (c.cycle_owned) {
      m.record()->cycle_owned = 1;
      m.record()->cycle_record = &core_record;
    }
    Sim_StandaloneApp = c.standalone ? 1 : 0;
    g_core_heard.clear();
    const int status = m.translate(c.ea, c.kind, c.length);
    const std::string quiet = Outcome(m, status, c.kind);
    m.discard();
    std::string traced;
    {
      // The XLATE trace keeps every translation on the full road.
      xlate_test::Flags flags({DEBUG_XLATE});
      MessageCapture msgs;
      traced = Outcome(m, m.translate(c.ea, c.kind, c.length), c.kind);
      EXPECT_TRUE(msgs.contains("---- Begin Address Translate")) << c.name;
    }
    m.discard();
    EXPECT_EQ(quiet, traced) << c.name;
    // The core hears the status of its own records, last (after the second
    // page's when the access crosses a page), and nothing of others.
    const std::string heard = c.cycle_owned ? " " + std::to_string(status) + " " : "core heard ";
    EXPECT_EQ(quiet.substr(quiet.size() - std::min(quiet.size(), heard.size())), heard) << c.name;
    // The short roads on their own: they serve the case, or the one of plain
    // records' loads and stores declines leaving the access as it found it.
    MemAccess& a = c.kind == MEM_ACCESS_FETCH ? m.fetch() : m.data();
    a = MemAccess_Template;
    a.ea = a.origin_ea = c.ea;
    a.length = static_cast<int16_t>(c.length);
    a.kind = static_cast<uint16_t>(c.kind);
    a.owner = m.record();
    const std::string before = Fields(a);
    Short_Road_Plan plan;
    bool served;
    if (c.kind == MEM_ACCESS_FETCH) {
      served = Address_Translate_Fetch_Short_Road_Plan(0, m.thread(), m.record(), c.ea, c.length, &plan);
    } else if (c.cycle_owned) {
      served = Address_Translate_Short_Road_Plan(0, m.thread(), m.record(), xlate_road::Class_Of(m.record()), c.kind,
                                                 c.ea, c.length, a.align_unit, &plan, true);
      // The plain records' short road leaves the core's records alone.
      EXPECT_EQ(Address_Translate_Short_Road(0, m.thread(), m.record(), &a), XLATE_SHORT_ROAD_DECLINED) << c.name;
    } else {
      served = Address_Translate_Short_Road(0, m.thread(), m.record(), &a) != XLATE_SHORT_ROAD_DECLINED;
      if (!served) {
        EXPECT_EQ(Fields(a), before) << c.name;
      }
    }
    Sim_StandaloneApp = saved_standalone;
    Processor_Hooks.cycle_core.set_xlate_status = saved_hook;
    EXPECT_EQ(served, c.short_road) << c.name;
  }
}

// Each thing the short road tests sends the translation down the full road,
// which does what only it does.
TEST(TranslateShortRoad, GivesWayWhenWhatItReliesOnChanges) {
  constexpr uint64_t kEa = 0x2340;
  {
    // DABR enabled for loads in real mode (hypervisor privilege): the match.
    Machine m;
    m.msr(MSR_SF | MSR_HV);
    ASSERT_EQ(m.translate(kEa), 0);
    m.thread()->DABR.value = (kEa & ~7ull) | 0x1;
    m.thread()->DABRX.value = 0x4;
    EXPECT_EQ(m.translate(kEa), 1);
    ASSERT_NE(m.pending(), nullptr);
    EXPECT_EQ(m.pending()->kind, INTERRUPT_DATA_STORAGE);
    EXPECT_EQ(m.pending()->dsisr, 0x00400000u);
    EXPECT_EQ(m.pending()->dar, kEa);
    m.discard();
  }
  {
    // IABR enabled in real mode: the fetch matches.
    Machine m;
    m.msr(MSR_SF | MSR_HV);
    ASSERT_EQ(m.translate(kEa, MEM_ACCESS_FETCH), 0);
    m.thread()->IABR.value = kEa | 0x1;
    EXPECT_EQ(m.translate(kEa, MEM_ACCESS_FETCH), 1);
    ASSERT_NE(m.pending(), nullptr);
    EXPECT_EQ(m.pending()->kind, INTERRUPT_IABR);
    m.discard();
  }
  {
    // The GPR trace: every register the road reads is traced.
    Machine m;
    m.msr(MSR_SF | MSR_HV);
    m.cpu()->HRMOR.value = 0x10000000;
    xlate_test::Flags flags({DEBUG_GPR});
    MessageCapture msgs;
    ASSERT_EQ(m.translate(kEa), 0);
    EXPECT_EQ(m.data().ra, 0x10000000 | kEa);
    EXPECT_TRUE(msgs.contains("HRMOR -> 0x0000000010000000")) << msgs.text();
    EXPECT_TRUE(msgs.contains("DABR -> ")) << msgs.text();
  }
  {
    // A replayed record reading a register with a trigger record defers the
    // firing, even while no trigger is enabled anywhere.
    Machine m;
    m.msr(MSR_SF | MSR_HV);
    Reg_Trigger_Desc desc{};
    ASSERT_EQ(Reg_Triggers_Enabled, 0);
    m.cpu()->HRMOR.trigger = &desc;
    ASSERT_EQ(m.translate(kEa), 0);
    EXPECT_EQ(m.record()->deferred_triggers & IOP_DEFER_READ, 0u);
    m.record()->replay = 1;
    ASSERT_EQ(m.translate(kEa), 0);
    m.record()->replay = 0;
    m.cpu()->HRMOR.trigger = nullptr;
    EXPECT_NE(m.record()->deferred_triggers & IOP_DEFER_READ, 0u);
  }
}

}  // namespace
