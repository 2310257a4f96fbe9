/*
 * Pins down the hash and MAC registry: ids, names, sizes, and the function tables reached through
 * an id. FixedValues compares literal tables with the registry, so the bare numbers used as ids in
 * the later tests keep their meaning. The lookup tests go from names back to ids, and the
 * remaining tests run data through the one-shot calls, the init/update/final functions and the
 * heap objects, expecting equal results by each route. Known answers then anchor some rows to
 * values computed outside this library.
 */
#include "crypto/hash/blake2.h"
#include "crypto/hash/blake2_kdf.h"
#include "crypto/hash/tiger.h"
#include "crypto/hash/whirlpool.h"
#include "tests/hash/hash_util.h"

#include <cstring>

using namespace hash_test;

// Every id: enumerator value, display name, context and output sizes and
// MGF1 entry as the registry's definition fixes them.
TEST(Registry, FixedValues)
{
    // The display name need not match the enumerator: the full-length forms HASH_BLAKE2B_512 and
    // HASH_BLAKE2S_256 are shown as plain "BLAKE2b" and "BLAKE2s". The seven CRC rows carry a null
    // MGF1 entry, which Mgf1Rows relies on.
    const struct {
        hash_id id;
        int32_t value;
        const char* name;
        int32_t context, digest;
        hash_mgf1_fn* mgf1;
    } hashes[] = {
        {HASH_CRC16, 0, "CRC-16", 2, 2, nullptr},
        {HASH_CRC16_CCITT, 1, "CRC-16-CCITT", 2, 2, nullptr},
        {HASH_CRC16_DECT, 2, "CRC-16-DECT", 2, 2, nullptr},
        {HASH_CRC32, 3, "CRC-32", 4, 4, nullptr},
        {HASH_CRC32C, 4, "CRC-32C", 4, 4, nullptr},
        {HASH_CRC32K, 5, "CRC-32K", 4, 4, nullptr},
        {HASH_CRC64_ECMA, 6, "CRC-64-ECMA", 8, 8, nullptr},
        {HASH_MD5, 7, "MD5", 96, 16, md5_mgf1},
        {HASH_RIPEMD160, 8, "RIPEMD-160", 96, 20, ripemd160_mgf1},
        {HASH_SHA1, 9, "SHA-1", 96, 20, sha1_mgf1},
        {HASH_SHA224, 10, "SHA-224", 128, 28, sha224_mgf1},
        {HASH_SHA256, 11, "SHA-256", 128, 32, sha256_mgf1},
        {HASH_SHA384, 12, "SHA-384", 224, 48, sha384_mgf1},
        {HASH_SHA512, 13, "SHA-512", 224, 64, sha512_mgf1},
        {HASH_SHA3_224, 14, "SHA3-224", 224, 28, sha3_224_mgf1},
        {HASH_SHA3_256, 15, "SHA3-256", 224, 32, sha3_256_mgf1},
        {HASH_SHA3_384, 16, "SHA3-384", 224, 48, sha3_384_mgf1},
        {HASH_SHA3_512, 17, "SHA3-512", 224, 64, sha3_512_mgf1},
        {HASH_TIGER, 18, "Tiger", 96, 24, tiger_mgf1},
        {HASH_TIGER2, 19, "Tiger2", 96, 24, tiger2_mgf1},
        {HASH_WHIRLPOOL, 20, "Whirlpool", 160, 64, whirlpool_mgf1},
        {HASH_BLAKE2B_128, 21, "BLAKE2b-128", 256, 16, blake2b128_mgf1},
        {HASH_BLAKE2B_160, 22, "BLAKE2b-160", 256, 20, blake2b160_mgf1},
        {HASH_BLAKE2B_192, 23, "BLAKE2b-192", 256, 24, blake2b192_mgf1},
        {HASH_BLAKE2B_224, 24, "BLAKE2b-224", 256, 28, blake2b224_mgf1},
        {HASH_BLAKE2B_256, 25, "BLAKE2b-256", 256, 32, blake2b256_mgf1},
        {HASH_BLAKE2B_320, 26, "BLAKE2b-320", 256, 40, blake2b320_mgf1},
        {HASH_BLAKE2B_384, 27, "BLAKE2b-384", 256, 48, blake2b384_mgf1},
        {HASH_BLAKE2B_512, 28, "BLAKE2b", 256, 64, blake2b512_mgf1},
        {HASH_BLAKE2S_128, 29, "BLAKE2s-128", 128, 16, blake2s128_mgf1},
        {HASH_BLAKE2S_160, 30, "BLAKE2s-160", 128, 20, blake2s160_mgf1},
        {HASH_BLAKE2S_192, 31, "BLAKE2s-192", 128, 24, blake2s192_mgf1},
        {HASH_BLAKE2S_224, 32, "BLAKE2s-224", 128, 28, blake2s224_mgf1},
        {HASH_BLAKE2S_256, 33, "BLAKE2s", 128, 32, blake2s256_mgf1},
    };
    // An id added to the registry without a row here fails at this point. Being an ASSERT, it ends
    // the test, so the MAC table below is not checked either until the counts match.
    ASSERT_EQ(std::size(hashes), size_t(HASH_ID_COUNT));
    for (const auto& h : hashes) {
        SCOPED_TRACE(h.name);
        // Fixes the number behind the enumerator. Inserting an id in the middle would shift the
        // later ones and break anything that uses the number itself, as the tests below do with 11
        // for SHA-256.
        EXPECT_EQ(h.id, h.value);
        EXPECT_STREQ(hash_name(h.id), h.name);
        EXPECT_EQ(hash_context_sizes[h.id], h.context);
        EXPECT_EQ(hash_digest_size(h.id), h.digest);
        EXPECT_EQ(hash_mgf1_table[h.id], h.mgf1);
    }

    // An HMAC context is twice the context of its hash: 2 * 96 = 192 for MD5, 2 * 224 = 448 for
    // SHA-384, 2 * 160 = 320 for Whirlpool. The keyed BLAKE2 rows from id 27 on need no second
    // state and keep the plain hash sizes, 256 and 128.
    const struct {
        mac_id id;
        int32_t value;
        const char* name;
        int32_t context, size;
    } macs[] = {
        {MAC_HMAC_MD5, 0, "HMAC-MD5", 192, 16},
        {MAC_HMAC_RIPEMD160, 1, "HMAC-RIPEMD-160", 192, 20},
        {MAC_HMAC_SHA1, 2, "HMAC-SHA-1", 192, 20},
        {MAC_HMAC_SHA224, 3, "HMAC-SHA-224", 256, 28},
        {MAC_HMAC_SHA256, 4, "HMAC-SHA-256", 256, 32},
        {MAC_HMAC_SHA384, 5, "HMAC-SHA-384", 448, 48},
        {MAC_HMAC_SHA512, 6, "HMAC-SHA-512", 448, 64},
        {MAC_HMAC_SHA3_224, 7, "HMAC-SHA3-224", 448, 28},
        {MAC_HMAC_SHA3_256, 8, "HMAC-SHA3-256", 448, 32},
        {MAC_HMAC_SHA3_384, 9, "HMAC-SHA3-384", 448, 48},
        {MAC_HMAC_SHA3_512, 10, "HMAC-SHA3-512", 448, 64},
        {MAC_HMAC_TIGER, 11, "HMAC-Tiger", 192, 24},
        {MAC_HMAC_TIGER2, 12, "HMAC-Tiger2", 192, 24},
        {MAC_HMAC_WHIRLPOOL, 13, "HMAC-Whirlpool", 320, 64},
        {MAC_HMAC_BLAKE2B_128, 14, "HMAC-BLAKE2b-128", 512, 16},
        {MAC_HMAC_BLAKE2B_160, 15, "HMAC-BLAKE2b-160", 512, 20},
        {MAC_HMAC_BLAKE2B_192, 16, "HMAC-BLAKE2b-192", 512, 24},
        {MAC_HMAC_BLAKE2B_224, 17, "HMAC-BLAKE2b-224", 512, 28},
        {MAC_HMAC_BLAKE2B_256, 18, "HMAC-BLAKE2b-256", 512, 32},
        {MAC_HMAC_BLAKE2B_320, 19, "HMAC-BLAKE2b-320", 512, 40},
        {MAC_HMAC_BLAKE2B_384, 20, "HMAC-BLAKE2b-384", 512, 48},
        {MAC_HMAC_BLAKE2B_512, 21, "HMAC-BLAKE2b", 512, 64},
        {MAC_HMAC_BLAKE2S_128, 22, "HMAC-BLAKE2s-128", 256, 16},
        {MAC_HMAC_BLAKE2S_160, 23, "HMAC-BLAKE2s-160", 256, 20},
        {MAC_HMAC_BLAKE2S_192, 24, "HMAC-BLAKE2s-192", 256, 24},
        {MAC_HMAC_BLAKE2S_224, 25, "HMAC-BLAKE2s-224", 256, 28},
        {MAC_HMAC_BLAKE2S_256, 26, "HMAC-BLAKE2s", 256, 32},
        {MAC_BLAKE2B_128, 27, "BLAKE2b-MAC-128", 256, 16},
        {MAC_BLAKE2B_160, 28, "BLAKE2b-MAC-160", 256, 20},
        {MAC_BLAKE2B_192, 29, "BLAKE2b-MAC-192", 256, 24},
        {MAC_BLAKE2B_224, 30, "BLAKE2b-MAC-224", 256, 28},
        {MAC_BLAKE2B_256, 31, "BLAKE2b-MAC-256", 256, 32},
        {MAC_BLAKE2B_320, 32, "BLAKE2b-MAC-320", 256, 40},
        {MAC_BLAKE2B_384, 33, "BLAKE2b-MAC-384", 256, 48},
        {MAC_BLAKE2B_512, 34, "BLAKE2b-MAC", 256, 64},
        {MAC_BLAKE2S_128, 35, "BLAKE2s-MAC-128", 128, 16},
        {MAC_BLAKE2S_160, 36, "BLAKE2s-MAC-160", 128, 20},
        {MAC_BLAKE2S_192, 37, "BLAKE2s-MAC-192", 128, 24},
        {MAC_BLAKE2S_224, 38, "BLAKE2s-MAC-224", 128, 28},
        {MAC_BLAKE2S_256, 39, "BLAKE2s-MAC", 128, 32},
    };
    ASSERT_EQ(std::size(macs), size_t(MAC_ID_COUNT));
    for (const auto& m : macs) {
        SCOPED_TRACE(m.name);
        EXPECT_EQ(m.id, m.value);
        EXPECT_STREQ(mac_name(m.id), m.name);
        EXPECT_EQ(mac_context_size(m.id), m.context);
        EXPECT_EQ(mac_size(m.id), m.size);
    }
    // One id near the start of the HMAC block and the last one in it: 11 maps to 4 and 33 maps to
    // 26.
    EXPECT_EQ(mac_id_of_hmac(HASH_SHA256), MAC_HMAC_SHA256);
    EXPECT_EQ(mac_id_of_hmac(HASH_BLAKE2S_256), MAC_HMAC_BLAKE2S_256);
}

