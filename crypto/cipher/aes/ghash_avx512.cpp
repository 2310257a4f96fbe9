// GHASH with VPCLMULQDQ on 512-bit registers (four blocks per register, pairs
// and a single block for the rest of a group). Secret: H, its powers, the
// data and Y.
// GCC 12's AVX-512 intrinsics read a self-initialised "undefined" operand.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include "crypto/cipher/aes/ghash_clmul256_internal.h"
#include "crypto/runtime/vector_wipe.h"

#define GHASH_CLMUL512 TARN_TARGET("avx512f,avx512bw,avx2,vpclmulqdq,pclmul,ssse3")

namespace {

struct clmul_sum512 {
    __m512i lo, hi, mid;
};

GHASH_CLMUL512 __m128i fold512(__m512i v)
{
    return clmul256_fold(_mm256_xor_si256(_mm512_castsi512_si256(v), _mm512_extracti64x4_epi64(v, 1)));
}

// A group of 2..48 blocks with one reduction: four blocks per register while
// four remain, then the rest in pairs and a single block.
GHASH_CLMUL512 __m128i group_avx512(const ghash_key* k, __m128i y, const uint8_t* p, uint32_t n)
{
    const uint32_t first = 48 - n;
    const __m512i rev = _mm512_broadcast_i32x4(clmul_bswap_mask());
    clmul_sum512 w = {_mm512_setzero_si512(), _mm512_setzero_si512(), _mm512_setzero_si512()};
    __m512i carry = _mm512_zextsi128_si512(y);
    uint32_t j = 0;
    for (; j + 3 < n; j += 4) {
        const __m512i x = _mm512_xor_si512(
            _mm512_shuffle_epi8(_mm512_loadu_si512(p + 16 * j), rev), carry);
        carry = _mm512_setzero_si512();
        const __m512i h = _mm512_loadu_si512(k->shifted_powers[first + j]);
        const __m512i kh = _mm512_loadu_si512(k->folded_powers[first + j]);
        w.lo = _mm512_xor_si512(w.lo, _mm512_clmulepi64_epi128(x, h, 0x00));
        w.hi = _mm512_xor_si512(w.hi, _mm512_clmulepi64_epi128(x, h, 0x11));
        const __m512i xf = _mm512_xor_si512(x, _mm512_shuffle_epi32(x, _MM_PERM_BADC));
        w.mid = _mm512_xor_si512(w.mid, _mm512_clmulepi64_epi128(xf, kh, 0x00));
    }
    clmul_sum s = {fold512(w.lo), fold512(w.hi), fold512(w.mid)};
    clmul256_add_tail(s, k, j == 0 ? y : _mm_setzero_si128(), p, j, n);
    return clmul_finish_karatsuba(s);
}

}  // namespace

GHASH_CLMUL512 void ghash_update_blocks_avx512(ghash_state* st, const uint8_t* data, uint32_t n) noexcept
{
    clmul_update<64>(st, data, n, group_avx512);
    AES_CLEAR_ZMM();
}

const ghash_tier ghash_tier_avx512 = {"avx512", ghash_update_blocks_avx512, ghash_precompute_pclmul};
