// The chip-bus unit's register areas and its interrupt.
#include "zem/chip/ioc/vornbus.h"

#include "common/processor/config/mcm_record.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"
#include "zem/chip/iic/iic.h"
#include "zem/chip/vorn_chip.h"

namespace {

using ull = unsigned long long;

#define UP_TRACE(...)                                                                  \
  do {                                                                                 \
    if (DebugFlag_IsOn(DEBUG_UP)) DEBUG_MESSAGE("UP", nullptr, nullptr, __VA_ARGS__); \
  } while (0)

constexpr uint32_t kRw8 = FIELD_READ | FIELD_WRITE | FIELD_SIZE_8;     // 0x308
constexpr uint32_t kRwAll = FIELD_READ | FIELD_WRITE | FIELD_SIZES;    // 0x30F
constexpr uint32_t kOpen = FIELD_RESERVED;                             // 0x2000
constexpr uint32_t kClose = FIELD_END | FIELD_RESERVED;                // 0x3000

// The end addresses are inclusive, and each pair is rebased through ZEM_VORN_ChipAddress before
// its region is defined.
constexpr uint64_t kBicStart = 0x20000511000ull, kBicEnd = 0x200005117FFull;
constexpr uint64_t kVornbStart = 0x20000511800ull, kVornbEnd = 0x20000511BFFull;
constexpr uint64_t kBifStart = 0x20000512000ull, kBifEnd = 0x20000513FFFull;

constexpr uint64_t kTop22 = 0xFFFFFC0000000000ull;
constexpr uint64_t kTop24 = 0xFFFFFF0000000000ull;

// The BIC and BIF registers read as the field table leaves them.
int Quiet_Access(MemMapAccess*, void*, FieldAccessFrame*) { return 1; }

// Turns a field id of VORNB_RegisterMap into the register that stores it. An id outside 100 to 110
// gives nullptr, which VORNB_Access reports as an unknown address, so a new table field needs a
// case here too.
uint64_t* Register(VORN_Bus* regs, uint32_t id) {
  switch (id) {
    case 100: return &regs->VORNB_AC0_CTL;
    case 101: return &regs->VORNB_AC0Perf;
    case 102: return &regs->VORNB_Int;
    case 103: return &regs->VORNB_LBAR0;
    case 104: return &regs->VORNB_LBAMR0;
    case 105: return &regs->VORNB_LBAR1;
    case 106: return &regs->VORNB_LBAMR1;
    case 107: return &regs->VORNB_DbgL;
    case 108: return &regs->VORNB_DbgR;
    case 109: return &regs->VORNB_Cfg;
    case 110: return &regs->VORNB_FIR;
    default: return nullptr;
  }
}

}  // namespace

FieldListEntry BIC_RegisterMap[] = {
    {0, 0, 0, kOpen, "Reserved"},
    {0x00, 0x07, 100, kRw8, "IF0TRC0"},
    {0, 0, 0, kClose, ""},
};

FieldListEntry BIF_RegisterMap[] = {
    {0, 0, 0, kOpen, "Reserved"},
    {0x00, 0x07, 100, kRw8, "IF0TRC2"},
    {0, 0, 0, kClose, ""},
};

// Offsets count from kVornbStart, which lies 0x800 above kBicStart. The text of the reserved entry
// counts from the lower address instead: 0x80 + 0x800 = 0x880 and 0x3FF + 0x800 = 0xBFF.
FieldListEntry VORNB_RegisterMap[] = {
    {0, 0, 0, kOpen, "Reserved"},
    {0x00, 0x07, 100, kRw8, "VORNB_AC0_CTL"},
    {0x08, 0x0F, 101, kRw8, "VORNB_AC0Perf"},
    {0x10, 0x17, 102, kRw8, "VORNB_Int"},
    {0x40, 0x47, 103, kRw8, "VORNB_LBAR0"},
    {0x48, 0x4F, 104, kRw8, "VORNB_LBAMR0"},
    {0x50, 0x57, 105, kRw8, "VORNB_LBAR1"},
    {0x58, 0x5F, 106, kRw8, "VORNB_LBAMR1"},
    {0x60, 0x67, 107, kRw8, "VORNB_DbgL"},
    {0x68, 0x6F, 108, kRw8, "VORNB_DbgR"},
    {0x70, 0x77, 109, kRw8, "VORNB_Cfg"},
    {0x78, 0x7F, 110, kRw8, "VORNB_FIR"},
    {0x80, 0x3FF, 0, FIELD_UNIMPLEMENTED, "0x880-0xBFF Reserved"},
    {0, 0, 0, kClose, ""},
};

// Serves reads and writes of the "VORNB" table from the VORN_Bus record passed as context. It
// returns 1 even for an address without a register: a read then leaves the frame's value untouched
// and a write is dropped, both after a warning.
int VORNB_Access(MemMapAccess*, void* context, FieldAccessFrame* frame) {
  auto* regs = static_cast<VORN_Bus*>(context);
  const bool read = frame->permission == FIELD_READ;
  const uint32_t id = frame->field ? frame->field->id : 0;
  uint64_t* reg = regs ? Register(regs, id) : nullptr;
  if (!reg) {
    WARNING(2, "VORNB area %s of unknown address:0x%016llX", read ? "read" : "write",
            static_cast<ull>(frame->address));
    return 1;
  }
  if (read) {
    MMIO_SetValue(frame, *reg);
    return 1;
  }
  const uint64_t value = MMIO_GetValue(frame);
  switch (frame->length) {
    case 1: *reg = value & 0xFF; break;
    case 2: *reg = value & 0xFFFF; break;
    default: *reg = value; break;
  }
  // Ids 103 to 106 are the two LBAR/LBAMR pairs, which hold only their top 22 bits. This replaces
  // what the switch stored: writing all ones leaves 0xFFFFFC0000000000.
  if (id >= 103 && id <= 106) *reg = value & kTop22;
  // VORNB_DbgR keeps its top 24 bits, while VORNB_DbgL (id 107) takes the value as the switch
  // stored it.
  if (id == 108) *reg = value & kTop24;
  return 1;
}

