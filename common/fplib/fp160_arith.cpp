// FP160 addition, multiplication, division and square root. Each computes a
// wide result (exact, or with the lost part recorded as an Inexact mark) and
// leaves the single rounding to the conversion out, so that a fused
// multiply-add is a multiply followed by an add of the full product.
#include "common/fplib/fp_internal.h"

using namespace fplib;

namespace {

bool IsZeroClass(const FP160* fp) { return fp->exponent == 0 && SigNoCarry(fp) == 0; }

// The operands of a multiply or a divide that decide the result by
// themselves: a NaN (the first one wins, a signalling second still marks),
// or an invalid pair, 0 * INF for a product, INF / INF and 0 / 0 for a
// quotient, which gives the default NaN. True when `r` holds the result.
bool NaN_Or_Invalid(FP160* r, const FP160* a, const FP160* b, bool divide, const char* name) {
  if (FP160_IsNaN(a)) {
    FP160_CheckNaN_Operand(r, a);
    FP160_CheckSNaN_Operand(r, b);
    return true;
  }
  if (FP160_IsNaN(b)) {
    FP160_CheckNaN_Operand(r, b);
    return true;
  }
  if (!divide) {
    if ((FP160_IsZero(a) && FP160_IsInf(b)) || (FP160_IsInf(a) && FP160_IsZero(b))) {
      MakeDefaultNaN(r);
      Mark_Exception(r, FP160_EXC_INVALID, FP160_INV_ZERO_TIMES_INF, name, "Operands cause 0 * INF exception");
      return true;
    }
    return false;
  }
  if (FP160_IsInf(a) && FP160_IsInf(b)) {
    MakeDefaultNaN(r);
    Mark_Exception(r, FP160_EXC_INVALID, FP160_INV_INF_DIV_INF, name, "INF / INF operation attempted");
    return true;
  }
  if (IsZeroClass(a) && IsZeroClass(b)) {
    MakeDefaultNaN(r);
    Mark_Exception(r, FP160_EXC_INVALID, FP160_INV_ZERO_DIV_ZERO, name, "0 / 0 operation attempted");
    return true;
  }
  return false;
}

}  // namespace

void FP160_Add_GMode(FP160* a, const FP160* b, uint32_t mode, int gmode) {
  static const char* const kName = "FP160_Add_GMode";
  FP160 x = *a, y = *b;
  x.sig_hi &= ~FP160_CARRY_BIT;
  y.sig_hi &= ~FP160_CARRY_BIT;
  x.op_kind = y.op_kind = a->op_kind = FP160_OP_ADD;
  const uint32_t eff = x.sign != y.sign;
  a->eff_subtract = eff;

  FP160 r;
  FP160_Init(&r, "FP160_Add_GMode::result");
  r.op_kind = FP160_OP_ADD;
  r.eff_subtract = eff;

  // The sign of an exact zero sum of opposite-signed operands.
  const uint32_t zero_sign = mode == FP_ROUND_TOWARD_MINUS_INF ? 1 : 0;

  if (!gmode) {
    if (FP160_IsNaN(&x)) {
      FP160_CheckNaN_Operand(&r, &x);
      FP160_CheckSNaN_Operand(&r, &y);
      goto done;
    }
    if (FP160_IsNaN(&y)) {
      FP160_CheckNaN_Operand(&r, &y);
      goto done;
    }
    if (FP160_IsInf(&x) && FP160_IsInf(&y) && eff) {
      MakeDefaultNaN(&r);
      Mark_Exception(&r, FP160_EXC_INVALID, FP160_INV_INF_MINUS_INF, kName,
                     "A and B operands opposite sign and both INF");
      goto done;
    }
    if (FP160_IsInf(&x) || FP160_IsInf(&y)) {
      r.exponent = FP160_EXP_SPECIAL;
      r.sign = FP160_IsInf(&x) ? x.sign : y.sign;
      goto done;
    }
  }

  if (IsZeroClass(&x)) {
    r = y;
    if (IsZeroClass(&y) && eff) r.sign = zero_sign;
    r.op_kind = FP160_OP_ADD;
    r.eff_subtract = eff;
    goto done;
  }
  if (IsZeroClass(&y)) {
    r = x;
    r.op_kind = FP160_OP_ADD;
    r.eff_subtract = eff;
    goto done;
  }

  {
    // Align the operand with the smaller exponent (a on a tie).
    FP160* small = y.exponent >= x.exponent ? &x : &y;
    FP160* big = small == &x ? &y : &x;
    uint32_t d = big->exponent - small->exponent;
    if (d > 0) {
      u128 v = Sig(small);
      u128 lost = d >= 127 ? v : v & LowMask(128 - d);
      if (lost) {
        Mark_Exception(&r, FP160_EXC_INEXACT, 0, kName, "Exponent difference (%d) shift loses precision",
                       static_cast<int>(d));
      }
      v = d >= 127 ? 0 : v >> d;
      // For a difference, a sticky one in place of the lost bits keeps the
      // truncated result on the true value's side of every rounding boundary.
      if (lost && eff) v |= 1;
      SetSig(small, v);
      small->exponent = big->exponent;
    }
    r.exponent = big->exponent;
    FP160_TraceValue("intermediate srca 1", &x);
    FP160_TraceValue("intermediate srcb 1", &y);

    u128 sa = Sig(&x), sb = Sig(&y);
    u128 sum;
    if (!eff) {
      r.sign = x.sign;
      sum = sa + sb;
    } else {
      FP160_TraceValue("intermediate srca 2", &x);
      FP160_TraceValue("intermediate srcb 2", &y);
      if (sa == sb) {
        r.sign = 0;
        r.exponent = 0;
        sum = 0;
      } else if (sa > sb) {
        r.sign = x.sign;
        sum = sa + (~sb + 1);
      } else {
        r.sign = y.sign;
        sum = sb + (~sa + 1);
      }
      SetSig(&r, sum);
      FP160_TraceValue("intermediate result 1", &r);
      FP160_TraceValue("intermediate result 2", &r);
    }
    SetSig(&r, sum);
    if (r.sig_hi & FP160_CARRY_BIT) {
      if (sum & 1) {
        Mark_Exception(&r, FP160_EXC_INEXACT, 0, kName,
                       "Carry out of significand and exponent increment causes right-shift precision loss");
      }
      SetSig(&r, sum >> 1);
      r.exponent += 1;
    }
    if (r.exponent == 0 && Sig(&r) == 0 && eff) r.sign = zero_sign;
    FP160_TraceValue("intermediate result 3", &r);
    FP160_Normalize(&r);
    FP160_TraceValue("final result", &r);
  }

done:
  *a = r;
}

