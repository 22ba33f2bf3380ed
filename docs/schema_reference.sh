#!/bin/bash
# Writes the schema reference (docs/schema.md) from what the library
# registers: schema_reference.sh QARNMSG [OUT]. Without OUT it prints it.
set -euo pipefail
qarnmsg=$1
{
  echo "# Schema reference"
  echo
  echo "Every message of the four schema files, as libqarnmessages.so registers them."
  echo "Key bytes are the encoded field key in hexadecimal; for a packed field the key of one"
  echo "element in unpacked form, which readers also accept, is in parentheses."
  echo "Made by \`docs/schema_reference.sh build/release/tools/qarnmsg/qarnmsg docs/schema.md\`"
  echo "(\`qarnmsg schema --markdown\`); a test fails when it no longer matches the library."
  echo
  "$qarnmsg" schema --markdown
} > "${2:-/dev/stdout}"
