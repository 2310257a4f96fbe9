// GHASH and AES-GCM: the portable GHASH against a bit-by-bit reference, the
// tier table, the GCM specification's test cases, the CAVP and Wycheproof
// files, split invariance, short tags, the refusal rules, and differential
// tests against OpenSSL's EVP and Python's AESGCM.
#include "crypto/cipher/aes/aes_aead.h"
#include "crypto/cipher/aes/internal.h"
#include "tests/cipher/aead_util.h"
#include "tests/support/cpu_kinds.h"
#include "tests/support/aes_tiers.h"
#include "tests/support/cpu.h"
#include "tests/support/wycheproof.h"
#include "tests/support/each_tier.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <errno.h>
#include <stddef.h>
#include <fstream>
#include <random>
#include <string.h>

using tarn_test::aead_tiers;
using tarn_test::aes_tiers;
using tarn_test::force_aes;
using tarn_test::bytes;
using tarn_test::force_aead;
using tarn_test::hex;
using tarn_test::unhex;
using namespace aead_test;

namespace {

// ---- GHASH ----

// SP 800-38D algorithm 1, bit by bit on bytes: the reference the library's
// tiers are held to.
void ref_mul(uint8_t x[16], const uint8_t y[16])
{
    // z collects the product while v holds y times x^i. Bit i of x counts from the top bit of byte
    // 0, so i = 9 is byte 1 shifted right by 6.
    uint8_t z[16] = {0}, v[16];
    memcpy(v, y, 16);
    for (int i = 0; i < 128; i++) {
        if ((x[i / 8] >> (7 - i % 8)) & 1)
            for (int j = 0; j < 16; j++)
                z[j] ^= v[j];
        // Taken before the shift destroys it. This is the coefficient of x^127, which becomes
        // x^128 and folds back as x^7 + x^2 + x + 1; in this bit order those four terms are 0xE1
        // in byte 0.
        const bool lsb = v[15] & 1;
        // Runs downwards so that v[j - 1] still has its old value when its low bit moves into
        // v[j].
        for (int j = 15; j > 0; j--)
            v[j] = uint8_t((v[j] >> 1) | (v[j - 1] << 7));
        v[0] >>= 1;
        if (lsb)
            v[0] ^= 0xE1;
    }
    // Written last, because x is read throughout the loop. The product replaces x, so callers can
    // build up powers or a running hash in place.
    memcpy(x, z, 16);
}

// Computes y = (y ^ block) * h for each block. Bytes after the last whole block are ignored, so
// callers pass multiples of 16 and no length block is added.
bytes ref_ghash(const uint8_t h[16], const bytes& data)
{
    uint8_t y[16] = {0};
    for (size_t i = 0; i + 16 <= data.size(); i += 16) {
        for (int j = 0; j < 16; j++)
            y[j] ^= data[i + j];
        ref_mul(y, h);
    }
    return bytes(y, y + 16);
}

// Hashes data through the library's start, update and finish, one update per entry. Entries count
// blocks, not bytes, and their sum times 16 must not exceed the size of data.
bytes lib_ghash(const ghash_key* key, const bytes& data, const std::vector<uint32_t>& pieces)
{
    ghash_state st;
    ghash_start(&st, key);
    size_t at = 0;
    for (uint32_t p : pieces) {
        ghash_update_blocks(&st, data.data() + at, p);
        at += 16 * size_t(p);
    }
    uint8_t out[16];
    ghash_finish(&st, out);
    // Finish must leave neither the key pointer nor the running value behind in the state; each
    // caller of this helper checks that as well.
    EXPECT_EQ(nullptr, st.key_table);
    EXPECT_EQ(0u, st.accumulator[0] | st.accumulator[1]);
    return bytes(out, out + 16);
}

TARN_TEST_EACH_TIER(Ghash, TiersMatchBitByBitReference, tarn_test::ghash_tiers(), t)
{
    std::mt19937 rng(36);
    // Set before ghash_init_key, so that the key table and the hashing both come from the tier
    // under test.
    tarn_test::force_ghash forced(t.tier);
    const char* const name = t.name();
    for (int trial = 0; trial < 6; trial++) {
        uint8_t h[16];
        for (auto& b : h)
            b = uint8_t(rng());
        ghash_key key;
        ghash_init_key(&key, h);
        ASSERT_EQ(48u, key.power_count);
        // Counts sit on and beside 8, 24 and 48. With 48 stored powers, 49 needs one block beyond
        // a full table and 130 goes through it twice with 34 blocks left.
        for (uint32_t blocks : {1u, 2u, 7u, 8u, 23u, 24u, 47u, 48u, 49u, 130u}) {
            bytes data = random_bytes(rng, 16 * size_t(blocks));
            const bytes want = ref_ghash(h, data);
            EXPECT_EQ(hex(want), hex(lib_ghash(&key, data, {blocks}))) << name << " " << blocks;
            // Any split gives the same value.
            std::vector<uint32_t> pieces;
            for (uint32_t left = blocks; left > 0;) {
                // Between 1 and left, so the loop ends exactly at zero. The 0 pushed after each
                // piece is an empty update, which must leave the hash as it was.
                uint32_t take = 1 + rng() % left;
                pieces.push_back(take);
                pieces.push_back(0);
                left -= take;
            }
            EXPECT_EQ(hex(want), hex(lib_ghash(&key, data, pieces))) << name;
        }
        ghash_wipe_key(&key);
    }
}

// A random split of n blocks into calls, with empty calls mixed in.
std::vector<uint32_t> random_split(std::mt19937& rng, uint32_t n)
{
    // The pieces add up to n exactly, and n = 0 gives an empty list. One time in three the rest is
    // taken whole.
    std::vector<uint32_t> pieces;
    for (uint32_t left = n; left > 0;) {
        // Mostly whole-message or long calls, so that every grouping path runs.
        const uint32_t take = rng() % 3 == 0 ? left : 1 + rng() % left;
        pieces.push_back(take);
        if (rng() % 4 == 0)
            pieces.push_back(0);
        left -= take;
    }
    return pieces;
}

// Every tier against the portable one, on every length from 1 to 600 blocks
// in one call and in a random split, with a fresh random key per length.
TARN_TEST_EACH_TIER(Ghash, TiersEqualThePortableTierUpTo600Blocks, tarn_test::ghash_tiers(), t)
{
    std::mt19937 rng(203);
    // One buffer for the whole test; length n hashes its first n blocks, and the fresh key makes
    // the results differ between lengths.
    const bytes data = random_bytes(rng, 16 * 600);
    for (uint32_t n = 1; n <= 600; n++) {
        uint8_t h[16];
        for (auto& b : h)
            b = uint8_t(rng());
        ghash_key key;
        bytes want;
        {
            // The inner scope ends this forcing before the tier under test is forced; want and key
            // outlive it for the comparisons.
            tarn_test::force_ghash portable(&ghash_tier_generic);
            ghash_init_key(&key, h);
            want = lib_ghash(&key, data, {n});
        }
        tarn_test::force_ghash forced(t.tier);
        // The tier's key routine builds the same table byte for byte.
        ghash_key tier_key;
        ghash_init_key(&tier_key, h);
        // Compares the members placed before power_count, that is the tables, and leaves out the
        // count and whatever follows it.
        ASSERT_EQ(0, memcmp(&key, &tier_key, offsetof(ghash_key, power_count))) << t.name() << " " << n;
        ASSERT_EQ(hex(want), hex(lib_ghash(&tier_key, data, {n}))) << t.name() << " " << n;
        ASSERT_EQ(hex(want), hex(lib_ghash(&tier_key, data, random_split(rng, n))))
            << t.name() << " " << n;
        ghash_wipe_key(&key);
        ghash_wipe_key(&tier_key);
    }
}

TEST(Ghash, KeyTableFormsAreDerivedFromThePowers)
{
    // The first byte is 0x80, so H itself has its top bit set and takes the carry branch below.
    // The largest value, 0x80 + 7 * 15 = 233, still fits a byte.
    uint8_t h[16];
    for (int i = 0; i < 16; i++)
        h[i] = uint8_t(0x80 + 7 * i);
    ghash_key key;
    ghash_init_key(&key, h);
    uint8_t power[16];
    memcpy(power, h, 16);
    for (int i = 0; i < 48; i++) {
        // After this step power is H^(i+1); the first round uses H as it is.
        if (i > 0)
            ref_mul(power, h);
        // Powers are stored as two integers read big-endian: bytes 0 to 7 in element 0, bytes 8 to
        // 15 in element 1.
        uint64_t hi = 0, lo = 0;
        for (int j = 0; j < 8; j++) {
            hi = (hi << 8) | power[j];
            lo = (lo << 8) | power[8 + j];
        }
        ASSERT_EQ(hi, key.powers[i][0]) << i;
        ASSERT_EQ(lo, key.powers[i][1]) << i;
        // H^(i+1) * x^-1, reversed order, low half first.
        unsigned __int128 v = ((unsigned __int128)hi << 64) | lo;
        // In this bit order a left shift divides by x. The bit that drops out is the constant
        // term, which becomes x^-1 = x^127 + x^6 + x + 1: the terms 1, x and x^6 make the top byte
        // 0xC2 and x^127 is the lowest bit.
        unsigned __int128 s = v << 1;
        if (hi >> 63)
            s ^= ((unsigned __int128)0xC200000000000000ull << 64) | 1;
        // The derived tables run backwards: H^48 is at index 0 and H at index 47. That matches the
        // order of blocks in a group of 48, where the first block is multiplied by the highest
        // power.
        ASSERT_EQ(uint64_t(s), key.shifted_powers[47 - i][0]) << i;
        ASSERT_EQ(uint64_t(s >> 64), key.shifted_powers[47 - i][1]) << i;
        // The XOR of both halves, the operand of a Karatsuba middle product, is stored twice so
        // that both 64-bit lanes hold it.
        ASSERT_EQ(uint64_t(s) ^ uint64_t(s >> 64), key.folded_powers[47 - i][0]) << i;
        ASSERT_EQ(key.folded_powers[47 - i][0], key.folded_powers[47 - i][1]) << i;
    }
    ghash_wipe_key(&key);
    EXPECT_EQ(0u, key.power_count);
    EXPECT_TRUE(all_zero(key.powers, sizeof key.powers));
    EXPECT_TRUE(all_zero(key.shifted_powers, sizeof key.shifted_powers));
    EXPECT_TRUE(all_zero(key.folded_powers, sizeof key.folded_powers));
    // Wiping a key that is already wiped must be harmless.
    ghash_wipe_key(&key);
    EXPECT_EQ(0u, key.power_count);
}

TEST(Ghash, ZeroKeyAndEmptyUpdate)
{
    const uint8_t zero[16] = {0};
    ghash_key key;
    // With H = 0 each product is 0, so the powers are zero and the hash is zero whatever the data.
    ghash_init_key(&key, zero);
    EXPECT_TRUE(all_zero(key.powers, sizeof key.powers));
    bytes data(64, 0xA5);
    EXPECT_EQ(bytes(16, 0), lib_ghash(&key, data, {4}));
    uint8_t h[16] = {1, 2, 3};
    ghash_init_key(&key, h);
    ghash_state st;
    ghash_start(&st, &key);
    ghash_update_blocks(&st, data.data(), 1);
    // The accumulator is read directly instead of through ghash_finish, because finish clears the
    // state and the empty update has to be observed in between.
    const uint64_t y0 = st.accumulator[0], y1 = st.accumulator[1];
    ghash_update_blocks(&st, data.data(), 0);
    EXPECT_EQ(y0, st.accumulator[0]);
    EXPECT_EQ(y1, st.accumulator[1]);
}

TEST(Ghash, TierTable)
{
    using tarn_test::fake_cpu;
    // Each row names the features a processor reports and the tier they must lead to. SSSE3 is a
    // condition for the carry-less multiply tiers: SSE2 with PCLMULQDQ alone stays at SSE2.
    // AVX-512F without AVX-512BW falls back to the AVX2 tier.
    struct row {
        const char* what;
        cpu_info ci;
        ghash_tier_id want;
    } rows[] = {
        {"nothing", fake_cpu({}), GHASH_TIER_GENERIC},
        {"SSE2", fake_cpu({CPU_SSE2}), GHASH_TIER_SSE2},
        {"PCLMULQDQ without SSSE3", fake_cpu({CPU_SSE2, CPU_PCLMUL}), GHASH_TIER_SSE2},
        {"PCLMULQDQ with SSSE3", fake_cpu({CPU_SSE2, CPU_SSSE3, CPU_PCLMUL}), GHASH_TIER_PCLMUL},
        {"VPCLMULQDQ and AVX2", fake_cpu({CPU_SSE2, CPU_SSSE3, CPU_PCLMUL, CPU_AVX2, CPU_VPCLMUL}),
         GHASH_TIER_AVX2},
        {"VPCLMULQDQ, AVX2, no SSSE3", fake_cpu({CPU_SSE2, CPU_AVX2, CPU_VPCLMUL}), GHASH_TIER_SSE2},
        {"VPCLMULQDQ and AVX-512", fake_cpu({CPU_SSE2, CPU_SSSE3, CPU_AVX2, CPU_AVX512F,
                                             CPU_AVX512BW, CPU_VPCLMUL}),
         GHASH_TIER_AVX512},
        {"VPCLMULQDQ, AVX-512F only", fake_cpu({CPU_SSE2, CPU_SSSE3, CPU_AVX2, CPU_AVX512F,
                                                CPU_VPCLMUL}),
         GHASH_TIER_AVX2},
        {"VPCLMULQDQ without AVX2", fake_cpu({CPU_SSE2, CPU_SSSE3, CPU_PCLMUL, CPU_VPCLMUL}),
         GHASH_TIER_PCLMUL},
        {"Ice Lake (6/0x6A): 256-bit where 512-bit work costs clock", tarn_test::ice_lake_sp_cpu(),
         GHASH_TIER_AVX2},
        {"Skylake-SP (6/0x55), no VPCLMULQDQ", tarn_test::skylake_sp_cpu(), GHASH_TIER_PCLMUL},
        {"Zen 5", tarn_test::zen5_cpu(), GHASH_TIER_AVX512},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(r.want, ghash_choose_tier(r.ci)) << r.what;
        // Indexed by tier id, so the order must follow ghash_tier_id, widest first. It ties the id
        // from ghash_choose_tier to the record that ghash_choose returns.
        const ghash_tier* const built[] = {&ghash_tier_avx512, &ghash_tier_avx2, &ghash_tier_pclmul,
                                           &ghash_tier_sse2, &ghash_tier_generic};
        EXPECT_STREQ(built[r.want]->name, ghash_choose(r.ci)->name) << r.what;
    }
}

// ---- GCM known answers ----

struct gcm_case {
    // The specification's own case number, for failure messages. Numbers 5, 6, 11 and 12 are left
    // out because their nonces are not 96 bits long.
    int number;
    // Hex strings, with the plaintext before the additional data. gcm_vector takes them the other
    // way round.
    const char *key, *iv, *pt, *aad, *ct, *tag;
};
// tests/gen/gcm_test_cases.py
const gcm_case spec_cases[] = {
    {1, "00000000000000000000000000000000", "000000000000000000000000", "", "", "", "58e2fccefa7e3061367f1d57a4e7455a"},
    {2, "00000000000000000000000000000000", "000000000000000000000000", "00000000000000000000000000000000", "", "0388dace60b6a392f328c2b971b2fe78", "ab6e47d42cec13bdf53a67b21257bddf"},
    {3, "feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888", "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255", "", "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e21d514b25466931c7d8f6a5aac84aa051ba30b396a0aac973d58e091473f5985", "4d5c2af327cd64a62cf35abd2ba6fab4"},
    {4, "feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888", "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b39", "feedfacedeadbeeffeedfacedeadbeefabaddad2", "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e21d514b25466931c7d8f6a5aac84aa051ba30b396a0aac973d58e091", "5bc94fbc3221a5db94fae95ae7121a47"},
    {7, "000000000000000000000000000000000000000000000000", "000000000000000000000000", "", "", "", "cd33b28ac773f74ba00ed1f312572435"},
    {8, "000000000000000000000000000000000000000000000000", "000000000000000000000000", "00000000000000000000000000000000", "", "98e7247c07f0fe411c267e4384b0f600", "2ff58d80033927ab8ef4d4587514f0fb"},
    {9, "feffe9928665731c6d6a8f9467308308feffe9928665731c", "cafebabefacedbaddecaf888", "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255", "", "3980ca0b3c00e841eb06fac4872a2757859e1ceaa6efd984628593b40ca1e19c7d773d00c144c525ac619d18c84a3f4718e2448b2fe324d9ccda2710acade256", "9924a7c8587336bfb118024db8674a14"},
    {10, "feffe9928665731c6d6a8f9467308308feffe9928665731c", "cafebabefacedbaddecaf888", "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b39", "feedfacedeadbeeffeedfacedeadbeefabaddad2", "3980ca0b3c00e841eb06fac4872a2757859e1ceaa6efd984628593b40ca1e19c7d773d00c144c525ac619d18c84a3f4718e2448b2fe324d9ccda2710", "2519498e80f1478f37ba55bd6d27618c"},
    {13, "0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000", "", "", "", "530f8afbc74536b9a963b4f1c4cb738b"},
    {14, "0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000", "00000000000000000000000000000000", "", "cea7403d4d606b6e074ec5d3baf39d18", "d0d1c8a799996bf0265b98b5d48ab919"},
    {15, "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888", "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255", "", "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad", "b094dac5d93471bdec1a502270e3cc6c"},
    {16, "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888", "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b39", "feedfacedeadbeeffeedfacedeadbeefabaddad2", "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662", "76fc6ece0f4e1768cddf8853bb2d551b"},
};

TARN_TEST_EACH_TIER(AesGcm, SpecificationCasesInEveryFormAndTier, aead_tiers(), t)
{
    force_aead f(t);
    for (const auto& c : spec_cases) {
        SCOPED_TRACE(std::string(t.name()) + " case " + std::to_string(c.number));
        // The additional data comes before the plaintext here, unlike in gcm_case. Both are byte
        // strings, so the compiler would accept a swap.
        const gcm_vector v{unhex(c.key), unhex(c.iv), unhex(c.aad), unhex(c.pt), unhex(c.ct),
                           unhex(c.tag)};
        check_gcm_vector(v);
    }
}

// With no data and no additional data, GHASH sees only a zero length block and yields 0. The tag
// is then the encrypted first counter block alone, which separates a fault in the mask from one in
// the hash.
TEST(AesGcm, EmptyMessageTagIsEncryptedJ0)
{
    const bytes key = unhex("feffe9928665731c6d6a8f9467308308");
    const bytes iv = unhex("cafebabefacedbaddecaf888");
    uint8_t j0[16], e_j0[16];
    memcpy(j0, iv.data(), 12);
    // For a 96-bit nonce, J0 is the nonce followed by the 32-bit big-endian number 1; message
    // blocks start at counter 2.
    store_be32_bytes(j0 + 12, 1);
    aes_key_schedule ks;
    aes128_set_encrypt_key(&ks, key.data());
    aes_encrypt_block(&ks, j0, e_j0);
    uint8_t out[16];
    // Null pointers are passed together with zero lengths, so this also covers a call without any
    // input buffers.
    ASSERT_TRUE(aes128_gcm_96_128_seal(key.data(), iv.data(), nullptr, 0, nullptr, 0, out));
    EXPECT_EQ(hex(e_j0, 16), hex(out, 16));
}

// ---- CAVP ----

struct cavp_gcm {
    // Position of the Count line in the file, so that a failing record can be found.
    size_t line;
    uint32_t iv_bits, tag_bits;
    bytes key, iv, pt, aad, ct, tag;
};

// The encryption records of a CAVP GCM file; unknown fields fail.
std::vector<cavp_gcm> read_cavp_gcm(const std::string& path)
{
    std::ifstream f = tarn_test::open_vector_file(path);
    std::vector<cavp_gcm> out;
    std::string line;
    size_t n = 0;
    // Set by the section headers and kept until the next one; each record copies the values in
    // force at its Count line.
    uint32_t iv_bits = 0, tag_bits = 0;
    cavp_gcm cur{};
    int fields = 0;
    // Returns the text after the equals sign without surrounding spaces. For a field with nothing
    // after it both searches find no character, the erases clear the string, and the result is
    // empty, not an error.
    auto value = [](const std::string& l) {
        size_t eq = l.find('=');
        std::string v = l.substr(eq + 1);
        v.erase(0, v.find_first_not_of(' '));
        v.erase(v.find_last_not_of(" \r") + 1);
        return v;
    };
    while (std::getline(f, line)) {
        n++;
        // Files with CRLF line ends leave the carriage return after getline; an otherwise blank
        // line would not count as empty with it.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        // A header such as "[IVlen = 96]" loses its closing bracket and yields 96. Headers other
        // than the two lengths are skipped.
        if (line[0] == '[') {
            if (line.rfind("[IVlen", 0) == 0)
                iv_bits = uint32_t(std::stoul(value(line.substr(0, line.size() - 1))));
            else if (line.rfind("[Taglen", 0) == 0)
                tag_bits = uint32_t(std::stoul(value(line.substr(0, line.size() - 1))));
            continue;
        }
        const std::string name = line.substr(0, line.find(' '));
        const std::string v = value(line);
        // Starts a new record and drops what the previous one held. Count itself is then counted
        // as field 1 by the increment at the end of the loop.
        if (name == "Count") {
            cur = cavp_gcm{};
            cur.line = n;
            cur.iv_bits = iv_bits;
            cur.tag_bits = tag_bits;
            fields = 0;
        } else if (name == "Key") {
            cur.key = unhex(v);
        } else if (name == "IV") {
            cur.iv = unhex(v);
        } else if (name == "PT") {
            cur.pt = unhex(v);
        } else if (name == "AAD") {
            cur.aad = unhex(v);
        } else if (name == "CT") {
            cur.ct = unhex(v);
        } else if (name == "Tag") {
            cur.tag = unhex(v);
        } else {
            ADD_FAILURE() << path << ":" << n << ": unknown field " << name;
            continue;
        }
        // Count, Key, IV, PT, AAD, CT and Tag make seven, so the record is stored when the last of
        // them arrives, in whatever order they follow Count. A record short of a field is not
        // stored.
        if (++fields == 7)
            out.push_back(cur);
    }
    return out;
}

TARN_TEST_EACH_TIER(AesGcm, CavpEncryptExtIvFilesOnEveryAesTier, aes_tiers(), t)
{
    const std::string dir = tarn_test::vectors_path("cavp/aes");
    std::vector<std::pair<std::string, cavp_gcm>> records;
    for (const char* file : {"gcmEncryptExtIV128.rsp", "gcmEncryptExtIV192.rsp",
                             "gcmEncryptExtIV256.rsp"}) {
        const auto in_file = read_cavp_gcm(dir + "/" + file);
        // Keeps the test from passing on an empty or misread file, since a loop over no records
        // would report success.
        ASSERT_GT(in_file.size(), 1000u) << file;
        for (const auto& r : in_file)
            if (r.iv_bits == 96)  // the mode takes 96-bit nonces only
                records.emplace_back(file, r);
    }
    EXPECT_GT(records.size(), 3000u);
    // Taken after the files are read and held to the end, so that all records of this run use the
    // one tier.
    force_aes guard(t.tier);
    for (const auto& [file, r] : records) {
        SCOPED_TRACE(std::string(t.name()) + " " + file + ":" + std::to_string(r.line));
        // The header's length in bits must agree with the tag read: 104 bits is 13 bytes.
        // Otherwise records and headers have got out of step.
        ASSERT_EQ(r.tag_bits / 8, r.tag.size());
        // The order is that of gcm_vector, with additional data before plaintext; cavp_gcm stores
        // them the other way round.
        check_gcm_vector({r.key, r.iv, r.aad, r.pt, r.ct, r.tag});
    }
}

// ---- the bulk operations ----

TEST(AesGcm, BulkOperationContract)
{
    std::mt19937 rng(17);
    const bytes key = random_bytes(rng, 16);
    aes_gcm_key ctx;
    aes128_gcm_set_key(&ctx, key.data());
    using bulk = aes_gcm_blocks_fn;
    // The portable functions are called directly and the slots through whichever tier is selected.
    // The decrypt flag only decides which buffer the expected GHASH covers.
    struct {
        const char* name;
        bulk* fn;
        bool decrypt;
    } ops[] = {{"encrypt generic", aes_gcm_encrypt_blocks_generic, false},
               {"decrypt generic", aes_gcm_decrypt_blocks_generic, true},
               {"encrypt slot", aes_gcm_encrypt_blocks, false},
               {"decrypt slot", aes_gcm_decrypt_blocks, true}};
    for (const auto& op : ops) {
        // Chosen around 8 and 16 to reach full groups, one block less and one more; 40 is five
        // groups of 8.
        for (uint32_t n : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 40u}) {
            SCOPED_TRACE(std::string(op.name) + " " + std::to_string(n));
            const bytes in = random_bytes(rng, 16 * size_t(n));
            aes_counter_block c;
            memcpy(c.high, "\x01\x02\x03\x04\x05\x06\x07\x08", 8);
            // Sixteen steps below a carry out of the low 32 bits, so longer runs cross it and the
            // operation must add over 64 bits. GCM itself does not get there: 2^36 - 32 bytes are
            // 2^32 - 2 blocks, with counters 2 to 2^32 - 1.
            c.low = 0x0A0B0C0DFFFFFFF0ull;
            const aes_counter_block start = c;
            ghash_state gh;
            ghash_start(&gh, &ctx.ghash);
            for (bool in_place : {false, true}) {
                bytes out = in_place ? in : bytes(in.size());
                uint8_t next[16];
                // The call advances both the counter and the hash, so each run restores them;
                // otherwise the in-place run would use different keystream.
                c = start;
                ghash_start(&gh, &ctx.ghash);
                op.fn(&ctx.schedule, &gh, &c, in_place ? out.data() : in.data(), out.data(), n, next);
                // Keystream of counters low .. low + n - 1, then the next one.
                for (uint32_t i = 0; i <= n; i++) {
                    uint8_t block[16], ks[16];
                    // The counter block is the 8 high bytes as they stand, followed by low in
                    // big-endian order.
                    memcpy(block, start.high, 8);
                    const uint64_t low = start.low + i;
                    for (int j = 0; j < 8; j++)
                        block[8 + j] = uint8_t(low >> (56 - 8 * j));
                    aes_encrypt_block(&ctx.schedule, block, ks);
                    // The block after the last one used is returned in next, as plain keystream
                    // without any data mixed in.
                    if (i == n) {
                        EXPECT_EQ(hex(ks, 16), hex(next, 16));
                        break;
                    }
                    // Encryption and decryption are the same XOR with the keystream, so one
                    // expected value serves both directions.
                    for (int j = 0; j < 16; j++)
                        ks[j] ^= in[16 * i + j];
                    ASSERT_EQ(hex(ks, 16), hex(out.data() + 16 * i, 16)) << i;
                }
                // Advanced by n, not n + 1: the keystream in next belongs to a counter that has
                // not been consumed yet.
                EXPECT_EQ(start.low + n, c.low);
                // H is the encrypted zero block, computed here with a schedule of its own, so the
                // expected hash does not depend on the key table in ctx.
                uint8_t h[16], y[16];
                aes_key_schedule ks;
                aes128_set_encrypt_key(&ks, key.data());
                memset(h, 0, 16);
                aes_encrypt_block(&ks, h, h);
                ghash_finish(&gh, y);
                // GHASH runs over the ciphertext, which is the input when decrypting and the
                // output when encrypting. In place, in is still intact because out is a copy of
                // it.
                EXPECT_EQ(hex(ref_ghash(h, op.decrypt ? in : out)), hex(y, 16));
            }
        }
    }
    aes_gcm_wipe(&ctx);
}

