#!/usr/bin/python3
# Expected outputs of the GCM specification's test cases with 96-bit IVs
# (cases 1-4, 7-10, 13-16) from Python `cryptography`'s AESGCM; prints the
# C++ table rows of tests/cipher/aes_gcm_test.cpp.
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

P = ("d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
     "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255")
A = "feedfacedeadbeeffeedfacedeadbeefabaddad2"
IV = "cafebabefacedbaddecaf888"
K = "feffe9928665731c6d6a8f9467308308" * 2
cases = []
for first, klen in ((1, 16), (7, 24), (13, 32)):
    cases += [
        (first, "00" * klen, "00" * 12, "", ""),
        (first + 1, "00" * klen, "00" * 12, "00" * 16, ""),
        (first + 2, K[: 2 * klen], IV, P, ""),
        (first + 3, K[: 2 * klen], IV, P[:120], A),
    ]
for n, key, iv, p, a in cases:
    out = AESGCM(bytes.fromhex(key)).encrypt(bytes.fromhex(iv), bytes.fromhex(p),
                                               bytes.fromhex(a) or None)
    ct, tag = out[:-16].hex(), out[-16:].hex()
    print(f'    {{{n}, "{key}", "{iv}", "{p}", "{a}", "{ct}", "{tag}"}},')
