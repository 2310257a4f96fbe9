// Shared helpers of the K-233 tests: the tiers with what they need to run,
// hex forms of elements and points, and the Python model of the curve.
#pragma once

#include "crypto/ec/k233/internal.h"
#include "tests/ec/k233/k233_tables.h"
#include "tests/ec/binary/ec2m_util.h"

#include <array>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace k233_test {

using fe = std::array<uint32_t, 8>;
using affine = std::array<uint32_t, 16>;
using projective = std::array<uint32_t, 24>;

using inv_fn = void(uint32_t* out, const uint32_t* a) noexcept;
using add_fn = void(uint32_t* x1, uint32_t* l1, uint32_t* z1, const uint32_t* x2,
                    const uint32_t* l2, const uint32_t* z2) noexcept;
using ladder_fn = uint32_t(uint32_t* out, const uint32_t* k, uint32_t bits, const uint32_t* p,
                           const uint32_t* blind) noexcept;
using subgroup_fn = void(uint8_t zw[64], uint8_t xt[64], const uint32_t* k, const uint32_t* p,
                         const uint32_t* blind, uint32_t* scratch) noexcept;

// A carry-less tier and its members that the tables do not hold.
struct tier {
    const char* name;
    const binary_curve_ops* ops;
    const k233_field_probe* probe;
    inv_fn* inv;
    subgroup_fn* mul_subgroup;
    add_fn* point_add;
    ladder_fn* ladder;
    std::initializer_list<cpu_feature> needs;
    bool runnable() const { return machine_runs(needs); }
};

inline const tier tiers[] = {
    {"sse41", &k233_ops_sse41, &k233_field_probe_sse41, k233_inv_sse41, k233_mul_subgroup_sse41, k233_point_add_sse41, k233_mul_ladder_sse41,
     {CPU_SSE41, CPU_PCLMUL}},
    {"avx", &k233_ops_avx, &k233_field_probe_avx, k233_inv_avx, k233_mul_subgroup_avx, k233_point_add_avx, k233_mul_ladder_avx,
     {CPU_AVX, CPU_PCLMUL}},
    {"avx2", &k233_ops_avx2, &k233_field_probe_avx2, k233_inv_avx2, k233_mul_subgroup_avx2, k233_point_add_avx2, k233_mul_ladder_avx2,
     {CPU_AVX2, CPU_PCLMUL, CPU_VPCLMUL}},
    {"avx512", &k233_ops_avx512, &k233_field_probe_avx512, k233_inv_avx512,
     k233_mul_subgroup_avx512, k233_point_add_avx512, k233_mul_ladder_avx512, {CPU_AVX512F, CPU_AVX512VL, CPU_PCLMUL, CPU_VPCLMUL}},
};

inline std::string hex(const uint32_t* w, uint32_t n = 8) { return ec2m_test::to_hex(w, n); }

inline fe fe_hex(const std::string& s)
{
    fe r{};
    ec2m_test::from_hex(r.data(), 8, s);
    return r;
}

inline fe random_fe(std::mt19937& rng, uint32_t bits = 233)
{
    fe r{};
    for (uint32_t i = 0; i < 8; i++)
        r[i] = rng();
    if (bits < 256)
        r[bits / 32] &= (1u << (bits % 32)) - 1;
    for (uint32_t i = bits / 32 + 1; i < 8; i++)
        r[i] = 0;
    return r;
}

// A random scalar below n.
inline fe random_scalar(std::mt19937& rng)
{
    fe k = random_fe(rng, 232);
    return k;
}

inline affine point_of(const fe& x, const fe& y)
{
    affine p{};
    std::copy(x.begin(), x.end(), p.begin());
    std::copy(y.begin(), y.end(), p.begin() + 8);
    return p;
}

inline affine base_point()
{
    affine g{};
    std::copy(k233_base_point, k233_base_point + 16, g.begin());
    return g;
}

// Affine form through the generic code; false at infinity.
inline bool to_affine(affine& out, const projective& p)
{
    std::vector<uint32_t> scratch(K233_GENERIC_SCRATCH_MAX);
    return k233_point_to_affine_generic(out.data(), p.data(), scratch.data());
}

// [k]P through the generic code (P affine, in the subgroup, k below n).
inline bool generic_mul(affine& out, const fe& k, const affine& p)
{
    std::vector<uint32_t> scratch(K233_GENERIC_SCRATCH_MAX);
    projective r{};
    k233_mul_var_generic(r.data(), k.data(), p.data(), nullptr, scratch.data());
    return to_affine(out, r);
}

// The blocks of the subgroup-point multiplication as a projective point.
inline projective from_blocks(const uint8_t* zw, const uint8_t* xt, const tier& t)
{
    fe z{}, w{}, x{}, tt{};
    auto half = [](const uint8_t* b, int which, fe& out) {
        memcpy(out.data(), b + 16 * which, 16);
        memcpy(out.data() + 4, b + 32 + 16 * which, 16);
    };
    half(zw, 0, z);
    half(zw, 1, w);
    half(xt, 0, x);
    half(xt, 1, tt);
    projective p{};
    fe x2{};
    t.probe->sqr(x2.data(), x.data());
    for (int i = 0; i < 8; i++)
        w[i] ^= x2[i] ^ tt[i];
    t.probe->normalize(p.data(), x.data());
    t.probe->normalize(p.data() + 8, w.data());
    t.probe->normalize(p.data() + 16, z.data());
    return p;
}

// Runs tests/gen/k233_model.py on the lines.
inline std::vector<std::string> model(const std::vector<std::string>& lines)
{
    return ec2m_test::model(lines);
}

inline std::string point_text(const affine& p) { return hex(p.data()) + " " + hex(p.data() + 8); }

// Parses the model's "x y" answer (false for "inf").
inline bool parse_point(affine& p, const std::string& s)
{
    if (s == "inf")
        return false;
    const size_t sp = s.find(' ');
    p = point_of(fe_hex(s.substr(0, sp)), fe_hex(s.substr(sp + 1)));
    return true;
}

}  // namespace k233_test
