#!/usr/bin/env python3
"""Expected digests of the padding-boundary tests (md5_test, ripemd160_test,
sha1_test, sha2_test): hashlib over pattern(n), byte i = (7 i + 3) mod 256.

Run: python3 tests/gen/md_padding_digests.py
(RIPEMD-160 needs an OpenSSL build of hashlib that still offers it.)"""
import hashlib


def pattern(n, mul=7, add=3):
    return bytes((i * mul + add) & 0xFF for i in range(n))


def main():
    for name in ("md5", "ripemd160", "sha1", "sha224", "sha256", "sha384", "sha512"):
        try:
            hashlib.new(name)
        except ValueError:
            print(f"{name}: not offered by this hashlib")
            continue
        block = 128 if name in ("sha384", "sha512") else 64
        length_field = 16 if block == 128 else 8
        edge = block - length_field - 1
        for n in (edge, edge + 1, block - 1, block, block + 1):
            print(f"{name} {n}: {hashlib.new(name, pattern(n)).hexdigest()}")


if __name__ == "__main__":
    main()
