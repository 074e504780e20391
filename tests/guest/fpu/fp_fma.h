/* The operands of the multiply-add programs (fp_fma.c, fp_fmas.c): every
 * triple of a small set that holds the special values (NaNs with different
 * payloads and signs, so the chosen NaN shows; signed zeros and infinities,
 * so 0 * inf and inf - inf show), then triples chosen for rounding, exact
 * cancellation, overflow and underflow of the fused result. Operands are in
 * the instruction's text order: FRA, FRC, FRB. */
#ifndef FP_FMA_H
#define FP_FMA_H

#include "fp_rt.h"

static const uint64_t fma_set[] = {
    0x0000000000000000ull, /* +0 */
    0x8000000000000000ull, /* -0 */
    0x3ff0000000000000ull, /* 1 */
    0xbff8000000000000ull, /* -1.5 */
    0x7ff0000000000000ull, /* +inf */
    0xfff0000000000000ull, /* -inf */
    0x7ff8000000000001ull, /* qNaN 1 */
    0xfff8000000000002ull, /* -qNaN 2 */
    0x7ff0000000000003ull, /* sNaN 3 */
};
#define FMA_N_SET (sizeof fma_set / sizeof fma_set[0])

static const uint64_t fma_chosen[][3] = {
    {0x3ff0000000000001ull, 0x3ff0000000000001ull, 0xbff0000000000000ull}, /* (1+u)^2 - 1: fused */
    {0x3fd5555555555555ull, 0x4008000000000000ull, 0xbff0000000000000ull}, /* 1/3 * 3 - 1 */
    {0x3ff0000000000000ull, 0x3ff0000000000000ull, 0xbff0000000000000ull}, /* exact zero */
    {0xbff0000000000000ull, 0x3ff0000000000000ull, 0x3ff0000000000000ull}, /* exact zero */
    {0x8000000000000000ull, 0x3ff0000000000000ull, 0x0000000000000000ull}, /* -0 + +0 */
    {0x7fefffffffffffffull, 0x4000000000000000ull, 0xffefffffffffffffull}, /* product overflows, sum not */
    {0x7fe0000000000000ull, 0x4000000000000000ull, 0x0000000000000000ull}, /* overflow */
    {0x7fefffffffffffffull, 0x3ff0000000000001ull, 0x7c90000000000000ull}, /* overflow after rounding */
    {0x0010000000000000ull, 0x3fe0000000000000ull, 0x0000000000000000ull}, /* exact denormal */
    {0x0010000000000000ull, 0x3fd5555555555555ull, 0x0000000000000000ull}, /* tiny, inexact */
    {0x2000000000000000ull, 0x2000000000000000ull, 0x8010000000000000ull}, /* exact cancellation at 2^-1022 */
    {0x0010000000000001ull, 0x3fefffffffffffffull, 0x0000000000000000ull}, /* tiny before rounding only */
    {0x3ff0000000000000ull, 0x3ca0000000000000ull, 0x3ff0000000000000ull}, /* tie in double */
    {0x3ff0000000000000ull, 0x3cb8000000000000ull, 0x3ff0000000000000ull}, /* above the tie */
    {0x3ff0000000000000ull, 0x3e70000000000000ull, 0x3ff0000000000000ull}, /* tie in single (2^-24) */
    {0x3ff0000000000000ull, 0x3e78000000000000ull, 0x3ff0000000000000ull}, /* above the single tie */
    {0x47efffffe0000000ull, 0x4000000000000000ull, 0x0000000000000000ull}, /* single overflow */
    {0x3810000000000000ull, 0x3fe0000000000000ull, 0x0000000000000000ull}, /* single denormal */
    {0x36a0000000000000ull, 0x3fe0000000000000ull, 0x0000000000000000ull}, /* half the smallest single */
    {0x400921fb54442d18ull, 0x400921fb54442d18ull, 0x3ff0000000000000ull}, /* pi * pi + 1 */
    {0x7ff0000000000000ull, 0x0000000000000000ull, 0x7ff8000000000001ull}, /* 0 * inf + qNaN */
    {0x7ff8000000000001ull, 0x3ff0000000000000ull, 0x7ff0000000000003ull}, /* qNaN A, sNaN B */
    {0x3ff0000000000000ull, 0x7ff0000000000003ull, 0x7ff8000000000001ull}, /* sNaN C, qNaN B */
    {0x7ff0000000000000ull, 0x3ff0000000000000ull, 0x7ff0000000000000ull}, /* inf + inf */
    {0x7ff0000000000000ull, 0x3ff0000000000000ull, 0xfff0000000000000ull}, /* inf - inf */
};
#define FMA_N_CHOSEN (sizeof fma_chosen / sizeof fma_chosen[0])

typedef struct {
  const char* name;
  fp_fn fn;
  fp_fn dot;
} fma_op;

static void fma_run(const fma_op* ops, size_t n_ops) {
  fp_catch_traps();
  for (size_t k = 0; k < n_ops; ++k) {
    for (size_t i = 0; i < FMA_N_SET; ++i)
      for (size_t j = 0; j < FMA_N_SET; ++j)
        for (size_t l = 0; l < FMA_N_SET; ++l) {
          uint64_t in[3] = {fma_set[i], fma_set[j], fma_set[l]};
          fp_round_line(ops[k].name, ops[k].fn, ops[k].dot, in, 3, 0);
        }
    for (size_t i = 0; i < FMA_N_CHOSEN; ++i)
      fp_round_line(ops[k].name, ops[k].fn, ops[k].dot, fma_chosen[i], 3, 0);
  }
}

#endif
