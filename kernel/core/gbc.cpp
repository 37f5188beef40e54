// gbc.cpp: the collector's interface.
//
// Until the mark-and-sweep collector exists a "collection" reclaims nothing:
// the allocators then find the manager exhausted and grow.  The one thing a
// collection must still do is give the heap a new hole when the hole is
// used up, which normally happens by moving the relocatable area up.  Here
// the old area simply stays where it is, with every body in it, and becomes
// part of the static heap; a fresh area is laid out above a new hole.
#include "core/kernel.h"

#include <string.h>

enum { MARK_ORIGIN_MAX = 300 };

WORLD object *mark_origin[MARK_ORIGIN_MAX];
WORLD int32_t mark_origin_max;

extern "C" void enter_mark_origin(object *p) {
  if (mark_origin_max >= MARK_ORIGIN_MAX) error("too many mark origins");
  mark_origin[mark_origin_max++] = p;
}

static void new_hole_and_area(void) {
  for (char *p = heap_end; p < rb_end; p += PAGESIZE) type_map[page(p)] = t_other;
  heap_end = rb_end;
  rb_start = rb_pointer = heap_end + (intptr_t)holepage * PAGESIZE;
  rb_end = rb_start + (intptr_t)nrbpage * PAGESIZE;
  rb_limit = rb_end - 1024;
  alloc_page(-(holepage + nrbpage));
}

extern "C" void GBC(enum type t) {
  if (!GBC_enable) error("GBC is not enabled");
  if (t == t_relocatable || t == t_contiguous) {
    // A hole too small for the request that led here needs a new one.
    if (holepage > (int32_t)((rb_start - heap_end) / PAGESIZE)) new_hole_and_area();
  }
}
