// Fixed-point arithmetic semantics: add, subtract-from, negate, multiply and
// divide with their carrying, overflow-enabled and record forms, and the
// internal operations of the carrying and overflow forms. Each core writes
// rT first, then XER, then CR0, so CR0[SO] sees an SO the instruction just
// set. The whole 64-bit result is written in 32-bit mode too; only CA, OV
// and CR0 look at the low word there.
#include "common/processor/sem_fixed_internal.h"
#include "common/processor/loop_neighbours.h"
#include "common/processor/msr.h"

using namespace fxsem;

namespace {

constexpr uint64_t kOnes = ~0ull;

// ---- Operands.

inline uint64_t RA(IOPDesc* r) { return Sem_Read_RA(r, Field_RA(r->word)); }
inline uint64_t RB(IOPDesc* r) { return Sem_Read_RB(r, Field_RB(r->word)); }
inline void Set_RT(IOPDesc* r, uint64_t value) { Sem_Write_RT(r, Field_RT(r->word), value); }
inline uint64_t SI(const IOPDesc* r) { return static_cast<uint64_t>(Field_SI(r->word)); }

// The carry into the sum: the thread's XER[CA], or the renamed XER part 1.
inline uint64_t CA_In(IOPDesc* r) {
  if (r->rename_slots) {
    if (!(r->src_valid & (IOP_SRC_XER0 << 1))) CycleCore_internal_error(r, "reading to un-read %s-%d\n", "XER", 1);
    return (r->src_xer & XER_CA) ? 1 : 0;
  }
  return (r->thread->XER.value & XER_CA) ? 1 : 0;
}

// Width of the carry and overflow rules: the instructions read the MSR
// (trace and triggers), the internal operations the thread's mode width.
inline int Width_Of_MSR(IOPDesc* r) { return (Sem_Read_MSR(r->thread, r) & MSR_SF) ? 64 : 32; }
inline int Width_Of_Mode(const IOPDesc* r) { return r->thread->address_width == 32 ? 32 : 64; }

// CA, OV and OC of a + b + c at the width.
struct Flags {
  int ca, ov, oc;
};

Flags Sum_Flags(uint64_t a, uint64_t b, uint64_t c, int width, uint64_t ra) {
  const int top = width - 1;
  const uint64_t m = (1ull << top) - 1;
  const int ci = static_cast<int>((((a & m) + (b & m) + c) >> top) & 1);
  const int carry = static_cast<int>(((a >> top) & 1) + ((b >> top) & 1) + static_cast<uint64_t>(ci)) >= 2;
  Flags f;
  f.ca = carry;
  f.ov = carry ^ ci;
  // Offset carry: out of the low 48 bits when rA's top 16 bits are clear,
  // else out of the low 24 bits.
  if ((ra >> 48) == 0) {
    constexpr uint64_t k48 = 0xFFFFFFFFFFFFull;
    f.oc = static_cast<int>((((a & k48) + (b & k48) + c) >> 48) & 1);
  } else {
    constexpr uint64_t k24 = 0xFFFFFFull;
    f.oc = static_cast<int>((((a & k24) + (b & k24) + c) >> 24) & 1);
  }
  return f;
}

// How a sum updates XER.
enum Xer : int { XER_NONE, XER_CA_ONLY, XER_OV_ONLY, XER_OV_CA };

// One add-family instruction: rT := a + b + c, then the XER update, then
// CR0 when rc. `ra` is rA itself (for the offset carry).
inline int Sum(IOPDesc* r, uint64_t a, uint64_t b, uint64_t c, uint64_t ra, Xer xer, bool rc, int width) {
  const uint64_t sum = a + b + c;
  Set_RT(r, sum);
  if (xer != XER_NONE) {
    const Flags f = Sum_Flags(a, b, c, width, ra);
    if (xer == XER_CA_ONLY)
      Write_XER_CA_OC(r, f.ca, f.oc);
    else if (xer == XER_OV_ONLY)
      Write_XER_OV(r, f.ov);
    else
      Write_XER_OV_CA(r, f.ov, f.ca, f.oc);
  }
  if (rc) Record_CR0(r, sum);
  return 1;
}

// The rows of the add and subtract family. Operands are read rA first,
// then rB; the subtract forms add NOT rA.
inline int Add_AB(IOPDesc* r, Xer xer, bool rc) {
  const int width = xer != XER_NONE ? Width_Of_MSR(r) : 64;
  const uint64_t a = RA(r);
  const uint64_t b = RB(r);
  return Sum(r, a, b, 0, a, xer, rc, width);
}
inline int Adde_AB(IOPDesc* r, Xer xer, bool rc) {
  const int width = Width_Of_MSR(r);
  const uint64_t a = RA(r);
  const uint64_t b = RB(r);
  return Sum(r, a, b, CA_In(r), a, xer, rc, width);
}
// addme / addze: rA + (all ones or 0) + CA.
inline int Add_A_CA(IOPDesc* r, uint64_t b, Xer xer, bool rc) {
  const int width = Width_Of_MSR(r);
  const uint64_t a = RA(r);
  return Sum(r, a, b, CA_In(r), a, xer, rc, width);
}
// subf, subfc, subfe: NOT rA + rB + (1 or CA).
inline int Subf_AB(IOPDesc* r, bool carry_in, Xer xer, bool rc) {
  const int width = Width_Of_MSR(r);
  const uint64_t a = RA(r);
  const uint64_t b = RB(r);
  const uint64_t c = carry_in ? CA_In(r) : 1;
  return Sum(r, ~a, b, c, a, xer, rc, width);
}
// subfme / subfze: NOT rA + (all ones or 0) + CA.
inline int Subf_A_CA(IOPDesc* r, uint64_t b, Xer xer, bool rc) {
  const int width = Width_Of_MSR(r);
  const uint64_t a = RA(r);
  return Sum(r, ~a, b, CA_In(r), a, xer, rc, width);
}
// neg: NOT rA + 1.
inline int Neg_A(IOPDesc* r, Xer xer, bool rc) {
  const int width = Width_Of_MSR(r);
  const uint64_t a = RA(r);
  return Sum(r, ~a, 0, 1, a, xer, rc, width);
}
// addic / addic. / subfic with the immediate.
inline int Addic(IOPDesc* r, bool rc) {
  const int width = Width_Of_MSR(r);
  const uint64_t a = RA(r);
  return Sum(r, a, SI(r), 0, a, XER_CA_ONLY, rc, width);
}

// ---- Multiply.

inline uint64_t Low_Signed(uint64_t v) { return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v))); }

