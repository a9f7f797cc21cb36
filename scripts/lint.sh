#!/usr/bin/env bash
# Static analysis of the firmware, the virtual board and the tests (host build's compile
# database), with cppcheck: any finding fails.
set -euo pipefail
cd "$(dirname "$0")/.."
db=build/host/compile_commands.json
[ -f "$db" ] || { echo "lint: run 'make build' first ($db is missing)" >&2; exit 1; }
cppcheck --project="$db" --library=googletest \
  --enable=warning,performance,portability --inline-suppr \
  --suppress='*:/usr/*' --suppress='*:*/build/*' \
  --error-exitcode=1 -q -j8
echo "lint: no findings"
