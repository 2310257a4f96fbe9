// pkey_private_to_der (PKCS #8) of an RSA-2048 key against OpenSSL's
// i2d_PrivateKey of the same key, and pkey_public_to_der against
// i2d_PUBKEY. The key is made by `openssl genrsa` at start. The encoders
// have no instruction-set tiers: the portable code runs.
#include "bench/bench_support.h"

#include "crypto/pkey/pkey.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const std::string key_path = "/tmp/tarn-bench-rsa2048.pem";
pkey* ours_key = nullptr;
EVP_PKEY* theirs_key = nullptr;

// Reuses a non-empty key file or has openssl write one, then parses it with both libraries. A
// false return makes main print a message and exit with 0.
bool load_keys()
{
    if (std::system(("test -s " + key_path + " || openssl genrsa -out " + key_path +
                     " 2048 2>/dev/null")
                        .c_str()) != 0)
        return false;
    ours_key = pkey_private_from_file(key_path.c_str(), false);
    FILE* f = std::fopen(key_path.c_str(), "r");
    if (f) {
        theirs_key = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
        std::fclose(f);
    }
    return ours_key && theirs_key;
}

void ours_private(benchmark::State& state)
{
    for (auto _ : state) {
        // Each pass allocates and frees its output, as the OpenSSL side does, so memory handling
        // counts on both sides.
        byte_buffer* der = pkey_private_to_der(ours_key);
        benchmark::DoNotOptimize(der);
        buf_free(der);
    }
}

void theirs_private(benchmark::State& state)
{
    for (auto _ : state) {
        // A null pointer asks i2d_PrivateKey to allocate the output. It must be null again on each
        // pass, since a non-null one would be taken as a buffer to write into.
        unsigned char* der = nullptr;
        int n = i2d_PrivateKey(theirs_key, &der);
        benchmark::DoNotOptimize(der);
        // Wipes the encoded private key before freeing it, and that wipe is part of the timed
        // work. On failure n is not positive, so the length becomes 0 rather than a huge size_t.
        OPENSSL_clear_free(der, n > 0 ? size_t(n) : 0);
        // Checked after the release, so that leaving the loop here leaks nothing.
        if (!tarn_bench::peer_ok(state, n > 0, "i2d_PrivateKey"))
            break;
    }
}

void ours_public(benchmark::State& state)
{
    for (auto _ : state) {
        byte_buffer* der = pkey_public_to_der(ours_key);
        benchmark::DoNotOptimize(der);
        free(der);
    }
}

void theirs_public(benchmark::State& state)
{
    for (auto _ : state) {
        unsigned char* der = nullptr;
        int n = i2d_PUBKEY(theirs_key, &der);
        benchmark::DoNotOptimize(der);
        // Public data needs no wipe, so the plain free is enough.
        OPENSSL_free(der);
        if (!tarn_bench::peer_ok(state, n > 0, "i2d_PUBKEY"))
            break;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (!load_keys()) {
        std::printf("no RSA key: openssl is needed to make one\n");
        return 0;
    }
    std::printf("tier: portable (the encoders have no instruction-set variants)\n");
    // The part after the slash must be the same for both sides, because the report below finds a
    // pair by putting each prefix before it.
    const struct {
        const char* name;
        void (*fn)(benchmark::State&);
    } runs[] = {{"tarn/private_der", ours_private},
                {"openssl/private_der", theirs_private},
                {"tarn/public_der", ours_public},
                {"openssl/public_der", theirs_public}};
    for (const auto& b : runs)
        benchmark::RegisterBenchmark(b.name, b.fn)->Unit(benchmark::kMicrosecond)->Repetitions(5);
    return tarn_bench::run_benchmarks(argc, argv, [&](const tarn_bench::ratio_reporter& r) {
        std::printf("\nratio (tarn time / OpenSSL time), RSA-2048:\n");
        for (const char* n : {"private_der", "public_der"}) {
            // No Arg is set, so the run name has only the repetition suffix, as in
            // tarn/private_der/repeats:5. It must follow the Repetitions value above.
            std::string name = std::string(n) + "/repeats:5";
            const auto *a = r.find("tarn/" + name), *b = r.find("openssl/" + name);
            if (!a || !b)
                continue;
            std::printf("  %-12s median %.2f minimum %.2f\n", n, a->median / b->median, a->fastest / b->fastest);
        }
    });
}