// ---- Wycheproof ----

TARN_TEST_EACH_TIER(AesGcm, WycheproofOnEveryAesTier, aes_tiers(), t)
{
    const std::string dir = tarn_test::vectors_path("wycheproof");
    const auto doc = tarn_test::read_json(dir + "/aes_gcm_test.json");
    force_aes guard(t.tier);
    size_t run = 0, other_nonce = 0;
    for (const auto& group : doc["testGroups"]) {
        // The nonce size is a property of the group, so its tests are either all run or all
        // counted as not offered.
        const bool nonce96 = group["ivSize"].get<int>() == 96;
        for (const auto& tc : group["tests"]) {
            const wycheproof_aead_case c = read_aead_case(tc);
            if (!nonce96) {
                other_nonce++;  // only 96-bit nonces are offered
                continue;
            }
            SCOPED_TRACE(std::string(t.name()) + " tcId " + std::to_string(c.id));
            const bytes &key = c.key, &iv = c.iv, &aad = c.aad, &msg = c.msg, &ct = c.ct,
                        &tag = c.tag;
            const std::string& result = c.result;
            ASSERT_EQ(16u, tag.size());
            if (result == "valid") {
                check_gcm_vector({key, iv, aad, msg, ct, tag});
            } else {
                // Only "valid" and "invalid" are expected for this mode; a third kind of result
                // stops the test instead of passing unseen.
                ASSERT_EQ("invalid", result);
                bytes sealed = cat(ct, tag);
                // Filled with 0xEE so that zeros afterwards can only come from the failed open
                // clearing the buffer.
                bytes out(ct.size(), 0xEE);
                // Cleared first, so the EBADMSG below was set by this call and not left over from
                // an earlier case.
                errno = 0;
                EXPECT_FALSE(gcm_open_raw(key, iv, aad, sealed, out.data(), 16));
                EXPECT_EQ(EBADMSG, errno);
                EXPECT_TRUE(all_zero(out.data(), out.size()));
            }
            run++;
        }
    }
    EXPECT_GT(run, 100u);
    std::cout << t.name() << ": " << run << " cases run, " << other_nonce
              << " with other nonce sizes not offered\n";
}

