#!/usr/bin/python3
"""Expected values for the prime-curve engine tests, from Python integers.

Reads one case per line from stdin: an operation name and hexadecimal
operands separated by spaces. Writes one line per case: the results in
hexadecimal separated by spaces ("-" where no value exists).
"""
import sys

from weierstrass import add as affine_add, decompress, hexs, mont as mont_raw, mul, point_hex, sqrt_mod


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


def fixed_table(p, a, g, order_bits):
    # The affine multiples [(j + 1) 2^(w i)]G window by window.
    w = 6 if order_bits <= 320 else 7
    h, t = 1 << (w - 1), (order_bits + w) // w
    out, base = [], g
    for _ in range(t):
        acc = None
        for _ in range(h):
            acc = affine_add(p, a, acc, base)
            out.append(acc)
        base = mul(p, a, 1 << w, base)
    return " ".join(point_hex(pt) for pt in out)


def torsion_curve(p, r, seed):
    # A curve over p with a point T of order r (Tate normal form for r > 3,
    # an inflection point for r = 3, a root of the cubic for r = 2), moved to
    # short Weierstrass form, and a second point G on it. Prints a b Tx Ty Gx Gy.
    import random
    rnd = random.Random(seed)
    inv = lambda v: pow(v, -1, p)
    while True:
        if r == 2:
            a, x0 = rnd.randrange(p), rnd.randrange(p)
            b = -(x0 ** 3 + a * x0) % p
            t_pt = (x0, 0)
        elif r == 3:
            # y^2 = x^3 + a x + b with (x0, y0) an inflection point.
            a, x0 = rnd.randrange(p), rnd.randrange(1, p)
            b = (a * a - 3 * x0 ** 4 - 6 * a * x0 * x0) * inv(12 * x0) % p
            y0 = sqrt_mod(x0 ** 3 + a * x0 + b, p)
            if not y0:
                continue
            t_pt = (x0, y0)
        else:
            # E(b, c): y^2 + (1 - c)xy - by = x^3 - bx^2, (0, 0) of order r.
            u = rnd.randrange(2, p)
            if r == 5:
                bb = cc = u
            elif r == 7:
                bb, cc = (u ** 3 - u ** 2) % p, (u * u - u) % p
            elif r == 9:
                cc = u * u * (u - 1) % p
                bb = cc * (u * u - u + 1) % p
            else:
                raise ValueError(r)
            a1, a2, a3 = (1 - cc) % p, -bb % p, -bb % p
            b2, b4, b6 = (a1 * a1 + 4 * a2) % p, a1 * a3 % p, a3 * a3 % p
            c4 = (b2 * b2 - 24 * b4) % p
            c6 = (-b2 ** 3 + 36 * b2 * b4 - 216 * b6) % p
            a, b = -27 * c4 % p, -54 * c6 % p
            # (x, y) -> (36x + 3 b2, 108 (2y + a1 x + a3)) at (0, 0).
            t_pt = (3 * b2 % p, 108 * a3 % p)
        if (4 * a ** 3 + 27 * b * b) % p == 0:
            continue
        assert mul(p, a, r, t_pt) is None and all(
            mul(p, a, d, t_pt) is not None for d in range(1, r))
        while True:
            gx = rnd.randrange(p)
            gy = sqrt_mod(gx ** 3 + a * gx + b, p)
            if gy:
                break
        return hexs(a, b, *t_pt, gx, gy)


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
    if op == "mul":
        p, a, x1, y1, k = x
        return point_hex(mul(p, a, k, (x1, y1)))
    if op == "muladd":
        p, a, gx, gy, u1, qx, qy, u2 = x
        return point_hex(affine_add(p, a, mul(p, a, u1, (gx, gy)),
                                    mul(p, a, u2, (qx, qy))))
    if op == "table":
        p, a, gx, gy, order_bits = x
        return fixed_table(p, a, (gx, gy), order_bits)
    if op == "torsion":
        return torsion_curve(*x)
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
