#!/usr/bin/python3
"""Expected values for the P-521 tests, from Python integers.

Reads one case per line from stdin: an operation name and hexadecimal
operands separated by spaces. Writes one line per case: the results in
hexadecimal separated by spaces ("-" for the point at infinity).

Operations:
  mul a b          a * b mod p
  limbmul a0 .. a17 b0 .. b17
                   the product mod p of two values given as 29-bit-radix limbs
  add x1 y1 x2 y2  affine sum of two points
  smul k x y       [k](x, y)
  gmul k           [k]G
  table j i        (i + 1) * 2^(7j) * G, the base-point table entry
  muladd u1 u2 x y [u1]G + [u2](x, y)
  rfc6979 h x m    the deterministic nonce of RFC 6979 section 3.2 for the
                   key x, hash h (1, 224, 256, 384, 512) and message bytes m
                   (hex), then r and s of the signature and the hash e as
                   an integer
"""
import hashlib
import hmac
import sys

import weierstrass
from weierstrass import hexs, point_hex

P = 2**521 - 1
A = P - 3
B = 0x051953EB9618E1C9A1F929A21A0B68540EEA2DA725B99B315F3B8B489918EF109E156193951EC7E937B1652C0BD3BB1BF073573DF883D2C34F1EF451FD46B503F00
N = 0x1FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFA51868783BF2F966B7FCC0148F709A5D03BB5C9B8899C47AEBB6FB71E91386409
GX = 0xC6858E06B70404E9CD9E3ECB662395B4429C648139053FB521F828AF606B4D3DBAA14B5E77EFE75928FE1DC127A2FFA8DE3348B3C1856A429BF97E7E31C2E5BD66
GY = 0x11839296A789A3BC0045C8A5FB42C7D1BD998F54449579B446817AFBD17273E662C97EE72995EF42640C550B9013FAD0761353C7086A272C24088BE94769FD16650
G = (GX, GY)


def add(p1, p2):
    return weierstrass.add(P, A, p1, p2)


def smul(k, pt):
    return weierstrass.mul(P, A, k, pt)


def bits2int(b, qlen):
    v = int.from_bytes(b, "big")
    blen = len(b) * 8
    return v >> (blen - qlen) if blen > qlen else v


def rfc6979(hbits, x, msg):
    hname = {1: "sha1", 224: "sha224", 256: "sha256", 384: "sha384", 512: "sha512"}[hbits]
    qlen = N.bit_length()
    rlen = (qlen + 7) // 8
    h1 = hashlib.new(hname, msg).digest()
    z = bits2int(h1, qlen) % N
    xb = x.to_bytes(rlen, "big")
    zb = z.to_bytes(rlen, "big")
    hl = len(h1)
    v = b"\x01" * hl
    k = b"\x00" * hl
    k = hmac.new(k, v + b"\x00" + xb + zb, hname).digest()
    v = hmac.new(k, v, hname).digest()
    k = hmac.new(k, v + b"\x01" + xb + zb, hname).digest()
    v = hmac.new(k, v, hname).digest()
    while True:
        t = b""
        while len(t) < rlen:
            v = hmac.new(k, v, hname).digest()
            t += v
        cand = bits2int(t, qlen)
        if 1 <= cand < N:
            r = smul(cand, G)[0] % N
            s = pow(cand, -1, N) * (bits2int(h1, qlen) % N + x * r) % N
            if r and s:
                return cand, r, s, bits2int(h1, qlen) % N
        k = hmac.new(k, v + b"\x00", hname).digest()
        v = hmac.new(k, v, hname).digest()


def evaluate(op, x):
    if op == "mul":
        return hexs(x[0] * x[1] % P)
    if op == "limbmul":
        a = sum(v << (29 * k) for k, v in enumerate(x[:18]))
        b = sum(v << (29 * k) for k, v in enumerate(x[18:]))
        return hexs(a * b % P)
    if op == "add":
        return point_hex(add((x[0], x[1]), (x[2], x[3])))
    if op == "smul":
        return point_hex(smul(x[0], (x[1], x[2])))
    if op == "gmul":
        return point_hex(smul(x[0], G))
    if op == "table":
        return point_hex(smul((x[1] + 1) << (7 * x[0]), G))
    if op == "muladd":
        return point_hex(add(smul(x[0], G), smul(x[1], (x[2], x[3]))))
    if op == "rfc6979":
        msg = bytes.fromhex(format(x[2], "x")) if x[2] else b""
        return hexs(*rfc6979(x[0], x[1], msg))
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
