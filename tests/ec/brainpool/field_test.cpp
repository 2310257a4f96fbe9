// Brainpool field kernels: constants, Montgomery products against Python,
// agreement of every kernel and both square paths, aliasing, scratch bounds.
#include "tests/ec/brainpool/bp_util.h"

#include <string.h>

using namespace bp_test;

namespace {

// Every kernel's product of a and b (square kernels only when a == b), all
// of which must agree; returns the generic multiply's words.
limbs product(const size& s, const limbs& a, const limbs& b, const char* label)
{
    // The generic product is the reference for the rest. Agreement is word for word, so even an
    // unreduced result must be the same one in each kernel, and checking r against Python then
    // covers them all.
    const uint32_t W = s.W;
    limbs scratch(brainpool_field_scratch_words(W) + 4), r(W), q(W);
    // The two null members are the multiply and square pointers. They can stay empty because the
    // kernels are called directly here and take the descriptor and the scratch from the context.
    ecp_field_ctx ctx{s.t1.desc, nullptr, nullptr, scratch.data()};
    s.mul_generic(r.data(), a.data(), b.data(), &ctx);
    s.mul_sse2(q.data(), a.data(), b.data(), &ctx);
    EXPECT_EQ(q, r) << label << " sse2 multiply";
    if (adx_runs()) {
        s.mul_adx(q.data(), a.data(), b.data(), &ctx);
        EXPECT_EQ(q, r) << label << " adx multiply";
        if (a == b) {
            s.sqr_adx(q.data(), a.data(), &ctx);
            EXPECT_EQ(q, r) << label << " adx square";
        }
    }
    if (a == b) {
        s.sqr_generic(q.data(), a.data(), &ctx);
        EXPECT_EQ(q, r) << label << " generic square";
        for (uint8_t flag : {0, 1}) {
            // The flag is shared by the process and selects the square path. It is put back right
            // after the call, before the check, so later code sees the value it had.
            const uint8_t saved = s.tuning->load();
            s.tuning->store(flag);
            s.sqr_sse2(q.data(), a.data(), &ctx);
            s.tuning->store(saved);
            EXPECT_EQ(q, r) << label << " sse2 square, tuning flag " << int(flag);
        }
    }
    return r;
}

}  // namespace

TEST(BrainpoolField, ConstantsEqualPython)
{
    mp_test::batch b;
    for (const size& s : sizes()) {
        const uint32_t W = s.W;
        // iso_z holds three values of W words one after another; the second and third are printed
        // from offsets W and 2W.
        b.add("consts", {s.label()},
              hex(&s.m0inv, 1) + " " + hex(s.r2, W) + " " + hex(s.iso_z, W) + " " +
                  hex(s.iso_z + W, W) + " " + hex(s.iso_z + 2 * W, W),
              s.label());
    }
    b.check();
    // Fixed words in addition to the model's answer. They also pin which field stands at which
    // index of sizes(), an order other tests rely on when they index it.
    EXPECT_EQ(sizes()[0].m0inv, 0xcefd89b9u);
    EXPECT_EQ(sizes()[1].m0inv, 0xea9ec825u);
    EXPECT_EQ(sizes()[2].m0inv, 0x7d89efc5u);
}

TEST(BrainpoolField, ProductsEqualPython)
{
    mp_test::batch b;
    mp_test::operands ops(0xb9a1);
    for (const size& s : sizes()) {
        const uint32_t W = s.W;
        const limbs p = s.p_words(), zero(W, 0), ones(W, 0xffffffff);
        limbs one(W, 0), pm1 = p;
        one[0] = 1;
        // p is odd, so its lowest word is not zero and the decrement cannot borrow from the next
        // word.
        pm1[0] -= 1;
        // p and R - 1 are not reduced, and the kernels must still accept them. The pairs with
        // equal halves also reach the square kernels inside product.
        std::vector<std::pair<limbs, limbs>> cases = {
            {zero, zero}, {zero, ones}, {p, p}, {one, pm1}, {pm1, pm1}, {ones, ones}, {ones, one}};
        for (int i = 0; i < 40; i++) {
            // Odd i draws a from all W-word values, possibly above p, and even i from below p.
            // When i is a multiple of 3 the pair is a square.
            limbs a = i % 2 ? ops.random(W) : ops.below_mod(p), c = ops.below_mod(p);
            cases.push_back({a, i % 3 ? c : a});
        }
        for (const auto& [x, y] : cases) {
            limbs r = product(s, x, y, s.label().c_str());
            b.add("mont", {s.label(), hex(x), hex(y)}, hex(r), s.label());
        }
        // Multiplying by the integer one leaves Montgomery form, below p.
        limbs x = ops.below_mod(p), r = product(s, x, one, "one");
        // The reduction computes (x + m p) / R with m at most R - 1. For x at most p - 1 that is
        // at most p - 1/R, so the result is below p.
        EXPECT_LT(mp_cmp(r.data(), W, p.data(), W), 0);
        // (R - 1)^2 is congruent but not reduced for 256 and 384 bits.
        r = product(s, ones, ones, "R - 1");
        // The expectation goes both ways: the 256 and 384 bit results must be at or above p, the
        // 512 bit one below it. Code that needs a canonical value therefore cannot take a product
        // of unreduced inputs as one.
        EXPECT_EQ(mp_cmp(r.data(), W, p.data(), W) >= 0, s.bits != 512) << s.bits;
        // p (p + m) is divisible by R only for m = R - p, which makes the quotient exactly p. The
        // kernel has to return 0 for it, not p.
        EXPECT_EQ(product(s, p, p, "p"), zero);
    }
    b.check();
}

