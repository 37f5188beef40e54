;;; How the compiler's case files compare C text, (:C text) as the expected
;;; value: whitespace and the \n and \t of text shown on one line only part
;;; words, and the numbers of C variables and labels only tell which are the
;;; same; the words, their order, a C string's letters and which variable
;;; is which still count.

(:cases
 ((runner:c-same "\\n\\tV5= (V1);\\n\\tgoto T3;\\nT3:;" "V7=(V2); goto T1; T1:;") t)
 ((list (runner:c-same "V5= (V1); V6= (V1);" "V7= (V2); V8= (V3);")
        (runner:c-same "V5= (V1); V6= (V2);" "V7= (V2); V8= (V2);")
        (runner:c-same "a; b;" "b; a;")
        (runner:c-same "int V1;" "intV1;")
        (runner:c-same "f(\"a\\n\");" "f(\"a \");")
        (runner:c-same "goto T1; V1= x;" "goto V1; T1= x;"))
  (nil nil nil nil nil nil))
 ;; In a list of texts one renaming holds across them all.
 ((list (runner:c-same '("V1=V2;" "V1=V3;" 4) '("V4=V5;" "V4=V6;" 4))
        (runner:c-same '("V1=V2;" "V1=V3;") '("V4=V5;" "V6=V7;"))
        (runner:c-same '("V1;" 4) '("V1;" 5)))
  (t nil nil))
 ((list (runner:c-search "V2= V3;" "x; V9= V8; y;") (runner:c-search "V2= V2;" "x; V9= V8; y;")
        (runner:c-search "" "x;") (runner:c-search "x; y; z;" "x; y;"))
  (t nil t nil))
 ;; What a case with such an expected value compares: the first value.
 ((values "if(V3){goto T2;}" 'other) (:c "\\n\\tif(V1){\\n\\tgoto T7;}")))
