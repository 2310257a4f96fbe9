// The generated "jti": its layout, and the string-valued registered claims
// as additional input of the random draw. The generator runs on fixed
// entropy sources, so equal inputs draw equal bytes.
#include "tarn/crypto/jwt.h"

#include "crypto/rng/rng.h"
#include "crypto/runtime/process.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

size_t fixed_os_fill(void* buf, size_t len) noexcept
{
    for (size_t i = 0; i < len; i++)
        static_cast<uint8_t*>(buf)[i] = uint8_t(i * 7 + 1);
    return len;
}
size_t no_cpu_fill(void*, size_t) noexcept { return 0; }
uint32_t fixed_pid() noexcept { return 4242; }
uint64_t fixed_address(const void*) noexcept { return 0x7ffd00001000; }
bool fixed_clock(uint64_t* ns) noexcept { return *ns = 1000, true; }
void no_items(process_absorb_fn*, void*) noexcept {}
void no_runtime(process_absorb_fn*, void*, const void*) noexcept {}

const process_sources fixed_sources = {
    fixed_os_fill, no_cpu_fill, fixed_pid, fixed_address, fixed_clock, fixed_clock,
    no_runtime, no_items, no_items, no_items,
};

std::string jti_base64url_decode(const std::string& s)
{
    std::string b64 = s;
    for (char& c : b64)
        c = c == '-' ? '+' : c == '_' ? '/' : c;
    while (b64.size() % 4)
        b64.push_back('=');
    std::string out(b64.size(), '\0');
    size_t n = 0;
    for (size_t i = 0; i < b64.size(); i += 4) {
        uint32_t v = 0;
        int pad = 0;
        for (size_t j = 0; j < 4; j++) {
            const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
            char c = b64[i + j];
            pad += c == '=';
            v = v << 6 | uint32_t(c == '=' ? 0 : strchr(table, c) - table);
        }
        out[n++] = char(v >> 16);
        if (pad < 2)
            out[n++] = char(v >> 8);
        if (pad < 1)
            out[n++] = char(v);
    }
    out.resize(n);
    return out;
}

// The 27 bytes of the token's "jti".
std::string jti_bytes(const std::string& token)
{
    size_t a = token.find('.'), b = token.find('.', a + 1);
    std::string claims = jti_base64url_decode(token.substr(a + 1, b - a - 1));
    size_t p = claims.find("\"jti\":\"");
    EXPECT_NE(p, std::string::npos) << claims;
    std::string text = claims.substr(p + 7, 36);
    EXPECT_EQ(claims[p + 7 + 36], '"');
    return jti_base64url_decode(text);  // standard base64: the decoder takes both alphabets
}

// The random part (bytes 12-26) of a fresh generator's first "jti".
std::string random_part(const tarn::crypto::jwt& token)
{
    rng_reseed();
    std::string t = token.generate_hmac("k", 0, true);
    return jti_bytes(t).substr(12);
}

class Jti : public ::testing::Test {
protected:
    void SetUp() override { process_sources_set(&fixed_sources); }
    void TearDown() override
    {
        process_sources_set(nullptr);
        rng_reseed();
    }
};

}  // namespace

TEST_F(Jti, DrawTakesStringRegisteredClaims)
{
    tarn::crypto::jwt plain, alice, bob, alice_more, custom;
    alice.registered_claims["sub"] = tarn::json_value("alice");
    bob.registered_claims["sub"] = tarn::json_value("bob");
    alice_more.registered_claims["sub"] = tarn::json_value("alice");
    alice_more.registered_claims["iat"] = tarn::json_value(int64_t(5));  // not a string: not input
    custom.custom_claims["sub"] = tarn::json_value("alice");             // custom claims are not input

    std::string r_plain = random_part(plain);
    EXPECT_EQ(r_plain.size(), 15u);
    EXPECT_EQ(random_part(plain), r_plain);  // deterministic on fixed sources
    EXPECT_EQ(random_part(alice), random_part(alice_more));
    EXPECT_NE(random_part(alice), random_part(bob));
    EXPECT_NE(random_part(alice), r_plain);
    EXPECT_EQ(random_part(custom), r_plain);
}

TEST_F(Jti, Layout)
{
    process_sources_set(nullptr);
    tarn::crypto::jwt token;
    token.custom_claims["jti"] = tarn::json_value("custom");
    std::string t1 = token.generate_hmac("k", 0, true), t2 = token.generate_hmac("k", 0, true);
    std::string a = jti_bytes(t1), b = jti_bytes(t2);
    ASSERT_EQ(a.size(), 27u);
    EXPECT_NE(a, b);
    int64_t seconds = 0;
    uint32_t nanos = 0;
    memcpy(&seconds, a.data(), 8);
    memcpy(&nanos, a.data() + 8, 4);
    EXPECT_LE(std::llabs(seconds - int64_t(time(nullptr))), 2);
    EXPECT_LT(nanos, 1000000000u);
    EXPECT_EQ(nanos % 100, 0u);
    // Without the flag the custom value stays.
    std::string t3 = token.generate_hmac("k", 0, false);
    size_t p = t3.find('.'), q = t3.find('.', p + 1);
    EXPECT_NE(jti_base64url_decode(t3.substr(p + 1, q - p - 1)).find("\"jti\":\"custom\""), std::string::npos);
}
