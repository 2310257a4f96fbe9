#!/usr/bin/python3
# Model of AES-CWC and AES-CTR with Poly1305 (ETM and EAM) on Python's
# `cryptography` AES and Poly1305 and Python integers; prints the C++ table
# rows of tests/cipher/aes_cwc_test.cpp and aes_poly1305_test.cpp.
#   CWC: counter blocks 0x80 || nonce(11) || BE32(i), message from i = 1;
#   hash over the AAD and the ciphertext in 12-byte big-endian blocks, each
#   zero-padded on its own: h = (h + Y) * Z mod 2^127 - 1 with
#   Z = E(0xC0 || 0^120) mod 2^127; then h + len(aad) * 2^64 + len(ct)
#   (bytes) mod p; tag = E(BE128(h)) XOR E(0x80 || nonce || 0^4).
#   Poly1305: counter blocks nonce(12) || BE32(i); blocks 0 and 1 are the
#   one-time key, the message starts at 2; Poly1305 over the AAD and the
#   ciphertext (ETM) or plaintext (EAM), each padded to 16 bytes, then
#   LE64(len(aad)) || LE64(len(msg)).
import hashlib
import sys
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.hazmat.primitives.poly1305 import Poly1305

P = 2**127 - 1


def ecb(key, block):
    e = Cipher(algorithms.AES(key), modes.ECB()).encryptor()
    return e.update(block) + e.finalize()


def ctr(key, prefix, first, data):
    out = bytearray()
    for i in range(0, len(data), 16):
        ks = ecb(key, prefix + (first + i // 16).to_bytes(4, "big"))
        out += bytes(a ^ b for a, b in zip(data[i:i + 16], ks))
    return bytes(out)


def cwc_hash_part(h, z, data):
    for i in range(0, len(data), 12):
        y = int.from_bytes(data[i:i + 12].ljust(12, b"\0"), "big")
        h = (h + y) * z % P
    return h


def cwc_seal(key, nonce, aad, msg):
    z = int.from_bytes(ecb(key, b"\xc0" + bytes(15)), "big") & P
    ct = ctr(key, b"\x80" + nonce, 1, msg)
    h = cwc_hash_part(cwc_hash_part(0, z, aad), z, ct)
    h = (h + len(aad) * 2**64 + len(ct)) % P
    tag = bytes(a ^ b for a, b in zip(ecb(key, h.to_bytes(16, "big")),
                                      ecb(key, b"\x80" + nonce + bytes(4))))
    return ct + tag


def pad16(b):
    return b + bytes(-len(b) % 16)


def poly_seal(key, nonce, aad, msg, etm):
    one_time = ecb(key, nonce + bytes(4)) + ecb(key, nonce + (1).to_bytes(4, "big"))
    ct = ctr(key, nonce, 2, msg)
    mac = Poly1305(one_time)
    mac.update(pad16(aad) + pad16(ct if etm else msg)
               + len(aad).to_bytes(8, "little") + len(msg).to_bytes(8, "little"))
    return ct + mac.finalize()


def pattern(n, seed):
    return bytes((seed + 7 * i + (i >> 3)) & 0xFF for i in range(n))


def rows(kind):
    cases = [(16, 0, 0), (16, 2, 2), (16, 4, 0), (24, 11, 1), (24, 12, 12), (32, 13, 95),
             (32, 95, 96), (16, 96, 97), (24, 97, 200), (32, 0, 3100)]
    for klen, alen, mlen in cases:
        key, aad, msg = pattern(klen, 1), pattern(alen, 2), pattern(mlen, 3)
        if kind == "cwc":
            nonce = pattern(11, 4)
            outs = [cwc_seal(key, nonce, aad, msg)]
        else:
            nonce = pattern(12, 4)
            outs = [poly_seal(key, nonce, aad, msg, True), poly_seal(key, nonce, aad, msg, False)]
        # Long outputs are checked by their tag and a hash of the ciphertext.

        fields = []
        for o in outs:
            fields.append(hashlib.sha256(o[:-16]).hexdigest()[:32])
            fields.append(o[-16:].hex())
        print("    {%d, %d, %d, %s}," % (klen, alen, mlen, ", ".join('"%s"' % f for f in fields)))


rows(sys.argv[1] if len(sys.argv) > 1 else "cwc")
