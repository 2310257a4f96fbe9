// DSA 2048/256 signing and verification (SHA-256; 64 B, 1 KiB, 16 KiB),
// ffdhe2048 key agreement and DSA (2048, 256) parameter generation, ours
// against OpenSSL's EVP on the same keys, contexts reused. The keys are made
// by openssl at start. Targets: signing, verification and agreement within
// 1.5x of OpenSSL's time, parameter generation within 2x (median).
#include "bench/bench_support.h"
#include "bench/mp_tier.h"

#include "crypto/mp/internal.h"
#include "crypto/pkey/ffc/internal.h"

#include <openssl/dh.h>
#include <openssl/dsa.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using tarn_bench::peer_ok;

// Compares DSA and finite-field Diffie-Hellman on two implementations that load the same key
// files. load_keys must succeed before anything is registered, since the benchmarks use the six
// global key pointers unchecked. The exponentiation tier is global state as well, so each of our
// benchmarks installs the tier it wants before its loop, and main puts the chosen one back at the
// end. main registers each operation at the chosen tier, then signing, verifying and agreement
// again at each tier the processor can run, and afterwards pairs results by name.
const std::string dsa_path = "/tmp/tarn-bench-dsa2048.pem";
const std::string dh_a_path = "/tmp/tarn-bench-ffdhe-a.pem";
const std::string dh_b_path = "/tmp/tarn-bench-ffdhe-b.pem";
pkey *ours_dsa = nullptr, *ours_a = nullptr, *ours_b = nullptr;
EVP_PKEY *theirs_dsa = nullptr, *theirs_a = nullptr, *theirs_b = nullptr;
// As long as the largest message size registered. The benchmarks use a prefix of it without a
// bounds check, so a larger Arg needs a larger buffer here.
std::vector<uint8_t> data(16384, 0x5A);

// Returns a key the caller owns, or null if the file can't be opened or parsed. The file is closed
// in both cases after the read.
EVP_PKEY* read_key(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f)
        return nullptr;
    EVP_PKEY* k = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    return k;
}

bool load_keys()
{
    // Each group tests for a non-empty file and makes the key only when there is none, so later
    // runs reuse the same keys. The pipe binds tighter than ||, which means an existing DSA file
    // skips both parameter and key generation. The groups are joined by &&, so a failed one stops
    // the rest.
    std::string cmd =
        "(test -s " + dsa_path + " || openssl genpkey -genparam -algorithm DSA -pkeyopt "
        "dsa_paramgen_bits:2048 -pkeyopt dsa_paramgen_q_bits:256 2>/dev/null | openssl genpkey "
        "-paramfile /dev/stdin -out " + dsa_path + ") && (test -s " + dh_a_path +
        " || openssl genpkey -algorithm DH -pkeyopt group:ffdhe2048 -out " + dh_a_path +
        ") && (test -s " + dh_b_path + " || openssl genpkey -algorithm DH -pkeyopt "
        "group:ffdhe2048 -out " + dh_b_path + ")";
    if (std::system(cmd.c_str()) != 0)
        return false;
    ours_dsa = pkey_private_from_file(dsa_path.c_str(), false);
    ours_a = pkey_private_from_file(dh_a_path.c_str(), false);
    ours_b = pkey_private_from_file(dh_b_path.c_str(), false);
    theirs_dsa = read_key(dsa_path);
    theirs_a = read_key(dh_a_path);
    theirs_b = read_key(dh_b_path);
    // True only when both libraries could load all three keys.
    return ours_dsa && ours_a && ours_b && theirs_dsa && theirs_a && theirs_b;
}

// The exponentiation tier each of ours runs at: the chosen one, or one forced.
const mp_exp_tier* chosen = nullptr;

void ours_sign(benchmark::State& state, const mp_exp_tier* t)
{
    // The benchmark run before this one may have left another tier installed, so it is set here
    // each time and not assumed.
    mp_exp_tier_install(t);
    const uint32_t len = uint32_t(state.range(0));
    for (auto _ : state) {
        byte_buffer* sig = pkey_sign(ours_dsa, 11, data.data(), len, 0);
        benchmark::DoNotOptimize(sig);
        // Released on each pass, so memory use does not grow with the iteration count; the release
        // is part of the timed work.
        free(sig);
    }
}

