#!/usr/bin/python3
"""Expected values for the fixed-curve tests (P-224, P-256, P-384, SM2),
from Python integers.

One case per line on stdin: an operation, a curve name and hexadecimal
operands. One line out per case: results in hexadecimal separated by spaces,
"-" for the point at infinity.

  mont C x y          Montgomery product T or T - p (R = 2^(32W))
  add C x1 y1 x2 y2   affine sum            double C x y    affine double
  mul C k x y         [k](x, y)             mulg C k        [k]G
  muladd C u1 u2 x y  [u1]G + [u2](x, y)
  entry C w j i       table entry i of window j, Montgomery form
  order3 C            b' and a point x y of order 3 on y^2 = x^3 - 3x + b'
  square_at C d       an x below p whose Montgomery square is p + d before
                      its final subtraction ("-" when there is none); d is
                      signed ("-3")
"""
import sys

import weierstrass

CURVES = {
    "p224": (7, 0xffffffffffffffffffffffffffffffff000000000000000000000001,
             0xb70e0cbd6bb4bf7f321390b94a03c1d356c21122343280d6115c1d21,
             0xbd376388b5f723fb4c22dfe6cd4375a05a07476444d5819985007e34,
             0xffffffffffffffffffffffffffff16a2e0b8f03e13dd29455c5c2a3d),
    "p256": (8, 0xffffffff00000001000000000000000000000000ffffffffffffffffffffffff,
             0x6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296,
             0x4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5,
             0xffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551),
    "p384": (12, 0xfffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffeffffffff0000000000000000ffffffff,
             0xaa87ca22be8b05378eb1c71ef320ad746e1d3b628ba79b9859f741e082542a385502f25dbf55296c3a545e3872760ab7,
             0x3617de4a96262c6f5d9e98bf9292dc29f8f41dbd289a147ce9da3113b5f0b8c00a60b1ce1d7e819d7a431d7c90ea0e5f,
             0xffffffffffffffffffffffffffffffffffffffffffffffffc7634d81f4372ddf581a0db248b0a77aecec196accc52973),
    "sm2": (8, 0xfffffffeffffffffffffffffffffffffffffffff00000000ffffffffffffffff,
            0x32c4ae2c1f1981195f9904466a39c9948fe30bbff2660be1715a4589334c74c7,
            0xbc3736a2f4f6779c59bdcee36b692153d0a9877cc62a474002df32e52139f0a0,
            0xfffffffeffffffffffffffffffffffff7203df6b21c6052b53bbf40939d54123),
}


def add(p, a, b):
    return weierstrass.add(p, p - 3, a, b)


def mul(p, k, pt):
    return weierstrass.mul(p, p - 3, k, pt)


def order3(p):
    # A root x of the 3-division polynomial 3x^4 - 18x^2 + 12bx - 9 (a = -3)
    # is the x of a point of order 3: choose x, solve for b, need a square y^2.
    x = 1
    while True:
        b = (9 - 3 * x**4 + 18 * x * x) * pow(12 * x, -1, p) % p
        y2 = (x**3 - 3 * x + b) % p
        y = pow(y2, (p + 1) // 4, p)  # p = 3 mod 4
        if y and y * y % p == y2:
            return b, x, y
        x += 1


def square_at(p, words, d):
    # x^2 + M p = (p + d) R needs x^2 = d R mod p; of the two roots, the
    # first whose M is in [0, R).
    r = 1 << (32 * words)
    root = weierstrass.sqrt_mod(d * r, p)
    if root is None:
        return "-"
    for x in (root, p - root):
        m = (-x * x * pow(p, -1, r)) % r
        if x * x + m * p == (p + d) * r:
            return "%x" % x
    return "-"


def point(pt):
    return "-" if pt is None else "%x %x" % pt


def evaluate(op, name, x):
    words, p, gx, gy, n = CURVES[name]
    r = 1 << (32 * words)
    g = (gx, gy)
    if op == "mont":
        return "%x" % weierstrass.mont(x[0], x[1], p, words)
    if op == "add":
        return point(add(p, (x[0], x[1]), (x[2], x[3])))
    if op == "double":
        return point(add(p, (x[0], x[1]), (x[0], x[1])))
    if op == "mul":
        return point(mul(p, x[0], (x[1], x[2])))
    if op == "mulg":
        return point(mul(p, x[0], g))
    if op == "muladd":
        return point(add(p, mul(p, x[0], g), mul(p, x[1], (x[2], x[3]))))
    if op == "entry":
        w, j, i = x
        pt = mul(p, (i + 1) << (w * j), g)
        return "%x %x" % (pt[0] * r % p, pt[1] * r % p)
    if op == "square_at":
        return square_at(p, words, x[0])
    if op == "order3":
        return "%x %x %x" % order3(p)
    raise ValueError(op)


for line in sys.stdin:
    parts = line.split()
    if parts:
        print(evaluate(parts[0], parts[1], [int(v, 16) for v in parts[2:]]))
