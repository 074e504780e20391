// Exception marks on FP160 values, their texts, the FPSCR text, the
// instruction's FPSCR read and write path, the per-bit FPSCR update, the
// result class and the integer-overflow setters.
#include <cstdarg>
#include <cstdio>

#include "common/fplib/fp_internal.h"
#include "common/fplib/fpscr.h"

using namespace fplib;

// --- Exception marks ------------------------------------------------------------

namespace {

// Holds the exception flags of FP160 values and the FPSCR that an instruction reads and writes.
// Marks are ORed into the value and, when tracing is on, turned into text by walking the
// bit-and-name tables in order. FPSCR changes go read, compute, write: Update_FPSCR_Exceptions and
// Set_FPSCR_FPRF take the word from FP_Read_FPSCR and hand the new one to FP_Write_FPSCR. Both
// ends choose among the record's cached copy, its renamed operand and the thread's register in the
// same order, so an instruction sees its own earlier writes.
struct NameBit {
  uint32_t bit;
  const char* name;
};

// Flag texts in the order Describe_FP_Exceptions lists them; Invalid is
// followed by its details.
const NameBit kFlagsBefore[] = {
    {FP160_EXC_OVERFLOW, "Overflow"},
    {FP160_EXC_UNDERFLOW, "Underflow"},
    {FP160_EXC_INEXACT, "Inexact"},
    {FP160_EXC_ROUND_UP, "Round-Up"},
};
const NameBit kInvalidDetails[] = {
    {FP160_INV_INF_MINUS_INF, "Inf-Inf"}, {FP160_INV_INF_DIV_INF, "Inf/Inf"},
    {FP160_INV_ZERO_DIV_ZERO, "0/0"},     {FP160_INV_ZERO_TIMES_INF, "0*Inf"},
    {FP160_INV_SQRT_NEG, "SQRT(Neg)"},    {FP160_INV_SQRT_NEG_INF, "SQRT(-Inf)"},
    {FP160_INV_COMPARE, "Compare"},       {FP160_INV_CONVERT, "Convert"},
    {FP160_INV_SOFTWARE, "Software"},
};
const NameBit kFlagsAfter[] = {
    {FP160_EXC_ZERO_DIVIDE, "Zero-Divide"},
    {FP160_EXC_QNAN, "QNaN"},
    {FP160_EXC_SNAN, "SNaN"},
    {FP160_EXC_INEXACT_RE, "Inexact-RE"},
};

// Bounded appending into a caller's buffer; stops silently when full.
struct TextBuf {
  char* buf;
  unsigned size;
  unsigned len;
  // The test on len + 1 keeps one byte for the terminator: with size 8 at most 7 characters go in,
  // and the buffer is a valid string after each call.
  void Add(const char* s) {
    while (*s && len + 1 < size) buf[len++] = *s++;
    if (size) buf[len] = '\0';
  }
  // Each name is added with a comma behind it, so a finished list ends in one too many.
  void TrimCommas() {
    while (len > 0 && buf[len - 1] == ',') buf[--len] = '\0';
  }
};

void TraceMark(const char* what, const FP160* fp, uint32_t flags, uint32_t detail, const char* name,
               const char* format, va_list ap) {
  char desc[1024];
  Describe_FP_Exceptions(desc, sizeof desc, flags, detail);
  // Starts empty because format may be null, and the message below prints text either way.
  char text[1025] = "";
  if (format) vsnprintf(text, sizeof text, format, ap);
  if (fp->label) {
    DEBUG_MESSAGE("FP_EXCEPT", nullptr, nullptr, "%s::%s Exception(s): %s[%s] -> %s", name, what,
                  fp->label, desc, text);
  } else {
    DEBUG_MESSAGE("FP_EXCEPT", nullptr, nullptr, "%s::%s Exception(s): [%s] -> %s", name, what, desc,
                  text);
  }
}

}  // namespace

