// Limb primitives: the edge cases of carries, word products, shifts,
// comparisons, selection, byte conversions and the scratch-size rules.
#include "crypto/mp/internal.h"
#include "tests/mp/mp_util.h"

#include <cstring>

using mp_test::limbs;

// Pins the limb primitives to literal results at the points where carries, masks and lengths are
// easiest to get wrong. Numbers are vectors of 32-bit words, least significant first, and what
// does not fit comes back as the return value: a carry, a borrow, the bits shifted out, or false
// for a byte conversion. Many calls reuse buffers left by the call before, so the order of the
// statements matters. Zero lengths, often with null pointers, are part of the contract checked
// here.
TEST(MpLimbs, AddSubCarryAndBorrowWithAliasing)
{
    limbs ones = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, one = {1, 0, 0}, zero = {0, 0, 0};
    limbs r(3);
    EXPECT_EQ(mp_add(r.data(), ones.data(), one.data(), 3), 1u);
    EXPECT_EQ(r, zero);
    limbs a = ones;
    EXPECT_EQ(mp_add(a.data(), a.data(), one.data(), 3), 1u);
    EXPECT_EQ(a, zero);
    limbs b = one;
    EXPECT_EQ(mp_add(b.data(), ones.data(), b.data(), 3), 1u);
    EXPECT_EQ(b, zero);

    EXPECT_EQ(mp_sub(r.data(), zero.data(), one.data(), 3), 1u);
    EXPECT_EQ(r, ones);
    a = zero;
    EXPECT_EQ(mp_sub(a.data(), a.data(), one.data(), 3), 1u);
    EXPECT_EQ(a, ones);
    b = one;
    EXPECT_EQ(mp_sub(b.data(), zero.data(), b.data(), 3), 1u);
    EXPECT_EQ(b, ones);

    a = {5, 7};
    limbs c = {3, 9};
    // Computes c - a into a: 3 - 5 gives 0xFFFFFFFE and a borrow, then 9 - 7 - 1 = 1, with no
    // borrow out.
    EXPECT_EQ(mp_sub_reverse_inplace(a.data(), c.data(), 2), 0u);
    EXPECT_EQ(a, (limbs{0xFFFFFFFE, 1}));
    EXPECT_EQ(mp_add_inplace(a.data(), one.data(), 2), 0u);
    EXPECT_EQ(a, (limbs{0xFFFFFFFF, 1}));
    // The top word is 1 - 9 = 0xFFFFFFF8, so the final borrow is 1 and a holds the difference
    // modulo 2^64.
    EXPECT_EQ(mp_sub_inplace(a.data(), c.data(), 2), 1u);
    EXPECT_EQ(a, (limbs{0xFFFFFFFC, 0xFFFFFFF8}));
}

TEST(MpLimbs, WordAddSub)
{
    limbs r = {0xFFFFFFFF, 0xFFFFFFFF, 5};
    // With no words to absorb it, the added or subtracted word itself is returned, so the carry
    // out can exceed 1 when n is 0.
    EXPECT_EQ(mp_add_word(nullptr, 0, 9), 9u);
    EXPECT_EQ(mp_sub_word(nullptr, 0, 9), 9u);
    EXPECT_EQ(mp_add_word_vartime(nullptr, 0, 9), 9u);
    EXPECT_EQ(mp_sub_word_vartime(nullptr, 0, 9), 9u);
    // The carry must run through two full words before the third takes it. The next call undoes
    // this, which gives the variable-time form the same start.
    EXPECT_EQ(mp_add_word(r.data(), 3, 1), 0u);
    EXPECT_EQ(r, (limbs{0, 0, 6}));
    EXPECT_EQ(mp_sub_word(r.data(), 3, 1), 0u);
    EXPECT_EQ(r, (limbs{0xFFFFFFFF, 0xFFFFFFFF, 5}));
    EXPECT_EQ(mp_add_word_vartime(r.data(), 3, 1), 0u);
    EXPECT_EQ(r, (limbs{0, 0, 6}));
    EXPECT_EQ(mp_sub_word_vartime(r.data(), 3, 7), 0u);
    EXPECT_EQ(r, (limbs{0xFFFFFFF9, 0xFFFFFFFF, 5}));
    limbs top = {0xFFFFFFFF};
    // Wraps to 0 with a carry, and the subtraction that follows starts from that 0 and borrows.
    EXPECT_EQ(mp_add_word(top.data(), 1, 1), 1u);
    EXPECT_EQ(mp_sub_word(top.data(), 1, 1), 1u);
}

