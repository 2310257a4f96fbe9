// Decoding a typical 2048-bit RSA certificate (subject and issuer names,
// basicConstraints, keyUsage, extKeyUsage, subjectAltName, key identifiers,
// SHA-256 with RSA): our checking decoder against OpenSSL's d2i_X509 on the
// same DER bytes. No instruction-set tier applies: the DER reader has no
// dispatched code.
#include "crypto/asn1/x509.h"

#include "bench/bench_support.h"
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

void add_ext(X509* cert, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (ext == nullptr || X509_add_ext(cert, ext, -1) != 1)
        std::abort();
    X509_EXTENSION_free(ext);
}

const std::vector<uint8_t>& certificate()
{
    static const std::vector<uint8_t> der = [] {
        EVP_PKEY* key = EVP_RSA_gen(2048);
        X509* cert = X509_new();
        X509_set_version(cert, 2);
        ASN1_INTEGER_set_int64(X509_get_serialNumber(cert), 0x1234567890ABCDEFll);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "C", MBSTRING_ASC, (const unsigned char*)"GB", -1, -1, 0);
        X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, (const unsigned char*)"Tarn Bench", -1, -1, 0);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, (const unsigned char*)"www.example.com", -1, -1, 0);
        X509_set_issuer_name(cert, name);
        X509_gmtime_adj(X509_getm_notBefore(cert), 0);
        X509_gmtime_adj(X509_getm_notAfter(cert), 86400L * 365);
        X509_set_pubkey(cert, key);
        add_ext(cert, NID_basic_constraints, "critical,CA:FALSE");
        add_ext(cert, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        add_ext(cert, NID_ext_key_usage, "serverAuth,clientAuth");
        add_ext(cert, NID_subject_alt_name, "DNS:www.example.com,DNS:example.com,DNS:api.example.com");
        add_ext(cert, NID_subject_key_identifier, "hash");
        add_ext(cert, NID_authority_key_identifier, "keyid");
        if (X509_sign(cert, key, EVP_sha256()) == 0)
            std::abort();
        unsigned char* out = nullptr;
        int n = i2d_X509(cert, &out);
        std::vector<uint8_t> bytes(out, out + n);
        OPENSSL_free(out);
        X509_free(cert);
        EVP_PKEY_free(key);
        return bytes;
    }();
    return der;
}

void tarn_decode(benchmark::State& state)
{
    const std::vector<uint8_t>& der = certificate();
    for (auto _ : state) {
        x509_certificate cert;
        if (!x509_cert_decode(&cert, der.data(), der.size()))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(cert);
    }
}

void openssl_decode(benchmark::State& state)
{
    const std::vector<uint8_t>& der = certificate();
    for (auto _ : state) {
        const unsigned char* p = der.data();
        X509* cert = d2i_X509(nullptr, &p, long(der.size()));
        if (cert == nullptr)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(cert);
        X509_free(cert);
    }
}

BENCHMARK(tarn_decode);
BENCHMARK(openssl_decode);

}  // namespace

int main(int argc, char** argv)
{
    std::printf("tier: portable (the DER reader has no dispatched variants); certificate of %zu bytes\n",
                certificate().size());
    return tarn_bench::run_benchmarks(argc, argv, [](const tarn_bench::ratio_reporter& r) {
        r.print_ratio("tarn_decode", "openssl_decode", "rsa2048 certificate decode", 1.0);
    });
}
