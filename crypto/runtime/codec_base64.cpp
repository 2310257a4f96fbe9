// Base64 codec in four alphabets.
#include "crypto/runtime/codec.h"
#include "crypto/runtime/internal.h"

#include <string.h>

#include <bit>

namespace {

// Encodes bytes as base64 text and decodes it back, driven by lookup tables built at compile time
// for four alphabets. The flag word picks an index that selects both the alphabet string and its
// tables, and the core entry points take an alphabet or decode table from the caller instead.
// Encoding runs through one routine that handles whole 3-byte groups and then the 1 or 2 bytes
// left. Decoding has three loops: unchecked, skipping and strict. The allocating forms compute a
// capacity first, decode or encode into a new buffer, and where the result may be shorter hand it
// to codec_buf_finish for trimming.
constexpr const char* alphabets[4] = {
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/",
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_",
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789.-",
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_:",
};

// Decode values: 0-63 data, 64 '=', 65 any other byte, 66 NUL.
constexpr uint8_t pad_value = 64;

// The tables of one alphabet. Each alphabet's are an object of their own, so
// a link can place the ones a short run uses beside its other constants.
struct base64_tables {
    // The three non-data values, 64 to 66, all have bit 6 set and data values never do, so one
    // comparison with 64 tells them apart, even on several values ORed together.
    uint8_t decode[256];
    // Two characters per 12 input bits, first in the low byte, so that a
    // little-endian 16-bit store writes them in order.
    uint16_t pair[4096];
};

constexpr base64_tables make_tables(const char* alphabet)
{
    base64_tables t{};
    for (int c = 0; c < 256; c++)
        t.decode[c] = c == 0 ? 66 : c == '=' ? pad_value : 65;
    // Runs after the loop above, overwriting the "any other byte" default for the 64 characters of
    // the alphabet.
    for (int v = 0; v < 64; v++)
        t.decode[uint8_t(alphabet[v])] = uint8_t(v);
    for (int v = 0; v < 4096; v++)
        t.pair[v] = uint16_t(uint8_t(alphabet[v >> 6]) | uint8_t(alphabet[v & 63]) << 8);
    return t;
}
constexpr base64_tables std_tables = make_tables(alphabets[0]);
constexpr base64_tables url_tables = make_tables(alphabets[1]);
constexpr base64_tables dot_dash_tables = make_tables(alphabets[2]);
constexpr base64_tables underscore_colon_tables = make_tables(alphabets[3]);
// Same order as alphabets and as the results of alphabet_index; the three must change together.
constexpr const base64_tables* tables[4] = {&std_tables, &url_tables, &dot_dash_tables,
                                            &underscore_colon_tables};
// The pair entries hold the first character in the low byte, so a big-endian store would swap each
// pair of characters.
static_assert(std::endian::native == std::endian::little);

int alphabet_index(uint32_t flags)
{
    // The mask takes in bit 14 as well, so 0x5000 is not read as the URL alphabet but falls to the
    // standard one.
    switch (flags & 0x7000) {
    case CODEC_BASE64_URL: return 1;
    case CODEC_BASE64_DOT_DASH: return 2;
    case CODEC_BASE64_UNDERSCORE_COLON: return 3;
    default: return 0;
    }
}

// The encoded length must be countable in 32 bits.
constexpr size_t max_encoded = 0xFFFFFFFFu;

// Full groups through the pair table, or character by character for an
// alphabet of the caller's without one.
size_t encode_groups(const char* alphabet, const uint16_t* pair, const uint8_t* p, size_t groups,
                     char* out) noexcept
{
    for (size_t g = 0; g < groups; g++, p += 3, out += 4) {
        // The bytes 4D 61 6E give v = 0x4D616E. Its halves 0x4D6 and 0x16E index the pair table
        // and yield "TW" and "Fu".
        uint32_t v = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        if (pair != nullptr) {
            uint16_t hi = pair[v >> 12], lo = pair[v & 4095];
            memcpy(out, &hi, 2);
            memcpy(out + 2, &lo, 2);
        } else {
            for (int k = 0; k < 4; k++)
                out[k] = alphabet[v >> (18 - 6 * k) & 63];
        }
    }
    return 4 * groups;
}

// Writes no NUL and checks no length; out must already have room for the whole encoding. Returns
// the number of characters written, '=' included.
size_t encode(const char* alphabet, const uint16_t* pair, const uint8_t* p, size_t n, bool padded,
              char* out) noexcept
{
    size_t groups = n / 3;
    char* o = out + encode_groups(alphabet, pair, p, groups, out);
    p += 3 * groups;
    // The last sextet is filled up with zero bits. A single byte 0x4D gives 19 and 1 << 4 = 16, so
    // "TQ", and "TQ==" when padded.
    switch (n % 3) {
    case 1:
        *o++ = alphabet[p[0] >> 2];
        *o++ = alphabet[(p[0] & 3) << 4];
        if (padded) {
            *o++ = '=';
            *o++ = '=';
        }
        break;
    case 2:
        *o++ = alphabet[p[0] >> 2];
        *o++ = alphabet[(p[0] & 3) << 4 | p[1] >> 4];
        *o++ = alphabet[(p[1] & 15) << 2];
        if (padded)
            *o++ = '=';
        break;
    }
    return size_t(o - out);
}

// The pair table of one of our alphabets, else null.
const uint16_t* pair_for(const char* alphabet)
{
    // Compares addresses, not characters. An alphabet held elsewhere with the same characters may
    // miss the table, which costs speed but gives the same text.
    for (int a = 0; a < 4; a++)
        if (alphabet == alphabets[a])
            return tables[a]->pair;
    return nullptr;
}

// Length of str without up to two trailing '=' (only when len >= 3).
size_t strip_padding(const char* str, size_t len)
{
    // With at least 3 characters, removing two still leaves one, so str[len - 1] stays inside the
    // text.
    if (len >= 3)
        for (int k = 0; k < 2 && str[len - 1] == '='; k++)
            len--;
    return len;
}

// Four characters of data into three bytes at o; false, writing nothing,
// when one of them carries no data.
bool decode_group(const uint8_t* t, const char* s, uint8_t* o) noexcept
{
    unsigned a = t[uint8_t(s[0])], b = t[uint8_t(s[1])];
    unsigned c = t[uint8_t(s[2])], d = t[uint8_t(s[3])];
    // One test covers all four characters, because any non-data value brings bit 6 into the OR.
    if ((a | b | c | d) >= 64)
        return false;
    uint32_t v = a << 18 | b << 12 | c << 6 | d;
    o[0] = uint8_t(v >> 16);
    o[1] = uint8_t(v >> 8);
    o[2] = uint8_t(v);
    return true;
}

size_t decode_lenient(const uint8_t* t, const char* str, size_t len, uint8_t* out) noexcept
{
    uint8_t* o = out;
    uint32_t acc = 0;
    int count = 0;
    size_t i = 0;
    // The short path is open only between groups. With characters pending in acc, a whole group
    // would be written ahead of them. When it fails nothing has been written, and the step below
    // consumes a single character before it is tried again.
    while (i < len) {
        // Whole groups of alphabet characters take the short path.
        if (count == 0 && len - i >= 4 && decode_group(t, str + i, o)) {
            o += 3;
            i += 4;
            continue;
        }
        unsigned v = t[uint8_t(str[i++])];
        if (v >= 64)
            continue;
        acc = acc << 6 | v;
        if (++count == 4) {
            o[0] = uint8_t(acc >> 16);
            o[1] = uint8_t(acc >> 8);
            o[2] = uint8_t(acc);
            o += 3;
            acc = 0;
            count = 0;
        }
    }
    // Two characters hold 12 bits, one byte and 4 spare bits; three hold 18, two bytes and 2 spare
    // bits. The spare bits are dropped unchecked, and a single leftover character gives nothing.
    if (count == 2) {
        *o++ = uint8_t(acc >> 4);
    } else if (count == 3) {
        *o++ = uint8_t(acc >> 10);
        *o++ = uint8_t(acc >> 2);
    }
    return size_t(o - out);
}

// Strict length and padding rules; returns the length to decode, or sets
// *errpos.
size_t strict_length(const char* str, size_t len, uint32_t flags, const char** errpos) noexcept
{
    if ((flags & CODEC_BASE64_PAD) && len > 2 && str[len - 1] == '=') {
        size_t run = 1;
        // The bound on run keeps the scan inside a text made only of '='. "====" gives a run of 4
        // and is reported at its first character.
        while (run < len && str[len - 1 - run] == '=')
            run++;
        if (run > 2 || len % 4 != 0) {
            *errpos = str + len - run;
            return 0;
        }
        len -= run;
    }
    // Checked on the length without padding: one character beyond whole groups carries 6 bits, too
    // few for a byte.
    if (len % 4 == 1) {
        *errpos = str + len - 1;
        return 0;
    }
    return len;
}

// Decodes up to the first character without data; returns the bytes
// completed before it.
size_t decode_strict(const uint8_t* t, const char* str, size_t len, uint8_t* out,
                     const char** errpos) noexcept
{
    uint8_t* o = out;
    size_t i = 0;
    // A group that fails writes nothing and leaves i at its start, so the loop below finds the
    // exact offending character.
    for (; len - i >= 4 && decode_group(t, str + i, o); i += 4)
        o += 3;
    // The last (partial or offending) group, one character at a time.
    uint32_t acc = 0;
    int count = 0;
    for (; i < len; i++) {
        unsigned v = t[uint8_t(str[i])];
        if (v >= 64) {
            *errpos = str + i;
            break;
        }
        acc = acc << 6 | v;
        count++;
    }
    // Also reached after an error, so bytes completed before the bad character count. In
    // "TWFuTQ!x" the second group stops at '!' with acc = 19 << 6 | 16 = 1232; 1232 >> 4 is 0x4D,
    // and the result is 4 bytes with *errpos at offset 6.
    if (count >= 2)
        *o++ = uint8_t(acc >> (count == 2 ? 4 : count == 3 ? 10 : 16));
    if (count >= 3)
        *o++ = uint8_t(acc >> (count == 3 ? 2 : 8));
    if (count == 4)
        *o++ = uint8_t(acc);
    return size_t(o - out);
}

}  // namespace

