// ChaCha20, Poly1305 and ChaCha20-Poly1305 at 16 KiB against OpenSSL (EVP
// chacha20, EVP_MAC Poly1305, EVP chacha20-poly1305), on the table this
// processor selects. Prints our time over OpenSSL's for each.
#include "crypto/cipher/cipher.h"

#include "bench/bench_support.h"
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <map>
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>

namespace {

constexpr size_t size = 16384;
const uint8_t key[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                         17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
const uint8_t nonce[12] = {0, 0, 0, 9, 0, 0, 0, 0x4a, 0, 0, 0, 0};

void record(benchmark::State& st)
{
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(size));
}

void bm_tarn_chacha20(benchmark::State& st)
{
    std::vector<uint8_t> buf(size, 0x42);
    chacha20_context ctx;
    chacha20_256_96_set_key(&ctx, key, nonce);
    for (auto _ : st) {
        chacha20_xor_inplace(&ctx, buf.data(), uint32_t(size));
        benchmark::DoNotOptimize(buf.data());
    }
    record(st);
}

void bm_openssl_chacha20(benchmark::State& st)
{
    std::vector<uint8_t> buf(size, 0x42);
    uint8_t iv[16] = {0};  // 32-bit counter then the 96-bit nonce
    memcpy(iv + 4, nonce, 12);
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(c, EVP_chacha20(), nullptr, key, iv);
    int outl;
    for (auto _ : st) {
        EVP_EncryptUpdate(c, buf.data(), &outl, buf.data(), int(size));
        benchmark::DoNotOptimize(buf.data());
    }
    EVP_CIPHER_CTX_free(c);
    record(st);
}

void bm_tarn_poly1305(benchmark::State& st)
{
    std::vector<uint8_t> buf(size, 0x42);
    uint8_t tag[16];
    for (auto _ : st) {
        poly1305_state p;
        poly1305_init(&p, key);
        poly1305_update(&p, buf.data(), uint32_t(size));
        poly1305_final(&p, tag);
        benchmark::DoNotOptimize(tag);
    }
    record(st);
}

void bm_openssl_poly1305(benchmark::State& st)
{
    std::vector<uint8_t> buf(size, 0x42);
    uint8_t tag[16];
    size_t tlen;
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "POLY1305", nullptr);
    EVP_MAC_CTX* c = EVP_MAC_CTX_new(mac);
    for (auto _ : st) {
        EVP_MAC_init(c, key, 32, nullptr);
        EVP_MAC_update(c, buf.data(), size);
        EVP_MAC_final(c, tag, &tlen, sizeof tag);
        benchmark::DoNotOptimize(tag);
    }
    EVP_MAC_CTX_free(c);
    EVP_MAC_free(mac);
    record(st);
}

void bm_tarn_aead(benchmark::State& st)
{
    std::vector<uint8_t> buf(size + 16, 0x42);
    uint8_t aad[12] = {0};
    for (auto _ : st) {
        chacha20_poly1305_etm_seal(key, nonce, aad, sizeof aad, buf.data(), uint32_t(size), buf.data());
        benchmark::DoNotOptimize(buf.data());
    }
    record(st);
}

void bm_openssl_aead(benchmark::State& st)
{
    std::vector<uint8_t> buf(size + 16, 0x42);
    uint8_t aad[12] = {0};
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    int outl;
    for (auto _ : st) {
        EVP_EncryptInit_ex(c, EVP_chacha20_poly1305(), nullptr, key, nonce);
        EVP_EncryptUpdate(c, nullptr, &outl, aad, sizeof aad);
        EVP_EncryptUpdate(c, buf.data(), &outl, buf.data(), int(size));
        EVP_EncryptFinal_ex(c, buf.data() + size, &outl);
        EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_AEAD_GET_TAG, 16, buf.data() + size);
        benchmark::DoNotOptimize(buf.data());
    }
    EVP_CIPHER_CTX_free(c);
    record(st);
}

BENCHMARK(bm_tarn_chacha20);
BENCHMARK(bm_openssl_chacha20);
BENCHMARK(bm_tarn_poly1305);
BENCHMARK(bm_openssl_poly1305);
BENCHMARK(bm_tarn_aead);
BENCHMARK(bm_openssl_aead);

}  // namespace

int main(int argc, char** argv)
{
    return tarn_bench::run_benchmarks(argc, argv, [](const tarn_bench::ratio_reporter& r) {
        r.print_ratio("bm_tarn_chacha20", "bm_openssl_chacha20", "at 16 KiB");
        r.print_ratio("bm_tarn_poly1305", "bm_openssl_poly1305", "at 16 KiB");
        r.print_ratio("bm_tarn_aead", "bm_openssl_aead", "at 16 KiB");
    });
}
