// The field tables, their dispatch slot, the generic pair and fp_add.
#include "crypto/ec/prime/internal.h"

// Selects the field multiply and square for a word count, and supplies the fallback pair and
// modular addition. The dispatch slot yields a getter suited to the processor, and the getter a
// table indexed by word count. ecp_field_ctx_init copies the row's pair into a field record,
// through which later arithmetic is called. Where a row is empty, the generic pair takes its
// place.
#define FP_ROW(n, suffix, extra) {fp_mul_##n##w##suffix, fp_sqr_##n##w##suffix, extra}
#define FP_EMPTY {nullptr, nullptr, 0}
// odd and even: the kernel suffixes of the odd and of the even word counts.
#define FP_TABLE(odd, even, extra)                                                           \
    {FP_EMPTY,         FP_EMPTY,          FP_EMPTY,          FP_EMPTY,                       \
     FP_ROW(4, even, 4 + (extra)),  FP_ROW(5, odd, 5 + (extra)),                             \
     FP_ROW(6, even, 6 + (extra)),  FP_ROW(7, odd, 7 + (extra)),                             \
     FP_ROW(8, even, 8 + (extra)),  FP_EMPTY,                                                \
     FP_ROW(10, even, 10 + (extra)), FP_EMPTY,                                               \
     FP_ROW(12, even, 12 + (extra)), FP_EMPTY,          FP_EMPTY,          FP_EMPTY,         \
     FP_ROW(16, even, 16 + (extra)), FP_ROW(17, odd, 17 + (extra)),                          \
     FP_EMPTY,         FP_EMPTY,          FP_EMPTY,          FP_EMPTY}

// Rows are placed by position, so row n must hold the n-word kernels. The two empty arguments
// select the names without a suffix, and row 8 reserves 8 + 2 = 10 scratch words.
const fp_size_row fp_size_table_plain[FP_SIZE_ROWS] = FP_TABLE(, , 2);
// The even rows take the 64-bit kernels, faster than SSE2's 32-bit lanes on
// x86-64; they need no more field scratch.
const fp_size_row fp_size_table_sse2[FP_SIZE_ROWS] = FP_TABLE(_sse2, _x64, 1);
const fp_size_row fp_size_table_sse2_kernels[FP_SIZE_ROWS] = FP_TABLE(_sse2, _sse2, 1);

const fp_size_row* fp_get_size_table_plain() noexcept { return fp_size_table_plain; }
const fp_size_row* fp_get_size_table_sse2() noexcept { return fp_size_table_sse2; }

fp_get_size_table_fn* fp_get_size_table_choose(const cpu_info& ci) noexcept
{
    return cpu_has(ci, CPU_SSE2) ? fp_get_size_table_sse2 : fp_get_size_table_plain;
}

const fp_size_row* fp_get_size_table_resolve() noexcept
{
    // Calls the getter just chosen, so the call that triggers the choice also returns a table.
    return fp_get_size_table_slot.choose_now(fp_get_size_table_choose)();
}

dispatch_slot<fp_get_size_table_fn> fp_get_size_table_slot(fp_get_size_table_resolve);

__attribute__((noinline)) uint32_t fp_mask_barrier(uint32_t mask) noexcept
{
    // The asm claims to read and change mask, so the compiler cannot assume it is still zero or
    // all ones.
    __asm__ volatile("" : "+r"(mask));
    return mask;
}

void fp_mul_generic(mp_limb* r, const mp_limb* a, const mp_limb* b, const ecp_field_ctx* ctx) noexcept
{
    const mp_mont_ctx* m = &ctx->curve->mont;
    // The full alias is tested first, because the r == a branch would pass r as both the in-place
    // operand and the other factor. r == b relies on multiplication being commutative.
    if (r == a && r == b)
        mp_mont_sqr_inplace(r, m, ctx->scratch);
    else if (r == a)
        mp_mont_mul_inplace(r, b, m, ctx->scratch);
    else if (r == b)
        mp_mont_mul_inplace(r, a, m, ctx->scratch);
    else
        mp_mont_mul(r, a, b, m, ctx->scratch);
}

void fp_sqr_generic(mp_limb* r, const mp_limb* a, const ecp_field_ctx* ctx) noexcept
{
    const mp_mont_ctx* m = &ctx->curve->mont;
    if (r == a)
        mp_mont_sqr_inplace(r, m, ctx->scratch);
    else
        mp_mont_sqr(r, a, m, ctx->scratch);
}

uint32_t ecp_field_scratch_words(uint32_t n) noexcept
{
    // n indexes the table unchecked and must be at most 21. The result has to agree with
    // ecp_field_ctx_init, since callers size buffers by it.
    const fp_size_row& row = fp_get_size_table()[n];
    return row.mul ? row.extra_words : 2 * n + 2;
}

uint32_t ecp_field_ctx_init(ecp_field_ctx* ctx, const prime_curve_descriptor* curve,
                            mp_limb* scratch) noexcept
{
    const uint32_t n = curve->mont.words;
    const fp_size_row& row = fp_get_size_table()[n];
    ctx->curve = curve;
    ctx->mul = row.mul ? row.mul : fp_mul_generic;
    ctx->sqr = row.mul ? row.sqr : fp_sqr_generic;
    ctx->scratch = scratch;
    return row.mul ? row.extra_words : 2 * n + 2;
}

void fp_add(mp_limb* r, const mp_limb* a, const mp_limb* b, const mp_limb* p, uint32_t n,
            mp_limb* t) noexcept
{
    // The whole sum goes to t before r is written, so r may be a or b.
    mp_limb c = 0;
    for (uint32_t i = 0; i < n; i++) {
        uint64_t s = (uint64_t)a[i] + b[i] + c;
        t[i] = (mp_limb)s;
        c = (mp_limb)(s >> 32);
    }
    mp_limb w = 0;
    for (uint32_t i = 0; i < n; i++) {
        uint64_t d = (uint64_t)t[i] - p[i] - w;
        r[i] = (mp_limb)d;
        w = (mp_limb)(d >> 63);
    }
    // The sum is kept only if it had no carry and subtracting p borrowed. With p = 23, 5 + 6 = 11
    // borrows and stays 11, while 20 + 6 = 26 becomes 3. If the sum carried out of n words, the
    // borrow merely cancels that carry and the difference is right.
    const mp_limb mask = ct_mask_u32((1u - c) & w);
    for (uint32_t i = 0; i < n; i++)
        r[i] ^= (t[i] ^ r[i]) & mask;
}
