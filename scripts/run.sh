#!/usr/bin/env bash
# `make run`: the terminal on the virtual board, headless. The serial console is this
# terminal: the banner and the date prompts appear here and what is typed goes to the board.
#   scripts/run.sh SIM FRUTA_ELF [more s3cev40-sim options]
set -euo pipefail

sim=$1
elf=$2
shift 2

cat >&2 <<TEXT
Virtual S3CEV40 board: the serial console is this terminal (Ctrl-] ends the run).
The board's LCD, keypad, touch screen and push buttons have no window yet.
TEXT
exec "$sim" "$@" "$elf"
