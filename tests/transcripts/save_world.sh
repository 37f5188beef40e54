#!/usr/bin/env bash
# A saved world resumes with its symbols, values and property lists, can be
# saved again, and a failed save leaves nothing behind.
set -u
tarvi=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
. "$(dirname "$0")/expect.bash"

expect() {   # expect NAME EXPECTED ACTUAL
  local want=$2
  fit_fast_links want
  [ "$want" == "$3" ] || fail "$1: expected [$want], got [$3]"
}

# values WORLD: runs WORLD on this standard input and prints what it printed
# without the banner, the prompts and the empty lines around them; the
# status is WORLD's.
values() {
  local out status
  out=$("$1" 2>&1)
  status=$?
  printf '%s\n' "$out" | repl_output
  return $status
}

out=$(printf '(setq x "hello")\n(si:putprop (quote x) "red" (quote color))\n(si:putprop (quote x) "big" (quote size))\n(save "%s/w1")\n' "$dir" | values "$tarvi")
status=$?
expect "first save status" 0 $status
expect "first save output" $'"hello"\n"red"\n"big"' "$out"
[ -x "$dir/w1" ] || fail "w1 is not executable"

for i in 1 2 3; do
  out=$(printf '(list x (symbol-plist (quote x)))\n' | values "$dir/w1")
  expect "run $i status" 0 $?
  expect "run $i output" '("hello" (SIZE "big" COLOR "red"))' "$out"
done

# Started under another name, from another directory, and saved again.
cp "$dir/w1" "$dir/copy"
out=$(cd / && printf '(setq y "again")\n(si:save-system "%s/w2")\n' "$dir" | values "$dir/copy")
expect "second save status" 0 $?
out=$(printf '(list x (symbol-plist (quote x)))\n(list y (symbol-plist (quote y)))\n' | values "$dir/w2")
expect "second world" $'("hello" (SIZE "big" COLOR "red"))\n("again" NIL)' "$out"
[ "$(stat -c %s "$dir/w2")" -lt $(( $(stat -c %s "$dir/w1") * 2 )) ] || fail "a re-save must not nest the old world"

# A save that cannot be made (no such directory, a directory in the way)
# is a Lisp error and the session goes on, the world whole; so is a save
# that fails while writing (past the file size limit), leaving the file it
# was to replace untouched.
mkdir "$dir/in-the-way"
printf 'keep me\n' > "$dir/kept"
for save in save si:save-system; do
  out=$(printf '(%s "%s/missing/w3")\n:q\n(%s "%s/in-the-way")\n:q\n(list x (length (make-list 100000)))\n' \
          $save "$dir" $save "$dir" | values "$dir/w1")
  expect "failed $save status" 0 $?
  what=SAVE
  [ $save == save ] || what=SYSTEM:SAVE-SYSTEM
  expect "failed $save report" "Error: Can't creat ($dir/missing/w3): errno 2
