#!/usr/bin/env bash
# The virtual board's speed where its users wait, each workload the best of RUNS unpaced runs
# (3 by default), then the engine's own speed on this host for scale:
#   purchase    tests/system/bench.script: start-up, calibration, date entry, one purchase
#   steady      after that purchase, a minute of virtual time at "COLOQUE EL PRODUCTO"
#   window      the purchase and four more with the window open (on SDL's offscreen driver:
#               no display needed), long enough for well over 100 frames
#   menu        a minute on the fruit menu held open by touches it ignores, then its time-out
#   retire      a minute at "RETIRE EL PRODUCTO" with the fruit still on the scale
#   ticket      a ten-line client's Finalizar to "GRACIAS POR SU COMPRA", ten clients
#   shopper     20 purchases of four clients with a 2 s pause on every screen
#   traced      steady with --trace irq,exceptions,mmio (to a file)
#   vcd         steady with --vcd
#   breakpoint  steady with a GDB breakpoint set on a handler the firmware never reaches
#   loaded      steady from the ready state (make run READY=1), its peak memory beside
#               that of steady from power-on
#   idle-window the window paced, idle at "COLOQUE EL PRODUCTO" from the ready state: the
#               share of a core it takes over IDLE_SECONDS of wall time (30 by default)
#   engine, engine-stores  Unicorn alone on a register loop and on a store loop
#               (tools/engine_bench.cpp)
# A workload measured between stats lines counts only the time between each pair of them.
# Usage: scripts/bench.sh SIM ELF ENGINE_BENCH [RUNS [IDLE_SECONDS]]
set -euo pipefail
cd "$(dirname "$0")/.."
usage="usage: scripts/bench.sh SIM ELF ENGINE_BENCH [RUNS [IDLE_SECONDS]]"
sim=${1:?$usage}
elf=${2:?$usage}
engine=${3:?$usage}
runs=${4:-3}
idle_seconds=${5:-30}
purchase=tests/system/bench.script
rtc="2026-01-01 10:12:34"
dir=$(mktemp -d)
sim_pid=""
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT

# The purchase's lines up to the first line that is $1.
purchase_until() {
  awk -v last="$1" '{ print } $0 == last { exit }' "$purchase"
}
coloque='wait-screen "COLOQUE EL PRODUCTO"'
minute=$'stats\nwait 60000\nstats\nquit'

# At "COLOQUE EL PRODUCTO", client CLIENT buys the fruit at (X, Y) and touches OPTION
# (Continuar or Finalizar) on the price screen, with PAUSE ms on every screen but the thanks
# (which waits for a touch); BEFORE and AFTER go round the touch on the option. Ends at
# "COLOQUE EL PRODUCTO" again, through the welcome picture when WELCOME is 1 (a Finalizar
# while other clients are still active).
line() {
  local client=$1 x=$2 y=$3 option=$4 pause=$5 welcome=$6 before=${7:-} after=${8:-}
  local rest="wait $pause"
  [ "$pause" -gt 0 ] || rest=""
  printf '%s\n' "$rest" "button left" 'wait-screen "ELIJA SU FRUTA"' "$rest" "touch $x $y 100" \
    'wait-screen "INTRODUCE EL ID DEL CLIENTE POR KEYPAD"' "$rest" "key $client" \
    'wait-screen "Finalizar"' "$rest" "$before" "touch-text \"$option\" 100"
  if [ "$option" = Finalizar ]; then
    printf '%s\n' 'wait-screen "GRACIAS POR SU COMPRA"' "$after" "touch 100 100 100"
  fi
  printf '%s\n' 'wait-screen "RETIRE EL PRODUCTO"' "$rest" "button left"
  if [ "$welcome" = 1 ]; then
    printf '%s\n' 'wait-screen "BASCULA DE AUTOSERVICIO"' "$rest" "touch 100 100 100"
  fi
  printf '%s\n' "$coloque"
}
cells=("40 55" "120 55" "200 55" "280 55" "40 115" "120 115" "200 115" "280 115")

sed '/^quit$/d' "$purchase" >"$dir/steady.script"
printf '%s\n' "$minute" >>"$dir/steady.script"

