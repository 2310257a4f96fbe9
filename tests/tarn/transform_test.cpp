// Text transforms: trimming, case, hex, UTF-8, XML, percent and base64 codings.
#include "tarn/string.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>

using tarn::string;

namespace {

// The whole text is compared, so rewording either message in the library breaks the tests below.
// The two also tell which decoder raised the error.
const std::string decode_message = "tarn::string::base64_decode() invalid base64 encoding encountered";
const std::string strict_message = "tarn::string::base64_decode_strict() invalid base64 characters encountered";

template <class S, class F>
std::string runtime_error_of(F f)
{
    // Only std::runtime_error is turned into its text. Any other exception leaves the helper and
    // fails the test, and a call that succeeds returns a text equal to neither message.
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "nothing thrown";
}

}  // namespace

TEST(Transform, TrimAndChop)
{
    // White space here means the ASCII space, tab, newline, vertical tab, form feed and carriage
    // return. The byte 0xA0 stays, which also keeps trimming from cutting a UTF-8 sequence that
    // ends in that byte.
    struct Case {
        const char* s;
        const char* trim;
        const char* left;
        const char* right;
    } cases[] = {
        {"  a b \t", "a b", "a b \t", "  a b"},
        {" \v\f ", "", "", ""},
        {"x  ", "x", "x  ", "x"},
        {"\xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0"},  // no-break space is not white space
        {"", "", "", ""},
        {"\n\r\tq", "q", "q", "\n\r\tq"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(string(c.s).trim(), c.trim) << c.s;
        EXPECT_EQ(string(c.s).trim_left(), c.left) << c.s;
        EXPECT_EQ(string(c.s).trim_right(), c.right) << c.s;
    }
    EXPECT_EQ(string("abc").chop(2), "a");
    // A count above the length empties the text instead of wrapping around to a huge size.
    EXPECT_EQ(string("abc").chop(5), "");
    EXPECT_EQ(string("abc").chop(3), "");
    EXPECT_EQ(string("abc").chop(0), "abc");
}

TEST(Transform, CaseAndReversal)
{
    const string s("aZ9\xC3\xA9");
    // Only ASCII letters change. The two bytes of the UTF-8 sequence pass through, so changing
    // case cannot damage it.
    EXPECT_EQ(s.to_upper(), "AZ9\xC3\xA9");
    EXPECT_EQ(s.to_lower(), "az9\xC3\xA9");
    EXPECT_EQ(s, "aZ9\xC3\xA9");  // const transforms leave the receiver alone
    // These are the neighbours of the letter ranges: '@' and '[' enclose A to Z, '`' and '{'
    // enclose a to z. A bound that is off by one would alter one of them.
    EXPECT_EQ(string("@[`{").to_upper(), "@[`{");
    EXPECT_EQ(string("abc").reversed(), "cba");
    EXPECT_EQ(string("a\0b", 3).reversed(), string("b\0a", 3));
}

TEST(Transform, Hex)
{
    // Each byte gives exactly two digits, so 0x01 keeps its leading zero and 0xAB must be read as
    // unsigned.
    EXPECT_EQ(string("\x01\xAB").hex_encode(), "01ab");
    EXPECT_EQ(string("\x01\xAB").hex_encode_upper(), "01AB");
    EXPECT_EQ(string().hex_encode(), "");
    EXPECT_EQ(string().hex_encode_upper(), "");
    EXPECT_EQ(string("\0\xff", 2).hex_encode(), "00ff");
}

TEST(Transform, Utf8)
{
    // The cases sit on both sides of each limit. E0 A0 80 is the lowest valid three-byte form,
    // while E0 9F BF would encode U+07FF, which fits in two bytes and is therefore overlong.
    struct Case {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"a", true},
        {std::string("a\0b", 3), true},
        {"\xC3\xA9", true},
        {"\xE2\x82\xAC", true},
        {"\xF0\x9F\x98\x80", true},
        {"\xED\x9F\xBF", true},      // U+D7FF
        {"\xEE\x80\x80", true},      // U+E000
        {"\xF4\x8F\xBF\xBF", true},  // U+10FFFF
        {"\xE0\xA0\x80", true},      // U+0800
        {"\xF0\x90\x80\x80", true},  // U+10000
        {"\xC0\x80", false},         // overlong
        {"\xC1\xBF", false},
        {"\xE0\x9F\xBF", false},  // overlong three bytes
        {"\xF0\x8F\xBF\xBF", false},
        {"\xED\xA0\x80", false},      // surrogate
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\xC3\xC3", false},
        {"\x80", false},
        {"\xE2\x82", false},  // truncated
        {"\xF5\x80\x80\x80", false},
        {"\xFF", false},
        {"\xE2\x82\xC0", false},
    };
    // A failure prints the bytes in hex, since invalid UTF-8 may not be readable in the output.
    for (const Case& c : cases)
        EXPECT_EQ(string(c.bytes).is_valid_utf8(), c.valid) << string(c.bytes).hex_encode();
}

