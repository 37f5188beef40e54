// into.h: sums and products of kernel numbers formed in words the caller
// provides, so that a number object's body can take the result where it
// lies instead of a copy from the scratch stack.  The caller asks first how
// many words the result needs, allocates them (which may move the
// operands: it reads them again after), and then has them filled.  None of
// these allocates.
#pragma once

#include "bignum/intkernel.h"

namespace intkernel {

// How sx * |x| + sy * |y| is formed, for nonzero x and y: its sign, its
// words, header included, at most (0 when the sum is zero), whether the
// smaller magnitude is subtracted rather than added, and whether y holds
// the larger one.
struct SumPlan {
  int32_t sign, words;
  bool subtract, swap;
};
// May signal.
// An addition that could carry past INT_MAX_WORDS signals as the scratch
// stack's allocation would.
SumPlan plan_sum(GEN x, int32_t sx, GEN y, int32_t sy);
// r[0 .. p.words - 2) := the sum's magnitude, perhaps with leading zero
// words, for the x and y (or copies of them) that made p.
void sum_into(const SumPlan &p, GEN x, GEN y, uint32_t *r);

// The words of a * b (1 <= na <= nb, leading words nonzero): na + nb - 1
// where the leading words show that the top word of the na + nb would be
// zero, else na + nb (which may still begin with a zero word).
int32_t product_words(const uint32_t *a, int32_t na, const uint32_t *b, int32_t nb);
// r[0..n) := a * b for n from product_words (or na + nb); with n below
// na + nb the zero word above is written at r[-1].
void multiply_to_length(const uint32_t *a, int32_t na, const uint32_t *b, int32_t nb, uint32_t *r,
                        int32_t n);

}  // namespace intkernel
