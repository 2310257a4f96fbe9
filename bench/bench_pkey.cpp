// RSA-2048 signing and verification (PKCS #1 v1.5 and PSS with SHA-256)
// through pkey_sign / pkey_verify against OpenSSL's EVP_DigestSign /
// EVP_DigestVerify on the same key, the context reused, for 64 B, 1 KiB and
// 16 KiB messages. The key is made by `openssl genrsa` at start.
#include "bench/bench_support.h"

#include "crypto/pkey/pkey.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using tarn_bench::peer_ok;

// The file outlives the run, so a later run reuses the key instead of making a new one.
// bench_pkey_encode.cpp names the same path, so a key made by either program serves both.
const std::string key_path = "/tmp/tarn-bench-rsa2048.pem";
// load_keys sets both key pointers once, before any benchmark is registered, and the benchmarks
// then share them until the process exits.
pkey* ours_key = nullptr;
EVP_PKEY* theirs_key = nullptr;
// Sized for the largest message: each benchmark reads the first state.range(0) bytes, so an Arg
// above 16384 in main needs a larger buffer here.
std::vector<uint8_t> data(16384, 0x5A);

// Lets both libraries parse the same PEM file, so the two sides work on the same modulus. False
// when the shell command fails or either side ends up without a key.
bool load_keys()
{
    // test -s succeeds only for a file that exists and is not empty, so genrsa runs only when
    // there is no usable file. An existing key is taken as it is, with its size unchecked.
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

void ours_sign(benchmark::State& state, uint32_t flags)
{
    const uint32_t len = uint32_t(state.range(0));
    for (auto _ : state) {
        // The signature buffer is made and freed in each pass, so tarn's time includes its
        // allocation, while theirs_sign writes into a stack array.
        byte_buffer* sig = pkey_sign(ours_key, 11, data.data(), len, flags);
        benchmark::DoNotOptimize(sig);
        free(sig);
    }
}

void ours_verify(benchmark::State& state, uint32_t flags)
{
    const uint32_t len = uint32_t(state.range(0));
    // Signed once before the loop, so only verification is timed. The flags must match those given
    // to pkey_verify, since a signature made with one padding does not verify under the other.
    byte_buffer* sig = pkey_sign(ours_key, 11, data.data(), len, flags);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            pkey_verify(ours_key, 11, data.data(), len, sig->data, sig->length, flags));
    free(sig);
}

// PSS with a salt of the digest's length where asked; false with the
// benchmark skipped when a call fails.
bool set_padding(benchmark::State& state, EVP_PKEY_CTX* pctx, bool pss)
{
    // Without pss the first operand ends the expression and pctx stays at OpenSSL's RSA default,
    // PKCS #1 v1.5. With pss the padding has to be set first, because OpenSSL takes a salt length
    // only in PSS mode.
    return !pss || (peer_ok(state, EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING) == 1,
                            "EVP_PKEY_CTX_set_rsa_padding") &&
                    peer_ok(state, EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, RSA_PSS_SALTLEN_DIGEST) == 1,
                            "EVP_PKEY_CTX_set_rsa_pss_saltlen"));
}

void theirs_sign(benchmark::State& state, bool pss)
{
    const size_t len = size_t(state.range(0));
    // Fetching once keeps the lookup of the digest by name out of the timed loop.
    EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // An RSA signature is as long as the modulus: 2048 / 8 = 256 bytes.
    uint8_t sig[256];
    if (peer_ok(state, md != nullptr, "EVP_MD_fetch") && peer_ok(state, ctx != nullptr, "EVP_MD_CTX_new"))
        for (auto _ : state) {
            EVP_PKEY_CTX* pctx = nullptr;
            // EVP_DigestSign reads slen as the room in sig and overwrites it with the length
            // written, so it is set again for each pass.
            size_t slen = sizeof sig;
            // Each message needs a fresh init on the reused context. The padding belongs to the
            // key context that init hands out through pctx, so set_padding follows every init. ctx
            // owns pctx, which is therefore not freed here.
            if (!peer_ok(state, EVP_DigestSignInit(ctx, &pctx, md, nullptr, theirs_key) == 1,
                         "EVP_DigestSignInit") ||
                !set_padding(state, pctx, pss) ||
                !peer_ok(state, EVP_DigestSign(ctx, sig, &slen, data.data(), len) == 1 && slen == sizeof sig,
                         "EVP_DigestSign"))
                break;
            benchmark::DoNotOptimize(sig);
        }
    // Reached on failure too; both free functions accept null.
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(md);
}

