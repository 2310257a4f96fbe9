// GCM bulk operations of 2 blocks or more with the AES rounds of counter
// mode and the carry-less products of GHASH in one instruction stream:
// batches of eight blocks, one reduction per batch or pair of batches
// (Karatsuba on the shifted powers H^16 .. H^1 of the key table), one block
// product per AES round where a batch is hashed while it is decrypted, or
// while the next is encrypted.
// n = 0 and 1 and calls whose counter would carry go to the portable
// composition, whose counter and GHASH steps run the widest kernels through
// their slots. Constant time by construction: branches depend only on n, on
// whether the next keystream block is asked for, on the round count and on
// the public counter.
#include "crypto/cipher/aes/ghash_clmul_internal.h"
#include "crypto/runtime/vector_wipe.h"

#define STITCHED TARN_TARGET("aes,pclmul,ssse3")
#define UNROLL _Pragma("GCC unroll 16")

namespace {

STITCHED inline __m128i load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
STITCHED inline void store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

STITCHED inline __m128i round_key(const aes_key_schedule* ks, uint32_t i)
{
    return _mm_load_si128(reinterpret_cast<const __m128i*>(ks->round_keys) + i);
}

// Counter blocks low + first .. low + first + B - 1 as cipher input with
// round key 0 added; `c` is the counter record (high bytes, native low).
template <int B>
STITCHED inline void counters(__m128i c, uint32_t first, __m128i k0, __m128i (&x)[B])
{
    const __m128i shuf = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 15, 14, 13, 12, 11, 10, 9, 8);
    const __m128i base = _mm_add_epi64(c, _mm_set_epi64x(int64_t(first), 0));
    UNROLL
    for (int j = 0; j < B; j++)
        x[j] = _mm_xor_si128(_mm_shuffle_epi8(_mm_add_epi64(base, _mm_set_epi64x(j, 0)), shuf), k0);
}

// One round on every block of a batch.
template <int B>
STITCHED inline void round_all(__m128i (&x)[B], __m128i k)
{
    UNROLL
    for (int j = 0; j < B; j++)
        x[j] = _mm_aesenc_si128(x[j], k);
}

// Rounds 10 .. Nr - 1 and the last round (rounds 1 to 9 are the caller's).
template <int B>
STITCHED inline void final_rounds(const aes_key_schedule* ks, __m128i (&x)[B])
{
    const uint32_t nr = ks->rounds;
    for (uint32_t r = 10; r < nr; r++)
        round_all(x, round_key(ks, r));
    const __m128i kl = round_key(ks, nr);
    UNROLL
    for (int j = 0; j < B; j++)
        x[j] = _mm_aesenclast_si128(x[j], kl);
}

template <int B>
STITCHED inline void encrypt(const aes_key_schedule* ks, __m128i (&x)[B])
{
    UNROLL
    for (int r = 1; r <= 9; r++)
        round_all(x, round_key(ks, uint32_t(r)));
    final_rounds(ks, x);
}

// The products of block j of a batch of K (key-table entry 48 - K + j),
// `a` already in register form.
STITCHED inline void product(clmul_sum& s, const ghash_key* gk, __m128i a, uint32_t entry)
{
    clmul_add_karatsuba(s, a, clmul_entry(gk, entry), clmul_folded(gk, entry));
}

// The batch's blocks in register form, y added into the first.
template <int K>
STITCHED inline void hash_form(__m128i (&a)[K], const __m128i (&c)[K], __m128i y)
{
    const __m128i rev = clmul_bswap_mask();
    UNROLL
    for (int j = 0; j < K; j++)
        a[j] = _mm_shuffle_epi8(c[j], rev);
    a[0] = _mm_xor_si128(a[0], y);
}

// GHASH of the K blocks of c (block byte order) from y, one reduction.
template <int K>
STITCHED inline __m128i hash(const ghash_key* gk, __m128i y, const __m128i (&c)[K])
{
    __m128i a[K];
    hash_form(a, c, y);
    clmul_sum s = clmul_zero();
    UNROLL
    for (int j = 0; j < K; j++)
        product(s, gk, a[j], 48 - K + j);
    return clmul_finish_karatsuba(s);
}

