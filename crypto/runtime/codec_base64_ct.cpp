// Base64 decoding in constant time, for secret text (PEM private keys): the
// lenient and strict decoders' decisions and output, with no branch, table
// index or address that depends on a character. Only the length leaks.
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/codec.h"
#include "crypto/runtime/ct.h"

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

}  // namespace

size_t codec_base64_decode_lenient_ct(const char* str, size_t len, uint32_t flags,
                                      uint8_t* out) noexcept
{
    const size_t cap = codec_base64_decoded_size_max(len);
    if (len == 0)
        return 0;
    // One word per character: the displacement (characters skipped before
    // it) above bit 8, bit 7 set for an alphabet character, the value below.
    uint64_t* w = static_cast<uint64_t*>(malloc(len * sizeof(uint64_t)));
    if (w == nullptr) {
        errno = ENOMEM;
        return 0;
    }
    const tail_chars t = tail_of(flags);
    uint64_t skipped = 0;
    for (size_t i = 0; i < len; i++) {
        uint32_t valid;
        const uint32_t v = sextet(uint8_t(str[i]), t, &valid);
        w[i] = skipped << 8 | (valid & 0x80) | v;
        skipped += ~valid & 1;
    }
    // Order-preserving compaction: stage k moves each alphabet character
    // whose displacement has bit k set 2^k places down. Displacements never
    // decrease along the text, so no two characters meet, and a slot is
    // always vacated or empty when a character moves into it.
    for (size_t step = 1, k = 0; step < len; step <<= 1, k++) {
        for (size_t i = step; i < len; i++) {
            const uint64_t move = ct_mask_u64((w[i] >> 7) & (w[i] >> (8 + k)) & 1);
            w[i - step] = ct_select_u64(move, w[i], w[i - step]);
            w[i] &= ~move;
        }
    }
    // The compacted values, one byte each, over the same words.
    uint8_t* s = reinterpret_cast<uint8_t*>(w);
    for (size_t i = 0; i < len; i++)
        s[i] = uint8_t(w[i] & 0x3F);
    const size_t produced = emit_bytes(s, len, uint64_t(len) - skipped, out, cap);
    mem_wipe(w, len * sizeof(uint64_t));
    free(w);
    return produced;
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
