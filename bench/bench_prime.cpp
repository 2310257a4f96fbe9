// Probable-prime tests and prime generation against OpenSSL on the same
// 1024-bit prime: Baillie-PSW (constant and variable time) and 64 random-base
// Miller-Rabin rounds against BN_check_prime (OpenSSL's own round count, BN_CTX
// made once), and 1024-bit prime generation against BN_generate_prime_ex.
// Generation time varies widely: run with --benchmark_repetitions=N and read
// the median and the fastest run.
//
// RSA key generation against EVP_PKEY_keygen (context made once): 2048 bits
// with two and with three primes on both sides. Every repetition is one key
// and the summary gives the fastest, the median and the slowest key of each.
#include "crypto/mp/internal.h"
#include "crypto/mp/prime.h"
#include "crypto/pkey/internal.h"
#include "crypto/pkey/rsa/internal.h"

#include "bench/bench_support.h"
#include "bench/mp_tier.h"
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <map>
#include <stdio.h>
#include <string>
#include <vector>

namespace {

using tarn_bench::peer_ok;

// A 1024-bit prime from OpenSSL for both sides; failed names the call that
// failed.
struct prime1024 {
    // The member initialisers run before the constructor's body, so a failed allocation shows up
    // there as a null pointer.
    BIGNUM* bn = BN_new();
    BN_CTX* bctx = BN_CTX_new();
    // 32 limbs hold the 1024-bit prime, which arrives as 128 bytes. The scratch area stays empty
    // until its size is known.
    std::vector<mp_limb> m = std::vector<mp_limb>(32), r2 = std::vector<mp_limb>(32), scratch;
    mp_mont_ctx ctx{};
    // Null means the set-up succeeded. Otherwise shared() keeps every user of the prime from
    // running.
    const char* failed = nullptr;
    prime1024()
    {
        unsigned char be[128];
        // The chain stops at the first failure, so no later call sees a null bn. BN_bn2binpad
        // returns the padded length, which is 128 for a prime of 1024 / 8 bytes.
        if (!bn)
            failed = "BN_new";
        else if (!bctx)
            failed = "BN_CTX_new";
        else if (BN_generate_prime_ex(bn, 1024, 0, nullptr, nullptr, nullptr) != 1)
            failed = "BN_generate_prime_ex";
        else if (BN_bn2binpad(bn, be, 128) != 128)
            failed = "BN_bn2binpad";
        if (failed)
            return;
        mp_from_bytes_be(m.data(), 32, be, 128);
        // A refusal here aborts the program, whereas an OpenSSL failure is only recorded and leads
        // to a skipped benchmark.
        if (!mp_mont_init_vartime(&ctx, m.data(), r2.data(), 32))
            abort();
        // The size is asked of the initialised context, so this comes after the Montgomery set-up.
        // Allocating once keeps it out of the timings.
        scratch.resize(mp_prime_test_scratch_words(&ctx));
    }
};

// The shared prime; null (the benchmark skipped) when OpenSSL's set-up failed.
prime1024* shared(benchmark::State& st)
{
    // Built on the first call, so a run that filters out the prime tests does not pay for the
    // set-up. All later callers get the same prime and the same scratch area, so these benchmarks
    // must not run in several threads at once.
    static prime1024 p;
    return peer_ok(st, !p.failed, p.failed) ? &p : nullptr;
}

void bm_tarn_bpsw(benchmark::State& st)
{
    // On a null result the loop is never entered and the benchmark stays marked as skipped.
    if (auto* p = shared(st))
        for (auto _ : st)
            benchmark::DoNotOptimize(mp_prime_bpsw(&p->ctx, p->scratch.data()));
}
void bm_tarn_bpsw_vartime(benchmark::State& st)
{
    if (auto* p = shared(st))
        for (auto _ : st)
            benchmark::DoNotOptimize(mp_prime_bpsw_vartime(&p->ctx, p->scratch.data()));
}
// Runs all 64 rounds on each pass, since the number under test is prime and no round can end the
// test early by proving it composite.
void bm_tarn_mr64(benchmark::State& st)
{
    if (auto* p = shared(st))
        for (auto _ : st)
            benchmark::DoNotOptimize(mp_prime_test_mr(&p->ctx, 64, nullptr, 0, p->scratch.data()));
}
void bm_tarn_mr64_vartime(benchmark::State& st)
{
    if (auto* p = shared(st))
        for (auto _ : st)
            benchmark::DoNotOptimize(mp_prime_test_mr_vartime(&p->ctx, 64, nullptr, 0, p->scratch.data()));
}
void bm_openssl_check_prime(benchmark::State& st)
{
    if (auto* p = shared(st))
        for (auto _ : st)  // 1: prime; 0 (composite) would be a wrong answer
            if (!peer_ok(st, BN_check_prime(p->bn, p->bctx, nullptr) == 1, "BN_check_prime"))
                break;
}
// Each pass searches for a new prime, so the time depends on how many candidates are rejected
// before one is accepted.
void bm_tarn_generate(benchmark::State& st)
{
    std::vector<mp_limb> r(32);
    for (auto _ : st)
        benchmark::DoNotOptimize(mp_prime_generate(r.data(), 1024, 3, 65537, 5, nullptr, 0));
}
void bm_openssl_generate(benchmark::State& st)
{
    // One BIGNUM is reused for every prime, so its creation is not timed.
    BIGNUM* r = BN_new();
    if (peer_ok(st, r != nullptr, "BN_new"))
        for (auto _ : st)
            if (!peer_ok(st, BN_generate_prime_ex(r, 1024, 0, nullptr, nullptr, nullptr) == 1,
                         "BN_generate_prime_ex"))
                break;
    BN_free(r);
}

// No Arg, iteration or repetition count is set here, so the run names are the bare function names
// that main passes to print_ratio.
BENCHMARK(bm_tarn_bpsw)->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_tarn_bpsw_vartime)->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_tarn_mr64)->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_tarn_mr64_vartime)->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_openssl_check_prime)->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_tarn_generate)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_openssl_generate)->Unit(benchmark::kMillisecond);

