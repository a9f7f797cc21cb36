#!/usr/bin/env bash
# The monitor and the serial line on their host transports, through the tools a user has:
# socat on the monitor's TCP port (connections in turn, one turned away while another is
# served, garbage refused, quit ending the run) and on the serial line's (the board waiting
# for it, its bytes unchanged, the log of both directions on virtual time, each run ending only
# once the typed bytes reached the board), and picocom on
# the pseudo-terminal, started exactly as the program's hint says, in a terminal (tmux); floods
# on both TCP ports (a line of 64 MiB, a serial stream as fast as the host sends, a peer that
# sends thousands of commands and reads nothing) take no memory and hold no one up.
# Usage: cli_transport_test.sh SIM ELF
set -uo pipefail
sim=$1 elf=$2
dir=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  tmux -L "s3cev40-test-$$" kill-server 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# until_in FILE PATTERN: waits (at most 10 s) for PATTERN in FILE.
until_in() {
  for _ in $(seq 100); do
    grep -aq -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}
port_in() { sed -n "s/.*$2 on 127.0.0.1:\([0-9]*\).*/\1/p" "$1" | head -1; }

# --- the monitor on a TCP port
"$sim" --monitor tcp:0 --run-for 60000 "$elf" >"$dir/m.out" 2>"$dir/m.err" &
sim_pid=$!
pids+=("$sim_pid")
until_in "$dir/m.err" "monitor on 127.0.0.1:" || fail "monitor: no port printed: $(cat "$dir/m.err")"
port=$(port_in "$dir/m.err" monitor)
printf 'leds\n\x01\x02junk\nwait 10\n' | socat -t 5 - "TCP:127.0.0.1:$port" >"$dir/c1"
[ "$(cat "$dir/c1")" = "$(printf "leds: left off, right off\nok\nerror: unknown command '\\\\x01\\\\x02junk'\nok")" ] ||
  fail "monitor: first connection got: $(cat "$dir/c1")"
# A connection held open; one more meanwhile is turned away.
mkfifo "$dir/hold"
socat - "TCP:127.0.0.1:$port" <"$dir/hold" >"$dir/c2" &
held=$!
pids+=("$held")
exec 3>"$dir/hold"
printf 'segments\n' >&3
until_in "$dir/c2" "^ok" || fail "monitor: the held connection got no answer"
socat -t 5 - "TCP:127.0.0.1:$port" </dev/null >"$dir/c3"
grep -qx "error: the monitor is busy with another connection" "$dir/c3" ||
  fail "monitor: a second connection was not told: $(cat "$dir/c3")"
exec 3>&-
wait "$held"
printf 'state\nquit\n' | socat -t 5 - "TCP:127.0.0.1:$port" >"$dir/c4"
wait "$sim_pid"
[ $? -eq 0 ] || fail "monitor: quit did not end the run with status 0"
grep -qx "client: 0" "$dir/c4" && [ "$(tail -1 "$dir/c4")" = "ok" ] ||
  fail "monitor: the last connection got: $(cat "$dir/c4")"

# --- the serial line on a TCP port, waited for, and its log
# serial_run LOG: an unpaced run with the monitor on a FIFO. The board starts when the peer
# connects; the peer types "hi" once the banner has come (UART0 is set up by then), and the
# run ends once UART0 holds both bytes (the firmware reads nothing before its calibration):
# never before they came, however late the host brings them.
serial_run() {
  rm -f "$dir/cmds" "$dir/typed" && mkfifo "$dir/cmds" "$dir/typed"
  "$sim" --unpaced --serial tcp:0,wait --serial-log "$1" --monitor "$elf" <"$dir/cmds" \
    >"$dir/s.mon" 2>"$dir/s.err" &
  local pid=$!
  pids+=("$pid")
  exec 4>"$dir/cmds"
  until_in "$dir/s.err" "the board starts when" || fail "serial: no wait announced"
  socat -t 30 - "TCP:127.0.0.1:$(port_in "$dir/s.err" "serial console")" <"$dir/typed" \
    >"$dir/s.sock" &
  local peer=$!
  pids+=("$peer")
  exec 5>"$dir/typed"
  until_in "$dir/s.sock" "VERSION 1.0" || fail "serial: the banner did not reach the peer"
  printf 'hi' >&5
  exec 5>&-
  local got=""
  for _ in $(seq 100); do
    echo "peek UFSTAT0" >&4
    until_in "$dir/s.mon" "(UFSTAT0)" && grep -q "(UFSTAT0) = 0x00000002" "$dir/s.mon" && got=1 && break
    sleep 0.1
  done
  [ -n "$got" ] || fail "serial: the typed bytes did not reach UART0: $(tail -2 "$dir/s.mon")"
  echo quit >&4
  exec 4>&-
  wait "$pid" || fail "serial: status $?"
  wait "$peer"
}
serial_run "$dir/serial1.log"
grep -q $'PR\xc1CTICAS' "$dir/s.sock" || fail "serial: the peer did not get the board's Latin-1 byte"
# When the peer's bytes arrive depends on the host; what the board sends does not. Typed at
# once, they pass on the line one character time apart (10 bits at the 114286 baud the divisor gives).
[ "$(grep -Eo ' rx .*' "$dir/serial1.log")" = "$(printf ' rx 68 h\n rx 69 i')" ] ||
  fail "serial log: the typed bytes are missing: $(grep rx "$dir/serial1.log")"
