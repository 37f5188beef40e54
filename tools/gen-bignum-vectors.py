#!/usr/bin/env python3
"""Writes tests/data/bignum-vectors.txt: cases for the integer kernel with
results computed by Python's own integers.

Each line is `op operand... = result...`.  Integers are signed hexadecimal
("-1f", "0"); machine integers and shift counts are decimal; "!N" as the
result means the kernel signals error N.  Division truncates toward zero and
its remainder takes the dividend's sign.  A floating real is written as
`sign exponent nwords mantissa` (mantissa hexadecimal, top bit of its first
word set).

Run it from the repository root:  tools/gen-bignum-vectors.py
"""
import random
import sys

W = 1 << 32
INT_MIN, INT_MAX = -(1 << 31), (1 << 31) - 1
rng = random.Random(20261215)
lines = []


def hx(v):
    return "-%x" % -v if v < 0 else "%x" % v


def emit(op, *fields):
    lines.append(op + " " + " ".join(fields))


def nwords(v):
    v = abs(v)
    n = 0
    while v:
        n += 1
        v >>= 32
    return n


def tdiv(x, y):
    q = abs(x) // abs(y)
    if (x < 0) != (y < 0):
        q = -q
    return q, x - q * y


def from_words(ws):
    v = 0
    for w in ws:
        v = v * W + w
    return v


SPECIAL_WORDS = [0, 1, 2, 0x7fffffff, 0x80000000, 0x80000001, 0xfffffffe, 0xffffffff]


def structured(n):
    """A number of n magnitude words mixing special and random words."""
    ws = []
    for i in range(n):
        r = rng.random()
        if r < 0.5:
            ws.append(rng.choice(SPECIAL_WORDS))
        else:
            ws.append(rng.getrandbits(32))
    if ws[0] == 0:
        ws[0] = rng.choice([1, 0x80000000, 0xffffffff, rng.getrandbits(32) | 1])
    return from_words(ws)


def base_billion(x):
    """The base-10^9 digits of |x|, least significant first."""
    a, ds = abs(x), []
    while True:
        ds.append(a % 10 ** 9)
        a //= 10 ** 9
        if a == 0:
            return ds


def signed(v):
    return -v if rng.random() < 0.5 else v


# Interesting integers: around word boundaries, all-ones runs, -2^31.
base = [0, 1, 2, 3, 7, 10, 0x7fffffff, 0x80000000, 0xffffffff, W, W + 1]
for k in (2, 3, 4, 5, 8):
    base += [W ** k - 1, W ** k, W ** k + 1, W ** (k - 1) * 0x80000000,
             W ** k - W ** (k - 1)]
base += [10 ** 9, 10 ** 18, 10 ** 27, 2 ** 100, 3 ** 200]
for n in (1, 2, 3, 4, 6, 9, 17):
    for _ in range(3):
        base.append(structured(n))
values = sorted(set(base + [-v for v in base]), key=lambda v: (abs(v), v))
machine = [0, 1, -1, 2, -2, 7, -7, 10 ** 9, INT_MAX, INT_MIN, INT_MIN + 1,
           0x12345678, -0x12345678]

# The single-word routines see every short value and a few long ones.
short = [v for v in values if nwords(v) <= 4] + [v for v in values if nwords(v) > 4][::5]
pairs = [(x, y) for x in values for y in values]
rng.shuffle(pairs)
pairs = pairs[:600]

# Addition and subtraction: every carry and borrow pattern of the table.
for x, y in pairs:
    emit("add", hx(x), hx(y), "=", hx(x + y))
    emit("sub", hx(x), hx(y), "=", hx(x - y))
    emit("cmp", hx(x), hx(y), "=", str((x > y) - (x < y)))
for x, y in pairs[:400]:
    emit("mul", hx(x), hx(y), "=", hx(x * y))

for s in machine:
    for x in short:
        emit("addsi", str(s), hx(x), "=", hx(s + x))
        emit("subsi", str(s), hx(x), "=", hx(s - x))
        emit("mulsi", str(s), hx(x), "=", hx(s * x))
        emit("cmpsi", str(s), hx(x), "=", str((s > x) - (s < x)))
    for t in machine:
        emit("addss", str(s), str(t), "=", hx(s + t))
        emit("subss", str(s), str(t), "=", hx(s - t))
        emit("mulss", str(s), str(t), "=", hx(s * t))

# Shifts, including negative numbers (the magnitude is shifted, the sign kept).
for x in short:
    for n in (0, 1, 5, 31, 32, 33, 63, 64, 65, 100, -1, -5, -31, -32, -33, -64, -65, -100, -300):
        m = abs(x) << n if n >= 0 else abs(x) >> -n
        emit("shift", hx(x), str(n), "=", hx(-m if x < 0 else m))

