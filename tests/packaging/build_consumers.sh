#!/bin/bash
# Installs the build tree into a temporary prefix and builds two consumers
# against it the way users do: one through find_package, one through
# pkg-config on a plain compiler line. Each compiles a schema of its own that
# imports the installed ones, and must run and exit 0.
set -euo pipefail
build_dir=$1
consumer_dir=$2
cxx=${3:-c++}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

cmake --install "$build_dir" --prefix "$prefix" >/dev/null

echo "== installed qarnmsg"
"$prefix/bin/qarnmsg" schema Revision

echo "== find_package consumer"
cmake -S "$consumer_dir" -B "$work/cmake-consumer" -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
cmake --build "$work/cmake-consumer" >/dev/null
"$work/cmake-consumer/consumer"

echo "== pkg-config consumer"
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
libdir=$(pkg-config --variable=libdir qarnmessages)
protodir=$(pkg-config --variable=protodir qarnmessages)
mkdir "$work/pc-consumer-src"
protoc -I"$protodir" -I"$consumer_dir" --cpp_out="$work/pc-consumer-src" envelope.proto
# shellcheck disable=SC2046
"$cxx" -std=c++17 "$consumer_dir/main.cc" "$work/pc-consumer-src/envelope.pb.cc" \
       -I"$work/pc-consumer-src" -o "$work/pc-consumer" \
       $(pkg-config --cflags --libs qarnmessages) -Wl,-rpath,"$libdir"
"$work/pc-consumer"
