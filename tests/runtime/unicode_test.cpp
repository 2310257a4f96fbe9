/*
 * Checks the conversions between UTF-8, UTF-16, UTF-32 and UCS-2, their validators, and the scans
 * that look for non-ASCII bytes. Expected text comes from small reference encoders defined here,
 * and two helpers run a sizing function and then its converter on good or malformed input. The
 * scans are table-driven: one body runs for each implementation, over shifting offsets and lengths
 * and against the end of a readable page. The last tests cover how an implementation is picked
 * from a CPU record and how the public entries reach it through their slots.
 */
#include "crypto/runtime/internal.h"
#include "crypto/runtime/unicode.h"
#include "tests/support/cpu_kinds.h"
#include "tests/support/cpu.h"
#include "tests/support/guard_page.h"
#include "tests/support/vectors.h"
#include "tests/support/each_tier.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using tarn_test::bytes;
using tarn_test::unhex;

namespace {

// Reference encoders, written from the standard's bit layouts; each returns
// the end of what it wrote.
uint8_t* put_utf8(uint8_t* o, uint32_t v)
{
    // The caller supplies the room, up to four bytes. Surrogates are not filtered out here, so
    // callers test is_scalar first where it matters.
    if (v < 0x80) {
        *o++ = uint8_t(v);
    } else if (v < 0x800) {
        *o++ = uint8_t(0xC0 | v >> 6);
        *o++ = uint8_t(0x80 | (v & 63));
    } else if (v < 0x10000) {
        *o++ = uint8_t(0xE0 | v >> 12);
        *o++ = uint8_t(0x80 | (v >> 6 & 63));
        *o++ = uint8_t(0x80 | (v & 63));
    } else {
        *o++ = uint8_t(0xF0 | v >> 18);
        *o++ = uint8_t(0x80 | (v >> 12 & 63));
        *o++ = uint8_t(0x80 | (v >> 6 & 63));
        *o++ = uint8_t(0x80 | (v & 63));
    }
    return o;
}

// Writes the low width bytes of u in the chosen order. Byte k takes a shift of 8 * k for
// little-endian and 8 * (width - 1 - k) for big-endian, so 0xD83D with width 2 gives D8 3D when
// big and 3D D8 otherwise. Higher bits are dropped silently.
uint8_t* put_unit(uint8_t* o, uint32_t u, int width, bool big)
{
    for (int k = 0; k < width; k++)
        *o++ = uint8_t(u >> (8 * (big ? width - 1 - k : k)));
    return o;
}

uint8_t* put_utf16(uint8_t* o, uint32_t v, bool big)
{
    // Values below 0x10000 take one unit. For 0x1F600 the rest is 0xF600: its top bits, 0x3D, give
    // the high surrogate 0xD83D, and its low ten bits, 0x200, give the low surrogate 0xDE00.
    if (v < 0x10000)
        return put_unit(o, v, 2, big);
    o = put_unit(o, 0xD800 + ((v - 0x10000) >> 10), 2, big);
    return put_unit(o, 0xDC00 + ((v - 0x10000) & 0x3FF), 2, big);
}

// Starts with four bytes, the longest encoding, and trims to what put_utf8 wrote.
bytes utf8_of(uint32_t v)
{
    bytes b(4);
    b.resize(size_t(put_utf8(b.data(), v) - b.data()));
    return b;
}

// Surrogates are excluded because they are halves of UTF-16 pairs, not characters.
bool is_scalar(uint32_t v) { return v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF); }

using size_fn = size_t(const void*, size_t) noexcept;
using conv_fn = uint8_t*(const void*, size_t, uint8_t*) noexcept;
using valid_fn = int(const void*, size_t) noexcept;

