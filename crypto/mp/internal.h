// Bodies, kernels and dispatch slots of the multi-precision module, exposed
// for its own files and for tests.
#pragma once

#include "crypto/mp/mp.h"
#include "crypto/runtime/cpu.h"
#include "crypto/runtime/ct.h"

#include <stdint.h>

// Entry thresholds of mp_mul (equal lengths) and mp_sqr, and the sizes from
// which the Karatsuba bodies split instead of running the schoolbook product.
constexpr uint32_t MP_MUL_KARATSUBA_MIN = 8;
constexpr uint32_t MP_SQR_KARATSUBA_MIN = 5;
constexpr uint32_t MP_MUL_KARATSUBA_SPLIT = 48;
constexpr uint32_t MP_SQR_KARATSUBA_SPLIT = 64;

// Limits of the front ends; the local buffers are sized by them.
constexpr uint32_t MP_MAX_MOD_WORDS = 512;
constexpr uint32_t MP_MAX_DIVIDEND_WORDS = 1024;

// mp_karatsuba_combine: adds a0*b1 + a1*b0 = z0 + z2 -/+ m at word lo of r,
// where r holds z0 (2lo words) and z2 (2hi words) and m is the 2hi-word
// middle product |a0 - a1| * |b0 - b1|; mask all ones subtracts m. t is a
// (2hi + 1)-word accumulator.
void mp_karatsuba_combine(mp_limb* r, mp_limb* t, const mp_limb* m, uint32_t lo, uint32_t hi,
                          mp_limb mask) noexcept;

// mp_reciprocal_word: floor((2^64 - 1) / d) - 2^32 for a normalised d, by a
// branch-free restoring division.
mp_limb mp_reciprocal_word(mp_limb d) noexcept;
// mp_ct_clz: leading zero bits of w (32 for 0), without a branch.
uint32_t mp_ct_clz(mp_limb w) noexcept;

// mp_div_2by1: quotient of (u1, u0) by the normalised d with its one-word
// reciprocal v, for u1 < d; rem receives the remainder. Branch-free.
inline mp_limb mp_div_2by1(mp_limb u1, mp_limb u0, mp_limb d, mp_limb v, mp_limb* rem) noexcept
{
    uint64_t q = (uint64_t)v * u1 + (((uint64_t)u1 << 32) | u0);
    mp_limb q1 = (mp_limb)(q >> 32) + 1, q0 = (mp_limb)q;
    mp_limb r = u0 - q1 * d;
    mp_limb m = ct_mask_lt_u32(q0, r);
    q1 += m;
    r += d & m;
    mp_limb ge = ~ct_mask_lt_u32(r, d);
    q1 -= ge;
    r -= d & ge;
    *rem = r;
    return q1;
}

// mp_shl_small, mp_shr_small: shift n words left (right) in place by s bits,
// 0 <= s <= 31, with no branch on s; the bits shifted out are dropped. The
// shift runs as one masked shift by a constant per bit of s: a count the
// optimiser could hand to a vector shift instruction would make s an
// operand whose use memcheck reports (GCC does so at -O3).
inline void mp_shl_small(mp_limb* r, uint32_t n, uint32_t s) noexcept
{
    for (uint32_t b = 1; b < 32; b <<= 1) {
        mp_limb mask = ct_mask_nonzero_u32(s & b);
        for (uint32_t i = n; i-- > 1;)
            r[i] ^= (r[i] ^ ((r[i] << b) | (r[i - 1] >> (32 - b)))) & mask;
        if (n > 0)
            r[0] ^= (r[0] ^ (r[0] << b)) & mask;
    }
}
inline void mp_shr_small(mp_limb* r, uint32_t n, uint32_t s) noexcept
{
    for (uint32_t b = 1; b < 32; b <<= 1) {
        mp_limb mask = ct_mask_nonzero_u32(s & b);
        for (uint32_t i = 0; i + 1 < n; i++)
            r[i] ^= (r[i] ^ ((r[i] >> b) | (r[i + 1] << (32 - b)))) & mask;
        if (n > 0)
            r[n - 1] ^= (r[n - 1] ^ (r[n - 1] >> b)) & mask;
    }
}

// mp_divrem_normalized_vartime: long division of x (xn words, top word below
// d's) by the normalised d (dn words); quotient words into q (optional),
// remainder in the low dn words of x.
void mp_divrem_normalized_vartime(mp_limb* q, mp_limb* x, uint32_t xn, const mp_limb* d,
                                  uint32_t dn) noexcept;

