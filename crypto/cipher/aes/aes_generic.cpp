// Portable AES: two blocks fixsliced in eight 32-bit words, no table lookups
// and no secret-dependent branch. ShiftRows is never applied inside the
// rounds: MixColumns comes in four variants (round number mod 4), the round
// keys are pre-rotated to match, and the final round restores byte order.
#include "crypto/cipher/aes/aes_sbox_circuit_internal.h"
#include "crypto/cipher/aes/internal.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/bytes.h"

#include <string.h>

namespace {

inline void swap_bits(uint32_t& x, uint32_t& y, uint32_t m, int s)
{
    uint32_t a = x, b = y;
    x = (a & m) | ((b & m) << s);
    y = ((a >> s) & m) | (b & ~m);
}

// The rotations of MixColumns variant v: R1 moves every byte one row up and v
// columns; R2 two rows up and 2v columns.
template <int V>
inline uint32_t r1(uint32_t x)
{
    if constexpr (V == 0)
        return rotr32(x, 8);
    else if constexpr (V == 1)
        return (rotr32(x, 10) & 0x3F3F3F3Fu) | (rotr32(x, 2) & 0xC0C0C0C0u);
    else if constexpr (V == 2)
        return (rotr32(x, 12) & 0x0F0F0F0Fu) | (rotr32(x, 4) & 0xF0F0F0F0u);
    else
        return (rotr32(x, 14) & 0x03030303u) | (rotr32(x, 6) & 0xFCFCFCFCu);
}

template <int V>
inline uint32_t r2(uint32_t x)
{
    if constexpr (V == 0 || V == 2)
        return rotr32(x, 16);
    else
        return (rotr32(x, 20) & 0x0F0F0F0Fu) | (rotr32(x, 12) & 0xF0F0F0F0u);
}

template <int V>
void mix_columns(uint32_t q[8])
{
    uint32_t b[8], c[8];
    for (int k = 0; k < 8; k++) {
        b[k] = r1<V>(q[k]);
        c[k] = q[k] ^ b[k];
    }
    q[0] = b[0] ^ c[7] ^ r2<V>(c[0]);
    q[1] = b[1] ^ c[0] ^ c[7] ^ r2<V>(c[1]);
    q[2] = b[2] ^ c[1] ^ r2<V>(c[2]);
    q[3] = b[3] ^ c[2] ^ c[7] ^ r2<V>(c[3]);
    q[4] = b[4] ^ c[3] ^ c[7] ^ r2<V>(c[4]);
    q[5] = b[5] ^ c[4] ^ r2<V>(c[5]);
    q[6] = b[6] ^ c[5] ^ r2<V>(c[6]);
    q[7] = b[7] ^ c[6] ^ r2<V>(c[7]);
}

// InvMixColumns = MixColumns after multiplying each column by 4x^2 + 5:
// u = s XOR 4 (s XOR s two rows on), the multiplication by 4 in bit planes.
template <int V>
void inv_mix_columns(uint32_t q[8])
{
    uint32_t d[8];
    for (int k = 0; k < 8; k++)
        d[k] = q[k] ^ r2<V>(q[k]);
    q[0] ^= d[6];
    q[1] ^= d[6] ^ d[7];
    q[2] ^= d[0] ^ d[7];
    q[3] ^= d[1] ^ d[6];
    q[4] ^= d[2] ^ d[6] ^ d[7];
    q[5] ^= d[3] ^ d[7];
    q[6] ^= d[4];
    q[7] ^= d[5];
    mix_columns<V>(q);
}

void mix_columns_variant(uint32_t q[8], uint32_t v)
{
    switch (v & 3) {  // the round number: public
    case 0: mix_columns<0>(q); break;
    case 1: mix_columns<1>(q); break;
    case 2: mix_columns<2>(q); break;
    default: mix_columns<3>(q); break;
    }
}

void inv_mix_columns_variant(uint32_t q[8], uint32_t v)
{
    switch (v & 3) {
    case 0: inv_mix_columns<0>(q); break;
    case 1: inv_mix_columns<1>(q); break;
    case 2: inv_mix_columns<2>(q); break;
    default: inv_mix_columns<3>(q); break;
    }
}

// ShiftRows twice: rows 1 and 3 move two columns, which swaps the nibbles of
// bytes 1 and 3 of every word.
inline uint32_t shift_rows_twice(uint32_t x)
{
    return (x & 0x00FF00FFu) | ((x << 4) & 0xF000F000u) | ((x >> 4) & 0x0F000F00u);
}

// InvShiftRows applied t times: byte r rotated left by 2rt bits in the byte.
uint32_t inv_shift_rows_times(uint32_t x, uint32_t t)
{
    uint32_t out = x & 0xFFu;
    for (uint32_t r = 1; r < 4; r++) {
        uint32_t b = (x >> (8 * r)) & 0xFFu;
        uint32_t s = (2 * r * t) & 7;
        if (s)
            b = ((b << s) | (b >> (8 - s))) & 0xFFu;
        out |= b << (8 * r);
    }
    return out;
}

// Round key i: eight words, stored little-endian.
const uint8_t* round_key(const aes_key_schedule* ks, uint32_t i)
{
    return ks->round_keys + 32 * i;
}

inline void add_round_key(uint32_t q[8], const uint8_t* rk)
{
    for (int k = 0; k < 8; k++)
        q[k] ^= load_le32(rk + 4 * k);
}

// Lane A from a (and lane B from b, or zero) into the transposed state.
void load_blocks(uint32_t q[8], const uint8_t* a, const uint8_t* b)
{
    for (int j = 0; j < 4; j++) {
        q[2 * j] = load_le32(a + 4 * j);
        q[2 * j + 1] = b ? load_le32(b + 4 * j) : 0;
    }
    aes_bitslice_transpose_generic(q);
}

// Transposes back and stores lane A to a (and lane B to b when given).
void store_blocks(uint32_t q[8], uint8_t* a, uint8_t* b)
{
    aes_bitslice_transpose_generic(q);
    for (int j = 0; j < 4; j++) {
        store_le32(a + 4 * j, q[2 * j]);
        if (b)
            store_le32(b + 4 * j, q[2 * j + 1]);
    }
}

void xor_block(uint8_t* out, const uint8_t* a, const uint8_t* b)
{
    for (int i = 0; i < 16; i++)
        out[i] = a[i] ^ b[i];
}

// FIPS 197 KeyExpansion into 4(Nr+1) little-endian words, then each round key
// transposed with both lanes carrying it and pre-rotated for its round.
void set_key(aes_key_schedule* ks, const uint8_t* key, uint32_t nk)
{
    uint32_t nr = nk + 6;
    uint32_t w[60];
    aes_expand_key_words(w, key, nk, aes_subword_generic);
    memset(ks->round_keys, 0, sizeof ks->round_keys);
    for (uint32_t j = 0; j <= nr; j++) {
        uint32_t q[8];
        for (int c = 0; c < 4; c++)
            q[2 * c] = q[2 * c + 1] = w[4 * j + c];
        aes_bitslice_transpose_generic(q);
        if (j != 0 && j != nr)
            for (int k = 0; k < 8; k++)
                q[k] = inv_shift_rows_times(q[k], j & 3);
        for (int k = 0; k < 8; k++)
            store_le32(ks->round_keys + 32 * j + 4 * k, q[k]);
        mem_wipe(q, sizeof q);
    }
    ks->rounds = nr;
    mem_wipe(w, sizeof w);
    aes_scrub_stack();  // the S-box circuit's spills
}

void ctr_blocks(const aes_key_schedule* ks, aes_counter_block* counter, const uint8_t* in,
                uint8_t* out, uint32_t n)
{
    uint8_t ctr[32], ks_bytes[32];
    while (n > 0) {
        uint32_t take = n >= 2 ? 2 : 1;
        for (uint32_t i = 0; i < take; i++) {
            memcpy(ctr + 16 * i, counter->high, 8);
            store_be64(ctr + 16 * i + 8, counter->low);
            aes_ctr_increment(counter);
        }
        uint32_t q[8];
        load_blocks(q, ctr, take == 2 ? ctr + 16 : nullptr);
        aes_encrypt_rounds_generic(ks, q);
        store_blocks(q, ks_bytes, take == 2 ? ks_bytes + 16 : nullptr);
        mem_wipe(q, sizeof q);
        for (uint32_t i = 0; i < 16 * take; i++)
            out[i] = in ? in[i] ^ ks_bytes[i] : ks_bytes[i];
        if (in)
            in += 16 * take;
        out += 16 * take;
        n -= take;
    }
    mem_wipe(ks_bytes, sizeof ks_bytes);
    aes_scrub_stack();
}

// E or D over n blocks, two per pass, x XORed into out afterwards when given.
template <bool Decrypt>
void ecb_blocks(const aes_key_schedule* ks, const uint8_t* in, const uint8_t* x, uint8_t* out,
                uint32_t n)
{
    uint32_t q[8];
    while (n > 0) {
        uint32_t take = n >= 2 ? 2 : 1;
        bool two = take == 2;
        load_blocks(q, in, two ? in + 16 : nullptr);
        if constexpr (Decrypt)
            aes_decrypt_rounds_generic(ks, q);
        else
            aes_encrypt_rounds_generic(ks, q);
        store_blocks(q, out, two ? out + 16 : nullptr);
        if (x) {
            xor_block(out, out, x);
            if (two)
                xor_block(out + 16, out + 16, x + 16);
            x += 16 * take;
        }
        in += 16 * take;
        out += 16 * take;
        n -= take;
    }
    mem_wipe(q, sizeof q);
    aes_scrub_stack();
}

}  // namespace