void Describe_FP_Exceptions(char* buffer, unsigned size, uint32_t flags, uint32_t detail) {
  if (!buffer || size == 0) return;
  TextBuf t{buffer, size, 0};
  buffer[0] = '\0';
  for (const NameBit& f : kFlagsBefore) {
    if (flags & f.bit) {
      t.Add(f.name);
      t.Add(",");
    }
  }
  if (flags & FP160_EXC_INVALID) {
    t.Add("Invalid(");
    for (const NameBit& d : kInvalidDetails) {
      if (detail & d.bit) {
        t.Add(d.name);
        t.Add(",");
      }
    }
    // Inf-Inf and Compare together give "Invalid(Inf-Inf,Compare," here; the last comma must go
    // before the bracket closes. With no detail the text ends in '(' and stays as it is.
    t.TrimCommas();
    t.Add("),");
  }
  for (const NameBit& f : kFlagsAfter) {
    if (flags & f.bit) {
      t.Add(f.name);
      t.Add(",");
    }
  }
  t.TrimCommas();
  if (t.len == 0) t.Add("None");
}

void Mark_Exception(FP160* fp, uint32_t flags, uint32_t detail, const char* name, const char* format,
                    ...) {
  fp->exceptions |= flags;
  // The detail counts only together with Invalid; for other flags it is dropped, so invalid_detail
  // never describes an operation that was not marked invalid here.
  if (flags & FP160_EXC_INVALID) fp->invalid_detail |= detail;
  // The flags are already stored, so tracing affects only the messages. The argument list is
  // opened after this test and needs no va_end on the early return.
  if (!TraceExcept()) return;
  if ((flags & FP160_EXC_INVALID) && detail == 0) {
    DEBUG_MESSAGE("FP_EXCEPT", nullptr, nullptr, "Mark_Exception: Missing Exception Description");
  }
  va_list ap;
  va_start(ap, format);
  TraceMark("Marking", fp, flags, detail, name, format, ap);
  va_end(ap);
}

void UnMark_Exception(FP160* fp, uint32_t flags, const char* name, const char* format, ...) {
  // Only the flag bits are cleared; invalid_detail is not touched.
  fp->exceptions &= ~flags;
  if (!TraceExcept()) return;
  va_list ap;
  va_start(ap, format);
  TraceMark("Un-Marking", fp, flags, 0, name, format, ap);
  va_end(ap);
}

// --- FPSCR text -----------------------------------------------------------------

namespace {

// Named FPSCR bits in print order (the reserved bit 0x800 prints nothing).
const NameBit kFpscrBits[] = {
    {FPSCR_FX, "FX"},         {FPSCR_FEX, "FEX"},       {FPSCR_VX, "VX"},
    {FPSCR_OX, "OX"},         {FPSCR_UX, "UX"},         {FPSCR_ZX, "ZX"},
    {FPSCR_XX, "XX"},         {FPSCR_VXSNAN, "VXSNAN"}, {FPSCR_VXISI, "VXISI"},
    {FPSCR_VXIDI, "VXIDI"},   {FPSCR_VXZDZ, "VXZDZ"},   {FPSCR_VXIMZ, "VXIMZ"},
    {FPSCR_VXVC, "VXVC"},     {FPSCR_FR, "FR"},         {FPSCR_FI, "FI"},
    {FPSCR_C, "C"},           {FPSCR_FL, "FL"},         {FPSCR_FG, "FG"},
    {FPSCR_FE, "FE"},         {FPSCR_FU, "FU"},         {FPSCR_VXSOFT, "VXSOFT"},
    {FPSCR_VXSQRT, "VXSQRT"}, {FPSCR_VXCVI, "VXCVI"},   {FPSCR_VE, "VE"},
    {FPSCR_OE, "OE"},         {FPSCR_UE, "UE"},         {FPSCR_ZE, "ZE"},
    {FPSCR_XE, "XE"},         {FPSCR_NI, "NI"},
};

const char* const kRoundingNames[4] = {"", " RN(0)", " RN(+)", " RN(-)"};

// One buffer for the whole program. The longest text, all named bits plus a rounding suffix, is
// 132 characters, so the running length stays inside it and the remaining size passed to snprintf
// stays positive.
char fpscr_text[256];

}  // namespace

