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
#include <vector>

namespace {

// The DER of a certificate OpenSSL makes and signs, or, when a call failed,
// its name.
struct cert_der {
    // Filled only once every step has succeeded, so it is empty whenever failed is set.
    std::vector<uint8_t> der;
    const char* failed = nullptr;
};

// Adds an extension from its configuration text; the call that failed, or null.
const char* add_ext(X509* cert, int nid, const char* value)
{
    // The certificate is passed as both issuer and subject, so the "hash" and "keyid" values are
    // worked out from its own key and its own subject key identifier.
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    // X509_add_ext stores a copy, and -1 appends it after the extensions already there. The local
    // ext is therefore freed whether or not it was added.
    const char* failed = !ext ? "X509V3_EXT_conf_nid" : X509_add_ext(cert, ext, -1) != 1 ? "X509_add_ext" : nullptr;
    X509_EXTENSION_free(ext);
    return failed;
}

cert_der make_certificate()
{
    cert_der r;
    // Keeps the first failure only and passes ok through, so the calls can be chained with &&.
    const auto check = [&r](bool ok, const char* call) {
        if (!ok && !r.failed)
            r.failed = call;
        return ok;
    };
    EVP_PKEY* key = EVP_RSA_gen(2048);
    X509* cert = X509_new();
    X509_NAME* name = cert ? X509_get_subject_name(cert) : nullptr;
    // name points into cert, so entries go straight into its subject and name is never freed by
    // itself.
    const auto entry = [name](const char* field, const char* value) {
        return X509_NAME_add_entry_by_txt(name, field, MBSTRING_ASC, (const unsigned char*)value, -1, -1, 0) == 1;
    };
    const auto ext = [&](int nid, const char* value) {
        const char* failed = add_ext(cert, nid, value);
        return check(!failed, failed);
    };
    unsigned char* out = nullptr;
    int n = 0;
    // The order matters. The issuer is copied from the finished subject; the public key must be
    // set before "hash" digests it; the subject key identifier must exist before "keyid" copies
    // it; and signing comes last because it covers all the rest. Version 2 is the encoding of
    // X.509 v3, which extensions require. With out null, i2d_X509 allocates the buffer itself and
    // returns its length.
    if (check(key != nullptr, "EVP_RSA_gen") && check(cert != nullptr, "X509_new") &&
        check(X509_set_version(cert, 2) == 1, "X509_set_version") &&
        check(ASN1_INTEGER_set_int64(X509_get_serialNumber(cert), 0x1234567890ABCDEFll) == 1,
              "ASN1_INTEGER_set_int64") &&
        check(entry("C", "GB") && entry("O", "Tarn Bench") && entry("CN", "www.example.com"),
              "X509_NAME_add_entry_by_txt") &&
        check(X509_set_issuer_name(cert, name) == 1, "X509_set_issuer_name") &&
        check(X509_gmtime_adj(X509_getm_notBefore(cert), 0) && X509_gmtime_adj(X509_getm_notAfter(cert), 86400L * 365),
              "X509_gmtime_adj") &&
        check(X509_set_pubkey(cert, key) == 1, "X509_set_pubkey") &&
        ext(NID_basic_constraints, "critical,CA:FALSE") &&
        ext(NID_key_usage, "critical,digitalSignature,keyEncipherment") &&
        ext(NID_ext_key_usage, "serverAuth,clientAuth") &&
        ext(NID_subject_alt_name, "DNS:www.example.com,DNS:example.com,DNS:api.example.com") &&
        ext(NID_subject_key_identifier, "hash") && ext(NID_authority_key_identifier, "keyid") &&
        check(X509_sign(cert, key, EVP_sha256()) > 0, "X509_sign") && check((n = i2d_X509(cert, &out)) > 0, "i2d_X509"))
        r.der.assign(out, out + n);
    // der holds its own copy by now. After an early failure some of these pointers are null, which
    // the three calls accept.
    OPENSSL_free(out);
    X509_free(cert);
    EVP_PKEY_free(key);
    return r;
}

// Built on the first call and then shared, so both decoders read identical bytes within a run. The
// RSA key is new in each process.
const cert_der& certificate()
{
    static const cert_der c = make_certificate();
    return c;
}

// Both sides decode the certificate OpenSSL made: none when that failed.
void tarn_decode(benchmark::State& state)
{
    const cert_der& c = certificate();
    // When failed is null the condition is true and peer_ok does not read the name, so passing a
    // null pointer is harmless.
    if (!tarn_bench::peer_ok(state, !c.failed, c.failed))
        return;
    const std::vector<uint8_t>& der = c.der;
    for (auto _ : state) {
        x509_certificate cert;
        if (!x509_cert_decode(&cert, der.data(), der.size()))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(cert);
    }
}

void openssl_decode(benchmark::State& state)
{
    const cert_der& c = certificate();
    if (!tarn_bench::peer_ok(state, !c.failed, c.failed))
        return;
    const std::vector<uint8_t>& der = c.der;
    for (auto _ : state) {
        // d2i_X509 moves p past what it parsed, so each iteration starts again from a fresh copy
        // of the pointer.
        const unsigned char* p = der.data();
        X509* cert = d2i_X509(nullptr, &p, long(der.size()));
        benchmark::DoNotOptimize(cert);
        // Success also requires that p reached the end of the buffer, so a parse that left bytes
        // over counts as a failure.
        const bool whole = cert != nullptr && p == der.data() + der.size();
        // Freed before the check so that a failing iteration leaks nothing. The cost of freeing is
        // part of OpenSSL's measured time.
        X509_free(cert);
        if (!tarn_bench::peer_ok(state, whole, "d2i_X509"))
            break;
    }
}

BENCHMARK(tarn_decode);
BENCHMARK(openssl_decode);

}  // namespace

int main(int argc, char** argv)
{
    // This call to certificate() also generates the key and signs, ahead of any timed loop. A size
    // of 0 means that failed; both benchmarks then report the failed call and no ratio is printed.
    std::printf("tier: portable (the DER reader has no dispatched variants); certificate of %zu bytes\n",
                certificate().der.size());
    return tarn_bench::run_benchmarks(argc, argv, [](const tarn_bench::ratio_reporter& r) {
        r.print_ratio("tarn_decode", "openssl_decode", "rsa2048 certificate decode", 1.0);
    });
}
