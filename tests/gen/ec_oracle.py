#!/usr/bin/python3
"""Expected values for the prime-curve engine tests, from Python integers.

Reads one case per line from stdin: an operation name and hexadecimal
operands separated by spaces. Writes one line per case: the results in
hexadecimal separated by spaces ("-" where no value exists).
"""
import sys


def hexs(*values):
    return " ".join("-" if v is None else format(v, "x") for v in values)


def mont_raw(a, b, p, words):
    # T = (a*b + M*p) / R with the M in [0, R) that makes it exact; T - p
    # when T >= p. Operands need not be reduced.
    r = 1 << (32 * words)
    m = (-a * b * pow(p, -1, r)) % r
    t = (a * b + m * p) // r
    return t - p if t >= p else t


def affine_add(p, a, pt1, pt2):
    # Affine sum on y^2 = x^3 + ax + b; None is the point at infinity.
    if pt1 is None:
        return pt2
    if pt2 is None:
        return pt1
    (x1, y1), (x2, y2) = pt1, pt2
    if x1 == x2 and (y1 + y2) % p == 0:
        return None
    if pt1 == pt2:
        lam = (3 * x1 * x1 + a) * pow(2 * y1, -1, p) % p
    else:
        lam = (y2 - y1) * pow(x2 - x1, -1, p) % p
    x3 = (lam * lam - x1 - x2) % p
    return x3, (lam * (x1 - x3) - y1) % p


def sqrt_mod(v, p):
    # A square root of v mod the odd prime p by Tonelli-Shanks, or None.
    v %= p
    if v == 0:
        return 0
    if pow(v, (p - 1) // 2, p) != 1:
        return None
    q, s = p - 1, 0
    while q % 2 == 0:
        q, s = q // 2, s + 1
    z = 2
    while pow(z, (p - 1) // 2, p) != p - 1:
        z += 1
    m, c, t, r = s, pow(z, q, p), pow(v, q, p), pow(v, (q + 1) // 2, p)
    while t != 1:
        i, t2 = 0, t
        while t2 != 1:
            t2, i = t2 * t2 % p, i + 1
        bb = pow(c, 1 << (m - i - 1), p)
        m, c, t, r = i, bb * bb % p, t * bb * bb % p, r * bb % p
    return r


def decompress(p, a, b, x, parity):
    # The y of parity `parity` on y^2 = x^3 + ax + b, or None.
    if x >= p:
        return None
    y = sqrt_mod(x ** 3 + a * x + b, p)
    if y is None:
        return None
    if y % 2 != parity % 2:
        if y == 0:
            return None
        y = p - y
    return y


OSSL_CURVES = {
    "P-256": "SECP256R1", "P-384": "SECP384R1", "P-521": "SECP521R1",
    "secp256k1": "SECP256K1", "brainpoolP256r1": "BrainpoolP256R1",
    "brainpoolP384r1": "BrainpoolP384R1", "brainpoolP512r1": "BrainpoolP512R1",
    "secp192r1": "SECP192R1", "secp224r1": "SECP224R1",
}


def ossl_decompress(name, x, parity, size):
    # OpenSSL's decoding of a compressed point, through Python's cryptography.
    from cryptography.hazmat.primitives.asymmetric import ec
    curve = getattr(ec, OSSL_CURVES[name])()
    try:
        key = ec.EllipticCurvePublicKey.from_encoded_point(
            curve, bytes([2 + (parity & 1)]) + x.to_bytes(size, "big"))
    except ValueError:
        return None
    return key.public_numbers().y


def point_hex(pt):
    return "-" if pt is None else hexs(*pt)


def evaluate(op, x):
    if op == "add":
        p, a, x1, y1, x2, y2 = x
        return point_hex(affine_add(p, a, (x1, y1), (x2, y2)))
    if op == "double":
        p, a, x1, y1 = x
        return point_hex(affine_add(p, a, (x1, y1), (x1, y1)))
    if op == "oncurve":
        p, a, b, x1, y1 = x
        return "1" if (y1 * y1 - x1 ** 3 - a * x1 - b) % p == 0 else "0"
    if op == "decompress":
        return hexs(decompress(*x))
    if op == "montT":
        return hexs(mont_raw(*x))
    if op == "addmod":
        return hexs((x[0] + x[1]) % x[2])
    if op == "r2":
        p, words = x
        return hexs(pow(2, 64 * words, p))
    raise ValueError(op)


def main():
    out = []
    for line in sys.stdin:
        parts = line.split()
        if not parts:
            continue
        if parts[0] == "ossl_decompress":
            x, parity, size = (int(v, 16) for v in parts[2:])
            out.append(hexs(ossl_decompress(parts[1], x, parity, size)))
            continue
        out.append(evaluate(parts[0], [int(v, 16) for v in parts[1:]]))
    sys.stdout.write("\n".join(out) + ("\n" if out else ""))


if __name__ == "__main__":
    main()
