// The SPEs' atomic caches: what populating the chip makes, the report and
// reset, the untimed accesses and the write-back on leaving FULL, and the
// hook by which the MFC's own memory accesses make the PowerPC side's L2
// push or drop its lines.
#include "zem/cache/zem_cache.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>

#include "common/caches/cache_access.h"
#include "common/caches/cache_events.h"
#include "common/caches/cache_config.h"
#include "common/caches/cache_hierarchy.h"
#include "common/caches/cache_bus_trans.h"
#include "common/caches/cache_ops.h"
#include "common/caches/cache_records.h"
#include "common/caches/cache_reservations.h"
#include "common/caches/cache_store.h"
#include "common/caches/simple_cache.h"
#include "common/common/runtime/zorva_stats.h"
#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/maps/device_mgr.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/storage/real_access.h"
#include "common/common/runtime/sim_stop.h"
#include "common/tcl/core/triggers.h"
#include "common/tcl/commands/machine_triggers.h"
#include "common/utils/cmdline_options.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/debug_flags.h"
#include "common/utils/guest_endian.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"
#include "tests/support/machine_rig.h"
#include "tests/support/message_capture.h"
#include "tests/support/sim_startup.h"
#include "tests/unit/machines/machine_test_support.h"
#include "tests/unit/zem/mfc_test_rig.h"
#include "zem/apu/apu_record.h"
#include "zem/apu/apusim/spu_breakpoints.h"
#include "zem/cache/cache_biu.h"
#include "zem/chip/mfc/mfc_biu.h"
#include "zem/chip/mfc/mfc_stats.h"
#include "zem/chip/vorn_chip.h"

namespace {

using pell_test::DebugFlagsOn;
using pell_test::MessageCapture;

SPUComplexData* Mfc(GenericMachine* machine, int spe) { return machine->mcms[0]->chip->spes[spe].mfc; }

// A Caldrin machine in FULL (or another cache mode), its caches built.
class FullMachine {
 public:
  explicit FullMachine(const char* mode = "full", const std::string& config = "") {
    EXPECT_EQ(sim_.eval("define dup caldrin c; " + config + "define machine c m"), TCL_OK) << sim_.result();
    machine_ = Machine_FindByName("m");
    int status = -1;
    if (machine_) {
      EXPECT_EQ(sim_.result_of(std::string("m mode ") + mode, &status), "");
    }
    EXPECT_EQ(status, TCL_OK);
  }
  ~FullMachine() {
    if (machine_) Machine_Quit(machine_);
    sim_.eval("c quit");
  }
  FullMachine(const FullMachine&) = delete;
  FullMachine& operator=(const FullMachine&) = delete;

  GenericMachine* machine() const { return machine_; }
  std::string Eval(const std::string& script) const { return sim_.result_of(script); }
  MCM* mcm() const { return machine_->mcms[0]; }
  SPUComplexData* mfc(int spe = 0) const { return Mfc(machine_, spe); }
  CacheImp_s* l2() const { return mcm()->caches->handles[0].l2; }
  ThreadState* thread(int processor = 0) const {
    const int major = DeviceMgr__GetDeviceMajorNum(machine_->devices, "Processor");
    auto* cpu = static_cast<ProcessorState*>(DeviceMgr__GetDevice(machine_->devices, major, processor));
    return cpu ? &cpu->threads[0] : nullptr;
  }
  // Runs the body inside a job of the machine until it returns.
  void InJob(std::function<void()> body) {
    struct Work {
      std::function<void()> body;
      uint32_t stop;
    } work{std::move(body), 0};
    job_new(machine_->sim, "test", nullptr,
            [](void* self) {
              auto* w = static_cast<Work*>(self);
              w->body();
              w->stop = 1;
            },
            &work);
    tsim_run(machine_->sim, &work.stop);
  }
  // A PowerPC store of 8 bytes through the thread's caches.
  int Store(uint64_t address, uint64_t value, int processor = 0) {
    MemAccess a = MemAccess_Template;
    a.ea = a.origin_ea = a.ra = address;
    a.length = 8;
    a.wimg = MEM_WIMG_M;
    return PA_Write_Memory_Reg(thread(processor), nullptr, value, &a, 1);
  }
  // A PowerPC load of 8 bytes through the thread's caches.
  uint64_t Load(uint64_t address) {
    MemAccess a = MemAccess_Template;
    a.ea = a.origin_ea = a.ra = address;
    a.length = 8;
    a.wimg = MEM_WIMG_M;
    uint64_t value = 0;
    EXPECT_EQ(PA_Read_Memory_Cached_Data(thread(), nullptr, &value, &a, 1), 0);
    return value;
  }
  void Poke(uint64_t address, uint64_t value) {
    zem_test::ChipAccess io(mcm());
    EXPECT_EQ(io.write(address, 8, value), 1);
  }
  uint64_t Memory(uint64_t address) {
    zem_test::ChipAccess io(mcm());
    uint64_t v = 0;
    EXPECT_EQ(io.read(address, 8, &v), 1);
    return v;
  }
  uint32_t L2State(uint64_t address, int handle = 0) {
    uint32_t state = 0;
    cs_find_real(mcm()->caches->handles[handle].l2->store, address, &state, nullptr);
    return state;
  }

