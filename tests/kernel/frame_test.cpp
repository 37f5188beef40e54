// Frames and non-local exits: a long run of jumps leaves every stack where
// it was, and the jump protocol's corner cases.
#include "forms.h"

#include "interp/eval.h"

namespace {

// (CHECK-DEPTHS): the first call records the depths of the four stacks
// (the value stack by the call's argument base); every later call counts
// a mismatch when they differ.
struct depths {
  intptr_t vs, bds, frs, ihs;
  bool operator==(const depths &o) const { return vs == o.vs && bds == o.bds && frs == o.frs && ihs == o.ihs; }
};
depths first_depths;
bool recorded;
int mismatches;

void Lcheck_depths() {
  depths d = {vs_base - vs_org, bds_top - bds_org, frs_top - frs_org, ihs_top - ihs_org};
  if (!recorded) {
    first_depths = d;
    recorded = true;
  } else if (!(d == first_depths)) {
    mismatches++;
  }
  RETURN_VS1(Cnil);
}

TEST(Frames, HundredThousandMixedExitsLeaveTheStacksAtTheirBase) {
  object sym = read_form("check-depths");
  sym->s.s_gfdef = make_cfun(Lcheck_depths, sym, Cnil, nullptr, 0);
  eval_all(
      "(setq *cleanups* 0 *results* nil)"
      "(defun one-step (k)"
      "  (block b"
      "   (let ((r (catch 'c"
      "      (let ((sp k)) (declare (special sp))"
      "        (tagbody"
      "         top"
      "          (unwind-protect"
      "              (progv '(pv) '(1)"
      "                (if (= sp 0) (throw 'c 'thrown))"
      "                (if (= sp 1) (return-from b 'returned))"
      "                (if (= sp 2) (progn (setq sp 3) (go top))))"
      "            (setq *cleanups* (+ *cleanups* 1))))))))"
      "    (if r r 'fell-through))))");
  ihs_ptr ihs = ihs_top;
  bds_ptr bds = bds_top;
  frame_ptr frs = frs_top;
  object *vs = vs_top;
  EXPECT_EQ(eval_print("(let ((k 0) (counts (list 0 0 0)))"
                       "  (dotimes (i 100000 counts)"
                       "    (check-depths)"
                       "    (let ((r (one-step k)))"
                       "      (cond ((eq r 'thrown) (setf (car counts) (+ (car counts) 1)))"
                       "            ((eq r 'returned) (setf (car (cdr counts)) (+ (car (cdr counts)) 1)))"
                       "            ((eq r 'fell-through)"
                       "             (setf (car (cdr (cdr counts))) (+ (car (cdr (cdr counts))) 1)))))"
                       "    (setq k (if (= k 2) 0 (+ k 1)))))"),
            "(33334 33333 33333)");
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(eval_print("*cleanups*"), "133333");
  EXPECT_EQ(ihs_top, ihs);
  EXPECT_EQ(bds_top, bds);
  EXPECT_EQ(frs_top, frs);
  EXPECT_EQ(vs_top, vs);
  EXPECT_EQ(eval_print("(boundp 'pv)"), "NIL");
  EXPECT_EQ(eval_print("(boundp 'sp)"), "NIL");
}

// A closure's RETURN-FROM or GO whose target lies outside an ERROR-SET
// stops there: ERROR-SET returns the jump's tag.
TEST(Frames, ErrorSetCatchesEveryExit) {
  EXPECT_EQ(eval_print("(block b (let ((f (function (lambda () (return-from b 1)))))"
                       "  (list 'after (null (si:error-set (list 'funcall (list 'quote f)))))))"),
            "(AFTER NIL)");
  EXPECT_EQ(eval_all("(tagbody (let ((f (function (lambda () (go a)))))"
                       "  (setq *tag* (si:error-set (list 'funcall (list 'quote f))))) a)"
                       "(list (multiple-value-list (si:error-set '(values 1))) (cdr *tag*))"),
            "((NIL 1) A)");
}

TEST(Frames, UnwindProtectCleanupSeesItsEnvironmentAndValues) {
  EXPECT_EQ(eval_all("(setq *record* nil)"
                     "(list (catch 'x (let ((v 1)) (unwind-protect (throw 'x (values 5 6)) (record v))))"
                     "      *record*)"),
            "(5 (1))");
  EXPECT_EQ(eval_print("(multiple-value-list (catch 'x (unwind-protect (throw 'x (values 5 6)) 7)))"), "(5 6)");
}

TEST(Frames, InternalSuperGo) {
  lisp_error e = eval_error("(si:internal-super-go 'no-such-tag 1 nil)");
  EXPECT_STREQ(e.message, "The tag ~S is missing.");
  EXPECT_EQ(error_args(e), "(NO-SUCH-TAG)");
  EXPECT_EQ(eval_print("(catch 'k (si:internal-super-go 'k 7 nil))"), "");
}

TEST(Frames, ErrorsUnwindToTheCatcher) {
  // An error inside bindings and frames: the catcher's frame restores all.
  ihs_ptr ihs = ihs_top;
  bds_ptr bds = bds_top;
  frame_ptr frs = frs_top;
  lisp_error e = eval_error("(let ((sp 1)) (declare (special sp)) (catch 'a (block b (car 1))))");
  EXPECT_STREQ(e.name, "WRONG-TYPE-ARGUMENT");
  EXPECT_EQ(ihs_top, ihs);
  EXPECT_EQ(bds_top, bds);
  EXPECT_EQ(frs_top, frs);
}

// The searches compare the top frame first and walk down from it
// otherwise: each kind of frame on top, a tag found only deeper or not at
// all, and a stack with no frame (nothing on it is read).  Each step
// pushes a frame, then looks for A and B with both searches; the expected
// frame is the number of a step, NONE for no frame, ANY for one of the
// frames below the test's own.
TEST(Frames, SearchesTakeTheTopFrameOrWalkPastIt) {
  enum { NONE = -1, ANY = -2 };
  struct step {
    fr_class cls;
    char tag;   // 'a', 'b' or 0 for NIL
    int sch_a, catch_a, sch_b, catch_b;
  };
  const step steps[] = {
      {FRS_CATCH, 'a', 0, 0, NONE, ANY},  {FRS_CATCH, 'b', 0, 0, 1, 1}, {FRS_PROTECT, 0, 0, 0, 1, 1},
      {FRS_CATCHALL, 0, 0, 3, 1, 3},      {FRS_CATCH, 'a', 4, 4, 1, 3},
  };
  frame_ptr saved = frs_top;
  object a = make_ordinary("SEARCHED-A"), b = make_ordinary("SEARCHED-B");
  frs_top = frs_org - 1;
  EXPECT_EQ(frs_sch(a), nullptr);
  EXPECT_EQ(frs_sch_catch(a), nullptr);
  frs_top = saved;
  auto expect = [&](frame_ptr found, int step, const char *what, int n) {
    if (step == ANY) return;
    EXPECT_EQ(found, step == NONE ? nullptr : saved + 1 + step) << what << " after step " << n;
  };
  int n = 0;
  for (const step &s : steps) {
    frs_fill(s.cls, s.tag == 'a' ? a : s.tag == 'b' ? b : Cnil);
    expect(frs_sch(a), s.sch_a, "frs_sch(A)", n);
    expect(frs_sch_catch(a), s.catch_a, "frs_sch_catch(A)", n);
    expect(frs_sch(b), s.sch_b, "frs_sch(B)", n);
    expect(frs_sch_catch(b), s.catch_b, "frs_sch_catch(B)", n);
    n++;
  }
  frs_top = saved;
}

TEST(Frames, ManyValuesThroughFcallAreBounded) {
  std::string form = "(si:error-set '(values";
  for (int i = 0; i < 40; i++) form += " " + std::to_string(i);
  form += "))";
  // NIL and the first 31 values: what fcall holds.
  EXPECT_EQ(eval_print(("(length (multiple-value-list " + form + "))").c_str()), "32");
  object *base = vs_top;
  for (int i = 0; i < 40; i++) vs_push(make_fixnum(i));
  vs_base = base;
  object first = Ivs_values();
  EXPECT_EQ(fix(first), 0);
  EXPECT_EQ(fcall.nvalues, MULTIPLE_VALUES_LIMIT);
  EXPECT_EQ(fix(fcall.values[MULTIPLE_VALUES_LIMIT - 1]), MULTIPLE_VALUES_LIMIT - 1);
  vs_top = vs_base = base;
}

}  // namespace
