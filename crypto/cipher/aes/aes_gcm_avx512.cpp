// GCM bulk operations of 16 or more blocks on VAES and VPCLMULQDQ with
// 512-bit registers, in one pass over the data: batches of sixteen blocks
// (four registers of four) whose AES rounds run on one execution port while
// the carry-less products of a batch run on another. Decryption hashes a
// batch's input while it decrypts it; encryption hashes each batch's output
// while it encrypts the next. The products of up to 48 blocks are summed lane
// by lane (the key table's 48 powers) before one reduction. The blocks after
// the last whole batch run as one more batch under masks. Constant time by
// construction: branches depend only on n, on the round count, on whether
// the next keystream block is asked for and on the public counter.
// GCC 12's AVX-512 intrinsics read a self-initialised "undefined" operand.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include "crypto/cipher/aes/ghash_clmul_internal.h"
#include "crypto/runtime/vector_wipe.h"

#define GCM512 TARN_TARGET("vaes,vpclmulqdq,avx512f,avx512bw,avx2,aes,pclmul,ssse3")
#define UNROLL _Pragma("GCC unroll 16")

namespace {

using v512 = __m512i;

GCM512 inline v512 load(const uint8_t* p) { return _mm512_loadu_si512(p); }
GCM512 inline void store(uint8_t* p, v512 v) { _mm512_storeu_si512(p, v); }
GCM512 inline v512 xor3(v512 a, v512 b, v512 c) { return _mm512_ternarylogic_epi64(a, b, c, 0x96); }

GCM512 inline v512 round_key(const aes_key_schedule* ks, int i)
{
    return _mm512_broadcast_i32x4(_mm_load_si128(reinterpret_cast<const __m128i*>(ks->round_keys) + i));
}

// The unreduced sums of a chunk, four lanes each: low-by-low and
// high-by-high products and the two middle products. Schoolbook: four
// products a block on the carry-less port, as many uses of it as
// Karatsuba's three products and its shuffle of the data.
struct sum4 {
    v512 lo, hi, mid;
};

GCM512 inline sum4 sum_zero()
{
    return {_mm512_setzero_si512(), _mm512_setzero_si512(), _mm512_setzero_si512()};
}

// Adds the products of registers a and b (register form, eight blocks) with
// the shifted key entries e .. e + 7.
GCM512 inline void add_pair(sum4& s, const ghash_key* gk, v512 a, v512 b, uint32_t e)
{
    const v512 ha = _mm512_loadu_si512(gk->shifted_powers[e]);
    const v512 hb = _mm512_loadu_si512(gk->shifted_powers[e + 4]);
    s.lo = xor3(s.lo, _mm512_clmulepi64_epi128(a, ha, 0x00), _mm512_clmulepi64_epi128(b, hb, 0x00));
    s.hi = xor3(s.hi, _mm512_clmulepi64_epi128(a, ha, 0x11), _mm512_clmulepi64_epi128(b, hb, 0x11));
    s.mid = xor3(s.mid, _mm512_clmulepi64_epi128(a, ha, 0x01), _mm512_clmulepi64_epi128(a, ha, 0x10));
    s.mid = xor3(s.mid, _mm512_clmulepi64_epi128(b, hb, 0x01), _mm512_clmulepi64_epi128(b, hb, 0x10));
}

GCM512 inline __m128i fold_lanes(v512 v)
{
    const __m256i h = _mm256_xor_si256(_mm512_castsi512_si256(v), _mm512_extracti64x4_epi64(v, 1));
    return _mm_xor_si128(_mm256_castsi256_si128(h), _mm256_extracti128_si256(h, 1));
}

// The middle products folded into both halves lane by lane, the four lanes
// added, then the reduction.
GCM512 inline __m128i finish(const sum4& s)
{
    const v512 lo = _mm512_xor_si512(s.lo, _mm512_bslli_epi128(s.mid, 8));
    const v512 hi = _mm512_xor_si512(s.hi, _mm512_bsrli_epi128(s.mid, 8));
    return clmul_reduce(fold_lanes(lo), fold_lanes(hi));
}

// Adds the products of register a (register form, four blocks) with the
// shifted key entries e .. e + 3, where `m` selects the 64-bit halves of the
// blocks that exist: entries past the table are not read, and a missing
// block's data is zero.
GCM512 inline void add_masked(sum4& s, const ghash_key* gk, v512 a, uint32_t e, __mmask8 m)
{
    const v512 h = _mm512_maskz_loadu_epi64(m, gk->shifted_powers[e]);
    s.lo = _mm512_xor_si512(s.lo, _mm512_clmulepi64_epi128(a, h, 0x00));
    s.hi = _mm512_xor_si512(s.hi, _mm512_clmulepi64_epi128(a, h, 0x11));
    s.mid = xor3(s.mid, _mm512_clmulepi64_epi128(a, h, 0x01), _mm512_clmulepi64_epi128(a, h, 0x10));
}

// The 64-bit halves of the first k blocks (0 to 4) of a register.
inline __mmask8 blocks_mask(uint32_t k)
{
    return __mmask8((1u << (2 * k)) - 1);
}

// The GHASH of the n blocks in chunks of 48 (a shorter chunk last), one
// reduction per chunk: block j of a chunk of k is multiplied by H^(k - j),
// key entry 48 - k + j, and the running y goes into the first block of each
// chunk. Batches of 16 never straddle a chunk.
struct hasher {
    const ghash_key* gk;
    uint32_t n;
    uint32_t at;  // blocks hashed so far
    __m128i y;
    sum4 s = sum_zero();

