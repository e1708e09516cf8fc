#!/usr/bin/env bash
# Fuzzes one target for a fixed time from its seed corpus and regression inputs:
#   run-fuzz.sh <target> <seconds> <run folder> <corpus folder> [<regression folder>]
# The run folder gets a fresh working corpus (what the run adds), the crash, leak, timeout or
# out-of-memory input if one is found, and the log. The test fails on any such finding; the
# last lines say how many inputs ran.
# An input gets 5 s: the slowest seed or regression input takes 0.15 s under ASan, and the largest
# sound image an input of the corpus's size can inflate to about 2 s on a loaded machine, so an
# input slower than that is a parse whose cost does not follow its content, and a finding.
set -uo pipefail
target=$1 seconds=$2 run=$3
shift 3
rm -rf "$run"
mkdir -p "$run/work" "$run/findings"
inputs=()
for folder in "$@"; do
    [[ -d $folder ]] && inputs+=("$folder")
done
"$target" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2560 -print_final_stats=1 \
    -artifact_prefix="$run/findings/" "$run/work" "${inputs[@]}" >"$run/fuzz.log" 2>&1
status=$?
runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$run/fuzz.log" | tail -1 | grep -o '[0-9]*$')
echo "${runs:-0}" >"$run/executions"
if [[ $status -ne 0 ]]; then
    tail -60 "$run/fuzz.log"
    echo "finding kept in $run/findings/ (log $run/fuzz.log)"
    exit 1
fi
grep -E '^#[0-9]+ +DONE' "$run/fuzz.log" | tail -1
echo "$(basename "$target"): ${runs:-0} inputs in ${seconds} s, no finding"
