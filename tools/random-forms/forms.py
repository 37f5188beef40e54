"""Random integer-valued Lisp programs for the differential tester (run).

gen_function(rng, features) gives a Fn: a function of declared integer
parameters, its body, and the arguments to call it with.  Every program
is free of undefined behaviour: a value reaches a declared type or THE
only through a wrapper that puts any integer into that type, a divisor is
never zero, loops run a bounded count, and every GO, RETURN-FROM and THROW
has its target in scope, so that compiled code at any safety must give
what the interpreter gives.

The tree is built of Node (a list, a Lisp form) and Leaf (a string);
nodes of kind INT or BOOL are expressions the reducer may replace by a
smaller one, nodes of kind STMT are forms whose value is unused and that
the reducer may delete.
"""

import struct

FIX_LO, FIX_HI = -2**31, 2**31 - 1

# Parameter types: the declaration, the range (None: any integer).
TYPES = [
    ("fixnum", FIX_LO, FIX_HI),
    ("(integer -10 10)", -10, 10),
    ("(integer 0 255)", 0, 255),
    ("(signed-byte 32)", FIX_LO, FIX_HI),
    ("(unsigned-byte 31)", 0, 2**31 - 1),
    ("(unsigned-byte 32)", 0, 2**32 - 1),
    ("(signed-byte 33)", -2**32, 2**32 - 1),
    ("(signed-byte 64)", -2**63, 2**63 - 1),
    ("(unsigned-byte 63)", 0, 2**63 - 1),
    ("(unsigned-byte 64)", 0, 2**64 - 1),
    ("(signed-byte 65)", -2**64, 2**64 - 1),
    ("(integer -100000000000000000000000 100000000000000000000000)", -10**23, 10**23),
    ("integer", None, None),
]

# The values around which this compiler changes representation.
EDGES = [0, 1, -1, 2, -2, 7, 2**31 - 1, -2**31, 2**31, -2**31 - 1, 2**32 - 1, 2**32,
         2**62, 2**63 - 1, -2**63, 2**63, -2**63 - 1, 2**64 - 1, 2**64, -2**64, 2**65 + 3,
         3**50, -(5**40)]

# Double floats around which results round or change sign; every value a
# float expression takes stays within [-FLOAT_BOUND, FLOAT_BOUND], so that
# no operation overflows or makes a NaN.
FLOAT_EDGES = ["0d0", "-0d0", "1d0", "-1d0", "0.5d0", "-2.5d0", "3.5d0", "0.1d0", "1d6", "-1d6",
               "1.0000000000000002d0", "4503599627370497d0", "123456.789d0", "-1d-3", "2.5d-300"]
FLOAT_BOUND = "1d6"

# Reals of every kind, and the bound of a NUM expression's magnitude.
NUM_EDGES = ["0", "1", "-1", "1/2", "-1/3", "7/2", "0.0s0", "-0.0s0", "1.0s0", "-1.5s0", "0.1s0",
             "16777216.0s0", "1.0s-30", "0.0d0", "1d0", "-2.5d0", "0.1d0", "1d-5", "2.5d-300"]
NUM_BOUND = "1000000"

# The digest of a text, made an integer to be compared.
DIGEST = ("(defun rf-digest (s) (let ((h 7)) (dotimes (i (length s) h) "
          "(setq h (mod (+ (* h 131) (char-code (char s i))) 2305843009213693951)))))")


def float_text(x):
    """x as a Lisp double-float constant."""
    t = repr(float(x))
    return t.replace("e", "d") if "e" in t else t + "d0"


def short_text(x):
    """x rounded to single precision, as a Lisp short-float constant that
    reads back as that value."""
    t = "%.9g" % struct.unpack("f", struct.pack("f", x))[0]
    if "e" in t:
        return t.replace("e", "s")
    return (t if "." in t else t + ".0") + "s0"


class Node(list):
    def __init__(self, items, kind=None):
        super().__init__(items)
        self.kind = kind


class Leaf(str):
    """An atom; kind INT for a variable or a constant the reducer may replace."""

    def __new__(cls, text, kind=None):
        s = super().__new__(cls, text)
        s.kind = kind
        return s


def text(x):
    if isinstance(x, list):
        return "(" + " ".join(text(y) for y in x) + ")"
    return str(x)


def I(*items):
    return Node(list(items), "INT")


def F(*items):
    return Node(list(items), "FLT")


def N(*items):
    return Node(list(items), "NUM")


def B(*items):
    return Node(list(items), "BOOL")


def S(*items):
    return Node(list(items), "STMT")


def P(*items):
    return Node(list(items))


def const(v):
    return Leaf(str(v), "INT")


def fconst(t):
    return Leaf(t, "FLT")


class Fn:
    def __init__(self, name, params, body, args, toplevel=()):
        self.name, self.params, self.body, self.args = name, params, body, args
        self.toplevel = list(toplevel)   # texts of forms the function needs defined first

    def source(self, seen=None):
        """The DEFUN, after the forms it needs that are not in seen (a set
        of the forms already written, which it joins)."""
        decls = " ".join("(type %s %s)" % (t, n) for n, t, lo, hi in self.params)
        first = [t for t in self.toplevel if seen is None or t not in seen]
        if seen is not None:
            seen.update(first)
        return "".join(t + "\n" for t in first) + "(defun %s (%s) (declare %s) %s)" % (
            self.name, " ".join(n for n, *_ in self.params), decls, text(self.body))

    def call(self):
        return "(%s %s)" % (self.name, " ".join(str(a) for a in self.args))


class Env:
    def __init__(self):
        self.vars = []      # (name, lo, hi, mutable)
        self.fvars = []     # names of variables that hold double floats
        self.nvars = []     # names of variables that hold reals of any kind
        self.rnvars = []    # the same, declared floats that are never assigned
        self.arrays = []    # (name, element type, lo, hi, dimensions, declared type or None)
        self.funs = []      # (name, arity)
        self.blocks = []
        self.tags = []      # catch tags
        self.gotags = []    # tags of an enclosing TAGBODY reachable by GO
        self.closures = []  # (variable holding a function, arity)
        self.lvars = []     # names of variables that hold lists of integers
        self.svars = []     # names of variables that hold strings
        self.structs = []   # (variable, structure name, [(slot, lo, hi)])

    def child(self, **kw):
        e = Env()
        e.vars, e.funs, e.blocks, e.tags, e.gotags = (list(self.vars), list(self.funs),
                                                      list(self.blocks), list(self.tags),
                                                      list(self.gotags))
        e.fvars = list(self.fvars)
        e.nvars, e.rnvars = list(self.nvars), list(self.rnvars)
        e.arrays = list(self.arrays)
        e.closures, e.lvars, e.svars, e.structs = (list(self.closures), list(self.lvars),
                                                   list(self.svars), list(self.structs))
        for k, v in kw.items():
            setattr(e, k, v)
        return e


