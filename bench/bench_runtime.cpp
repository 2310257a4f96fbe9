// links: tarn_runtime
// Block XOR over 16 KiB at each tier, and CRC-32 over 16 KiB against zlib's
// crc32, printed as a ratio of our time over zlib's.
#include "crypto/runtime/bits.h"
#include "crypto/runtime/crc.h"
#include "crypto/runtime/internal.h"

#include "bench/bench_support.h"
#include <zlib.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr size_t kLen = 16 * 1024;

std::vector<uint8_t> pattern(unsigned mul, unsigned add)
{
    std::vector<uint8_t> d(kLen);
    for (size_t i = 0; i < kLen; i++)
        d[i] = uint8_t(i * mul + add);
    return d;
}

const std::vector<uint8_t>& input(int which)
{
    static const std::vector<uint8_t> a = pattern(131, 7), b = pattern(37, 1);
    return which == 0 ? a : b;
}

void finish(benchmark::State& state)
{
    state.SetBytesProcessed(int64_t(state.iterations() * kLen));
}

void tarn_mem_xor_tier(benchmark::State& state, mem_xor_fn* fn, cpu_feature need)
{
    if (!cpu_has(*cpu_info_get(), need)) {
        state.SkipWithError("tier not supported by this processor");
        return;
    }
    std::vector<uint8_t> out(kLen);
    for (auto _ : state) {
        fn(out.data(), input(0).data(), input(1).data(), kLen);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    finish(state);
}

void tarn_crc32(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32_value(input(0).data(), kLen));
    finish(state);
}

void zlib_crc32(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32(0, input(0).data(), kLen));
    finish(state);
}

BENCHMARK_CAPTURE(tarn_mem_xor_tier, generic, mem_xor_generic, CPU_SSE2);
BENCHMARK_CAPTURE(tarn_mem_xor_tier, sse2, mem_xor_sse2, CPU_SSE2);
BENCHMARK_CAPTURE(tarn_mem_xor_tier, avx2, mem_xor_avx2, CPU_AVX2);
BENCHMARK_CAPTURE(tarn_mem_xor_tier, avx512, mem_xor_avx512, CPU_AVX512BW);
BENCHMARK(tarn_crc32);
BENCHMARK(zlib_crc32);

}  // namespace

int main(int argc, char** argv)
{
    return tarn_bench::run_benchmarks(argc, argv, [](const tarn_bench::ratio_reporter& r) {
        r.print_ratio("tarn_crc32", "zlib_crc32", "at 16 KiB");
        for (const char* tier : {"sse2", "avx2", "avx512"})
            r.print_ratio(std::string("tarn_mem_xor_tier/") + tier, "tarn_mem_xor_tier/generic", "at 16 KiB");
    });
}
