// The TeletexString entry points agree on every input: one result for all,
// counts that match what the writers produce, writers that keep to buffers
// sized exactly (so AddressSanitizer sees any byte past them) and that write
// nothing into the zero room the counts give an invalid input.
#include "crypto/asn1/t61.h"

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

int collect(void* user, const uint8_t* p, uint32_t n)
{
    check(n >= 1 && n <= 3);
    static_cast<std::string*>(user)->append(reinterpret_cast<const char*>(p), n);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    uint32_t len = uint32_t(size);
    t61_error code = t61_validate(data, len);
    check(code <= T61_ERR_SINGLE_SHIFT);
    uint32_t count = t61_char_count(data, len);
    uint32_t length = t61_utf8_length(data, len);
    check(code == T61_OK || (count == 0 && length == 0));
    check(count <= len && length >= count && length <= 3 * count);

    std::string via_callback;
    check(t61_decode_cb(data, len, collect, &via_callback) == code);
    if (code == T61_OK)
        check(via_callback.size() == length);

    // Exact sizes from the counts (0 for invalid input): nothing beyond.
    std::vector<uint16_t> u16(count);
    std::vector<uint8_t> be(2 * size_t(count));
    std::vector<uint8_t> u8(length);
    check(t61_to_utf16(data, len, u16.data(), count) == code);
    check(t61_to_utf16be(data, len, be.data(), 2 * count) == code);
    check(t61_to_utf8(data, len, u8.data(), length) == code);
    if (code != T61_OK)
        return 0;
    check(length == 0 || memcmp(u8.data(), via_callback.data(), length) == 0);
    for (uint32_t i = 0; i < count; i++)
        check(be[2 * i] == u16[i] >> 8 && be[2 * i + 1] == uint8_t(u16[i]));

    // One unit short: the writers say so and keep to the room.
    if (count > 0) {
        std::vector<uint16_t> short16(count - 1);
        check(t61_to_utf16(data, len, short16.data(), count - 1) == T61_ERR_OUTPUT_SPACE);
        check(count == 1 || memcmp(short16.data(), u16.data(), short16.size() * 2) == 0);
        std::vector<uint8_t> short8(length - 1);
        check(t61_to_utf8(data, len, short8.data(), length - 1) == T61_ERR_OUTPUT_SPACE);
    }
    return 0;
}
