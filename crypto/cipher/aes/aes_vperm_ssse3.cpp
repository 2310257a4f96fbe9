// AES with SSSE3 byte shuffles (vector permute): every state byte is split
// into nibbles and each non-linear step is a 16-entry table held in a
// register and indexed by PSHUFB, so no address and no branch depends on the
// key or the data. The state lives in the tower field T (phi of the FIPS
// state when encrypting, psi of it XOR 0x63 when decrypting); the S-box
// constant sits in the round keys. This file holds the key set-up, the one-
// and two-block cores, the chained modes and CCM; independent blocks in
// bulk go through aes_bitslice_ssse3.cpp.
#include "crypto/cipher/aes/aes_bitslice_x86_internal.h"
#include "crypto/cipher/aes/internal.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/bytes.h"

#include <tmmintrin.h>

#define SSSE3 TARN_TARGET("ssse3")

namespace {

using bs::X;

// Byte permutations over a block in FIPS order (byte 4c + r is row r of
// column c): out[m] = in[P[m]].
struct permutations {
    uint8_t sr[16], sr1[16], sr3[16], isr[16], isr1[16], isr2[16], isr3[16], rot1[16];
};

constexpr permutations make_permutations()
{
    permutations p{};
    for (int c = 0; c < 4; c++)
        for (int r = 0; r < 4; r++) {
            auto sr = [](int cc, int rr) { return uint8_t(4 * ((cc + rr) % 4) + rr); };
            auto isr = [](int cc, int rr) { return uint8_t(4 * ((cc - rr + 4) % 4) + rr); };
            p.sr[4 * c + r] = sr(c, r);
            p.sr1[4 * c + r] = sr(c, (r + 1) % 4);
            p.sr3[4 * c + r] = sr(c, (r + 3) % 4);
            p.isr[4 * c + r] = isr(c, r);
            p.isr1[4 * c + r] = isr(c, (r + 1) % 4);
            p.isr2[4 * c + r] = isr(c, (r + 2) % 4);
            p.isr3[4 * c + r] = isr(c, (r + 3) % 4);
            p.rot1[4 * c + r] = uint8_t(4 * c + (r + 1) % 4);
        }
    return p;
}

alignas(16) constexpr permutations perm = make_permutations();
static_assert(perm.sr[1] == 5 && perm.sr[7] == 3 && perm.isr[1] == 13 && perm.isr[15] == 3);

SSSE3 inline __m128i vec(const uint8_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }
SSSE3 inline __m128i load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
SSSE3 inline void store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
SSSE3 inline __m128i table(aes_ssse3_table t) { return vec(aes_ssse3_tables[t]); }
SSSE3 inline __m128i shuffle(__m128i x, __m128i p) { return _mm_shuffle_epi8(x, p); }
SSSE3 inline __m128i lookup(aes_ssse3_table t, __m128i index) { return _mm_shuffle_epi8(table(t), index); }

// A linear map given by its tables on the low and the high nibble.
SSSE3 inline __m128i transform(__m128i x, aes_ssse3_table lo, aes_ssse3_table hi)
{
    const __m128i nib = _mm_set1_epi8(0x0F);
    return X(lookup(lo, _mm_and_si128(x, nib)), lookup(hi, _mm_and_si128(_mm_srli_epi16(x, 4), nib)));
}

// The two nibbles u, v whose tables give the inverse of every byte of x
// (x = i t + k): r = scl(i), u = k + inv(r + inv(i + k)), v = i + k +
// inv(r + inv(k)). The 0x80 entries at index 0 make 0 invert to 0 through
// the shuffle's rule that an index with bit 7 set reads 0.
struct uv_pair {
    __m128i u, v;
};

SSSE3 inline uv_pair inverse_nibbles(__m128i x)
{
    const __m128i nib = _mm_set1_epi8(0x0F);
    const __m128i inv = table(AES_SSSE3_INV);
    __m128i i = _mm_and_si128(_mm_srli_epi16(x, 4), nib);
    __m128i k = _mm_and_si128(x, nib);
    __m128i j = X(i, k);
    __m128i r = lookup(AES_SSSE3_SCALED_INV, i);
    __m128i u = X(k, shuffle(inv, X(r, shuffle(inv, j))));
    __m128i v = X(j, shuffle(inv, X(r, shuffle(inv, k))));
    return {u, v};
}

SSSE3 inline __m128i by_uv(const uv_pair& p, aes_ssse3_table tu, aes_ssse3_table tv)
{
    return X(lookup(tu, p.u), lookup(tv, p.v));
}

SSSE3 inline const __m128i* enc_keys(const aes_key_schedule* ks)
{
    return reinterpret_cast<const __m128i*>(ks->round_keys);
}

// Rounds 1 .. Nr - 1 on B tower-form states side by side; returns the
// inverse nibbles of the last round. Row r of a column receives 2a_r +
// 3a_(r+1) + a_(r+2) + a_(r+3) of the shifted S-box outputs a.
template <int B>
SSSE3 inline void encrypt_to_last(const __m128i* rk, uint32_t nr, __m128i (&s)[B], uv_pair (&last)[B])
{
    const __m128i sr = vec(perm.sr), sr1 = vec(perm.sr1), sr3 = vec(perm.sr3), rot1 = vec(perm.rot1);
    for (uint32_t r = 1; r < nr; r++)
        for (int b = 0; b < B; b++) {
            uv_pair p = inverse_nibbles(s[b]);
            __m128i sb = by_uv(p, AES_SSSE3_SBOX_U, AES_SSSE3_SBOX_V);
            __m128i d = by_uv(p, AES_SSSE3_SBOX2_U, AES_SSSE3_SBOX2_V);
            __m128i t = X(shuffle(d, sr), shuffle(sb, sr1));
            s[b] = X(X(_mm_load_si128(rk + r), shuffle(sb, sr3)), X(t, shuffle(t, rot1)));
        }
    for (int b = 0; b < B; b++)
        last[b] = inverse_nibbles(s[b]);
}

// The ciphertext from the last round's nibbles.
SSSE3 inline __m128i last_bytes(const __m128i* rk, uint32_t nr, const uv_pair& p)
{
    return X(shuffle(by_uv(p, AES_SSSE3_SBOX_BYTES_U, AES_SSSE3_SBOX_BYTES_V), vec(perm.sr)),
             _mm_load_si128(rk + nr));
}

// The same block as the next start state in tower form: c0 = phi(rk[Nr]) +
// rk[0] stands for phi(E) + rk[0] minus phi of the S-box output.
SSSE3 inline __m128i last_tower(const uv_pair& p, __m128i c0)
{
    return X(shuffle(by_uv(p, AES_SSSE3_SBOX_U, AES_SSSE3_SBOX_V), vec(perm.sr)), c0);
}

SSSE3 inline __m128i to_tower(__m128i x) { return transform(x, AES_SSSE3_PHI_LO, AES_SSSE3_PHI_HI); }

template <int B>
SSSE3 inline void encrypt(const aes_key_schedule* ks, __m128i (&x)[B])
{
    const __m128i* rk = enc_keys(ks);
    uint32_t nr = ks->rounds;
    __m128i s[B];
    uv_pair last[B];
    for (int b = 0; b < B; b++)
        s[b] = X(to_tower(x[b]), _mm_load_si128(rk));
    encrypt_to_last(rk, nr, s, last);
    for (int b = 0; b < B; b++)
        x[b] = last_bytes(rk, nr, last[b]);
}

// The equivalent inverse cipher on psi(state XOR 0x63): the inversion gives
// phi(InvS(b)), and four tables give psi of its multiples by 9, 11, 13, 14.
template <int B>
SSSE3 inline void decrypt(const aes_key_schedule* ks, __m128i (&x)[B])
{
    const __m128i* dk = enc_keys(ks) + 15;
    uint32_t nr = ks->rounds;
    const __m128i isr = vec(perm.isr), isr1 = vec(perm.isr1), isr2 = vec(perm.isr2),
                  isr3 = vec(perm.isr3);
    __m128i s[B];
    for (int b = 0; b < B; b++)
        s[b] = X(transform(x[b], AES_SSSE3_PSI_LO, AES_SSSE3_PSI_HI), _mm_load_si128(dk));
    for (uint32_t r = 1; r < nr; r++)
        for (int b = 0; b < B; b++) {
            uv_pair p = inverse_nibbles(s[b]);
            __m128i m14 = by_uv(p, AES_SSSE3_INV14_U, AES_SSSE3_INV14_V);
            __m128i m11 = by_uv(p, AES_SSSE3_INV11_U, AES_SSSE3_INV11_V);
            __m128i m13 = by_uv(p, AES_SSSE3_INV13_U, AES_SSSE3_INV13_V);
            __m128i m9 = by_uv(p, AES_SSSE3_INV9_U, AES_SSSE3_INV9_V);
            s[b] = X(X(_mm_load_si128(dk + r), shuffle(m14, isr)),
                     X(X(shuffle(m11, isr1), shuffle(m13, isr2)), shuffle(m9, isr3)));
        }
    for (int b = 0; b < B; b++) {
        __m128i o = by_uv(inverse_nibbles(s[b]), AES_SSSE3_INV_BYTES_U, AES_SSSE3_INV_BYTES_V);
        x[b] = X(shuffle(o, isr), _mm_load_si128(dk + nr));
    }
}

SSSE3 inline __m128i encrypt1(const aes_key_schedule* ks, __m128i x)
{
    __m128i v[1] = {x};
    encrypt(ks, v);
    return v[0];
}

// B consecutive blocks through the cipher, read whole before written.
template <int B, bool Decrypt>
SSSE3 inline void blocks(const aes_key_schedule* ks, const uint8_t* in, uint8_t* out)
{
    __m128i v[B];
    for (int b = 0; b < B; b++)
        v[b] = load(in + 16 * b);
    if constexpr (Decrypt)
        decrypt(ks, v);
    else
        encrypt(ks, v);
    for (int b = 0; b < B; b++)
        store(out + 16 * b, v[b]);
}

SSSE3 inline __m128i chain_constant(const __m128i* rk, uint32_t nr)
{
    return X(to_tower(_mm_load_si128(rk + nr)), _mm_load_si128(rk));
}

enum chain_mode { CBC_ENCRYPT, CBC_MAC, CFB_ENCRYPT, OFB };

// The chained modes: one block at a time; the chaining value stays in tower
// form from one block to the next, and data entering the chain is added as
// phi(block). Each input block is read before its output is written.
template <chain_mode M>
SSSE3 void chain(const aes_key_schedule* ks, uint8_t fb[16], const uint8_t* in, uint8_t* out,
                 uint32_t n)
{
    if (n == 0)
        return;
    const __m128i* rk = enc_keys(ks);
    uint32_t nr = ks->rounds;
    const __m128i c0 = chain_constant(rk, nr);
    __m128i s[1] = {X(to_tower(load(fb)), _mm_load_si128(rk))};
    if (M == CBC_ENCRYPT || M == CBC_MAC)
        s[0] = X(s[0], to_tower(load(in)));
    __m128i e = _mm_setzero_si128();
    for (uint32_t i = 0; i < n; i++) {
        uv_pair last[1];
        encrypt_to_last(rk, nr, s, last);
        e = last_bytes(rk, nr, last[0]);
        s[0] = last_tower(last[0], c0);
        switch (M) {
        case CBC_ENCRYPT:
        case CBC_MAC:
            if (M == CBC_ENCRYPT)
                store(out + 16 * i, e);
            if (i + 1 < n)
                s[0] = X(s[0], to_tower(load(in + 16 * (i + 1))));
            break;
        case CFB_ENCRYPT: {
            __m128i d = load(in + 16 * i);
            e = X(e, d);
            s[0] = X(s[0], to_tower(d));
            store(out + 16 * i, e);
            break;
        }
        case OFB:
            store(out + 16 * i, in ? X(e, load(in + 16 * i)) : e);
            break;
        }
    }
    store(fb, e);
}

// CCM: bytes 12-15 of the counter block count big-endian modulo 2^32.
SSSE3 inline __m128i ccm_step(__m128i c)
{
    const __m128i rev = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 15, 14, 13, 12);
    return shuffle(_mm_add_epi32(shuffle(c, rev), _mm_setr_epi32(0, 0, 0, 1)), rev);
}

