// AES against OpenSSL's EVP (fetched once, contexts reused) at 64 B, 1 KiB
// and 16 KiB: AES-128-CTR, AES-256-CTR, AES-128-CBC encrypt and decrypt,
// AES-128-ECB, on the tier this processor selects (bench_aes_tiers forces
// each tier in turn). Prints our time over OpenSSL's.
#include "crypto/cipher/aes/aes.h"
#include "crypto/cipher/aes/internal.h"

#include "bench/bench_support.h"
#include <openssl/evp.h>

#include <stdio.h>
#include <string>
#include <vector>

namespace {

using tarn_bench::peer_ok;

// Only the CTR256 rows read all 32 bytes; the AES-128 modes use the first 16. Both libraries get
// the same key, so the ratios compare equal work.
const uint8_t key[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                         17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
const uint8_t iv[16] = {0xf0, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7,
                        0xf8, 0xf9, 0xfa, 0xfb, 0xfc, 0xfd, 0xfe, 0xff};

// The order must match names below, since an op serves as the index into it: CBC_DEC is 3 and
// names[3] is "cbc_dec".
enum op { CTR128, CTR256, CBC_ENC, CBC_DEC, ECB };
const char* const names[] = {"ctr128", "ctr256", "cbc_enc", "cbc_dec", "ecb"};

void record(benchmark::State& st)
{
    st.SetBytesProcessed(int64_t(st.iterations()) * st.range(0));
}

// The op is a template parameter, so the choice of mode in the timed loop is settled at compile
// time and adds no branch to a 64-byte call. Key setup stays ahead of the loop and out of the
// timing.
template <op O>
void bm_tarn(benchmark::State& st)
{
    size_t size = size_t(st.range(0));
    std::vector<uint8_t> buf(size, 0x42);
    aes_ctr_context ctr;
    aes_cbc_context cbc;
    if (O == CTR128)
        aes128_ctr_128_init(&ctr, key, iv);
    if (O == CTR256)
        aes256_ctr_128_init(&ctr, key, iv);
    // ECB has no context of its own here: it borrows the encryption key schedule inside the CBC
    // context, and the iv plays no part in its result.
    if (O == CBC_ENC || O == ECB)
        aes128_cbc_init_encrypt(&cbc, key, iv);
    if (O == CBC_DEC)
        aes128_cbc_init_decrypt(&cbc, key, iv);
    for (auto _ : st) {
        // The buffer is processed in place, so one iteration's output is the next one's input. CTR
        // takes a length in bytes, the others a count of 16-byte blocks (1024 bytes is 64 blocks),
        // so the sizes must stay multiples of 16.
        if constexpr (O == CTR128 || O == CTR256)
            aes_ctr_crypt(&ctr, buf.data(), buf.data(), size);
        else if constexpr (O == CBC_ENC)
            aes_cbc_encrypt(&cbc, buf.data(), buf.data(), size / 16);
        else if constexpr (O == CBC_DEC)
            aes_cbc_decrypt(&cbc, buf.data(), buf.data(), size / 16);
        else
            aes_encrypt_blocks(&cbc.schedule, buf.data(), buf.data(), uint32_t(size / 16));
        benchmark::DoNotOptimize(buf.data());
    }
    record(st);
}

template <op O>
void bm_openssl(benchmark::State& st)
{
    size_t size = size_t(st.range(0));
    std::vector<uint8_t> buf(size, 0x42);
    // Both CBC ops end up with the same algorithm name; the direction is chosen later, by the 0 or
    // 1 passed to EVP_CipherInit_ex2.
    const char* alg = O == CTR128 ? "AES-128-CTR" : O == CTR256 ? "AES-256-CTR"
                      : O == ECB  ? "AES-128-ECB" : "AES-128-CBC";
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, alg, nullptr);
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    int outl;
    // The chain stops at the first failed step, so a null cipher or context never reaches the init
    // call, and the loop runs only after full setup. Padding must be off: with it on, OpenSSL
    // holds back the last block when decrypting, so a 64-byte update would yield 48 bytes and fail
    // the length check below.
    if (peer_ok(st, cipher != nullptr, "EVP_CIPHER_fetch") && peer_ok(st, c != nullptr, "EVP_CIPHER_CTX_new") &&
        peer_ok(st, EVP_CipherInit_ex2(c, cipher, key, O == ECB ? nullptr : iv, O == CBC_DEC ? 0 : 1, nullptr) == 1,
                "EVP_CipherInit_ex2") &&
        peer_ok(st, EVP_CIPHER_CTX_set_padding(c, 0) == 1, "EVP_CIPHER_CTX_set_padding"))
        for (auto _ : st) {
            if (!peer_ok(st, EVP_CipherUpdate(c, buf.data(), &outl, buf.data(), int(size)) == 1 && outl == int(size),
                         "EVP_CipherUpdate"))
                break;
            benchmark::DoNotOptimize(buf.data());
        }
    // Reached on failure too; OpenSSL's free functions accept null.
    EVP_CIPHER_CTX_free(c);
    EVP_CIPHER_free(cipher);
    record(st);
}

// Each mode against OpenSSL at 64 B, 1 KiB and 16 KiB.
#define AES_BENCH(o)                                                      \
    BENCHMARK(bm_tarn<o>)->Name(std::string("tarn_") + names[o])->Arg(64)->Arg(1024)->Arg(16384); \
    BENCHMARK(bm_openssl<o>)->Name(std::string("openssl_") + names[o])->Arg(64)->Arg(1024)->Arg(16384);
// These lines register their benchmarks during static initialisation, before main runs.
AES_BENCH(CTR128)
AES_BENCH(CTR256)
AES_BENCH(CBC_ENC)
AES_BENCH(CBC_DEC)
AES_BENCH(ECB)

}  // namespace

int main(int argc, char** argv)
{
    std::printf("AES tier: %s\n", aes_choose(tarn_bench::bench_cpu()).name);
    return tarn_bench::run_benchmarks(argc, argv, [](const tarn_bench::ratio_reporter& r) {
        // Targets for AES-128-CTR and CBC decryption: our time over OpenSSL's
        // at 16 KiB, and at most 1.2 at 64 B.
        auto target = [](const std::string& name, const char* size) {
            // 0.0 stands for no target. For example, "ctr128" gets 1.2 at "/64", 0.0 at "/1024"
            // and 0.7 at "/16384".
            if (name != "ctr128" && name != "cbc_dec")
                return 0.0;
            if (std::string(size) == "/64")
                return 1.2;
            if (std::string(size) != "/16384")
                return 0.0;
            return name == "ctr128" ? 0.7 : name == "cbc_dec" ? 0.8 : 0.0;
        };
        // The names rebuilt here must match those AES_BENCH registers, with the "/size" suffix
        // that Google Benchmark adds for each Arg.
        for (const char* name : names)
            for (const char* size : {"/64", "/1024", "/16384"})
                r.print_ratio(std::string("tarn_") + name + size,
                              std::string("openssl_") + name + size, "(time)", target(name, size));
    });
}
