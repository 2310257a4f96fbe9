// Whirlpool's tables, computed at compile time from the S-box. The S-box is
// built from the design's two 4-bit mini-boxes E (and its inverse) and R.
#include "crypto/hash/sha3_internal.h"

namespace {

constexpr uint8_t gf_mul(uint8_t a, uint8_t b)
{
    // GF(2^8) with x^8 + x^4 + x^3 + x^2 + 1.
    uint8_t r = 0;
    for (; b; b >>= 1) {
        if (b & 1)
            r ^= a;
        a = uint8_t((a << 1) ^ ((a & 0x80) ? 0x1d : 0));
    }
    return r;
}

constexpr whirlpool_table_set build()
{
    constexpr uint8_t E[16] = {0x1, 0xB, 0x9, 0xC, 0xD, 0x6, 0xF, 0x3,
                               0xE, 0x8, 0x7, 0x4, 0xA, 0x2, 0x5, 0x0};
    constexpr uint8_t R[16] = {0x7, 0xC, 0xB, 0xD, 0xE, 0x4, 0x9, 0xF,
                               0x6, 0x3, 0x8, 0xA, 0x2, 0x5, 0x1, 0x0};
    uint8_t Einv[16] = {};
    for (int i = 0; i < 16; i++)
        Einv[E[i]] = uint8_t(i);
    uint8_t S[256] = {};
    for (int x = 0; x < 256; x++) {
        uint8_t u = E[x >> 4], l = Einv[x & 15], r = R[u ^ l];
        S[x] = uint8_t(E[u ^ r] << 4 | Einv[l ^ r]);
    }
    // C0[x]: S[x] times the first row of circ(1, 1, 4, 1, 8, 5, 2, 9), most
    // significant byte first; Ct is C0 rotated right by 8t bits.
    constexpr uint8_t row[8] = {1, 1, 4, 1, 8, 5, 2, 9};
    whirlpool_table_set t = {};
    for (int x = 0; x < 256; x++) {
        uint64_t c0 = 0;
        for (int k = 0; k < 8; k++)
            c0 = c0 << 8 | gf_mul(S[x], row[k]);
        for (int k = 0; k < 8; k++)
            t.c[k][x] = k == 0 ? c0 : (c0 >> (8 * k) | c0 << (64 - 8 * k));
    }
    for (int x = 0; x < 256; x++)
        t.sbox[x] = S[x];
    for (int m = 0; m < 3; m++)
        for (int i = 0; i < 8; i++)
            for (int k = 0; k < 8; k++)
                if ((gf_mul(uint8_t(2 << m), uint8_t(1 << k)) >> i) & 1)
                    t.mul_matrix[m] |= uint64_t(1) << (8 * (7 - i) + k);
    for (int r = 0; r < 10; r++) {
        uint64_t rc = 0;
        for (int k = 0; k < 8; k++)
            rc = rc << 8 | S[8 * r + k];
        t.rc[r] = rc;
    }
    return t;
}

}  // namespace

alignas(64) constexpr whirlpool_table_set whirlpool_tables = build();
static_assert(whirlpool_tables.c[0][0] == 0x18186018C07830D8);
static_assert(whirlpool_tables.rc[0] == 0x1823C6E887B8014F);
static_assert(whirlpool_tables.sbox[0] == 0x18 && whirlpool_tables.sbox[255] == 0x86);
// Times 2: a shift left, adding 0x1D when bit 7 falls off.
static_assert(whirlpool_tables.mul_matrix[0] == 0x8001828488102040);
