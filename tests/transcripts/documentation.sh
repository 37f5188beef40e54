#!/usr/bin/env bash
# INSPECT, DESCRIBE, HELP, #u and INFO transcripts: the table in documentation.py.
exec python3 "$(dirname "$0")/documentation.py" "$1"
