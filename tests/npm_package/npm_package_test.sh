#!/bin/bash
# Installs the npm package into a fresh project, offline, as a user would:
# its types compile the consumer and refuse a misspelled field, they carry
# the schema's comments, and the consumer reads the C++ example's record and
# writes it back byte for byte.
# Usage: npm_package_test.sh TARBALL CPP_EXAMPLE QARNMSG
set -euo pipefail
tarball=$1
cpp_example=$2
qarnmsg=$3
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$here"/consumer/* "$work"
cd "$work"
npm ci --offline --ignore-scripts --no-audit --no-fund --loglevel=error
npm install --offline --no-save --ignore-scripts --no-audit --no-fund --loglevel=error "$tarball"

grep -q "The file's contents, raw bytes of any value" node_modules/qarnmessages/vector_pb.d.ts
node_modules/.bin/tsc -p tsconfig.json
if node_modules/.bin/tsc --noEmit --strict --module NodeNext --moduleResolution NodeNext misspelled_field.ts \
    > misspelled.log; then
  echo "tsc accepted a misspelled field of Meta" >&2
  exit 1
fi
grep -q "Property 'uidd' does not exist" misspelled.log

bash "$here/../../examples/cpp_record.sh" "$cpp_example" "$qarnmsg" cpp.bin
node out/read_write.js cpp.bin npm.bin
cmp cpp.bin npm.bin
echo "npm package: $(stat -c %s npm.bin) bytes written back identical"
