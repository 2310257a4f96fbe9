// Block XOR over 16 KiB at each tier, and CRC-32 at 64 B, 1 KiB and 16 KiB
// against zlib's crc32 (our time over zlib's) with each CRC-32 tier.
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

// The conversion to uint8_t keeps the value modulo 256. With mul 131 and add 7 the bytes begin 7,
// 138, 13, since 2 * 131 + 7 = 269 and 269 - 256 = 13.
std::vector<uint8_t> pattern(unsigned mul, unsigned add)
{
    std::vector<uint8_t> d(kLen);
    for (size_t i = 0; i < kLen; i++)
        d[i] = uint8_t(i * mul + add);
    return d;
}

// Both buffers are built together on the first call and shared by all benchmarks, so each tier and
// zlib read the same bytes.
const std::vector<uint8_t>& input(int which)
{
    static const std::vector<uint8_t> a = pattern(131, 7), b = pattern(37, 1);
    return which == 0 ? a : b;
}

void finish(benchmark::State& state)
{
    state.SetBytesProcessed(int64_t(state.iterations() * kLen));
}

// Calls the tier's function directly, with no dispatch slot, so nothing has to be restored
// afterwards.
void tarn_mem_xor_tier(benchmark::State& state, mem_xor_fn* fn, cpu_feature need)
{
    // Has to come before the first call to fn, which could otherwise execute an instruction the
    // processor lacks.
    if (!cpu_has(tarn_bench::bench_cpu(), need)) {
        state.SkipWithError("tier not supported by this processor");
        return;
    }
    std::vector<uint8_t> out(kLen);
    for (auto _ : state) {
        fn(out.data(), input(0).data(), input(1).data(), kLen);
        // Together with ClobberMemory this makes the compiler treat the output as read, so the
        // stores to out cannot be dropped.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    finish(state);
}

// n must not exceed kLen, the length of the input buffer; the tier rows pass kLen itself.
void tarn_crc32(benchmark::State& state, size_t n)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32_value(input(0).data(), uint32_t(n)));
    state.SetBytesProcessed(int64_t(state.iterations() * n));
}

void zlib_crc32(benchmark::State& state, size_t n)
{
    // A start value of 0 is zlib's initial CRC, so every iteration is a complete checksum and not
    // a continuation of the last one.
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32(0, input(0).data(), uInt(n)));
    state.SetBytesProcessed(int64_t(state.iterations() * n));
}

bool has(cpu_feature f) { return cpu_has(tarn_bench::bench_cpu(), f); }

// Each row pairs a kernel with the test for every feature it needs. The name becomes part of the
// benchmark name, which main builds in the same way when it registers the row and when it reports
// it.
const struct crc_tier {
    const char* name;
    crc32_absorb_fn* fn;
    bool (*runnable)();
} crc_tiers[] = {
    {"crc32_absorb_generic", crc32_absorb_generic, [] { return true; }},
    {"crc32_absorb_pclmul", crc32_absorb_pclmul, [] { return has(CPU_PCLMUL) && has(CPU_SSE41); }},
    {"crc32_absorb_vpclmul", crc32_absorb_vpclmul,
     [] { return has(CPU_VPCLMUL) && has(CPU_AVX512F) && has(CPU_PCLMUL) && has(CPU_SSE41); }},
};

void tarn_crc32_tier(benchmark::State& state, const crc_tier* t)
{
    if (!t->runnable()) {
        state.SkipWithError("tier not supported by this processor");
        return;
    }
    // tarn_crc32 takes no kernel argument, so the tier is selected through the global slot. The
    // previous kernel is put back afterwards so that later benchmarks do not run with this one.
    crc32_absorb_fn* saved = crc32_absorb_slot.get();
    crc32_absorb_slot.set(t->fn);
    tarn_crc32(state, kLen);
    crc32_absorb_slot.set(saved);
}

// The second macro argument ends the benchmark's name, as in "tarn_mem_xor_tier/avx2", and the
// report in main looks the rows up by that name.
BENCHMARK_CAPTURE(tarn_mem_xor_tier, generic, mem_xor_generic, CPU_SSE2);
BENCHMARK_CAPTURE(tarn_mem_xor_tier, sse2, mem_xor_sse2, CPU_SSE2);
BENCHMARK_CAPTURE(tarn_mem_xor_tier, avx2, mem_xor_avx2, CPU_AVX2);
BENCHMARK_CAPTURE(tarn_mem_xor_tier, avx512, mem_xor_avx512, CPU_AVX512BW);

}  // namespace

int main(int argc, char** argv)
{
    for (size_t n : tarn_bench::sizes) {
        benchmark::RegisterBenchmark(("tarn/CRC-32/" + tarn_bench::size_name(n)).c_str(), tarn_crc32, n);
        benchmark::RegisterBenchmark(("zlib/CRC-32/" + tarn_bench::size_name(n)).c_str(), zlib_crc32, n);
    }
    // t refers to an element of the static table, so its address is still valid when the benchmark
    // runs.
    for (const crc_tier& t : crc_tiers)
        benchmark::RegisterBenchmark((std::string("tier/") + t.name + "/16KiB").c_str(), tarn_crc32_tier, &t);
    return tarn_bench::run_benchmarks(argc, argv, [](const tarn_bench::ratio_reporter& r) {
        for (size_t n : tarn_bench::sizes) {
            std::string size = tarn_bench::size_name(n);
            r.print_ratio("tarn/CRC-32/" + size, "zlib/CRC-32/" + size, "", n == 16384 ? 1.00 : 0);
        }
        std::vector<std::string> names;
        // Stays in place if the resolver returns a kernel that has no row in crc_tiers.
        std::string chosen = "unknown";
        for (const crc_tier& t : crc_tiers) {
            names.push_back(std::string("tier/") + t.name + "/16KiB");
            if (crc32_absorb_choose(tarn_bench::bench_cpu()) == t.fn)
                chosen = names.back();
        }
        r.print_tier("CRC-32", chosen, names);
        // These ratios compare our own tiers: each SIMD version against the portable one, without
        // an outside peer.
        for (const char* tier : {"sse2", "avx2", "avx512"})
            r.print_ratio(std::string("tarn_mem_xor_tier/") + tier, "tarn_mem_xor_tier/generic", "at 16 KiB");
    });
}
