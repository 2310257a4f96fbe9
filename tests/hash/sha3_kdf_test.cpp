// HMAC, MGF1 and the key derivations over SHA-3, Tiger, Tiger2 and Whirlpool.
#include "crypto/hash/sha3.h"
#include "crypto/hash/tiger.h"
#include "crypto/hash/whirlpool.h"
#include "tests/hash/hash_util.h"

#include <gtest/gtest.h>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

using tarn_test::bytes;
using tarn_test::hex;
using tarn_test::unhex;
using hash_test::be32;
using hash_test::cat;
using hash_test::guarded;
using hash_test::sha3_256_hex;
using hash_test::splits;
using hash_test::str;

namespace {

// Fills n bytes with i * mul + add, cut to eight bits, so inputs need no stored data. The defaults
// give 1, 8, 15, 22 and so on, and byte 37 wraps to 4 (260 - 256). The odd multipliers used here
// keep the bytes distinct over 256 positions, so a shifted or swapped byte shows in the result.
bytes sha3_kdf_pattern(size_t n, int mul = 7, int add = 1)
{
    bytes b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = uint8_t(i * mul + add);
    return b;
}

// One hash's construction set, reached through uniform signatures.
struct suite {
    const char* name;
    uint32_t D;  // digest size
    uint32_t B;  // HMAC block size
    // Not noexcept, unlike the members below: it is filled from lambdas that do not declare it,
    // and since C++17 those cannot convert to a noexcept function pointer.
    void (*digest)(uint8_t*, const void*, uint32_t);
    void (*hmac)(uint8_t*, const void*, uint32_t, const void*, uint32_t) noexcept;
    void (*mgf1)(uint8_t*, uint32_t, const void*, uint32_t) noexcept;
    void (*kdf_counter)(uint8_t*, uint32_t, const void*, uint32_t, const byte_span*, uint32_t,
                        uint32_t, bool, bool) noexcept;
    void (*kdf1)(uint8_t*, uint32_t, const void*, uint32_t, const void*, uint32_t) noexcept;
    void (*kdf2)(uint8_t*, uint32_t, const void*, uint32_t, const void*, uint32_t) noexcept;
    void (*kdf3)(uint8_t*, uint32_t, const void*, uint32_t, const void*, uint32_t) noexcept;
    void (*concat_kdf)(uint8_t*, uint32_t, const void*, uint32_t, const void*, uint32_t) noexcept;
    void (*kdf1_parts)(uint8_t*, uint32_t, const void*, uint32_t, const byte_span*, uint32_t) noexcept;
    void (*kdf2_parts)(uint8_t*, uint32_t, const void*, uint32_t, const byte_span*, uint32_t) noexcept;
    void (*kdf3_nopad_parts)(uint8_t*, uint32_t, const void*, uint32_t, const byte_span*, uint32_t) noexcept;
    void (*kdf3_parts)(uint8_t*, uint32_t, const void*, uint32_t, const byte_span*, uint32_t) noexcept;
    void (*hmac_kdf)(uint8_t*, uint32_t, const void*, uint32_t, const void*, uint32_t) noexcept;
    void (*hmac_kdf_parts)(uint8_t*, uint32_t, const void*, uint32_t, const byte_span*, uint32_t) noexcept;
    void (*hkdf)(uint8_t*, uint32_t, const void*, uint32_t, const void*, uint32_t, const void*,
                 uint32_t) noexcept;
    void (*pbkdf2)(uint8_t*, uint32_t, const void*, uint32_t, const void*, uint32_t, uint64_t) noexcept;
    void (*pbkdf2_parts)(uint8_t*, uint32_t, const void*, uint32_t, const byte_span*, uint32_t,
                         uint64_t) noexcept;
    // Takes N, r and p after the salt. The tests expect 1 on success, and 0 with errno set to
    // EINVAL when the parameters are refused.
    int (*scrypt)(uint8_t*, uint32_t, const void*, uint32_t, const void*, uint32_t, uint32_t,
                  uint32_t, uint32_t) noexcept;
    int (*scrypt_parts)(uint8_t*, uint32_t, const void*, uint32_t, const byte_span*, uint32_t,
                        uint32_t, uint32_t, uint32_t) noexcept;
    int (*iterated)(uint8_t*, uint32_t, const void*, uint32_t, const void*, uint32_t, uint32_t,
                    uint32_t, uint64_t) noexcept;
};

// Pastes the prefix P onto each function name and also turns it into the printed name. The
// initialisers are positional and must follow the field order of suite: kdf1, kdf2, kdf3 and
// concat_kdf share one type, so swapping them would still compile. A lambda works as DIGEST
// because its commas sit inside parentheses.
#define SUITE(P, D, B, DIGEST)                                                                   \
    suite                                                                                        \
    {                                                                                            \
        #P, D, B, DIGEST, P##_hmac, P##_mgf1, P##_kdf_counter, P##_kdf1, P##_kdf2, P##_kdf3,     \
            P##_concat_kdf, P##_kdf1_parts, P##_kdf2_parts, P##_kdf3_nopad_parts,                \
            P##_kdf3_parts, P##_hmac_kdf, P##_hmac_kdf_parts, P##_hkdf, P##_pbkdf2,              \
            P##_pbkdf2_parts, P##_scrypt, P##_scrypt_parts, P##_iterated_scrypt_hkdf             \
    }

// Tests pick entries by index (0 to 6 in the HMAC rows, 1 and 3 for PBKDF2), so new hashes belong
// at the end. For SHA-3 the block size is the sponge rate, 200 - 2 * D: 200 - 2 * 32 = 136 for
// SHA3-256. HMAC key padding and the padded counter of kdf3 depend on it.
const suite suites[] = {
    SUITE(sha3_224, 28, 144, [](uint8_t* o, const void* d, uint32_t n) { sha3_224_digest(o, d, n); }),
    SUITE(sha3_256, 32, 136, [](uint8_t* o, const void* d, uint32_t n) { sha3_256_digest(o, d, n); }),
    SUITE(sha3_384, 48, 104, [](uint8_t* o, const void* d, uint32_t n) { sha3_384_digest(o, d, n); }),
    SUITE(sha3_512, 64, 72, [](uint8_t* o, const void* d, uint32_t n) { sha3_512_digest(o, d, n); }),
    SUITE(tiger, 24, 64, [](uint8_t* o, const void* d, uint32_t n) { tiger_digest(o, d, n); }),
    SUITE(tiger2, 24, 64, [](uint8_t* o, const void* d, uint32_t n) { tiger2_digest(o, d, n); }),
    SUITE(whirlpool, 64, 64, [](uint8_t* o, const void* d, uint32_t n) { whirlpool_digest(o, d, n); }),
};
const suite& sha3_256 = suites[1];

// Hashes m in one call with the suite's own digest, whichever hash that is. The MGF1, counter and
// HMAC-KDF references are built from it, apart from the construction under test.
bytes sha3_H(const suite& s, const bytes& m)
{
    bytes out(s.D);
    s.digest(out.data(), m.data(), uint32_t(m.size()));
    return out;
}

}  // namespace

