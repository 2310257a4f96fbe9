#include "crypto/hash/internal_sha3.h"
#include "tests/hash/hash_util.h"

#include <cstring>
#include <random>
#include <string>

using namespace hash_test;

namespace {

const tarn_test::variant<tiger_compress_fn> tiger_variants[] = {
    {"generic", tiger_compress_generic, {}},
    {"sse2", tiger_compress_sse2, {CPU_SSE2}},
};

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
        tarn_test::slot_override<tiger_compress_fn> force(tiger_compress_slot, v.fn);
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
    bytes msg = pattern(199, 7, 1);
    std::mt19937 rng(3);
    for (const auto& v : tiger_variants) {
        TARN_SKIP_VARIANT_IF_MISSING(v);
        SCOPED_TRACE(v.name);
        tarn_test::slot_override<tiger_compress_fn> force(tiger_compress_slot, v.fn);
        for (int t2 = 0; t2 < 2; t2++) {
            bytes all = prefix_digests<tiger_context>(msg, 24, rng, t2 ? tiger2_digest : tiger_digest,
                                                      tiger2_init, tiger2_update,
                                                      t2 ? tiger2_final : tiger_final);
            EXPECT_EQ(sha3_256_hex(all), expect[t2]) << (t2 ? "tiger2" : "tiger");
        }
    }
}

TEST(Tiger, FixedLengthUpdatesAtEveryPosition)
{
    check_fixed_updates<tiger_context>(tiger2_init, tiger2_update,
                                       {{4, tiger2_update_len4},
                                        {8, tiger2_update_len8},
                                        {24, tiger2_update_len24},
                                        {64, tiger2_update_len64}});
}

TEST(Tiger, VariantsAgreeOnRandomStates)
{
    check_compress_agree<3>(tiger_compress_generic, tiger_compress_sse2, 11);
    uint64_t s[3] = {1, 2, 3};
    tiger_compress_generic(s, nullptr, 0);
    EXPECT_EQ(s[0] + s[1] + s[2], 6u);
}

TEST(Tiger, ResolverChoice)
{
    cpu_info none = tarn_test::fake_cpu({});
    cpu_info sse2 = tarn_test::fake_cpu({CPU_SSE2});
    EXPECT_EQ(tiger_compress_choose(none), tiger_compress_generic);
    EXPECT_EQ(tiger_compress_choose(sse2), tiger_compress_sse2);
}
