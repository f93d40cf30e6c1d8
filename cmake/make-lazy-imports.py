#!/usr/bin/env python3
"""Builds a static library of lazily bound imports for one system DLL.

    make-lazy-imports.py <dll base name> <output .a> <work dir>

For every function that mingw's import library of the DLL exports, one small
object defines the function and its __imp_ pointer. The first call loads the
DLL from the system directory only (lumadeck_lazy_resolve, utils/) and binds
the function; a function that cannot be found returns 0 with GetLastError
set. Linked in place of the import library, the DLL never appears among the
executable's static imports, so it cannot be planted beside the installer.
Only the objects whose functions are referenced are linked.
"""
import os
import re
import subprocess
import sys

PREFIX = "i686-w64-mingw32-"

TEMPLATE = """\
\t.section .text$lazy_{tag},"x"
\t.globl {symbol}
{symbol}:
\tmovl __lazy_slot_{tag}, %eax
\ttestl %eax, %eax
\tjz 1f
\tjmp *%eax
1:\tpushl %ecx
\tpushl %edx
\tpushl $__lazy_name_{tag}
\tpushl $__lazy_dll_{tag}
\tcall _lumadeck_lazy_resolve
\taddl $8, %esp
\tpopl %edx
\tpopl %ecx
\ttestl %eax, %eax
\tjz 2f
\tmovl %eax, __lazy_slot_{tag}
\tjmp *%eax
2:\t{ret}
\t.data
\t.align 4
\t.globl __imp_{symbol}
__imp_{symbol}:
\t.long {symbol}
__lazy_slot_{tag}:
\t.long 0
\t.section .rdata$lazy_{tag},"dr"
__lazy_name_{tag}:
\t.asciz "{name}"
__lazy_dll_{tag}:
\t.asciz "{dll}.dll"
"""


def exports(dll):
    implib = "/usr/i686-w64-mingw32/lib/lib%s.a" % dll
    out = subprocess.run([PREFIX + "nm", "-g", implib], check=True,
                         capture_output=True, text=True).stdout
    symbols = set()
    for line in out.splitlines():
        m = re.match(r"^\S* I __imp_(_\S+)$", line)
        if m:
            symbols.add(m.group(1))
    return sorted(symbols)


def main():
    dll, output, work = sys.argv[1], sys.argv[2], sys.argv[3]
    os.makedirs(work, exist_ok=True)
    objects = []
    for i, symbol in enumerate(exports(dll)):
        m = re.match(r"^_(\w+?)(?:@(\d+))?$", symbol)
        if not m:
            continue
        name, stack = m.group(1), m.group(2)
        ret = "ret $%s" % stack if stack and stack != "0" else "ret"
        source = os.path.join(work, "%s_%d.s" % (dll, i))
        with open(source, "w") as f:
            f.write(TEMPLATE.format(tag="%s_%d" % (dll, i), symbol=symbol,
                                    name=name, dll=dll, ret=ret))
        obj = source[:-2] + ".o"
        subprocess.run([PREFIX + "as", "--32", "-o", obj, source], check=True)
        objects.append(obj)
    if os.path.exists(output):
        os.remove(output)
    subprocess.run([PREFIX + "ar", "rcsD", output] + objects, check=True)


if __name__ == "__main__":
    main()
