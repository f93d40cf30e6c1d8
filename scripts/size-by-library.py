#!/usr/bin/env python3
"""Splits an executable's size by the library each byte came from.

Reads a GNU ld map file (-Wl,-Map) and adds up the input sections that went
into the loaded output sections, grouped by archive (or object file). The
resource section is reported as one entry ("resources": skin, icon,
manifest). Prints one line per group, largest first, with its share of the
executable's size on disk when that is given.

  size-by-library.py MAP [EXE] [--members LIB]
"""
import os
import re
import sys

# Output sections that end up in the stripped executable.
LOADED = {".text", ".data", ".rdata", ".eh_frame", ".pdata", ".xdata",
          ".idata", ".CRT", ".tls", ".reloc", ".rsrc", ".bss"}
ON_DISK_EXCLUDED = {".bss"}  # takes no room in the file

INPUT = re.compile(r"^ (\S+)?\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$")
OUTPUT = re.compile(r"^(\.\S+)\s+0x[0-9a-f]+\s+0x([0-9a-f]+)")


def group_of(origin, members):
    """'lib/libfoo.a(bar.o)' -> 'libfoo' (or 'libfoo(bar.o)' for a listed lib)."""
    m = re.match(r"(.*?)\((.*)\)$", origin)
    path, member = (m.group(1), m.group(2)) if m else (origin, None)
    name = os.path.basename(path)
    for suffix in (".a", ".obj", ".o", ".res"):
        if name.endswith(suffix):
            name = name[: -len(suffix)]
            break
    if members and name in members and member:
        return f"{name}({member})"
    return name


def parse(map_path, members):
    sizes = {}
    out_sizes = {}
    section = None
    pending = None  # input section name on a line of its own
    with open(map_path, encoding="utf-8", errors="replace") as f:
        started = False
        for line in f:
            if not started:
                started = line.startswith("Linker script and memory map")
                continue
            line = line.rstrip("\n")
            m = OUTPUT.match(line)
            if m:
                section = m.group(1)
                out_sizes[section] = int(m.group(2), 16)
                pending = None
                continue
            if line and not line.startswith(" "):
                # An output section whose address sits on the next line, or
                # a top-level statement.
                section = line.split()[0] if line.startswith(".") else None
                continue
            if section not in LOADED or section in ON_DISK_EXCLUDED:
                continue
            m = INPUT.match(line)
            if m:
                if m.group(1) is None and pending is None:
                    continue
                size = int(m.group(3), 16)
                origin = m.group(4).strip()
                pending = None
                if size == 0 or origin.startswith("*"):
                    continue
                if section == ".rsrc":
                    group = "resources"
                elif origin == "dll stuff":  # what the linker makes itself
                    group = "(base relocations)"
                else:
                    group = group_of(origin, members)
                sizes[group] = sizes.get(group, 0) + size
                continue
            stripped = line.strip()
            if line.startswith(" .") and len(stripped.split()) == 1:
                pending = stripped
    return sizes, out_sizes


def main(argv):
    members = set()
    args = []
    i = 0
    while i < len(argv):
        if argv[i] == "--members" and i + 1 < len(argv):
            members.add(argv[i + 1])
            i += 2
        else:
            args.append(argv[i])
            i += 1
    if not args:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    sizes, _ = parse(args[0], members)
    total = sum(sizes.values())
    on_disk = os.path.getsize(args[1]) if len(args) > 1 else None
    base = on_disk or total
    if on_disk:
        print(f"{os.path.basename(args[1])}: {on_disk:,} bytes on disk, "
              f"{total:,} bytes of sections from the map")
    for group, size in sorted(sizes.items(), key=lambda kv: -kv[1]):
        if size * 1000 < base:  # under 0.1 %
            continue
        print(f"  {group:<28} {size:>10,} B {100.0 * size / base:5.1f} %")
    rest = sum(s for s in sizes.values() if s * 1000 < base)
    if rest:
        print(f"  {'(each under 0.1 %)':<28} {rest:>10,} B {100.0 * rest / base:5.1f} %")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
