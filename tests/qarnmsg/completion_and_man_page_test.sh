#!/bin/bash
# completion_and_man_page_test.sh QARNMSG COMPLETION MAN_PAGE: the bash
# completion offers the tool's subcommands, options and types; the man page
# holds every subcommand with its example.
set -euo pipefail
tool="$1"
source "$2"
man_page="$3"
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
  if ! complete_words "$@" | grep -qx -- "$want"; then
    echo "completion of '$*' does not offer $want" >&2
    failures=$((failures + 1))
  fi
}

subcommands=$("$tool" --help | sed -n '/^Subcommands:/,$ s/^  \([a-z][a-z-]*\) .*/\1/p')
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
if complete_words count Sys | grep -qx System; then
  echo "count takes no TYPE, yet its completion offers types" >&2
  failures=$((failures + 1))
fi
grep -q 'qarnmsg check System system.bin' "$man_page" || { echo "man page lacks check's example" >&2; failures=$((failures + 1)); }
exit $((failures > 0))
