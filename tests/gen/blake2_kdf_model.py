#!/usr/bin/env python3
"""Expected values of the "model" constants in tests/hash/blake2_kdf_test.cpp:
HMAC and HKDF over hashlib.blake2b/blake2s(digest_size=n), PBKDF2 (RFC 8018)
over that HMAC, the BLAKE2-MAC PRF as hashlib.blake2b/blake2s(key=...), and
scrypt (RFC 7914) with either PRF. The model checks itself against
hashlib.pbkdf2_hmac and hashlib.scrypt first.

Run: python3 tests/gen/blake2_kdf_model.py"""
import hashlib
import hmac
import struct

SIZES = [("blake2b", n) for n in (16, 20, 24, 28, 32, 40, 48, 64)] + \
        [("blake2s", n) for n in (16, 20, 24, 28, 32)]


def pattern(n, mul=7, add=3):
    return bytes((i * mul + add) & 0xFF for i in range(n))


def family(name):
    return hashlib.blake2b if name == "blake2b" else hashlib.blake2s


def hmac_prf(name, n):
    new = lambda data=b"": family(name)(data, digest_size=n)
    return lambda key, msg: hmac.new(key, msg, new).digest()


def mac_prf(name):
    n = 64 if name == "blake2b" else 32
    h = family(name)

    def prf(key, msg):
        if len(key) > n:
            key = h(key, digest_size=n).digest()
        return h(msg, key=key, digest_size=n).digest()
    return prf


def hkdf(prf, n, ikm, salt, info, length):
    prk = prf(salt or bytes(n), ikm)
    out, t, i = b"", b"", 1
    while len(out) < length:
        t = prf(prk, t + info + bytes([i]))
        out += t
        i += 1
    return out[:length]


def pbkdf2(prf, pw, salt, iterations, length):
    out, block = b"", 1
    while len(out) < length:
        u = prf(pw, salt + struct.pack(">I", block))
        t = u
        for _ in range(max(iterations, 1) - 1):
            u = prf(pw, u)
            t = bytes(a ^ b for a, b in zip(t, u))
        out += t
        block += 1
    return out[:length]


def salsa20_8(b):
    x = list(struct.unpack("<16I", b))
    s = x[:]
    rotl = lambda v, c: ((v << c) | (v >> (32 - c))) & 0xFFFFFFFF

    def qr(a, b_, c, d):
        s[b_] ^= rotl((s[a] + s[d]) & 0xFFFFFFFF, 7)
        s[c] ^= rotl((s[b_] + s[a]) & 0xFFFFFFFF, 9)
        s[d] ^= rotl((s[c] + s[b_]) & 0xFFFFFFFF, 13)
        s[a] ^= rotl((s[d] + s[c]) & 0xFFFFFFFF, 18)
    for _ in range(4):
        qr(0, 4, 8, 12); qr(5, 9, 13, 1); qr(10, 14, 2, 6); qr(15, 3, 7, 11)
        qr(0, 1, 2, 3); qr(5, 6, 7, 4); qr(10, 11, 8, 9); qr(15, 12, 13, 14)
    return struct.pack("<16I", *[(a + b_) & 0xFFFFFFFF for a, b_ in zip(x, s)])


def blockmix(b, r):
    x = b[-64:]
    ys = []
    for i in range(2 * r):
        x = salsa20_8(bytes(p ^ q for p, q in zip(x, b[64 * i:64 * i + 64])))
        ys.append(x)
    return b"".join(ys[0::2] + ys[1::2])


def romix(b, r, n):
    """Returns (X, V) after ROMix, V as the engine leaves it."""
    x, v = b, []
    for _ in range(n):
        v.append(x)
        x = blockmix(x, r)
    for _ in range(n):
        j = struct.unpack("<Q", x[128 * r - 64:128 * r - 56])[0] % n
        x = blockmix(bytes(p ^ q for p, q in zip(x, v[j])), r)
    return x, b"".join(v)


def scrypt(prf, pw, salt, n, r, p, length):
    b = pbkdf2(prf, pw, salt, 1, 128 * r * p)
    b = b"".join(romix(b[128 * r * i:128 * r * (i + 1)], r, n)[0] for i in range(p))
    return pbkdf2(prf, pw, b, 1, length)


def iterated(prf, n, pw, salt, big_n, r, iterations, length):
    t = hkdf(prf, n, pw, salt, b"", length)
    out = bytes(~c & 0xFF for c in t)
    for c in range(iterations - 1, -1, -1):
        x = hkdf(prf, n, pw, t, struct.pack("<Q", c), 128 * r)
        x, v = romix(x, r, big_n)
        t = hkdf(prf, n, pw, x, v, length)
        out = bytes(a ^ b for a, b in zip(out, t))
    return out


def sha(b, prefix=32):
    return hashlib.sha256(b).hexdigest()[:2 * prefix]


