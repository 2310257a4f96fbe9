// The wide EC kernels under single-step (tests/support/ct_trace.h), which
// valgrind cannot run: P-256's table scans (the 512-bit one and the AVX2
// one) alone and inside [k]G, its 64-bit member's [k]P, and B-233 and K-233
// on their AVX2 (256-bit VPCLMULQDQ) and AVX-512 tiers. Scalars and
// randomisers are secret, one per variant (a random one, 1 and n - 1);
// points, tables and tiers are public and set up before the trace.
#include "crypto/ec/b233/b233_internal.h"
#include "crypto/ec/k233/internal.h"
#include "crypto/ec/p256/p256_internal.h"
#include "tests/support/cpu.h"
#include "tests/support/ct_trace.h"
#include "tests/support/each_tier.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using tarn_test::expect_same_trace;
using tarn_test::slot_override;
using tarn_test::trace_fill;

// One test per tier and case; it runs where the tier's and the case's
// features are present.
template <class Tier, class Case>
struct cross_row {
    const Tier* tier;
    const Case* kase;
    std::string name() const { return std::string(tier->name) + "_" + kase->name; }
    bool runnable() const { return tarn_test::row_runnable(*tier) && tarn_test::row_runnable(*kase); }
};

template <class Tier, size_t NT, class Case, size_t NC>
std::vector<cross_row<Tier, Case>> cross(const Tier (&tiers)[NT], const Case (&cases)[NC])
{
    std::vector<cross_row<Tier, Case>> rows;
    for (const Tier& t : tiers)
        for (const Case& c : cases)
            rows.push_back({&t, &c});
    return rows;
}

// The scalar of variant v, below the odd order: 0 random (below 2^top_bits),
// 1 one, 2 order - 1.
void scalar_of(uint32_t* k, const uint32_t* order, uint32_t top_bits, unsigned v)
{
    memset(k, 0, 8 * sizeof(uint32_t));
    if (v == 1) {
        k[0] = 1;
    } else if (v == 2) {
        memcpy(k, order, 8 * sizeof(uint32_t));
        k[0] -= 1;
    } else {
        trace_fill(k, (top_bits + 31) / 32 * sizeof(uint32_t), v, 11);
        if (top_bits % 32)
            k[top_bits / 32] &= (1u << (top_bits % 32)) - 1;
    }
}

// ---------------------------------------------------------------------------
// P-256
// ---------------------------------------------------------------------------

struct p256_form {
    const char* name;
    p256_select_fn* fn;
    cpu_feature needs;
    const char* isa;
};
const p256_form p256_forms[] = {
    {"avx512", p256_select_avx512, CPU_AVX512F, "AVX512F_512"},
    {"avx2", p256_select_avx2, CPU_AVX2, "AVX2"},
};

struct scan_case {
    const char* name;
    uint32_t n;
    cpu_feature needs;
};
// 64 entries per window in [k]G, 16 in [k]P; an odd run ends in an entry
// scanned on its own.
const scan_case scan_cases[] = {
    {"scan64", 64, CPU_SSE2},
    {"scan16", 16, CPU_SSE2},
    {"scan63", 63, CPU_SSE2},
};

const auto& p256_scan_rows()
{
    static const auto rows = cross(p256_forms, scan_cases);
    return rows;
}

// The scan alone, the wanted entry secret: none, the first, the second (the
// other accumulator), the middle two, the last two.
TARN_TEST_EACH_TIER(TraceP256, ScanSameTrace, p256_scan_rows(), row)
{
    const uint32_t n = row.kase->n;
    std::vector<mp_limb> table(n * 16);
    trace_fill(table.data(), table.size() * sizeof(mp_limb), 0, 5);
    const uint32_t mags[] = {0, 1, 2, n / 2, n / 2 + 1, n - 1, n};
    mp_limb out[16];
    uint32_t mag = 0;
    expect_same_trace([&](unsigned v) { mag = mags[v]; },
                      [&] { row.tier->fn(out, table.data(), n, mag); }, row.tier->isa,
                      sizeof mags / sizeof mags[0]);
}

// The 64-bit member is the one that takes its scans from the slot.
struct member_case {
    const char* name;
    cpu_feature needs[2];
};
const member_case p256_members[] = {{"kG_adx", {CPU_BMI2, CPU_ADX}}};

const auto& p256_kg_rows()
{
    static const auto rows = cross(p256_forms, p256_members);
    return rows;
}

// What the scan slot forwards to, and how often it was called.
p256_select_fn* scan_target;
uint32_t scan_calls;
void counting_scan(mp_limb* out, const mp_limb* entries, uint32_t n, uint32_t mag) noexcept
{
    scan_calls++;
    scan_target(out, entries, n, mag);
}

