// What a memory controller writes into the event stream, read back the way
// an outside reader sees it: the MU_READ and MU_WRITE records of its queues
// with the source, address and length at their offsets, and the tracking
// notes of a read and a write in the order of their road.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/machines/machine/generic_machine.h"
#include "common/machines/record/machine_record.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/core/emitter/emitter.h"
#include "common/tsim/src/tsim.h"
#include "cyclesim/bus/bus_ioc.h"
#include "cyclesim/memory/mu_model.h"
#include "tests/support/attached_reader.h"
#include "tests/support/sim_startup.h"
#include "tools/emit_reader/emit_data.h"
#include "tools/emit_reader/emit_reader.h"
#include "zem/chip/ioc/ioc.h"
#include "zem/chip/vorn_chip.h"

namespace {

class MuRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    // A crossbar: each transfer is one hop, whatever the ring positions.
    machine_ = sim_.machine("murec", {{"bus/type", "x-bar"}, {"dram/type", "DDR2"}});
    ASSERT_NE(machine_, nullptr);
    ASSERT_EQ(sim_.eval("ereader expect 1"), TCL_OK);
    ASSERT_TRUE(reader_.attach());
    ASSERT_EQ(emitter_ready(), 1);
    for (const char* tag : {"Transaction", "MU_READ", "MU_WRITE"})
      ASSERT_EQ(sim_.eval(std::string("simemit set ") + tag + " 1"), TCL_OK);
  }
  uint64_t next() const { return reader_.next(); }
  template <typename T>
  T at(uint64_t seq, size_t offset) const {
    return reader_.at<T>(seq, offset);
  }
  std::string text(uint64_t seq, size_t offset, size_t size) const { return reader_.text(seq, offset, size); }

  // One transfer of the chip's I/O controller, run to its end.
  void Transfer(bool write, uint64_t pa) {
    static volatile uint32_t stop;
    static MuRecords* self;
    static bool w;
    static uint64_t a;
    self = this;
    w = write;
    a = pa;
    stop = 0;
    job_new(machine_->sim, "requester", nullptr, [](void*) {
      std::vector<uint8_t> bytes(128, 0x77);
      Bus_ioc_transfer(self->machine_->mcms[0]->chip->ioc, w ? 1 : 0, a, bytes.data(), 128);
    }, nullptr);
    job_new(machine_->sim, "watchdog", nullptr, [](void*) {
      current_delay_ticks(1000000);
      stop = 1;
    }, nullptr);
    tsim_run(machine_->sim, &stop);
  }

  struct Seen {
    std::vector<uint64_t> queue_records;  // sequence numbers of MU_READ / MU_WRITE
    std::vector<std::string> notes;       // the memory unit's tracking notes
  };
  Seen Scan(uint64_t from, uint8_t tag) const {
    Seen s;
    for (uint64_t seq = from; seq < next(); ++seq) {
      const uint8_t t = at<uint8_t>(seq, 0);
      if (t == tag) s.queue_records.push_back(seq);
      if (t == TAG_TRANSACTION && text(seq, 156, 32) == "MU") s.notes.push_back(text(seq, 188, 64));
    }
    return s;
  }

  pell_test::Simulator sim_;
  GenericMachine* machine_ = nullptr;
  pell_test::AttachedReader reader_;
};

TEST_F(MuRecords, QueueRecordsAndTrackingNotesOfAWriteAndARead) {
  struct Case {
    bool write;
    uint8_t tag;
    std::vector<std::string> notes;
  };
  const Case cases[] = {
      {true, TAG_MU_WRITE, {"DRAM start", "CMD-OUT", "DRAM done"}},
      {false, TAG_MU_READ,
       {"DRAM start", "CMD-OUT", "Data enters out buffers", "Exit out buffer", "Data sent to bus", "DRAM done"}},
  };
  const uint64_t pa = machine_->memory_start + 0x4000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.write ? "write" : "read");
    const uint64_t from = next();
    Transfer(c.write, pa);
    const Seen s = Scan(from, c.tag);
    ASSERT_EQ(s.queue_records.size(), 1u);
    const uint64_t seq = s.queue_records[0];
    EXPECT_EQ(at<uint16_t>(seq, 104), MU_SRC_BUS);
    EXPECT_EQ(at<uint64_t>(seq, 112), pa);
    EXPECT_EQ(at<int32_t>(seq, 120), 128);
    EXPECT_EQ(s.notes, c.notes);
    // The other queue's record is not written.
    EXPECT_TRUE(Scan(from, c.write ? TAG_MU_READ : TAG_MU_WRITE).queue_records.empty());
  }
}

}  // namespace
