// X25519 shared secret and public-key generation against libsodium
// (crypto_scalarmult_curve25519, _base) and OpenSSL EVP (EVP_PKEY_derive with
// its context set up once; the public key of a raw private key), and X448
// against OpenSSL, on the back-end rows this processor selects, and on each
// row for the ladders. Prints our time over each peer's. The sizes are fixed
// (32 and 56 octets).
#include "crypto/ecx/curve448_internal.h"
#include "crypto/ecx/internal.h"

#include "bench/bench_support.h"
#include <openssl/evp.h>
#include <sodium.h>

#include <stdio.h>
#include <string.h>
#include <string>

namespace {

using tarn_bench::peer_ok;

// Our code, libsodium and OpenSSL get these same two inputs, so a ratio compares equal work. The
// X25519 public-key benchmarks use priv alone.
const uint8_t priv[32] = {0x77, 0x07, 0x6d, 0x0a, 0x73, 0x18, 0xa5, 0x7d, 0x3c, 0x16, 0xc1,
                          0x72, 0x51, 0xb2, 0x66, 0x45, 0xdf, 0x4c, 0x2f, 0x87, 0xeb, 0xc0,
                          0x99, 0x2a, 0xb1, 0x77, 0xfb, 0xa5, 0x1d, 0xb9, 0x2c, 0x2a};
const uint8_t peer[32] = {0xde, 0x9e, 0xdb, 0x7d, 0x7b, 0x7d, 0xc1, 0xb4, 0xd3, 0x5b, 0x61,
                          0xc2, 0xec, 0xe4, 0x35, 0x37, 0x3f, 0x83, 0x43, 0xc8, 0x5b, 0x78,
                          0x67, 0x4d, 0xad, 0xfc, 0x7e, 0x14, 0x6f, 0x88, 0x2b, 0x4f};

// Runs on the row the processor selected, which holds only as long as bm_tarn_shared_row puts the
// slot back after forcing another one.
void bm_tarn_shared(benchmark::State& st)
{
    uint8_t out[32];
    for (auto _ : st) {
        x25519_shared_secret(out, priv, peer);
        benchmark::DoNotOptimize(out);
    }
}

// The shared secret on one forced row.
void bm_tarn_shared_row(benchmark::State& st, const curve_backend_table* row)
{
    // The slot is shared by the whole process, so the row found here is kept for the end of the
    // function. Setting the slot before the loop keeps the switch out of the measured time.
    const curve_backend_table* saved = curve25519_backend_slot.get();
    curve25519_backend_slot.set(row);
    uint8_t out[32];
    for (auto _ : st) {
        x25519_shared_secret(out, priv, peer);
        benchmark::DoNotOptimize(out);
    }
    // run_benchmarks interleaves repetitions in random order, so bm_tarn_shared may well run next.
    // Without this line it would be timed on the forced row and its ratios would describe the
    // wrong code. Nothing between the two set() calls may return early.
    curve25519_backend_slot.set(saved);
}

void bm_sodium_shared(benchmark::State& st)
{
    uint8_t out[32];
    for (auto _ : st) {
        // The return value is checked inside the loop because a failed call must not count as a
        // fast one: peer_ok marks the run as errored, and print_ratio then reports that there is
        // no ratio.
        if (!peer_ok(st, crypto_scalarmult_curve25519(out, priv, peer) == 0, "crypto_scalarmult_curve25519"))
            break;
        benchmark::DoNotOptimize(out);
    }
}

// OpenSSL's shared secret of N bytes for the key type `type`.
template <size_t N>
void openssl_shared(benchmark::State& st, int type, const uint8_t* private_key, const uint8_t* peer_key)
{
    // N has to be the raw key length of the type, 32 for X25519 and 56 for X448, because OpenSSL
    // refuses any other length and returns null.
    EVP_PKEY* key = EVP_PKEY_new_raw_private_key(type, nullptr, private_key, N);
    EVP_PKEY* other = EVP_PKEY_new_raw_public_key(type, nullptr, peer_key, N);
    // With no key there is nothing to build a context on, so ctx stays null. The chain below tests
    // key first and so names the call that really failed.
    EVP_PKEY_CTX* ctx = key ? EVP_PKEY_CTX_new(key, nullptr) : nullptr;
    uint8_t out[N];
    // Each step needs the one before it, and && stops at the first failure, so peer_ok names that
    // call and the loop is never entered. All of this setup runs before the loop, which leaves
    // only the derivation in the measured time.
    if (peer_ok(st, key != nullptr, "EVP_PKEY_new_raw_private_key") &&
        peer_ok(st, other != nullptr, "EVP_PKEY_new_raw_public_key") &&
        peer_ok(st, ctx != nullptr, "EVP_PKEY_CTX_new") &&
        peer_ok(st, EVP_PKEY_derive_init(ctx) == 1, "EVP_PKEY_derive_init") &&
        peer_ok(st, EVP_PKEY_derive_set_peer(ctx, other) == 1, "EVP_PKEY_derive_set_peer"))
        for (auto _ : st) {
            // EVP_PKEY_derive reads len as the room in out and overwrites it with the length of
            // the secret, so it is set afresh for each call and then compared with N.
            size_t len = sizeof out;
            if (!peer_ok(st, EVP_PKEY_derive(ctx, out, &len) == 1 && len == sizeof out, "EVP_PKEY_derive"))
                break;
            benchmark::DoNotOptimize(out);
        }
    // Reached on success and on every failure alike. These functions accept null, so a setup that
    // stopped halfway needs no separate path.
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(other);
    EVP_PKEY_free(key);
}

void bm_openssl_shared(benchmark::State& st) { openssl_shared<32>(st, EVP_PKEY_X25519, priv, peer); }

void bm_tarn_public(benchmark::State& st)
{
    uint8_t pub[32];
    for (auto _ : st) {
        x25519_public_from_private(pub, priv);
        benchmark::DoNotOptimize(pub);
    }
}

void bm_sodium_public(benchmark::State& st)
{
    uint8_t pub[32];
    for (auto _ : st) {
        if (!peer_ok(st, crypto_scalarmult_curve25519_base(pub, priv) == 0, "crypto_scalarmult_curve25519_base"))
            break;
        benchmark::DoNotOptimize(pub);
    }
}

// Unlike the shared secret, nothing can be set up once here: a key object kept between iterations
// would already hold its public key. Creating and freeing the object is therefore part of
// OpenSSL's time.
void bm_openssl_public(benchmark::State& st)
{
    uint8_t pub[32];
    for (auto _ : st) {
        EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, priv, 32);
        size_t len = sizeof pub;
        // A null key stops the chain before it is read. The result is kept in ok rather than
        // breaking at once, so that the key of a failed iteration is still freed below.
        const bool ok = peer_ok(st, key != nullptr, "EVP_PKEY_new_raw_private_key") &&
                        peer_ok(st, EVP_PKEY_get_raw_public_key(key, pub, &len) == 1 && len == sizeof pub,
                                "EVP_PKEY_get_raw_public_key");
        benchmark::DoNotOptimize(pub);
        EVP_PKEY_free(key);
        if (!ok)
            break;
    }
}

