;;; The condition layer SERROR: its record, its error types, COND-ERROR,
;;; COND-ANY-ERROR, CONDITION-CASE, DEF-ERROR-TYPE and INF-SIGNAL.

;; The runner puts its own handler in place while a case runs; WITH-LAYER
;; runs FORMS under the layer's handler with the runner's as the fallback,
;; so an error no catcher takes still ends the case with its message.
(defmacro with-layer (&rest forms)
  `(let ((runner (symbol-function 'si::universal-error-handler))
         (kept (get 'si::universal-error-handler :old-definition)))
     (unwind-protect
          (progn
            (si::putprop 'si::universal-error-handler runner :old-definition)
            (si::fset 'si::universal-error-handler layer-handler)
            ,@forms)
       (si::fset 'si::universal-error-handler runner)
       (si::putprop 'si::universal-error-handler kept :old-definition))))

;; The layer's handler, from loading the layer once more; the standard
;; handler it keeps stays the one the world was saved with.
(defvar standard-handler (get 'si::universal-error-handler :old-definition))
(defvar layer-handler
  (let ((runner (symbol-function 'si::universal-error-handler)) (*load-verbose* nil))
    (load (concatenate 'string (subseq runner:*file* 0 (search "tests/lisp/" runner:*file*))
                       "lsp/serror.lsp"))
    (prog1 (symbol-function 'si::universal-error-handler)
      (si::fset 'si::universal-error-handler runner))))

(defun zz-never-defined-2 () (zz-never-defined-1))

(:cases
 ;; The world starts with the layer's handler and the standard one kept.
 ((eq (get 'si::universal-error-handler :old-definition) standard-handler) t)
 ((eq layer-handler standard-handler) nil)
 ((get 'si::universal-error-handler 'si::dbl-invisible) t)
 ((mapcar #'(lambda (s) (second (multiple-value-list (find-symbol s "SERROR"))))
          '("COND-ERROR" "COND-ANY-ERROR" "CONDITION-CASE" "DEF-ERROR-TYPE" "ERROR-NAME"
            "ERROR-STRING" "ERROR-CONTINUE-STRING" "ERROR-FORMAT-ARGS"))
  (:external :external :external :external :external :external :external :external))
 ((sort (mapcar #'package-name (package-use-list "SERROR")) #'string<) ("LISP" "SLOOP"))
 ((symbol-package 'serror::error) #.(find-package "SERROR"))
 ;; The saved values and documentation.
 ((let ((v serror::*catch-error-stack*))
    (list (adjustable-array-p v) (fill-pointer v) (array-total-size v)
          (array-element-type v)))
  (t 0 30 t))
 ((list serror::*catch-error* serror::*show-all-debug-info* serror::*disable-catch-error*
        serror::*error-handler-function*)
  (nil nil nil si::universal-error-handler))
 ((documentation 'serror::*catch-error* 'variable) "If t errors will throw to :any-error tag")
 ((documentation 'serror::*catch-error-stack* 'variable)
  "If t only regular error handler will be used")
 ((documentation 'serror::*show-all-debug-info* 'variable) "Set to t if not
 running interactively")
 ;; The record.
 ((let ((c (serror::make-error-condition :name :x :string "s")))
    (list (serror::error-condition-p c) (serror:error-name c) (serror:error-string c)
          (serror::error-function c) (serror:error-format-args c)
          (serror::error-condition-p (serror::copy-error-condition c))
          (serror::error-condition-p 5)))
  (t :x "s" nil nil t nil))
 ;; The error types and their testers.
 ((typep (serror::make-error-condition :name :wrong-type-argument)
         'serror::wrong-type-argument)
  t)
 ((typep (serror::make-error-condition :name :error) 'serror::wrong-type-argument) nil)
 ((typep 5 'serror::error) nil)
 ((typep (serror::make-error-condition :name :wrong-type-arg) 'serror::wta) t)
 ((typep (serror::make-error-condition :string "The first index, ~S, to the array~%~S is too large.")
         'serror::subscript-out-of-bounds)
  t)
 ((mapcar #'(lambda (n) (fboundp (intern (format nil "~a-tester" n) "SERROR")))
          '(wta subscript-out-of-bounds error wrong-type-argument too-few-arguments
            too-many-arguments unexpected-keyword invalid-form unbound-variable
            invalid-variable undefined-function invalid-function))
  (t t t t t t t t t t t t))
 ((funcall (get 'serror::invalid-form 'si::deftype-definition))
  (and serror::error-condition (satisfies serror::|INVALID-FORM-tester|)))
 ((macroexpand-1 '(serror:def-error-type foo (c) (eq c 1)))
  (eval-when (compile eval load) (defun |FOO-tester| (c) (eq c 1))
   (deftype foo nil (list 'and 'serror::error-condition (list 'satisfies '|FOO-tester|)))))
 ((progn (serror:def-error-type foo (c) (eq (serror:error-name c) :foo))
         (list (typep (serror::make-error-condition :name :foo) 'foo) (typep :foo 'foo)
               (fboundp '|FOO-tester|)))
  (t nil t))
 ((mapcar #'(lambda (s) (get s 'si::pretty-print-format))
          '(serror:cond-error serror:cond-any-error serror:def-error-type))
  (2 2 2))
 ;; Catching errors.
 ((with-layer (serror:cond-error (e) (car 5) ((typep e 'serror::wrong-type-argument) :bad)))
  :bad
  :only :interpreted "compiled at safety 1, (CAR 5) is not checked")
 ((with-layer (serror:condition-case (e) (zz-never-defined-1)
                (serror::undefined-function (serror:error-name e))))
  :undefined-function
  :fault :compiled "a compiled call of an undefined function signals that the symbol is invalid as a function, not that it is undefined")
 ((with-layer (serror:condition-case (e) (car 5)
                ((serror::unbound-variable serror::wrong-type-argument)
                 (list (serror:error-string e) (serror:error-format-args e)
                       (serror::error-function e)))))
  ("~S is not of type ~S." (5 list) car)
  :only :interpreted "compiled at safety 1, (CAR 5) is not checked")
 ;; The record names the function as the report does: the library function
 ;; called, not the forms of its body.
 ((with-layer (serror:cond-error (e) (coerce 'a 'integer) (t (serror::error-function e))))
  coerce
  :only :interpreted "in the compiled world ERROR-FUNCTION of an error in compiled code is the layer's catch tag, not the function")
 ((with-layer (serror:cond-error (e) (zz-never-defined-2) (t (serror::error-function e))))
  zz-never-defined-2
  :fault :compiled "a compiled call of an undefined function signals that the symbol is invalid as a function, not that it is undefined")
 ((with-layer (serror:cond-error (e) (values 1 2) ((typep e 'serror::error) :no)))
  (:values 1 2))
 ((with-layer (serror:cond-any-error (e) (error "x") ((typep e 'serror::error) 1))) 1)
 ((with-layer (serror:cond-any-error (e) (error "x ~a" 7)
                ((typep e 'serror::error) (apply #'format nil (serror:error-string e)
                                                 (serror:error-format-args e)))))
  "x 7")
 ;; A clause list that does not apply: the error is signalled again.
 ((with-layer (serror:cond-any-error (e) (error "again ~a" 2) ((typep e 'serror::wta) 1)))
  (:error "again 2"))
 ((with-layer (serror:cond-error (e) (car 5) ((typep e 'serror::undefined-function) 1)))
  (:error "5 is not of type LIST.")
  :only :interpreted "compiled at safety 1, (CAR 5) is not checked")
 ;; Nested: both accept, the outer one catches.
 ((with-layer (serror:cond-error (e) (serror:cond-error (f) (car 5) (t :inner)) (t :outer)))
  :outer
  :only :interpreted "compiled at safety 1, (CAR 5) is not checked")
 ;; The inner one catches what the outer one refuses; the stack is popped
 ;; on every exit.
 ((with-layer (serror:cond-error (e) (serror:cond-error (f) (car 5) (t :inner))
                ((typep e 'serror::undefined-function) :outer)))
  :inner
  :only :interpreted "compiled at safety 1, (CAR 5) is not checked")
 ((with-layer (list (catch 'out (serror:cond-error (e) (throw 'out 3) (t 4)))
                    (fill-pointer serror::*catch-error-stack*)))
  (3 0))
 ;; Errors in a clause's test are reported, not tested again.
 ((with-layer (serror:cond-error (e) (car 5) ((error "bad test") 1))) (:error "bad test")
  :only :interpreted "compiled at safety 1, (CAR 5) is not checked")
 ;; *CATCH-ERROR* set outside COND-ANY-ERROR: the throw fails once.
 ((with-layer (let ((serror::*catch-error* t)) (car 5))) (:error ":ANY-ERROR is an undefined tag.")
  :only :interpreted "compiled at safety 1, (CAR 5) is not checked")
 ;; INF-SIGNAL signals the recorded error again.
 ((with-layer (serror::inf-signal (serror::make-error-condition
                                   :error-handler-args '(:error nil foo "" "made ~a" 1))))
  (:error "made 1"))
 ((with-layer (serror:cond-any-error () (car 5))) (:error "SERROR::INF-SIGNAL [or a callee] requires more than zero arguments.")
  :only :interpreted "compiled at safety 1, (CAR 5) is not checked")
 ((with-layer (serror:cond-error (e) (zz-never-defined-2)
                ((typep e 'serror::undefined-function) (serror::error-format-args e))))
  (zz-never-defined-1)
  :fault :compiled "a compiled call of an undefined function signals that the symbol is invalid as a function, not that it is undefined"))
