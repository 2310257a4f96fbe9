#!/usr/bin/env python3
"""Expected values of registry_test: MGF1 (RFC 8017) over hashlib for the
SHA3-256 and BLAKE2s-256 rows, and the module rows' digests and MACs of "abc"
with key "key".

Run: python3 tests/gen/registry_values.py"""
import hashlib
import hmac


def mgf1(new, seed, n):
    out = b""
    counter = 0
    while len(out) < n:
        out += new(seed + counter.to_bytes(4, "big")).digest()
        counter += 1
    return out[:n]


def main():
    print("mgf1 sha3-256:", mgf1(hashlib.sha3_256, b"seed", 40).hex())
    print("mgf1 blake2s-256:", mgf1(hashlib.blake2s, b"seed", 40).hex())
    print("SHA3-256 abc:", hashlib.sha3_256(b"abc").hexdigest())
    print("BLAKE2b-160 abc:", hashlib.blake2b(b"abc", digest_size=20).hexdigest())
    print("BLAKE2b abc:", hashlib.blake2b(b"abc").hexdigest())
    print("BLAKE2s abc:", hashlib.blake2s(b"abc").hexdigest())
    print("HMAC-SHA3-256:", hmac.new(b"key", b"abc", hashlib.sha3_256).hexdigest())
    print("HMAC-BLAKE2b:", hmac.new(b"key", b"abc", hashlib.blake2b).hexdigest())
    print("BLAKE2b-MAC-256:", hashlib.blake2b(b"abc", key=b"key", digest_size=32).hexdigest())
    print("BLAKE2s-MAC-128:", hashlib.blake2s(b"abc", key=b"key", digest_size=16).hexdigest())


if __name__ == "__main__":
    main()
