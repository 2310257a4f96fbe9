#!/usr/bin/env python3
"""Expected values that tests/hash take from Python's hashlib and hmac:
- blake2_test: the per-size digests and HMACs (block-size and one-longer
  keys) and the short digests read as integers;
- sha3_test: SHAKE at several lengths, the sponge length sweep and SHAKE256
  in Ed448's call pattern
  (sha3_test's pattern is byte i = 7 i + 1);
- hmac_test: the full tags of the RFC 2202, 2286 and 4231 cases (the RFCs
  publish some of them truncated);
- kdf_test: the OKMs of RFC 5869's cases (equal to the RFC's).

Run: python3 tests/gen/hashlib_references.py"""
import hashlib
import hmac


def pattern(n, mul=7, add=3):
    return bytes((i * mul + add) & 0xFF for i in range(n))


def blake2():
    msg, key = pattern(200, 7, 3), pattern(129, 13, 1)
    salt, personal = pattern(16, 1, 0x30), pattern(16, 1, 0x50)
    print("blake2_test per-size: bits digest hmac(block key) hmac(block + 1 key)")
    for h, block, sizes in ((hashlib.blake2b, 128, (128, 160, 192, 224, 256, 320, 384, 512)),
                            (hashlib.blake2s, 64, (128, 160, 192, 224, 256))):
        for bits in sizes:
            new = lambda data=b"", n=bits // 8: h(data, digest_size=n)
            print(f"  {h.__name__}{bits}", new(msg).hexdigest(),
                  *(hmac.new(key[:k], msg, new).hexdigest() for k in (block, block + 1)))
    print("blake2_test values (digest bytes in order; the test reads them little-endian)")
    for h, keylen, sizes in ((hashlib.blake2b, 40, (1, 2, 4, 8)), (hashlib.blake2s, 20, (1, 2, 4))):
        for n in sizes:
            print(f"  {h.__name__}{8 * n}", h(b"", digest_size=n).hexdigest(),
                  "mac", h(b"", key=key[:keylen], digest_size=n).hexdigest())
    print("  blake2b64 mac salt personal",
          hashlib.blake2b(msg, key=key[:40], salt=salt, person=personal, digest_size=8).hexdigest())
    print("  blake2s32 mac salt personal",
          hashlib.blake2s(msg, key=key[:20], salt=salt[:8], person=personal[:8], digest_size=4).hexdigest())


def sha3():
    print("sha3_test sweep: SHA3-256 of the outputs over pattern(0 .. 3 rate + 1)")
    for name, rate, outlen in (("sha3_224", 144, 0), ("sha3_256", 136, 0), ("sha3_384", 104, 0),
                               ("sha3_512", 72, 0), ("shake_128", 168, 200), ("shake_256", 136, 200)):
        msg = pattern(3 * rate + 1, 7, 1)
        outs = b""
        for n in range(3 * rate + 2):
            h = hashlib.new(name, msg[:n])
            outs += h.digest(outlen) if outlen else h.digest()
        print(f"  {name}", hashlib.sha3_256(outs).hexdigest())
    for name, cases in (("shake_128", ((b"", 32), (b"abc", 200), (pattern(200, 7, 1), 169))),
                        ("shake_256", ((b"", 114), (b"abc", 300), (pattern(200, 7, 1), 137)))):
        for msg, n in cases:
            print(f"sha3_test {name} of {len(msg)} bytes", hashlib.new(name, msg).hexdigest(n))
    data = b"SigEd448\0\0" + pattern(57, 7, 1) + bytes(range(57)) + b"hello world" + pattern(136, 7, 1)
    print("sha3_test Ed448 call pattern", hashlib.shake_256(data).hexdigest(114))


def hmac_rfc():
    aa131, long_key = b"\xaa" * 131, b"\xaa" * 80
    rfc4231 = [(b"\x0b" * 20, b"Hi There"), (b"Jefe", b"what do ya want for nothing?"),
               (b"\xaa" * 20, b"\xdd" * 50), (bytes(range(1, 26)), b"\xcd" * 50),
               (b"\x0c" * 20, b"Test With Truncation"),
               (aa131, b"Test Using Larger Than Block-Size Key - Hash Key First"),
               (aa131, b"This is a test using a larger than block-size key and a larger than block-size "
                       b"data. The key needs to be hashed before being used by the HMAC algorithm.")]
    def rfc2202(keylen):  # RFC 2202's cases (also RFC 2286's): keylen 16 for MD5, 20 otherwise
        return [(b"\x0b" * keylen, b"Hi There"), (b"Jefe", b"what do ya want for nothing?"),
                (b"\xaa" * keylen, b"\xdd" * 50), (bytes(range(1, 26)), b"\xcd" * 50),
                (b"\x0c" * keylen, b"Test With Truncation"),
                (long_key, b"Test Using Larger Than Block-Size Key - Hash Key First"),
                (long_key, b"Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data")]
    print("hmac_test full tags")
    for name, cases in (("sha224", rfc4231), ("sha256", rfc4231), ("sha384", rfc4231),
                        ("sha512", rfc4231), ("md5", rfc2202(16)), ("sha1", rfc2202(20)),
                        ("ripemd160", rfc2202(20))):
        try:
            hashlib.new(name)
        except ValueError:
            print(f"  {name}: not offered by this hashlib")
            continue
        for i, (k, m) in enumerate(cases, 1):
            print(f"  {name} case {i}", hmac.new(k, m, name).hexdigest())


def hkdf(name, ikm, salt, info, length):
    n = hashlib.new(name).digest_size
    prk = hmac.new(salt or bytes(n), ikm, name).digest()
    out, t, i = b"", b"", 1
    while len(out) < length:
        t = hmac.new(prk, t + info + bytes([i]), name).digest()
        out += t
        i += 1
    return out[:length]


def hkdf_rfc():
    print("kdf_test RFC 5869 OKMs")
    ikm, salt, info = b"\x0b" * 22, bytes(range(13)), bytes(range(0xF0, 0xFA))
    long = [bytes(range(a, a + 80)) for a in (0x00, 0x60, 0xB0)]
    cases = [("sha256", ikm, salt, info, 42), ("sha256", *long, 82), ("sha256", ikm, b"", b"", 42),
             ("sha1", ikm[:11], salt, info, 42), ("sha1", *long, 82), ("sha1", ikm, b"", b"", 42),
             ("sha1", b"\x0c" * 22, b"", b"", 42)]
    for i, (name, k, s, inf, n) in enumerate(cases, 1):
        print(f"  case {i}", hkdf(name, k, s, inf, n).hex())


if __name__ == "__main__":
    blake2()
    sha3()
    hmac_rfc()
    hkdf_rfc()
