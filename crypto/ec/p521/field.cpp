// The portable P-521 field: products column by column with 2^522 = 2 mod p
// folded into the columns, conversions to and from words, the zero test
// and the normaliser.
#include "crypto/ec/p521/internal.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/ct.h"

#include <string.h>

const mp_limb p521_one[P521_LIMBS] = {1};
const mp_limb p521_p_words[P521_WORDS] = {
    0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff,
    0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff,
    0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0x000001ff, 0x00000000};

namespace {

// The column sums are exact: 35 products of limbs below 2^29.43 stay below
// 2^64. The carry out of column 17 has weight 2^522 and re-enters doubled.
inline void carry_columns(mp_limb* r, const uint64_t* col) noexcept
{
    uint64_t acc = 0;
#pragma GCC unroll 18
    for (uint32_t k = 0; k < P521_LIMBS; k++) {
        acc += col[k];
        r[k] = (mp_limb)acc & P521_MASK29;
        acc >>= 29;
    }
    uint64_t t = 2 * acc + r[0];
    r[0] = (mp_limb)t & P521_MASK29;
    r[1] += (mp_limb)(t >> 29);
}

}  // namespace

void p521_field_mul_generic(mp_limb* r, const mp_limb* a, const mp_limb* b,
                            const ecp_field_ctx* ctx) noexcept
{
    // s[35 + k - i] is b[k - i] for i <= k and 2 * b[18 + k - i] above, so
    // column k is one run of products without shifts.
    mp_limb* s = ctx->scratch;
    for (uint32_t i = 0; i < P521_LIMBS; i++)
        s[i] = a[i];
    for (uint32_t j = 1; j < P521_LIMBS; j++)
        s[17 + j] = 2 * b[j];
    for (uint32_t j = 0; j < P521_LIMBS; j++)
        s[35 + j] = b[j];
    uint64_t col[P521_LIMBS];
#pragma GCC unroll 18
    for (uint32_t k = 0; k < P521_LIMBS; k++) {
        uint64_t sum = 0;
#pragma GCC unroll 18
        for (uint32_t i = 0; i < P521_LIMBS; i++)
            sum += (uint64_t)s[i] * s[35 + k - i];
        col[k] = sum;
    }
    carry_columns(r, col);
}

void p521_field_sqr_generic(mp_limb* r, const mp_limb* a, const ecp_field_ctx* ctx) noexcept
{
    mp_limb* s = ctx->scratch;
    const mp_limb* x = s;
    const mp_limb* x2 = s + 18;
    for (uint32_t i = 0; i < P521_LIMBS; i++) {
        s[i] = a[i];
        s[18 + i] = 2 * a[i];
    }
    // Unordered index pairs: cross terms of column k once at twice their
    // weight, those of column k + 18 at four times.
    uint64_t col[P521_LIMBS];
#pragma GCC unroll 18
    for (uint32_t k = 0; k < P521_LIMBS; k++) {
        uint64_t sum = 0;
#pragma GCC unroll 18
        for (uint32_t i = 0; i < P521_LIMBS; i++) {
            if (i <= k) {
                const uint32_t j = k - i;
                if (i < j)
                    sum += (uint64_t)x[i] * x2[j];
                else if (i == j)
                    sum += (uint64_t)x[i] * x[i];
            } else {
                const uint32_t j = k + 18 - i;
                if (i < j)
                    sum += (uint64_t)x2[i] * x2[j];
                else if (i == j)
                    sum += (uint64_t)x[i] * x2[i];
            }
        }
        col[k] = sum;
    }
    carry_columns(r, col);
}

void p521_field_to_words(mp_limb* w, const mp_limb* e) noexcept
{
    mp_limb v[P521_LIMBS];
    memcpy(v, e, sizeof v);
    // Three sequential chains bring any limbs below 2^32 - 9 into [0, p].
    for (int chain = 0; chain < 3; chain++) {
        for (uint32_t k = 0; k < 17; k++) {
            v[k + 1] += v[k] >> 29;
            v[k] &= P521_MASK29;
        }
        const mp_limb top = v[17] >> 28;
        v[17] &= P521_MASK28;
        v[0] += top;
    }
    // p itself becomes 0.
    mp_limb diff = v[17] ^ P521_MASK28;
    for (uint32_t k = 0; k < 17; k++)
        diff |= v[k] ^ P521_MASK29;
    const mp_limb keep = ct_mask_nonzero_u32(diff);
    for (uint32_t k = 0; k < P521_LIMBS; k++)
        v[k] &= keep;
    mp_limb out[P521_WORDS] = {};
    for (uint32_t k = 0; k < P521_LIMBS; k++) {
        const uint32_t bit = 29 * k;
        const uint32_t j = bit / 32, s = bit % 32;
        out[j] |= v[k] << s;
        if (s > 3)
            out[j + 1] |= v[k] >> (32 - s);
    }
    memcpy(w, out, sizeof out);
    // The words may be a secret (a shared x): no copy stays in this frame.
    mem_wipe(v, sizeof v);
    mem_wipe(out, sizeof out);
}

void p521_field_from_words(mp_limb* e, const mp_limb* w) noexcept
{
    for (uint32_t k = 0; k < P521_LIMBS; k++) {
        const uint32_t bit = 29 * k;
        const uint32_t j = bit / 32, s = bit % 32;
        mp_limb v = w[j] >> s;
        if (s > 3)
            v |= w[j + 1] << (32 - s);
        e[k] = v & P521_MASK29;
    }
}

uint32_t p521_field_is_zero(const mp_limb* a) noexcept
{
    mp_limb c[P521_LIMBS];
    c[0] = a[0];
    for (uint32_t k = 1; k < P521_LIMBS; k++)
        c[k] = a[k] + (c[k - 1] >> 29);
    mp_limb d0 = c[17], dp = c[17] ^ P521_MASK28, d2p = c[17] ^ P521_MASK29;
    d2p |= (c[0] & P521_MASK29) ^ 0x1ffffffe;
    dp |= (c[0] & P521_MASK29) ^ P521_MASK29;
    d0 |= c[0] & P521_MASK29;
    for (uint32_t k = 1; k < 17; k++) {
        const mp_limb low = c[k] & P521_MASK29;
        d0 |= low;
        dp |= low ^ P521_MASK29;
        d2p |= low ^ P521_MASK29;
    }
    return ct_mask_zero_u32(d0) | ct_mask_zero_u32(dp) | ct_mask_zero_u32(d2p);
}

void p521_point_normalize(mp_limb* pt, mp_limb* scratch) noexcept
{
    for (uint32_t c = 0; c < 3; c++) {
        mp_limb* coord = pt + 18 * c;
        memcpy(scratch, coord, 18 * sizeof(mp_limb));
        p521_field_to_words(scratch, scratch);
        p521_field_from_words(coord, scratch);
    }
}
