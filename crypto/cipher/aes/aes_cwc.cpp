// AES-CWC: counter mode and a polynomial hash modulo p = 2^127 - 1 over the
// AAD and the ciphertext, with the tag finishing operations. Secret: key, Z
// and its powers, the hash, keystream, plaintext and computed tags; public:
// lengths, nonce, AAD, ciphertext and the verdict.
#include "crypto/cipher/aes/aes_aead.h"
#include "crypto/cipher/aes/modes_internal.h"
#include "crypto/cipher/internal.h"
#include "crypto/runtime/bits.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/bytes.h"
#include "crypto/runtime/ct.h"

#include <errno.h>
#include <string.h>

static_assert(sizeof(aes_cwc_key) == 640 && alignof(aes_cwc_key) == 32);
static_assert(sizeof(aes_cwc_state) == 96 && alignof(aes_cwc_state) == 8);

namespace {

using u128 = unsigned __int128;

// Updates work in chunks of a multiple of both the hash block (12) and the
// cipher block (16), so each chunk is hashed while still in cache.
constexpr uint32_t chunk_size = 3072;
// 2^32 - 1 counter blocks follow block 0, which encrypts the hash.
constexpr uint64_t message_limit = (uint64_t(1) << 36) - 16;
constexpr uint64_t low127 = 0x7FFFFFFFFFFFFFFFull;

// A number below 2^256 in four words, low first.
struct wide {
    uint64_t w[4];
};

// acc += a * b (a, b below 2^128; the sum stays below 2^256 for the at most
// eight products the hash adds up). mulq takes the same time for any operands.
void mul_add(wide& acc, const uint64_t a[2], const uint64_t b[2])
{
    const u128 ll = u128(a[0]) * b[0], lh = u128(a[0]) * b[1];
    const u128 hl = u128(a[1]) * b[0], hh = u128(a[1]) * b[1];
    const u128 mid = (lh & UINT64_MAX) + (hl & UINT64_MAX) + (ll >> 64);
    const u128 top = (lh >> 64) + (hl >> 64) + (hh & UINT64_MAX) + (mid >> 64);
    u128 s = u128(acc.w[0]) + uint64_t(ll);
    acc.w[0] = uint64_t(s);
    s = (s >> 64) + acc.w[1] + uint64_t(mid);
    acc.w[1] = uint64_t(s);
    s = (s >> 64) + acc.w[2] + uint64_t(top);
    acc.w[2] = uint64_t(s);
    acc.w[3] = uint64_t((s >> 64) + acc.w[3] + uint64_t(top >> 64) + (hh >> 64));
}

// r = x mod p, partly: below 2^127 + 2. Since 2^127 = 1 (mod p) the bits from
// 127 up fold down onto the low 127 bits, twice.
void reduce(uint64_t r[2], const wide& x)
{
    // x = hi * 2^127 + lo with hi below 2^129.
    const uint64_t lo0 = x.w[0], lo1 = x.w[1] & low127;
    const uint64_t h0 = (x.w[1] >> 63) | (x.w[2] << 1);
    const uint64_t h1 = (x.w[2] >> 63) | (x.w[3] << 1);
    const uint64_t h2 = x.w[3] >> 63;
    u128 s = u128(lo0) + h0;
    uint64_t s0 = uint64_t(s);
    s = (s >> 64) + lo1 + h1;
    uint64_t s1 = uint64_t(s);
    const uint64_t s2 = uint64_t(s >> 64) + h2;
    // s = s2 * 2^128 + s1 * 2^64 + s0, below 2^130: fold bits 127 up once more.
    const uint64_t carry = (s1 >> 63) | (s2 << 1);
    s = u128(s0) + carry;
    r[0] = uint64_t(s);
    r[1] = (s1 & low127) + uint64_t(s >> 64);
}

// r = a * b mod p (partly reduced).
void mul(uint64_t r[2], const uint64_t a[2], const uint64_t b[2])
{
    wide acc{};
    mul_add(acc, a, b);
    reduce(r, acc);
    mem_wipe(&acc, sizeof acc);
}

void block_value(uint64_t y[2], const uint8_t b[12])
{
    y[1] = load_be32(b);
    y[0] = load_be64(b + 4);
}

// hash = (hash + Y) * Z for each of n 12-byte blocks; eight at a time
// against Z^8 .. Z^1 with one reduction.
void absorb(aes_cwc_state* st, const uint8_t* data, size_t n)
{
    const aes_cwc_key* k = st->cwc_key;
    uint64_t y[2];
    for (; n >= 8; n -= 8, data += 96) {
        wide acc{};
        block_value(y, data);
        u128 s = u128(st->hash[0]) + y[0];
        y[0] = uint64_t(s);
        y[1] = uint64_t((s >> 64) + st->hash[1] + y[1]);
        mul_add(acc, y, k->powers[7]);
        for (int j = 1; j < 8; j++) {
            block_value(y, data + 12 * j);
            mul_add(acc, y, k->powers[7 - j]);
        }
        reduce(st->hash, acc);
        mem_wipe(&acc, sizeof acc);
    }
    for (; n > 0; n--, data += 12) {
        block_value(y, data);
        u128 s = u128(st->hash[0]) + y[0];
        y[0] = uint64_t(s);
        y[1] = uint64_t((s >> 64) + st->hash[1] + y[1]);
        mul(st->hash, y, k->powers[0]);
    }
    mem_wipe(y, sizeof y);
}

// Hashes message bytes, keeping an incomplete block in `pending`.
void hash_bytes(aes_cwc_state* st, const uint8_t* data, uint32_t len)
{
    if (st->pending_length > 0) {
        const uint32_t take = len < 12 - st->pending_length ? len : 12 - st->pending_length;
        memcpy(st->pending + st->pending_length, data, take);
        st->pending_length += take;
        data += take;
        len -= take;
        if (st->pending_length < 12)
            return;
        absorb(st, st->pending, 1);
        st->pending_length = 0;
    }
    absorb(st, data, len / 12);
    const uint32_t rest = len % 12;
    memcpy(st->pending, data + (len - rest), rest);
    st->pending_length = rest;
}


void update(aes_cwc_state* st, const uint8_t* in, uint8_t* out, uint32_t len, bool decrypt)
{
    if (!aead_admit(&st->message_length, len, message_limit))
        return;
    while (len > 0) {
        const uint32_t n = len < chunk_size ? len : chunk_size;
        st->message_length += n;
        if (decrypt)
            hash_bytes(st, in, n);
        aes_aead_ctr(&st->cwc_key->schedule, &st->counter, st->keystream, &st->keystream_left,
                     in, out, n);
        if (!decrypt)
            hash_bytes(st, out, n);
        in += n;
        out += n;
        len -= n;
    }
}

// The MAC finish; false (with an all-zero tag, EMSGSIZE) for a refused stream.
bool mac_finish(aes_cwc_state* st, uint8_t out[16])
{
    const bool refused = st->message_length == AEAD_STREAM_REFUSED;
    if (st->pending_length > 0) {
        memset(st->pending + st->pending_length, 0, 12 - st->pending_length);
        absorb(st, st->pending, 1);
    }
    // hash + aad_length * 2^64 + message_length (in bytes), then the residue
    // below p by a mask: v + 1 reaches bit 127 exactly when v >= p.
    wide acc{};
    u128 s = u128(st->hash[0]) + (refused ? 0 : st->message_length);
    acc.w[0] = uint64_t(s);
    s = (s >> 64) + st->hash[1] + st->aad_length;
    acc.w[1] = uint64_t(s);
    acc.w[2] = uint64_t(s >> 64);
    uint64_t v[2];
    reduce(v, acc);
    u128 t = ((u128(v[1]) << 64) | v[0]) + 1;
    const uint64_t ge = ct_mask_u64(uint64_t(t >> 127) & 1);
    v[0] = ct_select_u64(ge, uint64_t(t), v[0]);
    v[1] = ct_select_u64(ge, uint64_t(t >> 64) & low127, v[1]);
    uint8_t blocks[32], enc[32];
    store_be64(blocks, v[1]);
    store_be64(blocks + 8, v[0]);
    // A_0: 0x80, the nonce, counter 0.
    memcpy(blocks + 16, st->counter.high, 8);
    store_be64(blocks + 24, st->counter.low & 0xFFFFFFFF00000000ull);
    aes_encrypt_blocks(&st->cwc_key->schedule, blocks, enc, 2);
    mem_xor(out, enc, enc + 16, 16);
    mem_wipe(blocks, sizeof blocks);
    mem_wipe(enc, sizeof enc);
    mem_wipe(v, sizeof v);
    mem_wipe(&acc, sizeof acc);
    mem_wipe(st->hash, sizeof st->hash);
    mem_wipe(st->keystream, sizeof st->keystream);
    mem_wipe(st->pending, sizeof st->pending);
    st->cwc_key = nullptr;
    if (refused) {
        memset(out, 0, 16);
        errno = EMSGSIZE;
    }
    return !refused;
}

// All ones when the first len bytes of the tag equal expected.
uint32_t verify(aes_cwc_state* st, const uint8_t* expected, uint32_t len)
{
    uint8_t tag[16];
    const bool made = mac_finish(st, tag);
    const uint32_t ok = aead_verify(tag, expected, len);
    if (made)
        return ok;
    errno = EMSGSIZE;
    return 0;
}

template <auto SetKey>
void cwc_set_key(aes_cwc_key* ctx, const uint8_t* key)
{
    SetKey(&ctx->schedule, key);
    uint8_t block[16] = {0xC0};
    aes_encrypt_block(&ctx->schedule, block, block);
    uint64_t z[2] = {load_be64(block + 8), load_be64(block) & low127};
    ctx->powers[0][0] = z[0];
    ctx->powers[0][1] = z[1];
    for (int i = 1; i < 8; i++)
        mul(ctx->powers[i], ctx->powers[i - 1], z);
    mem_wipe(block, sizeof block);
    mem_wipe(z, sizeof z);
}

bool cwc_seal(const aes_cwc_key* ctx, const uint8_t nonce[11], const uint8_t* aad,
              uint32_t aad_len, const uint8_t* in, uint32_t len, uint8_t* out)
{
    aes_cwc_state st;
    aes_cwc_start(&st, ctx, nonce, aad, aad_len);
    update(&st, in, out, len, false);
    mac_finish(&st, out + len);
    return true;
}

bool cwc_open(const aes_cwc_key* ctx, const uint8_t nonce[11], const uint8_t* aad,
              uint32_t aad_len, const uint8_t* in, uint32_t in_len, uint8_t* out)
{
    if (in_len < 16) {
        errno = EINVAL;
        return false;
    }
    const uint32_t m = in_len - 16;
    uint8_t given[16];
    memcpy(given, in + m, 16);
    aes_cwc_state st;
    aes_cwc_start(&st, ctx, nonce, aad, aad_len);
    update(&st, in, out, m, true);
    const uint32_t ok = verify(&st, given, 16);
    aes_aead_keep_if(out, m, ok);
    return ok != 0;
}

}  // namespace

