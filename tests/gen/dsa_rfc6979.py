#!/usr/bin/python3
"""A Python model of deterministic DSA (RFC 6979 section 3.2 with the DSA
signature of FIPS 186-4). Usage: dsa_rfc6979.py KEY.pem. Prints
"hash message r||s-hex" (r and s at the length of q) for SHA-1, SHA-224,
SHA-256, SHA-384 and SHA-512 over "sample" and "test"; every signature is
first verified by OpenSSL through the cryptography package.
"""
import hashlib
import hmac
import sys

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import utils

HASHES = [("sha1", hashes.SHA1), ("sha224", hashes.SHA224), ("sha256", hashes.SHA256),
          ("sha384", hashes.SHA384), ("sha512", hashes.SHA512)]


def bits2int(b, qbits):
    v = int.from_bytes(b, "big")
    blen = len(b) * 8
    return v >> (blen - qbits) if blen > qbits else v


def rfc6979_k(x, q, h1, hname):
    qbits = q.bit_length()
    rlen = (qbits + 7) // 8
    int2octets = lambda v: v.to_bytes(rlen, "big")
    bits2octets = lambda b: int2octets(bits2int(b, qbits) % q)
    hl = hashlib.new(hname).digest_size
    V, K = b"\x01" * hl, b"\x00" * hl
    mac = lambda key, data: hmac.new(key, data, hname).digest()
    K = mac(K, V + b"\x00" + int2octets(x) + bits2octets(h1))
    V = mac(K, V)
    K = mac(K, V + b"\x01" + int2octets(x) + bits2octets(h1))
    V = mac(K, V)
    while True:
        T = b""
        while len(T) < rlen:
            V = mac(K, V)
            T += V
        k = bits2int(T[:rlen], qbits)
        if 1 <= k < q:
            return k
        K = mac(K, V + b"\x00")
        V = mac(K, V)


def main():
    key = serialization.load_pem_private_key(open(sys.argv[1], "rb").read(), None)
    nums = key.private_numbers()
    pn = nums.public_numbers.parameter_numbers
    p, q, g, x = pn.p, pn.q, pn.g, nums.x
    qlen = (q.bit_length() + 7) // 8
    for hname, hcls in HASHES:
        for msg in (b"sample", b"test"):
            h1 = hashlib.new(hname, msg).digest()
            k = rfc6979_k(x, q, h1, hname)
            z = bits2int(h1, q.bit_length()) % q
            r = pow(g, k, p) % q
            s = pow(k, -1, q) * (z + x * r) % q
            key.public_key().verify(utils.encode_dss_signature(r, s), msg, hcls())
            print(hname, msg.decode(), (r.to_bytes(qlen, "big") + s.to_bytes(qlen, "big")).hex())


main()