    uint32_t entry() const
    {
        const uint32_t start = at - at % 48;
        const uint32_t k = n - start < 48 ? n - start : 48;
        return 48 - k + at % 48;
    }

    GCM512 void chunk_start(v512 (&a)[4])
    {
        if (at % 48 == 0)
            a[0] = _mm512_xor_si512(a[0], _mm512_zextsi128_si512(y));
    }

    GCM512 void advance(uint32_t count)
    {
        at += count;
        if (at % 48 == 0 || at == n) {
            y = finish(s);
            s = sum_zero();
        }
    }

    // A whole batch in two halves, at the AES rounds the caller chose.
    GCM512 void first_half(v512 (&a)[4])
    {
        chunk_start(a);
        add_pair(s, gk, a[0], a[1], entry());
    }
    GCM512 void second_half(const v512 (&a)[4])
    {
        add_pair(s, gk, a[2], a[3], entry() + 8);
        advance(16);
    }

    // The last batch of 1 to 15 blocks, the missing ones zero in a.
    GCM512 void partial(v512 (&a)[4], uint32_t count)
    {
        chunk_start(a);
        const uint32_t e = entry();
        UNROLL
        for (uint32_t q = 0; q < 4; q++)
            if (count > 4 * q)
                add_masked(s, gk, a[q], e + 4 * q, blocks_mask(count - 4 * q < 4 ? count - 4 * q : 4));
        advance(count);
    }
};

// The cipher input of the batch's blocks (counters c + 0 .. c + 15 in the
// upper halves, then shuffled to block order) with round key 0 added.
struct counter_stream {
    v512 c, shuf, step4, step16, k0;

    GCM512 counter_stream(const aes_key_schedule* ks, const aes_counter_block* counter)
    {
        const __m128i rec = _mm_loadu_si128(reinterpret_cast<const __m128i*>(counter));
        c = _mm512_add_epi64(_mm512_broadcast_i32x4(rec), _mm512_set_epi64(3, 0, 2, 0, 1, 0, 0, 0));
        shuf = _mm512_broadcast_i32x4(_mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 15, 14, 13, 12, 11, 10, 9, 8));
        step4 = _mm512_broadcast_i32x4(_mm_set_epi64x(4, 0));
        step16 = _mm512_broadcast_i32x4(_mm_set_epi64x(16, 0));
        k0 = round_key(ks, 0);
    }

    // The first R registers of the batch.
    template <int R>
    GCM512 void next(v512 (&x)[R])
    {
        v512 t = c;
        UNROLL
        for (int j = 0; j < R; j++) {
            x[j] = _mm512_xor_si512(_mm512_shuffle_epi8(t, shuf), k0);
            t = _mm512_add_epi64(t, step4);
        }
        c = _mm512_add_epi64(c, step16);
    }
};

