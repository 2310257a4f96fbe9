// Ed25519 sign, verify and key derivation against libsodium
// (crypto_sign_ed25519_*) and OpenSSL EVP, at 64 B, 1 KiB and 16 KiB, on
// the back-end row this processor selects. Prints our time over each peer's.
// Signing is also measured cold (caches evicted before each call).
#include "crypto/ecx/internal.h"

#include "bench/bench_support.h"
#include "bench/eddsa_peer.h"
#include <openssl/evp.h>
#include <sodium.h>

#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>

namespace {

using tarn_bench::peer_ok;

// Times Ed25519 operations on three libraries and prints the first one's time over each of the
// other two. Apart from the expanded-key benchmark, all work from this one seed, so the libraries
// handle the same key and the same messages. The verify benchmarks first make a signature with our
// code and hand it to whichever library is timed, so a peer that rejects it ends its benchmark
// instead of yielding a figure. main sets up libsodium before anything runs, adds the cold
// variants, and finds results by name for the ratios.
const uint8_t seed[32] = {0x9d, 0x61, 0xb1, 0x9d, 0xef, 0xfd, 0x5a, 0x60, 0xba, 0x84, 0x4a,
                          0xf4, 0x92, 0xec, 0x2c, 0xc4, 0x44, 0x49, 0xc5, 0x69, 0x7b, 0x32,
                          0x69, 0x19, 0x70, 0x3b, 0xac, 0x03, 0x1c, 0xae, 0x7f, 0x60};

// The benchmark argument is the message length in bytes; the content is one repeated byte, the
// same for each library.
std::vector<uint8_t> message(benchmark::State& st) { return std::vector<uint8_t>(size_t(st.range(0)), 0x5c); }

// The public key is derived before the loop, so only the signing call is timed. cold is passed on
// to timed_loop, which lets one body serve both the warm and the cold registration.
void tarn_sign(benchmark::State& st, bool cold)
{
    auto msg = message(st);
    uint8_t pub[32], sig[64];
    ed25519_public_from_private(pub, seed);
    tarn_bench::timed_loop(st, cold, [&] {
        ed25519_sign(sig, seed, pub, msg.data(), uint32_t(msg.size()));
        benchmark::DoNotOptimize(sig);
    });
}

// The key layer's signing: the seed and the public key its handle keeps,
// derived once at load (libsodium's 64-octet key also carries it).
void tarn_sign_with_public(benchmark::State& st, bool cold)
{
    auto msg = message(st);
    uint8_t pub[32], sig[64];
    ed25519_public_from_private(pub, seed);
    tarn_bench::timed_loop(st, cold, [&] {
        ed25519_sign_with_public(sig, seed, pub, msg.data(), uint32_t(msg.size()));
        benchmark::DoNotOptimize(sig);
    });
}

// Signing with the public key kept in the key (as libsodium's 64-octet key does).
void bm_tarn_sign_expanded(benchmark::State& st)
{
    auto msg = message(st);
    // This key comes from its own 128-byte secret and not from seed, so its signatures differ from
    // those of the other benchmarks; only the times are compared.
    uint8_t secret[128] = {1}, expanded[96], pub[32], sig[64];
    // Expansion happens once, outside the loop, and leaves signing needing nothing but expanded
    // and the message.
    ed25519_expanded_from_bytes(pub, expanded, secret);
    for (auto _ : st) {
        ed25519_sign_expanded(sig, expanded, msg.data(), uint32_t(msg.size()));
        benchmark::DoNotOptimize(sig);
    }
}

void sodium_sign(benchmark::State& st, bool cold)
{
    auto msg = message(st);
    uint8_t pk[32], sk[64], sig[64];
    // If the key pair can't be made, the loop is never entered and sk is not used.
    if (peer_ok(st, crypto_sign_ed25519_seed_keypair(pk, sk, seed) == 0, "crypto_sign_ed25519_seed_keypair"))
        tarn_bench::timed_loop(st, cold, [&] {
            // The null argument is the optional signature length, which libsodium lets callers
            // leave out because a detached Ed25519 signature is 64 bytes.
            if (!peer_ok(st, crypto_sign_ed25519_detached(sig, nullptr, msg.data(), msg.size(), sk) == 0,
                         "crypto_sign_ed25519_detached"))
                return false;
            benchmark::DoNotOptimize(sig);
            return true;
        });
}

// Makes a new key object on each call, which the caller owns; null means OpenSSL could not build
// it.
EVP_PKEY* openssl_key() { return EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed, 32); }

