// Poly1305: RFC 8439 vectors on every kernel table, OpenSSL's MAC on random
// and extreme inputs, kernels against the portable loop, splits, padding and
// the state after the final.
#include "crypto/cipher/cipher.h"
#include "crypto/cipher/internal.h"
#include "tests/cipher/poly1305_tables.h"
#include "tests/support/cpu.h"
#include "tests/support/cpu_kinds.h"
#include "tests/support/oracle.h"
#include "tests/support/vectors.h"
#include "tests/support/each_tier.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <random>
#include <string.h>

using tarn_test::random_bytes;
using tarn_test::bytes;
using tarn_test::hex;
using tarn_test::unhex;

namespace {

bytes text(const char* s) { return bytes(s, s + strlen(s)); }

std::string mac(const bytes& key, const bytes& msg)
{
    poly1305_state st;
    poly1305_init(&st, key.data());
    poly1305_update(&st, msg.data(), uint32_t(msg.size()));
    uint8_t tag[16];
    poly1305_final(&st, tag);
    return hex(tag, 16);
}

const char* const ietf_text =
    "Any submission to the IETF intended by the Contributor for publication as all or part of "
    "an IETF Internet-Draft or RFC and any statement made within the context of an IETF "
    "activity is considered an \"IETF Contribution\". Such statements include oral statements "
    "in IETF sessions, as well as written and electronic communications made at any time or "
    "place, which are addressed to";

struct poly_rfc_case {
    const char* name;
    std::string key;  // hex, r then s
    bytes msg;
    const char* tag;
};

std::vector<poly_rfc_case> poly_rfc_cases()
{
    const char* r2 = "02000000000000000000000000000000";
    const char* r1 = "01000000000000000000000000000000";
    std::string zero16(32, '0');
    bytes ff16(16, 0xff);
    auto cat = [](std::initializer_list<bytes> parts) {
        bytes out;
        for (const bytes& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    bytes m10 = unhex("e33594d7505e43b900000000000000003394d7505e4379cd0100000000000000"
                      "0000000000000000000000000000000001000000000000000000000000000000");
    const char* r10 = "01000000000000000400000000000000";
    return {
        // Section 2.5.2.
        {"2.5.2", "85d6be7857556d337f4452fe42d506a80103808afb0db2fd4abff6af4149f51b",
         text("Cryptographic Forum Research Group"), "a8061dc1305136c6c22b8baf0c0127a9"},
        // Appendix A.3, test vectors 1 to 11 (5 to 11 reach the reduction edges).
        {"A.3 #1", "0000000000000000000000000000000000000000000000000000000000000000", bytes(64),
         "00000000000000000000000000000000"},
        {"A.3 #2", "0000000000000000000000000000000036e5f6b5c5e06070f0efca96227a863e",
         text(ietf_text), "36e5f6b5c5e06070f0efca96227a863e"},
        {"A.3 #3", "36e5f6b5c5e06070f0efca96227a863e00000000000000000000000000000000",
         text(ietf_text), "f3477e7cd95417af89a6b8794c310cf0"},
        {"A.3 #4", "1c9240a5eb55d38af333888604f6b5f0473917c1402b80099dca5cbc207075c0",
         text("'Twas brillig, and the slithy toves\nDid gyre and gimble in the wabe:\nAll mimsy "
              "were the borogoves,\nAnd the mome raths outgrabe."),
         "4541669a7eaaee61e708dc7cbcc5eb62"},
        {"A.3 #5", std::string(r2) + zero16, ff16, "03000000000000000000000000000000"},
        {"A.3 #6", std::string(r2) + std::string(32, 'f'),
         unhex("02000000000000000000000000000000"), "03000000000000000000000000000000"},
        {"A.3 #7", std::string(r1) + zero16,
         cat({ff16, unhex("f0ffffffffffffffffffffffffffffff"), unhex("11000000000000000000000000000000")}),
         "05000000000000000000000000000000"},
        {"A.3 #8", std::string(r1) + zero16,
         cat({ff16, unhex("fbfefefefefefefefefefefefefefefe"), bytes(16, 0x01)}),
         "00000000000000000000000000000000"},
        {"A.3 #9", std::string(r2) + zero16, unhex("fdffffffffffffffffffffffffffffff"),
         "faffffffffffffffffffffffffffffff"},
        {"A.3 #10", std::string(r10) + zero16, m10, "14000000000000005500000000000000"},
        {"A.3 #11", std::string(r10) + zero16, bytes(m10.begin(), m10.begin() + 48),
         "13000000000000000000000000000000"},
    };
}

}  // namespace

TARN_TEST_EACH_TIER(Poly1305, Rfc8439VectorsOnEveryTable, tarn_test::poly1305_tables, t)
{
    const std::vector<poly_rfc_case> cases = poly_rfc_cases();
    tarn_test::slot_override force(poly1305_table_slot, t.rows);
    for (const poly_rfc_case& c : cases)
        EXPECT_EQ(c.tag, mac(unhex(c.key), c.msg)) << c.name << " on " << t.name;
}

namespace {

struct poly_kernel {
    const char* name;
    poly1305_kernel_fn* fn;
    uint32_t blocks;
    std::initializer_list<cpu_feature> needs;
};
const poly_kernel poly_kernels[] = {
    {"sse2", poly1305_blocks_sse2, 2, {CPU_SSE2}},
    {"avx2", poly1305_blocks_avx2, 4, {CPU_AVX2}},
    {"avx2_pairs", poly1305_blocks_avx2_pairs, 4, {CPU_AVX2}},
    {"avx512", poly1305_blocks_avx512, 8, {CPU_AVX512F}},
    {"avx512_pairs", poly1305_blocks_avx512_pairs, 8, {CPU_AVX512F}},
    {"ifma", poly1305_blocks_ifma, 8, {CPU_AVX512F, CPU_AVX512IFMA}},
};

// The form poly1305_store_h leaves, which the single-block code and the
// other kernels take as input: limbs 1-4 below 2^26, limb 0 below 2^26 + 5.
::testing::AssertionResult in_stored_form(const poly1305_state& st)
{
    bool ok = st.h[0] < (1u << 26) + 5;
    for (int i = 1; i < 5; i++)
        ok = ok && st.h[i] < (1u << 26);
    if (ok)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "limbs " << st.h[0] << " " << st.h[1] << " " << st.h[2] << " "
                                         << st.h[3] << " " << st.h[4];
}

}  // namespace

// Each kernel, called directly on 1..40 groups from a non-zero accumulator,
// leaves the accumulator the portable loop does (compared through the tag),
// both in the stored form.
TARN_TEST_EACH_TIER(Poly1305, KernelsMatchPortableLoop, poly_kernels, k)
{
    std::mt19937 rng(4);
    for (uint32_t groups = 1; groups <= 40; groups++) {
        // All-ones keys and messages push the limbs to their bounds.
        bytes key = groups % 3 ? random_bytes(rng, 32) : bytes(32, 0xff);
        bytes msg = groups % 4 ? random_bytes(rng, 16 * (1 + groups * k.blocks))
                               : bytes(16 * (1 + groups * k.blocks), 0xff);
        poly1305_state a, b;
        poly1305_init(&a, key.data());
        poly1305_blocks_generic(&a, msg.data(), 1);
        b = a;
        poly1305_blocks_generic(&a, msg.data() + 16, groups * k.blocks);
        k.fn(&b, msg.data() + 16, groups);
        EXPECT_TRUE(in_stored_form(a)) << "portable loop, groups " << groups;
        EXPECT_TRUE(in_stored_form(b)) << k.name << " groups " << groups;
        uint8_t ta[16], tb[16];
        poly1305_final(&a, ta);
        poly1305_final(&b, tb);
        ASSERT_EQ(hex(ta, 16), hex(tb, 16)) << k.name << " groups " << groups;
    }
}

// OpenSSL's Poly1305 (EVP_MAC) as the oracle: random keys and messages, and
// the largest clamped r and s with all-ones messages, whose accumulator runs
// at the top of its range, at lengths around the kernels' groups.
TARN_TEST_EACH_TIER(Poly1305, MatchesOpenSslOnEveryTable, tarn_test::poly1305_tables, t)
{
    EVP_MAC* m = TARN_ORACLE_PTR(EVP_MAC_fetch(nullptr, "POLY1305", nullptr));
    EVP_MAC_CTX* c = TARN_ORACLE_PTR(EVP_MAC_CTX_new(m));
    auto check = [&](const bytes& key, const bytes& msg, const std::string& what) {
        uint8_t want[16];
        size_t out_len = 0;
        // A null buffer for an empty message is not handed to the oracle.
        const uint8_t nothing = 0;
        TARN_ORACLE_OK(EVP_MAC_init(c, key.data(), key.size(), nullptr));
        TARN_ORACLE_OK(EVP_MAC_update(c, msg.empty() ? &nothing : msg.data(), msg.size()));
        TARN_ORACLE_OK(EVP_MAC_final(c, want, &out_len, sizeof want));
        ASSERT_EQ(out_len, 16u);
        EXPECT_EQ(hex(want, 16), mac(key, msg)) << t.name << " " << what;
    };
    std::mt19937 rng(8);
    tarn_test::slot_override force(poly1305_table_slot, t.rows);
    for (uint32_t len : {0u, 1u, 15u, 16u, 17u, 63u, 64u, 65u, 127u, 128u, 129u, 255u, 256u, 1000u, 4096u}) {
        check(random_bytes(rng, 32), random_bytes(rng, len), "random, len " + std::to_string(len));
        check(bytes(32, 0xff), bytes(len, 0xff), "all ones, len " + std::to_string(len));
    }
    EVP_MAC_CTX_free(c);
    EVP_MAC_free(m);
}

// With r = 1 the accumulator is the sum of the blocks (each with 2^128
// added) modulo 2^130 - 5, which a 130-bit sum checks whole (a tag keeps
// only 128 bits). A first block 2^128 - k (k = 1..5) and zero blocks after
// it make the fourth block's reduction add 5 to a low half just below
// 2^128, so the carry runs through every word of the portable loop.
TEST(Poly1305, PortableLoopCarriesThroughEveryWord)
{
    using u128 = unsigned __int128;
    const u128 top5 = ~u128(0) - 4;  // 2^128 - 5: p is 3 * 2^128 + top5
    for (uint8_t k = 1; k <= 5; k++) {
        for (uint32_t blocks : {4u, 5u, 8u, 9u, 20u}) {
            SCOPED_TRACE("k " + std::to_string(k) + ", blocks " + std::to_string(blocks));
            bytes msg(16 * size_t(blocks), 0);
            std::fill(msg.begin(), msg.begin() + 16, 0xff);
            msg[0] = uint8_t(0x100 - k);
            // The expected sum as lo + hi 2^128, reduced below p.
            u128 lo = ~u128(0) - (k - 1);
            uint64_t hi = blocks;
            while (hi > 3 || (hi == 3 && lo >= top5)) {
                hi -= 3 + (lo < top5);
                lo -= top5;
            }
            bytes key(32, 0);
            key[0] = 1;
            poly1305_state st;
            poly1305_init(&st, key.data());
            poly1305_blocks_generic(&st, msg.data(), blocks);
            // The state's limbs as lo + hi 2^128, reduced below p.
            const uint32_t* l = st.h;
            u128 got = u128(l[0]) + (u128(l[1]) << 26) + (u128(l[2]) << 52) + (u128(l[3]) << 78);
            const u128 add = u128(l[4] & 0xffffff) << 104;
            uint64_t got_hi = (l[4] >> 24) + (got + add < got);
            got += add;
            while (got_hi > 3 || (got_hi == 3 && got >= top5)) {
                got_hi -= 3 + (got < top5);
                got -= top5;
            }
            EXPECT_EQ(got_hi, hi);
            EXPECT_EQ(uint64_t(got >> 64), uint64_t(lo >> 64));
            EXPECT_EQ(uint64_t(got), uint64_t(lo));
        }
    }
}

// The final reduction on accumulators around p and 2^130 in the forms the
// kernels leave (limb 0 up to 2^26 + 4, limb 1 a little above 2^26 as the
// single-block code leaves it), against the value of the limbs reduced by
// repeated subtraction of p; s of all ones carries through the whole sum.
TEST(Poly1305, FinalReducesAroundP)
{
    using u128 = unsigned __int128;
    const uint32_t m = (1u << 26) - 1;
    const uint32_t cases[][5] = {
        {0, 0, 0, 0, 0},           {m - 5, m, m, m, m},       // p - 1
        {m - 4, m, m, m, m},       {m - 3, m, m, m, m},       // p, p + 1
        {m, m, m, m, m},           {m + 5, m, m, m, m},       // 2^130 - 1, 2^130 + 4
        {m, m + 3, m, m, m},       {5, 0, 0, 0, 1u << 24},    // above 2^130, 2^128 + 5
        {m, m, m, m, (1u << 24) - 1},                         // 2^128 - 1
    };
    for (int with_s = 0; with_s < 2; with_s++) {
        for (const auto& l : cases) {
            bytes key(32, 0);
            if (with_s)
                std::fill(key.begin() + 16, key.end(), 0xff);
            poly1305_state st;
            poly1305_init(&st, key.data());
            memcpy(st.h, l, sizeof st.h);
            // The model: hi 2^128 + lo, minus p while at least p.
            u128 lo = 0;
            uint64_t hi = 0;
            for (int i = 4; i >= 0; i--) {
                // (hi, lo) = (hi, lo) * 2^26 + l[i]
                hi = (hi << 26) | uint64_t(lo >> 102);
                lo = (lo << 26) + l[i];
                hi += lo < l[i];
            }
            const u128 top5 = ~u128(0) - 4;  // p = 3 * 2^128 + top5
            while (hi > 3 || (hi == 3 && lo >= top5)) {
                hi -= 3 + (lo < top5);
                lo -= top5;
            }
            const u128 want = lo + (with_s ? ~u128(0) : 0);
            uint8_t tag[16], want_tag[16];
            for (int i = 0; i < 16; i++)
                want_tag[i] = uint8_t(want >> (8 * i));
            poly1305_final(&st, tag);
            EXPECT_EQ(hex(want_tag, 16), hex(tag, 16))
                << "limbs " << l[0] << " " << l[1] << " " << l[2] << " " << l[3] << " " << l[4] << " s " << with_s;
        }
    }
}

// Lengths 0..2048 (crossing every min_groups threshold), at an odd address,
// in random update splits, give the portable one-call tag on every table.
TARN_TEST_EACH_TIER(Poly1305, TablesAndSplitsMatchPortable, tarn_test::poly1305_tables, t)
{
    std::mt19937 rng(5);
    const bytes key = random_bytes(rng, 32), msg = random_bytes(rng, 2049);
    std::vector<std::string> want(2049);
    {
        tarn_test::slot_override force(poly1305_table_slot, poly1305_portable_table);
        for (uint32_t len = 0; len <= 2048; len++)
            want[len] = mac(key, bytes(msg.begin() + 1, msg.begin() + 1 + len));
    }
    tarn_test::slot_override force(poly1305_table_slot, t.rows);
    for (uint32_t len = 0; len <= 2048; len++) {
        poly1305_state st;
        poly1305_init(&st, key.data());
        uint32_t at = 0;
        while (at < len) {
            // Mostly short pieces, now and then a long one.
            uint32_t n = rng() % 4 ? rng() % 20 : rng() % 1500;
            n = std::min(n, len - at);
            poly1305_update(&st, msg.data() + 1 + at, n);
            at += n;
        }
        uint8_t tag[16];
        poly1305_final(&st, tag);
        ASSERT_EQ(want[len], hex(tag, 16)) << t.name << " len " << len;
    }
}

// Bytes buffered by an earlier call survive a later call that still leaves
// the block short.
TEST(Poly1305, ShortUpdatesAccumulate)
{
    const bytes key = unhex("85d6be7857556d337f4452fe42d506a80103808afb0db2fd4abff6af4149f51b");
    const bytes msg = text("Cryptographic Forum Research Group");
    poly1305_state st;
    poly1305_init(&st, key.data());
    for (uint8_t b : msg)
        poly1305_update(&st, &b, 1);
    uint8_t tag[16];
    poly1305_final(&st, tag);
    EXPECT_EQ("a8061dc1305136c6c22b8baf0c0127a9", hex(tag, 16));
}

TEST(Poly1305, EdgeCases)
{
    std::mt19937 rng(6);
    bytes key = random_bytes(rng, 32), msg = random_bytes(rng, 100);
    // Empty message: tag = s. A key whose r clamps to 0: tag = s for any message.
    EXPECT_EQ(hex(key.data() + 16, 16), mac(key, {}));
    bytes r_zero = key;
    memset(r_zero.data(), 0, 16);
    EXPECT_EQ(hex(key.data() + 16, 16), mac(r_zero, msg));

    // pad16 after 1..15 bytes equals updating with the zeros; after a
    // multiple of 16 it changes nothing.
    for (uint32_t len : {1u, 15u, 16u, 17u, 32u, 47u}) {
        poly1305_state a, b;
        poly1305_init(&a, key.data());
        poly1305_init(&b, key.data());
        poly1305_update(&a, msg.data(), len);
        poly1305_pad16(&a);
        bytes padded(msg.begin(), msg.begin() + len);
        padded.resize((len + 15) / 16 * 16, 0);
        poly1305_update(&b, padded.data(), uint32_t(padded.size()));
        uint8_t ta[16], tb[16];
        poly1305_final(&a, ta);
        poly1305_final(&b, tb);
        EXPECT_EQ(hex(ta, 16), hex(tb, 16)) << "len " << len;
    }

    // The final zeroes the whole state.
    poly1305_state st;
    poly1305_init(&st, key.data());
    poly1305_update(&st, msg.data(), 37);
    uint8_t tag[16];
    poly1305_final(&st, tag);
    poly1305_state zero;
    memset(&zero, 0, sizeof zero);
    EXPECT_EQ(0, memcmp(&st, &zero, sizeof st));
}

// Whole-block messages of 7, 8, 15, 16, 17, 127, 128 and 129 blocks cross
// the min_groups thresholds, 767 to 777 the long-run tables' 96 groups; each
// table agrees with the portable one.
TARN_TEST_EACH_TIER(Poly1305, ThresholdLengths, tarn_test::poly1305_tables, t)
{
    std::mt19937 rng(7);
    const bytes key = random_bytes(rng, 32), msg = random_bytes(rng, 777 * 16);
    for (uint32_t blocks : {7u, 8u, 15u, 16u, 17u, 127u, 128u, 129u, 767u, 768u, 769u, 776u, 777u}) {
        bytes m(msg.begin(), msg.begin() + 16 * blocks);
        std::string want;
        {
            tarn_test::slot_override force(poly1305_table_slot, poly1305_portable_table);
            want = mac(key, m);
        }
        tarn_test::slot_override force(poly1305_table_slot, t.rows);
        EXPECT_EQ(want, mac(key, m)) << "blocks " << blocks;
    }
}

TEST(Poly1305, Selection)
{
    using tarn_test::fake_cpu;
    cpu_info none = fake_cpu({});
    EXPECT_EQ(poly1305_portable_table, poly1305_choose(none));
    cpu_info sse2 = fake_cpu({CPU_SSE2});
    EXPECT_EQ(poly1305_sse2_table, poly1305_choose(sse2));
    cpu_info avx2 = fake_cpu({CPU_SSE2, CPU_AVX, CPU_AVX2});
    EXPECT_EQ(poly1305_avx2_table, poly1305_choose(avx2));
    cpu_info amd = fake_cpu({CPU_SSE2, CPU_AVX, CPU_AVX2}, "AuthenticAMD", 0x17, 0x01);
    EXPECT_EQ(poly1305_avx2_amd_table, poly1305_choose(amd));
    cpu_info no_state = avx2;
    no_state.xcr0 = 0;
    EXPECT_EQ(poly1305_sse2_table, poly1305_choose(no_state));
    cpu_info avx512 = fake_cpu({CPU_SSE2, CPU_AVX, CPU_AVX2, CPU_AVX512F});
    EXPECT_EQ(poly1305_avx512_table, poly1305_choose(avx512));
    cpu_info avx512_amd = fake_cpu({CPU_SSE2, CPU_AVX, CPU_AVX2, CPU_AVX512F}, "AuthenticAMD", 0x1A, 0x02);
    EXPECT_EQ(poly1305_avx512_table, poly1305_choose(avx512_amd));
    cpu_info avx512_no_zmm_state = avx512;
    avx512_no_zmm_state.xcr0 = 0x7;
    EXPECT_EQ(poly1305_avx2_table, poly1305_choose(avx512_no_zmm_state));
    cpu_info ifma = fake_cpu({CPU_SSE2, CPU_AVX, CPU_AVX2, CPU_AVX512F, CPU_AVX512IFMA});
    EXPECT_EQ(poly1305_ifma_table, poly1305_choose(ifma));
    // The kinds measured send a single group to the portable loop; Rocket
    // Lake, the model number of the Xeon guest without its AVX512-FP16, and
    // Zen 4 keep the one-group row.
    const struct {
        const char* what;
        cpu_info ci;
        const poly1305_kernel_row* want;
    } kinds[] = {
        {"Sapphire Rapids class guest (0xA7)", tarn_test::sapphire_rapids_cpu(), poly1305_ifma_two_table},
        {"Sapphire Rapids (0x8F)", tarn_test::sapphire_rapids_cpu(0x8F), poly1305_ifma_two_table},
        {"Zen 5", tarn_test::zen5_cpu(), poly1305_ifma_two_table},
        {"Rocket Lake", tarn_test::rocket_lake_cpu(), poly1305_ifma_table},
        {"Zen 4", tarn_test::avx512_cpu("AuthenticAMD", 0x19, 0x61), poly1305_ifma_table},
        // Where 512-bit work costs clock the wide kernels wait for long runs.
        {"Skylake-SP (6/0x55)", tarn_test::skylake_sp_cpu(), poly1305_avx512_long_table},
        {"Ice Lake (6/0x6A, IFMA)", tarn_test::ice_lake_sp_cpu(), poly1305_ifma_long_table},
        {"Tiger Lake (6/0x8C, IFMA)", tarn_test::avx512_cpu("GenuineIntel", 6, 0x8C), poly1305_ifma_long_table},
        {"Cascade Lake without AVX2 (made up)",
         fake_cpu({CPU_SSE2, CPU_AVX512F, CPU_AVX512IFMA}, "GenuineIntel", 6, 0x55), poly1305_ifma_table},
    };
    for (const auto& k : kinds)
        EXPECT_EQ(poly1305_choose(k.ci), k.want) << k.what;
    cpu_info ifma_no_zmm_state = ifma;
    ifma_no_zmm_state.xcr0 = 0x7;
    EXPECT_EQ(poly1305_avx2_table, poly1305_choose(ifma_no_zmm_state));
}
