// Ed448 sign, verify and key derivation against OpenSSL EVP (contexts and
// keys made once), at 64 B, 1 KiB and 16 KiB, on the Curve448 row this
// processor selects (and the sign and verify of each row). Prints our time
// over OpenSSL's. Signing is also measured cold (caches evicted before
// each call).
#include "crypto/ecx/curve448_internal.h"

#include "bench/bench_support.h"
#include "bench/eddsa_peer.h"
#include <openssl/evp.h>

#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>

namespace {

using tarn_bench::peer_ok;

// Times Ed448 on our code and on OpenSSL, and also compares our own arithmetic rows with each
// other. The row in use is global state: a benchmark that wants a particular one swaps it in
// through row_scope, and the scope's end puts the former row back, so the benchmarks that follow
// are not affected. Both sides derive their key from this seed, except the expanded-key benchmark,
// and OpenSSL verifies signatures made by our code. The report in main pairs results by name, with
// the 64-byte OpenSSL figure as the baseline for each row.
const uint8_t seed[57] = {0x6c, 0x82, 0xa5, 0x62, 0xcb, 0x80, 0x8d, 0x10, 0xd6, 0x32, 0xbe, 0x89,
                          0xc8, 0x51, 0x3e, 0xbf, 0x6c, 0x92, 0x9f, 0x34, 0xdd, 0xfa, 0x8c, 0x9f,
                          0x63, 0xc9, 0x96, 0x0e, 0xf6, 0xe3, 0x48, 0xa3, 0x52, 0x8c, 0x8a, 0x3f,
                          0xcc, 0x2f, 0x04, 0x4e, 0x39, 0xa3, 0xfc, 0x5b, 0x94, 0x49, 0x2f, 0x8f,
                          0x03, 0x2e, 0x75, 0x49, 0xa2, 0x00, 0x98, 0xf9, 0x5b};

std::vector<uint8_t> message(benchmark::State& st) { return std::vector<uint8_t>(size_t(st.range(0)), 0x5c); }

// Holds the Curve448 row for one benchmark (null: the selected one).
struct row_scope {
    // The row in force on entry, read in the initialiser list before the body can replace it.
    const curve448_backend_table* saved;
    explicit row_scope(const curve448_backend_table* row) : saved(curve448_backend())
    {
        // With a null row the slot is left alone, and the destructor then only writes back the
        // value already there.
        if (row)
            curve448_backend_slot.set(row);
    }
    ~row_scope() { curve448_backend_slot.set(saved); }
};

// The MULX row runs only where the processor has BMI2 and ADX.
bool unsupported(benchmark::State& st, const curve448_backend_table* row)
{
    // Only the MULX row is tested; null and the other rows pass at once. Support is inferred from
    // the chooser: if it picks the MULX row for this processor, the row can run.
    if (row != &curve448_backend_mulx || curve448_backend_choose(tarn_bench::bench_cpu()) == row)
        return false;
    st.SkipWithError("the MULX row needs BMI2 and ADX");
    return true;
}

void tarn_sign(benchmark::State& st, const curve448_backend_table* row, bool cold = false)
{
    // Has to come before row_scope, so that a row the processor can't execute is never installed.
    if (unsupported(st, row))
        return;
    // Must be a named object: a temporary would restore the old row at the end of this statement.
    // It also precedes the key derivation, so that runs on the chosen row as well.
    row_scope scope(row);
    auto msg = message(st);
    uint8_t pub[57], sig[114];
    ed448_public_from_private(pub, seed);
    tarn_bench::timed_loop(st, cold, [&] {
        ed448_sign(sig, seed, pub, msg.data(), uint32_t(msg.size()));
        benchmark::DoNotOptimize(sig);
    });
}

// Signing with the public key kept in the key (as OpenSSL's key object does).
void bm_tarn_sign_expanded(benchmark::State& st)
{
    auto msg = message(st);
    uint8_t secret[136] = {1}, expanded[170], pub[57], sig[114];
    // The outputs are expanded first and pub second, the reverse of the order in
    // ed25519_expanded_from_bytes. The secret is separate from seed, so this key is not the one
    // the other benchmarks use.
    ed448_expanded_from_bytes(expanded, pub, secret);
    for (auto _ : st) {
        ed448_sign_expanded(sig, expanded, msg.data(), uint32_t(msg.size()));
        benchmark::DoNotOptimize(sig);
    }
}

EVP_PKEY* openssl_key() { return EVP_PKEY_new_raw_private_key(EVP_PKEY_ED448, nullptr, seed, 57); }

void openssl_sign(benchmark::State& st, bool cold)
{
    // The template argument is the Ed448 signature size, 2 * 57 = 114 bytes.
    tarn_bench::openssl_eddsa_sign<114>(st, cold, openssl_key(), message(st));
}

// Gives the verify benchmarks a public key and a valid signature. In tarn_verify it runs under the
// installed row, in the OpenSSL one under the selected row.
void sign_once(const std::vector<uint8_t>& msg, uint8_t pub[57], uint8_t sig[114])
{
    ed448_public_from_private(pub, seed);
    ed448_sign(sig, seed, pub, msg.data(), uint32_t(msg.size()));
}

// Like signing, it checks support, then installs the row, then prepares its input, all before
// timing. A null row measures whichever row is already selected.
void tarn_verify(benchmark::State& st, const curve448_backend_table* row)
{
    if (unsupported(st, row))
        return;
    row_scope scope(row);
    auto msg = message(st);
    uint8_t pub[57], sig[114];
    sign_once(msg, pub, sig);
    for (auto _ : st)
        benchmark::DoNotOptimize(ed448_verify(sig, pub, msg.data(), uint32_t(msg.size())));
}

void bm_openssl_verify(benchmark::State& st)
{
    auto msg = message(st);
    uint8_t pub[57], sig[114];
    sign_once(msg, pub, sig);
    EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED448, nullptr, pub, 57);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (peer_ok(st, key != nullptr, "EVP_PKEY_new_raw_public_key") && peer_ok(st, ctx != nullptr, "EVP_MD_CTX_new"))
        for (auto _ : st) {
            // EVP_DigestVerify returns 1 only for a valid signature.
            if (!peer_ok(st, EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1, "EVP_DigestVerifyInit") ||
                !peer_ok(st, EVP_DigestVerify(ctx, sig, 114, msg.data(), msg.size()) == 1, "EVP_DigestVerify"))
                break;
        }
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
}

