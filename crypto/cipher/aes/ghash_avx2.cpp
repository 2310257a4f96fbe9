// GHASH with VPCLMULQDQ on 256-bit registers (two blocks per register).
// Secret: H, its powers, the data and Y.
#include "crypto/cipher/aes/ghash_clmul256_internal.h"
#include "crypto/runtime/vector_wipe.h"

namespace {

// A group of 2..48 blocks with one reduction.
GHASH_CLMUL256 __m128i group_avx2(const ghash_key* k, __m128i y, const uint8_t* p, uint32_t n)
{
    clmul_sum s = clmul_zero();
    clmul256_add_tail(s, k, y, p, 0, n);
    return clmul_finish_karatsuba(s);
}

}  // namespace

GHASH_CLMUL256 void ghash_update_blocks_avx2(ghash_state* st, const uint8_t* data, uint32_t n) noexcept
{
    clmul_update<512>(st, data, n, group_avx2);
    AES_CLEAR_YMM();  // Y and powers of H; VEX names only ymm0-15
}

const ghash_tier ghash_tier_avx2 = {"avx2", ghash_update_blocks_avx2, ghash_precompute_pclmul};
