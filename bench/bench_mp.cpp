// Multi-precision arithmetic against OpenSSL's BIGNUM on the same operands:
// 1024- and 2048-bit modular exponentiation with a full-size secret exponent
// (BN_mod_exp_mont_consttime), a 2048-bit Montgomery multiplication and a
// 256-bit modular inverse (BN_mod_inverse). OpenSSL's Montgomery contexts and
// BN_CTX are made once. Prints the kernel tier that ran and our time over
// OpenSSL's (median and fastest run); run with --benchmark_repetitions=N for
// medians.
#include "crypto/mp/internal.h"

#include "bench/bench_support.h"
#include <openssl/bn.h>

#include <stdio.h>
#include <string>
#include <vector>

namespace {

using tarn_bench::peer_ok;

// Odd modulus with its top bit set, base and exponent below it, filled from
// a fixed generator so both sides see the same numbers.
struct operands {
    // Size in 32-bit limbs, shared by the four vectors; 2048 bits make 64 limbs, stored least
    // significant first.
    uint32_t words;
    std::vector<mp_limb> m, base, exp, r2;
    mp_mont_ctx ctx;
    explicit operands(uint32_t n) : words(n), m(n), base(n), exp(n), r2(n)
    {
        // A xorshift generator never leaves the state zero, so the seed must not be zero; an odd
        // constant times a non-zero n cannot be. Each size gets its own sequence, which repeats
        // from run to run, so separately built operands of one size are identical.
        uint64_t s = 0x9E3779B97F4A7C15ull * n;
        auto next = [&s] {
            s ^= s << 13;
            s ^= s >> 7;
            s ^= s << 17;
            return (mp_limb)s;
        };
        for (uint32_t i = 0; i < n; i++) {
            m[i] = next();
            base[i] = next();
            exp[i] = next();
        }
        // Montgomery arithmetic needs an odd modulus. Setting the top bit of m gives it the full
        // 32n bits, and clearing the top bit of base then guarantees base < m without a division.
        m[0] |= 1;
        m[n - 1] |= 0x80000000;
        base[n - 1] &= 0x7FFFFFFF;
        exp[n - 1] |= 0x80000000;  // full-size exponent
        // There is no benchmark state here to report an error through, so a failed set-up ends the
        // process, and the benchmarks can use ctx without a check of their own.
        if (!mp_mont_init_vartime(&ctx, m.data(), r2.data(), n))
            abort();
    }
    // Goes through big-endian bytes, four per limb, so 64 limbs become 256 bytes. The caller owns
    // the returned number and must free it; it is null if OpenSSL cannot allocate it, which the
    // callers test before use.
    BIGNUM* bn(const std::vector<mp_limb>& a) const
    {
        std::vector<uint8_t> be(4 * a.size());
        mp_to_bytes_be(be.data(), be.size(), a.data(), (uint32_t)a.size());
        return BN_bin2bn(be.data(), (int)be.size(), nullptr);
    }
};

// Argument 1: the tier (index into mp_exp_tiers).
void bm_tarn_modexp(benchmark::State& st)
{
    operands o((uint32_t)st.range(0) / 32);
    const mp_exp_tier& t = mp_exp_tiers[st.range(1)];
    // The test has to precede the install, since the installed kernels are what mp_mont_exp then
    // runs.
    if (!mp_exp_tier_runs(&t, &tarn_bench::bench_cpu())) {
        st.SkipWithError("tier not supported by this processor");
        return;
    }
    // The installation outlasts this benchmark. main therefore notes the processor's own choice
    // beforehand and puts it back after the runs.
    mp_exp_tier_install(&t);
    std::vector<mp_limb> r(o.words), scratch(mp_mont_exp_scratch_words(&o.ctx) + 35 * o.words);
    for (auto _ : st) {
        // The length passed is the full width in bits, 2048 for 64 limbs, which the exponent
        // really fills because its top bit is set.
        mp_mont_exp(r.data(), o.base.data(), o.exp.data(), 32 * o.words, &o.ctx, scratch.data());
        benchmark::DoNotOptimize(r.data());
    }
}

void bm_openssl_modexp(benchmark::State& st)
{
    operands o((uint32_t)st.range(0) / 32);
    BN_CTX* bc = BN_CTX_new();
    BIGNUM *m = o.bn(o.m), *b = o.bn(o.base), *e = o.bn(o.exp), *r = BN_new();
    BN_MONT_CTX* mc = BN_MONT_CTX_new();
    // The chain stops at the first failure, so BN_MONT_CTX_set sees only objects that exist. All
    // paths then reach the frees below, which accept null.
    if (peer_ok(st, bc != nullptr, "BN_CTX_new") && peer_ok(st, m && b && e, "BN_bin2bn") &&
        peer_ok(st, r != nullptr, "BN_new") && peer_ok(st, mc != nullptr, "BN_MONT_CTX_new") &&
        peer_ok(st, BN_MONT_CTX_set(mc, m, bc) == 1, "BN_MONT_CTX_set")) {
        // Marks the exponent as secret, so that OpenSSL handles it with its constant-time code. It
        // is set once, ahead of the timed loop.
        BN_set_flags(e, BN_FLG_CONSTTIME);
        for (auto _ : st) {
            // Passing the prepared mc keeps the Montgomery set-up for m out of the measured time.
            if (!peer_ok(st, BN_mod_exp_mont_consttime(r, b, e, m, bc, mc) == 1, "BN_mod_exp_mont_consttime"))
                break;
            benchmark::DoNotOptimize(r);
        }
    }
    BN_MONT_CTX_free(mc);
    BN_free(m);
    BN_free(b);
    BN_free(e);
    BN_free(r);
    BN_CTX_free(bc);
}

void bm_tarn_montmul(benchmark::State& st)
{
    operands o(64);
    // r starts as base and is both input and output of each product. Every multiplication thus
    // waits for the previous one, and the loop measures a dependent chain, not overlapping
    // independent products.
    std::vector<mp_limb> r = o.base, scratch(2 * o.words);
    for (auto _ : st) {
        mp_mont_mul(r.data(), r.data(), o.exp.data(), &o.ctx, scratch.data());
        benchmark::DoNotOptimize(r.data());
    }
}

void bm_openssl_montmul(benchmark::State& st)
{
    operands o(64);
    BN_CTX* bc = BN_CTX_new();
    BIGNUM *m = o.bn(o.m), *r = o.bn(o.base), *b = o.bn(o.exp);
    BN_MONT_CTX* mc = BN_MONT_CTX_new();
    // b is loaded from exp, whose top bit is set, so it can exceed m; BN_mod brings it below the
    // modulus once, before the loop. r comes from base and is below m already. The loop feeds r
    // back into itself, as bm_tarn_montmul does.
    if (peer_ok(st, bc != nullptr, "BN_CTX_new") && peer_ok(st, m && r && b, "BN_bin2bn") &&
        peer_ok(st, mc != nullptr, "BN_MONT_CTX_new") &&
        peer_ok(st, BN_MONT_CTX_set(mc, m, bc) == 1, "BN_MONT_CTX_set") &&
        peer_ok(st, BN_mod(b, b, m, bc) == 1, "BN_mod"))
        for (auto _ : st) {
            if (!peer_ok(st, BN_mod_mul_montgomery(r, r, b, mc, bc) == 1, "BN_mod_mul_montgomery"))
                break;
            benchmark::DoNotOptimize(r);
        }
    BN_MONT_CTX_free(mc);
    BN_free(m);
    BN_free(r);
    BN_free(b);
    BN_CTX_free(bc);
}

void bm_tarn_inverse(benchmark::State& st)
{
    // Eight limbs are 256 bits. The three inverse benchmarks build the same operands from the same
    // seed, so their times are comparable.
    operands o(8);
    std::vector<mp_limb> r(8);
    for (auto _ : st) {
        bool ok = mp_mod_inverse(r.data(), o.base.data(), o.m.data(), 8);
        benchmark::DoNotOptimize(ok);
    }
}

void bm_tarn_inverse_vartime(benchmark::State& st)
{
    operands o(8);
    std::vector<mp_limb> r(8);
    for (auto _ : st) {
        bool ok = mp_mod_inverse_vartime(r.data(), o.base.data(), o.m.data(), 8);
        benchmark::DoNotOptimize(ok);
    }
}

void bm_openssl_inverse(benchmark::State& st)
{
    operands o(8);
    BN_CTX* bc = BN_CTX_new();
    BIGNUM *m = o.bn(o.m), *a = o.bn(o.base), *r = BN_new();
    if (peer_ok(st, bc != nullptr, "BN_CTX_new") && peer_ok(st, m && a, "BN_bin2bn") &&
        peer_ok(st, r != nullptr, "BN_new"))
        for (auto _ : st) {
            // BN_mod_inverse returns r on success and null on failure, which includes a value that
            // has no inverse, so comparing with r detects both cases.
            if (!peer_ok(st, BN_mod_inverse(r, a, m, bc) == r, "BN_mod_inverse"))
                break;
            benchmark::DoNotOptimize(r);
        }
    BN_free(m);
    BN_free(a);
    BN_free(r);
    BN_CTX_free(bc);
}

// Three sizes times six tiers make 18 runs, named like bm_tarn_modexp/2048/3. The second list
// holds indexes into mp_exp_tiers, and main looks up the same names for every index below
// MP_EXP_TIER_COUNT.
BENCHMARK(bm_tarn_modexp)
    ->ArgsProduct({{1024, 1536, 2048}, {0, 1, 2, 3, 4, 5}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_openssl_modexp)->Arg(1024)->Arg(1536)->Arg(2048)->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_tarn_montmul);
BENCHMARK(bm_openssl_montmul);
BENCHMARK(bm_tarn_inverse);
BENCHMARK(bm_tarn_inverse_vartime);
BENCHMARK(bm_openssl_inverse);

// The tier the resolver picks here (the slots as resolved).
const mp_exp_tier* chosen_tier()
{
    // The slots must be resolved before they are read below.
    mp_mont_exp_resolve_now();
    // The exponentiation function alone does not identify a tier that uses mp_mont_exp_sse2, so
    // for that function the 28-bit multiplication slot has to match as well. Other tiers are
    // recognised by their function alone.
    for (const mp_exp_tier& t : mp_exp_tiers)
        if (t.exp == mp_mont_exp_slot.get() &&
            (t.exp != mp_mont_exp_sse2 || t.mul28 == mp_mont28_mul_slot.get()))
            return &t;
    return &mp_exp_tiers[0];
}

}  // namespace