// Sizes, converts and checks the exact output; no byte written past it.
void expect_converts(size_fn* size, conv_fn* conv, const bytes& in, const bytes& want)
{
    // A size of 0 is the answer both for empty input and for refused input, so errno has to be
    // cleared first and still be 0 afterwards.
    errno = 0;
    // A wrong size ends the helper here, before the converter writes into a buffer sized from
    // want.
    ASSERT_EQ(size(in.data(), in.size()), want.size());
    EXPECT_EQ(errno, 0);
    // The spare bytes give the check on the last line something to read even when want is empty.
    bytes out(want.size() + 4, 0xA5);
    uint8_t* end = conv(in.data(), in.size(), out.data());
    ASSERT_EQ(size_t(end - out.data()), want.size());
    EXPECT_TRUE(std::equal(want.begin(), want.end(), out.begin()));
    EXPECT_EQ(out[want.size()], 0xA5);
}

// Malformed input: sizing gives 0 with EINVAL, conversion returns out.
void expect_refuses(size_fn* size, conv_fn* conv, const bytes& in)
{
    // Callers loop over many inputs, so the hex of the current one is attached to any failure.
    SCOPED_TRACE(tarn_test::hex(in));
    errno = 0;
    EXPECT_EQ(size(in.data(), in.size()), 0u);
    EXPECT_EQ(errno, EINVAL);
    // The buffer must be real memory, because a converter may write the good units that come
    // before the bad one. Returning out itself is what signals failure.
    uint8_t out[64];
    EXPECT_EQ(conv(in.data(), in.size(), out), out);
}

}  // namespace

TEST(Utf8, ValidatorMatchesWellFormedTableExhaustively)
{
    // Every well-formed sequence of up to three bytes, by encoding every
    // scalar value below 0x10000.
    static uint8_t ok1[256], ok2[1 << 16], ok3[1 << 24];
    // The tables are indexed by the sequence's bytes, first byte highest: U+20AC encodes as E2 82
    // AC and sets ok3[0xE282AC]. Static storage starts zeroed, so entries not set here mean
    // malformed, and it keeps the 16 MiB of ok3 off the stack.
    for (uint32_t v = 0; v < 0x10000; v++) {
        if (!is_scalar(v))
            continue;
        bytes e = utf8_of(v);
        if (e.size() == 1)
            ok1[e[0]] = 1;
        else if (e.size() == 2)
            ok2[e[0] << 8 | e[1]] = 1;
        else
            ok3[e[0] << 16 | e[1] << 8 | e[2]] = 1;
    }
    // A text is well-formed when it splits into well-formed sequences.
    auto wf2 = [&](uint32_t a, uint32_t b) { return ok2[a << 8 | b] | (ok1[a] & ok1[b]); };
    // Mismatches are summed and asserted once, since the loops below make over 16 million calls.
    size_t mismatches = 0;
    uint8_t s[3];
    for (uint32_t a = 0; a < 256; a++) {
        s[0] = uint8_t(a);
        mismatches += utf_valid_utf8(s, 1) != ok1[a];
        for (uint32_t b = 0; b < 256; b++) {
            s[1] = uint8_t(b);
            mismatches += utf_valid_utf8(s, 2) != wf2(a, b);
            // With a and b fixed, row3[c] looks up the sequence a b c and row2[c] the sequence b
            // c, which keeps the inner loop to plain indexing.
            const uint8_t* row3 = ok3 + (a << 16 | b << 8);
            const uint8_t* row2 = ok2 + (b << 8);
            uint8_t a_ascii = ok1[a], b_ascii = ok1[b], ab = ok2[a << 8 | b];
            for (uint32_t c = 0; c < 256; c++) {
                s[2] = uint8_t(c);
                // Covers the four ways to split three bytes: 3, 1+2, 1+1+1 and 2+1. For 41 C2 80,
                // a_ascii and row2[0x80] are both 1, so the text is well-formed. The tables hold
                // only 0 and 1, so the validator must return exactly 1 for valid text, not just
                // nonzero.
                int want = row3[c] | (a_ascii & (row2[c] | (b_ascii & ok1[c]))) | (ab & ok1[c]);
                mismatches += utf_valid_utf8(s, 3) != want;
            }
        }
    }
    EXPECT_EQ(mismatches, 0u);
}

