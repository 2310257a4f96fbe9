// Every AES tier this processor runs, forced in turn (portable to AVX-512),
// against OpenSSL's EVP (fetched once, contexts reused) at 64 B, 1 KiB and
// 16 KiB: AES-128-CTR, AES-128-CBC decrypt and encrypt, AES-128-ECB. Prints
// each tier's time over OpenSSL's and its cycles per byte (TSC reference
// cycles, the fastest repetition).
#include "crypto/cipher/aes/aes.h"
#include "crypto/cipher/aes/internal.h"

#include "bench/bench_support.h"
#include "tests/support/aes_tiers.h"
#include <openssl/evp.h>
#include <x86intrin.h>

#include <map>
#include <stdio.h>
#include <string>
#include <vector>

namespace {

using tarn_bench::peer_ok;

const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const uint8_t iv[16] = {0xf0, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7,
                        0xf8, 0xf9, 0xfa, 0xfb, 0xfc, 0xfd, 0xfe, 0xff};

// The values index op_names, and register_all counts from CTR to ECB, so a new op must go between
// those two, with its name at the same position.
enum op { CTR, CBC_DEC, CBC_ENC, ECB };
const char* const op_names[] = {"ctr128", "cbc_dec128", "cbc_enc128", "ecb128"};

// Fastest cycles per byte of each benchmark over its repetitions.
std::map<std::string, double> cycles_per_byte;

// Google Benchmark may call a benchmark function several times, for trial runs and repetitions, so
// this keeps the lowest figure seen per name and size. For instance, 1000 iterations at 64 B
// taking 128000 cycles give 2.0 cycles per byte, stored only if no lower value is there.
void record(benchmark::State& st, const std::string& name, uint64_t cycles)
{
    size_t size = size_t(st.range(0));
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(size));
    double cpb = double(cycles) / double(st.iterations() * size);
    std::string key_name = name + "/" + std::to_string(size);
    auto it = cycles_per_byte.find(key_name);
    if (it == cycles_per_byte.end() || cpb < it->second)
        cycles_per_byte[key_name] = cpb;
}

void bm_tarn(benchmark::State& st, const aes_tier* t, op o, const std::string& name)
{
    size_t size = size_t(st.range(0));
    std::vector<uint8_t> buf(size, 0x42);
    // Forced before the contexts are set up, so that the key schedules are built under the same
    // tier that later uses them, and held until the function returns.
    tarn_test::force_aes force(t);
    aes_ctr_context ctr;
    aes_cbc_context cbc;
    aes128_ctr_128_init(&ctr, key, iv);
    // Only CBC decryption needs the decrypting setup; ECB reads the encryption schedule from this
    // same context.
    if (o == CBC_DEC)
        aes128_cbc_init_decrypt(&cbc, key, iv);
    else
        aes128_cbc_init_encrypt(&cbc, key, iv);
    uint64_t cycles = 0;
    for (auto _ : st) {
        // The counter is read right around the call, which leaves the benchmark loop's own
        // overhead out of the sum. The switch on o is inside, and weighs most at 64 B.
        uint64_t t0 = __rdtsc();
        switch (o) {
        case CTR: aes_ctr_crypt(&ctr, buf.data(), buf.data(), size); break;
        case CBC_DEC: aes_cbc_decrypt(&cbc, buf.data(), buf.data(), size / 16); break;
        case CBC_ENC: aes_cbc_encrypt(&cbc, buf.data(), buf.data(), size / 16); break;
        case ECB: aes_encrypt_blocks(&cbc.schedule, buf.data(), buf.data(), uint32_t(size / 16)); break;
        }
        cycles += __rdtsc() - t0;
        benchmark::DoNotOptimize(buf.data());
    }
    record(st, name, cycles);
}

void bm_openssl(benchmark::State& st, op o, const std::string& name)
{
    size_t size = size_t(st.range(0));
    std::vector<uint8_t> buf(size, 0x42);
    const char* alg = o == CTR ? "AES-128-CTR" : o == ECB ? "AES-128-ECB" : "AES-128-CBC";
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, alg, nullptr);
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    int outl;
    uint64_t cycles = 0;
    // Each step runs only if the one before it succeeded, so the context is not used when null.
    // Without padding, an update returns as many bytes as it was given, which the check on outl
    // relies on.
    if (peer_ok(st, cipher != nullptr, "EVP_CIPHER_fetch") && peer_ok(st, c != nullptr, "EVP_CIPHER_CTX_new") &&
        peer_ok(st, EVP_CipherInit_ex2(c, cipher, key, o == ECB ? nullptr : iv, o == CBC_DEC ? 0 : 1, nullptr) == 1,
                "EVP_CipherInit_ex2") &&
        peer_ok(st, EVP_CIPHER_CTX_set_padding(c, 0) == 1, "EVP_CIPHER_CTX_set_padding"))
        for (auto _ : st) {
            uint64_t t0 = __rdtsc();
            // The status is kept and checked after the second counter read, so the check does not
            // count towards OpenSSL's cycles.
            const int ok = EVP_CipherUpdate(c, buf.data(), &outl, buf.data(), int(size));
            cycles += __rdtsc() - t0;
            if (!peer_ok(st, ok == 1 && outl == int(size), "EVP_CipherUpdate"))
                break;
            benchmark::DoNotOptimize(buf.data());
        }
    EVP_CIPHER_CTX_free(c);
    EVP_CIPHER_free(cipher);
    // A failed run must not reach the table: if setup fails, cycles is still 0, and a figure of 0
    // would stay the minimum for good.
    if (!st.error_occurred())
        record(st, name, cycles);
}

void register_all()
{
    for (int o = CTR; o <= ECB; o++) {
        std::string peer = std::string("openssl_") + op_names[o];
        // The lambda runs only later, from run_benchmarks, so it captures o and the name by value;
        // both are gone by then.
        benchmark::RegisterBenchmark(peer.c_str(), [o, peer](benchmark::State& st) { bm_openssl(st, op(o), peer); })
            ->Arg(64)->Arg(1024)->Arg(16384);
        for (const auto& t : tarn_test::aes_tiers()) {
            // Forcing a tier the processor lacks would execute instructions it does not support,
            // so such tiers are never registered.
            if (!t.runnable())
                continue;
            std::string name = std::string(t.tier->name) + "_" + op_names[o];
            const aes_tier* tier = t.tier;
            benchmark::RegisterBenchmark(name.c_str(), [tier, o, name](benchmark::State& st) {
                bm_tarn(st, tier, op(o), name);
            })->Arg(64)->Arg(1024)->Arg(16384);
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    std::printf("AES tier selected on this processor: %s\n", aes_choose(tarn_bench::bench_cpu()).name);
    // Registration has to come before run_benchmarks, because the set of tiers is known only at
    // run time.
    register_all();
    return tarn_bench::run_benchmarks(argc, argv, [](const tarn_bench::ratio_reporter& r) {
        // This goes through all tiers, including those register_all skipped, so some of the names
        // passed here have no measurement behind them.
        for (const char* o : op_names)
            for (const auto& t : tarn_test::aes_tiers())
                for (const char* size : {"/64", "/1024", "/16384"})
                    r.print_ratio(std::string(t.tier->name) + "_" + o + size,
                                  std::string("openssl_") + o + size, "(time)");
        std::printf("cycles per byte (fastest repetition):\n");
        // The map is ordered by name as text, so the sizes of one benchmark print as 1024, 16384,
        // 64.
        for (const auto& [name, cpb] : cycles_per_byte)
            std::printf("  %-28s %8.2f\n", name.c_str(), cpb);
    });
}