class Gen:
    def __init__(self, rng, features):
        self.r = rng
        self.f = features
        self.count = 0
        self.name = "f"
        self.toplevel = []    # DEFSTRUCT, DEFVAR and DEFUN forms the function uses
        self.special = None   # the special variable of the function, once made

    def fresh(self, prefix):
        self.count += 1
        return "%s%d" % (prefix, self.count)

    def value_in(self, lo, hi):
        r = self.r
        if lo is None:
            if r.random() < 0.6:
                return r.choice(EDGES) + r.choice([0, 0, 1, -1, 3])
            return r.choice([1, -1]) * r.getrandbits(r.randint(1, 200))
        cands = [v for v in EDGES if lo <= v <= hi] + [lo, hi, lo + 1, hi - 1]
        if r.random() < 0.65:
            return r.choice(cands)
        return r.randint(lo, hi)

    # A wrapper that puts the integer form e into [lo, hi].
    def wrap(self, e, lo, hi):
        if lo is None:
            return e
        n = hi - lo + 1
        r = self.r.random()
        if lo == 0 and n & (n - 1) == 0 and r < 0.4:
            return P("logand", e, Leaf(str(n - 1)))
        if r < 0.7:
            m = P("mod", e, Leaf(str(n)))
            return m if lo == 0 else P("+", Leaf(str(lo)), m)
        return P("max", Leaf(str(lo)), P("min", Leaf(str(hi)), e))

    def small(self, lo=-3, hi=12):
        return Leaf(str(self.r.randint(lo, hi)))

    # A nonzero divisor made of e: (let ((d e)) (if (<= -1 d 0) 2 d)).
    # Without the feature DIV-MINUS-ONE the divisor is never -1.
    def divisor(self, e):
        minus_one = "div-minus-one" in self.f
        if minus_one and self.r.random() < 0.15:
            return Leaf("-1")
        if self.r.random() < 0.25:
            return Leaf(str(self.r.choice([2, 3, -3, 7, 2**31, -2**31, 2**32, 2**63, 10**20, -2]
                                          + ([-1] if minus_one else []))))
        d = self.fresh("d")
        return P("let", P(P(Leaf(d), e)),
                 P("if", P("<=", Leaf("0" if minus_one else "-1"), Leaf(d), Leaf("0")),
                   Leaf(self.r.choice(["2", "-5", "1"])), Leaf(d)))

    def int_expr(self, env, depth):
        r = self.r
        if depth <= 0 or r.random() < 0.12:
            return self.atom(env)
        k = r.random()
        d = depth - 1
        choices = [
            (10, self.arith), (6, self.logical), (5, self.division), (5, self.bytes),
            (4, self.cond), (3, self.let), (2, self.funs), (2, self.block), (1.5, self.tagbody),
            (1.5, self.catch), (1, self.unwind), (3, self.mv), (2, self.assign), (1.5, self.loop),
            (2, self.the), (1, self.call_local), (0.7, self.exit),
        ]
        if "floats" in self.f:
            choices.append((4, self.from_float))
        if "arrays" in self.f:
            choices += [(2, self.array_let), (4, self.array_ref)]
        if "closures" in self.f:
            choices += [(2, self.closure_let), (2, self.call_closure), (1, self.closure_loop)]
        if "lists" in self.f:
            choices += [(4, self.from_list), (1, self.list_let), (1.5, self.typecase)]
        if "strings" in self.f:
            choices += [(4, self.from_string), (1, self.string_let)]
        if "structs" in self.f:
            choices += [(1.5, self.struct_let), (3, self.struct_ref)]
        if "specials" in self.f:
            choices += [(1.5, self.special_let)]
        if "places" in self.f:
            choices += [(2, self.places)]
        if "mixed-numbers" in self.f:
            choices += [(4, self.from_num)]
        if "format" in self.f:
            choices += [(2, self.from_format)]
        total = sum(w for w, _ in choices)
        k *= total
        for w, f in choices:
            k -= w
            if k <= 0:
                out = f(env, d)
                if out is not None:
                    return out
                break
        return self.atom(env)

    def atom(self, env):
        r = self.r
        if env.vars and r.random() < 0.75:
            return Leaf(r.choice(env.vars)[0], "INT")
        return const(self.value_in(None, None) if r.random() < 0.3 else r.choice([0, 1, -1, 2, 5, 100]))

    def arith(self, env, d):
        r = self.r
        op = r.choice(["+", "-", "*", "+", "-", "1+", "1-", "abs", "min", "max", "-u", "*3", "+3",
                       "gcd", "lcm", "isqrt"])
        if op == "-u":
            return I("-", self.int_expr(env, d))
        if op in ("1+", "1-", "abs"):
            return I(op, self.int_expr(env, d))
        if op == "isqrt":
            return I("isqrt", I("abs", self.int_expr(env, d)))
        if op in ("*3", "+3"):
            return I(op[0], self.int_expr(env, d), self.int_expr(env, d), self.int_expr(env, d))
        if op == "lcm":
            return I("lcm", self.int_expr(env, d), self.small(1, 40))
        return I(op, self.int_expr(env, d), self.int_expr(env, d))

    def logical(self, env, d):
        r = self.r
        op = r.choice(["logand", "logior", "logxor", "lognot", "ash", "ash", "logcount",
                       "integer-length", "logeqv", "logandc1", "lognor", "boole", "signum"])
        if op in ("lognot", "logcount", "integer-length", "signum"):
            return I(op, self.int_expr(env, d))
        if op == "ash":
            amount = self.small(-70, 70) if r.random() < 0.6 else \
                P("-", P("mod", self.int_expr(env, d), Leaf("100")), Leaf("50"))
            return I("ash", self.int_expr(env, d), amount)
        if op == "boole":
            return I("boole", Leaf(r.choice(["boole-and", "boole-xor", "boole-orc2", "boole-nand"])),
                     self.int_expr(env, d), self.int_expr(env, d))
        return I(op, self.int_expr(env, d), self.int_expr(env, d))

    def division(self, env, d):
        r = self.r
        op = r.choice(["floor", "ceiling", "truncate", "round", "mod", "rem"])
        form = I(op, self.int_expr(env, d), self.divisor(self.int_expr(env, d)))
        if op in ("mod", "rem") or r.random() < 0.6:
            return form
        return self.second_value(form)

    def second_value(self, form):
        q, rem = self.fresh("q"), self.fresh("r")
        return I("multiple-value-bind", P(Leaf(q), Leaf(rem)), form, Leaf(rem, "INT"))

    def byte_spec(self, env, d):
        r = self.r
        size = r.choice([0, 1, 3, 8, 16, 31, 32, 33, 63, 64, 65, 100])
        pos = r.choice([0, 0, 1, 5, 30, 31, 32, 60, 63, 64, 70])
        if r.random() < 0.2:
            return P("byte", P("mod", self.int_expr(env, d), Leaf("70")), Leaf(str(pos)))
        return P("byte", Leaf(str(size)), Leaf(str(pos)))

    def bytes(self, env, d):
        r = self.r
        op = r.choice(["ldb", "ldb", "dpb", "mask-field", "deposit-field", "logbitp", "ldb-test"])
        if op in ("ldb", "mask-field"):
            return I(op, self.byte_spec(env, d), self.int_expr(env, d))
        if op in ("dpb", "deposit-field"):
            return I(op, self.int_expr(env, d), self.byte_spec(env, d), self.int_expr(env, d))
        return I("if", self.bool_expr(env, d), self.int_expr(env, d), self.int_expr(env, d))

    def bool_expr(self, env, depth):
        r = self.r
        d = depth - 1
        k = r.random()
        if "floats" in self.f and r.random() < 0.2:
            return self.float_test(env, d)
        if depth <= 0 or k < 0.45:
            op = r.choice(["<", ">", "<=", ">=", "=", "/="])
            return B(op, self.int_expr(env, d), self.int_expr(env, d))
        if k < 0.65:
            return B(r.choice(["evenp", "oddp", "zerop", "plusp", "minusp"]), self.int_expr(env, d))
        if k < 0.75:
            return B("logbitp", self.small(0, 70), self.int_expr(env, d))
        if k < 0.8:
            return B("ldb-test", self.byte_spec(env, d), self.int_expr(env, d))
        if k < 0.85:
            return B("logtest", self.int_expr(env, d), self.int_expr(env, d))
        if k < 0.95:
            return B(r.choice(["and", "or"]), self.bool_expr(env, d), self.bool_expr(env, d))
        return B("not", self.bool_expr(env, d))

    def cond(self, env, d):
        r = self.r
        k = r.random()
        if k < 0.5:
            return I("if", self.bool_expr(env, d), self.int_expr(env, d), self.int_expr(env, d))
        if k < 0.75:
            clauses = [P(self.bool_expr(env, d), self.int_expr(env, d)) for _ in range(r.randint(1, 3))]
            clauses.append(P(Leaf("t"), self.int_expr(env, d)))
            return I("cond", *clauses)
        keys = sorted(set(r.choice([0, 1, 2, 3, -1, 5, 2**31, 2**64]) for _ in range(4)))
        clauses = []
        for kk in keys:
            clauses.append(P(Leaf(str(kk)) if r.random() < 0.7 else P(Leaf(str(kk)), Leaf(str(kk + 10))),
                             self.int_expr(env, d)))
        clauses.append(P(Leaf(r.choice(["t", "otherwise"])), self.int_expr(env, d)))
        return I("case", self.int_expr(env, d), *clauses)

    # A variable binding: (name init) with a declaration when typed.
    def binding(self, env, benv, d, mutable):
        r = self.r
        name = self.fresh("v")
        if mutable:
            return name, P(Leaf(name), self.int_expr(benv, d)), None, (name, None, None, True)
        t, lo, hi = r.choice(TYPES)
        return (name, P(Leaf(name), self.wrap(self.int_expr(benv, d), lo, hi)),
                P("type", Leaf(t), Leaf(name)), (name, lo, hi, lo is None))

    def let(self, env, d):
        r = self.r
        star = r.random() < 0.5
        inner = env.child()
        bindings, decls = [], []
        for _ in range(r.randint(1, 3)):
            name, b, decl, var = self.binding(env, inner if star else env, d, r.random() < 0.4)
            bindings.append(b)
            if decl is not None:
                decls.append(decl)
            inner.vars.append(var)
        form = [Leaf("let*" if star else "let"), P(*bindings)]
        if decls:
            form.append(P("declare", *decls))
        form += self.body(inner, d)
        return Node(form, "INT")

    # Forms for effect, then the value.
    def body(self, env, d):
        out = []
        for _ in range(self.r.choice([0, 0, 1, 2])):
            out.append(self.stmt(env, d))
        out.append(self.int_expr(env, d))
        return out

    def stmt(self, env, d):
        r = self.r
        if env.fvars and r.random() < 0.2:
            return S("setq", Leaf(r.choice(env.fvars)), self.float_expr(env, d))
        if env.arrays and r.random() < 0.3:
            return Node(self.array_store(env, d), "STMT")
        muts = [v for v in env.vars if v[3]]
        if muts and r.random() < 0.6:
            v = r.choice(muts)[0]
            return S(r.choice(["setq", "incf", "decf"]), Leaf(v), self.int_expr(env, d))
        # loop counters (i...) are never assigned
        typed = [v for v in env.vars if not v[3] and not v[0].startswith("i")]
        if typed and r.random() < 0.5:
            name, lo, hi, _ = r.choice(typed)
            return S("setq", Leaf(name), self.wrap(self.int_expr(env, d), lo, hi))
        return S("if", self.bool_expr(env, d), self.exit(env, d) or self.int_expr(env, d), Leaf("nil"))

    def assign(self, env, d):
        r = self.r
        muts = [v for v in env.vars if v[3]]
        if not muts:
            return None
        v = r.choice(muts)[0]
        op = r.choice(["setq", "incf", "decf", "incf1", "psetq"])
        if op == "incf1":
            return I(r.choice(["incf", "decf"]), Leaf(v))
        if op == "psetq":
            if "psetq" not in self.f or len(muts) < 2:
                return None
            others = [m for m in muts if m[0] != v]
            if not others:
                return None   # one variable, seen twice (a binding that shadows another)
            w = r.choice(others)[0]
            # the second value form may leave the PSETQ: then no store is made
            second = (r.random() < 0.4 and self.exit(env, d)) or self.int_expr(env, d)
            return I("progn", P("psetq", Leaf(v), self.int_expr(env, d), Leaf(w), second),
                     Leaf(v, "INT"))
        return I(op, Leaf(v), self.int_expr(env, d))

    def funs(self, env, d):
        r = self.r
        labels = r.random() < 0.5
        inner = env.child()
        defs = []
        for _ in range(r.randint(1, 2)):
            name = self.fresh("f")
            params = [self.fresh("p") for _ in range(r.randint(0, 3))]
            fenv = (inner if labels else env).child(blocks=(inner if labels else env).blocks + [name],
                                                    gotags=[])
            fenv.vars = fenv.vars + [(p, None, None, True) for p in params]
            if labels and params and r.random() < 0.5:
                # bounded recursion on the first parameter
                p0 = params[0]
                rest = [P("-", Leaf(p0), Leaf("1"))] + [self.int_expr(fenv, d - 1) for _ in params[1:]]
                fbody = [P("if", P("<=", Leaf(p0), Leaf("0")), self.int_expr(fenv, d - 1),
                           P("+", P(Leaf(name), *rest), self.int_expr(fenv, d - 1)))]
                defs.append(P(Leaf(name), P(*[Leaf(p) for p in params]), *fbody))
                inner.funs.append((name, len(params), True))
            elif "lambda-lists" in self.f and r.random() < 0.6:
                items, shape, flags = self.lambda_list(fenv, d, params)
                fbody = self.body(fenv, d)
                for flag, rest in flags:
                    # what the call supplied shows in the value
                    fbody[-1] = I("+", P("length", Leaf(rest)) if rest else
                                  P("if", Leaf(flag), self.small(1, 9), Leaf("0")), fbody[-1])
                defs.append(P(Leaf(name), P(*items), *fbody))
                inner.funs.append((name, shape, False))
            else:
                defs.append(P(Leaf(name), P(*[Leaf(p) for p in params]), *self.body(fenv, d)))
                inner.funs.append((name, len(params), False))
        body = self.body(inner, d)
        if "lambda-lists" in self.f:
            # a call of each kind of function made here
            body[-1] = I("+", self.call_local(inner.child(funs=inner.funs[len(env.funs):]), d), body[-1])
        return Node([Leaf("labels" if labels else "flet"), P(*defs)] + body, "INT")

    # A lambda list of the required params, then &OPTIONAL parameters with
    # defaults made of the parameters before them and supplied-p variables,
    # then &REST or &KEY: the list, its shape (the count of required and
    # optional parameters, the rest variable or None, the keywords) and the
    # (supplied-p variable, rest variable) pairs the body should show.
    def lambda_list(self, fenv, d, params):
        r = self.r
        items = [Leaf(p) for p in params]
        flags = []
        opts = []
        # the defaults see the parameters before them, but not the
        # function's block: that is around the body only
        denv = fenv.child(blocks=fenv.blocks[:-1])
        for _ in range(r.randint(0, 2)):
            o = self.fresh("o")
            spec = [Leaf(o)]
            if r.random() < 0.7:
                spec.append(self.int_expr(denv, d - 1))
            else:
                spec.append(Leaf("0"))
            if r.random() < 0.4:
                sp = o + "-p"
                spec.append(Leaf(sp))
                flags.append((sp, None))
            opts.append(P(*spec))
            fenv.vars.append((o, None, None, True))
            denv.vars.append((o, None, None, True))
        if opts:
            items += [Leaf("&optional")] + opts
        rest, keys = None, []
        if r.random() < 0.3:
            rest = self.fresh("rest")
            items += [Leaf("&rest"), Leaf(rest)]
            flags.append((None, rest))
            fenv.lvars.append(rest)
        elif r.random() < 0.6:
            specs = []
            for _ in range(r.randint(1, 3)):
                k = self.fresh("k")
                spec = [Leaf(k), self.int_expr(denv, d - 1) if r.random() < 0.6 else Leaf("1")]
                if r.random() < 0.4:
                    spec.append(Leaf(k + "-p"))
                    flags.append((k + "-p", None))
                specs.append(P(*spec))
                keys.append(k)
                fenv.vars.append((k, None, None, True))
                denv.vars.append((k, None, None, True))
            items += [Leaf("&key")] + specs
        return items, (len(params), len(opts), rest, keys), flags

    # The arguments of a call of a function of that shape: every optional
    # supplied or not, some more for the rest, keywords in any order, one
    # perhaps twice (the first is the one that counts).
    def lambda_args(self, env, d, shape):
        r = self.r
        nreq, nopt, rest, keys = shape
        args = [self.int_expr(env, d) for _ in range(nreq)]
        given = r.randint(0, nopt)
        if keys or (rest and r.random() < 0.7):
            given = nopt   # what follows the optionals is keywords or extra arguments
        args += [self.int_expr(env, d) for _ in range(given)]
        if rest and given == nopt:
            args += [self.int_expr(env, d) for _ in range(r.randint(0, 2))]
        if keys:
            chosen = r.sample(keys, r.randint(0, len(keys)))
            if chosen and r.random() < 0.2:
                chosen.append(chosen[0])
            for k in chosen:
                args += [Leaf(":" + k), self.int_expr(env, d)]
        return args

    def call_local(self, env, d):
        if not env.funs:
            return None
        name, n, recursive = self.r.choice(env.funs)
        if isinstance(n, tuple):
            return I(name, *self.lambda_args(env, d, n))
        args = [self.int_expr(env, d) for _ in range(n)]
        if recursive:
            args[0] = P("mod", args[0], Leaf("5"))
        return I(name, *args)

    def block(self, env, d):
        name = self.fresh("b")
        inner = env.child(blocks=env.blocks + [name])
        return Node([Leaf("block"), Leaf(name)] + self.body(inner, d), "INT")

    def catch(self, env, d):
        tag = self.fresh("k")
        inner = env.child(tags=env.tags + [tag])
        return Node([Leaf("catch"), P("quote", Leaf(tag))] + self.body(inner, d), "INT")

    # A non-local exit to an enclosing block, catch tag or go tag.
    def exit(self, env, d):
        r = self.r
        opts = []
        if env.blocks:
            opts.append(lambda: I("return-from", Leaf(r.choice(env.blocks)), self.int_expr(env, d)))
        if env.tags:
            opts.append(lambda: I("throw", P("quote", Leaf(r.choice(env.tags))), self.int_expr(env, d)))
        if not opts:
            return None
        return r.choice(opts)()

    # The cleanup makes no exit, nor calls a local function that might: an
    # exit from a cleanup to a point the unwinding has passed is undefined.
    def unwind(self, env, d):
        r = self.r
        muts = [v for v in env.vars if v[3]]
        quiet = env.child(blocks=[], tags=[], funs=[], closures=[])
        cleanup = (S("setq", Leaf(r.choice(muts)[0]), self.int_expr(quiet, d)) if muts
                   else self.stmt(quiet, d))
        return I("unwind-protect", self.int_expr(env, d), cleanup)

    def tagbody(self, env, d):
        r = self.r
        acc, i = self.fresh("v"), self.fresh("i")
        top, out = self.fresh("top"), self.fresh("out")
        n = r.randint(0, 4)
        inner = env.child(gotags=[out])
        inner.vars = inner.vars + [(acc, None, None, True)]
        ienv = inner.child()
        ienv.vars = ienv.vars + [(i, 0, n, False)]
        step = S("setq", Leaf(acc), self.bounded(ienv, d))
        skip = S("when", self.bool_expr(ienv, d), P("go", Leaf(out)))
        return I("let", P(P(Leaf(acc), self.int_expr(env, d)), P(Leaf(i), Leaf("0"))),
                 P("declare", P("type", Leaf("(integer 0 %d)" % n), Leaf(i))),
                 P("tagbody", Leaf(top),
                   P("when", P("<", Leaf(i), Leaf(str(n))),
                     step, skip, P("setq", Leaf(i), P("1+", Leaf(i))), P("go", Leaf(top))),
                   Leaf(out)),
                 Leaf(acc, "INT"))

    # A form of at most 200 bits: what a loop adds each time round, so that
    # nested loops cannot square a number's length on every turn.
    def bounded(self, env, d):
        return self.wrap(self.int_expr(env, d), -2**200, 2**200)

    def loop(self, env, d):
        r = self.r
        n = r.randint(0, 5)
        i = self.fresh("i")
        if r.random() < 0.5:
            acc = self.fresh("v")
            inner = env.child(blocks=env.blocks + ["nil"])   # the loop's own block
            inner.vars = inner.vars + [(acc, None, None, True), (i, 0, n - 1 if n else 0, False)]
            return I("let", P(P(Leaf(acc), self.int_expr(env, d))),
                     P("dotimes", P(Leaf(i), Leaf(str(n))),
                       S(r.choice(["setq", "incf", "decf"]), Leaf(acc), self.bounded(inner, d))),
                     Leaf(acc, "INT"))
        acc = self.fresh("v")
        inner = env.child(blocks=env.blocks + ["nil"])
        inner.vars = inner.vars + [(acc, None, None, True), (i, 0, n, False)]
        return I("do", P(P(Leaf(i), Leaf("0"), P("1+", Leaf(i))),
                         P(Leaf(acc), self.int_expr(env, d), self.bounded(inner, d))),
                 P(P(">=", Leaf(i), Leaf(str(n))), Leaf(acc)),
                 P("declare", P("type", Leaf("(integer 0 %d)" % n), Leaf(i))))

    def the(self, env, d):
        r = self.r
        if "the-values" in self.f and r.random() < 0.3:
            op = r.choice(["floor", "truncate", "round"])
            return I("the", Leaf(r.choice(["integer", "(values integer integer)"])),
                     P(op, self.int_expr(env, d), self.divisor(self.int_expr(env, d))))
        t, lo, hi = r.choice(TYPES)
        return I("the", Leaf(t), self.wrap(self.int_expr(env, d), lo, hi))

    def values_form(self, env, d):
        r = self.r
        if "values-exits" in self.f and d > 0 and r.random() < 0.4:
            return self.values_through(env, d - 1)
        k = r.random()
        if k < 0.5:
            op = r.choice(["floor", "ceiling", "truncate", "round"])
            form = P(op, self.int_expr(env, d), self.divisor(self.int_expr(env, d)))
            if "the-values" in self.f and r.random() < 0.3:
                if r.random() < 0.5:
                    # fixnum operands, so that the fixnum division is inline
                    form = P(op, P("mod", self.int_expr(env, d), Leaf("1000000")),
                             P("1+", P("mod", self.int_expr(env, d), Leaf("1000"))))
                    return P("the", Leaf(r.choice(["fixnum", "(values fixnum fixnum)"])), form)
                return P("the", Leaf(r.choice(["integer", "(values integer integer)"])), form)
            return form
        if k < 0.8:
            return P("values", *[self.int_expr(env, d) for _ in range(r.randint(0, 3))])
        return self.int_expr(env, d)

    # Several values that leave a block or a catch, or pass through a
    # cleanup, a conditional, a binding or MULTIPLE-VALUE-PROG1, as the
    # feature VALUES-EXITS makes them: each must arrive whole.
    def values_through(self, env, d):
        r = self.r
        k = r.random()
        if k < 0.25:
            b = self.fresh("b")
            inner = env.child(blocks=env.blocks + [b])
            return P("block", Leaf(b),
                     S("when", self.bool_expr(inner, d), P("return-from", Leaf(b), self.values_form(inner, d))),
                     self.values_form(inner, d))
        if k < 0.45:
            t = self.fresh("k")
            inner = env.child(tags=env.tags + [t])
            # the throw may be in a function called here
            thrower = P("when", self.bool_expr(inner, d), P("throw", P("quote", Leaf(t)), self.values_form(inner, d)))
            if r.random() < 0.4:
                f = self.fresh("f")
                return P("catch", P("quote", Leaf(t)),
                         P("flet", P(P(Leaf(f), P(), thrower)), P(Leaf(f))), self.values_form(inner, d))
            return P("catch", P("quote", Leaf(t)), Node(list(thrower), "STMT"), self.values_form(inner, d))
        if k < 0.6:
            quiet = env.child(blocks=[], tags=[], funs=[], closures=[])
            return P("unwind-protect", self.values_form(env, d), self.stmt(quiet, d))
        if k < 0.72:
            return P("if", self.bool_expr(env, d), self.values_form(env, d), self.values_form(env, d))
        if k < 0.84:
            v = self.fresh("v")
            inner = env.child()
            inner.vars = inner.vars + [(v, None, None, True)]
            return P("let", P(P(Leaf(v), self.int_expr(env, d))), self.stmt(inner, d), self.values_form(inner, d))
        if k < 0.92:
            return P("multiple-value-prog1", self.values_form(env, d), self.stmt(env, d))
        return P("values-list", P("multiple-value-list", self.values_form(env, d)))

    # ROTATEF, SHIFTF and MULTIPLE-VALUE-SETQ of variables (the feature
    # PLACES).
    def places(self, env, d):
        r = self.r
        muts = list(dict.fromkeys(v[0] for v in env.vars if v[3]))
        k = r.random()
        op = r.choice(["floor", "ceiling", "truncate", "round"])
        division = lambda: P(op, self.int_expr(env, d), self.divisor(self.int_expr(env, d)))
        if len(muts) < 2:
            if not muts:
                return None
            return I("progn", P("multiple-value-setq", P(Leaf(muts[0])), division()), Leaf(muts[0]))
        a, b = r.sample(muts, 2)
        if k < 0.5:
            return I("progn", P("rotatef", Leaf(a), Leaf(b)), self.int_expr(env, d))
        if k < 0.7:
            return I("shiftf", Leaf(a), Leaf(b), self.int_expr(env, d))
        # two values at least, so that neither variable becomes NIL
        return I("multiple-value-setq", P(Leaf(a), Leaf(b)), division())

    def mv(self, env, d):
        r = self.r
        k = r.random()
        if k < 0.45:
            names = [self.fresh("m") for _ in range(r.randint(1, 3))]
            inner = env.child()
            inner.vars = inner.vars + [(n, None, None, True) for n in names]
            # a variable with no value is NIL: (or m 0) keeps it an integer
            body = self.int_expr(inner, d)
            return I("multiple-value-bind", P(*[Leaf(n) for n in names]), self.values_form(env, d),
                     P("let", P(*[P(Leaf(n), P("or", Leaf(n), Leaf("0"))) for n in names]), body))
        if k < 0.6:
            return I("multiple-value-prog1", self.int_expr(env, d), self.stmt(env, d))
        if k < 0.8 and "mvcall" in self.f:
            # MAX and MIN need a value: the first form gives one
            f = r.choice(["+", "max", "min", "logxor"])
            first = self.int_expr(env, d) if f in ("max", "min") else self.values_form(env, d)
            return I("multiple-value-call", P("function", Leaf(f)), first, self.values_form(env, d))
        if k < 0.9:
            return self.second_value(P("values", *[self.int_expr(env, d) for _ in range(r.randint(2, 3))]))
        return I("apply", P("function", Leaf("+")), P("multiple-value-list", self.values_form(env, d)))

    # ------------------------------------------------------------------
    # Double floats (the feature FLOATS): expressions of kind FLT, kept
    # within FLOAT_BOUND by clamping after each operation that can grow.

    def clamp(self, e, bound=FLOAT_BOUND, kind="FLT"):
        return Node([Leaf("max"), Leaf("-" + bound), P("min", Leaf(bound), e)], kind)

    def float_atom(self, env):
        r = self.r
        if env.fvars and r.random() < 0.7:
            return Leaf(r.choice(env.fvars), "FLT")
        if r.random() < 0.6:
            return fconst(r.choice(FLOAT_EDGES))
        return fconst(float_text(r.uniform(-1000, 1000)))

    # A divisor at least least in magnitude made of e: e, or one of others.
    def guarded_divisor(self, e, least, others):
        d = self.fresh("d")
        return P("let", P(P(Leaf(d), e)),
                 P("if", P("<", P("abs", Leaf(d)), Leaf(least)), Leaf(self.r.choice(others)), Leaf(d)))

    def float_divisor(self, e):
        return self.guarded_divisor(e, "1d-3", ["1d0", "-0.5d0"])

    def float_expr(self, env, depth):
        r = self.r
        if depth <= 0 or r.random() < 0.15:
            return self.float_atom(env)
        d = depth - 1
        k = r.random()
        fe = lambda: self.float_expr(env, d)
        if k < 0.3:
            op = r.choice(["+", "-", "*", "+", "-"])
            return self.clamp(P(op, fe(), fe()))
        if k < 0.38:
            return self.clamp(P("/", fe(), self.float_divisor(fe())))
        if k < 0.45:
            return F(r.choice(["-", "abs"]), fe())
        if k < 0.53:
            # an integer made a float: exact below 2^53, rounded above
            i = self.wrap(self.int_expr(env, d), -2**70, 2**70)
            return F("float", i, Leaf("1d0")) if r.random() < 0.6 else F("coerce", i, P("quote", Leaf("double-float")))
        if k < 0.6:
            # contagion: a float and a small integer
            i = P("mod", self.int_expr(env, d), Leaf("1000"))
            op = r.choice(["+", "-", "*"])
            args = [fe(), i] if r.random() < 0.5 else [i, fe()]
            return self.clamp(P(op, *args))
        if k < 0.67:
            return F("values", P(r.choice(["ffloor", "fceiling", "ftruncate", "fround"]), fe()))
        if k < 0.7:
            return F("sqrt", P("abs", fe()))
        if k < 0.74:
            return F("scale-float", fe(), self.small(-8, 8))
        if k < 0.8:
            return F("if", self.bool_expr(env, d), fe(), fe())
        if k < 0.9:
            return self.float_let(env, d)
        if k < 0.95 and env.fvars:
            return F("setq", Leaf(r.choice(env.fvars)), fe())
        return self.float_loop(env, d)

    def float_let(self, env, d):
        r = self.r
        inner = env.child()
        name = self.fresh("x")
        form = [Leaf("let"), P(P(Leaf(name), self.float_expr(env, d)))]
        if r.random() < 0.6:
            form.append(P("declare", P("type", Leaf("double-float"), Leaf(name))))
        inner.fvars = inner.fvars + [name]
        form += [self.stmt(inner, d)] if r.random() < 0.4 else []
        form.append(self.float_expr(inner, d))
        return Node(form, "FLT")

    # An accumulating loop, the way numeric code sums a series.
    def float_loop(self, env, d):
        r = self.r
        n = r.randint(0, 5)
        acc, i = self.fresh("x"), self.fresh("i")
        inner = env.child()
        inner.fvars = inner.fvars + [acc]
        inner.vars = inner.vars + [(i, 0, n - 1 if n else 0, False)]
        decl = [P("declare", P("type", Leaf("double-float"), Leaf(acc)))] if r.random() < 0.5 else []
        return F("let", P(P(Leaf(acc), self.float_expr(env, d))), *decl,
                 P("dotimes", P(Leaf(i), Leaf(str(n))),
                   P("setq", Leaf(acc), self.clamp(P(r.choice(["+", "-", "*"]), Leaf(acc),
                                                    self.float_expr(inner, d))))),
                 Leaf(acc, "FLT"))

    # An integer made of a float.
    def from_float(self, env, d):
        r = self.r
        k = r.random()
        f = self.float_expr(env, d)
        if k < 0.6:
            op = r.choice(["floor", "ceiling", "truncate", "round"])
            if r.random() < 0.7:
                return I("values", P(op, f))
            return I("values", P(op, f, self.float_divisor(self.float_expr(env, d))))
        if k < 0.75:
            return I("values", P("floor", P("*", f, Leaf("1d6"))))
        if k < 0.85:
            return I("values", P("integer-decode-float", f))
        return I("if", self.float_test(env, d), self.int_expr(env, d), self.int_expr(env, d))

    def float_test(self, env, d):
        r = self.r
        k = r.random()
        if k < 0.6:
            op = r.choice(["<", ">", "<=", ">=", "=", "/="])
            other = self.float_expr(env, d) if r.random() < 0.7 else P("mod", self.int_expr(env, d), Leaf("100"))
            return B(op, self.float_expr(env, d), other)
        return B(r.choice(["zerop", "plusp", "minusp"]), self.float_expr(env, d))

    # ------------------------------------------------------------------
    # Reals of every kind (the feature MIXED-NUMBERS): integers, ratios,
    # short and long floats mixed by the arithmetic and the conversions,
    # kind NUM, kept within NUM_BOUND by clamping after each operation that
    # can grow.  A declared float variable is given a value made of its own
    # format by FLOAT.

    def nth_value(self, k, form, kind=None):
        """The value k of form's values (NTH-VALUE is not in this Lisp)."""
        names = [self.fresh("v") for _ in range(k + 1)]
        return Node([Leaf("multiple-value-bind"), P(*[Leaf(n) for n in names]), form, Leaf(names[k])], kind)

    def num_clamp(self, e):
        return self.clamp(e, NUM_BOUND, "NUM")

    def num_atom(self, env):
        r = self.r
        names = env.nvars + env.rnvars
        if names and r.random() < 0.6:
            return Leaf(r.choice(names), "NUM")
        k = r.random()
        if k < 0.3:
            return Leaf(r.choice(NUM_EDGES), "NUM")
        if k < 0.45:
            return Leaf(str(r.randint(-1000, 1000)), "NUM")
        if k < 0.6:
            return Leaf("%d/%d" % (r.randint(-200, 200), r.randint(1, 60)), "NUM")
        if k < 0.8:
            return Leaf(short_text(r.uniform(-1000, 1000)), "NUM")
        return Leaf(float_text(r.uniform(-1000, 1000)), "NUM")

    def num_divisor(self, e):
        return self.guarded_divisor(e, "1/1000", ["3/2", "-1", "0.5s0"])

    def float_of(self, e):
        """e made a float of a format chosen at random."""
        r = self.r
        k = r.random()
        if k < 0.3:
            return N("float", e, Leaf(r.choice(["1.0s0", "1d0", "-2.5s0"])))
        if k < 0.6:
            return N("coerce", e, P("quote", Leaf(r.choice(["short-float", "single-float", "double-float",
                                                            "long-float", "float"]))))
        return N("float", e)

    def num_expr(self, env, depth):
        r = self.r
        if depth <= 0 or r.random() < 0.15:
            return self.num_atom(env)
        d = depth - 1
        k = r.random()
        ne = lambda: self.num_expr(env, d)
        if k < 0.25:
            return self.num_clamp(P(r.choice(["+", "-", "*", "+", "-"]), ne(), ne()))
        if k < 0.32:
            return self.num_clamp(P("/", ne(), self.num_divisor(ne())))
        if k < 0.37:
            return N(r.choice(["-", "abs", "1+", "1-"]), ne())
        if k < 0.45:
            return self.float_of(ne())
        if k < 0.5:
            return self.num_clamp(self.wrap(self.int_expr(env, d), -10**6, 10**6))
        if k < 0.6:
            op = r.choice(["floor", "ceiling", "truncate", "round", "ffloor", "fceiling", "ftruncate", "fround"])
            args = [ne()] if r.random() < 0.6 else [ne(), self.num_divisor(ne())]
            return self.nth_value(r.randint(0, 1), P(op, *args), "NUM")
        if k < 0.66:
            return N(r.choice(["mod", "rem"]), ne(), self.num_divisor(ne()))
        if k < 0.7:
            return N("sqrt", P("abs", ne()))
        if k < 0.76:
            f = self.fresh("f")
            g = self.float_of(ne())
            if r.random() < 0.5:
                body = P("if", P("<", P("abs", Leaf(f)), Leaf("1/1000")), Leaf(f),
                         P("scale-float", Leaf(f), self.small(-8, 8)))
            elif r.random() < 0.5:
                body = self.nth_value(r.choice([0, 2]), P("decode-float", Leaf(f)))
            else:
                body = P("float-sign", Leaf(f), *([self.float_of(ne())] if r.random() < 0.5 else []))
            return N("let", P(P(Leaf(f), g)), body)
        if k < 0.82:
            return N(r.choice(["max", "min"]), ne(), ne())
        if k < 0.86:
            return N("if", self.num_test(env, d), ne(), ne())
        if k < 0.96:
            return self.num_let(env, d)
        if env.nvars:
            return N("setq", Leaf(r.choice(env.nvars)), ne())
        return self.num_atom(env)

    def num_let(self, env, d):
        r = self.r
        inner = env.child()
        name = self.fresh("n")
        value = self.num_expr(env, d)
        k = r.random()
        if k < 0.5:
            # declared: made of its own format, and never assigned
            short = k < 0.25
            value = P("float", value, Leaf("1.0s0" if short else "1d0"))
            t = "short-float" if short else r.choice(["long-float", "double-float"])
            inner.nvars = [v for v in inner.nvars if v != name]
            inner.rnvars = inner.rnvars + [name]
            return N("let", P(P(Leaf(name), value)), P("declare", P("type", Leaf(t), Leaf(name))),
                     self.num_expr(inner, d))
        inner.nvars = inner.nvars + [name]
        return N("let", P(P(Leaf(name), value)), self.num_expr(inner, d))

    def num_test(self, env, d):
        r = self.r
        if r.random() < 0.7:
            return B(r.choice(["<", ">", "<=", ">=", "=", "/="]), self.num_expr(env, d), self.num_expr(env, d))
        return B(r.choice(["zerop", "plusp", "minusp"]), self.num_expr(env, d))

    # An integer made of a real.
    def from_num(self, env, d):
        r = self.r
        k = r.random()
        n = self.num_expr(env, d)
        if k < 0.45:
            op = r.choice(["floor", "ceiling", "truncate", "round"])
            args = [n] if r.random() < 0.6 else [n, self.num_divisor(self.num_expr(env, d))]
            return I("values", P(op, *args))
        if k < 0.6:
            return I("values", P("round", P("*", n, Leaf("1000"))))
        if k < 0.75:
            return self.nth_value(r.randint(0, 2), P("integer-decode-float", self.float_of(n)), "INT")
        if k < 0.8:
            return self.nth_value(1, P("decode-float", self.float_of(n)), "INT")
        return I("if", self.num_test(env, d), self.int_expr(env, d), self.int_expr(env, d))

    # ------------------------------------------------------------------
    # FORMAT into strings (the feature FORMAT): number, text and tabulation
    # directives with parameters and modifiers; the text is made an integer
    # by a digest defined beside the function.

    def format_directive(self, env, d):
        """(control text, argument forms) of one directive."""
        r = self.r
        mod = r.choice(["", "", ":", "@", ":@"])
        k = r.random()
        num = lambda: (self.num_expr(env, d) if "mixed-numbers" in self.f
                       else self.wrap(self.int_expr(env, d), -10**6, 10**6))
        if k < 0.25:
            c = r.choice("DBOX")
            params = r.choice(["", "5", "8,'0", "3,'*,'_", ",,'.", "12"])
            arg = self.int_expr(env, d) if r.random() < 0.8 else num()
            return "~%s%s%s" % (params, mod, c), [arg]
        if k < 0.35:
            base = r.randint(2, 36)
            arg = self.int_expr(env, d) if r.random() < 0.5 else num()
            return "~%d%s%sR" % (base, r.choice(["", ",6", ",6,'0"]), mod), [arg]
        if k < 0.45:
            arg = num() if r.random() < 0.7 else P("list", num(), num())
            return "~%s%s" % (r.choice(["", "8", "12,,,'-", "3@"]), r.choice("AS")), [arg]
        at = r.choice(["", "@"])
        if k < 0.6:
            params = r.choice(["", "", "8", "8,2", ",3", "10,4,,'*", ",0", "6,1,,,'0", "3,,,'#", ",2,1"])
            return "~%s%sF" % (params, at), [num()]
        if k < 0.72:
            params = r.choice(["", "", "10", ",3", "12,4,2", ",2,,-1", "9,3,1,2,'*", ",,3,,,,'D", "14,5,,0"])
            return "~%s%sE" % (params, at), [num()]
        if k < 0.84:
            params = r.choice(["", "", "10", ",3", "12,4,2", ",,,,,,'E", "9,2,,,'*", "15,5,1"])
            return "~%s%sG" % (params, at), [num()]
        if k < 0.93:
            params = r.choice(["", "3", ",3", "2,2,10", "1,,8,'*"])
            return "~%s%s$" % (params, mod), [num()]
        return "~%s%sT" % (r.choice(["", "10", "4,3", "2,8", "0,0"]), at), []

    def from_format(self, env, d):
        r = self.r
        parts, args = [], []
        for _ in range(r.randint(1, 3)):
            c, a = self.format_directive(env, d)
            parts.append(c + r.choice(["", " ", "|"]))
            args += a
        if "rf-digest" not in "".join(self.toplevel):
            self.toplevel.append(DIGEST)
        return I("rf-digest", P("format", Leaf("nil"), Leaf('"%s"' % "".join(parts)), *args))

    # ------------------------------------------------------------------
    # Arrays (the feature ARRAYS): vectors and matrices of integer element
    # types (of double floats too with FLOATS), made by MAKE-ARRAY with and
    # without a declaration, read and written at indices put in bounds by MOD.

    def array_let(self, env, d):
        r = self.r
        types = [("fixnum", FIX_LO, FIX_HI), ("(unsigned-byte 8)", 0, 255), ("(signed-byte 32)", FIX_LO, FIX_HI),
                 ("bit", 0, 1), ("t", None, None), ("(unsigned-byte 16)", 0, 65535)]
        if "floats" in self.f:
            types.append(("double-float", "float", None))
        et, lo, hi = r.choice(types)
        dims = [r.randint(1, 6)] if r.random() < 0.75 else [r.randint(1, 4), r.randint(1, 4)]
        name = self.fresh("arr")
        if lo == "float":
            init = self.float_expr(env, d)
        else:
            init = self.wrap(self.int_expr(env, d), lo, hi) if lo is not None else self.int_expr(env, d)
        dim_text = str(dims[0]) if len(dims) == 1 and r.random() < 0.5 else "'(%s)" % " ".join(map(str, dims))
        make = [Leaf("make-array"), Leaf(dim_text)]
        if et != "t" or r.random() < 0.5:
            make += [Leaf(":element-type"), Leaf("'" + et)]
        make += [Leaf(":initial-element"), init]
        decl = None
        k = r.random()
        if k < 0.3:
            decl = "(simple-array %s (%s))" % (et, " ".join(map(str, dims)))
        elif k < 0.5:
            decl = "(simple-array %s (%s))" % (et, " ".join("*" for _ in dims))
        elif k < 0.6 and len(dims) == 1:
            decl = "simple-vector" if et == "t" else "(vector %s)" % et
        inner = env.child()
        inner.arrays = inner.arrays + [(name, et, lo, hi, dims, decl)]
        form = [Leaf("let"), P(P(Leaf(name), P(*make)))]
        if decl:
            form.append(P("declare", P("type", Leaf(decl), Leaf(name))))
        form += self.body(inner, d)
        return Node(form, "INT")

    def index(self, env, d, n):
        if self.r.random() < 0.3:
            return Leaf(str(self.r.randint(0, n - 1)))
        return P("mod", self.int_expr(env, d), Leaf(str(n)))

    def element(self, env, d, a):
        """A reader of an element of the array a."""
        r = self.r
        name, et, lo, hi, dims, decl = a
        idx = [self.index(env, d, n) for n in dims]
        if len(dims) == 1:
            op = r.choice(["aref", "aref", "elt"] + (["svref"] if decl == "simple-vector" else [])
                          + (["bit", "sbit"] if et == "bit" else []))
            return P(op, Leaf(name), *idx)
        return P("aref", Leaf(name), *idx)

    def array_value(self, env, d, a):
        _, et, lo, hi, _, _ = a
        if lo == "float":
            return self.float_expr(env, d)
        return self.wrap(self.int_expr(env, d), lo, hi) if lo is not None else self.int_expr(env, d)

    # A store into the array a (any of the scope's when None): the SETF form.
    def array_store(self, env, d, a=None):
        r = self.r
        a = a or r.choice(env.arrays)
        place = self.element(env, d, a)
        if a[2] == "float" or r.random() < 0.7:
            return [Leaf("setf"), place, self.array_value(env, d, a)]
        # the element read, changed and put back in its type
        return [Leaf("setf"), place, self.wrap(P("+", self.element(env, d, a), self.int_expr(env, d)), a[2], a[3])]

    def array_ref(self, env, d):
        r = self.r
        if not env.arrays:
            return None
        a = r.choice(env.arrays)
        name, et, lo, hi, dims, decl = a
        k = r.random()
        if lo == "float":
            f = self.element(env, d, a) if k < 0.6 else P("progn", P(*self.array_store(env, d)), self.element(env, d, a))
            return I("values", P(r.choice(["floor", "round"]), f))
        if k < 0.45:
            return I(*self.element(env, d, a))
        if k < 0.65:
            return I(*self.array_store(env, d, a))
        if k < 0.75:
            return I(r.choice(["length", "array-total-size"]) if len(dims) == 1 else "array-total-size", Leaf(name))
        if k < 0.8 and len(dims) == 2:
            return I("array-dimension", Leaf(name), Leaf(str(r.randint(0, 1))))
        # a sum over every element, as a loop over the indices does it
        s, i = self.fresh("v"), self.fresh("i")
        if len(dims) == 1:
            ref = P("aref", Leaf(name), Leaf(i))
            n = dims[0]
        else:
            ref = P("aref", Leaf(name), P("floor", Leaf(i), Leaf(str(dims[1]))), P("mod", Leaf(i), Leaf(str(dims[1]))))
            n = dims[0] * dims[1]
        if r.random() < 0.3 and len(dims) == 1:
            return I("reduce", P("function", Leaf("+")), Leaf(name))
        return I("let", P(P(Leaf(s), Leaf("0"))),
                 P("dotimes", P(Leaf(i), Leaf(str(n)) if r.random() < 0.5 else P(
                     "array-total-size", Leaf(name))), P("setq", Leaf(s), P("+", Leaf(s), ref))),
                 Leaf(s, "INT"))


    # ------------------------------------------------------------------
    # Closures (the feature CLOSURES): functions made by LAMBDA over the
    # scope's variables, held in a variable and called by FUNCALL; a closure
    # may assign a variable it closes over, and so may the code between its
    # calls.  Closures made in a loop each close over a binding of their own.

    def lambda_form(self, env, d, params):
        lenv = env.child(gotags=[])
        lenv.vars = lenv.vars + [(p, None, None, True) for p in params]
        return P("function", P("lambda", P(*[Leaf(p) for p in params]), *self.body(lenv, d)))

    def closure_let(self, env, d):
        r = self.r
        name = self.fresh("c")
        params = [self.fresh("p") for _ in range(r.randint(0, 2))]
        inner = env.child()
        inner.closures = inner.closures + [(name, len(params))]
        # called for effect, then for its value: what the first call assigned shows
        body = self.body(inner, d)
        if r.random() < 0.5:
            body.insert(0, Node(self.call_closure(inner, d, name), "STMT"))
        body[-1] = I("+", self.call_closure(inner, d, name), body[-1])
        return Node([Leaf("let"), P(P(Leaf(name), self.lambda_form(env, d, params)))] + body, "INT")

    def call_closure(self, env, d, name=None):
        if not env.closures:
            return None
        name, n = [c for c in env.closures if c[0] == name][0] if name else self.r.choice(env.closures)
        args = [self.int_expr(env, d) for _ in range(n)]
        if self.r.random() < 0.3:
            return I("apply", Leaf(name), P("list", *args))
        return I("funcall", Leaf(name), *args)

    def closure_loop(self, env, d):
        r = self.r
        n = r.randint(0, 4)
        fs, i, j, f, acc = (self.fresh(p) for p in ("fs", "i", "j", "g", "v"))
        # the closures are called after the loop has ended: no exit to its
        # block, which hides any other block NIL
        lenv = env.child(blocks=[b for b in env.blocks if b != "nil"])
        lenv.vars = lenv.vars + [(j, None, None, True)]
        p = self.fresh("p")
        make = P("push", self.lambda_form(lenv, d, [p]), Leaf(fs))
        aenv = env.child()
        aenv.vars = aenv.vars + [(acc, None, None, True)]
        call = P("funcall", Leaf(f), self.int_expr(aenv, d))
        return I("let", P(P(Leaf(fs), Leaf("nil"))),
                 P("dotimes", P(Leaf(i), Leaf(str(n))),
                   P("let", P(P(Leaf(j), P("+", Leaf(i), self.int_expr(env, d)))), make)),
                 P("let", P(P(Leaf(acc), Leaf("0"))),
                   P("dolist", P(Leaf(f), Leaf(fs), Leaf(acc)),
                     P("setq", Leaf(acc), self.wrap(P("+", Leaf(acc), call), -2**200, 2**200)))))

    # ------------------------------------------------------------------
    # Lists (the feature LISTS): lists of integers made by LIST, CONS,
    # MAPCAR, REMOVE-IF, SORT and the like, walked by DOLIST (leaving it by
    # RETURN), REDUCE, APPLY and the sequence functions, held in variables
    # changed by PUSH and POP; TYPECASE of a value that is a list or an integer.

    def list_expr(self, env, depth):
        r = self.r
        d = depth - 1
        if env.lvars and (depth <= 0 or r.random() < 0.3):
            return Leaf(r.choice(env.lvars))
        k = 0.3 if depth <= 0 else r.random()
        le = lambda: self.list_expr(env, d)
        if k < 0.45:
            return P("list", *[self.int_expr(env, d) for _ in range(r.randint(0, 4))])
        if k < 0.55:
            return P("cons", self.int_expr(env, d), le())
        if k < 0.62:
            return P(r.choice(["reverse", "copy-list"]), le())
        if k < 0.68:
            return P("append", le(), le())
        if k < 0.78:
            x = self.fresh("x")
            lenv = env.child(gotags=[])
            lenv.vars = lenv.vars + [(x, None, None, True)]
            return P("mapcar", P("function", P("lambda", P(Leaf(x)), self.int_expr(lenv, d))), le())
        if k < 0.86:
            return P(r.choice(["remove-if", "remove-if-not"]),
                     P("function", Leaf(r.choice(["evenp", "oddp", "minusp", "plusp", "zerop"]))), le())
        if k < 0.92:
            return P("sort", P("copy-list", le()), P("function", Leaf(r.choice(["<", ">", "<="]))))
        if k < 0.96:
            return P("nreverse", P("list", *[self.int_expr(env, d) for _ in range(r.randint(0, 3))]))
        return P("remove", self.int_expr(env, d), le())

    def from_list(self, env, d):
        r = self.r
        k = r.random()
        l = self.list_expr(env, d)
        if k < 0.1:
            return I("length", l)
        if k < 0.2:
            return I("reduce", P("function", Leaf(r.choice(["+", "max", "min", "logxor"]))),
                     P("cons", self.int_expr(env, d), l))
        if k < 0.28:
            return I("apply", P("function", Leaf(r.choice(["+", "max", "logior"]))), self.int_expr(env, d), l)
        if k < 0.36:
            return I("or", P(r.choice(["car", "second", "third"]), l), self.int_expr(env, d))
        if k < 0.42:
            return I("or", P("nth", P("mod", self.int_expr(env, d), Leaf("5")), l), self.int_expr(env, d))
        if k < 0.48:
            return I("count-if", P("function", Leaf(r.choice(["evenp", "oddp", "plusp"]))), l)
        if k < 0.54:
            return I("or", P("position", self.int_expr(env, d), l), Leaf("-1"))
        if k < 0.6:
            return I("if", P("member", self.int_expr(env, d), l), self.int_expr(env, d), self.int_expr(env, d))
        # DOLIST accumulating, left by RETURN when a test holds
        x, acc = self.fresh("x"), self.fresh("v")
        inner = env.child(blocks=env.blocks + ["nil"])
        inner.vars = inner.vars + [(acc, None, None, True), (x, None, None, True)]
        step = S(r.choice(["setq", "incf", "decf"]), Leaf(acc), self.bounded(inner, d))
        body = [step]
        if r.random() < 0.6:
            body.insert(r.randint(0, 1), S("when", self.bool_expr(inner, d), P("return", self.int_expr(inner, d))))
        return I("let", P(P(Leaf(acc), self.int_expr(env, d))),
                 P("dolist", P(Leaf(x), l, Leaf(acc)), *body))

    # A variable holding a list, changed by PUSH and POP.
    def list_let(self, env, d):
        r = self.r
        name = self.fresh("l")
        inner = env.child()
        inner.lvars = inner.lvars + [name]
        form = [Leaf("let"), P(P(Leaf(name), self.list_expr(env, d)))]
        if r.random() < 0.4:
            form.append(P("declare", P("type", Leaf("list"), Leaf(name))))
        for _ in range(r.randint(0, 2)):
            if r.random() < 0.6:
                form.append(S("push", self.int_expr(inner, d), Leaf(name)))
            else:
                form.append(S("setq", Leaf(name), self.list_expr(inner, d)))
        if r.random() < 0.5:
            form.append(I("+", P("or", P("pop", Leaf(name)), Leaf("0")), self.from_list(inner, d)))
        else:
            form.append(self.from_list(inner, d))
        return Node(form, "INT")

    # TYPECASE over a value that is an integer of some range, a list or NIL.
    def typecase(self, env, d):
        r = self.r
        o = self.fresh("o")
        init = (P("if", self.bool_expr(env, d), self.int_expr(env, d), self.list_expr(env, d))
                if r.random() < 0.6 else self.int_expr(env, d))
        ienv = env.child()
        ienv.vars = ienv.vars + [(o, None, None, False)]
        clauses = []
        for t, lo, hi in r.sample(TYPES, r.randint(1, 3)):
            clauses.append(P(Leaf(t), self.int_expr(ienv, d)))
        clauses += [P(Leaf("null"), self.int_expr(env, d)),
                    P(Leaf("cons"), I("+", P("car", Leaf(o)), self.int_expr(env, d)))]
        r.shuffle(clauses)
        if r.random() < 0.5:
            op = "typecase"
            clauses.append(P(Leaf(r.choice(["t", "otherwise"])), self.int_expr(env, d)))
        else:
            op = "etypecase"
            clauses.append(P(Leaf("integer"), self.int_expr(ienv, d)))
        return I("let", P(P(Leaf(o), init)), P(Leaf(op), Leaf(o), *clauses))

    # ------------------------------------------------------------------
    # Strings and characters (the feature STRINGS): strings made of
    # constants, of integers printed, by CONCATENATE, SUBSEQ, STRING-UPCASE
    # and MAKE-STRING, changed by SETF of CHAR, searched and compared;
    # characters read from them or made by CODE-CHAR, tested and compared.

    STRINGS = ['""', '"a"', '"Hello, World"', '"abc def"', '"12345"', '"x-y_z"', '"  pad  "', '"ZZ9"']
    CHARS = ["#\\a", "#\\Z", "#\\Space", "#\\0", "#\\9", "#\\-", "#\\e"]

    def string_expr(self, env, depth):
        r = self.r
        d = depth - 1
        if env.svars and (depth <= 0 or r.random() < 0.3):
            return Leaf(r.choice(env.svars))
        k = 0 if depth <= 0 else r.random()
        se = lambda: self.string_expr(env, d)
        if k < 0.3:
            return Leaf(r.choice(self.STRINGS))
        if k < 0.4:
            return P(r.choice(["princ-to-string", "prin1-to-string", "write-to-string"]), self.int_expr(env, d))
        if k < 0.45:
            return P("format", Leaf("nil"), Leaf(r.choice(['"~D"', '"<~A>"', '"~:D"', '"~B"', '"~X"'])),
                     self.int_expr(env, d))
        if k < 0.55:
            return P("concatenate", P("quote", Leaf("string")), se(), se())
        if k < 0.63:
            return P(r.choice(["string-upcase", "string-downcase", "reverse", "copy-seq", "string-capitalize"]), se())
        if k < 0.7:
            t = self.fresh("s")
            return P("let", P(P(Leaf(t), se())),
                     P("subseq", Leaf(t), P("mod", self.int_expr(env, d), P("1+", P("length", Leaf(t))))))
        if k < 0.78:
            return P("make-string", P("mod", self.int_expr(env, d), Leaf("6")),
                     Leaf(":initial-element"), self.char_expr(env, d))
        if k < 0.84:
            return P("string", self.char_expr(env, d))
        if k < 0.87:
            o = self.fresh("out")
            parts = [P(r.choice(["princ", "prin1"]), self.int_expr(env, d), Leaf(o)),
                     P("write-char", self.char_expr(env, d), Leaf(o)),
                     P("write-string", se(), Leaf(o))]
            r.shuffle(parts)
            return P("with-output-to-string", P(Leaf(o)), *parts[:r.randint(1, 3)])
        if k < 0.89:
            # built a character at a time, as a reader builds a token
            b, c = self.fresh("buf"), self.fresh("ch")
            return P("let", P(P(Leaf(b), P("make-array", Leaf("0"), Leaf(":element-type"), Leaf("'character"),
                                           Leaf(":fill-pointer"), Leaf("0"), Leaf(":adjustable"), Leaf("t")))),
                     P("map", Leaf("nil"), P("function", P("lambda", P(Leaf(c)),
                                                           P("unless", P("char=", Leaf(c), self.char_expr(env, d)),
                                                             P("vector-push-extend", P("char-upcase", Leaf(c)), Leaf(b))))),
                       se()),
                     Leaf(b))
        if k < 0.9:
            return P("remove", self.char_expr(env, d), se())
        if k < 0.95:
            return P("substitute", self.char_expr(env, d), self.char_expr(env, d), se())
        return P(r.choice(["string-trim", "string-left-trim", "string-right-trim"]), Leaf('" -"'), se())

    def char_expr(self, env, depth):
        r = self.r
        d = depth - 1
        k = 0 if depth <= 0 else r.random()
        if k < 0.3:
            return Leaf(r.choice(self.CHARS))
        if k < 0.55:
            t = self.fresh("s")
            return P("let", P(P(Leaf(t), self.string_expr(env, d))),
                     P("if", P("zerop", P("length", Leaf(t))), Leaf("#\\x"),
                       P(r.choice(["char", "aref", "schar"]) if r.random() < 0.8 else "elt",
                         Leaf(t), P("mod", self.int_expr(env, d), P("length", Leaf(t))))))
        if k < 0.75:
            return P("code-char", P("+", Leaf("32"), P("mod", self.int_expr(env, d), Leaf("95"))))
        if k < 0.9:
            return P(r.choice(["char-upcase", "char-downcase"]), self.char_expr(env, d))
        return P("digit-char", P("mod", self.int_expr(env, d), Leaf("10")))

    def from_string(self, env, d):
        r = self.r
        k = r.random()
        se = lambda: self.string_expr(env, d)
        ce = lambda: self.char_expr(env, d)
        if k < 0.12:
            return I("length", se())
        if k < 0.24:
            return I(r.choice(["char-code", "char-int"]) if r.random() < 0.9 else "char-code", ce())
        if k < 0.3:
            return I("or", P("digit-char-p", ce()), Leaf("-1"))
        if k < 0.38:
            return I("or", P("position", ce(), se()), Leaf("-1"))
        if k < 0.44:
            return I("or", P("search", se(), se()), Leaf("-1"))
        if k < 0.5:
            return I("count", ce(), se())
        if k < 0.58:
            return I("or", P(r.choice(["string<", "string>=", "string-lessp", "string/=", "mismatch"]), se(), se()),
                     Leaf("-1"))
        if k < 0.66:
            return I("if", P(r.choice(["string=", "string-equal", "equal", "equalp"]), se(), se()),
                     self.int_expr(env, d), self.int_expr(env, d))
        if k < 0.76:
            return I("if", P(r.choice(["char<", "char=", "char-equal", "char>=", "eql"]), ce(), ce())
                     if r.random() < 0.5 else
                     P(r.choice(["alpha-char-p", "upper-case-p", "digit-char-p", "alphanumericp",
                                 "both-case-p", "graphic-char-p"]), ce()),
                     self.int_expr(env, d), self.int_expr(env, d))
        if k < 0.8:
            # an integer printed and read back
            return I("values", P("parse-integer", P("princ-to-string", self.int_expr(env, d))))
        if k < 0.86:
            keys = r.sample(["#\\a", "#\\Z", "#\\Space", "#\\0", "#\\-", "#\\e", "#\\x"], 3)
            clauses = [P(Leaf(keys[0]), self.int_expr(env, d)),
                       P(P(Leaf(keys[1]), Leaf(keys[2])), self.int_expr(env, d))]
            if r.random() < 0.5:
                return I("case", ce(), *clauses, P(Leaf(r.choice(["otherwise", "t"])), self.int_expr(env, d)))
            # no clause taken: NIL
            return I("or", P("case", ce(), *clauses), self.int_expr(env, d))
        # the characters' codes summed
        t, c, acc = self.fresh("s"), self.fresh("ch"), self.fresh("v")
        return I("let", P(P(Leaf(t), se()), P(Leaf(acc), self.int_expr(env, d))),
                 P("dotimes", P(Leaf(c), P("length", Leaf(t))),
                   P("setq", Leaf(acc), P("+", P("*", Leaf(acc), Leaf("3")),
                                           P("char-code", P("char", Leaf(t), Leaf(c)))))),
                 P("mod", Leaf(acc), Leaf("1000000007")))

    # A fresh string in a variable, changed by SETF of CHAR.
    def string_let(self, env, d):
        r = self.r
        name = self.fresh("s")
        inner = env.child()
        inner.svars = inner.svars + [name]
        init = P("copy-seq", self.string_expr(env, d)) if r.random() < 0.5 else \
            P("make-string", Leaf(str(r.randint(1, 5))), Leaf(":initial-element"), self.char_expr(env, d))
        form = [Leaf("let"), P(P(Leaf(name), init))]
        if r.random() < 0.4:
            form.append(P("declare", P("type", Leaf(r.choice(["string", "simple-string"])), Leaf(name))))
        for _ in range(r.randint(0, 2)):
            form.append(S("unless", P("zerop", P("length", Leaf(name))),
                          P("setf", P(r.choice(["char", "aref", "schar"]), Leaf(name),
                                      P("mod", self.int_expr(inner, d), P("length", Leaf(name)))),
                            self.char_expr(inner, d))))
        form.append(self.from_string(inner, d))
        return Node(form, "INT")

    # ------------------------------------------------------------------
    # Structures (the feature STRUCTS): a DEFSTRUCT of slots typed with the
    # parameter types (or untyped), made by its keyword or positional
    # constructor, read and written by the accessors, copied and tested.

    def struct_let(self, env, d):
        r = self.r
        sname = "%s-%s" % (self.name, self.fresh("s"))
        slots = []
        for k in range(r.randint(1, 4)):
            t, lo, hi = r.choice(TYPES[:8] + [("integer", None, None), (None, None, None)])
            slots.append(("x%d" % k, t, lo, hi))
        slot_text = " ".join("(%s 0%s)" % (n, " :type %s" % t if t else "") for n, t, _, _ in slots)
        positional = r.random() < 0.3
        name_text = ("(%s (:constructor new-%s (%s)))" % (sname, sname, " ".join(n for n, *_ in slots))
                     if positional else sname)
        self.toplevel.append("(defstruct %s %s)" % (name_text, slot_text))
        value = lambda sl: self.wrap(self.int_expr(env, d), sl[2], sl[3]) if sl[1] else self.int_expr(env, d)
        if positional:
            make = P(Leaf("new-" + sname), *[value(sl) for sl in slots])
        else:
            make = P(Leaf("make-" + sname), *[x for sl in slots if r.random() < 0.7
                                              for x in (Leaf(":" + sl[0]), value(sl))])
        var = self.fresh("o")
        inner = env.child()
        inner.structs = inner.structs + [(var, sname, slots)]
        return Node([Leaf("let"), P(P(Leaf(var), make))] + self.body(inner, d), "INT")

    def struct_ref(self, env, d):
        r = self.r
        if not env.structs:
            return None
        var, sname, slots = r.choice(env.structs)
        n, t, lo, hi = r.choice(slots)
        acc = P(Leaf("%s-%s" % (sname, n)), Leaf(var))
        k = r.random()
        if k < 0.4:
            return I(*acc)
        if k < 0.6:
            return I("setf", acc, self.wrap(self.int_expr(env, d), lo, hi) if t else self.int_expr(env, d))
        if k < 0.75:
            return I("setf", acc, self.wrap(P("+", acc, self.int_expr(env, d)), lo, hi) if t
                     else P("+", acc, self.int_expr(env, d)))
        if k < 0.85:
            return I("if", P("%s-p" % sname, Leaf(var) if r.random() < 0.7 else self.int_expr(env, d)),
                     self.int_expr(env, d), self.int_expr(env, d))
        # a copy changed: the original keeps its slot
        c = self.fresh("o")
        cacc = P(Leaf("%s-%s" % (sname, n)), Leaf(c))
        return I("let", P(P(Leaf(c), P("copy-" + sname, Leaf(var)))),
                 P("setf", cacc, self.wrap(self.int_expr(env, d), lo, hi) if t else self.int_expr(env, d)),
                 P("-", cacc, acc))

    # ------------------------------------------------------------------
    # Special variables (the feature SPECIALS): a DEFVAR of the function's
    # own, bound by LET around forms that assign it and call a global
    # function that reads it; exits through the binding must undo it.

    def special_let(self, env, d):
        if self.special is None:
            self.special = ("*%s-dyn*" % self.name, "%s-dyn" % self.name)
            self.toplevel += ["(defparameter %s 0)" % self.special[0],
                              "(defun %s () %s)" % (self.special[1], self.special[0])]
        var, getter = self.special
        inner = env.child()
        if (var, None, None, True) not in inner.vars:
            inner.vars = inner.vars + [(var, None, None, True)]
            inner.funs = inner.funs + [(getter, 0, False)]
        body = self.body(inner, d)
        body[-1] = I("+", P(Leaf(getter)), body[-1]) if self.r.random() < 0.5 else body[-1]
        form = I("let", P(P(Leaf(var), self.int_expr(env, d))), *body)
        # the value seen after the binding is gone
        return I("+", form, P(Leaf(getter))) if self.r.random() < 0.5 else form

