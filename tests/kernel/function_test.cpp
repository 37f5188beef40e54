// Function objects: the kinds, their constructors, the registration rules
// and the definers a compiled module calls while it initialises.
#include "support.h"

#include <string.h>


static object fx(int32_t i) { return make_fixnum(i); }

static object fresh_symbol(const char *name) { return make_symbol(make_simple_string(name)); }

// The three dummies give the constructors and definers an address to store. The tests inspect the
// resulting objects and do not call through them.
static void dummy_vs(void) {}
static void dummy_special(object) {}
static object dummy_native(object x) { RETURN1(x); }
// Static, so the count outlives a test. A test that reads it sets it to zero first.
static int invoked;
static void count_invocation(void) { invoked++; }

TEST(FunctionObjects, KindsFollowTheDescriptors) {
  // Each row pairs a constructor call with the kind its descriptor must give. make_sfun yields
  // t_sfun for 3 and 15 but t_gfun for 16 and 4098, and adding 256 to 513 turns the t_afun of
  // MakeAfun into a t_closure. The checks after the loop pick rows by index, so a new row belongs
  // at the end.
  struct {
    object fn;
    enum type kind;
  } cases[] = {
      {make_cfun(dummy_vs, Cnil, Cnil, nullptr, 0), t_cfun},
      {make_cclosure_new(dummy_vs, Cnil, Cnil, Cnil), t_cclosure},
      {make_sfun(Cnil, NATIVE_FN(dummy_native), 3, Cnil), t_sfun},
      {make_sfun(Cnil, NATIVE_FN(dummy_native), 15, Cnil), t_sfun},
      {make_sfun(Cnil, NATIVE_FN(dummy_native), 16, Cnil), t_gfun},
      {make_sfun(Cnil, NATIVE_FN(dummy_native), 4098, Cnil), t_gfun},   // an int argument
      {make_vfun(Cnil, NATIVE_FN(dummy_native), 1 + 256 * 5, Cnil), t_vfun},
      {MakeAfun(NATIVE_FN(dummy_native), 513, Cnil), t_afun},
      {MakeAfun(NATIVE_FN(dummy_native), 513 | 256, Cnil), t_closure},   // the caller passes the function
  };
  for (auto &c : cases) {
    EXPECT_EQ(type_of(c.fn), c.kind);
    EXPECT_TRUE(compiled_function_p(c.fn));
  }
  // Row 6 is the make_vfun call. Its descriptor 1 + 256 * 5 = 1281 carries the minimum, 1, in the
  // low byte and the maximum, 5, in the next one.
  object v = cases[6].fn;
  EXPECT_EQ(v->vfn.vfn_minargs, 1);
  EXPECT_EQ(v->vfn.vfn_maxargs, 5);
  // Row 8 is the closure MakeAfun built from 513 | 256 = 769. No environment was given, so its
  // dimension is 0 and its pointer null.
  object c = cases[8].fn;
  EXPECT_EQ(c->cl.cl_envdim, 0);
  EXPECT_EQ(c->cl.cl_env, nullptr);
  EXPECT_EQ(c->cl.cl_name, Cnil);
}

TEST(FunctionObjects, DataBlockRule) {
  // The block starts with no code range, so the start and size checked below can only come from
  // make_cfun.
  object block = alloc_object(t_cfdata);
  block->cfd.cfd_start = nullptr;
  block->cfd.cfd_size = 0;
  block->cfd.cfd_fillp = 0;
  block->cfd.cfd_self = nullptr;
  static char code[64];
  object f = make_cfun(dummy_vs, Cnil, block, code, 64);
  EXPECT_EQ(f->cf.cf_data, block);
  EXPECT_EQ(block->cfd.cfd_start, code);
  EXPECT_EQ(block->cfd.cfd_size, 64);
  lisp_error e;
  // A code range of non-zero size needs a data block to record it. With Cnil in that place both
  // constructors signal an error.
  EXPECT_TRUE(signals_lisp_error([] { make_cfun(dummy_vs, Cnil, Cnil, code, 64); }, &e));
  EXPECT_STREQ(e.message, "Bad call to make_cfun");
  EXPECT_TRUE(signals_lisp_error([] { make_cclosure(dummy_vs, Cnil, Cnil, Cnil, code, 8); }, &e));
  EXPECT_STREQ(e.message, "Bad call to make_cclosure");
  // The size decides, not the pointer: with size 0 the same code address is accepted without a
  // data block.
  EXPECT_EQ(type_of(make_cclosure(dummy_vs, Cnil, Cnil, Cnil, code, 0)), t_cclosure);
}

