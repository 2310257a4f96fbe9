// Binary curves through the key layer against OpenSSL's EVP interface (its
// generic GF(2^m) code): ECDSA sign and verify of a SHA-256 digest and ECDH
// on sect283k1 and sect571r1. Keys are made once per side; OpenSSL's
// contexts are initialised once and reused. Signing is also measured cold
// (caches evicted before each call).
#include "crypto/asn1/asn1.h"
#include "crypto/ec/binary/internal.h"
#include "crypto/pkey/ec/internal.h"
#include "crypto/ec/registry/registry.h"

#include "bench/bench_support.h"
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <string.h>
#include <string>

namespace {

// Times the same binary-curve operations on two implementations and prints the ratio of their
// times. The benchmark argument, 0 or 1, is an index into curves and picks the key set, the name
// suffix and the printed label alike. Each side makes its keys and a first signature on first use
// and shares them among its benchmarks, so verifying has an input even if signing never ran. After
// the run, main looks results up by name, so the names registered and the names built in the
// report must agree.
const char* curves[] = {"sect283k1", "sect571r1"};

const ec_curve_record* curve_named(const char* name)
{
    // c must stay a reference: the address returned is that of the table entry, which outlives the
    // call.
    for (const ec_curve_record& c : ec_curve_table)
        if (strcmp(oid_name(static_cast<oid_id>(c.id)), name) == 0)
            return &c;
    return nullptr;
}

const uint8_t digest[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                            17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

// Two keys on one curve and a signature made with a. Set-up that fails aborts the process, so the
// benchmarks use the pointers without null checks.
struct ours {
    ec_private_key* a = nullptr;
    ec_private_key* b = nullptr;
    uint8_t r[EC_MAX_BYTES], s[EC_MAX_BYTES];
    explicit ours(const char* name)
    {
        a = ec_generate(curve_named(name), nullptr, 0, 0);
        b = ec_generate(curve_named(name), nullptr, 0, 0);
        if (!a || !b || !ecdsa_sign_digest(r, s, 11, digest, 32, 0, a))
            abort();
    }
};

// The first call builds the keys of both curves, whichever index is asked for, and later calls
// return the same objects. Callers fetch them before their loop, which keeps key generation out of
// the timing.
ours& our_keys(int i)
{
    static ours k0(curves[0]), k1(curves[1]);
    return i ? k1 : k0;
}

// OpenSSL's key pair on the curve, set for signing, verifying and deriving
// (the contexts kept), and a signature; failed names the call that failed.
struct theirs {
    EVP_PKEY* a = nullptr;
    EVP_PKEY* b = nullptr;
    EVP_PKEY_CTX *sign = nullptr, *verify = nullptr, *derive = nullptr;
    // Room for the longest DER signature here: on sect571r1 r and s take up to 72 bytes each, so 2
    // * 74 + 3 = 151 bytes.
    unsigned char sig[256];
    size_t sig_len = sizeof sig;
    const char* failed = nullptr;
    explicit theirs(const char* name)
    {
        a = generate(name);
        // Stopping after the first failure keeps that call's name in failed.
        b = failed ? nullptr : generate(name);
        if (failed)
            return;
        sign = EVP_PKEY_CTX_new(a, nullptr);
        verify = EVP_PKEY_CTX_new(a, nullptr);
        derive = EVP_PKEY_CTX_new(a, nullptr);
        // The order matters: each context is initialised before use, the peer is set after
        // derive_init, and the signature comes last, leaving sig and sig_len ready for verifying.
        if (!sign || !verify || !derive)
            failed = "EVP_PKEY_CTX_new";
        else if (EVP_PKEY_sign_init(sign) != 1)
            failed = "EVP_PKEY_sign_init";
        else if (EVP_PKEY_verify_init(verify) != 1)
            failed = "EVP_PKEY_verify_init";
        else if (EVP_PKEY_derive_init(derive) != 1)
            failed = "EVP_PKEY_derive_init";
        else if (EVP_PKEY_derive_set_peer(derive, b) != 1)
            failed = "EVP_PKEY_derive_set_peer";
        else if (EVP_PKEY_sign(sign, sig, &sig_len, digest, 32) != 1)
            failed = "EVP_PKEY_sign";
    }
    EVP_PKEY* generate(const char* name)
    {
        EVP_PKEY* key = nullptr;
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
        // Length 0 lets OpenSSL measure the string itself, and the end marker is what stops its
        // walk over the array.
        OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME,
                                                                const_cast<char*>(name), 0),
                               OSSL_PARAM_construct_end()};
        if (!ctx)
            failed = "EVP_PKEY_CTX_new_from_name";
        else if (EVP_PKEY_keygen_init(ctx) != 1)
            failed = "EVP_PKEY_keygen_init";
        else if (EVP_PKEY_CTX_set_params(ctx, params) != 1)
            failed = "EVP_PKEY_CTX_set_params";
        else if (EVP_PKEY_keygen(ctx, &key) != 1)
            failed = "EVP_PKEY_keygen";
        EVP_PKEY_CTX_free(ctx);
        return key;
    }
};