// The returned text lives until the next call, so one message can't show two values through two
// calls. As an example, 0x80000001 gives "0x80000001 FX RN(0)"; rounding mode 0 adds nothing.
const char* FPSCR_ToString(uint32_t value) {
  int len = snprintf(fpscr_text, sizeof fpscr_text, "0x%08X", value);
  for (const NameBit& b : kFpscrBits) {
    if (value & b.bit) len += snprintf(fpscr_text + len, sizeof fpscr_text - len, " %s", b.name);
  }
  snprintf(fpscr_text + len, sizeof fpscr_text - len, "%s", kRoundingNames[value & FPSCR_RN]);
  return fpscr_text;
}

// --- FPSCR read and write path ------------------------------------------------

namespace {

// fmt must take a string and an int, in that order. A handler on the thread gets the text if there
// is one; otherwise it becomes an internal error.
void CycleCoreError(FPInstr* record, const char* fmt, const char* cls, int n) {
  char text[128];
  snprintf(text, sizeof text, fmt, cls, n);
  if (record->thread && record->thread->cycle_internal_error) {
    record->thread->cycle_internal_error(record, text);
    return;
  }
  INTERNAL_ERROR(__FILE__, __LINE__, "%s", text);
}

// The FPSCR trace lines go to FP when it is on, else to GPR; the test is
// inline at each read and write, the text work out of line.
inline bool FpscrTraced() { return DebugFlag_Level[DEBUG_FP] > 0 || DebugFlag_Level[DEBUG_GPR] > 0; }

[[gnu::noinline, gnu::cold]] void TraceFpscrLine(const char* fmt, uint32_t value) {
  if (TraceFP()) {
    DEBUG_MESSAGE("FP", nullptr, nullptr, fmt, FPSCR_ToString(value));
  } else if (TraceGPR()) {
    DEBUG_MESSAGE("GPR", nullptr, nullptr, fmt, FPSCR_ToString(value));
  }
}

inline void TraceFpscr(const char* fmt, uint32_t value) {
  if (__builtin_expect(FpscrTraced(), 0)) TraceFpscrLine(fmt, value);
}

}  // namespace

uint32_t FP_Read_FPSCR(FPInstr* record) {
  if (!record) return 0;
  // The cached copy wins over the renamed operand, and that over the thread's register.
  // FP_Write_FPSCR tests in the same order, and the two must stay alike or a read would miss the
  // instruction's own write.
  if (record->fpscr_cache.valid) {
    if (TraceGPR()) {
      DEBUG_MESSAGE("GPR", nullptr, nullptr, "FPSCR >> %s", FPSCR_ToString(record->fpscr_cache.value));
    }
    return record->fpscr_cache.value;
  }
  if (record->rename) {
    // Under renaming the value must have been delivered before it is read. If the error report
    // returns, the operand is still handed back as it stands.
    if (!(record->operands_delivered & FPINSTR_OPERAND_FPSCR)) {
      CycleCoreError(record, "reading to un-read %s-%d\n", "FPSCR", 0);
    }
    return static_cast<uint32_t>(record->fpscr_operand);
  }
  FPThread* t = record->thread;
  if (!t) return 0;
  uint32_t value = t->fpscr;
  if (t->fpscr_read_triggers) {
    // During replay the trigger is only noted on the record, not fired.
    if (record->replay) {
      record->deferred_triggers |= FPINSTR_DEFER_READ_TRIGGER;
    } else if (t->fire_fpscr_read_triggers) {
      t->fire_fpscr_read_triggers(record, value);
    }
  }
  TraceFpscr("FPSCR -> %s", value);
  return value;
}