 private:
  pell_test::Simulator sim_;
  GenericMachine* machine_ = nullptr;
};

// Puts a line into an atomic cache as the cache's own fill would leave it.
void Hold(CacheImp_s* cache, uint64_t line_address, uint64_t first_word, uint32_t state) {
  uint8_t data[128] = {};
  for (int i = 0; i < 8; i++) data[i] = static_cast<uint8_t>(first_word >> (56 - 8 * i));
  uint32_t old = 0;
  const int line = cs_choose_victim(cache->store, line_address, line_address, ~0u, &old);
  ASSERT_GE(line, 0);
  cs_insert(cache->store, line, line_address, line_address, data, state);
}

MemAccess Access(uint64_t address, int length) {
  MemAccess a = MemAccess_Template;
  a.ea = a.origin_ea = a.ra = address;
  a.length = static_cast<int16_t>(length);
  a.wimg = MEM_WIMG_M;
  return a;
}

TEST(ZemCache, PopulatingTheChipGivesEverySpeItsAtomicCache) {
  pell_test::MachineRig rig("atomic", {});
  GenericMachine* machine = rig.machine();
  ASSERT_NE(machine, nullptr);
  const int spes = ZEM_VORN_SPE_Count(machine->mcms[0]->chip);
  ASSERT_EQ(spes, 8);
  for (int i = 0; i < spes; i++) {
    SPUComplexData* mfc = Mfc(machine, i);
    CacheImp_s* cache = mfc->atomic_cache;
    ASSERT_NE(cache, nullptr) << i;
    EXPECT_EQ(std::string(cache->store->name), "SPE" + std::to_string(i) + " Atomic");
    EXPECT_EQ(cs_total_lines(cache->store), 8u);
    EXPECT_EQ(cs_set_count(cache->store), 1u);
    EXPECT_EQ(cache->line_size, 128u);
    EXPECT_EQ(cache->flags, 8u);
    EXPECT_EQ(cache->level, 3u);
    EXPECT_EQ(cache->bottom, static_cast<uint32_t>(CACHE_BOTTOM_CREATOR));
    EXPECT_EQ(cache->top, 1u);
    EXPECT_EQ(mfc->biu_cache, cache);
    const cache_s* handle = mfc->dmaq.client->caches;
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->l1d, cache);
    EXPECT_EQ(handle->l1i, nullptr);
    EXPECT_EQ(handle->l2, nullptr);
    EXPECT_EQ(handle->l3, nullptr);
    EXPECT_EQ(handle->owner, nullptr);
    // A machine that has not entered a cache mode takes no event ids.
    EXPECT_EQ(cache->service_events[0], 0u);
  }
  // A second enable leaves the first cache in place.
  CacheImp_s* first = Mfc(machine, 0)->atomic_cache;
  zem_cache_enable(&machine->mcms[0]->chip->spes[0]);
  EXPECT_EQ(Mfc(machine, 0)->atomic_cache, first);
}

TEST(ZemCache, TheReportListsTheAtomicCachesAfterTheL2sAndResetClearsThem) {
  FullMachine f;
  ASSERT_NE(f.machine(), nullptr);
  // Entering FULL registered each atomic cache's events under its name.
  for (int spe = 0; spe < 8; spe++) {
    CacheImp_s* cache = f.mfc(spe)->atomic_cache;
    for (uint64_t id : cache->service_events) EXPECT_NE(id, 0u) << spe;
    for (uint64_t id : cache->stat_events) EXPECT_NE(id, 0u) << spe;
    const ST_EVENT_INFO* own = ST_FindEvent(cache->service_events[0]);
    ASSERT_NE(own, nullptr);
    const ST_EVENT_INFO* named = ST_FindEvent(own->parent_id);
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(std::string(named->name), "SPE" + std::to_string(spe) + " Atomic");
    const ST_EVENT_INFO* atomic = ST_FindEvent(named->parent_id);
    ASSERT_NE(atomic, nullptr);
    EXPECT_EQ(std::string(atomic->name), "Atomic");
    const ST_EVENT_INFO* root = ST_FindEvent(atomic->parent_id);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(std::string(root->name), "Cache");
    EXPECT_EQ(root->parent_id, 0u);
  }
  f.mfc(3)->atomic_cache->store->stats.read_hits = 7;
  std::string report;
  {
    MessageCapture capture;
    Cache_print_all_stats(f.mcm());
    report = capture.plain();
  }
  const size_t l2 = report.find("L2 snoop total: ");
  const size_t spe0 = report.find("SPE0 Atomic miss read: 0\n");
  const size_t spe7 = report.find("SPE7 Atomic snoop total: 0\n");
  const size_t end = report.find(":::End Cache Statistics:::");
  ASSERT_NE(l2, std::string::npos) << report;
  ASSERT_NE(spe0, std::string::npos) << report;
  ASSERT_NE(spe7, std::string::npos) << report;
  EXPECT_LT(l2, spe0);
  EXPECT_LT(spe0, spe7);
  EXPECT_LT(spe7, end);
  EXPECT_NE(report.find("SPE3 Atomic hit read: 7\n"), std::string::npos);
  Cache_reset_all_stats(f.mcm());
  EXPECT_EQ(f.mfc(3)->atomic_cache->store->stats.read_hits, 0u);
}