// The keys of curve i; null (the benchmark skipped) when OpenSSL's set-up failed.
theirs* their_keys(benchmark::State& st, int i)
{
    static theirs k0(curves[0]), k1(curves[1]);
    theirs& k = i ? k1 : k0;
    return tarn_bench::peer_ok(st, !k.failed, k.failed) ? &k : nullptr;
}

// Each call overwrites the shared r and s. Verification still holds afterwards, because the key
// and digest are the same as in the set-up signature.
void tarn_sign(benchmark::State& st, bool cold)
{
    ours& k = our_keys(int(st.range(0)));
    tarn_bench::timed_loop(st, cold, [&] {
        benchmark::DoNotOptimize(ecdsa_sign_digest(k.r, k.s, 11, digest, 32, 0, k.a));
    });
}
void bm_tarn_verify(benchmark::State& st)
{
    // The cast below reads the private key object as a public key, so it depends on the private
    // type starting with the public one's layout.
    ours& k = our_keys(int(st.range(0)));
    for (auto _ : st)
        benchmark::DoNotOptimize(ecdsa_verify_digest(
            k.r, k.s, 11, digest, 32, reinterpret_cast<const ec_public_key*>(k.a)));
}
void bm_tarn_ecdh(benchmark::State& st)
{
    ours& k = our_keys(int(st.range(0)));
    uint8_t out[EC_MAX_BYTES];
    for (auto _ : st)
        benchmark::DoNotOptimize(
            ecdh_shared_secret(out, k.a, reinterpret_cast<const ec_public_key*>(k.b), false));
}
void openssl_sign(benchmark::State& st, bool cold)
{
    theirs* k = their_keys(st, int(st.range(0)));
    if (k)
        tarn_bench::timed_loop(st, cold, [&] {
            // EVP_PKEY_sign reads len as the buffer's capacity and writes back the actual length,
            // so it is reset on each call. A DER signature's length can vary, hence the copy to
            // sig_len, which must describe the bytes now in sig.
            size_t len = sizeof k->sig;
            const bool ok = tarn_bench::peer_ok(st, EVP_PKEY_sign(k->sign, k->sig, &len, digest, 32) == 1,
                                                "EVP_PKEY_sign");
            if (ok)
                k->sig_len = len;
            return ok;
        });
}
void bm_openssl_verify(benchmark::State& st)
{
    theirs* k = their_keys(st, int(st.range(0)));
    if (k)
        for (auto _ : st)  // 1 only for a valid signature
            if (!tarn_bench::peer_ok(st, EVP_PKEY_verify(k->verify, k->sig, k->sig_len, digest, 32) == 1,
                                     "EVP_PKEY_verify"))
                break;
}
void bm_openssl_ecdh(benchmark::State& st)
{
    theirs* k = their_keys(st, int(st.range(0)));
    unsigned char out[128];
    if (k)
        for (auto _ : st) {
            // Capacity going in, secret length coming out. The secret is one field element, at
            // most 72 bytes for 571 bits, so 128 is enough.
            size_t len = sizeof out;
            if (!tarn_bench::peer_ok(st, EVP_PKEY_derive(k->derive, out, &len) == 1, "EVP_PKEY_derive"))
                break;
        }
}

// Name replaces the default name built from the function and the capture label, giving
// bm_tarn_sign/0 and bm_tarn_sign/1 as the report expects.
BENCHMARK_CAPTURE(tarn_sign, warm, false)->Name("bm_tarn_sign")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(openssl_sign, warm, false)
    ->Name("bm_openssl_sign")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_tarn_verify)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_openssl_verify)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_tarn_ecdh)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_openssl_ecdh)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    // Signing cold: caches evicted before each call on both sides.
    tarn_bench::cold(benchmark::RegisterBenchmark("bm_tarn_sign_cold", tarn_sign, true))
        ->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
    tarn_bench::cold(benchmark::RegisterBenchmark("bm_openssl_sign_cold", openssl_sign, true))
        ->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
    return tarn_bench::run_benchmarks(argc, argv, [](const tarn_bench::ratio_reporter& r) {
        // The row is recognised by its address; one that is neither of the two named is printed as
        // generic.
        const gf2m_mul_ops* row = gf2m_mul_ops_get();
        std::printf("\ntier gf2m multiplication: %s\n",
                    row == &gf2m_mul_ops_pclmul ? "pclmul"
                    : row == &gf2m_mul_ops_sse2 ? "sse2"
                                                : "generic");
        std::printf("ratio (tarn time / OpenSSL time):\n");
        for (int i = 0; i < 2; i++) {
            // For i = 1 and sign this pairs bm_tarn_sign/1 with bm_openssl_sign/1 under the label
            // "sect571r1 sign".
            std::string arg = "/";
            arg += std::to_string(i);
            for (const char* op : {"sign", "verify", "ecdh"})
                r.print_ratio(std::string("bm_tarn_") + op + arg,
                              std::string("bm_openssl_") + op + arg,
                              (std::string(curves[i]) + " " + op).c_str(), 0.5);
            r.print_ratio("bm_tarn_sign_cold" + arg, "bm_openssl_sign_cold" + arg,
                          (std::string(curves[i]) + " sign cold").c_str(), 0.8);
        }
    });
}
