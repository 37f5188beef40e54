// backq.cpp: backquote, expanded as it is read.
//
// A comma wraps the form after it in a marker cons (SYSTEM::Y . form), and
// likewise SYSTEM::YB for comma-at and SYSTEM::YZ for comma-dot.  The
// backquote reader then rewrites the marked structure bottom up into QUOTE,
// LIST, LIST*, APPEND and NCONC forms; each piece is classified by a code
// and leaves its form or argument list on the value stack.
#include "io/read.h"

enum { QUOTE = 1, EVAL = 2, LIST = 3, LISTX = 4, APPEND = 5, NCONC = 6 };

SI_SYMBOL_IN(init_backq, sSY, "Y");
SI_SYMBOL_IN(init_backq, sSYB, "YB");
SI_SYMBOL_IN(init_backq, sSYZ, "YZ");
LISP_SYMBOL_IN(init_backq, sLquote_, "QUOTE");
LISP_SYMBOL_IN(init_backq, sLlist, "LIST");
LISP_SYMBOL_IN(init_backq, sLlistA, "LIST*");
LISP_SYMBOL_IN(init_backq, sLappend, "APPEND");
LISP_SYMBOL_IN(init_backq, sLnconc, "NCONC");

// Signals.
[[noreturn]] static void illegal_splice() {
  FEerror(",@ or ,. has appeared in an illegal position.", 0);
}

static bool self_evaluating(object x) {
  switch (type_of(x)) {
    case t_symbol: return as_symbol(x)->s_stype == stp_constant && as_symbol(x)->s_dbind == x;
    case t_cons:
    case t_vector: return false;
    default: return true;
  }
}

// Allocates.
static object quoted(object x) {
  if (self_evaluating(x)) return x;
  object l = make_cons(x, Cnil);
  object r = make_cons(sLquote_, l);
  return r;
}

// Allocates.
// Apply the quoting rule to the value-stack slot n from the top.
static void kwote(int n) { vs_top[-n] = quoted(vs_top[-n]); }
// Allocates.
extern "C" void kwote_car(void) { kwote(2); }
// Allocates.
extern "C" void kwote_cdr(void) { kwote(1); }


static int backq_cdr(object x);

// Allocates; may signal.
// Classify x as an element of a list.
extern "C" int backq_car(object x) {
  if (!consp(x)) {
    vs_push(x);
    return QUOTE;
  }
  object m = as_cons(x)->c_car;
  if (m == sSY) {
    vs_push(as_cons(x)->c_cdr);
    return EVAL;
  }
  if (m == sSYB) {
    vs_push(as_cons(x)->c_cdr);
    return APPEND;
  }
  if (m == sSYZ) {
    vs_push(as_cons(x)->c_cdr);
    return NCONC;
  }
  int d = backq_cdr(x);
  object head;
  switch (d) {
    case QUOTE:
      vs_head = x;
      return QUOTE;
    case EVAL: return EVAL;
    case LIST: head = sLlist; break;
    case LISTX: head = sLlistA; break;
    case APPEND: head = sLappend; break;
    case NCONC: head = sLnconc; break;
    default: error("backquote botch");
  }
  vs_head = make_cons(head, vs_head);
  return EVAL;
}

// Allocates.
static object list1(object a) { return make_cons(a, Cnil); }
// Allocates.
static object list2(object a, object b) { return make_cons(a, list1(b)); }

