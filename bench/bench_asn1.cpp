// Reading a private key from PEM: a 2048-bit RSA PKCS #8 key and a P-256
// SEC 1 key, our PEM reader and key-structure decoder against OpenSSL's
// PEM_read_bio_PrivateKey on the same bytes. OpenSSL also turns the fields
// into numbers (our key layer does that in a later step), so the ratio
// flatters it less than it seems. No instruction-set tier applies: the
// ASN.1 path has no dispatched code.
#include "crypto/asn1/asn1.h"

#include "bench/bench_support.h"
#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <string>

namespace {

// OpenSSL's PEM text of a fresh key, or, when a call failed, its name.
struct key_pem {
    std::string text;
    const char* failed = nullptr;
};

key_pem pem_of(EVP_PKEY* key, const char* keygen, bool traditional)
{
    key_pem r;
    BIO* bio = BIO_new(BIO_s_mem());
    char* p = nullptr;
    long n = 0;
    if (!key)
        r.failed = keygen;
    else if (!bio)
        r.failed = "BIO_new";
    else if (traditional && PEM_write_bio_PrivateKey_traditional(bio, key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        r.failed = "PEM_write_bio_PrivateKey_traditional";
    else if (!traditional && PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        r.failed = "PEM_write_bio_PrivateKey";
    else if ((n = BIO_get_mem_data(bio, &p)) <= 0)
        r.failed = "BIO_get_mem_data";
    else
        r.text.assign(p, size_t(n));
    BIO_free(bio);
    EVP_PKEY_free(key);
    return r;
}

const key_pem& rsa_pem()
{
    static const key_pem s = pem_of(EVP_RSA_gen(2048), "EVP_RSA_gen", false);
    return s;
}

const key_pem& ec_pem()
{
    static const key_pem s = pem_of(EVP_EC_gen("P-256"), "EVP_EC_gen", true);
    return s;
}

// Both sides read the key OpenSSL made: none when it failed.
void tarn_read(benchmark::State& state, const key_pem& key)
{
    if (!tarn_bench::peer_ok(state, !key.failed, key.failed))
        return;
    const std::string& pem = key.text;
    for (auto _ : state) {
        byte_buffer* der = pem_decode(pem.data(), pem.size());
        pkcs8_record rec;
        bool ok = der != nullptr && asn1_private_key_decode_any(&rec, der->data, der->length);
        if (!ok)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(rec);
        mem_wipe(&rec, sizeof rec);
        buf_free(der);
    }
}

void openssl_read(benchmark::State& state, const key_pem& key)
{
    using tarn_bench::peer_ok;
    if (!peer_ok(state, !key.failed, key.failed))
        return;
    const std::string& pem = key.text;
    for (auto _ : state) {
        BIO* bio = BIO_new_mem_buf(pem.data(), int(pem.size()));
        EVP_PKEY* read = bio ? PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr) : nullptr;
        const bool ok = peer_ok(state, bio != nullptr, "BIO_new_mem_buf") &&
                        peer_ok(state, read != nullptr, "PEM_read_bio_PrivateKey");
        benchmark::DoNotOptimize(read);
        EVP_PKEY_free(read);
        BIO_free(bio);
        if (!ok)
            break;
    }
}

void tarn_rsa2048_pkcs8(benchmark::State& s) { tarn_read(s, rsa_pem()); }
void openssl_rsa2048_pkcs8(benchmark::State& s) { openssl_read(s, rsa_pem()); }
void tarn_p256_sec1(benchmark::State& s) { tarn_read(s, ec_pem()); }
void openssl_p256_sec1(benchmark::State& s) { openssl_read(s, ec_pem()); }

BENCHMARK(tarn_rsa2048_pkcs8);
BENCHMARK(openssl_rsa2048_pkcs8);
BENCHMARK(tarn_p256_sec1);
BENCHMARK(openssl_p256_sec1);

}  // namespace

int main(int argc, char** argv)
{
    std::printf("tier: portable (the PEM and DER readers have no dispatched variants)\n");
    // Four decimals: the ratios are far below the shared two-decimal print.
    return tarn_bench::run_benchmarks(argc, argv, [](const tarn_bench::ratio_reporter& r) {
        for (const char* name : {"rsa2048_pkcs8", "p256_sec1"}) {
            const auto *ours = r.find(std::string("tarn_") + name), *peer = r.find(std::string("openssl_") + name);
            if (!ours || !peer)
                continue;
            std::printf("ratio tarn/openssl %s: median %.4f, fastest %.4f\n", name, ours->median / peer->median,
                        ours->fastest / peer->fastest);
        }
    });
}
