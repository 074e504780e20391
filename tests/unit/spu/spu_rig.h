// A machine with a Caldrin chip whose SPUs the SPU tests drive directly.
#pragma once

#include <cstdint>
#include <cstring>

#include "common/processor/config/mcm_record.h"
#include "common/utils/guest_endian.h"
#include "tests/support/machine_rig.h"
#include "zem/apu/apu_record.h"
#include "zem/chip/vorn_chip.h"

namespace spu_test {

class SpuRig : public pell_test::MachineRig {
 public:
  explicit SpuRig(const pell_test::Keys& keys = {{"vorn/number_of_spes", "2"}}) : MachineRig("m", keys) {}
  APU_t* apu(int spe = 0, int mcm = 0) const {
    if (!machine() || mcm >= machine()->mcm_count) return nullptr;
    const ZEM_VORN* chip = machine()->mcms[mcm]->chip;
    return chip && spe < chip->number_of_spes ? chip->spes[spe].spu : nullptr;
  }
};

// Words into the local store, big-endian, from an address on.
inline void PutWords(APU_t* apu, uint32_t address, std::initializer_list<uint32_t> words) {
  for (uint32_t w : words) {
    guest::st32(&apu->ls[address], w);
    address += 4;
  }
}

inline uint32_t Word(const APU_t* apu, int reg, int slot) { return guest::ld32(&apu->reg[reg][4 * slot]); }
inline void SetWords(APU_t* apu, int reg, uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) {
  guest::st32(&apu->reg[reg][0], w0);
  guest::st32(&apu->reg[reg][4], w1);
  guest::st32(&apu->reg[reg][8], w2);
  guest::st32(&apu->reg[reg][12], w3);
}

}  // namespace spu_test
