// AES and GHASH leave no key-derived word in the dead stack: with each AES
// tier forced (GCM with the GHASH tier the AES tier pairs with), each GHASH
// tier forced, and once through the slots as chosen, one keyed call at a time
// runs below a cleared stack (every block operation, counts that reach each
// kernel a wide tier hands a run down to, the CFB and OFB streams with a
// partial block, a CBC context's block), and the dead frames are searched
// for the round keys (encryption, decryption and AES-256), the states after
// each round of the blocks the call ciphers, the counter, CFB, OFB and CCM
// keystream, the CCM MAC states, the powers of H and the
// GHASH running values, as 4- or 8-byte words in either byte order, from a
// model of AES and GHASH in this file checked against the calls' outputs. A
// word planted below the calls must be found. The same calls leave none of
// these words in the vector registers either (a later lazy binding or
// variadic call would store them below its frame).
#include "crypto/cipher/aes/aes.h"
#include "crypto/cipher/aes/aes_aead.h"
#include "crypto/cipher/aes/internal.h"
#include "tests/support/aes_tiers.h"
#include "tests/support/each_tier.h"
#include "tests/support/sanitizer.h"
#include "tests/support/stack_search.h"
#include "tests/support/vector_registers.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

// ---- The model ---------------------------------------------------------------

uint8_t aw_xtime(uint8_t b) { return uint8_t(b << 1 ^ (b & 0x80 ? 0x1b : 0)); }

uint8_t aw_mul(uint8_t a, uint8_t b)
{
    uint8_t r = 0;
    for (; b; b >>= 1, a = aw_xtime(a))
        if (b & 1)
            r ^= a;
    return r;
}

struct aw_sbox_table {
    uint8_t s[256];
    aw_sbox_table()
    {
        for (int x = 0; x < 256; x++) {
            uint8_t inv = 0;
            for (int y = 1; y < 256 && x; y++)
                if (aw_mul(uint8_t(x), uint8_t(y)) == 1)
                    inv = uint8_t(y);
            uint8_t r = 0x63;
            for (int k = 0; k < 5; k++)
                r ^= uint8_t(inv << k | inv >> (8 - k));
            s[x] = r;
        }
    }
};

const aw_sbox_table& aw_sbox()
{
    static const aw_sbox_table t;
    return t;
}

// The byte schedule of an nk-word key: 4 * (nk + 7) words.
std::vector<uint8_t> aw_expand(const uint8_t* key, int nk)
{
    const int words = 4 * (nk + 7);
    std::vector<uint8_t> w(4 * size_t(words));
    memcpy(w.data(), key, 4 * size_t(nk));
    uint8_t rcon = 1;
    for (int i = nk; i < words; i++) {
        uint8_t t[4];
        memcpy(t, &w[4 * size_t(i - 1)], 4);
        if (i % nk == 0) {
            const uint8_t t0 = t[0];
            t[0] = uint8_t(aw_sbox().s[t[1]] ^ rcon), t[1] = aw_sbox().s[t[2]];
            t[2] = aw_sbox().s[t[3]], t[3] = aw_sbox().s[t0];
            rcon = aw_xtime(rcon);
        } else if (nk > 6 && i % nk == 4) {
            for (auto& b : t)
                b = aw_sbox().s[b];
        }
        for (int j = 0; j < 4; j++)
            w[4 * size_t(i) + j] = w[4 * size_t(i - nk) + j] ^ t[j];
    }
    return w;
}

// One AES-128 block; `states` gets the state after each AddRoundKey but the
// last (the last is the output).
void aw_encrypt(const std::vector<uint8_t>& w, const uint8_t in[16], uint8_t out[16],
                std::vector<uint8_t>& states)
{
    uint8_t s[16];
    for (int i = 0; i < 16; i++)
        s[i] = in[i] ^ w[i];
    for (int r = 1; r <= 10; r++) {
        states.insert(states.end(), s, s + 16);
        uint8_t t[16];
        for (int c = 0; c < 4; c++)
            for (int row = 0; row < 4; row++)
                t[row + 4 * c] = aw_sbox().s[s[row + 4 * ((c + row) % 4)]];
        if (r < 10) {
            for (int c = 0; c < 4; c++) {
                const uint8_t* a = t + 4 * c;
                const uint8_t a0 = a[0], a1 = a[1], a2 = a[2], a3 = a[3];
                s[4 * c] = aw_mul(a0, 2) ^ aw_mul(a1, 3) ^ a2 ^ a3;
                s[4 * c + 1] = a0 ^ aw_mul(a1, 2) ^ aw_mul(a2, 3) ^ a3;
                s[4 * c + 2] = a0 ^ a1 ^ aw_mul(a2, 2) ^ aw_mul(a3, 3);
                s[4 * c + 3] = aw_mul(a0, 3) ^ a1 ^ a2 ^ aw_mul(a3, 2);
            }
        } else {
            memcpy(s, t, 16);
        }
        for (int i = 0; i < 16; i++)
            s[i] ^= w[16 * r + i];
    }
    memcpy(out, s, 16);
}

