;;; The compiler's kinds of c1 forms and its table of properties: what a
;;; constructor makes its readers take apart, every pass-2 handler named is
;;; a function, and a new global definition drops what the compiler knew of
;;; the old one while the user's declarations stay.

(load (format nil "~Afixtures/cmp.lsp" (directory-namestring runner:*file*)))

;; The indicators of INDICATORS that SYMBOL still has after each was given
;; and SYMBOL was then given a global function.
(defun kept-after-definition (symbol indicators)
  (dolist (p indicators) (setf (get symbol p) 'before))
  (setf (symbol-function symbol) #'list)
  (remove-if-not #'(lambda (p) (get symbol p)) indicators))

;; The C text of a call of FNAME with one argument, in a file with no link
;; cells yet (its declarations go to a header text left unread).
(defun call-text (fname)
  (let ((compiler::*function-links* nil)
        (compiler::*compiler-output2* (make-string-output-stream)))
    (in-file
     (let ((c1 (compiler::c1expr (list fname 1))))
       (c-text (compiler::c2expr* c1))))))

;;; c1 forms

(:cases
 ;; The readers reach every argument, the fourth after the INFO among
 ;; them, and are places.
 ((let ((f (compiler::make-c1-return-from 'info 'blk 'clb 'ccb 'value)))
    (setf (compiler::c1-return-from-ccb f) 'new)
    (list f (compiler::c1-return-from-blk f) (compiler::c1-return-from-value f)
          (compiler::c1form-info f) (compiler::c1form-kind f)))
  ((return-from info blk clb new value) blk value info return-from))
 ;; A kind of two shapes: a function object is its call without arguments.
 ((list (compiler::make-c1-call-global 'info 'foo)
        (compiler::make-c1-call-global 'info 'foo '(a b))
        (compiler::c1-call-global-forms (compiler::make-c1-call-global 'info 'foo)))
  ((compiler::call-global info foo) (compiler::call-global info foo (a b)) nil))
 ;; What the compiler builds is what the readers take apart.
 ((let ((f (in-file (compiler::c1expr '(if (car '(1)) 1 2)))))
    (list (compiler::c1form-kind f)
          (compiler::c1-location-loc (compiler::c1-if-then f))
          (compiler::c1-call-global-fname (compiler::c1-if-fmla f))))
  (if (compiler::fixnum-value nil 1) car))
 ;; Every handler a kind of c1 form names is a function.
 ((let ((bad nil))
    (dolist (p '("LISP" "SYSTEM" "COMPILER") bad)
      (do-symbols (s p)
        (dolist (ind '(compiler::c2 compiler::wholec2))
          (let ((h (get s ind)))
            (when (and h (not (fboundp h))) (pushnew (list s h) bad :test #'equal)))))))
  nil))

;;; Properties dropped by a new definition

(:cases
 ;; Those of the old definition go, the calls' open-coders and entries as
 ;; well as the types and the native entry of a runtime function; the
 ;; user's proclamations and the kinds' handlers of locations stay.
 ((kept-after-definition
   'probe-redefined
   '(compiler::c1 compiler::co1 compiler::c1special compiler::c2 compiler::wholec2
     compiler::lfun compiler::native-entry compiler::arg-types compiler::return-type
     compiler::no-sp-change compiler::predicate compiler::inline-always
     compiler::proclaimed-return-type compiler::cmp-notinline compiler::wt-loc))
  (compiler::proclaimed-return-type compiler::cmp-notinline compiler::wt-loc))
 ;; Every property the table marks goes, every other one stays.
 ((let ((all (mapcar #'car compiler::*compiler-properties*)))
    (equal (kept-after-definition 'probe-table all)
           (mapcar #'car (remove-if #'cadr compiler::*compiler-properties*))))
  t)
 ;; A call of a function that has the native entry of a runtime function
 ;; is written as a call of that entry; once the function is defined anew
 ;; the call goes through its link cell to the new definition.
 ((progn
    (setf (get 'probe-native 'compiler::native-entry) (get 'realp 'compiler::native-entry))
    (list (and (search "fLrealp(" (call-text 'probe-native)) t)
          (progn (setf (symbol-function 'probe-native) #'list)
                 (and (search "fLrealp(" (call-text 'probe-native)) t))))
  (t nil)
  :only :interpreted "the compiler's own C text"))
