// The tiers for processors without AES-NI: the SSE2 bitsliced tier and the
// SSSE3 vector-permute tier with its bitsliced bulk path. Their nibble
// tables and schedule forms recomputed from the field definitions, bytes
// with zero nibbles, the counter paths and CBC decryption in place.
#include "crypto/cipher/aes/aes.h"
#include "crypto/cipher/aes/internal.h"
#include "tests/support/aes_tiers.h"
#include "tests/support/each_tier.h"
#include "tests/support/vectors.h"

#include <gtest/gtest.h>
#include <random>
#include <string.h>
#include <vector>

using tarn_test::bytes;
using tarn_test::force_aes;
using tarn_test::hex;
using tarn_test::machine_has;

namespace {

// ---- the fields, by brute force ----

uint8_t mul256(uint8_t a, uint8_t b)
{
    // Shift-and-add multiplication: a doubles each round and is added where b has a bit. When the
    // doubling drops bit 8, 0x1B reduces it by the AES polynomial, so mul256(0x80, 2) is 0x1B.
    uint8_t r = 0;
    for (; b; b >>= 1, a = uint8_t((a << 1) ^ (a & 0x80 ? 0x1B : 0)))
        if (b & 1)
            r ^= a;
    return r;
}

// The same method in GF(16) modulo x^4 + x + 1. Both arguments must be below 16; mul16(8, 2)
// doubles 8 to 16, and 16 ^ 0x13 gives 3.
uint8_t mul16(uint8_t a, uint8_t b)
{
    uint8_t r = 0;
    for (; b; b >>= 1, a = uint8_t(((a << 1) ^ (a & 8 ? 0x13 : 0)) & 15))
        if (b & 1)
            r ^= a;
    return r;
}

// Searches for the partner whose product is 1, such as 9 for 2. Zero has none and gives 0, the
// convention the AES S-box also uses.
uint8_t inv16(uint8_t a)
{
    for (uint8_t c = 1; c < 16; c++)
        if (mul16(a, c) == 1)
            return c;
    return 0;
}

// T = GF(16)[t]/(t^2 + t + 8): (a t + b)(c t + d) = (ac + ad + bc) t + (8ac + bd).
uint8_t mul_t(uint8_t x, uint8_t y)
{
    uint8_t a = x >> 4, b = x & 15, c = y >> 4, d = y & 15;
    // ac counts twice because t^2 = t + 8 sends it to both nibbles. For 0x20 times 0x20, ac is 4,
    // the high nibble is 4 and the low one is 8 * 4 = 6, giving 0x46.
    uint8_t ac = mul16(a, c);
    return uint8_t((ac ^ mul16(a, d) ^ mul16(b, c)) << 4 | (mul16(8, ac) ^ mul16(b, d)));
}

// phi maps x^i to (y t)^i and extends linearly.
uint8_t phi(uint8_t b)
{
    // p holds the power of 0x20 that belongs to bit i, starting at 1. So phi(0x03) is 0x01 ^ 0x20
    // = 0x21, and phi(0) is 0.
    uint8_t r = 0, p = 1;
    for (int i = 0; i < 8; i++, p = mul_t(p, 0x20))
        if (b >> i & 1)
            r ^= p;
    return r;
}

// phi is one to one, so the first match is the only one and the final return is not reached. The
// counter is an int because a uint8_t could not reach 256 to end the loop.
uint8_t phi_inv(uint8_t x)
{
    for (int b = 0; b < 256; b++)
        if (phi(uint8_t(b)) == x)
            return uint8_t(b);
    return 0;
}

// b is widened to int before the shift, so the bits pushed past bit 7 are cut by the cast and come
// back through the right shift.
uint8_t rotl8(uint8_t b, int n) { return uint8_t(b << n | b >> (8 - n)); }
// The S-box's affine map without its constant 0x63, which keeps it linear: 0 stays 0 and 0x01
// becomes 0x1F. Code that needs the full S-box adds the constant itself.
uint8_t affine_linear(uint8_t b) { return b ^ rotl8(b, 1) ^ rotl8(b, 2) ^ rotl8(b, 3) ^ rotl8(b, 4); }

uint8_t affine_linear_inv(uint8_t b)
{
    for (int x = 0; x < 256; x++)
        if (affine_linear(uint8_t(x)) == b)
            return uint8_t(x);
    return 0;
}

// The form of the decryption state: the affine layer is undone first and the result moved to the
// tower field. Both steps are linear, so a table for each nibble is enough.
uint8_t psi(uint8_t b) { return phi(affine_linear_inv(b)); }

// A lookup for nibble n contributes its inverse times a fixed tower element, one for the U table
// and one for the V table. For n = 1 these are the constants themselves.
uint8_t fu(uint8_t n) { return mul_t(inv16(n), 0x19); }
uint8_t fv(uint8_t n) { return mul_t(inv16(n), 0x18); }

// Recomputes each table entry from the slow field functions above, so a wrong byte in the tables
// shows up by table and entry instead of as a wrong ciphertext.
TEST(AesSsse3, NibbleTablesFollowTheirDefinitions)
{
    using fn = uint8_t (*)(uint8_t);
    // u names the first table of a pair; its V partner must be the next index, since the loop
    // reads it as p.u + 1. f is the linear map the tables apply to the inverse.
    struct pair_case {
        aes_ssse3_table u;
        fn f;
    };
    // None of these maps adds 0x63; the round keys carry it instead. The lambdas capture nothing,
    // which lets them convert to the plain function pointer in pair_case.
    auto sbox_t = [](uint8_t z) { return phi(affine_linear(phi_inv(z))); };
    auto sbox2_t = [](uint8_t z) { return phi(mul256(2, affine_linear(phi_inv(z)))); };
    auto sbox_b = [](uint8_t z) { return affine_linear(phi_inv(z)); };
    // The four InvMixColumns factors are applied in the byte field, and the product goes straight
    // into psi form, ready for the next round's inversion.
    auto m9 = [](uint8_t z) { return psi(mul256(9, phi_inv(z))); };
    auto m11 = [](uint8_t z) { return psi(mul256(11, phi_inv(z))); };
    auto m13 = [](uint8_t z) { return psi(mul256(13, phi_inv(z))); };
    auto m14 = [](uint8_t z) { return psi(mul256(14, phi_inv(z))); };
    auto inv_b = [](uint8_t z) { return phi_inv(z); };
    const pair_case pairs[] = {
        {AES_SSSE3_SBOX_U, sbox_t}, {AES_SSSE3_SBOX2_U, sbox2_t}, {AES_SSSE3_SBOX_BYTES_U, sbox_b},
        {AES_SSSE3_INV9_U, m9},     {AES_SSSE3_INV11_U, m11},     {AES_SSSE3_INV13_U, m13},
        {AES_SSSE3_INV14_U, m14},   {AES_SSSE3_INV_BYTES_U, inv_b},
    };
    const auto& tab = aes_ssse3_tables;
    for (uint8_t n = 0; n < 16; n++) {
        SCOPED_TRACE("entry " + std::to_string(n));
        // Linearity allows the split: phi(b) is the low-nibble entry XOR the high-nibble entry.
        // For 0x63 that is 0x21 ^ 0xE1 = 0xC0.
        EXPECT_EQ(tab[AES_SSSE3_PHI_LO][n], phi(n));
        EXPECT_EQ(tab[AES_SSSE3_PHI_HI][n], phi(uint8_t(16 * n)));
        EXPECT_EQ(tab[AES_SSSE3_PSI_LO][n], psi(n));
        EXPECT_EQ(tab[AES_SSSE3_PSI_HI][n], psi(uint8_t(16 * n)));
        EXPECT_EQ(tab[AES_SSSE3_PHI_INV_LO][n], phi_inv(n));
        EXPECT_EQ(tab[AES_SSSE3_PHI_INV_HI][n], phi_inv(uint8_t(16 * n)));
        // PSHUFB gives 0 for an index with its top bit set, and XOR with a nibble leaves that bit
        // alone. An entry of 0x80 thus acts as the missing inverse of zero and makes the next
        // lookup vanish.
        EXPECT_EQ(tab[AES_SSSE3_INV][n], n ? inv16(n) : 0x80);
        EXPECT_EQ(tab[AES_SSSE3_SCALED_INV][n], n ? mul16(15, inv16(n)) : 0x80);
        for (const auto& p : pairs) {
            EXPECT_EQ(tab[p.u][n], n ? p.f(fu(n)) : 0) << "table " << p.u;
            EXPECT_EQ(tab[p.u + 1][n], n ? p.f(fv(n)) : 0) << "table " << p.u + 1;
        }
    }
    // Fixed values that do not depend on the table loop: the image of x, and the S-box constant as
    // it appears in the phi and psi forms.
    EXPECT_EQ(phi(0x02), 0x20);
    EXPECT_EQ(phi(0x63), 0xC0);
    EXPECT_EQ(psi(0x63), 0x47);
    // The rows agree because their factors do: phi(13) = 0x0B times 0x19 and phi(14) = 0x2A times
    // 0x18 are both 0xBC, so each entry is the same multiple of inv16(n).
    EXPECT_EQ(memcmp(tab[AES_SSSE3_INV13_U], tab[AES_SSSE3_INV14_V], 16), 0);
    // phi is a field isomorphism.
    for (int a = 1; a < 256; a += 7)
        for (int b = 0; b < 256; b += 3)
            ASSERT_EQ(phi(mul256(uint8_t(a), uint8_t(b))), mul_t(phi(uint8_t(a)), phi(uint8_t(b))));
}

// ---- schedule forms ----

bytes key_of(uint32_t n, uint8_t seed)
{
    // Bytes rise by 17 modulo 256, so a key has no repeated byte and a misplaced one is noticed.
    // Seed 3 begins 0x03, 0x14, 0x25.
    bytes k(n);
    for (uint32_t i = 0; i < n; i++)
        k[i] = uint8_t(seed + 17 * i);
    return k;
}

// FIPS 197 KeyExpansion as bytes, the S-box from the field definition.
std::vector<bytes> fips_round_keys(const bytes& key)
{
    // Zero skips the search and keeps inverse 0, so sbox(0) is 0x63. For other inputs exactly one
    // c matches, and running on after it changes nothing.
    auto sbox = [](uint8_t x) {
        uint8_t inv = 0;
        for (int c = 1; c < 256 && x; c++)
            if (mul256(x, uint8_t(c)) == 1)
                inv = uint8_t(c);
        return uint8_t(affine_linear(inv) ^ 0x63);
    };
    // Keys of 4, 6 or 8 words give 10, 12 or 14 rounds, and so 44, 52 or 60 words in all.
    size_t nk = key.size() / 4, nr = nk + 6;
    bytes w(key);
    uint8_t rcon = 1;
    for (size_t i = nk; i < 4 * (nr + 1); i++) {
        uint8_t t[4] = {w[4 * i - 4], w[4 * i - 3], w[4 * i - 2], w[4 * i - 1]};
        if (i % nk == 0) {
            // Rotation and substitution in one step: the bytes are taken in the order 1, 2, 3, 0.
            // The round constant touches the first byte only.
            uint8_t r[4] = {sbox(t[1]), sbox(t[2]), sbox(t[3]), sbox(t[0])};
            r[0] ^= rcon;
            // Doubling is done in the field, not as an integer: after 0x80 comes 0x1B, which the
            // ten steps of a 16-byte key do reach.
            rcon = mul256(rcon, 2);
            memcpy(t, r, 4);
        } else if (nk == 8 && i % nk == 4) {
            for (auto& b : t)
                b = sbox(b);
        }
        for (int j = 0; j < 4; j++)
            w.push_back(w[4 * (i - nk) + j] ^ t[j]);
    }
    std::vector<bytes> rk;
    for (size_t r = 0; r <= nr; r++)
        rk.emplace_back(w.begin() + 16 * r, w.begin() + 16 * r + 16);
    return rk;
}

// Bytes lie column by column, so 4 * c + r is row r of column c, and the modulo keeps each term
// within its column.
bytes inv_mix_columns(const bytes& k)
{
    bytes out(16);
    for (int c = 0; c < 4; c++)
        for (int r = 0; r < 4; r++)
            out[4 * c + r] = mul256(14, k[4 * c + r]) ^ mul256(11, k[4 * c + (r + 1) % 4]) ^
                             mul256(13, k[4 * c + (r + 2) % 4]) ^ mul256(9, k[4 * c + (r + 3) % 4]);
    return out;
}

// add goes in before f, not after it. With a linear f the result is f(b) ^ f(add), so phi with
// 0x63 gives phi(b) ^ 0xC0.
bytes map(bytes k, uint8_t (*f)(uint8_t), uint8_t add = 0)
{
    for (auto& b : k)
        b = f(uint8_t(b ^ add));
    return k;
}

// Transposes the 4 by 4 state: byte 1, which is row 1 of column 0, moves to index 4.
bytes row_major(const bytes& k)
{
    bytes out(16);
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            out[4 * r + c] = k[4 * c + r];
    return out;
}

// Slots from 0 hold the encryption keys. Decryption keys start at slot 15 for every key size,
// since the longest schedule, 14 rounds, fills slots 0 to 14.
bytes slot(const aes_key_schedule& ks, uint32_t i) { return bytes(ks.round_keys + 16 * i, ks.round_keys + 16 * i + 16); }

// Calls the tier's own functions, without forcing the tier. Sizes other than 16 and 24 take the
// 32-byte branch, so the key must then have 32 bytes. Setting a decryption key also fills the
// encryption slots, which the tests below rely on.
void set_tier_key(const aes_tier* t, aes_key_schedule* ks, const bytes& key, bool decrypt)
{
    switch (key.size()) {
    case 16: (decrypt ? t->aes128_set_decrypt_key : t->aes128_set_encrypt_key)(ks, key.data()); break;
    case 24: (decrypt ? t->aes192_set_decrypt_key : t->aes192_set_encrypt_key)(ks, key.data()); break;
    default: (decrypt ? t->aes256_set_decrypt_key : t->aes256_set_encrypt_key)(ks, key.data()); break;
    }
}

TEST(AesSse2, ScheduleHoldsRowMajorRoundKeys)
{
    for (uint32_t key_bytes : {16u, 24u, 32u}) {
        const bytes key = key_of(key_bytes, 3);
        const auto rk = fips_round_keys(key);
        const uint32_t nr = key_bytes / 4 + 6;
        aes_key_schedule e, d;
        // Both schedules are cleared so that a slot the tier fails to write compares as zeros, not
        // as leftover stack bytes.
        memset(&e, 0, sizeof e);
        memset(&d, 0, sizeof d);
        set_tier_key(&aes_tier_sse2, &e, key, false);
        set_tier_key(&aes_tier_sse2, &d, key, true);
        EXPECT_EQ(d.rounds, nr);
        for (uint32_t i = 0; i <= nr; i++) {
            SCOPED_TRACE("key bytes " + std::to_string(key_bytes) + " slot " + std::to_string(i));
            EXPECT_EQ(hex(slot(e, i)), hex(row_major(rk[i])));
            EXPECT_EQ(hex(slot(d, i)), hex(row_major(rk[i])));
            // Decryption uses the round keys in reverse. All but the two outer ones go through
            // InvMixColumns, because the rounds add the key after that step.
            bytes dk = i == 0 || i == nr ? rk[nr - i] : inv_mix_columns(rk[nr - i]);
            // The inverse S-box begins by adding 0x63, so the constant is folded into the key
            // added just before it. No S-box follows the last key, which stays plain.
            if (i != nr)
                for (auto& b : dk)
                    b ^= 0x63;
            EXPECT_EQ(hex(slot(d, 15 + i)), hex(row_major(dk)));
        }
    }
}

TEST(AesSsse3, ScheduleHoldsTowerFormRoundKeys)
{
    // Setting the key already runs SSSE3 instructions, so the processor is checked before any call
    // into the tier.
    if (!machine_has(CPU_SSSE3))
        GTEST_SKIP() << "ssse3: not supported by this processor";
    for (uint32_t key_bytes : {16u, 24u, 32u}) {
        const bytes key = key_of(key_bytes, 0x30);
        const auto rk = fips_round_keys(key);
        const uint32_t nr = key_bytes / 4 + 6;
        aes_key_schedule e, d;
        memset(&e, 0, sizeof e);
        memset(&d, 0, sizeof d);
        set_tier_key(&aes_tier_ssse3, &e, key, false);
        set_tier_key(&aes_tier_ssse3, &d, key, true);
        EXPECT_EQ(memcmp(e.round_keys, d.round_keys, 16 * (nr + 1)), 0) << key_bytes;
        for (uint32_t i = 0; i <= nr; i++) {
            SCOPED_TRACE("key bytes " + std::to_string(key_bytes) + " slot " + std::to_string(i));
            // Slot 0 only enters the tower field. Later keys also supply the 0x63 the S-box tables
            // leave out; MixColumns does not disturb it, as 2 ^ 3 ^ 1 ^ 1 = 1. The last slot stays
            // in bytes because the final round's tables give bytes.
            bytes want = i == 0 ? map(rk[0], phi) : i < nr ? map(rk[i], phi, 0x63) : map(rk[nr], [](uint8_t b) { return b; }, 0x63);
            EXPECT_EQ(hex(slot(e, i)), hex(want));
            // Decryption keys carry 0x63 for the inverse S-box that follows them and are in psi
            // form. The last one is the cipher key's first 16 bytes unchanged, since the state is
            // back in bytes by then.
            bytes dk = i == 0 ? map(rk[nr], psi, 0x63)
                     : i < nr ? map(inv_mix_columns(rk[nr - i]), psi, 0x63)
                              : rk[0];
            EXPECT_EQ(hex(slot(d, 15 + i)), hex(dk));
        }
    }
}

// ---- data paths ----

struct tier_under_test {
    const aes_tier* tier;
    cpu_feature needs;
    const char* name() const { return tier->name; }
};
const tier_under_test tiers[] = {{&aes_tier_sse2, CPU_SSE2}, {&aes_tier_ssse3, CPU_SSSE3}};

// Every byte value, so every pattern of zero nibbles (0x00, 0x0X, 0xX0),
// in the data and in keys made of such bytes, through the single-block
// operations, the bulk paths and the chained modes.
TARN_TEST_EACH_TIER(AesNoAesni, BytesWithZeroNibbles, tiers, t)
{
    bytes all(256);
    for (int i = 0; i < 256; i++)
        all[i] = uint8_t(i);
    // Each key is 32 bytes and is cut to the size under test. The first three repeat one byte with
    // a zero nibble; the fourth mixes values.
    const bytes keys[] = {bytes(32, 0), bytes(32, 0x10), bytes(32, 0x01), key_of(32, 0xF0)};
    for (const auto& k : keys)
        for (uint32_t key_bytes : {16u, 24u, 32u}) {
            SCOPED_TRACE(std::string(t.tier->name) + " key " + hex(k).substr(0, 4) + " size " +
                         std::to_string(key_bytes));
            const bytes key(k.begin(), k.begin() + key_bytes);
            bytes want_e(256), want_d(256), got(256);
            {
                // The inner scope ends the generic tier before the next one is forced. Its
                // schedule ends there too: tiers store round keys in different forms, so each must
                // set the key itself.
                force_aes g(&aes_tier_generic);
                aes_key_schedule ks;
                set_tier_key(&aes_tier_generic, &ks, key, true);
                aes_encrypt_blocks(&ks, all.data(), want_e.data(), 16);
                aes_decrypt_blocks(&ks, all.data(), want_d.data(), 16);
            }
            force_aes g(t.tier);
            aes_key_schedule ks;
            set_tier_key(t.tier, &ks, key, true);
            bytes got_d(256);
            // One call per block reaches the single-block code; the calls on all 16 blocks further
            // down take the bulk paths and must give the same bytes.
            for (int i = 0; i < 16; i++) {
                aes_encrypt_block(&ks, all.data() + 16 * i, got.data() + 16 * i);
                aes_decrypt_block(&ks, all.data() + 16 * i, got_d.data() + 16 * i);
            }
            EXPECT_EQ(hex(got), hex(want_e));
            EXPECT_EQ(hex(got_d), hex(want_d));
            aes_encrypt_blocks(&ks, all.data(), got.data(), 16);
            EXPECT_EQ(hex(got), hex(want_e));
            aes_decrypt_blocks(&ks, all.data(), got.data(), 16);
            EXPECT_EQ(hex(got), hex(want_d));
            // OFB from a zero IV: block i is in[i] XOR E^(i+1)(0).
            uint8_t fb[16] = {0}, s[16] = {0};
            // s repeats the feedback with single-block calls, starting from zero like fb, so the
            // chained mode is checked against its definition and not against another tier.
            aes_ofb_xor_blocks(&ks, fb, all.data(), got.data(), 16);
            for (int i = 0; i < 16; i++) {
                aes_encrypt_block(&ks, s, s);
                for (int j = 0; j < 16; j++)
                    ASSERT_EQ(got[16 * i + j], all[16 * i + j] ^ s[j]) << "ofb block " << i;
            }
        }
}

// The counter's upper half is a big-endian byte array and its lower half a plain integer. A high
// of 0x0102030405060708 puts 0x01 in high[0] and 0x08 in high[7].
aes_counter_block ssse3_counter_of(uint64_t high, uint64_t low)
{
    aes_counter_block c;
    for (int i = 0; i < 8; i++)
        c.high[i] = uint8_t(high >> (56 - 8 * i));
    c.low = low;
    return c;
}

// The counter paths: no wrap possible (vector or plain additions on a copy),
// and a wrap within the call (the carrying step per block), which must give
// the portable tier's keystream and end at the start plus n.
TARN_TEST_EACH_TIER(AesNoAesni, CounterPathsAroundTheWrap, tiers, t)
{
    struct ctr_case {
        uint64_t low;
        uint32_t n;
        uint64_t low_after;
        // What the carry adds to the upper half: from 2^64 - 3, five steps leave 2 in the lower
        // half and 1 here.
        uint64_t high_step;
    };
    const uint64_t top = ~uint64_t(0);
    const ctr_case cases[] = {
        {top - 2, 5, 2, 1},        // wraps: the carrying path
        {top - 5, 5, top, 0},      // ends at 2^64 - 1: no wrap
        {top - 11, 11, top, 0},    // low = 2^64 - 1 - n: the vector path
        {top - 10, 11, 0, 1},      // 2^64 - n: the final advance wraps
        {top - 9, 11, 1, 1},       // 2^64 - n + 1: the last block itself carries
        {top - 16, 17, 0, 1},
        {top - 15, 17, 1, 1},
        {top - 40, 40, top, 0},
        {top - 20, 40, 19, 1},
    };
    const bytes key = key_of(16, 9);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(t.tier->name) + " n=" + std::to_string(c.n) + " low=2^64-" +
                     std::to_string(top - c.low + 1));
        bytes in(16 * c.n);
        for (size_t i = 0; i < in.size(); i++)
            in[i] = uint8_t(i * 5);
        aes_counter_block want_ctr = ssse3_counter_of(0x0102030405060708ull, c.low);
        bytes want(16 * c.n);
        {
            force_aes g(&aes_tier_generic);
            aes_key_schedule ks;
            set_tier_key(&aes_tier_generic, &ks, key, false);
            aes_ctr_xor_blocks(&ks, &want_ctr, in.data(), want.data(), c.n);
        }
        // The portable result is held to the hand-worked table first, so an error common to both
        // tiers cannot pass as agreement.
        EXPECT_EQ(want_ctr.low, c.low_after);
        EXPECT_EQ(want_ctr.high[7], 0x08 + c.high_step);
        force_aes g(t.tier);
        aes_ctr_context ctx;
        set_tier_key(t.tier, &ctx.schedule, key, false);
        ctx.counter = ssse3_counter_of(0x0102030405060708ull, c.low);
        bytes got(16 * c.n);
        aes_ctr_ctx_xor_blocks(&ctx, in.data(), got.data(), c.n);
        EXPECT_EQ(hex(got), hex(want));
        EXPECT_EQ(memcmp(&ctx.counter, &want_ctr, 16), 0);
        // The XOR call has advanced the counter, so it is set back before the same blocks are
        // asked for as bare keystream.
        ctx.counter = ssse3_counter_of(0x0102030405060708ull, c.low);
        aes_ctr_ctx_keystream_blocks(&ctx, got.data(), c.n);
        for (size_t i = 0; i < got.size(); i++)
            got[i] ^= in[i];
        EXPECT_EQ(hex(got), hex(want));
        EXPECT_EQ(memcmp(&ctx.counter, &want_ctr, 16), 0);
    }
}

