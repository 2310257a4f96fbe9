// Keccak-f[1600] for AVX-512F: the state in five 512-bit registers, each
// holding one line of five lanes (lanes 5-7 carry don't-care values, never
// read into lanes 0-4 and never stored).
//
// Theta wants registers whose lane x holds a cell of column x (the parities
// are then four XORs of whole registers); chi wants either whole rows in a
// register (lanes rotated by one and two within the row) or whole columns
// in registers aligned by row (chi is then three registers, no shuffle). Pi
// moves rows to columns, and lines y = x + b to rows, within registers. So
// the rounds run in pairs:
//   B: rows in; theta, rho; pi turns each row into a column (a lane
//      rotation); chi on columns; then a transpose into the lines
//      S_b = {(x, x + b)}, lane x.
//   A: those lines in; theta, rho; pi turns line b into row 3b, and chi takes
//      each row and its lanes rotated by one and two from the same register.
// Rows come out, ready for the next block. Columns are kept with row 2l in
// lane l, which makes the pi rotation of column x a rotation by x lanes.
// No data-dependent branch or index: the shuffles' indexes are constants.
// GCC 12's rotate and permute intrinsics read a self-initialised "undefined"
// operand.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "crypto/hash/sha3_internal.h"
#include "crypto/runtime/vector_wipe.h"

#include <immintrin.h>

#define TIER TARN_TARGET("avx512f")

namespace {

constexpr int rho_offset[5][5] = {
    // [x][y]
    {0, 36, 3, 41, 18}, {1, 44, 10, 45, 2}, {62, 6, 43, 15, 61}, {28, 55, 25, 21, 56}, {27, 20, 39, 8, 14},
};

struct avx512_constants {
    uint64_t rot[5][8];        // rot[j]: lane x takes lane (x + j) mod 5
    uint64_t rho_rows[5][8];   // row y: lane x rotated by r[x][y]
    uint64_t rho_lines[5][8];  // line b: lane x (cell (x, x + b)) by r[x][x + b]
    uint64_t pair_a[2][8];     // transpose, first step: columns 1, 2 and 3, 4, lines 1..4
    uint64_t pair_b[2][8];     // the same for line 0
    uint64_t quad[3][8];       // second step: line 0; lines 1, 2; lines 3, 4
    uint64_t last[5][8];       // third step: column 0 into lane 0 of lines 1..4
};

// The lane of column x's register that holds the cell of line b, (x, x + b):
// column registers keep row 2l in lane l.
constexpr uint64_t column_lane(int x, int b)
{
    return uint64_t(3 * (x + b) % 5);
}

constexpr avx512_constants make_constants()
{
    avx512_constants k{};
    for (int j = 0; j < 5; j++)
        for (int x = 0; x < 5; x++) {
            k.rot[j][x] = uint64_t((x + j) % 5);
            k.rho_rows[j][x] = uint64_t(rho_offset[x][j]);
            k.rho_lines[j][x] = uint64_t(rho_offset[x][(x + j) % 5]);
        }
    // pair_a[p]: lanes 2(b - 1), 2(b - 1) + 1 hold the cells of line b from
    // columns 1 + 2p and 2 + 2p (second source: index + 8).
    for (int p = 0; p < 2; p++) {
        for (int b = 1; b < 5; b++) {
            k.pair_a[p][2 * (b - 1)] = column_lane(1 + 2 * p, b);
            k.pair_a[p][2 * (b - 1) + 1] = 8 + column_lane(2 + 2 * p, b);
        }
        k.pair_b[p][0] = column_lane(1 + 2 * p, 0);
        k.pair_b[p][1] = 8 + column_lane(2 + 2 * p, 0);
    }
    // quad[0]: line 0 of columns 1..4 into lanes 1..4; quad[1], quad[2]:
    // lines 1, 2 and 3, 4 of columns 1..4 into lanes 0..3 and 4..7.
    const uint64_t line0[8] = {0, 0, 1, 8, 9, 0, 0, 0};
    for (int i = 0; i < 8; i++)
        k.quad[0][i] = line0[i];
    for (int q = 0; q < 2; q++)
        for (int h = 0; h < 2; h++) {
            const uint64_t at = uint64_t(2 * (2 * q + h));
            uint64_t* o = k.quad[1 + q] + 4 * h;
            o[0] = at;
            o[1] = at + 1;
            o[2] = 8 + at;
            o[3] = 8 + at + 1;
        }
    // last[b]: lane 0 from column 0 (second source), lanes 1..4 from the
    // quad holding line b.
    for (int b = 1; b < 5; b++) {
        const uint64_t o = uint64_t(4 * ((b - 1) % 2));
        k.last[b][0] = 8 + column_lane(0, b);
        for (int x = 1; x < 5; x++)
            k.last[b][x] = o + uint64_t(x - 1);
    }
    return k;
}

alignas(64) constexpr avx512_constants K = make_constants();

TIER inline __m512i vec(const uint64_t* p)
{
    return _mm512_load_si512(p);
}

TIER inline __m512i xor3(__m512i a, __m512i b, __m512i c)
{
    return _mm512_ternarylogic_epi64(a, b, c, 0x96);
}

// a ^ (~b & c)
TIER inline __m512i chi(__m512i a, __m512i b, __m512i c)
{
    return _mm512_ternarylogic_epi64(a, b, c, 0xD2);
}

TIER inline __m512i rotate_lanes(int j, __m512i v)
{
    return j == 0 ? v : _mm512_permutexvar_epi64(vec(K.rot[j]), v);
}

// Lane 0 holds the round constant.
TIER inline __m512i iota(const uint64_t* rc)
{
    return _mm512_zextsi128_si512(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(rc)));
}