TEST(FunctionObjects, ClosureEnvironments) {
  object a = fx(1), b = fx(2), c = fx(3);
  // 1026 is 1024 + 2, so bit 256 is clear in the descriptor passed here, yet MakeClosure still
  // produces a t_closure.
  object cl = MakeClosure(3, 1026, Cnil, NATIVE_FN(dummy_native), a, b, c);
  ASSERT_EQ(type_of(cl), t_closure);
  ASSERT_EQ(cl->cl.cl_envdim, 3);
  EXPECT_EQ(cl->cl.cl_env[0], a);
  EXPECT_EQ(cl->cl.cl_env[2], c);
  // A smaller environment reuses the block; a larger one gets a new block.
  object *first = cl->cl.cl_env;
  object two[2] = {c, a};
  IsetClosure(cl, 2, two);
  EXPECT_EQ(cl->cl.cl_env, first);
  // Still 3 after two values were stored: the dimension tells how many slots the block has, not
  // how many the last call filled.
  EXPECT_EQ(cl->cl.cl_envdim, 3);
  object five[5] = {a, b, c, a, b};
  IsetClosure(cl, 5, five);
  EXPECT_EQ(cl->cl.cl_envdim, 5);
  EXPECT_EQ(cl->cl.cl_env[4], b);
  // The argument order differs from MakeClosure: function and descriptor come first, then the
  // count, then that many values.
  object x = ImakeClosure(NATIVE_FN(dummy_native), 513 | 256, 1, b);
  EXPECT_EQ(x->cl.cl_env[0], b);
  lisp_error e;
  // Descriptor 513 lacks bit 256, so MakeAfun returns a t_afun, which has no environment to set.
  EXPECT_TRUE(signals_lisp_error([&] { IsetClosure(MakeAfun(NATIVE_FN(dummy_native), 513, Cnil), 1, two); }, &e));
  EXPECT_STREQ(e.message, "Not a closure");
}

TEST(FunctionObjects, TurboVectorHoldsTheEnvironmentTails) {
  object env = make_cons(fx(1), make_cons(fx(2), make_cons(fx(3), Cnil)));
  // The list is kept on the value stack while the closure is allocated, since a collection there
  // could otherwise reclaim it. Afterwards the closure itself holds it.
  vs_push(env);
  object cc = make_cclosure_new(dummy_vs, Cnil, env, Cnil);
  vs_popp;
  EXPECT_EQ(fSturbo_closure(cc), cc);
  object **turbo = cc->cc.cc_turbo;
  ASSERT_NE(turbo, nullptr);
  // The vector is read as plain objects: the slot before the first holds the length as a fixnum,
  // and slot i holds the environment after i cdrs. For (1 2 3) that is length 3, slot 0 the whole
  // list and slot 2 the list (3).
  object *slots = (object *)turbo;
  ASSERT_EQ(type_of(slots[-1]), t_fixnum);
  EXPECT_EQ(fix(slots[-1]), 3);
  EXPECT_EQ(slots[0], env);
  EXPECT_EQ(slots[2], env->c.c_cdr->c.c_cdr);
  fSturbo_closure(cc);
  EXPECT_EQ(cc->cc.cc_turbo, turbo) << "a closure keeps the turbo vector it has";
  // In (1 . 2) only the one cons counts. The atom in its cdr ends the walk, so the length is 1.
  object dotted = make_cclosure_new(dummy_vs, Cnil, make_cons(fx(1), fx(2)), Cnil);
  turbo_closure(dotted);
  EXPECT_EQ(fix(((object *)dotted->cc.cc_turbo)[-1]), 1);
  // An object that is not a compiled closure comes back unchanged, with no error.
  object other = fx(5);
  EXPECT_EQ(fSturbo_closure(other), other);
}