const uint8_t priv448[56] = {0x9a, 0x8f, 0x49, 0x25, 0xd1, 0x51, 0x9f, 0x57, 0x75, 0xcf, 0x46, 0xb0,
                              0x4b, 0x58, 0x00, 0xd4, 0xee, 0x9e, 0xe8, 0xba, 0xe8, 0xbc, 0x55, 0x65,
                              0xd4, 0x98, 0xc2, 0x8d, 0xd9, 0xc9, 0xba, 0xf5, 0x74, 0xa9, 0x41, 0x97,
                              0x44, 0x89, 0x73, 0x91, 0x00, 0x63, 0x82, 0xa6, 0xf1, 0x27, 0xab, 0x1d,
                              0x9a, 0xc2, 0xd8, 0xc0, 0xa5, 0x98, 0x72, 0x6b};
// Filled by main with the public key of priv448 before any benchmark runs, so the X448 secret is
// computed between a key and itself. Both libraries read the same bytes.
uint8_t peer448[56];

void bm_tarn_shared448(benchmark::State& st)
{
    uint8_t out[56];
    for (auto _ : st) {
        x448_shared_secret(out, priv448, peer448);
        benchmark::DoNotOptimize(out);
    }
}

void bm_openssl_shared448(benchmark::State& st) { openssl_shared<56>(st, EVP_PKEY_X448, priv448, peer448); }

