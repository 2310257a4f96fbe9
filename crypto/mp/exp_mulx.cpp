// Exponentiation on 64-bit words with the MULX/ADX products of
// mont_mulx.cpp: a fixed window of five bits for secret exponents, a sliding
// window for public ones. The values live in the caller's scratch as
// N = ceil(n / 2) 64-bit words with R64 = 2^(64N); for an even word count n
// that is the context's own R, for an odd one R64 = 2^32 R.
//
// The AVX2 form of the fixed-window kernel takes the products written out in
// full at N = 16, 24 and 32 and the squares at 48 and 64
// (mont_mulx_full.cpp) and gathers table entries through 256-bit registers;
// no 512-bit register is used, so the clock stays where it is.
//
// Constant time (the fixed-window kernel): loops depend on the word count and
// ebits only, every table entry is read whole and the wanted one kept by a
// mask, and the products end in a masked subtraction.
#include "crypto/mp/internal.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/ct.h"

#include <immintrin.h>
#include <string.h>

namespace {

constexpr uint32_t WINDOW = 5, ENTRIES = 1u << WINDOW;

constexpr uint32_t words64(uint32_t n) noexcept { return (n + 1) / 2; }

// The scratch rounded up to a cache line, as 64-bit words.
inline uint64_t* area(mp_limb* scratch) noexcept
{
    return reinterpret_cast<uint64_t*>(mp_round_up_64(reinterpret_cast<uintptr_t>(scratch)));
}

// x (N words) = the n-word a, zero above.
void load(uint64_t* x, uint32_t N, const mp_limb* a, uint32_t n) noexcept
{
    memset(x, 0, N * sizeof(uint64_t));
    memcpy(x, a, n * sizeof(mp_limb));
}

// The word count of the written-out products (at 48 and 64 words the
// squares alone) for N, else 0. The variable-time kernels turn to them once
// every operand is below m: after the bases have entered the domain through
// the row-loop product, which takes any value below R64.
constexpr uint32_t full_words(uint32_t N) noexcept
{
    return N == 16 || N == 24 || N == 32 || N == 48 || N == 64 ? N : 0;
}

// The 64-bit domain of ctx: modulus m, its k0 and rr = R64^2 mod m.
struct dom64 {
    uint64_t* m;
    uint64_t* rr;
    uint64_t k0;
    uint32_t N;
    uint32_t full;  // N where the written-out products run, else 0
};

void setup(dom64* d, uint64_t* m, uint64_t* rr, const mp_mont_ctx* ctx) noexcept
{
    uint32_t n = ctx->words, N = words64(n);
    d->m = m;
    d->rr = rr;
    d->N = N;
    d->k0 = mp_mulx_k0(ctx);
    d->full = 0;
    load(m, N, ctx->modulus, n);
    load(rr, N, ctx->r2, n);
    // R64^2 = R^2 2^(2(64N - 32n)): 64 doublings for an odd n, each reduced.
    mp_limb* x = reinterpret_cast<mp_limb*>(rr);
    for (uint32_t i = 0; i < 128 * N - 64 * n; i++)
        mp_mod_add(x, x, x, ctx->modulus, n);
}

inline void mul(uint64_t* r, const uint64_t* a, const uint64_t* b, const dom64& d,
                uint64_t* t) noexcept
{
    if (d.full == 16)
        mp_mulx16_mont_mul(r, a, b, d.m, d.k0, t);
    else if (d.full == 24)
        mp_mulx24_mont_mul(r, a, b, d.m, d.k0, t);
    else if (d.full == 32)
        mp_mulx32_mont_mul(r, a, b, d.m, d.k0, t);
    else
        mp_mulx_mont_mul(r, a, b, d.m, d.k0, d.N, t);
}

inline void sqr(uint64_t* r, const uint64_t* a, const dom64& d, uint64_t* t) noexcept
{
    if (d.full == 16)
        mp_mulx16_mont_sqr(r, a, d.m, d.k0, t);
    else if (d.full == 24)
        mp_mulx24_mont_sqr(r, a, d.m, d.k0, t);
    else if (d.full == 32)
        mp_mulx32_mont_sqr(r, a, d.m, d.k0, t);
    else if (d.full == 48)
        mp_mulx48_mont_sqr(r, a, d.m, d.k0, t);
    else if (d.full == 64)
        mp_mulx64_mont_sqr(r, a, d.m, d.k0, t);
    else
        mp_mulx_mont_sqr(r, a, d.m, d.k0, d.N, t);
}

// mul and sqr where the results may stay unreduced: below 2^(64N) and
// congruent, on the written-out products; as mul and sqr elsewhere.
inline void mul_lazy(uint64_t* r, const uint64_t* a, const uint64_t* b, const dom64& d,
                     uint64_t* t) noexcept
{
    if (d.full == 16)
        mp_mulx16_mont_mul_lazy(r, a, b, d.m, d.k0, t);
    else if (d.full == 24)
        mp_mulx24_mont_mul_lazy(r, a, b, d.m, d.k0, t);
    else if (d.full == 32)
        mp_mulx32_mont_mul_lazy(r, a, b, d.m, d.k0, t);
    else
        mp_mulx_mont_mul(r, a, b, d.m, d.k0, d.N, t);
}

inline void sqr_lazy(uint64_t* r, const uint64_t* a, const dom64& d, uint64_t* t) noexcept
{
    if (d.full == 16)
        mp_mulx16_mont_sqr_lazy(r, a, d.m, d.k0, t);
    else if (d.full == 24)
        mp_mulx24_mont_sqr_lazy(r, a, d.m, d.k0, t);
    else if (d.full == 32)
        mp_mulx32_mont_sqr_lazy(r, a, d.m, d.k0, t);
    else if (d.full == 48)
        mp_mulx48_mont_sqr_lazy(r, a, d.m, d.k0, t);
    else if (d.full == 64)
        mp_mulx64_mont_sqr_lazy(r, a, d.m, d.k0, t);
    else
        mp_mulx_mont_sqr(r, a, d.m, d.k0, d.N, t);
}

// dst = entry v of the 32 in table, N words each: every entry is read whole
// and kept or dropped by a mask made from v through the value barrier.
void scan(uint64_t* dst, const uint64_t* table, uint32_t N, uint32_t v) noexcept
{
    memset(dst, 0, N * sizeof(uint64_t));
    __m128i* d = reinterpret_cast<__m128i*>(dst);
    for (uint32_t i = 0; i < ENTRIES; i++) {
        uint64_t mask = ct_mask_eq_u64(i, v);
        const __m128i k = _mm_set1_epi64x((long long)mask);
        const uint64_t* e = table + i * N;
        for (uint32_t g = 0; g < N / 2; g++) {
            __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(e) + g);
            _mm_storeu_si128(d + g, _mm_or_si128(_mm_loadu_si128(d + g), _mm_and_si128(x, k)));
        }
        if (N % 2)
            dst[N - 1] |= e[N - 1] & mask;
    }
}

