// Vector logical operations, element shifts and rotates, whole-register
// shifts by bits and by octets, vsldoi, merges, splats and splat-immediates,
// packs (modulo, saturating and pixel), unpacks (sign-extending and pixel),
// vperm and vsel.
//
// Every count and index taken from a register or an immediate is cut to the
// bits the instruction defines before it indexes anything: element shift
// counts to the element width, vperm control bytes to 5 bits, splat indexes
// to the element count, SH to 4 bits.
#include "common/processor/core/sem/sem_vmx_frames.h"
#include "common/processor/core/sem/semantics.h"
#include "common/processor/core/sem/vmx_access.h"

namespace {

using vxsem::One_Source;
using vxsem::Two_Sources;

// ---- Logical, on the halves.
template <typename Op>
int Logical(IOPDesc* r, Op op) {
  if (!VMX_Check_Available(r)) return 0;
  const VMX_Vec a = VMX_Read_VA(r), b = VMX_Read_VB(r);
  VMX_Write_VT(r, op(a.half[0], b.half[0]), op(a.half[1], b.half[1]));
  return VMX_Complete(r);
}

// ---- Element shifts and rotates: the count is the low log2(width) bits of
// the same element of vB.
enum class Shift { Left, Right, Right_Algebraic, Rotate };

template <int size>
uint32_t Get(const VMX_Image& v, int i) {
  if constexpr (size == 1) return v.u8(i);
  if constexpr (size == 2) return v.u16(i);
  if constexpr (size == 4) return v.u32(i);
}
template <int size>
void Set(VMX_Image& v, int i, uint32_t x) {
  if constexpr (size == 1) v.set8(i, x);
  if constexpr (size == 2) v.set16(i, x);
  if constexpr (size == 4) v.set32(i, x);
}

template <int size>
int Element_Shift(IOPDesc* r, Shift kind) {
  return Two_Sources(r, [kind](const VMX_Image& a, const VMX_Image& b, VMX_Image& t) {
    constexpr unsigned width = 8 * size;
    constexpr uint32_t mask = width == 32 ? 0xFFFFFFFFu : (1u << width) - 1;
    for (int i = 0; i < 16 / size; ++i) {
      const uint32_t x = Get<size>(a, i);
      const unsigned n = Get<size>(b, i) & (width - 1);
      uint32_t v;
      switch (kind) {
        case Shift::Left: v = x << n; break;
        case Shift::Right: v = x >> n; break;
        case Shift::Right_Algebraic: {
          // Sign-extend the element into 32 bits, then shift.
          const int32_t s = static_cast<int32_t>(x << (32 - width)) >> (32 - width);
          v = static_cast<uint32_t>(s >> n);
          break;
        }
        default: v = n == 0 ? x : (x << n) | (x >> (width - n)); break;
      }
      Set<size>(t, i, v & mask);
    }
    return false;
  });
}

// ---- Whole-register shifts; the count comes from byte 15 of vB alone.
int Shift_Bits(IOPDesc* r, bool left) {
  if (!VMX_Check_Available(r)) return 0;
  const VMX_Vec a = VMX_Read_VA(r), b = VMX_Read_VB(r);
  const unsigned n = static_cast<unsigned>(b.half[1] & 7);
  uint64_t hi = a.half[0], lo = a.half[1];
  if (n != 0) {
    if (left) {
      hi = (hi << n) | (lo >> (64 - n));
      lo <<= n;
    } else {
      lo = (lo >> n) | (hi << (64 - n));
      hi >>= n;
    }
  }
  VMX_Write_VT(r, hi, lo);
  return VMX_Complete(r);
}

int Shift_Octets(IOPDesc* r, bool left) {
  return Two_Sources(r, [left](const VMX_Image& a, const VMX_Image& b, VMX_Image& t) {
    const unsigned n = (b.u8(15) >> 3) & 15;
    for (unsigned i = 0; i < 16; ++i) {
      if (left)
        t.b[i] = i + n < 16 ? a.b[i + n] : 0;
      else
        t.b[i] = i >= n ? a.b[i - n] : 0;
    }
    return false;
  });
}

// ---- Merges: A's element first, from the high (first) or low half.
template <int size>
int Merge(IOPDesc* r, bool low) {
  return Two_Sources(r, [low](const VMX_Image& a, const VMX_Image& b, VMX_Image& t) {
    constexpr int half = 8 / size;  // elements in half a register
    for (int i = 0; i < half; ++i) {
      const int e = (low ? half : 0) + i;
      Set<size>(t, 2 * i, Get<size>(a, e));
      Set<size>(t, 2 * i + 1, Get<size>(b, e));
    }
    return false;
  });
}

// ---- Splats.
int Uim(const IOPDesc* r) { return static_cast<int>((r->word >> 16) & 31); }

template <int size>
int Splat(IOPDesc* r) {
  const int index = Uim(r) & (16 / size - 1);
  return One_Source(r, [index](const VMX_Image& b, VMX_Image& t) {
    const uint32_t v = Get<size>(b, index);
    for (int i = 0; i < 16 / size; ++i) Set<size>(t, i, v);
    return false;
  });
}

template <int size>
int Splat_Immediate(IOPDesc* r) {
  if (!VMX_Check_Available(r)) return 0;
  const int32_t sim = (Uim(r) ^ 16) - 16;  // 5-bit two's complement
  VMX_Image t;
  for (int i = 0; i < 16 / size; ++i) Set<size>(t, i, static_cast<uint32_t>(sim));
  VMX_Write_VT(r, t);
  return VMX_Complete(r);
}

// ---- Packs: vA's elements to the first half of vT, vB's to the second.
template <int size, bool from_signed, bool to_signed, bool saturating>
int Pack(IOPDesc* r) {
  return Two_Sources(r, [](const VMX_Image& a, const VMX_Image& b, VMX_Image& t) {
    constexpr int n = 16 / size;  // source elements per register
    constexpr int to = size / 2;
    constexpr int64_t low = to_signed ? -(int64_t{1} << (8 * to - 1)) : 0;
    constexpr int64_t high = to_signed ? (int64_t{1} << (8 * to - 1)) - 1 : (int64_t{1} << (8 * to)) - 1;
    bool clamped = false;
    for (int i = 0; i < 2 * n; ++i) {
      const VMX_Image& src = i < n ? a : b;
      const uint32_t raw = Get<size>(src, i % n);
      int64_t v = raw;
      if (from_signed) v = size == 2 ? int64_t{static_cast<int16_t>(raw)} : int64_t{static_cast<int32_t>(raw)};
      if (saturating) {
        if (v < low) {
          v = low;
          clamped = true;
        } else if (v > high) {
          v = high;
          clamped = true;
        }
      }
      Set<to>(t, i, static_cast<uint32_t>(v));
    }
    return clamped;
  });
}

// The 16-bit pixel of a 32-bit one: bit 7, then the five bits from 8, 16
// and 24 (big-endian numbering of the word).
int Pack_Pixel(IOPDesc* r) {
  return Two_Sources(r, [](const VMX_Image& a, const VMX_Image& b, VMX_Image& t) {
    for (int i = 0; i < 8; ++i) {
      const VMX_Vec v = (i < 4 ? a : b).vec();
      const unsigned w = 32 * static_cast<unsigned>(i % 4);
      const uint64_t pixel = (VMX_Extract_Bits(v.half, w + 7, w + 7) << 15) |
                             (VMX_Extract_Bits(v.half, w + 8, w + 12) << 10) |
                             (VMX_Extract_Bits(v.half, w + 16, w + 20) << 5) | VMX_Extract_Bits(v.half, w + 24, w + 28);
      t.set16(i, static_cast<uint32_t>(pixel));
    }
    return false;
  });
}

// ---- Unpacks of vB's high (elements 0..) or low half.
template <int size>
int Unpack_Signed(IOPDesc* r, bool low) {
  return One_Source(r, [low](const VMX_Image& b, VMX_Image& t) {
    constexpr int n = 8 / size;
    for (int i = 0; i < n; ++i) {
      const uint32_t raw = Get<size>(b, (low ? n : 0) + i);
      const int32_t v = size == 1 ? int32_t{static_cast<int8_t>(raw)} : int32_t{static_cast<int16_t>(raw)};
      Set<2 * size>(t, i, static_cast<uint32_t>(v));
    }
    return false;
  });
}

// A 16-bit pixel to 32 bits: 0xFF or 0 from its first bit, then its three
// five-bit fields, each zero-extended to a byte.
int Unpack_Pixel(IOPDesc* r, bool low) {
  return One_Source(r, [low](const VMX_Image& b, VMX_Image& t) {
    VMX_Vec out{};
    for (int i = 0; i < 4; ++i) {
      const uint32_t p = b.u16((low ? 4 : 0) + i);
      const unsigned w = 32 * static_cast<unsigned>(i);
      VMX_Insert_Bits(out.half, w, w + 7, (p & 0x8000) ? 0xFF : 0);
      VMX_Insert_Bits(out.half, w + 8, w + 15, (p >> 10) & 0x1F);
      VMX_Insert_Bits(out.half, w + 16, w + 23, (p >> 5) & 0x1F);
      VMX_Insert_Bits(out.half, w + 24, w + 31, p & 0x1F);
    }
    t = VMX_Image(out);
    return false;
  });
}

}  // namespace

