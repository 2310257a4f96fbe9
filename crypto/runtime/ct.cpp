// Constant-time helpers: portable forms, the shared resolver of the zero
// tests and the case-insensitive equality, and the comparisons.
#include "crypto/runtime/bytes.h"
#include "crypto/runtime/ct.h"
#include "crypto/runtime/internal.h"

#include <string.h>

namespace {

inline const uint8_t* bytes(const void* p) noexcept { return static_cast<const uint8_t*>(p); }

// 1 when acc is 0, without a branch on it.
inline int is_zero_bit(uint32_t acc) noexcept { return static_cast<int>(ct_mask_zero_u32(acc) & 1); }

// Offset from p of the first 4-aligned address after p (1 to 4).
inline size_t next_aligned4(const uint8_t* p) noexcept
{
    return 4 - (reinterpret_cast<uintptr_t>(p) & 3);
}

// The OR of word(off) over a run of len >= 4 bytes at base: the first and
// last words (unaligned) and the base-aligned words between, four at a time
// while more than 15 bytes remain. Reads depend on len and the alignment of
// base only.
template <class Word>
uint32_t fold_words_ct(const uint8_t* base, size_t len, Word word) noexcept
{
    uint32_t acc = word(0) | word(len - 4);
    size_t off = next_aligned4(base);
    for (; len - off > 15; off += 16)
        acc |= word(off) | word(off + 4) | word(off + 8) | word(off + 12);
    for (; len - off > 4; off += 4)
        acc |= word(off);
    return acc;
}

// Variable-time twin for len >= 256: the first word, then base-aligned
// 16-byte steps with an exit after the first differing one, then the last
// 16 bytes.
template <class Word>
uint32_t fold_words_early_exit(const uint8_t* base, size_t len, Word word) noexcept
{
    uint32_t acc = word(0);
    if (acc)
        return acc;
    for (size_t off = next_aligned4(base); len - off >= 16; off += 16) {
        acc = word(off) | word(off + 4) | word(off + 8) | word(off + 12);
        if (acc)
            return acc;
    }
    size_t last = len - 16;
    return word(last) | word(last + 4) | word(last + 8) | word(last + 12);
}

// The bytes at 0, len / 2 and len - 1 cover every byte of a run of 1 to 3.
template <class Byte>
uint32_t fold_short(size_t len, Byte byte) noexcept
{
    return len == 0 ? 0 : byte(0) | byte(len / 2) | byte(len - 1);
}

// Where x holds an ASCII letter, ignore bit 5 of x ^ z. The mask is 0x20 in
// exactly the letter bytes of x: the first term has bit 7 set where the
// lowered byte y <= 'z', the second where y >= 'a', NOT x drops bytes >= 0x80;
// no carry or borrow crosses a byte.
inline uint32_t nocase_diff(uint32_t x, uint32_t z) noexcept
{
    uint32_t y = (x & 0x5F5F5F5Fu) | 0x20202020u;
    uint32_t letters = (((0u - y - 0x05050506u) & (y + 0x1F1F1F1Fu) & ~x) >> 2) & 0x20202020u;
    return (x ^ z) & ~letters;
}

// The bytewise OR of a ^ b (folded to one byte), over words when asked.
uint32_t diff_acc(const uint8_t* a, const uint8_t* b, size_t n, bool words) noexcept
{
    uint32_t acc = 0;
    size_t i = 0;
    if (words) {
        uint32_t w = 0;
        for (; i + 4 <= n; i += 4)
            w |= load_le32(a + i) ^ load_le32(b + i);
        acc = (w | (w >> 8) | (w >> 16) | (w >> 24)) & 0xFF;
    }
    for (; i < n; i++)
        acc |= a[i] ^ b[i];
    return acc;
}

template <size_t N>
uint32_t verify_words(const uint8_t* a, const uint8_t* b) noexcept
{
    uint32_t acc = 0;
    for (size_t i = 0; i < N; i += 4)
        acc |= load_le32(a + i) ^ load_le32(b + i);
    return ct_mask_nonzero_u32(acc);
}

}  // namespace

// --- zero tests --------------------------------------------------------------

int ct_is_zero_generic(const void* data, size_t len) noexcept
{
    const uint8_t* p = bytes(data);
    if (len < 4)
        return is_zero_bit(fold_short(len, [p](size_t i) -> uint32_t { return p[i]; }));
    return is_zero_bit(fold_words_ct(p, len, [p](size_t off) { return load_le32(p + off); }));
}

