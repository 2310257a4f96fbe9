#include "crypto/hash/internal_sha3.h"
#include "tests/support/cpu.h"
#include "tests/support/vectors.h"

#include <gtest/gtest.h>
#include <cstring>
#include <random>
#include <string>

using tarn_test::bytes;
using tarn_test::hex;

namespace {

const tarn_test::variant<whirlpool_compress_fn> whirlpool_variants[] = {
    {"generic", whirlpool_compress_generic, {}},
    {"sse", whirlpool_compress_sse, {}},
};

bytes pattern(size_t n)
{
    bytes b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = uint8_t(i * 7 + 1);
    return b;
}

}  // namespace

TEST(Whirlpool, IsoVectorsOnEveryVariant)
{
    // ISO/IEC 10118-3 and the designers' test values.
    struct row {
        std::string msg;
        const char* md;
    } rows[] = {
        {"", "19fa61d75522a4669b44e39c1d2e1726c530232130d407f89afee0964997f7a73e83be698b288febcf88e3e0"
             "3c4f0757ea8964e59b63d93708b138cc42a66eb3"},
        {"abc", "4e2448a4c6f486bb16b6562c73b4020bf3043e3a731bce721ae1b303d97e6d4c7181eebdb6c57e277d0e3"
                "4957114cbd6c797fc9d95d8b582d225292076d4eef5"},
        {"abcdefghijklmnopqrstuvwxyz",
         "f1d754662636ffe92c82ebb9212a484a8d38631ead4238f5442ee13b8054e41b08bf2a9251c30b6a0b8aae86177a"
         "b4a6f68f673e7207865d5d9819a3dba4eb3b"},
        {std::string(1000000, 'a'),
         "0c99005beb57eff50a7cf005560ddf5d29057fd86b20bfd62deca0f1ccea4af51fc15490eddc47af32bb2b66c34f"
         "f9ad8c6008ad677f77126953b226e4ed8b01"},
    };
    for (const auto& v : whirlpool_variants) {
        tarn_test::slot_override<whirlpool_compress_fn> force(whirlpool_compress, v.fn);
        for (const row& r : rows) {
            uint8_t out[64];
            whirlpool_digest(out, r.msg.data(), uint32_t(r.msg.size()));
            EXPECT_EQ(hex(out, 64), r.md) << v.name << " " << r.msg.size();
        }
    }
}

TEST(Whirlpool, LengthSweepAndSplits)
{
    // Digests of pattern messages of 0..199 bytes (the padding cases 31, 32,
    // 63, 64 among them), concatenated and hashed with SHA3-256; reference
    // from `openssl dgst -whirlpool` over the same messages.
    bytes msg = pattern(199);
    std::mt19937 rng(9);
    for (const auto& v : whirlpool_variants) {
        tarn_test::slot_override<whirlpool_compress_fn> force(whirlpool_compress, v.fn);
        bytes all;
        for (uint32_t n = 0; n < 200; n++) {
            uint8_t one[64], inc[64];
            whirlpool_digest(one, msg.data(), n);
            whirlpool_context ctx;
            whirlpool_init(&ctx);
            for (uint32_t at = 0; at < n;) {
                uint32_t piece = std::min<uint32_t>(rng() % 80, n - at);
                whirlpool_update(&ctx, msg.data() + at, piece);
                at += piece;
            }
            whirlpool_final(inc, &ctx);
            ASSERT_EQ(hex(inc, 64), hex(one, 64)) << v.name << " length " << n;
            all.insert(all.end(), one, one + 64);
        }
        uint8_t d[32];
        sha3_256_digest(d, all.data(), uint32_t(all.size()));
        EXPECT_EQ(hex(d, 32), "a977a464436e627b92e02c4fd6a77d5c6f4a1d37fe1beadc8d320c10df315331")
            << v.name;
    }
}

TEST(Whirlpool, CountCarriesAcrossWords)
{
    // A count just below 2^64 bytes: the update carries into the next word
    // and the final's bit count takes the top bits of the lower word.
    whirlpool_context ctx;
    whirlpool_init(&ctx);
    ctx.count[0] = ~uint64_t(0) - 63;  // block-aligned, 64 bytes short of 2^64
    uint8_t block[64 + 3] = {};
    whirlpool_update(&ctx, block, 67);
    EXPECT_EQ(ctx.count[0], 3u);
    EXPECT_EQ(ctx.count[1], 1u);
    ctx.count[3] = ~uint64_t(0);
    whirlpool_update(&ctx, block, 0);
    EXPECT_EQ(ctx.count[3], ~uint64_t(0)) << "an empty update carries nothing";
}

TEST(Whirlpool, FixedLengthUpdatesAtEveryPosition)
{
    bytes msg = pattern(128);
    struct fixed {
        uint32_t len;
        void (*fn)(whirlpool_context*, const void*) noexcept;
    } forms[] = {{4, whirlpool_update_len4}, {64, whirlpool_update_len64}};
    for (const fixed& f : forms)
        for (uint32_t pos = 0; pos < 64; pos++) {
            whirlpool_context a, b;
            whirlpool_init(&a);
            whirlpool_update(&a, msg.data(), pos);
            b = a;
            whirlpool_update(&a, msg.data() + pos, f.len);
            f.fn(&b, msg.data() + pos);
            ASSERT_EQ(memcmp(a.state, b.state, sizeof a.state), 0) << f.len << " at " << pos;
            ASSERT_EQ(memcmp(a.count, b.count, sizeof a.count), 0);
            ASSERT_EQ(memcmp(a.buffer, b.buffer, (pos + f.len) % 64), 0);
        }
}

TEST(Whirlpool, VariantsAgreeOnRandomStates)
{
    std::mt19937_64 rng(13);
    for (int trial = 0; trial < 50; trial++) {
        uint64_t s0[8], s1[8];
        uint8_t blocks[64 * 3];
        for (auto& w : s0)
            w = rng();
        for (auto& b : blocks)
            b = uint8_t(rng());
        memcpy(s1, s0, sizeof s0);
        uint32_t n = uint32_t(trial % 4);
        whirlpool_compress_generic(s0, blocks, n);
        whirlpool_compress_sse(s1, blocks, n);
        ASSERT_EQ(memcmp(s0, s1, sizeof s0), 0) << trial;
    }
}

TEST(Whirlpool, ResolverChoice)
{
    cpu_info none = tarn_test::fake_cpu({});
    EXPECT_EQ(whirlpool_compress_choose(&none), whirlpool_compress_generic);
    // SSE is leaf 1, EDX bit 25.
    cpu_info sse = none;
    uint32_t edx;
    memcpy(&edx, sse.raw + 16 * 1 + 12, 4);
    edx |= 1u << 25;
    memcpy(sse.raw + 16 * 1 + 12, &edx, 4);
    EXPECT_EQ(whirlpool_compress_choose(&sse), whirlpool_compress_sse);
}
