/*
 * Checks the JSON reader, the writer and the value type that joins them. Most tests are tables:
 * the reader's rows pair literal text with the expected value, or with the error message and the
 * input left over, and the writer's rows pair a value with its exact text. parse_secret is run
 * beside parse on the same input for errors, strings and generated values, so the two readers have
 * to agree. The final test closes the loop by sending random values through text and back. Tests
 * share no state, so each can run alone.
 */
#include "tarn/json.h"
#include "tests/support/json_same.h"

#include <gtest/gtest.h>
#include <cstdio>

#include <cmath>
#include <limits>
#include <random>
#include <string>

using tarn::json_array;
using tarn::json_object;
using tarn::json_parse_error;
using tarn::json_value;

namespace {

// The length is explicit because a NUL inside a literal would otherwise read as its end:
// bytes("\0", 1) is one byte long, not empty.
tarn::string bytes(const char* s, size_t n)
{
    return tarn::string(s, n);
}

// One rejected input. text and rest are std::string so that a row can hold a NUL byte; rest is the
// tail the exception reports, which shows exactly where the reader stopped.
struct error_case {
    std::string text;
    const char* message;
    std::string rest;
};

// nested('[', ']', 2) gives "[[]]". With braces the result is valid JSON only at depth 1, since an
// inner object needs a key before it, so the depth test rebuilds its object text.
std::string nested(char open, char close, size_t depth)
{
    return std::string(depth, open) + std::string(depth, close);
}

}  // namespace

TEST(JsonReader, ErrorMessagesAndRestOfInput)
{
    const error_case cases[] = {
        {"1 2", "Unexpected characters", "2"},
        {"truex", "Unexpected characters", "x"},
        {"tru", "Unexpected characters", "tru"},
        {"nul", "Unexpected characters", "nul"},
        {"falsy", "Unexpected characters", "falsy"},
        {".5", "Unexpected characters", ".5"},
        {"-", "Unexpected characters", "-"},
        {"[1,]", "Unexpected characters", "]"},
        {"[,1]", "Unexpected characters", ",1]"},
        {"[1 2]", "Expected ,", "2]"},
        {"[+]", "Expected ,", "+]"},
        {"[", "Unexpected end of array", ""},
        {"[1", "Unexpected end of array", ""},
        {"[1, ", "Unexpected end of array", ""},
        {"{\"a\" 1}", "Expected :", "1}"},
        {"{\"a\"", "Expected :", ""},
        {"{\"a\":}", "Unexpected characters", "}"},
        {"{a:1}", "Expected \"", "a:1}"},
        {"{\"a\":1,}", "Expected \"", "}"},
        {"{\"a\":1", "Unexpected end of object", ""},
        {"{", "Unexpected end of object", ""},
        {"{\"a\":", "Unexpected end of object", ""},
        {"{\"a\":1,", "Unexpected end of object", ""},
        {"{\"a\":1 \"b\":2}", "Expected ,", "\"b\":2}"},
        {"\"abc", "Unexpected end of string", ""},
        {"\"abc\\", "Unexpected end of string", ""},
        {"\"\\u12", "Unexpected end of string", ""},
        {"\"\\x\"", "Unrecognized escape sequence", "x\""},
        {"\"\\u12G4\"", "Invalid hex character in unicode escape", "G4\""},
        {"\"\\ude00\"", "Invalid UTF-16 sequence", "\""},
        {"\"\\ud83d\"", "Invalid UTF-16 sequence", "\""},
        {"\"\\ud83dx\"", "Invalid UTF-16 sequence", "x\""},
        {"\"\\ud83d\\n\"", "Invalid UTF-16 sequence", "\\n\""},
        {"\"\\ud83d\\u0041\"", "Invalid UTF-16 sequence", "\\u0041\""},
        {"\"\\ud83d\\ud83d\"", "Invalid UTF-16 sequence", "\\ud83d\""},
        {std::string("\0", 1), "Unexpected characters", std::string("\0", 1)},
    };
    // ADD_FAILURE is reached only when nothing was thrown, and it does not end the test, so the
    // remaining rows still run.
    for (const error_case& c : cases) {
        try {
            // The NUL row depends on this conversion keeping the byte: an empty text would parse
            // as null and throw nothing.
            json_value::parse(tarn::string(c.text));
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const json_parse_error& e) {
            EXPECT_EQ(e.message(), c.message) << c.text;
            EXPECT_EQ(e.rest(), c.rest) << c.text;
        }
        // The secret reader: the same message, and no copy of the text.
        try {
            json_value::parse_secret(tarn::secure_string(c.text.data(), c.text.size()));
            ADD_FAILURE() << "parse_secret accepted: " << c.text;
        } catch (const json_parse_error& e) {
            EXPECT_EQ(e.message(), c.message) << c.text;
            EXPECT_EQ(e.rest(), "") << c.text;
        }
    }
}

