// Vector integer arithmetic and compares: modulo and saturating adds and
// subtracts, carries, multiplies of even and odd elements, the multiply-add
// and multiply-sum families, the sums across elements, averages, minimum and
// maximum; the element compares and their record forms with the CR6 summary.
//
// Every element's exact result is formed wide enough to hold it (64 bits),
// then kept modulo the element size or saturated to the result type's range;
// a saturating routine sets VSCR[SAT] after writing vT when any element was
// clamped, and never clears it.
#include "common/fplib/fp_estimate.h"
#include "common/processor/core/sem/sem_vmx_frames.h"
#include "common/processor/core/sem/semantics.h"
#include "common/processor/core/sem/vmx_access.h"
#include "common/utils/sim_error.h"

namespace {

// ---- Elements of the image by size (1, 2, 4 bytes) and signedness.

template <int size, bool is_signed>
int64_t Get(const VMX_Image& v, int i) {
  // Each branch on its own: a conditional of int32_t and uint32_t would be
  // unsigned.
  if constexpr (is_signed) {
    if constexpr (size == 1) return v.s8(i);
    if constexpr (size == 2) return v.s16(i);
    if constexpr (size == 4) return v.s32(i);
  } else {
    if constexpr (size == 1) return v.u8(i);
    if constexpr (size == 2) return v.u16(i);
    if constexpr (size == 4) return v.u32(i);
  }
}
template <int size>
void Set(VMX_Image& v, int i, int64_t x) {
  if constexpr (size == 1) v.set8(i, static_cast<uint32_t>(x));
  if constexpr (size == 2) v.set16(i, static_cast<uint32_t>(x));
  if constexpr (size == 4) v.set32(i, static_cast<uint32_t>(x));
}

template <int size, bool is_signed>
constexpr int64_t Min_Of() {
  return is_signed ? -(int64_t{1} << (8 * size - 1)) : 0;
}
template <int size, bool is_signed>
constexpr int64_t Max_Of() {
  return is_signed ? (int64_t{1} << (8 * size - 1)) - 1 : (int64_t{1} << (8 * size)) - 1;
}

// Saturation to a range, remembering whether anything was clamped.
struct Saturate {
  bool clamped = false;
  int64_t operator()(int64_t v, int64_t low, int64_t high) {
    if (v < low) {
      clamped = true;
      return low;
    }
    if (v > high) {
      clamped = true;
      return high;
    }
    return v;
  }
  template <int size, bool is_signed>
  int64_t to(int64_t v) {
    return (*this)(v, Min_Of<size, is_signed>(), Max_Of<size, is_signed>());
  }
};

// ---- Frames. `body` fills t from the sources and says whether it clamped.

using vxsem::Two_Sources;
using vxsem::Three_Sources;

// Element-wise: t[i] = op(a[i], b[i]) modulo the element size.
template <int size, bool is_signed, typename Op>
int Modulo(IOPDesc* r, Op op) {
  return Two_Sources(r, [&](const VMX_Image& a, const VMX_Image& b, VMX_Image& t) {
    for (int i = 0; i < 16 / size; ++i) Set<size>(t, i, op(Get<size, is_signed>(a, i), Get<size, is_signed>(b, i)));
    return false;
  });
}

// Element-wise, saturated to the element type.
template <int size, bool is_signed, typename Op>
int Saturating(IOPDesc* r, Op op) {
  return Two_Sources(r, [&](const VMX_Image& a, const VMX_Image& b, VMX_Image& t) {
    Saturate sat;
    for (int i = 0; i < 16 / size; ++i)
      Set<size>(t, i, sat.to<size, is_signed>(op(Get<size, is_signed>(a, i), Get<size, is_signed>(b, i))));
    return sat.clamped;
  });
}

int64_t Sum(int64_t x, int64_t y) { return x + y; }
int64_t Difference(int64_t x, int64_t y) { return x - y; }
int64_t Average(int64_t x, int64_t y) { return (x + y + 1) >> 1; }  // arithmetic shift
int64_t Larger(int64_t x, int64_t y) { return x > y ? x : y; }
int64_t Smaller(int64_t x, int64_t y) { return x < y ? x : y; }

// ---- Word sums of two operands through the library's word adder: A + B,
// or A + NOT B + 1 for A - B. The adder's flags of the low word: 1 a carry
// out, 0x40 an overflow that left a non-negative result (the exact result
// lies below the signed range), 0x20 one that left a negative result (above).
struct Word_Sum {
  uint32_t value;
  uint32_t flags;
};
constexpr uint32_t kCarry = 0x1, kBelow = 0x40, kAbove = 0x20;

Word_Sum Add_Words(uint32_t x, uint32_t y, uint32_t carry_in) {
  uint64_t result[2] = {0, 0};
  const uint64_t a[2] = {0, x}, b[2] = {0, y};
  const uint32_t flags = Add128_Flags(result, a, b, carry_in, 1);
  return {static_cast<uint32_t>(result[1]), flags};
}

template <typename Op>
int Word_Adder(IOPDesc* r, bool subtract, Op op) {
  return Two_Sources(r, [&](const VMX_Image& a, const VMX_Image& b, VMX_Image& t) {
    bool clamped = false;
    for (int i = 0; i < 4; ++i) {
      const Word_Sum s = subtract ? Add_Words(a.u32(i), ~b.u32(i), 1) : Add_Words(a.u32(i), b.u32(i), 0);
      t.set32(i, op(s, clamped));
    }
    return clamped;
  });
}

// ---- Multiplies of the even (0) or odd (1) elements into double-size ones.
template <int size, bool is_signed>
int Multiply_Half(IOPDesc* r, int odd) {
  return Two_Sources(r, [&](const VMX_Image& a, const VMX_Image& b, VMX_Image& t) {
    for (int i = 0; i < 8 / size; ++i) {
      const int e = 2 * i + odd;
      Set<2 * size>(t, i, Get<size, is_signed>(a, e) * Get<size, is_signed>(b, e));
    }
    return false;
  });
}

// ---- Multiply-high-add: C + (p >> 15) or C + ((p + 0x4000) >> 15), p the
// signed product of two halfwords.
int Multiply_High_Add(IOPDesc* r, int64_t round) {
  return Three_Sources(r, [&](const VMX_Image& a, const VMX_Image& b, const VMX_Image& c, VMX_Image& t) {
    Saturate sat;
    for (int i = 0; i < 8; ++i) {
      const int64_t p = int64_t{a.s16(i)} * b.s16(i);
      t.set16(i, static_cast<uint32_t>(sat.to<2, true>(c.s16(i) + ((p + round) >> 15))));
    }
    return sat.clamped;
  });
}

// ---- Multiply-sums: C.w[i] + the products of the size-byte elements of
// word i of A and B.
template <int size, bool a_signed, bool b_signed>
int64_t Products(const VMX_Image& a, const VMX_Image& b, int word) {
  int64_t sum = 0;
  for (int j = 0; j < 4 / size; ++j) {
    const int e = word * (4 / size) + j;
    sum += Get<size, a_signed>(a, e) * Get<size, b_signed>(b, e);
  }
  return sum;
}

template <int size, bool a_signed, bool b_signed, bool saturating>
int Multiply_Sum(IOPDesc* r) {
  return Three_Sources(r, [&](const VMX_Image& a, const VMX_Image& b, const VMX_Image& c, VMX_Image& t) {
    Saturate sat;
    for (int i = 0; i < 4; ++i) {
      constexpr bool is_signed = a_signed || b_signed;
      const int64_t sum = Get<4, is_signed>(c, i) + Products<size, a_signed, b_signed>(a, b, i);
      t.set32(i, static_cast<uint32_t>(saturating ? sat.to<4, is_signed>(sum) : sum));
    }
    return sat.clamped;
  });
}

// ---- Compares: all ones where the predicate holds; the record form's CR6.
template <int size, bool is_signed, typename Pred>
int Compare(IOPDesc* r, Pred pred) {
  if (!VMX_Check_Available(r)) return 0;
  const VMX_Image a(VMX_Read_VA(r)), b(VMX_Read_VB(r));
  VMX_Image t;
  for (int i = 0; i < 16 / size; ++i)
    Set<size>(t, i, pred(Get<size, is_signed>(a, i), Get<size, is_signed>(b, i)) ? -1 : 0);
  VMX_Write_VT(r, t);
  if (VMX_Field_Rc(r)) VMX_Write_CR_Field(r, 6, VMX_CR6_Summary(t.vec()));
  return VMX_Complete(r);
}
// Signed: an overflow that left a non-negative word lies below the range.
uint32_t Signed_Word(const Word_Sum& s, bool& clamped) {
  if (!(s.flags & (kBelow | kAbove))) return s.value;
  clamped = true;
  return (s.flags & kBelow) ? 0x80000000u : 0x7FFFFFFFu;
}
bool Equal(int64_t x, int64_t y) { return x == y; }
bool Greater(int64_t x, int64_t y) { return x > y; }

}  // namespace