TEST(ZemCache, NoEffectAccessesReachTheAtomicCaches) {
  FullMachine f;
  ASSERT_NE(f.machine(), nullptr);
  CacheImp_s* atomic = f.mfc(2)->atomic_cache;
  Hold(atomic, 0x42000, 0x1122334455667788ull, cs_State_M);
  // Only the atomic cache holds the line.
  MemAccess a = Access(0x42000, 8);
  uint64_t value = 0;
  EXPECT_EQ(zem_cache_noeffect_read(f.mcm(), &a, &value), 0);
  EXPECT_EQ(value, 0x1122334455667788ull);
  value = 0;
  EXPECT_EQ(Cache_NoEffect_Read(f.mcm(), &a, &value), 0);
  EXPECT_EQ(value, 0x1122334455667788ull);
  MemAccess half = Access(0x42004, 4);
  EXPECT_EQ(Cache_NoEffect_Read(f.mcm(), &half, &value), 0);
  EXPECT_EQ(value, 0x55667788u);
  // No atomic cache holds the next line.
  MemAccess next = Access(0x42080, 8);
  EXPECT_EQ(zem_cache_noeffect_read(f.mcm(), &next, &value), 3);
  // A write overwrites the atomic cache's bytes and memory's.
  MemAccess word = Access(0x42008, 4);
  EXPECT_EQ(Cache_NoEffect_Write(f.mcm(), &word, 0xCAFEF00Du), 0);
  MemAccess both = Access(0x42008, 4);
  EXPECT_EQ(zem_cache_noeffect_read(f.mcm(), &both, &value), 0);
  EXPECT_EQ(value, 0xCAFEF00Du);
  EXPECT_EQ(f.Memory(0x42008) >> 32, 0xCAFEF00Du);
  // A line in both an L2 and an atomic cache reads as the L2's, with the
  // CACHES trace on as well.
  f.InJob([&] { EXPECT_EQ(f.Store(0x43000, 0xAAAAAAAAAAAAAAAAull), 0); });
  Hold(atomic, 0x43000, 0xBBBBBBBBBBBBBBBBull, cs_State_S);
  MemAccess shared = Access(0x43000, 8);
  EXPECT_EQ(Cache_NoEffect_Read(f.mcm(), &shared, &value), 0);
  EXPECT_EQ(value, 0xAAAAAAAAAAAAAAAAull);
  {
    DebugFlagsOn on({DEBUG_CACHES});
    MessageCapture capture;
    value = 0;
    EXPECT_EQ(Cache_NoEffect_Read(f.mcm(), &shared, &value), 0);
    EXPECT_EQ(value, 0xAAAAAAAAAAAAAAAAull);
  }
  // Invalidation drops the line from every atomic cache.
  Cache_invalidate_line_all(f.mcm(), 0x42000);
  EXPECT_EQ(cs_find_real(atomic->store, 0x42000, nullptr, nullptr), -1);
}

TEST(ZemCache, LeavingFullWritesTheAtomicCachesBack) {
  FullMachine f;
  ASSERT_NE(f.machine(), nullptr);
  Hold(f.mfc(0)->atomic_cache, 0x44000, 0x0102030405060708ull, cs_State_M);
  Hold(f.mfc(5)->atomic_cache, 0x44100, 0x1112131415161718ull, cs_State_M);
  Hold(f.mfc(5)->atomic_cache, 0x44200, 0x2122232425262728ull, cs_State_S);
  DebugFlagsOn on({DEBUG_SIM_MODE});
  MessageCapture capture;
  f.Eval("m mode simple");
  EXPECT_LE(f.machine()->mode, 6);
  bool quiesce = false, flush = false;
  for (const auto& line : capture.lines()) {
    quiesce = quiesce || line.text.find("Cache_switch_mode (common): quiescing SPC caches for mcm 0.") != std::string::npos;
    flush = flush || line.text.find("Cache_switch_mode (common): flushing SPC caches for mcm 0.") != std::string::npos;
  }
  EXPECT_TRUE(quiesce);
  EXPECT_TRUE(flush);
  EXPECT_EQ(f.Memory(0x44000), 0x0102030405060708ull);
  EXPECT_EQ(f.Memory(0x44100), 0x1112131415161718ull);
  EXPECT_NE(f.Memory(0x44200), 0x2122232425262728ull);  // clean: not written
  for (int spe = 0; spe < 8; spe++) {
    cs_CacheStore_s* store = f.mfc(spe)->atomic_cache->store;
    for (uint32_t line = 0; line < cs_total_lines(store); line++)
      EXPECT_EQ(cs_line_state(store, static_cast<int>(line)), static_cast<uint32_t>(cs_State_Invalid)) << spe;
  }
}

