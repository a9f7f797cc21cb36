#!/usr/bin/env bash
# Installs the Debian packages the project builds and runs with, when they are missing.
# As root it installs them; otherwise it prints the one apt-get line to run.
set -euo pipefail

packages=(
  cmake g++ make
  gcc-arm-none-eabi libstdc++-arm-none-eabi-newlib libnewlib-arm-none-eabi binutils-arm-none-eabi
  googletest libgtest-dev
  libunicorn-dev libelf-dev libdw-dev libpng-dev libsdl2-dev zlib1g-dev lcov
  gdb-multiarch xvfb xauth libxml2-utils
  socat picocom tmux sigrok-cli
  cppcheck clang-format
  clang-14 libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq || true
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "Missing packages. Run:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