// ---------------------------------------------------------------------------
// Modulo adds and subtracts; carries.

int semantic_vaddubm(IOPDesc* r) { return Modulo<1, false>(r, Sum); }
int semantic_vadduhm(IOPDesc* r) { return Modulo<2, false>(r, Sum); }
int semantic_vadduwm(IOPDesc* r) {
  return vxsem::Two_Values(r, [r](const VMX_Vec& a, const VMX_Vec& b) {
    const VMX_Vec t = vxval::Add_Words(a, b);
    if (DebugFlag_Level[DEBUG_VMX] > 0)
      DEBUG_MESSAGE("VMX", nullptr, r->thread, "VADDUWM VT 0:0x%08X 1:0x%08X 2:0x%08X 3:0x%08X", vxval::Word(t, 0),
                    vxval::Word(t, 1), vxval::Word(t, 2), vxval::Word(t, 3));
    return t;
  });
}
int semantic_vsububm(IOPDesc* r) { return Modulo<1, false>(r, Difference); }
int semantic_vsubuhm(IOPDesc* r) { return Modulo<2, false>(r, Difference); }
int semantic_vsubuwm(IOPDesc* r) {
  return Word_Adder(r, true, [](const Word_Sum& s, bool&) { return s.value; });
}
int semantic_vaddcuw(IOPDesc* r) {
  return Word_Adder(r, false, [](const Word_Sum& s, bool&) { return (s.flags & kCarry) ? 1u : 0u; });
}
int semantic_vsubcuw(IOPDesc* r) {
  return Word_Adder(r, true, [](const Word_Sum& s, bool&) { return (s.flags & kCarry) ? 1u : 0u; });
}

