#!/usr/bin/env python3
"""Model of sect233k1 for the K-233 tests: GF(2^233) polynomial arithmetic,
affine curve arithmetic, the tau-adic constants, the rounded reduction of a
scalar modulo tau^233 - 1 and the packed tau-adic recoding.

Each input line: op operands...; each output line is the answer.
ops (hex operands, hex results unless said):
  mul a b, sqr a, inv a, ht a          field operations (canonical results)
  smul k x y                           [k](x, y), "inf" or "x y"
  add x1 y1 x2 y2                      (x1, y1) + (x2, y2), "inf" or "x y"
  reduce k                             r0 r1 (signed decimal) of the reduction
  recode r0 r1                         48 signed decimal digits
  tausum d0 ... d47                    sum of alpha(d_i) tau^(5i): a b decimal
  tausum4 d0 ... d59                   sum of odd(d_i) tau^(4i): a b decimal
"""
import sys

sys.dont_write_bytecode = True  # keep the source tree clean
import gf2m_model  # noqa: E402

M = 233
F = (1 << 233) | (1 << 74) | 1
N = 0x8000000000000000000000000000069D5BB915BCD46EFB1AD5F173ABDF
GX = 0x017232BA853A7E731AF129F22FF4149563A419C26BF50A4C9D6EEFAD6126
GY = 0x01DB537DECE819B7F70F555A67C427A8CD9BF18AEB9B56E0C11056FAE6A3


def reduce(a):
    return gf2m_model.reduce(a, F, M)


def mul(a, b):
    return reduce(gf2m_model.clmul(a, b))


def sqr(a):
    return mul(a, a)


def inv(a):
    # Extended Euclid over GF(2)[x]; 0 maps to 0.
    a = reduce(a)
    if a == 0:
        return 0
    u, v, g1, g2 = a, F, 1, 0
    while u != 1:
        j = u.bit_length() - v.bit_length()
        if j < 0:
            u, v, g1, g2 = v, u, g2, g1
            j = -j
        u ^= v << j
        g1 ^= g2 << j
    return reduce(g1)


def halftrace(c):
    h, t = 0, reduce(c)
    for _ in range(117):
        h ^= t
        t = sqr(sqr(t))
    return h


# Affine points as (x, y); None is the point at infinity.
def add(p, q):
    if p is None:
        return q
    if q is None:
        return p
    x1, y1 = p
    x2, y2 = q
    if x1 == x2:
        if y1 != y2 or x1 == 0:
            return None
        lam = x1 ^ mul(y1, inv(x1))
        x3 = sqr(lam) ^ lam
        return (x3, sqr(x1) ^ mul(lam ^ 1, x3))
    lam = mul(y1 ^ y2, inv(x1 ^ x2))
    x3 = sqr(lam) ^ lam ^ x1 ^ x2
    return (x3, mul(lam, x1 ^ x3) ^ x3 ^ y1)


def neg(p):
    return None if p is None else (p[0], p[0] ^ p[1])


def smul(k, p):
    r = None
    for bit in bin(k)[2:] if k > 0 else "":
        r = add(r, r)
        if bit == "1":
            r = add(r, p)
    return r


# Z[tau] with tau^2 = -tau - 2.
def lucas(j):
    u0, u1 = 0, 1
    for _ in range(j - 1):
        u0, u1 = u1, -u1 - 2 * u0
    return u0, u1


def rounded(num, den):
    # nearest integer, halves away from zero
    q, r = divmod(abs(num), den)
    if 2 * r >= den:
        q += 1
    return q if num >= 0 else -q


def tau_constants():
    u232, u233 = lucas(233)
    e0, e1 = -2 * u232 - 1, u233
    g0 = rounded((e0 - e1) << 247, N)
    g1 = rounded(-e1 << 247, N)
    return e0, e1, g0, g1


def signed128(v):
    v &= (1 << 128) - 1
    return v - (1 << 128) if v >> 127 else v


def partial_reduce(k):
    e0, e1, g0, g1 = tau_constants()
    q = []
    for g in (g0, g1):
        v = ((k * abs(g) + (1 << 248)) >> 249)
        q.append(-v if g < 0 else v)
    q0, q1 = q
    r0 = k - q0 * e0 + 2 * q1 * e1
    r1 = -q0 * e1 - q1 * e0 + q1 * e1
    return signed128(r0), signed128(r1)


def tau_mul(a, b):
    (a0, a1), (b0, b1) = a, b
    return (a0 * b0 - 2 * a1 * b1, a0 * b1 + a1 * b0 - a1 * b1)


def alpha(d):
    """The element of Z[tau] that byte d names: its binary NAF with 2 -> tau."""
    sign = -1 if d < 0 else 1
    d = abs(d)
    r, t, i = (0, 0), (1, 0), 0
    while d:
        if d & 1:
            u = 2 - (d & 3)
            d -= u
            r = (r[0] + u * t[0], r[1] + u * t[1])
        d >>= 1
        t = tau_mul(t, (0, 1))
        i += 1
    return (sign * r[0], sign * r[1])


def recode(r0, r1):
    s0, s1 = r0, r1
    out = []
    for _ in range(48):
        d = 0
        for b in range(5):
            u = 0
            if s0 & 1:
                u = 2 - ((s0 - 2 * s1) % 4)
                s0 -= u
            d += u << b
            s0, s1 = s1 - s0 // 2, -(s0 // 2)
        out.append(d)
    return out


def tausum(digits):
    acc, t5 = (0, 0), (1, 0)
    tau5 = (-6, -1)
    for d in digits:
        a = tau_mul(alpha(d), t5)
        acc = (acc[0] + a[0], acc[1] + a[1])
        t5 = tau_mul(t5, tau5)
    return acc


ODD_ALPHA = {1: (1, 0), 3: (-3, -1), 5: (-1, -1), 7: (1, -1), 9: (-3, -2), 11: (-1, -2),
             13: (1, -2), 15: (1, 3)}


def tausum4(digits):
    acc, t4 = (0, 0), (1, 0)
    for d in digits:
        a = ODD_ALPHA[abs(d)]
        if d < 0:
            a = (-a[0], -a[1])
        a = tau_mul(a, t4)
        acc = (acc[0] + a[0], acc[1] + a[1])
        t4 = tau_mul(t4, (2, 3))
    return acc


def main():
    for line in sys.stdin:
        p = line.split()
        if not p:
            continue
        op = p[0]
        if op in ("mul", "sqr", "inv", "ht"):
            a = int(p[1], 16)
            r = {"mul": lambda: mul(a, int(p[2], 16)), "sqr": lambda: sqr(a),
                 "inv": lambda: inv(a), "ht": lambda: halftrace(a)}[op]()
            print(format(r, "x"))
        elif op == "smul":
            r = smul(int(p[1], 16), (int(p[2], 16), int(p[3], 16)))
            print("inf" if r is None else "%x %x" % r)
        elif op == "add":
            v = [int(t, 16) for t in p[1:5]]
            r = add((v[0], v[1]), (v[2], v[3]))
            print("inf" if r is None else "%x %x" % r)
        elif op == "reduce":
            print("%d %d" % partial_reduce(int(p[1], 16)))
        elif op == "recode":
            print(" ".join(str(d) for d in recode(int(p[1]), int(p[2]))))
        elif op == "tausum4":
            print("%d %d" % tausum4([int(x) for x in p[1:]]))
        elif op == "tausum":
            print("%d %d" % tausum([int(x) for x in p[1:]]))
        else:
            raise SystemExit("unknown op " + op)
        sys.stdout.flush()


if __name__ == "__main__":
    main()