// ---- streaming ----

TEST(AesGcm, EverySplitGivesTheOneCallResult)
{
    std::mt19937 rng(7);
    const bytes key = random_bytes(rng, 32), nonce = random_bytes(rng, 12);
    // One key context serves all lengths and splits below; a streaming call that altered it would
    // spoil the cases that follow.
    aes_gcm_key ctx;
    aes256_gcm_set_key(&ctx, key.data());
    for (size_t aad_len : {0u, 1u, 15u, 16u, 17u}) {
        const bytes aad = random_bytes(rng, aad_len);
        for (size_t len : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 33u, 100u, 300u}) {
            const bytes msg = random_bytes(rng, len);
            bytes sealed(len + 16);
            // The one-call result is the reference for each split of this message and also
            // supplies the ciphertext and tag to decrypt.
            ASSERT_TRUE(aes_gcm_96_128_seal_ctx(&ctx, nonce.data(), aad.data(), uint32_t(aad_len),
                                                msg.data(), uint32_t(len), sealed.data()));
            for (uint32_t piece : {1u, 15u, 16u, 17u, 31u, 32u, 33u, 0u}) {
                SCOPED_TRACE("aad " + std::to_string(aad_len) + " len " + std::to_string(len) +
                             " piece " + std::to_string(piece));
                // piece 0: random mixture of sizes.
                std::vector<size_t> pieces = split(rng, len, piece);
                // Encrypt in place and in separate buffers.
                for (bool in_place : {false, true}) {
                    // In place, ct starts as a copy of the message and src points into it, so each
                    // update reads and writes the same bytes.
                    bytes ct = in_place ? msg : bytes(len);
                    const uint8_t* src = in_place ? ct.data() : msg.data();
                    aes_gcm_state st;
                    aes_gcm_start(&st, &ctx, nonce.data(), aad.data(), uint32_t(aad_len));
                    size_t at = 0;
                    for (size_t p : pieces) {
                        // No update may depend on where a block begins: with pieces of 15, the
                        // second call uses the last keystream byte of block 0 and 14 bytes of
                        // block 1.
                        aes_gcm_encrypt_update(&st, src + at, ct.data() + at, uint32_t(p));
                        at += p;
                    }
                    uint8_t tag[16];
                    aes_gcm_96_128_encrypt_finish(&st, tag);
                    EXPECT_EQ(hex(sealed), hex(cat(ct, bytes(tag, tag + 16))));
                    // Finish ends the state: the key pointer, the tag mask and the unused
                    // keystream are gone, and another message needs aes_gcm_start, as the
                    // decryption below does.
                    EXPECT_EQ(nullptr, st.gcm_key);
                    EXPECT_TRUE(all_zero(st.tag_mask, 16));
                    EXPECT_TRUE(all_zero(st.keystream, 16));
                    // Decrypt the same way.
                    bytes pt = in_place ? bytes(sealed.begin(), sealed.begin() + long(len)) : bytes(len);
                    const uint8_t* csrc = in_place ? pt.data() : sealed.data();
                    aes_gcm_start(&st, &ctx, nonce.data(), aad.data(), uint32_t(aad_len));
                    at = 0;
                    for (size_t p : pieces) {
                        aes_gcm_decrypt_update(&st, csrc + at, pt.data() + at, uint32_t(p));
                        at += p;
                    }
                    // Streaming decryption hands out plaintext before it is verified; only this
                    // result tells whether it may be used.
                    EXPECT_TRUE(aes_gcm_96_128_decrypt_finish(&st, sealed.data() + len));
                    EXPECT_EQ(hex(msg), hex(pt));
                }
            }
        }
    }
    aes_gcm_wipe(&ctx);
}

