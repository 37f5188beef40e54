# helpers.sh: building hand-written modules for the transcripts.  Sourced
# with $tarvi set to the world under test.
src=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$src/../.." && pwd)
CC_FLAGS=(-c -O2 -fno-pic -fno-pie -fno-common -fsigned-char -fno-stack-protector -fcf-protection=none
          -fno-asynchronous-unwind-tables -DVOL=volatile -Werror=implicit-function-declaration
          -I"$root/include")

# The data vector of hello.c, as Lisp text.
HELLO_DATA='#(nil nil nil nil nil nil format "~a-~a" :c
  (si::%init . #((si::mf (quote hello-sin) 0) (si::mfvfun-key (quote hello-kw) 1 1025 2)
                 (si::mf (quote hello-format) 3) (si::mf (quote hello-copy) 4)
                 (si::mf (quote hello-zeros) 5) (setq *hello-loaded* t))))'

# compile SOURCE OBJECT [extra gcc flags...]
compile() {
  local s=$1 o=$2
  shift 2
  gcc "${CC_FLAGS[@]}" "$@" "$s" -o "$o" || { echo "FAIL: cannot compile $s"; exit 1; }
}

# fasd_data DATA-TEXT FILE: the data vector in the fast data dump, written
# by the world's own writer as the compiler writes it.
fasd_data() {
  printf '(setq s (open "%s" :direction :output))\n(setq f (si::open-fasd s :output nil nil))\n(setq v (quote %s))\n(si::find-sharing-top v (aref f 1))\n(si::write-fasd-top v f)\n(si::close-fasd f)\n(close s)\n' \
    "$2" "$1" | "$tarvi" >/dev/null 2>&1
  [ -s "$2" ] || { echo "FAIL: no dump written"; exit 1; }
}

# text_data DATA-TEXT FILE: the data vector in text form.
text_data() { printf '       \n#(%s\n)\n' "$1" >"$2"; }