// cacheHook: the L2 snoops each line of the range; a read leaves the lines
// in the L2 clean and memory new, a write drops them.
TEST(ZemCache, CacheHookMakesTheL2PushOrDropItsLines) {
  struct Case {
    const char* what;
    int kind;
    uint32_t after;  // the L2's state afterwards
  } cases[] = {
      {"a DMA read (RWNITC)", 0, cs_State_E},
      {"a DMA write (WRITE_W_FLUSH)", 1, cs_State_Invalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FullMachine f;
    ASSERT_NE(f.machine(), nullptr);
    f.InJob([&] {
      EXPECT_EQ(f.Store(0x45000, 0x5151515151515151ull), 0);
      EXPECT_EQ(f.Store(0x45080, 0x5252525252525252ull), 0);
    });
    ASSERT_EQ(f.L2State(0x45000), static_cast<uint32_t>(cs_State_M));
    ASSERT_EQ(f.L2State(0x45080), static_cast<uint32_t>(cs_State_M));
    ASSERT_NE(f.Memory(0x45000), 0x5151515151515151ull);
    // The processor's L1D holds the line as well.
    f.InJob([&] { EXPECT_EQ(f.Load(0x45000), 0x5151515151515151ull); });
    ASSERT_NE(cs_find_real(f.mcm()->caches->handles[0].l1d->store, 0x45000, nullptr, nullptr), -1);
    uint64_t before = 0, after = 0;
    f.InJob([&] {
      before = tsim_now(f.machine()->sim);
      cacheHook(f.machine(), 0x45000, 256, c.kind);
      after = tsim_now(f.machine()->sim);
    });
    EXPECT_EQ(f.Memory(0x45000), 0x5151515151515151ull);
    EXPECT_EQ(f.Memory(0x45080), 0x5252525252525252ull);
    EXPECT_EQ(f.L2State(0x45000), c.after);
    EXPECT_EQ(f.L2State(0x45080), c.after);
    // The wait for the pushes ends with 2000 base-clock cycles.
    EXPECT_GE(after - before, 2000 * f.machine()->base_domain->scale);
    if (c.kind != 1) continue;
    // The DMA's bytes, then a PowerPC load: no stale copy is left above.
    f.Poke(0x45000, 0x5353535353535353ull);
    uint64_t loaded = 0;
    f.InJob([&] { loaded = f.Load(0x45000); });
    EXPECT_EQ(loaded, 0x5353535353535353ull);
  }
}

// With two processors on two L2s the hook reaches both: lines that only
// the second processor's L2 holds modified reach memory before a DMA reads,
// and a DMA write leaves no copy in either.
TEST(ZemCache, CacheHookReachesEveryProcessorsL2) {
  for (int kind : {0, 1}) {
    SCOPED_TRACE(kind);
    FullMachine f("full", "c config cpus 2; c config cache/L1sPerL2 1; ");
    ASSERT_NE(f.machine(), nullptr);
    ASSERT_EQ(f.mcm()->caches->handle_count, 2u);
    ASSERT_NE(f.mcm()->caches->handles[0].l2, f.mcm()->caches->handles[1].l2);
    f.InJob([&] {
      EXPECT_EQ(f.Store(0x47000, 0x7171717171717171ull, 0), 0);
      EXPECT_EQ(f.Store(0x47080, 0x7272727272727272ull, 1), 0);
    });
    ASSERT_EQ(f.L2State(0x47000, 0), static_cast<uint32_t>(cs_State_M));
    ASSERT_EQ(f.L2State(0x47080, 1), static_cast<uint32_t>(cs_State_M));
    f.InJob([&] { cacheHook(f.machine(), 0x47000, 256, kind); });
    EXPECT_EQ(f.Memory(0x47000), 0x7171717171717171ull);
    EXPECT_EQ(f.Memory(0x47080), 0x7272727272727272ull);
    if (kind == 1) {
      EXPECT_EQ(f.L2State(0x47000, 0), static_cast<uint32_t>(cs_State_Invalid));
      EXPECT_EQ(f.L2State(0x47080, 1), static_cast<uint32_t>(cs_State_Invalid));
    }
  }
}

// With an L3 the hook reaches the lines the L2s cast out into it: a line
// the L3 alone holds modified is in memory before the MFC reads, and no
// copy is left in the L3 to come back over the MFC's write.
TEST(ZemCache, CacheHookWritesBackAndDropsTheL3sLines) {
  for (int kind : {0, 1}) {
    SCOPED_TRACE(kind);
    FullMachine f("full",
                  "c config cpus 2; c config cache/L1sPerL2 1; c config cache/L3/size_in_bytes 4M; "
                  "c config cache/L3/associativity 16; c config cache/L3/line_size 128; ");
    ASSERT_NE(f.machine(), nullptr);
    CacheImp_s* l3 = f.mcm()->caches->handles[0].l3;
    ASSERT_NE(l3, nullptr);
    Hold(l3, 0x48000, 0x8181818181818181ull, cs_State_M);
    Hold(l3, 0x48080, 0x8282828282828282ull, cs_State_S);
    ASSERT_NE(f.Memory(0x48000), 0x8181818181818181ull);
    f.InJob([&] { cacheHook(f.machine(), 0x48000, 256, kind); });
    EXPECT_EQ(f.Memory(0x48000), 0x8181818181818181ull);
    EXPECT_EQ(cs_find_real(l3->store, 0x48000, nullptr, nullptr), -1);
    EXPECT_EQ(cs_find_real(l3->store, 0x48080, nullptr, nullptr), -1);
    if (kind != 1) continue;
    // The DMA's bytes, then a PowerPC load: it misses and reads them.
    f.Poke(0x48000, 0x8383838383838383ull);
    uint64_t loaded = 0;
    f.InJob([&] { loaded = f.Load(0x48000); });
    EXPECT_EQ(loaded, 0x8383838383838383ull);
  }
}

TEST(ZemCache, CacheHookLeavesWhatItNeedNotTouch) {
  FullMachine f;
  ASSERT_NE(f.machine(), nullptr);
  f.InJob([&] { EXPECT_EQ(f.Store(0x46000, 0x6161616161616161ull), 0); });
  ASSERT_EQ(f.L2State(0x46000), static_cast<uint32_t>(cs_State_M));
  // No bytes; a range that starts past the end of memory; a range past
  // the end is cut (and does not reach the line).
  cacheHook(f.machine(), 0x46000, 0, 1);
  cacheHook(f.machine(), ~uint64_t{0} - 64, 128, 1);
  const uint64_t end = f.machine()->regions[0].end;
  cacheHook(f.machine(), end - 7, 4096, 1);
  EXPECT_EQ(f.L2State(0x46000), static_cast<uint32_t>(cs_State_M));
  // The functional modes do nothing.
  const int32_t mode = f.machine()->mode;
  f.machine()->mode = 0;
  cacheHook(f.machine(), 0x46000, 128, 1);
  f.machine()->mode = mode;
  EXPECT_EQ(f.L2State(0x46000), static_cast<uint32_t>(cs_State_M));
}

void PrintWithKind(void*, int kind, const char* text) {
  fprintf(stderr, "%s%s\n", kind == MSG_KIND_INTERNAL_ERROR ? "FATAL INTERNAL ERROR: " : "", text);
}

TEST(ZemCacheDeathTest, AnotherSnoopKindEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        Message_SetHook(PrintWithKind, nullptr);
        FullMachine f;
        cacheHook(f.machine(), 0x46000, 128, 2);
      },
      "FATAL INTERNAL ERROR: cacheHook\\(\\): Unexpected Snoop type 2");
}

