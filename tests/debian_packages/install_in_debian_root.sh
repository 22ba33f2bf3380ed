#!/bin/bash
# Builds the Debian packages of a build tree, checks that they hold every file
# that `cmake --install` lays down, then installs them with apt into a fresh
# Debian 12 root and runs the consumers there (in_root_checks.sh).
set -euo pipefail
build_dir=$1
consumer_dir=$2
version=$3
here=$(cd "$(dirname "$0")" && pwd)

if [[ $(id -u) != 0 ]]; then
  echo "skipped: making a Debian root with mmdebstrap needs root"
  exit 77
fi
if ! command -v mmdebstrap >/dev/null; then
  echo "skipped: mmdebstrap is not installed (scripts/install-deps.sh installs it)"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== cpack -G DEB"
if ! cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$work/debs" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  exit 1
fi
ls "$work/debs"/*.deb

echo "== every installed file is in a package"
DESTDIR="$work/stage" cmake --install "$build_dir" --prefix /usr >/dev/null
(cd "$work/stage" && find . ! -type d | sort) >"$work/installed"
for deb in "$work/debs"/*.deb; do
  dpkg-deb --fsys-tarfile "$deb" | tar -t
done | grep -v '/$' | sort >"$work/packaged"
diff -u "$work/installed" "$work/packaged"

echo "== apt installs them into a fresh Debian 12 root"
includes=()
for deb in "$work/debs"/*.deb; do
  includes+=("--include=$deb")
done
# Variables of the calling shell would reach the hooks; the root must find
# everything in /usr by itself.
env -u PYTHONPATH -u CMAKE_PREFIX_PATH -u PKG_CONFIG_PATH -u LD_LIBRARY_PATH \
  mmdebstrap --mode=root --variant=apt --quiet \
  --include=cmake,g++,make,pkg-config "${includes[@]}" \
  --hook-dir=/usr/share/mmdebstrap/hooks/file-mirror-automount \
  --customize-hook="copy-in $consumer_dir $here/in_root_checks.sh /root" \
  --customize-hook="chroot \"\$1\" bash /root/in_root_checks.sh $version" \
  bookworm "$work/root"
