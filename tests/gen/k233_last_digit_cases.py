#!/usr/bin/env python3
"""Scalars for the K-233 any-point tests whose last addition (the digit of
tau^0) meets the accumulator equal to the table point (a doubling) or at
infinity, for a point of order 4n and for one of order 2n.

Tau acts on the whole group as multiplication by an integer T modulo 4n
(T^2 + T + 2 = 0 modulo 4n, T = 1 modulo 4 since tau fixes (1, 0)), so
alpha(d) P = [a + b T]P. The accumulator before the last addition is
[k + e - alpha(d0)]P, with e = 1 when the reduced r0 is even and d0 the
first recoded digit; a doubling needs k + e = 2 alpha(d0), infinity
k + e = alpha(d0), modulo the order of P. Prints "order kind k" lines (k in
hex).
"""
import sys

sys.dont_write_bytecode = True  # keep the source tree clean
import k233_model as m  # noqa: E402


def tau_eigenvalue():
    n = m.N
    root = pow((n - 7) % n, (n + 1) // 4, n)  # n = 3 mod 4
    g = (m.GX, m.GY)
    frob = (m.sqr(m.GX), m.sqr(m.GY))
    for s in (root, n - root):
        t = (s - 1) * pow(2, -1, n) % n
        if m.smul(t, g) == frob:
            # the residue modulo 4n that is 1 modulo 4
            return next(v for v in (t + j * n for j in range(4)) if v % 4 == 1)
    raise SystemExit("no eigenvalue")


def first_digit(k):
    r0, r1 = m.partial_reduce(k)
    e = 1 - (r0 & 1)
    c = ((r0 | 1) + 26 * r1) & 31
    return e, c - 16


def main():
    t = tau_eigenvalue()
    for mult in (4, 2):
        order = mult * m.N
        for kind, factor in (("dbl", 2), ("inf", 1)):
            found = None
            for d0 in range(-15, 16, 2):
                a, b = m.ODD_ALPHA[abs(d0)]
                lam = (a + b * t) * (1 if d0 > 0 else -1)
                for e in (0, 1):
                    base = (factor * lam - e) % order
                    for j in range(4 * m.N // order):
                        k = base + j * order
                        if k >> 248:
                            break
                        if first_digit(k) == (e, d0):
                            found = k
                            break
                    if found is not None:
                        break
                if found is not None:
                    break
            print("%dn %s %s" % (mult, kind, "none" if found is None else "%x" % found))


if __name__ == "__main__":
    main()