void theirs_verify(benchmark::State& state, bool pss)
{
    const size_t len = size_t(state.range(0));
    EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_PKEY_CTX* pctx = nullptr;
    uint8_t sig[256];
    size_t slen = sizeof sig;
    // This signature is made outside the timed loop with the same padding that the loop sets
    // before each verification.
    if (peer_ok(state, md != nullptr, "EVP_MD_fetch") && peer_ok(state, ctx != nullptr, "EVP_MD_CTX_new") &&
        peer_ok(state, EVP_DigestSignInit(ctx, &pctx, md, nullptr, theirs_key) == 1, "EVP_DigestSignInit") &&
        set_padding(state, pctx, pss) &&
        peer_ok(state, EVP_DigestSign(ctx, sig, &slen, data.data(), len) == 1, "EVP_DigestSign"))
        for (auto _ : state) {
            // EVP_DigestVerify returns 1 only for a valid signature.
            if (!peer_ok(state, EVP_DigestVerifyInit(ctx, &pctx, md, nullptr, theirs_key) == 1,
                         "EVP_DigestVerifyInit") ||
                !set_padding(state, pctx, pss) ||
                !peer_ok(state, EVP_DigestVerify(ctx, sig, slen, data.data(), len) == 1, "EVP_DigestVerify"))
                break;
        }
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(md);
}

}  // namespace

int main(int argc, char** argv)
{
    if (!load_keys()) {
        std::printf("no RSA key: openssl is needed to make one\n");
        return 0;
    }
    // Each row pairs tarn's flags with the OpenSSL switch for the same scheme. If the two
    // disagreed, the ratio would compare different work.
    const struct {
        const char* name;
        uint32_t flags;
        bool pss;
    } modes[] = {{"RS256", 0, false}, {"PS256", 3, true}};
    std::vector<std::string> names;
    for (const auto& m : modes) {
        for (const char* op : {"sign", "verify"}) {
            std::string base = std::string(m.name) + "/" + op;
            names.push_back(base);
            bool sign = op[0] == 's';
            auto* o = benchmark::RegisterBenchmark(("tarn/" + base).c_str(),
                                                   sign ? ours_sign : ours_verify, m.flags);
            auto* t = benchmark::RegisterBenchmark(("openssl/" + base).c_str(),
                                                   sign ? theirs_sign : theirs_verify, m.pss);
            // Both sides get the same sizes, unit and repetitions, so that their times can be
            // divided.
            for (auto* b : {o, t})
                b->Arg(64)->Arg(1024)->Arg(16384)->Unit(benchmark::kMicrosecond)->Repetitions(5);
        }
    }
    return tarn_bench::run_benchmarks(argc, argv, [&](const tarn_bench::ratio_reporter& r) {
        std::printf("\nratio (tarn time / OpenSSL time), RSA-2048, SHA-256:\n");
        for (const std::string& n : names) {
            for (const char* size : {"64", "1024", "16384"}) {
                // Rebuilds the name the benchmark library gives a run, such as
                // tarn/RS256/sign/64/repeats:5. A change to Arg or Repetitions above has to be
                // made here too, or the lookup finds nothing and the row disappears.
                std::string name = n + "/" + size + "/repeats:5";
                const auto *a = r.find("tarn/" + name), *b = r.find("openssl/" + name);
                if (!a || !b)
                    continue;
                // A figure below 1 means tarn was faster: 300 us against 400 us prints 0.75.
                std::printf("  %-22s median %.2f minimum %.2f\n", (n + "/" + size).c_str(), a->median / b->median,
                            a->fastest / b->fastest);
            }
        }
    });
}
