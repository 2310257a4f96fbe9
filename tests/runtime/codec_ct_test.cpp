// The constant-time base64 decoders against the lenient and strict ones:
// random and malformed texts in every alphabet, with and without padding.
#include "crypto/runtime/codec.h"
#include "crypto/runtime/internal.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

const uint32_t ct_alphabets[] = {CODEC_BASE64_STD, CODEC_BASE64_URL, CODEC_BASE64_DOT_DASH,
                              CODEC_BASE64_UNDERSCORE_COLON};

// Mostly characters of every alphabet, with padding, white space, NUL and
// arbitrary bytes mixed in; sometimes a clean encoding.
std::string random_text(std::mt19937& rng, uint32_t flags)
{
    static const char pool[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/-_.:";
    size_t len = rng() % 48;
    std::string s;
    if (rng() % 4 == 0) {
        std::vector<uint8_t> data(len * 3 / 4);
        for (auto& b : data)
            b = uint8_t(rng());
        s.resize(codec_base64_encoded_size(data.size()) + 1);
        s.resize(codec_base64_encode(data.data(), data.size(), flags, s.data()));
        if (!s.empty() && rng() % 3 == 0)
            s[rng() % s.size()] = "=\n \0*"[rng() % 5];
        return s;
    }
    for (size_t i = 0; i < len; i++) {
        uint32_t r = rng() % 20;
        s += r < 14 ? pool[rng() % (sizeof pool - 1)]
           : r < 16 ? '='
           : r < 17 ? '\n'
           : r < 18 ? '\0'
                    : char(rng());
    }
    // Trailing padding runs of 0-3.
    s.append(rng() % 4, '=');
    return s;
}

}  // namespace

TEST(CodecBase64Ct, AgreesWithLenientAndStrict)
{
    std::mt19937 rng(20261214);
    for (int n = 0; n < 100000; n++) {
        const uint32_t flags = ct_alphabets[rng() % 4] | (rng() % 2 ? CODEC_BASE64_PAD : 0u);
        const std::string s = random_text(rng, flags);
        const size_t cap = codec_base64_decoded_size_max(s.size()) + 1;
        std::vector<uint8_t> a(cap, 0xEE), b(cap, 0xEE);

        size_t la = codec_base64_decode_lenient(s.data(), s.size(), flags, a.data());
        size_t lb = codec_base64_decode_lenient_ct(s.data(), s.size(), flags, b.data());
        ASSERT_EQ(la, lb) << "lenient, case " << n;
        ASSERT_TRUE(std::equal(a.begin(), a.begin() + la, b.begin())) << "lenient, case " << n;

        const char *ea = reinterpret_cast<const char*>(1), *eb = ea;
        la = codec_base64_decode_strict(s.data(), s.size(), flags, a.data(), &ea);
        lb = codec_base64_decode_strict_ct(s.data(), s.size(), flags, b.data(), &eb);
        ASSERT_EQ(la, lb) << "strict, case " << n;
        ASSERT_EQ(ea, eb) << "strict, case " << n;
        ASSERT_TRUE(std::equal(a.begin(), a.begin() + la, b.begin())) << "strict, case " << n;
        // Past the result the constant-time forms write zeros, and nothing
        // past the sized output.
        for (size_t i = lb; i + 1 < cap; i++)
            ASSERT_EQ(b[i], 0) << "case " << n;
        ASSERT_EQ(b[cap - 1], 0xEE);
    }
}

// Key-sized texts (up to a 4096-bit RSA key's PEM body and beyond), in lines
// with stray characters, through both word widths of the lenient decoder:
// every compaction stage then moves characters by long distances.
TEST(CodecBase64Ct, LongTextsBothWidths)
{
    std::mt19937 rng(20261215);
    for (int n = 0; n < 300; n++) {
        const uint32_t flags = ct_alphabets[rng() % 4];
        std::vector<uint8_t> data(rng() % 4000);
        for (auto& b : data)
            b = uint8_t(rng());
        std::string enc(codec_base64_encoded_size(data.size()) + 1, '\0');
        enc.resize(codec_base64_encode(data.data(), data.size(), flags, enc.data()));
        std::string s;
        for (size_t i = 0; i < enc.size(); i++) {
            if (i % 64 == 0 && i)
                s += rng() % 2 ? "\n" : "\r\n";
            if (rng() % 200 == 0)
                s += char(rng());
            s += enc[i];
        }
        const size_t cap = codec_base64_decoded_size_max(s.size());
        std::vector<uint8_t> a(cap + 1), b(cap + 1), c(cap + 1);
        const size_t la = codec_base64_decode_lenient(s.data(), s.size(), flags, a.data());
        ASSERT_EQ(codec_base64_decode_lenient_ct(s.data(), s.size(), flags, b.data()), la) << n;
        ASSERT_EQ(codec_base64_decode_lenient_ct_wide(s.data(), s.size(), flags, c.data()), la)
            << n;
        ASSERT_TRUE(std::equal(a.begin(), a.begin() + la, b.begin())) << n;
        ASSERT_TRUE(std::equal(a.begin(), a.begin() + la, c.begin())) << n;
    }
}

TEST(CodecBase64Ct, KnownTexts)
{
    uint8_t out[16];
    const char* err = nullptr;
    EXPECT_EQ(codec_base64_decode_strict_ct("TWFu", 4, CODEC_BASE64_PAD, out, &err), 3u);
    EXPECT_EQ(err, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 3), "Man");
    const char* bad = "TW=u";
    EXPECT_EQ(codec_base64_decode_strict_ct(bad, 4, CODEC_BASE64_PAD, out, &err), 1u);
    EXPECT_EQ(err, bad + 2);
    EXPECT_EQ(codec_base64_decode_lenient_ct("T\nW F\tu=", 8, 0, out), 3u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 3), "Man");
    EXPECT_EQ(codec_base64_decode_lenient_ct("", 0, 0, out), 0u);
}
