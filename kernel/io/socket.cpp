// socket.cpp (initialiser init_unixsock_function): TCP over IPv4.  Two-way
// file streams over one connection (SOCKET-OPEN, SOCKET-ACCEPT), socket-mode
// streams that read the descriptor through a push-back string
// (SYSTEM::SOCKET), and the raw family: named listening sockets, host
// lookups, the input test and the framed, acknowledged byte protocol of
// connection states.
//
// Every listening socket binds the loopback address unless the caller
// names another, every descriptor is close-on-exec, and a peer is never
// trusted: packet headers are checked, buffers are bounded and every wait
// has a time-out the caller can see.
#include "core/frames.h"
#include "core/gc.h"
#include "io/io.h"
#include "host/host.h"
#include "types/chars.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

enum {
  HOST_BUFFER = 8192,           // host and service names of SOCKET-OPEN
  SOCKET_KEY_BUFFER = 500,      // :HOST and :MYADDR of SYSTEM::SOCKET
  NAME_BUFFER = 300,            // host names of the raw family
  SOCKET_STREAM_BUFFER = 8192,  // push-back string of a socket-mode stream
};

/* ---------------------------------------------------------------------- *
 * Addresses
 * ---------------------------------------------------------------------- */

// Allocates; may signal.
// The NUL-terminated text of a string or symbol in buf; longer than the
// buffer allows is an error, never a cut name.
static const char *name_text(object name, char *buf, int size) {
  if (type_of(name) == t_symbol) name = symbol_name(name);
  check_type_string(&name);
  int32_t n = as_string(name)->st_fillp;
  if (n >= size) FEerror("The name ~S is too long.", 1, name);
  memcpy(buf, as_string(name)->st_self, (size_t)n);
  buf[n] = 0;
  if ((int32_t)strlen(buf) != n) FEerror("The name ~S holds a NUL character.", 1, name);
  return buf;
}

// The IPv4 address of a dotted address or a host name.
static bool resolve_host(const char *name, struct in_addr *out) {
  if (inet_aton(name, out)) return true;
  struct addrinfo hints;
  memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo *res = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &res) != 0 || !res) return false;
  *out = ((struct sockaddr_in *)res->ai_addr)->sin_addr;
  freeaddrinfo(res);
  return true;
}

static void set_address(struct sockaddr_in *addr, struct in_addr host, uint16_t port_net) {
  memset(addr, 0, sizeof *addr);
  addr->sin_family = AF_INET;
  addr->sin_port = port_net;
  addr->sin_addr = host;
}

static struct in_addr loopback(void) {
  struct in_addr a;
  a.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

static int new_tcp_socket(void) { return socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP); }

// Allocates; may signal.
// A new socket for host and port with addr filled in, or -1 when the host
// or the service is unknown.  No host is the loopback address: the only
// caller without one listens, and listens on this machine alone.
extern "C" int socket_make(object host, object port, struct sockaddr_in *addr) {
  char buf[HOST_BUFFER];
  struct in_addr a = loopback();
  if (host && host != Cnil && !resolve_host(name_text(host, buf, sizeof buf), &a)) return -1;
  uint16_t port_net;
  if (type_of(port) == t_fixnum) {
    port_net = htons((uint16_t)(fix(port) & 0xffff));
  } else {
    struct servent *s = getservbyname(name_text(port, buf, sizeof buf), "tcp");
    if (!s) return -1;
    port_net = (uint16_t)s->s_port;
  }
  set_address(addr, a, port_net);
  return new_tcp_socket();
}

// Allocates.
// The dotted address, the host's name (or the dotted address again) and the
// port of a socket address.
static object address_list(const struct sockaddr_in *addr) {
  char dotted[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &addr->sin_addr, dotted, sizeof dotted);
  char host[NI_MAXHOST];
  if (getnameinfo((const struct sockaddr *)addr, sizeof *addr, host, sizeof host, nullptr, 0, NI_NAMEREQD) != 0)
    strcpy(host, dotted);
  object d = make_simple_string(dotted);
  object h = make_simple_string(host);
  object port = make_fixnum(ntohs(addr->sin_port));
  return list(3, d, h, port);
}

/* ---------------------------------------------------------------------- *
 * Waiting
 * ---------------------------------------------------------------------- */

// Allocates.
// Whether fd becomes readable (or writable) within the time-out, waiting
// with a keyboard interrupt taken at once.  A negative time-out waits for
// ever.  1 ready, 0 timed out, -1 failed.
static int wait_for_fd(int fd, bool for_write, int64_t usec) {
  if (fd < 0 || fd >= FD_SETSIZE) {
    errno = EBADF;
    return -1;
  }
  int saved = begin_interruptible_wait();
  int r;
  for (;;) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    struct timeval tv = {(time_t)(usec / 1000000), (suseconds_t)(usec % 1000000)};
    r = select(fd + 1, for_write ? nullptr : &set, for_write ? &set : nullptr, nullptr, usec < 0 ? nullptr : &tv);
    if (r >= 0 || errno != EINTR) break;
  }
  end_interruptible_wait(saved);
  return r < 0 ? -1 : r > 0;
}

// A time-out in sixtieths of a second as microseconds.
static int64_t sixtieths_usec(int32_t t) {
  if (t < 0) t = 0;
  return (int64_t)(t / 60) * 1000000 + (int64_t)(t % 60) * 1000000 / 60;
}

