"""Builds the typical record of the environment in Python, as the C++ example
does, writes it, reads it back and shows it.

Usage: typical_system.py RECORD_OUT

With the python3-qarnmessages package installed, Debian's /usr/bin/python3
finds the modules by themselves; from a build tree, put its python/modules
folder on PYTHONPATH.
"""
import sys

from google.protobuf import text_format

import concept_pb2


def build_system():
    system = concept_pb2.System()
    system.meta.name = "heat_exchanger"
    system.meta.uid = 4711
    system.meta.revision.major_rev = 2
    system.meta.revision.minor_rev = 5

    script = system.script.add(name="transient")
    for step in ["load_mesh", "assemble", "solve", "write_results"]:
        command = script.Sequence.add()
        command.function.name = step
        command.function.cpu_capable = True

    system.models.add(name="fluid", dofs=["velocity", "pressure"])
    system.models.add(name="solid", dofs=["temperature"])

    system.couplings.add(name="wall_heat_flux", source_system="fluid", target_system="solid",
                         dofs=["temperature"], enabled=True, forward=True)
    return system


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    wire = build_system().SerializeToString()
    with open(sys.argv[1], "wb") as f:
        f.write(wire)
    read_back = concept_pb2.System.FromString(wire)
    print(text_format.MessageToString(read_back), end="")
    print(f"size: {len(wire)} bytes")


if __name__ == "__main__":
    main()