TEST(MpLimbs, WordProducts)
{
    limbs a = {0xFFFFFFFF, 0xFFFFFFFF}, r(2);
    // (2^64 - 1)(2^32 - 1) = 2^96 - 2^64 - 2^32 + 1, which is the words 1, 0xFFFFFFFF and the
    // carry 0xFFFFFFFE.
    EXPECT_EQ(mp_mul_word(r.data(), a.data(), 2, 0xFFFFFFFF), 0xFFFFFFFEu);
    EXPECT_EQ(r, (limbs{1, 0xFFFFFFFF}));
    EXPECT_EQ(mp_mul_word_inplace(a.data(), 2, 0xFFFFFFFF), 0xFFFFFFFEu);
    EXPECT_EQ(a, (limbs{1, 0xFFFFFFFF}));
    EXPECT_EQ(mp_mul_word_inplace(nullptr, 0, 7), 0u);
    limbs acc = {0xFFFFFFFF, 0xFFFFFFFF}, x = {0xFFFFFFFF, 0xFFFFFFFF};
    // (2^64 - 1) + (2^64 - 1)^2 = 2^128 - 2^64: words 0, 0 and carry 0xFFFFFFFF.
    EXPECT_EQ(mp_addmul_word(acc.data(), x.data(), 2, 0xFFFFFFFF) , 0xFFFFFFFFu);
    // The multiplier is one word, so the total is (2^64 - 1) * 2^32 = 2^96 - 2^32: a low word of
    // 0, then 0xFFFFFFFF, and the same again as carry. Even these largest inputs leave a carry of
    // one word.
    EXPECT_EQ(acc, (limbs{0, 0xFFFFFFFF}));
}

TEST(MpLimbs, Shifts)
{
    // The bits pushed out are returned where a neighbouring word would take them: at the bottom
    // after a left shift, at the top after a right shift. For 0x9ABCDEF012345678 and s = 4, left
    // returns 9 and right returns 8 << 28 = 0x80000000.
    struct row {
        limbs in;
        uint32_t s;
        limbs left;
        mp_limb left_out;
        limbs right;
        mp_limb right_out;
    } rows[] = {
        {{0x80000001, 0x80000000}, 1, {0x00000002, 0x00000001}, 1, {0x40000000, 0x40000000},
         0x80000000},
        {{0x80000001, 0x80000000}, 31, {0x80000000, 0x40000000}, 0x40000000,
         {0x00000001, 0x00000001}, 0x00000002},
        {{0x12345678, 0x9ABCDEF0}, 4, {0x23456780, 0xABCDEF01}, 9, {0x01234567, 0x09ABCDEF},
         0x80000000},
    };
    for (const auto& row : rows) {
        limbs l = row.in, r = row.in;
        EXPECT_EQ(mp_shl_bits(l.data(), 2, row.s), row.left_out) << row.s;
        EXPECT_EQ(l, row.left) << row.s;
        EXPECT_EQ(mp_shr_bits(r.data(), 2, row.s), row.right_out) << row.s;
        EXPECT_EQ(r, row.right) << row.s;
    }
    EXPECT_EQ(mp_shl_bits(nullptr, 0, 3), 0u);
    EXPECT_EQ(mp_shr_bits(nullptr, 0, 3), 0u);
}

