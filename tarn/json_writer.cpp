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

// Where the writer puts its text: a string it grows, a running count, or a
// buffer handed to a json_text_sink whenever it fills.
struct string_out {
    std::string& s;
    void put(char c) { s += c; }
    void put(const char* p, size_t n) { s.append(p, n); }
    // Room for a string value of n bytes, some escapes and what follows it,
    // growing geometrically still: a long value is copied once, not again
    // when the closing quote no longer fits.
    void room(size_t n)
    {
        if (s.capacity() - s.size() < n + 2)
            s.reserve(std::max(2 * s.capacity(), s.size() + n + n / 8 + 64));
    }
};

struct count_out {
    size_t n = 0;
    void put(char) { n++; }
    void put(const char*, size_t k) { n += k; }
    void room(size_t) {}
};

class sink_out {
public:
    explicit sink_out(json_text_sink& sink) : sink_(sink) {}
    void put(char c)
    {
        if (used_ == sizeof buf_)
            flush();
        buf_[used_++] = c;
    }
    void put(const char* p, size_t n)
    {
        if (n > sizeof buf_ - used_) {
            flush();
            if (n >= sizeof buf_) {  // a long run goes straight through
                sink_.write(p, n);
                return;
            }
        }
        std::memcpy(buf_ + used_, p, n);
        used_ += n;
    }
    void room(size_t) {}
    void flush()
    {
        if (used_ > 0)
            sink_.write(buf_, used_);
        used_ = 0;
    }

private:
    json_text_sink& sink_;
    char buf_[4096];
    size_t used_ = 0;
};

template <class Out, size_t N>
void put_literal(Out& out, const char (&text)[N])
{
    out.put(text, N - 1);
}

template <class Out>
void write_value(Out& out, const json_value& v);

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

template <class Out>
void write_string(Out& out, const std::string& s)
{
    out.room(s.size());
    out.put('"');
    const char* p = s.data();
    const char* end = p + s.size();
    while (p < end) {
        const char* run = p;
        while (end - p >= 8 && plain8(p))
            p += 8;
        while (p < end && static_cast<unsigned char>(*p) >= 0x20 && *p != '"' && *p != '\\')
            p++;
        out.put(run, static_cast<size_t>(p - run));
        if (p == end)
            break;
        unsigned char c = static_cast<unsigned char>(*p++);
        switch (c) {
        case '"': put_literal(out, "\\\""); break;
        case '\\': put_literal(out, "\\\\"); break;
        case 0x08: put_literal(out, "\\b"); break;
        case 0x0C: put_literal(out, "\\f"); break;
        case 0x0A: put_literal(out, "\\n"); break;
        case 0x0D: put_literal(out, "\\r"); break;
        case 0x09: put_literal(out, "\\t"); break;
        default: {
            // A raw control byte is not allowed inside a JSON string.
            char esc[6] = {'\\', 'u', '0', '0'};
            codec_hex_encode(&c, 1, CODEC_HEX_LOWER, esc + 4);
            out.put(esc, sizeof esc);
        }
        }
    }
    out.put('"');
}

// The general conversion with precision 19, as an output string stream
// with that precision writes a long double. Infinities and NaN, which JSON
// cannot express, keep an explicit sign so that the reader takes them back.
template <class Out>
void write_number(Out& out, long double v)
{
    char buf[64];
    // Whole numbers below 1e18 print as their digits under %.19Lg; the
    // integer conversion gives the same text without the printf machinery.
    if (v >= -1e18L && v <= 1e18L && v == static_cast<long double>(static_cast<int64_t>(v)) &&
        !(v == 0 && std::signbit(v))) {
        auto r = std::to_chars(buf, buf + sizeof buf, static_cast<int64_t>(v));
        out.put(buf, static_cast<size_t>(r.ptr - buf));
        return;
    }
    int n = std::snprintf(buf, sizeof buf, std::isfinite(v) ? "%.19Lg" : "%+Lg", v);
    out.put(buf, static_cast<size_t>(n));
}

template <class Out>
void write_int64(Out& out, int64_t v)
{
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.put(buf, static_cast<size_t>(r.ptr - buf));
}

template <class Out>
void write_member(Out& out, const json_object::value_type& m)
{
    write_string(out, m.first);
    out.put(':');
    write_value(out, m.second);
}

template <class Out>
void write_object(Out& out, const json_object& members)
{
    out.put('{');
    bool first = true;
    for (const auto& m : members) {
        if (!first)
            out.put(',');
        first = false;
        write_member(out, m);
    }
    out.put('}');
}

template <class Out>
void write_value(Out& out, const json_value& v)
{
    switch (v.kind()) {
    case json_value::kind_string: write_string(out, v.as_string()); break;
    case json_value::kind_number: write_number(out, v.as_number()); break;
    case json_value::kind_object: write_object(out, v.as_object()); break;
    case json_value::kind_array: {
        out.put('[');
        bool first = true;
        for (const json_value& e : v.as_array()) {
            if (!first)
                out.put(',');
            first = false;
            write_value(out, e);
        }
        out.put(']');
        break;
    }
    case json_value::kind_bool:
        if (v.as_bool())
            put_literal(out, "true");
        else
            put_literal(out, "false");
        break;
    case json_value::kind_int64: write_int64(out, v.as_int64()); break;
    default: put_literal(out, "null"); break;
    }
}

}  // namespace

tarn::string json_value::to_text() const
{
    tarn::string text;
    string_out out{text};
    write_value(out, *this);
    return text;
}

tarn::string json_object_to_text(const json_object& members)
{
    tarn::string text;
    string_out out{text};
    write_object(out, members);
    return text;
}

size_t json_object_text_size(const json_object& members)
{
    count_out out;
    write_object(out, members);
    return out.n;
}

void json_object_write(const json_object& members, json_text_sink& sink)
{
    sink_out out(sink);
    write_object(out, members);
    out.flush();
}

tarn::string json_member_to_text(const json_object::value_type& member)
{
    tarn::string text;
    string_out out{text};
    write_member(out, member);
    return text;
}

tarn::string json_string_to_text(const tarn::string& s)
{
    tarn::string text;
    string_out out{text};
    write_string(out, s);
    return text;
}

}  // namespace tarn