// Allocates; may signal.
// Classify x as the tail of a list.
static int backq_cdr(object x) {
  if (!consp(x)) {
    vs_push(x);
    return QUOTE;
  }
  object m = as_cons(x)->c_car;
  if (m == sSY) {
    vs_push(as_cons(x)->c_cdr);
    return EVAL;
  }
  if (m == sSYB || m == sSYZ) illegal_splice();
  int a = backq_car(as_cons(x)->c_car);
  int d = backq_cdr(as_cons(x)->c_cdr);
  // The value stack holds A below D.
  object A = vs_top[-2], D = vs_top[-1];
  object r;
  int code;
  switch (d) {
    case QUOTE:
      switch (a) {
        case QUOTE: r = x; code = QUOTE; break;
        case EVAL:
          if (D == Cnil) {
            r = list1(A);
            code = LIST;
          } else if (consp(D) && as_cons(D)->c_cdr == Cnil) {
            vs_head = quoted(as_cons(D)->c_car);   // the element e of (e)
            r = list2(vs_top[-2], vs_head);
            code = LIST;
          } else {
            kwote_cdr();
            r = list2(A, vs_head);
            code = LISTX;
          }
          break;
        case APPEND:
        case NCONC:
          if (D == Cnil) {
            r = A;
            code = EVAL;
          } else {
            kwote_cdr();
            r = list2(A, vs_head);
            code = a;
          }
          break;
        default: error("backquote botch");
      }
      break;
    case EVAL:
      if (a == QUOTE) kwote_car();
      r = list2(vs_top[-2], vs_top[-1]);
      code = a == QUOTE || a == EVAL ? LISTX : a;
      break;
    case LIST:
    case LISTX:
      if (a == QUOTE || a == EVAL) {
        if (a == QUOTE) kwote_car();
        r = make_cons(vs_top[-2], D);
        code = d;
      } else {
        object inner = make_cons(d == LIST ? sLlist : sLlistA, D);
        r = list2(A, inner);
        code = a;
      }
      break;
    case APPEND:
    case NCONC: {
      object op = d == APPEND ? sLappend : sLnconc;
      if (a == QUOTE || a == EVAL) {
        if (a == QUOTE) kwote_car();
        object inner = make_cons(op, D);
        r = list2(vs_top[-2], inner);
        code = LISTX;
      } else if (a == d) {
        r = make_cons(A, D);
        code = a;
      } else {
        object inner = make_cons(op, D);
        r = list2(A, inner);
        code = a;
      }
      break;
    }
    default: error("backquote botch");
  }
  vs_top -= 2;
  vs_push(r);
  return code;
}

// Allocates; may signal.
static object backq(object x) {
  int code = backq_car(x);
  if (code == APPEND || code == NCONC) illegal_splice();
  object r = code == QUOTE ? quoted(vs_head) : vs_head;
  vs_popp;
  return r;
}

extern "C" object fLbackquote_reader(object stream, object ch) {
  backq_level++;
  object x = read_object(stream);
  backq_level--;
  if (x == OBJNULL) end_of_stream(stream);
  object r = backq(x);
  return r;
}

extern "C" object fLcomma_reader(object stream, object ch) {
  if (backq_level < 1) FEerror("A comma has appeared out of a backquote.", 0);
  object marker = sSY;
  int c = readc_stream(stream);
  if (c == '@') marker = sSYB;
  else if (c == '.') marker = sSYZ;
  else unreadc_stream(c, stream);
  backq_level--;
  object x = read_object(stream);
  backq_level++;
  if (x == OBJNULL) end_of_stream(stream);
  object r = make_cons(marker, x);
  return r;
}

static void Lbackquote_reader(void) {
  check_arg(2);
  check_type_stream(&vs_base[0]);
  RETURN_VS1(fLbackquote_reader(vs_base[0], vs_base[1]));
}

static void Lcomma_reader(void) {
  check_arg(2);
  check_type_stream(&vs_base[0]);
  RETURN_VS1(fLcomma_reader(vs_base[0], vs_base[1]));
}

// Allocates; may signal.
extern "C" void init_backq(void) {
  init_backq_registrations();
  struct rtent *e = rtent_of(standard_readtable, '`');
  e->rte_chattrib = cat_terminating;
  // The reader macros are named where they are installed, as read.cpp's reader_fn names its own.
  e->rte_macro = make_cfun(Lbackquote_reader, make_si_ordinary("BACKQUOTE-READER"), Cnil, nullptr, 0);
  e = rtent_of(standard_readtable, ',');
  e->rte_chattrib = cat_terminating;
  e->rte_macro = make_cfun(Lcomma_reader, make_si_ordinary("COMMA-READER"), Cnil, nullptr, 0);
}
