// P-224, P-256 and P-384: [k]G, [k]P and [u1]G + [u2]Q, each with the conversion to
// affine coordinates, against OpenSSL's EC_POINT_mul on the same curve (group,
// points and BN_CTX made once; OpenSSL converts with
// EC_POINT_get_affine_coordinates). Every member of ours is measured; the
// ratios use the one the dispatcher chose. P-224's fixed-base table (which the
// engine builds for the curve context) is made here once from [k]P. Then
// ECDSA sign (random nonce), verify and ECDH through the key layer against
// OpenSSL's EVP. The chosen member and OpenSSL are also measured cold:
// caches evicted before each call.
#include "bench/ec_key_peer.h"
#include "crypto/asn1/oid_ids.h"
#include "crypto/ec/p224/p224_internal.h"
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

// One curve's row: its size, the slot that selects a member, and the entry points to time. The
// pointers give all three curves one calling shape, so bm_ours needs no code of its own per curve.
struct curve_bench {
    const char* name;
    // Length of a field element or scalar in 32-bit limbs: 7 * 32 = 224, 8 * 32 = 256, 12 * 32 =
    // 384. An affine point takes 2W limbs and a multiplication result 3W.
    uint32_t W;
    int nid;
    dispatch_slot<const fixed_curve_ops>* slot;
    // In the order of member_names: bm_ours takes an index into this array, and main turns a
    // chosen pointer back into a name by the same index.
    const fixed_curve_ops* members[3];
    // Sizes the one scratch buffer that mul_var, mul_fixed and to_affine share; muladd is given
    // none.
    uint32_t (*scratch_words)() noexcept;
    void (*mul_var)(mp_limb*, const mp_limb*, const mp_limb*, const mp_limb*, mp_limb*) noexcept;
    void (*mul_fixed)(mp_limb*, const mp_limb*, mp_limb*) noexcept;
    void (*muladd)(mp_limb*, const mp_limb*, const mp_limb*, const mp_limb*) noexcept;
    bool (*to_affine)(mp_limb*, const mp_limb*, mp_limb*) noexcept;
};

// P-224's table by its rule: entry i of window j is (i + 1) 2^(6j) G.
const std::vector<mp_limb>& p224_table()
{
    // Built by the lambda on the first call and kept for the whole run; later calls return the
    // same vector.
    static const std::vector<mp_limb> tab = [] {
        // 38 windows of 6 bits reach 228 bits, which covers a 224-bit scalar. Each window stores
        // the multiples 1 to 32, so the table holds 38 * 32 * 14 = 17024 limbs.
        constexpr uint32_t W = 7, w = 6, g = 38, per = 32;
        // The affine point that is multiplied: seven limbs of x, then seven of y, low limb first.
        static const mp_limb gxy[14] = {0x115c1d21, 0x343280d6, 0x56c21122, 0x4a03c1d3, 0x321390b9,
                                        0x6bb4bf7f, 0xb70e0cbd, 0x85007e34, 0x44d58199, 0x5a074764,
                                        0xcd4375a0, 0x4c22dfe6, 0xb5f723fb, 0xbd376388};
        std::vector<mp_limb> t((size_t)g * per * 2 * W), scratch(p224_scratch_words());
        mp_limb out[3 * W], a[2 * W], field_scratch[128];
        ecp_field_ctx ctx{&p224_descriptor, p224_field_mul_generic, p224_field_sqr_generic, field_scratch};
        for (uint32_t j = 0; j < g; j++)
            for (uint32_t i = 0; i < per; i++) {
                // One limb more than a scalar, because the last window starts at bit 6 * 37 = 222:
                // that is bit 30 of limb 6, and its upper bits fall in limb 7.
                mp_limb wide[W + 1] = {}, k[W];
                const uint32_t bit = w * j;
                wide[bit / 32] = (i + 1) << (bit % 32);
                // The multiplier needs up to 6 bits, so it stays within one limb while the shift
                // is at most 26. In window 5 the shift is 30: for i + 1 = 32 the low limb gets 0
                // and the next one 32 >> 2 = 8. The test also keeps the right shift below 32,
                // since a shift by the full width is undefined when bit % 32 is 0.
                if (bit % 32 > 26)
                    wide[bit / 32 + 1] = (i + 1) >> (32 - bit % 32);
                // Multiples in the top window can pass the group order: 4 * 2^222 is already
                // 2^224. Reducing modulo N gives a scalar of W limbs for the same point.
                mp_mod(k, wide, W + 1, p224_consts::N, W);
                p224_mul_var(out, k, gxy, nullptr, scratch.data());
                // No multiplier here is a multiple of the prime N, so the point is never infinity;
                // a false return ends the program before a bad entry can be stored.
                if (!p224_point_to_affine(a, out, scratch.data()))
                    abort();
                // Windows follow each other, 32 entries each, x before y. Entry 0 of window 1
                // starts at limb 32 * 14 = 448 and holds 64 G.
                mp_limb* e = t.data() + ((size_t)j * per + i) * 2 * W;
                // Multiplying by R2 brings each coordinate into Montgomery form, as a R^2 R^-1 = a
                // R. The affine result is in ordinary form and can't go into the table as it is.
                p224_field_mul_generic(e, a, p224_consts::R2, &ctx);
                p224_field_mul_generic(e + W, a + W, p224_consts::R2, &ctx);
            }
        return t;
    }();
    return tab;
}
// Binds the table argument so that P-224 fits the mul_fixed pointer that the other two curves fill
// directly.
void p224_mul_fixed_bench(mp_limb* out, const mp_limb* k, mp_limb* scratch) noexcept
{
    p224_mul_fixed(out, k, p224_table().data(), scratch);
}
void p224_muladd_bench(mp_limb* out, const mp_limb* u1, const mp_limb* u2, const mp_limb* q) noexcept
{
    p224_muladd(out, u1, p224_table().data(), u2, q);
}

