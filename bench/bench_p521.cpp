// P-521 [k]G, [k]P and [u1]G + [u2]Q against OpenSSL's EC_POINT_mul on
// secp521r1; both sides include the conversion to affine coordinates.
#include "bench/bench_support.h"
#include "bench/ec_peer.h"
#include "crypto/ec/p521/internal.h"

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

using op = tarn_bench::ec_op;
constexpr op KG = tarn_bench::EC_KG, KP = tarn_bench::EC_KP, MULADD = tarn_bench::EC_MULADD;

void ours(benchmark::State& state, const fixed_curve_ops* ops, op which)
{
    if (ops != &p521_ops_generic && !cpu_has(*cpu_info_get(), CPU_SSE2)) {
        state.SkipWithError("no SSE2");
        return;
    }
    const fixed_curve_ops* saved = p521_ops_slot.get();
    p521_ops_slot.set(ops);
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
    p521_ops_slot.set(saved);
}

void theirs(benchmark::State& state, tarn_bench::ec_op which)
{
    const inputs& d = data();
    tarn_bench::ec_peer_run(state, NID_secp521r1, which, d.k, d.u1, d.u2, d.q, 18);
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
