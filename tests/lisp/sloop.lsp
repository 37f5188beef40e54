;;;; SLOOP: iteration and collection clauses, the expansion and its checks,
;;;; the extensions and their definers, and the errors of bad loops.

(use-package "SLOOP")

;;; True when FORM has the shape of PATTERN, where the symbol ? matches
;;; any one subform.
(defun shape-p (pattern form)
  (cond ((eq pattern '?) t)
        ((consp pattern)
         (and (consp form) (shape-p (car pattern) (car form)) (shape-p (cdr pattern) (cdr form))))
        (t (eql pattern form))))

;;; True when some subform of TREE has the shape of PATTERN.
(defun has-subform (pattern tree)
  (or (shape-p pattern tree)
      (and (consp tree) (or (has-subform pattern (car tree)) (has-subform pattern (cdr tree))))))

;;; A simple vector of XS.
(defun vec (&rest xs)
  (let ((v (si::make-vector t (length xs) nil nil nil 0 nil)))
    (sloop for x in xs for i from 0 do (setf (aref v i) x))
    v))

(defun expansion (form) (values (macroexpand form)))

;;; The tables and documentation every world starts with.
(:cases
 (sloop::*additional-collections*
  (sloop::collate sloop::never sloop::always sloop::thereis count sloop::minimize sloop::maximize
   logxor sloop::sum))
 ((length sloop::*sloop-translations*) 17)
 ((mapcar #'sloop::translate-name '(as if summing counting in-table frob (x)))
  (sloop::for when sloop::sum count sloop::in-table frob (x)))
 ((mapcar #'(lambda (s) (get s 'si::pretty-print-format)) '(sloop sloop::lcase def-loop-collect def-loop-map))
  (0 1 2 2))
 ((documentation 'sloop::*type-check* 'variable)
  "If t adds a type check on bounds of from loop
if there is and automatic declare")
 ((documentation 'def-loop-collect 'function)
  "Define function of 2 args arglist= (collect-var value-to-collect)"))

;;; Iteration over lists, vectors, hash tables, packages and trees.
(:cases
 ((sloop for i below 3 collect i) (0 1 2))
 ((sloop for x = 1 then (* x 2) for i below 4 collect x) (1 2 4 8))
 ((sloop for (a b) in '((1 2) (3 4)) collect (+ a b)) (3 7))
 ((sloop for (a . b) in '((1 2) (3 4)) collect b) ((2) (4)))
 ((sloop for x on '(1 2 3 4) by 'cddr collect x) ((1 2 3 4) (3 4)))
 ((sloop for x on '(1 2 3) collect x) ((1 2 3) (2 3) (3)))
 ((sloop for x in '(1 2 3 4 5) by #'cddr collect x) (1 3 5))
 ((let ((f #'cddr)) (sloop for x in '(1 2 3 4 5) by f collect x)) (1 3 5))
 ((sloop for (a b) on '(1 2 3) collect (list a b)) ((1 2) (2 3) (3 nil)))
 ((sloop for x in '(a b) as y in '(1 2 3) collect (cons x y)) ((a . 1) (b . 2)))
 ((sloop for x in nil collect x) nil)
 ((sloop for x in-carefully '(1 2 . 3) collect x) (1 2))
 ((sloop for x in-fringe '((a nil) b . c) collect x) (a b c))
 ((sloop for x in-fringe 'a collect x) (a))
 ((sloop for e in-array (vec 'a 'b 'c) collect e) (a b c))
 ((sloop for (e i) in-array (vec 'a 'b 'c 'd) from 1 collect (list i e)) ((1 b) (2 c) (3 d)))
 ((sloop for (e i) in-array "abcde" from 1 below 4 by 2 collect (list i e)) ((1 #\b) (3 #\d)))
 ((let ((h (make-hash-table)))
    (setf (gethash 1 h) 10 (gethash 2 h) 20 (gethash 3 h) 30)
    (sloop for (k v) in-table h collate (+ k v)))
  (11 22 33))
 ((let ((h (make-hash-table)))
    (setf (gethash 1 h) 10 (gethash 2 h) 20)
    (sloop for (k v) in-table h declare (fixnum v) sum v))
  30)
 ((sloop for x in '(1 2 3) sloop (for y in '(a b) when (eq y 'b) do (local-finish) collect (list x y)))
  ((1 a) (2 a) (3 a)))
 ((sloop for i below 2 sloop (for j below 2 collect (list i j))) ((0 0) (0 1) (1 0) (1 1)))
 ((sloop for i below 3 collect (sloop for j below i collect j)) (nil (0) (0 1)))
 ;; A nested loop over a FOR path iterates by that path itself.
 ((sloop for i below 2 sloop (for x in-carefully '(1 2 . 3) collect (list i x)))
  ((0 1) (0 2) (1 1) (1 2)))
 ((sloop for i below 2 sloop (for x = i then (+ x 1) while (< x 3) collect (list i x)))
  ((0 0) (0 1) (0 2) (1 1) (1 2)))
 ((sloop for i below 2 sloop (for (e j) in-array "abc" from 1 collect (list i j e)) collect i)
  ((0 1 #\b) (0 2 #\c) 0 (1 1 #\b) (1 2 #\c) 1)))

;;; The values an unbounded count went through before its guard stopped it.
(defvar *seen* nil)

;;; Numeric ranges: FROM, UPFROM, DOWNFROM, TO, BELOW, ABOVE and BY, float
;;; steps, and the bounds next to the ends of the fixnums.
(:cases
 ((sloop for i from 1 to 3 sum i) 6)
 ((sloop for i upfrom 2 below 5 collect i) (2 3 4))
 ((sloop for i from 0 to 10 by 3 collect i) (0 3 6 9))
 ((sloop for i from 0 below 9 by 3 collect i) (0 3 6))
 ((sloop for i downfrom 3 above 0 collect i) (3 2 1))
 ((sloop for i downfrom 10 to 0 by 4 collect i) (10 6 2))
 ((sloop for i from 5 below 5 collect i) nil)
 ((sloop nodeclare t for x from 0 to 1 by 0.25 collect x) (0 0.25 0.5 0.75 1.0))
 ((let ((s 0.5)) (sloop for x from 0 to 2 by s collect x)) (0 0.5 1.0 1.5 2.0))
 ((let ((n 3)) (sloop for i below n collect i)) (0 1 2))
 ((sloop for i from (- most-positive-fixnum 2) below most-positive-fixnum collect i)
  (2147483645 2147483646))
 ((sloop for i downfrom (+ most-negative-fixnum 2) above most-negative-fixnum collect i)
  (-2147483646 -2147483647))
 ((sloop for i from (- most-positive-fixnum 3) do (push i *seen*))
  (:error "While checking a bound of a sloop, I found the wrong type 
for something in sloop::*automatic-declarations*.
    Perhaps your limit is wrong? 
If not either use nodeclare t or set sloop::*automatic-declarations* to nil. 
recompile."))
 (*seen* (2147483646 2147483645 2147483644))
 ((let ((n 1.5)) (sloop for i below n collect i))
  (:error "While checking a bound of a sloop, I found the wrong type 
for something in sloop::*automatic-declarations*.
    Perhaps your limit is wrong? 
If not either use nodeclare t or set sloop::*automatic-declarations* to nil. 
recompile."))
 ((let ((n most-positive-fixnum)) (sloop for i from 0 to n collect i))
  (:error "While checking a bound of a sloop, I found the wrong type 
for something in sloop::*automatic-declarations*.
    Perhaps your limit is wrong? 
If not either use nodeclare t or set sloop::*automatic-declarations* to nil. 
recompile."))
 ((expansion '(sloop for i from 0 to most-positive-fixnum do (f i)))
  (:error "Sloop found the type of MOST-POSITIVE-FIXNUM was not type FIXNUM,
Maybe you want to insert SLOOP NODECLARE T ..."))
 ((expansion '(sloop for i below 1.5 do (print i)))
  (:error "Sloop found the type of 1.5 was not type FIXNUM,
Maybe you want to insert SLOOP NODECLARE T ..."))
 ((expansion '(sloop for x from 0 to 1 by 0.25 collect x))
  (:error "Sloop found the type of 1 was not type FIXNUM,
Maybe you want to insert SLOOP NODECLARE T ...")))

;;; The shapes of the expansion.
(:cases
 ((has-subform '(or (< i 2147483646) (sloop::type-error)) (expansion '(sloop for i from 0 do (f i)))) t)
 ((has-subform '(or (> i -2147483646) (sloop::type-error)) (expansion '(sloop for i downfrom 0 by 2 do (f i))))
  t)
 ((shape-p '(let ((i 0) (? 3)) (declare . ?)
             (let (? ?)
               (macrolet ((local-finish () (list 'go 'sloop::finish-loop))
                          (loop-finish () (list 'go 'sloop::finish-loop))
                          (loop-return (&rest sloop::vals)
                            (list 'return-from 'nil (list* 'values sloop::vals))))
                 (block nil
                   (tagbody sloop::next-loop
                      (and (>= i ?) (local-finish))
                      (cond (? (setf (cdr ?) (setf ? (cons i nil))))
                            (t (setf ? (setf ? (cons i nil)))))
                      (setf i (the fixnum (+ i 1)))
                      (go sloop::next-loop)
                      sloop::finish-loop
                      (return-from nil ?)
                      (loop-return nil))))))
           (expansion '(sloop for i below 3 collect i)))
  t)
 ((let ((decls (cdr (third (expansion '(sloop for i below 3 do (f i)))))))
    (list (and (member '(fixnum i) decls :test #'equal) t)
          (and (member '(:register i) decls :test #'equal) t)))
  (t t))
 ((has-subform '(let nil (or (typep (+ n 1) 'fixnum) (sloop::type-error)) n)
               (expansion '(sloop for i from 1 to n do (f i))))
  t)
 ((has-subform '(let nil (or (typep n 'fixnum) (sloop::type-error)) n)
               (expansion '(sloop for i below n do (f i))))
  t)
 ((let ((e (expansion '(sloop for i below (g) do (f i)))))
    (and (has-subform '(let ((? (g))) (or (typep ? 'fixnum) (sloop::type-error)) ?) e) t))
  t)
 ;; A step that is not a constant turns declarations and checks off from there on.
 ((let ((e (expansion '(sloop for i from 0 by n for j below 3 do (f i j)))))
    (list (has-subform '(setf i (+ i n)) e) (has-subform '(the . ?) e)
          (has-subform '(fixnum j) e) (has-subform '(typep . ?) e)))
  (t nil nil nil))
 ((shape-p '(let ((x 1) (y 2)) (let ((z (+ x y))) (macrolet . ?)))
           (expansion '(sloop with x = 1 and y = 2 with z = (+ x y) do (f x y z))))
  t)
 ;; A constant INITIALLY assignment becomes the initial value.
 ((let ((e (expansion '(sloop with x initially (setq x 5) (setq x (g)) do (f x)))))
    (list (shape-p '(let ((x 5)) . ?) e) (has-subform '(setq x 5) e)
          (has-subform '(tagbody (setq x (g)) sloop::next-loop . ?) e)))
  (t nil t))
 ((has-subform '(cond (p (cond . ?) (f)) (t (g)))
               (expansion '(sloop for x in l when p collect x and do (f) else do (g))))
  t)
 ((has-subform '(tagbody sloop::next-loop (c) (b) (a) (x) (go sloop::next-loop) . ?)
               (expansion '(sloop end-test (a) end-test (b) (c) do (x))))
  t)
 ((has-subform '(tagbody sloop::next-loop (f) (g) (go sloop::next-loop) . ?) (expansion '(sloop (f) (g))))
  t)
 ((has-subform '(tagbody sloop::next-loop nil (go sloop::next-loop) . ?) (expansion '(sloop)))
  t)
 ((has-subform '(lambda (k v) (declare (fixnum v)) (progn . ?))
               (expansion '(sloop for (k v) in-table h declare (fixnum v) sum v)))
  t)
 ((has-subform '(function (lambda (k v) :sloop-map-declares (progn . ?)))
               (expansion '(sloop for (k v) in-table h sum v)))
  t)
 ((has-subform '(cond (? (sloop::desetq x 2)) (t (sloop::desetq x 1)))
               (expansion '(sloop for i below 3 for x first 1 then 2 collect x)))
  t)
 ((has-subform '(sloop::desetq x 1) (expansion '(sloop for x first 1 then 2 for i below 3 collect x)))
  t)
 ((values (macroexpand '(sloop::desetq (a (b) . c) v)))
  (progn (setf a (car v)) (progn (progn (setf b (car (car (cdr v))))) (setf c (cdr (cdr v))))))
 ((shape-p '(let ((? (f))) (progn (setf a (car ?)))) (values (macroexpand '(sloop::desetq (a) (f)))))
  t)
 ((values (macroexpand-1 '(loop-return 1 2))) (return (values 1 2)))
 ((values (macroexpand-1 '(loop-return 1))) (return 1))
 ((values (macroexpand-1 '(loop-finish))) (go sloop::finish-loop)))

;;; Conditionals, end tests, names, and the clauses that work on the whole loop.
(:cases
 ((multiple-value-list (sloop named foo for i below 5 when (= i 2) do (loop-return i 'x))) (2 x))
 ((multiple-value-list (sloop for i below 1 return (values 1 2))) (1 2))
 ((sloop for i below 5 return i) 0)
 ((sloop for x in '(1 2 3 4) when (oddp x) collect x else collect (- x)) (1 -2 3 -4))
 ((sloop for x in '(1 2 3 4) unless (oddp x) collect x and collect (* 10 x)) (2 20 4 40))
 ((sloop for x in '(1 2 3 4) if (oddp x) when (> x 1) collect x) (3))
 ((sloop for x in '(1 2 3 4 5) while (< x 4) collect x) (1 2 3))
 ((sloop for x in '(1 2 3 4 5) until (> x 2) collect x) (1 2))
 ((sloop for x in '(1 2 3) do (if (= x 2) (loop-finish)) collect x finally (loop-return 'done)) done)
 ((sloop with a = 1 with b = (+ a 1) for i below 2 collect (list a b i)) ((1 2 0) (1 2 1)))
 ((sloop for i below 3 initially (setq r (list 'start)) finally (loop-return (reverse r)) do (push i r)
         with r)
  (start 0 1 2))
 ((sloop for x in '(1 2 3) collect x into v finally (loop-return (reverse v))) (3 2 1))
 ((sloop for x first 1 then (+ x 10) for i below 3 collect x) (1 11 21))
 ((sloop for i below 3 for x first 1 then (+ x 10) collect x) (1 11 21))
 ((sloop for x first-use 1 then (+ x 10) for i below 3 collect x) (1 11 21))
 ((sloop repeat 3 count t) 3)
 ((let ((n 0)) (sloop repeat 2 do (incf n)) n) 2)
 ((sloop (loop-return 7)) 7)
 ((let ((n 0)) (sloop do (if (> (incf n) 4) (loop-return n)))) 5))

;;; Collections.
(:cases
 ((sloop for x in '(1 2 3) collect x append (list x x)) (1 1 1 2 2 2 3 3 3))
 ((sloop for x in '((1 2) (3)) append x) (1 2 3))
 ((let ((l (list 1 2))) (eq (sloop for x in (list l) append x) l)) nil)
 ((let ((l (list 1 2))) (eq (sloop for x in (list l) nconc x) l)) t)
 ((sloop for x in (list (list 1) nil (list 2 3)) nconc x) (1 2 3))
 ((let ((n 0)) (list (sloop for x in '(1 2 3) collect (incf n)) n)) ((1 2 3) 3))
 ((sloop for x in '(1 2 3) sum x) 6)
 ((sloop for x in '() sum x) 0)
 ((sloop for x in '(1 5 3) maximize x) 5)
 ((sloop for x in '(4 1 3) minimize x) 1)
 ((sloop for x in '() maximize x) nil)
 ((sloop for x in '(1 nil 3) count x) 2)
 ((sloop for x in '(1 2 3) logxor x) 0)
 ((sloop for x in '(1 2 4) logxor 5) 5)
 ((let ((y 6)) (sloop for x in '(1 2 3) logxor y)) 6)
 ((sloop for x in '(1 2 4) logxor (* x 2)) 14)
 ((let ((n 0)) (list (sloop for i below 3 thereis (progn (incf n) (and (> i 0) i))) n)) (1 2))
 ((sloop for i below 3 thereis (and (> i 5) i)) nil)
 ((sloop for x in '(1 3 5) always (oddp x)) t)
 ((sloop for x in '(1 2 5) always (oddp x)) nil)
 ((sloop for x in '(2 4) never (oddp x)) t)
 ((sloop for x in '(2 3) never (oddp x)) nil)
 ((sloop for x in '(3 1 2 1) collate x) (1 2 3))
 ((sloop for x in '(1 2 3) averaging x) 2.0)
 ((type-of (sloop for x in '(1 2) averaging x)) long-float)
 ((sloop for x in '(1 2 3) averaging x averaging (* 10 x)) 11.0)
 ((sloop for x in '(1 2) sum x into s count t into n finally (loop-return (list s n))) (3 2)))

;;; Extensions of one's own, used in later forms.
(def-loop-collect product (ans val) `(initially (setq ,ans 1) do (setq ,ans (* ,ans ,val))))
(def-loop-for upto-twice (var n) `(for ,var from 0 to (* 2 ,n)))
(def-loop-macro twice (x) `(do ,x do ,x))
(def-loop-map in-plist (var plist)
  (let ((l (gensym)))
    `(do ((,l ,plist (cddr ,l))) ((null ,l)) (let ((,var (list (car ,l) (cadr ,l)))) :sloop-body))))
(def-loop-macro until-reached (&rest clauses) (list* 'until (car clauses) (cdr clauses)))

(:cases
 ((sloop for x in '(1 2 3 4) product x) 24)
 ((sloop for i upto-twice 2 collect i) (0 1 2 3 4))
 ((let ((n 0)) (sloop for i below 3 twice (incf n)) n) 6)
 ((sloop for p in-plist '(:a 1 :b 2) collect p) ((:a 1) (:b 2)))
 ((sloop for i below 10 until-reached (= i 3) collect i) (0 1 2))
 ((list (get 'product :sloop-collect) (get 'product :sloop-collect-args) (car sloop::*additional-collections*))
  (product-sloop-collect (ans val) product))
 ((list (get 'in-plist :sloop-map) (get 'twice :sloop-macro-args) (get 'upto-twice :sloop-for-args))
  (in-plist-sloop-map (x) (var n)))
 ((progn (eval '(def-loop-collect product (ans val) `(do (setq ,ans ,val))))
         (sloop for w in sloop::*additional-collections* count (eq w 'product)))
  1)
 ((sloop::def-loop-internal 'w '(a b) nil 'for nil 1)
  (eval-when (load compile eval) (defun w-sloop-for (a b)) (setf (get 'w :sloop-for) 'w-sloop-for)
             (setf (get 'w :sloop-for-args) '(a b)))))

;;; A definer in a file makes its word usable in a later form of that file.
(let ((s (open "sloop-words.lsp" :direction :output :if-exists :supersede)))
  (write-string "(def-loop-collect file-collect (ans val)
  (list 'initially (list 'setq ans nil) 'do (list 'push val ans)))
(defun file-collect-test () (sloop for x in '(1 2 3) file-collect x))
" s)
  (close s))

(:cases
 ((progn (load "sloop-words.lsp") (file-collect-test)) (3 2 1)))

(delete-file "sloop-words.lsp")

;;; Bad loops and bad definitions are refused while the loop is expanded.
(:cases
 ((expansion '(sloop for x in l when x and collect x)) (:error "Premature AND"))
 ((expansion '(sloop for x in l when x collect x and and collect x)) (:error "Premature AND"))
 ((expansion '(sloop for x in l when x)) (:error "Hanging conditional"))
 ((expansion '(sloop for x in l when x while (f))) (:error "Hanging conditional"))
 ((expansion '(sloop do :x)) (:error "empty clause"))
 ((expansion '(sloop for x in l finally :x)) (:error "empty clause"))
 ((expansion '(sloop for x frob l)) (:error "lcase fell off end FROB  "))
 ((expansion '(sloop for x in l frob)) (:error "lcase fell off end FROB  "))
 ((expansion '(sloop for x)) (:error "lcase fell off end NIL  "))
 ((expansion '(sloop for x collect x)) (:error "lcase fell off end COLLECT  "))
 ((expansion '(sloop for x in)) (:error "empty clause"))
 ((expansion '(sloop for x on)) (:error "empty clause"))
 ((expansion '(sloop for i from)) (:error "empty clause"))
 ((expansion '(sloop for i from 0 below)) (:error "empty clause"))
 ((expansion '(sloop for i below nil do (f))) (:error "empty clause"))
 ((expansion '(sloop for i from 0 to 4 by)) (:error "empty clause"))
 ((expansion '(sloop until)) (:error "empty clause"))
 ((expansion '(sloop repeat)) (:error "empty clause"))
 ((expansion '(sloop for x =)) (:error "empty clause"))
 ((expansion '(sloop for x = 1 then)) (:error "empty clause"))
 ((expansion '(sloop with 5 = 3)) (:error "Not a variable 5"))
 ((expansion '(sloop for x by 2)) (:cerror "The assertion (EQ (CAR (THIRD SLOOP::INCR)) (QUOTE CDR)) is failed."))
 ((expansion '(sloop declare (fixnum zz) for i below 2)) (:error "Could not find variable ZZ in bindings"))
 ((expansion '(sloop for (k v) in-table h for (a b) in-table g))
  (:error "Sorry only one allowed loop-map per sloop"))
 ((expansion '(sloop for x first 1 else 2)) (:error "First must be followed by then"))
 ((expansion '(sloop for x first-use 1 2 3)) (:error "First must be followed by then"))
 ((expansion '(sloop for i below 2 sloop (collect i))) (:error "lcase fell off end COLLECT  "))
 ((sloop for (a 1) in '((1 2)) collect a) (:error ""))
 ((expansion '(def-loop-collect foo (a))) (:error "need more args"))
 ((expansion '(def-loop-collect foo (a b c))) (:error "need less args"))
 ((expansion '(def-loop-for foo ())) (:error "need more args"))
 ((progn (def-loop-for only-var (var) nil) (expansion '(sloop for x only-var)))
  (:error "sloop-for macro needs at least one arg"))
 ((progn (def-loop-map no-args () nil) (expansion '(sloop for x no-args)))
  (:error "map needs one arg before the key word"))
 ((progn (def-loop-map rest-args (var &rest r) nil) (expansion '(sloop for x rest-args 1)))
  (:error "Build this in two steps if you want &rest"))
 ((let ((sloop::*loop-form* nil) (sloop::*last-val* 'x)) (sloop::loop-un-pop) (sloop::loop-un-pop))
  (:error "you are un-popping without popping"))
 ((expansion '(sloop for x in l frobnicate x)) (:error "lcase fell off end FROBNICATE  ")))
