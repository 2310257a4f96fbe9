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
#include <cstdlib>
#include <string>

namespace {

std::string pem_of(EVP_PKEY* key, bool traditional)
{
    BIO* bio = BIO_new(BIO_s_mem());
    int ok = traditional ? PEM_write_bio_PrivateKey_traditional(bio, key, nullptr, nullptr, 0, nullptr, nullptr)
                         : PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    if (ok != 1)
        std::abort();
    char* p = nullptr;
    long n = BIO_get_mem_data(bio, &p);
    std::string s(p, size_t(n));
    BIO_free(bio);
    return s;
}

const std::string& rsa_pem()
{
    static const std::string s = [] {
        EVP_PKEY* key = EVP_RSA_gen(2048);
        std::string t = pem_of(key, false);
        EVP_PKEY_free(key);
        return t;
    }();
    return s;
}

const std::string& ec_pem()
{
    static const std::string s = [] {
        EVP_PKEY* key = EVP_EC_gen("P-256");
        std::string t = pem_of(key, true);
        EVP_PKEY_free(key);
        return t;
    }();
    return s;
}

void tarn_read(benchmark::State& state, const std::string& pem)
{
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

void openssl_read(benchmark::State& state, const std::string& pem)
{
    for (auto _ : state) {
        BIO* bio = BIO_new_mem_buf(pem.data(), int(pem.size()));
        EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
        if (key == nullptr)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(key);
        EVP_PKEY_free(key);
        BIO_free(bio);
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
            auto ours = r.times.find(std::string("tarn_") + name);
            auto peer = r.times.find(std::string("openssl_") + name);
            if (ours == r.times.end() || peer == r.times.end())
                continue;
            std::printf("ratio tarn/openssl %s: median %.4f, fastest %.4f\n", name,
                        ours->second.median / peer->second.median,
                        ours->second.fastest / peer->second.fastest);
        }
    });
}
