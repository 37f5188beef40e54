// stack.cpp (initialiser init_intkernel): the integer kernel's scratch
// stack, its constants, its errors and the compaction of the stack
// (gerepile, cgiv).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

#include "bignum/intkernel_local.h"

using namespace intkernel;

extern "C" {

// A first start computes on this static block; it keeps the constants for
// ever, also after MULTIPLY-BIGNUM-STACK has replaced it as the stack.
WORLD alignas(16) uint32_t initial_int_stack[INT_INITIAL_STACK_BYTES / 4];

WORLD uintptr_t bot = reinterpret_cast<uintptr_t>(initial_int_stack);
WORLD uintptr_t top = reinterpret_cast<uintptr_t>(initial_int_stack) + INT_INITIAL_STACK_BYTES;
WORLD uintptr_t avma;          // 0 until init_intkernel
WORLD int32_t hiremainder;
WORLD int32_t in_saved_avma;
WORLD uintptr_t computation_avma;

// The growable region: address space reserved inaccessible at the same
// address in every run (between the heap window and the kernel's text),
// whose pages become accessible as the stack reaches into them, so that
// only those count against the data-size limit.  Once MULTIPLY-BIGNUM-STACK
// has made it the stack, the stack grows down into it as computations
// need, without moving, so that no number on it and no saved avma goes
// stale.  A saved world keeps the stack's bounds; the restarted process
// reserves the region again and makes the stack's pages accessible before
// anything computes (their old contents are dead by then).
constexpr uintptr_t INT_STACK_REGION = 0x58000000;
static_assert(INT_STACK_REGION >= 0x08000000ull + (unsigned long long)MAXPAGE * PAGESIZE &&
                  INT_STACK_REGION + INT_STACK_REGION_BYTES <= 0x5FF00000ull,
              "the region lies between the heap window and the kernel text");
uintptr_t int_stack_floor = INT_STACK_REGION;
// Process state: whether this process holds the reservation, and the
// lowest accessible address in it.
static bool region_reserved;
static uintptr_t region_mapped;

WORLD GEN gzero, gnil, gun, gdeux, ghalf, gi;
WORLD GEN icopy_x;

WORLD uint32_t MOST_NEGS[3] = {0x01ff0003u, 0xff000003u, 0x80000000u};
WORLD uint32_t ABS_MOST_NEGS[3] = {0x01ff0003u, 0x01000003u, 0x80000000u};

// Leading zero bits of a 4-bit value.
const uint8_t tabshi[16] = {4, 3, 2, 2, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0};

// Word index of the first component pointer of a composite number, by type
// code; 0x10000 for the types that hold none.
const int32_t lontyp[30] = {0, 0x10000, 0x10000, 1, 1, 1, 1, 2, 1, 0,
                            2, 2, 1, 1, 1, 0, 1, 1, 1, 1};

}  // extern "C"

// ---------------------------------------------------------------------------
// Errors

struct ErrorText {
  int code;
  const char *message;
};
constexpr const char *ARITHMETIC_ERROR = "Integer Arithmetic error";
constexpr ErrorText error_texts[] = {
    {INT_ERR_STACK, "Out of bignum stack space, (si::MULTIPLY-BIGNUM-STACK n) to grow"},
    {INT_ERR_DIVSS_ZERO, "Divide by zero"},
    {INT_ERR_DIVSI_ZERO, "Divide by zero"},
    {INT_ERR_DIVIS_ZERO, "Divide by zero"},
    {INT_ERR_DVMDII_ZERO, "Divide by zero"},
    {INT_ERR_MUL_OVERFLOW, "Multiply overflow"},
    {INT_ERR_MODSS_ZERO, "Mod by 0"},
};

extern "C" const char *bignum_error_message(int code) {
  for (const ErrorText &e : error_texts)
    if (e.code == code) return e.message;
  return ARITHMETIC_ERROR;
}

namespace intkernel {
// Signals.
// Gives back the space of the abandoned computation, then signals; a
// failed allocation itself never moved avma.
void signal_arithmetic_error(const char *message) {
  if (computation_avma != 0) {
    avma = computation_avma;
    computation_avma = 0;
  }
  FEerror(message, 0);
  __builtin_unreachable();
}
}  // namespace intkernel

