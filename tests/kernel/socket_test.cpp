// Socket-mode streams: the addresses of their output side, blocking, and
// reading through the push-back string, against a listener of the test's
// own on 127.0.0.1.
#include "support.h"
#include "io/io.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <errno.h>
#include <string.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct local_listener {
  int fd = -1;
  int port = 0;
  local_listener() {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, (struct sockaddr *)&a, sizeof a);
    listen(fd, 1);
    socklen_t len = sizeof a;
    getsockname(fd, (struct sockaddr *)&a, &len);
    port = ntohs(a.sin_port);
  }
  ~local_listener() { close(fd); }
};

object sock;   // the stream under test, a root of the collector

// A SYSTEM::SOCKET stream connected to a listener, with the accepted end.
struct connected {
  local_listener l;
  object s;
  int peer;
  connected() {
    static bool rooted = (enter_mark_origin(&sock), true);
    (void)rooted;
    sock = call_lisp("SOCKET", {make_fixnum(l.port), make_keyword("HOST"), make_simple_string("127.0.0.1")});
    s = sock;
    peer = accept(l.fd, nullptr, nullptr);
  }
  ~connected() { close(peer); }
};

TEST(Sockets, OutputSideKnowsItsAddresses) {
  connected c;
  ASSERT_GE(c.peer, 0);
  object s = c.s, out = s->sm.sm_object1;
  object name = call_lisp("GETPEERNAME", {out});
  EXPECT_EQ(lisp_text(name->c.c_car), "127.0.0.1");
  EXPECT_EQ(fix(name->c.c_cdr->c.c_cdr->c.c_car), c.l.port);
  object mine = call_lisp("GETSOCKNAME", {out});
  EXPECT_EQ(lisp_text(mine->c.c_car), "127.0.0.1");
  EXPECT_NE(fix(mine->c.c_cdr->c.c_cdr->c.c_car), c.l.port);
  // The input side has no FILE; the two-way stream is not a socket stream.
  EXPECT_EQ(call_lisp("GETPEERNAME", {s->sm.sm_object0}), Cnil);
  lisp_error e;
  EXPECT_TRUE(signals_lisp_error([] { call_lisp("GETPEERNAME", {sock}); }, &e));
  EXPECT_STREQ(e.name, "WRONG-TYPE-ARGUMENT");
  close_stream(s);
}

TEST(Sockets, SetBlockingSwitchesBothDescriptors) {
  connected c;
  object s = c.s;
  int in_fd = s->sm.sm_object0->sm.sm_fd, out_fd = fileno(s->sm.sm_object1->sm.sm_fp);
  EXPECT_EQ(fix(call_lisp("SET-BLOCKING", {s, Cnil})), 0);
  EXPECT_TRUE(fcntl(in_fd, F_GETFL) & O_NONBLOCK);
  EXPECT_TRUE(fcntl(out_fd, F_GETFL) & O_NONBLOCK);
  EXPECT_TRUE(s->sm.sm_object0->sm.sm_flags & (1 << tarvi_sm_tcp_async));
  EXPECT_EQ(fix(call_lisp("SET-BLOCKING", {s, Ct})), 0);
  EXPECT_FALSE(fcntl(in_fd, F_GETFL) & O_NONBLOCK);
  EXPECT_FALSE(s->sm.sm_object0->sm.sm_flags & (1 << tarvi_sm_tcp_async));
  // A stream without a descriptor.
  EXPECT_EQ(fix(call_lisp("SET-BLOCKING", {make_string_output_stream(8), Ct})), -2);
  close_stream(s);
}

TEST(Sockets, PushBackHoldsWhatWasRead) {
  connected c;
  object s = c.s;
  int peer = c.peer;
  ASSERT_EQ(write(peer, "xy", 2), 2);
  EXPECT_EQ(readc_stream(s), 'x');
  unreadc_stream('x', s);
  unreadc_stream('w', s);
  EXPECT_EQ(readc_stream(s), 'w');
  EXPECT_EQ(readc_stream(s), 'x');
  EXPECT_EQ(readc_stream(s), 'y');
  EXPECT_FALSE(listen_stream(s));
  // Output reaches the peer through the output side's own descriptor,
  // and closing delivers what is buffered.
  writestr_stream("done", s);
  close_stream(s);
  char buf[8] = {};
  EXPECT_EQ(read(peer, buf, sizeof buf), 4);
  EXPECT_STREQ(buf, "done");
  EXPECT_EQ(read(peer, buf, sizeof buf), 0);
}

// The descriptors this process has open.
int open_descriptors() {
  int n = 0;
  if (DIR *d = opendir("/proc/self/fd")) {
    while (dirent *e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

// A socket that cannot be made is a Lisp error naming the step, the host
// and the port with the system's reason, and keeps no descriptor.
TEST(Sockets, FailuresAreErrorsThatLeakNoDescriptor) {
  int port;
  {
    local_listener l;
    port = l.port;
  }
  static object host_key, host, server_key, server;
  static bool rooted = (enter_mark_origin(&host_key), enter_mark_origin(&host), enter_mark_origin(&server_key),
                        enter_mark_origin(&server), true);
  (void)rooted;
  host_key = make_keyword("HOST");
  host = make_simple_string("127.0.0.1");
  server_key = make_keyword("SERVER");
  server = make_simple_string("IDENTITY");
  server = find_symbol(server, system_package);
  static int refused_port;
  refused_port = port;
  int before = open_descriptors();
  lisp_error e;
  for (int i = 0; i < 2000; i++) {
    ASSERT_TRUE(signals_lisp_error([] { call_lisp("SOCKET", {make_fixnum(refused_port), host_key, host}); }, &e));
  }
  EXPECT_EQ(open_descriptors(), before);
  EXPECT_STREQ(e.message, "couldn't open socket: ~A ~A port ~D: ~A.");
  ASSERT_EQ(e.nargs, 4);
  EXPECT_EQ(lisp_text(e.args[0]), "cannot connect to");
  EXPECT_EQ(lisp_text(e.args[1]), "127.0.0.1");
  EXPECT_EQ(fix(e.args[2]), port);
  EXPECT_EQ(lisp_text(e.args[3]), strerror(ECONNREFUSED));
  ASSERT_TRUE(signals_lisp_error([] { call_lisp("SOCKET", {make_fixnum(65536), host_key, host}); }, &e));
  EXPECT_EQ(lisp_text(e.args[0]), "cannot use");
  EXPECT_EQ(lisp_text(e.args[3]), "the port is out of range");
  // A listener on a port in use.
  local_listener busy;
  static int busy_port;
  busy_port = busy.port;
  ASSERT_TRUE(signals_lisp_error(
      [] { call_lisp("SOCKET", {make_fixnum(busy_port), server_key, server}); },
      &e));
  EXPECT_EQ(lisp_text(e.args[0]), "cannot bind to");
  EXPECT_EQ(lisp_text(e.args[3]), strerror(EADDRINUSE));
  EXPECT_EQ(open_descriptors(), before + 1);   // the test's own listener
}

}  // namespace
