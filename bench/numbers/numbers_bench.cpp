// Times the generic arithmetic on three workloads: (factorial 5000), (expt 3
// 100000) and a loop of float additions and multiplications.  Until the
// interpreter exists the work is driven from C++ through the kernel's own
// entry points (number_times, number_expt, number_plus), the calls that
// compiled Lisp code makes.  Prints the best of several runs in
// milliseconds and a check value of each result (the bit length of the
// integers, the rounded sum of the floats).
#include <math.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "core/gc.h"
#include "types/num.h"

namespace {

double now_ms() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

object factorial(int32_t n) {
  object *base = vs_top;
  vs_push(small_fixnum(1));
  for (int32_t i = 1; i <= n; i++) base[0] = number_times(base[0], make_fixnum(i));
  object r = base[0];
  vs_top = base;
  return r;
}

object power_of_three(void) { return number_expt(small_fixnum(3), make_fixnum(100000)); }

// (let ((s 0.0)) (dotimes (i n s) (setq s (+ s (* i 0.5)))))
object float_loop(int32_t n) {
  object *base = vs_top;
  vs_push(make_longfloat(0.0));
  vs_push(make_longfloat(0.5));
  for (int32_t i = 0; i < n; i++) base[0] = number_plus(base[0], number_times(make_fixnum(i), base[1]));
  object r = base[0];
  vs_top = base;
  return r;
}

int32_t integer_length(object x) {
  GEN u = x->big.big_self;
  return 32 * (lgef(u) - 3) + 32 - __builtin_clz(u[2]);
}

template <class F>
double best_ms(int reps, F &&f) {
  double best = 1e300;
  for (int k = 0; k < reps; k++) {
    double t0 = now_ms();
    f();
    double dt = now_ms() - t0;
    if (dt < best) best = dt;
  }
  return best;
}

}  // namespace

int main(int argc, char **argv, char **envp) {
  char *kernel_argv[] = {argv[0], nullptr};
  lisp_boot_for_tests(1, kernel_argv, envp, __builtin_frame_address(0));
  // (expt 3 100000) squares numbers of 2,500 words: a 64 KB scratch stack.
  multiply_bignum_stack((int32_t)((65536 + (top - bot) - 1) / (top - bot)));
  // Without a collector (no GBC function yet) nothing is reclaimed: make
  // room for the bodies of one factorial run, and a hole that holds the
  // float loops' cells, so that no exhausted hole abandons a whole
  // relocatable area.
  object gbc = find_symbol(make_simple_string("GBC"), system_package);
  bool collector = intern_flag && gbc->s.s_gfdef != OBJNULL;
  if (!collector) {
    ifuncall(make_si_ordinary("SET-HOLE-SIZE"), 1, make_fixnum(8000));
    ifuncall(make_si_ordinary("ALLOCATE-RELOCATABLE-PAGES"), 1, make_fixnum(5000));
  }
  int32_t bits = 0;
  double t = best_ms(collector ? 5 : 1, [&] { bits = integer_length(factorial(5000)); });
  printf("factorial-5000 %.3f %d\n", t, bits);
  t = best_ms(3, [&] { bits = integer_length(power_of_three()); });
  printf("expt-3-100000 %.3f %d\n", t, bits);
  double sum = 0;
  t = best_ms(3, [&] { sum = lf(float_loop(100000)); });
  printf("float-loop-100000 %.3f %lld\n", t, (long long)llround(sum));
  return 0;
}
