// The frame every vector (VMX) semantic routine shares: the vector register
// and VSCR access under the three settings a record runs in (functional,
// renamed by the cycle-level core, replayed), the availability check, the
// count and the program-counter step that close a routine, VSCR[SAT], CR
// field writes, the 16-byte big-endian register image the routines compute
// on, and the small helpers of the floating-point vector routines.
//
// A register is kept as two 64-bit halves: half 0 holds bytes 0-7 and half 1
// bytes 8-15 of its big-endian image; byte 0, halfword 0 and word 0 are the
// most significant. The routines work on the image, so element order never
// depends on the host.
#pragma once

#include <cstdint>

#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/mcm.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/sem/vmx_values.h"
#include "common/utils/debug_flags.h"
#include "common/utils/guest_endian.h"

// VSCR bits.
constexpr uint32_t VSCR_NJ = 0x00010000;   // non-Java mode: denormals flush to zero
constexpr uint32_t VSCR_SAT = 0x00000001;  // sticky saturation
// The only bits mtvscr can change.
constexpr uint32_t VSCR_DEFINED = VSCR_NJ | VSCR_SAT;
// The VSCR a stand-alone program starts with (as a Linux process does).
constexpr uint32_t VSCR_STANDALONE_INITIAL = VSCR_NJ;

// HID1 bit 12 (big-endian numbering): graphics mode of the floating-point
// vector routines.
constexpr uint64_t HID1_VMX_GRAPHICS = 0x0008000000000000ull;

// The chip performance-monitor signals of the VMX unit.
constexpr int PPU_VMX_BUSY_THRD0 = 6;
constexpr int PPU_VMX_BUSY_THRD1 = 7;

// The VMX busy signal of the thread on the chip's performance monitor, sent
// only while a signal is attached (a signal sent while none is does
// nothing).
inline void VMX_Count_Busy(ThreadState* t, IOPDesc* record) {
  const MCM* mcm = t->mcm;
  if (mcm && mcm->perf_signals_attached)
    Processor_Hooks.chip.perfmon_alter_signal(t->mcm, record, t->index == 0 ? PPU_VMX_BUSY_THRD0 : PPU_VMX_BUSY_THRD1,
                                              1);
}

// The 16-byte big-endian image of a register and its elements.
struct VMX_Image {
  uint8_t b[16];

  VMX_Image() : b{} {}
  explicit VMX_Image(const VMX_Vec& v) {
    guest::st64(b, v.half[0]);
    guest::st64(b + 8, v.half[1]);
  }
  VMX_Vec vec() const { return VMX_Vec{{guest::ld64(b), guest::ld64(b + 8)}}; }

  uint8_t u8(int i) const { return b[i & 15]; }
  uint16_t u16(int i) const { return guest::ld16(b + 2 * (i & 7)); }
  uint32_t u32(int i) const { return guest::ld32(b + 4 * (i & 3)); }
  int8_t s8(int i) const { return static_cast<int8_t>(u8(i)); }
  int16_t s16(int i) const { return static_cast<int16_t>(u16(i)); }
  int32_t s32(int i) const { return static_cast<int32_t>(u32(i)); }
  void set8(int i, uint32_t v) { b[i & 15] = static_cast<uint8_t>(v); }
  void set16(int i, uint32_t v) { guest::st16(b + 2 * (i & 7), static_cast<uint16_t>(v)); }
  void set32(int i, uint32_t v) { guest::st32(b + 4 * (i & 3), v); }
};

// Register fields of the vector instruction forms (big-endian bits 6-10,
// 11-15, 16-20, 21-25).
inline int VMX_Field_VT(const IOPDesc* record) { return static_cast<int>((record->word >> 21) & 31); }
inline int VMX_Field_VA(const IOPDesc* record) { return static_cast<int>((record->word >> 16) & 31); }
inline int VMX_Field_VB(const IOPDesc* record) { return static_cast<int>((record->word >> 11) & 31); }
inline int VMX_Field_VC(const IOPDesc* record) { return static_cast<int>((record->word >> 6) & 31); }
// The record form of a vector compare (bit 21).
inline bool VMX_Field_Rc(const IOPDesc* record) { return (record->word & 0x400) != 0; }

