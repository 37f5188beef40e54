// Times three allocation-heavy workloads and the collector's part in them:
//   conses  10,000 lists of 1,000 conses, each built, summed and dropped;
//   tree    a complete tree of simple general vectors (branching 4, depth
//           10: 349,525 vectors over 1,048,576 fixnum leaves), built 30
//           times, each new tree replacing the previous one, summed after
//           each build;
//   ring    a ring of 100,000 live lists (1 to 20 conses), one of them
//           replaced at a pseudo-random place 1,000,000 times, each dropped
//           list summed first: the collector has about a million live
//           conses to mark at every collection.
// Until the compiler exists the work is driven from C++ through the kernel's
// allocators (make_cons, alloc_simple_vector with array_allocself), the
// calls compiled Lisp code makes, keeping its locals on the value stack and
// re-reading vector bodies after each allocation, since collections move
// them.
//
// For each workload it prints the best of several runs: its name, wall
// milliseconds, the wall milliseconds spent inside GBC (measured through the
// collector's enter and exit hooks), the collector's own count of the same
// (SYSTEM::GBC-TIME, user processor time in 1/100 s), the number of
// collections and a check value, which bench.lisp computes the same way;
// then the wall and collector milliseconds of the first run, in which the
// heap grows from its size at start-up.
// Usage: gc_bench [runs [workload]]; with a workload name only that one runs
// (for profiling).  gc_bench 1 scale MB is the scaling run (bench/scaling),
// gc_bench 1 live M the memory-at-scale case (the same).  GC_BENCH_NOTIFY=1 sets SYSTEM::*NOTIFY-GBC*, so that each
// collection reports what it collected.  Three settings, off by default, help
// to see where collections come from: GC_BENCH_HOLE=N sets the hole (the
// free pages kept below the relocatable area, whose exhaustion costs a
// collection) to N pages, GC_BENCH_PERCENT_FREE=P makes the cons space grow
// whenever a collection leaves less than P percent of it free, and
// GC_BENCH_SGC=1 turns the stratified mode on.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/gc.h"
#include "start/start.h"

namespace {

double now_ms() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

struct {
  double entered, total;
  int32_t count;
} gc_clock;

void on_gc_enter(void) { gc_clock.entered = now_ms(); }
void on_gc_exit(void) {
  gc_clock.total += now_ms() - gc_clock.entered;
  gc_clock.count++;
}

enum : uint32_t { CHECK_MASK = 0xFFFFFF };

// A fresh list (n-1 ... 1 0): cars stay below the small fixnum limit, so
// that no fixnum is boxed, as in the other Lisps.
object fresh_list(int32_t n) {
  object *base = vs_top;
  vs_push(Cnil);
  for (int32_t j = 0; j < n; j++) base[0] = make_cons(small_fixnum(j), base[0]);
  vs_top = base;
  return base[0];
}

uint32_t list_sum(object l) {
  uint32_t s = 0;
  for (; l != Cnil; l = l->c.c_cdr) s += (uint32_t)fix(l->c.c_car);
  return s;
}

// Builds a structure n times, each replacing the previous one in a value
// stack slot, and sums each into the check value.
template <class Build, class Sum>
uint32_t build_and_drop(int32_t n, Build build, Sum sum) {
  object *base = vs_top;
  vs_push(Cnil);
  uint32_t check = 0;
  for (int32_t i = 0; i < n; i++) {
    base[0] = build();
    check = (check + sum(base[0])) & CHECK_MASK;
  }
  vs_top = base;
  return check;
}

uint32_t conses(void) {
  return build_and_drop(10000, [] { return fresh_list(1000); }, list_sum);
}

object simple_vector(int32_t n) {
  object v = alloc_simple_vector(n, aet_object);
  array_allocself(v, 0, Cnil);   // filled with NIL, as MAKE-ARRAY does
  return v;
}

// Leaves hold the low ten bits of their path: k at a node, 4k+i below it.
object make_tree(int32_t depth, int32_t k) {
  if (depth == 0) return small_fixnum(k);
  object v = simple_vector(4);
  vs_push(v);
  for (int32_t i = 0; i < 4; i++) {
    object child = make_tree(depth - 1, (4 * k + i) & 1023);
    v->v.v_self[i] = child;   // the body may have moved: read it afresh
  }
  vs_popp;
  return v;
}

uint32_t tree_sum(object x) {
  if (type_of(x) != t_vector) return (uint32_t)fix(x);
  uint32_t s = 0;
  for (int32_t i = 0; i < 4; i++) s = (s + tree_sum(x->v.v_self[i])) & CHECK_MASK;
  return s;
}

uint32_t tree(void) {
  return build_and_drop(30, [] { return make_tree(10, 0); }, tree_sum);
}

uint32_t ring(void) {
  enum { SIZE = 100000, REPLACEMENTS = 1000000 };
  object *base = vs_top;
  vs_push(simple_vector(SIZE));
  for (int32_t i = 0; i < SIZE; i++) {
    object l = fresh_list(10);
    base[0]->v.v_self[i] = l;
  }
  uint32_t x = 2463534242u, check = 0;
  for (int32_t k = 0; k < REPLACEMENTS; k++) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    int32_t at = (int32_t)(x % SIZE);
    int32_t length = 1 + (int32_t)((x >> 8) % 20);
    check = (check + list_sum(base[0]->v.v_self[at])) & CHECK_MASK;
    object l = fresh_list(length);
    base[0]->v.v_self[at] = l;
  }
  vs_top = base;
  return check;
}