// Folds many tags into one comparison: SHA3-256 takes 140 key lengths times 4 messages, 560 tags
// or 17920 bytes. The expected digest holds only for keys in the outer loop and messages in the
// inner one. A mismatch names the hash but not the key length. Lengths up to B + 2 cover keys that
// fit the block, fill it, or must be hashed first.
TEST(Hmac, AgainstIndependentComputation)
{
    // Tags for key lengths 0..B+2 and one longer key (pattern(k, 5, 3)) over
    // messages of 0, 3, B and 300 bytes (Tiger, Whirlpool: 0, 3, 64, 300; fewer
    // keys for Whirlpool), concatenated and hashed with SHA3-256. SHA-3:
    // Python's hmac and hashlib; Tiger and Tiger2: RFC 2104 over a Python model
    // of the Tiger paper; Whirlpool: RFC 2104 over `openssl dgst -whirlpool`
    // (tests/gen/sha3_kdf_references.py).
    struct row {
        int suite;
        std::vector<uint32_t> keys;
        const char* expect;
    };
    auto range = [](uint32_t lo, uint32_t hi, uint32_t extra) {
        std::vector<uint32_t> v;
        for (uint32_t k = lo; k <= hi; k++)
            v.push_back(k);
        v.push_back(extra);
        return v;
    };
    const row rows[] = {
        {0, range(0, 146, 200), "cfbdb3c36c10fc4eadb2ab7cf45213c779f34d70487bcf6db71c2013e8ea899b"},
        {1, range(0, 138, 200), "a17e27495d17d9d23bd1ad2aa66bf8f538f691e83b425915ece2c3dbc23a380a"},
        {2, range(0, 106, 200), "412fea5ca2a41549576af8c3234c171fc4aa74428da6bc10f8fa893230230ee4"},
        {3, range(0, 74, 200), "dad4a80c018977e680b943afb5f873f8b63042d166f39e77d81ca1c46a66034e"},
        {4, range(0, 66, 100), "94fa9322e8e1e82e90f034720c99f9b89474e27b74fbe822bbe592b713010674"},
        {5, range(0, 66, 100), "901a8fcfed4411210164de03e57883eec021e39946208cb28eb2f59da671c87f"},
        {6, {0, 1, 63, 64, 65, 100}, "e87665f58433a550a5e30d92abf7d0d7ef7c5e88ebf9bb5261eeef4c5e614633"},
    };
    for (const row& r : rows) {
        const suite& s = suites[r.suite];
        bytes all;
        for (uint32_t kl : r.keys)
            for (uint32_t ml : {0u, 3u, s.B, 300u}) {
                // Key and message use different patterns, so swapping them shows even at equal
                // lengths. At length 0 the vector may give a null pointer, which hmac has to
                // accept.
                bytes key = sha3_kdf_pattern(kl, 5, 3), msg = sha3_kdf_pattern(ml), tag(s.D);
                s.hmac(tag.data(), key.data(), kl, msg.data(), ml);
                all.insert(all.end(), tag.begin(), tag.end());
            }
        EXPECT_EQ(sha3_256_hex(all), r.expect) << s.name;
    }
    // Python: hmac.new(b"key", b"The quick brown fox jumps over the lazy dog", "sha3_256").
    bytes msg = str("The quick brown fox jumps over the lazy dog");
    uint8_t tag[32];
    sha3_256_hmac(tag, "key", 3, msg.data(), uint32_t(msg.size()));
    EXPECT_EQ(hex(tag, 32), "8c6e0683409427f8931711b10ca92a506eb1fafa48fadd66d76126f47ac2c333");
}

