// Exponentiation on 52-bit limbs with AVX-512 IFMA (52x52-bit multiply-adds
// into 64-bit lanes): eight limbs per vector, a Montgomery product by
// operand scanning whose lanes absorb every partial product of a row
// without carries, one carry pass at the end of each product. Same results
// as every other kernel: fully reduced, ordinary form.
//
// Constant time (the fixed-window kernel): the loops depend on the word count
// and ebits only, the table read is a masked scan of every entry, and the
// carry pass works on lane masks with plain integer arithmetic.
#include "crypto/mp/internal.h"
#include "crypto/runtime/buffer.h"

#include <immintrin.h>
#include <string.h>

// GCC 12's AVX-512 intrinsics read a self-initialised "undefined" operand.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace {

constexpr uint64_t M52 = (1ull << 52) - 1;
constexpr uint32_t MAX_LIMBS = (32 * MP_MAX_MOD_WORDS + 2 + 51) / 52;  // 316
constexpr uint32_t MAX_VECS = (MAX_LIMBS + 7) / 8;                     // 40
constexpr uint32_t MAX_LANES = 8 * MAX_VECS;

// A modulus in 52-bit limbs. R52 = 2^(52 limbs) exceeds 4m, so products of
// values below 2m stay below 2m without a final subtraction.
struct dom52 {
    uint32_t limbs;  // N
    uint32_t vecs;   // ceil(N / 8)
    uint64_t k0;     // -m^-1 mod 2^52
    alignas(64) uint64_t m[MAX_LANES];
};

constexpr uint32_t limb_count52(uint32_t w) noexcept { return (32 * w + 2 + 51) / 52; }

// limbs (lanes, zero past N) = the w-word a.
void to52(uint64_t* limbs, uint32_t lanes, const mp_limb* a, uint32_t w) noexcept
{
    for (uint32_t j = 0; j < lanes; j++) {
        uint32_t bit = 52 * j, p = bit / 32, s = bit % 32;
        unsigned __int128 v = 0;
        for (uint32_t k = 0; k < 3; k++)
            if (p + k < w)
                v |= (unsigned __int128)a[p + k] << (32 * k);
        limbs[j] = (uint64_t)(v >> s) & M52;
    }
}

// r (w words) = the low 32w bits of the limbs.
void from52(mp_limb* r, uint32_t w, const uint64_t* limbs, uint32_t N) noexcept
{
    for (uint32_t i = 0; i < w; i++) {
        uint32_t bit = 32 * i, q = bit / 52, s = bit % 52;
        uint64_t v = limbs[q] >> s;
        if (q + 1 < N)
            v |= limbs[q + 1] << (52 - s);
        r[i] = (mp_limb)v;
    }
}

TARN_TARGET("avx512f,avx512ifma") inline __m512i ld(const uint64_t* p) noexcept
{
    return _mm512_load_si512(reinterpret_cast<const void*>(p));
}

TARN_TARGET("avx512f,avx512ifma") inline void st(uint64_t* p, __m512i v) noexcept
{
    _mm512_store_si512(reinterpret_cast<void*>(p), v);
}

// Carries out of every lane into the next; afterwards every lane is below
// 2^52. One shift pass leaves each lane below 2^52 + 2^12, so what remains is
// a carry of at most one per lane, resolved on lane masks as in an adder with
// generate (lane >= 2^52) and propagate (lane = 2^52 - 1) bits.
template <uint32_t NVC>
TARN_TARGET("avx512f,avx512ifma")
inline void normalize(__m512i* r, uint32_t nv_rt) noexcept
{
    const uint32_t NV = NVC ? NVC : nv_rt;
    const __m512i mask = _mm512_set1_epi64((long long)M52);
    __m512i prev = _mm512_setzero_si512();
#pragma GCC unroll 16
    for (uint32_t v = 0; v < NV; v++) {
        __m512i c = _mm512_srli_epi64(r[v], 52);
        __m512i up = _mm512_alignr_epi64(c, prev, 7);
        prev = c;
        r[v] = _mm512_add_epi64(_mm512_and_si512(r[v], mask), up);
    }
    const __m512i one = _mm512_set1_epi64(1);
    uint32_t cin = 0;
#pragma GCC unroll 16
    for (uint32_t v = 0; v < NV; v++) {
        uint32_t g = _mm512_cmpgt_epu64_mask(r[v], mask);
        uint32_t p = _mm512_cmpeq_epu64_mask(r[v], mask);
        uint32_t t = (g << 1) + p + cin;
        uint32_t c = (t ^ p) & 0xFF;
        cin = t >> 8;
        r[v] = _mm512_and_si512(_mm512_mask_add_epi64(r[v], (__mmask8)c, r[v], one), mask);
    }
}