// Signals.
extern "C" [[noreturn]] void bignum_err(int code) {
  signal_arithmetic_error(bignum_error_message(code));
}

namespace intkernel {
// Signals.
void stack_exhausted() { bignum_err(INT_ERR_STACK); }
// Signals.
void number_too_long() { bignum_err(INT_ERR_TOO_LONG); }
}  // namespace intkernel

// ---------------------------------------------------------------------------
// Allocation

// May signal.
extern "C" GEN cgeti(int32_t n) { return alloc_int(static_cast<uint32_t>(n)); }

// May signal.
extern "C" GEN cgetg(int32_t n, int32_t type) {
  return alloc_words(static_cast<uint32_t>(n), static_cast<uint32_t>(type) & 0xff);
}

static GEN make_permanent(GEN x) {
  x[0] = (x[0] & 0xff00ffffu) | REF_PERMANENT << 16;
  return x;
}

// Composite numbers keep their components as 32-bit addresses: every
// address of the scratch stack's static block lies below 4 GiB.
static void set_component(GEN x, int32_t i, GEN c) {
  x[i] = static_cast<uint32_t>(address_of(c));
}

// SYSTEM::MULTIPLY-BIGNUM-STACK, on the value stack: one fixnum argument.
SI_VS_FUNCTION(init_intkernel, "MULTIPLY-BIGNUM-STACK", siLmultiply_bignum_stack) {
  check_arg(1);
  object n = check_type_fixnum(&vs_base[0]);
  RETURN_VS1(make_fixnum(multiply_bignum_stack(fix(n))));
}

// Allocates; may signal.
extern "C" void init_intkernel(void) {
  if (avma != 0) return;
  init_intkernel_registrations();
  avma = top;
  gnil = make_permanent(cgeti(2));
  gnil[1] = 2;
  gzero = make_permanent(cgeti(2));
  gzero[1] = 2;
  gun = make_permanent(stoi(1));
  gdeux = make_permanent(stoi(2));
  ghalf = make_permanent(cgetg(3, INT_TYPE_FRACTION));
  set_component(ghalf, 1, gun);
  set_component(ghalf, 2, gdeux);
  gi = make_permanent(cgetg(3, INT_TYPE_COMPLEX));
  set_component(gi, 1, gzero);
  set_component(gi, 2, gun);
}

static uintptr_t region_top() { return INT_STACK_REGION + INT_STACK_REGION_BYTES; }