void zem_vornbus_area_init(ZEM_VORN* chip) {
  UP_TRACE("zem_vornbus_area_init");
  if (!chip || !chip->mcm) return;
  auto* bus = static_cast<VORNBUS*>(Tracked_Calloc(sizeof(VORNBUS), sizeof(VORNBUS), "VORNBUS", __FILE__, __LINE__));
  if (!bus) return;
  bus->regs = static_cast<VORN_Bus*>(Tracked_Calloc(sizeof(VORN_Bus), sizeof(VORN_Bus), "VORN_Bus", __FILE__, __LINE__));
  if (!bus->regs) {
    Tracked_Free(bus, __FILE__, __LINE__);
    return;
  }
  MCM* mcm = chip->mcm;
  bus->bic = FieldTable_New(mcm, "BIC", BIC_RegisterMap, nullptr, Quiet_Access);
  bus->vornb = FieldTable_New(mcm, "VORNB", VORNB_RegisterMap, bus->regs, VORNB_Access);
  bus->bif = FieldTable_New(mcm, "BIF", BIF_RegisterMap, nullptr, Quiet_Access);
  // The chip must hold the bus before the regions are defined, because vornbus_quit_proc gets only
  // the chip and finds the bus through it, also in the fallback below.
  chip->vornbus = bus;
  const bool placed =
      FieldTable_MemMap_Define(bus->bic, ZEM_VORN_ChipAddress(chip, kBicStart), ZEM_VORN_ChipAddress(chip, kBicEnd),
                               vornbus_quit_proc, chip) != nullptr;
  const bool placed_vornb = FieldTable_MemMap_Define(bus->vornb, ZEM_VORN_ChipAddress(chip, kVornbStart),
                                                     ZEM_VORN_ChipAddress(chip, kVornbEnd), vornbus_quit_proc,
                                                     chip) != nullptr;
  const bool placed_bif =
      FieldTable_MemMap_Define(bus->bif, ZEM_VORN_ChipAddress(chip, kBifStart), ZEM_VORN_ChipAddress(chip, kBifEnd),
                               vornbus_quit_proc, chip) != nullptr;
  // The map's elements free the bus when the machine quits; a map that took
  // none of them (a trace-driven machine's holds RAM only) never would.
  if (!placed && !placed_vornb && !placed_bif) {
    vornbus_quit_proc(chip);
    return;
  }
  // Moves address bits 20 to 41 into the register's top 22 bits, the ones a write through
  // VORNB_Access can change; higher address bits fall off. For example, address 0x20000000000 (bit
  // 41) shifts down to 0x200000 and up to 0x8000000000000000. This must follow the check above,
  // which may already have freed the registers.
  bus->regs->VORNB_LBAR0 = (ZEM_VORN_ChipAddress(chip, ZEM_REFERENCE_BASE) >> 20) << 42;
  bus->regs->VORNB_LBAMR0 = 0xFFFFE00000000000ull;
  bus->regs->VORNB_Cfg = 0x8000000000000ull;
}

// All three regions register this with the same chip. The first call frees everything and clears
// chip->vornbus, so later calls return at the check instead of freeing twice.
void vornbus_quit_proc(void* argument) {
  auto* chip = static_cast<ZEM_VORN*>(argument);
  if (!chip || !chip->vornbus) return;
  UP_TRACE("vornbus_quit_proc");
  VORNBUS* bus = chip->vornbus;
  FieldTable_Delete(bus->bic);
  FieldTable_Delete(bus->vornb);
  FieldTable_Delete(bus->bif);
  Tracked_Free(bus->regs, __FILE__, __LINE__);
  Tracked_Free(bus, __FILE__, __LINE__);
  chip->vornbus = nullptr;
}

// Bits 48 to 50 of VORNB_AC0_CTL select the mode and bit 47 masks delivery. With the register at
// zero, the mode is 0 and unmasked, so the interrupt is both latched and forwarded.
void VORNB_RaiseInterrupt(ZEM_VORN* chip) {
  if (!chip || !chip->vornbus) return;
  VORN_Bus* regs = chip->vornbus->regs;
  const uint64_t ctl = regs->VORNB_AC0_CTL;
  const uint64_t mode = (ctl >> 48) & 7;
  const bool masked = (ctl >> 47) & 1;
  // These modes latch bit 63 of VORNB_Int even when masked, so the interrupt stays visible there
  // without reaching the IIC.
  if (mode == 0 || mode == 1 || mode == 2 || mode == 6) {
    regs->VORNB_Int |= 1ull << 63;
    if (!masked) IIC_RaiseUnitInterrupt(chip, IIC_ISR_VORNB, 14);
  } else if ((regs->VORNB_Int >> 63) && !masked) {
    IIC_RaiseUnitInterrupt(chip, IIC_ISR_VORNB, 14);
  }
}
