#!/usr/bin/env bash
# s3cev40-sim soak: a short soak passes with every ticket checked; a session's recording
# replays through --script to the same end; a session that fails (the fruit menu's picture
# swapped for the welcome picture, so the menu never shows) writes its recording, the soak
# exits 4, and the recording replayed fails at the same command; a program that prints the
# banner and then stops in a loop is told as a hang, with where it loops.
# Usage: soak_test.sh SIM ELF ASSETS PURCHASES STOPPING_PROGRAM
set -uo pipefail
sim=$1 elf=$2 assets=$3 purchases=$4 stopping=$5
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

"$sim" soak --elf "$elf" --purchases "$purchases" --per-session 25 --recordings "$dir/rec" >"$dir/out" 2>&1
status=$?
cat "$dir/out"
[ $status -eq 0 ] || fail "the soak: status $status"
grep -qx "soak: $purchases purchases in .*" "$dir/out" || fail "the soak did not make its purchases"
grep -q '^soak: 0 mismatches, 0 hangs, 0 faults$' "$dir/out" || fail "the soak found mismatches"
tickets=$(sed -nE 's/^soak: ([0-9]+) tickets checked.*/\1/p' "$dir/out")
[ "${tickets:-0}" -gt 0 ] || fail "no ticket was checked"

# Recordings that could not be written are refused before any session runs.
: >"$dir/a_file"
"$sim" soak --elf "$elf" --purchases 1000 --recordings "$dir/a_file/rec" >"$dir/out" 2>&1
status=$?
[ $status -eq 1 ] && grep -q "cannot write recordings to $dir/a_file/rec: .*a_file is not a folder" "$dir/out" ||
  fail "recordings under a file: status $status: $(cat "$dir/out")"

# A passed session's recording replays.
"$sim" soak --elf "$elf" --seed 7 --purchases 3 --record-all --recordings "$dir/all" >/dev/null 2>&1 ||
  fail "a three-purchase session"
replay=$(sed -nE 's/^# Replay: (.*)/\1/p' "$dir/all/soak-seed-7.script")
[ -n "$replay" ] || fail "the recording does not say how to replay it"
# Its checks are in it (expect-console of every ticket...): the replay passing them is the proof.
eval "\"$sim\" ${replay#s3cev40-sim }" </dev/null >/dev/null 2>"$dir/replay.err" ||
  fail "the replay: $(head -3 "$dir/replay.err")"
grep -q '^expect-screen' "$dir/all/soak-seed-7.script" || fail "the recording holds no checks"

# A failed session: its recording is written and replays to the same failure.
"$sim" soak --elf "$elf" --frutas "$assets/pp.bmp" --purchases 1 --recordings "$dir/bad" >"$dir/bad.out" 2>&1
[ $? -eq 4 ] || fail "a failing soak: status"
grep -q '^soak: seed 1 FAILED after 0 purchases: wait-screen "ELIJA SU FRUTA"' "$dir/bad.out" || fail "the failure is not told: $(head -3 "$dir/bad.out")"
[ -s "$dir/bad/soak-seed-1.script" ] || fail "the failed session's recording is missing"
"$sim" --unpaced --rtc "$(sed -nE 's/^# Replay: .*--rtc "([^"]*)".*/\1/p' "$dir/bad/soak-seed-1.script")" \
  --frutas "$assets/pp.bmp" --script "$dir/bad/soak-seed-1.script" "$elf" </dev/null >/dev/null 2>"$dir/bad.err"
[ $? -eq 4 ] || fail "the failed recording replays: status"
grep -q 'wait-screen "ELIJA SU FRUTA": not seen' "$dir/bad.err" || fail "the replay fails elsewhere: $(head -2 "$dir/bad.err")"

# A session whose program stops making progress: a hang, not a mismatch.
"$sim" soak --elf "$stopping" --purchases 1 --recordings "$dir/stop" >"$dir/stop.out" 2>&1
[ $? -eq 4 ] || fail "a stopping program's soak: status"
grep -q '^soak: seed 1 HUNG after 0 purchases: the firmware hangs in main+0x[0-9a-f]*, [^ ]*timer3_race_program.cpp:[0-9]* (its loop 0x' "$dir/stop.out" ||
  fail "the hang is not told: $(head -3 "$dir/stop.out")"
grep -q 'IRQ enabled, FIQ masked, INTMSK 0x' "$dir/stop.out" || fail "the hang's interrupt state is missing"
grep -q '^soak: 0 mismatches, 1 hangs, 0 faults$' "$dir/stop.out" || fail "the hang is not counted apart"
[ -s "$dir/stop/soak-seed-1.script" ] || fail "the hung session's recording is missing"

[ $failures -eq 0 ] && echo "all soak checks passed"
exit $((failures > 0))
