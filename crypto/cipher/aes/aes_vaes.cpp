// AES on VAES with 256-bit registers: groups of eight independent blocks in
// four registers of two (the group kernels are aes_wide.inc's). Shorter runs
// and remainders go to the AES-NI kernels. Constant time by construction, as the AES-NI
// tier: branches depend only on counts, the round count and the public
// counter's distance from 2^64.
#include "crypto/cipher/aes/internal.h"
#include "crypto/runtime/vector_wipe.h"

#include <immintrin.h>

// Runs many independent AES blocks at once for ECB-style, XOR-combined, CBC-decrypt and counter
// calls. The struct wide supplies the two-block vector steps, and the group kernels report how
// many blocks they finished. Each core then passes the remaining blocks to AES-NI at that offset
// and clears the ymm registers last. The slot functions at the end choose by length between a core
// and AES-NI alone. CBC chain and counter are caller-owned state that both passes advance in turn,
// so the wide pass has to run first.
#define WIDE_TARGET TARN_TARGET("vaes,avx2,aes,ssse3")
#define WIDE_TARGET_CTR WIDE_TARGET

namespace {

// Two blocks per register, the lower-addressed in the lower lane.
struct wide {
    using v = __m256i;
    static constexpr uint32_t lanes = 2;
    WIDE_TARGET static v load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    WIDE_TARGET static void store(uint8_t* p, v x) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), x); }
    WIDE_TARGET static v xor_(v a, v b) { return _mm256_xor_si256(a, b); }
    WIDE_TARGET static v broadcast(__m128i b) { return _mm256_broadcastsi128_si256(b); }
    // The slot counts 16-byte round keys, since the cast comes before the addition: slot 3 reads
    // from byte 48. Both lanes get the same key because both blocks are in the same round.
    WIDE_TARGET static v round_key(const aes_key_schedule* ks, int slot)
    {
        return broadcast(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ks->round_keys) + slot));
    }
    WIDE_TARGET static v enc(v x, v k) { return _mm256_aesenc_epi128(x, k); }
    WIDE_TARGET static v enc_last(v x, v k) { return _mm256_aesenclast_epi128(x, k); }
    // AESDEC follows the equivalent inverse cipher, so the middle round keys must already have
    // been through InvMixColumns.
    WIDE_TARGET static v dec(v x, v k) { return _mm256_aesdec_epi128(x, k); }
    WIDE_TARGET static v dec_last(v x, v k) { return _mm256_aesdeclast_epi128(x, k); }
    // Indices reach only within their own 128-bit lane, so a mask has to be repeated in both
    // lanes.
    WIDE_TARGET static v shuffle(v x, v m) { return _mm256_shuffle_epi8(x, m); }
    // No carry passes from one 64-bit half to the other, which is why ctr_core keeps wrapping
    // counters away from this path.
    WIDE_TARGET static v add64(v a, v b) { return _mm256_add_epi64(a, b); }
    // Arguments run from the highest quadword down: the lower lane adds 0 and the upper lane adds
    // 1 to its high quadword, giving two consecutive counters.
    WIDE_TARGET static v counter_offsets() { return _mm256_set_epi64x(1, 0, 0, 0); }
    // Builds the XOR operands for CBC decryption: with chain IV and x holding C0, C1 the result is
    // IV, C0.
    WIDE_TARGET static v chain_pair(__m128i chain, v x)
    {
        // The cast leaves the upper lane undefined; the insert fills it.
        return _mm256_inserti128_si256(_mm256_castsi128_si256(chain), _mm256_castsi256_si128(x), 1);
    }
    // The higher-addressed block, C1 of a pair C0, C1, which is the chain value for the next
    // register.
    WIDE_TARGET static __m128i last_block(v x) { return _mm256_extracti128_si256(x, 1); }
};

}  // namespace

#include "crypto/cipher/aes/aes_wide.inc"

namespace {

WIDE_TARGET_CTR uint32_t ctr_any(const aes_key_schedule* ks, aes_counter_block* counter, const uint8_t* in,
                                 uint8_t* out, uint32_t n)
{
    AES_BY_ROUNDS(ks, return ctr_groups<Nr>(ks, counter, in, out, n))
}

// The counter kernels of both kinds. A call whose `low` would wrap goes to
// the AES-NI kernel whole, where each block steps with the carry.
void ctr_core(const aes_key_schedule* ks, aes_counter_block* counter, const uint8_t* in,
              uint8_t* out, uint32_t n)
{
    // Stays 0 when the wide pass is skipped, so the AES-NI call below covers all n blocks.
    uint32_t done = 0;
    // The unsigned sum drops below low on a wrap. With n = 8, low = 2^64 - 9 stays wide, while
    // 2^64 - 8 sums to 0 and goes to AES-NI, because the stepped counter itself would need the
    // carry.
    if (counter->low + n >= counter->low)
        done = ctr_any(ks, counter, in, out, n);
    in = in ? in + 16 * size_t(done) : nullptr;
    // A null input asks for bare keystream, so it must stay null rather than be offset. The
    // counter is passed on as the wide pass left it, already stepped by done.
    if (in)
        aes_ctr_xor_blocks_aesni_core(ks, counter, in, out + 16 * size_t(done), n - done);
    else
        aes_ctr_keystream_blocks_aesni_core(ks, counter, out + 16 * size_t(done), n - done);
}

}  // namespace

