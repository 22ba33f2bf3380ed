#!/bin/bash
# Writes the schema reference (docs/schema.md) from what the library
# registers and the comments of the descriptor set:
# schema_reference.sh QARNMSG DESCRIPTOR_SET [OUT]. Without OUT it prints it.
set -euo pipefail
qarnmsg=$1
descriptor_set=$2
here=$(cd "$(dirname "$0")" && pwd)
tables=$("$qarnmsg" schema --markdown)
{
  echo "# Schema reference"
  echo
  echo "Every message of the four schema files, as libqarnmessages.so registers them, with the"
  echo "schema's comments. Key bytes are the encoded field key in hexadecimal; for a packed field"
  echo "the key of one element in unpacked form, which readers also accept, is in parentheses."
  echo "Made by \`docs/schema_reference.sh build/release/tools/qarnmsg/qarnmsg"
  echo "build/release/library/qarnmessages.binpb docs/schema.md\` (\`qarnmsg schema --markdown\`"
  echo "and the descriptor set's source info); a test fails when it no longer matches the library."
  echo
  /usr/bin/python3 "$here/schema_comments.py" "$descriptor_set" <<<"$tables"
} > "${3:-/dev/stdout}"
