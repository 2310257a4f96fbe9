// The SSE2 and 64-bit variants of the P-521 point formulas and scalar
// multiplications: 128-bit table scans, with the SSE2 field pair, the 64-bit
// pair over 29-bit limbs, or the field kept in 58-bit limbs throughout.
#include "crypto/ec/p521/field58_internal.h"
#include "crypto/ec/p521/field_x64_internal.h"
#include "crypto/ec/p521/point_internal.h"

#include <emmintrin.h>

namespace {

struct scan_sse2 {
    // A vector counter compared with the broadcast index selects the entry;
    // every entry is read. Entries are 36 words (nine vectors).
    TARN_TARGET("sse2")
    static void lookup(mp_limb* out, const mp_limb* table, uint32_t count, uint32_t index) noexcept
    {
        __m128i acc[9];
        for (int v = 0; v < 9; v++)
            acc[v] = _mm_setzero_si128();
        const __m128i want = _mm_set1_epi32((int)index);
        const __m128i step = _mm_set1_epi32(1);
        __m128i counter = _mm_setzero_si128();
        for (uint32_t i = 0; i < count; i++) {
            const __m128i mask = _mm_cmpeq_epi32(counter, want);
            const __m128i* e = (const __m128i*)(table + 36 * i);
            // Unrolled, the accumulators stay in registers.
#pragma GCC unroll 9
            for (int v = 0; v < 9; v++)
                acc[v] = _mm_or_si128(acc[v], _mm_and_si128(_mm_loadu_si128(e + v), mask));
            counter = _mm_add_epi32(counter, step);
        }
        for (int v = 0; v < 9; v++)
            _mm_storeu_si128((__m128i*)out + v, acc[v]);
    }
};

struct field_sse2 : scan_sse2, p521_detail::form29 {
    static void mul(mp_limb* r, const mp_limb* a, const mp_limb* b, const ecp_field_ctx* ctx) noexcept
    {
        p521_field_mul_sse2(r, a, b, ctx);
    }
    static void sqr(mp_limb* r, const mp_limb* a, const ecp_field_ctx* ctx) noexcept
    {
        p521_field_sqr_sse2(r, a, ctx);
    }
};

struct field_x64 : scan_sse2, p521_detail::form29 {
    // Inline here: the products are most of the point routines' time.
    static void mul(mp_limb* r, const mp_limb* a, const mp_limb* b, const ecp_field_ctx*) noexcept
    {
        p521_x64::mul(r, a, b);
    }
    static void sqr(mp_limb* r, const mp_limb* a, const ecp_field_ctx*) noexcept
    {
        p521_x64::sqr(r, a);
    }
};

// Elements in 58-bit limbs between entry and exit: the base-table entries
// are packed as they are read, and the results unpacked to 29-bit limbs.
struct field_limb58 : scan_sse2 {
    static constexpr const mp_limb* one = p521_one;
    static void mul(mp_limb* r, const mp_limb* a, const mp_limb* b, const ecp_field_ctx*) noexcept
    {
        p521_f58::mul(r, a, b);
    }
    static void sqr(mp_limb* r, const mp_limb* a, const ecp_field_ctx*) noexcept
    {
        p521_f58::sqr(r, a);
    }
    static void add(mp_limb* r, const mp_limb* a, const mp_limb* b) noexcept { p521_f58::add(r, a, b); }
    static void sub(mp_limb* r, const mp_limb* a, const mp_limb* b) noexcept { p521_f58::sub(r, a, b); }
    static void mul2(mp_limb* r, const mp_limb* a) noexcept { p521_f58::mul_small<2>(r, a); }
    static void mul3(mp_limb* r, const mp_limb* a) noexcept { p521_f58::mul_small<3>(r, a); }
    static void mul4(mp_limb* r, const mp_limb* a) noexcept { p521_f58::mul_small<4>(r, a); }
    static void mul8(mp_limb* r, const mp_limb* a) noexcept { p521_f58::mul_small<8>(r, a); }
    static void sub2(mp_limb* r, const mp_limb* a, const mp_limb* b, const mp_limb* c) noexcept
    {
        p521_f58::sub2(r, a, b, c);
    }
    static void sub_twice(mp_limb* r, const mp_limb* a, const mp_limb* b, const mp_limb* c) noexcept
    {
        p521_f58::sub_twice(r, a, b, c);
    }
    static void sub_mul8(mp_limb* r, const mp_limb* a, const mp_limb* b) noexcept
    {
        p521_f58::sub_mul8(r, a, b);
    }
    static void double_x3(mp_limb* x3, mp_limb* beta, const mp_limb* alpha2) noexcept
    {
        p521_f58::sub_mul8(x3, alpha2, beta);
        p521_f58::mul4_sub(beta, beta, x3);
    }
    // 3 (x - delta): alpha then needs no tripling pass.
    static constexpr bool sub_alpha_triples = true;
    static void sub_alpha(mp_limb* r, const mp_limb* x, const mp_limb* delta) noexcept
    {
        p521_f58::mul3_sub3(r, x, delta);
    }
    static void add_for_product(mp_limb* r, const mp_limb* a, const mp_limb* b) noexcept
    {
        p521_f58::add_for_product(r, a, b);
    }
    static void mul3_for_product(mp_limb* r, const mp_limb* a) noexcept
    {
        p521_f58::mul3_for_product(r, a);
    }
    static uint32_t is_zero(const mp_limb* a) noexcept { return p521_f58::is_zero(a); }
    static void to_words(mp_limb* w, const mp_limb* e) noexcept { p521_f58::to_words(w, e); }
    static void from_words(mp_limb* e, const mp_limb* w) noexcept { p521_f58::from_words(e, w); }
    static void from_base(mp_limb* out, const mp_limb* entry) noexcept
    {
        p521_f58::from29(out, entry);
        p521_f58::from29(out + 18, entry + 18);
    }
    static void leave(mp_limb* pt) noexcept
    {
        for (int c = 0; c < 3; c++)
            p521_f58::to29(pt + 18 * c, pt + 18 * c);
    }
};

// The point formulas in the 29-bit working form at their interface, as
// the other variants' (tests call them side by side). The output enters
// too: a coordinate the formula leaves alone keeps its value.
void enter(mp_limb* r, const mp_limb* a, uint32_t coords) noexcept
{
    for (uint32_t c = 0; c < coords; c++)
        p521_f58::from29(r + 18 * c, a + 18 * c);
}

}  // namespace

