#!/usr/bin/python3
"""Lists the functions whose machine code differs between two builds of the
message classes, for example the shipped library and the plugin-free one.

Addresses are taken out before comparing, so two functions compare equal when
they run the same instructions. usage: code_diff.py LIBRARY_A LIBRARY_B
"""
import re
import subprocess
import sys

ADDRESS = re.compile(r"^\s*[0-9a-f]+:\s*")
RIP_OFFSET = re.compile(r"-?0x[0-9a-f]+\(%rip\)")
TARGET = re.compile(r"\b[0-9a-f]+ <")
# What a RIP-relative operand points at: the data layout moves when the
# plugin adds its message texts, so only the operand's presence is kept.
COMMENT = re.compile(r"\s*#.*$")
HEADER = re.compile(r"^[0-9a-f]+ <(.+)>:$")


def functions(library):
    listing = subprocess.run(
        ["objdump", "-d", "--no-show-raw-insn", "-j", ".text", library],
        check=True, capture_output=True, text=True).stdout
    code = {}
    name = None
    for line in listing.splitlines():
        header = HEADER.match(line)
        if header:
            name = header.group(1)
            code[name] = []
        elif name and ADDRESS.match(line):
            instruction = ADDRESS.sub("", line)
            instruction = RIP_OFFSET.sub("RIP", instruction)
            instruction = COMMENT.sub("", instruction)
            code[name].append(TARGET.sub("<", instruction))
    return code


def demangled(names):
    return subprocess.run(["c++filt"], input="\n".join(names), check=True,
                          capture_output=True, text=True).stdout.splitlines()


def member(name):
    """The member's name without its class, so that one line covers the same
    function of every message type; all destructors count as one."""
    head = name.split("(")[0]
    last = head.split("::")[-1]
    if last.startswith("~"):
        return "destructor"
    suffix = " [clone .cold]" if name.endswith("[clone .cold]") else ""
    return last + suffix


def summary(title, names):
    groups = {}
    for name in names:
        groups.setdefault(member(name), []).append(name)
    for key in sorted(groups):
        shown = groups[key] if len(groups[key]) <= 2 else []
        print(f"  {title} {key}: {len(groups[key])} functions"
              + ("".join(f"\n    {n}" for n in shown)))


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: code_diff.py LIBRARY_A LIBRARY_B")
    first, second = functions(sys.argv[1]), functions(sys.argv[2])
    differ = sorted(n for n in first.keys() & second.keys()
                    if first[n] != second[n])
    only = sorted(first.keys() ^ second.keys())
    print(f"{len(first.keys() & second.keys())} functions in both, "
          f"{len(differ)} with different code, {len(only)} in one only")
    summary("differs:", demangled(differ))
    summary("in one only:", demangled(only))


if __name__ == "__main__":
    main()
