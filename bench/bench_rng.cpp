// rng_bytes against OpenSSL's RAND_bytes and the kernel's getrandom, for
// 16-byte and 4 KiB requests. Prints our time over each peer's.
#include "crypto/rng/internal.h"
#include "crypto/rng/rng.h"

#include "bench/bench_support.h"

#include <cstdio>
#include <openssl/rand.h>
#include <sys/random.h>

#include <map>
#include <stdio.h>
#include <string>

namespace {

void bm_tarn(benchmark::State& st)
{
    // As large as the largest Arg below; a bigger request size needs a bigger buffer here and in
    // the two peers.
    uint8_t buf[4096];
    uint32_t n = uint32_t(st.range(0));
    for (auto _ : st) {
        if (!rng_bytes(buf, n))
            st.SkipWithError("rng_bytes failed");
        benchmark::DoNotOptimize(buf);
    }
    // Widened before multiplying, so that many iterations of 4096 bytes do not overflow 32 bits.
    // The library turns the total into a throughput figure.
    st.SetBytesProcessed(int64_t(st.iterations()) * n);
}

void bm_openssl(benchmark::State& st)
{
    uint8_t buf[4096];
    int n = int(st.range(0));
    for (auto _ : st) {
        if (!tarn_bench::peer_ok(st, RAND_bytes(buf, n) == 1, "RAND_bytes"))
            break;
        benchmark::DoNotOptimize(buf);
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * n);
}

void bm_getrandom(benchmark::State& st)
{
    uint8_t buf[4096];
    size_t n = size_t(st.range(0));
    for (auto _ : st) {
        // getrandom returns -1 on error and may return fewer bytes than asked, so only the exact
        // count passes.
        if (!tarn_bench::peer_ok(st, getrandom(buf, n, 0) == ssize_t(n), "getrandom"))
            break;
        benchmark::DoNotOptimize(buf);
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(n));
}

// The same sizes are registered for all three, since main builds names such as bm_tarn/16 and
// bm_openssl/16 and compares them.
BENCHMARK(bm_tarn)->Arg(16)->Arg(4096);
BENCHMARK(bm_openssl)->Arg(16)->Arg(4096);
BENCHMARK(bm_getrandom)->Arg(16)->Arg(4096);

}  // namespace

int main(int argc, char** argv)
{
    return tarn_bench::run_benchmarks(argc, argv, [](const tarn_bench::ratio_reporter& r) {
        for (const char* size : {"16", "4096"})
            for (const char* peer : {"bm_openssl/", "bm_getrandom/"})
                r.print_ratio(std::string("bm_tarn/") + size, peer + std::string(size), "(bytes per request)");
        // Asks the chooser again for this processor and compares the table it returns by address;
        // anything but the AES table is printed as ChaCha20.
        std::printf("tier generator cipher: %s\n",
                    rng_cipher_choose(tarn_bench::bench_cpu()) == &rng_aes_ops ? "AES (AES-NI)" : "ChaCha20");
    });
}
