// The 48 AES cipher descriptors: names and aliases, sizes against the
// context types, and a round trip of every record through its operation
// pointers alone.
#include "crypto/cipher/aes/aes_aead.h"
#include "crypto/cipher/cipher.h"
#include "tests/cipher/aead_util.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <stdlib.h>
#include <string.h>

using namespace aead_test;

namespace {

// Context memory of a record's size and alignment, with a guard pattern
// after it that no operation may touch.
struct context_memory {
    // Owned by the object: allocated in the constructor, and checked and then freed in the
    // destructor when the scope ends.
    uint8_t* p;
    size_t size;
    context_memory(uint32_t sz, uint32_t align) : size(sz)
    {
        // Rounds size plus 64 guard bytes up to a multiple of 64, because aligned_alloc may demand
        // a size that is a multiple of the alignment. A size of 512 gives 576; 2848 gives 2912,
        // rounded to 2944.
        p = static_cast<uint8_t*>(aligned_alloc(align ? align : 8, (sz + 64 + 63) / 64 * 64));
        // The context bytes get the pattern too, so a setup routine that counted on zeroed memory
        // would work on 0xA5 bytes here.
        memset(p, 0xA5, sz + 64);
    }
    ~context_memory()
    {
        // Runs at scope exit, after the operations and the wipe. It has to be EXPECT: a fatal
        // assertion contains a return statement that a destructor cannot take.
        for (size_t i = 0; i < 64; i++)
            EXPECT_EQ(0xA5, p[size + i]) << "written past the announced size";
        free(p);
    }
};

TEST(AesDescriptors, NamesAndAliases)
{
    // Holds names and aliases of all records together; insert reports false for a string already
    // there, which is how a clash between two records shows.
    std::set<std::string> names;
    // The order must match aes_descriptors: i / 16 picks the key size and i % 16 the form. Index
    // 18 gives 128 + 64 = 192 bits and form 2, so "Rijndael-192-GCM-96-128". The last form is
    // empty because the bare block cipher has no suffix.
    const char* forms[] = {"-Poly1305-ETM", "-Poly1305-EAM", "-GCM-96-128", "-GCM-96-96", "-CWC",
                           "-CCM-96-128", "-CCM-96-64", "-CCM-88-128", "-CCM-88-64", "-CTR-128",
                           "-CTR-96", "-CTR-64", "-OFB", "-CFB", "-CBC", ""};
    for (size_t i = 0; i < 48; i++) {
        const cipher_descriptor* d = aes_descriptors[i];
        const std::string bits = std::to_string(128 + 64 * (i / 16));
        const std::string form = forms[i % 16];
        EXPECT_EQ("Rijndael-" + bits + form, d->name);
        EXPECT_EQ(16 + 8 * (i / 16), d->key_bytes) << d->name;
        EXPECT_TRUE(names.insert(d->name).second) << d->name;
        // Fatal, because the next comparison reads the string and the loop below starts at index
        // 1, past a terminator at index 0.
        ASSERT_NE(nullptr, d->aliases[0]) << d->name;
        EXPECT_EQ("AES-" + bits + form, d->aliases[0]);
        size_t n = 1;
        // The list ends at a null pointer. After the loop n is the number of aliases, counting
        // aliases[0], which is inserted separately below.
        for (; d->aliases[n]; n++)
            EXPECT_TRUE(names.insert(d->aliases[n]).second) << d->aliases[n];
        EXPECT_TRUE(names.insert(d->aliases[0]).second) << d->aliases[0];
        // The short names without sizes belong to one form each: the 16-byte tag for GCM, the
        // 16-byte nonce for CTR. Other forms have a single alias.
        if (form == "-GCM-96-128") {
            ASSERT_EQ(2u, n);
            EXPECT_EQ("AES-" + bits + "-GCM", d->aliases[1]);
        } else if (form == "-CTR-128") {
            ASSERT_EQ(2u, n);
            EXPECT_EQ("AES-" + bits + "-CTR", d->aliases[1]);
        } else {
            EXPECT_EQ(1u, n) << d->name;
        }
    }
    // The ChaCha20 records share the layout and the name space.
    for (const cipher_descriptor* d :
         {&chacha20_poly1305_eam_descriptor, &chacha20_poly1305_etm_descriptor,
          &chacha20_256_96_descriptor, &chacha20_256_64_descriptor, &chacha20_128_64_descriptor}) {
        EXPECT_TRUE(names.insert(d->name).second) << d->name;
        for (size_t n = 0; d->aliases[n]; n++)
            EXPECT_TRUE(names.insert(d->aliases[n]).second) << d->aliases[n];
    }
}

TEST(AesDescriptors, SizesFitTheContexts)
{
    // One row per form, in the same order as the descriptors and shared by the three key sizes, so
    // none of these values may depend on the key length. A state of 0 marks an AEAD without
    // streaming.
    struct want {
        const char* suffix;
        cipher_kind kind;
        uint32_t nonce, tag, context, state;
        // CCM encodes the message length in 15 minus nonce bytes: a 12-byte nonce leaves 3 bytes,
        // hence 0xFFFFFF, and an 11-byte nonce leaves 4. These two limits are compared for AEAD
        // rows only.
        uint64_t max_message, max_aad;
    } table[] = {
        {"-Poly1305-ETM", CIPHER_AEAD, 12, 16, 512, 144, (1ull << 36) - 32, 0xFFFFFFFF},
        {"-Poly1305-EAM", CIPHER_AEAD, 12, 16, 512, 144, (1ull << 36) - 32, 0xFFFFFFFF},
        {"-GCM-96-128", CIPHER_AEAD, 12, 16, 2848, 112, (1ull << 36) - 32, 0xFFFFFFFF},
        {"-GCM-96-96", CIPHER_AEAD, 12, 12, 2848, 112, (1ull << 36) - 32, 0xFFFFFFFF},
        {"-CWC", CIPHER_AEAD, 11, 16, 640, 96, (1ull << 36) - 16, 0xFFFFFFFF},
        {"-CCM-96-128", CIPHER_AEAD, 12, 16, 512, 0, 0xFFFFFF, 0xFEFF},
        {"-CCM-96-64", CIPHER_AEAD, 12, 8, 512, 0, 0xFFFFFF, 0xFEFF},
        {"-CCM-88-128", CIPHER_AEAD, 11, 16, 512, 0, 0xFFFFFFFF, 0xFEFF},
        {"-CCM-88-64", CIPHER_AEAD, 11, 8, 512, 0, 0xFFFFFFFF, 0xFEFF},
        {"-CTR-128", CIPHER_STREAM, 16, 0, 576, 0, 0, 0},
        {"-CTR-96", CIPHER_STREAM, 12, 0, 576, 0, 0, 0},
        {"-CTR-64", CIPHER_STREAM, 8, 0, 576, 0, 0, 0},
        {"-OFB", CIPHER_STREAM, 16, 0, 544, 0, 0, 0},
        {"-CFB", CIPHER_STREAM, 16, 0, 544, 0, 0, 0},
        {"-CBC", CIPHER_CBC, 16, 0, 544, 0, 0, 0},
        {"", CIPHER_BLOCK, 16, 0, 512, 0, 0, 0},
    };
    for (size_t i = 0; i < 48; i++) {
        const cipher_descriptor* d = aes_descriptors[i];
        const want& w = table[i % 16];
        SCOPED_TRACE(d->name);
        ASSERT_EQ(w.kind, d->kind);
        EXPECT_EQ(w.nonce, d->nonce_bytes);
        // Together these four lines demand that exactly the operation table matching the kind is
        // set. The branches below rely on it when they select by pointer and dereference block in
        // the last one.
        EXPECT_EQ(d->kind == CIPHER_STREAM, d->stream != nullptr);
        EXPECT_EQ(d->kind == CIPHER_AEAD, d->aead != nullptr);
        EXPECT_EQ(d->kind == CIPHER_CBC, d->cbc != nullptr);
        EXPECT_EQ(d->kind == CIPHER_BLOCK, d->block != nullptr);
        if (d->aead) {
            const cipher_aead_ops& a = *d->aead;
            EXPECT_EQ(w.tag, a.tag_bytes);
            EXPECT_EQ(w.context, a.key_context_size);
            EXPECT_EQ(32u, a.key_context_align);
            EXPECT_EQ(w.state, a.state_size);
            EXPECT_EQ(w.state ? 8u : 0u, a.state_align);
            EXPECT_EQ(w.max_message, a.max_message);
            EXPECT_EQ(w.max_aad, a.max_aad);
            // CCM has no streaming form because its first authenticated block already contains the
            // message length. The five pointers must be present or absent together, since
            // aead_round_trip tests only start before using the others.
            const bool streaming = w.state != 0;
            EXPECT_EQ(streaming, a.start != nullptr);
            EXPECT_EQ(streaming, a.encrypt_update != nullptr);
            EXPECT_EQ(streaming, a.decrypt_update != nullptr);
            EXPECT_EQ(streaming, a.encrypt_finish != nullptr);
            EXPECT_EQ(streaming, a.decrypt_finish != nullptr);
        } else if (d->stream) {
            EXPECT_EQ(w.context, d->stream->context_size);
            EXPECT_EQ(32u, d->stream->context_align);
            // CTR and OFB are their own inverse; CFB is not.
            EXPECT_EQ(w.suffix != std::string("-CFB"), d->stream->encrypt == d->stream->decrypt);
        } else if (d->cbc) {
            EXPECT_EQ(w.context, d->cbc->context_size);
            EXPECT_EQ(32u, d->cbc->context_align);
        } else {
            EXPECT_EQ(w.context, d->block->context_size);
            EXPECT_EQ(32u, d->block->context_align);
        }
    }
    // The announced sizes are fixed numbers, and callers allocate by them. A type may be smaller,
    // but one that outgrows its number would be written past the caller's memory.
    EXPECT_GE(512u, sizeof(aes_key_schedule));
    EXPECT_GE(2848u, sizeof(aes_gcm_key));
    EXPECT_GE(640u, sizeof(aes_cwc_key));
    EXPECT_GE(112u, sizeof(aes_gcm_state));
    EXPECT_GE(96u, sizeof(aes_cwc_state));
    EXPECT_GE(144u, sizeof(aes_poly1305_state));
    EXPECT_GE(576u, sizeof(aes_ctr_context));
    EXPECT_GE(544u, sizeof(aes_cbc_context));
}

// The one-call seal from the raw key supplies the reference output; the prepared-context and
// streaming forms must then reproduce or open exactly those bytes.
void aead_round_trip(const cipher_descriptor* d, std::mt19937& rng)
{
    const cipher_aead_ops& a = *d->aead;
    const bytes key = random_bytes(rng, d->key_bytes), nonce = random_bytes(rng, d->nonce_bytes);
    // Neither length is a multiple of 16: 21 is one block and 5 bytes, 77 is four blocks and 13
    // bytes, so padding of both parts is exercised.
    const bytes aad = random_bytes(rng, 21), msg = random_bytes(rng, 77);
    const uint32_t t = a.tag_bytes, len = uint32_t(msg.size());
    bytes one(len + t), with_ctx(len + t);
    ASSERT_TRUE(a.seal(key.data(), nonce.data(), aad.data(), 21, msg.data(), len, one.data()));
    context_memory ctx(a.key_context_size, a.key_context_align);
    a.set_key(ctx.p, key.data());
    ASSERT_TRUE(a.seal_ctx(ctx.p, nonce.data(), aad.data(), 21, msg.data(), len, with_ctx.data()));
    EXPECT_EQ(hex(one), hex(with_ctx));
    bytes pt(len);
    EXPECT_TRUE(a.open_ctx(ctx.p, nonce.data(), aad.data(), 21, one.data(), len + t, pt.data()));
    EXPECT_EQ(msg, pt);
    EXPECT_TRUE(a.open(key.data(), nonce.data(), aad.data(), 21, one.data(), len + t, pt.data()));
    EXPECT_EQ(msg, pt);
    bytes bad = one;
    // The output is ciphertext followed by tag, so index len is the first tag byte.
    bad[len] ^= 1;
    EXPECT_FALSE(a.open(key.data(), nonce.data(), aad.data(), 21, bad.data(), len + t, pt.data()));
    if (a.start) {
        context_memory st(a.state_size, a.state_align);
        bytes ct(len), tag(t);
        a.start(st.p, ctx.p, nonce.data(), aad.data(), 21);
        // Stopping at 10 bytes leaves a block half used; the second call must consume its
        // remaining 6 keystream bytes before it reaches whole blocks.
        a.encrypt_update(st.p, msg.data(), ct.data(), 10);
        a.encrypt_update(st.p, msg.data() + 10, ct.data() + 10, len - 10);
        a.encrypt_finish(st.p, tag.data());
        EXPECT_EQ(hex(one), hex(cat(ct, tag)));
        a.start(st.p, ctx.p, nonce.data(), aad.data(), 21);
        a.decrypt_update(st.p, ct.data(), pt.data(), len);
        EXPECT_TRUE(a.decrypt_finish(st.p, tag.data()));
        EXPECT_EQ(msg, pt);
    }
    // The streaming calls above work with this key context, so it is wiped only after the last
    // finish.
    a.wipe(ctx.p);
}

TEST(AesDescriptors, RoundTripThroughTheOperations)
{
    std::mt19937 rng(48);
    for (const cipher_descriptor* d : aes_descriptors) {
        SCOPED_TRACE(d->name);
        const bytes key = random_bytes(rng, d->key_bytes), iv = random_bytes(rng, d->nonce_bytes);
        // Six whole blocks, since the CBC and block operations below take counts of blocks, not
        // bytes.
        const bytes msg = random_bytes(rng, 96);
        bytes ct(96), back(96);
        switch (d->kind) {
        case CIPHER_AEAD:
            aead_round_trip(d, rng);
            break;
        case CIPHER_STREAM: {
            context_memory c(d->stream->context_size, d->stream->context_align);
            d->stream->setup(c.p, key.data(), iv.data());
            // The first call ends 9 bytes into the third block, and the second must carry on from
            // there. Decrypting all 96 bytes in one call afterwards shows that the split left no
            // trace.
            d->stream->encrypt(c.p, msg.data(), ct.data(), 41);
            d->stream->encrypt(c.p, msg.data() + 41, ct.data() + 41, 55);
            d->stream->setup(c.p, key.data(), iv.data());
            d->stream->decrypt(c.p, ct.data(), back.data(), 96);
            EXPECT_EQ(msg, back);
            // Without this, an operation that merely copied its input would pass the round trip.
            EXPECT_NE(msg, ct);
            d->stream->wipe(c.p);
            break;
        }
        case CIPHER_CBC: {
            context_memory c(d->cbc->context_size, d->cbc->context_align);
            d->cbc->init_encrypt(c.p, key.data(), iv.data());
            d->cbc->encrypt(c.p, msg.data(), ct.data(), 6);
            d->cbc->init_decrypt(c.p, key.data(), iv.data());
            d->cbc->decrypt(c.p, ct.data(), back.data(), 3);
            // Block 3 is chained to ciphertext block 2, which belonged to the previous call, so
            // the context has to carry it over.
            d->cbc->decrypt(c.p, ct.data() + 48, back.data() + 48, 3);
            EXPECT_EQ(msg, back);
            // Returns the chain to its start under the key already expanded; without it the next
            // call would chain block 0 to the last ciphertext block.
            d->cbc->set_iv(c.p, iv.data());
            d->cbc->decrypt(c.p, ct.data(), back.data(), 6);
            EXPECT_EQ(msg, back);
            d->cbc->wipe(c.p);
            break;
        }
        case CIPHER_BLOCK: {
            context_memory c(d->block->context_size, d->block->context_align);
            d->block->set_key(c.p, key.data());
            d->block->encrypt_blocks(c.p, msg.data(), ct.data(), 6);
            uint8_t one[16];
            d->block->encrypt_block(c.p, msg.data() + 32, one);
            EXPECT_EQ(hex(ct.data() + 32, 16), hex(one, 16));
            d->block->decrypt_blocks(c.p, ct.data(), back.data(), 6);
            EXPECT_EQ(msg, back);
            d->block->decrypt_block(c.p, ct.data(), one);
            EXPECT_EQ(hex(msg.data(), 16), hex(one, 16));
            // A second context prepared for encryption alone; no decrypt call may be made on it.
            // Its result must equal that of the two-way key setup.
            context_memory e(d->block->context_size, d->block->context_align);
            d->block->set_encrypt_key(e.p, key.data());
            d->block->encrypt_block(e.p, msg.data(), one);
            EXPECT_EQ(hex(ct.data(), 16), hex(one, 16));
            d->block->wipe(c.p);
            d->block->wipe(e.p);
            break;
        }
        }
    }
}

}  // namespace