void aes128_cwc_set_key(aes_cwc_key* ctx, const uint8_t key[16]) noexcept
{
    cwc_set_key<aes128_set_encrypt_key>(ctx, key);
}
void aes192_cwc_set_key(aes_cwc_key* ctx, const uint8_t key[24]) noexcept
{
    cwc_set_key<aes192_set_encrypt_key>(ctx, key);
}
void aes256_cwc_set_key(aes_cwc_key* ctx, const uint8_t key[32]) noexcept
{
    cwc_set_key<aes256_set_encrypt_key>(ctx, key);
}

void aes_cwc_wipe(aes_cwc_key* ctx) noexcept
{
    aes_wipe_key(&ctx->schedule);
    mem_wipe(ctx->powers, sizeof ctx->powers);
}

void aes_cwc_start(aes_cwc_state* st, const aes_cwc_key* ctx, const uint8_t nonce[11],
                   const uint8_t* aad, uint32_t aad_len) noexcept
{
    st->cwc_key = ctx;
    st->counter.high[0] = 0x80;
    memcpy(st->counter.high + 1, nonce, 7);
    st->counter.low = (uint64_t(load_be32(nonce + 7)) << 32) | 1;
    st->hash[0] = 0;
    st->hash[1] = 0;
    st->keystream_left = 0;
    st->pending_length = 0;
    st->aad_length = aad_len;
    st->message_length = 0;
    // The AAD is hashed whole, its last block padded on its own, so that
    // the message starts on a fresh block.
    absorb(st, aad, aad_len / 12);
    const uint32_t rest = aad_len % 12;
    if (rest > 0) {
        uint8_t block[12] = {0};
        memcpy(block, aad + (aad_len - rest), rest);
        absorb(st, block, 1);
    }
}