TEST(FunctionObjects, CompiledFunctionName) {
  object sym = fresh_symbol("NAMED");
  EXPECT_EQ(fScompiled_function_name(make_sfun(sym, NATIVE_FN(dummy_native), 1, Cnil)), sym);
  EXPECT_EQ(fScompiled_function_name(make_cclosure_new(dummy_vs, sym, Cnil, Cnil)), sym);
  lisp_error e;
  // The list (LAMBDA NIL) is a function in source form, so it has no compiled name, and the error
  // carries the list itself as its argument.
  object lambda = make_cons(sLlambda, make_cons(Cnil, Cnil));
  EXPECT_TRUE(signals_lisp_error([&] { fScompiled_function_name(lambda); }, &e));
  EXPECT_STREQ(e.message, "~S is not a compiled-function.");
  EXPECT_EQ(e.args[0], lambda);
}

TEST(Registration, KernelRegistrationStoresTheFunction) {
  object s = make_si_sfun("TEST-SFUN-REGISTERED", NATIVE_FN(dummy_native), 1);
  EXPECT_EQ(type_of(s->s.s_gfdef), t_sfun);
  EXPECT_EQ(s->s.s_gfdef->sfn.sfn_name, s);
  EXPECT_EQ(s->s.s_mflag, 0);
  object v = make_si_vfun("TEST-VFUN-REGISTERED", NATIVE_FN(dummy_native), 2, 7);
  EXPECT_EQ(v->s.s_gfdef->vfn.vfn_minargs, 2);
  EXPECT_EQ(v->s.s_gfdef->vfn.vfn_maxargs, 7);
  // One argument, no flags, all objects.
  constexpr int32_t one_arg = F_ARGD(1, 1, 0, F_object);
  object a = SI_makefun("TEST-AFUN-REGISTERED", NATIVE_FN(dummy_native), one_arg);
  EXPECT_EQ(type_of(a->s.s_gfdef), t_afun);
  EXPECT_EQ(a->s.s_gfdef->cl.cl_argd, one_arg);
  EXPECT_EQ(a->s.s_gfdef->cl.cl_data, OBJNULL) << "outside a module there is no data block";
  // A special-form entry leaves the function cell alone.
  object f = make_function("TEST-SPECIAL-REGISTERED", dummy_vs);
  object fn = f->s.s_gfdef;
  EXPECT_EQ(make_special_form("TEST-SPECIAL-REGISTERED", dummy_special), f);
  EXPECT_EQ(f->s.s_sfdef, dummy_special);
  EXPECT_EQ(f->s.s_gfdef, fn);
}

TEST(Registration, DefinersClearASpecialFormOnlyWhenItIsAlsoAMacro) {
  // This symbol has both a special-form entry and the macro flag, so defining a function on it
  // must clear both.
  object dual = fresh_symbol("DUAL");
  dual->s.s_sfdef = dummy_special;
  dual->s.s_gfdef = make_cfun(dummy_vs, dual, Cnil, nullptr, 0);
  dual->s.s_mflag = 1;
  MFnew(dual, dummy_vs, Cnil);
  EXPECT_EQ(dual->s.s_sfdef, NOT_SPECIAL);
  EXPECT_EQ(dual->s.s_mflag, 0);
  object plain = fresh_symbol("PLAIN-SPECIAL");
  // Here the macro flag is not set, so the special-form entry survives while the function cell
  // receives the new function.
  plain->s.s_sfdef = dummy_special;
  plain->s.s_gfdef = OBJNULL;
  MFsfun(plain, NATIVE_FN(dummy_native), 1, Cnil);
  EXPECT_EQ(plain->s.s_sfdef, dummy_special);
  EXPECT_EQ(type_of(plain->s.s_gfdef), t_sfun);
  lisp_error e;
  EXPECT_TRUE(signals_lisp_error([] { MFnew(fx(3), dummy_vs, Cnil); }, &e));
  EXPECT_STREQ(e.name, "INVALID-VARIABLE");
  EXPECT_STREQ(e.message, "~S is not a symbol.");
}

