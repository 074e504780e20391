// Delivery of a computed FP160 value as the architected result of an
// instruction: conversion to the target precision, then the PowerPC rules
// for enabled and disabled exceptions, FI, FR and FPRF.
#include "common/fplib/fp_internal.h"
#include "common/fplib/fpscr.h"

using namespace fplib;

namespace {

constexpr uint32_t kInexactRoundUp = FP160_EXC_INEXACT | FP160_EXC_ROUND_UP;

// FP160_RoundSignificand reads this mark as sticky, so setting it before a second conversion
// decides whether earlier losses count, and clearing it keeps the first conversion's own loss out.
void SetInexact(FP160* fp, bool on) {
  fp->exceptions = on ? (fp->exceptions | FP160_EXC_INEXACT) : (fp->exceptions & ~FP160_EXC_INEXACT);
}

// Inexact may accumulate over several conversions, but FR must describe the last rounding alone,
// so this mark is replaced and not merged.
uint32_t TakeRoundUp(uint32_t acc, const FP160* fp) {
  return (acc & ~FP160_EXC_ROUND_UP) | (fp->exceptions & FP160_EXC_ROUND_UP);
}

// The exponent-adjusted single result of an enabled overflow or underflow:
// rounded once to single width, then delivered exactly in double format.
// The Inexact and Round-Up of that rounding are taken into acc before the
// mark is cleared, so that the exact widening does not see it as sticky
// while FI, XX and FR still report the single rounding.
uint32_t DeliverAdjustedSingle(FP160* fp, uint32_t acc, uint32_t mode, uint64_t* destination,
                               int keep_positions) {
  uint32_t e = 0;
  uint64_t f = 0;
  fp->exceptions &= ~FP160_EXC_ROUND_UP;
  // A carry has halved the fraction or made it the next power of two, so the exponent must follow
  // before the significand is put back.
  if (FP160_RoundSignificand(fp, mode, 0, &e, &f, keep_positions)) fp->exponent += 1;
  FP160_SetSignificand(fp, 0, f);
  acc = (acc & ~kInexactRoundUp) | fp->exceptions;
  fp->exceptions &= ~FP160_EXC_INEXACT;
  FP160_Convert64(fp, FP_ROUND_TOWARD_ZERO, destination, 0);
  acc |= fp->exceptions;
  // An exact widening finds grx = 0 and leaves the Round-Up mark alone, so the one taken here is
  // still that of the single rounding.
  return TakeRoundUp(acc, fp);
}

void Convert(FP160* fp, bool single, uint32_t mode, uint64_t* destination) {
  if (single) {
    FP160_Convert32_Flush(fp, mode, destination, 0, 0);
  } else {
    FP160_Convert64(fp, mode, destination, 2);
  }
}

void SetSignedZero(uint64_t* destination, bool single, uint32_t sign) {
  if (single) {
    *destination = (*destination & 0xFFFFFFFF00000000ULL) | (static_cast<uint64_t>(sign & 1) << 31);
  } else {
    *destination = static_cast<uint64_t>(sign & 1) << 63;
  }
}

// Rows are matched by bit, so a detail word with several causes raises the FPSCR bit of each. A
// trace string must hold exactly one 64-bit hex conversion, because Helpful passes just the
// program counter.
struct InvalidRow {
  uint32_t detail;
  const char* trace;
  uint32_t fpscr_bit;  // 0: set by the compare or conversion routines
};

const InvalidRow kInvalidRows[] = {
    {FP160_INV_INF_MINUS_INF, "FPInvOp: Invalid Operation INF-INF at PC = 0x%016llX", FPSCR_VXISI},
    {FP160_INV_INF_DIV_INF, "FPInvOp: Invalid Operation INF/INF at PC = 0x%016llX", FPSCR_VXIDI},
    {FP160_INV_ZERO_DIV_ZERO, "FPInvOp: Invalid Operation 0/0 at PC = 0x%016llX", FPSCR_VXZDZ},
    {FP160_INV_ZERO_TIMES_INF, "FPInvOp: Invalid Operation 0*INF at PC = 0x%016llX", FPSCR_VXIMZ},
    {FP160_INV_SQRT_NEG, "FPInvOp: Invalid Operation SQRT(negative) at PC = 0x%016llX", FPSCR_VXSQRT},
    {FP160_INV_SQRT_NEG_INF, "FPInvOp: Invalid Operation SQRT(-INF) at PC = 0x%016llX", FPSCR_VXSQRT},
    {FP160_INV_COMPARE, "FPInvOp: Invalid Operation COMPARISON at PC = 0x%016llX", 0},
    {FP160_INV_CONVERT, "FPInvOp: Invalid Operation CONVERSION at PC = 0x%016llX", 0},
    {FP160_INV_SOFTWARE, "FPInvOp: Invalid Operation SOFTWARE at PC = 0x%016llX", 0},
};

void Helpful(const char* fmt, FPInstr* record) {
  if (!DebugFlag_IsOn(DEBUG_HELPFUL)) return;
  DEBUG_MESSAGE("HELPFUL", nullptr, nullptr, fmt, static_cast<unsigned long long>(FP_Current_PC(record)));
}

}  // namespace

