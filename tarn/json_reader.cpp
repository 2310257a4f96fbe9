// Recursive-descent JSON reader over a byte position. Liberal where the
// number conversion is (strtold: "+1", "01", "0x10", "-inf"), strict on
// structure, and bounded in nesting depth. A secret text (parse_secret) is
// read the same way, but leaves no copy of itself in freed memory: each
// string gets one buffer, wiped however the parse ends, and errors carry no
// rest.
#include "tarn/json.h"

#include "crypto/runtime/buffer.h"
#include "crypto/runtime/codec.h"
#include "crypto/runtime/unicode.h"

#include <cstdlib>
#include <cstring>
#include <optional>

namespace tarn {

namespace tarn_private {

// The reader's access to the wiped string payload of json_value.
class json_reader {
public:
    static json_value secret_string(tarn::string&& s) { return json_value(json_value::secret_tag{}, std::move(s)); }
};

}  // namespace tarn_private

namespace {

// The text being read: NUL-terminated at size (strtold relies on it).
struct source {
    const char* data;
    size_t n;
    bool secret;

    size_t size() const { return n; }
    char operator[](size_t i) const { return data[i]; }
    const char* c_str() const { return data; }
};

source plain_source(const tarn::string& text)
{
    return {text.c_str(), text.size(), false};
}

[[noreturn]] void fail(const source& text, size_t pos, const char* message)
{
    // The rest of a secret text would be a copy of the secret.
    throw json_parse_error(message, pos < text.size() && !text.secret
                                        ? tarn::string(text.data + pos, text.size() - pos)
                                        : tarn::string());
}

// Zeroes a string's whole buffer before it is released.
struct wipe_on_exit {
    tarn::string* s;
    ~wipe_on_exit()
    {
        if (s) {
            s->resize(s->capacity());  // within the buffer: no reallocation
            mem_wipe(s->data(), s->size());
        }
    }
};

// The end of the string body that starts at pos (its closing quote, or the
// end of the text): the decoded string is never longer than this span, as
// every escape is at least as long as what it stands for.
size_t string_span(const source& text, size_t pos)
{
    size_t k = pos;
    while (k < text.size() && text[k] != '"')
        k += text[k] == '\\' ? 2 : 1;
    return (k < text.size() ? k : text.size()) - pos;
}

// The C classification of space: 0x0B and 0x0C are accepted beyond JSON.
bool is_space(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

void skip_space(const source& text, size_t& pos)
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

bool keyword_at(const source& text, size_t pos, const char* word, size_t len)
{
    return text.size() - pos >= len && std::memcmp(text.data + pos, word, len) == 0;
}

// The common case of a plain integer of at most 18 digits, which a long
// double holds exactly: the value strtold would give, without its cost.
// Anything that strtold might read further (fraction, exponent, hex) is
// left to it.
std::optional<long double> parse_small_integer(const source& text, size_t& pos)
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

uint16_t parse_hex4(const source& text, size_t& pos)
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

tarn::string parse_string(const source& text, size_t& pos)
{
    if (pos >= text.size() || text[pos] != '"')
        fail(text, pos, "Expected \"");
    tarn::string result;
    std::string& out = result;
    const size_t n = text.size();
    const char* s = text.data;
    pos++;
    // A secret string gets its whole buffer at once (growing would release
    // partial copies), wiped on every way out but the return.
    wipe_on_exit guard{text.secret ? &result : nullptr};
    if (text.secret)
        out.reserve(string_span(text, pos));
    for (;;) {
        size_t run = pos;
        while (pos < n && s[pos] != '"' && s[pos] != '\\')
            pos++;
        out.append(s + run, pos - run);
        if (pos == n)
            fail(text, pos, "Unexpected end of string");
        if (s[pos++] == '"') {
            guard.s = nullptr;
            return result;
        }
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
            uint32_t u = parse_hex4(text, pos);
            if (u >= 0xDC00 && u <= 0xDFFF)
                fail(text, pos + 1, "Invalid UTF-16 sequence");
            if (u >= 0xD800 && u <= 0xDBFF) {
                if (pos + 2 >= n || s[pos + 1] != '\\' || s[pos + 2] != 'u')
                    fail(text, pos + 1, "Invalid UTF-16 sequence");
                size_t low_pos = pos + 2;
                uint32_t w = parse_hex4(text, low_pos);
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

// A string value: a secret one in the wiped payload.
json_value string_value(const source& text, tarn::string&& s)
{
    return text.secret ? tarn_private::json_reader::secret_string(std::move(s)) : json_value(std::move(s));
}

json_value parse_value(const source& text, size_t& pos, unsigned depth);

// Moves to the next element of an array or member of an object: false when
// the closing byte comes (it is consumed); before every element but the
// first a "," is required.
bool next_element(const source& text, size_t& pos, bool first, char close, const char* end_message)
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

json_value parse_array(const source& text, size_t& pos, unsigned depth)
{
    json_array elements;
    pos++;  // '['
    for (bool first = true; next_element(text, pos, first, ']', "Unexpected end of array"); first = false)
        elements.push_back(parse_value(text, pos, depth));
    return json_value(std::move(elements));
}

json_value parse_object(const source& text, size_t& pos, unsigned depth)
{
    json_object members;
    pos++;  // '{'
    for (bool first = true; next_element(text, pos, first, '}', "Unexpected end of object"); first = false) {
        tarn::string key = parse_string(text, pos);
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

json_value parse_value(const source& text, size_t& pos, unsigned depth)
{
    skip_space(text, pos);
    char c = pos < text.size() ? text[pos] : '\0';
    switch (c) {
    case '"': return string_value(text, parse_string(text, pos));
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

json_value parse_text(const source& text)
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

}  // namespace

uint16_t json_parse_hex4(const tarn::string& text, size_t& pos)
{
    return parse_hex4(plain_source(text), pos);
}

tarn::string json_parse_string(const tarn::string& text, size_t& pos)
{
    return parse_string(plain_source(text), pos);
}

json_value json_parse_value(const tarn::string& text, size_t& pos)
{
    return parse_value(plain_source(text), pos, 0);
}

json_value json_value::parse(const tarn::string& text)
{
    return parse_text(plain_source(text));
}

json_value json_value::parse_secret(const secure_string& text)
{
    return parse_text({text.c_str(), text.size(), true});
}

}  // namespace tarn
