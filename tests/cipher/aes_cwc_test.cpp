// AES-CWC: a model of the mode (tests/gen/aes_aead_model.py), streaming
// against one seal, the empty message, the length rules, tag refusals and the
// tag finishing operations.
#include "crypto/cipher/aes/aes_aead.h"
#include "crypto/cipher/aes/internal.h"
#include "tests/cipher/aead_util.h"
#include "tests/support/aes_tiers.h"
#include "tests/support/each_tier.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <random>
#include <string.h>

using tarn_test::aead_tiers;
using tarn_test::force_aead;
using namespace aead_test;

namespace {

using cwc_seal_fn = bool(const uint8_t*, const uint8_t*, const uint8_t*, uint32_t, const uint8_t*,
                     uint32_t, uint8_t*) noexcept;

// Expands the key into a context that can serve many messages. A length other than 16 or 24 is
// read as 32 bytes, so the caller must pass a valid size.
void cwc_set_key(aes_cwc_key* ctx, const bytes& key)
{
    if (key.size() == 16)
        aes128_cwc_set_key(ctx, key.data());
    else if (key.size() == 24)
        aes192_cwc_set_key(ctx, key.data());
    else
        aes256_cwc_set_key(ctx, key.data());
}

cwc_seal_fn* cwc_seal_raw(size_t klen)
{
    return klen == 16 ? aes128_cwc_seal : klen == 24 ? aes192_cwc_seal : aes256_cwc_seal;
}
// Open has the same signature as seal, so one function type covers both. The second length differs
// in meaning: for open it includes the 16-byte tag.
cwc_seal_fn* cwc_open_raw(size_t klen)
{
    return klen == 16 ? aes128_cwc_open : klen == 24 ? aes192_cwc_open : aes256_cwc_open;
}

// One row of expected results. ct_sha256 holds the first 32 hex digits of the ciphertext's
// SHA-256, which keeps long messages out of the table; the tag is given in full. Rows with msg_len
// 0 share one hash, that of no input.
struct model_case {
    size_t key_len, aad_len, msg_len;
    const char *ct_sha256, *tag;
};
// tests/gen/aes_aead_model.py cwc
const model_case model_cases[] = {
    {16, 0, 0, "e3b0c44298fc1c149afbf4c8996fb924", "40f357911ae66b47d01923504ff2e93f"},
    {16, 2, 2, "65130b52e65db824730a58df0776fa9b", "4d2ed313215de84a0406b42ba1ab0de4"},
    {16, 4, 0, "e3b0c44298fc1c149afbf4c8996fb924", "39f848db402163f4621ac607fa448958"},
    {24, 11, 1, "3340883aad3038dd993b3c94d2d32c3b", "47b5722c63e8ddae883d3e251b85536c"},
    {24, 12, 12, "2e040ffead6245aa549d75f172f191d7", "5553cf08c2deccb672a9265d844c250f"},
    {32, 13, 95, "563e02f4e7b8426d7244d034de70486e", "a9e14dac042080b05bca140c3ee33620"},
    {32, 95, 96, "6f330c8b10a5fa29c66ac2b5f53385e2", "49ba722a3c4f0738b8bfbe5f12c454eb"},
    {16, 96, 97, "a0c552d2a3a92963dd40a81d0b41dfdb", "26dc39376b32d9781cedd09d59f3fc87"},
    {24, 97, 200, "60c211037591978e5aeb589ee86ad70d", "85ace2c74aefb2e6061a4c8c7544065e"},
    {32, 0, 3100, "5e534fef6c745a99e7d615abb908ac7e", "22d12b3f4da4d6a583f0f43a4ae0c403"},
};

TARN_TEST_EACH_TIER(AesCwc, MatchesTheModel, aead_tiers(), t)
{
    force_aead f(t);
    for (const auto& c : model_cases) {
        SCOPED_TRACE(std::string(t.name()) + " key " + std::to_string(c.key_len) + " aad " +
                     std::to_string(c.aad_len) + " msg " + std::to_string(c.msg_len));
        // The inputs are rebuilt from their lengths and the second argument of pattern(), so
        // changing either here makes the expected values in the table stale.
        const bytes key = pattern(c.key_len, 1), aad = pattern(c.aad_len, 2);
        const bytes msg = pattern(c.msg_len, 3), nonce = pattern(11, 4);
        bytes sealed(msg.size() + 16);
        ASSERT_TRUE(cwc_seal_raw(c.key_len)(key.data(), nonce.data(), aad.data(),
                                            uint32_t(aad.size()), msg.data(),
                                            uint32_t(msg.size()), sealed.data()));
        EXPECT_EQ(c.ct_sha256, sha256_prefix(sealed.data(), msg.size()));
        EXPECT_EQ(c.tag, hex(sealed.data() + msg.size(), 16));
        bytes back(msg.size());
        EXPECT_TRUE(cwc_open_raw(c.key_len)(key.data(), nonce.data(), aad.data(),
                                            uint32_t(aad.size()), sealed.data(),
                                            uint32_t(sealed.size()), back.data()));
        EXPECT_EQ(msg, back);
    }
}

// With neither AAD nor message the hash is zero, so the tag comes down to two AES blocks: the
// encrypted zero block XORed with the encrypted counter block 0. This ties the tag to the plain
// block function without the model.
TEST(AesCwc, EmptyMessageTagIsEncryptedZeroXorBlockZero)
{
    const bytes key = pattern(16, 9), nonce = pattern(11, 5);
    aes_key_schedule ks;
    aes128_set_encrypt_key(&ks, key.data());
    // Counter block 0 is the byte 0x80, the 11 nonce bytes and a 4-byte counter of zero: 1 + 11 +
    // 4 = 16.
    uint8_t zero[16] = {0}, a0[16] = {0x80}, e0[16], ea0[16];
    memcpy(a0 + 1, nonce.data(), 11);
    aes_encrypt_block(&ks, zero, e0);
    aes_encrypt_block(&ks, a0, ea0);
    for (int i = 0; i < 16; i++)
        e0[i] ^= ea0[i];
    uint8_t tag[16];
    ASSERT_TRUE(aes128_cwc_seal(key.data(), nonce.data(), nullptr, 0, nullptr, 0, tag));
    EXPECT_EQ(hex(e0, 16), hex(tag, 16));
}

// Cuts one message into pieces of several sizes, in place and between buffers, and expects the
// bytes of the single seal each time. Decryption then runs over the same pieces.
TEST(AesCwc, StreamingEqualsOneSeal)
{
    std::mt19937 rng(11);
    const bytes key = random_bytes(rng, 24), nonce = random_bytes(rng, 11);
    aes_cwc_key ctx;
    cwc_set_key(&ctx, key);
    // The CWC hash takes 12-byte blocks, so these lengths lie on and around one block and eight
    // blocks (96 = 8 * 12).
    for (size_t aad_len : {0u, 11u, 12u, 13u, 95u, 96u, 97u}) {
        const bytes aad = random_bytes(rng, aad_len);
        // 7000 = 583 * 12 + 4 = 437 * 16 + 8, so the message ends in a partial block for the hash
        // and for AES alike.
        const bytes msg = random_bytes(rng, 7000);
        bytes sealed(msg.size() + 16);
        ASSERT_TRUE(aes_cwc_seal_ctx(&ctx, nonce.data(), aad.data(), uint32_t(aad_len), msg.data(),
                                     uint32_t(msg.size()), sealed.data()));
        for (size_t piece : {1u, 11u, 12u, 13u, 3073u, 0u}) {
            SCOPED_TRACE("aad " + std::to_string(aad_len) + " piece " + std::to_string(piece));
            const auto pieces = split(rng, msg.size(), piece);
            for (bool in_place : {false, true}) {
                bytes ct = in_place ? msg : bytes(msg.size());
                // In place, the source points into ct itself, so ct must not be resized while the
                // updates run.
                const uint8_t* src = in_place ? ct.data() : msg.data();
                aes_cwc_state st;
                aes_cwc_start(&st, &ctx, nonce.data(), aad.data(), uint32_t(aad_len));
                size_t at = 0;
                for (size_t p : pieces) {
                    aes_cwc_encrypt_update(&st, src + at, ct.data() + at, uint32_t(p));
                    at += p;
                }
                uint8_t tag[16];
                aes_cwc_encrypt_finish(&st, tag);
                // Finishing clears the key pointer and the hash words, so the state cannot take
                // more data until aes_cwc_start sets it up again, as happens below for decryption.
                EXPECT_EQ(nullptr, st.cwc_key);
                EXPECT_EQ(0u, st.hash[0] | st.hash[1]);
                ASSERT_EQ(hex(sealed), hex(cat(ct, bytes(tag, tag + 16))));
                bytes pt = in_place ? ct : bytes(msg.size());
                const uint8_t* csrc = in_place ? pt.data() : ct.data();
                aes_cwc_start(&st, &ctx, nonce.data(), aad.data(), uint32_t(aad_len));
                at = 0;
                for (size_t p : pieces) {
                    aes_cwc_decrypt_update(&st, csrc + at, pt.data() + at, uint32_t(p));
                    at += p;
                }
                // The updates have already written plaintext by now, before the tag was compared;
                // a caller may rely on it only once this returns true.
                EXPECT_TRUE(aes_cwc_decrypt_finish(&st, tag));
                EXPECT_EQ(msg, pt);
            }
        }
    }
    aes_cwc_wipe(&ctx);
    EXPECT_TRUE(all_zero(ctx.schedule.round_keys, sizeof ctx.schedule.round_keys));
    // The context holds key-derived values in two places, the round keys and the powers, and the
    // wipe must clear both.
    EXPECT_TRUE(all_zero(ctx.powers, sizeof ctx.powers));
}

TEST(AesCwc, AadPaddedOnItsOwn)
{
    // Two AAD bytes with a two-byte message differ from four AAD bytes.
    const bytes key(16, 1), nonce(11, 2), four = {1, 2, 3, 4};
    // a receives two ciphertext bytes and then the tag, so its tag starts at a + 2; b is a bare
    // tag.
    uint8_t a[2 + 16], b[16];
    ASSERT_TRUE(aes128_cwc_seal(key.data(), nonce.data(), four.data(), 2, four.data() + 2, 2, a));
    ASSERT_TRUE(aes128_cwc_seal(key.data(), nonce.data(), four.data(), 4, nullptr, 0, b));
    EXPECT_NE(hex(a + 2, 16), hex(b, 16));
}

TEST(AesCwc, RefusalsLeaveNoPlaintext)
{
    std::mt19937 rng(12);
    const bytes key = random_bytes(rng, 32), nonce = random_bytes(rng, 11);
    const bytes aad = random_bytes(rng, 7), msg = random_bytes(rng, 30);
    bytes sealed(msg.size() + 16);
    ASSERT_TRUE(aes256_cwc_seal(key.data(), nonce.data(), aad.data(), 7, msg.data(), 30, sealed.data()));
    auto open = [&](const bytes& n, const bytes& a, const bytes& s, uint8_t* out) {
        return aes256_cwc_open(key.data(), n.data(), a.data(), uint32_t(a.size()), s.data(),
                               uint32_t(s.size()), out);
    };
    // 46 sealed bytes are 368 bits. Steps of 5 reach every bit position within a byte; bits from
    // 240 on fall in the tag.
    for (size_t bit = 0; bit < 8 * sealed.size(); bit += 5) {
        bytes bad = sealed;
        bad[bit / 8] ^= uint8_t(1 << (bit % 8));
        bytes out(30, 0xEE);
        errno = 0;
        EXPECT_FALSE(open(nonce, aad, bad, out.data())) << bit;
        EXPECT_EQ(EBADMSG, errno);
        EXPECT_TRUE(all_zero(out.data(), out.size()));
    }
    // 88 nonce bits in steps of 7 give 13 flips, from bit 0 to bit 84, with at least one in each
    // of the 11 bytes.
    for (size_t bit = 0; bit < 8 * 11; bit += 7) {
        bytes n = nonce;
        n[bit / 8] ^= uint8_t(1 << (bit % 8));
        bytes out(30);
        EXPECT_FALSE(open(n, aad, sealed, out.data()));
    }
    bytes a = aad;
    a[6] ^= 0x80;
    bytes out(30, 0xEE);
    EXPECT_FALSE(open(nonce, a, sealed, out.data()));
    // 15 bytes: refused, nothing written; exactly 16: the empty message.
    uint8_t one[1] = {0xEE};
    errno = 0;
    EXPECT_FALSE(open(nonce, aad, bytes(sealed.begin(), sealed.begin() + 15), one));
    EXPECT_EQ(EINVAL, errno);
    EXPECT_EQ(0xEE, one[0]);
    uint8_t tag[16];
    // Sealed without AAD, so the open below must pass an empty AAD too; the 7 bytes used above
    // would make the tag fail.
    ASSERT_TRUE(aes256_cwc_seal(key.data(), nonce.data(), nullptr, 0, nullptr, 0, tag));
    EXPECT_TRUE(open(nonce, {}, bytes(tag, tag + 16), one));
    EXPECT_EQ(0xEE, one[0]);
}

// Checks the two finishing calls that take a tag length: a shorter tag must be the leading bytes
// of the full one, and both calls must clear the state.
TEST(AesCwc, FinishAndVerifyWithChosenLengths)
{
    std::mt19937 rng(13);
    const bytes key = random_bytes(rng, 16), nonce = random_bytes(rng, 11), msg = random_bytes(rng, 45);
    aes_cwc_key ctx;
    cwc_set_key(&ctx, key);
    bytes sealed(msg.size() + 16);
    ASSERT_TRUE(aes_cwc_seal_ctx(&ctx, nonce.data(), nullptr, 0, msg.data(), 45, sealed.data()));
    const uint8_t* tag = sealed.data() + 45;
    // Brings a state to the point just before finishing. It has to run again before every finish
    // or verify, because those calls clear the state. The ciphertext is dropped, as the tag alone
    // matters here.
    auto run = [&](aes_cwc_state* st) {
        bytes ct(45);
        aes_cwc_start(st, &ctx, nonce.data(), nullptr, 0);
        aes_cwc_encrypt_update(st, msg.data(), ct.data(), 45);
    };
    for (uint32_t len : {0u, 1u, 8u, 15u, 16u}) {
        aes_cwc_state st;
        run(&st);
        // One byte more than the longest tag, so out[len] exists even for len 16 and shows any
        // write past the requested length.
        uint8_t out[17];
        memset(out, 0xEE, sizeof out);
        aes_cwc_finish_tag(&st, out, len);
        EXPECT_EQ(hex(tag, len), hex(out, len));
        EXPECT_EQ(0xEE, out[len]);
        EXPECT_EQ(nullptr, st.cwc_key);
        run(&st);
        bytes exact(tag, tag + len);
        errno = 0;
        // Length 0 compares nothing, so it is refused (tests/cipher/tag_length_test.cpp).
        EXPECT_EQ(len > 0, aes_cwc_verify_tag(&st, exact.data(), len)) << len;
        EXPECT_EQ(len > 0 ? 0 : EINVAL, errno) << len;
        // The state is cleared whatever the outcome, including the refused length 0.
        EXPECT_EQ(nullptr, st.cwc_key);
        // Length 0 has no last byte to alter: exact[len - 1] would lie outside the vector.
        if (len > 0) {
            run(&st);
            // Altering just the last byte shows that the comparison covers the full len bytes.
            exact[len - 1] ^= 4;
            EXPECT_FALSE(aes_cwc_verify_tag(&st, exact.data(), len)) << len;
        }
    }
    aes_cwc_wipe(&ctx);
}

}  // namespace