// ---- Availability: MSR[VEC] (with its trace and read triggers). Set: one
// event on the thread's VMX signal of the chip's performance monitor, 1.
// Clear: the VMX-unavailable interrupt is scheduled, 0.
int VMX_Check_Available(IOPDesc* record);

// ---- Vector registers.
//
// The common case is inline: a record without rename slots, no GPR trace and
// no instruction-signature log only moves the halves. Everything else takes
// the full forms.
[[gnu::noinline, gnu::cold]] VMX_Vec VMX_Read_Full(IOPDesc* record, int reg, int operand);
[[gnu::noinline, gnu::cold]] void VMX_Write_Full(IOPDesc* record, int reg, uint64_t half0, uint64_t half1);

// Operand numbers of the source slots (src_vr) and their delivered bits.
enum : int { VMX_OPERAND_A = 0, VMX_OPERAND_B = 1, VMX_OPERAND_C = 2, VMX_OPERAND_S = 3 };

[[gnu::always_inline]] inline VMX_Vec VMX_Read_VR(IOPDesc* record, int reg, int operand) {
  reg &= 31;
  if (__builtin_expect(IOPDesc_Plain_Access(record), 1)) {
    const Reg128& v = record->thread->VMX[reg];
    return VMX_Vec{{v.value[0], v.value[1]}};
  }
  return VMX_Read_Full(record, reg, operand);
}
inline VMX_Vec VMX_Read_VA(IOPDesc* record) { return VMX_Read_VR(record, VMX_Field_VA(record), VMX_OPERAND_A); }
inline VMX_Vec VMX_Read_VB(IOPDesc* record) { return VMX_Read_VR(record, VMX_Field_VB(record), VMX_OPERAND_B); }
inline VMX_Vec VMX_Read_VC(IOPDesc* record) { return VMX_Read_VR(record, VMX_Field_VC(record), VMX_OPERAND_C); }
// vS of the stores (the vT field).
inline VMX_Vec VMX_Read_VS(IOPDesc* record) { return VMX_Read_VR(record, VMX_Field_VT(record), VMX_OPERAND_S); }

[[gnu::always_inline]] inline void VMX_Write_VR(IOPDesc* record, int reg, uint64_t half0, uint64_t half1) {
  reg &= 31;
  if (__builtin_expect(IOPDesc_Plain_Access(record), 1)) {
    Reg128& v = record->thread->VMX[reg];
    v.value[0] = half0;
    v.value[1] = half1;
    return;
  }
  VMX_Write_Full(record, reg, half0, half1);
}
inline void VMX_Write_VT(IOPDesc* record, uint64_t half0, uint64_t half1) {
  VMX_Write_VR(record, VMX_Field_VT(record), half0, half1);
}
inline void VMX_Write_VT(IOPDesc* record, const VMX_Vec& v) { VMX_Write_VT(record, v.half[0], v.half[1]); }
inline void VMX_Write_VT(IOPDesc* record, const VMX_Image& image) { VMX_Write_VT(record, image.vec()); }

// GPR rA (slot A, "GRA") and rB (slot B, "GRB") of the loads, stores and
// permute-control loads: trace, signature, read triggers (deferred on a
// replay).
uint64_t VMX_Read_GPR_A(IOPDesc* record, int reg);
uint64_t VMX_Read_GPR_B(IOPDesc* record, int reg);

// ---- VSCR.

// The thread's VSCR (no trace: VSCR takes no part in renaming).
inline uint32_t VMX_VSCR(const IOPDesc* record) { return record->thread->VSCR.value; }
// A saturating routine clamped an element: VSCR := (VSCR OR SAT) AND the
// writable mask; under renaming the record's SAT-pending status bit instead.
void VMX_Set_SAT(IOPDesc* record);
// mtvscr's write: (value AND NJ|SAT) AND the writable mask.
void VMX_Store_VSCR(ThreadState* thread, uint32_t value);

// ---- Closing steps.

