#!/bin/sh
# Runs a Windows test program under Wine with its standard error going to a
# file that is printed afterwards. Wine's services, when a test is the first
# program to need them (COM, NetAPI), inherit that program's Unix standard
# error and outlive it under a persistent server; were it CTest's pipe, the
# test would never be seen to end.
# Usage: run-test.sh <wine-run> <program> [args...]
wine_run=$1
shift
log="$1.stderr.txt"
"$wine_run" "$@" 2>"$log"
rc=$?
cat "$log" >&2
exit $rc
