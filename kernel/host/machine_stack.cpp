// machine_stack.cpp: the machine stack the Lisp runs on.
//
// The collector takes every word of the machine stack that points into the
// heap for a reference.  Stale words are unavoidable there: padding and
// unused slots of long-lived frames keep whatever ran at that depth before.
// The worst of them are stack addresses whose upper half a 32-bit store
// later overwrote with zeros: what is left is the address's lower half,
// which on the process's own stack (placed at random by the system) lies in
// the heap's window one time in thirty for a heap of 120 MB.  Such a word
// points at whatever the heap puts there later, and keeps a whole list
// alive when it falls on one of its conses.
//
// So the Lisp runs on a stack of its own, mapped where the lower halves of
// all its addresses lie above 2 GiB: never inside the heap's window (below
// the kernel's text) and, read as an address, off the heap for
// NULL_OR_ON_C_STACK too.  The upper half stays as random as the system
// made it, and the lower half keeps the randomness the room allows.
#include "host/host.h"

#include <stdint.h>
#include <sys/mman.h>

namespace {

constexpr uintptr_t FOUR_GIB = (uintptr_t)1 << 32;
constexpr uintptr_t LOWER_HALF_FLOOR = (uintptr_t)1 << 31;
constexpr uintptr_t PAGE = 4096;
// Beyond the stack's size: the first frames of the Lisp, and a page above
// them, which the collector reads a little into.
constexpr uintptr_t HEADROOM = 64 << 10, ABOVE = PAGE;
// The largest stack that fits between the floor and 4 GiB, with room to
// place it at random.
constexpr uintptr_t LARGEST = FOUR_GIB - LOWER_HALF_FLOOR - (256u << 20);

// A stack of len bytes whose addresses' lower halves all lie at or above
// LOWER_HALF_FLOOR, or null.  It is a grows-down mapping, so that the
// data-size limit, which the heap's size follows, does not count it.
char *map_stack(uintptr_t len) {
  // Reserve 4 GiB and the stack, which holds one place of every lower half,
  // then keep only the stack there.
  uintptr_t span = FOUR_GIB + len;
  void *r = mmap(nullptr, span, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (r == MAP_FAILED) return nullptr;
  uintptr_t start = (uintptr_t)r;
  uintptr_t jitter = (start % (FOUR_GIB - LOWER_HALF_FLOOR - len)) & ~(PAGE - 1);
  uintptr_t lo = (start & ~(FOUR_GIB - 1)) + LOWER_HALF_FLOOR + jitter;
  if (lo < start) lo += FOUR_GIB;
  if (lo > start) munmap(r, lo - start);
  if (start + span > lo + len) munmap((void *)(lo + len), start + span - (lo + len));
  void *s = mmap((void *)lo, len, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED | MAP_GROWSDOWN | MAP_STACK, -1, 0);
  if (s == MAP_FAILED) {
    munmap((void *)lo, len);
    return nullptr;
  }
  return (char *)s;
}

// Call f(argc, argv, envp) with the stack pointer at top, 16-byte aligned,
// and come back to the caller's stack.  rbx, saved by every callee, holds
// the caller's stack pointer across the call; every register a callee may
// change is named as changed.
int call_on_stack(char *top, int (*f)(int, char **, char **), int argc, char **argv, char **envp) {
  int r;
  __asm__ volatile(
      "mov %%rsp, %%rbx\n\t"
      "mov %[top], %%rsp\n\t"
      "call *%[f]\n\t"
      "mov %%rbx, %%rsp"
      : "=a"(r), "+D"(argc), "+S"(argv), "+d"(envp)
      : [top] "r"(top), [f] "r"(f)
      : "rbx", "rcx", "r8", "r9", "r10", "r11", "memory", "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4",
        "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "st",
        "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)");
  return r;
}

}  // namespace

extern "C" int run_on_machine_stack(int (*f)(int, char **, char **), int argc, char **argv, char **envp) {
  uintptr_t size = (uintptr_t)raise_stack_limit();
  uintptr_t len = (size + HEADROOM + ABOVE + PAGE - 1) & ~(PAGE - 1);
  char *stack = len <= LARGEST ? map_stack(len) : nullptr;
  if (!stack) return f(argc, argv, envp);   // the process's own stack still works
  int r = call_on_stack(stack + len - ABOVE, f, argc, argv, envp);
  munmap(stack, len);
  return r;
}
