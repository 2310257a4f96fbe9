// TeletexString decoding: not built yet; every entry refuses with ENOTSUP.
#include "crypto/asn1/t61.h"

#include <errno.h>

namespace {

t61_error not_yet() noexcept
{
    errno = ENOTSUP;
    return T61_ERR_ESCAPE;
}

}  // namespace

t61_error t61_validate(const uint8_t*, uint32_t) noexcept
{
    return not_yet();
}

uint32_t t61_char_count(const uint8_t*, uint32_t) noexcept
{
    errno = ENOTSUP;
    return 0;
}

uint32_t t61_utf8_length(const uint8_t*, uint32_t) noexcept
{
    errno = ENOTSUP;
    return 0;
}

t61_error t61_to_utf16(const uint8_t*, uint32_t, uint16_t*, uint32_t) noexcept
{
    return not_yet();
}

t61_error t61_to_utf16be(const uint8_t*, uint32_t, uint8_t*, uint32_t) noexcept
{
    return not_yet();
}

t61_error t61_to_utf8(const uint8_t*, uint32_t, uint8_t*, uint32_t) noexcept
{
    return not_yet();
}

t61_error t61_decode_cb(const uint8_t*, uint32_t, t61_callback, void*) noexcept
{
    return not_yet();
}
