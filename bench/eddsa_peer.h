// OpenSSL's EdDSA signing as the peer of Ed25519 and Ed448: the key and one
// digest context set up outside the timed loop, each signature through
// EVP_DigestSignInit and EVP_DigestSign, every call checked.
#pragma once

#include "bench/bench_support.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarn_bench {

// Signs msg with key (null when its making failed; freed here); sig_len is
// the signature's length, which every signature must have.
template <size_t sig_len>
void openssl_eddsa_sign(benchmark::State& st, bool cold, EVP_PKEY* key, const std::vector<uint8_t>& msg)
{
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    uint8_t sig[sig_len];
    if (peer_ok(st, key != nullptr, "EVP_PKEY_new_raw_private_key") && peer_ok(st, ctx != nullptr, "EVP_MD_CTX_new"))
        timed_loop(st, cold, [&] {
            size_t len = sizeof sig;
            if (!peer_ok(st, EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key) == 1, "EVP_DigestSignInit") ||
                !peer_ok(st, EVP_DigestSign(ctx, sig, &len, msg.data(), msg.size()) == 1 && len == sizeof sig,
                         "EVP_DigestSign"))
                return false;
            benchmark::DoNotOptimize(sig);
            return true;
        });
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
}

}  // namespace tarn_bench