void FP160_Add(FP160* a, const FP160* b, uint32_t mode) {
  FP160_TraceValue("src1", a);
  FP160_TraceValue("src2", b);
  FP160_Add_GMode(a, b, mode, 0);
  FP160_TraceValue("sum", a);
}

void FP160_Multiply_GMode(FP160* a, const FP160* b, int gmode) {
  static const char* const kName = "FP160_Multiply_GMode";
  FP160 r;
  FP160_Init(&r, "FP160_Multiply_GMode::result");
  const uint32_t sign = a->sign ^ b->sign;

  if (!gmode) {
    if (NaN_Or_Invalid(&r, a, b, false, kName)) goto done;
    if (FP160_IsInf(a) || FP160_IsInf(b)) {
      r.exponent = FP160_EXP_SPECIAL;
      r.sign = sign;
      goto done;
    }
  }
  if (IsZeroClass(a) || IsZeroClass(b)) {
    r.sign = sign;
    goto done;
  }
  {
    int64_t e = static_cast<int64_t>(a->exponent) + b->exponent - FP160_BIAS + (a->exponent == 0) +
                (b->exponent == 0);
    r.sign = sign;
    // 256-bit product of the two 128-bit significands, from 64-bit halves.
    const uint64_t ah = a->sig_hi, al = a->sig_lo, bh = b->sig_hi, bl = b->sig_lo;
    u128 hh = static_cast<u128>(ah) * bh;
    u128 hl = static_cast<u128>(ah) * bl;
    u128 lh = static_cast<u128>(al) * bh;
    u128 ll = static_cast<u128>(al) * bl;
    u128 mid = static_cast<u128>(static_cast<uint64_t>(hl)) + static_cast<uint64_t>(lh) + (ll >> 64);
    uint64_t w3 = static_cast<uint64_t>(ll);
    uint64_t w2 = static_cast<uint64_t>(mid);
    u128 upper = hh + (hl >> 64) + (lh >> 64) + (mid >> 64);
    uint64_t w1 = static_cast<uint64_t>(upper);
    uint64_t w0 = static_cast<uint64_t>(upper >> 64);
    u128 top = (static_cast<u128>(w0) << 64) | w1;  // P bits 0..127
    u128 low = (static_cast<u128>(w2) << 64) | w3;  // P bits 128..255
    u128 res;
    bool discarded;
    if (w0 & 0x8000000000000000ULL) {
      res = top >> 1;
      discarded = (top & 1) || low;
      e += 3;
    } else if (w0 & 0x4000000000000000ULL) {
      res = top;
      discarded = low != 0;
      e += 2;
    } else if (w0 & 0x2000000000000000ULL) {
      res = (top << 1) | (low >> 127);
      discarded = (low << 1) != 0;
      e += 1;
    } else {
      res = (top << 2) | (low >> 126);
      discarded = (low << 2) != 0;
    }
    r.exponent = static_cast<uint32_t>(e);
    SetSig(&r, res);
    if (discarded) {
      Mark_Exception(&r, FP160_EXC_INEXACT, 0, kName, "Low bits of 255-bit result discarded");
    }
    FP160_Normalize(&r);
  }
done:
  r.op_kind = FP160_OP_MULTIPLY;
  *a = r;
}

