#!/usr/bin/env python3
"""A Python model of deterministic ECDSA (RFC 6979) on the prime curves of
the registry: the oracle of the key layer's nonce mode 1.

Usage: ecdsa_rfc6979.py CURVE D-HEX [CURVE D-HEX ...]. Prints "hash
message r||s-hex" for SHA-1 to SHA-512 and the messages "sample" and "test"
(the messages of RFC 6979 A.2), r and s each at the order's byte length:
ten lines for each key in turn. The domain
parameters come from crypto/ec/registry/curve_params.txt.
"""
import hashlib
import hmac
import os
import sys

import weierstrass

HERE = os.path.dirname(os.path.abspath(__file__))


def curve(name):
    with open(os.path.join(HERE, '..', '..', 'crypto', 'ec', 'registry', 'curve_params.txt')) as f:
        for line in f:
            parts = line.split()
            if parts and parts[0] == name:
                assert parts[1] == '0', 'prime curves only'
                # The last six columns: p a b gx gy n.
                return [int(v, 16) for v in parts[-6:]]
    raise SystemExit('unknown curve ' + name)


def add(P, Q, p, a):
    return weierstrass.add(p, a, P, Q)


def mul(k, P, p, a):
    return weierstrass.mul(p, a, k, P)


def sign(name, d, hname, msg):
    p, a, b, gx, gy, n = curve(name)
    qlen = n.bit_length()
    rlen = (qlen + 7) // 8

    def bits2int(bs):
        v = int.from_bytes(bs, 'big')
        return v >> (8 * len(bs) - qlen) if 8 * len(bs) > qlen else v

    h = hashlib.new(hname, msg).digest()
    e = bits2int(h) % n
    x = d.to_bytes(rlen, 'big')
    h1 = e.to_bytes(rlen, 'big')
    hl = hashlib.new(hname).digest_size
    V = b'\x01' * hl
    K = b'\x00' * hl
    mac = lambda key, data: hmac.new(key, data, hname).digest()
    K = mac(K, V + b'\x00' + x + h1)
    V = mac(K, V)
    K = mac(K, V + b'\x01' + x + h1)
    V = mac(K, V)
    while True:
        T = b''
        while len(T) < rlen:
            V = mac(K, V)
            T += V
        k = bits2int(T[:rlen])
        if 1 <= k < n:
            R = mul(k, (gx, gy), p, a)
            r = R[0] % n
            s = pow(k, -1, n) * (e + r * d) % n
            if r and s:
                return r.to_bytes(rlen, 'big').hex() + s.to_bytes(rlen, 'big').hex()
        K = mac(K, V + b'\x00')
        V = mac(K, V)


def main():
    for name, d in zip(sys.argv[1::2], sys.argv[2::2]):
        for hname in ('sha1', 'sha224', 'sha256', 'sha384', 'sha512'):
            for msg in ('sample', 'test'):
                print(hname, msg, sign(name, int(d, 16), hname, msg.encode()))


if __name__ == '__main__':
    main()
