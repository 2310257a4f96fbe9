// Shared pieces of the AES AEAD tests: random inputs, splits, the GCM
// runners over every form, OpenSSL's EVP and the Python oracle.
#pragma once

#include "crypto/cipher/aes/aes_aead.h"
#include "tests/support/oracle.h"
#include "tests/support/vectors.h"
#include "tests/support/wycheproof.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <functional>
#include <memory>
#include <random>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

namespace aead_test {

using tarn_test::bytes;
using tarn_test::hex;
using tarn_test::oracle_in;
using tarn_test::oracle_out;
using tarn_test::random_bytes;
using tarn_test::unhex;


// The bytes seed + 7i + i/8 (mod 256), i = 0 .. n-1 (as tests/gen/aes_aead_model.py).
inline bytes pattern(size_t n, int seed)
{
    bytes b(n);
    // The i / 8 term keeps the bytes from repeating every 256: byte 256 is seed + 1792 + 32, which
    // is seed + 32 mod 256, where 7i alone would give seed again.
    for (size_t i = 0; i < n; i++)
        b[i] = uint8_t(seed + 7 * i + (i >> 3));
    return b;
}

// The first 16 bytes of SHA-256(p[0 .. n-1]) in hex.
inline std::string sha256_prefix(const uint8_t* p, size_t n)
{
    // An empty vector may hand over a null p, so an empty input hashes from this byte's address
    // instead; with n = 0 it is not read.
    static const uint8_t dummy = 0;
    uint8_t d[32];
    TARN_ORACLE_PTR(SHA256(n ? p : &dummy, n, d));
    return hex(d, 16);
}

inline bytes cat(const bytes& a, const bytes& b)
{
    // Works on a copy, so a and b stay as they were; either may be empty. The GCM checks use it to
    // lay out ciphertext || tag.
    bytes r = a;
    r.insert(r.end(), b.begin(), b.end());
    return r;
}

inline bool all_zero(const void* p, size_t n)
{
    // True for n = 0. Returns at the first non-zero byte, so its time depends on the data.
    const auto* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; i++)
        if (b[i])
            return false;
    return true;
}

// One case of a Wycheproof AeadTest file, its fields checked.
struct wycheproof_aead_case {
    int id;
    // Decoded from hex; an empty string in the file gives an empty vector.
    bytes key, iv, aad, msg, ct, tag;
    std::string result;
};

inline wycheproof_aead_case read_aead_case(const tarn_test::json& tc)
{
    tarn_test::expect_fields(tc, {"key", "iv", "aad", "msg", "ct", "tag"});
    auto get = [&tc](const char* name) { return unhex(tc[name].get<std::string>()); };
    // The members are filled by position. Six of them have the same type, so a change of order in
    // the struct must be made here too: the compiler would accept a swap of, say, ct and msg.
    return {tc["tcId"].get<int>(), get("key"), get("iv"),  get("aad"),
            get("msg"),            get("ct"),  get("tag"), tc["result"].get<std::string>()};
}

inline void store_be32_bytes(uint8_t* p, uint32_t v)
{
    // The shifts are 24, 16, 8 and 0, so 0x01020304 is stored as 01 02 03 04. p needs four
    // writable bytes and no alignment.
    for (int i = 0; i < 4; i++)
        p[i] = uint8_t(v >> (24 - 8 * i));
}

// len split into pieces of `piece` bytes (the last shorter), or into random
// sizes up to 40 when piece is 0.
inline std::vector<size_t> split(std::mt19937& rng, size_t len, size_t piece)
{
    std::vector<size_t> out;
    while (len > 0) {
        // The generator advances only when piece is 0, so fixed sizes leave the caller's random
        // sequence untouched.
        size_t take = piece ? piece : 1 + rng() % 40;
        // Cuts the last piece to what is left, so the pieces add up to len: 10 in pieces of 4
        // gives 4, 4, 2.
        take = take < len ? take : len;
        out.push_back(take);
        len -= take;
    }
    // An empty input still gives one piece, of 0 bytes, so a loop over the pieces runs once.
    if (out.empty())
        out.push_back(0);
    return out;
}

// Hex for the oracle's line format ("-" for empty).
inline std::string field(const bytes& b) { return b.empty() ? "-" : hex(b); }

