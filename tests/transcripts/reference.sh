#!/usr/bin/env bash
# The standard top level's reference transcripts: the table in reference.py.
exec python3 "$(dirname "$0")/reference.py" "$1"