// Code that handles only std::exception will not see a parse error; callers have to name
// json_parse_error.
TEST(JsonReader, ErrorIsNotAStdException)
{
    static_assert(!std::is_base_of_v<std::exception, json_parse_error>);
    bool caught = false;
    try {
        // The inner handler is tried first. If the error type had std::exception as a base, it
        // would be taken there and caught would stay false.
        try {
            json_value::parse("[");
        } catch (const std::exception&) {
            ADD_FAILURE() << "caught as std::exception";
        }
    } catch (const json_parse_error&) {
        caught = true;
    }
    EXPECT_TRUE(caught);
}

TEST(JsonReader, EmptyAndWhiteSpaceGiveNull)
{
    // Vertical tab and form feed count as white space here, beyond the four characters that the
    // JSON standard allows.
    for (const char* text : {"", " ", " \t\n\r\v\f"})
        EXPECT_TRUE(json_value::parse(text).is_null()) << '"' << text << '"';
    EXPECT_TRUE(json_value::parse(" null ").is_null());
}

TEST(JsonReader, Kinds)
{
    // The spaces around the object check that white space is skipped both before and after the
    // top-level value.
    json_value v = json_value::parse(" {\"s\":\"x\",\"n\":1.5,\"o\":{},\"a\":[],\"t\":true,\"f\":false,\"z\":null} ");
    ASSERT_TRUE(v.is_object());
    EXPECT_TRUE(v.find("s")->is_string());
    // 1.5 has an exact binary form, so plain equality is enough.
    EXPECT_EQ(v.find("n")->as_number(), 1.5L);
    EXPECT_TRUE(v.find("o")->as_object().empty());
    EXPECT_TRUE(v.find("a")->as_array().empty());
    EXPECT_TRUE(v.find("t")->as_bool());
    EXPECT_FALSE(v.find("f")->as_bool());
    EXPECT_TRUE(v.find("z")->is_null());
    // A missing key gives a null pointer, while "z" above gives a valid pointer to a null value;
    // callers must test the pointer before using it.
    EXPECT_EQ(v.find("missing"), nullptr);
    EXPECT_EQ(json_value::parse("42").kind(), json_value::kind_number) << "text never makes int64";
    // Asking for the wrong kind throws, but find on something that is not an object, as on the
    // array below, just returns nullptr.
    EXPECT_THROW(v.as_string(), std::logic_error);
    EXPECT_EQ(json_value::parse("[1]").find("a"), nullptr);
}

TEST(JsonReader, Numbers)
{
    // The reader takes more than standard JSON: a leading plus, leading zeros that stay decimal,
    // and hexadecimal, so "0x10" is 16.
    const struct {
        const char* text;
        long double value;
    } cases[] = {{"+1", 1}, {"01", 1}, {"0x10", 16}, {"-0.5e1", -5}, {"1e21", 1e21L}, {"-12", -12}};
    for (const auto& c : cases)
        EXPECT_EQ(json_value::parse(c.text).as_number(), c.value) << c.text;
    long double inf = json_value::parse("-inf").as_number();
    // isinf accepts both signs, so the sign needs its own test.
    EXPECT_TRUE(std::isinf(inf) && inf < 0);
    // NaN is unequal to itself, so EXPECT_EQ could not check it.
    EXPECT_TRUE(std::isnan(json_value::parse("+nan").as_number()));
    // A number too large for long double becomes infinity and is no parse error.
    EXPECT_TRUE(std::isinf(json_value::parse("1e99999").as_number()));
}

