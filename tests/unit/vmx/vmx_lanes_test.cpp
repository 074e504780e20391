// The VMX floating-point instructions in double-precision lanes (the
// machine's vmx_fake_mode "2dp" and "4dp"): the lane rules at their edges,
// run at every lane position of both families; the frame (VMX Unavailable,
// the denormal assist, SAT, CR6, the counts, the PC); the four-lane register
// view and its shadow registers; renamed records; the host arithmetic of the
// estimates under a hostile host floating-point control; the conversion
// traces.
#include <cfenv>
#include <cmath>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "common/fplib/fpscr.h"
#include "common/processor/core/sem/fp_access.h"
#include "common/utils/debug_flags.h"
#include "tests/unit/vmx/vmx_lanes_support.h"

namespace {

using namespace lanes_test;

// The NaN that invalid operations such as inf - inf produce: positive, quiet, with no payload.
constexpr uint64_t kDefaultNaN = 0x7FF8000000000000ull;
constexpr uint64_t kPlusInf = 0x7FF0000000000000ull;
constexpr uint64_t kMinusInf = 0xFFF0000000000000ull;
constexpr uint64_t kMinusZero = 0x8000000000000000ull;
constexpr uint64_t kTiny = 0x0000000000000001ull;  // the smallest positive denormal
// The quiet bit is clear and the payload is 1, so a member that passes it through must deliver
// 0x7FF8000000000001.
constexpr uint64_t kSNaN = 0x7FF0000000000001ull;
// Serves as the true result of a compare, as -1 in signed conversions and as 2^64 - 1 in unsigned
// ones.
constexpr uint64_t kAll = ~0ull;

// One lane of one instruction: the operand lanes, NJ, whether the processor
// handles denormals, the result lane and whether SAT is set afterwards
// (SAT is clear before).
struct LaneCase {
  const char* what;
  // The complete instruction word, so UIMM and the record bit belong to the case.
  uint32_t word;
  // Contents of vA, vB and vC. A field the instruction does not read is 0 in the table. In the
  // fused members b is the addend and c the second factor.
  uint64_t a, b, c;
  bool nj;
  // Compared bit by bit, so the sign of a zero and the payload of a NaN are part of the
  // expectation.
  uint64_t want;
  bool sat;
};

constexpr bool kNJ = true;
constexpr bool kNoNJ = false;

// The rows are raw bit patterns. In "one rounding", (1 + 2^-52) x (1 - 2^-52) is 1 - 2^-104, and
// adding -1 leaves -2^-104; a product rounded first would be 1 and the sum 0. In the unsigned
// conversions -0.5 truncates to 0 without SAT, while -1.0 is out of range and sets it. In the
// bounds compares the top bit of the result means a is not <= b and the next one that a is not >=
// -b, so a NaN sets both.
const LaneCase kLaneCases[] = {
    // vaddfp, vsubfp: FP160 sums rounded to nearest even; NJ never looked at.
    {"1 + -1 is +0", Two(XO_VADDFP), D(1.0), D(-1.0), 0, kNoNJ, 0, false},
    {"+0 + -0 is +0", Two(XO_VADDFP), 0, kMinusZero, 0, kNoNJ, 0, false},
    {"-0 + -0 is -0", Two(XO_VADDFP), kMinusZero, kMinusZero, 0, kNoNJ, kMinusZero, false},
    {"inf + -inf", Two(XO_VADDFP), kPlusInf, kMinusInf, 0, kNoNJ, kDefaultNaN, false},
    {"signalling NaN in A comes out quiet", Two(XO_VADDFP), kSNaN, D(1.0), 0, kNoNJ, 0x7FF8000000000001ull, false},
    {"NaN in A wins over NaN in B", Two(XO_VADDFP), 0xFFF0000000000005ull, 0x7FF8000000000007ull, 0, kNoNJ,
     0xFFF8000000000005ull, false},
    {"denormal + denormal with NJ", Two(XO_VADDFP), kTiny, kTiny, 0, kNJ, 2, false},
    {"1 + smallest denormal rounds to 1", Two(XO_VADDFP), D(1.0), kTiny, 0, kNoNJ, D(1.0), false},
    {"tie to even", Two(XO_VADDFP), D(1.0), D(0x1p-53), 0, kNoNJ, D(1.0), false},
    {"tie to even, upwards", Two(XO_VADDFP), D(1.0 + 0x1p-52), D(0x1p-53), 0, kNoNJ, D(1.0 + 0x1p-51), false},
    {"overflow to infinity", Two(XO_VADDFP), 0x7FEFFFFFFFFFFFFFull, 0x7FEFFFFFFFFFFFFFull, 0, kNoNJ, kPlusInf, false},
    {"1 - 1 is +0", Two(XO_VSUBFP), D(1.0), D(1.0), 0, kNoNJ, 0, false},
    {"inf - inf", Two(XO_VSUBFP), kPlusInf, kPlusInf, 0, kNoNJ, kDefaultNaN, false},
    {"NaN B keeps its sign", Two(XO_VSUBFP), D(1.0), 0xFFF0000000000003ull, 0, kNoNJ, 0xFFF8000000000003ull, false},
    {"denormal difference with NJ", Two(XO_VSUBFP), 3, kTiny, 0, kNJ, 2, false},
    // vmaddfp a x c + b, vnmsubfp -(a x c - b): one rounding, the NaN order
    // a, b, c before the invalid products.
    {"one rounding", Fused(XO_VMADDFP), D(1.0 + 0x1p-52), D(-1.0), D(1.0 - 0x1p-52), kNoNJ, D(-0x1p-104), false},
    {"inf x -0 + 1", Fused(XO_VMADDFP), kPlusInf, D(1.0), kMinusZero, kNoNJ, kDefaultNaN, false},
    {"inf x 0 + NaN: the NaN first", Fused(XO_VMADDFP), kPlusInf, 0x7FF0000000000009ull, 0, kNoNJ,
     0x7FF8000000000009ull, false},
    {"NaN in c", Fused(XO_VMADDFP), D(2.0), D(1.0), 0xFFF0000000000002ull, kNoNJ, 0xFFF8000000000002ull, false},
    {"inf x 1 + -inf", Fused(XO_VMADDFP), kPlusInf, kMinusInf, D(1.0), kNoNJ, kDefaultNaN, false},
    {"denormal product with NJ", Fused(XO_VMADDFP), kTiny, 0, D(3.0), kNJ, 3, false},
    {"a x c = b gives -0", Fused(XO_VNMSUBFP), D(2.0), D(6.0), D(3.0), kNoNJ, kMinusZero, false},
    {"inf x 1 - inf", Fused(XO_VNMSUBFP), kPlusInf, kPlusInf, D(1.0), kNoNJ, kDefaultNaN, false},
    {"-(2 x 3 - 1)", Fused(XO_VNMSUBFP), D(2.0), D(1.0), D(3.0), kNoNJ, D(-5.0), false},
    {"NaN result keeps its sign", Fused(XO_VNMSUBFP), 0x7FF0000000000004ull, D(1.0), D(1.0), kNoNJ,
     0x7FF8000000000004ull, false},
    // vmaxfp, vminfp: -0 below +0 in both orders, NaNs quieted, NJ flushes.
    {"max(+0, -0)", Two(XO_VMAXFP), 0, kMinusZero, 0, kNoNJ, 0, false},
    {"max(-0, +0)", Two(XO_VMAXFP), kMinusZero, 0, 0, kNoNJ, 0, false},
    {"min(+0, -0)", Two(XO_VMINFP), 0, kMinusZero, 0, kNoNJ, kMinusZero, false},
    {"min(-0, +0)", Two(XO_VMINFP), kMinusZero, 0, 0, kNoNJ, kMinusZero, false},
    {"max(1, NaN)", Two(XO_VMAXFP), D(1.0), 0x7FF8000000000001ull, 0, kNoNJ, 0x7FF8000000000001ull, false},
    {"max(sNaN, 1)", Two(XO_VMAXFP), kSNaN, D(1.0), 0, kNoNJ, 0x7FF8000000000001ull, false},
    {"min(1, sNaN)", Two(XO_VMINFP), D(1.0), 0xFFF0000000000001ull, 0, kNoNJ, 0xFFF8000000000001ull, false},
    {"max of two negatives", Two(XO_VMAXFP), D(-2.0), D(-3.0), 0, kNoNJ, D(-2.0), false},
    {"min of two negatives", Two(XO_VMINFP), D(-2.0), D(-3.0), 0, kNoNJ, D(-3.0), false},
    {"min(-inf, 5)", Two(XO_VMINFP), kMinusInf, D(5.0), 0, kNoNJ, kMinusInf, false},
    {"max(denormal, -0) with NJ", Two(XO_VMAXFP), kTiny, kMinusZero, 0, kNJ, 0, false},
    {"max(denormal, -0) without NJ", Two(XO_VMAXFP), kTiny, kMinusZero, 0, kNoNJ, kTiny, false},
    {"max(denormal, +0) without NJ", Two(XO_VMAXFP), kTiny, 0, 0, kNoNJ, kTiny, false},
    // vcfsx, vcfux: integer / 2^UIMM, rounded to nearest.
    {"48 / 2^4", Scaled(XO_VCFSX, 4), 0, 48, 0, kNoNJ, D(3.0), false},
    {"1 / 2^31", Scaled(XO_VCFSX, 31), 0, 1, 0, kNoNJ, D(0x1p-31), false},
    {"-1 signed", Scaled(XO_VCFSX, 0), 0, kAll, 0, kNoNJ, D(-1.0), false},
    {"-2^63", Scaled(XO_VCFSX, 0), 0, 0x8000000000000000ull, 0, kNoNJ, D(-0x1p63), false},
    {"zero stays +0", Scaled(XO_VCFSX, 31), 0, 0, 0, kNoNJ, 0, false},
    {"a denormal's pattern is an integer, NJ or not", Scaled(XO_VCFSX, 0), 0, kTiny, 0, kNJ, D(1.0), false},
    {"unsigned, NJ or not", Scaled(XO_VCFUX, 1), 0, 3, 0, kNJ, D(1.5), false},
    {"2^64 - 1 unsigned rounds to 2^64", Scaled(XO_VCFUX, 0), 0, kAll, 0, kNoNJ, D(0x1p64), false},
    {"2^53 + 1 rounds to even", Scaled(XO_VCFUX, 0), 0, (1ull << 53) + 1, 0, kNoNJ, D(0x1p53), false},
    {"2^53 + 3 rounds to even, up", Scaled(XO_VCFUX, 0), 0, (1ull << 53) + 3, 0, kNoNJ, D(0x1p53 + 4), false},
    // vctsxs, vctuxs: x 2^UIMM, truncated, saturating.
    {"3.7", Scaled(XO_VCTSXS, 0), 0, D(3.7), 0, kNoNJ, 3, false},
    {"-3.7", Scaled(XO_VCTSXS, 0), 0, D(-3.7), 0, kNoNJ, static_cast<uint64_t>(-3), false},
    {"-1.5", Scaled(XO_VCTSXS, 0), 0, D(-1.5), 0, kNoNJ, kAll, false},
    {"0.5", Scaled(XO_VCTSXS, 0), 0, D(0.5), 0, kNoNJ, 0, false},
    {"-0.5", Scaled(XO_VCTSXS, 0), 0, D(-0.5), 0, kNoNJ, 0, false},
    {"2^62", Scaled(XO_VCTSXS, 0), 0, D(0x1p62), 0, kNoNJ, 0x4000000000000000ull, false},
    {"2^63 saturates", Scaled(XO_VCTSXS, 0), 0, D(0x1p63), 0, kNoNJ, 0x7FFFFFFFFFFFFFFFull, true},
    {"-2^63 exactly", Scaled(XO_VCTSXS, 0), 0, D(-0x1p63), 0, kNoNJ, 0x8000000000000000ull, false},
    {"-2^64 saturates", Scaled(XO_VCTSXS, 0), 0, D(-0x1p64), 0, kNoNJ, 0x8000000000000000ull, true},
    {"2^64 saturates", Scaled(XO_VCTSXS, 0), 0, D(0x1p64), 0, kNoNJ, 0x7FFFFFFFFFFFFFFFull, true},
    {"-1.0", Scaled(XO_VCTSXS, 0), 0, D(-1.0), 0, kNoNJ, kAll, false},
    {"+inf", Scaled(XO_VCTSXS, 0), 0, kPlusInf, 0, kNoNJ, 0x7FFFFFFFFFFFFFFFull, true},
    {"-inf", Scaled(XO_VCTSXS, 0), 0, kMinusInf, 0, kNoNJ, 0x8000000000000000ull, true},
    {"NaN gives 0 without SAT", Scaled(XO_VCTSXS, 0), 0, 0xFFF8000000000000ull, 0, kNoNJ, 0, false},
    {"1.5 x 2^4", Scaled(XO_VCTSXS, 4), 0, D(1.5), 0, kNoNJ, 24, false},
    {"0.5 x 2^4", Scaled(XO_VCTSXS, 4), 0, D(0.5), 0, kNoNJ, 8, false},
    {"2^33 x 2^31 saturates", Scaled(XO_VCTSXS, 31), 0, D(0x1p33), 0, kNoNJ, 0x7FFFFFFFFFFFFFFFull, true},
    {"largest double x 2^31", Scaled(XO_VCTSXS, 31), 0, 0xFFEFFFFFFFFFFFFFull, 0, kNoNJ, 0x8000000000000000ull,
     true},
    {"denormal with NJ is 0", Scaled(XO_VCTSXS, 0), 0, kTiny, 0, kNJ, 0, false},
    {"unsigned -0.5", Scaled(XO_VCTUXS, 0), 0, D(-0.5), 0, kNoNJ, 0, false},
    {"unsigned -0", Scaled(XO_VCTUXS, 0), 0, kMinusZero, 0, kNoNJ, 0, false},
    {"unsigned -1.0 saturates", Scaled(XO_VCTUXS, 0), 0, D(-1.0), 0, kNoNJ, 0, true},
    {"unsigned -inf saturates", Scaled(XO_VCTUXS, 0), 0, kMinusInf, 0, kNoNJ, 0, true},
    {"unsigned 2^64 - 2048", Scaled(XO_VCTUXS, 0), 0, D(0x1p64 - 2048), 0, kNoNJ, 0xFFFFFFFFFFFFF800ull, false},
    {"unsigned 2^64 saturates", Scaled(XO_VCTUXS, 0), 0, D(0x1p64), 0, kNoNJ, kAll, true},
    {"unsigned 2^63", Scaled(XO_VCTUXS, 0), 0, D(0x1p63), 0, kNoNJ, 0x8000000000000000ull, false},
    {"unsigned -2^63 saturates", Scaled(XO_VCTUXS, 0), 0, D(-0x1p63), 0, kNoNJ, 0, true},
    {"largest below 2^63", Scaled(XO_VCTSXS, 0), 0, D(0x1p63 - 1024), 0, kNoNJ, 0x7FFFFFFFFFFFFC00ull, false},
    {"unsigned +inf saturates", Scaled(XO_VCTUXS, 0), 0, kPlusInf, 0, kNoNJ, kAll, true},
    {"unsigned NaN", Scaled(XO_VCTUXS, 0), 0, kDefaultNaN, 0, kNoNJ, 0, false},
    {"unsigned 3.9 x 2", Scaled(XO_VCTUXS, 1), 0, D(3.9), 0, kNoNJ, 7, false},
    // vrfin (ties to even), vrfiz, vrfip, vrfim.
    {"rfin 2.5", One(XO_VRFIN), 0, D(2.5), 0, kNoNJ, D(2.0), false},
    {"rfin 3.5", One(XO_VRFIN), 0, D(3.5), 0, kNoNJ, D(4.0), false},
    {"rfin -0.5 keeps the sign", One(XO_VRFIN), 0, D(-0.5), 0, kNoNJ, kMinusZero, false},
    {"rfin 2^52 + 0.5 is already integral", One(XO_VRFIN), 0, D(0x1p52 + 1), 0, kNoNJ, D(0x1p52 + 1), false},
    {"rfim -0.5", One(XO_VRFIM), 0, D(-0.5), 0, kNoNJ, D(-1.0), false},
    {"rfim 0.5", One(XO_VRFIM), 0, D(0.5), 0, kNoNJ, 0, false},
    {"rfip 0.1", One(XO_VRFIP), 0, D(0.1), 0, kNoNJ, D(1.0), false},
    {"rfip 1.25", One(XO_VRFIP), 0, D(1.25), 0, kNoNJ, D(2.0), false},
    {"rfip -0.5", One(XO_VRFIP), 0, D(-0.5), 0, kNoNJ, kMinusZero, false},
    {"rfiz -2.7", One(XO_VRFIZ), 0, D(-2.7), 0, kNoNJ, D(-2.0), false},
    {"rfiz -1.75", One(XO_VRFIZ), 0, D(-1.75), 0, kNoNJ, D(-1.0), false},
    {"rfiz -inf", One(XO_VRFIZ), 0, kMinusInf, 0, kNoNJ, kMinusInf, false},
    {"rfin NaN quieted", One(XO_VRFIN), 0, 0xFFF0000000000021ull, 0, kNoNJ, 0xFFF8000000000021ull, false},
    {"rfip denormal with NJ", One(XO_VRFIP), 0, kTiny, 0, kNJ, 0, false},
    {"rfim negative denormal with NJ", One(XO_VRFIM), 0, 0x8000000000000001ull, 0, kNJ, kMinusZero, false},
    // vrefp, vrsqrtefp: the host's double arithmetic.
    {"1/+0", One(XO_VREFP), 0, 0, 0, kNoNJ, kPlusInf, false},
    {"1/-0", One(XO_VREFP), 0, kMinusZero, 0, kNoNJ, kMinusInf, false},
    {"1/-inf", One(XO_VREFP), 0, kMinusInf, 0, kNoNJ, kMinusZero, false},
    {"1/+inf", One(XO_VREFP), 0, kPlusInf, 0, kNoNJ, 0, false},
    {"1/2", One(XO_VREFP), 0, D(2.0), 0, kNoNJ, D(0.5), false},
    {"1/4", One(XO_VREFP), 0, D(4.0), 0, kNoNJ, D(0.25), false},
    {"1/3", One(XO_VREFP), 0, D(3.0), 0, kNoNJ, 0x3FD5555555555555ull, false},
    {"1/NaN", One(XO_VREFP), 0, 0xFFF0000000000001ull, 0, kNoNJ, 0xFFF8000000000001ull, false},
    {"1/denormal with NJ", One(XO_VREFP), 0, kTiny, 0, kNJ, kPlusInf, false},
    {"1/largest double is denormal, flushed with NJ", One(XO_VREFP), 0, 0x7FEFFFFFFFFFFFFFull, 0, kNJ, 0, false},
    {"1/largest double is denormal without NJ", One(XO_VREFP), 0, 0x7FEFFFFFFFFFFFFFull, 0, kNoNJ,
     0x0004000000000000ull, false},
    {"rsqrt 4", One(XO_VRSQRTEFP), 0, D(4.0), 0, kNoNJ, D(0.5), false},
    {"rsqrt -0", One(XO_VRSQRTEFP), 0, kMinusZero, 0, kNoNJ, kMinusInf, false},
    {"rsqrt -1", One(XO_VRSQRTEFP), 0, D(-1.0), 0, kNoNJ, kDefaultNaN, false},
    {"rsqrt -4", One(XO_VRSQRTEFP), 0, D(-4.0), 0, kNoNJ, kDefaultNaN, false},
    {"rsqrt -inf", One(XO_VRSQRTEFP), 0, kMinusInf, 0, kNoNJ, kDefaultNaN, false},
    {"rsqrt +inf", One(XO_VRSQRTEFP), 0, kPlusInf, 0, kNoNJ, 0, false},
    {"rsqrt NaN", One(XO_VRSQRTEFP), 0, 0xFFF0000000000001ull, 0, kNoNJ, 0xFFF8000000000001ull, false},
    {"rsqrt negative denormal with NJ", One(XO_VRSQRTEFP), 0, 0x8000000000000001ull, 0, kNJ, kMinusInf, false},
    // vexptefp, vlogefp: the fixed special values, and the host's exp2 and
    // log2 where they are exact.
    {"exp +0", One(XO_VEXPTEFP), 0, 0, 0, kNoNJ, D(1.0), false},
    {"exp -0", One(XO_VEXPTEFP), 0, kMinusZero, 0, kNoNJ, D(1.0), false},
    {"exp -inf", One(XO_VEXPTEFP), 0, kMinusInf, 0, kNoNJ, 0, false},
    {"exp +inf", One(XO_VEXPTEFP), 0, kPlusInf, 0, kNoNJ, kPlusInf, false},
    {"exp NaN", One(XO_VEXPTEFP), 0, 0xFFF0000000000007ull, 0, kNoNJ, 0xFFF8000000000007ull, false},
    {"exp denormal with NJ", One(XO_VEXPTEFP), 0, kTiny, 0, kNJ, D(1.0), false},
    {"exp 3", One(XO_VEXPTEFP), 0, D(3.0), 0, kNoNJ, D(8.0), false},
    {"exp -2", One(XO_VEXPTEFP), 0, D(-2.0), 0, kNoNJ, D(0.25), false},
    {"exp -1074", One(XO_VEXPTEFP), 0, D(-1074.0), 0, kNoNJ, kTiny, false},
    {"exp -1074 flushed with NJ", One(XO_VEXPTEFP), 0, D(-1074.0), 0, kNJ, 0, false},
    {"exp 1024 overflows", One(XO_VEXPTEFP), 0, D(1024.0), 0, kNoNJ, kPlusInf, false},
    {"log +0", One(XO_VLOGEFP), 0, 0, 0, kNoNJ, kMinusInf, false},
    {"log -0", One(XO_VLOGEFP), 0, kMinusZero, 0, kNoNJ, kMinusInf, false},
    {"log -1", One(XO_VLOGEFP), 0, D(-1.0), 0, kNoNJ, kDefaultNaN, false},
    {"log -2", One(XO_VLOGEFP), 0, D(-2.0), 0, kNoNJ, kDefaultNaN, false},
    {"log -inf", One(XO_VLOGEFP), 0, kMinusInf, 0, kNoNJ, kDefaultNaN, false},
    {"log +inf", One(XO_VLOGEFP), 0, kPlusInf, 0, kNoNJ, kPlusInf, false},
    {"log negative NaN keeps its sign", One(XO_VLOGEFP), 0, 0xFFF0000000000001ull, 0, kNoNJ,
     0xFFF8000000000001ull, false},
    {"log 8", One(XO_VLOGEFP), 0, D(8.0), 0, kNoNJ, D(3.0), false},
    {"log 1", One(XO_VLOGEFP), 0, D(1.0), 0, kNoNJ, 0, false},
    {"log 2^-1074", One(XO_VLOGEFP), 0, kTiny, 0, kNoNJ, D(-1074.0), false},
    {"log negative denormal with NJ", One(XO_VLOGEFP), 0, 0x8000000000000001ull, 0, kNJ, kMinusInf, false},
    // The compares.
    {"+0 == -0", Compare(XO_VCMPEQFP, false), 0, kMinusZero, 0, kNoNJ, kAll, false},
    {"NaN == NaN", Compare(XO_VCMPEQFP, false), kDefaultNaN, kDefaultNaN, 0, kNoNJ, 0, false},
    {"denormal == +0 with NJ", Compare(XO_VCMPEQFP, false), kTiny, 0, 0, kNJ, kAll, false},
    {"denormal == +0 without NJ", Compare(XO_VCMPEQFP, false), kTiny, 0, 0, kNoNJ, 0, false},
    {"NaN >= 1", Compare(XO_VCMPGEFP, false), kDefaultNaN, D(1.0), 0, kNoNJ, 0, false},
    {"1 >= NaN", Compare(XO_VCMPGEFP, false), D(1.0), kDefaultNaN, 0, kNoNJ, 0, false},
    {"-0 >= +0", Compare(XO_VCMPGEFP, false), kMinusZero, 0, 0, kNoNJ, kAll, false},
    {"2 > 1", Compare(XO_VCMPGTFP, false), D(2.0), D(1.0), 0, kNoNJ, kAll, false},
    {"+0 > -0", Compare(XO_VCMPGTFP, false), 0, kMinusZero, 0, kNoNJ, 0, false},
    {"-inf > largest negative", Compare(XO_VCMPGTFP, false), kMinusInf, 0xFFEFFFFFFFFFFFFFull, 0, kNoNJ, 0,
     false},
    {"bounds 2 in 1", Compare(XO_VCMPBFP, false), D(2.0), D(1.0), 0, kNoNJ, 0x8000000000000000ull, false},
    {"bounds -2 in 1", Compare(XO_VCMPBFP, false), D(-2.0), D(1.0), 0, kNoNJ, 0x4000000000000000ull, false},
    {"bounds 0 in -1", Compare(XO_VCMPBFP, false), 0, D(-1.0), 0, kNoNJ, 0xC000000000000000ull, false},
    {"bounds 3 in -1", Compare(XO_VCMPBFP, false), D(3.0), D(-1.0), 0, kNoNJ, 0x8000000000000000ull, false},
    {"bounds -3 in -1", Compare(XO_VCMPBFP, false), D(-3.0), D(-1.0), 0, kNoNJ, 0x4000000000000000ull, false},
    {"bounds 0.5 in 1", Compare(XO_VCMPBFP, false), D(0.5), D(1.0), 0, kNoNJ, 0, false},
    {"bounds -1 in 1", Compare(XO_VCMPBFP, false), D(-1.0), D(1.0), 0, kNoNJ, 0, false},
    {"bounds NaN in 1", Compare(XO_VCMPBFP, false), kDefaultNaN, D(1.0), 0, kNoNJ, 0xC000000000000000ull, false},
    {"bounds 1 in NaN", Compare(XO_VCMPBFP, false), D(1.0), 0xFFF0000000000001ull, 0, kNoNJ,
     0xC000000000000000ull, false},
    {"bounds inf in inf", Compare(XO_VCMPBFP, false), kPlusInf, kPlusInf, 0, kNoNJ, 0, false},
    {"bounds denormal in -denormal with NJ", Compare(XO_VCMPBFP, false), kTiny, 0x8000000000000001ull, 0, kNJ, 0,
     false},
};

// Ordinary operand lanes for the other positions: no NaN, no denormal, no
// saturation for any member.
constexpr Lanes kFillerA{{D(1.0), D(1.5), D(-2.0), D(8.0)}};
// All four values are positive, so roots and logarithms of the filler lanes are ordinary numbers.
// Even the largest, 16 x 2^31 = 2^35, stays far below the saturation limit of the conversions.
constexpr Lanes kFillerB{{D(2.0), D(0.75), D(4.0), D(16.0)}};
// With these factors a x c + b is exact in each lane: 3, 5.25, 6 and 20.
constexpr Lanes kFillerC{{D(1.0), D(3.0), D(-1.0), D(0.5)}};

// The base is taken by value, so the shared fillers stay as they are and a single lane of the copy
// changes.
Lanes With(Lanes base, int lane, uint64_t value) {
  base.l[lane] = value;
  return base;
}

// Every case at every lane position of both families: the lane's result
// comes from that lane's operands alone, and SAT from the lanes that
// saturated.
TEST(VmxLanes, LaneRulesAtEveryPositionOfBothFamilies) {
  // The case moves through the lane positions while fillers occupy the others, so a member that
  // mixed up lanes or operands would deliver a filler's result in the tested lane.
  for (int mode : {kTwoLanes, kFourLanes}) {
    LaneRig rig(mode);
    // Several cases feed a denormal with NJ clear. Without this option members such as vlogefp
    // would take the assist interrupt instead of delivering a lane.
    rig.handles_denormals(true);
    for (const LaneCase& c : kLaneCases) {
      for (int lane = 0; lane < rig.lanes(); ++lane) {
        SCOPED_TRACE(std::string(c.what) + (mode == kTwoLanes ? " 2dp lane " : " 4dp lane ") + std::to_string(lane));
        rig.set(1, With(kFillerA, lane, c.a));
        rig.set(2, With(kFillerB, lane, c.b));
        rig.set(4, With(kFillerC, lane, c.c));
        // A pattern that no case expects, so a target lane that was never written does not pass
        // for a result.
        rig.set(3, Lanes{{0x5A5A5A5A5A5A5A5Aull, 0x5A5A5A5A5A5A5A5Aull, 0x5A5A5A5A5A5A5A5Aull,
                          0x5A5A5A5A5A5A5A5Aull}});
        // The assignment replaces the whole register and so also clears SAT. SAT is sticky:
        // without this, one saturating case would make the following ones fail.
        rig.vscr() = c.nj ? VSCR_NJ : 0;
        ASSERT_EQ(rig.exec(c.word), 1);
        const Lanes got = rig.get(3);
        EXPECT_EQ(got.l[lane], c.want) << got;
        // The fillers never saturate, so SAT can come only from the lane under test.
        EXPECT_EQ((rig.vscr() & VSCR_SAT) != 0, c.sat);
        if (mode == kTwoLanes) {
          // The shadow register is not the two-lane family's.
          EXPECT_EQ(got.l[2], 0x5A5A5A5A5A5A5A5Aull);
          EXPECT_EQ(got.l[3], 0x5A5A5A5A5A5A5A5Aull);
        }
      }
    }
  }
}

// The four-lane sum of two registers with their shadows.
TEST(VmxLanes, FourLaneSumUsesTheShadowRegisters) {
  // Lanes 2 and 3 live 32 registers higher: the operands come from entries 33 and 34 and the sum
  // goes to entry 35. The lanes all differ, so a swapped pair would show.
  LaneRig rig(kFourLanes);
  rig.set(1, Lanes{{D(1.0), D(2.0), D(3.0), D(4.0)}});
  rig.set(2, Lanes{{D(10.0), D(20.0), D(30.0), D(40.0)}});
  ASSERT_EQ(rig.exec(VX(XO_VADDFP, 3, 1, 2)), 1);
  EXPECT_EQ(rig.get(3), (Lanes{{D(11.0), D(22.0), D(33.0), D(44.0)}}));
  // The plain register view holds lanes 0 and 1 alone, where an instruction outside the lane modes
  // finds them.
  EXPECT_EQ(rig.vr(3), (V{D(11.0), D(22.0)}));
  EXPECT_EQ(rig.stat(PPCSTAT_VMX_FAKE_4DP_OPS), 1u);
  EXPECT_EQ(rig.pc(), kPC + 4);
}

// CR6 of the record forms over all lanes of the family; the other fields
// and the plain forms leave the CR alone.
TEST(VmxLanes, RecordFormsSummariseEveryLane) {
  struct Case {
    const char* what;
    uint32_t xo;
    Lanes a, b;
    // The field is 8 when the compare holds in all lanes, 2 when it holds in none, and 0 when the
    // lanes differ. For vcmpbfp, 2 means that all lanes are within bounds and 8 does not occur.
    uint32_t cr6;       // of the four lanes
    // Differs from the four-lane value where lanes 2 and 3 decide: with equality in lanes 0 to 2
    // but not in lane 3, four lanes give 0 and two lanes give 8.
    uint32_t cr6_two;   // of lanes 0 and 1
  };
  // A NaN held as a double, so that the rows can write it through D() like the other operands.
  const double n = As_Double(kDefaultNaN);
  const Case cases[] = {
      {"all true", XO_VCMPGTFP, {{D(2.0), D(3.0), D(4.0), D(5.0)}}, {{D(1.0), D(1.0), D(1.0), D(1.0)}}, 8, 8},
      {"all false", XO_VCMPGTFP, {{D(0.0), D(1.0), D(-4.0), D(1.0)}}, {{D(1.0), D(1.0), D(1.0), D(1.0)}}, 2, 2},
      {"NaN in every lane", XO_VCMPGTFP, {{D(n), D(n), D(n), D(n)}}, {{D(1.0), D(1.0), D(1.0), D(1.0)}}, 2, 2},
      {"the last lane differs", XO_VCMPEQFP, {{D(1.0), D(1.0), D(1.0), D(2.0)}}, {{D(1.0), D(1.0), D(1.0), D(1.0)}},
       0, 8},
      {"lane 1 differs", XO_VCMPGEFP, {{D(1.0), D(0.0), D(1.0), D(1.0)}}, {{D(1.0), D(1.0), D(1.0), D(1.0)}}, 0, 0},
      {"lane 2 is true", XO_VCMPGTFP, {{D(0.0), D(0.0), D(2.0), D(0.0)}}, {{D(1.0), D(1.0), D(1.0), D(1.0)}}, 0, 2},
      {"every lane within bounds", XO_VCMPBFP, {{D(0.5), D(-1.0), D(0.0), D(-0.0)}},
       {{D(1.0), D(1.0), D(2.0), D(0.0)}}, 2, 2},
      {"the last lane out of bounds", XO_VCMPBFP, {{D(0.5), D(0.5), D(0.5), D(3.0)}},
       {{D(1.0), D(1.0), D(1.0), D(1.0)}}, 0, 2},
      {"lane 0 out of bounds", XO_VCMPBFP, {{D(-3.0), D(0.5), D(0.5), D(0.5)}}, {{D(1.0), D(1.0), D(1.0), D(1.0)}},
       0, 0},
      {"a negative bound", XO_VCMPBFP, {{D(0.5), D(0.5), D(0.5), D(0.5)}}, {{D(-1.0), D(-1.0), D(-1.0), D(-1.0)}},
       0, 0},
  };
  for (int mode : {kTwoLanes, kFourLanes}) {
    LaneRig rig(mode);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (mode == kTwoLanes ? " 2dp" : " 4dp"));
      rig.set(1, c.a);
      rig.set(2, c.b);
      // CR6 is the second hexadecimal digit from the right, here 7, a value no compare produces.
      // The other digits are all different, so a write to a wrong field is noticed.
      rig.cr() = 0x12345678;
      ASSERT_EQ(rig.exec(Compare(c.xo, true)), 1);
      // Only the digit of CR6 is replaced: a summary of 8 turns 0x12345678 into 0x12345688.
      EXPECT_EQ(rig.cr(), 0x12345608u | ((mode == kTwoLanes ? c.cr6_two : c.cr6) << 4));
      // The record form has just changed CR6, so the register is loaded again before the plain
      // form runs.
      rig.cr() = 0x12345678;
      ASSERT_EQ(rig.exec(Compare(c.xo, false)), 1);
      EXPECT_EQ(rig.cr(), 0x12345678u);
    }
  }
}

