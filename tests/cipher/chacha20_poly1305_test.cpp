// ChaCha20-Poly1305: RFC 8439 and Wycheproof vectors, both variants one-shot
// and streaming, failed opens that leave no plaintext, and the descriptors.
#include "crypto/cipher/cipher.h"
#include "crypto/cipher/internal.h"
#include "tests/support/vectors.h"
#include "tests/support/wycheproof.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <random>
#include <string.h>

using tarn_test::random_bytes;
using tarn_test::bytes;
using tarn_test::hex;
using tarn_test::unhex;

namespace {

using seal_fn = bool(const uint8_t*, const uint8_t*, const uint8_t*, uint32_t, const uint8_t*,
                     uint32_t, uint8_t*) noexcept;
using open_fn = bool(const uint8_t*, const uint8_t*, const uint8_t*, uint32_t, const uint8_t*,
                     uint32_t, uint8_t*) noexcept;
using update_fn = void(chacha20_poly1305_stream*, const uint8_t*, uint8_t*, uint32_t) noexcept;
using finish_fn = void(chacha20_poly1305_stream*, uint8_t*) noexcept;
using check_fn = bool(chacha20_poly1305_stream*, const uint8_t*) noexcept;

// One row for each variant, so a test can loop over both with the same code. The encrypt and
// decrypt updates share one function type, which lets StreamingEqualsOneShot pass either to a
// single helper. There is no start member: tests that stream call a start function by name.
struct variant {
    const char* name;
    seal_fn* seal;
    open_fn* open;
    update_fn* encrypt_update;
    update_fn* decrypt_update;
    finish_fn* encrypt_finish;
    check_fn* decrypt_finish;
};
// The order and the names matter to the tests. Rfc8439Seal and Wycheproof take variants[0] as the
// variant that gives the RFC tag, and FailedOpenLeavesNoPlaintext tells the two apart by the
// second letter of the name.
const variant variants[] = {
    {"ETM", chacha20_poly1305_etm_seal, chacha20_poly1305_etm_open,
     chacha20_poly1305_etm_encrypt_update, chacha20_poly1305_etm_decrypt_update,
     chacha20_poly1305_etm_encrypt_finish, chacha20_poly1305_etm_decrypt_finish},
    {"EAM", chacha20_poly1305_eam_seal, chacha20_poly1305_eam_open,
     chacha20_poly1305_eam_encrypt_update, chacha20_poly1305_eam_decrypt_update,
     chacha20_poly1305_eam_encrypt_finish, chacha20_poly1305_eam_decrypt_finish},
};

// Returns ciphertext followed by the 16-byte tag, so the result is pt.size() + 16 bytes long even
// when sealing fails. It uses EXPECT because the ASSERT macros need a function that returns void;
// a failure is recorded and the caller carries on.
bytes seal(const variant& v, const bytes& key, const bytes& nonce, const bytes& aad, const bytes& pt)
{
    bytes out(pt.size() + 16);
    EXPECT_TRUE(v.seal(key.data(), nonce.data(), aad.data(), uint32_t(aad.size()), pt.data(),
                       uint32_t(pt.size()), out.data()));
    return out;
}

bytes joined(const bytes& a, const bytes& b)
{
    bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// The length comes from strlen, so the terminating zero is not part of the message: 114 bytes.
const bytes sunscreen = [] {
    const char* s = "Ladies and Gentlemen of the class of '99: If I could offer you only one tip "
                    "for the future, sunscreen would be it.";
    return bytes(s, s + strlen(s));
}();

// RFC 8439 section 2.8.2.
const bytes key_282 = unhex("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f");
const bytes nonce_282 = unhex("070000004041424344454647");
const bytes aad_282 = unhex("50515253c0c1c2c3c4c5c6c7");
// 130 bytes: 114 of ciphertext, then the tag on the last line.
const bytes sealed_282 = unhex(
    "d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d63dbea45e8ca9671282fafb69da92"
    "728b1a71de0a9e060b2905d6a5b67ecd3b3692ddbd7f2d778b8c9803aee328091b58fab324e4fad675945585808b"
    "4831d7bc3ff4def08e4b7a9de576d26586cec64b6116"
    "1ae10b594f09e26a7e902ecbd0600691");

}  // namespace

TEST(ChaCha20Poly1305, Rfc8439Seal)
{
    EXPECT_EQ(hex(sealed_282), hex(seal(variants[0], key_282, nonce_282, aad_282, sunscreen)));
    // EAM differs only in the tag.
    bytes eam = seal(variants[1], key_282, nonce_282, aad_282, sunscreen);
    // Comparing the first 114 bytes and then requiring the whole outputs to differ pins the
    // difference to the last 16 bytes, the tag.
    EXPECT_EQ(0, memcmp(eam.data(), sealed_282.data(), sunscreen.size()));
    EXPECT_NE(hex(eam), hex(sealed_282));
    // The prepared-context forms read the key the same way.
    chacha20_poly1305_context ctx;
    // One prepared key serves two seals and two opens below, which works only if none of those
    // calls changes the context.
    chacha20_poly1305_set_key(&ctx, key_282.data());
    bytes out(sealed_282.size()), pt(sunscreen.size());
    EXPECT_TRUE(chacha20_poly1305_etm_seal_ctx(&ctx, nonce_282.data(), aad_282.data(), 12,
                                               sunscreen.data(), uint32_t(sunscreen.size()), out.data()));
    EXPECT_EQ(sealed_282, out);
    // out still holds the ETM result here; the EAM seal below overwrites it, so each open must
    // directly follow its own seal.
    EXPECT_TRUE(chacha20_poly1305_etm_open_ctx(&ctx, nonce_282.data(), aad_282.data(), 12,
                                               out.data(), uint32_t(out.size()), pt.data()));
    EXPECT_EQ(sunscreen, pt);
    EXPECT_TRUE(chacha20_poly1305_eam_seal_ctx(&ctx, nonce_282.data(), aad_282.data(), 12,
                                               sunscreen.data(), uint32_t(sunscreen.size()), out.data()));
    EXPECT_EQ(eam, out);
    EXPECT_TRUE(chacha20_poly1305_eam_open_ctx(&ctx, nonce_282.data(), aad_282.data(), 12,
                                               out.data(), uint32_t(out.size()), pt.data()));
    chacha20_poly1305_wipe(&ctx);
    // The wipe has to clear the full 32 key bytes, not just mark the context as unused.
    EXPECT_EQ(bytes(32, 0), bytes(ctx.key, ctx.key + 32));
}

// An empty message gives only the tag: Poly1305 over the lengths block (and
// the AAD), the same in both variants. Tags from Python's cryptography
// (OpenSSL) ChaCha20Poly1305 with the key and nonce of section 2.8.2.
TEST(ChaCha20Poly1305, EmptyMessage)
{
    struct empty_case {
        bytes aad;
        const char* tag;
    } cases[] = {
        {{}, "a0784d7a4716f3feb4f64e7f4b39bf04"},
        {aad_282, "e622e5647a38d967a7ecbcb46c7f675c"},
    };
    // The helper returns 0 + 16 bytes for an empty message, so the 32 hex digits of the tag are
    // the complete output.
    for (const empty_case& c : cases)
        for (const variant& v : variants)
            EXPECT_EQ(c.tag, hex(seal(v, key_282, nonce_282, c.aad, {}))) << v.name;
}

// RFC 8439 appendix A.5: decryption of an Internet-Draft boilerplate.
TEST(ChaCha20Poly1305, Rfc8439AppendixA5Open)
{
    const bytes key = unhex("1c9240a5eb55d38af333888604f6b5f0473917c1402b80099dca5cbc207075c0");
    const bytes nonce = unhex("000000000102030405060708");
    const bytes aad = unhex("f33388860000000000004e91");
    const bytes in = unhex(
        "64a0861575861af460f062c79be643bd5e805cfd345cf389f108670ac76c8cb24c6cfc18755d43eea09ee94e"
        "382d26b0bdb7b73c321b0100d4f03b7f355894cf332f830e710b97ce98c8a84abd0b948114ad176e008d33bd"
        "60f982b1ff37c8559797a06ef4f0ef61c186324e2b3506383606907b6a7c02b0f9f6157b53c867e4b9166c76"
        "7b804d46a59b5216cde7a4e99040c5a40433225ee282a1b0a06c523eaf4534d7f83fa1155b0047718cbc546a"
        "0d072b04b3564eea1b422273f548271a0bb2316053fa76991955ebd63159434ecebb4e466dae5a1073a67276"
        "27097a1049e617d91d361094fa68f0ff77987130305beaba2eda04df997b714d6c6f2c29a6ad5cb4022b0270"
        "9b"
        "eead9d67890cbb22392336fea1851f38");
    // The open function takes the tag as part of its input length but writes only the message,
    // hence 16 bytes fewer.
    bytes pt(in.size() - 16);
    // ASSERT, since comparing the text after a refused open would only add noise.
    ASSERT_TRUE(chacha20_poly1305_etm_open(key.data(), nonce.data(), aad.data(), 12, in.data(),
                                           uint32_t(in.size()), pt.data()));
    // The curly quotes stand for three UTF-8 bytes each in the message, so this comparison needs
    // the literal encoded as UTF-8.
    EXPECT_EQ("Internet-Drafts are draft documents valid for a maximum of six months and may be "
              "updated, replaced, or obsoleted by other documents at any time. It is "
              "inappropriate to use Internet-Drafts as reference material or to cite them other "
              "than as /\u201cwork in progress./\u201d",
              std::string(pt.begin(), pt.end()));
}

// Every Wycheproof case: valid ones open to the message and seal to ct||tag;
// invalid ones are refused and leave no plaintext. Nonces other than 96 bits
// cannot be expressed here (all of them are invalid cases).
TEST(ChaCha20Poly1305, Wycheproof)
{
    const std::string dir = tarn_test::vectors_path("wycheproof");
    tarn_test::json file = tarn_test::read_json(dir + "/chacha20_poly1305_test.json");
    // Counted so that the totals at the end can show that no case was dropped.
    int valid = 0, refused = 0;
    for (const auto& group : file["testGroups"]) {
        for (const auto& tc : group["tests"]) {
            tarn_test::expect_fields(tc, {"key", "iv", "aad", "msg", "ct", "tag"});
            SCOPED_TRACE("tcId " + std::to_string(tc["tcId"].get<int>()));
            const bool want_valid = tc["result"] == "valid";
            bytes key = unhex(tc["key"].get<std::string>()), iv = unhex(tc["iv"].get<std::string>());
            bytes aad = unhex(tc["aad"].get<std::string>()), msg = unhex(tc["msg"].get<std::string>());
            // The vector file keeps ciphertext and tag apart, while the open function wants them
            // back to back.
            bytes in = joined(unhex(tc["ct"].get<std::string>()), unhex(tc["tag"].get<std::string>()));
            // The nonce is passed as a bare pointer with no length, so a different size cannot be
            // reported to the function. Such a case must be marked invalid in the file and still
            // counts as refused, or the total below would not add up.
            if (iv.size() != 12) {
                EXPECT_FALSE(want_valid);
                refused++;
                continue;
            }
            // One byte more than the message keeps the buffer non-empty for an empty message and
            // leaves a guard byte behind longer ones: a 20-byte ciphertext gets 21 bytes. The size
            // is computed unsigned, so it relies on the input carrying a full 16-byte tag.
            bytes out(in.size() - 16 + 1, 0xEE);
            // Cleared so that EBADMSG left by an earlier refused case cannot satisfy the check
            // below.
            errno = 0;
            bool ok = chacha20_poly1305_etm_open(key.data(), iv.data(), aad.data(),
                                                 uint32_t(aad.size()), in.data(),
                                                 uint32_t(in.size()), out.data());
            // A wrong verdict ends the whole test, since both branches below depend on it; the
            // trace names the case.
            ASSERT_EQ(want_valid, ok);
            if (ok) {
                EXPECT_EQ(hex(msg), hex(out.data(), msg.size()));
                // Sealing the same message again must give the file's ciphertext and tag, so each
                // valid case checks both directions.
                EXPECT_EQ(hex(in), hex(seal(variants[0], key, iv, aad, msg)));
                valid++;
            } else {
                EXPECT_EQ(EBADMSG, errno);
                // The full buffer is compared, guard byte included, so a refused open may not
                // write even part of the message.
                EXPECT_EQ(bytes(out.size(), 0xEE), out) << "output written on failure";
                refused++;
            }
        }
    }
    // 256 accepted and 69 refused make 325 cases. A test file with more or fewer cases needs new
    // numbers here.
    EXPECT_EQ(256, valid);
    EXPECT_EQ(69, refused);
}

// Failed opens: short input writes nothing; a flipped bit anywhere is
// refused and leaves no plaintext (ETM: out untouched, EAM: zeroed), also in
// place; length 16 checks the tag of an empty message.
TEST(ChaCha20Poly1305, FailedOpenLeavesNoPlaintext)
{
    // A fixed seed gives the same generator sequence in each run, so a failure can be repeated.
    std::mt19937 rng(8);
    const bytes key = random_bytes(rng, 32), nonce = random_bytes(rng, 12);
    const bytes aad = random_bytes(rng, 20), pt = random_bytes(rng, 300);
    for (const variant& v : variants) {
        SCOPED_TRACE(v.name);
        bytes out(64, 0x77);
        // Lengths 0 to 15 cannot hold a tag. The code for that is EINVAL, distinct from the
        // EBADMSG of a tag that does not match.
        for (uint32_t n = 0; n < 16; n++) {
            errno = 0;
            // One buffer plays both parts: input from offset 0, output from offset 32. With at
            // most 15 input bytes the two never overlap, and one comparison after the loop covers
            // both.
            EXPECT_FALSE(v.open(key.data(), nonce.data(), nullptr, 0, out.data(), n, out.data() + 32));
            EXPECT_EQ(EINVAL, errno);
        }
        EXPECT_EQ(bytes(64, 0x77), out);

        bytes empty = seal(v, key, nonce, {}, {});
        EXPECT_EQ(16u, empty.size());
        // With no message there is nothing to write, so a null output pointer has to be accepted.
        EXPECT_TRUE(v.open(key.data(), nonce.data(), nullptr, 0, empty.data(), 16, nullptr));

        const bytes sealed = seal(v, key, nonce, aad, pt);
        // The sealed message is 316 bytes. The bits are the first of the ciphertext, bit 3 of byte
        // 150 (8 * 150 + 3 = 1203) in the middle, and the top bit of byte 315, the last tag byte.
        for (size_t bit : {size_t(0), size_t(8 * 150 + 3), 8 * (sealed.size() - 1) + 7}) {
            bytes bad = sealed;
            bad[bit / 8] ^= uint8_t(1 << (bit % 8));
            bytes got(pt.size(), 0x77);
            EXPECT_FALSE(v.open(key.data(), nonce.data(), aad.data(), uint32_t(aad.size()), bad.data(),
                                uint32_t(bad.size()), got.data()));
            // 'T' is the second letter of ETM only. ETM must leave the 0x77 fill, which shows that
            // nothing was written before the tag was checked; EAM must leave zeros over the full
            // message length.
            EXPECT_EQ(bytes(pt.size(), v.name[1] == 'T' ? 0x77 : 0x00), got);
            // In place: no plaintext either.
            bytes inplace = bad;
            EXPECT_FALSE(v.open(key.data(), nonce.data(), aad.data(), uint32_t(aad.size()),
                                inplace.data(), uint32_t(inplace.size()), inplace.data()));
            // After a refused open in place, ETM still has the damaged ciphertext and EAM has
            // zeros. Only the message length is compared, because the tag sits behind it in the
            // same buffer. The temporary zero vector lives until memcmp has returned.
            EXPECT_EQ(0, memcmp(inplace.data(), v.name[1] == 'T' ? bad.data() : bytes(pt.size()).data(),
                                pt.size()));
        }
        bytes wrong_aad = aad;
        // The ciphertext and tag are intact here, so the refusal can come only from the associated
        // data being authenticated.
        wrong_aad[0] ^= 1;
        bytes got(pt.size());
        EXPECT_FALSE(v.open(key.data(), nonce.data(), wrong_aad.data(), uint32_t(aad.size()),
                            sealed.data(), uint32_t(sealed.size()), got.data()));
    }
}

// Streaming in random splits (empty pieces, pieces inside a block, pieces
// past the 16 KiB chunk) equals one shot, both directions, in place; the
// finish leaves the cipher and authenticator zero.
TEST(ChaCha20Poly1305, StreamingEqualsOneShot)
{
    std::mt19937 rng(9);
    for (const variant& v : variants) {
        // The lengths sit around the 64-byte block (63, 64, 65) and past 16 KiB (20000, 40000).
        // Length 0 never enters the update loop, so the finish directly follows the start.
        for (uint32_t len : {0u, 1u, 63u, 64u, 65u, 1000u, 20000u, 40000u}) {
            SCOPED_TRACE(std::string(v.name) + " len " + std::to_string(len));
            const bytes key = random_bytes(rng, 32), nonce = random_bytes(rng, 12);
            // Associated data of 0 to 39 bytes, so empty and partly filled 16-byte Poly1305 blocks
            // both come up.
            const bytes aad = random_bytes(rng, rng() % 40), pt = random_bytes(rng, len);
            const bytes want = seal(v, key, nonce, aad, pt);
            for (int round = 0; round < 4; round++) {
                bytes buf = pt;
                chacha20_poly1305_stream st;
                // Both variants are started with the ETM start here and with the EAM start for
                // decryption below. The test therefore holds only while the two starts prepare a
                // stream that either variant can use; the update and finish functions make the
                // difference.
                chacha20_poly1305_etm_start(&st, key.data(), nonce.data(), aad.data(),
                                            uint32_t(aad.size()));
                // Feeds buf through the given update in place, taking the stream and buffer by
                // reference, so the second run decrypts what the first one left.
                auto run = [&](update_fn* update) {
                    uint32_t at = 0;
                    while (at < len) {
                        // About one piece in three may be up to 19999 bytes, enough to pass 16384;
                        // the others are 0 to 69 bytes and so end inside or just past a block. A
                        // zero piece makes no progress but still calls the update.
                        uint32_t n = rng() % 3 == 0 ? rng() % 20000 : rng() % 70;
                        n = std::min(n, len - at);
                        update(&st, buf.data() + at, buf.data() + at, n);
                        at += n;
                    }
                };
                run(v.encrypt_update);
                uint8_t tag[16];
                v.encrypt_finish(&st, tag);
                EXPECT_EQ(hex(want), hex(joined(buf, bytes(tag, tag + 16))));
                chacha20_context zero_chacha;
                poly1305_state zero_poly;
                memset(&zero_chacha, 0, sizeof zero_chacha);
                memset(&zero_poly, 0, sizeof zero_poly);
                // Compares the raw bytes of the whole objects, so the finish must clear any
                // padding as well as the fields.
                EXPECT_EQ(0, memcmp(&st.chacha, &zero_chacha, sizeof zero_chacha));
                EXPECT_EQ(0, memcmp(&st.poly, &zero_poly, sizeof zero_poly));

                // The same stream object is started again after its finish, so a start must not
                // depend on what the object held before.
                chacha20_poly1305_eam_start(&st, key.data(), nonce.data(), aad.data(),
                                            uint32_t(aad.size()));
                run(v.decrypt_update);
                EXPECT_EQ(pt, buf);
                // Rounds 1 to 3 XOR a non-zero value into byte 1, 2 or 3, so the tag then differs
                // for certain and the finish must refuse it.
                tag[round % 16] ^= uint8_t(round);  // round 0 keeps the tag intact
                EXPECT_EQ(round == 0, v.decrypt_finish(&st, tag));
            }
        }
    }
}

TEST(ChaCha20Poly1305, Descriptors)
{
    // EAM comes first here, the reverse of the variants array; the RFC check after the loop relies
    // on index 1 being ETM.
    const cipher_descriptor* aeads[] = {&chacha20_poly1305_eam_descriptor,
                                        &chacha20_poly1305_etm_descriptor};
    EXPECT_STREQ("ChaCha20-Poly1305-EAM", aeads[0]->name);
    // A null pointer ends the alias list. EAM has no alias, while the plain name belongs to ETM
    // alone, the variant that gives the RFC tag.
    EXPECT_EQ(nullptr, aeads[0]->aliases[0]);
    EXPECT_STREQ("ChaCha20-Poly1305-ETM", aeads[1]->name);
    EXPECT_STREQ("ChaCha20-Poly1305", aeads[1]->aliases[0]);
    EXPECT_EQ(nullptr, aeads[1]->aliases[1]);
    for (const cipher_descriptor* d : aeads) {
        SCOPED_TRACE(d->name);
        // ASSERT on the kind and the pointer, because the pointer is dereferenced right below.
        ASSERT_EQ(CIPHER_AEAD, d->kind);
        ASSERT_NE(nullptr, d->aead);
        EXPECT_EQ(nullptr, d->stream);
        const cipher_aead_ops& a = *d->aead;
        EXPECT_EQ(32u, d->key_bytes);
        EXPECT_EQ(12u, d->nonce_bytes);
        EXPECT_EQ(16u, a.tag_bytes);
        // A prepared context is as large as the key and needs no alignment. The seal_ctx call
        // after the loop depends on this.
        EXPECT_EQ(32u, a.key_context_size);
        EXPECT_EQ(1u, a.key_context_align);
        EXPECT_EQ(256u, a.state_size);
        EXPECT_EQ(32u, a.state_align);
        // This is 2^38 - 64, the same limit that StreamStopsAtTheMessageLimit drives the stream
        // to.
        EXPECT_EQ(274877906880ull, a.max_message);
        EXPECT_EQ(18446744073709551615ull, a.max_aad);
        // Through the descriptor: streaming seal, prepared-context open.
        alignas(32) uint8_t state[256];
        uint8_t ctx[32], tag[16];
        bytes ct(sunscreen.size());
        a.start(state, key_282.data(), nonce_282.data(), aad_282.data(), 12);
        a.encrypt_update(state, sunscreen.data(), ct.data(), uint32_t(sunscreen.size()));
        a.encrypt_finish(state, tag);
        bytes sealed = joined(ct, bytes(tag, tag + 16));
        bytes one(sealed.size());
        // The one-shot seal is the reference for the streamed one, since the EAM tag has no
        // published value here.
        EXPECT_TRUE(a.seal(key_282.data(), nonce_282.data(), aad_282.data(), 12, sunscreen.data(),
                           uint32_t(sunscreen.size()), one.data()));
        EXPECT_EQ(one, sealed);
        a.set_key(ctx, key_282.data());
        bytes pt(sunscreen.size());
        EXPECT_TRUE(a.open_ctx(ctx, nonce_282.data(), aad_282.data(), 12, sealed.data(),
                               uint32_t(sealed.size()), pt.data()));
        EXPECT_EQ(sunscreen, pt);
        a.wipe(ctx);
    }
    // The raw key is passed where a prepared context belongs, so the context must remain a plain
    // copy of the key. The lambda sits inside a macro argument: a comma outside parentheses would
    // split it.
    EXPECT_EQ(hex(sealed_282), [&] {
        bytes out(sealed_282.size());
        EXPECT_TRUE(aeads[1]->aead->seal_ctx(key_282.data(), nonce_282.data(), aad_282.data(), 12,
                                             sunscreen.data(), uint32_t(sunscreen.size()), out.data()));
        return hex(out);
    }());

    struct stream_case {
        const cipher_descriptor* d;
        const char* name;
        uint32_t key_bytes, nonce_bytes;
    };
    // Key and nonce sizes in bytes; the first number in a name is the key size in bits, the second
    // the nonce size.
    const stream_case streams[] = {
        {&chacha20_256_96_descriptor, "ChaCha20-256-96", 32, 12},
        {&chacha20_256_64_descriptor, "ChaCha20-256-64", 32, 8},
        {&chacha20_128_64_descriptor, "ChaCha20-128-64", 16, 8},
    };
    for (const stream_case& s : streams) {
        EXPECT_STREQ(s.name, s.d->name);
        EXPECT_EQ(nullptr, s.d->aliases[0]);
        EXPECT_EQ(CIPHER_STREAM, s.d->kind);
        EXPECT_EQ(s.key_bytes, s.d->key_bytes);
        EXPECT_EQ(s.nonce_bytes, s.d->nonce_bytes);
        ASSERT_NE(nullptr, s.d->stream);
        EXPECT_EQ(160u, s.d->stream->context_size);
        EXPECT_EQ(32u, s.d->stream->context_align);
        // Encrypt then decrypt through the descriptor restores the text.
        chacha20_context ctx;
        bytes buf = sunscreen;
        // The setup gets no lengths. The 32-byte key and 12-byte nonce cover the largest row, and
        // the shorter rows need only part of them.
        s.d->stream->setup(&ctx, key_282.data(), nonce_282.data());
        s.d->stream->encrypt(&ctx, buf.data(), buf.data(), uint32_t(buf.size()));
        // Without this check, a pair of functions that did nothing would pass the round trip.
        EXPECT_NE(sunscreen, buf);
        // The counter has moved on during encryption, so the context must be set up again to
        // produce the same keystream.
        s.d->stream->setup(&ctx, key_282.data(), nonce_282.data());
        s.d->stream->decrypt(&ctx, buf.data(), buf.data(), uint32_t(buf.size()));
        EXPECT_EQ(sunscreen, buf);
        s.d->stream->wipe(&ctx);
    }
}

// A 96-bit-nonce message ends at 2^38 - 64 bytes: the block counter would
// otherwise carry into the nonce. The stream is placed just before its last
// block (word 12 at 2^32 - 1) instead of encrypting 256 GiB.
TEST(ChaCha20Poly1305, StreamStopsAtTheMessageLimit)
{
    // Block 0 supplies the Poly1305 key, which leaves 2^32 - 1 counter values for the message:
    // (2^32 - 1) * 64 = 2^38 - 64.
    constexpr uint64_t limit = (uint64_t(1) << 38) - 64;
    const uint8_t key[32] = {1}, nonce[12] = {2};
    uint8_t in[64] = {}, out[64], tag[16];
    for (int decrypt = 0; decrypt < 2; decrypt++) {
        SCOPED_TRACE(decrypt ? "decrypt" : "encrypt");
        update_fn* update = decrypt ? chacha20_poly1305_etm_decrypt_update
                                    : chacha20_poly1305_etm_encrypt_update;
        chacha20_poly1305_stream st;
        chacha20_poly1305_etm_start(&st, key, nonce, nullptr, 0);
        st.chacha.state[12] = 0xFFFFFFFFu;
        // The counter and the length must be moved together. With limit - 64 bytes done, blocks 1
        // to 2^32 - 2 are used up and the next one is 2^32 - 1.
        st.message_length = limit - 64;
        update(&st, in, out, 64);  // the last block the counter allows
        EXPECT_EQ(st.message_length, limit);
        memset(out, 0xEE, sizeof out);
        errno = 0;
        update(&st, in, out, 1);
        EXPECT_EQ(errno, EMSGSIZE);
        EXPECT_EQ(hex(out, 1), "ee");  // nothing written
        errno = 0;
        // No bytes would fit within the limit by arithmetic alone, so the error here shows that
        // the stream remembers its failure.
        update(&st, in, out, 0);  // still refused: the message has failed
        EXPECT_EQ(errno, EMSGSIZE);
        if (decrypt) {
            memset(tag, 0, sizeof tag);
            // An all-zero tag is what a failed encryption hands out, as the other branch shows, so
            // it must not be accepted either.
            EXPECT_FALSE(chacha20_poly1305_etm_decrypt_finish(&st, tag));
        } else {
            memset(tag, 0xEE, sizeof tag);
            chacha20_poly1305_etm_encrypt_finish(&st, tag);
            // The 0xEE fill shows that the finish really wrote the 16 zero bytes instead of
            // leaving the buffer alone.
            EXPECT_EQ(hex(tag, 16), std::string(32, '0'));
        }
        EXPECT_EQ(errno, EMSGSIZE);
    }

    // Up to the limit the stream finishes normally.
    chacha20_poly1305_stream st;
    chacha20_poly1305_eam_start(&st, key, nonce, nullptr, 0);
    // Ten more bytes land exactly on the limit, so the length check may refuse only what goes
    // beyond it. The counter is left alone, as no output is compared here.
    st.message_length = limit - 10;
    errno = 0;
    chacha20_poly1305_eam_encrypt_update(&st, in, out, 10);
    chacha20_poly1305_eam_encrypt_finish(&st, tag);
    EXPECT_EQ(errno, 0);
    // A zero tag marks a failed message, so a normal finish must give something else.
    EXPECT_NE(hex(tag, 16), std::string(32, '0'));
}
