// Decimal codec: a byte string read as one big-endian unsigned number.
#include "crypto/runtime/codec.h"
#include "crypto/runtime/internal.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

namespace {

constexpr size_t max_bytes = 0x2000000;
constexpr size_t max_digits = 0x20000000;
// Digits per byte and bytes per digit: log10(256) and log256(10).
constexpr double digits_per_byte = 2.40823996531184914;
constexpr double bytes_per_digit = 0.41524101186092033;

// Digits are converted 16 at a time: a 64-bit accumulator holds
// 255 * 10^16 + carry, and rem * 256 + byte for rem < 10^16.
constexpr int chunk_digits = 16;
constexpr uint64_t chunk_base = 10000000000000000ull;

enum class strength { plain, lenient, strict };

bool is_nonzero_digit(char c) { return c >= '1' && c <= '9'; }

// Writes the decimal digits of the m-byte number num (no leading zero byte;
// destroyed) right-aligned below out + room. Returns the digit count, or 0 if
// they would not fit in room.
size_t to_digits(uint8_t* num, size_t m, char* out, size_t room) noexcept
{
    char* pos = out + room;
    while (m != 0) {
        uint64_t rem = 0;
        for (size_t i = 0; i < m; i++) {
            uint64_t cur = rem << 8 | num[i];
            num[i] = uint8_t(cur / chunk_base);
            rem = cur % chunk_base;
        }
        while (m != 0 && num[0] == 0) {
            num++;
            m--;
        }
        // Full chunks below the most significant one keep their zeros.
        int k = chunk_digits;
        if (m == 0) {
            k = 0;
            for (uint64_t r = rem; r != 0; r /= 10)
                k++;
        }
        if (size_t(pos - out) < size_t(k))
            return 0;
        for (int j = 0; j < k; j++) {
            *--pos = char('0' + rem % 10);
            rem /= 10;
        }
    }
    size_t digits = size_t(out + room - pos);
    memmove(out, pos, digits);
    return digits;
}

// The digits of data without its leading zero bytes, into out (room bytes).
size_t encode_digits(const uint8_t* data, size_t n, char* out, size_t room) noexcept
{
    while (n != 0 && *data == 0) {
        data++;
        n--;
    }
    if (n == 0)
        return 0;
    uint8_t* num = static_cast<uint8_t*>(malloc(n));
    if (num == nullptr)
        return 0;
    memcpy(num, data, n);
    size_t digits = to_digits(num, n, out, room);
    mem_wipe(num, n);
    free(num);
    return digits;
}

// Multiplies the number held right-aligned in out[cap - *used, cap) by mul and
// adds add. A carry beyond cap bytes (only for non-digit input to the plain
// decoder) is dropped, so nothing is written outside out.
void fold(uint8_t* out, size_t cap, size_t* used, uint64_t mul, uint64_t add) noexcept
{
    uint64_t carry = add;
    size_t i = cap;
    for (size_t k = 0; k < *used; k++) {
        i--;
        uint64_t cur = out[i] * mul + carry;
        out[i] = uint8_t(cur);
        carry = cur >> 8;
    }
    while (carry != 0 && *used < cap) {
        out[--i] = uint8_t(carry);
        carry >>= 8;
        ++*used;
    }
}

uint64_t power_of_ten(int k)
{
    uint64_t p = 1;
    while (k-- > 0)
        p *= 10;
    return p;
}

// Leading '0's skipped: the significant part of the text.
const char* skip_zeros(const char* s, const char* end)
{
    while (s != end && *s == '0')
        s++;
    return s;
}

// Decodes into out, sized cap bytes (cleared here), from the first digit
// 1-9 on (plain: from s on). Returns the significant byte count, 0 for zero
// or after a strict error.
size_t decode(const char* s, const char* end, uint8_t* out, size_t cap, strength how,
              const char** errpos) noexcept
{
    memset(out, 0, cap);
    if (how != strength::plain)
        while (s != end && !is_nonzero_digit(*s))
            s++;
    size_t used = 0;
    uint64_t chunk = 0;
    int k = 0;
    for (; s != end; s++) {
        unsigned v = uint8_t(*s - '0');
        if (v > 9 && how != strength::plain) {
            if (how == strength::strict && errpos != nullptr) {
                *errpos = s;
                return 0;
            }
            continue;
        }
        chunk = chunk * 10 + v;
        if (++k == chunk_digits) {
            fold(out, cap, &used, chunk_base, chunk);
            chunk = 0;
            k = 0;
        }
    }
    if (k != 0)
        fold(out, cap, &used, power_of_ten(k), chunk);
    memmove(out, out + cap - used, used);
    return used;
}

// The buffer-writing lenient and strict decoders give one zero byte for a
// text that has characters after its leading '0's but no digit 1-9.
size_t decode_into(const char* str, size_t len, uint8_t* out, strength how,
                   const char** errpos) noexcept
{
    if (errpos != nullptr)
        *errpos = nullptr;
    const char* end = str + len;
    const char* s = skip_zeros(str, end);
    size_t cap = codec_decimal_decoded_size_max(size_t(end - s));
    if (cap == 0)
        return 0;
    size_t used = decode(s, end, out, cap, how, errpos);
    if (used == 0 && how != strength::plain && (errpos == nullptr || *errpos == nullptr)) {
        out[0] = 0;
        return 1;
    }
    return used;
}

byte_buffer* decode_alloc(const char* str, size_t len, size_t cap, strength how,
                          const char** errpos) noexcept
{
    if (errpos != nullptr)
        *errpos = nullptr;
    if (cap == 0)
        return nullptr;
    byte_buffer* buf = buf_new(cap);
    if (buf == nullptr)
        return nullptr;
    const char* end = str + len;
    size_t used = decode(skip_zeros(str, end), end, buf->data, cap, how, errpos);
    return codec_buf_finish(buf, used);
}

}  // namespace