// The MAC state stays in tower form (phi(mac) + rk[0]) across blocks and
// runs beside the counter encryption; it returns to bytes at the end.
template <bool Decrypt>
SSSE3 void ccm(const aes_key_schedule* ks, uint8_t mac[16], uint8_t counter[16], const uint8_t* in,
               uint8_t* out, uint32_t n)
{
    if (n == 0)
        return;
    const __m128i* rk = enc_keys(ks);
    uint32_t nr = ks->rounds;
    const __m128i k0 = _mm_load_si128(rk), c0 = chain_constant(rk, nr);
    __m128i ms = X(to_tower(load(mac)), k0);
    __m128i c = load(counter);
    __m128i stream = Decrypt ? encrypt1(ks, c) : _mm_setzero_si128();
    for (uint32_t i = 0; i < n; i++) {
        __m128i d = load(in + 16 * i);
        if constexpr (Decrypt) {
            __m128i p = X(d, stream);
            store(out + 16 * i, p);
            c = ccm_step(c);
            ms = X(ms, to_tower(p));
            if (i + 1 < n) {
                __m128i s[2] = {ms, X(to_tower(c), k0)};
                uv_pair last[2];
                encrypt_to_last(rk, nr, s, last);
                ms = last_tower(last[0], c0);
                stream = last_bytes(rk, nr, last[1]);
            } else {
                __m128i s[1] = {ms};
                uv_pair last[1];
                encrypt_to_last(rk, nr, s, last);
                ms = last_tower(last[0], c0);
            }
        } else {
            __m128i s[2] = {X(ms, to_tower(d)), X(to_tower(c), k0)};
            uv_pair last[2];
            encrypt_to_last(rk, nr, s, last);
            ms = last_tower(last[0], c0);
            store(out + 16 * i, X(d, last_bytes(rk, nr, last[1])));
            c = ccm_step(c);
        }
    }
    store(mac, transform(X(ms, k0), AES_SSSE3_PHI_INV_LO, AES_SSSE3_PHI_INV_HI));
    store(counter, c);
}

