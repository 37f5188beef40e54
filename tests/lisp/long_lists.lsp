;;; The list functions that copy a list build it front to back, so a list
;;; longer than the value stack or the native stack is copied like a short
;;; one; copy-tree recurses only down the cars.

(defvar *long* (let ((r nil)) (dotimes (i 300000 r) (push i r))))

(:cases
 ((length (butlast *long* 2)) 299998)
 ((length (ldiff *long* (nthcdr 299995 *long*))) 299995)
 ((let ((a (pairlis *long* *long*))) (list (length a) (car a) (car (last a)))) (300000 (299999 . 299999) (0 . 0)))
 ((let ((c (copy-tree (list *long* *long*)))) (list (length (car c)) (eq (car c) *long*) (equal c (list *long* *long*))))
  (300000 nil t))
 ((length (coerce *long* 'vector)) 300000)
 ((pairlis '(a b) '(1 2) '((c . 3))) ((a . 1) (b . 2) (c . 3)))
 ((pairlis nil nil 'tail) tail)
 ((pairlis '(a) '(1 2)) (:error "The keys (A) and the data (1 2) are not of the same length"))
 ((let* ((leaf (list 'x)) (tree (list* leaf '(a (b . c)) 'd)) (c (copy-tree tree)))
    (list c (eq (car c) leaf) (equal c tree) (eq (cdr (cadr (cadr c))) 'c)))
  (((x) (a (b . c)) . d) nil t t))
 ((copy-tree 'atom) atom)
 ((butlast '(1 2 3) 0) (1 2 3))
 ((butlast '(1 2 3) 3) nil)
 ((ldiff '(1 2 3) nil) (1 2 3))
 ((let ((l (list 1 2))) (ldiff l l)) nil)
 ((coerce '(#\a #\b) 'string) "ab"))

;; LENGTH counts the cells whatever way they lie: pushed (falling
;; addresses), reversed in place (rising), every other cell of two lists
;; built side by side, shuffled by a sort, and joined from pieces of other
;; lists; a dotted end is still an error after a long run of close cells.
(defvar *sides* (let ((a nil) (b nil)) (dotimes (i 5000) (push i a) (push (- i) b)) (list a b)))
(:cases
 ((length *long*) 300000)
 ((length (nreverse (let ((r nil)) (dotimes (i 20000 r) (push i r))))) 20000)
 ((mapcar #'length *sides*) (5000 5000))
 ((length (sort (let ((r nil)) (dotimes (i 4000 r) (push (mod (* i 7919) 4001) r))) #'<)) 4000)
 ((let ((l (append (first *sides*) (subseq *long* 0 999) (list 'x) (second *sides*))))
    (list (length l) (length (nthcdr 5000 l)) (length (nthcdr 10997 l))))
  (11000 6000 3))
 ((length (let ((r 'end)) (dotimes (i 10000 r) (setq r (cons i r)))))
  (:error "END is not of type LIST."))
 ((length (cons 1 (cons 2 3))) (:error "3 is not of type LIST."))
 ((length (list 'a)) 1)
 ((length nil) 0))