TEST(Hmac, IncrementalAndCopiedContexts)
{
    bytes key = sha3_kdf_pattern(40), msg = sha3_kdf_pattern(500);
    uint8_t one[64], inc[64], copied[64];
    sha3_384_hmac(one, key.data(), 40, msg.data(), 500);
    sha3_hmac_context keyed;
    sha3_384_hmac_init(&keyed, key.data(), 40);
    // Work happens on copies, so keyed stays as init left it and a second message needs no new key
    // setup. Plain struct assignment has to carry the whole state for this to hold.
    sha3_hmac_context c = keyed;
    uint32_t at = 0;
    // The pieces hit the edges of the 104-byte SHA3-384 block: 1 leaves a byte waiting, 103
    // completes the block, 0 arrives at the boundary, 104 is exactly one block, 200 is a block and
    // 96 bytes, and 92 crosses into the next block to end at 500.
    for (uint32_t step : {0u, 1u, 103u, 0u, 104u, 200u, 92u}) {
        sha3_384_hmac_update(&c, msg.data() + at, step);
        at += step;
    }
    ASSERT_EQ(at, 500u);
    sha3_384_hmac_final(inc, &c);
    c = keyed;
    sha3_384_hmac_update(&c, msg.data(), 500);
    sha3_384_hmac_final(copied, &c);
    EXPECT_EQ(hex(inc, 48), hex(one, 48));
    EXPECT_EQ(hex(copied, 48), hex(one, 48));

    // Tiger and Tiger2 differ also when the key is hashed (each with its own padding).
    bytes longkey = sha3_kdf_pattern(100);
    uint8_t t1[24], t2[24];
    tiger_hmac(t1, longkey.data(), 100, "abc", 3);
    tiger2_hmac(t2, longkey.data(), 100, "abc", 3);
    EXPECT_NE(hex(t1, 24), hex(t2, 24));
    uint8_t hk[24];
    tiger_digest(hk, longkey.data(), 100);
    // t2 is reused here, so the check that the two hashes differ has to come first. The 24-byte
    // digest is shorter than the 64-byte block and so serves as a key without being hashed.
    tiger_hmac(t2, hk, 24, "abc", 3);
    EXPECT_EQ(hex(t1, 24), hex(t2, 24)) << "a long key acts as its digest";
}