// One product of a lockstep group: out = a * b / R52 in domain d.
struct amm_job {
    uint64_t* out;
    const uint64_t* a;
    const uint64_t* b;
    const dom52* d;
};

// K independent products of the same size in one loop, so that each one's
// latency chain hides behind the others. out = a * b / R52, below 2m for
// inputs below 2m; b is read as scalars, a as vectors; out may be a or b.
//
// The chain from one row to the next runs through lane 0 only: the digit
// q = k0 (r0 + a0 b_i) mod 2^52 adds k0 r0 to (k0 a0) b_i, which does not
// wait for the row before, and the high halves go to their own registers and
// join after the shift. A row's chain is then the broadcast of lane 0, the
// product for q, one low product, the shift and one addition.
template <uint32_t NVC, uint32_t K>
TARN_TARGET("avx512f,avx512ifma")
void amm_k(const amm_job* job) noexcept
{
    const uint32_t NV = NVC ? NVC : job[0].d->vecs;
    const uint32_t N = job[0].d->limbs;
    constexpr uint32_t CAP = NVC ? NVC : MAX_VECS;
    __m512i A[K][CAP], M[K][CAP], R[K][CAP], H[K][CAP], k0[K], ka0[K];
    // Unrolled so the register-resident forms do not go through the stack.
#pragma GCC unroll 2
    for (uint32_t k = 0; k < K; k++) {
#pragma GCC unroll 16
        for (uint32_t v = 0; v < NV; v++) {
            A[k][v] = ld(job[k].a + 8 * v);
            M[k][v] = ld(job[k].d->m + 8 * v);
            R[k][v] = _mm512_setzero_si512();
        }
        k0[k] = _mm512_set1_epi64((long long)job[k].d->k0);
        ka0[k] = _mm512_set1_epi64((long long)((job[k].d->k0 * job[k].a[0]) & M52));
    }
    const __m512i zero = _mm512_setzero_si512();
    for (uint32_t i = 0; i < N; i++) {
        __m512i bi[K], q[K];
#pragma GCC unroll 2
        for (uint32_t k = 0; k < K; k++) {
            bi[k] = _mm512_set1_epi64((long long)job[k].b[i]);
            // Only the low 52 bits of q are read by the products below.
            q[k] = _mm512_madd52lo_epu64(
                _mm512_madd52lo_epu64(zero, ka0[k], bi[k]),
                _mm512_broadcastq_epi64(_mm512_castsi512_si128(R[k][0])), k0[k]);
        }
#pragma GCC unroll 2
        for (uint32_t k = 0; k < K; k++) {
#pragma GCC unroll 16
            for (uint32_t v = 0; v < NV; v++) {
                H[k][v] = _mm512_madd52hi_epu64(zero, A[k][v], bi[k]);
                R[k][v] = _mm512_madd52lo_epu64(R[k][v], A[k][v], bi[k]);
            }
        }
#pragma GCC unroll 2
        for (uint32_t k = 0; k < K; k++) {
#pragma GCC unroll 16
            for (uint32_t v = 0; v < NV; v++) {
                R[k][v] = _mm512_madd52lo_epu64(R[k][v], M[k][v], q[k]);
                H[k][v] = _mm512_madd52hi_epu64(H[k][v], M[k][v], q[k]);
            }
            // Lane 0 is now a multiple of 2^52: drop it, carrying its top.
            __m512i carry = _mm512_maskz_srli_epi64(1, R[k][0], 52);
#pragma GCC unroll 16
            for (uint32_t v = 0; v + 1 < NV; v++)
                R[k][v] = _mm512_alignr_epi64(R[k][v + 1], R[k][v], 1);
            R[k][NV - 1] = _mm512_alignr_epi64(zero, R[k][NV - 1], 1);
            R[k][0] = _mm512_add_epi64(R[k][0], _mm512_add_epi64(H[k][0], carry));
#pragma GCC unroll 16
            for (uint32_t v = 1; v < NV; v++)
                R[k][v] = _mm512_add_epi64(R[k][v], H[k][v]);
        }
    }
#pragma GCC unroll 2
    for (uint32_t k = 0; k < K; k++) {
        normalize<NVC>(R[k], NV);
#pragma GCC unroll 16
        for (uint32_t v = 0; v < NV; v++)
            st(job[k].out + 8 * v, R[k][v]);
    }
}

