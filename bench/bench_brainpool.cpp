// brainpoolP256r1, P384r1 and P512r1 through the key layer against OpenSSL's
// EVP (its generic curve code for these curves): ECDSA signing and
// verification (SHA-256/384/512, 64 B, 1 KiB, 16 KiB messages) and ECDH,
// contexts reused; signing 64 B also cold (caches evicted before each
// call). Keys are made by `openssl ecparam` at start.
#include "bench/bench_support.h"

#include "crypto/ec/brainpool/internal.h"
#include "crypto/pkey/ec/internal.h"
#include "crypto/ec/registry/registry.h"
#include "crypto/pkey/internal.h"
#include "crypto/pkey/pkey.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using tarn_bench::peer_ok;

// Runs signing, verification and ECDH on the same keys in both libraries, which load them from the
// same PEM files. Each entry holds one curve's own key and a second key for the other party of
// ECDH, along with the digest as our number and as OpenSSL's name. load_keys has to fill the four
// pointers before any benchmark runs, because the benchmarks use them unchecked. The keys stay
// loaded until the process ends, and the report pairs results by names built in main.
struct curve {
    const char* name;
    int32_t hash;
    const char* md;
    pkey *ours = nullptr, *ours_peer = nullptr;
    EVP_PKEY *theirs = nullptr, *theirs_peer = nullptr;
};

curve curves[] = {{"brainpoolP256r1", 11, "SHA256"},
                  {"brainpoolP384r1", 12, "SHA384"},
                  {"brainpoolP512r1", 13, "SHA512"}};

// Both libraries parse the same file. When it can't be opened, *theirs keeps the null it was
// initialised with, so the result is false.
bool load(const std::string& path, pkey** ours, EVP_PKEY** theirs)
{
    *ours = pkey_private_from_file(path.c_str(), false);
    FILE* f = std::fopen(path.c_str(), "r");
    if (f) {
        *theirs = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
        std::fclose(f);
    }
    return *ours && *theirs;
}

bool load_keys()
{
    for (curve& c : curves) {
        // Round 0 makes the curve's own key and round 1 the peer's, for example
        // /tmp/tarn-bench-brainpoolP256r1.pem and then /tmp/tarn-bench-brainpoolP256r1-peer.pem.
        for (int i = 0; i < 2; i++) {
            std::string path = std::string("/tmp/tarn-bench-") + c.name + (i ? "-peer" : "") + ".pem";
            // test -s succeeds for a file that exists and is not empty, so openssl runs only when
            // the key is absent and later runs measure the same keys. A nonzero status means that
            // no key could be made.
            if (std::system(("test -s " + path + " || openssl ecparam -name " + c.name +
                             " -genkey -noout -out " + path + " 2>/dev/null")
                                .c_str()) != 0)
                return false;
            if (!load(path, i ? &c.ours_peer : &c.ours, i ? &c.theirs_peer : &c.theirs))
                return false;
        }
    }
    return true;
}

void ours_sign(benchmark::State& state, curve* c, bool cold)
{
    const uint32_t len = uint32_t(state.range(0));
    tarn_bench::timed_loop(state, cold, [&] {
        // pkey_sign returns a new buffer for each signature, so it is released inside the repeated
        // call; the OpenSSL side writes into a fixed array instead.
        byte_buffer* sig = pkey_sign(c->ours, c->hash, tarn_bench::pattern(len), len, 0);
        benchmark::DoNotOptimize(sig);
        free(sig);
    });
}