void aes_bitslice_transpose_generic(uint32_t q[8]) noexcept
{
    swap_bits(q[0], q[1], 0x55555555u, 1);
    swap_bits(q[2], q[3], 0x55555555u, 1);
    swap_bits(q[4], q[5], 0x55555555u, 1);
    swap_bits(q[6], q[7], 0x55555555u, 1);
    swap_bits(q[0], q[2], 0x33333333u, 2);
    swap_bits(q[1], q[3], 0x33333333u, 2);
    swap_bits(q[4], q[6], 0x33333333u, 2);
    swap_bits(q[5], q[7], 0x33333333u, 2);
    swap_bits(q[0], q[4], 0x0F0F0F0Fu, 4);
    swap_bits(q[1], q[5], 0x0F0F0F0Fu, 4);
    swap_bits(q[2], q[6], 0x0F0F0F0Fu, 4);
    swap_bits(q[3], q[7], 0x0F0F0F0Fu, 4);
}

// The Boyar-Peralta circuit: 32 AND, 83 XOR/XNOR. Input x0 is the most
// significant bit plane (q7); the complemented outputs add the constant 0x63.
void aes_sbox_generic(uint32_t q[8]) noexcept
{
    aes_sbox_circuit<true>(q);
}

namespace {

// The inverse affine map of the S-box (x -> A^-1(x XOR 0x63)) in bit planes.
void inv_affine(uint32_t q[8])
{
    q[0] = ~q[0];
    q[1] = ~q[1];
    q[5] = ~q[5];
    q[6] = ~q[6];
    aes_inv_linear(q);
}

}  // namespace