// The tag length does not enter the computation in GCM, so a 12-byte or 8-byte tag is the start of
// the 16-byte one and the ciphertext is unchanged.
TEST(AesGcm, ShortTagsArePrefixes)
{
    std::mt19937 rng(12);
    for (size_t klen : {16u, 24u, 32u}) {
        const bytes key = random_bytes(rng, klen), nonce = random_bytes(rng, 12);
        const bytes aad = random_bytes(rng, 20), msg = random_bytes(rng, 77);
        bytes s16(msg.size() + 16), s12(msg.size() + 12), s8(msg.size() + 8);
        ASSERT_TRUE(gcm_seal_raw(key, nonce, aad, msg, s16.data(), 16));
        ASSERT_TRUE(gcm_seal_raw(key, nonce, aad, msg, s12.data(), 12));
        ASSERT_TRUE(gcm_seal_raw(key, nonce, aad, msg, s8.data(), 8));
        // Dropping 4 of 16 tag bytes leaves 12, so the strings are equal only if ciphertext and
        // tag prefix both are.
        EXPECT_EQ(hex(bytes(s16.begin(), s16.end() - 4)), hex(s12));
        EXPECT_EQ(hex(bytes(s16.begin(), s16.end() - 8)), hex(s8));
        for (uint32_t tag_len : {16u, 12u, 8u}) {
            const bytes& sealed = tag_len == 16 ? s16 : tag_len == 12 ? s12 : s8;
            bytes pt(msg.size());
            EXPECT_TRUE(gcm_open_raw(key, nonce, aad, sealed, pt.data(), tag_len));
            EXPECT_EQ(msg, pt);
        }
    }
}

