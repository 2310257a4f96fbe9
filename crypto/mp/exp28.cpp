// Exponentiation on 28-bit limbs: entering and leaving the 28-bit Montgomery
// domain, the constant-time fixed-window and the variable-time sliding-window
// kernels, the product rule by limb count and the two 28-bit kernel slots.
#include "crypto/mp/internal.h"
#include "crypto/runtime/buffer.h"

#include <emmintrin.h>
#include <string.h>

namespace {

// Raises base to e mod m by converting the numbers to 28-bit limbs, working on them there and
// converting back. Both exponentiation kernels take the same path: mp_mont28_setup derives R28^2
// mod m (R28 = 2^(28L)), one product by it brings base into the domain, a table of powers is
// built, the exponent is read from the top down, and mp_mont28_finish returns a reduced result. A
// first factor travels as 64-bit lanes and a second as 32-bit limbs, so a value is widened before
// it is multiplied. The products go through two shared slots at larger limb counts, which the tier
// functions at the end can replace.
constexpr uint32_t M28 = (1u << 28) - 1;
// Rounded up to a multiple of four, since scan loads and stores four limbs at a time.
constexpr uint32_t L4_MAX = (MP_MONT28_MAX_LIMBS + 3) & ~3u;
constexpr uint32_t LANES_MAX = MP_MONT28_MAX_LIMBS + 4 + 2;  // 592: whole vectors

// The product rule: which code computes P and S at a limb count. All give
// the same P, so results never depend on the path.
inline void prod(uint32_t* out, const uint64_t* x, const uint32_t* y, const uint64_t* m,
                 uint32_t m0inv, uint32_t L, uint64_t* scratch) noexcept
{
    // Below the threshold the SSE2 product is called directly, so what the slot holds has no
    // effect on small moduli.
    if (L >= MP_MONT28_SLOT_MIN)
        mp_mont28_mul_slot.get()(out, x, y, m, m0inv, L, scratch);
    else
        mp_mont28_mul_sse2(out, x, y, m, m0inv, L, scratch);
}

// S(x): x in lanes and, for the general kernels, the same number as limbs y.
inline void sqr(uint32_t* out, const uint64_t* x, const uint32_t* y, const uint64_t* m,
                uint32_t m0inv, uint32_t L, uint64_t* scratch) noexcept
{
    // The 30-limb test counts only below the slot threshold. The squaring kernel there takes no y;
    // the other two paths read it, so y must hold the same number as x.
    if (L >= MP_MONT28_SLOT_MIN)
        mp_mont28_sqr_slot.get()(out, x, y, m, m0inv, L, scratch);
    else if (L >= 30)
        mp_mont28_sqr_sse2(out, x, m, m0inv, L, scratch);
    else
        mp_mont28_mul_sse2(out, x, y, m, m0inv, L, scratch);
}

inline uint64_t* kernel_scratch(mp_limb* scratch) noexcept
{
    // The rounded address may lie past scratch, so the caller's area needs room for the skipped
    // bytes as well.
    return reinterpret_cast<uint64_t*>(mp_round_up_64(reinterpret_cast<uintptr_t>(scratch)));
}

// Masked scan: dst = table entry v of 32, reading every word of every entry.
void scan(uint32_t* dst, const uint32_t* table, uint32_t L4, uint32_t v) noexcept
{
    // The comparison gives an all-ones mask for the entry whose index equals v and zero for the
    // others, so the OR keeps just that entry. The loads do not depend on v. A v of 32 or more
    // would match nothing and give zero.
    const __m128i want = _mm_set1_epi32((int)v);
    const __m128i step = _mm_set1_epi32(1);
    for (uint32_t g = 0; g < L4; g += 4) {
        __m128i acc = _mm_setzero_si128();
        __m128i idx = _mm_setzero_si128();
        for (uint32_t i = 0; i < 32; i++) {
            __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table + i * L4 + g));
            acc = _mm_or_si128(acc, _mm_and_si128(e, _mm_cmpeq_epi32(idx, want)));
            idx = _mm_add_epi32(idx, step);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + g), acc);
    }
}

void set_one(mp_limb* r, uint32_t w) noexcept
{
    memset(r, 0, w * sizeof(mp_limb));
    r[0] = 1;
}

}  // namespace

void mp_wipe(void* p, size_t len) noexcept
{
    mem_wipe(p, len);
}

