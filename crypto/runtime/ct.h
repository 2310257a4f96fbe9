// Constant-time helpers: masks behind a value barrier, selection, swaps,
// full-table lookups, zero tests and comparisons. The ct_ functions read all
// of their input and decide only at the end; only lengths, counts and
// indexes into public tables' sizes may leak. mem_is_zero and
// mem_equal_counted are their variable-time twins, for public data.
#pragma once

#include <stddef.h>
#include <stdint.h>

// ct_barrier_u32, ct_barrier_u64: v unchanged, but opaque to the optimiser,
// so that a mask built from it cannot be turned back into a branch.
inline uint32_t ct_barrier_u32(uint32_t v) noexcept
{
    __asm__("" : "+r"(v));
    return v;
}
inline uint64_t ct_barrier_u64(uint64_t v) noexcept
{
    __asm__("" : "+r"(v));
    return v;
}

// ct_mask_u32: all ones when bit is 1, 0 when it is 0 (bit must be 0 or 1).
inline uint32_t ct_mask_u32(uint32_t bit) noexcept { return ct_barrier_u32(0u - bit); }
inline uint64_t ct_mask_u64(uint64_t bit) noexcept { return ct_barrier_u64(0u - bit); }

// ct_mask_nonzero_u32: all ones when x is not 0, else 0.
inline uint32_t ct_mask_nonzero_u32(uint32_t x) noexcept { return ct_mask_u32((x | (0u - x)) >> 31); }
inline uint64_t ct_mask_nonzero_u64(uint64_t x) noexcept { return ct_mask_u64((x | (0u - x)) >> 63); }

// ct_mask_zero_u32: all ones when x is 0, else 0.
inline uint32_t ct_mask_zero_u32(uint32_t x) noexcept { return ~ct_mask_nonzero_u32(x); }
inline uint64_t ct_mask_zero_u64(uint64_t x) noexcept { return ~ct_mask_nonzero_u64(x); }

// ct_mask_eq_u32: all ones when a == b, else 0.
inline uint32_t ct_mask_eq_u32(uint32_t a, uint32_t b) noexcept { return ct_mask_zero_u32(a ^ b); }
inline uint64_t ct_mask_eq_u64(uint64_t a, uint64_t b) noexcept { return ct_mask_zero_u64(a ^ b); }

// ct_mask_lt_u32: all ones when a < b (unsigned), else 0. The borrow of
// a - b, computed without a comparison.
inline uint32_t ct_mask_lt_u32(uint32_t a, uint32_t b) noexcept
{
    return ct_mask_u32((a ^ ((a ^ b) | ((a - b) ^ b))) >> 31);
}
inline uint64_t ct_mask_lt_u64(uint64_t a, uint64_t b) noexcept
{
    return ct_mask_u64((a ^ ((a ^ b) | ((a - b) ^ b))) >> 63);
}

// ct_select_u32: a where mask is all ones, b where it is 0.
inline uint32_t ct_select_u32(uint32_t mask, uint32_t a, uint32_t b) noexcept
{
    return b ^ (mask & (a ^ b));
}
inline uint64_t ct_select_u64(uint64_t mask, uint64_t a, uint64_t b) noexcept
{
    return b ^ (mask & (a ^ b));
}

// ct_cswap_u32: swaps *a and *b when mask is all ones; no-op when it is 0.
inline void ct_cswap_u32(uint32_t mask, uint32_t* a, uint32_t* b) noexcept
{
    uint32_t t = mask & (*a ^ *b);
    *a ^= t;
    *b ^= t;
}
inline void ct_cswap_u64(uint64_t mask, uint64_t* a, uint64_t* b) noexcept
{
    uint64_t t = mask & (*a ^ *b);
    *a ^= t;
    *b ^= t;
}

