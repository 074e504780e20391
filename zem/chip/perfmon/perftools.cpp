// The chip's performance-tool service for the guest's RTAS: resets the
// monitor and turns the SPEs' performance signals on and off on behalf of
// profiling tools. The guest's buffer is read and written only through the
// checked, exception-free block accesses; the walk is bounded by the
// buffer's length and stops at the first access that fails.
#include <cstring>

#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/maps/device_mgr.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/core/storage/ea_access.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/processor.h"
#include "common/utils/debug_flags.h"
#include "common/utils/guest_endian.h"
#include "common/utils/sim_error.h"
#include "zem/chip/perfmon/perfmon.h"
#include "zem/chip/vorn_chip.h"

namespace {

// Status for a failed call. A nonzero result also makes ZEM_RTAS_PerfTools send the argument words
// back to guest memory.
constexpr int32_t kFail = -3;

// The message arguments are evaluated only while the debug flag is on, so they must have no side
// effects.
#define RTAS_TRACE(thread, ...)                                                             \
  do {                                                                                      \
    if (DebugFlag_IsOn(DEBUG_RTAS)) DEBUG_MESSAGE("RTAS", nullptr, thread, __VA_ARGS__); \
  } while (0)

// Indexes into Call::a, in the order the guest passes the words. ARGUMENTS is their count and must
// stay last, since it sizes the array and bounds the copy loops.
enum Argument { SUBFUNCTION, ENABLE, ADDRESS_HIGH, ADDRESS_LOW, LENGTH, ARGUMENTS };

// Signal numbers taken with no further check and no effect.
struct Range {
  int lo, hi;
};
// Both ends are inclusive. Signals tests this table before kProgramming, so a number listed in
// both would never program anything. The sign matters: 54 is accepted here, while -54 falls in no
// range and goes on to its programming row.
const Range kAccepted[] = {
    {21, 22},       {31, 35},       {42, 43},       {54, 54},       {61, 64},     {71, 73},     {81, 88},
    {651, 659},     {6510, 6513},   {-29, -21},     {-38, -31},     {-43, -42},   {-56, -55},   {-65, -61},
    {-73, -71},     {-88, -81},     {-211, -210},   {-669, -661},   {-6620, -6610},
};

bool Accepted(int signal) {
  for (const Range& r : kAccepted)
    if (signal >= r.lo && signal <= r.hi) return true;
  return false;
}

// The MFC record's registers that a programming signal sets.
enum Register { SPU_TRACE_SEL, PM_AUX0, PM_AUX1, SMM_HID, DMAC_PMCR, SBI_PMCR };

// Returns a pointer into the live record, so Apply changes the SPE's register in place. Apply
// dereferences the result unchecked, so a new Register value needs its own case here.
uint64_t* RegisterOf(SPUComplexData* mfc, Register r) {
  switch (r) {
    case SPU_TRACE_SEL: return &mfc->SPU_trace_sel;
    case PM_AUX0: return &mfc->PM_aux0;
    case PM_AUX1: return &mfc->PM_aux1;
    case SMM_HID: return &mfc->SMM_HID;
    case DMAC_PMCR: return &mfc->DMAC_PMCR;
    case SBI_PMCR: return &mfc->SBI_PMCR;
  }
  return nullptr;
}

// One change: bits hi..lo of a register take a value on activation and 0 on
// deactivation; a single bit is set or cleared on activation and cleared
// on deactivation.
enum Change : uint8_t { FIELD, SET_BIT, CLEAR_BIT };
// Bits count from the least significant, bit 0. The value is given unshifted and is used by FIELD
// only; the bit changes ignore it.
struct Step {
  Register reg;
  Change change;
  int hi, lo;
  uint64_t value;
};
constexpr int kMaxSteps = 5;
// A row is found by signal number and bus word together. The steps in other run for every SPE,
// then either even or odd runs, by the parity of the SPE's number.
struct Programming {
  int signals[2];  // the numbers of the row (the second may repeat the first)
  uint32_t bus_word;
  Step other[2];
  int others;
  Step even[kMaxSteps], odd[kMaxSteps];
  int evens, odds;
};

constexpr Step Field(Register r, int hi, int lo, uint64_t v) { return {r, FIELD, hi, lo, v}; }
constexpr Step Set(Register r, int bit) { return {r, SET_BIT, bit, bit, 0}; }
constexpr Step Clear(Register r, int bit) { return {r, CLEAR_BIT, bit, bit, 0}; }

// The counts after the step lists must match the lists. A count that is too large would run a
// zero-filled step, which is a FIELD on bit 0 of SPU_trace_sel and would clear it. The steps in
// other never touch SBI_PMCR and the even and odd steps touch nothing else, so the two groups
// cannot undo each other.
const Programming kProgramming[] = {
    {{41, -41}, 1, {Field(SPU_TRACE_SEL, 31, 0, 0x1000), Set(PM_AUX0, 15)}, 2,
     {Field(SBI_PMCR, 31, 0, 0x7FB)}, {Field(SBI_PMCR, 43, 36, 0xFF), Field(SBI_PMCR, 27, 25, 5)}, 1, 2},
    {{41, -41}, 4, {Field(SPU_TRACE_SEL, 31, 0, 0x10), Set(PM_AUX0, 15)}, 2,
     {Field(SBI_PMCR, 43, 36, 0xFF), Field(SBI_PMCR, 27, 25, 3)},
     {Field(SBI_PMCR, 35, 28, 0xFF), Field(SBI_PMCR, 27, 25, 5)}, 2, 2},
    {{51, -51}, 1, {Field(PM_AUX1, 29, 28, 2), Set(SMM_HID, 40)}, 2,
     {Field(SBI_PMCR, 35, 32, 0xF), Field(SBI_PMCR, 27, 25, 3)},
     {Field(SBI_PMCR, 43, 40, 0xF), Field(SBI_PMCR, 27, 25, 5)}, 2, 2},
    {{51, -51}, 4, {Field(PM_AUX1, 29, 28, 1), Set(SMM_HID, 40)}, 2,
     {Field(SBI_PMCR, 43, 40, 0xF), Field(SBI_PMCR, 27, 25, 3)},
     {Field(SBI_PMCR, 35, 32, 0xF), Field(SBI_PMCR, 27, 25, 5)}, 2, 2},
    {{52, -52}, 1, {Set(DMAC_PMCR, 23)}, 1,
     {Field(SBI_PMCR, 35, 32, 0xF), Field(SBI_PMCR, 27, 25, 3)},
     {Field(SBI_PMCR, 43, 40, 0xF), Field(SBI_PMCR, 27, 25, 5)}, 2, 2},
    {{-53, -53}, 4, {Set(DMAC_PMCR, 22)}, 1,
     {Field(SBI_PMCR, 43, 40, 0xF), Field(SBI_PMCR, 27, 25, 3)},
     {Field(SBI_PMCR, 35, 32, 0xF), Field(SBI_PMCR, 27, 25, 5)}, 2, 2},
    {{53, -54}, 1, {}, 0,
     {Field(SBI_PMCR, 35, 32, 0xF), Field(SBI_PMCR, 27, 25, 3), Field(SBI_PMCR, 16, 15, 0), Set(SBI_PMCR, 7)},
     {Field(SBI_PMCR, 43, 40, 0xF), Field(SBI_PMCR, 27, 25, 5), Field(SBI_PMCR, 16, 15, 0), Set(SBI_PMCR, 7)}, 4,
     4},
    {{53, -54}, 4, {}, 0,
     {Field(SBI_PMCR, 43, 40, 0xF), Field(SBI_PMCR, 27, 25, 3), Field(SBI_PMCR, 16, 15, 1), Clear(SBI_PMCR, 7)},
     {Field(SBI_PMCR, 35, 32, 0xF), Field(SBI_PMCR, 27, 25, 5), Field(SBI_PMCR, 16, 15, 1), Clear(SBI_PMCR, 7)}, 4,
     4},
};

// Either number finds the row, and the sign does not choose the direction; that comes from the
// subfunction.
bool Names(const Programming& p, int signal) { return p.signals[0] == signal || p.signals[1] == signal; }
// Ignores the bus word, so that Signals can tell a known signal on a wrong word (word marked 255)
// from an unknown signal (signal marked -1).
bool IsProgramming(int signal) {
  for (const Programming& p : kProgramming)
    if (Names(p, signal)) return true;
  return false;
}
// Null when the signal has no row for this word: 52 is found on word 1 but not on word 4, and 41
// on word 2 finds nothing.
const Programming* FindProgramming(int signal, uint32_t bus_word) {
  for (const Programming& p : kProgramming)
    if (Names(p, signal) && p.bus_word == bus_word) return &p;
  return nullptr;
}

// Worked example: bits 27..25 with value 5 give width 3 and mask 0xE000000, so activation stores
// 0xA000000 there and leaves the other bits alone.
void Apply(SPUComplexData* mfc, const Step& s, bool activate) {
  uint64_t* reg = RegisterOf(mfc, s.reg);
  const uint64_t width = static_cast<uint64_t>(s.hi - s.lo + 1);
  // A shift by 64 is undefined in C++, so a full-width field gets its mask directly.
  const uint64_t mask = (width >= 64 ? ~0ull : ((1ull << width) - 1)) << s.lo;
  switch (s.change) {
    // Deactivation writes zeros and does not restore what the field held before activation. The
    // mask keeps an oversized value from spilling into neighbouring bits.
    case FIELD: *reg = (*reg & ~mask) | (activate ? (s.value << s.lo) & mask : 0); break;
    case SET_BIT: *reg = activate ? *reg | mask : *reg & ~mask; break;
    case CLEAR_BIT: *reg &= ~mask; break;
  }
}

// For signal 41 on word 1, the low half of SPU_trace_sel becomes 0x1000 and PM_aux0 bit 15 is set.
// An even SPE then gets 0x7FB in the low half of SBI_PMCR, while an odd one gets 0xFF in bits
// 43..36 and 5 in bits 27..25.
void Program(SPUComplexData* mfc, const Programming& p, bool activate) {
  for (int i = 0; i < p.others; i++) Apply(mfc, p.other[i], activate);
  const bool even = mfc->spe_number % 2 == 0;
  const Step* steps = even ? p.even : p.odd;
  const int count = even ? p.evens : p.odds;
  for (int i = 0; i < count; i++) Apply(mfc, steps[i], activate);
}

// The guest's view of the call: its argument words and buffer.
struct Call {
  ThreadState* thread;
  IOPDesc* record;
  // A working copy. Words beyond nargs stay 0, and fault marks are made here before they are
  // copied out.
  int32_t a[ARGUMENTS];
  int nargs;
};

// Each half goes through uint32_t first. Without that, a low word such as 0x80000000 would be
// sign-extended and overwrite the high half with ones.
uint64_t BufferAddress(const Call& c) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(c.a[ADDRESS_HIGH])) << 32) |
         static_cast<uint32_t>(c.a[ADDRESS_LOW]);
}

