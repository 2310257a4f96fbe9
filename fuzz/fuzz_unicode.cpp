// links: tarn_runtime
// The UTF validators agree with the sizing functions, every accepted text
// round-trips through the other encodings, and every ASCII scan variant the
// processor runs agrees with a byte loop.
#include "crypto/runtime/internal.h"
#include "crypto/runtime/unicode.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

using size_fn = size_t(const void*, size_t) noexcept;
using conv_fn = uint8_t*(const void*, size_t, uint8_t*) noexcept;
using valid_fn = int(const void*, size_t) noexcept;

// Converts with a sizing and a conversion function; false when refused.
// A refused input still goes through the conversion, into room for the
// largest possible output, which must then report failure.
bool convert(size_fn* size, conv_fn* conv, const std::vector<uint8_t>& in, std::vector<uint8_t>* out)
{
    size_t n = size(in.data(), in.size());
    bool ok = n != 0 || in.empty();
    out->assign(ok ? n + 1 : 4 * in.size(), 0);
    uint8_t* end = conv(in.data(), in.size(), out->data());
    check(size_t(end - out->data()) == n);
    out->resize(n);
    return ok;
}

struct form {
    valid_fn* valid;
    size_fn* to_utf8_size;
    conv_fn* to_utf8;
    size_fn* from_utf8_size;
    conv_fn* from_utf8;
};

const form forms[] = {
    {utf_valid_utf16be, utf_size_utf16be_to_utf8, utf_utf16be_to_utf8, utf_size_utf8_to_utf16be, utf_utf8_to_utf16be},
    {utf_valid_utf16le, utf_size_utf16le_to_utf8, utf_utf16le_to_utf8, utf_size_utf8_to_utf16le, utf_utf8_to_utf16le},
    {utf_valid_utf32be, utf_size_utf32be_to_utf8, utf_utf32be_to_utf8, utf_size_utf8_to_utf32be, utf_utf8_to_utf32be},
    {utf_valid_utf32le, utf_size_utf32le_to_utf8, utf_utf32le_to_utf8, utf_size_utf8_to_utf32le, utf_utf8_to_utf32le},
    {utf_valid_ucs2be, utf_size_ucs2be_to_utf8, utf_ucs2be_to_utf8, utf_size_utf8_to_ucs2be, utf_utf8_to_ucs2be},
    {utf_valid_ucs2le, utf_size_ucs2le_to_utf8, utf_ucs2le_to_utf8, utf_size_utf8_to_ucs2le, utf_utf8_to_ucs2le},
};

void fuzz_utf8(const std::vector<uint8_t>& in)
{
    int valid = utf_valid_utf8(in.data(), in.size());
    // Every UTF-8 reader accepts exactly the well-formed texts.
    check(valid == (in.empty() || utf_size_utf8_to_utf32le(in.data(), in.size()) != 0));
    size_t nul = size_t(std::find(in.begin(), in.end(), 0) - in.begin());
    check(utf_valid_utf8_cstrn(reinterpret_cast<const char*>(in.data()), in.size()) ==
          utf_valid_utf8(in.data(), nul));
    if (!valid)
        return;
    for (const form& f : forms) {
        std::vector<uint8_t> wide, back;
        if (!convert(f.from_utf8_size, f.from_utf8, in, &wide))
            continue;  // UCS-2 refuses characters above 0xFFFF
        check(f.valid(wide.data(), wide.size()));
        check(convert(f.to_utf8_size, f.to_utf8, wide, &back) && back == in);
    }
}

void fuzz_wide(const std::vector<uint8_t>& in)
{
    for (const form& f : forms) {
        std::vector<uint8_t> utf8, back;
        bool ok = convert(f.to_utf8_size, f.to_utf8, in, &utf8);
        check(ok == bool(f.valid(in.data(), in.size())));
        if (!ok)
            continue;
        check(utf_valid_utf8(utf8.data(), utf8.size()));
        check(convert(f.from_utf8_size, f.from_utf8, utf8, &back) && back == in);
    }
}

void fuzz_ascii(const std::vector<uint8_t>& in)
{
    const cpu_info* ci = cpu_info_get();
    bool high = false;
    for (uint8_t b : in)
        high |= b >= 0x80;
    check(ascii_has_nonascii_generic(in.data(), in.size()) == high);
    if (cpu_has(*ci, CPU_AVX2))
        check(ascii_has_nonascii_avx2(in.data(), in.size()) == high);

    // Up to the first NUL, in an exact-size copy.
    size_t len = size_t(std::find(in.begin(), in.end(), 0) - in.begin());
    char* s = static_cast<char*>(malloc(len + 1));
    if (len)
        memcpy(s, in.data(), len);
    s[len] = 0;
    bool cstr_high = false;
    for (size_t i = 0; i < len; i++)
        cstr_high |= uint8_t(s[i]) >= 0x80;
    ascii_cstr_has_nonascii_fn* variants[] = {
        ascii_cstr_has_nonascii_generic,
        cpu_has(*ci, CPU_SSE2) ? ascii_cstr_has_nonascii_sse2 : nullptr,
        cpu_has(*ci, CPU_AVX2) ? ascii_cstr_has_nonascii_avx2 : nullptr,
        cpu_has(*ci, CPU_AVX512F) && cpu_has(*ci, CPU_AVX512BW) ? ascii_cstr_has_nonascii_avx512 : nullptr,
    };
    for (ascii_cstr_has_nonascii_fn* fn : variants) {
        if (!fn)
            continue;
        size_t got = ~size_t(0);
        check(fn(s, &got) == cstr_high && got == len);
    }
    free(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> in(data, data + size);
    fuzz_utf8(in);
    fuzz_wide(in);
    fuzz_ascii(in);
    return 0;
}
