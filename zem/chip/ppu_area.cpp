// Reads and writes of the "PPE MMIO" area. An access of 4 or 8 bytes may
// cover a register partly; it is walked in pieces, one register each.
#include "zem/chip/ppu_area.h"

#include <algorithm>

#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/maps/device_mgr.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/registers/spr.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "zem/chip/perfmon/perfmon.h"
#include "zem/chip/vorn_chip.h"
#include "zem/chip/zem_areas.h"

namespace {

using ull = unsigned long long;

#define PPU_TRACE(...)                                                                        \
  do {                                                                                        \
    if (DebugFlag_IsOn(DEBUG_PPUAREA)) DEBUG_MESSAGE("PPUAREA", nullptr, nullptr, __VA_ARGS__); \
  } while (0)

#define FIELD_TRACE(...)                                                                          \
  do {                                                                                            \
    if (DebugFlag_IsOn(DEBUG_FIELD_HASH)) DEBUG_MESSAGE("FIELD_HASH", nullptr, nullptr, __VA_ARGS__); \
  } while (0)

// Falls back to an empty string so that the %s in the fatal messages never gets a null pointer.
const char* MachineName(const ZEM_VORN* chip) {
  return chip && chip->machine && chip->machine->name ? chip->machine->name : "";
}

// The processor of the chip whose page the offset falls in: the index is
// bounded by the chip's own processors, so a page never reaches another
// MCM's.
ProcessorState* PageProcessor(PpuArea* area, uint64_t offset) {
  ZEM_VORN* chip = area->chip;
  GenericMachine* m = chip ? chip->machine : nullptr;
  // Each processor has a 4096-byte page, so offset 0x1008 is page 1.
  const int index = static_cast<int>(offset >> 12);
  if (m && m->devices) {
    const int major = DeviceMgr__GetDeviceMajorNum(m->devices, "Processor");
    const int count = DeviceMgr__GetDeviceCount(m->devices, major);
    int seen = 0;
    for (int i = 0; i < count; ++i) {
      auto* p = static_cast<ProcessorState*>(DeviceMgr__GetDevice(m->devices, major, i));
      // Only this chip's processors advance the count. If the machine lists two processors of
      // another chip first, page 1 here is the fourth device, not the second.
      if (!p || p->mcm != chip->mcm) continue;
      if (seen++ == index) return p;
    }
  }
  // Reached when the page lies beyond the chip's last processor or the device list is absent;
  // callers must handle the null.
  FATAL_ERROR(__FILE__, __LINE__, "%s (%s): ppuid=%d is invalid, address=0x%016llX", MachineName(chip), "PPE MMIO",
              index, static_cast<ull>(area->header.start + offset));
  return nullptr;
}

bool CheckLength(PpuArea* area, uint64_t offset, int length) {
  if (length == 4 || length == 8) return true;
  FATAL_ERROR(__FILE__, __LINE__, "%s (%s): length should be 4 or 8.  address=0x%016llX, length=%d",
              MachineName(area->chip), "PPE MMIO", static_cast<ull>(area->header.start + offset), length);
  return false;
}

// Each array element holds one byte of the register, element 0 the most significant. The write in
// PPU_AREA_Write splits the value in the same order, and the two must stay in step.
uint64_t RmtValue(const ProcessorState* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | (p->l2_rmt_bytes[i] & 0xFF);
  return v;
}

}  // namespace

// Bytes are numbered from the most significant end of a value that sits right-aligned in 64 bits.
// For an 8-byte value, offset 0 and length 4 give end 3 and shift 32, the upper half. For a 4-byte
// value the same offset and length give end 7 and shift 0, the whole value.
uint64_t GetFieldValue(uint64_t value, int value_length, int field_offset, int field_length) {
  const int start = 8 - value_length;
  const int end = start + field_offset + field_length - 1;
  FIELD_TRACE("GetFieldValue(value=0x%016llX, value_length=%d, field_offset=%d field_length=%d starting_byte=%d "
              "end_byte=%d)",
              static_cast<ull>(value), value_length, field_offset, field_length, start, end);
  // Keeps both shifts below 64, where C++ defines them; a zero length would otherwise shift by 64.
  // Fields outside the value read as 0.
  if (field_length <= 0 || field_length > 8 || end < 0 || end > 7) return 0;
  const int shift = (7 - end) * 8;
  const uint64_t mask = ~0ull >> ((8 - field_length) * 8);
  const uint64_t result = (value >> shift) & mask;
  FIELD_TRACE("Results of GetFieldValue(shift=%d, mask=0x%016llX, value=0x%016llX)", shift, static_cast<ull>(mask),
              static_cast<ull>(result));
  return result;
}

