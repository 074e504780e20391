// What the bus writes into the event stream: the Transaction and Bus_Wait
// records read back at their byte offsets by a reader attached in this
// process, and the transaction filter and callback deciding which records
// are written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/machines/record/machine_record.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/core/emitter/emitter.h"
#include "cyclesim/bus/bus_model.h"
#include "cyclesim/bus/bus_trans.h"
#include "tests/support/attached_reader.h"
#include "tests/support/sim_startup.h"
#include "tools/emit_reader/emit_data.h"
#include "tools/emit_reader/emit_reader.h"
#include "tools/trans_id/trans_id.h"

namespace {

// Starts a one-CPU machine in this process, attaches a reader to the event stream and turns on the
// two record kinds under test. Each test notes the reader's next sequence number, triggers bus
// activity, then checks how far that number moved and reads the new records at fixed byte offsets.
// The second test also sets the filter and a Tcl callback through the simulator's interpreter, and
// checks what the callback was handed.
class BusRecords : public ::testing::Test {
 protected:
  // A failed ASSERT here makes GoogleTest skip the test body, so the tests use machine_ and bus_
  // without null checks.
  void SetUp() override {
    machine_ = sim_.machine("busrec", {{"cpus", "1"}});
    ASSERT_NE(machine_, nullptr);
    ASSERT_EQ(sim_.eval("ereader expect 1"), TCL_OK);
    ASSERT_TRUE(reader_.attach());
    ASSERT_EQ(emitter_ready(), 1);
    ASSERT_EQ(sim_.eval("simemit set Transaction 1"), TCL_OK);
    ASSERT_EQ(sim_.eval("simemit set Bus_Wait 1"), TCL_OK);
    bus_ = Bus_Globals.models ? Bus_Globals.models[0] : nullptr;
    ASSERT_NE(bus_, nullptr);
  }
  uint64_t next() const { return reader_.next(); }
  template <typename T>
  T at(uint64_t seq, size_t offset) const {
    return reader_.at<T>(seq, offset);
  }
  std::string text(uint64_t seq, size_t offset, size_t size) const { return reader_.text(seq, offset, size); }