TEST(JsonReader, Strings)
{
    const struct {
        tarn::string text, value;
        const char* note;
    } cases[] = {
        {"\"\\u00e9\"", "\xC3\xA9", ""},
        {"\"\\u00E9\\u20AC\\u0041\"", "\xC3\xA9\xE2\x82\xAC" "A", ""},
        {"\"\\ud83d\\ude00\"", "\xF0\x9F\x98\x80", ""},
        {"\"\\uDBFF\\uDFFF\"", "\xF4\x8F\xBF\xBF", ""},
        {"\"\\u0000\"", bytes("\0", 1), ""},
        {"\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"", "\"\\/\b\f\n\r\t", ""},
        {"\"a\tb\nc\"", "a\tb\nc", "raw controls stay"},
        {"\"\xFF\xC3\"", "\xFF\xC3", "bytes pass unchecked"},
        // Longer than the in-object buffer, escapes of every length: the
        // secret reader sizes its one buffer from the escaped text.
        {"\"-----BEGIN\\r\\n\\u0041\\/\\ud83d\\ude00" + tarn::string(40, 'k') + "\\u20ac\"",
         "-----BEGIN\r\nA/\xF0\x9F\x98\x80" + tarn::string(40, 'k') + "\xE2\x82\xAC", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json_value::parse(c.text).as_string(), c.value) << c.note;
        json_value secret = json_value::parse_secret(tarn::secure_string(c.text.data(), c.text.size()));
        EXPECT_EQ(secret.as_string(), c.value) << "parse_secret " << c.note;
        // as_string returns a reference, so equal addresses prove that copying the value made no
        // second copy of the secret bytes.
        json_value copy = secret;
        EXPECT_EQ(&copy.as_string(), &secret.as_string()) << "copies share the payload";
    }
}

TEST(JsonReader, DuplicateKeysKeepTheLastValue)
{
    // The second "a" replaces the value 1 and adds no member, hence two members and not three.
    json_value v = json_value::parse("{\"a\":1,\"b\":0,\"a\":2}");
    EXPECT_EQ(v.as_object().size(), 2u);
    EXPECT_EQ(v.find("a")->as_number(), 2);
}

TEST(JsonReader, PieceFunctions)
{
    tarn::string text = "x \"ab\" [1]";
    // Index 2 is the opening quote. The string ends at index 5, so pos moves to 6, just past the
    // closing quote; the x before it is never judged. json_parse_value then skips the space itself
    // and ends at the size of the text.
    size_t pos = 2;
    EXPECT_EQ(tarn::json_parse_string(text, pos), "ab");
    EXPECT_EQ(pos, 6u);
    json_value v = tarn::json_parse_value(text, pos);
    EXPECT_EQ(pos, text.size());
    EXPECT_EQ(v.as_array().size(), 1u);
    tarn::string hex = "u00fF";
    // json_parse_hex4 keeps another convention: it starts on the u and ends on the last digit,
    // index 4, not past it. A caller has to step once more.
    pos = 0;
    EXPECT_EQ(tarn::json_parse_hex4(hex, pos), 0xFF);
    EXPECT_EQ(pos, 4u);
}