// CBC decryption in place across groups of eight, pairs and a last block:
// the same plaintext and chaining block as with separate buffers.
TARN_TEST_EACH_TIER(AesNoAesni, CbcDecryptInPlace, tiers, t)
{
    std::mt19937 rng(8);
    force_aes g(t.tier);
    // 8 is one full group, 9 and 17 leave a single block after one and two groups, and 20 leaves
    // four blocks for the pairs.
    for (uint32_t n : {8u, 9u, 17u, 20u}) {
        SCOPED_TRACE(std::string(t.tier->name) + " n=" + std::to_string(n));
        bytes ct(16 * n), iv(16);
        for (auto& b : ct)
            b = uint8_t(rng());
        for (auto& b : iv)
            b = uint8_t(rng());
        aes_key_schedule ks;
        set_tier_key(t.tier, &ks, key_of(24, uint8_t(n)), true);
        // Each call overwrites its chaining block, so both runs get their own copy of the IV, and
        // ct stays intact for the checks that follow.
        bytes sep(16 * n), chain_sep(iv), chain_inplace(iv), inplace(ct);
        aes_cbc_decrypt_blocks(&ks, chain_sep.data(), ct.data(), sep.data(), n);
        // Block i needs ciphertext block i - 1, whose place may already hold plaintext, so the
        // code has to keep a ciphertext block before storing over it.
        aes_cbc_decrypt_blocks(&ks, chain_inplace.data(), inplace.data(), inplace.data(), n);
        EXPECT_EQ(hex(inplace), hex(sep));
        EXPECT_EQ(hex(chain_inplace), hex(chain_sep));
        EXPECT_EQ(hex(chain_sep), hex(ct.data() + 16 * (n - 1), 16));
        // The definition: p[i] = D(c[i]) XOR c[i-1].
        bytes d(16 * n);
        aes_decrypt_blocks(&ks, ct.data(), d.data(), n);
        for (uint32_t i = 0; i < 16 * n; i++)
            ASSERT_EQ(sep[i], d[i] ^ (i < 16 ? iv[i] : ct[i - 16])) << i;
    }
}

