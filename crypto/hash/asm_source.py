"""The C++ source a kernel generator of this folder writes: its comment
lines, one include, and the kernel's assembly lines as one top-level
__asm__ statement in the .text section."""


def print_asm_source(comment, include, lines):
    for c in comment:
        print(f"// {c}" if c else "//")
    print(f'#include "{include}"')
    print()
    print("__asm__(")
    print('    ".text\\n"')
    for line in lines:
        print(f'    "{line}\\n"')
    print(");")