// r may be a, b or both in every kernel and both square paths.
TEST(BrainpoolField, InPlace)
{
    mp_test::operands ops(0x1a5);
    for (const size& s : sizes()) {
        const uint32_t W = s.W;
        limbs scratch(brainpool_field_scratch_words(W)), a = ops.below_mod(s.p_words()),
            c = ops.below_mod(s.p_words()), want(W), sq(W);
        ecp_field_ctx ctx{s.t1.desc, nullptr, nullptr, scratch.data()};
        // Both references are computed into separate buffers first, so the overlapping calls below
        // are compared with results that had no overlap.
        s.mul_generic(want.data(), a.data(), c.data(), &ctx);
        s.mul_generic(sq.data(), a.data(), a.data(), &ctx);
        std::vector<mul_fn*> muls = {s.mul_generic, s.mul_sse2};
        std::vector<sqr_fn*> sqrs = {s.sqr_generic, s.sqr_sse2};
        if (adx_runs()) {
            muls.push_back(s.mul_adx);
            sqrs.push_back(s.sqr_adx);
        }
        for (mul_fn* mul : muls) {
            limbs x = a;
            mul(x.data(), x.data(), c.data(), &ctx);
            EXPECT_EQ(x, want);
            x = c;
            mul(x.data(), a.data(), x.data(), &ctx);
            EXPECT_EQ(x, want);
            x = a;
            // All three pointers are equal, so the multiply acts as a square and must give sq.
            mul(x.data(), x.data(), x.data(), &ctx);
            EXPECT_EQ(x, sq);
        }
        // Back to what the process chose (1 on some AMD families), not 0.
        const uint8_t saved = s.tuning->load();
        for (uint8_t flag : {0, 1}) {
            s.tuning->store(flag);
            for (sqr_fn* sqr : sqrs) {
                limbs x = a;
                sqr(x.data(), x.data(), &ctx);
                EXPECT_EQ(x, sq) << s.bits << " flag " << int(flag);
            }
        }
        // The checks above are EXPECT, which do not leave the function on failure, so this restore
        // is reached.
        s.tuning->store(saved);
    }
}

// Scratch use: W + 2 words (plain), W + 1 (SSE2 multiply and loop square),
// 21W + 11 (product-scanning square) from any word-aligned pointer, reached
// when the pointer is 4 more than a multiple of 16.
TEST(BrainpoolField, ScratchBounds)
{
    constexpr mp_limb guard = 0x5a5a5a5a;
    for (const size& s : sizes()) {
        const uint32_t W = s.W;
        const limbs a(W, 0x12345678);
        // The largest bound is 21 * 16 + 11 = 347 words, so even at offset 3 there are 250 guard
        // words behind it to show an overrun.
        alignas(16) mp_limb area[600];
        // Offsets count words, so the four bases lie 0, 4, 8 and 12 bytes past a 16-byte boundary,
        // which are all the positions a word-aligned pointer can have.
        for (uint32_t offset = 0; offset < 4; offset++) {
            mp_limb* base = area + offset;
            struct row {
                const char* name;
                uint32_t bound;
                uint8_t flag;
                bool square;
                bool generic;
            } rows[] = {{"generic", W + 2, 0, false, true},
                        {"sse2 multiply", W + 1, 0, false, false},
                        {"sse2 loop square", W + 1, 0, true, false},
                        {"sse2 scanning square", 21 * W + 11, 1, true, false}};
            for (const row& r : rows) {
                // The whole area is refilled for each row; otherwise words written by the row
                // before would be counted again.
                for (auto& w : area)
                    w = guard;
                ecp_field_ctx ctx{s.t1.desc, nullptr, nullptr, base};
                limbs out(W);
                const uint8_t saved = s.tuning->load();
                s.tuning->store(r.flag);
                if (r.generic)
                    s.mul_generic(out.data(), a.data(), a.data(), &ctx);
                else if (r.square)
                    s.sqr_sse2(out.data(), a.data(), &ctx);
                else
                    s.mul_sse2(out.data(), a.data(), a.data(), &ctx);
                s.tuning->store(saved);
                uint32_t last = 0;
                // last becomes one more than the index of the highest changed word. If base[9] is
                // the last one changed, last is 10, which is W + 2 for W = 8.
                for (uint32_t i = 0; i < 600 - offset; i++)
                    if (base[i] != guard)
                        last = i + 1;
                EXPECT_LE(last, r.bound) << s.bits << " " << r.name << " offset " << offset;
                // From here the next 16-byte boundary is 12 bytes away, the farthest of the four
                // offsets. The use must reach the bound exactly, for example 21 * 8 + 11 = 179
                // words for 256 bits, so a bound that is too generous fails as well.
                if (r.flag && offset == 1) {  // 4 bytes past 16-byte alignment
                    EXPECT_EQ(last, r.bound) << s.bits;
                }
            }
        }
    }
}
