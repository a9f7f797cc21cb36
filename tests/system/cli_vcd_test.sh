#!/usr/bin/env bash
# --vcd through sigrok-cli: the waveforms of the benchmark's purchase open there with every
# line, and sigrok's own UART decoder reads the console's bytes off uart0_txd. The waveforms
# are those of --exact, byte for byte, over the waits the board skips.
# Usage: cli_vcd_test.sh SIM ELF BENCH_SCRIPT
set -uo pipefail
sim=$1 elf=$2 bench=$3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# The bytes sigrok's UART decoder reads off uart0_txd, and a console's bytes, both as hex digits.
decode() {
  sigrok-cli -I vcd -i "$1" -P uart:rx=uart0_txd:baudrate=115200 -A uart=rx-data 2>&1 |
    sed -n 's/^uart-1: \([0-9A-F][0-9A-F]\)$/\1/p' | tr -d '\n'
}
hex_of() { od -An -tx1 -v "$1" | tr -d ' \n' | tr 'a-f' 'A-F'; }

"$sim" --unpaced --rtc "2026-01-01 10:12:34" --script "$bench" --vcd "$dir/run.vcd" "$elf" \
  >"$dir/console" 2>"$dir/err" || fail "the run: status $?: $(head -3 "$dir/err")"
sigrok-cli -I vcd -i "$dir/run.vcd" --show >"$dir/show" 2>&1 || fail "sigrok-cli cannot open it: $(cat "$dir/show")"
for line in led_left led_right segment_dp button_left key_down key_c pen_down touch_pe7 irq \
  pending_timer0 in_service_eint1 uart0_txd uart0_rxd; do
  grep -q -- "- $line: logic" "$dir/show" || fail "sigrok-cli shows no line $line"
done
decode "$dir/run.vcd" >"$dir/decoded"
hex_of "$dir/console" >"$dir/sent"
[ -s "$dir/sent" ] && cmp -s "$dir/decoded" "$dir/sent" ||
  fail "sigrok's UART decoder read $(wc -c <"$dir/decoded") hex digits off uart0_txd, the console had $(wc -c <"$dir/sent")"

# A run from a state saved while the banner's bytes are on the line: the VCD holds the bytes of
# this run's console and no other. The frame in flight at the save began before the recording:
# it reaches the console but not the VCD, whose line stays idle until the next frame.
"$sim" --unpaced --rtc "2026-01-01 10:12:34" --run-for 3 --save-state "$dir/banner.state" "$elf" \
  >/dev/null 2>"$dir/err" || fail "the run to the state: status $?: $(head -3 "$dir/err")"
"$sim" --unpaced --load-state "$dir/banner.state" --run-for 30 --vcd "$dir/loaded.vcd" "$elf" \
  >"$dir/loaded_console" 2>"$dir/err" || fail "the run from the state: status $?: $(head -3 "$dir/err")"
decode "$dir/loaded.vcd" >"$dir/loaded_decoded"
hex_of "$dir/loaded_console" >"$dir/loaded_sent"
sent=$(cat "$dir/loaded_sent") decoded=$(cat "$dir/loaded_decoded")
[ -n "$decoded" ] && [ "${sent: -${#decoded}}" = "$decoded" ] && [ $((${#sent} - ${#decoded})) -le 2 ] ||
  fail "from a state, uart0_txd carries $decoded, the console $sent"

# The purchase and five seconds waiting for the next one, with the board's shortcuts (most of
# the wait skipped) and with every instruction in the engine: the same file.
{
  sed '/^quit$/d' "$bench"
  printf '%s\n' 'wait 5000' quit
} >"$dir/waiting.script"
for how in fast exact; do
  "$sim" --unpaced --rtc "2026-01-01 10:12:34" --script "$dir/waiting.script" --stats \
    --vcd "$dir/$how.vcd" $([ $how = exact ] && echo --exact) "$elf" >/dev/null 2>"$dir/err_$how" ||
    fail "the waiting run ($how): status $?: $(head -3 "$dir/err_$how")"
done
skipped=$(sed -n 's/.*, \([0-9.]*\) s skipped in idle loops$/\1/p' "$dir/err_fast")
awk -v s="${skipped:-0}" 'BEGIN { exit !(s > 4) }' ||
  fail "the waiting run skipped ${skipped:-no} s, not most of its wait"
cmp -s "$dir/fast.vcd" "$dir/exact.vcd" || fail "the waveforms of the waiting run differ from --exact's"

[ $failures -eq 0 ] && echo "vcd: every case passed"
exit $failures