TEST(Utf8, ClassicAcceptsAndRejects)
{
    // Among the rejected rows, c080 and e09fbf spell values that fit a shorter form, eda080 and
    // edbfbf are surrogates, f4908080 would be 0x110000, and e282 is cut short.
    const struct {
        const char* hex;
        int valid;
    } rows[] = {
        {"", 1},          {"00", 1},          {"e282ac", 1},       {"f48fbfbf", 1},
        {"f0908080", 1},  {"efbfbf", 1},      {"c280", 1},         {"7f", 1},
        {"c080", 0},      {"c1bf", 0},        {"e08080", 0},       {"e09fbf", 0},
        {"eda080", 0},    {"edbfbf", 0},      {"f4908080", 0},     {"f5808080", 0},
        {"f08f bfbf", 0}, {"c2c2", 0},        {"c2", 0},           {"e282", 0},
        {"f09f98", 0},    {"80", 0},          {"bf", 0},           {"fe", 0},
        {"ff", 0},        {"41e282ac42", 1},  {"41e28242", 0},
    };
    for (const auto& r : rows) {
        std::string h = r.hex;
        // One row has a space between its bytes for reading, which must go before unhex.
        h.erase(std::remove(h.begin(), h.end(), ' '), h.end());
        bytes in = unhex(h);
        EXPECT_EQ(utf_valid_utf8(in.data(), in.size()), r.valid) << r.hex;
        std::string cstr(in.begin(), in.end());
        // Text holding a NUL is left out, because the NUL-terminated forms would stop there and
        // judge a shorter string.
        if (cstr.find('\0') == std::string::npos) {
            EXPECT_EQ(utf_valid_utf8_cstr(cstr.c_str()), r.valid) << r.hex;
            EXPECT_EQ(utf_valid_utf8_cstrn(cstr.c_str(), cstr.size()), r.valid) << r.hex;
        }
    }
    // Long ASCII runs around a bad byte (the eight-byte fast path).
    std::string text(100, 'a');
    // Moving the bad byte through all 100 positions puts it at each place within an eight-byte
    // block and also in the four bytes left after twelve whole blocks.
    for (size_t at = 0; at < text.size(); at++) {
        std::string t = text;
        t[at] = char(0xC0);
        EXPECT_EQ(utf_valid_utf8(t.data(), t.size()), 0) << at;
    }
    EXPECT_EQ(utf_valid_utf8(text.data(), text.size()), 1);

    // The NUL-terminated forms end at the NUL or at len.
    EXPECT_EQ(utf_valid_utf8_cstr(""), 1);
    EXPECT_EQ(utf_valid_utf8_cstr("ab\xE2\x82"), 0);
    EXPECT_EQ(utf_valid_utf8_cstr("ab\xE2\x82\xAC"), 1);
    EXPECT_EQ(utf_valid_utf8_cstrn("ab\xE2\x82\xAC", 3), 0);  // cut by len
    EXPECT_EQ(utf_valid_utf8_cstrn("ab\xE2\x82\xAC", 2), 1);
    EXPECT_EQ(utf_valid_utf8_cstrn("ab\0\xFF", 4), 1);         // the NUL ends it
}

