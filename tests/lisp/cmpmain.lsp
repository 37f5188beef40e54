;;; The compiler's driver: output names, the host C compiler's command,
;;; the guard and the messages of COMPILE-FILE, the files kept and deleted,
;;; split sections, the data appended to the object, COMPILE and
;;; DISASSEMBLE; and the C interface forms CLINES, DEFCFUN and DEFENTRY.
;;; Files are made in a fresh directory of their own.

(load (format nil "~Afixtures/cmp.lsp" (directory-namestring runner:*file*)))

;; Until the top-level handlers are loaded, the smallest ones that make a
;; module: forms with a T1 handler go to it, any other form becomes an init
;; form; the module is the init function, the T2 and T3 walks and the data
;; vector.
(unless (fboundp 'compiler::t1expr)
  (defun compiler::t1expr (form)
    (let ((compiler::*current-form* form) (compiler::*first-error* t))
      (catch compiler::*cmperr-tag*
        (let ((h (and (consp form) (symbolp (car form)) (get (car form) 'compiler::t1))))
          (if h (funcall h (cdr form)) (compiler::add-init form))))))
  (defun compiler::maybe-eval (default form) (declare (ignore default)) (eval form) t)
  (defun compiler::add-address (prefix n)
    (setq compiler::*vaddress-list* (append compiler::*vaddress-list* (list (list prefix n))))
    (prog1 compiler::*vind* (incf compiler::*vind*)))
  (defun compiler::ctop-write (name)
    (let ((compiler::*vaddress-list* nil) (compiler::*vind* 0)
          (forms (reverse compiler::*top-level-forms*)))
      (compiler::wt-nl1 "init_" name "(){do_init(VV);}")
      (dolist (p '(compiler::t2 compiler::t3))
        (dolist (f forms)
          (let ((h (get (car f) p))) (when h (apply h (cdr f))))))
      (compiler::push-data-incf nil)
      (loop (unless (> (- compiler::*vind* compiler::*next-vv* 1) 0) (return))
            (compiler::push-data-incf nil))
      (compiler::wt-h "static char * VVi[" (1+ compiler::*next-vv*) "]={")
      (compiler::wt-h "#define Cdata VV[" compiler::*next-vv* "]")
      (if compiler::*vaddress-list*
          (do ((l compiler::*vaddress-list* (cdr l))) ((null l))
            (compiler::wt-h "(char *)(" (caar l) (cadar l) (if (cdr l) ")," ")")))
          (compiler::wt-h "0"))
      (compiler::wt-h "};")
      (compiler::wt-h "#define VV ((object *)VVi)")
      (compiler::wt-data-file))))

(defvar *dir* (format nil "/tmp/cmpmain-~d/" (si::getpid)))
(si::run-program "rm" (list "-rf" *dir*))
(si::run-program "mkdir" (list "-p" *dir*))
(si::chdir *dir*)

(defun put-file (name &rest forms)
  (with-open-file (s name :direction :output)
    (dolist (f forms) (prin1 f s) (terpri s))))

(defun files () (mapcar #'file-namestring (directory (format nil "~a*" *dir*))))

(defun clean () (dolist (f (files)) (delete-file (format nil "~a~a" *dir* f))))

;; The names of the files there after the body ran in a clean directory.
(defmacro leaves (&rest body)
  `(progn (clean) ,@body (sort (files) #'string<)))

;;; Names and the command

(:cases
 ((namestring (compiler::get-output-pathname "/dev/null" "c" "foo")) "/dev/null")
 ((namestring (compiler::get-output-pathname t "c" "foo" '(:root "tmp"))) "/tmp/foo.c")
 ((namestring (compiler::get-output-pathname nil "h" "foo" '(:root "tmp"))) "/tmp/foo.h")
 ((namestring (compiler::get-output-pathname (pathname "/a/bar.x") "o" "foo" '(:root "tmp"))) "/a/bar.o")
 ((namestring (compiler::get-output-pathname (pathname "bar") "o" "foo" '(:root "tmp"))) "/tmp/bar.o")
 ((let ((compiler::*cc* "CC") (compiler::*speed* 3))
    (compiler::compiler-command (pathname "/tmp/x/foo.c") (pathname "/tmp/x/foo.o")))
  "(cd /tmp/x/ ;CC  -O -c -I. foo.c -Werror=implicit-function-declaration)")
 ((let ((compiler::*cc* "CC") (compiler::*speed* 1) (compiler::*c-debug* t))
    (compiler::compiler-command (pathname "foo.c") (pathname "foo.o")))
  "(cd . ;CC  -g  -c -I. foo.c -Werror=implicit-function-declaration)")
 ((let ((compiler::*cc* "CC") (compiler::*speed* 3))
    (compiler::compiler-command (pathname "/tmp/a(b/x$y'z.c") nil))
  "(cd '/tmp/a(b/' ;CC  -O -c -I. 'x$y'\\''z.c' -Werror=implicit-function-declaration)")
 ((let ((compiler::*cc* " cc  -a -b ") (compiler::*speed* 3))
    (compiler::compiler-argv (pathname "/tmp/a(b/x$y.c") (pathname "/tmp/o/x.o")))
  ("cc" "-a" "-b" "-O" "-c" "-I/tmp/a(b/" "/tmp/a(b/x$y.c" "-o" "/tmp/o/x.o"
   "-Werror=implicit-function-declaration"))
 ;; The world holds the header's text, so the command needs no include
 ;; directory into the tree that built it; the text is without comments
 ;; and blank lines.
 ((list (equal (compiler::header-text (format nil "~A../../include/cmpinclude.h"
                                              (directory-namestring runner:*file*)))
               compiler::*cmpinclude-string*)
        (search "-I" compiler::*cc*))
  (t nil)))

;;; The shell command's failure is correctable; continuing it marks the
;;; compilation failed.  The value reported is the exit status when no
;;; signal ended the command.

(:cases
 ((compiler::safe-system "exit 0") 0)
 ((compiler::safe-system "exit 3") (:cerror "(SYSTEM \"exit 3\") returned a non-zero value 3."))
 ((let ((compiler::*error-p* nil))
    (list (runner:continuing "" (compiler::safe-system "kill -9 $$")) compiler::*error-p*))
  (("" 9) t))
 ((compiler::safe-system "shown" '("false"))
  (:cerror "(SYSTEM \"shown\") returned a non-zero value 1.")))

;;; Files and names

(:cases
 ((leaves (put-file "gazonk0.lsp" 1) (put-file "gazonk1.lsp" 1)
          (namestring (compiler::gazonk-name)))
  ("gazonk0.lsp" "gazonk1.lsp"))
 ((progn (clean) (put-file "gazonk0.lsp" 1)
         (let ((*default-pathname-defaults* (pathname *dir*)))
           (equal (namestring (compiler::gazonk-name)) (format nil "~agazonk1.lsp" *dir*))))
  t)
 ;; The source COMPILE writes reads back as it was.
 ((let ((form '(defun f (x) "a" #\b 1.5d0 si::*load-pathname*)))
    (equal (read-from-string (with-output-to-string (s) (compiler::prin1-cmp form s))) form))
  t)
 ;; Every byte value survives the append.
 ((progn (clean)
         (with-open-file (s "a" :direction :output) (write-string "head" s))
         (with-open-file (s "b" :direction :output)
           (dotimes (i 512) (write-char (code-char (mod i 256)) s)))
         (compiler::nconc-files "a" "b")
         (with-open-file (s "a")
           (list (file-length s)
                 (let ((ok t))
                   (dotimes (i 4) (read-char s))
                   (dotimes (i 512 ok)
                     (unless (eql (char-code (read-char s)) (mod i 256)) (setq ok nil)))))))
  (516 t)))

;;; COMPILE-FILE: messages, the guard, the files kept

(:cases
 ((let ((compiler::*error-p* nil))
    (list (runner:output-of (compile-file "nosuch")) (multiple-value-list (compile-file "nosuch"))
          compiler::*error-p*))
  ("The source file nosuch.lsp is not found.
" nil t))
 ((let ((compiler::*compiler-in-use* t) (compiler::*error-p* nil))
    (list (runner:output-of (compiler::compile-file1 "bar")) compiler::*error-p*))
  ("The compiler was called recursively.
Cannot compile bar.lsp." t))
 ((leaves (put-file "foo.lsp" '(clines "int foo_marker;"))
          (runner:output-of (compile-file "foo")))
  ("foo.lsp" "foo.o"))
 ((progn (clean) (put-file "foo.lsp" '(clines "int foo_marker;"))
         (runner:output-of (compile-file "foo")))
  "Compiling foo.lsp.
End of Pass 1.  
End of Pass 2.  
OPTIMIZE levels: Safety=1 (No runtime error checking), Space=0, Speed=3
Finished compiling foo.
")
 ((progn (clean) (put-file "foo.lsp" '(clines "int foo_marker;"))
         (namestring (compile-file "foo")))
  "foo.o")
 ((leaves (put-file "foo.lsp" '(clines "int foo_marker;"))
          (runner:output-of (compile-file "foo" :c-file t :h-file t :data-file t)))
  ("foo.c" "foo.data" "foo.h" "foo.lsp" "foo.o"))
 ((leaves (put-file "foo.lsp" '(clines "int foo_marker;"))
          (runner:output-of (compile-file "foo" :c-file "/dev/null" :system-p t :o-file nil)))
  ("foo.data" "foo.lsp"))
 ;; No object: the host C compiler is not run.
 ((leaves (put-file "foo.lsp" '(clines "int foo_marker;"))
          (let ((compiler::*cc* "false"))
            (runner:output-of (namestring (compile-file "foo" :o-file nil)))))
  ("foo.lsp"))
 ((leaves (put-file "foo.lsp" '(clines "int foo_marker;"))
          (runner:output-of (compile-file "foo" :output-file "bar" :o-file (pathname "baz"))))
  ("baz.o" "foo.lsp"))
 ;; A compile error: nothing but the source is left.
 ((leaves (put-file "foo.lsp" '(clines 3))
          (runner:output-of (compile-file "foo" :c-file t)))
  ("foo.lsp"))
 ((progn (clean) (put-file "foo.lsp" '(clines 3))
         (let ((compiler::*error-p* nil))
           (list (runner:output-of (compile-file "foo")) compiler::*error-p*)))
  ("Compiling foo.lsp.
; (CLINES 3) is being compiled.
;;; The argument to CLINE, 3, is not a string.
No FASL generated.
" t))
 ;; A failing C compiler, continued: the object is not made, and no
 ;; pathname of one is returned.
 ((progn (clean) (put-file "foo.lsp" '(clines "int x = ;"))
         (let* ((compiler::*error-p* nil)
                (run (runner:continuing "" (multiple-value-list (compile-file "foo")))))
           (list (not (null (search "Your C compiler failed to compile the intermediate file." (car run))))
                 (cadr run) compiler::*error-p* (sort (files) #'string<))))
  (t nil t ("foo.lsp")))
 ;; A stale object of the same name does not count as the result.
 ((progn (clean) (put-file "foo.lsp" '(clines "int x = ;")) (put-file "foo.o" 1)
         (runner:continuing "" (compile-file "foo"))
         (sort (files) #'string<))
  ("foo.lsp")))

;;; The host C compiler's partitioned run.  The fixture is cut into
;;; partitions of a function or so each, so that the partitions call
;;; across and share the file's data: without the local names made again,
;;; the loader would meet the link's global ones.  Its cases, the costliest
;;; of the file, run interpreted only: what they test is the driver's runs
;;; of gcc, the same whether the case is interpreted or compiled.

(defun partitioned-fixture ()
  (clean)
  (put-file "part.lsp"
            '(defvar *part-calls* 0)
            '(defun part1 (x) (incf *part-calls*) (+ x 1))
            '(defun part2 (x) (* (part1 x) 2))
            '(defun part3 (x) (list (part2 x) (part1 x) 'three))
            '(defun part4 (x) (cons (part3 x) (part2 x)))))

;; The object's global symbols as nm lists them after COMPILE-FILE of
;; the fixture with forced small partitions.
(defun partitioned-globals (&rest keys)
  (partitioned-fixture)
  (let ((compiler::*cc-partitioned*
          (format nil "~a --param=lto-partitions=4 --param=lto-min-partition=1"
                  compiler::*cc-partitioned*))
        (compiler::*cc-partitioned-length* 0))
    (runner:output-of (apply #'compile-file "part" keys)))
  (si::run-program "sh" (list "-c" "nm -g --defined-only part.o | cut -c18- >globals"))
  (prog1 (compiler::read-text-file "globals") (delete-file "globals")))

;; Those, the output of loading the object, the value of its last
;; function, and the files left.
(defun partitioned-run (&rest keys)
  (let ((globals (apply #'partitioned-globals keys)))
    (list (runner:output-of (load "part.o" :verbose nil)) globals (part4 5)
          (sort (files) #'string<))))

(:cases
 ((partitioned-run) ("" "T init_code
" ((12 6 three) . 12) ("part.lsp" "part.o"))
  :only :interpreted "gcc runs alike whatever runs the case")
 ((partitioned-run :c-debug t) ("" "T init_code
" ((12 6 three) . 12) ("part.lsp" "part.o"))
  :only :interpreted "gcc runs alike whatever runs the case")
 ;; The names made local are the fixture's partitions' own.
 ((let ((compiler::*objcopy* "true"))
    (not (null (search ".lto_priv." (partitioned-globals)))))
  t
  :only :interpreted "gcc runs alike whatever runs the case")
 ;; The partitioned steps failing, the single run makes the object.
 ((let ((compiler::*objcopy* "false")) (partitioned-run))
  ("" "T init_code
" ((12 6 three) . 12) ("part.lsp" "part.o"))
  :only :interpreted "gcc runs alike whatever runs the case")
 ((let ((compiler::*cc-partitioned* "-no-such-switch")) (partitioned-run))
  ("" "T init_code
" ((12 6 three) . 12) ("part.lsp" "part.o"))
  :only :interpreted "gcc runs alike whatever runs the case")
 ((let ((compiler::*objcopy* "no-such-objcopy --localize-hidden")) (partitioned-run))
  ("" "T init_code
" ((12 6 three) . 12) ("part.lsp" "part.o"))
  :only :interpreted "gcc runs alike whatever runs the case")
 ((list (compiler::program-on-path-p "sh") (compiler::program-on-path-p "no-such-objcopy"))
  (t nil))
 ;; COMPILE-FILE takes the partitioned run; COMPILE, an object made
 ;; nowhere, a run without optimization and a short C text do not.
 ((let ((compiler::*objcopy* (format nil "touch ~aran" *dir*)))
    (partitioned-fixture)
    (runner:output-of (compile-file "part"))
    (sort (files) #'string<))
  ("part.lsp" "part.o")
  :only :interpreted "gcc runs alike whatever runs the case")
 ((let ((compiler::*objcopy* (format nil "touch ~aran" *dir*)) (compiler::*cc-partitioned-length* 0))
    (partitioned-fixture)
    (list (progn (runner:output-of (compile-file "part")) (sort (files) #'string<))
          (progn (delete-file "ran")
                 (let ((compiler::*compile-cc* nil))
                   (runner:output-of (compile 'part-fresh '(lambda (x) (+ x 2))))
                   (list (part-fresh 1) (probe-file "ran"))))
          (progn (runner:output-of (compile-file "part" :o-file "/dev/null"))
                 (list (probe-file "ran")
                       ;; still the device, not a file the compiler wrote
                       (compiler::run-succeeds '("test" "-c" "/dev/null"))))
          (let ((compiler::*speed* 1))
            (runner:output-of (compile-file "part" :load t))
            (list (part4 1) (probe-file "ran")))))
  (("part.lsp" "part.o" "ran") (3 nil) (nil t) (((4 2 three) . 4) nil))
  :only :interpreted "gcc runs alike whatever runs the case"))

;;; The system compilation's C text names its init function after the
;;; file and includes the header; an ordinary one carries the header text.
;;; A file with C text of its own asks the header for the C library's
;;; headers first.

(defun c-file-text (name &rest keys)
  (clean)
  (put-file (format nil "~a.lsp" name) '(clines "int marker_line;"))
  (runner:output-of (apply #'compile-file name :c-file t :o-file nil keys))
  (compiler::read-text-file (format nil "~a.c" name)))

(defvar *c-library* (format nil "#define TARVI_C_LIBRARY~%"))

(:cases
 ((let ((c (c-file-text "my-mod" :system-p t)))
    (list (search (format nil "~a~%#include <cmpinclude.h>" *c-library*) c)
          (not (null (search "init_my_mod(){do_init(VV);}" c)))
          (not (null (search (format nil "~%int marker_line;") c)))
          (not (null (search (format nil "~%~%#ifdef SYSTEM_SPECIAL_INIT~%SYSTEM_SPECIAL_INIT~%#endif~%~%") c)))))
  (0 t t t))
 ((let ((c (c-file-text "my-mod")))
    (list (equal (subseq c 0 (+ (length *c-library*) (length compiler::*cmpinclude-string*)))
                 (si::string-concatenate *c-library* compiler::*cmpinclude-string*))
          (not (null (search (format nil "~%#include \"my-mod.h\"~%init_code(){do_init(VV);}") c)))
          (search "SYSTEM_SPECIAL_INIT" c)))
  (t t nil))
 ((progn (clean)
         (put-file "plain.lsp" '(defun plain-f (x) x))
         (runner:output-of (compile-file "plain" :c-file t :o-file nil))
         (let ((c (compiler::read-text-file "plain.c")))
           (list (search "TARVI_C_LIBRARY" c :end2 (length *c-library*))
                 (equal (subseq c 0 (length compiler::*cmpinclude-string*)) compiler::*cmpinclude-string*))))
  (nil t)))

;;; Generated symbols are numbered in the file's own order in the C text
;;; and the data, so the outputs do not depend on how many symbols were
;;; generated before; the loaded module still has one symbol wherever the
;;; source had one.

(defvar *gen-named* nil)
(defmacro gen-named ()
  (let ((g (gensym)))
    `(progn (defun ,g () ',g) (setq *gen-named* ',g))))

(defun gen-outputs ()
  (clean)
  (put-file "gen.lsp" '(gen-named) '(gen-named))
  (runner:output-of (compile-file "gen" :c-file t :data-file t))
  (list (compiler::read-text-file "gen.c") (compiler::read-text-file "gen.data")))

(:cases
 ((let ((first (gen-outputs)))
    (dotimes (i 7) (gensym))
    (let ((second (gen-outputs)))
      (runner:output-of (load "gen.o" :verbose nil))
      (list (equal first second)
            (not (null (search "function definition for G1" (car second))))
            (not (null (search "function definition for G2" (car second))))
            (symbol-name *gen-named*) (eq (funcall *gen-named*) *gen-named*))))
  (t t t "G2" t)))

;;; The #, reader while the source is read, and the readtable after it,
;;; also after a non-local exit

(defun sharp-comma-standard-p ()
  (eq (get-dispatch-macro-character #\# #\,)
      (get-dispatch-macro-character #\# #\, (si::standard-readtable))))

(:cases
 ((with-input-from-string (s "#,(+ 1 2)") (compiler::with-compiler-sharp-comma (read s)))
  (si::|#,| + 1 2))
 ((progn (catch 'out (compiler::with-compiler-sharp-comma (throw 'out 1)))
         (list (sharp-comma-standard-p) (read-from-string "#,(+ 1 2)")))
  (t 3))
 ((let ((*readtable* (copy-readtable)))
    (set-dispatch-macro-character #\# #\, #'(lambda (s c n) (declare (ignore c n)) (list :mine (read s))))
    (with-input-from-string (s "#,x") (compiler::with-compiler-sharp-comma (read s))))
  (:mine x)))

;;; ./cmpinit.lsp is loaded before the file is read

(:cases
 ((progn (clean) (put-file "foo.lsp" '(clines "int q;"))
         (put-file "cmpinit.lsp" '(setq *cmpinit-ran* 'yes))
         (setq *cmpinit-ran* nil)
         (let ((compiler::*compile-verbose* nil))
           (list (runner:output-of (compile-file "foo" :o-file nil)) *cmpinit-ran*)))
  ("" yes)))

;;; A compiled module loads: the C interface forms, end to end

(:cases
 ((progn (clean)
         (put-file "ce.lsp" '(clines "#include <math.h>")
                   '(defentry c-sin (double) (double sin))
                   '(defentry c-copysign (double double) (double copysign))
                   '(clines "#include <stdlib.h>")
                   '(defcfun "static void ignore(object x)" 0 "(void)x;")
                   '(defentry c-void (object) (void ignore))
                   '(defentry c-int (int) (int "abs"))
                   '(defcfun "static object twice(object x)" 0
                     "object y;" ((+ x x) y) "return y;")
                   '(defentry c-twice (object) twice))
         (let ((compiler::*compile-verbose* nil)) (load (compile-file "ce") :verbose nil))
         (list (c-sin 0.0d0) (c-void 5) (c-int -7) (c-twice 21) (prin1-to-string (c-copysign 0d0 -1d0))))
  (0.0d0 nil 7 42 "-0.0")))

;;; Split sections: 10,000-byte sections of a 25,000-byte file give three
;;; section objects and a loader object under the file's name.

(defun write-long-file (name bytes)
  (with-open-file (s name :direction :output)
    (do ((i 0 (1+ i))) ((>= (file-position s) bytes))
      (format s "(setq *split-count* (+ *split-count* 1)) ; ~80@a~%" i))))

(:cases
 ((progn (clean) (write-long-file "big.lsp" 25000)
         (let ((compiler::*split-files* 10000) (compiler::*compile-verbose* nil))
           (list (namestring (compile-file "big")) (sort (files) #'string<))))
  ("big.o" ("0big.o" "1big.o" "2big.o" "big.lsp" "big.o")))
 ((let ((forms (with-open-file (s "big.lsp")
                 (do ((n 0 (1+ n))) ((eq (read s nil s) s) n)))))
    (setq *split-count* 0)
    (runner:output-of (load "big.o" :verbose nil))
    (list (> forms 100) (- *split-count* forms)))
  (t 0))
 ((progn (clean) (write-long-file "small.lsp" 5000)
         (let ((compiler::*split-files* 10000) (compiler::*compile-verbose* nil))
           (compile-file "small")
           (list compiler::*split-files* (sort (files) #'string<))))
  (10000 ("small.lsp" "small.o"))))

;;; COMPILE and DISASSEMBLE.  A DEFUN compiles once the call handlers are
;;; in the world (with the top-level handlers but not them, the cases that
;;; compile one give their expected value unrun).

(defmacro with-defun-compiler (form expected)
  `(if (or (fboundp 'compiler::c2call-global) (not (fboundp 'compiler::t1defun)))
       ,form
       ',expected))

(:cases
 ((with-defun-compiler
      (progn (clean)
             (defun sq (x) (* x x))
             (list (functionp (compile 'sq)) (sq 12) (files)))
    (t 144 nil))
  (t 144 nil)
  :only :interpreted "the function that the case compiles is compiled already")
 ((with-defun-compiler
      (progn (clean) (compile nil '(lambda (x) (+ x 1))) (list (compiler::cmp-anon 1) (files)))
    (2 nil))
  (2 nil))
 ((compile 3) (:error "Must be a name"))
 ((compile 'sq '(foo)) (:error "def not a lambda expression"))
 ((compile 'car) (:error "can't compile CAR"))
 ((progn (clean) (dotimes (i 1000) (put-file (format nil "gazonk~d.lsp" i) 1))
         (defun sq (x) (* x x))
         (compile 'sq))
  (:error "1000 gazonk names used already!")
  :only :interpreted "the function that the case compiles is compiled already")
 ((with-defun-compiler
      (progn (clean)
             (defun dis (x) x)
             (let* ((text (runner:output-of (disassemble 'dis)))
                    (places (mapcar #'(lambda (s) (search s text))
                                    '("#include <cmpinclude.h>" "init_gazonk0(){do_init(VV);}"
                                      "#(" "#define VV ((object *)VVi)"))))
               (list (apply #'< places) (files))))
    (t nil))
  (t nil)
  :only :interpreted "the function that the case disassembles is compiled already")
 ((disassemble 3) (:error "Not a lambda or a name"))
 ((disassemble 'car) (:error "can't disassemble CAR")))

;;; COMPILE with tcc makes no file: neither the gazonk source nor its data
;;; (a macro expanded in pass 1 lists the directory then), nor the C, header
;;; or object files.  It prints what the route through the files prints,
;;; but for the address the code was loaded at, warnings and compile errors
;;; included; its constants keep their sharing and gensyms.

(defmacro files-meanwhile () `',(files))

(defun without-address (text)
  (let ((at (search "start address -T " text)))
    (if at
        (concatenate 'string (subseq text 0 at) (subseq text (position #\Newline text :start at)))
        text)))

;; What COMPILE of FORM as ROUTE-F prints and leaves, by the route in
;; memory and through the files: the two outputs the same, and the first
;; route's function's value for ARGS (NIL when it failed or none are
;; given) and files left.
(defun both-routes (form &rest args)
  (let ((runs (mapcar #'(lambda (in-memory)
                          (let ((compiler::*compile-in-memory* in-memory))
                            (clean)
                            (fmakunbound 'route-f)
                            (list (without-address (runner:output-of (compile 'route-f form)))
                                  (and args (compiled-function-p (symbol-function 'route-f))
                                       (apply 'route-f args))
                                  (files))))
                      '(t nil))))
    (list (equal (car (first runs)) (car (second runs))) (second (first runs)) (third (first runs)))))

(:cases
 ((with-defun-compiler
      (progn (clean) (compile 'mem-seen '(lambda () (files-meanwhile))) (list (mem-seen) (files)))
    (nil nil))
  (nil nil))
 ((with-defun-compiler (both-routes '(lambda (x) (list x 'a "s")) 3) (t (3 a "s") nil))
  (t (3 a "s") nil))
 ((with-defun-compiler (both-routes '(lambda (x) (car x x))) (t nil nil))
  (t nil nil))
 ((with-defun-compiler (both-routes '(lambda () (+ 1 . 2))) (t nil nil))
  (t nil nil))
 ((with-defun-compiler (both-routes '(lambda (x) (catch 'k (throw 'k (list x)))) 4) (t (4) nil))
  (t (4) nil))
 ((with-defun-compiler
      (let ((g (gensym)))
        (clean)
        (compile 'mem-g `(lambda () (list ',g ',g '(1 2) #'(lambda (x) (cons x ',g)))))
        (let ((v (mem-g)))
          (list (eq (first v) (second v)) (eq (first v) (cdr (funcall (fourth v) 1)))
                (symbol-package (first v)) (third v) (files))))
    (t t nil (1 2) nil))
  (t t nil (1 2) nil))
 ;; The strings COMPILE writes its texts into serve the next COMPILE: a
 ;; long text is followed by a short one whole, and text left in them (by
 ;; a COMPILE abandoned midway) goes into no later one.
 ((with-defun-compiler
      (progn (clean)
             (compile 'mem-long '(lambda (x)
                                  (list (car x) (cdr x) (consp x) (atom x) (list x x) (cons x x)
                                        (if (consp x) (list (car x) (cdr x)) (list x)))))
             (when compiler::*memory-texts*
               (dolist (text compiler::*memory-texts*)
                 (dotimes (i 40) (vector-push-extend #\} text))))
             (append (both-routes '(lambda (x) (1+ x)) 4) (list (mem-long '(1)))))
    (t 5 nil (1 nil t nil ((1) (1)) ((1) 1) (1 nil))))
  (t 5 nil (1 nil t nil ((1) (1)) ((1) 1) (1 nil))))
 ;; C that tcc rejects (the header text spoilt): its command is named as
 ;; the files' route names it; continued, no function is made and no file.
 ((with-defun-compiler
      (progn (clean)
             (let* ((compiler::*cmpinclude-string*
                      (concatenate 'string "int x = ;" (string #\Newline) compiler::*cmpinclude-string*))
                    (compiler::*error-p* nil)
                    (r (catch 'runner::case-error (compile 'mem-bad '(lambda (x) (list x))))))
               (list (eq (car r) :cerror)
                     (not (null (search (if (compiler::program-on-path-p "tcc")
                                            "(SYSTEM \"(cd . ;tcc -w -DVOL=volatile -fsigned-char  -O -c -I. gazonk0.c )\")"
                                            "(SYSTEM \"(cd . ;gcc ")
                                        (cadr r))))
                     (let ((run (runner:continuing "" (compile 'mem-bad '(lambda (x) (list x))))))
                       (not (null (search "Your C compiler failed to compile the intermediate file."
                                          (car run)))))
                     (compiled-function-p #'mem-bad) compiler::*error-p* (files))))
    (t t t nil t nil))
  (t t t nil t nil)))

;;; The C compiler of COMPILE: *COMPILE-CC* (tcc) when its program can be
;;; run, else *CC*, which also compiles a function that saves a native
;;; context or reads a va_list; COMPILE-FILE runs *CC* unless the
;;; compilation speed asks for tcc (below).  A command that fails names
;;; itself.

(:cases
 ((with-defun-compiler
      (progn (clean)
             (let ((compiler::*compile-cc* "no-such-c-compiler -w"))
               (compile 'cc-twice '(lambda (x) (+ x x))))
             (list (compiled-function-p #'cc-twice) (cc-twice 21) (files)))
    (t 42 nil))
  (t 42 nil))
 ((with-defun-compiler
      (progn (clean)
             (let ((compiler::*compile-cc* "false"))
               (compile 'cc-twice '(lambda (x) (+ x x)))))
    (:cerror "(SYSTEM \"(cd . ;false  -O -c -I. gazonk0.c )\") returned a non-zero value 1."))
  (:cerror "(SYSTEM \"(cd . ;false  -O -c -I. gazonk0.c )\") returned a non-zero value 1."))
 ((with-defun-compiler
      (progn (clean)
             (let ((compiler::*compile-cc* "false"))
               (compile 'cc-catch '(lambda (x) (catch 'out (if x (throw 'out 1) 2))))
               (compile 'cc-protect '(lambda (x) (let ((y 0)) (unwind-protect (setq y x) (incf y)))))
               (proclaim '(function cc-optional (t &optional t) t))
               (compile 'cc-optional '(lambda (x &optional (y 2)) (list x y))))
             (list (cc-catch t) (cc-catch nil) (cc-protect 3) (cc-optional 1) (cc-optional 1 3) (files)))
    (1 2 3 (1 2) (1 3) nil))
  (1 2 3 (1 2) (1 3) nil))
 ((with-defun-compiler
      (progn (clean) (put-file "foo.lsp" '(defun foo (x) x))
             (let ((compiler::*compile-cc* "false") (compiler::*compile-verbose* nil))
               (namestring (compile-file "foo"))))
    "foo.o")
  "foo.o")
 ;; What tcc compiles when it is installed: unboxed double floats, whose
 ;; overflow is still found.
 ((with-defun-compiler
      (progn (clean)
             (compile 'cc-square '(lambda (x) (declare (double-float x)) (the double-float (* x x))))
             (list (cc-square 3d0) (files)))
    (9d0 nil))
  (9d0 nil))
 ((cc-square 1d200) (:error "Floating-point overflow.")))

;;; A compilation speed above the speed: COMPILE-FILE and COMPILE have
;;; *COMPILE-CC* (tcc) compile all they make, native contexts and va_lists
;;; included, and the report says which compiler ran.  Without tcc, gcc
;;; compiles, and the session says so once.

(defun fast-fixture ()
  (clean)
  (put-file "fast.lsp"
            '(defun fast-catch (x) (catch 'out (if x (throw 'out (list x)) 2)))
            '(defun fast-protect (x)
              (let ((y 0)) (list (catch 'up (unwind-protect (throw 'up x) (setq y (1+ x)))) y)))
            '(defun fast-block (l)
              (block b (mapc #'(lambda (x) (when (minusp x) (return-from b x))) l) :none))
            '(defun fast-args (a &optional (b 2) &rest r &key (k 3) &allow-other-keys)
              (list a b r k))
            '(defun fast-double (x) (declare (double-float x)) (the double-float (* x x)))
            '(defun fast-deep (n) (if (zerop n) (throw 'deep :bottom) (1+ (fast-deep (1- n)))))
            '(defun fast-mapped (l) (mapcar #'(lambda (x) (catch 'm (if (oddp x) (throw 'm (- x)) x))) l))))

;; The fixture's functions' values after COMPILE-FILE at compilation speed
;; 3 and LOAD, and the report's line naming the C compiler.
(defun fast-run ()
  (fast-fixture)
  (let ((out (let ((compiler::*compilation-speed* 3) (compiler::*speed* 0))
               (runner:output-of (compile-file "fast" :load t)))))
    (list (mapcar #'fast-catch '(nil 5)) (fast-protect 4) (fast-block '(1 2 -3 4)) (fast-block '(1))
          (fast-args 1) (fast-args 1 5 :k 9 :z 0) (fast-double 3d0) (catch 'deep (fast-deep 40))
          (fast-mapped '(1 2 3 4))
          (let ((at (search "Compilation-speed=" out)))
            (and at (equal (subseq out at (position #\Newline out :start at))
                           (format nil "Compilation-speed=3: C compiled by ~:[gcc~;tcc~]."
                                   (compiler::program-on-path-p "tcc"))))))))

(defvar *tcc-p* (compiler::program-on-path-p "tcc"))

(defun occurrences (part text)
  (do ((n 0 (1+ n)) (at (search part text) (search part text :start2 (1+ at))))
      ((null at) n)))

(:cases
 ((with-defun-compiler (fast-run)
    ((2 (5)) (4 5) -3 :none (1 2 nil 3) (1 5 (:k 9 :z 0) 9) 9d0 :bottom (-1 2 -3 4) t))
  ((2 (5)) (4 5) -3 :none (1 2 nil 3) (1 5 (:k 9 :z 0) 9) 9d0 :bottom (-1 2 -3 4) t))
 ;; Missing, tcc is replaced by gcc, said once.
 ((with-defun-compiler
      (let ((compiler::*compile-cc* "no-such-c-compiler -w") (compiler::*fast-cc-missing-said* nil)
            (compiler::*compilation-speed* 3) (compiler::*speed* 0))
        (clean)
        (let ((out (runner:output-of (compile 'fast-sq '(lambda (x) (* x x)))
                                     (compile 'fast-cube '(lambda (x) (* x x x))))))
          (list (fast-sq 3) (fast-cube 2)
                (occurrences ";; The compilation speed asks for the C compiler no-such-c-compiler, which is not installed: gcc compiles instead."
                             out)
                (files))))
    (9 8 1 nil))
  (9 8 1 nil))
 ;; C that tcc rejects: its command is named, no object is left.
 ((with-defun-compiler
      (progn (clean) (put-file "foo.lsp" '(clines "int x = ;"))
             (let* ((compiler::*compilation-speed* 3) (compiler::*speed* 0)
                    (r (catch 'runner::case-error (compile-file "foo"))))
               (list (not (null (search (if *tcc-p* "(cd . ;tcc -w " "(cd . ;gcc ") (cadr r))))
                     (car r) (sort (files) #'string<))))
    (t :cerror ("foo.lsp")))
  (t :cerror ("foo.lsp")))
 ;; The header text for generated C: comments go, literals stay.
 ((mapcar #'(lambda (text)
              (with-open-file (s "h.h" :direction :output) (write-string text s))
              (prog1 (compiler::header-text "h.h") (delete-file "h.h")))
          (list (format nil "/* a~%   b */~%int x; /* c */ int y;~%~%  // d~%  z(\"/* e */\", '\\'');~%")
                "#define A(x) x /* f */ \\
  + 1"))
  ("int x;   int y;
z(\"/* e */\", '\\'');
"
   "#define A(x) x   \\
+ 1"))
 ;; A missing gcc is named, and no object is left.
 ((progn (clean) (put-file "foo.lsp" '(defun foo-g (x) x))
         (let* ((compiler::*cc* "no-such-gcc -pipe")
                (r (catch 'runner::case-error (compile-file "foo"))))
           (list r (sort (files) #'string<))))
  ((:cerror "The program \"no-such-gcc\" of the command \"(cd . ;no-such-gcc -pipe  -O -c -I. foo.c -Werror=implicit-function-declaration)\" could not be run.")
   ("foo.lsp")))
 ;; Without the declaration, the same file goes to gcc.
 ((with-defun-compiler
      (progn (fast-fixture)
             (search "Compilation-speed" (runner:output-of (compile-file "fast"))))
    nil)
  nil))

;;; gcc's first run, on the C text cut down to the parts of the header
;;; text that its code uses: T when the program, given a file of that
;;; text in the C file's place, succeeded and said nothing; NIL when it
;;; failed or said anything, or when the C file does not start with the
;;; header text given.  The object it makes is the one COMPILE-FILE makes.

(defun cut-run (program &rest args)
  (si::cut-c-run (cons program args) "cut.c" compiler::*cmpinclude-string*))

(:cases
 ((progn (clean) (put-file "cut.lsp" '(defun cut-f (x) (cons x (list x))))
         (runner:output-of (compile-file "cut" :c-file t :h-file t :data-file t :o-file nil))
         (list (si::cut-c-run (compiler::compiler-argv (pathname "cut.c") (pathname "cut.o")) "cut.c"
                              compiler::*cmpinclude-string*)
               (progn (runner:output-of (load "cut.o" :verbose nil)) (cut-f 2))
               (cut-run "sh" "-c" "test -s \"$0\" && test \"$0\" != cut.c" "cut.c")
               (cut-run "sh" "-c" "echo said" "cut.c")
               (cut-run "false" "cut.c")
               (si::cut-c-run '("true" "cut.c") "cut.c" "/* another header */")
               (sort (files) #'string<)))
  (t (2 2) t nil nil nil ("cut.c" "cut.data" "cut.h" "cut.lsp" "cut.o"))))

;;; Functions of straight-line code on objects are named to the header's
;;; STRAIGHT_LINE, so that gcc leaves out its scalar and jump passes for
;;; them; a loop (a jump back, tail recursion made iteration) or C words
;;; and floats keep every pass.  gcc takes the declarations silently, and
;;; each kind of function computes as before.

;; The Lisp names of the functions of a compiled file's C and header texts
;; that the header declares STRAIGHT_LINE.
(defun straight-line-functions (c h)
  (let ((c-text (compiler::read-text-file c)) (h-text (compiler::read-text-file h)) (names nil))
    (do ((at (search "STRAIGHT_LINE(" h-text) (search "STRAIGHT_LINE(" h-text :start2 (1+ at))))
        ((null at) (nreverse names))
      (let* ((name (subseq h-text (+ at 14) (position #\) h-text :start at)))
             (def (search (format nil " ~a(" name) c-text))
             (comment (search "definition for " c-text :end2 def :from-end t)))
        (push (subseq c-text (+ comment 15) (position #\Tab c-text :start comment)) names)))))

(:cases
 ((progn (clean)
         (put-file "line.lsp"
                   '(defun line-pair (x y) (if (consp x) (list (car x) y) (cons y x)))
                   '(defun line-rev (l n) (if (endp l) n (line-rev (cdr l) (cons (car l) n))))
                   '(defun line-next (x) (declare (fixnum x)) (+ x 1))
                   '(defun line-all (l) (let ((r nil)) (dolist (x l r) (push (line-pair x r) r))))
                   '(defun line-half (x) (declare (double-float x)) (/ x 2.0d0))
                   '(defun line-keys (&key (a 1) b) (list a b))
                   '(defun line-tally (x n) (declare (fixnum n)) (list x (+ n 1))))
         (runner:output-of (compile-file "line" :c-file t :h-file t))
         (list (straight-line-functions "line.c" "line.h")
               (progn (runner:output-of (load "line.o" :verbose nil))
                      (list (line-pair '(1) 2) (line-pair 1 2) (line-rev '(1 2 3) nil) (line-next 41)
                            (line-all '(1 2)) (line-half 3d0) (line-keys :b 2) (line-tally 'a 1)))
               (si::cut-c-run (compiler::compiler-argv (pathname "line.c") (pathname "line-cut.o"))
                              "line.c" compiler::*cmpinclude-string*)))
  (("LINE-PAIR" "LINE-KEYS") ((1 2) (2 . 1) (3 2 1) 42 ((((nil . 1)) . 2) (nil . 1)) 1.5d0 (1 2) (a 2)) t))
 ;; In these texts | stands for a newline.
 ((mapcar #'(lambda (text) (compiler::c-text-loops-p (substitute #\Newline #\| text)))
          '("|T1:;| goto T1;" "| goto T2;|T2:;" "|TTL:;| goto TTL;"
            "|T12:;| goto T1;|T1:;" "| goto T12;|T1:;|T12:;" "| x=1;"))
  (t nil t nil nil nil))
 ((mapcar #'(lambda (text) (compiler::static-c-function-name (substitute #\Newline #\| text)))
          '("|/* function definition for F */||static object LI4(P0,P1)|object P0;object P1;"
            "|static L3()|{" "|static int LI7(V1)|" "|foo()|{" "|static (x"))
  ("LI4" "L3" "LI7" nil nil))
 ;; Code without a loop conses and compares by the kernel's calls, in C
 ;; words too, a loop by the header's in-line forms; the whole text, spans
 ;; included, is kept.
 ((let ((c (compiler::read-text-file "line.c")))
    (flet ((body (name)
             (let* ((start (search (format nil "definition for ~a~a" name #\Tab) c))
                    (end (search "definition for" c :start2 (1+ start))))
               (subseq c start end))))
      (list (search "CMPcons(" (body "LINE-PAIR")) (search "CMPequal(" (body "LINE-PAIR"))
            (and (search "make_cons(" (body "LINE-PAIR")) t)
            (and (search "CMPcons(" (body "LINE-REV")) t)
            (search "CMPcons(" (body "LINE-TALLY")) (and (search "make_cons(" (body "LINE-TALLY")) t))))
  (nil nil t t nil t))
 ((compiler::replace-c-names "a CMPcons(x,CMPcons(y,z)) CMPequal(p,q) CMPcons(" compiler::*straight-line-calls*)
  "a make_cons(x,make_cons(y,z)) equal(p,q) make_cons("))

;;; The C text of the C interface forms

(:cases
 ((in-file (c-text (compiler::t3defentry 'c-sin 1 '(double) 'double "sin")))
  (:c "/* function definition for C-SIN */ static L1() { object *old_base=vs_base; double x; x=sin( object_to_double(vs_base[0])); vs_top=(vs_base=old_base)+1; vs_base[0]=make_longfloat(x); }"))
 ((in-file (c-text (let ((compiler::*safe-compile* t))
                     (compiler::t3defentry 'f 2 '(object int) 'void "g"))))
  (:c "/* function definition for F */ static L2() { object *old_base=vs_base; check_arg(2); g( vs_base[0], object_to_int(vs_base[1])); vs_top=(vs_base=old_base)+1; vs_base[0]=Cnil; }"))
 ((in-file (c-text (compiler::t3defentry 'f 3 nil 'int "g")))
  (:c "/* function definition for F */ static L3() { object *old_base=vs_base; int x; x=g(); vs_top=(vs_base=old_base)+1; vs_base[0]=CMPmake_fixnum(x); }"))
 ((in-file (compiler::t1defentry '(f (object) (string "g"))) compiler::*top-level-forms*)
  ((defentry f 1 (object) string "g")))
 ((in-file (compiler::t1defentry '(f (object) g)) compiler::*global-funs*) ((f . 1)))
 ((in-file (runner:output-of (catch compiler::*cmperr-tag* (compiler::t1defentry '(f (long) g)))))
  ";;; The C-type LONG is illegal.")
 ((in-file (runner:output-of (catch compiler::*cmperr-tag* (compiler::t1defentry '(f () (long g))))))
  ";;; The C function specification (LONG G) is illegal.")
 ((in-file (runner:output-of (catch compiler::*cmperr-tag* (compiler::t1defentry '("f" () g)))))
  ";;; The function name \"f\" is not a symbol.")
 ((in-file (runner:output-of (catch compiler::*cmperr-tag* (compiler::t1defentry '(f ())))))
  ";;; DEFENTRY requires at least three arguments, but only two were supplied.
"))

(:cases
 ((compiler::parse-cvspecs '(x "Y" (int a "b") (double d)))
  ((object "x") (object "Y") (int "a") (int "b") (double "d")))
 ((in-file (runner:output-of (catch compiler::*cmperr-tag* (compiler::parse-cvspecs '((long x))))))
  ";;; The C variable specification (LONG X) is illegal.")
 ((in-file (runner:output-of (catch compiler::*cmperr-tag* (compiler::parse-cvspecs '((int 3))))))
  ";;; The C variable name 3 is illegal.")
 ((in-file (compiler::t1defcfun '("static f()" 2 "x;" ((foo (int i) y) (char c) z) (bar a)
                                  ((quote (1 2)) (int k))))
           compiler::*top-level-forms*)
  ((defcfun "static f()" 2
     ("x;" ((foo (int "i") (object "y")) (char "c") (object "z")) ((bar (object "a")))
      ((quote 0) (int "k"))))))
 ((in-file (runner:output-of (catch compiler::*cmperr-tag* (compiler::t1defcfun '(3 0)))))
  ";;; The first argument to defCfun 3 is not a string.")
 ((in-file (runner:output-of (catch compiler::*cmperr-tag* (compiler::t1defcfun '("h" x)))))
  ";;; The second argument to defCfun X is not a number.")
 ((in-file (runner:output-of (catch compiler::*cmperr-tag* (compiler::t1defcfun '("h" 0 (if x))))))
  ";;; Special form IF is not allowed in defCfun.")
 ((in-file (runner:output-of (catch compiler::*cmperr-tag* (compiler::t1defcfun '("h" 0 3)))))
  ";;; The defCfun body 3 is illegal.")
 ((in-file (c-text (compiler::t3defcfun "int f(x) int x;" 2
                                       '("a;" ((quote 4) (int "n")) ((quote 5) (object "o"))
                                         ((foo (int "i") (double "d")) (object "r") (char "c"))))))
  (:c "/* C function defined by DEFCFUN */ int f(x) int x; { object *vs=vs_top; object *old_top=vs_top+2; vs_top=old_top; { a; n=object_to_int(VV[4]); o=VV[5]; {vs_base=vs_top=old_top; vs_push(CMPmake_fixnum((int)i)); vs_push(make_longfloat((double)d)); CMPfuncall(VV[0]->s.s_gfdef); r=vs_base[0]; vs_base++; c=object_to_char(((vs_base<vs_top?vs_base[0]:Cnil))); } } vs_top=vs; }"))
 ((in-file (let ((compiler::*global-funs* '((foo . 7))) (compiler::*compiler-push-events* t))
             (c-text (compiler::t3defcfun "f()" 0 '(((foo)))))))
  (:c "/* C function defined by DEFCFUN */ f() { object *vs=vs_top; object *old_top=vs_top+0; { {vs_base=vs_top=old_top; ihs_push(VV[0]); L7(); ihs_pop(); } } vs_top=vs; }"))
 ((in-file (let ((compiler::*safe-compile* t)) (c-text (compiler::t3defcfun "f()" 0 '(((foo)))))))
  (:c "/* C function defined by DEFCFUN */ f() { object *vs=vs_top; object *old_top=vs_top+0; { {vs_base=vs_top=old_top; super_funcall_no_event(VV[0]); } } vs_top=vs; }"))
 ((in-file (c-text (compiler::t3clines '("int a;" "int b;")))) (:c "int a; int b;")))

;;; Outside the compiler

(:cases
 ((clines "int a;") nil)
 ((defentry f (int) g) nil)
 ((defcfun "f()" 0) nil)
 ((progn (defla dla (x) (list x)) (dla 1)) (1)))

(si::chdir "/")
(si::run-program "rm" (list "-rf" *dir*))