size_t codec_decimal_encoded_size(size_t n) noexcept
{
    if (n == 0 || n > max_bytes)
        return 0;
    return size_t(ceil(double(n) * digits_per_byte));
}

size_t codec_decimal_encode(const void* data, size_t n, uint32_t flags, char* out) noexcept
{
    size_t room = codec_decimal_encoded_size(n);
    size_t digits = room ? encode_digits(static_cast<const uint8_t*>(data), n, out, room) : 0;
    if (flags & CODEC_NUL_TERMINATE)
        out[digits] = 0;
    return digits;
}

byte_buffer* codec_decimal_encode_alloc(const void* data, size_t n, uint32_t flags) noexcept
{
    (void)flags;  // text buffers always carry their NUL
    size_t room = codec_decimal_encoded_size(n);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    size_t lead = 0;
    while (lead < n && p[lead] == 0)
        lead++;
    if (room == 0 || lead == n)
        return nullptr;
    byte_buffer* buf = buf_text_new(room);
    if (buf == nullptr)
        return nullptr;
    size_t digits = encode_digits(p, n, reinterpret_cast<char*>(buf->data), room);
    return codec_text_finish(buf, digits);
}

size_t codec_decimal_decoded_size_max(size_t d) noexcept
{
    if (d == 0 || d > max_digits)
        return 0;
    return size_t(ceil(double(d) * bytes_per_digit));
}

size_t codec_decimal_decoded_size(const char* str, size_t len) noexcept
{
    const char* end = str + len;
    return codec_decimal_decoded_size_max(size_t(end - skip_zeros(str, end)));
}

size_t codec_decimal_decoded_size_lenient(const char* str, size_t len) noexcept
{
    size_t i = 0;
    while (i < len && !is_nonzero_digit(str[i]))
        i++;
    size_t count = 0;
    for (; i < len; i++)
        count += uint8_t(str[i]) < ':';
    return codec_decimal_decoded_size_max(count);
}

size_t codec_decimal_decode(const char* str, size_t len, uint8_t* out) noexcept
{
    return decode_into(str, len, out, strength::plain, nullptr);
}

byte_buffer* codec_decimal_decode_alloc(const char* str, size_t len) noexcept
{
    return decode_alloc(str, len, codec_decimal_decoded_size(str, len), strength::plain, nullptr);
}

size_t codec_decimal_decode_lenient(const char* str, size_t len, uint8_t* out) noexcept
{
    return decode_into(str, len, out, strength::lenient, nullptr);
}

byte_buffer* codec_decimal_decode_lenient_alloc(const char* str, size_t len) noexcept
{
    return decode_alloc(str, len, codec_decimal_decoded_size_lenient(str, len), strength::lenient,
                        nullptr);
}

size_t codec_decimal_decode_strict(const char* str, size_t len, uint8_t* out,
                                   const char** errpos) noexcept
{
    return decode_into(str, len, out, strength::strict, errpos);
}

byte_buffer* codec_decimal_decode_strict_alloc(const char* str, size_t len,
                                               const char** errpos) noexcept
{
    return decode_alloc(str, len, codec_decimal_decoded_size(str, len), strength::strict, errpos);
}