// A crafted file must not exhaust the stack: 512 levels read, 513 do not.
TEST(JsonReader, NestingDepthLimit)
{
    for (auto [open, close] : {std::pair{'[', ']'}, std::pair{'{', '}'}}) {
        std::string ok = nested(open, close, tarn::json_max_depth);
        std::string deep = nested(open, close, tarn::json_max_depth + 1);
        // An object level needs a key, so both texts are rebuilt with the empty key, the shortest
        // there is.
        if (open == '{') {
            // {"":{"":...{}...}}
            ok.clear();
            deep.clear();
            // Runs 511 times; the innermost {} appended below is level 512. Wrapping that text
            // once more gives 513.
            for (unsigned k = 0; k + 1 < tarn::json_max_depth; k++)
                ok += "{\"\":";
            ok += "{}" + std::string(tarn::json_max_depth - 1, '}');
            deep = "{\"\":" + ok + "}";
        }
        json_value v = json_value::parse(tarn::string(ok));
        // The input has no white space and one member per object, so the written text must equal
        // it byte for byte.
        EXPECT_EQ(v.to_text(), ok) << "the writer copes with the deepest value";
        try {
            json_value::parse(tarn::string(deep));
            ADD_FAILURE() << "depth " << tarn::json_max_depth + 1 << " accepted";
        } catch (const json_parse_error& e) {
            EXPECT_EQ(e.message(), "Maximum nesting depth exceeded");
            // The tail starts at the opener of level 513. Each level before it takes one character
            // in arrays and four in objects, so 512 or 2048 characters are gone.
            EXPECT_EQ(e.rest().size(), deep.size() - (open == '[' ? tarn::json_max_depth : 4 * tarn::json_max_depth));
        }
    }
    // A long flat array costs no depth; a million-deep one fails fast.
    std::string flat = "[0";
    // Each inner array closes again, so the depth never passes 2. A counter that was not lowered
    // on closing would hit the limit long before the end.
    for (int k = 0; k < 50000; k++)
        flat += ",[]";
    flat += ']';
    EXPECT_NO_THROW(json_value::parse(tarn::string(flat)));
    EXPECT_THROW(json_value::parse(tarn::string(nested('[', ']', 1000000))), json_parse_error);
}

TEST(JsonWriter, MembersInByteOrderWithoutWhiteSpace)
{
    EXPECT_EQ(json_value::parse(" { \"b\" : 1 , \"a\" : 2 } ").to_text(), "{\"a\":2,\"b\":1}");
    // The order is by unsigned byte: the empty key, Z (0x5A), z (0x7A), then 0xC3. Signed bytes
    // would put the last key before Z.
    EXPECT_EQ(json_value::parse("{\"\xC3\xA9\":1,\"z\":2,\"Z\":3,\"\":4}").to_text(),
              "{\"\":4,\"Z\":3,\"z\":2,\"\xC3\xA9\":1}");
    EXPECT_EQ(json_value::parse("{\"a\":{\"b\":[1,true,null]}}").to_text(), "{\"a\":{\"b\":[1,true,null]}}");
    EXPECT_EQ(json_value::parse("[ ]").to_text(), "[]");
    EXPECT_EQ(json_value::parse("{ }").to_text(), "{}");
    EXPECT_EQ(json_value().to_text(), "null");
    EXPECT_EQ(json_value(false).to_text(), "false");
}

TEST(JsonWriter, Escapes)
{
    const struct {
        tarn::string in;
        const char* out;
    } cases[] = {
        {"a\"b\\c\nd", "\"a\\\"b\\\\c\\nd\""},
        {"/", "\"/\""},
        {"\b\f\r\t", "\"\\b\\f\\r\\t\""},
        {"\x01", "\"\\u0001\""},
        {bytes("\0\x1f", 2), "\"\\u0000\\u001f\""},
        {"\x7f\xC3\xA9\xFF", "\"\x7f\xC3\xA9\xFF\""},
    };
    // Each row is checked through the bare string function, through a value, and back through the
    // reader. The slash is written plain although the reader also accepts it escaped.
    for (const auto& c : cases) {
        EXPECT_EQ(tarn::json_string_to_text(c.in), c.out);
        EXPECT_EQ(json_value(c.in).to_text(), c.out);
        EXPECT_EQ(json_value::parse(tarn::json_string_to_text(c.in)).as_string(), c.in);
    }
    json_object claims;
    // A pointer can convert to bool, so the quoted text expected below also proves that a literal
    // makes a string value.
    claims["x"] = json_value("1/2");
    EXPECT_EQ(tarn::json_object_to_text(claims), "{\"x\":\"1/2\"}");
    EXPECT_EQ(tarn::json_member_to_text(*claims.begin()), "\"x\":\"1/2\"");
}

