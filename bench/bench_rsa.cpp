// RSA-2048, -3072 and -4096 PKCS #1 v1.5 and PSS (SHA-256, MGF1-SHA-256,
// 32-byte salt) signatures through pkey_sign / pkey_verify, with every
// exponentiation kernel forced in turn, against OpenSSL's EVP_DigestSign /
// EVP_DigestVerify on the same key (one digest context and one fetched
// digest reused). 64-byte messages: the
// exponentiations are the whole cost. Keys are made by `openssl genrsa`.
#include "bench/bench_support.h"

#include "bench/mp_tier.h"
#include "crypto/mp/internal.h"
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

// One RSA key as parsed by each library from the same file.
struct key_pair {
    pkey* ours = nullptr;
    EVP_PKEY* theirs = nullptr;
};

// Builds the path from the size, so 2048 gives /tmp/tarn-bench-rsa2048.pem, the file
// bench_pkey.cpp and bench_pkey_encode.cpp also use. True only when both libraries hold the key.
bool load(key_pair* k, int bits)
{
    std::string path = "/tmp/tarn-bench-rsa" + std::to_string(bits) + ".pem";
    if (std::system(("test -s " + path + " || openssl genrsa -out " + path + " " +
                     std::to_string(bits) + " 2>/dev/null")
                        .c_str()) != 0)
        return false;
    k->ours = pkey_private_from_file(path.c_str(), false);
    if (FILE* f = std::fopen(path.c_str(), "r")) {
        k->theirs = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
        std::fclose(f);
    }
    return k->ours && k->theirs;
}

const std::vector<uint8_t> message(64, 0x5A);

// The tier is process-wide state, so each tarn benchmark installs its own before the loop rather
// than relying on what the last one left. main puts the resolver's choice back at the end.
void ours_sign(benchmark::State& st, const key_pair* k, const mp_exp_tier* t, uint32_t flags)
{
    mp_exp_tier_install(t);
    for (auto _ : st) {
        // The salt-length argument is read only under PKEY_SIGN_SALT_ARG.
        byte_buffer* sig = pkey_sign(k->ours, 11, message.data(), message.size(), flags, 32);
        if (!sig) {
            st.SkipWithError("pkey_sign failed");
            break;
        }
        // Keeps the compiler from treating the signature as unused; making and freeing the buffer
        // counts in the time.
        benchmark::DoNotOptimize(sig);
        free(sig);
    }
}

// Covers PKCS #1 v1.5 only: both calls pass flags 0, and main registers no PSS verification.
void ours_verify(benchmark::State& st, const key_pair* k, const mp_exp_tier* t)
{
    mp_exp_tier_install(t);
    // This one signature also runs on the forced tier, but before the timing starts.
    byte_buffer* sig = pkey_sign(k->ours, 11, message.data(), message.size(), 0);
    for (auto _ : st)
        benchmark::DoNotOptimize(
            pkey_verify(k->ours, 11, message.data(), message.size(), sig->data, sig->length, 0));
    free(sig);
}

void theirs_sign(benchmark::State& st, const key_pair* k, bool pss)
{
    EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // Room for the largest key: 4096 / 8 = 512 bytes. RSA-2048 fills 256 of them and RSA-3072
    // fills 384.
    uint8_t sig[512];
    if (peer_ok(st, md != nullptr, "EVP_MD_fetch") && peer_ok(st, ctx != nullptr, "EVP_MD_CTX_new"))
        for (auto _ : st) {
            EVP_PKEY_CTX* pctx = nullptr;
            // Set again on each pass, because EVP_DigestSign replaces it with the signature's
            // length, and 256 left from RSA-2048 would no longer state the buffer's size.
            size_t len = sizeof sig;
            // When pss is false, both padding calls are skipped by short-circuit and OpenSSL's
            // default, PKCS #1 v1.5, applies. When it is true, the padding is set before the salt
            // length, which is valid only in PSS mode.
            if (!peer_ok(st, EVP_DigestSignInit(ctx, &pctx, md, nullptr, k->theirs) == 1, "EVP_DigestSignInit") ||
                (pss && !peer_ok(st, EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING) == 1,
                                 "EVP_PKEY_CTX_set_rsa_padding")) ||
                (pss && !peer_ok(st, EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, RSA_PSS_SALTLEN_DIGEST) == 1,
                                 "EVP_PKEY_CTX_set_rsa_pss_saltlen")) ||
                !peer_ok(st, EVP_DigestSign(ctx, sig, &len, message.data(), message.size()) == 1,
                         "EVP_DigestSign"))
                break;
            benchmark::DoNotOptimize(sig);
        }
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(md);
}

void theirs_verify(benchmark::State& st, const key_pair* k)
{
    EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    uint8_t sig[512];
    // Starts as the buffer size and becomes the real length when the signature is made. The loop
    // passes that length, such as 384 for RSA-3072, because a signature must be exactly as long as
    // the modulus.
    size_t len = sizeof sig;
    if (peer_ok(st, md != nullptr, "EVP_MD_fetch") && peer_ok(st, ctx != nullptr, "EVP_MD_CTX_new") &&
        peer_ok(st, EVP_DigestSignInit(ctx, nullptr, md, nullptr, k->theirs) == 1, "EVP_DigestSignInit") &&
        peer_ok(st, EVP_DigestSign(ctx, sig, &len, message.data(), message.size()) == 1, "EVP_DigestSign"))
        for (auto _ : st) {
            // EVP_DigestVerify returns 1 only for a valid signature.
            if (!peer_ok(st, EVP_DigestVerifyInit(ctx, nullptr, md, nullptr, k->theirs) == 1,
                         "EVP_DigestVerifyInit") ||
                !peer_ok(st, EVP_DigestVerify(ctx, sig, len, message.data(), message.size()) == 1,
                         "EVP_DigestVerify"))
                break;
        }
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(md);
}

}  // namespace

