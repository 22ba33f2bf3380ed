#!/usr/bin/python3
"""The layers of tools/qarnmsg: fails when a file includes a header of a layer
above its own, and with --report prints the include graph between layers and
the lines of each."""
import argparse
import collections
import pathlib
import re
import sys

# Bottom first; main.cc sits with the commands.
LAYERS = ["base", "io", "wire", "formats", "engines", "commands"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def layer_of(path):
    first = path.parts[0]
    if first in LAYERS:
        return first
    return "commands" if path.name == "main.cc" else None


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("root", nargs="?", default=pathlib.Path(__file__).parent.parent / "tools/qarnmsg",
                        type=pathlib.Path, help="the tool's folder")
    parser.add_argument("--report", action="store_true", help="print the graph and lines per layer")
    args = parser.parse_args()

    edges = collections.Counter()
    lines = collections.Counter()
    upward = []
    for path in sorted(args.root.rglob("*")):
        relative = path.relative_to(args.root)
        if path.suffix not in (".cc", ".h") or layer_of(relative) is None:
            continue
        source = layer_of(relative)
        text = path.read_text()
        lines[source] += text.count("\n")
        for target in INCLUDE.findall(text):
            layer = target.split("/")[0]
            if layer not in LAYERS:
                continue
            edges[(source, layer)] += 1
            if LAYERS.index(layer) > LAYERS.index(source):
                upward.append(f"{relative}: includes {target}, a layer above {source}/")

    if args.report:
        for layer in LAYERS:
            print(f"{layer:9} {lines[layer]:6} lines")
        for (source, target), count in sorted(edges.items(), key=lambda e: (LAYERS.index(e[0][0]), LAYERS.index(e[0][1]))):
            print(f"{source:9} -> {target:9} {count:3} includes")
    for line in upward:
        print(line, file=sys.stderr)
    return 1 if upward else 0


if __name__ == "__main__":
    sys.exit(main())