// SubWord through the tables: phi, inversion, A in byte form, then 0x63.
SSSE3 uint32_t sub_word(uint32_t w) noexcept
{
    uv_pair p = inverse_nibbles(to_tower(_mm_cvtsi32_si128(int(w))));
    __m128i o = X(by_uv(p, AES_SSSE3_SBOX_BYTES_U, AES_SSSE3_SBOX_BYTES_V), _mm_set1_epi8(0x63));
    return uint32_t(_mm_cvtsi128_si32(o));
}

SSSE3 void set_key(aes_key_schedule* ks, const uint8_t* key, uint32_t nk, int decrypt)
{
    uint32_t nr = nk + 6;
    ks->rounds = nr;
    alignas(16) uint32_t w[60];
    aes_expand_key_words(w, key, nk, sub_word);
    const __m128i* k = reinterpret_cast<const __m128i*>(w);
    __m128i* slot = reinterpret_cast<__m128i*>(ks->round_keys);
    const __m128i c63 = _mm_set1_epi8(0x63), c47 = _mm_set1_epi8(0x47);
    for (uint32_t r = 0; r <= nr; r++) {
        __m128i key_r = _mm_load_si128(k + r);
        if (r == 0)
            _mm_store_si128(slot, to_tower(key_r));
        else if (r < nr)
            _mm_store_si128(slot + r, to_tower(X(key_r, c63)));
        else
            _mm_store_si128(slot + r, X(key_r, c63));
    }
    if (decrypt) {
        for (uint32_t i = 0; i <= nr; i++) {
            __m128i key_r = _mm_load_si128(k + nr - i);
            if (i == nr) {
                _mm_store_si128(slot + 15 + i, key_r);
                continue;
            }
            if (i != 0)
                key_r = bs::inv_mix_columns_bytes(key_r);
            _mm_store_si128(slot + 15 + i, X(transform(key_r, AES_SSSE3_PSI_LO, AES_SSSE3_PSI_HI), c47));
        }
    }
    aes_wipe_15_blocks(w);
    vector_registers_wipe();
}

}  // namespace