TEST(Registry, HashNameLookup)
{
    // Case and '-' do not count, so "sha-2-256" and "SHA2-256" meet at 11, and a trailing space is
    // dropped as well. An underscore does count here, which makes "sha2_256" unknown. A name with
    // nothing left after dropping, such as "---", gives -1 just like an empty or null one.
    const struct {
        const char* name;
        hash_id id;
    } cases[] = {
        {"SHA-256", 11}, {"sha2-256", 11}, {"SHA2-256", 11}, {"sha-2-256", 11},
        {"sha2_256", -1}, {"sha3_256", -1}, {"Keccak-256", 15}, {"KECCAK-256", 15},
        {"RIPEMD-160", 8}, {"BLAKE2b", 28}, {"blake2", 28}, {"SHA-512/256", -1},
        {"", -1}, {"---", -1}, {nullptr, -1}, {"MD5", 7}, {"crc32", 3},
        {"abcdefghijklmno", -1}, {"blake2b512 ", 28},
        // 15 kept characters and any byte after them give -1.
        {"abcdefghijklmnop", -1}, {"abcdefghijklmno-", -1}, {"abcdefghijklmno ", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hash_id_from_name(c.name), c.id) << (c.name ? c.name : "(null)");
}

TEST(Registry, MacNameLookup)
{
    // Unlike the hash lookup, this one also ignores underscores: "hmac_sha_256" finds id 4, while
    // "sha2_256" is no hash name. The Keccak alias works behind the HMAC prefix too.
    const struct {
        const char* name;
        mac_id id;
    } cases[] = {
        {"HMAC-SHA-256", 4}, {"hmacsha256", 4}, {"hmac_sha_256", 4}, {"HMAC SHA 256", 4},
        {"HMAC-SHA3-256", 8}, {"hmac-sha3-256", 8}, {"hmac-keccak-256", 8}, {"HMAC-MD5", 0},
        {"", -1}, {"--", -1}, {"BLAKE2b-MAC", 34},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mac_id_from_name(c.name), c.id) << c.name;
}

// Every display name parses back to its id.
TEST(Registry, DisplayNamesRoundTrip)
{
    for (hash_id id = 0; id < HASH_ID_COUNT; ++id)
        EXPECT_EQ(hash_id_from_name(hash_name(id)), id) << hash_name(id);
    for (mac_id id = 0; id < MAC_ID_COUNT; ++id)
        EXPECT_EQ(mac_id_from_name(mac_name(id)), id) << mac_name(id);
    EXPECT_STREQ(hash_name(28), "BLAKE2b");
    // 34 and 40 are the first ids past the two tables and -1 is what a failed lookup returns, so
    // passing a lookup result straight to the name functions yields null instead of an
    // out-of-range read.
    EXPECT_EQ(hash_name(34), nullptr);
    EXPECT_EQ(hash_name(-1), nullptr);
    EXPECT_EQ(mac_name(40), nullptr);
    EXPECT_EQ(mac_name(-1), nullptr);
}

// HMAC rows follow the hash rows: mac id = hash id - 7, same size.
TEST(Registry, MacRowsFollowHashRows)
{
    // Starts at 7 because the CRC rows 0 to 6 have no HMAC. Hash 11 "SHA-256" pairs with MAC 4
    // "HMAC-SHA-256", and the last hash, 33, with MAC 26. The keyed BLAKE2 rows 27 to 39 lie
    // beyond this relation.
    for (hash_id h = 7; h < HASH_ID_COUNT; ++h) {
        EXPECT_EQ(mac_size(h - 7), hash_digest_size(h)) << hash_name(h);
        EXPECT_EQ(std::string(mac_name(h - 7)), std::string("HMAC-") + hash_name(h));
        // Buffers declared with HASH_CONTEXT_MAX bytes must hold the context of whichever id is
        // chosen at run time, so a larger context requires raising the constant.
        EXPECT_LE(hash_context_sizes[h], HASH_CONTEXT_MAX);
    }
    for (mac_id m = 0; m < MAC_ID_COUNT; ++m)
        EXPECT_LE(mac_context_size(m), MAC_CONTEXT_MAX);
}

// For every wired row: the one-shot digest equals init/update/final, and the
// object path gives the same.
TEST(Registry, RowsAgree)
{
    // 300 bytes span several blocks at both 64 and 128 bytes per block and end inside a block, so
    // full-block processing and padding are both exercised.
    bytes m = pattern(300);
    for (hash_id id = 0; id < HASH_ID_COUNT; ++id) {
        hash_ops ops;
        hash_get_ops(&ops, id);
        // Checked before the first use, since a null entry would otherwise crash the run without
        // naming the row.
        ASSERT_TRUE(ops.init && ops.update && ops.final && ops.digest) << hash_name(id);
        std::string one = digest_hex(id, m.data(), m.size());
        // 77 is no divisor or multiple of the block sizes, so the pieces straddle block boundaries
        // and buffered bytes have to be joined with new ones.
        EXPECT_EQ(streamed_hex(id, m.data(), m.size(), 77), one) << hash_name(id);
        hash_object* obj = hash_object_new(id);
        ASSERT_NE(obj, nullptr);
        // Splitting at 100 leaves a partly filled block between the calls: 36 bytes over for a
        // 64-byte block, all 100 for a 128-byte one.
        hash_object_update(obj, m.data(), 100);
        hash_object_update(obj, m.data() + 100, 200);
        uint8_t out[HASH_DIGEST_MAX];
        hash_object_final(out, obj);
        EXPECT_EQ(hex(out, size_t(hash_digest_size(id))), one) << hash_name(id);
        // After final the object is reset, not recreated. The second digest matches only if reset
        // restores the initial state and clears the byte count and leftover input.
        hash_object_reset(obj);
        hash_object_update(obj, m.data(), 300);
        hash_object_final(out, obj);
        EXPECT_EQ(hex(out, size_t(hash_digest_size(id))), one) << hash_name(id);
        hash_object_free(obj);
        // The caller owns this block and releases it with plain free, so the allocator has to
        // return the very pointer malloc would accept back, aligned to 16 bytes.
        void* ctx = hash_context_alloc(id);
        ASSERT_NE(ctx, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(ctx) % 16, 0u);
        free(ctx);
    }
    for (mac_id id = 0; id < MAC_ID_COUNT; ++id) {
        mac_ops ops;
        mac_get_ops(&ops, id);
        ASSERT_TRUE(ops.init && ops.update && ops.final && ops.mac) << mac_name(id);
        uint8_t a[HASH_DIGEST_MAX], c[HASH_DIGEST_MAX];
        // The tag from the one-shot call goes into a and the one from init/update/final into c,
        // both under the same three-byte key. Only mac_size(id) bytes are compared, because
        // shorter tags leave the rest of the buffers unset.
        mac_compute(id, a, "key", 3, m.data(), 300);
        void* ctx = mac_context_alloc(id);
        ASSERT_NE(ctx, nullptr);
        ops.init(ctx, "key", 3);
        ops.update(ctx, m.data(), 300);
        ops.final(c, ctx);
        free(ctx);
        EXPECT_EQ(hex(a, size_t(mac_size(id))), hex(c, size_t(mac_size(id)))) << mac_name(id);
    }
}

TEST(Registry, CrcRowAndObject)
{
    // The customary check input for CRCs. Id 3 is CRC-32, whose check value 0xcbf43926 is expected
    // with the most significant byte first.
    const char* digits = "123456789";
    EXPECT_EQ(digest_hex(3, digits, 9), "cbf43926");
    hash_object* obj = hash_object_new(3);
    ASSERT_NE(obj, nullptr);
    // The 4 + 5 split shows that the running CRC survives between updates. Final writes four
    // bytes, exactly the size of out.
    hash_object_update(obj, digits, 4);
    hash_object_update(obj, digits + 4, 5);
    uint8_t out[4];
    hash_object_final(out, obj);
    EXPECT_EQ(hex(out, 4), "cbf43926");
    hash_object_free(obj);
}

TEST(Registry, ObjectLayout)
{
    // The context sits at the first 16-byte boundary at or after 32 (hash) or
    // 8 (MAC) bytes into the block.
    hash_object* h = hash_object_new(11);
    // Id 4 is HMAC-SHA-256. The key is given at creation, so a MAC object is ready for input at
    // once, whereas the hash object above takes only its id.
    mac_object* m = mac_object_new(4, "k", 1);
    ASSERT_NE(h, nullptr);
    ASSERT_NE(m, nullptr);
    uintptr_t hb = reinterpret_cast<uintptr_t>(h), mb = reinterpret_cast<uintptr_t>(m);
    uintptr_t hc = reinterpret_cast<uintptr_t>(hash_object_context(h));
    uintptr_t mc = reinterpret_cast<uintptr_t>(mac_object_context(m));
    EXPECT_EQ(hc % 16, 0u);
    EXPECT_EQ(mc % 16, 0u);
    // With a block at 8 mod 16, byte 32 is also at 8 mod 16, so the context moves on to 32 + 8 =
    // 40. An aligned block needs no shift and gives 32.
    EXPECT_EQ(hc - hb, hb % 16 == 0 ? 32u : 32u + (16 - hb % 16));
    // An aligned block puts byte 8 off the boundary and the context at 16. For a block at 8 mod
    // 16, byte 8 is already aligned; the outer % 16 turns the 16 from the subtraction into 0,
    // leaving the offset at 8.
    EXPECT_EQ(mc - mb, mb % 16 == 0 ? 16u : 8u + (16 - (mb + 8) % 16) % 16);
    hash_object_free(h);
    mac_object_free(m);
}

TEST(Registry, Mgf1Rows)
{
    // Filled with distinct values beforehand so that a single byte written by the refused call
    // would show.
    uint8_t out[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    hash_mgf1(3, out, 8, "seed", 4);  // CRC rows have no MGF1
    EXPECT_EQ(hex(out, 8), "0102030405060708");
    for (hash_id id = 0; id < 7; ++id)
        EXPECT_EQ(hash_mgf1_table[id], nullptr);
    for (hash_id id = 7; id < HASH_ID_COUNT; ++id)
        EXPECT_NE(hash_mgf1_table[id], nullptr) << hash_name(id);

    // Values from Python: MGF1 written out over hashlib
    // (tests/gen/registry_values.py).
    uint8_t mask[40];
    // A 40-byte mask from a 32-byte digest takes two rounds of the MGF1 counter: all of the first
    // digest and 8 bytes of the second. This covers both the counter step and the cut at the end.
    hash_mgf1(15, mask, 40, "seed", 4);
    EXPECT_EQ(hex(mask, 40), "7fe2e122219eb3f5a8b31f3bab2fa73c7fe7cf915da2b28692a7630a7dd9cd990100e302da901451");
    hash_mgf1(33, mask, 40, "seed", 4);
    EXPECT_EQ(hex(mask, 40), "bd8559c7ec2e0e9523f27c98a696eba7e1d749a33e0ce8018837e964c76fc26d24291cf47508c61c");
}

// Rows served by the SHA-3 and BLAKE2 modules answer through the registry.
// Expected values from Python's hashlib and hmac (tests/gen/registry_values.py).
TEST(Registry, ModuleRowsKnownAnswers)
{
    // SHA3-256, BLAKE2b-160, BLAKE2b and BLAKE2s. BLAKE2 mixes the digest length into its initial
    // state, so row 22 is not the start of row 28, and a registry row that merely truncated the
    // long digest would fail.
    struct row {
        hash_id id;
        const char* hex;
    } hashes[] = {
        {15, "3a985da74fe225b2045c172d6bd390bd855f086e3e9d525b46bfe24511431532"},
        {22, "384264f676f39536840523f284921cdc68b6846b"},
        {28, "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d17d87c5392aab792dc252d5de4533cc9518d38aa8dbf1925ab92386edd4009923"},
        {33, "508c5e8c327c14e2e1a72ba34eeb452f37458b209ed63a294d999b4c86675982"},
    };
    for (const row& r : hashes)
        EXPECT_EQ(digest_hex(r.id, "abc", 3), r.hex) << hash_name(r.id);

    // Two HMAC rows (SHA3-256 and BLAKE2b) and two rows of BLAKE2's own keyed mode, BLAKE2b with a
    // 32-byte tag and BLAKE2s with a 16-byte one.
    struct mac_row {
        mac_id id;
        const char* hex;
    } macs[] = {
        {8, "09b6dbab8d11795ca7c8d82f1cf91682013c7cb980abbb25473be4ae7f7b5683"},
        {21, "05cc4815438d5cfe68fff446b8df57828cc96189de4b4e928e3f06d815d64e5bc15124a02ffd39859b3e2476da03bc0235ca86df623af2a5631779809e9fd04a"},
        {31, "0330531d097355a3f72e80d55c1245ccf79f1704431c6e3887938320442c23c0"},
        {35, "94fdf6f35b9999920dcdcaee361ad435"},
    };
    for (const mac_row& r : macs) {
        uint8_t out[HASH_DIGEST_MAX];
        mac_compute(r.id, out, "key", 3, "abc", 3);
        EXPECT_EQ(hex(out, size_t(mac_size(r.id))), r.hex) << mac_name(r.id);
    }
}