TEST(AesGcm, VerifyTagComparesExactlyTheGivenLength)
{
    std::mt19937 rng(3);
    const bytes key = random_bytes(rng, 16), nonce = random_bytes(rng, 12), msg = random_bytes(rng, 40);
    aes_gcm_key ctx;
    aes128_gcm_set_key(&ctx, key.data());
    bytes sealed(msg.size() + 16);
    ASSERT_TRUE(aes_gcm_96_128_seal_ctx(&ctx, nonce.data(), nullptr, 0, msg.data(), 40, sealed.data()));
    const uint8_t* tag = sealed.data() + 40;
    // Decrypts the message anew for each check, so that no result depends on what an earlier
    // verification left in the state. errno is cleared just before the call under test.
    auto verify = [&](const uint8_t* expected, uint32_t len) {
        aes_gcm_state st;
        bytes pt(40);
        aes_gcm_start(&st, &ctx, nonce.data(), nullptr, 0);
        aes_gcm_decrypt_update(&st, sealed.data(), pt.data(), 40);
        errno = 0;
        return aes_gcm_verify_tag(&st, expected, len);
    };
    for (uint32_t len = 1; len <= 16; len++) {
        // An expected tag of exactly len bytes, at the end of its own buffer
        // (AddressSanitizer reports a read past it).
        std::vector<uint8_t> exact(tag, tag + len);
        EXPECT_TRUE(verify(exact.data(), len)) << len;
        // Changes the last byte compared, which a comparison stopping one byte early would miss.
        exact[len - 1] ^= 1;
        EXPECT_FALSE(verify(exact.data(), len)) << len;
        EXPECT_EQ(EBADMSG, errno);
    }
    // Lengths outside 1 to 16 are caller errors and give EINVAL, not the EBADMSG of a wrong tag. A
    // length of 0 must not succeed by comparing nothing, and 17 would read past the 16 tag bytes
    // in sealed.
    EXPECT_FALSE(verify(tag, 0));
    EXPECT_EQ(EINVAL, errno);
    EXPECT_FALSE(verify(tag, 17));
    EXPECT_EQ(EINVAL, errno);
    // The finish-with-length form writes exactly len bytes.
    for (uint32_t len : {0u, 4u, 13u, 16u}) {
        aes_gcm_state st;
        bytes ct(40);
        aes_gcm_start(&st, &ctx, nonce.data(), nullptr, 0);
        aes_gcm_encrypt_update(&st, msg.data(), ct.data(), 40);
        // Longer than the largest tag, so that out[len] is still inside the array when len is 16.
        uint8_t out[20];
        memset(out, 0xEE, sizeof out);
        aes_gcm_finish_tag(&st, out, len);
        EXPECT_EQ(hex(tag, len), hex(out, len));
        // The byte just after the tag keeps its marker; with len = 0 this shows that nothing was
        // written.
        EXPECT_EQ(0xEE, out[len]);
    }
    aes_gcm_wipe(&ctx);
}