// Divsteps on signed 30-bit limbs.
constexpr uint32_t mp_limbs30_count(uint32_t n) noexcept { return 32 * n / 30 + 1; }
constexpr uint32_t mp_divsteps_count(uint32_t n) noexcept
{
    return (uint32_t)(((uint64_t)n * 1469024 + 26313) / 19929);
}
constexpr uint32_t mp_divsteps_batches(uint32_t n) noexcept
{
    return (mp_divsteps_count(n) + 29) / 30;
}
constexpr uint32_t MP_MAX_LIMBS30 = mp_limbs30_count(MP_MAX_MOD_WORDS);

// mp_to_limbs30: limbs (L = mp_limbs30_count(n)) = the n-word a in 30-bit form.
void mp_to_limbs30(int32_t* limbs, const mp_limb* a, uint32_t n) noexcept;
void mp_from_limbs30(mp_limb* r, uint32_t n, const int32_t* limbs, uint32_t L) noexcept;
uint32_t mp_divsteps_update_fg(int32_t* f, int32_t* g, int32_t u, int32_t v, int32_t q,
                               int32_t r, uint32_t L) noexcept;
void mp_divsteps_update_de(int32_t* d, int32_t* e, int32_t u, int32_t v, int32_t q, int32_t r,
                           const int32_t* m30, int32_t minv30, uint32_t L) noexcept;
void mp_divsteps_normalize(int32_t* d, int32_t s, const int32_t* m30, uint32_t L) noexcept;
void mp_gcd_impl(mp_limb* r, const mp_limb* a, const mp_limb* b, uint32_t n) noexcept;
int mp_jacobi_impl(const mp_limb* a, const mp_limb* m, uint32_t n, int early_exit) noexcept;
void mp_div_exact_impl(mp_limb* q, const mp_limb* a, uint32_t an, const mp_limb* b,
                       uint32_t bn) noexcept;

// Montgomery core.
void mp_mont_mul_impl(mp_limb* r, const mp_limb* a, const mp_limb* b, const mp_mont_ctx* ctx,
                      mp_limb* scratch) noexcept;
// mp_mont_redc64, mp_mont_mul64: mp_mont_redc and mp_mont_mul_impl on 64-bit
// words, for contexts with an even word count (the same R and results).
void mp_mont_redc64(mp_limb* r, mp_limb* t, const mp_mont_ctx* ctx) noexcept;
void mp_mont_mul64(mp_limb* r, const mp_limb* a, const mp_limb* b, const mp_mont_ctx* ctx,
                   mp_limb* scratch) noexcept;
void mp_mont_sqr64(mp_limb* r, const mp_limb* a, const mp_mont_ctx* ctx, mp_limb* scratch) noexcept;
// The Montgomery product and square on 64-bit words (even word counts) go
// through two slots: mp_mont_mul64 and mp_mont_sqr64, or the MULX/ADX forms
// where BMI2 and ADX are present (the same results).
using mp_mont_mul_fn = void(mp_limb* r, const mp_limb* a, const mp_limb* b, const mp_mont_ctx* ctx,
                            mp_limb* scratch) noexcept;
using mp_mont_sqr_fn = void(mp_limb* r, const mp_limb* a, const mp_mont_ctx* ctx,
                            mp_limb* scratch) noexcept;
// mp_mont_mul_mulx, mp_mont_sqr_mulx: mp_mont_mul64 and mp_mont_sqr64 on the
// MULX/ADX products from 8 words, on those below; scratch of 2n words.
mp_mont_mul_fn mp_mont_mul_mulx;
mp_mont_sqr_fn mp_mont_sqr_mulx;
struct mp_mont_prod_choice {
    mp_mont_mul_fn* mul;
    mp_mont_sqr_fn* sqr;
};
mp_mont_prod_choice mp_mont_prod_choose(const cpu_info* ci) noexcept;
extern dispatch_slot<mp_mont_mul_fn> mp_mont_mul64_slot;
extern dispatch_slot<mp_mont_sqr_fn> mp_mont_sqr64_slot;
// mp_mont_redc32, mp_mont_mul32: the 32-bit loops, for every word count.
void mp_mont_redc32(mp_limb* r, mp_limb* t, const mp_mont_ctx* ctx) noexcept;
void mp_mont_mul32(mp_limb* r, const mp_limb* a, const mp_limb* b, const mp_mont_ctx* ctx,
                   mp_limb* scratch) noexcept;