uint32_t FP_Read_FPSCR_VE(FPInstr* record) { return (FP_Read_FPSCR(record) & FPSCR_VE) ? 1 : 0; }

void FP_Write_FPSCR(FPInstr* record, uint32_t value) {
  if (!record) return;
  if (record->fpscr_cache.valid) {
    if (TraceGPR()) DEBUG_MESSAGE("GPR", nullptr, nullptr, "FPSCR << %s", FPSCR_ToString(value));
    record->fpscr_cache.value = value;
    return;
  }
  if (record->rename) {
    // The instruction's own later reads see what it wrote.
    record->fpscr_result = value;
    record->fpscr_operand = value;
    return;
  }
  FPThread* t = record->thread;
  if (!t) return;
  TraceFpscr("FPSCR <- %s", value);
  if (t->fpscr_write_triggers) {
    if (record->replay) {
      record->deferred_triggers |= FPINSTR_DEFER_WRITE_TRIGGER;
    } else if (t->fire_fpscr_write_triggers) {
      // Fires before the store, so the trigger gets the old register value and the new one, the
      // latter not yet masked.
      t->fire_fpscr_write_triggers(record, t->fpscr, value);
    }
  }
  // Bits outside the thread's writable mask are dropped here and read back as 0. The cached and
  // renamed paths above store the value unmasked.
  t->fpscr = value & t->fpscr_writable_mask;
}

uint64_t FP_Current_PC(FPInstr* record) {
  if (!record) return 0;
  // In replay, or without a thread, the PC is the one kept on the record; otherwise it is the
  // thread's current one.
  uint64_t pc = record->replay || !record->thread ? record->pc : record->thread->pc;
  if (TraceGPR()) {
    DEBUG_MESSAGE("GPR", nullptr, nullptr, "%s -> 0x%016llX", "PC", static_cast<unsigned long long>(pc));
  }
  return pc;
}

// --- FPSCR updates ----------------------------------------------------------------

void Update_FPSCR_Exceptions(FPInstr* record, uint32_t bits, int set) {
  if (!record) return;
  const uint32_t old = FP_Read_FPSCR(record);
  // The two options matter only when bits are being set, so they are not looked up for a clear.
  const bool force_fx = set && FP_Option(record, FPOPT_FP_EXCEPTIONS_FORCE_FX);
  const bool vxcvi_clears = set && (bits & record->fpscr_bits & FPSCR_VXCVI) &&
                            FP_Option(record, FPOPT_VXCVI_SETS_FR_FI_ZERO);
  // fpscr_bits limits what may change, but VX and FEX are recomputed regardless. Setting VXCVI, if
  // allowed along with FX, turns 0x00000080 (VE) into 0xE0000180: VXCVI, then FX, VX and FEX.
  const uint32_t v = FPSCR_Updated(old, record->fpscr_bits, bits, set, force_fx, vxcvi_clears,
                                   &record->fpscr_modified);
  // Counts the request itself, even when fpscr_bits does not let the instruction change OX or UX.
  if (set && (bits & (FPSCR_OX | FPSCR_UX))) FP_Special_Event_Count += 1;
  FP_Write_FPSCR(record, v);
}

uint32_t FPSCR_SNaN_Result() {
  FATAL_ERROR(kFputilSource, __LINE__, "ERROR: SetFPSCR_ResultBits(): SNaN result");
  return 0;
}