// Builds the reference from H(seed || counter), the counter being four big-endian bytes from 0,
// and expects every requested length to be a prefix of it. The longest request, 3 * D + 5, takes
// four blocks: 77 of 96 bytes for Tiger. The 200-byte seed exceeds the largest block size, 144, so
// the counter comes after at least one full block.
TEST(Mgf1, BlocksArePrefixesOfHashedCounters)
{
    for (const suite& s : suites)
        for (const bytes& seed : {bytes{}, sha3_kdf_pattern(37), sha3_kdf_pattern(200)}) {
            const uint32_t longest = 3 * s.D + 5;
            bytes ref;
            for (uint32_t c = 0; c < 4; c++) {
                bytes blk = sha3_H(s, cat({seed, be32(c)}));
                ref.insert(ref.end(), blk.begin(), blk.end());
            }
            for (uint32_t n : {0u, 1u, s.D - 1, s.D, s.D + 1, 2 * s.D + 5, longest}) {
                bytes out = guarded("mgf1", n, [&](uint8_t* o, uint32_t len) {
                    s.mgf1(o, len, seed.data(), uint32_t(seed.size()));
                });
                EXPECT_EQ(hex(out), hex(ref.data(), n)) << s.name << " " << n;
            }
        }
}

// Hashes each derivation's layout by hand, then compares the one-buffer and list forms at lengths
// around the block edges. The members differ in their first counter (0 or 1), in whether the
// counter precedes Z, and in whether it is padded.
TEST(CounterKdf, LayoutsOfEveryMember)
{
    bytes Z = sha3_kdf_pattern(45, 3, 9), info = sha3_kdf_pattern(21, 11, 2);
    for (const suite& s : suites) {
        const uint32_t D = s.D;
        // Zeros that bring the 4-byte counter up to one full hash block: 132 + 4 = 136 for
        // SHA3-256. Only kdf3 uses them.
        bytes padded(s.B - 4, 0);
        auto blocks = [&](uint32_t start, bool counter_first, bool pad, uint32_t n) {
            bytes r;
            for (uint32_t i = 0; i < n; i++) {
                bytes ctr = cat({pad ? padded : bytes{}, be32(start + i)});
                bytes b = sha3_H(s, counter_first ? cat({ctr, Z, info}) : cat({Z, ctr, info}));
                r.insert(r.end(), b.begin(), b.end());
            }
            return r;
        };
        using buf_fn = void (*)(uint8_t*, uint32_t, const void*, uint32_t, const void*, uint32_t) noexcept;
        using list_fn = void (*)(uint8_t*, uint32_t, const void*, uint32_t, const byte_span*, uint32_t) noexcept;
        // Either function pointer may be null, and the loop below skips that form. The references
        // hold four blocks because 3 * D + 7 needs more than three; it fits as D is at least 24.
        struct member {
            const char* name;
            buf_fn one;
            list_fn list;
            bytes ref;
        } members[] = {
            {"kdf1", s.kdf1, s.kdf1_parts, blocks(0, false, false, 4)},
            {"kdf2", s.kdf2, s.kdf2_parts, blocks(1, false, false, 4)},
            {"kdf3", s.kdf3, s.kdf3_parts, blocks(0, true, true, 4)},
            {"concat_kdf", s.concat_kdf, nullptr, blocks(1, true, false, 4)},
            {"kdf3_nopad_parts", nullptr, s.kdf3_nopad_parts, blocks(0, true, false, 4)},
        };
        for (const member& m : members)
            for (uint32_t n : {0u, 1u, D - 1, D, D + 1, 3 * D + 7}) {
                if (m.one) {
                    bytes out = guarded(m.name, n, [&](uint8_t* o, uint32_t len) {
                        m.one(o, len, Z.data(), uint32_t(Z.size()), info.data(), uint32_t(info.size()));
                    });
                    EXPECT_EQ(hex(out), hex(m.ref.data(), n)) << s.name << " " << m.name << " " << n;
                }
                if (m.list)
                    for (const auto& parts : splits(info)) {
                        bytes out = guarded(m.name, n, [&](uint8_t* o, uint32_t len) {
                            m.list(o, len, Z.data(), uint32_t(Z.size()), parts.data(), uint32_t(parts.size()));
                        });
                        ASSERT_EQ(hex(out), hex(m.ref.data(), n)) << s.name << " " << m.name << " list " << n;
                    }
            }
        // The engine's counter wraps modulo 2^32.
        bytes wrap(4 * D);
        // Counters run 0xFFFFFFFE, 0xFFFFFFFF, 0, 1, so blocks 1 and 2 lie on either side of the
        // wrap and are the ones compared. No info is passed: the list is null with a count of 0.
        s.kdf_counter(wrap.data(), 4 * D, Z.data(), uint32_t(Z.size()), nullptr, 0, 0xFFFFFFFE, true, false);
        bytes z0 = sha3_H(s, cat({be32(0), Z})), ff = sha3_H(s, cat({be32(0xFFFFFFFF), Z}));
        EXPECT_EQ(hex(wrap.data() + D, D), hex(ff)) << s.name;
        EXPECT_EQ(hex(wrap.data() + 2 * D, D), hex(z0)) << s.name;
    }
}

