#!/usr/bin/python3
"""Expected values for the multi-precision tests, from Python integers.

Reads one case per line from stdin: an operation name and hexadecimal
operands separated by spaces. Writes one line per case: the results in
hexadecimal separated by spaces ("-" where no value exists).
"""
import math
import sys


def jacobi(a, n):
    # Jacobi symbol (a | n) for odd n > 0 by quadratic reciprocity.
    if n <= 0 or n % 2 == 0:
        return 0
    a %= n
    result = 1
    while a:
        while a % 2 == 0:
            a //= 2
            if n % 8 in (3, 5):
                result = -result
        a, n = n, a
        if a % 4 == 3 and n % 4 == 3:
            result = -result
        a %= n
    return result if n == 1 else 0


def inverse(a, m):
    try:
        return pow(a, -1, m)
    except ValueError:
        return None


def hexs(*values):
    return " ".join("-" if v is None else format(v, "x") for v in values)


def evaluate(op, x):
    if op == "mul":
        return hexs(x[0] * x[1])
    if op == "divmod":
        return hexs(*divmod(x[0], x[1]))
    if op == "mod":
        return hexs(x[0] % x[1])
    if op == "inv":
        return hexs(inverse(x[0], x[1]))
    if op == "gcd":
        return hexs(math.gcd(x[0], x[1]))
    if op == "lcm":
        return hexs(math.lcm(x[0], x[1]))
    if op == "jacobi":
        return str(jacobi(x[0], x[1]))
    if op == "pow":
        return hexs(pow(x[0], x[1], x[2]))
    if op == "pow2":
        g1, e1, g2, e2, m = x
        return hexs(pow(g1, e1, m) * pow(g2, e2, m) % m)
    if op == "addmod":
        return hexs((x[0] + x[1]) % x[2])
    if op == "submod":
        return hexs((x[0] - x[1]) % x[2])
    if op == "negmod":
        return hexs(-x[0] % x[1])
    if op == "montmul":
        # a * b * R^-1 mod m with R = 2^(32 * words)
        a, b, m, words = x
        return hexs(a * b * pow(1 << (32 * words), -1, m) % m)
    if op == "amm":
        # (x * y + q * m) / 2^bits with q = -x * y / m mod 2^bits: the exact,
        # unreduced Montgomery product of the 28-bit kernels
        a, b, m, bits = x
        r = 1 << bits
        q = -a * b * pow(m, -1, r) % r
        return hexs((a * b + q * m) >> bits)
    if op == "r2":
        m, words = x
        return hexs(pow(2, 64 * words, m))
    raise ValueError(op)


def main():
    out = []
    for line in sys.stdin:
        parts = line.split()
        if parts:
            out.append(evaluate(parts[0], [int(p, 16) for p in parts[1:]]))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