void Set_FPSCR_FPRF(FPInstr* record, const uint64_t* value, int kind) {
  // An instruction whose fpscr_bits hold no FPRF bit leaves the class alone, and the value is not
  // even classified.
  if (!record || !(record->fpscr_bits & FPSCR_FPRF)) return;
  uint32_t code = SetFPSCR_ResultBits(value, kind);
  if (TraceFP()) {
    if (kind) {
      DEBUG_MESSAGE("FP", nullptr, nullptr, "Set FPSCR[FPRF] = 0x%X from result = 0x%016llX", code,
                    static_cast<unsigned long long>(*value));
    } else {
      DEBUG_MESSAGE("FP", nullptr, nullptr, "Set FPSCR[FPRF] = 0x%X from result = 0x%08X", code,
                    static_cast<uint32_t>(*value));
    }
  }
  if (TraceGPR()) DEBUG_MESSAGE("GPR", nullptr, nullptr, "          0x%08X -> FPRF", code << 12);
  uint32_t v = FP_Read_FPSCR(record);
  // The single 1.0 (0x3F800000) has class 4, which becomes 0x4000 in the word; the other FPSCR
  // bits are kept.
  v = (v & ~FPSCR_FPRF) | (code << 12);
  FP_Write_FPSCR(record, v);
  record->fpscr_modified |= FPSCR_FPRF;
}

namespace {

// trace is a format that takes one 64-bit value. The return follows the conversions' rule: 1 when
// the instruction may complete, 0 when it may not.
int IntegerOverflow(FPInstr* record, uint64_t* result, uint64_t saturated, const char* trace) {
  FP_Special_Event_Count += 1;
  Update_FPSCR_Exceptions(record, FPSCR_VXCVI, 1);
  // VE is read after the update. With the invalid operation enabled, *result stays untouched.
  if (FP_Read_FPSCR(record) & FPSCR_VE) return 0;
  *result = saturated;
  if (TraceFP()) {
    DEBUG_MESSAGE("FP", nullptr, nullptr, trace, static_cast<unsigned long long>(saturated));
  }
  return 1;
}

}  // namespace

// Saturates to the 64-bit limit on the side of the overflow: the most negative value when negative
// is set, else the largest positive one.
int Set_Signed_Integer_Overflow(FPInstr* record, uint64_t* result, int negative) {
  return IntegerOverflow(record, result, negative ? 0x8000000000000000ULL : 0x7FFFFFFFFFFFFFFFULL,
                         "Set_Signed_Integer_Overflow: result = 0x%016llX");
}

int Set_Unsigned_Integer_Overflow(FPInstr* record, uint64_t* result, int negative) {
  return IntegerOverflow(record, result, negative ? 0 : 0xFFFFFFFFFFFFFFFFULL,
                         "Set_Unsigned_Integer_Overflow: result = 0x%016llX");
}

// --- Rounding decision --------------------------------------------------------

int FP_Round_Incr_Fract(uint32_t mode, uint32_t sign, uint32_t lsb, uint32_t grx) {
  // Nothing was discarded, so the value is exact and stays as it is in each mode. This comes first
  // because the directed modes below look only at the sign.
  if (grx == 0) return 0;
  if (mode > 5) {
    FATAL_ERROR(kFputilSource, __LINE__, "FP_Round_Incr_Fract::Unknown rounding mode: 0x%08X", mode);
    return 0;
  }
  switch (mode) {
    case FP_ROUND_TOWARD_ZERO: return 0;
    case FP_ROUND_TOWARD_PLUS_INF: return sign == 0;
    case FP_ROUND_TOWARD_MINUS_INF: return sign == 1;
    default: break;
  }
  // The directed modes have returned by now; only the nearest modes use the size of grx, in
  // eighths of the last kept bit.
  if (grx > 7) {
    FATAL_ERROR(kFputilSource, __LINE__, "FP_Round_Incr_Fract::Bad GRX value: 0x%x (range is [0..7])", grx);
    return 0;
  }
  if (grx < 4) return 0;
  if (grx > 4) return 1;
  // Exactly half way.
  if (mode == FP_ROUND_NEAREST_EVEN) return lsb & 1;
  // A tie moves an even last bit up to odd and leaves an odd one, the reverse of nearest-even. Any
  // other mode that gets here rounds a tie away from zero.
  if (mode == FP_ROUND_NEAREST_ODD) return 1 - (lsb & 1);
  return 1;
}
