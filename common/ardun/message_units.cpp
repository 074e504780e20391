// The MSI controller and the mailbox: one design, two sets of names.
#include "common/ardun/message_units.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/common/runtime/common_hooks.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/utils/debug_flags.h"
#include "common/utils/guest_endian.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

namespace {

using ull = unsigned long long;

// Both tables give each register both rights; what a write may change is decided by the unit's
// state in ProcessEvent, not by these bits.
constexpr uint32_t RW = MSGUNIT_READ | MSGUNIT_WRITE;

// Numbers rise by one in the order CR, MAH, MAL, BAH, BAL, RO, WO, and the last column is the id
// that Field turns into a member. ProcessEvent relies on the order without reading the table: 0x74
// is 0x6F + 5, so it is taken as RO. Moving an entry means changing both functions.
constexpr MsgUnit_Reg kMsicRegs[MSGUNIT_REGS] = {
    {0x6F, 1, RW, "MSIC_CR", 0},  {0x70, 1, RW, "MSIC_MAH", 1}, {0x71, 1, RW, "MSIC_MAL", 2},
    {0x72, 1, RW, "MSIC_BAH", 3}, {0x73, 1, RW, "MSIC_BAL", 4}, {0x74, 1, RW, "MSIC_RO", 5},
    {0x75, 1, RW, "MSIC_WO", 6},
};
// The same order, seven numbers lower: 0x68 to 0x6E end right below the MSI controller's 0x6F, so
// no number belongs to both units.
constexpr MsgUnit_Reg kMboxRegs[MSGUNIT_REGS] = {
    {0x68, 1, RW, "MBOX_CR", 0},  {0x69, 1, RW, "MBOX_MAH", 1}, {0x6A, 1, RW, "MBOX_MAL", 2},
    {0x6B, 1, RW, "MBOX_BAH", 3}, {0x6C, 1, RW, "MBOX_BAL", 4}, {0x6D, 1, RW, "MBOX_RO", 5},
    {0x6E, 1, RW, "MBOX_WO", 6},
};

// What tells the two kinds apart.
struct Kind {
  const char* tag;
  const char* event_tag;
  uint64_t start;
  uint64_t end;
  // PrintRegs picks the name prefix by comparing this pointer with kMsicRegs, so the two kinds
  // cannot share one table.
  const MsgUnit_Reg* list;
  // Must equal the number of the list's CR entry, since ProcessEvent compares event numbers with
  // this value and the six after it.
  uint32_t first;  // the CR's number
  // Printed for a message that comes in while the unit is disabled: it is stored, but WO stays
  // put, so the next such message lands in the same slot.
  const char* kept_when_disabled;
  const char* disabled_on_full;
  const char* unaligned_base;
  const char* read_reg;   // names in the warnings and debug lines
  const char* write_reg;
  const char* init;
  const char* read;
  const char* write;
  const char* size_name;  // the ring-size field in the register print
};

// The values are matched to the members of Kind by position, so a new member has to be added at
// the same place in both objects.
const Kind kMsic = {"MSIC_s",
                    "msic_event_d",
                    0x4000004400003000ull,
                    0x4000004400003FFFull,
                    kMsicRegs,
                    0x6F,
                    "MSIC Buffer recieved. Last message was overwritten.",
                    "MSIC Disabled........",
                    "Invalid MSIC buffer address(must be aligned to 16 bytes)",
                    "MSIC_Read_MMIO_Reg",
                    "MSIC_Write_MMIO_Reg",
                    "msi_INIT_MMAPI_FUNCTION",
                    "msi_READ_MMAPI_FUNCTION",
                    "msi_WRITE_MMAPI_FUNCTION",
                    "MSIC_MSICSize"};
const Kind kMbox = {"MBOX_s",
                    "mbox_event_d",
                    0x4000004400002000ull,
                    0x4000004400002FFFull,
                    kMboxRegs,
                    0x68,
                    "Mailbox Buffer recieved. Last message was overwritten.",
                    "Mailbox Disabled........",
                    "Invalid Mailbox buffer address(must be aligned to 16 bytes)",
                    "MBOX_Read_MMIO_Reg",
                    "MBOX_Write_MMIO_Reg",
                    "mbox_INIT_MMAPI_FUNCTION",
                    "mbox_READ_MMAPI_FUNCTION",
                    "mbox_WRITE_MMAPI_FUNCTION",
                    "MBOX_MailboxSize"};

// A line on standard output.
void Puts(const char* text) {
  std::fputs(text, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Each unit's own ring, so that two chips' units never share one.
uint8_t* Ring(MSIC_s* unit) {
  // Allocated at first use and kept until Quit; Reset leaves it and its contents alone. The data
  // lives in this host buffer, at the offsets in RO and WO. BAH:BAL do not place it: they matter
  // to the checks on enabling and to the addresses in CheckMemory.
  if (unit->ring == nullptr)
    unit->ring = static_cast<uint8_t*>(Tracked_Calloc(MSGUNIT_RING_BYTES, 1, "uint8_t", __FILE__, __LINE__));
  return unit->ring;
}

// Two size bits give 32K, 64K, 128K or 256K bytes. With 16 bytes a slot, code 1 is 0x8000 << 1 =
// 0x10000 bytes, or 4096 slots.
uint32_t RingSize(uint32_t cr) { return 0x8000u << ((cr >> MSGUNIT_CR_SIZE_SHIFT) & 3); }
uint32_t ByteOffset(uint32_t reg) { return reg >> MSGUNIT_OFFSET_SHIFT; }

// The byte offset grows by one slot and wraps at the ring's size; the low
// bits stay as they were.
void Advance(uint32_t* reg, uint32_t cr) {
  const uint32_t low = *reg & ((1u << MSGUNIT_OFFSET_SHIFT) - 1);
  // The mask drops a carry out of the offset field, so the shift back cannot lose bits unnoticed.
  uint32_t offset = (ByteOffset(*reg) + 16) & ((1u << (32 - MSGUNIT_OFFSET_SHIFT)) - 1);
  // Testing for equality is enough for an offset that starts on a slot inside the ring: sizes are
  // multiples of 16, so it lands exactly on the end. With size code 0, 0x7FF0 + 16 = 0x8000
  // becomes 0.
  if (offset == RingSize(cr)) offset = 0;
  *reg = (offset << MSGUNIT_OFFSET_SHIFT) | low;
}

// A register that exists but lacks the wanted right is reported like an unknown number, with
// nullptr. The list must hold MSGUNIT_REGS entries; a null list finds nothing.
const MsgUnit_Reg* Lookup(const MsgUnit_Reg* list, uint64_t number, uint32_t access) {
  if (list == nullptr) return nullptr;
  for (int i = 0; i < MSGUNIT_REGS; ++i)
    if (list[i].number == number && (list[i].access & access)) return &list[i];
  return nullptr;
}

// Takes the table id (0 to 6), not the register number. Callers use the result without a null
// check, which holds as long as the ids come from the two tables above.
uint32_t* Field(MSIC_s* unit, uint32_t id) {
  switch (id) {
    case 0: return &unit->CR;
    case 1: return &unit->MAH;
    case 2: return &unit->MAL;
    case 3: return &unit->BAH;
    case 4: return &unit->BAL;
    case 5: return &unit->RO;
    case 6: return &unit->WO;
    default: return nullptr;
  }
}

// Puts back registers and state but not start, end, list or ring, so a unit can be reset between
// test cases without being set up again. The base it leaves, 0x2000, is not a multiple of even the
// smallest ring (0x8000), so BAL must be written before the unit can be enabled.
void Reset(MSIC_s* unit) {
  unit->CR = 0;
  unit->MAH = 0x40000044;
  unit->MAL = 0x00002000;
  unit->BAH = 0x00000044;
  unit->BAL = 0x00002000;
  unit->RO = 0;
  unit->WO = 0;
  unit->state = MSGUNIT_DISABLED;
}

// Returns nullptr when the allocation fails. The ring is not made here: Ring() allocates it when
// it finds the pointer null, so the unit's memory has to start out zeroed.
void* Init(const Kind& kind, uint64_t start, uint64_t end) {
  if (DebugFlag_IsOn(DEBUG_ARDUN))
    DEBUG_MESSAGE("ARDUN", nullptr, nullptr, "%s: Initialization routine called", kind.init);
  void* memory = Tracked_Calloc(sizeof(MSIC_s), sizeof(MSIC_s), kind.tag, __FILE__, __LINE__);
  if (memory == nullptr) return nullptr;
  auto* unit = static_cast<MSIC_s*>(memory);
  // The range stored is the kind's own, whatever the caller passed; start and end serve the size
  // check below and nothing else.
  unit->start = kind.start;
  unit->end = kind.end;
  unit->list = kind.list;
  Reset(unit);
  // The end is inclusive, so a window of 4096 bytes differs by 4095. Another size gives a warning
  // and the unit is still returned.
  if (end - start != 4095)
    WARNING(2,
            "%s: MMIO Address Space does not conform to Ardun Specs (start = 0x%llx, end = 0x%llx. Size should be "
            "0x%X bytes)",
            kind.init, static_cast<ull>(start), static_cast<ull>(end), 4096u);
  return unit;
}

// The register write of a disabled unit.
int WriteDisabled(const Kind& kind, MSIC_s* unit, const MsgUnit_Reg* list, uint32_t number, uint32_t value,
                  MemMapAccess* flags, uint64_t* old) {
  // The lookup uses the caller's list, which the register entry points take as a parameter, rather
  // than unit->list.
  const MsgUnit_Reg* entry = Lookup(list, number, MSGUNIT_WRITE);
  if (entry == nullptr) {
    WARNING(2, "%s: bad access at offset=0x%016llX", kind.write_reg, static_cast<ull>(number));
    if (flags) flags->status = 1;
    return 0;
  }
  int result = 1;
  // The checks apply just to a CR write that sets the enable bit. With the bit clear, CR is stored
  // below like the other registers, so size and interrupt bits can be prepared beforehand.
  if (entry->id == 0 && (value & MSGUNIT_CR_ENABLE)) {
    const uint32_t code = (value >> MSGUNIT_CR_SIZE_SHIFT) & 3;
    // The base is judged as it stands now, so BAH and BAL must be written before the CR that
    // enables the unit.
    const uint64_t base = (static_cast<uint64_t>(unit->BAH) << 32) | unit->BAL;
    bool valid = true;
    // The first rule broken gives the warning and the rest are not tested. The size comes from the
    // value being written, not from the old CR: base 0x4400010000 passes with code 1 (a multiple
    // of 0x10000) but fails with code 2, which needs 0x20000.
    if (unit->BAL & 0xF) {
      WARNING(2, "%s", kind.unaligned_base);
      valid = false;
    } else if (base % RingSize(value) != 0) {
      WARNING(2, "Invalid Base Address(must be aligned to %dK-fifo size-)", static_cast<int>(32u << code));
      valid = false;
    } else if ((value & MSGUNIT_CR_DIRECT_INT) && (value & MSGUNIT_CR_INDIRECT_INT)) {
      WARNING(2, "Either Direct or indirect interrupts can be Enabled");
      valid = false;
    }
    if (valid) {
      if (old) *old = unit->CR;
      unit->CR = value;
    } else {
      // A refused enable leaves CR, the state and *old untouched, and the unit stays disabled.
      result = 0;
    }
  } else {
    uint32_t* reg = Field(unit, entry->id);
    if (old) *old = *reg;
    *reg = value;
  }
  // The state follows the CR just stored. Stop-on-full is read here once; as CR takes no new bits
  // while enabled, the choice holds until the unit is disabled and enabled again.
  if (unit->CR & MSGUNIT_CR_ENABLE)
    unit->state = (unit->CR & MSGUNIT_CR_STOP_ON_FULL) ? MSGUNIT_ENABLED_STOP : MSGUNIT_ENABLED;
  return result;
}

// The state machine behind both messages and register writes. Returns 1 when the event was
// accepted and 0 when it was refused. A message arriving while disabled counts as accepted. For a
// message, flags and old are not used and may be null.
int ProcessEvent(const Kind& kind, MSIC_s* unit, const msic_event_d* event, const MsgUnit_Reg* list,
                 MemMapAccess* flags, uint64_t* old) {
  const uint32_t f = kind.first;
  if (event->type == MSGUNIT_EVENT_MESSAGE) {
    if (unit->state == MSGUNIT_DISABLED) {
      Puts(kind.kept_when_disabled);
      return 1;
    }
    if (unit->state != MSGUNIT_ENABLED && unit->state != MSGUNIT_ENABLED_STOP) return 0;
    // PushMessage has already stored the data at the old WO, so moving on here is what makes the
    // slot count as filled.
    Advance(&unit->WO, unit->CR);
    // Equal offsets right after an advance mean full. With a 64K ring and RO at 0, message 4095
    // leaves WO at 0xFFF0 and message 4096 wraps it to 0, which meets RO. Only the byte offsets
    // are compared, so differing low bits do not matter.
    if (ByteOffset(unit->WO) != ByteOffset(unit->RO)) return 1;
    if (unit->CR & MSGUNIT_CR_FULL_INT) Puts("FIFO Full...");
    // The message that fills the ring is still accepted; it is the next one that finds the unit
    // disabled. Without stop-on-full the unit goes on, and later messages write over the oldest
    // slots.
    if (unit->state == MSGUNIT_ENABLED_STOP) {
      Puts(kind.disabled_on_full);
      unit->state = MSGUNIT_DISABLED;
      // State and enable bit must change together: WriteDisabled derives the state from CR after
      // any register write, so a bit left set would enable the unit again. The size bits stay, so
      // the ring can still be measured afterwards.
      unit->CR &= ~MSGUNIT_CR_ENABLE;
    }
    return 1;
  }
  if (event->type != MSGUNIT_EVENT_REGISTER) return 0;
  if (unit->state == MSGUNIT_DISABLED)
    return WriteDisabled(kind, unit, list, event->number, event->value, flags, old);
  if (unit->state != MSGUNIT_ENABLED && unit->state != MSGUNIT_ENABLED_STOP) return 0;
  const uint32_t number = event->number;
  if (number == f) {
    // While enabled, CR accepts nothing but being disabled. Other bits of the written value are
    // ignored: the old CR is kept with just the enable bit cleared, and new settings need a second
    // write.
    if (event->value & MSGUNIT_CR_ENABLE) return 0;
    if (old) *old = unit->CR;
    unit->CR &= ~MSGUNIT_CR_ENABLE;
    unit->state = MSGUNIT_DISABLED;
    return 1;
  }
  // RO stays writable while enabled, so the reader can move its position in a running ring. The
  // value is stored whole, low bits included.
  if (number == f + 5) {
    if (old) *old = unit->RO;
    unit->RO = event->value;
    return 1;
  }
  // MAH, MAL, BAH, BAL and WO are fixed while enabled, which keeps the base that was checked at
  // enabling valid. For the MSI controller these are 0x70 to 0x73 and 0x75.
  if ((number >= f + 1 && number <= f + 4) || number == f + 6) {
    WARNING(2, "Can't set register with offset 0x%8X while device is enabled", number);
    return 0;
  }
  return 1;
}

// Wraps the write in an event that lives for this call only. The value is cut to 32 bits, the
// width of the registers. A failed allocation returns 0, the same as a refused write.
int RegisterWrite(const Kind& kind, MSIC_s* unit, const MsgUnit_Reg* list, uint32_t number, uint64_t value,
                  MemMapAccess* requester, uint64_t* old) {
  auto* event = static_cast<msic_event_d*>(
      Tracked_Calloc(sizeof(msic_event_d), sizeof(msic_event_d), kind.event_tag, __FILE__, __LINE__));
  if (event == nullptr) return 0;
  event->type = MSGUNIT_EVENT_REGISTER;
  event->number = number;
  event->value = static_cast<uint32_t>(value);
  const int result = ProcessEvent(kind, unit, event, list, requester, old);
  Tracked_Free(event, __FILE__, __LINE__);
  return result;
}

// One message takes a 16-byte slot, but just its low 16 bits are stored, in guest byte order.
int PushMessage(const Kind& kind, MSIC_s* unit, uint64_t value) {
  auto* event = static_cast<msic_event_d*>(
      Tracked_Calloc(sizeof(msic_event_d), sizeof(msic_event_d), kind.event_tag, __FILE__, __LINE__));
  if (event == nullptr) return 0;
  event->type = MSGUNIT_EVENT_MESSAGE;
  event->value = static_cast<uint32_t>(value);
  uint8_t* ring = Ring(unit);
  // Must come before ProcessEvent, which moves WO. The store does not depend on the state, so a
  // disabled unit takes the data too, over whatever the slot at WO held.
  if (ring) guest::st16(ring + ByteOffset(unit->WO), static_cast<uint16_t>(event->value));
  const int result = ProcessEvent(kind, unit, event, unit->list, nullptr, nullptr);
  Tracked_Free(event, __FILE__, __LINE__);
  return result;
}

// The counterpart of PushMessage: takes the 16 bits at RO, then moves RO one slot on. WO and the
// state are not consulted, so the value is whatever the slot holds and the result is 1 in each
// case.
int PopMessage(const Kind& kind, MSIC_s* unit, uint64_t* value) {
  uint8_t* ring = Ring(unit);
  *value = ring ? guest::ld16(ring + ByteOffset(unit->RO)) : 0;
  Advance(&unit->RO, unit->CR);
  return 1;
}

// Reading a register has no side effect and works in any state. An unknown number marks the
// request bad, if there is one, and leaves *value alone.
int ReadReg(const Kind& kind, MemMapAccess* request, MSIC_s* unit, uint64_t number, uint64_t* value) {
  const MsgUnit_Reg* entry = Lookup(unit->list, number, MSGUNIT_READ);
  if (entry == nullptr) {
    WARNING(2, "%s: bad access at offset=0x%016llX", kind.read_reg, static_cast<ull>(number));
    if (request) request->status = 1;
    return 0;
  }
  *value = *Field(unit, entry->id);
  return 1;
}

// Here number is a register number such as 0x6F, not a byte address. A null unit gives 0.
int MmapiWrite(const Kind& kind, MemMapAccess* request, MSIC_s* unit, uint64_t number, uint64_t value, int size) {
  if (unit == nullptr) return 0;
  // Starts at 0 because a write can succeed without the old value being filled in, and the debug
  // line prints it either way.
  uint64_t old = 0;
  const int result = RegisterWrite(kind, unit, unit->list, static_cast<uint32_t>(number), value, request, &old);
  (void)size;
  if (result && DebugFlag_IsOn(DEBUG_Q7RN))
    DEBUG_MESSAGE("Q7RN", nullptr, nullptr, "%s: MMIO Reg at offset 0x%016llX changed from 0x%016llX to 0x%016llX",
                  kind.write, static_cast<ull>(number), static_cast<ull>(old), static_cast<ull>(value));
  return result;
}

int MmapiRead(const Kind& kind, MemMapAccess* request, MSIC_s* unit, uint64_t number, uint64_t* value) {
  if (unit == nullptr) return 0;
  if (DebugFlag_IsOn(DEBUG_Q7RN))
    DEBUG_MESSAGE("Q7RN", nullptr, nullptr, "%s: MMIO Reg at offset 0x%016llX read", kind.read,
                  static_cast<ull>(number));
  return ReadReg(kind, request, unit, number, value);
}

// RO and WO are shown as byte offsets into the ring, while the other registers are shown raw.
void PrintRegs(const Kind& kind, const MSIC_s* unit) {
  const char* p = kind.list == kMsicRegs ? "MSIC" : "MBOX";
  const uint32_t cr = unit->CR;
  std::printf("\n");
  std::printf("-----------");
  std::printf(
      "%s_CR   = 0x%8X    %s   = 0x%8X    %s_StopIncOnFF   = 0x%8X\n %s_IndirectIntEn   = 0x%8X    "
      "%s_DirectIntEn   = 0x%8X    %s_FifoFullIntEn   = 0x%8X    %s_CR_E   = 0x%8Xn\n",
      p, cr, kind.size_name, (cr >> MSGUNIT_CR_SIZE_SHIFT) & 3, p, (cr >> 27) & 1, p, (cr >> 28) & 1, p,
      (cr >> 29) & 1, p, (cr >> 30) & 1, p, (cr >> 31) & 1);
  std::printf("%s_MAH   = 0x%8X\n", p, unit->MAH);
  std::printf("%s_MAL   = 0x%8X\n", p, unit->MAL);
  std::printf("%s_BAH   = 0x%8X\n", p, unit->BAH);
  std::printf("%s_BAL   = 0x%8X\n", p, unit->BAL);
  std::printf("%s_RO   = 0x%8X\n", p, ByteOffset(unit->RO));
  std::printf("%s_WO   = 0x%8X\n", p, ByteOffset(unit->WO));
  std::printf("\n");
  std::fflush(stdout);
}

void Quit(void* unit) {
  if (unit == nullptr) return;
  // The pointer to the ring is in the unit, so the ring has to go first. It is still null if no
  // message was ever written, read or checked.
  Tracked_Free(static_cast<MSIC_s*>(unit)->ring, __FILE__, __LINE__);
  Tracked_Free(unit, __FILE__, __LINE__);
}

}  // namespace

// The entry holds the window functions, so an access through it is a message. The register
// functions are not part of it and are called by name with register numbers.
MMAPIentry_s ARDUN_msi_MMAPI = {7,       msi_INIT_MMAPI_FUNCTION, msi_QUIT_MMAPI_FUNCTION, MSIC_Window_Read,
                                MSIC_Window_Write, nullptr, nullptr, nullptr};
MMAPIentry_s ARDUN_mailbox_MMAPI = {7,       mbox_INIT_MMAPI_FUNCTION, mbox_QUIT_MMAPI_FUNCTION, MBOX_Window_Read,
                                    MBOX_Window_Write, nullptr, nullptr, nullptr};

const MsgUnit_Reg* MSIC_RegisterList() { return kMsicRegs; }
const MsgUnit_Reg* MBOX_RegisterList() { return kMboxRegs; }

// Reads pairs "bit:value" separated by commas and ORs each value in at its bit: "22:1,31:1" gives
// 0x80400000, "0:10" gives 10. Null gives 0.
uint32_t MSIC_ParseBitSpec(const char* text) {
  uint32_t result = 0;
  unsigned bit = 0;
  unsigned value = 0;
  const char* p = text;
  while (p != nullptr) {
    // What cannot be read keeps the pair before it.
    std::sscanf(p, "%u:%u", &bit, &value);
    // The shift is done in 64 bits and then cut, so what passes bit 31 is dropped; a bit of 32 or
    // more is skipped. An item with no colon sets the bit but keeps the last value: in
    // "22:1,1,31:1" the middle item reads as 1:1, and the result is 0x80400002.
    if (bit < 32) result |= static_cast<uint32_t>(static_cast<uint64_t>(value) << bit);
    p = std::strchr(p, ',');
    if (p != nullptr) ++p;
  }
  return result;
}

// --- MSI controller --------------------------------------------------------

void* msi_INIT_MMAPI_FUNCTION(const char*, ConfigObject*, GLOBAL_CONFIG*, uint64_t start, uint64_t end) {
  return Init(kMsic, start, end);
}
void msi_QUIT_MMAPI_FUNCTION(void* unit) { Quit(unit); }
// Address and length are ignored: a read anywhere in the window takes one message, however wide it
// is.
int MSIC_Window_Read(MemMapAccess*, void* unit, uint64_t, uint64_t* value, int, int) {
  return unit ? MSIC_PopMessage(static_cast<MSIC_s*>(unit), value) : 0;
}
// A write at any address in the window adds one message; the offset does not choose a slot, WO
// does.
int MSIC_Window_Write(MemMapAccess*, void* unit, uint64_t, uint64_t value, int, int) {
  return unit ? MSIC_PushMessage(static_cast<MSIC_s*>(unit), value) : 0;
}
int MSIC_PushMessage(MSIC_s* unit, uint64_t value) { return PushMessage(kMsic, unit, value); }
int MSIC_PopMessage(MSIC_s* unit, uint64_t* value) { return PopMessage(kMsic, unit, value); }
int msi_WRITE_MMAPI_FUNCTION(MemMapAccess* request, void* unit, uint64_t number, uint64_t value, int size) {
  return MmapiWrite(kMsic, request, static_cast<MSIC_s*>(unit), number, value, size);
}
int msi_READ_MMAPI_FUNCTION(MemMapAccess* request, void* unit, uint64_t number, uint64_t* value, int) {
  return MmapiRead(kMsic, request, static_cast<MSIC_s*>(unit), number, value);
}
int MSIC_Read_MMIO_Reg(MemMapAccess* request, MSIC_s* unit, uint64_t number, uint64_t* value) {
  return ReadReg(kMsic, request, unit, number, value);
}
int MSIC_RegisterWrite(MSIC_s* unit, const MsgUnit_Reg* list, uint32_t number, uint64_t value, int,
                       MemMapAccess* requester, uint64_t* old) {
  return RegisterWrite(kMsic, unit, list, number, value, requester, old);
}
int MSIC_ProcessEvent(MSIC_s* unit, msic_event_d* event, const MsgUnit_Reg* list, MemMapAccess* flags,
                      uint64_t* old) {
  return ProcessEvent(kMsic, unit, event, list, flags, old);
}
void MSIC_Reset(MSIC_s* unit) { Reset(unit); }
void MSIC_PrintRegs(MSIC_s* unit) { PrintRegs(kMsic, unit); }

// --- Mailbox ---------------------------------------------------------------

void* mbox_INIT_MMAPI_FUNCTION(const char*, ConfigObject*, GLOBAL_CONFIG*, uint64_t start, uint64_t end) {
  return Init(kMbox, start, end);
}
void mbox_QUIT_MMAPI_FUNCTION(void* unit) { Quit(unit); }
int MBOX_Window_Read(MemMapAccess*, void* unit, uint64_t, uint64_t* value, int, int) {
  return unit ? MBOX_PopMessage(static_cast<MBOX_s*>(unit), value) : 0;
}
int MBOX_Window_Write(MemMapAccess*, void* unit, uint64_t, uint64_t value, int, int) {
  return unit ? MBOX_PushMessage(static_cast<MBOX_s*>(unit), value) : 0;
}
int MBOX_PushMessage(MBOX_s* unit, uint64_t value) { return PushMessage(kMbox, unit, value); }
int MBOX_PopMessage(MBOX_s* unit, uint64_t* value) { return PopMessage(kMbox, unit, value); }
int mbox_WRITE_MMAPI_FUNCTION(MemMapAccess* request, void* unit, uint64_t number, uint64_t value, int size) {
  return MmapiWrite(kMbox, request, static_cast<MBOX_s*>(unit), number, value, size);
}
int mbox_READ_MMAPI_FUNCTION(MemMapAccess* request, void* unit, uint64_t number, uint64_t* value, int) {
  return MmapiRead(kMbox, request, static_cast<MBOX_s*>(unit), number, value);
}
int MBOX_Read_MMIO_Reg(MemMapAccess* request, MBOX_s* unit, uint64_t number, uint64_t* value) {
  return ReadReg(kMbox, request, unit, number, value);
}
int MBOX_RegisterWrite(MBOX_s* unit, const MsgUnit_Reg* list, uint32_t number, uint64_t value, int,
                       MemMapAccess* requester, uint64_t* old) {
  return RegisterWrite(kMbox, unit, list, number, value, requester, old);
}
int MBOX_ProcessEvent(MBOX_s* unit, mbox_event_d* event, const MsgUnit_Reg* list, MemMapAccess* flags,
                      uint64_t* old) {
  return ProcessEvent(kMbox, unit, event, list, flags, old);
}
void MBOX_Reset(MBOX_s* unit) { Reset(unit); }
void MBOX_PrintRegs(MBOX_s* unit) { PrintRegs(kMbox, unit); }

// --- Self-tests ------------------------------------------------------------

namespace {

constexpr const char* kLine = "+******************************************************************************+";

mbox_test_op_t Set(uint32_t number, uint64_t value, uint32_t count = 1) {
  mbox_test_op_t op{};
  op.number = number;
  op.value = value;
  op.count = count;
  return op;
}
// The value 0xFFFFFFFF is a marker that tells TestSetRegister to parse the spec instead. A literal
// all-ones value therefore cannot be given through Set.
mbox_test_op_t SetSpec(uint32_t number, const char* spec, uint32_t count = 1) {
  mbox_test_op_t op = Set(number, 0xFFFFFFFFu, count);
  std::snprintf(op.spec, sizeof op.spec, "%s", spec);
  return op;
}
// The fixed address is the base that the cases program, BAH 0x44 and BAL 0x10000, so checking
// starts at the ring's first slot.
mbox_test_op_t Check(const char* spec, uint32_t count) {
  mbox_test_op_t op{};
  op.kind = 1;
  op.address = 0x4400010000ull;
  op.count = count;
  std::snprintf(op.spec, sizeof op.spec, "%s", spec);
  return op;
}
mbox_test_op_t End() {
  mbox_test_op_t op{};
  op.kind = 3;
  return op;
}

// The MSI controller's cases.
std::vector<std::vector<mbox_test_op_t>> MsicCases() {
  // Sets the base first and CR last, because enabling checks the base, then sends the same message
  // the given number of times. 4096 messages of 16 bytes fill exactly the 0x10000 bytes of a 64K
  // ring.
  auto full = [](const char* cr, uint32_t messages, bool check) {
    std::vector<mbox_test_op_t> c = {Set(0x73, 0x10000), Set(0x72, 0x44), SetSpec(0x6F, cr),
                                     SetSpec(7, "0:10", messages)};
    if (check) c.push_back(Check("0:10", messages));
    return c;
  };
  std::vector<std::vector<mbox_test_op_t>> cases;
  // Invalid configuration.
  cases.push_back({SetSpec(0x73, "0:32767"), SetSpec(0x72, "0:0"), SetSpec(0x6F, "22:0,31:1")});
  // A message into the ring.
  cases.push_back({Set(0x73, 0x10000), Set(0x72, 0x44), SetSpec(0x6F, "22:1,31:1"), SetSpec(7, "0:10"),
                   Check("0:10", 1)});
  // Stop on a full ring; with the full interrupt enabled; the last message
  // overwritten; then enabled again.
  cases.push_back(full("22:1,31:1,27:1", 4096, true));
  cases.push_back(full("22:1,1,31:1,27:1,30:1", 4096, false));
  cases.push_back(full("22:1,31:1,27:1,30:1", 4099, false));
  std::vector<mbox_test_op_t> again = full("22:1,31:1,27:1,30:1", 4099, false);
  for (const mbox_test_op_t& op : {SetSpec(0x6F, "30:0"), Set(0x75, 0), Set(0x74, 0),
                                   SetSpec(0x6F, "22:1,31:1,27:1,30:1"), SetSpec(7, "0:10")})
    again.push_back(op);
  cases.push_back(again);
  // Going on past a full ring.
  cases.push_back(full("22:1,31:1,27:0,30:1", 4097, false));
  // Control writes while enabled.
  cases.push_back({Set(0x73, 0x10000), Set(0x72, 0x44), SetSpec(0x6F, "22:1,1,31:1,27:0,30:1"), Set(0x75, 0),
                   Set(0x74, 0), Set(0x72, 0), Set(0x71, 0), SetSpec(7, "0:101", 3), Check("0:101", 3)});
  // RunCase also gets the step count, so this end marker is a second stop rather than the only
  // one.
  for (auto& c : cases) c.push_back(End());
  return cases;
}

int TestSetRegister(const Kind& kind, MSIC_s* unit, const mbox_test_op_t* step) {
  std::printf("\tSetting register at offset 0x%8X\n", step->number);
  const uint64_t value =
      static_cast<uint32_t>(step->value) == 0xFFFFFFFFu ? MSIC_ParseBitSpec(step->spec) : step->value;
  for (uint32_t i = 0; i < step->count; ++i) {
    uint64_t old = 0;
    // Number 7 is no register of either unit; in a step it stands for sending a message.
    const int result = step->number == 7 ? PushMessage(kind, unit, value)
                                         : RegisterWrite(kind, unit, unit->list, step->number, value, nullptr, &old);
    if (result == 0) {
      std::printf("\tError setting register at offset 0x%8X\n", step->number);
      return 0;
    }
  }
  return 1;
}

// The slot the step's address names in the unit's ring (the address less
// the ring's base BAH:BAL), then the next slot at each repeat; an address
// outside the ring matches nothing.
int CheckMemory(MSIC_s* unit, const mbox_test_op_t* step) {
  std::printf("\tChecking memory at address %llu\n", static_cast<ull>(step->address));
  const uint64_t base = static_cast<uint64_t>(unit->BAH) << 32 | unit->BAL;
  const uint8_t* ring = Ring(unit);
  uint64_t address = step->address;
  for (uint32_t i = 0; i < step->count; ++i) {
    const uint16_t want = static_cast<uint16_t>(MSIC_ParseBitSpec(step->spec));
    const uint64_t at = address - base;
    // The order of the tests matters: an address below the base would make the subtraction wrap,
    // and the ring is read only once both bytes are known to lie inside it. For a 64K ring the
    // last slot is 0xFFF0, and 0xFFF0 + 2 still fits.
    if (address < base || at + 2 > RingSize(unit->CR) || ring == nullptr || guest::ld16(ring + at) != want) {
      std::printf("\tError: Memory at address 0x%llx not matching expected value\n", static_cast<ull>(address));
      return 0;
    }
    address += 16;
  }
  return 1;
}

// One case; 1 when it passed.
int RunCase(const Kind& kind, MSIC_s* unit, const mbox_test_op_t* op, int steps) {
  // Each case starts from reset registers, but the ring keeps the bytes of earlier cases.
  Reset(unit);
  int passed = 1;
  // The first failing step ends the case. A kind of 3 ends it early, and kinds other than 0, 1 and
  // 3 are passed over without effect.
  for (int i = 0; i < steps && passed && op[i].kind != 3; ++i) {
    if (op[i].kind == 0)
      passed = TestSetRegister(kind, unit, &op[i]);
    else if (op[i].kind == 1)
      passed = CheckMemory(unit, &op[i]);
  }
  std::printf("\n\t%s\n", passed ? "PASSED" : "FAILED");
  std::printf("%s\n", kLine);
  std::fflush(stdout);
  return passed;
}

void Banner(const char* title) {
  std::printf("%s\n%s\n%s\n", kLine, title, kLine);
  std::fflush(stdout);
}

// Frees the unit, so the caller must not use it afterwards.
void Finish(const Kind& kind, MSIC_s* unit, const char* done) {
  Quit(unit);
  std::printf("%s\n%s\n", done, kLine);
  std::fflush(stdout);
}

// Gives the hook a function of its own; the test file is looked up at each call.
int MailboxSelfTest() { return MBOX_RunSelfTest(); }

}  // namespace

int MSIC_TestSetRegister(MSIC_s* unit, const mbox_test_op_t* step) { return TestSetRegister(kMsic, unit, step); }
int MBOX_TestSetRegister(MBOX_s* unit, const mbox_test_op_t* step) { return TestSetRegister(kMbox, unit, step); }

int MSIC_RunSelfTest() {
  Banner("| MSIC Testing                                                                 |");
  auto* unit = static_cast<MSIC_s*>(msi_INIT_MMAPI_FUNCTION("msic", nullptr, nullptr, 0x40000044, 8191));
  if (unit == nullptr) return 0;
  int all = 1;
  // Uses &= on results of 0 or 1, so one failed case makes the total 0 while the remaining cases
  // still run.
  for (const auto& c : MsicCases()) all &= RunCase(kMsic, unit, c.data(), static_cast<int>(c.size()));
  Finish(kMsic, unit, "| MSIC Testing Done!                                                           |");
  return all;
}

// An empty variable counts as unset. The null result makes the self-test report an unreadable file
// and fail.
const char* MBOX_TestFilePath() {
  const char* path = std::getenv("PELL_MBOX_TESTS");
  return path && path[0] ? path : nullptr;
}

// Returns 1 when a case was read up to its "end;" line and 0 when the file ran out first. Either
// way test->op may hold memory that the caller has to free.
int MBOX_ReadTestCase(MBOX_TestCase* test, std::FILE* file) {
  char line[512];
  // This takes up the case's heading line; the step count is read from the line after it.
  if (std::fgets(line, sizeof line, file) == nullptr) return 0;
  while (std::strcmp(line, "test:") == 0)
    if (std::fgets(line, sizeof line, file) == nullptr) return 0;
  if (std::fgets(line, sizeof line, file) == nullptr) return 0;
  int steps = 0;
  // %i also accepts hexadecimal and octal. A line with no number leaves the count at 0.
  std::sscanf(line, "%i", &steps);
  if (steps < 0 || steps > MBOX_MAX_STEPS) {
    WARNING(2, "MBOX test file: step count %d out of range (0 to %d), case not run", steps, MBOX_MAX_STEPS);
    // A refused case is still read to its end with no steps kept, so the next call starts at the
    // next case.
    test->refused = 1;
    steps = 0;
  }
  test->steps = steps;
  test->op = steps ? static_cast<mbox_test_op_t*>(Tracked_Calloc(static_cast<size_t>(steps) * sizeof(mbox_test_op_t), sizeof(mbox_test_op_t),
                                                                 "mbox_test_op_t", __FILE__, __LINE__))
                   : nullptr;
  int next = 0;
  while (std::fgets(line, sizeof line, file) != nullptr) {
    // fgets keeps the newline, so "end;" has to be followed by one to close the case.
    if (std::strcmp(line, "end;\n") == 0) return 1;
    // Lines past the declared number of steps are read and dropped.
    if (next >= steps) {
      if (!test->refused) WARNING(2, "MBOX test file: step beyond the declared %d ignored", steps);
      continue;
    }
    mbox_test_op_t& op = test->op[next++];
    char rest[512] = "";
    int kind = -1;
    // %511s stops at the first blank, so a step must be written without spaces. An unreadable kind
    // becomes -1, which uses up a step but does nothing in RunCase.
    if (std::sscanf(line, "%i:%511s", &kind, rest) < 1) kind = -1;
    op.kind = kind;
    int a = 0, b = 0, count = 0;
    char spec[512] = "";
    if (kind == 0 || kind == 1) {
      // The line "1:0x44;0x10000;2;0:10" gives a = 0x44, b = 0x10000, count 2 and spec "0:10",
      // which checks two slots from address 0x4400010000.
      std::sscanf(rest, "%i;%i;%i;%511s", &a, &b, &count, spec);
      std::snprintf(op.spec, sizeof op.spec, "%s", spec);
      op.count = static_cast<uint32_t>(count);
      if (kind == 0) {
        op.number = static_cast<uint32_t>(a);
        op.value = static_cast<uint32_t>(b);
      } else {
        // Each half goes through uint32_t before widening; otherwise a negative b would be
        // sign-extended and fill the upper half with ones.
        op.address = (static_cast<uint64_t>(static_cast<uint32_t>(a)) << 32) | static_cast<uint32_t>(b);
      }
    }
  }
  return 0;
}

int MBOX_RunSelfTest() { return MBOX_RunSelfTestFile(MBOX_TestFilePath()); }

int MBOX_RunSelfTestFile(const char* path) {
  Banner("| MBOX Testing                                                                 |");
  auto* unit = static_cast<MSIC_s*>(mbox_INIT_MMAPI_FUNCTION("msic", nullptr, nullptr, 0x40000044, 8191));
  if (unit == nullptr) return 0;
  int all = 1;
  std::FILE* file = path ? std::fopen(path, "r") : nullptr;
  if (file == nullptr) {
    std::printf("\tError reading test file");
    all = 0;
  } else {
    for (;;) {
      MBOX_TestCase test{};
      const int more = MBOX_ReadTestCase(&test, file);
      // A refused case counts as failed without being run. A case cut off by the end of the file
      // is neither run nor counted.
      if (more && test.refused)
        all = 0;
      else if (more)
        all &= RunCase(kMbox, unit, test.op, test.steps);
      // Must come before the break, since a case cut off by the end of the file can own steps too.
      Tracked_Free(test.op, __FILE__, __LINE__);
      if (!more) break;
    }
    std::fclose(file);
  }
  Finish(kMbox, unit, "| MBOX Testing Done!                                                           |");
  return all;
}

// The self-test can be reached through the hook only after this has run.
void MessageUnits_FillHooks() { Common_Hooks.board.mailbox_selftest = MailboxSelfTest; }
