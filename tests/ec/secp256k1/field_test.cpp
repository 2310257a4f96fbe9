// The secp256k1 field pairs: edges, random products against Python, the two
// variants word for word at every scratch alignment, and aliasing.
#include "tests/ec/secp256k1/secp256k1_util.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace k1_test;

// Checks field multiplication and squaring modulo p on 8-word operands, through each variant's
// table and by direct calls. mul_hex serves the tests with known answers: it builds a field around
// the variant's table, passes its ctx to the operation and returns hex, to be matched with a
// constant row or handed to a batch for Python. The other tests mostly compare whole word vectors,
// so a result that is congruent but reduced differently fails. With square set, b is ignored.
std::string mul_hex(const variant& v, const limbs& a, const limbs& b, bool square)
{
    field f(v.ops);
    limbs r(8);
    if (square)
        v.ops->field_sqr(r.data(), a.data(), &f.ctx);
    else
        v.ops->field_mul(r.data(), a.data(), b.data(), &f.ctx);
    return hex(r);
}

TARN_TEST_EACH_TIER(Secp256k1Field, Edges, ::k1_test::variants(), v)
{
    const std::string ones(64, 'f');
    // This is p - 1, congruent to -1, so its square and its product with itself are 1.
    const char* p1 = "fffffffffffffffffffffffffffffffffffffffffffffffffffffffefffffc2e";
    // Operands may be p or above, while want is the fully reduced result: 2^256 - 1 times 1 gives
    // 0x1000003d0. A null b marks a squaring row.
    struct row {
        const char *a, *b;
        bool square;
        const char* want;
    } rows[] = {
        {ones.c_str(), "1", false, "1000003d0"},  // 2^256 - 1 - p
        {kP, "1234567890abcdef", false, "0"},
        {kP, ones.c_str(), false, "0"},
        {p1, nullptr, true, "1"},
        {ones.c_str(), ones.c_str(), false, "1000007a0000e8900"},  // (2^32 + 976)^2
        {ones.c_str(), nullptr, true, "1000007a0000e8900"},
        {"0", ones.c_str(), false, "0"},
        {p1, p1, false, "1"},
        {kP, nullptr, true, "0"},
    };
    for (const row& r : rows)
        EXPECT_EQ(mul_hex(v, words(r.a), words(r.b ? r.b : "0"), r.square), r.want)
            << v.name << " " << r.a << (r.square ? "^2" : " * ") << (r.b ? r.b : "");
}

TARN_TEST_EACH_TIER(Secp256k1Field, RandomProductsEqualPython, ::k1_test::variants(), v)
{
    mp_test::operands gen(256);
    mp_test::batch b;
    for (int i = 0; i < 300; i++) {
        // Every third round has y = x, so field_mul also meets equal operands, 100 times in 300.
        const limbs x = gen.random(8), y = i % 3 == 0 ? x : gen.random(8);
        b.add("mul", {hex(x), hex(y)}, mul_hex(v, x, y, false), v.name);
        b.add("mul", {hex(x), hex(x)}, mul_hex(v, x, x, true), std::string(v.name) + " sqr");
    }
    b.check();
}

TEST(Secp256k1Field, VariantsAgreeAtEveryScratchAlignment)
{
    if (!available(variants()[1]))
        GTEST_SKIP() << "no SSE2";
    mp_test::operands gen(7);
    for (int i = 0; i < 2000; i++) {
        const limbs x = gen.random(8), y = gen.random(8);
        limbs r0(8), r1(8), s0(8), s1(8);
        field g(&secp256k1_ops_generic);
        secp256k1_field_mul_generic(r0.data(), x.data(), y.data(), &g.ctx);
        secp256k1_field_sqr_generic(s0.data(), x.data(), &g.ctx);
        // The x64 pair gets a null context and so must work without reading one, unlike the SSE2
        // pair, whose scratch is varied below.
        secp256k1_field_mul_x64(r1.data(), x.data(), y.data(), nullptr);
        secp256k1_field_sqr_x64(s1.data(), x.data(), nullptr);
        ASSERT_EQ(r1, r0) << "x64 " << hex(x) << " * " << hex(y);
        ASSERT_EQ(s1, s0) << "x64 " << hex(x) << "^2";
        // Offsets of 0 to 3 words are 0, 4, 8 and 12 bytes, all the positions a 4-byte-aligned
        // scratch can have within 16 bytes.
        for (uint32_t off = 0; off < 4; off++) {
            field f(&secp256k1_ops_sse2, off);
            secp256k1_field_mul_sse2(r1.data(), x.data(), y.data(), &f.ctx);
            secp256k1_field_sqr_sse2(s1.data(), x.data(), &f.ctx);
            ASSERT_EQ(r1, r0) << hex(x) << " * " << hex(y) << " offset " << off;
            ASSERT_EQ(s1, s0) << hex(x) << "^2 offset " << off;
        }
    }
}

TARN_TEST_EACH_TIER(Secp256k1Field, ResultMayAliasTheOperands, ::k1_test::variants(), v)
{
    mp_test::operands gen(9);
    field f(v.ops);
    for (int i = 0; i < 50; i++) {
        const limbs x = gen.random(8), y = gen.random(8);
        limbs want(8), r = x;
        v.ops->field_mul(want.data(), x.data(), x.data(), &f.ctx);
        v.ops->field_mul(r.data(), r.data(), r.data(), &f.ctx);
        EXPECT_EQ(r, want) << v.name;
        r = x;
        v.ops->field_sqr(r.data(), r.data(), &f.ctx);
        EXPECT_EQ(r, want) << v.name;
        v.ops->field_mul(want.data(), x.data(), y.data(), &f.ctx);
        // Here only the second operand shares the output; x stays intact.
        r = y;
        v.ops->field_mul(r.data(), x.data(), r.data(), &f.ctx);
        EXPECT_EQ(r, want) << v.name;
    }
}

// The SSE2 pair touches no more than 120 words from a 4-byte-aligned pointer.
TEST(Secp256k1Field, Sse2ScratchStaysInItsWords)
{
    if (!available(variants()[1]))
        GTEST_SKIP() << "no SSE2";
    const limbs x = words(std::string(64, 'f')), y = words(kP);
    for (uint32_t off = 0; off < 4; off++) {
        alignas(16) mp_limb area[140];
        // A known pattern in each word shows a write past the scratch: at offset 3 the allowed
        // words end at 122, leaving 123 to 139 as guard.
        for (auto& w : area)
            w = 0xa5a5a5a5;
        // The context is built by hand so that its scratch pointer lies in area.
        ecp_field_ctx ctx{&secp256k1_curve, secp256k1_field_mul_sse2, secp256k1_field_sqr_sse2,
                          area + off};
        limbs r(8);
        secp256k1_field_mul_sse2(r.data(), x.data(), y.data(), &ctx);
        secp256k1_field_sqr_sse2(r.data(), x.data(), &ctx);
        for (uint32_t i = off + 120; i < 140; i++)
            EXPECT_EQ(area[i], 0xa5a5a5a5u) << "offset " << off << " word " << i;
    }
}

}  // namespace
