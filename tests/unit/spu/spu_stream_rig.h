// A Caldrin machine whose event stream waits for one reader attached in this
// process, with the record tags a test names turned on, the records written
// since then and the fields read out of them.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "common/common/runtime/sim_stop.h"
#include "common/machines/machine/generic_machine.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/core/emitter/emitter.h"
#include "tests/support/sim_startup.h"
#include "tools/emit_reader/emit_reader.h"
#include "zem/apu/apusim/spu_state.h"
#include "zem/chip/vorn_chip.h"

namespace spu_test {

class SpuStreamRig : public ::testing::Test {
 protected:
  // Makes the machine `name` with two SPEs, attaches the reader, turns the
  // tags on and takes SPE 1's SPU.
  void Open(const char* name, std::initializer_list<const char*> tags) {
    saved_stop_ = Sim_StopWord;
    Sim_StopWord = 0;
    machine_ = sim_.machine(name, {{"cpus", "1"}, {"vorn/number_of_spes", "2"}});
    ASSERT_NE(machine_, nullptr);
    ASSERT_EQ(sim_.eval("ereader expect 1"), TCL_OK);
    index_ = EMIT_AttachReader(getpid(), &control_, 0, 0);
    ASSERT_GE(index_, 0);
    ASSERT_EQ(emitter_ready(), 1);
    for (const char* tag : tags) ASSERT_EQ(sim_.eval(std::string("simemit set ") + tag + " 1"), TCL_OK) << tag;
    apu_ = machine_->mcms[0]->chip->spes[1].spu;
    ASSERT_NE(apu_, nullptr);
    first_ = control_.rData->next_write;
  }
  void TearDown() override {
    if (index_ >= 0 && control_.rData) EMIT_Quit(&control_, index_, 0);
    Sim_StopWord = saved_stop_;
  }
  // The records written since the set-up.
  std::vector<const emit_data*> records() const {
    std::vector<const emit_data*> out;
    for (uint64_t seq = first_; seq < control_.rData->next_write; ++seq)
      out.push_back(&control_.eData[EMIT_RING_INDEX(seq)]);
    return out;
  }
  // Those of them with the tag `tag`.
  std::vector<const emit_data*> records(int tag) const {
    std::vector<const emit_data*> out;
    for (const emit_data* e : records())
      if (e->tag == tag) out.push_back(e);
    return out;
  }
  template <typename T>
  static T At(const emit_data* e, int offset) {
    T v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(e) + offset, sizeof v);
    return v;
  }
  static std::string Text(const emit_data* e, int offset, size_t most) {
    const char* at = reinterpret_cast<const char*>(e) + offset;
    return std::string(at, strnlen(at, most));
  }

  pell_test::Simulator sim_;
  GenericMachine* machine_ = nullptr;
  APU_t* apu_ = nullptr;
  eControl control_{};
  int index_ = -1;
  uint64_t first_ = 0;
  uint32_t saved_stop_ = 0;
};

}  // namespace spu_test
