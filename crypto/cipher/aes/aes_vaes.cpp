// AES on VAES with 256-bit registers: groups of eight independent blocks in
// four registers of two, round keys read from the AES-NI tier's schedule and
// broadcast to both lanes where they are used. Shorter runs and remainders
// go to the AES-NI kernels. Constant time by construction, as the AES-NI
// tier: branches depend only on counts, the round count and the public
// counter's distance from 2^64.
#include "crypto/cipher/aes/internal.h"

#include <immintrin.h>

#define VAES256 TARN_TARGET("vaes,avx2,aes,ssse3")
#define UNROLL _Pragma("GCC unroll 16")

namespace {

constexpr uint32_t group = 8;

VAES256 inline __m256i load2(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
VAES256 inline void store2(uint8_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

// Round key `slot` of the schedule in both lanes.
VAES256 inline __m256i round_key(const aes_key_schedule* ks, int slot)
{
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ks->round_keys) + slot));
}

// All rounds on four registers; encryption keys in slots 0..Nr, decryption
// keys in 15..15+Nr.
template <int Nr, bool Decrypt>
VAES256 inline void rounds(const aes_key_schedule* ks, __m256i (&x)[4])
{
    constexpr int base = Decrypt ? 15 : 0;
    const __m256i k0 = round_key(ks, base);
    UNROLL
    for (int j = 0; j < 4; j++)
        x[j] = _mm256_xor_si256(x[j], k0);
    UNROLL
    for (int r = 1; r < Nr; r++) {
        const __m256i k = round_key(ks, base + r);
        UNROLL
        for (int j = 0; j < 4; j++)
            x[j] = Decrypt ? _mm256_aesdec_epi128(x[j], k) : _mm256_aesenc_epi128(x[j], k);
    }
    const __m256i kl = round_key(ks, base + Nr);
    UNROLL
    for (int j = 0; j < 4; j++)
        x[j] = Decrypt ? _mm256_aesdeclast_epi128(x[j], kl) : _mm256_aesenclast_epi128(x[j], kl);
}

// Whole groups of out = E(in) or D(in), XOR x when given; a group loads all
// of its input before it stores. Returns the blocks done.
template <int Nr, bool Decrypt>
VAES256 uint32_t ecb_groups(const aes_key_schedule* ks, const uint8_t* in, const uint8_t* x,
                            uint8_t* out, uint32_t n)
{
    uint32_t done = 0;
    for (; n - done >= group; done += group) {
        const size_t at = 16 * size_t(done);
        __m256i v[4];
        UNROLL
        for (int j = 0; j < 4; j++)
            v[j] = load2(in + at + 32 * j);
        rounds<Nr, Decrypt>(ks, v);
        UNROLL
        for (int j = 0; j < 4; j++)
            store2(out + at + 32 * j, x ? _mm256_xor_si256(v[j], load2(x + at + 32 * j)) : v[j]);
    }
    return done;
}

template <bool Decrypt>
VAES256 uint32_t ecb_any(const aes_key_schedule* ks, const uint8_t* in, const uint8_t* x,
                         uint8_t* out, uint32_t n)
{
    AES_BY_ROUNDS(ks, return (ecb_groups<Nr, Decrypt>(ks, in, x, out, n)))
}

// CBC decryption in groups. The value XORed into each decrypted block is the
// ciphertext block before it: the chain and in[0] for the first register,
// the unaligned pair one block back for the others. The group reads all of
// these before it stores, so out may equal in.
template <int Nr>
VAES256 uint32_t cbc_groups(const aes_key_schedule* ks, uint8_t chain[16], const uint8_t* in,
                            uint8_t* out, uint32_t n)
{
    uint32_t done = 0;
    __m128i prev = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chain));
    for (; n - done >= group; done += group) {
        const uint8_t* c = in + 16 * size_t(done);
        __m256i v[4], p[4];
        UNROLL
        for (int j = 0; j < 4; j++)
            v[j] = load2(c + 32 * j);
        p[0] = _mm256_inserti128_si256(_mm256_castsi128_si256(prev), _mm256_castsi256_si128(v[0]), 1);
        UNROLL
        for (int j = 1; j < 4; j++)
            p[j] = load2(c + 32 * j - 16);
        prev = _mm256_extracti128_si256(v[3], 1);
        rounds<Nr, true>(ks, v);
        UNROLL
        for (int j = 0; j < 4; j++)
            store2(out + 16 * size_t(done) + 32 * j, _mm256_xor_si256(v[j], p[j]));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(chain), prev);
    return done;
}