inline int64_t Mullw_Product(IOPDesc* r) {
  const uint64_t a = RA(r);
  const uint64_t b = RB(r);
  return static_cast<int64_t>(static_cast<int32_t>(a)) * static_cast<int64_t>(static_cast<int32_t>(b));
}
inline int Mullw(IOPDesc* r, bool oe, bool rc) {
  const int64_t p = Mullw_Product(r);
  Set_RT(r, static_cast<uint64_t>(p));
  if (oe) {
    const int64_t high = p >> 31;
    Write_XER_OV(r, high != 0 && high != -1);
  }
  if (rc) Record_CR0(r, static_cast<uint64_t>(p));
  return 1;
}

inline int Mulld(IOPDesc* r, bool oe, bool rc) {
  const uint64_t a = RA(r);
  const uint64_t b = RB(r);
  const __int128 p = static_cast<__int128>(static_cast<int64_t>(a)) * static_cast<__int128>(static_cast<int64_t>(b));
  const uint64_t low = static_cast<uint64_t>(p);
  Set_RT(r, low);
  // OV when the signed 128-bit product does not fit in 64 bits.
  if (oe) Write_XER_OV(r, p != static_cast<__int128>(static_cast<int64_t>(low)));
  if (rc) Record_CR0(r, low);
  return 1;
}

inline int Mulhd(IOPDesc* r, bool rc) {
  const uint64_t a = RA(r);
  const uint64_t b = RB(r);
  const __int128 p = static_cast<__int128>(static_cast<int64_t>(a)) * static_cast<__int128>(static_cast<int64_t>(b));
  const uint64_t high = static_cast<uint64_t>(static_cast<unsigned __int128>(p) >> 64);
  Set_RT(r, high);
  if (rc) Record_CR0(r, high);
  return 1;
}