void bm_tarn_rsa2048(benchmark::State& st)
{
    // The benchmark's argument is the number of primes in the key, 2 or 3 as registered below.
    const uint32_t primes = uint32_t(st.range(0));
    for (auto _ : st) {
        rsa_key* key = rsa_generate(2048, 65537, primes, nullptr, 0, 0);
        if (!key) {
            st.SkipWithError("rsa_generate failed");
            return;
        }
        rsa_key_free(key, 0, true);
    }
}

void bm_openssl_rsa2048(benchmark::State& st)
{
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    // The order matters: the setters work only on a context already initialised for key
    // generation. The settings stay on the context, so the loop contains nothing but generation
    // and release.
    if (peer_ok(st, ctx != nullptr, "EVP_PKEY_CTX_new_from_name") &&
        peer_ok(st, EVP_PKEY_keygen_init(ctx) == 1, "EVP_PKEY_keygen_init") &&
        peer_ok(st, EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, 2048) == 1, "EVP_PKEY_CTX_set_rsa_keygen_bits") &&
        peer_ok(st, EVP_PKEY_CTX_set_rsa_keygen_primes(ctx, int(st.range(0))) == 1,
                "EVP_PKEY_CTX_set_rsa_keygen_primes"))
        for (auto _ : st) {
            // Null makes EVP_PKEY_keygen allocate a new key; a pointer left from the last pass
            // would name a key already freed.
            EVP_PKEY* key = nullptr;
            const bool ok = peer_ok(st, EVP_PKEY_keygen(ctx, &key) == 1, "EVP_PKEY_keygen");
            // Freed before the result is looked at, so both outcomes take the same path; null is
            // accepted.
            EVP_PKEY_free(key);
            if (!ok)
                break;
        }
    EVP_PKEY_CTX_free(ctx);
}

// One iteration per repetition makes each reported time the time of a single key. With 41 of them
// the sorted middle entry is a true median.
BENCHMARK(bm_tarn_rsa2048)->Arg(2)->Arg(3)->Iterations(1)->Repetitions(41)->Unit(benchmark::kMillisecond);

