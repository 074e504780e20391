/*
 * Implements the shared bit, logarithm and carry helpers as plain functions; the only state kept
 * between calls is the random seed.
 */
#include "common/utils/bit_utils.h"

#include "common/utils/guest_endian.h"
#include "common/utils/sim_error.h"

namespace {

// Ones in the low n bits (n may be 64).
inline uint64_t LowOnes(unsigned n) { return n >= 64 ? ~0ull : (1ull << n) - 1; }

// Shifts that give 0 once every bit has left the word.
inline uint64_t ShiftLeft(uint64_t v, unsigned n) { return n >= 64 ? 0 : v << n; }
inline uint64_t ShiftRight(uint64_t v, unsigned n) { return n >= 64 ? 0 : v >> n; }

// The fixed start makes the sequence repeat from run to run as long as the callers draw in the
// same order.
uint32_t random_seed = 12345;

}  // namespace

uint64_t Field_Insert(uint64_t target, unsigned target_start, uint64_t source,
                      unsigned source_start, unsigned source_end) {
  // Mask and bits are shifted together, so the mask ends up over the target bits to replace.
  // Moving source bits 56 to 63 to target start 8 shifts both left by 48, onto bits 8 to 15. Bits
  // pushed off either end vanish from both, leaving the rest of the target alone.
  uint64_t mask = Mask64(source_start, source_end);
  uint64_t bits = source & mask;
  // Bit numbers grow towards the least significant end, so a later start is a
  // shift to the right.
  if (target_start > source_start) {
    const unsigned n = target_start - source_start;
    bits = ShiftRight(bits, n);
    mask = ShiftRight(mask, n);
  } else {
    const unsigned n = source_start - target_start;
    bits = ShiftLeft(bits, n);
    mask = ShiftLeft(mask, n);
  }
  return (target & ~mask) | bits;
}

int Log2_Ceil(uint64_t n) {
  if (n == 0) return 63;
  // Tries growing powers: for 5 it passes 1, 2 and 4 and stops at 8, giving 3. The bound on k is
  // tested first so that no shift by 64 happens; values above 2^63 give 64.
  int k = 0;
  while (k < 64 && (1ull << k) < n) ++k;
  return k;
}

int Log2_OfPow2(uint64_t n) {
  if (n == 0) return -2;
  // Shifting out the trailing zeros leaves 1 only for a power of two: 8 gives 3, but 12 leaves 3
  // and returns -1.
  const int k = __builtin_ctzll(n);
  return (n >> k) == 1 ? k : -1;
}

int Log2_Exact(uint64_t n) {
  // n & (n - 1) clears the lowest one bit, so anything left means a second bit was set.
  if (n == 0 || (n & (n - 1)) != 0) return -1;
  return __builtin_ctzll(n);
}

uint64_t RoundUp_Pow2(int64_t n) {
  if (n < 1) return 0;
  // The largest signed input lies below 2^63, so p reaches it before the doubling could wrap to 0.
  uint64_t p = 1;
  while (p < static_cast<uint64_t>(n)) p <<= 1;
  return p;
}

void Add64_WithCarry(Add64_Result* result, uint64_t a, uint64_t b, unsigned carry_in) {
  if (!result) return;
  const uint64_t c = carry_in ? 1 : 0;
  // The sum equals a either when nothing was added or when b is all ones and the carry in is 1.
  // The second case is a full wrap, which the test on b | c tells apart.
  const uint64_t sum = a + b + c;
  // Carry out of the most significant bit: the sum wrapped.
  const bool carry_out = sum < a || (sum == a && (b | c) != 0);
  // Carry into the most significant bit, recovered from the sum bit.
  const bool carry_into = ((a ^ b ^ sum) >> 63) & 1;
  result->sum = sum;
  result->carry = carry_out ? 1 : 0;
  // Signed overflow: 0x7FFFFFFFFFFFFFFF + 1 carries into the top bit but not out of it, so this
  // becomes 1.
  result->overflow = static_cast<int8_t>(carry_out != carry_into);
}

float Percent(uint64_t a, uint64_t b) {
  if (a == 0 || b == 0) return 0.0f;
  return 100.0f * static_cast<float>(a) / static_cast<float>(b);
}

