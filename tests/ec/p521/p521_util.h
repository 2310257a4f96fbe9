// Shared by the P-521 tests: conversions between hex, words and limbs, the
// variants with their availability, forcing a table, and affine results.
#pragma once

#include "crypto/ec/p521/internal.h"
#include "tests/mp/mp_util.h"
#include "tests/support/each_tier.h"

#include <string>
#include <vector>

namespace p521_test {

using mp_test::limbs;

constexpr const char* kP = "1ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff";
constexpr const char* kN = "1fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffa51868783bf2f966b7fcc0148f709a5d03bb5c9b8899c47aebb6fb71e91386409";
constexpr const char* kGx = "c6858e06b70404e9cd9e3ecb662395b4429c648139053fb521f828af606b4d3dbaa14b5e77efe75928fe1dc127a2ffa8de3348b3c1856a429bf97e7e31c2e5bd66";
constexpr const char* kGy = "11839296a789a3bc0045c8a5fb42c7d1bd998f54449579b446817afbd17273e662c97ee72995ef42640c550b9013fad0761353c7086a272c24088be94769fd16650";

// 18 words of a big-endian hex string (bits above 576 dropped).
inline limbs words(const std::string& hex)
{
    limbs r(P521_WORDS, 0);
    uint32_t bit = 0;
    for (size_t i = hex.size(); i-- > 0; bit += 4) {
        const char c = hex[i];
        const uint32_t v = (uint32_t)(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
        if (bit / 32 < P521_WORDS)
            r[bit / 32] |= v << (bit % 32);
    }
    return r;
}
inline std::string hex(const limbs& w) { return mp_test::hex(w.data(), (uint32_t)w.size()); }
inline std::string hex(const mp_limb* w) { return mp_test::hex(w, P521_WORDS); }

inline limbs to_limbs(const limbs& w)
{
    limbs e(P521_LIMBS);
    p521_field_from_words(e.data(), w.data());
    return e;
}
inline limbs limbs_of(const std::string& h) { return to_limbs(words(h)); }
inline std::string limbs_hex(const mp_limb* e)
{
    limbs w(P521_WORDS);
    p521_field_to_words(w.data(), e);
    return hex(w);
}

inline const limbs& g_affine()  // Gx then Gy as words
{
    static const limbs g = [] {
        limbs x = words(kGx), y = words(kGy);
        x.insert(x.end(), y.begin(), y.end());
        return x;
    }();
    return g;
}

enum variant_kind { GENERIC, SSE2, X64, LIMB58 };
struct variant {
    const char* name;
    const fixed_curve_ops* ops;
    variant_kind kind;
    bool runnable() const;  // whether this processor runs it
};
inline const std::vector<variant>& variants()
{
    static const std::vector<variant> v = {{"generic", &p521_ops_generic, GENERIC},
                                           {"sse2", &p521_ops_sse2, SSE2},
                                           {"x64", &p521_ops_x64, X64},
                                           {"limb58", &p521_ops_limb58, LIMB58}};
    return v;
}
inline bool available(const variant& v)
{
    return v.kind == GENERIC || cpu_has(*cpu_info_get(), CPU_SSE2);
}

// Forces the table the entries use for one scope.
class forced_ops {
public:
    explicit forced_ops(const fixed_curve_ops* ops) : saved_(p521_ops_slot.get())
    {
        p521_ops_slot.set(ops);
    }
    ~forced_ops() { p521_ops_slot.set(saved_); }
    forced_ops(const forced_ops&) = delete;
    forced_ops& operator=(const forced_ops&) = delete;

private:
    const fixed_curve_ops* saved_;
};

inline bool variant::runnable() const { return available(*this); }

// Field scratch big enough for both variants.
struct field {
    mp_limb scratch[P521_FIELD_SCRATCH_SSE2 + 1];
    ecp_field_ctx ctx;
    explicit field(const fixed_curve_ops* ops)
        : ctx{&p521_curve, ops->field_mul, ops->field_sqr, scratch}
    {
    }
};

// "x y" of a Jacobian point (any working form) with the selected table, or
// "-" at infinity.
inline std::string affine_hex(const mp_limb* pt)
{
    std::vector<mp_limb> scratch(p521_scratch_words());
    mp_limb out[36];
    if (!p521_point_to_affine(out, pt, scratch.data()))
        return "-";
    return hex(out) + " " + hex(out + 18);
}

// The Jacobian point (x, y, 1) of affine words.
inline limbs jacobian(const limbs& xy)
{
    limbs pt(P521_POINT_LIMBS, 0);
    p521_field_from_words(pt.data(), xy.data());
    p521_field_from_words(pt.data() + 18, xy.data() + 18);
    pt[36] = 1;
    return pt;
}

}  // namespace p521_test
