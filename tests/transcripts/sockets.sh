#!/usr/bin/env bash
# TCP sockets on 127.0.0.1: streams over connections, socket-mode streams,
# named sockets and the framed protocol, hostile peers, two worlds talking.
exec timeout 300 python3 "$(dirname "$0")/sockets.py" "$1"
