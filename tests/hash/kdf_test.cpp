/*
 * Runs the key derivation functions built on the hash library (HKDF, PBKDF2, scrypt, MGF1 and the
 * counter and HMAC KDFs) and compares their output in three ways: with published vectors, with
 * blocks rebuilt here from plain digests and HMACs, and with a second entry point that must agree.
 * Vector tests walk a table or a JSON file, decode hex to bytes, call the function inside guarded,
 * which hands it the output buffer and length, and compare the result as hex. The scrypt tests
 * also pin which parameters are refused, with errno set and the output left alone. The tests share
 * no mutable state, so their order does not matter.
 */
#include "tests/support/wycheproof.h"
#include "tests/hash/hash_util.h"
#include "tests/support/sanitizer.h"

#include <cerrno>
#include <cstring>

using namespace hash_test;

namespace {

// Sanitizer builds skip the one scrypt vector that takes seconds there.
constexpr bool slow_build = tarn_test::asan_build;

// The length comes from the terminating zero alone, so inputs with embedded zero bytes, such as
// one RFC 6070 case below, are written as byte lists instead.
bytes b(const char* s) { return str(s); }

// Builds the expected blocks of the MGF1, counter KDF and HMAC KDF tests. It shares the library's
// digest with the functions under test, so those tests check how a construction orders its input
// and counts blocks, not the hash itself.
bytes sha256(const bytes& m)
{
    bytes out(32);
    sha256_digest(out.data(), m.data(), uint32_t(m.size()));
    return out;
}

}  // namespace

