// The any-point multiplication (points of order 2n and 4n) of every
// carry-less tier against the generic binary-curve code and the Python
// model; slot 5's choice of method by point class; slot 7 with Q outside the
// prime-order subgroup.
#include "tests/ec/k233/k233_util.h"
#include "tests/support/each_tier.h"

#include <optional>

using namespace k233_test;

namespace {

using any_fn = void(uint32_t* out, const uint32_t* k, const uint32_t* p, const uint32_t* blind,
                    uint32_t* scratch) noexcept;

// In the order of k233_test::tiers.
any_fn* const any_point[] = {k233_mul_any_point_sse41, k233_mul_any_point_avx,
                             k233_mul_any_point_avx2, k233_mul_any_point_avx512};

using maybe_point = std::optional<affine>;

// The order as a scalar of eight words, least significant first, the base for the edge scalars
// around n, 2n and 4n.
fe order_n()
{
    fe n{};
    std::copy(k233_order, k233_order + 8, n.begin());
    return n;
}

// v * m + add, modulo 2^256.
fe mul_add_small(const fe& v, uint32_t m, int64_t add)
{
    fe r{};
    // The carry is signed so that a negative add works as a borrow: with m = 1, add = -1 and a low
    // word of 0, t is -1, the word becomes 0xFFFFFFFF and -1 goes on to the next word. What leaves
    // the top word is dropped.
    __int128 carry = add;
    for (int i = 0; i < 8; i++) {
        const __int128 t = (__int128)v[i] * m + carry;
        r[i] = (uint32_t)t;
        carry = t >> 32;
    }
    return r;
}

// [k]P over every bit of k through the generic code's ladder; nullopt at
// infinity.
maybe_point ladder_ref(const fe& k, const affine& p)
{
    std::vector<uint32_t> scratch(K233_GENERIC_SCRATCH_MAX);
    affine out{};
    // All 256 bits are walked and k is not reduced mod n, because outside the subgroup [n]P is not
    // infinity and a reduced k would give another point. A nonzero return means infinity.
    if (ec2m_mul_ladder(out.data(), k.data(), 256, p.data(), nullptr, &k233_curve, scratch.data()))
        return std::nullopt;
    return out;
}

// The model's sums, one process for all pairs.
std::vector<maybe_point> model_sums(const std::vector<std::pair<maybe_point, maybe_point>>& pairs)
{
    std::vector<std::string> lines;
    // Only pairs of two finite points go to the model; a pair with infinity in it is answered
    // below by its other half.
    for (const auto& pq : pairs)
        if (pq.first && pq.second)
            lines.push_back("add " + point_text(*pq.first) + " " + point_text(*pq.second));
    const std::vector<std::string> answers = lines.empty() ? lines : model(lines);
    EXPECT_EQ(answers.size(), lines.size());
    std::vector<maybe_point> out;
    size_t next = 0;
    for (const auto& pq : pairs) {
        if (!pq.first) {
            out.push_back(pq.second);
        } else if (!pq.second) {
            out.push_back(pq.first);
        } else {
            affine s{};
            // next advances only for pairs that were sent, which keeps answers and pairs in step.
            // An answer that does not parse as a point counts as infinity, and so does a missing
            // one, after the size check above has already failed the test.
            out.push_back(next < answers.size() && parse_point(s, answers[next]) ? maybe_point(s)
                                                                                 : std::nullopt);
            next++;
        }
    }
    return out;
}

// Dividing out Z makes results with different projective scaling comparable; infinity has no
// affine form and becomes nullopt.
maybe_point affine_of(const projective& p)
{
    affine a{};
    if (!to_affine(a, p))
        return std::nullopt;
    return a;
}

std::string text(const maybe_point& p) { return p ? point_text(*p) : "inf"; }

// With x = 0 the curve equation y^2 + xy = x^3 + 1 leaves only y = 1, so a zero x is enough to
// recognise (0, 1).
bool is_order_two(const affine& p)
{
    return std::all_of(p.begin(), p.begin() + 8, [](uint32_t w) { return w == 0; });
}

struct test_point {
    const char* what;
    affine p;
    uint32_t order_multiple;  // 2 or 4: the order is that times n
};

// G + (1, 0) and 3G + (1, 0) (order 4n), G + (0, 1) (order 2n), and points
// of random x outside the subgroup.
const std::vector<test_point>& outside_points()
{
    // Built once, on the first call. The order of the first two entries is relied on:
    // DoubleScalarOutsideTheSubgroup takes entry 0 as G + (1, 0) and entry 1 as G + (0, 1).
    static const std::vector<test_point> v = [] {
        std::vector<test_point> r;
        const struct {
            const char* what;
            uint32_t u1;
            affine t;
            uint32_t order_multiple;
        } sums[] = {{"G + (1, 0)", 1, point_of(fe{1}, fe{}), 4},
                    {"G + (0, 1)", 1, point_of(fe{}, fe{1}), 2},
                    {"3G + (1, 0)", 3, point_of(fe{1}, fe{}), 4}};
        for (const auto& s : sums) {
            projective p{};
            // [u1]G + [1]t: the generic double-scalar code serves as a plain point addition here.
            k233_muladd_generic(p.data(), fe{s.u1}.data(), fe{1}.data(), s.t.data());
            affine a{};
            EXPECT_TRUE(to_affine(a, p));
            EXPECT_TRUE(k233_point_on_curve_generic(a.data()));
            r.push_back({s.what, a, s.order_multiple});
        }
        std::mt19937 rng(2024);
        int twice = 0, four = 0;
        affine p{};
        // Random points are drawn until there are two of each order. A candidate is dropped if its
        // x has no point on the curve or if the point lies in the subgroup.
        while (twice < 2 || four < 2) {
            const fe x = random_fe(rng);
            if (!k233_point_decompress_generic(p.data(), x.data(), rng() & 1) ||
                k233_point_check_subgroup_generic(p.data()))
                continue;
            // The group has order 4n and is cyclic, and on this curve (a = 0) a point is the
            // double of another exactly when Tr(x) = 0. Doubles have an order dividing 2n, so
            // outside the subgroup trace 0 means 2n and trace 1 means 4n.
            const bool trace = ((x[0] ^ (x[4] >> 31)) & 1) != 0;  // Tr(x) = x_0 + x_159
            // The counters go on rising after 2 while the other kind is still being looked for,
            // but only the first two of each kind are kept.
            if (trace ? four++ < 2 : twice++ < 2)
                r.push_back({trace ? "random, order 4n" : "random, order 2n", p, trace ? 4u : 2u});
        }
        for (const test_point& t : r)
            EXPECT_FALSE(k233_point_check_subgroup_generic(t.p.data())) << t.what;
        return r;
    }();
    return v;
}

// Each result is checked twice: as an affine point against the generic ladder, and word for word
// against the first tier, which also pins the projective scaling.
TARN_TEST_EACH_TIER(K233AnyPoint, AgainstTheGenericLadderOnEveryTier, tiers, row)
{
    const fe n = order_n();
    // Seven full words and eight bits make 2^232 - 1. With 2^240 - 1 and 2^248 - 1 below, the
    // scalars also run far past 4n, which is about 2^233.
    fe top{};
    for (int i = 0; i < 7; i++)
        top[i] = ~0u;
    top[7] = 0xFF;
    fe below_248{};
    for (int i = 0; i < 7; i++)
        below_248[i] = ~0u;
    below_248[7] = 0x00FFFFFF;
    fe k240 = below_248;  // 2^240 - 1
    k240[7] = 0xFFFF;
    std::mt19937 rng(99);
    std::vector<fe> ks = {fe{},
                          fe{1},
                          fe{2},
                          fe{3},
                          mul_add_small(n, 1, -1),
                          n,
                          mul_add_small(n, 1, 1),
                          mul_add_small(n, 2, -1),
                          mul_add_small(n, 2, 1),
                          mul_add_small(n, 4, -2),
                          mul_add_small(n, 4, -1),
                          mul_add_small(n, 4, 0),
                          mul_add_small(n, 4, 1),
                          top,
                          k240,
                          below_248,
                          random_scalar(rng),
                          random_scalar(rng),
                          // For points of order 2n the last addition doubles
                          // (tests/gen/k233_last_digit_cases.py); 4n - 2 above
                          // doubles in the parity correction.
                          fe_hex("3f34de21ebebea80e5154ba839c164a6f77374f39a7767db19c25ecb6e")};
    ks.push_back(random_fe(rng, 248));
    std::vector<projective> first;
    bool have_first = false;
    int order_two_seen = 0;
    // The first tier's words are the reference for this tier's.
    if (!tarn_test::row_runnable(tiers[0]))
        GTEST_SKIP() << tiers[0].name << " (the reference): not supported by this processor";
    // The first tier runs before the one under test to fill the reference words. When the row is
    // the first tier itself there is a single pass, and only the checks against the ladder apply.
    std::vector<size_t> passes = {0};
    if (&row != &tiers[0])
        passes.push_back(size_t(&row - tiers));
    for (size_t t : passes) {
        SCOPED_TRACE(tiers[t].name);
        std::vector<projective> words;
        // Seeded anew in each pass, so both tiers get the same blinding elements; otherwise the
        // blinded words could not be compared.
        std::mt19937 blinds(5);
        for (const test_point& tp : outside_points()) {
            SCOPED_TRACE(tp.what);
            // k = the order of P: Z = 0.
            {
                uint32_t scratch[99];
                projective r{};
                const fe order = mul_add_small(n, tp.order_multiple, 0);
                any_point[t](r.data(), order.data(), tp.p.data(), nullptr, scratch);
                // Words 16 to 23 are Z, and Z = 0 marks infinity. Each point needs its own
                // multiple here: [2n]P is infinity for order 2n but (0, 1) for order 4n.
                EXPECT_EQ(hex(r.data() + 16), hex(fe{}.data()));
            }
            for (const fe& k : ks) {
                uint32_t scratch[99];
                projective r{};
                any_point[t](r.data(), k.data(), tp.p.data(), nullptr, scratch);
                words.push_back(r);
                const maybe_point want = ladder_ref(k, tp.p);
                const maybe_point got = affine_of(r);
                EXPECT_EQ(text(got), text(want)) << hex(k.data());
                // This happens for k = n on a point of order 2n. The words are then fixed at X =
                // 0, Y = 1, Z = 1, not just some scaling of the point.
                if (want && is_order_two(*want)) {
                    order_two_seen++;
                    projective t2{};
                    t2[8] = t2[16] = 1;
                    EXPECT_EQ(r, t2) << "[k]P = (0, 1): " << hex(k.data());
                }
                // A blinding element moves only the projective scaling; z and
                // z + f give the same words.
                fe z = random_fe(blinds);
                projective b1{}, b2{};
                any_point[t](b1.data(), k.data(), tp.p.data(), z.data(), scratch);
                EXPECT_EQ(text(affine_of(b1)), text(want)) << hex(k.data());
                // These three flips add z^233 + z^74 + 1: bit 0, bit 74 (2 * 32 + 10) and bit 233
                // (7 * 32 + 9). The element stays the same while its words are no longer reduced.
                z[0] ^= 1;
                z[2] ^= 1u << 10;
                z[7] ^= 1u << 9;
                any_point[t](b2.data(), k.data(), tp.p.data(), z.data(), scratch);
                EXPECT_EQ(b1, b2);
                z[0] ^= 1;
                z[2] ^= 1u << 10;
                z[7] ^= 1u << 9;
                words.push_back(b1);
            }
        }
        if (!have_first) {
            first = words;
            have_first = true;
        } else {
            EXPECT_EQ(words, first) << "tiers differ word for word";
        }
    }
    // Without this the check of the fixed words for (0, 1) could pass by never having run.
    EXPECT_GT(order_two_seen, 0) << "no scalar gave (0, 1)";
}

// The same k, point and blinding go through mul_var and through the method expected for that
// class. Comparing projective words, not affine points, is what shows which method ran, since
// another one could reach the same point with a different Z.
TARN_TEST_EACH_TIER(K233AnyPoint, SlotFivePicksTheMethodByPointClass, tiers, row)
{
    std::mt19937 rng(7);
    const size_t t = size_t(&row - tiers);
    const tier& tr = row;
    for (int i = 0; i < 3; i++) {
        const fe k = random_scalar(rng), z = random_fe(rng);
        // The first round runs without blinding, the other two with it.
        const uint32_t* blind = i == 0 ? nullptr : z.data();
        uint32_t scratch[99];
        projective got{}, want{};
        // Subgroup: the Frobenius method's blocks, converted.
        alignas(16) uint8_t zw[64], xt[64];
        // This method returns its result in byte blocks, so from_blocks has to convert them before
        // they can be compared with the words of mul_var.
        tr.mul_subgroup(zw, xt, k.data(), k233_base_point, blind, scratch);
        tr.ops->mul_var(got.data(), k.data(), k233_base_point, blind, scratch);
        EXPECT_EQ(got, from_blocks(zw, xt, tr)) << "subgroup";
        // Orders 2 and 4: the ladder over 232 bits.
        for (const affine& p : {point_of(fe{}, fe{1}), point_of(fe{1}, fe{}),
                                point_of(fe{1}, fe{1})}) {
            (void)tr.ladder(want.data(), k.data(), 232, p.data(), blind);
            tr.ops->mul_var(got.data(), k.data(), p.data(), blind, scratch);
            EXPECT_EQ(got, want) << "order 2 or 4, x = " << p[0];
        }
        // Orders 2n and 4n: the any-point method.
        for (const test_point& tp : outside_points()) {
            any_point[t](want.data(), k.data(), tp.p.data(), blind, scratch);
            tr.ops->mul_var(got.data(), k.data(), tp.p.data(), blind, scratch);
            EXPECT_EQ(got, want) << tp.what;
        }
    }
}

// The generic tier may scale its results differently, so both sides are compared as affine points.
TARN_TEST_EACH_TIER(K233AnyPoint, RandomPointsAndScalarsAgainstTheGenericTier, tiers, t)
{
    std::mt19937 rng(4242);
    const affine g = base_point();
    SCOPED_TRACE(t.name);
    std::vector<uint32_t> big(K233_GENERIC_SCRATCH_MAX);
    for (const test_point& tp : outside_points()) {
        SCOPED_TRACE(tp.what);
        for (int i = 0; i < 3; i++) {
            const fe k = random_scalar(rng), u1 = random_scalar(rng);
            uint32_t scratch[99];
            projective got{}, want{};
            t.ops->mul_var(got.data(), k.data(), tp.p.data(), nullptr, scratch);
            k233_mul_var_generic(want.data(), k.data(), tp.p.data(), nullptr, big.data());
            EXPECT_EQ(text(affine_of(got)), text(affine_of(want))) << hex(k.data());
            t.ops->muladd(got.data(), u1.data(), k.data(), tp.p.data());
            k233_muladd_generic(want.data(), u1.data(), k.data(), tp.p.data());
            EXPECT_EQ(text(affine_of(got)), text(affine_of(want)))
                << hex(u1.data()) << " " << hex(k.data());
        }
    }
    // And the subgroup points, for the shared fixed-base part.
    for (int i = 0; i < 2; i++) {
        affine q{};
        // A random multiple of G is a point of the subgroup, so muladd is also run on the class
        // that outside_points leaves out.
        ASSERT_TRUE(generic_mul(q, random_scalar(rng), g));
        const fe u1 = random_scalar(rng), u2 = random_scalar(rng);
        projective got{}, want{};
        t.ops->muladd(got.data(), u1.data(), u2.data(), q.data());
        k233_muladd_generic(want.data(), u1.data(), u2.data(), q.data());
        EXPECT_EQ(text(affine_of(got)), text(affine_of(want)));
    }
}

// The expected sums come from two independent sources: the generic ladder computes [u1]G and [u2]Q
// apart, and the model adds them.
TARN_TEST_EACH_TIER(K233AnyPoint, DoubleScalarOutsideTheSubgroup, tiers, t)
{
    std::mt19937 rng(515);
    const fe n = order_n();
    const std::vector<test_point>& pts = outside_points();
    ASSERT_GE(pts.size(), 2u);
    // Both are G plus a point of small order, so the special sums can be set up by hand: for even
    // u2, [u2]q2 = [u2]G, and for odd u2 it is [u2]G + (0, 1).
    const affine q4 = pts[0].p, q2 = pts[1].p;  // orders 4n and 2n
    const affine t2 = point_of(fe{}, fe{1}), t4 = point_of(fe{1}, fe{}), t4b = point_of(fe{1}, fe{1});
    fe ones{};
    ones.fill(~0u);
    const fe r = random_scalar(rng);
    // One even and one odd scalar from the same r. The even one makes the doubling and opposite
    // rows work, the odd one leaves (0, 1) over when the multiples of G cancel.
    const fe r2 = mul_add_small(r, 2, 0), r2p1 = mul_add_small(r, 2, 1);
    // n - v for v below n.
    auto neg = [&](const fe& v) {
        fe d{};
        int64_t borrow = 0;
        for (int i = 0; i < 8; i++) {
            const int64_t diff = (int64_t)n[i] - v[i] - borrow;
            d[i] = (uint32_t)diff;
            borrow = diff < 0;
        }
        return d;
    };
    // SUM compares the affine point alone. Z_ONE also requires Z = 1, in rows where [u2]Q is (0,
    // 1), such as u2 = 2 on (1, 0). ZEROS requires all 24 words to be zero and does not consult
    // the model.
    enum expect { SUM, ZEROS, Z_ONE };
    struct row {
        const char* what;
        fe u1, u2;
        affine q;
        expect e;
    } rows[] = {
        {"u1 = 0", fe{}, r, q4, SUM},
        {"u2 = 0", r, fe{}, q4, SUM},
        {"u1 = u2 = 0", fe{}, fe{}, q4, ZEROS},
        {"u1 = n", n, r, q4, SUM},
        {"u1 = n + 1, u2 = n (ladder)", mul_add_small(n, 1, 1), n, q4, SUM},
        {"all ones (ladder)", ones, ones, q4, SUM},
        {"u2 = 4n + 3 (ladder)", r, mul_add_small(n, 4, 3), q4, SUM},
        {"u2 = n + 1 on order 2n (ladder)", mul_add_small(n, 1, -1), mul_add_small(n, 1, 1), q2,
         SUM},
        {"u2 = n on order 2n: [u2]Q = (0, 1)", r, n, q2, Z_ONE},
        {"doubling", r2, r2, q2, SUM},
        {"opposite", neg(r2), r2, q2, SUM},
        {"sum (0, 1)", neg(r2p1), r2p1, q2, ZEROS},
        {"sum (0, 1), u2 = 1", mul_add_small(n, 1, -1), fe{1}, q2, ZEROS},
        {"Q = (0, 1), odd u2", r, fe{5}, t2, Z_ONE},
        {"Q = (0, 1), even u2", r, fe{6}, t2, SUM},
        {"Q = (0, 1), u1 = 0", fe{}, fe{7}, t2, SUM},
        {"Q = (1, 0), u2 = 2", r, fe{2}, t4, Z_ONE},
        {"Q = (1, 0), u2 = 3", r, fe{3}, t4, SUM},
        {"Q = (1, 1), u2 random", r, r2p1, t4b, SUM},
    };
    std::vector<std::pair<maybe_point, maybe_point>> parts;
    // The ladder takes u1 and u2 at full width, so rows with scalars above n, up to all ones, need
    // no reduction first.
    for (const row& w : rows)
        parts.push_back({ladder_ref(w.u1, base_point()), ladder_ref(w.u2, w.q)});
    const std::vector<maybe_point> sums = model_sums(parts);
    ASSERT_EQ(sums.size(), std::size(rows));
    SCOPED_TRACE(t.name);
    for (size_t i = 0; i < std::size(rows); i++) {
        const row& w = rows[i];
        // Guards the table: a Q inside the subgroup would not test what this case is for.
        ASSERT_FALSE(k233_point_check_subgroup_generic(w.q.data())) << w.what;
        projective got{};
        t.ops->muladd(got.data(), w.u1.data(), w.u2.data(), w.q.data());
        // Besides u1 = u2 = 0, this covers the two rows whose nonzero parts add up to (0, 1), for
        // example [n - 1]G + q2 = -G + G + (0, 1).
        if (w.e == ZEROS) {
            EXPECT_EQ(got, projective{}) << w.what;
            continue;
        }
        EXPECT_EQ(text(affine_of(got)), text(sums[i])) << w.what;
        if (w.e == Z_ONE) {
            EXPECT_EQ(hex(got.data() + 16), hex(fe{1}.data())) << w.what;
        }
    }
}
}  // namespace
