// Times the interpreter on (tak 18 12 6) ten times and (fib 22), evaluated
// from source text as the read-eval-print loop will once it exists.  Prints
// one line per workload: its name, the best time of several runs in
// milliseconds and the result.
#include <chrono>
#include <cstdio>
#include <string>

#include "../../tests/kernel/forms.h"
#include "start/start.h"

namespace {

const char *const definitions =
    "(defun tak (x y z)"
    "  (if (not (< y x)) z"
    "      (tak (tak (1- x) y z) (tak (1- y) z x) (tak (1- z) x y))))"
    "(defun fib (n) (if (< n 2) n (+ (fib (- n 1)) (fib (- n 2)))))"
    "(defun tak10 () (dotimes (i 10 (tak 18 12 6)) (tak 18 12 6)))";

double now_ms() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

void run(const char *name, const char *form, int repeats) {
  double best = 1e30;
  std::string result;
  for (int i = 0; i < repeats; i++) {
    double t0 = now_ms();
    result = eval_print(form);
    double t = now_ms() - t0;
    if (t < best) best = t;
  }
  printf("%s %.3f %s\n", name, best, result.c_str());
}

}  // namespace

int main(int argc, char **argv, char **envp) {
  char *kernel_argv[] = {argv[0], nullptr};
  lisp_boot_for_tests(1, kernel_argv, envp, __builtin_frame_address(0));
  eval_all(definitions);
  int repeats = argc > 1 ? atoi(argv[1]) : 3;
  run("tak-18-12-6x10", "(tak10)", repeats);
  run("fib-22", "(fib 22)", repeats);
  return 0;
}
