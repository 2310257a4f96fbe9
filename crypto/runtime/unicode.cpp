// UTF-8 validation and conversion to and from UCS-2, UTF-16 and UTF-32 in
// both byte orders; the byte-set counter.
#include "crypto/runtime/bytes.h"
#include "crypto/runtime/unicode.h"

#include <errno.h>
#include <string.h>

namespace {

// Validates UTF-8 and converts between it and UCS-2, UTF-16 and UTF-32, decoding one code point at
// a time and encoding it again. The source structs and next_utf8 share one contract: advance the
// index past a character and return it, or return malformed, which is negative and so equals no
// code point. Size functions and converters run the same decoder over the same input, so the size
// computed first is the room the converter needs; the converters do not check the capacity of out.
// The public functions at the end only choose template arguments.
constexpr int32_t malformed = -1;

bool is_surrogate(uint32_t v) { return v >= 0xD800 && v <= 0xDFFF; }

// ---- UTF-8 validation ------------------------------------------------------

// The Unicode table of well-formed sequences. at_nul: the text also ends at a
// NUL (a NUL where a continuation byte is due fails its range test).
template <bool at_nul>
int valid_utf8(const uint8_t* s, size_t len) noexcept
{
    size_t i = 0;
    while (i < len) {
        // Left out for NUL-ended text: an eight-byte load could read past the terminator, and the
        // high-bit test would step over a NUL.
        if (!at_nul) {
            // ASCII runs eight bytes at a time.
            while (len - i >= 8) {
                uint64_t w;
                memcpy(&w, s + i, 8);
                // Some byte of the word is not ASCII. i stays put, so the byte path below walks up
                // to that byte.
                if (w & 0x8080808080808080ull)
                    break;
                i += 8;
            }
            if (i == len)
                break;
        }
        uint8_t c = s[i];
        if (c < 0x80) {
            // In counted text a NUL is ordinary ASCII and takes the path below.
            if (at_nul && c == 0)
                return 1;
            i++;
            continue;
        }
        size_t n;
        // C0 and C1 are refused as leads because they could only spell values below 0x80, F5 and
        // up because they would pass 0x10FFFF, and 80 to BF because they are continuation bytes.
        if (c >= 0xC2 && c <= 0xDF)
            n = 1;
        else if (c >= 0xE0 && c <= 0xEF)
            n = 2;
        else if (c >= 0xF0 && c <= 0xF4)
            n = 3;
        else
            return 0;
        // The second byte's range excludes overlong forms (E0, F0),
        // surrogates (ED) and values above 0x10FFFF (F4).
        uint8_t lo = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
        // Example: ED A0 80 would spell the surrogate D800; its second byte A0 is above 9F, so it
        // is refused.
        uint8_t hi = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
        for (size_t k = 1; k <= n; k++) {
            // Tests that s[i + k] lies inside the text; i < len holds here, so the subtraction
            // cannot wrap.
            if (len - i <= k)
                return 0;
            uint8_t b = s[i + k];
            if (b < lo || b > hi)
                return 0;
            // Only the second byte has a narrowed range; the later ones take any continuation
            // value.
            lo = 0x80;
            hi = 0xBF;
        }
        i += n + 1;
    }
    return 1;
}

// ---- Code units in either byte order ---------------------------------------

// Code units in either byte order; the stores return the position after.
template <bool big>
uint32_t load16(const uint8_t* p)
{
    return big ? load_be16(p) : load_le16(p);
}

template <bool big>
uint32_t load32(const uint8_t* p)
{
    return big ? load_be32(p) : load_le32(p);
}

template <bool big>
uint8_t* store16(uint8_t* p, uint32_t v)
{
    big ? store_be16(p, uint16_t(v)) : store_le16(p, uint16_t(v));
    return p + 2;
}

template <bool big>
uint8_t* store32(uint8_t* p, uint32_t v)
{
    big ? store_be32(p, v) : store_le32(p, v);
    return p + 4;
}

// ---- Sources: each reads one character at s + *i, or gives malformed -------

template <bool big>
struct ucs2_source {
    static constexpr size_t unit = 2;
    // Needs no length: callers first check that len is a multiple of unit, so a whole unit is left
    // whenever *i < len. UCS-2 has no pairs, so a surrogate is an error in itself.
    static int32_t next(const uint8_t* s, size_t, size_t* i)
    {
        uint32_t v = load16<big>(s + *i);
        *i += 2;
        return is_surrogate(v) ? malformed : int32_t(v);
    }
};

template <bool big>
struct utf16_source {
    static constexpr size_t unit = 2;
    static int32_t next(const uint8_t* s, size_t len, size_t* i)
    {
        uint32_t v = load16<big>(s + *i);
        *i += 2;
        if (!is_surrogate(v))
            return int32_t(v);
        // A low surrogate cannot come first, and a high one needs another whole unit after it. *i
        // has already moved past the first unit, so len - *i is what remains for the second.
        if (v >= 0xDC00 || len - *i < 2)
            return malformed;
        uint32_t low = load16<big>(s + *i);
        if (low < 0xDC00 || low > 0xDFFF)
            return malformed;
        *i += 2;
        // Each half carries ten bits. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        return int32_t(0x10000 + ((v - 0xD800) << 10) + (low - 0xDC00));
    }
};

template <bool big>
struct utf32_source {
    static constexpr size_t unit = 4;
    static int32_t next(const uint8_t* s, size_t, size_t* i)
    {
        uint32_t v = load32<big>(s + *i);
        *i += 4;
        // The upper bound also keeps the cast to int32_t from producing a negative number such as
        // malformed.
        return is_surrogate(v) || v > 0x10FFFF ? malformed : int32_t(v);
    }
};

// One UTF-8 sequence: 2 to 4 bytes after a lead of 0xC0-0xF7, each
// continuation 0x80-0xBF, the value neither overlong nor a surrogate nor
// above max.
int32_t next_utf8(const uint8_t* s, size_t len, size_t* i, uint32_t max)
{
    uint32_t c = s[*i];
    if (c < 0x80) {
        ++*i;
        return int32_t(c);
    }
    size_t n;
    uint32_t v, min;
    if (c >= 0xC0 && c <= 0xDF) {
        // min is the smallest value that needs this many bytes; the check after the loop uses it
        // to refuse overlong forms. C0 80 decodes to 0, below 0x80, and fails.
        n = 1, v = c & 0x1F, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 2, v = c & 0x0F, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF7) {
        n = 3, v = c & 0x07, min = 0x10000;
    } else {
        return malformed;
    }
    // The lead and its n continuation bytes must all fit, so at least n + 1 bytes have to remain.
    // On failure *i does not move, hence callers must stop at malformed rather than go on.
    if (len - *i <= n)
        return malformed;
    for (size_t k = 1; k <= n; k++) {
        uint32_t b = s[*i + k];
        if ((b & 0xC0) != 0x80)
            return malformed;
        v = v << 6 | (b & 0x3F);
    }
    // max depends on the target: F0 90 80 80 is 0x10000, which UTF-16 and UTF-32 accept and UCS-2
    // refuses. A lead of F4 to F7 can pass 0x10FFFF and is caught here too.
    if (v < min || is_surrogate(v) || v > max)
        return malformed;
    *i += n + 1;
    return int32_t(v);
}

// The limits must match those of put_utf8, or the computed size would differ from the bytes
// written.
size_t utf8_length(uint32_t v) { return v < 0x80 ? 1 : v < 0x800 ? 2 : v < 0x10000 ? 3 : 4; }

// Puts the top bits in the lead byte and six bits in each byte after it: 0x20AC becomes E2 82 AC.
// The value must already be a checked code point; nothing is tested here.
uint8_t* put_utf8(uint8_t* o, uint32_t v)
{
    if (v < 0x80) {
        *o++ = uint8_t(v);
    } else if (v < 0x800) {
        *o++ = uint8_t(0xC0 | v >> 6);
        *o++ = uint8_t(0x80 | (v & 0x3F));
    } else if (v < 0x10000) {
        *o++ = uint8_t(0xE0 | v >> 12);
        *o++ = uint8_t(0x80 | (v >> 6 & 0x3F));
        *o++ = uint8_t(0x80 | (v & 0x3F));
    } else {
        *o++ = uint8_t(0xF0 | v >> 18);
        *o++ = uint8_t(0x80 | (v >> 12 & 0x3F));
        *o++ = uint8_t(0x80 | (v >> 6 & 0x3F));
        *o++ = uint8_t(0x80 | (v & 0x3F));
    }
    return o;
}

// ---- Fixed-width sources to UTF-8 ------------------------------------------

template <class Src>
int valid_units(const void* data, size_t len) noexcept
{
    const uint8_t* s = static_cast<const uint8_t*>(data);
    // A partial last unit is refused first, which keeps the loads in next within the data. Empty
    // input is valid.
    if (len % Src::unit)
        return 0;
    for (size_t i = 0; i < len;)
        if (Src::next(s, len, &i) == malformed)
            return 0;
    return 1;
}

template <class Src>
size_t size_to_utf8(const void* data, size_t len) noexcept
{
    const uint8_t* s = static_cast<const uint8_t*>(data);
    // A return of 0 means either bad input or empty input. Only errno tells them apart, and
    // success does not clear it, so a caller who needs the difference must zero errno beforehand.
    if (len % Src::unit) {
        errno = EINVAL;
        return 0;
    }
    size_t total = 0;
    for (size_t i = 0; i < len;) {
        int32_t v = Src::next(s, len, &i);
        if (v == malformed) {
            errno = EINVAL;
            return 0;
        }
        total += utf8_length(uint32_t(v));
    }
    return total;
}

template <class Src>
uint8_t* to_utf8(const void* data, size_t len, uint8_t* out) noexcept
{
    const uint8_t* s = static_cast<const uint8_t*>(data);
    // Returning out itself signals failure, and empty input returns the same pointer. Unlike the
    // size function, this one leaves errno alone.
    if (len % Src::unit)
        return out;
    uint8_t* o = out;
    for (size_t i = 0; i < len;) {
        int32_t v = Src::next(s, len, &i);
        // Characters converted before the bad one have already been written to out; the returned
        // pointer just does not count them.
        if (v == malformed)
            return out;
        o = put_utf8(o, uint32_t(v));
    }
    return o;
}

// ---- UTF-8 to fixed-width targets ------------------------------------------

enum class target { ucs2, utf16, utf32 };

// Handed to next_utf8 as its limit, so a character that UCS-2 cannot hold in one unit is reported
// as malformed instead of being cut.
template <target T>
constexpr uint32_t target_max = T == target::ucs2 ? 0xFFFF : 0x10FFFF;

template <target T>
size_t unit_bytes(uint32_t v)
{
    // The 4 for values above 0xFFFF is a UTF-16 surrogate pair; UCS-2 never gets there because of
    // target_max.
    return T == target::utf32 ? 4 : v > 0xFFFF ? 4 : 2;
}

template <target T, bool big>
uint8_t* put_units(uint8_t* o, uint32_t v)
{
    if (T == target::utf32)
        return store32<big>(o, v);
    if (v <= 0xFFFF)
        return store16<big>(o, v);
    // The reverse of the pair decoding in utf16_source: 0x1F600 - 0x10000 is 0xF600, whose upper
    // bits 0x3D give D83D and lower ten bits 0x200 give DE00.
    o = store16<big>(o, 0xD800 + ((v - 0x10000) >> 10));
    return store16<big>(o, 0xDC00 + ((v - 0x10000) & 0x3FF));
}

template <target T>
size_t size_from_utf8(const void* data, size_t len) noexcept
{
    const uint8_t* s = static_cast<const uint8_t*>(data);
    size_t total = 0;
    // Any byte length may be tried, since UTF-8 units are single bytes; a sequence cut off at the
    // end is caught by next_utf8.
    for (size_t i = 0; i < len;) {
        int32_t v = next_utf8(s, len, &i, target_max<T>);
        if (v == malformed) {
            errno = EINVAL;
            return 0;
        }
        total += unit_bytes<T>(uint32_t(v));
    }
    return total;
}

template <target T, bool big>
uint8_t* from_utf8(const void* data, size_t len, uint8_t* out) noexcept
{
    const uint8_t* s = static_cast<const uint8_t*>(data);
    uint8_t* o = out;
    for (size_t i = 0; i < len;) {
        int32_t v = next_utf8(s, len, &i, target_max<T>);
        if (v == malformed)
            return out;
        o = put_units<T, big>(o, uint32_t(v));
    }
    return o;
}

}  // namespace

