// The x86-64 secp256k1 field: four 64-bit limbs, 128-bit products, and the
// same two folds by 2^256 = 2^32 + 977 mod p and masked subtraction as the
// 32-bit reduction, on 64-bit words. Needs no field scratch.
#include "crypto/ec/secp256k1/internal.h"
#include "crypto/runtime/ct.h"

#include <string.h>

namespace {

using u128 = unsigned __int128;
constexpr uint64_t FOLD = 0x1000003d1;  // 2^256 mod p

inline void reduce(mp_limb* r, const uint64_t* t) noexcept
{
    uint64_t v[4];
    u128 acc = 0;
    for (int i = 0; i < 4; i++) {
        acc += (u128)t[i] + (u128)t[4 + i] * FOLD;
        v[i] = (uint64_t)acc;
        acc >>= 64;
    }
    // acc < 2^34: fold it once more, carried through all four limbs.
    acc = (u128)v[0] + (u128)(uint64_t)acc * FOLD;
    v[0] = (uint64_t)acc;
    acc >>= 64;
    for (int i = 1; i < 4; i++) {
        acc += v[i];
        v[i] = (uint64_t)acc;
        acc >>= 64;
    }
    const uint64_t overflow = (uint64_t)acc;
    // v >= p exactly when v + 2^256 - p carries out of 256 bits.
    u128 trial = (u128)v[0] + FOLD;
    for (int i = 1; i < 4; i++)
        trial = (trial >> 64) + v[i];
    const uint64_t mask = ct_mask_u64(overflow + (uint64_t)(trial >> 64));
    acc = (u128)v[0] + (mask & FOLD);
    v[0] = (uint64_t)acc;
    for (int i = 1; i < 4; i++) {
        acc = (acc >> 64) + v[i];
        v[i] = (uint64_t)acc;
    }
    memcpy(r, v, sizeof v);
}

// A column sum of three 64-bit words; take() returns the low word and
// shifts the sum down by one.
struct column {
    u128 acc = 0;
    uint64_t high = 0;
    void add(u128 p) noexcept
    {
        acc += p;
        high += acc < p;
    }
    uint64_t take() noexcept
    {
        const uint64_t w = (uint64_t)acc;
        acc = (acc >> 64) | ((u128)high << 64);
        high = 0;
        return w;
    }
};

}  // namespace

void secp256k1_field_mul_x64(mp_limb* r, const mp_limb* a, const mp_limb* b,
                             const ecp_field_ctx*) noexcept
{
    uint64_t x[4], y[4], t[8];
    memcpy(x, a, sizeof x);
    memcpy(y, b, sizeof y);
    column c;
    for (int k = 0; k < 7; k++) {
        for (int i = k > 3 ? k - 3 : 0; i <= (k < 3 ? k : 3); i++)
            c.add((u128)x[i] * y[k - i]);
        t[k] = c.take();
    }
    t[7] = c.take();
    reduce(r, t);
}

void secp256k1_field_sqr_x64(mp_limb* r, const mp_limb* a, const ecp_field_ctx*) noexcept
{
    uint64_t x[4], t[8];
    memcpy(x, a, sizeof x);
    column c;
    for (int k = 0; k < 7; k++) {
        for (int i = k > 3 ? k - 3 : 0; 2 * i < k; i++) {
            const u128 p = (u128)x[i] * x[k - i];
            c.add(p);
            c.add(p);
        }
        if (k % 2 == 0)
            c.add((u128)x[k / 2] * x[k / 2]);
        t[k] = c.take();
    }
    t[7] = c.take();
    reduce(r, t);
}
