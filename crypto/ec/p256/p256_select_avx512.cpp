// AVX-512 selection of one affine entry (16 words, one 512-bit register)
// from a run of P-256's table entries. The wanted index is one set bit of a
// 64-bit word, broadcast once; for entry t a test against the constant
// 1 << t gives an all-or-nothing lane mask, and a masked OR merges the
// entry into one of two accumulators (two chains, so the merges overlap).
// Every entry is loaded whole at an address that depends only on n and t:
// the wanted index steers masks and data, never an address or a branch.
// The loads are plain, never the masked OR's memory operand: a masked-off
// lane reads nothing, so a table page not yet mapped, or mapped with its
// accessed bit clear, stayed so (only the wanted entry's page was touched),
// and every masked-off read of it took the processor's slow path, call after
// call: [k]G 2-8x slower on Zen 5 for a whole process, in many processes.
#include "crypto/ec/p256/p256_internal.h"
#include "crypto/runtime/ct.h"

#include <immintrin.h>

namespace {

// 1 << t for the entry tests, read as a broadcast operand.
alignas(64) constexpr uint64_t entry_bit[64] = {
#define B4(i) 1ull << (i), 1ull << (i + 1), 1ull << (i + 2), 1ull << (i + 3)
#define B16(i) B4(i), B4(i + 4), B4(i + 8), B4(i + 12)
    B16(0), B16(16), B16(32), B16(48)
#undef B16
#undef B4
};

// One entry by a plain load; the empty asm keeps the compiler from folding
// it into the masked OR as a masked memory operand.
TARN_TARGET("avx512f") inline __m512i load_whole(const mp_limb* p) noexcept
{
    __m512i v = _mm512_loadu_si512(p);
    __asm__("" : "+v"(v));
    return v;
}

}  // namespace

TARN_TARGET("avx512f")
void p256_select_avx512(mp_limb* out, const mp_limb* entries, uint32_t n, uint32_t mag) noexcept
{
    // mag 0 wants no entry: the word is zero and every mask stays clear.
    const uint64_t want = ((uint64_t)1 << ((mag - 1) & 63)) & ct_mask_nonzero_u64(mag);
    const __m512i bits = _mm512_set1_epi64((long long)want);
    __m512i acc0 = _mm512_setzero_si512(), acc1 = _mm512_setzero_si512();
    uint32_t t = 0;
    for (; t + 2 <= n; t += 2, entries += 32) {
        const __mmask8 m0 = _mm512_test_epi64_mask(bits, _mm512_set1_epi64((long long)entry_bit[t]));
        const __mmask8 m1 = _mm512_test_epi64_mask(bits, _mm512_set1_epi64((long long)entry_bit[t + 1]));
        acc0 = _mm512_mask_or_epi64(acc0, m0, acc0, load_whole(entries));
        acc1 = _mm512_mask_or_epi64(acc1, m1, acc1, load_whole(entries + 16));
    }
    if (t < n) {
        const __mmask8 m0 = _mm512_test_epi64_mask(bits, _mm512_set1_epi64((long long)entry_bit[t]));
        acc0 = _mm512_mask_or_epi64(acc0, m0, acc0, load_whole(entries));
    }
    _mm512_storeu_si512(out, _mm512_or_si512(acc0, acc1));
}