// InvSubBytes(y) = A^-1(S(A^-1(y XOR 63)) XOR 63): the forward circuit's
// inversion in GF(2^8) between two inverse affine layers.
void aes_inv_sbox_generic(uint32_t q[8]) noexcept
{
    inv_affine(q);
    aes_sbox_generic(q);
    inv_affine(q);
}

void aes_encrypt_rounds_generic(const aes_key_schedule* ks, uint32_t q[8]) noexcept
{
    uint32_t nr = ks->rounds;
    add_round_key(q, round_key(ks, 0));
    for (uint32_t i = 1; i < nr; i++) {
        aes_sbox_generic(q);
        mix_columns_variant(q, i);
        add_round_key(q, round_key(ks, i));
    }
    aes_sbox_generic(q);
    if (nr % 4 != 0)
        for (int k = 0; k < 8; k++)
            q[k] = shift_rows_twice(q[k]);
    add_round_key(q, round_key(ks, nr));
}

void aes_decrypt_rounds_generic(const aes_key_schedule* ks, uint32_t q[8]) noexcept
{
    uint32_t nr = ks->rounds;
    add_round_key(q, round_key(ks, nr));
    if (nr % 4 != 0)
        for (int k = 0; k < 8; k++)
            q[k] = shift_rows_twice(q[k]);
    aes_inv_sbox_generic(q);
    for (uint32_t i = nr - 1; i > 0; i--) {
        add_round_key(q, round_key(ks, i));
        inv_mix_columns_variant(q, i);
        aes_inv_sbox_generic(q);
    }
    add_round_key(q, round_key(ks, 0));
}

