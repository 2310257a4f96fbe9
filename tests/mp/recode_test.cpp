// The scalar recodings over the shape each of their callers uses (curve,
// window width, word and digit counts): every digit equals an independent
// model of its definition, the digits rebuild the scalar, and each form's
// ranges hold, for edge scalars (0, 1, n - 1, all ones, lone top bits, bit
// patterns) and seeded random ones. Fixed answers pin the sign conventions.
#include "crypto/mp/recode_internal.h"

#include "tests/mp/mp_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using mp_test::hex;
using limbs = std::vector<mp_limb>;

// Big-endian hex (no prefix) into `words` limbs.
limbs recode_from_hex(const std::string& h, uint32_t words)
{
    limbs k(words, 0);
    uint32_t bit = 0;
    for (size_t i = h.size(); i-- > 0; bit += 4) {
        const char c = h[i];
        const uint32_t v = c <= '9' ? (uint32_t)(c - '0') : (uint32_t)(c - 'a' + 10);
        k[bit / 32] |= v << (bit % 32);
    }
    return k;
}

// k with the bits from `bits` up cleared.
limbs below(limbs k, uint32_t bits)
{
    for (uint32_t i = 0; i < k.size(); i++) {
        if (32 * i >= bits)
            k[i] = 0;
        else if (32 * i + 32 > bits)
            k[i] &= (1u << (bits % 32)) - 1;
    }
    return k;
}

// Edge scalars below 2^bits (n - 1 too when the order is given), then
// seeded random ones, some with whole words of ones or zeros.
std::vector<limbs> scalars(uint32_t words, uint32_t bits, const char* order, uint64_t seed)
{
    const limbs ones(words, 0xffffffffu);
    std::vector<limbs> out;
    limbs k(words, 0);
    out.push_back(k);
    k[0] = 1;
    out.push_back(k);
    k[0] = 2;
    out.push_back(k);
    out.push_back(below(ones, bits));
    out.push_back(below(ones, bits - 1));
    limbs top(words, 0);
    top[(bits - 1) / 32] = 1u << ((bits - 1) % 32);
    out.push_back(top);
    top[0] |= 1;
    out.push_back(top);
    out.push_back(below(limbs(words, 0x55555555u), bits));
    out.push_back(below(limbs(words, 0xaaaaaaaau), bits));
    limbs alternate(words, 0);
    for (uint32_t i = 0; i < words; i += 2)
        alternate[i] = 0xffffffffu;
    out.push_back(below(alternate, bits));
    if (order) {
        limbs n_minus_1 = recode_from_hex(order, words);
        EXPECT_EQ(mp_sub_word(n_minus_1.data(), words, 1), 0u);
        EXPECT_EQ(below(n_minus_1, bits), n_minus_1) << order;
        out.push_back(n_minus_1);
    }
    std::mt19937_64 rng(seed);
    for (int t = 0; t < 300; t++) {
        limbs r(words);
        for (mp_limb& w : r) {
            const uint64_t x = rng();
            w = t % 4 == 1 && (x & 3) == 0 ? ((x >> 2) & 1 ? 0xffffffffu : 0) : (mp_limb)(x >> 32);
        }
        out.push_back(below(r, bits));
    }
    return out;
}

// acc += d * 2^shift, two's complement over acc's words.
void add_shifted(limbs& acc, int64_t d, uint32_t shift)
{
    limbs t(acc.size(), 0);
    const uint64_t mag = (uint64_t)(d < 0 ? -d : d);
    const unsigned __int128 placed = (unsigned __int128)mag << (shift % 32);
    for (uint32_t i = 0; i < 3 && shift / 32 + i < t.size(); i++)
        t[shift / 32 + i] = (mp_limb)(placed >> (32 * i));
    if (d < 0)
        (void)mp_sub_inplace(acc.data(), t.data(), (uint32_t)t.size());
    else
        (void)mp_add_inplace(acc.data(), t.data(), (uint32_t)t.size());
}

// The sum of digit i * 2^(step * i), compared with k over k's words; the
// spare words must be zero (no negative or overflowing sum).
void expect_rebuilds(const std::vector<int64_t>& digits, uint32_t step, const limbs& k,
                     const std::string& what)
{
    limbs acc(k.size() + 2, 0);
    for (size_t i = 0; i < digits.size(); i++)
        add_shifted(acc, digits[i], step * (uint32_t)i);
    EXPECT_EQ(hex(acc), hex(k)) << what;
}

// Bits of k, one per entry, with room above for carries.
std::vector<int> bit_list(const limbs& k, uint32_t extra)
{
    std::vector<int> b(32 * k.size() + extra, 0);
    for (uint32_t i = 0; i < 32 * k.size(); i++)
        b[i] = (k[i / 32] >> (i % 32)) & 1;
    return b;
}