// InvMixColumns of round keys 1 .. 9: the decryption schedule's middle words.
std::vector<uint8_t> aw_inverse_mixed(const std::vector<uint8_t>& w)
{
    std::vector<uint8_t> d;
    for (size_t c = 4; c < 40; c++) {
        const uint8_t* a = &w[4 * c];
        d.push_back(aw_mul(a[0], 14) ^ aw_mul(a[1], 11) ^ aw_mul(a[2], 13) ^ aw_mul(a[3], 9));
        d.push_back(aw_mul(a[0], 9) ^ aw_mul(a[1], 14) ^ aw_mul(a[2], 11) ^ aw_mul(a[3], 13));
        d.push_back(aw_mul(a[0], 13) ^ aw_mul(a[1], 9) ^ aw_mul(a[2], 14) ^ aw_mul(a[3], 11));
        d.push_back(aw_mul(a[0], 11) ^ aw_mul(a[1], 13) ^ aw_mul(a[2], 9) ^ aw_mul(a[3], 14));
    }
    return d;
}

// A GHASH element: the block as a big-endian 128-bit integer, high half first.
struct aw_elem {
    uint64_t hi, lo;
};

uint64_t aw_be64(const uint8_t* p)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; i++)
        v = v << 8 | p[i];
    return v;
}

aw_elem aw_load(const uint8_t* p) { return {aw_be64(p), aw_be64(p + 8)}; }

aw_elem aw_gmul(aw_elem x, aw_elem y)
{
    aw_elem z = {0, 0}, v = y;
    for (int i = 0; i < 128; i++) {
        if ((i < 64 ? x.hi >> (63 - i) : x.lo >> (127 - i)) & 1)
            z.hi ^= v.hi, z.lo ^= v.lo;
        const bool lsb = v.lo & 1;
        v.lo = v.lo >> 1 | v.hi << 63;
        v.hi >>= 1;
        if (lsb)
            v.hi ^= 0xe100000000000000;
    }
    return z;
}

// ---- Fixed inputs and the callers' state ------------------------------------

const uint8_t aw_key[16] = {0x8e, 0x73, 0xb0, 0xf7, 0xda, 0x0e, 0x64, 0x52,
                            0xc8, 0x10, 0xf3, 0x2b, 0x80, 0x90, 0x79, 0xe5};
const uint8_t aw_key256[32] = {0x60, 0x3d, 0xeb, 0x10, 0x15, 0xca, 0x71, 0xbe, 0x2b, 0x73, 0xae,
                               0xf0, 0x85, 0x7d, 0x77, 0x81, 0x1f, 0x35, 0x2c, 0x07, 0x3b, 0x61,
                               0x08, 0xd7, 0x2d, 0x98, 0x10, 0xa3, 0x09, 0x14, 0xdf, 0xf4};
const uint8_t aw_iv[16] = {0xf0, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7,
                           0xf8, 0xf9, 0xfa, 0xfb, 0xfc, 0xfd, 0xfe, 0xff};
const uint8_t aw_nonce[12] = {0xca, 0xfe, 0xba, 0xbe, 0xfa, 0xce, 0xdb, 0xad, 0xde, 0xca, 0xf8, 0x88};
// Planted below the calls, byte-swapped: the search must find it.
constexpr uint32_t aw_control = 0x5ad1c3e7;

// The block counts of a call: 27, a 512-bit group of 16, a 256-bit group of
// 8 and 3 more (every kernel a wide tier hands a run down to; the
// alternative counter kernel masks 11), and 32, whole groups of every width
// (each wide kernel's own clear the last). Counter mode adds a partial block.
constexpr uint32_t aw_short_blocks = 27, aw_max_blocks = 32;
constexpr uint32_t aw_max_ctr_len = aw_max_blocks * 16 + 5;
constexpr uint32_t aw_gcm_len = 31 * 16 + 5;
constexpr uint32_t aw_aad_len = 20;
constexpr uint32_t aw_ghash_blocks = 33;

// Out of the searched stack.
aes_key_schedule aw_ks, aw_dks, aw_scratch;
aes_gcm_key aw_gcm;
aes_cwc_key aw_cwc;
aes_ctr_context aw_ctr;
aes_ofb_context aw_ofb;
aes_cfb_context aw_cfb;
aes_cbc_context aw_cbc;
aes_counter_block aw_counter;
uint8_t aw_mac[16], aw_ccm_counter[16], aw_ccm_ct[aw_max_blocks * 16];
ghash_key aw_hkey;
ghash_state aw_hstate;
uint8_t aw_chain[16];
uint8_t aw_plain[aw_ghash_blocks * 16], aw_aad[aw_aad_len];
uint8_t aw_ecb_ct[aw_max_blocks * 16], aw_cbc_ct[aw_max_blocks * 16], aw_sealed[aw_gcm_len + 16];
uint8_t aw_out[aw_gcm_len + 16];
bool aw_opened;
uint32_t aw_blocks = aw_short_blocks;

