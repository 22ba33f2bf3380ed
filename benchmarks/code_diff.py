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
# Alignment padding, whose length depends on where a function starts.
PADDING = re.compile(r"^(nop|xchg\s+%ax,%ax|data16|cs nopw)")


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
            if not PADDING.match(instruction):
                code[name].append(TARGET.sub("<", instruction))
    return code


def demangled(names):
    return subprocess.run(["c++filt"], input="\n".join(names), check=True,
                          capture_output=True, text=True).stdout.splitlines()


def member(name):
    """The member's name without its class, so that one line covers the same
    function of every message type; all destructors count as one."""
    head = name.replace("(anonymous namespace)::", "").split("(")[0]
    last = head.split("::")[-1]
    suffix = " [clone .cold]" if name.endswith("[clone .cold]") else ""
    if last.startswith("~"):
        return "destructor" + suffix
    return last + suffix


def summary(title, entries, unit):
    """`entries` pairs each function's name with an instruction count, shown
    as a range over the functions of a group."""
    groups = {}
    for name, count in entries:
        groups.setdefault(member(name), []).append((name, count))
    for key in sorted(groups):
        group = groups[key]
        counts = [count for _, count in group]
        shown = [name for name, _ in group] if len(group) <= 2 else []
        print(f"  {title} {key}: {len(group)} functions, "
              f"{min(counts)} to {max(counts)} {unit}"
              + "".join(f"\n    {n}" for n in shown))


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: code_diff.py LIBRARY_A LIBRARY_B")
    first, second = functions(sys.argv[1]), functions(sys.argv[2])
    differ = sorted(n for n in first.keys() & second.keys()
                    if first[n] != second[n])
    only = sorted(first.keys() ^ second.keys())
    print(f"{len(first.keys() & second.keys())} functions in both, "
          f"{len(differ)} with different code, {len(only)} in one only")
    summary("differs:",
            zip(demangled(differ), (len(first[n]) - len(second[n]) for n in differ)),
            "instructions more in the first")
    summary("in one only:",
            zip(demangled(only), (len(first[n] if n in first else second[n]) for n in only)),
            "instructions")


if __name__ == "__main__":
    main()