size_t ascii_count_in_set(const void* data, size_t len, const void* set, size_t setlen) noexcept
{
    // One flag per byte value makes the cost len plus setlen rather than their product, and a byte
    // repeated in set still counts once. Bytes of 0x80 and above work like the rest.
    bool member[256] = {};
    const uint8_t* m = static_cast<const uint8_t*>(set);
    for (size_t k = 0; k < setlen; k++)
        member[m[k]] = true;
    const uint8_t* s = static_cast<const uint8_t*>(data);
    size_t count = 0;
    for (size_t i = 0; i < len; i++)
        count += member[s[i]];
    return count;
}

int utf_valid_utf8(const void* data, size_t len) noexcept
{
    return valid_utf8<false>(static_cast<const uint8_t*>(data), len);
}

int utf_valid_utf8_cstr(const char* str) noexcept
{
    // SIZE_MAX stands for no limit, so str must end in a NUL. A sequence cut short by the NUL
    // fails on it, and nothing after it is read.
    return valid_utf8<true>(reinterpret_cast<const uint8_t*>(str), SIZE_MAX);
}

int utf_valid_utf8_cstrn(const char* str, size_t len) noexcept
{
    // Stops at len bytes or at the first NUL, whichever comes first; bytes after that NUL are not
    // checked.
    return valid_utf8<true>(reinterpret_cast<const uint8_t*>(str), len);
}

