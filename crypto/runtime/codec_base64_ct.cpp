// Base64 decoding in constant time, for secret text (PEM private keys): the
// lenient and strict decoders' decisions and output, with no branch, table
// index or address that depends on a character. Only the length leaks.
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/codec.h"
#include "crypto/runtime/ct.h"
#include "crypto/runtime/internal.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

namespace {

// The two characters after A-Z a-z 0-9 in each alphabet.
struct tail_chars {
    uint32_t c62, c63;
};

tail_chars tail_of(uint32_t flags)
{
    switch (flags & 0x7000) {
    case CODEC_BASE64_URL: return {'-', '_'};
    case CODEC_BASE64_DOT_DASH: return {'.', '-'};
    case CODEC_BASE64_UNDERSCORE_COLON: return {'_', ':'};
    default: return {'+', '/'};
    }
}

// All ones when lo <= c <= hi.
inline uint32_t in_range(uint32_t c, uint32_t lo, uint32_t hi)
{
    return ~ct_mask_lt_u32(c, lo) & ~ct_mask_lt_u32(hi, c);
}

// The character's 6-bit value and an all-ones *valid when it is in the
// alphabet (value 0 and *valid 0 otherwise), by arithmetic on the byte.
inline uint32_t sextet(uint8_t ch, tail_chars t, uint32_t* valid)
{
    const uint32_t c = ch;
    const uint32_t upper = in_range(c, 'A', 'Z'), lower = in_range(c, 'a', 'z');
    const uint32_t digit = in_range(c, '0', '9');
    const uint32_t s62 = ct_mask_eq_u32(c, t.c62), s63 = ct_mask_eq_u32(c, t.c63);
    *valid = upper | lower | digit | s62 | s63;
    return (upper & (c - 'A')) | (lower & (c - 'a' + 26)) | (digit & (c - '0' + 52)) | (s62 & 62) |
           (s63 & 63);
}

// Writes the bytes of sextets s[0..count) taken positionally (four to three
// bytes) into out[0..cap): byte j where j < produced (count's byte total),
// 0 after it. Returns produced. Indexes and the loop are public; count is not.
size_t emit_bytes(const uint8_t* s, size_t nsextets, uint64_t count, uint8_t* out, size_t cap)
{
    // count c gives 3 (c / 4) bytes, plus 1 for c % 4 == 2 and 2 for 3.
    const uint64_t rem = count & 3;
    const uint64_t produced = 3 * (count >> 2) + (ct_mask_eq_u64(rem, 2) & 1) +
                              (ct_mask_eq_u64(rem, 3) & 2);
    for (size_t g = 0; 3 * g < cap; g++) {
        uint32_t v = 0;
        for (size_t k = 0; k < 4; k++) {
            const size_t i = 4 * g + k;
            v = v << 6 | (i < nsextets ? s[i] : 0u);
        }
        const uint8_t b[3] = {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
        for (size_t k = 0; k < 3 && 3 * g + k < cap; k++) {
            const uint64_t keep = ct_mask_lt_u64(3 * g + k, produced);
            out[3 * g + k] = uint8_t(keep & b[k]);
        }
    }
    return size_t(produced);
}

// The loops below are plain arithmetic on every element, with no branch to
// keep out; GCC's default cost model at -O2 would leave them scalar.
#if defined(__clang__)
#define TARN_VECTORISE
#else
#define TARN_VECTORISE [[gnu::optimize("vect-cost-model=dynamic")]]
#endif

// All ones when a < b, for a and b below 2^31.
template <typename W>
inline W lt_small(W a, W b)
{
    return W(0) - W((a - b) >> (8 * sizeof(W) - 1));
}

// Each character's word without its displacement: bit 7 set for an
// alphabet character, its value below (0 for any other character).
template <typename W>
TARN_VECTORISE void classify(W* __restrict a, const char* __restrict str, size_t len, tail_chars t)
{
    for (size_t i = 0; i < len; i++) {
        const W c = uint8_t(str[i]);
        const W upper = ~lt_small<W>(c, 'A') & ~lt_small<W>('Z', c);
        const W lower = ~lt_small<W>(c, 'a') & ~lt_small<W>('z', c);
        const W digit = ~lt_small<W>(c, '0') & ~lt_small<W>('9', c);
        const W s62 = lt_small<W>(c ^ W(t.c62), 1), s63 = lt_small<W>(c ^ W(t.c63), 1);
        const W valid = upper | lower | digit | s62 | s63;
        a[i] = (valid & 0x80) | (upper & (c - 'A')) | (lower & (c - 'a' + 26)) |
               (digit & (c - '0' + 52)) | (s62 & 62) | (s63 & 63);
    }
}

// All ones when the word is an alphabet character whose displacement has
// bit k set: it moves 2^k places down in stage k.
template <typename W>
inline W moves(W x, unsigned k)
{
    return W(0) - ((x >> 7) & (x >> (8 + k)) & 1);
}

// Stage k of the compaction, from src into dst: slot j takes the character
// arriving from j + step, else keeps its own unless it leaves. Every read
// is from src, so the loop runs in any order (and vectorises).
template <typename W>
TARN_VECTORISE void compact_stage(W* __restrict dst, const W* __restrict src, size_t len,
                                  size_t step, unsigned k)
{
    size_t j = 0;
    for (; j + step < len; j++) {
        const W in = moves(src[j + step], k);
        dst[j] = (src[j + step] & in) | (src[j] & ~moves(src[j], k) & ~in);
    }
    for (; j < len; j++)
        dst[j] = src[j] & ~moves(src[j], k);
}

// The lenient decoder over words of type W: one word per character, the
// displacement (characters skipped before it) above bit 8, bit 7 set for an
// alphabet character, the value below. An order-preserving compaction then
// moves each alphabet character down by its displacement, one bit of it per
// stage. Displacements never decrease along the text, so no two characters
// meet, and a slot is always vacated or empty when a character moves into it.
template <typename W>
size_t decode_lenient(const char* str, size_t len, uint32_t flags, uint8_t* out)
{
    const size_t cap = codec_base64_decoded_size_max(len);
    W* a = nullptr;
    if (len <= SIZE_MAX / (2 * sizeof(W)))
        a = static_cast<W*>(malloc(2 * len * sizeof(W)));
    if (a == nullptr) {
        errno = ENOMEM;
        return 0;
    }
    W* b = a + len;
    classify(a, str, len, tail_of(flags));
    W skipped = 0;
    for (size_t i = 0; i < len; i++) {
        const W x = a[i];
        a[i] = x | W(skipped << 8);
        skipped += ((x >> 7) & 1) ^ 1;
    }
    W* src = a;
    W* dst = b;
    for (size_t step = 1, k = 0; step < len; step <<= 1, k++) {
        compact_stage(dst, src, len, step, unsigned(k));
        W* x = src;
        src = dst;
        dst = x;
    }
    // The compacted values, one byte each, over the other buffer.
    uint8_t* s = reinterpret_cast<uint8_t*>(dst);
    for (size_t i = 0; i < len; i++)
        s[i] = uint8_t(src[i] & 0x3F);
    const size_t produced = emit_bytes(s, len, uint64_t(len) - skipped, out, cap);
    mem_wipe(a, 2 * len * sizeof(W));
    free(a);
    return produced;
}

}  // namespace

size_t codec_base64_decode_lenient_ct(const char* str, size_t len, uint32_t flags,
                                      uint8_t* out) noexcept
{
    if (len == 0)
        return 0;
    // Displacements below 2^24 fit a 32-bit word beside the value byte.
    if (len < (size_t(1) << 24))
        return decode_lenient<uint32_t>(str, len, flags, out);
    return decode_lenient<uint64_t>(str, len, flags, out);
}

size_t codec_base64_decode_lenient_ct_wide(const char* str, size_t len, uint32_t flags,
                                           uint8_t* out) noexcept
{
    return len == 0 ? 0 : decode_lenient<uint64_t>(str, len, flags, out);
}

size_t codec_base64_decode_strict_ct(const char* str, size_t len, uint32_t flags, uint8_t* out,
                                     const char** errpos) noexcept
{
    const size_t cap = codec_base64_decoded_size_max(len);
    *errpos = nullptr;
    const tail_chars t = tail_of(flags);

    // Padding: with CODEC_BASE64_PAD and len > 2, a trailing run of '=' must
    // be 1 or 2 long and end a multiple of 4 characters; it is then dropped.
    uint64_t run = 0;
    if ((flags & CODEC_BASE64_PAD) && len > 2) {
        uint64_t still = ~uint64_t(0);
        for (size_t i = len; i-- > 0;) {
            still &= ct_mask_eq_u64(uint8_t(str[i]), '=');
            run += still & 1;
        }
    }
    const uint64_t has_run = ct_mask_nonzero_u64(run);
    const uint64_t bad_run =
        has_run & (ct_mask_lt_u64(2, run) | ct_mask_nonzero_u64(uint64_t(len) & 3));
    const uint64_t data_len = uint64_t(len) - (has_run & ~bad_run & run);
    const uint64_t bad_length = ~bad_run & ct_mask_eq_u64(data_len & 3, 1);

    // The first character outside the alphabet within the data, else data_len.
    uint8_t* s = static_cast<uint8_t*>(malloc(len ? len : 1));
    if (s == nullptr) {
        errno = ENOMEM;
        return 0;
    }
    uint64_t first_bad = data_len, seen = 0;
    for (size_t i = 0; i < len; i++) {
        uint32_t valid;
        s[i] = uint8_t(sextet(uint8_t(str[i]), t, &valid));
        const uint64_t in_data = ct_mask_lt_u64(i, data_len);
        const uint64_t hit = in_data & ~uint64_t(ct_mask_u64(valid & 1)) & ~seen;
        first_bad = ct_select_u64(hit, i, first_bad);
        seen |= hit;
    }
    const uint64_t early = bad_run | bad_length;
    // Decoded: the characters before the first bad one; nothing after an
    // early (padding or length) refusal.
    const uint64_t count = ~early & first_bad;
    const size_t produced = emit_bytes(s, len, count, out, cap);
    mem_wipe(s, len);
    free(s);

    const uint64_t error = early | seen;
    const uint64_t at = ct_select_u64(bad_run, uint64_t(len) - run,
                                      ct_select_u64(bad_length, data_len - 1, first_bad));
    // Whether and where it failed is the caller's public decision.
    *errpos = reinterpret_cast<const char*>(
        ct_select_u64(error, reinterpret_cast<uint64_t>(str + at), 0));
    return produced;
}
