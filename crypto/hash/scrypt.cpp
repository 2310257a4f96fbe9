// scrypt's hash-independent core (RFC 7914): parameter checks and work-area
// layout, Salsa20/8, BlockMix and ROMix. One copy serves every hash module.
#include "crypto/hash/internal.h"
#include "crypto/runtime/bits.h"

#include <errno.h>

namespace {

// The work area must stay below 4 GiB, as the lengths passed to the PBKDF2
// and HKDF steps are 32-bit. Sizes are computed in 64 bits so that no check
// is defeated by wrap-around.
constexpr uint64_t area_limit = 0xffffffff;

bool fail() noexcept
{
    errno = EINVAL;
    return false;
}

bool bad_n_r(uint32_t N, uint32_t r) noexcept
{
    return r == 0 || r > 0x1fffffe || N <= 1 || (N & (N - 1)) != 0 || (r == 1 && N > 0xffff);
}

void salsa20_8(uint8_t* b) noexcept
{
    uint32_t in[16], x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = in[i] = load_le32(b + 4 * i);
#define QR(a, b_, c, d)                  \
    x[b_] ^= rotl32(x[a] + x[d], 7);     \
    x[c] ^= rotl32(x[b_] + x[a], 9);     \
    x[d] ^= rotl32(x[c] + x[b_], 13);    \
    x[a] ^= rotl32(x[d] + x[c], 18)
    for (int i = 0; i < 8; i += 2) {
        QR(0, 4, 8, 12);
        QR(5, 9, 13, 1);
        QR(10, 14, 2, 6);
        QR(15, 3, 7, 11);
        QR(0, 1, 2, 3);
        QR(5, 6, 7, 4);
        QR(10, 11, 8, 9);
        QR(15, 12, 13, 14);
    }
#undef QR
    for (int i = 0; i < 16; ++i)
        store_le32(b + 4 * i, in[i] + x[i]);
}

}  // namespace

bool scrypt_plan(scrypt_layout* lay, uint32_t N, uint32_t r, uint32_t p) noexcept
{
    if (bad_n_r(N, r) || p == 0 || p >= 0x40000000u / r || (N > p ? N : p) >= 0x1ffffffu / r)
        return fail();
    const uint64_t v = uint64_t(128) * r * N;
    const uint64_t b = uint64_t(128) * r * p;
    if (v + b + uint64_t(8) * r >= area_limit)
        return fail();
    lay->v_bytes = size_t(v);
    lay->b_bytes = size_t(b);
    lay->total = size_t(v + b) + 2 * size_t(r) * sizeof(void*);
    return true;
}

bool iterated_scrypt_plan(scrypt_layout* lay, uint32_t N, uint32_t r, uint32_t outlen,
                          uint32_t limit) noexcept
{
    if (bad_n_r(N, r) || (r > 1 && N >= 0x1ffffffu / r))
        return fail();
    const uint64_t chunk = uint64_t(128) * r;
    if (outlen > limit || chunk > limit)
        return fail();
    const uint64_t v = chunk * N;
    if (v + chunk + uint64_t(8) * r + outlen >= area_limit)
        return fail();
    lay->v_bytes = size_t(v);
    lay->b_bytes = size_t(chunk);
    lay->total = size_t(v + chunk + outlen) + 2 * size_t(r) * sizeof(void*);
    return true;
}

void scrypt_blockmix(uint8_t* block, uint32_t r, void** table) noexcept
{
    const uint32_t n = 2 * r;
    const uint8_t* x = block + size_t(n - 1) * 64;
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t* bi = block + size_t(i) * 64;
        mem_xor(bi, bi, x, 64);
        salsa20_8(bi);
        x = bi;
    }
    // Output position k takes result 2k (k < r) or 2(k - r) + 1; follow each
    // cycle of that permutation once, marking visited positions with null.
    for (uint32_t k = 0; k < n; ++k)
        table[k] = block + size_t(k < r ? 2 * k : 2 * (k - r) + 1) * 64;
    for (uint32_t k = 0; k < n; ++k) {
        uint8_t* start = block + size_t(k) * 64;
        if (!table[k] || table[k] == start) {
            table[k] = nullptr;
            continue;
        }
        uint8_t saved[64];
        memcpy(saved, start, 64);
        uint32_t j = k;
        for (;;) {
            uint8_t* src = static_cast<uint8_t*>(table[j]);
            uint8_t* dst = block + size_t(j) * 64;
            table[j] = nullptr;
            if (src == start) {
                memcpy(dst, saved, 64);
                break;
            }
            memcpy(dst, src, 64);
            j = uint32_t((src - block) / 64);
        }
    }
}

void scrypt_romix(uint8_t* X, uint32_t r, uint8_t* V, uint32_t N, void** table) noexcept
{
    const size_t chunk = size_t(128) * r;
    for (uint32_t i = 0; i < N; ++i) {
        memcpy(V + i * chunk, X, chunk);
        scrypt_blockmix(X, r, table);
    }
    for (uint32_t i = 0; i < N; ++i) {
        uint32_t j = load_le32(X + chunk - 64) & (N - 1);
        mem_xor(X, X, V + j * chunk, chunk);
        scrypt_blockmix(X, r, table);
    }
}
