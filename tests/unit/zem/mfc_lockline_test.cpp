// The MFC's lock-line commands: GETLLAR's line and reservation, the
// conditional and unconditional line stores with their atomic status, and
// the reservation against the PowerPC threads' stores in both directions.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/caches/cache_config.h"
#include "common/caches/cache_records.h"
#include "common/caches/cache_reservations.h"
#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/maps/device_mgr.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/storage/real_access.h"
#include "common/processor/core/storage/reservation.h"
#include "common/common/runtime/sim_stop.h"
#include "common/tcl/core/triggers.h"
#include "common/tcl/commands/machine_triggers.h"
#include "common/utils/cmdline_options.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/guest_endian.h"
#include "tests/support/message_capture.h"
#include "tests/support/sim_startup.h"
#include "tests/unit/zem/mfc_test_rig.h"
#include "zem/apu/apu_record.h"
#include "zem/apu/apusim/spu_breakpoints.h"
#include "zem/chip/mfc/mfc_dmaq.h"
#include "zem/chip/mfc/mfc_stats.h"
#include "zem/chip/vorn_chip.h"

using pell_test::DebugFlagsOn;
using pell_test::MessageCapture;
using zem_test::Contains;
using zem_test::MfcRig;
using zem_test::kBase;
using zem_test::kPriv1;

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;

class LockLineFixture : public MfcRig {
 public:
  LockLineFixture() {
    write(kPriv1, 8, 0x21);
    for (uint64_t a = 0x41000; a < 0x41300; a += 8) write(a, 8, 0x1000000000000000ull | a);
  }
  APU_t* spu() const { return mfc()->spu; }
  // MFC_RdAtomicStat as the SPU's rdch takes it: the value, and the count gone.
  uint32_t atomic_status() {
    SPU_ChannelRec& rec = spu()->channel[27];
    if (rec.count <= 0) return kNone;
    rec.count = 0;
    return guest::ld32(rec.data);
  }
  void run(uint32_t opcode, uint32_t lsa, uint64_t ea) {
    ASSERT_TRUE(submit_spu({lsa, ea, 128, 2, opcode})) << std::hex << opcode;
    drain();
    EXPECT_EQ(mfc()->dmaq.spu_queue.count, 0) << std::hex << opcode;
  }
  // What a PowerPC store to the address does to the other requesters.
  void thread_store(uint64_t address) { Reservation_Kill_Others(machine()->mcms[0], thread_client(), address); }
};

TEST(MfcLockLine, GetllarReadsTheWholeLineAndReserves) {
  LockLineFixture f;
  MessageCapture capture;
  f.run(0xD0, 0x400, 0x41234);
  EXPECT_TRUE(Contains(capture.warnings(), "SPE0: GETLLAR command with misaligned EA=0x0000000000041234"));
  for (uint32_t off = 0; off < 128; off += 8)
    EXPECT_EQ(f.read(kBase + 0x400 + off, 8), 0x1000000000041200ull + off) << off;
  EXPECT_EQ(f.read(kBase + 0x480, 8), 0u);
  EXPECT_EQ(f.atomic_status(), 4u);
  MemoryClient* own = f.mfc()->dmaq.client;
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->reservation_valid, 1);
  EXPECT_EQ(own->reservation_granule, 0x41200u);
}