{
  sed '/^quit$/d' "$purchase"
  for ((n = 0; n < 150; ++n)); do
    line $((n % 4 + 1)) ${cells[n % 8]} Finalizar 0 0
  done
  echo quit
} >"$dir/window.script"

{
  purchase_until "$coloque"
  printf '%s\n' "button left" 'wait-screen "ELIJA SU FRUTA"' stats
  # Each touch below the grid restarts the menu's 3.8 s time-out; the last one runs out.
  for ((n = 0; n < 20; ++n)); do
    printf '%s\n' "wait 3000" "touch 160 200 100"
  done
  printf '%s\n' 'wait-screen "RETIRE EL PRODUCTO" 10000' stats quit
} >"$dir/menu.script"

{
  purchase_until 'wait-screen "RETIRE EL PRODUCTO"'
  printf '%s\n' "$minute"
} >"$dir/retire.script"

{
  purchase_until "$coloque"
  for ((client = 1; client <= 10; ++client)); do
    for ((n = 0; n < 9; ++n)); do
      line "$client" ${cells[n % 8]} Continuar 0 0
    done
    line "$client" ${cells[client % 8]} Finalizar 0 0 stats stats
  done
  echo quit
} >"$dir/ticket.script"

{
  purchase_until "$coloque"
  echo stats
  # Four clients take turns, five lines each; the last four purchases finish them.
  for ((n = 0; n < 20; ++n)); do
    option=Continuar
    [ $n -lt 16 ] || option=Finalizar
    line $((n % 4 + 1)) ${cells[n % 8]} "$option" 2000 $((n >= 16 && n < 19))
  done
  printf '%s\n' stats quit
} >"$dir/shopper.script"

printf '%s\n' "touch 100 100 100" "$coloque" "$minute" >"$dir/loaded.script"

run_sim() {
  /usr/bin/time -f 'peak-rss-kb %M' -o "$dir/rss" \
    "$sim" --unpaced --stats --rtc "$rtc" "$@" "$elf" </dev/null >"$dir/out" 2>"$dir/err"
}

