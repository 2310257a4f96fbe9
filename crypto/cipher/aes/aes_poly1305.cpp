// AES-CTR with Poly1305: ETM (Poly1305 over the ciphertext) and EAM (over
// the plaintext), one-shot and streaming. Secret: key, keystream, Poly1305
// key and state, plaintext and computed tags; public: lengths, nonce, AAD,
// ciphertext and the verdict.
#include "crypto/cipher/aes/aes_aead.h"
#include "crypto/cipher/aes/modes_internal.h"
#include "crypto/cipher/internal.h"
#include "crypto/runtime/bits.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/bytes.h"

#include <errno.h>
#include <string.h>

// Encrypts or decrypts with AES counter mode and authenticates with Poly1305 under a key drawn
// from the same AES schedule. A start call derives that key and loads counter, lengths and MAC
// state; updates run the counter step and the MAC over each chunk; a finish call makes or checks
// the tag. The one-shot forms take the same three steps on a state in their own frame. The state
// holds only a pointer to the schedule, which must stay alive and unchanged until finish.
// message_length doubles as the mark of a refused stream.
static_assert(sizeof(aes_poly1305_state) == 144 && alignof(aes_poly1305_state) == 8);

namespace {

// Each update pass covers at most this much, so that the counter step and
// Poly1305 over one chunk find it in cache.
constexpr uint32_t chunk_size = 16384;
// The block counter runs from 2 to 2^32 - 1.
constexpr uint64_t message_limit = (uint64_t(1) << 36) - 32;

// Both variants use the same key derivation and keystream; the choice only decides whether
// Poly1305 reads the input or the output of the counter step.
enum variant { ETM, EAM };

// Must run before any update. Each nonce may serve one message per key, since it alone fixes both
// the Poly1305 key and the keystream.
void p_start(aes_poly1305_state* st, const aes_key_schedule* ks, const uint8_t nonce[12],
           const uint8_t* aad, uint32_t aad_len)
{
    // Counter blocks 0 and 1 give the one-time Poly1305 key.
    uint8_t blocks[32], key[32];
    memcpy(blocks, nonce, 12);
    store_be32(blocks + 12, 0);
    memcpy(blocks + 16, nonce, 12);
    store_be32(blocks + 28, 1);
    // Both blocks go through one call, filling all 32 key bytes.
    aes_encrypt_blocks(ks, blocks, key, 2);
    memcpy(st->counter.high, nonce, 8);
    // The low word is a native integer: the last four nonce bytes on top, the block counter below.
    // Nonce bytes 8 to 11 of 00 00 00 07 give 0x0000000700000002. Starting at 2 keeps the message
    // keystream apart from the blocks spent on the Poly1305 key.
    st->counter.low = (uint64_t(load_be32(nonce + 8)) << 32) | 2;
    // No bytes are left over, so the first update has to make a fresh keystream block.
    st->keystream_left = 0;
    st->key_schedule = ks;
    poly1305_aead_start(&st->mac, key, aad, aad_len);
    st->aad_length = aad_len;
    st->message_length = 0;
    // Wiped once the MAC state has taken it in; blocks holds just the nonce and counters, which
    // are public.
    mem_wipe(key, sizeof key);
}

// Counter step then Poly1305 over out (ETM encrypt, EAM decrypt), or
// Poly1305 over in first (EAM encrypt, ETM decrypt), chunk by chunk.
void update(aes_poly1305_state* st, const uint8_t* in, uint8_t* out, uint32_t len, bool mac_out)
{
    // The running total is passed by address because a refusal is recorded in message_length
    // itself, where finish looks for it. A refused call writes nothing to out.
    if (!aead_admit(&st->message_length, len, message_limit))
        return;
    // A length of 40000 runs as 16384, 16384 and 7232; a length of 0 does nothing.
    while (len > 0) {
        const uint32_t n = len < chunk_size ? len : chunk_size;
        // Has to come before the counter step: when in and out are the same buffer, that step
        // overwrites the bytes the MAC must read.
        if (!mac_out)
            poly1305_update(&st->mac, in, n);
        // The unused keystream and its count live in the state, so an update may end in the middle
        // of a block and the next one carries on from there.
        aes_aead_ctr(st->key_schedule, &st->counter, st->keystream, &st->keystream_left, in, out, n);
        if (mac_out)
            poly1305_update(&st->mac, out, n);
        st->message_length += n;
        in += n;
        out += n;
        len -= n;
    }
}

// The tag; a refused stream gets an all-zero tag and false (EMSGSIZE).
bool finish(aes_poly1305_state* st, uint8_t tag[16])
{
    const bool refused = st->message_length == AEAD_STREAM_REFUSED;
    // The refusal mark is not a length, so 0 stands in for it; the resulting tag is overwritten
    // below.
    poly1305_aead_final(&st->mac, st->aad_length, refused ? 0 : st->message_length, tag);
    mem_wipe(st->keystream, sizeof st->keystream);
    // The state needs a new start before it can take another update.
    st->key_schedule = nullptr;
    if (refused) {
        memset(tag, 0, 16);
        errno = EMSGSIZE;
    }
    return !refused;
}

// All ones when the tag matches.
uint32_t decrypt_finish(aes_poly1305_state* st, const uint8_t tag[16])
{
    uint8_t computed[16];
    const bool made = finish(st, computed);
    // Compared even for a refused stream, whose computed tag is all zero and would match a given
    // tag of zeros; the test of made below is what rejects that case.
    const uint32_t ok = aead_verify(computed, tag, 16);
    if (made)
        return ok;
    // Set again because aead_verify ran after finish had set it.
    errno = EMSGSIZE;
    return 0;
}

// Writes len + 16 bytes, the tag straight after the ciphertext. The result of finish can be
// ignored: a 32-bit len is below 2^32, far under message_limit, so one update from zero is not
// refused.
bool p_seal(const aes_key_schedule* ks, const uint8_t nonce[12], const uint8_t* aad,
            uint32_t aad_len, const uint8_t* in, uint32_t len, uint8_t* out, variant v)
{
    aes_poly1305_state st;
    p_start(&st, ks, nonce, aad, aad_len);
    update(&st, in, out, len, v == ETM);
    finish(&st, out + len);
    return true;
}

bool p_open(const aes_key_schedule* ks, const uint8_t nonce[12], const uint8_t* aad,
            uint32_t aad_len, const uint8_t* in, uint32_t in_len, uint8_t* out, variant v)
{
    // Too short to hold a tag; out is left untouched. Exactly 16 bytes is an empty message, whose
    // tag is still checked.
    if (in_len < 16) {
        errno = EINVAL;
        return false;
    }
    const uint32_t m = in_len - 16;
    uint8_t given[16];
    // Copied before update writes to out, so overlapping buffers cannot change the tag being
    // checked.
    memcpy(given, in + m, 16);
    aes_poly1305_state st;
    p_start(&st, ks, nonce, aad, aad_len);
    update(&st, in, out, m, v == EAM);
    const uint32_t ok = decrypt_finish(&st, given);
    // By now out already holds unverified plaintext. The mask is handed over on both outcomes,
    // without a branch on the verdict.
    aes_aead_keep_if(out, m, ok);
    return ok != 0;
}

}  // namespace