void ours_verify(benchmark::State& state, const mp_exp_tier* t)
{
    mp_exp_tier_install(t);
    const uint32_t len = uint32_t(state.range(0));
    // Signed once, outside the loop and at the tier under test, with the same arguments the verify
    // call repeats.
    byte_buffer* sig = pkey_sign(ours_dsa, 11, data.data(), len, 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(pkey_verify(ours_dsa, 11, data.data(), len, sig->data,
                                             sig->length, 0));
    free(sig);
}

void theirs_sign(benchmark::State& state)
{
    const size_t len = size_t(state.range(0));
    // Fetched once, which keeps the algorithm lookup out of the loop.
    EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    uint8_t sig[128];
    if (peer_ok(state, md != nullptr, "EVP_MD_fetch") && peer_ok(state, ctx != nullptr, "EVP_MD_CTX_new"))
        for (auto _ : state) {
            // Reset on each pass because the call takes it as capacity and returns the length.
            // With a 256-bit q the DER form needs at most 2 * 35 + 2 = 72 bytes, so 128 is enough.
            size_t slen = sizeof sig;
            if (!peer_ok(state, EVP_DigestSignInit(ctx, nullptr, md, nullptr, theirs_dsa) == 1, "EVP_DigestSignInit") ||
                !peer_ok(state, EVP_DigestSign(ctx, sig, &slen, data.data(), len) == 1, "EVP_DigestSign"))
                break;
            benchmark::DoNotOptimize(sig);
        }
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(md);
}

void theirs_verify(benchmark::State& state)
{
    const size_t len = size_t(state.range(0));
    EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    uint8_t sig[128];
    size_t slen = sizeof sig;
    // The input signature is made by OpenSSL itself. The && order means the context is used only
    // once it exists, and the loop starts only if signing worked. The same context is then
    // initialised again for verifying.
    if (peer_ok(state, md != nullptr, "EVP_MD_fetch") && peer_ok(state, ctx != nullptr, "EVP_MD_CTX_new") &&
        peer_ok(state, EVP_DigestSignInit(ctx, nullptr, md, nullptr, theirs_dsa) == 1, "EVP_DigestSignInit") &&
        peer_ok(state, EVP_DigestSign(ctx, sig, &slen, data.data(), len) == 1, "EVP_DigestSign"))
        for (auto _ : state) {
            // EVP_DigestVerify returns 1 only for a valid signature.
            if (!peer_ok(state, EVP_DigestVerifyInit(ctx, nullptr, md, nullptr, theirs_dsa) == 1,
                         "EVP_DigestVerifyInit") ||
                !peer_ok(state, EVP_DigestVerify(ctx, sig, slen, data.data(), len) == 1, "EVP_DigestVerify"))
                break;
        }
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(md);
}

void ours_derive(benchmark::State& state, const mp_exp_tier* t)
{
    mp_exp_tier_install(t);
    for (auto _ : state) {
        // Our side's private key a with b as the peer; the OpenSSL benchmark uses the same pair
        // from the same files.
        byte_buffer* s = pkey_dh_derive(ours_a, ours_b, false);
        benchmark::DoNotOptimize(s);
        buf_free(s);
    }
}

void theirs_derive(benchmark::State& state)
{
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(theirs_a, nullptr);
    // The shared secret is a value modulo a 2048-bit prime, so it never exceeds 256 bytes.
    uint8_t out[256];
    if (peer_ok(state, ctx != nullptr, "EVP_PKEY_CTX_new") &&
        peer_ok(state, EVP_PKEY_derive_init(ctx) == 1, "EVP_PKEY_derive_init") &&
        peer_ok(state, EVP_PKEY_derive_set_peer(ctx, theirs_b) == 1, "EVP_PKEY_derive_set_peer"))
        for (auto _ : state) {
            // Set back to the full capacity on each pass, since the call overwrites it with the
            // secret's length.
            size_t len = sizeof out;
            if (!peer_ok(state, EVP_PKEY_derive(ctx, out, &len) == 1, "EVP_PKEY_derive"))
                break;
            benchmark::DoNotOptimize(out);
        }
    EVP_PKEY_CTX_free(ctx);
}

// Runs at the chosen tier only. The search for primes is random, so single runs differ widely in
// time.
void ours_paramgen(benchmark::State& state)
{
    mp_exp_tier_install(chosen);
    for (auto _ : state) {
        dsa_params* p = dsa_params_generate(2048, 256);
        benchmark::DoNotOptimize(p);
        free(p);
    }
}

void theirs_paramgen(benchmark::State& state)
{
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr);
    if (peer_ok(state, ctx != nullptr, "EVP_PKEY_CTX_new_from_name"))
        for (auto _ : state) {
            // Starts as null, so the free below is harmless when a step fails before parameters
            // are made.
            EVP_PKEY* p = nullptr;
            const bool ok =
                peer_ok(state, EVP_PKEY_paramgen_init(ctx) == 1, "EVP_PKEY_paramgen_init") &&
                peer_ok(state, EVP_PKEY_CTX_set_dsa_paramgen_bits(ctx, 2048) == 1,
                        "EVP_PKEY_CTX_set_dsa_paramgen_bits") &&
                peer_ok(state, EVP_PKEY_CTX_set_dsa_paramgen_q_bits(ctx, 256) == 1,
                        "EVP_PKEY_CTX_set_dsa_paramgen_q_bits") &&
                peer_ok(state, EVP_PKEY_paramgen(ctx, &p) == 1, "EVP_PKEY_paramgen");
            benchmark::DoNotOptimize(p);
            EVP_PKEY_free(p);
            if (!ok)
                break;
        }
    EVP_PKEY_CTX_free(ctx);
}

}  // namespace