TARN_P521_DEFINE_VARIANT(sse2, field_sse2)
TARN_P521_DEFINE_VARIANT(x64, field_x64)

void p521_point_double_limb58(mp_limb* out, const mp_limb* in, const ecp_field_ctx* ctx,
                              mp_limb* scratch) noexcept
{
    mp_limb pt[54];
    enter(pt, in, 3);
    p521_detail::point_double<field_limb58>(pt, pt, ctx, scratch);
    field_limb58::leave(pt);
    memcpy(out, pt, sizeof pt);
}

uint32_t p521_point_add_mixed_limb58(mp_limb* out, const mp_limb* p, const mp_limb* q,
                                     const mp_limb* one, const ecp_field_ctx* ctx,
                                     mp_limb* scratch, uint32_t handle_special) noexcept
{
    mp_limb r[54], a[54], b[36], o[18];
    enter(r, out, 3);
    enter(a, p, 3);
    enter(b, q, 2);
    enter(o, one, 1);
    const uint32_t equal =
        p521_detail::point_add_mixed<field_limb58>(r, a, b, o, ctx, scratch, handle_special);
    field_limb58::leave(r);
    memcpy(out, r, sizeof r);
    return equal;
}

void p521_point_add_limb58(mp_limb* out, const mp_limb* p, const mp_limb* q,
                           const ecp_field_ctx* ctx, mp_limb* scratch) noexcept
{
    mp_limb r[54], a[54], b[54];
    enter(r, out, 3);
    enter(a, p, 3);
    enter(b, q, 3);
    p521_detail::point_add<field_limb58>(r, a, b, ctx, scratch);
    field_limb58::leave(r);
    memcpy(out, r, sizeof r);
}

void p521_mul_fixed_limb58(mp_limb* result, const mp_limb* k, const mp_limb* table,
                           const ecp_field_ctx* ctx, mp_limb* scratch) noexcept
{
    p521_detail::mul_fixed<field_limb58>(result, k, table, ctx, scratch);
}

void p521_mul_var_limb58(mp_limb* result, const mp_limb* k, const mp_limb* point,
                         const mp_limb* blind, const ecp_field_ctx* ctx, mp_limb* scratch) noexcept
{
    p521_detail::mul_var<field_limb58>(result, k, point, blind, ctx, scratch);
}

void p521_muladd_limb58(mp_limb* result, const mp_limb* u1, const mp_limb* table,
                        const mp_limb* u2, const mp_limb* q, const ecp_field_ctx* ctx) noexcept
{
    p521_detail::muladd<field_limb58>(result, u1, table, u2, q, ctx);
}