// Allocates; may signal.
// accept(2) or connect(2) on a descriptor this unit owns, waiting with a
// keyboard interrupt taken at once: a non-local exit out of the wait closes
// the descriptor on its way, so an abandoned wait leaks nothing.
// Returns the call's result.
static int owned_wait(int fd, int (*call)(int, void *), void *arg) {
  volatile int owned = fd;
  volatile int saved = begin_interruptible_wait();
  if (frs_push(FRS_PROTECT, Cnil)) {
    caught_exit e = take_exit();
    end_interruptible_wait(saved);
    close(owned);
    resume_exit(e);
  }
  int r;
  do r = call(fd, arg);
  while (r < 0 && errno == EINTR);
  end_interruptible_wait(saved);
  frs_pop();
  return r;
}

static int accept_call(int fd, void *) { return accept4(fd, nullptr, nullptr, SOCK_CLOEXEC); }
// Allocates.
static int connect_call(int fd, void *addr) {
  int r = connect(fd, (struct sockaddr *)addr, sizeof(struct sockaddr_in));
  // An interrupted connect goes on in the background: wait for its end.
  if (r < 0 && errno == EINTR) {
    if (wait_for_fd(fd, true, -1) < 0) return -1;
    int err = 0;
    socklen_t len = sizeof err;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err) errno = err;
    return err ? -1 : 0;
  }
  return r;
}

/* ---------------------------------------------------------------------- *
 * SOCKET-OPEN and SOCKET-ACCEPT: file streams over a connection
 * ---------------------------------------------------------------------- */

// Allocates; may signal.
// A two-way stream of an input and an output file stream over fd.  The
// output side's FILE has a descriptor of its own (a duplicate), so closing
// one side neither loses the other's buffered output nor closes a
// descriptor twice.
extern "C" object socket_make_two_way_stream(object host, int fd) {
  int fd2 = dup(fd);
  FILE *in = fdopen(fd, "r");
  FILE *out = fd2 >= 0 ? fdopen(fd2, "w") : nullptr;
  if (!in || !out) {
    if (in) fclose(in); else close(fd);
    if (out) fclose(out); else if (fd2 >= 0) close(fd2);
    FEerror("Cannot make a stream over the socket.", 0);
  }
  object i = file_stream(smm_input, in, host, sLstring_char);
  object o = file_stream(smm_output, out, host, sLstring_char);
  return make_two_way_stream(i, o);
}

// Allocates; may signal.
extern "C" object socket_open(object host, object port) {
  struct sockaddr_in addr;
  int fd = socket_make(host, port, &addr);
  if (fd < 0) return Cnil;
  if (owned_wait(fd, connect_call, &addr) < 0) {
    close(fd);
    return Cnil;
  }
  return socket_make_two_way_stream(host, fd);
}

// Allocates; may signal.
extern "C" object socket_accept(object port, object backlog) {
  struct sockaddr_in addr;
  int fd = socket_make(Cnil, port, &addr);
  if (fd < 0) return Cnil;
  int one = 1;
  if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) < 0 ||
      bind(fd, (struct sockaddr *)&addr, sizeof addr) < 0 ||
      listen(fd, type_of(backlog) == t_fixnum ? fix(backlog) : 1) < 0) {
    close(fd);
    return Cnil;
  }
  int conn = owned_wait(fd, accept_call, nullptr);
  close(fd);
  if (conn < 0) return Cnil;
  return socket_make_two_way_stream(Cnil, conn);
}

SI_VS_FUNCTION(init_unixsock_function, "SOCKET-OPEN", siLsocket_open) {
  check_arg(2);
  check_type_string(&vs_base[0]);
  RETURN_VS1(socket_open(vs_base[0], vs_base[1]));
}

SI_VS_FUNCTION(init_unixsock_function, "SOCKET-ACCEPT", siLsocket_accept) {
  check_arg(2);
  RETURN_VS1(socket_accept(vs_base[0], vs_base[1]));
}

/* ---------------------------------------------------------------------- *
 * SYSTEM::SOCKET: socket-mode streams
 * ---------------------------------------------------------------------- */

// Allocates; signals.
// The error of a socket that could not be made: what failed, for which host
// and port, and the system's reason; the descriptor, when there is one, is
// closed first, so a failure leaks nothing.
[[noreturn]] static void cannot_open_socket(int fd, const char *what, const char *host, int port,
                                            const char *reason) {
  if (fd >= 0) close(fd);
  object w = make_simple_string(what);
  object h = make_simple_string(host);
  object r = make_simple_string(reason);
  FEerror("couldn't open socket: ~A ~A port ~D: ~A.", 4, w, h, make_fixnum(port), r);
}

// The text of a host for a message: the name given, else the dotted address.
static const char *host_text(const char *name, struct in_addr a, char *buf) {
  return name ? name : inet_ntop(AF_INET, &a, buf, INET_ADDRSTRLEN);
}

// Allocates; may signal.
// The address of a name (NULL leaves *a as it is) and a port in range, or
// the error naming them.
static void socket_address(struct sockaddr_in *addr, const char *name, struct in_addr a, int port,
                           const char *lookup) {
  char dotted[INET_ADDRSTRLEN];
  if (port < 0 || port > 65535)
    cannot_open_socket(-1, "cannot use", host_text(name, a, dotted), port, "the port is out of range");
  if (name && !inet_aton(name, &a)) {
    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo *res = nullptr;
    int e = getaddrinfo(name, nullptr, &hints, &res);
    if (e != 0 || !res)
      cannot_open_socket(-1, lookup, name, port, e == EAI_SYSTEM ? strerror(errno) : gai_strerror(e));
    a = ((struct sockaddr_in *)res->ai_addr)->sin_addr;
    freeaddrinfo(res);
  }
  set_address(addr, a, htons((uint16_t)port));
}

