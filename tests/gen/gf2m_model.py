#!/usr/bin/env python3
"""Polynomial-arithmetic model of GF(2^m) for the binary-field tests.

Each input line: op m exps a [b], with exps the lower exponents of f joined
by commas and the operands in hex; each output line is the result in hex.
ops: mul, sqr, inv (0 for 0), ht (half-trace), tr (trace, 0 or 1)."""
import sys


def reduce(a, f, m):
    while a.bit_length() > m:
        a ^= f << (a.bit_length() - 1 - m)
    return a


def clmul(a, b):
    r = 0
    while b:
        if b & 1:
            r ^= a
        a <<= 1
        b >>= 1
    return r


def mul(a, b, f, m):
    return reduce(clmul(a, b), f, m)


def power(a, e, f, m):
    r = 1
    while e:
        if e & 1:
            r = mul(r, a, f, m)
        a = mul(a, a, f, m)
        e >>= 1
    return r


def main():
    for line in sys.stdin:
        parts = line.split()
        if not parts:
            continue
        op, m = parts[0], int(parts[1])
        f = (1 << m)
        for e in parts[2].split(","):
            f |= 1 << int(e)
        a = int(parts[3], 16)
        b = int(parts[4], 16) if len(parts) > 4 else 0
        if op == "mul":
            r = mul(a, b, f, m)
        elif op == "sqr":
            r = mul(a, a, f, m)
        elif op == "inv":
            r = power(a, (1 << m) - 2, f, m)
        elif op == "ht":
            r = a
            for _ in range((m - 1) // 2):
                s = mul(r, r, f, m)
                r = mul(s, s, f, m) ^ a
        elif op == "tr":
            t, x = 0, a
            for _ in range(m):
                t ^= x
                x = mul(x, x, f, m)
            r = t
        else:
            raise SystemExit("unknown op " + op)
        print("%x" % r)


if __name__ == "__main__":
    main()