mp_limb mp_sub_local(mp_limb* r, const mp_limb* a, const mp_limb* b, uint32_t n) noexcept
{
    uint64_t borrow = 0;
    for (uint32_t i = 0; i < n; i++) {
        uint64_t d = (uint64_t)a[i] - b[i] - borrow;
        r[i] = (mp_limb)d;
        // A negative difference wraps in 64 bits and sets bit 32: 0 - 1 stores 0xFFFFFFFF and
        // carries a borrow of 1. The final borrow is 1 exactly when a < b.
        borrow = (d >> 32) & 1;
    }
    return (mp_limb)borrow;
}

// The mask must be all ones (take a) or zero (keep r); any other value mixes the bits of both.
// Each word of r is rewritten in either case.
void mp_ct_select_local(mp_limb* r, const mp_limb* a, uint32_t n, mp_limb mask) noexcept
{
    for (uint32_t i = 0; i < n; i++)
        r[i] = (a[i] & mask) | (r[i] & ~mask);
}

// Kept out of line so that the select in mp_mont28_finish gets its mask from a call, not from an
// expression on the borrow that could be turned into a branch.
[[gnu::noinline]] mp_limb mp_ct_barrier(mp_limb mask) noexcept
{
    return ct_barrier_u32(mask);
}

void mp_to_limbs28(uint32_t* limbs, uint32_t L, const mp_limb* a, uint32_t w) noexcept
{
    for (uint32_t j = 0; j < L; j++) {
        // Limb j starts at bit 28j, which is bit s of word p. Limb 1 has p = 0 and s = 28: four
        // bits come from a[0] and the other 24 from a[1].
        uint32_t p = 28 * j / 32, s = 28 * j % 32;
        uint32_t v = 0;
        if (p < w) {
            v = a[p] >> s;
            // A limb crosses into the next word only when s + 28 > 32. The test also keeps the
            // shift by 32 - s below 32 when s is 0.
            if (s > 4 && p + 1 < w)
                v |= a[p + 1] << (32 - s);
        }
        limbs[j] = v & M28;
    }
}

// The limbs are joined by OR without carries, so each must already be below 2^28. Bits at or above
// 32w are dropped, so the value has to fit in w words.
void mp_from_limbs28(mp_limb* r, uint32_t w, const uint32_t* limbs, uint32_t L) noexcept
{
    memset(r, 0, w * sizeof(mp_limb));
    for (uint32_t j = 0; j < L; j++) {
        uint32_t p = 28 * j / 32, s = 28 * j % 32;
        if (p < w)
            r[p] |= limbs[j] << s;
        if (s > 4 && p + 1 < w)
            r[p + 1] |= limbs[j] >> (32 - s);
    }
}

void mp_limbs28_to_lanes(uint64_t* lanes, const uint32_t* limbs, uint32_t L) noexcept
{
    for (uint32_t j = 0; j < L; j++)
        lanes[j] = limbs[j];
    // Four zero lanes follow the number, so lanes must have room for L + 4 entries.
    for (uint32_t j = L; j < L + 4; j++)
        lanes[j] = 0;
}

// The array one must be all zero on entry and is all zero again on return; callers set one[0] only
// afterwards. The arrays mlimbs and lanes are work space whose contents callers overwrite later.
void mp_mont28_setup(uint64_t* mlanes, uint32_t* r28sq, uint32_t* mlimbs, uint64_t* lanes,
                     uint32_t* one, const mp_mont_ctx* ctx, uint32_t L, uint64_t* scratch) noexcept
{
    uint32_t w = ctx->words;
    mp_to_limbs28(mlimbs, L, ctx->modulus, w);
    mp_limbs28_to_lanes(mlanes, mlimbs, L);
    mp_to_limbs28(r28sq, L, ctx->r2, w);
    mp_limbs28_to_lanes(lanes, r28sq, L);
    // X = (2^(32w))^2 / R28: congruent to 2^(128w - 28L); then times 2^s with
    // s = 4(28L - 32w) gives R28^2.
    sqr(r28sq, lanes, r28sq, mlanes, ctx->m0inv, L, scratch);
    // Needs 28L >= 32w, or the unsigned difference wraps. For instance w = 32 with L = 37 gives s
    // = 4 * (1036 - 1024) = 48, which is bit 20 of limb 1.
    uint32_t s = 4 * (28 * L - 32 * w);
    one[s / 28] = 1u << (s % 28);
    mp_limbs28_to_lanes(lanes, r28sq, L);
    prod(r28sq, lanes, one, mlanes, ctx->m0inv, L, scratch);
    one[s / 28] = 0;
}

