#!/usr/bin/env bash
# The virtual board's speed on the workloads of a user, each the best of RUNS unpaced runs
# (3 by default), then the engine's own speed on this host for scale:
#   purchase  tests/system/bench.script: start-up, calibration, date entry, one purchase
#   steady    after that purchase, a minute of virtual time at "COLOQUE EL PRODUCTO"
#   window    the purchase with the window open (on SDL's offscreen driver: no display needed)
#   engine    Unicorn alone on a loop of register instructions (tools/engine_bench.cpp)
# Usage: scripts/bench.sh SIM ELF ENGINE_BENCH [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
sim=${1:?usage: scripts/bench.sh SIM ELF ENGINE_BENCH [RUNS]}
elf=${2:?usage: scripts/bench.sh SIM ELF ENGINE_BENCH [RUNS]}
engine=${3:?usage: scripts/bench.sh SIM ELF ENGINE_BENCH [RUNS]}
runs=${4:-3}
purchase=tests/system/bench.script
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

# The steady run: the purchase, then the minute between two stats.
sed '/^quit$/d' "$purchase" >"$dir/steady.script"
printf 'stats\nwait 60000\nstats\nquit\n' >>"$dir/steady.script"

run_sim() {
  "$sim" --unpaced --stats --rtc "2026-01-01 10:12:34" "$@" "$elf" </dev/null >"$dir/out" 2>"$dir/err"
}

# "VIRTUAL WALL" of the run just made: the whole run (--stats) or the minute between the stats.
whole_run() {
  sed -nE 's/.*: ([0-9.]+) s of virtual time in ([0-9.]+) s of wall time.*/\1 \2/p' "$dir/err"
}
between_stats() {
  grep -ao 'stats: [0-9.]* s virtual, [0-9.]* s wall' "$dir/out" |
    sed -E 's/stats: ([0-9.]+) s virtual, ([0-9.]+) s wall/\1 \2/' |
    awk 'NR == 1 { v = $1; w = $2 } NR == 2 { printf "%.3f %.3f\n", $1 - v, $2 - w }'
}

# workload NAME MEASURE SIM-ARGUMENTS...: runs it, prints its best line.
workload() {
  local name=$1 measure=$2 best="" figures
  shift 2
  for ((run = 1; run <= runs; ++run)); do
    if ! run_sim "$@"; then
      echo "bench: $name: run $run failed:" >&2
      head -20 "$dir/err" >&2
      exit 1
    fi
    figures=$($measure)
    if [ -z "$figures" ]; then
      echo "bench: $name: run $run printed no figures" >&2
      exit 1
    fi
    best=$(printf '%s\n%s\n' "$best" "$figures" |
      awk 'NF == 2 && $2 > 0 { r = $1 / $2; if (r > best) { best = r; line = $0 } } END { print line }')
  done
  awk -v name="$name" '{ printf "%s: %.1f times real time (%.2f s virtual in %.3f s)\n", name, $1 / $2, $1, $2 }' <<<"$best"
}

workload purchase whole_run --script "$purchase"
workload steady between_stats --script "$dir/steady.script"
SDL_VIDEODRIVER=offscreen workload window whole_run --window --script "$purchase"
"$engine"
