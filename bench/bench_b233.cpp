// B-233 (sect233r1) through the key layer (ECDSA sign with a random nonce,
// verify, ECDH) in each tier against OpenSSL's EVP on sect233r1 (its generic
// binary-field code), contexts reused on both sides; signing also cold
// (caches evicted before each call) in the chosen tier.
#include "bench/ec_key_peer.h"
#include "crypto/ec/b233/b233_internal.h"

#include <string>

namespace {

using tarn_bench::key_op;

struct tier {
    const char* name;
    const binary_curve_ops* ops;
    gf233_tier need;
};
const tier tiers[] = {{"generic", &b233_ops_generic, GF233_TIER_GENERIC},
                      {"sse41", &b233_ops_sse41, GF233_TIER_SSE41},
                      {"avx", &b233_ops_avx, GF233_TIER_AVX},
                      {"avx2", &b233_ops_avx2, GF233_TIER_AVX2},
                      {"avx512", &b233_ops_avx512, GF233_TIER_AVX512}};

void ours(benchmark::State& state, const tier* t, key_op which)
{
    if (gf233_tier_choose(tarn_bench::bench_cpu()) < t->need) {
        state.SkipWithError("tier not supported here");
        return;
    }
    tarn_bench::key_layer_forced(state, b233_ops_slot, t->ops, OID_SECT233R1, 29, which,
                                 "sect233r1");
}

void theirs(benchmark::State& state, key_op which)
{
    tarn_bench::evp_ec_run(state, "sect233r1", which);
}

}  // namespace

int main(int argc, char** argv)
{
    const struct {
        const char* name;
        key_op which;
    } ops[] = {{"sign", tarn_bench::KEY_SIGN},
               {"verify", tarn_bench::KEY_VERIFY},
               {"ecdh", tarn_bench::KEY_ECDH}};
    for (const auto& o : ops) {
        for (const tier& t : tiers)
            benchmark::RegisterBenchmark((std::string("tarn/") + o.name + "/" + t.name).c_str(),
                                         ours, &t, o.which)
                ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((std::string("openssl/") + o.name).c_str(), theirs, o.which)
            ->Unit(benchmark::kMicrosecond);
    }
    // Signing cold (caches evicted before each call) in the chosen tier.
    tarn_bench::register_cold_sign(b233_ops_slot, tiers[gf233_tier_choose(tarn_bench::bench_cpu())].ops,
                                   OID_SECT233R1, 29, "sect233r1");
    return tarn_bench::run_benchmarks(argc, argv, [&](const tarn_bench::ratio_reporter& r) {
        const std::string chosen = tiers[gf233_tier_choose(tarn_bench::bench_cpu())].name;
        std::printf("\nratio (tarn time / OpenSSL time), sect233r1 through the key layer:\n");
        for (const auto& o : ops) {
            const std::string base = std::string("tarn/") + o.name + "/";
            r.print_tier(o.name, base + chosen,
                         {base + "generic", base + "sse41", base + "avx", base + "avx2",
                          base + "avx512"});
            r.print_ratio(base + chosen, std::string("openssl/") + o.name, "", 0.2);
        }
        r.print_ratio("tarn/sign/cold", "openssl/sign/cold", ("cold " + chosen).c_str(), 0.8);
    });
}
