// GF(2^448 - 2^224 - 1): canonical form, products of every row against
// OpenSSL's BIGNUM, the additive operations, inversion and octets.
#include "crypto/ecx/curve448_internal.h"
#include "crypto/ecx/fe448_x64_internal.h"
#include "tests/support/cpu.h"
#include "tests/support/each_tier.h"
#include "tests/support/oracle.h"
#include "tests/support/vectors.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <memory>
#include <random>
#include <string.h>

namespace {

using bn_ptr = std::unique_ptr<BIGNUM, decltype(&BN_free)>;

// The words of a are least significant first and BN_bin2bn reads the most significant byte first,
// so byte i of the value goes to be[55 - i]. A v[0] of 0x01020304 ends the buffer as 01 02 03 04.
// Nothing is reduced: a value in [p, 2^448) keeps its excess, which the comparisons with exact
// products and sums rely on. The returned pointer owns the BIGNUM.
bn_ptr bn(const fe448& a)
{
    uint8_t be[56];
    for (int i = 0; i < 56; i++)
        be[55 - i] = (uint8_t)(a.v[i / 4] >> (8 * (i % 4)));
    return bn_ptr(TARN_ORACLE_PTR(BN_bin2bn(be, 56, nullptr)), BN_free);
}

// Goes through bn() on the constant under test; the Constants test ties that constant to a p built
// from powers of two.
bn_ptr bn_p() { return bn(fe448_prime); }

std::string fe448_words_hex(const fe448& a) { return tarn_test::hex(a.v, 56); }

// Words are given least significant first and those left out stay zero, so {5} is 5 and seven
// zeros followed by 1 is 2^224. The list must not exceed the 14 words of fe448, as the loop has no
// bound of its own.
fe448 fe448_of(std::initializer_list<uint32_t> w)
{
    fe448 r = {};
    int i = 0;
    for (uint32_t x : w)
        r.v[i++] = x;
    return r;
}

constexpr uint32_t F448 = 0xffffffff;
const fe448 all_ones = fe448_of({F448, F448, F448, F448, F448, F448, F448, F448, F448, F448, F448, F448, F448, F448});
// p has all ones in each word but word 7, which is 0xfffffffe. Adding 5 turns word 0 into 4,
// carries through words 1 to 6 and raises word 7 to 0xffffffff. The result still fits 448 bits, so
// it is a second representation of 5.
const fe448 p_plus_5 = fe448_of({4, 0, 0, 0, 0, 0, 0, F448, F448, F448, F448, F448, F448, F448});

// a is congruent to the exact value e (mod p) and below 2^448.
::testing::AssertionResult congruent(const fe448& a, const BIGNUM* e)
{
    BN_CTX* ctx = TARN_ORACLE_PTR(BN_CTX_new());
    bn_ptr x = bn(a), d(TARN_ORACLE_PTR(BN_new()), BN_free), p = bn_p();
    // The difference may be negative, both because e can be (the subtraction tests pass such
    // values) and because e can be a double-length product. BN_nnmod maps it into [0, p), so zero
    // there means congruent whatever the sign.
    TARN_ORACLE_OK(BN_sub(d.get(), x.get(), e));
    TARN_ORACLE_OK(BN_nnmod(d.get(), d.get(), p.get(), ctx));
    BN_CTX_free(ctx);
    if (BN_is_zero(d.get()))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << fe448_words_hex(a) << " not congruent";
}

using fe448_mul_fn = void(fe448*, const fe448*, const fe448*, fe448_scratch*) noexcept;
using fe448_sqr_fn = void(fe448*, const fe448*, fe448_scratch*) noexcept;

// One multiplication back end: its multiply and square share a signature with the other rows, so a
// test body can run unchanged over each of them. The needs list names the processor features the
// row's code requires.
struct fe448_mul_variant {
    const char* name;
    fe448_mul_fn* mul;
    fe448_sqr_fn* sqr;
    std::initializer_list<cpu_feature> needs;
};

// The generic entry needs no features and is also what RowsGiveIdenticalEncodings calls directly
// for its reference. A new back end gets the product tests by being added here.
const fe448_mul_variant all_variants[] = {
    {"generic", fe448_mul_generic, fe448_sqr_generic, {}},
    {"sse2", fe448_mul_sse2, fe448_sqr_sse2, {CPU_SSE2}},
    {"x64", fe448_mul_x64, fe448_sqr_x64, {}},
    {"mulx", fe448_mul_mulx, fe448_sqr_mulx, {CPU_BMI2, CPU_ADX}},
};

TEST(Fe448, ToCanonicalEdges)
{
    fe448 p = fe448_prime, pm1 = p;
    // No borrow can arise, since the low word of p is 0xffffffff.
    pm1.v[0]--;
    // The inputs sit on both sides of p. The largest, 2^448 - 1, exceeds p by exactly 2^224, hence
    // the single 1 in word 7 of the expected value; p itself must become 0, not stay p.
    struct {
        const char* name;
        fe448 in, want;
    } cases[] = {
        {"p", p, fe448_of({0})},
        {"p-1", pm1, pm1},
        {"2^448-1", all_ones, fe448_of({0, 0, 0, 0, 0, 0, 0, 1})},
        {"p+5", p_plus_5, fe448_of({5})},
        {"0", fe448_of({0}), fe448_of({0})},
    };
    for (const auto& c : cases) {
        fe448 out, s;
        fe448_to_canonical(&out, &c.in, &s);
        EXPECT_EQ(fe448_words_hex(out), fe448_words_hex(c.want)) << c.name;
        // Output and input may be the same object, as the helpers in the Ed448 tests use it; only
        // the scratch element has to be separate.
        fe448 in_place = c.in;
        fe448_to_canonical(&in_place, &in_place, &s);
        EXPECT_EQ(fe448_words_hex(in_place), fe448_words_hex(c.want)) << c.name << " in place";
        // An input is canonical exactly when reduction leaves it unchanged, so the expected answer
        // follows from the table: true for p-1 and 0, false for p, p+5 and 2^448-1.
        EXPECT_EQ(fe448_is_canonical(&c.in), memcmp(&c.in, &c.want, 56) == 0) << c.name;
    }
}

TEST(Fe448, ToCanonicalIsBelowP)
{
    // The fixed seed makes a failing value come back on the next run.
    std::mt19937_64 rng(1);
    bn_ptr p = bn_p();
    for (int i = 0; i < 3000; i++) {
        fe448 a, out, s;
        for (uint32_t& w : a.v)
            w = (uint32_t)rng();
        // With words 8 to 13 all ones the value is at least 2^448 - 2^256, the stretch of the
        // range that contains p. Uniform values would practically never land there.
        if (i % 3 == 0)
            for (int j = 8; j < 14; j++)
                a.v[j] = F448;
        fe448_to_canonical(&out, &a, &s);
        // Being below p and congruent to the input together determine the result uniquely; either
        // check alone would let a wrong value through.
        ASSERT_LT(BN_cmp(bn(out).get(), p.get()), 0) << fe448_words_hex(a);
        ASSERT_TRUE(congruent(out, bn(a).get()));
    }
}

TARN_TEST_EACH_TIER(Fe448, ProductsMatchBignum, all_variants, v)
{
    fe448 p = fe448_prime;
    // Operands are deliberately not reduced first: the multipliers must take any 448-bit value,
    // including p, which stands for 0, and 2^448 - 1, which gives the largest possible product.
    std::vector<std::pair<fe448, fe448>> inputs = {
        {all_ones, all_ones}, {p, p}, {fe448_of({0}), fe448_of({0})}, {fe448_of({1}), fe448_of({1})},
        {fe448_of({1}), all_ones},  {p_plus_5, all_ones}, {p, all_ones},
    };
    std::mt19937_64 rng(2);
    for (int i = 0; i < 3000; i++) {
        fe448 a, b;
        for (int j = 0; j < 14; j++) {
            a.v[j] = (uint32_t)rng();
            b.v[j] = (uint32_t)rng();
        }
        // Words of at least 0xfffffff0 in a on one pass, and of 0xffffffc0 to 0xffffffff in b on
        // another, make long carry chains that uniform words seldom cause.
        if (i % 4 == 1)
            for (uint32_t& w : a.v)
                w |= 0xfffffff0;
        if (i % 4 == 2)
            for (uint32_t& w : b.v)
                w = F448 - (w & 0x3f);
        inputs.push_back({a, b});
    }
    BN_CTX* ctx = TARN_ORACLE_PTR(BN_CTX_new());
    for (const auto& [a, b] : inputs) {
        bn_ptr e(TARN_ORACLE_PTR(BN_new()), BN_free), e2(TARN_ORACLE_PTR(BN_new()), BN_free);
        // This is the exact product of up to 896 bits. It is left unreduced because congruent()
        // reduces the difference, which keeps the oracle independent of the code's own reduction.
        TARN_ORACLE_OK(BN_mul(e.get(), bn(a).get(), bn(b).get(), ctx));
        TARN_ORACLE_OK(BN_sqr(e2.get(), bn(a).get(), ctx));
        fe448 m, q, al = a;
        fe448_scratch s;
        v.mul(&m, &a, &b, &s);
        ASSERT_TRUE(congruent(m, e.get())) << v.name << " " << fe448_words_hex(a) << " * " << fe448_words_hex(b);
        v.sqr(&q, &a, &s);
        ASSERT_TRUE(congruent(q, e2.get())) << v.name << " square " << fe448_words_hex(a);
        // The output overwrites the first operand here. The words must equal those of the
        // separate-output call, which is stricter than congruence and shows that no input word is
        // read after being overwritten.
        v.mul(&al, &al, &b, &s);
        ASSERT_EQ(fe448_words_hex(al), fe448_words_hex(m)) << v.name << " aliased";
        al = a;
        v.sqr(&al, &al, &s);
        ASSERT_EQ(fe448_words_hex(al), fe448_words_hex(q)) << v.name << " aliased square";
    }
    BN_CTX_free(ctx);
}

TARN_TEST_EACH_TIER(Fe448, RowsGiveIdenticalEncodings, all_variants, v)
{
    std::mt19937_64 rng(3);
    for (int i = 0; i < 2000; i++) {
        fe448 a, b, ref, s2;
        for (int j = 0; j < 14; j++) {
            a.v[j] = (uint32_t)rng();
            // On odd rounds b is 2^448 - 1, an unreduced operand, in place of a random one.
            b.v[j] = i % 2 ? F448 : (uint32_t)rng();
        }
        fe448_scratch s;
        fe448_mul_generic(&ref, &a, &b, &s);
        // Rows may return different representatives of one product, so both sides are brought to
        // canonical form before their words are compared.
        fe448_to_canonical(&ref, &ref, &s2);
        fe448 m;
        v.mul(&m, &a, &b, &s);
        fe448_to_canonical(&m, &m, &s2);
        ASSERT_EQ(fe448_words_hex(m), fe448_words_hex(ref)) << v.name;
    }
}

TEST(Fe448, AddSubNegDbl)
{
    // 2^448 - 1 doubled and subtracted from 0.
    fe448 r;
    // The sum 2^449 - 2 overflows 448 bits. As 2^448 = 2^224 + 1 mod p, folding the carry gives
    // 2^448 + 2^224 - 1, which overflows again, and the second fold leaves 2^225. A single fold
    // would lose a carry.
    fe448_add(&r, &all_ones, &all_ones);
    bn_ptr e(TARN_ORACLE_PTR(BN_new()), BN_free);
    TARN_ORACLE_OK(BN_lshift1(e.get(), bn(all_ones).get()));
    EXPECT_TRUE(congruent(r, e.get()));
    fe448_sub(&r, &fe448_zero, &all_ones);
    TARN_ORACLE_OK(BN_sub(e.get(), bn(fe448_zero).get(), bn(all_ones).get()));
    EXPECT_TRUE(congruent(r, e.get()));

    std::mt19937_64 rng(4);
    for (int i = 0; i < 5000; i++) {
        fe448 a, b;
        for (int j = 0; j < 14; j++) {
            a.v[j] = (uint32_t)rng();
            // Odd rounds keep the words of b within 255 of the maximum, so sums carry and
            // differences borrow across words.
            b.v[j] = (i & 1) ? F448 - (uint32_t)(rng() & 0xff) : (uint32_t)rng();
        }
        // An a of 0 to 3 makes a - b negative for practically any b, so the borrow out of the top
        // word is exercised.
        if (i % 5 == 0)
            a = fe448_of({(uint32_t)(rng() & 3)});
        bn_ptr ba = bn(a), bb = bn(b);
        fe448_add(&r, &a, &b);
        TARN_ORACLE_OK(BN_add(e.get(), ba.get(), bb.get()));
        ASSERT_TRUE(congruent(r, e.get()));
        fe448_sub(&r, &a, &b);
        TARN_ORACLE_OK(BN_sub(e.get(), ba.get(), bb.get()));
        ASSERT_TRUE(congruent(r, e.get()));
        fe448_neg(&r, &a);
        TARN_ORACLE_OK(BN_sub(e.get(), bn(fe448_zero).get(), ba.get()));
        ASSERT_TRUE(congruent(r, e.get()));
        fe448_dbl(&r, &a);
        TARN_ORACLE_OK(BN_lshift1(e.get(), ba.get()));
        ASSERT_TRUE(congruent(r, e.get()));
    }
}

// The 64-bit rows' add, subtract and 39082 a + b (assembly) give the
// portable forms' words, on random values and on the ones whose carry or
// borrow is folded twice.
TEST(Fe448, SixtyFourBitAdditiveFormsMatchPortable)
{
    fe448 p = fe448_prime;
    // The pair 0 and 2^448 - 1 shows the double borrow: the subtraction wraps to 1, taking off
    // 2^224 + 1 for the borrow wraps once more, and the end value is 2^448 - 2^225 - 1.
    std::vector<std::pair<fe448, fe448>> inputs = {
        {all_ones, all_ones}, {fe448_zero, all_ones}, {fe448_zero, fe448_of({1})}, {all_ones, fe448_zero},
        {p, p}, {p_plus_5, all_ones}, {fe448_zero, p}, {fe448_of({1}), all_ones},
    };
    std::mt19937_64 rng(5);
    for (int i = 0; i < 5000; i++) {
        fe448 a, b;
        for (int j = 0; j < 14; j++) {
            a.v[j] = (uint32_t)rng();
            b.v[j] = (uint32_t)rng();
        }
        if (i % 3 == 1)
            for (uint32_t& w : b.v)
                w = F448 - (w & 0xf);
        // Clearing words 1 to 13 leaves a below 2^32, so subtracting a random b borrows out of the
        // top.
        if (i % 3 == 2)
            for (int j = 1; j < 14; j++)
                a.v[j] = 0;
        inputs.push_back({a, b});
    }
    bn_ptr e(TARN_ORACLE_PTR(BN_new()), BN_free), k(TARN_ORACLE_PTR(BN_new()), BN_free);
    TARN_ORACLE_OK(BN_set_word(k.get(), 39082));
    BN_CTX* ctx = TARN_ORACLE_PTR(BN_CTX_new());
    for (const auto& [a, b] : inputs) {
        fe448 want, got, alias;
        fe448_add(&want, &a, &b);
        fe448_add_x64(&got, &a, &b);
        ASSERT_EQ(fe448_words_hex(got), fe448_words_hex(want)) << "add " << fe448_words_hex(a) << " " << fe448_words_hex(b);
        TARN_ORACLE_OK(BN_add(e.get(), bn(a).get(), bn(b).get()));
        ASSERT_TRUE(congruent(got, e.get()));
        fe448_sub(&want, &a, &b);
        fe448_sub_x64(&got, &a, &b);
        ASSERT_EQ(fe448_words_hex(got), fe448_words_hex(want)) << "sub " << fe448_words_hex(a) << " " << fe448_words_hex(b);
        TARN_ORACLE_OK(BN_sub(e.get(), bn(a).get(), bn(b).get()));
        ASSERT_TRUE(congruent(got, e.get()));
        // The exact value is below 39083 * 2^448, so the part above 448 bits can reach 39082
        // rather than just 1, unlike in the plain addition.
        fe448_mul39082_add(&want, &a, &b);
        fe448_mul39082_add_x64(&got, &a, &b);
        ASSERT_EQ(fe448_words_hex(got), fe448_words_hex(want)) << "39082 " << fe448_words_hex(a) << " " << fe448_words_hex(b);
        TARN_ORACLE_OK(BN_mul(e.get(), bn(a).get(), k.get(), ctx));
        TARN_ORACLE_OK(BN_add(e.get(), e.get(), bn(b).get()));
        ASSERT_TRUE(congruent(got, e.get()));
        alias = b;
        fe448_mul39082_add_x64(&alias, &a, &alias);  // out over b, as the ladder has it
        ASSERT_EQ(fe448_words_hex(alias), fe448_words_hex(got));
        alias = a;
        fe448_sub_x64(&alias, &alias, &b);
        // want holds the 39082 result by now and has to be computed again before the in-place
        // subtraction is compared.
        fe448_sub(&want, &a, &b);
        ASSERT_EQ(fe448_words_hex(alias), fe448_words_hex(want));
    }
    BN_CTX_free(ctx);
}

// The MULX square and multiply and the 64-bit row's square share the
// reduction, so all four give the 64-bit multiply's words.
TEST(Fe448, SixtyFourBitRowsAgreeWordForWord)
{
    // The body calls the MULX functions by name instead of running once per row, so it must check
    // the processor itself; without these features the instructions would fault.
    if (!tarn_test::machine_has(CPU_BMI2) || !tarn_test::machine_has(CPU_ADX))
        GTEST_SKIP() << "MULX/ADX not supported by this processor";
    std::vector<fe448> inputs = {all_ones, fe448_prime, p_plus_5, fe448_zero, fe448_of({1}),
                                 fe448_of({0, 0, 0, 0, 0, 0, 0, 1})};
    std::mt19937_64 rng(6);
    for (int i = 0; i < 20000; i++) {
        fe448 a;
        for (uint32_t& w : a.v)
            w = (uint32_t)rng();
        if (i % 4 == 1)
            for (uint32_t& w : a.v)
                w |= 0xffffff00;
        // Clears the words from a random position upwards. Position 0 gives zero, higher ones give
        // short values whose upper partial products vanish.
        if (i % 4 == 2)
            for (int j = (int)(rng() % 14); j < 14; j++)
                a.v[j] = 0;
        inputs.push_back(a);
    }
    fe448_scratch s;
    for (const fe448& a : inputs) {
        fe448 want, got;
        // Computed once per input and compared raw, without canonical reduction, so a change to
        // the reduction in just one of these functions shows up even if its result stays
        // congruent.
        fe448_mul_x64(&want, &a, &a, &s);
        fe448_sqr_x64(&got, &a, &s);
        ASSERT_EQ(fe448_words_hex(got), fe448_words_hex(want)) << "x64 square " << fe448_words_hex(a);
        fe448_sqr_mulx(&got, &a, &s);
        ASSERT_EQ(fe448_words_hex(got), fe448_words_hex(want)) << "mulx square " << fe448_words_hex(a);
        fe448_mul_mulx(&got, &a, &a, &s);
        ASSERT_EQ(fe448_words_hex(got), fe448_words_hex(want)) << "mulx multiply " << fe448_words_hex(a);
    }
}

TEST(Fe448, InvertAndOctets)
{
    fe448 out;
    // Zero has no inverse; the routine must return zero for it rather than fail, so callers have
    // to test for zero themselves if it matters.
    fe448_invert(&out, &fe448_zero);
    EXPECT_TRUE(fe448_is_zero(&out));
    std::mt19937_64 rng(5);
    for (int i = 0; i < 100; i++) {
        fe448 a, ca, inv, prod, t;
        fe448_scratch s;
        for (uint32_t& w : a.v)
            w = (uint32_t)rng();
        if (i == 0)
            a = fe448_one;
        // The canonical form is needed for the octet check further down: going through bytes can
        // only return identical words if the starting value is the one the bytes stand for.
        fe448_to_canonical(&ca, &a, &t);
        fe448_invert(&inv, &ca);
        fe448_mul_generic(&prod, &inv, &ca, &s);
        ASSERT_TRUE(fe448_equal(&prod, &fe448_one)) << fe448_words_hex(ca);
        uint8_t o[56];
        fe448_to_bytes(o, &ca);
        fe448 back;
        fe448_from_bytes(&back, o);
        ASSERT_EQ(fe448_words_hex(back), fe448_words_hex(ca));
        // Pins the octet order to least significant byte first. The round trip alone would also
        // pass if both conversions used the reverse order.
        ASSERT_EQ(o[0], (uint8_t)ca.v[0]);
    }
}

TEST(Fe448, Constants)
{
    BN_CTX* ctx = TARN_ORACLE_PTR(BN_CTX_new());
    // p is rebuilt from 2^448 - 2^224 - 1 without reading the stored words, since the other tests
    // take their modulus from fe448_prime and could not notice an error in it.
    bn_ptr p(TARN_ORACLE_PTR(BN_new()), BN_free), x(TARN_ORACLE_PTR(BN_new()), BN_free);
    TARN_ORACLE_OK(BN_set_bit(p.get(), 448));
    TARN_ORACLE_OK(BN_set_bit(x.get(), 224));
    TARN_ORACLE_OK(BN_sub(p.get(), p.get(), x.get()));
    TARN_ORACLE_OK(BN_sub_word(p.get(), 1));
    EXPECT_EQ(BN_cmp(p.get(), bn(fe448_prime).get()), 0);
    TARN_ORACLE_PTR(BN_copy(x.get(), p.get()));
    // Negative constants are stored as p minus their size. The twisted curve has d = -39082, so 2d
    // is p - 78164, while the Edwards d checked below is -39081.
    TARN_ORACLE_OK(BN_sub_word(x.get(), 78164));
    EXPECT_EQ(BN_cmp(x.get(), bn(ed448_twisted_2d).get()), 0);
    TARN_ORACLE_PTR(BN_copy(x.get(), p.get()));
    TARN_ORACLE_OK(BN_sub_word(x.get(), 39081));
    EXPECT_EQ(BN_cmp(x.get(), bn(ed448_edwards_d).get()), 0);
    BN_CTX_free(ctx);
}

}  // namespace
