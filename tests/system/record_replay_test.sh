#!/usr/bin/env bash
# A session as a person drives it: monitor commands arriving at wall-clock moments on a paced
# board, recorded with --record. The recording replayed unpaced gives the same serial bytes
# at the same virtual times (--serial-log) and the same final picture.
# Usage: record_replay_test.sh SIM ELF
set -uo pipefail
sim=$1 elf=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
mkdir "$dir/live" "$dir/replay"

# Calibration, the date typed field by field, the welcome picture, the fruit on the scale.
person() {
  sleep 1.5
  for mark in "160 120 30" "2 2 150" "316 236 150" "160 120 150"; do
    echo "touch $mark"
    sleep 0.8
  done
  for field in 22 12 26 10 15 0; do
    echo "type \"$field\\n\""
    sleep 0.3
  done
  sleep 1
  echo 'touch 100 100 100'
  sleep 0.5
  echo 'button left'
  sleep 3
  echo 'screenshot final.png'
  echo 'quit'
}
(cd "$dir/live" && person | timeout 120 "$sim" --monitor --rtc "2026-01-01 10:12:34" \
  --record "$dir/session.script" --serial-log serial.log "$elf" >out 2>err) ||
  fail "the live session: $(tail -3 "$dir/live/err")"
grep -aq 'Segundo' "$dir/live/out" || fail "the live session did not reach the date entry"
grep -q '^at [0-9.]* touch 100 100$' "$dir/session.script" || fail "the recording has no touch"

(cd "$dir/replay" && "$sim" --unpaced --script "$dir/session.script" --serial-log serial.log \
  "$elf" </dev/null >out 2>err) || fail "the replay: $(tail -3 "$dir/replay/err")"
cmp -s "$dir/live/serial.log" "$dir/replay/serial.log" ||
  fail "the serial lines differ: $(diff "$dir/live/serial.log" "$dir/replay/serial.log" | head -4)"
cmp -s "$dir/live/final.png" "$dir/replay/final.png" || fail "the final pictures differ"

[ $failures -eq 0 ] && echo "the replay is the live session"
exit $((failures > 0))