// CCM decryption of one block steps the counter once; across 2^32 - 1 the
// counter wraps in bytes 12-15 and byte 11 stays, in both directions.
TARN_TEST_EACH_TIER(AesNoAesni, CcmCounterWrapsWithoutCarry, tiers, t)
{
    force_aes g(t.tier);
    aes_key_schedule ks;
    set_tier_key(t.tier, &ks, key_of(16, 1), false);
    uint8_t in[48] = {1, 2, 3}, out[48], mac[16] = {0};
    // Byte 11 is the witness: a carry out of the last four bytes would turn 0x7F into 0x80.
    uint8_t ctr[16] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF};
    aes_ccm_decrypt_blocks(&ks, mac, ctr, in, out, 1);
    EXPECT_EQ(hex(ctr + 11, 5), "7f00000000") << t.tier->name;
    // Sets the last four bytes to FF FF FF FE and leaves byte 11 as it was. Three steps then pass
    // FFFFFFFF and 0 and end at 1, so the wrap falls inside the call.
    ctr[15] = 0xFE;
    memset(ctr + 12, 0xFF, 3);
    aes_ccm_decrypt_blocks(&ks, mac, ctr, in, out, 3);
    EXPECT_EQ(hex(ctr + 11, 5), "7f00000001") << t.tier->name;
}

}  // namespace