// Allocates; may signal.
// A connected or listening descriptor.  Every failure is a Lisp error that
// names the step, the host and the port and gives the system's reason,
// with the descriptor closed.  No host for a server is the loopback address.
extern "C" int CreateSocket(int port, const char *host, int server, const char *myaddr, int myport, int async) {
  struct sockaddr_in remote, local;
  char dotted[INET_ADDRSTRLEN], my_dotted[INET_ADDRSTRLEN];
  struct in_addr any;
  any.s_addr = htonl(INADDR_ANY);
  socket_address(&remote, host, server ? loopback() : any, port, "cannot look up the host");
  const char *h = host_text(host, remote.sin_addr, dotted);
  bool bind_local = myaddr || myport;
  if (bind_local) socket_address(&local, myaddr, any, myport, "cannot look up the local address");
  int fd = new_tcp_socket();
  if (fd < 0) cannot_open_socket(-1, "cannot make a socket for", h, port, strerror(errno));
  int one = 1;
  if (server) {
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) < 0 ||
        bind(fd, (struct sockaddr *)&remote, sizeof remote) < 0)
      cannot_open_socket(fd, "cannot bind to", h, port, strerror(errno));
    if (listen(fd, 128) < 0) cannot_open_socket(fd, "cannot listen on", h, port, strerror(errno));
    return fd;
  }
  if (bind_local && (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) < 0 ||
                     bind(fd, (struct sockaddr *)&local, sizeof local) < 0))
    cannot_open_socket(fd, "cannot bind to", host_text(myaddr, local.sin_addr, my_dotted), myport,
                       strerror(errno));
  if (async) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  if (owned_wait(fd, connect_call, &remote) < 0 && errno != EINPROGRESS)
    cannot_open_socket(fd, "cannot connect to", h, port, strerror(errno));
  return fd;
}

static inline void set_stream_flag(object strm, int flag, bool on) {
  if (on) as_stream(strm)->sm_flags |= (unsigned char)(1u << flag);
  else as_stream(strm)->sm_flags &= (unsigned char)~(1u << flag);
}

// One side of a socket-mode stream.  Allocates.
static object socket_side(object args, int fd, int direction_flag, bool async) {
  object x = make_stream(smm_socket);
  as_stream(x)->sm_object0 = args;
  as_stream(x)->sm_fd = (int16_t)fd;
  set_stream_flag(x, direction_flag, true);
  set_stream_flag(x, tarvi_sm_tcp_async, async);
  return x;
}

KEYWORD_IN(init_unixsock_function, sKserver, "SERVER");
KEYWORD_IN(init_unixsock_function, sKasync, "ASYNC");
KEYWORD_IN(init_unixsock_function, sKmyaddr, "MYADDR");
KEYWORD_IN(init_unixsock_function, sKmyport, "MYPORT");

SI_VS_FUNCTION(init_unixsock_function, "SOCKET", siLsocket) {
  object *base = vs_base;
  if (vs_nargs < 1) FEtoo_few_arguments(vs_base, vs_top);
  parse_key(base + 1, 0, 0, 5, sKhost, sKserver, sKasync, sKmyaddr, sKmyport);
  object port = base[0], host = base[1], server = base[2], async = base[3], myaddr = base[4], myport = base[5];
  Iis_fixnum(port);
  bool server_p = server != Cnil && fLfunctionp(server) != Cnil;
  if (!server_p && type_of(host) != t_string)
    FEerror("You must supply at least one of :host hostname or :server function", 0);
  char hostbuf[SOCKET_KEY_BUFFER], mybuf[SOCKET_KEY_BUFFER];
  const char *h = type_of(host) == t_string ? name_text(host, hostbuf, sizeof hostbuf) : nullptr;
  const char *m = myaddr != Cnil ? name_text(myaddr, mybuf, sizeof mybuf) : nullptr;
  int my_port = myport != Cnil ? fix(Iis_fixnum(myport)) : 0;
  int fd = CreateSocket(fix(port), h, server_p, m, my_port, async != Cnil);
  if (fd < 0) FEerror("Could not connect", 0);
  // The output side writes through a FILE on a descriptor of its own.
  int out_fd = dup(fd);
  FILE *fp = out_fd >= 0 ? fdopen(out_fd, "w") : nullptr;
  if (!fp) {
    close(fd);
    if (out_fd >= 0) close(out_fd);
    FEerror("Could not connect", 0);
  }
  object info = list(3, server, host, port);
  object in = socket_side(info, fd, tarvi_sm_input, async != Cnil);
  object pushback = alloc_simple_string(0);
  as_stream(in)->sm_object1 = pushback;
  as_string(pushback)->st_self = alloc_contblock(SOCKET_STREAM_BUFFER);
  as_string(pushback)->st_dim = SOCKET_STREAM_BUFFER;
  as_string(pushback)->st_fillp = 0;
  as_string(pushback)->st_hasfillp = 1;
  object out = socket_side(info, out_fd, tarvi_sm_output, async != Cnil);
  as_stream(out)->sm_fp = fp;
  setup_stream_buffer(out);
  object r = make_two_way_stream(in, out);
  vs_top = base;
  RETURN_VS1(r);
}

