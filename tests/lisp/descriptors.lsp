;;; The argument descriptors, defined once by the table in cmpinclude.h: the
;;; compiler's decoders read every link descriptor the kernel registers as
;;; the header's C macros read it, and the header's F_ARGD rebuilds it from
;;; those fields; the compiler's fixed- and variable-argument descriptors are
;;; what the header's constructors make of the same counts and types, and its
;;; decoders read them back.  The C side is a module compiled from this
;;; file's set-up.

;; Every registered link descriptor the compiler sees: the table of kernel
;; entries the build generates, rows of a native-argument function.
(defvar *link-descriptors*
  (with-open-file (in (format nil "~Agenerated/sysfun-entries.lsp" si::*system-directory*))
    (read in)
    (let ((rows (cadr (cadr (read in)))) (ds nil))
      (dolist (row rows (sort ds #'<))
        (when (cddddr row) (pushnew (car (cddddr row)) ds))))))

;; The header's view: field K of link descriptor D (0 least, 1 most, 2-4 the
;; count, one-value and function flags, 5 the result type, 6.. each
;; argument's type); D rebuilt by F_ARGD from its fields; field K of a
;; fixed-argument descriptor (0 count, 1 result type, 2.. argument types);
;; the fixed-argument descriptor of N arguments, result type R and the
;; arguments whose bit is set in FIXNUMS of type fixnum; the least and the
;; most count of a variable-argument descriptor, and the descriptor of two.
(defvar *c-side*
  (let ((dir si::*system-directory*))
    (format nil "~Adescriptors-c-~(~a~)" dir runner:*mode*)))

(with-open-file (out (format nil "~A.lsp" *c-side*) :direction :output)
  (let ((*print-pretty* nil))
    (print '(clines "
static int link_field(int d, int k) {
  switch (k) {
  case 0: return F_MIN_ARGS(d);
  case 1: return F_MAX_ARGS(d);
  case 2: return F_REQUIRES_NARGS(d);
  case 3: return F_CALLER_SETS_ONE_VAL(d);
  case 4: return F_REQUIRES_FUN(d);
  case 5: return F_RESULT_TYPE(d);
  default: return F_ARG_TYPE(d, k - 6);
  }
}
static int link_rebuilt(int d) {
  int types = F_RESULT_TYPE(d), i;
  int flags = (F_CALLER_SETS_ONE_VAL(d) ? ONE_VAL : 0) | (F_REQUIRES_FUN(d) ? CLOS : 0) |
              (F_REQUIRES_NARGS(d) ? VARARG : 0);
  for (i = 0; i < F_TYPED_ARGS; i++) types |= F_ARG(i, F_ARG_TYPE(d, i));
  return F_ARGD(F_MIN_ARGS(d), F_MAX_ARGS(d), flags, types);
}
static int sfun_field(int d, int k) {
  return k == 0 ? sfun_nargs(d) : k == 1 ? sfun_result_type(d) : sfun_arg_type(d, k - 2);
}
static int sfun_made(int n, int r, int fixnums) {
  int d = SFUN_ARGD(n, r), i;
  for (i = 0; i < n; i++) if (fixnums >> i & 1) d |= SFUN_ARG(i, f_fixnum);
  return d;
}
static int vfun_field(int d, int k) { return k == 0 ? vfun_min_args(d) : vfun_max_args(d); }
static int vfun_made(int least, int most) { return VFUN_ARGD(least, most); }
") out)
    (print '(defentry c-link-field (int int) (int "link_field")) out)
    (print '(defentry c-link-rebuilt (int) (int "link_rebuilt")) out)
    (print '(defentry c-sfun-field (int int) (int "sfun_field")) out)
    (print '(defentry c-sfun-made (int int int) (int "sfun_made")) out)
    (print '(defentry c-vfun-field (int int) (int "vfun_field")) out)
    (print '(defentry c-vfun-made (int int) (int "vfun_made")) out)))

(let ((*load-verbose* nil) (dir si::*system-directory*))
  (runner:output-of (compile-file (format nil "~A.lsp" *c-side*) :output-file dir))
  (load (format nil "~A.o" *c-side*))
  (dolist (type '("lsp" "o")) (delete-file (format nil "~A.~a" *c-side* type))))

(defun bit01 (x) (if x 1 0))

;; The compiler's view of link descriptor D, in the header's field order.
(defun lisp-link-fields (d)
  (let ((args nil))
    (dotimes (i compiler::+link-typed-args+) (push (compiler::link-arg-type d i) args))
    (list* (compiler::link-min-args d) (compiler::link-max-args d) (bit01 (compiler::link-count-flag-p d))
           (bit01 (compiler::link-one-value-p d)) (bit01 (compiler::link-function-flag-p d))
           (compiler::link-result-type d) (nreverse args))))

(defun c-link-fields (d)
  (let ((fields nil))
    (dotimes (k (+ 6 compiler::+link-typed-args+) (nreverse fields)) (push (c-link-field d k) fields))))

;; The descriptors whose fields the compiler and the header read alike, and
;; the ones F_ARGD rebuilds: both every descriptor.
(:cases
 ((let ((ds *link-descriptors*))
    (list (> (length ds) 20)
          (remove-if #'(lambda (d) (equal (lisp-link-fields d) (c-link-fields d))) ds)
          (remove-if #'(lambda (d) (= (c-link-rebuilt d) d)) ds)))
  (t nil nil))
 ;; Past the typed arguments every argument is an object in both.
 ((let ((d (car (last *link-descriptors*))))
    (list (compiler::link-arg-type d compiler::+link-typed-args+)
          (c-link-field d (+ 6 compiler::+link-typed-args+))))
  (0 0)))

;; Fixed-argument descriptors of argument and result types, the compiler's
;; and the header's, and the fields the header reads back from the
;; compiler's.
(defun fixnums-mask (types)
  (let ((m 0) (i 0))
    (dolist (x types m) (when (eq x 'fixnum) (setq m (logior m (ash 1 i)))) (incf i))))

(:cases
 ((mapcar #'(lambda (sig)
              (let* ((args (car sig)) (result (cadr sig))
                     (d (compiler::proclaimed-argd args result)))
                (list (= d (c-sfun-made (length args) (if (eq result 'fixnum) 1 0) (fixnums-mask args)))
                      (c-sfun-field d 0) (c-sfun-field d 1)
                      (let ((ts nil)) (dotimes (i (length args) (nreverse ts)) (push (c-sfun-field d (+ 2 i)) ts))))))
          '((() t) (() fixnum) ((t) t) ((fixnum) t) ((t fixnum t) fixnum)
            ((fixnum fixnum fixnum fixnum fixnum fixnum fixnum fixnum fixnum fixnum) fixnum)))
  ((t 0 0 nil) (t 0 1 nil) (t 1 0 (0)) (t 1 0 (1)) (t 3 1 (0 1 0))
   (t 10 1 (1 1 1 1 1 1 1 1 1 1))))
 ;; Variable-argument descriptors: the least and the most count.
 ((mapcar #'(lambda (lm)
              (let ((d (compiler::vfun-argd (car lm) (cadr lm))))
                (list (= d (c-vfun-made (car lm) (cadr lm))) (c-vfun-field d 0) (c-vfun-field d 1))))
          '((0 0) (0 64) (2 3) (5 64) (63 63)))
  ((t 0 0) (t 0 64) (t 2 3) (t 5 64) (t 63 63))))