// The label is the hash of info, and block i is HMAC(key, label || i) with i in eight bytes,
// lowest first. As info enters only through its hash, any split of it must give the same output.
// Three blocks cover the longest request, 2 * D + 3.
TEST(HmacKdf, BlocksAreHmacOfLabelAndCounter)
{
    bytes key = sha3_kdf_pattern(50), info = sha3_kdf_pattern(33, 3, 4);
    for (const suite& s : suites) {
        bytes L = sha3_H(s, info), ref;
        // The counter is uint8_t because the braced list below would reject an int variable as a
        // narrowing conversion.
        for (uint8_t i = 0; i < 3; i++) {
            bytes m = cat({L, {i, 0, 0, 0, 0, 0, 0, 0}}), tag(s.D);
            s.hmac(tag.data(), key.data(), 50, m.data(), uint32_t(m.size()));
            ref.insert(ref.end(), tag.begin(), tag.end());
        }
        for (uint32_t n : {0u, 1u, s.D - 1, s.D, s.D + 1, 2 * s.D + 3}) {
            bytes out = guarded("hmac_kdf", n, [&](uint8_t* o, uint32_t len) {
                s.hmac_kdf(o, len, key.data(), 50, info.data(), uint32_t(info.size()));
            });
            EXPECT_EQ(hex(out), hex(ref.data(), n)) << s.name << " " << n;
            for (const auto& parts : splits(info)) {
                bytes lo = guarded("hmac_kdf_parts", n, [&](uint8_t* o, uint32_t len) {
                    s.hmac_kdf_parts(o, len, key.data(), 50, parts.data(), uint32_t(parts.size()));
                });
                ASSERT_EQ(hex(lo), hex(out)) << s.name << " " << n;
            }
        }
    }
}

TEST(Hkdf, Sha3_256AgainstPython)
{
    // References: RFC 5869 computed with Python's hmac over hashlib.sha3_256
    // (tests/gen/sha3_kdf_references.py).
    bytes ikm = sha3_kdf_pattern(22, 1, 0x0b), salt = sha3_kdf_pattern(13, 1, 0), info = sha3_kdf_pattern(10, 1, 0xf0);
    bytes out = guarded("hkdf", 42, [&](uint8_t* o, uint32_t n) {
        sha3_256_hkdf(o, n, ikm.data(), 22, salt.data(), 13, info.data(), 10);
    });
    EXPECT_EQ(hex(out), "c01e24762f3afda09cda7ff2c6a097b8f11e4a058cda25e0345cd26ba657fe2224ddab730f99853076dc");

    bytes nosalt = guarded("hkdf", 100, [&](uint8_t* o, uint32_t n) {
        sha3_256_hkdf(o, n, "ikm", 3, nullptr, 0, nullptr, 0);
    });
    EXPECT_EQ(hex(nosalt),
              "c29e53dc3a9a46a462195a0d214bcf7839a639e5809671f4b6d76dbe530aaf7b8846bbe90be8855fdddec3bf"
              "d717261279ab0ac1130b09563c6e40c367cfb130100a3f9ceed4e0680fc7feb69694739ec6800542259557a7"
              "d53c4ff3e3cb9035ae860011");
    uint8_t zeros[32] = {}, z[100];
    sha3_256_hkdf(z, 100, "ikm", 3, zeros, 32, "", 0);
    EXPECT_EQ(hex(z, 100), hex(nosalt)) << "an empty salt is hLen zero bytes";

    // The longest OKM (255 blocks), then a longer request: RFC 5869's bytes
    // and zeros beyond them, nothing past outlen.
    const uint32_t max = 255 * 32;
    // HKDF numbers its blocks in one byte, from 1 to 255, so SHA3-256 yields at most 255 * 32 =
    // 8160 bytes. hkdf returns nothing, so a caller asking for more gets zeros and no error, and
    // must bound the length itself.
    bytes okm = guarded("hkdf", max + 100, [&](uint8_t* o, uint32_t n) {
        sha3_256_hkdf(o, n, "ikm", 3, "salt", 4, "info", 4);
    });
    EXPECT_EQ(sha3_256_hex(bytes(okm.begin(), okm.begin() + max)),
              "9a0c545a103d2939217f9313a2ff3ab9668ea993e89454e0a05be3af90ed1602");
    EXPECT_EQ(bytes(okm.begin() + max, okm.end()), bytes(100, 0));
}