def gen_function(rng, name, features, depth):
    g = Gen(rng, features)
    g.name = name
    params = []
    env = Env()
    args = []
    for _ in range(rng.randint(1, 4)):
        p = g.fresh("a")
        if "floats" in features and rng.random() < 0.3:
            params.append((p, "double-float", None, None))
            env.fvars.append(p)
            args.append(rng.choice(FLOAT_EDGES) if rng.random() < 0.5
                        else float_text(rng.uniform(-1e6, 1e6)))
            continue
        if "mixed-numbers" in features and rng.random() < 0.25:
            if rng.random() < 0.5:
                params.append((p, "short-float", None, None))
                env.rnvars.append(p)
                args.append(short_text(rng.uniform(-1e4, 1e4)))
            else:
                params.append((p, "real", None, None))
                env.nvars.append(p)
                args.append(g.num_atom(Env()))
            continue
        t, lo, hi = rng.choice(TYPES)
        params.append((p, t, lo, hi))
        env.vars.append((p, lo, hi, lo is None))
        args.append(g.value_in(lo, hi))
    body = g.int_expr(env, depth)
    return Fn(name, params, body, args, g.toplevel)


# ---------------------------------------------------------------------------
# The round trip: random objects as the text that reads them in base 10,
# each with the printer and reader settings to print and read it back with.

