// Helpers of the ASN.1 tests: hex input, captured log lines, error codes
// recovered from messages.
#pragma once

#include "crypto/asn1/internal.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace asn1_test {

using bytes = std::vector<uint8_t>;

// Hex digits to bytes; spaces are skipped.
inline bytes unhex(std::string_view hex)
{
    bytes out;
    int hi = -1;
    for (char c : hex) {
        if (c == ' ')
            continue;
        int v = (c >= '0' && c <= '9') ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
        if (v < 0)
            throw std::invalid_argument("bad hex digit");
        if (hi < 0) {
            hi = v;
        } else {
            out.push_back(uint8_t(hi << 4 | v));
            hi = -1;
        }
    }
    if (hi >= 0)
        throw std::invalid_argument("odd hex length");
    return out;
}

inline std::string hex(const uint8_t* p, size_t n)
{
    static const char d[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; i++) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}
inline std::string hex(const der_field& f)
{
    return hex(f.data, f.length);
}

struct log_line {
    int level;
    std::string format;
    std::string text;
};

// A log callback collecting its calls in a std::vector<log_line> (user).
inline void capture_log(int level, void* user, const char* format, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, format);
    vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    static_cast<std::vector<log_line>*>(user)->push_back({level, format, buf});
}

// The code whose message, for some identifier octet, is text; -1 when none.
inline int code_of(const std::string& text)
{
    der_reader r{};
    for (uint32_t code = 1; code <= 24; code++)
        for (unsigned tag = 0; tag < 256; tag++) {
            r.cur_tag = uint8_t(tag);
            if (text == asn1_error_text(code, &r))
                return int(code);
        }
    return -1;
}

// DER builders of hand-made inputs.
inline bytes tlv(uint8_t tag, const bytes& contents)
{
    bytes out{tag};
    size_t n = contents.size();
    if (n < 0x80) {
        out.push_back(uint8_t(n));
    } else if (n < 0x100) {
        out.insert(out.end(), {0x81, uint8_t(n)});
    } else {
        out.insert(out.end(), {0x82, uint8_t(n >> 8), uint8_t(n)});
    }
    out.insert(out.end(), contents.begin(), contents.end());
    return out;
}

inline bytes cat(std::initializer_list<bytes> parts)
{
    bytes out;
    for (const bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline bytes seq(std::initializer_list<bytes> parts)
{
    return tlv(0x30, cat(parts));
}

inline bytes h(const char* hex_text)
{
    return unhex(hex_text);
}

inline bytes integer(const char* hex_text)
{
    return tlv(0x02, unhex(hex_text));
}

inline bytes oid(oid_id id)
{
    const oid_entry* e = oid_entry_by_id(id);
    return tlv(0x06, bytes(e->contents, e->contents + e->length));
}

// Runs steps under a checked (or unchecked) reader over data and returns
// the code it failed with, 0 when it passed through der_finish.
template <class Steps>
uint32_t run_reader(const bytes& data, Steps steps, bool check = true, der_reader* out = nullptr)
{
    der_reader r;
    if (check)
        der_reader_init_checked(&r, data.data(), uint32_t(data.size()));
    else
        der_reader_init_unchecked(&r, data.data(), uint32_t(data.size()));
    uint32_t code = 0;
    try {
        steps(&r);
        der_finish(&r);
    } catch (const der_error& e) {
        code = e.code;
    }
    if (out != nullptr)
        *out = r;
    return code;
}

// Reads every element in document order (the generic walk).
inline void walk_all(der_reader* r)
{
    while (der_walk_next(r)) {
    }
}

}  // namespace asn1_test