// Two-prime generation with the exponentiation tier forced (argument: the
// index into mp_exp_tiers), for the tier lines.
void bm_tarn_rsa2048_tier(benchmark::State& st)
{
    const mp_exp_tier& t = mp_exp_tiers[st.range(0)];
    // The check has to come before the install, because a kernel using instructions the processor
    // lacks cannot run.
    if (!mp_exp_tier_runs(&t, &tarn_bench::bench_cpu())) {
        st.SkipWithError("tier not supported by this processor");
        return;
    }
    // The installed tier is shared by the whole process, so the row in force is saved and put back
    // after the loop. A failed generation leaves by break, not return, so that it also reaches the
    // restore.
    const mp_exp_tier* chosen = mp_exp_chosen_row();
    mp_exp_tier_install(&t);
    for (auto _ : st) {
        rsa_key* key = rsa_generate(2048, 65537, 2, nullptr, 0, 0);
        if (!key) {
            st.SkipWithError("rsa_generate failed");
            break;
        }
        rsa_key_free(key, 0, true);
    }
    mp_exp_tier_install(chosen);
}
// DenseRange includes both ends, hence the - 1: the last argument is the last valid index into
// mp_exp_tiers.
BENCHMARK(bm_tarn_rsa2048_tier)
    ->DenseRange(0, MP_EXP_TIER_COUNT - 1)
    ->Iterations(1)
    ->Repetitions(41)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(bm_openssl_rsa2048)->Arg(2)->Arg(3)->Iterations(1)->Repetitions(41)->Unit(benchmark::kMillisecond);

// Keeps every repetition's time so the spread can be shown.
class spread_reporter : public tarn_bench::ratio_reporter {
public:
    // Times by run name, in the unit the benchmark was registered with.
    std::map<std::string, std::vector<double>> all;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // The library also reports aggregates such as mean and median as runs. Those and failed
        // runs are left out, so each stored time is one real measurement.
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred)
                all[r.run_name.str()].push_back(r.GetAdjustedRealTime());
        // The base class still gets the full list, including what the filter above dropped.
        ratio_reporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    // Settles the choice of kernel before its name is printed and before any benchmark saves it as
    // the row to restore.
    mp_mont_exp_resolve_now();
    std::printf("exponentiation tier: %s (bm_tarn_rsa2048_tier/i forces tier i of:", mp_exp_chosen_tier());
    for (const mp_exp_tier& t : mp_exp_tiers)
        std::printf(" %s", t.name);
    std::printf(")\n");
    return tarn_bench::run_benchmarks<spread_reporter>(argc, argv, [](const spread_reporter& r) {
        const char* peer = "bm_openssl_check_prime";
        r.print_ratio("bm_tarn_bpsw", peer, "1024-bit prime test (Baillie-PSW)", 1.0);
        r.print_ratio("bm_tarn_bpsw_vartime", peer,
                      "1024-bit prime test (Baillie-PSW, variable time)", 1.0);
        r.print_ratio("bm_tarn_mr64", peer, "1024-bit prime test (64 Miller-Rabin rounds)");
        r.print_ratio("bm_tarn_mr64_vartime", peer,
                      "1024-bit prime test (64 rounds, variable time)");
        r.print_ratio("bm_tarn_generate", "bm_openssl_generate", "1024-bit prime generation");
        for (const auto& [name, times] : r.all) {
            // Only the key generation runs carry rsa2048 in their name. A name with a recorded
            // failure gets no spread line.
            if (name.find("rsa2048") == std::string::npos || r.failed.count(name))
                continue;
            // Sorted in a copy, since the reporter is const here.
            std::vector<double> v = times;
            std::sort(v.begin(), v.end());
            // An entry exists only once a time has been added, so front and back are valid. With
            // 41 keys the median is v[20]. The ms label relies on kMillisecond being set on every
            // rsa2048 benchmark.
            std::printf("spread %s: %zu keys, min %.1f ms, median %.1f ms, max %.1f ms\n",
                        name.c_str(), v.size(), v.front(), v[v.size() / 2], v.back());
        }
        // The suffix repeats the Iterations and Repetitions values of the registrations above and
        // has to change with them.
        for (const char* primes : {"2", "3"})
            r.print_ratio(std::string("bm_tarn_rsa2048/") + primes + "/iterations:1/repeats:41",
                          std::string("bm_openssl_rsa2048/") + primes + "/iterations:1/repeats:41",
                          (std::string("RSA-2048 key generation, ") + primes + " primes").c_str(),
                          2.0);
        // Every tier is measured against OpenSSL's two-prime run, because the tier benchmark
        // generates two-prime keys only.
        for (uint32_t i = 0; i < MP_EXP_TIER_COUNT; i++)
            r.print_ratio("bm_tarn_rsa2048_tier/" + std::to_string(i) + "/iterations:1/repeats:41",
                          "bm_openssl_rsa2048/2/iterations:1/repeats:41",
                          (std::string("RSA-2048 key generation, 2 primes, ") + mp_exp_tiers[i].name)
                              .c_str(),
                          2.0);
    });
}
