/*
 * Runs SHA-1 through its block function variants and checks which variant is picked for a given
 * processor. The tier tests put one variant into the shared sha1_compress_slot and then hash
 * through the ordinary registry id, so published digests judge that variant together with
 * buffering and padding. The resolver tests only compare function pointers for made-up processor
 * descriptions and never run the chosen code, so they do not depend on the host's features.
 */
#include "tests/hash/hash_util.h"
#include "tests/hash/sha32_tiers.h"
#include "tests/support/cpu_kinds.h"
#include "tests/support/each_tier.h"

#include <cstring>

using namespace hash_test;

namespace {

using force_sha1 = tarn_test::slot_override<sha1_compress_fn>;

}  // namespace

TARN_TEST_EACH_TIER(Sha1, CavpFilesOnEveryVariant, sha1_tiers, v)
{
    // The override needs a name: an unnamed temporary would end with this statement, before any
    // hashing takes place.
    force_sha1 f(sha1_compress_slot, v.fn);
    const std::string dir = tarn_test::vectors_path("cavp");
    check_cavp(HASH_SHA1, dir, "SHA1ShortMsg.rsp");
    check_cavp(HASH_SHA1, dir, "SHA1LongMsg.rsp");
}

// FIPS 180-4 examples and one million 'a'; pieces of 1 to 260 bytes.
TARN_TEST_EACH_TIER(Sha1, PublishedVectors, sha1_tiers, v)
{
    force_sha1 f(sha1_compress_slot, v.fn);
    // 56 bytes, one too many for the marker and the 8-byte length to share the block, so the
    // padded message takes two blocks.
    const char* two_block = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    std::vector<uint8_t> a(1000000, 'a');
    EXPECT_EQ(digest_hex(HASH_SHA1, "abc", 3), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(digest_hex(HASH_SHA1, two_block, strlen(two_block)),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    EXPECT_EQ(digest_hex(HASH_SHA1, a.data(), a.size()), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
    for (size_t piece = 1; piece <= 260; ++piece)
        ASSERT_EQ(streamed_hex(HASH_SHA1, reinterpret_cast<const uint8_t*>(two_block),
                               strlen(two_block), piece),
                  "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    check_streaming(HASH_SHA1, 600, 260);
}

// Digests from Python's hashlib over pattern(n) (tests/gen/md_padding_digests.py).
TARN_TEST_EACH_TIER(Sha1, PaddingBoundaries, sha1_tiers, v)
{
    force_sha1 f(sha1_compress_slot, v.fn);
    // 55 and 56 lie on either side of the point where padding needs a second block; 63, 64 and 65
    // do the same for a full block of data.
    struct {
        size_t len;
        const char* md;
    } cases[] = {
        {55, "ddf57317ef34bfee3b6df83d359098930eb278bc"}, {56, "a0d492bb0fc889d0eca3bc137066ab6f4f74f369"},
        {63, "c55856749bef509bdfe6bfebfc7bf4e793e82132"}, {64, "bede92be29c3874e1b54ddc77988d606fc857a8e"},
        {65, "b05a80522b053d6dc7e0a517d0e70212c7dad11f"},
    };
    for (const auto& c : cases) {
        bytes m = pattern(c.len);
        EXPECT_EQ(digest_hex(HASH_SHA1, m.data(), m.size()), c.md) << c.len;
    }
}

TARN_TEST_EACH_TIER(Sha1, BlockFunctionsAgree, sha1_tiers, v)
{
    // Nine blocks plus one byte, since the tests below start at offset 1 to give the block
    // functions unaligned input.
    bytes m = pattern(64 * 9 + 1);
    // The AVX2 form works on pairs of blocks: odd counts end in a lone block.
    for (uint32_t n : {0u, 1u, 2u, 3u, 9u}) {
        // An arbitrary state, not SHA-1's initial one; both functions only have to start from the
        // same words.
        uint32_t ref[5] = {1, 2, 3, 4, 5};
        sha1_compress_generic(ref, m.data() + 1, n);
        // Fixes the reference itself for a count of zero. The comparison below then requires the
        // variant to leave its state alone too.
        if (n == 0) {
            const uint32_t untouched[5] = {1, 2, 3, 4, 5};
            EXPECT_EQ(0, memcmp(ref, untouched, sizeof ref));
        }
        uint32_t s[5] = {1, 2, 3, 4, 5};
        v.fn(s, m.data() + 1, n);
        EXPECT_EQ(0, memcmp(ref, s, sizeof s)) << n;
    }
}

TEST(Sha1, ResolverChooses)
{
    // The SHA extension variant also needs SSSE3 and SSE4.1: dropping SSSE3 sends the choice down
    // to the portable code even though the SHA flag is set. Adding AVX switches to the AVX-encoded
    // form.
    cpu_info all = tarn_test::fake_cpu({CPU_SSE2, CPU_SSSE3, CPU_SSE41, CPU_SHA});
    cpu_info no_ssse3 = tarn_test::fake_cpu({CPU_SSE2, CPU_SSE41, CPU_SHA});
    cpu_info with_avx = tarn_test::fake_cpu({CPU_SSE2, CPU_SSSE3, CPU_SSE41, CPU_SHA, CPU_AVX});
    EXPECT_EQ(sha1_compress_choose(all), sha1_compress_shani);
    EXPECT_EQ(sha1_compress_choose(with_avx), sha1_compress_shani_avx);
    EXPECT_EQ(sha1_compress_choose(no_ssse3), sha1_compress_generic);
}

// The SHA extensions first, then the vector schedules by width, the portable
// code without SSSE3.
TEST(Sha1, ResolverOnProcessorKinds)
{
    using namespace tarn_test;
    // Several rows lack just one feature to show what a variant requires. AVX2 counts only with
    // both BMI1 and BMI2, otherwise the AVX form is taken; AVX-512F without VL stays at AVX2; SHA
    // without SSE4.1 falls back to SSSE3.
    const struct {
        const char* kind;
        cpu_info ci;
        sha1_compress_fn* want;
    } cases[] = {
        {"Skylake-SP", skylake_sp_cpu(), sha1_compress_avx512vl},
        {"Haswell: AVX2, BMI1, BMI2", fake_cpu({CPU_SSE2, CPU_SSSE3, CPU_SSE41, CPU_AVX, CPU_AVX2, CPU_BMI1, CPU_BMI2}),
         sha1_compress_avx2},
        {"AVX-512F without VL",
         fake_cpu({CPU_SSE2, CPU_SSSE3, CPU_SSE41, CPU_AVX, CPU_AVX2, CPU_BMI1, CPU_BMI2, CPU_AVX512F}),
         sha1_compress_avx2},
        {"Zen 3", zen3_cpu(), sha1_compress_shani_avx},
        {"Zen 5", zen5_cpu(), sha1_compress_shani_avx},
        {"AVX2 without BMI2", fake_cpu({CPU_SSE2, CPU_SSSE3, CPU_SSE41, CPU_AVX, CPU_AVX2}), sha1_compress_avx},
        {"AVX2 and BMI2 without BMI1", fake_cpu({CPU_SSE2, CPU_SSSE3, CPU_SSE41, CPU_AVX, CPU_AVX2, CPU_BMI2}),
         sha1_compress_avx},
        {"Sandy Bridge: AVX", fake_cpu({CPU_SSE2, CPU_SSSE3, CPU_SSE41, CPU_SSE42, CPU_AVX}, "GenuineIntel", 6, 0x2A),
         sha1_compress_avx},
        {"SSSE3 alone", fake_cpu({CPU_SSE2, CPU_SSSE3}), sha1_compress_ssse3},
        {"SHA without SSE4.1", fake_cpu({CPU_SSE2, CPU_SSSE3, CPU_SHA}), sha1_compress_ssse3},
        {"SSE2 alone", fake_cpu({CPU_SSE2}), sha1_compress_generic},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sha1_compress_choose(c.ci), c.want) << c.kind;
}
