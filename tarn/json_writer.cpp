// Compact JSON writer: no white space, members in byte order of their names.
#include "tarn/json.h"

#include "crypto/runtime/codec.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace tarn {

namespace {

void write_value(std::string& out, const json_value& v);

// Whether none of the 8 bytes at p needs an escape (a control byte, '"' or
// '\\'), word at a time: a long value is mostly plain text.
bool plain8(const char* p)
{
    constexpr uint64_t ones = 0x0101010101010101, high = 0x8080808080808080;
    uint64_t x;
    std::memcpy(&x, p, 8);
    auto has_below = [](uint64_t v, uint64_t n) { return (v - ones * n) & ~v & high; };
    uint64_t quote = x ^ (ones * '"'), backslash = x ^ (ones * '\\');
    return (has_below(x, 0x20) | has_below(quote, 1) | has_below(backslash, 1)) == 0;
}

void write_string(std::string& out, const std::string& s)
{
    // Room for the whole string, some escapes and what follows it, growing
    // geometrically still: a long value is copied once, not again when the
    // closing quote no longer fits.
    if (out.capacity() - out.size() < s.size() + 2)
        out.reserve(std::max(2 * out.capacity(), out.size() + s.size() + s.size() / 8 + 64));
    out += '"';
    const char* p = s.data();
    const char* end = p + s.size();
    while (p < end) {
        const char* run = p;
        while (end - p >= 8 && plain8(p))
            p += 8;
        while (p < end && static_cast<unsigned char>(*p) >= 0x20 && *p != '"' && *p != '\\')
            p++;
        out.append(run, p);
        if (p == end)
            break;
        unsigned char c = static_cast<unsigned char>(*p++);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case 0x08: out += "\\b"; break;
        case 0x0C: out += "\\f"; break;
        case 0x0A: out += "\\n"; break;
        case 0x0D: out += "\\r"; break;
        case 0x09: out += "\\t"; break;
        default: {
            // A raw control byte is not allowed inside a JSON string.
            char esc[6] = {'\\', 'u', '0', '0'};
            codec_hex_encode(&c, 1, CODEC_HEX_LOWER, esc + 4);
            out.append(esc, sizeof esc);
        }
        }
    }
    out += '"';
}

// The general conversion with precision 19, as an output string stream
// with that precision writes a long double. Infinities and NaN, which JSON
// cannot express, keep an explicit sign so that the reader takes them back.
void write_number(std::string& out, long double v)
{
    char buf[64];
    // Whole numbers below 1e18 print as their digits under %.19Lg; the
    // integer conversion gives the same text without the printf machinery.
    if (v >= -1e18L && v <= 1e18L && v == static_cast<long double>(static_cast<int64_t>(v)) &&
        !(v == 0 && std::signbit(v))) {
        auto r = std::to_chars(buf, buf + sizeof buf, static_cast<int64_t>(v));
        out.append(buf, r.ptr);
        return;
    }
    int n = std::snprintf(buf, sizeof buf, std::isfinite(v) ? "%.19Lg" : "%+Lg", v);
    out.append(buf, static_cast<size_t>(n));
}

void write_int64(std::string& out, int64_t v)
{
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void write_member(std::string& out, const json_object::value_type& m)
{
    write_string(out, m.first);
    out += ':';
    write_value(out, m.second);
}

void write_object(std::string& out, const json_object& members)
{
    out += '{';
    bool first = true;
    for (const auto& m : members) {
        if (!first)
            out += ',';
        first = false;
        write_member(out, m);
    }
    out += '}';
}

void write_value(std::string& out, const json_value& v)
{
    switch (v.kind()) {
    case json_value::kind_string: write_string(out, v.as_string()); break;
    case json_value::kind_number: write_number(out, v.as_number()); break;
    case json_value::kind_object: write_object(out, v.as_object()); break;
    case json_value::kind_array: {
        out += '[';
        bool first = true;
        for (const json_value& e : v.as_array()) {
            if (!first)
                out += ',';
            first = false;
            write_value(out, e);
        }
        out += ']';
        break;
    }
    case json_value::kind_bool: out += v.as_bool() ? "true" : "false"; break;
    case json_value::kind_int64: write_int64(out, v.as_int64()); break;
    default: out += "null"; break;
    }
}

}  // namespace

tarn::string json_value::to_text() const
{
    tarn::string text;
    write_value(text, *this);
    return text;
}

tarn::string json_object_to_text(const json_object& members)
{
    tarn::string text;
    write_object(text, members);
    return text;
}

tarn::string json_member_to_text(const json_object::value_type& member)
{
    tarn::string text;
    write_member(text, member);
    return text;
}

tarn::string json_string_to_text(const tarn::string& s)
{
    tarn::string text;
    write_string(text, s);
    return text;
}

}  // namespace tarn