uint64_t Bytes_To_Uint_BigEndian(const void* bytes, int n) {
  if (n < 1 || !bytes) return 0;
  const auto* p = static_cast<const uint8_t*>(bytes);
  uint64_t v = 0;
  // With n above 8 the earlier bytes are shifted out and the last eight remain.
  for (int i = 0; i < n; ++i) v = (v << 8) | guest::ld8(p + i);
  return v;
}

void Uint_To_Bytes_BigEndian(uint64_t value, void* bytes, int n) {
  if (n < 1 || !bytes) return;
  auto* p = static_cast<uint8_t*>(bytes);
  for (int i = n - 1; i >= 0; --i) {
    guest::st8(p + i, static_cast<uint8_t>(value));
    value >>= 8;
  }
}

uint64_t Bits_Get(const void* bytes, unsigned first_bit, unsigned last_bit) {
  if (!bytes || last_bit < first_bit) return 0;
  const auto* p = static_cast<const uint8_t*>(bytes);
  const unsigned first_byte = first_bit / 8, last_byte = last_bit / 8;
  uint64_t gathered = 0;
  for (unsigned i = first_byte; i <= last_byte; ++i) gathered = (gathered << 8) | guest::ld8(p + i);
  // For bits 4 to 11 of the bytes AB CD this is 4: 0xABCD shifted right by 4 and cut to 8 bits
  // gives 0xBC.
  const unsigned after = 7 - last_bit % 8;
  return (gathered >> after) & LowOnes(last_bit - first_bit + 1);
}

void Bits_Set(void* bytes, unsigned first_bit, unsigned last_bit, uint64_t value) {
  if (!bytes || last_bit < first_bit) return;
  auto* p = static_cast<uint8_t*>(bytes);
  const unsigned first_byte = first_bit / 8, last_byte = last_bit / 8;
  const unsigned after = 7 - last_bit % 8;
  const uint64_t width_mask = LowOnes(last_bit - first_bit + 1);
  uint64_t mask = ShiftLeft(width_mask, after);
  uint64_t bits = ShiftLeft(value & width_mask, after);
  // Works from the last byte back, consuming the low 8 bits of mask and value each time. Comparing
  // before the decrement lets the unsigned index end correctly at byte 0. Writing 0x5A to bits 4
  // to 11 of AB CD gives A5 AD.
  for (unsigned i = last_byte + 1; i-- > first_byte;) {
    const auto m = static_cast<uint8_t>(mask);
    guest::st8(p + i, static_cast<uint8_t>((guest::ld8(p + i) & ~m) | (bits & m)));
    mask >>= 8;
    bits >>= 8;
  }
}

int Popcount(uint64_t n) { return __builtin_popcountll(n); }

int32_t Pow2_Check(int32_t value, const char* name, int fatal) {
  const auto u = static_cast<uint32_t>(value);
  if (value == 0 || (value > 0 && (u & (u - 1)) == 0)) return value;
  if (fatal) {
    INTERNAL_ERROR(__FILE__, __LINE__, "%s (%d) (0x%X) must be a power of 2.", name ? name : "", value, u);
  }
  WARNING(2, "Reset %s (%d) (0x%X) to a power of 2.", name ? name : "", value, u);
  // A negative value becomes 0 here, because RoundUp_Pow2 returns 0 below 1.
  return static_cast<int32_t>(static_cast<uint32_t>(RoundUp_Pow2(value)));
}

void Range_Check(int32_t value, int32_t lo, int32_t hi, const char* name, int fatal) {
  if (lo <= value && value <= hi) return;
  if (fatal) {
    INTERNAL_ERROR(__FILE__, __LINE__, "%s (%d) is out of range [%d, %d]", name ? name : "", value, lo, hi);
  }
  WARNING(2, "%s (%d) is out of range [%d, %d]", name ? name : "", value, lo, hi);
}

int32_t Random_Next() {
  // Unsigned arithmetic makes the product wrap modulo 2^32, which the generator relies on.
  random_seed = random_seed * 1103515245u + 12345u;
  return static_cast<int32_t>(random_seed);
}
