#!/bin/bash
# Requests for more memory than the heap can ever hold, sizes just under
# 2^31 among them: each is an error the top level survives, never a crash
# or a hang, and ordinary allocation works afterwards.  The counts of
# relocatable and contiguous pages depend on what the world holds, so they
# are masked.
set -u
tarvi=$1
out=$(printf '%s\n' '(make-string 2147483641)' ':q' '(identity 1)' \
  "(si::make-vector 'string-char 2147483641 nil nil nil 0 nil)" ':q' \
  "(si::make-array1 1 t nil nil 0 '(2147483641))" ':q' \
  '(si::allocate-relocatable-pages 2000000000)' ':q' \
  '(si::allocate-relocatable-pages 2147483647)' ':q' \
  '(length (make-string 100000))' | timeout 120 "$tarvi" 2>&1 | tail -n +5 |
  sed -e "/\(Relocatable\|Contiguous\) blocks exhausted/{n;s/[0-9][0-9]* pages/N pages/}" \
      -e "s/heap's maximum of [0-9]* pages/heap's maximum of N pages/")
expected='>
Correctable error: Relocatable blocks exhausted.
                   Currently, N pages are allocated.
                   The heap'"'"'s maximum of N pages is reached.
Signalled by EVAL.
If continued: Continues execution.
Broken at MAKE-STRING.  Type :H for Help.
>>
Top level.
>
1

>
Correctable error: Relocatable blocks exhausted.
                   Currently, N pages are allocated.
                   The heap'"'"'s maximum of N pages is reached.
Signalled by SYSTEM:MAKE-VECTOR.
If continued: Continues execution.
Broken at SYSTEM:MAKE-VECTOR.  Type :H for Help.
>>
Top level.
>
Correctable error: Contiguous blocks exhausted.
                   Currently, N pages are allocated.
                   The heap'"'"'s maximum of N pages is reached.
Signalled by SYSTEM:MAKE-ARRAY1.
If continued: Continues execution.
Broken at SYSTEM:MAKE-ARRAY1.  Type :H for Help.
>>
Top level.
>
Error: Can'"'"'t set the limit for relocatable blocks to 2000000000.
Fast links are on: do (si::use-fast-links nil) for debugging
Error signalled by SYSTEM:ALLOCATE-RELOCATABLE-PAGES.
Broken at SYSTEM:ALLOCATE-RELOCATABLE-PAGES.  Type :H for Help.
>>
Top level.
>
Error: Can'"'"'t set the limit for relocatable blocks to 2147483647.
Fast links are on: do (si::use-fast-links nil) for debugging
Error signalled by SYSTEM:ALLOCATE-RELOCATABLE-PAGES.
Broken at SYSTEM:ALLOCATE-RELOCATABLE-PAGES.  Type :H for Help.
>>
Top level.
>
100000

>'
. "$(dirname "$0")/expect.bash"
fit_fast_links expected
if [ "$out" != "$expected" ]; then
  echo "transcript differs:"
  diff <(echo "$expected") <(echo "$out")
  exit 1
fi
