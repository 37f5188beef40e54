;;; FORMAT's number directives: the digits of ~F, ~E and ~G (the fewest that
;;; read back without a digit count, the exact value rounded once with
;;; one), ~G's layout, ~nR of anything, and their errors.

(defun fmt (control x) (format nil control x))

;; Without a digit count: every digit the value needs to read back, and no more.
(:cases
 ((fmt "~F" 99.995d0) "99.995")
 ((fmt "~F" 0.1d0) "0.1")
 ((fmt "~F" 1/3) "0.33333334")
 ((fmt "~E" -1712.4511245747817d0) "-1.7124511245747817E+3")
 ((fmt "~E" 5.960464477539063d-8) "5.960464477539063E-8")
 ((fmt "~E" 1234.5d0) "1.2345E+3")
 ((fmt "~G" -3302.6424869533803d0) "-3302.6424869533803    ")
 ((let ((x -3302.6424869533803d0)) (= x (read-from-string (fmt "~G" x)))) t)
 ((fmt "~F" 123456.79s0) "123456.79")
 ((fmt "~10F" 2/3) " 0.6666667")
 ((fmt "~8F" 3.14159265358979d0) "3.141593"))

;; With a digit count: the exact binary value rounded once, a half up;
;; digits past those the value reads back with are zeros.
(:cases
 ((fmt "~,2F" 1.0d23) "100000000000000000000000.00")
 ((fmt "~,2F" 99.995d0) "100.00")
 ((fmt "~,2F" 2.675d0) "2.67")
 ((fmt "~,2F" 0.125d0) "0.13")
 ((fmt "~,2F" 0.015d0) "0.01")
 ((fmt "~,20F" 0.1d0) "0.10000000000000000000")
 ((fmt "~,3E" 1.0d23) "1.000E+23")
 ((fmt "~,25E" 0.1d0) "1.0000000000000000000000000E-1")
 ((fmt "~,1E" 0.96d0) "9.6E-1")
 ((fmt "~,0E" 0.96d0) "1.0E+0")
 ((fmt "~,2F" 0.005d0) "0.01")
 ((fmt "~,0F" 0.5d0) "1.")
 ((fmt "~,3F" 1/8) "0.125")
 ((fmt "~$" 2.675d0) "2.67")
 ((fmt "~$" 0.125d0) "0.13")
 ((fmt "~$" 1.0d23) "100000000000000000000000.00"))

;; ~G: ~F followed by ee blanks (e + 2, or 4), with a width or without.
(:cases
 ((fmt "[~,,,,,,'EG]" 0.7d0) "[0.7    ]")
 ((fmt "[~G]" 0.5d0) "[0.5    ]")
 ((fmt "[~,3G]" 0.5d0) "[0.500    ]")
 ((fmt "[~,,2G]" 0.5d0) "[0.5    ]")
 ((fmt "[~8,3G]" 0.5d0) "[.500    ]")
 ((fmt "[~G]" 1d-5) "[1.0E-5]")
 ((fmt "[~G]" 1d7) "[1.0000000E+7]"))

;; ~nR of a non-integer is written as by ~A, a rational in the radix.
(:cases
 ((fmt "~7R" 1/3) "1/3")
 ((fmt "~2R" 5/3) "101/11")
 ((fmt "~16,6R" 255/2) "  FF/2")
 ((fmt "~3R" 1.5) "1.5")
 ((fmt "~7R" 'foo) "FOO")
 ((fmt "~R" 1/2) (:error "1/2 is not of type INTEGER."))
 ((fmt "~@R" 1.5) (:error "1.5 is not of type INTEGER."))
 ((fmt "~40R" 3) (:error "40 is illegal as a radix."))
 ((fmt "~F" 'a) (:error "A is not of type (OR RATIONAL FLOAT).")))