NAME_CHARS = "0123456789.+-/^_eEsSdDfFlLbBxXaAzZ"
ODD_CHARS = "abcz |\\:#()'\"`,;@ "


def rt_number_text(rng):
    k = rng.random()
    if k < 0.3:
        return str(rng.choice([1, -1]) * (rng.choice(EDGES) + rng.choice([0, 1, -1])
                                           if rng.random() < 0.4 else rng.getrandbits(rng.randint(1, 150))))
    if k < 0.45:
        return "%d/%d" % (rng.randint(-10**6, 10**6), rng.randint(2, 10**4))
    if k < 0.7:
        while True:
            x = struct.unpack("d", struct.pack("Q", rng.getrandbits(64)))[0]
            if x == x and abs(x) != float("inf"):
                break
        if rng.random() < 0.5:
            x = rng.choice([2.0 ** rng.randint(-1074, 1023), rng.uniform(-1e6, 1e6), -0.0, 0.1, 1e23])
        return float_text(x)
    while True:
        x = struct.unpack("f", struct.pack("I", rng.getrandbits(32)))[0]
        if x == x and abs(x) != float("inf"):
            break
    if rng.random() < 0.5:
        x = rng.choice([2.0 ** rng.randint(-149, 127), rng.uniform(-1e4, 1e4), -0.0])
    return short_text(x)