// Theta on five registers whose lane x holds a cell of column x.
TIER inline void theta(__m512i s[5])
{
    __m512i c = xor3(s[0], s[1], s[2]);
    c = xor3(c, s[3], s[4]);
    const __m512i left = rotate_lanes(4, c);                          // C[x - 1]
    const __m512i right = rotate_lanes(1, _mm512_rol_epi64(c, 1));    // C[x + 1] <<< 1
    for (int i = 0; i < 5; i++)
        s[i] = xor3(s[i], left, right);
}

// Round B: rows in s, lines S_b out.
TIER inline void round_rows(__m512i s[5], const uint64_t* rc)
{
    theta(s);
    __m512i q[5];
    for (int x = 0; x < 5; x++)
        q[x] = rotate_lanes(x, _mm512_rolv_epi64(s[x], vec(K.rho_rows[x])));
    __m512i c[5];
    for (int x = 0; x < 5; x++)
        c[x] = chi(q[x], q[(x + 1) % 5], q[(x + 2) % 5]);
    // Column 0 joins the transpose last, so iota there costs no latency.
    c[0] = _mm512_xor_si512(c[0], iota(rc));
    const __m512i a12 = _mm512_permutex2var_epi64(c[1], vec(K.pair_a[0]), c[2]);
    const __m512i a34 = _mm512_permutex2var_epi64(c[3], vec(K.pair_a[1]), c[4]);
    const __m512i b12 = _mm512_permutex2var_epi64(c[1], vec(K.pair_b[0]), c[2]);
    const __m512i b34 = _mm512_permutex2var_epi64(c[3], vec(K.pair_b[1]), c[4]);
    const __m512i l0 = _mm512_permutex2var_epi64(b12, vec(K.quad[0]), b34);
    const __m512i l12 = _mm512_permutex2var_epi64(a12, vec(K.quad[1]), a34);
    const __m512i l34 = _mm512_permutex2var_epi64(a12, vec(K.quad[2]), a34);
    s[0] = _mm512_mask_blend_epi64(1, l0, c[0]);
    s[1] = _mm512_permutex2var_epi64(l12, vec(K.last[1]), c[0]);
    s[2] = _mm512_permutex2var_epi64(l12, vec(K.last[2]), c[0]);
    s[3] = _mm512_permutex2var_epi64(l34, vec(K.last[3]), c[0]);
    s[4] = _mm512_permutex2var_epi64(l34, vec(K.last[4]), c[0]);
}

// Round A: lines S_b in s, rows out. Row y comes from line b = 2y, its lane
// x + k (k = 0, 1, 2 for chi) from lane x + k - b.
TIER inline void round_lines(__m512i s[5], const uint64_t* rc)
{
    theta(s);
    __m512i t[5];
    for (int b = 0; b < 5; b++)
        t[b] = _mm512_rolv_epi64(s[b], vec(K.rho_lines[b]));
    for (int y = 0; y < 5; y++) {
        const int b = 2 * y % 5;
        __m512i a = rotate_lanes((5 - b) % 5, t[b]);
        if (y == 0)
            a = _mm512_xor_si512(a, iota(rc));
        s[y] = chi(a, rotate_lanes((6 - b) % 5, t[b]), rotate_lanes((7 - b) % 5, t[b]));
    }
}

TIER inline void permute(__m512i s[5])
{
    for (int r = 0; r < 24; r += 2) {
        round_rows(s, keccak_round_constants + r);
        round_lines(s, keccak_round_constants + r + 1);
    }
}

// The registers the state went through, cleared on return.
TIER inline void clear_vector_registers()
{
    TARN_WIPE_ZMM();
}

TIER inline void load_state(__m512i s[5], const uint64_t* lanes)
{
    for (int y = 0; y < 5; y++)
        s[y] = _mm512_maskz_loadu_epi64(0x1F, lanes + 5 * y);
}

TIER inline void store_state(uint64_t* lanes, const __m512i s[5])
{
    for (int y = 0; y < 5; y++)
        _mm512_mask_storeu_epi64(lanes + 5 * y, 0x1F, s[y]);
}

}  // namespace

TIER void keccak_permute_avx512(uint64_t lanes[25]) noexcept
{
    __m512i s[5];
    load_state(s, lanes);
    permute(s);
    store_state(lanes, s);
    clear_vector_registers();
}

TIER void keccak_absorb_avx512(uint64_t lanes[25], const uint8_t* data, size_t nblocks,
                                uint32_t rate) noexcept
{
    if (nblocks == 0)
        return;
    // Row y takes block lanes 5y .. 5y + 4 that are below rate / 8; the
    // masked loads read nothing past the block.
    __mmask8 m[5];
    for (int y = 0; y < 5; y++) {
        const int n = int(rate / 8) - 5 * y;
        m[y] = __mmask8(n >= 5 ? 0x1F : n <= 0 ? 0 : (1 << n) - 1);
    }
    __m512i s[5];
    load_state(s, lanes);
    for (; nblocks > 0; nblocks--, data += rate) {
        for (int y = 0; y < 5; y++)
            s[y] = _mm512_xor_si512(s[y], _mm512_maskz_loadu_epi64(m[y], data + 40 * y));
        permute(s);
    }
    store_state(lanes, s);
    clear_vector_registers();
}
