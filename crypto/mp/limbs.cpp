// Carry chains, word products, shifts, comparisons, selection and byte
// conversions on limb arrays.
#include "crypto/mp/internal.h"
#include "crypto/runtime/ct.h"

// Arithmetic on arrays of 32-bit words, word 0 least significant. The add, subtract, multiply and
// shift routines return what falls off the end, so callers can extend a chain or decide on a
// correction. The ct comparisons give masks of all ones or zero, which the select and swap
// routines take, and their loops do not branch on word values. The vartime forms, mp_cmp and
// mp_bit_length stop early, so their time follows the data.
mp_limb mp_add(mp_limb* r, const mp_limb* a, const mp_limb* b, uint32_t n) noexcept
{
    uint64_t c = 0;
    for (uint32_t i = 0; i < n; i++) {
        c += (uint64_t)a[i] + b[i];
        r[i] = (mp_limb)c;
        c >>= 32;
    }
    return (mp_limb)c;
}

mp_limb mp_add_inplace(mp_limb* r, const mp_limb* a, uint32_t n) noexcept
{
    return mp_add(r, r, a, n);
}

mp_limb mp_sub(mp_limb* r, const mp_limb* a, const mp_limb* b, uint32_t n) noexcept
{
    uint64_t t = 0;
    mp_limb borrow = 0;
    for (uint32_t i = 0; i < n; i++) {
        // A negative difference wraps in 64 bits, so bit 63 is the borrow: 0 - 0xFFFFFFFF - 1 is
        // -2^32, which stores 0 and borrows 1.
        t = (uint64_t)a[i] - b[i] - borrow;
        r[i] = (mp_limb)t;
        borrow = (mp_limb)(t >> 63);
    }
    return borrow;
}

mp_limb mp_sub_inplace(mp_limb* r, const mp_limb* a, uint32_t n) noexcept
{
    return mp_sub(r, r, a, n);
}

// Computes a - r into r. mp_sub reads both words at an index before writing there, so r may be its
// second operand.
mp_limb mp_sub_reverse_inplace(mp_limb* r, const mp_limb* a, uint32_t n) noexcept
{
    return mp_sub(r, a, r, n);
}

mp_limb mp_add_word(mp_limb* r, uint32_t n, mp_limb w) noexcept
{
    uint64_t c = w;
    for (uint32_t i = 0; i < n; i++) {
        c += r[i];
        r[i] = (mp_limb)c;
        c >>= 32;
    }
    return (mp_limb)c;
}

mp_limb mp_sub_word(mp_limb* r, uint32_t n, mp_limb w) noexcept
{
    // w enters as the first borrow and may be any 32-bit value; later borrows are 0 or 1. With n =
    // 0, w itself comes back.
    mp_limb borrow = w;
    for (uint32_t i = 0; i < n; i++) {
        uint64_t t = (uint64_t)r[i] - borrow;
        r[i] = (mp_limb)t;
        borrow = (mp_limb)(t >> 63);
    }
    return borrow;
}

mp_limb mp_add_word_vartime(mp_limb* r, uint32_t n, mp_limb w) noexcept
{
    uint64_t c = w;
    // Once the carry is 0 the words above are already right, since r is updated in place.
    for (uint32_t i = 0; i < n && c != 0; i++) {
        c += r[i];
        r[i] = (mp_limb)c;
        c >>= 32;
    }
    return (mp_limb)c;
}

mp_limb mp_sub_word_vartime(mp_limb* r, uint32_t n, mp_limb w) noexcept
{
    mp_limb borrow = w;
    for (uint32_t i = 0; i < n && borrow != 0; i++) {
        uint64_t t = (uint64_t)r[i] - borrow;
        r[i] = (mp_limb)t;
        borrow = (mp_limb)(t >> 63);
    }
    return borrow;
}

mp_limb mp_mul_word(mp_limb* r, const mp_limb* a, uint32_t n, mp_limb w) noexcept
{
    uint64_t c = 0;
    for (uint32_t i = 0; i < n; i++) {
        c += (uint64_t)a[i] * w;
        r[i] = (mp_limb)c;
        c >>= 32;
    }
    return (mp_limb)c;
}

