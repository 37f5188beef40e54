// call.h: calls into functions of every kind with their arguments in C
// (call.cpp), and the fast links of compiled code with the value registers
// beside them (link.cpp).  funcall and its kin, which compiled code calls
// too, are in cmpinclude.h.
#pragma once

#include "core/core.h"

extern "C" {

typedef uintptr_t word;
object c_apply_n(native_fn f, int n, word *args);
object IapplyVector(object fun, int n, object *args);
object Iinvoke_c_function_from_value_stack(native_fn f, int32_t argd);
object Ifuncall_n(object fun, int n, ...);
object Iapply_ap(native_fn f, word *args);
// The calls of a function object already found, by its kind.
void quick_call_sfun(object fun);
void call_vfun(object fun);
object fcalln_general(object *args);
object fcalln_vfun(object *args);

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
