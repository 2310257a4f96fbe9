// AES-GCM with 96-bit nonces: key set-up, streaming, the seal and open forms
// and the portable bulk operations. Secret: key, H table, keystream,
// plaintext, E(J0) and computed tags; public: lengths, nonce, AAD,
// ciphertext and whether a tag matched.
#include "crypto/cipher/aes/aes_aead.h"
#include "crypto/cipher/aes/internal.h"
#include "crypto/cipher/aes/modes_internal.h"
#include "crypto/cipher/internal.h"
#include "crypto/runtime/bits.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/bytes.h"
#include "crypto/runtime/ct.h"
#include "crypto/runtime/vector_wipe.h"

#include <errno.h>
#include <string.h>

// A set-up key holds the AES schedule and a GHASH key. aes_gcm_start ties it to a stream state and
// absorbs the AAD, the updates push data through update_core, and one finishing call turns the
// GHASH value into a tag. The state keeps only a pointer to the key, so the key must stay in place
// and unwiped until that finish, which nulls the pointer; another message needs a new start.
// message_length drives the stream: its value modulo 16 gives the open partial block, and zero
// means the tag mask has not been made. The one-shot forms run this same sequence on a local
// state.
static_assert(sizeof(aes_gcm_key) == 2848 && alignof(aes_gcm_key) == 32);
static_assert(sizeof(aes_gcm_state) == 112 && alignof(aes_gcm_state) == 8);

