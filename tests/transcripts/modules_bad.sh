#!/usr/bin/env bash
# Object files the loader must refuse or only half accept: each refusal is
# a Lisp error naming the file, before any of the module is callable, and
# the session goes on.  Also the first load in a world without the
# executable's symbol table, and a call to a C function the executable
# lacks.
set -u
tarvi=$1
kernel=$(dirname "$tarvi")/tarvi-kernel
. "$(dirname "$0")/../modules/helpers.sh"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
expect() { local want=$2; fit_fast_links want; [ "$want" == "$3" ] || fail "$1: expected [$want], got [$3]"; }
. "$(dirname "$0")/expect.bash"
strip_address() { sed 's/>*start address -T [0-9a-f]* //' | repl_output; }

compile "$src/hello.c" "$dir/hello-code.o"
fasd_data "$HELLO_DATA" "$dir/hello.fasd"
cat "$dir/hello-code.o" "$dir/hello.fasd" >"$dir/good.o"

# bad NAME DAMAGE MESSAGE: the damaged copy of the good module is refused.
bad() {
  local f="$dir/$1.o"
  cp "$dir/good.o" "$f"
  case $2 in
    truncate) head -c 200 "$dir/good.o" >"$f" ;;
    *) python3 "$src/elfpatch.py" "$f" "$2" || fail "$1: cannot damage the object" ;;
  esac
  local out
  out=$(printf '(load "%s" :verbose nil)\n(fboundp (quote hello-sin))\n(+ 1 2)\n' "$f" | "$tarvi" 2>&1 | strip_address)
  echo "$out" | grep -qF "Error: $3" || fail "$1: no error [$3]: $out"
  echo "$out" | grep -qF "$f" || fail "$1: the error does not name the file: $out"
  expect "$1 leaves nothing callable" $'NIL\n3' "$(echo "$out" | tail -2)"
}

bad truncated truncate "Bad ELF file in"
bad foreign machine "Bad ELF file in"
bad corrupt shoff "Bad ELF file in"
bad unknown-reloc reloc-type "Unsupported ELF type 99 in"
bad out-of-range reloc-range "Relocation overflow (R_X86_64_32"
bad lying-count vector-count "Bad fasd stream"
bad lying-length vector-length "Unexpected end of file"

text_data "$HELLO_DATA" "$dir/hello.text"
head -c -3 "$dir/hello.text" >"$dir/short.text"
cat "$dir/hello-code.o" "$dir/short.text" >"$dir/unclosed.o"
out=$(printf '(load "%s" :verbose nil)\n(fboundp (quote hello-sin))\n' "$dir/unclosed.o" | "$tarvi" 2>&1 | strip_address)
echo "$out" | grep -q '^Error' || fail "an unclosed text vector loaded: $out"
expect "unclosed text vector" NIL "$(echo "$out" | tail -1)"

# Thread-local data cannot be placed.
compile "$src/tls.c" "$dir/tls-code.o"
text_data '#(nil (si::%init . #((si::mf (quote tls-get) 0))))' "$dir/tls.text"
cat "$dir/tls-code.o" "$dir/tls.text" >"$dir/tls.o"
out=$(printf '(load "%s" :verbose nil)\n(fboundp (quote tls-get))\n' "$dir/tls.o" | "$tarvi" 2>&1 | strip_address)
echo "$out" | grep -qF "Error: Unsupported ELF type R_X86_64_TPOFF32 in $dir/tls.o" || fail "thread-local data: $out"

# A C function the executable lacks: reported at load, an error at the call.
compile "$src/undef.c" "$dir/undef-code.o"
"$root/tools/check-module-symbols" "$kernel" "$root/tools/c-exports.list" "$dir/undef-code.o" 2>/dev/null &&
  fail "the build check let no_such_fn through"
text_data '#(nil (si::%init . #((si::mf (quote undef-call) 0))))' "$dir/undef.text"
cat "$dir/undef-code.o" "$dir/undef.text" >"$dir/undef.o"
out=$(printf '(integerp (load "%s" :verbose nil))\n(undef-call)\n(+ 1 2)\n' "$dir/undef.o" | "$tarvi" 2>&1 | strip_address)
expect "undefined C function" 'symbol "no_such_fn" is not in base image'"
T
Error: C function no_such_fn is not in the base image
Fast links are on: do (si::use-fast-links nil) for debugging
3" "$(echo "$out" | grep -v -e '^Error signalled by' -e '^Broken at')"

# A world without the symbol table builds it at the first load only.
out=$(cd "$dir" && printf '(integerp (load "good" :verbose nil))\n(integerp (load "good" :verbose nil))\n(hello-kw 1 2 :c 3)\n' |
      "$kernel" 2>&1 | strip_address | grep -v '^Initializing\|^loading')
expect "first load builds the table" "Building symbol table for $kernel ..
T
T
(1 2 3)" "$out"
ls "$dir" | grep -q '^rsym' && fail "the symbol file was left behind"
exit 0