// The signed residue of the w bits at p (value - 2^w when it reaches half),
// taken out of b: those bits cleared, a carry added at p + w when negative.
int64_t take_residue(std::vector<int>& b, uint32_t p, uint32_t w)
{
    int64_t d = 0;
    for (uint32_t t = 0; t < w; t++) {
        d |= (int64_t)b[p + t] << t;
        b[p + t] = 0;
    }
    if (d >= (int64_t)1 << (w - 1)) {
        d -= (int64_t)1 << w;
        for (uint32_t q = p + w; b[q] ^= 1, b[q] == 0; q++) {
        }
    }
    return d;
}

// The textbook width-w NAF: at each odd remainder the digit is the residue
// mod 2^w in (-2^(w-1), 2^(w-1)).
std::vector<int64_t> model_wnaf(const limbs& k, uint32_t w, uint32_t n)
{
    std::vector<int> b = bit_list(k, n + w + 2);
    std::vector<int64_t> d(n, 0);
    for (uint32_t p = 0; p < n; p++)
        if (b[p])
            d[p] = take_residue(b, p, w);
    return d;
}

// Group orders (hex) of the curves in the tables.
const char n_p224[] = "ffffffffffffffffffffffffffff16a2e0b8f03e13dd29455c5c2a3d";
const char n_p256[] = "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551";
const char n_sm2[] = "fffffffeffffffffffffffffffffffff7203df6b21c6052b53bbf40939d54123";
const char n_p384[] =
    "ffffffffffffffffffffffffffffffffffffffffffffffffc7634d81f4372ddf581a0db248b0a77aecec196accc52973";
const char n_p521[] =
    "1fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffa51868783bf2f966b7fcc0148f709a5d03bb5c9b8899c47aebb6fb71e91386409";
const char n_secp256k1[] = "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141";
const char n_bp160[] = "e95e4a5f737059dc60df5991d45029409e60fc09";
const char n_bp512[] =
    "aadd9db8dbe9c48b3fd4e6ae33c9fc07cb308db3b3c9d20ed6639cca70330870553e5c414ca92619418661197fac10471db1d381085ddaddb58796829ca90069";
const char n_b163[] = "40000000000000000000292fe77e70c12a4234c33";
const char n_b233[] = "1000000000000000000000000000013e974e72f8a6922031d2603cfe0d7";
const char n_b571[] =
    "3ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffe661ce18ff55987308059b186823851ec7dd9ca1161de93d5174d66e8382e9bb2fe84e47";
const char l_ed25519[] = "1000000000000000000000000000000014def9dea2f79cd65812631a5cf5d3ed";
const char l_ed448[] =
    "3fffffffffffffffffffffffffffffffffffffffffffffffffffffff7cca23e9c44edb49aed63690216cc2728dc58f552378c292ab5844f3";


// Digit j of width w by its definition: bits w*j - 1 .. w*j + w - 1 read
// as a signed value, the bit below adding one; the top bit gives the sign.
void check_window(const limbs& k, uint32_t w, uint32_t windows, const std::string& what)
{
    const uint32_t words = (uint32_t)k.size();
    std::vector<int64_t> digits;
    for (uint32_t j = 0; j < windows; j++) {
        int64_t v = 0;
        for (uint32_t t = 0; t <= w; t++) {
            const int64_t pos = (int64_t)(w * j + t) - 1;
            const int64_t bit = pos < 0 || pos >= 32 * words ? 0 : (k[pos / 32] >> (pos % 32)) & 1;
            v |= bit << t;
        }
        const int64_t top = v >> w;
        const int64_t d = (v >> 1) + (v & 1) - (top << w);
        uint32_t neg = 0x5a5a5a5a;
        const uint32_t mag = mp_window_digit(&neg, k.data(), words, w, j);
        ASSERT_EQ(mag, (uint32_t)(d < 0 ? -d : d)) << what << " window " << j;
        ASSERT_EQ(neg, top ? 0xffffffffu : 0u) << what << " window " << j;
        ASSERT_LE(mag, 1u << (w - 1)) << what;
        digits.push_back(neg ? -(int64_t)mag : (int64_t)mag);
    }
    expect_rebuilds(digits, w, k, what);
}