void openssl_sign(benchmark::State& st, bool cold)
{
    tarn_bench::openssl_eddsa_sign<64>(st, cold, openssl_key(), message(st));
}

// Prepares the input of the verify benchmarks: derives the public key from seed and signs msg,
// filling both output arrays. It runs before the timed loops.
void sign_once(const std::vector<uint8_t>& msg, uint8_t pub[32], uint8_t sig[64])
{
    ed25519_public_from_private(pub, seed);
    ed25519_sign(sig, seed, pub, msg.data(), uint32_t(msg.size()));
}

void bm_tarn_verify(benchmark::State& st)
{
    auto msg = message(st);
    uint8_t pub[32], sig[64];
    sign_once(msg, pub, sig);
    for (auto _ : st)
        benchmark::DoNotOptimize(ed25519_verify(sig, pub, msg.data(), uint32_t(msg.size())));
}

void bm_tarn_verify_plain(benchmark::State& st)
{
    auto msg = message(st);
    uint8_t pub[32], sig[64];
    sign_once(msg, pub, sig);
    // The hash row is looked up once here and passed to the core directly, so the lookup is not
    // part of the measured time.
    hash_ops row;
    hash_get_ops(&row, HASH_SHA512);
    for (auto _ : st)
        benchmark::DoNotOptimize(ed25519_verify_core(&row, sig, pub, msg.data(), uint32_t(msg.size()),
                                                     ED25519_VERIFY_PLAIN_ONLY));
}

void bm_sodium_verify(benchmark::State& st)
{
    auto msg = message(st);
    uint8_t pub[32], sig[64];
    sign_once(msg, pub, sig);
    for (auto _ : st)  // 0 only for a valid signature
        if (!peer_ok(st, crypto_sign_ed25519_verify_detached(sig, msg.data(), msg.size(), pub) == 0,
                     "crypto_sign_ed25519_verify_detached"))
            break;
}

void bm_openssl_verify(benchmark::State& st)
{
    auto msg = message(st);
    uint8_t pub[32], sig[64];
    sign_once(msg, pub, sig);
    EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, pub, 32);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // The checks run left to right and stop at the first failure, so the loop starts only with
    // both objects present. The frees below are reached either way, and both accept null.
    if (peer_ok(st, key != nullptr, "EVP_PKEY_new_raw_public_key") && peer_ok(st, ctx != nullptr, "EVP_MD_CTX_new"))
        for (auto _ : st) {
            // EVP_DigestVerify returns 1 only for a valid signature.
            if (!peer_ok(st, EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1, "EVP_DigestVerifyInit") ||
                !peer_ok(st, EVP_DigestVerify(ctx, sig, 64, msg.data(), msg.size()) == 1, "EVP_DigestVerify"))
                break;
        }
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
}

void bm_tarn_keygen(benchmark::State& st)
{
    uint8_t pub[32];
    for (auto _ : st) {
        ed25519_public_from_private(pub, seed);
        benchmark::DoNotOptimize(pub);
    }
}

// Besides the public key, this call fills the 64-byte secret key, which holds the seed followed by
// the public key.
void bm_sodium_keygen(benchmark::State& st)
{
    uint8_t pk[32], sk[64];
    for (auto _ : st) {
        if (!peer_ok(st, crypto_sign_ed25519_seed_keypair(pk, sk, seed) == 0, "crypto_sign_ed25519_seed_keypair"))
            break;
        benchmark::DoNotOptimize(pk);
    }
}

void bm_openssl_keygen(benchmark::State& st)
{
    uint8_t pub[32];
    for (auto _ : st) {
        // The key is built inside the loop because making it from the seed is part of the work
        // being measured.
        EVP_PKEY* key = openssl_key();
        // len goes in as the capacity and comes out as the number of bytes written, which has to
        // be 32.
        size_t len = sizeof pub;
        const bool ok = peer_ok(st, key != nullptr, "EVP_PKEY_new_raw_private_key") &&
                        peer_ok(st, EVP_PKEY_get_raw_public_key(key, pub, &len) == 1 && len == sizeof pub,
                                "EVP_PKEY_get_raw_public_key");
        benchmark::DoNotOptimize(pub);
        // Freed before ok is tested, so a failing pass releases its key too.
        EVP_PKEY_free(key);
        if (!ok)
            break;
    }
}

