#!/usr/bin/env bash
# The fast data dump: the bytes written for each kind of object, the item
# count CLOSE-FASD patches into the header, round trips that keep sharing
# and circularity, and the reader's refusals.
set -u
tarvi=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
expect() { [ "$2" == "$3" ] || fail "$1: expected [$2], got [$3]"; }

defs='(defun dump (x file share)
  (let* ((s (open file :direction :output)) (f (si::open-fasd s :output nil nil)))
    (if share (si::find-sharing-top x (aref f 1)))
    (si::write-fasd-top x f) (si::close-fasd f) (close s) t))
(defun undump (file)
  (let* ((s (open file)) (f (si::open-fasd s :input (quote eof) nil)) (x (si::read-fasd-top f)))
    (list x (si::read-fasd-top f) (si::read-fasd-top f))))'

# Each object, the bytes of its item (after the 12-byte header of a dump in
# USER, before the end byte 24), and the header's item count.
golden=(
  '(1 2 3)|9 14 1 14 2 14 3|0'
  '(1 2 3 4 5)|6 14 1 14 2 14 3 14 4 14 5 2|0'
  '(1 . 2)|4 14 1 14 2|0'
  '(1 2 . 3)|6 14 1 14 2 5 14 3|0'
  '127|17 127 0 0 0|0'
  '-126|14 130|0'
  '-127|17 129 255 255 255|0'
  'nil|0|0'
  '"ab"|13 2 97 98|0'
  '#\a|25 97|0'
  'foo|12 3 70 79 79|0'
  ':k|15 1 33 21 13 7 75 69 89 87 79 82 68 75|1'
  '(:k :k)|8 15 1 33 21 13 7 75 69 89 87 79 82 68 75 15 1 44 75|1'
  '#(1 #\b)|26 2 0 0 0 0 14 1 25 98|0'
  '1.5|29 49 46 53 41|0'
  '(si::sharp-comma . 7)|11 14 7|0'
)
forms="$defs"
i=0
for g in "${golden[@]}"; do
  forms+=$'\n'"(dump (quote ${g%%|*}) \"$dir/g$i\" nil)"
  i=$((i + 1))
done
printf '%s\n' "$forms" | "$tarvi" >"$dir/log" 2>&1
grep -q '^Error' "$dir/log" && fail "dumping: $(cat "$dir/log")"
i=0
for g in "${golden[@]}"; do
  rest=${g#*|}
  bytes=$(od -An -tu1 -v "$dir/g$i" | tr -s ' \n' ' ' | sed 's/^ //; s/ $//')
  header="28 2 ${rest##*|} 0 0 0 21 13 4 85 83 69 82"
  expect "bytes of ${g%%|*}" "$header ${rest%|*} 24" "$bytes"
  i=$((i + 1))
done

# Round trips: a circular list, a shared cons, two copies of one string,
# references to indexes 211 and 466, a structure of the long forms, and a
# load-time form.
out=$(printf '%s\n' "$defs" \
  '(progn (setq c (list 1 2 3)) (rplacd (cddr c) c) (dump c "'"$dir"'/circ" t))' \
  '(progn (setq y (car (undump "'"$dir"'/circ"))) t)' \
  '(list (eq (cdddr y) y) (car y) (cadr y) (caddr y))' \
  '(progn (setq sh (list 1)) (setq st "s") (dump (list sh sh st st) "'"$dir"'/share" t))' \
  '(progn (setq r (car (undump "'"$dir"'/share"))) t)' \
  '(list (eq (car r) (cadr r)) (eq (caddr r) (cadddr r)) (equal (caddr r) "s"))' \
  '(progn (setq v (si::make-vector1 934 0 nil)) t) (dotimes (i 467) (setf (aref v i) (list i)) (setf (aref v (+ i 467)) (aref v i)))' \
  '(dump v "'"$dir"'/many" t)' \
  '(progn (setq w (car (undump "'"$dir"'/many"))) t)' \
  '(list (eq (aref w 211) (aref w 678)) (eq (aref w 466) (aref w 933)) (equal (aref w 466) (list 466)))' \
  '(progn (setq long (make-string 300 :initial-element #\z)) (setq sym (make-symbol long)) t)' \
  '(dump (list long sym (intern long "KEYWORD") 12345678901234567890 -98765432109876543210 1/3 2.5d0 (si::make-array1 0 nil 7 nil 0 (quote (2 3)))) "'"$dir"'/long" nil)' \
  '(progn (setq l (car (undump "'"$dir"'/long"))) t)' \
  '(list (equal (car l) long) (equal (symbol-name (cadr l)) long) (symbol-package (cadr l)) (keywordp (caddr l)))' \
  '(list (nth 3 l) (nth 4 l) (nth 5 l) (nth 6 l) (aref (nth 7 l) 1 2) (array-rank (nth 7 l)) (array-dimension (nth 7 l) 1))' \
  '(dump (quote (si::sharp-comma + 1 2)) "'"$dir"'/eval" nil)' \
  '(undump "'"$dir"'/eval")' | "$tarvi" 2>&1)
echo "$out" | grep -q '^Error' && fail "round trips: $out"
expect "round trips" "(T 1 2 3)
(T NIL T)
(T T T)
(T T NIL T)
(12345678901234567890 -98765432109876543210 1/3 2.5 7 2 3)
(3 EOF EOF)" "$(echo "$out" | grep '^(')"
od -An -tu1 -v "$dir/many" | tr -s ' \n' ' ' | grep -q ' 43 0 ' || fail "index 211 is not 43 0"
od -An -tu1 -v "$dir/many" | tr -s ' \n' ' ' | grep -q ' 42 210 1 ' || fail "index 466 is not 42 210 1"

# Another version of the format, and ops the reader refuses.
printf '\034\003' | cat - <(tail -c +3 "$dir/g0") >"$dir/v3"
printf '\034\002\0\0\0\0\025\015\004USER\045' >"$dir/reserved"
printf '\034\002\0\0\0\0\025\015\004USER\011\016\001' >"$dir/short"
out=$(printf '%s\n' "$defs" "(undump \"$dir/v3\")" "(undump \"$dir/reserved\")" "(undump \"$dir/short\")" \
      '(si::read-fasd-top (si::open-fasd *standard-input* :input nil nil))' | "$tarvi" 2>&1 | grep '^Error: ')
expect "refusals" "Error: This file was dumped with FASD version 3 not 2.
Error: Op reserved for future use
Error: Unexpected end of file
Error: not positioned at beginning of a dump" "$out"
exit 0