// The comb's digits against residues mod 64 in -32 .. 31, window by window.
void check_comb(const limbs& k, uint32_t windows, const std::string& what)
{
    std::vector<int32_t> index(windows, 99);
    std::vector<uint32_t> sign(windows, 0x5a5a5a5a);
    mp_comb_recode(index.data(), sign.data(), k.data(), (uint32_t)k.size(), windows);
    std::vector<int> b = bit_list(k, 6 * windows + 8);
    std::vector<int64_t> digits;
    for (uint32_t i = 0; i < windows; i++) {
        const int64_t d = take_residue(b, 6 * i, 6);
        ASSERT_EQ(index[i], (int32_t)(d < 0 ? -d : d) - 1) << what << " window " << i;
        ASSERT_EQ(sign[i], d < 0 ? 0xffffffffu : 0u) << what << " window " << i;
        digits.push_back(d);
    }
    expect_rebuilds(digits, 6, k, what);
}

// The NAF against the textbook one, with its ranges, and nothing written
// past n digits.
void check_naf(const limbs& k, uint32_t w, uint32_t n, const std::string& what)
{
    std::vector<int8_t> d(n + 1, 0x55);
    mp_wnaf_recode(d.data(), k.data(), (uint32_t)k.size(), w, n);
    ASSERT_EQ(d[n], 0x55) << what << ": written past n digits";
    const std::vector<int64_t> model = model_wnaf(k, w, n);
    std::vector<int64_t> digits;
    int64_t last = -(int64_t)w;
    for (uint32_t i = 0; i < n; i++) {
        ASSERT_EQ(d[i], model[i]) << what << " digit " << i;
        if (d[i]) {
            ASSERT_TRUE(d[i] & 1) << what << " digit " << i;
            ASSERT_LT(std::abs(d[i]), 1 << (w - 1)) << what << " digit " << i;
            ASSERT_GE((int64_t)i - last, (int64_t)w) << what << " digit " << i;
            last = i;
        }
        digits.push_back(d[i]);
    }
    expect_rebuilds(digits, 1, k, what);
}

enum class form { window, comb, naf };

struct caller_row {
    form f;
    const char* user;
    uint32_t words, w;
    uint32_t count;  // windows, or NAF digits
    uint32_t bits;   // the scalars' bound
    const char* order;  // hex, or null
};

// Every caller's shape. Window digits: fixed-base tables (no doublings) and
// variable-base windows over secret scalars. Combs: the Edwards curves'
// base points. NAFs: verification (public scalars).
const caller_row callers[] = {
    {form::window, "P-224 fixed base", 7, 6, 38, 224, n_p224},
    {form::window, "P-256 fixed base", 8, 7, 37, 256, n_p256},
    {form::window, "P-256 and SM2 variable base", 8, 5, 52, 256, n_p256},
    {form::window, "SM2 fixed base", 8, 6, 43, 256, n_sm2},
    {form::window, "P-384 fixed base", 12, 7, 55, 384, n_p384},
    {form::window, "P-384 variable base", 12, 5, 77, 384, n_p384},
    {form::window, "brainpoolP512r1 fixed base", 16, 7, 74, 512, n_bp512},
    {form::window, "secp256k1 fixed base", 8, 7, 37, 256, n_secp256k1},
    {form::window, "secp256k1 split halves", 8, 5, 26, 128, nullptr},
    {form::window, "P-521 fixed base", 17, 7, 75, 521, n_p521},
    {form::window, "P-521 variable base", 17, 5, 105, 521, nullptr},
    {form::window, "prime engine, 160-bit order", 5, 6, 27, 160, n_bp160},
    {form::window, "prime engine variable base, 160-bit order", 5, 5, 33, 160, nullptr},
    {form::window, "B-163 fixed base", 6, 6, 28, 163, n_b163},
    {form::window, "B-233 fixed base", 8, 6, 39, 233, n_b233},
    {form::window, "B-571 fixed base", 18, 7, 82, 570, n_b571},
    {form::comb, "Ed25519 comb", 8, 6, 43, 253, l_ed25519},
    {form::comb, "Ed448 comb", 14, 6, 75, 446, l_ed448},
    {form::naf, "P-224 verification", 7, 5, 225, 224, n_p224},
    {form::naf, "P-256, SM2 and brainpoolP256 verification", 8, 5, 257, 256, n_p256},
    {form::naf, "P-384 verification", 12, 5, 385, 384, n_p384},
    {form::naf, "brainpoolP512r1 verification", 16, 5, 513, 512, n_bp512},
    {form::naf, "prime engine verification, 160-bit order", 5, 5, 161, 160, n_bp160},
    {form::naf, "P-521 verification", 17, 5, 577, 544, nullptr},
    {form::naf, "secp256k1 verification halves", 8, 5, 129, 128, nullptr},
    {form::naf, "Ed25519 verification, s", 8, 8, 254, 253, l_ed25519},
    {form::naf, "Ed25519 verification, k", 8, 5, 254, 253, l_ed25519},
    {form::naf, "Ed25519 half-size verification, s", 8, 8, 132, 131, nullptr},
    {form::naf, "Ed25519 half-size verification, c", 8, 5, 132, 131, nullptr},
    {form::naf, "Ed448 half-size verification, s", 14, 8, 228, 227, nullptr},
    {form::naf, "Ed448 half-size verification, c", 14, 5, 228, 227, nullptr},
};