TEST(AesGcm, NonceWithAllOnesCounterBytes)
{
    // Nonce bytes 8-11 stay; the block counter in the last four bytes runs on.
    std::mt19937 rng(4);
    // The four 0xFF bytes sit directly above the counter. The 1000-byte message takes counters 2
    // to 64, and an increment applied to the wrong word would carry into the nonce and differ from
    // OpenSSL.
    bytes key = random_bytes(rng, 16), nonce = unhex("0102030405060708ffffffff");
    const bytes msg = random_bytes(rng, 1000), aad = random_bytes(rng, 5);
    bytes ours(msg.size() + 16);
    ASSERT_TRUE(gcm_seal_raw(key, nonce, aad, msg, ours.data(), 16));
    EXPECT_EQ(hex(evp_gcm_seal(key, nonce, aad, msg)), hex(ours));
}

TEST(AesGcm, OpenRefusesShortInputWithoutWriting)
{
    const bytes key(16, 7), nonce(12, 9);
    for (uint32_t tag_len : {16u, 12u, 8u}) {
        // An empty message seals to the tag alone, so this is the shortest input that can be
        // opened.
        bytes sealed(tag_len);
        ASSERT_TRUE(gcm_seal_raw(key, nonce, {}, {}, sealed.data(), tag_len));
        uint8_t out[1] = {0xEE};
        EXPECT_TRUE(gcm_open_raw(key, nonce, {}, sealed, out, tag_len));
        EXPECT_EQ(0xEE, out[0]);
        // One byte less than a tag. Subtracting the tag length would wrap around to a huge message
        // length, so the length has to be checked first.
        bytes shorter(sealed.begin(), sealed.end() - 1);
        errno = 0;
        EXPECT_FALSE(gcm_open_raw(key, nonce, {}, shorter, out, tag_len));
        // EINVAL separates input that cannot be a sealed message from a failed tag, which gives
        // EBADMSG.
        EXPECT_EQ(EINVAL, errno);
        EXPECT_EQ(0xEE, out[0]);
        // Also through the prepared-context forms.
        aes_gcm_key ctx;
        aes128_gcm_set_key(&ctx, key.data());
        // The 8-byte form gets 7 bytes and the 16-byte form none: each is below its own tag
        // length.
        EXPECT_FALSE(aes_gcm_96_64_open_ctx(&ctx, nonce.data(), nullptr, 0, sealed.data(), 7, out));
        EXPECT_FALSE(aes_gcm_96_128_open_ctx(&ctx, nonce.data(), nullptr, 0, sealed.data(), 0, out));
        EXPECT_EQ(0xEE, out[0]);
        aes_gcm_wipe(&ctx);
    }
}

