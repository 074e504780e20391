// The commit-time checks of special instructions on records of a machine
// whose name holds blanks, braces and brackets: each bound procedure gets
// one argument, the list of the event's words, with the name as one word.
#include <tcl.h>

#include <string>

#include "common/common/runtime/sim_stop.h"
#include "common/machines/machine/generic_machine.h"
#include "common/machines/record/machine_record.h"
#include "common/mmdevice/maps/device_mgr.h"
#include "common/processor/core/decode/decoder.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/processor.h"
#include "common/tcl/core/triggers.h"
#include "common/utils/cmdline_options.h"
#include "core_config_fixture.h"
#include "cyclesim/core/core_state.h"

namespace core_test {
namespace {

// As plain text in a Tcl list this name would split into three words, and "[c]" would be run as a
// command if evaluated. The expected lists below hold it as the single braced word {a {b} [c]}.
const char* const kMachine = "a {b} [c]";
constexpr uint64_t kPC = 0x2000;

// Encodes or ra,rs,rb with the record bit clear: primary opcode 31, the three registers, extended
// opcode 444. Or(31, 31, 31) gives 0x7FFFFB78.
uint32_t Or(uint32_t rs, uint32_t ra, uint32_t rb) { return 31u << 26 | rs << 21 | ra << 16 | rb << 11 | 444u << 1; }

// Binds one Tcl procedure to all four events and lets each test commit a single record at a time.
// The procedure appends its argument count and first argument to a global list, so a test reads
// back both how often and with what it was called.
class CoreTriggersTest : public CoreConfigTest {
 protected:
  void SetUp() override {
    CoreConfigTest::SetUp();
    machine_ = sim_.machine(kMachine);
    ASSERT_NE(machine_, nullptr);
    const int major = DeviceMgr__GetDeviceMajorNum(machine_->devices, "Processor");
    auto* p = static_cast<ProcessorState*>(DeviceMgr__GetDevice(machine_->devices, major, 0));
    ASSERT_NE(p, nullptr);
    thread_ = &p->threads[0];
    interp_ = Sim_Globals.interp;
    Tcl_Eval(interp_, "set ::calls {}; proc core_trig {args} { lappend ::calls [llength $args] [lindex $args 0] }");
    for (const char* e : {"BRANCH_SELF", "NOOP", "ATTN", "THREAD_STALL"}) ASSERT_EQ(Assoc_Trigger_Set(e, "core_trig"), 1);
  }
  void TearDown() override {
    // The bindings are removed before the machine goes, and the null check covers a SetUp that
    // ended before the machine was made.
    for (const char* e : {"BRANCH_SELF", "NOOP", "ATTN", "THREAD_STALL"}) Assoc_Trigger_Clear(e);
    if (machine_) Machine_Quit(machine_);
    CoreConfigTest::TearDown();
  }
  // Commits a record of the named instruction; the calls made.
  std::string Commit(const char* name, uint32_t word, uint64_t next_pc) {
    // Emptied before each commit, so an empty result means that no bound event was raised by this
    // record.
    Tcl_Eval(interp_, "set ::calls {}");
    IOPDesc* r = IOPDesc_AllocClear(thread_);
    r->info = InstrInfo_FindExact(InstrInfo_GetTable(0), name);
    EXPECT_NE(r->info, nullptr) << name;
    r->word = word;
    r->replay = 1;
    r->pc = kPC;
    r->next_pc = next_pc;
    CycleCore_commit_triggers(r);
    IOPDesc_Free(r);
    return Tcl_GetVar(interp_, "::calls", TCL_GLOBAL_ONLY);
  }
  GenericMachine* machine_ = nullptr;
  ThreadState* thread_ = nullptr;
  Tcl_Interp* interp_ = nullptr;
};

TEST_F(CoreTriggersTest, SpecialInstructionsRaiseTheirEvents) {
  const std::string where = "sim {a {b} [c]} cpu 0 thread 0 pc 0x0000000000002000";
  // The rows come in pairs around each condition. A branch has to be unconditional and target
  // itself: BO 0x0C returns to the same address but is conditional, and the branch to kPC + 8
  // leaves it. For or, equal registers are not enough, as register 9 raises nothing while 31 does.
  const struct Case {
    const char* label;
    const char* name;
    uint32_t word;
    uint64_t next_pc;
    std::string calls;
  } cases[] = {
      {"b .", "b", 0x48000000, kPC, "1 {BRANCH_SELF}"},
      {"bc always to itself", "bc", 0x42800000, kPC, "1 {BRANCH_SELF}"},
      {"bc BO 0x0C to itself", "bc", 0x41800000, kPC, ""},
      {"b elsewhere", "b", 0x48000008, kPC + 8, ""},
      {"or 31,31,31", "or", Or(31, 31, 31), kPC + 4, "1 {NOOP reg 31}"},
      {"or 9,9,9", "or", Or(9, 9, 9), kPC + 4, ""},
      {"or 10,10,11", "or", Or(10, 10, 11), kPC + 4, ""},
  };
  for (const Case& k : cases) {
    std::string want = k.calls;
    if (!want.empty()) {
      // "1 {EVENT rest}": one argument, the event's words.
      const std::string event = want.substr(3, want.find_first_of(" }", 3) - 3);
      // For "1 {NOOP reg 31}" the event is the 4 characters from position 3 and the rest is 15 - 4
      // - 4 = 7 characters, " reg 31". The name is cut out because the procedure receives the
      // event's words without it.
      const std::string rest = want.substr(3 + event.size(), want.size() - 4 - event.size());
      want = "1 {" + where + rest + "}";
    }
    EXPECT_EQ(Commit(k.name, k.word, k.next_pc), want) << k.label;
  }
}

TEST_F(CoreTriggersTest, AttnEventStopAndStall) {
  const std::string where = "sim {a {b} [c]} cpu 0 thread 0 pc 0x0000000000002000";
  ProcessorState* p = thread_->processor;
  p->options[PROC_OPT_ATTN_STOP] = 0;
  p->options[PROC_OPT_ATTN_STALL] = 0;
  p->HID0.value = 0;
  EXPECT_EQ(Commit("attn", 0x00000200, kPC + 4), "");
  // Attention raises its event when this HID0 bit is set; the same commit with HID0 at 0 gave no
  // call just before.
  p->HID0.value = 1ull << 32;
  EXPECT_EQ(Commit("attn", 0x00000200, kPC + 4), "1 {" + where + "}");
  // Stop on attention asks for the stop of reason 0x40000.
  p->options[PROC_OPT_ATTN_STOP] = 1;
  Sim_Start();
  Commit("attn", 0x00000200, kPC + 4);
  EXPECT_NE(Sim_StopWord & SIM_STOP_ATTN, 0u);
  Sim_Start();
  p->options[PROC_OPT_ATTN_STOP] = 0;
  // Stall on attention stalls the thread with its event.
  p->HID0.value = 0;
  // With HID0 back at 0 the attention event stays silent, so the one recorded call is the stall's,
  // whose words include mcm and lack a pc.
  p->options[PROC_OPT_ATTN_STALL] = 1;
  // Set to running first, so the stalled state checked below is the work of this commit.
  thread_->run_state = RUN_STATE_RUNNING;
  EXPECT_EQ(Commit("attn", 0x00000200, kPC + 4), "1 {sim {a {b} [c]} mcm 0 cpu 0 thread 0}");
  EXPECT_EQ(thread_->run_state, RUN_STATE_STALLED);
  p->options[PROC_OPT_ATTN_STALL] = 0;
}

}  // namespace
}  // namespace core_test