// Here one must hold the number 1: a Montgomery product by it divides by R28 and so leaves the
// domain.
void mp_mont28_finish(mp_limb* r, uint32_t* acc, uint64_t* lanes, const uint32_t* one,
                      const uint64_t* mlanes, const mp_mont_ctx* ctx, uint32_t L,
                      uint64_t* scratch) noexcept
{
    uint32_t w = ctx->words;
    mp_limb t[2 * MP_MAX_MOD_WORDS];
    mp_limb* t2 = t + w;
    mp_limbs28_to_lanes(lanes, acc, L);
    prod(acc, lanes, one, mlanes, ctx->m0inv, L, scratch);  // at most m now
    mp_from_limbs28(t, w, acc, L);
    mp_limb borrow = mp_sub_local(t2, t, ctx->modulus, w);
    memcpy(r, t, w * sizeof(mp_limb));
    // The product can equal m itself, which must become 0. Then the subtraction leaves no borrow,
    // borrow - 1 is all ones and t2 = 0 is taken; with t < m the borrow is 1, the mask 0 and t
    // stays.
    mp_ct_select_local(r, t2, w, mp_ct_barrier(borrow - 1));
    mp_wipe(t, 2 * w * sizeof(mp_limb));
}

void mp_mont_exp_sse2(mp_limb* r, const mp_limb* base, const mp_limb* e, uint32_t ebits,
                      const mp_mont_ctx* ctx, mp_limb* scratch) noexcept
{
    alignas(64) uint64_t mlanes[LANES_MAX];
    alignas(64) uint64_t lanes[LANES_MAX];
    alignas(64) uint64_t blanes[LANES_MAX];
    alignas(64) uint32_t one[L4_MAX];
    alignas(64) uint32_t r28sq[L4_MAX];
    alignas(64) uint32_t acc[L4_MAX];
    alignas(64) uint32_t entry[L4_MAX];
    alignas(64) uint32_t table[32 * L4_MAX];

    uint32_t w = ctx->words, L = mp_mont28_limb_count(w), L4 = (L + 3) & ~3u;
    uint32_t m0inv = ctx->m0inv;
    uint64_t* ks = kernel_scratch(scratch);
    // scan reads L4 words per entry, which can be more than the L limbs of a number, so the
    // padding has to be defined.
    memset(table, 0, 32 * L4 * sizeof(uint32_t));
    memset(one, 0, L4 * sizeof(uint32_t));
    memset(entry, 0, L4 * sizeof(uint32_t));
    memset(acc, 0, L4 * sizeof(uint32_t));
    memset(r28sq, 0, L4 * sizeof(uint32_t));
    mp_mont28_setup(mlanes, r28sq, entry, lanes, one, ctx, L, ks);

    one[0] = 1;
    mp_limbs28_to_lanes(lanes, r28sq, L);
    // Entry i will hold base^i * R28 mod m. R28^2 times 1, divided by R28, gives entry 0; the same
    // lanes times base give entry 1.
    prod(table, lanes, one, mlanes, m0inv, L, ks);
    mp_to_limbs28(entry, L, base, w);
    prod(table + L4, lanes, entry, mlanes, m0inv, L, ks);
    mp_limbs28_to_lanes(blanes, table + L4, L);
    // Even entries square the entry at half the index and odd ones multiply the entry before by
    // base: 6 is the square of 3, and 7 is 6 times base.
    for (uint32_t i = 2; i < 32; i += 2) {
        uint32_t* half = table + (i / 2) * L4;
        mp_limbs28_to_lanes(lanes, half, L);
        sqr(table + i * L4, lanes, half, mlanes, m0inv, L, ks);
        prod(table + (i + 1) * L4, blanes, table + i * L4, mlanes, m0inv, L, ks);
    }

    if (ebits == 0) {
        memcpy(acc, table, L4 * sizeof(uint32_t));
    } else {
        // The top window takes what remains above a multiple of five. With ebits = 12, p starts at
        // 10 and covers two bits, then the windows at 5 and 0 follow.
        uint32_t p = 5 * ((ebits - 1) / 5);
        scan(acc, table, L4, mp_get_bits(e, ebits, p, 5));
        while (p > 0) {
            p -= 5;
            scan(entry, table, L4, mp_get_bits(e, ebits, p, 5));
            // Five squarings and one product turn acc into acc^32 * base^v. A zero window still
            // multiplies, by entry 0, so the sequence of operations depends on ebits and not on
            // the exponent's bits.
            for (int k = 0; k < 5; k++) {
                mp_limbs28_to_lanes(lanes, acc, L);
                sqr(acc, lanes, acc, mlanes, m0inv, L, ks);
            }
            mp_limbs28_to_lanes(lanes, entry, L);
            prod(acc, lanes, acc, mlanes, m0inv, L, ks);
        }
    }
    mp_mont28_finish(r, acc, lanes, one, mlanes, ctx, L, ks);

    mp_wipe(mlanes, sizeof mlanes);
    mp_wipe(lanes, sizeof lanes);
    mp_wipe(blanes, sizeof blanes);
    mp_wipe(r28sq, L4 * sizeof(uint32_t));
    mp_wipe(acc, L4 * sizeof(uint32_t));
    mp_wipe(entry, L4 * sizeof(uint32_t));
    mp_wipe(table, 32 * L4 * sizeof(uint32_t));
}

