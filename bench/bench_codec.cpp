// Base64 encoding and decoding of 16 KiB against OpenSSL's EVP_EncodeBlock
// and EVP_DecodeBlock, printed as a ratio of our time over OpenSSL's. Both
// decoders validate the text.
#include "crypto/runtime/codec.h"

#include "bench/bench_support.h"
#include <openssl/evp.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// 16384 is 3 * 5461 + 1, so the last group holds one byte and the text ends in two padding
// characters.
constexpr size_t kLen = 16 * 1024;

// Built on the first call and shared afterwards. The low byte of i * 131 repeats every 256 bytes;
// adding i >> 7 shifts it, so index 0 gives 0 but index 256 gives 2.
const std::vector<uint8_t>& data()
{
    static const std::vector<uint8_t> d = [] {
        std::vector<uint8_t> v(kLen);
        for (size_t i = 0; i < kLen; i++)
            v[i] = uint8_t(i * 131 + (i >> 7));
        return v;
    }();
    return d;
}

const std::string& text()
{
    static const std::string t = [] {
        std::string s(codec_base64_encoded_size(kLen), '\0');
        // Cuts the string to the count the encoder returned, because t.size() is the length both
        // decoders are given.
        s.resize(codec_base64_encode(data().data(), kLen, CODEC_BASE64_PAD, s.data()));
        return s;
    }();
    return t;
}

void tarn_base64_encode(benchmark::State& state)
{
    std::vector<char> out(codec_base64_encoded_size(kLen) + 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(codec_base64_encode(data().data(), kLen, CODEC_BASE64_PAD, out.data()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kLen));
}

void openssl_base64_encode(benchmark::State& state)
{
    // The extra byte takes the NUL that EVP_EncodeBlock writes after the text.
    std::vector<unsigned char> out(codec_base64_encoded_size(kLen) + 1);
    // (16384 + 2) / 3 is 5462 groups, so 21848 characters; the NUL is not part of the returned
    // length.
    const int text_len = int(4 * ((kLen + 2) / 3));
    for (auto _ : state) {
        if (!tarn_bench::peer_ok(state, EVP_EncodeBlock(out.data(), data().data(), int(kLen)) == text_len,
                                 "EVP_EncodeBlock"))
            break;
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kLen));
}

void tarn_base64_decode(benchmark::State& state)
{
    std::vector<uint8_t> out(kLen + 3);
    // Fetched before the loop so that building the text is not timed.
    const std::string& t = text();
    for (auto _ : state) {
        const char* err;
        benchmark::DoNotOptimize(
            codec_base64_decode_strict(t.data(), t.size(), CODEC_BASE64_PAD, out.data(), &err));
        benchmark::ClobberMemory();
    }
    // Counts decoded bytes, not characters, so decoding rates compare directly with encoding
    // rates.
    state.SetBytesProcessed(int64_t(state.iterations() * kLen));
}

void openssl_base64_decode(benchmark::State& state)
{
    // 21848 characters decode to 16386 bytes, two more than kLen, because EVP_DecodeBlock also
    // writes a zero byte for each padding character.
    std::vector<unsigned char> out(kLen + 3);
    const std::string& t = text();
    // Three bytes for every four characters, the padding's zero bytes included.
    const int decoded_len = int(t.size() / 4 * 3);
    for (auto _ : state) {
        if (!tarn_bench::peer_ok(state,
                                 EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(t.data()),
                                                 int(t.size())) == decoded_len,
                                 "EVP_DecodeBlock"))
            break;
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kLen));
}

BENCHMARK(tarn_base64_encode);
BENCHMARK(openssl_base64_encode);
BENCHMARK(tarn_base64_decode);
BENCHMARK(openssl_base64_decode);

}  // namespace

int main(int argc, char** argv)
{
    return tarn_bench::run_benchmarks(argc, argv, [](const tarn_bench::ratio_reporter& r) {
        // These strings must equal the function names registered above, since the results are
        // looked up by name.
        r.print_ratio("tarn_base64_encode", "openssl_base64_encode", "at 16 KiB");
        r.print_ratio("tarn_base64_decode", "openssl_base64_decode", "at 16 KiB");
        std::printf("tier base64: portable (the only one)\n");
    });
}