// Rounds 1 .. Nr of R registers, the two halves of the hashed batch issued
// during rounds 2 and 5 when Hash.
template <int Nr, bool Hash, int R>
GCM512 inline void rounds(const aes_key_schedule* ks, v512 (&x)[R], hasher& h, v512 (&a)[4])
{
    UNROLL
    for (int r = 1; r < Nr; r++) {
        const v512 k = round_key(ks, r);
        UNROLL
        for (int j = 0; j < R; j++)
            x[j] = _mm512_aesenc_epi128(x[j], k);
        if constexpr (Hash) {
            if (r == 2)
                h.first_half(a);
            if (r == 5)
                h.second_half(a);
        }
    }
    const v512 k = round_key(ks, Nr);
    UNROLL
    for (int j = 0; j < R; j++)
        x[j] = _mm512_aesenclast_epi128(x[j], k);
}

GCM512 inline void hash_form(v512 (&a)[4], const v512 (&c)[4])
{
    const v512 rev = _mm512_broadcast_i32x4(clmul_bswap_mask());
    UNROLL
    for (int j = 0; j < 4; j++)
        a[j] = _mm512_shuffle_epi8(c[j], rev);
}

// The last batch of 1 to 15 blocks, under masks, in the R = count / 4 + 1
// registers that hold them and the block after them: only the blocks that
// exist are read and written, and the keystream block after them goes to
// next when asked for. The register of that block is picked by its number,
// not by an index into x, which would put the keystream on the stack.
template <int Nr, bool Decrypt, bool HashBefore, int R>
GCM512 inline void last_batch(const aes_key_schedule* ks, counter_stream& cs, hasher& h, v512 (&a)[4],
                              const uint8_t* in, uint8_t* out, uint32_t count, uint8_t* next)
{
    v512 x[R], d[4];
    __mmask8 m[4];
    UNROLL
    for (uint32_t q = 0; q < 4; q++) {
        m[q] = count > 4 * q ? blocks_mask(count - 4 * q < 4 ? count - 4 * q : 4) : 0;
        d[q] = m[q] ? _mm512_maskz_loadu_epi64(m[q], in + 64 * q) : _mm512_setzero_si512();
    }
    cs.next(x);
    rounds<Nr, HashBefore>(ks, x, h, a);
    if (next) {
        const int64_t i = 2 * int64_t(count % 4);
        const v512 idx = _mm512_set_epi64(0, 0, 0, 0, 0, 0, i + 1, i);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(next),
                         _mm512_castsi512_si128(_mm512_permutexvar_epi64(idx, x[R - 1])));
    }
    UNROLL
    for (int q = 0; q < R; q++) {
        const v512 e = _mm512_maskz_xor_epi64(m[q], x[q], d[q]);
        if (m[q])
            _mm512_mask_storeu_epi64(out + 64 * q, m[q], e);
        if constexpr (!Decrypt)
            d[q] = e;
    }
    hash_form(a, d);
    h.partial(a, count);
}

template <int Nr, bool Decrypt, bool HashBefore>
GCM512 inline void last_batch(const aes_key_schedule* ks, counter_stream& cs, hasher& h, v512 (&a)[4],
                              const uint8_t* in, uint8_t* out, uint32_t count, uint8_t* next)
{
    switch (count / 4) {
    case 0: last_batch<Nr, Decrypt, HashBefore, 1>(ks, cs, h, a, in, out, count, next); break;
    case 1: last_batch<Nr, Decrypt, HashBefore, 2>(ks, cs, h, a, in, out, count, next); break;
    case 2: last_batch<Nr, Decrypt, HashBefore, 3>(ks, cs, h, a, in, out, count, next); break;
    default: last_batch<Nr, Decrypt, HashBefore, 4>(ks, cs, h, a, in, out, count, next); break;
    }
}

