// karatsuba.cpp: long products by halves (Karatsuba), on copies of the
// operands as little-endian arrays of 64-bit limbs.
//
// The copies and the recursion's scratch live in the free part of the
// scratch stack below avma, which no allocation moves: the kernel never
// allocates while they are in use, and a Lisp-level handler never runs in
// the middle of a kernel computation.  When that part is too small the
// product falls back to the schoolbook loops, so the space a product takes
// (and where error 44 comes) stays what it always was.
#include "bignum/intkernel_local.h"
#include "bignum/magnitude.h"

namespace intkernel {

namespace {

using u64 = uint64_t;
using u128 = unsigned __int128;

// r[0..na+nb) := a * b.
void schoolbook(u64 *r, const u64 *a, int32_t na, const u64 *b, int32_t nb) {
  u64 carry = 0;
  for (int32_t j = 0; j < nb; j++) {
    u128 t = static_cast<u128>(a[0]) * b[j] + carry;
    r[j] = static_cast<u64>(t);
    carry = static_cast<u64>(t >> 64);
  }
  r[nb] = carry;
  for (int32_t i = 1; i < na; i++) {
    carry = 0;
    u64 ai = a[i], *ri = r + i;
    for (int32_t j = 0; j < nb; j++) {
      u128 t = static_cast<u128>(ai) * b[j] + ri[j] + carry;
      ri[j] = static_cast<u64>(t);
      carry = static_cast<u64>(t >> 64);
    }
    ri[nb] = carry;
  }
}

// r[0..n) += a[0..na), na <= n, carrying on to r's end.
void add_into(u64 *r, int32_t n, const u64 *a, int32_t na) {
  unsigned char c = 0;
  int32_t i = 0;
  for (; i < na; i++) {
    u128 t = static_cast<u128>(r[i]) + a[i] + c;
    r[i] = static_cast<u64>(t);
    c = static_cast<unsigned char>(t >> 64);
  }
  for (; c && i < n; i++) c = ++r[i] == 0;
}

// r[0..n) -= a[0..na), na <= n, borrowing on toward r's end; r >= a.
void subtract_from(u64 *r, int32_t n, const u64 *a, int32_t na) {
  unsigned char b = 0;
  int32_t i = 0;
  for (; i < na; i++) {
    u64 v = r[i], s = a[i];
    r[i] = v - s - b;
    b = v < s || (v == s && b);
  }
  for (; b && i < n; i++) b = r[i]-- == 0;
}

// d[0..m) := |x1 - x0| for x1 of m limbs and x0 of h limbs, m - h being 0
// or 1; true when x1 < x0.
bool difference(u64 *d, const u64 *x1, int32_t m, const u64 *x0, int32_t h) {
  bool less = false;
  if (m == h || x1[m - 1] == 0) {
    int32_t i = h - 1;
    while (i >= 0 && x1[i] == x0[i]) i--;
    less = i >= 0 && x1[i] < x0[i];
  }
  unsigned char b = 0;
  for (int32_t i = 0; i < m; i++) {
    u64 low = i < h ? x0[i] : 0;
    u64 v = less ? low : x1[i], s = less ? x1[i] : low;
    d[i] = v - s - b;
    b = v < s || (v == s && b);
  }
  return less;
}

// Limbs of scratch that halves(n) needs.
int32_t scratch_limbs(int32_t n) {
  if (n < HALVING_LIMBS) return 0;
  int32_t m = n - n / 2;
  return 4 * m + 2 * m + 1 + scratch_limbs(m);
}

// r[0..2n) := a[0..n) * b[0..n), with scratch t.
void halves(u64 *r, const u64 *a, const u64 *b, int32_t n, u64 *t) {
  if (n < HALVING_LIMBS) {
    schoolbook(r, a, n, b, n);
    return;
  }
  int32_t h = n / 2, m = n - h;
  u64 *da = t, *db = t + m, *p = t + 2 * m, *mid = t + 4 * m, *next = mid + 2 * m + 1;
  bool negative = difference(da, a + h, m, a, h) != difference(db, b + h, m, b, h);
  halves(r, a, b, h, next);
  halves(r + 2 * h, a + h, b + h, m, next);
  halves(p, da, db, m, next);
  // a * b = a1 b1 B^2h + (a0 b0 + a1 b1 - (a1 - a0)(b1 - b0)) B^h + a0 b0.
  for (int32_t i = 0; i < 2 * m + 1; i++) mid[i] = i < 2 * h ? r[i] : 0;
  add_into(mid, 2 * m + 1, r + 2 * h, 2 * m);
  if (negative) add_into(mid, 2 * m + 1, p, 2 * m);
  else subtract_from(mid, 2 * m + 1, p, 2 * m);
  add_into(r + h, 2 * n - h, mid, 2 * m + 1);
}

// The na words from a, most significant first, as little-endian limbs.
void to_limbs(const uint32_t *a, int32_t na, u64 *out) {
  for (int32_t k = 0, i = na; i > 0; k++, i -= 2)
    out[k] = i >= 2 ? static_cast<u64>(a[i - 2]) << 32 | a[i - 1] : a[0];
}

}  // namespace

bool multiply_by_halves(const uint32_t *a, int32_t na, const uint32_t *b, int32_t nb,
                        uint32_t *r) {
  int32_t al = (na + 1) / 2, bl = (nb + 1) / 2;
  int32_t limbs = al + bl + (al + bl) + 2 * al + scratch_limbs(al);
  uintptr_t need = static_cast<uintptr_t>(limbs) * 8 + 8;
  if (!int_stack_room(need)) return false;
  u64 *A = reinterpret_cast<u64 *>((avma - need) & ~uintptr_t{7});
  u64 *B = A + al, *R = B + bl, *piece = R + al + bl, *scratch = piece + 2 * al;
  to_limbs(a, na, A);
  to_limbs(b, nb, B);
  for (int32_t i = 0; i < al + bl; i++) R[i] = 0;
  // b in pieces of al limbs, each multiplied by halves; a shorter last one
  // by the schoolbook.
  int32_t at = 0;
  for (; at + al <= bl; at += al) {
    halves(piece, A, B + at, al, scratch);
    add_into(R + at, al + bl - at, piece, 2 * al);
  }
  if (at < bl) {
    schoolbook(piece, B + at, bl - at, A, al);
    add_into(R + at, al + bl - at, piece, al + bl - at);
  }
  int32_t n = na + nb;
  for (int32_t i = 0; i < n; i++) {
    u64 limb = R[i / 2];
    r[n - 1 - i] = static_cast<uint32_t>(i & 1 ? limb >> 32 : limb);
  }
  return true;
}

}  // namespace intkernel
