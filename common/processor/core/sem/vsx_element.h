// The vector-scalar element routines: one double-precision or one
// single-precision element of an add, subtract, multiply, divide, square
// root, the four fused multiply-adds, the single-precision reciprocal and
// reciprocal-square-root estimates, and the maximum and minimum, with the
// PowerPC rules for NaN operands, invalid operations, rounding and the FPSCR.
// No instruction uses them yet: they are the element layer a vector-scalar
// instruction set would loop over.
//
// Double operands come by pointer, single operands by value (the pattern in
// the low word); results go through the pointer. Rounding modes are the
// floating-point library's (0 nearest even, 1 toward zero, 2 toward
// +infinity, 3 toward -infinity). Each answers the exception flags
// (FP160_EXC_*) the work value collected; the negative fused forms answer
// those of both of their steps. The arithmetic routines update the FPSCR of
// the record's thread through the library's exception step (they open the
// record's floating-point scope themselves); the single-precision arithmetic
// in the graphics mode of HID1 and the maximum and minimum leave it alone.
#pragma once

#include <cstdint>

struct IOPDesc;

uint32_t vsx_dp_add(IOPDesc* record, uint64_t* result, const uint64_t* a, const uint64_t* b, uint32_t mode);
uint32_t vsx_dp_sub(IOPDesc* record, uint64_t* result, const uint64_t* a, const uint64_t* b, uint32_t mode);
uint32_t vsx_dp_mul(IOPDesc* record, uint64_t* result, const uint64_t* a, const uint64_t* b, uint32_t mode);
uint32_t vsx_dp_div(IOPDesc* record, uint64_t* result, const uint64_t* a, const uint64_t* b, uint32_t mode);
uint32_t vsx_dp_sqrt(IOPDesc* record, uint64_t* result, const uint64_t* b, uint32_t mode);
// a x c + b, a x c - b, -(a x c + b), -(a x c - b).
uint32_t vsx_dp_madd(IOPDesc* record, uint64_t* result, const uint64_t* a, const uint64_t* c, const uint64_t* b,
                     uint32_t mode);
uint32_t vsx_dp_msub(IOPDesc* record, uint64_t* result, const uint64_t* a, const uint64_t* c, const uint64_t* b,
                     uint32_t mode);
uint32_t vsx_dp_nmadd(IOPDesc* record, uint64_t* result, const uint64_t* a, const uint64_t* c, const uint64_t* b,
                      uint32_t mode);
uint32_t vsx_dp_nmsub(IOPDesc* record, uint64_t* result, const uint64_t* a, const uint64_t* c, const uint64_t* b,
                      uint32_t mode);

uint32_t vsx_sp_add(IOPDesc* record, uint32_t* result, uint64_t a, uint64_t b, uint32_t mode);
uint32_t vsx_sp_sub(IOPDesc* record, uint32_t* result, uint64_t a, uint64_t b, uint32_t mode);
uint32_t vsx_sp_mul(IOPDesc* record, uint32_t* result, uint64_t a, uint64_t b, uint32_t mode);
uint32_t vsx_sp_div(IOPDesc* record, uint32_t* result, uint64_t a, uint64_t b, uint32_t mode);
uint32_t vsx_sp_sqrt(IOPDesc* record, uint32_t* result, uint64_t b, uint32_t mode);
uint32_t vsx_sp_madd(IOPDesc* record, uint32_t* result, uint64_t a, uint64_t c, uint64_t b, uint32_t mode);
uint32_t vsx_sp_msub(IOPDesc* record, uint32_t* result, uint64_t a, uint64_t c, uint64_t b, uint32_t mode);
uint32_t vsx_sp_nmadd(IOPDesc* record, uint32_t* result, uint64_t a, uint64_t c, uint64_t b, uint32_t mode);
uint32_t vsx_sp_nmsub(IOPDesc* record, uint32_t* result, uint64_t a, uint64_t c, uint64_t b, uint32_t mode);
// The estimates round by FPSCR[RN].
uint32_t vsx_sp_recip(IOPDesc* record, uint32_t* result, uint64_t b);
uint32_t vsx_sp_rsqrt(IOPDesc* record, uint32_t* result, uint64_t b);

// The maximum and minimum (-0 below +0; a quiet NaN loses to a number, a
// signalling NaN wins quieted). The operands are never changed: a
// signalling NaN is quieted in the result only. The first argument is not
// used.
uint32_t vmicro_dp_max(void* unused, uint64_t* result, const uint64_t* a, const uint64_t* b);
uint32_t vmicro_dp_min(void* unused, uint64_t* result, const uint64_t* a, const uint64_t* b);
uint32_t vmicro_sp_max(void* unused, uint32_t* result, uint64_t a, uint64_t b);
uint32_t vmicro_sp_min(void* unused, uint32_t* result, uint64_t a, uint64_t b);