template <uint32_t NVC>
TARN_TARGET("avx512f,avx512ifma")
void amm(uint64_t* out, const uint64_t* a, const uint64_t* b, const dom52* d) noexcept
{
    amm_job j{out, a, b, d};
    amm_k<NVC, 1>(&j);
}

template <uint32_t NVC>
TARN_TARGET("avx512f,avx512ifma")
void amm2(const amm_job* jobs) noexcept
{
    amm_k<NVC, 2>(jobs);
}

using amm_fn = void(uint64_t*, const uint64_t*, const uint64_t*, const dom52*) noexcept;
using amm2_fn = void(const amm_job*) noexcept;

// Register-resident forms for the common sizes, a memory-resident one above.
template <template <uint32_t> class F>
auto by_size(uint32_t vecs) noexcept
{
    switch (vecs) {
    case 1: return F<1>::fn;
    case 2: return F<2>::fn;
    case 3: return F<3>::fn;
    case 4: return F<4>::fn;
    case 5: return F<5>::fn;
    case 6: return F<6>::fn;
    case 7: return F<7>::fn;
    case 8: return F<8>::fn;
    case 9: return F<9>::fn;
    case 10: return F<10>::fn;
    default: return F<0>::fn;
    }
}

template <uint32_t NVC>
struct amm_one {
    static constexpr amm_fn* fn = amm<NVC>;
};
template <uint32_t NVC>
struct amm_two {
    static constexpr amm2_fn* fn = amm2<NVC>;
};

amm_fn* amm_for(uint32_t vecs) noexcept
{
    return by_size<amm_one>(vecs);
}

// dst = entry v of the 32 in table, each of 8 * vecs lanes: every entry is
// read whole and the wanted one kept by a lane mask. Entries are the outer
// loop so one comparison serves a whole entry and the vectors' chains are
// independent.
template <uint32_t NVC>
TARN_TARGET("avx512f,avx512ifma")
void scan(uint64_t* dst, const uint64_t* table, uint32_t vecs, uint32_t v) noexcept
{
    const uint32_t NV = NVC ? NVC : vecs;
    constexpr uint32_t CAP = NVC ? NVC : MAX_VECS;
    __m512i acc[CAP];
#pragma GCC unroll 16
    for (uint32_t g = 0; g < NV; g++)
        acc[g] = _mm512_setzero_si512();
    const __m512i want = _mm512_set1_epi64(v);
    const __m512i step = _mm512_set1_epi64(1);
    __m512i idx = _mm512_setzero_si512();
    for (uint32_t i = 0; i < 32; i++) {
        __mmask8 k = _mm512_cmpeq_epu64_mask(idx, want);
        const uint64_t* entry = table + i * 8 * NV;
#pragma GCC unroll 16
        for (uint32_t g = 0; g < NV; g++) {
            // Loaded whole into a register first: folded into the masked OR,
            // the read would be made under the secret mask, and a processor
            // may skip a load whose lanes are all masked off.
            __m512i e = ld(entry + 8 * g);
            asm("" : "+v"(e));
            acc[g] = _mm512_mask_or_epi64(acc[g], k, acc[g], e);
        }
        idx = _mm512_add_epi64(idx, step);
    }
#pragma GCC unroll 16
    for (uint32_t g = 0; g < NV; g++)
        st(dst + 8 * g, acc[g]);
}