// The byte order comes from the function chosen, not from the data: a leading byte order mark is
// decoded as the ordinary character FEFF.
int utf_valid_ucs2be(const void* d, size_t n) noexcept { return valid_units<ucs2_source<true>>(d, n); }
int utf_valid_ucs2le(const void* d, size_t n) noexcept { return valid_units<ucs2_source<false>>(d, n); }
int utf_valid_utf16be(const void* d, size_t n) noexcept { return valid_units<utf16_source<true>>(d, n); }
int utf_valid_utf16le(const void* d, size_t n) noexcept { return valid_units<utf16_source<false>>(d, n); }
int utf_valid_utf32be(const void* d, size_t n) noexcept { return valid_units<utf32_source<true>>(d, n); }
int utf_valid_utf32le(const void* d, size_t n) noexcept { return valid_units<utf32_source<false>>(d, n); }

// Output can be longer than input: a two-byte unit becomes up to three bytes, so n bytes give at
// most 3n/2.
size_t utf_size_ucs2be_to_utf8(const void* d, size_t n) noexcept { return size_to_utf8<ucs2_source<true>>(d, n); }
size_t utf_size_ucs2le_to_utf8(const void* d, size_t n) noexcept { return size_to_utf8<ucs2_source<false>>(d, n); }
uint8_t* utf_ucs2be_to_utf8(const void* d, size_t n, uint8_t* out) noexcept { return to_utf8<ucs2_source<true>>(d, n, out); }
uint8_t* utf_ucs2le_to_utf8(const void* d, size_t n, uint8_t* out) noexcept { return to_utf8<ucs2_source<false>>(d, n, out); }

