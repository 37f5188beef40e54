// fatal.cpp: how the kernel fails on a broken invariant.  A state no input
// can make (damaged memory, a kernel bug) ends here; a failure a user can
// cause is an ordinary Lisp error (FEerror and its kin), never one of these.
//
//   error(reason)          while Lisp can run: the first time, while the catch
//                          is armed, the Lisp error "Caught fatal error [memory
//                          may be damaged]", so that the user can still save;
//                          otherwise unrecoverable(reason).
//   unrecoverable(reason)  where no Lisp can run (before the heap exists, the
//                          catch spent): "Unrecoverable error: REASON." on
//                          standard output, then abort.
//   fatal(format, ...)     the failures of start-up and of the executable that
//                          are reported on standard error with exit status 1
//                          (a heap that cannot be reserved, a damaged saved
//                          world, a failed write of an image, a tag fault).
//   kernel_assert(cond)    (core.h) an invariant checked in the checked build
//                          and free in the release build; it fails through
//                          fatal with the file and line.
#include "core/core.h"
#include "core/gc.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

// 1: the next fatal error becomes a Lisp error; -1 once that has happened
// (RESET-STACK-LIMITS re-arms it); 0 or less: every fatal error aborts.
WORLD int catch_fatal = 1;

extern "C" void unrecoverable(const char *reason) {
  printf("\nUnrecoverable error: %s.\n", reason);
  fflush(stdout);
  abort();
}

extern "C" void error(const char *reason) {
  if (catch_fatal > 0 && interrupt_enable) {
    catch_fatal = -1;
    open_stack_margins();
    if (sgc_enabled) sgc_quit();
    if (!sgc_enabled) install_segmentation_catcher();
    FEerror("Caught fatal error [memory may be damaged]", 0);
  }
  unrecoverable(reason);
}

extern "C" void fatal(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  vfprintf(stderr, format, ap);
  va_end(ap);
  exit(1);
}

extern "C" void kernel_assert_failed(const char *what, const char *file, int line) {
  fatal("%s:%d: kernel assertion failed: %s\n", file, line, what);
}

#ifdef TARVI_CHECKED_ACCESSORS
// A checked accessor met an object of another type: a kernel bug, reported
// with the place and the types the accessor accepts, and ended at once.
extern "C" void tarvi_tag_fault(object x, uint32_t accepted, const char *file, int line) {
  char types[t_end * 6 + 1];
  size_t n = 0;
  types[0] = 0;
  for (int t = t_start; t < t_end; t++)
    if ((accepted >> t) & 1) n += (size_t)snprintf(types + n, sizeof types - n, "%s%d", n ? " or " : "", t);
  if (x == OBJNULL) fatal("%s:%d: a null object where type %s was expected\n", file, line, types);
  fatal("%s:%d: an object of type %d at %p where type %s was expected\n", file, line, (int)type_of(x),
        (void *)x, types);
}
#endif
