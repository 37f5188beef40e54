// gc.h: the collector and the stratified collector, for the units that
// manage the heap.
#pragma once

#include "core/core.h"
#include "host/host.h"
#include "types/types.h"

extern "C" {

// Stratified-collector page flags, one byte per page.
enum { SGC_WRITABLE = 1, SGC_PAGE = 2, SGC_PERM_WRITABLE = 4 };
extern unsigned char sgc_type_map[MAXPAGE];
extern int sgc_enabled;
extern char *old_rb_start;
extern int32_t first_protectable_page;

static inline bool sgc_page_writable(int32_t pg) {
  return (sgc_type_map[pg] & (SGC_WRITABLE | SGC_PERM_WRITABLE)) != 0;
}

int sgc_start(void);
void sgc_quit(void);
void make_writable(int32_t first, int32_t end);
void sgc_flag_new_pages(char *from, int32_t n);
extern int sgc_fault_count;

// The collector.
extern int32_t gc_time;
extern object sSAnotify_gbcA, sSAgbc_messageA;
void gc_stress_setup(void);             // reads TARVI_GC_STRESS
void gc_stress_tick(void);

}

