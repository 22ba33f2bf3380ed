#!/bin/bash
# Writes the record of the C++ example to OUT: the example prints the System
# as text, qarnmsg encodes it, and the size must be the one the example
# reports for its own bytes.
# Usage: cpp_record.sh CPP_EXAMPLE QARNMSG OUT
set -euo pipefail
cpp_example=$1
qarnmsg=$2
out=$3

printed=$("$cpp_example")
grep -v '^size:' <<<"$printed" | "$qarnmsg" encode System -o "$out"
reported=$(sed -n 's/^size: \([0-9]*\) bytes$/\1/p' <<<"$printed")
written=$(stat -c %s "$out")
if [[ "$reported" != "$written" ]]; then
  echo "cpp_record.sh: the example reports $reported bytes, the record has $written" >&2
  exit 1
fi