int main(int argc, char** argv)
{
    // Without keys the program reports why and exits with 0, so a machine lacking openssl does not
    // count as a failed run.
    if (!load_keys()) {
        std::printf("no DSA or DH keys: openssl is needed to make them\n");
        return 0;
    }
    chosen = mp_exp_chosen_row();
    for (const char* op : {"sign", "verify"}) {
        // Only the first letter is tested, which is enough to tell "sign" from "verify".
        bool sign = op[0] == 's';
        auto* o = benchmark::RegisterBenchmark((std::string("tarn/DSA2048-256/") + op).c_str(),
                                               sign ? ours_sign : ours_verify, chosen);
        auto* t = benchmark::RegisterBenchmark((std::string("openssl/DSA2048-256/") + op).c_str(),
                                               sign ? theirs_sign : theirs_verify);
        for (auto* b : {o, t})
            b->Arg(64)->Arg(1024)->Arg(16384)->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark("tarn/ffdhe2048/derive", ours_derive, chosen)
        ->Unit(benchmark::kMicrosecond);
    // Every exponentiation tier this processor runs, for the tier lines.
    std::vector<std::string> tiers;
    // t must be a reference: its address is kept in the registered benchmarks and used when they
    // run, after this loop has ended.
    for (const mp_exp_tier& t : mp_exp_tiers) {
        if (!mp_exp_tier_runs(&t, &tarn_bench::bench_cpu()))
            continue;
        // Only tiers that run here are recorded, and the report walks this list, so it asks for no
        // tier that was not registered.
        tiers.push_back(t.name);
        benchmark::RegisterBenchmark(("tarn/DSA2048-256/sign/64/" + tiers.back()).c_str(),
                                     ours_sign, &t)
            ->Arg(64)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("tarn/DSA2048-256/verify/64/" + tiers.back()).c_str(),
                                     ours_verify, &t)
            ->Arg(64)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("tarn/ffdhe2048/derive/" + tiers.back()).c_str(),
                                     ours_derive, &t)
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark("openssl/ffdhe2048/derive", theirs_derive)
        ->Unit(benchmark::kMicrosecond);
    // One generation per run: the median over the repetitions, with the spread.
    benchmark::RegisterBenchmark("tarn/DSA2048-256/paramgen", ours_paramgen)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    benchmark::RegisterBenchmark("openssl/DSA2048-256/paramgen", theirs_paramgen)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    std::printf("tier: exponentiation %s\n", chosen->name);
    // The callback uses tiers and chosen when the run is over; capturing by reference works
    // because main is still active then.
    int rc = tarn_bench::run_benchmarks(argc, argv, [&](const tarn_bench::ratio_reporter& r) {
        std::printf("\n(shared machine: figures are noisy)\n");
        for (const char* op : {"sign", "verify"})
            for (const char* size : {"64", "1024", "16384"}) {
                std::string n = std::string("DSA2048-256/") + op + "/" + size;
                r.print_ratio("tarn/" + n, "openssl/" + n, "", 1.5);
            }
        r.print_ratio("tarn/ffdhe2048/derive", "openssl/ffdhe2048/derive", "", 1.5);
        // Google Benchmark adds /iterations:1 to the name when the iteration count is fixed, so
        // the lookup has to include it.
        const std::string ours = "tarn/DSA2048-256/paramgen/iterations:1",
                          theirs = "openssl/DSA2048-256/paramgen/iterations:1";
        r.print_ratio(ours, theirs, "", 2.0);
        for (const std::string& n : {ours, theirs}) {
            const auto* t = r.find(n);
            // find gives null when there is no result under that name, and the line is then left
            // out.
            if (t)
                std::printf("  %s: fastest %.0f ms, median %.0f ms\n", n.c_str(), t->fastest,
                            t->median);
        }
        std::printf("per exponentiation tier (64-byte message; * = chosen here):\n");
        for (const std::string& t : tiers) {
            // Compares the tier's name with the chosen one's; exactly the matching lines get the
            // star.
            const char* mark = t == chosen->name ? "*" : "";
            // The first 64 is part of the registered name and the last one comes from Arg(64), as
            // in sign/64/<tier>/64. The agreement benchmark has no Arg, so its name ends with the
            // tier. Each tier is measured against the same OpenSSL result.
            r.print_ratio("tarn/DSA2048-256/sign/64/" + t + "/64", "openssl/DSA2048-256/sign/64",
                          mark, 1.5);
            r.print_ratio("tarn/DSA2048-256/verify/64/" + t + "/64",
                          "openssl/DSA2048-256/verify/64", mark, 1.5);
            r.print_ratio("tarn/ffdhe2048/derive/" + t, "openssl/ffdhe2048/derive", mark, 1.5);
        }
    });
    // The last benchmark to run may have left a forced tier installed.
    mp_exp_tier_install(chosen);
    return rc;
}
