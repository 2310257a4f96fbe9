// Ed25519 group: the comb base multiplication, decoding and encoding, the
// generated tables and the multi-scalar evaluation, on every row.
#include "tests/ecx/ecx_util.h"
#include "tests/ecx/ed25519_model.h"

#include <random>
#include <string.h>

using ecx_test::h;
using ecx_test::hex32;

namespace {

// Serves both as the expected result of [1]B and as the input from which the tests decode B.
const char* const base_encoding = "5866666666666666666666666666666666666666666666666666666666666666";
// The neutral point has x = 0 and y = 1, so its encoding is a little-endian 1 with the sign bit
// clear.
const char* const identity = "0100000000000000000000000000000000000000000000000000000000000000";

// Returns the encoding of [k]B. The row leaves the point in w.acc, and index and sign are digit
// buffers the caller must supply. The encoder then gets w as workspace while reading its point
// from w.acc, so it must not clobber that point before it is done with it.
std::string base_mul_enc(const curve_backend_table* row, const uint32_t k[8])
{
    ed25519_work w;
    int32_t index[ed25519_comb_digits];
    uint32_t sign[ed25519_comb_digits];
    row->base_mul(&w, k, index, sign);
    uint8_t out[32];
    ed25519_point_encode(out, &w.acc, row, &w);
    return hex32(out);
}

TARN_TEST_EACH_TIER(Ed25519Group, BaseMulKnownMultiples, ecx_test::rows, r)
{
    // The scalar 0 and the group order must both give the neutral point. The latter shows that k
    // need not be below the order.
    const uint32_t one[8] = {1}, zero[8] = {};
    EXPECT_EQ(base_mul_enc(r.row, one), base_encoding) << r.name;
    EXPECT_EQ(base_mul_enc(r.row, zero), identity) << r.name;
    EXPECT_EQ(base_mul_enc(r.row, ed25519_order), identity) << r.name;
    for (const auto& c : ecx_model::base_mul_cases)
        EXPECT_EQ(base_mul_enc(r.row, c.k), c.enc) << r.name << " k=" << tarn_test::hex(c.k, 32);
}

TARN_TEST_EACH_TIER(Ed25519Group, RowsGiveIdenticalWords, ecx_test::rows, row)
{
    std::mt19937_64 rng(7);
    for (int i = 0; i < 200; i++) {
        // All 256 bits are random, so most scalars lie above the group order and are used
        // unreduced.
        uint32_t k[8];
        for (uint32_t& w : k)
            w = (uint32_t)rng();
        ed25519_point ref = {};
        bool first = true;
        // The portable row's words (pass 0) are the reference for this row's.
        for (int pass = 0; pass < 2; pass++) {
            // rows[0] has to stay the portable row for this to compare against the right
            // reference.
            const auto& r = pass == 0 ? ecx_test::rows[0] : row;
            ed25519_work w;
            int32_t index[ed25519_comb_digits];
            uint32_t sign[ed25519_comb_digits];
            r.row->base_mul(&w, k, index, sign);
            if (first)
                ref = w.acc;
            first = false;
            // Compares the raw projective coordinates. Two rows that reach the same affine point
            // with a different scaling would fail here.
            ASSERT_EQ(memcmp(&ref, &w.acc, sizeof ref), 0) << r.name;
        }
    }
}

// One pass for two scalars: the words of two single passes, and the two
// encodings of one inversion those of one each.
TARN_TEST_EACH_TIER(Ed25519Group, PairGivesTheWordsOfTwoSingles, ecx_test::rows, r)
{
    std::mt19937_64 rng(8);
    for (int i = 0; i < 50; i++) {
        uint32_t k[2][8];
        for (auto& s : k)
            for (uint32_t& w : s)
                w = (uint32_t)rng();
        // The first two rounds put an extreme scalar beside a random one, zero in second place and
        // then 2^256 - 1 in first place, to show that one half of the pair does not disturb the
        // other.
        if (i == 0)
            memset(k[1], 0, sizeof k[1]);
        if (i == 1)
            memset(k[0], 0xff, sizeof k[0]);
        ed25519_work pair[2], single;
        // The pair form needs digit space for both scalars; the single calls below reuse the first
        // half of the same buffers.
        int32_t index[2 * ed25519_comb_digits];
        uint32_t sign[2 * ed25519_comb_digits];
        r.row->base_mul_pair(pair, k[0], k[1], index, sign);
        uint8_t enc[2][32], enc_pair[2][32];
        for (int m = 0; m < 2; m++) {
            r.row->base_mul(&single, k[m], index, sign);
            ASSERT_EQ(memcmp(&single.acc, &pair[m].acc, sizeof single.acc), 0)
                << r.name << " " << m;
            // single can be the workspace because its point has already been compared. The pair's
            // points must survive this call, since both are encoded again after the loop.
            ed25519_point_encode(enc[m], &pair[m].acc, r.row, &single);
        }
        ed25519_point_encode_pair(enc_pair[0], enc_pair[1], &pair[0].acc, &pair[1].acc, r.row,
                                  &single);
        EXPECT_EQ(hex32(enc_pair[0]), hex32(enc[0])) << r.name;
        EXPECT_EQ(hex32(enc_pair[1]), hex32(enc[1])) << r.name;
    }
}

// One input to the decoder with the verdict of each mode. Where strict_ok is false and lenient_ok
// is true, the bytes describe a point but are not its own encoding, so reencoded differs from enc.
struct decode_case {
    const char* name;
    const char* enc;
    bool strict_ok, lenient_ok;
    const char* reencoded;  // of the lenient decoding, when it succeeds
};

TARN_TEST_EACH_TIER(Ed25519Group, DecodeStrictAndLenient, ecx_test::rows, r)
{
    // With x = 0 there is no negative x, so a set sign bit is refused in strict mode and dropped
    // in lenient mode. A y of p or p + 1 is taken as 0 or 1 only in lenient mode. For y = 2 no x
    // exists, so both modes fail.
    const decode_case cases[] = {
        {"neutral", identity, true, true, identity},
        {"neutral with sign bit", "0100000000000000000000000000000000000000000000000000000000000080",
         false, true, identity},
        {"y = p + 1", "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", false, true,
         identity},
        {"y = p + 1 with sign bit",
         "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", false, true, identity},
        {"y = p", "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", false, true,
         "0000000000000000000000000000000000000000000000000000000000000000"},
        {"y = 2, not a square", "0200000000000000000000000000000000000000000000000000000000000000",
         false, false, nullptr},
        {"base point", base_encoding, true, true, base_encoding},
    };
    for (const auto& c : cases) {
        ed25519_work w;
        ed25519_point pt;
        EXPECT_EQ(r.row->point_decode(&pt, h(c.enc).data(), true, &w), c.strict_ok)
            << r.name << " " << c.name;
        bool ok = r.row->point_decode(&pt, h(c.enc).data(), false, &w);
        EXPECT_EQ(ok, c.lenient_ok) << r.name << " " << c.name;
        // reencoded is null where decoding fails, and pt is read only after a success.
        if (ok && c.reencoded) {
            uint8_t out[32];
            ed25519_point_encode(out, &pt, r.row, &w);
            EXPECT_EQ(hex32(out), c.reencoded) << r.name << " " << c.name;
        }
    }
}

TARN_TEST_EACH_TIER(Ed25519Group, DecodeThenEncodeRoundTrips, ecx_test::rows, r)
{
    // Points of small order and the base point plus torsion must decode too: strict decoding
    // checks the form of the encoding, not membership in the prime-order subgroup.
    std::vector<std::string> encs(std::begin(ecx_model::small_order), std::end(ecx_model::small_order));
    encs.insert(encs.end(), std::begin(ecx_model::base_plus_torsion),
                std::end(ecx_model::base_plus_torsion));
    for (const auto& c : ecx_model::base_mul_cases)
        encs.push_back(c.enc);
    // RFC 8032 TEST 1 to 3 public keys.
    encs.push_back("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    encs.push_back("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
    encs.push_back("fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025");
    for (const auto& e : encs) {
        ed25519_work w;
        ed25519_point pt;
        // Strict mode accepts one encoding per point, which is why encoding again must return the
        // very same string.
        ASSERT_TRUE(r.row->point_decode(&pt, h(e.c_str()).data(), true, &w)) << e;
        uint8_t out[32];
        ed25519_point_encode(out, &pt, r.row, &w);
        EXPECT_EQ(hex32(out), e) << r.name;
    }
}

// [k]P through the multi-scalar evaluation over a cached table of P only,
// a path that reads none of the generated tables.
std::string msm_enc(const curve_backend_table* row, const ed25519_point* p, const uint32_t k[8])
{
    ed25519_work w;
    ed25519_cached table[8];
    int8_t digits[256];
    // The table holds the eight odd multiples P, 3P, up to 15P. They match the width-5 recoding,
    // whose nonzero digits are odd and at most 15 in size.
    row->odd_multiples(table, p, false, &w);
    mp_wnaf_recode(digits, k, 8, 5, 256);
    // 255 is the index of the highest of the 256 digits. The null arguments leave out the other
    // digit strings and tables, so P's own table is the sole source of points.
    row->multi_scalar_mul(&w, 255, nullptr, nullptr, digits, table, nullptr, nullptr, nullptr);
    uint8_t out[32];
    ed25519_point_encode(out, &w.acc, row, &w);
    return hex32(out);
}

// The point of a niels entry: (2x : 2y : 2), with 2dxy checked on the way.
std::string niels_enc(const curve_backend_table* row, const ed25519_niels* e)
{
    ed25519_work w;
    ed25519_point pt;
    // (y + x) - (y - x) is 2x and the sum is 2y, so with Z = 2 the projective point is (x, y) and
    // no halving is needed.
    fe25519_sub(&pt.X, &e->ypx, &e->ymx);
    fe25519_add(&pt.Y, &e->ypx, &e->ymx);
    fe25519_add(&pt.Z, &fe25519_one, &fe25519_one);
    fe25519 xy, lhs, rhs, four;
    row->field_mul(&xy, &pt.X, &pt.Y, &w);
    // X Y is 4xy, so the right side is 4xy * 2d. The left side is the entry's 2dxy times 4, where
    // 4 comes from Z + Z; the two agree exactly when the stored product fits x and y.
    row->field_mul(&rhs, &xy, &fe25519_d2, &w);
    fe25519_add(&four, &pt.Z, &pt.Z);
    row->field_mul(&lhs, &e->xy2d, &four, &w);
    // EXPECT rather than ASSERT, because the fatal form returns without a value and cannot be used
    // in a function returning a string.
    EXPECT_TRUE(fe25519_equal(&lhs, &rhs)) << "2dxy";
    uint8_t out[32];
    ed25519_point_encode(out, &pt, row, &w);
    return hex32(out);
}

// Sets k to mult * 2^shift by way of a 64-bit value that may straddle two words. For 16 and shift
// 30 that value is 2^34, so k[0] is 0 and k[1] is 4. For 16 and shift 250 it is 2^30 in k[7], the
// last word, and the guard keeps the write inside k.
void set_bit_scalar(uint32_t k[8], uint32_t mult, uint32_t shift)
{
    memset(k, 0, 32);
    uint64_t v = (uint64_t)mult << (shift % 32);
    k[shift / 32] = (uint32_t)v;
    if (shift / 32 + 1 < 8)
        k[shift / 32 + 1] = (uint32_t)(v >> 32);
}

TEST(Ed25519Group, GeneratedTablesSampled)
{
    const curve_backend_table* row = &curve25519_backend_generic;
    ed25519_work w;
    ed25519_point b;
    ASSERT_TRUE(row->point_decode(&b, h(base_encoding).data(), true, &w));
    uint32_t k[8];
    // The first and last entry of every window, every entry of three; the
    // largest, 16 * 2^250, is within the 256-digit recoding's reach.
    const int n = ed25519_comb_entries;
    for (int win = 0; win < ed25519_comb_windows; win++) {
        const bool all = win == 0 || win == 13 || win == ed25519_comb_windows - 1;
        // A step of n - 1 visits just entries 0 and n - 1, while a step of 1 visits the whole
        // window.
        for (int j = 0; j < n; j += all ? 1 : n - 1) {
            // Entry j of window win holds (j + 1) * 2^(10 win) * B: the last entry of window 3 is
            // 16 * 2^30 * B. The multiple starts at 1, so zero has no entry.
            set_bit_scalar(k, j + 1, 10 * win);
            EXPECT_EQ(niels_enc(row, &ed25519_base_comb_table[n * win + j]), msm_enc(row, &b, k))
                << "comb window " << win << " entry " << j;
        }
    }
    // Entry j is the odd multiple 2j + 1, so these samples are 1, 3, 63 and 127 times B, and then
    // the same multiples of 2^130 B.
    for (int j : {0, 1, 31, 63}) {
        set_bit_scalar(k, 2 * j + 1, 0);
        EXPECT_EQ(niels_enc(row, &ed25519_base_odd_table[j]), msm_enc(row, &b, k)) << "odd " << j;
        set_bit_scalar(k, 2 * j + 1, 130);
        EXPECT_EQ(niels_enc(row, &ed25519_base130_odd_table[j]), msm_enc(row, &b, k))
            << "odd 2^130 " << j;
    }
}

TARN_TEST_EACH_TIER(Ed25519Group, MultiScalarWithoutDigits, ecx_test::rows, r)
{
    ed25519_work w;
    ed25519_point b;
    ASSERT_TRUE(r.row->point_decode(&b, h(base_encoding).data(), true, &w));
    // A top index of -1 means there are no digits at all, so the null digit and table pointers
    // must not be read and the accumulator must come out neutral.
    r.row->multi_scalar_mul(&w, -1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(ed25519_point_is_neutral(&w.acc, &w)) << r.name;
    ed25519_cached cb;
    r.row->to_cached(&cb, &b, false, &w);
    // The last argument is a point added once, independently of the digits, so with none the
    // result is that point itself.
    r.row->multi_scalar_mul(&w, -1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &cb);
    uint8_t out[32];
    ed25519_point_encode(out, &w.acc, r.row, &w);
    EXPECT_EQ(hex32(out), base_encoding) << r.name;
}

// Doubling equals adding the point to itself; the T-less doubling gives the
// same X, Y, Z; adding the neutral niels entry changes nothing.
TEST(Ed25519Group, PointFormulasAgree)
{
    struct formulas {
        const char* name;
        void (*madd)(ed25519_work*) noexcept;
        void (*add_cached)(ed25519_work*) noexcept;
        void (*dbl)(ed25519_work*) noexcept;
        void (*dbl_xyz)(ed25519_work*) noexcept;
        const curve_backend_table* row;
    };
    const formulas rows[] = {
        {"generic", ed25519_madd_generic, ed25519_add_cached_generic, ed25519_dbl_generic,
         ed25519_dbl_xyz_generic, &curve25519_backend_generic},
        {"sse2", ed25519_madd_sse2, ed25519_add_cached_sse2, ed25519_dbl_sse2, ed25519_dbl_xyz_sse2,
         &curve25519_backend_sse2},
        {"mulx", ed25519_madd_mulx, ed25519_add_cached_mulx, ed25519_dbl_mulx, ed25519_dbl_xyz_mulx,
         &curve25519_backend_mulx},
    };
    std::mt19937_64 rng(10);
    for (const auto& f : rows) {
        // The kernels are called directly here, so the processor is checked by hand. AVX2 is
        // included because the row's base_mul is used too, and the row is chosen only with AVX2
        // present.
        if (f.row == &curve25519_backend_mulx &&
            !(tarn_test::machine_has(CPU_BMI2) && tarn_test::machine_has(CPU_ADX) &&
              tarn_test::machine_has(CPU_AVX2)))
            continue;
        for (int i = 0; i < 50; i++) {
            uint32_t k[8];
            for (uint32_t& x : k)
                x = (uint32_t)rng();
            ed25519_work w;
            int32_t index[ed25519_comb_digits];
            uint32_t sign[ed25519_comb_digits];
            f.row->base_mul(&w, k, index, sign);
            ed25519_point p = w.acc;
            ed25519_cached cp;
            f.row->to_cached(&cp, &p, false, &w);
            // The kernels take their second operand from w.entry and the first from w.acc. The
            // copy comes after to_cached, which is given w as workspace.
            memcpy(w.entry, &cp, sizeof cp);
            f.add_cached(&w);
            ed25519_point sum = w.acc;
            // Each formula replaces w.acc with its result, so p is put back before the next one
            // runs.
            w.acc = p;
            f.dbl(&w);
            ed25519_point twice = w.acc;
            w.acc = p;
            f.dbl_xyz(&w);
            // The length covers the first three coordinates only, as the T-less doubling does not
            // provide the fourth.
            EXPECT_EQ(memcmp(&w.acc, &twice, 3 * sizeof(fe25519)), 0) << f.name;
            // Projective equality: X1 Z2 = X2 Z1 and Y1 Z2 = Y2 Z1.
            fe25519 l, r;
            // Addition and doubling scale their results differently, so the points are compared by
            // cross products instead of by words.
            f.row->field_mul(&l, &sum.X, &twice.Z, &w);
            f.row->field_mul(&r, &twice.X, &sum.Z, &w);
            EXPECT_TRUE(fe25519_equal(&l, &r)) << f.name;
            f.row->field_mul(&l, &sum.Y, &twice.Z, &w);
            f.row->field_mul(&r, &twice.Y, &sum.Z, &w);
            EXPECT_TRUE(fe25519_equal(&l, &r)) << f.name;
            w.acc = p;
            // For x = 0 and y = 1, y + x and y - x are both 1 and 2dxy is 0.
            ed25519_niels neutral = {fe25519_one, fe25519_one, fe25519_zero};
            memcpy(w.entry, &neutral, sizeof neutral);
            f.madd(&w);
            // Adding the neutral entry may rescale the point, so X / Z is compared with that of p
            // by cross multiplication.
            f.row->field_mul(&l, &w.acc.X, &p.Z, &w);
            f.row->field_mul(&r, &p.X, &w.acc.Z, &w);
            EXPECT_TRUE(fe25519_equal(&l, &r)) << f.name;
        }
    }
}

}  // namespace