void bm_tarn_public448(benchmark::State& st)
{
    uint8_t pub[56];
    for (auto _ : st) {
        x448_public_from_private(pub, priv448);
        benchmark::DoNotOptimize(pub);
    }
}

void bm_openssl_public448(benchmark::State& st)
{
    uint8_t pub[56];
    for (auto _ : st) {
        EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_X448, nullptr, priv448, 56);
        size_t len = sizeof pub;
        const bool ok = peer_ok(st, key != nullptr, "EVP_PKEY_new_raw_private_key") &&
                        peer_ok(st, EVP_PKEY_get_raw_public_key(key, pub, &len) == 1 && len == sizeof pub,
                                "EVP_PKEY_get_raw_public_key");
        benchmark::DoNotOptimize(pub);
        EVP_PKEY_free(key);
        if (!ok)
            break;
    }
}

// BENCHMARK registers each function under its own name, and main looks the timings up by those
// strings. After a rename on one side only, find() returns null and print_ratio prints nothing,
// without any error.
BENCHMARK(bm_tarn_shared);
BENCHMARK(bm_sodium_shared);
BENCHMARK(bm_openssl_shared);
BENCHMARK(bm_tarn_public);
BENCHMARK(bm_sodium_public);
BENCHMARK(bm_openssl_public);
BENCHMARK(bm_tarn_shared448);
BENCHMARK(bm_openssl_shared448);
BENCHMARK(bm_tarn_public448);
BENCHMARK(bm_openssl_public448);

const char* row_name(const curve_backend_table* row)
{
    // Rows are recognised by address, and whatever is neither mulx nor sse2 is called generic, so
    // a new row needs its own case here.
    return row == &curve25519_backend_mulx ? "mulx" : row == &curve25519_backend_sse2 ? "sse2" : "generic";
}

}  // namespace

int main(int argc, char** argv)
{
    // sodium_init returns 1 when the library is already initialised, so only a negative result is
    // a failure.
    if (sodium_init() < 0)
        return 1;
    const curve_backend_table* chosen = curve25519_backend();
    printf("Curve25519 row: %s\n", row_name(chosen));
    const curve448_backend_table* chosen448 = curve448_backend();
    printf("Curve448 row: %s\n", chosen448 == &curve448_backend_mulx  ? "mulx"
                                  : chosen448 == &curve448_backend_x64 ? "x64"
                                  : chosen448 == &curve448_backend_sse2 ? "sse2"
                                                                        : "generic");
    // Has to come before run_benchmarks, since both X448 shared-secret benchmarks read peer448.
    x448_public_from_private(peer448, priv448);
    // The mulx row is registered only when it is the selected one, as its instructions may be
    // absent on this processor. If sse2 was selected, the list is bm_tarn_shared_row/generic and
    // bm_tarn_shared_row/sse2. These timings appear in the console table but enter no ratio below.
    for (const curve_backend_table* row :
         {&curve25519_backend_generic, &curve25519_backend_sse2, &curve25519_backend_mulx})
        if (row != &curve25519_backend_mulx || row == chosen)
            benchmark::RegisterBenchmark((std::string("bm_tarn_shared_row/") + row_name(row)).c_str(),
                                         bm_tarn_shared_row, row);
    // The lambda runs after the last benchmark. A ratio is our time over the peer's: 30 us against
    // 40 us prints 0.75, while 44 us against 40 us prints 1.10 and, with a target of 1.0, MISSED.
    // A missed target does not change the exit code, which is 0 either way.
    return tarn_bench::run_benchmarks(argc, argv, [](const tarn_bench::ratio_reporter& r) {
        r.print_ratio("bm_tarn_shared", "bm_sodium_shared", "(shared secret)", 1.0);
        r.print_ratio("bm_tarn_shared", "bm_openssl_shared", "(shared secret)");
        r.print_ratio("bm_tarn_public", "bm_sodium_public", "(public key)", 1.0);
        r.print_ratio("bm_tarn_public", "bm_openssl_public", "(public key)");
        r.print_ratio("bm_tarn_shared448", "bm_openssl_shared448", "(X448 shared secret)", 1.0);
        r.print_ratio("bm_tarn_public448", "bm_openssl_public448", "(X448 public key)", 1.0);
    });
}