// Allocates; may signal.
// The next byte of a socket-mode input stream, waiting for it when block is
// true; -1 when polling finds nothing.
extern "C" int getCharTarviSocket(object strm, object block) {
  object s = as_stream(strm)->sm_object1;
  if (type_of(s) != t_string) cannot_read(strm);
  if (as_string(s)->st_fillp > 0) return (unsigned char)as_string(s)->st_self[--as_string(s)->st_fillp];
  int fd = as_stream(strm)->sm_fd;
  if (fd < 0) closed_stream(strm);
  for (;;) {
    int ready = wait_for_fd(fd, false, block != Cnil ? -1 : 0);
    if (ready == 0) {
      if (block == Cnil) return -1;
      continue;
    }
    // The body is a contiguous block: it does not move while we read into it.
    ssize_t n = ready > 0 ? read(fd, as_string(s)->st_self, (size_t)as_string(s)->st_dim) : -1;
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      if (block == Cnil) return -1;
      continue;
    }
    if (n <= 0) FEerror("select said there was stuff there but there was not", 0);
    // Held in reverse, so the next byte to deliver sits below the fill pointer.
    for (ssize_t i = 0, j = n - 1; i < j; i++, j--) {
      char c = as_string(s)->st_self[i];
      as_string(s)->st_self[i] = as_string(s)->st_self[j];
      as_string(s)->st_self[j] = c;
    }
    as_string(s)->st_fillp = (int32_t)n - 1;
    return (unsigned char)as_string(s)->st_self[n - 1];
  }
}

// May signal.
extern "C" void ungetCharTarviSocket(int c, object strm) {
  if (c == -1) return;
  object s = as_stream(strm)->sm_object1;
  if (type_of(s) != t_string) cannot_read(strm);
  if (as_string(s)->st_fillp >= as_string(s)->st_dim) FEerror("Tried to unget too many chars", 0);
  as_string(s)->st_self[as_string(s)->st_fillp++] = (char)c;
}

/* ---------------------------------------------------------------------- *
 * Addresses and blocking of socket streams
 * ---------------------------------------------------------------------- */

// Allocates; may signal.
static object socket_name(object strm, int (*get)(int, struct sockaddr *, socklen_t *)) {
  check_socket(strm);
  if (!as_stream(strm)->sm_fp) return Cnil;
  struct sockaddr_in addr;
  socklen_t len = sizeof addr;
  if (get(fileno(as_stream(strm)->sm_fp), (struct sockaddr *)&addr, &len) < 0 || addr.sin_family != AF_INET) return Cnil;
  return address_list(&addr);
}

SI_FUNCTION("GETPEERNAME", fSgetpeername, F_ARGD(1, 1, 0, 0))(object strm) { RETURN1(socket_name(strm, getpeername)); }

SI_FUNCTION("GETSOCKNAME", fSgetsockname, F_ARGD(1, 1, 0, 0))(object strm) { RETURN1(socket_name(strm, getsockname)); }

// Allocates; may signal.
static int set_blocking(object strm, bool blocking) {
  check_stream(strm);
  set_stream_flag(strm, tarvi_sm_tcp_async, !blocking);
  if (as_stream(strm)->sm_mode == smm_two_way) {
    object in = as_stream(strm)->sm_object0, out = as_stream(strm)->sm_object1;
    if (as_stream(in)->sm_fp && as_stream(out)->sm_fp && fileno(as_stream(in)->sm_fp) == fileno(as_stream(out)->sm_fp)) {
      set_stream_flag(out, tarvi_sm_tcp_async, !blocking);
      return set_blocking(in, blocking);
    }
    int a = set_blocking(in, blocking), b = set_blocking(out, blocking);
    if (a < 0 || b < 0) return -2;
    return a > 0 ? a : b;
  }
  int fd = as_stream(strm)->sm_fp ? fileno(as_stream(strm)->sm_fp) : as_stream(strm)->sm_mode == smm_socket ? as_stream(strm)->sm_fd : -1;
  if (fd < 0) return -2;
  int flags = fcntl(fd, F_GETFL);
  flags = blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK;
  return fcntl(fd, F_SETFL, flags) < 0 ? errno : 0;
}

SI_FUNCTION("SET-BLOCKING", fSset_blocking, F_ARGD(2, 2, 0, F_int))(object strm, object blocking) {
  RETURN1((object)(intptr_t)set_blocking(strm, blocking != Cnil));
}

/* ---------------------------------------------------------------------- *
 * Named sockets and connection states
 * ---------------------------------------------------------------------- */

// The next port the automatic choice tries.
WORLD static int32_t iLastAddressUsed = 5000;

enum {
  PACKET_MARK = 134,
  PACKET_HEADER = 5,
  PACKET_MAX = 1000,
  RECEIVE_BUFFER = 4096,
  RECEIVE_BUFFER_MAX = 1 << 20,   // a peer that never lets us deliver cannot grow it further
  HIGH_WATER = 2200,
  ACK_THRESHOLD = 2000,
  WRITE_TIMEOUT = 3000,           // sixtieths of a second
  STATE_MAGIC = 0x5c0ec7ed,
};