// Output blocks do not depend on the length asked for, so each shorter result has to be a prefix
// of the stored key. The list form is run at full length only, once per split of the salt.
TEST(Pbkdf2, Sha3AgainstPython)
{
    // References: Python's hashlib.pbkdf2_hmac (tests/gen/sha3_kdf_references.py).
    struct row {
        const suite& s;
        const char* pw;
        const char* salt;
        uint64_t iterations;
        const char* dk;
    } rows[] = {
        {sha3_256, "password", "salt", 1,
         "94613f3ee2ea730e0b06754f3fc816d4f87c9be9cbd8556b5d59b52330e333a801e338de77f38790bfd934b773de26e2d812"},
        {sha3_256, "password", "salt", 1000,
         "ee56a9b7311bb081d0bbfa8dc3c2798f30abbbec6344426829d956ed06eaecababea954d5ce17217277a9f063359cd"
         "f7eff2f4a2c9f0a49f188ef3b406655566381bcb84aaa942101f70cc8b31"},
        {suites[3], "passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 3,
         "004d91e65028484825d4d2ae66b9f4c02cf395d894d236d0fd1f310f0a3f5fcae5def679be55451d3bb689b0d646"
         "0334e50ecc1c1ca4522bb76c3729bf2891e3d75e356ee91d97fd7e08ee6a039c7d49a317b901bb52e86c7060086b"
         "6970ef3df13344d84101796ac4ec0767bc5ede30741c1c22ed896c1b4ff0ccb4a9a20fe959ec79c901c146f5df10"
         "74e908ebb2ff21579e3087b0"},
    };
    for (const row& r : rows) {
        bytes want = unhex(r.dk), pw = str(r.pw), salt = str(r.salt);
        for (uint32_t n : {0u, 1u, r.s.D, uint32_t(want.size())}) {
            bytes out = guarded("pbkdf2", n, [&](uint8_t* o, uint32_t len) {
                r.s.pbkdf2(o, len, pw.data(), uint32_t(pw.size()), salt.data(), uint32_t(salt.size()),
                           r.iterations);
            });
            EXPECT_EQ(hex(out), hex(want.data(), n)) << r.s.name << " " << r.iterations << " " << n;
        }
        for (const auto& parts : splits(salt)) {
            bytes out(want.size());
            r.s.pbkdf2_parts(out.data(), uint32_t(out.size()), pw.data(), uint32_t(pw.size()),
                             parts.data(), uint32_t(parts.size()), r.iterations);
            ASSERT_EQ(hex(out), r.dk) << r.s.name;
        }
    }
    // Zero iterations run one.
    uint8_t a[40], b[40];
    sha3_256_pbkdf2(a, 40, "pw", 2, "s", 1, 0);
    sha3_256_pbkdf2(b, 40, "pw", 2, "s", 1, 1);
    EXPECT_EQ(hex(a, 40), hex(b, 40));
}

