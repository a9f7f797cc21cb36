#!/usr/bin/env bash
# gdb-multiarch in batch mode against the virtual board running the real fruta.elf:
#  1. a session from reset (--gdb-wait): break at main, read and write clienteCorriente,
#     read the status word, step one instruction, continue to a breakpoint in rtc_init and
#     on to the end of the board's run;
#  2. the load script tools/load.gdb on a board held at reset (--gdb-wait): it runs the boot
#     ROM to the program's start, loads the program and the pictures and jumps to _start;
#     GDB's kill then ends the board's run.
# Usage: gdb_session_test.sh SIM ELF SOURCE_DIR
set -euo pipefail

sim="$1" elf="$2" source_dir="$3"
work="$(mktemp -d)"
sim_pid=""
cleanup() {
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAILED: $*" >&2
    for f in "$work"/*.log; do echo "--- $f" >&2; cat "$f" >&2; done
    exit 1
}

# Starts the board with a GDB server on a free port; sets sim_pid and port.
start_board() {
    : >"$work/sim.log" # there before the board opens it: the first look must find it
    "$sim" --unpaced --rtc "2026-12-22 10:00:00" --gdb 0 "$@" "$elf" \
        </dev/null >"$work/serial.log" 2>"$work/sim.log" &
    sim_pid=$!
    port=""
    for _ in $(seq 100); do
        port="$(sed -n 's/.*GDB server on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/sim.log")"
        [ -n "$port" ] && return
        kill -0 "$sim_pid" 2>/dev/null || fail "the board did not start"
        sleep 0.1
    done
    fail "no GDB server port in the board's messages"
}

expect() { grep -q -- "$1" "$2" || fail "\"$1\" not in $2"; }

# 1. A debugging session from reset; the board's run ends after 3 s of virtual time.
start_board --gdb-wait --run-for 3000
timeout 60 gdb-multiarch -nx -batch "$elf" \
    -ex "target remote 127.0.0.1:$port" \
    -ex 'break main' \
    -ex 'continue' \
    -ex 'print clienteCorriente' \
    -ex 'set var clienteCorriente = 7' -ex 'print clienteCorriente' \
    -ex 'print/x $cpsr & 0x1f' \
    -ex 'set $before = $pc' -ex 'stepi' -ex 'print $pc - $before' \
    -ex 'break rtc_init' -ex 'continue' \
    -ex 'delete' \
    -ex 'continue' >"$work/gdb.log" 2>&1 || fail "gdb-multiarch failed"
expect 'Breakpoint 1, .*main' "$work/gdb.log"
expect '^\$1 = 0$' "$work/gdb.log"
expect '^\$2 = 7$' "$work/gdb.log"
expect '^\$3 = 0x13$' "$work/gdb.log" # supervisor mode, as the boot ROM entered the program
expect '^\$4 = 4$' "$work/gdb.log"    # one instruction on
expect 'Breakpoint 2, .*rtc_init' "$work/gdb.log" # past the delay calibration's busy loop
expect 'exited normally' "$work/gdb.log"
wait "$sim_pid" || fail "the board's run did not end cleanly"
sim_pid=""
expect 'CTICAS LUMO' "$work/serial.log" # the firmware ran on to its banner

# 2. The load script, from the top of the source tree as its paths want.
start_board --gdb-wait
(cd "$source_dir" && timeout 60 gdb-multiarch -nx -batch "$elf" \
    -ex "target remote 127.0.0.1:$port" \
    -ex 'break main' \
    -x tools/load.gdb \
    -ex 'x/2cb 0x0c210000' -ex 'x/2cb 0x0c220000' \
    -ex 'print/x $cpsr & 0xff' \
    -ex 'kill') >"$work/load.log" 2>&1 || fail "the load script failed"
expect 'running the boot firmware' "$work/load.log"
expect 'Loading section' "$work/load.log"
expect 'starting at _start' "$work/load.log"
expect 'Breakpoint 1, .*main' "$work/load.log"
expect "0xc210000:.*'B'.*'M'" "$work/load.log"
expect "0xc220000:.*'B'.*'M'" "$work/load.log"
expect '^\$1 = 0xd3$' "$work/load.log"
# GDB's kill ends the board's run.
for _ in $(seq 50); do kill -0 "$sim_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$sim_pid" 2>/dev/null && fail "the board still runs after GDB's kill"
wait "$sim_pid" || fail "the board's run did not end cleanly after the kill"
sim_pid=""
echo "gdb sessions passed"