TEST(AesGcm, FailedOpenLeavesNoPlaintext)
{
    std::mt19937 rng(5);
    for (uint32_t tag_len : {16u, 12u, 8u}) {
        const bytes key = random_bytes(rng, 24), nonce = random_bytes(rng, 12);
        const bytes aad = random_bytes(rng, 9), msg = random_bytes(rng, 50);
        bytes sealed(msg.size() + tag_len);
        ASSERT_TRUE(gcm_seal_raw(key, nonce, aad, msg, sealed.data(), tag_len));
        // The first and last bit of the ciphertext and of the tag, numbered from the low bit of
        // each byte. For 50 bytes and a 16-byte tag these are bits 0, 399, 400 and 527, in bytes
        // 0, 49, 50 and 65.
        for (size_t bit : {size_t(0), 8 * msg.size() - 1, 8 * msg.size(), 8 * sealed.size() - 1}) {
            bytes bad = sealed;
            bad[bit / 8] ^= uint8_t(1 << (bit % 8));
            bytes out(msg.size(), 0xEE);
            errno = 0;
            EXPECT_FALSE(gcm_open_raw(key, nonce, aad, bad, out.data(), tag_len));
            EXPECT_EQ(EBADMSG, errno);
            EXPECT_TRUE(all_zero(out.data(), out.size()));
            // In place: the buffer is cleared as well.
            EXPECT_FALSE(gcm_open_raw(key, nonce, aad, bad, bad.data(), tag_len));
            // Only the message part is examined; the tag bytes behind it are input and not
            // plaintext.
            EXPECT_TRUE(all_zero(bad.data(), msg.size()));
        }
        bytes bad_aad = aad;
        // Additional data and nonce are not part of the sealed bytes, yet a change in either must
        // make the tag fail.
        bad_aad[3] ^= 0x10;
        bytes out(msg.size());
        EXPECT_FALSE(gcm_open_raw(key, nonce, bad_aad, sealed, out.data(), tag_len));
        bytes bad_nonce = nonce;
        bad_nonce[11] ^= 1;
        EXPECT_FALSE(gcm_open_raw(key, bad_nonce, aad, sealed, out.data(), tag_len));
    }
}