struct connection_state {
  int32_t fd;
  int32_t received;          // every byte read from the socket
  int32_t unacknowledged;    // bytes of packets sent less the acknowledgements received
  int32_t to_acknowledge;    // bytes read since this side last sent a packet
  int32_t rest;              // payload bytes of a partly delivered packet
  char *buffer;
  int32_t buffer_size;
  char *read_pos;            // the first buffered byte not yet delivered
  int32_t buffered;          // bytes buffered from read_pos
  int32_t high_water;
  int32_t timeout;           // sixtieths of a second
  int32_t magic;             // marks a live record
};

static inline uint16_t get16(const char *p) { return (uint16_t)((unsigned char)p[0] | (unsigned char)p[1] << 8); }
static inline void put16(char *p, uint32_t v) {
  p[0] = (char)(v & 0xff);
  p[1] = (char)((v >> 8) & 0xff);
}

// May signal.
// A connection state made by ACCEPT-SOCKET-CONNECTION and not yet closed.
static struct connection_state *state_of(object x) {
  struct connection_state *st = nullptr;
  if (type_of(x) == t_string && as_string(x)->st_dim == (int32_t)sizeof *st && as_string(x)->st_self)
    st = (struct connection_state *)as_string(x)->st_self;
  if (!st || st->magic != STATE_MAGIC) FEerror("~S is not an open connection state.", 1, x);
  return st;
}

// Allocates; may signal.
// A new connection state for fd: a string whose body is the record.
extern "C" object setup_connection_state(int fd) {
  object s = alloc_simple_string(0);
  struct connection_state *st = (struct connection_state *)lisp_calloc(1, sizeof *st);
  as_string(s)->st_self = (char *)st;
  as_string(s)->st_dim = as_string(s)->st_fillp = (int32_t)sizeof *st;
  st->fd = fd;
  st->buffer = (char *)lisp_malloc(RECEIVE_BUFFER);
  st->buffer_size = RECEIVE_BUFFER;
  st->read_pos = st->buffer;
  st->high_water = HIGH_WATER;
  st->timeout = WRITE_TIMEOUT;
  st->magic = STATE_MAGIC;
  return s;
}

// Signals.
[[noreturn]] static void write_timeout_error(const char *s) {
  FEerror("Write timeout: ~s", 1, make_simple_string(s));
}
// Signals.
[[noreturn]] static void connection_failure(const char *s) {
  FEerror("Connect failure: ~s", 1, make_simple_string(s));
}
// Signals.
[[noreturn]] static void bad_packet(struct connection_state *st) {
  FEerror("A packet header on descriptor ~D is damaged.", 1, make_fixnum(st->fd));
}

// Allocates; may signal.
// Write all n bytes, waiting (up to the state's time-out) while the socket
// is full.
static void write_all(struct connection_state *st, const char *p, int32_t n) {
  while (n > 0) {
    ssize_t w = write(st->fd, p, (size_t)n);
    if (w > 0) {
      p += w;
      n -= (int32_t)w;
    } else if (w < 0 && errno == EINTR) {
      continue;
    } else if (w < 0 && errno == EAGAIN) {
      if (wait_for_fd(st->fd, true, sixtieths_usec(st->timeout)) <= 0) write_timeout_error("");
    } else {
      connection_failure("");
    }
  }
}

// Allocates; may signal.
// One packet of at most PACKET_MAX - PACKET_HEADER payload bytes, carrying
// the acknowledgement of what this side received since its last packet.
static void send_packet(struct connection_state *st, const char *buf, int32_t n) {
  char pkt[PACKET_MAX];
  int32_t len = n + PACKET_HEADER;
  pkt[0] = (char)PACKET_MARK;
  put16(pkt + 1, (uint32_t)len);
  put16(pkt + 3, (uint32_t)st->to_acknowledge);
  st->to_acknowledge = 0;
  st->unacknowledged += len;
  if (n) memcpy(pkt + PACKET_HEADER, buf, (size_t)n);
  write_all(st, pkt, len);
}

static int32_t read1(struct connection_state *st, object s, int32_t off, int32_t n, int32_t timeout);

// Allocates; may signal.
// Send n bytes of the string s from off as packets, first waiting for the
// peer's acknowledgements while too much is unacknowledged.  Returns n.
// Waiting may allocate, so the body is found anew for each packet.
static int32_t write1(struct connection_state *st, object s, int32_t off, int32_t n) {
  int32_t total = n;
  do {
    while (st->unacknowledged > st->high_water) {
      int32_t before = st->unacknowledged;
      read1(st, nullptr, 0, 0, st->timeout);
      if (st->unacknowledged >= before) write_timeout_error("");
    }
    int32_t payload = n > PACKET_MAX - PACKET_HEADER ? PACKET_MAX - PACKET_HEADER : n;
    send_packet(st, as_string(s)->st_self + off, payload);
    off += payload;
    n -= payload;
  } while (n > 0);
  return total;
}

// May signal.
// The whole packet at the read position is buffered.
static bool packet_buffered(struct connection_state *st) {
  if (st->buffered < PACKET_HEADER) return false;
  if ((unsigned char)st->read_pos[0] != PACKET_MARK) bad_packet(st);
  int32_t len = get16(st->read_pos + 1);
  if (len < PACKET_HEADER || len > PACKET_MAX) bad_packet(st);
  return st->buffered >= len;
}

// Make the packet at the read position the pending one.
static void take_header(struct connection_state *st) {
  st->rest = get16(st->read_pos + 1) - PACKET_HEADER;
  st->read_pos += PACKET_HEADER;
  st->buffered -= PACKET_HEADER;
}