// Converts once, and again from fp if that attempt or the caller's marks show an underflow or
// overflow that needs a new rounding. Meanwhile acc gathers the marks that become FI and FR, since
// fp->exceptions is reworked between conversions. Returns 1 for an ordinary result, 2 for a
// rescaled single stored in double format, and 0 when an enabled zero-divide or invalid exception,
// or an unknown rounding mode, stops delivery.
int FP_Convert_ExceptionHandler(FPInstr* record, FP160* fp, uint64_t* destination, int negate,
                                int precision, uint32_t mode, int keep_positions) {
  static const char* const kName = "FP_Convert_ExceptionHandler";
  const uint32_t entry_flags = fp->exceptions;
  const uint32_t entry_detail = fp->invalid_detail;
  const bool single = precision == 0;
  // This is the loss from before the conversion, kept to seed the sticky input of a second
  // rounding. The option below replaces it with the mark as it stands after the first conversion.
  bool fi = (entry_flags & FP160_EXC_INEXACT) != 0;
  int status = 1;
  bool deliver_class = true;

  FP160_TraceValue("convert_exceptions before", fp);
  Convert(fp, single, mode, destination);
  if (FP_Option(record, FPOPT_FP_FI_BIT_DETERMINED_AFTER_ROUNDING)) {
    fi = (fp->exceptions & FP160_EXC_INEXACT) != 0;
  }
  FP160_TraceValue("convert_exceptions after", fp);
  uint32_t acc = entry_flags | fp->exceptions;
  uint32_t detail = entry_detail | fp->invalid_detail;

  if (acc & FP160_EXC_UNDERFLOW) {
    uint32_t fpscr = FP_Read_FPSCR(record);
    if (fpscr & FPSCR_UE) {
      Update_FPSCR_Exceptions(record, FPSCR_UX, 1);
      if (single) {
        // The PowerPC exponent adjustment brings the tiny value back into range: 2 to the -130
        // becomes 2 to the 62. Double does the same with 1536.
        fp->exponent += 192;
        SetInexact(fp, fi || fp->denorm_loss);
        acc = DeliverAdjustedSingle(fp, acc, mode, destination, keep_positions);
        // The destination now holds a double, so the NaN test, the sign change and FPRF below must
        // treat it as one although single is still true.
        precision = 2;
        status = 2;
      } else {
        fp->exponent += 1536;
        // The first conversion rounded at the denormal position; its marks do not describe the
        // rescaled value, which is rounded at full precision next.
        if (!FP_Option(record, FPOPT_FP_OVERFLOW_LEAVES_FI_FR_ALONE)) acc &= ~kInexactRoundUp;
        SetInexact(fp, fi);
        fp->exceptions &= ~FP160_EXC_ROUND_UP;
        FP160_Convert64(fp, mode, destination, 2);
        acc = TakeRoundUp(acc | fp->exceptions, fp);
      }
    } else if (FP_Option(record, FPOPT_SUPPORT_NON_IEEE_MODE) && (fpscr & FPSCR_NI) &&
               FP_Option(record, FPOPT_NI_SQUASH_UNDERFLOW)) {
      // The squashed result is zero, so it is reported as inexact and not rounded up: FI becomes 1
      // and FR 0. UX is raised here without a test for inexactness.
      Update_FPSCR_Exceptions(record, FPSCR_UX, 1);
      SetSignedZero(destination, single, fp->sign);
      acc = (acc | FP160_EXC_INEXACT) & ~FP160_EXC_ROUND_UP;
    } else {
      // Place the value at the denormal position so that it is rounded once.
      // (An Underflow mark carried in on a value that is not tiny leaves it
      // where it is rather than shifting by a wrapped count.)
      const uint32_t offset = single ? FP160_EXP_SP_OFFSET : FP160_EXP_DP_OFFSET;
      if (fp->exponent < offset) FP160_Denormalize(fp, offset - fp->exponent);
      // This must follow the shift, which can lose bits of its own, and precede the conversion,
      // which reads the mark as sticky.
      SetInexact(fp, fi || fp->denorm_loss);
      fp->exceptions &= ~FP160_EXC_ROUND_UP;
      Convert(fp, single, mode, destination);
      acc = TakeRoundUp((acc & ~kInexactRoundUp) | fp->exceptions, fp);
      // A disabled underflow is reported only when it is inexact.
      if (acc & (FP160_EXC_INEXACT | FP160_EXC_INEXACT_RE)) Update_FPSCR_Exceptions(record, FPSCR_UX, 1);
    }
  }

  if (acc & FP160_EXC_OVERFLOW) {
    Update_FPSCR_Exceptions(record, FPSCR_OX, 1);
    uint32_t fpscr = FP_Read_FPSCR(record);
    if (fpscr & FPSCR_OE) {
      if (single) {
        // The adjustment runs the other way here: 2 to the 130 becomes 2 to the -62, well inside
        // the single range.
        fp->exponent -= 192;
        SetInexact(fp, fi);
        acc = DeliverAdjustedSingle(fp, acc, mode, destination, keep_positions);
        precision = 2;
        status = 2;
      } else {
        fp->exponent -= 1536;
        SetInexact(fp, fi);
        fp->exceptions &= ~FP160_EXC_ROUND_UP;
        FP160_Convert64(fp, mode, destination, 2);
        acc = TakeRoundUp(acc | fp->exceptions, fp);
      }
    } else {
      // A disabled overflow counts as inexact even if no bits below the target precision were
      // lost, so XX and later FI are set regardless of the rounding.
      Update_FPSCR_Exceptions(record, FPSCR_XX, 1);
      Mark_Exception(fp, FP160_EXC_INEXACT, 0, kName, "INEXACT raised with overflow and OE=0");
      acc |= FP160_EXC_INEXACT;
      if (mode > 5) {
        FATAL_ERROR(kFputilSource, __LINE__, "ERROR: FP_Convert_ExceptionHandler(): Unknown rounding mode");
        return 0;
      }
      // Modes 1..3 give the largest finite value on the side they round toward zero.
      bool largest = mode == FP_ROUND_TOWARD_ZERO || (mode == FP_ROUND_TOWARD_PLUS_INF && fp->sign) ||
                     (mode == FP_ROUND_TOWARD_MINUS_INF && !fp->sign);
      // The infinity stored by the first conversion is overwritten. Rounding toward plus infinity,
      // a negative single gives 0xFF7FFFFF and a positive one 0x7F800000.
      if (single) {
        uint32_t w = (fp->sign << 31) | (largest ? 0x7F7FFFFFu : 0x7F800000u);
        *destination = (*destination & 0xFFFFFFFF00000000ULL) | w;
      } else {
        *destination = (static_cast<uint64_t>(fp->sign) << 63) |
                       (largest ? 0x7FEFFFFFFFFFFFFFULL : 0x7FF0000000000000ULL);
      }
      // Being tested first, this option wins over the one that sets FR when a single instruction
      // delivers the largest finite value.
      if (largest && FP_Option(record, FPOPT_FP_OVF_OE0_CLEAR_FR_COND) &&
          (record && (record->attributes & FPINSTR_ATTR_SINGLE))) {
        acc &= ~FP160_EXC_ROUND_UP;
      } else if (FP_Option(record, FPOPT_FP_OVERFLOW_OE_OFF_SETS_FR)) {
        acc |= FP160_EXC_ROUND_UP;
      }
    }
  }

  deliver_class = true;

  if (acc & FP160_EXC_ZERO_DIVIDE) {
    Update_FPSCR_Exceptions(record, FPSCR_ZX, 1);
    // A zero divide reports neither FI nor FR, whatever the conversion marked.
    acc &= ~kInexactRoundUp;
    if (FP_Read_FPSCR(record) & FPSCR_ZE) {
      deliver_class = false;
      status = 0;
    } else if (single) {
      SP_SetInf(destination);
      *destination = (*destination & ~0x80000000ULL) | (static_cast<uint64_t>(fp->sign & 1) << 31);
    } else {
      *destination = (static_cast<uint64_t>(fp->sign & 1) << 63);
      // The sign has to be stored beforehand, because DP_SetInf keeps just the sign bit of what it
      // finds.
      DP_SetInf(destination);
    }
  }
  if (acc & FP160_EXC_QNAN) {
    // A NaN taken from an operand keeps its sign, so the negative multiply-add forms must not
    // invert it.
    negate = 0;
    Helpful("FPInvOp: QNaN Operand(s) at PC = 0x%016llX", record);
  }
  if (acc & FP160_EXC_SNAN) {
    Helpful("FPInvOp: SNaN Operand(s) at PC = 0x%016llX", record);
    Update_FPSCR_Exceptions(record, FPSCR_VXSNAN, 1);
    negate = 0;
    if (FP_Read_FPSCR(record) & FPSCR_VE) {
      deliver_class = false;
      status = 0;
    }
  }
  if (acc & FP160_EXC_INVALID) {
    if (detail == 0 && TraceFP()) {
      DEBUG_MESSAGE("FP", nullptr, nullptr, "FPInvOp: Missing Exception Description");
    }
    uint32_t known = 0;
    for (const InvalidRow& row : kInvalidRows) {
      known |= row.detail;
      if (!(detail & row.detail)) continue;
      Helpful(row.trace, record);
      if (row.fpscr_bit) Update_FPSCR_Exceptions(record, row.fpscr_bit, 1);
    }
    // The known bits are collected from the table itself, so a new cause needs only a new row to
    // be recognised here.
    if (detail & ~known) {
      WARNING(2, "1: FPInvOp: Unknown Exception Description: 0x%08X", detail & ~known);
    }
    acc &= ~kInexactRoundUp;
    negate = 0;
    if (FP_Read_FPSCR(record) & FPSCR_VE) {
      deliver_class = false;
      status = 0;
    }
  }

  // Both bits are written as 0 or 1, so an exact result clears what an earlier instruction left.
  // The zero-divide and invalid blocks withdraw marks from acc and therefore have to run first.
  Update_FPSCR_Exceptions(record, FPSCR_FI, (acc & FP160_EXC_INEXACT) ? 1 : 0);
  Update_FPSCR_Exceptions(record, FPSCR_FR, (acc & FP160_EXC_ROUND_UP) ? 1 : 0);

  const bool dbl = precision != 0;
  bool quiet_nan;
  if (dbl) {
    quiet_nan = (*destination & 0x7FF8000000000000ULL) == 0x7FF8000000000000ULL;
  } else {
    quiet_nan = (*destination & 0x7FC00000ULL) == 0x7FC00000ULL;
  }
  if (!(acc & (FP160_EXC_QNAN | FP160_EXC_SNAN)) && quiet_nan) {
    // A NaN made by an invalid operation is always the positive default NaN.
    *destination &= dbl ? ~0x8000000000000000ULL : ~0x80000000ULL;
  } else if (negate) {
    // The negative multiply-add forms invert the sign of every result that
    // is not a NaN, an exact zero included.
    *destination ^= dbl ? 0x8000000000000000ULL : 0x80000000ULL;
  }

  // FPRF encodes the sign along with the class, so it is set after the sign changes above. An
  // enabled exception that suppresses the result skips this call.
  if (deliver_class) Set_FPSCR_FPRF(record, destination, precision);

  if (DebugFlag_IsOn(DEBUG_FP_EXCEPT)) {
    char desc[1024];
    Describe_FP_Exceptions(desc, sizeof desc, fp->exceptions, fp->invalid_detail);
    if (fp->label) {
      DEBUG_MESSAGE("FP_EXCEPT", nullptr, nullptr, "FP_Convert_ExceptionHandler::Reporting Exception(s): %s -> %s",
                    fp->label, desc);
    } else {
      DEBUG_MESSAGE("FP_EXCEPT", nullptr, nullptr, "FP_Convert_ExceptionHandler::Reporting Exception(s): %s",
                    desc);
    }
  }
  return status;
}
