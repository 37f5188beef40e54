// mapfun.cpp: MAPCAR, MAPLIST, MAPC, MAPL, MAPCAN and MAPCON.
//
// The arguments stay in place on the value stack; above them lie the
// result slot and one argument slot per list, reused for every call.
#include "core/call.h"
#include "interp/interp.h"
#include "types/list.h"

enum map_kind { MAP_CAR, MAP_LIST_TAILS };
enum map_result { COLLECT, FIRST_LIST, JOIN };

// Allocates; may signal.
static void map_common(map_kind kind, map_result result) {
  int n = vs_nargs;
  if (n < 2) FEtoo_few_arguments(vs_base, vs_top);
  object *args = vs_base;
  object fun = args[0];
  int nlists = n - 1;
  object *lists = vs_top;       // the remaining tails
  vs_reserve(2 * nlists + 2);
  for (int i = 0; i < nlists; i++) vs_push(args[1 + i]);
  object *res = vs_top;         // head and last cons of the result
  vs_push(Cnil);
  vs_push(Cnil);
  object *slots = vs_top;
  vs_top += nlists;
  for (;;) {
    // A tail that is neither a cons nor NIL is an error, as for ENDP.
    for (int i = 0; i < nlists; i++)
      if (list_end(lists[i])) goto done;
    for (int i = 0; i < nlists; i++) {
      slots[i] = kind == MAP_CAR ? car(lists[i]) : lists[i];
      lists[i] = cdr(lists[i]);
    }
    vs_base = slots;
    vs_top = slots + nlists;
    super_funcall(fun);
    object v = vs_top > vs_base ? vs_base[0] : Cnil;
    vs_top = slots + nlists;
    if (result == COLLECT) {
      object c = make_cons(v, Cnil);
      if (res[0] == Cnil) res[0] = c;
      else cdr(res[1]) = c;
      res[1] = c;
    } else if (result == JOIN) {
      // res[1] is a cons of the result from which its last one is found.
      if (type_of(res[0]) != t_cons) {
        res[0] = res[1] = v;
      } else {
        object last = res[1];
        while (type_of(cdr(last)) == t_cons) last = cdr(last);
        cdr(last) = v;
        res[1] = last;
      }
    }
  }
done:
  object r = result == FIRST_LIST ? args[1] : res[0];
  vs_base = args;
  vs_top = args + 1;
  args[0] = r;
}

LISP_VS_FUNCTION(init_mapfun, "MAPCAR", Lmapcar) { map_common(MAP_CAR, COLLECT); }
LISP_VS_FUNCTION(init_mapfun, "MAPLIST", Lmaplist) { map_common(MAP_LIST_TAILS, COLLECT); }
LISP_VS_FUNCTION(init_mapfun, "MAPC", Lmapc) { map_common(MAP_CAR, FIRST_LIST); }
LISP_VS_FUNCTION(init_mapfun, "MAPL", Lmapl) { map_common(MAP_LIST_TAILS, FIRST_LIST); }
LISP_VS_FUNCTION(init_mapfun, "MAPCAN", Lmapcan) { map_common(MAP_CAR, JOIN); }
LISP_VS_FUNCTION(init_mapfun, "MAPCON", Lmapcon) { map_common(MAP_LIST_TAILS, JOIN); }

// Allocates; may signal.
extern "C" void init_mapfun(void) {
  init_mapfun_registrations();
}
