#!/bin/bash
# README's build-tree Python command, as written there, against this build
# tree: it imports the modules and the metadata from the one folder.
# Usage: readme_python.sh README BUILD_DIR VERSION
set -euo pipefail
readme=$1
build_dir=$2
version=$3

# The first sh block after the paragraph that starts "From Python".
command=$(awk '/^From Python/ { found = 1 }
               found && /^```sh$/ { inside = 1; next }
               inside && /^```$/ { exit }
               inside { print }' "$readme")
[[ -n "$command" ]] || { echo "no Python command in $readme"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/build"
ln -s "$build_dir" "$work/build/release"
output=$(cd "$work" && env -u PYTHONPATH bash -euo pipefail -c "$command")
echo "$output"
[[ "$output" == "$version "* ]] || { echo "expected the version $version first"; exit 1; }
