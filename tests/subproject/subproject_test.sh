#!/bin/bash
# Builds the parent project in parent/ with the library taken up as MODE
# (add_subdirectory or fetchcontent) and checks that the parent keeps what is
# its own: no build type forced on it, only its own tests in ctest -N, no
# targets of the library's but the library itself, and its tests pass.
# FetchContent clones the committed tree at HEAD, as a user's clone would.
set -euo pipefail
mode=$1
source_dir=$2
parent_dir=$3
cxx=${4:-c++}
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
configure() {
  cmake -G "Unix Makefiles" -S "$parent_dir" -DCMAKE_CXX_COMPILER="$cxx" \
        -DQARN_PARENT_MODE="$mode" -DQARN_SOURCE_DIR="$source_dir" "$@"
}
fail() { echo "FAILED: $*"; exit 1; }

git_tag=""
if [[ "$mode" == fetchcontent ]]; then
  git_tag=$(git -C "$source_dir" rev-parse HEAD)
  echo "== FetchContent of commit $git_tag"
fi

# The parent's find modules refuse what the library must not look for; asking
# for the tool shows that they are in the library's view.
if configure -B "$work/with-tool" -DQARN_GIT_TAG="$git_tag" -DQARN_BUILD_TOOLS=ON >"$work/with-tool.log" 2>&1; then
  fail "the configure with QARN_BUILD_TOOLS=ON did not reach the refusing find module"
fi
grep -q "looked for CLI11" "$work/with-tool.log" || { cat "$work/with-tool.log"; fail "no CLI11 refusal"; }

build="$work/build"
configure -B "$build" -DQARN_GIT_TAG="$git_tag" >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; fail "the parent's configure"; }
cmake --build "$build" >"$work/build.log" 2>&1 || { tail -n 40 "$work/build.log"; fail "the parent's build"; }

build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
[[ -z "$build_type" ]] || fail "the parent's build type became '$build_type'"
echo "build type: none, as the parent left it"

tests=$(cd "$build" && ctest -N | sed -n -E 's/^ *Test +#[0-9]+: //p' | sort | tr '\n' ' ')
[[ "$tests" == "parent.descriptor_set parent.round_trip " ]] || fail "ctest -N lists: $tests"
echo "tests: $tests"

# make help lists every target of the build; object files and the Makefile's
# own and CTest's dashboard targets aside, the rest must be the parent's
# program and the library.
targets=$(cmake --build "$build" --target help | sed -n -E 's/^\.\.\. ([^ ]+).*/\1/p' |
          grep -v -E '\.|^(all|clean|depend|edit_cache|rebuild_cache|test)$|^(Continuous|Experimental|Nightly)' |
          LC_ALL=C sort | tr '\n' ' ')
expected="protoc-gen-fatal_checks qarn_chunked_objects qarn_descriptor_set qarn_messages_objects qarnmessages qarnmessages_chunked typical_system "
[[ "$targets" == "$expected" ]] || fail "the targets are: $targets"
echo "targets: $targets"

(cd "$build" && ctest --output-on-failure) || fail "the parent's tests"