// All rounds of a batch with the products of the eight blocks at p (block
// byte order, y added into the first) issued one per round from round 1 on,
// added into s with key entries e .. e + 7.
template <int B>
STITCHED inline void encrypt_adding(const aes_key_schedule* ks, __m128i (&x)[B], const ghash_key* gk,
                                    const uint8_t* p, __m128i y, clmul_sum& s, uint32_t e)
{
    const __m128i rev = clmul_bswap_mask();
    UNROLL
    for (int r = 1; r <= 9; r++) {
        if (r <= 8) {
            __m128i a = _mm_shuffle_epi8(load(p + 16 * (r - 1)), rev);
            if (r == 1)
                a = _mm_xor_si128(a, y);
            product(s, gk, a, e + uint32_t(r - 1));
        }
        round_all(x, round_key(ks, uint32_t(r)));
    }
    final_rounds(ks, x);
}

// The same for the eight blocks alone: returns their reduced GHASH.
template <int B>
STITCHED inline __m128i encrypt_hashing(const aes_key_schedule* ks, __m128i (&x)[B], const ghash_key* gk,
                                        const uint8_t* p, __m128i y)
{
    clmul_sum s = clmul_zero();
    encrypt_adding(ks, x, gk, p, y, s, 40);
    return clmul_finish_karatsuba(s);
}

struct gcm_args {
    const aes_key_schedule* ks;
    const ghash_key* gk;
    __m128i counter;  // high bytes, native low
    __m128i k0;
    const uint8_t* in;
    uint8_t* out;
    uint8_t* next;
};

// Blocks first .. first + N - 1: out = in XOR x; the outputs also to c.
template <int N, int B>
STITCHED inline void xor_store(const gcm_args& g, uint32_t first, const __m128i (&x)[B], __m128i (&c)[N])
{
    UNROLL
    for (int j = 0; j < N; j++) {
        c[j] = _mm_xor_si128(x[j], load(g.in + 16 * (first + j)));
        store(g.out + 16 * (first + j), c[j]);
    }
}

// Blocks first .. first + N - 1 (at most 8) as one batch, and the block
// after them into `next` when Extra; the keystream XORed into in. The output
// blocks go to c, which the batch's GHASH then reads.
template <int N, bool Extra>
STITCHED inline void crypt_batch(const gcm_args& g, uint32_t first, __m128i (&c)[N])
{
    __m128i x[N + Extra];
    counters(g.counter, first, g.k0, x);
    encrypt(g.ks, x);
    xor_store(g, first, x, c);
    if constexpr (Extra)
        store(g.next, x[N]);
}

// The block `first` alone into `next`.
STITCHED inline void next_alone(const gcm_args& g, uint32_t first)
{
    __m128i x[1];
    counters(g.counter, first, g.k0, x);
    encrypt(g.ks, x);
    store(g.next, x[0]);
}

// Encryption, n = N from 2 to 8: one batch, then its GHASH.
template <int N, bool Extra>
STITCHED __m128i encrypt_short(const gcm_args& g, __m128i y)
{
    __m128i c[N];
    crypt_batch<N, Extra>(g, 0, c);
    return hash(g.gk, y, c);
}

// Encryption of `batches` (at least 1) batches of eight, each batch's rounds
// with the products of the batch before: the last batch is left unhashed.
// Two batches' products (H^16 .. H^1) share one reduction, which takes a
// tenth off the carry-less multiplier's work, the bound of the loop on AMD
// Zen 5. The arguments are copied so that no store of output can alias them
// and force their reload.
[[gnu::noinline]] STITCHED __m128i encrypt_batches(const gcm_args& args, __m128i y, uint32_t batches)
{
    const gcm_args g = args;
    __m128i c0[8];
    crypt_batch<8, false>(g, 0, c0);
    uint32_t first = 8;
    for (; first + 16 <= 8 * batches; first += 16) {
        clmul_sum s = clmul_zero();
        __m128i x[8], c[8];
        counters(g.counter, first, g.k0, x);
        encrypt_adding(g.ks, x, g.gk, g.out + 16 * (first - 8), y, s, 32);
        xor_store(g, first, x, c);
        counters(g.counter, first + 8, g.k0, x);
        encrypt_adding(g.ks, x, g.gk, g.out + 16 * first, _mm_setzero_si128(), s, 40);
        xor_store(g, first + 8, x, c);
        y = clmul_finish_karatsuba(s);
    }
    if (first < 8 * batches) {
        __m128i x[8], c[8];
        counters(g.counter, first, g.k0, x);
        y = encrypt_hashing(g.ks, x, g.gk, g.out + 16 * (first - 8), y);
        xor_store(g, first, x, c);
    }
    return y;
}