// scan with 256-bit registers: sixteen words of every entry at a time in
// four registers, then four at a time, then the words past a multiple of
// four one by one. The mask is a vector compare of the entry's index with v
// (hidden from the compiler by an empty asm statement), so the table
// sweep needs no mask array in memory and no broadcast per load.
TARN_TARGET("avx2")
void scan_avx2(uint64_t* dst, const uint64_t* table, uint32_t N, uint32_t v) noexcept
{
    __m256i want = _mm256_set1_epi64x((long long)v);
    __asm__("" : "+x"(want));
    const __m256i one = _mm256_set1_epi64x(1);
    uint32_t g = 0;
    for (; g + 16 <= N; g += 16) {
        __m256i a0 = _mm256_setzero_si256(), a1 = a0, a2 = a0, a3 = a0, idx = a0;
        for (uint32_t i = 0; i < ENTRIES; i++) {
            const __m256i k = _mm256_cmpeq_epi64(idx, want);
            const __m256i* e = reinterpret_cast<const __m256i*>(table + i * N + g);
            a0 = _mm256_or_si256(a0, _mm256_and_si256(_mm256_loadu_si256(e), k));
            a1 = _mm256_or_si256(a1, _mm256_and_si256(_mm256_loadu_si256(e + 1), k));
            a2 = _mm256_or_si256(a2, _mm256_and_si256(_mm256_loadu_si256(e + 2), k));
            a3 = _mm256_or_si256(a3, _mm256_and_si256(_mm256_loadu_si256(e + 3), k));
            idx = _mm256_add_epi64(idx, one);
        }
        __m256i* d = reinterpret_cast<__m256i*>(dst + g);
        _mm256_storeu_si256(d, a0);
        _mm256_storeu_si256(d + 1, a1);
        _mm256_storeu_si256(d + 2, a2);
        _mm256_storeu_si256(d + 3, a3);
    }
    for (; g + 4 <= N; g += 4) {
        __m256i acc = _mm256_setzero_si256(), idx = acc;
        for (uint32_t i = 0; i < ENTRIES; i++) {
            const __m256i k = _mm256_cmpeq_epi64(idx, want);
            __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(table + i * N + g));
            acc = _mm256_or_si256(acc, _mm256_and_si256(x, k));
            idx = _mm256_add_epi64(idx, one);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + g), acc);
    }
    for (; g < N; g++) {
        uint64_t acc = 0;
        for (uint32_t i = 0; i < ENTRIES; i++)
            acc |= table[i * N + g] & ct_mask_eq_u64(i, v);
        dst[g] = acc;
    }
}