using scan_fn = void(uint64_t*, const uint64_t*, uint32_t, uint32_t) noexcept;
template <uint32_t NVC>
struct scan_sized {
    static constexpr scan_fn* fn = scan<NVC>;
};

// The domain of ctx and R52^2 mod m (below 2m), from the context's R32^2,
// R32 = 2^(32w), with d = 52N - 32w (2 .. 53): (R32^2)^2 / R52 is congruent to
// 2^(156N - 4d), and one product by 2^(4d) gives 2^(104N). Below five limbs
// 2^(4d) does not fit under R52 / 2, and R32^2 is doubled 2d times instead.
void setup(dom52* d, uint64_t* rr, uint64_t* tmp, const mp_mont_ctx* ctx, amm_fn* mul) noexcept
{
    uint32_t w = ctx->words, N = limb_count52(w), lanes = 8 * ((N + 7) / 8);
    d->limbs = N;
    d->vecs = lanes / 8;
    to52(d->m, lanes, ctx->modulus, w);
    uint64_t m0 = d->m[0], x = ctx->m0inv;  // -m^-1 mod 2^32
    x = 0 - x;                              // m^-1 mod 2^32
    x *= 2 - m0 * x;                        // mod 2^64
    d->k0 = (0 - x) & M52;
    uint32_t dd = 52 * N - 32 * w;
    if (N < 5) {
        mp_limb t[6];
        memcpy(t, ctx->r2, w * sizeof(mp_limb));
        for (uint32_t i = 0; i < 2 * dd; i++)
            mp_mod_add(t, t, t, ctx->modulus, w);
        to52(rr, lanes, t, w);
        mem_wipe(t, sizeof t);
        return;
    }
    to52(rr, lanes, ctx->r2, w);
    mul(rr, rr, rr, d);
    memset(tmp, 0, lanes * sizeof(uint64_t));
    tmp[4 * dd / 52] = 1ull << (4 * dd % 52);
    mul(rr, rr, tmp, d);
}

// r = acc out of the domain, fully reduced. one: lanes holding 1.
void finish(mp_limb* r, uint64_t* acc, const uint64_t* one, const dom52* d,
            const mp_mont_ctx* ctx, amm_fn* mul) noexcept
{
    uint32_t w = ctx->words;
    mp_limb t[2 * MP_MAX_MOD_WORDS];
    mp_limb* t2 = t + w;
    mul(acc, acc, one, d);  // at most m
    from52(t, w, acc, d->limbs);
    mp_limb borrow = mp_sub_local(t2, t, ctx->modulus, w);
    memcpy(r, t, w * sizeof(mp_limb));
    mp_ct_select_local(r, t2, w, mp_ct_barrier(borrow - 1));
    mp_wipe(t, 2 * w * sizeof(mp_limb));
}

}  // namespace

