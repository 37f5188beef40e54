// interp.h: what the rest of the kernel calls of the interpreter: the
// evaluation of a form, in the current lexical environment or in a null one.
#pragma once

#include "core/core.h"

extern "C" {

void eval(object form);                 // values left between vs_base and vs_top
object ieval(object form);               // first value; stack restored
object Ieval(object form);               // values moved into fcall
object ieval_top(object form);           // ieval in a null lexical environment

// The indicator under which a macro's print format is kept.
extern object sSpretty_print_format;

}  // extern "C"
