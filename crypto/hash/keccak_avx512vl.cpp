// Keccak-f[1600] for AVX-512F with VL, one lane per register: the portable
// code's round on 25 xmm registers (the lanes in their low halves), with
// VPTERNLOGQ computing theta's five-way parities in two instructions and
// chi's a ^ (~b & c) in one, and VPROLQ the rotations: about 95 vector
// instructions a round, where the scalar code takes 130 and spills lanes.
// Theta's D is formed (five more XORs) so that the parities and their
// rotations die before the lanes are read: 25 lanes, D and chi's
// temporaries then fit the 32 registers, but for a few lanes the compiler
// spills. The frame and every vector register are cleared once a call. No
// data-dependent branch or index.
#include "crypto/hash/sha3_internal.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/bytes.h"
#include "crypto/runtime/vector_wipe.h"

#include <immintrin.h>

#define TIER TARN_TARGET("avx512f,avx512vl")

namespace {

TIER inline __m128i xor3(__m128i a, __m128i b, __m128i c)
{
    return _mm_ternarylogic_epi64(a, b, c, 0x96);
}

// a ^ (~b & c)
TIER inline __m128i chi(__m128i a, __m128i b, __m128i c)
{
    return _mm_ternarylogic_epi64(a, b, c, 0xD2);
}

TIER inline __m128i lane(const void* p)
{
    return _mm_loadl_epi64(static_cast<const __m128i*>(p));
}

// The registers the state went through, cleared on return.
TIER inline void clear_vector_registers()
{
    TARN_WIPE_ZMM();
}

}  // namespace

// Theta's D[x] = C[x - 1] ^ (C[x + 1] <<< 1) into the lanes of column x.
#define KV_DA(v) _mm_xor_si128(v, Da)
#define KV_DE(v) _mm_xor_si128(v, De)
#define KV_DI(v) _mm_xor_si128(v, Di)
#define KV_DO(v) _mm_xor_si128(v, Do)
#define KV_DU(v) _mm_xor_si128(v, Du)
#define KV_ROL(v, n) _mm_rol_epi64(v, n)

#define KV_CHI(E, row)                                                                            \
    E##row##a = chi(Ba, Be, Bi);                                                                  \
    E##row##e = chi(Be, Bi, Bo);                                                                  \
    E##row##i = chi(Bi, Bo, Bu);                                                                  \
    E##row##o = chi(Bo, Bu, Ba);                                                                  \
    E##row##u = chi(Bu, Ba, Be);