// The writer skips plain text a word at a time: every escaped byte, and the
// bytes just beside the ones that need escaping (0x1f/0x20, 0x21/0x23,
// 0x5b/0x5d, high bytes), at every position of a string longer than a word.
TEST(JsonWriter, EscapesAtEveryPositionOfALongString)
{
    const unsigned char probes[] = {0x00, 0x09, 0x1f, 0x20, 0x21, '"', 0x23, 0x5b, '\\', 0x5d, 0x7f, 0x80, 0xff};
    for (unsigned char b : probes) {
        // 27 bytes are three eight-byte words and three bytes over, so the probe visits each
        // offset in a word as well as the tail.
        for (size_t at = 0; at < 27; at++) {
            tarn::string in(27, 'a');
            in[at] = char(b);
            std::string want = "\"";
            // The unsigned type matters: as negative chars, 0x80 and 0xff would fall into the
            // branch below 0x20.
            for (unsigned char c : in) {
                if (c == '"' || c == '\\')
                    want += {'\\', char(c)};
                else if (c == 0x09)
                    want += "\\t";
                else if (c < 0x20) {
                    // Room for the backslash, the u, four digits and the terminating NUL.
                    char esc[7];
                    std::snprintf(esc, sizeof esc, "\\u%04x", c);
                    want += esc;
                } else
                    want += char(c);
            }
            want += '"';
            ASSERT_EQ(tarn::json_string_to_text(in), want) << int(b) << " at " << at;
        }
    }
}

// The size and the pieces give the same text as the whole-text writer, for
// short members, long values crossing the writer's buffer with escapes
// beside its edges, and every kind of value.
TEST(JsonWriter, SizeAndPiecesEqualTheText)
{
    // Joins the pieces inside write, so the test does not rely on p staying valid after the call.
    struct collector final : tarn::json_text_sink {
        std::string text;
        size_t pieces = 0;
        void write(const char* p, size_t n) override
        {
            text.append(p, n);
            pieces++;
        }
    };
    std::vector<json_object> objects;
    objects.push_back({});
    objects.push_back(json_value::parse("{\"a\":{\"b\":[1,true,null,-0.5,\"\\u0001\"]},\"c\":false}").as_object());
    for (size_t n : {4093u, 4094u, 4095u, 4096u, 4097u, 8192u, 70000u}) {
        // Six bytes, {"k":", come before the value. With n = 4093 and at = n - 3 the escaped quote
        // therefore starts at text offset 6 + 4090 = 4096.
        for (size_t at : {size_t{0}, n - 3, n - 2, n - 1}) {
            tarn::string value(n, 'v');
            value[at] = '"';
            json_object o;
            o["k"] = json_value(value);
            o["l"] = json_value(tarn::string(n / 2, '\x01'));
            objects.push_back(o);
        }
    }
    for (const json_object& o : objects) {
        const tarn::string whole = tarn::json_object_to_text(o);
        // The size is computed apart from the writing, so a change to the escaping rules has to
        // reach both.
        EXPECT_EQ(tarn::json_object_text_size(o), whole.size());
        collector c;
        tarn::json_object_write(o, c);
        ASSERT_EQ(c.text, whole);
        // Even the empty object has to arrive through the sink, as "{}".
        EXPECT_GE(c.pieces, 1u);
    }
}

