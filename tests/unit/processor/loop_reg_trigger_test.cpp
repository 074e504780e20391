// Register triggers: the subcommand language (definition, numbering and
// free slots, listing, enable/disable, errors) and the firing rules, with
// Tcl procedures that record the arguments they receive.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <tcl.h>

#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/registers/reg_override.h"
#include "common/processor/core/registers/reg_trigger.h"
#include "common/processor/core/registers/spr.h"
#include "common/tcl/core/triggers.h"
#include "common/utils/cmdline_options.h"
#include "tests/unit/processor/loop_test_support.h"

namespace {

// The simulator started (its interpreter, the global trigger table), one
// thread record (thread 0 of CPU 0, no MCM) and a procedure `rec` that
// appends its argument list to ::calls.
class TriggerRig {
 public:
  // The simulator is declared before interp_, so it is already constructed when its interpreter is
  // fetched here. The procedure must exist before a trigger naming it fires.
  TriggerRig() : interp_(sim_.interp()), thread_(std::make_unique<ThreadState>()) {
    Tcl_Eval(interp_, "set ::calls {}; proc rec {args} { lappend ::calls $args }");
    record_.thread = thread_.get();
  }
  // Runs before the members are destroyed, so the simulator and its interpreter still exist while
  // the triggers are freed.
  ~TriggerRig() { Reg_Trigger_Desc_Free(trigger_); }
  // A copy would hold the same trigger_ pointer, and the record would be freed twice.
  TriggerRig(const TriggerRig&) = delete;
  TriggerRig& operator=(const TriggerRig&) = delete;

  // "ppc_trig gpr 3 <words>" as the command layer hands it on.
  int run(std::vector<std::string> words, const char* reg = "gpr:3") {
    // The words are a by-value copy, so the command name can be put in front, and the c_str
    // pointers in argv stay valid until the call returns.
    words.insert(words.begin(), "ppc_trig");
    std::vector<const char*> argv;
    for (const std::string& w : words) argv.push_back(w.c_str());
    // Clears the previous text, so result() shows only what this command left.
    Tcl_ResetResult(interp_);
    // Passes the address of trigger_, so the subcommand can create the record at the first
    // definition and store it here.
    return Reg_Trigger_Subcommand(interp_, reg, &trigger_, static_cast<int>(argv.size()), argv.data(), 0);
  }
  std::string result() const { return Tcl_GetStringResult(interp_); }
  // Returns the recorded calls and empties the list, so an expectation sees only what fired since
  // the last look. The text is copied before the second Tcl_Eval replaces the interpreter result,
  // and a command result not yet read is lost as well.
  std::string calls() {
    Tcl_Eval(interp_, "set ::calls");
    std::string s = Tcl_GetStringResult(interp_);
    Tcl_Eval(interp_, "set ::calls {}");
    return s;
  }
  // A null old pointer means that the previous value is not known; the procedure then gets no old
  // argument.
  void write(const uint64_t* old, uint64_t value) { Reg_Trigger_Check_Write(&record_, trigger_, old, value); }
  void read(uint64_t value) { Reg_Trigger_Check_Read(&record_, trigger_, value); }
  Reg_Trigger_Desc* record() const { return trigger_; }
  Tcl_Interp* interp() const { return interp_; }

