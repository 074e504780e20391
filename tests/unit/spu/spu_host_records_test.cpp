// The host services' records as a reader attached in this process reads
// them: the annotation of a text (90), the performance counters (94) and a
// pipe unit's record (95), written by a program the SPU runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/common/runtime/sim_stop.h"
#include "common/machines/machine/generic_machine.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/core/emitter/emitter.h"
#include "tests/support/sim_startup.h"
#include "tests/unit/spu/spu_rig.h"
#include "tests/unit/spu/spu_stream_rig.h"
#include "tests/unit/spu/spu_words.h"
#include "tools/emit_reader/emit_reader.h"
#include "zem/apu/apusim/spu_state.h"
#include "zem/chip/vorn_chip.h"

using namespace spu_test;

namespace {

class SpuHostRecords : public SpuStreamRig {
 protected:
  void SetUp() override { Open("hr", {"Apu_Annotations", "Apu_Perf"}); }
};

uint32_t Service(uint32_t code) { return RR("mtspr", 3, 4, code); }

}  // namespace

TEST_F(SpuHostRecords, AnnotationPerformanceAndPipeUnit) {
  const std::string text = "a text of more than fifty-nine characters, cut where the record ends it";
  std::memcpy(&apu_->ls[0x400], text.c_str(), text.size() + 1);
  std::memcpy(&apu_->ls[0x480], "SHUF", 5);
  std::memcpy(&apu_->ls[0x490], "XYZ", 4);
  // il $3,0x400; annotate; il $3,0x480; unit; il $3,0x490; unit; perf; stop
  const uint32_t words[] = {RI16("il", 3, 0x400), Service(114), RI16("il", 3, 0x480), Service(100),
                            RI16("il", 3, 0x490), Service(100), Service(99),         0x00002000};
  for (uint32_t i = 0; i < 8; ++i) guest::st32(&apu_->ls[0x200 + 4 * i], words[i]);
  apu_->npc = 0x200;
  apu_->branch_taken = 3;
  apu_->branch_not_taken = 4;
  apu_->nop_inst_count = 5;
  apu_->performance_inst_count = 6;
  apu_->pipeline.performance_cycle_count = 7;
  SPU_EnterRunMode(apu_);
  apu_->step(apu_, 8);
  ASSERT_EQ(apu_->pc, 0x220u);

  const std::vector<const emit_data*> notes = records(90);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0]->cpu, 255);
  EXPECT_EQ(At<uint32_t>(notes[0], 24), 1u);  // the SPE
  EXPECT_EQ(At<uint32_t>(notes[0], 28), 0u);
  EXPECT_EQ(At<uint32_t>(notes[0], 32), 0u);
  EXPECT_EQ(Text(notes[0], 36, 20), "");
  EXPECT_EQ(Text(notes[0], 56, 60), text.substr(0, 59));

  // Only a unit the table names writes its record; XYZ leaves 0 in $3.
  const std::vector<const emit_data*> units = records(95);
  ASSERT_EQ(units.size(), 1u);
  EXPECT_EQ(At<uint32_t>(units[0], 24), 1u);
  EXPECT_EQ(Text(units[0], 28, 16), "SHUF");
  EXPECT_EQ(Word(apu_, 3, 0), 0u);

  const std::vector<const emit_data*> perf = records(94);
  ASSERT_EQ(perf.size(), 1u);
  struct Field {
    int offset;
    uint64_t value;
  };
  const Field fields[] = {{32, 6}, {40, 7}, {48, 5}, {56, 3}, {64, 4}, {72, 0}, {184, 0}};
  EXPECT_EQ(At<uint32_t>(perf[0], 24), 1u);
  for (const Field& f : fields) EXPECT_EQ(At<uint64_t>(perf[0], f.offset), f.value) << f.offset;
}