bool ReadRecord(Call& c, int i, uint8_t record[8]) {
  return EA_Read_Memory_Block_NoException(c.record, BufferAddress(c) + 8ull * static_cast<uint64_t>(i), record, 8,
                                          0) != 0;
}
// The offset counts bytes inside record i, so one field can be marked without rewriting the whole
// record.
bool WriteBack(Call& c, int i, int offset, const uint8_t* bytes, uint32_t length) {
  return EA_Write_Memory_Block_NoException(c.record, BufferAddress(c) + 8ull * static_cast<uint64_t>(i) + offset,
                                           bytes, length, 0) != 0;
}

// Marks the buffer address as bad. Callers must return straight afterwards, because BufferAddress
// would now yield all ones.
void AddressFailed(Call& c) {
  c.a[ADDRESS_HIGH] = -1;
  c.a[ADDRESS_LOW] = -1;
}

// The number of whole records, or -1 (length word := -1) for a length that
// is not a multiple of 8; a length of 0 or less has no records.
int RecordCount(Call& c) {
  const int32_t length = c.a[LENGTH];
  // An empty buffer is no error: the callers' loops do not run and they return 0.
  if (length <= 0) return 0;
  // A length of 24 gives 3 records; 20 is refused before any record is read.
  if (length % 8 != 0) {
    c.a[LENGTH] = -1;
    return -1;
  }
  return length / 8;
}

