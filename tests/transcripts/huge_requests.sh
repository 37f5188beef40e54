#!/bin/bash
# Requests for more memory than the heap can ever hold, sizes just under
# 2^31 among them: each is an error the top level survives, never a crash
# or a hang.
set -u
tarvi=$1
out=$(printf '%s\n' '(make-string 2147483641)' '(identity 1)' \
  "(si::make-vector 'string-char 2147483641 nil nil nil 0 nil)" \
  "(si::make-array1 1 t nil nil 0 '(2147483641))" \
  '(si::allocate-relocatable-pages 2000000000)' '(si::allocate-relocatable-pages 2147483647)' \
  '(length (make-string 100000))' | timeout 120 "$tarvi" 2>&1)
expected='Correctable error: Relocatable blocks exhausted.
Currently, 50 pages are allocated.
Use ALLOCATE-RELOCATABLE-PAGES to expand the space.
Error signalled by SYSTEM:TOP-LEVEL.
If continued: Continues execution.
1
Correctable error: Relocatable blocks exhausted.
Currently, 50 pages are allocated.
Use ALLOCATE-RELOCATABLE-PAGES to expand the space.
Error signalled by SYSTEM:MAKE-VECTOR.
If continued: Continues execution.
Correctable error: Contiguous blocks exhausted.
Currently, 0 pages are allocated.
Use ALLOCATE-CONTIGUOUS-PAGES to expand the space.
Error signalled by SYSTEM:MAKE-ARRAY1.
If continued: Continues execution.
Error: Can'"'"'t set the limit for relocatable blocks to 2000000000.
Error signalled by SYSTEM:ALLOCATE-RELOCATABLE-PAGES.
Error: Can'"'"'t set the limit for relocatable blocks to 2147483647.
Error signalled by SYSTEM:ALLOCATE-RELOCATABLE-PAGES.
100000'
if [ "$out" != "$expected" ]; then
  echo "transcript differs:"
  diff <(echo "$expected") <(echo "$out")
  exit 1
fi