void mp_mont_exp_vartime_sse2(mp_limb* r, const mp_limb* base, const mp_limb* e, uint32_t ebits,
                              const mp_mont_ctx* ctx, mp_limb* scratch) noexcept
{
    alignas(64) uint32_t r28sq[L4_MAX];
    alignas(64) uint32_t blimbs[L4_MAX];
    alignas(64) uint32_t one[L4_MAX];
    alignas(64) uint64_t mlanes[LANES_MAX];
    alignas(64) uint64_t lanes[LANES_MAX];
    alignas(64) uint64_t b2[LANES_MAX];
    alignas(64) uint32_t acc[L4_MAX];
    // Only odd powers are stored, entry j being base^(2j + 1). The window is at most five bits
    // wide, hence at most 16 entries.
    alignas(64) uint32_t table[16 * L4_MAX];

    uint32_t w = ctx->words, L = mp_mont28_limb_count(w), L4 = (L + 3) & ~3u;
    uint32_t m0inv = ctx->m0inv;
    uint32_t k = mp_exp_window_bits(ebits);
    uint64_t* ks = kernel_scratch(scratch);
    memset(one, 0, L4 * sizeof(uint32_t));
    memset(r28sq, 0, L4 * sizeof(uint32_t));
    memset(blimbs, 0, L4 * sizeof(uint32_t));
    mp_mont28_setup(mlanes, r28sq, blimbs, lanes, one, ctx, L, ks);
    one[0] = 1;

    mp_to_limbs28(blimbs, L, base, w);
    mp_limbs28_to_lanes(lanes, r28sq, L);
    prod(table, lanes, blimbs, mlanes, m0inv, L, ks);
    if (k > 1) {
        mp_limbs28_to_lanes(lanes, table, L);
        sqr(blimbs, lanes, table, mlanes, m0inv, L, ks);
        mp_limbs28_to_lanes(b2, blimbs, L);
        for (uint32_t j = 1; j < (1u << (k - 1)); j++)
            prod(table + j * L4, b2, table + (j - 1) * L4, mlanes, m0inv, L, ks);
    }
    bool started = false;
    for (uint32_t i = ebits; i > 0;) {
        if (!mp_get_bit(e, i - 1)) {
            i--;
            // Until the first set bit is met acc holds no value, so leading zeros are skipped
            // without squaring.
            if (started) {
                mp_limbs28_to_lanes(lanes, acc, L);
                sqr(acc, lanes, acc, mlanes, m0inv, L, ks);
            }
            continue;
        }
        // The window reaches down at most k bits and then shrinks to end on a set bit; bit i - 1
        // is set, so the search stops. With k = 3, i = 3 and low bits 110, lo becomes 1, v is 3
        // and entry 1, base^3, is used.
        uint32_t lo = k < i ? i - k : 0;
        while (!mp_get_bit(e, lo))
            lo++;
        uint32_t v = mp_get_bits(e, ebits, lo, i - lo);
        const uint32_t* t = table + ((v - 1) / 2) * L4;
        if (!started) {
            memcpy(acc, t, L * sizeof(uint32_t));
            started = true;
        } else {
            for (uint32_t s = lo; s < i; s++) {
                mp_limbs28_to_lanes(lanes, acc, L);
                sqr(acc, lanes, acc, mlanes, m0inv, L, ks);
            }
            mp_limbs28_to_lanes(lanes, acc, L);
            prod(acc, lanes, t, mlanes, m0inv, L, ks);
        }
        i = lo;
    }
    // An exponent with no set bit, ebits = 0 included, never fills acc, so the result 1 is written
    // directly.
    if (started)
        mp_mont28_finish(r, acc, lanes, one, mlanes, ctx, L, ks);
    else
        set_one(r, w);
    // The exponent is public, the base need not be.
    mp_wipe(blimbs, L4 * sizeof(uint32_t));
    mp_wipe(lanes, sizeof lanes);
    mp_wipe(b2, sizeof b2);
    mp_wipe(acc, L4 * sizeof(uint32_t));
    mp_wipe(table, 16 * L4 * sizeof(uint32_t));
}