// ---- Saturating adds and subtracts.

int semantic_vaddubs(IOPDesc* r) { return Saturating<1, false>(r, Sum); }
int semantic_vadduhs(IOPDesc* r) { return Saturating<2, false>(r, Sum); }
int semantic_vaddsbs(IOPDesc* r) { return Saturating<1, true>(r, Sum); }
int semantic_vaddshs(IOPDesc* r) { return Saturating<2, true>(r, Sum); }
int semantic_vsububs(IOPDesc* r) { return Saturating<1, false>(r, Difference); }
int semantic_vsubuhs(IOPDesc* r) { return Saturating<2, false>(r, Difference); }
int semantic_vsubsbs(IOPDesc* r) { return Saturating<1, true>(r, Difference); }
int semantic_vsubshs(IOPDesc* r) { return Saturating<2, true>(r, Difference); }

int semantic_vadduws(IOPDesc* r) {
  return Word_Adder(r, false, [](const Word_Sum& s, bool& clamped) {
    if (!(s.flags & kCarry)) return s.value;
    clamped = true;
    return 0xFFFFFFFFu;
  });
}
int semantic_vsubuws(IOPDesc* r) {
  return Word_Adder(r, true, [](const Word_Sum& s, bool& clamped) {
    if (s.flags & kCarry) return s.value;  // A >= B
    clamped = true;
    return 0u;
  });
}
int semantic_vaddsws(IOPDesc* r) { return Word_Adder(r, false, Signed_Word); }
int semantic_vsubsws(IOPDesc* r) { return Word_Adder(r, true, Signed_Word); }