uint32_t aes_subword_generic(uint32_t w) noexcept
{
    uint32_t q[8] = {w, 0, 0, 0, 0, 0, 0, 0};
    aes_bitslice_transpose_generic(q);
    aes_sbox_generic(q);
    aes_bitslice_transpose_generic(q);
    uint32_t r = q[0];
    mem_wipe(q, sizeof q);
    return r;
}

// The slot functions clear every register the host has, once a call: the
// compiler may copy round keys, states and keystream through the C
// library's string functions (a sanitizer build does for every copy), whose
// forms follow the host. Within a call the serial modes take their blocks
// from ecb_blocks, which clears nothing.

void aes128_set_key_generic(aes_key_schedule* ks, const uint8_t key[16]) noexcept
{
    registers_wiped_on_return wiped;
    set_key(ks, key, 4);
}
void aes192_set_key_generic(aes_key_schedule* ks, const uint8_t key[24]) noexcept
{
    registers_wiped_on_return wiped;
    set_key(ks, key, 6);
}
void aes256_set_key_generic(aes_key_schedule* ks, const uint8_t key[32]) noexcept
{
    registers_wiped_on_return wiped;
    set_key(ks, key, 8);
}

void aes_wipe_key_generic(aes_key_schedule* ks) noexcept
{
    mem_wipe(ks->round_keys, sizeof ks->round_keys);
}

void aes_encrypt_block_generic(const aes_key_schedule* ks, const uint8_t in[16],
                               uint8_t out[16]) noexcept
{
    registers_wiped_on_return wiped;
    ecb_blocks<false>(ks, in, nullptr, out, 1);
}

void aes_decrypt_block_generic(const aes_key_schedule* ks, const uint8_t in[16],
                               uint8_t out[16]) noexcept
{
    registers_wiped_on_return wiped;
    ecb_blocks<true>(ks, in, nullptr, out, 1);
}

void aes_encrypt_blocks_generic(const aes_key_schedule* ks, const uint8_t* in, uint8_t* out,
                                uint32_t n) noexcept
{
    registers_wiped_on_return wiped;
    ecb_blocks<false>(ks, in, nullptr, out, n);
}

void aes_decrypt_blocks_generic(const aes_key_schedule* ks, const uint8_t* in, uint8_t* out,
                                uint32_t n) noexcept
{
    registers_wiped_on_return wiped;
    ecb_blocks<true>(ks, in, nullptr, out, n);
}

void aes_encrypt_xor_blocks_generic(const aes_key_schedule* ks, const uint8_t* in,
                                    const uint8_t* x, uint8_t* out, uint32_t n) noexcept
{
    registers_wiped_on_return wiped;
    ecb_blocks<false>(ks, in, x, out, n);
}

void aes_decrypt_xor_blocks_generic(const aes_key_schedule* ks, const uint8_t* in,
                                    const uint8_t* x, uint8_t* out, uint32_t n) noexcept
{
    registers_wiped_on_return wiped;
    ecb_blocks<true>(ks, in, x, out, n);
}

// The serial modes: one block at a time, each input depending on the last output.
void aes_cbc_encrypt_blocks_generic(const aes_key_schedule* ks, uint8_t chain[16],
                                    const uint8_t* in, uint8_t* out, uint32_t n) noexcept
{
    registers_wiped_on_return wiped;
    for (uint32_t i = 0; i < n; i++) {
        xor_block(chain, chain, in + 16 * i);
        ecb_blocks<false>(ks, chain, nullptr, chain, 1);
        memcpy(out + 16 * i, chain, 16);
    }
}

// Chunks of up to 16 blocks: the chaining blocks are copied before the chunk
// is decrypted, so out may equal in.
void aes_cbc_decrypt_blocks_generic(const aes_key_schedule* ks, uint8_t chain[16],
                                    const uint8_t* in, uint8_t* out, uint32_t n) noexcept
{
    registers_wiped_on_return wiped;
    uint8_t prev[16 * 16];
    while (n > 0) {
        uint32_t k = n < 16 ? n : 16;
        memcpy(prev, chain, 16);
        memcpy(prev + 16, in, 16 * (k - 1));
        memcpy(chain, in + 16 * (k - 1), 16);
        ecb_blocks<true>(ks, in, prev, out, k);
        in += 16 * k;
        out += 16 * k;
        n -= k;
    }
}