// Keeps bytes 0-7 of each lane, reverses 8-15: counter record to cipher input.
VAES256 inline __m256i ctr_shuffle2()
{
    return _mm256_broadcastsi128_si256(_mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 15, 14, 13, 12, 11, 10, 9, 8));
}

// Whole groups of counter mode (XOR into in when given), counter + 0 .. 7
// per group by 64-bit lane additions: the caller has checked that `low`
// does not wrap. The counter record is advanced by the blocks done.
template <int Nr>
VAES256 uint32_t ctr_groups(const aes_key_schedule* ks, aes_counter_block* counter,
                            const uint8_t* in, uint8_t* out, uint32_t n)
{
    const __m256i shuf = ctr_shuffle2();
    const __m256i two = _mm256_set_epi64x(2, 0, 2, 0), eight = _mm256_set_epi64x(8, 0, 8, 0);
    __m256i c = _mm256_add_epi64(
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(counter))),
        _mm256_set_epi64x(1, 0, 0, 0));
    uint32_t done = 0;
    for (; n - done >= group; done += group) {
        const size_t at = 16 * size_t(done);
        __m256i v[4];
        __m256i cj = c;
        UNROLL
        for (int j = 0; j < 4; j++) {
            v[j] = _mm256_shuffle_epi8(cj, shuf);
            cj = _mm256_add_epi64(cj, two);
        }
        c = _mm256_add_epi64(c, eight);
        rounds<Nr, false>(ks, v);
        UNROLL
        for (int j = 0; j < 4; j++)
            store2(out + at + 32 * j, in ? _mm256_xor_si256(v[j], load2(in + at + 32 * j)) : v[j]);
    }
    counter->low += done;
    return done;
}

VAES256 uint32_t ctr_any(const aes_key_schedule* ks, aes_counter_block* counter, const uint8_t* in,
                         uint8_t* out, uint32_t n)
{
    AES_BY_ROUNDS(ks, return ctr_groups<Nr>(ks, counter, in, out, n))
}

// The counter kernels of both kinds. A call whose `low` would wrap goes to
// the AES-NI kernel whole, where each block steps with the carry.
void ctr_core(const aes_key_schedule* ks, aes_counter_block* counter, const uint8_t* in,
              uint8_t* out, uint32_t n)
{
    uint32_t done = 0;
    if (counter->low + n >= counter->low)
        done = ctr_any(ks, counter, in, out, n);
    in = in ? in + 16 * size_t(done) : nullptr;
    if (in)
        aes_ctr_xor_blocks_aesni_core(ks, counter, in, out + 16 * size_t(done), n - done);
    else
        aes_ctr_keystream_blocks_aesni_core(ks, counter, out + 16 * size_t(done), n - done);
}

}  // namespace

// ---- kernels: whole groups, the rest to AES-NI ----

void aes_encrypt_blocks_vaes_core(const aes_key_schedule* ks, const uint8_t* in, uint8_t* out,
                                  uint32_t n) noexcept
{
    const uint32_t d = ecb_any<false>(ks, in, nullptr, out, n);
    aes_encrypt_blocks_aesni(ks, in + 16 * size_t(d), out + 16 * size_t(d), n - d);
}

void aes_decrypt_blocks_vaes_core(const aes_key_schedule* ks, const uint8_t* in, uint8_t* out,
                                  uint32_t n) noexcept
{
    const uint32_t d = ecb_any<true>(ks, in, nullptr, out, n);
    aes_decrypt_blocks_aesni(ks, in + 16 * size_t(d), out + 16 * size_t(d), n - d);
}

void aes_encrypt_xor_blocks_vaes_core(const aes_key_schedule* ks, const uint8_t* in,
                                      const uint8_t* x, uint8_t* out, uint32_t n) noexcept
{
    const uint32_t d = ecb_any<false>(ks, in, x, out, n);
    aes_encrypt_xor_blocks_aesni(ks, in + 16 * size_t(d), x + 16 * size_t(d), out + 16 * size_t(d), n - d);
}