TEST(JsonWriter, Numbers)
{
    // Numbers are written with up to 19 significant digits and no trailing zeros. The 21-digit row
    // loses its last two digits and takes an exponent, while the 19-digit row stays plain. "0.1"
    // comes back short only because the value is held as long double; a double would show
    // 0.1000000000000000056.
    const struct {
        const char* text;
        const char* written;
    } cases[] = {
        {"1.5", "1.5"},
        {"100", "100"},
        {"0.1", "0.1"},
        {"1e21", "1e+21"},
        {"123456789012345678901", "1.234567890123456789e+20"},
        {"1234567890123456789", "1234567890123456789"},
        {"0.0001", "0.0001"},
        {"0.00001", "1e-05"},
        {"-0", "-0"},
        {"-inf", "-inf"},
        {"1e99999", "+inf"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(json_value::parse(c.text).to_text(), c.written) << c.text;
    EXPECT_EQ(json_value(-5).to_text(), "-5");
    // This is 2^32 + 1, which would come out as 1 if it were cut to 32 bits.
    EXPECT_EQ(json_value(int64_t{4294967297}).to_text(), "4294967297");
    // The smallest value has no positive counterpart in int64_t, so a writer that negates first
    // would overflow.
    EXPECT_EQ(json_value(std::numeric_limits<int64_t>::min()).to_text(), "-9223372036854775808");
    EXPECT_EQ(json_value(2.5).to_text(), "2.5");
    EXPECT_EQ(json_value(int64_t{7}).kind(), json_value::kind_int64);
}

TEST(JsonValue, CopiesSharePayload)
{
    json_value a("text");
    json_value b = a;
    EXPECT_EQ(&a.as_string(), &b.as_string());
    json_object m;
    m["k"] = a;
    // Assigning replaces only what the map entry refers to; the payload shared by a and b must
    // stay as it was.
    m["k"] = json_value(true);
    EXPECT_EQ(a.as_string(), "text");
}

namespace {

// Gives 0 to max bytes. One byte in four is drawn from the control range to exercise escapes; the
// others can be anything, including quotes, NUL and invalid UTF-8.
tarn::string random_bytes(std::mt19937& rng, size_t max)
{
    size_t n = rng() % (max + 1);
    tarn::string s;
    for (size_t k = 0; k < n; k++)
        s += static_cast<char>(rng() % 4 == 0 ? rng() % 0x20 : rng() % 256);
    return s;
}

json_value random_value(std::mt19937& rng, int depth)
{
    // Beyond depth 6 only the four scalar cases remain, which ends the recursion at depth 7.
    switch (rng() % (depth > 6 ? 4 : 6)) {
    case 0: return json_value(random_bytes(rng, 8));
    case 1: {
        std::uniform_real_distribution<long double> mantissa(-1, 1);
        // The exponent runs from -200 to 199, so numbers vary widely in size but stay finite.
        return json_value(std::ldexp(mantissa(rng), static_cast<int>(rng() % 400) - 200));
    }
    case 2: return json_value(rng() % 2 == 0);
    case 3: return json_value();
    case 4: {
        json_array a;
        for (unsigned k = rng() % 5; k > 0; k--)
            a.push_back(random_value(rng, depth + 1));
        return json_value(std::move(a));
    }
    default: {
        json_object o;
        for (unsigned k = rng() % 5; k > 0; k--)
            o[random_bytes(rng, 4)] = random_value(rng, depth + 1);
        return json_value(std::move(o));
    }
    }
}

}  // namespace

// Numbers travel with 19 significant digits, a little less than the 64-bit
// mantissa holds: they come back within that precision, everything else
// exactly.
TEST(JsonRoundTrip, GeneratedValues)
{
    // The fixed seed repeats the same values on each run, so a failure can be reproduced.
    std::mt19937 rng(2024);
    for (int n = 0; n < 2000; n++) {
        json_value v = random_value(rng, 0);
        tarn::string text = v.to_text();
        json_value back = json_value::parse(text);
        // Rounding to 19 digits moves a number by at most 5 parts in 10^19, which is under the
        // tolerance.
        ASSERT_TRUE(tarn_test::json_same(v, back, 1e-18L)) << text;
        ASSERT_TRUE(tarn_test::json_same(back, json_value::parse(back.to_text()), 1e-18L)) << text;
        // Both sides are read from the same text here, so no tolerance is passed.
        ASSERT_TRUE(tarn_test::json_same(back, json_value::parse_secret(tarn::secure_string(text.data(), text.size()))))
            << "parse_secret " << text;
    }
}