TEST(Utf8, EveryScalarRoundTripsThroughUtf16AndUtf32)
{
    // One text of every scalar value, converted whole in each direction.
    bytes utf8(5 << 20), u16be(5 << 20), u16le(5 << 20), u32be(5 << 20), u32le(5 << 20);
    // Each buffer has 5 MiB. There are 1,112,064 scalar values, at most four bytes each, so
    // 4,448,256 bytes is the most that any of them receives.
    uint8_t *p8 = utf8.data(), *p16be = u16be.data(), *p16le = u16le.data();
    uint8_t *p32be = u32be.data(), *p32le = u32le.data();
    bytes bmp8, ucs2be, ucs2le;
    for (uint32_t v = 0; v <= 0x10FFFF; v++) {
        // This runs before 0x10000 itself is written, so the write pointers stand just after
        // U+FFFF and the copies hold exactly the characters that UCS-2 can carry.
        if (v == 0x10000) {
            // UCS-2 is the UTF-16 of the characters below here.
            bmp8.assign(utf8.data(), p8);
            ucs2be.assign(u16be.data(), p16be);
            ucs2le.assign(u16le.data(), p16le);
        }
        if (!is_scalar(v))
            continue;
        p8 = put_utf8(p8, v);
        p16be = put_utf16(p16be, v, true);
        p16le = put_utf16(p16le, v, false);
        p32be = put_unit(p32be, v, 4, true);
        p32le = put_unit(p32le, v, 4, false);
    }
    // Without the trim, the zeroed tail would count as a run of U+0000 characters and the sizes
    // would not match.
    utf8.resize(size_t(p8 - utf8.data()));
    u16be.resize(size_t(p16be - u16be.data()));
    u16le.resize(size_t(p16le - u16le.data()));
    u32be.resize(size_t(p32be - u32be.data()));
    u32le.resize(size_t(p32le - u32le.data()));
    // Confirms the reference text first; a failure here stops the test before the conversions.
    ASSERT_EQ(utf_valid_utf8(utf8.data(), utf8.size()), 1);
    expect_converts(utf_size_utf8_to_utf16be, utf_utf8_to_utf16be, utf8, u16be);
    expect_converts(utf_size_utf8_to_utf16le, utf_utf8_to_utf16le, utf8, u16le);
    expect_converts(utf_size_utf8_to_utf32be, utf_utf8_to_utf32be, utf8, u32be);
    expect_converts(utf_size_utf8_to_utf32le, utf_utf8_to_utf32le, utf8, u32le);
    expect_converts(utf_size_utf16be_to_utf8, utf_utf16be_to_utf8, u16be, utf8);
    expect_converts(utf_size_utf16le_to_utf8, utf_utf16le_to_utf8, u16le, utf8);
    expect_converts(utf_size_utf32be_to_utf8, utf_utf32be_to_utf8, u32be, utf8);
    expect_converts(utf_size_utf32le_to_utf8, utf_utf32le_to_utf8, u32le, utf8);
    expect_converts(utf_size_utf8_to_ucs2be, utf_utf8_to_ucs2be, bmp8, ucs2be);
    expect_converts(utf_size_utf8_to_ucs2le, utf_utf8_to_ucs2le, bmp8, ucs2le);
    expect_converts(utf_size_ucs2be_to_utf8, utf_ucs2be_to_utf8, ucs2be, bmp8);
    expect_converts(utf_size_ucs2le_to_utf8, utf_ucs2le_to_utf8, ucs2le, bmp8);
    EXPECT_EQ(utf_valid_utf16be(u16be.data(), u16be.size()), 1);
    EXPECT_EQ(utf_valid_utf16le(u16le.data(), u16le.size()), 1);
    EXPECT_EQ(utf_valid_utf32be(u32be.data(), u32be.size()), 1);
    EXPECT_EQ(utf_valid_utf32le(u32le.data(), u32le.size()), 1);
    EXPECT_EQ(utf_valid_ucs2be(ucs2be.data(), ucs2be.size()), 1);
    EXPECT_EQ(utf_valid_ucs2le(ucs2le.data(), ucs2le.size()), 1);
    // The same texts in the wrong byte order are not all valid.
    EXPECT_EQ(utf_valid_utf32le(u32be.data(), u32be.size()), 0);
}

