// What the MFC's unit tests share: SPE 0's register areas on a one-chip
// machine, the proxy command sequence of its problem-state registers, the
// SPU's commands as its MFC_Cmd channel hands them over, and the DMA job's
// passes run until it would sleep.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "common/mmdevice/maps/memory_map.h"
#include "tests/support/machine_rig.h"
#include "tests/unit/zem/zem_test_support.h"
#include "zem/apu/apu_record.h"
#include "zem/chip/mfc/mfc_dmaq.h"
#include "zem/chip/vorn_chip.h"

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

// An SPU command: the MFC_Cmd slot the SPU's wrch takes, then the
// parameter block handed to the MFC.
inline bool SubmitSpuCommand(SPUComplexData* m, const Command& c) {
  MFC_CmdParams p{};
  MFC_ResetCmdParams(&p, true);
  p.lsa = c.lsa;
  p.ea = c.ea;
  p.size = static_cast<uint16_t>(c.size);
  p.tag = static_cast<uint16_t>(c.tag);
  p.command = c.opcode;
  p.spu = m->spe_number;
  m->spu->channel[21].count -= 1;
  return MFC_SPUCommandWrite(m, &p) == 1;
}

// Runs the DMA job's passes until it would sleep.
inline void DrainDmaJob(SPUComplexData* m) {
  int progress = 0;
  int idle = 0;
  for (int pass = 0; pass < 1000; ++pass) {
    const int result = DMAQ_Iterate(m, &progress);
    idle = result == 1 ? idle + 1 : 0;
    if (result == 0 || idle == 2) return;
  }
  ADD_FAILURE() << "the DMA job never went idle";
}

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
  bool submit_spu(const Command& c) { return SubmitSpuCommand(mfc(), c); }
  void drain() { DrainDmaJob(mfc()); }
  // The machine's first PowerPC thread, and its memory client.
  ThreadState* thread() const { return &rig_.cpu(0)->threads[0]; }
  MemoryClient* thread_client() const { return Thread_MemoryClient(thread()); }
  GenericMachine* machine() const { return rig_.machine(); }
  // Runs the machine's scheduler until that many ticks have passed.
  void Run(uint64_t ticks) { pell_test::RunTicks(machine(), ticks); }

 private:
  pell_test::MachineRig rig_;
  ChipAccess io_;
};

}  // namespace zem_test