TEST(MfcLockLine, PutllcHoldsOnlyWhileTheReservationDoes) {
  enum Between { kNothing, kStoreToLine, kStoreToNextLine, kOtherLine };
  struct Case {
    const char* what;
    Between between;
    uint32_t status;
    bool written;
    const char* debug;  // the failure's line, when it fails
  } cases[] = {
      {"no store between", kNothing, 0, true, nullptr},
      {"PowerPC store into the line", kStoreToLine, 1, false,
       "SPE0: PUTLLC ****FAILED (NO RESERVATION) ***** from LS: 0x00000800 to EA: 0x0000000000041100"},
      {"PowerPC store into the next line", kStoreToNextLine, 0, true, nullptr},
      {"PUTLLC to another line", kOtherLine, 1, false,
       "SPE0: PUTLLC ****FAILED (NON-MATCHING RESERVATION) ***** from LS: 0x00000800 to EA: 0x0000000000041180"},
  };
  for (const Case& c : cases) {
    LockLineFixture f;
    DebugFlagsOn flags({DEBUG_FUNC_DMA_ATOMIC});
    MessageCapture capture;
    f.run(0xD0, 0x400, 0x41100);
    EXPECT_EQ(f.atomic_status(), 4u) << c.what;
    if (c.between == kStoreToLine) f.thread_store(0x41140);
    if (c.between == kStoreToNextLine) f.thread_store(0x41180);
    EXPECT_EQ(f.spu()->event_status & 0x400, c.between == kStoreToLine ? 0x400u : 0u) << c.what;
    EXPECT_EQ(f.mfc()->revocations, c.between == kStoreToLine ? 1u : 0u) << c.what;
    for (uint32_t off = 0; off < 128; off += 8) f.write(kBase + 0x800 + off, 8, 0xC0C0C0C000000000ull | off);
    const uint64_t line = c.between == kOtherLine ? 0x41180 : 0x41100;
    f.run(0xB4, 0x800, line);
    EXPECT_EQ(f.atomic_status(), c.status) << c.what;
    for (uint32_t off = 0; off < 128; off += 8)
      EXPECT_EQ(f.read(line + off, 8), c.written ? (0xC0C0C0C000000000ull | off) : (0x1000000000000000ull | (line + off)))
          << c.what << " +" << off;
    if (c.debug) {
      EXPECT_TRUE(Contains(capture.debug_texts("FUNC_DMA_ATOMIC"), c.debug)) << c.what;
    }
    EXPECT_EQ(f.mfc()->dmaq.client->reservation_valid, 0) << c.what;
    // The MFC's own PUTLLC clearing its reservation is no lost one.
    EXPECT_EQ(f.mfc()->revocations, c.between == kStoreToLine ? 1u : 0u) << c.what;
  }
}

TEST(MfcLockLine, UnconditionalStoresWriteAndReport) {
  struct Case {
    const char* what;
    uint32_t opcode;
    uint32_t status;
  } cases[] = {
      {"PUTLLUC", 0xB0, 2},
      {"PUTQLLUC", 0xB8, kNone},
  };
  for (const Case& c : cases) {
    LockLineFixture f;
    for (uint32_t off = 0; off < 128; off += 8) f.write(kBase + 0x800 + off, 8, 0xD0D0D0D000000000ull | off);
    f.run(c.opcode, 0x800, 0x41000);
    EXPECT_EQ(f.atomic_status(), c.status) << c.what;
    for (uint32_t off = 0; off < 128; off += 8)
      EXPECT_EQ(f.read(0x41000 + off, 8), 0xD0D0D0D000000000ull | off) << c.what << " +" << off;
  }
}

// Each lock-line command counts in its own MFC counter; PUTQLLUC and the
// line moves count in none of them, nor as puts or gets.
TEST(MfcLockLine, CommandsCountInTheirOwnCounters) {
  struct Case {
    const char* what;
    uint32_t opcode;
    MfcStat counter;  // MFC_STAT_COUNT: none
  } cases[] = {
      {"GETLLAR", 0xD0, MFC_STAT_DMA_GETLLAR},
      {"PUTLLC", 0xB4, MFC_STAT_DMA_PUTLLC},
      {"PUTLLUC", 0xB0, MFC_STAT_DMA_PUTLLUC},
      {"PUTQLLUC", 0xB8, MFC_STAT_COUNT},
  };
  for (const Case& c : cases) {
    LockLineFixture f;
    MFC_StatsReset(f.mfc());
    f.run(c.opcode, 0x400, 0x41000);
    for (int s = 0; s < MFC_STAT_COUNT; ++s)
      EXPECT_EQ(f.mfc()->stats[s], s == c.counter ? 1u : 0u) << c.what << " counter " << MFC_StatTable[s].name;
  }
}

