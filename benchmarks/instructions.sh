#!/bin/bash
# Counts under callgrind the instructions that each workload of the benchmark
# suite executes, in the shipped library and in the build without the
# plugin, and prints their ratios. Counts do not depend on the machine's
# load, so this resolves differences far below the timing noise of run.sh.
#
# usage: benchmarks/instructions.sh [BUILD_DIR]     (default build/bench)
#   QARN_INSTRUCTION_RUNS   runs of each workload (default 3)
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath -m "${1:-$repo/build/bench}")"
runs="${QARN_INSTRUCTION_RUNS:-3}"
bin="$build/benchmarks"
results="$bin/instructions"

if ! command -v valgrind >/dev/null; then
  echo "instructions.sh: needs valgrind (apt-get install valgrind)" >&2
  exit 1
fi
cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQARN_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j2 --target qarn_instruction_counts qarn_instruction_counts_stock >/dev/null

rm -rf "$results"
mkdir -p "$results"
# The two builds of each workload run side by side, one per core.
for workload in $("$bin/qarn_instruction_counts"); do
  echo "counting $workload" >&2
  for variant in shipped stock; do
    exe="$bin/qarn_instruction_counts"
    [[ "$variant" == stock ]] && exe="$bin/qarn_instruction_counts_stock"
    valgrind --tool=callgrind --toggle-collect='qarn::bench::MeasuredRuns*' \
      --callgrind-out-file="$results/$variant.${workload//\//.}.out" \
      "$exe" "$workload" "$runs" 2>"$results/$variant.${workload//\//.}.log" &
  done
  wait
done
/usr/bin/python3 "$repo/benchmarks/instruction_ratios.py" "$results" "$runs"