// In FULL the atomic cache's line read goes over the bus through the SPE's
// bus interface unit: the PowerPC side's L2, which holds the line modified,
// supplies it by intervention, and the newest bytes arrive. The send and
// its answer are traced under CACHES.
TEST(ZemCache, AnAtomicLineReadIsSuppliedByTheL2OverTheBus) {
  FullMachine f;
  ASSERT_NE(f.machine(), nullptr);
  ASSERT_GT(f.machine()->mode, 9);
  CacheImp_s* atomic = f.mfc(0)->atomic_cache;
  ASSERT_NE(atomic, nullptr);
  ASSERT_NE(f.mfc(0)->biu, nullptr);
  ASSERT_TRUE(f.mfc(0)->biu->on_bus);
  ASSERT_NE(f.l2()->bus, nullptr);
  constexpr uint64_t kAt = 0x47000;
  f.Poke(kAt, 0x1010101010101010ull);
  f.Poke(kAt + 0x78, 0x2020202020202020ull);
  f.InJob([&] {
    EXPECT_EQ(f.Store(kAt, 0x0123456789ABCDEFull), 0);
    EXPECT_EQ(f.Store(kAt + 0x78, 0xFEDCBA9876543210ull), 0);
  });
  ASSERT_EQ(f.L2State(kAt), static_cast<uint32_t>(cs_State_M));
  ASSERT_EQ(f.Memory(kAt), 0x1010101010101010ull);
  f.InJob([] { current_delay_ticks(100000); });
  const uint32_t in_use = Cache_bus_outstanding(f.l2());
  uint8_t line[128] = {};
  uint32_t state = cs_State_Invalid;
  int result = -1;
  std::string trace;
  {
    DebugFlagsOn on({DEBUG_CACHES});
    MessageCapture capture;
    f.InJob([&] {
      CacheOpArgs args{};
      args.line_address = kAt;
      args.buffer = line;
      args.state_out = &state;
      args.sequence = 41;
      result = Cache_dispatch(atomic, SLOT_CO_Get_Line_Read_bottom, &args);
    });
    trace = capture.text();
  }
  EXPECT_EQ(result, 0);
  EXPECT_EQ(guest::ld64(line), 0x0123456789ABCDEFull);
  EXPECT_EQ(guest::ld64(line + 0x78), 0xFEDCBA9876543210ull);
  // A READ answered by intervention leaves the line shared.
  EXPECT_EQ(state, static_cast<uint32_t>(cs_State_SL));
  EXPECT_NE(f.L2State(kAt), static_cast<uint32_t>(cs_State_M));
  EXPECT_NE(trace.find("Cache: SPE0 Atomic. CRC#41: Generating bus interface unit request READ for addr: "
                       "0x0000000000047000 length: 128"),
            std::string::npos)
      << trace;
  EXPECT_NE(trace.find("Cache: SPE0 Atomic. CRC#41: Response MODINTV for bus interface unit request READ for "
                       "addr: 0x0000000000047000 length: 128"),
            std::string::npos)
      << trace;
  // Once the supplier's send is done, the bus has the transaction back.
  f.InJob([] { current_delay_ticks(100000); });
  EXPECT_EQ(Cache_bus_outstanding(f.l2()), in_use);
}

// The other direction and the line's other transfers: a claim of a line the
// L2 holds modified takes it from the L2 with its newest bytes; a push of
// the claimed line writes memory; a PowerPC read of a line the atomic cache
// holds modified gets the atomic cache's bytes, which the unit sends.
TEST(ZemCache, AtomicClaimsPushesAndSnoopsTravelThroughTheUnit) {
  FullMachine f;
  ASSERT_NE(f.machine(), nullptr);
  CacheImp_s* atomic = f.mfc(0)->atomic_cache;
  ASSERT_NE(atomic, nullptr);
  ASSERT_TRUE(f.mfc(0)->biu && f.mfc(0)->biu->on_bus);
  constexpr uint64_t kClaimed = 0x4A000;
  constexpr uint64_t kHeld = 0x4B000;
  f.InJob([&] { EXPECT_EQ(f.Store(kClaimed + 8, 0x3131313131313131ull), 0); });
  ASSERT_EQ(f.L2State(kClaimed), static_cast<uint32_t>(cs_State_M));
  f.InJob([] { current_delay_ticks(100000); });
  const uint32_t in_use = Cache_bus_outstanding(f.l2());
  uint8_t line[128] = {};
  uint32_t state = cs_State_Invalid;
  int claimed = -1, pushed = -1;
  f.InJob([&] {
    CacheOpArgs args{};
    args.line_address = kClaimed;
    args.buffer = line;
    args.state_out = &state;
    claimed = Cache_dispatch(atomic, SLOT_CO_Get_Line_Write_bottom, &args);
  });
  EXPECT_EQ(claimed, 0);
  EXPECT_EQ(state, static_cast<uint32_t>(cs_State_M));
  EXPECT_EQ(guest::ld64(line + 8), 0x3131313131313131ull);
  EXPECT_EQ(f.L2State(kClaimed), static_cast<uint32_t>(cs_State_Invalid));
  // The claimed line, changed, goes back to memory (WR_KILL).
  guest::st64(line + 8, 0x4242424242424242ull);
  f.InJob([&] {
    CacheOpArgs args{};
    args.line_address = kClaimed;
    args.buffer = line;
    args.value = cs_State_M;
    pushed = Cache_dispatch(atomic, SLOT_CO_Push_Line_bottom, &args);
    current_delay_ticks(100000);
  });
  EXPECT_EQ(pushed, 0);
  EXPECT_EQ(f.Memory(kClaimed + 8), 0x4242424242424242ull);
  // A line only the atomic cache holds, modified, is read by the PowerPC
  // side from the atomic cache.
  f.Poke(kHeld, 0x5353535353535353ull);
  Hold(atomic, kHeld, 0x6464646464646464ull, cs_State_M);
  uint64_t seen = 0;
  f.InJob([&] { seen = f.Load(kHeld); });
  EXPECT_EQ(seen, 0x6464646464646464ull);
  uint32_t atomic_state = cs_State_Invalid;
  cs_find_real(atomic->store, kHeld, &atomic_state, nullptr);
  EXPECT_NE(atomic_state, static_cast<uint32_t>(cs_State_M));
  f.InJob([] { current_delay_ticks(100000); });
  EXPECT_EQ(Cache_bus_outstanding(f.l2()), in_use);
}

// The DMA job's passes inside a job, with time passing between them, until
// the SPU queue is empty.
void Drain(SPUComplexData* mfc) {
  for (int pass = 0; pass < 200 && mfc->dmaq.spu_queue.count > 0; pass++) {
    int progress = 0;
    DMAQ_Iterate(mfc, &progress);
    current_delay_ticks(1000);
  }
  EXPECT_EQ(mfc->dmaq.spu_queue.count, 0);
}