void aes_cwc_encrypt_update(aes_cwc_state* st, const uint8_t* in, uint8_t* out,
                            uint32_t len) noexcept
{
    update(st, in, out, len, false);
}

void aes_cwc_decrypt_update(aes_cwc_state* st, const uint8_t* in, uint8_t* out,
                            uint32_t len) noexcept
{
    update(st, in, out, len, true);
}

void aes_cwc_mac_finish(aes_cwc_state* st, uint8_t out[16]) noexcept { mac_finish(st, out); }

void aes_cwc_encrypt_finish(aes_cwc_state* st, uint8_t tag[16]) noexcept { mac_finish(st, tag); }

bool aes_cwc_decrypt_finish(aes_cwc_state* st, const uint8_t tag[16]) noexcept
{
    return verify(st, tag, 16) != 0;
}

void aes_cwc_finish_tag(aes_cwc_state* st, uint8_t* out, uint32_t len) noexcept
{
    uint8_t tag[16];
    mac_finish(st, tag);
    memcpy(out, tag, len < 16 ? len : 16);
    mem_wipe(tag, sizeof tag);
}

bool aes_cwc_verify_tag(aes_cwc_state* st, const uint8_t* expected, uint32_t len) noexcept
{
    // Comparing no bytes would accept any ciphertext.
    if (len == 0 || len > 16) {
        uint8_t tag[16];
        mac_finish(st, tag);
        mem_wipe(tag, sizeof tag);
        errno = EINVAL;
        return false;
    }
    return verify(st, expected, len) != 0;
}

