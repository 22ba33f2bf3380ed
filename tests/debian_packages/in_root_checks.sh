#!/bin/bash
# Runs inside the Debian root where apt installed the packages: the tool, a
# find_package and a pkg-config consumer and the Python modules, each with
# nothing but what the packages put in /usr.
set -euo pipefail
version=$1
export HOME=/root
cd /root

echo "== qarnmsg"
qarnmsg --version
qarnmsg schema Revision
man_pages=(/usr/share/man/man1/qarnmsg.1.gz /usr/share/man/man1/protoc-gen-fatal_checks.1.gz)
gzip -t "${man_pages[@]}"
echo "ldconfig's trigger ran: $(ldconfig -p | grep -c 'libqarnmessages')" libraries in its cache
# Not grep -q, whose early exit pipefail would take for a failure of ldconfig.
ldconfig -p | grep 'libqarnmessages_chunked.so.1 ' >/dev/null
bash -c '. /usr/share/bash-completion/completions/qarnmsg && complete -p qarnmsg'

echo "== find_package consumer"
cmake -S consumer -B cmake-consumer >/dev/null
cmake --build cmake-consumer >/dev/null
cmake-consumer/consumer

echo "== pkg-config consumer"
mkdir pc-consumer-src
protoc -I"$(pkg-config --variable=protodir qarnmessages)" -Iconsumer --cpp_out=pc-consumer-src envelope.proto
# shellcheck disable=SC2046
g++ -std=c++17 consumer/main.cc pc-consumer-src/envelope.pb.cc -Ipc-consumer-src -o pc-consumer \
    $(pkg-config --cflags --libs qarnmessages)
./pc-consumer

echo "== Python"
echo 'meta { name: "debian_root" uid: 12 }' | qarnmsg encode System -o system.bin
/usr/bin/python3 - "$version" <<'PYTHON'
import importlib.metadata
import sys

import concept_pb2

with open("system.bin", "rb") as f:
    wire = f.read()
system = concept_pb2.System.FromString(wire)
assert system.meta.name == "debian_root" and system.SerializeToString() == wire, system
assert importlib.metadata.version("qarnmessages") == sys.argv[1], importlib.metadata.version("qarnmessages")
print("python3-qarnmessages", sys.argv[1], "read", len(wire), "bytes from qarnmsg")
PYTHON
# Byte-compiled on install, as Debian's own Python packages are.
ls /usr/lib/python3/dist-packages/__pycache__/concept_pb2.cpython-*.pyc \
   /usr/lib/python3/dist-packages/__pycache__/qarnmessages_chunked.cpython-*.pyc