size_t utf_size_utf16be_to_utf8(const void* d, size_t n) noexcept { return size_to_utf8<utf16_source<true>>(d, n); }
size_t utf_size_utf16le_to_utf8(const void* d, size_t n) noexcept { return size_to_utf8<utf16_source<false>>(d, n); }
uint8_t* utf_utf16be_to_utf8(const void* d, size_t n, uint8_t* out) noexcept { return to_utf8<utf16_source<true>>(d, n, out); }
uint8_t* utf_utf16le_to_utf8(const void* d, size_t n, uint8_t* out) noexcept { return to_utf8<utf16_source<false>>(d, n, out); }

size_t utf_size_utf32be_to_utf8(const void* d, size_t n) noexcept { return size_to_utf8<utf32_source<true>>(d, n); }
size_t utf_size_utf32le_to_utf8(const void* d, size_t n) noexcept { return size_to_utf8<utf32_source<false>>(d, n); }
uint8_t* utf_utf32be_to_utf8(const void* d, size_t n, uint8_t* out) noexcept { return to_utf8<utf32_source<true>>(d, n, out); }
uint8_t* utf_utf32le_to_utf8(const void* d, size_t n, uint8_t* out) noexcept { return to_utf8<utf32_source<false>>(d, n, out); }

// The two byte orders share one instantiation, as the order does not change the size.
size_t utf_size_utf8_to_ucs2be(const void* d, size_t n) noexcept { return size_from_utf8<target::ucs2>(d, n); }
size_t utf_size_utf8_to_ucs2le(const void* d, size_t n) noexcept { return size_from_utf8<target::ucs2>(d, n); }
uint8_t* utf_utf8_to_ucs2be(const void* d, size_t n, uint8_t* out) noexcept { return from_utf8<target::ucs2, true>(d, n, out); }
uint8_t* utf_utf8_to_ucs2le(const void* d, size_t n, uint8_t* out) noexcept { return from_utf8<target::ucs2, false>(d, n, out); }

size_t utf_size_utf8_to_utf16be(const void* d, size_t n) noexcept { return size_from_utf8<target::utf16>(d, n); }
size_t utf_size_utf8_to_utf16le(const void* d, size_t n) noexcept { return size_from_utf8<target::utf16>(d, n); }
uint8_t* utf_utf8_to_utf16be(const void* d, size_t n, uint8_t* out) noexcept { return from_utf8<target::utf16, true>(d, n, out); }
uint8_t* utf_utf8_to_utf16le(const void* d, size_t n, uint8_t* out) noexcept { return from_utf8<target::utf16, false>(d, n, out); }

size_t utf_size_utf8_to_utf32be(const void* d, size_t n) noexcept { return size_from_utf8<target::utf32>(d, n); }
size_t utf_size_utf8_to_utf32le(const void* d, size_t n) noexcept { return size_from_utf8<target::utf32>(d, n); }
uint8_t* utf_utf8_to_utf32be(const void* d, size_t n, uint8_t* out) noexcept { return from_utf8<target::utf32, true>(d, n, out); }
uint8_t* utf_utf8_to_utf32le(const void* d, size_t n, uint8_t* out) noexcept { return from_utf8<target::utf32, false>(d, n, out); }