// alphabet must have 64 characters. No NUL is added and the 32-bit length limit is not applied
// here.
size_t codec_base64_encode_core(const char* alphabet, const void* data, size_t n,
                                char* out) noexcept
{
    return encode(alphabet, pair_for(alphabet), static_cast<const uint8_t*>(data), n, false, out);
}

size_t codec_base64_encode_core_padded(const char* alphabet, const void* data, size_t n,
                                       char* out) noexcept
{
    return encode(alphabet, pair_for(alphabet), static_cast<const uint8_t*>(data), n, true, out);
}

// table must cover all 256 byte values. Its entries are not checked: one above 63 spills into
// neighbouring bits and spoils the output bytes, but the number of bytes written depends on len
// alone.
size_t codec_base64_decode_core(const uint8_t* table, const char* str, size_t len,
                                uint8_t* out) noexcept
{
    uint8_t* o = out;
    size_t i = 0;
    for (; len - i >= 4; i += 4, o += 3) {
        uint32_t v = uint32_t(table[uint8_t(str[i])]) << 18 | uint32_t(table[uint8_t(str[i + 1])]) << 12 |
                     uint32_t(table[uint8_t(str[i + 2])]) << 6 | table[uint8_t(str[i + 3])];
        o[0] = uint8_t(v >> 16);
        o[1] = uint8_t(v >> 8);
        o[2] = uint8_t(v);
    }
    // Two characters left give one byte and three give two; a single one is ignored.
    size_t rest = len - i;
    if (rest >= 2) {
        uint32_t v = uint32_t(table[uint8_t(str[i])]) << 18 | uint32_t(table[uint8_t(str[i + 1])]) << 12;
        if (rest == 3)
            v |= uint32_t(table[uint8_t(str[i + 2])]) << 6;
        *o++ = uint8_t(v >> 16);
        if (rest == 3)
            *o++ = uint8_t(v >> 8);
    }
    return size_t(o - out);
}

