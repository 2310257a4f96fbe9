// Shared helpers of the binary-curve tests: records of the registry's binary
// curves, hex conversion, random elements, the back-end rows to force and
// the Python GF(2^m) model.
#pragma once

#include "crypto/ec/binary/internal.h"
#include "crypto/ec/registry/registry.h"
#include "tests/support/cpu.h"
#ifdef TARN_MP_ORACLE
#include "tests/mp/mp_util.h"
#endif

#include <gtest/gtest.h>
#include <random>
#include <string.h>
#include <string>
#include <vector>

namespace ec2m_test {

// A set-up record with its storage, its order and its base point.
struct curve_setup {
    ec2m_curve curve{};
    uint32_t storage[5 * EC2M_MAX_WORDS + 8] = {};
    uint32_t n[EC2M_MAX_WORDS + 1] = {};
    uint32_t g[2 * EC2M_MAX_WORDS] = {};
    uint32_t cofactor = 0;
    const char* name = "";
    bool ok = false;
};

inline void words_from_be(uint32_t* w, uint32_t count, const uint8_t* bytes, uint32_t length)
{
    memset(w, 0, count * sizeof(uint32_t));
    for (uint32_t i = 0; i < length; i++) {
        const uint32_t bit = 8 * (length - 1 - i);
        if (bit / 32 < count)
            w[bit / 32] |= (uint32_t)bytes[i] << (bit % 32);
    }
}

// Builds the record of a registry row (binary curves only).
inline void make_curve(curve_setup& s, const ec_curve_record* rec)
{
    const uint32_t len = rec->length;
    uint32_t poly[EC2M_MAX_WORDS + 2];
    words_from_be(poly, EC2M_MAX_WORDS + 2, ec_curve_param(rec, EC_P), len);
    const uint32_t m = mp_bit_length(poly, EC2M_MAX_WORDS + 2) - 1;
    const uint32_t w = (m + 31) / 32;
    uint32_t a[EC2M_MAX_WORDS], b[EC2M_MAX_WORDS];
    words_from_be(a, w, ec_curve_param(rec, EC_A), len);
    words_from_be(b, w, ec_curve_param(rec, EC_B), len);
    words_from_be(s.n, EC2M_MAX_WORDS + 1, ec_curve_param(rec, EC_N), len);
    uint32_t nw = EC2M_MAX_WORDS + 1;
    while (nw > 1 && s.n[nw - 1] == 0)
        nw--;
    words_from_be(s.g, w, ec_curve_param(rec, EC_GX), len);
    words_from_be(s.g + w, w, ec_curve_param(rec, EC_GY), len);
    s.cofactor = rec->cofactor;
    s.ok = ec2m_curve_setup(&s.curve, poly, a, b, w, s.n, nw, s.storage);
}

inline const ec_curve_record* record(uint32_t oid)
{
    return ec_curve_by_id(oid);
}

// Every binary row of the registry, by name.
struct named_row {
    std::string name;
    const ec_curve_record* rec;
};
std::vector<named_row> binary_rows();

inline std::string to_hex(const uint32_t* w, uint32_t n)
{
    std::string s;
    char buf[9];
    bool started = false;
    for (uint32_t i = n; i-- > 0;) {
        if (!started && w[i] == 0 && i > 0)
            continue;
        snprintf(buf, sizeof buf, started ? "%08x" : "%x", w[i]);
        s += buf;
        started = true;
    }
    return s;
}

inline void from_hex(uint32_t* w, uint32_t n, const std::string& hex)
{
    memset(w, 0, n * sizeof(uint32_t));
    const size_t len = hex.size();
    for (size_t i = 0; i < len && i / 8 < n; i++) {
        const char c = hex[len - 1 - i];
        const uint32_t v = (uint32_t)(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
        w[i / 8] |= v << (4 * (i % 8));
    }
}

// A random canonical element of the curve's field.
inline void random_element(uint32_t* r, const ec2m_curve& c, std::mt19937& rng)
{
    for (uint32_t i = 0; i < c.words; i++)
        r[i] = rng();
    if (c.m % 32)
        r[c.words - 1] &= (1u << (c.m % 32)) - 1;
}

// The exponent list of the model's input lines.
inline std::string exps_text(const ec2m_curve& c)
{
    std::string s;
    for (uint32_t i = 0; i < c.exp_count; i++)
        s += (i ? "," : "") + std::to_string(c.exps[i]);
    return s;
}

#ifdef TARN_MP_ORACLE
// Runs tests/gen/gf2m_model.py (the oracle script this test names) on the
// lines; returns its answers.
inline std::vector<std::string> model(const std::vector<std::string>& lines)
{
    return mp_test::oracle(lines);
}
#endif

// The multiplication rows with what they need to run; tests run one per row
// (tests/support/each_tier.h).
struct backend {
    const char* name;
    const gf2m_mul_ops* ops;
    cpu_feature needs;
};
inline const backend backends[] = {
    {"pclmul", &gf2m_mul_ops_pclmul, CPU_PCLMUL},
    {"sse2", &gf2m_mul_ops_sse2, CPU_SSE2},
    {"generic", &gf2m_mul_ops_generic, CPU_SSE2},
};

// Forces one multiplication row (and the matching selection) for a scope.
struct force_backend {
    tarn_test::slot_override<const gf2m_mul_ops> ops;
    explicit force_backend(const gf2m_mul_ops* row) : ops(gf2m_mul_ops_slot, row) {}
};

}  // namespace ec2m_test

