/*
 * Checks Tiger and Tiger2 on three levels: whole digests, the S-box table, and the choice of block
 * function. Digest tests put one block function at a time into tiger_compress_slot and then call
 * the ordinary one-shot or streaming functions, so the kernel runs behind the same padding and
 * buffering code as in normal use. The S-box test builds the table afresh with a separate, plain
 * block function and compares it word by word. The last tests call the kernels directly and feed
 * made-up processor descriptions to tiger_compress_choose, which needs no such processor.
 */
#include "crypto/hash/sha3_internal.h"
#include "tests/hash/hash_util.h"
#include "tests/support/cpu_kinds.h"
#include "tests/support/each_tier.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace hash_test;

namespace {

// The braces list the CPU features a kernel needs; the empty list of the generic one asks for
// none.
const tarn_test::variant<tiger_compress_fn> tiger_variants[] = {
    {"generic", tiger_compress_generic, {}},
    {"sse2", tiger_compress_sse2, {CPU_SSE2}},
};

std::string digest(bool tiger2, const std::string& s)
{
    // Both algorithms give 24 bytes, hence 48 hex digits in the tables.
    uint8_t out[24];
    (tiger2 ? tiger2_digest : tiger_digest)(out, s.data(), uint32_t(s.size()));
    return hex(out, 24);
}

}  // namespace