// A module in the middle of its initialisation: %INIT holds the exchanged
// data vector (raw words), %MEMORY the data block.
struct fake_module {
  object vector, block;
  // The binding stack's top before the constructor's two bindings, which the destructor unwinds
  // back to.
  bds_ptr old_bds;
  fake_module(std::initializer_list<void *> entries) {
    block = alloc_object(t_cfdata);
    block->cfd.cfd_start = nullptr;
    block->cfd.cfd_size = 0;
    block->cfd.cfd_fillp = 0;
    block->cfd.cfd_self = nullptr;
    vs_push(block);
    vector = alloc_object(t_vector);
    int32_t n = (int32_t)entries.size();
    vector->v.v_displaced = Cnil;
    vector->v.v_hasfillp = 0;
    vector->v.v_elttype = aet_fix;
    // The body stays null until its words exist, so a collection during the allocation below finds
    // a complete header with nothing to follow.
    vector->v.v_self = nullptr;
    // As do_init leaves it: 8-byte words, two fixnum elements each.
    vector->v.v_fillp = vector->v.v_dim = 2 * n;
    vector->v.v_adjustable = vector->v.v_offset = 0;
    vs_push(vector);
    // Only this local pointer knows the new block until v_self is set, so nothing may allocate in
    // between.
    uintptr_t *words = (uintptr_t *)alloc_contblock(n * 8);
    vs_popp;
    int i = 0;
    for (void *p : entries) words[i++] = (uintptr_t)p;
    vector->v.v_self = (object *)words;
    vs_push(vector);
    old_bds = bds_top;
    bds_bind(sSPinitP, vector);
    bds_bind(sSPmemoryP, block);
  }
  // The constructor leaves two objects on the value stack, the block and the vector. A test must
  // leave that stack balanced while the module lives, or the subtraction drops the wrong entries.
  ~fake_module() {
    while (bds_top > old_bds) bds_unwind1;
    vs_top -= 2;
  }
};

TEST(ModuleDefiners, DefineFromTheInitVector) {
  // The definers name code by its position here: 0 is dummy_vs, 1 is dummy_native and 2 is
  // count_invocation.
  fake_module m({(void *)dummy_vs, (void *)dummy_native, (void *)count_invocation});
  object f = fresh_symbol("MOD-F");
  EXPECT_EQ(fSmf(f, fx(0)), f);
  EXPECT_EQ(type_of(f->s.s_gfdef), t_cfun);
  EXPECT_EQ(f->s.s_gfdef->cf.cf_data, m.block);
  object mac = fresh_symbol("MOD-M");
  fSmm(mac, fx(0));
  EXPECT_EQ(mac->s.s_mflag, 1);
  object s = fresh_symbol("MOD-S");
  fSmfsfun(s, fx(1), fx(3));
  EXPECT_EQ(type_of(s->s.s_gfdef), t_sfun);
  EXPECT_EQ(s->s.s_gfdef->sfn.sfn_self, NATIVE_FN(dummy_native));
  // Setting bit 12 makes the descriptor 4099, past the range of an sfun, so the same symbol is
  // redefined with a gfun.
  fSmfsfun(s, fx(1), fx(3 | (1 << 12)));
  EXPECT_EQ(type_of(s->s.s_gfdef), t_gfun);
  object v = fresh_symbol("MOD-V");
  fSmfvfun(v, fx(1), fx(1 + 256 * 3));
  EXPECT_EQ(v->s.s_gfdef->vfn.vfn_maxargs, 3);
  // fSmc hands back the closure itself, whereas fSmf returns the symbol it defined.
  object cc = fSmc(fresh_symbol("MOD-C"), fx(0));
  EXPECT_EQ(type_of(cc), t_cclosure);
  EXPECT_EQ(cc->cc.cc_data, m.block);
  invoked = 0;
  // The callee takes a varying number of arguments and learns the count from this global, so it
  // must be set just before the call.
  VFUN_NARGS = 1;
  EXPECT_EQ(fSinvoke(fx(2)), Cnil);
  EXPECT_EQ(invoked, 1);
}