// Opening uses the encryption schedule too, as counter mode only ever encrypts counter blocks.
void aes128_poly1305_set_key(aes_key_schedule* ctx, const uint8_t key[16]) noexcept
{
    aes128_set_encrypt_key(ctx, key);
}
void aes192_poly1305_set_key(aes_key_schedule* ctx, const uint8_t key[24]) noexcept
{
    aes192_set_encrypt_key(ctx, key);
}
void aes256_poly1305_set_key(aes_key_schedule* ctx, const uint8_t key[32]) noexcept
{
    aes256_set_encrypt_key(ctx, key);
}
// Not to be called while a stream started on this schedule is unfinished.
void aes_poly1305_wipe(aes_key_schedule* ctx) noexcept { aes_wipe_key(ctx); }

// mac_out_encrypt is true when encryption authenticates its output; decryption passes the
// negation, so both directions cover the same text. Streaming decryption hands out plaintext
// before the verdict, so callers must hold it back until decrypt_finish returns true.
// encrypt_finish returns nothing: a refused stream shows only as a zero tag and errno.
#define AES_POLY1305_FORMS(v, V, mac_out_encrypt)                                                  \
    bool aes_poly1305_##v##_seal_ctx(const aes_key_schedule* ctx, const uint8_t nonce[12],         \
                                     const uint8_t* aad, uint32_t aad_len, const uint8_t* in,      \
                                     uint32_t len, uint8_t* out) noexcept                          \
    {                                                                                              \
        return p_seal(ctx, nonce, aad, aad_len, in, len, out, V);                                  \
    }                                                                                              \
    bool aes_poly1305_##v##_open_ctx(const aes_key_schedule* ctx, const uint8_t nonce[12],         \
                                     const uint8_t* aad, uint32_t aad_len, const uint8_t* in,      \
                                     uint32_t in_len, uint8_t* out) noexcept                       \
    {                                                                                              \
        return p_open(ctx, nonce, aad, aad_len, in, in_len, out, V);                               \
    }                                                                                              \
    void aes_poly1305_##v##_start(aes_poly1305_state* st, const aes_key_schedule* ctx,             \
                                  const uint8_t nonce[12], const uint8_t* aad,                     \
                                  uint32_t aad_len) noexcept                                       \
    {                                                                                              \
        p_start(st, ctx, nonce, aad, aad_len);                                                     \
    }                                                                                              \
    void aes_poly1305_##v##_encrypt_update(aes_poly1305_state* st, const uint8_t* in,              \
                                           uint8_t* out, uint32_t len) noexcept                    \
    {                                                                                              \
        update(st, in, out, len, mac_out_encrypt);                                                 \
    }                                                                                              \
    void aes_poly1305_##v##_decrypt_update(aes_poly1305_state* st, const uint8_t* in,              \
                                           uint8_t* out, uint32_t len) noexcept                    \
    {                                                                                              \
        update(st, in, out, len, !(mac_out_encrypt));                                              \
    }                                                                                              \
    void aes_poly1305_##v##_encrypt_finish(aes_poly1305_state* st, uint8_t tag[16]) noexcept       \
    {                                                                                              \
        finish(st, tag);                                                                           \
    }                                                                                              \
    bool aes_poly1305_##v##_decrypt_finish(aes_poly1305_state* st, const uint8_t tag[16]) noexcept \
    {                                                                                              \
        return decrypt_finish(st, tag) != 0;                                                       \
    }                                                                                              \
    AES_POLY1305_RAW(128, 16, v, V) AES_POLY1305_RAW(192, 24, v, V) AES_POLY1305_RAW(256, 32, v, V)