// GETLLAR in FULL reads the line a PowerPC thread has just written and
// holds modified in its L2; a PUTLLC's line then reaches the PowerPC side.
TEST(ZemCache, LockLineCommandsSeeThePowerPcSidesNewestLine) {
  FullMachine f;
  ASSERT_NE(f.machine(), nullptr);
  {
    zem_test::ChipAccess io(f.mcm());
    EXPECT_EQ(io.write(zem_test::kPriv1, 8, 0x21), 1);
  }
  SPUComplexData* mfc = f.mfc(0);
  f.InJob([&] { EXPECT_EQ(f.Store(0x47040, 0x7171717171717171ull), 0); });
  ASSERT_EQ(f.L2State(0x47000), static_cast<uint32_t>(cs_State_M));
  ASSERT_TRUE(zem_test::SubmitSpuCommand(mfc, {0x400, 0x47000, 128, 2, 0xD0}));
  f.InJob([&] { Drain(mfc); });
  zem_test::ChipAccess io(f.mcm());
  uint64_t ls = 0;
  EXPECT_EQ(io.read(zem_test::kBase + 0x440, 8, &ls), 1);
  EXPECT_EQ(ls, 0x7171717171717171ull);
  EXPECT_EQ(mfc->dmaq.client->reservation_valid, 1);
  // The SPU changes the word in its copy and puts the line back.
  EXPECT_EQ(io.write(zem_test::kBase + 0x440, 8, 0x7272727272727272ull), 1);
  ASSERT_TRUE(zem_test::SubmitSpuCommand(mfc, {0x400, 0x47000, 128, 2, 0xB4}));
  f.InJob([&] { Drain(mfc); });
  EXPECT_EQ(f.L2State(0x47000), static_cast<uint32_t>(cs_State_Invalid));
  MemAccess a = Access(0x47040, 8);
  uint64_t value = 0;
  EXPECT_EQ(Cache_NoEffect_Read(f.mcm(), &a, &value), 0);
  EXPECT_EQ(value, 0x7272727272727272ull);
}

// In FULL the lock-line commands go through the SPE's atomic cache: GETLLAR
// takes the line there with the reservation, and PUTLLC leaves the SPE's
// line modified there, where the PowerPC side then finds it. A PowerPC
// store between the two takes the line and the reservation from the atomic
// cache, so that the PUTLLC fails (its cache write gives 4) and writes
// nothing.
TEST(ZemCache, LockLineCommandsGoThroughTheAtomicCache) {
  struct Case {
    const char* what;
    bool store_between;
    uint32_t status;
    uint64_t seen;  // what the PowerPC side reads at the line's word
  } cases[] = {
      {"nothing between", false, 0, 0x7272727272727272ull},
      {"a PowerPC store between", true, 1, 0x7373737373737373ull},
  };
  constexpr uint64_t kLine = 0x48000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FullMachine f;
    ASSERT_NE(f.machine(), nullptr);
    {
      zem_test::ChipAccess io(f.mcm());
      EXPECT_EQ(io.write(zem_test::kPriv1, 8, 0x21), 1);
    }
    SPUComplexData* mfc = f.mfc(0);
    CacheImp_s* atomic = mfc->atomic_cache;
    ASSERT_NE(atomic, nullptr);
    SPU_ChannelRec& status = mfc->spu->channel[27];
    f.InJob([&] { EXPECT_EQ(f.Store(kLine + 0x40, 0x7171717171717171ull), 0); });
    ASSERT_TRUE(zem_test::SubmitSpuCommand(mfc, {0x400, kLine, 128, 2, 0xD0}));
    f.InJob([&] { Drain(mfc); });
    EXPECT_EQ(guest::ld32(status.data), 4u);
    status.count = 0;
    uint32_t state = cs_State_Invalid;
    EXPECT_GE(cs_find_real(atomic->store, kLine, &state, nullptr), 0);
    EXPECT_NE(state, static_cast<uint32_t>(cs_State_Invalid));
    EXPECT_NE(Cache_find_reservation(atomic, mfc->dmaq.client), nullptr);
    zem_test::ChipAccess io(f.mcm());
    uint64_t ls = 0;
    EXPECT_EQ(io.read(zem_test::kBase + 0x440, 8, &ls), 1);
    EXPECT_EQ(ls, 0x7171717171717171ull);
    if (c.store_between) f.InJob([&] { EXPECT_EQ(f.Store(kLine + 0x40, 0x7373737373737373ull), 0); });
    EXPECT_EQ(io.write(zem_test::kBase + 0x440, 8, 0x7272727272727272ull), 1);
    std::string debug;
    {
      DebugFlagsOn on({DEBUG_FUNC_DMA_ATOMIC});
      MessageCapture capture;
      ASSERT_TRUE(zem_test::SubmitSpuCommand(mfc, {0x400, kLine, 128, 2, 0xB4}));
      f.InJob([&] { Drain(mfc); });
      debug = capture.text();
    }
    EXPECT_EQ(guest::ld32(status.data), c.status);
    EXPECT_EQ(debug.find("SPE0: PUTLLC ****FAILED (NO RESERVATION) ***** from LS: 0x00000400 to EA: "
                         "0x0000000000048000 PA: 0x0000000000048000") != std::string::npos,
              c.store_between)
        << debug;
    state = cs_State_Invalid;
    const int held = cs_find_real(atomic->store, kLine, &state, nullptr);
    if (c.store_between) {
      EXPECT_TRUE(held < 0 || state == cs_State_Invalid) << state;
    } else {
      // The SPE's line stays in its atomic cache, newer than memory.
      EXPECT_EQ(state, static_cast<uint32_t>(cs_State_M));
      EXPECT_NE(f.Memory(kLine + 0x40), 0x7272727272727272ull);
    }
    uint64_t seen = 0;
    f.InJob([&] { seen = f.Load(kLine + 0x40); });
    EXPECT_EQ(seen, c.seen);
  }
}

