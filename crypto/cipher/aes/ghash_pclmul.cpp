// GHASH with PCLMULQDQ on 128-bit registers, and the key routine of every
// carry-less-multiply tier. Secret: H, its powers, the data and Y.
#include "crypto/cipher/aes/ghash_clmul_internal.h"
#include "crypto/runtime/vector_wipe.h"

namespace {

// 2..7 blocks schoolbook, more Karatsuba.
GHASH_CLMUL __m128i group_pclmul(const ghash_key* k, __m128i y, const uint8_t* p, uint32_t n)
{
    return n < 8 ? clmul_group<false>(k, y, p, n) : clmul_group<true>(k, y, p, n);
}

}  // namespace

GHASH_CLMUL void ghash_update_blocks_pclmul(ghash_state* st, const uint8_t* data, uint32_t n) noexcept
{
    clmul_update<512>(st, data, n, group_pclmul);
    AES_CLEAR_XMM();  // Y and powers of H; legacy SSE names only xmm0-15
}

GHASH_CLMUL void ghash_precompute_pclmul(ghash_key* key) noexcept
{
    // Powers in element layout (high first) are the register form swapped.
    const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(key->powers[0]));
    const __m128i hr = _mm_shuffle_epi32(h, 0x4E);
    while (key->power_count <= 47) {
        const uint32_t c = key->power_count;
        const __m128i a = _mm_shuffle_epi32(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(key->powers[c - 1])), 0x4E);
        clmul_sum s = clmul_zero();
        clmul_add_schoolbook(s, a, hr);
        __m128i lo = _mm_xor_si128(s.lo, _mm_slli_si128(s.mid, 8));
        __m128i hi = _mm_xor_si128(s.hi, _mm_srli_si128(s.mid, 8));
        // Neither operand carries x^-1: shift the 256-bit product left by one.
        const __m128i lo_carry = _mm_srli_epi64(lo, 63), hi_carry = _mm_srli_epi64(hi, 63);
        hi = _mm_or_si128(_mm_slli_epi64(hi, 1), _mm_or_si128(_mm_slli_si128(hi_carry, 8),
                                                               _mm_srli_si128(lo_carry, 8)));
        lo = _mm_or_si128(_mm_slli_epi64(lo, 1), _mm_slli_si128(lo_carry, 8));
        const __m128i r = clmul_reduce(lo, hi);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(key->powers[c]), _mm_shuffle_epi32(r, 0x4E));
        key->power_count = c + 1;
    }
    AES_CLEAR_XMM();
}

const ghash_tier ghash_tier_pclmul = {"pclmul", ghash_update_blocks_pclmul, ghash_precompute_pclmul};