TARN_TEST_EACH_TIER(TraceP256, MulFixedSameTrace, p256_kg_rows(), row)
{
    slot_override<const fixed_curve_ops> ops(p256_ops_slot, &p256_ops_adx);
    std::vector<mp_limb> scratch(p256_scratch_words());
    mp_limb k[8], jac[24];
    {
        // The member's calls of the slot show the forced scan ran: one per
        // window.
        scan_target = row.tier->fn;
        scan_calls = 0;
        slot_override<p256_select_fn> count(p256_select_slot, counting_scan);
        scalar_of(k, p256_consts::N, 255, 0);
        p256_mul_fixed(jac, k, scratch.data());
        EXPECT_EQ(scan_calls, (256u + 7) / 7);
    }
    slot_override<p256_select_fn> scan(p256_select_slot, row.tier->fn);
    expect_same_trace([&](unsigned v) { scalar_of(k, p256_consts::N, 255, v); },
                      [&] { p256_mul_fixed(jac, k, scratch.data()); }, row.tier->isa);
}

// [k]P on the 64-bit member as the key agreement takes it, with a
// randomiser (secret, as k is): five doublings and a mixed addition per
// window, the scan of 16 entries the processor's choice of form. The point,
// [k0]G for the random k0, is public, and so is the table made from it
// (its inversion is variable time). One call: the table's inversion alone
// costs more than the rest.
TEST(TraceP256, MulVarSameTrace)
{
    for (cpu_feature f : {CPU_BMI2, CPU_ADX})
        if (!tarn_test::machine_has(f))
            GTEST_SKIP() << "needs BMI2 and ADX, which this processor lacks";
    slot_override<const fixed_curve_ops> ops(p256_ops_slot, &p256_ops_adx);
    std::vector<mp_limb> scratch(p256_scratch_words());
    mp_limb k[8], lambda[8], jac[24], point[16];
    scalar_of(k, p256_consts::N, 255, 0);
    p256_mul_fixed(jac, k, scratch.data());
    ASSERT_TRUE(p256_point_to_affine(point, jac, scratch.data()));
    expect_same_trace(
        [&](unsigned v) {
            scalar_of(k, p256_consts::N, 255, v);
            scalar_of(lambda, p256_consts::N, 255, (v + 1) % 3);
        },
        [&] { p256_mul_var(jac, k, point, lambda, scratch.data()); },
        "ADOX_ADCX");
}

// ---------------------------------------------------------------------------
// B-233 and K-233
// ---------------------------------------------------------------------------

struct binary_tier {
    const char* name;
    const binary_curve_ops* ops;
    cpu_feature needs[5];
    const char* isa;
    // K-233's ladder has no paired products: only its encoding tells the
    // tier (EVEX on AVX-512; on AVX2 nothing past AVX).
    const char* ladder_isa;
    // What the ladder rows own where the ladder shows no class of the tier
    // (tests/support/trace_coverage.h's owner_mask): the tier's kernels.
    const char* ladder_owner;
};
const binary_tier b233_tiers[] = {
    {"avx2", &b233_ops_avx2, {CPU_AVX2, CPU_PCLMUL, CPU_VPCLMUL, CPU_AVX, CPU_SSE41}, "VPCLMULQDQ",
     "VPCLMULQDQ", nullptr},
    {"avx512", &b233_ops_avx512, {CPU_AVX512F, CPU_AVX512VL, CPU_AVX2, CPU_PCLMUL, CPU_VPCLMUL},
     "AVX512_VPCLMULQDQ_256", "AVX512_VPCLMULQDQ_256", nullptr},
};
const binary_tier k233_tiers[] = {
    {"avx2", &k233_ops_avx2, {CPU_AVX2, CPU_PCLMUL, CPU_VPCLMUL, CPU_AVX, CPU_SSE41}, "VPCLMULQDQ",
     "AVX", "=VPCLMULQDQ"},
    {"avx512", &k233_ops_avx512, {CPU_AVX512F, CPU_AVX512VL, CPU_AVX2, CPU_PCLMUL, CPU_VPCLMUL},
     "AVX512_VPCLMULQDQ_256", "AVX512F_128", nullptr},
};

// The public point, which picks K-233's method: the base point (the
// subgroup path), (1, 0) of order 4 (the ladder), a point of order 2n (the
// any-point method).
enum class point_kind { base, order4, order2n };

struct binary_case {
    const char* name;
    bool fixed;  // [k]G, else [k]P
    point_kind kind;
    bool blind;  // a secret randomiser
    cpu_feature needs;
};