int main(int argc, char** argv)
{
    // The registered benchmarks keep pointers to these entries, so the keys must stay in place
    // until run_benchmarks has returned.
    static key_pair keys[3];
    const int sizes[] = {2048, 3072, 4096};
    // Read before any benchmark forces a tier, while it still names the resolver's own choice.
    const char* chosen = mp_exp_chosen_tier();
    // The row whose name matches the chosen one, kept so that it can be installed again at the
    // end. It stays null if no row matches, and the restore is then skipped.
    const mp_exp_tier* resolved = nullptr;
    for (const mp_exp_tier& t : mp_exp_tiers)
        if (std::string(t.name) == chosen)
            resolved = &t;
    std::printf("exponentiation kernel chosen on this processor: %s\n", chosen);
    // Names of the tiers that can run here. The report looks up only these, and each of the others
    // is mentioned once.
    std::vector<std::string> runnable;
    for (const mp_exp_tier& t : mp_exp_tiers) {
        if (mp_exp_tier_runs(&t, &tarn_bench::bench_cpu()))
            runnable.push_back(t.name);
        else
            std::printf("tier %s not run: not supported by this processor\n", t.name);
    }
    for (int i = 0; i < 3; i++) {
        // Keys are loaded while registering, so a missing one ends the program before any
        // benchmark has run.
        if (!load(&keys[i], sizes[i])) {
            std::printf("no RSA-%d key: openssl is needed to make one\n", sizes[i]);
            return 0;
        }
        std::string b = "RSA-" + std::to_string(sizes[i]);
        for (const mp_exp_tier& t : mp_exp_tiers) {
            if (!mp_exp_tier_runs(&t, &tarn_bench::bench_cpu()))
                continue;
            // The braces make the flag a uint32_t, the type ours_sign takes. The tier name ends
            // the run name, as the lookup in the report expects.
            benchmark::RegisterBenchmark(("tarn/" + b + "/sign/" + t.name).c_str(), ours_sign,
                                         &keys[i], &t, uint32_t{PKEY_SIGN_PKCS1})
                ->Unit(benchmark::kMicrosecond);
            // PKEY_SIGN_SALT_ARG makes the 32 passed in ours_sign count, which matches the
            // digest-length salt chosen on the OpenSSL side, as SHA-256 gives 32 bytes.
            benchmark::RegisterBenchmark(("tarn/" + b + "/sign-pss/" + t.name).c_str(), ours_sign,
                                         &keys[i], &t,
                                         uint32_t{PKEY_SIGN_PSS_MGF1_HASH | PKEY_SIGN_SALT_ARG})
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(("tarn/" + b + "/verify/" + t.name).c_str(), ours_verify,
                                         &keys[i], &t)
                ->Unit(benchmark::kMicrosecond);
        }
        // OpenSSL is registered once per key and operation; that single result is the divisor for
        // every tarn tier.
        benchmark::RegisterBenchmark(("openssl/" + b + "/sign").c_str(), theirs_sign, &keys[i],
                                     false)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("openssl/" + b + "/sign-pss").c_str(), theirs_sign,
                                     &keys[i], true)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("openssl/" + b + "/verify").c_str(), theirs_verify, &keys[i])
            ->Unit(benchmark::kMicrosecond);
    }
    // The result is held in rc so that the tier can be restored and the keys released before main
    // returns it.
    int rc = tarn_bench::run_benchmarks(argc, argv, [&](const tarn_bench::ratio_reporter& r) {
        std::printf("\nratio (tarn time / OpenSSL time), SHA-256, 64-byte message; sign and "
                    "verify PKCS #1 v1.5, sign-pss PSS (shared machine: figures are noisy)\n");
        for (int bits : sizes) {
            for (const char* op : {"sign", "sign-pss", "verify"}) {
                std::string b = "RSA-" + std::to_string(bits) + "/" + op;
                // No Arg or Repetitions is set in this program, so the name needs no suffix.
                const auto* peer = r.find("openssl/" + b);
                if (!peer)
                    continue;
                for (const std::string& t : runnable) {
                    const auto* ours = r.find("tarn/" + b + "/" + t);
                    if (!ours)
                        continue;
                    // t is a std::string, so the comparison with chosen is by content, not by
                    // address. Medians of 600 us and 500 us print as 1.20.
                    std::printf("  %-18s %-9s%s median %6.2f  minimum %6.2f   (%.1f us vs %.1f us)\n",
                                b.c_str(), t.c_str(), t == chosen ? "*" : " ", ours->median / peer->median,
                                ours->fastest / peer->fastest, ours->median, peer->median);
                }
            }
        }
        std::printf("  * = the kernel the resolver picks here\n");
    });
    if (resolved)
        mp_exp_tier_install(resolved);
    // Each half goes back to the library that made it, after the last benchmark has used it.
    for (key_pair& k : keys) {
        pkey_private_release(k.ours);
        EVP_PKEY_free(k.theirs);
    }
    return rc;
}
