// AES with the processor's AES instructions and SSSE3 shuffles. Constant time
// by construction: the instructions take the same time for every key and
// data value, and branches depend only on counts and the public counter.
// Independent blocks go eight at a time with every round key in a register.
#include "crypto/cipher/aes/internal.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/bytes.h"
#include "crypto/runtime/vector_wipe.h"

#include <immintrin.h>
#include <string.h>

#define AESNI TARN_TARGET("aes,ssse3")
// Fixed-count loops over blocks and rounds, fully unrolled so that blocks
// and round keys stay in registers.
#define UNROLL _Pragma("GCC unroll 16")

namespace {

AESNI inline __m128i load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
AESNI inline void store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Round keys of one direction, read from the schedule where they are used
// (encryption slots 0..Nr, or decryption slots 15..15+Nr): no copy of them is
// made on the stack.
template <int Nr>
struct keys {
    const __m128i* k;
    explicit keys(const aes_key_schedule* ks, bool decrypt)
        : k(reinterpret_cast<const __m128i*>(ks->round_keys) + (decrypt ? 15 : 0))
    {
    }
};

// ---- key expansion ----

// SubWord(RotWord(w)) from the key-generation instruction (round constant
// added by the caller; the instruction's constant must be immediate).
AESNI uint32_t sub_rot_word(uint32_t w)
{
    __m128i r = _mm_aeskeygenassist_si128(_mm_set1_epi32(int(w)), 0);
    return uint32_t(_mm_cvtsi128_si32(_mm_shuffle_epi32(r, 0xFF)));
}

AESNI uint32_t sub_word(uint32_t w)
{
    __m128i r = _mm_aeskeygenassist_si128(_mm_set1_epi32(int(w)), 0);
    return uint32_t(_mm_cvtsi128_si32(_mm_shuffle_epi32(r, 0xAA)));
}

// The words go straight into the schedule: a copy of a stack array could
// become a call of the C library's memcpy, whose AVX-512 forms keep what
// they copied in zmm16-31.
AESNI void expand(aes_key_schedule* ks, const uint8_t* key, uint32_t nk)
{
    static const uint8_t rcon[10] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1B, 0x36};
    uint32_t nr = nk + 6;
    uint8_t* w = ks->round_keys;
    for (uint32_t i = 0; i < nk; i++) {
        uint32_t k = load_le32(key + 4 * i);
        __asm__("" : "+r"(k));  // not a copy loop the compiler makes a memcpy call of
        store_le32(w + 4 * i, k);
    }
    for (uint32_t i = nk; i < 4 * (nr + 1); i++) {
        uint32_t t = load_le32(w + 4 * (i - 1));
        if (i % nk == 0)
            t = sub_rot_word(t) ^ rcon[i / nk - 1];
        else if (nk == 8 && i % nk == 4)
            t = sub_word(t);
        store_le32(w + 4 * i, load_le32(w + 4 * (i - nk)) ^ t);
    }
    ks->rounds = nr;
}

// The equivalent inverse cipher: dk[0] = rk[Nr], dk[i] = InvMixColumns(rk[Nr-i]),
// dk[Nr] = rk[0], in slots 15..15+Nr.
AESNI void expand_decrypt(aes_key_schedule* ks)
{
    uint32_t nr = ks->rounds;
    __m128i* s = reinterpret_cast<__m128i*>(ks->round_keys);
    _mm_store_si128(s + 15, _mm_load_si128(s + nr));
    for (uint32_t i = 1; i < nr; i++)
        _mm_store_si128(s + 15 + i, _mm_aesimc_si128(_mm_load_si128(s + nr - i)));
    _mm_store_si128(s + 15 + nr, _mm_load_si128(s));
}

// ---- block kernels ----

