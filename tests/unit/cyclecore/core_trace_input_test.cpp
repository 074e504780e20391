// The core's side of a trace-driven run on a one-thread machine in vorbel
// mode: each thread reads its machine's trace ring, the core's own ERAT and
// TLB are filled from the trace's real addresses only where a walk may do
// so, and a flush rewinds the ring and fetches on from the record there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/machines/machine/generic_machine.h"
#include "common/machines/machine/machine_modes.h"
#include "common/machines/record/simulation_modes.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/translation/translate.h"
#include "core_config_fixture.h"
#include "cyclesim/core/core_pipeline.h"
#include "cyclesim/core/core_state.h"
#include "cyclesim/traces/vorbel_loader.h"

namespace core_test {
namespace {

class CoreTraceInputTest : public CoreConfigTest {
 protected:
  CycleThreadState* Build(const pell_test::Keys& extra = {}) {
    pell_test::Keys keys = {{"vorbel", "on"},
                            {"processor/number_of_threads", "1"},
                            {"core/configured", "yes"},
                            {"core/perfect_erat", "off"}};
    keys.insert(keys.end(), extra.begin(), extra.end());
    machine_ = sim_.machine("core_trace", keys);
    if (!machine_) return nullptr;
    Machine_RequestModeSwitch(machine_, SIM_MODE_CYCLE);
    if (machine_->mode != SIM_MODE_CYCLE || !ModelsOf(machine_).threads) return nullptr;
    return ModelsOf(machine_).threads[0];
  }
  void TearDown() override {
    if (machine_) Machine_Quit(machine_);
    CoreConfigTest::TearDown();
  }
  GenericMachine* machine_ = nullptr;
};

TEST_F(CoreTraceInputTest, EachThreadReadsItsMachinesRing) {
  CycleThreadState* t = Build();
  ASSERT_NE(t, nullptr);
  ASSERT_NE(t->vorbel, nullptr);
  EXPECT_EQ(t->vorbel, Vorbel_info(t->thread));
}

// A machine without the "vorbel" key runs from its memory, not a ring.
TEST_F(CoreTraceInputTest, NoRingOutsideVorbelMode) {
  machine_ = sim_.machine("core_plain", {{"processor/number_of_threads", "1"}, {"core/configured", "yes"}});
  ASSERT_NE(machine_, nullptr);
  Machine_RequestModeSwitch(machine_, SIM_MODE_CYCLE);
  ASSERT_NE(ModelsOf(machine_).threads, nullptr);
  EXPECT_EQ(ModelsOf(machine_).threads[0]->vorbel, nullptr);
}

// The first access of a page misses the ERAT and the TLB; without a walk's
// permission the service reports the miss (5) and installs nothing; with
// it the trace's mapping goes into the TLB and the ERAT, and the next
// lookup hits with the effective address's offset in the page.
TEST_F(CoreTraceInputTest, AWalkInstallsTheTracesMapping) {
  CycleThreadState* t = Build();
  ASSERT_NE(t, nullptr);
  MemOP record{};
  CoreIOP op{};
  op.thread = t;
  op.memop = &record;
  MemAccess a = MemAccess_Template;
  a.kind = MEM_ACCESS_LOAD;
  a.ea = 0x7FFF1234;
  a.ra = 0x00ABC234;
  a.vsid = 0x7000;
  a.page_shift = 12;

  MemAccess probe = a;
  EXPECT_EQ(CycleCore_erat_lookup(t, &op, &probe), 0);
  EXPECT_EQ(CycleCore_vorbel_erat_miss(t, &op, &a), XLATE_CYCLE_MISS);
  EXPECT_EQ(record.flags & (MEMOP_ERAT_MISS | MEMOP_TLB_MISS), MEMOP_ERAT_MISS | MEMOP_TLB_MISS);
  probe = a;
  EXPECT_EQ(CycleCore_erat_lookup(t, &op, &probe), 0) << "nothing installed without the walk";

  op.flags |= CORE_IOP_NOT_POOLED;
  EXPECT_EQ(CycleCore_vorbel_erat_miss(t, &op, &a), 0);
  EXPECT_EQ(a.ra, 0x00ABC234u);

  MemAccess later = MemAccess_Template;
  later.kind = MEM_ACCESS_LOAD;
  later.ea = 0x7FFF1FF8;
  later.page_shift = 12;
  EXPECT_EQ(CycleCore_erat_lookup(t, &op, &later), 1);
  EXPECT_EQ(later.ra, 0x00ABCFF8u);
  // Another page of the same trace still misses.
  later.ea = 0x7FFF2000;
  EXPECT_EQ(CycleCore_erat_lookup(t, &op, &later), 0);
  // A miss that finds the ERAT filled meanwhile clears the record's flag.
  op.flags &= ~CORE_IOP_NOT_POOLED;
  MemAccess again = a;
  EXPECT_EQ(CycleCore_vorbel_erat_miss(t, &op, &again), 0);
  EXPECT_EQ(record.flags & MEMOP_ERAT_MISS, 0u);
}

TEST_F(CoreTraceInputTest, AccessesWithoutAnAddressOrThroughPerfectErats) {
  CycleThreadState* t = Build();
  ASSERT_NE(t, nullptr);
  MemOP record{};
  CoreIOP op{};
  op.thread = t;
  op.memop = &record;
  // A data access the trace gave no address for (all ones, or what the
  // trace operands give a record without one) goes to 0, its real address
  // too; a reservation faults.
  MemAccess a = MemAccess_Template;
  for (const uint64_t none : {~0ull, 0x00FFFFFFFFFFFF00ull}) {
    record = MemOP{};
    record.flags = MEMOP_RESERVATION;
    a = MemAccess_Template;
    a.ea = none;
    a.ra = 0x00FFFFFFFAFFFF00ull;
    CycleCore_vorbel_access_translate(t, &op, &a, MEM_ACCESS_STORE);
    EXPECT_EQ(a.ea, 0u) << std::hex << none;
    EXPECT_EQ(a.ra, 0u) << std::hex << none;
    EXPECT_EQ(a.kind, MEM_ACCESS_STORE);
    EXPECT_EQ(record.status, 1) << std::hex << none;
  }
  // An ERAT miss marks the record.
  record = MemOP{};
  a = MemAccess_Template;
  a.ea = 0x5000;
  a.page_shift = 12;
  CycleCore_vorbel_access_translate(t, &op, &a, MEM_ACCESS_LOAD);
  EXPECT_EQ(record.status, XLATE_CYCLE_MISS);
  EXPECT_NE(record.flags & MEMOP_ERAT_MISS, 0u);
  // Perfect ERATs: a large page takes the effective address's offset.
  t->config->perfect_erat = true;
  record = MemOP{};
  a = MemAccess_Template;
  a.ea = 0x12345678;
  a.ra = 0x40000000;
  a.page_shift = 24;
  CycleCore_vorbel_access_translate(t, &op, &a, MEM_ACCESS_LOAD);
  EXPECT_EQ(a.ra, 0x40345678u);
  EXPECT_EQ(record.status, 0);
}

// A memory operation translates its data address when it executes. A
// page's first access misses the ERAT and leaves status 5 for the
// load/store unit to file (a load's entry does not serve a store); once a
// walk has installed the trace's mapping the reissued operation translates
// afresh (the earlier status and miss flags gone) and takes the ERAT's real
// address, whatever address its own record gives.
TEST_F(CoreTraceInputTest, AMemoryOperationTranslatesItsDataWhenItExecutes) {
  CycleThreadState* t = Build();
  ASSERT_NE(t, nullptr);
  IOPDesc* d = IOPDesc_AllocClear(t->thread);
  ASSERT_NE(d, nullptr);
  MemOP record{};
  CoreIOP op{};
  op.thread = t;
  op.iop = d;
  op.memop = &record;
  op.sequence = 7;
  const uint32_t misses = MEMOP_ERAT_MISS | MEMOP_TLB_MISS;
  const struct {
    const char* label;
    uint64_t ea, trace_ra;
    int kind;
    bool walked;  // the walk's service of the step before ran
    uint16_t status;
    uint64_t ra;
  } steps[] = {
      {"the page's first load", 0x7FFF1230, 0x00ABC230, MEM_ACCESS_LOAD, false, XLATE_CYCLE_MISS, 0x00ABC230},
      {"the load reissued", 0x7FFF1230, 0x00ABC230, MEM_ACCESS_LOAD, true, 0, 0x00ABC230},
      {"the page's first store", 0x7FFF1FF0, 0x00DDDFF0, MEM_ACCESS_STORE, false, XLATE_CYCLE_MISS, 0x00DDDFF0},
      {"the store reissued", 0x7FFF1FF0, 0x00DDDFF0, MEM_ACCESS_STORE, true, 0, 0x00DDDFF0},
      {"a later store, its record's address another", 0x7FFF1008, 0x00EEE008, MEM_ACCESS_STORE, false, 0, 0x00DDD008},
  };
  for (const auto& c : steps) {
    if (c.walked) {
      op.flags |= CORE_IOP_NOT_POOLED;
      EXPECT_EQ(CycleCore_vorbel_erat_miss(t, &op, &d->data), 0) << c.label;
      op.flags &= ~CORE_IOP_NOT_POOLED;
    }
    d->data = MemAccess_Template;
    d->data.ea = c.ea;
    d->data.ra = c.trace_ra;
    d->data.vsid = 0x7000;
    d->data.page_shift = 12;
    d->data.length = 4;
    record.status = XLATE_CYCLE_MISS;
    record.flags |= misses;
    EXPECT_EQ(CycleCore_vorbel_data_translate(&op, c.kind), 1) << c.label;
    EXPECT_EQ(record.status, c.status) << c.label;
    EXPECT_EQ(record.flags & misses, c.status ? misses : 0u) << c.label;
    EXPECT_EQ(d->data.ra, c.ra) << c.label;
    EXPECT_EQ(d->data.kind, c.kind) << c.label;
  }
  IOPDesc_Free(d);
}

// A flush goes back in the ring by the instructions it flushed: with none
// in flight fetch resumes at the decode position, the records between it
// and the fetch position buffered again, and a flush address the ring does
// not hold there only warns.
TEST_F(CoreTraceInputTest, AFlushRewindsTheRing) {
  CycleThreadState* t = Build();
  ASSERT_NE(t, nullptr);
  VorbelInfo* v = t->vorbel;
  ASSERT_NE(v, nullptr);
  for (int k = 0; k < 8; ++k) v->ring[k].instruction_address = 0x20000 + 4 * k;
  v->descriptor = 0;  // the ring stands for an open trace; nothing more is read
  v->D = 3;
  v->F = 6;
  v->W = 8;
  v->C = 2;
  const struct {
    const char* label;
    uint64_t pc;
    bool warns;
  } cases[] = {
      {"the ring's address", 0x2000C, false},
      {"another address", 0x9000, true},
  };
  for (const auto& c : cases) {
    v->D = 3;
    v->F = 6;
    v->C = 2;
    pell_test::MessageCapture capture;
    CycleCore_flush_now(t, t->last_committed_sequence + 1, c.pc, FLUSH_BR);
    EXPECT_EQ(v->F, 3) << c.label;
    EXPECT_EQ(v->D, 3) << c.label;
    EXPECT_EQ(v->C, 5) << c.label;
    EXPECT_EQ(t->fetch_pc, 0x2000Cu) << c.label;
    EXPECT_EQ(capture.warnings().size(), c.warns ? 1u : 0u) << c.label;
  }
  // A closed trace has nothing in flight: the ring stays as it is.
  v->descriptor = -1;
  v->D = 3;
  v->F = 6;
  CycleCore_flush_now(t, t->last_committed_sequence + 1, 0x9000, FLUSH_BR);
  EXPECT_EQ(v->F, 6);
  EXPECT_EQ(t->fetch_pc, 0x9000u);
}

}  // namespace
}  // namespace core_test