TEST(Utf16, LoneSurrogatesAndBadLengthsAreRefused)
{
    // Each row ties a sizer, converter and validator to the unit layout they read, so the same bad
    // unit lists can be encoded for all six forms.
    const struct {
        size_fn* size;
        conv_fn* conv;
        valid_fn* valid;
        bool big;
        int width;
        bool pairs;  // UTF-16 (pairs allowed) rather than UCS-2 / UTF-32
    } forms[] = {
        {utf_size_utf16be_to_utf8, utf_utf16be_to_utf8, utf_valid_utf16be, true, 2, true},
        {utf_size_utf16le_to_utf8, utf_utf16le_to_utf8, utf_valid_utf16le, false, 2, true},
        {utf_size_ucs2be_to_utf8, utf_ucs2be_to_utf8, utf_valid_ucs2be, true, 2, false},
        {utf_size_ucs2le_to_utf8, utf_ucs2le_to_utf8, utf_valid_ucs2le, false, 2, false},
        {utf_size_utf32be_to_utf8, utf_utf32be_to_utf8, utf_valid_utf32be, true, 4, false},
        {utf_size_utf32le_to_utf8, utf_utf32le_to_utf8, utf_valid_utf32le, false, 4, false},
    };
    for (const auto& f : forms) {
        // Encodes the units in the current form's width and byte order. It reserves four bytes per
        // unit, the widest case, and trims afterwards.
        auto units = [&](std::initializer_list<uint32_t> us) {
            bytes b(4 * us.size());
            uint8_t* o = b.data();
            for (uint32_t u : us)
                o = put_unit(o, u, f.width, f.big);
            b.resize(size_t(o - b.data()));
            return b;
        };
        // In order: a high surrogate at the end, a low one alone, a high one at the end after good
        // text, a pair in reverse order, a high one followed by an ordinary character, and a
        // single byte, which is too short for a unit of either width.
        std::vector<bytes> bad = {units({0xD800}), units({0xDC00}), units({0x41, 0xDBFF}),
                                  units({0xDE00, 0xD83D}), units({0xD83D, 0x41}), bytes{0x41}};
        // Values above 0xFFFF make sense only for four-byte units: put_unit with width 2 would cut
        // 0x110000 down to 0x0000, a valid character. The stray lengths differ too, three bytes
        // being no multiple of either width.
        if (f.width == 4) {
            bad.push_back(units({0x110000}));
            bad.push_back(units({0xFFFFFFFF}));
            bad.push_back(bytes{0, 0, 0x41});
        } else {
            bad.push_back(bytes{0, 0x41, 0});
        }
        // The pair is U+1F600 in UTF-16, but elsewhere each half is a surrogate standing as a
        // character, which is refused.
        if (!f.pairs)
            bad.push_back(units({0xD83D, 0xDE00}));
        for (const bytes& b : bad) {
            expect_refuses(f.size, f.conv, b);
            EXPECT_EQ(f.valid(b.data(), b.size()), 0) << tarn_test::hex(b);
        }
        // Empty input is valid: it sizes to 0 as refused input does, but leaves errno alone.
        errno = 0;
        EXPECT_EQ(f.size("", 0), 0u);
        EXPECT_EQ(errno, 0);
        EXPECT_EQ(f.valid("", 0), 1);
    }
    // The edge cases with their exact bytes.
    errno = 0;
    // The units D83D and DE00 join as 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which takes four
    // UTF-8 bytes. The length is passed explicitly because the text contains a zero byte.
    EXPECT_EQ(utf_size_utf16be_to_utf8("\xD8\x3D\xDE\x00", 4), 4u);
    EXPECT_EQ(errno, 0);
    uint8_t out[8];
    EXPECT_EQ(utf_utf16be_to_utf8("\xD8\x3D\xDE\x00", 4, out), out + 4);
    EXPECT_EQ(tarn_test::hex(out, 4), "f09f9880");
    // A conversion keeps what it wrote before the failing unit.
    EXPECT_EQ(utf_utf16le_to_utf8("A\0\x00\xDC", 4, out), out);
    // The first unit, bytes 41 00, is the letter; the second, 00 DC, is a lone low surrogate that
    // makes the call return out.
    EXPECT_EQ(out[0], 'A');
}

