#!/bin/bash
# Builds the benchmarks in release mode, runs every benchmark in every build
# of the message classes in turn for several rounds, times the command-line
# tool on the same stream file, and prints the table of ratios.
#
# usage: benchmarks/run.sh [BUILD_DIR]     (default build/bench)
#   QARN_BENCH_ROUNDS       rounds over all builds (default 5)
#   QARN_BENCH_REPETITIONS  repetitions of each benchmark per round (default 3)
#   QARN_BENCH_MIN_TIME     seconds each repetition runs at least (default 0.2)
#   QARN_STREAM_MIB         size of the stream file for the tool (default 1024)
#   QARN_BENCH_FILTER       regular expression: run only the benchmarks it matches
#   QARN_BENCH_BUILDS       builds to run (default "bench stock o2 lto")
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath -m "${1:-$repo/build/bench}")"
rounds="${QARN_BENCH_ROUNDS:-5}"
repetitions="${QARN_BENCH_REPETITIONS:-3}"
min_time="${QARN_BENCH_MIN_TIME:-0.2}"
stream_mib="${QARN_STREAM_MIB:-1024}"
filter="${QARN_BENCH_FILTER:-.}"
read -r -a builds <<<"${QARN_BENCH_BUILDS:-bench stock o2 lto}"
bin="$build/benchmarks"
results="$bin/results"

cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DQARN_BENCHMARKS=ON -DQARN_BENCHMARK_VARIANTS=ON >/dev/null
targets=(qarn_bench qarn_bench_stock qarn_bench_o2 qarn_bench_lto qarn_write_stream)
tool=""
if cmake --build "$build" --target help | grep -w qarnmsg >/dev/null; then
  targets+=(qarnmsg)
fi
cmake --build "$build" -j2 --target "${targets[@]}" >/dev/null
if [[ " ${targets[*]} " == *" qarnmsg "* ]]; then
  tool="$(find "$build" -type f -name qarnmsg -perm -u+x | head -n 1)"
fi

rm -rf "$results"
mkdir -p "$results"
stream_file="$bin/stream.$stream_mib.bin"
small_file="$bin/stream.1.bin"
[[ -f "$stream_file" ]] || "$bin/qarn_write_stream" "$stream_file" "$stream_mib"
[[ -f "$small_file" ]] || "$bin/qarn_write_stream" "$small_file" 1
stat -c %s "$stream_file" >"$results/stream_file.size"

# Each benchmark runs in every build in turn before the next one starts, so
# that the builds compared see the same load on the machine.
mapfile -t shipped_names < <("$bin/qarn_bench" --benchmark_list_tests \
  --benchmark_filter="$filter" --stream_file="$stream_file")
for round in $(seq 1 "$rounds"); do
  echo "round $round of $rounds" >&2
  index=0
  for name in "${shipped_names[@]}"; do
    index=$((index + 1))
    for variant in "${builds[@]}"; do
      exe="$bin/qarn_bench"
      extra=(--stream_file="$stream_file")
      if [[ "$variant" != bench ]]; then
        exe="$bin/qarn_bench_$variant"
        extra=()
        [[ "$name" == stream_file/* ]] && continue
      fi
      "$exe" --benchmark_filter="^$name\$" \
        --benchmark_repetitions="$repetitions" --benchmark_min_time="$min_time" \
        --benchmark_out="$results/$variant.$round.$index.json" --benchmark_out_format=json \
        "${extra[@]}" >/dev/null 2>&1
    done
    if [[ -n "$tool" && "$name" == stream_file/* ]]; then
      /usr/bin/time -v -o "$results/tool.large.$round.time" \
        "$tool" check --delimited Command "$stream_file" >/dev/null
    fi
  done
done
if [[ -n "$tool" ]]; then
  # Memory of the tool on a small stream, and on the large one from a pipe,
  # where it cannot map the file.
  /usr/bin/time -v -o "$results/tool.small.time" \
    "$tool" check --delimited Command "$small_file" >/dev/null
  cat "$stream_file" | /usr/bin/time -v -o "$results/tool.piped.time" \
    "$tool" check --delimited Command - >/dev/null
fi

echo "Results in $results" >&2
echo "Machine code of the shipped library against the build without the plugin"
/usr/bin/python3 "$repo/benchmarks/code_diff.py" "$build/library/libqarnmessages.so" \
  "$bin/libqarnmessages_stock.so"
echo
/usr/bin/python3 "$repo/benchmarks/ratios.py" "$results"