namespace {

// 2^32 - 2 blocks: the low 32 counter bits run from 2 to 2^32 - 1 and never
// come back to J0, whose encryption masks the tag.
constexpr uint64_t message_limit = (uint64_t(1) << 36) - 32;

// out = a XOR b over keystream or the tag mask: a loop the compiler keeps
// in xmm0-15, where mem_xor's wider forms would leave the keystream in
// registers that xmm clears do not reach.
void xor_bytes(uint8_t* out, const uint8_t* a, const uint8_t* b, size_t len)
{
    for (size_t i = 0; i < len; i++)
        out[i] = a[i] ^ b[i];
}

// The first eight nonce bytes are copied as they stand, while the 64-bit low word is written
// big-endian. Its upper half carries the last four nonce bytes and its lower half the block
// number.
void counter_bytes(const aes_counter_block* c, uint64_t low, uint8_t out[16])
{
    memcpy(out, c->high, 8);
    store_be64(out + 8, low);
}

// out = E(high || BE64(low)).
void encrypt_counter(const aes_key_schedule* ks, const aes_counter_block* c, uint64_t low,
                     uint8_t out[16])
{
    // low is a parameter of its own so that callers can encrypt a neighbouring counter without
    // moving the stream: low - 1 gives J0 at the start of a message, low + n the block after a
    // bulk run.
    uint8_t block[16];
    counter_bytes(c, low, block);
    aes_encrypt_block(ks, block, out);
}

// Uses the keystream left over from the open partial block (len at most
// keystream_left when called from the updates).
void ctr_bytes(aes_gcm_state* st, const uint8_t* in, uint8_t* out, uint32_t len)
{
    size_t done = aes_xor_buffered(st->keystream, &st->keystream_left, in, out, len);
    len -= uint32_t(done);
    if (len == 0)
        return;
    // Reached only when the leftover keystream did not cover len. The counter moves on as soon as
    // its block is made, so no counter value is used for two keystream blocks, and the unused 16 -
    // len bytes are recorded for the next call.
    encrypt_counter(&st->gcm_key->schedule, &st->counter, st->counter.low, st->keystream);
    st->counter.low += 1;
    xor_bytes(out + done, in + done, st->keystream, len);
    st->keystream_left = 16 - len;
}

// Adds len ciphertext bytes to the open partial block, hashing it once full.
void ghash_bytes(aes_gcm_state* st, const uint8_t* data, uint32_t len)
{
    // The offset must be taken before message_length grows. With 20 bytes so far p is 4; 12 more
    // bytes fill the block and it is hashed, while 5 more leave 9 bytes pending. len must not
    // exceed 16 - p.
    const uint32_t p = uint32_t(st->message_length % 16);
    st->message_length += len;
    if (p > 0) {
        // Bytes after the new data are still zero from the padding written when the block was
        // opened, so pending can be hashed as a padded final block at any moment.
        memcpy(st->pending + p, data, len);
        if (p + len == 16)
            ghash_update_blocks(&st->ghash, st->pending, 1);
        return;
    }
    memcpy(st->pending, data, len);
    memset(st->pending + len, 0, 16 - len);
}

// The t-byte tail (1 to 15) with `keystream` = E(counter): out = in XOR
// keystream, pending = the ciphertext bytes, zero-padded.
void tail(aes_gcm_state* st, const uint8_t* in, uint8_t* out, uint32_t t, bool decrypt)
{
    // The caller made the keystream without advancing the counter, so it is stepped here. After t
    // = 4, message_length modulo 16 is 4 and keystream_left is 12; the two must add up to 16 while
    // a block is open.
    st->counter.low += 1;
    // Working on a copy lets in and out be the same buffer and keeps reads and writes within t
    // bytes of each.
    uint8_t block[16] = {0};
    memcpy(block, in, t);
    if (decrypt)
        memcpy(st->pending, block, 16);
    xor_bytes(block, block, st->keystream, 16);
    memcpy(out, block, t);
    if (!decrypt) {
        // The 16-byte XOR left bare keystream in bytes t to 15. They must be zeroed before the
        // block becomes pending, since GHASH expects zero padding there.
        memset(block + t, 0, 16 - t);
        memcpy(st->pending, block, 16);
    }
    mem_wipe(block, sizeof block);
    st->message_length += t;
    st->keystream_left = 16 - t;
}

void update_core(aes_gcm_state* st, const uint8_t* in, uint8_t* out, uint32_t len, bool decrypt)
{
    // A refused piece returns before any output, counter or hash changes. The length itself is
    // advanced further down, so p below still describes the bytes that came before this call.
    if (!aead_admit(&st->message_length, len, message_limit))
        return;
    const aes_key_schedule* ks = &st->gcm_key->schedule;
    const uint32_t p = uint32_t(st->message_length % 16);
    // Finish the open block first, so that what follows starts on a block boundary. With p = 4 and
    // len = 40, k is 12, leaving 28 bytes: n = 1 and t = 12. If len is too short to fill the
    // block, it drops to 0 and the n == 0 branch returns.
    if (p != 0) {
        const uint32_t k = len < 16 - p ? len : 16 - p;
        // Hash the ciphertext before it can be overwritten (in place).
        if (decrypt) {
            ghash_bytes(st, in, k);
            ctr_bytes(st, in, out, k);
        } else {
            ctr_bytes(st, in, out, k);
            ghash_bytes(st, out, k);
        }
        in += k;
        out += k;
        len -= k;
    }
    uint32_t n = len / 16;
    const uint32_t t = len % 16;
    // First data of the message. The counter still stands at J0 + 1, so low - 1 is J0; once
    // message_length is nonzero this point is never reached again and the mask must already be
    // stored. An empty piece leaves the mask to aes_gcm_tag.
    if (st->message_length == 0) {
        if (len == 0)
            return;
        encrypt_counter(ks, &st->counter, st->counter.low - 1, st->tag_mask);
        // For a 20-byte first piece, block number 2 covers 16 bytes and block number 3 the other
        // 4, leaving low at block number 4 with 12 keystream bytes unused. From 32 bytes on,
        // control falls through to the bulk call.
        if (len < 32) {
            // Short first piece: single-block encryptions instead of a bulk call.
            encrypt_counter(ks, &st->counter, st->counter.low, st->keystream);
            if (n == 1) {
                uint8_t c[16];
                // The copy keeps the input available after out is written, so in-place use works.
                // GHASH takes ciphertext in both directions: c when decrypting, out when
                // encrypting.
                memcpy(c, in, 16);
                if (decrypt)
                    ghash_update_blocks(&st->ghash, c, 1);
                xor_bytes(out, c, st->keystream, 16);
                if (!decrypt)
                    ghash_update_blocks(&st->ghash, out, 1);
                st->counter.low += 1;
                st->message_length += 16;
                if (t == 0)
                    return;
                in += 16;
                out += 16;
                encrypt_counter(ks, &st->counter, st->counter.low, st->keystream);
            }
            tail(st, in, out, t, decrypt);
            return;
        }
    } else if (n == 0) {
        // Nothing is left when the piece ended inside or exactly at the end of the open block, or
        // was empty.
        if (t == 0)
            return;
        encrypt_counter(ks, &st->counter, st->counter.low, st->keystream);
        tail(st, in, out, t, decrypt);
        return;
    }
    // One bulk call; it also yields the keystream of a trailing partial block.
    uint8_t* next = t > 0 ? st->keystream : nullptr;
    // The bulk functions must leave the counter advanced by n, with the keystream for that new
    // position in next. tail then uses it and steps the counter once more.
    if (decrypt)
        aes_gcm_decrypt_blocks(ks, &st->ghash, &st->counter, in, out, n, next);
    else
        aes_gcm_encrypt_blocks(ks, &st->ghash, &st->counter, in, out, n, next);
    st->message_length += uint64_t(n) * 16;
    if (t == 0)
        return;
    tail(st, in + 16 * size_t(n), out + 16 * size_t(n), t, decrypt);
}

// The kernels clear their own registers; the keystream the byte loops here
// held is in xmm0-15 (baseline code, no calls on it).
void update(aes_gcm_state* st, const uint8_t* in, uint8_t* out, uint32_t len, bool decrypt)
{
    update_core(st, in, out, len, decrypt);
    AES_CLEAR_XMM();
}

// Makes the tag; a refused stream gets an all-zero tag, its state cleared
// all the same, and false with EMSGSIZE.
bool tag_checked(aes_gcm_state* st, uint8_t tag[16])
{
    if (st->message_length != AEAD_STREAM_REFUSED) {
        aes_gcm_tag(st, tag);
        return true;
    }
    // Called here for its effect on the GHASH state; the value it writes to tag is not a valid tag
    // for a refused stream and is overwritten with zeros at once.
    ghash_finish(&st->ghash, tag);
    memset(tag, 0, 16);
    mem_wipe(st->keystream, sizeof st->keystream);
    mem_wipe(st->tag_mask, sizeof st->tag_mask);
    st->gcm_key = nullptr;
    errno = EMSGSIZE;
    return false;
}

// len is 32 bits wide, at most 2^32 - 1 bytes and so far below message_limit, which is why
// aes_gcm_tag can be called directly without testing for a refused stream. out needs room for len
// + tag_len bytes, and the result is always true.
bool gcm_seal(const aes_gcm_key* ctx, const uint8_t nonce[12], const uint8_t* aad,
              uint32_t aad_len, const uint8_t* in, uint32_t len, uint8_t* out, uint32_t tag_len)
{
    aes_gcm_state st;
    aes_gcm_start(&st, ctx, nonce, aad, aad_len);
    aes_gcm_encrypt_update(&st, in, out, len);
    uint8_t tag[16];
    aes_gcm_tag(&st, tag);
    memcpy(out + len, tag, tag_len);
    mem_wipe(tag, sizeof tag);
    return true;
}

bool gcm_open(const aes_gcm_key* ctx, const uint8_t nonce[12], const uint8_t* aad,
              uint32_t aad_len, const uint8_t* in, uint32_t in_len, uint8_t* out,
              uint32_t tag_len)
{
    // Input shorter than a tag fails before out is touched, and the test also keeps the
    // subtraction below from wrapping. Input of exactly tag_len bytes is an empty message, whose
    // tag is still checked.
    if (in_len < tag_len) {
        errno = EINVAL;
        return false;
    }
    const uint32_t m = in_len - tag_len;
    uint8_t given[16], computed[16];
    // The received tag is saved before decryption writes anything, so output written over the
    // input buffer cannot change what is compared.
    memcpy(given, in + m, tag_len);
    aes_gcm_state st;
    aes_gcm_start(&st, ctx, nonce, aad, aad_len);
    aes_gcm_decrypt_update(&st, in, out, m);
    aes_gcm_tag(&st, computed);
    const uint32_t ok = aead_verify(computed, given, tag_len);
    // Plaintext is already in out by the time the tag is compared, so the verdict has to be
    // applied to all m bytes before returning.
    aes_aead_keep_if(out, m, ok);
    return ok != 0;
}

}  // namespace