TEST(Utf8, MalformedSourcesAreRefused)
{
    // These add to the validator's cases a lead byte followed by ASCII (c241) and a lead byte
    // beyond the four-byte forms (f8888080). Each must be refused whatever the target encoding is.
    const char* bad[] = {"c080", "e08080", "eda080", "edbfbf", "f4908080", "f8888080",
                         "80",   "c2",     "e282",   "c241",   "f09f98",   "fe"};
    const struct {
        size_fn* size;
        conv_fn* conv;
    } targets[] = {
        {utf_size_utf8_to_utf16be, utf_utf8_to_utf16be}, {utf_size_utf8_to_utf16le, utf_utf8_to_utf16le},
        {utf_size_utf8_to_utf32be, utf_utf8_to_utf32be}, {utf_size_utf8_to_utf32le, utf_utf8_to_utf32le},
        {utf_size_utf8_to_ucs2be, utf_utf8_to_ucs2be},   {utf_size_utf8_to_ucs2le, utf_utf8_to_ucs2le},
    };
    for (const auto& t : targets)
        for (const char* h : bad)
            expect_refuses(t.size, t.conv, unhex(h));
    // Above 0xFFFF: four UTF-16 bytes, malformed for UCS-2.
    bytes grin = unhex("f09f9880");
    // The bytes are U+1F600. UCS-2 has no single unit for it, while UTF-16LE writes D83D DE00 as
    // 3d d8 00 de.
    expect_refuses(utf_size_utf8_to_ucs2le, utf_utf8_to_ucs2le, grin);
    expect_converts(utf_size_utf8_to_utf16le, utf_utf8_to_utf16le, grin, unhex("3dd800de"));
}

namespace {

// The last field lists the CPU features a variant needs. The AVX-512 scan needs BW as well as F,
// which the dispatch test below also checks.
const tarn_test::variant<ascii_cstr_has_nonascii_fn> cstr_variants[] = {
    {"generic", ascii_cstr_has_nonascii_generic, {}},
    {"sse2", ascii_cstr_has_nonascii_sse2, {CPU_SSE2}},
    {"avx2", ascii_cstr_has_nonascii_avx2, {CPU_AVX2}},
    {"avx512", ascii_cstr_has_nonascii_avx512, {CPU_AVX512F, CPU_AVX512BW}},
};

// The counted scan has just these two forms, so a CPU without AVX2 gets the generic one.
const tarn_test::variant<ascii_has_nonascii_fn> counted_variants[] = {
    {"generic", ascii_has_nonascii_generic, {}},
    {"avx2", ascii_has_nonascii_avx2, {CPU_AVX2}},
};

}  // namespace

TARN_TEST_EACH_TIER(Ascii, CstrScanEveryVariantOffsetsAndLengths, cstr_variants, v)
{
    // With the buffer aligned to 64, the offsets 0 to 63 cover every alignment within a 64-byte
    // vector. The furthest NUL is at 63 + 291 = 354, well inside the buffer.
    alignas(64) char buf[512];
    for (size_t off = 0; off < 64; off++) {
        // Lengths go one by one up to 70, past a whole 64-byte vector, then in steps of 13.
        for (size_t len = 0; len < 300; len += (len < 70 ? 1 : 13)) {
            // Bytes outside the string are hostile: non-ASCII before it,
            // non-ASCII after its NUL.
            memset(buf, 0xC3, sizeof buf);
            char* s = buf + off;
            memset(s, 'a', len);
            s[len] = 0;
            // A value no length here reaches, so a scan that fails to store its result is noticed.
            size_t got = 12345;
            EXPECT_EQ(v.fn(s, &got), 0) << off << " " << len;
            EXPECT_EQ(got, len);
            // The length output is optional; passing null must not change the answer.
            EXPECT_EQ(v.fn(s, nullptr), 0);
            if (len == 0)
                continue;
            // Tries the first, middle and last byte. The empty string was skipped above because
            // len - 1 would wrap.
            for (size_t at : {size_t(0), len / 2, len - 1}) {
                s[at] = char(0x80);
                got = 12345;
                EXPECT_EQ(v.fn(s, &got), 1) << off << " " << len << " " << at;
                // The full length is due even when the first byte is already non-ASCII, so a scan
                // may not stop at its first hit.
                EXPECT_EQ(got, len);
                s[at] = 'a';
            }
        }
    }
    size_t got;
    EXPECT_EQ(v.fn("abc", &got), 0);
    EXPECT_EQ(got, 3u);
    EXPECT_EQ(v.fn("ab\xC3\xA9", &got), 1);
    EXPECT_EQ(got, 4u);
}

