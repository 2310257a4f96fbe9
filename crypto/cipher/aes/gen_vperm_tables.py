#!/usr/bin/env python3
"""Writes aes_vperm_tables.cpp: the 16-entry nibble tables of the SSSE3
vector-permute AES tier.

Fields: the AES field GF(2^8) mod x^8 + x^4 + x^3 + x + 1; GF(16) mod
y^4 + y + 1; the tower T = GF(16)[t]/(t^2 + t + lambda), lambda = y^3, the
element i*t + k stored as the byte (i << 4) | k. phi maps the AES field onto
T with phi(x) = y*t (0x02 -> 0x20); psi = phi o A^-1, A the linear part of
the S-box's affine map.

Inversion in T from nibbles, X = i*t + k, j = i ^ k:
  r = scl(i); u = k ^ inv(r ^ inv(j)); v = j ^ inv(r ^ inv(k));
  X^-1 = Fu(u) ^ Fv(v), Fu(n) = inv(n)*(t + 1 + lambda), Fv(n) = inv(n)*(t + lambda)
with byte-shuffle semantics (an index with bit 7 set reads 0; inv and scl
hold 0x80 at index 0). The script checks that rule on all 256 bytes, that
phi is a field isomorphism, and the S-box through the tables, then prints.

Run from the repository root:
  python3 crypto/cipher/aes/gen_vperm_tables.py > crypto/cipher/aes/aes_vperm_tables.cpp
"""


def gf256_mul(a, b):
    r = 0
    for _ in range(8):
        if b & 1:
            r ^= a
        b >>= 1
        a = ((a << 1) ^ (0x11B if a & 0x80 else 0)) & 0xFF
    return r


def gf16_mul(a, b):
    r = 0
    for i in range(4):
        if b >> i & 1:
            r ^= a << i
    for i in (6, 5, 4):
        if r >> i & 1:
            r ^= 0b10011 << (i - 4)
    return r


def gf16_inv(n):
    return next((c for c in range(1, 16) if gf16_mul(n, c) == 1), 0)


LAMBDA = 0x8


def t_mul(x, z):
    a, b, c, d = x >> 4, x & 15, z >> 4, z & 15
    ac = gf16_mul(a, c)
    hi = ac ^ gf16_mul(a, d) ^ gf16_mul(b, c)
    lo = gf16_mul(LAMBDA, ac) ^ gf16_mul(b, d)
    return hi << 4 | lo


def rotl8(b, n):
    return (b << n | b >> (8 - n)) & 0xFF


def affine_linear(b):
    return b ^ rotl8(b, 1) ^ rotl8(b, 2) ^ rotl8(b, 3) ^ rotl8(b, 4)


def linear_from_bits(images):
    def f(b):
        r = 0
        for i in range(8):
            if b >> i & 1:
                r ^= images[i]
        return r
    return f


def inverse_map(f):
    table = {f(b): b for b in range(256)}
    assert len(table) == 256
    return lambda b: table[b]


# phi: powers of y*t are the images of the bits x^i.
g = 0x20
powers = [0x01]
for _ in range(7):
    powers.append(t_mul(powers[-1], g))
phi = linear_from_bits(powers)
phi_inv = inverse_map(phi)
a_inv = inverse_map(affine_linear)


def psi(b):
    return phi(a_inv(b))


for a in range(256):
    for b in range(256):
        assert phi(gf256_mul(a, b)) == t_mul(phi(a), phi(b))
assert phi(0x63) == 0xC0 and psi(0x63) == 0x47

INV = [0x80] + [gf16_inv(n) for n in range(1, 16)]
SCL = [0x80] + [gf16_mul(0xF, gf16_inv(n)) for n in range(1, 16)]


def fu(n):
    return t_mul(gf16_inv(n), 0x19)


def fv(n):
    return t_mul(gf16_inv(n), 0x18)


def shuf(table, index):
    return 0 if index & 0x80 else table[index & 15]


def tower_inverse(x, tu, tv):
    i, k = x >> 4, x & 15
    j = i ^ k
    r = shuf(SCL, i)
    u = k ^ shuf(INV, r ^ shuf(INV, j))
    v = j ^ shuf(INV, r ^ shuf(INV, k))
    return shuf(tu, u) ^ shuf(tv, v)


def by_uv(f):
    """The pair of tables (by u, by v) of f applied to the inverse."""
    return ([0] + [f(fu(n)) for n in range(1, 16)], [0] + [f(fv(n)) for n in range(1, 16)])


def t_inverse(x):
    return next((c for c in range(256) if t_mul(x, c) == 1), 0)


ident_u, ident_v = by_uv(lambda x: x)
for x in range(256):
    assert tower_inverse(x, ident_u, ident_v) == t_inverse(x), hex(x)

tables = []


def add(name, values):
    tables.append((name, values))


add("phi, low nibble", [phi(n) for n in range(16)])
add("phi, high nibble", [phi(16 * n) for n in range(16)])
add("psi, low nibble", [psi(n) for n in range(16)])
add("psi, high nibble", [psi(16 * n) for n in range(16)])
add("phi^-1, low nibble", [phi_inv(n) for n in range(16)])
add("phi^-1, high nibble", [phi_inv(16 * n) for n in range(16)])
add("inverse in GF(16)", INV)
add("0xF times the inverse", SCL)
for name, f in (
    ("S-box, tower form", lambda z: phi(affine_linear(phi_inv(z)))),
    ("doubled S-box, tower form", lambda z: phi(gf256_mul(2, affine_linear(phi_inv(z))))),
    ("S-box, byte form", lambda z: affine_linear(phi_inv(z))),
    ("inverse S-box times 9, psi form", lambda z: psi(gf256_mul(9, phi_inv(z)))),
    ("inverse S-box times 11, psi form", lambda z: psi(gf256_mul(11, phi_inv(z)))),
    ("inverse S-box times 13, psi form", lambda z: psi(gf256_mul(13, phi_inv(z)))),
    ("inverse S-box times 14, psi form", lambda z: psi(gf256_mul(14, phi_inv(z)))),
    ("inverse S-box, byte form", lambda z: phi_inv(z)),
):
    tu, tv = by_uv(f)
    add(name + ", by u", tu)
    add(name + ", by v", tv)

# The S-box and its inverse through the tables.
by_name = dict(tables)


def gf256_inverse(b):
    return next((c for c in range(1, 256) if gf256_mul(b, c) == 1), 0)


for b in range(256):
    sbox = affine_linear(gf256_inverse(b)) ^ 0x63
    x = by_name["phi, low nibble"][b & 15] ^ by_name["phi, high nibble"][b >> 4]
    assert tower_inverse(x, by_name["S-box, byte form, by u"], by_name["S-box, byte form, by v"]) ^ 0x63 == sbox
    y = by_name["psi, low nibble"][sbox & 15] ^ by_name["psi, high nibble"][sbox >> 4] ^ 0x47
    assert tower_inverse(y, by_name["inverse S-box, byte form, by u"],
                         by_name["inverse S-box, byte form, by v"]) == b

print("// Generated by crypto/cipher/aes/gen_vperm_tables.py; do not edit.")
print("// The nibble tables of the SSSE3 vector-permute AES tier, in the order of")
print("// aes_ssse3_table (internal.h).")
print('#include "crypto/cipher/aes/internal.h"')
print()
print("alignas(16) const uint8_t aes_ssse3_tables[AES_SSSE3_TABLE_COUNT][16] = {")
for name, values in tables:
    print(f"    // {name}")
    print("    {" + ", ".join(f"0x{v:02X}" for v in values) + "},")
print("};")