int main(int argc, char** argv)
{
    // Has to be read before the benchmarks run, because bm_tarn_modexp replaces the installed
    // tier.
    const mp_exp_tier* chosen = chosen_tier();
    std::printf("exponentiation tier chosen on this processor: %s (tiers: 0 portable, 1 sse2, 2 "
                "avx2, 3 ifma, 4 mulx, 5 mulx-avx2)\n",
                chosen->name);
    int rc = tarn_bench::run_benchmarks(argc, argv, [](const tarn_bench::ratio_reporter& r) {
        auto both = [&r](const std::string& ours, const std::string& peer, const char* label) {
            // A result that is absent, for instance because a filter left it out, gives null, and
            // its line is dropped. The zero test protects the division. A ratio of 0.50 means our
            // code took half of OpenSSL's time.
            const auto *a = r.find(ours), *b = r.find(peer);
            if (!a || !b || b->median == 0)
                return;
            std::printf("ratio %s/%s %s: median %.2f, fastest %.2f\n", ours.c_str(), peer.c_str(), label,
                        a->median / b->median, a->fastest / b->fastest);
        };
        for (int bits : {1024, 1536, 2048})
            for (uint32_t i = 0; i < MP_EXP_TIER_COUNT; i++)
                both("bm_tarn_modexp/" + std::to_string(bits) + "/" + std::to_string(i),
                     "bm_openssl_modexp/" + std::to_string(bits),
                     (std::to_string(bits) + "-bit constant-time exponentiation, " +
                      mp_exp_tiers[i].name)
                         .c_str());
        both("bm_tarn_montmul", "bm_openssl_montmul", "2048-bit Montgomery product");
        both("bm_tarn_inverse", "bm_openssl_inverse", "256-bit inverse (constant time)");
        both("bm_tarn_inverse_vartime", "bm_openssl_inverse", "256-bit inverse (variable time)");
    });
    // Undoes the last install made by bm_tarn_modexp.
    mp_exp_tier_install(chosen);
    return rc;
}
