#!/usr/bin/env bash
# Runs one fuzz target: first every input of its corpus (the seeds and the crashers found
# before, which must all pass), then new inputs as long as the flags say (-runs=N or
# -max_total_time=S, with -seed=N for a run that repeats itself). New inputs that reach
# further go to WORK/corpus, a crasher to WORK/ (crash-*, timeout-*, leak-*, oom-*); the
# corpus in the repository is only read. Ends non-zero on a crash, printing its report.
#   fuzz.sh [--fresh] FUZZER CORPUS WORK [LIBFUZZER FLAG]...
# --fresh starts WORK empty, so that a run with a fixed seed always runs the same inputs.
# A target's own flags, if it has any, are in tests/fuzz/NAME.flags (NAME: its corpus's name),
# one a line; flags given here come after them and win.
set -euo pipefail
fresh=0
if [ "${1:-}" = --fresh ]; then
    fresh=1
    shift
fi
fuzzer=$1 corpus=$2 work=$3
shift 3
if [ ! -x "$fuzzer" ]; then
    echo "$fuzzer is not built: run make build-fuzz" >&2
    exit 1
fi
target_flags=()
flags_file="$(dirname "$0")/$(basename "$corpus").flags"
[ ! -f "$flags_file" ] || mapfile -t target_flags < <(grep -vE '^(#|$)' "$flags_file")
[ "$fresh" -eq 0 ] || rm -rf "$work"
mkdir -p "$work/corpus"
# An input that takes longer than a second, or a run that needs more than 2 GiB, is a fault.
status=0
"$fuzzer" -timeout=1 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/" \
    "${target_flags[@]}" "$@" \
    "$work/corpus" "$corpus" 2>"$work/log" || status=$?
if [ "$status" -ne 0 ]; then
    cat "$work/log"
    echo "$(basename "$fuzzer"): FAILED; the input is in $work/ (add it to $corpus once mended)"
else
    echo "$(basename "$fuzzer"): $(grep -E '^Done' "$work/log"), $(ls "$corpus" | wc -l) corpus inputs replayed, no crash"
fi
exit "$status"
