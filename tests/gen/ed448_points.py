#!/usr/bin/env python3
"""Expected values of the Ed448 group tests (tests/ecx/ed448_group_test.cpp):
encodings of multiples of the edwards448 base point, of those points plus the
points of order 2 and 4, and the residue of (2^448 - 1)^2 + 2^448 - 1 mod L.
Plain affine arithmetic on edwards448 with Python integers."""
p = 2**448 - 2**224 - 1
d = -39081 % p
L = 2**446 - 13818066809895115352007386748515426880336692474882178609894547503885
B = (int("224580040295924300187604334099896036246789641632564134246125461686950415467406"
         "032909029192869357953282578032075146446173674602635247710"),
     int("298819210078481492676017930443930673437544040154080242095928241372331506189835"
         "876003536878655418784733982303233503462500531545062832660"))


def add(P, Q):
    (x1, y1), (x2, y2) = P, Q
    t = d * x1 * x2 * y1 * y2 % p
    return ((x1 * y2 + x2 * y1) * pow(1 + t, p - 2, p) % p,
            (y1 * y2 - x1 * x2) * pow(1 - t, p - 2, p) % p)


def mul(k, P):
    R, Q = (0, 1), P
    while k:
        if k & 1:
            R = add(R, Q)
        Q = add(Q, Q)
        k >>= 1
    return R


def enc(P):
    x, y = P
    return (y | ((x & 1) << 455)).to_bytes(57, "little").hex()


T2, T4 = (0, p - 1), (1, 0)
B12345 = mul(12345, B)
for name, P in (("B", B), ("4B", mul(4, B)), ("B+(0,-1)", add(B, T2)), ("B+(1,0)", add(B, T4)),
                ("12345B", B12345), ("12345B+(1,0)", add(B12345, T4))):
    print(name, enc(P))
m = 2**448 - 1
print("muladd", hex((m * m + m) % L))
