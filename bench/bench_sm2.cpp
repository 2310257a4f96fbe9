// SM2 [k]G, [k]P and [u1]G + [u2]Q against OpenSSL's EC_POINT_mul on its
// SM2 group (OpenSSL's generic prime-curve path); both sides include the
// conversion to affine coordinates. [k]G, the signature's fixed-base step,
// is also measured cold (caches evicted before each call).
#include "bench/bench_support.h"
#include "bench/ec_peer.h"
#include "crypto/ec/prime/ecp.h"
#include "crypto/ec/sm2/internal.h"

#include <openssl/obj_mac.h>

#include <random>
#include <vector>

namespace {

// The affine coordinates of the SM2 base point, x in the first eight limbs and y in the last
// eight. The least significant limb comes first, so x, usually written 32C4AE2C...334C74C7, starts
// here with 0x334c74c7.
const mp_limb g_xy[16] = {0x334c74c7, 0x715a4589, 0xf2660be1, 0x8fe30bbf, 0x6a39c994, 0x5f990446,
                          0x1f198119, 0x32c4ae2c, 0x2139f0a0, 0x02df32e5, 0xc62a4740, 0xd0a9877c,
                          0x6b692153, 0x59bdcee3, 0xf4f6779c, 0xbc3736a2};

// The fixed-base table for G, three scalars of eight 32-bit limbs, and the point Q as affine x and
// y of eight limbs each.
struct inputs {
    std::vector<mp_limb> table;
    mp_limb k[8], u1[8], u2[8], q[16];
};

// Prepared once, on the first call, and then shared, so every member and OpenSSL multiply the same
// scalars and the same point.
const inputs& data()
{
    static const inputs in = [] {
        inputs d{};
        d.table.resize(ecp_fixed_table_words(&sm2_curve));
        std::vector<mp_limb> build(ecp_fixed_table_scratch_words(&sm2_curve));
        ecp_fixed_table_build(d.table.data(), g_xy, &sm2_curve, build.data());
        // The fixed seed gives the same scalars in every run, which keeps results comparable
        // between runs.
        std::mt19937_64 rng(5);
        // Clearing the top bit of limb 7 keeps each scalar below 2^255. The group order begins
        // with FFFFFFFE, so the scalars are already reduced.
        for (mp_limb* s : {d.k, d.u1, d.u2})
            for (int i = 0; i < 8; i++)
                s[i] = i < 7 ? (mp_limb)rng() : (mp_limb)rng() & 0x7fffffff;
        // Q = [u2]G.
        std::vector<mp_limb> scratch(sm2_ops_generic.scratch_words);
        // Three coordinates of eight limbs; the conversion below turns them into the sixteen
        // affine limbs of q.
        mp_limb r[24];
        sm2_mul_fixed(r, d.u2, d.table.data(), scratch.data());
        (void)sm2_point_to_affine(d.q, r, scratch.data());
        return d;
    }();
    return in;
}

using op = tarn_bench::ec_op;
constexpr op KG = tarn_bench::EC_KG, KP = tarn_bench::EC_KP, MULADD = tarn_bench::EC_MULADD;

void ours(benchmark::State& state, const fixed_curve_ops* ops, op which, bool cold)
{
    // The adx member needs BMI2 as well as ADX. The test comes before the slot is changed, so a
    // skipped row leaves nothing to restore.
    if ((ops == &sm2_ops_sse2 && !cpu_has(tarn_bench::bench_cpu(), CPU_SSE2)) ||
        (ops == &sm2_ops_adx &&
         !(cpu_has(tarn_bench::bench_cpu(), CPU_BMI2) && cpu_has(tarn_bench::bench_cpu(), CPU_ADX)))) {
        state.SkipWithError("not supported here");
        return;
    }
    const fixed_curve_ops* saved = sm2_ops_slot.get();
    sm2_ops_slot.set(ops);
    const inputs& d = data();
    // The scratch size is a field of each fixed_curve_ops, so it is asked for after the member
    // under test has been installed.
    std::vector<mp_limb> scratch(sm2_scratch_words());
    mp_limb r[24], aff[16];
    // The lambda is one measured operation. cold is passed on to the loop, so warm and cold rows
    // run exactly the same body.
    tarn_bench::timed_loop(state, cold, [&] {
        if (which == KG)
            sm2_mul_fixed(r, d.k, d.table.data(), scratch.data());
        else if (which == KP)
            sm2_mul_var(r, d.k, d.q, nullptr, scratch.data());
        else
            sm2_muladd(r, d.u1, d.table.data(), d.u2, d.q);
        // Converting to affine inside the timed body matches OpenSSL's side, which includes that
        // step too. Passing the result to DoNotOptimize keeps the call from being removed.
        benchmark::DoNotOptimize(sm2_point_to_affine(aff, r, scratch.data()));
    });
    sm2_ops_slot.set(saved);
}

void theirs(benchmark::State& state, tarn_bench::ec_op which, bool cold)
{
    const inputs& d = data();
    // The 8 is the number of limbs in each scalar, as declared in inputs.
    tarn_bench::ec_peer_run(state, NID_sm2, which, d.k, d.u1, d.u2, d.q, 8, cold);
}

}  // namespace

int main(int argc, char** argv)
{
    const struct {
        const char* name;
        op which;
    } ops[] = {{"kG", KG}, {"kP", KP}, {"muladd", MULADD}};
    // The names become the last part of each row's name, and the report uses the same table to
    // turn the resolver's pointer back into a name.
    const struct {
        const char* name;
        const fixed_curve_ops* ops;
    } members[] = {{"generic", &sm2_ops_generic}, {"sse2", &sm2_ops_sse2}, {"adx", &sm2_ops_adx}};
    for (const auto& o : ops) {
        // All members are registered; ours skips those the processor cannot run, so the list of
        // rows is the same on every machine.
        for (const auto& m : members)
            benchmark::RegisterBenchmark((std::string("tarn/") + o.name + "/" + m.name).c_str(),
                                         ours, m.ops, o.which, false)
                ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((std::string("openssl/") + o.name).c_str(), theirs, o.which,
                                     false)
            ->Unit(benchmark::kMicrosecond);
    }
    // The signature's fixed-base step cold: caches evicted before each call.
    tarn_bench::cold(benchmark::RegisterBenchmark("tarn/kG/cold", ours, sm2_ops_choose(tarn_bench::bench_cpu()),
                                                  KG, true))
        ->Unit(benchmark::kMicrosecond);
    tarn_bench::cold(benchmark::RegisterBenchmark("openssl/kG/cold", theirs, KG, true))
        ->Unit(benchmark::kMicrosecond);
    return tarn_bench::run_benchmarks(argc, argv, [&](const tarn_bench::ratio_reporter& r) {
        const fixed_curve_ops* chosen = sm2_ops_choose(tarn_bench::bench_cpu());
        // Stays "generic" unless the chosen pointer matches an entry of members.
        std::string tier = "generic";
        for (const auto& m : members)
            if (m.ops == chosen)
                tier = m.name;
        std::printf("\nratio (tarn time / OpenSSL time), SM2, with the affine conversion:\n");
        for (const auto& o : ops) {
            const std::string base = std::string("tarn/") + o.name + "/";
            r.print_tier(o.name, base + tier, {base + "generic", base + "sse2", base + "adx"});
            r.print_ratio(base + tier, std::string("openssl/") + o.name, "", 0.3);
        }
        // The cold rows exist just for [k]G and the chosen member, so the label adds the member's
        // name to the fixed row names.
        r.print_ratio("tarn/kG/cold", "openssl/kG/cold", ("cold " + tier).c_str(), 0.8);
    });
}