// The mp_ct_ comparisons return a mask, all ones for true and 0 for false, fit for mp_ct_select.
// Over zero words, equal and is-zero hold and less-than does not.
TEST(MpLimbs, Comparisons)
{
    limbs a = {5, 0, 0}, b = {5}, c = {0, 1}, d = {0xFFFFFFFF}, e = {7}, f = {7, 1};
    EXPECT_EQ(mp_ct_lt(a.data(), a.data(), 0), 0u);
    EXPECT_EQ(mp_ct_eq(a.data(), a.data(), 0), 0xFFFFFFFFu);
    EXPECT_EQ(mp_ct_is_zero(a.data(), 0), 0xFFFFFFFFu);
    EXPECT_EQ(mp_ct_lt(a.data(), a.data(), 3), 0u);
    EXPECT_EQ(mp_ct_lt(d.data(), c.data(), 1), 0u);
    limbs e2 = {7, 0};
    // The low words are equal, so the top word must decide.
    EXPECT_EQ(mp_ct_lt(e2.data(), f.data(), 2), 0xFFFFFFFFu);
    EXPECT_EQ(mp_ct_lt(f.data(), e2.data(), 2), 0u);
    EXPECT_EQ(mp_ct_lt(f.data(), e.data(), 1), 0u);
    // Only the first n words count: a and b are compared over one word, and likewise f and e
    // above.
    EXPECT_EQ(mp_ct_eq(a.data(), b.data(), 1), 0xFFFFFFFFu);
    EXPECT_EQ(mp_ct_eq(e2.data(), f.data(), 2), 0u);
    limbs z = {0, 0, 0};
    EXPECT_EQ(mp_ct_is_zero(z.data(), 3), 0xFFFFFFFFu);
    EXPECT_EQ(mp_ct_is_zero(c.data(), 2), 0u);
    // mp_cmp takes a length for each side and treats missing high words as zero, so {5, 0, 0}
    // equals {5}.
    EXPECT_EQ(mp_cmp(a.data(), 3, b.data(), 1), 0);
    // 2^32 against 2^32 - 1: the higher word outweighs the larger low word of d.
    EXPECT_EQ(mp_cmp(c.data(), 2, d.data(), 1), 1);
    EXPECT_EQ(mp_cmp(e.data(), 1, f.data(), 2), -1);
}

// A mask of 0 leaves the destination alone and a mask of all ones copies or exchanges; these two
// are the mask values used here.
TEST(MpLimbs, SelectSwapTable)
{
    limbs r = {1, 2}, a = {3, 4};
    mp_ct_select(r.data(), a.data(), 2, 0);
    EXPECT_EQ(r, (limbs{1, 2}));
    mp_ct_select(r.data(), a.data(), 2, 0xFFFFFFFF);
    EXPECT_EQ(r, (limbs{3, 4}));
    limbs x = {1, 2}, y = {3, 4};
    mp_ct_swap(x.data(), y.data(), 2, 0);
    EXPECT_EQ(x, (limbs{1, 2}));
    mp_ct_swap(x.data(), y.data(), 2, 0xFFFFFFFF);
    EXPECT_EQ(x, (limbs{3, 4}));
    EXPECT_EQ(y, (limbs{1, 2}));

    limbs table = {10, 11, 20, 21, 30, 31};
    limbs out = {9, 9};
    mp_ct_table_get(out.data(), table.data(), 3, 2, 0);
    EXPECT_EQ(out, (limbs{10, 11}));
    mp_ct_table_get(out.data(), table.data(), 3, 2, 2);
    EXPECT_EQ(out, (limbs{30, 31}));
    // Index 3 is one past the three entries of two words. The result is zero, not the previous
    // contents of out.
    mp_ct_table_get(out.data(), table.data(), 3, 2, 3);
    EXPECT_EQ(out, (limbs{0, 0}));
}

TEST(MpLimbs, BitLength)
{
    limbs zero = {0, 0}, one = {1, 0}, w33 = {0, 1}, padded = {0x80000000, 0, 0};
    EXPECT_EQ(mp_bit_length(zero.data(), 2), 0u);
    EXPECT_EQ(mp_bit_length(one.data(), 2), 1u);
    EXPECT_EQ(mp_bit_length(w33.data(), 2), 33u);
    // High zero words add nothing: the top set bit is bit 31 of word 0, so the length is 32.
    EXPECT_EQ(mp_bit_length(padded.data(), 3), 32u);
    EXPECT_EQ(mp_bit_length(nullptr, 0), 0u);
}