// The n blocks (16 or more): whole batches, then the rest as a masked batch.
template <int Nr, bool Decrypt>
GCM512 __m128i bulk(const aes_key_schedule* ks, const ghash_key* gk, __m128i y, const aes_counter_block* counter,
                    const uint8_t* in, uint8_t* out, uint32_t n, uint8_t* next)
{
    counter_stream cs(ks, counter);
    hasher h{gk, n, 0, y};
    const uint32_t batches = n / 16, rest = n % 16;
    v512 a[4], x[4], d[4];
    if constexpr (Decrypt) {
        for (uint32_t i = 0; i < batches; i++, in += 256, out += 256) {
            UNROLL
            for (int j = 0; j < 4; j++)
                d[j] = load(in + 64 * j);
            hash_form(a, d);
            cs.next(x);
            rounds<Nr, true>(ks, x, h, a);
            UNROLL
            for (int j = 0; j < 4; j++)
                store(out + 64 * j, _mm512_xor_si512(x[j], d[j]));
        }
        if (rest > 0)
            last_batch<Nr, true, false>(ks, cs, h, a, in, out, rest, next);
    } else {
        // Batch i is encrypted while batch i - 1 is hashed.
        for (uint32_t i = 0; i < batches; i++, in += 256, out += 256) {
            cs.next(x);
            if (i == 0)
                rounds<Nr, false>(ks, x, h, a);
            else
                rounds<Nr, true>(ks, x, h, a);
            UNROLL
            for (int j = 0; j < 4; j++) {
                d[j] = _mm512_xor_si512(x[j], load(in + 64 * j));
                store(out + 64 * j, d[j]);
            }
            hash_form(a, d);
        }
        if (rest > 0) {
            last_batch<Nr, false, true>(ks, cs, h, a, in, out, rest, next);
        } else {
            h.first_half(a);
            h.second_half(a);
        }
    }
    return h.y;
}

template <bool Decrypt>
GCM512 void gcm_wide(const aes_key_schedule* ks, ghash_state* gh, aes_counter_block* counter,
                     const uint8_t* in, uint8_t* out, uint32_t n, uint8_t* next)
{
    __m128i y = clmul_load_state(gh);
    AES_BY_ROUNDS(ks, y = (bulk<Nr, Decrypt>(ks, gh->key_table, y, counter, in, out, n, next)))
    clmul_store_state(gh, y);
    if (next && n % 16 == 0) {
        uint8_t block[16];
        aes_counter_block c = *counter;
        c.low += n;
        aes_ctr_counter_to_block(&c, block);
        aes_encrypt_block_aesni(ks, block, next);
    }
    counter->low += n;
}

// The round keys, keystream and sums the 512-bit kernels leave in zmm0-31.
GCM512 void gcm512_clear_registers() { AES_CLEAR_ZMM(); }

}  // namespace

// A call whose `low` would carry goes to the portable function whole; fewer
// than 16 blocks to the AES-NI kernels.
void aes_gcm_encrypt_blocks_avx512(const aes_key_schedule* ks, ghash_state* gh, aes_counter_block* counter,
                                   const uint8_t* in, uint8_t* out, uint32_t n, uint8_t* next_keystream) noexcept
{
    if (n < 16)
        aes_gcm_encrypt_blocks_aesni(ks, gh, counter, in, out, n, next_keystream);
    else if (counter->low + n < counter->low)
        aes_gcm_encrypt_blocks_generic(ks, gh, counter, in, out, n, next_keystream);
    else {
        gcm_wide<false>(ks, gh, counter, in, out, n, next_keystream);
        gcm512_clear_registers();
        aes_scrub_stack();  // spilled keystream, round keys and sums
    }
}

void aes_gcm_decrypt_blocks_avx512(const aes_key_schedule* ks, ghash_state* gh, aes_counter_block* counter,
                                   const uint8_t* in, uint8_t* out, uint32_t n, uint8_t* next_keystream) noexcept
{
    if (n < 16)
        aes_gcm_decrypt_blocks_aesni(ks, gh, counter, in, out, n, next_keystream);
    else if (counter->low + n < counter->low)
        aes_gcm_decrypt_blocks_generic(ks, gh, counter, in, out, n, next_keystream);
    else {
        gcm_wide<true>(ks, gh, counter, in, out, n, next_keystream);
        gcm512_clear_registers();
        aes_scrub_stack();  // spilled keystream, round keys and sums
    }
}
