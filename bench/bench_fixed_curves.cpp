// P-256 and P-384: [k]G, [k]P and [u1]G + [u2]Q, each with the conversion to
// affine coordinates, against OpenSSL's EC_POINT_mul on the same curve (group,
// points and BN_CTX made once; OpenSSL converts with
// EC_POINT_get_affine_coordinates). Every member of ours is measured; the
// ratios use the one the dispatcher chose.
#include "crypto/ec/p256/p256_internal.h"
#include "crypto/ec/p384/p384_internal.h"

#include "bench/bench_support.h"
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <stdio.h>
#include <string>
#include <vector>

namespace {

struct curve_bench {
    const char* name;
    uint32_t W;
    int nid;
    dispatch_slot<const fixed_curve_ops>* slot;
    const fixed_curve_ops* members[3];
    uint32_t (*scratch_words)() noexcept;
    void (*mul_var)(mp_limb*, const mp_limb*, const mp_limb*, const mp_limb*, mp_limb*) noexcept;
    void (*mul_fixed)(mp_limb*, const mp_limb*, mp_limb*) noexcept;
    void (*muladd)(mp_limb*, const mp_limb*, const mp_limb*, const mp_limb*) noexcept;
    bool (*to_affine)(mp_limb*, const mp_limb*, mp_limb*) noexcept;
};

const curve_bench curves[] = {
    {"p256", 8, NID_X9_62_prime256v1, &p256_ops_slot, {&p256_ops_generic, &p256_ops_sse2, &p256_ops_adx},
     p256_scratch_words, p256_mul_var, p256_mul_fixed, p256_muladd, p256_point_to_affine},
    {"p384", 12, NID_secp384r1, &p384_ops_slot, {&p384_ops_generic, &p384_ops_sse2, &p384_ops_adx},
     p384_scratch_words, p384_mul_var, p384_mul_fixed, p384_muladd, p384_point_to_affine},
};
const char* member_names[] = {"generic", "sse2", "adx"};

// Shared inputs per curve: two scalars below n and Q = [k2]G, both sides.
struct inputs {
    EC_GROUP* group;
    BN_CTX* bn = BN_CTX_new();
    BIGNUM *k1 = BN_new(), *k2 = BN_new(), *x = BN_new(), *y = BN_new();
    EC_POINT *q, *res;
    std::vector<mp_limb> u1, u2, qxy;
    explicit inputs(const curve_bench& c)
    {
        group = EC_GROUP_new_by_curve_name(c.nid);
        q = EC_POINT_new(group);
        res = EC_POINT_new(group);
        u1.assign(c.W, 0x9e3779b9u);
        u2.assign(c.W, 0x7f4a7c15u);
        u1[c.W - 1] = u2[c.W - 1] = 0x1234567u;
        std::vector<uint8_t> be(4 * c.W);
        mp_to_bytes_be(be.data(), be.size(), u1.data(), c.W);
        BN_bin2bn(be.data(), (int)be.size(), k1);
        mp_to_bytes_be(be.data(), be.size(), u2.data(), c.W);
        BN_bin2bn(be.data(), (int)be.size(), k2);
        EC_POINT_mul(group, q, k2, nullptr, nullptr, bn);
        EC_POINT_get_affine_coordinates(group, q, x, y, bn);
        qxy.assign(2 * c.W, 0);
        BN_bn2binpad(x, be.data(), (int)be.size());
        mp_from_bytes_be(qxy.data(), c.W, be.data(), be.size());
        BN_bn2binpad(y, be.data(), (int)be.size());
        mp_from_bytes_be(qxy.data() + c.W, c.W, be.data(), be.size());
    }
};

inputs& shared(size_t i)
{
    static inputs all[] = {inputs(curves[0]), inputs(curves[1])};
    return all[i];
}

enum op { FIXED, VAR, MULADD };

void bm_ours(benchmark::State& st, size_t ci, int member, op o)
{
    const curve_bench& c = curves[ci];
    inputs& in = shared(ci);
    const fixed_curve_ops* chosen = member < 0 ? c.slot->get_or_choose(
                                                     c.W == 8 ? p256_ops_choose : p384_ops_choose)
                                               : c.members[member];
    const fixed_curve_ops* saved = c.slot->get();
    c.slot->set(chosen);
    std::vector<mp_limb> out(3 * c.W), aff(2 * c.W), scratch(c.scratch_words());
    for (auto _ : st) {
        if (o == FIXED)
            c.mul_fixed(out.data(), in.u1.data(), scratch.data());
        else if (o == VAR)
            c.mul_var(out.data(), in.u1.data(), in.qxy.data(), nullptr, scratch.data());
        else
            c.muladd(out.data(), in.u1.data(), in.u2.data(), in.qxy.data());
        benchmark::DoNotOptimize(c.to_affine(aff.data(), out.data(), scratch.data()));
    }
    c.slot->set(saved);
}

void bm_openssl(benchmark::State& st, size_t ci, op o)
{
    inputs& in = shared(ci);
    for (auto _ : st) {
        if (o == FIXED)
            EC_POINT_mul(in.group, in.res, in.k1, nullptr, nullptr, in.bn);
        else if (o == VAR)
            EC_POINT_mul(in.group, in.res, nullptr, in.q, in.k1, in.bn);
        else
            EC_POINT_mul(in.group, in.res, in.k1, in.q, in.k2, in.bn);
        benchmark::DoNotOptimize(EC_POINT_get_affine_coordinates(in.group, in.res, in.x, in.y, in.bn));
    }
}

const char* op_names[] = {"mul_fixed", "mul_var", "muladd"};

void register_all()
{
    for (size_t ci = 0; ci < 2; ci++) {
        for (int o = 0; o < 3; o++) {
            const std::string base = std::string(curves[ci].name) + "_" + op_names[o];
            benchmark::RegisterBenchmark(("ours_" + base).c_str(), [ci, o](benchmark::State& st) {
                bm_ours(st, ci, -1, (op)o);
            })->Unit(benchmark::kMicrosecond);
            for (int m = 0; m < 3; m++) {
                const bool runs = m == 0 || (m == 1 && cpu_has(*cpu_info_get(), CPU_SSE2)) ||
                                  (m == 2 && cpu_has(*cpu_info_get(), CPU_BMI2) &&
                                   cpu_has(*cpu_info_get(), CPU_ADX));
                if (runs)
                    benchmark::RegisterBenchmark(("ours_" + base + "_" + member_names[m]).c_str(),
                                                 [ci, o, m](benchmark::State& st) { bm_ours(st, ci, m, (op)o); })
                        ->Unit(benchmark::kMicrosecond);
            }
            benchmark::RegisterBenchmark(("openssl_" + base).c_str(), [ci, o](benchmark::State& st) {
                bm_openssl(st, ci, (op)o);
            })->Unit(benchmark::kMicrosecond);
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    register_all();
    return tarn_bench::run_benchmarks(argc, argv, [](const tarn_bench::ratio_reporter& r) {
        for (size_t ci = 0; ci < 2; ci++) {
            const fixed_curve_ops* chosen = curves[ci].slot->get_or_choose(ci == 0 ? p256_ops_choose
                                                                                   : p384_ops_choose);
            int idx = chosen == curves[ci].members[2] ? 2 : chosen == curves[ci].members[1] ? 1 : 0;
            for (int o = 0; o < 3; o++) {
                const std::string base = std::string(curves[ci].name) + "_" + op_names[o];
                std::vector<std::string> tiers;
                for (const char* m : member_names)
                    tiers.push_back("ours_" + base + "_" + m);
                r.print_tier(base.c_str(), "ours_" + base + "_" + member_names[idx], tiers);
                r.print_ratio("ours_" + base, "openssl_" + base, "", ci == 0 ? 1.5 : 0.3);
            }
        }
    });
}
