#!/usr/bin/env bash
# tools/web_purchase.py, the protocol's example program, runs a purchase on the board served
# with --web and checks the ticket.
#   web_purchase_test.sh SIM FRUTA_ELF EXAMPLE
set -euo pipefail
sim=$1 elf=$2 example=$3
work=$(mktemp -d)
board=
cleanup() {
  [ -n "$board" ] && kill "$board" 2>/dev/null && wait "$board" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The board's console on a pipe that stays open while the board runs. Paced, as the example is
# meant to drive it: unpaced, the fruit menu's 3.8 s time-out can run out in a millisecond,
# between the answer to its wait-screen and the touch that follows.
mkfifo "$work/console"
"$sim" --web 127.0.0.1:0 --rtc "2026-01-01 10:12:34" "$elf" <"$work/console" \
  >"$work/out" 2>"$work/err" &
board=$!
exec 3>"$work/console"
for _ in $(seq 100); do
  url=$(grep -o 'http://127.0.0.1:[0-9]*/' "$work/err" || true)
  [ -n "$url" ] && break
  sleep 0.05
done
[ -n "$url" ] || { echo "FAILED: the board did not say where its page is:"; cat "$work/err"; exit 1; }
if ! timeout 60 /usr/bin/python3 "$example" "ws://${url#http://}ws"; then
  echo "FAILED: the example's purchase"
  cat "$work/err"
  exit 1
fi
echo "the example ran a purchase and its ticket is right"
