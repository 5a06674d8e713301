#!/usr/bin/env bash
# run_fuzzer.sh LOG FUZZER...: shows a summary of a quiet run, and the report of one that is not.
set -euo pipefail

log=$1
shift
if "$@" >"$log" 2>&1; then
    grep -e DONE -e '^Done' "$log"
else
    tail -n 80 "$log"
    exit 1
fi