int mem_is_zero_generic(const void* data, size_t len) noexcept
{
    if (len < 256)
        return ct_is_zero_generic(data, len);
    const uint8_t* p = bytes(data);
    return fold_words_early_exit(p, len, [p](size_t off) { return load_le32(p + off); }) == 0;
}

// --- case-insensitive ASCII equality ------------------------------------------

int ascii_equal_nocase_generic(const void* a, const void* b, size_t len) noexcept
{
    const uint8_t* x = bytes(a);
    const uint8_t* z = bytes(b);
    if (len < 4)
        return is_zero_bit(fold_short(len, [x, z](size_t i) { return nocase_diff(x[i], z[i]); }));
    auto word = [x, z](size_t off) { return nocase_diff(load_le32(x + off), load_le32(z + off)); };
    if (len < 256)
        return is_zero_bit(fold_words_ct(x, len, word));
    return fold_words_early_exit(x, len, word) == 0;
}

// --- dispatch ----------------------------------------------------------------

ct_choice ct_choose(const cpu_info& ci) noexcept
{
    // Compares of a few bytes: no zmm register where 512-bit work costs clock.
    if (cpu_has(ci, CPU_AVX512BW) && cpu_wide_short_ok(ci))
        return {ascii_equal_nocase_avx512, ct_is_zero_avx2, mem_is_zero_avx2};
    if (cpu_has(ci, CPU_AVX2)) {
        // The 256-bit kernel pays off only from 128 bytes there.
        ascii_equal_nocase_fn* nocase =
            (ci.tuning & CPU_TUNING_SLOW_256) ? ascii_equal_nocase_slow256_avx2 : ascii_equal_nocase_avx2;
        return {nocase, ct_is_zero_avx2, mem_is_zero_avx2};
    }
    if (cpu_has(ci, CPU_SSE2))
        return {ascii_equal_nocase_sse2, ct_is_zero_generic, mem_is_zero_generic};
    return {ascii_equal_nocase_generic, ct_is_zero_generic, mem_is_zero_generic};
}

dispatch_slot<ascii_equal_nocase_fn> ascii_equal_nocase_slot{ascii_equal_nocase_resolve};
dispatch_slot<ct_is_zero_fn> ct_is_zero_slot{ct_is_zero_resolve};
dispatch_slot<ct_is_zero_fn> mem_is_zero_slot{mem_is_zero_resolve};

namespace {

// Whichever of the three runs first fills all three slots.
ct_choice ct_resolve_all() noexcept
{
    ct_choice c = ct_choose(*cpu_info_get());
    ascii_equal_nocase_slot.set(c.ascii_equal_nocase);
    ct_is_zero_slot.set(c.ct_is_zero);
    mem_is_zero_slot.set(c.mem_is_zero);
    return c;
}

}  // namespace

int ascii_equal_nocase_resolve(const void* a, const void* b, size_t len) noexcept
{
    return ct_resolve_all().ascii_equal_nocase(a, b, len);
}

int ct_is_zero_resolve(const void* data, size_t len) noexcept
{
    return ct_resolve_all().ct_is_zero(data, len);
}

int mem_is_zero_resolve(const void* data, size_t len) noexcept
{
    return ct_resolve_all().mem_is_zero(data, len);
}

int ascii_equal_nocase(const void* a, const void* b, size_t len) noexcept
{
    return ascii_equal_nocase_slot.get()(a, b, len);
}

int ct_is_zero(const void* data, size_t len) noexcept { return ct_is_zero_slot.get()(data, len); }
int mem_is_zero(const void* data, size_t len) noexcept { return mem_is_zero_slot.get()(data, len); }

// --- comparisons -------------------------------------------------------------

uint32_t ct_diff(const void* a, const void* b, size_t n) noexcept
{
    bool words = n > 4 && ((reinterpret_cast<uintptr_t>(a) | reinterpret_cast<uintptr_t>(b)) & 3) == 0;
    return diff_acc(bytes(a), bytes(b), n, words);
}

int ct_equal(const void* a, const void* b, size_t n) noexcept
{
    return is_zero_bit(ct_diff(a, b, n));
}

int ct_equal_aligned(const void* a, const void* b, size_t n) noexcept
{
    return is_zero_bit(diff_acc(bytes(a), bytes(b), n, true));
}

