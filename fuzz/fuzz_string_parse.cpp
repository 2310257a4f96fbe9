// The string types' parsers of outside text: the integer parsers (narrow and
// wide, every base), xml_unescape, url_decode and the base64 decoders.
#include "tarn/string.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace {

// The end pointer may equal text + len, the position of the terminator, so a parser that consumes
// everything passes; anything before text or beyond the terminator aborts.
template <class C>
void check_end(const C* text, std::size_t len, const C* end)
{
    if (end < text || end > text + len)
        std::abort();
}

// Results are discarded, since only the reported end is checked. The hexadecimal parser takes no
// base, so it runs the same way for every base value.
template <class C, class S>
void parse_all(const C* text, std::size_t len, int base)
{
    C* end = nullptr;
    (void)S::to_int(text, &end, base);
    check_end(text, len, end);
    (void)S::to_uint(text, &end, base);
    check_end(text, len, end);
    (void)S::to_int8(text, &end, base);
    check_end(text, len, end);
    (void)S::to_uint16(text, &end, base);
    check_end(text, len, end);
    (void)S::to_llong(text, &end, base);
    check_end(text, len, end);
    (void)S::to_uint64(text, &end, base);
    check_end(text, len, end);
    (void)S::hex_to_int64(text, &end);
    check_end(text, len, end);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // A first byte of 0 gives -1, 39 gives 38, and 40 wraps round to -1.
    const int base = data[0] % 40 - 1;  // -1 .. 38: bad bases included
    ++data;
    --size;

    // Exactly sized NUL-terminated copies, so a read past the end is caught.
    std::unique_ptr<char[]> narrow(new char[size + 1]);
    std::memcpy(narrow.get(), data, size);
    narrow[size] = '\0';
    // The input may hold zero bytes, so the bound is the first NUL rather than size: "12", NUL,
    // "34" leaves a length of 2.
    const std::size_t nlen = std::strlen(narrow.get());
    parse_all<char, tarn::string>(narrow.get(), nlen, base);

    // Two bytes make one unit, low byte first, plus room for the terminator: 5 input bytes give at
    // most 2 units in 3 slots, and the odd last byte is dropped.
    std::unique_ptr<wchar_t[]> wide(new wchar_t[size / 2 + 1]);
    std::size_t wlen = 0;
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        wchar_t c = wchar_t(data[i] | data[i + 1] << 8);
        if (c == 0)
            break;
        wide[wlen++] = c;
    }
    wide[wlen] = L'\0';
    parse_all<wchar_t, tarn::wstring>(wide.get(), wlen, base);

    // These hold all size bytes, embedded NULs included, unlike the copies above.
    const tarn::string s(reinterpret_cast<const char*>(data), size);
    const tarn::istring is(reinterpret_cast<const char*>(data), size);
    char* end = nullptr;
    (void)s.to_uint32(&end, base);
    check_end<char>(s.c_str(), s.size(), end);

    const tarn::string unescaped = s.xml_unescape();
    if (unescaped.size() > s.size())
        std::abort();
    (void)is.xml_unescape();
    const tarn::string decoded = s.url_decode();
    if (decoded.size() > s.size())
        std::abort();
    // Encoding and decoding must restore every byte, whatever the input holds.
    if (s.url_encode("").url_decode() != s)
        std::abort();

    for (int alphabet = 0; alphabet < 4; ++alphabet) {
        (void)s.base64_decode_lenient(alphabet);
        // A runtime_error here counts as an ordinary refusal; the lenient call above stands
        // outside the try, so an exception from it would end the run.
        try {
            (void)s.base64_decode(alphabet);
        } catch (const std::runtime_error&) {
        }
        try {
            const tarn::string strict = s.base64_decode_strict(alphabet, true);
            // Accepted text decodes the same leniently.
            if (strict != s.base64_decode_lenient(alphabet))
                std::abort();
        } catch (const std::runtime_error&) {
        }
    }
    return 0;
}