// mp_mont_compute_r2: r2 (w words) = 2^(64w) mod m for the odd m of bit
// length B (2 <= B <= 32w); vartime selects the branching division steps
// and skips the wipe.
void mp_mont_compute_r2(mp_limb* r2, const mp_limb* m, uint32_t w, uint32_t B,
                        bool vartime) noexcept;

// Exponentiation kernels and their dispatch.
using mp_mont_exp_fn = void(mp_limb* r, const mp_limb* base, const mp_limb* e, uint32_t ebits,
                            const mp_mont_ctx* ctx, mp_limb* scratch) noexcept;
mp_mont_exp_fn mp_mont_exp_generic;
mp_mont_exp_fn mp_mont_exp_vartime_generic;
mp_mont_exp_fn mp_mont_exp_resolve;
mp_mont_exp_fn mp_mont_exp_vartime_resolve;
void mp_mont_exp_base2_impl(mp_limb* r, const mp_limb* e, uint32_t ebits, const mp_mont_ctx* ctx,
                            mp_limb* scratch) noexcept;
uint32_t mp_exp_window_bits(uint32_t ebits) noexcept;

// mp_get_bit: bit p of e. mp_get_bits: bits p .. p + width - 1 of an
// exponent of `total` bits (width 1..31), never reading the word past the
// one that holds bit total - 1; fewer bits when the exponent ends first.
inline uint32_t mp_get_bit(const mp_limb* e, uint32_t p) noexcept
{
    return (e[p / 32] >> (p % 32)) & 1;
}
inline uint32_t mp_get_bits(const mp_limb* e, uint32_t total, uint32_t p, uint32_t width) noexcept
{
    uint32_t off = p % 32;
    uint32_t x = e[p / 32] >> off;
    if (width + off > 32 && (p / 32 + 1) * 32 < total)
        x |= e[p / 32 + 1] << (32 - off);
    uint32_t bits = total - p < width ? total - p : width;
    return x & ((1u << bits) - 1);
}

// mp_exp2_walk: the joint sliding-window walk of a double exponentiation,
// for public exponents only (its branches follow their bits). Each Side
// holds e, ebits, w (its window) and the pending window's low, value and
// pending; sqr() squares the accumulator and apply(s, first) multiplies it
// by the table entry of the odd window value s.value, or sets it to that
// entry when first. Returns false when both exponents are zero.
template <typename Side, typename Sqr, typename Apply>
bool mp_exp2_walk(Side (&side)[2], Sqr sqr, Apply apply) noexcept
{
    bool started = false;
    auto close = [&](Side& s) noexcept {
        apply(s, !started);
        started = true;
        s.pending = false;
    };
    for (uint32_t i = side[0].ebits > side[1].ebits ? side[0].ebits : side[1].ebits; i-- > 0;) {
        if (started)
            sqr();
        for (Side& s : side) {
            if (s.pending) {
                if (s.low == i)
                    close(s);
                continue;
            }
            if (i >= s.ebits || !mp_get_bit(s.e, i))
                continue;
            uint32_t low = i + 1 >= s.w ? i + 1 - s.w : 0;
            while (!mp_get_bit(s.e, low))
                low++;
            s.low = low;
            s.value = mp_get_bits(s.e, s.ebits, low, i - low + 1);
            s.pending = true;
            if (low == i)
                close(s);
        }
    }
    return started;
}

// The pair of kernels the two exponentiation slots hold on a processor.
struct mp_mont_exp_choice {
    mp_mont_exp_fn* exp;
    mp_mont_exp_fn* exp_vartime;
};
mp_mont_exp_choice mp_mont_exp_choose(const cpu_info* ci) noexcept;
// mp_mont_exp_resolve_now: stores the choice for this processor in both
// slots when they still hold their resolvers.
void mp_mont_exp_resolve_now() noexcept;

extern dispatch_slot<mp_mont_exp_fn> mp_mont_exp_slot;
extern dispatch_slot<mp_mont_exp_fn> mp_mont_exp_vartime_slot;

// ---------------------------------------------------------------------------
// Montgomery products on 28-bit limbs and the exponentiations built on them.
// Limb form: uint32_t words, limb j in the low 28 bits of word j. Lane form:
// uint64_t lanes, lane j holding limb j, then four zero lanes. A product
// P(x, y) = (x * y + Q * m) / 2^(28L) is exact and not reduced: inputs below
// 2m give an output below 2m.
// ---------------------------------------------------------------------------

