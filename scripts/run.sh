#!/usr/bin/env bash
# `make run`: the terminal on the virtual board, in a window when a display is available and
# headless otherwise. The serial console is this terminal: the banner and the date prompts
# appear here and what is typed goes to the board.
#   scripts/run.sh SIM FRUTA_ELF [more s3cev40-sim options]
set -euo pipefail

sim=$1
elf=$2
shift 2

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  cat >&2 <<TEXT
Virtual S3CEV40 board in a window (F1 there lists the keys; closing it ends the run).
The serial console is this terminal (Ctrl-] ends the run).
TEXT
  exec "$sim" --window "$@" "$elf"
fi

cat >&2 <<TEXT
No display (neither DISPLAY nor WAYLAND_DISPLAY is set): the virtual S3CEV40 board runs
headless, without its window. The serial console is this terminal (Ctrl-] ends the run).
To touch the screen and press keys and buttons without a window, run instead
  $sim --monitor --serial pty
and type control commands (touch X Y 100, key 3, button left, ...; see --help).
TEXT
exec "$sim" "$@" "$elf"
