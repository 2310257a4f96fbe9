// Key derivation over BLAKE2b and BLAKE2s: the per-size sets, the scrypt and
// iterated-KDF engines, and the derivations keyed with BLAKE2's own MAC.
//
// Constants marked "model" come from a small Python model: HMAC and HKDF with
// Python's hmac over hashlib.blake2b/blake2s(digest_size=n), PBKDF2 of RFC 8018
// over that HMAC (checked against hashlib.pbkdf2_hmac for blake2b512 and
// blake2s256), the BLAKE2-MAC PRF as hashlib.blake2b/blake2s(key=...), and
// RFC 7914's Salsa20/8, BlockMix and ROMix (checked against hashlib.scrypt
// with SHA-256); tests/gen/blake2_kdf_model.py regenerates them.
#include "crypto/hash/blake2_kdf.h"
#include "crypto/hash/hash.h"
#include "crypto/hash/blake2_internal.h"
#include "tests/hash/hash_util.h"

#include "tests/support/sanitizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using tarn_test::bytes;
using tarn_test::hex;
using tarn_test::unhex;
using hash_test::be32;
using hash_test::cat;
using hash_test::guarded;
using hash_test::pattern;
using hash_test::splits;
using hash_test::str;

namespace {

// Drives the derivations through tables of function pointers, so one test body covers thirteen
// digest sizes or both MAC families. Expected values come from three places: fixed model outputs,
// blocks rebuilt here from the plain digest, HMAC or keyed hash, and the one-buffer call that a
// parts call must equal. Most outputs are taken through guarded(), which hands a lambda the buffer
// and length to fill. The scrypt engine is also run with recording hooks that write to a global
// probe, which a test must reset before each run. The constant below makes the allocation test
// skip itself under the address sanitizer.
constexpr bool sanitizer_build = tarn_test::asan_build;

// Writes the low byte first, so 1 becomes 01 followed by seven zeros. The HMAC KDF and the MAC KDF
// take their block counters in this form, while PBKDF2 and the hash counter KDFs use be32.
bytes le64(uint64_t v)
{
    bytes b(8);
    for (int i = 0; i < 8; ++i)
        b[i] = uint8_t(v >> (8 * i));
    return b;
}

// Lets long outputs be compared through a short constant. The whole input is hashed and prefix
// cuts only the digest, so 16 gives the 32 hex digits stored in the tables.
std::string sha256_hex(const bytes& b, size_t prefix = 32)
{
    uint8_t d[32];
    sha256_digest(d, b.data(), uint32_t(b.size()));
    return hex(d, prefix);
}

// One digest size's set, reached through uniform pointers.
struct kdf_set {
    // The set's name is also compared with the name in the model table, so both must be spelled
    // alike.
    const char* name;
    uint32_t n;      // digest size
    uint32_t block;  // hash block size
    // The pointer types are taken from blake2b512 and reused for the other sizes. A size whose
    // function had an incompatible signature would stop the table from compiling.
    decltype(&blake2b512_digest) digest;
    decltype(&blake2b512_hmac) hmac;
    decltype(&blake2b512_mgf1) mgf1;
    decltype(&blake2b512_kdf_counter) kdf_counter;
    // concat_kdf has no parts member in this set, and kdf3_nopad exists only in the parts form
    // declared next. The counter KDF test marks those gaps with null pointers.
    decltype(&blake2b512_kdf1) kdf1, kdf2, kdf3, concat_kdf, hmac_kdf;
    decltype(&blake2b512_kdf1_parts) kdf1_parts, kdf2_parts, kdf3_parts, kdf3_nopad_parts,
        hmac_kdf_parts;
    decltype(&blake2b512_hkdf) hkdf;
    decltype(&blake2b512_pbkdf2) pbkdf2;
    decltype(&blake2b512_pbkdf2_parts) pbkdf2_parts;
    decltype(&blake2b512_scrypt) scrypt;
    decltype(&blake2b512_scrypt_parts) scrypt_parts;
    decltype(&blake2b512_iterated_scrypt_hkdf) iterated;
};

// Pastes family and bit size into each function name: SET(blake2b, 160, 128) gives the name
// "blake2b160", n = 20, block = 128 and functions starting with blake2b160_. The initialisers must
// follow the field order of kdf_set, because several neighbours share a type and a swap of, say,
// kdf1 and kdf2 would still compile.
#define SET(F, S, B)                                                                               \
    kdf_set                                                                                        \
    {                                                                                              \
        #F #S, S / 8, B, F##S##_digest, F##S##_hmac, F##S##_mgf1, F##S##_kdf_counter,              \
            F##S##_kdf1, F##S##_kdf2, F##S##_kdf3, F##S##_concat_kdf, F##S##_hmac_kdf,             \
            F##S##_kdf1_parts, F##S##_kdf2_parts, F##S##_kdf3_parts, F##S##_kdf3_nopad_parts,      \
            F##S##_hmac_kdf_parts, F##S##_hkdf, F##S##_pbkdf2, F##S##_pbkdf2_parts,                \
            F##S##_scrypt, F##S##_scrypt_parts, F##S##_iterated_scrypt_hkdf                        \
    }

// The order is relied on elsewhere: the model table is matched to it by index, and b512 and s256
// pick fixed positions.
const kdf_set sets[] = {
    SET(blake2b, 128, 128), SET(blake2b, 160, 128), SET(blake2b, 192, 128), SET(blake2b, 224, 128),
    SET(blake2b, 256, 128), SET(blake2b, 320, 128), SET(blake2b, 384, 128), SET(blake2b, 512, 128),
    SET(blake2s, 128, 64),  SET(blake2s, 160, 64),  SET(blake2s, 192, 64),  SET(blake2s, 224, 64),
    SET(blake2s, 256, 64),
};
// Indexes 7 and 12 are blake2b512 and blake2s256, the full-length digest of each family. Inserting
// an entry before them would make these references name another size.
const kdf_set& b512 = sets[7];
const kdf_set& s256 = sets[12];

// Rebuilds expected blocks from the plain digest, independently of the derivation code under test.
bytes H(const kdf_set& s, const bytes& m)
{
    bytes out(s.n);
    s.digest(out.data(), m.data(), uint32_t(m.size()));
    return out;
}

// Key first, then message, as in the HMAC definition. The HKDF, PBKDF2 and HMAC KDF checks build
// their expected blocks from it.
bytes hmac(const kdf_set& s, const bytes& key, const bytes& m)
{
    bytes out(s.n);
    s.hmac(out.data(), key.data(), uint32_t(key.size()), m.data(), uint32_t(m.size()));
    return out;
}

// Blocks block(0), block(1), ... concatenated and cut to len.
template <class Block>
bytes blocks(size_t len, Block block)
{
    bytes out;
    // The counter handed to block starts at 0, so a derivation that counts from 1 adds the 1 in
    // its own lambda. With n = 16 and len = 55 the loop makes blocks 0 to 3, 64 bytes, which are
    // cut to 55 below. A len of 0 calls nothing. The block must not be empty, or the loop would
    // not end.
    for (uint32_t k = 0; out.size() < len; ++k) {
        bytes b = block(k);
        out.insert(out.end(), b.begin(), b.end());
    }
    out.resize(len);
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Per-size sets
// ---------------------------------------------------------------------------

TEST(Blake2Kdf, EverySizeAgainstModel)
{
    // model: SHA-256 prefixes of HKDF("ikm", "salt", "info", 3n+5), PBKDF2("pw",
    // "salt", 3 iterations, 2n+3), scrypt("pw", "salt", N 4, r 1, p 2, 2n+1) and
    // the iterated KDF("pw", "salt", N 4, r 1, 1 iteration, n+3).
    const struct {
        const char *name, *hkdf, *pbkdf2, *scrypt, *iterated;
    } rows[] = {
        {"blake2b128", "b81d0d0abed4508d8ea5d5da1d028e77", "77f20976aeaa5ce76891908a68dc2c6c", "68863263d8327328c46e4f7f4de760ff", "5ff987d7bde5f6bf7f7cd85a492310b7"},
        {"blake2b160", "244baa38c15a802ba3b6e58c21347e40", "6307cc8c6307e4e03544263c8cdfe023", "56ecdf5c706abf2a09164d8ceedaf24b", "96a1670820e720a0be4f8aced4705ed5"},
        {"blake2b192", "23a9279acdc42b21c116de8d019dfe24", "184438d2d8e3708d8c5bfbf9efd12b3f", "f0d22e4e4f753b4148900d53bebc597e", "c39ad8deefe0ad93b6fce451f162657f"},
        {"blake2b224", "95dbc4c3a89f7388c934d55355a73d92", "5f7f5fa8be4d7a64680004c9f2c6a6fd", "344c3135a52b8d83bfd9c7f3057211be", "48e77897b0cffbc377c66536114e50f6"},
        {"blake2b256", "16380d5069764596de02931b8e7b005b", "e26b5dbb81703013df99d8f9c8106b0a", "676414505e26e8a610a84d7b9fe82650", "3788d7d3134b84f57fe04e65151560e5"},
        {"blake2b320", "44aaf9334d2ea1249ea2a19e9734503d", "87b5d8559944503fa35aea48c47cd462", "d332818424a8f885aef232dc66f3e742", "fc0861b8bfef86aab9c0b8648bb22e5f"},
        {"blake2b384", "5252d6486c8142101e34bc8478dcc181", "3438f5059d2101134ddbac7c168680ee", "df930bad45a1992cca2d1c899d846b9a", "6125aeb0d03347a93e818c0e3b4b39d5"},
        {"blake2b512", "2e34068c233af2c6af1130c13b7613de", "cec6dd4f8d4568fef5d0a4778b45168e", "7c38b43f01393dd292f505812130cb3d", "f6eebd69123da20c1da21ca405b5c6da"},
        {"blake2s128", "3922d7ae048dda1d004d00fc6b6c2862", "61f54dae991905779b5ebd35c5c6f56e", "ad2a73da0d08dae06f96d1f05f2ed6b0", "95ad2c445d25f3c49bf8dd9709dc0be8"},
        {"blake2s160", "ab41dad3b76a0ab090ef56639fc3c0ec", "7e3e8cc53d9a73474d91f39514c47cac", "9fb5ceaa478aa4ce55fd903a69c7ccd5", "f6a9a1cf69853eaf7f21120fcb1e2a9e"},
        {"blake2s192", "3e3129dc574cec5c282f11dbe205d76d", "368b4c4bb16bc220f0c57ea298eb05c6", "f34304244cdf1a6e6ec84ddabdcac6d7", "5072a079dbb0d24de3c3ad48c25227cc"},
        {"blake2s224", "3958385837c5b6de56e42ce24c24a5bd", "1e3fd64e83b42b12b57a18a1ae4f16b2", "c6cdbda17ce5c841860a444b973c7061", "a3cec3c306ef3ea4d868281de27c02fa"},
        {"blake2s256", "e705b5077d8c281a4541989fc340a032", "d6ae721a79eab1676eb653cafccd7a02", "24a93571af2a83c839fab8678126601a", "9434373c446cc18ff9ef81bd7a773828"},
    };
    // Rows and sets are paired by index, so equal sizes are required before the loop. The name
    // comparison inside it then catches a changed order.
    ASSERT_EQ(std::size(rows), std::size(sets));
    for (size_t i = 0; i < std::size(sets); ++i) {
        const kdf_set& s = sets[i];
        ASSERT_STREQ(rows[i].name, s.name);
        SCOPED_TRACE(s.name);
        // 3n + 5 bytes take three full HKDF blocks and part of a fourth. For n = 16 that is 53
        // bytes, the last 5 from block 4.
        bytes out = guarded(3 * s.n + 5, [&](uint8_t* o, uint32_t len) {
            s.hkdf(o, len, "ikm", 3, "salt", 4, "info", 4);
        });
        EXPECT_EQ(sha256_hex(out, 16), rows[i].hkdf);
        out = guarded(2 * s.n + 3, [&](uint8_t* o, uint32_t len) { s.pbkdf2(o, len, "pw", 2, "salt", 4, 3); });
        EXPECT_EQ(sha256_hex(out, 16), rows[i].pbkdf2);
        // After the salt and its length 4 come N = 4, r = 1 and p = 2. The output of 2n + 1 bytes
        // makes the closing PBKDF2 produce a third, cut block.
        out = guarded(2 * s.n + 1, [&](uint8_t* o, uint32_t len) {
            ASSERT_EQ(s.scrypt(o, len, "pw", 2, "salt", 4, 4, 1, 2), 1);
        });
        EXPECT_EQ(sha256_hex(out, 16), rows[i].scrypt);
        // Here the last three arguments are N, r and the iteration count; there is no p. A full
        // model match depends on the sequence HKDF, ROMix, HKDF, because the result is XORed into
        // the complement of the first derivation.
        out = guarded(s.n + 3, [&](uint8_t* o, uint32_t len) {
            ASSERT_EQ(s.iterated(o, len, "pw", 2, "salt", 4, 4, 1, 1), 1);
        });
        EXPECT_EQ(sha256_hex(out, 16), rows[i].iterated);
    }
}

TEST(Blake2Kdf, HkdfAgainstModel)
{
    // model; the first inputs are RFC 5869's test case 1.
    bytes ikm(22, 0x0b), salt = pattern(13, 1, 0), info = pattern(10, 1, 0xf0);
    // The salt is the HMAC key of the extract step, and 200 bytes exceed both block sizes, 128 and
    // 64, so it is hashed before use. The 300 bytes of info make each expand step absorb several
    // blocks.
    bytes long_ikm = pattern(80), long_salt = pattern(200, 3, 1), long_info = pattern(300, 5, 2);
    const struct {
        const kdf_set& s;
        const char *okm42, *empty_salt_n1, *long_2n5, *limit_sha256;
    } rows[] = {
        {b512, "8815e1a85b5e90e6174323fdd180248887a7138af6dc5c8320fde21a60a078808267d6a41b6a938d7b30",
         "817520332f597bd8f557a4b40fddfe7674f1edac6c8a1a36fa0546b649bfae4a2ed3f34d03fdef572d515780475d1abac98e7c7079880fe6e4e91a714b5cca4de8",
         "5f6756313c91eb4775f6af0186bb6f7b8f70b3613a518508ab744cade46ccaa8417b45089e734a43e24e3e37701ef005e0fbd91bb272423b68334695b4c118b72741247cefcaa2dfe45ff060bb67500f773c10225537515ba4263424e11a94e8b2d13f5a7736e0f0497ac8ee9990bb8a97feb391e08f61d59107f73350c0c0dea5879c2ddb",
         "6dbc9b97015721cb220e84b3da53f642255ecafec61961d5016c2ae25119fd82"},
        {s256, "1472c31f2ff768c71b19f8803683ee3b13c1a5fb3ea59c0c3bf0d44a4a40dcd4329d9cd85bbe35a1b3e7",
         "064c0f0b9d9148a2e5ac797e5ef23d1b39b422f1ec37b57b45065ff2b607527143",
         "ec16ea57a78fa24e0d5f1d70f152010aadc3cfd84af6f7c0a76578ab60f45babda095bfa924f789809d782fdface9458dd699c653f7941657c7566a81c47e8b58e7b979a2e",
         "1b1a5cffbf4bfd561db55a5b12c4707471b47e9d8fd439a771e7657acd820707"},
    };
    for (const auto& r : rows) {
        const kdf_set& s = r.s;
        SCOPED_TRACE(s.name);
        // Takes its lengths from the vectors, so an empty vector passes length 0 for the salt or
        // the info.
        auto hkdf = [&](const bytes& k, const bytes& sa, const bytes& in, uint32_t len) {
            return guarded(len, [&](uint8_t* o, uint32_t l) {
                s.hkdf(o, l, k.data(), uint32_t(k.size()), sa.data(), uint32_t(sa.size()), in.data(),
                       uint32_t(in.size()));
            });
        };
        EXPECT_EQ(hex(hkdf(ikm, salt, info, 42)), r.okm42);
        // One byte beyond n forces a second expand block, whose input begins with the first. This
        // checks the chaining even when salt and info are empty.
        EXPECT_EQ(hex(hkdf(ikm, {}, {}, s.n + 1)), r.empty_salt_n1);
        EXPECT_EQ(hex(hkdf(long_ikm, long_salt, long_info, 2 * s.n + 5)), r.long_2n5);
        // 255 blocks use the counters 1 to 255; past them nothing is derived
        // and the excess is zeroed.
        bytes full = hkdf(ikm, salt, info, 255 * s.n);
        EXPECT_EQ(sha256_hex(full), r.limit_sha256);
        // The 0xee fill shows that the zeros found past the limit were written by the call. The
        // length is the limit plus two digests and one byte, so the excess is more than a single
        // block.
        bytes more(255 * s.n + 2 * s.n + 1, 0xee);
        s.hkdf(more.data(), uint32_t(more.size()), ikm.data(), 22, salt.data(), 13, info.data(), 10);
        EXPECT_TRUE(std::equal(full.begin(), full.end(), more.begin()));
        for (size_t i = full.size(); i < more.size(); ++i)
            ASSERT_EQ(more[i], 0) << i;
    }
}

TEST(Blake2Kdf, HkdfShortOutputsAreOneHmac)
{
    bytes ikm = pattern(33), salt = pattern(9, 5, 1), info = pattern(7, 3, 2);
    for (const kdf_set& s : sets) {
        SCOPED_TRACE(s.name);
        // HKDF's first block is HMAC(PRK, info || 01) with PRK = HMAC(salt, ikm). Outputs up to n
        // bytes are prefixes of it.
        bytes t1 = hmac(s, hmac(s, salt, ikm), cat({info, {1}}));
        for (uint32_t len : {0u, 1u, s.n - 1, s.n}) {
            bytes out = guarded(len, [&](uint8_t* o, uint32_t l) {
                s.hkdf(o, l, ikm.data(), 33, salt.data(), 9, info.data(), 7);
            });
            EXPECT_EQ(hex(out), hex(bytes(t1.begin(), t1.begin() + len))) << len;
        }
        // An empty salt is n zero bytes.
        bytes zeros(s.n, 0), a(s.n + 3), b(s.n + 3);
        // HMAC pads a short key with zeros to its block size, so no salt and n zero bytes give the
        // same PRK. The 3 bytes past n extend the comparison into the second block.
        s.hkdf(a.data(), s.n + 3, ikm.data(), 33, nullptr, 0, info.data(), 7);
        s.hkdf(b.data(), s.n + 3, ikm.data(), 33, zeros.data(), s.n, info.data(), 7);
        EXPECT_EQ(hex(a), hex(b));
    }
}

TEST(Blake2Kdf, Pbkdf2AgainstModel)
{
    // model; the long password (200 bytes) exceeds both HMAC blocks.
    bytes pw = str("password"), salt = str("salt"), long_pw = pattern(200), salt2 = str("saltSALTsalt");
    const struct {
        const kdf_set& s;
        const char *one_n, *two_n1, *long_1000;
    } rows[] = {
        {b512,
         "684e7cc1dd9b241d2c977f38a896645da49b85eb13cf8f5c021efc167aad799343c06f50e2959de06a0bca80a154457d8e92e70ebdcdb3722dcf9badd6ff1dfb",
         "40b77cc2ee4b4c44eeb5babc299be14af5670e39ea3ce14c0fe70e6c99369886ab4d693bad8bd811ed64c5cf65a4cc5260993e17bbf2423c77164752fcbf5a60f4",
         "8cb669c6d028d8cf76429f49bd472532d32ff1d0da78b2ff55ebc7f48919d6d4503c0609bd0f68eda991544472f3c5c77d65dfe37c8eb2ddaf9e620f5901102e0b10d11f267b4a1da8d6dbe8f6d608a375ab95d57c0c6231bfe72eb2bcb98c1611c5ad8e1bcfc75c85a32bf7655516ab92ecda40f6169359910f2f1fc4bc45fc856eec"},
        {s256, "ed939d6f351dddb69f591aa693d75eccaab7c8f587384d8ed882d42fe8076474",
         "7b88e65e6e95a118bc995f681a391cbd7b46e0cf9750a81100f613add62d84be7f",
         "94b092b6cbac2d51f0febbfd902134591b8310823fffb83b01fc27315a18f1f70878b7e44b847311ecc85d681afcadbd3bef3eff25bb464656a80a34940186708dd363"},
    };
    for (const auto& r : rows) {
        const kdf_set& s = r.s;
        SCOPED_TRACE(s.name);
        // The iteration count is 64 bits wide here, as in the function's own last argument.
        auto pbkdf2 = [&](const bytes& p, const bytes& sa, uint64_t it, uint32_t len) {
            return guarded(len, [&](uint8_t* o, uint32_t l) {
                s.pbkdf2(o, l, p.data(), uint32_t(p.size()), sa.data(), uint32_t(sa.size()), it);
            });
        };
        EXPECT_EQ(hex(pbkdf2(pw, salt, 1, s.n)), r.one_n);
        // The extra byte comes from block 2, so this depends on the block index as well as on the
        // second iteration.
        EXPECT_EQ(hex(pbkdf2(pw, salt, 2, s.n + 1)), r.two_n1);
        EXPECT_EQ(hex(pbkdf2(long_pw, salt2, 1000, 2 * s.n + 3)), r.long_1000);
        // A password longer than the block acts as its digest.
        EXPECT_EQ(hex(pbkdf2(H(s, long_pw), salt2, 1000, 2 * s.n + 3)), r.long_1000);
        // 0 iterations run one.
        EXPECT_EQ(hex(pbkdf2(pw, salt, 0, s.n)), r.one_n);
    }
}

TEST(Blake2Kdf, Pbkdf2DefinitionAndSaltParts)
{
    bytes pw = pattern(11), salt = pattern(6, 3, 1);
    for (const kdf_set& s : sets) {
        SCOPED_TRACE(s.name);
        // One iteration: block i is HMAC(password, salt || BE32(i)).
        bytes want = blocks(3 * s.n + 7, [&](uint32_t k) { return hmac(s, pw, cat({salt, be32(k + 1)})); });
        // Covers the edges of a block: for n = 16 the lengths are 0, 1, 15, 16, 17 and 55. In
        // one-iteration PBKDF2 the output length does not enter the hash, so a shorter output must
        // be a prefix of the longest.
        for (uint32_t len : {0u, 1u, s.n - 1, s.n, s.n + 1, 3 * s.n + 7}) {
            bytes out = guarded(len, [&](uint8_t* o, uint32_t l) {
                s.pbkdf2(o, l, pw.data(), 11, salt.data(), 6, 1);
            });
            EXPECT_EQ(hex(out), hex(bytes(want.begin(), want.begin() + len))) << len;
        }
        // Two iterations and n + 1 bytes make the parts call go through the salt again for block 2
        // and then chain a second HMAC. A form that read the list just once would differ in the
        // last byte.
        bytes one(s.n + 1);
        s.pbkdf2(one.data(), s.n + 1, pw.data(), 11, salt.data(), 6, 2);
        for (const auto& parts : splits(salt)) {
            bytes lo(s.n + 1);
            s.pbkdf2_parts(lo.data(), s.n + 1, pw.data(), 11, parts.data(), uint32_t(parts.size()), 2);
            ASSERT_EQ(hex(lo), hex(one));
        }
    }
}

TEST(Blake2Kdf, CounterKdfsAndMgf1MatchDefinitions)
{
    // The 150-byte key is longer than both HMAC blocks, so the HMAC KDF is tested with a key that
    // has to be hashed first.
    bytes Z = pattern(7), info = pattern(5, 3, 9), key = pattern(150, 11, 5);
    for (const kdf_set& s : sets) {
        SCOPED_TRACE(s.name);
        // With the 4-byte counter behind it, this padding fills one hash block: 124 + 4 = 128 for
        // BLAKE2b and 60 + 4 = 64 for BLAKE2s.
        bytes pad(s.block - 4, 0);
        // One row per derivation: the one-buffer function, the parts function and a lambda that
        // builds block k from its definition. A null pointer means that the row has no such form,
        // and the loop skips that call. Starting values differ: kdf2 and concat_kdf count from 1,
        // the others from 0.
        const struct {
            const char* what;
            // A reference to a local of the test, as the lambdas' captures are, so the table must
            // not outlive this loop body.
            const bytes& z;  // Z, or the key of the HMAC KDF
            decltype(s.kdf1) one;
            decltype(s.kdf1_parts) list;
            std::function<bytes(uint32_t)> block;
        } members[] = {
            {"kdf1", Z, s.kdf1, s.kdf1_parts, [&](uint32_t k) { return H(s, cat({Z, be32(k), info})); }},
            {"kdf2", Z, s.kdf2, s.kdf2_parts, [&](uint32_t k) { return H(s, cat({Z, be32(k + 1), info})); }},
            {"kdf3", Z, s.kdf3, s.kdf3_parts, [&](uint32_t k) { return H(s, cat({pad, be32(k), Z, info})); }},
            {"concat_kdf", Z, s.concat_kdf, nullptr, [&](uint32_t k) { return H(s, cat({be32(k + 1), Z, info})); }},
            {"kdf3_nopad", Z, nullptr, s.kdf3_nopad_parts, [&](uint32_t k) { return H(s, cat({be32(k), Z, info})); }},
            {"hmac_kdf", key, s.hmac_kdf, s.hmac_kdf_parts,
             [&](uint32_t k) { return hmac(s, key, cat({H(s, info), le64(k)})); }},
        };
        for (const auto& m : members) {
            // The longest output is built once, and shorter requests are compared with its
            // prefixes. This works because none of these definitions hashes the output length.
            bytes want = blocks(3 * s.n + 7, m.block);
            for (uint32_t len : {0u, 1u, s.n - 1, s.n, s.n + 1, 3 * s.n + 7}) {
                bytes expect(want.begin(), want.begin() + len);
                if (m.one) {
                    bytes out = guarded(len, [&](uint8_t* o, uint32_t l) {
                        m.one(o, l, m.z.data(), uint32_t(m.z.size()), info.data(), 5);
                    });
                    EXPECT_EQ(hex(out), hex(expect)) << m.what << " " << len;
                }
                if (m.list) {
                    // A single part holding the whole info must give the same bytes as the
                    // one-buffer form. Lists with several parts are tested separately.
                    byte_span part{info.data(), 5};
                    bytes out = guarded(len, [&](uint8_t* o, uint32_t l) {
                        m.list(o, l, m.z.data(), uint32_t(m.z.size()), &part, 1);
                    });
                    EXPECT_EQ(hex(out), hex(expect)) << m.what << " parts " << len;
                }
            }
        }
        // MGF1 (RFC 8017) is kdf1 without information.
        bytes mgf = blocks(3 * s.n + 7, [&](uint32_t k) { return H(s, cat({Z, be32(k)})); });
        for (uint32_t len : {0u, 1u, s.n - 1, s.n, s.n + 1, 3 * s.n + 7}) {
            bytes out = guarded(len, [&](uint8_t* o, uint32_t l) { s.mgf1(o, l, Z.data(), 7); });
            EXPECT_EQ(hex(out), hex(bytes(mgf.begin(), mgf.begin() + len))) << "mgf1 " << len;
            // A null pointer with length 0 stands for no information, and the counter is then the
            // last thing hashed, exactly as in MGF1.
            bytes k1 = guarded(len, [&](uint8_t* o, uint32_t l) { s.kdf1(o, l, Z.data(), 7, nullptr, 0); });
            EXPECT_EQ(hex(k1), hex(out)) << "kdf1 without info " << len;
        }
        // The engine's remaining flag combination, and its counter wrap.
        byte_span part{info.data(), 5};
        // The two flags are read off the expected value: the first puts the counter before Z, the
        // second pads it with zeros to a hash block. With false and true the message is Z,
        // padding, counter, info. The start value 0xfffffffe gives two blocks whose counters are
        // the largest 32-bit values, still without wrapping.
        bytes out = guarded(2 * s.n, [&](uint8_t* o, uint32_t l) {
            s.kdf_counter(o, l, Z.data(), 7, &part, 1, 0xfffffffe, false, true);
        });
        bytes want = cat({H(s, cat({Z, pad, be32(0xfffffffe), info})), H(s, cat({Z, pad, be32(0xffffffff), info}))});
        EXPECT_EQ(hex(out), hex(want));
        // Starting at 0xffffffff makes the second block wrap to counter 0. Here the counter comes
        // first and without padding, so both counter positions are covered.
        out = guarded(2 * s.n, [&](uint8_t* o, uint32_t l) {
            s.kdf_counter(o, l, Z.data(), 7, &part, 1, 0xffffffff, true, false);
        });
        want = cat({H(s, cat({be32(0xffffffff), Z, info})), H(s, cat({be32(0), Z, info}))});
        EXPECT_EQ(hex(out), hex(want));
    }
}

TEST(Blake2Kdf, ListFormsEqualOneBuffer)
{
    bytes Z = pattern(9), info = pattern(6, 5, 1);
    for (const kdf_set& s : sets) {
        SCOPED_TRACE(s.name);
        // One byte more than a digest needs two blocks, so the parts have to be absorbed from the
        // beginning a second time.
        const uint32_t len = s.n + 1;
        const struct {
            const char* what;
            decltype(s.kdf1) one;
            decltype(s.kdf1_parts) list;
        } pairs[] = {
            {"kdf1", s.kdf1, s.kdf1_parts},
            {"kdf2", s.kdf2, s.kdf2_parts},
            {"kdf3", s.kdf3, s.kdf3_parts},
            {"hmac_kdf", s.hmac_kdf, s.hmac_kdf_parts},
        };
        for (const auto& p : pairs) {
            // The empty input checks that lists holding no bytes act like an absent info.
            for (const bytes& in : {info, bytes{}}) {
                bytes one(len);
                p.one(one.data(), len, Z.data(), 9, in.data(), uint32_t(in.size()));
                for (const auto& parts : splits(in)) {
                    bytes lo(len);
                    p.list(lo.data(), len, Z.data(), 9, parts.data(), uint32_t(parts.size()));
                    ASSERT_EQ(hex(lo), hex(one)) << p.what << " " << parts.size() << " parts";
                }
            }
        }
        // The unpadded counter-first list form against the engine with one part.
        bytes one(len);
        byte_span whole{info.data(), 6};
        // The set has no one-buffer kdf3_nopad, so the reference comes from the general engine:
        // start at 0, counter first, no padding.
        s.kdf_counter(one.data(), len, Z.data(), 9, &whole, 1, 0, true, false);
        for (const auto& parts : splits(info)) {
            bytes lo(len);
            s.kdf3_nopad_parts(lo.data(), len, Z.data(), 9, parts.data(), uint32_t(parts.size()));
            ASSERT_EQ(hex(lo), hex(one));
        }
    }
}

// ---------------------------------------------------------------------------
// scrypt
// ---------------------------------------------------------------------------

TEST(Blake2Scrypt, EngineReproducesRfc7914)
{
    // RFC 7914 section 12, with the engine driven by PBKDF2-HMAC-SHA-256;
    // the N = 16384 vector is left to the SHA-256 tests.
    for (const auto& c : hash_test::rfc7914_cases) {
        // V takes 128 r N bytes and is walked twice, so the large vector would dominate the
        // running time of this test.
        if (c.N > 1024)
            continue;
        // The engine takes the salt as a list of spans, and the vector's salt is passed as a list
        // of one.
        byte_span salt{c.salt, uint32_t(strlen(c.salt))};
        // The PBKDF2 pair is an argument of the engine, so known SHA-256 answers can test its
        // mixing and block handling without involving a BLAKE2 PRF.
        bytes out = guarded(64, [&](uint8_t* o, uint32_t l) {
            ASSERT_EQ(blake2b_scrypt_engine(sha256_pbkdf2, sha256_pbkdf2_parts, o, l, c.pw,
                                            uint32_t(strlen(c.pw)), &salt, 1, c.N, c.r, c.p),
                      1);
        });
        EXPECT_EQ(hex(out), c.dk);
    }
}

TEST(Blake2Scrypt, BlockMixAndRomixAgainstModel)
{
    // model: SHA-256 of BlockMix(pattern) for r = 2 and 3, and of X and V
    // after ROMix(pattern(128)) with r = 1, N = 16.
    for (auto blockmix : {blake2b_scrypt_blockmix, blake2s_scrypt_blockmix}) {
        // Two pointers per unit of r: 6 serve r = 3, the largest used here, and the smaller r = 2
        // needs 4.
        void* scratch[6];
        bytes b = pattern(256);
        blockmix(b.data(), 2, scratch);
        EXPECT_EQ(sha256_hex(b), "badb34e22ec69e60102ad17ee68c6e2632abcc7ec97dd3c296864606254f62bf");
        // BlockMix works in place and has overwritten b, so the next case starts from a fresh
        // pattern. A block is 128 r bytes, 256 for r = 2 and 384 for r = 3.
        b = pattern(384);
        blockmix(b.data(), 3, scratch);
        EXPECT_EQ(sha256_hex(b), "760daeb4945129570c54b981e214cfc06e5a37dd309663a8994aad3d752aee2e");
    }
    // Both families are held to the same constants, because scrypt's mixing is built on Salsa20/8
    // and does not depend on the hash used in PBKDF2.
    for (auto romix : {blake2b_scrypt_romix, blake2s_scrypt_romix}) {
        void* scratch[2];
        // V needs N blocks of 128 r bytes, here 16 * 128 = 2048. Comparing it as well as X shows
        // that the first pass stored the expected states, which a correct X alone would not pin
        // down.
        bytes x = pattern(128), v(16 * 128);
        romix(x.data(), 1, v.data(), 16, scratch);
        EXPECT_EQ(sha256_hex(x), "04a56ff3f3865906028dad7cb84ccd72e8f2e8d5bfd8bbf332c169f90e06d61e");
        EXPECT_EQ(sha256_hex(v), "152327aab2e6e22d68f60734033587699afe0daf06e0e86dadd2d38a205c89de");
    }
}

namespace {

// Hooks that let the engine's structure be observed: `first` fills B with a
// known pattern, `final` keeps what it was given.
struct engine_probe {
    // Separate counters for the two hooks show whether one was called twice or left out.
    int first_calls, final_calls;
    uint32_t first_len, final_saltlen, final_outlen, nparts;
    uint64_t first_iterations, final_iterations;
    // B as the final hook received it, after the mixing. It is a copy, so it can be inspected
    // after the engine has returned.
    bytes mixed;
};
// The hooks are plain function pointers without a context argument, so their records have to be
// global. Counts add up until a test assigns an empty probe.
engine_probe probe;

// Stands in for the PBKDF2 that expands password and salt into B. It ignores the password and the
// contents of the parts, so B is known in advance, and records only lengths and counts. The
// pattern arguments 13 and 7 must match those with which EngineStructure builds its expected
// value.
void probe_first(uint8_t* out, uint32_t outlen, const void*, uint32_t, const byte_span*,
                 uint32_t nparts, uint64_t iterations) noexcept
{
    ++probe.first_calls;
    probe.first_len = outlen;
    probe.nparts = nparts;
    probe.first_iterations = iterations;
    bytes p = pattern(outlen, 13, 7);
    memcpy(out, p.data(), outlen);
}

// Stands in for the closing PBKDF2, whose salt is the mixed B. It copies that salt and fills the
// output with 0x5a, so the caller can see that the output comes straight from this hook.
void probe_final(uint8_t* out, uint32_t outlen, const void*, uint32_t, const void* salt,
                 uint32_t saltlen, uint64_t iterations) noexcept
{
    ++probe.final_calls;
    probe.final_saltlen = saltlen;
    probe.final_outlen = outlen;
    probe.final_iterations = iterations;
    probe.mixed.assign(static_cast<const uint8_t*>(salt), static_cast<const uint8_t*>(salt) + saltlen);
    memset(out, 0x5a, outlen);
}

}  // namespace

TEST(Blake2Scrypt, EngineStructure)
{
    // B = first(128 r p bytes, 1 iteration); each 128 r-byte block through
    // ROMix; final(salt = B, 1 iteration, outlen). Nothing runs on refusal.
    const uint32_t N = 8, r = 2, p = 3;
    // Clears what an earlier run recorded, without which the exact call counts below would not
    // hold.
    probe = {};
    byte_span parts[2] = {{"a", 1}, {"b", 1}};
    bytes out = guarded(21, [&](uint8_t* o, uint32_t l) {
        ASSERT_EQ(blake2b_scrypt_engine(probe_final, probe_first, o, l, "pw", 2, parts, 2, N, r, p), 1);
    });
    EXPECT_EQ(probe.first_calls, 1);
    EXPECT_EQ(probe.final_calls, 1);
    // 128 * 2 * 3 = 768 bytes in a single call. The same length must reach the final hook as its
    // salt, so no block is dropped between the two.
    EXPECT_EQ(probe.first_len, 128 * r * p);
    EXPECT_EQ(probe.nparts, 2u);
    EXPECT_EQ(probe.first_iterations, 1u);
    EXPECT_EQ(probe.final_iterations, 1u);
    EXPECT_EQ(probe.final_saltlen, 128 * r * p);
    EXPECT_EQ(probe.final_outlen, 21u);
    EXPECT_EQ(hex(out), hex(bytes(21, 0x5a)));
    // The expected B is mixed here by calling ROMix on the 256-byte blocks at offsets 0, 256 and
    // 512. One V of 128 * 2 * 8 = 2048 bytes serves the three, because ROMix fills it anew before
    // reading it.
    bytes want = pattern(128 * r * p, 13, 7), v(128 * r * N);
    void* scratch[4];
    for (uint32_t i = 0; i < p; ++i)
        blake2b_scrypt_romix(want.data() + 128 * r * i, r, v.data(), N, scratch);
    EXPECT_EQ(hex(probe.mixed), hex(want));

    // Second run, for the refusal: N = 3 is not a power of two. The probe starts from zero again
    // so that a sum of 0 calls proves that neither hook ran.
    probe = {};
    uint8_t untouched[4] = {1, 2, 3, 4};
    // errno is cleared first, so an EINVAL seen afterwards was set by this call.
    errno = 0;
    EXPECT_EQ(blake2b_scrypt_engine(probe_final, probe_first, untouched, 4, "pw", 2, parts, 2, 3, r, p), 0);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(probe.first_calls + probe.final_calls, 0);
    EXPECT_EQ(hex(untouched, 4), "01020304");
}

TEST(Blake2Scrypt, PerSizeAndMacFormsAgainstModel)
{
    // model: scrypt over PBKDF2-HMAC-BLAKE2b-512 / -BLAKE2s-256, and over the
    // BLAKE2b-MAC / BLAKE2s-MAC PBKDF2.
    using scrypt_fn = decltype(&blake2b512_scrypt);
    using parts_fn = decltype(&blake2b512_scrypt_parts);
    // The MAC forms share the function types of the per-size forms, so one table holds both. The
    // 70-byte rows go past the digest size: the last PBKDF2 needs two blocks with 64-byte digests
    // and three with 32-byte ones.
    const struct {
        const char* what;
        scrypt_fn one;
        parts_fn list;
        const char *pw, *salt;
        uint32_t N, r, p, len;
        const char* dk;
    } rows[] = {
        {"blake2b512", blake2b512_scrypt, blake2b512_scrypt_parts, "password", "NaCl", 16, 1, 1, 64,
         "3f6ebff09d046869df127aabf162d6b30939046c53fb746718dcc9ee4f9e7de3c12655ec62df18a44ee605c3bee41e9bab9b9731e781c46b77f645ac3995c3e5"},
        {"blake2b512", blake2b512_scrypt, blake2b512_scrypt_parts, "pleaseletmein", "SodiumChloride", 32, 3, 2, 70,
         "af34d4bb74bb6e969f8e09a5511c477ec79f83f2005708fba39122ed6f45a9e066af818aab60869098935f3e0f25c4d6b561d86ab6045bb8fc07dee7ee9abfa4776c57629f3c"},
        {"blake2s256", blake2s256_scrypt, blake2s256_scrypt_parts, "password", "NaCl", 16, 1, 1, 64,
         "0cd07c9ffa3c0c0cef9dcc11cb5880e54aa987dbe40e7d2fda6b29a628b809bbbbc3de7637121f83e4b6fdf4dc0c21cacb7300c4db3780ed6364fd07fb531eb8"},
        {"blake2s256", blake2s256_scrypt, blake2s256_scrypt_parts, "pleaseletmein", "SodiumChloride", 32, 3, 2, 70,
         "4075f2abe7e29991e30a0237084252cb85f3faeb6460b5aeb732c415c457760169f70046d259d46b5673ff4e939570051d82486a7adbd38053439596119c65a91072a33735cd"},
        {"blake2b_mac", blake2b_mac_scrypt, blake2b_mac_scrypt_parts, "password", "NaCl", 16, 2, 2, 50,
         "25b0c4477ce0fc5a29ef6d1b55ab47efceeaec2941a1b8a3adc87e38638f5fe282f3b17997eef8682d06b0dcd7af6b10c3d1"},
        {"blake2s_mac", blake2s_mac_scrypt, blake2s_mac_scrypt_parts, "password", "NaCl", 16, 2, 2, 50,
         "ff11e8c2b7481b16a1dc1127552fbf4dc52e64d3610254c9ad02d8ba7ccce080a2409de9390fc8572b375fa070aa2649d6ab"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        bytes pw = str(r.pw), salt = str(r.salt);
        bytes out = guarded(r.len, [&](uint8_t* o, uint32_t l) {
            ASSERT_EQ(r.one(o, l, pw.data(), uint32_t(pw.size()), salt.data(), uint32_t(salt.size()), r.N,
                            r.r, r.p),
                      1);
        });
        EXPECT_EQ(hex(out), r.dk);
        // Only the first four salt bytes are split in different ways and the rest follows as one
        // more span. For "SodiumChloride" that is "Sodi" in pieces and then "umChloride". For
        // "NaCl" the last span has length 0, which must not change the result.
        bytes head(salt.begin(), salt.begin() + 4);
        for (const auto& parts : splits(head)) {
            std::vector<byte_span> list = parts;
            list.push_back({salt.data() + 4, uint32_t(salt.size() - 4)});
            bytes lo(r.len);
            ASSERT_EQ(r.list(lo.data(), r.len, pw.data(), uint32_t(pw.size()), list.data(),
                             uint32_t(list.size()), r.N, r.r, r.p),
                      1);
            ASSERT_EQ(hex(lo), r.dk);
        }
    }
}

TEST(Blake2Scrypt, ParameterChecks)
{
    using scrypt_fn = decltype(&blake2b512_scrypt);
    // Different digest sizes and both MAC forms are listed, as the limits on N, r and p do not
    // depend on the PRF.
    const struct {
        const char* what;
        scrypt_fn fn;
    } fns[] = {
        {"blake2b512", blake2b512_scrypt},
        {"blake2b128", blake2b128_scrypt},
        {"blake2s256", blake2s256_scrypt},
        {"blake2b_mac", blake2b_mac_scrypt},
        {"blake2s_mac", blake2s_mac_scrypt},
    };
    const struct {
        // N has to be a power of two above 1, and r and p nonzero. The bounds divide with
        // truncation: for N = 2^22 and r = 8 the limit 33554431 / 8 is 4194303, one below N, so
        // the row is refused.
        uint32_t N, r, p;
        bool ok;
    } rows[] = {
        {16, 0, 1, false},
        {0, 1, 1, false},
        {1, 1, 1, false},
        {3, 1, 1, false},
        {16, 1, 0, false},
        {65536, 1, 1, false},             // r = 1 needs N < 2^16
        {16, 0x1ffffff, 1, false},        // r above 33554430
        {16, 1, 0x40000000, false},       // p >= 2^30 / r
        {16, 2, 0x1fffffff, false},       // max(N, p) >= 33554431 / r
        {1u << 22, 8, 1, false},          // likewise, through N
        // 128 r N + 128 r p is 2^31 + 0xfffffe00: wrapped to 32 bits it would
        // pass and the area would be far too small for B.
        {1u << 23, 2, 0xfffffe, false},
        {2, 1, 1, true},
        {4, 2, 3, true},
        {32768, 1, 1, true},
        {65536, 2, 1, true},              // r = 2 lifts the N < 2^16 bound
    };
    for (const auto& f : fns) {
        for (const auto& r : rows) {
            // Accepted rows really run scrypt. With N = 65536 and r = 2, V alone takes 128 * 2 *
            // 65536 bytes, 16 MiB, so repeating them for five functions would add cost without a
            // new check. The refused rows do run for all five.
            if (r.ok && r.N > 4 && f.fn != blake2b512_scrypt)
                continue;  // the large accepted cases run once
            uint8_t out[16];
            // A known fill makes a write before the refusal visible. On success the output is not
            // inspected here, as the model tests compare its value.
            memset(out, 0xab, sizeof out);
            errno = 0;
            int rc = f.fn(out, 16, "pw", 2, "s", 1, r.N, r.r, r.p);
            EXPECT_EQ(rc, r.ok ? 1 : 0) << f.what << " N " << r.N << " r " << r.r << " p " << r.p;
            if (!r.ok) {
                EXPECT_EQ(errno, EINVAL) << f.what << " N " << r.N << " r " << r.r << " p " << r.p;
                EXPECT_EQ(hex(out, 16), "abababababababababababababababab") << "out untouched";
            }
        }
    }
}

TEST(Blake2Scrypt, AllocationFailureIsEnomem)
{
    if (sanitizer_build)
        GTEST_SKIP() << "the sanitizer allocator aborts instead of failing";
    // With r = 8, N = 2^21 the checks pass and the area is just over 2 GiB;
    // in a child limited to 1 GiB of address space every form must refuse
    // with ENOMEM and leave out alone.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        rlimit lim{size_t(1) << 30, size_t(1) << 30};
        if (setrlimit(RLIMIT_AS, &lim) != 0)
            _exit(10);
        uint8_t out[16];
        memset(out, 0xab, sizeof out);
        int code = 0;
        // The call is an argument and has finished before this body runs, so errno here is the
        // value it left. Clearing it afterwards stops one form's ENOMEM from counting for the
        // next. Failures are collected as bits: an exit code of 5 would mean that the first and
        // third forms misbehaved.
        auto check = [&](int rc, int bit) {
            if (rc != 0 || errno != ENOMEM || out[0] != 0xab || out[15] != 0xab)
                code |= bit;
            errno = 0;
        };
        errno = 0;
        check(blake2b512_scrypt(out, 16, "pw", 2, "s", 1, 1u << 21, 8, 1), 1);
        check(blake2s_mac_scrypt(out, 16, "pw", 2, "s", 1, 1u << 21, 8, 1), 2);
        // The 128 r = 1024 bytes that HKDF must supply are far below 255 digests, so the length
        // limit passes and the refusal comes from the allocation.
        check(blake2b512_iterated_scrypt_hkdf(out, 16, "pw", 2, "s", 1, 1u << 21, 8, 1), 4);
        // Calls the shared BLAKE2s engine directly, with the HKDF to use and its digest size of 32
        // as leading arguments.
        check(blake2s_iterated_scrypt_hkdf(blake2s256_hkdf, 32, out, 16, "pw", 2, "s", 1, 1u << 21, 8, 1), 8);
        // _exit ends the child without running exit handlers or returning into the test runner,
        // which would otherwise go on with the remaining tests in a second process.
        _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The exit code means something only after a normal exit. A child killed by a signal fails
    // here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "bit set per form that did not give ENOMEM";
}

// ---------------------------------------------------------------------------
// Iterated scrypt+HKDF
// ---------------------------------------------------------------------------

TEST(Blake2IteratedKdf, AgainstModelAndEngine)
{
    // model: T = HKDF(pw, salt, "", L), out = NOT T, then per round c from
    // iterations - 1 down to 0: X = HKDF(pw, T, LE64(c), 128 r), ROMix,
    // T = HKDF(pw, X, V, L), out ^= T.
    const struct {
        const kdf_set& s;
        // The engine takes the HKDF and its digest size as arguments, so its type differs from the
        // per-size function kept in kdf_set.
        decltype(&blake2b_iterated_scrypt_hkdf) engine;
        uint32_t N, r, len;
        uint64_t iterations;
        const char* dk;
    } rows[] = {
        {b512, blake2b_iterated_scrypt_hkdf, 4, 1, 40, 2,
         "50786e2087e3cfc4a21eb1fe383725b1ac952c11ed5f32c333637f185cfaeb5d6ddad490dfecea3f"},
        {b512, blake2b_iterated_scrypt_hkdf, 8, 2, 33, 3,
         "faa94355609279494593fba9528aeb8f28bbf85665b61f06ad935d982a8bf6cd95"},
        {s256, blake2s_iterated_scrypt_hkdf, 4, 1, 40, 2,
         "9d8b2bc921380655cda425ce62db4acd45a6100343b2217cb3fd0cd35b46b192ebb9370b26d843bb"},
        {s256, blake2s_iterated_scrypt_hkdf, 8, 2, 33, 3,
         "52fa71d46642b3a745b331d6ed410ca8ff7c72acb1f5a687eb18c8f6eaab673602"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.s.name);
        bytes out = guarded(r.len, [&](uint8_t* o, uint32_t l) {
            ASSERT_EQ(r.s.iterated(o, l, "pw", 2, "salt", 4, r.N, r.r, r.iterations), 1);
        });
        EXPECT_EQ(hex(out), r.dk);
        // The same case through the engine directly. Equal results show that the per-size function
        // passes its own HKDF and digest size and leaves the other arguments as they are.
        out = guarded(r.len, [&](uint8_t* o, uint32_t l) {
            ASSERT_EQ(r.engine(r.s.hkdf, r.s.n, o, l, "pw", 2, "salt", 4, r.N, r.r, r.iterations), 1);
        });
        EXPECT_EQ(hex(out), r.dk);
        // No rounds: the complement of the first HKDF.
        bytes t(r.len);
        // The output is as long as the one under test, and the info is empty as in the first step
        // of the model.
        r.s.hkdf(t.data(), r.len, "pw", 2, "salt", 4, nullptr, 0);
        for (uint8_t& b : t)
            b = uint8_t(~b);
        out = guarded(r.len, [&](uint8_t* o, uint32_t l) {
            // An iteration count of 0 is accepted and not raised to 1, unlike in PBKDF2. The
            // output is then the starting value NOT T, without any ROMix.
            ASSERT_EQ(r.s.iterated(o, l, "pw", 2, "salt", 4, r.N, r.r, 0), 1);
        });
        EXPECT_EQ(hex(out), hex(t));
    }
}

TEST(Blake2IteratedKdf, Limits)
{
    // Both HKDF outputs (outlen and 128 r) must fit in 255 digests.
    using fn = decltype(&blake2b512_iterated_scrypt_hkdf);
    // The pairs sit on both sides of 255 n. For n = 16 that is 4080: r = 31 needs 3968 bytes and
    // passes, r = 32 needs 4096 and fails. For n = 32 it is 8160, with 8064 at r = 63 and 8192 at
    // r = 64. For n = 64 it is 16320, with 16256 at r = 127 and 16384 at r = 128.
    const struct {
        const char* what;
        fn f;
        uint32_t outlen, N, r;
        bool ok;
    } rows[] = {
        {"b128", blake2b128_iterated_scrypt_hkdf, 16, 2, 31, true},
        {"b128", blake2b128_iterated_scrypt_hkdf, 16, 2, 32, false},
        {"b128", blake2b128_iterated_scrypt_hkdf, 4080, 2, 1, true},
        {"b128", blake2b128_iterated_scrypt_hkdf, 4081, 2, 1, false},
        {"b512", blake2b512_iterated_scrypt_hkdf, 16, 2, 127, true},
        {"b512", blake2b512_iterated_scrypt_hkdf, 16, 2, 128, false},
        {"s128", blake2s128_iterated_scrypt_hkdf, 16, 2, 32, false},
        {"s256", blake2s256_iterated_scrypt_hkdf, 16, 2, 63, true},
        {"s256", blake2s256_iterated_scrypt_hkdf, 16, 2, 64, false},
        {"s256", blake2s256_iterated_scrypt_hkdf, 8160, 2, 1, true},
        {"s256", blake2s256_iterated_scrypt_hkdf, 8161, 2, 1, false},
        {"s256", blake2s256_iterated_scrypt_hkdf, 16, 32768, 1, true},
        {"s256", blake2s256_iterated_scrypt_hkdf, 16, 65536, 1, false},
        {"s256", blake2s256_iterated_scrypt_hkdf, 16, 1, 1, false},
        {"s256", blake2s256_iterated_scrypt_hkdf, 16, 6, 1, false},
        {"s256", blake2s256_iterated_scrypt_hkdf, 16, 4, 0, false},
        {"s256", blake2s256_iterated_scrypt_hkdf, 16, 1u << 24, 2, false},  // N >= 33554431 / r
    };
    // Sized for the longest outlen in the table, 8161, although that row is refused.
    bytes out(8161);
    for (const auto& r : rows) {
        memset(out.data(), 0xab, out.size());
        errno = 0;
        // With 0 iterations no ROMix is needed, so the accepted rows stay cheap. The limits on N
        // and r still apply, as the refused rows show.
        int rc = r.f(out.data(), r.outlen, "pw", 2, "s", 1, r.N, r.r, 0);
        EXPECT_EQ(rc, r.ok ? 1 : 0) << r.what << " outlen " << r.outlen << " N " << r.N << " r " << r.r;
        if (!r.ok) {
            EXPECT_EQ(errno, EINVAL) << r.what;
            EXPECT_EQ(out[0], 0xab) << "out untouched";
        }
    }
}

// ---------------------------------------------------------------------------
// Derivations keyed with BLAKE2's own MAC
// ---------------------------------------------------------------------------

namespace {

// The same idea as kdf_set for the derivations that use keyed BLAKE2 as their PRF. Pointer types
// come from the BLAKE2b functions, so the BLAKE2s ones must have matching signatures.
struct mac_family {
    const char* what;
    // Digest size and also the longest key that the keyed hash accepts, 64 or 32 bytes.
    uint32_t n;
    decltype(&blake2b_mac_pbkdf2) pbkdf2;
    decltype(&blake2b_mac_pbkdf2_parts) pbkdf2_parts;
    decltype(&blake2b_mac_kdf) kdf;
    decltype(&blake2b_mac_kdf_parts) kdf_parts;
    decltype(&blake2b512_mac) mac;
    // Unkeyed hash at full length, used for replacing an overlong key and for the label in
    // mac_kdf_block.
    decltype(&blake2b512_digest) digest;
};

// The model tables refer to these by index, BLAKE2b at 0 and BLAKE2s at 1, so the order has to
// stay.
const mac_family mac_families[] = {
    {"blake2b", 64, blake2b_mac_pbkdf2, blake2b_mac_pbkdf2_parts, blake2b_mac_kdf,
     blake2b_mac_kdf_parts, blake2b512_mac, blake2b512_digest},
    {"blake2s", 32, blake2s_mac_pbkdf2, blake2s_mac_pbkdf2_parts, blake2s_mac_kdf,
     blake2s_mac_kdf_parts, blake2s256_mac, blake2s256_digest},
};

// Block i of the MAC KDF from the core: keyed BLAKE2 with digest-length byte
// outlen, salt and personalisation from the first n / 2 information bytes,
// over L || LE64(i), all n bytes of the chaining value.
bytes mac_kdf_block(const mac_family& f, uint32_t outlen, const bytes& key, const bytes& info, uint32_t i)
{
    // 32 bytes for BLAKE2b and 16 for BLAKE2s, used half as salt and half as personalisation.
    // Information shorter than this leaves zeros at the end of the field.
    const uint32_t split = f.n / 2;
    bytes s(split, 0);
    std::copy(info.begin(), info.begin() + std::min<size_t>(split, info.size()), s.begin());
    // When the information is not longer than the split this range is empty, and the label is then
    // the digest of an empty message.
    bytes rest(info.size() > split ? info.begin() + split : info.end(), info.end());
    bytes label(f.n);
    f.digest(label.data(), rest.data(), uint32_t(rest.size()));
    bytes msg = cat({label, le64(i)}), out(f.n);
    if (f.n == 64) {
        blake2b_context c;
        // The cast keeps the low 8 bits of the whole output length, so 300 is hashed as 44. Salt
        // and personalisation are the two 16-byte halves of s; the BLAKE2s branch uses halves of 8
        // bytes.
        blake2b_init_keyed_param(&c, uint8_t(outlen), key.data(), uint32_t(key.size()), s.data(), s.data() + 16);
        blake2b_update(&c, msg.data(), uint32_t(msg.size()));
        // The full 64 bytes are taken although the parameter block may name another length,
        // because the derivation joins whole chaining values and cuts only the end.
        blake2b_final(out.data(), &c, 64);
    } else {
        blake2s_context c;
        blake2s_init_keyed_param(&c, uint8_t(outlen), key.data(), uint32_t(key.size()), s.data(), s.data() + 8);
        blake2s_update(&c, msg.data(), uint32_t(msg.size()));
        blake2s_final(out.data(), &c, 32);
    }
    return out;
}

}  // namespace

TEST(Blake2MacKdf, Pbkdf2AgainstModel)
{
    // model: PBKDF2 with PRF(P, m) = hashlib.blake2b(m, key=P, digest_size=64)
    // or blake2s(..., 32), a key above 64 / 32 bytes replaced by its digest.
    const struct {
        const mac_family& f;
        const char *one_n, *three_n1, *long_2n2;
    } rows[] = {
        {mac_families[0],
         "aed42267eaef4a8f8fdaf397e677062724c6fced7d9cfdb6954de44df586b2a410ef08b3f49781a583293bb301f8365f7685306f4f2a753a5e1e3a9229d1d390",
         "3d0a885a61281790ed707a8e5c57431058a241f0b19afa4ab9ef1c76eb4aef9fd0a9590de2b7e91c969e8021a0ca2c55f1b033565d7a4eb509a157302f8562d7a0",
         "3e125b23e1764be107fb027cf756a2d0d7845fcb1302eddf900a546d504ff1aba14ac3251a3b2269f7205d78347fa317285bf81011297ae241905c15d97470e87dcc22c156be22d4f73a11cf35e61d3e98bc7b8dcdda802a823b541e2d8b55880cc19467ea92bbec112db58cdde0373054b99a134f5ddd4d2f22db2971d6065a0f5b"},
        {mac_families[1], "d4c54b172a49511c12fe817ba5910359ddd407e5a39500e860a5a76a212b64d5",
         "b6ac148bb8557d29a03d5b95a9e3ce4c04be372154ee056dbf45d5069b0dbf87d5",
         "afe165e93ef7e8765e1da146da7acd5be09de1943c17c9ce361266affa11b77eb341e8f45739a559ebc94e621126e254d4003c9cd47be1cfe3ab2f226a01a51faac7"},
    };
    bytes pw = str("password"), salt = str("salt");
    for (const auto& r : rows) {
        const mac_family& f = r.f;
        SCOPED_TRACE(f.what);
        // The salt is fixed for this lambda; password, iteration count and length vary.
        auto run = [&](const bytes& p, uint64_t it, uint32_t len) {
            return guarded(len, [&](uint8_t* o, uint32_t l) {
                f.pbkdf2(o, l, p.data(), uint32_t(p.size()), salt.data(), 4, it);
            });
        };
        EXPECT_EQ(hex(run(pw, 1, f.n)), r.one_n);
        EXPECT_EQ(hex(run(pw, 3, f.n + 1)), r.three_n1);
        // 100 bytes for BLAKE2b and 68 for BLAKE2s. The threshold here is the key limit of 64 or
        // 32 bytes, not the hash block as with HMAC, and the digest that replaces the password
        // just fits it.
        bytes long_pw = pattern(f.n + 36);
        EXPECT_EQ(hex(run(long_pw, 2, 2 * f.n + 2)), r.long_2n2);
        bytes digest(f.n);
        f.digest(digest.data(), long_pw.data(), uint32_t(long_pw.size()));
        EXPECT_EQ(hex(run(digest, 2, 2 * f.n + 2)), r.long_2n2) << "long key = its digest";
        EXPECT_EQ(hex(run(pw, 0, f.n)), r.one_n) << "0 iterations run one";
        // One iteration is the MAC of salt || 00 00 00 01.
        bytes m = cat({salt, be32(1)}), tag(f.n);
        // 8 is the length of "password". Since a single iteration has nothing to XOR, the MAC must
        // equal the first PBKDF2 block exactly.
        f.mac(tag.data(), pw.data(), 8, m.data(), uint32_t(m.size()));
        EXPECT_EQ(r.one_n, hex(tag));
        // A shorter request cuts this same tag. In the counter KDF tested below, by contrast, the
        // length is hashed and a shorter output is not a prefix.
        for (uint32_t len : {0u, 1u, f.n - 1}) {
            EXPECT_EQ(hex(run(pw, 1, len)), hex(bytes(tag.begin(), tag.begin() + len))) << len;
        }
        // 2n + 1 bytes span three blocks, so each list from the splits has to be absorbed again
        // for every block index.
        bytes one = run(pw, 2, 2 * f.n + 1);
        bytes s6 = str("salt");
        for (const auto& parts : splits(s6)) {
            bytes lo(2 * f.n + 1);
            f.pbkdf2_parts(lo.data(), 2 * f.n + 1, pw.data(), 8, parts.data(), uint32_t(parts.size()), 2);
            ASSERT_EQ(hex(lo), hex(one));
        }
    }
    // The BLAKE2s one-span form.
    byte_span s{salt.data(), 4};
    bytes a(33), b(33);
    // 33 bytes are one more than a BLAKE2s digest, so the one-span form is compared across a block
    // boundary too.
    blake2s_mac_pbkdf2_single(a.data(), 33, pw.data(), 8, &s, 3);
    blake2s_mac_pbkdf2(b.data(), 33, pw.data(), 8, salt.data(), 4, 3);
    EXPECT_EQ(hex(a), hex(b));
}

TEST(Blake2MacKdf, CounterKdf)
{
    // model: for outlen up to n the output is hashlib.blake2b/blake2s(
    // L || LE64(0), key, salt = S[..n/4], person = S[n/4..n/2],
    // digest_size = outlen), S the first n / 2 information bytes (zero
    // filled), L the 64- / 32-byte digest of the rest.
    const struct {
        const mac_family& f;
        const char *info40_n, *info10_20, *longkey_n;
    } rows[] = {
        {mac_families[0],
         "f77a67c720dde8d72c9fcd88f432c5bf781dc4705acf3b666686cd160ab880dc4297c16fda124478cddab9058ca988940ff977dc1d65b912cf42da1aed5008fb",
         "f91bef934252051b077a31c1d6be58f0c3aa2b3b",
         "2383de215a23c1b46f23b80057add1a690ff544d7156a30378bef68ef9aeae85ce92cd9276e6ee3e7b61466f6724320ee20bb8b35fb8d118b95aac4d901f1673"},
        {mac_families[1], "7cb39954298c99f76dbe552b77df603e8b23374dc71296c747f572600d071baa",
         "b58c00c3fd739e2ed957e1c1ba260548a684b991",
         "5e94dd7485f855e8323cbba17604cb527c59c6e82c6a81308753817602b7b810"},
    };
    bytes key = str("key");
    for (const auto& r : rows) {
        const mac_family& f = r.f;
        SCOPED_TRACE(f.what);
        // The output length goes through to the KDF unchanged, which matters because it is part of
        // what is hashed.
        auto run = [&](const bytes& k, const bytes& info, uint32_t len) {
            return guarded(len, [&](uint8_t* o, uint32_t l) {
                f.kdf(o, l, k.data(), uint32_t(k.size()), info.data(), uint32_t(info.size()));
            });
        };
        // 40 bytes pass the split in both families: 32 + 8 for BLAKE2b and 16 + 24 for BLAKE2s, so
        // the label covers real data in each.
        bytes info40 = pattern(40);
        EXPECT_EQ(hex(run(key, info40, f.n)), r.info40_n);
        // Ten bytes stay within the 16-byte salt of BLAKE2b, but fill the 8-byte salt of BLAKE2s
        // and put two bytes into its personalisation. The remaining bytes are zero, and the label
        // is the digest of nothing.
        EXPECT_EQ(hex(run(key, pattern(10), 20)), r.info10_20);
        // A 100-byte key exceeds the key limit of both families. Information of exactly n / 2
        // bytes fills salt and personalisation and leaves an empty rest.
        EXPECT_EQ(hex(run(pattern(100), pattern(f.n / 2), f.n)), r.longkey_n);
        // Longer outputs: every block from the core with the length byte of
        // the whole output (outlen mod 256: 256 gives 0, 300 gives 44).
        for (uint32_t len : {0u, f.n + 1, 3 * f.n + 5, 256u, 300u}) {
            // The lambda passes len itself to each block, not the bytes still to be produced, so
            // the last, cut block carries the same length byte as the first.
            bytes want = blocks(len, [&](uint32_t i) { return mac_kdf_block(f, len, key, info40, i); });
            EXPECT_EQ(hex(run(key, info40, len)), hex(want)) << len;
        }
        // The first n / 2 bytes may be spread over several parts.
        bytes one = run(key, info40, f.n + 1);
        // Two bytes more than the split, 34 or 18, so that the varied parts can end before, at or
        // after the boundary between the salt fields and the hashed rest. The last span then adds
        // the remaining 6 or 22 bytes.
        bytes head(info40.begin(), info40.begin() + f.n / 2 + 2);
        for (const auto& parts : splits(head)) {
            std::vector<byte_span> list = parts;
            list.push_back({info40.data() + head.size(), uint32_t(info40.size() - head.size())});
            bytes lo(f.n + 1);
            f.kdf_parts(lo.data(), f.n + 1, key.data(), 3, list.data(), uint32_t(list.size()));
            ASSERT_EQ(hex(lo), hex(one));
        }
        // A null list with count 0 must equal an empty buffer: zero salt and personalisation, and
        // the label of an empty message.
        bytes none(f.n + 1), empty = run(key, {}, f.n + 1);
        f.kdf_parts(none.data(), f.n + 1, key.data(), 3, nullptr, 0);
        EXPECT_EQ(hex(none), hex(empty));
    }
    byte_span s{"information", 11};
    bytes a(40), b(40);
    // 40 bytes need two BLAKE2s blocks, so the one-span form is checked with more than one counter
    // value.
    blake2s_mac_kdf_single(a.data(), 40, "k", 1, &s);
    blake2s_mac_kdf(b.data(), 40, "k", 1, "information", 11);
    EXPECT_EQ(hex(a), hex(b));
}

#undef SET
