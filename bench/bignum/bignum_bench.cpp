// Times the integer kernel against GMP: multiplication and division at 2, 8,
// 64 and 512 words, and the decimal form of a 10,000-digit number.  Prints
// nanoseconds per operation and the ratio TARVI/GMP (lower is better).
#include <gmp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bignum/intkernel.h"
#include "core/gc.h"
#include "start/start.h"

namespace {

std::mt19937_64 rng(12345);

// A positive kernel integer of n random words (top word nonzero), outside
// the scratch stack, and the same value as a GMP integer.
struct Operand {
  std::vector<uint32_t> words;
  mpz_t z;
  explicit Operand(int32_t n) {
    words.resize(n + 2);
    words[0] = 0x01000000u | static_cast<uint32_t>(n + 2);
    words[1] = 0x01000000u | static_cast<uint32_t>(n + 2);
    for (int32_t i = 0; i < n; i++) words[2 + i] = static_cast<uint32_t>(rng());
    words[2] |= 0x80000000u >> (rng() % 31);
    mpz_init(z);
    mpz_import(z, n, 1, 4, 0, 0, words.data() + 2);
  }
  GEN gen() { return words.data(); }
};

bool same(GEN x, mpz_t z) {
  size_t n = 0;
  std::vector<uint32_t> w((mpz_sizeinbase(z, 2) + 31) / 32 + 1);
  mpz_export(w.data(), &n, 1, 4, 0, 0, z);
  if (signe(x) == 0) return n == 0;
  return static_cast<int32_t>(n) == lgef(x) - 2 && std::memcmp(w.data(), x + 2, n * 4) == 0;
}

// Calls per round that take about 20 ms.
template <class F>
long calibrate(F &f) {
  long iterations = 1;
  for (;;) {
    auto t0 = std::chrono::steady_clock::now();
    for (long i = 0; i < iterations; i++) f();
    if (std::chrono::steady_clock::now() - t0 > std::chrono::milliseconds(20)) return iterations;
    iterations *= 2;
  }
}

template <class F>
double round_time(F &f, long iterations) {
  auto t0 = std::chrono::steady_clock::now();
  for (long i = 0; i < iterations; i++) f();
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() /
         iterations;
}

// Best nanoseconds per call of ours and of GMP's over rounds that
// alternate, so that both meet the same load on the machine.
template <class F, class G>
void compare(const char *what, int32_t words, F ours, G gmp) {
  long n_ours = calibrate(ours), n_gmp = calibrate(gmp);
  double best_ours = 1e300, best_gmp = 1e300;
  for (int round = 0; round < 9; round++) {
    best_ours = std::min(best_ours, round_time(ours, n_ours));
    best_gmp = std::min(best_gmp, round_time(gmp, n_gmp));
  }
  std::printf("%-10s %6d %14.1f %14.1f %8.2f\n", what, words, best_ours, best_gmp, best_ours / best_gmp);
}

// The decimal digits of a positive kernel integer through convi.
std::string decimal(GEN x, char *buffer) {
  GEN end = convi(x);
  GEN p = end - 1;
  char *out = buffer + std::sprintf(buffer, "%u", *p);
  for (p--; *p != 0xffffffffu; p--) {
    uint32_t d = *p;
    for (int i = 8; i >= 0; i--, d /= 10) out[i] = static_cast<char>('0' + d % 10);
    out += 9;
  }
  *out = 0;
  return buffer;
}

}  // namespace

int main(int argc, char **argv, char **envp) {
  lisp_boot_for_tests(argc, argv, envp, __builtin_frame_address(0));
  init_intkernel();
  set_int_stack(1 << 22);
  bool ok = true;
  std::printf("%-10s %6s %14s %14s %8s\n", "operation", "words", "TARVI ns", "GMP ns", "ratio");
  for (int32_t n : {2, 8, 64, 512}) {
    Operand x(n), y(n), big(2 * n);
    mpz_t r, q;
    mpz_init(r);
    mpz_init(q);
    uintptr_t av = avma;
    mpz_mul(r, x.z, y.z);
    ok &= same(mulii(x.gen(), y.gen()), r);
    avma = av;
    compare("multiply", n, [&] { mulii(x.gen(), y.gen()); avma = av; }, [&] { mpz_mul(r, x.z, y.z); });

    GEN rem;
    GEN quo = dvmdii(big.gen(), y.gen(), &rem);
    mpz_tdiv_qr(q, r, big.z, y.z);
    ok &= same(quo, q) && same(rem, r);
    avma = av;
    compare("divide", n, [&] { GEN t; dvmdii(big.gen(), y.gen(), &t); avma = av; },
            [&] { mpz_tdiv_qr(q, r, big.z, y.z); });
    mpz_clear(r);
    mpz_clear(q);
  }

  // A 10,000-digit number: 10^9999 + a random tail.
  mpz_t ten;
  mpz_init(ten);
  mpz_ui_pow_ui(ten, 10, 9999);
  Operand tail(1000);
  mpz_add(ten, ten, tail.z);
  size_t nwords = 0;
  std::vector<uint32_t> w(mpz_sizeinbase(ten, 2) / 32 + 3);
  mpz_export(w.data() + 2, &nwords, 1, 4, 0, 0, ten);
  w[0] = w[1] = 0x01000000u | static_cast<uint32_t>(nwords + 2);
  std::vector<char> ours_text(20000), gmp_text(20000);
  ok &= decimal(w.data(), ours_text.data()) == mpz_get_str(gmp_text.data(), 10, ten);
  ok &= std::strlen(gmp_text.data()) == 10000;
  compare("decimal", static_cast<int32_t>(nwords), [&] { decimal(w.data(), ours_text.data()); },
          [&] { mpz_get_str(gmp_text.data(), 10, ten); });
  mpz_clear(ten);
  if (!ok) std::printf("RESULTS DIFFER FROM GMP\n");
  return ok ? 0 : 1;
}
