#!/usr/bin/env python3
"""Expected values of tests/hash/sha3_kdf_test.cpp: the HMAC sweeps (SHA-3
through Python's hmac and hashlib; Tiger and Tiger2 through RFC 2104 over
tests/gen/tiger_model.py; Whirlpool through RFC 2104 over
`openssl dgst -whirlpool` from OpenSSL's legacy provider), HKDF and PBKDF2
over SHA3-256 (hashlib.pbkdf2_hmac), and scrypt and the iterated scrypt+HKDF
over SHA3-256 (the models of tests/gen/blake2_kdf_model.py).

Run: python3 tests/gen/sha3_kdf_references.py"""
import hashlib
import hmac
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from blake2_kdf_model import hkdf, iterated, scrypt  # noqa: E402
from tiger_model import digest as tiger_digest, sboxes  # noqa: E402


def pattern(n, mul=7, add=1):
    return bytes((i * mul + add) & 0xFF for i in range(n))


def whirlpool(data):
    return subprocess.run(["openssl", "dgst", "-provider", "legacy", "-provider", "default",
                           "-whirlpool", "-binary"], input=data, capture_output=True, check=True).stdout


def rfc2104(h, block, key, msg):
    if len(key) > block:
        key = h(key)
    key = key.ljust(block, b"\0")
    inner = h(bytes(k ^ 0x36 for k in key) + msg)
    return h(bytes(k ^ 0x5C for k in key) + inner)


def main():
    t = sboxes()
    hashlib_suite = lambda name, block: (lambda k, m: hmac.new(k, m, name).digest(), block)
    suites = [
        ("sha3_224", *hashlib_suite("sha3_224", 144), list(range(0, 147)) + [200]),
        ("sha3_256", *hashlib_suite("sha3_256", 136), list(range(0, 139)) + [200]),
        ("sha3_384", *hashlib_suite("sha3_384", 104), list(range(0, 107)) + [200]),
        ("sha3_512", *hashlib_suite("sha3_512", 72), list(range(0, 75)) + [200]),
        ("tiger", lambda k, m: rfc2104(lambda d: tiger_digest(t, d, 0x01), 64, k, m), 64,
         list(range(0, 67)) + [100]),
        ("tiger2", lambda k, m: rfc2104(lambda d: tiger_digest(t, d, 0x80), 64, k, m), 64,
         list(range(0, 67)) + [100]),
        ("whirlpool", lambda k, m: rfc2104(whirlpool, 64, k, m), 64, [0, 1, 63, 64, 65, 100]),
    ]
    print("Hmac.AgainstIndependentComputation")
    for name, mac, block, keys in suites:
        tags = b"".join(mac(pattern(kl, 5, 3), pattern(ml)) for kl in keys for ml in (0, 3, block, 300))
        print(f"  {name}", hashlib.sha3_256(tags).hexdigest())
    print("  sha3_256 quick brown fox",
          hmac.new(b"key", b"The quick brown fox jumps over the lazy dog", "sha3_256").hexdigest())

    prf = lambda k, m: hmac.new(k, m, "sha3_256").digest()
    print("Hkdf.Sha3_256AgainstPython")
    print("  okm", hkdf(prf, 32, pattern(22, 1, 0x0B), pattern(13, 1, 0), pattern(10, 1, 0xF0), 42).hex())
    print("  no salt", hkdf(prf, 32, b"ikm", b"", b"", 100).hex())
    print("  255 blocks", hashlib.sha3_256(hkdf(prf, 32, b"ikm", b"salt", b"info", 255 * 32)).hexdigest())

    print("Pbkdf2.Sha3AgainstPython")
    print("  ", hashlib.pbkdf2_hmac("sha3_256", b"password", b"salt", 1, 50).hex())
    print("  ", hashlib.pbkdf2_hmac("sha3_256", b"password", b"salt", 1000, 77).hex())
    print("  ", hashlib.pbkdf2_hmac("sha3_512", b"passwordPASSWORDpassword",
                                    b"saltSALTsaltSALTsaltSALTsaltSALTsalt", 3, 150).hex())

    print("Scrypt.Sha3_256AgainstRfc7914Model")
    print("  ", scrypt(prf, b"password", b"NaCl", 16, 1, 1, 64).hex())
    print("  ", scrypt(prf, b"pleaseletmein", b"SodiumChloride", 32, 3, 2, 80).hex())

    print("IteratedScryptHkdf.Sha3_256AgainstModel")
    print("  N 4, r 1, 0 rounds", iterated(prf, 32, b"pw", b"salt", 4, 1, 0, 40).hex())
    print("  N 8, r 2, 2 rounds", iterated(prf, 32, b"pw", b"salt", 8, 2, 2, 40).hex())


if __name__ == "__main__":
    main()
