// Hashes and HMAC against OpenSSL's libcrypto; prints our time over theirs.
#include "crypto/hash/hash.h"
#include "crypto/hash/internal.h"

#include "bench/bench_support.h"
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr size_t big = 16384;
constexpr size_t small = 64;
std::vector<uint8_t> data(big, 0x5a);

template <void (*Digest)(uint8_t*, const void*, uint32_t) noexcept>
void ours(benchmark::State& state)
{
    uint8_t out[64];
    for (auto _ : state) {
        Digest(out, data.data(), uint32_t(big));
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * big));
}

void theirs(benchmark::State& state, const EVP_MD* md)
{
    uint8_t out[64];
    unsigned len = 0;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    for (auto _ : state) {
        EVP_DigestInit_ex(ctx, md, nullptr);
        EVP_DigestUpdate(ctx, data.data(), big);
        EVP_DigestFinal_ex(ctx, out, &len);
        benchmark::DoNotOptimize(out);
    }
    EVP_MD_CTX_free(ctx);
    state.SetBytesProcessed(int64_t(state.iterations() * big));
}

void ours_hmac(benchmark::State& state)
{
    uint8_t out[32];
    for (auto _ : state) {
        sha256_hmac(out, "0123456789abcdef0123456789abcdef", 32, data.data(), small);
        benchmark::DoNotOptimize(out);
    }
}

// Keyed afresh per message, as the one-shot HMAC does.
void theirs_hmac(benchmark::State& state)
{
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
    char digest[] = "SHA256";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                           OSSL_PARAM_construct_end()};
    uint8_t out[32];
    size_t len = 0;
    for (auto _ : state) {
        EVP_MAC_init(ctx, reinterpret_cast<const uint8_t*>("0123456789abcdef0123456789abcdef"), 32,
                     params);
        EVP_MAC_update(ctx, data.data(), small);
        EVP_MAC_final(ctx, out, &len, sizeof out);
        benchmark::DoNotOptimize(out);
    }
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
}

// The SHA-512 block function the slot dispatches to on this machine.
const char* sha512_tier()
{
    uint8_t out[64];
    sha512_digest(out, data.data(), 128);  // resolves the slot
    sha512_compress_fn* fn = sha512_compress_slot.get();
    return fn == sha512_compress_avx2   ? "avx2"
           : fn == sha512_compress_sse2 ? "sse2"
                                        : "generic";
}

}  // namespace

int main(int argc, char** argv)
{
    const struct {
        const char* name;
        void (*fn)(benchmark::State&);
        const EVP_MD* md;
        double bound;
    } pairs[] = {
        {"SHA-256/16KiB", ours<sha256_digest>, EVP_sha256(), 1.10},
        {"SHA-1/16KiB", ours<sha1_digest>, EVP_sha1(), 1.10},
        {"SHA-512/16KiB", ours<sha512_digest>, EVP_sha512(), 1.15},
        {"MD5/16KiB", ours<md5_digest>, EVP_md5(), 1.25},
        {"RIPEMD-160/16KiB", ours<ripemd160_digest>, EVP_ripemd160(), 1.25},
    };
    for (const auto& p : pairs) {
        benchmark::RegisterBenchmark((std::string("tarn/") + p.name).c_str(), p.fn);
        benchmark::RegisterBenchmark((std::string("openssl/") + p.name).c_str(), theirs, p.md);
    }
    benchmark::RegisterBenchmark("tarn/HMAC-SHA-256/64B", ours_hmac);
    benchmark::RegisterBenchmark("openssl/HMAC-SHA-256/64B", theirs_hmac);

    return tarn_bench::run_benchmarks(argc, argv, [&](const tarn_bench::ratio_reporter& r) {
        std::printf("\nratio (tarn time / OpenSSL time):\n");
        auto show = [&](const std::string& name, double bound) {
            auto a = r.times.find("tarn/" + name), b = r.times.find("openssl/" + name);
            if (a == r.times.end() || b == r.times.end())
                return;
            std::printf("  %-20s typical %.3f fastest %.3f (target <= %.2f)\n", name.c_str(),
                        a->second.typical / b->second.typical, a->second.fastest / b->second.fastest,
                        bound);
        };
        for (const auto& p : pairs)
            show(p.name, p.bound);
        show("HMAC-SHA-256/64B", 1.20);
        std::printf("SHA-512 block function: %s\n", sha512_tier());
    });
}