// The kind string must name devices that really are of type T, since the cast is not checked. A
// number outside the device count gives null, which keeps guest-supplied numbers within the table.
template <typename T>
T* Device(GenericMachine* m, const char* kind, int number) {
  if (!m || !m->devices || number < 0) return nullptr;
  const int major = DeviceMgr__GetDeviceMajorNum(m->devices, kind);
  if (major < 0 || number >= DeviceMgr__GetDeviceCount(m->devices, major)) return nullptr;
  return static_cast<T*>(DeviceMgr__GetDevice(m->devices, major, number));
}

// The first two bytes of each record are a thread number; the other six are read but not used. A
// number that names no thread, or a thread without a monitor, is skipped without failing the call.
// Threads that share a chip reset the same monitor again, once per record.
int32_t Reset(Call& c) {
  const int records = RecordCount(c);
  if (records < 0) return kFail;
  for (int i = 0; i < records; i++) {
    uint8_t record[8];
    if (!ReadRecord(c, i, record)) {
      AddressFailed(c);
      return kFail;
    }
    const auto* t = Device<ThreadState>(c.thread->machine, "Thread", guest::ld16(record));
    ZEM_VORN* chip = t && t->mcm ? t->mcm->chip : nullptr;
    if (chip && chip->perfmon) PerfCtrs_Reset(chip->perfmon);
  }
  return 0;
}

