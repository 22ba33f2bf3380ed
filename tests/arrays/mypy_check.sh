#!/bin/bash
# mypy --strict on a user's script, with the build tree's Python folder on
# the path as a site folder: the module's stub-only package is found there.
set -euo pipefail
modules="$1"
script="$2"
cd "$(mktemp -d)"
trap 'rm -rf "$PWD"' EXIT
PYTHONPATH="$modules" mypy --strict --config-file /dev/null --cache-dir /dev/null "$script"
