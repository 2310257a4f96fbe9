"""The C++ source a kernel generator of this folder writes: its comment
lines, one include, the kernel's code lines and its data.

The code lines are statements of a naked function nobody calls (the holder),
one asm statement a line, in .text: the compiler's line table then maps each
instruction to its line of the .cpp, which a top-level asm statement, with
no line information, does not (addr2line answered ??:? inside the kernels).
The kernels define their own symbols, alignment and sizes inside it and keep
their code bytes; the holder's first instruction, an int3 no one reaches,
keeps its symbol from starting where a kernel does, and what the compiler
adds after the body (GCC's ud2) lies past the last kernel's size. The data,
from the first .section line on, stays in a top-level asm statement (a line
entry there would be for a section without code)."""


def print_asm_source(comment, include, holder, lines):
    for c in comment:
        print(f"// {c}" if c else "//")
    print(f'#include "{include}"')
    print()
    data = next((i for i, line in enumerate(lines) if line.startswith(".section")), len(lines))
    print("// The code, one asm statement a line so that the line table maps each")
    print("// instruction here (crypto/hash/asm_source.py tells how).")
    print(f'[[gnu::naked, gnu::used, gnu::section(".text")]] static void {holder}()')
    print("{")
    print('    __asm__("int3");')
    for line in lines[:data]:
        print(f'    __asm__("{line}");')
    print("}")
    if data < len(lines):
        print()
        print("__asm__(")
        for line in lines[data:]:
            print(f'    "{line}\\n"')
        print(");")
