// Reads and writes of the "PERVASIVE MMIO" area: the debug and trace-bus,
// performance-monitor, thermal and pervasive registers, stored as written
// on chips from DD3.0 on, inert before.
#include <algorithm>

#include "common/machines/machine/generic_machine.h"
#include "common/processor/config/mcm_record.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "zem/chip/ppu_area.h"
#include "zem/chip/vorn_chip.h"
#include "zem/chip/zem_areas.h"
#include "zem/chip/perfmon/perfmon.h"

namespace {

using ull = unsigned long long;

#define PMD_TRACE(...)                                                                \
  do {                                                                                \
    if (DebugFlag_IsOn(DEBUG_PMD)) DEBUG_MESSAGE("PMD", nullptr, nullptr, __VA_ARGS__); \
  } while (0)

// The hundreds digit of an id picks the map and the rest is the index: 102 is entry 2 of the debug
// map.
constexpr uint32_t kTraceBufferHigh = 102, kTraceBufferLow = 103, kTraceAddress = 104, kExtTrTimer = 105;
constexpr uint32_t kDebugBusControl = 101, kSpeAvailableHack = 408;

// A chip without a machine or a version record counts as inert too. Both handlers test this before
// the length, so an inert area reports success for any length, reads 0 and drops writes.
bool Inert(const PmdArea* area) {
  const GenericMachine* m = area->chip ? area->chip->machine : nullptr;
  return !m || !m->chip_version || m->chip_version->value < 0x30000u;
}

// The sub number is the 1024-byte window of the area. The order must agree with PMD_Register,
// which derives the same number from a register id.
const RegisterMapEntry* SubMap(const PmdArea* area, int sub) {
  switch (sub) {
    case 0: return area->debug_map;
    case 1: return area->perfmon_map;
    case 2: return area->thermal_map;
    default: return area->fir_map;
  }
}

// One walk over the access, register piece by register piece; `visit` gets
// each piece (null register for a byte no field covers) and returns false
// when the piece's register has no behaviour.
template <typename Visit>
void Walk(PmdArea* area, uint64_t offset, int length, uint32_t kind, const char* reserved_text,
          const char* unknown_text, Visit visit) {
  uint64_t pos = offset;
  int remaining = length;
  while (remaining > 0) {
    // Offset 0x408 gives window 1 and map offset 8. Offsets from 4096 on stay in the last map with
    // a growing map offset.
    const int sub = static_cast<int>(std::min<uint64_t>(pos / 1024, 3));
    const RegisterMapEntry* reg = RegisterMap_Find(SubMap(area, sub), pos - static_cast<uint64_t>(sub) * 1024, kind);
    if (!reg) {
      WARNING(3, reserved_text, static_cast<unsigned>(pos));
      // A reserved gap is stepped over in units of up to 4 bytes, so an 8-byte access can still
      // reach a register in its second half.
      const int skip = std::min(4, remaining);
      visit(nullptr, 0, skip, remaining);
      pos += static_cast<uint64_t>(skip);
      remaining -= skip;
      continue;
    }
    const int field_offset = static_cast<int>(pos - static_cast<uint64_t>(sub) * 1024 - reg->offset);
    // Cuts the piece at the end of the register or of the access, whichever comes first: 4 bytes
    // at offset 4 of an 8-byte register give a piece of 4. The loop advances only because the
    // register found covers pos.
    const int piece = std::min(static_cast<int>(reg->size) - field_offset, remaining);
    // An unknown register draws a warning but does not stop the walk, and the access as a whole
    // still succeeds.
    if (!visit(reg, field_offset, piece, remaining)) WARNING(2, unknown_text, static_cast<unsigned>(pos));
    pos += static_cast<uint64_t>(piece);
    remaining -= piece;
  }
}

bool CheckLength(const PmdArea* area, const char* routine, uint64_t offset, int length) {
  if (length == 4 || length == 8) return true;
  FATAL_ERROR(__FILE__, __LINE__, "%s(PMD AREA) Length should be 4 or 8 ADDR=0x%016llX LEN=%d", routine,
              static_cast<ull>(area->header.start + offset), length);
  return false;
}

}  // namespace

// Id 408 gives map 3, index 8. An id below 100 wraps to a huge unsigned map number and is refused
// by the same test as an id of 500 or more. Callers must be ready for null.
uint64_t* PMD_Register(PmdArea* area, uint32_t id) {
  const uint32_t sub = id / 100 - 1, index = id % 100;
  if (!area || sub > 3 || index >= static_cast<uint32_t>(PMD_REGISTERS_PER_MAP)) return nullptr;
  return &area->values[sub][index];
}