// All rounds on B independent blocks, each round key applied to every block
// in turn so that B instructions are in flight.
template <int Nr, bool Decrypt, int B>
AESNI inline void rounds(const keys<Nr>& k, __m128i (&x)[B])
{
    UNROLL
    for (int j = 0; j < B; j++)
        x[j] = _mm_xor_si128(x[j], k.k[0]);
    UNROLL
    for (int r = 1; r < Nr; r++)
        UNROLL
        for (int j = 0; j < B; j++)
            x[j] = Decrypt ? _mm_aesdec_si128(x[j], k.k[r]) : _mm_aesenc_si128(x[j], k.k[r]);
    UNROLL
    for (int j = 0; j < B; j++)
        x[j] = Decrypt ? _mm_aesdeclast_si128(x[j], k.k[Nr]) : _mm_aesenclast_si128(x[j], k.k[Nr]);
}

template <int Nr, int B>
AESNI inline void encrypt_group(const keys<Nr>& k, __m128i (&x)[B])
{
    rounds<Nr, false, B>(k, x);
}

template <int Nr, bool Decrypt = false>
AESNI inline __m128i crypt1(const keys<Nr>& k, __m128i x)
{
    __m128i v[1] = {x};
    rounds<Nr, Decrypt, 1>(k, v);
    return v[0];
}

template <int Nr>
AESNI inline __m128i encrypt1(const keys<Nr>& k, __m128i x)
{
    return crypt1<Nr, false>(k, x);
}

// Runs g.template operator()<B>() over n blocks: groups of eight, then one
// group of exactly the remainder, so a short run still has all its blocks
// in flight. g advances its own pointers.
template <class G>
AESNI inline void in_groups(uint32_t n, G&& g)
{
    for (; n >= 8; n -= 8)
        g.template operator()<8>();
    switch (n) {
    case 7: g.template operator()<7>(); break;
    case 6: g.template operator()<6>(); break;
    case 5: g.template operator()<5>(); break;
    case 4: g.template operator()<4>(); break;
    case 3: g.template operator()<3>(); break;
    case 2: g.template operator()<2>(); break;
    case 1: g.template operator()<1>(); break;
    default: break;
    }
}

// out[i] = E(in[i]) or D(in[i]), XOR x[i] when x is given. A group reads all
// its input before it writes, so in may equal out.
template <int Nr, bool Decrypt>
AESNI void ecb(const aes_key_schedule* ks, const uint8_t* in, const uint8_t* x, uint8_t* out,
               uint32_t n)
{
    keys<Nr> k(ks, Decrypt);
    in_groups(n, [&]<int B>() AESNI {
        __m128i v[B];
        UNROLL
        for (int j = 0; j < B; j++)
            v[j] = load(in + 16 * j);
        rounds<Nr, Decrypt, B>(k, v);
        UNROLL
        for (int j = 0; j < B; j++) {
            if (x)
                v[j] = _mm_xor_si128(v[j], load(x + 16 * j));
            store(out + 16 * j, v[j]);
        }
        if (x)
            x += 16 * B;
        in += 16 * B;
        out += 16 * B;
    });
}

template <bool Decrypt>
AESNI void ecb_any(const aes_key_schedule* ks, const uint8_t* in, const uint8_t* x, uint8_t* out,
                   uint32_t n)
{
    switch (ks->rounds) {
    case 10: ecb<10, Decrypt>(ks, in, x, out, n); break;
    case 12: ecb<12, Decrypt>(ks, in, x, out, n); break;
    default: ecb<14, Decrypt>(ks, in, x, out, n); break;
    }
}

// CBC decryption: a group loads its ciphertext (the next group's chaining
// values) before storing, so out may equal in.
template <int Nr>
AESNI void cbc_decrypt(const aes_key_schedule* ks, uint8_t chain[16], const uint8_t* in,
                       uint8_t* out, uint32_t n)
{
    if (n == 0)
        return;
    keys<Nr> k(ks, true);
    __m128i prev = load(chain);
    in_groups(n, [&]<int B>() AESNI {
        __m128i c[B], v[B];
        UNROLL
        for (int j = 0; j < B; j++)
            v[j] = c[j] = load(in + 16 * j);
        rounds<Nr, true, B>(k, v);
        store(out, _mm_xor_si128(v[0], prev));
        UNROLL
        for (int j = 1; j < B; j++)
            store(out + 16 * j, _mm_xor_si128(v[j], c[j - 1]));
        prev = c[B - 1];
        in += 16 * B;
        out += 16 * B;
    });
    store(chain, prev);
}

