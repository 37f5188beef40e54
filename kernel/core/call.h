// call.h: calls into functions of every kind with their arguments in C
// (call.cpp), and the fast links of compiled code with the value registers
// beside them (link.cpp).  funcall and its kin, which compiled code calls
// too, are in cmpinclude.h.
#pragma once

#include "core/core.h"

extern "C" {

typedef uintptr_t word;
object c_apply_n(native_fn f, int n, word *args);   // a native entry on n words (link.cpp)
// The calls of call.cpp that leave the values in fcall, and those of a
// native entry that a link descriptor describes; each allocates and may
// signal.
object IapplyVector(object fun, int n, object *args);   // fun on n objects: its first value
object Ifuncall_n(object fun, int n, ...);             // the same on n C arguments
object Iinvoke_c_function_from_value_stack(native_fn f, int32_t argd);   // f on the stack's arguments
object Iapply_ap(native_fn f, word *args);            // f on VFUN_NARGS words, untyped

// Fast links and the value registers.
void link_cell(void **cell, void *entry);   // allocates; may signal
object Ivs_values(void);
extern int Rset;
extern object MVloc[10];
void init_links(void);

}  // extern "C"

// A history entry with an explicit base.
#define ihs_push_base(fn, base) do { ihs_check; ++ihs_top; ihs_top->ihs_function = (fn); \
    ihs_top->ihs_base = (base); } while (0)