void ours_verify(benchmark::State& state, curve* c)
{
    const uint32_t len = uint32_t(state.range(0));
    // One signature is made ahead of the loop, so that only verification is repeated.
    byte_buffer* sig = pkey_sign(c->ours, c->hash, tarn_bench::pattern(len), len, 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(pkey_verify(c->ours, c->hash, tarn_bench::pattern(len), len,
                                             sig->data, sig->length, 0));
    free(sig);
}

void ours_ecdh(benchmark::State& state, curve* c)
{
    const auto* d = static_cast<const ec_private_key*>(c->ours->object);
    // The peer's object was loaded as a private key and is read here as a public one. That holds
    // only while ec_private_key starts with the layout of ec_public_key.
    const auto* q = reinterpret_cast<const ec_public_key*>(c->ours_peer->object);
    uint8_t out[EC_MAX_BYTES];
    for (auto _ : state)
        benchmark::DoNotOptimize(ecdh_shared_secret(out, d, q, true));
}

void theirs_sign(benchmark::State& state, curve* c, bool cold)
{
    const size_t len = size_t(state.range(0));
    EVP_MD* md = EVP_MD_fetch(nullptr, c->md, nullptr);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // Room for the longest DER signature: with 512-bit r and s each INTEGER takes up to 2 + 65
    // bytes, and with a 3-byte SEQUENCE header that makes 137.
    uint8_t sig[160];
    if (peer_ok(state, md != nullptr, "EVP_MD_fetch") && peer_ok(state, ctx != nullptr, "EVP_MD_CTX_new"))
        tarn_bench::timed_loop(state, cold, [&] {
            // The length is both input and output: it goes in as the capacity and comes back as
            // the signature's size. It is set again for each call, since DER signatures vary in
            // length and a short one would shrink the next capacity.
            size_t slen = sizeof sig;
            return peer_ok(state, EVP_DigestSignInit(ctx, nullptr, md, nullptr, c->theirs) == 1,
                           "EVP_DigestSignInit") &&
                   peer_ok(state, EVP_DigestSign(ctx, sig, &slen, tarn_bench::pattern(len), len) == 1,
                           "EVP_DigestSign");
        });
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(md);
}

void theirs_verify(benchmark::State& state, curve* c)
{
    const size_t len = size_t(state.range(0));
    EVP_MD* md = EVP_MD_fetch(nullptr, c->md, nullptr);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    uint8_t sig[160];
    size_t slen = sizeof sig;
    // The checks run in order and stop at the first failure, so no step sees a null digest or
    // context. Control then goes to the free calls below, which accept null.
    if (peer_ok(state, md != nullptr, "EVP_MD_fetch") && peer_ok(state, ctx != nullptr, "EVP_MD_CTX_new") &&
        peer_ok(state, EVP_DigestSignInit(ctx, nullptr, md, nullptr, c->theirs) == 1, "EVP_DigestSignInit") &&
        peer_ok(state, EVP_DigestSign(ctx, sig, &slen, tarn_bench::pattern(len), len) == 1, "EVP_DigestSign"))
        for (auto _ : state) {
            // EVP_DigestVerify returns 1 only for a valid signature.
            if (!peer_ok(state, EVP_DigestVerifyInit(ctx, nullptr, md, nullptr, c->theirs) == 1,
                         "EVP_DigestVerifyInit") ||
                !peer_ok(state, EVP_DigestVerify(ctx, sig, slen, tarn_bench::pattern(len), len) == 1,
                         "EVP_DigestVerify"))
                break;
        }
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(md);
}

void theirs_ecdh(benchmark::State& state, curve* c)
{
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(c->theirs, nullptr);
    uint8_t out[80];
    // Setup and the peer key are done once, so the loop repeats only the derivation.
    if (peer_ok(state, ctx != nullptr, "EVP_PKEY_CTX_new") &&
        peer_ok(state, EVP_PKEY_derive_init(ctx) == 1, "EVP_PKEY_derive_init") &&
        peer_ok(state, EVP_PKEY_derive_set_peer(ctx, c->theirs_peer) == 1, "EVP_PKEY_derive_set_peer"))
        for (auto _ : state) {
            // Also input and output, so the full capacity is restored before each derivation. The
            // secret is an x coordinate, at most 64 bytes for the 512-bit curve.
            size_t len = sizeof out;
            if (!peer_ok(state, EVP_PKEY_derive(ctx, out, &len) == 1, "EVP_PKEY_derive"))
                break;
        }
    EVP_PKEY_CTX_free(ctx);
}

}  // namespace