TARN_TEST_EACH_TIER(Tiger, PublishedVectorsOnEveryVariant, tiger_variants, v)
{
    // The Tiger authors' test values (Tiger and Tiger2 pages, NESSIE set).
    struct row {
        // A std::string, so that a row can build its million-byte message; failures print its
        // size, not its text.
        std::string msg;
        const char* tiger;
        // Null where the row has no Tiger2 value; the loop then checks Tiger only.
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
    // Must be in scope before the first digest call, since the digest functions take no kernel
    // argument and reach it through the slot.
    tarn_test::slot_override<tiger_compress_fn> force(tiger_compress_slot, v.fn);
    for (const row& r : rows) {
        EXPECT_EQ(digest(false, r.msg), r.tiger) << v.name << " " << r.msg.size();
        if (r.tiger2) {
            EXPECT_EQ(digest(true, r.msg), r.tiger2) << v.name << " " << r.msg.size();
        }
    }
}

namespace {

// The Tiger paper's S-box generation replayed on a block function of the
// test's own, which reads the boxes while they are being permuted.
void paper_round(const uint64_t* t, uint64_t& a, uint64_t& b, uint64_t& c, uint64_t w, uint64_t mul)
{
    c ^= w;
    // The lambda copies c, so it has to be created after the message word is mixed in. Even bytes
    // of c index boxes 0 to 3 in rising order, odd bytes the same boxes in falling order.
    auto at = [t, c](int box, int byte) { return t[256 * box + uint8_t(c >> (8 * byte))]; };
    a -= at(0, 0) ^ at(1, 2) ^ at(2, 4) ^ at(3, 6);
    b += at(3, 1) ^ at(2, 3) ^ at(1, 5) ^ at(0, 7);
    b *= mul;
}

void paper_pass(const uint64_t* t, const uint64_t x[8], uint64_t& a, uint64_t& b, uint64_t& c, uint64_t mul)
{
    // The registers change roles from round to round instead of moving their values. Eight rounds
    // shift the roles by 8 mod 3 = 2 places, so the next pass must be called with (c, a, b), and
    // the one after it with (b, c, a).
    paper_round(t, a, b, c, x[0], mul);
    paper_round(t, b, c, a, x[1], mul);
    paper_round(t, c, a, b, x[2], mul);
    paper_round(t, a, b, c, x[3], mul);
    paper_round(t, b, c, a, x[4], mul);
    paper_round(t, c, a, b, x[5], mul);
    paper_round(t, a, b, c, x[6], mul);
    paper_round(t, b, c, a, x[7], mul);
}

void paper_compress(const uint64_t* t, const uint8_t block[64], uint64_t s[3])
{
    uint64_t x[8];
    // A working copy, because the key schedule rewrites the words between passes while the
    // caller's block is used again for later calls.
    memcpy(x, block, 64);
    uint64_t a = s[0], b = s[1], c = s[2];
    paper_pass(t, x, a, b, c, 5);
    tiger_key_schedule(x);
    paper_pass(t, x, c, a, b, 7);
    tiger_key_schedule(x);
    paper_pass(t, x, b, c, a, 9);
    // The old state is folded in with a different operation per word; the middle one is new minus
    // old, so its operands can't be swapped.
    s[0] ^= a;
    s[1] = b - s[1];
    s[2] += c;
}

}  // namespace

TEST(Tiger, SboxesFollowThePapersGeneration)
{
    // Four boxes of 256 words, end to end.
    std::vector<uint64_t> t(1024);
    // Every byte column starts as the identity: entry 0x102, the third of box 1, is
    // 0x0202020202020202.
    for (size_t i = 0; i < t.size(); i++)
        t[i] = (i & 0xFF) * 0x0101010101010101;
    const char* seed = "Tiger - A Fast New Hash Function, by Ross Anderson and Eli Biham";
    // paper_compress reads exactly one 64-byte block from the seed.
    ASSERT_EQ(strlen(seed), 64u);
    uint64_t s[3] = {0x0123456789ABCDEF, 0xFEDCBA9876543210, 0xF096A5B4C3B2E187};
    // Starting at 2 makes the first step compress at once. Each state word then serves one box
    // step, so a compression happens every third step, 1707 times over the 5 * 256 * 4 = 5120
    // steps.
    int abc = 2;
    for (int pass = 0; pass < 5; pass++)
        for (int i = 0; i < 256; i++)
            for (int sb = 0; sb < 1024; sb += 256) {
                if (++abc == 3) {
                    abc = 0;
                    paper_compress(t.data(), reinterpret_cast<const uint8_t*>(seed), s);
                }
                // Swaps one byte column of entry i with the entry of the same box picked by that
                // byte of the state word. Swapping keeps each column a permutation of 0 to 255.
                for (int col = 0; col < 8; col++) {
                    uint64_t mask = uint64_t(0xFF) << (8 * col);
                    uint64_t& u = t[sb + i];
                    uint64_t& v = t[sb + uint8_t(s[abc] >> (8 * col))];
                    // Both bytes are read before either write. When u and v are the same entry, ub
                    // equals vb and the word stays as it was.
                    uint64_t ub = u & mask, vb = v & mask;
                    u = (u & ~mask) | vb;
                    v = (v & ~mask) | ub;
                }
            }
    // Stops at the first difference and names it by box, counted from 1, and entry: i = 300 prints
    // t2[44].
    for (size_t i = 0; i < t.size(); i++)
        ASSERT_EQ(tiger_sboxes[i], t[i]) << "t" << i / 256 + 1 << "[" << i % 256 << "]";
    // Three constants follow the fourth box in the same array, outside the range of the loop
    // above.
    EXPECT_EQ(tiger_sboxes[1024], ~uint64_t(0));
    EXPECT_EQ(tiger_sboxes[1025], 0xA5A5A5A5A5A5A5A5u);
    EXPECT_EQ(tiger_sboxes[1026], 0x0123456789ABCDEFu);
}

TARN_TEST_EACH_TIER(Tiger, LengthSweepAndSplits, tiger_variants, v)
{
    // Digests of pattern messages of 0..199 bytes, concatenated and hashed
    // with SHA3-256; references from tests/gen/tiger_model.py.
    const char* expect[2] = {"ace2df63ad2c3064383432c3c3975ef22a16c54fd77b5b8cf950c7a6868eac91",
                             "669b916d090eafbf63bc4347ea7077d3ab7295f899d23f910d05893875914301"};
    bytes msg = pattern(199, 7, 1);
    // The fixed seed repeats the same draws on every run; Tiger2 continues the sequence where
    // Tiger left it.
    std::mt19937 rng(3);
    SCOPED_TRACE(v.name);
    tarn_test::slot_override<tiger_compress_fn> force(tiger_compress_slot, v.fn);
    for (int t2 = 0; t2 < 2; t2++) {
        // Tiger and Tiger2 differ only in the first padding byte, so init and update are shared
        // and just the final and one-shot functions change.
        bytes all = prefix_digests<tiger_context>(msg, 24, rng, t2 ? tiger2_digest : tiger_digest,
                                                  tiger2_init, tiger2_update,
                                                  t2 ? tiger2_final : tiger_final);
        EXPECT_EQ(sha3_256_hex(all), expect[t2]) << (t2 ? "tiger2" : "tiger");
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
    // Zero blocks must leave the state alone and not read the null pointer: 1 + 2 + 3 is still 6.
    tiger_compress_generic(s, nullptr, 0);
    EXPECT_EQ(s[0] + s[1] + s[2], 6u);
}

TEST(Tiger, ResolverChoice)
{
    // The family 0x19 rows sit on both sides of the model range edges, such as 0x0F and 0x10, or
    // 0x5F and 0x60. The Intel 6/21 and unknown vendor rows show that a model number counts only
    // together with its vendor and family.
    struct row {
        const char* what;
        cpu_info ci;
        tiger_compress_fn* expect;
    } rows[] = {
        {"nothing", tarn_test::fake_cpu({}), tiger_compress_generic},
        {"SSE2", tarn_test::fake_cpu({CPU_SSE2}), tiger_compress_sse2},
        // The Xeon guest (model 0xA7 with AVX512-FP16) and Zen 5: the forms
        // are level, the portable one measured the faster. Rocket Lake, model
        // 0xA7 without FP16, is not measured.
        {"Xeon guest 6/A7", tarn_test::sapphire_rapids_cpu(), tiger_compress_generic},
        {"Rocket Lake", tarn_test::rocket_lake_cpu(), tiger_compress_sse2},
        {"Intel 6/8F", tarn_test::sapphire_rapids_cpu(0x8F), tiger_compress_sse2},
        {"Zen 5", tarn_test::zen5_cpu(), tiger_compress_generic},
        // Zen 3 (family 0x19 models 0x00-0x0F, 0x20-0x2F, 0x40-0x5F): the
        // portable form measured the faster; Zen 4 between and after them,
        // and Zen 2, are not measured.
        {"Zen 3", tarn_test::zen3_cpu(), tiger_compress_generic},
        {"Zen 3 EPYC 19/01", tarn_test::fake_cpu({CPU_SSE2, CPU_AVX2}, "AuthenticAMD", 0x19, 0x01),
         tiger_compress_generic},
        {"Zen 3 19/0F", tarn_test::fake_cpu({CPU_SSE2}, "AuthenticAMD", 0x19, 0x0F), tiger_compress_generic},
        {"Zen 3 19/2F", tarn_test::fake_cpu({CPU_SSE2}, "AuthenticAMD", 0x19, 0x2F), tiger_compress_generic},
        {"Zen 3 19/40", tarn_test::fake_cpu({CPU_SSE2}, "AuthenticAMD", 0x19, 0x40), tiger_compress_generic},
        {"Zen 3 19/50", tarn_test::fake_cpu({CPU_SSE2}, "AuthenticAMD", 0x19, 0x50), tiger_compress_generic},
        {"Zen 3 19/5F", tarn_test::fake_cpu({CPU_SSE2}, "AuthenticAMD", 0x19, 0x5F), tiger_compress_generic},
        {"Zen 4 19/11", tarn_test::fake_cpu({CPU_SSE2, CPU_AVX2}, "AuthenticAMD", 0x19, 0x11), tiger_compress_sse2},
        {"Zen 4 19/10", tarn_test::fake_cpu({CPU_SSE2}, "AuthenticAMD", 0x19, 0x10), tiger_compress_sse2},
        {"19/1F", tarn_test::fake_cpu({CPU_SSE2}, "AuthenticAMD", 0x19, 0x1F), tiger_compress_sse2},
        {"19/30", tarn_test::fake_cpu({CPU_SSE2}, "AuthenticAMD", 0x19, 0x30), tiger_compress_sse2},
        {"Zen 4", tarn_test::fake_cpu({CPU_SSE2, CPU_AVX2}, "AuthenticAMD", 0x19, 0x61), tiger_compress_sse2},
        {"Zen 4 19/60", tarn_test::fake_cpu({CPU_SSE2}, "AuthenticAMD", 0x19, 0x60), tiger_compress_sse2},
        {"Zen 2", tarn_test::fake_cpu({CPU_SSE2, CPU_AVX2}, "AuthenticAMD", 0x17, 0x31), tiger_compress_sse2},
        {"Intel 6/21 (a Zen 3 model number)", tarn_test::fake_cpu({CPU_SSE2}, "GenuineIntel", 6, 0x21),
         tiger_compress_sse2},
        {"unknown vendor", tarn_test::fake_cpu({CPU_SSE2}, "SomeVendorID", 6, 0xA7), tiger_compress_sse2},
    };
    for (const row& r : rows)
        EXPECT_EQ(tiger_compress_choose(r.ci), r.expect) << r.what;
}
