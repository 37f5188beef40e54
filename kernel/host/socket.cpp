// socket.cpp: socket stream input.  Until TCP socket streams exist no
// stream has the socket mode, so these are never reached with one.
#include "io/stream.h"

// The socket type and the keywords of SYSTEM::SOCKET's arguments.
SI_SYMBOL(sSsocket, "SOCKET");
KEYWORD(sKmyaddr, "MYADDR");
KEYWORD(sKmyport, "MYPORT");
KEYWORD(sKasync, "ASYNC");
KEYWORD(sKserver, "SERVER");

extern "C" int getCharTarviSocket(object strm, object block) {
  FEerror("Socket streams are not available: ~S.", 1, strm);
}

extern "C" void ungetCharTarviSocket(int c, object strm) {
  FEerror("Socket streams are not available: ~S.", 1, strm);
}