// Exactly one count per completed member, of the family's own kind (the
// fused kind for the two multiply-adds only), none of the ordinary vector
// kinds; the PC steps once.
TEST(VmxLanes, EveryMemberCountsOnceUnderItsFamilysKind) {
  // The flag says which of the family's two counters the member belongs to. A fused member counts
  // there and not among the ordinary operations as well.
  const struct {
    uint32_t word;
    bool fused;
  } members[] = {
      {Two(XO_VADDFP), false},         {Two(XO_VSUBFP), false},          {Fused(XO_VMADDFP), true},
      {Fused(XO_VNMSUBFP), true},      {Two(XO_VMAXFP), false},          {Two(XO_VMINFP), false},
      {Scaled(XO_VCFSX, 3), false},    {Scaled(XO_VCFUX, 3), false},     {Scaled(XO_VCTSXS, 3), false},
      {Scaled(XO_VCTUXS, 3), false},   {One(XO_VRFIN), false},           {One(XO_VRFIZ), false},
      {One(XO_VRFIP), false},          {One(XO_VRFIM), false},           {One(XO_VREFP), false},
      {One(XO_VRSQRTEFP), false},      {One(XO_VEXPTEFP), false},        {One(XO_VLOGEFP), false},
      {Compare(XO_VCMPEQFP, false), false}, {Compare(XO_VCMPGTFP, true), false},
      {Compare(XO_VCMPGEFP, true), false},  {Compare(XO_VCMPBFP, false), false},
  };
  const int ordinary[] = {PPCSTAT_VMX32_OPS, PPCSTAT_VMX32_FP_OPS, PPCSTAT_VMX32_FP_FMA};
  for (int mode : {kTwoLanes, kFourLanes}) {
    const int ops = mode == kTwoLanes ? PPCSTAT_VMX_FAKE_2DP_OPS : PPCSTAT_VMX_FAKE_4DP_OPS;
    const int fmas = mode == kTwoLanes ? PPCSTAT_VMX_FAKE_2DP_FMA : PPCSTAT_VMX_FAKE_4DP_FMA;
    // The counters of the other family are looked up too, so that an instruction counted under the
    // wrong mode fails twice, by the missing count and by the stray one.
    const int other_ops = mode == kTwoLanes ? PPCSTAT_VMX_FAKE_4DP_OPS : PPCSTAT_VMX_FAKE_2DP_OPS;
    const int other_fmas = mode == kTwoLanes ? PPCSTAT_VMX_FAKE_4DP_FMA : PPCSTAT_VMX_FAKE_2DP_FMA;
    for (const auto& m : members) {
      SCOPED_TRACE(testing::Message() << std::hex << m.word << (mode == kTwoLanes ? " 2dp" : " 4dp"));
      // A new rig for each word: the checks compare absolute counts of 0 and 1, which would add up
      // if the rig were shared.
      LaneRig rig(mode);
      // All three source registers are loaded whatever the form, so the same setup serves one, two
      // and three operands.
      rig.set(1, kFillerA);
      rig.set(2, kFillerB);
      rig.set(4, kFillerC);
      ASSERT_EQ(rig.exec(m.word), 1);
      EXPECT_EQ(rig.stat(ops), m.fused ? 0u : 1u);
      EXPECT_EQ(rig.stat(fmas), m.fused ? 1u : 0u);
      EXPECT_EQ(rig.stat(other_ops), 0u);
      EXPECT_EQ(rig.stat(other_fmas), 0u);
      for (int slot : ordinary) EXPECT_EQ(rig.stat(slot), 0u) << slot;
      EXPECT_EQ(rig.pc(), kPC + 4);
    }
  }
}

