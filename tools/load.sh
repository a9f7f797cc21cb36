#!/usr/bin/env bash
# Loads fruta.elf and the two pictures into a board through a GDB server and starts it.
#   tools/load.sh [HOST:PORT] [ELF]
# HOST:PORT defaults to localhost:1234 (the virtual board's --gdb 1234); a JTAG GDB server
# such as OpenOCD listens on localhost:3333. Further GDB commands can follow a "--":
#   tools/load.sh localhost:1234 build/target/fruta.elf -- -ex 'break main'
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
remote="${1:-localhost:1234}"
elf="${2:-$root/build/target/fruta.elf}"
shift $(( $# < 2 ? $# : 2 ))
[ "${1:-}" = "--" ] && shift

cd "$root"
exec gdb-multiarch -q "$elf" -ex "target remote $remote" "$@" -x tools/load.gdb
