// host.h: the kernel's services from the operating system beneath the
// Lisp: signal levels and deferred signals, time and the shell, the process
// environment and the machine stack.
//
// The folder sits beside core at the foundation: allocation delivers
// signals and the collector reads the machine stack, and the signal
// handlers save the allocator's state, so core and host include each
// other's headers.  host's files include core's headers alone; every other
// folder may include this one.
//
// A routed signal runs at once only when signals_allowed reaches the level
// the signal needs (safety_required); otherwise it is recorded in
// signals_pending and runs at the next safe point.  Code that must not be
// interrupted lowers the level for the length of a critical section and
// puts it back afterwards.
//
// The Lisp entry functions of this area (its LISP_FUNCTION and SI_FUNCTION
// definitions and the value-stack functions it registers by name) all may
// allocate and signal; their definitions carry no line that says so (core.h
// says what the other functions' first comment lines tell).
#pragma once

#include "core/core.h"

#include <spawn.h>
#include <sys/types.h>

extern "C" {

// Signal levels, the values of signals_allowed.
enum signals_allowed_values {
  sig_none = 0,                        // nothing runs: every signal waits
  sig_normal = 1,                      // the ordinary level of running Lisp
  sig_try_to_delay = 2,
  sig_safe = 3,                        // at a safe point: every routed signal runs
  sig_at_read = 4,                     // waiting for input: a keyboard interrupt runs at once
  sig_use_signals_allowed_value = 5
};
extern int signals_allowed;

// A critical section: Lisp-level signal handlers stay out between the two
// calls; a signal that comes meanwhile waits until the level is restored and
// the next safe point.  On a non-local exit the catcher restores the level.
static inline int begin_no_interrupt(void) {
  int saved = signals_allowed;
  signals_allowed = sig_none;
  return saved;
}
static inline void end_no_interrupt(int saved) { signals_allowed = saved; }
// A wait (for input, a peer or a child) in which a keyboard interrupt runs
// at once: Lisp may run inside it and leave it by a non-local exit, so what
// the wait holds (a descriptor, a child, a temporary file) needs a protect
// frame that lets it go (take_exit in core/frames.h).
static inline int begin_interruptible_wait(void) {
  int saved = signals_allowed;
  signals_allowed = sig_at_read;
  return saved;
}
static inline void end_interruptible_wait(int saved) { signals_allowed = saved; }
// Bit 0 of signals_pending is no signal: it asks the allocators to call
// deliver_pending_signals on every allocation, which the collector's stress
// mode uses to count allocations.
enum { GC_STRESS_BIT = 1u };
// signals_pending itself is declared in cmpinclude.h, for the compiled
// code's allocation in line.
void deliver_pending_signals(void);     // may run Lisp: the pending handlers
void raise_pending_signals(int level);  // may run Lisp
void init_signals(void);
// The orderly end of the process.  SIGTERM and SIGHUP unwind the stack to the
// catch of exit_tag that the top level runs in (UNWIND-PROTECT cleanups
// run), then end it as lisp_exit does, with the status 128 + the signal; a
// second one meanwhile, or during lisp_exit, ends the process at once.
extern object sSexit_tag;
extern volatile int exit_signal;   // the signal that asked to end, or 0
// Delivers every open file stream's output (a failure makes a status of 0
// a failure), then exit(code).
[[noreturn]] void lisp_exit(int code);
[[noreturn]] void end_on_signal(int signo);
void init_safety(void);
void install_default_signal_handlers(void);
void install_segmentation_catcher(void);
void unblock_signals(int signo);
void unblock_sigusr_sigio(void);

// Time and the shell.
int32_t runtime(void);                  // user processor time in clock ticks
object unix_time_to_universal_time(int64_t t);   // allocates
void init_unixtime(void);
// SYSTEM::*DEFAULT-TIME-ZONE* from the host's zone (TZ, else the system's) now.
void set_default_time_zone(void);
void init_unixsys(void);
// The exit code of the command tcc with these arguments, run in this
// process (kernel/host/ccompile.cpp); 127 when it cannot be (may run Lisp).
int tcc_compile_in_process(int argc, char *const argv[]);
// The same, given the header text that generated C files start with: one
// that does is compiled with only the parts of that text it uses.
int tcc_compile_with_header(int argc, char *const argv[], const char *header, size_t header_size);
// The same for a C file held in memory: the header text followed by text,
// and inc, the text of the header file of its own that it includes.  0 with the object
// file's bytes, from malloc, in object and object_size; 1 when the C
// failed (tcc's messages on standard error); 127 when it cannot be
// compiled so (no tcc in the process, or no object could be had in memory).
int tcc_compile_to_memory(int argc, char *const argv[], const char *header, size_t header_size,
                          const char *text, size_t text_size, const char *inc, size_t inc_size,
                          unsigned char **object, size_t *object_size);
// The text of the C file at c_path, which starts with the header text,
// with the header's pieces that the rest does not use left out and the
// header file it includes next put in (kernel/host/cheader.cpp); from
// malloc, NULL when the file is not of that form.
char *pruned_c_file(const char *header, size_t header_size, const char *c_path);
// The same for a C text held in memory, the header text followed by text,
// whose included file's text is inc:
// cut down, or when whole that text entire with inc put in, both with the
// line markers of the two files beside each other, c_path naming the C file.
char *memory_c_text(const char *header, size_t header_size, const char *text, size_t text_size,
                    const char *c_path, const char *inc, size_t inc_size, bool whole);
// Allocates.
// Makes the cut's table of that header text part of the world, so that no
// process that the world starts builds it again; false when memory ran out.
bool keep_header_table(const char *header, size_t header_size);
// Runs a program (looked for in PATH with search) with its argument vector
// and, when given, the file actions, the child with the default signal
// dispositions and an empty mask, and waits for it, a keyboard interrupt
// taken at once; a non-local exit out of the wait kills and reaps the child.
// The status word as system(3) gives it: 127 << 8 when the program cannot be
// run, -1 when it cannot be waited for (may run Lisp).  The one way the
// kernel starts a child process.
int run_program(const char *program, char *const argv[], bool search,
                const posix_spawn_file_actions_t *actions = nullptr);

// The machine stack: main runs the Lisp, f, on a stack of its own (see
// machine_stack.cpp), or on the process's stack when that cannot be mapped.
int run_on_machine_stack(int (*f)(int, char **, char **), int argc, char **argv, char **envp);

}  // extern "C"