// ---- Multiplies.

int semantic_vmuleub(IOPDesc* r) { return Multiply_Half<1, false>(r, 0); }
int semantic_vmulesb(IOPDesc* r) { return Multiply_Half<1, true>(r, 0); }
int semantic_vmuloub(IOPDesc* r) { return Multiply_Half<1, false>(r, 1); }
int semantic_vmulosb(IOPDesc* r) { return Multiply_Half<1, true>(r, 1); }
int semantic_vmuleuh(IOPDesc* r) { return Multiply_Half<2, false>(r, 0); }
int semantic_vmulesh(IOPDesc* r) { return Multiply_Half<2, true>(r, 0); }
int semantic_vmulouh(IOPDesc* r) { return vxsem::Two_Values(r, vxval::Multiply_Odd_Unsigned_Halves); }
int semantic_vmulosh(IOPDesc* r) { return Multiply_Half<2, true>(r, 1); }

int semantic_vmladduhm(IOPDesc* r) {
  return Three_Sources(r, [](const VMX_Image& a, const VMX_Image& b, const VMX_Image& c, VMX_Image& t) {
    for (int i = 0; i < 8; ++i) t.set16(i, uint32_t{a.u16(i)} * b.u16(i) + c.u16(i));
    return false;
  });
}
int semantic_vmhaddshs(IOPDesc* r) { return Multiply_High_Add(r, 0); }
int semantic_vmhraddshs(IOPDesc* r) { return Multiply_High_Add(r, 0x4000); }

int semantic_vmsumubm(IOPDesc* r) { return Multiply_Sum<1, false, false, false>(r); }
int semantic_vmsummbm(IOPDesc* r) { return Multiply_Sum<1, true, false, false>(r); }
int semantic_vmsumuhm(IOPDesc* r) { return vxsem::Three_Values(r, vxval::Multiply_Sum_Unsigned_Halves); }
int semantic_vmsumuhs(IOPDesc* r) { return Multiply_Sum<2, false, false, true>(r); }
int semantic_vmsumshm(IOPDesc* r) { return Multiply_Sum<2, true, true, false>(r); }
int semantic_vmsumshs(IOPDesc* r) { return Multiply_Sum<2, true, true, true>(r); }

// ---- Sums across elements, formed exactly and saturated once.

int semantic_vsum4ubs(IOPDesc* r) {
  return Two_Sources(r, [](const VMX_Image& a, const VMX_Image& b, VMX_Image& t) {
    Saturate sat;
    for (int i = 0; i < 4; ++i) {
      int64_t s = b.u32(i);
      for (int j = 0; j < 4; ++j) s += a.u8(4 * i + j);
      t.set32(i, static_cast<uint32_t>(sat.to<4, false>(s)));
    }
    return sat.clamped;
  });
}
int semantic_vsum4sbs(IOPDesc* r) {
  return Two_Sources(r, [](const VMX_Image& a, const VMX_Image& b, VMX_Image& t) {
    Saturate sat;
    for (int i = 0; i < 4; ++i) {
      int64_t s = b.s32(i);
      for (int j = 0; j < 4; ++j) s += a.s8(4 * i + j);
      t.set32(i, static_cast<uint32_t>(sat.to<4, true>(s)));
    }
    return sat.clamped;
  });
}
int semantic_vsum4shs(IOPDesc* r) {
  return Two_Sources(r, [](const VMX_Image& a, const VMX_Image& b, VMX_Image& t) {
    Saturate sat;
    for (int i = 0; i < 4; ++i)
      t.set32(i, static_cast<uint32_t>(sat.to<4, true>(int64_t{b.s32(i)} + a.s16(2 * i) + a.s16(2 * i + 1))));
    return sat.clamped;
  });
}
int semantic_vsum2sws(IOPDesc* r) {
  return Two_Sources(r, [](const VMX_Image& a, const VMX_Image& b, VMX_Image& t) {
    Saturate sat;
    for (int i = 1; i < 4; i += 2)
      t.set32(i, static_cast<uint32_t>(sat.to<4, true>(int64_t{a.s32(i - 1)} + a.s32(i) + b.s32(i))));
    return sat.clamped;
  });
}
int semantic_vsumsws(IOPDesc* r) {
  return Two_Sources(r, [](const VMX_Image& a, const VMX_Image& b, VMX_Image& t) {
    Saturate sat;
    const int64_t s = int64_t{a.s32(0)} + a.s32(1) + a.s32(2) + a.s32(3) + b.s32(3);
    t.set32(3, static_cast<uint32_t>(sat.to<4, true>(s)));
    return sat.clamped;
  });
}