# With a GDB server (--gdb 0 --gdb-wait among the arguments): the board held at reset until
# gdb-multiarch has set a breakpoint on a handler never reached and continued it.
run_sim_gdb() {
  : >"$dir/err" # no port of the run before
  run_sim "$@" &
  sim_pid=$!
  local port=""
  for _ in $(seq 200); do
    port=$(sed -n 's/.*GDB server on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$dir/err")
    [ -n "$port" ] && break
    kill -0 "$sim_pid" 2>/dev/null || break
    sleep 0.05
  done
  local status=1
  if [ -n "$port" ] && timeout 300 gdb-multiarch -nx -batch "$elf" \
    -ex "target remote 127.0.0.1:$port" -ex 'break isr_DABORT_dummy' -ex continue \
    >"$dir/gdb" 2>&1; then
    status=0
  fi
  [ $status -eq 0 ] || kill "$sim_pid" 2>/dev/null # a board GDB did not let go would wait on
  wait "$sim_pid" || status=1
  sim_pid=""
  return $status
}

# "VIRTUAL WALL" of the run just made: the whole run (--stats), or the sum of the periods
# between the stats lines taken in pairs.
whole_run() {
  sed -nE 's/.*: ([0-9.]+) s of virtual time in ([0-9.]+) s of wall time.*/\1 \2/p' "$dir/err"
}
between_stats() {
  grep -ao 'stats: [0-9.]* s virtual, [0-9.]* s wall' "$dir/out" |
    sed -E 's/stats: ([0-9.]+) s virtual, ([0-9.]+) s wall/\1 \2/' |
    awk 'NR % 2 == 1 { v = $1; w = $2 } NR % 2 == 0 { tv += $1 - v; tw += $2 - w }
         END { if (NR >= 2 && NR % 2 == 0) printf "%.3f %.3f\n", tv, tw }'
}

# workload NAME MEASURE RUNNER SIM-ARGUMENTS...: runs it, prints its best line; the peak
# memory of that best run is left in $peak_rss (kB).
workload() {
  local name=$1 measure=$2 runner=$3 best="" figures rss
  shift 3
  for ((run = 1; run <= runs; ++run)); do
    if ! $runner "$@"; then
      echo "bench: $name: run $run failed:" >&2
      head -20 "$dir/err" >&2
      exit 1
    fi
    figures=$($measure)
    if [ -z "$figures" ]; then
      echo "bench: $name: run $run printed no figures" >&2
      exit 1
    fi
    rss=$(sed -n 's/^peak-rss-kb //p' "$dir/rss")
    best=$(printf '%s\n%s %s\n' "$best" "$figures" "$rss" |
      awk 'NF == 3 && $2 > 0 { r = $1 / $2; if (r > best) { best = r; line = $0 } } END { print line }')
  done
  peak_rss=$(awk '{ print $3 }' <<<"$best")
  awk -v name="$name" '{ printf "%s: %.1f times real time (%.2f s virtual in %.3f s)\n", name, $1 / $2, $1, $2 }' <<<"$best"
}

"$sim" --unpaced --rtc "$rtc" --script tools/ready.script --save-state "$dir/ready.state" "$elf" \
  </dev/null >/dev/null 2>"$dir/err" || { cat "$dir/err" >&2; exit 1; }

workload purchase whole_run run_sim --script "$purchase"
workload steady between_stats run_sim --script "$dir/steady.script"
steady_rss=$peak_rss
SDL_VIDEODRIVER=offscreen workload window whole_run run_sim --window --script "$dir/window.script"
workload menu between_stats run_sim --script "$dir/menu.script"
workload retire between_stats run_sim --script "$dir/retire.script"
workload ticket between_stats run_sim --script "$dir/ticket.script"
workload shopper between_stats run_sim --script "$dir/shopper.script"
workload traced between_stats run_sim --trace irq,exceptions,mmio --trace-file "$dir/trace" \
  --script "$dir/steady.script"
workload vcd between_stats run_sim --vcd "$dir/vcd" --script "$dir/steady.script"
workload breakpoint between_stats run_sim_gdb --gdb 0 --gdb-wait --script "$dir/steady.script"
workload loaded between_stats run_sim --load-state "$dir/ready.state" --script "$dir/loaded.script"
awk -v loaded="$peak_rss" -v steady="$steady_rss" \
  'BEGIN { printf "loaded-memory: %.1f MB peak, %.1f MB from power-on\n", loaded / 1024, steady / 1024 }'

# The CPU time (user and system, in clock ticks) of process $1, and the wall time, now.
cpu_and_wall() {
  local stat
  stat=$(cat "/proc/$1/stat") || return 1
  stat=${stat##*) } # past the command's name: the state is field 3
  awk -v wall="$(date +%s.%N)" '{ print $12 + $13, wall }' <<<"$stat"
}
# Paced, with the window: once at "COLOQUE EL PRODUCTO" (three seconds after the run
# starts), the share of a core over idle_seconds of wall time.
printf '%s\n' "touch 100 100 100" "$coloque" "wait $((idle_seconds * 1000 + 60000))" quit \
  >"$dir/idle.script"
SDL_VIDEODRIVER=offscreen "$sim" --window --load-state "$dir/ready.state" \
  --script "$dir/idle.script" "$elf" </dev/null >/dev/null 2>"$dir/err" &
sim_pid=$!
sleep 3
read -r cpu0 wall0 < <(cpu_and_wall "$sim_pid") || { cat "$dir/err" >&2; exit 1; }
sleep "$idle_seconds"
read -r cpu1 wall1 < <(cpu_and_wall "$sim_pid") || { cat "$dir/err" >&2; exit 1; }
kill "$sim_pid"
wait "$sim_pid" 2>/dev/null || true
sim_pid=""
awk -v c0="$cpu0" -v c1="$cpu1" -v w0="$wall0" -v w1="$wall1" -v hz="$(getconf CLK_TCK)" \
  'BEGIN { cpu = (c1 - c0) / hz; printf "idle-window: %.1f %% of a core (%.2f s of CPU in %.1f s)\n", 100 * cpu / (w1 - w0), cpu, w1 - w0 }'
"$engine"
