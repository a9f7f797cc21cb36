#!/usr/bin/env bash
# --vcd through sigrok-cli: the waveforms of the benchmark's purchase open there with every
# line, and sigrok's own UART decoder reads the console's bytes off uart0_txd.
# Usage: cli_vcd_test.sh SIM ELF BENCH_SCRIPT
set -uo pipefail
sim=$1 elf=$2 bench=$3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

"$sim" --unpaced --rtc "2026-01-01 10:12:34" --script "$bench" --vcd "$dir/run.vcd" "$elf" \
  >"$dir/console" 2>"$dir/err" || fail "the run: status $?: $(head -3 "$dir/err")"
sigrok-cli -I vcd -i "$dir/run.vcd" --show >"$dir/show" 2>&1 || fail "sigrok-cli cannot open it: $(cat "$dir/show")"
for line in led_left led_right segment_dp button_left key_down key_c pen_down touch_pe7 irq \
  pending_timer0 in_service_eint1 uart0_txd uart0_rxd; do
  grep -q -- "- $line: logic" "$dir/show" || fail "sigrok-cli shows no line $line"
done
sigrok-cli -I vcd -i "$dir/run.vcd" -P uart:rx=uart0_txd:baudrate=115200 -A uart=rx-data 2>&1 |
  sed -n 's/^uart-1: \([0-9A-F][0-9A-F]\)$/\1/p' | tr -d '\n' >"$dir/decoded"
od -An -tx1 -v "$dir/console" | tr -d ' \n' | tr 'a-f' 'A-F' >"$dir/sent"
[ -s "$dir/sent" ] && cmp -s "$dir/decoded" "$dir/sent" ||
  fail "sigrok's UART decoder read $(wc -c <"$dir/decoded") hex digits off uart0_txd, the console had $(wc -c <"$dir/sent")"

[ $failures -eq 0 ] && echo "vcd: every case passed"
exit $failures