// r (n words) = x out of the domain, fully reduced; one and t are work
// arrays of N and 2N words.
void finish(mp_limb* r, uint64_t* x, uint64_t* one, const dom64& d, uint64_t* t,
            uint32_t n) noexcept
{
    memset(one, 0, d.N * sizeof(uint64_t));
    one[0] = 1;
    mul(x, x, one, d, t);
    memcpy(r, x, n * sizeof(mp_limb));
}

void set_one(mp_limb* r, uint32_t n) noexcept
{
    memset(r, 0, n * sizeof(mp_limb));
    r[0] = 1;
}

}  // namespace

uint32_t mp_mont_exp_mulx_scratch_words(uint32_t n) noexcept
{
    // 32 entries, m, rr, the accumulator, one entry and the products' work
    // area of 3N + 8 words; 64-byte alignment.
    if (n < MP_MULX_MIN_WORDS)
        return 19 * n + 2;  // the portable kernels' (window 4)
    return 2 * (ENTRIES + 7) * words64(n) + 16 + 15;
}

namespace {

// The fixed-window kernel; wide: the AVX2 form.
void exp_fixed(mp_limb* r, const mp_limb* base, const mp_limb* e, uint32_t ebits,
               const mp_mont_ctx* ctx, mp_limb* scratch, bool wide) noexcept
{
    const uint32_t n = ctx->words, N = words64(n);
    if (n < MP_MULX_MIN_WORDS) {
        mp_mont_exp_generic(r, base, e, ebits, ctx, scratch);
        return;
    }
    void (*const get)(uint64_t*, const uint64_t*, uint32_t, uint32_t) = wide ? scan_avx2 : scan;
    uint64_t* table = area(scratch);
    uint64_t* m = table + ENTRIES * N;
    uint64_t* rr = m + N;
    uint64_t* acc = rr + N;
    uint64_t* ent = acc + N;
    uint64_t* t = ent + N;
    dom64 d;
    setup(&d, m, rr, ctx);
    d.full = wide ? full_words(N) : 0;

    // Entry 0 is R64 mod m, entry 1 the base in the domain, then even entries
    // by squaring and odd ones by a product with the base.
    memset(acc, 0, N * sizeof(uint64_t));
    acc[0] = 1;
    mul(table, rr, acc, d, t);
    load(ent, N, base, n);
    mul(table + N, ent, rr, d, t);
    // From here the values may stay unreduced (below 2^(64N)); the product
    // by one in finish reduces: (x + q m) / 2^(64N) <= m for x below 2^(64N),
    // and its final subtraction takes m to 0.
    for (uint32_t i = 2; i < ENTRIES; i += 2) {
        sqr_lazy(table + i * N, table + (i / 2) * N, d, t);
        mul_lazy(table + (i + 1) * N, table + i * N, table + N, d, t);
    }

    if (ebits == 0) {
        memcpy(acc, table, N * sizeof(uint64_t));
    } else {
        uint32_t p = WINDOW * ((ebits - 1) / WINDOW);
        get(acc, table, N, mp_get_bits(e, ebits, p, WINDOW));
        while (p > 0) {
            p -= WINDOW;
            get(ent, table, N, mp_get_bits(e, ebits, p, WINDOW));
            for (uint32_t k = 0; k < WINDOW; k++)
                sqr_lazy(acc, acc, d, t);
            mul_lazy(acc, acc, ent, d, t);
        }
    }
    finish(r, acc, ent, d, t, n);
    mem_wipe(table, ((ENTRIES + 7) * N + 8) * sizeof(uint64_t));
}

}  // namespace

void mp_mont_exp_mulx(mp_limb* r, const mp_limb* base, const mp_limb* e, uint32_t ebits,
                      const mp_mont_ctx* ctx, mp_limb* scratch) noexcept
{
    exp_fixed(r, base, e, ebits, ctx, scratch, false);
}

void mp_mont_exp_mulx_avx2(mp_limb* r, const mp_limb* base, const mp_limb* e, uint32_t ebits,
                           const mp_mont_ctx* ctx, mp_limb* scratch) noexcept
{
    exp_fixed(r, base, e, ebits, ctx, scratch, true);
}