Fast links are on: do (si::use-fast-links nil) for debugging
Error signalled by EVAL.
Broken at $what.  Type :H for Help.
Top level.
Error: Can't creat ($dir/in-the-way): errno 21
Fast links are on: do (si::use-fast-links nil) for debugging
Error signalled by EVAL.
Broken at $what.  Type :H for Help.
Top level.
(\"hello\" 100000)" "$out"
  out=$( (trap '' XFSZ; ulimit -f 64
          printf '(%s "%s/kept")\n:q\n(gbc t)\n(list x (length (make-list 100000)))\n' $save "$dir" |
          values "$dir/w1") )
  expect "$save past the size limit" 0 $?
  expect "$save past the size limit report" "Error: Can't write ($dir/kept): errno 27
Fast links are on: do (si::use-fast-links nil) for debugging
Error signalled by EVAL.
Broken at $what.  Type :H for Help.
Top level.
T
(\"hello\" 100000)" "$out"
  expect "$save past the size limit keeps the file" "keep me" "$(cat "$dir/kept")"
done
# A file stream open at a save is closed in the saved world, what was
# written to it kept; a save that fails while writing leaves it open.
out=$(printf '(setq s (open "%s/log" :direction :output))\n(write-line "one" s)\n(save "%s/w4")\n' \
        "$dir" "$dir" | values "$dir/w1")
expect "save with an open file" 0 $?
out=$(printf '(write-line "two" s)\n:q\n(streamp s)\n' | values "$dir/w4")
expect "the saved world's file stream" "Error: The stream #<output stream \"$dir/log\"> is already closed.
Fast links are on: do (si::use-fast-links nil) for debugging
Error signalled by EVAL.
Broken at WRITE-LINE.  Type :H for Help.
Top level.
T" "$out"
expect "written before the save" "one" "$(cat "$dir/log")"
out=$( (trap '' XFSZ; ulimit -f 64
        printf '(setq s (open "%s/log" :direction :output :if-exists :append))\n(save "%s/big")\n:q\n(write-line "two" s)\n(close s)\n' \
          "$dir" "$dir" | values "$dir/w1") )
expect "a failed save keeps the file open" "#<output stream \"$dir/log\">
Error: Can't write ($dir/big): errno 27
Fast links are on: do (si::use-fast-links nil) for debugging
Error signalled by EVAL.
Broken at SAVE.  Type :H for Help.
Top level.
\"two\"
T" "$out"
expect "written after the failed save" $'one\ntwo' "$(cat "$dir/log")"
rm -f "$dir/big" "$dir/w4"
[ -e "$dir/missing/w3" ] && fail "a failed save left a file"
ls -A "$dir" "$dir/in-the-way" | grep -q '^\.tarvi-save' && fail "a failed save left a temporary file"

# Hash tables saved and resumed find every key and take new ones: EQ and
# EQL tables hash some keys by address, EQUAL tables strings and lists by
# their contents; a collection of the resumed world (compacting, to move
# what may move) comes first.
out=$(printf '%s\n' '(setq keys nil by-eq (make-hash-table :test (quote eq)) by-eql (make-hash-table) by-equal (make-hash-table :test (quote equal)))' \
  '(dotimes (i 3000) (let ((k (list i))) (push k keys) (setf (gethash k by-eq) i (gethash k by-eql) i (gethash (* i 7) by-eql) i (gethash (format nil "k~d" i) by-equal) i (gethash (list i "v") by-equal) i)) (when (evenp i) (remhash (* i 7) by-eql)))' \
  "(save \"$dir/w5\")" | values "$dir/w1")
expect "save with hash tables" 0 $?
check='(let ((bad 0) (i 2999)) (dolist (k keys bad) (unless (and (eql (gethash k by-eq) i) (eql (gethash k by-eql) i) (eql (gethash (* i 7) by-eql) (if (evenp i) nil i)) (eql (gethash (format nil "k~d" i) by-equal) i) (eql (gethash (list i "v") by-equal) i)) (incf bad)) (decf i)))'
out=$(printf '%s\n' '(gbc t)' "$check" '(list (hash-table-count by-eq) (hash-table-count by-eql) (hash-table-count by-equal))' \
  '(dotimes (i 3000) (setf (gethash (list i) by-eq) i (gethash (format nil "n~d" i) by-equal) i))' \
  '(list (hash-table-count by-eq) (gethash "n2999" by-equal) (gethash "k2999" by-equal) (gethash (car keys) by-eq))' "$check" |
  TARVI_GC_COMPACT=1 values "$dir/w5")
expect "hash tables in the resumed world" 0 $?
expect "hash tables in the resumed world: keys found" $'T\n0\n(3000 4500 6000)\nNIL\n(6000 2999 2999 2999)\n0' "$out"
rm -f "$dir/w5"

# A save over an existing file replaces it whole or not at all.
printf 'keep me\n' > "$dir/existing"
out=$(printf '(save "%s/existing")\n' "$dir" | values "$dir/w1")
expect "save over a file" 0 $?
out=$(printf '(list x (symbol-plist (quote x)))\n' | values "$dir/existing")
expect "replaced file runs" '("hello" (SIZE "big" COLOR "red"))' "$out"

# A save to a pipe (or a device) writes through it: the node stays what it
# was, and what came out of the pipe is the world.
mkfifo "$dir/pipe"
timeout 60 cat "$dir/pipe" > "$dir/piped" &   # a save that replaced the pipe would leave it waiting
out=$(printf '(save "%s/pipe")\n' "$dir" | values "$dir/w1")
expect "save to a pipe" 0 $?
wait
[ -p "$dir/pipe" ] || fail "a save replaced the pipe"
chmod +x "$dir/piped"
out=$(printf '(list x (symbol-plist (quote x)))\n' | values "$dir/piped")
expect "world saved through a pipe runs" '("hello" (SIZE "big" COLOR "red"))' "$out"

# A damaged or foreign world is refused before anything runs.
python3 - "$dir/w1" "$dir/damaged" "$dir/foreign" <<'PY'
import sys
data = bytearray(open(sys.argv[1], 'rb').read())
t = len(data) - 72           # the trailer: magic, version, page size, then 64-bit fields
damaged = bytearray(data); damaged[t + 16 + 8 * 3:t + 16 + 8 * 4] = (1 << 60).to_bytes(8, 'little')
foreign = bytearray(data); foreign[t + 24] ^= 0xff
open(sys.argv[2], 'wb').write(damaged); open(sys.argv[3], 'wb').write(foreign)
PY
chmod +x "$dir/damaged" "$dir/foreign"
out=$(printf '(list x (symbol-plist (quote x)))\n' | values "$dir/damaged")
expect "damaged status" 1 $?
expect "damaged message" "The saved world in /proc/self/exe is damaged." "$out"
out=$(printf '(list x (symbol-plist (quote x)))\n' | values "$dir/foreign")
expect "foreign status" 1 $?
expect "foreign message" "The saved world in /proc/self/exe belongs to another kernel." "$out"

# Functions COMPILEd before the save run in the saved world: one whose
# object never was a file (tcc's, in memory), one compiled through the
# files (gcc's, for its CATCH), one calling the C library's sqrt.
out=$(printf '%s\n' '(defun sq (x) (* x x))' '(defun ct (x) (catch (quote k) (throw (quote k) (list x))))' \
        '(defun rt (x) (declare (double-float x)) (the double-float (sqrt x)))' \
        '(let ((*load-verbose* nil) (compiler::*compile-verbose* nil)) (mapc (function compile) (quote (sq ct rt))))' \
        "(save \"$dir/w5\")" | values "$tarvi")
expect "save after COMPILE" 0 $?
for i in 1 2; do
  out=$(printf '(list (sq 12) (ct 3) (rt 2.25d0) (mapcar (function compiled-function-p) (list (function sq) (function ct) (function rt))))\n' |
        values "$dir/w5")
  expect "functions COMPILEd before the save, run $i" '(144 (3) 1.5 (T T T))' "$out"
done
rm -f "$dir/w5"

# The exit status of BYE.
printf '(bye 3)\n' | "$dir/w1" >/dev/null
expect "bye status" 3 $?
echo "1 passed, 0 failed"