mp_limb mp_mul_word_inplace(mp_limb* r, uint32_t n, mp_limb w) noexcept
{
    return mp_mul_word(r, r, n, w);
}

mp_limb mp_addmul_word(mp_limb* r, const mp_limb* a, uint32_t n, mp_limb w) noexcept
{
    uint64_t c = 0;
    for (uint32_t i = 0; i < n; i++) {
        // This cannot overflow: (2^32 - 1)^2 + 2 * (2^32 - 1) is exactly 2^64 - 1.
        c += (uint64_t)a[i] * w + r[i];
        r[i] = (mp_limb)c;
        c >>= 32;
    }
    return (mp_limb)c;
}

// s must be 1 to 31, because s = 0 would shift a 32-bit word by 32, which is undefined. The bits
// pushed out of the top word come back in the low end of the result.
mp_limb mp_shl_bits(mp_limb* r, uint32_t n, uint32_t s) noexcept
{
    mp_limb prev = 0;
    for (uint32_t i = 0; i < n; i++) {
        mp_limb w = r[i];
        r[i] = (w << s) | (prev >> (32 - s));
        prev = w;
    }
    return n == 0 ? 0 : prev >> (32 - s);
}

mp_limb mp_shr_bits(mp_limb* r, uint32_t n, uint32_t s) noexcept
{
    if (n == 0)
        return 0;
    // The bits shifted out come back at the top of the word: r[0] = 5 with s = 1 leaves 2 in a
    // single word and returns 0x80000000.
    mp_limb out = r[0] << (32 - s);
    for (uint32_t i = 0; i + 1 < n; i++)
        r[i] = (r[i] >> s) | (r[i + 1] << (32 - s));
    r[n - 1] >>= s;
    return out;
}

mp_limb mp_ct_lt(const mp_limb* a, const mp_limb* b, uint32_t n) noexcept
{
    mp_limb borrow = 0;
    for (uint32_t i = 0; i < n; i++)
        borrow = (mp_limb)(((uint64_t)a[i] - b[i] - borrow) >> 63);
    return ct_mask_u32(borrow);
}

mp_limb mp_ct_eq(const mp_limb* a, const mp_limb* b, uint32_t n) noexcept
{
    mp_limb x = 0;
    for (uint32_t i = 0; i < n; i++)
        x |= a[i] ^ b[i];
    return ct_mask_zero_u32(x);
}

mp_limb mp_ct_is_zero(const mp_limb* a, uint32_t n) noexcept
{
    mp_limb x = 0;
    for (uint32_t i = 0; i < n; i++)
        x |= a[i];
    return ct_mask_zero_u32(x);
}

// Lengths may differ, as the shorter number reads as zero-extended. The highest differing word
// decides.
int mp_cmp(const mp_limb* a, uint32_t an, const mp_limb* b, uint32_t bn) noexcept
{
    for (uint32_t i = an > bn ? an : bn; i-- > 0;) {
        mp_limb x = i < an ? a[i] : 0;
        mp_limb y = i < bn ? b[i] : 0;
        if (x != y)
            return x > y ? 1 : -1;
    }
    return 0;
}

void mp_ct_select(mp_limb* r, const mp_limb* a, uint32_t n, mp_limb mask) noexcept
{
    mask = ct_barrier_u32(mask);
    for (uint32_t i = 0; i < n; i++)
        r[i] ^= (r[i] ^ a[i]) & mask;
}

void mp_ct_swap(mp_limb* a, mp_limb* b, uint32_t n, mp_limb mask) noexcept
{
    mask = ct_barrier_u32(mask);
    for (uint32_t i = 0; i < n; i++) {
        mp_limb t = (a[i] ^ b[i]) & mask;
        a[i] ^= t;
        b[i] ^= t;
    }
}

