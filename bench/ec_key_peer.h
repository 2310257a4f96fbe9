// ECDSA sign (random nonce), verify, ECDH and key generation through the
// key layer, and the same on OpenSSL's EVP for a named curve, keys and
// contexts set up once outside the timed loop. Cold runs evict the caches
// before every timed call on both sides.
#pragma once

#include "bench/bench_support.h"
#include "crypto/asn1/asn1.h"
#include "crypto/pkey/ec/internal.h"
#include "crypto/runtime/cpu.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstring>

namespace tarn_bench {

enum key_op { KEY_SIGN, KEY_VERIFY, KEY_ECDH, KEY_KEYGEN };

// Our side on a key pair (key signs and derives with peer's public point);
// SHA-256-sized digests. key and peer stay the caller's. cold: each call
// after evicting the caches (see timed_loop).
inline void key_layer_run(benchmark::State& state, const ec_private_key* key,
                          const ec_private_key* peer, key_op which, const char* curve,
                          bool cold = false)
{
    const auto* pub = reinterpret_cast<const ec_public_key*>(key);
    uint8_t digest[32], r[EC_MAX_BYTES], s[EC_MAX_BYTES], out[EC_MAX_BYTES];
    std::memcpy(digest, pattern(32), 32);
    if (!key || !peer || !ecdsa_sign_digest(r, s, 11, digest, 32, DSS_NONCE_RANDOM, key)) {
        state.SkipWithError((std::string("key layer refused ") + curve).c_str());
        return;
    }
    timed_loop(state, cold, [&] {
        bool ok;
        if (which == KEY_KEYGEN) {
            ec_private_key* fresh = ec_generate(key->curve, nullptr, 0, 0);
            ok = fresh != nullptr;
            ec_key_free(fresh, 0, true);
        } else if (which == KEY_SIGN)
            ok = ecdsa_sign_digest(r, s, 11, digest, 32, DSS_NONCE_RANDOM, key);
        else if (which == KEY_VERIFY)
            ok = ecdsa_verify_digest(r, s, 11, digest, 32, pub);
        else
            ok = ecdh_shared_secret(out, key, reinterpret_cast<const ec_public_key*>(peer), false);
        benchmark::DoNotOptimize(ok);
    });
}

// A private key on the curve oid_id whose d is `bytes` bytes of `fill`,
// the top one zero when top_zero (to stay below the order).
inline ec_private_key* filled_key(uint32_t oid_id, uint32_t bytes, uint8_t fill, bool top_zero)
{
    const oid_entry* oid = oid_entry_by_id(oid_id);
    uint8_t d[EC_MAX_BYTES];
    std::memset(d, fill, bytes);
    if (top_zero)
        d[0] = 0;
    ec_private_components c{oid->contents, nullptr, oid->length, 0, d, bytes};
    return ec_private_from_bytes(&c, false, 0);
}

// key_layer_run on two filled keys (0x35 signs, 0x47 is the peer) with
// the curve's dispatch slot held at `table` for the run.
template <class T>
inline void key_layer_forced(benchmark::State& state, dispatch_slot<T>& slot, T* table,
                             uint32_t oid_id, uint32_t bytes, key_op which, const char* curve,
                             bool cold = false)
{
    T* saved = slot.get();
    slot.set(table);
    ec_private_key* key = filled_key(oid_id, bytes, 0x35, true);
    ec_private_key* peer = filled_key(oid_id, bytes, 0x47, true);
    key_layer_run(state, key, peer, which, curve, cold);
    ec_key_free(key, 0, true);
    ec_key_free(peer, 0, true);
    slot.set(saved);
}

// OpenSSL's EVP on the named curve, warm or cold as key_layer_run; every
// call checked.
inline void evp_ec_run(benchmark::State& state, const char* curve, key_op which, bool cold = false)
{
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", curve);
    EVP_PKEY* peer = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", curve);
    EVP_PKEY_CTX* ctx = which == KEY_KEYGEN ? EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr)
                      : key                 ? EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr)
                                            : nullptr;
    const uint8_t* digest = pattern(32);
    uint8_t sig[160], out[EC_MAX_BYTES];
    size_t sig_len = sizeof sig;
    bool set_up = peer_ok(state, key && peer, "EVP_PKEY_Q_keygen") &&
                  peer_ok(state, ctx != nullptr, "EVP_PKEY_CTX_new");
    if (set_up && which == KEY_KEYGEN)
        set_up = peer_ok(state, EVP_PKEY_keygen_init(ctx) == 1, "EVP_PKEY_keygen_init") &&
                 peer_ok(state, EVP_PKEY_CTX_set_group_name(ctx, curve) == 1, "EVP_PKEY_CTX_set_group_name");
    if (set_up && (which == KEY_SIGN || which == KEY_VERIFY))
        set_up = peer_ok(state, EVP_PKEY_sign_init(ctx) == 1, "EVP_PKEY_sign_init") &&
                 peer_ok(state, EVP_PKEY_sign(ctx, sig, &sig_len, digest, 32) == 1, "EVP_PKEY_sign");
    if (set_up && which == KEY_VERIFY)
        set_up = peer_ok(state, EVP_PKEY_verify_init(ctx) == 1, "EVP_PKEY_verify_init");
    if (set_up && which == KEY_ECDH)
        set_up = peer_ok(state, EVP_PKEY_derive_init(ctx) == 1, "EVP_PKEY_derive_init") &&
                 peer_ok(state, EVP_PKEY_derive_set_peer(ctx, peer) == 1, "EVP_PKEY_derive_set_peer");
    if (set_up)
        timed_loop(state, cold, [&] {
            if (which == KEY_KEYGEN) {
                EVP_PKEY* fresh = nullptr;
                const bool ok = EVP_PKEY_keygen(ctx, &fresh) == 1;
                EVP_PKEY_free(fresh);
                return peer_ok(state, ok, "EVP_PKEY_keygen");
            }
            if (which == KEY_SIGN) {
                size_t n = sizeof sig;
                return peer_ok(state, EVP_PKEY_sign(ctx, sig, &n, digest, 32) == 1, "EVP_PKEY_sign");
            }
            if (which == KEY_VERIFY)  // 1 only for a valid signature
                return peer_ok(state, EVP_PKEY_verify(ctx, sig, sig_len, digest, 32) == 1, "EVP_PKEY_verify");
            size_t n = sizeof out;
            return peer_ok(state, EVP_PKEY_derive(ctx, out, &n) == 1, "EVP_PKEY_derive");
        });
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(key);
    EVP_PKEY_free(peer);
}

// Registers "tarn/sign/cold" (key_layer_forced with the slot held at table)
// and "openssl/sign/cold" (evp_ec_run on openssl_curve): signing with the
// caches evicted before each call on both sides.
template <class T>
inline void register_cold_sign(dispatch_slot<T>& slot, T* table, uint32_t oid_id, uint32_t bytes,
                               const char* openssl_curve)
{
    cold(benchmark::RegisterBenchmark("tarn/sign/cold", [&slot, table, oid_id, bytes,
                                                         openssl_curve](benchmark::State& st) {
        key_layer_forced(st, slot, table, oid_id, bytes, KEY_SIGN, openssl_curve, true);
    }))->Unit(benchmark::kMicrosecond);
    cold(benchmark::RegisterBenchmark("openssl/sign/cold", [openssl_curve](benchmark::State& st) {
        evp_ec_run(st, openssl_curve, KEY_SIGN, true);
    }))->Unit(benchmark::kMicrosecond);
}

}  // namespace tarn_bench
