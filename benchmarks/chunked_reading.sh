#!/bin/bash
# Times qarnmsg reading chunked records against the same records plain: decode
# to text and JSON and check, per byte, whole processes (CPU time and peak
# memory from /usr/bin/time -v), each pair one right after the other in each
# round; then, once, decode and check of a chunked mesh beyond the runtime's
# 2 GiB. Prints the ratios (benchmarks/chunked_ratios.py).
#
# usage: benchmarks/chunked_reading.sh [BUILD_DIR]   (default build/release)
#   QARN_CHUNKED_MIB        size of the doubles and the mesh (default 1024)
#   QARN_CHUNKED_LARGE_MIB  size of the chunked mesh past 2 GiB (default 2560;
#                           0 skips it)
#   QARN_CHUNKED_ROUNDS     rounds (default 3)
# The records are written once into BUILD_DIR/benchmarks/records and kept.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath -m "${1:-$repo/build/release}")"
mib="${QARN_CHUNKED_MIB:-1024}"
large_mib="${QARN_CHUNKED_LARGE_MIB:-2560}"
rounds="${QARN_CHUNKED_ROUNDS:-3}"
cmake --build "$build" -j3 --target qarnmsg qarn_write_records >/dev/null
tool="$(find "$build/tools" -type f -name qarnmsg -perm -u+x | head -n 1)"
writer="$build/benchmarks/qarn_write_records"
records="$build/benchmarks/records"
results="$build/benchmarks/results/chunked"
rm -rf "$results"
mkdir -p "$records" "$results"

source "$repo/benchmarks/timed.sh"

declare -A types=([bulk]=Vector64 [mesh]=Topology)
for kind in bulk mesh; do
  plain="$records/large-$kind.$mib.bin"
  chunked="$records/chunked-$kind.$mib.bin"
  [[ -f "$plain" ]] || "$writer" "large-$kind" "$plain" "$mib"
  [[ -f "$chunked" ]] || "$writer" "chunked-$kind" "$chunked" "$mib"
  stat -c %s "$plain" >"$results/$kind.plain.size"
  stat -c %s "$chunked" >"$results/$kind.chunked.size"
done
for round in $(seq 1 "$rounds"); do
  echo "round $round of $rounds" >&2
  for kind in bulk mesh; do
    type="${types[$kind]}"
    plain="$records/large-$kind.$mib.bin"
    chunked="$records/chunked-$kind.$mib.bin"
    timed "$round.$kind.text.plain" "$tool" decode "$type" "$plain" -o /dev/null
    timed "$round.$kind.text.chunked" "$tool" decode "$type" "$chunked" --chunked -o /dev/null
    timed "$round.$kind.json.plain" "$tool" decode "$type" "$plain" --json -o /dev/null
    timed "$round.$kind.json.chunked" "$tool" decode "$type" "$chunked" --chunked --json -o /dev/null
    timed "$round.$kind.check.plain" "$tool" check "$type" "$plain"
    timed "$round.$kind.check.chunked" "$tool" check "$type" "$chunked" --chunked
  done
done
if [[ "$large_mib" != 0 ]]; then
  large="$records/chunked-mesh.$large_mib.bin"
  [[ -f "$large" ]] || "$writer" chunked-mesh "$large" "$large_mib"
  stat -c %s "$large" >"$results/large.chunked.size"
  echo "decode and check of the $large_mib MiB chunked mesh" >&2
  timed large.text.chunked "$tool" decode Topology "$large" --chunked -o /dev/null
  timed large.check.chunked "$tool" check Topology "$large" --chunked
fi
/usr/bin/python3 "$repo/benchmarks/chunked_ratios.py" "$results"
