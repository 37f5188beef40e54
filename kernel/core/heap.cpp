// heap.cpp: the Lisp heap window and its pseudo-break.
//
// All Lisp memory lives in one fixed window [DBEGIN, DBEGIN + MAXPAGE pages)
// reserved first thing at start-up, so object addresses are the same in every
// run and a saved world can be mapped back where it was.  The window is
// reserved inaccessible; the break of the heap is emulated inside it by
// making pages accessible as the core grows.  Page 0 stays a guard page.
#include "core/core.h"
#include "host/host.h"
#include "types/types.h"

#include <errno.h>
#include <stdlib.h>
#include <sys/mman.h>

#ifndef MAP_FIXED_NOREPLACE
#define MAP_FIXED_NOREPLACE 0x100000
#endif

static_assert((MAXPAGE & (MAXPAGE - 1)) == 0, "MAXPAGE is a power of two");
static_assert(0x08000000ull + (unsigned long long)MAXPAGE * PAGESIZE <= 0x5FF00000ull,
              "the heap window ends below the kernel text");

// The process's state flags, which the heap, the collector, the signals and
// the image writer read (core.h).
WORLD int initflag, saving_system, GBC_enable, interrupt_enable;

// Process state, not world state: the window is reserved anew at each start.
char *heap_window_end;
static char *pseudo_brk;

// The accessible part of the window ends at the first 2 MB boundary at or
// past the break, and the window asks the system for huge pages: memory
// the heap grows into then comes 2 MB at a time, with one fault where there
// were 512 (each costs tens of microseconds on a virtual machine), and a
// walk over a large heap misses the address translation cache less.
constexpr uintptr_t HUGE_PAGE = (uintptr_t)2 << 20;
static char *accessible_end;

static char *huge_page_end(char *p) {
  char *e = (char *)(((uintptr_t)p + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1));
  return e < heap_window_end ? e : heap_window_end;
}

extern "C" void reserve_heap(void) {
  if (heap_window_end) return;
  size_t size = (size_t)MAXPAGE * PAGESIZE;
  void *p = mmap(DBEGIN, size, PROT_NONE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
  if (p != (void *)DBEGIN) {
    fatal("Can't reserve the Lisp heap at %p: errno %d\n", (void *)DBEGIN, p == MAP_FAILED ? errno : EEXIST);
  }
  heap_window_end = DBEGIN + size;
  pseudo_brk = accessible_end = DBEGIN + PAGESIZE;
  madvise(DBEGIN, size, MADV_HUGEPAGE);   // a hint: without it the heap has small pages
}

extern "C" char *heap_brk(void) { return pseudo_brk; }

// Move the pseudo-break.  Growing makes the pages readable, writable and
// executable (compiled code is loaded into the heap), up to the next 2 MB
// boundary; shrinking gives the memory back and makes the pages past that
// boundary inaccessible again.
extern "C" int heap_set_brk(char *new_brk) {
  if (new_brk < DBEGIN + PAGESIZE || new_brk > heap_window_end ||
      ((uintptr_t)new_brk & (PAGESIZE - 1)))
    return -1;
  char *end = huge_page_end(new_brk);
  if (new_brk < pseudo_brk) madvise(new_brk, pseudo_brk - new_brk, MADV_DONTNEED);
  if (end > accessible_end) {
    if (mprotect(accessible_end, end - accessible_end, PROT_READ | PROT_WRITE | PROT_EXEC)) return -1;
  } else if (end < accessible_end) {
    if (mprotect(end, accessible_end - end, PROT_NONE)) return -1;
  }
  accessible_end = end;
  pseudo_brk = new_brk;
  return 0;
}

// A restored world brings its pages mapped from the file; the break resumes
// where the saved core ended.
extern "C" void heap_adopt_brk(char *brk) { pseudo_brk = accessible_end = brk; }