def rt_symbol_text(rng):
    k = rng.random()
    if k < 0.4:
        # a number's text, changed a little: most such names could read as numbers
        s = rt_number_text(rng).replace("d", rng.choice("dDeEsSfFlL"))
        for _ in range(rng.randint(0, 2)):
            i = rng.randint(0, len(s))
            s = s[:i] + rng.choice(NAME_CHARS) + s[i:]
    elif k < 0.8:
        s = "".join(rng.choice(NAME_CHARS) for _ in range(rng.randint(1, 6)))
    else:
        s = "".join(rng.choice(NAME_CHARS + ODD_CHARS) for _ in range(rng.randint(0, 6)))
    quoted = "|" + s.replace("\\", "\\\\").replace("|", "\\|") + "|"
    return (":" if rng.random() < 0.15 else "") + quoted


def rt_string_text(rng):
    s = "".join(rng.choice(NAME_CHARS + ODD_CHARS) for _ in range(rng.randint(0, 8)))
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


def rt_object(rng, depth=2):
    """(text, holds only numbers, holds a symbol)"""
    k = rng.random()
    if depth > 0 and k < 0.25:
        items = [rt_object(rng, depth - 1) for _ in range(rng.randint(0, 4))]
        tail = rt_object(rng, 0) if items and rng.random() < 0.2 else None
        text = "(" + " ".join(x[0] for x in items) + (" . " + tail[0] if tail else "") + ")"
        parts = items + ([tail] if tail else [])
        # () is the symbol NIL
        return text, all(x[1] for x in parts) and bool(parts), any(x[2] for x in parts) or not items
    if k < 0.6:
        return rt_number_text(rng), True, False
    if k < 0.9:
        return rt_symbol_text(rng), False, True
    return rt_string_text(rng), False, False