int PMD_AREA_Read(MemMapAccess*, void* private_data, uint64_t offset, uint64_t* value, int length, int) {
  auto* area = static_cast<PmdArea*>(private_data);
  // Cleared first, so that failed and inert reads deliver 0.
  if (value) *value = 0;
  if (!area) return 0;
  if (Inert(area)) return 1;
  if (!CheckLength(area, "PMD_AREA_Read", offset, length)) return 0;
  uint64_t result = 0;
  Walk(area, offset, length, ZEM_ACCESS_READ, "PMD_AREA_Read: access to reserved / unimplemented field at offset=0x%08X",
       "PMD area read of unknown field at offset=0x%08X",
       [&](const RegisterMapEntry* reg, int field_offset, int piece, int remaining) {
         uint64_t stored = 0;
         if (reg) {
           switch (reg->id) {
             // These three read as 0 whatever was written, matching the write side, which discards
             // their data.
             case kTraceBufferHigh: case kTraceBufferLow: case kTraceAddress: stored = 0; break;
             // Has no storage of its own: reads and writes both go to the debug bus control
             // register.
             case kExtTrTimer: stored = *PMD_Register(area, kDebugBusControl); break;
             case kSpeAvailableHack: stored = *PMD_Register(area, PMD_SPE_AVAILABLE); break;
             default: {
               uint64_t* slot = PMD_Register(area, reg->id);
               if (!slot) return false;
               stored = *slot;
             }
           }
           // From here on the piece is right-aligned, which is the form MakeNewValue takes.
           stored = GetFieldValue(stored, static_cast<int>(reg->size), field_offset, piece);
           PMD_TRACE("PMD_AREA_Read (Field:%s) offset=0x%08X bytes=%d *result=0x%016llX valueOffset=%d", reg->name,
                     static_cast<unsigned>(offset), piece, static_cast<ull>(stored), length - remaining);
         }
         // The result is right-aligned in 64 bits: a 4-byte read starts with remaining 4 and so
         // fills bytes 4 to 7. Reserved pieces contribute zeros.
         result = MakeNewValue(result, stored, 8, 8 - remaining, piece);
         return true;
       });
  if (value) *value = result;
  return 1;
}

int PMD_AREA_Write(MemMapAccess*, void* private_data, uint64_t offset, uint64_t value, int length, int) {
  auto* area = static_cast<PmdArea*>(private_data);
  if (!area) return 0;
  if (Inert(area)) return 1;
  if (!CheckLength(area, "PMD_AREA_Write", offset, length)) return 0;
  bool reselect = false;
  Walk(area, offset, length, ZEM_ACCESS_WRITE,
       "PMD_AREA_Write: access to reserved / unimplemented field at offset=0x%08X",
       "PMD area write of unknown field at offset=0x%08X",
       [&](const RegisterMapEntry* reg, int field_offset, int piece, int remaining) {
         // Data for reserved bytes is dropped; Walk has already warned.
         if (!reg) return true;
         // Takes this piece's bytes out of the written value: the second half of an 8-byte write
         // is offset 4, length 4, its low 32 bits.
         const uint64_t part = GetFieldValue(value, length, length - remaining, piece);
         PMD_TRACE("PMDAREA_Write Field: %s offset=0x%08X bytes=%d value=0x%016llX", reg->name,
                   static_cast<unsigned>(offset), piece, static_cast<ull>(part));
         uint64_t* slot = nullptr;
         switch (reg->id) {
           case kTraceBufferHigh: case kTraceBufferLow: case kTraceAddress: return true;
           case kExtTrTimer: slot = PMD_Register(area, kDebugBusControl); break;
           // Read-only alias: a write changes nothing and draws the unknown-field warning.
           case kSpeAvailableHack: return false;
           default: slot = PMD_Register(area, reg->id);
         }
         if (!slot) return false;
         *slot = MakeNewValue(*slot, part, static_cast<int>(reg->size), field_offset, piece);
         // Only noted here. Selecting after the walk means that an 8-byte write over two registers
         // is stored whole before the counters are chosen, and that the choice is made once.
         if (reg->id < 300) reselect = true;  // the debug and performance-monitor registers
         return true;
       });
  if (reselect) PerfCtrs_Select(area->chip);
  return 1;
}

// Gives the low 32 bits of the stored register, or 0 when the MCM has no chip or the chip no
// pervasive area.
uint32_t ZEM_PowerManagementWord(MCM* mcm) {
  ZEM_VORN* chip = mcm ? mcm->chip : nullptr;
  if (!chip || !chip->pervasive_area) return 0;
  return static_cast<uint32_t>(*PMD_Register(chip->pervasive_area, PMD_PMCR));
}
