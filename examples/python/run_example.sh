#!/bin/bash
# Runs the Python example with Debian's python3 and the build tree's modules;
# the record it builds must be byte-identical to the C++ example's.
# Usage: run_example.sh CPP_EXAMPLE QARNMSG MODULES_DIR
set -euo pipefail
cpp_example=$1
qarnmsg=$2
modules_dir=$3
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bash "$here/../cpp_record.sh" "$cpp_example" "$qarnmsg" "$work/cpp.bin"
PYTHONPATH="$modules_dir" /usr/bin/python3 "$here/typical_system.py" "$work/python.bin"
cmp "$work/cpp.bin" "$work/python.bin"
echo "python: the same $(stat -c %s "$work/python.bin") bytes as the C++ example"