// mp_mont28_limb_count: 28-bit limbs for a w-word modulus.
constexpr uint32_t mp_mont28_limb_count(uint32_t w) noexcept { return (32 * w + 29) / 28; }
// mp_mont28_scratch_unit: the lanes of one product's scratch.
constexpr uint32_t mp_mont28_scratch_unit(uint32_t L) noexcept { return 6 * L + 24; }
// Largest limb count of the dedicated squaring kernel.
constexpr uint32_t MP_MONT28_SQR_MAX = 90;
// Limb count from which products go through the kernel slots.
constexpr uint32_t MP_MONT28_SLOT_MIN = 64;
constexpr uint32_t MP_MONT28_MAX_LIMBS = mp_mont28_limb_count(MP_MAX_MOD_WORDS);

// Kernel: out (L limbs) = P(x, y). x and m in lane form, y in limb form;
// m0inv's low 28 bits are -m^-1 mod 2^28; scratch of
// mp_mont28_scratch_unit(L) lanes, 16-byte aligned, zeroed on entry. out may
// be y; it must not overlap x, m or scratch.
using mp_mont28_fn = void(uint32_t* out, const uint64_t* x, const uint32_t* y, const uint64_t* m,
                          uint32_t m0inv, uint32_t L, uint64_t* scratch) noexcept;
mp_mont28_fn mp_mont28_mul_sse2;
mp_mont28_fn mp_mont28_mul_avx2;
// mp_mont28_sqr_sse2_select: the squaring kernel up to MP_MONT28_SQR_MAX
// limbs, the general one (with y) above.
mp_mont28_fn mp_mont28_sqr_sse2_select;
// mp_mont28_sqr_sse2: P(x, x) from the lanes of x alone; L <= 90.
void mp_mont28_sqr_sse2(uint32_t* out, const uint64_t* x, const uint64_t* m, uint32_t m0inv,
                        uint32_t L, uint64_t* scratch) noexcept;

extern dispatch_slot<mp_mont28_fn> mp_mont28_mul_slot;
extern dispatch_slot<mp_mont28_fn> mp_mont28_sqr_slot;

// Small routines shared by the 28-bit exponentiations.
inline uintptr_t mp_round_up_64(uintptr_t v) noexcept { return (v + 63) & ~(uintptr_t)63; }
// mp_wipe: zeroes len bytes (a multiple of 4) with stores that stay.
void mp_wipe(void* p, size_t len) noexcept;
// mp_sub_local: r = a - b over n words; returns the borrow.
mp_limb mp_sub_local(mp_limb* r, const mp_limb* a, const mp_limb* b, uint32_t n) noexcept;
// mp_ct_select_local: r = mask ? a : r, word by word.
void mp_ct_select_local(mp_limb* r, const mp_limb* a, uint32_t n, mp_limb mask) noexcept;
// mp_ct_barrier: returns the mask through a call the optimiser cannot see
// into, so a masked select stays a select.
mp_limb mp_ct_barrier(mp_limb mask) noexcept;

// mp_mont28_setup: modulus lanes and R28^2 mod m (limb form, below 2^(28L))
// for ctx; mlimbs and lanes are work arrays of L4 words and L + 4 lanes; one
// is zero on entry and on return; scratch as for a kernel.
void mp_mont28_setup(uint64_t* mlanes, uint32_t* r28sq, uint32_t* mlimbs, uint64_t* lanes,
                     uint32_t* one, const mp_mont_ctx* ctx, uint32_t L, uint64_t* scratch) noexcept;
// mp_mont28_finish: r (w words) = acc out of the domain, fully reduced; one
// holds 1 in limb form.
void mp_mont28_finish(mp_limb* r, uint32_t* acc, uint64_t* lanes, const uint32_t* one,
                      const uint64_t* mlanes, const mp_mont_ctx* ctx, uint32_t L,
                      uint64_t* scratch) noexcept;
// Conversions between w words and L limbs, and limbs to lanes.
void mp_to_limbs28(uint32_t* limbs, uint32_t L, const mp_limb* a, uint32_t w) noexcept;
void mp_from_limbs28(mp_limb* r, uint32_t w, const uint32_t* limbs, uint32_t L) noexcept;
void mp_limbs28_to_lanes(uint64_t* lanes, const uint32_t* limbs, uint32_t L) noexcept;