// Puts a right-aligned piece into a value of total_bytes, with offsets counted from the most
// significant byte. Placing 0x11223344 at offset 0, length 4 of an 8-byte zero gives
// 0x1122334400000000; at offset 4 it gives 0x11223344.
uint64_t MakeNewValue(uint64_t old_value, uint64_t new_value, int total_bytes, int offset, int length) {
  FIELD_TRACE("MakeNewValue(oldvalue=0x%016llX, newvalue=0x%016llX, total_bytes=%d, offset=%d, length=%d)",
              static_cast<ull>(old_value), static_cast<ull>(new_value), total_bytes, offset, length);
  // The field's distance in bytes from the top of the 64-bit word: offset 0 of a 4-byte value
  // gives 4.
  const int skip = offset - total_bytes + 8;
  // A field that does not fit leaves the old value as it was, without a warning.
  if (skip < 0 || skip > 7 || length <= 0 || skip + length > 8) return old_value;
  const uint64_t mask = ~0ull >> (skip * 8);
  const int shift = (8 - length - skip) * 8;
  const uint64_t result = (old_value & ~(mask << shift)) | ((new_value & mask) << shift);
  FIELD_TRACE("mask=0x%016llX shift=%d oldvalue = 0x%016llX   newvalue = 0x%016llX total_bytes=%d length=%d",
              static_cast<ull>(mask), shift, static_cast<ull>(old_value), static_cast<ull>(result), total_bytes,
              length);
  return result;
}

int PPU_AREA_Read(MemMapAccess* access, void* private_data, uint64_t offset, uint64_t* value, int length, int) {
  auto* area = static_cast<PpuArea*>(private_data);
  // Cleared before any check, so a failed read delivers 0.
  if (value) *value = 0;
  PPU_TRACE("Read: offset:0x%016llX length:%d", static_cast<ull>(offset), length);
  if (!area || !CheckLength(area, offset, length)) return 0;
  ProcessorState* p = PageProcessor(area, offset);
  if (!p) return 0;
  uint64_t result = 0;
  // The offset within the processor's page; the same register map serves every page.
  uint64_t page = offset & 0xFFF;
  int remaining = length;
  while (remaining > 0) {
    const RegisterMapEntry* reg = RegisterMap_Find(area->map, page, ZEM_ACCESS_READ);
    if (!reg) {
      WARNING(2, "PPUAREA_Read: bad access at offset=0x%016llX", static_cast<ull>(offset));
      // Set only when no register covers the address. An unsupported register also fails the
      // access but leaves the status alone.
      if (access) access->status = 1;
      return 0;
    }
    const int field_offset = static_cast<int>(page - reg->offset);
    // Stops at the register's end, so an access that runs into the next register takes another
    // round.
    const int piece = std::min(static_cast<int>(reg->size) - field_offset, remaining);
    uint64_t reg_value = 0;
    switch (reg->id) {
      case 0: reg_value = Reg64_Get(&p->l2_mode_setup, "l2_mode_setup"); break;
      case 1:
        reg_value = RmtValue(p);
        if (DebugFlag_IsOn(DEBUG_PPUAREA)) PPU_TRACE("l2_rmt_mask -> 0x%016llX", static_cast<ull>(reg_value));
        break;
      // Bit 0 reads as 1 whatever is stored. The one is added to the copy only, so it does not
      // reach the register or later writes that merge with it.
      case 2: reg_value = Reg64_Get(&p->mfc_bif_ss, "mfc_bif_ss") | 1ull; break;
      default:
        WARNING(2, "PPU_AREA_Read: Simulator does not support field '%s' yet", reg->name);
        return 0;
    }
    // Two steps: cut the piece out of the 8-byte register, then place it at its position in the
    // result. A 4-byte read of an upper register half thus ends up in the low 32 bits.
    result = MakeNewValue(result, GetFieldValue(reg_value, 8, field_offset, piece), 8, 8 - remaining, piece);
    PPU_TRACE("PPU_AREA_Read (Field:%s Offset:0x%016llX Bytes:%d) result=0x%016llX", reg->name,
              static_cast<ull>(page), piece, static_cast<ull>(result));
    page += static_cast<uint64_t>(piece);
    remaining -= piece;
  }
  // Reached only when all pieces were read, so a partly successful access never hands out part of
  // its data.
  if (value) *value = result;
  return 1;
}