awk '/ rx / { t[n++] = $1 } END { exit !(n == 2 && t[1] - t[0] > 0.000080 && t[1] - t[0] < 0.000095) }' \
  "$dir/serial1.log" || fail "serial log: the typed bytes are not a character time apart: $(grep rx "$dir/serial1.log")"
grep -Eq '^ +[0-9]+\.[0-9]{6} tx c1$' "$dir/serial1.log" || fail "serial log: no Latin-1 byte sent"
[ "$(grep -c ' tx ' "$dir/serial1.log")" -ge 300 ] || fail "serial log: the banner is not whole"
serial_run "$dir/serial2.log"
[ "$(grep ' tx ' "$dir/serial1.log")" = "$(grep ' tx ' "$dir/serial2.log")" ] ||
  fail "serial log: the board's bytes or their times differ between two runs"

# --- the pseudo-terminal, the board waiting, picocom started as the hint says
tm() { tmux -L "s3cev40-test-$$" "$@"; }
tm new-session -d -x 120 -y 40 -s board "$sim --serial pty,wait --run-for 20000 $elf 2>$dir/p.err"
until_in "$dir/p.err" "the board starts when" || fail "pty: no wait announced: $(cat "$dir/p.err")"
hint=$(sed -n 's/^  \(picocom .*\)$/\1/p' "$dir/p.err")
[ -n "$hint" ] || fail "pty: no picocom line printed: $(cat "$dir/p.err")"
tm new-window -t board -n user "$hint"
pane() { tm capture-pane -p -t board:user >"$dir/pane"; }
for _ in $(seq 100); do pane; grep -q "VERSION 1.0" "$dir/pane" && break; sleep 0.1; done
grep -q "VERSION 1.0" "$dir/pane" || fail "pty: the banner was missed: $(cat "$dir/pane")"
# (The echo may land inside the banner's last line, which can still be arriving.)
tm send-keys -t board:user "Ab1"
for _ in $(seq 50); do pane; grep -q "Ab1" "$dir/pane" && break; sleep 0.1; done
grep -q "Ab1" "$dir/pane" || fail "pty: no local echo of what was typed: $(cat "$dir/pane")"

# --- floods: what a peer sends waits in its socket, never in the board
# grown PID KB_BEFORE: how far the run's peak resident memory rose above KB_BEFORE, in KB.
resident() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }
grown() { echo $(($(awk '/^VmHWM/ {print $2}' "/proc/$1/status") - $2)); }
# (Under the sanitizers, whose quarantine would keep every freed piece of the flood, none is kept.)
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=0" \
  "$sim" --monitor tcp:0 --serial tcp:0 --run-for 600000 "$elf" >"$dir/f.out" 2>"$dir/f.err" &
flooded=$!
pids+=("$flooded")
until_in "$dir/f.err" "serial console on 127.0.0.1:" || fail "floods: no ports: $(cat "$dir/f.err")"
mport=$(port_in "$dir/f.err" monitor) sport=$(port_in "$dir/f.err" "serial console")
before=$(resident "$flooded")
# A line of 64 MiB is refused with the reason, and the next line is answered.
{ head -c 67108864 /dev/zero | tr '\0' x; printf '\nleds\n'; } |
  timeout 60 socat -t 5 - "TCP:127.0.0.1:$mport" >"$dir/long"
grep -q "^error: a line of 67108864 bytes, longer than 4096" "$dir/long" ||
  fail "floods: the long line was not refused: $(head -c 300 "$dir/long")"
grep -q "^leds: left off, right off" "$dir/long" || fail "floods: the line after it got no answer"
# 64 MiB on the serial line for two seconds: taken at the line's pace.
head -c 67108864 /dev/zero | timeout 2 socat -u - "TCP:127.0.0.1:$sport" 2>/dev/null
[ "$(grown "$flooded" "$before")" -lt 32768 ] ||
  fail "floods: the board grew by $(grown "$flooded" "$before") KB"
# A peer that sends thousands of commands and reads none of the answers: another peer is told
# at once the monitor is busy, and once the first is cut off the next is answered.
exec 5<>"/dev/tcp/127.0.0.1/$mport"
(for _ in $(seq 20000); do echo screen; done >&5) 2>/dev/null &
writer=$!
pids+=("$writer")
sleep 1
timeout 5 socat -t 2 - "TCP:127.0.0.1:$mport" </dev/null >"$dir/busy"
grep -qx "error: the monitor is busy with another connection" "$dir/busy" ||
  fail "floods: a second peer was not told the monitor is busy: $(cat "$dir/busy")"
kill "$writer" 2>/dev/null
exec 5>&-
for _ in $(seq 20); do
  printf 'leds\n' | timeout 5 socat -t 2 - "TCP:127.0.0.1:$mport" >"$dir/after"
  grep -q "^leds:" "$dir/after" && break
  sleep 0.5
done
grep -q "^leds:" "$dir/after" || fail "floods: no answer after the peer that did not read: $(cat "$dir/after")"
kill "$flooded"

[ $failures -eq 0 ] && echo "transports: every case passed"
exit $failures
