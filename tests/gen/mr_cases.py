"""Miller-Rabin rounds for the prime tests: lines "M A VERDICT S J" (hex M
and A, VERDICT 1 or 0, S = trailing zero bits of M - 1, J = the squaring at
which the round passed, -1 for x = 1, none when it failed).

  mr_cases.py BITS SEED

For every S in a spread of values (1, multiples of the window widths 4 and
5 and their neighbours, S close to BITS), a prime M = k 2^S + 1 of BITS bits
and bases that make x = a^d equal 1, equal M - 1, pass only at the last
admissible squaring x^(2^(S-1)), pass in between, and random ones; then
composites with the same S. Pure Python: the model the tests compare with.
"""
import random
import sys

from rsa_keys import is_probable_prime as is_prime


def mr(m, a):
    d, s = m - 1, 0
    while d % 2 == 0:
        d //= 2
        s += 1
    x = pow(a, d, m)
    if x == 1:
        return True, -1
    for j in range(s):
        if x == m - 1:
            return True, j
        x = x * x % m
    return False, None


def prime_with_s(bits, s, rng):
    while True:
        k = rng.getrandbits(bits - s) | (1 << (bits - s - 1)) | 1
        m = (k << s) + 1
        if m.bit_length() == bits and is_prime(m, rng):
            return m


def non_residue(m, rng):
    while True:
        b = rng.randrange(2, m - 1)
        if pow(b, (m - 1) // 2, m) == m - 1:
            return b


def main():
    bits, seed = int(sys.argv[1]), int(sys.argv[2])
    rng = random.Random(seed)
    spread = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 14, 15, 16, 19, 20, 21, 31, 32, 33, 40,
              bits // 2, bits - 16, bits - 13, bits - 12, bits - 11, bits - 10]
    for s in sorted(set(x for x in spread if 1 <= x <= bits - 10)):
        m = prime_with_s(bits, s, rng)
        b = non_residue(m, rng)
        bases = [pow(rng.randrange(2, m - 1), 1 << s, m),  # x = 1
                 pow(b, 1 << (s - 1), m),                   # x = -1
                 b]                                         # x of order 2^s: the last squaring
        if s > 2:
            bases.append(pow(b, 1 << (s // 2), m))          # in between
        bases += [rng.randrange(2, m - 1) for _ in range(3)]
        while True:
            k = rng.getrandbits(bits - s) | (1 << (bits - s - 1)) | 1
            composite = (k << s) + 1
            if not is_prime(composite, rng):
                break
        for a in bases:
            if 2 <= a <= m - 2:
                ok, j = mr(m, a)
                print(format(m, "x"), format(a, "x"), int(ok), s, j)
        for a in [2, 3, rng.randrange(2, composite - 1)]:
            ok, j = mr(composite, a)
            print(format(composite, "x"), format(a, "x"), int(ok), s, j)


if __name__ == "__main__":
    main()
