#!/usr/bin/env bash
# s3cev40-sim test: one line a case with its result and times, a failed case's account, exit
# status 4 when a case failed, JUnit XML that xmllint reads and that counts what ran, shards
# that split the cases between them, and a bad file refused whole before anything runs.
# Cases also start from a saved board (--load-state); a state that is not one is refused.
# Usage: scenario_runner_test.sh SIM ELF FIXTURE READY_SCRIPT
set -uo pipefail
sim=$1 elf=$2 fixture=$3 ready=$4
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

LC_ALL=C.UTF-8 "$sim" test --elf "$elf" -j 2 --junit "$dir/report.xml" "$fixture" >"$dir/out" 2>"$dir/err"
[ $? -eq 4 ] || fail "a failed case: status"
grep -Eq '^PASS  .*: the banner is on the console  \([0-9.]+ s virtual, [0-9.]+ s wall\)$' "$dir/out" ||
  fail "no PASS line: $(cat "$dir/out")"
grep -q '^FAIL  .*: fails on purpose: the left LED is not lit at start-up' "$dir/out" || fail "no FAIL line"
grep -q ':11: expect-led left on: it is off$' "$dir/out" || fail "the failure's reason is not told"
grep -q '^  -- console (last lines):' "$dir/out" || fail "the failure's console is not shown"
grep -q $'PR\xc3\x81CTICAS' "$dir/out" || fail "the console's Latin-1 is not UTF-8 under a UTF-8 locale"
grep -qx 'test: 4 cases, 3 passed, 1 failed' "$dir/out" || fail "the summary: $(tail -1 "$dir/out")"

xmllint --noout "$dir/report.xml" || fail "the JUnit report is not well-formed XML"
[ "$(xmllint --xpath 'count(//testcase)' "$dir/report.xml")" = 4 ] || fail "the report's cases"
[ "$(xmllint --xpath 'count(//testcase/failure)' "$dir/report.xml")" = 1 ] || fail "the report's failures"
[ "$(xmllint --xpath 'string(/testsuites/@failures)' "$dir/report.xml")" = 1 ] || fail "the report's count"
xmllint --xpath 'string(//testcase/failure/@message)' "$dir/report.xml" | grep -q '^-- console (last lines):$' ||
  fail "the failure's message attribute is cut short: $(xmllint --xpath 'string(//testcase/failure/@message)' "$dir/report.xml")"

# Two shards run every case once between them.
for k in 1 2; do
  "$sim" test --elf "$elf" --shard $k/2 "$fixture" | grep -E '^(PASS|FAIL)' | sed -E 's/  \(.*//' >"$dir/shard$k"
done
[ "$(cat "$dir/shard1" "$dir/shard2" | sort)" = "$(grep -E '^(PASS|FAIL)' "$dir/out" | sed -E 's/  \(.*//' | sort)" ] ||
  fail "the shards do not split the cases: $(cat "$dir/shard1") / $(cat "$dir/shard2")"
[ -s "$dir/shard1" ] && [ -s "$dir/shard2" ] || fail "a shard ran nothing"

printf 'case "one"\n  key 99\nend\ncase "two"\n  tuch 1 2\nend\n' >"$dir/bad.scn"
"$sim" test --elf "$elf" "$dir/bad.scn" >"$dir/out" 2>"$dir/err"
[ $? -eq 1 ] || fail "a bad file: status"
grep -qx "$dir/bad.scn:2: the key must be at most 15, not 99" "$dir/err" || fail "a bad file: first line"
grep -qx "$dir/bad.scn:5: unknown command 'tuch'" "$dir/err" || fail "a bad file: second line"
[ ! -s "$dir/out" ] || fail "a bad file: cases ran"

# A report that could not be written is refused before any case runs.
"$sim" test --elf "$elf" --junit "$dir/none/report.xml" "$fixture" >"$dir/out" 2>"$dir/err"
[ $? -eq 1 ] && grep -q "$dir/none/report.xml: there is no folder $dir/none" "$dir/err" && [ ! -s "$dir/out" ] ||
  fail "a report into a missing folder: $(cat "$dir/err")"

"$sim" test --shard 3/2 "$fixture" >/dev/null 2>&1
[ $? -eq 2 ] || fail "--shard 3/2 is a usage error"

# From a saved board at the welcome picture: the case needs no start-up of its own.
"$sim" --unpaced --rtc "2026-01-01 10:12:34" --script "$ready" --save-state "$dir/ready.state" "$elf" \
  </dev/null >/dev/null 2>"$dir/err" || fail "the ready state: $(head -3 "$dir/err")"
printf 'case "the welcome picture takes a touch"\n  touch 100 100 100\n  wait-screen "COLOQUE EL PRODUCTO" 3000\nend\n' >"$dir/ready.scn"
"$sim" test --elf "$elf" --load-state "$dir/ready.state" "$dir/ready.scn" >"$dir/out" 2>&1
[ $? -eq 0 ] || fail "a case from a saved board: $(cat "$dir/out")"
grep -q '^PASS  .*: the welcome picture takes a touch  (0\.' "$dir/out" || fail "a case from a saved board: $(cat "$dir/out")"
grep -qx 'test: 1 case, 1 passed, 0 failed' "$dir/out" || fail "one case's summary: $(tail -1 "$dir/out")"
printf 'not a state' >"$dir/bad.state"
"$sim" test --elf "$elf" --load-state "$dir/bad.state" "$dir/ready.scn" >"$dir/out" 2>"$dir/err"
[ $? -eq 1 ] || fail "a bad state: status"
[ -s "$dir/err" ] && [ ! -s "$dir/out" ] || fail "a bad state: no message, or cases ran"

[ $failures -eq 0 ] && echo "all scenario-runner checks passed"
exit $((failures > 0))