  // Declared before reader_, so it is destroyed after it: members are destroyed in reverse order.
  pell_test::Simulator sim_;
  GenericMachine* machine_ = nullptr;
  pell_test::AttachedReader reader_;
  BusModel* bus_ = nullptr;
};

TEST_F(BusRecords, TransactionAndBusWaitFieldsSitAtTheirOffsets) {
  BusTrans* t = Bus_trans_new(bus_, BUS_CMD_RWITM, 0x12345680, 128, 0, 7, 0, nullptr, nullptr);
  // Taken after the transaction is created, so the step to seq + 1 counts only what the tracking
  // call writes.
  const uint64_t seq = next();
  const std::string long_note(80, 'n');
  Bus_trans_track(t, "a-where-that-is-longer-than-thirty-one", long_note.c_str());
  ASSERT_EQ(next(), seq + 1);
  EXPECT_EQ(at<uint8_t>(seq, 0), TAG_TRANSACTION);
  EXPECT_EQ(at<uint8_t>(seq, 1), 255);
  EXPECT_EQ(at<uint8_t>(seq, 2), 255);
  EXPECT_EQ(at<uint8_t>(seq, 3), 0);
  TRID id;
  // Copied into a local TRID, so its members are read from an aligned object and not through a
  // cast stream pointer.
  std::memcpy(&id, reader_.bytes(seq) + 24, sizeof id);
  EXPECT_EQ(id.major, t->id.major);
  EXPECT_STREQ(id.desc, "RWITM[0x3]");
  EXPECT_EQ(at<uint16_t>(seq, 104), 7);
  EXPECT_EQ(at<uint64_t>(seq, 112), 0x12345680u);
  EXPECT_EQ(at<int32_t>(seq, 120), 128);
  EXPECT_EQ(text(seq, 124, 32), "RWITM");
  // The text fields lie back to back: 124 + 32 = 156 and 156 + 32 = 188. The 38-character place is
  // cut to 31, ending in "than-thi", and the 80-character note to 63, one less than each field's
  // size.
  EXPECT_EQ(text(seq, 156, 32), std::string("a-where-that-is-longer-than-thirty-one").substr(0, 31));
  EXPECT_EQ(text(seq, 188, 64), long_note.substr(0, 63));
  Bus_wait_event(machine_, 42);
  ASSERT_EQ(next(), seq + 2);
  EXPECT_EQ(at<uint8_t>(seq + 1, 0), TAG_BUS_WAIT);
  EXPECT_EQ(at<uint64_t>(seq + 1, 24), 42u);
  Bus_trans_release(t);
}

TEST_F(BusRecords, TheFilterAndTheCallbackChooseTheRecords) {
  ASSERT_EQ(sim_.eval("set ::seen {}\n"
                      "proc busrec_cb {l} { lappend ::seen $l; return $::answer }"),
            TCL_OK);
  // A row with written false and called true is a veto by the callback; both false means the
  // filter dropped the transaction before the callback was asked.
  struct Case {
    const char* pattern;  // none: filter off
    const char* answer;
    uint16_t cmd;
    bool written;
    bool called;
  };
  // The answers 0, no and false suppress the record. An answer that is no boolean, such as maybe,
  // or a callback that fails, still lets it through.
  const Case cases[] = {
      {"RWITM", "1", BUS_CMD_RWITM, true, true},   {"RWITM", "1", BUS_CMD_READ, false, false},
      {nullptr, "0", BUS_CMD_READ, false, true},   {nullptr, "no", BUS_CMD_READ, false, true},
      {nullptr, "false", BUS_CMD_READ, false, true}, {nullptr, "1", BUS_CMD_READ, true, true},
      {nullptr, "maybe", BUS_CMD_READ, true, true}, {nullptr, "[error x]", BUS_CMD_READ, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern ? c.pattern : "-") + "/" + c.answer + "/" + Bus_cmd_name(c.cmd));
    ASSERT_EQ(sim_.eval(c.pattern ? std::string("simemit trans filter pat ") + c.pattern : "simemit trans filter off"),
              TCL_OK);
    ASSERT_EQ(sim_.eval("simemit trans action proc busrec_cb"), TCL_OK);
    // The braces keep Tcl from running "[error x]" while it is being stored.
    ASSERT_EQ(sim_.eval(std::string("set ::seen {}; set ::answer {") + c.answer + "}"), TCL_OK);
    if (std::string(c.answer) == "[error x]") {
      // Returning the stored text would not raise an error, so the procedure itself is replaced.
      // The replacement stays in force, which is why this row comes last.
      ASSERT_EQ(sim_.eval("proc busrec_cb {l} { lappend ::seen $l; error x }"), TCL_OK);
    }
    BusTrans* t = Bus_trans_new(bus_, c.cmd, 0xABC0, 64, 0, 2, 0, nullptr, nullptr);
    const uint64_t seq = next();
    Bus_trans_track(t, "AC", "Reflect");
    EXPECT_EQ(next(), seq + (c.written ? 1 : 0));
    ASSERT_EQ(sim_.eval("llength $::seen"), TCL_OK);
    EXPECT_EQ(sim_.result(), c.called ? "1" : "0");
    if (c.called) {
      // One list of the sixteen words; the description is never run.
      ASSERT_EQ(sim_.eval("set l [lindex $::seen 0]; list [llength $l] [dict get $l src] [dict get $l addr] "
                          "[dict get $l len] [dict get $l desc] [dict get $l where] [dict get $l note] "
                          "[string equal [dict get $l id] {}]"),
                TCL_OK);
      // Sixteen words are eight key and value pairs. The address is hexadecimal without a prefix,
      // the length decimal, and the final 0 says the id is not empty.
      EXPECT_EQ(sim_.result(), std::string("16 2 ABC0 64 ") + Bus_cmd_name(c.cmd) + " AC Reflect 0");
    }
    Bus_trans_release(t);
  }
  ASSERT_EQ(sim_.eval("simemit trans filter off; simemit trans action off"), TCL_OK);
}

}  // namespace