// Measures deriving the 57-byte public key from the seed, on the row selected at the time.
void bm_tarn_keygen(benchmark::State& st)
{
    uint8_t pub[57];
    for (auto _ : st) {
        ed448_public_from_private(pub, seed);
        benchmark::DoNotOptimize(pub);
    }
}

void bm_openssl_keygen(benchmark::State& st)
{
    uint8_t pub[57];
    for (auto _ : st) {
        // A new key object per pass, so that the figure covers making the key from the seed and
        // not just copying out stored bytes.
        EVP_PKEY* key = openssl_key();
        size_t len = sizeof pub;
        const bool ok = peer_ok(st, key != nullptr, "EVP_PKEY_new_raw_private_key") &&
                        peer_ok(st, EVP_PKEY_get_raw_public_key(key, pub, &len) == 1 && len == sizeof pub,
                                "EVP_PKEY_get_raw_public_key");
        benchmark::DoNotOptimize(pub);
        EVP_PKEY_free(key);
        // The break comes after the free, so the last key is released on failure too.
        if (!ok)
            break;
    }
}

#define SIZES ->Arg(64)->Arg(1024)->Arg(16384)
// The capture leaves out cold and gets its default of false. The cold registration in main passes
// a function pointer, which carries no defaults, so there both arguments are spelled out.
BENCHMARK_CAPTURE(tarn_sign, selected, nullptr)->Name("bm_tarn_sign") SIZES;
BENCHMARK(bm_tarn_sign_expanded) SIZES;
BENCHMARK_CAPTURE(openssl_sign, warm, false)->Name("bm_openssl_sign") SIZES;
BENCHMARK_CAPTURE(tarn_verify, selected, nullptr)->Name("bm_tarn_verify") SIZES;
BENCHMARK(bm_openssl_verify) SIZES;
// The row benchmarks run at 64 bytes only, where the curve arithmetic weighs most against hashing
// the message. Their names follow bm_row_, row, operation, which the report rebuilds.
BENCHMARK_CAPTURE(tarn_sign, generic, &curve448_backend_generic)->Name("bm_row_generic_sign")->Arg(64);
BENCHMARK_CAPTURE(tarn_sign, sse2, &curve448_backend_sse2)->Name("bm_row_sse2_sign")->Arg(64);
BENCHMARK_CAPTURE(tarn_sign, x64, &curve448_backend_x64)->Name("bm_row_x64_sign")->Arg(64);
BENCHMARK_CAPTURE(tarn_verify, generic, &curve448_backend_generic)->Name("bm_row_generic_verify")->Arg(64);
BENCHMARK_CAPTURE(tarn_verify, sse2, &curve448_backend_sse2)->Name("bm_row_sse2_verify")->Arg(64);
BENCHMARK_CAPTURE(tarn_verify, x64, &curve448_backend_x64)->Name("bm_row_x64_verify")->Arg(64);
BENCHMARK_CAPTURE(tarn_sign, mulx, &curve448_backend_mulx)->Name("bm_row_mulx_sign")->Arg(64);
BENCHMARK_CAPTURE(tarn_verify, mulx, &curve448_backend_mulx)->Name("bm_row_mulx_verify")->Arg(64);
BENCHMARK(bm_tarn_keygen);
BENCHMARK(bm_openssl_keygen);

