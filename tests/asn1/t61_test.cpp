#include "asn1_util.h"

#include "crypto/asn1/t61.h"
#include "crypto/asn1/t61_internal.h"

#include <iconv.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>
#include <string>

using namespace asn1_test;

namespace {

// What every entry point made of one input, after checking that they agree.
struct decoded {
    t61_error code;
    std::u16string text;  // the characters written before the end or the error
};

std::string utf8_of(const std::u16string& text)
{
    std::string s;
    for (char16_t u : text) {
        if (u < 0x80) {
            s += char(u);
        } else if (u < 0x800) {
            s += char(0xC0 | u >> 6);
            s += char(0x80 | (u & 0x3F));
        } else {
            s += char(0xE0 | u >> 12);
            s += char(0x80 | ((u >> 6) & 0x3F));
            s += char(0x80 | (u & 0x3F));
        }
    }
    return s;
}

int collect(void* user, const uint8_t* p, uint32_t n)
{
    EXPECT_GE(n, 1u);
    EXPECT_LE(n, 3u);
    static_cast<std::string*>(user)->append(reinterpret_cast<const char*>(p), n);
    return 1;
}

// Runs the seven entry points with room for any output (one character per
// input byte at most) and checks that they give the same result and
// consistent text. The buffers are prefilled with values no character takes
// (U+FFFF, byte 0xFF) to see how far each writer went.
decoded decode_all(const bytes& in)
{
    const uint8_t* data = in.data();
    uint32_t len = uint32_t(in.size());
    size_t room = in.size() + 1;
    decoded r;
    r.code = t61_validate(data, len);

    std::vector<uint16_t> u16(room, 0xFFFF);
    EXPECT_EQ(t61_to_utf16(data, len, u16.data(), uint32_t(room)), r.code);
    for (size_t i = 0; i < room && u16[i] != 0xFFFF; i++)
        r.text += char16_t(u16[i]);

    std::vector<uint8_t> be(2 * room, 0xFF);
    EXPECT_EQ(t61_to_utf16be(data, len, be.data(), uint32_t(2 * room)), r.code);
    std::u16string be_text;
    for (size_t i = 0; i + 1 < be.size() && !(be[i] == 0xFF && be[i + 1] == 0xFF); i += 2)
        be_text += char16_t(be[i] << 8 | be[i + 1]);
    EXPECT_EQ(be_text, r.text);

    std::vector<uint8_t> u8(3 * room, 0xFF);
    EXPECT_EQ(t61_to_utf8(data, len, u8.data(), uint32_t(3 * room)), r.code);
    std::string u8_text(reinterpret_cast<const char*>(u8.data()),
                        std::find(u8.begin(), u8.end(), 0xFF) - u8.begin());
    std::string expected_utf8 = utf8_of(r.text);
    EXPECT_EQ(u8_text, expected_utf8);

    std::string cb_text;
    EXPECT_EQ(t61_decode_cb(data, len, collect, &cb_text), r.code);
    EXPECT_EQ(cb_text, expected_utf8);

    uint32_t count = t61_char_count(data, len), length = t61_utf8_length(data, len);
    if (r.code == T61_OK) {
        EXPECT_EQ(count, r.text.size());
        EXPECT_EQ(length, expected_utf8.size());
    } else {
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(length, 0u);
    }
    return r;
}

struct edge_row {
    const char* hex;
    t61_error code;
    std::u16string text;  // characters decoded before the end or the error
};

// ESC = 1B; ( ) * + = 28-2B; - . / = 2D-2F; $ = 24; & = 26; @ = 40.
const edge_row edge_rows[] = {
    // Plain text through the initial G0 (the primary set).
    {"", T61_OK, u""},
    {"41 20 7A", T61_OK, u"A z"},
    {"24 23", T61_OK, u"\u00A4#"},
    {"5C", T61_ERR_NO_CHARACTER, u""},
    {"41 7E", T61_ERR_NO_CHARACTER, u"A"},
    {"0A 0C 0D", T61_OK, u"\n\f\r"},
    // Controls.
    {"08", T61_ERR_FORBIDDEN_CONTROL, u""},
    {"41 1A", T61_ERR_FORBIDDEN_CONTROL, u"A"},
    {"7F", T61_ERR_FORBIDDEN_CONTROL, u""},
    {"8B", T61_ERR_FORBIDDEN_CONTROL, u""},
    {"8C", T61_ERR_FORBIDDEN_CONTROL, u""},
    {"9B", T61_ERR_FORBIDDEN_CONTROL, u""},
    {"07", T61_ERR_CONTROL, u""},
    {"00", T61_ERR_CONTROL, u""},
    {"8E", T61_ERR_CONTROL, u""},
    // GR empty until a locking shift right; the empty slot before SPACE.
    {"C1", T61_ERR_EMPTY_SLOT, u""},
    {"0E 41", T61_ERR_EMPTY_SLOT, u""},
    {"0E 20", T61_ERR_EMPTY_SLOT, u""},
    {"1B 6F 41", T61_ERR_EMPTY_SLOT, u""},
    // 94-set designations into G0-G3 and the shifts invoking them.
    {"1B 28 42 41 42", T61_OK, u"AB"},
    {"1B 28 42 41 7B", T61_OK, u"A{"},
    {"1B 29 42 0E 7E 0F 24", T61_OK, u"~\u00A4"},
    {"1B 2A 42 1B 6E 5C", T61_OK, u"\\"},
    {"1B 2B 42 1B 6F 5E", T61_OK, u"^"},
    {"1B 29 75 1B 7E A4", T61_OK, u"\u00A4"},
    {"1B 2A 75 1B 7D A4", T61_OK, u"\u00A4"},
    {"1B 2B 75 1B 7C A4", T61_OK, u"\u00A4"},
    {"1B 29 42 1B 7E A0", T61_ERR_NO_CHARACTER, u""},
    {"1B 29 42 1B 7E FF", T61_ERR_NO_CHARACTER, u""},
    {"1B 28 21 40 41 52", T61_ERR_NO_CHARACTER, u"\u0391"},
    {"1B 28 21 40 24 59 61 7E", T61_OK, u"\u00A4\u03A9\u03B1\u00AF"},
    {"1B 29 76 1B 7E A4 AB E0 FE", T61_OK, u"$\u00AB\u2126\u014B"},
    // 96-sets: SPACE and DEL in GL, 0xA0 and 0xFF in GR.
    {"1B 2D 4C 0E 20 30 7F", T61_ERR_FORBIDDEN_CONTROL, u" \u0410"},
    {"1B 2D 4C 1B 7E B0", T61_OK, u"\u0410"},
    {"1B 2D 4C 1B 7E A0 FF", T61_OK, u"\u00A0\u045F"},
    {"1B 2E 46 1B 7D C1 F9", T61_OK, u"\u0391\u03C9"},
    {"1B 2E 46 1B 7D A4", T61_ERR_NO_CHARACTER, u""},
    {"1B 2E 46 1B 7D FF", T61_ERR_NO_CHARACTER, u""},
    {"1B 2F 4F 1B 7C A1 B0 EF F1", T61_OK, u"\u0401\u0410\u044F\u0451"},
    {"1B 2F 4F 1B 7C A2", T61_ERR_NO_CHARACTER, u""},
    {"1B 2D 53 1B 7E E0 FA", T61_OK, u"\u05D0\u05EA"},
    {"1B 2D 53 1B 7E A0", T61_ERR_NO_CHARACTER, u""},
    {"1B 2D 52 1B 7E A0 FF D5 A9", T61_OK, u"\u00A0\u00AD\u266A\u2018"},
    {"1B 2D 52 1B 7E A4", T61_ERR_NO_CHARACTER, u""},
    // Diacritic prefixes (the supplementary set in G1, invoked into GR).
    {"1B 29 76 1B 7E C2 65", T61_OK, u"\u00E9"},
    {"1B 29 76 1B 7E C2 20", T61_OK, u"\u00B4"},
    {"1B 29 76 1B 7E C2 31", T61_ERR_BAD_PAIR, u""},
    {"1B 29 76 1B 7E C2", T61_ERR_TRUNCATED, u""},
    {"1B 29 76 1B 7E C7 49 C7 7A C8 59 CF 5A CB 63", T61_OK, u"\u0130\u017C\u0178\u017D\u00E7"},
    {"1B 29 76 1B 7E C7 69", T61_ERR_BAD_PAIR, u""},
    {"1B 29 76 1B 7E C2 62", T61_ERR_BAD_PAIR, u""},
    {"1B 29 76 1B 7E C0 61", T61_ERR_BAD_PAIR, u""},
    {"1B 29 76 1B 7E C9 61", T61_ERR_BAD_PAIR, u""},
    {"1B 29 76 1B 7E CC 61", T61_ERR_BAD_PAIR, u""},
    {"1B 29 76 1B 7E C1 20", T61_ERR_BAD_PAIR, u""},
    {"1B 29 76 1B 7E C6 20 CF 20", T61_OK, u"\u02D8\u02C7"},
    {"1B 29 76 1B 7E C2 0A", T61_ERR_BAD_PAIR, u""},
    {"1B 29 76 1B 7E C2 7F", T61_ERR_FORBIDDEN_CONTROL, u""},
    {"1B 29 76 1B 7E C2 E5", T61_ERR_BAD_PAIR, u""},
    {"1B 29 76 0E 42 65", T61_ERR_BAD_PAIR, u""},
    {"1B 28 76 42 E5", T61_ERR_EMPTY_SLOT, u""},
    {"1B 28 76 42 FF", T61_ERR_EMPTY_SLOT, u""},
    {"1B 28 76 1B 2D 4C 1B 7E 42 A0", T61_ERR_BAD_PAIR, u""},
    {"1B 28 76 1B 29 75 1B 7E 42 A0", T61_ERR_NO_CHARACTER, u""},
    {"1B 28 76 1B 24 29 41 1B 7E 42 B0 A1", T61_ERR_BAD_PAIR, u""},
    {"1B 28 76 1B 24 29 41 1B 7E 42 B0", T61_ERR_TRUNCATED, u""},
    {"1B 2D 52 1B 7E C2 65 C8 75", T61_OK, u"\u00E9\u00FC"},
    {"1B 2D 52 1B 7E C2 E5", T61_ERR_BAD_PAIR, u""},
    // Nested prefixes: every chain ends in an error.
    {"1B 28 76 1B 29 76 1B 7E C2 43 E1", T61_ERR_BAD_PAIR, u""},
    {"1B 28 76 1B 29 76 1B 7E C2 43 C2 43 61 41", T61_ERR_BAD_PAIR, u""},
    {"1B 28 76 1B 29 76 1B 7E C2 43", T61_ERR_TRUNCATED, u""},
    {"1B 28 76 1B 29 76 1B 7E C2 43 A0", T61_ERR_NO_CHARACTER, u""},
    {"1B 28 76 1B 29 76 1B 7E C2 43 61", T61_ERR_BAD_PAIR, u""},
    {"1B 28 76 1B 29 76 1B 7E C2 43 0A", T61_ERR_BAD_PAIR, u""},
    // Single shifts.
    {"19 20", T61_ERR_SINGLE_SHIFT, u""},
    {"19", T61_ERR_SINGLE_SHIFT, u""},
    {"1D C1", T61_ERR_SINGLE_SHIFT, u""},
    {"19 41", T61_ERR_EMPTY_SLOT, u""},
    {"1B 2B 42 1D 24 24", T61_OK, u"$\u00A4"},
    {"1B 2A 76 19 42 65 65", T61_OK, u"\u00E9e"},
    {"1B 2A 76 1B 6E 19 42 65", T61_ERR_BAD_PAIR, u""},
    {"1B 24 2A 41 19 30 21", T61_OK, u"\u554A"},
    {"1B 24 2A 41 19 30", T61_ERR_TRUNCATED, u""},
    // Double-byte sets.
    {"1B 24 42 30 21", T61_OK, u"\u4E9C"},
    {"1B 24 42 30 41", T61_OK, u"\u88B7"},
    {"1B 24 42 30 C1", T61_ERR_BAD_PAIR, u""},
    {"1B 24 42 30 20", T61_ERR_BAD_PAIR, u""},
    {"1B 24 42 30 7F", T61_ERR_BAD_PAIR, u""},
    {"1B 24 42 30", T61_ERR_TRUNCATED, u""},
    {"1B 24 42 74 24 74 25", T61_ERR_NO_CHARACTER, u"\u7464"},
    {"1B 26 40 1B 24 42 74 25 74 26", T61_OK, u"\u51DC\u7199"},
    {"1B 26 40 1B 24 42 74 27", T61_ERR_NO_CHARACTER, u""},
    {"1B 24 28 42 21 40 21 41 21 5D 22 4C", T61_OK, u"\uFF3C\u301C\u2212\u00AC"},
    {"1B 24 29 42 1B 7E B0 A1 B0 21", T61_ERR_BAD_PAIR, u"\u4E9C"},
    {"1B 24 41 30 21 77 7E", T61_OK, u"\u554A\u9F44"},
    {"1B 24 41 78 21", T61_ERR_NO_CHARACTER, u""},
    {"1B 24 41 7E 7E", T61_ERR_NO_CHARACTER, u""},
    {"1B 24 41 28 21", T61_OK, u"\u0101"},
    {"1B 24 41 28 3B", T61_ERR_NO_CHARACTER, u""},
    {"1B 24 45 28 21 28 22 28 23 28 24", T61_OK, u"\u1FB1\u03AC\u1FB0\u1F70"},
    {"1B 24 45 28 3B 28 3C 28 3D 28 3E 28 3F 28 40",
     T61_OK, u"\u03B1\u1E3F\u0144\u0148\u01F9\uFF47"},
    {"1B 24 45 30 21", T61_OK, u"\u554A"},
    {"1B 24 2B 45 1D 7E 7E", T61_OK, u"\u9491"},
    // Escape sequences: control-set designations and single-byte functions.
    {"1B 21 45 1B 22 48 41", T61_OK, u"A"},
    {"1B 21 46", T61_ERR_CONTROL_SET, u""},
    {"1B 22 47", T61_ERR_CONTROL_SET, u""},
    {"1B 21 28 42", T61_ERR_CONTROL_SET, u""},
    {"1B 26 40 1B 21 45", T61_ERR_CONTROL_SET, u""},
    {"1B 26 40 1B 22 48", T61_ERR_CONTROL_SET, u""},
    {"1B 4E", T61_ERR_ESCAPE, u""},
    {"1B 30 6E", T61_ERR_ESCAPE, u""},
    {"1B 23 40", T61_ERR_ESCAPE, u""},
    {"1B 25 40", T61_ERR_ESCAPE, u""},
    {"1B 27 40", T61_ERR_ESCAPE, u""},
    {"1B 2C 40", T61_ERR_ESCAPE, u""},
    {"1B 20 40", T61_ERR_ESCAPE, u""},
    // Unknown designations.
    {"1B 28 5A", T61_ERR_DESIGNATION, u""},
    {"1B 28 21 41", T61_ERR_DESIGNATION, u""},
    {"1B 28 24 42", T61_ERR_DESIGNATION, u""},
    {"1B 2D 42", T61_ERR_DESIGNATION, u""},
    {"1B 24 5A", T61_ERR_DESIGNATION, u""},
    {"1B 24 2C 41", T61_ERR_DESIGNATION, u""},
    {"1B 24 28 28 41", T61_ERR_DESIGNATION, u""},
    // Malformed shapes.
    {"1B", T61_ERR_ESCAPE_SHAPE, u""},
    {"1B 28", T61_ERR_ESCAPE_SHAPE, u""},
    {"1B 28 30", T61_ERR_ESCAPE_SHAPE, u""},
    {"1B 28 80", T61_ERR_ESCAPE_SHAPE, u""},
    {"1B 28 7F", T61_ERR_ESCAPE_SHAPE, u""},
    {"1B 30", T61_ERR_ESCAPE_SHAPE, u""},
    {"1B 1B", T61_ERR_ESCAPE_SHAPE, u""},
    {"1B C1", T61_ERR_ESCAPE_SHAPE, u""},
    // Identify revised registration.
    {"1B 26 40 1B 28 42", T61_ERR_DESIGNATION, u""},
    {"1B 26 40 1B 2D 4C", T61_ERR_DESIGNATION, u""},
    {"1B 26 40 1B 24 41", T61_ERR_DESIGNATION, u""},
    {"1B 26 41 1B 24 42", T61_ERR_DESIGNATION, u""},
    {"1B 26 28 42", T61_ERR_DESIGNATION, u""},
    {"1B 26 40 41", T61_ERR_REVISION_NO_ESC, u""},
    {"1B 26 40", T61_ERR_REVISION_NO_ESC, u""},
    {"1B 26 40 1B 6E", T61_ERR_REVISION_FORM, u""},
    {"1B 26 40 1B 26 40", T61_ERR_REVISION_NESTED, u""},
    {"1B 26 40 1B 28", T61_ERR_ESCAPE_SHAPE, u""},
    {"1B 26 40 1B 23 40", T61_ERR_ESCAPE, u""},
    // A designation changes the slot's set, not the shifts.
    {"1B 29 42 0E 41 1B 29 75 24 0F 24", T61_OK, u"A\u00A4\u00A4"},
    {"1B 28 42 24 1B 28 75 24", T61_OK, u"$\u00A4"},
};

TEST(T61, EdgeTable)
{
    for (const edge_row& row : edge_rows) {
        SCOPED_TRACE(row.hex);
        decoded r = decode_all(unhex(row.hex));
        EXPECT_EQ(r.code, row.code);
        EXPECT_EQ(r.text, row.text);
    }
}

TEST(T61, Utf8LengthCountsBytes)
{
    bytes in = unhex("1B 2D 4C 1B 7E B0");
    EXPECT_EQ(t61_char_count(in.data(), uint32_t(in.size())), 1u);
    EXPECT_EQ(t61_utf8_length(in.data(), uint32_t(in.size())), 2u);
    bytes three = unhex("1B 24 29 42 1B 7E B0 A1 41");
    EXPECT_EQ(t61_utf8_length(three.data(), uint32_t(three.size())), 4u);
}

// Nested prefixes as long as the input are followed with constant stack.
TEST(T61, LongPrefixChain)
{
    bytes in = unhex("1B 28 76 1B 29 76 1B 7E");
    for (int i = 0; i < 200000; i++) {
        in.push_back(0xC2);
        in.push_back(0x43);
    }
    EXPECT_EQ(decode_all(in).code, T61_ERR_TRUNCATED);
    in.push_back(0xE1);
    EXPECT_EQ(decode_all(in).code, T61_ERR_BAD_PAIR);
}

// The writers stop at their capacity and keep the output a prefix of whole
// characters; a buffer sized by the count functions takes all or, for invalid
// input, nothing.
TEST(T61, WritersKeepToCapacity)
{
    // "A", U+00E9 (2 UTF-8 bytes), U+4E9C (3), "B".
    bytes in = unhex("41 1B 29 76 1B 7E C2 65 1B 24 2A 42 19 30 21 42");
    const uint8_t* data = in.data();
    uint32_t len = uint32_t(in.size());
    ASSERT_EQ(t61_char_count(data, len), 4u);
    ASSERT_EQ(t61_utf8_length(data, len), 7u);
    const std::u16string text = u"A\u00E9\u4E9CB";
    const std::string utf8 = utf8_of(text);

    for (uint32_t cap = 0; cap <= 5; cap++) {
        SCOPED_TRACE(cap);
        std::vector<uint16_t> u16(6, 0xFFFF);
        EXPECT_EQ(t61_to_utf16(data, len, u16.data(), cap), cap >= 4 ? T61_OK : T61_ERR_OUTPUT_SPACE);
        for (uint32_t i = 0; i < 6; i++)
            EXPECT_EQ(u16[i], i < std::min(cap, 4u) ? text[i] : 0xFFFF);
    }
    for (uint32_t cap = 0; cap <= 9; cap++) {
        SCOPED_TRACE(cap);
        std::vector<uint8_t> be(10, 0xAA);
        EXPECT_EQ(t61_to_utf16be(data, len, be.data(), cap), cap >= 8 ? T61_OK : T61_ERR_OUTPUT_SPACE);
        uint32_t whole = std::min(cap / 2, 4u);
        for (uint32_t i = 0; i < 10; i++) {
            uint8_t expect = i < 2 * whole ? uint8_t(i % 2 ? text[i / 2] : text[i / 2] >> 8) : 0xAA;
            EXPECT_EQ(be[i], expect);
        }
    }
    // Whole characters end after byte 1, 3, 6 and 7.
    const uint32_t fits[9] = {0, 1, 1, 3, 3, 3, 6, 7, 7};
    for (uint32_t cap = 0; cap <= 8; cap++) {
        SCOPED_TRACE(cap);
        std::vector<uint8_t> u8(9, 0xAA);
        EXPECT_EQ(t61_to_utf8(data, len, u8.data(), cap), cap >= 7 ? T61_OK : T61_ERR_OUTPUT_SPACE);
        for (uint32_t i = 0; i < 9; i++)
            EXPECT_EQ(u8[i], i < fits[cap] ? uint8_t(utf8[i]) : 0xAA);
    }

    // Invalid input: the count gives 0 room and nothing is written; the
    // decoding error wins over the lack of room.
    bytes bad = unhex("41 42 7F");
    uint32_t n = t61_char_count(bad.data(), uint32_t(bad.size()));
    EXPECT_EQ(n, 0u);
    uint16_t one = 0xFFFF;
    EXPECT_EQ(t61_to_utf16(bad.data(), uint32_t(bad.size()), &one, n), T61_ERR_FORBIDDEN_CONTROL);
    EXPECT_EQ(one, 0xFFFF);
    uint8_t byte = 0xAA;
    EXPECT_EQ(t61_to_utf8(bad.data(), uint32_t(bad.size()), &byte, t61_utf8_length(bad.data(), 3)),
              T61_ERR_FORBIDDEN_CONTROL);
    EXPECT_EQ(t61_to_utf16be(bad.data(), uint32_t(bad.size()), &byte, 0), T61_ERR_FORBIDDEN_CONTROL);
    EXPECT_EQ(byte, 0xAA);
}

// Random inputs, mostly built from the pieces the decoder reacts to: all seven
// entry points agree on the result and on the text (decode_all checks).
TEST(T61, SinksAgreeOnRandomInput)
{
    static const char* const pieces[] = {
        "1B 28 42", "1B 28 75", "1B 29 76", "1B 2A 76", "1B 2B 21 40", "1B 2D 4C", "1B 2E 46",
        "1B 2F 52", "1B 2D 53", "1B 2D 4F", "1B 24 41", "1B 24 29 42", "1B 24 2A 45",
        "1B 26 40 1B 24 2B 42", "1B 7E", "1B 7D", "1B 7C", "1B 6E", "1B 6F", "0E", "0F", "19",
        "1D", "C2", "42", "C8", "CF", "20", "A0", "FF", "65", "E5", "30 21", "B0 A1", "74 26",
        "1B 21 45", "1B 21", "1B 22 48", "1B 26", "1B 26 40", "0A",
    };
    std::vector<bytes> parts;
    for (const char* p : pieces)
        parts.push_back(unhex(p));
    std::mt19937 rng(61);
    int outcomes[16] = {};
    for (int round = 0; round < 50000; round++) {
        bytes in;
        int n = int(rng() % 12);
        for (int k = 0; k < n; k++) {
            if (rng() % 3 == 0) {
                in.push_back(uint8_t(rng()));
            } else {
                const bytes& p = parts[rng() % parts.size()];
                in.insert(in.end(), p.begin(), p.end());
            }
        }
        SCOPED_TRACE(hex(in.data(), in.size()));
        decoded r = decode_all(in);
        ASSERT_LT(unsigned(r.code), 16u);
        outcomes[r.code]++;
        // A random capacity: the UTF-8 written is the longest run of whole
        // characters that fits, and the decoding error outranks the room.
        std::string full = utf8_of(r.text);
        uint32_t cap = uint32_t(rng() % (full.size() + 2));
        std::vector<uint8_t> u8(full.size() + 2, 0xFF);
        t61_error e = t61_to_utf8(in.data(), uint32_t(in.size()), u8.data(), cap);
        size_t fit = 0;
        for (char16_t u : r.text) {
            size_t k = utf8_of(std::u16string(1, u)).size();
            if (fit + k > cap)
                break;
            fit += k;
        }
        EXPECT_EQ(e, r.code != T61_OK ? r.code : cap >= full.size() ? T61_OK : T61_ERR_OUTPUT_SPACE);
        EXPECT_EQ(std::string(u8.begin(), std::find(u8.begin(), u8.end(), 0xFF)), full.substr(0, fit));
        if (::testing::Test::HasFailure())
            break;
    }
    // The mix reaches every decoding result.
    for (int code = 0; code <= 14; code++)
        EXPECT_GT(outcomes[code], 0) << "code " << code;
}

// ---- The character maps ------------------------------------------------------

// Decodes one two-byte position after designation sequence desig.
std::optional<uint16_t> double_byte(const char* desig, int row, int col)
{
    bytes in = unhex(desig);
    in.push_back(uint8_t(0x20 + row));
    in.push_back(uint8_t(0x20 + col));
    uint16_t out = 0;
    if (t61_to_utf16(in.data(), uint32_t(in.size()), &out, 1) != T61_OK)
        return std::nullopt;
    return out;
}

struct double_set {
    const char* name;
    const char* desig;
    int characters;
    int last_row, last_col;  // the last defined position
};

TEST(T61, DoubleByteSizes)
{
    const double_set sets[] = {
        {"GB 2312", "1B 24 41", 7445, 87, 94},
        {"JIS X 0208-1983", "1B 24 42", 6877, 84, 4},
        {"JIS X 0208-1990", "1B 26 40 1B 24 42", 6879, 84, 6},
        {"ISO-IR 165", "1B 24 45", 8421, 94, 94},
    };
    for (const double_set& s : sets) {
        SCOPED_TRACE(s.name);
        int characters = 0, last = 0;
        for (int row = 1; row <= 94; row++)
            for (int col = 1; col <= 94; col++)
                if (double_byte(s.desig, row, col)) {
                    characters++;
                    last = (row - 1) * 94 + col;
                }
        EXPECT_EQ(characters, s.characters);
        EXPECT_EQ(last, (s.last_row - 1) * 94 + s.last_col);
    }
}

// The C library's converter for one character; nullopt where it has none.
std::optional<uint16_t> iconv_char(const char* charset, const bytes& in)
{
    iconv_t cd = iconv_open("UTF-16LE", charset);
    if (cd == iconv_t(-1))
        return std::nullopt;
    char* ip = const_cast<char*>(reinterpret_cast<const char*>(in.data()));
    size_t il = in.size();
    char out[8];
    char* op = out;
    size_t ol = sizeof out;
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    if (r == size_t(-1) || il != 0 || sizeof out - ol != 2)
        return std::nullopt;
    return uint16_t(uint8_t(out[0]) | uint8_t(out[1]) << 8);
}

// GB 2312 and JIS X 0208 position by position against the C library's EUC
// converters, an independent rendering of the same mappings.
TEST(T61, DoubleByteMatchesCLibrary)
{
    struct set {
        const char* desig;
        const char* euc;
    };
    const set sets[] = {{"1B 24 41", "EUC-CN"}, {"1B 26 40 1B 24 42", "EUC-JP"}};
    for (const set& s : sets) {
        SCOPED_TRACE(s.euc);
        if (!iconv_char(s.euc, {0x41}))
            GTEST_SKIP() << "the C library has no " << s.euc << " converter";
        int mismatches = 0;
        for (int row = 1; row <= 94; row++)
            for (int col = 1; col <= 94; col++) {
                auto ours = double_byte(s.desig, row, col);
                auto theirs = iconv_char(s.euc, {uint8_t(0xA0 + row), uint8_t(0xA0 + col)});
                if (ours != theirs && mismatches++ < 10)
                    ADD_FAILURE() << "row " << row << " column " << col << ": "
                                  << (ours ? *ours : 0) << " vs " << (theirs ? *theirs : 0);
            }
        EXPECT_EQ(mismatches, 0);
    }
}

// The added rows of ISO-IR 165 against the C library's converter of the
// set (designated into G1 of ISO-2022-CN-EXT); rows 10 and 11 differ there:
// the converter leaves out row 10's g and the half-width pinyin of row 11.
TEST(T61, IsoIr165RowsMatchCLibrary)
{
    if (!iconv_char("ISO-2022-CN-EXT", {0x41}))
        GTEST_SKIP() << "the C library has no ISO-2022-CN-EXT converter";
    for (int row : {12, 13, 14, 15, 90, 91, 92, 93, 94})
        for (int col = 1; col <= 94; col++) {
            bytes in = {0x1B, '$', ')', 'E', 0x0E, uint8_t(0x20 + row), uint8_t(0x20 + col), 0x0F};
            EXPECT_EQ(double_byte("1B 24 45", row, col), iconv_char("ISO-2022-CN-EXT", in))
                << row << " " << col;
        }
}

// ISO-IR 165 is GB 2312 in rows 1-9 but for the changes of row 8.
TEST(T61, IsoIr165ExtendsGb2312)
{
    for (int row = 1; row <= 9; row++)
        for (int col = 1; col <= 94; col++) {
            if (row == 8 && (col <= 4 || (col >= 27 && col <= 32)))
                continue;
            EXPECT_EQ(double_byte("1B 24 45", row, col), double_byte("1B 24 41", row, col))
                << row << " " << col;
        }
    for (int row = 10; row <= 15; row++)
        EXPECT_TRUE(double_byte("1B 24 45", row, 1)) << row;
    for (int row = 16; row <= 87; row++)
        for (int col = 1; col <= 94; col += 31)
            EXPECT_EQ(double_byte("1B 24 45", row, col), double_byte("1B 24 41", row, col));
}

// The single-byte 96-sets taken from ISO 8859 against the C library.
TEST(T61, NinetySixSetsMatchCLibrary)
{
    struct set {
        const char* desig;
        const char* charset;
        std::vector<uint8_t> empty;
    };
    const set sets[] = {
        {"1B 2D 4C 1B 7E", "ISO-8859-5", {}},
        {"1B 2D 46 1B 7E", "ISO-8859-7", {0xA4, 0xA5, 0xAA, 0xAE, 0xD2, 0xFF}},
    };
    for (const set& s : sets) {
        SCOPED_TRACE(s.charset);
        if (!iconv_char(s.charset, {0x41}))
            GTEST_SKIP() << "the C library has no " << s.charset << " converter";
        for (int b = 0xA0; b <= 0xFF; b++) {
            bytes in = unhex(s.desig);
            in.push_back(uint8_t(b));
            uint16_t out = 0;
            t61_error e = t61_to_utf16(in.data(), uint32_t(in.size()), &out, 1);
            bool empty = std::find(s.empty.begin(), s.empty.end(), b) != s.empty.end();
            if (empty) {
                EXPECT_EQ(e, T61_ERR_NO_CHARACTER) << b;
                continue;
            }
            ASSERT_EQ(e, T61_OK) << b;
            EXPECT_EQ(std::optional<uint16_t>(out), iconv_char(s.charset, {uint8_t(b)})) << b;
        }
    }
}

// Every letter-diacritic pair of the composition tables, against the letter
// lists: a present entry is a precomposed letter (never ASCII), an absent one
// refuses.
TEST(T61, CompositionTables)
{
    const char* const lists[16] = {"", "AEIOU", "ACEILNORSUYZ", "ACEGHIJOSUWY", "AINOU", "AEIOU",
                                   "AGU", "CEGIZ", "AEIOUY", "", "AU", "CGKLNRST", "", "OU",
                                   "AEIU", "CDELNRSTZ"};
    int present = 0;
    for (int d = 0; d < 16; d++)
        for (int l = 0; l < 26; l++) {
            bool upper = std::strchr(lists[d], 'A' + l) != nullptr;
            bool lower = upper && !(d == 7 && l == 'I' - 'A');
            EXPECT_EQ(t61_compose_upper[l][d] != 0, upper) << d << " " << char('A' + l);
            EXPECT_EQ(t61_compose_lower[l][d] != 0, lower) << d << " " << char('a' + l);
            present += upper + lower;
            for (uint16_t v : {t61_compose_upper[l][d], t61_compose_lower[l][d]})
                EXPECT_TRUE(v == 0 || v >= 0xC0);
        }
    EXPECT_EQ(present, 2 * 78 - 1);
    // Spot checks from the Latin-1 and Latin Extended-A blocks.
    EXPECT_EQ(t61_compose_upper['A' - 'A'][0xA], 0x00C5);
    EXPECT_EQ(t61_compose_lower['s' - 'a'][0xF], 0x0161);
    EXPECT_EQ(t61_compose_lower['o' - 'a'][0xD], 0x0151);
    EXPECT_EQ(t61_compose_upper['E' - 'A'][0xE], 0x0118);
    EXPECT_EQ(t61_compose_lower['g' - 'a'][6], 0x011F);
    EXPECT_EQ(t61_compose_upper['N' - 'A'][4], 0x00D1);
}

}  // namespace