// The raw-key GCM one-shots by key size and tag length.
inline bool gcm_seal_raw(const bytes& key, const bytes& nonce, const bytes& aad, const bytes& msg,
                         uint8_t* out, uint32_t tag_len)
{
    using fn = bool(const uint8_t*, const uint8_t*, const uint8_t*, uint32_t, const uint8_t*,
                    uint32_t, uint8_t*) noexcept;
    // Rows go by key size (16, 24, 32 bytes), columns by tag length (16, 12, 8 bytes).
    fn* table[3][3] = {
        {aes128_gcm_96_128_seal, aes128_gcm_96_96_seal, aes128_gcm_96_64_seal},
        {aes192_gcm_96_128_seal, aes192_gcm_96_96_seal, aes192_gcm_96_64_seal},
        {aes256_gcm_96_128_seal, aes256_gcm_96_96_seal, aes256_gcm_96_64_seal},
    };
    // A 24-byte key gives (24 - 16) / 8 = row 1. Nothing is checked here: the key must be 16, 24
    // or 32 bytes, or the row is wrong or outside the table, and a tag length other than 16 or 12
    // takes the 8-byte column.
    const int k = int(key.size() - 16) / 8, t = tag_len == 16 ? 0 : tag_len == 12 ? 1 : 2;
    // out must have room for the message and tag_len bytes of tag after it.
    return table[k][t](key.data(), nonce.data(), aad.data(), uint32_t(aad.size()), msg.data(),
                       uint32_t(msg.size()), out);
}

inline bool gcm_open_raw(const bytes& key, const bytes& nonce, const bytes& aad,
                         const bytes& sealed, uint8_t* out, uint32_t tag_len)
{
    using fn = bool(const uint8_t*, const uint8_t*, const uint8_t*, uint32_t, const uint8_t*,
                    uint32_t, uint8_t*) noexcept;
    fn* table[3][3] = {
        {aes128_gcm_96_128_open, aes128_gcm_96_96_open, aes128_gcm_96_64_open},
        {aes192_gcm_96_128_open, aes192_gcm_96_96_open, aes192_gcm_96_64_open},
        {aes256_gcm_96_128_open, aes256_gcm_96_96_open, aes256_gcm_96_64_open},
    };
    const int k = int(key.size() - 16) / 8, t = tag_len == 16 ? 0 : tag_len == 12 ? 1 : 2;
    // The length passed includes the tag at the end of sealed, so out takes sealed.size() -
    // tag_len bytes.
    return table[k][t](key.data(), nonce.data(), aad.data(), uint32_t(aad.size()), sealed.data(),
                       uint32_t(sealed.size()), out);
}

inline void gcm_set_key(aes_gcm_key* ctx, const bytes& key)
{
    // Any size other than 16 or 24 is taken as AES-256, so the caller must not pass a shorter key
    // there.
    if (key.size() == 16)
        aes128_gcm_set_key(ctx, key.data());
    else if (key.size() == 24)
        aes192_gcm_set_key(ctx, key.data());
    else
        aes256_gcm_set_key(ctx, key.data());
}

// ct must be as long as pt, since the check takes the length of both from pt. The iv is passed on
// without its length, so it must have the size the GCM functions expect.
struct gcm_vector {
    bytes key, iv, aad, pt, ct, tag;  // tag of 1 to 16 bytes
};

// One vector through the streaming form (any tag length), the context and
// one-shot forms (tags of 16, 12 and 8 bytes), both directions.
inline void check_gcm_vector(const gcm_vector& v)
{
    const uint32_t len = uint32_t(v.pt.size()), tag_len = uint32_t(v.tag.size());
    aes_gcm_key ctx;
    gcm_set_key(&ctx, v.key);
    aes_gcm_state st;
    // Room for the longest tag; only len + tag_len bytes are compared.
    bytes out(len + 16);
    aes_gcm_start(&st, &ctx, v.iv.data(), v.aad.data(), uint32_t(v.aad.size()));
    aes_gcm_encrypt_update(&st, v.pt.data(), out.data(), len);
    aes_gcm_finish_tag(&st, out.data() + len, tag_len);
    EXPECT_EQ(hex(cat(v.ct, v.tag)), hex(out.data(), len + tag_len)) << "streaming seal";
    bytes pt(len);
    // Starts the same state again for the other direction, with the key context still set from
    // above.
    aes_gcm_start(&st, &ctx, v.iv.data(), v.aad.data(), uint32_t(v.aad.size()));
    // The plaintext is written before the tag is verified; both are checked, whatever the other
    // gives.
    aes_gcm_decrypt_update(&st, v.ct.data(), pt.data(), len);
    EXPECT_TRUE(aes_gcm_verify_tag(&st, v.tag.data(), tag_len)) << "streaming open";
    EXPECT_EQ(hex(v.pt), hex(pt));
    // The context and one-shot functions have their tag length fixed by name, so vectors with
    // other lengths go through the streaming form alone.
    if (tag_len == 16 || tag_len == 12 || tag_len == 8) {
        using seal_ctx_fn = bool(const aes_gcm_key*, const uint8_t*, const uint8_t*, uint32_t,
                                 const uint8_t*, uint32_t, uint8_t*) noexcept;
        seal_ctx_fn* seal = tag_len == 16 ? aes_gcm_96_128_seal_ctx
                            : tag_len == 12 ? aes_gcm_96_96_seal_ctx
                                            : aes_gcm_96_64_seal_ctx;
        // Opening has the same signature as sealing, so one function type serves both; here the
        // input length counts the tag.
        seal_ctx_fn* open = tag_len == 16 ? aes_gcm_96_128_open_ctx
                            : tag_len == 12 ? aes_gcm_96_96_open_ctx
                                            : aes_gcm_96_64_open_ctx;
        const bytes sealed = cat(v.ct, v.tag);
        bytes c(len + tag_len);
        EXPECT_TRUE(seal(&ctx, v.iv.data(), v.aad.data(), uint32_t(v.aad.size()), v.pt.data(), len,
                         c.data()));
        EXPECT_EQ(hex(sealed), hex(c)) << "context seal";
        bytes p(len);
        EXPECT_TRUE(open(&ctx, v.iv.data(), v.aad.data(), uint32_t(v.aad.size()), sealed.data(),
                         len + tag_len, p.data()))
            << "context open";
        EXPECT_EQ(hex(v.pt), hex(p));
        // A fresh buffer, so the result of the context form can't stand in for that of the
        // one-shot.
        bytes c2(len + tag_len);
        EXPECT_TRUE(gcm_seal_raw(v.key, v.iv, v.aad, v.pt, c2.data(), tag_len));
        EXPECT_EQ(hex(sealed), hex(c2)) << "one-shot seal";
        bytes p2(len);
        EXPECT_TRUE(gcm_open_raw(v.key, v.iv, v.aad, sealed, p2.data(), tag_len)) << "one-shot open";
        EXPECT_EQ(hex(v.pt), hex(p2));
    }
    // Reached after failed comparisons too, as the EXPECT macros don't leave the function.
    aes_gcm_wipe(&ctx);
}