// Reads the whole table whatever the index, so the memory access pattern does not reveal it. An
// index of count or more leaves r zero.
void mp_ct_table_get(mp_limb* r, const mp_limb* table, uint32_t count, uint32_t n,
                     uint32_t index) noexcept
{
    for (uint32_t j = 0; j < n; j++)
        r[j] = 0;
    for (uint32_t i = 0; i < count; i++) {
        mp_limb mask = ct_mask_eq_u32(i, index);
        const mp_limb* e = table + (size_t)i * n;
        for (uint32_t j = 0; j < n; j++)
            r[j] ^= (r[j] ^ e[j]) & mask;
    }
}

uint32_t mp_bit_length(const mp_limb* a, uint32_t n) noexcept
{
    // The zero test also guards __builtin_clz, which is undefined for 0. For the words {0, 1}, k =
    // 1 gives 64 - 31 = 33.
    for (uint32_t k = n; k-- > 0;)
        if (a[k] != 0)
            return 32 * (k + 1) - (uint32_t)__builtin_clz(a[k]);
    return 0;
}

bool mp_from_bytes_be(mp_limb* r, uint32_t n, const uint8_t* bytes, size_t len) noexcept
{
    for (uint32_t i = 0; i < n; i++)
        r[i] = 0;
    // Bytes beyond the n words are collected here, so leading zeros are accepted at any length. On
    // failure r still holds the low words.
    mp_limb lost = 0;
    for (size_t k = 0; k < len; k++) {
        mp_limb byte = bytes[len - 1 - k];
        if (k / 4 < n)
            r[k / 4] |= byte << (8 * (k % 4));
        else
            lost |= byte;
    }
    return lost == 0;
}

bool mp_from_bytes_le(mp_limb* r, uint32_t n, const uint8_t* bytes, size_t len) noexcept
{
    for (uint32_t i = 0; i < n; i++)
        r[i] = 0;
    mp_limb lost = 0;
    for (size_t k = 0; k < len; k++) {
        if (k / 4 < n)
            r[k / 4] |= (mp_limb)bytes[k] << (8 * (k % 4));
        else
            lost |= bytes[k];
    }
    return lost == 0;
}

namespace {

inline uint8_t byte_of(const mp_limb* a, size_t k) noexcept
{
    return (uint8_t)(a[k / 4] >> (8 * (k % 4)));
}

}  // namespace

bool mp_to_bytes_be(uint8_t* out, size_t len, const mp_limb* a, uint32_t n) noexcept
{
    size_t total = (size_t)n * 4;
    for (size_t k = 0; k < len; k++)
        out[len - 1 - k] = k < total ? byte_of(a, k) : 0;
    mp_limb lost = 0;
    for (size_t k = len; k < total; k++)
        lost |= byte_of(a, k);
    return lost == 0;
}

bool mp_to_bytes_le(uint8_t* out, size_t len, const mp_limb* a, uint32_t n) noexcept
{
    size_t total = (size_t)n * 4;
    for (size_t k = 0; k < len; k++)
        out[k] = k < total ? byte_of(a, k) : 0;
    mp_limb lost = 0;
    for (size_t k = len; k < total; k++)
        lost |= byte_of(a, k);
    return lost == 0;
}

namespace {

// Each level halves n, rounding up, and adds its own 4n + 1 words; the last term serves the base
// case. For n = 33 and threshold 16: 17 adds 69, 9 adds 37, then 20 more make 126. The threshold
// must be at least 2, or n = 1 would never shrink.
uint32_t karatsuba_scratch(uint32_t n, uint32_t threshold) noexcept
{
    uint32_t s = 0;
    while (n >= threshold) {
        n -= n / 2;
        s += 4 * n + 1;
    }
    return s + 2 * n + 2;
}

}  // namespace

uint32_t mp_mul_scratch_words(uint32_t an, uint32_t bn) noexcept
{
    if (an != bn || an < MP_MUL_KARATSUBA_MIN)
        return 0;
    return karatsuba_scratch(an, MP_MUL_KARATSUBA_SPLIT);
}

uint32_t mp_sqr_scratch_words(uint32_t n) noexcept
{
    if (n < MP_SQR_KARATSUBA_MIN)
        return 0;
    return karatsuba_scratch(n, MP_SQR_KARATSUBA_SPLIT);
}