void aes_gcm_ctr(const aes_key_schedule* ks, aes_counter_block* counter, const uint8_t* in,
                 uint8_t* out, uint32_t n) noexcept
{
    // Large runs go whole to the shared CTR routine; the loop below therefore sees at most 15
    // blocks, for example 11 as a batch of 8 and one of 3.
    if (n >= 16) {
        aes_ctr_xor_blocks(ks, counter, in, out, n);
        return;
    }
    uint8_t blocks[128], keystream[128];
    while (n > 0) {
        const uint32_t c = n < 8 ? n : 8;
        // Counter blocks are built from low + j without touching the counter, which moves by c
        // only after the batch. They are public, so only the keystream buffer is wiped at the end.
        for (uint32_t j = 0; j < c; j++)
            counter_bytes(counter, counter->low + j, blocks + 16 * j);
        aes_encrypt_blocks(ks, blocks, keystream, c);
        xor_bytes(out, in, keystream, 16 * size_t(c));
        counter->low += c;
        in += 16 * c;
        out += 16 * c;
        n -= c;
    }
    mem_wipe(keystream, sizeof keystream);
    AES_CLEAR_XMM();  // the keystream the XOR loop held
}

void aes_gcm_encrypt_blocks_generic(const aes_key_schedule* ks, ghash_state* gh,
                                    aes_counter_block* counter, const uint8_t* in, uint8_t* out,
                                    uint32_t n, uint8_t* next_keystream) noexcept
{
    // This must come before aes_gcm_ctr, which advances the counter by n; afterwards low + n would
    // name a block n places too far on.
    if (next_keystream)
        encrypt_counter(ks, counter, counter->low + n, next_keystream);
    aes_gcm_ctr(ks, counter, in, out, n);
    ghash_update_blocks(gh, out, n);
}

