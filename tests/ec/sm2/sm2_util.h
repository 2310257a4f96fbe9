// Shared by the SM2 tests: hex and words, the members with their
// availability, forcing a table, the engine-built fixed-base table and
// affine results.
#pragma once

#include "crypto/ec/sm2/internal.h"
#include "tests/ec/ec_util.h"
#include "tests/support/cpu.h"
#include "tests/support/each_tier.h"

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace sm2_test {

using mp_test::limbs;

constexpr const char* kP = "fffffffeffffffffffffffffffffffffffffffff00000000ffffffffffffffff";
constexpr const char* kN = "fffffffeffffffffffffffffffffffff7203df6b21c6052b53bbf40939d54123";
constexpr const char* kGx = "32c4ae2c1f1981195f9904466a39c9948fe30bbff2660be1715a4589334c74c7";
constexpr const char* kGy = "bc3736a2f4f6779c59bdcee36b692153d0a9877cc62a474002df32e52139f0a0";

// 8 words of a big-endian hex string.
inline limbs words(const std::string& hex) { return ec_test::words_of(hex, SM2_WORDS); }
inline std::string hex(const limbs& w) { return mp_test::hex(w.data(), (uint32_t)w.size()); }
inline std::string hex(const mp_limb* w) { return mp_test::hex(w, SM2_WORDS); }

// Two hex values as one 16-word affine point.
inline limbs affine(const std::string& x, const std::string& y)
{
    limbs r = words(x), ys = words(y);
    r.insert(r.end(), ys.begin(), ys.end());
    return r;
}
inline const limbs& g_affine()
{
    static const limbs g = affine(kGx, kGy);
    return g;
}
// An oracle line "x y" as a point.
inline limbs affine(const std::string& line)
{
    const size_t sp = line.find(' ');
    return affine(line.substr(0, sp), line.substr(sp + 1));
}

// A random value below p or n (kP or kN): 8 random words, less the
// modulus once when they reach it.
inline limbs random_below(std::mt19937_64& rng, const char* modulus)
{
    limbs a(SM2_WORDS);
    for (auto& w : a)
        w = (mp_limb)rng();
    const limbs m = words(modulus);
    if (mp_cmp(a.data(), SM2_WORDS, m.data(), SM2_WORDS) >= 0)
        (void)mp_sub(a.data(), a.data(), m.data(), SM2_WORDS);
    return a;
}

// n + d for a small signed d, as 8 words (wrapping modulo 2^256).
inline limbs n_plus(int64_t d)
{
    limbs n = words(kN), r(SM2_WORDS), dv(SM2_WORDS, 0);
    dv[0] = (mp_limb)(d < 0 ? -d : d);
    if (d >= 0)
        (void)mp_add(r.data(), n.data(), dv.data(), SM2_WORDS);
    else
        (void)mp_sub(r.data(), n.data(), dv.data(), SM2_WORDS);
    return r;
}

enum member_kind { GENERIC, SSE2, ADX };
struct member {
    const char* name;
    const fixed_curve_ops* ops;
    member_kind kind;
    void (*dbl)(mp_limb*, const mp_limb*, const ecp_field_ctx*, mp_limb*) noexcept;
    uint32_t (*mixed)(mp_limb*, const mp_limb*, const mp_limb*, const mp_limb*,
                      const ecp_field_ctx*, mp_limb*, bool) noexcept;
    void (*add)(mp_limb*, const mp_limb*, const mp_limb*, const ecp_field_ctx*, mp_limb*) noexcept;
    bool runnable() const;  // whether this processor runs it
};
inline const std::vector<member>& members()
{
    static const std::vector<member> v = {
        {"generic", &sm2_ops_generic, GENERIC, sm2_point_double_generic,
         sm2_point_add_mixed_generic, sm2_point_add_generic},
        {"sse2", &sm2_ops_sse2, SSE2, sm2_point_double_sse2, sm2_point_add_mixed_sse2,
         sm2_point_add_sse2},
        {"adx", &sm2_ops_adx, ADX, sm2_point_double_adx, sm2_point_add_mixed_adx,
         sm2_point_add_adx},
    };
    return v;
}
inline bool available(const member& m)
{
    switch (m.kind) {
    case SSE2:
        return tarn_test::machine_has(CPU_SSE2);
    case ADX:
        return tarn_test::machine_has(CPU_BMI2) && tarn_test::machine_has(CPU_ADX);
    default:
        return true;
    }
}

inline bool member::runnable() const { return available(*this); }

// Forces the table the entries use for one scope.
class forced_ops {
public:
    explicit forced_ops(const fixed_curve_ops* ops) : saved_(sm2_ops_slot.get())
    {
        sm2_ops_slot.set(ops);
    }
    ~forced_ops() { sm2_ops_slot.set(saved_); }
    forced_ops(const forced_ops&) = delete;
    forced_ops& operator=(const forced_ops&) = delete;

private:
    const fixed_curve_ops* saved_;
};

// A field record over a member with its own scratch, big enough for all.
struct field {
    mp_limb scratch[SM2_MULADD_FIELD_SCRATCH];
    ecp_field_ctx ctx;
    explicit field(const fixed_curve_ops* ops)
        : ctx{&sm2_curve, ops->field_mul, ops->field_sqr, scratch}
    {
    }
    limbs mul(const limbs& a, const limbs& b) const
    {
        limbs r(SM2_WORDS);
        ctx.mul(r.data(), a.data(), b.data(), &ctx);
        return r;
    }
    limbs to_mont(const limbs& a) const { return mul(a, limbs(sm2_consts::R2, sm2_consts::R2 + 8)); }
    limbs from_mont(const limbs& a) const { return mul(a, limbs(sm2_consts::ONE, sm2_consts::ONE + 8)); }
};

// The engine-built fixed-base table of G (43 windows of 32 entries).
inline const limbs& table()
{
    static const limbs t = [] {
        limbs tab(ecp_fixed_table_words(&sm2_curve));
        limbs scratch(ecp_fixed_table_scratch_words(&sm2_curve));
        ecp_fixed_table_build(tab.data(), g_affine().data(), &sm2_curve, scratch.data());
        return tab;
    }();
    return t;
}

// "x y" of a Jacobian point, or "-" at infinity.
inline std::string affine_hex(const mp_limb* pt)
{
    std::vector<mp_limb> scratch(sm2_scratch_words());
    mp_limb out[16];
    if (!sm2_point_to_affine(out, pt, scratch.data()))
        return "-";
    return hex(out) + " " + hex(out + 8);
}

// The Jacobian point (x R, y R, z R) of plain affine words and a plain z:
// X = x z^2, Y = y z^3.
inline limbs jacobian(const limbs& xy, const limbs& z_plain)
{
    field f(&sm2_ops_generic);
    const limbs z = f.to_mont(z_plain), z2 = f.mul(z, z), z3 = f.mul(z2, z);
    const limbs x = f.mul(f.to_mont(limbs(xy.begin(), xy.begin() + 8)), z2);
    const limbs y = f.mul(f.to_mont(limbs(xy.begin() + 8, xy.end())), z3);
    limbs r = x;
    r.insert(r.end(), y.begin(), y.end());
    r.insert(r.end(), z.begin(), z.end());
    return r;
}
inline limbs jacobian(const limbs& xy)
{
    limbs one(SM2_WORDS, 0);
    one[0] = 1;
    return jacobian(xy, one);
}
// x R then y R of plain affine words.
inline limbs affine_mont(const limbs& xy)
{
    field f(&sm2_ops_generic);
    limbs x = f.to_mont(limbs(xy.begin(), xy.begin() + 8)),
          y = f.to_mont(limbs(xy.begin() + 8, xy.end()));
    x.insert(x.end(), y.begin(), y.end());
    return x;
}

inline bool z_zero(const limbs& pt)
{
    for (uint32_t i = 16; i < 24; i++)
        if (pt[i])
            return false;
    return true;
}

}  // namespace sm2_test
