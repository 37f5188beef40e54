// profile.cpp: the tables that map machine addresses back to names: the
// executable's symbols read from the symbol file, and the combined table of
// compiled functions and C routines sorted by address, over which
// DISPLAY-PROFILE charges the samples the C library's profil counted.
#include "image/fasl.h"

#include "core/frames.h"
#include "io/print.h"
#include "io/io.h"
#include "io/pathname.h"

#include <stdlib.h>
#include <errno.h>
#include <string.h>
#include <unistd.h>

WORLD struct node_table combined_table;
// The compiled functions combined_table names, as one root of the
// collector: the profiler prints them long after the table was made.  A
// simple vector of the table's allocated length; slots past its entries
// are NIL.
WORLD static object profiled_functions;
WORLD static uintptr_t prof_start;
WORLD static char *c_table_names;   // the block of c_table's names


/* ---------------------------------------------------------------------- *
 * The symbol file
 * ---------------------------------------------------------------------- */

static uint32_t le32(const unsigned char *b) {
  return (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
}

// Allocates; may signal.
// Reads the symbol file into c_table: a header of the symbol count and the
// total bytes of the names, then per symbol a 4-byte address and the name
// with its NUL.  The table and its names live in the heap, so they are part
// of the world.  A record that runs past the declared name bytes is an
// error, not an overflow.
extern "C" void read_special_symbols(const char *path) {
  FILE *fp = fopen(path, "rb");
  if (!fp) {
    fatal("%s: %s\n", path, strerror(errno));
  }
  unsigned char h[8];
  if (fread(h, 1, 8, fp) != 8) {
    fclose(fp);
    FEerror("No header", 0);
  }
  uint32_t n = le32(h), total = le32(h + 4);
  if (n > (1u << 24) || total > (1u << 28)) {
    fclose(fp);
    FEerror("No header", 0);
  }
  char *names = (char *)lisp_malloc(total ? total : 1);
  struct node *entries = (struct node *)lisp_malloc((n + 20) * sizeof(struct node));
  if (!names || !entries) {
    fatal("could not allocate: %s\n", strerror(errno));
  }
  uint32_t used = 0;
  for (uint32_t i = 0; i < n; i++) {
    unsigned char a[4];
    bool ok = fread(a, 1, 4, fp) == 4;
    entries[i].string = names + used;
    entries[i].address = ok ? le32(a) : 0;
    entries[i].fun = nullptr;
    int c = 0;
    while (ok && (c = getc(fp)) != EOF && used < total) {
      names[used++] = (char)c;
      if (c == 0) break;
    }
    if (!ok || c != 0) {
      fclose(fp);
      lisp_free(names);
      lisp_free(entries);
      FEerror("The symbol file ~a is damaged.", 1, make_simple_string(path));
    }
  }
  fclose(fp);
  if (c_table.ptable) {
    lisp_free(c_table_names);
    lisp_free(c_table.ptable);
  }
  c_table_names = names;
  c_table.ptable = entries;
  c_table.length = (int32_t)n;
  c_table.alloc_length = (int32_t)n + 20;
}

SI_FUNCTION("READ-EXTERNALS", fSread_externals, F_ARGD(1, 1, 0, 0))(object file) {
  check_type_string(&file);
  char path[HOST_NAME_BUFFER];
  if ((size_t)as_string(file)->st_fillp >= sizeof path) FEerror("Too long filename: ~S.", 1, file);
  object_to_cstring(file, path, sizeof path);
  read_special_symbols(path);
  qsort(c_table.ptable, (size_t)c_table.length, sizeof(struct node), node_compare);
  RETURN1(file);
}

/* ---------------------------------------------------------------------- *
 * The combined table
 * ---------------------------------------------------------------------- */

extern "C" int address_node_compare(const void *a, const void *b) {
  uintptr_t x = ((const struct node *)a)->address, y = ((const struct node *)b)->address;
  return x < y ? -1 : x > y;
}

static void *entry_of(object x) {
  switch (type_of(x)) {
    case t_cfun: return (void *)as_cfun(x)->cf_self;
    case t_sfun: case t_gfun: return (void *)as_sfun(x)->sfn_self;
    case t_vfun: return (void *)as_vfun(x)->vfn_self;
    default: return nullptr;
  }
}

// Allocates; may signal.
// Every compiled function of the four kinds with an entry, from the start
// of the table.
extern "C" void cfuns_to_combined_table(int32_t size) {
  if (size == 0 && combined_table.ptable == nullptr) size = 10000;
  if (size > combined_table.alloc_length) {
    struct node *t = (struct node *)lisp_malloc((size_t)size * sizeof(struct node));
    if (!t) FEerror("unable to allocate", 0);
    if (combined_table.ptable) lisp_free(combined_table.ptable);
    combined_table.ptable = t;
    combined_table.length = 0;
    combined_table.alloc_length = 0;
    if (profiled_functions == OBJNULL) enter_mark_origin(&profiled_functions);
    profiled_functions = make_vector1(size, aet_object, Cnil, Cnil, Cnil, Cnil, Cnil);
    combined_table.alloc_length = size;
  }
  object *kept = as_vector(profiled_functions)->v_self;
  int32_t k = 0;
  close_open_pages();   // the pages are walked
  const enum type kinds[] = {t_cfun, t_sfun, t_gfun, t_vfun};
  int managers[4];
  int nmanagers = 0;
  for (enum type t : kinds) {
    int m = tm_of(t)->tm_type;
    bool seen = false;
    for (int i = 0; i < nmanagers; i++) seen |= managers[i] == m;
    if (!seen) managers[nmanagers++] = m;
  }
  for (int mi = 0; mi < nmanagers; mi++) {
    struct typemanager *tm = &tm_table[managers[mi]];
    for (int32_t p = 0; p < MAXPAGE; p++) {
      if (type_map[p] != (char)managers[mi]) continue;
      char *cell = pagetochar(p);
      for (int j = 0; j < tm->tm_nppage; j++, cell += tm->tm_size) {
        object x = (object)cell;
        if (x->d.m == FREE) continue;
        enum type t = type_of(x);
        if (t != t_cfun && t != t_sfun && t != t_gfun && t != t_vfun) continue;
        void *e = entry_of(x);
        if (!e) continue;
        if (k >= combined_table.alloc_length) FEerror("Need a larger combined_table", 0);
        combined_table.ptable[k].string = nullptr;
        combined_table.ptable[k].fun = x;
        combined_table.ptable[k].address = (uintptr_t)e;
        kept[k] = x;
        k++;
      }
    }
  }
  combined_table.length = k;
  for (int32_t i = k; i < combined_table.alloc_length; i++) kept[i] = Cnil;
}

SI_FUNCTION("SET-UP-COMBINED", fSset_up_combined, F_ARGD(0, 1, 0, 0))(object size) {
  int32_t n = VFUN_NARGS >= 1 ? fix(check_type_fixnum(&size)) : 0;
  cfuns_to_combined_table(n);
  if (c_table.length > 0) {
    if (combined_table.length + c_table.length >= combined_table.alloc_length)
      cfuns_to_combined_table(combined_table.length + c_table.length + 20);
    struct node *t = combined_table.ptable + combined_table.length;
    for (int32_t i = 0; i < c_table.length; i++) t[i] = c_table.ptable[i];
    combined_table.length += c_table.length;
  }
  qsort(combined_table.ptable, (size_t)combined_table.length, sizeof(struct node), address_node_compare);
  RETURN1(VFUN_NARGS >= 1 ? size : make_fixnum(0));
}

/* ---------------------------------------------------------------------- *
 * Sampling and the display
 *
 * profil counts samples in 16-bit bins: the bin of an address a is at byte
 * ((a - start) * scale) >> 8 of the buffer, two bytes wide.  The display
 * sums bins, not bytes, so a bin past 255 samples counts in full.
 * ---------------------------------------------------------------------- */

// May signal.
static object profile_array(void) {
  object a = as_symbol(sSAprofile_arrayA)->s_dbind;
  if (a == OBJNULL || type_of(a) != t_string) FEerror("si:*Profile-array* not a string", 0);
  return a;
}

extern "C" uint32_t prof_ind(uintptr_t address, int32_t scale) {
  if (address == prof_start) return 0;
  return (uint32_t)(((uint64_t)(address - prof_start) * (uint64_t)(uint32_t)scale) >> 8);
}

// The samples of the bins in the bytes [from, to) of the buffer.
static int64_t bins_sum(const unsigned char *body, uint32_t from, uint32_t to) {
  int64_t s = 0;
  for (uint32_t i = from / 2; i < to / 2; i++) {
    uint16_t c;
    memcpy(&c, body + 2 * i, 2);
    s += c;
  }
  return s;
}

// Starts sampling into *PROFILE-ARRAY*'s body from address start with the
// given scale; a scale of 0 stops it.  The body must not move while profil
// writes into it, so a relocatable one is first given a contiguous block.
extern "C" object fSprofile(object start, object scale) {
  object a = profile_array();
  if (type_of(start) != t_fixnum || type_of(scale) != t_fixnum)
    FEerror("Needs start address and scale as args", 0);
  if (as_string(a)->st_self >= rb_start && as_string(a)->st_self < rb_end) {
    char *body = alloc_contblock(as_string(a)->st_dim ? as_string(a)->st_dim : 1);
    memcpy(body, as_string(a)->st_self, (size_t)as_string(a)->st_dim);
    as_string(a)->st_self = body;
  }
  // The C library stops on a null buffer, not on a scale of 0 (its header
  // does not admit the null buffer its documentation gives).
  unsigned short *volatile none = nullptr;
  int r = fix(scale) == 0 ? profil(none, 0, 0, 0)
                          : profil((unsigned short *)as_string(a)->st_self, (size_t)as_string(a)->st_dim,
                                   (size_t)(uint32_t)fix(start), (unsigned)fix(scale) * 256);
  return make_fixnum(r);
}

SI_FUNCTION("DISPLAY-PROFILE", fSdisplay_profile, F_ARGD(2, 2, 0, 0))(object start, object scale) {
  if (combined_table.ptable == nullptr) FEerror("must symbols first", 0);
  object a = profile_array();
  check_type_fixnum(&start);
  check_type_fixnum(&scale);
  prof_start = (uintptr_t)(uint32_t)fix(start);
  const unsigned char *body = (const unsigned char *)as_string(a)->st_self;
  uint32_t dim = (uint32_t)as_string(a)->st_dim;
  int64_t total = bins_sum(body, 0, dim);
  object out = symbol_value(sLAstandard_outputA);
  uint32_t j = 0;
  for (int32_t k = 0; k + 1 < combined_table.length; k++) {
    struct node *e = &combined_table.ptable[k];
    if (e->address < prof_start) continue;
    uintptr_t next = combined_table.ptable[k + 1].address;
    uint32_t n = next == prof_start ? 0 : prof_ind(next, fix(scale));
    if (n > dim) n = dim;
    int64_t ticks = n > j ? bins_sum(body, j, n) : 0;
    if (n > j) j = n;
    if (ticks > 0) {
      flush_stream(out);
      printf("\n%6.2f%% (%5d): ", total ? 100.0 * (double)ticks / (double)total : 0.0, (int)ticks);
      fflush(stdout);
      if (e->fun) {
        prin1(as_cfun(e->fun)->cf_name, out);
        flush_stream(out);
      } else {
        printf("%s", e->string);
      }
    }
    if (n >= dim) break;
  }
  printf("\nTotal ticks %d", (int)total);
  fflush(stdout);
  RETURN1(start);
}

SI_FUNCTION("FUNCTION-START", fSfunction_start, F_ARGD(1, 1, 0, 0))(object f) {
  if (f == OBJNULL || type_of(f) != t_cfun) FEerror("not compiled function", 0);
  RETURN1(make_fixnum((int32_t)(uintptr_t)as_cfun(f)->cf_self));
}

SI_FUNCTION("ARRAY-ADRESS", fSarray_adress, F_ARGD(1, 1, 0, 0))(object a) {
  check_type_array(&a);
  RETURN1(make_fixnum((int32_t)(uintptr_t)as_array(a)->a_self));
}
