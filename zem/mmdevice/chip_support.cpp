/*
 * Gives the chip three routines, which it reaches through Zem_Hooks.southbridge once
 * ChipSupport_FillHooks has stored them there. None keeps state of its own: the random state, the
 * channel counts and the register contents live in records the caller passes in. Register accesses
 * split by field id into counted patterns, stored registers and a warning.
 */
#include "zem/mmdevice/chip_support.h"

#include <cstring>

#include "common/mmdevice/maps/field_table.h"
#include "common/utils/sim_error.h"
#include "zem/chip/zem_areas.h"
#include "zem/chip/zem_hooks.h"

uint32_t SBI_NextRandom(uint32_t* state) {
  // A state of 0 stays 0, so the sequence needs a nonzero seed.
  const uint32_t product = *state * 0x2EF1A66Du;  // taken in 32 bits
  *state = product % 0x7FFFFFFFu;
  return *state;
}

int SPU_SetChannelCount(APU_t* apu, uint32_t channel, uint32_t, uint32_t count, uint32_t selector) {
  if (!apu || channel > 127 || selector != 0) return 0;
  apu->channel[channel].count = static_cast<int32_t>(count);
  return 1;
}

namespace {

constexpr uint32_t kMicRegisters = 100;
constexpr uint32_t kMicUndefined = 101;
constexpr uint32_t kMicYregStatus = 102;
constexpr uint32_t kMicFir = 105;

// The access value zero-extended from its size; 0 for any other size.
uint64_t WrittenValue(const FieldAccessFrame* frame) {
  switch (frame->length) {
    case 1: case 2: case 4: case 8: return MMIO_GetValue(frame);
    default: return 0;
  }
}

void ReadRegister(FieldAccessFrame* frame, uint64_t value) {
  switch (frame->length) {
    case 1: case 2: case 4: case 8: MMIO_SetValue(frame, value); break;
    default: break;  // other sizes return nothing
  }
}

// With bits 1-15 and 17-31 of the value clear, the upper word is stored directly. Otherwise bits
// 17-31 are a keep mask for the old top halfword and bits 1-15 are set in it: old top 0x0006 and
// value 0x00020008 give 0x0002 | 0x0008 = 0x000A.
uint64_t FirWrite(uint64_t v, uint64_t old) {
  if ((v & 0xFFFE) == 0 && ((v >> 16) & 0xFFFE) == 0) return v & 0xFFFEFFFE00000000ull;
  return (((((v >> 16) & 0xFFFE & (old >> 48)) | (v & 0xFFFE))) << 48) | (v & 0x0000FFFE00000000ull);
}

}  // namespace

int MIC_RegisterMap_Access(MemMapAccess*, void* context, FieldAccessFrame* frame) {
  auto* resam = static_cast<ResamArea*>(context);
  const uint32_t id = frame->field ? frame->field->id : 0;
  const bool read = frame->permission == FIELD_READ;
  if (id == kMicRegisters || id == kMicYregStatus) {
    if (!read) return 1;  // accepted and ignored
    const uint32_t index = frame->offset / 8;
    uint8_t fill = 0x00;
    if (resam && index < RESAM_READ_COUNTERS) {
      uint32_t& c = resam->read_count[index];
      // Seven reads give zeros and the eighth gives ones and restarts the count. For id 102 the
      // test below turns reads three to seven into ones as well.
      if (c <= 6) {
        ++c;
      } else {
        c = 0;
        fill = 0xFF;
      }
      if (id == kMicYregStatus && c > 2) fill = 0xFF;
    }
    if (frame->data) std::memset(frame->data, fill, frame->length);
    return 1;
  }
  if (resam && id >= RESAM_FIRST_REGISTER && id <= RESAM_LAST_REGISTER && id != kMicUndefined) {
    uint64_t& reg = resam->registers[id - RESAM_FIRST_REGISTER];
    if (read)
      ReadRegister(frame, reg);
    else
      reg = id == kMicFir ? FirWrite(WrittenValue(frame), reg) : WrittenValue(frame);
    return 1;
  }
  WARNING(2, "RESAM: access to undefined RESAM MMIO area, address= 0x%016llX, length = %d",
          static_cast<unsigned long long>(frame->address), static_cast<int>(frame->length));
  return 1;
}

void ChipSupport_FillHooks() {
  Zem_Hooks.southbridge.mic_access = MIC_RegisterMap_Access;
  Zem_Hooks.southbridge.set_channel_count = SPU_SetChannelCount;
  Zem_Hooks.southbridge.next_random = SBI_NextRandom;
}