// One extra character for each started group of three: 4 bytes give 4 + 2 = 6.
size_t codec_base64_encoded_size_unpadded(size_t n) noexcept { return n + (n + 2) / 3; }

size_t codec_base64_encoded_size(size_t n) noexcept { return (n + 2) / 3 * 4; }

size_t codec_base64_decoded_size_max(size_t c) noexcept
{
    // Lengths 2, 3 and 4 give 1, 2 and 3 bytes, and 5 still gives 3. Zero is handled apart because
    // c - 1 would wrap.
    return c == 0 ? 0 : (c - 1) - (c - 1) / 4;
}

size_t codec_base64_decoded_size(const char* str, size_t len) noexcept
{
    return codec_base64_decoded_size_max(strip_padding(str, len));
}

size_t codec_base64_decoded_size_lenient(const char* str, size_t len, uint32_t flags) noexcept
{
    const uint8_t* t = tables[alphabet_index(flags)]->decode;
    size_t count = 0;
    for (size_t i = 0; i < len; i++)
        count += t[uint8_t(str[i])] < 64;
    return codec_base64_decoded_size_max(count);
}

size_t codec_base64_encode(const void* data, size_t n, uint32_t flags, char* out) noexcept
{
    bool padded = flags & CODEC_BASE64_PAD;
    size_t len = padded ? codec_base64_encoded_size(n) : codec_base64_encoded_size_unpadded(n);
    // Must come before encode, which writes without any limit of its own.
    if (len > max_encoded)
        return 0;
    int a = alphabet_index(flags);
    encode(alphabets[a], tables[a]->pair, static_cast<const uint8_t*>(data), n, padded, out);
    // The NUL goes one past the returned length, so out needs a byte more than the sizing function
    // reports. For n = 0 it is the only byte written.
    if (flags & CODEC_NUL_TERMINATE)
        out[len] = 0;
    return len;
}