namespace {

// The products keep the modulus and the operands in vector arrays (A, M, R,
// H of amm_k) that spill to their frame, below the caller's; the frame is
// dead, not wiped, when the exponentiation returns. This wipes as much stack
// below the caller as the largest of those frames, with room to spare: the
// register-resident forms' arrays hold at most REG_VECS vectors, and a
// one-shot signer does not fault in the pages of the memory-resident form's
// larger frame (every page of stack touched is one fault).
constexpr uint32_t REG_VECS = 10;  // the largest form of by_size
template <uint32_t VECS>
constexpr size_t scrub_bytes = 4 * 2 * VECS * sizeof(__m512i) + 4096;

template <size_t BYTES>
[[gnu::noinline]] void scrub_stack() noexcept
{
    uint8_t area[BYTES];
    mem_wipe(area, sizeof area);
}

void scrub_stack_for(uint32_t vecs) noexcept
{
    if (vecs <= REG_VECS)
        scrub_stack<scrub_bytes<REG_VECS>>();
    else
        scrub_stack<scrub_bytes<MAX_VECS>>();
}

// Lanes of a modulus of w words.
constexpr uint32_t lane_count(uint32_t w) noexcept { return 8 * ((limb_count52(w) + 7) / 8); }

inline uint64_t* align64(void* p) noexcept
{
    return reinterpret_cast<uint64_t*>((reinterpret_cast<uintptr_t>(p) + 63) & ~uintptr_t(63));
}

// The working arrays of an exponentiation: n words on the calling function's
// stack, 64-byte aligned, cut at the modulus' lane count rather than sized
// for the largest modulus. The products' frames then sit right below the
// caller, on pages a one-shot signer has already touched reading its key.
#define TARN_STACK_WORDS(n) align64(__builtin_alloca((n) * sizeof(uint64_t) + 63))

// One constant-time exponentiation's arguments and working storage.
struct ct_exp {
    mp_limb* r;
    const mp_limb* base;
    const mp_limb* e;
    const mp_mont_ctx* ctx;
    uint64_t *rr, *one, *acc, *entry, *table;  // 1, 1, 1, 1 and 32 entries
    uint64_t* store;                           // 36 vectors of the lane count
    dom52 d;
};

// K exponentiations of the same word count and exponent length in lockstep:
// every product of one is paired with the same product of the others.
template <uint32_t K>
void exp_ct(ct_exp* x, uint32_t ebits) noexcept
{
    const uint32_t w = x[0].ctx->words, N = limb_count52(w), lanes = 8 * ((N + 7) / 8);
    amm_fn* mul1 = amm_for(lanes / 8);
    amm2_fn* mul2 = by_size<amm_two>(lanes / 8);
    scan_fn* scan = by_size<scan_sized>(lanes / 8);
    amm_job job[K];
    auto run = [&]() noexcept {
        if (K == 1)
            mul1(job[0].out, job[0].a, job[0].b, job[0].d);
        else
            mul2(job);
    };
    for (uint32_t k = 0; k < K; k++) {
        ct_exp& c = x[k];
        c.rr = c.store;
        c.one = c.rr + lanes;
        c.acc = c.one + lanes;
        c.entry = c.acc + lanes;
        c.table = c.entry + lanes;
        setup(&c.d, c.rr, c.one, c.ctx, mul1);
        memset(c.one, 0, lanes * sizeof(uint64_t));
        c.one[0] = 1;
        to52(c.entry, lanes, c.base, w);
    }
    for (uint32_t k = 0; k < K; k++)
        job[k] = {x[k].table, x[k].rr, x[k].one, &x[k].d};  // R52
    run();
    for (uint32_t k = 0; k < K; k++)
        job[k] = {x[k].table + lanes, x[k].rr, x[k].entry, &x[k].d};  // base R52
    run();
    for (uint32_t i = 2; i < 32; i += 2) {
        for (uint32_t k = 0; k < K; k++) {
            uint64_t* half = x[k].table + (i / 2) * lanes;
            job[k] = {x[k].table + i * lanes, half, half, &x[k].d};
        }
        run();
        for (uint32_t k = 0; k < K; k++)
            job[k] = {x[k].table + (i + 1) * lanes, x[k].table + i * lanes, x[k].table + lanes,
                      &x[k].d};
        run();
    }
    if (ebits == 0) {
        for (uint32_t k = 0; k < K; k++)
            memcpy(x[k].acc, x[k].table, lanes * sizeof(uint64_t));
    } else {
        uint32_t p = 5 * ((ebits - 1) / 5);
        for (uint32_t k = 0; k < K; k++)
            scan(x[k].acc, x[k].table, lanes / 8, mp_get_bits(x[k].e, ebits, p, 5));
        while (p > 0) {
            p -= 5;
            for (uint32_t k = 0; k < K; k++)
                scan(x[k].entry, x[k].table, lanes / 8, mp_get_bits(x[k].e, ebits, p, 5));
            for (uint32_t k = 0; k < K; k++)
                job[k] = {x[k].acc, x[k].acc, x[k].acc, &x[k].d};
            for (int s = 0; s < 5; s++)
                run();
            for (uint32_t k = 0; k < K; k++)
                job[k] = {x[k].acc, x[k].acc, x[k].entry, &x[k].d};
            run();
        }
    }
    for (uint32_t k = 0; k < K; k++) {
        ct_exp& c = x[k];
        finish(c.r, c.acc, c.one, &c.d, c.ctx, mul1);
        mem_wipe(&c.d, sizeof c.d);
        mem_wipe(c.rr, lanes * sizeof(uint64_t));
        mem_wipe(c.acc, lanes * sizeof(uint64_t));
        mem_wipe(c.entry, lanes * sizeof(uint64_t));
        mem_wipe(c.table, 32 * lanes * sizeof(uint64_t));
    }
    scrub_stack_for(lanes / 8);
}

}  // namespace