int main(int argc, char** argv)
{
    // Without keys there is nothing to measure, and the program ends with status 0 rather than as
    // a failed run.
    if (!load_keys()) {
        std::printf("no brainpool keys: openssl is needed to make them\n");
        return 0;
    }
    // Only the 256-bit operations are selected here, so the printed line describes that curve's
    // member alone.
    const fixed_curve_ops* member = brainpool256_ops_select();
    std::printf("brainpool member: %s, square tuning flag %d\n",
                member == &brainpool256_ops_adx    ? "adx"
                : member == &brainpool256_ops_sse2 ? "sse2"
                                                   : "generic",
                int(brainpool256_cpu_tuning.load()));
    // The names without library prefix or size; the report below rebuilds both full names from
    // them.
    std::vector<std::string> names;
    for (curve& c : curves) {
        for (const char* op : {"sign", "verify", "ecdh"}) {
            std::string base = std::string(c.name) + "/" + op;
            names.push_back(base);
            // The first letter tells the operations apart: s, v or e. Signing is registered
            // separately because its functions take the extra cold flag.
            const bool sign = op[0] == 's';
            auto* o = sign ? benchmark::RegisterBenchmark(("tarn/" + base).c_str(), ours_sign, &c, false)
                           : benchmark::RegisterBenchmark(("tarn/" + base).c_str(),
                                                          op[0] == 'v' ? ours_verify : ours_ecdh, &c);
            auto* t = sign ? benchmark::RegisterBenchmark(("openssl/" + base).c_str(), theirs_sign, &c, false)
                           : benchmark::RegisterBenchmark(("openssl/" + base).c_str(),
                                                          op[0] == 'v' ? theirs_verify : theirs_ecdh, &c);
            for (auto* b : {o, t}) {
                // ECDH has no message, so it gets no size argument and its name carries no size.
                if (op[0] != 'e')
                    b->Arg(64)->Arg(1024)->Arg(16384);
                // Repetitions(5) makes the library append "/repeats:5" to the name. The report
                // looks for exactly that suffix, so the two numbers have to change together.
                b->Unit(benchmark::kMicrosecond)->Repetitions(5);
            }
        }
        // Signing 64 B cold: caches evicted before each call on both sides.
        const std::string cold_base = std::string(c.name) + "/sign/cold";
        names.push_back(cold_base);
        for (auto* b : {benchmark::RegisterBenchmark(("tarn/" + cold_base).c_str(), ours_sign, &c, true),
                        benchmark::RegisterBenchmark(("openssl/" + cold_base).c_str(), theirs_sign, &c,
                                                     true)})
            tarn_bench::cold(b)->Arg(64)->Unit(benchmark::kMicrosecond)->Repetitions(5);
    }
    return tarn_bench::run_benchmarks(argc, argv, [&](const tarn_bench::ratio_reporter& r) {
        std::printf("\nratio (tarn time / OpenSSL time):\n");
        for (const std::string& n : names) {
            // Every suffix is tried for every name, and pairs that were not registered or did not
            // run are passed over. ECDH matches only the empty suffix, while warm signing matches
            // the three sizes, as in tarn/brainpoolP256r1/sign/64/repeats:5.
            for (const char* size : {"/64", "/1024", "/16384", ""}) {
                std::string name = n + size + "/repeats:5";
                const auto *a = r.find("tarn/" + name), *b = r.find("openssl/" + name);
                if (!a || !b)
                    continue;
                std::printf("  %-30s median %.2f minimum %.2f\n", (n + size).c_str(), a->median / b->median,
                            a->fastest / b->fastest);
            }
        }
    });
}