// What an interrupted member leaves: the target and its shadow, CR, the
// counts and the PC as they were.
struct Before {
  // All four lanes, so a partial result in the shadow register counts as a change even in the
  // two-lane mode.
  Lanes vt;
  uint32_t cr;
  uint64_t pc;
};
// To be called after the test has loaded the target and CR and before the instruction runs. The PC
// is not read from the thread: it is the constant address at which the rig's instructions start.
Before Take(const LaneRig& rig) { return Before{rig.get(3), rig.cr(), kPC}; }
// The counts are compared with zero and not with a snapshot, so this holds only on a rig that has
// not completed a lane instruction yet. VSCR is left to the caller, because the conversions may
// set SAT even when they are interrupted.
void Expect_Untouched(const LaneRig& rig, const Before& b) {
  EXPECT_EQ(rig.get(3), b.vt);
  EXPECT_EQ(rig.cr(), b.cr);
  EXPECT_EQ(rig.pc(), b.pc);
  for (int slot : {PPCSTAT_VMX_FAKE_2DP_OPS, PPCSTAT_VMX_FAKE_2DP_FMA, PPCSTAT_VMX_FAKE_4DP_OPS,
                   PPCSTAT_VMX_FAKE_4DP_FMA})
    EXPECT_EQ(rig.stat(slot), 0u) << slot;
}

