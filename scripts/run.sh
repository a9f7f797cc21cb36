#!/usr/bin/env bash
# `make run`: the terminal on the virtual board, in a window when a display is available and
# headless otherwise. The serial console is this terminal: the banner and the date prompts
# appear here and what is typed goes to the board.
#   scripts/run.sh SIM FRUTA_ELF [--ready] [--web 1|[ADDR:]PORT] [more s3cev40-sim options]
set -euo pipefail

sim=$1
elf=$2
shift 2

ready=
web=
[ "${1:-}" = "--ready" ] && { ready=1; shift; }
[ "${1:-}" = "--web" ] && { web=$2; shift 2; }

# --ready: start at the welcome picture, calibrated and with the date entered, the clock set
# from the host. The state is made once per build of the firmware, by tools/ready.script.
if [ -n "$ready" ]; then
  state=$(dirname "$sim")/ready.state
  if [ ! -f "$state" ] || [ "$elf" -nt "$state" ]; then
    script=$(dirname "$0")/../tools/ready.script
    "$sim" --unpaced --rtc "2026-12-22 10:12:34" --script "$script" --save-state "$state" \
      "$elf" >/dev/null
  fi
  set -- --load-state "$state" --rtc now "$@"
fi

# --web 1|[ADDR:]PORT: the board's page in a browser (1: on 127.0.0.1:8080), the serial
# console here too.
if [ -n "$web" ]; then
  [ "$web" = 1 ] && web=8080
  echo "The virtual S3CEV40 board in the browser; its console is this terminal (Ctrl-] ends the run)." >&2
  exec "$sim" --web "$web" "$@" "$elf"
fi

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  cat >&2 <<TEXT
Virtual S3CEV40 board in a window (F1 there lists the keys; closing it ends the run).
The serial console is this terminal (Ctrl-] ends the run).
TEXT
  exec "$sim" --window "$@" "$elf"
fi

cat >&2 <<TEXT
No display (neither DISPLAY nor WAYLAND_DISPLAY is set): the virtual S3CEV40 board runs
headless, without its window, driven from this terminal by control commands, one a line:
  touch X Y 150        a touch at screen pixel (X, Y), 150 ms: the calibration's prompt
                       wants a short one (touch 160 120 50), then its marks come at 2 2,
                       316 236 and 160 120; the welcome picture, touch 100 100 100
  button left          a push button (puts a weight on the scale, or takes it off)
  touch 40 55 100      the fruit menu's cells: x 40, 120, 200, 280 on y 55 and 115 (it
                       gives up after about 4 s)
  key 3                keypad key 3 (the client number)
  touch-text "Finalizar"  a touch on a text the screen shows (Continuar, Cancelar)
  type "22\n"          bytes for the serial console (the date and time entry)
  screen               the texts on the screen; screenshot FILE.png, leds, segments
Ctrl-] or quit ends the run (the README has a whole purchase).
The board's console output is shown here. For the console in a terminal program of its own,
run instead: $sim --monitor --serial pty
TEXT
exec "$sim" --monitor "$@" "$elf"