enum aw_op {
    AW_KEY128,
    AW_KEY128_DECRYPT,
    AW_KEY256,
    AW_ECB_ENCRYPT,
    AW_ECB_DECRYPT,
    AW_CTR,
    AW_CBC_ENCRYPT,
    AW_CBC_DECRYPT,
    AW_BLOCK_ENCRYPT,
    AW_BLOCK_DECRYPT,
    AW_ECB_ENCRYPT_XOR,
    AW_ECB_DECRYPT_XOR,
    AW_CBC_MAC,
    AW_CFB,
    AW_OFB,
    AW_OFB_KEYSTREAM,
    AW_CTR_BLOCKS,
    AW_CTR_KEYSTREAM,
    AW_CCM_ENCRYPT,
    AW_CCM_DECRYPT,
    AW_CFB_STREAM,
    AW_OFB_STREAM,
    AW_CBC_BLOCK_DECRYPT,
    AW_GCM_KEY,
    AW_GCM_SEAL,
    AW_GCM_OPEN,
    AW_GHASH_KEY,
    AW_GHASH_UPDATE,
    AW_CCM_SEAL,
    AW_CCM_OPEN,
    AW_POLY1305_SEAL,
    AW_CWC_SEAL,
};
const char* const aw_op_names[] = {"key128", "key128_decrypt", "key256", "ecb_encrypt",
                                   "ecb_decrypt", "ctr", "cbc_encrypt", "cbc_decrypt",
                                   "block_encrypt", "block_decrypt", "ecb_encrypt_xor",
                                   "ecb_decrypt_xor", "cbc_mac", "cfb", "ofb", "ofb_keystream",
                                   "ctr_blocks", "ctr_keystream", "ccm_encrypt", "ccm_decrypt", "cfb_stream", "ofb_stream", "cbc_block_decrypt",
                                   "gcm_key", "gcm_seal", "gcm_open", "ghash_key", "ghash_update",
                                   "ccm_seal", "ccm_open", "poly1305_seal", "cwc_seal"};
aw_op aw_current;

// The needles with what each is, and the model's outputs.
struct aw_model {
    std::vector<tarn_test::stack_word> needles;
    std::vector<std::string> what;
    uint8_t ecb_ct[aw_max_blocks * 16], cbc_ct[aw_max_blocks * 16], ctr_ct[aw_max_ctr_len];
    uint8_t ctr_keystream[aw_max_blocks * 16], cfb_ct[aw_max_blocks * 16], ofb_keystream[aw_max_blocks * 16];
    uint8_t ccm_ct[aw_max_blocks * 16], ccm_mac[aw_max_blocks][16];  // the MAC after each count
    uint8_t sealed[aw_gcm_len + 16];
    aw_elem ghash_y;  // after aw_ghash_blocks blocks of aw_plain

    void add(const void* p, size_t n, unsigned size, const std::string& w)
    {
        tarn_test::add_words(needles, p, n, size);
        what.resize(needles.size(), w);
    }
    void add_elem(aw_elem e, const std::string& w)
    {
        const uint64_t v[2] = {e.hi, e.lo};
        add(v, 16, 8, w);
        add(v, 16, 4, w);
    }
};