void aes_cbc_mac_blocks_generic(const aes_key_schedule* ks, uint8_t mac[16], const uint8_t* in,
                                uint32_t n) noexcept
{
    registers_wiped_on_return wiped;
    for (uint32_t i = 0; i < n; i++) {
        xor_block(mac, mac, in + 16 * i);
        ecb_blocks<false>(ks, mac, nullptr, mac, 1);
    }
}

void aes_cfb_encrypt_blocks_generic(const aes_key_schedule* ks, uint8_t feedback[16],
                                    const uint8_t* in, uint8_t* out, uint32_t n) noexcept
{
    registers_wiped_on_return wiped;
    for (uint32_t i = 0; i < n; i++) {
        ecb_blocks<false>(ks, feedback, nullptr, feedback, 1);
        xor_block(feedback, feedback, in + 16 * i);
        memcpy(out + 16 * i, feedback, 16);
    }
}

void aes_ofb_xor_blocks_generic(const aes_key_schedule* ks, uint8_t feedback[16],
                                const uint8_t* in, uint8_t* out, uint32_t n) noexcept
{
    registers_wiped_on_return wiped;
    for (uint32_t i = 0; i < n; i++) {
        ecb_blocks<false>(ks, feedback, nullptr, feedback, 1);
        xor_block(out + 16 * i, in + 16 * i, feedback);
    }
}

void aes_ofb_keystream_blocks_generic(aes_ofb_context* ctx, uint8_t* out, uint32_t n) noexcept
{
    registers_wiped_on_return wiped;
    for (uint32_t i = 0; i < n; i++) {
        ecb_blocks<false>(&ctx->schedule, ctx->feedback, nullptr, ctx->feedback, 1);
        memcpy(out + 16 * i, ctx->feedback, 16);
    }
    ctx->keystream_left = 0;
}

void aes_ctr_xor_blocks_generic(const aes_key_schedule* ks, aes_counter_block* counter,
                                const uint8_t* in, uint8_t* out, uint32_t n) noexcept
{
    registers_wiped_on_return wiped;
    ctr_blocks(ks, counter, in, out, n);
}

void aes_ctr_ctx_xor_blocks_generic(aes_ctr_context* ctx, const uint8_t* in, uint8_t* out,
                                    uint32_t n) noexcept
{
    registers_wiped_on_return wiped;
    ctr_blocks(&ctx->schedule, &ctx->counter, in, out, n);
}

void aes_ctr_ctx_keystream_blocks_generic(aes_ctr_context* ctx, uint8_t* out, uint32_t n) noexcept
{
    registers_wiped_on_return wiped;
    ctr_blocks(&ctx->schedule, &ctx->counter, nullptr, out, n);
}

namespace {

// The CCM counter: bytes 12-15 big-endian, modulo 2^32, no carry.
void ccm_step(uint8_t counter[16])
{
    store_be32(counter + 12, load_be32(counter + 12) + 1);
}

template <bool Decrypt>
void ccm_blocks(const aes_key_schedule* ks, uint8_t mac[16], uint8_t counter[16], const uint8_t* in,
                uint8_t* out, uint32_t n)
{
    uint8_t k[16], p[16];
    for (uint32_t i = 0; i < n; i++) {
        ecb_blocks<false>(ks, counter, nullptr, k, 1);
        ccm_step(counter);
        xor_block(p, in + 16 * i, k);
        xor_block(mac, mac, Decrypt ? p : in + 16 * i);
        ecb_blocks<false>(ks, mac, nullptr, mac, 1);
        memcpy(out + 16 * i, p, 16);
    }
    mem_wipe(k, sizeof k);
    mem_wipe(p, sizeof p);
}

}  // namespace

void aes_ccm_encrypt_blocks_generic(const aes_key_schedule* ks, uint8_t mac[16],
                                    uint8_t counter[16], const uint8_t* in, uint8_t* out,
                                    uint32_t n) noexcept
{
    registers_wiped_on_return wiped;
    ccm_blocks<false>(ks, mac, counter, in, out, n);
}

void aes_ccm_decrypt_blocks_generic(const aes_key_schedule* ks, uint8_t mac[16],
                                    uint8_t counter[16], const uint8_t* in, uint8_t* out,
                                    uint32_t n) noexcept
{
    registers_wiped_on_return wiped;
    ccm_blocks<true>(ks, mac, counter, in, out, n);
}