// Allocates; may signal.
// Read what the socket holds into the buffer, counting the peer's
// acknowledgements once each.  The byte count, 0 at end of file, -1 on an
// error or when nothing came within the state's time-out.
static int32_t receive(struct connection_state *st) {
  int32_t free_space = st->buffer_size - st->buffered;
  if (free_space < PACKET_MAX) {
    if (st->buffer_size >= RECEIVE_BUFFER_MAX) FEerror("The receive buffer of descriptor ~D is full.", 1, make_fixnum(st->fd));
    char *b = (char *)lisp_malloc((size_t)st->buffer_size * 2);
    memcpy(b, st->read_pos, (size_t)st->buffered);
    lisp_free(st->buffer);
    st->buffer = st->read_pos = b;
    st->buffer_size *= 2;
  } else if (st->buffer + st->buffer_size - (st->read_pos + st->buffered) < PACKET_MAX) {
    memmove(st->buffer, st->read_pos, (size_t)st->buffered);
    st->read_pos = st->buffer;
  }
  ssize_t r;
  for (;;) {
    if (wait_for_fd(st->fd, false, sixtieths_usec(st->timeout)) <= 0) return -1;
    char *end = st->read_pos + st->buffered;
    r = read(st->fd, end, (size_t)(st->buffer + st->buffer_size - end));
    if (r >= 0 || (errno != EAGAIN && errno != EINTR)) break;
  }
  if (r <= 0) return (int32_t)r;
  st->received += (int32_t)r;
  st->to_acknowledge += (int32_t)r;
  st->buffered += (int32_t)r;
  // The headers after the pending rest; each acknowledgement is zeroed once
  // counted.
  char *p = st->read_pos + st->rest;
  int32_t left = st->buffered - st->rest;
  while (left > PACKET_HEADER - 1) {
    if ((unsigned char)p[0] != PACKET_MARK) bad_packet(st);
    int32_t len = get16(p + 1);
    if (len < PACKET_HEADER || len > PACKET_MAX) bad_packet(st);
    st->unacknowledged -= get16(p + 3);
    put16(p + 3, 0);
    p += len;
    left -= len;
  }
  if (st->to_acknowledge > ACK_THRESHOLD) send_packet(st, nullptr, 0);
  return (int32_t)r;
}

// Allocates; may signal.
// Deliver n payload bytes into the string s from off: n, 0 at end of file,
// -1 on an error or a time-out.  With n = 0, take in what the socket holds
// until a packet is pending and return 0.  The time-out is the state's own.
// Receiving may allocate, so the body is found anew for each copy.
static int32_t read1(struct connection_state *st, object s, int32_t off, int32_t n, int32_t) {
  int32_t done = 0;
  bool receive_first = n == 0;
  for (;;) {
    if (!receive_first) {
      while (done < n || n == 0) {
        if (st->rest > 0) {
          if (n == 0) return 0;
          int32_t k = n - done < st->rest ? n - done : st->rest;
          memcpy(as_string(s)->st_self + off + done, st->read_pos, (size_t)k);
          st->read_pos += k;
          st->buffered -= k;
          st->rest -= k;
          done += k;
        } else if (packet_buffered(st)) {
          take_header(st);
          if (n == 0) return 0;
        } else {
          break;
        }
      }
      if (n > 0 && done == n) return n;
    }
    receive_first = false;
    int32_t r = receive(st);
    if (r <= 0) return r;
  }
}

SI_FUNCTION("OPEN-NAMED-SOCKET", fSopen_named_socket, F_ARGD(1, 1, 0, F_ARG(0, F_int)))(int32_t port) {
  int fd = new_tcp_socket();
  if (fd < 0) {
    perror("ERROR !!! socket creation failed in sock_connect_to_name\n");
    RETURN1(Cnil);
  }
  struct sockaddr_in addr;
  int r;
  if (port != 0) {
    set_address(&addr, loopback(), htons((uint16_t)port));
    r = bind(fd, (struct sockaddr *)&addr, sizeof addr);
  } else {
    int tries = 0;
    do {
      port = iLastAddressUsed;
      iLastAddressUsed += 16;
      if (iLastAddressUsed > 65534) iLastAddressUsed = 5000;
      set_address(&addr, loopback(), htons((uint16_t)port));
      r = bind(fd, (struct sockaddr *)&addr, sizeof addr);
    } while (r < 0 && errno == EADDRINUSE && ++tries < 128);
  }
  if (r < 0) {
    perror("ERROR !!! Failed to bind socket in sock_open_named_socket\n");
    close(fd);
    RETURN1(Cnil);
  }
  if (listen(fd, 3) < 0) {
    perror("ERROR ! listen failed on socket in sock_open_named_socket");
    close(fd);
    RETURN1(Cnil);
  }
  RETURN1(make_cons(make_fixnum(fd), make_fixnum(port)));
}

