// Whirlpool block function with half the tables: C(t+4)[x] is Ct[x] rotated
// by 32 bits, so a row sums C0..C3 lookups twice and swaps the halves of the
// second sum (what pshufw did in MMX registers; here a 64-bit rotate). Same
// lookups, half the cache footprint; the result equals the portable form's.
#include "crypto/hash/sha3_internal.h"
#include "crypto/runtime/bytes.h"

#include <string.h>

namespace {

TARN_TARGET("sse")
inline void mix_half_tables(uint64_t out[8], const uint64_t in[8])
{
    const auto& C = whirlpool_tables.c;
#pragma GCC unroll 8
    for (int i = 0; i < 8; i++) {
        uint64_t lo = C[0][uint8_t(in[i] >> 56)] ^ C[1][uint8_t(in[(i + 7) & 7] >> 48)] ^
                      C[2][uint8_t(in[(i + 6) & 7] >> 40)] ^ C[3][uint8_t(in[(i + 5) & 7] >> 32)];
        uint64_t hi = C[0][uint8_t(in[(i + 4) & 7] >> 24)] ^ C[1][uint8_t(in[(i + 3) & 7] >> 16)] ^
                      C[2][uint8_t(in[(i + 2) & 7] >> 8)] ^ C[3][uint8_t(in[(i + 1) & 7])];
        out[i] = lo ^ rotr64(hi, 32);
    }
}

}  // namespace

TARN_TARGET("sse")
void whirlpool_compress_sse(uint64_t state[8], const uint8_t* blocks, uint32_t nblocks) noexcept
{
    for (; nblocks > 0; nblocks--, blocks += 64) {
        alignas(16) uint64_t K[8], L[8], T[8];
        for (int i = 0; i < 8; i++) {
            uint64_t m = load_be64(blocks + 8 * i);
            K[i] = state[i];
            L[i] = m ^ K[i];
            state[i] ^= m;
        }
        for (int r = 0; r < 10; r++) {
            mix_half_tables(T, K);
            T[0] ^= whirlpool_tables.rc[r];
            memcpy(K, T, 64);
            mix_half_tables(T, L);
            for (int i = 0; i < 8; i++)
                L[i] = T[i] ^ K[i];
        }
        for (int i = 0; i < 8; i++)
            state[i] ^= L[i];
    }
}