// The row index is the curve's number everywhere: choosers, key_curves and shared use the same
// order, and tests such as ci == 1 mean P-256. A new or moved row has to be matched in all of
// them.
const curve_bench curves[] = {
    {"p224", 7, NID_secp224r1, &p224_ops_slot, {&p224_ops_generic, &p224_ops_sse2, &p224_ops_adx},
     p224_scratch_words, p224_mul_var, p224_mul_fixed_bench, p224_muladd_bench, p224_point_to_affine},
    {"p256", 8, NID_X9_62_prime256v1, &p256_ops_slot, {&p256_ops_generic, &p256_ops_sse2, &p256_ops_adx},
     p256_scratch_words, p256_mul_var, p256_mul_fixed, p256_muladd, p256_point_to_affine},
    {"p384", 12, NID_secp384r1, &p384_ops_slot, {&p384_ops_generic, &p384_ops_sse2, &p384_ops_adx},
     p384_scratch_words, p384_mul_var, p384_mul_fixed, p384_muladd, p384_point_to_affine},
};
const char* member_names[] = {"generic", "sse2", "adx"};
dispatch_slot<const fixed_curve_ops>::choose_fn* const choosers[] = {p224_ops_choose, p256_ops_choose,
                                                                      p384_ops_choose};

// Shared inputs per curve: two scalars below n and Q = [k2]G, both sides
// (OpenSSL makes Q; failed names the call that failed).
struct inputs {
    // These handles are raw pointers, and the objects live in shared's static array until the
    // process ends; copying an object would make two of them share the same handles.
    EC_GROUP* group;
    BN_CTX* bn = BN_CTX_new();
    BIGNUM *k1 = BN_new(), *k2 = BN_new(), *x = BN_new(), *y = BN_new();
    // res is overwritten by each timed OpenSSL multiplication; q stays fixed once the constructor
    // has computed it.
    EC_POINT *q = nullptr, *res = nullptr;
    std::vector<mp_limb> u1, u2, qxy;
    // Null when every step succeeded. Both benchmark bodies test it before they touch the points
    // or qxy.
    const char* failed = nullptr;
    explicit inputs(const curve_bench& c)
    {
        group = EC_GROUP_new_by_curve_name(c.nid);
        if (group) {
            q = EC_POINT_new(group);
            res = EC_POINT_new(group);
        }
        u1.assign(c.W, 0x9e3779b9u);
        u2.assign(c.W, 0x7f4a7c15u);
        // The small top limb keeps both scalars below n: 0x1234567 is under 2^25, while the top
        // limb of each curve's order is 0xffffffff.
        u1[c.W - 1] = u2[c.W - 1] = 0x1234567u;
        qxy.assign(2 * c.W, 0);
        std::vector<uint8_t> be(4 * c.W), k2_be(4 * c.W), y_be(4 * c.W);
        // BN_bin2bn reads big-endian bytes, so the limbs go through a byte string to give OpenSSL
        // the same scalars. The buffer is used again below for Q's x.
        mp_to_bytes_be(be.data(), be.size(), u1.data(), c.W);
        mp_to_bytes_be(k2_be.data(), k2_be.size(), u2.data(), c.W);
        const int n = (int)be.size();
        // The chain stops at the first failure, so each call runs only after the handles it needs
        // were found to be non-null, and failed names the first cause.
        if (!group)
            failed = "EC_GROUP_new_by_curve_name";
        else if (!bn)
            failed = "BN_CTX_new";
        else if (!k1 || !k2 || !x || !y)
            failed = "BN_new";
        else if (!q || !res)
            failed = "EC_POINT_new";
        else if (!BN_bin2bn(be.data(), n, k1) || !BN_bin2bn(k2_be.data(), n, k2))
            failed = "BN_bin2bn";
        else if (EC_POINT_mul(group, q, k2, nullptr, nullptr, bn) != 1)
            failed = "EC_POINT_mul";
        else if (EC_POINT_get_affine_coordinates(group, q, x, y, bn) != 1)
            failed = "EC_POINT_get_affine_coordinates";
        else if (BN_bn2binpad(x, be.data(), n) != n || BN_bn2binpad(y, y_be.data(), n) != n)
            failed = "BN_bn2binpad";
        if (failed)
            return;
        // BN_bn2binpad padded both coordinates to 4W bytes, so a value with leading zero bytes
        // still lands in the right limbs.
        mp_from_bytes_be(qxy.data(), c.W, be.data(), be.size());
        mp_from_bytes_be(qxy.data() + c.W, c.W, y_be.data(), y_be.size());
    }
};

