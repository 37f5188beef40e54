#!/usr/bin/env bash
# The source debugger's transcripts: the table in debugger.py.
exec python3 "$(dirname "$0")/debugger.py" "$1"