void aes_decrypt_xor_blocks_vaes_core(const aes_key_schedule* ks, const uint8_t* in,
                                      const uint8_t* x, uint8_t* out, uint32_t n) noexcept
{
    const uint32_t d = ecb_any<true>(ks, in, x, out, n);
    aes_decrypt_xor_blocks_aesni(ks, in + 16 * size_t(d), x + 16 * size_t(d), out + 16 * size_t(d), n - d);
}

void aes_cbc_decrypt_blocks_vaes_core(const aes_key_schedule* ks, uint8_t chain[16],
                                      const uint8_t* in, uint8_t* out, uint32_t n) noexcept
{
    uint32_t d = 0;
    AES_BY_ROUNDS(ks, d = cbc_groups<Nr>(ks, chain, in, out, n))
    aes_cbc_decrypt_blocks_aesni(ks, chain, in + 16 * size_t(d), out + 16 * size_t(d), n - d);
}

void aes_ctr_xor_blocks_vaes_core(const aes_key_schedule* ks, aes_counter_block* counter,
                                  const uint8_t* in, uint8_t* out, uint32_t n) noexcept
{
    ctr_core(ks, counter, in, out, n);
}

void aes_ctr_keystream_blocks_vaes_core(const aes_key_schedule* ks, aes_counter_block* counter,
                                        uint8_t* out, uint32_t n) noexcept
{
    ctr_core(ks, counter, nullptr, out, n);
}

// ---- slot functions: below one group, AES-NI ----

void aes_encrypt_blocks_vaes(const aes_key_schedule* ks, const uint8_t* in, uint8_t* out,
                             uint32_t n) noexcept
{
    (n < group ? aes_encrypt_blocks_aesni : aes_encrypt_blocks_vaes_core)(ks, in, out, n);
}

void aes_decrypt_blocks_vaes(const aes_key_schedule* ks, const uint8_t* in, uint8_t* out,
                             uint32_t n) noexcept
{
    (n < group ? aes_decrypt_blocks_aesni : aes_decrypt_blocks_vaes_core)(ks, in, out, n);
}

void aes_encrypt_xor_blocks_vaes(const aes_key_schedule* ks, const uint8_t* in, const uint8_t* x,
                                 uint8_t* out, uint32_t n) noexcept
{
    (n < group ? aes_encrypt_xor_blocks_aesni : aes_encrypt_xor_blocks_vaes_core)(ks, in, x, out, n);
}

void aes_decrypt_xor_blocks_vaes(const aes_key_schedule* ks, const uint8_t* in, const uint8_t* x,
                                 uint8_t* out, uint32_t n) noexcept
{
    (n < group ? aes_decrypt_xor_blocks_aesni : aes_decrypt_xor_blocks_vaes_core)(ks, in, x, out, n);
}

void aes_cbc_decrypt_blocks_vaes(const aes_key_schedule* ks, uint8_t chain[16], const uint8_t* in,
                                 uint8_t* out, uint32_t n) noexcept
{
    (n < group ? aes_cbc_decrypt_blocks_aesni : aes_cbc_decrypt_blocks_vaes_core)(ks, chain, in, out, n);
}

void aes_ctr_xor_blocks_vaes(const aes_key_schedule* ks, aes_counter_block* counter,
                             const uint8_t* in, uint8_t* out, uint32_t n) noexcept
{
    (n < group ? aes_ctr_xor_blocks_aesni_core : aes_ctr_xor_blocks_vaes_core)(ks, counter, in, out, n);
}

void aes_ctr_ctx_xor_blocks_vaes(aes_ctr_context* ctx, const uint8_t* in, uint8_t* out,
                                 uint32_t n) noexcept
{
    aes_ctr_xor_blocks_vaes(&ctx->schedule, &ctx->counter, in, out, n);
}

void aes_ctr_ctx_keystream_blocks_vaes(aes_ctr_context* ctx, uint8_t* out, uint32_t n) noexcept
{
    (n < group ? aes_ctr_keystream_blocks_aesni_core : aes_ctr_keystream_blocks_vaes_core)(
        &ctx->schedule, &ctx->counter, out, n);
}
