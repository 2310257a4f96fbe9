// Ed448 group operations: the point kernels of every row, the comb and the
// tables (entries recomputed with the kernels), decoding and encoding through
// the isogenies, the order check, the scalar multiply-add and the row choice.
// Expected encodings come from tests/gen/ed448_points.py.
#include "tests/ecx/ed448_util.h"

#include <random>
#include <string.h>

using ed448_test::fe_hex;
using ed448_test::hex57;
using ed448_test::same_point;
using tarn_test::bytes;
using tarn_test::unhex;

namespace {

const char* const ed448_enc_b =
    "14fa30f25b790898adc8d74e2c13bdfdc4397ce61cffd33ad7c2a0051e9c78874098a36c7373ea4b62c7c9563720768824bcb66e71463f6900";
const char* const enc_4b =
    "3918e56df836e2325b4f0d5d2844d4b57294caa17ef9d8c0c15b8a7b22c30dc945d857042fc0b79c971b02dea5334b1627e5cdace47790d400";
// Adding (0, -1) negates both coordinates, so this y is p - y of B: the first octets of the two
// sum to ff (eb + 14, 05 + fa). The sign octet goes from 00 to 80 because p is odd, so negating x
// flips its parity.
const char* const enc_b_t2 =
    "eb05cf0da486f767523728b1d3ec42023bc68319e3002cc5283d5ffae0638778bf675c938c8c15b49d3836a9c8df8977db4349918eb9c09680";
// Adding (1, 0) turns (x, y) into (y, -x). The sign octet then holds the parity of B's y, whose
// first octet 14 is even, hence the final 00.
const char* const enc_b_t4 =
    "a13ff338d457d9d9716cff741e7fc4bcee9a49d508e551ed9b5b2c5cda1c921598e8f0b88f9aeb6125c940dd59eae2dd12f21294398fe6b000";
const char* const enc_12345b =
    "3151df93c1fb426e40027b8056228fce2afde8762102ad5884094eed64b99b810be188fede387913c66ddc51b68fa8f9c36f2cc368c01b4400";
const char* const enc_12345b_t4 =
    "e9299b080e61c52a82c58ea51eb9b748689ca8a5e6b3db101d6a19f62ef47e9d010c9c0d2735ed81aa53764f4c5c449a2999e54075b324f880";

// B' = phi(B), from decoding B.
ed448_point base_prime()
{
    ed448_decode_work dw;
    ed448_point p;
    bytes b = unhex(ed448_enc_b);
    EXPECT_TRUE(curve448_backend_generic.point_decode(&p, b.data(), &dw));
    return p;
}

// [k]P by double-and-add with the portable kernels (k has `bits` bits).
ed448_point mul_plain(const ed448_point& p, const uint32_t* k, int bits)
{
    ed448_work w;
    ed448_point acc, q;
    // Starting from the neutral point makes leading zero bits harmless, so bits may exceed the
    // length of k's value as long as the array has a word for the top bit. For k = 5 and three
    // bits the accumulator runs P, 2P, 4P + P.
    ed448_point_neutral(&acc);
    ed448_work_load(&w, &acc);
    ed448_cached c;
    // w already holds the accumulator at this point, so to_cached may use it as scratch space but
    // has to leave the first four elements alone.
    curve448_backend_generic.to_cached(&c, &p, false, &w);
    for (int i = bits - 1; i >= 0; i--) {
        ed448_dbl_generic(&w);
        if ((k[i / 32] >> (i % 32)) & 1) {
            // The addition kernel reads its second operand from the elements after the
            // accumulator. It is copied in again before each addition, so nothing here depends on
            // a kernel preserving it.
            memcpy(&w.w[4], &c, sizeof c);
            ed448_add_cached_generic(&w);
        }
    }
    ed448_work_store(&q, &w);
    return q;
}

// The canonical niels form of p.
void niels_of(ed448_niels* e, const ed448_point& p)
{
    fe448 x, y, s;
    fe448_scratch sc;
    // A niels entry has no Z of its own, so the point is brought to affine form before the sums
    // and the product are taken.
    ed448_test::affine(&x, &y, p);
    fe448_add(&e->ypx, &y, &x);
    fe448_sub(&e->ymx, &y, &x);
    fe448_mul_generic(&e->xy2d, &x, &y, &sc);
    fe448_mul_generic(&e->xy2d, &e->xy2d, &ed448_twisted_2d, &sc);
    // The tables are compared octet by octet, where a value that is merely congruent mod p would
    // fail. The reduced form makes the comparison meaningful.
    fe448_to_canonical(&e->ypx, &e->ypx, &s);
    fe448_to_canonical(&e->ymx, &e->ymx, &s);
    fe448_to_canonical(&e->xy2d, &e->xy2d, &s);
}

TARN_TEST_EACH_TIER(Ed448Kernels, MixedAdditionOfNeutralEntry, ed448_test::all_rows(), r)
{
    ed448_point p = base_prime();
    // The affine neutral point (0, 1) gives y + x = 1, y - x = 1 and 2dxy = 0.
    ed448_niels neutral = {fe448_one, fe448_one, fe448_zero};
    ed448_work w;
    ed448_work_load(&w, &p);
    memcpy(&w.w[4], &neutral, sizeof neutral);
    // With this entry the addition formula has E = 2X, F = G = 2Z and H = 2Y. The outputs EF, GH,
    // FG and EH therefore share the factor 4, and the test pins that scaling as well as the point.
    r.madd(&w);
    fe448 want, s;
    fe448_scratch sc;
    const fe448* got = w.w;
    // (4XZ : 4YZ : 4Z^2 : 4XY)
    const fe448* pairs[4][2] = {{&p.X, &p.Z}, {&p.Y, &p.Z}, {&p.Z, &p.Z}, {&p.X, &p.Y}};
    const int slot[4] = {0, 1, 2, 3};
    for (int i = 0; i < 4; i++) {
        fe448_mul_generic(&want, pairs[i][0], pairs[i][1], &sc);
        fe448_dbl(&want, &want);
        fe448_dbl(&want, &want);
        EXPECT_EQ(fe_hex(got[slot[i]]), fe_hex(want)) << r.name << " coordinate " << i;
    }
    (void)s;
}

TARN_TEST_EACH_TIER(Ed448Kernels, DoublingNeutralAndRowsAgree, ed448_test::all_rows(), row)
{
    ed448_point neutral;
    ed448_point_neutral(&neutral);
    fe448 minus_one;
    fe448_neg(&minus_one, &fe448_one);
    ed448_point p = base_prime();
    // A 64-bit multiple of B' serves as the second operand. It is prepared both as a cached point
    // and as an affine niels entry, so add_cached and madd add the same point.
    uint32_t k[14] = {0x9abcdef1, 0x1234567};
    ed448_point q = mul_plain(p, k, 64);
    ed448_cached cq;
    ed448_work scratch_work;
    curve448_backend_generic.to_cached(&cq, &q, false, &scratch_work);
    ed448_niels nq;
    niels_of(&nq, q);
    std::string ref[4];
    // The portable row's coordinates (pass 0) are the reference for this row's.
    for (int n = 0; n < 2; n++) {
        const auto& kn = n == 0 ? ed448_test::all_rows().front() : row;
        ed448_work w;
        ed448_work_load(&w, &neutral);
        kn.dbl(&w);
        // Doubling (0 : 1 : 1 : 0) gives E = 0, G = 1 and F = H = -1, so Y and Z both come out as
        // -1. That is still the neutral point, since Y/Z = 1, but a check against plain 1 would
        // fail.
        EXPECT_TRUE(fe448_is_zero(&w.w[0])) << kn.name;
        EXPECT_EQ(fe_hex(w.w[1]), fe_hex(minus_one)) << kn.name;
        EXPECT_EQ(fe_hex(w.w[2]), fe_hex(minus_one)) << kn.name;
        EXPECT_TRUE(fe448_is_zero(&w.w[3])) << kn.name;
        // Each kernel's coordinates are congruent across rows.
        std::string got[4];
        ed448_work_load(&w, &p);
        kn.dbl(&w);
        got[0] = fe_hex(w.w[0]) + fe_hex(w.w[1]) + fe_hex(w.w[2]) + fe_hex(w.w[3]);
        ed448_work_load(&w, &p);
        w.w[3] = fe448_one;  // untouched by dbl_xyz
        kn.dbl_xyz(&w);
        got[1] = fe_hex(w.w[0]) + fe_hex(w.w[1]) + fe_hex(w.w[2]) + fe_hex(w.w[3]);
        ed448_work_load(&w, &p);
        memcpy(&w.w[4], &nq, sizeof nq);
        kn.madd(&w);
        got[2] = fe_hex(w.w[0]) + fe_hex(w.w[1]) + fe_hex(w.w[2]) + fe_hex(w.w[3]);
        ed448_work_load(&w, &p);
        memcpy(&w.w[4], &cq, sizeof cq);
        kn.add_cached(&w);
        got[3] = fe_hex(w.w[0]) + fe_hex(w.w[1]) + fe_hex(w.w[2]) + fe_hex(w.w[3]);
        // An element prints as 112 hex digits, so the fourth one starts at 3 * 112 = 168 * 2.
        // After dbl_xyz it is still the value stored beforehand, so T is stale and must not feed
        // an addition.
        EXPECT_EQ(got[1].substr(168 * 2), fe_hex(fe448_one)) << kn.name;
        for (int i = 0; i < 4; i++) {
            if (n == 0)
                ref[i] = got[i];
            else
                EXPECT_EQ(got[i], ref[i]) << kn.name << " kernel " << i;
        }
    }
}

TARN_TEST_EACH_TIER(Ed448Kernels, ToCachedAndInverse, ed448_test::all_rows(), r)
{
    ed448_point p = base_prime();
    uint32_t k[14] = {77};
    // 77 needs seven bits. The doublings and additions leave a Z that is in general not 1, which
    // gives the check of z2 = 2Z something to detect.
    p = mul_plain(p, k, 7);
    ed448_work w;
    ed448_cached pos, neg;
    r.row->to_cached(&pos, &p, false, &w);
    r.row->to_cached(&neg, &p, true, &w);
    fe448 t;
    fe448_add(&t, &p.Y, &p.X);
    EXPECT_EQ(fe_hex(pos.ypx), fe_hex(t)) << r.name;
    // Negation changes the sign of X, which turns Y + X into Y - X and back. The inverse therefore
    // has the two sums swapped, t2d negated and z2 unchanged.
    EXPECT_EQ(fe_hex(neg.ymx), fe_hex(t)) << r.name;
    fe448_sub(&t, &p.Y, &p.X);
    EXPECT_EQ(fe_hex(pos.ymx), fe_hex(t)) << r.name;
    EXPECT_EQ(fe_hex(neg.ypx), fe_hex(t)) << r.name;
    fe448_dbl(&t, &p.Z);
    EXPECT_EQ(fe_hex(pos.z2), fe_hex(t)) << r.name;
    EXPECT_EQ(fe_hex(neg.z2), fe_hex(t)) << r.name;
    // This shows that the two t2d values are opposite, not that they are right; a wrong value
    // would show up in the additions below.
    fe448_add(&t, &pos.t2d, &neg.t2d);
    EXPECT_TRUE(fe448_is_zero(&t)) << r.name;
    // P + (-P) is neutral; P + P is the doubling of P.
    ed448_work_load(&w, &p);
    memcpy(&w.w[4], &neg, sizeof neg);
    // The arithmetic from here on uses the portable kernels whichever row is under test, so a
    // failure points at that row's to_cached.
    ed448_add_cached_generic(&w);
    ed448_point sum;
    ed448_work_store(&sum, &w);
    EXPECT_TRUE(fe448_is_zero(&sum.X) && fe448_is_zero(&sum.T) && fe448_equal(&sum.Y, &sum.Z))
        << r.name;
    ed448_work_load(&w, &p);
    memcpy(&w.w[4], &pos, sizeof pos);
    ed448_add_cached_generic(&w);
    ed448_work_store(&sum, &w);
    ed448_point twice;
    ed448_work_load(&w, &p);
    ed448_dbl_generic(&w);
    ed448_work_store(&twice, &w);
    EXPECT_TRUE(same_point(sum, twice)) << r.name;
}

TEST(Ed448Group, TableEntriesRecomputed)
{
    ed448_point b = base_prime();
    struct {
        int window, entry;
    } comb[] = {{0, 0}, {0, 31}, {1, 0}, {37, 5}, {74, 0}, {74, 17}, {74, 31}};
    for (const auto& c : comb) {
        uint32_t k[15] = {};
        // Entry e of window w is (e + 1) 2^(6w) B'. The digit may straddle two words: {37, 5} has
        // bit 222, so 6 << 30 puts 80000000 in word 6 and 1 in word 7. {74, 31} is 2^449, which is
        // why k has 15 words and more than 448 bits are scanned.
        uint32_t bit = 6 * c.window;
        uint64_t v = (uint64_t)(c.entry + 1) << (bit % 32);
        k[bit / 32] = (uint32_t)v;
        k[bit / 32 + 1] = (uint32_t)(v >> 32);
        ed448_niels want;
        niels_of(&want, mul_plain(b, k, 456));
        const ed448_niels& got = ed448_base_comb_table[32 * c.window + c.entry];
        EXPECT_EQ(tarn_test::hex(&got, sizeof got), tarn_test::hex(&want, sizeof want))
            << "comb " << c.window << "," << c.entry;
    }
    for (int j : {0, 1, 40, 63}) {
        // Entry j is the odd multiple 2j + 1, so these picks are 1, 3, 81 and 127 times B', which
        // fit in eight bits.
        uint32_t k[15] = {(uint32_t)(2 * j + 1)};
        ed448_niels want;
        niels_of(&want, mul_plain(b, k, 8));
        EXPECT_EQ(tarn_test::hex(&ed448_base_odd_table[j], sizeof want), tarn_test::hex(&want, sizeof want))
            << "odd " << j;
        uint32_t k2[15] = {};
        // Word 7 starts at bit 224 and the shift adds one more. The largest pick, 127 << 1 = 254,
        // stays inside the word and below bit 232.
        k2[7] = (uint32_t)(2 * j + 1) << 1;  // 2^225 (2j + 1)
        niels_of(&want, mul_plain(b, k2, 240));
        EXPECT_EQ(tarn_test::hex(&ed448_base225_odd_table[j], sizeof want),
                  tarn_test::hex(&want, sizeof want))
            << "odd225 " << j;
    }
}

TARN_TEST_EACH_TIER(Ed448Group, BaseMul, ed448_test::all_rows(), r)
{
    ed448_point b = base_prime();
    uint32_t max[14];
    memset(max, 0xff, sizeof max);
    std::mt19937 rng(7);
    // The group order and 2^448 - 1 are not reduced, so base_mul has to accept full 448-bit
    // scalars as they come.
    std::vector<std::vector<uint32_t>> scalars = {
        std::vector<uint32_t>(14, 0), {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        std::vector<uint32_t>(ed448_order, ed448_order + 14), std::vector<uint32_t>(max, max + 14)};
    for (int i = 0; i < 6; i++) {
        std::vector<uint32_t> k(14);
        for (auto& x : k)
            x = rng();
        scalars.push_back(k);
    }
    for (size_t n = 0; n < scalars.size(); n++) {
        const auto& k = scalars[n];
        ed448_work w;
        // There is one slot for each comb window: 75 windows of six bits span 450 bits, enough for
        // a 448-bit scalar.
        int32_t index[75];
        uint32_t sign[75];
        r.row->base_mul(&w, k.data(), index, sign);
        ed448_point got;
        ed448_work_store(&got, &w);
        ed448_point want = mul_plain(b, k.data(), 448);
        EXPECT_TRUE(same_point(got, want)) << r.name << " scalar " << n;
        // Positions 0 and 2 are the zero scalar and the group order, so this check depends on the
        // order of the list above.
        if (n == 0 || n == 2) {
            EXPECT_TRUE(ed448_point_is_neutral(&got)) << r.name << " scalar " << n;
        }
    }
}

TARN_TEST_EACH_TIER(Ed448Group, DecodeEncode, ed448_test::all_rows(), r)
{
    bytes b = unhex(ed448_enc_b);
    // ed448_base_mul_encode takes no row argument, so the row under test is put into the shared
    // slot for the length of this test.
    ed448_test::row_override force(curve448_backend_slot, r.row);
    ed448_decode_work dw;
    ed448_point p;
    ASSERT_TRUE(r.row->point_decode(&p, b.data(), &dw)) << r.name;
    uint8_t y[56];
    fe448_to_bytes(y, &dw.y);
    EXPECT_EQ(tarn_test::hex(y, 56), std::string(ed448_enc_b).substr(0, 112)) << r.name;
    // encode(decode(P)) = [4]P
    uint8_t out[57];
    ed448_work w;
    // Decoding applies an isogeny and encoding returns through another one; together they multiply
    // by 4, so the round trip does not give back the input.
    ed448_point_encode(out, &p, r.row, &w);
    EXPECT_EQ(hex57(out), enc_4b) << r.name;
    bytes e12345 = unhex(enc_12345b);
    ASSERT_TRUE(r.row->point_decode(&p, e12345.data(), &dw)) << r.name;
    // phi([12345]B) = [12345]B'.
    uint32_t k[14] = {12345};
    EXPECT_TRUE(same_point(p, mul_plain(base_prime(), k, 14))) << r.name;
    // The fixed-base encoding of a clamped scalar 4k is [4k]B.
    uint8_t s[56] = {};
    s[0] = 4;
    int32_t index[75];
    uint32_t sign[75];
    // The isogenies' factor of 4 must be accounted for inside: the scalar 4 yields [4]B and not
    // [16]B. This is why the scalar has to be a multiple of 4.
    ed448_base_mul_encode(out, s, &w, index, sign);
    EXPECT_EQ(hex57(out), enc_4b) << r.name;
}

TARN_TEST_EACH_TIER(Ed448Group, DecodeRefusals, ed448_test::all_rows(), r)
{
    fe448 pm1 = fe448_prime, pp1 = fe448_prime;
    // p ends in a word of ones, so the decrement has no borrow and gives the reduced form of -1.
    pm1.v[0]--;
    pp1.v[0] = 0;
    pp1.v[1] = 0;  // p + 1 = 2^448 - 2^224: words 0..6 zero, word 7 ffffffff
    for (int i = 2; i < 7; i++)
        pp1.v[i] = 0;
    pp1.v[7] = 0xffffffff;
    auto enc = [](const fe448& y, uint8_t last) {
        bytes out(57);
        fe448_to_bytes(out.data(), &y);
        out[56] = last;
        return out;
    };
    fe448 two = {{2}};
    // y = p stands for 0, which is accepted in reduced form, so its refusal tests the range check.
    // y = 2 is in range and must fail on the curve equation. With y = 0 the sign octet selects x:
    // 1 is odd and needs 80, p - 1 is even and needs 00.
    struct {
        const char* name;
        bytes in;
        bool ok;
    } cases[] = {
        {"neutral (0, 1)", enc(fe448_one, 0), false},
        {"neutral with sign", enc(fe448_one, 0x80), false},
        {"(0, -1)", enc(pm1, 0), false},
        {"y = p + 1", enc(pp1, 0), false},
        {"y = p", enc(fe448_prime, 0), false},
        {"y = 2", enc(two, 0), false},
        {"(1, 0)", enc(fe448_zero, 0x80), true},
        {"(-1, 0)", enc(fe448_zero, 0), true},
        {"B", unhex(ed448_enc_b), true},
    };
    for (const auto& c : cases) {
        ed448_decode_work dw;
        ed448_point p;
        EXPECT_EQ(r.row->point_decode(&p, c.in.data(), &dw), c.ok) << r.name << " " << c.name;
    }
    // Any of the low seven bits of the last octet set.
    bytes b = unhex(ed448_enc_b);
    // Two of the 256 values pass: 00 is B itself and 80 selects -x, which is -B.
    for (int last = 0; last < 256; last++) {
        b[56] = (uint8_t)last;
        ed448_decode_work dw;
        ed448_point p;
        bool ok = r.row->point_decode(&p, b.data(), &dw);
        EXPECT_EQ(ok, (last & 0x7f) == 0) << r.name << " last octet " << last;
    }
    // (1, 0) and (-1, 0) map to the neutral point.
    ed448_decode_work dw;
    ed448_point p;
    // cases[6] is the (1, 0) entry, so inserting a case before it would change what is tested
    // here.
    ASSERT_TRUE(r.row->point_decode(&p, cases[6].in.data(), &dw));
    EXPECT_TRUE(ed448_point_is_neutral(&p)) << r.name;
}

TARN_TEST_EACH_TIER(Ed448Group, OrderCheck, ed448_test::all_rows(), r)
{
    bytes one_zero(57, 0);
    one_zero[56] = 0x80;
    bytes neutral(57, 0);
    neutral[0] = 1;
    // B + (1, 0) and B decode to the same image, because the isogeny sends (1, 0) to the neutral
    // point. The order check therefore cannot rest on the decoded point alone.
    struct {
        const char* name;
        bytes in;
        int want;
    } cases[] = {
        {"B", unhex(ed448_enc_b), 1},
        {"12345B", unhex(enc_12345b), 1},
        {"4B", unhex(enc_4b), 1},
        {"B + (0, -1)", unhex(enc_b_t2), 0},
        {"B + (1, 0)", unhex(enc_b_t4), 0},
        {"12345B + (1, 0)", unhex(enc_12345b_t4), 0},
        {"(1, 0)", one_zero, 0},
        {"neutral", neutral, 0},
    };
    ed448_test::row_override force(curve448_backend_slot, r.row);
    for (const auto& c : cases)
        EXPECT_EQ(ed448_point_order_check(c.in.data()), c.want) << r.name << " " << c.name;
}

TEST(Ed448Group, ScalarMulAdd)
{
    uint32_t m[14], r[14], t[28];
    memset(m, 0xff, sizeof m);
    // Computes m * m + m mod L for m = 2^448 - 1, so the inputs are themselves above L. t is
    // scratch space of 28 words, the size of the full product.
    ed448_scalar_muladd(r, m, m, m, t);
    // Words of 0x3402a939...af2c, most significant first in the literal.
    bytes want = unhex("3402a939f823b7292052bcb7e4d070af1a9cc14ba3c47c44ae17cf70520d67df1ea24b4a4442f29a00a63615f8c7d32e71369ca1b1fcaf2c");
    uint8_t got[56];
    for (int i = 0; i < 56; i++)
        got[55 - i] = (uint8_t)(r[i / 4] >> (8 * (i % 4)));
    EXPECT_EQ(tarn_test::hex(got, 56), tarn_test::hex(want));
    // Aliased output.
    uint32_t a[14] = {5}, b[14] = {7}, c[14] = {9};
    // The output is also the first factor: 5 * 7 + 9 = 44 comes out right only if a is not
    // overwritten before it has been read.
    ed448_scalar_muladd(a, a, b, c, t);
    EXPECT_EQ(a[0], 44u);
}

TARN_TEST_EACH_TIER(Ed448Group, MultiScalarEmpty, ed448_test::all_rows(), r)
{
    ed448_point p = base_prime();
    ed448_work w;
    // A top index of -1 leaves no digit to process, so the null tables and digit arrays must not
    // be read.
    r.row->multi_scalar_mul(&w, -1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    ed448_point q;
    ed448_work_store(&q, &w);
    EXPECT_TRUE(ed448_point_is_neutral(&q)) << r.name;
    ed448_cached c;
    r.row->to_cached(&c, &p, false, &w);
    // The last argument is a cached point added once to the sum, so with no digits the result is
    // that point itself.
    r.row->multi_scalar_mul(&w, -1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &c);
    ed448_work_store(&q, &w);
    EXPECT_TRUE(same_point(q, p)) << r.name;
}

TEST(Ed448Group, BackendChoice)
{
    using tarn_test::fake_cpu;
    EXPECT_EQ(curve448_backend_choose(fake_cpu({})), &curve448_backend_generic);
    EXPECT_EQ(curve448_backend_choose(fake_cpu({CPU_SSE2})), &curve448_backend_x64);
    // BMI2 or ADX alone is not enough for the mulx row; both have to be present, otherwise the
    // choice stays with x64.
    EXPECT_EQ(curve448_backend_choose(fake_cpu({CPU_SSE2, CPU_BMI2})), &curve448_backend_x64);
    EXPECT_EQ(curve448_backend_choose(fake_cpu({CPU_SSE2, CPU_ADX})), &curve448_backend_x64);
    EXPECT_EQ(curve448_backend_choose(fake_cpu({CPU_SSE2, CPU_BMI2, CPU_ADX})),
              &curve448_backend_mulx);
    const curve448_backend_table* chosen = curve448_backend();
    EXPECT_EQ(chosen, curve448_backend_choose(tarn_test::run_record()));
    EXPECT_EQ(curve448_backend_slot.get(), chosen);
}

}  // namespace