// ---- kernels: whole groups, the rest to AES-NI ----
// Each clears ymm0-15 as it returns (round keys, blocks and keystream);
// VEX code names no other vector register.

void aes_encrypt_blocks_vaes_core(const aes_key_schedule* ks, const uint8_t* in, uint8_t* out,
                                  uint32_t n) noexcept
{
    const uint32_t d = ecb_any<false>(ks, in, nullptr, out, n);
    // For n = 19 the wide pass does 16 blocks and this call the last 3, from byte 256. The size_t
    // cast keeps the byte offset from wrapping at 2^28 blocks.
    aes_encrypt_blocks_aesni(ks, in + 16 * size_t(d), out + 16 * size_t(d), n - d);
    // Must follow both passes: the AES-NI functions clear xmm0-15 alone, not the upper halves the
    // wide pass used.
    AES_CLEAR_YMM();
}

void aes_decrypt_blocks_vaes_core(const aes_key_schedule* ks, const uint8_t* in, uint8_t* out,
                                  uint32_t n) noexcept
{
    const uint32_t d = ecb_any<true>(ks, in, nullptr, out, n);
    aes_decrypt_blocks_aesni(ks, in + 16 * size_t(d), out + 16 * size_t(d), n - d);
    AES_CLEAR_YMM();
}

void aes_encrypt_xor_blocks_vaes_core(const aes_key_schedule* ks, const uint8_t* in,
                                      const uint8_t* x, uint8_t* out, uint32_t n) noexcept
{
    const uint32_t d = ecb_any<false>(ks, in, x, out, n);
    // The XOR operand has one block per input block, so it moves by the same offset.
    aes_encrypt_xor_blocks_aesni(ks, in + 16 * size_t(d), x + 16 * size_t(d), out + 16 * size_t(d), n - d);
    AES_CLEAR_YMM();
}

void aes_decrypt_xor_blocks_vaes_core(const aes_key_schedule* ks, const uint8_t* in,
                                      const uint8_t* x, uint8_t* out, uint32_t n) noexcept
{
    const uint32_t d = ecb_any<true>(ks, in, x, out, n);
    aes_decrypt_xor_blocks_aesni(ks, in + 16 * size_t(d), x + 16 * size_t(d), out + 16 * size_t(d), n - d);
    AES_CLEAR_YMM();
}

void aes_cbc_decrypt_blocks_vaes_core(const aes_key_schedule* ks, uint8_t chain[16],
                                      const uint8_t* in, uint8_t* out, uint32_t n) noexcept
{
    const uint32_t d = cbc_any(ks, chain, in, out, n);
    // The chain must now hold the last ciphertext block of the wide pass. With n = 11, block 8
    // needs ciphertext block 7, which can't be reread from in once an in-place call has
    // overwritten it.
    aes_cbc_decrypt_blocks_aesni(ks, chain, in + 16 * size_t(d), out + 16 * size_t(d), n - d);
    AES_CLEAR_YMM();
}

void aes_ctr_xor_blocks_vaes_core(const aes_key_schedule* ks, aes_counter_block* counter,
                                  const uint8_t* in, uint8_t* out, uint32_t n) noexcept
{
    ctr_core(ks, counter, in, out, n);
    // ctr_core clears nothing itself, so both of its callers do it after the call.
    AES_CLEAR_YMM();
}

void aes_ctr_keystream_blocks_vaes_core(const aes_key_schedule* ks, aes_counter_block* counter,
                                        uint8_t* out, uint32_t n) noexcept
{
    ctr_core(ks, counter, nullptr, out, n);
    AES_CLEAR_YMM();
}

// ---- slot functions: below one group, AES-NI (clearing xmm0-15 alone) ----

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

// Short runs use the AES-NI function that clears its own registers, not the _core form ctr_core
// calls, as nothing is cleared after it here.
void aes_ctr_xor_blocks_vaes(const aes_key_schedule* ks, aes_counter_block* counter,
                             const uint8_t* in, uint8_t* out, uint32_t n) noexcept
{
    (n < group ? aes_ctr_xor_blocks_aesni : aes_ctr_xor_blocks_vaes_core)(ks, counter, in, out, n);
}

void aes_ctr_ctx_xor_blocks_vaes(aes_ctr_context* ctx, const uint8_t* in, uint8_t* out,
                                 uint32_t n) noexcept
{
    // The counter is stepped inside the context, so the next call carries on from there.
    aes_ctr_xor_blocks_vaes(&ctx->schedule, &ctx->counter, in, out, n);
}

void aes_ctr_ctx_keystream_blocks_vaes(aes_ctr_context* ctx, uint8_t* out, uint32_t n) noexcept
{
    // Exactly one group already takes the wide core, which is given the schedule and counter
    // rather than the context.
    if (n < group)
        aes_ctr_ctx_keystream_blocks_aesni(ctx, out, n);
    else
        aes_ctr_keystream_blocks_vaes_core(&ctx->schedule, &ctx->counter, out, n);
}
