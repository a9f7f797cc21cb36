#!/usr/bin/env bash
# The firmware's line coverage and report from the command line, on the real firmware: a
# purchase (and the redrawing wait after it, which the fast paths skip in whole periods, as
# they do without coverage) counts every line as often as the engine running every
# instruction does, and its report gives the figures the engine's does; it marks calculatePrice and
# leaves the fatal handler, which no purchase reaches, unmarked; genhtml renders it. The
# scenarios' coverage merges its cases (the ticket is printed in a case, never in the setup),
# the soak's its sessions, whose worst figures it prints; the monitor's report answers with
# the figures, or says the run follows none.
# Usage: coverage_test.sh SIM ELF BENCH_SCRIPT SCENARIOS
set -uo pipefail
sim=$1 elf=$2 bench=$3 scenarios=$4
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
run() { "$sim" --unpaced --rtc "2026-01-01 10:12:34" "$@" "$elf" </dev/null >"$dir/out" 2>"$dir/err"; }
# A function's count in a tracefile (by its linked name).
runs_of() { grep -m1 "^FNDA:[0-9]*,$2\$" "$1" | sed 's/^FNDA:\([0-9]*\),.*/\1/'; }

{ sed '/^quit$/d' "$bench"; echo 'wait 3000'; echo 'quit'; } >"$dir/steady.script"
skipped() { grep -o '[0-9.]* s skipped in idle loops' "$dir/err"; }
run --script "$dir/steady.script" --stats
plain=$(skipped)
run --script "$dir/steady.script" --coverage "$dir/fast.info" --stats
[ $? -eq 0 ] || fail "a purchase with coverage: status: $(head -5 "$dir/err")"
# (The time skipped moves by a few ms with where the run's slices end, which a loaded host moves.)
awk -v a="$(skipped)" -v b="$plain" 'BEGIN { exit !(a + 0 > b - 0.1) }' ||
  fail "coverage keeps the fast paths from skipping: $(skipped), not $plain"
run --script "$dir/steady.script" --coverage "$dir/exact.info" --report "$dir/exact.txt" --exact
cmp -s "$dir/fast.info" "$dir/exact.info" ||
  fail "the fast paths change the coverage: $(diff "$dir/fast.info" "$dir/exact.info" | head -5)"
run --script "$dir/steady.script" --report "$dir/fast.txt"
cmp -s "$dir/fast.txt" "$dir/exact.txt" ||
  fail "the fast paths change the report: $(diff "$dir/fast.txt" "$dir/exact.txt" | head -5)"
[ "$(runs_of "$dir/fast.info" _Z14calculatePrice6tFrutat)" = 1 ] || fail "calculatePrice is not marked once"
[ "$(runs_of "$dir/fast.info" fatal)" = 0 ] || fail "the fatal handler is marked"
grep -q "^SF:.*/proyecto/price_arithmetic.cpp$" "$dir/fast.info" || fail "no record of price_arithmetic.cpp"
grep -q "^SF:.*/BSP/src/lcd.cpp$" "$dir/fast.info" || fail "no record of lcd.cpp"
! grep -q "^SF:.*newlib" "$dir/fast.info" || fail "a library without its sources is listed"
genhtml --quiet -o "$dir/html" "$dir/fast.info" >"$dir/genhtml.log" 2>&1 && [ -s "$dir/html/index.html" ] ||
  fail "genhtml does not render it: $(head -3 "$dir/genhtml.log")"

"$sim" test -j 4 --elf "$elf" --coverage "$dir/cases.info" "$scenarios" >"$dir/out" 2>"$dir/err" ||
  fail "the scenarios with coverage: $(tail -3 "$dir/out") $(head -3 "$dir/err")"
ticket=$(runs_of "$dir/cases.info" _Z10showTicket8tCliente)
[ -n "$ticket" ] && [ "$ticket" -gt 0 ] || fail "the cases' coverage is not merged: showTicket ran '$ticket'"

# Two soak sessions, each on its own board: the worst figures printed, the coverage of both.
"$sim" soak --elf "$elf" --purchases 2 --per-session 1 -j 2 --recordings "$dir/recordings" \
  --report "$dir/soak.txt" --coverage "$dir/soak.info" >"$dir/out" 2>"$dir/err" ||
  fail "the soak with a report: $(tail -3 "$dir/out") $(head -3 "$dir/err")"
grep -q "^soak: deepest stacks: IRQ [0-9]* of 4096 bytes, SVC [0-9]* of 65536 bytes$" "$dir/out" &&
  grep -q "^soak: longest handler [0-9.]* ms (" "$dir/out" || fail "the soak's worst figures: $(tail -3 "$dir/out")"
passes=$(runs_of "$dir/soak.info" _Z12checkoutPassP9tCheckout)
[ -n "$passes" ] && [ "$passes" -ge 2 ] || fail "the sessions' coverage is not merged: checkoutPass ran '$passes'"

printf 'wait 100\nreport\nquit\n' | "$sim" --unpaced --monitor --report "$dir/report.txt" \
  --report-json "$dir/report.json" "$elf" >"$dir/out" 2>"$dir/err"
grep -q "^  SVC  " "$dir/out" || fail "the monitor's report: $(head -5 "$dir/out")"
grep -q '"mode": "SVC"' "$dir/report.json" || fail "the JSON report: $(head -5 "$dir/report.json")"
grep -q "^Stacks: " "$dir/report.txt" || fail "the text report: $(head -5 "$dir/report.txt")"
printf 'report\nquit\n' | "$sim" --unpaced --monitor "$elf" >"$dir/out" 2>"$dir/err"
grep -q "^error: this run follows no stack depths" "$dir/out" || fail "report without --report: $(head -3 "$dir/out")"

[ $failures -eq 0 ] && echo "coverage and report: all passed"
exit $((failures > 0))
