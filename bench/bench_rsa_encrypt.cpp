// RSA-2048 encryption and decryption through pkey_encrypt / pkey_decrypt
// (PKCS #1 v1.5 and OAEP with SHA-256) against OpenSSL's EVP_PKEY_encrypt /
// EVP_PKEY_decrypt on the same key, their contexts set up once. Both sides
// blind decryption with a stored pair (ours: the caller's rsa_blinding).
// A 32-byte message: the exponentiations are the whole cost.
#include "bench/bench_support.h"

#include "bench/mp_tier.h"
#include "crypto/mp/internal.h"
#include "crypto/pkey/pkey.h"
#include "crypto/runtime/buffer.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using tarn_bench::peer_ok;

// The same value fills both hash fields of the OAEP parameters in params_of; the PKCS #1 form
// leaves those two fields at 0.
constexpr int32_t SHA256 = 11;

// Both handles come from the same PEM file, so the two libraries work on one key. main goes on
// only when load has set both, which is why the benchmark functions use them without a null check,
// and main releases them after the last run.
pkey* ours = nullptr;
EVP_PKEY* theirs = nullptr;
const std::vector<uint8_t> message(32, 0x5A);

// Returns true only when both libraries hold the key; a failed shell command ends it before either
// handle is set.
bool load()
{
    const std::string path = "/tmp/tarn-bench-rsa2048.pem";
    // "test -s" succeeds for a file that exists and is not empty, so the key is generated on the
    // first run and reused later. An empty file left behind by a failed generation counts as
    // absent and is written again.
    if (std::system(("test -s " + path + " || openssl genrsa -out " + path +
                     " 2048 2>/dev/null").c_str()) != 0)
        return false;
    ours = pkey_private_from_file(path.c_str(), false);
    if (FILE* f = std::fopen(path.c_str(), "r")) {
        theirs = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
        std::fclose(f);
    }
    return ours && theirs;
}

// Ours and the peer must use the same scheme for a ratio to mean anything: the two hash fields
// here match the OAEP digest and MGF1 digest that their_ctx sets to SHA-256.
pkey_encrypt_params params_of(bool oaep)
{
    return oaep ? pkey_encrypt_params{PKEY_ENCRYPT_OAEP, SHA256, SHA256, nullptr, 0}
                : pkey_encrypt_params{PKEY_ENCRYPT_PKCS1, 0, 0, nullptr, 0};
}

// OpenSSL's context for encryption or decryption with the scheme; null, with
// the benchmark skipped, when a call fails.
EVP_PKEY_CTX* their_ctx(benchmark::State& st, bool oaep, bool decrypt)
{
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(theirs, nullptr);
    // The && chain fixes the order: a null context never reaches the init call, the padding is set
    // after the operation is initialised, and the OAEP digests come after the OAEP padding they
    // belong to. With PKCS #1, !oaep ends the chain early as a success.
    const bool ok =
        peer_ok(st, ctx != nullptr, "EVP_PKEY_CTX_new") &&
        (decrypt ? peer_ok(st, EVP_PKEY_decrypt_init(ctx) == 1, "EVP_PKEY_decrypt_init")
                 : peer_ok(st, EVP_PKEY_encrypt_init(ctx) == 1, "EVP_PKEY_encrypt_init")) &&
        peer_ok(st, EVP_PKEY_CTX_set_rsa_padding(ctx, oaep ? RSA_PKCS1_OAEP_PADDING : RSA_PKCS1_PADDING) == 1,
                "EVP_PKEY_CTX_set_rsa_padding") &&
        (!oaep || (peer_ok(st, EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_sha256()) == 1, "EVP_PKEY_CTX_set_rsa_oaep_md") &&
                   peer_ok(st, EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha256()) == 1, "EVP_PKEY_CTX_set_rsa_mgf1_md")));
    // The caller owns the returned context and frees it.
    if (ok)
        return ctx;
    // EVP_PKEY_CTX_free accepts null, so this also covers the case where the context could not be
    // made.
    EVP_PKEY_CTX_free(ctx);
    return nullptr;
}

void ours_encrypt(benchmark::State& st, bool oaep)
{
    const pkey_encrypt_params p = params_of(oaep);
    for (auto _ : st) {
        // Each call returns a new buffer that is freed in the same iteration, so allocation and
        // release are part of the measured time.
        byte_buffer* c = pkey_encrypt(ours, &p, message.data(), uint32_t(message.size()));
        benchmark::DoNotOptimize(c);
        free(c);
    }
}

// Installs tier t and leaves it installed on return. main registers the rows for the individual
// tiers after all the others and installs the chosen tier again once the benchmarks are done.
void ours_decrypt(benchmark::State& st, bool oaep, const mp_exp_tier* t)
{
    mp_exp_tier_install(t);
    const pkey_encrypt_params p = params_of(oaep);
    byte_buffer* c = pkey_encrypt(ours, &p, message.data(), uint32_t(message.size()));
    // Starts empty and is declared outside the loop, so every decryption gets the same object and
    // a stored pair carries over from one iteration to the next.
    rsa_blinding blinding{nullptr, 0};
    for (auto _ : st) {
        byte_buffer* m = pkey_decrypt(ours, &p, c->data, c->length, &blinding);
        benchmark::DoNotOptimize(m);
        buf_free(m);
    }
    // The blinding values are secret, so they are wiped while the pointer and size are still
    // valid, and then freed.
    mem_wipe(blinding.values, blinding.size);
    free(blinding.values);
    free(c);
}

