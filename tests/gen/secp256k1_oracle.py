#!/usr/bin/python3
"""Expected values for the secp256k1 tests, from Python integers.

Reads one case per line from stdin: an operation name and hexadecimal
operands separated by spaces. Writes one line per case: the results in
hexadecimal separated by spaces ("-" for the point at infinity, a leading
"-" for a negative number).

Operations:
  mul a b          a * b mod p
  smul k x y       [k](x, y)
  gmul k           [k]G
  table j i        (i + 1) * 2^(7j) * G, the base-point table entry
  muladd u1 u2 x y [u1]G + [u2](x, y)
  split k          the halves k1 and k2 of the lattice split of k (signed):
                   c1 = round(k * g1 / 2^384), c2 = round(k * g2 / 2^384),
                   k1 = k - c1 a1 - c2 a2, k2 = -c1 b1 - c2 b2, with g1, g2
                   and the basis derived here from n and lambda
"""
import math
import sys

import weierstrass

P = 2**256 - 2**32 - 977
N = 0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141
GX = 0x79BE667EF9DCBBAC55A06295CE870B07029BFCDB2DCE28D959F2815B16F81798
GY = 0x483ADA7726A3C4655DA4FBFC0E1108A8FD17B448A68554199C47D08FFB10D4B8
G = (GX, GY)


def add(p1, p2):
    return weierstrass.add(P, 0, p1, p2)


def smul(k, pt):
    return weierstrass.mul(P, 0, k, pt)


def lattice():
    """lambda (the smaller cube root of unity mod n acting as beta) and the
    reduced basis from the extended Euclidean algorithm on (n, lambda)."""
    # Roots of x^2 + x + 1 mod n: (-1 +- sqrt(-3)) / 2.
    s = weierstrass.sqrt_mod(N - 3, N)
    inv2 = pow(2, -1, N)
    lam = min((-1 + s) * inv2 % N, (-1 - s) * inv2 % N)
    # Euclid on (n, lambda): r_i = s_i n + t_i lambda.
    rs = [(N, 0), (lam, 1)]
    while rs[-1][0] != 0:
        (r0, t0), (r1, t1) = rs[-2], rs[-1]
        q = r0 // r1
        rs.append((r0 - q * r1, t0 - q * t1))
    root = math.isqrt(N)
    l = max(i for i, (r, _) in enumerate(rs) if r >= root)
    a1, b1 = rs[l + 1][0], -rs[l + 1][1]
    c_l = (rs[l][0], -rs[l][1])
    c_l2 = (rs[l + 2][0], -rs[l + 2][1])
    a2, b2 = min(c_l, c_l2, key=lambda v: v[0] ** 2 + v[1] ** 2)
    if a1 * b2 - a2 * b1 < 0:
        a2, b2 = -a2, -b2
    assert a1 * b2 - a2 * b1 == N
    return lam, a1, b1, a2, b2


LAM, A1, B1, A2, B2 = lattice()


def round_div(a, b):
    return (2 * a + b) // (2 * b)


G1 = round_div(2**384 * B2, N)
G2 = round_div(2**384 * -B1, N)


def split(k):
    c1 = (k * G1 + 2**383) >> 384
    c2 = (k * G2 + 2**383) >> 384
    return k - c1 * A1 - c2 * A2, -c1 * B1 - c2 * B2


def hexs(*values):
    return " ".join("-" if v is None else ("-" + format(-v, "x") if v < 0 else format(v, "x"))
                    for v in values)


def point_hex(pt):
    return "-" if pt is None else hexs(*pt)


def evaluate(op, x):
    if op == "mul":
        return hexs(x[0] * x[1] % P)
    if op == "smul":
        return point_hex(smul(x[0], (x[1], x[2])))
    if op == "gmul":
        return point_hex(smul(x[0], G))
    if op == "table":
        return point_hex(smul((x[1] + 1) << (7 * x[0]), G))
    if op == "muladd":
        return point_hex(add(smul(x[0], G), smul(x[1], (x[2], x[3]))))
    if op == "split":
        return hexs(*split(x[0]))
    if op == "constants":
        return hexs(LAM, A1, B1, A2, B2, G1, G2)
    raise ValueError(op)


def main():
    out = []
    for line in sys.stdin:
        parts = line.split()
        if not parts:
            continue
        out.append(evaluate(parts[0], [int(v, 16) for v in parts[1:]]))
    sys.stdout.write("\n".join(out) + ("\n" if out else ""))


if __name__ == "__main__":
    main()
