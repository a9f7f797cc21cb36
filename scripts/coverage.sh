#!/usr/bin/env bash
# The firmware's line coverage over the system tests and the checkout scenarios, each run on
# the virtual board with its coverage followed, rendered as HTML by genhtml. A report, not a
# gate: it fails only when a run fails or nothing can be rendered.
# Usage: scripts/coverage.sh SIM SYSTEM_TESTS OUT [JOBS]
set -euo pipefail
cd "$(dirname "$0")/.."
usage='usage: scripts/coverage.sh SIM SYSTEM_TESTS OUT [JOBS]'
sim=${1:?$usage}
system_tests=${2:?$usage}
out=${3:?$usage}
jobs=${4:-$(nproc)}
info=$out/info
mkdir -p "$info"
rm -f "$info"/*.info # only what an earlier run of this script wrote there

# The system tests in JOBS shards side by side, each test writing its own tracefile.
pids=()
for ((k = 0; k < jobs; k++)); do
  S3CEV40_COVERAGE_DIR=$info GTEST_TOTAL_SHARDS=$jobs GTEST_SHARD_INDEX=$k \
    "$system_tests" --gtest_brief=1 >"$info/shard-$k.log" 2>&1 &
  pids+=($!)
done
status=0
for k in "${!pids[@]}"; do
  wait "${pids[$k]}" || { echo "coverage: system tests shard $k failed:"; tail -20 "$info/shard-$k.log"; status=1; }
done
"$sim" test -j "$jobs" --coverage "$info/scenarios.info" tests/system/scenarios/checkout.scn >"$info/scenarios.log" ||
  { echo "coverage: the scenarios failed:"; tail -20 "$info/scenarios.log"; status=1; }

tracefiles=("$info"/*.info)
genhtml --quiet --demangle-cpp --title "fruta.elf on the virtual board" -o "$out" "${tracefiles[@]}" \
  >"$info/genhtml.log"
# The whole, then the application and the drivers on their own.
lcov --quiet $(printf -- '-a %s ' "${tracefiles[@]}") -o "$info/all.total" >/dev/null
for part in proyecto BSP; do
  lcov --quiet --extract "$info/all.total" "*/$part/*" -o "$info/$part.total" >/dev/null
  echo "coverage of $part/:"
  lcov --summary "$info/$part.total" 2>&1 | grep -E '^ +(lines|functions)'
done
echo "coverage of the whole firmware:"
lcov --summary "$info/all.total" 2>&1 | grep -E '^ +(lines|functions)'
echo "coverage: open $out/index.html"
exit $status
