// P-521 [k]G, [k]P and [u1]G + [u2]Q against OpenSSL's EC_POINT_mul on
// secp521r1; both sides include the conversion to affine coordinates.
#include "bench/bench_support.h"
#include "crypto/ec/p521/internal.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <random>
#include <vector>

namespace {

struct inputs {
    mp_limb k[18], u1[18], u2[18], q[36];
};

const inputs& data()
{
    static const inputs in = [] {
        inputs d{};
        std::mt19937_64 rng(5);
        for (mp_limb* s : {d.k, d.u1, d.u2})
            for (int i = 0; i < 18; i++)
                s[i] = i < 16 ? (mp_limb)rng() : i == 16 ? (mp_limb)rng() & 0xff : 0;
        // Q = [k]G.
        std::vector<mp_limb> scratch(p521_ops_generic.scratch_words);
        mp_limb r[54];
        p521_mul_fixed(r, d.u2, scratch.data());
        (void)p521_point_to_affine(d.q, r, scratch.data());
        return d;
    }();
    return in;
}

enum op { KG, KP, MULADD };

void ours(benchmark::State& state, const fixed_curve_ops* ops, op which)
{
    if (ops != &p521_ops_generic && !cpu_has(*cpu_info_get(), CPU_SSE2)) {
        state.SkipWithError("no SSE2");
        return;
    }
    const fixed_curve_ops* saved = p521_ops_selected.load();
    p521_ops_selected.store(ops);
    const inputs& d = data();
    std::vector<mp_limb> scratch(p521_scratch_words());
    mp_limb r[54], aff[36];
    for (auto _ : state) {
        if (which == KG) {
            p521_mul_fixed(r, d.k, scratch.data());
            benchmark::DoNotOptimize(p521_point_to_affine(aff, r, scratch.data()));
        } else if (which == KP) {
            p521_mul_var(r, d.k, d.q, nullptr, scratch.data());
            benchmark::DoNotOptimize(p521_point_to_affine(aff, r, scratch.data()));
        } else {
            p521_muladd(r, d.u1, d.u2, d.q);
            benchmark::DoNotOptimize(p521_point_to_affine(aff, r, scratch.data()));
        }
    }
    p521_ops_selected.store(saved);
}

BIGNUM* bn(const mp_limb* w)
{
    uint8_t be[72];
    for (int i = 0; i < 72; i++)
        be[i] = (uint8_t)(w[(71 - i) / 4] >> (8 * ((71 - i) % 4)));
    return BN_bin2bn(be, 72, nullptr);
}

void theirs(benchmark::State& state, op which)
{
    EC_GROUP* g = EC_GROUP_new_by_curve_name(NID_secp521r1);
    BN_CTX* ctx = BN_CTX_new();
    const inputs& d = data();
    BIGNUM *k = bn(d.k), *u1 = bn(d.u1), *u2 = bn(d.u2), *x = BN_new(), *y = BN_new();
    EC_POINT *r = EC_POINT_new(g), *q = EC_POINT_new(g);
    BIGNUM *qx = bn(d.q), *qy = bn(d.q + 18);
    EC_POINT_set_affine_coordinates(g, q, qx, qy, ctx);
    for (auto _ : state) {
        if (which == KG)
            EC_POINT_mul(g, r, k, nullptr, nullptr, ctx);
        else if (which == KP)
            EC_POINT_mul(g, r, nullptr, q, k, ctx);
        else
            EC_POINT_mul(g, r, u1, q, u2, ctx);
        benchmark::DoNotOptimize(EC_POINT_get_affine_coordinates(g, r, x, y, ctx));
    }
    for (BIGNUM* b : {k, u1, u2, x, y, qx, qy})
        BN_free(b);
    EC_POINT_free(r);
    EC_POINT_free(q);
    BN_CTX_free(ctx);
    EC_GROUP_free(g);
}

}  // namespace

int main(int argc, char** argv)
{
    const struct {
        const char* name;
        op which;
    } ops[] = {{"kG", KG}, {"kP", KP}, {"muladd", MULADD}};
    for (const auto& o : ops) {
        benchmark::RegisterBenchmark((std::string("tarn/") + o.name + "/generic").c_str(), ours,
                                     &p521_ops_generic, o.which)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((std::string("tarn/") + o.name + "/sse2").c_str(), ours,
                                     &p521_ops_sse2, o.which)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((std::string("tarn/") + o.name + "/x64").c_str(), ours,
                                     &p521_ops_x64, o.which)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((std::string("openssl/") + o.name).c_str(), theirs, o.which)
            ->Unit(benchmark::kMicrosecond);
    }
    return tarn_bench::run_benchmarks(argc, argv, [&](const tarn_bench::ratio_reporter& r) {
        const fixed_curve_ops* chosen = p521_ops_choose(*cpu_info_get());
        const std::string tier = chosen == &p521_ops_x64    ? "x64"
                                 : chosen == &p521_ops_sse2 ? "sse2"
                                                            : "generic";
        std::printf("\nratio (tarn time / OpenSSL time), P-521, with the affine conversion:\n");
        for (const auto& o : ops) {
            const std::string base = std::string("tarn/") + o.name + "/";
            r.print_tier(o.name, base + tier, {base + "generic", base + "sse2", base + "x64"});
            r.print_ratio(base + tier, std::string("openssl/") + o.name, "", 1.5);
        }
    });
}
