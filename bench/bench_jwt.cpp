// Signing a token whose claims hold 1 MiB (one custom claim), from the
// claims to the finished HS256 token in process, against one SHA-256 over
// 1 MiB in the same run: the signing input is hashed once and the claims are
// copied into the JSON text and the token only.
#include "crypto/hash/hash.h"
#include "tarn/crypto/jwt.h"

#include "bench/bench_support.h"

#include <string>

namespace {

constexpr size_t mib = 1 << 20;

void tarn_jwt_1mib(benchmark::State& state)
{
    tarn::crypto::jwt token;
    token.registered_claims["sub"] = tarn::json_value("alice");
    token.registered_claims["iat"] = tarn::json_value(1700000000);
    token.custom_claims["data"] = tarn::json_value(tarn::string(mib, 'x'));
    const tarn::secure_string secret("secret");
    for (auto _ : state)
        benchmark::DoNotOptimize(token.generate_hmac(secret, 0, false));
    state.SetBytesProcessed(int64_t(state.iterations() * mib));
}

void tarn_sha256_1mib(benchmark::State& state)
{
    const uint8_t* data = tarn_bench::pattern(mib);
    uint8_t out[32];
    for (auto _ : state) {
        sha256_digest(out, data, uint32_t(mib));
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * mib));
}

BENCHMARK(tarn_jwt_1mib)->Unit(benchmark::kMicrosecond);
BENCHMARK(tarn_sha256_1mib)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    return tarn_bench::run_benchmarks(argc, argv, [](const tarn_bench::ratio_reporter& r) {
        r.print_ratio("tarn_jwt_1mib", "tarn_sha256_1mib", "(1 MiB of claims to a token, over one SHA-256)", 4.0);
    });
}
