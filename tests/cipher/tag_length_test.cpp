// Every tag check of the library refuses a tag it cannot compare in full:
// the streamed checks that take a tag length refuse 0 and lengths above 16,
// and every open refuses an input shorter than its tag, with EINVAL. A check
// of no bytes would accept any message.
#include "crypto/cipher/aead.h"
#include "crypto/cipher/aes/aes_aead.h"
#include "tests/cipher/aead_util.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <stdlib.h>
#include <string>
#include <vector>

using namespace aead_test;

namespace {

// A streamed message of 40 bytes under a fixed key, finished by a tag check
// of the given length.
struct length_check {
    const char* name;
    bool (*verify)(const uint8_t* expected, uint32_t len, uint8_t full_tag[16]);
};

const bytes key16(16, 0x5A), nonce12(12, 0x21), message40 = pattern(40, 3);

// The two modes' streaming functions under one shape.
struct gcm_mode {
    using key = aes_gcm_key;
    using state = aes_gcm_state;
    static constexpr auto set_key = aes128_gcm_set_key;
    static constexpr auto start = aes_gcm_start;
    static constexpr auto encrypt = aes_gcm_encrypt_update;
    static constexpr auto decrypt = aes_gcm_decrypt_update;
    static constexpr auto full_tag = aes_gcm_tag;
    static constexpr auto verify = aes_gcm_verify_tag;
    static constexpr auto wipe = aes_gcm_wipe;
    static const void* key_of(const state& st) { return st.gcm_key; }
};

struct cwc_mode {
    using key = aes_cwc_key;
    using state = aes_cwc_state;
    static constexpr auto set_key = aes128_cwc_set_key;
    static constexpr auto start = aes_cwc_start;
    static constexpr auto encrypt = aes_cwc_encrypt_update;
    static constexpr auto decrypt = aes_cwc_decrypt_update;
    static constexpr auto full_tag = aes_cwc_mac_finish;
    static constexpr auto verify = aes_cwc_verify_tag;
    static constexpr auto wipe = aes_cwc_wipe;
    static const void* key_of(const state& st) { return st.cwc_key; }
};

// Seals the message to learn the full tag, then decrypts it and checks
// expected (the full tag when null) at length len.
template <class M>
bool streamed_verify(const uint8_t* expected, uint32_t len, uint8_t full_tag[16])
{
    typename M::key ctx;
    M::set_key(&ctx, key16.data());
    typename M::state st;
    bytes ct(40);
    M::start(&st, &ctx, nonce12.data(), nullptr, 0);
    M::encrypt(&st, message40.data(), ct.data(), 40);
    M::full_tag(&st, full_tag);
    M::start(&st, &ctx, nonce12.data(), nullptr, 0);
    M::decrypt(&st, ct.data(), ct.data(), 40);
    errno = 0;
    const bool ok = M::verify(&st, expected ? expected : full_tag, len);
    EXPECT_EQ(nullptr, M::key_of(st)) << "the state is finished";
    M::wipe(&ctx);
    return ok;
}

const length_check length_checks[] = {
    {"aes_gcm_verify_tag", streamed_verify<gcm_mode>},
    {"aes_cwc_verify_tag", streamed_verify<cwc_mode>},
};

TEST(TagLength, StreamedChecksRefuseLengthsOutsideOneToSixteen)
{
    for (const length_check& c : length_checks) {
        SCOPED_TRACE(c.name);
        uint8_t tag[16];
        // The right tag at every length it can be compared at is accepted, so
        // the refusals below are the length's doing.
        for (uint32_t len = 1; len <= 16; len++)
            EXPECT_TRUE(c.verify(nullptr, len, tag)) << len;
        // Lengths 0 and above 16, with the right tag and with a wrong one, in
        // 64-byte buffers (a check that read UINT32_MAX bytes would fault).
        std::vector<uint8_t> right(64, 0), wrong(64, 0xEE);
        std::copy(tag, tag + 16, right.begin());
        for (uint32_t len : {0u, 17u, 32u, 64u, UINT32_MAX}) {
            EXPECT_FALSE(c.verify(right.data(), len, tag)) << len;
            EXPECT_EQ(EINVAL, errno) << len;
            EXPECT_FALSE(c.verify(wrong.data(), len, tag)) << len;
            EXPECT_EQ(EINVAL, errno) << len;
        }
    }
}

// An open with a raw key and one with a prepared context, as the descriptor
// records hold them.
struct open_form {
    std::string name;
    uint32_t key_bytes, nonce_bytes, tag_bytes;
    uint32_t context_size, context_align;
    decltype(cipher_aead_ops::set_key) set_key;
    decltype(cipher_aead_ops::wipe) wipe;
    decltype(cipher_aead_ops::open) open;
    decltype(cipher_aead_ops::open_ctx) open_ctx;
};

open_form form_of(const cipher_descriptor* d)
{
    const cipher_aead_ops& a = *d->aead;
    return {d->name, d->key_bytes, d->nonce_bytes, a.tag_bytes, a.key_context_size,
            a.key_context_align, a.set_key, a.wipe, a.open, a.open_ctx};
}

// GCM with 8-byte tags has no descriptor record.
template <auto SetKey, auto Open>
open_form gcm_64_form(const char* name, uint32_t key_bytes)
{
    return {name,
            key_bytes,
            12,
            8,
            sizeof(aes_gcm_key),
            alignof(aes_gcm_key),
            [](void* c, const uint8_t* k) noexcept { SetKey(static_cast<aes_gcm_key*>(c), k); },
            [](void* c) noexcept { aes_gcm_wipe(static_cast<aes_gcm_key*>(c)); },
            Open,
            [](const void* c, const uint8_t* n, const uint8_t* a, uint32_t al, const uint8_t* in,
               uint32_t il, uint8_t* out) noexcept {
                return aes_gcm_96_64_open_ctx(static_cast<const aes_gcm_key*>(c), n, a, al, in, il,
                                              out);
            }};
}

std::vector<open_form> every_open()
{
    std::vector<open_form> forms;
    for (const cipher_descriptor* d : aes_descriptors)
        if (d->kind == CIPHER_AEAD)
            forms.push_back(form_of(d));
    forms.push_back(form_of(&chacha20_poly1305_etm_descriptor));
    forms.push_back(form_of(&chacha20_poly1305_eam_descriptor));
    forms.push_back(gcm_64_form<aes128_gcm_set_key, aes128_gcm_96_64_open>("AES-128-GCM-96-64", 16));
    forms.push_back(gcm_64_form<aes192_gcm_set_key, aes192_gcm_96_64_open>("AES-192-GCM-96-64", 24));
    forms.push_back(gcm_64_form<aes256_gcm_set_key, aes256_gcm_96_64_open>("AES-256-GCM-96-64", 32));
    return forms;
}

TEST(TagLength, OpensRefuseInputShorterThanTheTag)
{
    const std::vector<open_form> forms = every_open();
    // 3 key sizes x (2 Poly1305, 2 GCM, CWC, 4 CCM), 2 ChaCha20, 3 GCM-64.
    EXPECT_EQ(32u, forms.size());
    for (const open_form& f : forms) {
        SCOPED_TRACE(f.name);
        const bytes key = pattern(f.key_bytes, 1), nonce = pattern(f.nonce_bytes, 2);
        const bytes aad = pattern(5, 3);
        std::unique_ptr<uint8_t, decltype(&free)> ctx(
            static_cast<uint8_t*>(aligned_alloc(f.context_align, (f.context_size + 63) / 64 * 64)),
            free);
        ASSERT_NE(nullptr, ctx);
        f.set_key(ctx.get(), key.data());
        // An input of tag_bytes bytes is the empty message: only a real tag
        // opens it, so the shorter inputs below fail for their length.
        const bytes input = pattern(f.tag_bytes, 4);
        uint8_t out[16];
        for (uint32_t in_len = 0; in_len < f.tag_bytes; in_len++) {
            memset(out, 0xEE, sizeof out);
            errno = 0;
            EXPECT_FALSE(f.open(key.data(), nonce.data(), aad.data(), 5, input.data(), in_len, out))
                << in_len;
            EXPECT_EQ(EINVAL, errno) << in_len;
            errno = 0;
            EXPECT_FALSE(f.open_ctx(ctx.get(), nonce.data(), aad.data(), 5, input.data(), in_len, out))
                << in_len;
            EXPECT_EQ(EINVAL, errno) << in_len;
            EXPECT_EQ(bytes(16, 0xEE), bytes(out, out + 16)) << "nothing written";
        }
        errno = 0;
        EXPECT_FALSE(f.open(key.data(), nonce.data(), aad.data(), 5, input.data(), f.tag_bytes, out));
        EXPECT_EQ(EBADMSG, errno) << "a full-length wrong tag is a mismatch, not a length error";
        f.wipe(ctx.get());
    }
}

}  // namespace
