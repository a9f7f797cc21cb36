#!/usr/bin/env bash
# gdb-multiarch in batch mode against the virtual board running the real fruta.elf:
#  1. a session from reset (--gdb-wait): break at main, read and write clienteCorriente,
#     read the status word, step one instruction, continue to a breakpoint in rtc_init and
#     on to the end of the board's run;
#  2. the load script tools/load.gdb on a board held at reset (--gdb-wait): it runs the boot
#     ROM to the program's start, loads the program and the pictures and jumps to _start;
#     GDB's kill then ends the board's run;
#  3. a watchpoint on clienteCorriente, set when the client prompt is about to be drawn, stops
#     in the keypad's interrupt handler when a script presses a key; GDB reads a UART
#     register and its `monitor` runs control commands meanwhile;
#  4. the monitor answers while GDB holds the core, and after a fault: held at reset, held at
#     the fault, and once GDB has detached from the fault; its quit ends the run.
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

# Starts the board with a GDB server on a free port; sets sim_pid and port. Its standard
# input is $input (/dev/null by default).
start_board() {
    : >"$work/sim.log" # there before the board opens it: the first look must find it
    "$sim" --unpaced --rtc "${rtc:-2026-12-22 10:00:00}" --gdb 0 "$@" "$elf" \
        <"${input:-/dev/null}" >"$work/serial.log" 2>"$work/sim.log" &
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

# Waits (10 s at most) for a line with TEXT in FILE.
wait_for() {
    for _ in $(seq 100); do
        grep -q -- "$1" "$2" && return
        sleep 0.1
    done
    fail "\"$1\" did not come in $2"
}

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
grep -q 'memory write failed' "$work/load.log" && fail "a picture was not restored"
expect "0xc210000:.*'B'.*'M'" "$work/load.log"
expect "0xc220000:.*'B'.*'M'" "$work/load.log"
expect '^\$1 = 0xd3$' "$work/load.log"
# GDB's kill ends the board's run.
for _ in $(seq 50); do kill -0 "$sim_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$sim_pid" 2>/dev/null && fail "the board still runs after GDB's kill"
wait "$sim_pid" || fail "the board's run did not end cleanly after the kill"
sim_pid=""

# 3. A watchpoint stops when the key is pressed. The script takes the firmware to the client
# prompt (the clock set so that the scale weighs fruit) while GDB waits at getCliente.
cat >"$work/key.script" <<'EOF'
wait-console "  - Dia: "
type "22\n"
wait-console "  - Mes: "
type "12\n"
wait-console "  - A\xf1o (2 digitos): "
type "26\n"
wait-console "  - Hora: "
type "10\n"
wait-console "  - Minuto: "
type "15\n"
wait-console "  - Segundo: "
type "0\n"
wait-screen "BASCULA DE AUTOSERVICIO"
touch 100 100 100
wait-screen "COLOQUE EL PRODUCTO"
button left
wait-screen "ELIJA SU FRUTA"
wait-pixel 318 143 15
touch 40 55 100
wait-screen "INTRODUCE EL ID DEL CLIENTE POR KEYPAD"
key 5
wait 100
quit
EOF
sed -i '1i touch 160 120 150' "$work/key.script" # the calibration's three marks and its start
for mark in "160 120" "316 236" "2 2"; do
    sed -i "1i wait-pixel ${mark% *} ${mark#* } 15\ntouch $mark 150" "$work/key.script"
done
sed -i '1i wait-screen "Pulse la pantalla para calibrar"\ntouch 160 120 30' "$work/key.script"
rtc="2026-01-01 10:12:34" start_board --gdb-wait --script "$work/key.script"
timeout 60 gdb-multiarch -nx -batch "$elf" \
    -ex "target remote 127.0.0.1:$port" \
    -ex 'break getCliente' -ex 'continue' \
    -ex 'watch clienteCorriente' -ex 'continue' \
    -ex 'print clienteCorriente' \
    -ex 'x/wx 0x01d00010' \
    -ex 'monitor leds' -ex 'monitor bogus' \
    -ex 'delete' -ex 'detach' >"$work/watch.log" 2>&1 || fail "the watchpoint session failed"
expect 'Breakpoint 1, getCliente' "$work/watch.log"
expect 'Hardware watchpoint 2: clienteCorriente' "$work/watch.log"
expect 'Old value = 0' "$work/watch.log"
expect 'New value = 5' "$work/watch.log"
expect 'in isr_keypad' "$work/watch.log"
expect '^\$1 = 5$' "$work/watch.log"
expect '^0x1d00010:.*0x00000006$' "$work/watch.log" # UTRSTAT0, peeked: both transmit bits
expect '^leds: left on, right on$' "$work/watch.log" # the fruit is on the scale
expect "^error: unknown command 'bogus'" "$work/watch.log"
wait "$sim_pid" || fail "the script did not end cleanly after the detach"
sim_pid=""

# 4. The monitor while GDB holds the core: held at reset, held at a fault (GDB sends the core
# nowhere once the start-up code has stopped the watchdog), then let go by GDB's detach;
# quit ends the run all the same.
mkfifo "$work/monitor.in"
exec 3<>"$work/monitor.in" # open both ways: neither end waits for the other
input="$work/monitor.in" start_board --gdb-wait --monitor
mv "$work/serial.log" "$work/monitor.log"
echo "leds" >&3
wait_for '^leds: left off, right off' "$work/monitor.log"
echo "wait 10" >&3
wait_for '^error: the core waits for GDB to continue it' "$work/monitor.log"
timeout 60 gdb-multiarch -nx -batch "$elf" \
    -ex "target remote 127.0.0.1:$port" \
    -ex 'break main' -ex 'continue' -ex 'delete' \
    -ex 'set $pc = 0x40000000' -ex 'continue' \
    -ex 'monitor leds' \
    -ex "shell echo 'wait 10' >&3" \
    -ex "shell for i in \$(seq 100); do grep -q 'halted by GDB' $work/monitor.log && break; sleep 0.1; done" \
    >"$work/fault.log" 2>&1 || fail "the fault session failed"
expect 'Program received signal SIGSEGV' "$work/fault.log"
expect '^leds: left off, right off' "$work/fault.log"
wait_for '^error: the core is halted by GDB: continue it there' "$work/monitor.log"
wait_for 'the core stays stopped at its fault' "$work/sim.log"
echo "wait 10" >&3
echo "segments" >&3
wait_for '^segments' "$work/monitor.log"
[ "$(grep -c '^error' "$work/monitor.log")" = 2 ] || fail "the detached board did not run on"
echo "quit" >&3
exec 3>&-
for _ in $(seq 100); do kill -0 "$sim_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$sim_pid" 2>/dev/null && fail "the board still runs after the monitor's quit"
wait "$sim_pid" || fail "the board's run did not end cleanly after quit"
sim_pid=""
echo "gdb sessions passed"