TEST(ModuleDefiners, InitfunMakesFunctionsAndClosures) {
  object env_a = fx(11), env_b = fx(12);
  // Word 0 is code, while words 1 and 2 are objects that serve as environment values.
  fake_module m({(void *)dummy_native, (void *)env_a, (void *)env_b});
  object g = fresh_symbol("MOD-G");
  VFUN_NARGS = 3;
  EXPECT_EQ(fSinitfun(g, fx(0), fx(513)), g);
  EXPECT_EQ(type_of(g->s.s_gfdef), t_afun);
  EXPECT_EQ(g->s.s_gfdef->cl.cl_data, m.block);
  object h = fresh_symbol("MOD-H");
  // Five arguments: the symbol, the code index, the descriptor and two indexes of environment
  // values. The closure receives the objects found at those indexes, not the index numbers.
  VFUN_NARGS = 5;
  fSinitfun(h, fx(0), fx(513 | 256), fx(1), fx(2));
  ASSERT_EQ(type_of(h->s.s_gfdef), t_closure);
  ASSERT_EQ(h->s.s_gfdef->cl.cl_envdim, 2);
  EXPECT_EQ(h->s.s_gfdef->cl.cl_env[0], env_a);
  EXPECT_EQ(h->s.s_gfdef->cl.cl_env[1], env_b);
  object k = fresh_symbol("MOD-K");
  VFUN_NARGS = 3;
  fSinitmacro(k, fx(0), fx(513));
  EXPECT_EQ(k->s.s_mflag, 1);
  lisp_error e;
  EXPECT_TRUE(signals_lisp_error([] {
    VFUN_NARGS = 5;
    // Environment indexes are given, but 513 lacks bit 256, so there is no closure to put them in.
    fSinitfun(fresh_symbol("MOD-BAD"), fx(0), fx(513), fx(1), fx(2));
  }, &e));
  EXPECT_STREQ(e.message, "Not a closure");
  EXPECT_TRUE(signals_lisp_error([] {
    VFUN_NARGS = 3;
    fSinitfun(fx(1), fx(0), fx(513));
  }, &e));
  EXPECT_STREQ(e.message, "Not a symbol ~s");
}

TEST(ModuleDefiners, RefuseOutsideAnInitialisationOrTheVector) {
  lisp_error e;
  // This has to run before the fake module below exists, because its constructor binds %INIT.
  EXPECT_TRUE(signals_lisp_error([] { fSmf(fresh_symbol("OUTSIDE"), fx(0)); }, &e));
  EXPECT_STREQ(e.message, "~S called outside %init");
  fake_module m({(void *)dummy_vs});
  // One entry gives the vector a dimension of 2, so index 1 would pass a check against the raw
  // dimension. The limit has to be counted in 8-byte words, which leaves 0 as the one legal index.
  for (int32_t bad : {1, -1}) {
    EXPECT_TRUE(signals_lisp_error([&] { fSmf(fresh_symbol("BEYOND"), fx(bad)); }, &e));
    EXPECT_STREQ(e.message, "~S is an illegal index to ~S.");
    EXPECT_EQ(fix(e.args[0]), bad);
  }
  // Index 0 for the code is legal here, so the error comes from the last argument, 3.
  EXPECT_TRUE(signals_lisp_error([] { fSmfvfun_key(fresh_symbol("KEYS"), fx(0), fx(1), fx(3)); }, &e));
  EXPECT_STREQ(e.message, "~S is an illegal index to ~S.") << "the key descriptor's index too";
  EXPECT_EQ(e.args[0], fx(3));
  EXPECT_TRUE(signals_lisp_error([] { fSmf(fresh_symbol("NOT-FIXNUM"), Cnil); }, &e));
  EXPECT_STREQ(e.message, "~s is not a ~a");
}