// The exponentiation kernels on 28-bit limbs; scratch of
// 2 * mp_mont28_scratch_unit(L) + 15 words.
mp_mont_exp_fn mp_mont_exp_sse2;
mp_mont_exp_fn mp_mont_exp_vartime_sse2;
// The same on 52-bit limbs with AVX-512 IFMA; no scratch used.
mp_mont_exp_fn mp_mont_exp_ifma;
mp_mont_exp_fn mp_mont_exp_vartime_ifma;
// mp_mont_exp_pair_ifma: both exponentiations of a pair whose contexts have
// the same word count and whose exponents the same bit count, in lockstep
// (each product's latency hides behind the other's). Constant time.
void mp_mont_exp_pair_ifma(mp_limb* r1, const mp_limb* b1, const mp_limb* e1,
                           const mp_mont_ctx* ctx1, mp_limb* r2, const mp_limb* b2,
                           const mp_limb* e2, const mp_mont_ctx* ctx2, uint32_t ebits) noexcept;

// Montgomery products on N 64-bit words with MULX, ADCX and ADOX (BMI2 and
// ADX), N >= 4: r = a * b / 2^(64N) mod m (and a^2), fully
// reduced when the product is below m * 2^(64N); k0 = -m^-1 mod 2^64; t is
// 2N words of work space. r may be a or b, not m or t. Constant time.
void mp_mulx_mont_mul(uint64_t* r, const uint64_t* a, const uint64_t* b, const uint64_t* m,
                      uint64_t k0, uint32_t N, uint64_t* t) noexcept;
void mp_mulx_mont_sqr(uint64_t* r, const uint64_t* a, const uint64_t* m, uint64_t k0, uint32_t N,
                      uint64_t* t) noexcept;
// mp_mulx_square: t (2N words) = a^2 for N 64-bit words, N >= 2, on the same
// instructions. Constant time.
void mp_mulx_square(uint64_t* t, const uint64_t* a, uint32_t N) noexcept;
// mp_mulx16_mont_mul, mp_mulx16_mont_sqr and the 24- and 32-word forms (and
// the squares at 48 and 64 words): mp_mulx_mont_mul and mp_mulx_mont_sqr at
// N = 16, 24 and 32 (1024, 1536 and 2048 bits; 3072 and 4096 for the
// squares) with the sums in registers; the same results for a and b below
// m. Arrays aligned to 8 bytes; t of 3N + 8 words. Constant time.
void mp_mulx16_mont_mul(uint64_t* r, const uint64_t* a, const uint64_t* b, const uint64_t* m,
                        uint64_t k0, uint64_t* t) noexcept;
void mp_mulx16_mont_sqr(uint64_t* r, const uint64_t* a, const uint64_t* m, uint64_t k0,
                        uint64_t* t) noexcept;
void mp_mulx24_mont_mul(uint64_t* r, const uint64_t* a, const uint64_t* b, const uint64_t* m,
                        uint64_t k0, uint64_t* t) noexcept;
void mp_mulx24_mont_sqr(uint64_t* r, const uint64_t* a, const uint64_t* m, uint64_t k0,
                        uint64_t* t) noexcept;
void mp_mulx32_mont_mul(uint64_t* r, const uint64_t* a, const uint64_t* b, const uint64_t* m,
                        uint64_t k0, uint64_t* t) noexcept;
void mp_mulx32_mont_sqr(uint64_t* r, const uint64_t* a, const uint64_t* m, uint64_t k0,
                        uint64_t* t) noexcept;
void mp_mulx48_mont_sqr(uint64_t* r, const uint64_t* a, const uint64_t* m, uint64_t k0,
                        uint64_t* t) noexcept;
void mp_mulx64_mont_sqr(uint64_t* r, const uint64_t* a, const uint64_t* m, uint64_t k0,
                        uint64_t* t) noexcept;
// mp_mulx16_mont_mul_lazy, mp_mulx16_mont_sqr_lazy and the 24- and 32-word
// forms (and the squares at 48 and 64 words): the same products for any a and b below 2^(64N), m subtracted only
// when the sum carries out of the top word: r is below 2^(64N) and congruent
// to a * b / 2^(64N) mod m. Constant time.
void mp_mulx16_mont_mul_lazy(uint64_t* r, const uint64_t* a, const uint64_t* b,
                             const uint64_t* m, uint64_t k0, uint64_t* t) noexcept;
void mp_mulx16_mont_sqr_lazy(uint64_t* r, const uint64_t* a, const uint64_t* m, uint64_t k0,
                             uint64_t* t) noexcept;