// ---- Averages, maximum and minimum.

int semantic_vavgub(IOPDesc* r) { return Modulo<1, false>(r, Average); }
int semantic_vavguh(IOPDesc* r) { return Modulo<2, false>(r, Average); }
int semantic_vavguw(IOPDesc* r) { return Modulo<4, false>(r, Average); }
int semantic_vavgsb(IOPDesc* r) { return Modulo<1, true>(r, Average); }
int semantic_vavgsh(IOPDesc* r) { return Modulo<2, true>(r, Average); }
int semantic_vavgsw(IOPDesc* r) { return Modulo<4, true>(r, Average); }
int semantic_vmaxub(IOPDesc* r) { return Modulo<1, false>(r, Larger); }
int semantic_vmaxuh(IOPDesc* r) { return Modulo<2, false>(r, Larger); }
int semantic_vmaxuw(IOPDesc* r) { return Modulo<4, false>(r, Larger); }
int semantic_vmaxsb(IOPDesc* r) { return Modulo<1, true>(r, Larger); }
int semantic_vmaxsh(IOPDesc* r) { return Modulo<2, true>(r, Larger); }
int semantic_vmaxsw(IOPDesc* r) { return vxsem::Two_Values(r, vxval::Max_Signed_Words); }
int semantic_vminub(IOPDesc* r) { return Modulo<1, false>(r, Smaller); }
int semantic_vminuh(IOPDesc* r) { return Modulo<2, false>(r, Smaller); }
int semantic_vminuw(IOPDesc* r) { return Modulo<4, false>(r, Smaller); }
int semantic_vminsb(IOPDesc* r) { return Modulo<1, true>(r, Smaller); }
int semantic_vminsh(IOPDesc* r) { return Modulo<2, true>(r, Smaller); }
int semantic_vminsw(IOPDesc* r) { return vxsem::Two_Values(r, vxval::Min_Signed_Words); }

// ---------------------------------------------------------------------------
// Compares.

int semantic_vcmpequb(IOPDesc* r) { return Compare<1, false>(r, Equal); }
int semantic_vcmpequh(IOPDesc* r) { return Compare<2, false>(r, Equal); }
int semantic_vcmpequw(IOPDesc* r) { return Compare<4, false>(r, Equal); }
int semantic_vcmpgtub(IOPDesc* r) { return Compare<1, false>(r, Greater); }
int semantic_vcmpgtuh(IOPDesc* r) { return Compare<2, false>(r, Greater); }
int semantic_vcmpgtuw(IOPDesc* r) { return Compare<4, false>(r, Greater); }
int semantic_vcmpgtsb(IOPDesc* r) { return Compare<1, true>(r, Greater); }
int semantic_vcmpgtsh(IOPDesc* r) { return Compare<2, true>(r, Greater); }
int semantic_vcmpgtsw(IOPDesc* r) { return Compare<4, true>(r, Greater); }