SI_FUNCTION("ACCEPT-SOCKET-CONNECTION", fSaccept_socket_connection, F_ARGD(1, 1, 0, 0))(object named) {
  if (type_of(named) != t_cons || type_of(as_cons(named)->c_car) != t_fixnum) FEerror("~S is not a named socket.", 1, named);
  struct sockaddr_in peer;
  socklen_t len = sizeof peer;
  int saved = begin_interruptible_wait();
  int fd;
  do fd = accept4(fix(as_cons(named)->c_car), (struct sockaddr *)&peer, &len, SOCK_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  end_interruptible_wait(saved);
  if (fd < 0) {
    perror("ERROR ! accept on socket failed in sock_accept_connection");
    fflush(stderr);
    RETURN1(Cnil);
  }
  char dotted[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &peer.sin_addr, dotted, sizeof dotted);
  object state = setup_connection_state(fd);
  object d = make_simple_string(dotted);
  object c = make_cons(state, d);
  RETURN1(make_cons(c, named));
}

SI_FUNCTION("CLOSE-FD", fSclose_fd,
    F_ARGD(1, 1, 0, F_ARG(0, F_int)))(int32_t fd) { RETURN1(close(fd) == 0 ? Ct : Cnil); }

SI_FUNCTION("CLOSE-SD", fSclose_sfd, F_ARGD(1, 1, 0, 0))(object state) {
  struct connection_state *st = state_of(state);
  int r = close(st->fd);
  lisp_free(st->buffer);
  st->magic = 0;
  lisp_free(st);
  // The string no longer refers to the freed record.
  as_string(state)->st_self = nullptr;
  as_string(state)->st_dim = as_string(state)->st_fillp = 0;
  RETURN1(r == 0 ? Cnil : Ct);
}

SI_FUNCTION("HOSTNAME-TO-HOSTID", fShostname_to_hostid, F_ARGD(1, 1, 0, 0))(object name) {
  char buf[NAME_BUFFER];
  char *text = lisp_copy_to_null_terminated(name, buf, sizeof buf);
  struct in_addr a;
  bool found = resolve_host(text, &a);
  if (text != buf) lisp_free(text);
  if (!found) RETURN1(Cnil);
  char dotted[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &a, dotted, sizeof dotted);
  RETURN1(make_simple_string(dotted));
}

SI_FUNCTION("GETHOSTNAME", fSgethostname, F_ARGD(0, 0, 0, 0))(void) {
  char buf[NAME_BUFFER + 1];
  if (gethostname(buf, NAME_BUFFER) < 0) RETURN1(Cnil);
  buf[NAME_BUFFER] = 0;
  RETURN1(make_simple_string(buf));
}

SI_FUNCTION("HOSTID-TO-HOSTNAME", fShostid_to_hostname, F_ARGD(1, 10, 0, 0))(object addr, ...) {
  char buf[NAME_BUFFER];
  struct sockaddr_in sa;
  set_address(&sa, loopback(), 0);
  if (!inet_aton(name_text(addr, buf, sizeof buf), &sa.sin_addr)) RETURN1(Cnil);
  char host[NI_MAXHOST];
  if (getnameinfo((struct sockaddr *)&sa, sizeof sa, host, sizeof host, nullptr, 0, NI_NAMEREQD) != 0 || !host[0])
    RETURN1(Cnil);
  RETURN1(make_simple_string(host));
}

SI_FUNCTION("CHECK-FD-FOR-INPUT", fScheck_fd_for_input,
    F_ARGD(2, 2, 0, F_int | F_ARG(0, F_int) | F_ARG(1, F_int)))(int32_t fd, int32_t timeout) {
  RETURN1((object)(intptr_t)wait_for_fd(fd, false, sixtieths_usec(timeout)));
}

SI_FUNCTION("CHECK-STATE-INPUT", fScheck_state_input,
    F_ARGD(2, 2, 0, F_int | F_ARG(1, F_int)))(object state, int32_t timeout) {
  struct connection_state *st = state_of(state);
  if (st->buffered > 0) RETURN1((object)(intptr_t)1);
  RETURN1((object)(intptr_t)wait_for_fd(st->fd, false, sixtieths_usec(timeout)));
}

// Allocates.
// Read and drop what waits on fd; stops at end of file or on an error,
// which leave the descriptor readable for ever.
static int32_t drain(int fd) {
  char buf[4096];
  int32_t total = 0;
  while (wait_for_fd(fd, false, 0) > 0) {
    ssize_t r = read(fd, buf, sizeof buf);
    if (r <= 0) break;
    total += (int32_t)r;
  }
  return total;
}

SI_FUNCTION("CLEAR-CONNECTION", fSclear_connection,
    F_ARGD(1, 1, 0, F_int | F_ARG(0, F_int)))(int32_t fd) { RETURN1((object)(intptr_t)drain(fd)); }

SI_FUNCTION("CLEAR-CONNECTION-STATE", fSclear_connection_state, F_ARGD(1, 1, 0, F_int))(object state) {
  struct connection_state *st = state_of(state);
  int32_t n = drain(st->fd);
  st->read_pos = st->buffer;
  st->buffered = 0;
  st->rest = 0;   // its bytes went with the buffer
  st->to_acknowledge += n;
  RETURN1((object)(intptr_t)n);
}

SI_FUNCTION("CONNECTION-STATE-FD", fSconnection_state_fd, F_ARGD(1, 1, 0, F_int))(object state) {
  RETURN1((object)(intptr_t)state_of(state)->fd);
}

// Allocates; may signal.
// Check that [start, start + count) lies in the string's body.
static object string_bytes(object s, int32_t start, int32_t count) {
  check_type_string(&s);
  if (start < 0 || count < 0 || (int64_t)start + count > as_string(s)->st_dim)
    FEerror("The bytes ~D to ~D are outside ~S.", 3, make_fixnum(start), make_fixnum(start + count), s);
  return s;
}

SI_FUNCTION("OUR-WRITE", fSour_write, F_ARGD(3, 3, 0, F_int | F_ARG(2, F_int)))(object state, object s, int32_t count) {
  struct connection_state *st = state_of(state);
  s = string_bytes(s, 0, count);
  RETURN1((object)(intptr_t)write1(st, s, 0, count));
}

SI_FUNCTION("OUR-READ-WITH-OFFSET", fSour_read_with_offset,
    F_ARGD(5, 5, 0, F_int | F_ARG(2, F_int) | F_ARG(3, F_int) | F_ARG(4, F_int)))(object state, object s,
                                                                                  int32_t offset, int32_t count,
                                                                                  int32_t timeout) {
  struct connection_state *st = state_of(state);
  s = string_bytes(s, offset, count);
  RETURN1((object)(intptr_t)read1(st, s, offset, count, timeout));
}

SI_FUNCTION("SET-SIGIO-FOR-FD", fSset_sigio_for_fd, F_ARGD(1, 1, 0, F_ARG(0, F_int)))(int32_t) {
  FEerror("Function not defined for this operating system", 0);
}

SI_FUNCTION("RESET-STRING-INPUT-STREAM", fSreset_string_input_stream,
    F_ARGD(4, 4, 0, F_ARG(2, F_int) | F_ARG(3, F_int)))(object strm, object s,
                                                        int32_t start, int32_t end) {
  check_type_stream(&strm);
  if (as_stream(strm)->sm_mode != smm_string_input) FEerror("~S is not a string input stream.", 1, strm);
  int32_t b, e;
  get_string_start_end(s, make_fixnum(start), make_fixnum(end), &b, &e);
  as_stream(strm)->sm_object0 = s;
  as_stream(strm)->sm_int0 = b;
  as_stream(strm)->sm_int1 = e;
  RETURN1(strm);
}

/* ---------------------------------------------------------------------- *
 * PRINT-TO-STRING1: command texts
 * ---------------------------------------------------------------------- */

// Append text (lowered when asked) with its escapes to the fill-pointer
// string s at *fillp; false when it does not fit.
static bool append_text(object s, int32_t *fillp, const char *text, int32_t n, bool escape, bool lower) {
  for (int32_t i = 0; i < n; i++) {
    char c = text[i];
    if (lower && c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    if (escape && (c == '"' || c == '$' || c == '[' || c == '\\')) {
      if (*fillp >= as_string(s)->st_dim) return false;
      as_string(s)->st_self[(*fillp)++] = '\\';
    }
    if (*fillp >= as_string(s)->st_dim) return false;
    as_string(s)->st_self[(*fillp)++] = c;
  }
  return true;
}

SI_FUNCTION("PRINT-TO-STRING1", fSprint_to_string1, F_ARGD(3, 3, 0, 0))(object s, object x, object mode_arg) {
  if (type_of(s) != t_string || !as_string(s)->st_hasfillp) FEerror("Must be given string with fill pointer", 0);
  int32_t mode = fix(Iis_fixnum(mode_arg));
  if (mode < 0 || mode > 9) FEerror("~S is not a mode of PRINT-TO-STRING1.", 1, mode_arg);
  bool escape = mode != 6 && mode != 9;
  bool lower = mode == 8;
  char num[64];
  const char *text;
  int32_t n;
  bool keyword_dash = false;
  switch (type_of(x)) {
    case t_fixnum:
      n = snprintf(num, sizeof num, "%d", fix(x));
      text = num;
      break;
    case t_shortfloat:
    case t_longfloat:
      n = snprintf(num, sizeof num, "%.2f", type_of(x) == t_shortfloat ? (double)sf(x) : lf(x));
      if (n >= (int32_t)sizeof num) n = (int32_t)sizeof num - 1;
      text = num;
      break;
    case t_symbol:
      text = as_symbol(x)->s_self;
      n = as_symbol(x)->s_fillp;
      lower = true;
      keyword_dash = mode == 0 && as_symbol(x)->s_hpack == keyword_package;
      break;
    case t_string:
      text = as_string(x)->st_self;
      n = as_string(x)->st_fillp;
      break;
    case t_bignum: RETURN1(Cnil);
    default: FEerror("Bad type for print_string ~s", 1, x);
  }
  bool is_string = type_of(x) == t_string;
  const char *prefix = "";
  bool close_quote = false;
  switch (mode) {
    case 0: prefix = is_string ? " \"" : " "; close_quote = is_string; break;
    case 1: prefix = is_string ? "\"" : ""; close_quote = is_string; break;
    case 3: close_quote = true; break;
    case 4: prefix = " \""; break;
    case 5: prefix = "\""; break;
    case 6:
    case 8: prefix = " "; break;
    default: break;
  }
  // The text may lie in the heap: nothing below allocates.
  int32_t fillp = as_string(s)->st_fillp;
  bool fits = append_text(s, &fillp, prefix, (int32_t)strlen(prefix), false, false) &&
              (!keyword_dash || append_text(s, &fillp, "-", 1, false, false)) &&
              append_text(s, &fillp, text, n, escape, lower) &&
              (!close_quote || append_text(s, &fillp, "\"", 1, false, false));
  if (!fits) RETURN1(Cnil);
  as_string(s)->st_fillp = fillp;
  RETURN1(Ct);
}

// Allocates; may signal.
extern "C" void init_unixsock_function(void) {
  init_unixsock_function_registrations();
}
