// Reading and writing a 1 MiB JSON document, against nlohmann::json (header-only,
// found on the default include path).
#include "tarn/json.h"

#include "bench/bench_support.h"
#include <nlohmann/json.hpp>

#include <cstdio>
#include <map>
#include <string>

namespace {

// Claims-like records: short strings with escapes and UTF-8, integers,
// fractions, booleans, nested arrays; compact, as the writers emit it.
const std::string& document()
{
    // The static is built on the first call and then shared, so the four benchmarks work from the
    // same text and building it stays outside their timed loops.
    static const std::string doc = [] {
        std::string d = "[";
        // The 200-byte margin is larger than one record, which takes about 170 bytes at most here,
        // so the last record and the closing bracket still end just under 1 MiB.
        for (int k = 0; d.size() < (1u << 20) - 200; k++) {
            char rec[256];
            // The note holds its escapes as two characters each (backslash and n, backslash and
            // quote), so a reader has to decode them and a writer has to encode them again. Record
            // 1001 gets the scale 1.25, a fraction that binary floating point holds exactly.
            snprintf(rec, sizeof rec,
                     "%s{\"aud\":\"https://example.com/api/%d\",\"exp\":%d,\"iat\":%d,\"ok\":%s,"
                     "\"note\":\"line\\nwith \\\"quotes\\\" and caf\xC3\xA9\",\"scale\":%d.25,"
                     "\"tags\":[\"a\",\"b\",%d,null]}",
                     k ? "," : "", k, 1700000000 + k, 1699999000 + k, k % 2 ? "true" : "false", k % 1000, k);
            d += rec;
        }
        d += "]";
        return d;
    }();
    return doc;
}

void tarn_parse(benchmark::State& state)
{
    tarn::string text(document());
    // The parsed value is a temporary, so freeing it is timed along with the parse, here and in
    // nlohmann_parse alike.
    for (auto _ : state)
        benchmark::DoNotOptimize(tarn::json_value::parse(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void nlohmann_parse(benchmark::State& state)
{
    const std::string& text = document();
    for (auto _ : state)
        benchmark::DoNotOptimize(nlohmann::json::parse(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void tarn_write(benchmark::State& state)
{
    tarn::json_value v = tarn::json_value::parse(tarn::string(document()));
    for (auto _ : state)
        benchmark::DoNotOptimize(v.to_text());
    // Both writers are credited with the length of the source document, not of their own output,
    // so their rates share one basis.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document().size()));
}

void nlohmann_write(benchmark::State& state)
{
    nlohmann::json v = nlohmann::json::parse(document());
    for (auto _ : state)
        benchmark::DoNotOptimize(v.dump());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document().size()));
}

BENCHMARK(tarn_parse)->Unit(benchmark::kMillisecond);
BENCHMARK(nlohmann_parse)->Unit(benchmark::kMillisecond);
BENCHMARK(tarn_write)->Unit(benchmark::kMillisecond);
BENCHMARK(nlohmann_write)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return tarn_bench::run_benchmarks(argc, argv, [](const tarn_bench::ratio_reporter& r) {
        // The names must match the functions given to BENCHMARK, since results are looked up by
        // them.
        r.print_ratio("tarn_parse", "nlohmann_parse", "(1 MiB)");
        r.print_ratio("tarn_write", "nlohmann_write", "(1 MiB)");
    });
}
