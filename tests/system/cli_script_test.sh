#!/usr/bin/env bash
# s3cev40-sim driven by --script and --monitor with the real firmware: a bad script is
# refused before anything runs, naming its line; a failed wait ends the run with status 4;
# the benchmark's script runs a whole purchase; a calibration that starts over is said once on
# standard error, and a calibration that does not, never; the monitor answers and goes on
# after a bad line; a long step answers a signal. Usage: cli_script_test.sh SIM ELF BENCH_SCRIPT
set -uo pipefail
sim=$1 elf=$2 bench=$3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
run() { "$sim" --unpaced --rtc "2026-01-01 10:12:34" "$@" "$elf" </dev/null >"$dir/out" 2>"$dir/err"; }

printf 'wait 10\n\ntuch 1 2\nquit\nkey 99\n' >"$dir/bad.script"
run --script "$dir/bad.script"
[ $? -eq 1 ] || fail "a bad script: status"
grep -qx "s3cev40-sim: $dir/bad.script:3: unknown command 'tuch'" "$dir/err" || fail "a bad script: message: $(cat "$dir/err")"
grep -qx "s3cev40-sim: $dir/bad.script:5: the key must be at most 15, not 99" "$dir/err" ||
  fail "a bad script: not every bad line: $(cat "$dir/err")"
[ ! -s "$dir/out" ] || fail "a bad script: the board ran"

printf '# waits for what never comes\nwait-console "nothing" 200\n' >"$dir/timeout.script"
run --script "$dir/timeout.script"
[ $? -eq 4 ] || fail "a failed wait: status"
grep -q "^s3cev40-sim: $dir/timeout.script:2: wait-console \"nothing\": not seen within 200 ms" "$dir/err" ||
  fail "a failed wait: message: $(head -3 "$dir/err")"

# Unpaced, with nothing to serve, a script that ends without quit ends the run there.
printf 'wait-console "VERSION 1.0"\n' >"$dir/no_quit.script"
timeout 20 "$sim" --unpaced --script "$dir/no_quit.script" "$elf" </dev/null >"$dir/out" 2>"$dir/err"
status=$?
[ $status -eq 0 ] || fail "a script without quit: status $status (124: it did not end)"

# Pictures named over a saved state are said to be unused.
run --script "$bench" --save-state "$dir/bench.state"
printf 'quit\n' >"$dir/quit.script"
run --load-state "$dir/bench.state" --pp "$(dirname "$0")/../../assets/pp.bmp" --script "$dir/quit.script"
grep -q "^s3cev40-sim: --pp and --frutas are not used with a saved state" "$dir/err" ||
  fail "pictures over a saved state: nothing said: $(cat "$dir/err")"

run --script "$bench"
[ $? -eq 0 ] || fail "the bench script: status: $(head -5 "$dir/err")"
grep -aq $'^Fresa  \t1.13\t\t3.99\t\t\t4.54$' "$dir/out" || fail "the bench script: no ticket line"
start_over='^s3cev40-sim: the touch calibration starts over: a mark was read away from where it was drawn'
! grep -q "$start_over" "$dir/err" || fail "the bench script: a start-over said: $(cat "$dir/err")"

# The prompt's touch held on into the first mark, which takes it at the prompt's place: the
# marks come again, and are touched right.
{
  echo 'wait-screen "Pulse la pantalla para calibrar"'
  echo 'touch 160 120 150'
  for mark in "316 236" "160 120" "2 2" "316 236" "160 120"; do
    echo "wait-pixel $mark 15"
    echo "touch $mark 150"
  done
  echo 'wait-console "  - Dia: "'
  echo 'quit'
} >"$dir/calibration.script"
run --script "$dir/calibration.script"
[ $? -eq 0 ] || fail "a calibration started over: status: $(head -5 "$dir/err")"
[ "$(grep -c "$start_over" "$dir/err")" -eq 1 ] ||
  fail "a calibration started over: not said once: $(cat "$dir/err")"

# Long steps answer a signal within a moment: the run ends there.
printf 'wait 1000\nstep 10000000\nstep 10000000\nstep 10000000\nquit\n' >"$dir/steps.script"
"$sim" --unpaced --script "$dir/steps.script" "$elf" </dev/null >"$dir/out" 2>"$dir/err" &
stepping=$!
for _ in $(seq 100); do grep -aq "VERSION 1.0" "$dir/out" && break; sleep 0.1; done
sleep 0.3
kill -TERM "$stepping"
for _ in $(seq 20); do kill -0 "$stepping" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$stepping" 2>/dev/null; then
  fail "a long step: still running 2 s after SIGTERM"
  kill -KILL "$stepping"
fi
wait "$stepping"
status=$?
[ $status -eq 0 ] || fail "a long step: status $status after SIGTERM: $(head -3 "$dir/err")"

printf 'wait-console "VERSION 1.0"\nleds\nbogus\nwait-screen "Pulse la pantalla para calibrar"\nscreenshot %s\nsegments\nwait 250\nstats\nquit\nleds\n' \
  "$dir/shot.png" | "$sim" --unpaced --monitor "$elf" >"$dir/out" 2>"$dir/err"
[ $? -eq 0 ] || fail "the monitor: status"
grep -aq "leds: left off, right off" "$dir/out" || fail "the monitor: no answer to leds"
grep -aq "^error: unknown command 'bogus'" "$dir/out" || fail "the monitor: no error for a bad line"
grep -aq "segments: 0x" "$dir/out" || fail "the monitor: went on after the error"
grep -aEq '^stats: [0-9]+\.[0-9]{3} s virtual, [0-9]+\.[0-9]{3} s wall, [0-9]+\.[0-9] M instructions, [0-9]+\.[0-9]{3} s skipped in idle loops$' "$dir/out" ||
  fail "the monitor: no answer to stats: $(grep -a stats "$dir/out")"
[ "$(grep -ao 'leds:' "$dir/out" | wc -l)" -eq 1 ] || fail "the monitor: ran past quit"
head -c 8 "$dir/shot.png" | od -An -tx1 | grep -q '89 50 4e 47' || fail "the monitor: no PNG screenshot"
# Ctrl-] on the monitor's input ends the run as quit does, whatever follows it.
{ printf 'leds\n'; sleep 0.5; printf 'segm\x1d'; sleep 0.5; printf 'leds\n'; } |
  timeout 20 "$sim" --unpaced --monitor "$elf" >"$dir/out" 2>"$dir/err"
status=${PIPESTATUS[1]}
[ "$status" -eq 0 ] || fail "Ctrl-] on the monitor: status $status"
[ "$(grep -ao 'leds:' "$dir/out" | wc -l)" -eq 1 ] || fail "Ctrl-] on the monitor: the run went on: $(cat "$dir/out")"

[ $failures -eq 0 ] && echo "cli: every case passed"