// The first call builds the inputs for all three curves. Callers fetch them before their timed
// loop, which keeps this work out of the measurements.
inputs& shared(size_t i)
{
    static inputs all[] = {inputs(curves[0]), inputs(curves[1]), inputs(curves[2])};
    return all[i];
}

// The values index op_names, and register_all casts its loop counter to this type, so the two
// orders must agree.
enum op { FIXED, VAR, MULADD };

// Times one operation plus its affine conversion. A negative member means the dispatcher's choice;
// 0 to 2 forces that entry of members.
void bm_ours(benchmark::State& st, size_t ci, int member, op o, bool cold)
{
    const curve_bench& c = curves[ci];
    inputs& in = shared(ci);
    if (!tarn_bench::peer_ok(st, !in.failed, in.failed))  // Q is OpenSSL's
        return;
    const fixed_curve_ops* chosen = member < 0 ? c.slot->get_or_choose(choosers[ci]) : c.members[member];
    // Read before the set below, so that a forced run leaves the slot as it was for the benchmarks
    // that follow.
    const fixed_curve_ops* saved = c.slot->get();
    // The entry points take no member argument, so the slot is how a member is forced on them.
    c.slot->set(chosen);
    // Allocated ahead of the loop, so that no allocation is timed.
    std::vector<mp_limb> out(3 * c.W), aff(2 * c.W), scratch(c.scratch_words());
    tarn_bench::timed_loop(st, cold, [&] {
        if (o == FIXED)
            c.mul_fixed(out.data(), in.u1.data(), scratch.data());
        else if (o == VAR)
            c.mul_var(out.data(), in.u1.data(), in.qxy.data(), nullptr, scratch.data());
        else
            c.muladd(out.data(), in.u1.data(), in.u2.data(), in.qxy.data());
        benchmark::DoNotOptimize(c.to_affine(aff.data(), out.data(), scratch.data()));
    });
    c.slot->set(saved);
}

