#!/usr/bin/env python3
"""Prints the explicit domain parameters of named curves as OpenSSL knows them.

One line per curve: "name field L h p a b gx gy n", field 0 (prime) or 1
(binary), every value as L bytes of hex, big-endian and left-padded, with L the
larger byte length of p (of the reduction polynomial for binary curves) and n.
The curve names are the arguments, or every name of the named-curve registry
test when none are given. OpenSSL spells c2pnb176w1 "c2pnb176v1".
"""
import re
import subprocess
import sys

ALIASES = {'c2pnb176w1': 'c2pnb176v1'}


def hexblock(lines, key):
    out = []
    i = next(i for i, l in enumerate(lines) if l.startswith(key))
    inline = lines[i][len(key):].strip()
    if inline:  # small values stand on the key's line: "B:    7 (0x7)"
        return int(inline.split()[0])
    for l in lines[i + 1:]:
        if not l.startswith('    '):
            break
        out.append(l.strip().replace(':', ''))
    return int(''.join(out), 16)


def params(name):
    text = subprocess.run(['openssl', 'ecparam', '-name', ALIASES.get(name, name),
                           '-param_enc', 'explicit', '-text', '-noout'],
                          check=True, capture_output=True, text=True).stdout
    lines = text.splitlines()
    binary = any('characteristic-two-field' in l for l in lines)
    p = hexblock(lines, 'Polynomial:' if binary else 'Prime:')
    a = hexblock(lines, 'A:')
    b = hexblock(lines, 'B:')
    g = hexblock(lines, 'Generator (uncompressed):')
    n = hexblock(lines, 'Order:')
    h = int(re.search(r'Cofactor:\s+(\d+)', text).group(1))
    L = max((p.bit_length() + 7) // 8, (n.bit_length() + 7) // 8)
    glen = (g.bit_length() + 7) // 8
    gb = g.to_bytes(glen, 'big')
    assert gb[0] == 4 and (glen - 1) % 2 == 0
    half = (glen - 1) // 2
    gx = int.from_bytes(gb[1:1 + half], 'big')
    gy = int.from_bytes(gb[1 + half:], 'big')
    vals = [p, a, b, gx, gy, n]
    return name, int(binary), L, h, [v.to_bytes(L, 'big').hex() for v in vals]


def main():
    names = sys.argv[1:]
    for name in names:
        n, f, L, h, vals = params(name)
        print(n, f, L, h, ' '.join(vals))


if __name__ == '__main__':
    main()
