// Shared by the secp256k1 tests: hex and words, the variants with their
// availability, forcing a table, field records and affine results.
#pragma once

#include "crypto/ec/secp256k1/internal.h"
#include "tests/mp/mp_util.h"
#include "tests/support/each_tier.h"

#include <cstdio>
#include <string>
#include <vector>

namespace k1_test {

using mp_test::limbs;

constexpr const char* kP = "fffffffffffffffffffffffffffffffffffffffffffffffffffffffefffffc2f";
constexpr const char* kN = "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141";
constexpr const char* kGx = "79be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798";
constexpr const char* kGy = "483ada7726a3c4655da4fbfc0e1108a8fd17b448a68554199c47d08ffb10d4b8";
constexpr const char* kLambda = "5363ad4cc05c30e0a5261c028812645a122e22ea20816678df02967c1b23bd72";

// 8 words of a big-endian hex string (bits above 256 dropped).
inline limbs words(const std::string& hex)
{
    limbs r(8, 0);
    uint32_t bit = 0;
    for (size_t i = hex.size(); i-- > 0; bit += 4) {
        const char c = hex[i];
        const uint32_t v = (uint32_t)(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
        if (bit / 32 < 8)
            r[bit / 32] |= v << (bit % 32);
    }
    return r;
}
inline std::string hex(const limbs& w) { return mp_test::hex(w.data(), (uint32_t)w.size()); }
inline std::string hex(const mp_limb* w) { return mp_test::hex(w, 8); }

// x then y.
inline limbs affine_of(const std::string& x, const std::string& y)
{
    limbs a = words(x), b = words(y);
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
inline const limbs& g_affine()
{
    static const limbs g = affine_of(kGx, kGy);
    return g;
}
// "x y" of an oracle line as affine words.
inline limbs affine_of_line(const std::string& line)
{
    return affine_of(line.substr(0, line.find(' ')), line.substr(line.find(' ') + 1));
}

struct variant {
    const char* name;
    const fixed_curve_ops* ops;
    bool sse2;
    bool runnable() const;  // whether this processor runs it
};
inline const std::vector<variant>& variants()
{
    static const std::vector<variant> v = {{"generic", &secp256k1_ops_generic, false},
                                           {"sse2", &secp256k1_ops_sse2, true},
                                           {"x64", &secp256k1_ops_x64, false}};
    return v;
}
inline bool available(const variant& v) { return !v.sse2 || cpu_has(*cpu_info_get(), CPU_SSE2); }

// Forces the table the entries use for one scope.
class forced_ops {
public:
    explicit forced_ops(const fixed_curve_ops* ops) : saved_(secp256k1_ops_slot.get())
    {
        secp256k1_ops_slot.set(ops);
    }
    ~forced_ops() { secp256k1_ops_slot.set(saved_); }
    forced_ops(const forced_ops&) = delete;
    forced_ops& operator=(const forced_ops&) = delete;

private:
    const fixed_curve_ops* saved_;
};

inline bool variant::runnable() const { return available(*this); }

// Field scratch big enough for both variants; offset moves the scratch
// pointer off its 16-byte alignment by that many words.
struct field {
    alignas(16) mp_limb storage[SECP256K1_FIELD_SCRATCH_SSE2 + 8];
    ecp_field_ctx ctx;
    explicit field(const fixed_curve_ops* ops, uint32_t offset = 0)
        : ctx{&secp256k1_curve, ops->field_mul, ops->field_sqr, storage + offset}
    {
    }
};

// "x y" of a Jacobian point with the selected table, or "-" at infinity.
inline std::string affine_hex(const mp_limb* pt)
{
    std::vector<mp_limb> scratch(secp256k1_scratch_words());
    mp_limb out[16];
    if (!secp256k1_point_to_affine(out, pt, scratch.data()))
        return "-";
    return hex(out) + " " + hex(out + 8);
}

// The Jacobian point (x, y, 1) of affine words.
inline limbs jacobian(const limbs& xy)
{
    limbs pt(24, 0);
    std::copy(xy.begin(), xy.begin() + 16, pt.begin());
    pt[16] = 1;
    return pt;
}

inline limbs random_words(std::mt19937_64& rng)
{
    limbs k(8);
    for (auto& w : k)
        w = (mp_limb)rng();
    return k;
}

}  // namespace k1_test
