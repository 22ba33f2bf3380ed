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

echo "== pkg-config consumer, with docs/dependency.md's lines"
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
mkdir "$work/pc-consumer"
cp "$consumer_dir/main.cc" "$consumer_dir/envelope.proto" "$work/pc-consumer"
cd "$work/pc-consumer"
protoc -I. -I"$(pkg-config --variable=protodir qarnmessages)" --cpp_out=. envelope.proto
# shellcheck disable=SC2046
"$cxx" -std=c++17 main.cc envelope.pb.cc -I. $(pkg-config --cflags --libs qarnmessages) \
    -Wl,-rpath,"$(pkg-config --variable=libdir qarnmessages)"
./a.out

echo "== without a run path it links, and starts only with LD_LIBRARY_PATH"
# shellcheck disable=SC2046
"$cxx" -std=c++17 main.cc envelope.pb.cc -I. $(pkg-config --cflags --libs qarnmessages) -o no-rpath
if ./no-rpath 2>no-rpath.log; then
  echo "a program linked under a prefix without a run path started"
  exit 1
fi
grep -q "libqarnmessages.so.1: cannot open shared object file" no-rpath.log
LD_LIBRARY_PATH="$(pkg-config --variable=libdir qarnmessages)" ./no-rpath
