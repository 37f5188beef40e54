// growth.h: the heap's growth policy (growth.cpp), for the allocators and
// the collector: the room the heap has left, the step each storage may
// take before it collects again, and the sizes a collection leaves.
#pragma once

#include "core/core.h"

extern "C" {

// Until *IGNORE-MAXIMUM-PAGES* exists (early start-up) limits are ignored;
// while it is NIL they are the user's and stay put.
static inline bool ignore_maximum_pages(void) {
  return sSAignore_maximum_pagesA == OBJNULL || as_symbol(sSAignore_maximum_pagesA)->s_dbind != Cnil;
}
void pages_ran_out(void);                  // the pages ran out: limits become hard
void restore_ignore_maximum_pages(void);   // before an exhaustion report

// The room.  pages_left: the pages left for the heap to grow into with
// `hole` pages kept for the hole: what the memory holds above heap_end,
// less the relocatable area counted twice (a relocating collection copies
// it) and the 1/32 kept back for the mark table.  available_pages: what
// ordinary growth may take, with the hole the user asked for and the
// emergency pages held back.
int32_t pages_left(int32_t hole);
int32_t available_pages(void);
void give_emergency_pages(struct typemanager *tm);   // to the exhaustion report of the manager

// The steps.
int32_t growth_pages(const struct typemanager *tm, int64_t live, int64_t all_share);
// The fixed part of every growth step: 1/16 of the heap's maximum (1/64 in
// the stratified mode).
int64_t fixed_step_pages(void);
int64_t live_pages_total(void);
int64_t cell_step_estimate(void);          // the cell managers' next step, in pages
int64_t relocatable_step_base(int64_t all_live, int64_t used);
int64_t relocatable_fixed_pages(void);     // the fixed part of the relocatable area's step

// The cell managers' shared limit.
int64_t shared_room(void);                 // fresh pages it still allows (MAXPAGE when none applies)
int64_t cell_room(void);                   // the same, at least 0; -1: no shared limit
void widen_shared_limit(int64_t d);        // room for d pages more of the cells (ALLOCATE)

// The allocators' decisions.
bool collect_for(struct typemanager *tm);  // allocates; collect, true when still exhausted
void leave_step_after_exhaustion(struct typemanager *tm);

// The sizes a collection leaves.
void size_managers_after_collection(int64_t all_live);
void size_blocks_after_collection(int64_t all_live, bool relocated, bool contiguous);   // allocates
void size_young_bodies(void);              // after a relocating one in the stratified mode
int32_t hole_after_collection(int32_t wanted, bool for_blocks);
bool hole_short_of_step(void);             // a collection for cells should widen the hole
int32_t relocation_half(int32_t hole);     // the area's pages after a relocation leaving that hole
bool relocation_fits(void);                // room for a relocating collection's copy

}  // extern "C"
