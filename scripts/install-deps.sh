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
