#!/usr/bin/env bash
# Redraws assets/pp.bmp and assets/frutas.bmp from wallpapers.cpp (run from anywhere).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset host >/dev/null
cmake --build --preset host --target regenerate-wallpapers
