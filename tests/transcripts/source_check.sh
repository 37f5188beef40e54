#!/bin/bash
# The source check: a tree without faults passes; each kind of local
# declaration, a repeated header declaration, a numeric signal level, an
# upward include, an include of another folder's private header, a
# declaration in another folder's header than its definition's and an
# extern "C" function nothing calls (unless the list of entries kept for
# loaded code names it) fail the build, naming the file and line.
set -u
check="$(cd "$(dirname "$0")/../.." && pwd)/tools/check-sources.py"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
python=$(python3 -c 'import sys; print(sys.executable)')

verdict() {   # verdict NAME EXPECTED-STATUS PATTERN: the check of the tree NAME
  out=$("$python" "$check" --root "$dir/$1" 2>&1)
  status=$?
  if [ $status -ne "$2" ] || ! grep -q -- "$3" <<<"$out"; then
    echo "$1: status $status, output: $out"
    fail=1
  fi
}

run() {   # run NAME EXPECTED-STATUS PATTERN FILE TEXT
  rm -rf "$dir/$1"
  mkdir -p "$dir/$1/kernel/core" "$dir/$1/kernel/types" "$dir/$1/kernel/interp" "$dir/$1/kernel/start" \
    "$dir/$1/kernel/host" "$dir/$1/kernel/image" "$dir/$1/include"
  printf 'void make_cons(void);\n' > "$dir/$1/include/cmpinclude.h"
  printf '%s\n' "$5" > "$dir/$1/$4"
  verdict "$1" "$2" "$3"
}

run good 0 '' kernel/core/unit.cpp '
#include "core/core.h"
static int helper(int x);
extern "C" int defined(int x) { return helper(x); }
extern "C" const char version[] = "1";
WORLD void (*hook)(void);
static int helper(int x) { signals_allowed = sig_none; return x; }
// extern "C" void in_a_comment(void);
static const char *text = "extern int in_a_string;";'
run prototype 1 'unit.cpp:2: a local prototype of other' kernel/core/unit.cpp '
object other(object x);'
run extern-c 1 'unit.cpp:1: a local extern declaration' kernel/core/unit.cpp 'extern "C" void init_other(void);'
run block 1 'unit.cpp:2: a local prototype of inner' kernel/core/unit.cpp 'extern "C" {
int inner(int);
}'
run variable 1 'unit.cpp:1: a local extern declaration' kernel/core/unit.cpp 'void f(void) { extern int counter; counter++; }'
run level 1 'unit.cpp:1: a signal level as a number' kernel/core/unit.cpp 'void f(void) { signals_allowed = 4; }'
run repeated 1 'kernel/core/area.h:2: make_cons is already declared at include/cmpinclude.h:1' kernel/core/area.h '#pragma once
void make_cons(void);'
run upward 1 'kernel/types/unit.cpp:2: types/ may not include start/' kernel/types/unit.cpp '#include "core/core.h"
#include "start/start.h"'
run host-up 1 'kernel/host/unit.cpp:2: host/ may not include image/' kernel/host/unit.cpp '#include "core/gc.h"
#include "image/fasl.h"'
run private 1 'kernel/core/unit.cpp:1: interp/eval.h is private to interp/' kernel/core/unit.cpp '#include "interp/eval.h"'
entries() {   # entries NAME EXPECTED-STATUS PATTERN LIST
  rm -rf "$dir/$1"
  mkdir -p "$dir/$1/kernel/core" "$dir/$1/kernel/io" "$dir/$1/include" "$dir/$1/tools"
  printf 'void kept(void);\nvoid used(void);\n' > "$dir/$1/include/cmpinclude.h"
  printf '#include "core/core.h"\nextern "C" void kept(void) {}\nextern "C" void used(void) {}\n' \
    > "$dir/$1/kernel/core/unit.cpp"
  printf '#include "core/core.h"\nstatic void f(void) { used(); }\n' > "$dir/$1/kernel/io/user.cpp"
  printf '%s\n' "$4" > "$dir/$1/tools/loaded-entries.list"
  verdict "$1" "$2" "$3"
}
placed() {   # placed NAME EXPECTED-STATUS PATTERN HEADER: other() defined in types/
  rm -rf "$dir/$1"
  mkdir -p "$dir/$1/kernel/core" "$dir/$1/kernel/types" "$dir/$1/include"
  printf 'void make_cons(void);\n' > "$dir/$1/include/cmpinclude.h"
  printf '#pragma once\nint other(void);\n' > "$dir/$1/$4"
  printf '#include "types/types.h"\nint other(void) { return 0; }\nWORLD int counter;\n' \
    > "$dir/$1/kernel/types/unit.cpp"
  verdict "$1" "$2" "$3"
}
placed placed-home 0 '' kernel/types/types.h
placed placed-away 1 'kernel/core/core.h:2: other is defined in types/' kernel/core/core.h

entries kept 0 '' '# kept for loaded code
kept'
entries uncalled 1 'kernel/core/unit.cpp:2: kept is called by nothing' ''
entries called 1 'loaded-entries.list:2: used has callers' 'kept
used'
entries absent 1 'loaded-entries.list:2: gone is no extern "C" function' 'kept
gone'
run downward 0 '' kernel/interp/unit.cpp '#include "core/core.h"
#include "interp/eval.h"
#include "types/types.h"'
exit $fail
