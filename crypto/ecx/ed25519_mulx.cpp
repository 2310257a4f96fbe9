// The MULX/ADX back-end row: 64-bit limb multiply, add, subtract and ladder
// steps with the same partly reduced results as the 32-bit forms, and the
// comb window scan on AVX2 (the row is chosen with AVX2 only).
// This row's comb and formulas join a signature's pages (processors with
// MULX/ADX and AVX2 run it).
#include "crypto/ecx/internal.h"
#define ED25519_ROW_SIGN_CODE ED25519_SIGN_CODE
#include "crypto/ecx/ed25519_point_internal.h"
#include "crypto/ecx/x25519_ladder_internal.h"
#include "crypto/ecx/fe25519_mulx_internal.h"

#include <immintrin.h>

namespace {

// The SSE2 scan's masks on 256-bit registers: an entry is three of them, so a
// window costs half the loads and logic. Out of line: the callers are not
// compiled for AVX2.
TARN_TARGET("avx2") ED25519_SIGN_CODE
void select_niels_avx2(ed25519_niels* out, const ed25519_niels* window, int32_t index) noexcept
{
    static_assert(sizeof(ed25519_niels) == 96);
    __m256i acc0 = _mm256_setzero_si256(), acc1 = acc0, acc2 = acc0;
    const __m256i want = _mm256_set1_epi32(index);
    const __m256i one = _mm256_set1_epi32(1);
    __m256i counter = _mm256_setzero_si256();
    for (int j = 0; j < ed25519_comb_entries; j++) {
        const __m256i mask = _mm256_cmpeq_epi32(counter, want);
        const __m256i* e = reinterpret_cast<const __m256i*>(&window[j]);
        acc0 = _mm256_or_si256(acc0, _mm256_and_si256(mask, _mm256_loadu_si256(e)));
        acc1 = _mm256_or_si256(acc1, _mm256_and_si256(mask, _mm256_loadu_si256(e + 1)));
        acc2 = _mm256_or_si256(acc2, _mm256_and_si256(mask, _mm256_loadu_si256(e + 2)));
        counter = _mm256_add_epi32(counter, one);
    }
    __m256i* o = reinterpret_cast<__m256i*>(out);
    _mm256_storeu_si256(o, acc0);
    _mm256_storeu_si256(o + 1, acc1);
    _mm256_storeu_si256(o + 2, acc2);
}

// Two entries of one window: each load serves both masks.
TARN_TARGET("avx2") ED25519_SIGN_CODE
void select_niels_pair_avx2(ed25519_niels* out0, ed25519_niels* out1, const ed25519_niels* window,
                            int32_t index0, int32_t index1) noexcept
{
    __m256i acc[6];
    for (__m256i& a : acc)
        a = _mm256_setzero_si256();
    const __m256i want0 = _mm256_set1_epi32(index0), want1 = _mm256_set1_epi32(index1);
    const __m256i one = _mm256_set1_epi32(1);
    __m256i counter = _mm256_setzero_si256();
    for (int j = 0; j < ed25519_comb_entries; j++) {
        const __m256i mask0 = _mm256_cmpeq_epi32(counter, want0);
        const __m256i mask1 = _mm256_cmpeq_epi32(counter, want1);
        const __m256i* e = reinterpret_cast<const __m256i*>(&window[j]);
        for (int i = 0; i < 3; i++) {
            const __m256i v = _mm256_loadu_si256(e + i);
            acc[i] = _mm256_or_si256(acc[i], _mm256_and_si256(mask0, v));
            acc[3 + i] = _mm256_or_si256(acc[3 + i], _mm256_and_si256(mask1, v));
        }
        counter = _mm256_add_epi32(counter, one);
    }
    __m256i* o0 = reinterpret_cast<__m256i*>(out0);
    __m256i* o1 = reinterpret_cast<__m256i*>(out1);
    for (int i = 0; i < 3; i++) {
        _mm256_storeu_si256(o0 + i, acc[i]);
        _mm256_storeu_si256(o1 + i, acc[3 + i]);
    }
}

struct field_mulx {
    static void mul(fe25519* o, const fe25519* a, const fe25519* b, fe25519_scratch*) noexcept
    {
        fe25519_mul_mulx_inline(o, a, b);
    }
    static void sqr(fe25519* o, const fe25519* a, fe25519_scratch*) noexcept
    {
        fe25519_sqr_mulx_inline(o, a);
    }
    static void add(fe25519* o, const fe25519* a, const fe25519* b) noexcept
    {
        fe25519_add_mulx_inline(o, a, b);
    }
    static void sub(fe25519* o, const fe25519* a, const fe25519* b) noexcept
    {
        fe25519_sub_mulx_inline(o, a, b);
    }
    static void mul121666_add(fe25519* o, const fe25519* a, const fe25519* b) noexcept
    {
        fe25519_mul121666_add_mulx_inline(o, a, b);
    }
    static void neg(fe25519* o, const fe25519* a) noexcept { sub(o, &fe25519_zero, a); }
    static void dbl(fe25519* o, const fe25519* a) noexcept { add(o, a, a); }
    static void select_niels(ed25519_niels* out, const ed25519_niels* window, int32_t index) noexcept
    {
        select_niels_avx2(out, window, index);
    }
    static void select_niels_pair(ed25519_niels* out0, ed25519_niels* out1,
                                  const ed25519_niels* window, int32_t index0,
                                  int32_t index1) noexcept
    {
        select_niels_pair_avx2(out0, out1, window, index0, index1);
    }
};

}  // namespace

// The templates a signature runs, instantiated here to carry the section:
// GCC 12 drops the attribute of a template's own declaration.
template ED25519_SIGN_CODE void ed25519_impl::field_calls<field_mulx>::mul(
    fe25519*, const fe25519*, const fe25519*, fe25519_scratch*) noexcept;
template ED25519_SIGN_CODE void ed25519_impl::field_calls<field_mulx>::sqr(
    fe25519*, const fe25519*, fe25519_scratch*) noexcept;
template ED25519_SIGN_CODE void ed25519_impl::madd<field_mulx>(ed25519_work*) noexcept;
template ED25519_SIGN_CODE void ed25519_impl::madd_pair<field_mulx>(ed25519_work*,
                                                                    ed25519_work*) noexcept;
template ED25519_SIGN_CODE void ed25519_impl::comb_dbl<field_mulx>(ed25519_work*, bool) noexcept;

X25519_DEFINE_LADDER(mulx, field_mulx, fe25519_cswap_mulx_inline)
ED25519_DEFINE_ROW(mulx, field_mulx)