// Serial modes: E(x) XOR y is one last round with rk[Nr] XOR y, which takes
// the XOR with the next input and with rk[0] off the critical path.
template <int Nr>
AESNI void cbc_encrypt(const aes_key_schedule* ks, uint8_t chain[16], const uint8_t* in,
                       uint8_t* out, uint32_t n)
{
    if (n == 0)
        return;
    keys<Nr> k(ks, false);
    __m128i t = _mm_xor_si128(_mm_xor_si128(load(chain), load(in)), k.k[0]);
    for (uint32_t i = 0;; i++) {
        UNROLL
        for (int r = 1; r < Nr; r++)
            t = _mm_aesenc_si128(t, k.k[r]);
        if (i + 1 == n) {
            t = _mm_aesenclast_si128(t, k.k[Nr]);
            store(out + 16 * i, t);
            store(chain, t);
            return;
        }
        __m128i next = _mm_xor_si128(load(in + 16 * (i + 1)), k.k[0]);
        t = _mm_aesenclast_si128(t, _mm_xor_si128(k.k[Nr], next));
        store(out + 16 * i, _mm_xor_si128(t, next));
    }
}

template <int Nr>
[[gnu::noinline]] AESNI void cbc_mac(const aes_key_schedule* ks, uint8_t mac[16], const uint8_t* in, uint32_t n)
{
    if (n == 0)
        return;
    keys<Nr> k(ks, false);
    __m128i t = _mm_xor_si128(_mm_xor_si128(load(mac), load(in)), k.k[0]);
    for (uint32_t i = 0;; i++) {
        UNROLL
        for (int r = 1; r < Nr; r++)
            t = _mm_aesenc_si128(t, k.k[r]);
        if (i + 1 == n) {
            store(mac, _mm_aesenclast_si128(t, k.k[Nr]));
            return;
        }
        __m128i next = _mm_xor_si128(load(in + 16 * (i + 1)), k.k[0]);
        t = _mm_aesenclast_si128(t, _mm_xor_si128(k.k[Nr], next));
    }
}

template <int Nr>
AESNI void cfb_encrypt(const aes_key_schedule* ks, uint8_t fb[16], const uint8_t* in, uint8_t* out,
                       uint32_t n)
{
    if (n == 0)
        return;
    keys<Nr> k(ks, false);
    __m128i t = load(fb);
    for (uint32_t i = 0; i < n; i++) {
        t = _mm_xor_si128(t, k.k[0]);
        UNROLL
        for (int r = 1; r < Nr; r++)
            t = _mm_aesenc_si128(t, k.k[r]);
        t = _mm_aesenclast_si128(t, _mm_xor_si128(k.k[Nr], load(in + 16 * i)));
        store(out + 16 * i, t);
    }
    store(fb, t);
}

// OFB: out = in XOR E(fb) when in is given, else the keystream itself.
template <int Nr>
AESNI void ofb(const aes_key_schedule* ks, uint8_t fb[16], const uint8_t* in, uint8_t* out,
               uint32_t n)
{
    if (n == 0)
        return;
    keys<Nr> k(ks, false);
    __m128i t = load(fb);
    for (uint32_t i = 0; i < n; i++) {
        t = encrypt1<Nr>(k, t);
        store(out + 16 * i, in ? _mm_xor_si128(t, load(in + 16 * i)) : t);
    }
    store(fb, t);
}

// ---- counter mode ----

// Keeps bytes 0-7, reverses 8-15: the stored counter record to cipher input.
AESNI inline __m128i ctr_shuffle()
{
    return _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 15, 14, 13, 12, 11, 10, 9, 8);
}

AESNI inline __m128i ctr_add(__m128i c, uint64_t k)
{
    return _mm_add_epi64(c, _mm_set_epi64x(int64_t(k), 0));
}