TEST(MpLimbs, Bytes)
{
    const uint8_t five[] = {1, 2, 3, 4, 5}, five0[] = {0, 2, 3, 4, 5};
    mp_limb w = 0;
    // Five bytes do not fit one word. The most significant byte, 1, is lost and the call returns
    // false, yet the low four bytes are still stored; a leading 0 loses nothing and returns true.
    EXPECT_FALSE(mp_from_bytes_be(&w, 1, five, 5));
    EXPECT_EQ(w, 0x02030405u);
    EXPECT_TRUE(mp_from_bytes_be(&w, 1, five0, 5));
    EXPECT_EQ(w, 0x02030405u);
    // In little-endian order the last byte is the most significant, so here the 5 is what does not
    // fit.
    EXPECT_FALSE(mp_from_bytes_le(&w, 1, five, 5));
    EXPECT_EQ(w, 0x04030201u);
    const uint8_t le0[] = {5, 4, 3, 2, 0};
    EXPECT_TRUE(mp_from_bytes_le(&w, 1, le0, 5));
    EXPECT_EQ(w, 0x02030405u);
    w = 7;
    // Empty input is the number 0 and must overwrite the old 7.
    EXPECT_TRUE(mp_from_bytes_le(&w, 1, nullptr, 0));
    EXPECT_EQ(w, 0u);

    mp_limb v = 0x0102;
    uint8_t out[6];
    EXPECT_TRUE(mp_to_bytes_be(out, 4, &v, 1));
    EXPECT_EQ(std::memcmp(out, "\x00\x00\x01\x02", 4), 0);
    // 0x0102 needs two bytes. With room for one, the low byte is written and false reports the
    // loss; longer buffers are padded with zeros on the most significant side.
    EXPECT_FALSE(mp_to_bytes_be(out, 1, &v, 1));
    EXPECT_EQ(out[0], 0x02);
    EXPECT_TRUE(mp_to_bytes_le(out, 6, &v, 1));
    EXPECT_EQ(std::memcmp(out, "\x02\x01\x00\x00\x00\x00", 6), 0);
    EXPECT_FALSE(mp_to_bytes_le(out, 1, &v, 1));
    EXPECT_TRUE(mp_to_bytes_le(out, 2, &v, 1));

    // Round trip of a multi-word value, both byte orders.
    limbs a = {0x11223344, 0x55667788, 0x99AABBCC}, back(3);
    uint8_t be[12], le[12];
    EXPECT_TRUE(mp_to_bytes_be(be, 12, a.data(), 3));
    EXPECT_TRUE(mp_to_bytes_le(le, 12, a.data(), 3));
    // Fixes the byte order itself, since a round trip alone would also pass if both directions
    // used the same wrong order.
    EXPECT_EQ(be[0], 0x99);
    EXPECT_EQ(le[0], 0x44);
    EXPECT_TRUE(mp_from_bytes_be(back.data(), 3, be, 12));
    EXPECT_EQ(back, a);
    EXPECT_TRUE(mp_from_bytes_le(back.data(), 3, le, 12));
    EXPECT_EQ(back, a);
}

TEST(MpLimbs, ScratchSizes)
{
    // Unequal lengths need no scratch, as 8 x 9 and 64 x 63 show. For equal ones the rows straddle
    // the changes of rule: 7 gives 0, 8 and 47 fit 2 n + 2, 48 and 64 fit 3 n + 3.
    struct {
        uint32_t an, bn, words;
    } mul[] = {{7, 7, 0}, {8, 9, 0}, {8, 8, 18}, {47, 47, 96}, {48, 48, 147}, {64, 64, 195},
               {96, 96, 340}, {512, 512, 1990}, {64, 63, 0}};
    for (const auto& row : mul)
        EXPECT_EQ(mp_mul_scratch_words(row.an, row.bn), row.words) << row.an << "x" << row.bn;
    // Squaring changes rule at other sizes: 4 needs nothing, 5 and 63 fit 2 n + 2, and 64 needs
    // the same 195 words as a multiplication.
    struct {
        uint32_t n, words;
    } sqr[] = {{4, 0}, {5, 12}, {63, 128}, {64, 195}};
    for (const auto& row : sqr)
        EXPECT_EQ(mp_sqr_scratch_words(row.n), row.words) << row.n;
}