 private:
  pell_test::Simulator sim_;
  Tcl_Interp* interp_;
  std::unique_ptr<ThreadState> thread_;
  IOPDesc record_{};
  Reg_Trigger_Desc* trigger_ = nullptr;
};

// Deleting leaves an unassigned slot instead of closing the gap, so scripts can go on using the
// numbers they were given. A later definition takes the free slot before the list grows.
TEST(RegTrigger, NumbersStayStableAcrossDeletion) {
  TriggerRig rig;
  ASSERT_EQ(rig.run({"write", "rec"}), TCL_OK);
  EXPECT_EQ(rig.result(), "0");  // the first write trigger on GPR3
  ASSERT_EQ(rig.run({"write", "rec"}), TCL_OK);
  EXPECT_EQ(rig.result(), "1");
  // A number and a kind without a procedure name means delete.
  ASSERT_EQ(rig.run({"id", "0", "write"}), TCL_OK);  // delete trigger 0
  ASSERT_EQ(rig.run({"list", "write"}), TCL_OK);
  EXPECT_EQ(rig.result(),
            "WRITE Trigger List (2 entries):\n"
            "[0]: (WRITE) unassigned\n"
            "[1]: (WRITE) proc 'rec', status enabled\n");
  // Change triggers live in the write list, so this one fills the slot that a plain write trigger
  // left.
  ASSERT_EQ(rig.run({"change", "rec", "0xFF"}), TCL_OK);
  EXPECT_EQ(rig.result(), "0");  // the free slot is reused
}

// Write, match and change triggers share one list and one numbering, while read triggers are
// numbered apart. That is why the match trigger is number 1 and is switched off with the word
// write.
TEST(RegTrigger, ListingShowsEveryKindAndStatus) {
  TriggerRig rig;
  rig.run({"read", "rd"});
  rig.run({"write", "w1"});
  rig.run({"match", "m1", "0x10", "0xF0"});
  rig.run({"change", "c1", "0xFF"});
  rig.run({"id", "1", "disable", "write"});
  ASSERT_EQ(rig.run({}), TCL_OK);  // no words: list
  EXPECT_EQ(rig.result(),
            "READ Trigger List (1 entries):\n"
            "[0]: (READ) proc 'rd', status enabled\n"
            "WRITE Trigger List (3 entries):\n"
            "[0]: (WRITE) proc 'w1', status enabled\n"
            "[1]: (MATCH) proc 'm1', value 0x0000000000000010 mask 0x00000000000000F0, status disabled\n"
            "[2]: (CHANGE) proc 'c1', mask 0x00000000000000FF, status enabled\n");
  // Naming the read kind leaves the write list out of the answer.
  ASSERT_EQ(rig.run({"id", "0", "list", "read"}), TCL_OK);
  EXPECT_EQ(rig.result(), "READ Trigger List (1 entries):\n[0]: (READ) proc 'rd', status enabled\n");
}

// Case does not matter either: R, w, e and d work like the full words. Without a kind, enable and
// disable act on both lists.
TEST(RegTrigger, KeywordsAreTheirFirstLetter) {
  TriggerRig rig;
  rig.run({"R", "rd"});
  rig.run({"w", "wr"});
  rig.run({"disable"});
  EXPECT_EQ(rig.record()->read_enabled.count, 0);
  EXPECT_EQ(rig.record()->write_enabled.count, 0);
  ASSERT_EQ(rig.run({"e"}), TCL_OK);  // enables every read and write trigger
  EXPECT_EQ(rig.record()->read_enabled.count, 1);
  EXPECT_EQ(rig.record()->write_enabled.count, 1);
  rig.run({"d", "w"});
  EXPECT_EQ(rig.record()->read_enabled.count, 1);
  EXPECT_EQ(rig.record()->write_enabled.count, 0);
  rig.run({"enable", "x"});  // another word after enable selects nothing
  EXPECT_EQ(rig.record()->write_enabled.count, 0);
}

// The total of enabled triggers over all registers follows every way a
// trigger is enabled, disabled, deleted or freed: the instruction loop runs
// on without asking the registers while it is 0.
TEST(RegTrigger, EnabledTotalFollowsEveryChange) {
  // The total is global, so the test compares differences from this starting value instead of
  // absolute numbers.
  const int64_t before = Reg_Triggers_Enabled;
  {
    // The inner block ends the rig's life before the last check, which shows that freeing a record
    // also takes its enabled triggers off the total.
    TriggerRig rig;
    rig.run({"read", "rd"});
    rig.run({"write", "w1"});
    rig.run({"change", "c1", "0xFF"});
    EXPECT_EQ(Reg_Triggers_Enabled - before, 3);
    rig.run({"id", "1", "disable", "write"});
    EXPECT_EQ(Reg_Triggers_Enabled - before, 2);
    // Disabling twice must subtract once; otherwise the total could reach 0 while a trigger is
    // still enabled, and the loop would skip it.
    rig.run({"id", "1", "disable", "write"});  // already off
    EXPECT_EQ(Reg_Triggers_Enabled - before, 2);
    rig.run({"disable"});
    EXPECT_EQ(Reg_Triggers_Enabled - before, 0);
    // Enabling without a number also brings back the trigger that was disabled by number, so the
    // total is 3 again and not 2.
    rig.run({"enable"});
    EXPECT_EQ(Reg_Triggers_Enabled - before, 3);
    // Deletion must subtract an enabled trigger just as disabling does.
    rig.run({"id", "0", "write"});  // delete an enabled one
    EXPECT_EQ(Reg_Triggers_Enabled - before, 2);
  }  // the record is freed with its triggers
  EXPECT_EQ(Reg_Triggers_Enabled, before);
}

// A number is refused when its slot was deleted as well as when it lies past the end of the list:
// read trigger 1 is deleted and read trigger 2 never existed, and both give the same text. Write
// slot 1 is deleted too, so it does not count as a match trigger.
TEST(RegTrigger, Errors) {
  struct Case {
    std::vector<std::string> words;
    const char* text;
  } cases[] = {
      {{"id"}, "?ppc_trig: gpr:3 id -- missing trigger number?"},
      {{"id", "zz"}, "?ppc_trig: gpr:3 id zz -- error parsing value 'zz'?"},
      {{"id", "5"}, "?ppc_trig: gpr:3 id 5 -- trigger number is out of range (read:[0..2], write:[0..3])"},
      {{"id", "1", "enable", "read"}, "?ppc_trig: gpr:3 id 1 enable read -- bad trigger number (2 read triggers defined)?"},
      {{"id", "2", "disable", "read"}, "?ppc_trig: gpr:3 id 2 disable read -- bad trigger number (2 read triggers defined)?"},
      {{"id", "2", "read", "p"}, "?ppc_trig: gpr:3 id 2 read -- bad trigger number (2 read triggers defined)?"},
      {{"id", "2", "list", "read"}, "?ppc_trig: gpr:3 id 2 list read -- bad trigger number (2 read triggers defined)?"},
      {{"change", "p", "0xZZ"}, "?ppc_trig: gpr:3 change p -- error parsing mask '0xZZ'?"},
      {{"match", "p"}, "?ppc_trig: gpr:3 match p -- missing match value?"},
      {{"match", "p", "v"}, "?ppc_trig: gpr:3 match p -- error parsing value 'v'?"},
      {{"match", "p", "1", "q"}, "?ppc_trig: gpr:3 match p 1 -- error parsing mask 'q'?"},
      {{"id", "1", "match", "p", "1"}, "?ppc_trig: gpr:3 id 1 match -- trigger is not a match trigger?"},
      {{"xyzzy"}, "?ppc_trig: gpr:3 -- unknown operation 'xyzzy'?"},
  };
  TriggerRig rig;
  // Two read triggers, the second deleted; three write triggers, the second deleted.
  rig.run({"read", "r0"});
  // The deletions leave holes on purpose: read slot 1 and write slot 1 exist but are unassigned,
  // so a lookup has to check more than the length of the list.
  rig.run({"read", "r1"});
  rig.run({"id", "1", "read"});
  rig.run({"write", "w0"});
  rig.run({"write", "w1"});
  rig.run({"write", "w2"});
  rig.run({"id", "1", "write"});
  for (const Case& c : cases) {
    EXPECT_EQ(rig.run(c.words), TCL_ERROR) << c.text;
    EXPECT_EQ(rig.result(), c.text);
  }
  // A failing command changes nothing.
  EXPECT_EQ(rig.record()->read_all.count, 2);
  EXPECT_EQ(rig.record()->write_all.count, 3);
}

// The function returns 0 and stores the number on success, and returns 1 with a message otherwise.
// With a count of 32, 31 is accepted and 32 is refused.
TEST(RegTrigger, ParseNumberOfTheRegister) {
  struct Case {
    std::vector<const char*> argv;
    int status;
    const char* text;
  } cases[] = {
      {{"ppc_trig"}, 1, "?ppc_trig: need gpr index?"},
      {{"ppc_trig", "x"}, 1, "?ppc_trig: invalid gpr number 'x'?"},
      {{"ppc_trig", "32"}, 1, "?ppc_trig: gpr number 32 outside range [0..32]?"},
      {{"ppc_trig", "-1"}, 1, "?ppc_trig: gpr number -1 outside range [0..32]?"},
      {{"ppc_trig", "31"}, 0, ""},
  };
  TriggerRig rig;
  for (const Case& c : cases) {
    Tcl_ResetResult(rig.interp());
    int n = -1;
    EXPECT_EQ(Reg_Trigger_Parse_Number(rig.interp(), "gpr", 32, static_cast<int>(c.argv.size()), c.argv.data(), &n),
              c.status);
    EXPECT_EQ(rig.result(), c.text);
    // The number is checked only on success; the failing cases make no promise about it.
    if (c.status == 0) {
      EXPECT_EQ(n, 31);
    }
  }
}

// Both names go into fixed arrays and are cut to one character less than the array, which leaves
// room for the terminator. Reading them back as C strings would run past the array if the
// terminator were missing.
TEST(RegTrigger, LongNamesAreCutAndTerminated) {
  TriggerRig rig;
  const std::string name(300, 'p');
  ASSERT_EQ(rig.run({"read", name}, std::string(100, 'r').c_str()), TCL_OK);
  // The payload type depends on the kind of trigger; this cast is right only because the first
  // entry of the read list was defined with read.
  auto* payload = static_cast<Reg_Trigger_ReadPayload*>(rig.record()->read_all.head->payload);
  EXPECT_EQ(std::string(payload->procedure), name.substr(0, REG_TRIGGER_PROC_LEN - 1));
  EXPECT_EQ(std::string(rig.record()->name), std::string(REG_TRIGGER_NAME_LEN - 1, 'r'));
}

// ---------------------------------------------------------------------------
// Firing.

TEST(RegTriggerFire, MatchTriggerComparesUnderItsMask) {
  TriggerRig rig;
  rig.run({"match", "rec", "0x10", "0xF0"});
  rig.write(nullptr, 0x1F);
  EXPECT_EQ(rig.calls(),
            "{mcm 0 cpu 0 thread 0 reg gpr:3 val 0x000000000000001F match 0x0000000000000010}");
  rig.write(nullptr, 0x20);
  EXPECT_EQ(rig.calls(), "");
}

// The trigger fires when old and new differ in a bit of the mask 0xFF. From 0x100 to 0x1FF the
// difference is 0xFF, so it fires; from 0x0FF to 0x1FF it is 0x100, which the mask removes.
TEST(RegTriggerFire, ChangeTriggerFiresOnChangedBitsUnderItsMask) {
  struct Case {
    bool known;
    uint64_t old;
    uint64_t value;
    const char* calls;
  } cases[] = {
      {true, 0x100, 0x1FF, "{mcm 0 cpu 0 thread 0 reg gpr:3 val 0x00000000000001FF old 0x0000000000000100}"},
      {true, 0x1FF, 0x1FF, ""},
      {true, 0x0FF, 0x1FF, ""},  // only bits above bit 7 changed
      // A rename-slot write has no old value: the new value under the mask.
      {false, 0, 0x1FF, "{mcm 0 cpu 0 thread 0 reg gpr:3 val 0x00000000000001FF}"},
      {false, 0, 0x100, ""},
  };
  TriggerRig rig;
  rig.run({"change", "rec", "0xFF"});
  // The trigger stays defined through the loop, and calls() empties the list after each write, so
  // the cases do not mix.
  for (const Case& c : cases) {
    rig.write(c.known ? &c.old : nullptr, c.value);
    EXPECT_EQ(rig.calls(), c.calls) << std::hex << c.old << " -> " << c.value;
  }
}

// Triggers run in the order of their numbers, and a disabled one is passed over without affecting
// those behind it. Reads and writes consult separate lists.
TEST(RegTriggerFire, OnlyEnabledTriggersFireInListOrder) {
  TriggerRig rig;
  // Puts its own name in front of the arguments, so the recorded list shows which procedure ran
  // and in what order.
  Tcl_Eval(rig.interp(), "proc other {args} { lappend ::calls [list other {*}$args] }");
  rig.run({"write", "rec"});
  rig.run({"write", "other"});
  rig.run({"read", "rec"});
  uint64_t old = 1;
  rig.write(&old, 2);
  EXPECT_EQ(rig.calls(),
            "{mcm 0 cpu 0 thread 0 reg gpr:3 val 0x0000000000000002 old 0x0000000000000001} "
            "{other mcm 0 cpu 0 thread 0 reg gpr:3 val 0x0000000000000002 old 0x0000000000000001}");
  rig.run({"id", "0", "disable", "write"});
  rig.write(&old, 2);
  EXPECT_EQ(rig.calls(), "{other mcm 0 cpu 0 thread 0 reg gpr:3 val 0x0000000000000002 old 0x0000000000000001}");
  rig.read(7);
  EXPECT_EQ(rig.calls(), "{mcm 0 cpu 0 thread 0 reg gpr:3 val 0x0000000000000007}");
}

// The register name must reach Tcl as a single list element. Pasted into the script as plain text,
// it would split into several words and [exit] would be run as a command.
TEST(RegTriggerFire, ARegisterNameIsOneArgument) {
  TriggerRig rig;
  rig.run({"read", "rec"}, "odd name [exit]");
  rig.read(1);
  EXPECT_EQ(rig.calls(), "{mcm 0 cpu 0 thread 0 reg {odd name [exit]} val 0x0000000000000001}");
}

// The values reported come from the source fields of the instruction record, 0x44, and not from a
// fresh register read. Both sources name GPR4, so its single trigger fires once for each operand.
TEST(RegTriggerFire, ReplayedOperandsFireTheirReadTriggers) {
  TriggerRig rig;
  auto owner = std::make_unique<ThreadState>();
  ThreadState* t = owner.get();
  // A second trigger record that the rig knows nothing of, so the test has to free it itself.
  Reg_Trigger_Desc* gpr4 = nullptr;
  const char* argv[] = {"ppc_trig", "read", "rec"};
  ASSERT_EQ(Reg_Trigger_Subcommand(rig.interp(), "gpr:4", &gpr4, 3, argv, 0), TCL_OK);
  t->GPR[4].trigger = gpr4;

  // Static because the instruction record keeps only a pointer to it; the lambda fills the fields
  // once. The operand format names rA and rB as the sources.
  static const InstrInfo add = [] {
    InstrInfo r{};
    std::strcpy(r.name, "add");
    r.operand_format = "rT,rA,rB";
    r.form = 13;
    r.throughput = 1;
    return r;
  }();
  IOPDesc r{};
  r.thread = t;
  r.info = &add;
  r.word = 0x7C642214;  // add r3,r4,r4
  // These bits mark the source values as already read; only marked operands may fire.
  r.src_ready = IOP_SRC_RA | IOP_SRC_RB;
  r.src_RA = 0x44;
  r.src_RB = 0x44;
  Reg_Trigger_Check_Operands(&r);
  EXPECT_EQ(rig.calls(),
            "{mcm 0 cpu 0 thread 0 reg gpr:4 val 0x0000000000000044} "
            "{mcm 0 cpu 0 thread 0 reg gpr:4 val 0x0000000000000044}");

  // A source not yet read fires nothing.
  r.src_ready = 0;
  Reg_Trigger_Check_Operands(&r);
  EXPECT_EQ(rig.calls(), "");
  Reg_Trigger_Desc_Free(gpr4);
}

// Goes through the normal register write instead of calling the check directly. The subcommand
// gets the address of the trigger field of LR, so the definition attaches itself to the register.
TEST(RegTriggerFire, ARealRegisterWriteFiresThroughTheAccessor) {
  loop_test::Rig machine;
  TriggerRig rig;
  ThreadState* t = machine.thread();
  const char* argv[] = {"ppc_trig", "write", "rec"};
  ASSERT_EQ(Reg_Trigger_Subcommand(rig.interp(), "lr", &t->LR.trigger, 3, argv, 0), TCL_OK);
  t->LR.value = 5;
  // The old value 5 has to be picked up before 6 replaces it. The reported name is lr, from the
  // trigger record, and not the LR passed here.
  Reg64_Write(t->iop, &t->LR, "LR", 6);
  EXPECT_EQ(rig.calls(), "{mcm 0 cpu 0 thread 0 reg lr val 0x0000000000000006 old 0x0000000000000005}");
  // Frees the record and clears the field, so the register does not keep a pointer to freed memory
  // when the machine is torn down.
  Reg_Trigger_Desc_Free(t->LR.trigger);
  t->LR.trigger = nullptr;
}

// Having no procedure bound is not an error and gives 0, the same value as TCL_OK, so only the
// recorded call proves that the procedure ran. The braces in the format make the whole text one
// argument, hence the double braces in the list.
TEST(RegTriggerFire, ThreadEventsReachTheirProcedure) {
  TriggerRig rig;
  EXPECT_EQ(Thread_Fire_Trigger("THREAD_RUN", "{sim %s mcm %d cpu %d thread %d}", "m", 0, 1, 2), 0);  // none bound
  Assoc_Trigger_Set("THREAD_RUN", "rec");
  EXPECT_EQ(Thread_Fire_Trigger("THREAD_RUN", "{sim %s mcm %d cpu %d thread %d}", "m", 0, 1, 2), TCL_OK);
  EXPECT_EQ(rig.calls(), "{{sim m mcm 0 cpu 1 thread 2}}");
}

}  // namespace
