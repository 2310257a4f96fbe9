"""The C++ source a kernel generator of this folder writes: its comment
lines, one include, and the kernel's assembly lines. Each function of them
(from its .globl to its .size) becomes a naked function named by its symbol,
one asm statement a line, so the line table names a line of this source for
each instruction; the lines outside the functions (the constants) stay one
top-level __asm__ statement."""


def print_asm_source(comment, include, lines):
    for c in comment:
        print(f"// {c}" if c else "//")
    print(f'#include "{include}"')
    rest = []
    i = 0
    while i < len(lines):
        line = lines[i]
        if not line.startswith(".globl "):
            if line != ".text":
                rest.append(line)
            i += 1
            continue
        name = line.split()[1]
        assert lines[i + 1] == f".type {name}, @function"
        i += 2
        align = 1
        if lines[i].startswith(".p2align "):
            align = 1 << int(lines[i].split()[1])
            i += 1
        assert lines[i] == f"{name}:"
        i += 1
        own = "asm" + name if name.startswith("_") else "asm_" + name
        print()
        print(f'[[gnu::naked, gnu::aligned({align})]] void {own}() __asm__("{name}");')
        print(f"void {own}()")
        print("{")
        while not lines[i].startswith(f".size {name},"):
            print(f'    __asm__("{lines[i]}");')
            i += 1
        print("}")
        i += 1
    if rest:
        print()
        print("__asm__(")
        for line in rest:
            print(f'    "{line}\\n"')
        print('    ".text\\n");')
