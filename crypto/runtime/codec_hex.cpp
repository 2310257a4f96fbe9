// Hexadecimal codec.
#include "crypto/runtime/codec.h"
#include "crypto/runtime/internal.h"

namespace {

// Converts bytes to hexadecimal text and back through lookup tables built at compile time. The
// flags pick the digit case when encoding and the table of accepted digits when decoding. The
// plain decoder checks only that the length is even, the lenient one skips characters outside its
// table, and the strict one stops at the first and reports its position. The allocating variants
// work out a capacity first, then run the same loops into a new buffer.
constexpr char upper_digits[] = "0123456789ABCDEF";
constexpr char lower_digits[] = "0123456789abcdef";

// Decode tables per case rule: a digit maps to 0-15, NUL to 18, anything
// else to 17; 16 or more carries no data.
enum hex_case { either_case, upper_only, lower_only };

// The hex_case enumerators are the row indexes of rule, so their order and number must match its
// first dimension.
struct hex_tables {
    uint8_t rule[3][256];
    uint8_t value[256];  // codec_hex_digit_value: either case, 255 otherwise
};

constexpr hex_tables make_tables()
{
    hex_tables t{};
    for (int c = 0; c < 256; c++) {
        uint8_t d = 17, u = 17, l = 17;
        if (c >= '0' && c <= '9')
            d = u = l = uint8_t(c - '0');
        else if (c >= 'A' && c <= 'F')
            d = u = uint8_t(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f')
            d = l = uint8_t(c - 'a' + 10);
        else if (c == 0)
            d = u = l = 18;
        t.rule[either_case][c] = d;
        t.rule[upper_only][c] = u;
        t.rule[lower_only][c] = l;
        t.value[c] = d < 16 ? d : 255;
    }
    return t;
}
constexpr hex_tables tables = make_tables();

// Any setting of the two masked bits other than the two named cases accepts both letter cases.
const uint8_t* table_for(uint32_t flags)
{
    switch (flags & 0x3000) {
    case CODEC_HEX_LOWER: return tables.rule[lower_only];
    case CODEC_HEX_UPPER_ONLY: return tables.rule[upper_only];
    default: return tables.rule[either_case];
    }
}

// 2n must fit in 32 bits.
constexpr size_t max_encode = 0x80000000u;

// Writes exactly 2n characters, high nibble first, and no terminator: 0x4F becomes '4' then 'F'.
void encode(const uint8_t* p, size_t n, const char* digits, char* out) noexcept
{
    for (size_t i = 0; i < n; i++) {
        out[2 * i] = digits[p[i] >> 4];
        out[2 * i + 1] = digits[p[i] & 15];
    }
}

const char* digits_for(uint32_t flags)
{
    return (flags & 0x3000) == CODEC_HEX_LOWER ? lower_digits : upper_digits;
}

// Digits pair up across skipped characters, so "4-1 4" gives the single byte 0x41 and the unpaired
// last 4 is dropped.
size_t decode_lenient(const uint8_t* t, const char* str, size_t len, uint8_t* out) noexcept
{
    size_t n = 0;
    unsigned high = 0;
    bool have_high = false;
    for (size_t i = 0; i < len; i++) {
        unsigned v = t[uint8_t(str[i])];
        if (v >= 16)
            continue;
        if (have_high)
            out[n++] = uint8_t(high << 4 | v);
        else
            high = v;
        // Reached only for digits, because the continue above leaves a pending high nibble in
        // place.
        have_high = !have_high;
    }
    return n;
}

// Decodes complete pairs up to the first character outside the table.
size_t decode_strict(const uint8_t* t, const char* str, size_t len, uint8_t* out,
                     const char** errpos) noexcept
{
    // Rounds down, so a lone last character would go unseen; both callers refuse odd lengths
    // first.
    size_t n = len / 2;
    for (size_t i = 0; i < n; i++) {
        unsigned hi = t[uint8_t(str[2 * i])];
        unsigned lo = t[uint8_t(str[2 * i + 1])];
        // Digits use only the low four bits while 17 and 18 both have bit 4 set, so one test
        // covers the pair: 5 | 17 is 21.
        if ((hi | lo) >= 16) {
            *errpos = hi >= 16 ? &str[2 * i] : &str[2 * i + 1];
            // The count of bytes already written: "41G0" returns 1 with *errpos at the 'G'.
            return i;
        }
        out[i] = uint8_t(hi << 4 | lo);
    }
    return n;
}

}  // namespace

size_t codec_hex_decoded_size_max(size_t d) noexcept { return d / 2; }

size_t codec_hex_decoded_size(const char* str, size_t len) noexcept
{
    (void)str;
    return len / 2;
}

// Uses the same table as the lenient decoder, so the result is exactly the number of bytes it
// writes.
size_t codec_hex_decoded_size_lenient(const char* str, size_t len, uint32_t flags) noexcept
{
    const uint8_t* t = table_for(flags);
    size_t count = 0;
    for (size_t i = 0; i < len; i++)
        count += t[uint8_t(str[i])] < 16;
    return count / 2;
}

size_t codec_hex_encode(const void* data, size_t n, uint32_t flags, char* out) noexcept
{
    // The largest accepted n, 0x7FFFFFFF, gives 0xFFFFFFFE characters. A refusal returns before
    // the terminator is written, leaving out untouched.
    if (n >= max_encode)
        return 0;
    encode(static_cast<const uint8_t*>(data), n, digits_for(flags), out);
    if (flags & CODEC_NUL_TERMINATE)
        out[2 * n] = 0;
    return 2 * n;
}

byte_buffer* codec_hex_encode_alloc(const void* data, size_t n, uint32_t flags) noexcept
{
    if (n == 0 || n >= max_encode)
        return nullptr;
    byte_buffer* buf = buf_text_new(2 * n);
    if (buf != nullptr)
        encode(static_cast<const uint8_t*>(data), n, digits_for(flags),
               reinterpret_cast<char*>(buf->data));
    return buf;
}

size_t codec_hex_decode(const char* str, size_t len, uint32_t flags, uint8_t* out) noexcept
{
    if (len & 1)
        return 0;
    const uint8_t* t = table_for(flags);
    // Characters are not checked here: two outside the table give 17 << 4 | 17 = 0x111, stored as
    // 0x11.
    for (size_t i = 0; i < len / 2; i++)
        out[i] = uint8_t(t[uint8_t(str[2 * i])] << 4 | t[uint8_t(str[2 * i + 1])]);
    return len / 2;
}

byte_buffer* codec_hex_decode_alloc(const char* str, size_t len, uint32_t flags) noexcept
{
    if (len == 0 || (len & 1))
        return nullptr;
    byte_buffer* buf = buf_new(len / 2);
    if (buf != nullptr)
        (void)codec_hex_decode(str, len, flags, buf->data);
    return buf;
}

size_t codec_hex_decode_lenient(const char* str, size_t len, uint32_t flags, uint8_t* out) noexcept
{
    return decode_lenient(table_for(flags), str, len, out);
}

byte_buffer* codec_hex_decode_lenient_alloc(const char* str, size_t len, uint32_t flags) noexcept
{
    // Short texts are sized without a counting pass.
    size_t cap = len <= 1024 ? len / 2 : codec_hex_decoded_size_lenient(str, len, flags);
    if (cap == 0)
        return nullptr;
    byte_buffer* buf = buf_new(cap);
    if (buf == nullptr)
        return nullptr;
    // The count can be below cap for a short text with separators: "41 42 43" reserves 4 bytes and
    // yields 3.
    return codec_buf_finish(buf, decode_lenient(table_for(flags), str, len, buf->data));
}

size_t codec_hex_decode_strict(const char* str, size_t len, uint32_t flags, uint8_t* out,
                               const char** errpos) noexcept
{
    *errpos = nullptr;
    // An odd length is reported at the last character before any other is examined, even if an
    // earlier one is bad.
    if (len & 1) {
        *errpos = str + len - 1;
        return 0;
    }
    return decode_strict(table_for(flags), str, len, out, errpos);
}

byte_buffer* codec_hex_decode_strict_alloc(const char* str, size_t len, uint32_t flags,
                                           const char** errpos) noexcept
{
    *errpos = nullptr;
    if (len & 1) {
        *errpos = str + len - 1;
        return nullptr;
    }
    // Empty text gives null with *errpos null, as does a failed allocation, so a null result alone
    // does not mean malformed text.
    if (len == 0)
        return nullptr;
    byte_buffer* buf = buf_new(len / 2);
    if (buf == nullptr)
        return nullptr;
    size_t n = decode_strict(table_for(flags), str, len, buf->data, errpos);
    // Bytes decoded before the error are discarded here, whereas the buffer-writing variant leaves
    // them in out and returns their count.
    if (*errpos != nullptr) {
        buf_free(buf);
        return nullptr;
    }
    return codec_buf_finish(buf, n);
}

// Applies no size limit; out must hold 2n + 1 characters.
void codec_hex_encode_upper_cstr(char* out, const void* data, size_t n) noexcept
{
    encode(static_cast<const uint8_t*>(data), n, upper_digits, out);
    out[2 * n] = 0;
}

void codec_hex_encode_lower_cstr(char* out, const void* data, size_t n) noexcept
{
    encode(static_cast<const uint8_t*>(data), n, lower_digits, out);
    out[2 * n] = 0;
}

// v must be below 16, as it is used as an index without masking.
char codec_hex_digit_upper(unsigned v) noexcept { return upper_digits[v]; }

// The cast keeps characters above 127 from becoming negative indexes where char is signed.
uint8_t codec_hex_digit_value(char c) noexcept { return tables.value[uint8_t(c)]; }
