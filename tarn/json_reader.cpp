// Recursive-descent JSON reader over a byte position. Liberal where the
// number conversion is (strtold: "+1", "01", "0x10", "-inf"), strict on
// structure, and bounded in nesting depth.
#include "tarn/json.h"

#include "crypto/runtime/codec.h"
#include "crypto/runtime/unicode.h"

#include <cstdlib>
#include <cstring>
#include <optional>

namespace tarn {

namespace {

[[noreturn]] void fail(const tarn::string& text, size_t pos, const char* message)
{
    throw json_parse_error(message, pos < text.size() ? tarn::string(text.data() + pos, text.size() - pos)
                                                      : tarn::string());
}

// The C classification of space: 0x0B and 0x0C are accepted beyond JSON.
bool is_space(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

void skip_space(const tarn::string& text, size_t& pos)
{
    while (pos < text.size() && is_space(text[pos]))
        pos++;
}

// cp is a scalar value (surrogates are paired or rejected before), so the
// conversion always succeeds.
void put_utf8(std::string& out, uint32_t cp)
{
    const uint8_t unit[4] = {uint8_t(cp >> 24), uint8_t(cp >> 16), uint8_t(cp >> 8), uint8_t(cp)};
    uint8_t bytes[4];
    const uint8_t* end = utf_utf32be_to_utf8(unit, sizeof unit, bytes);
    out.append(reinterpret_cast<const char*>(bytes), size_t(end - bytes));
}

bool keyword_at(const tarn::string& text, size_t pos, const char* word, size_t len)
{
    return text.size() - pos >= len && std::memcmp(text.data() + pos, word, len) == 0;
}

// The common case of a plain integer of at most 18 digits, which a long
// double holds exactly: the value strtold would give, without its cost.
// Anything that strtold might read further (fraction, exponent, hex) is
// left to it.
std::optional<long double> parse_small_integer(const tarn::string& text, size_t& pos)
{
    const char* s = text.c_str();
    size_t k = pos + (s[pos] == '+' || s[pos] == '-');
    size_t first = k;
    int64_t v = 0;
    while (s[k] >= '0' && s[k] <= '9' && k - first < 18)
        v = v * 10 + (s[k++] - '0');
    char next = s[k];
    if (k == first || (next >= '0' && next <= '9') || next == '.' || next == 'e' || next == 'E' ||
        next == 'x' || next == 'X')
        return std::nullopt;
    long double r = static_cast<long double>(v);
    if (s[pos] == '-')
        r = -r;
    pos = k;
    return r;
}

json_value parse_value(const tarn::string& text, size_t& pos, unsigned depth);

// Moves to the next element of an array or member of an object: false when
// the closing byte comes (it is consumed); before every element but the
// first a "," is required.
bool next_element(const tarn::string& text, size_t& pos, bool first, char close, const char* end_message)
{
    skip_space(text, pos);
    if (pos == text.size())
        fail(text, pos, end_message);
    if (text[pos] == close) {
        pos++;
        return false;
    }
    if (!first) {
        if (text[pos] != ',')
            fail(text, pos, "Expected ,");
        pos++;
        skip_space(text, pos);
        if (pos == text.size())
            fail(text, pos, end_message);
    }
    return true;
}

json_value parse_array(const tarn::string& text, size_t& pos, unsigned depth)
{
    json_array elements;
    pos++;  // '['
    for (bool first = true; next_element(text, pos, first, ']', "Unexpected end of array"); first = false)
        elements.push_back(parse_value(text, pos, depth));
    return json_value(std::move(elements));
}

json_value parse_object(const tarn::string& text, size_t& pos, unsigned depth)
{
    json_object members;
    pos++;  // '{'
    for (bool first = true; next_element(text, pos, first, '}', "Unexpected end of object"); first = false) {
        tarn::string key = json_parse_string(text, pos);
        skip_space(text, pos);
        if (pos == text.size() || text[pos] != ':')
            fail(text, pos, "Expected :");
        pos++;
        skip_space(text, pos);
        if (pos == text.size())
            fail(text, pos, "Unexpected end of object");
        // The last of repeated names wins.
        members.insert_or_assign(std::move(key), parse_value(text, pos, depth));
    }
    return json_value(std::move(members));
}

json_value parse_value(const tarn::string& text, size_t& pos, unsigned depth)
{
    skip_space(text, pos);
    char c = pos < text.size() ? text[pos] : '\0';
    switch (c) {
    case '"': return json_value(json_parse_string(text, pos));
    case '[':
    case '{':
        // Each level costs a few stack frames; a crafted file must not be
        // able to exhaust the stack.
        if (depth >= json_max_depth)
            fail(text, pos, "Maximum nesting depth exceeded");
        return c == '[' ? parse_array(text, pos, depth + 1) : parse_object(text, pos, depth + 1);
    case 't':
        if (!keyword_at(text, pos + 1, "rue", 3))
            break;
        pos += 4;
        return json_value(true);
    case 'f':
        if (!keyword_at(text, pos + 1, "alse", 4))
            break;
        pos += 5;
        return json_value(false);
    case 'n':
        if (!keyword_at(text, pos + 1, "ull", 3))
            break;
        pos += 4;
        return json_value();
    default:
        if (c == '+' || c == '-' || (c >= '0' && c <= '9')) {
            if (auto v = parse_small_integer(text, pos))
                return json_value(*v);
            // The buffer is NUL-terminated, so strtold stops inside it. A
            // lone sign converts nothing and leaves pos on it for the caller.
            const char* start = text.c_str() + pos;
            char* end;
            long double v = std::strtold(start, &end);
            pos += static_cast<size_t>(end - start);
            return json_value(v);
        }
        break;
    }
    fail(text, pos, "Unexpected characters");
}

}  // namespace

uint16_t json_parse_hex4(const tarn::string& text, size_t& pos)
{
    unsigned u = 0;
    for (int k = 0; k < 4; k++) {
        pos++;
        if (pos >= text.size())
            fail(text, pos, "Unexpected end of string");
        uint8_t d = codec_hex_digit_value(text[pos]);
        if (d > 15)
            fail(text, pos, "Invalid hex character in unicode escape");
        u = u << 4 | d;
    }
    return static_cast<uint16_t>(u);
}

tarn::string json_parse_string(const tarn::string& text, size_t& pos)
{
    if (pos >= text.size() || text[pos] != '"')
        fail(text, pos, "Expected \"");
    tarn::string result;
    std::string& out = result;
    const size_t n = text.size();
    const char* s = text.data();
    pos++;
    for (;;) {
        size_t run = pos;
        while (pos < n && s[pos] != '"' && s[pos] != '\\')
            pos++;
        out.append(s + run, pos - run);
        if (pos == n)
            fail(text, pos, "Unexpected end of string");
        if (s[pos++] == '"')
            return result;
        if (pos == n)
            fail(text, pos, "Unexpected end of string");
        switch (s[pos]) {
        case '"':
        case '/':
        case '\\': out += s[pos]; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
            uint32_t u = json_parse_hex4(text, pos);
            if (u >= 0xDC00 && u <= 0xDFFF)
                fail(text, pos + 1, "Invalid UTF-16 sequence");
            if (u >= 0xD800 && u <= 0xDBFF) {
                if (pos + 2 >= n || s[pos + 1] != '\\' || s[pos + 2] != 'u')
                    fail(text, pos + 1, "Invalid UTF-16 sequence");
                size_t low_pos = pos + 2;
                uint32_t w = json_parse_hex4(text, low_pos);
                if (w < 0xDC00 || w > 0xDFFF)
                    fail(text, pos + 1, "Invalid UTF-16 sequence");
                pos = low_pos;
                u = 0x10000 + ((u - 0xD800) << 10) + (w - 0xDC00);
            }
            put_utf8(out, u);
            break;
        }
        default: fail(text, pos, "Unrecognized escape sequence");
        }
        pos++;
    }
}

json_value json_parse_value(const tarn::string& text, size_t& pos)
{
    return parse_value(text, pos, 0);
}

json_value json_value::parse(const tarn::string& text)
{
    size_t pos = 0;
    skip_space(text, pos);
    if (pos == text.size())
        return json_value();
    json_value v = parse_value(text, pos, 0);
    skip_space(text, pos);
    if (pos != text.size())
        fail(text, pos, "Unexpected characters");
    return v;
}

}  // namespace tarn