void bm_openssl(benchmark::State& st, size_t ci, op o, bool cold)
{
    using tarn_bench::peer_ok;
    inputs& in = shared(ci);
    if (!peer_ok(st, !in.failed, in.failed))
        return;
    tarn_bench::timed_loop(st, cold, [&] {
        // EC_POINT_mul computes n G + m Q from its third to fifth arguments, and a null drops that
        // term. FIXED therefore passes only k1, VAR only Q with k1, and MULADD both terms,
        // matching the scalars bm_ours uses.
        int ok;
        if (o == FIXED)
            ok = EC_POINT_mul(in.group, in.res, in.k1, nullptr, nullptr, in.bn);
        else if (o == VAR)
            ok = EC_POINT_mul(in.group, in.res, nullptr, in.q, in.k1, in.bn);
        else
            ok = EC_POINT_mul(in.group, in.res, in.k1, in.q, in.k2, in.bn);
        // The && skips the conversion when the multiplication failed, and timed_loop gets the
        // outcome of both.
        return peer_ok(st, ok == 1, "EC_POINT_mul") &&
               peer_ok(st, EC_POINT_get_affine_coordinates(in.group, in.res, in.x, in.y, in.bn) == 1,
                       "EC_POINT_get_affine_coordinates");
    });
}

// The key layer on the curve's chosen member.
struct key_curve {
    // bytes is the length of a coordinate: 224 / 8 = 28, 256 / 8 = 32, 384 / 8 = 48.
    uint32_t oid, bytes;
    const char* openssl_name;
};
const key_curve key_curves[] = {{OID_SECP224R1, 28, "P-224"}, {OID_PRIME256V1, 32, "P-256"},
                                {OID_SECP384R1, 48, "P-384"}};
// Indexed by the counter that register_all casts to key_op.
const char* key_op_names[] = {"sign", "verify", "ecdh"};

void bm_key_ours(benchmark::State& st, size_t ci, tarn_bench::key_op o, bool cold)
{
    const curve_bench& c = curves[ci];
    const fixed_curve_ops* chosen = c.slot->get_or_choose(choosers[ci]);
    tarn_bench::key_layer_forced(st, *c.slot, chosen, key_curves[ci].oid, key_curves[ci].bytes, o,
                                 c.name, cold);
}

const char* op_names[] = {"mul_fixed", "mul_var", "muladd"};

// P-256's [k]G on the chosen member with each table-selection form forced.
struct select_form {
    const char* name;
    p256_select_fn* fn;
    cpu_feature needs;
};
const select_form select_forms[] = {{"sse2", p256_select_sse2, CPU_SSE2},
                                    {"avx2", p256_select_avx2, CPU_AVX2},
                                    {"avx512", p256_select_avx512, CPU_AVX512F}};

// Runs the ordinary warm [k]G benchmark for curve 1, P-256, with the selection slot swapped around
// it. The outer swap has to enclose bm_ours, which handles only the member slot.
void bm_select_form(benchmark::State& st, const select_form& f)
{
    p256_select_fn* saved = p256_select_slot.get();
    p256_select_slot.set(f.fn);
    bm_ours(st, 1, -1, FIXED, false);
    p256_select_slot.set(saved);
}

