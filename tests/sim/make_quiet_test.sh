#!/usr/bin/env bash
# `make build` on a tree that is up to date says nothing: no line per target, no warning about
# a sub-make's job count, whether make itself runs jobs in parallel or not.
#   make_quiet_test.sh SOURCE_DIR
set -uo pipefail
cd "$1" || exit 1
failures=0
for jobs in "" -j3; do
    out=$(env -u MAKEFLAGS -u MAKELEVEL -u MFLAGS make $jobs build 2>&1)
    status=$?
    if [ $status -ne 0 ] || [ -n "$out" ]; then
        echo "FAILED: make $jobs build on a built tree: status $status, said:"
        echo "$out"
        failures=$((failures + 1))
    fi
done
[ $failures -eq 0 ] && echo "make build is quiet when there is nothing to do"
exit $failures