inline int Mulhdu(IOPDesc* r, bool rc) {
  const uint64_t a = RA(r);
  const uint64_t b = RB(r);
  const unsigned __int128 p = static_cast<unsigned __int128>(a) * static_cast<unsigned __int128>(b);
  const uint64_t high = static_cast<uint64_t>(p >> 64);
  Set_RT(r, high);
  if (rc) Record_CR0(r, high);
  return 1;
}

// The high product word of mulhw/mulhwu, placed as the processor options ask:
// extended (sign or zero) by default, doubled into both halves with
// MULHW_DOUBLES, then the high half cleared with MULHW_ZEROS.
inline uint64_t Place_High_Word(IOPDesc* r, uint32_t word, bool is_signed) {
  uint64_t v = is_signed ? Low_Signed(word) : word;
  if (Option(r, PROC_OPT_MULHW_DOUBLES)) v = (static_cast<uint64_t>(word) << 32) | word;
  if (Option(r, PROC_OPT_MULHW_ZEROS)) v &= 0xFFFFFFFFull;
  return v;
}
inline int Mulhw(IOPDesc* r, bool rc) {
  const int64_t p = Mullw_Product(r);
  const uint64_t v = Place_High_Word(r, static_cast<uint32_t>(static_cast<uint64_t>(p) >> 32), true);
  Set_RT(r, v);
  if (rc) Record_CR0(r, v);
  return 1;
}
inline int Mulhwu(IOPDesc* r, bool rc) {
  const uint64_t a = RA(r);
  const uint64_t b = RB(r);
  const uint64_t p = (a & 0xFFFFFFFFull) * (b & 0xFFFFFFFFull);
  const uint64_t v = Place_High_Word(r, static_cast<uint32_t>(p >> 32), false);
  Set_RT(r, v);
  if (rc) Record_CR0(r, v);
  return 1;
}

// ---- Divide. Invalid cases give 0 (rA for a divide by zero with
// DIV_BY_ZERO_COPIES_RA) and OV = 1 in the o forms.

inline int Div_Finish(IOPDesc* r, uint64_t value, bool invalid, bool oe, bool rc) {
  Set_RT(r, value);
  if (oe) Write_XER_OV(r, invalid);
  if (rc) Record_CR0(r, value);
  return 1;
}

// Word divides clear the high half of what they write with DIVW_CLEARS_RT0_31.
inline uint64_t Word_Result(IOPDesc* r, uint64_t value) {
  return Option(r, PROC_OPT_DIVW_CLEARS_RT0_31) ? (value & 0xFFFFFFFFull) : value;
}

inline int Divw(IOPDesc* r, bool oe, bool rc) {
  const uint64_t a = RA(r);
  const uint64_t b = RB(r);
  const int32_t dividend = static_cast<int32_t>(a);
  const int32_t divisor = static_cast<int32_t>(b);
  uint64_t value = 0;
  bool invalid = false;
  if (divisor == 0) {
    invalid = true;
    if (Option(r, PROC_OPT_DIV_BY_ZERO_COPIES_RA)) value = a;
  } else if (dividend == INT32_MIN && divisor == -1) {
    invalid = true;
  } else {
    value = Low_Signed(static_cast<uint32_t>(dividend / divisor));
  }
  return Div_Finish(r, Word_Result(r, value), invalid, oe, rc);
}

inline int Divwu(IOPDesc* r, bool oe, bool rc) {
  const uint64_t a = RA(r);
  const uint64_t b = RB(r);
  const uint32_t dividend = static_cast<uint32_t>(a);
  const uint32_t divisor = static_cast<uint32_t>(b);
  uint64_t value = 0;
  bool invalid = false;
  if (divisor == 0) {
    invalid = true;
    if (Option(r, PROC_OPT_DIV_BY_ZERO_COPIES_RA)) value = a;
  } else {
    value = dividend / divisor;
  }
  return Div_Finish(r, Word_Result(r, value), invalid, oe, rc);
}

inline int Divd(IOPDesc* r, bool oe, bool rc) {
  const uint64_t a = RA(r);
  const uint64_t b = RB(r);
  const int64_t dividend = static_cast<int64_t>(a);
  const int64_t divisor = static_cast<int64_t>(b);
  uint64_t value = 0;
  bool invalid = false;
  if (divisor == 0) {
    invalid = true;
    if (Option(r, PROC_OPT_DIV_BY_ZERO_COPIES_RA)) value = a;
  } else if (dividend == INT64_MIN && divisor == -1) {
    invalid = true;
  } else {
    value = static_cast<uint64_t>(dividend / divisor);
  }
  return Div_Finish(r, value, invalid, oe, rc);
}