// The instruction-mix kind of the record's class bits: 41 load, 42 store, 40
// multiply-add, 39 floating point, else 38.
[[gnu::always_inline]] inline int VMX_Stat_Kind_Of(const InstrInfo* info) {
  const uint32_t bits = info ? info->class_bits : 0;
  if (bits & INSTR_CLASS_LOAD) return PS_VMX32_LOAD;
  if (bits & INSTR_CLASS_STORE) return PS_VMX32_STORE;
  if (bits & INSTR_CLASS_MADD) return PS_VMX32_FMAS;
  if (bits & INSTR_CLASS_FP) return PS_VMX32_FLOAT;
  return PS_VMX32;
}
[[gnu::always_inline]] inline int VMX_Stat_Kind(const IOPDesc* record) { return VMX_Stat_Kind_Of(record->info); }
// PC := PC + length (cut to 32 bits in 32-bit mode unless PC_STICKY);
// nothing on a replay.
[[gnu::always_inline]] inline void VMX_Next_PC(IOPDesc* record) { Sem_Advance_PC(record); }
// The count (kind from the class bits, 1, the record's PC, no data address)
// and the PC step of a register-to-register routine; 1. Inline: every
// vector routine closes with it.
[[gnu::always_inline]] inline int VMX_Complete(IOPDesc* record) {
  PPCStats_Count_Instruction(record, VMX_Stat_Kind(record), 1, record->fetch.ea, 0);
  VMX_Next_PC(record);
  return 1;
}

// ---- CR.

// CR field `field` (0..7) := value (4 bits), in the thread's CR or, under
// renaming, in the CR result slot (which the core must have assigned).
void VMX_Write_CR_Field(IOPDesc* record, int field, uint32_t value);
// The CR6 summary of a compare result: 8 all ones, 2 all zeros, else 0.
uint32_t VMX_CR6_Summary(const VMX_Vec& result);

// ---- Helpers of the floating-point vector routines.

// HID1 bit 12 (trace "HID1 -> ...", HID1 read triggers deferred on a replay).
int VMX_Read_HID1_Bit12(IOPDesc* record);
// The single-precision NaN with its quiet bit (0x00400000) set.
constexpr uint32_t VMX_Quiet_SP_NaN(uint32_t nan) { return nan | 0x00400000u; }

// Bits first..last (big-endian numbering, 0 the most significant bit of the
// 128-bit value, at most 64 bits, possibly across the two halves) of a value
// kept as two halves, right-justified; 0 for a field outside the value or
// wider than 64 bits.
uint64_t VMX_Extract_Bits(const uint64_t value[2], unsigned first, unsigned last);
// Replaces bits first..last with the low bits of `bits`; false (nothing
// changed) for a field outside the value or wider than 64 bits.
bool VMX_Insert_Bits(uint64_t value[2], unsigned first, unsigned last, uint64_t bits);

// ---- Estimate kernels of vrefp and vrsqrtefp: table lookup with linear
// interpolation on a single-precision pattern.

// 1/x for a non-zero x (an infinity or NaN gives a denormal of x's sign).
uint32_t VMX_Recip_Estimate(uint32_t x);
// 1/sqrt(x), special values included.
uint32_t VMX_RSqrt_Estimate(uint32_t x);

// ---- The quadword (N 16) and element (N 1, 2, 4, 8) loads and stores that
// the lvx ... stvebx routines call with their N; another N is a fatal error
// ("1: SIM_load_vector: bad N = %d", "SIM_store_vector: bad N = %d").
int SIM_load_vector(IOPDesc* record, int n);
int SIM_store_vector(IOPDesc* record, int n);

// ---- The cycle-level core's data movers of the vector loads and stores it
// performs itself (N the access length it used).

// vT from the N loaded bytes (lvlx: bytes 0..N-1, lvrx: 16-N..15, else the
// element at its byte position, the rest 0); an N other than 1, 2, 4, 8 or 16
// ends the program ("VMX_Load_Data_To_Reg: wrong size %d").
void VMX_Load_Data_To_Reg(IOPDesc* record, const uint8_t* bytes, int n);
// The N bytes of vS the store writes into buffer; a bad N is a fatal error
// ("VMX_Prepare_Store_Data: bad N = %d") and leaves the buffer as it was.
void VMX_Prepare_Store_Data(IOPDesc* record, uint8_t* buffer, int n);