// Each lane has its own value, so a moved lane is noticed as well as an overwritten one.
constexpr Lanes kSentinel{{0x1111111111111111ull, 0x2222222222222222ull, 0x3333333333333333ull,
                           0x4444444444444444ull}};

TEST(VmxLanes, VectorUnavailableChangesNothing) {
  for (int mode : {kTwoLanes, kFourLanes}) {
    // One word for each kind of effect that must not appear: a plain result, a fused count, a CR6
    // update and a SAT update.
    for (uint32_t word : {Two(XO_VADDFP), Fused(XO_VMADDFP), Compare(XO_VCMPEQFP, true), Scaled(XO_VCTSXS, 0)}) {
      SCOPED_TRACE(testing::Message() << std::hex << word << " mode " << mode);
      LaneRig rig(mode);
      // The constant is widened before it is inverted. Inverting a 32-bit value and widening it
      // afterwards would clear the upper half of the MSR as well.
      rig.thread()->MSR.value &= ~uint64_t{MSR_VMX};
      rig.set(3, kSentinel);
      rig.set(2, Lanes{{D(0x1p70), D(0x1p70), D(0x1p70), D(0x1p70)}});  // would saturate
      rig.cr() = 0x12345678;
      rig.vscr() = 0;
      const Before b = Take(rig);
      // A return value of 0 means that the instruction did not complete; a completed one returns
      // 1.
      EXPECT_EQ(rig.exec(word), 0);
      EXPECT_TRUE(rig.pending_kind(INTERRUPT_VMX_UNAVAILABLE));
      Expect_Untouched(rig, b);
      // The conversion's operands are far out of range, so SAT still being clear shows that the
      // availability check comes before the lanes are converted.
      EXPECT_EQ(rig.vscr(), 0u);
    }
  }
}