// One-shots: the schedule lives in this frame and is wiped on every path.
#define AES_POLY1305_RAW(bits, keybytes, v, V)                                                     \
    bool aes##bits##_poly1305_##v##_seal(const uint8_t key[keybytes], const uint8_t* nonce,        \
                                         const uint8_t* aad, uint32_t aad_len, const uint8_t* in,  \
                                         uint32_t len, uint8_t* out) noexcept                      \
    {                                                                                              \
        aes_key_schedule ks;                                                                       \
        aes##bits##_set_encrypt_key(&ks, key);                                                     \
        const bool r = p_seal(&ks, nonce, aad, aad_len, in, len, out, V);                          \
        aes_wipe_key(&ks);                                                                         \
        return r;                                                                                  \
    }                                                                                              \
    bool aes##bits##_poly1305_##v##_open(const uint8_t key[keybytes], const uint8_t* nonce,        \
                                         const uint8_t* aad, uint32_t aad_len, const uint8_t* in,  \
                                         uint32_t in_len, uint8_t* out) noexcept                   \
    {                                                                                              \
        aes_key_schedule ks;                                                                       \
        aes##bits##_set_encrypt_key(&ks, key);                                                     \
        const bool r = p_open(&ks, nonce, aad, aad_len, in, in_len, out, V);                       \
        aes_wipe_key(&ks);                                                                         \
        return r;                                                                                  \
    }

// AES_POLY1305_RAW, used inside the forms macro, is expanded here, so it only has to be defined by
// this point. Each line yields seven functions on a prepared schedule and six one-shots.
AES_POLY1305_FORMS(etm, ETM, true)
AES_POLY1305_FORMS(eam, EAM, false)
#undef AES_POLY1305_FORMS
#undef AES_POLY1305_RAW
