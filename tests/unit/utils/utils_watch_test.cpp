// The watch words: interest by scope and count, words kept after interest
// was set, words dropped and scopes forgotten, and the debug flags that make
// watchers.
#include <gtest/gtest.h>

#include <cstdint>

#include "common/utils/debug_flags.h"
#include "common/utils/watch.h"

namespace {

// Stand-ins for two machines.
char g_machine1, g_machine2;

// Two machines' worth of words: a and b in group 1, c in group 2. Each
// test runs in a process of its own, so the registry starts empty.
struct Words {
  Words() {
    Watch_Keep(&a, kGroup1);
    Watch_Keep(&b, kGroup1);
    Watch_Keep(&c, kGroup2);
  }
  ~Words() {
    Watch_Drop(&a);
    Watch_Drop(&b);
    Watch_Drop(&c);
  }
  static constexpr const void* kGroup1 = &g_machine1;
  static constexpr const void* kGroup2 = &g_machine2;
  uint32_t a = WATCH_EVERYTHING, b = WATCH_EVERYTHING, c = WATCH_EVERYTHING;
};

TEST(Watch, AKeptWordStartsClearAndAnInterestReachesTheWordsOfItsScope) {
  Words w;
  EXPECT_EQ(w.a, 0u);
  EXPECT_EQ(w.c, 0u);
  struct Case {
    const char* scope_name;
    const void* scope;
    bool a, b, c;
  };
  const Case cases[] = {
      {"every thread", WATCH_EVERY_THREAD, true, true, true},
      {"group 1", Words::kGroup1, true, true, false},
      {"group 2", Words::kGroup2, false, false, true},
      {"word b", &w.b, false, true, false},
  };
  for (const Case& c : cases) {
    Watch_Interest(c.scope, WATCH_PC_TRIGGER, 1);
    EXPECT_EQ(w.a, c.a ? WATCH_PC_TRIGGER : 0u) << c.scope_name;
    EXPECT_EQ(w.b, c.b ? WATCH_PC_TRIGGER : 0u) << c.scope_name;
    EXPECT_EQ(w.c, c.c ? WATCH_PC_TRIGGER : 0u) << c.scope_name;
    Watch_Interest(c.scope, WATCH_PC_TRIGGER, -1);
    EXPECT_EQ(w.a | w.b | w.c, 0u) << c.scope_name;
  }
}

TEST(Watch, ABitStaysUntilItsLastWatcherInAnyCoveringScopeStops) {
  Words w;
  Watch_Interest(WATCH_EVERY_THREAD, WATCH_LISTENERS, 1);
  Watch_Interest(WATCH_EVERY_THREAD, WATCH_LISTENERS, 1);
  Watch_Interest(Words::kGroup1, WATCH_LISTENERS | WATCH_DEBUGGER, 1);
  Watch_Interest(WATCH_EVERY_THREAD, WATCH_LISTENERS, -1);
  EXPECT_EQ(w.c, WATCH_LISTENERS);
  Watch_Interest(WATCH_EVERY_THREAD, WATCH_LISTENERS, -1);
  EXPECT_EQ(w.c, 0u);
  EXPECT_EQ(w.a, WATCH_LISTENERS | WATCH_DEBUGGER);  // group 1 still watches
  Watch_Interest(Words::kGroup1, WATCH_LISTENERS | WATCH_DEBUGGER, -1);
  EXPECT_EQ(w.a, 0u);
}

TEST(Watch, InterestSetBeforeAWordIsKeptReachesItAndAForgottenScopeLetsGo) {
  Watch_Interest(WATCH_EVERY_THREAD, WATCH_SIGNATURE, 1);
  Watch_Interest(Words::kGroup2, WATCH_MEMORY_TRIGGER, 1);
  {
    Words w;
    EXPECT_EQ(w.a, WATCH_SIGNATURE);
    EXPECT_EQ(w.c, WATCH_SIGNATURE | WATCH_MEMORY_TRIGGER);
    Watch_Forget(Words::kGroup2);
    EXPECT_EQ(w.c, WATCH_SIGNATURE);
  }
  Watch_Interest(WATCH_EVERY_THREAD, WATCH_SIGNATURE, -1);
}

TEST(Watch, ADroppedWordWatchesEverythingAndLosesItsOwnInterest) {
  Words w;
  Watch_Interest(&w.b, WATCH_CYCLE_RATE, 1);
  EXPECT_EQ(w.b, WATCH_CYCLE_RATE);
  Watch_Drop(&w.b);
  EXPECT_EQ(w.b, WATCH_EVERYTHING);
  Watch_Interest(WATCH_EVERY_THREAD, WATCH_DECODER, 1);
  EXPECT_EQ(w.b, WATCH_EVERYTHING);  // no longer written
  Watch_Keep(&w.b, Words::kGroup1);
  EXPECT_EQ(w.b, WATCH_DECODER);  // the interest it held alone went with it
  Watch_Interest(WATCH_EVERY_THREAD, WATCH_DECODER, -1);
}

// Every flag whose lines come from a step the fast paths leave out watches
// while its level is not 0; a level that changes between non-zero values
// counts once.
TEST(Watch, DebugFlagsWatchWhileTheirLevelIsNotZero) {
  DebugFlags_Init();
  Words w;
  struct Case {
    int flag;
    uint32_t bit;
  };
  const Case cases[] = {
      {DEBUG_FETCH_INSTRUCTION, WATCH_INSTRUCTION_TRACE}, {DEBUG_INSTRUCTION, WATCH_INSTRUCTION_TRACE},
      {DEBUG_ISIG, WATCH_SIGNATURE},                      {DEBUG_GPR, WATCH_REGISTER_TRACE},
      {DEBUG_PPC_STATS, WATCH_STATISTICS_TRACE},          {DEBUG_EA_MEMTRACE, WATCH_STORAGE_TRACE},
      {DEBUG_XLATE, WATCH_STORAGE_TRACE},                 {DEBUG_MEMREF_CALLS, WATCH_STORAGE_TRACE},
      {DEBUG_MEM_REFS, WATCH_STORAGE_TRACE},              {DEBUG_LITTLE_ENDIAN, WATCH_STORAGE_TRACE},
  };
  for (const Case& c : cases) {
    DebugFlag_Set(c.flag, 1);
    DebugFlag_Set(c.flag, 3);
    EXPECT_EQ(w.a, c.bit) << DebugFlag_Name(c.flag);
    DebugFlag_Set(c.flag, -1);
    EXPECT_EQ(w.a, c.bit) << DebugFlag_Name(c.flag);
    DebugFlag_Set(c.flag, 0);
    EXPECT_EQ(w.a, 0u) << DebugFlag_Name(c.flag);
  }
  // A flag of nothing the fast paths skip is no watcher.
  DebugFlag_Set(DEBUG_KIPS, 0);
  DebugFlag_Set(DEBUG_KIPS, 1);
  EXPECT_EQ(w.a, 0u);
  // All at once, and back: ISIG stays out of "all".
  DebugFlag_SetAll(1);
  EXPECT_EQ(w.a, WATCH_INSTRUCTION_TRACE | WATCH_REGISTER_TRACE | WATCH_STATISTICS_TRACE | WATCH_STORAGE_TRACE);
  DebugFlag_SetAll(0);
  EXPECT_EQ(w.a, 0u);
}

}  // namespace