// Identifies the row by address, with generic as the answer for any row not matched before it.
const char* row_name(const curve448_backend_table* row)
{
    return row == &curve448_backend_mulx  ? "mulx"
           : row == &curve448_backend_x64 ? "x64"
           : row == &curve448_backend_sse2 ? "sse2"
                                           : "generic";
}

}  // namespace

int main(int argc, char** argv)
{
    // Printed before any benchmark runs, so this is the row that a null row argument refers to.
    printf("Curve448 row: %s\n", row_name(curve448_backend()));
    // Signing 64 B cold: caches evicted before each call on both sides.
    tarn_bench::cold(benchmark::RegisterBenchmark("bm_tarn_sign_cold", tarn_sign, nullptr, true))
        ->Arg(64);
    tarn_bench::cold(benchmark::RegisterBenchmark("bm_openssl_sign_cold", openssl_sign, true))->Arg(64);
    return tarn_bench::run_benchmarks(argc, argv, [](const tarn_bench::ratio_reporter& r) {
        for (const char* size : {"64", "1024", "16384"}) {
            std::string s = std::string("/") + size;
            r.print_ratio("bm_tarn_sign" + s, "bm_openssl_sign" + s, size);
            r.print_ratio("bm_tarn_sign_expanded" + s, "bm_openssl_sign" + s, size);
            r.print_ratio("bm_tarn_verify" + s, "bm_openssl_verify" + s, size);
        }
        // The MULX row's figures mean something only where it can run.
        for (const char* row : {"generic", "sse2", "x64", "mulx"}) {
            // For "x64" this gives bm_row_x64_sign/64 over bm_openssl_sign/64, and the same for
            // verify.
            std::string b = std::string("bm_row_") + row;
            r.print_ratio(b + "_sign/64", "bm_openssl_sign/64", row);
            r.print_ratio(b + "_verify/64", "bm_openssl_verify/64", row);
        }
        r.print_ratio("bm_tarn_sign_cold/64", "bm_openssl_sign_cold/64", "64 cold", 0.8);
        r.print_ratio("bm_tarn_keygen", "bm_openssl_keygen", "");
    });
}