void theirs_encrypt(benchmark::State& st, bool oaep)
{
    EVP_PKEY_CTX* ctx = their_ctx(st, oaep, false);
    // An RSA-2048 ciphertext is as long as the modulus: 2048 / 8 = 256 bytes. The loop below
    // checks for exactly that length.
    uint8_t c[256];
    if (ctx)
        for (auto _ : st) {
            // The length is the buffer's capacity on entry and the number of bytes written on
            // return, so it is set again for every call.
            size_t len = sizeof c;
            if (!peer_ok(st, EVP_PKEY_encrypt(ctx, c, &len, message.data(), message.size()) == 1 && len == sizeof c,
                         "EVP_PKEY_encrypt"))
                break;
            benchmark::DoNotOptimize(c);
        }
    EVP_PKEY_CTX_free(ctx);
}

void theirs_decrypt(benchmark::State& st, bool oaep)
{
    // An EVP_PKEY_CTX is initialised for one operation, so the ciphertext needs an encryption
    // context of its own beside the one being timed.
    EVP_PKEY_CTX* enc = their_ctx(st, oaep, false);
    EVP_PKEY_CTX* ctx = enc ? their_ctx(st, oaep, true) : nullptr;
    uint8_t c[256], m[256];
    size_t clen = sizeof c;
    // The ciphertext is made once, before the loop, so the timing covers decryption alone.
    if (ctx && peer_ok(st, EVP_PKEY_encrypt(enc, c, &clen, message.data(), message.size()) == 1, "EVP_PKEY_encrypt"))
        for (auto _ : st) {
            // Must be reset here: after one call it holds 32, the message length, and the next
            // call would see that as the capacity of m rather than 256.
            size_t len = sizeof m;
            if (!peer_ok(st, EVP_PKEY_decrypt(ctx, m, &len, c, clen) == 1 && len == message.size(),
                         "EVP_PKEY_decrypt"))
                break;
            benchmark::DoNotOptimize(m);
        }
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_CTX_free(enc);
}

}  // namespace

int main(int argc, char** argv)
{
    // A machine that cannot produce the key ends with status 0, so a missing openssl tool does not
    // count as a failure.
    if (!load()) {
        std::printf("no RSA-2048 key: openssl is needed to make one\n");
        return 0;
    }
    std::printf("exponentiation kernel chosen on this processor: %s\n", mp_exp_chosen_tier());
    // Read before any benchmark installs another tier; it serves the plain decrypt rows, the star
    // in the report and the final reinstall.
    const mp_exp_tier* chosen = mp_exp_chosen_row();
    const char* schemes[] = {"PKCS1", "OAEP-SHA256"};
    // oaep serves as the index into schemes and, through oaep != 0, as the flag for the benchmark
    // functions: 0 is PKCS1 and 1 is OAEP-SHA256.
    for (int oaep = 0; oaep < 2; oaep++) {
        std::string s = schemes[oaep];
        benchmark::RegisterBenchmark(("tarn/" + s + "/encrypt").c_str(), ours_encrypt, oaep != 0)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("openssl/" + s + "/encrypt").c_str(), theirs_encrypt, oaep != 0)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("tarn/" + s + "/decrypt").c_str(), ours_decrypt, oaep != 0,
                                     chosen)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("openssl/" + s + "/decrypt").c_str(), theirs_decrypt, oaep != 0)
            ->Unit(benchmark::kMicrosecond);
    }
    // PKCS #1 decryption at every exponentiation tier this processor runs.
    std::vector<std::string> tiers;
    // t is a reference into the table, so the &t passed to the benchmark stays valid after this
    // loop, when the benchmarks really run.
    for (const mp_exp_tier& t : mp_exp_tiers) {
        if (!mp_exp_tier_runs(&t, &tarn_bench::bench_cpu()))
            continue;
        // The report looks rows up by these names, so it covers just the tiers registered here.
        tiers.push_back(t.name);
        benchmark::RegisterBenchmark(("tarn/PKCS1/decrypt/" + tiers.back()).c_str(), ours_decrypt,
                                     false, &t)
            ->Unit(benchmark::kMicrosecond);
    }
    int rc = tarn_bench::run_benchmarks(argc, argv, [&](const tarn_bench::ratio_reporter& r) {
        std::printf("\nratio (tarn time / OpenSSL time), RSA-2048, 32-byte message "
                    "(shared machine: figures are noisy)\n");
        for (const char* s : schemes) {
            for (const char* op : {"encrypt", "decrypt"}) {
                std::string b = std::string(s) + "/" + op;
                // The names must match those registered above. A row that was not run, for example
                // because of a filter, gives null and its line is left out.
                const auto *peer = r.find("openssl/" + b), *mine = r.find("tarn/" + b);
                if (!peer || !mine)
                    continue;
                std::printf("  %-22s median %6.2f  minimum %6.2f   (%.1f us vs %.1f us)\n", b.c_str(),
                            mine->median / peer->median, mine->fastest / peer->fastest, mine->median,
                            peer->median);
            }
        }
        const auto* peer = r.find("openssl/PKCS1/decrypt");
        // Every tier is divided by the same OpenSSL row, so the lines compare directly. 900 us
        // against OpenSSL's 600 us prints as 1.50, and below 1 means ours is faster.
        for (const std::string& t : tiers) {
            const auto* mine = r.find("tarn/PKCS1/decrypt/" + t);
            if (!peer || !mine)
                continue;
            std::printf("  PKCS1/decrypt %-9s%s median %6.2f  minimum %6.2f   (%.1f us vs %.1f us)\n",
                        t.c_str(), t == chosen->name ? "*" : " ", mine->median / peer->median,
                        mine->fastest / peer->fastest, mine->median, peer->median);
        }
        std::printf("  * = the kernel the resolver picks here\n");
    });
    mp_exp_tier_install(chosen);
    pkey_private_release(ours);
    EVP_PKEY_free(theirs);
    return rc;
}