TEST(CompiledCodeChecks, ReturnTheirArgumentOrSignal) {
  object sym = fresh_symbol("CHECKED");
  sym->s.s_gfdef = OBJNULL;
  EXPECT_EQ(IisSymbol(sym), sym);
  EXPECT_EQ(Iis_fixnum(fx(4)), fx(4));
  lisp_error e;
  struct {
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*run)();
    const char *message;
  } cases[] = {
      {[] { IisSymbol(fx(1)); }, "Not a symbol ~s"},
      {[] { IisFboundp(make_symbol(make_simple_string("UNBOUND-FN"))); }, "Not a fboundp ~s"},
      {[] { IisArray(fx(1)); }, "Not an array ~s"},
      {[] { Iis_fixnum(Cnil); }, "Not a fixnum ~s"},
      {[] { Wrong_type_error(); }, "Wrong type error"},
      {[] { lisp_copy_to_null_terminated(fx(1), nullptr, 0); }, "Need to give symbol or string"},
  };
  for (auto &c : cases) {
    EXPECT_TRUE(signals_lisp_error([&] { c.run(); }, &e)) << c.message;
    EXPECT_STREQ(e.message, c.message);
  }
  // A correctable check gives back the handler's replacement.
  object r = OBJNULL;
  // The last argument, 7, is what the handler supplies in place of Cnil. The check then returns
  // normally, so r is assigned although an error was signalled.
  EXPECT_TRUE(signals_lisp_error([&] { r = Icheck_one_type(Cnil, t_fixnum); }, &e, fx(7)));
  EXPECT_TRUE(e.correctable);
  EXPECT_STREQ(e.message, "Expected a ~a ");
  EXPECT_EQ(r, fx(7));
  char small[4];
  // The text needs 7 bytes with its terminator and the buffer has 4, so the result is a fresh
  // allocation that the caller must release with lisp_free.
  char *copy = lisp_copy_to_null_terminated(make_simple_string("longer"), small, sizeof small);
  EXPECT_NE(copy, small);
  EXPECT_STREQ(copy, "longer");
  lisp_free(copy);
  char big[16];
  // "abc" needs 4 bytes and fits, so the caller's own buffer comes back and must not be freed.
  EXPECT_EQ(lisp_copy_to_null_terminated(make_simple_string("abc"), big, sizeof big), big);
  EXPECT_STREQ(big, "abc");
}

// The copy is made after the buffer is allocated, which can move the body.
TEST(NativeCalls, CopyToNullTerminatedUnderCollection) {
  for (int every = 1; every <= 13; every++) {
    with_gc_stress(every, [] {
      // Left off the value stack so that a collection may reclaim it. The text is pushed because
      // it must stay live through the copy.
      object garbage = make_simple_string("garbage that frees room below the text");
      (void)garbage;
      object text = make_simple_string("a text longer than the buffer it is given");
      vs_push(text);
      char small[4];
      char *copy = lisp_copy_to_null_terminated(text, small, sizeof small);
      EXPECT_STREQ(copy, "a text longer than the buffer it is given");
      lisp_free(copy);
      vs_popp;
    });
  }
}

TEST(NativeCalls, FromTheValueStack) {
  object x = fx(42);
  EXPECT_EQ(call_lisp("IDENTITY", {x}), x);
  lisp_error e;
  EXPECT_TRUE(signals_lisp_error([&] { call_lisp("IDENTITY", {x, x}); }, &e));
  EXPECT_STREQ(e.message, "Wrong number of args");
  // Several values come back through fcall and land on the value stack.
  object *base = vs_top;
  // The argument is the value new_holepage already holds, so the call does not ask for a different
  // setting.
  vs_push(fx(new_holepage));
  object *old = vs_base;
  // funcall takes the arguments lying between vs_base and vs_top and leaves the results there, so
  // the base must point at the pushed argument. Both pointers are restored at the end.
  vs_base = base;
  funcall(make_si_ordinary("SET-HOLE-SIZE"));
  EXPECT_EQ(vs_top - vs_base, 2);
  EXPECT_EQ(fix(vs_base[0]), new_holepage);
  EXPECT_EQ(fix(vs_base[1]), reserve_pages_for_signal_handler);
  vs_top = base;
  vs_base = old;
}
