// The routines no descriptor installs, called directly on an SPU state:
// the edge cases of their rows, and seeded random operands against
// references on __int128 and exact double arithmetic.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/utils/guest_endian.h"
#include "zem/apu/apu_record.h"
#include "zem/apu/apusim/spu_float.h"
#include "zem/apu/apusim/spu_uninstalled.h"

namespace {

using Bytes = std::array<uint8_t, 16>;
using Routine = void (*)(APU_t*, uint32_t);
using i128 = __int128;

constexpr uint32_t kRt = 3, kRa = 4, kRb = 5;

// RT = 3, RA = 4, RB = 5 and the bits above RB as given.
uint32_t Word(uint32_t high = 0, uint32_t rt = kRt, uint32_t ra = kRa, uint32_t rb = kRb) {
  // RT is at bit 0, RA at bit 7 and RB at bit 14, so the defaults give 0x14203. The high bits are
  // ORed in without a check: a caller that puts an immediate at bit 14 must pass 0 for RB, or the
  // two fields mix.
  return high | (rb << 14) | (ra << 7) | rt;
}

// One zeroed SPU state on the heap, since the structure carries the local store within it. The
// limit 0x3FFFF gives 256 KB of addresses. Whatever a routine changes outside the registers, such
// as the FPSCR or local store, carries over to the next run on the same object.
struct Spu {
  std::unique_ptr<APU_t> apu = std::make_unique<APU_t>();
  Spu() {
    std::memset(apu.get(), 0, sizeof(APU_t));
    apu->lslr = 0x3FFFF;
    apu->pc = 0x100;
  }
  void Set(uint32_t r, const Bytes& b) { std::memcpy(apu->reg[r], b.data(), 16); }
  Bytes Get(uint32_t r) const {
    Bytes b;
    std::memcpy(b.data(), apu->reg[r], 16);
    return b;
  }
  // Loads the three sources, calls the routine directly and returns RT. RT is loaded too because
  // some routines read it as a third operand or keep part of it; one that does not write RT hands
  // back the value passed in. Resetting pc each time lets the check for 0x104 prove that the
  // routine advanced it by exactly one instruction.
  Bytes Run(Routine fn, const Bytes& ra, const Bytes& rb, const Bytes& rt, uint32_t w = Word()) {
    Set(kRa, ra);
    Set(kRb, rb);
    Set(kRt, rt);
    apu->pc = 0x100;
    fn(apu.get(), w);
    EXPECT_EQ(apu->pc, 0x104u);
    return Get(kRt);
  }
};

// Elements are big-endian and counted from byte 0, as the SPU numbers them, whatever the host's
// byte order. Bytes 12 34 56 78 read with size 2 give 0x1234 for element 0 and 0x5678 for element
// 1.
uint64_t El(const Bytes& b, int size, int i) {
  uint64_t v = 0;
  for (int k = 0; k < size; ++k) v = (v << 8) | b[i * size + k];
  return v;
}
void SetEl(Bytes& b, int size, int i, uint64_t v) {
  // Stores from the last byte backward, so bits of the value above the element's size simply fall
  // away. References can thus hand over a wider sum or product.
  for (int k = size - 1; k >= 0; --k) {
    b[i * size + k] = static_cast<uint8_t>(v);
    v >>= 8;
  }
}
i128 Sx(uint64_t v, int size) {
  // Shifts the element's sign bit up to bit 63 and back down arithmetically. For 0xFFFE with size
  // 2 the shift is 48 and the result is -2; bits above the element drop out on the way.
  const int shift = 64 - 8 * size;
  return static_cast<int64_t>(v << shift) >> shift;
}
i128 Clamp(i128 v, i128 lo, i128 hi) { return v < lo ? lo : (v > hi ? hi : v); }
// The first argument is word 0, bytes 0-3, which is also the word that address operands are read
// from in the tests below.
Bytes Words(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) {
  Bytes b{};
  SetEl(b, 4, 0, w0);
  SetEl(b, 4, 1, w1);
  SetEl(b, 4, 2, w2);
  SetEl(b, 4, 3, w3);
  return b;
}
// Takes up to eight halfwords; those not given stay zero. The short lists in the case tables rely
// on this.
Bytes Halves(std::initializer_list<uint16_t> h) {
  Bytes b{};
  int i = 0;
  for (uint16_t v : h) SetEl(b, 2, i++, v);
  return b;
}
Bytes Doubles(double a, double b) {
  Bytes r{};
  SetEl(r, 8, 0, std::bit_cast<uint64_t>(a));
  SetEl(r, 8, 1, std::bit_cast<uint64_t>(b));
  return r;
}

// Random registers, with edge values mixed into their elements.
Bytes Random(std::mt19937_64& g) {
  // Each byte has a one in five chance of being replaced by an edge byte. The replacement works on
  // bytes and not on elements, so a word made wholly of edge bytes is rare, and wide edge values
  // such as 0x80000000 need cases of their own.
  Bytes b;
  for (auto& x : b) x = static_cast<uint8_t>(g());
  static const uint8_t kEdges[] = {0x00, 0xFF, 0x80, 0x7F, 0x01};
  for (int i = 0; i < 16; ++i)
    if (g() % 5 == 0) b[i] = kEdges[g() % 5];
  return b;
}

// A reference from the three sources to RT.
using Reference = std::function<Bytes(const Bytes&, const Bytes&, const Bytes&)>;

// Per element of one size, with the three element values.
Reference PerEl(int size, std::function<uint64_t(uint64_t, uint64_t, uint64_t)> f) {
  // The function sees RA, RB and RT in that order, element by element. Size and function are
  // captured by value because the returned reference outlives this call.
  return [size, f](const Bytes& a, const Bytes& b, const Bytes& t) {
    Bytes r{};
    for (int i = 0; i < 16 / size; ++i) SetEl(r, size, i, f(El(a, size, i), El(b, size, i), El(t, size, i)));
    return r;
  };
}
// Size 8 needs its own branch, since shifting a 64-bit one by 64 is undefined.
uint64_t Mask(int size) { return size == 8 ? ~0ull : (1ull << (8 * size)) - 1; }

// One routine with its reference. A non-zero value in the high bits also tells the runner to clear
// the RB field, so an immediate of zero cannot be expressed here.
struct RandomCase {
  const char* name;
  Routine fn;
  uint32_t high;  // instruction bits above RB
  Reference ref;
};

// Runs 400 operand sets per case and leaves a case at its first difference, so that one broken
// routine gives one failure. All cases draw from one generator: adding, moving or failing a case
// changes the operands of those after it, and an operand set number means something only for the
// same table and seed.
void RunRandom(const std::vector<RandomCase>& cases, unsigned seed) {
  std::mt19937_64 g(seed);
  Spu spu;
  for (const RandomCase& c : cases) {
    for (int n = 0; n < 400; ++n) {
      const Bytes a = Random(g), b = Random(g), t = Random(g);
      // An immediate takes the place of RB.
      const Bytes got = spu.Run(c.fn, a, b, t, Word(c.high, kRt, kRa, c.high ? 0 : kRb));
      const Bytes want = c.ref(a, b, t);
      if (got != want) {
        ADD_FAILURE() << c.name << " differs at operand set " << n;
        break;
      }
    }
  }
}

// ---- the multiplies and support routines ----

TEST(SpuUninstalledSupport, EdgeCases) {
  Spu spu;
  struct Case {
    const char* name;
    Routine fn;
    Bytes ra, rb;
    Bytes want;
  };
  // Some rows worked through: 0x8000 squared is 2^30 and clamps to 0x7FFF. The high word product
  // 0xFFFFFFFE00000001 keeps its low 32 bits, moved to the upper half. The reciprocal of 2
  // truncates to 0 and that of 0 gives 0xFFFF. Half 0x0123 has exponent 0 and reads as zero, while
  // 0x7FFF is an ordinary number, 131008. Single 2^16 is still in range as 0x7C00, 2^17 saturates
  // and 2^-15 becomes zero.
  const Case cases[] = {
      {"signed saturated 0x8000 * 0x8000", spu_x_mpyhs_sat, Halves({0x8000}), Halves({0x8000}), Halves({0x7FFF})},
      {"unsigned saturated 0xFFFF * 2", spu_x_mpyhu_sat, Halves({0xFFFF}), Halves({2}), Halves({0xFFFF})},
      {"low half 0x8000 * 2", spu_x_mpyhl, Halves({0x8000}), Halves({2}), Halves({0})},
      {"high word", spu_x_mulhw, Words(0xFFFFFFFF, 0, 0, 0), Words(0, 0xFFFFFFFF, 0, 0),
       Words(0x00000001, 0x00000000, 0, 0)},
      {"halfword reciprocal 0, 1, 2, 0xFFFF", spu_x_hrecip, Halves({0, 1, 2, 0xFFFF, 1, 1, 1, 1}), Bytes{},
       Halves({0xFFFF, 1, 0, 0, 1, 1, 1, 1})},
      {"halfword reciprocal square root", spu_x_hrsqrt, Halves({0, 1, 4, 0xFFFF, 1, 1, 1, 1}), Bytes{},
       Halves({0xFFFF, 1, 0, 0, 1, 1, 1, 1})},
      {"half to single of 1.0 and -0", spu_x_htosingle, Halves({0x3C00, 0, 0x8000, 0, 0x0123, 0, 0x7FFF, 0}),
       Bytes{}, Words(0x3F800000, 0x80000000, 0x00000000, 0x47FFE000)},
      {"half from single at the exponent limits", spu_x_hfromsingle,
       Words(0x47800000, 0x48000000, 0xC8000000, 0x38000000), Bytes{},
       Halves({0x7C00, 0, 0x7FFF, 0, 0xFFFF, 0, 0x0000, 0})},
  };
  for (const Case& c : cases) EXPECT_EQ(spu.Run(c.fn, c.ra, c.rb, Bytes{}), c.want) << c.name;
}

TEST(SpuUninstalledSupport, HalfStatusArray) {
  Spu spu;
  spu.Set(kRa, Halves({0xFFFF, 0x0880, 0x077F, 0, 1, 2, 3, 0x8000}));
  spu_x_hwritestatus(spu.apu.get(), Word());
  // Each halfword is masked with 0x077F on the way in: 0xFFFF becomes 0x077F, while 0x0880 and
  // 0x8000 have no bit inside the mask and become 0.
  const uint16_t want[8] = {0x077F, 0x0000, 0x077F, 0, 1, 2, 3, 0};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(spu.apu->half_fpscr[i], want[i]) << i;
  // The read writes the register of bits 7-13 and leaves RT alone.
  spu.Set(kRa, Bytes{});
  spu.Set(kRt, Words(0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA));
  // Goes around the write routine to plant bits outside the mask. That the read still returns
  // 0x077F shows that it masks as well.
  spu.apu->half_fpscr[1] = 0xFFFF;
  spu_x_hreadstatus(spu.apu.get(), Word());
  EXPECT_EQ(spu.Get(kRa), Halves({0x077F, 0x077F, 0x077F, 0, 1, 2, 3, 0}));
  EXPECT_EQ(spu.Get(kRt), Words(0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA));
}

TEST(SpuUninstalledSupport, SecondHintMasksWithTheLimit) {
  Spu spu;
  spu.apu->lslr = 0x0FFFF;
  // Word 0 carries the target and word 1 the branch address. Both are cut to the limit and then to
  // a word boundary: 0x12345677 becomes 0x5677 and then 0x5674.
  spu.Set(kRa, Words(0x12345677, 0xFFFFFFFF, 0, 0));
  spu_x_hbr2(spu.apu.get(), Word());
  EXPECT_EQ(spu.apu->hint_target, 0x5674u);
  EXPECT_EQ(spu.apu->hint_branch, 0xFFFCu);
}

TEST(SpuUninstalledSupport, MultipliesAgainstWideReferences) {
  // Multiplies the odd, low-order byte of each halfword pair into a full 16-bit product, with both
  // operands either sign-extended or zero-extended.
  auto odd_bytes = [](bool is_signed) -> Reference {
    return [is_signed](const Bytes& a, const Bytes& b, const Bytes&) {
      Bytes r{};
      for (int i = 0; i < 8; ++i) {
        const i128 x = is_signed ? Sx(a[2 * i + 1], 1) : a[2 * i + 1];
        const i128 y = is_signed ? Sx(b[2 * i + 1], 1) : b[2 * i + 1];
        SetEl(r, 2, i, static_cast<uint64_t>(x * y) & 0xFFFF);
      }
      return r;
    };
  };
  // Multiplies one word of each doubleword into a 64-bit product. The two indices choose the word
  // from RA and from RB: 0 is the even one and 1 the odd one.
  auto words = [](bool is_signed, int first, int second) -> Reference {
    return [=](const Bytes& a, const Bytes& b, const Bytes&) {
      Bytes r{};
      for (int d = 0; d < 2; ++d) {
        const uint64_t x = El(a, 4, 2 * d + first), y = El(b, 4, 2 * d + second);
        const i128 p = is_signed ? Sx(x, 4) * Sx(y, 4) : static_cast<i128>(x) * static_cast<i128>(y);
        SetEl(r, 8, d, static_cast<uint64_t>(p));
      }
      return r;
    };
  };
  RunRandom(
      {
          {"mpyhl", spu_x_mpyhl, 0, PerEl(2, [](uint64_t x, uint64_t y, uint64_t) { return (x * y) & 0xFFFF; })},
          {"mpyhs_sat", spu_x_mpyhs_sat, 0,
           PerEl(2, [](uint64_t x, uint64_t y, uint64_t) {
             return static_cast<uint64_t>(Clamp(Sx(x, 2) * Sx(y, 2), -32768, 32767)) & 0xFFFF;
           })},
          {"mpyhu_sat", spu_x_mpyhu_sat, 0,
           PerEl(2, [](uint64_t x, uint64_t y, uint64_t) {
             return static_cast<uint64_t>(Clamp(static_cast<i128>(x) * y, 0, 65535));
           })},
          {"mpybl", spu_x_mpybl, 0, PerEl(1, [](uint64_t x, uint64_t y, uint64_t) { return (x * y) & 0xFF; })},
          {"mpybs_sat", spu_x_mpybs_sat, 0,
           PerEl(1, [](uint64_t x, uint64_t y, uint64_t) {
             return static_cast<uint64_t>(Clamp(Sx(x, 1) * Sx(y, 1), -128, 127)) & 0xFF;
           })},
          {"mpybu_sat", spu_x_mpybu_sat, 0,
           PerEl(1, [](uint64_t x, uint64_t y, uint64_t) {
             return static_cast<uint64_t>(Clamp(static_cast<i128>(x) * y, 0, 255));
           })},
          {"mulos", spu_x_mulos, 0, words(true, 1, 1)},
          {"mulou", spu_x_mulou, 0, words(false, 1, 1)},
          {"mules", spu_x_mules, 0, words(true, 0, 0)},
          {"muleu", spu_x_muleu, 0, words(false, 0, 0)},
          {"mulhw", spu_x_mulhw, 0,
           [](const Bytes& a, const Bytes& b, const Bytes&) {
             Bytes r{};
             for (int d = 0; d < 2; ++d) {
               // The even word of RA times the odd word of RB. Shifting left by 32 and cutting to
               // 64 bits keeps the product's low word in the upper half and zeroes the lower half.
               const unsigned __int128 p = static_cast<unsigned __int128>(El(a, 4, 2 * d)) * El(b, 4, 2 * d + 1);
               SetEl(r, 8, d, static_cast<uint64_t>(p << 32));
             }
             return r;
           }},
          {"mulobs", spu_x_mulobs, 0, odd_bytes(true)},
          {"mulobu", spu_x_mulobu, 0, odd_bytes(false)},
          {"macoh", spu_x_macoh, 0,
           [](const Bytes& a, const Bytes& b, const Bytes& t) {
             Bytes r{};
             // Adds the unsigned product of the odd halfwords to RT's word. The sum is formed in
             // 64 bits and cut to 32, so it wraps and does not saturate.
             for (int i = 0; i < 4; ++i)
               SetEl(r, 4, i, (El(t, 4, i) + El(a, 2, 2 * i + 1) * El(b, 2, 2 * i + 1)) & 0xFFFFFFFF);
             return r;
           }},
      },
      11);
}

// ---- double tests and conversions ----

TEST(SpuUninstalledSupport, DoubleTests) {
  const uint64_t pz = 0, nz = 0x8000000000000000ull, nan = 0x7FF8000000000000ull, inf = 0x7FF0000000000000ull;
  const uint64_t one = std::bit_cast<uint64_t>(1.0), two = std::bit_cast<uint64_t>(2.0);
  const uint64_t m_one = std::bit_cast<uint64_t>(-1.0), m_two = std::bit_cast<uint64_t>(-2.0);
  struct Case {
    uint64_t a, b;
    int greater, magnitude_greater, equal;
  };
  // The rows fix three rules: zeros of either sign are equal, a NaN on either side makes all three
  // tests 0, and magnitude ignores the sign. So -1 is greater than -2, but in magnitude -2 is
  // greater than -1.
  const Case cases[] = {
      {pz, nz, 0, 0, 1}, {nz, pz, 0, 0, 1}, {nan, one, 0, 0, 0}, {one, nan, 0, 0, 0},
      {two, one, 1, 1, 0}, {one, two, 0, 0, 0}, {m_one, m_two, 1, 0, 0}, {m_two, m_one, 0, 1, 0},
      {one, m_two, 1, 0, 0}, {m_one, two, 0, 0, 0}, {inf, two, 1, 1, 0}, {one, one, 0, 0, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SPU_DP_TestGreater(c.a, c.b), c.greater) << std::hex << c.a << " " << c.b;
    EXPECT_EQ(SPU_DP_TestMagnitudeGreater(c.a, c.b), c.magnitude_greater) << std::hex << c.a << " " << c.b;
    EXPECT_EQ(SPU_DP_TestEqual(c.a, c.b), c.equal) << std::hex << c.a << " " << c.b;
  }
  struct ClassCase {
    uint64_t d;
    uint32_t s;
    uint32_t bit;
  };
  // Each class has one bit in the mask, from 64 for NaN down to 1 for a negative denormal, and the
  // test returns the bit that matched. A normal number such as 1.0 belongs to none and gives 0
  // even under the full mask.
  const ClassCase classes[] = {
      {nan, 0x7FC00000, 64}, {inf, 0x7F800000, 32}, {inf | nz, 0xFF800000, 16}, {pz, 0, 8},
      {nz, 0x80000000, 4},   {1, 1, 2},             {nz | 1, 0x80000001, 1},   {one, 0x3F800000, 0},
  };
  for (const ClassCase& c : classes) {
    EXPECT_EQ(SPU_DP_ClassTest(c.d, 0x7F), c.bit) << std::hex << c.d;
    EXPECT_EQ(SPU_SP_ClassTest(c.s, 0x7F), c.bit) << std::hex << c.s;
    // With the value's own bit taken out of the mask the result must be 0, which shows that the
    // mask selects and that no second class matches.
    EXPECT_EQ(SPU_DP_ClassTest(c.d, 0x7F & ~c.bit), 0u) << std::hex << c.d;
  }
}

TEST(SpuUninstalledSupport, SlotConversionsMatchTheInstalledRules) {
  Spu spu;
  // The scale 20 takes the place of RB in the instruction word, so RB is passed as 0.
  const uint32_t w = Word(20u << 14, kRt, kRa, 0);
  spu.Set(kRa, Words(0xFFFFFFFF, 0x00001234, 0x80000000, 0x7FFFFFFF));
  spu.Set(kRt, Words(0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA));
  for (int slot = 0; slot < 4; ++slot) {
    const uint32_t x = static_cast<uint32_t>(El(spu.Get(kRa), 4, slot));
    // The whole-register conversion rules serve as the reference, with the same scale. Each slot
    // is written three times in turn and checked after each write; the source stays the same
    // because only RT changes.
    const SPU_SPResult s = SPU_IntToSingle(x, SPU_IntToFloatScale(20));
    EXPECT_EQ(SPU_SlotIntToSingle(spu.apu.get(), w, slot), s.flags);
    EXPECT_EQ(El(spu.Get(kRt), 4, slot), s.word) << slot;
    const SPU_SPResult u = SPU_UIntToSingle(x, SPU_IntToFloatScale(20));
    EXPECT_EQ(SPU_SlotUIntToSingle(spu.apu.get(), w, slot), u.flags);
    EXPECT_EQ(El(spu.Get(kRt), 4, slot), u.word) << slot;
    SPU_SlotSingleToInt(spu.apu.get(), w, slot);
    EXPECT_EQ(El(spu.Get(kRt), 4, slot), SPU_SingleToInt(x, SPU_FloatToIntScale(20))) << slot;
  }
  // Only the slot named changes, and the FPSCR is not written.
  spu.Set(kRt, Words(0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA));
  SPU_SlotIntToSingle(spu.apu.get(), w, 2);
  EXPECT_EQ(El(spu.Get(kRt), 4, 1), 0xAAAAAAAAu);
  EXPECT_EQ(El(spu.Get(kRt), 4, 3), 0xAAAAAAAAu);
  for (uint32_t f : spu.apu->fpscr) EXPECT_EQ(f, 0u);
}

// ---- half precision against exact arithmetic ----

double HalfValue(uint16_t h) {
  // An exponent of 0 means a signed zero whatever the fraction says, and 31 is an ordinary
  // exponent, so there are no denormals, infinities or NaNs here. For 0x3E00 the exponent is 15
  // and the fraction 512, giving 1536 * 2^-10 = 1.5.
  const int e = (h >> 10) & 31;
  if (e == 0) return (h & 0x8000) ? -0.0 : 0.0;
  const double v = std::ldexp(1024 + (h & 0x3FF), e - 25);
  return (h & 0x8000) ? -v : v;
}

// The half that truncating v toward zero gives: saturated at 0x7FFF in
// magnitude, zero below the smallest exponent.
uint16_t TruncatedHalf(double v) {
  const uint16_t sign = std::signbit(v) ? 0x8000 : 0;
  const double m = std::fabs(v);
  // Both limits are tested before the exponent is packed; past them it would no longer fit the
  // five bits. The largest half is 131008 and the smallest non-zero one is 2^-14. Below that the
  // sign is kept, so a tiny negative value gives 0x8000.
  if (m >= HalfValue(0x7FFF)) return sign | 0x7FFF;
  if (m < HalfValue(0x0400)) return sign;
  int e = 0;
  const double fr = std::frexp(m, &e);  // m = fr * 2^e, fr in [0.5, 1)
  // Scaling the fraction by 2^11 gives an 11-bit integer from 1024 to 2047, whose top bit is the
  // implied one that the final mask removes. Taking 2.25: it is 0.5625 * 2^2, which gives 1152, a
  // fraction of 0x80, exponent 16 and so 0x4080. The floor works on the magnitude, so negative
  // values are cut toward zero too.
  const uint64_t mant = static_cast<uint64_t>(std::floor(std::ldexp(fr, 11)));
  return static_cast<uint16_t>(sign | ((e - 1 + 15) << 10) | (mant & 0x3FF));
}

TEST(SpuUninstalledHalf, ToSingleIsExactForEveryHalf) {
  Spu spu;
  for (uint32_t h = 0; h < 0x10000; h += 4) {
    Bytes ra{};
    // The routine reads the upper half of each word, so four consecutive patterns fit in one
    // register and a step of 4 covers all 65536 halves.
    for (int i = 0; i < 4; ++i) SetEl(ra, 2, 2 * i, h + i);
    const Bytes got = spu.Run(spu_x_htosingle, ra, Bytes{}, Bytes{});
    for (int i = 0; i < 4; ++i) {
      const float f = std::bit_cast<float>(static_cast<uint32_t>(El(got, 4, i)));
      const double want = HalfValue(static_cast<uint16_t>(h + i));
      // The sign is compared on its own because -0 and +0 are equal as numbers.
      ASSERT_TRUE(f == want && std::signbit(f) == std::signbit(want)) << std::hex << h + i;
    }
  }
}

TEST(SpuUninstalledHalf, FromSingleTruncates) {
  Spu spu;
  std::mt19937 g(5);
  for (int n = 0; n < 20000; ++n) {
    // Exponent fields around the format's range.
    const uint32_t s = (g() & 0x807FFFFF) | ((100 + g() % 50) << 23);
    const Bytes got = spu.Run(spu_x_hfromsingle, Words(s, 0, 0, 0), Bytes{}, Bytes{});
    const double v = std::bit_cast<float>(s);
    const uint32_t e = (s >> 23) & 0xFF;
    // A field of 144 or more means at least 2^17, which is above the largest half, so the result
    // is full magnitude with the sign kept.
    const uint16_t want = e >= 144 ? ((s >> 31) ? 0xFFFF : 0x7FFF) : TruncatedHalf(v);
    ASSERT_EQ(El(got, 2, 0), want) << std::hex << s;
    // The result fills the upper half of the word and the lower half must be zero.
    ASSERT_EQ(El(got, 2, 1), 0u);
  }
}

TEST(SpuUninstalledHalf, ArithmeticTruncatesTheExactResult) {
  struct Case {
    const char* name;
    Routine fn;
    // Arguments are RA, RB and an unused third. The subtraction is RB minus RA, the SPU's
    // subtract-from order, and not RA minus RB.
    std::function<double(double, double, double)> exact;
  };
  // Sums of two halves and products are exact in double.
  const Case cases[] = {
      {"add", spu_x_hadd, [](double a, double b, double) { return b + a; }},
      {"subtract", spu_x_hsub, [](double a, double b, double) { return b - a; }},
      {"multiply", spu_x_hmul, [](double a, double b, double) { return a * b; }},
  };
  std::mt19937 g(9);
  Spu spu;
  for (const Case& c : cases) {
    for (int n = 0; n < 3000; ++n) {
      Bytes a{}, b{};
      for (int i = 0; i < 8; ++i) {
        SetEl(a, 2, i, g() & 0xFFFF);
        SetEl(b, 2, i, g() & 0xFFFF);
      }
      const Bytes got = spu.Run(c.fn, a, b, Bytes{});
      for (int i = 0; i < 8; ++i) {
        const double v = c.exact(HalfValue(El(a, 2, i)), HalfValue(El(b, 2, i)), 0);
        // A result that is exactly zero must come out as +0, even for a product such as -0 * 1. A
        // non-zero result too small for the format goes through the truncation and keeps its sign,
        // so 0x8000 is still possible.
        const uint16_t want = v == 0 ? 0 : TruncatedHalf(v);
        ASSERT_EQ(El(got, 2, i), want) << c.name << std::hex << " " << El(a, 2, i) << " " << El(b, 2, i);
      }
    }
  }
}

TEST(SpuUninstalledHalf, FusedFormsTruncateOnce) {
  // 1.5 * 1.5 = 2.25; the addend 2^-9 shifts the sum past a truncation step
  // only when added before the truncation.
  const uint16_t x = 0x3E00, t = 0x1800;  // 1.5, 2^-9
  struct Case {
    const char* name;
    Routine fn;
    double want;
  };
  const Case cases[] = {
      {"ma", spu_x_hma, 2.25 + std::ldexp(1, -9)},
      {"ms", spu_x_hms, 2.25 - std::ldexp(1, -9)},
      {"nms", spu_x_hnms, std::ldexp(1, -9) - 2.25},
      {"nma", spu_x_hnma, -2.25 - std::ldexp(1, -9)},
  };
  Spu spu;
  for (const Case& c : cases) {
    // RT holds the addend. At 2.25 one step of the format is 2^-9, so adding the addend gives
    // 0x4081 and subtracting it gives 0x407F; the two negated forms give 0xC07F and 0xC081. An
    // addend that was lost, or applied with the wrong sign, would show in the last bit.
    const Bytes got = spu.Run(c.fn, Halves({x}), Halves({x}), Halves({t}));
    EXPECT_EQ(El(got, 2, 0), TruncatedHalf(c.want)) << c.name;
  }
}

TEST(SpuUninstalledHalf, ComparesAndClassTest) {
  struct Case {
    const char* name;
    Routine fn;
    uint32_t high;
    uint16_t a, b;
    uint16_t want;
  };
  // The compares treat a half with exponent 0 as zero, so 0x0123 equals 0 and 0x0200 is not
  // greater than 0. The class test looks at the bits instead: 0x0001 counts as a denormal and
  // 0x7C01 as a NaN, with the same mask bits as the single and double class tests.
  const Case cases[] = {
      {"eq of zeros with fractions", spu_x_hceq, 0, 0x0123, 0x0000, 0xFFFF},
      {"eq reads -0 as +0", spu_x_hceq, 0, 0x8000, 0x0000, 0xFFFF},
      {"eq of 1 and -1", spu_x_hceq, 0, 0x3C00, 0xBC00, 0},
      {"magnitude eq of -0 and +0", spu_x_hcmeq, 0, 0x8000, 0x0000, 0xFFFF},
      {"gt 1 > -1", spu_x_hcgt, 0, 0x3C00, 0xBC00, 0xFFFF},
      {"gt -1 > -2", spu_x_hcgt, 0, 0xBC00, 0xC000, 0xFFFF},
      {"gt -2 > -1", spu_x_hcgt, 0, 0xC000, 0xBC00, 0},
      {"gt zero with fraction > 0", spu_x_hcgt, 0, 0x0200, 0x0000, 0},
      {"magnitude gt -2 > 1", spu_x_hcmgt, 0, 0xC000, 0x3C00, 0xFFFF},
      {"test exponent 31 with fraction", spu_x_htest, 64u << 14, 0x7C01, 0, 0xFFFF},
      {"test -inf", spu_x_htest, 16u << 14, 0xFC00, 0, 0xFFFF},
      {"test -inf under +inf", spu_x_htest, 32u << 14, 0xFC00, 0, 0},
      {"test denormal", spu_x_htest, 2u << 14, 0x0001, 0, 0xFFFF},
      {"test normal", spu_x_htest, 0x7Fu << 14, 0x3C00, 0, 0},
  };
  Spu spu;
  for (const Case& c : cases) {
    // The class test carries its mask in the seven bits where the compares have RB, so its word is
    // built without RB. A zero mask would fall into the compare form.
    const uint32_t w = c.high ? ((c.high & (0x7Fu << 14)) | (kRa << 7) | kRt) : Word();
    EXPECT_EQ(El(spu.Run(c.fn, Halves({c.a}), Halves({c.b}), Bytes{}, w), 2, 0), c.want) << c.name;
  }
}

TEST(SpuUninstalledHalf, IntegerConversions) {
  struct Case {
    const char* name;
    Routine fn;
    int scale;
    uint16_t in, want;
  };
  // Packs a signed scale into seven bits, so -1 becomes 0x7F in the field.
  auto i7 = [](int s) { return (static_cast<uint32_t>(s) & 0x7F) << 14; };
  // The scale multiplies on the way to an integer and divides on the way back: 1.5 with scale 4
  // gives 24, and -3 with scale 1 gives -1.5. Integer results truncate and saturate, so 0x7FFF,
  // worth 131008, becomes 65535. Going the other way, 65535 has more than 11 significant bits and
  // is cut to 65504, which is 0x7BFF.
  const Case cases[] = {
      {"to int 1.5", spu_x_htoint, 0, 0x3E00, 1},
      {"to int -1.5", spu_x_htoint, 0, 0xBE00, 0xFFFF},
      {"to int 1.5 * 2^4", spu_x_htoint, 4, 0x3E00, 24},
      {"to int saturates", spu_x_htoint, 0, 0x7BFF, 32767},
      {"to int saturates minus", spu_x_htoint, 0, 0xFBFF, 0x8000},
      {"to int of a zero exponent", spu_x_htoint, 0, 0x03FF, 0},
      {"to uint minus", spu_x_htouint, 0, 0xBC00, 0},
      {"to uint saturates", spu_x_htouint, 0, 0x7FFF, 65535},
      {"to uint 0.75 * 2^-1", spu_x_htouint, -1, 0x3A00, 0},
      {"from int 3", spu_x_hfromint, 0, 3, 0x4200},
      {"from int -3 / 2", spu_x_hfromint, 1, 0xFFFD, 0xBE00},
      {"from int 0", spu_x_hfromint, 0, 0, 0},
      {"from int too small", spu_x_hfromint, 40, 1, 0},
      {"from int too large", spu_x_hfromint, -40, 0x7FFF, 0x7FFF},
      {"from uint 0xFFFF", spu_x_hfromuint, 0, 0xFFFF, 0x7BFF},
  };
  Spu spu;
  for (const Case& c : cases) {
    const uint32_t w = i7(c.scale) | (kRa << 7) | kRt;
    EXPECT_EQ(El(spu.Run(c.fn, Halves({c.in}), Bytes{}, Bytes{}, w), 2, 0), c.want) << c.name;
  }
}

// ---- the vector set of the second group ----

TEST(SpuUninstalledVector, EdgeCases) {
  Spu spu;
  Bytes byte15{};
  byte15[15] = 0x01;
  Bytes maxbytes;
  // The signed bytes are -1 at position 0, -128 at position 1 and -2 elsewhere, so the maximum is
  // the 0xFF at position 0.
  maxbytes.fill(0xFE);
  maxbytes[0] = 0xFF;
  maxbytes[1] = 0x80;
  Bytes one_at_0{};
  one_at_0[0] = 0x01;
  const uint32_t m1 = std::bit_cast<uint32_t>(-1.0f), m2 = std::bit_cast<uint32_t>(-2.0f);
  struct Case {
    const char* name;
    Routine fn;
    Bytes ra;
    Bytes want;
  };
  // In the forms with a position, word 0 holds 16 times the element's index and word 1 its value:
  // -2 found at index 2 gives 32. Signed halfwords are sign-extended into word 1, but signed bytes
  // are not. Double conversions write either the even or the odd words and zero the others. They
  // saturate, so -3e9 becomes 0x80000000 and 5e9 becomes 0xFFFFFFFF, while a NaN gives 0x80000000
  // in both the signed and the unsigned form.
  const Case cases[] = {
      {"byte OR into the first element", spu_y_orb_first, byte15, one_at_0},
      {"signed byte maximum with position", spu_y_maxpsb, maxbytes, Words(0, 0xFF, 0, 0)},
      {"float-order maximum of -0 and +0", spu_y_maxpfw, Words(0x80000000, 0, 0x80000000, 0x80000000),
       Words(16, 0, 0, 0)},
      {"float-order maximum of -1 and -2", spu_y_maxfw, Words(m2, m1, m2, m2), Words(m1, m1, m1, m1)},
      {"float-order minimum of -1 and -2", spu_y_minpfw, Words(m1, m1, m2, m2), Words(32, m2, 0, 0)},
      {"ties keep the lower position", spu_y_maxpuw, Words(5, 7, 7, 1), Words(16, 7, 0, 0)},
      {"signed halfword value sign-extended", spu_y_minpsh, Halves({1, 0x8001, 0x8001, 0, 0, 0, 0, 0}),
       Words(16, 0xFFFF8001, 0, 0)},
      {"byte AND replicated", spu_y_andb_rep, Words(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF7FFFFF),
       Words(0x7F7F7F7F, 0x7F7F7F7F, 0x7F7F7F7F, 0x7F7F7F7F)},
      {"word sum into the first element", spu_y_sumw, Words(0xFFFFFFFF, 2, 3, 4), Words(8, 0, 0, 0)},
      {"doubles to signed words", spu_y_cdswe, Doubles(-3e9, -1e9), Words(0x80000000, 0, 0xC4653600, 0)},
      {"doubles to unsigned words", spu_y_cduwo, Doubles(3e9, -1), Words(0, 3000000000u, 0, 0)},
      {"NaN to a signed word", spu_y_cdswo, Doubles(std::nan(""), 2147483648.0), Words(0, 0x80000000, 0, 0x7FFFFFFF)},
      {"NaN to an unsigned word", spu_y_cduwe, Doubles(std::nan(""), 5e9), Words(0x80000000, 0, 0xFFFFFFFF, 0)},
  };
  for (const Case& c : cases) EXPECT_EQ(spu.Run(c.fn, c.ra, Bytes{}, Bytes{}), c.want) << c.name;
}

TEST(SpuUninstalledVector, WordsToDoublesInPlace) {
  struct Case {
    const char* name;
    Routine fn;
    double d0, d1;
  };
  const Case cases[] = {
      {"signed even", spu_y_cswde, -1.0, -2147483648.0},
      {"signed odd", spu_y_cswdo, 7.0, 2147483647.0},
      {"unsigned even", spu_y_cuwde, 4294967295.0, 2147483648.0},
      {"unsigned odd", spu_y_cuwdo, 7.0, 2147483647.0},
  };
  Spu spu;
  for (const Case& c : cases) {
    // The words to convert are in RT, which is both source and destination; RA and RB stay zero.
    // The even forms take words 0 and 2 and the odd forms words 1 and 3.
    const Bytes got = spu.Run(c.fn, Bytes{}, Bytes{}, Words(0xFFFFFFFF, 7, 0x80000000, 0x7FFFFFFF));
    EXPECT_EQ(got, Doubles(c.d0, c.d1)) << c.name;
  }
}

TEST(SpuUninstalledVector, IntegerOperationsAgainstWideReferences) {
  // Forms the exact result in 128 bits and clamps it afterwards. The subtraction is RB minus RA.
  // For signed bytes the limits work out as 0xFF >> 1 = 127 and -127 - 1 = -128.
  auto sat_add = [](int size, bool is_signed, bool subtract) {
    return PerEl(size, [=](uint64_t x, uint64_t y, uint64_t) -> uint64_t {
      const i128 a = is_signed ? Sx(x, size) : static_cast<i128>(x);
      const i128 b = is_signed ? Sx(y, size) : static_cast<i128>(y);
      const i128 r = subtract ? b - a : a + b;
      const i128 hi = is_signed ? static_cast<i128>(Mask(size) >> 1) : static_cast<i128>(Mask(size));
      const i128 lo = is_signed ? -hi - 1 : 0;
      return static_cast<uint64_t>(Clamp(r, lo, hi)) & Mask(size);
    });
  };
  auto extreme = [](int size, int kind, bool maximum, bool position) -> Reference {
    // kind: 0 signed, 1 unsigned, 2 float order.
    return [=](const Bytes& a, const Bytes&, const Bytes&) {
      // Maps the element to an integer whose order is the order wanted. In float order a negative
      // word becomes minus its magnitude minus 1, so 0x80000000 maps to -1, just below +0 at 0,
      // and larger negative magnitudes map lower. No two bit patterns share a key, so NaN patterns
      // are ordered as well.
      auto key = [&](uint64_t v) -> i128 {
        if (kind == 0) return Sx(v, size);
        if (kind == 1) return v;
        return (v & 0x80000000u) ? -static_cast<i128>(v & 0x7FFFFFFF) - 1 : static_cast<i128>(v);
      };
      // Starts at element 0 and moves on only for a strictly better key, so the lowest index wins
      // a tie.
      int at = 0;
      for (int i = 1; i < 16 / size; ++i)
        if (maximum ? key(El(a, size, i)) > key(El(a, size, at)) : key(El(a, size, i)) < key(El(a, size, at))) at = i;
      Bytes r{};
      if (position) {
        SetEl(r, 4, 0, 16u * at);
        const uint64_t v = El(a, size, at);
        // Only signed halfwords are widened with their sign; bytes and unsigned halfwords fill the
        // word with zeros above.
        SetEl(r, 4, 1, (kind == 0 && size == 2) ? static_cast<uint64_t>(Sx(v, 2)) & 0xFFFFFFFF : v);
      } else {
        for (int i = 0; i < 16 / size; ++i) SetEl(r, size, i, El(a, size, at));
      }
      return r;
    };
  };
  auto median = [](int size, int kind) {
    return PerEl(size, [=](uint64_t x, uint64_t y, uint64_t z) {
      auto key = [&](uint64_t v) -> i128 {
        if (kind == 0) return Sx(v, size);
        if (kind == 1) return v;
        return (v & 0x80000000u) ? -static_cast<i128>(v & 0x7FFFFFFF) - 1 : static_cast<i128>(v);
      };
      uint64_t v[3] = {x, y, z};
      // Sorts the three values by key and takes the middle one. Equal keys mean equal bits, so the
      // order among ties does not affect the result.
      for (int i = 0; i < 3; ++i)
        for (int j = i + 1; j < 3; ++j)
          if (key(v[j]) < key(v[i])) std::swap(v[i], v[j]);
      return v[1];
    });
  };
  // Hands each doubleword over widened to 128 bits, together with the whole of RB's element.
  // Cutting the count to the bits that matter is left to each case.
  auto dshift = [](std::function<uint64_t(unsigned __int128, uint64_t)> f) {
    return PerEl(8, [f](uint64_t x, uint64_t y, uint64_t) { return f(x, y); });
  };
  // Shifts on 128 bits, so that counts of 64 or more come out as the rows say.
  auto shl = [](unsigned __int128 x, uint64_t n) { return n >= 128 ? 0 : static_cast<uint64_t>(x << n); };
  auto shr = [](unsigned __int128 x, uint64_t n) { return n >= 128 ? 0 : static_cast<uint64_t>(x >> n); };
  // The value arrives zero-extended, so its sign has to be spread again before shifting. Counts of
  // 64 and above then yield copies of the sign, where the logical shift yields 0.
  auto sra = [](unsigned __int128 x, uint64_t n) {
    const i128 s = static_cast<int64_t>(static_cast<uint64_t>(x));
    return static_cast<uint64_t>(s >> (n > 127 ? 127 : n));
  };
  // Immediates are stored in two's complement at bit 14: -3 is 0x3FD in ten bits, and -5, -9 and
  // -64 are 0x7B, 0x77 and 0x40 in seven. The right shifts take a negated count, which is why -5
  // shifts right by 5 and the register forms compute 0 - y. In the masked compares, RT selects the
  // bits that count, and a zero mask makes the elements equal.
  RunRandom(
      {
          {"addsw", spu_y_addsw, 0, sat_add(4, true, false)},
          {"addsh", spu_y_addsh, 0, sat_add(2, true, false)},
          {"addsb", spu_y_addsb, 0, sat_add(1, true, false)},
          {"adduw", spu_y_adduw, 0, sat_add(4, false, false)},
          {"adduh", spu_y_adduh, 0, sat_add(2, false, false)},
          {"addub", spu_y_addub, 0, sat_add(1, false, false)},
          {"sfsw", spu_y_sfsw, 0, sat_add(4, true, true)},
          {"sfsh", spu_y_sfsh, 0, sat_add(2, true, true)},
          {"sfsb", spu_y_sfsb, 0, sat_add(1, true, true)},
          {"sfuw", spu_y_sfuw, 0, sat_add(4, false, true)},
          {"sfuh", spu_y_sfuh, 0, sat_add(2, false, true)},
          {"sfub", spu_y_sfub, 0, sat_add(1, false, true)},
          {"maxsb", spu_y_maxsb, 0, extreme(1, 0, true, false)},
          {"maxsh", spu_y_maxsh, 0, extreme(2, 0, true, false)},
          {"maxsw", spu_y_maxsw, 0, extreme(4, 0, true, false)},
          {"maxfw", spu_y_maxfw, 0, extreme(4, 2, true, false)},
          {"maxub", spu_y_maxub, 0, extreme(1, 1, true, false)},
          {"maxuh", spu_y_maxuh, 0, extreme(2, 1, true, false)},
          {"maxuw", spu_y_maxuw, 0, extreme(4, 1, true, false)},
          {"minsb", spu_y_minsb, 0, extreme(1, 0, false, false)},
          {"minsh", spu_y_minsh, 0, extreme(2, 0, false, false)},
          {"minsw", spu_y_minsw, 0, extreme(4, 0, false, false)},
          {"minfw", spu_y_minfw, 0, extreme(4, 2, false, false)},
          {"minub", spu_y_minub, 0, extreme(1, 1, false, false)},
          {"minuh", spu_y_minuh, 0, extreme(2, 1, false, false)},
          {"minuw", spu_y_minuw, 0, extreme(4, 1, false, false)},
          {"maxpsb", spu_y_maxpsb, 0, extreme(1, 0, true, true)},
          {"maxpsh", spu_y_maxpsh, 0, extreme(2, 0, true, true)},
          {"maxpsw", spu_y_maxpsw, 0, extreme(4, 0, true, true)},
          {"maxpfw", spu_y_maxpfw, 0, extreme(4, 2, true, true)},
          {"maxpub", spu_y_maxpub, 0, extreme(1, 1, true, true)},
          {"maxpuh", spu_y_maxpuh, 0, extreme(2, 1, true, true)},
          {"maxpuw", spu_y_maxpuw, 0, extreme(4, 1, true, true)},
          {"minpsb", spu_y_minpsb, 0, extreme(1, 0, false, true)},
          {"minpsh", spu_y_minpsh, 0, extreme(2, 0, false, true)},
          {"minpsw", spu_y_minpsw, 0, extreme(4, 0, false, true)},
          {"minpfw", spu_y_minpfw, 0, extreme(4, 2, false, true)},
          {"minpub", spu_y_minpub, 0, extreme(1, 1, false, true)},
          {"minpuh", spu_y_minpuh, 0, extreme(2, 1, false, true)},
          {"minpuw", spu_y_minpuw, 0, extreme(4, 1, false, true)},
          {"medfw", spu_y_medfw, 0, median(4, 2)},
          {"meduw", spu_y_meduw, 0, median(4, 1)},
          {"medsw", spu_y_medsw, 0, median(4, 0)},
          {"meduh", spu_y_meduh, 0, median(2, 1)},
          {"medsh", spu_y_medsh, 0, median(2, 0)},
          {"medub", spu_y_medub, 0, median(1, 1)},
          {"medsb", spu_y_medsb, 0, median(1, 0)},
          {"addd", spu_y_addd, 0, PerEl(8, [](uint64_t x, uint64_t y, uint64_t) { return x + y; })},
          {"addd2", spu_y_addd2, 0, PerEl(8, [](uint64_t x, uint64_t y, uint64_t) { return x + y; })},
          {"addid -3", spu_y_addid, (0x3FDu << 14), PerEl(8, [](uint64_t x, uint64_t, uint64_t) { return x - 3; })},
          {"ceqd", spu_y_ceqd, 0, PerEl(8, [](uint64_t x, uint64_t y, uint64_t) { return x == y ? ~0ull : 0; })},
          {"cgtd", spu_y_cgtd, 0,
           PerEl(8, [](uint64_t x, uint64_t y, uint64_t) { return Sx(x, 8) > Sx(y, 8) ? ~0ull : 0; })},
          {"clgtd", spu_y_clgtd, 0, PerEl(8, [](uint64_t x, uint64_t y, uint64_t) { return x > y ? ~0ull : 0; })},
          {"shld", spu_y_shld, 0, dshift([=](unsigned __int128 x, uint64_t y) { return shl(x, y & 127); })},
          {"rotd", spu_y_rotd, 0,
           dshift([](unsigned __int128 x, uint64_t y) {
             // For n = 4 this joins x << 4 with x >> 60. The extra factor covers n = 0, where both
             // shifts are 0 and the OR returns x itself.
             const unsigned n = y & 63;
             return static_cast<uint64_t>((x << n) | (x >> ((64 - n) & 63) * (n != 0)));
           })},
          {"rotmd", spu_y_rotmd, 0, dshift([=](unsigned __int128 x, uint64_t y) { return shr(x, (0 - y) & 127); })},
          {"rotmad", spu_y_rotmad, 0, dshift([=](unsigned __int128 x, uint64_t y) { return sra(x, (0 - y) & 127); })},
          {"shldi 70", spu_y_shldi, 70u << 14, dshift([=](unsigned __int128 x, uint64_t) { return shl(x, 70); })},
          {"shldi 13", spu_y_shldi, 13u << 14, dshift([=](unsigned __int128 x, uint64_t) { return shl(x, 13); })},
          {"rotdi 63", spu_y_rotdi, 63u << 14,
           dshift([](unsigned __int128 x, uint64_t) { return static_cast<uint64_t>((x << 63) | (x >> 1)); })},
          {"rotmdi -5", spu_y_rotmdi, (0x7Bu << 14), dshift([=](unsigned __int128 x, uint64_t) { return shr(x, 5); })},
          {"rotmdi -64", spu_y_rotmdi, (0x40u << 14),
           dshift([=](unsigned __int128 x, uint64_t) { return shr(x, 64); })},
          {"rotmadi -64", spu_y_rotmadi, (0x40u << 14),
           dshift([=](unsigned __int128 x, uint64_t) { return sra(x, 63); })},
          {"rotmadi -9", spu_y_rotmadi, (0x77u << 14),
           dshift([=](unsigned __int128 x, uint64_t) { return sra(x, 9); })},
          {"ab", spu_y_ab, 0, PerEl(1, [](uint64_t x, uint64_t y, uint64_t) { return (x + y) & 0xFF; })},
          {"abi 0x9C", spu_y_abi, 0x9Cu << 14,
           PerEl(1, [](uint64_t x, uint64_t, uint64_t) { return (x + 0x9C) & 0xFF; })},
          {"sfb", spu_y_sfb, 0, PerEl(1, [](uint64_t x, uint64_t y, uint64_t) { return (y - x) & 0xFF; })},
          {"sfbi 0x9C", spu_y_sfbi, 0x9Cu << 14,
           PerEl(1, [](uint64_t x, uint64_t, uint64_t) { return (0x9C - x) & 0xFF; })},
          {"mceqw", spu_y_mceqw, 0,
           PerEl(4, [](uint64_t x, uint64_t y, uint64_t t) { return ((x ^ y) & t) == 0 ? 0xFFFFFFFFull : 0; })},
          {"mceqh", spu_y_mceqh, 0,
           PerEl(2, [](uint64_t x, uint64_t y, uint64_t t) { return ((x ^ y) & t) == 0 ? 0xFFFFull : 0; })},
          {"mceqb", spu_y_mceqb, 0,
           PerEl(1, [](uint64_t x, uint64_t y, uint64_t t) { return ((x ^ y) & t) == 0 ? 0xFFull : 0; })},
          {"orw replicated", spu_y_orw_rep, 0,
           [](const Bytes& a, const Bytes&, const Bytes&) {
             const uint64_t v = El(a, 4, 0) | El(a, 4, 1) | El(a, 4, 2) | El(a, 4, 3);
             Bytes r{};
             for (int i = 0; i < 4; ++i) SetEl(r, 4, i, v);
             return r;
           }},
          {"andh first", spu_y_andh_first, 0,
           [](const Bytes& a, const Bytes&, const Bytes&) {
             // Starts with all bits set so that the AND leaves the elements' common bits. The
             // result goes into halfword 0 and the other seven become zero.
             uint64_t v = 0xFFFF;
             for (int i = 0; i < 8; ++i) v &= El(a, 2, i);
             Bytes r{};
             SetEl(r, 2, 0, v);
             return r;
           }},
          {"sum of bytes into halfwords", spu_y_sumbh, 0,
           [](const Bytes& a, const Bytes& b, const Bytes&) {
             Bytes r{};
             // The two sources interleave: RB's sums go to the even halfwords and RA's to the odd
             // ones. Four bytes add up to at most 1020, so a halfword cannot overflow.
             for (int k = 0; k < 4; ++k) {
               SetEl(r, 2, 2 * k, b[4 * k] + b[4 * k + 1] + b[4 * k + 2] + b[4 * k + 3]);
               SetEl(r, 2, 2 * k + 1, a[4 * k] + a[4 * k + 1] + a[4 * k + 2] + a[4 * k + 3]);
             }
             return r;
           }},
          {"sum of halfwords into words", spu_y_sumhw, 0,
           [](const Bytes& a, const Bytes& b, const Bytes&) {
             Bytes r{};
             // Adds four halfwords as unsigned numbers; the largest sum, 262140, fits the word. As
             // with the bytes, RB supplies the even words and RA the odd ones.
             auto sum = [](const Bytes& x, int from) {
               return El(x, 2, from) + El(x, 2, from + 1) + El(x, 2, from + 2) + El(x, 2, from + 3);
             };
             SetEl(r, 4, 0, sum(b, 0));
             SetEl(r, 4, 1, sum(a, 0));
             SetEl(r, 4, 2, sum(b, 4));
             SetEl(r, 4, 3, sum(a, 4));
             return r;
           }},
          {"pairwise word add", spu_y_addpw, 0,
           [](const Bytes& a, const Bytes& b, const Bytes&) {
             Bytes r{};
             // Each sum wraps at 32 bits, and RB again supplies the even words.
             SetEl(r, 4, 0, (El(b, 4, 0) + El(b, 4, 1)) & 0xFFFFFFFF);
             SetEl(r, 4, 1, (El(a, 4, 0) + El(a, 4, 1)) & 0xFFFFFFFF);
             SetEl(r, 4, 2, (El(b, 4, 2) + El(b, 4, 3)) & 0xFFFFFFFF);
             SetEl(r, 4, 3, (El(a, 4, 2) + El(a, 4, 3)) & 0xFFFFFFFF);
             return r;
           }},
          {"rotate and extract", spu_y_rotx, 0,
           PerEl(4, [](uint64_t x, uint64_t y, uint64_t) {
             // Bits 0-4 of RB give the rotation. With a rotation of 0 the right shift is by 32,
             // which is defined because the word sits in a 64-bit variable, and it contributes
             // nothing.
             uint64_t v = ((x << (y & 31)) | (x >> (32 - (y & 31)))) & 0xFFFFFFFF;
             // Keeps the bits from a low limit, in bits 16-20 of RB, up to but not including a
             // high limit in bits 24-29; a high limit of 32 or more keeps everything above the low
             // one. With RB = 0x10040008, 0x12345678 rotates to 0x34567812 and keeps bits 4 to 15,
             // giving 0x7810.
             for (unsigned bit = 0; bit < 32; ++bit) {
               const bool below_low = bit < ((y >> 16) & 31);
               const bool from_high = ((y >> 24) & 63) < 32 && bit >= ((y >> 24) & 63);
               if (below_low || from_high) v &= ~(1ull << bit);
             }
             return v;
           })},
      },
      23);
}

TEST(SpuUninstalledVector, LoadsWithSplat) {
  Spu spu;
  // Each byte's low digit matches that of its address, so an expected value shows directly which
  // address was read.
  for (uint32_t i = 0; i < 16; ++i) spu.apu->ls[0x220 + i] = static_cast<uint8_t>(0x10 + i);
  spu.apu->ls[0x3FFFF] = 0xEE;
  spu.apu->ls[0] = 0xDD;
  struct Case {
    const char* name;
    Routine fn;
    uint32_t address;
    bool reverse;
    Bytes want;
  };
  // Passed in as RT, so that the bytes a short splat does not reach can be seen to keep their old
  // value.
  const Bytes old = Words(0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA);
  // Repeats the element from byte 0 on over a copy of the old register. Element size times count
  // must not exceed 16, since the index is not checked.
  auto fill = [&](std::initializer_list<uint8_t> element, int count) {
    Bytes r = old;
    int at = 0;
    for (int i = 0; i < count; ++i)
      for (uint8_t b : element) r[at++] = b;
    return r;
  };
  // Addresses round down to the element's size: a halfword at 0x223 comes from 0x222, a word at
  // 0x227 from 0x224 and the quadword at 0x22F from 0x220. The reversed rows swap the bytes within
  // each element, not the elements.
  const Case cases[] = {
      {"byte to all 16", spu_y_lsb16, 0x223, false, fill({0x13}, 16)},
      {"byte to 2", spu_y_lsb2, 0x223, false, fill({0x13}, 2)},
      {"byte to 8", spu_y_lsb8, 0x221, false, fill({0x11}, 8)},
      {"byte to 4", spu_y_lsb4, 0x221, false, fill({0x11}, 4)},
      {"halfword rounded down", spu_y_lsh8, 0x223, false, fill({0x12, 0x13}, 8)},
      {"halfword reversed", spu_y_lsh4, 0x222, true, fill({0x13, 0x12}, 4)},
      {"halfword to 2", spu_y_lsh2, 0x222, false, fill({0x12, 0x13}, 2)},
      {"word to 4", spu_y_lsw4, 0x227, false, fill({0x14, 0x15, 0x16, 0x17}, 4)},
      {"word to 2 reversed", spu_y_lsw2, 0x224, true, fill({0x17, 0x16, 0x15, 0x14}, 2)},
      {"doubleword", spu_y_lsd2, 0x228, false, fill({0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F}, 2)},
      {"quadword", spu_y_lsq, 0x22F, false,
       fill({0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F}, 1)},
      {"address above the limit wraps", spu_y_lsb2, 0x40220, false, fill({0x10}, 2)},
  };
  for (const Case& c : cases) {
    // Bit 15 asks for the reversed byte order and lies inside the RB field. The default RB of 5
    // has that bit clear, so the plain cases stay plain; a register number with its second bit set
    // would turn them into reversed loads.
    const Bytes got = spu.Run(c.fn, Words(c.address, 0, 0, 0), Bytes{}, old, Word(c.reverse ? 1u << 15 : 0));
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST(SpuUninstalledVector, AddressesAndQuietStop) {
  Spu spu;
  spu.apu->lslr = 0x3FFFF;
  // Relative address: pc 0x100 + (-0x200), masked.
  const uint32_t rel = ((static_cast<uint32_t>(-0x200) & 0x3FFFF) << 7) | kRt;
  EXPECT_EQ(spu.Run(spu_y_rel, Bytes{}, Bytes{}, Bytes{}, rel), Words(0x3FF00, 0x3FF00, 0x3FF00, 0x3FF00));
  // Word gather: the sums rounded down to words, each byte wrapped.
  for (uint32_t i = 0; i < 8; ++i) spu.apu->ls[0x400 + i] = static_cast<uint8_t>(0xA0 + i);
  spu.apu->ls[0x3FFFE] = 0x01;
  spu.apu->ls[0x3FFFF] = 0x02;
  spu.apu->ls[0] = 0x03;
  spu.apu->ls[1] = 0x04;
  spu.apu->ls[2] = 0x05;
  spu.apu->ls[3] = 0x06;
  // Word by word, the addresses are 0x401 rounded to 0x400, 0x404, 0x3FFFE rounded to 0x3FFFC, and
  // 0x40000 wrapped to 0. The third word starts with two zero bytes because nothing was written at
  // 0x3FFFC and 0x3FFFD.
  EXPECT_EQ(spu.Run(spu_y_gatherw, Words(0x3FF, 0x400, 0x3FFFC, 0x3FFFF), Words(2, 4, 2, 1), Bytes{}),
            Words(0xA0A1A2A3, 0xA4A5A6A7, 0x00000102, 0x03040506));
  // The quiet stop: run bit off, npc behind it, run control 0, no stop code.
  spu.apu->status = 0x00000001;
  spu.apu->run_control = 5;
  spu.apu->pc = 0x200;
  // Called directly because the run helper would set pc to 0x100. The word carries the code
  // 0x2000, and a status of exactly 0 shows that the code was not recorded.
  spu_y_quietstop(spu.apu.get(), 0x00002000);
  EXPECT_EQ(spu.apu->status, 0u);
  EXPECT_EQ(spu.apu->npc, 0x204u);
  EXPECT_EQ(spu.apu->run_control, 0u);
  EXPECT_EQ(spu.apu->pc, 0x204u);
}

TEST(SpuUninstalledVector, PairwiseSinglesAgainstTheSingleReference) {
  struct Case {
    const char* name;
    Routine fn;
    SPU_SPResult (*ref)(uint32_t, uint32_t);
  };
  const Case cases[] = {
      {"add", spu_y_fpadd, SPU_SP_fa},
      {"subtract", spu_y_fpsub, SPU_SP_fs},
      {"multiply", spu_y_fpmul, SPU_SP_fm},
  };
  std::mt19937 g(31);
  static const uint32_t kEdges[] = {0, 0x80000000, 0x7F7FFFFF, 0xFF800000, 0x00000001, 0x3F800000, 0x7FC00000};
  Spu spu;
  for (const Case& c : cases) {
    for (int n = 0; n < 2000; ++n) {
      uint32_t v[8];
      // One operand in four comes from the edge list, so pairs of two edge values turn up often in
      // 2000 rounds.
      for (uint32_t& x : v) x = g() % 4 == 0 ? kEdges[g() % 7] : static_cast<uint32_t>(g());
      // The FPSCR outlives a run, so it is cleared to let the check below see the flags of this
      // operand set alone.
      std::memset(spu.apu->fpscr, 0, sizeof spu.apu->fpscr);
      const Bytes got = spu.Run(c.fn, Words(v[0], v[1], v[2], v[3]), Words(v[4], v[5], v[6], v[7]), Bytes{});
      // The results follow the sources in order: RA's two pairs fill words 0 and 1 and RB's fill
      // words 2 and 3. This differs from the integer pairwise add, which interleaves RB and RA.
      const SPU_SPResult want[4] = {c.ref(v[0], v[1]), c.ref(v[2], v[3]), c.ref(v[4], v[5]), c.ref(v[6], v[7])};
      for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(El(got, 4, i), want[i].word) << c.name << " " << std::hex << v[2 * i] << " " << v[2 * i + 1];
        ASSERT_EQ(spu.apu->fpscr[i], SPU_PlaceSPFlags(want[i].flags)) << c.name << " " << i;
      }
    }
  }
}

TEST(SpuUninstalledVector, SecondConversionAndInterpolation) {
  Spu spu;
  const uint32_t i8 = 10;
  const Bytes in = Words(0x4F800000, 0xBF800000, 0x3F800000, 0x4B3FFFFF);
  // The scale 10 sits where RB would be, and the expected words come from the single-to-unsigned
  // rule at that same scale.
  const Bytes got = spu.Run(spu_y_cfltu2, in, Bytes{}, Bytes{}, Word(i8 << 14, kRt, kRa, 0));
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(El(got, 4, i), SPU_SingleToUInt(static_cast<uint32_t>(El(in, 4, i)), SPU_FloatToIntScale(i8))) << i;
  const Bytes y = Words(0x3F812345, 0x40000000, 0x3F800001, 0xBF9ABCDE);
  const Bytes b = Words(0x3F7FE123, 0x3F000000, 0x00000000, 0xBFFF03FF);
  // RA holds the estimate's base words and RB the second operand; only the result word is compared
  // with the model, not its flags.
  const Bytes fi = spu.Run(spu_y_fi2, y, b, Bytes{});
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(El(fi, 4, i), SPU_FP_FiModel(static_cast<uint32_t>(El(y, 4, i)), static_cast<uint32_t>(El(b, 4, i))).word)
        << i;
}

TEST(SpuUninstalledVector, DoubleReciprocalAndRootsInHostArithmetic) {
  Spu spu;
  // Registers are compared byte for byte, so the sign of zero matters: the reciprocal of -0 must
  // be negative infinity.
  EXPECT_EQ(spu.Run(spu_y_drecip, Doubles(4.0, -0.0), Bytes{}, Bytes{}), Doubles(0.25, -INFINITY));
  // The comparison is again exact, so the root has to match a square root followed by a division,
  // each rounded to double. A result rounded only once could differ in the last bit.
  EXPECT_EQ(spu.Run(spu_x_drsqrt, Doubles(16.0, 2.0), Bytes{}, Bytes{}), Doubles(0.25, 1.0 / std::sqrt(2.0)));
}

}  // namespace
