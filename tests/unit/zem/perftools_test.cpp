// The chip's performance-tool service, called as the RTAS dispatcher calls
// it: argument words, a record buffer in guest memory, and the argument
// words written back to the guest when the call fails.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/processor/config/mcm_record.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/processor.h"
#include "common/utils/debug_flags.h"
#include "tests/support/machine_rig.h"
#include "tests/support/message_capture.h"
#include "tests/unit/zem/zem_test_support.h"
#include "zem/chip/perfmon/perfmon.h"
#include "zem/chip/vorn_chip.h"

using pell_test::DebugFlagsOn;
using pell_test::MachineRig;
using pell_test::MessageCapture;
using zem_test::ChipAccess;

namespace {

constexpr uint64_t kArgs = 0x20000;    // the RTAS argument buffer: token, nargs, nret, then the words
constexpr uint64_t kBuffer = 0x21000;  // the service's records
constexpr uint64_t kBit25 = 0x2000000;

struct Record {
  uint16_t processor, spe;
  int16_t signal;
  uint8_t bus_word, last;
};

class ToolsRig : public MachineRig {
 public:
  ToolsRig() : MachineRig("m", {{"processor/chip_version", "DD3.0"}}), access_(machine()->mcms[0]) {
    thread()->GPR[3].value = kArgs;
    IOPDesc_Init(&record_, thread());
  }
  ThreadState* thread() const { return &cpu()->threads[0]; }
  ZEM_VORN* chip() const { return machine()->mcms[0]->chip; }
  SPUComplexData* mfc(int spe) const { return chip()->spes[spe].mfc; }

  void put(const std::vector<Record>& records) {
    uint64_t at = kBuffer;
    for (const Record& r : records) {
      access_.write(at, 4, (uint64_t{r.processor} << 16) | r.spe);
      access_.write(at + 4, 4,
                    (uint64_t{static_cast<uint16_t>(r.signal)} << 16) | (uint64_t{r.bus_word} << 8) | r.last);
      at += 8;
    }
  }
  Record get(int i) {
    uint64_t w0 = 0, w1 = 0;
    access_.read(kBuffer + 8ull * i, 4, &w0);
    access_.read(kBuffer + 8ull * i + 4, 4, &w1);
    return {static_cast<uint16_t>(w0 >> 16), static_cast<uint16_t>(w0), static_cast<int16_t>(w1 >> 16),
            static_cast<uint8_t>(w1 >> 8), static_cast<uint8_t>(w1)};
  }
  // The words of the guest's argument buffer, from the first argument on.
  uint32_t guest_arg(int i) {
    uint64_t v = 0;
    access_.read(kArgs + 12 + 4ull * i, 4, &v);
    return static_cast<uint32_t>(v);
  }

  // The call with (subfunction, enable, length) over the buffer; the status.
  int32_t call(int32_t subfunction, int32_t enable, int32_t length, uint64_t buffer = kBuffer) {
    args_ = {subfunction, enable, static_cast<int32_t>(buffer >> 32), static_cast<int32_t>(buffer), length};
    for (int i = 0; i < 5; i++) access_.write(kArgs + 12 + 4ull * i, 4, 0xAAAAAAAAu);
    int32_t status = 12345;
    EXPECT_EQ(ZEM_RTAS_PerfTools(thread(), &record_, args_.data(), 5, &status), 1);
    return status;
  }
  std::vector<int32_t> args_;

