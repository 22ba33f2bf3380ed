#!/bin/bash
# finish_dbgsym.sh DDEB...: completes the -dbgsym packages CPack makes. Their
# md5sums list the staging folder's absolute paths, which dpkg --verify and
# lintian refuse; Debian's dbgsym packages also point their doc folder at the
# package whose symbols they carry, for its copyright file and changelog.
set -euo pipefail
for ddeb in "$@"; do
  root=$(mktemp -d)
  trap 'rm -rf "$root"' EXIT
  dpkg-deb -R "$ddeb" "$root"
  (cd "$root" && find usr -type f | LC_ALL=C sort | xargs md5sum) >"$root/DEBIAN/md5sums"
  package=$(dpkg-deb -f "$ddeb" Package)
  mkdir -p "$root/usr/share/doc"
  ln -s "${package%-dbgsym}" "$root/usr/share/doc/$package"
  dpkg-deb --root-owner-group -b "$root" "$ddeb.partial" >/dev/null
  mv "$ddeb.partial" "$ddeb"
  rm -rf "$root"
done
