#!/bin/bash
# Builds the benchmarks in release mode, runs every build of the message
# classes in turn for several rounds, times the command-line tool on the same
# stream file, and prints the table of ratios.
#
# usage: benchmarks/run.sh [BUILD_DIR]     (default build/bench)
#   QARN_BENCH_ROUNDS       rounds over all builds (default 2)
#   QARN_BENCH_REPETITIONS  repetitions of each benchmark per round (default 5)
#   QARN_BENCH_MIN_TIME     seconds each repetition runs at least (default 0.2)
#   QARN_STREAM_MIB         size of the stream file for the tool (default 1024)
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath -m "${1:-$repo/build/bench}")"
rounds="${QARN_BENCH_ROUNDS:-2}"
repetitions="${QARN_BENCH_REPETITIONS:-5}"
min_time="${QARN_BENCH_MIN_TIME:-0.2}"
stream_mib="${QARN_STREAM_MIB:-1024}"
bin="$build/benchmarks"
results="$bin/results"

cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DQARN_BENCHMARKS=ON -DQARN_BENCHMARK_VARIANTS=ON >/dev/null
targets=(qarn_bench qarn_bench_stock qarn_bench_o2 qarn_bench_lto qarn_write_stream)
tool=""
if cmake --build "$build" --target help | grep -qw qarnmsg; then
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

for round in $(seq 1 "$rounds"); do
  for variant in bench stock o2 lto; do
    exe="$bin/qarn_bench"
    extra=(--stream_file="$stream_file")
    if [[ "$variant" != bench ]]; then
      exe="$bin/qarn_bench_$variant"
      extra=()
    fi
    echo "round $round of $rounds: $variant" >&2
    "$exe" --benchmark_repetitions="$repetitions" --benchmark_min_time="$min_time" \
      --benchmark_out="$results/$variant.$round.json" --benchmark_out_format=json \
      "${extra[@]}" >/dev/null
  done
  if [[ -n "$tool" ]]; then
    for run in 1 2 3; do
      /usr/bin/time -v -o "$results/tool.large.$round.$run.time" \
        "$tool" check --delimited Command "$stream_file" >/dev/null
    done
    /usr/bin/time -v -o "$results/tool.small.$round.time" \
      "$tool" check --delimited Command "$small_file" >/dev/null
  fi
done

echo "Results in $results" >&2
echo "Machine code of the shipped library against the build without the plugin"
/usr/bin/python3 "$repo/benchmarks/code_diff.py" "$build/library/libqarnmessages.so" \
  "$bin/libqarnmessages_stock.so"
echo
/usr/bin/python3 "$repo/benchmarks/ratios.py" "$results"
