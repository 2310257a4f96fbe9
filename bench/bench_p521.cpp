// P-521 [k]G, [k]P and [u1]G + [u2]Q against OpenSSL's EC_POINT_mul on
// secp521r1 (both sides include the conversion to affine coordinates), and
// ECDSA sign, verify, ECDH and key generation through the key layer against
// OpenSSL's EVP, warm and with the caches evicted before every call.
#include "bench/bench_support.h"
#include "bench/ec_key_peer.h"
#include "bench/ec_peer.h"
#include "crypto/asn1/oid_ids.h"
#include "crypto/ec/p521/internal.h"

#include <openssl/obj_mac.h>

#include <random>
#include <vector>

namespace {

struct inputs {
    // A scalar or coordinate takes 18 limbs of 32 bits, 576 bits in all, of which P-521 needs 521.
    // q holds the affine x followed by y.
    mp_limb k[18], u1[18], u2[18], q[36];
};

const inputs& data()
{
    // Built on first use and then shared, so our code and OpenSSL get the same scalars and the
    // same point.
    static const inputs in = [] {
        inputs d{};
        // The fixed seed makes the inputs repeat from run to run; the standard defines this
        // generator's output exactly.
        std::mt19937_64 rng(5);
        // Limbs 0 to 15 are fully random, limb 16 keeps 8 bits and limb 17 is zero. That makes at
        // most 16 * 32 + 8 = 520 bits, so each scalar is below the group order, which has 521
        // bits, with no reduction needed.
        for (mp_limb* s : {d.k, d.u1, d.u2})
            for (int i = 0; i < 18; i++)
                s[i] = i < 16 ? (mp_limb)rng() : i == 16 ? (mp_limb)rng() & 0xff : 0;
        // Q = [k]G.
        std::vector<mp_limb> scratch(p521_ops_generic.scratch_words);
        mp_limb r[54];
        // The multiplier is u2, so q is [u2]G and certainly a point on the curve. It is converted
        // to affine form because that is how the benchmarks pass it on.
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
    // One test covers the sse2, x64 and limb58 entries; generic runs without it. It returns before
    // the slot is touched, so there is nothing to restore.
    if (ops != &p521_ops_generic && !cpu_has(tarn_bench::bench_cpu(), CPU_SSE2)) {
        state.SkipWithError("no SSE2");
        return;
    }
    // The p521_ functions below take no table argument, so the tier under test is selected through
    // this process-wide slot. The old value must be put back on the way out, or later work would
    // run with this tier.
    const fixed_curve_ops* saved = p521_ops_slot.get();
    p521_ops_slot.set(ops);
    const inputs& d = data();
    // Asked for after the slot is set, so the size can follow the tier that is about to run.
    std::vector<mp_limb> scratch(p521_scratch_words());
    mp_limb r[54], aff[36];
    // Each branch ends with the conversion to affine coordinates, to match what the OpenSSL side
    // is charged for. which never changes during a run, so the test on it costs next to nothing
    // beside a point multiplication.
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
    // Takes the scalars and the point from data() as well; 18 is their length in limbs.
    tarn_bench::ec_peer_run(state, NID_secp521r1, which, d.k, d.u1, d.u2, d.q, 18);
}

struct tier {
    const char* name;
    const fixed_curve_ops* ops;
};
// The names become part of the benchmark names, and main also looks for "x64" by its text, so
// renaming an entry affects which runs are registered and reported.
const tier tiers[] = {{"generic", &p521_ops_generic},
                      {"sse2", &p521_ops_sse2},
                      {"x64", &p521_ops_x64},
                      {"limb58", &p521_ops_limb58}};

const char* chosen_tier()
{
    const fixed_curve_ops* chosen = p521_ops_choose(tarn_bench::bench_cpu());
    for (const tier& t : tiers)
        if (t.ops == chosen)
            return t.name;
    // Matches no entry of tiers. main would then register cold runs of our code for x64 only.
    return "?";
}

void key_ours(benchmark::State& state, const fixed_curve_ops* ops, tarn_bench::key_op which,
              bool cold)
{
    if (ops != &p521_ops_generic && !cpu_has(tarn_bench::bench_cpu(), CPU_SSE2)) {
        state.SkipWithError("no SSE2");
        return;
    }
    // The keys are created after the switch and freed before the slot is restored, so their whole
    // life falls under the tier being measured.
    const fixed_curve_ops* saved = p521_ops_slot.get();
    p521_ops_slot.set(ops);
    // 66 bytes are the 521 bits of a scalar rounded up to whole bytes. Only the fill value differs
    // between the two calls, which gives ECDH a peer distinct from the key.
    ec_private_key* key = tarn_bench::filled_key(OID_SECP521R1, 66, 0x35, true);
    ec_private_key* peer = tarn_bench::filled_key(OID_SECP521R1, 66, 0x47, true);
    tarn_bench::key_layer_run(state, key, peer, which, "secp521r1", cold);
    ec_key_free(key, 0, true);
    ec_key_free(peer, 0, true);
    p521_ops_slot.set(saved);
}

void key_theirs(benchmark::State& state, tarn_bench::key_op which, bool cold)
{
    // OpenSSL is asked for the curve under its NIST name; P-521 and secp521r1 are the same curve.
    tarn_bench::evp_ec_run(state, "P-521", which, cold);
}

}  // namespace

int main(int argc, char** argv)
{
    // Used twice, to register the runs and, through the reference capture of the final lambda, to
    // rebuild their names for the report. The table outlives that use because the lambda runs
    // before main returns.
    const struct {
        const char* name;
        op which;
    } ops[] = {{"kG", KG}, {"kP", KP}, {"muladd", MULADD}};
    for (const auto& o : ops) {
        for (const tier& t : tiers)
            benchmark::RegisterBenchmark((std::string("tarn/") + o.name + "/" + t.name).c_str(), ours,
                                         t.ops, o.which)
                ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((std::string("openssl/") + o.name).c_str(), theirs, o.which)
            ->Unit(benchmark::kMicrosecond);
    }
    // Warm: every tier. Cold: the chosen tier and OpenSSL (see cold()).
    const struct {
        // The targets are upper limits for our time over OpenSSL's: 0.5 for a warm signature asks
        // for at most half. Zero sets no target, as for keygen.
        const char* name;
        tarn_bench::key_op which;
        double target_warm, target_cold;
    } key_ops[] = {{"sign", tarn_bench::KEY_SIGN, 0.5, 0.8},
                   {"verify", tarn_bench::KEY_VERIFY, 0.7, 0},
                   {"ecdh", tarn_bench::KEY_ECDH, 0.8, 0},
                   {"keygen", tarn_bench::KEY_KEYGEN, 0, 0}};
    // Held as a std::string so that the comparisons with tier names below compare text and not
    // pointers.
    const std::string chosen = chosen_tier();
    for (const auto& o : key_ops) {
        for (const tier& t : tiers)
            benchmark::RegisterBenchmark((std::string("tarn/") + o.name + "/" + t.name).c_str(),
                                         key_ours, t.ops, o.which, false)
                ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((std::string("openssl/") + o.name).c_str(), key_theirs,
                                     o.which, false)
            ->Unit(benchmark::kMicrosecond);
        // Cold runs cover the chosen tier and x64. If x64 is the chosen one, the condition is true
        // for a single entry and it is registered once; the report tests chosen != "x64" for the
        // same reason, to avoid printing it twice.
        for (const tier& t : tiers)
            if (t.name == chosen || std::string(t.name) == "x64")
                tarn_bench::cold(benchmark::RegisterBenchmark(
                                     (std::string("tarn/") + o.name + "_cold/" + t.name).c_str(),
                                     key_ours, t.ops, o.which, true))
                    ->Unit(benchmark::kMicrosecond);
        tarn_bench::cold(benchmark::RegisterBenchmark(
                             (std::string("openssl/") + o.name + "_cold").c_str(), key_theirs,
                             o.which, true))
            ->Unit(benchmark::kMicrosecond);
    }
    return tarn_bench::run_benchmarks(argc, argv, [&](const tarn_bench::ratio_reporter& r) {
        // The chosen tier of one operation, flagged when another ran faster.
        auto print_tier = [&](const char* name) {
            // Returns the common prefix, such as tarn/sign/, so that the caller can append a tier
            // name and get the full name of a run.
            const std::string base = std::string("tarn/") + name + "/";
            std::vector<std::string> names;
            for (const tier& t : tiers)
                names.push_back(base + t.name);
            r.print_tier(name, base + chosen, names);
            return base;
        };
        std::printf("\nratio (tarn time / OpenSSL time), P-521; kG, kP and muladd with the affine "
                    "conversion, the rest through the key layer and EVP:\n");
        for (const auto& o : ops) {
            const std::string base = print_tier(o.name);
            r.print_ratio(base + chosen, std::string("openssl/") + o.name, "", 1.5);
        }
        for (const auto& o : key_ops) {
            const std::string base = print_tier(o.name);
            r.print_ratio(base + chosen, std::string("openssl/") + o.name, "warm", o.target_warm);
            if (chosen != "x64")
                r.print_ratio(base + "x64", std::string("openssl/") + o.name, "warm", 0);
            // Cold names carry the suffix on the operation, as in tarn/sign_cold/x64 and
            // openssl/sign_cold, and must be spelled as they were registered above.
            const std::string peer = std::string("openssl/") + o.name + "_cold";
            r.print_ratio(std::string("tarn/") + o.name + "_cold/" + chosen, peer, "cold",
                          o.target_cold);
            if (chosen != "x64")
                r.print_ratio(std::string("tarn/") + o.name + "_cold/x64", peer, "cold", 0);
        }
    });
}