TEST(ScalarRecode, EveryCallerShape)
{
    uint64_t seed = 1;
    for (const caller_row& r : callers) {
        // The digits must reach past the scalars' top bit.
        ASSERT_GT(r.f == form::naf ? r.count : r.count * r.w, r.bits) << r.user;
        for (const limbs& k : scalars(r.words, r.bits, r.order, seed++)) {
            const std::string what = std::string(r.user) + " k=" + hex(k);
            if (r.f == form::window)
                check_window(k, r.w, r.count, what);
            else if (r.f == form::comb)
                check_comb(k, r.count, what);
            else
                check_naf(k, r.w, r.count, what);
            if (HasFatalFailure())
                return;
        }
    }
}

TEST(ScalarRecode, KnownDigits)
{
    using nonzero = std::vector<std::pair<uint32_t, int>>;
    const struct {
        const char* k;
        uint32_t words, w, n;
        nonzero want;
    } naf[] = {
        {"0", 8, 5, 257, {}},
        {"1", 8, 5, 129, {{0, 1}}},
        {"f", 8, 5, 129, {{0, 15}}},
        {"11", 8, 5, 129, {{0, -15}, {5, 1}}},
        {"17", 17, 5, 577, {{0, -9}, {5, 1}}},
        {"1f", 8, 5, 129, {{0, -1}, {5, 1}}},
        {"ffffffffffffffffffffffffffffffff", 8, 5, 129, {{0, -1}, {128, 1}}},
        {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", 8, 5, 257, {{0, -1}, {256, 1}}},
        // n digits short of the top carry: it is dropped.
        {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", 8, 5, 256, {{0, -1}}},
        // Bits at n and above: the last window stops at n.
        {"380", 8, 5, 9, {{7, 3}}},
        {"80", 8, 8, 254, {{7, 1}}},
        {"ff", 8, 8, 254, {{0, -1}, {8, 1}}},
        {"c1", 8, 8, 254, {{0, -63}, {8, 1}}},
    };
    for (const auto& c : naf) {
        std::vector<int8_t> d(c.n);
        mp_wnaf_recode(d.data(), recode_from_hex(c.k, c.words).data(), c.words, c.w, c.n);
        nonzero got;
        for (uint32_t i = 0; i < c.n; i++)
            if (d[i])
                got.emplace_back(i, d[i]);
        EXPECT_EQ(got, c.want) << c.k << " w=" << c.w << " n=" << c.n;
    }

    // 100 = -28 + 2 * 64 in 6-bit windows; 30 = -2 + 1 * 32 in 5-bit ones.
    const struct {
        const char* k;
        uint32_t w, j, mag, neg;
    } window[] = {
        {"64", 6, 0, 28, 0xffffffffu}, {"64", 6, 1, 2, 0},
        {"1e", 5, 0, 2, 0xffffffffu},  {"1e", 5, 1, 1, 0},
        // A window of all ones with the bit below: zero, still marked negative.
        {"ff", 3, 1, 0, 0xffffffffu},  {"80000000", 8, 3, 128, 0xffffffffu},
    };
    for (const auto& c : window) {
        uint32_t neg = 0x5a5a5a5a;
        EXPECT_EQ(mp_window_digit(&neg, recode_from_hex(c.k, 8).data(), 8, c.w, c.j), c.mag) << c.k << " " << c.j;
        EXPECT_EQ(neg, c.neg) << c.k << " " << c.j;
    }

    // 32 = -32 + 1 * 64; 95 = 31 + 1 * 64; 2^253 - 1 = -1 + 2 * 64^42.
    const struct {
        const char* k;
        uint32_t i;
        int32_t index;
        uint32_t sign;
    } comb[] = {
        {"20", 0, 31, 0xffffffffu}, {"20", 1, 0, 0},  {"5f", 0, 30, 0}, {"5f", 1, 0, 0},
        {"1fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", 0, 0, 0xffffffffu},
        {"1fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", 41, -1, 0},
        {"1fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", 42, 1, 0},
    };
    for (const auto& c : comb) {
        int32_t index[43];
        uint32_t sign[43];
        mp_comb_recode(index, sign, recode_from_hex(c.k, 8).data(), 8, 43);
        EXPECT_EQ(index[c.i], c.index) << c.k << " " << c.i;
        EXPECT_EQ(sign[c.i], c.sign) << c.k << " " << c.i;
    }
}

}  // namespace