// ---------------------------------------------------------------------------
// Logical.

int semantic_vand(IOPDesc* r) { return Logical(r, [](uint64_t a, uint64_t b) { return a & b; }); }
int semantic_vandc(IOPDesc* r) { return Logical(r, [](uint64_t a, uint64_t b) { return a & ~b; }); }
int semantic_vor(IOPDesc* r) { return Logical(r, [](uint64_t a, uint64_t b) { return a | b; }); }
int semantic_vxor(IOPDesc* r) { return Logical(r, [](uint64_t a, uint64_t b) { return a ^ b; }); }
int semantic_vnor(IOPDesc* r) { return Logical(r, [](uint64_t a, uint64_t b) { return ~(a | b); }); }

// ---- Element shifts and rotates.

int semantic_vslb(IOPDesc* r) { return Element_Shift<1>(r, Shift::Left); }
int semantic_vslh(IOPDesc* r) { return Element_Shift<2>(r, Shift::Left); }
int semantic_vslw(IOPDesc* r) { return vxsem::Two_Values(r, vxval::Shift_Left_Words); }
int semantic_vsrb(IOPDesc* r) { return Element_Shift<1>(r, Shift::Right); }
int semantic_vsrh(IOPDesc* r) { return Element_Shift<2>(r, Shift::Right); }
int semantic_vsrw(IOPDesc* r) { return vxsem::Two_Values(r, vxval::Shift_Right_Words); }
int semantic_vsrab(IOPDesc* r) { return Element_Shift<1>(r, Shift::Right_Algebraic); }
int semantic_vsrah(IOPDesc* r) { return Element_Shift<2>(r, Shift::Right_Algebraic); }
int semantic_vsraw(IOPDesc* r) { return vxsem::Two_Values(r, vxval::Shift_Right_Algebraic_Words); }
int semantic_vrlb(IOPDesc* r) { return Element_Shift<1>(r, Shift::Rotate); }
int semantic_vrlh(IOPDesc* r) { return Element_Shift<2>(r, Shift::Rotate); }
int semantic_vrlw(IOPDesc* r) { return vxsem::Two_Values(r, vxval::Rotate_Words); }