void mp_mulx24_mont_mul_lazy(uint64_t* r, const uint64_t* a, const uint64_t* b,
                             const uint64_t* m, uint64_t k0, uint64_t* t) noexcept;
void mp_mulx24_mont_sqr_lazy(uint64_t* r, const uint64_t* a, const uint64_t* m, uint64_t k0,
                             uint64_t* t) noexcept;
void mp_mulx32_mont_mul_lazy(uint64_t* r, const uint64_t* a, const uint64_t* b,
                             const uint64_t* m, uint64_t k0, uint64_t* t) noexcept;
void mp_mulx32_mont_sqr_lazy(uint64_t* r, const uint64_t* a, const uint64_t* m, uint64_t k0,
                             uint64_t* t) noexcept;
void mp_mulx48_mont_sqr_lazy(uint64_t* r, const uint64_t* a, const uint64_t* m, uint64_t k0,
                             uint64_t* t) noexcept;
void mp_mulx64_mont_sqr_lazy(uint64_t* r, const uint64_t* a, const uint64_t* m, uint64_t k0,
                             uint64_t* t) noexcept;
// mp_mulx_k0: -m^-1 mod 2^64 for the context's modulus.
uint64_t mp_mulx_k0(const mp_mont_ctx* ctx) noexcept;
// The exponentiation kernels on those products; below MP_MULX_MIN_WORDS
// words they run the portable kernels, which are faster there. Scratch of
// mp_mont_exp_mulx_scratch_words(n) words.
mp_mont_exp_fn mp_mont_exp_mulx;
mp_mont_exp_fn mp_mont_exp_vartime_mulx;
// mp_mont_exp2_vartime_generic, mp_mont_exp2_vartime_mulx: the double
// exponentiation on the portable products and on the MULX/ADX ones; the
// front end takes the one matching the variable-time slot. Scratch of 35n words.
void mp_mont_exp2_vartime_generic(mp_limb* r, const mp_limb* g1, const mp_limb* e1,
                                  uint32_t e1bits, const mp_limb* g2, const mp_limb* e2,
                                  uint32_t e2bits, const mp_mont_ctx* ctx,
                                  mp_limb* scratch) noexcept;
void mp_mont_exp2_vartime_mulx(mp_limb* r, const mp_limb* g1, const mp_limb* e1, uint32_t e1bits,
                               const mp_limb* g2, const mp_limb* e2, uint32_t e2bits,
                               const mp_mont_ctx* ctx, mp_limb* scratch) noexcept;
// mp_mont_exp_mulx_avx2: mp_mont_exp_mulx on the written-out products at
// 1024, 1536 and 2048 bits and with the table read through AVX2 registers
// (needs AVX2 as well); the same scratch.
mp_mont_exp_fn mp_mont_exp_mulx_avx2;
uint32_t mp_mont_exp_mulx_scratch_words(uint32_t n) noexcept;
constexpr uint32_t MP_MULX_MIN_WORDS = 8;

// The kernels the two 28-bit slots hold on a processor.
struct mp_mont28_choice {
    mp_mont28_fn* mul;
    mp_mont28_fn* sqr;
};
mp_mont28_choice mp_mont28_choose(const cpu_info* ci) noexcept;

// Every exponentiation tier as the four slot contents it takes, for tests
// and benchmarks that force one: portable, 28-bit with SSE2 products, 28-bit
// with AVX2 products, 52-bit IFMA, 64-bit MULX/ADX, 64-bit MULX/ADX with
// AVX2 gathers and the 1024-bit products written out. needs: the features the
// tier runs on (one repeated where it needs one).
struct mp_exp_tier {
    const char* name;
    mp_mont_exp_fn* exp;
    mp_mont_exp_fn* exp_vartime;
    mp_mont28_fn* mul28;
    mp_mont28_fn* sqr28;
    cpu_feature needs[3];
};
constexpr uint32_t MP_EXP_TIER_COUNT = 6;
// mp_exp_tier_runs: whether the processor has every feature tier t needs.
bool mp_exp_tier_runs(const mp_exp_tier* t, const cpu_info* ci) noexcept;
extern const mp_exp_tier mp_exp_tiers[MP_EXP_TIER_COUNT];
// mp_exp_tier_install: resolves the slots, then puts tier t into all four.
void mp_exp_tier_install(const mp_exp_tier* t) noexcept;
