#!/bin/bash
# Installs the build tree into a temporary prefix and builds a consumer that
# links libqarnmessages.a and libqarnmessages_chunked.a twice: through
# find_package and through pkg-config --static. Each program must need
# neither shared library, must round-trip a record, and must die on the fatal
# checks as the shared library does.
set -euo pipefail
build_dir=$1
consumer_dir=$2
cxx=${3:-c++}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

cmake --install "$build_dir" --prefix "$prefix" >/dev/null
cmake -S "$consumer_dir" -B "$work/build" -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
cmake --build "$work/build" >/dev/null

export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
# shellcheck disable=SC2046
"$cxx" -std=c++17 "$consumer_dir/main.cc" -o "$work/pkg-config-consumer" \
       $(pkg-config --static --cflags --libs qarnmessages_chunked-static)

status=0
for program in "$work/build/static_consumer" "$work/pkg-config-consumer"; do
  echo "== $(basename "$program")"
  if readelf -d "$program" | grep -E 'libqarnmessages(_chunked)?\.so'; then
    echo "$(basename "$program") needs a shared library of the project"
    status=1
  fi
  while read -r mode expected; do
    set +e
    output=$("$program" "$mode" 2>&1)
    code=$?
    set -e
    if [[ "$expected" == "exit0" ]]; then
      [[ $code -eq 0 ]] && result=ok || result="exit status $code"
    elif [[ $code -ne 0 && "$output" == *"$expected"* ]]; then
      result=ok
    else
      result="exit status $code without '$expected'"
    fi
    echo "$mode: $result"
    [[ "$result" == ok ]] || { echo "$output"; status=1; }
  done <<'CASES'
round-trip exit0
self-merge CHECK failed: (&from) != (this)
arena-delete CHECK failed: GetArenaNoVirtual() == nullptr
CASES
done
exit $status
