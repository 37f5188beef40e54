# Writes the Lisp sources that bench/compile/run compiles, the same text
# for every Lisp, to standard output:
#   awk -v kind=defuns -v n=166 -v prefix=p -f gen.awk
#     n DEFUNs of two parameters, no declarations: COND, LET, IF, LIST,
#     APPEND, EQUAL and calls among them, the shape of the code a program
#     generates and compiles as it goes;
#   awk -v kind=macros -v n=100 -f gen.awk
#     n macros (backquote, destructuring, gensyms, macros using macros)
#     and four times as many functions using them.
function defun(i,   j, k) {
  j = i > 0 ? (i * 7 + 3) % i : i
  k = i > 1 ? (i * 13 + 5) % i : j
  printf "(defun %sf%d (a b)\n", prefix, i
  printf "  (cond ((null a) (list b %d))\n", i
  printf "        ((atom a) (if (equal a b) (list a) (list a b)))\n"
  printf "        ((equal (car a) b)\n"
  printf "         (let ((x (%sf%d (cdr a) b)))\n", prefix, j
  printf "           (if x (append x (list (car a))) (list b))))\n"
  if (i % 3 == 0) {
    printf "        ((equal (cdr a) (list b))\n"
    printf "         (let ((u (car a)) (v (%sf%d b (cdr a))))\n", prefix, k
    printf "           (if (equal u v) (list u) (append (list v) (list u b)))))\n"
  }
  printf "        (t (let ((y (list (car a) b)))\n"
  printf "             (if (equal y b)\n"
  printf "                 (%sf%d b (cdr a))\n", prefix, k
  printf "                 (append y (%sf%d (cdr a) (car y))))))))\n\n", prefix, j
}
function macro(i) {
  printf "(defmacro %sm%d ((var init) limit &body body)\n", prefix, i
  printf "  (let ((n (gensym \"N\")))\n"
  printf "    `(let ((,n ,limit) (,var ,init))\n"
  printf "       (if (and (consp ,var) (> ,n %d))\n", i % 3
  printf "           (list* (progn ,@body) ,n ,var)\n"
  printf "           (list ,var)))))\n\n"
  printf "(defmacro %sw%d (test then &optional (else nil else-p))\n", prefix, i
  if (i > 0)
    printf "  `(%sm%d (it (list ,test ,then)) %d\n", prefix, i - 1, i % 5 + 2
  else
    printf "  `(let ((it (list ,test ,then)))\n"
  printf "      (if (car it) ,then ,(if else-p else `(list ,test)))))\n\n"
}
function user(i, m) {
  printf "(defun %su%d (x y)\n", prefix, i
  printf "  (%sm%d (e x) (length y)\n", prefix, m
  printf "    (%sw%d (consp e) (car e) (list e y))\n", prefix, m
  printf "    (case (if (consp e) (length e) 0)\n"
  printf "      (0 (%sw%d e y))\n", prefix, (m + 1) % n
  printf "      (1 (list e (%sm%d (f y) 2 (cons f e))))\n", prefix, (m + 2) % n
  printf "      (t (let ((p (if (listp e) (car e) e)) (q y))\n"
  printf "           (list* q p (cdr y)))))))\n\n"
}
BEGIN {
  if (kind == "defuns") {
    for (i = 0; i < n; i++) defun(i)
  } else if (kind == "macros") {
    for (i = 0; i < n; i++) macro(i)
    for (i = 0; i < 4 * n; i++) user(i, i % n)
  }
}