// Keystream of n counter blocks, XORed into in when given. The low half may
// wrap within the call only when low + n passes 2^64; that rare call goes one
// block at a time with the carry into `high`.
template <int Nr>
AESNI void ctr(const aes_key_schedule* ks, aes_counter_block* counter, const uint8_t* in,
               uint8_t* out, uint32_t n)
{
    if (n == 0)
        return;
    keys<Nr> k(ks, false);
    const __m128i shuf = ctr_shuffle();
    if (counter->low + n < counter->low) {
        for (uint32_t i = 0; i < n; i++) {
            __m128i v = encrypt1<Nr>(k, _mm_shuffle_epi8(load(counter->high), shuf));
            store(out + 16 * i, in ? _mm_xor_si128(v, load(in + 16 * i)) : v);
            aes_ctr_increment(counter);
        }
        return;
    }
    __m128i c = load(counter->high);
    in_groups(n, [&]<int B>() AESNI {
        __m128i v[B];
        UNROLL
        for (int j = 0; j < B; j++)
            v[j] = _mm_shuffle_epi8(ctr_add(c, uint64_t(j)), shuf);
        c = ctr_add(c, B);
        rounds<Nr, false, B>(k, v);
        UNROLL
        for (int j = 0; j < B; j++)
            store(out + 16 * j, in ? _mm_xor_si128(v[j], load(in + 16 * j)) : v[j]);
        if (in)
            in += 16 * B;
        out += 16 * B;
    });
    store(counter->high, c);
}

AESNI void ctr_any(const aes_key_schedule* ks, aes_counter_block* counter, const uint8_t* in,
                   uint8_t* out, uint32_t n)
{
    switch (ks->rounds) {
    case 10: ctr<10>(ks, counter, in, out, n); break;
    case 12: ctr<12>(ks, counter, in, out, n); break;
    default: ctr<14>(ks, counter, in, out, n); break;
    }
}

// CCM: the MAC chain and the counter encryption in flight together. The
// chain carries the MAC state after round 0 of its next block: that block's
// MAC input and round key 0 enter through the last round key of the block
// before, so only the rounds stand between one block and the next (the
// CBC-MAC's latency). The keystream runs one block ahead, so that a
// decrypted block is ready when the chain needs it. Bytes 8-15 of the counter
// block count as one big-endian 64-bit integer.
template <int Nr, bool Decrypt>
[[gnu::noinline]] AESNI void ccm(const aes_key_schedule* ks, uint8_t mac[16], uint8_t counter[16], const uint8_t* in,
               uint8_t* out, uint32_t n)
{
    if (n == 0)
        return;
    keys<Nr> k(ks, false);
    const __m128i shuf = ctr_shuffle();
    const __m128i last_first = _mm_xor_si128(k.k[Nr], k.k[0]);
    // Native form: bytes 0-7 as they stand, the low half as a native integer.
    const __m128i c = _mm_shuffle_epi8(load(counter), shuf);
    __m128i v[2] = {load(counter), _mm_shuffle_epi8(ctr_add(c, 1), shuf)};
    encrypt_group<Nr, 2>(k, v);
    __m128i ahead = v[1];  // the keystream of block i + 1
    const __m128i d0 = load(in);
    const __m128i e0 = _mm_xor_si128(d0, v[0]);
    store(out, e0);
    __m128i t = _mm_xor_si128(_mm_xor_si128(load(mac), Decrypt ? e0 : d0), k.k[0]);
    for (uint32_t i = 0;; i++) {
        // Block i's rounds, and the keystream of block i + 2 beside them.
        __m128i x = _mm_xor_si128(_mm_shuffle_epi8(ctr_add(c, uint64_t(i) + 2), shuf), k.k[0]);
        UNROLL
        for (int r = 1; r < Nr; r++) {
            t = _mm_aesenc_si128(t, k.k[r]);
            x = _mm_aesenc_si128(x, k.k[r]);
        }
        x = _mm_aesenclast_si128(x, k.k[Nr]);
        if (i + 1 == n) {
            store(mac, _mm_aesenclast_si128(t, k.k[Nr]));
            break;
        }
        const __m128i d = load(in + 16 * (i + 1));
        const __m128i e = _mm_xor_si128(d, ahead);
        store(out + 16 * (i + 1), e);
        t = _mm_aesenclast_si128(t, _mm_xor_si128(last_first, Decrypt ? e : d));
        ahead = x;
    }
    store(counter, _mm_shuffle_epi8(ctr_add(c, n), shuf));
}

}  // namespace

