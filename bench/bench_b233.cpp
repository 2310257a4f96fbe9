// B-233 (sect233r1) through the key layer (ECDSA sign with a random nonce,
// verify, ECDH) in each tier against OpenSSL's EVP on sect233r1 (its generic
// binary-field code), contexts reused on both sides.
#include "bench/bench_support.h"
#include "crypto/asn1/asn1.h"
#include "crypto/ec/b233/b233_internal.h"
#include "crypto/pkey/ec_internal.h"

#include <openssl/evp.h>

#include <cstring>
#include <string>

namespace {

enum op { SIGN, VERIFY, ECDH };

ec_private_key* our_key(uint8_t fill)
{
    const oid_entry* oid = oid_entry_by_id(OID_SECT233R1);
    uint8_t d[29];
    std::memset(d, fill, sizeof d);
    d[0] = 0;  // below n
    ec_private_components c{oid->contents, nullptr, oid->length, 0, d, sizeof d};
    return ec_private_from_bytes(&c, false, 0);
}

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

void ours(benchmark::State& state, const tier* t, op which)
{
    if (gf233_tier_choose(*cpu_info_get()) < t->need) {
        state.SkipWithError("tier not supported here");
        return;
    }
    const binary_curve_ops* saved = b233_ops_slot.get();
    b233_ops_slot.set(t->ops);
    ec_private_key* key = our_key(0x35);
    ec_private_key* peer = our_key(0x47);
    const auto* pub = reinterpret_cast<const ec_public_key*>(key);
    uint8_t digest[32], r[30], s[30], out[30];
    std::memcpy(digest, tarn_bench::pattern(32), 32);
    if (!key || !peer || !ecdsa_sign_digest(r, s, 11, digest, 32, EC_NONCE_RANDOM, key)) {
        state.SkipWithError("key layer refused sect233r1");
    } else {
        for (auto _ : state) {
            bool ok;
            if (which == SIGN)
                ok = ecdsa_sign_digest(r, s, 11, digest, 32, EC_NONCE_RANDOM, key);
            else if (which == VERIFY)
                ok = ecdsa_verify_digest(r, s, 11, digest, 32, pub);
            else
                ok = ecdh_shared_secret(out, key, reinterpret_cast<const ec_public_key*>(peer),
                                        false);
            benchmark::DoNotOptimize(ok);
        }
    }
    ec_key_free(key, 0, true);
    ec_key_free(peer, 0, true);
    b233_ops_slot.set(saved);
}

void theirs(benchmark::State& state, op which)
{
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "sect233r1");
    EVP_PKEY* peer = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "sect233r1");
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
    const uint8_t* digest = tarn_bench::pattern(32);
    uint8_t sig[80], out[32];
    size_t sig_len = sizeof sig;
    EVP_PKEY_sign_init(ctx);
    EVP_PKEY_sign(ctx, sig, &sig_len, digest, 32);
    if (which == VERIFY)
        EVP_PKEY_verify_init(ctx);
    if (which == ECDH) {
        EVP_PKEY_derive_init(ctx);
        EVP_PKEY_derive_set_peer(ctx, peer);
    }
    for (auto _ : state) {
        if (which == SIGN) {
            size_t n = sizeof sig;
            benchmark::DoNotOptimize(EVP_PKEY_sign(ctx, sig, &n, digest, 32));
        } else if (which == VERIFY) {
            benchmark::DoNotOptimize(EVP_PKEY_verify(ctx, sig, sig_len, digest, 32));
        } else {
            size_t n = sizeof out;
            benchmark::DoNotOptimize(EVP_PKEY_derive(ctx, out, &n));
        }
    }
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(key);
    EVP_PKEY_free(peer);
}

}  // namespace

int main(int argc, char** argv)
{
    const struct {
        const char* name;
        op which;
    } ops[] = {{"sign", SIGN}, {"verify", VERIFY}, {"ecdh", ECDH}};
    for (const auto& o : ops) {
        for (const tier& t : tiers)
            benchmark::RegisterBenchmark(
                (std::string("tarn/") + o.name + "/" + t.name).c_str(), ours, &t, o.which)
                ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((std::string("openssl/") + o.name).c_str(), theirs, o.which)
            ->Unit(benchmark::kMicrosecond);
    }
    return tarn_bench::run_benchmarks(argc, argv, [&](const tarn_bench::ratio_reporter& r) {
        const std::string chosen = tiers[gf233_tier_choose(*cpu_info_get())].name;
        std::printf("\nratio (tarn time / OpenSSL time), sect233r1 through the key layer:\n");
        for (const auto& o : ops) {
            const std::string base = std::string("tarn/") + o.name + "/";
            r.print_tier(o.name, base + chosen,
                         {base + "generic", base + "sse41", base + "avx", base + "avx2",
                          base + "avx512"});
            r.print_ratio(base + chosen, std::string("openssl/") + o.name, "", 0.2);
        }
    });
}
