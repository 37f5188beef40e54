;;; Where a THROW or a RETURN-FROM across functions lands, and what it
;;; carries there.  An exit's target is looked for at the top frame first
;;; and down the frame stack past it.  Each case puts a different frame on
;;; top of the target (its own, another tag's, a block's, a cleanup's, an
;;; ERROR-SET's) or none, and checks the values, the cleanups' order and
;;; the bindings seen on the way out.

(defvar *tt-special* 'outer)
(defvar *tt-log* nil)

(defun tt-throw (tag &rest values) (throw tag (values-list values)))
(defun tt-throw-ignoring (f) (declare (ignore f)) (tt-throw 'tt 'past-block))
(defun tt-catch-values (tag &rest values)
  (multiple-value-list (catch tag (apply #'tt-throw tag values) 'not-thrown)))
;; The catcher of the tag below a frame of the second kind, and the THROW
;; from a function called inside that frame.
(defun tt-under (kind)
  (catch 'tt
    (ecase kind
      (catch (list 'other (catch 'other (tt-throw 'tt 'past-catch))))
      (block (block b (tt-throw-ignoring #'(lambda () (return-from b 'not-here)))))
      (protect (unwind-protect (tt-throw 'tt 'past-protect) (push 'cleaned *tt-log*)))
      (binding (let ((*tt-special* 'inner)) (tt-throw 'tt *tt-special*)))
      (own (list 'same (catch 'tt (tt-throw 'tt 'inner)) 'after)))))
(defun tt-cleanups ()
  (let ((*tt-log* nil))
    (list (catch 'tt
            (let ((*tt-special* 'one))
              (unwind-protect
                   (let ((*tt-special* 'two))
                     (unwind-protect (tt-throw 'tt *tt-special*)
                       (push (list 'inner *tt-special*) *tt-log*)))
                (push (list 'outer *tt-special*) *tt-log*))))
          (reverse *tt-log*)
          *tt-special*)))
(defun tt-return-across (kind)
  (block b
    (let ((f #'(lambda (x) (return-from b (list 'returned x)))))
      (ecase kind
        (direct (funcall f 1))
        (catch (catch 'tt (funcall f 2)))
        (protect (unwind-protect (funcall f 3) (push 'cleaned *tt-log*)))
        (tagbody (tagbody (funcall #'(lambda (g) (if g (funcall g 4) (go out))) f) out))))
    'not-here))
(defun tt-computed-tag (flag)
  (let ((tag (if flag 'a 'b)))
    (list (catch (if flag 'a 'b) (tt-throw tag tag) 'fell-through)
          (catch (if flag 'a 'b) 'normal))))
(defun tt-go-across (n)
  (let ((k 0))
    (tagbody
     again
       (incf k)
       (funcall #'(lambda () (when (< k n) (go again)))))
    k))
;; Many landings in one frame's place and many normal exits, one after
;; another: each adds its part.
(defun tt-many (n)
  (let ((s 0))
    (dotimes (i n s)
      (setq s (+ s (catch 'tt (if (evenp i) (tt-throw 'tt i) (* 2 i)))
                 (block b (if (evenp i) (funcall #'(lambda () (return-from b 1))) 0)))))))

(:cases
 ;; every count of values arrives whole
 ((list (tt-catch-values 'tt) (tt-catch-values 'tt 1) (tt-catch-values 'tt 1 2 3)
        (tt-catch-values 'tt 'a 'b 'c 'd 'e 'f 'g 'h 'i 'j))
  (nil (1) (1 2 3) (a b c d e f g h i j)))
 ;; the target under each kind of frame
 ((let ((*tt-log* nil))
    (list (tt-under 'catch) (tt-under 'block) (tt-under 'protect) *tt-log*
          (tt-under 'binding) *tt-special* (tt-under 'own)))
  (past-catch past-block past-protect (cleaned) inner outer (same inner after)))
 ;; the interpreter's CATCH and THROW meet those of the file (compiled in
 ;; the compiled passes) either way round, values and all
 ((list (multiple-value-list (eval '(catch 'tt (tt-throw 'tt 1 2) 'no)))
        (multiple-value-list (catch 'tt (eval '(throw 'tt (values 3 4))) 'no))
        (catch 'tt (eval '(let ((*tt-special* 'inner)) (tt-throw 'tt *tt-special*)))) *tt-special*)
  ((1 2) (3 4) inner outer))
 ;; an ERROR-SET over the catcher takes the exit and gives its tag
 ((list (catch 'tt (multiple-value-list (si::error-set '(tt-throw 'tt 1)))) (catch 'tt (tt-throw 'tt 2)))
  ((tt) 2))
 ;; cleanups run innermost first, each with the bindings made outside it
 ((tt-cleanups) (two ((inner two) (outer one)) outer))
 ;; a RETURN-FROM through a closure finds its block on top or below others
 ((let ((*tt-log* nil))
    (list (tt-return-across 'direct) (tt-return-across 'catch) (tt-return-across 'protect) *tt-log*
          (tt-return-across 'tagbody)))
  ((returned 1) (returned 2) (returned 3) (cleaned) (returned 4)))
 ((list (tt-computed-tag t) (tt-computed-tag nil)) ((a normal) (b normal)))
 ((list (tt-go-across 1) (tt-go-across 5)) (1 5))
 ((tt-many 3000) 6750000)
 ;; no catcher of the tag under others
 ((catch 'tt (catch 'other (throw 'nope 1)))
  (:error "NOPE is an undefined tag.") :only :interpreted "the interpreter's message")
 ((catch 'tt (catch 'other (throw 'nope 1)))
  (:error "The tag NOPE is undefined.") :only :compiled "the compiled THROW's message")
 ((catch 'tt (tt-throw 'tt 'after)) after))
