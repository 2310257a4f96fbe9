#!/usr/bin/env python3
"""A model of Tiger and Tiger2 after the Tiger paper (the block function and
S-box generation of crypto/hash/gen_tiger_sboxes.py, both paddings), checked
against the paper's digest of "abc". Prints the references of tiger_test's
LengthSweepAndSplits: the digests of pattern(n, 7, 1) for n = 0..199,
concatenated, hashed with SHA3-256.

Run: python3 tests/gen/tiger_model.py"""
import hashlib
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "crypto", "hash"))
from gen_tiger_sboxes import compress, sboxes  # noqa: E402


def digest(t, msg, pad):
    state = [0x0123456789ABCDEF, 0xFEDCBA9876543210, 0xF096A5B4C3B2E187]
    data = msg + bytes([pad]) + bytes((55 - len(msg)) % 64) + struct.pack("<Q", 8 * len(msg))
    for off in range(0, len(data), 64):
        state = compress(t, data[off:off + 64], state)
    return struct.pack("<3Q", *state)


def pattern(n, mul=7, add=3):
    return bytes((i * mul + add) & 0xFF for i in range(n))


def main():
    t = sboxes()
    # Published test value of the paper: Tiger("abc").
    assert digest(t, b"abc", 0x01).hex() == "2aab1484e8c158f2bfb8c5ff41b57a525129131c957b5f93"
    msg = pattern(199, 7, 1)
    for name, pad in (("tiger", 0x01), ("tiger2", 0x80)):
        allbytes = b"".join(digest(t, msg[:n], pad) for n in range(200))
        print(name, hashlib.sha3_256(allbytes).hexdigest())


if __name__ == "__main__":
    main()