TARN_TEST_EACH_TIER(Ascii, ScansStopAtTheUnitHoldingTheEnd, cstr_variants, v)
{
    tarn_test::guarded_page g;
    for (size_t len = 0; len < 200; len++) {
        // The NUL is the last readable byte.
        char* s = reinterpret_cast<char*>(g.end()) - len - 1;
        // The string ends flush with the readable area, so a load running past the unit that holds
        // the NUL would fault instead of passing unnoticed.
        memset(s, 'x', len);
        s[len] = 0;
        size_t got = 0;
        EXPECT_EQ(v.fn(s, &got), 0) << v.name << " " << len;
        EXPECT_EQ(got, len);
        if (len > 0) {
            // The non-ASCII byte sits right before the NUL, where a scan that masks off one byte
            // too many would miss it.
            s[len - 1] = char(0xFF);
            EXPECT_EQ(v.fn(s, &got), 1) << v.name << " " << len;
            EXPECT_EQ(got, len);
        }
    }
}

TARN_TEST_EACH_TIER(Ascii, CountedScansStopAtTheUnitHoldingTheEnd, counted_variants, v)
{
    tarn_test::guarded_page g;
    for (size_t len = 0; len < 600; len++) {
        // At length 0 this is g.end() itself, where nothing can be read, so an empty range has to
        // return without a load. The fill, 0x7F, is the highest ASCII value.
        uint8_t* p = g.end() - len;
        memset(p, 0x7F, len);
        EXPECT_EQ(v.fn(p, len), 0) << v.name << " " << len;
        if (len > 0) {
            p[len - 1] = 0x80;
            EXPECT_EQ(v.fn(p, len), 1) << v.name << " " << len;
            // A zero byte is ordinary ASCII to the counted scan and does not end it. It is written
            // before p[0] because at length 1 both are the same byte.
            p[len - 1] = 0;
            p[0] = 0xFF;
            EXPECT_EQ(v.fn(p, len), 1) << v.name << " " << len;
        }
    }
}

TARN_TEST_EACH_TIER(Ascii, CountedScanEveryVariant, counted_variants, v)
{
    // The largest offset is 30 and the largest length 1077, so the byte written just after the
    // range, at index 1107, stays inside the buffer.
    std::vector<uint8_t> buf(1200, 'q');
    for (size_t off = 0; off < 33; off += 3) {
        for (size_t len = 0; len < 1100; len += (len < 300 ? 1 : 37)) {
            uint8_t* p = buf.data() + off;
            EXPECT_EQ(v.fn(p, len), 0);
            // At length 0 the last entry wraps to a huge index, but the loop breaks before any
            // entry is used.
            for (size_t at : {size_t(0), len / 3, len - 1}) {
                if (len == 0)
                    break;
                p[at] = 0x80;
                EXPECT_EQ(v.fn(p, len), 1) << v.name << " " << len << " " << at;
                p[at] = 'q';
            }
            // Bytes just outside the range do not count.
            if (off > 0)
                p[-1] = 0xFF;
            p[len] = 0xFF;
            EXPECT_EQ(v.fn(p, len), 0) << v.name << " " << len;
            // The buffer is shared by all offsets and lengths, so both neighbours must be restored
            // or later ranges would contain them.
            if (off > 0)
                p[-1] = 'q';
            p[len] = 'q';
        }
    }
}

