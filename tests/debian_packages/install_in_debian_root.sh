#!/bin/bash
# Builds the Debian packages in a tree of the debian preset beside the build
# tree, runs lintian on them, checks that they hold every file `cmake
# --install` lays down, then installs them with apt into a fresh Debian 12
# root, runs the consumers there (in_root_checks.sh), removes and purges them
# and checks that nothing of theirs is left (in_root_removal_checks.sh).
set -euo pipefail
source_dir=$1
build_dir=$2
consumer_dir=$3
version=$4
compiler=$5
here=$(cd "$(dirname "$0")" && pwd)

if [[ $(id -u) != 0 ]]; then
  echo "skipped: making a Debian root with mmdebstrap needs root"
  exit 77
fi
for tool in mmdebstrap lintian; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed (scripts/install-deps.sh installs it)"
    exit 77
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
package_tree="$build_dir/debian-packages"

echo "== the debian preset's tree, $package_tree"
if ! { cmake -S "$source_dir" --preset debian -B "$package_tree" -DCMAKE_CXX_COMPILER="$compiler" &&
       cmake --build "$package_tree" --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" &&
       cpack -G DEB --config "$package_tree/CPackConfig.cmake" -B "$work/debs"; } >"$work/build.log" 2>&1; then
  cat "$work/build.log"
  exit 1
fi
ls "$work/debs"/*.deb "$work/debs"/*.ddeb

echo "== lintian: no error, no warning"
lintian_status=0
lintian --fail-on error,warning "$work/debs"/*.deb "$work/debs"/*.ddeb >"$work/lintian.log" 2>&1 || lintian_status=$?
grep -v '^running with root privileges' "$work/lintian.log" || true
[[ $lintian_status == 0 ]] || { echo "lintian failed with status $lintian_status"; exit 1; }
echo "== every installed file is in a package"
DESTDIR="$work/stage" cmake --install "$package_tree" >/dev/null
(cd "$work/stage" && find . ! -type d | sort) >"$work/installed"
for deb in "$work/debs"/*.deb; do
  dpkg-deb --fsys-tarfile "$deb" | tar -t
done | grep -v '/$' | sort >"$work/packaged"
diff -u "$work/installed" "$work/packaged"

echo "== apt installs them into a fresh Debian 12 root"
includes=()
packages=()
for deb in "$work/debs"/*.deb; do
  includes+=("--include=$deb")
  packages+=("$(dpkg-deb -f "$deb" Package)")
done
# Variables of the calling shell would reach the hooks; the root must find
# everything in /usr by itself.
env -u PYTHONPATH -u CMAKE_PREFIX_PATH -u PKG_CONFIG_PATH -u LD_LIBRARY_PATH \
  mmdebstrap --mode=root --variant=apt --quiet \
  --include=cmake,g++,make,pkg-config "${includes[@]}" \
  --hook-dir=/usr/share/mmdebstrap/hooks/file-mirror-automount \
  --customize-hook="copy-in $consumer_dir $here/in_root_checks.sh $here/in_root_removal_checks.sh /root" \
  --customize-hook="chroot \"\$1\" bash /root/in_root_checks.sh $version" \
  --customize-hook="chroot \"\$1\" bash /root/in_root_removal_checks.sh ${packages[*]}" \
  bookworm "$work/root"
