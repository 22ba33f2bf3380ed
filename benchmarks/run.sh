#!/bin/bash
# Builds the benchmarks in release mode, runs every benchmark in every build
# of the message classes in turn for several rounds, times the command-line
# tool on the same stream file, and prints the table of ratios. Then, unless
# QARN_BENCH_TOOL=0, times qarnmsg decode, encode and check against protoc and
# the runtime's printers and read loop in a process of their own (whole-process
# CPU time and peak memory from /usr/bin/time -v), and prints those ratios;
# benchmarks/encode_ratios.sh gives encode's, benchmarks/decode_ratios.sh
# decode's against a to_chars loop in process.
#
# usage: benchmarks/run.sh [BUILD_DIR]     (default build/bench)
#   QARN_BENCH_ROUNDS       rounds over all builds (default 5)
#   QARN_BENCH_REPETITIONS  repetitions of each benchmark per round (default 3)
#   QARN_BENCH_MIN_TIME     seconds each repetition runs at least (default 0.2)
#   QARN_STREAM_MIB         size of the stream file for the tool (default 1024)
#   QARN_BENCH_FILTER       regular expression: run only the benchmarks it matches
#   QARN_BENCH_BUILDS       builds to run (default "bench stock o2 lto")
#   QARN_BENCH_TOOL         1 (default) or 0: the tool against protoc and the runtime
#   QARN_TOOL_ROUNDS        rounds of the tool's part (default 3)
#   QARN_LARGE_RECORD_MIB   size of the large mesh whose decode memory is measured
#                           once per run (default 1024; 0 skips it)
#   QARN_DECODE_STREAM_MIB  size of the stream that decode --delimited reads (default 16)
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath -m "${1:-$repo/build/bench}")"
rounds="${QARN_BENCH_ROUNDS:-5}"
repetitions="${QARN_BENCH_REPETITIONS:-3}"
min_time="${QARN_BENCH_MIN_TIME:-0.2}"
stream_mib="${QARN_STREAM_MIB:-1024}"
filter="${QARN_BENCH_FILTER:-.}"
read -r -a builds <<<"${QARN_BENCH_BUILDS:-bench stock o2 lto}"
bench_tool="${QARN_BENCH_TOOL:-1}"
tool_rounds="${QARN_TOOL_ROUNDS:-3}"
large_mib="${QARN_LARGE_RECORD_MIB:-1024}"
decode_stream_mib="${QARN_DECODE_STREAM_MIB:-16}"
bin="$build/benchmarks"
results="$bin/results"

cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DQARN_BUILD_BENCHMARKS=ON -DQARN_BENCHMARK_VARIANTS=ON >/dev/null
targets=(qarn_bench qarn_bench_stock qarn_bench_o2 qarn_bench_lto qarn_write_stream
  qarn_write_records qarn_reference_printers)
tool=""
if cmake --build "$build" --target help | grep -w qarnmsg >/dev/null; then
  targets+=(qarnmsg qarn_bench_decode)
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

source "$repo/benchmarks/timed.sh"

if [[ -n "$tool" && "$bench_tool" != 0 ]]; then
  records="$bin/records"
  mkdir -p "$records" "$results/cli"
  for kind in bulk mesh tree; do
    [[ -f "$records/$kind.bin" ]] || "$bin/qarn_write_records" "$kind" "$records/$kind.bin"
  done
  [[ -f "$records/mesh.txt" ]] || "$bin/qarn_write_records" mesh-text "$records/mesh.txt"
  decode_stream="$bin/stream.$decode_stream_mib.bin"
  [[ -f "$decode_stream" ]] || "$bin/qarn_write_stream" "$decode_stream" "$decode_stream_mib"
  declare -A types=([bulk]=Vector64 [mesh]=Topology [tree]=System)
  for round in $(seq 1 "$tool_rounds"); do
    echo "tool round $round of $tool_rounds" >&2
    for kind in bulk mesh tree; do
      type="${types[$kind]}"
      file="$records/$kind.bin"
      timed "cli/$round.$kind.text.protoc" \
        protoc --decode="Messages.$type" -I "$repo" concept.proto <"$file"
      timed "cli/$round.$kind.text.runtime" "$bin/qarn_reference_printers" text "$type" "$file"
      timed "cli/$round.$kind.text.tool" "$tool" decode "$type" "$file" -o /dev/null
      timed "cli/$round.$kind.json.runtime" "$bin/qarn_reference_printers" json "$type" "$file"
      timed "cli/$round.$kind.json.tool" "$tool" decode "$type" "$file" --json -o /dev/null
    done
    timed "cli/$round.mesh.encode.protoc" \
      protoc --encode=Messages.Topology -I "$repo" concept.proto <"$records/mesh.txt"
    timed "cli/$round.mesh.encode.tool" "$tool" encode Topology "$records/mesh.txt" -o /dev/null
    timed "cli/$round.stream.check.runtime" \
      "$bin/qarn_reference_printers" check-delimited Command "$stream_file"
    timed "cli/$round.stream.check.tool" "$tool" check --delimited Command "$stream_file"
    for format in text json; do
      timed "cli/$round.stream.$format.runtime" \
        "$bin/qarn_reference_printers" "$format-delimited" Command "$decode_stream"
      timed "cli/$round.stream.$format.tool" \
        "$tool" decode --delimited "--$format" Command "$decode_stream" -o /dev/null
    done
  done
  if [[ "$large_mib" != 0 ]]; then
    large="$records/large-mesh.$large_mib.bin"
    [[ -f "$large" ]] || "$bin/qarn_write_records" large-mesh "$large" "$large_mib"
    stat -c %s "$large" >"$results/cli/large.size"
    echo "decode of the $large_mib MiB mesh" >&2
    timed cli/large.text.tool "$tool" decode Topology "$large" -o /dev/null
    timed cli/large.json.tool "$tool" decode Topology "$large" --json -o /dev/null
  fi
  QARN_TOOL_ROUNDS="$tool_rounds" bash "$repo/benchmarks/encode_ratios.sh" "$build" "$results/encode" \
    >"$results/encode.txt"
  bash "$repo/benchmarks/decode_ratios.sh" "$build" >"$results/decode.txt"
fi

echo "Results in $results" >&2
echo "Machine code of the shipped library against the build without the plugin"
/usr/bin/python3 "$repo/benchmarks/code_diff.py" "$build/library/libqarnmessages.so" \
  "$bin/libqarnmessages_stock.so"
echo
if compgen -G "$results/*.json" >/dev/null; then
  /usr/bin/python3 "$repo/benchmarks/ratios.py" "$results"
fi
if [[ -d "$results/cli" ]]; then
  /usr/bin/python3 "$repo/benchmarks/tool_ratios.py" "$results/cli"
fi
for part in encode decode; do
  if [[ -f "$results/$part.txt" ]]; then
    cat "$results/$part.txt"
  fi
done