void aes_gcm_decrypt_blocks_generic(const aes_key_schedule* ks, ghash_state* gh,
                                    aes_counter_block* counter, const uint8_t* in, uint8_t* out,
                                    uint32_t n, uint8_t* next_keystream) noexcept
{
    if (next_keystream)
        encrypt_counter(ks, counter, counter->low + n, next_keystream);
    // Ciphertext is hashed before decryption because out may be the same buffer as in. Encryption
    // uses the opposite order, as its ciphertext exists only after the CTR pass.
    ghash_update_blocks(gh, in, n);
    aes_gcm_ctr(ks, counter, in, out, n);
}

namespace {

// The key size enters only through SetKey. The hash key is the encryption of the all-zero block,
// so the schedule must be complete first; h is encrypted in place and wiped once the GHASH key has
// been derived from it.
template <auto SetKey>
void gcm_set_key(aes_gcm_key* ctx, const uint8_t* key)
{
    SetKey(&ctx->schedule, key);
    uint8_t h[16] = {0};
    aes_encrypt_block(&ctx->schedule, h, h);
    ghash_init_key(&ctx->ghash, h);
    mem_wipe(h, sizeof h);
}

}  // namespace

void aes128_gcm_set_key(aes_gcm_key* ctx, const uint8_t key[16]) noexcept
{
    gcm_set_key<aes128_set_encrypt_key>(ctx, key);
}
void aes192_gcm_set_key(aes_gcm_key* ctx, const uint8_t key[24]) noexcept
{
    gcm_set_key<aes192_set_encrypt_key>(ctx, key);
}
void aes256_gcm_set_key(aes_gcm_key* ctx, const uint8_t key[32]) noexcept
{
    gcm_set_key<aes256_set_encrypt_key>(ctx, key);
}

void aes_gcm_wipe(aes_gcm_key* ctx) noexcept
{
    aes_wipe_key(&ctx->schedule);
    ghash_wipe_key(&ctx->ghash);
}