// The assist: with NJ clear on a processor that does not handle denormals, a
// denormal lane of a member with the assist rule anywhere in the register
// takes VMX Assist; SAT set by the same instruction stays. With NJ set the
// flushing members complete instead.
TEST(VmxLanes, DenormalAssistOfTheMembersThatTakeIt) {
  // The flag is the expected outcome for a denormal with NJ clear. The members marked false take a
  // denormal as an ordinary operand, or, in the integer conversions, as a bit pattern, and must
  // complete.
  const struct {
    const char* what;
    uint32_t word;
    bool assist;  // with NJ clear
  } members[] = {
      {"vrfin", One(XO_VRFIN), true},          {"vrfiz", One(XO_VRFIZ), true},
      {"vrfip", One(XO_VRFIP), true},          {"vrfim", One(XO_VRFIM), true},
      {"vrefp", One(XO_VREFP), true},          {"vrsqrtefp", One(XO_VRSQRTEFP), true},
      {"vlogefp", One(XO_VLOGEFP), true},      {"vctsxs", Scaled(XO_VCTSXS, 0), true},
      {"vctuxs", Scaled(XO_VCTUXS, 0), true},  {"vexptefp", One(XO_VEXPTEFP), false},
      {"vaddfp", Two(XO_VADDFP), false},       {"vsubfp", Two(XO_VSUBFP), false},
      {"vmaddfp", Fused(XO_VMADDFP), false},   {"vnmsubfp", Fused(XO_VNMSUBFP), false},
      {"vcfsx", Scaled(XO_VCFSX, 0), false},   {"vcfux", Scaled(XO_VCFUX, 0), false},
      {"vmaxfp", Two(XO_VMAXFP), false},       {"vcmpeqfp", Compare(XO_VCMPEQFP, true), false},
  };
  for (int mode : {kTwoLanes, kFourLanes}) {
    for (const auto& m : members) {
      // One denormal is enough at any position, so it visits each lane the mode has. In the
      // four-lane mode positions 2 and 3 put it in the shadow register.
      for (int lane = 0; lane < (mode == kTwoLanes ? 2 : 4); ++lane) {
        SCOPED_TRACE(std::string(m.what) + " lane " + std::to_string(lane) + " mode " + std::to_string(mode));
        LaneRig rig(mode);
        // The opposite setting from the lane rule test: here the processor leaves denormals to the
        // assist.
        rig.handles_denormals(false);
        // Both vA and vB receive the denormal, so the two-operand members meet it on both sides.
        // The one-operand members read vB.
        rig.set(1, With(kFillerA, lane, kTiny));
        rig.set(2, With(kFillerB, lane, kTiny));
        rig.set(4, kFillerC);
        rig.set(3, kSentinel);
        rig.cr() = 0x12345678;
        rig.vscr() = 0;
        // Taken after the target and CR are loaded, and used only in the branch where the
        // instruction is interrupted.
        const Before b = Take(rig);
        if (m.assist) {
          EXPECT_EQ(rig.exec(m.word), 0);
          EXPECT_TRUE(rig.pending_kind(INTERRUPT_VMX_ASSIST));
          // The denormal may sit in the last lane, so this also shows that no earlier lane is
          // written before the interrupt is raised.
          Expect_Untouched(rig, b);
        } else {
          EXPECT_EQ(rig.exec(m.word), 1);
          // Completion alone is not enough: an assist left pending would be taken later, so the
          // absence of an interrupt is checked too.
          EXPECT_TRUE(rig.nothing_pending());
        }
      }
    }
  }
}