void mp_mont_exp_ifma(mp_limb* r, const mp_limb* base, const mp_limb* e, uint32_t ebits,
                      const mp_mont_ctx* ctx, mp_limb*) noexcept
{
    ct_exp x;
    uint64_t* store = TARN_STACK_WORDS(36 * lane_count(ctx->words));
    x.store = store;
    x.r = r;
    x.base = base;
    x.e = e;
    x.ctx = ctx;
    exp_ct<1>(&x, ebits);
}

void mp_mont_exp_pair_ifma(mp_limb* r1, const mp_limb* b1, const mp_limb* e1,
                           const mp_mont_ctx* ctx1, mp_limb* r2, const mp_limb* b2,
                           const mp_limb* e2, const mp_mont_ctx* ctx2, uint32_t ebits) noexcept
{
    ct_exp x[2];
    uint64_t* store = TARN_STACK_WORDS(72 * lane_count(ctx1->words));
    x[0].store = store;
    x[1].store = store + 36 * lane_count(ctx1->words);
    x[0].r = r1;
    x[0].base = b1;
    x[0].e = e1;
    x[0].ctx = ctx1;
    x[1].r = r2;
    x[1].base = b2;
    x[1].e = e2;
    x[1].ctx = ctx2;
    exp_ct<2>(x, ebits);
}

void mp_mont_exp_vartime_ifma(mp_limb* r, const mp_limb* base, const mp_limb* e, uint32_t ebits,
                              const mp_mont_ctx* ctx, mp_limb*) noexcept
{
    if (ebits == 0) {
        memset(r, 0, ctx->words * sizeof(mp_limb));
        r[0] = 1;
        return;
    }
    alignas(64) dom52 d;
    uint32_t w = ctx->words, lanes = lane_count(w);
    uint64_t* store = TARN_STACK_WORDS(20 * lanes);
    uint64_t *rr = store, *one = rr + lanes, *acc = one + lanes, *b2 = acc + lanes;
    uint64_t* table = b2 + lanes;  // 16 entries
    uint32_t k = mp_exp_window_bits(ebits);
    amm_fn* mul = amm_for(lanes / 8);
    setup(&d, rr, one, ctx, mul);
    memset(one, 0, lanes * sizeof(uint64_t));
    one[0] = 1;

    to52(b2, lanes, base, w);
    mul(table, rr, b2, &d);
    if (k > 1) {
        mul(b2, table, table, &d);
        for (uint32_t j = 1; j < (1u << (k - 1)); j++)
            mul(table + j * lanes, table + (j - 1) * lanes, b2, &d);
    }
    bool started = false;
    for (uint32_t i = ebits; i > 0;) {
        if (!mp_get_bit(e, i - 1)) {
            i--;
            if (started)
                mul(acc, acc, acc, &d);
            continue;
        }
        uint32_t lo = k < i ? i - k : 0;
        while (!mp_get_bit(e, lo))
            lo++;
        const uint64_t* t = table + ((mp_get_bits(e, ebits, lo, i - lo) - 1) / 2) * lanes;
        if (!started) {
            memcpy(acc, t, lanes * sizeof(uint64_t));
            started = true;
        } else {
            for (uint32_t s = lo; s < i; s++)
                mul(acc, acc, acc, &d);
            mul(acc, acc, t, &d);
        }
        i = lo;
    }
    if (started) {
        finish(r, acc, one, &d, ctx, mul);
    } else {
        memset(r, 0, w * sizeof(mp_limb));
        r[0] = 1;
    }
    // The exponent is public, the base need not be.
    mem_wipe(acc, lanes * sizeof(uint64_t));
    mem_wipe(b2, lanes * sizeof(uint64_t));
    mem_wipe(table, (1u << (k - 1)) * lanes * sizeof(uint64_t));
}
