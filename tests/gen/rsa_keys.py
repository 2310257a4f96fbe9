"""RSA private keys for the key-layer tests, written as DER RSAPrivateKey in hex.

  rsa_keys.py ned N E D          the key of a modulus and its exponents (hex), its
                                 two primes recovered from them
  rsa_keys.py ned -              the same for each line "N E D" of the standard
                                 input, a line each
  rsa_keys.py primes E P1 P2 ...   the key of the given primes (decimal), prime or not
  rsa_keys.py sized SEED B1 B2 ...  a key of primes of B1, B2, ... bits from a seeded
                                 generator, then lines "case C M" as for multiprime
  rsa_keys.py multiprime K BITS SEED
                                 a K-prime key of about BITS bits from a seeded
                                 generator, then lines "case C M" with M = C^d mod n
  rsa_keys.py bad                lines "NAME FORM HEX": keys that must never sign, and
                                 "good", of 2048-bit moduli from seeded primes; FORM
                                 pkcs1, pkcs8, pss8 (PKCS #8 RSA-PSS), spki or pss_spki

Pure Python big integers: the model the tests compare the library against.
"""
import math
import random
import sys


def der_len(n):
    if n < 0x80:
        return bytes([n])
    b = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([0x80 | len(b)]) + b


def der_int(v):
    b = v.to_bytes(max(1, (v.bit_length() + 8) // 8), "big")
    return b"\x02" + der_len(len(b)) + b


def der_seq(*items):
    body = b"".join(items)
    return b"\x30" + der_len(len(body)) + body


def recover_primes(n, e, d):
    # k = e*d - 1 = 2^t * r; a random g with a non-trivial square root of 1 splits n.
    k = e * d - 1
    t = 0
    while k % 2 == 0:
        k //= 2
        t += 1
    rng = random.Random(1)
    while True:
        g = rng.randrange(2, n - 1)
        y = pow(g, k, n)
        if y in (1, n - 1):
            continue
        for _ in range(t):
            x = pow(y, 2, n)
            if x == 1:
                p = math.gcd(y - 1, n)
                return max(p, n // p), min(p, n // p)
            if x == n - 1:
                break
            y = x


def is_probable_prime(n, rng):
    if n < 2:
        return False
    for p in (2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37):
        if n % p == 0:
            return n == p
    r, s = n - 1, 0
    while r % 2 == 0:
        r //= 2
        s += 1
    for _ in range(32):
        a = rng.randrange(2, n - 2)
        x = pow(a, r, n)
        if x in (1, n - 1):
            continue
        for _ in range(s - 1):
            x = pow(x, 2, n)
            if x == n - 1:
                break
        else:
            return False
    return True


def random_prime(bits, e, rng):
    while True:
        p = rng.getrandbits(bits) | (3 << (bits - 2)) | 1
        if math.gcd(p - 1, e) == 1 and is_probable_prime(p, rng):
            return p


def private_key_der(n, e, d, primes):
    p, q = primes[0], primes[1]
    fields = [der_int(1 if len(primes) > 2 else 0), der_int(n), der_int(e), der_int(d),
              der_int(p), der_int(q), der_int(d % (p - 1)), der_int(d % (q - 1)),
              der_int(pow(q, -1, p))]
    if len(primes) > 2:
        others = []
        product = p * q
        for r in primes[2:]:
            others.append(der_seq(der_int(r), der_int(d % (r - 1)), der_int(pow(product, -1, r))))
            product *= r
        fields.append(der_seq(*others))
    return der_seq(*fields)


OID_RSA = bytes.fromhex("06092a864886f70d010101")
OID_PSS = bytes.fromhex("06092a864886f70d01010a")


def forms(n, e, pkcs1):
    """The key in each container: PKCS #1, PKCS #8, PKCS #8 RSA-PSS, and its SPKIs."""
    public = der_seq(der_int(n), der_int(e))
    rsa_alg = der_seq(OID_RSA, b"\x05\x00")
    pss_alg = der_seq(OID_PSS)
    octets = lambda b: b"\x04" + der_len(len(b)) + b
    bits = lambda b: b"\x03" + der_len(len(b) + 1) + b"\x00" + b
    return {
        "pkcs1": pkcs1,
        "pkcs8": der_seq(der_int(0), rsa_alg, octets(pkcs1)),
        "pss8": der_seq(der_int(0), pss_alg, octets(pkcs1)),
        "spki": der_seq(rsa_alg, bits(public)),
        "pss_spki": der_seq(pss_alg, bits(public)),
    }


def raw_key_der(n, e, d, primes, exps, coefs):
    """RSAPrivateKey from explicit values, consistent or not."""
    fields = [der_int(1 if len(primes) > 2 else 0), der_int(n), der_int(e), der_int(d),
              der_int(primes[0]), der_int(primes[1]), der_int(exps[0]), der_int(exps[1]),
              der_int(coefs[1])]
    if len(primes) > 2:
        fields.append(der_seq(*(der_seq(der_int(r), der_int(x), der_int(t))
                                for r, x, t in zip(primes[2:], exps[2:], coefs[2:]))))
    return der_seq(*fields)


def bad_keys():
    """Keys from fixed seeded primes, each with CRT values as close to right as
    the flaw allows: a key whose own public key rejects its signatures."""
    rng = random.Random(2048)
    e = 65537
    p, q = random_prime(1024, e, rng), random_prime(1024, e, rng)
    r1, r2, r3 = (random_prime(683, e, rng) for _ in range(3))

    def inverse(a, m):
        # No inverse for a repeated prime: 1 stands in.
        return pow(a, -1, m) if math.gcd(a, m) == 1 else 1

    def crt(primes, d):
        # qInv = q^-1 mod p; t_i = (r_1 ... r_(i-1))^-1 mod r_i.
        coefs, product = [0, inverse(primes[1], primes[0])], primes[0] * primes[1]
        for r in primes[2:]:
            coefs.append(inverse(product, r))
            product *= r
        return [d % (r - 1) for r in primes], coefs

    def key(primes, e_, d=None, edit=None):
        n = math.prod(primes)
        if d is None:
            d = pow(e_, -1, math.lcm(*(r - 1 for r in primes)))
        exps, coefs = crt(primes, d)
        if edit:
            primes, exps, coefs = edit(list(primes), exps, coefs)
        return n, e_, raw_key_der(n, e_, d, primes, exps, coefs)

    def swap(v, i, j):
        v[i], v[j] = v[j], v[i]
        return v

    d_square = pow(e, -1, p - 1)  # what a writer that takes (p - 1)(q - 1) gets
    return [
        ("good",) + key([p, q], e),
        ("n_is_p_squared",) + key([p, p], e, d_square),
        ("repeated_prime_of_three",) + key([r1, r2, r1], e,
                                          pow(e, -1, math.lcm(r1 - 1, r2 - 1))),
        ("e_is_1",) + key([p, q], 1, 1),
        ("e_is_2",) + key([p, q], 2, 1),
        ("crt_exponents_swapped",) + key([p, q], e, None,
                                         lambda ps, xs, cs: (ps, swap(xs, 0, 1), cs)),
        ("primes_swapped",) + key([p, q], e, None,
                                  lambda ps, xs, cs: (swap(ps, 0, 1), xs, cs)),
        ("qinv_corrupted",) + key([p, q], e, None,
                                  lambda ps, xs, cs: (ps, xs, [0, (cs[1] + 1) % p])),
        ("dp_corrupted",) + key([p, q], e, None,
                                lambda ps, xs, cs: (ps, [xs[0] ^ 2, xs[1]], cs)),
        ("third_coefficient_corrupted",) + key([r1, r2, r3], e, None,
                                               lambda ps, xs, cs: (ps, xs, [0, cs[1], cs[2] ^ 1])),
    ]


def main():
    if sys.argv[1] == "ned":
        lines = sys.stdin if sys.argv[2:] == ["-"] else [" ".join(sys.argv[2:5])]
        for line in lines:
            n, e, d = (int(x, 16) for x in line.split())
            p, q = recover_primes(n, e, d)
            print(private_key_der(n, e, d, [p, q]).hex())
    elif sys.argv[1] == "primes":
        e, *primes = (int(x) for x in sys.argv[2:])
        n = math.prod(primes)
        d = pow(e, -1, math.lcm(*(p - 1 for p in primes)))
        print(private_key_der(n, e, d, primes).hex())
    elif sys.argv[1] == "sized":
        seed, *sizes = (int(x) for x in sys.argv[2:])
        rng = random.Random(seed)
        e = 65537
        primes = [random_prime(bits, e, rng) for bits in sizes]
        n = math.prod(primes)
        d = pow(e, -1, math.lcm(*(p - 1 for p in primes)))
        print(private_key_der(n, e, d, primes).hex())
        for c in (0, 1, 2, n - 1, rng.randrange(n), rng.randrange(n)):
            print("case", format(c, "x"), format(pow(c, d, n), "x"))
    elif sys.argv[1] == "bad":
        for name, n, e, der in bad_keys():
            for form, value in forms(n, e, der).items():
                print(name, form, value.hex())
    elif sys.argv[1] == "multiprime":
        k, bits, seed = (int(x) for x in sys.argv[2:5])
        rng = random.Random(seed)
        e = 65537
        while True:
            primes = [random_prime(bits // k, e, rng) for _ in range(k)]
            if len(set(primes)) == k:
                break
        n = math.prod(primes)
        lam = math.lcm(*(p - 1 for p in primes))
        d = pow(e, -1, lam)
        print(private_key_der(n, e, d, primes).hex())
        for c in (0, 1, 2, n - 1, rng.randrange(n), rng.randrange(n)):
            print("case", format(c, "x"), format(pow(c, d, n), "x"))


if __name__ == "__main__":
    main()