void aes_gcm_start(aes_gcm_state* st, const aes_gcm_key* ctx, const uint8_t nonce[12],
                   const uint8_t* aad, uint32_t aad_len) noexcept
{
    st->gcm_key = ctx;
    // The 12-byte nonce is split 8 + 4. If its last four bytes are 00 00 00 05, low becomes
    // 0x0000000500000002, and adding to low changes just the block number while the message stays
    // within its limit.
    memcpy(st->counter.high, nonce, 8);
    // J0 = nonce || 1; the message starts at J0 + 1.
    st->counter.low = (uint64_t(load_be32(nonce + 8)) << 32) | 2;
    ghash_start(&st->ghash, &ctx->ghash);
    st->keystream_left = 0;
    st->aad_length = aad_len;
    st->message_length = 0;
    // AAD is taken whole at this point, as later calls cannot add to it. 20 bytes give one full
    // block and one block of 4 bytes with 12 zeros; with aad_len 0 the pointer is never read.
    const uint32_t whole = aad_len / 16, rest = aad_len % 16;
    if (whole > 0)
        ghash_update_blocks(&st->ghash, aad, whole);
    if (rest > 0) {
        uint8_t block[16] = {0};
        memcpy(block, aad + 16 * size_t(whole), rest);
        ghash_update_blocks(&st->ghash, block, 1);
    }
}

void aes_gcm_encrypt_update(aes_gcm_state* st, const uint8_t* in, uint8_t* out,
                            uint32_t len) noexcept
{
    update(st, in, out, len, false);
}

// Plaintext is handed out before any tag check, so a caller must not act on it until the matching
// finish has returned true.
void aes_gcm_decrypt_update(aes_gcm_state* st, const uint8_t* in, uint8_t* out,
                            uint32_t len) noexcept
{
    update(st, in, out, len, true);
}

void aes_gcm_tag(aes_gcm_state* st, uint8_t tag[16]) noexcept
{
    // An empty message never passed the point in update_core that makes the mask, so E(J0) is made
    // here. The stream must not be a refused one; tag_checked is the entry that tests for that.
    if (st->message_length == 0)
        encrypt_counter(&st->gcm_key->schedule, &st->counter, st->counter.low - 1, st->tag_mask);
    // The first half has room for the padded partial block and the second holds the two bit
    // lengths. 20 bytes of AAD and 20 of message give 160 and 160, hashed as two blocks; a 32-byte
    // message has nothing pending, so just the length block is hashed.
    uint8_t blocks[32];
    store_be64(blocks + 16, uint64_t(st->aad_length) * 8);
    store_be64(blocks + 24, st->message_length * 8);
    if (st->message_length % 16 != 0) {
        memcpy(blocks, st->pending, 16);
        ghash_update_blocks(&st->ghash, blocks, 2);
    } else {
        ghash_update_blocks(&st->ghash, blocks + 16, 1);
    }
    ghash_finish(&st->ghash, tag);
    xor_bytes(tag, tag, st->tag_mask, 16);
    mem_wipe(st->keystream, sizeof st->keystream);
    mem_wipe(st->tag_mask, sizeof st->tag_mask);
    st->gcm_key = nullptr;
    AES_CLEAR_XMM();  // the last GHASH value and the tag mask, in baseline code
}

void aes_gcm_96_128_encrypt_finish(aes_gcm_state* st, uint8_t tag[16]) noexcept
{
    aes_gcm_finish_tag(st, tag, 16);
}

void aes_gcm_96_96_encrypt_finish(aes_gcm_state* st, uint8_t tag[12]) noexcept
{
    aes_gcm_finish_tag(st, tag, 12);
}

void aes_gcm_finish_tag(aes_gcm_state* st, uint8_t* out, uint32_t len) noexcept
{
    uint8_t tag[16];
    // The result is not passed on: a refused stream shows as a zero tag and EMSGSIZE in errno. A
    // len over 16 still writes just 16 bytes.
    tag_checked(st, tag);
    memcpy(out, tag, len < 16 ? len : 16);
    mem_wipe(tag, sizeof tag);
}

