#!/bin/bash
# completion_and_man_page_test.sh QARNMSG COMPLETION MAN_PAGE: the bash
# completion offers the tool's subcommands, options, types where TYPE
# belongs and files elsewhere; the man page holds every subcommand with its
# example and the versions in their own section.
set -euo pipefail
tool=$(realpath "$1")
source "$2"
man_page=$(realpath "$3")
failures=0

# complete WORDS... -> what the completion offers for the last word.
complete_words() {
  COMP_WORDS=("$tool" "$@")
  COMP_CWORD=$#
  COMPREPLY=()
  _qarnmsg
  printf '%s\n' "${COMPREPLY[@]}"
}

expect() {
  local want="$1"
  shift
  # Not grep -q: it may stop reading before the writer ends, whose SIGPIPE
  # pipefail would then report as a miss.
  if ! complete_words "$@" | grep -x -- "$want" >/dev/null; then
    echo "completion of '$*' does not offer $want" >&2
    failures=$((failures + 1))
  fi
}

subcommands=$("$tool" --help | sed -n '/^Subcommands:/,/^$/ s/^  \([a-z][a-z-]*\) .*/\1/p')
for name in $subcommands; do
  expect "$name" "${name:0:2}"
  if ! grep -q "^\.SS $name\$" "$man_page"; then
    echo "man page has no section for $name" >&2
    failures=$((failures + 1))
  fi
done
[[ $(echo "$subcommands" | wc -w) -ge 10 ]] || { echo "too few subcommands: $subcommands" >&2; failures=$((failures + 1)); }
expect --version --ver
expect --delimited check --del
expect --descriptor-set schema --desc
expect System check Sys
expect Vector64 diff Vec
refuse() {
  local unwanted="$1"
  shift
  if complete_words "$@" | grep -x -- "$unwanted" >/dev/null; then
    echo "completion of '$*' offers $unwanted" >&2
    failures=$((failures + 1))
  fi
}

# TYPE after options and their values too; a file where a file belongs.
expect System decode --json Sys
expect System decode -o out.txt --delimited --skip 3 Sys
expect System export --format npy Sys
expect npy export Vector64 v.bin --format n
expect concept.proto schema con
expect System schema Sys
cd "$(mktemp -d)"
trap 'rm -rf "$PWD"' EXIT
touch stream.bin
expect stream.bin decode System str
expect stream.bin decode --raw str
expect stream.bin cat System stream.bin str
refuse System count Sys
refuse System decode System stream.bin Sys
refuse System decode --raw Sys
refuse stream.bin decode --skip str
grep -q 'qarnmsg check System system.bin' "$man_page" || { echo "man page lacks check's example" >&2; failures=$((failures + 1)); }
# The versions have their own section, not the tail of the list of subcommands.
versions=$(sed -n '/^\.SH VERSIONS$/,/^\.SH /p' "$man_page")
if ! grep -qx 'protobuf runtime [0-9.]*' <<<"$versions" ||
  sed -n '/^\.SS "Subcommands:"$/,/^\.SH /p' "$man_page" | grep 'protobuf runtime' >/dev/null; then
  echo "the --version lines are not in the man page's VERSIONS section alone" >&2
  failures=$((failures + 1))
fi
exit $((failures > 0))
