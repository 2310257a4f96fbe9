// Every decimal, hex and base64 decoder on arbitrary text, and the encoders
// round-tripping arbitrary bytes. The first byte picks the flags.
#include "crypto/runtime/codec.h"

#include <stdlib.h>
#include <string.h>

#include <vector>

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

// The allocating decoders may return null, so null is accepted here.
void free_if(byte_buffer* b)
{
    if (b)
        buf_free(b);
}

// Null stands for an empty result: it matches when n is 0 and fails when n is 3, say. A real
// buffer must agree in both length and content.
bool same(const byte_buffer* b, const uint8_t* p, size_t n)
{
    return b ? b->length == n && memcmp(b->data, p, n) == 0 : n == 0;
}

// An error position must point at a character of the input, never one past its end, so with n of 0
// any non-null position aborts.
void errpos_inside(const char* err, const char* s, size_t n)
{
    check(err == nullptr || (err >= s && err < s + n));
}

void fuzz_base64(const char* s, size_t n, uint32_t flags)
{
    // Each buffer gets one spare byte, so data() is usable even for an empty result; size() - 1
    // below is therefore the predicted length.
    std::vector<uint8_t> a(codec_base64_decoded_size(s, n) + 1);
    std::vector<uint8_t> b(codec_base64_decoded_size_lenient(s, n, flags) + 1);
    std::vector<uint8_t> c(codec_base64_decoded_size_max(n) + 1);
    size_t plain = codec_base64_decode(s, n, flags, a.data());
    // The plain decoder either returns 0 or fills exactly the predicted size; a partial count is a
    // failure.
    check(plain == 0 || plain == a.size() - 1);
    size_t lenient = codec_base64_decode_lenient(s, n, flags, b.data());
    check(lenient == b.size() - 1);
    const char* err;
    size_t strict = codec_base64_decode_strict(s, n, flags, c.data(), &err);
    errpos_inside(err, s, n);
    // Accepted text means the same bytes to every strength.
    if (err == nullptr) {
        check(strict == lenient && memcmp(b.data(), c.data(), strict) == 0);
        check(strict == plain && memcmp(a.data(), c.data(), strict) == 0);
    } else {
        // On an error strict still returns a count, and those bytes must be a prefix of the
        // lenient output.
        check(strict <= lenient && memcmp(b.data(), c.data(), strict) == 0);
    }
    // The constant-time decoders agree with the lenient and strict ones.
    std::vector<uint8_t> d(codec_base64_decoded_size_max(n) + 1);
    check(codec_base64_decode_lenient_ct(s, n, flags, d.data()) == lenient &&
          memcmp(b.data(), d.data(), lenient) == 0);
    const char* err_ct;
    // The error pointers are compared directly, so both decoders must stop at the same character
    // after writing the same bytes.
    check(codec_base64_decode_strict_ct(s, n, flags, d.data(), &err_ct) == strict &&
          err_ct == err && memcmp(c.data(), d.data(), strict) == 0);
    byte_buffer* x = codec_base64_decode_alloc(s, n, flags);
    check(x == nullptr || same(x, a.data(), plain));
    free_if(x);
    x = codec_base64_decode_lenient_alloc(s, n, flags);
    // No null escape here, unlike the plain form: a null result passes only when lenient is 0.
    check(same(x, b.data(), lenient));
    free_if(x);
    const char* err2;
    x = codec_base64_decode_strict_alloc(s, n, flags, &err2);
    // An error must give null even if the buffer version had already written a prefix.
    check(err2 == err && (err ? x == nullptr : same(x, c.data(), strict)));
    free_if(x);
}

void fuzz_hex(const char* s, size_t n, uint32_t flags)
{
    // Two digits make a byte, so n / 2 bounds the plain and strict output; five characters give at
    // most 2 bytes.
    std::vector<uint8_t> a(n / 2 + 1), b(codec_hex_decoded_size_lenient(s, n, flags) + 1), c(n / 2 + 1);
    size_t plain = codec_hex_decode(s, n, flags, a.data());
    size_t lenient = codec_hex_decode_lenient(s, n, flags, b.data());
    check(lenient == b.size() - 1);
    const char* err;
    size_t strict = codec_hex_decode_strict(s, n, flags, c.data(), &err);
    errpos_inside(err, s, n);
    // Outputs are compared only for accepted text; after an error the strict count is left
    // unchecked, unlike in fuzz_base64.
    if (err == nullptr)
        check(strict == lenient && strict == plain && memcmp(a.data(), c.data(), strict) == 0 &&
              memcmp(b.data(), c.data(), strict) == 0);
    byte_buffer* x = codec_hex_decode_alloc(s, n, flags);
    check(x == nullptr || same(x, a.data(), plain));
    free_if(x);
    x = codec_hex_decode_lenient_alloc(s, n, flags);
    check(same(x, b.data(), lenient));
    free_if(x);
    const char* err2;
    x = codec_hex_decode_strict_alloc(s, n, flags, &err2);
    check(err2 == err && (err ? x == nullptr : same(x, c.data(), strict)));
    free_if(x);
}

