#include "tests/hash/hash_util.h"
#include "tests/hash/sha512_tiers.h"
#include "tests/support/cpu.h"
#include "tests/support/cpu_kinds.h"
#include "tests/support/each_tier.h"
#include "tests/support/sanitizer.h"
#include "tests/support/stack_search.h"
#include "tests/support/vector_registers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <openssl/evp.h>
#include <random>
#include <vector>

using namespace hash_test;

namespace {

// One row per block function: a SHA-256 row (wide false) tests SHA-224 and
// SHA-256 with its function, a SHA-512 row SHA-384 and SHA-512; the other
// slot stays portable.
struct sha2_tier {
    const char* name;
    bool wide;
    sha256_compress_fn* narrow_fn;
    sha512_compress_fn* wide_fn;
    std::initializer_list<cpu_feature> needs;
};

const sha2_tier sha2_tiers[] = {
    {"sha256_generic", false, sha256_compress_generic, sha512_compress_generic, {}},
    {"sha256_shani", false, sha256_compress_shani, sha512_compress_generic, {CPU_SHA, CPU_SSSE3, CPU_SSE41}},
    {"sha256_shani_avx", false, sha256_compress_shani_avx, sha512_compress_generic,
     {CPU_SHA, CPU_SSSE3, CPU_SSE41, CPU_AVX}},
    {"sha256_avx2", false, sha256_compress_avx2, sha512_compress_generic, {CPU_AVX2, CPU_BMI1, CPU_BMI2}},
    {"sha256_avx512vl", false, sha256_compress_avx512vl, sha512_compress_generic,
     {CPU_AVX2, CPU_BMI1, CPU_BMI2, CPU_AVX512F, CPU_AVX512VL}},
    {"sha256_ssse3", false, sha256_compress_ssse3, sha512_compress_generic, {CPU_SSSE3}},
    {"sha256_avx", false, sha256_compress_avx, sha512_compress_generic, {CPU_SSSE3, CPU_AVX}},
    {"sha512_generic", true, sha256_compress_generic, sha512_compress_generic, {}},
    {"sha512_sse2", true, sha256_compress_generic, sha512_compress_sse2, {CPU_SSE2}},
    {"sha512_avx2", true, sha256_compress_generic, sha512_compress_avx2, {CPU_AVX2, CPU_BMI2}},
    {"sha512_avx512", true, sha256_compress_generic, sha512_compress_avx512,
     {CPU_AVX2, CPU_BMI2, CPU_AVX512F, CPU_AVX512VL}},
    {"sha512_compact", true, sha256_compress_generic, sha512_compress_compact,
     {CPU_BMI2, CPU_AVX512F, CPU_AVX512VL}},
};

// Holds both block slots at a row's functions.
class force_sha2 {
public:
    explicit force_sha2(const sha2_tier& t)
        : narrow_(sha256_compress_slot, t.narrow_fn), wide_(sha512_compress_slot, t.wide_fn)
    {
    }

private:
    tarn_test::slot_override<sha256_compress_fn> narrow_;
    tarn_test::slot_override<sha512_compress_fn> wide_;
};

}  // namespace

TARN_TEST_EACH_TIER(Sha2, CavpFilesOnEveryVariant, sha2_tiers, t)
{
    force_sha2 f(t);
    const std::string dir = tarn_test::vectors_path("cavp");
    if (!t.wide) {
        for (const char* name : {"SHA224ShortMsg.rsp", "SHA224LongMsg.rsp"})
            check_cavp(HASH_SHA224, dir, name);
        for (const char* name : {"SHA256ShortMsg.rsp", "SHA256LongMsg.rsp"})
            check_cavp(HASH_SHA256, dir, name);
    } else {
        for (const char* name : {"SHA384ShortMsg.rsp", "SHA384LongMsg.rsp"})
            check_cavp(HASH_SHA384, dir, name);
        for (const char* name : {"SHA512ShortMsg.rsp", "SHA512LongMsg.rsp"})
            check_cavp(HASH_SHA512, dir, name);
    }
}

