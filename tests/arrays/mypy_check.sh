#!/bin/bash
# mypy --strict on a user's script, with the module's stub and the
# generated stubs on its path. Debian ships no stubs of google.protobuf.
set -euo pipefail
modules="$1"
script="$2"
config="$(mktemp)"
trap 'rm -f "$config"' EXIT
printf '[mypy]\n[mypy-google.protobuf.*]\nignore_missing_imports = True\n' > "$config"
cd "$(dirname "$config")"
MYPYPATH="$modules" mypy --strict --config-file "$config" --cache-dir /dev/null "$script"
