#!/bin/bash
# make_man_page.sh QARNMSG OUT: the man page of qarnmsg, made by help2man from
# the tool's own --help and --version and from every subcommand's --help, so
# that it cannot drift from the tool.
set -euo pipefail
tool="$1"
out="$2"
include="$out.include"
subcommands=$("$tool" --help | sed -n '/^Subcommands:/,/^$/ s/^  \([a-z][a-z-]*\) .*/\1/p')
{
  echo "[SUBCOMMANDS]"
  for name in $subcommands; do
    echo ".SS $name"
    echo ".nf"
    "$tool" "$name" --help | sed 's/\\/\\e/g; s/^\./\\\&./'
    echo ".fi"
  done
  # help2man would read the lines after the first of --version into the
  # description, below the list of subcommands.
  echo "[VERSIONS]"
  echo "qarnmsg --version prints the versions of the tool, of the libqarnmessages it loaded and of the"
  echo "protobuf runtime; for this page:"
  echo ".nf"
  "$tool" --version | sed 's/\\/\\e/g; s/^\./\\\&./'
  echo ".fi"
  echo "[EXIT STATUS]"
  echo "0 success; 1 invalid input, or records that differ (diff); 2 a usage error, or a file that cannot be"
  echo "read or written (for diff also a record that does not parse)."
} >"$include"
help2man --no-info --no-discard-stderr --section=1 --version-string="$("$tool" --version | head -n 1)" \
  --name="reads, writes, checks and explains record files of the Messages schema" \
  --include="$include" --output="$out.partial" "$tool"
rm -f "$include"
mv "$out.partial" "$out"
