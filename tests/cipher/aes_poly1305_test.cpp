// AES-CTR with Poly1305, ETM and EAM: a model of both constructions
// (tests/gen/aes_aead_model.py), the counter start, streaming against one
// seal, and refusal of every single-bit change.
#include "crypto/cipher/aes/aes_aead.h"
#include "crypto/cipher/aes/internal.h"
#include "tests/cipher/aead_util.h"
#include "tests/support/aes_tiers.h"
#include "tests/support/each_tier.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <random>
#include <string.h>

using tarn_test::aes_tiers;
using tarn_test::force_aes;
using namespace aead_test;

namespace {

using aes_poly_seal_fn = bool(const uint8_t*, const uint8_t*, const uint8_t*, uint32_t, const uint8_t*,
                     uint32_t, uint8_t*) noexcept;

// Picks one of twelve one-call functions by key length, construction and direction. klen must be
// 16, 24 or 32, since nothing checks the index: 24 gives (24 - 16) / 8 = 1, the second row. Seal
// and open share one signature, which lets a single table serve both.
aes_poly_seal_fn* raw(size_t klen, bool etm, bool seal)
{
    // The bools index as 0 and 1, so EAM has to stand before ETM and open before seal in each row.
    aes_poly_seal_fn* t[3][2][2] = {
        {{aes128_poly1305_eam_open, aes128_poly1305_eam_seal},
         {aes128_poly1305_etm_open, aes128_poly1305_etm_seal}},
        {{aes192_poly1305_eam_open, aes192_poly1305_eam_seal},
         {aes192_poly1305_etm_open, aes192_poly1305_etm_seal}},
        {{aes256_poly1305_eam_open, aes256_poly1305_eam_seal},
         {aes256_poly1305_etm_open, aes256_poly1305_etm_seal}},
    };
    return t[(klen - 16) / 8][etm][seal];
}

struct aes_poly_model_case {
    size_t key_len, aad_len, msg_len;
    // Each string is 32 hex digits. The tags are whole, while a ciphertext is held as the first 16
    // bytes of its SHA-256, which keeps the 3100-byte row as short as the others.
    const char *etm_ct_sha256, *etm_tag, *eam_ct_sha256, *eam_tag;
};
// tests/gen/aes_aead_model.py poly1305
const aes_poly_model_case aes_poly_model_cases[] = {
    {16, 0, 0, "e3b0c44298fc1c149afbf4c8996fb924", "df3ef37522730847885bcac460b132cc", "e3b0c44298fc1c149afbf4c8996fb924", "df3ef37522730847885bcac460b132cc"},
    {16, 2, 2, "7ade77d26bc02d19d02aa376805187c8", "ccb0b22342ebe459d43153df94bfd3ce", "7ade77d26bc02d19d02aa376805187c8", "f3d6c11ee015f1eb2157690f6746bddc"},
    {16, 4, 0, "e3b0c44298fc1c149afbf4c8996fb924", "ef6d13a564ff616f2cef0dd953dc75f2", "e3b0c44298fc1c149afbf4c8996fb924", "ef6d13a564ff616f2cef0dd953dc75f2"},
    {24, 11, 1, "021fb596db81e6d02bf3d2586ee3981f", "fb92dceeff6f241e6bf0a1d2ebb02894", "021fb596db81e6d02bf3d2586ee3981f", "f75eaf1be46881babe7b305627b25a76"},
    {24, 12, 12, "4bcfba397765a0ace56c60d0553508d7", "5cb42e67c8d81938bd654e4d5523b167", "4bcfba397765a0ace56c60d0553508d7", "39d52d75daca7d186977ebfc294a8f2f"},
    {32, 13, 95, "99a6afd0c32c462a7b9e174f713ada19", "5d6eb5dd5458a70ee90b78e953fe4a4f", "99a6afd0c32c462a7b9e174f713ada19", "7c6ac8e96690fec2cb78744db3b7a46b"},
    {32, 95, 96, "5fc0f900aeb7c1de606ff76f8b2f7e07", "cfeccd4bc96bd372a2d00122db97136e", "5fc0f900aeb7c1de606ff76f8b2f7e07", "ea219ed7d81492b1b1bc0093d5471a0a"},
    {16, 96, 97, "7566b763d054a95898b533cab06bd3e7", "5e17422ac953a7e3fc437d457081e282", "7566b763d054a95898b533cab06bd3e7", "3c04f7bc1d0fced76d8d1d347757ded4"},
    {24, 97, 200, "033b231f14b274e22fafb71bf6fd988d", "156acb88fb93eaccf7484bfbf440fc86", "033b231f14b274e22fafb71bf6fd988d", "d946b3c9e51dc5a9e3e0ead57cbe0a06"},
    {32, 0, 3100, "d471f52cc16105eee2cb2cfb1c2f9162", "8e3c7814836296fc76a7e498f07f88ec", "d471f52cc16105eee2cb2cfb1c2f9162", "6861acca0ee2208138f9f258bb51f1d8"},
};

// Seals each row with both constructions, checks ciphertext and tag apart against the model's
// values, then opens the result to tie the two directions together.
TARN_TEST_EACH_TIER(AesPoly1305, MatchesTheModel, aes_tiers(), t)
{
    force_aes f(t.tier);
    for (const auto& c : aes_poly_model_cases) {
        // The second arguments are part of the expected values: the table holds only for these
        // four seeds, so a new seed needs a newly generated table.
        const bytes key = pattern(c.key_len, 1), aad = pattern(c.aad_len, 2);
        const bytes msg = pattern(c.msg_len, 3), nonce = pattern(12, 4);
        for (bool etm : {true, false}) {
            SCOPED_TRACE(std::string(t.name()) + (etm ? " ETM" : " EAM") + " key " +
                         std::to_string(c.key_len) + " aad " + std::to_string(c.aad_len) +
                         " msg " + std::to_string(c.msg_len));
            // Sealed output is the ciphertext followed by a 16-byte tag, so the tag starts at
            // msg.size().
            bytes sealed(msg.size() + 16);
            ASSERT_TRUE(raw(c.key_len, etm, true)(key.data(), nonce.data(), aad.data(),
                                                  uint32_t(aad.size()), msg.data(),
                                                  uint32_t(msg.size()), sealed.data()));
            EXPECT_EQ(etm ? c.etm_ct_sha256 : c.eam_ct_sha256,
                      sha256_prefix(sealed.data(), msg.size()));
            EXPECT_EQ(etm ? c.etm_tag : c.eam_tag, hex(sealed.data() + msg.size(), 16));
            bytes back(msg.size());
            // Open takes the length with the tag included and writes 16 bytes fewer, which is why
            // back has only the message's size.
            EXPECT_TRUE(raw(c.key_len, etm, false)(key.data(), nonce.data(), aad.data(),
                                                   uint32_t(aad.size()), sealed.data(),
                                                   uint32_t(sealed.size()), back.data()));
            EXPECT_EQ(msg, back);
        }
    }
}

// Builds the first message counter block by hand and encrypts it with the bare block cipher,
// independent of the sealing code's own counter handling.
TEST(AesPoly1305, MessageStartsAtCounterTwo)
{
    // A message of zeros makes the ciphertext equal to the keystream, so the two can be compared
    // directly.
    const bytes key = pattern(16, 8), nonce = pattern(12, 6), msg(16, 0);
    uint8_t block[16], keystream[16], sealed[32];
    memcpy(block, nonce.data(), 12);
    // The block is the 12-byte nonce and then the counter as 00 00 00 02. Any other start value or
    // byte order gives an unrelated keystream block.
    store_be32_bytes(block + 12, 2);
    aes_key_schedule ks;
    aes128_set_encrypt_key(&ks, key.data());
    aes_encrypt_block(&ks, block, keystream);
    for (bool etm : {true, false}) {
        ASSERT_TRUE(raw(16, etm, true)(key.data(), nonce.data(), nullptr, 0, msg.data(), 16, sealed));
        EXPECT_EQ(hex(keystream, 16), hex(sealed, 16));
    }
}

// Takes the one-call seal as the reference and requires the start, update and finish calls to give
// the same bytes however the message is cut.
TEST(AesPoly1305, StreamingEqualsOneSeal)
{
    // The fixed seed makes a failing split come back on the next run.
    std::mt19937 rng(21);
    const bytes key = random_bytes(rng, 32), nonce = random_bytes(rng, 12);
    aes_key_schedule ctx;
    aes256_poly1305_set_key(&ctx, key.data());
    for (bool etm : {true, false}) {
        // 33 bytes are two blocks and one byte over; 40000 bytes are exactly 2500 blocks, long
        // enough for bulk code to run.
        for (size_t len : {33u, 40000u}) {
            const bytes aad = random_bytes(rng, 17), msg = random_bytes(rng, len);
            bytes sealed(len + 16);
            ASSERT_TRUE((etm ? aes_poly1305_etm_seal_ctx : aes_poly1305_eam_seal_ctx)(
                &ctx, nonce.data(), aad.data(), 17, msg.data(), uint32_t(len), sealed.data()));
            for (size_t piece : {1u, 15u, 17u, 0u}) {
                SCOPED_TRACE(std::string(etm ? "ETM" : "EAM") + " len " + std::to_string(len) +
                             " piece " + std::to_string(piece));
                // One list of pieces serves encryption and decryption, so both directions meet the
                // same cuts.
                const auto pieces = split(rng, len, piece);
                bytes ct(len);
                aes_poly1305_state st;
                (etm ? aes_poly1305_etm_start : aes_poly1305_eam_start)(&st, &ctx, nonce.data(),
                                                                          aad.data(), 17);
                size_t at = 0;
                for (size_t p : pieces) {
                    (etm ? aes_poly1305_etm_encrypt_update : aes_poly1305_eam_encrypt_update)(
                        &st, msg.data() + at, ct.data() + at, uint32_t(p));
                    at += p;
                }
                uint8_t tag[16];
                (etm ? aes_poly1305_etm_encrypt_finish : aes_poly1305_eam_encrypt_finish)(&st, tag);
                // Finish drops the state's pointer to the key schedule, so the state needs a new
                // start call before it is used again, as happens below for decryption.
                EXPECT_EQ(nullptr, st.key_schedule);
                ASSERT_EQ(hex(sealed), hex(cat(ct, bytes(tag, tag + 16))));
                // Input and output are the same buffer from here on, so each update has to
                // authenticate and decrypt without reading bytes it has already replaced.
                bytes pt = ct;  // in place
                (etm ? aes_poly1305_etm_start : aes_poly1305_eam_start)(&st, &ctx, nonce.data(),
                                                                          aad.data(), 17);
                at = 0;
                for (size_t p : pieces) {
                    (etm ? aes_poly1305_etm_decrypt_update : aes_poly1305_eam_decrypt_update)(
                        &st, pt.data() + at, pt.data() + at, uint32_t(p));
                    at += p;
                }
                // The updates have written plaintext before the tag is looked at; only the result
                // of finish tells whether those bytes may be used.
                EXPECT_TRUE(
                    (etm ? aes_poly1305_etm_decrypt_finish : aes_poly1305_eam_decrypt_finish)(&st, tag));
                EXPECT_EQ(msg, pt);
            }
        }
    }
    aes_poly1305_wipe(&ctx);
}

// Flips each of the 288 bits of ciphertext and tag, then each of the 40 bits of the additional
// data, one at a time. The unchanged input is opened last, to show that the refusals came from the
// flips.
TEST(AesPoly1305, EverySingleBitChangeIsRefused)
{
    std::mt19937 rng(22);
    const bytes key = random_bytes(rng, 16), nonce = random_bytes(rng, 12);
    const bytes aad = random_bytes(rng, 5), msg = random_bytes(rng, 20);
    for (bool etm : {true, false}) {
        bytes sealed(msg.size() + 16);
        ASSERT_TRUE(raw(16, etm, true)(key.data(), nonce.data(), aad.data(), 5, msg.data(), 20,
                                       sealed.data()));
        // Key, nonce and construction are captured, leaving the additional data and the sealed
        // bytes as the two inputs a case can alter alone.
        auto open = [&](const bytes& a, const bytes& s, uint8_t* out) {
            return raw(16, etm, false)(key.data(), nonce.data(), a.data(), uint32_t(a.size()),
                                       s.data(), uint32_t(s.size()), out);
        };
        for (size_t bit = 0; bit < 8 * sealed.size(); bit++) {
            bytes bad = sealed;
            // Bit 13, for example, is byte 1 with mask 0x20.
            bad[bit / 8] ^= uint8_t(1 << (bit % 8));
            // The 0xEE fill shows that a refused open really clears the output: with a zeroed
            // buffer the check below would pass even if nothing were written.
            bytes out(20, 0xEE);
            // Clearing errno first ties the value read afterwards to this call and not to an
            // earlier round.
            errno = 0;
            ASSERT_FALSE(open(aad, bad, out.data())) << bit;
            EXPECT_EQ(EBADMSG, errno);
            EXPECT_TRUE(all_zero(out.data(), out.size()));
        }
        for (size_t bit = 0; bit < 8 * aad.size(); bit++) {
            bytes a = aad;
            a[bit / 8] ^= uint8_t(1 << (bit % 8));
            bytes out(20);
            ASSERT_FALSE(open(a, sealed, out.data())) << bit;
        }
        bytes out(20);
        EXPECT_TRUE(open(aad, sealed, out.data()));
        EXPECT_EQ(msg, out);
        // Fifteen bytes cannot hold a tag, so this is a bad argument (EINVAL) and not a failed
        // check (EBADMSG). It is refused before any output is written, and the 0xEE byte stays.
        uint8_t one[1] = {0xEE};
        errno = 0;
        EXPECT_FALSE(open(aad, bytes(sealed.begin(), sealed.begin() + 15), one));
        EXPECT_EQ(EINVAL, errno);
        EXPECT_EQ(0xEE, one[0]);
    }
}

// Both constructions encrypt with the same counter stream, so they differ in the tag alone, and
// only when there is message data to authenticate.
TEST(AesPoly1305, EtmAndEamShareTheCiphertext)
{
    const bytes key = pattern(24, 3), nonce = pattern(12, 1), msg = pattern(50, 2);
    uint8_t a[66], b[66], ea[16], eb[16];
    ASSERT_TRUE(aes192_poly1305_etm_seal(key.data(), nonce.data(), nullptr, 0, msg.data(), 50, a));
    ASSERT_TRUE(aes192_poly1305_eam_seal(key.data(), nonce.data(), nullptr, 0, msg.data(), 50, b));
    EXPECT_EQ(hex(a, 50), hex(b, 50));
    EXPECT_NE(hex(a + 50, 16), hex(b + 50, 16));
    // With an empty message the output is the tag alone, hence the 16-byte buffers. The first
    // three message bytes serve as additional data here, and the tags must agree.
    ASSERT_TRUE(aes192_poly1305_etm_seal(key.data(), nonce.data(), msg.data(), 3, nullptr, 0, ea));
    ASSERT_TRUE(aes192_poly1305_eam_seal(key.data(), nonce.data(), msg.data(), 3, nullptr, 0, eb));
    EXPECT_EQ(hex(ea, 16), hex(eb, 16));
}

}  // namespace