# Division by machine integers and by one-word numbers: quotient with the
# remainder left in hiremainder, residue, remainder.  kind names the operand
# kinds (i kernel integer, s machine integer); errors are those of a zero
# divisor for the three routines.
def emit_division(kind, a, b, errors):
    fa = hx(a) if kind[0] == "i" else str(a)
    fb = hx(b) if kind[1] == "i" else str(b)
    if b == 0:
        for op, code in zip(("div", "mod", "res"), errors):
            emit(op + kind, fa, fb, "=", "!%d" % code)
        return
    q, r = tdiv(a, b)
    emit("div" + kind, fa, fb, "=", hx(q), str(r))
    emit("mod" + kind, fa, fb, "=", hx(r % abs(b)))
    emit("res" + kind, fa, fb, "=", hx(r))


for x in short:
    for s in machine:
        emit_division("is", x, s, (26, 26, 26))
        emit_division("si", s, x, (24, 24, 24))
for s in machine:
    for t in machine:
        emit_division("ss", s, t, (23, 38, 40))


def division_paths(x, y):
    """Which estimate corrections the normalised long division of |x| by
    |y| (two or more words) goes through, as a set of names: 'top' (the
    first estimate is the largest digit because the leading work digit
    equals the divisor's), 'fix' (the two-digit test lowers the estimate)
    and 'addback', each with the digit size, 32 or 64 bits.  The division
    takes 64-bit digits when the shifted divisor has an even number of
    words (one of odd length that needs shifting goes one word further),
    after one 32-bit digit when the count of quotient words is odd."""
    x, y = abs(x), abs(y)
    ny = nwords(y)
    if ny < 2 or nwords(x) < ny:
        return set()
    sh = (32 - y.bit_length() % 32) % 32
    extend = ny % 2 == 1 and sh > 0
    wide = ny % 2 == 0 or extend
    shift = sh + 32 * extend
    d = ny + extend                       # divisor words
    nw = nwords(x) + 1 + extend           # work words
    rest = x << shift
    y <<= shift
    digits = [32] * (nw - d) if not wide else [32] * ((nw - d) % 2) + [64] * ((nw - d) // 2)
    low = 32 * (nw - d)
    paths = set()
    for bits in digits:
        low -= bits
        base = 1 << bits
        limbs = 32 * d // bits
        window = rest >> low
        r0 = window >> (bits * limbs)
        r1 = (window >> (bits * (limbs - 1))) % base
        r2 = (window >> (bits * (limbs - 2))) % base if limbs > 1 else 0
        y1 = y >> (bits * (limbs - 1))
        y2 = (y >> (bits * (limbs - 2))) % base if limbs > 1 else 0
        if r0 == y1:
            q, k = base - 1, y1 + r1
            paths.add("top%d" % bits)
        else:
            q, k = divmod(r0 * base + r1, y1)
        while k < base and q * y2 > k * base + r2:
            q -= 1
            k += y1
            paths.add("fix%d" % bits)
        if window - q * y < 0:
            q -= 1
            paths.add("addback%d" % bits)
        rest -= (q * y) << low
    if extend:
        paths.add("extended")
    return paths


# Long division: structured operands, kept when they exercise a correction
# path, plus every pair of the interesting integers.
division = []
for x, y in pairs[:500]:
    division.append((x, y))
found = {k + b: 0 for k in ("top", "fix", "addback") for b in ("32", "64")}
found["extended"] = 0
division += [(0x7fffffff800000000000000000000000, 0x800000000000000000000001),
             (340282366920938463454151235392765952000, 79228162514264337593543950335)]
tries = 0
while min(found.values()) < 40 and tries < 400000:
    tries += 1
    ny = rng.choice([2, 2, 3, 4, 5, 6])
    nx = ny + rng.choice([0, 1, 1, 2, 3])
    y = structured(ny)
    # A dividend whose top word repeats the divisor's makes the first
    # estimate 2^32 - 1 likely.
    x = structured(nx)
    if rng.random() < 0.5:
        x = (y >> (32 * (ny - 1))) * W ** (nx - 1) + x % W ** (nx - 1)
    p = division_paths(x, y)
    new = [k for k in p if found[k] < 40]
    if new:
        for k in p:
            found[k] += 1
        division.append((signed(x), signed(y)))
# The add-back of a 64-bit digit is rare among such operands: make it.  A
# window one below a multiple q * y of a normalised divisor gives the
# estimate q, one too large; random low words follow the window.
B64 = 1 << 64
tries = 0
while found["addback64"] < 40 and tries < 20000:
    tries += 1
    n = rng.choice([2, 3, 4])
    y = rng.getrandbits(64 * n) | (1 << (64 * n - 1))
    q = rng.getrandbits(64) | 1
    k = rng.choice([0, 1, 2])
    x = (q * y - 1) * B64 ** k + rng.getrandbits(64 * k)
    if rng.random() < 0.5:
        x = x * W + rng.getrandbits(32)   # the same with an odd count of words below
        y = y * W + rng.getrandbits(32)
    p = division_paths(x, y)
    if "addback64" in p:
        for name in p:
            found[name] += 1
        division.append((signed(x), signed(y)))
sys.stderr.write("division corrections covered: %s\n" % found)
for x, y in division:
    if y == 0:
        emit("dvmd", hx(x), hx(y), "=", "!36")
        continue
    q, r = tdiv(x, y)
    emit("dvmd", hx(x), hx(y), "=", hx(q), hx(r))
    emit("mod", hx(x), hx(y), "=", hx(r % abs(y)))

# Long operands, for the loops over word pairs: both parities of length.
long_values = [signed(structured(n)) for n in (31, 32, 33, 64, 65)]
for x in long_values:
    for y in long_values[:3] + [signed(structured(n)) for n in (2, 3, 5)]:
        emit("mul", hx(x), hx(y), "=", hx(x * y))
        q, r = tdiv(x, y)
        emit("dvmd", hx(x), hx(y), "=", hx(q), hx(r))
        q, r = tdiv(x * y + y // 3, x)
        emit("dvmd", hx(x * y + y // 3), hx(x), "=", hx(q), hx(r))
    emit("convi", hx(x), "=", " ".join(map(str, base_billion(x))))

# Products long enough to go by halves, balanced and not, all-ones included.
halving = [signed(structured(n)) for n in (48, 49, 50, 97, 120)] + [W ** 48 - 1, -(W ** 97 - 1)]
for i, x in enumerate(halving):
    for y in halving[i:i + 3]:
        emit("mul", hx(x), hx(y), "=", hx(x * y))

# Cases a Lisp user meets first: (1+ (1- (expt 2 64))), (* (1- (expt 2 32))
# (1- (expt 2 32))), (expt 2 100).
emit("addsi", "1", hx(W ** 2 - 1), "=", hx(W ** 2))
emit("mul", hx(W - 1), hx(W - 1), "=", hx((W - 1) ** 2))
emit("pow", hx(2), hx(100), "=", hx(2 ** 100))

# Powers.
for x in [0, 1, -1, 2, -2, 3, 0xffffffff, -(W + 1), 10 ** 9]:
    for n in [0, 1, 2, 3, 5, 8, 17, 64]:
        if nwords(x ** n) < 200:
            emit("pow", hx(x), hx(n), "=", hx(x ** n))

# Machine-integer round trips and sizes.
for x in values:
    ok = INT_MIN < x <= INT_MAX
    emit("itos", hx(x), "=", str(x) if ok else "!2")
    a = abs(x)
    emit("vali", hx(x), "=", str((a & -a).bit_length() - 1 if a else -1))
    emit("expi", hx(x), "=", str(a.bit_length() - 1 if a else -(1 << 23)))

# Decimal digits in base 10^9, least significant first.
# Long numbers go by halves: zero runs between the halves, exact powers.
decimal_long = [10 ** 9999 + 12345, -(10 ** (9 * 128)), 10 ** (9 * 64) - 1, 3 ** 4000] + halving
for x in values + [10 ** 9 - 1, 10 ** 9 + 1, 10 ** 100, -(10 ** 81), 7 ** 300] + decimal_long:
    emit("convi", hx(x), "=", " ".join(map(str, base_billion(x))))


# Floating reals: value = mantissa * 2^(e + 1 - 32n).
def real_cases():
    for n in (1, 2, 3):
        for e in (-70, -33, -32, -31, -2, -1, 0, 1, 5, 31, 32, 33, 40, 63, 64, 80, 95, 96, 100):
            for pattern in ("top", "ones", "random"):
                if pattern == "top":
                    m = 1 << (32 * n - 1)
                elif pattern == "ones":
                    m = W ** n - 1
                else:
                    m = rng.getrandbits(32 * n) | (1 << (32 * n - 1))
                for sign in (1, -1):
                    yield sign, e, n, m


for sign, e, n, m in real_cases():
    fields = [str(sign), str(e), str(n), hx(m)]
    shift = e + 1 - 32 * n
    if e >= 0 and (e >> 5) + 1 > n:
        emit("trunc", *fields, "=", "!11")
        emit("floor", *fields, "=", "!11")
    else:
        num, den = (m << shift, 1) if shift >= 0 else (m, 1 << -shift)
        t = num // den
        emit("trunc", *fields, "=", hx(sign * t))
        fl = t if sign > 0 or num % den == 0 else t + 1
        emit("floor", *fields, "=", hx(sign * fl))
    if e < 0:
        bits = 32 * n - e - 1
        count = int(0.30103 * bits) + 1
        nd = (count + 17) // 9 - 1
        frac = (m % (1 << bits)) * 10 ** (9 * nd) >> bits
        ds = [(frac // 10 ** (9 * (nd - 1 - i))) % 10 ** 9 for i in range(nd)]
        emit("confrac", *fields, "=", str(count), *map(str, ds))

with open("tests/data/bignum-vectors.txt", "w") as f:
    f.write("# Integer kernel cases, written by tools/gen-bignum-vectors.py; do not edit.\n")
    f.write("\n".join(lines) + "\n")
sys.stderr.write("%d cases\n" % len(lines))