void FP160_Multiply(FP160* a, const FP160* b) {
  FP160_TraceValue("src1", a);
  FP160_TraceValue("src2", b);
  FP160_Multiply_GMode(a, b, 0);
  FP160_TraceValue("product", a);
}

void FP160_Divide(FP160* a, const FP160* b, int gmode) {
  static const char* const kName = "FP160_Divide";
  FP160 r;
  FP160_Init(&r, "FP160_Divide::result");
  const uint32_t sign = a->sign ^ b->sign;

  if (!gmode && NaN_Or_Invalid(&r, a, b, true, kName)) goto done;
  if (FP160_IsInf(a)) {
    r.exponent = FP160_EXP_SPECIAL;
    r.sign = sign;
    goto done;
  }
  if (IsZeroClass(b)) {
    r.exponent = FP160_EXP_SPECIAL;
    r.sign = sign;
    Mark_Exception(&r, FP160_EXC_ZERO_DIVIDE, 0, kName, "Division by zero attempted");
    goto done;
  }
  if (IsZeroClass(a) || FP160_IsInf(b)) {
    r.sign = sign;
    goto done;
  }
  {
    r.exponent = static_cast<uint32_t>(static_cast<int64_t>(a->exponent) - b->exponent + FP160_BIAS);
    const uint64_t A = a->sig_hi & ~FP160_CARRY_BIT;
    const uint64_t B = b->sig_hi & ~FP160_CARRY_BIT;
    // Non-restoring division. The partial remainder always lies in [-B, B),
    // but 2r does not fit a signed word: the arithmetic wraps in unsigned
    // words and the true value is read back as two's complement.
    uint64_t rem = A - B;
    const uint64_t minus_b = 0 - B;
    uint64_t qh = 0, ql = 0;  // quotient bits 1..63 and 64..127
    for (unsigned i = 1; i <= 127; i++) {
      const uint64_t set = (rem >> 63) ^ 1;  // the remainder is not negative
      rem = 2 * rem + (set ? minus_b : B);
      if (i < 64) {
        qh = (qh << 1) | set;
      } else {
        ql = (ql << 1) | set;
      }
    }
    r.sig_hi = qh;
    r.sig_lo = ql;
    FP160_Normalize(&r);
    FP160_TraceValue("Divide result", &r);
    r.sign = sign;
  }
done:
  r.op_kind = FP160_OP_DIVIDE;
  *a = r;
}

void FP160_Quotient(FP160* a, const FP160* b) { FP160_Divide(a, b, 0); }

void FP160_Sqrt(FP160* a) {
  a->sign = 0;
  if (a->exponent & 1) {  // even unbiased exponent
    a->exponent += 1;
    Bits128_ShiftRight(&a->sig_hi, &a->sig_lo, 1);
  }
  a->exponent = static_cast<uint32_t>((Unbiased(a) >> 1) + static_cast<int64_t>(FP160_BIAS));
  uint64_t S = (a->sig_hi << 1) | (a->sig_lo >> 63);
  uint64_t rem = 0, root = 0;
  for (int step = 0; step < 56; step++) {
    rem = (rem << 2) | (S >> 62);
    S <<= 2;
    root <<= 1;
    if (2 * root < rem) {
      rem -= 2 * root + 1;
      root += 1;
    }
  }
  a->sig_hi = root << 7;
  a->sig_lo = 0;
  FP160_Normalize(a);
  if (rem) a->sig_lo |= 1;
  FP160_TraceValue("Sqrt result", a);
}