// ct_declassify: called on a secret-derived value just before a branch
// makes it public (a verdict the caller sees anyway, a length that sizes the
// work). A test hook of the constant-time checks: null in the product.
typedef void ct_declassify_fn(const void* p, size_t n) noexcept;
extern ct_declassify_fn* ct_declassify_hook;
inline void ct_declassify(const void* p, size_t n) noexcept
{
    if (ct_declassify_hook)
        ct_declassify_hook(p, n);
}

// ct_select_bytes: out = a where mask is all ones, b where it is 0 (n bytes;
// out may be a or b).
void ct_select_bytes(void* out, uint32_t mask, const void* a, const void* b, size_t n) noexcept;

// ct_cswap_bytes: swaps the n bytes of a and b when mask is all ones.
void ct_cswap_bytes(uint32_t mask, void* a, void* b, size_t n) noexcept;

// ct_table_lookup: copies entry `index` of a table of `count` entries of
// `size` bytes to out, reading every entry; index is secret, count and size
// are not. out is zeroed when index >= count.
void ct_table_lookup(void* out, const void* table, size_t count, size_t size,
                     size_t index) noexcept;

// ct_is_zero: 1 when the len bytes are all 0 (also for len 0), else 0.
int ct_is_zero(const void* data, size_t len) noexcept;

// mem_is_zero: as ct_is_zero, but from 256 bytes on it may stop at the first
// non-zero block. Public data only.
int mem_is_zero(const void* data, size_t len) noexcept;

// ct_diff: 0 when the n bytes of a and b are equal, else a non-zero value
// below 256 (the OR of the byte differences).
uint32_t ct_diff(const void* a, const void* b, size_t n) noexcept;

// ct_equal: 1 when the n bytes are equal (also for n 0), else 0.
int ct_equal(const void* a, const void* b, size_t n) noexcept;

// ct_equal_aligned: as ct_equal, comparing 32-bit words whatever the
// alignment, then the last bytes.
int ct_equal_aligned(const void* a, const void* b, size_t n) noexcept;

// ct_equal_counted: 1 when alen == blen and the bytes are equal, else 0.
// Time depends on alen only: every byte of a is compared with b's byte at
// the same index modulo blen, so b is never read past its end; b is not read
// when blen is 0.
int ct_equal_counted(const void* a, size_t alen, const void* b, size_t blen) noexcept;

// ct_equal_counted_aligned: as ct_equal_counted, over 32-bit words of a
// (b's word i modulo blen / 4), then a's remaining bytes.
int ct_equal_counted_aligned(const void* a, size_t alen, const void* b, size_t blen) noexcept;

// ct_verify_N: 0 when the N-byte blocks a and b are equal, 0xFFFFFFFF
// otherwise. Fixed-size tag checks; compare the result with 0.
uint32_t ct_verify_8(const uint8_t a[8], const uint8_t b[8]) noexcept;
uint32_t ct_verify_12(const uint8_t a[12], const uint8_t b[12]) noexcept;
uint32_t ct_verify_16(const uint8_t a[16], const uint8_t b[16]) noexcept;
uint32_t ct_verify_20(const uint8_t a[20], const uint8_t b[20]) noexcept;
uint32_t ct_verify_28(const uint8_t a[28], const uint8_t b[28]) noexcept;
uint32_t ct_verify_32(const uint8_t a[32], const uint8_t b[32]) noexcept;
uint32_t ct_verify_48(const uint8_t a[48], const uint8_t b[48]) noexcept;
uint32_t ct_verify_64(const uint8_t a[64], const uint8_t b[64]) noexcept;

// mem_equal_counted: 1 when alen == blen and the bytes are equal, else 0.
// Variable time (memcmp); public data only.
int mem_equal_counted(const void* a, size_t alen, const void* b, size_t blen) noexcept;

// ascii_equal_nocase: 1 when the len bytes of a and b are equal ignoring the
// case of ASCII letters (bytes of 0x80 and above compare exactly; also 1 for
// len 0), else 0. Constant time below 256 bytes; longer inputs may stop
// after the first differing block.
int ascii_equal_nocase(const void* a, const void* b, size_t len) noexcept;