inline int Divdu(IOPDesc* r, bool oe, bool rc) {
  const uint64_t a = RA(r);
  const uint64_t b = RB(r);
  uint64_t value = 0;
  bool invalid = false;
  if (b == 0) {
    invalid = true;
    if (Option(r, PROC_OPT_DIV_BY_ZERO_COPIES_RA)) value = a;
  } else {
    value = a / b;
  }
  return Div_Finish(r, value, invalid, oe, rc);
}

// ---- Internal operations: width from the thread's mode, no count.

// Only the flags of a sum: CA (and OC), or OV (and SO).
inline int Flags_Only(IOPDesc* r, uint64_t a, uint64_t b, uint64_t c, uint64_t ra, Xer xer) {
  const Flags f = Sum_Flags(a, b, c, Width_Of_Mode(r), ra);
  if (xer == XER_CA_ONLY)
    Write_XER_CA_OC(r, f.ca, f.oc);
  else
    Write_XER_OV(r, f.ov);
  return 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Add and subtract.

int fx_add(IOPDesc* r) { return Add_AB(r, XER_NONE, false); }
int fx_add_rc(IOPDesc* r) { return Add_AB(r, XER_NONE, true); }
int fx_addo(IOPDesc* r) { return Add_AB(r, XER_OV_ONLY, false); }
int fx_addo_rc(IOPDesc* r) { return Add_AB(r, XER_OV_ONLY, true); }
int fx_addc(IOPDesc* r) { return Add_AB(r, XER_CA_ONLY, false); }
int fx_addc_rc(IOPDesc* r) { return Add_AB(r, XER_CA_ONLY, true); }
int fx_addco(IOPDesc* r) { return Add_AB(r, XER_OV_CA, false); }
int fx_addco_rc(IOPDesc* r) { return Add_AB(r, XER_OV_CA, true); }
int fx_adde(IOPDesc* r) { return Adde_AB(r, XER_CA_ONLY, false); }
int fx_adde_rc(IOPDesc* r) { return Adde_AB(r, XER_CA_ONLY, true); }
int fx_addeo(IOPDesc* r) { return Adde_AB(r, XER_OV_CA, false); }
int fx_addeo_rc(IOPDesc* r) { return Adde_AB(r, XER_OV_CA, true); }
int fx_addme(IOPDesc* r) { return Add_A_CA(r, kOnes, XER_CA_ONLY, false); }
int fx_addme_rc(IOPDesc* r) { return Add_A_CA(r, kOnes, XER_CA_ONLY, true); }
int fx_addmeo(IOPDesc* r) { return Add_A_CA(r, kOnes, XER_OV_CA, false); }
int fx_addmeo_rc(IOPDesc* r) { return Add_A_CA(r, kOnes, XER_OV_CA, true); }
int fx_addze(IOPDesc* r) { return Add_A_CA(r, 0, XER_CA_ONLY, false); }
int fx_addze_rc(IOPDesc* r) { return Add_A_CA(r, 0, XER_CA_ONLY, true); }
int fx_addzeo(IOPDesc* r) { return Add_A_CA(r, 0, XER_OV_CA, false); }
int fx_addzeo_rc(IOPDesc* r) { return Add_A_CA(r, 0, XER_OV_CA, true); }
int fx_addic(IOPDesc* r) { return Addic(r, false); }
int fx_addic_rc(IOPDesc* r) { return Addic(r, true); }

// addi and addis take 0 for an rA field of 0 (GPR 0 is not read).
int fx_addi(IOPDesc* r) {
  const uint32_t ra = Field_RA(r->word);
  const uint64_t a = ra ? Sem_Read_RA(r, ra) : 0;
  Set_RT(r, a + SI(r));
  return 1;
}
int fx_addis(IOPDesc* r) {
  const uint32_t ra = Field_RA(r->word);
  const uint64_t a = ra ? Sem_Read_RA(r, ra) : 0;
  const uint64_t si = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(Field_UI(r->word) << 16)));
  Set_RT(r, a + si);
  return 1;
}