byte_buffer* codec_base64_encode_alloc(const void* data, size_t n, uint32_t flags) noexcept
{
    bool padded = flags & CODEC_BASE64_PAD;
    size_t len = padded ? codec_base64_encoded_size(n) : codec_base64_encoded_size_unpadded(n);
    if (n == 0 || len > max_encoded)
        return nullptr;
    // The text buffer sets its own NUL, so CODEC_NUL_TERMINATE is not looked at here.
    byte_buffer* buf = buf_text_new(len);
    if (buf != nullptr) {
        int a = alphabet_index(flags);
        encode(alphabets[a], tables[a]->pair, static_cast<const uint8_t*>(data), n, padded,
               reinterpret_cast<char*>(buf->data));
    }
    return buf;
}

size_t codec_base64_decode(const char* str, size_t len, uint32_t flags, uint8_t* out) noexcept
{
    // Tests the length as given, before any '=' is dropped.
    if (len % 4 == 1)
        return 0;
    return codec_base64_decode_core(tables[alphabet_index(flags)]->decode, str,
                                    strip_padding(str, len), out);
}

byte_buffer* codec_base64_decode_alloc(const char* str, size_t len, uint32_t flags) noexcept
{
    // Repeats the length rule of codec_base64_decode, so n is exactly what that call writes and
    // the buffer needs no trimming.
    size_t n = len % 4 == 1 ? 0 : codec_base64_decoded_size(str, len);
    if (n == 0)
        return nullptr;
    byte_buffer* buf = buf_new(n);
    if (buf != nullptr)
        (void)codec_base64_decode(str, len, flags, buf->data);
    return buf;
}

size_t codec_base64_decode_lenient(const char* str, size_t len, uint32_t flags,
                                   uint8_t* out) noexcept
{
    return decode_lenient(tables[alphabet_index(flags)]->decode, str, len, out);
}

byte_buffer* codec_base64_decode_lenient_alloc(const char* str, size_t len, uint32_t flags) noexcept
{
    // Short texts are sized without a counting pass.
    size_t cap = len <= 1024 ? codec_base64_decoded_size(str, len)
                             : codec_base64_decoded_size_lenient(str, len, flags);
    // Either capacity is an upper bound, since skipped characters only lower the byte count;
    // codec_buf_finish then trims the buffer, or releases it when nothing was decoded.
    if (cap == 0)
        return nullptr;
    byte_buffer* buf = buf_new(cap);
    if (buf == nullptr)
        return nullptr;
    size_t n = decode_lenient(tables[alphabet_index(flags)]->decode, str, len, buf->data);
    return codec_buf_finish(buf, n);
}

size_t codec_base64_decode_strict(const char* str, size_t len, uint32_t flags, uint8_t* out,
                                  const char** errpos) noexcept
{
    *errpos = nullptr;
    len = strict_length(str, len, flags, errpos);
    // The error is told by *errpos, not by the length, because 0 is also the valid length of an
    // empty text.
    if (*errpos != nullptr)
        return 0;
    return decode_strict(tables[alphabet_index(flags)]->decode, str, len, out, errpos);
}

byte_buffer* codec_base64_decode_strict_alloc(const char* str, size_t len, uint32_t flags,
                                              const char** errpos) noexcept
{
    *errpos = nullptr;
    len = strict_length(str, len, flags, errpos);
    size_t cap = codec_base64_decoded_size_max(len);
    if (*errpos != nullptr || cap == 0)
        return nullptr;
    byte_buffer* buf = buf_new(cap);
    if (buf == nullptr)
        return nullptr;
    size_t n = decode_strict(tables[alphabet_index(flags)]->decode, str, len, buf->data, errpos);
    // The buffer may already hold bytes decoded before the bad character; buf_free zeroes them
    // before release.
    if (*errpos != nullptr) {
        buf_free(buf);
        return nullptr;
    }
    // An accepted text decodes to exactly cap bytes, so the buffer comes back without a resize.
    return codec_buf_finish(buf, n);
}
