// The call-through dispatcher: codes, listeners, the CALLTHRU trigger and
// the cases the dispatcher serves itself.
#include <string>

#include "common/common/runtime/callback.h"
#include "common/ppc-shared/bogus_halt.h"
#include "common/ppc-shared/callthrough.h"
#include "common/ppc-shared/tstack.h"
#include "common/tcl/core/triggers.h"
#include "tests/unit/callthru/callthru_test_support.h"

namespace {

using namespace callthru_test;

constexpr uint64_t kAll = ~uint64_t{0};

// A call: GPR3 = code, GPR4.. = the arguments; the dispatcher's result.
int Call(Rig& rig, uint64_t code, std::initializer_list<uint64_t> args = {}) {
  ThreadState* t = rig.thread();
  t->GPR[3].value = code;
  int reg = 4;
  for (uint64_t a : args) t->GPR[reg++].value = a;
  return Sim_CallThrough(t->iop);
}

uint64_t R3(Rig& rig) { return rig.thread()->GPR[3].value; }

// The CALLTHRU trigger bound to a procedure that keeps its arguments in
// ::callthru_seen (one list element per firing).
class CallthruTrigger {
 public:
  CallthruTrigger() {
    Tcl_Eval(Sim_Globals.interp, "set ::callthru_seen {}; proc callthru_seen_proc {args} {lappend ::callthru_seen $args}");
    EXPECT_EQ(Assoc_Trigger_Set("CALLTHRU", "callthru_seen_proc"), 1);
  }
  ~CallthruTrigger() { Assoc_Trigger_Clear("CALLTHRU"); }
  std::string seen() const { return Tcl_GetVar(Sim_Globals.interp, "::callthru_seen", TCL_GLOBAL_ONLY); }
};

TEST(CallthruDispatch, UnknownCodeWarnsCompletesKeepsGpr3AndStillFiresTheTrigger) {
  Rig rig;
  CallthruTrigger trigger;
  MessageCapture out;
  EXPECT_EQ(Call(rig, 200, {0x11, 0x22, 0x33}), 1);
  EXPECT_EQ(R3(rig), 200u);
  EXPECT_TRUE(out.contains("Called SimSupport with invalid code (200)")) << out.text();
  EXPECT_EQ(trigger.seen(), "{{ cpu " + std::string(Thread_Name(rig.thread())) +
                                " code 200 gpr4 0x0000000000000011 gpr5 0x0000000000000022 gpr6 0x0000000000000033 }}");
}

int ClaimCode153(ThreadState*, int code) { return code == 153; }

TEST(CallthruDispatch, AListenerTakesItsCodeSilently) {
  Rig rig;
  Callback_Function* saved = Callback_Lists[CALLBACK_LIST_10];
  Callback_Lists[CALLBACK_LIST_10] = nullptr;
  Callback_Register_List10(1, ClaimCode153, nullptr);
  MessageCapture out;
  EXPECT_EQ(Call(rig, 153), 1);
  EXPECT_EQ(R3(rig), 153u);
  EXPECT_FALSE(out.contains("invalid code")) << out.text();
  // A listener code nobody takes is reported.
  EXPECT_EQ(Call(rig, 152), 1);
  EXPECT_TRUE(out.contains("Called SimSupport with invalid code (152)")) << out.text();
  Callback_FreeList(&Callback_Lists[CALLBACK_LIST_10]);
  Callback_Lists[CALLBACK_LIST_10] = saved;
}

TEST(CallthruDispatch, TheFourFrequentCodesNeverFireCallthruOthersFireWithThePreCallValues) {
  Rig rig;
  CallthruTrigger trigger;
  for (uint64_t code : {0ull, 60ull, 104ull, 121ull}) Call(rig, code, {0, 0, 0});
  EXPECT_EQ(trigger.seen(), "");
  // Code 42 rewrites GPR3; the trigger sees the arguments from before.
  EXPECT_EQ(Call(rig, 42, {7, 8, 9}), 1);
  EXPECT_EQ(R3(rig), CALLTHRU_INTERFACE_VERSION);
  EXPECT_EQ(trigger.seen(), "{{ cpu " + std::string(Thread_Name(rig.thread())) +
                                " code 42 gpr4 0x0000000000000007 gpr5 0x0000000000000008 gpr6 0x0000000000000009 }}");
}

TEST(CallthruDispatch, InterruptBookkeepingHandsOutLevelsLowestFirst) {
  Rig rig;
  *CallThru_Interrupts() = CallThru_InterruptState{};
  Call(rig, 12, {0xFFFFFFFF});
  Call(rig, 13, {0x00000006});
  EXPECT_EQ(Call(rig, 11), 1);
  EXPECT_EQ(R3(rig), 29u);
  Call(rig, 11);
  EXPECT_EQ(R3(rig), 30u);
  Call(rig, 11);
  EXPECT_EQ(R3(rig), kAll);  // both in service
  Call(rig, 21, {29});  // end of interrupt: level 29 may come again
  Call(rig, 11);
  EXPECT_EQ(R3(rig), 29u);
  Call(rig, 15, {0x00000006});
  EXPECT_EQ(CallThru_Interrupts()->pending, 0u);
  Call(rig, 14, {33, 0xABCD});  // the level is taken modulo 32
  EXPECT_EQ(CallThru_Interrupts()->level_map[1], 0xABCDu);
  Call(rig, 65, {40});  // no bit for a level beyond 31
  EXPECT_EQ(CallThru_Interrupts()->pending2, 0u);
  Call(rig, 65, {0});
  EXPECT_EQ(CallThru_Interrupts()->pending2, 0x80000000u);
}

TEST(CallthruDispatch, DeviceInterruptRegistrationRefusesLevelsOutsideTheRange) {
  Rig rig;
  *CallThru_Interrupts() = CallThru_InterruptState{};
  MessageCapture out;
  Call(rig, 3, {1, 32});
  EXPECT_TRUE(out.contains("SimDeviceIntRegister passed level 32, should be 0<=level<=31")) << out.text();
  EXPECT_EQ(R3(rig), 3u);  // unchanged
  EXPECT_EQ(CallThru_Interrupts()->devices[1].registered, 0u);
  Call(rig, 3, {1, 5});
  EXPECT_EQ(R3(rig), 0u);
  EXPECT_EQ(CallThru_Interrupts()->devices[1].level, 5);
  EXPECT_EQ(CallThru_Interrupts()->devices[1].registered, 1u);
  Call(rig, 4, {1});
  EXPECT_EQ(CallThru_Interrupts()->devices[1].registered, 0u);
  Call(rig, 7, {2});
  EXPECT_EQ(R3(rig), kAll);
  EXPECT_TRUE(out.contains("Attempt to get interrupting device for 'ethernet' (not yet supported)")) << out.text();
  Call(rig, 7, {0});
  EXPECT_EQ(R3(rig), kAll);  // no stream mask set
}

TEST(CallthruDispatch, ConsoleWriteIsCutAt4096AndStopsAtTheFirstNul) {
  Rig rig;
  ConsoleCapture console(rig);
  ASSERT_TRUE(console.ready());
  PutBytes(rig, 0x10000, std::string(5000, 'x'));
  EXPECT_EQ(Call(rig, 0, {0x10000, 10000, 0}), 1);  // real address
  EXPECT_EQ(console.text(), std::string(4096, 'x'));
  EXPECT_EQ(R3(rig), 0u);  // unchanged

  ConsoleCapture second(rig);
  PutBytes(rig, 0x20000, std::string("hello\0world", 11));
  EXPECT_EQ(Call(rig, 0, {0x20000, 11, 1}), 1);  // effective address
  EXPECT_EQ(second.text(), "hello");
  // A negative length writes nothing.
  ConsoleCapture third(rig);
  EXPECT_EQ(Call(rig, 0, {0x20000, 0xFFFFFFFF, 0}), 1);
  EXPECT_EQ(third.text(), "");
}

TEST(CallthruDispatch, ConsoleWriteWithoutAConsolePrintsTheTextAndAnswersMinusOne) {
  Rig rig;
  MCM* mcm = rig.machine()->mcms[0];
  ConsoleDevice* saved = mcm->console;
  mcm->console = nullptr;
  MessageCapture out;
  PutBytes(rig, 0x10000, std::string("no console\0", 11));
  EXPECT_EQ(Call(rig, 0, {0x10000, 11, 0}), 1);
  mcm->console = saved;
  EXPECT_TRUE(out.contains("simConsolePrintf: no console\n")) << out.text();
  EXPECT_EQ(R3(rig), kAll);
}

TEST(CallthruDispatch, DumpMemoryAppendsAHexDumpToTheMachinesFile) {
  Rig rig;
  char path[] = "/tmp/callthru_dump_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  GenericMachine* m = rig.machine();
  char* saved = m->hexdump_file;
  m->hexdump_file = path;
  PutBytes(rig, 0x10000, std::string("ABCD\0zzzz", 9));
  EXPECT_EQ(Call(rig, 125, {0x10000, 8}), 1);
  EXPECT_EQ(R3(rig), 1u);
  Call(rig, 125, {0x10000, 2});  // a second dump is appended
  m->hexdump_file = saved;
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(path);
  // Nine bytes: the string, then zeros (never the bytes after the NUL).
  EXPECT_NE(text.find("41424344 00000000 00"), std::string::npos) << text;
  EXPECT_EQ(text.find("7A"), std::string::npos) << text;
  EXPECT_NE(text.find("414200 "), std::string::npos) << text;
}

TEST(CallthruDispatch, DebugStringIsPrintedWithClockAndCpuAndAnswersMinusOne) {
  Rig rig;
  MessageCapture out;
  PutBytes(rig, 0x10000, std::string("trace me\0", 9));
  EXPECT_EQ(Call(rig, 151, {0x10000, 100, 0}), 1);
  EXPECT_TRUE(out.contains(" CPU:0) : trace me\n")) << out.text();
  EXPECT_TRUE(out.contains("CALLTHRU_DEBUG_STRING (CLOCK:")) << out.text();
  EXPECT_EQ(R3(rig), kAll);
}

TEST(CallthruDispatch, CheckpointCodeCompletesWithAFailureInsteadOfRunningForever) {
  Rig rig;
  MessageCapture out;
  EXPECT_EQ(Call(rig, 20), 1);
  EXPECT_EQ(R3(rig), kAll);
  EXPECT_TRUE(out.contains("Sim_support for checkpoint not available")) << out.text();
}

TEST(CallthruDispatch, QueriesOfTheMachine) {
  Rig rig;
  struct Case {
    uint64_t code;
    uint64_t arg;
    uint64_t want;
  } cases[] = {
      {42, 0, 0x81F02},
      {67, 0, 1},                               // one processor
      {68, 0, 1},                               // attribute 0: processors
      {68, 1, rig.machine()->total_memory},     // attribute 1: memory size
      {170, 0, 0},
      {179, 0, 0},
  };
  for (const Case& c : cases) {
    rig.thread()->GPR[3].value = 12345;
    EXPECT_EQ(Call(rig, c.code, {c.arg}), 1) << c.code;
    EXPECT_EQ(R3(rig), c.want) << c.code;
  }
  MessageCapture out;
  Call(rig, 68, {2});
  EXPECT_EQ(R3(rig), kAll);
  EXPECT_TRUE(out.contains("simulator: error: unknown mcm attribute request")) << out.text();
  rig.thread()->instruction_count = 777;
  Call(rig, 66);
  EXPECT_EQ(R3(rig), 777u);
}

TEST(CallthruDispatch, TagStacksThroughTheCodes) {
  Rig rig;
  TStack_PoolDelete();
  PutBytes(rig, 0x1000, std::string("phases\0", 7));
  PutBytes(rig, 0x1100, std::string("init\0", 5));
  PutBytes(rig, 0x1200, std::string("run\0", 4));
  Call(rig, 43, {0x1000, 100});
  uint64_t id = R3(rig);
  EXPECT_EQ(id, 0u);
  EXPECT_STREQ(TStack_Name(0), "phases");
  Call(rig, 46, {id, 0x1100, 4});
  EXPECT_EQ(R3(rig), 1u);
  Call(rig, 46, {id, 0x1200, 100});
  Call(rig, 59, {id});
  EXPECT_EQ(R3(rig), 2u);
  Call(rig, 48, {id, 0x2000, 80});
  EXPECT_EQ(R3(rig), 1u);
  EXPECT_EQ(GetBytes(rig, 0x2000, 4), std::string("run\0", 4));
  Call(rig, 47, {id, 0x2100, 80});  // pops "run", copies the new top out
  EXPECT_EQ(R3(rig), 1u);
  EXPECT_EQ(GetBytes(rig, 0x2100, 5), std::string("init\0", 5));
  Call(rig, 47, {id, 0x2200, 80});
  EXPECT_EQ(R3(rig), 1u);  // the last tag: 1 with an empty string
  EXPECT_EQ(GetBytes(rig, 0x2200, 1), std::string("\0", 1));
  Call(rig, 47, {id, 0x2200, 80});
  EXPECT_EQ(R3(rig), 0u);  // empty
  Call(rig, 49);
  EXPECT_EQ(R3(rig), id);
  // A length limits the name: at most len characters.
  Call(rig, 43, {0x1000, 3});
  EXPECT_STREQ(TStack_Name(static_cast<int64_t>(R3(rig))), "pha");
  // Stacks named by the guest that do not exist are refused, not touched.
  Call(rig, 46, {999, 0x1100, 4});
  EXPECT_EQ(R3(rig), 0u);
  Call(rig, 44, {id});
  EXPECT_EQ(R3(rig), 1u);
  Call(rig, 49);
  EXPECT_EQ(R3(rig), kAll);
  Call(rig, 45);
  EXPECT_EQ(TStack_GetPool(), nullptr);
}

TEST(CallthruDispatch, PhysMemSetFillsOnlyWholeRangesOfOneRegion) {
  Rig rig;
  MessageCapture out;
  PutBytes(rig, 0x3000, std::string(16, 'a'));
  EXPECT_EQ(Call(rig, 71, {0x3004, 0x5A, 8}), 1);
  EXPECT_EQ(R3(rig), 8u);
  EXPECT_EQ(GetBytes(rig, 0x3000, 16), "aaaaZZZZZZZZaaaa");
  Call(rig, 71, {0x3004, 0, 4});
  EXPECT_EQ(GetBytes(rig, 0x3000, 8), std::string("aaaa\0\0\0\0", 8));
  const uint64_t end = rig.machine()->regions[0].end;
  Call(rig, 71, {end - 1, 1, 4});  // runs past the end of RAM
  EXPECT_EQ(R3(rig), 0u);
  EXPECT_TRUE(out.contains("Bad address for memset: 4 bytes from ")) << out.text();
}

TEST(CallthruDispatch, MachineDescriptionBlockIsBigEndian) {
  Rig rig;
  EXPECT_EQ(Call(rig, 84, {0x4000}), 1);
  EXPECT_EQ(GetBE(rig, 0x4000, 4), static_cast<uint64_t>(rig.machine()->total_cores));
  EXPECT_EQ(GetBE(rig, 0x4004, 4), Clock_FrequencyHz(rig.cpu()->clock) / 1000000);
  EXPECT_EQ(GetBE(rig, 0x4008, 8), rig.machine()->total_memory);
}

// The cache words are the MCM's settings: MCM/0/KEY before KEY, sizes with
// their unit.
TEST(CallthruDispatch, MachineDescriptionCacheWordsAreTheMcmsSettings) {
  Rig rig({{"cache/L1I/size_in_bytes", "64K"},
           {"cache/L1I/line_size", "128"},
           {"cache/L1D/block_size", "64"},
           {"MCM/0/cache/L1D/block_size", "32"},
           {"cache/L2/size_in_bytes", "1M"}});
  EXPECT_EQ(Call(rig, 84, {0x4000}), 1);
  EXPECT_EQ(GetBE(rig, 0x4010, 4), 65536u);    // L1I size
  EXPECT_EQ(GetBE(rig, 0x4018, 4), 128u);      // L1I line size
  EXPECT_EQ(GetBE(rig, 0x402C, 4), 32u);       // L1D block size
  EXPECT_EQ(GetBE(rig, 0x4030, 4), 1048576u);  // L2 size
}

TEST(CallthruDispatch, CallTclRunsTheGuestsWordsWithoutSubstitution) {
  Rig rig;
  Tcl_Interp* interp = Sim_Globals.interp;
  const std::string script = "set ::callthru_var [pwd]";
  PutBytes(rig, 0x5000, script + std::string(1, '\0'));
  EXPECT_EQ(Call(rig, 86, {0x5000, 100}), 1);
  EXPECT_EQ(R3(rig), 1u);
  EXPECT_STREQ(Tcl_GetVar(interp, "::callthru_var", TCL_GLOBAL_ONLY), "[pwd]");
  PutBytes(rig, 0x5100, std::string("no_such_command_here\0", 21));
  Call(rig, 86, {0x5100, 100});
  EXPECT_EQ(R3(rig), 0u);
  // The interpreter's result is left as it was.
  Tcl_SetResult(interp, const_cast<char*>("kept"), TCL_STATIC);
  Call(rig, 86, {0x5000, 100});
  EXPECT_STREQ(Tcl_GetStringResult(interp), "kept");
}

TEST(CallthruDispatch, GuestHaltCanBeDisabledByTheGuest) {
  Rig rig;
  BogusHalt_SetEnabled(1);
  Call(rig, 169);
  EXPECT_EQ(BogusHalt_IsEnabled(), 0);
  BogusHalt_SetEnabled(1);
}

TEST(CallthruDispatch, StopCodeRequestsAUserStop) {
  Rig rig;
  Sim_StopWord = 0;
  EXPECT_EQ(Call(rig, 31), 1);
  EXPECT_EQ(Sim_StopWord & SIM_STOP_USER_TCL, SIM_STOP_USER_TCL);
}

}  // namespace
