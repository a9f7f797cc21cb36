#!/usr/bin/env bash
# The virtual board's speed: the fixed run of tests/system/bench.script (start-up,
# calibration, date entry, one purchase) unpaced, three times; prints each run's figures and
# the best virtual-to-wall time ratio.
# Usage: scripts/bench.sh SIM ELF
set -euo pipefail
cd "$(dirname "$0")/.."
sim=${1:?usage: scripts/bench.sh SIM ELF}
elf=${2:?usage: scripts/bench.sh SIM ELF}
script=tests/system/bench.script

best=0
for run in 1 2 3; do
  if ! stats=$("$sim" --unpaced --stats --rtc "2026-01-01 10:12:34" --script "$script" "$elf" 2>&1 >/dev/null </dev/null); then
    echo "bench: run $run failed:" >&2
    echo "$stats" >&2
    exit 1
  fi
  line=$(grep 'times real time' <<<"$stats")
  echo "bench: run $run: ${line#s3cev40-sim: }"
  ratio=$(sed -E 's/.*: ([0-9.]+) times real time.*/\1/' <<<"$line")
  best=$(awk -v a="$best" -v b="$ratio" 'BEGIN { print (b > a) ? b : a }')
done
echo "bench: start-up, calibration, date entry and one purchase unpaced: $best times real time (best of 3)"