mp_mont28_choice mp_mont28_choose(const cpu_info* ci) noexcept
{
    // The AVX2 product fills both slots and serves for squaring too.
    if (cpu_has(*ci, CPU_AVX2) && !(ci->tuning & CPU_TUNING_SLOW_256))
        return {mp_mont28_mul_avx2, mp_mont28_mul_avx2};
    return {mp_mont28_mul_sse2, mp_mont28_sqr_sse2_select};
}

// Both slots start with kernels that can be called at once, unlike the exponentiation slots, which
// start with their resolvers.
dispatch_slot<mp_mont28_fn> mp_mont28_mul_slot(mp_mont28_mul_sse2);
dispatch_slot<mp_mont28_fn> mp_mont28_sqr_slot(mp_mont28_sqr_sse2_select);

// The sse2 and avx2 rows share their exponentiation functions and differ only in the slot kernels,
// so below MP_MONT28_SLOT_MIN limbs they run the same code. Rows with fewer than three needs
// repeat one.
const mp_exp_tier mp_exp_tiers[MP_EXP_TIER_COUNT] = {
    {"portable", mp_mont_exp_generic, mp_mont_exp_vartime_generic, mp_mont28_mul_sse2,
     mp_mont28_sqr_sse2_select, {CPU_SSE2, CPU_SSE2, CPU_SSE2}},
    {"sse2", mp_mont_exp_sse2, mp_mont_exp_vartime_sse2, mp_mont28_mul_sse2,
     mp_mont28_sqr_sse2_select, {CPU_SSE2, CPU_SSE2, CPU_SSE2}},
    {"avx2", mp_mont_exp_sse2, mp_mont_exp_vartime_sse2, mp_mont28_mul_avx2, mp_mont28_mul_avx2,
     {CPU_AVX2, CPU_AVX2, CPU_AVX2}},
    {"ifma", mp_mont_exp_ifma, mp_mont_exp_vartime_ifma, mp_mont28_mul_sse2,
     mp_mont28_sqr_sse2_select, {CPU_AVX512F, CPU_AVX512IFMA, CPU_AVX512IFMA}},
    {"mulx", mp_mont_exp_mulx, mp_mont_exp_vartime_mulx, mp_mont28_mul_sse2,
     mp_mont28_sqr_sse2_select, {CPU_BMI2, CPU_ADX, CPU_ADX}},
    {"mulx-avx2", mp_mont_exp_mulx_avx2, mp_mont_exp_vartime_mulx, mp_mont28_mul_sse2,
     mp_mont28_sqr_sse2_select, {CPU_BMI2, CPU_ADX, CPU_AVX2}},
};

bool mp_exp_tier_runs(const mp_exp_tier* t, const cpu_info* ci) noexcept
{
    return cpu_has(*ci, t->needs[0]) && cpu_has(*ci, t->needs[1]) && cpu_has(*ci, t->needs[2]);
}

// Does not test the processor; mp_exp_tier_runs has to be asked first.
void mp_exp_tier_install(const mp_exp_tier* t) noexcept
{
    // Resolving first takes the resolvers out of the exponentiation slots, so a call arriving
    // between the sets below cannot put the automatic choice back over them.
    mp_mont_exp_resolve_now();
    mp_mont28_mul_slot.set(t->mul28);
    mp_mont28_sqr_slot.set(t->sqr28);
    mp_mont_exp_slot.set(t->exp);
    mp_mont_exp_vartime_slot.set(t->exp_vartime);
}