int fx_subf(IOPDesc* r) { return Subf_AB(r, false, XER_NONE, false); }
int fx_subf_rc(IOPDesc* r) { return Subf_AB(r, false, XER_NONE, true); }
int fx_subfo(IOPDesc* r) { return Subf_AB(r, false, XER_OV_ONLY, false); }
int fx_subfo_rc(IOPDesc* r) { return Subf_AB(r, false, XER_OV_ONLY, true); }
int fx_subfc(IOPDesc* r) { return Subf_AB(r, false, XER_CA_ONLY, false); }
int fx_subfc_rc(IOPDesc* r) { return Subf_AB(r, false, XER_CA_ONLY, true); }
int fx_subfco(IOPDesc* r) { return Subf_AB(r, false, XER_OV_CA, false); }
int fx_subfco_rc(IOPDesc* r) { return Subf_AB(r, false, XER_OV_CA, true); }
int fx_subfe(IOPDesc* r) { return Subf_AB(r, true, XER_CA_ONLY, false); }
int fx_subfe_rc(IOPDesc* r) { return Subf_AB(r, true, XER_CA_ONLY, true); }
int fx_subfeo(IOPDesc* r) { return Subf_AB(r, true, XER_OV_CA, false); }
int fx_subfeo_rc(IOPDesc* r) { return Subf_AB(r, true, XER_OV_CA, true); }
int fx_subfme(IOPDesc* r) { return Subf_A_CA(r, kOnes, XER_CA_ONLY, false); }
int fx_subfme_rc(IOPDesc* r) { return Subf_A_CA(r, kOnes, XER_CA_ONLY, true); }
int fx_subfmeo(IOPDesc* r) { return Subf_A_CA(r, kOnes, XER_OV_CA, false); }
int fx_subfmeo_rc(IOPDesc* r) { return Subf_A_CA(r, kOnes, XER_OV_CA, true); }
int fx_subfze(IOPDesc* r) { return Subf_A_CA(r, 0, XER_CA_ONLY, false); }
int fx_subfze_rc(IOPDesc* r) { return Subf_A_CA(r, 0, XER_CA_ONLY, true); }
int fx_subfzeo(IOPDesc* r) { return Subf_A_CA(r, 0, XER_OV_CA, false); }
int fx_subfzeo_rc(IOPDesc* r) { return Subf_A_CA(r, 0, XER_OV_CA, true); }
int fx_subfic(IOPDesc* r) {
  const int width = Width_Of_MSR(r);
  const uint64_t a = RA(r);
  return Sum(r, ~a, SI(r), 1, a, XER_CA_ONLY, false, width);
}
int fx_neg(IOPDesc* r) { return Neg_A(r, XER_NONE, false); }
int fx_neg_rc(IOPDesc* r) { return Neg_A(r, XER_NONE, true); }
int fx_nego(IOPDesc* r) { return Neg_A(r, XER_OV_ONLY, false); }
int fx_nego_rc(IOPDesc* r) { return Neg_A(r, XER_OV_ONLY, true); }

// ---------------------------------------------------------------------------
// Multiply and divide.

int fx_mulli(IOPDesc* r) {
  Set_RT(r, RA(r) * SI(r));
  return 1;
}
int fx_mullw(IOPDesc* r) { return Mullw(r, false, false); }
int fx_mullw_rc(IOPDesc* r) { return Mullw(r, false, true); }
int fx_mullwo(IOPDesc* r) { return Mullw(r, true, false); }
int fx_mullwo_rc(IOPDesc* r) { return Mullw(r, true, true); }
int fx_mulld(IOPDesc* r) { return Mulld(r, false, false); }
int fx_mulld_rc(IOPDesc* r) { return Mulld(r, false, true); }
int fx_mulldo(IOPDesc* r) { return Mulld(r, true, false); }
int fx_mulldo_rc(IOPDesc* r) { return Mulld(r, true, true); }
int fx_mulhd(IOPDesc* r) { return Mulhd(r, false); }
int fx_mulhd_rc(IOPDesc* r) { return Mulhd(r, true); }
int fx_mulhdu(IOPDesc* r) { return Mulhdu(r, false); }
int fx_mulhdu_rc(IOPDesc* r) { return Mulhdu(r, true); }
int fx_mulhw(IOPDesc* r) { return Mulhw(r, false); }
int fx_mulhw_rc(IOPDesc* r) { return Mulhw(r, true); }
int fx_mulhwu(IOPDesc* r) { return Mulhwu(r, false); }
int fx_mulhwu_rc(IOPDesc* r) { return Mulhwu(r, true); }