 private:
  ChipAccess access_;
  IOPDesc record_{};
};

bool operator==(const Record& a, const Record& b) {
  return a.processor == b.processor && a.spe == b.spe && a.signal == b.signal && a.bus_word == b.bus_word &&
         a.last == b.last;
}

uint64_t Field(uint64_t value, int hi, int lo) { return (value >> lo) & ((1ull << (hi - lo + 1)) - 1); }

TEST(ZemPerfTools, TheArgumentWordsAndTheirFaults) {
  struct Case {
    const char* what;
    int32_t subfunction, enable, length;
    int32_t status;
    int word;        // the argument word that marks the fault, -1 for none
    int32_t marked;  // its value afterwards
  } cases[] = {
      {"reset, length not a multiple of 8", 1, 0, 12, -3, 4, -1},
      {"reset, no records", 1, 0, 0, 0, -1, 0},
      {"activate, length not a multiple of 8", 2, 0, 7, -3, 4, -1},
      {"deactivate, negative length", 3, 0, -8, 0, -1, 0},
      {"unknown subfunction", 9, 0, 0, -3, 0, -1},
      {"bad passthrough flag", 2, 3, 0, -3, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ToolsRig rig;
    EXPECT_EQ(rig.call(c.subfunction, c.enable, c.length), c.status);
    if (c.word >= 0) {
      EXPECT_EQ(rig.args_[c.word], c.marked);
    }
    // A failure writes every argument word back to the guest; a success none.
    for (int i = 0; i < 5; i++)
      EXPECT_EQ(rig.guest_arg(i), c.status == 0 ? 0xAAAAAAAAu : static_cast<uint32_t>(rig.args_[i])) << i;
  }
}

TEST(ZemPerfTools, ResetClearsTheMonitorOfEachNamedThread) {
  ToolsRig rig;
  ZEM_Perfmon* pm = rig.chip()->perfmon;
  PerfCtrs_Attach(pm, 4, 1, 0);
  pm->signals[4].total = 5;
  rig.put({{0, 0, 0, 0, 0}});
  EXPECT_EQ(rig.call(1, 0, 8), 0);
  EXPECT_EQ(pm->signals[4].attached, 0u);
  EXPECT_EQ(pm->signals[4].total, 0u);
}

TEST(ZemPerfTools, PassthroughSetsAndClearsBit25OfEverySpe) {
  ToolsRig rig;
  ASSERT_GT(rig.chip()->number_of_spes, 1);
  DebugFlagsOn rtas({DEBUG_RTAS});
  MessageCapture capture;
  EXPECT_EQ(rig.call(2, 1, 0), 0);
  for (int s = 0; s < rig.chip()->number_of_spes; s++) EXPECT_NE(rig.mfc(s)->SBI_PMCR & kBit25, 0u) << s;
  EXPECT_TRUE(capture.contains("RTAS zorva_drelk_perftools passthru enable")) << capture.text();
  EXPECT_TRUE(capture.contains("RTAS zorva_drelk_perftools, subfunc = 2")) << capture.text();
  EXPECT_EQ(rig.call(3, 0, 0), 0);  // 0 leaves the bit
  EXPECT_NE(rig.mfc(0)->SBI_PMCR & kBit25, 0u);
  EXPECT_EQ(rig.call(3, 2, 0), 0);
  for (int s = 0; s < rig.chip()->number_of_spes; s++) EXPECT_EQ(rig.mfc(s)->SBI_PMCR & kBit25, 0u) << s;
}

TEST(ZemPerfTools, RecordsAndTheFieldsTheyMark) {
  struct Case {
    const char* what;
    Record in;
    int32_t status;
    Record out;  // the record in the guest's buffer afterwards
  } cases[] = {
      {"accepted, SPE beyond the chip's", {0, 100, 35, 1, 7}, 0, {0, 100, 35, 1, 7}},
      {"accepted negative", {0, 0, -6615, 9, 7}, 0, {0, 0, -6615, 9, 7}},
      {"programming with a bus word it does not allow", {0, 1, 52, 4, 7}, -3, {0, 1, 52, 255, 7}},
      {"-53 on bus word 1", {0, 1, -53, 1, 7}, -3, {0, 1, -53, 255, 7}},
      {"programming with the SPE beyond the chip's", {0, 8, 41, 1, 7}, -3, {0, 0xFFFF, 41, 1, 7}},
      {"both at fault", {0, 9, 51, 2, 7}, -3, {0, 0xFFFF, 51, 255, 7}},
      {"neither accepted nor programming", {0, 0, 99, 1, 7}, -3, {0, 0, -1, 1, 7}},
      {"no such processor", {5, 0, 35, 1, 7}, -3, {0xFFFF, 0, 35, 1, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ToolsRig rig;
    std::vector<uint64_t> before;
    for (int s = 0; s < rig.chip()->number_of_spes; s++)
      before.insert(before.end(), {rig.mfc(s)->SBI_PMCR, rig.mfc(s)->DMAC_PMCR, rig.mfc(s)->SPU_trace_sel});
    rig.put({c.in});
    EXPECT_EQ(rig.call(2, 0, 8), c.status);
    EXPECT_TRUE(rig.get(0) == c.out);
    std::vector<uint64_t> after;
    for (int s = 0; s < rig.chip()->number_of_spes; s++)
      after.insert(after.end(), {rig.mfc(s)->SBI_PMCR, rig.mfc(s)->DMAC_PMCR, rig.mfc(s)->SPU_trace_sel});
    EXPECT_EQ(after, before);
  }
}

TEST(ZemPerfTools, AMissingProcessorEndsTheStepAndTheLastRecordDecides) {
  ToolsRig rig;
  rig.put({{0, 0, 99, 1, 0}, {0, 0, 35, 1, 0}});
  EXPECT_EQ(rig.call(2, 0, 16), 0);  // the failed first record is not the result
  EXPECT_EQ(rig.get(0).signal, -1);

  const Record later = {0, 0, 41, 1, 0};
  rig.put({{0, 0, 35, 1, 0}, {3, 0, 35, 1, 0}, later});
  const uint64_t trace_sel = rig.mfc(0)->SPU_trace_sel;
  EXPECT_EQ(rig.call(2, 0, 24), -3);
  EXPECT_EQ(rig.get(1).processor, 0xFFFF);
  EXPECT_TRUE(rig.get(2) == later);
  EXPECT_EQ(rig.mfc(0)->SPU_trace_sel, trace_sel);
}

TEST(ZemPerfTools, ProgrammingTheSpeRegisters) {
  // The Part's fields, least significant bit 0, by SPE parity.
  struct Case {
    int16_t signal;
    uint8_t bus_word;
    int spe;
    uint64_t sbi_field_a;  // SBI_PMCR bits 43..36 (41) or 43..40 / 35..32 (51, 52, 53)
    int a_hi, a_lo;
    uint64_t select;  // SBI_PMCR bits 27..25
  } cases[] = {
      {41, 4, 0, 0xFF, 43, 36, 3}, {41, 1, 1, 0xFF, 43, 36, 5}, {-41, 4, 1, 0xFF, 35, 28, 5},
      {51, 1, 0, 0xF, 35, 32, 3},  {-51, 4, 0, 0xF, 43, 40, 3}, {52, 1, 1, 0xF, 43, 40, 5},
      {-53, 4, 2, 0xF, 43, 40, 3}, {53, 1, 3, 0xF, 43, 40, 5},  {-54, 4, 3, 0xF, 35, 32, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.signal) + " bus word " + std::to_string(c.bus_word) + " SPE " +
                 std::to_string(c.spe));
    ToolsRig rig;
    rig.put({{0, static_cast<uint16_t>(c.spe), c.signal, c.bus_word, 0}});
    ASSERT_EQ(rig.call(2, 0, 8), 0);
    const uint64_t sbi = rig.mfc(c.spe)->SBI_PMCR;
    EXPECT_EQ(Field(sbi, c.a_hi, c.a_lo), c.sbi_field_a) << std::hex << sbi;
    EXPECT_EQ(Field(sbi, 27, 25), c.select) << std::hex << sbi;
    ASSERT_EQ(rig.call(3, 0, 8), 0);
    const uint64_t off = rig.mfc(c.spe)->SBI_PMCR;
    EXPECT_EQ(Field(off, c.a_hi, c.a_lo), 0u) << std::hex << off;
    EXPECT_EQ(Field(off, 27, 25), 0u) << std::hex << off;
  }

  // The other registers, and the rows' single bits.
  ToolsRig rig;
  const struct {
    int16_t signal;
    uint8_t bus_word;
    uint64_t SPUComplexData::*reg;
    uint64_t mask, want;
  } others[] = {
      {41, 1, &SPUComplexData::SPU_trace_sel, 0xFFFFFFFF, 0x1000},
      {41, 4, &SPUComplexData::SPU_trace_sel, 0xFFFFFFFF, 0x10},
      {41, 1, &SPUComplexData::PM_aux0, 1ull << 15, 1ull << 15},
      {51, 1, &SPUComplexData::PM_aux1, 3ull << 28, 2ull << 28},
      {51, 4, &SPUComplexData::PM_aux1, 3ull << 28, 1ull << 28},
      {51, 1, &SPUComplexData::SMM_HID, 1ull << 40, 1ull << 40},
      {52, 1, &SPUComplexData::DMAC_PMCR, 1ull << 23, 1ull << 23},
      {-53, 4, &SPUComplexData::DMAC_PMCR, 1ull << 22, 1ull << 22},
      {53, 1, &SPUComplexData::SBI_PMCR, (3ull << 15) | 0x80, 0x80},
      {-54, 4, &SPUComplexData::SBI_PMCR, (3ull << 15) | 0x80, 1ull << 15},
      {41, 1, &SPUComplexData::SBI_PMCR, 0xFFFFFFFF, 0x7FB},  // SPE 0, even
  };
  for (const auto& o : others) {
    SCOPED_TRACE(std::to_string(o.signal) + " bus word " + std::to_string(o.bus_word));
    rig.put({{0, 0, o.signal, o.bus_word, 0}});
    ASSERT_EQ(rig.call(2, 0, 8), 0);
    EXPECT_EQ(rig.mfc(0)->*o.reg & o.mask, o.want);
    ASSERT_EQ(rig.call(3, 0, 8), 0);
    EXPECT_EQ(rig.mfc(0)->*o.reg & o.mask, 0u);
  }
}

TEST(ZemPerfTools, ABufferPastGuestMemoryFailsCleanly) {
  ToolsRig rig;
  const uint64_t nowhere = 0x7F000000;
  for (int32_t subfunction : {1, 2}) {
    SCOPED_TRACE(subfunction);
    EXPECT_EQ(rig.call(subfunction, 0, 64, nowhere), -3);
    EXPECT_EQ(rig.args_[2], -1);
    EXPECT_EQ(rig.args_[3], -1);
    EXPECT_EQ(rig.guest_arg(2), 0xFFFFFFFFu);
  }
}

}  // namespace