// Not inlined: a model word left in a register the caller keeps would be
// pushed by the calls' prologues and found in their frames.
[[gnu::noinline]] aw_model aw_build_model()
{
    aw_model m;
    const std::vector<uint8_t> w = aw_expand(aw_key, 4);
    m.add(w.data(), w.size(), 4, "round key word");
    const std::vector<uint8_t> d = aw_inverse_mixed(w);
    m.add(d.data(), d.size(), 4, "decryption round key word");
    const std::vector<uint8_t> w256 = aw_expand(aw_key256, 8);
    m.add(w256.data(), w256.size(), 4, "AES-256 round key word");

    std::vector<uint8_t> states;
    for (uint32_t b = 0; b < aw_max_blocks; b++)
        aw_encrypt(w, aw_plain + 16 * b, m.ecb_ct + 16 * b, states);
    uint8_t chain[16];
    memcpy(chain, aw_iv, 16);
    for (uint32_t b = 0; b < aw_max_blocks; b++) {
        uint8_t x[16];
        for (int i = 0; i < 16; i++)
            x[i] = aw_plain[16 * b + i] ^ chain[i];
        aw_encrypt(w, x, chain, states);
        memcpy(m.cbc_ct + 16 * b, chain, 16);
    }

    // CTR from aw_iv (its low half wraps after the first block).
    std::vector<uint8_t> keystream;
    uint8_t counter[16];
    memcpy(counter, aw_iv, 16);
    for (uint32_t b = 0; b < (aw_max_ctr_len + 15) / 16; b++) {
        uint8_t k[16];
        aw_encrypt(w, counter, k, states);
        keystream.insert(keystream.end(), k, k + 16);
        for (int i = 15; i >= 0 && ++counter[i] == 0; i--) {
        }
    }
    for (uint32_t i = 0; i < aw_max_ctr_len; i++)
        m.ctr_ct[i] = aw_plain[i] ^ keystream[i];
    memcpy(m.ctr_keystream, keystream.data(), sizeof m.ctr_keystream);

    // CFB and OFB from aw_iv.
    uint8_t fb[16];
    memcpy(fb, aw_iv, 16);
    for (uint32_t b = 0; b < aw_max_blocks; b++) {
        uint8_t k[16];
        aw_encrypt(w, fb, k, states);
        keystream.insert(keystream.end(), k, k + 16);
        for (int i = 0; i < 16; i++)
            fb[i] = m.cfb_ct[16 * b + i] = uint8_t(aw_plain[16 * b + i] ^ k[i]);
    }
    memcpy(fb, aw_iv, 16);
    for (uint32_t b = 0; b < aw_max_blocks; b++) {
        aw_encrypt(w, fb, m.ofb_keystream + 16 * b, states);
        memcpy(fb, m.ofb_keystream + 16 * b, 16);
        keystream.insert(keystream.end(), fb, fb + 16);
    }

    // CCM's counter (bytes 12-15) from aw_iv, its MAC from zero.
    uint8_t c[16], mac[16] = {0};
    memcpy(c, aw_iv, 16);
    for (uint32_t b = 0; b < aw_max_blocks; b++) {
        uint8_t k[16], x[16];
        aw_encrypt(w, c, k, states);
        keystream.insert(keystream.end(), k, k + 16);
        for (int i = 15; i >= 12 && ++c[i] == 0; i--) {
        }
        for (int i = 0; i < 16; i++) {
            m.ccm_ct[16 * b + i] = uint8_t(aw_plain[16 * b + i] ^ k[i]);
            x[i] = mac[i] ^ aw_plain[16 * b + i];
        }
        aw_encrypt(w, x, mac, states);
        memcpy(m.ccm_mac[b], mac, 16);
    }

    // The one-shot CCM's keystream (RFC 3610: A_i = L-1 || nonce || i, L = 3
    // with the 96-bit nonce), A_0's block, which masks the tag, among it.
    uint8_t a[16] = {2};
    memcpy(a + 1, aw_nonce, 12);
    for (uint32_t i = 0; i <= (aw_gcm_len + 15) / 16; i++) {
        a[13] = uint8_t(i >> 16);
        a[14] = uint8_t(i >> 8);
        a[15] = uint8_t(i);
        uint8_t k[16];
        aw_encrypt(w, a, k, states);
        keystream.insert(keystream.end(), k, k + 16);
    }

    // GCM: H, its 48 powers, E(J0), the keystream and every GHASH value.
    uint8_t zero[16] = {0}, hb[16];
    aw_encrypt(w, zero, hb, states);
    const aw_elem h = aw_load(hb);
    aw_elem p = h;
    for (int i = 0; i < 48; i++) {
        m.add_elem(p, "power " + std::to_string(i + 1) + " of H");
        p = aw_gmul(p, h);
    }
    uint8_t j[16] = {0};
    memcpy(j, aw_nonce, 12);
    j[15] = 1;
    uint8_t mask[16];
    aw_encrypt(w, j, mask, states);
    keystream.insert(keystream.end(), mask, mask + 16);
    for (uint32_t b = 0; b < (aw_gcm_len + 15) / 16; b++) {
        for (int i = 15; i >= 12 && ++j[i] == 0; i--) {
        }
        uint8_t k[16];
        aw_encrypt(w, j, k, states);
        for (uint32_t i = 0; i < 16 && 16 * b + i < aw_gcm_len; i++)
            m.sealed[16 * b + i] = aw_plain[16 * b + i] ^ k[i];
        keystream.insert(keystream.end(), k, k + 16);
    }
    aw_elem y = {0, 0};
    auto absorb = [&](const uint8_t* data, uint32_t len) {
        for (uint32_t i = 0; i < len; i += 16) {
            uint8_t blk[16] = {0};
            memcpy(blk, data + i, len - i < 16 ? len - i : 16);
            const aw_elem x = aw_load(blk);
            y = aw_gmul({y.hi ^ x.hi, y.lo ^ x.lo}, h);
            m.add_elem(y, "GHASH value");
        }
    };
    absorb(aw_aad, aw_aad_len);
    absorb(m.sealed, aw_gcm_len);
    uint8_t lengths[16] = {0};
    for (int i = 0; i < 8; i++) {
        lengths[7 - i] = uint8_t(uint64_t(aw_aad_len) * 8 >> (8 * i));
        lengths[15 - i] = uint8_t(uint64_t(aw_gcm_len) * 8 >> (8 * i));
    }
    absorb(lengths, 16);
    for (int i = 0; i < 16; i++)
        m.sealed[aw_gcm_len + i] = uint8_t((i < 8 ? y.hi >> (56 - 8 * i) : y.lo >> (56 - 8 * (i - 8))) ^ mask[i]);

    // GHASH alone over aw_plain.
    y = {0, 0};
    absorb(aw_plain, 16 * aw_ghash_blocks);
    m.ghash_y = y;

    m.add(keystream.data(), keystream.size(), 4, "keystream word");
    m.add(states.data(), states.size(), 4, "round state word");
    return m;
}

// ---- The calls ----------------------------------------------------------------

[[gnu::noinline]] void aw_plant()
{
    volatile uint32_t area[1024];
    area[0] = __builtin_bswap32(aw_control);
    asm volatile("" : : "r"(area) : "memory");
}

