// The rounded reduction modulo tau^233 - 1 and the packed tau-adic recoding,
// against the Python model of Z[tau].
#include "tests/ec/k233/k233_util.h"

#include <sstream>

using namespace k233_test;

namespace {

using u128 = unsigned __int128;

// Joins four little-endian 32-bit words, the top word first, and reads the result as two's
// complement: four words of 0xFFFFFFFF give -1.
__int128 signed_of(const uint32_t* w)
{
    u128 v = 0;
    for (int i = 3; i >= 0; i--)
        v = v << 32 | w[i];
    return (__int128)v;
}

// Prints a signed 128-bit value in decimal, because std::to_string has no overload for __int128.
// The text must match the model's answers character for character.
std::string dec(__int128 v)
{
    if (v == 0)
        return "0";
    const bool neg = v < 0;
    // The negation is done in unsigned arithmetic, so -2^127, whose magnitude does not fit in
    // __int128, still prints without signed overflow.
    u128 u = neg ? (u128)0 - (u128)v : (u128)v;
    std::string s;
    while (u) {
        s.insert(s.begin(), (char)('0' + (int)(u % 10)));
        u /= 10;
    }
    return neg ? "-" + s : s;
}

// The inverse of signed_of: the cast to unsigned comes before the shift, so a negative value is
// split into its two's complement words.
void set128(uint32_t* w, __int128 v)
{
    for (int i = 0; i < 4; i++)
        w[i] = (uint32_t)((u128)v >> (32 * i));
}

// The element r0 + r1 tau, each half a signed 128-bit number in two's complement, low word first.
// Read the halves through signed_of, since the raw words carry the sign in bit 31 of word 3.
struct reduced {
    uint32_t r0[4], r1[4];
};

reduced reduce(const fe& k)
{
    reduced r{};
    k233_scalar_partial_reduce(r.r0, r.r1, k.data());
    return r;
}

TEST(K233Scalar, TauConstantsMatchTheKoblitzSetUp)
{
    // The generic code derives the same four constants from the curve.
    uint32_t poly[9] = {1, 0, 1u << 10, 0, 0, 0, 0, 1u << 9, 0};
    // With a = 0 and b = 1 the curve is a Koblitz curve whose tau satisfies tau^2 = -tau - 2,
    // which is why koblitz_mu has to be -1 below.
    const uint32_t a[8] = {}, b[8] = {1};
    ec2m_curve c{};
    uint32_t storage[5 * 8 + 8] = {};
    ASSERT_TRUE(ec2m_curve_setup(&c, poly, a, b, 8, k233_order, 8, storage));
    ASSERT_EQ(c.koblitz_mu, -1);
    // A fatal check, because the loop below reads through this pointer.
    ASSERT_NE(c.koblitz_data, nullptr);
    for (int i = 0; i < 24; i++)
        EXPECT_EQ(c.koblitz_data[i], k233_tau_constants[i]) << i;
    EXPECT_EQ(k233_curve.n_bits, 232u);
    EXPECT_EQ(ec2m_fixed_table_words(&k233_curve), 19968u);
    EXPECT_LE(ec2m_fixed_table_scratch_words(&k233_curve), 1600u);
    EXPECT_LE(ec2m_scratch_words(&k233_curve), K233_GENERIC_SCRATCH_MAX);
}

TEST(K233Scalar, ReductionEdges)
{
    // Zero and anything below 2^116 come back unchanged.
    for (const fe& k : {fe{}, fe{5}, fe{0, 0, 0, 0x000FFFFF}}) {
        const reduced r = reduce(k);
        // signed_of reads only the low four words of k, which is enough here because the three
        // inputs have nothing above bit 115.
        EXPECT_EQ(signed_of(r.r0), signed_of(k.data()));
        EXPECT_EQ(signed_of(r.r1), 0);
    }
    fe k{};
    k[3] = 1u << 21;  // 2^117
    EXPECT_NE(signed_of(reduce(k).r1), 0);
}

TEST(K233Scalar, ReductionMatchesModel)
{
    std::mt19937 rng(1);
    std::vector<fe> ks;
    fe k247{};
    k247[7] = 1u << 23;  // 2^247: the first quotient is a half, rounded away from zero
    ks.push_back(k247);
    fe n_minus_1{};
    std::copy(k233_order, k233_order + 8, n_minus_1.begin());
    // The group order is odd, so its low word is not zero and the decrement needs no borrow.
    n_minus_1[0]--;
    ks.push_back(n_minus_1);
    for (int i = 0; i < 60; i++)
        ks.push_back(random_fe(rng, i < 50 ? 232 : 256));
    std::vector<std::string> lines;
    for (const fe& x : ks)
        lines.push_back("reduce " + hex(x.data()));
    // The model gets the whole batch in one call and answers one line per request. The size check
    // that follows must stay fatal, since want is indexed by the position in ks.
    const std::vector<std::string> want = model(lines);
    ASSERT_EQ(want.size(), lines.size());
    for (size_t i = 0; i < ks.size(); i++) {
        const reduced r = reduce(ks[i]);
        EXPECT_EQ(dec(signed_of(r.r0)) + " " + dec(signed_of(r.r1)), want[i]) << hex(ks[i].data());
    }
}

// Runs the 48-digit recoding on a pair given as plain integers. Digit j has weight tau^(5j), and
// inside a digit the signed powers of two of its non-adjacent form stand for powers of tau: 10 = 8
// + 2 means tau^3 + tau.
std::vector<int> recode(__int128 r0, __int128 r1)
{
    uint32_t a[4], b[4];
    set128(a, r0);
    set128(b, r1);
    int8_t d[48];
    k233_tau_recode_subgroup(d, a, b);
    return std::vector<int>(d, d + 48);
}

TEST(K233Scalar, RecodingExamples)
{
    // Using tau^2 = -tau - 2, the pair (2, 0) gives 10 because tau^3 + tau = (2 - tau) + tau = 2.
    // The pair (3, 0) gives 3, -1: the digit 3 = 4 - 1 is tau^2 - 1 = -tau - 3, and -tau^5 = tau +
    // 6 brings the sum back to 3.
    struct {
        __int128 r0, r1;
        std::vector<int> head;
    } cases[] = {
        {0, 0, {}}, {1, 0, {1}}, {0, 1, {2}}, {2, 0, {10}}, {-1, 0, {-1}}, {3, 0, {3, -1}},
    };
    for (const auto& c : cases) {
        // Only the leading digits are listed in a case; padding to 48 zeros also checks that the
        // recoding writes zeros after them.
        std::vector<int> want(48, 0);
        std::copy(c.head.begin(), c.head.end(), want.begin());
        EXPECT_EQ(recode(c.r0, c.r1), want) << dec(c.r0) << " " << dec(c.r1);
    }
}

TEST(K233Scalar, FirstDigitFollowsTheResidueTable)
{
    // Indexed by r0 + 26 r1 mod 64, as 26 is a root of t^2 + t + 2 modulo 64 (704 = 11 * 64). Six
    // bits are needed for a five-place digit: residues 10 and 42 differ only in bit 5, yet give
    // -14 = -16 + 2 and 18 = 16 + 2.
    const int table[64] = {
        0,   1,   10,  3,   4,   5,   -2,  7,   8,   9,   -14, -21, -20, -19, 6,  15,
        16,  17,  -6,  -13, -12, -11, -18, -9,  -8,  -7,  2,   -5,  -4,  -3,  -10, -1,
        0,   1,   10,  3,   4,   5,   -2,  7,   8,   9,   18,  11,  12,  13,  6,  -17,
        -16, -15, -6,  19,  20,  21,  14,  -9,  -8,  -7,  2,   -5,  -4,  -3,  -10, -1,
    };
    for (int c = 0; c < 64; c++) {
        EXPECT_EQ(recode(c, 0)[0], table[c]) << c;
        // The same residue from another pair: c - 26 + tau.
        EXPECT_EQ(recode(c - 26 + 64 * 1000, 1)[0], table[c]) << c;
    }
}

TEST(K233Scalar, RecodingReconstructsTheReducedScalar)
{
    std::mt19937 rng(3);
    std::vector<reduced> rs;
    std::vector<std::string> lines;
    for (int i = 0; i < 60; i++) {
        fe k = random_fe(rng, i < 40 ? 232 : 247);
        rs.push_back(reduce(k));
        const std::vector<int> d = recode(signed_of(rs.back().r0), signed_of(rs.back().r1));
        std::string line = "tausum";
        for (size_t j = 0; j < d.size(); j++) {
            line += " " + std::to_string(d[j]);
            // 21 = 16 + 4 + 1 is the largest value whose non-adjacent form fits in five places.
            EXPECT_LE(std::abs(d[j]), 21);
            // A digit with a 2^4 term is followed by an even digit.
            if (std::abs(d[j]) >= 11 && j + 1 < d.size()) {
                EXPECT_EQ(d[j + 1] % 2, 0) << j;
            }
        }
        lines.push_back(line);
    }
    const std::vector<std::string> want = model(lines);
    ASSERT_EQ(want.size(), lines.size());
    for (size_t i = 0; i < rs.size(); i++)
        EXPECT_EQ(want[i], dec(signed_of(rs[i].r0)) + " " + dec(signed_of(rs[i].r1))) << i;
}

// Recodes into count + 1 odd digits of weight tau^(4i). The extra place at the end holds the
// closing digit, which the call also returns and which is handed back through last.
std::vector<int> recode_odd(__int128 r0, __int128 r1, uint32_t count, int* last)
{
    uint32_t a[4], b[4];
    set128(a, r0);
    set128(b, r1);
    std::vector<int8_t> d(count + 1);
    *last = k233_tau_recode(d.data(), a, b, count);
    return std::vector<int>(d.begin(), d.end());
}

TEST(K233Scalar, OddRecodingExamples)
{
    int last = 0;
    // Here -15 = 1 - 16 stands for 1 - tau^4, so the six digits telescope to 1 - tau^24 and the
    // closing 1 adds tau^24 back. For 15 the digits sum to -1 + tau^4 - tau^8 = -1 + (3 tau + 2) -
    // (3 tau - 14) = 15.
    EXPECT_EQ(recode_odd(1, 0, 6, &last), (std::vector<int>{-15, -15, -15, -15, -15, -15, 1}));
    EXPECT_EQ(last, 1);
    EXPECT_EQ(recode_odd(-1, 0, 6, &last), (std::vector<int>{15, 15, 15, 15, 15, 15, -1}));
    EXPECT_EQ(last, -1);
    EXPECT_EQ(recode_odd(15, 0, 6, &last), (std::vector<int>{-1, 1, 15, 15, 15, 15, -1}));
    EXPECT_EQ(recode_odd(1, 0, 0, &last), (std::vector<int>{1}));
    EXPECT_EQ(k233_window_digits(), 59u);
    EXPECT_EQ(k233_window_points(), 15u);
}

TEST(K233Scalar, OddRecodingReconstructsTheReducedScalar)
{
    std::mt19937 rng(17);
    std::vector<std::pair<__int128, __int128>> rs;
    std::vector<std::string> lines;
    for (int i = 0; i < 40; i++) {
        const reduced r = reduce(random_fe(rng, i < 30 ? 232 : 247));
        // Odd digits can only represent an element with odd r0, as an even r0 makes it divisible
        // by tau. Setting bit 0 also works for negative values in two's complement; the altered r0
        // is the one stored for the comparison.
        const __int128 r0 = signed_of(r.r0) | 1, r1 = signed_of(r.r1);
        rs.push_back({r0, r1});
        int last = 0;
        const std::vector<int> d = recode_odd(r0, r1, 59, &last);
        EXPECT_TRUE(last == 1 || last == -1) << i;
        std::string line = "tausum4";
        for (int v : d) {
            EXPECT_TRUE(v % 2 != 0 && std::abs(v) <= 15);
            line += " " + std::to_string(v);
        }
        lines.push_back(line);
    }
    const std::vector<std::string> want = model(lines);
    ASSERT_EQ(want.size(), lines.size());
    for (size_t i = 0; i < rs.size(); i++)
        EXPECT_EQ(want[i], dec(rs[i].first) + " " + dec(rs[i].second)) << i;
}

TEST(K233Scalar, MultiWordReductionEqualsTheFixedSizeOne)
{
    std::mt19937 rng(23);
    std::vector<fe> ks = {fe{}, fe{12345}};
    fe top{};
    top.fill(~0u);
    ks.push_back(top);
    for (int i = 0; i < 60; i++)
        ks.push_back(random_fe(rng, i < 40 ? 232 : 256));
    for (const fe& k : ks) {
        const reduced r = reduce(k);
        uint32_t r0[9], r1[9], scratch[66];
        k233_scalar_reduce(r0, r1, k.data(), scratch);
        for (int i = 0; i < 9; i++) {
            // The wide routine returns nine words, so words 4 to 8 must repeat the sign of the
            // fixed-size result: the arithmetic shift of word 3 gives 0 or 0xFFFFFFFF.
            const uint32_t ext0 = i < 4 ? r.r0[i] : (uint32_t)((int32_t)r.r0[3] >> 31);
            const uint32_t ext1 = i < 4 ? r.r1[i] : (uint32_t)((int32_t)r.r1[3] >> 31);
            EXPECT_EQ(r0[i], ext0) << hex(k.data()) << " word " << i;
            EXPECT_EQ(r1[i], ext1) << hex(k.data()) << " word " << i;
        }
    }
    // x = 0 leaves the accumulator; a negative y with a negative x subtracts
    // the positive product.
    uint32_t acc[4] = {5, 0, 0, 0}, buf[6];
    // minus_two is -2 in two's complement over two words. The second call below must therefore
    // turn 5 into 5 + 1 * (-2) = 3, with no sign bits left in the top word of acc.
    const uint32_t zero[2] = {}, one[2] = {1, 0}, minus_two[2] = {~1u, ~0u};
    k233_signed_mul_add(acc, 4, zero, 1, minus_two, 1, 2, buf);
    EXPECT_EQ(acc[0], 5u);
    k233_signed_mul_add(acc, 4, one, 1, minus_two, 1, 2, buf);
    EXPECT_EQ(acc[0], 3u);
    EXPECT_EQ(acc[3], 0u);
}

}  // namespace
