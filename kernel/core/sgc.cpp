// sgc.cpp: the stratified collector's page flags, as the allocators see them.
#include "core/kernel.h"

WORLD int sgc_enabled;

// Pages the core gains while the stratified collector is on start writable.
extern "C" void sgc_flag_new_pages(char *from, int32_t n) {}

// Buffers that native code writes directly are never write-protected.
extern "C" void perm_writable(char *p, int32_t n) {}

WORLD int sgc_fault_count;

extern "C" void sgc_quit(void) { sgc_enabled = 0; }