void aw_call()
{
    switch (aw_current) {
    case AW_KEY128:
        aes128_set_encrypt_key(&aw_scratch, aw_key);
        break;
    case AW_KEY128_DECRYPT:
        aes128_set_decrypt_key(&aw_scratch, aw_key);
        break;
    case AW_KEY256:
        aes256_set_encrypt_key(&aw_scratch, aw_key256);
        break;
    case AW_ECB_ENCRYPT:
        aes_encrypt_blocks(&aw_ks, aw_plain, aw_out, aw_blocks);
        break;
    case AW_ECB_DECRYPT:
        aes_decrypt_blocks(&aw_dks, aw_ecb_ct, aw_out, aw_blocks);
        break;
    case AW_CTR:
        aes_ctr_crypt(&aw_ctr, aw_plain, aw_out, aw_blocks * 16 + 5);
        break;
    case AW_CBC_ENCRYPT:
        aes_cbc_encrypt_blocks(&aw_ks, aw_chain, aw_plain, aw_out, aw_blocks);
        break;
    case AW_CBC_DECRYPT:
        aes_cbc_decrypt_blocks(&aw_dks, aw_chain, aw_cbc_ct, aw_out, aw_blocks);
        break;
    case AW_BLOCK_ENCRYPT:
        aes_encrypt_block(&aw_ks, aw_plain, aw_out);
        break;
    case AW_BLOCK_DECRYPT:
        aes_decrypt_block(&aw_dks, aw_ecb_ct, aw_out);
        break;
    case AW_ECB_ENCRYPT_XOR:
        aes_encrypt_xor_blocks(&aw_ks, aw_plain, aw_plain + 16, aw_out, aw_blocks);
        break;
    case AW_ECB_DECRYPT_XOR:
        aes_decrypt_xor_blocks(&aw_dks, aw_ecb_ct, aw_plain + 16, aw_out, aw_blocks);
        break;
    case AW_CBC_MAC:
        aes_cbc_mac_blocks(&aw_ks, aw_chain, aw_plain, aw_blocks);
        break;
    case AW_CFB:
        aes_cfb_encrypt_blocks(&aw_ks, aw_chain, aw_plain, aw_out, aw_blocks);
        break;
    case AW_OFB:
        aes_ofb_xor_blocks(&aw_ks, aw_chain, aw_plain, aw_out, aw_blocks);
        break;
    case AW_OFB_KEYSTREAM:
        aes_ofb_keystream_blocks(&aw_ofb, aw_out, aw_blocks);
        break;
    case AW_CTR_BLOCKS:
        aes_ctr_xor_blocks(&aw_ks, &aw_counter, aw_plain, aw_out, aw_blocks);
        break;
    case AW_CTR_KEYSTREAM:
        aes_ctr_ctx_keystream_blocks(&aw_ctr, aw_out, aw_blocks);
        break;
    case AW_CCM_ENCRYPT:
        aes_ccm_encrypt_blocks(&aw_ks, aw_mac, aw_ccm_counter, aw_plain, aw_out, aw_blocks);
        break;
    case AW_CCM_DECRYPT:
        aes_ccm_decrypt_blocks(&aw_ks, aw_mac, aw_ccm_counter, aw_ccm_ct, aw_out, aw_blocks);
        break;
    case AW_CFB_STREAM:
        aes_cfb_encrypt(&aw_cfb, aw_plain, aw_out, aw_blocks * 16 + 5);
        break;
    case AW_OFB_STREAM:
        aes_ofb_crypt(&aw_ofb, aw_plain, aw_out, aw_blocks * 16 + 5);
        break;
    case AW_CBC_BLOCK_DECRYPT:
        aes_cbc_decrypt_block(&aw_cbc, aw_cbc_ct, aw_out);
        break;
    case AW_GCM_KEY:
        aes128_gcm_set_key(&aw_gcm, aw_key);
        break;
    case AW_GCM_SEAL:
        aes_gcm_96_128_seal_ctx(&aw_gcm, aw_nonce, aw_aad, aw_aad_len, aw_plain, aw_gcm_len, aw_out);
        break;
    case AW_GCM_OPEN:
        aw_opened = aes_gcm_96_128_open_ctx(&aw_gcm, aw_nonce, aw_aad, aw_aad_len, aw_sealed,
                                            aw_gcm_len + 16, aw_out);
        break;
    case AW_GHASH_KEY:
        ghash_init_key(&aw_hkey, aw_out);
        break;
    case AW_GHASH_UPDATE:
        ghash_update_blocks(&aw_hstate, aw_plain, aw_ghash_blocks);
        break;
    case AW_CCM_SEAL:
        aw_opened = aes_ccm_96_128_seal_ctx(&aw_ks, aw_nonce, aw_aad, aw_aad_len, aw_plain, aw_gcm_len, aw_out);
        break;
    case AW_CCM_OPEN:
        aw_opened = aes_ccm_96_128_open_ctx(&aw_ks, aw_nonce, aw_aad, aw_aad_len, aw_sealed,
                                            aw_gcm_len + 16, aw_out);
        break;
    case AW_POLY1305_SEAL:
        aw_opened = aes_poly1305_etm_seal_ctx(&aw_ks, aw_nonce, aw_aad, aw_aad_len, aw_plain, aw_gcm_len, aw_out);
        break;
    case AW_CWC_SEAL:
        aw_opened = aes_cwc_seal_ctx(&aw_cwc, aw_nonce, aw_aad, aw_aad_len, aw_plain, aw_gcm_len, aw_out);
        break;
    }
    aw_plant();
}

