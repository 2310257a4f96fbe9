// PEM armour readers: the first block of a text, any label, base64 body
// decoded leniently.
#include "crypto/asn1/internal.h"

#include "crypto/runtime/codec.h"
#include "crypto/runtime/unicode.h"

#include <string.h>

namespace {

const char whitespace[] = " \f\n\r\t\v";

bool is_space(char c) noexcept
{
    return c != '\0' && memchr(whitespace, c, 6) != nullptr;
}

// The one place the body is decoded (private keys pass here): switch it to
// the runtime's constant-time decoder when that exists.
size_t pem_base64_decode(const char* body, size_t length, uint8_t* out) noexcept
{
    return codec_base64_decode_lenient(body, length, CODEC_BASE64_STD, out);
}

struct pem_body {
    const char* data;
    size_t length;
};

// Finds the body of the first PEM block; false when the text is not PEM.
bool find_body(const char* text, size_t length, pem_body* body) noexcept
{
    if (length == 0)
        return false;
    const char* end = text + length;
    const char* dash = static_cast<const char*>(memchr(text, '-', length));
    if (dash == nullptr)
        return false;
    for (const char* p = text; p < dash; p++)
        if (!is_space(*p))
            return false;
    if (end - dash < 31 || memcmp(dash, "-----BEGIN ", 11) != 0)
        return false;
    const char* from = dash + 16;
    const char* lf = static_cast<const char*>(memchr(from, '\n', size_t(end - from)));
    if (lf == nullptr)
        return false;
    const char* start = lf + 1;
    const char* close = static_cast<const char*>(memchr(start, '-', size_t(end - start)));
    if (close == nullptr || end - close < 15 || memcmp(close, "-----END ", 9) != 0)
        return false;
    body->data = start;
    body->length = size_t(close - start);
    return true;
}

}  // namespace

byte_buffer* pem_decode(const char* text, size_t length) noexcept
{
    pem_body body;
    if (!find_body(text, length, &body)) {
        errno = EINVAL;
        return nullptr;
    }
    size_t spaces = ascii_count_in_set(body.data, body.length, whitespace, 6);
    size_t bound = codec_base64_decoded_size(body.data, body.length - spaces);
    // An empty body is malformed input, not a failed allocation.
    if (bound == 0) {
        errno = EINVAL;
        return nullptr;
    }
    byte_buffer* buf = buf_new(bound);
    if (buf == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    size_t n = pem_base64_decode(body.data, body.length, buf->data);
    if (n == 0) {
        buf_free(buf);
        errno = EINVAL;
        return nullptr;
    }
    buf->length = uint32_t(n);
    return buf;
}

bool pem_decode_in_place(uint8_t* buf, size_t* length) noexcept
{
    pem_body body;
    if (!find_body(reinterpret_cast<const char*>(buf), *length, &body)) {
        errno = EINVAL;
        return false;
    }
    // The body starts at least 17 bytes in and shrinks 4 to 3: the writes
    // stay behind the reads.
    *length = pem_base64_decode(body.data, body.length, buf);
    return true;
}
