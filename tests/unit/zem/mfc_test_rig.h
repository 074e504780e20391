// What the MFC's unit tests share: SPE 0's register areas on a one-chip
// machine, and the proxy command sequence of its problem-state registers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "tests/support/machine_rig.h"
#include "tests/unit/zem/zem_test_support.h"
#include "zem/vorn_chip.h"

namespace zem_test {

constexpr uint64_t kBase = 0x20000000000ull;
constexpr uint64_t kProblem = kBase + 0x40000;  // SPE 0
constexpr uint64_t kPriv2 = kBase + 0x60000;
constexpr uint64_t kPriv1 = kBase + 0x400000;

struct Command {
  uint32_t lsa;
  uint64_t ea;
  uint32_t size;
  uint32_t tag;
  uint32_t opcode;
};

class MfcRig {
 public:
  explicit MfcRig(const pell_test::Keys& keys = {}) : rig_("m", keys), io_(rig_.machine()->mcms[0]) {}
  SPUComplexData* mfc() const { return rig_.machine()->mcms[0]->chip->spes[0].mfc; }
  uint64_t read(uint64_t address, int length) {
    uint64_t v = 0;
    EXPECT_EQ(io_.read(address, length, &v), 1) << std::hex << address;
    return v;
  }
  void write(uint64_t address, int length, uint64_t value) {
    EXPECT_EQ(io_.write(address, length, value), 1) << std::hex << address;
  }
  // The five argument writes in order, then the status read.
  uint32_t submit(const Command& c) {
    write(kProblem + 0x3004, 4, c.lsa);
    write(kProblem + 0x3008, 8, c.ea);
    write(kProblem + 0x3010, 4, (static_cast<uint64_t>(c.size) << 16) | c.tag);
    write(kProblem + 0x3014, 4, c.opcode);
    return static_cast<uint32_t>(read(kProblem + 0x3014, 4));
  }

 private:
  pell_test::MachineRig rig_;
  ChipAccess io_;
};

}  // namespace zem_test