def mac_kdf_first_block(name, key, info, outlen):
    n = 64 if name == "blake2b" else 32
    h = family(name)
    if len(key) > n:
        key = h(key, digest_size=n).digest()
    s = info[:n // 2].ljust(n // 2, b"\0")
    digest = h(info[n // 2:], digest_size=n).digest()
    return h(digest + struct.pack("<Q", 0), key=key, salt=s[:n // 4], person=s[n // 4:n // 2],
             digest_size=outlen).digest()


def self_check():
    sha = lambda k, m: hmac.new(k, m, hashlib.sha256).digest()
    assert pbkdf2(sha, b"pw", b"salt", 3, 70) == hashlib.pbkdf2_hmac("sha256", b"pw", b"salt", 3, 70)
    assert scrypt(sha, b"pw", b"NaCl", 16, 2, 3, 50) == \
        hashlib.scrypt(b"pw", salt=b"NaCl", n=16, r=2, p=3, dklen=50)
    assert pbkdf2(hmac_prf("blake2b", 64), b"pw", b"s", 2, 9) == \
        hashlib.pbkdf2_hmac("blake2b512", b"pw", b"s", 2, 9)


def main():
    self_check()
    print("EverySizeAgainstModel: name, hkdf, pbkdf2, scrypt, iterated")
    for name, n in SIZES:
        prf = hmac_prf(name, n)
        print(f"  {name}{8 * n}", sha(hkdf(prf, n, b"ikm", b"salt", b"info", 3 * n + 5), 16),
              sha(pbkdf2(prf, b"pw", b"salt", 3, 2 * n + 3), 16),
              sha(scrypt(prf, b"pw", b"salt", 4, 1, 2, 2 * n + 1), 16),
              sha(iterated(prf, n, b"pw", b"salt", 4, 1, 1, n + 3), 16))

    print("HkdfAgainstModel: okm42, empty_salt_n1, long_2n5, limit_sha256")
    ikm, salt, info = bytes([0x0b] * 22), pattern(13, 1, 0), pattern(10, 1, 0xF0)
    for name, n in (("blake2b", 64), ("blake2s", 32)):
        prf = hmac_prf(name, n)
        print(f"  {name}{8 * n}", hkdf(prf, n, ikm, salt, info, 42).hex(),
              hkdf(prf, n, ikm, b"", b"", n + 1).hex(),
              hkdf(prf, n, pattern(80), pattern(200, 3, 1), pattern(300, 5, 2), 2 * n + 5).hex(),
              sha(hkdf(prf, n, ikm, salt, info, 255 * n)))

    print("Pbkdf2AgainstModel: one_n, two_n1, long_1000")
    for name, n in (("blake2b", 64), ("blake2s", 32)):
        prf = hmac_prf(name, n)
        print(f"  {name}{8 * n}", pbkdf2(prf, b"password", b"salt", 1, n).hex(),
              pbkdf2(prf, b"password", b"salt", 2, n + 1).hex(),
              pbkdf2(prf, pattern(200), b"saltSALTsalt", 1000, 2 * n + 3).hex())

    print("BlockMixAndRomixAgainstModel")
    print("  blockmix r=2", sha(blockmix(pattern(256), 2)))
    print("  blockmix r=3", sha(blockmix(pattern(384), 3)))
    x, v = romix(pattern(128), 1, 16)
    print("  romix x", sha(x), "v", sha(v))

    print("PerSizeAndMacFormsAgainstModel")
    rows = [("blake2b512", hmac_prf("blake2b", 64), b"password", b"NaCl", 16, 1, 1, 64),
            ("blake2b512", hmac_prf("blake2b", 64), b"pleaseletmein", b"SodiumChloride", 32, 3, 2, 70),
            ("blake2s256", hmac_prf("blake2s", 32), b"password", b"NaCl", 16, 1, 1, 64),
            ("blake2s256", hmac_prf("blake2s", 32), b"pleaseletmein", b"SodiumChloride", 32, 3, 2, 70),
            ("blake2b_mac", mac_prf("blake2b"), b"password", b"NaCl", 16, 2, 2, 50),
            ("blake2s_mac", mac_prf("blake2s"), b"password", b"NaCl", 16, 2, 2, 50)]
    for what, prf, pw, s, big_n, r, p, length in rows:
        print(f"  {what}", scrypt(prf, pw, s, big_n, r, p, length).hex())

    print("Blake2IteratedKdf.AgainstModelAndEngine")
    for name, n in (("blake2b", 64), ("blake2s", 32)):
        for big_n, r, length, its in ((4, 1, 40, 2), (8, 2, 33, 3)):
            print(f"  {name}{8 * n} N={big_n} r={r}",
                  iterated(hmac_prf(name, n), n, b"pw", b"salt", big_n, r, its, length).hex())

    print("Blake2MacKdf.Pbkdf2AgainstModel: one_n, three_n1, long_2n2")
    for name, n in (("blake2b", 64), ("blake2s", 32)):
        prf = mac_prf(name)
        print(f"  {name}_mac", pbkdf2(prf, b"password", b"salt", 1, n).hex(),
              pbkdf2(prf, b"password", b"salt", 3, n + 1).hex(),
              pbkdf2(prf, pattern(n + 36), b"salt", 2, 2 * n + 2).hex())

    print("Blake2MacKdf.CounterKdf: info40_n, info10_20, longkey_n")
    for name, n in (("blake2b", 64), ("blake2s", 32)):
        print(f"  {name}_mac", mac_kdf_first_block(name, b"key", pattern(40), n).hex(),
              mac_kdf_first_block(name, b"key", pattern(10), 20).hex(),
              mac_kdf_first_block(name, pattern(100), pattern(n // 2), n).hex())


if __name__ == "__main__":
    main()
