// Tiger block function in the SSE2 tier's shape: the 64-bit words stay in
// 64-bit registers, a pass runs as a loop of three rounds per turn, and each
// key schedule writes the expanded words to a 64-byte scratch that the next
// pass reads. On x86-64 the 64-bit general registers do what MMX's paddq and
// psubq did; the result equals the portable form's.
#include "crypto/hash/sha3_internal.h"

#include <string.h>

TARN_TARGET("sse2")
void tiger_compress_sse2(uint64_t state[3], const uint8_t* blocks, uint32_t nblocks) noexcept
{
    uint64_t a = state[0], b = state[1], c = state[2];
    for (; nblocks > 0; nblocks--, blocks += 64) {
        alignas(16) uint64_t x[8];
        memcpy(x, blocks, 64);
        const uint64_t aa = a, bb = b, cc = c;
        for (uint64_t mul = 5; mul <= 9; mul += 2) {
            // Turns of three rounds (a, b, c), (b, c, a), (c, a, b); the
            // third turn leaves after two. Passes 2 and 3 start on (c, a, b)
            // and (b, c, a): rotate the names so every pass starts on "a".
            for (int i = 0; i < 8; i += 3) {
                tiger_round(a, b, c, x[i], mul);
                tiger_round(b, c, a, x[i + 1], mul);
                if (i + 2 == 8)
                    break;
                tiger_round(c, a, b, x[i + 2], mul);
            }
            // After eight rounds the roles have turned by two places.
            uint64_t t = a;
            a = c;
            c = b;
            b = t;
            if (mul < 9)
                tiger_key_schedule(x);
        }
        // Three passes turned the roles by six places: back where they began.
        a ^= aa;
        b -= bb;
        c += cc;
    }
    state[0] = a;
    state[1] = b;
    state[2] = c;
}