// Takes the region's address space for this process; false when the
// system will not give it at its address.
static bool reserve_region() {
  if (region_reserved) return true;
  void *p = mmap(reinterpret_cast<void *>(INT_STACK_REGION), INT_STACK_REGION_BYTES, PROT_NONE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
  if (p != reinterpret_cast<void *>(INT_STACK_REGION)) {
    if (p != MAP_FAILED) munmap(p, INT_STACK_REGION_BYTES);
    return false;
  }
  region_reserved = true;
  region_mapped = region_top();
  return true;
}

// Makes the region accessible from `low` (rounded down to a page) up;
// false when the system refuses, the region then as it was.
static bool map_region_from(uintptr_t low) {
  low &= ~static_cast<uintptr_t>(getpagesize() - 1);
  if (low >= region_mapped) return true;
  if (mprotect(reinterpret_cast<void *>(low), region_mapped - low, PROT_READ | PROT_WRITE)) return false;
  region_mapped = low;
  return true;
}

// Makes room for `bytes` more below avma: true when there is room, growing
// the stack (at least doubling it) when it is the growable region and the
// region and the system still give the space; false, changing nothing,
// otherwise.
bool intkernel::int_stack_room(uintptr_t bytes) {
  if (avma - bot >= bytes) return true;
  if (top != region_top() || avma < int_stack_floor || avma - int_stack_floor < bytes) return false;
  uintptr_t size = std::max(2 * (top - bot), top - avma + bytes);
  uintptr_t low = size > top - int_stack_floor ? int_stack_floor : top - size;
  if (!map_region_from(low) && !map_region_from(low = avma - bytes)) return false;
  bot = low;
  return true;
}

extern "C" void restore_int_stack(void) {
  if (top != region_top()) return;
  if (!reserve_region() || !map_region_from(bot)) {
    fatal("Can't map the bignum stack at %p\n", reinterpret_cast<void *>(bot));
  }
}

// Allocates; may signal.
extern "C" void *set_int_stack(int32_t nbytes) {
  size_t size = static_cast<size_t>(nbytes) & ~static_cast<size_t>(3);
  void *block = lisp_malloc(size);
  bot = reinterpret_cast<uintptr_t>(block);
  top = avma = bot + size;
  return block;
}

// Allocates; may signal.
extern "C" int32_t multiply_bignum_stack(int32_t n) {
  int64_t size = static_cast<int64_t>(n) * static_cast<int64_t>(top - bot);
  if (size > INT32_MAX || size < INT32_MIN) bignum_err(INT_ERR_TOO_LONG);
  if (n > 1) {
    // The new block first: when it cannot be had, the old one stays the
    // stack, still allocated.  A size the growable region holds is taken
    // there, and the stack grows on from it.
    void *old = reinterpret_cast<void *>(bot);
    bool old_in_region = top == region_top();
    uintptr_t low = (region_top() - static_cast<uintptr_t>(size)) & ~uintptr_t{3};
    if (static_cast<uintptr_t>(size) <= region_top() - int_stack_floor && reserve_region() &&
        map_region_from(low)) {
      top = avma = region_top();
      bot = low;
    } else {
      set_int_stack(static_cast<int32_t>(size));
    }
    if (old != initial_int_stack && !old_in_region) lisp_free(old);
  }
  in_saved_avma = 0;
  return static_cast<int32_t>(size);
}

// ---------------------------------------------------------------------------
// Compaction

// May signal.
// Relocates the component pointers of the numbers in [from, end), which were
// moved up by d bytes from the block [kept_low, kept_high).
static void relocate_components(uintptr_t from, uintptr_t end, uintptr_t kept_low,
                                uintptr_t kept_high, uintptr_t d) {
  while (from < end) {
    GEN x = as_gen(from);
    int32_t type = static_cast<int32_t>(x[0] >> 24);
    int32_t n = lg(x);
    int32_t first = type < 30 ? lontyp[type] : 0x10000;
    int32_t limit = n;
    if (type == INT_TYPE_POLYNOMIAL) limit = lgef(x) > n ? 0 : lgef(x);
    for (int32_t i = first; i < limit; i++) {
      uintptr_t c = x[i];
      if (c >= kept_low && c < kept_high) x[i] = static_cast<uint32_t>(c + d);
      else if (c >= kept_high && c < kept_high + d) bignum_err(INT_ERR_GEREPILE);
    }
    from += static_cast<uintptr_t>(n > 0 ? n : 1) * 4;
  }
}

// May signal.
extern "C" GEN gerepile(uintptr_t av, uintptr_t tetpil, GEN q) {
  if (av <= tetpil) return q;
  uintptr_t d = av - tetpil;
  uintptr_t low = avma;
  std::memmove(reinterpret_cast<void *>(low + d), reinterpret_cast<void *>(low), tetpil - low);
  relocate_components(low + d, av, low, tetpil, d);
  avma = low + d;
  uintptr_t qa = address_of(q);
  if (q == nullptr || (qa >= low && qa < tetpil)) return as_gen(qa + (d & ~static_cast<uintptr_t>(3)));
  return q;
}

extern "C" void cgiv(GEN x) {
  uint32_t ref = (x[0] >> 16) & 0xff;
  if (ref == REF_PERMANENT) return;
  if (address_of(x) == avma && ref <= 1) {
    uintptr_t p = avma + static_cast<uintptr_t>(lg(x)) * 4;
    while (p < top && ((as_gen(p)[0] >> 16) & 0xff) == 0)
      p += static_cast<uintptr_t>(lg(as_gen(p))) * 4;
    avma = p;
    return;
  }
  x[0] -= 1u << 16;
}