TEST(Transform, XmlEscapeModes)
{
    // The argument selects which characters are escaped. 1 escapes '>' but keeps tabs, newlines
    // and quotes, while 2 keeps '>' and escapes tab, newline and '"'. Both write a carriage return
    // as a reference, because an XML parser would turn a raw one into a newline. 7 leaves it raw.
    const string s("a<b>&c\r");
    EXPECT_EQ(s.xml_escape(1), "a&lt;b&gt;&amp;c&#xD;");
    EXPECT_EQ(s.xml_escape(2), "a&lt;b>&amp;c&#xD;");
    EXPECT_EQ(string("\"'").xml_escape(0), "&quot;&apos;");
    EXPECT_EQ(string("\t\n\"").xml_escape(2), "&#x9;&#xA;&quot;");
    EXPECT_EQ(string("\t\n\"'").xml_escape(1), "\t\n\"'");
    EXPECT_EQ(string("<>&\r").xml_escape(7), "&lt;&gt;&amp;\r");
    EXPECT_EQ(string("").xml_escape(0), "");
}

TEST(Transform, XmlUnescape)
{
    // A numeric reference produces one byte and not a UTF-8 sequence: &#233; gives 0xE9, and
    // &#321; gives 321 - 256 = 65, which is 'A'.
    struct Case {
        std::string in;
        std::string want;
    } cases[] = {
        {"&lt;b&gt;", "<b>"},
        {"&#65;&#x42;", "AB"},
        {"&#65", "A"},            // no ';': the text ends there
        {"&#65 tail", "A"},
        {"&#X41;", std::string(1, '\0')},  // decimal reading of "X41" finds no digits
        {"&#233;", "\xE9"},
        {"&#321;", "A"},  // truncated to the low 8 bits
        {"&#;", std::string(1, '\0')},
        {"&amp;lt;", "&lt;"},  // single pass
        {"&quot;&apos;&amp;", "\"'&"},
        {"&AMP;", "&AMP;"},
        {"a & b", "a & b"},        // an unrecognised '&' stays as it is
        {"&bogus;", "&bogus;"},
        {"&", "&"},
        {"&#", std::string(1, '\0')},
        {"&l", "&l"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(string(c.in).xml_unescape(), c.want) << c.in;

    // For istring, names and the hex marker match in either case, so X41 is read as hex here,
    // while the same input in a string above gives a zero byte.
    EXPECT_EQ(tarn::istring("&#X41;").xml_unescape(), "A");
    EXPECT_EQ(tarn::istring("&AMP;&Lt;").xml_unescape(), "&<");
}

TEST(Transform, UrlEncodeDecode)
{
    // The argument lists extra characters to leave unescaped, so '/' becomes %2F unless it is
    // named there.
    EXPECT_EQ(string("a b/c~").url_encode(""), "a%20b%2Fc~");
    EXPECT_EQ(string("a b/c~").url_encode("/"), "a%20b/c~");
    EXPECT_EQ(string("\xE9").url_encode(""), "%E9");
    EXPECT_EQ(string("AZaz09-._~").url_encode(""), "AZaz09-._~");
    EXPECT_EQ(string("+!*'()\n").url_encode(""), "%2B%21%2A%27%28%29%0A");
    EXPECT_EQ(string("\0", 1).url_encode(""), "%00");
    EXPECT_EQ(tarn::istring("aXb").url_encode("x"), "aXb");

    // Every byte: kept when it is an ASCII letter, digit or one of "-._~",
    // else '%' and two uppercase hex digits; the decoder takes it back.
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        const bool kept = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
                          b == '-' || b == '.' || b == '_' || b == '~';
        // Room for '%', two digits and the terminating zero.
        char escaped[4];
        std::snprintf(escaped, sizeof escaped, "%%%02X", b);
        const string one(1, c);
        EXPECT_EQ(one.url_encode(""), kept ? one : string(escaped)) << b;
        EXPECT_EQ(one.url_encode("").url_decode(), one) << b;
    }

    // A '%' without two hex digits behind it is dropped and the text after it is kept. In "%%41"
    // the first '%' goes and the second starts a valid escape. The query parser differs: it keeps
    // the '%' of "a=%4". A '+' is not turned into a space.
    struct Case {
        const char* in;
        const char* want;
    } cases[] = {
        {"a%20b%2fc", "a b/c"}, {"100%", "100"}, {"%zz", "zz"}, {"a+b", "a+b"},
        {"%4", "4"},            {"%%41", "A"},  {"%C3%A9", "\xC3\xA9"}, {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(string(c.in).url_decode(), c.want) << c.in;
}

TEST(Transform, Base64)
{
    EXPECT_EQ(string("abcd").base64_encode(0, true), "YWJjZA==");
    EXPECT_EQ(string("abcd").base64_encode(0, false), "YWJjZA");
    EXPECT_EQ(string("abcde").base64_encode(0, true), "YWJjZGU=");
    EXPECT_EQ(string("abc").base64_encode(0, true), "YWJj");
    // The bits of FB FF split into 62, 63 and 60. The first two values are where the alphabets
    // differ, so these two bytes tell them all apart.
    EXPECT_EQ(string("\xFB\xFF").base64_encode(1, false), "-_8");
    EXPECT_EQ(string("\xFB\xFF").base64_encode(0, false), "+/8");
    EXPECT_EQ(string("\xFB\xFF").base64_encode(2, false), ".-8");
    EXPECT_EQ(string("\xFB\xFF").base64_encode(3, false), "_:8");
    // An alphabet number outside 0 to 3 falls back to alphabet 0 here.
    EXPECT_EQ(string("\xFB\xFF").base64_encode(9, true), "+/8=");
    EXPECT_EQ(string().base64_encode(0, true), "");

    EXPECT_EQ(string("YWJjZA==").base64_decode(0), "abcd");
    EXPECT_EQ(string("YWJjZA").base64_decode(0), "abcd");
    EXPECT_EQ(string("-_8").base64_decode(1), "\xFB\xFF");
    EXPECT_EQ(string().base64_decode(0), "");
    // Five characters leave one over after the first group. It carries only 6 bits, too few for a
    // byte, so decoding fails.
    EXPECT_EQ(runtime_error_of<string>([] { string("YWJjZ").base64_decode(0); }), decode_message);

    // The lenient form skips characters outside the alphabet, so an input made only of them
    // decodes to an empty text.
    EXPECT_EQ(string("YW Jj\nZA==").base64_decode_lenient(0), "abcd");
    EXPECT_EQ(string("*").base64_decode_lenient(0), "");

    EXPECT_EQ(string("YWJjZA==").base64_decode_strict(0, true), "abcd");
    // Passing true permits padding but does not demand it. With false, any '=' is an error, and
    // with either value no data may follow the padding.
    EXPECT_EQ(string("YWJjZA").base64_decode_strict(0, true), "abcd");
    EXPECT_EQ(string("QQ").base64_decode_strict(0, false), "A");
    EXPECT_EQ(runtime_error_of<string>([] { string("YWJj*").base64_decode_strict(0, true); }), strict_message);
    EXPECT_EQ(runtime_error_of<string>([] { string("QQ==").base64_decode_strict(0, false); }), strict_message);
    EXPECT_EQ(runtime_error_of<string>([] { string("QQ=A").base64_decode_strict(0, true); }), strict_message);
    EXPECT_EQ(runtime_error_of<string>([] { string("-_8").base64_decode_strict(0, false); }), strict_message);

    // Every narrow type reports with the same texts.
    EXPECT_EQ(runtime_error_of<tarn::istring>([] { tarn::istring("YWJjZ").base64_decode(0); }), decode_message);
    EXPECT_EQ(runtime_error_of<tarn::secure_string>([] { tarn::secure_string("Y*==").base64_decode_strict(0, true); }),
              strict_message);

    // Round trip over every byte value and length remainder.
    string all;
    for (int i = 0; i < 256; ++i)
        all.push_back(char(i));
    // 0, 3, 1, 256, 2 and 254 cover the three remainders of a division by 3, on which the length
    // of the last group depends. Only 256 includes every byte value.
    for (std::size_t n : {0u, 1u, 2u, 3u, 254u, 256u}) {
        const string part = all.left(n);
        for (int alphabet = 0; alphabet < 4; ++alphabet) {
            EXPECT_EQ(part.base64_encode(alphabet, true).base64_decode_strict(alphabet, true), part);
            EXPECT_EQ(part.base64_encode(alphabet, false).base64_decode(alphabet), part);
        }
    }
}

TEST(Transform, AppendFormat)
{
    string s("n=");
    // The result is the number of characters appended and not the new size, which is 5 here.
    EXPECT_EQ(s.append_format("%d-%s", 7, "x"), 3);
    EXPECT_EQ(s, "n=7-x");
    EXPECT_EQ(s.append_format("%s", ""), 0);
    EXPECT_EQ(s, "n=7-x");
    const std::string long_text(1000, 'q');
    // Long output must arrive uncut: 1000 characters and two brackets are added to the 5 already
    // there.
    EXPECT_EQ(s.append_format("[%s]", long_text.c_str()), 1002);
    EXPECT_EQ(s.size(), 1007u);
    EXPECT_EQ(s.back(), ']');

    tarn::secure_string secret;
    // 2.25 is exact in binary, so it is a true tie and rounds to the even digit, 2.2. The width of
    // 5 then adds two zeros.
    EXPECT_EQ(secret.append_format("%05.1f", 2.25), 5);
    EXPECT_EQ(secret, "002.2");
}

TEST(Transform, TypesOfResults)
{
    // A transform returns the type of its receiver. For secure_string this keeps the derived text
    // in memory from the same wiping allocator.
    static_assert(std::is_same_v<decltype(tarn::istring().url_decode()), tarn::istring>);
    static_assert(std::is_same_v<decltype(tarn::secure_string().base64_encode(0, true)), tarn::secure_string>);
    static_assert(std::is_same_v<decltype(tarn::wstring().to_upper()), tarn::wstring>);
    EXPECT_EQ(tarn::secure_string("pw").hex_encode(), "7077");
}