// FIPS 180-4 example messages (NIST's published examples).
TARN_TEST_EACH_TIER(Sha2, FipsExamples, sha2_tiers, t)
{
    force_sha2 f(t);
    const char* two_block = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    const char* four_block =
        "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqr"
        "lmnopqrsmnopqrstnopqrstu";
    struct {
        hash_id id;
        const char* msg;
        const char* md;
    } cases[] = {
        {HASH_SHA224, "abc", "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
        {HASH_SHA224, two_block, "75388b16512776cc5dba5da1fd890150b0c6455cb4f58b1952522525"},
        {HASH_SHA256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {HASH_SHA256, two_block, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {HASH_SHA256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {HASH_SHA384, "abc",
         "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
        {HASH_SHA384, four_block,
         "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039"},
        {HASH_SHA512, "abc",
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
         "454d4423643ce80e2a9ac94fa54ca49f"},
        {HASH_SHA512, four_block,
         "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433a"
         "c7d329eeb6dd26545e96e55b874be909"},
    };
    for (const auto& c : cases) {
        // A row's block function serves only its own half of the family.
        if ((c.id >= HASH_SHA384) != t.wide)
            continue;
        size_t len = strlen(c.msg);
        EXPECT_EQ(digest_hex(c.id, c.msg, len), c.md) << hash_name(c.id) << " " << c.msg;
        for (size_t piece = 1; piece <= 260; ++piece)
            ASSERT_EQ(streamed_hex(c.id, reinterpret_cast<const uint8_t*>(c.msg), len, piece), c.md)
                << hash_name(c.id) << " piece " << piece;
    }
}

TARN_TEST_EACH_TIER(Sha2, MillionA, sha2_tiers, t)
{
    force_sha2 f(t);
    std::vector<uint8_t> a(1000000, 'a');
    if (!t.wide)
        EXPECT_EQ(digest_hex(HASH_SHA256, a.data(), a.size()),
                  "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    else
        EXPECT_EQ(digest_hex(HASH_SHA512, a.data(), a.size()),
                  "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973eb"
                  "de0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b");
}

// Lengths around the padding boundaries: the length field fits after 55 (111)
// bytes, not after 56 (112); a whole block is followed by a padding block.
// Digests from Python's hashlib over pattern(n) (tests/gen/md_padding_digests.py).
TARN_TEST_EACH_TIER(Sha2, PaddingBoundaries, sha2_tiers, t)
{
    force_sha2 f(t);
    struct {
        hash_id id;
        size_t len;
        const char* md;
    } cases[] = {
        {HASH_SHA224, 55, "703a7d6e61c83903b5db54ddf6dda2268211b47c90bbdac2ed306d8a"},
        {HASH_SHA224, 56, "850fef35478d7a94a417713dbded4a39c18be2b40e6f20f47066d306"},
        {HASH_SHA224, 63, "246a939bfdd1eedb1ad51b53a250d197b5752aab09580b7f1df50df7"},
        {HASH_SHA224, 64, "e480c1c21ffd3f109fc0cde0daf967c748932b64f8e259d98db17420"},
        {HASH_SHA224, 65, "574507bf89b5d3a0b5dcf4a684a645f27f058f3b11fde279d5b0e462"},
        {HASH_SHA256, 55, "e7313d333c272e639f790978283f9eb392e843d0f29b7016828bb1daa4aac70b"},
        {HASH_SHA256, 56, "4324d65f3c103567f5589c710bc08f8523f929a9272e3af36fc968e52abc6c27"},
        {HASH_SHA256, 63, "81c80242132f230c3bd41b3e63bbcff16107339549214a99614ff26664625055"},
        {HASH_SHA256, 64, "39e3d7b6b5d075d37d053ad89b24b41bef4f3c29760c84447cab3f3be1882241"},
        {HASH_SHA256, 65, "aacca6ff74fdbb296d165a45cecfa04e5127bc008770fbbdd48006f2d2fae95e"},
        {HASH_SHA384, 111, "341388a9dc2275074e90cf394323761919761c805fd9e370977c9966a0e8c81a52135f02577670b0071638a4a26dbc31"},
        {HASH_SHA384, 112, "619cc5d06138526d70659eccf602d197e63e1050e22039a7feb40a30a5b2b08fb03729e291df12f8c576e6f1cd8af22a"},
        {HASH_SHA384, 127, "f8234ab81f5f9641c656680825a9bbb3c2616bcc80b65d5e479a4d96742e1b8742330c9e8256ef5f03caa932487044ca"},
        {HASH_SHA384, 128, "e8480e9c4dd90f88104a79cbaccec48edbd798a142b4f241d726dc252f1502350e824c7d18dadd59d7d716919fb8f9bf"},
        {HASH_SHA384, 129, "430173387764874661acba1e914e50f6d0fbac534809e859b1da4396fad3d5f24c25c6a2d02486d8fbda3994713d981a"},
        {HASH_SHA512, 111, "68cffa6d0d76f309c9ce0d35280939f8e25990c43b7b086ccdf709be35b07d4ddba599541ff2b1c19d34ea49aeafb9659adb7ac3c0b078bb30a22d57fc6687ef"},
        {HASH_SHA512, 112, "d0865c524d1dddf7c23b799c413f5adcd7caefd3f66a9b49750ec81066012c25a8bcf94ddea6dc525691673097ca40e0101e897fc97218cfdb0704084e2bef4b"},
        {HASH_SHA512, 127, "e0b6a20f1c0c88970a9340152cd5a1c1ecf3d3b8de55102741879438079473540133b812706e5dbec322c8c9523b6fc8c6d16ee626e87ad5fe3d2916afedc369"},
        {HASH_SHA512, 128, "99b16f17aa0b969a5b8f08f367719d516e330ccd2660b6f0688ec031dbc783de50a1cd185a2568dba75070a2403d17d4741d163578515dfd2ff756ddfe4d47b1"},
        {HASH_SHA512, 129, "a1556e29185778aa5991e34b8884c840d589f0fbb4b8ed590e51e9ac4eb03a008125000db2671f8fe7f485b59a77b518670078ecb41a54b4cd02a7f1d2ca4c6d"},
    };
    for (const auto& c : cases) {
        if ((c.id >= HASH_SHA384) != t.wide)
            continue;
        bytes m = pattern(c.len);
        EXPECT_EQ(digest_hex(c.id, m.data(), m.size()), c.md) << hash_name(c.id) << " " << c.len;
        EXPECT_EQ(streamed_hex(c.id, m.data(), m.size(), 1), c.md) << hash_name(c.id) << " " << c.len;
    }
}

TARN_TEST_EACH_TIER(Sha2, StreamingEqualsOneShot, sha2_tiers, t)
{
    force_sha2 f(t);
    if (!t.wide) {
        check_streaming(HASH_SHA224, 600, 260);
        check_streaming(HASH_SHA256, 600, 260);
    } else {
        check_streaming(HASH_SHA384, 700, 260);
        check_streaming(HASH_SHA512, 700, 260);
    }
}

// The block functions agree on unaligned input for 0, 1 and many blocks, and
// 0 blocks leaves the state alone.
TARN_TEST_EACH_TIER(Sha2, BlockFunctionsAgree, sha2_tiers, t)
{
    bytes m = pattern(128 * 9 + 1);
    if (!t.wide) {
        // The AVX2 form works on pairs of blocks: odd counts end in a lone block.
        for (uint32_t n : {0u, 1u, 2u, 3u, 5u, 18u}) {
            uint32_t ref[8] = {1, 2, 3, 4, 5, 6, 7, 8};
            sha256_compress_generic(ref, m.data() + 1, n);
            if (n == 0) {
                const uint32_t untouched[8] = {1, 2, 3, 4, 5, 6, 7, 8};
                EXPECT_EQ(0, memcmp(ref, untouched, sizeof ref));
            }
            uint32_t s[8] = {1, 2, 3, 4, 5, 6, 7, 8};
            t.narrow_fn(s, m.data() + 1, n);
            EXPECT_EQ(0, memcmp(ref, s, sizeof s)) << n;
        }
        return;
    }
    // The AVX2 form works on pairs of blocks: odd and even counts, one pair
    // and several.
    for (uint32_t n : {0u, 1u, 2u, 3u, 4u, 8u, 9u}) {
        alignas(16) uint64_t ref[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        sha512_compress_generic(ref, m.data() + 1, n);
        alignas(16) uint64_t s[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        t.wide_fn(s, m.data() + 1, n);
        EXPECT_EQ(0, memcmp(ref, s, sizeof s)) << n;
    }
}

// The short-input row (lone blocks through its own slot, longer runs through
// the tier) against OpenSSL's SHA-512: random lengths up to five blocks,
// absorbed in random pieces, with each block function in the short slot.
TARN_TEST_EACH_TIER(Sha2, ShortRowMatchesOpenssl, sha512_tiers, t)
{
    tarn_test::slot_override<sha512_compress_fn> f(sha512_short_slot, t.fn);
    std::mt19937 rng(512);
    for (int round = 0; round < 300; round++) {
        const uint32_t len = round < 130 ? uint32_t(round) * 5 : uint32_t(rng() % 641);
        bytes m(len + 1);
        for (auto& b : m)
            b = uint8_t(rng());
        uint8_t want[64];
        unsigned int n = 0;
        ASSERT_EQ(EVP_Digest(m.data(), len, want, &n, EVP_sha512(), nullptr), 1);
        ASSERT_EQ(n, 64u);
        uint8_t got[64];
        sha512_short_ops.digest(got, m.data(), len);
        ASSERT_EQ(hex(got, 64), hex(want, 64)) << len;
        alignas(16) uint8_t ctx[HASH_CONTEXT_MAX];
        sha512_short_ops.init(ctx);
        for (uint32_t at = 0; at < len;) {
            const uint32_t piece = std::min(len - at, uint32_t(rng() % 300));
            sha512_short_ops.update(ctx, m.data() + at, piece);
            at += piece;
        }
        sha512_short_ops.final(got, ctx);
        ASSERT_EQ(hex(got, 64), hex(want, 64)) << len << " in pieces";
    }
}

// Byte counts past 2^32 (SHA-256) and past 2^64 (SHA-512, into count_hi):
// the final block carries the full bit length, checked against the padding
// built by hand and compressed with the portable block function.
TEST(Sha2, LengthFieldBeyond32And64Bits)
{
    bytes m = pattern(131);
    {
        sha256_context c;
        sha256_init(&c);
        c.count = uint64_t(1) << 32;
        uint32_t want[8];
        memcpy(want, c.state, sizeof want);
        sha256_update(&c, m.data(), 3);
        uint8_t out[32];
        sha256_final(out, &c);
        uint8_t block[64] = {m[0], m[1], m[2], 0x80};
        store_be64(block + 56, ((uint64_t(1) << 32) + 3) * 8);
        sha256_compress_generic(want, block, 1);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(load_be32(out + 4 * i), want[i]) << i;
    }
    {
        sha512_context c;
        sha512_init(&c);
        c.count_lo = ~uint64_t(0) - 127;  // 2^64 - 128: 131 more bytes carry
        alignas(16) uint64_t want[8];
        memcpy(want, c.state, sizeof want);
        sha512_update(&c, m.data(), 131);
        EXPECT_EQ(c.count_hi, 1u);
        EXPECT_EQ(c.count_lo, 3u);
        uint8_t out[64];
        sha512_final(out, &c);
        uint8_t block[128] = {m[128], m[129], m[130], 0x80};
        store_be64(block + 112, 8);   // (2^64 + 3) * 8, high half
        store_be64(block + 120, 24);  // low half
        sha512_compress_generic(want, m.data(), 1);
        sha512_compress_generic(want, block, 1);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(load_be64(out + 8 * i), want[i]) << i;
    }
}

TEST(Sha2, NewInitAfterFinal)
{
    sha512_context c;
    uint8_t a[48], b[48];
    sha384_init(&c);
    sha512_update(&c, "abc", 3);
    sha384_final(a, &c);
    sha384_init(&c);
    sha512_update(&c, "abc", 3);
    sha384_final(b, &c);
    EXPECT_EQ(hex(a, 48), hex(b, 48));
    // SHA-384 is not a prefix of SHA-512: the initial words differ.
    uint8_t full[64];
    sha512_digest(full, "abc", 3);
    EXPECT_NE(hex(a, 48), hex(full, 48));
}

// SHA-256 on processor kinds: the SHA extensions first, then the vector
// schedules by width (AVX-512VL's rotations before plain AVX2), the portable
// code without SSSE3.
TEST(Sha2, Sha256ResolverOnProcessorKinds)
{
    using namespace tarn_test;
    const struct {
        const char* kind;
        cpu_info ci;
        sha256_compress_fn* want;
    } cases[] = {
        {"Skylake-SP", skylake_sp_cpu(), sha256_compress_avx512vl},
        {"Haswell: AVX2, BMI1, BMI2", fake_cpu({CPU_SSE2, CPU_SSSE3, CPU_SSE41, CPU_AVX, CPU_AVX2, CPU_BMI1, CPU_BMI2}),
         sha256_compress_avx2},
        {"AVX-512F without VL",
         fake_cpu({CPU_SSE2, CPU_SSSE3, CPU_SSE41, CPU_AVX, CPU_AVX2, CPU_BMI1, CPU_BMI2, CPU_AVX512F}),
         sha256_compress_avx2},
        {"Zen 3", zen3_cpu(), sha256_compress_shani_avx},
        {"Zen 5", zen5_cpu(), sha256_compress_shani_avx},
        {"Sapphire Rapids", sapphire_rapids_cpu(), sha256_compress_shani_avx},
        {"AVX2 without BMI2", fake_cpu({CPU_SSE2, CPU_SSSE3, CPU_SSE41, CPU_AVX, CPU_AVX2}),
         sha256_compress_avx},
        {"BMI2 without AVX2", fake_cpu({CPU_SSE2, CPU_SSSE3, CPU_SSE41, CPU_AVX, CPU_BMI1, CPU_BMI2}),
         sha256_compress_avx},
        {"Sandy Bridge: AVX", fake_cpu({CPU_SSE2, CPU_SSSE3, CPU_SSE41, CPU_SSE42, CPU_AVX}, "GenuineIntel", 6, 0x2A),
         sha256_compress_avx},
        {"SSSE3 alone", fake_cpu({CPU_SSE2, CPU_SSSE3}), sha256_compress_ssse3},
        {"SSE2 alone", fake_cpu({CPU_SSE2}), sha256_compress_generic},
        {"AVX2 and BMI2 without BMI1", fake_cpu({CPU_SSE2, CPU_SSSE3, CPU_SSE41, CPU_AVX, CPU_AVX2, CPU_BMI2}),
         sha256_compress_avx},
        {"SHA without SSSE3", fake_cpu({CPU_SSE2, CPU_SSE41, CPU_SHA, CPU_AVX, CPU_AVX2, CPU_BMI1, CPU_BMI2}),
         sha256_compress_avx2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sha256_compress_choose(c.ci), c.want) << c.kind;
}

TEST(Sha2, ResolversChoose)
{
    using tarn_test::fake_cpu;
    cpu_info all = fake_cpu({CPU_SSE2, CPU_SSSE3, CPU_SSE41, CPU_SHA});
    cpu_info no_sse41 = fake_cpu({CPU_SSE2, CPU_SSSE3, CPU_SHA});
    cpu_info no_sha = fake_cpu({CPU_SSE2, CPU_SSSE3, CPU_SSE41});
    cpu_info bare = fake_cpu({});
    EXPECT_EQ(sha256_compress_choose(all), sha256_compress_shani);
    cpu_info all_avx = fake_cpu({CPU_SSE2, CPU_SSSE3, CPU_SSE41, CPU_SHA, CPU_AVX});
    EXPECT_EQ(sha256_compress_choose(all_avx), sha256_compress_shani_avx);
    EXPECT_EQ(sha256_compress_choose(no_sse41), sha256_compress_ssse3);
    EXPECT_EQ(sha256_compress_choose(no_sha), sha256_compress_ssse3);
    EXPECT_EQ(sha512_compress_choose(all), sha512_compress_sse2);
    EXPECT_EQ(sha512_compress_choose(bare), sha512_compress_generic);
    cpu_info avx2_bmi2 = fake_cpu({CPU_SSE2, CPU_AVX, CPU_AVX2, CPU_BMI1, CPU_BMI2});
    cpu_info avx2_only = fake_cpu({CPU_SSE2, CPU_AVX, CPU_AVX2, CPU_BMI1});
    cpu_info bmi2_only = fake_cpu({CPU_SSE2, CPU_AVX, CPU_BMI1, CPU_BMI2});
    EXPECT_EQ(sha512_compress_choose(avx2_bmi2), sha512_compress_avx2);
    EXPECT_EQ(sha512_compress_choose(avx2_only), sha512_compress_sse2);
    EXPECT_EQ(sha512_compress_choose(bmi2_only), sha512_compress_sse2);
    cpu_info avx512 = fake_cpu({CPU_SSE2, CPU_AVX, CPU_AVX2, CPU_BMI1, CPU_BMI2, CPU_AVX512F, CPU_AVX512VL});
    cpu_info avx512_no_vl = fake_cpu({CPU_SSE2, CPU_AVX, CPU_AVX2, CPU_BMI1, CPU_BMI2, CPU_AVX512F});
    EXPECT_EQ(sha512_compress_choose(avx512), sha512_compress_avx512);
    EXPECT_EQ(sha512_compress_choose(avx512_no_vl), sha512_compress_avx2);
    // Short inputs: the compact kernel with AVX-512VL and BMI2, else the tier.
    EXPECT_EQ(sha512_short_choose(avx512), sha512_compress_compact);
    EXPECT_EQ(sha512_short_choose(avx512_no_vl), sha512_compress_avx2);
    cpu_info avx512_no_bmi2 = fake_cpu({CPU_SSE2, CPU_AVX, CPU_AVX2, CPU_AVX512F, CPU_AVX512VL});
    EXPECT_EQ(sha512_short_choose(avx512_no_bmi2), sha512_compress_sse2);
    EXPECT_EQ(sha512_short_choose(avx2_bmi2), sha512_compress_avx2);
    EXPECT_EQ(sha512_short_choose(bare), sha512_compress_generic);
    // The AVX-512VL form works on 256-bit registers: Skylake-SP takes it.
    EXPECT_EQ(sha512_compress_choose(tarn_test::skylake_sp_cpu()), sha512_compress_avx512);
    EXPECT_EQ(sha512_compress_choose(tarn_test::zen3_cpu()), sha512_compress_avx2);
    // AMD family 0x1A: the AVX2 kernel for long inputs, the compact one for
    // short inputs; Zen 4 (family 0x19) and Intel keep the AVX-512VL form.
    const cpu_info zen5 = tarn_test::zen5_cpu();
    const cpu_info zen5_client = tarn_test::avx512_cpu("AuthenticAMD", 0x1A, 0x44);
    const cpu_info zen4 = tarn_test::avx512_cpu("AuthenticAMD", 0x19, 0x11);
    EXPECT_EQ(sha512_compress_choose(zen5), sha512_compress_avx2);
    EXPECT_EQ(sha512_short_choose(zen5), sha512_compress_compact);
    EXPECT_EQ(sha512_compress_choose(zen5_client), sha512_compress_avx2);
    EXPECT_EQ(sha512_short_choose(zen5_client), sha512_compress_compact);
    EXPECT_EQ(sha512_compress_choose(zen4), sha512_compress_avx512);
    EXPECT_EQ(sha512_short_choose(zen4), sha512_compress_compact);
    EXPECT_EQ(sha512_compress_choose(tarn_test::ice_lake_sp_cpu()), sha512_compress_avx512);
    EXPECT_EQ(sha512_compress_choose(tarn_test::sapphire_rapids_cpu()), sha512_compress_avx512);
    // The rule does not reach past the features: family 0x1A without AVX2
    // or BMI2 keeps SSE2.
    const cpu_info zen5_no_bmi2 = tarn_test::fake_cpu({CPU_SSE2, CPU_AVX, CPU_AVX2, CPU_AVX512F, CPU_AVX512VL},
                                                     "AuthenticAMD", 0x1A, 0x02);
    EXPECT_NE(zen5_no_bmi2.tier_order & CPU_ORDER_SHA512_AVX2, 0u);
    EXPECT_EQ(sha512_compress_choose(zen5_no_bmi2), sha512_compress_sse2);
    EXPECT_EQ(sha512_short_choose(zen5_no_bmi2), sha512_compress_sse2);
}

namespace {

// What a SHA-512 block function computes from its input, as it could sit in
// a register or a frame: the block words, W[t] and W[t] + K[t] (t < 80), the
// chaining state it starts from (under HMAC, a key pad's midstate), the new
// a and e of every round and the state it returns. The vector tiers must
// leave none of them in the dead stack, after a lone block or a pair.
struct sha512_model {
    std::vector<tarn_test::stack_word> words;
    uint64_t state[8];
    size_t last_wk;  // the index of the last block's W[79] + K[79]
};

// Not inlined: the test's frame and the registers the kernels save must not
// carry the model's values.
[[gnu::noinline]] sha512_model sha512_model_of(const uint64_t state[8], const uint8_t* blocks, uint32_t n)
{
    const auto rotr = [](uint64_t x, int r) { return x >> r | x << (64 - r); };
    sha512_model m;
    memcpy(m.state, state, sizeof m.state);
    for (uint32_t b = 0; b < n; b++) {
        const uint8_t* p = blocks + 128 * b;
        tarn_test::add_words(m.words, p, 128, 8);
        tarn_test::add_words(m.words, m.state, sizeof m.state, 8);
        uint64_t w[80];
        for (int t = 0; t < 16; t++) {
            w[t] = 0;
            for (int j = 0; j < 8; j++)
                w[t] = w[t] << 8 | p[8 * t + j];
        }
        for (int t = 16; t < 80; t++) {
            const uint64_t s0 = rotr(w[t - 15], 1) ^ rotr(w[t - 15], 8) ^ (w[t - 15] >> 7);
            const uint64_t s1 = rotr(w[t - 2], 19) ^ rotr(w[t - 2], 61) ^ (w[t - 2] >> 6);
            w[t] = w[t - 16] + s0 + w[t - 7] + s1;
        }
        uint64_t v[8];
        memcpy(v, m.state, sizeof v);
        for (int t = 0; t < 80; t++) {
            const uint64_t wk = w[t] + sha512_round_constants[t];
            const uint64_t t1 = v[7] + (rotr(v[4], 14) ^ rotr(v[4], 18) ^ rotr(v[4], 41)) +
                                (v[6] ^ (v[4] & (v[5] ^ v[6]))) + wk;
            const uint64_t t2 = (rotr(v[0], 28) ^ rotr(v[0], 34) ^ rotr(v[0], 39)) +
                                ((v[0] & v[1]) | (v[2] & (v[0] | v[1])));
            memmove(v + 1, v, 7 * sizeof v[0]);
            v[4] += t1;
            v[0] = t1 + t2;
            m.words.push_back({w[t], 8});
            m.last_wk = m.words.size();
            m.words.push_back({wk, 8});
            m.words.push_back({v[0], 8});
            m.words.push_back({v[4], 8});
        }
        for (int i = 0; i < 8; i++)
            m.state[i] += v[i];
    }
    tarn_test::add_words(m.words, m.state, sizeof m.state, 8);
    return m;
}

alignas(32) uint64_t wipe_state[8];
alignas(32) uint8_t wipe_blocks[256];
uint32_t wipe_count;
sha512_compress_fn* wipe_fn;
uint64_t wipe_planted;

// A frame holding one word the search must find: the control.
[[gnu::noinline]] void plant_word()
{
    volatile uint64_t frame[32];
    for (auto& w : frame)
        w = 0;
    frame[17] = wipe_planted;
}

// Each hit with where it was: depth in bytes, or (in_registers) the register.
std::string describe_hits(const std::vector<tarn_test::word_hit>& hits, const sha512_model& m,
                          bool in_registers = false)
{
    std::string s;
    for (const auto& h : hits) {
        char line[96];
        snprintf(line, sizeof line, in_registers ? "word %zu (%016llx) in register %zu\n" : "word %zu (%016llx) %zu bytes down\n",
                 h.needle, static_cast<unsigned long long>(m.words[h.needle].value), h.depth);
        s += line;
    }
    return s;
}

// The vector tiers (sha512_tiers.h without the portable code).
const tarn_test::variant<sha512_compress_fn> sha512_vector_tiers[] = {
    sha512_tiers[1], sha512_tiers[2], sha512_tiers[3], sha512_tiers[4],
};

}  // namespace

TARN_TEST_EACH_TIER(Sha512Tiers, LeaveNoInputDerivedWordOnTheStack, sha512_vector_tiers, t)
{
    if (tarn_test::asan_build)
        GTEST_SKIP() << "AddressSanitizer moves locals off the stack";
    std::mt19937_64 rng(0x5eed512);
    for (auto& w : wipe_state)
        w = rng();
    for (auto& b : wipe_blocks)
        b = uint8_t(rng());
    wipe_fn = t.fn;
    for (uint32_t n : {1u, 2u}) {
        uint64_t input[8];
        memcpy(input, wipe_state, sizeof input);
        const sha512_model m = sha512_model_of(input, wipe_blocks, n);
        const tarn_test::word_lookup lookup(m.words);
        wipe_count = n;
        tarn_test::clear_stack();
        tarn_test::run_below([] { wipe_fn(wipe_state, wipe_blocks, wipe_count); });
        const auto hits = tarn_test::stack_word_hits(lookup);
        // The model is the kernel's own computation, or the search looks for
        // nothing.
        ASSERT_EQ(0, memcmp(wipe_state, m.state, sizeof m.state)) << n << " blocks";
        EXPECT_TRUE(hits.empty()) << n << " blocks:\n" << describe_hits(hits, m);

        // The control: the same run, then the last W[t] + K[t] planted in a
        // frame below it, is found.
        const size_t k = m.last_wk;
        wipe_planted = m.words[k].value;
        memcpy(wipe_state, input, sizeof wipe_state);
        tarn_test::clear_stack();
        tarn_test::run_below([] {
            wipe_fn(wipe_state, wipe_blocks, wipe_count);
            plant_word();
        });
        const auto control = tarn_test::stack_word_hits(lookup);
        EXPECT_TRUE(std::any_of(control.begin(), control.end(),
                                [&](const tarn_test::word_hit& h) { return h.needle == k; }))
            << n << " blocks: the planted word was not found";

        // Nor in the vector registers right after the kernel; the same word
        // planted there is found.
        memcpy(wipe_state, input, sizeof wipe_state);
        const auto regs = tarn_test::register_hits_after([] { wipe_fn(wipe_state, wipe_blocks, wipe_count); }, lookup);
        EXPECT_TRUE(regs.empty()) << n << " blocks, in the vector registers:\n" << describe_hits(regs, m, true);
        EXPECT_TRUE(tarn_test::register_control_found(m.words[k].value, 8, lookup))
            << n << " blocks: the word planted in the registers was not found";
    }
}