// The MFC's line stores cancel a PowerPC thread's reservation of the line;
// a failed PUTLLC leaves it.
TEST(MfcLockLine, LineStoresCancelAThreadsReservation) {
  struct Case {
    const char* what;
    bool getllar_first;
    uint32_t opcode;
    bool cancels;
  } cases[] = {
      {"PUTLLC after GETLLAR", true, 0xB4, true},
      {"PUTLLC without a reservation", false, 0xB4, false},
      {"PUTLLUC", false, 0xB0, true},
      {"PUTQLLUC", false, 0xB8, true},
  };
  for (const Case& c : cases) {
    LockLineFixture f;
    if (c.getllar_first) f.run(0xD0, 0x400, 0x41000);
    MemoryClient* thread = f.thread_client();
    ASSERT_NE(thread, nullptr);
    Reservation_Set(thread, 0x41040);
    f.run(c.opcode, 0x800, 0x41000);
    EXPECT_EQ(thread->reservation_valid, c.cancels ? 0 : 1) << c.what;
    Reservation_Clear(thread);
  }
}

// Each moved line meets the machine's memory triggers at its effective
// address, the SPU's local-store breakpoints and the local-store address
// compare: GETLLAR as a read of memory that writes local store at 0x400
// (the store breakpoints), the line store as a write of memory that reads
// local store at 0x800 (the load breakpoints), and only when it wrote.
TEST(MfcLockLine, LinesMeetTriggersBreakpointsAndCompares) {
  enum Met { kNeither, kGetllar, kLineStore };
  struct Case {
    const char* what;
    uint32_t trigger;   // MEMTRIG_READ or _WRITE over 0x41140..0x41147, or 0
    uint64_t trigger_at;
    uint32_t ls_break;  // SPU_MEMBREAK_LOAD or _STORE over 16 bytes, or 0
    uint32_t break_at;
    uint32_t accr;      // MFC_ACCR's high word, with MFC_LSACR's mask and address
    uint64_t lsacr;
    bool lost;          // a PowerPC store between takes the reservation
    uint32_t store;     // the line store's opcode
    Met met;
  } cases[] = {
      {"read trigger on the line", MEMTRIG_READ, 0x41140, 0, 0, 0, 0, false, 0xB4, kGetllar},
      {"write trigger on the line", MEMTRIG_WRITE, 0x41140, 0, 0, 0, 0, false, 0xB4, kLineStore},
      {"write trigger, PUTLLC failed", MEMTRIG_WRITE, 0x41140, 0, 0, 0, 0, true, 0xB4, kNeither},
      {"write trigger, PUTLLUC after the loss", MEMTRIG_WRITE, 0x41140, 0, 0, 0, 0, true, 0xB0, kLineStore},
      {"write trigger on the next line", MEMTRIG_WRITE, 0x41180, 0, 0, 0, 0, false, 0xB4, kNeither},
      {"store breakpoint on GETLLAR's target", 0, 0, SPU_MEMBREAK_STORE, 0x470, 0, 0, false, 0xB4, kGetllar},
      {"load breakpoint on PUTLLC's source", 0, 0, SPU_MEMBREAK_LOAD, 0x840, 0, 0, false, 0xB4, kLineStore},
      {"load breakpoint on GETLLAR's target", 0, 0, SPU_MEMBREAK_LOAD, 0x440, 0, 0, false, 0xB4, kNeither},
      {"load breakpoint, PUTLLC failed", 0, 0, SPU_MEMBREAK_LOAD, 0x840, 0, 0, true, 0xB4, kNeither},
      {"local-store load compare at GETLLAR's target", 0, 0, 0, 0, 8, (0xFFFFFFF0ull << 32) | 0x400, false, 0xB4,
       kGetllar},
      {"local-store store compare at PUTLLC's source", 0, 0, 0, 0, 16, (0xFFFFFFF0ull << 32) | 0x800, false, 0xB4,
       kLineStore},
      {"local-store compare past the line", 0, 0, 0, 0, 24, (0xFFFFFFF0ull << 32) | 0x480, false, 0xB4, kNeither},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LockLineFixture f;
    Tcl_Interp* interp = Sim_Globals.interp;
    ASSERT_NE(interp, nullptr);
    ASSERT_EQ(Tcl_Eval(interp, "proc mfc_memhit {words} { lappend ::mfc_memhits $words }"), TCL_OK);
    Tcl_SetVar(interp, "::mfc_memhits", "", TCL_GLOBAL_ONLY);
    Trigger_Action action{};
    action.kind = TRIGGER_ACTION_TCL;
    std::snprintf(action.procedure, sizeof action.procedure, "mfc_memhit");
    if (c.trigger) Memory_Trigger_Set(f.machine(), c.trigger_at, c.trigger_at + 7, 0, c.trigger, &action);
    if (c.ls_break) SPU_AddMemoryBreakpoint(f.spu(), c.break_at, c.break_at + 15, c.ls_break, "");
    f.write(kPriv1 + 0x600, 8, static_cast<uint64_t>(c.accr) << 32);  // MFC_ACCR
    f.write(kPriv1 + 0x808, 8, c.lsacr);                                  // MFC_LSACR
    // Runs the command and tells whether it met any of them; each is
    // undone after (a compare leaves the queue suspended: it is purged).
    auto met = [&](uint32_t opcode, uint32_t lsa) {
      Sim_StopWord = 0;
      EXPECT_TRUE(f.submit_spu({lsa, 0x41100, 128, 2, opcode}));
      f.drain();
      const std::string hits = Tcl_GetVar(interp, "::mfc_memhits", TCL_GLOBAL_ONLY);
      if (!hits.empty()) {
        EXPECT_NE(hits.find("address 0x0000000000041100 SPU0"), std::string::npos) << hits;
      }
      const bool stopped = (Sim_StopWord & SIM_STOP_USER_TCL) != 0;
      const uint64_t stat = f.read(kPriv1 + 0x148, 8);  // INT_Stat_class1
      Tcl_SetVar(interp, "::mfc_memhits", "", TCL_GLOBAL_ONLY);
      Sim_StopWord = 0;
      if (stat) {
        f.write(kPriv1 + 0x148, 8, stat);
        f.write(zem_test::kPriv2 + 0x3000, 8, 0x8000);  // MFC_CNTL: purge
      }
      EXPECT_EQ(f.mfc()->dmaq.spu_queue.count, 0) << std::hex << opcode;
      return !hits.empty() || stopped || stat != 0;
    };
    EXPECT_EQ(met(0xD0, 0x400), c.met == kGetllar);
    EXPECT_EQ(f.atomic_status(), 4u);
    if (c.lost) f.thread_store(0x41140);
    EXPECT_EQ(met(c.store, 0x800), c.met == kLineStore);
    EXPECT_EQ(f.atomic_status(), c.lost && c.store == 0xB4 ? 1u : c.store == 0xB4 ? 0u : 2u);
    if (c.trigger) Memory_Trigger_Clear_Range(f.machine(), c.trigger_at, c.trigger_at + 7, c.trigger);
  }
}