// One round from the lanes A.. into E.. (the names and offsets of
// keccak_round_internal.h).
#define KV_ROUND(A, E, rc)                                                                        \
    Ca = xor3(xor3(A##ba, A##ga, A##ka), A##ma, A##sa);                                           \
    Ce = xor3(xor3(A##be, A##ge, A##ke), A##me, A##se);                                           \
    Ci = xor3(xor3(A##bi, A##gi, A##ki), A##mi, A##si);                                           \
    Co = xor3(xor3(A##bo, A##go, A##ko), A##mo, A##so);                                           \
    Cu = xor3(xor3(A##bu, A##gu, A##ku), A##mu, A##su);                                           \
    Da = _mm_xor_si128(Cu, KV_ROL(Ce, 1));                                                        \
    De = _mm_xor_si128(Ca, KV_ROL(Ci, 1));                                                        \
    Di = _mm_xor_si128(Ce, KV_ROL(Co, 1));                                                        \
    Do = _mm_xor_si128(Ci, KV_ROL(Cu, 1));                                                        \
    Du = _mm_xor_si128(Co, KV_ROL(Ca, 1));                                                        \
    Ba = KV_DA(A##ba);                                                                            \
    Be = KV_ROL(KV_DE(A##ge), 44);                                                                \
    Bi = KV_ROL(KV_DI(A##ki), 43);                                                                \
    Bo = KV_ROL(KV_DO(A##mo), 21);                                                                \
    Bu = KV_ROL(KV_DU(A##su), 14);                                                                \
    KV_CHI(E, b)                                                                                  \
    E##ba = _mm_xor_si128(E##ba, lane(rc));                                                       \
    Ba = KV_ROL(KV_DO(A##bo), 28);                                                                \
    Be = KV_ROL(KV_DU(A##gu), 20);                                                                \
    Bi = KV_ROL(KV_DA(A##ka), 3);                                                                 \
    Bo = KV_ROL(KV_DE(A##me), 45);                                                                \
    Bu = KV_ROL(KV_DI(A##si), 61);                                                                \
    KV_CHI(E, g)                                                                                  \
    Ba = KV_ROL(KV_DE(A##be), 1);                                                                 \
    Be = KV_ROL(KV_DI(A##gi), 6);                                                                 \
    Bi = KV_ROL(KV_DO(A##ko), 25);                                                                \
    Bo = KV_ROL(KV_DU(A##mu), 8);                                                                 \
    Bu = KV_ROL(KV_DA(A##sa), 18);                                                                \
    KV_CHI(E, k)                                                                                  \
    Ba = KV_ROL(KV_DU(A##bu), 27);                                                                \
    Be = KV_ROL(KV_DA(A##ga), 36);                                                                \
    Bi = KV_ROL(KV_DE(A##ke), 10);                                                                \
    Bo = KV_ROL(KV_DI(A##mi), 15);                                                                \
    Bu = KV_ROL(KV_DO(A##so), 56);                                                                \
    KV_CHI(E, m)                                                                                  \
    Ba = KV_ROL(KV_DI(A##bi), 62);                                                                \
    Be = KV_ROL(KV_DO(A##go), 55);                                                                \
    Bi = KV_ROL(KV_DU(A##ku), 39);                                                                \
    Bo = KV_ROL(KV_DA(A##ma), 41);                                                                \
    Bu = KV_ROL(KV_DE(A##se), 2);                                                                 \
    KV_CHI(E, s)

#define KV_LANES(P)                                                                               \
    P(ba, 0) P(be, 1) P(bi, 2) P(bo, 3) P(bu, 4) P(ga, 5) P(ge, 6) P(gi, 7) P(go, 8) P(gu, 9)      \
    P(ka, 10) P(ke, 11) P(ki, 12) P(ko, 13) P(ku, 14) P(ma, 15) P(me, 16) P(mi, 17) P(mo, 18)     \
    P(mu, 19) P(sa, 20) P(se, 21) P(si, 22) P(so, 23) P(su, 24)

namespace {

// The state in 25 registers across the blocks of one call: the absorb below
// is specialised by the number of lanes a block covers, so the XOR of a
// block into the state is 17 (or 9, 13, 18, 21) loads and XORs, no branch.
template <int Lanes>
struct sponge {
#define KV_DECLARE(n, i) __m128i A##n, E##n;
    KV_LANES(KV_DECLARE)
#undef KV_DECLARE

    // GCC moves some lanes in and out through a general register and the
    // body's frame, which the entry clears: masked moves would keep them
    // off the stack, but change the rounds' register allocation and cost
    // a spill a round (about 10 ns a block on Zen 5).
    TIER inline void load(const uint64_t* s)
    {
#define KV_LOAD(n, i) A##n = lane(s + i);
        KV_LANES(KV_LOAD)
#undef KV_LOAD
    }

    TIER inline void store(uint64_t* s) const
    {
#define KV_STORE(n, i) _mm_storel_epi64(reinterpret_cast<__m128i*>(s + i), A##n);
        KV_LANES(KV_STORE)
#undef KV_STORE
    }

    TIER inline void absorb(const uint8_t* p)
    {
#define KV_XOR(n, i)                                                                              \
    if constexpr (i < Lanes)                                                                      \
        A##n = _mm_xor_si128(A##n, lane(p + 8 * i));
        KV_LANES(KV_XOR)
#undef KV_XOR
    }

    TIER inline void permute()
    {
        __m128i Ca, Ce, Ci, Co, Cu, Da, De, Di, Do, Du, Ba, Be, Bi, Bo, Bu;
        for (int k = 0; k < 24; k += 2) {
            KV_ROUND(A, E, keccak_round_constants + k)
            KV_ROUND(E, A, keccak_round_constants + k + 1)
        }
    }
};

// The kernels' bodies, not inlined, so that their frames lie below their
// callers', which clear them.
template <int Lanes>
[[gnu::noinline]] TIER void absorb_blocks(uint64_t lanes[25], const uint8_t* data, size_t nblocks)
{
    sponge<Lanes> s;
    s.load(lanes);
    for (; nblocks > 0; nblocks--, data += 8 * Lanes) {
        s.absorb(data);
        s.permute();
    }
    s.store(lanes);
}

[[gnu::noinline]] TIER void permute_once(uint64_t lanes[25])
{
    sponge<0> s;
    s.load(lanes);
    s.permute();
    s.store(lanes);
}

// A bound on the stack the two entry points below and those bodies use
// under the entry's caller (stack_wipe, their last call, may become a jump),
// read from the disassembly: at most 240 bytes with GCC 12 and 416 with
// clang 14 (saved registers, frames, the bodies' red zone).
constexpr size_t body_stack = 512;

}  // namespace

TIER void keccak_permute_avx512vl(uint64_t lanes[25]) noexcept
{
    permute_once(lanes);
    clear_vector_registers();
    stack_wipe(body_stack);
}

// The rates of SHAKE128, SHA3-224, SHA3-256 and SHAKE256, SHA3-384 and
// SHA3-512 run specialised; any other rate one block at a time through
// memory.
TIER void keccak_absorb_avx512vl(uint64_t lanes[25], const uint8_t* data, size_t nblocks,
                                 uint32_t rate) noexcept
{
    switch (rate) {
    case 168: absorb_blocks<21>(lanes, data, nblocks); break;
    case 144: absorb_blocks<18>(lanes, data, nblocks); break;
    case 136: absorb_blocks<17>(lanes, data, nblocks); break;
    case 104: absorb_blocks<13>(lanes, data, nblocks); break;
    case 72: absorb_blocks<9>(lanes, data, nblocks); break;
    default:
        for (; nblocks > 0; nblocks--, data += rate) {
            for (uint32_t i = 0; i < rate / 8; i++)
                lanes[i] ^= load_le64(data + 8 * i);
            permute_once(lanes);
        }
    }
    clear_vector_registers();
    stack_wipe(body_stack);
}