bool aes_cwc_seal_ctx(const aes_cwc_key* ctx, const uint8_t nonce[11], const uint8_t* aad,
                      uint32_t aad_len, const uint8_t* in, uint32_t len, uint8_t* out) noexcept
{
    return cwc_seal(ctx, nonce, aad, aad_len, in, len, out);
}

bool aes_cwc_open_ctx(const aes_cwc_key* ctx, const uint8_t nonce[11], const uint8_t* aad,
                      uint32_t aad_len, const uint8_t* in, uint32_t in_len, uint8_t* out) noexcept
{
    return cwc_open(ctx, nonce, aad, aad_len, in, in_len, out);
}

// One-shots: the key context lives in this frame and is wiped on every path.
#define AES_CWC_RAW(bits, keybytes)                                                                \
    bool aes##bits##_cwc_seal(const uint8_t key[keybytes], const uint8_t* nonce,                   \
                              const uint8_t* aad, uint32_t aad_len, const uint8_t* in,             \
                              uint32_t len, uint8_t* out) noexcept                                 \
    {                                                                                              \
        aes_cwc_key ctx;                                                                           \
        aes##bits##_cwc_set_key(&ctx, key);                                                        \
        const bool r = cwc_seal(&ctx, nonce, aad, aad_len, in, len, out);                          \
        aes_cwc_wipe(&ctx);                                                                        \
        return r;                                                                                  \
    }                                                                                              \
    bool aes##bits##_cwc_open(const uint8_t key[keybytes], const uint8_t* nonce,                   \
                              const uint8_t* aad, uint32_t aad_len, const uint8_t* in,             \
                              uint32_t in_len, uint8_t* out) noexcept                              \
    {                                                                                              \
        aes_cwc_key ctx;                                                                           \
        aes##bits##_cwc_set_key(&ctx, key);                                                        \
        const bool r = cwc_open(&ctx, nonce, aad, aad_len, in, in_len, out);                       \
        aes_cwc_wipe(&ctx);                                                                        \
        return r;                                                                                  \
    }
AES_CWC_RAW(128, 16)
AES_CWC_RAW(192, 24)
AES_CWC_RAW(256, 32)
#undef AES_CWC_RAW