// The slot functions clear every register the host has, once a call: the
// compiler may copy round keys, states and keystream through the C
// library's string functions (a sanitizer build does for every copy), whose
// forms follow the host. set_key clears them itself.

SSSE3 void aes128_set_key_ssse3(aes_key_schedule* ks, const uint8_t key[16], int decrypt) noexcept
{
    set_key(ks, key, 4, decrypt);
}
SSSE3 void aes192_set_key_ssse3(aes_key_schedule* ks, const uint8_t key[24], int decrypt) noexcept
{
    set_key(ks, key, 6, decrypt);
}
SSSE3 void aes256_set_key_ssse3(aes_key_schedule* ks, const uint8_t key[32], int decrypt) noexcept
{
    set_key(ks, key, 8, decrypt);
}

SSSE3 void aes128_set_encrypt_key_ssse3(aes_key_schedule* ks, const uint8_t key[16]) noexcept
{
    set_key(ks, key, 4, 0);
}
SSSE3 void aes192_set_encrypt_key_ssse3(aes_key_schedule* ks, const uint8_t key[24]) noexcept
{
    set_key(ks, key, 6, 0);
}
SSSE3 void aes256_set_encrypt_key_ssse3(aes_key_schedule* ks, const uint8_t key[32]) noexcept
{
    set_key(ks, key, 8, 0);
}
SSSE3 void aes128_set_decrypt_key_ssse3(aes_key_schedule* ks, const uint8_t key[16]) noexcept
{
    set_key(ks, key, 4, 1);
}
SSSE3 void aes192_set_decrypt_key_ssse3(aes_key_schedule* ks, const uint8_t key[24]) noexcept
{
    set_key(ks, key, 6, 1);
}
SSSE3 void aes256_set_decrypt_key_ssse3(aes_key_schedule* ks, const uint8_t key[32]) noexcept
{
    set_key(ks, key, 8, 1);
}