void mp_mont_exp_vartime_mulx(mp_limb* r, const mp_limb* base, const mp_limb* e, uint32_t ebits,
                              const mp_mont_ctx* ctx, mp_limb* scratch) noexcept
{
    const uint32_t n = ctx->words, N = words64(n);
    if (n < MP_MULX_MIN_WORDS) {
        mp_mont_exp_vartime_generic(r, base, e, ebits, ctx, scratch);
        return;
    }
    if (ebits == 0) {
        set_one(r, n);
        return;
    }
    uint32_t w = mp_exp_window_bits(ebits), count = 1u << (w - 1);
    uint64_t* table = area(scratch);  // the odd powers
    uint64_t* m = table + count * N;
    uint64_t* rr = m + N;
    uint64_t* acc = rr + N;
    uint64_t* b2 = acc + N;
    uint64_t* t = b2 + N;
    dom64 d;
    setup(&d, m, rr, ctx);

    load(b2, N, base, n);
    mul(table, b2, rr, d, t);
    d.full = full_words(N);
    if (w > 1) {
        sqr(b2, table, d, t);
        for (uint32_t j = 1; j < count; j++)
            mul(table + j * N, table + (j - 1) * N, b2, d, t);
    }
    bool started = false;
    for (uint32_t i = ebits; i > 0;) {
        if (!mp_get_bit(e, i - 1)) {
            i--;
            if (started)
                sqr(acc, acc, d, t);
            continue;
        }
        // The window ends on a set bit, so its value is odd.
        uint32_t lo = w < i ? i - w : 0;
        while (!mp_get_bit(e, lo))
            lo++;
        const uint64_t* entry = table + ((mp_get_bits(e, ebits, lo, i - lo) - 1) / 2) * N;
        if (!started) {
            memcpy(acc, entry, N * sizeof(uint64_t));
            started = true;
        } else {
            for (uint32_t s = lo; s < i; s++)
                sqr(acc, acc, d, t);
            mul(acc, acc, entry, d, t);
        }
        i = lo;
    }
    if (started)
        finish(r, acc, b2, d, t, n);
    else
        set_one(r, n);
    // The exponent is public, the base need not be.
    mem_wipe(table, ((count + 7) * N + 8) * sizeof(uint64_t));
}

namespace {

// Windows of at most four bits keep both tables and the work arrays in
// 23n + 31 words; a fifth bit would save under one product in a hundred.
constexpr uint32_t EXP2_WINDOW = 4;

// One exponent of the double exponentiation: its odd powers and the window
// being collected.
struct side64 {
    const mp_limb* e;
    uint32_t ebits;
    uint32_t w;
    uint64_t* table;
    bool pending;
    uint32_t low;    // low end of the pending window
    uint32_t value;  // its bits (odd)
};

}  // namespace

void mp_mont_exp2_vartime_mulx(mp_limb* r, const mp_limb* g1, const mp_limb* e1, uint32_t e1bits,
                               const mp_limb* g2, const mp_limb* e2, uint32_t e2bits,
                               const mp_mont_ctx* ctx, mp_limb* scratch) noexcept
{
    const uint32_t n = ctx->words, N = words64(n);
    if (n < MP_MULX_MIN_WORDS) {
        mp_mont_exp2_vartime_generic(r, g1, e1, e1bits, g2, e2, e2bits, ctx, scratch);
        return;
    }
    side64 side[2] = {{e1, e1bits, mp_exp_window_bits(e1bits), nullptr, false, 0, 0},
                      {e2, e2bits, mp_exp_window_bits(e2bits), nullptr, false, 0, 0}};
    uint64_t* next = area(scratch);
    for (side64& s : side) {
        if (s.w > EXP2_WINDOW)
            s.w = EXP2_WINDOW;
        s.table = next;
        next += (1u << (s.w - 1)) * N;
    }
    uint64_t* m = next;
    uint64_t* rr = m + N;
    uint64_t* acc = rr + N;
    uint64_t* sq = acc + N;
    uint64_t* t = sq + N;
    dom64 d;
    setup(&d, m, rr, ctx);

    const mp_limb* g[2] = {g1, g2};
    for (int k = 0; k < 2; k++) {
        if (side[k].ebits == 0)
            continue;
        uint64_t* table = side[k].table;
        load(sq, N, g[k], n);
        d.full = 0;
        mul(table, sq, rr, d, t);
        d.full = full_words(N);
        if (side[k].w > 1) {
            sqr(sq, table, d, t);
            for (uint32_t j = 1; j < (1u << (side[k].w - 1)); j++)
                mul(table + j * N, table + (j - 1) * N, sq, d, t);
        }
    }

    const bool started = mp_exp2_walk(
        side, [&]() noexcept { sqr(acc, acc, d, t); },
        [&](const side64& s, bool first) noexcept {
            const uint64_t* entry = s.table + ((s.value - 1) / 2) * N;
            if (first)
                memcpy(acc, entry, N * sizeof(uint64_t));
            else
                mul(acc, acc, entry, d, t);
        });
    if (started)
        finish(r, acc, sq, d, t, n);
    else
        set_one(r, n);
}