TEST(AesGcm, StreamPastTheMessageLimitIsRefused)
{
    const bytes key(16, 1), nonce(12, 2);
    aes_gcm_key ctx;
    aes128_gcm_set_key(&ctx, key.data());
    uint8_t buf[64] = {0}, tag[16];
    aes_gcm_state st;
    aes_gcm_start(&st, &ctx, nonce.data(), nullptr, 0);
    // One real block first, so that the state is that of a running stream before its length is
    // changed by hand.
    aes_gcm_encrypt_update(&st, buf, buf, 16);
    // As if 2^36 - 48 bytes had gone through: one more block fits, two do not.
    st.message_length = (uint64_t(1) << 36) - 48;
    errno = 0;
    aes_gcm_encrypt_update(&st, buf, buf, 16);
    // The count is now 2^36 - 32, exactly the limit, which is still allowed.
    EXPECT_EQ(0, errno);
    // A single byte more exceeds the limit. The refused call must leave its output alone, so
    // buf[16] keeps its initial zero.
    aes_gcm_encrypt_update(&st, buf, buf + 16, 1);
    EXPECT_EQ(EMSGSIZE, errno);
    EXPECT_EQ(0, buf[16]);
    memset(tag, 0xEE, sizeof tag);
    // The refusal stays with the state: finish gives a zero tag instead of one over a truncated
    // message, and still drops the key pointer.
    aes_gcm_96_128_encrypt_finish(&st, tag);
    EXPECT_TRUE(all_zero(tag, 16));
    EXPECT_EQ(nullptr, st.gcm_key);
    aes_gcm_start(&st, &ctx, nonce.data(), nullptr, 0);
    st.message_length = (uint64_t(1) << 36) - 32;
    // The stream stands exactly at the limit, so one byte is refused. Decryption reports it
    // through the result of finish, with EMSGSIZE telling it apart from a wrong tag.
    aes_gcm_decrypt_update(&st, buf, buf, 1);
    EXPECT_FALSE(aes_gcm_96_128_decrypt_finish(&st, tag));
    EXPECT_EQ(EMSGSIZE, errno);
    aes_gcm_wipe(&ctx);
}

TEST(AesGcm, WipeClearsTheKeyContext)
{
    aes_gcm_key ctx;
    const bytes key(32, 0x3C);
    aes256_gcm_set_key(&ctx, key.data());
    aes_gcm_wipe(&ctx);
    // Both secrets in the context are covered: the round keys and the powers of H, either of which
    // would allow tags to be computed.
    EXPECT_TRUE(all_zero(ctx.schedule.round_keys, sizeof ctx.schedule.round_keys));
    EXPECT_TRUE(all_zero(ctx.ghash.powers, sizeof ctx.ghash.powers));
    EXPECT_EQ(0u, ctx.ghash.power_count);
}

// ---- differential ----

TARN_TEST_EACH_TIER(AesGcm, MatchesOpenSslOnRandomInputs, aead_tiers(), t)
{
    // The seed is fixed, so each tier gets the same inputs and a failing trial number means the
    // same data in each run.
    std::mt19937 rng(2024);
    force_aead f(t);
    for (int trial = 0; trial < 60; trial++) {
        const size_t klen = 16 + 8 * (trial % 3);
        // Trials 0 to 2 are empty messages, one for each key size. Of the rest, each trial
        // divisible by 5 draws up to 65536 bytes and the others fewer than 600.
        const size_t len = trial < 3 ? 0 : (trial % 5 == 0 ? rng() % 65537 : rng() % 600);
        const bytes key = random_bytes(rng, klen), nonce = random_bytes(rng, 12);
        const bytes aad = random_bytes(rng, trial % 4 == 0 ? 0 : rng() % 100);
        const bytes msg = random_bytes(rng, len);
        SCOPED_TRACE(std::string(t.name()) + " trial " + std::to_string(trial));
        bytes ours(len + 16);
        ASSERT_TRUE(gcm_seal_raw(key, nonce, aad, msg, ours.data(), 16));
        const bytes theirs = evp_gcm_seal(key, nonce, aad, msg);
        ASSERT_EQ(hex(theirs), hex(ours));
        bytes back(len);
        // Opens the output of OpenSSL, so the two directions are checked independently of each
        // other.
        EXPECT_TRUE(gcm_open_raw(key, nonce, aad, theirs, back.data(), 16));
        EXPECT_EQ(msg, back);
    }
}

TEST(AesGcm, MatchesPythonAesgcmBothWays)
{
    std::mt19937 rng(99);
    // Only collects requests; the answers are checked when run is called after the loop.
    oracle_batch batch;
    for (int trial = 0; trial < 24; trial++) {
        const size_t klen = 16 + 8 * (trial % 3);
        const bytes key = random_bytes(rng, klen), nonce = random_bytes(rng, 12);
        const bytes aad = random_bytes(rng, rng() % 40);
        // The first two trials fix the extremes, an empty message and 65536 bytes; the others are
        // random below 3000.
        const bytes msg = random_bytes(rng, trial == 0 ? 0 : trial == 1 ? 65536 : rng() % 3000);
        bytes sealed(msg.size() + 16);
        ASSERT_TRUE(gcm_seal_raw(key, nonce, aad, msg, sealed.data(), 16));
        batch.add("gcm_seal " + field(key) + " " + field(nonce) + " " + field(aad) + " " + field(msg),
                  field(sealed));
        // Their seal of a different message, opened by us below.
        const bytes other = random_bytes(rng, msg.size());
        // The callback runs after this iteration's variables are gone, so it captures key, nonce,
        // additional data and message by copy; references would dangle.
        batch.add("gcm_seal " + field(key) + " " + field(nonce) + " " + field(aad) + " " + field(other),
                  "", [=](const std::string& theirs) {
                      // A lone "-" stands for an empty field in the exchange and has to be turned
                      // back before decoding.
                      bytes sealed_by_them = unhex(theirs == "-" ? "" : theirs);
                      bytes pt(other.size());
                      EXPECT_TRUE(gcm_open_raw(key, nonce, aad, sealed_by_them, pt.data(), 16));
                      EXPECT_EQ(other, pt);
                  });
    }
    batch.run();
}

}  // namespace