// Bit 25 of every SPE's SBI_PMCR on (1) or off (2); 0 leaves them.
bool Passthrough(Call& c) {
  const int32_t flag = c.a[ENABLE];
  if (flag == 0) return true;
  // A false return makes the call fail before any record is read.
  if (flag != 1 && flag != 2) return false;
  RTAS_TRACE(c.thread, "[%s]: RTAS zorva_drelk_perftools passthru %s", c.thread->name, flag == 1 ? "enable" : "disable");
  GenericMachine* m = c.thread->machine;
  // Covers every chip of the machine, not just the calling thread's.
  for (int n = 0; m && m->mcms && n < m->mcm_count; n++) {
    ZEM_VORN* chip = m->mcms[n] ? m->mcms[n]->chip : nullptr;
    for (int s = 0; chip && chip->spes && s < chip->number_of_spes; s++) {
      SPUComplexData* mfc = chip->spes[s].mfc;
      if (!mfc) continue;
      if (flag == 1)
        mfc->SBI_PMCR |= 0x2000000ull;
      else
        mfc->SBI_PMCR &= ~0x2000000ull;
    }
  }
  return true;
}

int32_t Signals(Call& c, bool activate) {
  const int records = RecordCount(c);
  if (records < 0) return kFail;
  int32_t result = 0;
  for (int i = 0; i < records; i++) {
    uint8_t record[8];
    if (!ReadRecord(c, i, record)) {
      AddressFailed(c);
      return kFail;
    }
    // Record layout: processor number in bytes 0 and 1, SPE in 2 and 3, signal in 4 and 5, bus
    // word in 6. Byte 7 is not interpreted.
    const uint16_t processor = guest::ld16(record);
    uint16_t spe = guest::ld16(record + 2);
    // Signal numbers are signed: 0xFFD7 is read as -41.
    int16_t signal = static_cast<int16_t>(guest::ld16(record + 4));
    uint8_t bus_word = record[6];
    auto* p = Device<ProcessorState>(c.thread->machine, "Processor", processor);
    if (!p) {
      uint8_t none[2];
      // A bad processor number ends the walk, so later records are not handled; only bytes 0 and 1
      // are marked.
      guest::st16(none, 0xFFFF);
      if (!WriteBack(c, i, 0, none, 2)) AddressFailed(c);
      return kFail;
    }
    RTAS_TRACE(c.thread, "[%s]: RTAS zorva_drelk_perftools %s subunit=%hd, signal=%hd, bus_word=0x%hx", p->name,
               activate ? "activate" : "deactivate", static_cast<short>(spe), static_cast<short>(signal),
               static_cast<unsigned short>(bus_word));
    // Tested before the chip and SPE are looked up, so an accepted signal does not fail over a bad
    // SPE number.
    if (Accepted(signal)) {
      result = 0;
      continue;
    }
    ZEM_VORN* chip = p->mcm ? p->mcm->chip : nullptr;
    bool failed = false;
    if (IsProgramming(signal)) {
      // The order of the tests matters: the SPE number is checked against the chip's count before
      // it indexes the array.
      const bool spe_ok = chip && chip->spes && spe < chip->number_of_spes && chip->spes[spe].mfc;
      const Programming* row = FindProgramming(signal, bus_word);
      // The SPE and the bus word are marked separately, so the guest can see both faults in one
      // record.
      if (!spe_ok) spe = 0xFFFF;
      if (!row) bus_word = 255;
      if (spe_ok && row) {
        Program(chip->spes[spe].mfc, *row, activate);
        // Must come after Program, because the monitor derives its attached signals from the new
        // SPU_trace_sel.
        PerfCtrs_SPUChanged(chip->spes[spe].mfc);
      } else {
        failed = true;
      }
    } else {
      signal = -1;
      failed = true;
    }
    result = 0;
    if (failed) {
      // Bytes 2 to 7 go back in one write. Fields not at fault keep the values read, and byte 7 is
      // returned as it came.
      uint8_t fields[6];
      guest::st16(fields, spe);
      guest::st16(fields + 2, static_cast<uint16_t>(signal));
      fields[4] = bus_word;
      fields[5] = record[7];
      if (!WriteBack(c, i, 2, fields, sizeof fields)) {
        AddressFailed(c);
        return kFail;
      }
      result = kFail;
    }
  }
  return result;
}