void fuzz_decimal(const char* s, size_t n)
{
    std::vector<uint8_t> b(codec_decimal_decoded_size(s, n) + 1), c(b.size());
    size_t lenient = codec_decimal_decode_lenient(s, n, b.data());
    // Only a bound, not an exact size as for hex.
    check(lenient <= b.size());
    const char* err;
    size_t strict = codec_decimal_decode_strict(s, n, c.data(), &err);
    errpos_inside(err, s, n);
    if (err == nullptr)
        check(strict == lenient && memcmp(b.data(), c.data(), strict) == 0);
    // The plain decoder is defined for digits only, but stays in its buffer.
    std::vector<uint8_t> a(codec_decimal_decoded_size(s, n) + 1);
    size_t plain = codec_decimal_decode(s, n, a.data());
    byte_buffer* x = codec_decimal_decode_alloc(s, n);
    check(x == nullptr || same(x, a.data(), plain));
    free_if(x);
    x = codec_decimal_decode_lenient_alloc(s, n);
    // The allocated number has no leading zero byte, so it may be shorter than the buffer
    // version's count.
    check(x == nullptr || (x->length <= lenient && x->data[0] != 0));
    free_if(x);
    const char* err2;
    x = codec_decimal_decode_strict_alloc(s, n, &err2);
    // Null without an error is tolerated here, so the next check separately demands null whenever
    // there is an error.
    check(err2 == err && (err || x == nullptr || same(x, c.data(), strict)));
    check(!err || x == nullptr);
    free_if(x);
}

void round_trip(const uint8_t* p, size_t n, uint32_t flags)
{
    std::vector<char> text(codec_base64_encoded_size(n) + 1);
    // The returned length leaves out the terminator, which must sit at text[len].
    size_t len = codec_base64_encode(p, n, flags | CODEC_NUL_TERMINATE, text.data());
    check(text[len] == 0);
    std::vector<uint8_t> back(n + 1);
    const char* err;
    check(codec_base64_decode_strict(text.data(), len, flags, back.data(), &err) == n && !err);
    check(memcmp(back.data(), p, n) == 0);

    std::vector<char> hex(2 * n + 1);
    check(codec_hex_encode(p, n, flags, hex.data()) == 2 * n);
    check(codec_hex_decode_strict(hex.data(), 2 * n, flags, back.data(), &err) == n && !err);
    check(memcmp(back.data(), p, n) == 0);

    if (n > 0 && n <= 512) {
        std::vector<char> dec(codec_decimal_encoded_size(n) + 1);
        size_t digits = codec_decimal_encode(p, n, 0, dec.data());
        size_t skip = 0;
        while (skip < n && p[skip] == 0)
            skip++;
        // Leading zero bytes carry no value, so only an all-zero input encodes to no digits: 00 00
        // gives skip 2 and digits 0.
        check((digits == 0) == (skip == n));
        std::vector<uint8_t> num(codec_decimal_decoded_size(dec.data(), digits) + 1);
        size_t got = codec_decimal_decode_strict(dec.data(), digits, num.data(), &err);
        // The number comes back without its leading zeros: 00 00 05 has n 3 and skip 2, so one
        // byte must return, equal to p[2].
        check(!err && got == n - skip && memcmp(num.data(), p + skip, got) == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first byte only selects flags, so an empty input has nothing to test.
    if (size == 0)
        return 0;
    // Flag bits: terminator, padding, and the case/alphabet field.
    uint32_t flags = (data[0] & 3) | uint32_t(data[0] >> 2 & 7) << 12;
    // A copy of exactly the text's size, so reads past it are caught.
    size_t n = size - 1;
    // malloc(0) may return null, which memcpy must not be given, hence at least one byte. The text
    // has no terminator.
    char* s = static_cast<char*>(malloc(n ? n : 1));
    memcpy(s, data + 1, n);
    // A first byte of 0x17 gives flags 3 | 5 << 12, that is 0x5003; its top three bits are
    // ignored.
    fuzz_base64(s, n, flags);
    fuzz_hex(s, n, flags);
    fuzz_decimal(s, n);
    // The terminator bit is cleared because round_trip adds it itself, for the base64 encoding
    // alone.
    round_trip(data + 1, n, flags & ~uint32_t(CODEC_NUL_TERMINATE));
    free(s);
    return 0;
}
