#!/usr/bin/env bash
# The standard top level on a pseudo-terminal: the steps in terminal.py.
exec timeout 120 python3 "$(dirname "$0")/terminal.py" "$1"
