#!/bin/bash
# Installs the build tree into a temporary prefix and runs the installed
# plugin the two ways docs/codegen.md gives: on the protoc command line, and
# through protobuf_generate in a project that finds it with
# find_package(qarnmessages). The consumer links only protobuf, so that it
# needs no sanitizer runtime when the build tree has one.
set -euo pipefail
build_dir=$1
consumer_dir=$2
schema_dir=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

cmake --install "$build_dir" --prefix "$prefix" >/dev/null
plugin="$prefix/bin/protoc-gen-fatal_checks"

echo "== protoc command line (maps, oneofs, optional, nested and field-less types)"
cp -r "$schema_dir" "$work/schemas"
(
  cd "$work/schemas"
  mkdir -p out
  protoc -I. --plugin=protoc-gen-fatal_checks="$plugin" \
         --fatal_checks_out=out constructs.proto colours.proto
  grep -c "QarnFatalCheckFailed(\"CHECK failed" out/constructs.pb.cc
)
echo "== the plugin found on PATH"
mkdir "$work/out"
PATH="$prefix/bin:$PATH" protoc -I"$schema_dir" --fatal_checks_out="$work/out" colours.proto
test -s "$work/out/colours.pb.h"

echo "== protobuf_generate consumer"
cmake -S "$consumer_dir" -B "$work/build" -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_CXX_FLAGS= >/dev/null
cmake --build "$work/build" >/dev/null
"$work/build/checked_consumer"