def rt_case(rng):
    """(object text, print base, read base, print radix, print escape, print pretty)"""
    text, numbers, symbols = rt_object(rng)
    base = rng.choice([2, 3, 8, 10, 10, 16, 36, rng.randint(2, 36)])
    radix = rng.random() < 0.3
    read_base = rng.randint(2, 36) if radix and not symbols and rng.random() < 0.7 else base
    escape = not numbers or rng.random() < 0.7
    return text, base, read_base, radix, escape, rng.random() < 0.3


# ---------------------------------------------------------------------------
# Reduction: the forms one step smaller than a tree.

def descendants(x, kinds):
    """The nearest nodes or leaves of kinds below x (not x itself)."""
    out = []
    for y in x if isinstance(x, list) else []:
        if getattr(y, "kind", None) in kinds:
            out.append(y)
        else:
            out += descendants(y, kinds)
    return out


def size(x):
    return 1 + sum(size(y) for y in x) if isinstance(x, list) else 1


def copy(x):
    if isinstance(x, Node):
        return Node([copy(y) for y in x], x.kind)
    if isinstance(x, list):
        return [copy(y) for y in x]
    return x


def replacements(x):
    """(path, new) pairs: each expression made smaller, each statement deleted."""
    out = []

    def walk(node, path):
        for i, y in enumerate(node if isinstance(node, list) else []):
            k = getattr(y, "kind", None)
            p = path + [i]
            if k == "INT":
                for c in descendants(y, ("INT",)):
                    out.append((p, c))
                if not (isinstance(y, Leaf) and y in ("0", "1")):
                    out.append((p, const(0)))
                    out.append((p, const(1)))
            elif k == "FLT":
                for c in descendants(y, ("FLT",)):
                    out.append((p, c))
                if not (isinstance(y, Leaf) and y in ("0d0", "1d0")):
                    out.append((p, fconst("0d0")))
                    out.append((p, fconst("1d0")))
            elif k == "NUM":
                for c in descendants(y, ("NUM",)):
                    out.append((p, c))
                if not (isinstance(y, Leaf) and y in ("0", "1")):
                    out.append((p, Leaf("0", "NUM")))
                    out.append((p, Leaf("1", "NUM")))
            elif k == "BOOL":
                for c in descendants(y, ("BOOL",)):
                    out.append((p, c))
                out.append((p, Leaf("t", "BOOL")))
                out.append((p, Leaf("nil", "BOOL")))
            elif k == "STMT":
                out.append((p, None))
            walk(y, p)
    walk(x, [])
    return out


def apply_replacement(tree, path, new):
    t = copy(tree)
    if not path:
        return copy(new)
    parent = t
    for i in path[:-1]:
        parent = parent[i]
    if new is None:
        del parent[path[-1]]
    else:
        parent[path[-1]] = copy(new)
    return t
