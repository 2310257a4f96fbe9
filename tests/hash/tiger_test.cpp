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

const tarn_test::variant<tiger_compress_fn> tiger_variants[] = {
    {"generic", tiger_compress_generic, {}},
    {"sse2", tiger_compress_sse2, {CPU_SSE2}},
};

bytes pattern(size_t n)
{
    bytes b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = uint8_t(i * 7 + 1);
    return b;
}

std::string digest(bool tiger2, const std::string& s)
{
    uint8_t out[24];
    (tiger2 ? tiger2_digest : tiger_digest)(out, s.data(), uint32_t(s.size()));
    return hex(out, 24);
}

}  // namespace

TEST(Tiger, PublishedVectorsOnEveryVariant)
{
    // The Tiger authors' test values (Tiger and Tiger2 pages, NESSIE set).
    struct row {
        std::string msg;
        const char* tiger;
        const char* tiger2;
    } rows[] = {
        {"", "3293ac630c13f0245f92bbb1766e16167a4e58492dde73f3",
         "4441be75f6018773c206c22745374b924aa8313fef919f41"},
        {"abc", "2aab1484e8c158f2bfb8c5ff41b57a525129131c957b5f93",
         "f68d7bc5af4b43a06e048d7829560d4a9415658bb0b1f3bf"},
        {"Tiger", "dd00230799f5009fec6debc838bb6a27df2b9d6f110c7937", nullptr},
        {"abcdefghijklmnopqrstuvwxyz", "1714a472eee57d30040412bfcc55032a0b11602ff37beee9",
         "f5b6b6a78c405c8547e91cd8624cb8be83fc804a474488fd"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+-",
         "f71c8583902afb879edfe610f82c0d4786a3a534504486b5", nullptr},
        {std::string(1000000, 'a'), "6db0e2729cbead93d715c6a7d36302e9b3cee0d2bc314b41",
         "e068281f060f551628cc5715b9d0226796914d45f7717cf4"},
    };
    for (const auto& v : tiger_variants) {
        TARN_SKIP_VARIANT_IF_MISSING(v);
        tarn_test::slot_override<tiger_compress_fn> force(tiger_compress, v.fn);
        for (const row& r : rows) {
            EXPECT_EQ(digest(false, r.msg), r.tiger) << v.name << " " << r.msg.size();
            if (r.tiger2) {
                EXPECT_EQ(digest(true, r.msg), r.tiger2) << v.name << " " << r.msg.size();
            }
        }
    }
}

TEST(Tiger, LengthSweepAndSplits)
{
    // Digests of pattern messages of 0..199 bytes, concatenated and hashed
    // with SHA3-256; references from a Python model of the Tiger paper.
    const char* expect[2] = {"ace2df63ad2c3064383432c3c3975ef22a16c54fd77b5b8cf950c7a6868eac91",
                             "669b916d090eafbf63bc4347ea7077d3ab7295f899d23f910d05893875914301"};
    bytes msg = pattern(199);
    std::mt19937 rng(3);
    for (const auto& v : tiger_variants) {
        TARN_SKIP_VARIANT_IF_MISSING(v);
        tarn_test::slot_override<tiger_compress_fn> force(tiger_compress, v.fn);
        for (int t2 = 0; t2 < 2; t2++) {
            bytes all;
            for (uint32_t n = 0; n < 200; n++) {
                uint8_t one[24], inc[24];
                (t2 ? tiger2_digest : tiger_digest)(one, msg.data(), n);
                tiger_context ctx;
                tiger2_init(&ctx);
                for (uint32_t at = 0; at < n;) {
                    uint32_t piece = std::min<uint32_t>(rng() % 80, n - at);
                    tiger2_update(&ctx, msg.data() + at, piece);
                    at += piece;
                }
                (t2 ? tiger2_final : tiger_final)(inc, &ctx);
                ASSERT_EQ(hex(inc, 24), hex(one, 24)) << v.name << " length " << n;
                all.insert(all.end(), one, one + 24);
            }
            uint8_t d[32];
            sha3_256_digest(d, all.data(), uint32_t(all.size()));
            EXPECT_EQ(hex(d, 32), expect[t2]) << v.name << (t2 ? " tiger2" : " tiger");
        }
    }
}

TEST(Tiger, FixedLengthUpdatesAtEveryPosition)
{
    bytes msg = pattern(64 + 64);
    struct fixed {
        uint32_t len;
        void (*fn)(tiger_context*, const void*) noexcept;
    } forms[] = {{4, tiger2_update_len4}, {8, tiger2_update_len8},
                 {24, tiger2_update_len24}, {64, tiger2_update_len64}};
    for (const fixed& f : forms)
        for (uint32_t pos = 0; pos < 64; pos++) {
            tiger_context a, b;
            tiger2_init(&a);
            tiger2_update(&a, msg.data(), pos);
            b = a;
            tiger2_update(&a, msg.data() + pos, f.len);
            f.fn(&b, msg.data() + pos);
            ASSERT_EQ(memcmp(&a.state, &b.state, sizeof a.state), 0) << f.len << " at " << pos;
            ASSERT_EQ(a.count, b.count);
            ASSERT_EQ(memcmp(a.buffer, b.buffer, (pos + f.len) % 64), 0);
        }
}

TEST(Tiger, VariantsAgreeOnRandomStates)
{
    std::mt19937_64 rng(11);
    for (int trial = 0; trial < 50; trial++) {
        uint64_t s0[3], s1[3];
        uint8_t blocks[64 * 3];
        for (auto& w : s0)
            w = rng();
        for (auto& b : blocks)
            b = uint8_t(rng());
        memcpy(s1, s0, sizeof s0);
        uint32_t n = uint32_t(trial % 4);
        tiger_compress_generic(s0, blocks, n);
        tiger_compress_sse2(s1, blocks, n);
        ASSERT_EQ(memcmp(s0, s1, sizeof s0), 0) << trial;
    }
    uint64_t s[3] = {1, 2, 3};
    tiger_compress_generic(s, nullptr, 0);
    EXPECT_EQ(s[0] + s[1] + s[2], 6u);
}

TEST(Tiger, ResolverChoice)
{
    cpu_info none = tarn_test::fake_cpu({});
    cpu_info sse2 = tarn_test::fake_cpu({CPU_SSE2});
    EXPECT_EQ(tiger_compress_choose(&none), tiger_compress_generic);
    EXPECT_EQ(tiger_compress_choose(&sse2), tiger_compress_sse2);
}