TEST(VmxLanes, SaturationStaysWhenTheAssistIsTaken) {
  for (int mode : {kTwoLanes, kFourLanes}) {
    for (uint32_t xo : {XO_VCTSXS, XO_VCTUXS}) {
      LaneRig rig(mode);
      rig.handles_denormals(false);
      // 2^70 is beyond both the signed and the unsigned range, so lane 0 saturates for either
      // opcode. The saturating lane and the denormal both lie in lanes 0 and 1, where the two
      // families see them.
      rig.set(2, Lanes{{D(0x1p70), kTiny, D(1.0), D(1.0)}});
      rig.set(3, kSentinel);
      rig.vscr() = 0;
      const Before b = Take(rig);
      EXPECT_EQ(rig.exec(Scaled(xo, 0)), 0);
      EXPECT_TRUE(rig.pending_kind(INTERRUPT_VMX_ASSIST));
      // SAT is the exception among the effects of an interrupted member: target, CR, counts and PC
      // stay, but the saturation of lane 0 is already recorded.
      EXPECT_EQ(rig.vscr(), VSCR_SAT);
      Expect_Untouched(rig, b);
      // With NJ set the denormal is not counted (nor flushed): the
      // instruction completes, the denormal lane truncates to 0.
      rig.vscr() = VSCR_NJ;
      EXPECT_EQ(rig.exec(Scaled(xo, 0)), 1);
      // The assignment before this run cleared SAT, so the bit is set anew by lane 0 and is not
      // left over from the interrupted attempt.
      EXPECT_EQ(rig.vscr(), VSCR_NJ | VSCR_SAT);
      // The lane held 0x2222222222222222 before, so a 0 proves that it was written this time.
      EXPECT_EQ(rig.get(3).l[1], 0u);
    }
  }
}

TEST(VmxLanes, FlushedDenormalCompletesWithoutAssist) {
  for (int mode : {kTwoLanes, kFourLanes}) {
    LaneRig rig(mode);
    rig.handles_denormals(false);
    // The denormal is in lane 2, which only the four-lane mode reads. In the two-lane mode the
    // instruction sees just 2.0 and 4.0.
    rig.set(2, Lanes{{D(2.0), D(4.0), kTiny, D(8.0)}});
    rig.vscr() = VSCR_NJ;
    ASSERT_EQ(rig.exec(One(XO_VREFP)), 1);
    const Lanes got = rig.get(3);
    EXPECT_EQ(got.l[0], D(0.5));
    EXPECT_EQ(got.l[1], D(0.25));
    if (mode == kFourLanes) {
      // The denormal operand is flushed to +0 before the division, and 1 / +0 is +infinity.
      EXPECT_EQ(got.l[2], kPlusInf);
      EXPECT_EQ(got.l[3], D(0.125));
    }
  }
}

TEST(VmxLanes, ConversionsNeverSetSatWhenNothingSaturatesAndNeverClearIt) {
  for (int mode : {kTwoLanes, kFourLanes}) {
    LaneRig rig(mode);
    // UIMM 2 multiplies by 4, giving 4, -4, 2 and 400, all well within the signed range.
    rig.set(2, Lanes{{D(1.0), D(-1.0), D(0.5), D(100.0)}});
    // Starting from both states tells apart a member that leaves SAT alone from one that writes 0
    // or 1 to it.
    for (uint32_t before : {0u, VSCR_SAT}) {
      rig.vscr() = before;
      ASSERT_EQ(rig.exec(Scaled(XO_VCTSXS, 2)), 1);
      EXPECT_EQ(rig.vscr(), before);
    }
  }
}

// ---- Modes and the shadow registers.