// The slot functions clear xmm0-15, the only vector registers this code
// names (legacy SSE encodings), once before they return; the _core kernels
// leave that to the wider kernels that call them.

AESNI void aes128_set_encrypt_key_aesni(aes_key_schedule* ks, const uint8_t key[16]) noexcept
{
    expand(ks, key, 4);
    AES_CLEAR_XMM();
}
AESNI void aes192_set_encrypt_key_aesni(aes_key_schedule* ks, const uint8_t key[24]) noexcept
{
    expand(ks, key, 6);
    AES_CLEAR_XMM();
}
AESNI void aes256_set_encrypt_key_aesni(aes_key_schedule* ks, const uint8_t key[32]) noexcept
{
    expand(ks, key, 8);
    AES_CLEAR_XMM();
}

AESNI void aes128_set_decrypt_key_aesni(aes_key_schedule* ks, const uint8_t key[16]) noexcept
{
    expand(ks, key, 4);
    expand_decrypt(ks);
    AES_CLEAR_XMM();
}
AESNI void aes192_set_decrypt_key_aesni(aes_key_schedule* ks, const uint8_t key[24]) noexcept
{
    expand(ks, key, 6);
    expand_decrypt(ks);
    AES_CLEAR_XMM();
}
AESNI void aes256_set_decrypt_key_aesni(aes_key_schedule* ks, const uint8_t key[32]) noexcept
{
    expand(ks, key, 8);
    expand_decrypt(ks);
    AES_CLEAR_XMM();
}

// The whole round-key area, decryption keys included.
void aes_wipe_key_aesni(aes_key_schedule* ks) noexcept
{
    aes_zeroize(ks->round_keys, sizeof ks->round_keys);
}

AESNI void aes_encrypt_block_aesni(const aes_key_schedule* ks, const uint8_t in[16],
                                   uint8_t out[16]) noexcept
{
    ecb_any<false>(ks, in, nullptr, out, 1);
    AES_CLEAR_XMM();
}

AESNI void aes_decrypt_block_aesni(const aes_key_schedule* ks, const uint8_t in[16],
                                   uint8_t out[16]) noexcept
{
    ecb_any<true>(ks, in, nullptr, out, 1);
    AES_CLEAR_XMM();
}

AESNI void aes_encrypt_blocks_aesni(const aes_key_schedule* ks, const uint8_t* in, uint8_t* out,
                                    uint32_t n) noexcept
{
    ecb_any<false>(ks, in, nullptr, out, n);
    AES_CLEAR_XMM();
}

AESNI void aes_decrypt_blocks_aesni(const aes_key_schedule* ks, const uint8_t* in, uint8_t* out,
                                    uint32_t n) noexcept
{
    ecb_any<true>(ks, in, nullptr, out, n);
    AES_CLEAR_XMM();
}

AESNI void aes_encrypt_xor_blocks_aesni(const aes_key_schedule* ks, const uint8_t* in,
                                        const uint8_t* x, uint8_t* out, uint32_t n) noexcept
{
    ecb_any<false>(ks, in, x, out, n);
    AES_CLEAR_XMM();
}

AESNI void aes_decrypt_xor_blocks_aesni(const aes_key_schedule* ks, const uint8_t* in,
                                        const uint8_t* x, uint8_t* out, uint32_t n) noexcept
{
    ecb_any<true>(ks, in, x, out, n);
    AES_CLEAR_XMM();
}

AESNI void aes_cbc_encrypt_blocks_aesni(const aes_key_schedule* ks, uint8_t chain[16],
                                        const uint8_t* in, uint8_t* out, uint32_t n) noexcept
{
    AES_BY_ROUNDS(ks, cbc_encrypt<Nr>(ks, chain, in, out, n))
    AES_CLEAR_XMM();
}