bool aes_gcm_verify_tag(aes_gcm_state* st, const uint8_t* expected, uint32_t len) noexcept
{
    uint8_t tag[16];
    // The tag is made before len is examined, so the stream is finished and its secrets wiped even
    // when the length is rejected. A bad length reports EINVAL, also for a refused stream.
    const bool made = tag_checked(st, tag);
    if (len == 0 || len > 16) {
        mem_wipe(tag, sizeof tag);
        errno = EINVAL;
        return false;
    }
    const bool ok = aead_verify(tag, expected, len) != 0;
    // A refused stream compares against an all-zero tag, which an all-zero expected value would
    // match; made is what keeps that from succeeding. errno is set after the comparison so that
    // EMSGSIZE is what the caller sees.
    if (!made)
        errno = EMSGSIZE;
    return made && ok;
}

bool aes_gcm_96_128_decrypt_finish(aes_gcm_state* st, const uint8_t expected[16]) noexcept
{
    return aes_gcm_verify_tag(st, expected, 16);
}

bool aes_gcm_96_96_decrypt_finish(aes_gcm_state* st, const uint8_t expected[12]) noexcept
{
    return aes_gcm_verify_tag(st, expected, 12);
}

// The tag size in bits forms part of the function name and, divided by 8, the byte count: 128, 96
// and 64 become 16, 12 and 8. The caller's key context is only read and can serve many messages.
#define AES_GCM_CTX_PAIR(tag)                                                                      \
    bool aes_gcm_96_##tag##_seal_ctx(const aes_gcm_key* ctx, const uint8_t nonce[12],              \
                                     const uint8_t* aad, uint32_t aad_len, const uint8_t* in,      \
                                     uint32_t len, uint8_t* out) noexcept                          \
    {                                                                                              \
        return gcm_seal(ctx, nonce, aad, aad_len, in, len, out, tag / 8);                          \
    }                                                                                              \
    bool aes_gcm_96_##tag##_open_ctx(const aes_gcm_key* ctx, const uint8_t nonce[12],              \
                                     const uint8_t* aad, uint32_t aad_len, const uint8_t* in,      \
                                     uint32_t in_len, uint8_t* out) noexcept                       \
    {                                                                                              \
        return gcm_open(ctx, nonce, aad, aad_len, in, in_len, out, tag / 8);                       \
    }
AES_GCM_CTX_PAIR(128)
AES_GCM_CTX_PAIR(96)
AES_GCM_CTX_PAIR(64)
#undef AES_GCM_CTX_PAIR

// One-shots: the key context lives in this frame and is wiped on every path.
#define AES_GCM_RAW_PAIR(bits, keybytes, tag)                                                      \
    bool aes##bits##_gcm_96_##tag##_seal(const uint8_t key[keybytes], const uint8_t* nonce,        \
                                         const uint8_t* aad, uint32_t aad_len, const uint8_t* in,  \
                                         uint32_t len, uint8_t* out) noexcept                      \
    {                                                                                              \
        aes_gcm_key ctx;                                                                           \
        aes##bits##_gcm_set_key(&ctx, key);                                                        \
        const bool r = gcm_seal(&ctx, nonce, aad, aad_len, in, len, out, tag / 8);                 \
        aes_gcm_wipe(&ctx);                                                                        \
        return r;                                                                                  \
    }                                                                                              \
    bool aes##bits##_gcm_96_##tag##_open(const uint8_t key[keybytes], const uint8_t* nonce,        \
                                         const uint8_t* aad, uint32_t aad_len, const uint8_t* in,  \
                                         uint32_t in_len, uint8_t* out) noexcept                   \
    {                                                                                              \
        aes_gcm_key ctx;                                                                           \
        aes##bits##_gcm_set_key(&ctx, key);                                                        \
        const bool r = gcm_open(&ctx, nonce, aad, aad_len, in, in_len, out, tag / 8);              \
        aes_gcm_wipe(&ctx);                                                                        \
        return r;                                                                                  \
    }
#define AES_GCM_RAW_BY_TAG(bits, keybytes)                                                         \
    AES_GCM_RAW_PAIR(bits, keybytes, 128)                                                          \
    AES_GCM_RAW_PAIR(bits, keybytes, 96) AES_GCM_RAW_PAIR(bits, keybytes, 64)
AES_GCM_RAW_BY_TAG(128, 16)
AES_GCM_RAW_BY_TAG(192, 24)
AES_GCM_RAW_BY_TAG(256, 32)
#undef AES_GCM_RAW_BY_TAG
#undef AES_GCM_RAW_PAIR