TEST(VmxLanes, TheModeWordIsReadAtEveryInstruction) {
  // The same instruction word runs three times on one rig, with only the mode changed in between,
  // so a mode remembered from the first execution would give a wrong sum.
  LaneRig rig(kTwoLanes);
  rig.set_vr(1, V{D(1.0), D(2.0)});
  rig.set_vr(2, V{D(3.0), D(4.0)});
  ASSERT_EQ(rig.exec(Two(XO_VADDFP)), 1);
  EXPECT_EQ(rig.vr(3), (V{D(4.0), D(6.0)}));
  // Off: four single-precision elements.
  rig.machine()->vmx_fake_mode = 0;
  // The single-precision patterns of 1.0 and 2.0, whose sum 3.0 is 0x40400000. Double-precision
  // lanes would add these bits to something else.
  rig.set_vr(1, Splat(0x3F800000));
  rig.set_vr(2, Splat(0x40000000));
  ASSERT_EQ(rig.exec(Two(XO_VADDFP)), 1);
  EXPECT_EQ(rig.vr(3), Splat(0x40400000));
  // The count stays at the single two-lane execution, so the one that ran with the mode off was
  // not booked there.
  EXPECT_EQ(rig.stat(PPCSTAT_VMX_FAKE_2DP_OPS), 1u);
  // A value other than 1 and 2 is off too.
  rig.machine()->vmx_fake_mode = 7;
  // The previous run left the very result expected next, so the target is cleared to show that the
  // instruction writes it again.
  rig.set_vr(3, V{});
  ASSERT_EQ(rig.exec(Two(XO_VADDFP)), 1);
  EXPECT_EQ(rig.vr(3), Splat(0x40400000));
  EXPECT_EQ(rig.stat(PPCSTAT_VMX_FAKE_2DP_OPS), 1u);
}

TEST(VmxLanes, ShadowRegistersStartAtZeroAndOutliveTheMode) {
  LaneRig rig(kFourLanes);
  // Each step reads a register and its shadow 32 entries higher, so the loop covers all 64
  // entries.
  for (int n = 0; n < 32; ++n) EXPECT_EQ(rig.get(n), Lanes{}) << n;
  rig.set(1, Lanes{{D(1.0), D(2.0), D(3.0), D(4.0)}});
  rig.set(2, Lanes{{D(1.0), D(1.0), D(1.0), D(1.0)}});
  // Leaves 2, 3, 4 and 5 in the target, so its shadow holds 4.0 and 5.0. These two values must
  // last through the writes that follow.
  ASSERT_EQ(rig.exec(Two(XO_VADDFP)), 1);
  // Off: a single-precision vaddfp and an integer instruction write VR3 only.
  rig.machine()->vmx_fake_mode = 0;
  ASSERT_EQ(rig.exec(Two(XO_VADDFP)), 1);
  ASSERT_EQ(rig.exec(VX(XO_VAND, 3, 1, 2)), 1);
  rig.machine()->vmx_fake_mode = kTwoLanes;
  // The two-lane family writes the same target as well, and it too must keep out of the shadow.
  ASSERT_EQ(rig.exec(Two(XO_VSUBFP)), 1);
  rig.machine()->vmx_fake_mode = kFourLanes;
  const Lanes got = rig.get(3);
  // Still 3 + 1 and 4 + 1 from the first sum, after three more writes to VR 3 in two other modes.
  EXPECT_EQ(got.l[2], D(4.0));
  EXPECT_EQ(got.l[3], D(5.0));
}

// The other vector instructions run as ever under the lane modes.
TEST(VmxLanes, IntegerInstructionsIgnoreTheLaneModes) {
  for (int mode : {kTwoLanes, kFourLanes}) {
    LaneRig rig(mode);
    rig.set_vr(1, Splat(0x5A5A5A5A));
    rig.set_vr(2, Splat(0x3F800000));
    ASSERT_EQ(rig.exec(VX(XO_VAND, 3, 1, 2)), 1);
    // Byte by byte, 0x5A & 0x3F is 0x1A and 0x5A & 0x80 is 0.
    EXPECT_EQ(rig.vr(3), Splat(0x1A000000));
    // A vector instruction outside the floating-point lanes keeps its ordinary count even while a
    // lane mode is on.
    EXPECT_EQ(rig.stat(PPCSTAT_VMX32_OPS), 1u);
  }
}

// ---- Renamed records (built by hand; the cycle-level core is not there).

IOPDesc* Renamed(const Rig& rig, uint32_t word, uint32_t delivered) {
  IOPDesc* r = rig.prepare(word, kPC, rig.thread());
  // From here on the semantic routine takes its operands from the record's slots and puts its
  // results there, in place of the architected registers.
  r->rename_slots = 1;
  // The mask says which source slots hold a value. A test that wants a missing operand leaves its
  // bit out.
  r->src_valid = delivered;
  // The slots are cleared first and then marked as present, so whatever a test finds in them later
  // was written by the instruction.
  r->dst_vr = {};
  r->dst_vr.has = 1;
  r->dst_cr = {};
  r->dst_cr.has = 1;
  // The status starts empty, so a pending saturation seen afterwards belongs to this run.
  r->status = 0;
  // An arbitrary recognisable tag, which the result slot must carry after the write.
  r->op_tag = 0x66;
  return r;
}
struct Unrenamed {
  IOPDesc* r;
  // Puts the record back to unrenamed on each way out of the test, including the early return of a
  // failed ASSERT. The guard is declared after the rig and is therefore destroyed before it.
  ~Unrenamed() { r->rename_slots = 0; }
};

TEST(VmxLanesRename, TwoLaneOperandsFromTheSlotsResultToTheSlot) {
  LaneRig rig(kTwoLanes);
  rig.set_vr(1, V{D(100.0), D(100.0)});
  IOPDesc* r = Renamed(rig, Scaled(XO_VCTSXS, 0), IOP_SRC_RB);
  Unrenamed guard{r};
  // Only the slot has these operands. VR 2 is never loaded, so a result of this form cannot come
  // from the architected register.
  r->src_vr[VMX_OPERAND_B][0] = D(0x1p70);
  r->src_vr[VMX_OPERAND_B][1] = D(-7.5);
  rig.vscr() = 0;
  // The semantic routine is called directly, because the rig's own way of executing a word would
  // not use the prepared record.
  ASSERT_EQ(r->info->semantic(r), 1);
  EXPECT_EQ(r->dst_vr.value[0], 0x7FFFFFFFFFFFFFFFull);
  // -7.5 is truncated toward zero, not rounded down to -8.
  EXPECT_EQ(r->dst_vr.value[1], static_cast<uint64_t>(-7));
  EXPECT_EQ(r->dst_vr.tag, 0x66u);
  // A renamed instruction may not touch VSCR yet, so the saturation of lane 0 is noted in the
  // record's status and the architected SAT stays clear.
  EXPECT_EQ(r->status & IOP_STATUS_SAT_PENDING, IOP_STATUS_SAT_PENDING);
  EXPECT_EQ(rig.vscr(), 0u);
  EXPECT_EQ(rig.vr(3), V{});
}

TEST(VmxLanesRename, TwoLaneCompareWritesTheCrSlot) {
  LaneRig rig(kTwoLanes);
  rig.cr() = 0x12345678;
  IOPDesc* r = Renamed(rig, Compare(XO_VCMPEQFP, true), IOP_SRC_RA | IOP_SRC_RB);
  Unrenamed guard{r};
  // All ones, so the fields that the compare must leave alone can be told from cleared ones.
  r->dst_cr.value = 0xFFFFFFFF;
  // Both operands hold the lanes 1.0 and -2.0, so the compare is true in both lanes and CR6 must
  // become 8.
  r->src_vr[0][0] = r->src_vr[1][0] = D(1.0);
  r->src_vr[0][1] = r->src_vr[1][1] = D(-2.0);
  ASSERT_EQ(r->info->semantic(r), 1);
  // Only the digit of CR6 changes, from F to 8. The other seven fields of the slot keep their
  // ones, and the architected CR is not written at all.
  EXPECT_EQ(r->dst_cr.value, 0xFFFFFF8Fu);
  EXPECT_EQ(rig.cr(), 0x12345678u);
}

TEST(VmxLanesRename, AnUndeliveredTwoLaneOperandIsAnInternalError) {
  LaneRig rig(kTwoLanes);  // its start-up fills the hooks: the throwing one goes in after
  ThrowingCycleCore core;
  // vB names register 9 but only the vA slot is marked as delivered. The unusual number makes the
  // register in the message easy to recognise.
  IOPDesc* r = Renamed(rig, VX(XO_VADDFP, 3, 1, 9), IOP_SRC_RA);
  Unrenamed guard{r};
  try {
    r->info->semantic(r);
    // Reached only when the read of the missing operand did not throw.
    ADD_FAILURE() << "no internal error";
  } catch (const CycleCoreError& e) {
    // The text is compared whole, with the operand, the register number as encoded and the closing
    // newline.
    EXPECT_EQ(std::string(e.what()), "reading to un-read VMXRB-9\n");
  }
}