const binary_case b233_cases[] = {
    {"kG", true, point_kind::base, false, CPU_SSE2},
    {"kP", false, point_kind::base, false, CPU_SSE2},
    {"kP_blinded", false, point_kind::base, true, CPU_SSE2},
};
const binary_case k233_cases[] = {
    {"kG", true, point_kind::base, false, CPU_SSE2},
    {"kP_subgroup", false, point_kind::base, false, CPU_SSE2},
    {"kP_subgroup_blinded", false, point_kind::base, true, CPU_SSE2},
    {"kP_order4_ladder", false, point_kind::order4, false, CPU_SSE2},
    {"kP_order4_ladder_blinded", false, point_kind::order4, true, CPU_SSE2},
    {"kP_order2n_any_point", false, point_kind::order2n, false, CPU_SSE2},
    {"kP_order2n_any_point_blinded", false, point_kind::order2n, true, CPU_SSE2},
};

struct binary_curve {
    dispatch_slot<const binary_curve_ops>* slot;
    const uint32_t* order;
    const uint32_t* base;
    uint32_t top_bits;  // of the random scalar
    // The entry points, which go through the slot.
    void (*mul_var)(uint32_t*, const uint32_t*, const uint32_t*, const uint32_t*, uint32_t*) noexcept;
    void (*mul_fixed)(uint32_t*, const uint32_t*, uint32_t*) noexcept;
    bool (*to_affine)(uint32_t*, const uint32_t*, uint32_t*) noexcept;
};

std::vector<uint32_t> point_of(point_kind kind, const binary_curve& curve,
                               const binary_curve_ops* ops)
{
    std::vector<uint32_t> p(16);
    if (kind == point_kind::base) {
        memcpy(p.data(), curve.base, 16 * sizeof(uint32_t));
    } else if (kind == point_kind::order4) {
        p[0] = 1;
    } else {
        // Off the subgroup with x of trace 0 (bit 159 of x clear, x even).
        for (uint32_t x = 2;; x += 2) {
            const uint32_t xw[8] = {x};
            if (ops->point_decompress(p.data(), xw, 0) && !ops->point_check_subgroup(p.data()))
                break;
        }
    }
    return p;
}

// [k]P or [k]G on the forced tier, then the conversion to affine form, as
// the key agreement and the key generation take them.
void binary_trace(const binary_curve& curve, const binary_tier& t, const binary_case& c)
{
    slot_override<const binary_curve_ops> force(*curve.slot, t.ops);
    std::vector<uint32_t> scratch(t.ops->scratch_words());
    const std::vector<uint32_t> p = point_of(c.kind, curve, t.ops);
    uint32_t k[8], z[8], proj[24], aff[16];
    auto set_secret = [&](unsigned v) {
        scalar_of(k, curve.order, curve.top_bits, v);
        trace_fill(z, sizeof z, v, 13);
        z[7] &= 0x1FF;
        z[0] |= 1;  // nonzero, below 2^233
    };
    auto run = [&] {
        if (c.fixed)
            curve.mul_fixed(proj, k, scratch.data());
        else
            curve.mul_var(proj, k, p.data(), c.blind ? z : nullptr, scratch.data());
        (void)curve.to_affine(aff, proj, scratch.data());
    };
    set_secret(0);
    run();  // any first-call work before the children fork
    if (c.kind == point_kind::order4)
        expect_same_trace(set_secret, run, t.ladder_isa, 3, t.ladder_owner);
    else
        expect_same_trace(set_secret, run, t.isa);
}

const auto& b233_rows()
{
    static const auto rows = cross(b233_tiers, b233_cases);
    return rows;
}
const auto& k233_rows()
{
    static const auto rows = cross(k233_tiers, k233_cases);
    return rows;
}

// Random scalars below 2^232 (B-233's n) and 2^231 (K-233's).
const binary_curve b233 = {&b233_ops_slot, b233_order,     b233_base_point,     232,
                           b233_mul_var,   b233_mul_fixed, b233_point_to_affine};
const binary_curve k233 = {&k233_ops_slot, k233_order,     k233_base_point,     231,
                           k233_mul_var,   k233_mul_fixed, k233_point_to_affine};

TARN_TEST_EACH_TIER(TraceB233, MulSameTrace, b233_rows(), row)
{
    binary_trace(b233, *row.tier, *row.kase);
}

TARN_TEST_EACH_TIER(TraceK233, MulSameTrace, k233_rows(), row)
{
    binary_trace(k233, *row.tier, *row.kase);
}

}  // namespace