// The changed argument words go back to the guest's argument buffer.
void WriteArguments(Call& c) {
  // The guest's r3 points at the RTAS argument buffer, whose first three 32-bit words (token,
  // argument count, return count) precede the arguments; hence 12.
  const uint64_t ea = GET_GPR(c.record, 3) + 12;
  for (int i = 0; i < c.nargs && i < ARGUMENTS; i++) {
    uint8_t word[4];
    guest::st32(word, static_cast<uint32_t>(c.a[i]));
    // Stops quietly at the first failed write; words already written stay, and the status is still
    // the original failure.
    if (!EA_Write_Memory_Block_NoException(c.record, ea + 4ull * static_cast<uint64_t>(i), word, 4, 0)) return;
  }
}

}  // namespace

int ZEM_RTAS_PerfTools(ThreadState* thread, IOPDesc* record, int32_t* args, int nargs, int32_t* status) {
  ZEM_VORN* chip = thread && thread->mcm ? thread->mcm->chip : nullptr;
  // Leaves args and *status untouched, so the caller must look at the return value first.
  if (!chip || !record) return 0;
  Call c{thread, record, {}, nargs};
  for (int i = 0; i < ARGUMENTS && i < nargs; i++) c.a[i] = args[i];
  RTAS_TRACE(thread, "[%s]: RTAS zorva_drelk_perftools, subfunc = %d", thread->name, c.a[SUBFUNCTION]);
  int32_t result = kFail;
  switch (c.a[SUBFUNCTION]) {
    case 1: result = Reset(c); break;
    case 2:
    case 3:
      // Passthrough runs first, so record steps that cover bit 25 of SBI_PMCR, such as those on
      // bits 27..25, override what it set.
      result = Passthrough(c) ? Signals(c, c.a[SUBFUNCTION] == 2) : kFail;
      break;
    default:
      c.a[SUBFUNCTION] = -1;
      break;
  }
  // The caller's array gets the words back on success too; guest memory is written only on
  // failure.
  for (int i = 0; i < ARGUMENTS && i < nargs; i++) args[i] = c.a[i];
  if (result != 0) WriteArguments(c);
  if (status) *status = result;
  return 1;
}