// ---- Whole-register shifts.

int semantic_vsl(IOPDesc* r) { return Shift_Bits(r, true); }
int semantic_vsr(IOPDesc* r) { return Shift_Bits(r, false); }
int semantic_vslo(IOPDesc* r) { return Shift_Octets(r, true); }
int semantic_vsro(IOPDesc* r) { return Shift_Octets(r, false); }

int semantic_vsldoi(IOPDesc* r) {
  const unsigned sh = (r->word >> 6) & 15;
  return Two_Sources(r, [sh](const VMX_Image& a, const VMX_Image& b, VMX_Image& t) {
    for (unsigned i = 0; i < 16; ++i) t.b[i] = sh + i < 16 ? a.b[sh + i] : b.b[sh + i - 16];
    return false;
  });
}

// ---- Merges and splats.

int semantic_vmrghb(IOPDesc* r) { return Merge<1>(r, false); }
int semantic_vmrghh(IOPDesc* r) { return Merge<2>(r, false); }
int semantic_vmrghw(IOPDesc* r) { return Merge<4>(r, false); }
int semantic_vmrglb(IOPDesc* r) { return Merge<1>(r, true); }
int semantic_vmrglh(IOPDesc* r) { return Merge<2>(r, true); }
int semantic_vmrglw(IOPDesc* r) { return Merge<4>(r, true); }

