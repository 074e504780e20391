// Bit masks and field moves in PowerPC bit numbering (bit 0 is the most
// significant), integer logarithms and powers of two, carry arithmetic and the
// small numeric checks shared by the whole simulator.
#pragma once

#include <cstdint>

// Ones from bit mb to bit me of a 32-bit word; when me < mb the ones wrap
// (bits mb..31 and 0..me). The rotate-and-mask instructions use this, so it
// stays inline and branch-light.
inline uint32_t Mask32(unsigned mb, unsigned me) {
  const uint32_t x = mb >= 32 ? 0u : 0xFFFFFFFFu >> mb;
  const uint32_t y = me >= 31 ? 0u : 0xFFFFFFFFu >> (me + 1);
  return me >= mb ? (x ^ y) : ~(x ^ y);
}

// The same for 64 bits (0..63).
inline uint64_t Mask64(unsigned mb, unsigned me) {
  const uint64_t x = mb >= 64 ? 0ull : ~0ull >> mb;
  const uint64_t y = me >= 63 ? 0ull : ~0ull >> (me + 1);
  return me >= mb ? (x ^ y) : ~(x ^ y);
}

// Moves bits [source_start..source_end] of source so that they start at
// target_start, clears those target bits first and ors them in (64-bit).
uint64_t Field_Insert(uint64_t target, unsigned target_start, uint64_t source,
                      unsigned source_start, unsigned source_end);

// Smallest k with 2^k >= n (n >= 1); 0 for 1; 63 for 0.
int Log2_Ceil(uint64_t n);
// log2 of a power of two; -1 for any other value, -2 for 0.
int Log2_OfPow2(uint64_t n);
// log2 of a power of two; -1 for 0 and for any other value.
int Log2_Exact(uint64_t n);
// Smallest power of two >= n; 0 for n < 1.
uint64_t RoundUp_Pow2(int64_t n);

struct Add64_Result {
  uint64_t sum;
  uint8_t carry;    // carry out of bit 0
  int8_t overflow;  // carry out xor carry into bit 0
};
// sum = a + b + carry_in (a carry in other than 0 counts as 1).
void Add64_WithCarry(Add64_Result* result, uint64_t a, uint64_t b, unsigned carry_in);

// 100 * a / b in single precision; 0 when a or b is 0.
float Percent(uint64_t a, uint64_t b);

// Big-endian unsigned integer of the first n bytes (0 for n < 1).
uint64_t Bytes_To_Uint_BigEndian(const void* bytes, int n);
// Stores the low n bytes of value big-endian (nothing for n < 1).
void Uint_To_Bytes_BigEndian(uint64_t value, void* bytes, int n);

// Bit fields of byte arrays: bit 0 is the most significant bit of byte 0 and a
// field crosses bytes big-endian. The field's width plus the bits after it in
// its last byte must not exceed 64.
void Bits_Set(void* bytes, unsigned first_bit, unsigned last_bit, uint64_t value);
uint64_t Bits_Get(const void* bytes, unsigned first_bit, unsigned last_bit);

int Popcount(uint64_t n);

// value when 0 or a power of two. Otherwise with fatal set an internal error
// (which ends the process); without it a level-2 warning and the next power
// of two as a signed 32-bit value.
int32_t Pow2_Check(int32_t value, const char* name, int fatal);

// Nothing when lo <= value <= hi; else an internal error (fatal) or a level-2
// warning naming the value and the range.
void Range_Check(int32_t value, int32_t lo, int32_t hi, const char* name, int fatal);

// One step of the process-wide linear congruential generator (seed 12345 at
// start); the new seed as a signed 32-bit value, all 32 bits kept.
int32_t Random_Next();