TEST(Ascii, DispatchChoices)
{
    using tarn_test::fake_cpu;
    // The choice depends on the record passed in, so these rows give the same result on any
    // machine. The counted scan goes no higher than AVX2; only the NUL-terminated one ever picks
    // AVX-512.
    const struct {
        cpu_info ci;
        ascii_has_nonascii_fn* counted;
        ascii_cstr_has_nonascii_fn* cstr;
    } rows[] = {
        {fake_cpu({CPU_SSE2, CPU_AVX, CPU_AVX2, CPU_AVX512F, CPU_AVX512BW}), ascii_has_nonascii_avx2,
         ascii_cstr_has_nonascii_avx512},
        // AVX-512F without BW stays on AVX2.
        {fake_cpu({CPU_SSE2, CPU_AVX, CPU_AVX2, CPU_AVX512F}), ascii_has_nonascii_avx2,
         ascii_cstr_has_nonascii_avx2},
        {fake_cpu({CPU_SSE2, CPU_AVX, CPU_AVX2}), ascii_has_nonascii_avx2, ascii_cstr_has_nonascii_avx2},
        {fake_cpu({CPU_SSE2, CPU_AVX}), ascii_has_nonascii_generic, ascii_cstr_has_nonascii_sse2},
        {fake_cpu({}), ascii_has_nonascii_generic, ascii_cstr_has_nonascii_generic},
        // Where 512-bit work costs clock the path check takes the AVX2 form.
        {tarn_test::skylake_sp_cpu(), ascii_has_nonascii_avx2, ascii_cstr_has_nonascii_avx2},
        {tarn_test::ice_lake_sp_cpu(), ascii_has_nonascii_avx2, ascii_cstr_has_nonascii_avx2},
        {tarn_test::avx512_cpu("GenuineIntel", 6, 0x7D), ascii_has_nonascii_avx2, ascii_cstr_has_nonascii_avx2},
        {tarn_test::zen5_cpu(), ascii_has_nonascii_avx2, ascii_cstr_has_nonascii_avx512},
    };
    for (const auto& r : rows) {
        ascii_scan_choice c = ascii_scan_choose(r.ci);
        EXPECT_EQ(c.has_nonascii, r.counted);
        EXPECT_EQ(c.cstr_has_nonascii, r.cstr);
    }
    // An AVX2 record whose operating system does not save the registers.
    cpu_info no_os = fake_cpu({CPU_SSE2, CPU_AVX, CPU_AVX2});
    // The xcr0 field says which register states the operating system has enabled. With it cleared,
    // the AVX2 flag alone is not enough and the choice drops to SSE2.
    no_os.xcr0 = 0;
    EXPECT_EQ(ascii_scan_choose(no_os).cstr_has_nonascii, ascii_cstr_has_nonascii_sse2);
}

TARN_TEST_EACH_TIER(Ascii, EntriesResolveBothSlotsAndHonourForcing, cstr_variants, v)
{
    // Either entry's first call fills both slots.
    tarn_test::slot_override<ascii_has_nonascii_fn> a(ascii_has_nonascii_slot, ascii_has_nonascii_resolve);
    tarn_test::slot_override<ascii_cstr_has_nonascii_fn> b(ascii_cstr_has_nonascii_slot,
                                                           ascii_cstr_has_nonascii_resolve);
    // Only the counted entry is called, yet the checks below expect the other slot to be filled as
    // well.
    EXPECT_EQ(ascii_has_nonascii("ab", 2), 0);
    ascii_scan_choice want = ascii_scan_choose(*cpu_info_get());
    EXPECT_EQ(ascii_has_nonascii_slot.get(), want.has_nonascii);
    EXPECT_EQ(ascii_cstr_has_nonascii_slot.get(), want.cstr_has_nonascii);
    // With the variant placed in the slot, the public entry must call it instead of choosing
    // again.
    tarn_test::slot_override<ascii_cstr_has_nonascii_fn> force(ascii_cstr_has_nonascii_slot, v.fn);
    size_t len;
    EXPECT_EQ(ascii_cstr_has_nonascii("caf\xC3\xA9", &len), 1) << v.name;
    // The length counts bytes, not characters: three ASCII letters plus the two bytes of the
    // accented one.
    EXPECT_EQ(len, 5u);
}

TEST(Ascii, CountInSet)
{
    // The set has six bytes; its length is passed as 6 so that the literal's closing NUL is not a
    // member.
    const char ws[] = " \f\n\r\t\v";
    EXPECT_EQ(ascii_count_in_set(" \r\nx", 4, ws, 6), 3u);
    EXPECT_EQ(ascii_count_in_set("abc", 3, ws, 6), 0u);
    // Bytes above 0x7F must match as well, and the NUL is counted text that is simply not in the
    // set, which leaves 2.
    EXPECT_EQ(ascii_count_in_set("\xFF\xFF\x00", 3, "\xFF", 1), 2u);
    EXPECT_EQ(ascii_count_in_set("abc", 3, "", 0), 0u);
}