// Starts with an arrow and has no semicolon, so it can follow a registration and chain onto the
// pointer that returns. Each Arg adds its value to the benchmark's name, such as /1024.
#define SIZES ->Arg(64)->Arg(1024)->Arg(16384)
BENCHMARK_CAPTURE(tarn_sign, warm, false)->Name("bm_tarn_sign") SIZES;
BENCHMARK_CAPTURE(tarn_sign_with_public, warm, false)->Name("bm_tarn_sign_with_public") SIZES;
BENCHMARK(bm_tarn_sign_expanded) SIZES;
BENCHMARK_CAPTURE(sodium_sign, warm, false)->Name("bm_sodium_sign") SIZES;
BENCHMARK_CAPTURE(openssl_sign, warm, false)->Name("bm_openssl_sign") SIZES;
BENCHMARK(bm_tarn_verify) SIZES;
BENCHMARK(bm_tarn_verify_plain) SIZES;
BENCHMARK(bm_sodium_verify) SIZES;
BENCHMARK(bm_openssl_verify) SIZES;
BENCHMARK(bm_tarn_keygen);
BENCHMARK(bm_sodium_keygen);
BENCHMARK(bm_openssl_keygen);

const char* row_name(const curve_backend_table* row)
{
    return row == &curve25519_backend_mulx ? "mulx" : row == &curve25519_backend_sse2 ? "sse2" : "generic";
}

}  // namespace

int main(int argc, char** argv)
{
    // A negative result is the only failure; libsodium returns 1 when it was already initialised.
    if (sodium_init() < 0)
        return 1;
    printf("Curve25519 row: %s\n", row_name(curve25519_backend()));
    // Signing 64 B cold: caches evicted before each call on every side.
    const struct {
        const char* name;
        void (*fn)(benchmark::State&, bool);
    } cold_rows[] = {{"bm_tarn_sign_cold", tarn_sign},
                     {"bm_tarn_sign_with_public_cold", tarn_sign_with_public},
                     {"bm_sodium_sign_cold", sodium_sign},
                     {"bm_openssl_sign_cold", openssl_sign}};
    // The trailing true becomes the cold parameter of each function.
    for (const auto& c : cold_rows)
        tarn_bench::cold(benchmark::RegisterBenchmark(c.name, c.fn, true))->Arg(64);
    return tarn_bench::run_benchmarks(argc, argv, [](const tarn_bench::ratio_reporter& r) {
        for (const char* size : {"64", "1024", "16384"}) {
            std::string s = std::string("/") + size;
            for (const char* op : {"sign", "sign_with_public", "sign_expanded", "verify",
                                   "verify_plain"}) {
                std::string ours = std::string("bm_tarn_") + op + s;
                // Variants share the peers' plain benchmark as their baseline: anything starting
                // with "sign" maps to "sign", the rest to "verify". So sign_expanded at 1024 is
                // bm_tarn_sign_expanded/1024 over bm_sodium_sign/1024 and bm_openssl_sign/1024.
                std::string base = std::string(op).rfind("sign", 0) == 0 ? "sign" : "verify";
                r.print_ratio(ours, "bm_sodium_" + base + s, size);
                r.print_ratio(ours, "bm_openssl_" + base + s, size);
            }
        }
        for (const char* op : {"sign", "sign_with_public"}) {
            const std::string ours = std::string("bm_tarn_") + op + "_cold/64";
            r.print_ratio(ours, "bm_sodium_sign_cold/64", "64 cold", 0.8);
            r.print_ratio(ours, "bm_openssl_sign_cold/64", "64 cold", 0.8);
        }
        // Key derivation takes no size argument, so these names carry no suffix.
        r.print_ratio("bm_tarn_keygen", "bm_sodium_keygen", "");
        r.print_ratio("bm_tarn_keygen", "bm_openssl_keygen", "");
    });
}