// The state a call starts from.
void aw_prepare(const aw_model& m)
{
    aes128_set_encrypt_key(&aw_ks, aw_key);
    aes128_set_decrypt_key(&aw_dks, aw_key);
    aes128_gcm_set_key(&aw_gcm, aw_key);
    aes128_cwc_set_key(&aw_cwc, aw_key);
    aes128_ctr_128_init(&aw_ctr, aw_key, aw_iv);
    aes128_ofb_init(&aw_ofb, aw_key, aw_iv);
    aes128_cfb_init(&aw_cfb, aw_key, aw_iv);
    aes128_cbc_init_decrypt(&aw_cbc, aw_key, aw_iv);
    memcpy(aw_chain, aw_iv, 16);
    memcpy(aw_counter.high, aw_iv, 8);
    aw_counter.low = 0;
    for (int i = 8; i < 16; i++)
        aw_counter.low = aw_counter.low << 8 | aw_iv[i];
    memcpy(aw_ccm_counter, aw_iv, 16);
    memset(aw_mac, 0, 16);
    memcpy(aw_ccm_ct, m.ccm_ct, sizeof aw_ccm_ct);
    memcpy(aw_ecb_ct, m.ecb_ct, sizeof aw_ecb_ct);
    memcpy(aw_cbc_ct, m.cbc_ct, sizeof aw_cbc_ct);
    memcpy(aw_sealed, m.sealed, sizeof aw_sealed);
    if (aw_current == AW_CCM_OPEN &&
        !aes_ccm_96_128_seal_ctx(&aw_ks, aw_nonce, aw_aad, aw_aad_len, aw_plain, aw_gcm_len, aw_sealed))
        ADD_FAILURE() << "CCM refused to seal";
    // H for the GHASH rows, from the model's GCM table.
    for (int i = 0; i < 8; i++) {
        aw_out[i] = uint8_t(aw_gcm.ghash.powers[0][0] >> (56 - 8 * i));
        aw_out[8 + i] = uint8_t(aw_gcm.ghash.powers[0][1] >> (56 - 8 * i));
    }
    ghash_init_key(&aw_hkey, aw_out);
    ghash_start(&aw_hstate, &aw_hkey);
    aw_opened = false;
}