int fx_divw(IOPDesc* r) { return Divw(r, false, false); }
int fx_divw_rc(IOPDesc* r) { return Divw(r, false, true); }
int fx_divwo(IOPDesc* r) { return Divw(r, true, false); }
int fx_divwo_rc(IOPDesc* r) { return Divw(r, true, true); }
int fx_divwu(IOPDesc* r) { return Divwu(r, false, false); }
int fx_divwu_rc(IOPDesc* r) { return Divwu(r, false, true); }
int fx_divwuo(IOPDesc* r) { return Divwu(r, true, false); }
int fx_divwuo_rc(IOPDesc* r) { return Divwu(r, true, true); }
int fx_divd(IOPDesc* r) { return Divd(r, false, false); }
int fx_divd_rc(IOPDesc* r) { return Divd(r, false, true); }
int fx_divdo(IOPDesc* r) { return Divd(r, true, false); }
int fx_divdo_rc(IOPDesc* r) { return Divd(r, true, true); }
int fx_divdu(IOPDesc* r) { return Divdu(r, false, false); }
int fx_divdu_rc(IOPDesc* r) { return Divdu(r, false, true); }
int fx_divduo(IOPDesc* r) { return Divdu(r, true, false); }
int fx_divduo_rc(IOPDesc* r) { return Divdu(r, true, true); }

int fx_maxw(IOPDesc* r) {
  const uint64_t a = RA(r);
  const uint64_t b = RB(r);
  const int32_t x = static_cast<int32_t>(a);
  const int32_t y = static_cast<int32_t>(b);
  Set_RT(r, static_cast<uint64_t>(static_cast<int64_t>(x > y ? x : y)));
  return 1;
}

// ---------------------------------------------------------------------------
// The counted routines the instruction table names.

FX_SEMANTIC(add)
FX_SEMANTIC(add_rc)
FX_SEMANTIC(addc)
FX_SEMANTIC(addc_rc)
FX_SEMANTIC(addco)
FX_SEMANTIC(addco_rc)
FX_SEMANTIC(adde)
FX_SEMANTIC(adde_rc)
FX_SEMANTIC(addeo)
FX_SEMANTIC(addeo_rc)
FX_SEMANTIC(addi)
FX_SEMANTIC(addic)
FX_SEMANTIC(addic_rc)
FX_SEMANTIC(addis)
FX_SEMANTIC(addme)
FX_SEMANTIC(addme_rc)
FX_SEMANTIC(addmeo)
FX_SEMANTIC(addmeo_rc)
FX_SEMANTIC(addo)
FX_SEMANTIC(addo_rc)
FX_SEMANTIC(addze)
FX_SEMANTIC(addze_rc)
FX_SEMANTIC(addzeo)
FX_SEMANTIC(addzeo_rc)
FX_SEMANTIC(divd)
FX_SEMANTIC(divd_rc)
FX_SEMANTIC(divdo)
FX_SEMANTIC(divdo_rc)
FX_SEMANTIC(divdu)
FX_SEMANTIC(divdu_rc)
FX_SEMANTIC(divduo)
FX_SEMANTIC(divduo_rc)
FX_SEMANTIC(divw)
FX_SEMANTIC(divw_rc)
FX_SEMANTIC(divwo)
FX_SEMANTIC(divwo_rc)
FX_SEMANTIC(divwu)
FX_SEMANTIC(divwu_rc)
FX_SEMANTIC(divwuo)
FX_SEMANTIC(divwuo_rc)
FX_SEMANTIC(mulhd)
FX_SEMANTIC(mulhd_rc)
FX_SEMANTIC(mulhdu)
FX_SEMANTIC(mulhdu_rc)
FX_SEMANTIC(mulhw)
FX_SEMANTIC(mulhw_rc)
FX_SEMANTIC(mulhwu)
FX_SEMANTIC(mulhwu_rc)
FX_SEMANTIC(mulld)
FX_SEMANTIC(mulld_rc)
FX_SEMANTIC(mulldo)
FX_SEMANTIC(mulldo_rc)
FX_SEMANTIC(mulli)
FX_SEMANTIC(mullw)
FX_SEMANTIC(mullw_rc)
FX_SEMANTIC(mullwo)
FX_SEMANTIC(mullwo_rc)
FX_SEMANTIC(neg)
FX_SEMANTIC(neg_rc)
FX_SEMANTIC(nego)
FX_SEMANTIC(nego_rc)
FX_SEMANTIC(subf)
FX_SEMANTIC(subf_rc)
FX_SEMANTIC(subfc)
FX_SEMANTIC(subfc_rc)
FX_SEMANTIC(subfco)
FX_SEMANTIC(subfco_rc)
FX_SEMANTIC(subfe)
FX_SEMANTIC(subfe_rc)
FX_SEMANTIC(subfeo)
FX_SEMANTIC(subfeo_rc)
FX_SEMANTIC(subfic)
FX_SEMANTIC(subfme)
FX_SEMANTIC(subfme_rc)
FX_SEMANTIC(subfmeo)
FX_SEMANTIC(subfmeo_rc)
FX_SEMANTIC(subfo)
FX_SEMANTIC(subfo_rc)
FX_SEMANTIC(subfze)
FX_SEMANTIC(subfze_rc)
FX_SEMANTIC(subfzeo)
FX_SEMANTIC(subfzeo_rc)
FX_SEMANTIC(maxw)