// Encryption, n = 8k + R with k at least 1 and R from 0 to 7: the batches,
// then the last R blocks' rounds (and the next block's) with the last
// batch's products, then their GHASH.
template <int R, bool Extra>
STITCHED __m128i encrypt_long(const gcm_args& g, __m128i y, uint32_t n)
{
    const uint32_t first = n - R;
    if (first == 8) {
        // One batch in line, as in decrypt_long.
        __m128i c[8];
        crypt_batch<8, false>(g, 0, c);
    } else {
        y = encrypt_batches(g, y, first / 8);
    }
    const uint8_t* last = g.out + 16 * (first - 8);
    if constexpr (R + Extra == 0) {
        __m128i c[8];
        UNROLL
        for (int j = 0; j < 8; j++)
            c[j] = load(last + 16 * j);
        return hash(g.gk, y, c);
    } else {
        __m128i x[R + Extra];
        counters(g.counter, first, g.k0, x);
        y = encrypt_hashing(g.ks, x, g.gk, last, y);
        if constexpr (Extra)
            store(g.next, x[R]);
        if constexpr (R == 0) {
            return y;
        } else {
            __m128i o[R];
            xor_store(g, first, x, o);
            return hash(g.gk, y, o);
        }
    }
}

// Decryption of N blocks (1 to 7) from block `first`: GHASH of the input,
// then the batch.
template <int N, bool Extra>
STITCHED __m128i decrypt_short(const gcm_args& g, __m128i y, uint32_t first)
{
    __m128i in[N];
    UNROLL
    for (int j = 0; j < N; j++)
        in[j] = load(g.in + 16 * (first + j));
    y = hash(g.gk, y, in);
    __m128i x[N + Extra];
    counters(g.counter, first, g.k0, x);
    encrypt(g.ks, x);
    UNROLL
    for (int j = 0; j < N; j++)
        store(g.out + 16 * (first + j), _mm_xor_si128(x[j], in[j]));
    if constexpr (Extra)
        store(g.next, x[N]);
    return y;
}

// Decryption of `batches` batches of eight, each hashed while it is
// decrypted (its input is read for the products before any output of the
// batch is written, so in may equal out); two batches to a reduction as in
// encrypt_batches. The arguments are copied as there.
[[gnu::noinline]] STITCHED __m128i decrypt_batches(const gcm_args& args, __m128i y, uint32_t batches)
{
    const gcm_args g = args;
    uint32_t first = 0;
    for (; first + 16 <= 8 * batches; first += 16) {
        clmul_sum s = clmul_zero();
        __m128i x[8], c[8];
        counters(g.counter, first, g.k0, x);
        encrypt_adding(g.ks, x, g.gk, g.in + 16 * first, y, s, 32);
        xor_store(g, first, x, c);
        counters(g.counter, first + 8, g.k0, x);
        encrypt_adding(g.ks, x, g.gk, g.in + 16 * (first + 8), _mm_setzero_si128(), s, 40);
        xor_store(g, first + 8, x, c);
        y = clmul_finish_karatsuba(s);
    }
    if (first < 8 * batches) {
        __m128i x[8], c[8];
        counters(g.counter, first, g.k0, x);
        y = encrypt_hashing(g.ks, x, g.gk, g.in + 16 * first, y);
        xor_store(g, first, x, c);
    }
    return y;
}

// Decryption, n = 8k + R with k at least 1 and R from 0 to 7: the batches,
// then the rest as a short batch.
template <int R, bool Extra>
STITCHED __m128i decrypt_long(const gcm_args& g, __m128i y, uint32_t n)
{
    const uint32_t first = n - R;
    if (first == 8) {
        // One batch in line: the call would cost a short message (9 to 15
        // blocks, which the wide tiers send here too) a few per cent.
        __m128i x[8], c[8];
        counters(g.counter, 0, g.k0, x);
        y = encrypt_hashing(g.ks, x, g.gk, g.in, y);
        xor_store(g, 0, x, c);
    } else {
        y = decrypt_batches(g, y, first / 8);
    }
    if constexpr (R > 0)
        return decrypt_short<R, Extra>(g, y, first);
    if constexpr (Extra)
        next_alone(g, first);
    return y;
}

// Calls f.template operator()<K, Extra>() for k from 0 to 8.
template <class F>
STITCHED inline __m128i by_count(uint32_t k, bool extra, F&& f)
{
#define GCM_CASE(K)                                                                         \
    case K:                                                                                 \
        return extra ? f.template operator()<K, true>() : f.template operator()<K, false>();
    switch (k) {
        GCM_CASE(0) GCM_CASE(1) GCM_CASE(2) GCM_CASE(3) GCM_CASE(4)
        GCM_CASE(5) GCM_CASE(6) GCM_CASE(7) default: GCM_CASE(8)
    }
#undef GCM_CASE
}