// SDCRS and SDCRF of 16 bytes inside a line that a cache holds modified:
// in the cache modes the whole line's newest bytes reach memory, SDCRS
// leaves the holder a copy and SDCRF drops it; in FULL the PowerPC side's
// L2 gives its line up to the SPE's CLEAN or FLUSH on the bus, and the
// SPE's own atomic cache writes its line out. Below the cache modes the
// command moves nothing.
TEST(ZemCache, CacheStoreAndFlushCommandsWriteTheModifiedLineBack) {
  enum Holder { kL2, kAtomic };
  enum After { kClean, kKept, kGone, kModified };
  struct Case {
    const char* what;
    const char* mode;
    bool functional;  // the command runs with the machine's mode at 4
    Holder holder;
    uint32_t opcode;
    bool written;
    After after;
  } cases[] = {
      {"SDCRS, FULL, the L2's line", "full", false, kL2, 0x8D, true, kClean},
      {"SDCRF, FULL, the L2's line", "full", false, kL2, 0x8F, true, kGone},
      {"SDCRS, FULL, the atomic cache's line", "full", false, kAtomic, 0x8D, true, kClean},
      {"SDCRF, FULL, the atomic cache's line", "full", false, kAtomic, 0x8F, true, kGone},
      {"SDCRS, SIMPLE_WARMUP, the L2's line", "simple_warmup", false, kL2, 0x8D, true, kKept},
      {"SDCRF, SIMPLE_WARMUP, the L2's line", "simple_warmup", false, kL2, 0x8F, true, kGone},
      {"SDCRS, mode 4, the L2's line", "full", true, kL2, 0x8D, false, kModified},
      {"SDCRF, mode 4, the L2's line", "full", true, kL2, 0x8F, false, kModified},
  };
  constexpr uint64_t kLine = 0x49000;
  constexpr uint64_t kInside = kLine + 0x10;  // the command's 16 bytes
  constexpr uint64_t kOutside = kLine + 0x78;
  constexpr uint64_t kOld = 0x1111111111111111ull;
  constexpr uint64_t kNew = 0x2222222222222222ull;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FullMachine f(c.mode);
    ASSERT_NE(f.machine(), nullptr);
    {
      zem_test::ChipAccess io(f.mcm());
      EXPECT_EQ(io.write(zem_test::kPriv1, 8, 0x21), 1);
    }
    SPUComplexData* mfc = f.mfc(0);
    CacheImp_s* atomic = mfc->atomic_cache;
    ASSERT_NE(atomic, nullptr);
    f.Poke(kInside, kOld);
    f.Poke(kOutside, kOld);
    CacheImp_s* holder = c.holder == kL2 ? f.l2() : atomic;
    if (c.holder == kL2) {
      f.InJob([&] {
        EXPECT_EQ(f.Store(kInside, kNew), 0);
        EXPECT_EQ(f.Store(kOutside, kNew), 0);
      });
    } else {
      Hold(atomic, kLine, 0, cs_State_M);
      MemAccess inside = Access(kInside, 8);
      MemAccess outside = Access(kOutside, 8);
      zem_cache_noeffect_write(f.mcm(), &inside, kNew);
      zem_cache_noeffect_write(f.mcm(), &outside, kNew);
    }
    uint32_t state = cs_State_Invalid;
    cs_find_real(holder->store, kLine, &state, nullptr);
    ASSERT_EQ(state, static_cast<uint32_t>(cs_State_M));
    ASSERT_EQ(f.Memory(kInside), kOld);
    const int32_t mode = f.machine()->mode;
    if (c.functional) f.machine()->mode = 4;
    ASSERT_TRUE(zem_test::SubmitSpuCommand(mfc, {0x400, kInside, 16, 2, c.opcode}));
    f.InJob([&] {
      Drain(mfc);
      current_delay_ticks(100000);
    });
    f.machine()->mode = mode;
    EXPECT_EQ(f.Memory(kInside), c.written ? kNew : kOld);
    EXPECT_EQ(f.Memory(kOutside), c.written ? kNew : kOld);
    state = cs_State_Invalid;
    const int line = cs_find_real(holder->store, kLine, &state, nullptr);
    if (line < 0) state = cs_State_Invalid;
    switch (c.after) {
      case kClean:
        EXPECT_NE(state, static_cast<uint32_t>(cs_State_Invalid));
        EXPECT_NE(state, static_cast<uint32_t>(cs_State_M));
        break;
      case kKept: EXPECT_NE(state, static_cast<uint32_t>(cs_State_Invalid)); break;
      case kGone: EXPECT_EQ(state, static_cast<uint32_t>(cs_State_Invalid)); break;
      case kModified: EXPECT_EQ(state, static_cast<uint32_t>(cs_State_M)); break;
    }
    // What the PowerPC side reads afterwards is the newest value.
    uint64_t seen = 0;
    f.InJob([&] { seen = f.Load(kInside); });
    EXPECT_EQ(seen, kNew);
  }
}

// A store or flush over two lines (a coherence block larger than a line)
// writes both back on the bus.
TEST(ZemCache, CacheStoreAndFlushCoverEveryLineOfTheirRange) {
  for (const bool flush : {false, true}) {
    SCOPED_TRACE(flush ? "dcbf" : "dcbst");
    FullMachine f;
    ASSERT_NE(f.machine(), nullptr);
    constexpr uint64_t kAt = 0x4D000;
    f.Poke(kAt, 0);
    f.Poke(kAt + 0x80, 0);
    f.InJob([&] {
      EXPECT_EQ(f.Store(kAt, 0x3333333333333333ull), 0);
      EXPECT_EQ(f.Store(kAt + 0x80, 0x4444444444444444ull), 0);
    });
    MemAccess a = Access(kAt, 256);
    f.InJob([&] {
      EXPECT_EQ(flush ? zem_cache_dcbf(f.mfc(0)->dmaq.client, &a) : zem_cache_dcbst(f.mfc(0)->dmaq.client, &a), 0);
      current_delay_ticks(100000);
    });
    EXPECT_EQ(f.Memory(kAt), 0x3333333333333333ull);
    EXPECT_EQ(f.Memory(kAt + 0x80), 0x4444444444444444ull);
    EXPECT_NE(f.L2State(kAt + 0x80), static_cast<uint32_t>(cs_State_M));
  }
}

