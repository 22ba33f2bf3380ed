#!/bin/bash
# Times qarnmsg encode against its references, each in a process of its own
# (whole-process CPU time and peak memory from /usr/bin/time -v), and prints
# the ratios. For doubles, an integer mesh, the mesh's integer lists alone
# and a tree of commands, from the text and the JSON the tool's decode writes:
#   text:  qarnmsg encode / protoc --encode / a std::from_chars loop over the
#          same numbers (qarn_reference_printers from-chars)
#   JSON:  qarnmsg encode --json / the runtime's JsonStringToMessage and
#          SerializeToString (qarn_reference_printers json-encode) / the loop
# benchmarks/run.sh runs it after the decode ratios; alone:
#
# usage: benchmarks/encode_ratios.sh BUILD_DIR [RESULTS_DIR]
#   BUILD_DIR has qarnmsg, qarn_write_records and qarn_reference_printers built
#   (e.g. build/release); RESULTS_DIR defaults to BUILD_DIR/benchmarks/results/encode
#   QARN_TOOL_ROUNDS   rounds (default 3)
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath "$1")"
bin="$build/benchmarks"
results="$(realpath -m "${2:-$bin/results/encode}")"
rounds="${QARN_TOOL_ROUNDS:-3}"
tool="$build/tools/qarnmsg/qarnmsg"
records="$bin/records"

source "$repo/benchmarks/timed.sh"

rm -rf "$results"
mkdir -p "$results" "$records"
declare -A types=([bulk]=Vector64 [mesh]=Topology [lists]=Topology [tree]=System)
kinds=(bulk mesh lists tree)
for kind in "${kinds[@]}"; do
  type="${types[$kind]}"
  [[ -f "$records/$kind.bin" ]] || "$bin/qarn_write_records" "$kind" "$records/$kind.bin"
  [[ -f "$records/$kind.txt" ]] || "$tool" decode "$type" "$records/$kind.bin" -o "$records/$kind.txt"
  [[ -f "$records/$kind.json" ]] || "$tool" decode "$type" "$records/$kind.bin" --json -o "$records/$kind.json"
  stat -c %s "$records/$kind.bin" >"$results/$kind.size"
done
for round in $(seq 1 "$rounds"); do
  echo "encode round $round of $rounds" >&2
  for kind in "${kinds[@]}"; do
    type="${types[$kind]}"
    timed "$round.$kind.text.protoc" protoc --encode="Messages.$type" -I "$repo" concept.proto <"$records/$kind.txt"
    timed "$round.$kind.text.tool" "$tool" encode "$type" "$records/$kind.txt" -o /dev/null
    timed "$round.$kind.text.loop" "$bin/qarn_reference_printers" from-chars "$type" "$records/$kind.txt"
    timed "$round.$kind.json.runtime" "$bin/qarn_reference_printers" json-encode "$type" "$records/$kind.json"
    timed "$round.$kind.json.tool" "$tool" encode "$type" "$records/$kind.json" --json -o /dev/null
    timed "$round.$kind.json.loop" "$bin/qarn_reference_printers" from-chars "$type" "$records/$kind.json"
  done
done
/usr/bin/python3 "$repo/benchmarks/encode_ratios.py" "$results"