template <bool Decrypt>
STITCHED void gcm_kernel(const aes_key_schedule* ks, ghash_state* gh, aes_counter_block* counter,
                         const uint8_t* in, uint8_t* out, uint32_t n, uint8_t* next)
{
    const gcm_args g = {ks,  gh->key_table, _mm_loadu_si128(reinterpret_cast<const __m128i*>(counter)),
                        round_key(ks, 0), in, out, next};
    __m128i y = clmul_load_state(gh);
    if constexpr (Decrypt) {
        if (n < 8)
            y = by_count(n, next != nullptr, [&]<int K, bool Extra>() STITCHED {
                if constexpr (K == 0 || K == 8)
                    return y;
                else
                    return decrypt_short<K, Extra>(g, y, 0);
            });
        else
            y = by_count(n % 8, next != nullptr, [&]<int K, bool Extra>() STITCHED {
                if constexpr (K == 8)
                    return y;
                else
                    return decrypt_long<K, Extra>(g, y, n);
            });
    } else {
        if (n <= 8)
            y = by_count(n, next != nullptr, [&]<int K, bool Extra>() STITCHED {
                if constexpr (K < 2)
                    return y;
                else
                    return encrypt_short<K, Extra>(g, y);
            });
        else
            y = by_count(n % 8, next != nullptr, [&]<int K, bool Extra>() STITCHED {
                if constexpr (K == 8)
                    return y;
                else
                    return encrypt_long<K, Extra>(g, y, n);
            });
    }
    clmul_store_state(gh, y);
    counter->low += n;
}

// The kernels' range: 2 blocks or more whose counters (and the next one) do
// not carry out of `low`. n = 0 and 1 go to the portable functions too.
bool stitched_range(const aes_counter_block* counter, uint32_t n)
{
    return n >= 2 && counter->low + n > counter->low;
}

}  // namespace

void aes_gcm_encrypt_blocks_aesni(const aes_key_schedule* ks, ghash_state* gh, aes_counter_block* counter,
                                  const uint8_t* in, uint8_t* out, uint32_t n, uint8_t* next_keystream) noexcept
{
    if (stitched_range(counter, n)) {
        gcm_kernel<false>(ks, gh, counter, in, out, n, next_keystream);
        AES_CLEAR_XMM();  // round keys, keystream and sums: legacy SSE names only xmm0-15
        aes_scrub_stack();  // spilled keystream and round key 0
    } else {
        aes_gcm_encrypt_blocks_generic(ks, gh, counter, in, out, n, next_keystream);
    }
}

void aes_gcm_decrypt_blocks_aesni(const aes_key_schedule* ks, ghash_state* gh, aes_counter_block* counter,
                                  const uint8_t* in, uint8_t* out, uint32_t n, uint8_t* next_keystream) noexcept
{
    if (stitched_range(counter, n)) {
        gcm_kernel<true>(ks, gh, counter, in, out, n, next_keystream);
        AES_CLEAR_XMM();
        aes_scrub_stack();  // spilled keystream and round key 0
    } else {
        aes_gcm_decrypt_blocks_generic(ks, gh, counter, in, out, n, next_keystream);
    }
}

// The VAES adapters: the stitched kernels below 16 blocks, the portable
// composition (wide counter and GHASH kernels) from 16 on.

namespace {

template <aes_gcm_blocks_fn* Short, aes_gcm_blocks_fn* Long>
void route(const aes_key_schedule* ks, ghash_state* gh, aes_counter_block* counter, const uint8_t* in,
           uint8_t* out, uint32_t n, uint8_t* next_keystream)
{
    (n <= 15 ? Short : Long)(ks, gh, counter, in, out, n, next_keystream);
}

}  // namespace

void aes_gcm_encrypt_blocks_vaes(const aes_key_schedule* ks, ghash_state* gh, aes_counter_block* counter,
                                 const uint8_t* in, uint8_t* out, uint32_t n, uint8_t* next_keystream) noexcept
{
    route<aes_gcm_encrypt_blocks_aesni, aes_gcm_encrypt_blocks_generic>(ks, gh, counter, in, out, n,
                                                                       next_keystream);
}

void aes_gcm_decrypt_blocks_vaes(const aes_key_schedule* ks, ghash_state* gh, aes_counter_block* counter,
                                 const uint8_t* in, uint8_t* out, uint32_t n, uint8_t* next_keystream) noexcept
{
    route<aes_gcm_decrypt_blocks_aesni, aes_gcm_decrypt_blocks_generic>(ks, gh, counter, in, out, n,
                                                                       next_keystream);
}
