#!/bin/bash
# changelog_from_markdown.sh CHANGELOG.md SOURCE REVISION MAINTAINER OUT: the
# Debian changelog of every release in CHANGELOG.md, newest first, each
# paragraph or list item of its section one entry. A release heading may carry
# its date ("## 1.1.0 (2026-01-15)"); one without is dated by SOURCE_DATE_EPOCH,
# or by now, as the build that packages it.
set -euo pipefail
markdown=$1
source_name=$2
revision=$3
maintainer=$4
out=$5

build_date=$(date -R -u -d "@${SOURCE_DATE_EPOCH:-$(date +%s)}")
entry() {  # version date paragraphs-file
  echo "$source_name ($1-$revision) unstable; urgency=medium"
  echo
  while IFS= read -r paragraph; do
    fmt -w 76 <<<"$paragraph" | sed '1s/^/  * /; 2,$s/^/    /'
  done <"$3"
  echo
  echo " -- $maintainer  $2"
  echo
}

paragraphs=$(mktemp)
trap 'rm -f "$paragraphs" "$out.partial"' EXIT
: >"$out.partial"
version=""
flush() {
  [[ -n "$version" ]] && entry "$version" "$date" "$paragraphs" >>"$out.partial"
  : >"$paragraphs"
}
# One line a paragraph: blank lines and list items start a new one.
current=""
while IFS= read -r line || [[ -n "$line" ]]; do
  if [[ $line =~ ^##\ \[?([0-9]+\.[0-9]+\.[0-9]+)\]?(\ \(([0-9]{4}-[0-9]{2}-[0-9]{2})\))? ]]; then
    [[ -n "$current" ]] && echo "$current" >>"$paragraphs"
    current=""
    flush
    version=${BASH_REMATCH[1]}
    date=$build_date
    [[ -n "${BASH_REMATCH[3]}" ]] && date=$(date -R -u -d "${BASH_REMATCH[3]} 12:00")
  elif [[ -z "$version" ]]; then
    continue
  elif [[ -z "${line// }" || $line =~ ^-\  ]]; then
    [[ -n "$current" ]] && echo "$current" >>"$paragraphs"
    current=${line#- }
  else
    line=${line#"${line%%[! ]*}"}
    current="${current:+$current }$line"
  fi
done <"$markdown"
[[ -n "$current" ]] && echo "$current" >>"$paragraphs"
flush
[[ -s "$out.partial" ]] || { echo "no release heading (## X.Y.Z) in $markdown" >&2; exit 1; }
sed -i 's/\*\*//g' "$out.partial"
mv "$out.partial" "$out"
