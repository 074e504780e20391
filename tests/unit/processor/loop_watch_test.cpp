// The watch word through the real execution loop: each kind of watcher in
// turn is set up the way its owner sets it up, and a run of a short
// program (a counted loop with a load and a store) must then go the full
// way for every instruction: the quiet runs take none of them, a watcher
// that can count sees every instruction or access, and the run leaves the
// same state as a run that nothing watches. When the watcher stops, the
// word is clear again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <tcl.h>

#include "common/common/runtime/callback.h"
#include "common/machines/machine/machine_modes.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/core/run/ppc_stat.h"
#include "common/processor/core/registers/reg_trigger.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/tcl/core/triggers.h"
#include "common/tcl/commands/proccmds.h"
#include "common/processor/core/run/sim_cmd_resolve.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/watch.h"
#include "tests/support/message_capture.h"
#include "tests/unit/processor/loop_test_support.h"

namespace {

constexpr uint64_t kStart = 0x100;  // every thread's first PC
constexpr uint64_t kData = 0x2000;
constexpr int kRounds = 50;
// li, li, then per round: lwz, addi, stw, addi, cmpwi, bne.
constexpr uint64_t kInstructions = 2 + 6 * kRounds;
constexpr uint64_t kAccesses = 2 * kRounds;

void Load_Program(loop_test::Rig& rig) {
  rig.write_words(kStart, {
                              0x38602000,  // li    r3,0x2000
                              0x38800000,  // li    r4,0
                              0x80A30000,  // lwz   r5,0(r3)
                              0x38A50001,  // addi  r5,r5,1
                              0x90A30000,  // stw   r5,0(r3)
                              0x38840001,  // addi  r4,r4,1
                              0x2C040000 | kRounds,  // cmpwi r4,kRounds
                              0x4082FFEC,  // bne   lwz
                              0x48000000,  // b     .
                          });
  rig.write_words(kData, {0x1000});
}

// What a run leaves that a later step could see.
std::string Outcome(loop_test::Rig& rig) {
  ThreadState* t = rig.thread();
  char text[256];
  std::snprintf(text, sizeof text, "pc %llx r3 %llx r4 %llx r5 %llx cr %x data %x count %llu now %llu loads %llu",
                static_cast<unsigned long long>(t->PC.value), static_cast<unsigned long long>(t->GPR[3].value),
                static_cast<unsigned long long>(t->GPR[4].value), static_cast<unsigned long long>(t->GPR[5].value),
                t->CR.value, rig.read_word(kData), static_cast<unsigned long long>(t->instruction_count),
                static_cast<unsigned long long>(tsim_now(rig.sim())),
                static_cast<unsigned long long>(t->stats ? t->stats->slot[PPCSTAT_DATA_LOADS] : 0));
  return text;
}

// Counts of what the test's own watchers saw.
int g_seen = 0;
void Count_Instruction(IOPDesc*) { ++g_seen; }
void Count_Commit(IOPDesc*, uint64_t) { ++g_seen; }
const InstrInfo* Count_Lookup(const InstrInfo* table, int zero, uint32_t word) {
  ++g_seen;
  return Decoder_Lookup(table, zero, word);
}
Listener g_listener{nullptr, nullptr, nullptr, nullptr};

// "m set inst_profile on|off", as the command dispatcher calls its handler.
void Set_Profile(loop_test::Rig& rig, const char* word) {
  SimCmdSelection sel;
  SimCmdSelection_Init(&sel);
  SimCmdSelection_SetMachine(&sel, rig.machine());
  const char* argv[] = {"m set inst_profile", word};
  ASSERT_EQ(setIProfileCmd(&sel, Sim_Globals.interp, 2, argv), 0);
}

// One kind of watcher: how its owner starts and stops it, the bit it sets,
// and what it sees of the run (a count, or -1 when it cannot tell).
struct Watcher {
  const char* name;
  uint32_t bit;
  std::function<void(loop_test::Rig&)> on;
  std::function<void(loop_test::Rig&)> off;
  std::function<int(loop_test::Rig&, const pell_test::MessageCapture&)> seen = nullptr;
  int expected = -1;
};

// A debug flag as the `debug` command sets it.
Watcher Flag(const char* name, int flag, uint32_t bit, const char* line = nullptr, int expected = -1) {
  Watcher w{name, bit, [flag](loop_test::Rig&) { DebugFlag_Set(flag, 1); },
            [flag](loop_test::Rig&) { DebugFlag_Set(flag, 0); }};
  if (line) {
    w.seen = [line](loop_test::Rig&, const pell_test::MessageCapture& m) { return m.count(line); };
    w.expected = expected;
  }
  return w;
}

// A watcher whose owner is not in the tree yet: it only says so.
Watcher Standin(const char* name, uint32_t bit, bool per_machine) {
  return {name, bit,
          [bit, per_machine](loop_test::Rig& rig) {
            Watch_Interest(per_machine ? rig.machine() : WATCH_EVERY_THREAD, bit, 1);
          },
          [bit, per_machine](loop_test::Rig& rig) {
            Watch_Interest(per_machine ? rig.machine() : WATCH_EVERY_THREAD, bit, -1);
          }};
}

// A listener of one of the two events fired for every instruction.
Watcher Listening(const char* name, Listener* sentinel, Listener_AnyFn function) {
  return {name, WATCH_LISTENERS,
          [sentinel, function](loop_test::Rig&) {
            g_listener = {nullptr, nullptr, function, nullptr};
            Event_Link_Listener(sentinel, &g_listener);
          },
          [sentinel](loop_test::Rig&) { Event_Unlink_Listener(sentinel, &g_listener); },
          [](loop_test::Rig&, const pell_test::MessageCapture&) { return g_seen; }, static_cast<int>(kInstructions)};
}

std::vector<Watcher> Watchers() {
  const int n = static_cast<int>(kInstructions);
  return {
      Flag("instruction trace", DEBUG_INSTRUCTION, WATCH_INSTRUCTION_TRACE, "INSTRUCTION: ", n),
      Flag("fetch trace", DEBUG_FETCH_INSTRUCTION, WATCH_INSTRUCTION_TRACE, "Start fetched instruction", n),
      Flag("signature log", DEBUG_ISIG, WATCH_SIGNATURE),
      Flag("register trace", DEBUG_GPR, WATCH_REGISTER_TRACE),
      Flag("statistics trace", DEBUG_PPC_STATS, WATCH_STATISTICS_TRACE),
      Flag("effective-address trace", DEBUG_EA_MEMTRACE, WATCH_STORAGE_TRACE, "ADDRESS_TRANSLATE_DATA(",
           static_cast<int>(kAccesses)),
      Flag("translation trace", DEBUG_XLATE, WATCH_STORAGE_TRACE),
      Flag("memory-reference trace", DEBUG_MEM_REFS, WATCH_STORAGE_TRACE),
      Flag("memory-reference calls", DEBUG_MEMREF_CALLS, WATCH_STORAGE_TRACE),
      {"memory write log", WATCH_WRITE_LOG,
       [](loop_test::Rig&) { ASSERT_EQ(MemWriteLog_Start("loop_watch_test.log", 1), 1); },
       [](loop_test::Rig&) {
         MemWriteLog_Stop();
         std::remove("loop_watch_test.log");
       }},
      {"register trigger", WATCH_REGISTER_TRIGGER,
       [](loop_test::Rig& rig) {
         Assoc_Triggers_Init();
         Tcl_Eval(Sim_Globals.interp, "set ::seen 0; proc seen {args} { incr ::seen }");
         const char* argv[] = {"ppc_trig", "read", "seen"};
         ASSERT_EQ(Reg_Trigger_Subcommand(Sim_Globals.interp, "gpr:4", &rig.thread()->GPR[4].trigger, 3, argv, 0),
                   TCL_OK);
       },
       [](loop_test::Rig& rig) {
         Reg_Trigger_Desc_Free(rig.thread()->GPR[4].trigger);
         rig.thread()->GPR[4].trigger = nullptr;
         Assoc_Triggers_Quit();
       },
       // r4 is read by its addi and by the compare of every round.
       [](loop_test::Rig&, const pell_test::MessageCapture&) {
         Tcl_Eval(Sim_Globals.interp, "set ::seen");
         return std::atoi(Tcl_GetStringResult(Sim_Globals.interp));
       },
       2 * kRounds},
      {"instruction profile", WATCH_INSTRUCTION_PROFILE, [](loop_test::Rig& rig) { Set_Profile(rig, "on"); },
       [](loop_test::Rig& rig) { Set_Profile(rig, "off"); }},
      Listening("listener before execution", &Event_Instruction_PreExecution_Listeners,
                reinterpret_cast<Listener_AnyFn>(Count_Instruction)),
      Listening("listener at commit", &Event_Instruction_Commit_Listeners,
                reinterpret_cast<Listener_AnyFn>(Count_Commit)),
      {"decoder of its own", WATCH_DECODER, [](loop_test::Rig&) { Decoder_Set_Slot(Count_Lookup); },
       [](loop_test::Rig&) { Decoder_Set_Slot(Decoder_Lookup); },
       [](loop_test::Rig&, const pell_test::MessageCapture&) { return g_seen; }, n},
      {"cycles per instruction", WATCH_CYCLE_RATE,
       [](loop_test::Rig& rig) { Processor_Set_Cycles_Per_Instruction(rig.cpu(), 1.0f); },
       [](loop_test::Rig& rig) { Processor_Set_Cycles_Per_Instruction(rig.cpu(), 0.0f); }},
      Standin("memory-reference trace channel", WATCH_MEMREF_TRACE, false),
      Standin("instruction counts", WATCH_INSTRUCTION_COUNTS, false),
      Standin("event stream", WATCH_EVENT_STREAM, false),
      Standin("translator", WATCH_TRANSLATOR, false),
      Standin("PC trigger", WATCH_PC_TRIGGER, true),
      Standin("real-address PC trigger", WATCH_REAL_PC_TRIGGER, true),
      Standin("memory trigger", WATCH_MEMORY_TRIGGER, true),
      Standin("remote debugger", WATCH_DEBUGGER, true),
      Standin("address echo", WATCH_ADDRESS_ECHO, true),
      Standin("performance monitor", WATCH_PERFORMANCE_MONITOR, true),
      Standin("interrupt controller", WATCH_INTERRUPT_CONTROLLER, true),
  };
}

// The program on a fresh machine; the outcome, and the instructions the
// quiet runs took.
struct Result {
  std::string outcome;
  uint64_t quiet;
};
Result Run_Program(const Watcher* watcher, int* seen = nullptr) {
  loop_test::Rig rig;
  Load_Program(rig);
  rig.start();
  ThreadState* t = rig.thread();
  pell_test::MessageCapture messages;
  g_seen = 0;
  if (watcher) {
    watcher->on(rig);
    EXPECT_NE(t->watch & watcher->bit, 0u) << watcher->name;
  }
  const uint64_t before = t->quiet_instructions;
  EXPECT_EQ(Step_Thread(t, kInstructions), kInstructions);
  Result run{Outcome(rig), t->quiet_instructions - before};
  if (watcher) {
    if (seen && watcher->seen) *seen = watcher->seen(rig, messages);
    watcher->off(rig);
    EXPECT_EQ(t->watch, 0u) << watcher->name << ": the word is clear once the watcher stops";
  }
  return run;
}

TEST(LoopWatch, EveryKindOfWatcherSendsTheRunTheFullWay) {
  const Result plain = Run_Program(nullptr);
  // The test can fail: unwatched, the quiet runs take most of the program.
  EXPECT_GT(plain.quiet, kInstructions / 2);
  for (const Watcher& w : Watchers()) {
    int seen = -1;
    const Result watched = Run_Program(&w, &seen);
    EXPECT_EQ(watched.quiet, 0u) << w.name;
    EXPECT_EQ(watched.outcome, plain.outcome) << w.name;
    if (w.seen) {
      EXPECT_EQ(seen, w.expected) << w.name;
    }
  }
}

// A device that turns the instruction trace on when it is read or written:
// whatever a device does, the quiet run must end after the access that
// reached it, so the trace shows every instruction after that one.
constexpr uint64_t kDevice = 0x40000000;
int Trace_On_Read(MemMapAccess*, void*, uint64_t, uint64_t* value, int, int) {
  *value = 0;
  DebugFlag_Set(DEBUG_INSTRUCTION, 1);
  return 1;
}
int Trace_On_Write(MemMapAccess*, void*, uint64_t, uint64_t, int, int) {
  DebugFlag_Set(DEBUG_INSTRUCTION, 1);
  return 1;
}
MMAPIentry_s kTraceDevice = {0, nullptr, nullptr, Trace_On_Read, Trace_On_Write, nullptr, nullptr, nullptr};

// Whichever instruction limit comes first stops a quiet run exactly there
// and only that one is spent, both when they come together.
TEST(LoopWatch, TheFirstLimitReachedInAQuietRunStopsItThere) {
  struct Case {
    uint64_t thread, machine, ran;
    bool thread_spent, machine_spent;
  };
  const Case cases[] = {
      {40, 70, 40, true, false},
      {70, 40, 40, false, true},
      {55, 55, 55, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "thread " << c.thread << " machine " << c.machine);
    loop_test::Rig rig;
    Load_Program(rig);
    rig.start();
    ThreadState* t = rig.thread();
    GenericMachine* m = rig.machine();
    pell_test::MessageCapture messages;
    const uint64_t before = t->instruction_count;
    const uint64_t quiet_before = t->quiet_instructions;
    StopAfterThreadInstructions(t, c.thread);
    StopAfterInstructions(m, c.machine);
    const uint64_t thread_limit = t->instruction_limit;
    const uint64_t machine_limit = Machine_Instruction_Limit(m);
    Run_Until_Stop(m);
    EXPECT_EQ(Sim_StopWord, SIM_STOP_INSTRUCTION_COUNT);
    EXPECT_EQ(t->instruction_count - before, c.ran);
    // The test can fail: most of the run went the quiet way.
    EXPECT_GT(t->quiet_instructions - quiet_before, c.ran / 2);
    EXPECT_EQ(t->instruction_limit, c.thread_spent ? ~0ull : thread_limit);
    EXPECT_EQ(Machine_Instruction_Limit(m), c.machine_spent ? ~0ull : machine_limit);
    Sim_StopWord = 0;
  }
}

TEST(LoopWatch, AnAccessThatReachesADeviceEndsTheQuietRun) {
  // The device access follows plain loads from RAM in the same run (the
  // first fills the map's page cache, the second is served from it).
  const struct {
    const char* name;
    uint32_t access;  // of r5 at 0(r6)
  } cases[] = {{"load", 0x80A60000 /* lwz r5,0(r6) */}, {"store", 0x90A60000 /* stw r5,0(r6) */}};
  for (const auto& c : cases) {
    loop_test::Rig rig;
    rig.write_words(kStart, {
                                0x38602000,  // li    r3,0x2000
                                0x3CC04000,  // lis   r6,0x4000
                                0x80A30000,  // lwz   r5,0(r3)
                                0x80A30000,  // lwz   r5,0(r3)
                                c.access,
                                0x38A50001,  // addi  r5,r5,1
                                0x38A50001,  // addi  r5,r5,1
                                0x48000000,  // b     .
                            });
    rig.write_words(kData, {7});
    MemMap_Define(rig.thread()->mcm, "trace-device", &kTraceDevice, kDevice, kDevice + 0xFFF, nullptr);
    rig.start();
    pell_test::MessageCapture messages;
    ThreadState* t = rig.thread();
    const uint64_t before = t->quiet_instructions;
    EXPECT_EQ(Step_Thread(t, 7), 7u) << c.name;
    DebugFlag_Set(DEBUG_INSTRUCTION, 0);
    // (The test can fail: the instructions up to the device access ran quietly.)
    EXPECT_GE(t->quiet_instructions - before, 4u) << c.name;
    EXPECT_TRUE(messages.contains("PC=0x0000000000000114:")) << c.name << "\n" << messages.text();
    EXPECT_TRUE(messages.contains("PC=0x0000000000000118:")) << c.name << "\n" << messages.text();
    EXPECT_EQ(t->watch, 0u) << c.name;
  }
}

// The translated modes watch their machine's threads (the stores that
// overwrite translated code); the interest counts once across them.
TEST(LoopWatch, ATranslatedModeWatchesTheThreadsOfItsMachine) {
  loop_test::Rig rig;
  pell_test::MessageCapture messages;
  ThreadState* t = rig.thread();
  EXPECT_EQ(t->watch, 0u);
  const struct {
    int32_t mode;
    uint32_t watch;
  } steps[] = {{SIM_MODE_TURBO, WATCH_TRANSLATOR},
               {SIM_MODE_TURBO_VARIANT, WATCH_TRANSLATOR},
               {SIM_MODE_FULL, 0},
               {SIM_MODE_SPU_TURBO, 0},
               {SIM_MODE_TURBO, WATCH_TRANSLATOR},
               {SIM_MODE_SIMPLE, 0}};
  for (const auto& s : steps) {
    Machine_RequestModeSwitch(rig.machine(), s.mode);
    ASSERT_EQ(rig.machine()->mode, s.mode);
    EXPECT_EQ(t->watch, s.watch) << "mode " << s.mode;
  }
}

}  // namespace
