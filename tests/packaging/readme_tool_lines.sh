#!/bin/bash
# Runs README's qarnmsg lines as written, from a folder whose build/release
# is this build tree, as a user runs them from the repository after the
# first command.
# Usage: readme_tool_lines.sh README BUILD_DIR
set -euo pipefail
readme=$1
build_dir=$2

lines=$(awk '/^## Command-line tool/ {section = 1} section && /^```sh$/ {block = 1; next}
             block && /^```$/ {exit} block {print}' "$readme")
[[ -n "$lines" ]] || { echo "no sh block under README's Command-line tool"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/build"
ln -s "$build_dir" "$work/build/release"
cd "$work"
PATH=/usr/bin:/bin bash -euo pipefail -c "$lines"
echo "README's qarnmsg lines ran: $(stat -c %s system.bin) bytes in system.bin"