// What the call computed matches the model: the needles are the call's.
void aw_check_output(const aw_model& m, aw_op op)
{
    switch (op) {
    case AW_ECB_ENCRYPT:
        EXPECT_EQ(memcmp(aw_out, m.ecb_ct, aw_blocks * 16), 0) << "the model disagrees";
        break;
    case AW_ECB_DECRYPT:
    case AW_CBC_DECRYPT:
        EXPECT_EQ(memcmp(aw_out, aw_plain, aw_blocks * 16), 0) << "the model disagrees";
        break;
    case AW_CTR:
        EXPECT_EQ(memcmp(aw_out, m.ctr_ct, aw_blocks * 16 + 5), 0) << "the model disagrees";
        break;
    case AW_CBC_ENCRYPT:
        EXPECT_EQ(memcmp(aw_out, m.cbc_ct, aw_blocks * 16), 0) << "the model disagrees";
        break;
    case AW_BLOCK_ENCRYPT:
        EXPECT_EQ(memcmp(aw_out, m.ecb_ct, 16), 0) << "the model disagrees";
        break;
    case AW_BLOCK_DECRYPT:
        EXPECT_EQ(memcmp(aw_out, aw_plain, 16), 0) << "the model disagrees";
        break;
    case AW_ECB_ENCRYPT_XOR:
    case AW_ECB_DECRYPT_XOR:
        for (uint32_t i = 0; i < aw_blocks * 16; i++)
            ASSERT_EQ(aw_out[i], (op == AW_ECB_ENCRYPT_XOR ? m.ecb_ct[i] : aw_plain[i]) ^ aw_plain[16 + i])
                << "the model disagrees at byte " << i;
        break;
    case AW_CBC_MAC:
        EXPECT_EQ(memcmp(aw_chain, m.cbc_ct + 16 * (aw_blocks - 1), 16), 0) << "the model disagrees";
        break;
    case AW_CFB:
        EXPECT_EQ(memcmp(aw_out, m.cfb_ct, aw_blocks * 16), 0) << "the model disagrees";
        break;
    case AW_OFB:
        for (uint32_t i = 0; i < aw_blocks * 16; i++)
            ASSERT_EQ(aw_out[i], m.ofb_keystream[i] ^ aw_plain[i]) << "the model disagrees at byte " << i;
        break;
    case AW_OFB_KEYSTREAM:
        EXPECT_EQ(memcmp(aw_out, m.ofb_keystream, aw_blocks * 16), 0) << "the model disagrees";
        break;
    case AW_CTR_BLOCKS:
        EXPECT_EQ(memcmp(aw_out, m.ctr_ct, aw_blocks * 16), 0) << "the model disagrees";
        break;
    case AW_CTR_KEYSTREAM:
        EXPECT_EQ(memcmp(aw_out, m.ctr_keystream, aw_blocks * 16), 0) << "the model disagrees";
        break;
    case AW_CCM_ENCRYPT:
    case AW_CCM_DECRYPT:
        EXPECT_EQ(memcmp(aw_out, op == AW_CCM_ENCRYPT ? m.ccm_ct : aw_plain, aw_blocks * 16), 0)
            << "the model disagrees";
        EXPECT_EQ(memcmp(aw_mac, m.ccm_mac[aw_blocks - 1], 16), 0) << "the model's MAC disagrees";
        break;
    case AW_CFB_STREAM:
        EXPECT_EQ(memcmp(aw_out, m.cfb_ct, aw_blocks * 16 + 5), 0) << "the model disagrees";
        break;
    case AW_OFB_STREAM:
        for (uint32_t i = 0; i < aw_blocks * 16 + 5; i++)
            ASSERT_EQ(aw_out[i], m.ofb_keystream[i] ^ aw_plain[i]) << "the model disagrees at byte " << i;
        break;
    case AW_CBC_BLOCK_DECRYPT:
        EXPECT_EQ(memcmp(aw_out, aw_plain, 16), 0) << "the model disagrees";
        break;
    case AW_GCM_SEAL:
        EXPECT_EQ(memcmp(aw_out, m.sealed, sizeof m.sealed), 0) << "the model disagrees";
        break;
    case AW_GCM_OPEN:
        EXPECT_TRUE(aw_opened) << "the model's tag does not open";
        break;
    case AW_CCM_SEAL: {
        // Opened again: the round trip and the tag (the CCM vectors check the text itself).
        uint8_t back[aw_gcm_len];
        EXPECT_TRUE(aw_opened) << "CCM refused to seal";
        EXPECT_TRUE(aes_ccm_96_128_open_ctx(&aw_ks, aw_nonce, aw_aad, aw_aad_len, aw_out, aw_gcm_len + 16, back));
        EXPECT_EQ(memcmp(back, aw_plain, aw_gcm_len), 0);
        break;
    }
    case AW_CCM_OPEN:
        EXPECT_TRUE(aw_opened) << "the sealed text does not open";
        EXPECT_EQ(memcmp(aw_out, aw_plain, aw_gcm_len), 0);
        break;
    case AW_POLY1305_SEAL: {
        uint8_t back[aw_gcm_len];
        EXPECT_TRUE(aw_opened) << "AES-Poly1305 refused to seal";
        EXPECT_TRUE(aes_poly1305_etm_open_ctx(&aw_ks, aw_nonce, aw_aad, aw_aad_len, aw_out, aw_gcm_len + 16, back));
        EXPECT_EQ(memcmp(back, aw_plain, aw_gcm_len), 0);
        break;
    }
    case AW_CWC_SEAL: {
        uint8_t back[aw_gcm_len];
        EXPECT_TRUE(aw_opened) << "CWC refused to seal";
        EXPECT_TRUE(aes_cwc_open_ctx(&aw_cwc, aw_nonce, aw_aad, aw_aad_len, aw_out, aw_gcm_len + 16, back));
        EXPECT_EQ(memcmp(back, aw_plain, aw_gcm_len), 0);
        break;
    }
    case AW_GHASH_UPDATE:
        EXPECT_EQ(aw_hstate.accumulator[0], m.ghash_y.hi) << "the model disagrees";
        EXPECT_EQ(aw_hstate.accumulator[1], m.ghash_y.lo) << "the model disagrees";
        break;
    default:
        break;
    }
}

// One call alone below a cleared stack; every needle found but the control
// fails.
const aw_model& aw_the_model()
{
    static const aw_model m = [] {
        for (size_t i = 0; i < sizeof aw_plain; i++)
            aw_plain[i] = uint8_t(i * 29 + 11);
        for (size_t i = 0; i < sizeof aw_aad; i++)
            aw_aad[i] = uint8_t(i * 7 + 3);
        return aw_build_model();
    }();
    return m;
}

void aw_search(aw_op op)
{
    const aw_model& m = aw_the_model();
    std::vector<tarn_test::stack_word> needles = m.needles;
    const size_t control = needles.size();
    needles.push_back({aw_control, 4});
    const tarn_test::word_lookup lookup(needles);

    aw_current = op;
    aw_prepare(m);
    tarn_test::run_below(aw_call);
    aw_prepare(m);
    tarn_test::clear_stack();
    tarn_test::run_below(aw_call);
    const std::vector<tarn_test::word_hit> hits = tarn_test::stack_word_hits(lookup);
    const tarn_test::hit_report r = tarn_test::report_hits(hits, control, [&](size_t k) { return m.what[k]; });
    EXPECT_EQ(r.count, 0u) << aw_op_names[op] << ": words left in the dead stack:" << r.text;
    EXPECT_TRUE(r.control_found) << aw_op_names[op] << ": the planted word was not found";
    aw_check_output(m, op);
}