int ct_equal_counted(const void* a, size_t alen, const void* b, size_t blen) noexcept
{
    if (blen == 0)
        return alen == 0;
    const uint8_t* x = bytes(a);
    const uint8_t* y = bytes(b);
    // b is read cyclically (index i mod blen), walking down from the end of a;
    // the wrap depends on the lengths only.
    uint64_t acc = alen ^ blen;
    size_t j = alen == 0 ? 0 : (alen - 1) % blen;
    for (size_t i = alen; i-- > 0;) {
        acc |= x[i] ^ y[j];
        j = j == 0 ? blen - 1 : j - 1;
    }
    return static_cast<int>(ct_mask_zero_u64(acc) & 1);
}

int ct_equal_counted_aligned(const void* a, size_t alen, const void* b, size_t blen) noexcept
{
    const uint8_t* x = bytes(a);
    const uint8_t* y = bytes(b);
    size_t awords = alen / 4, bwords = blen / 4;
    // A divisor of 0 means b is shorter than a: unequal, and b is not read.
    if ((awords != 0 && bwords == 0) || (alen != 0 && blen == 0))
        return 0;
    uint64_t acc = alen ^ blen;
    for (size_t i = 0, k = 0; i < awords; i++) {
        acc |= load_le32(x + 4 * i) ^ load_le32(y + 4 * k);
        k = k + 1 == bwords ? 0 : k + 1;
    }
    for (size_t j = 4 * awords; j < alen; j++)
        acc |= x[j] ^ y[j % blen];
    return static_cast<int>(ct_mask_zero_u64(acc) & 1);
}

uint32_t ct_verify_8(const uint8_t a[8], const uint8_t b[8]) noexcept { return verify_words<8>(a, b); }
uint32_t ct_verify_12(const uint8_t a[12], const uint8_t b[12]) noexcept { return verify_words<12>(a, b); }
uint32_t ct_verify_16(const uint8_t a[16], const uint8_t b[16]) noexcept { return verify_words<16>(a, b); }
uint32_t ct_verify_20(const uint8_t a[20], const uint8_t b[20]) noexcept { return verify_words<20>(a, b); }
uint32_t ct_verify_28(const uint8_t a[28], const uint8_t b[28]) noexcept { return verify_words<28>(a, b); }
uint32_t ct_verify_32(const uint8_t a[32], const uint8_t b[32]) noexcept { return verify_words<32>(a, b); }
uint32_t ct_verify_48(const uint8_t a[48], const uint8_t b[48]) noexcept { return verify_words<48>(a, b); }
uint32_t ct_verify_64(const uint8_t a[64], const uint8_t b[64]) noexcept { return verify_words<64>(a, b); }

int mem_equal_counted(const void* a, size_t alen, const void* b, size_t blen) noexcept
{
    return alen == blen && (alen == 0 || memcmp(a, b, alen) == 0);
}

// --- selection and lookup ----------------------------------------------------

ct_declassify_fn* ct_declassify_hook = nullptr;

void ct_select_bytes(void* out, uint32_t mask, const void* a, const void* b, size_t n) noexcept
{
    uint8_t m = static_cast<uint8_t>(ct_barrier_u32(mask));
    uint8_t* o = static_cast<uint8_t*>(out);
    const uint8_t* x = bytes(a);
    const uint8_t* y = bytes(b);
    for (size_t i = 0; i < n; i++)
        o[i] = static_cast<uint8_t>(y[i] ^ (m & (x[i] ^ y[i])));
}

void ct_cswap_bytes(uint32_t mask, void* a, void* b, size_t n) noexcept
{
    uint8_t m = static_cast<uint8_t>(ct_barrier_u32(mask));
    uint8_t* x = static_cast<uint8_t*>(a);
    uint8_t* y = static_cast<uint8_t*>(b);
    for (size_t i = 0; i < n; i++) {
        uint8_t t = static_cast<uint8_t>(m & (x[i] ^ y[i]));
        x[i] ^= t;
        y[i] ^= t;
    }
}

void ct_table_lookup(void* out, const void* table, size_t count, size_t size, size_t index) noexcept
{
    uint8_t* o = static_cast<uint8_t*>(out);
    const uint8_t* t = bytes(table);
    memset(o, 0, size);
    for (size_t i = 0; i < count; i++) {
        uint8_t m = static_cast<uint8_t>(ct_mask_eq_u64(i, index));
        for (size_t j = 0; j < size; j++)
            o[j] |= t[i * size + j] & m;
    }
}
