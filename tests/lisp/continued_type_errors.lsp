;;; A continued wrong-type error of the generic arithmetic goes on with the
;;; replacement, and a replacement of the wrong type asks again.
(:cases
 ((runner:continuing "5" (+ 'a 1)) ("" 6))
 ((runner:continuing "b 2.5" (* 2 'a)) ("" 5.0))
 ((runner:continuing "" (- 'a)) (:cerror "A is not of type NUMBER.")))
