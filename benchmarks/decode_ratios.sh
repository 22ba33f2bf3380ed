#!/bin/bash
# qarnmsg's decode to text against the to_chars loop that writes the same
# text, and against the runtime's parse of the record plus that loop, in one
# process with the benchmarks interleaved at random; prints the ratios.
#   bash benchmarks/decode_ratios.sh BUILD_DIR  (after building qarn_bench_decode there)
set -euo pipefail
build="${1:?usage: decode_ratios.sh BUILD_DIR}"
here="$(dirname "$0")"
results="$(mktemp)"
trap 'rm -f "$results"' EXIT
"$build/benchmarks/qarn_bench_decode" --benchmark_repetitions="${QARN_DECODE_ROUNDS:-7}" \
  --benchmark_enable_random_interleaving=true --benchmark_format=json > "$results"
/usr/bin/python3 "$here/decode_ratios.py" "$results"