// Line stores one after another into a line under one write trigger: each
// is an access of its own and fires it, whichever counters it counts in.
TEST(MfcLockLine, EveryLineStoreFiresAWriteTriggerAgain) {
  struct Case {
    const char* what;
    std::vector<uint32_t> opcodes;
  } cases[] = {
      {"PUTLLUC, then PUTQLLUC", {0xB0, 0xB8}},
      {"PUTQLLUC twice", {0xB8, 0xB8}},
      {"GETLLAR, PUTLLC, then PUTQLLUC", {0xD0, 0xB4, 0xB8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LockLineFixture f;
    Tcl_Interp* interp = Sim_Globals.interp;
    ASSERT_NE(interp, nullptr);
    ASSERT_EQ(Tcl_Eval(interp, "proc mfc_memhit {words} { lappend ::mfc_memhits $words }"), TCL_OK);
    Trigger_Action action{};
    action.kind = TRIGGER_ACTION_TCL;
    std::snprintf(action.procedure, sizeof action.procedure, "mfc_memhit");
    Memory_Trigger_Set(f.machine(), 0x41140, 0x41147, 0, MEMTRIG_WRITE, &action);
    for (const uint32_t opcode : c.opcodes) {
      Tcl_SetVar(interp, "::mfc_memhits", "", TCL_GLOBAL_ONLY);
      f.run(opcode, 0x800, 0x41100);
      f.atomic_status();
      const std::string hits = Tcl_GetVar(interp, "::mfc_memhits", TCL_GLOBAL_ONLY);
      EXPECT_EQ(hits.empty(), opcode == 0xD0) << std::hex << opcode << ": " << hits;
    }
    Memory_Trigger_Clear_Range(f.machine(), 0x41140, 0x41147, MEMTRIG_WRITE);
  }
}

// The SPU queue's own refusals, and a command that finds no free entry.
TEST(MfcSpuQueue, RefusedAndUntakenCommands) {
  struct Case {
    const char* what;
    std::vector<zem_test::Command> commands;  // the last one is judged
    bool taken;
    const char* warning;
    uint32_t error;
  } cases[] = {
      {"PUTS", {{0x100, 0x41000, 16, 1, 0x28}}, true, "SPE0: DMA command with Start SPU in SPUQ. Generating Error Interrupt",
       1},
      {"second PUTLLC", {{0x100, 0x41000, 128, 1, 0xB4}, {0x200, 0x41080, 128, 1, 0xB4}}, true,
       "SPE0: Attempt to issue atomic DMA before previous atomic completed. Generating Error Interrupt", 1},
      {"PUTQLLUC behind a PUTLLC", {{0x100, 0x41000, 128, 1, 0xB4}, {0x200, 0x41080, 128, 1, 0xB8}}, true, nullptr, 0},
      {"third command of a queue of two",
       {{0x100, 0x41000, 16, 1, 0x40}, {0x200, 0x41080, 16, 1, 0x40}, {0x300, 0x41100, 16, 1, 0x40}}, false, nullptr,
       0},
  };
  for (const Case& c : cases) {
    MfcRig f(pell_test::Keys{{"mfc/SPU_DMAQ_entries", "2"}});
    f.write(zem_test::kPriv2 + 0x3000, 8, 1);  // suspended: the commands stay queued
    for (size_t i = 0; i + 1 < c.commands.size(); ++i) ASSERT_TRUE(f.submit_spu(c.commands[i])) << c.what;
    MessageCapture capture;
    EXPECT_EQ(f.submit_spu(c.commands.back()), c.taken) << c.what;
    const auto* last = reinterpret_cast<const MFC_DMAQEntry*>(f.mfc()->dmaq.spu_queue.tail);
    ASSERT_NE(last, nullptr) << c.what;
    EXPECT_EQ(f.mfc()->dmaq.spu_queue.count, static_cast<int>(c.taken ? c.commands.size() : c.commands.size() - 1))
        << c.what;
    if (c.warning) {
      EXPECT_TRUE(Contains(capture.warnings(), c.warning)) << c.what;
    } else {
      EXPECT_TRUE(capture.warnings().empty()) << c.what;
    }
    EXPECT_EQ(last->error, c.error) << c.what;
    EXPECT_EQ(f.mfc()->regs.int_stat[0] & 2, c.error ? 2u : 0u) << c.what;
    EXPECT_EQ(last->entry_id < 0, true) << c.what;
  }
}

// In the cache modes the reservations belong to the cache models: a plain
// write revokes nothing, and the SPE's lock-line reservation goes when a
// cache revokes the reservations on its line, counted by the MFC and
// raising the reservation-lost event.
TEST(MfcLockLine, CacheModelRevokingTheLineCountsInACacheMode) {
  struct Case {
    const char* what;
    uint64_t address;
    bool others_only;  // the writer's form: every reservation but its own
    bool lost;
  } cases[] = {
      {"a write into the line", 0x41140, true, true},
      {"a snooped kill of the line", 0x41100, false, true},
      {"a write into the next line", 0x41180, true, false},
  };
  for (const Case& c : cases) {
    LockLineFixture f;
    f.run(0xD0, 0x400, 0x41100);
    ASSERT_EQ(f.atomic_status(), 4u) << c.what;
    MCM* mcm = f.machine()->mcms[0];
    CacheDescr_s* descr = CacheDescr_new("L2", 1, 512 * 1024, 128, 8, 1);
    CacheImp_s* l2 = CommonCache_new(mcm, 0, descr, CACHE_BOTTOM_MEMORY, nullptr, 0, 13, 4, 4, 6, 18, "L2", 3, 0);
    const int saved_mode = f.machine()->mode;
    f.machine()->mode = 10;
    ASSERT_EQ(Write_Mapped_Memory_Reg(f.thread_client(), c.address, 8, 1, MEMMAP_KIND_PROCESSOR, 0), 1) << c.what;
    EXPECT_EQ(f.mfc()->revocations, 0u) << c.what;
    if (c.others_only)
      Cache_revoke_other_reservations(l2, f.thread_client(), c.address);
    else
      Cache_revoke_reservations(l2, c.address);
    f.machine()->mode = saved_mode;
    EXPECT_EQ(f.mfc()->revocations, c.lost ? 1u : 0u) << c.what;
    EXPECT_EQ(f.spu()->event_status & 0x400, c.lost ? 0x400u : 0u) << c.what;
    EXPECT_EQ(f.mfc()->dmaq.client->reservation_valid, c.lost ? 0 : 1) << c.what;
    CommonCache_free(l2);
    CacheDescr_free(descr);
  }
}

// The whole road in the full mode: the SPE's GETLLAR, then a PowerPC thread's
// store made the way its store instructions make it, inside a job, through
// its caches' read-claim machine; the SPU's `display revocations` shows the
// lost reservation once, and a store into the next line takes nothing.
TEST(MfcLockLine, AThreadsStoreThroughItsCachesShowsInDisplayRevocations) {
  struct Case {
    const char* what;
    uint64_t address;
    const char* first;  // the word's result after the store, then again
    const char* second;
  } cases[] = {
      {"a store into the line", 0x41140, "1", "0"},
      {"a store into the next line", 0x41180, "0", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pell_test::Simulator sim;
    ASSERT_EQ(sim.eval("define dup caldrin c; define machine c m"), TCL_OK) << sim.result();
    GenericMachine* machine = Machine_FindByName("m");
    ASSERT_NE(machine, nullptr);
    int status = -1;
    EXPECT_EQ(sim.result_of("m mode full", &status), "");
    EXPECT_EQ(status, TCL_OK);
    EXPECT_EQ(machine->mode, 10);
    MCM* mcm = machine->mcms[0];
    SPUComplexData* mfc = mcm->chip->spes[0].mfc;
    {
      zem_test::ChipAccess io(mcm);
      EXPECT_EQ(io.write(kPriv1, 8, 0x21), 1);
    }
    ASSERT_TRUE(zem_test::SubmitSpuCommand(mfc, {0x400, 0x41100, 128, 2, 0xD0}));
    zem_test::DrainDmaJob(mfc);
    EXPECT_EQ(mfc->dmaq.client->reservation_valid, 1);
    EXPECT_EQ(mfc->dmaq.client->reservation_granule, 0x41100u);
    int major = DeviceMgr__GetDeviceMajorNum(machine->devices, "Processor");
    auto* cpu = static_cast<ProcessorState*>(DeviceMgr__GetDevice(machine->devices, major, 0));
    ASSERT_NE(cpu, nullptr);
    struct Store {
      ThreadState* thread;
      uint64_t address;
      int status;
      uint32_t stop;
    } store{&cpu->threads[0], c.address, -1, 0};
    job_new(machine->sim, "store", nullptr,
            [](void* self) {
              auto* s = static_cast<Store*>(self);
              MemAccess a = MemAccess_Template;
              a.ea = a.origin_ea = a.ra = s->address;
              a.length = 8;
              a.wimg = MEM_WIMG_M;
              s->status = PA_Write_Memory_Reg(s->thread, nullptr, 0x5A5A5A5A5A5A5A5Aull, &a, 1);
              current_delay_ticks(100);
              s->stop = 1;
            },
            &store);
    tsim_run(machine->sim, &store.stop);
    EXPECT_EQ(store.status, 0);
    EXPECT_EQ(sim.result_of("m spu 0 display revocations 1", &status), c.first);
    EXPECT_EQ(status, TCL_OK);
    EXPECT_EQ(sim.result_of("m spu 0 display revocations 1", &status), c.second);
    EXPECT_EQ(status, TCL_OK);
    EXPECT_EQ(mfc->dmaq.client->reservation_valid, std::string(c.first) == "1" ? 0 : 1);
    Machine_Quit(machine);
    sim.eval("c quit");
  }
}

}  // namespace