// ---------------------------------------------------------------------------
// Internal operations of the cracked carrying and overflow forms.

int semantic_add_caoc(IOPDesc* r) {
  const uint64_t a = RA(r);
  const uint64_t b = RB(r);
  Set_RT(r, a + b);
  return Flags_Only(r, a, b, 0, a, XER_CA_ONLY);
}
int semantic_subf_caoc(IOPDesc* r) {
  const uint64_t a = RA(r);
  const uint64_t b = RB(r);
  Set_RT(r, ~a + b + 1);
  return Flags_Only(r, ~a, b, 1, a, XER_CA_ONLY);
}
int semantic_addc_caoc(IOPDesc* r) {
  const uint64_t a = RA(r);
  const uint64_t b = RB(r);
  return Flags_Only(r, a, b, 0, a, XER_CA_ONLY);
}
int semantic_subfc_caoc(IOPDesc* r) {
  const uint64_t a = RA(r);
  const uint64_t b = RB(r);
  return Flags_Only(r, ~a, b, 1, a, XER_CA_ONLY);
}
int semantic_addc_ov(IOPDesc* r) {
  const uint64_t a = RA(r);
  const uint64_t b = RB(r);
  return Flags_Only(r, a, b, 0, a, XER_OV_ONLY);
}
int semantic_adde_ov(IOPDesc* r) {
  const uint64_t a = RA(r);
  const uint64_t b = RB(r);
  return Flags_Only(r, a, b, CA_In(r), a, XER_OV_ONLY);
}
int semantic_addm_ov(IOPDesc* r) {
  const uint64_t a = RA(r);
  return Flags_Only(r, a, kOnes, CA_In(r), a, XER_OV_ONLY);
}
int semantic_addz_ov(IOPDesc* r) {
  const uint64_t a = RA(r);
  return Flags_Only(r, a, 0, CA_In(r), a, XER_OV_ONLY);
}
int semantic_subfc_ov(IOPDesc* r) {
  const uint64_t a = RA(r);
  const uint64_t b = RB(r);
  return Flags_Only(r, ~a, b, 1, a, XER_OV_ONLY);
}
int semantic_subfe_ov(IOPDesc* r) {
  const uint64_t a = RA(r);
  const uint64_t b = RB(r);
  return Flags_Only(r, ~a, b, CA_In(r), a, XER_OV_ONLY);
}
int semantic_subfm_ov(IOPDesc* r) {
  const uint64_t a = RA(r);
  return Flags_Only(r, ~a, kOnes, CA_In(r), a, XER_OV_ONLY);
}
int semantic_subfz_ov(IOPDesc* r) {
  const uint64_t a = RA(r);
  return Flags_Only(r, ~a, 0, CA_In(r), a, XER_OV_ONLY);
}