// The salt goes only into the first PBKDF2 call, which makes p * 128 * r bytes for ROMix (768 for
// r = 3, p = 2), so each split of it has to lead to the same output.
TEST(Scrypt, Sha3_256AgainstRfc7914Model)
{
    // References: a Python model of RFC 7914 (checked against hashlib.scrypt
    // for SHA-256) with hashlib.pbkdf2_hmac("sha3_256", ...) as PBKDF2
    // (tests/gen/sha3_kdf_references.py).
    const hash_test::scrypt_case rows[] = {
        {"password", "NaCl", 16, 1, 1,
         "bf36aedc972b8bacde1644f0d7f3e34f6678745f4c5978cc71db75c7ce2ff86e55168e2a4b14cee0bb60a2e4cd73"
         "42299661bb1c69687f2c982fefa3a11bfeaa"},
        {"pleaseletmein", "SodiumChloride", 32, 3, 2,
         "d4c27fae0d275c2c89bc455101b27fa712f7bf2bc744a9529514a9d11a5978f8f664871604d500f09bd6ff7c54c9"
         "5d99057930937066cec9aa0c83eb60949b31ac8ac552734eb47e2f8e00d4742c088d"},
    };
    for (const auto& r : rows) {
        bytes pw = str(r.pw), salt = str(r.salt), want = unhex(r.dk);
        bytes out = guarded("scrypt", uint32_t(want.size()), [&](uint8_t* o, uint32_t n) {
            // A failed ASSERT returns from the lambda only, which must therefore return void; the
            // comparison after it still runs.
            ASSERT_EQ(sha3_256_scrypt(o, n, pw.data(), uint32_t(pw.size()), salt.data(),
                                      uint32_t(salt.size()), r.N, r.r, r.p), 1);
        });
        EXPECT_EQ(hex(out), r.dk);
        for (const auto& parts : splits(salt)) {
            bytes lo(want.size());
            ASSERT_EQ(sha3_256_scrypt_parts(lo.data(), uint32_t(lo.size()), pw.data(), uint32_t(pw.size()),
                                            parts.data(), uint32_t(parts.size()), r.N, r.r, r.p), 1);
            ASSERT_EQ(hex(lo), r.dk);
        }
    }
}

// Compares the two salt forms with each other for each hash, "salt" whole against "sa" and "lt".
// The 50 bytes take three blocks with the 24-byte digests but less than one with the 64-byte ones.
TEST(Scrypt, EveryHashEqualsPbkdf2Composition)
{
    // With N = 2 the structure is visible through the public PBKDF2 members:
    // the one-part and list forms agree, and Tiger/Tiger2 differ.
    for (const suite& s : suites) {
        uint8_t a[50], b[50];
        byte_span parts[2] = {{"sa", 2}, {"lt", 2}};
        ASSERT_EQ(s.scrypt(a, 50, "pw", 2, "salt", 4, 2, 2, 2), 1) << s.name;
        ASSERT_EQ(s.scrypt_parts(b, 50, "pw", 2, parts, 2, 2, 2, 2), 1) << s.name;
        EXPECT_EQ(hex(a, 50), hex(b, 50)) << s.name;
    }
}

TEST(Scrypt, ParameterChecks)
{
    // N must be a power of two above 1, and r and p nonzero. RFC 7914 also wants N below 2^(16r),
    // so 65536 fails at r = 1, and p at most (2^32 - 1) * 32 / (128 * r), so r * p = 2^30 is just
    // too large. N = 2^24 with r = 2 would need 128 * r * N = 2^32 bytes of working memory and is
    // refused too.
    struct row {
        uint32_t N, r, p;
        bool ok;
    } rows[] = {
        {0, 1, 1, false},        {1, 1, 1, false},          {3, 1, 1, false},
        {2, 1, 1, true},         {4, 0, 1, false},          {4, 0x1ffffff, 1, false},
        {4, 1, 0, false},        {65536, 1, 1, false},      {1u << 24, 2, 1, false},
        {4, 1, 0x40000000, false}, {4, 2, 0x20000000, false},
    };
    for (const row& r : rows) {
        uint8_t out[16];
        memset(out, 0xab, sizeof out);
        // Successful calls need not reset errno, so without this an EINVAL left by an earlier row
        // could pass for a new one.
        errno = 0;
        int rc = sha3_256_scrypt(out, 16, "pw", 2, "s", 1, r.N, r.r, r.p);
        EXPECT_EQ(rc, r.ok ? 1 : 0) << r.N << " " << r.r << " " << r.p;
        if (!r.ok) {
            EXPECT_EQ(errno, EINVAL);
            EXPECT_EQ(hex(out, 16), "abababababababababababababababab") << "out untouched";
        }
    }
}

