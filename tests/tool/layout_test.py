"""Every pattern of tool/layout.ld places something in the static tool's link.

A file or function renamed, moved or removed leaves its pattern matching
nothing, and the linker says nothing: the code only falls back to its default
place. The link map names, under each statement of the script, the input
sections it placed; a pattern that placed none is reported with its line.

    layout_test.py LAYOUT_LD LINK_MAP
"""
import fnmatch
import os
import re
import sys

# A pattern naming a whole class of a file's sections, as (.text .text.*) does;
# the patterns of this kind in a statement together must place something.
WHOLE_FILE = {".text", ".text.*", ".rodata", ".rodata.*", ".bss", ".bss.*"}


def script_statements(path):
    """{output section: [(line, file pattern, [(line, section pattern)])]}"""
    text = open(path).read()
    # Comments become blanks of the same shape, so offsets keep their lines.
    text = re.sub(r"/\*.*?\*/", lambda m: re.sub(r"[^\n]", " ", m.group(0)), text, flags=re.S)

    def line_of(pos):
        return text.count("\n", 0, pos) + 1

    outputs = {}
    for out in re.finditer(r"(\.[\w.]+)\s*(?:\(NOLOAD\))?\s*:\s*\{([^{}]*)\}", text):
        statements = []
        for st in re.finditer(r"([^\s()]+)\(([^()]*)\)", out.group(2)):
            base = out.start(2) + st.start(2)
            sections = [(line_of(base + p.start()), p.group(0))
                        for p in re.finditer(r"\S+", st.group(2))]
            statements.append((line_of(out.start(2) + st.start()), st.group(1), sections))
        outputs[out.group(1)] = statements
    return outputs


def map_statements(path, names):
    """{output section: [(file pattern, [section patterns], [placed section names])]}
    for the output sections named."""
    lines = open(path, errors="replace").read().splitlines()
    outputs = {}
    current = None
    for i, line in enumerate(lines):
        if line and not line[0].isspace():
            name = line.split()[0]
            current = outputs.setdefault(name, []) if name in names else None
        elif current is None:
            continue
        elif line.startswith(" *") and not line.startswith(" *fill*"):
            m = re.fullmatch(r" ([^\s()]+)\((.*)\)", line)
            if m is None:
                sys.exit(f"{path}:{i + 1}: unexpected statement line: {line}")
            current.append((m.group(1), m.group(2).split(), []))
        elif (line.startswith(" .") or line.startswith(" tarn_")) and current:
            # An input section (tarn_: the project's own, named like C
            # identifiers): its name, then (here or on the next line) its
            # address, size and file.
            current[-1][2].append(line.split()[0])
    return outputs


def main():
    layout, link_map = sys.argv[1:3]
    shown = os.path.relpath(layout, os.path.dirname(os.path.dirname(layout)))
    script = script_statements(layout)
    if not script or not all(script.values()):
        sys.exit(f"{shown}: no output section with statements found")
    linked = map_statements(link_map, set(script))

    dead = []
    for out, statements in script.items():
        placed = linked.get(out, [])
        written = [(f, [s for _, s in secs]) for _, f, secs in statements]
        if [(f, s) for f, s, _ in placed] != written:
            sys.exit(f"{link_map}: the statements under {out} are not those of {shown}; "
                     "relink the tool (the map is written with it)")
        for (line, file_pattern, sections), (_, _, names) in zip(statements, placed):
            whole = [s for _, s in sections if s in WHOLE_FILE]
            if whole and not names:
                dead.append(f"{shown}:{line}: {file_pattern}({' '.join(whole)}) places nothing "
                            f"in {out}")
            for pline, pattern in sections:
                if pattern not in WHOLE_FILE and not any(fnmatch.fnmatchcase(n, pattern)
                                                         for n in names):
                    dead.append(f"{shown}:{pline}: {file_pattern}({pattern}) places nothing "
                                f"in {out}")
    if dead:
        print("\n".join(dead))
        print(f"\n{len(dead)} pattern(s) of {shown} match no input section the link keeps (a "
              "file or function renamed, moved or removed, or code the linker drops as unused), "
              "or only sections a line above already took. Rename each to what the code is "
              "called now, or delete it (docs/layout.md).")
        return 1
    count = sum(len(statements) for statements in script.values())
    print(f"{shown}: every pattern of its {count} statements places something")
    return 0


if __name__ == "__main__":
    sys.exit(main())
