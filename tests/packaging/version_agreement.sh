#!/bin/bash
# Every place that states the library's version states the newest release
# in CHANGELOG.md, and the soname carries its major number.
set -euo pipefail
build_dir=$1
changelog=$2
qarnmsg=$3
library=$4
python_dist_info=${5:-}

release=$(sed -n -E 's/^## \[?([0-9]+\.[0-9]+\.[0-9]+)\]?.*/\1/p' "$changelog" | head -n 1)
[[ -n "$release" ]] || { echo "no release heading in $changelog"; exit 1; }
echo "newest release in CHANGELOG.md: $release"

header="$build_dir/library/generated/qarnmessages/version.h"
macro() { sed -n -E "s/^#define QARNMESSAGES_VERSION_$1 \"?([0-9.]+)\"?$/\1/p" "$header"; }

script=$(mktemp --suffix=.cmake)
trap 'rm -f "$script"' EXIT
echo 'include("${FILE}")
message("${PACKAGE_VERSION}")' >"$script"

declare -A stated=(
  [version.h string]=$(macro STRING)
  [version.h numbers]="$(macro MAJOR).$(macro MINOR).$(macro PATCH)"
  [CMake package]=$(cmake -DFILE="$build_dir/qarnmessagesConfigVersion.cmake" -P "$script" 2>&1)
  [pkg-config]=$(PKG_CONFIG_PATH="$build_dir/pkgconfig" pkg-config --modversion qarnmessages)
  [pkg-config of the chunked library]=$(PKG_CONFIG_PATH="$build_dir/pkgconfig" pkg-config --modversion qarnmessages_chunked)
  [qarnmsg --version]=$("$qarnmsg" --version | sed -n 's/^qarnmsg //p')
  [library qarnmsg loads]=$("$qarnmsg" --version | sed -n 's/^libqarnmessages //p')
)
if [[ -n "$python_dist_info" ]]; then
  stated[Python metadata]=$(sed -n 's/^Version: //p' "$python_dist_info/METADATA")
fi
status=0
for place in "${!stated[@]}"; do
  if [[ "${stated[$place]}" == "$release" ]]; then
    echo "$place: ${stated[$place]}"
  else
    echo "$place states '${stated[$place]}', not $release"
    status=1
  fi
done

soname=$(readelf -d "$library" | sed -n -E 's/.*Library soname: \[(.*)\]/\1/p')
if [[ "$soname" == "libqarnmessages.so.${release%%.*}" ]]; then
  echo "soname: $soname"
else
  echo "soname '$soname' does not carry the major version ${release%%.*}"
  status=1
fi
exit $status
