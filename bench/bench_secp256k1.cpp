// secp256k1 through the key layer (ECDSA sign with a random nonce, verify,
// ECDH) against OpenSSL's EVP on secp256k1, contexts reused on both sides.
#include "bench/bench_support.h"
#include "crypto/asn1/asn1.h"
#include "crypto/ec/secp256k1/internal.h"
#include "crypto/pkey/ec_internal.h"

#include <openssl/evp.h>

#include <cstring>
#include <string>

namespace {

enum op { SIGN, VERIFY, ECDH };

ec_private_key* our_key(uint8_t fill)
{
    const oid_entry* oid = oid_entry_by_id(OID_SECP256K1);
    uint8_t d[32];
    std::memset(d, fill, sizeof d);
    ec_private_components c{oid->contents, nullptr, oid->length, 0, d, 32};
    return ec_private_from_bytes(&c, false, 0);
}

void ours(benchmark::State& state, const fixed_curve_ops* ops, op which)
{
    if (ops == &secp256k1_ops_sse2 && !cpu_has(*cpu_info_get(), CPU_SSE2)) {
        state.SkipWithError("no SSE2");
        return;
    }
    const fixed_curve_ops* saved = secp256k1_ops_slot.get();
    secp256k1_ops_slot.set(ops);
    ec_private_key* key = our_key(0x35);
    ec_private_key* peer = our_key(0x47);
    const auto* pub = reinterpret_cast<const ec_public_key*>(key);
    uint8_t digest[32], r[32], s[32], out[32];
    std::memcpy(digest, tarn_bench::pattern(32), 32);
    if (!key || !peer || !ecdsa_sign_digest(r, s, 11, digest, 32, EC_NONCE_RANDOM, key)) {
        state.SkipWithError("key layer refused secp256k1");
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
    secp256k1_ops_slot.set(saved);
}

void theirs(benchmark::State& state, op which)
{
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "secp256k1");
    EVP_PKEY* peer = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "secp256k1");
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
        benchmark::RegisterBenchmark((std::string("tarn/") + o.name + "/generic").c_str(), ours,
                                     &secp256k1_ops_generic, o.which)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((std::string("tarn/") + o.name + "/sse2").c_str(), ours,
                                     &secp256k1_ops_sse2, o.which)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((std::string("tarn/") + o.name + "/x64").c_str(), ours,
                                     &secp256k1_ops_x64, o.which)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((std::string("openssl/") + o.name).c_str(), theirs, o.which)
            ->Unit(benchmark::kMicrosecond);
    }
    return tarn_bench::run_benchmarks(argc, argv, [&](const tarn_bench::ratio_reporter& r) {
        const fixed_curve_ops* chosen = secp256k1_ops_choose(*cpu_info_get());
        const std::string tier = chosen == &secp256k1_ops_x64    ? "x64"
                                 : chosen == &secp256k1_ops_sse2 ? "sse2"
                                                                 : "generic";
        std::printf("\nratio (tarn time / OpenSSL time), secp256k1 through the key layer:\n");
        for (const auto& o : ops) {
            const std::string base = std::string("tarn/") + o.name + "/";
            r.print_tier(o.name, base + tier, {base + "generic", base + "sse2", base + "x64"});
            r.print_ratio(base + tier, std::string("openssl/") + o.name, "",
                          o.which == ECDH ? 0 : 0.4);
        }
    });
}