// OpenSSL's AES-GCM seal (ciphertext || 16-byte tag).
inline bytes evp_gcm_seal(const bytes& key, const bytes& nonce, const bytes& aad, const bytes& msg)
{
    const EVP_CIPHER* c = key.size() == 16   ? EVP_aes_128_gcm()
                          : key.size() == 24 ? EVP_aes_192_gcm()
                                             : EVP_aes_256_gcm();
    // Owns the context, so it is freed on each way out of the function.
    std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX*)> ctx(
        TARN_ORACLE_PTR(EVP_CIPHER_CTX_new()), EVP_CIPHER_CTX_free);
    bytes out(msg.size() + 16);
    int n = 0;
    // The cipher is set first, alone: the nonce length can only be set once the cipher is known,
    // and must be set before the nonce is given.
    TARN_ORACLE_OK(EVP_EncryptInit_ex(ctx.get(), c, nullptr, nullptr, nullptr));
    TARN_ORACLE_OK(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_IVLEN, int(nonce.size()), nullptr));
    TARN_ORACLE_OK(EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data()));
    // A null output marks the input as AAD. The count left in n is overwritten by the next call.
    TARN_ORACLE_OK(EVP_EncryptUpdate(ctx.get(), nullptr, &n, oracle_in(aad), int(aad.size())));
    TARN_ORACLE_OK(EVP_EncryptUpdate(ctx.get(), out.data(), &n, oracle_in(msg), int(msg.size())));
    tarn_test::oracle_require(size_t(n) == msg.size(), "EVP_EncryptUpdate length");
    // GCM has no padding, so this writes no bytes, but it completes the tag and must come before
    // the tag is read.
    TARN_ORACLE_OK(EVP_EncryptFinal_ex(ctx.get(), out.data() + msg.size(), &n));
    tarn_test::oracle_require(n == 0, "EVP_EncryptFinal_ex length");
    TARN_ORACLE_OK(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, 16, out.data() + msg.size()));
    return out;
}

// Cases for tests/gen/aead_oracle.py (Python `cryptography`), asked in one
// run. Each case has the expected line, or a check of the oracle's line.
class oracle_batch {
public:
    void add(const std::string& line, const std::string& want,
             std::function<void(const std::string&)> check = nullptr)
    {
        // The three vectors grow together: entry i of each belongs to case i.
        lines_.push_back(line);
        want_.push_back(want);
        checks_.push_back(std::move(check));
    }
    void run()
    {
        // A failed ASSERT returns from run() alone; the calling test goes on unless it looks for
        // the failure itself.
        ASSERT_EQ(access("/usr/bin/python3", X_OK), 0) << "/usr/bin/python3 is needed for the oracle";
        const std::vector<std::string> got = tarn_test::run_oracle_lines(
            std::string("/usr/bin/python3 ") + TARN_AEAD_ORACLE, lines_);
        // Checked before the loop, which uses the index of got for the other vectors as well.
        ASSERT_EQ(lines_.size(), got.size()) << "the oracle failed";
        for (size_t i = 0; i < got.size(); i++) {
            // Names the case in a failure message, cut to 120 characters because the hex fields
            // can be long.
            SCOPED_TRACE(lines_[i].substr(0, 120));
            // A case with a check ignores its want string; an empty function means a plain
            // comparison.
            if (checks_[i])
                checks_[i](got[i]);
            else
                EXPECT_EQ(want_[i], got[i]);
        }
    }

private:
    std::vector<std::string> lines_, want_;
    std::vector<std::function<void(const std::string&)>> checks_;
};

}  // namespace aead_test