// The last three arguments are N, r and iterations. The first call runs no round, which isolates
// the initial HKDF and its complement; the second runs c = 1, then c = 0, with B of 128 * 2 = 256
// bytes.
TEST(IteratedScryptHkdf, Sha3_256AgainstModel)
{
    // References: a Python model (HKDF with hmac/hashlib.sha3_256, ROMix of
    // RFC 7914) of T = HKDF(pw, salt, "", n), out = NOT T, then per round
    // c = iterations - 1 .. 0: B = HKDF(pw, T, LE64(c), 128r), ROMix,
    // T = HKDF(pw, B, V, n), out ^= T (tests/gen/sha3_kdf_references.py).
    uint8_t out[40];
    ASSERT_EQ(sha3_256_iterated_scrypt_hkdf(out, 40, "pw", 2, "salt", 4, 4, 1, 0), 1);
    EXPECT_EQ(hex(out, 40), "2b1d77b16f7570df853cc45a7d38f7c4088ea41a0bb64fcacbb6e656182edcbe84fff16daf23eb5a");
    uint8_t T[40];
    sha3_256_hkdf(T, 40, "pw", 2, "salt", 4, nullptr, 0);
    for (int i = 0; i < 40; i++)
        T[i] = uint8_t(~T[i]);
    EXPECT_EQ(hex(out, 40), hex(T, 40)) << "no rounds: the complement of the first HKDF";
    ASSERT_EQ(sha3_256_iterated_scrypt_hkdf(out, 40, "pw", 2, "salt", 4, 8, 2, 2), 1);
    EXPECT_EQ(hex(out, 40), "dbcf7622e98e02994d69cdcc5f52f26eda1d3cef97803984a42701cfb69c9866f8a18167de4b0e98");
}

TEST(IteratedScryptHkdf, ParameterChecks)
{
    // B comes from HKDF, so 128 * r must fit in 255 blocks just as outlen must: r = 63 gives 8064
    // of 8160 bytes, 64 gives 8192. N follows the scrypt rules, a power of two above 1 and below
    // 2^(16r), hence 32768 passes at r = 1 and 65536 does not.
    struct row {
        uint32_t outlen, N, r;
        bool ok;
    } rows[] = {
        {8160, 2, 1, true},  {8161, 2, 1, false}, {32, 2, 63, true},  {32, 2, 64, false},
        {32, 32768, 1, true}, {32, 65536, 1, false}, {32, 1, 1, false}, {32, 6, 1, false},
        {32, 4, 0, false},
    };
    std::vector<uint8_t> out(8161);
    for (const row& r : rows) {
        errno = 0;
        // Zero rounds keep the accepted rows cheap, and the refusals show that N and r are checked
        // even when ROMix would not run.
        int rc = sha3_256_iterated_scrypt_hkdf(out.data(), r.outlen, "pw", 2, "s", 1, r.N, r.r, 0);
        EXPECT_EQ(rc, r.ok ? 1 : 0) << r.outlen << " " << r.N << " " << r.r;
        if (!r.ok) {
            EXPECT_EQ(errno, EINVAL);
        }
    }
    // Whirlpool and Tiger limits follow their digest sizes.
    uint8_t o[8];
    // Tiger's HKDF ends at 255 * 24 = 6120 bytes, so r = 47 (6016) fits and 48 (6144) does not.
    // Whirlpool's ends at 16320, so 127 (16256) fits and 128 (16384) does not.
    EXPECT_EQ(tiger_iterated_scrypt_hkdf(o, 8, "pw", 2, "s", 1, 2, 47, 0), 1);
    EXPECT_EQ(tiger_iterated_scrypt_hkdf(o, 8, "pw", 2, "s", 1, 2, 48, 0), 0);
    EXPECT_EQ(whirlpool_iterated_scrypt_hkdf(o, 8, "pw", 2, "s", 1, 2, 127, 0), 1);
    EXPECT_EQ(whirlpool_iterated_scrypt_hkdf(o, 8, "pw", 2, "s", 1, 2, 128, 0), 0);
}

#undef SUITE
