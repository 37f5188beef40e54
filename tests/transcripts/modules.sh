#!/usr/bin/env bash
# A hand-written compiled module loads with LOAD, its data vector appended
# in either form or in the sibling data file; its functions call the C
# library and FORMAT, take optional and keyword arguments, are called
# through fast links, and still run in a world saved after the load.
set -u
tarvi=$1
. "$(dirname "$0")/../modules/helpers.sh"
. "$(dirname "$0")/expect.bash"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
expect() { [ "$2" == "$3" ] || fail "$1: expected [$2], got [$3]"; }

compile "$src/hello.c" "$dir/hello-code.o"
"$root/tools/check-module-symbols" "$(dirname "$tarvi")/tarvi-kernel" "$root/tools/c-exports.list" \
  "$dir/hello-code.o" || fail "the module's undefined names are not all exported"

calls='(list (hello-sin 0) (hello-kw 1) (hello-kw 1 5) (hello-kw 1 5 :c 7) (hello-format 1 "b") (hello-copy "copied") (hello-zeros))'
results='(0.0 (1 2 3) (1 5 3) (1 5 7) "1-b" "copied" 0)'

mkdir "$dir/fasd" "$dir/text" "$dir/sibling"
fasd_data "$HELLO_DATA" "$dir/hello.fasd"
cat "$dir/hello-code.o" "$dir/hello.fasd" >"$dir/fasd/hello.o"
text_data "$HELLO_DATA" "$dir/hello.text"
cat "$dir/hello-code.o" "$dir/hello.text" >"$dir/text/hello.o"
cp "$dir/hello-code.o" "$dir/sibling/hello.o"
cp "$dir/hello.text" "$dir/sibling/hello.data"
printf '(this source must not be read)\n' >"$dir/fasd/hello.lsp"

for form in fasd text sibling; do
  out=$(cd "$dir/$form" && printf '(integerp (load "hello" :verbose nil))\n%s\n' "$calls" | "$tarvi" 2>&1 | sed 's/^>*start address -T [0-9a-f]* //' | repl_output)
  expect "$form load" "T
$results" "$out"
done

# The messages, a code size for the result, and the object found before
# the source.
out=$(cd "$dir/fasd" && printf '(setq n (load "hello"))\n(and (integerp n) (> n 0))\n' | "$tarvi" 2>&1 |
      sed 's/^>*start address -T [0-9a-f]* //' | repl_output | sed 's/^[0-9][0-9]*$/SIZE/')
expect "messages" "Loading hello.o
Finished loading hello.o
SIZE
T" "$out"

# The first call through a link cell patches it: the link array grows by
# one, and later calls leave it alone.
out=$(cd "$dir/fasd" && printf '(load "hello" :verbose nil)\n(setq n (length *link-array*))\n(hello-format 1 2)\n(- (length *link-array*) n)\n(hello-format 3 4)\n(- (length *link-array*) n)\n' |
      "$tarvi" 2>&1 | repl_output | tail -4)
link_grew=$(echo "$out" | sed -n 2p)
[ "$link_grew" != "0" ] || fail "the call through the link cell was not linked: $out"
expect "fast link kept" "$link_grew" "$(echo "$out" | sed -n 4p)"
expect "linked call" '"3-4"' "$(echo "$out" | sed -n 3p)"

# A world saved after the load runs the module without loading it again.
out=$(cd "$dir/fasd" && printf '(load "hello" :verbose nil)\n(hello-format 0 0)\n(si::save-system "%s/w")\n' "$dir" | "$tarvi" 2>&1)
[ -x "$dir/w" ] || fail "no saved world: $out"
for i in 1 2; do
  out=$(cd / && printf '%s\n*hello-loaded*\n' "$calls" | "$dir/w" 2>&1 | repl_output)
  expect "saved world run $i" "$results
T" "$out"
done

# Objects compiled with debugging information load too.
mkdir "$dir/debug"
compile "$src/hello.c" "$dir/debug/hello-code.o" -g
cat "$dir/debug/hello-code.o" "$dir/hello.fasd" >"$dir/debug/hello.o"
out=$(cd "$dir/debug" && printf '(integerp (load "hello" :verbose nil))\n(hello-kw 2 4 :c 9)\n' | "$tarvi" 2>&1 | sed 's/^>*start address -T [0-9a-f]* //' | repl_output)
expect "debug object" 'T
(2 4 9)' "$out"

# A section table at an offset that is no multiple of 8 is read as well,
# and so is the object tcc makes (it puts its table there), when tcc is
# installed: HELLO-KW too, whose va_arg tcc turns into a call of a helper
# of its own library, which the executable defines.
mkdir "$dir/moved"
cp "$dir/fasd/hello.o" "$dir/moved/hello.o"
python3 "$src/elfpatch.py" "$dir/moved/hello.o" table-moved || fail "cannot move the section table"
out=$(cd "$dir/moved" && printf '(integerp (load "hello" :verbose nil))\n%s\n' "$calls" | "$tarvi" 2>&1 | repl_output)
expect "moved table" "T
$results" "$out"
if command -v tcc >/dev/null; then
  mkdir "$dir/tcc"
  tcc -c -w -DVOL=volatile -I"$root/include" "$src/hello.c" -o "$dir/tcc/hello-code.o" || fail "tcc failed"
  cat "$dir/tcc/hello-code.o" "$dir/hello.fasd" >"$dir/tcc/hello.o"
  out=$(cd "$dir/tcc" && printf '(integerp (load "hello" :verbose nil))\n%s\n' "$calls" | "$tarvi" 2>&1 | repl_output)
  expect "tcc object" "T
$results" "$out"
fi
exit 0