// The needles found in the registers after the call, and the control word
// planted in the registers by a call of its own.
void aw_search_registers(aw_op op)
{
    const aw_model& m = aw_the_model();
    std::vector<tarn_test::stack_word> needles = m.needles;
    const size_t control = needles.size();
    needles.push_back({aw_control, 4});
    const tarn_test::word_lookup lookup(needles);
    aw_current = op;
    aw_prepare(m);
    const tarn_test::hit_report r = tarn_test::report_register_hits(
        tarn_test::register_hits_after(aw_call, lookup), control, [&](size_t k) { return m.what[k]; });
    EXPECT_EQ(r.count, 0u) << aw_op_names[op] << ": words left in the vector registers:" << r.text;
    EXPECT_TRUE(tarn_test::register_control_found(aw_control, 4, lookup))
        << aw_op_names[op] << ": the word planted in the registers was not found";
    aw_check_output(m, op);
}

// ---- The rows -------------------------------------------------------------------

struct aw_row {
    const tarn_test::aes_tier_case* aes;      // null for the GHASH rows
    const tarn_test::ghash_tier_case* ghash;  // null for the AES rows without GCM
    aw_op op;
    uint32_t blocks;  // of the block-list calls
    std::string name() const
    {
        std::string n = aes ? aes->name() : ghash->name();
        if (aes && ghash)
            n += std::string("_") + ghash->name();
        n += std::string("_") + aw_op_names[op];
        return blocks == aw_short_blocks ? n : n + "_" + std::to_string(blocks);
    }
    bool runnable() const { return (!aes || aes->runnable()) && (!ghash || ghash->runnable()); }
};

// GCM on each AES tier with the GHASH tier it runs with on the processors
// that choose it; the block-list calls at both counts.
const std::vector<aw_row>& aw_rows()
{
    static const std::vector<aw_row> rows = [] {
        const auto& a = tarn_test::aes_tiers();
        const auto& g = tarn_test::ghash_tiers();
        const size_t ghash_of[] = {0, 1, 1, 2, 3, 4, 4, 4};
        std::vector<aw_row> v;
        for (size_t i = 0; i < a.size(); i++)
            for (int op = AW_KEY128; op <= AW_GCM_OPEN; op++) {
                const aw_row r = {&a[i], op >= AW_GCM_KEY ? &g[ghash_of[i < 8 ? i : 7]] : nullptr, aw_op(op),
                                  aw_short_blocks};
                v.push_back(r);
                const bool counted = op >= AW_ECB_ENCRYPT && op <= AW_CCM_DECRYPT && op != AW_BLOCK_ENCRYPT &&
                                     op != AW_BLOCK_DECRYPT;
                if (counted)
                    v.push_back({r.aes, r.ghash, r.op, aw_max_blocks});
            }
        for (const auto& t : g)
            for (aw_op op : {AW_GHASH_KEY, AW_GHASH_UPDATE})
                v.push_back({nullptr, &t, op, aw_short_blocks});
        return v;
    }();
    return rows;
}

}  // namespace

TARN_TEST_EACH_TIER(AesWipe, LeavesNoKeyDerivedWordOnTheStack, aw_rows(), r)
{
    if (tarn_test::asan_build)
        GTEST_SKIP() << "AddressSanitizer moves locals off the stack";
    ASSERT_EQ(tarn_test::aes_tiers().size(), 8u) << "the GHASH pairing names eight AES tiers";
    tarn_test::force_aes aes(r.aes ? r.aes->tier : &aes_tier_generic);
    tarn_test::force_ghash ghash(r.ghash ? r.ghash->tier : &ghash_tier_generic);
    aw_blocks = r.blocks;
    aw_search(r.op);
}

// The slots as the dispatch chooses them for this processor (or the class
// the test run takes).
TEST(AesWipe, DispatchedCallsLeaveNoKeyDerivedWordOnTheStack)
{
    if (tarn_test::asan_build)
        GTEST_SKIP() << "AddressSanitizer moves locals off the stack";
    aw_blocks = aw_short_blocks;
    for (aw_op op : {AW_KEY128, AW_CTR, AW_CBC_DECRYPT, AW_GCM_SEAL, AW_GCM_OPEN})
        aw_search(op);
}

TARN_TEST_EACH_TIER(AesWipe, LeavesNoKeyDerivedWordInTheVectorRegisters, aw_rows(), r)
{
    tarn_test::force_aes aes(r.aes ? r.aes->tier : &aes_tier_generic);
    tarn_test::force_ghash ghash(r.ghash ? r.ghash->tier : &ghash_tier_generic);
    aw_blocks = r.blocks;
    aw_search_registers(r.op);
}

TEST(AesWipe, DispatchedCallsLeaveNoKeyDerivedWordInTheVectorRegisters)
{
    aw_blocks = aw_short_blocks;
    for (aw_op op : {AW_KEY128, AW_CTR, AW_CBC_DECRYPT, AW_GCM_SEAL, AW_GCM_OPEN, AW_CCM_SEAL, AW_CCM_OPEN,
                     AW_POLY1305_SEAL, AW_CWC_SEAL})
        aw_search_registers(op);
}
