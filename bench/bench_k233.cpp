// K-233 [k]G (slot 6, then slot 3 to affine) and [k]P for a subgroup point
// (slot 5, then slot 3) in every tier, against OpenSSL's EC_POINT_mul on
// sect233k1 (its group, scalar and points made once; for a single scalar its
// binary-field code runs the ladder whatever was precomputed); and ECDSA
// sign (random nonce), verify and ECDH through the key layer in every tier
// against OpenSSL's EVP on sect233k1, keys and contexts made once; signing
// also cold (caches evicted before each call) in the chosen tier.
#include "bench/ec_key_peer.h"
#include "crypto/ec/k233/internal.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <string>

namespace {

// One implementation of the curve. need is the lowest processor tier that can run ops; runnable()
// compares it with what this processor offers.
struct tier {
    const char* name;
    const binary_curve_ops* ops;
    gf233_tier need;
};
// The position of an entry must equal its gf233_tier value, because main indexes this table with
// the result of gf233_tier_choose. The benchmark arguments 0 to 4 and the report loops up to 5
// count on the same order and length.
const tier tiers[] = {{"generic", &k233_ops_generic, GF233_TIER_GENERIC},
                      {"sse41", &k233_ops_sse41, GF233_TIER_SSE41},
                      {"avx", &k233_ops_avx, GF233_TIER_AVX},
                      {"avx2", &k233_ops_avx2, GF233_TIER_AVX2},
                      {"avx512", &k233_ops_avx512, GF233_TIER_AVX512}};

// Least significant word first. openssl_side turns the same words into a big-endian number, so
// both libraries multiply by the same k.
const uint32_t scalar[8] = {0x89abcdefu, 0x01234567u, 0xdeadbeefu, 0x5555aaaau,
                            7,           9,           0xffff0000u, 0x00ff00ffu};

// Relies on gf233_tier values rising with capability: a processor rated AVX2 also passes for avx
// and sse41, but not for avx512. When this returns false the benchmark is already marked as
// skipped, and the caller must return before it calls the tier's code, which may use instructions
// this processor lacks.
bool runnable(const tier& t, benchmark::State& st)
{
    if (gf233_tier_choose(tarn_bench::bench_cpu()) >= t.need)
        return true;
    st.SkipWithError("tier not supported by this processor");
    return false;
}

void bm_tarn_mul_g(benchmark::State& st)
{
    const tier& t = tiers[st.range(0)];
    if (!runnable(t, st))
        return;
    // Eight 32-bit words per coordinate: three coordinates in proj and two in aff. The scratch
    // array has one fixed size for whichever tier runs.
    uint32_t proj[24], aff[16], scratch[K233_GENERIC_SCRATCH_MAX];
    for (auto _ : st) {
        t.ops->mul_fixed(proj, scalar, scratch);
        benchmark::DoNotOptimize(t.ops->point_to_affine(aff, proj, scratch));
    }
}

void bm_tarn_mul_p(benchmark::State& st)
{
    const tier& t = tiers[st.range(0)];
    if (!runnable(t, st))
        return;
    uint32_t proj[24], aff[16], p[16], scratch[K233_GENERIC_SCRATCH_MAX];
    // Seven words are listed for an array of eight, so the top word is zero. Multiplying G by this
    // scalar gives a P that lies in the subgroup generated by G.
    const uint32_t point_scalar[8] = {0x01234567u, 0xdeadbeefu, 0x5555aaaau, 7, 9, 0xffff0000u,
                                      0x00ff00ffu};
    // P is made once, before the timed loop, and kept in p. The loop overwrites only proj and aff,
    // so each pass multiplies the same point.
    t.ops->mul_fixed(proj, point_scalar, scratch);
    (void)t.ops->point_to_affine(p, proj, scratch);
    for (auto _ : st) {
        t.ops->mul_var(proj, scalar, p, nullptr, scratch);
        benchmark::DoNotOptimize(t.ops->point_to_affine(aff, proj, scratch));
    }
}

// OpenSSL's group, scalar and points; failed names the call that failed.
struct openssl_side {
    // These initialisers run before the constructor body, in the order declared. Any of them may
    // yield null, which the body checks before it uses the object.
    EC_GROUP* group = EC_GROUP_new_by_curve_name(NID_sect233k1);
    BN_CTX* ctx = BN_CTX_new();
    BIGNUM* k = BN_new();
    EC_POINT* r = nullptr;
    EC_POINT* p = nullptr;
    const char* failed = nullptr;
    openssl_side()
    {
        unsigned char be[32];
        // Reverses the word order into the big-endian bytes that BN_bin2bn reads. For i = 0,
        // be[31] takes the low byte of scalar[0], 0xef; for i = 5, be[26] takes bits 8 to 15 of
        // scalar[1], 0x45.
        for (int i = 0; i < 32; i++)
            be[31 - i] = (unsigned char)(scalar[i / 4] >> (8 * (i % 4)));
        // Points belong to a group, so they are made only if there is one. Without a group they
        // stay null, and the chain below reports the group as the cause because it tests that
        // first.
        if (group) {
            r = EC_POINT_new(group);
            p = EC_POINT_new(group);
        }
        // The conditions do work as well as test: BN_bin2bn loads k, and the last one computes P =
        // [k]G. The chain stops at the first failure, so a null failed means that every step
        // succeeded and the object is ready for use.
        if (!group)
            failed = "EC_GROUP_new_by_curve_name";
        else if (!ctx)
            failed = "BN_CTX_new";
        else if (!k)
            failed = "BN_new";
        else if (!BN_bin2bn(be, 32, k))
            failed = "BN_bin2bn";
        else if (!r || !p)
            failed = "EC_POINT_new";
        else if (EC_POINT_mul(group, p, k, nullptr, nullptr, ctx) != 1)
            failed = "EC_POINT_mul";
    }
};

// The peer's side; null (the benchmark skipped) when its set-up failed.
openssl_side* peer(benchmark::State& st)
{
    // Built on first use and shared by both OpenSSL benchmarks, which leaves the set-up untimed. A
    // failure is remembered too, so each benchmark that asks is skipped with the same reason.
    static openssl_side s;
    return tarn_bench::peer_ok(st, !s.failed, s.failed) ? &s : nullptr;
}

void bm_openssl_mul_g(benchmark::State& st)
{
    // A null peer means the benchmark is already skipped, so the loop is never entered. A failure
    // inside the loop has to break out, as the library requires after an error is reported.
    if (openssl_side* s = peer(st))
        for (auto _ : st)
            if (!tarn_bench::peer_ok(st, EC_POINT_mul(s->group, s->r, s->k, nullptr, nullptr, s->ctx) == 1,
                                     "EC_POINT_mul"))
                break;
}

void bm_openssl_mul_p(benchmark::State& st)
{
    // The scalar for G is null, so only [k]P is computed. The result goes to r and not to p, which
    // keeps P the same for each iteration.
    if (openssl_side* s = peer(st))
        for (auto _ : st)
            if (!tarn_bench::peer_ok(st, EC_POINT_mul(s->group, s->r, nullptr, s->p, s->k, s->ctx) == 1,
                                     "EC_POINT_mul"))
                break;
}

using tarn_bench::key_op;

void key_ours(benchmark::State& state, const tier* t, key_op which)
{
    // Must come first: the call below runs the operations of t whatever the processor would have
    // chosen for itself.
    if (!runnable(*t, state))
        return;
    tarn_bench::key_layer_forced(state, k233_ops_slot, t->ops, OID_SECT233K1, 29, which,
                                 "sect233k1");
}

void key_theirs(benchmark::State& state, key_op which)
{
    tarn_bench::evp_ec_run(state, "sect233k1", which);
}

// Drives both the registration in main and the report, so the benchmark names built from it in the
// two places agree.
const struct {
    const char* name;
    key_op which;
} key_ops[] = {{"sign", tarn_bench::KEY_SIGN},
               {"verify", tarn_bench::KEY_VERIFY},
               {"ecdh", tarn_bench::KEY_ECDH}};

// DenseRange makes one run per entry of tiers and appends the index to the name, as in
// bm_tarn_mul_g/3 for avx2. The report in main rebuilds these names.
BENCHMARK(bm_tarn_mul_g)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_openssl_mul_g)->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_tarn_mul_p)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_openssl_mul_p)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    // Registration has to happen before run_benchmarks. The names take the form tarn/sign/avx2 and
    // openssl/sign. The pointer &t stays valid during the runs because it refers to an element of
    // the static table, not to a loop copy.
    for (const auto& o : key_ops) {
        for (const tier& t : tiers)
            benchmark::RegisterBenchmark((std::string("tarn/") + o.name + "/" + t.name).c_str(),
                                         key_ours, &t, o.which)
                ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((std::string("openssl/") + o.name).c_str(), key_theirs,
                                     o.which)
            ->Unit(benchmark::kMicrosecond);
    }
    // Signing cold (caches evicted before each call) in the chosen tier.
    tarn_bench::register_cold_sign(k233_ops_slot, tiers[gf233_tier_choose(tarn_bench::bench_cpu())].ops,
                                   OID_SECT233K1, 29, "sect233k1");
    return tarn_bench::run_benchmarks(argc, argv, [](const tarn_bench::ratio_reporter& r) {
        const binary_curve_ops* chosen = k233_ops_choose(tarn_bench::bench_cpu());
        std::string name = "generic";
        std::vector<std::string> names;
        // Collects the names of the five [k]G runs and picks out the one whose operations are
        // those chosen for this processor. If that is avx2, name becomes bm_tarn_mul_g/3.
        for (int i = 0; i < 5; i++) {
            std::string n = "bm_tarn_mul_g/";
            n += std::to_string(i);
            names.push_back(n);
            if (tiers[i].ops == chosen)
                name = names.back();
        }
        r.print_tier("K-233 [k]G", name, names);
        std::printf("ratio (tarn time / OpenSSL time):\n");
        // OpenSSL has a single run per operation, so each tier is divided by the same peer time.
        // Index 3 compares bm_tarn_mul_g/3 with bm_openssl_mul_g under the label "avx2 [k]G".
        for (int i = 0; i < 5; i++) {
            std::string arg = "/";
            arg += std::to_string(i);
            std::string label_g = tiers[i].name, label_p = tiers[i].name;
            label_g += " [k]G";
            label_p += " [k]P";
            r.print_ratio("bm_tarn_mul_g" + arg, "bm_openssl_mul_g", label_g.c_str(), 0.2);
            r.print_ratio("bm_tarn_mul_p" + arg, "bm_openssl_mul_p", label_p.c_str());
        }
        const std::string chosen_key = tiers[gf233_tier_choose(tarn_bench::bench_cpu())].name;
        std::printf("\nratio (tarn time / OpenSSL time), sect233k1 through the key layer:\n");
        for (const auto& o : key_ops) {
            const std::string base = std::string("tarn/") + o.name + "/";
            r.print_tier(o.name, base + chosen_key,
                         {base + "generic", base + "sse41", base + "avx", base + "avx2",
                          base + "avx512"});
            // The target holds for the curve's own tiers; generic is the
            // portable binary-field code.
            for (const tier& t : tiers)
                r.print_ratio(base + t.name, std::string("openssl/") + o.name, "",
                              t.need == GF233_TIER_GENERIC ? 0 : 0.2);
        }
        r.print_ratio("tarn/sign/cold", "openssl/sign/cold", ("cold " + chosen_key).c_str(), 0.8);
    });
}
