#!/bin/bash
# Generates the TypeScript classes with protoc-gen-es, compiles the example
# with tsc, and has node read the C++ example's record and write it back;
# the two records must be byte-identical.
# Usage: run_example.sh CPP_EXAMPLE QARNMSG SCHEMA_DIR
set -euo pipefail
cpp_example=$1
qarnmsg=$2
schema_dir=$3
here=$(cd "$(dirname "$0")" && pwd)

if ! command -v node >/dev/null; then
  echo "skipped: node is not installed (scripts/install-deps.sh installs it)"
  exit 77
fi
if [[ ! -x "$here/node_modules/.bin/protoc-gen-es" ]]; then
  echo "skipped: no node_modules in examples/typescript (run npm ci there; scripts/install-deps.sh does)"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$here/typical_system.ts" "$here/tsconfig.json" "$here/package.json" "$work"
ln -s "$here/node_modules" "$work/node_modules"
mkdir "$work/gen"
protoc -I"$schema_dir" --plugin=protoc-gen-es="$here/node_modules/.bin/protoc-gen-es" \
       --es_out="$work/gen" --es_opt=target=ts,import_extension=js vector.proto spatial.proto meta.proto concept.proto
"$here/node_modules/.bin/tsc" -p "$work/tsconfig.json"

bash "$here/../cpp_record.sh" "$cpp_example" "$qarnmsg" "$work/cpp.bin"
node "$work/out/typical_system.js" "$work/cpp.bin" "$work/typescript.bin"
cmp "$work/cpp.bin" "$work/typescript.bin"
echo "typescript: $(stat -c %s "$work/typescript.bin") bytes written back identical"
