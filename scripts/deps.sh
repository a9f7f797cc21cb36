#!/usr/bin/env bash
# Installs the Debian packages the project builds and runs with, when they are missing.
# As root it installs them; otherwise it prints the one apt-get line to run. Then the npm
# packages of package-lock.json (the page's terminal component, the browser tests' automation)
# into node_modules, when it does not hold them yet.
set -euo pipefail

packages=(
  cmake g++ make
  gcc-arm-none-eabi libstdc++-arm-none-eabi-newlib libnewlib-arm-none-eabi binutils-arm-none-eabi
  googletest libgtest-dev
  libunicorn-dev libelf-dev libdw-dev libpng-dev libsdl2-dev zlib1g-dev lcov
  gdb-multiarch xvfb xauth libxml2-utils
  socat picocom tmux sigrok-cli time
  cppcheck clang-format
  clang-14 libclang-rt-14-dev
  chromium python3-websockets
)
# Node.js and npm: Debian's, unless a Node.js with its own npm is there already.
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq || true
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
  else
    echo "Missing packages. Run:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
fi

# npm ci installs exactly the locked versions, checked against their hashes; it runs again
# only when the lock file changed since.
cd "$(dirname "$0")/.."
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