// Each piece takes effect as it is reached. If a later piece fails, the function returns 0 but
// registers already written keep their new values.
int PPU_AREA_Write(MemMapAccess* access, void* private_data, uint64_t offset, uint64_t value, int length, int) {
  auto* area = static_cast<PpuArea*>(private_data);
  if (!area || !CheckLength(area, offset, length)) return 0;
  ProcessorState* p = PageProcessor(area, offset);
  if (!p) return 0;
  uint64_t page = offset & 0xFFF;
  int remaining = length;
  while (remaining > 0) {
    const RegisterMapEntry* reg = RegisterMap_Find(area->map, page, ZEM_ACCESS_WRITE);
    if (!reg) {
      WARNING(2, "PPU_AREA_Write: bad access at offset=0x%016llX", static_cast<ull>(offset));
      if (access) access->status = 1;
      return 0;
    }
    const int field_offset = static_cast<int>(page - reg->offset);
    const int piece = std::min(static_cast<int>(reg->size) - field_offset, remaining);
    // The written value is right-aligned, so its own length is passed: in a 4-byte write, offset 0
    // is the top byte of the low 32 bits.
    const uint64_t part = GetFieldValue(value, length, length - remaining, piece);
    PPU_TRACE("PPU_AREA_Write (Field:%s Offset:0x%016llX Bytes:%d) value=0x%016llX", reg->name,
              static_cast<ull>(page), piece, static_cast<ull>(part));
    switch (reg->id) {
      case 0: {
        // Merging with the current value lets a 4-byte write to one half keep the other half.
        const uint64_t merged = MakeNewValue(Reg64_Get(&p->l2_mode_setup, "l2_mode_setup"), part, 8, field_offset, piece);
        Reg64_Set(&p->l2_mode_setup, "l2_mode_setup", merged & Reg64_Mask(&p->l2_mode_setup));
        p->l2_mode_setup.valid = 1;
        // Tests the value before the register's mask is applied, so bits that are not stored warn
        // too. A write of zero to one half also warns while the other half is nonzero.
        if (merged != 0) WARNING(2, "Writing non-zero value to l2_mode_setup = 0x%016llX", static_cast<ull>(merged));
        break;
      }
      case 1: {
        // The mask comes from l2_rmt_mask, but the value itself lives in l2_rmt_bytes, where
        // RmtValue reads it.
        const uint64_t merged = MakeNewValue(RmtValue(p), part, 8, field_offset, piece) & Reg64_Mask(&p->l2_rmt_mask);
        // Element 0 takes bits 63..56 and element 7 takes bits 7..0.
        for (int i = 0; i < 8; ++i) p->l2_rmt_bytes[i] = static_cast<uint32_t>((merged >> (56 - 8 * i)) & 0xFF);
        PPU_TRACE("l2_rmt_mask <- 0x%016llX", static_cast<ull>(merged));
        break;
      }
      case 2: {
        const uint64_t merged = MakeNewValue(Reg64_Get(&p->mfc_bif_ss, "mfc_bif_ss"), part, 8, field_offset, piece);
        Reg64_Set(&p->mfc_bif_ss, "mfc_bif_ss", merged & Reg64_Mask(&p->mfc_bif_ss));
        p->mfc_bif_ss.valid = 1;
        // Must follow the store, since the monitor attaches or detaches its signals by the new
        // setting.
        PerfCtrs_PUMFCChanged(p);
        break;
      }
      default:
        WARNING(2, "PPU_AREA_Write: Simulator does not support field '%s' yet", reg->name);
        return 0;
    }
    page += static_cast<uint64_t>(piece);
    remaining -= piece;
  }
  return 1;
}