int semantic_vspltb(IOPDesc* r) { return Splat<1>(r); }
int semantic_vsplth(IOPDesc* r) { return Splat<2>(r); }
int semantic_vspltw(IOPDesc* r) { return Splat<4>(r); }
int semantic_vspltisb(IOPDesc* r) { return Splat_Immediate<1>(r); }
int semantic_vspltish(IOPDesc* r) { return Splat_Immediate<2>(r); }
int semantic_vspltisw(IOPDesc* r) { return Splat_Immediate<4>(r); }

// ---- Packs and unpacks.

int semantic_vpkuhum(IOPDesc* r) { return Pack<2, false, false, false>(r); }
int semantic_vpkuwum(IOPDesc* r) { return Pack<4, false, false, false>(r); }
int semantic_vpkuhus(IOPDesc* r) { return Pack<2, false, false, true>(r); }
int semantic_vpkuwus(IOPDesc* r) { return Pack<4, false, false, true>(r); }
int semantic_vpkshus(IOPDesc* r) { return Pack<2, true, false, true>(r); }
int semantic_vpkswus(IOPDesc* r) { return Pack<4, true, false, true>(r); }
int semantic_vpkshss(IOPDesc* r) { return Pack<2, true, true, true>(r); }
int semantic_vpkswss(IOPDesc* r) { return Pack<4, true, true, true>(r); }
int semantic_vpkpx(IOPDesc* r) { return Pack_Pixel(r); }

int semantic_vupkhsb(IOPDesc* r) { return Unpack_Signed<1>(r, false); }
int semantic_vupklsb(IOPDesc* r) { return Unpack_Signed<1>(r, true); }
int semantic_vupkhsh(IOPDesc* r) { return Unpack_Signed<2>(r, false); }
int semantic_vupklsh(IOPDesc* r) { return Unpack_Signed<2>(r, true); }
int semantic_vupkhpx(IOPDesc* r) { return Unpack_Pixel(r, false); }
int semantic_vupklpx(IOPDesc* r) { return Unpack_Pixel(r, true); }

// ---- Permute and select.

int semantic_vperm(IOPDesc* r) { return vxsem::Three_Values(r, vxval::Permute); }

namespace {
// vB's bit where the selector's bit is 1, vA's where it is 0.
int VMX_Select(IOPDesc* r, VMX_Vec (*read_selector)(IOPDesc*)) {
  if (!VMX_Check_Available(r)) return 0;
  const VMX_Vec a = VMX_Read_VA(r), b = VMX_Read_VB(r), c = read_selector(r);
  VMX_Write_VT(r, (a.half[0] & ~c.half[0]) | (b.half[0] & c.half[0]), (a.half[1] & ~c.half[1]) | (b.half[1] & c.half[1]));
  return VMX_Complete(r);
}
}  // namespace

int semantic_vsel(IOPDesc* r) { return VMX_Select(r, VMX_Read_VC); }
