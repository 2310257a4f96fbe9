"""RSA private keys for the key-layer tests, written as DER RSAPrivateKey in hex.

  rsa_keys.py ned N E D          the key of a modulus and its exponents (hex), its
                                 two primes recovered from them
  rsa_keys.py primes E P1 P2 ...   the key of the given primes (decimal), prime or not
  rsa_keys.py multiprime K BITS SEED
                                 a K-prime key of about BITS bits from a seeded
                                 generator, then lines "case C M" with M = C^d mod n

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


def main():
    if sys.argv[1] == "ned":
        n, e, d = (int(x, 16) for x in sys.argv[2:5])
        p, q = recover_primes(n, e, d)
        print(private_key_der(n, e, d, [p, q]).hex())
    elif sys.argv[1] == "primes":
        e, *primes = (int(x) for x in sys.argv[2:])
        n = math.prod(primes)
        d = pow(e, -1, math.lcm(*(p - 1 for p in primes)))
        print(private_key_der(n, e, d, primes).hex())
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
