// The SSE2 back-end row: SSE2 multiply and a 16-octet table scan.
#include "crypto/ecx/ed25519_point.h"

#include <emmintrin.h>

namespace {

struct field_sse2 : ed25519_impl::field_words32 {
    static void mul(fe25519* o, const fe25519* a, const fe25519* b, fe25519_scratch* s) noexcept
    {
        fe25519_mul_sse2(o, a, b, s);
    }
    static void sqr(fe25519* o, const fe25519* a, fe25519_scratch* s) noexcept
    {
        fe25519_sqr_sse2(o, a, s);
    }
    // A broadcast index compared with a counter vector gives each entry's
    // mask; every entry is read.
    TARN_TARGET("sse2")
    static void select_niels(ed25519_niels* out, const ed25519_niels* window, int32_t index) noexcept
    {
        __m128i acc[6];
        for (int i = 0; i < 6; i++)
            acc[i] = _mm_setzero_si128();
        __m128i want = _mm_set1_epi32(index);
        __m128i counter = _mm_setzero_si128();
        const __m128i one = _mm_set1_epi32(1);
        for (int j = 0; j < 32; j++) {
            __m128i mask = _mm_cmpeq_epi32(counter, want);
            const __m128i* e = reinterpret_cast<const __m128i*>(&window[j]);
            for (int i = 0; i < 6; i++)
                acc[i] = _mm_or_si128(acc[i], _mm_and_si128(mask, _mm_load_si128(e + i)));
            counter = _mm_add_epi32(counter, one);
        }
        __m128i* o = reinterpret_cast<__m128i*>(out);
        for (int i = 0; i < 6; i++)
            _mm_store_si128(o + i, acc[i]);
    }
};

}  // namespace

ED25519_DEFINE_ROW(sse2, field_sse2)