AESNI void aes_cbc_decrypt_blocks_aesni(const aes_key_schedule* ks, uint8_t chain[16],
                                        const uint8_t* in, uint8_t* out, uint32_t n) noexcept
{
    AES_BY_ROUNDS(ks, cbc_decrypt<Nr>(ks, chain, in, out, n))
    AES_CLEAR_XMM();
}

AESNI void aes_cbc_mac_blocks_aesni(const aes_key_schedule* ks, uint8_t mac[16], const uint8_t* in,
                                    uint32_t n) noexcept
{
    AES_BY_ROUNDS(ks, cbc_mac<Nr>(ks, mac, in, n))
    AES_CLEAR_XMM();
    aes_scrub_stack();  // spilled round keys and keystream
}

AESNI void aes_cfb_encrypt_blocks_aesni(const aes_key_schedule* ks, uint8_t feedback[16],
                                        const uint8_t* in, uint8_t* out, uint32_t n) noexcept
{
    AES_BY_ROUNDS(ks, cfb_encrypt<Nr>(ks, feedback, in, out, n))
    AES_CLEAR_XMM();
}

AESNI void aes_ofb_xor_blocks_aesni(const aes_key_schedule* ks, uint8_t feedback[16],
                                    const uint8_t* in, uint8_t* out, uint32_t n) noexcept
{
    AES_BY_ROUNDS(ks, ofb<Nr>(ks, feedback, in, out, n))
    AES_CLEAR_XMM();
}

AESNI void aes_ofb_keystream_blocks_aesni(aes_ofb_context* ctx, uint8_t* out, uint32_t n) noexcept
{
    AES_BY_ROUNDS(&ctx->schedule, ofb<Nr>(&ctx->schedule, ctx->feedback, nullptr, out, n))
    ctx->keystream_left = 0;
    AES_CLEAR_XMM();
}

AESNI void aes_ctr_xor_blocks_aesni_core(const aes_key_schedule* ks, aes_counter_block* counter,
                                         const uint8_t* in, uint8_t* out, uint32_t n) noexcept
{
    ctr_any(ks, counter, in, out, n);
}

AESNI void aes_ctr_keystream_blocks_aesni_core(const aes_key_schedule* ks,
                                               aes_counter_block* counter, uint8_t* out,
                                               uint32_t n) noexcept
{
    ctr_any(ks, counter, nullptr, out, n);
}

AESNI void aes_ctr_xor_blocks_aesni(const aes_key_schedule* ks, aes_counter_block* counter,
                                    const uint8_t* in, uint8_t* out, uint32_t n) noexcept
{
    ctr_any(ks, counter, in, out, n);
    AES_CLEAR_XMM();
}

AESNI void aes_ctr_ctx_xor_blocks_aesni(aes_ctr_context* ctx, const uint8_t* in, uint8_t* out,
                                        uint32_t n) noexcept
{
    ctr_any(&ctx->schedule, &ctx->counter, in, out, n);
    AES_CLEAR_XMM();
}

AESNI void aes_ctr_ctx_keystream_blocks_aesni(aes_ctr_context* ctx, uint8_t* out,
                                              uint32_t n) noexcept
{
    ctr_any(&ctx->schedule, &ctx->counter, nullptr, out, n);
    AES_CLEAR_XMM();
}

AESNI void aes_ccm_encrypt_blocks_aesni(const aes_key_schedule* ks, uint8_t mac[16],
                                        uint8_t counter[16], const uint8_t* in, uint8_t* out,
                                        uint32_t n) noexcept
{
    AES_BY_ROUNDS(ks, (ccm<Nr, false>(ks, mac, counter, in, out, n)))
    AES_CLEAR_XMM();
    aes_scrub_stack();  // spilled round keys and keystream
}

AESNI void aes_ccm_decrypt_blocks_aesni(const aes_key_schedule* ks, uint8_t mac[16],
                                        uint8_t counter[16], const uint8_t* in, uint8_t* out,
                                        uint32_t n) noexcept
{
    AES_BY_ROUNDS(ks, (ccm<Nr, true>(ks, mac, counter, in, out, n)))
    AES_CLEAR_XMM();
    aes_scrub_stack();  // spilled round keys and keystream
}