TEST(VmxLanesRename, FourLanesWarnPerAccessAndUseTheArchitectedRegisters) {
  LaneRig rig(kFourLanes);
  rig.set(1, Lanes{{D(2.0), D(2.0), D(2.0), D(2.0)}});
  rig.set(2, Lanes{{D(1.0), D(2.0), D(3.0), D(4.0)}});
  rig.set(4, Lanes{{D(3.0), D(3.0), D(3.0), D(3.0)}});
  IOPDesc* r = Renamed(rig, Fused(XO_VNMSUBFP), 0);  // nothing delivered: the slots are not used
  Unrenamed guard{r};
  // The capture has to exist before the instruction runs, since it collects the messages given
  // during its lifetime.
  MessageCapture capture;
  ASSERT_EQ(r->info->semantic(r), 1);
  // One warning for each register access, not for each lane, in the order vA, vB, vC and then the
  // target.
  EXPECT_EQ(capture.warnings(),
            (std::vector<std::string>{"Cyclesim doesn't allow GET_VMXR-1", "Cyclesim doesn't allow GET_VMXR-2",
                                      "Cyclesim doesn't allow GET_VMXR-4", "Cyclesim doesn't allow SET_VMXR-3"}));
  // In lane 0, -(2 x 3 - 1) is -5, and the growing addend raises the other lanes by 1 each.
  EXPECT_EQ(rig.get(3), (Lanes{{D(-5.0), D(-4.0), D(-3.0), D(-2.0)}}));
  // The slot still has the zero it was given when the record was prepared, so the result went to
  // the registers only.
  EXPECT_EQ(r->dst_vr.value[0], 0u);
}

// ---- The host arithmetic of the estimates.

// vrefp and vrsqrtefp compute in round-to-nearest with denormals kept,
// whatever the guest's FPSCR[RN] and whatever control the host thread runs
// with; the host's control is put back.
TEST(VmxLanes, EstimatesIgnoreTheGuestAndHostRoundingModes) {
  for (int mode : {kTwoLanes, kFourLanes}) {
    LaneRig rig(mode);
    for (uint32_t rn = 0; rn < 4; ++rn) {
      SCOPED_TRACE(rn);
      // RN is the low two bits of the FPSCR, so the values 0 to 3 select the four rounding modes:
      // nearest, toward zero, up and down.
      Set_FPSCR_Forced(rig.thread(), rn);
      // The largest double stands in lane 1, so both families compute its reciprocal. That
      // quotient is 2^-1024, a denormal, which a flushing host would turn into 0.
      rig.set(2, Lanes{{D(3.0), 0x7FEFFFFFFFFFFFFFull, D(3.0), D(10.0)}});
#if defined(__SSE2__)
      // Toward zero, flush-to-zero and denormals-are-zero in the host's
      // control; it comes back as it was (the sticky flags aside).
      const unsigned saved = _mm_getcsr();
      const unsigned hostile = saved | 0x6000u | 0x8000u | 0x0040u;
      _mm_setcsr(hostile);
      // The status is only stored here and asserted after the host's control is restored. A
      // failing ASSERT returns at once and would leave the rest of the program running with the
      // hostile settings.
      const int status = rig.exec(One(XO_VREFP));
      const unsigned after = _mm_getcsr();
      _mm_setcsr(saved);
      // The low six bits of this register are the sticky exception flags, which the division may
      // raise. The rounding mode, the masks and the two denormal controls must be unchanged.
      EXPECT_EQ(after & ~0x3Fu, hostile & ~0x3Fu);
#else
      const int saved_round = std::fegetround();
      // Without SSE only the rounding direction is disturbed, since standard C++ has no control
      // for flushing denormals.
      std::fesetround(FE_TOWARDZERO);
      const int status = rig.exec(One(XO_VREFP));
      EXPECT_EQ(std::fegetround(), FE_TOWARDZERO);
      std::fesetround(saved_round);
#endif
      ASSERT_EQ(status, 1);
      const Lanes got = rig.get(3);
      EXPECT_EQ(got.l[0], 0x3FD5555555555555ull);
      EXPECT_EQ(got.l[1], 0x0004000000000000ull);  // a denormal quotient, kept
      if (mode == kFourLanes) {
        // This lane tells the rounding modes apart: 1/10 to nearest ends in 9A, while rounding
        // toward zero would end in 99.
        EXPECT_EQ(got.l[3], D(0.1));
      }
      rig.set(2, Lanes{{D(3.0), D(3.0), D(3.0), D(3.0)}});
      ASSERT_EQ(rig.exec(One(XO_VRSQRTEFP)), 1);
      // The root and the division each round to nearest, as they do in the expected value computed
      // here under the host's restored control.
      EXPECT_EQ(rig.get(3).l[0], D(1.0 / std::sqrt(3.0)));
      // The quotients and roots are inexact, yet no status bit appears: the whole register still
      // equals the value written at the start of the round.
      EXPECT_EQ(Get_FPSCR(rig.thread()), rn);  // the FPSCR is neither read into nor written
    }
    Set_FPSCR_Forced(rig.thread(), 0);
  }
}

// ---- The conversion traces.

TEST(VmxLanes, ConversionTracesListEveryLane) {
  struct Case {
    int mode;
    uint32_t word;
    Lanes b;
    // The complete text of the message, so spacing, separators and number format are fixed by the
    // test.
    const char* line;
  };
  // Integers print in full, signed or unsigned as the opcode says, and doubles with six
  // significant digits: 2^64 appears as 1.84467e+19. In the conversions to integer the input is
  // the operand before scaling: with UIMM 1, 0.25 is listed as it is, becomes 0.5 and truncates to
  // 0. The two-lane rows leave lanes 2 and 3 at zero, and their line shows two values only.
  const Case cases[] = {
      {kTwoLanes, Scaled(XO_VCFSX, 1), {{static_cast<uint64_t>(-3), 5, 0, 0}},
       "fake_vcfsx: input= -3,5 output=-1.5,2.5"},
      {kTwoLanes, Scaled(XO_VCFUX, 0), {{kAll, 2, 0, 0}}, "fake_vcfux: input= 18446744073709551615,2 output=1.84467e+19,2"},
      {kFourLanes, Scaled(XO_VCFSX, 0), {{1, 2, 3, static_cast<uint64_t>(-4)}},
       "fake_vcfsx: input= 1,2,3,-4 output=1,2,3,-4"},
      {kFourLanes, Scaled(XO_VCFUX, 2), {{4, 8, 12, 16}}, "fake_vcfux: input= 4,8,12,16 output=1,2,3,4"},
      {kTwoLanes, Scaled(XO_VCTSXS, 0), {{D(-2.5), D(0x1p70), 0, 0}},
       "fake_vctsxs: input= -2.5,1.18059e+21 output=-2,9223372036854775807"},
      {kTwoLanes, Scaled(XO_VCTUXS, 0), {{D(-2.5), D(7.0), 0, 0}}, "fake_vctuxs: input= -2.5,7 output=0,7"},
      {kFourLanes, Scaled(XO_VCTSXS, 1), {{D(1.0), D(-1.0), D(0.25), D(3.0)}},
       "fake_vctsxs: input= 1,-1,0.25,3 output=2,-2,0,6"},
      {kFourLanes, Scaled(XO_VCTUXS, 1), {{D(1.0), D(-1.0), D(0.25), D(3.0)}},
       "fake_vctuxs: input= 1,-1,0.25,3 output=2,0,0,6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    LaneRig rig(c.mode);
    rig.set(2, c.b);
    MessageCapture capture;
    DebugFlag_Set(DEBUG_VMX, 1);
    const int status = rig.exec(c.word);
    // The flag is not tied to the rig, so it is switched off before the assertions. A failing
    // ASSERT would otherwise leave tracing on for the tests that follow.
    DebugFlag_Set(DEBUG_VMX, 0);
    ASSERT_EQ(status, 1);
    // Comparing the whole list also demands exactly one line for the instruction, not one for each
    // lane.
    EXPECT_EQ(capture.debug_texts("VMX"), std::vector<std::string>{c.line});
  }
}

}  // namespace