// RFC 5869 appendix A, cases 1-7 (OKM recomputed with Python's hmac by
// tests/gen/hashlib_references.py).
TEST(MdHkdf, Rfc5869)
{
    // Cases 2 and 5 share their long inputs: 0x00.., 0x60.., 0xb0.. for 80 bytes.
    const std::string long_ikm = hex(pattern(80, 1, 0x00));
    const std::string long_salt = hex(pattern(80, 1, 0x60));
    // 80 bytes counting up from 0xb0 end at 0xff, so the byte value does not wrap. All three long
    // inputs are turned into hex so that they fit the same string columns as the short ones.
    const std::string long_info = hex(pattern(80, 1, 0xb0));
    const struct {
        bool sha256;
        std::string ikm, salt, info;
        // Both lengths end inside a block: 42 is 32 + 10 bytes for SHA-256 and 2 * 20 + 2 for
        // SHA-1, 82 is 2 * 32 + 18 and 4 * 20 + 2. Each case therefore covers chaining between
        // blocks and a cut last block.
        uint32_t len;
        const char* okm;
    } cases[] = {
        {true, "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "000102030405060708090a0b0c",
         "f0f1f2f3f4f5f6f7f8f9", 42,
         "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
        {true,
         long_ikm, long_salt, long_info, 82,
         "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c65e590e09"
         "da3275600c2f09b8367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87"},
        {true, "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "", "", 42,
         "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
        {false, "0b0b0b0b0b0b0b0b0b0b0b", "000102030405060708090a0b0c", "f0f1f2f3f4f5f6f7f8f9", 42,
         "085a01ea1b10f36933068b56efa5ad81a4f14b822f5b091568a9cdd4f155fda2c22e422478d305f3f896"},
        {false,
         long_ikm, long_salt, long_info, 82,
         "0bd770a74d1160f7c9f12cd5912a06ebff6adcae899d92191fe4305673ba2ffe8fa3f1a4e5ad79f3f334b3b202b2173c"
         "486ea37ce3d397ed034c7f9dfeb15c5e927336d0441f4c4300e2cff0d0900b52d3b4"},
        {false, "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "", "", 42,
         "0ac1af7002b3d761d1e55298da9d0506b9ae52057220a306e07b6b87e8df21d0ea00033de03984d34918"},
        {false, "0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c", "", "", 42,
         "2c91117204d745f3500d636a62f64f0ab3bae548aa53d423b0d1f27ebba6f5e5673a081d70cce7acfc48"},
    };
    for (const auto& c : cases) {
        // An empty hex string gives an empty vector, whose data() may be null, so the cases
        // without salt and info also cover a possibly null pointer with length 0.
        bytes ikm = unhex(c.ikm), salt = unhex(c.salt), info = unhex(c.info);
        bytes out = guarded(c.len, [&](uint8_t* o, uint32_t n) {
            (c.sha256 ? sha256_hkdf : sha1_hkdf)(o, n, ikm.data(), uint32_t(ikm.size()), salt.data(),
                                                 uint32_t(salt.size()), info.data(),
                                                 uint32_t(info.size()));
        });
        EXPECT_EQ(hex(out), c.okm);
    }
}

TEST(MdHkdf, WycheproofFiles)
{
    const std::string dir = tarn_test::vectors_path("wycheproof");
    using hkdf_fn = decltype(&sha256_hkdf);
    const struct {
        const char* file;
        hkdf_fn fn;
        // Digest size in bytes, needed for the output limit of 255 blocks: 5100 bytes for SHA-1,
        // 8160 for SHA-256, 12240 for SHA-384 and 16320 for SHA-512.
        uint32_t hlen;
    } files[] = {
        {"hkdf_sha1_test.json", sha1_hkdf, 20},
        {"hkdf_sha256_test.json", sha256_hkdf, 32},
        {"hkdf_sha384_test.json", sha384_hkdf, 48},
        {"hkdf_sha512_test.json", sha512_hkdf, 64},
    };
    for (const auto& f : files) {
        auto doc = tarn_test::read_json(dir + "/" + f.file);
        for (const auto& group : doc["testGroups"]) {
            for (const auto& tc : group["tests"]) {
                tarn_test::expect_fields(tc, {"ikm", "salt", "info", "size", "okm"});
                bytes ikm = unhex(tc["ikm"].get<std::string>());
                bytes salt = unhex(tc["salt"].get<std::string>());
                bytes info = unhex(tc["info"].get<std::string>());
                uint32_t size = tc["size"].get<uint32_t>();
                // Set before the derivation, so a failure raised inside guarded is also reported
                // with its file and test case.
                SCOPED_TRACE(std::string(f.file) + " tcId " + tc["tcId"].dump());
                bytes out = guarded(size, [&](uint8_t* o, uint32_t n) {
                    f.fn(o, n, ikm.data(), uint32_t(ikm.size()), salt.data(), uint32_t(salt.size()),
                         info.data(), uint32_t(info.size()));
                });
                // A vector that is not valid is still derived. Such a vector has to be one that
                // asks for too much output, and its effect is read from the bytes, not from a
                // status.
                if (tc["result"] == "valid") {
                    EXPECT_EQ(hex(out), tc["okm"].get<std::string>());
                } else {
                    // Past 255 blocks nothing is derived: the excess is zero.
                    ASSERT_GT(size, 255 * f.hlen);
                    // For SHA-256 the tail starts at byte 8160. ASSERT stops at the first nonzero
                    // byte instead of reporting each one, and it leaves the whole test, so later
                    // vectors and files are not run after such a failure.
                    for (uint32_t i = 255 * f.hlen; i < size; ++i)
                        ASSERT_EQ(out[i], 0);
                }
            }
        }
    }
}

// HMAC pads a short key with zeros to its block size, so an absent salt and a salt of 32 zero
// bytes give the same extracted key and must give the same output.
TEST(MdHkdf, EmptySaltAndBlockLimit)
{
    bytes ikm = pattern(40), zeros(32, 0);
    uint8_t a[64], c[64];
    sha256_hkdf(a, 64, ikm.data(), 40, nullptr, 0, "x", 1);
    sha256_hkdf(c, 64, ikm.data(), 40, zeros.data(), 32, "x", 1);
    EXPECT_EQ(hex(a, 64), hex(c, 64));

    // 8161 bytes: the first 8160 are the RFC's 255 blocks, the last is zero.
    bytes full(8160), more(8161, 0xee);
    sha256_hkdf(full.data(), 8160, ikm.data(), 40, nullptr, 0, nullptr, 0);
    sha256_hkdf(more.data(), 8161, ikm.data(), 40, nullptr, 0, nullptr, 0);
    EXPECT_EQ(0, memcmp(full.data(), more.data(), 8160));
    // The buffer was filled with 0xee, so a zero here was written by the call and is not the
    // vector's initial value.
    EXPECT_EQ(more[8160], 0);
}

// RFC 6070 (PBKDF2-HMAC-SHA-1) without the 2^24-iteration case, and RFC 7914
// section 11 (PBKDF2-HMAC-SHA-256).
TEST(MdPbkdf2, RfcVectors)
{
    const struct {
        bool sha256;
        bytes pw, salt;
        uint64_t iterations;
        const char* dk;
    } cases[] = {
        {false, b("password"), b("salt"), 1, "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6"},
        {false, b("password"), b("salt"), 2, "ea600e44311f192490414fa62d3027f05da0c066"},
        {false, b("password"), b("salt"), 4096, "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633"},
        {false, b("passwordPASSWORDpassword"), b("saltSALTsaltSALTsaltSALTsaltSALTsalt"), 4096,
         "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
        {false, bytes{'p', 'a', 's', 's', 0, 'w', 'o', 'r', 'd'}, bytes{'s', 'a', 0, 'l', 't'}, 4096,
         "56fa6aa75548099dcc37d7f03425e0c3"},
        {true, b("passwd"), b("salt"), 1,
         "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc49ca9cccf179b645991664b39d77ef31"
         "7c71b845b1e30bd509112041d3a19783"},
        {true, b("Password"), b("NaCl"), 80000,
         "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56a1d425a1225833549adb841b51c9b317"
         "6a272bdebba1d078478f62b397f33c8d"},
    };
    for (const auto& c : cases) {
        // Two hex digits make one byte, so the expected string also sets the length asked for: 50
        // digits give 25 bytes, one SHA-1 block and 5 bytes of the next, and 32 digits give 16
        // bytes, a cut first block.
        uint32_t len = uint32_t(strlen(c.dk) / 2);
        bytes out = guarded(len, [&](uint8_t* o, uint32_t n) {
            (c.sha256 ? sha256_pbkdf2 : sha1_pbkdf2)(o, n, c.pw.data(), uint32_t(c.pw.size()),
                                                     c.salt.data(), uint32_t(c.salt.size()),
                                                     c.iterations);
        });
        EXPECT_EQ(hex(out), c.dk);
    }
}

TEST(MdPbkdf2, WycheproofFiles)
{
    const std::string dir = tarn_test::vectors_path("wycheproof");
    using pbkdf2_fn = decltype(&sha256_pbkdf2);
    const struct {
        const char* file;
        pbkdf2_fn fn;
    } files[] = {
        {"pbkdf2_hmacsha1_test.json", sha1_pbkdf2},     {"pbkdf2_hmacsha224_test.json", sha224_pbkdf2},
        {"pbkdf2_hmacsha256_test.json", sha256_pbkdf2}, {"pbkdf2_hmacsha384_test.json", sha384_pbkdf2},
        {"pbkdf2_hmacsha512_test.json", sha512_pbkdf2},
    };
    for (const auto& f : files) {
        auto doc = tarn_test::read_json(dir + "/" + f.file);
        for (const auto& group : doc["testGroups"]) {
            for (const auto& tc : group["tests"]) {
                tarn_test::expect_fields(tc, {"password", "salt", "iterationCount", "dkLen", "dk"});
                uint64_t iterations = tc["iterationCount"].get<uint64_t>();
                if (iterations > 100000)
                    continue;  // the 2^24-iteration case alone would take seconds
                bytes pw = unhex(tc["password"].get<std::string>());
                bytes salt = unhex(tc["salt"].get<std::string>());
                uint32_t len = tc["dkLen"].get<uint32_t>();
                SCOPED_TRACE(std::string(f.file) + " tcId " + tc["tcId"].dump());
                bytes out = guarded(len, [&](uint8_t* o, uint32_t n) {
                    f.fn(o, n, pw.data(), uint32_t(pw.size()), salt.data(), uint32_t(salt.size()),
                         iterations);
                });
                // Unlike the HKDF loop, this one does not look at the result field: each vector
                // within the iteration limit must reproduce its dk.
                EXPECT_EQ(hex(out), tc["dk"].get<std::string>());
            }
        }
    }
}

TEST(MdPbkdf2, ZeroIterationsCountAsOne)
{
    uint8_t a[40], c[40];
    sha256_pbkdf2(a, 40, "pw", 2, "salt", 4, 0);
    sha256_pbkdf2(c, 40, "pw", 2, "salt", 4, 1);
    EXPECT_EQ(hex(a, 40), hex(c, 40));
    // T_1 = HMAC(password, salt || 00 00 00 01).
    uint8_t t1[32];
    // The length is given as 8 because the message holds zero bytes: 4 of salt and 4 of big-endian
    // block number. With one iteration the first block is this single HMAC, with nothing XORed
    // onto it.
    sha256_hmac(t1, "pw", 2, "salt\x00\x00\x00\x01", 8);
    EXPECT_EQ(hex(a, 32), hex(t1, 32));
}

TEST(MdPbkdf2, SaltPartsEqualOneBuffer)
{
    uint8_t a[50], c[50];
    // The null span of length 0 in the middle must add nothing. In the call below the first 3
    // counts these spans and the second is the iteration count.
    byte_span parts[] = {{"sa", 2}, {nullptr, 0}, {"lt", 2}};
    sha512_pbkdf2_parts(a, 50, "pw", 2, parts, 3, 3);
    sha512_pbkdf2(c, 50, "pw", 2, "salt", 4, 3);
    EXPECT_EQ(hex(a, 50), hex(c, 50));
}

// RFC 7914 section 12; vector 3 (N = 16384) only outside sanitizer builds.
TEST(MdScrypt, Rfc7914Vectors)
{
    for (const auto& c : rfc7914_cases) {
        if (slow_build && c.N > 1024)
            continue;
        bytes out = guarded(64, [&](uint8_t* o, uint32_t n) {
            // ASSERT inside the lambda returns from the lambda only, so the comparison with the
            // expected key still runs after a failed call.
            ASSERT_EQ(1, sha256_scrypt(o, n, c.pw, uint32_t(strlen(c.pw)), c.salt,
                                       uint32_t(strlen(c.salt)), c.N, c.r, c.p));
        });
        EXPECT_EQ(hex(out), c.dk);
    }
}

TEST(MdScrypt, ParameterChecks)
{
    // Accepted rows are really run, so they have to stay affordable: N = 65536 with r = 2 already
    // needs 128 * 2 * 65536 bytes, 16 MiB, for the V area. Larger bounds belong in PlanBounds,
    // which allocates nothing itself.
    const struct {
        uint32_t N, r, p;
        bool ok;
    } cases[] = {
        {65536, 1, 1, false},  // N must stay below 2^(16 r)
        {32768, 1, 1, true},
        {65536, 2, 1, true},
        {3, 1, 1, false},      // not a power of two
        {65535, 1, 1, false},
        {1, 1, 1, false},
        {16, 0, 1, false},
        {16, 1, 0, false},
        {16, 0x1ffffff, 1, false},
        {2, 1, 1, true},              // the smallest N
        {2, 0x1000000, 1, false},     // max(N, p) >= 33554431 / r
        {16, 1, 0x40000000, false},   // p >= 2^30 / r
        {16, 2, 0x20000000, false},
        // 128 r N + 128 r p = 2^31 + 0xfffffe00: wrapped to 32 bits it would
        // pass, and B would overrun a far too small area.
        {1u << 23, 2, 0xfffffe, false},
    };
    for (const auto& c : cases) {
        // A known fill shows whether a refused call wrote to the output. For accepted rows only
        // the return code is checked.
        uint8_t out[8] = {9, 9, 9, 9, 9, 9, 9, 9};
        // A successful call need not reset errno, so it is cleared for each row; otherwise EINVAL
        // from an earlier row could satisfy the check.
        errno = 0;
        int rc = sha256_scrypt(out, 8, "pw", 2, "s", 1, c.N, c.r, c.p);
        EXPECT_EQ(rc, c.ok ? 1 : 0) << c.N << " " << c.r << " " << c.p;
        if (!c.ok) {
            EXPECT_EQ(errno, EINVAL);
            EXPECT_EQ(out[0], 9);
        }
    }
    // outlen 0 still checks the parameters and succeeds when they pass.
    EXPECT_EQ(1, md5_scrypt(nullptr, 0, "", 0, "", 0, 16, 1, 1));
    // Even with no output wanted, p = 0 is refused.
    EXPECT_EQ(0, md5_scrypt(nullptr, 0, "", 0, "", 0, 16, 1, 0));
}

// The checks as a pure function, at the bounds too large to run: the area
// (128 r N + 128 r p + 8 r) must stay below 4 GiB - 1, computed without wrap,
// and the block table holds 2r pointers of this platform.
TEST(MdScrypt, PlanBounds)
{
    // The quotient is an integer division: for r = 8, 33554431 / 8 is 4194303, so N = 2^21 passes
    // and N = 2^22 = 4194304 is refused. The rows near 4 GiB pass that test and are decided by the
    // size of the area instead.
    const struct {
        uint32_t N, r, p;
        bool ok;
    } cases[] = {
        {1u << 21, 8, 1, true},           // just over 2 GiB
        {1u << 22, 8, 1, false},          // N >= 33554431 / r
        {1u << 21, 8, 2097151, true},     // 2^31 + 2^31 - 1024 + 64 bytes
        {1u << 21, 8, 2097152, false},    // 2^32 + 64 bytes
        {1u << 23, 2, 0xfffffe, false},   // wraps in 32 bits
        {2, 0x1fffffe, 1, false},         // max(N, p) >= 33554431 / r
        {2, 0x1ffffff, 1, false},
        {2, 1, 0x1fffffd, true},          // 4 GiB - 120 bytes
        {2, 1, 0x1fffffe, false},         // 4 GiB + 8 bytes
        {2, 1, 0x40000000, false},        // p >= 2^30 / r
    };
    for (const auto& c : cases) {
        scrypt_layout lay{};
        errno = 0;
        bool ok = scrypt_plan(&lay, c.N, c.r, c.p);
        EXPECT_EQ(ok, c.ok) << c.N << " " << c.r << " " << c.p;
        if (!ok) {
            EXPECT_EQ(errno, EINVAL);
            // The layout is compared for accepted plans only; nothing is expected of its fields
            // after a refusal.
            continue;
        }
        // The size_t factor comes first, so the products are computed in size_t and not in the 32
        // bits of N, r and p.
        EXPECT_EQ(lay.v_bytes, size_t(128) * c.r * c.N);
        EXPECT_EQ(lay.b_bytes, size_t(128) * c.r * c.p);
        // The table is counted in real pointers: for r = 8 on a 64-bit platform it takes 16 * 8 =
        // 128 bytes, while the 4 GiB limit above counts 8 r = 64.
        EXPECT_EQ(lay.total, lay.v_bytes + lay.b_bytes + 2 * size_t(c.r) * sizeof(void*));
    }
}

TEST(MdIteratedScryptHkdf, ZeroIterationsAndLimits)
{
    uint8_t out[40], t[40];
    ASSERT_EQ(1, sha256_iterated_scrypt_hkdf(out, 40, "pw", 2, "salt", 4, 16, 1, 0));
    sha256_hkdf(t, 40, "pw", 2, "salt", 4, nullptr, 0);
    // With zero iterations no scrypt round contributes, and the expected output is the bitwise
    // complement of plain HKDF with the same password and salt and an empty info.
    for (int i = 0; i < 40; ++i)
        t[i] = uint8_t(~t[i]);
    EXPECT_EQ(hex(out, 40), hex(t, 40));

    // Two rounds differ from one and from none.
    uint8_t one[40], two[40];
    ASSERT_EQ(1, sha256_iterated_scrypt_hkdf(one, 40, "pw", 2, "salt", 4, 16, 2, 1));
    ASSERT_EQ(1, sha256_iterated_scrypt_hkdf(two, 40, "pw", 2, "salt", 4, 16, 2, 2));
    EXPECT_NE(hex(one, 40), hex(out, 40));
    EXPECT_NE(hex(one, 40), hex(two, 40));

    bytes big(8161);
    errno = 0;
    // The output is bound by HKDF's 255 blocks: 8160 bytes for SHA-256, so 8161 is refused and the
    // next call with 8160 passes. MD5 below has 255 * 16 = 4080, so 4081 is refused.
    EXPECT_EQ(0, sha256_iterated_scrypt_hkdf(big.data(), 8161, "pw", 2, "s", 1, 2, 1, 1));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(1, sha256_iterated_scrypt_hkdf(big.data(), 8160, "pw", 2, "s", 1, 2, 1, 1));
    // r is bound as well, since 128 r bytes must fit in 255 digests. SHA-256: 128 * 63 = 8064 fits
    // in 8160, 128 * 64 = 8192 does not. SHA-1: 4992 fits in 5100, 5120 does not. SHA-384: 12288
    // exceeds 12240. SHA-512: 16256 fits in 16320, 16384 does not.
    EXPECT_EQ(1, sha256_iterated_scrypt_hkdf(out, 40, "pw", 2, "s", 1, 2, 63, 1));
    EXPECT_EQ(0, sha256_iterated_scrypt_hkdf(out, 40, "pw", 2, "s", 1, 2, 64, 1));
    EXPECT_EQ(1, sha1_iterated_scrypt_hkdf(out, 40, "pw", 2, "s", 1, 2, 39, 1));
    EXPECT_EQ(0, sha1_iterated_scrypt_hkdf(out, 40, "pw", 2, "s", 1, 2, 40, 1));
    EXPECT_EQ(0, md5_iterated_scrypt_hkdf(big.data(), 4081, "pw", 2, "s", 1, 2, 1, 1));
    EXPECT_EQ(0, sha384_iterated_scrypt_hkdf(out, 40, "pw", 2, "s", 1, 2, 96, 1));
    EXPECT_EQ(1, sha512_iterated_scrypt_hkdf(out, 40, "pw", 2, "s", 1, 2, 127, 0));
    // The bound on r holds even when the iteration count is zero and no scrypt block would be
    // derived.
    EXPECT_EQ(0, sha512_iterated_scrypt_hkdf(out, 40, "pw", 2, "s", 1, 2, 128, 0));
    // scrypt's own rule is checked at zero iterations too: with r = 1, N must be below 2^16.
    EXPECT_EQ(0, sha256_iterated_scrypt_hkdf(out, 40, "pw", 2, "s", 1, 65536, 1, 0));
}

// MGF1 of RFC 8017: block i = H(seed || BE32(i)), cut to the length.
TEST(MdMgf1, MatchesDefinition)
{
    bytes seed = pattern(4);
    bytes expect = cat({sha256(cat({seed, be32(0)})), sha256(cat({seed, be32(1)})),
                        sha256(cat({seed, be32(2)}))});
    // The lengths cover no output, a cut first block, exactly one block, one byte into the second,
    // and all three blocks of expect. A length above 96 would need more blocks there.
    for (uint32_t len : {0u, 1u, 32u, 33u, 96u}) {
        bytes out = guarded(len, [&](uint8_t* o, uint32_t n) { sha256_mgf1(o, n, seed.data(), 4); });
        EXPECT_EQ(hex(out), hex(expect.data(), len)) << len;
    }
    uint8_t r[70];
    // The entry that takes the hash as a number must agree with the SHA-256 wrapper, here over two
    // blocks and 6 bytes.
    hash_mgf1(11, r, 70, seed.data(), 4);
    EXPECT_EQ(hex(r, 70), hex(expect.data(), 70));
}

// The counter KDFs against their definitions, with 33 bytes of output (one
// block and one byte of the next).
TEST(MdCounterKdf, WrappersMatchDefinitions)
{
    bytes Z = pattern(20), info = b("info"), pad60(60, 0);
    // The rows differ in where the counter stands and whether it starts at 0 or 1. In kdf3 the 60
    // zeros and the 4 counter bytes fill one 64-byte SHA-256 block ahead of Z.
    struct {
        const char* name;
        decltype(&sha256_kdf1) fn;
        bytes block0, block1;
    } cases[] = {
        {"kdf1", sha256_kdf1, sha256(cat({Z, be32(0), info})), sha256(cat({Z, be32(1), info}))},
        {"kdf2", sha256_kdf2, sha256(cat({Z, be32(1), info})), sha256(cat({Z, be32(2), info}))},
        {"kdf3", sha256_kdf3, sha256(cat({pad60, be32(0), Z, info})), sha256(cat({pad60, be32(1), Z, info}))},
        {"concat", sha256_concat_kdf, sha256(cat({be32(1), Z, info})), sha256(cat({be32(2), Z, info}))},
    };
    for (const auto& c : cases) {
        bytes out = guarded(c.name, 33, [&](uint8_t* o, uint32_t n) {
            c.fn(o, n, Z.data(), uint32_t(Z.size()), info.data(), uint32_t(info.size()));
        });
        // The single byte of the second block shows that the counter advanced and that the block
        // was cut to the length.
        EXPECT_EQ(hex(out), hex(c.block0) + hex(c.block1.data(), 1)) << c.name;
    }
    byte_span one{info.data(), uint32_t(info.size())};
    bytes nopad = guarded("kdf3 nopad", 33, [&](uint8_t* o, uint32_t n) {
        sha256_kdf3_nopad_parts(o, n, Z.data(), uint32_t(Z.size()), &one, 1);
    });
    // The same counter and order as kdf3, but without the 60 zeros in front.
    EXPECT_EQ(hex(nopad), hex(sha256(cat({be32(0), Z, info}))) +
                                   hex(sha256(cat({be32(1), Z, info})).data(), 1));
}

TEST(MdCounterKdf, PartsEqualOneBuffer)
{
    bytes Z = pattern(20);
    // The spans join to "info", with an empty one between, so cutting the input differently must
    // not change the hash.
    byte_span parts[] = {{"in", 2}, {nullptr, 0}, {"f", 1}, {"o", 1}};
    uint8_t a[70], c[70];
    using parts_fn = decltype(&sha256_kdf1_parts);
    using buf_fn = decltype(&sha256_kdf1);
    // 70 bytes end inside a block for each hash used here: 4 * 16 + 6 for MD5, 3 * 20 + 10 for
    // RIPEMD-160, 2 * 32 + 6 for SHA-256 and 48 + 22 for SHA-384.
    const struct {
        parts_fn p;
        buf_fn f;
    } pairs[] = {{sha256_kdf1_parts, sha256_kdf1}, {sha256_kdf2_parts, sha256_kdf2},
                 {sha256_kdf3_parts, sha256_kdf3}, {md5_kdf1_parts, md5_kdf1},
                 {sha384_kdf3_parts, sha384_kdf3}, {ripemd160_kdf2_parts, ripemd160_kdf2}};
    for (const auto& pr : pairs) {
        pr.p(a, 70, Z.data(), 20, parts, 4);
        pr.f(c, 70, Z.data(), 20, "info", 4);
        EXPECT_EQ(hex(a, 70), hex(c, 70));
    }
    // The engine with the padding flag and Z first (no wrapper uses it).
    sha256_kdf_counter(a, 32, Z.data(), 20, parts, 4, 7, false, true);
    bytes pad(60, 0);
    // The expected order is Z, the padding, the counter, then info. A start value of 7 shows that
    // the counter comes from the argument and not from a fixed 0 or 1.
    EXPECT_EQ(hex(a, 32), hex(sha256(cat({Z, pad, be32(7), b("info")}))));
}

// block i = HMAC(key, H(parts) || LE64(i)).
TEST(MdHmacKdf, MatchesDefinition)
{
    // The label is hashed once and its digest goes into each block, so each HMAC message is 32 + 8
    // = 40 bytes whatever the label's length.
    bytes label = sha256(b("label"));
    bytes expect;
    for (uint8_t i = 0; i < 2; ++i) {
        // The counter is 8 bytes with the low byte first, unlike the 4-byte big-endian counters of
        // the other KDFs; block 1 ends in 01 00 00 00 00 00 00 00.
        bytes msg = cat({label, bytes{i, 0, 0, 0, 0, 0, 0, 0}});
        uint8_t t[32];
        sha256_hmac(t, "key", 3, msg.data(), uint32_t(msg.size()));
        expect.insert(expect.end(), t, t + 32);
    }
    bytes out = guarded(33, [](uint8_t* o, uint32_t n) { sha256_hmac_kdf(o, n, "key", 3, "label", 5); });
    EXPECT_EQ(hex(out), hex(expect.data(), 33));
    byte_span parts[] = {{"lab", 3}, {"el", 2}};
    uint8_t p[33];
    sha256_hmac_kdf_parts(p, 33, "key", 3, parts, 2);
    EXPECT_EQ(hex(p, 33), hex(out));
}

// No construction writes past outlen; outlen 0 writes nothing.
TEST(MdConstructions, WriteExactlyOutlen)
{
    // Apart from 0 and 1, each length is one byte past a block of some hash used below: 17 for
    // MD5, 21 for SHA-1 and RIPEMD-160, 49 for SHA-384 and 65 for SHA-512. These are the places
    // where a whole block could be written instead of its first byte.
    for (uint32_t len : {0u, 1u, 17u, 21u, 49u, 65u}) {
        SCOPED_TRACE(len);
        // The returned bytes are dropped in this loop, so the test rests on guarded to notice a
        // stray write.
        guarded("mgf1", len, [](uint8_t* o, uint32_t n) { md5_mgf1(o, n, "s", 1); });
        guarded("hkdf", len, [](uint8_t* o, uint32_t n) { ripemd160_hkdf(o, n, "k", 1, "s", 1, "i", 1); });
        guarded("pbkdf2", len, [](uint8_t* o, uint32_t n) { sha1_pbkdf2(o, n, "p", 1, "s", 1, 2); });
        guarded("kdf2", len, [](uint8_t* o, uint32_t n) { sha384_kdf2(o, n, "z", 1, "i", 1); });
        guarded("hmac_kdf", len, [](uint8_t* o, uint32_t n) { sha512_hmac_kdf(o, n, "k", 1, "i", 1); });
        // Unlike the other calls here, scrypt reports a status, and it must be 1 for length 0 too.
        guarded("scrypt", len, [](uint8_t* o, uint32_t n) {
            ASSERT_EQ(1, sha224_scrypt(o, n, "p", 1, "s", 1, 4, 1, 1));
        });
    }
}
