#!/bin/bash
# Installs what building and testing needs on Debian 12 (run as root).
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends \
  ca-certificates cmake make g++ pkg-config help2man git \
  protobuf-compiler libprotobuf-dev libprotoc-dev \
  libgtest-dev libgmock-dev libcli11-dev libbenchmark-dev \
  python3 python3-protobuf \
  clang-14 libclang-rt-14-dev
# The Debian packages, lintian that checks them, and the fresh Debian root
# their test installs them into (mmdebstrap mounts the packages into that root).
apt-get install -y -qq --no-install-recommends dpkg-dev file lintian mmdebstrap mount
# The Python stubs (protoc-gen-mypy), type checking them, and pip, which the
# tests use to show and uninstall the installed distribution.
apt-get install -y -qq --no-install-recommends mypy mypy-protobuf python3-pip
# The NumPy module qarnmessages_arrays (pybind11 and Python's headers to
# build it) and Dask for its example.
apt-get install -y -qq --no-install-recommends pybind11-dev python3-dev python3-numpy \
  python3-dask python3-distributed
# The TypeScript example: Node.js (where the machine has none) and the npm
# packages pinned by examples/typescript/package-lock.json.
if ! command -v npm >/dev/null; then
  apt-get install -y -qq --no-install-recommends nodejs npm
fi
root=$(cd "$(dirname "$0")/.." && pwd)
npm ci --prefix "$root/examples/typescript" --no-audit --no-fund
# The npm package (typescript/) and its test's consumer project install
# offline, from npm's cache, while building and testing; one online install
# of each lockfile here puts the pinned packages into that cache.
for project in typescript tests/npm_package/consumer; do
  stage=$(mktemp -d)
  sed 's/@PROJECT_VERSION@/0.0.0/' "$root/$project"/package.json* > "$stage/package.json"
  cp "$root/$project/package-lock.json" "$stage"
  npm ci --prefix "$stage" --ignore-scripts --no-audit --no-fund
  rm -rf "$stage"
done
# qarnmsg view: esbuild bundles its page into the tool at build time; its
# browser test drives Debian's chromium with puppeteer-core.
apt-get install -y -qq --no-install-recommends chromium
npm ci --prefix "$root/tools/qarnmsg/view" --no-audit --no-fund