// The whole round-key area, decryption keys included, as every tier's wipe.
SSSE3 void aes_wipe_key_ssse3(aes_key_schedule* ks) noexcept
{
    aes_zeroize(ks->round_keys, sizeof ks->round_keys);
}

SSSE3 void aes_encrypt_block_ssse3_core(const aes_key_schedule* ks, uint8_t block[16]) noexcept
{
    blocks<1, false>(ks, block, block);
}

SSSE3 void aes_encrypt_pair_ssse3_core(const aes_key_schedule* ks, uint8_t pair[32]) noexcept
{
    blocks<2, false>(ks, pair, pair);
}

SSSE3 void aes_decrypt_block_ssse3_core(const aes_key_schedule* ks, uint8_t block[16]) noexcept
{
    blocks<1, true>(ks, block, block);
}

SSSE3 void aes_decrypt_pair_ssse3_core(const aes_key_schedule* ks, uint8_t pair[32]) noexcept
{
    blocks<2, true>(ks, pair, pair);
}

SSSE3 void aes_encrypt_block_ssse3(const aes_key_schedule* ks, const uint8_t in[16],
                                   uint8_t out[16]) noexcept
{
    blocks<1, false>(ks, in, out);
    vector_registers_wipe();
}

SSSE3 void aes_decrypt_block_ssse3(const aes_key_schedule* ks, const uint8_t in[16],
                                   uint8_t out[16]) noexcept
{
    blocks<1, true>(ks, in, out);
    vector_registers_wipe();
}

SSSE3 void aes_cbc_encrypt_blocks_ssse3(const aes_key_schedule* ks, uint8_t iv[16], const uint8_t* in,
                                  uint8_t* out, uint32_t n) noexcept
{
    chain<CBC_ENCRYPT>(ks, iv, in, out, n);
    vector_registers_wipe();
    aes_scrub_stack();  // spilled round keys and chain constant
}

SSSE3 void aes_cbc_mac_blocks_ssse3(const aes_key_schedule* ks, uint8_t mac[16], const uint8_t* in,
                              uint32_t n) noexcept
{
    chain<CBC_MAC>(ks, mac, in, nullptr, n);
    vector_registers_wipe();
    aes_scrub_stack();  // the spilled MAC state
}

SSSE3 void aes_cfb_encrypt_blocks_ssse3(const aes_key_schedule* ks, uint8_t feedback[16],
                                  const uint8_t* in, uint8_t* out, uint32_t n) noexcept
{
    chain<CFB_ENCRYPT>(ks, feedback, in, out, n);
    vector_registers_wipe();
    aes_scrub_stack();  // spilled round keys and chain constant
}

SSSE3 void aes_ofb_xor_blocks_ssse3(const aes_key_schedule* ks, uint8_t feedback[16], const uint8_t* in,
                              uint8_t* out, uint32_t n) noexcept
{
    chain<OFB>(ks, feedback, in, out, n);
    vector_registers_wipe();
    aes_scrub_stack();  // spilled round keys and chain constant
}

SSSE3 void aes_ofb_keystream_blocks_ssse3(aes_ofb_context* ctx, uint8_t* out, uint32_t n) noexcept
{
    chain<OFB>(&ctx->schedule, ctx->feedback, nullptr, out, n);
    vector_registers_wipe();
    aes_scrub_stack();
    ctx->keystream_left = 0;
}

SSSE3 void aes_ccm_encrypt_blocks_ssse3(const aes_key_schedule* ks, uint8_t mac[16], uint8_t counter[16],
                                  const uint8_t* in, uint8_t* out, uint32_t n) noexcept
{
    ccm<false>(ks, mac, counter, in, out, n);
    vector_registers_wipe();
    aes_scrub_stack();  // spilled MAC state and keystream
}

SSSE3 void aes_ccm_decrypt_blocks_ssse3(const aes_key_schedule* ks, uint8_t mac[16], uint8_t counter[16],
                                  const uint8_t* in, uint8_t* out, uint32_t n) noexcept
{
    ccm<true>(ks, mac, counter, in, out, n);
    vector_registers_wipe();
    aes_scrub_stack();
}