void register_all()
{
    // The names built here are the keys main looks results up by, so the prefixes, the suffixes
    // and their order must stay the same in both places.
    for (size_t ci = 0; ci < 3; ci++) {
        for (int o = 0; o < 3; o++) {
            const std::string base = std::string(curves[ci].name) + "_" + op_names[o];
            for (bool cold : {false, true}) {
                const std::string suffix = cold ? "_cold" : "";
                // The captures are by value because the benchmark runs after this loop has ended.
                auto* a = benchmark::RegisterBenchmark(("ours_" + base + suffix).c_str(),
                                                       [ci, o, cold](benchmark::State& st) {
                                                           bm_ours(st, ci, -1, (op)o, cold);
                                                       });
                auto* b = benchmark::RegisterBenchmark(("openssl_" + base + suffix).c_str(),
                                                       [ci, o, cold](benchmark::State& st) {
                                                           bm_openssl(st, ci, (op)o, cold);
                                                       });
                for (auto* r : {a, b})
                    (cold ? tarn_bench::cold(r) : r)->Unit(benchmark::kMicrosecond);
            }
            for (int m = 0; m < 3; m++) {
                // A member whose instructions the processor lacks is not registered at all: adx
                // needs both BMI2 and ADX, and generic always runs.
                const bool runs = m == 0 || (m == 1 && cpu_has(tarn_bench::bench_cpu(), CPU_SSE2)) ||
                                  (m == 2 && cpu_has(tarn_bench::bench_cpu(), CPU_BMI2) &&
                                   cpu_has(tarn_bench::bench_cpu(), CPU_ADX));
                if (runs)
                    benchmark::RegisterBenchmark(("ours_" + base + "_" + member_names[m]).c_str(),
                                                 [ci, o, m](benchmark::State& st) {
                                                     bm_ours(st, ci, m, (op)o, false);
                                                 })
                        ->Unit(benchmark::kMicrosecond);
            }
        }
        // Capturing f by reference is sound here because it names an element of the static
        // select_forms array, not a loop copy.
        if (ci == 1)
            for (const select_form& f : select_forms)
                if (cpu_has(tarn_bench::bench_cpu(), f.needs))
                    benchmark::RegisterBenchmark((std::string("ours_p256_mul_fixed_select_") + f.name).c_str(),
                                                 [&f](benchmark::State& st) { bm_select_form(st, f); })
                        ->Unit(benchmark::kMicrosecond);
        for (int o = 0; o < 3; o++) {
            const std::string base = std::string(curves[ci].name) + "_" + key_op_names[o];
            for (bool cold : {false, true}) {
                const std::string suffix = cold ? "_cold" : "";
                const auto which = (tarn_bench::key_op)o;
                auto* a = benchmark::RegisterBenchmark(("ours_" + base + suffix).c_str(),
                                                       [ci, which, cold](benchmark::State& st) {
                                                           bm_key_ours(st, ci, which, cold);
                                                       });
                auto* b = benchmark::RegisterBenchmark(
                    ("openssl_" + base + suffix).c_str(), [ci, which, cold](benchmark::State& st) {
                        tarn_bench::evp_ec_run(st, key_curves[ci].openssl_name, which, cold);
                    });
                for (auto* r : {a, b})
                    (cold ? tarn_bench::cold(r) : r)->Unit(benchmark::kMicrosecond);
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // Called for its side effect: the table is built now rather than inside the first timed P-224
    // call.
    p224_table();
    register_all();
    return tarn_bench::run_benchmarks(argc, argv, [](const tarn_bench::ratio_reporter& r) {
        for (size_t ci = 0; ci < 3; ci++) {
            const fixed_curve_ops* chosen = curves[ci].slot->get_or_choose(choosers[ci]);
            // Maps the chosen pointer back to its index; anything other than members 2 and 1
            // counts as generic.
            int idx = chosen == curves[ci].members[2] ? 2 : chosen == curves[ci].members[1] ? 1 : 0;
            for (int o = 0; o < 3; o++) {
                const std::string base = std::string(curves[ci].name) + "_" + op_names[o];
                std::vector<std::string> tiers;
                for (const char* m : member_names)
                    tiers.push_back("ours_" + base + "_" + m);
                r.print_tier(base.c_str(), "ours_" + base + "_" + member_names[idx], tiers);
                // The last argument is the target for our time over OpenSSL's, by curve: at 0.8, 8
                // us against 10 us just meets it. The cold rows below pass none.
                r.print_ratio("ours_" + base, "openssl_" + base, "warm", ci == 1 ? 0.8 : ci == 0 ? 1.5 : 0.3);
                r.print_ratio("ours_" + base + "_cold", "openssl_" + base + "_cold", "cold");
            }
            for (const char* o : key_op_names) {
                const std::string base = std::string(curves[ci].name) + "_" + o;
                // Key operations are not run once per member, so there are no tiers to compare and
                // only the member's name is printed.
                std::printf("tier %s: %s\n", base.c_str(), member_names[idx]);
                r.print_ratio("ours_" + base, "openssl_" + base, "warm", ci == 1 ? 0.8 : 0);
                // The first letter picks out "sign", the one key operation with a cold target on
                // every curve; on P-256 verify and ecdh have it too.
                r.print_ratio("ours_" + base + "_cold", "openssl_" + base + "_cold", "cold",
                              o[0] == 's' || ci == 1 ? 0.8 : 0);
            }
        }
        // The 64-bit member's table scans take their own slot.
        p256_select_fn* sel = p256_select_choose(tarn_bench::bench_cpu());
        std::vector<std::string> forms;
        std::string chosen;
        for (const select_form& f : select_forms) {
            forms.push_back(std::string("ours_p256_mul_fixed_select_") + f.name);
            if (f.fn == sel)
                chosen = forms.back();
        }
        r.print_tier("p256 table selection", chosen, forms);
    });
}