// The scaling run: build and keep a list of about mb megabytes of conses
// and strings (each element a cons whose car is a fresh 16-character
// string: cons, string header and body), then report the live megabytes,
// the wall and collector milliseconds, the collections and the peak
// resident size of the process in megabytes.
long peak_rss_kb(void) {
  FILE *f = fopen("/proc/self/status", "r");
  long kb = 0;
  char line[256];
  while (f && fgets(line, sizeof line, f))
    if (sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
  if (f) fclose(f);
  return kb;
}

void scale(int32_t mb) {
  const int64_t element = 2 * tm_of(t_cons)->tm_size + tm_of(t_string)->tm_size + 16;
  int64_t n = ((int64_t)mb << 20) / element;
  long rss0 = peak_rss_kb();
  gc_clock.total = 0;
  gc_clock.count = 0;
  double t0 = now_ms();
  object *base = vs_top;
  vs_push(Cnil);
  for (int64_t i = 0; i < n; i++) {
    object s = alloc_simple_string(16);
    memset(s->st.st_self, 'a' + (int)(i % 26), 16);
    vs_push(s);
    base[0] = make_cons(make_cons(s, Cnil), base[0]);
    vs_popp;
  }
  double t = now_ms() - t0;
  int64_t length = 0;
  for (object l = base[0]; l != Cnil; l = l->c.c_cdr) length++;
  vs_top = base;
  printf("scale %d %.1f %.1f %.1f %d %.1f %lld\n", mb, (double)(n * element) / 1048576.0, t, gc_clock.total,
         gc_clock.count, (peak_rss_kb() - rss0) / 1024.0, (long long)length);
}

// gc_bench 1 live M: M million conses built into one list that stays live,
// then twenty million more built as lists of 1,000 and dropped, as a program
// that works beside a large data set would.  Prints "live", M, the list's
// length, the wall and collector milliseconds of the whole and the
// collections: with the pacing proportional to the live data, doubling M at
// most doubles the collector's time.
void live(int32_t millions) {
  gc_clock.total = 0;
  gc_clock.count = 0;
  double t0 = now_ms();
  object *base = vs_top;
  vs_push(Cnil);
  for (int64_t i = 0, n = (int64_t)millions * 1000000; i < n; i++)
    base[0] = make_cons(small_fixnum((int32_t)(i & 1023)), base[0]);
  uint32_t check = 0;
  for (int32_t i = 0; i < 20000; i++) check += list_sum(fresh_list(1000));
  double t = now_ms() - t0;
  int64_t length = 0;
  for (object l = base[0]; l != Cnil; l = l->c.c_cdr) length++;
  vs_top = base;
  printf("live %d %lld %.1f %.1f %d %u\n", millions, (long long)length, t, gc_clock.total, gc_clock.count, check);
}

object gbc_time_symbol(void) { return make_si_ordinary("GBC-TIME"); }

void measure(const char *name, uint32_t (*work)(void), int32_t runs) {
  double best = 1e300, best_gc = 0, first = 0, first_gc = 0;
  int32_t best_ticks = 0, best_count = 0;
  uint32_t check = 0;
  for (int32_t r = 0; r < runs; r++) {
    GBC(t_contiguous);   // every run starts from a collected heap
    ifuncall(gbc_time_symbol(), 1, make_fixnum(0));
    gc_clock.total = 0;
    gc_clock.count = 0;
    double t0 = now_ms();
    check = work();
    double t = now_ms() - t0;
    int32_t ticks = fix(ifuncall(gbc_time_symbol(), 0));
    if (r == 0) {
      first = t;
      first_gc = gc_clock.total;
    }
    if (t < best) {
      best = t;
      best_gc = gc_clock.total;
      best_ticks = ticks;
      best_count = gc_clock.count;
    }
  }
  printf("%s %.3f %.3f %d %d %u %.3f %.3f\n", name, best, best_gc, best_ticks * 10, best_count, check, first,
         first_gc);
  fflush(stdout);
}

}  // namespace

int main(int argc, char **argv, char **envp) {
  char *kernel_argv[] = {argv[0], nullptr};
  lisp_boot_for_tests(1, kernel_argv, envp, __builtin_frame_address(0));
  int32_t runs = argc > 1 ? atoi(argv[1]) : 3;
  if (runs < 1) runs = 1;
  if (getenv("GC_BENCH_NOTIFY")) make_si_ordinary("*NOTIFY-GBC*")->s.s_dbind = Ct;
  if (const char *hole = getenv("GC_BENCH_HOLE"))
    ifuncall(make_si_ordinary("SET-HOLE-SIZE"), 1, make_fixnum(atoi(hole)));
  if (const char *free = getenv("GC_BENCH_PERCENT_FREE"))
    ifuncall(make_si_ordinary("ALLOCATE-GROWTH"), 5, make_ordinary("CONS"), make_fixnum(1),
             make_fixnum(1000), make_fixnum(50), make_fixnum(atoi(free)));
  if (getenv("GC_BENCH_SGC")) ifuncall(make_si_ordinary("SGC-ON"), 1, Ct);
  GBC_enter_hook = on_gc_enter;
  GBC_exit_hook = on_gc_exit;
  printf("heap %d MB maximum (%d pages of %d bytes)\n", (int)((int64_t)real_maxpage * PAGESIZE >> 20),
         real_maxpage, PAGESIZE);
  if (argc > 2 && strcmp(argv[2], "scale") == 0) {
    scale(argc > 3 ? atoi(argv[3]) : 10);
    return 0;
  }
  if (argc > 2 && strcmp(argv[2], "live") == 0) {
    live(argc > 3 ? atoi(argv[3]) : 10);
    return 0;
  }
  static const struct { const char *name; uint32_t (*work)(void); } workloads[] = {
      {"conses", conses}, {"tree", tree}, {"ring", ring}};
  for (const auto &w : workloads)
    if (argc <= 2 || strcmp(argv[2], w.name) == 0) measure(w.name, w.work, runs);
  return 0;
}
