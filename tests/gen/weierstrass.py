"""The short Weierstrass model the curve scripts share: y^2 = x^3 + ax + b
over GF(p) from Python integers. Points are (x, y) pairs; None is the point
at infinity. Imported by the scripts next to it (ec_oracle.py,
fixed_curve_oracle.py, p521_oracle.py, secp256k1_oracle.py,
brainpool_oracle.py, ecdsa_rfc6979.py); it prints nothing itself.
"""


def hexs(*values):
    return " ".join("-" if v is None else format(v, "x") for v in values)


def point_hex(pt):
    return "-" if pt is None else hexs(*pt)


def mont(a, b, p, words):
    # T = (a*b + M*p) / R with the M in [0, R) that makes it exact, R =
    # 2^(32 words); T - p when T >= p. Operands need not be reduced.
    r = 1 << (32 * words)
    m = (-a * b * pow(p, -1, r)) % r
    t = (a * b + m * p) // r
    return t - p if t >= p else t


def add(p, a, pt1, pt2):
    # The affine sum.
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


def jacobian_double(p, a, pt):
    x, y, z = pt
    if z == 0 or y == 0:
        return (1, 1, 0)
    s = 4 * x * y * y % p
    m = (3 * x * x + a * pow(z, 4, p)) % p
    x3 = (m * m - 2 * s) % p
    return x3, (m * (s - x3) - 8 * pow(y, 4, p)) % p, 2 * y * z % p


def jacobian_add_affine(p, a, pt, q):
    # pt Jacobian, q affine (not the point at infinity).
    x1, y1, z1 = pt
    if z1 == 0:
        return (q[0], q[1], 1)
    zz = z1 * z1 % p
    u2, s2 = q[0] * zz % p, q[1] * zz * z1 % p
    h, r = (u2 - x1) % p, (s2 - y1) % p
    if h == 0:
        return jacobian_double(p, a, pt) if r == 0 else (1, 1, 0)
    hh = h * h % p
    hhh = h * hh % p
    v = x1 * hh % p
    x3 = (r * r - hhh - 2 * v) % p
    return x3, (r * (v - x3) - y1 * hhh) % p, z1 * h % p


def mul(p, a, k, pt):
    # [k]pt for k >= 0 by double and add in Jacobian coordinates, one
    # inversion at the end.
    if pt is None:
        return None
    acc = (1, 1, 0)
    for bit in bin(k)[2:] if k > 0 else "":
        acc = jacobian_double(p, a, acc)
        if bit == "1":
            acc = jacobian_add_affine(p, a, acc, pt)
    x, y, z = acc
    if z == 0:
        return None
    zi = pow(z, -1, p)
    return x * zi * zi % p, y * zi * zi * zi % p


def on_curve(p, a, b, pt):
    x, y = pt
    return (y * y - x ** 3 - a * x - b) % p == 0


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
    # The y of parity `parity` on the curve, or None.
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