// In FULL the lock-line commands' lines, moved through the atomic cache,
// meet the same checks as on the direct path: GETLLAR a read trigger on
// its line and the store breakpoints of its local-store target, PUTLLC a
// write trigger and the load breakpoints of its source.
TEST(ZemCache, CachedLockLineCommandsMeetTriggersAndBreakpoints) {
  enum Met { kGetllar, kPutllc };
  struct Case {
    const char* what;
    uint32_t trigger;  // MEMTRIG_READ or _WRITE over the line's word 0x40, or 0
    uint32_t ls_break;  // SPU_MEMBREAK_LOAD or _STORE over 16 bytes, or 0
    uint32_t break_at;
    Met met;
  } cases[] = {
      {"read trigger on the line", MEMTRIG_READ, 0, 0, kGetllar},
      {"write trigger on the line", MEMTRIG_WRITE, 0, 0, kPutllc},
      {"store breakpoint on GETLLAR's target", 0, SPU_MEMBREAK_STORE, 0x440, kGetllar},
      {"load breakpoint on PUTLLC's source", 0, SPU_MEMBREAK_LOAD, 0x840, kPutllc},
  };
  constexpr uint64_t kLine = 0x4C000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FullMachine f;
    ASSERT_NE(f.machine(), nullptr);
    {
      zem_test::ChipAccess io(f.mcm());
      EXPECT_EQ(io.write(zem_test::kPriv1, 8, 0x21), 1);
    }
    SPUComplexData* mfc = f.mfc(0);
    Tcl_Interp* interp = Sim_Globals.interp;
    ASSERT_NE(interp, nullptr);
    ASSERT_EQ(Tcl_Eval(interp, "proc mfc_memhit {words} { lappend ::mfc_memhits $words }"), TCL_OK);
    Tcl_SetVar(interp, "::mfc_memhits", "", TCL_GLOBAL_ONLY);
    Trigger_Action action{};
    action.kind = TRIGGER_ACTION_TCL;
    std::snprintf(action.procedure, sizeof action.procedure, "mfc_memhit");
    if (c.trigger) Memory_Trigger_Set(f.machine(), kLine + 0x40, kLine + 0x47, 0, c.trigger, &action);
    if (c.ls_break) SPU_AddMemoryBreakpoint(mfc->spu, c.break_at, c.break_at + 15, c.ls_break, "");
    const uint32_t saved = Sim_StopWord;
    auto met = [&](uint32_t opcode, uint32_t lsa) {
      Sim_StopWord = 0;
      EXPECT_TRUE(zem_test::SubmitSpuCommand(mfc, {lsa, kLine, 128, 2, opcode}));
      f.InJob([&] { Drain(mfc); });
      const std::string hits = Tcl_GetVar(interp, "::mfc_memhits", TCL_GLOBAL_ONLY);
      const bool stopped = (Sim_StopWord & SIM_STOP_USER_TCL) != 0;
      Tcl_SetVar(interp, "::mfc_memhits", "", TCL_GLOBAL_ONLY);
      Sim_StopWord = 0;
      return !hits.empty() || stopped;
    };
    EXPECT_EQ(met(0xD0, 0x400), c.met == kGetllar);
    EXPECT_EQ(guest::ld32(mfc->spu->channel[27].data), 4u);
    EXPECT_EQ(met(0xB4, 0x800), c.met == kPutllc);
    EXPECT_EQ(guest::ld32(mfc->spu->channel[27].data), 0u);
    if (c.trigger) Memory_Trigger_Clear_Range(f.machine(), kLine + 0x40, kLine + 0x47, c.trigger);
    Sim_StopWord = saved;
  }
}

// The MFC's statistics report ends with the simple caches the MFC holds;
// the SPE's teardown frees them.
TEST(ZemCache, TheMfcReportPrintsItsSimpleCaches) {
  pell_test::MachineRig rig("simple", {});
  SPUComplexData* mfc = Mfc(rig.machine(), 1);
  std::string bare;
  {
    MessageCapture capture;
    MFC_StatsPrint(mfc);
    bare = capture.plain();
  }
  EXPECT_EQ(bare.find("Simple Cache Statistics"), std::string::npos);
  mfc->simple_caches[1] = simple_cache_new("SPE1 SL1", 4096, 4, 128, 0);
  ASSERT_NE(mfc->simple_caches[1], nullptr);
  simple_cache_read(mfc->simple_caches[1], 0x1000);
  MessageCapture capture;
  MFC_StatsPrint(mfc);
  EXPECT_EQ(capture.plain(), bare +
                                 "Simple Cache Statistics for SPE1 SL1\n"
                                 "  Read Hits:                     0\n"
                                 "  Read Misses:                   1\n"
                                 "  Write Hits:                    0\n"
                                 "  Write Misses:                  0\n"
                                 "  Cast Outs:                     0\n");
}


// Quitting the machine leaves no atomic cache, cache handle, descriptor or
// simple cache behind.
TEST(ZemCache, QuittingTheMachineFreesTheAtomicAndSimpleCaches) {
  machine_test::Census count;
  {
    FullMachine f;
    ASSERT_NE(f.machine(), nullptr);
    f.mfc(4)->simple_caches[0] = simple_cache_new("SPE4 SL1", 4096, 4, 128, 0);
    EXPECT_GE(count.live()["CacheImp_s"], 8);
    EXPECT_EQ(count.live()["simple_cache_t"], 1);
  }
  for (const char* tag : {"CacheImp_s", "cache_s", "CacheDescr_s", "simple_cache_t", "simple_cache_tag_t",
                          "cs_CacheStore_s", "SnoopResponse"})
    EXPECT_EQ(count.live()[tag], 0) << tag;
}

}  // namespace
