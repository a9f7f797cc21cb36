#!/usr/bin/env bash
# `make run` without a display runs the board headless and hands ARGS to it: a run whose
# input ends at once, with --stats among the ARGS, prints the run's figures.
#   make_run_test.sh SOURCE_DIR
set -uo pipefail
cd "$1" || exit 1
out=$(env -u MAKEFLAGS -u MAKELEVEL -u MFLAGS -u DISPLAY -u WAYLAND_DISPLAY \
    make run ARGS="--unpaced --stats --rtc '2026-12-22 10:00:00'" </dev/null 2>&1)
status=$?
if [ $status -ne 0 ] || ! grep -q '^s3cev40-sim: .* s of virtual time in .* s of wall time' <<<"$out"; then
    echo "FAILED: make run ARGS=... (status $status) said:"
    echo "$out"
    exit 1
fi
echo "make run hands ARGS to the board"
