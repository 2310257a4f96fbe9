// DSA domain-parameter generation: a random prime q, then p = 2qm + 1 (m
// odd) found in windows sieved by every small prime up to a bound, then g.
#include "crypto/mp/prime.h"
#include "crypto/pkey/ffc/internal.h"
#include "crypto/runtime/buffer.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Generates fresh DSA domain parameters. dsa_params_generate draws a prime q and asks dsa_find_p
// for a matching p; if these four windows of L candidates yield none, it starts again with a new
// q. dsa_find_p sieves a window and runs the prime test on the survivors. Once p stands, g is
// computed as a power of a small base. The result is one block, the struct followed by its limbs,
// which the caller releases with a plain free.
constexpr uint32_t WINDOWS = 4;

uint32_t words_of_bits(uint32_t bits) noexcept { return (bits + 31) / 32; }

// The sieve bound for p of L bits: L^3 / 13824, at most 2^(L-1) - 1 and
// 2^31 - 1. The search and the sizing of its sieve buffer must agree on it.
uint32_t p_sieve_bound(uint32_t L) noexcept
{
    // Computed in 64 bits, since L = 2048 already gives L^3 = 2^33. The quotient is then 621378;
    // for L = 3072 it is 2097152.
    const uint64_t b3 = static_cast<uint64_t>(L) * L * L / 13824;
    const uint64_t cap = L <= 32 ? (1ull << (L - 1)) - 1 : 0x7FFFFFFFull;
    return static_cast<uint32_t>(b3 < cap ? b3 : cap);
}

}  // namespace

bool dsa_find_p(dsa_params* params, mp_limb* p, mp_limb* r2, uint32_t L, const mp_limb* q,
                uint32_t q_words, mp_limb* scratch, uint8_t* sieve_buffer) noexcept
{
    const uint32_t w = words_of_bits(L);
    const uint32_t rounds = ffc_mr_rounds(L);
    const uint32_t qbits = mp_bit_length(q, q_words);
    // 4q is two bits longer than q and may need another word: a 256-bit q takes 8 words, 4q takes
    // 9.
    const uint32_t w4 = words_of_bits(qbits + 2);
    const uint32_t bound = p_sieve_bound(L);

    // Zeroed because the shifts below move bits of q into the word above it.
    mp_limb fourq[FFC_MAX_WORDS + 2] = {}, twoq1[FFC_MAX_WORDS + 2] = {};
    mp_limb v[FFC_MAX_WORDS + 1], rem[FFC_MAX_WORDS + 2], cand[FFC_MAX_WORDS + 1];
    memcpy(fourq, q, 4 * q_words);
    (void)mp_shl_bits(fourq, w4, 2);
    memcpy(twoq1, q, 4 * q_words);
    (void)mp_shl_bits(twoq1, w4, 1);
    // 2q is even, so setting the low bit adds 1 without a carry.
    twoq1[0] |= 1;

    uint8_t* flags = sieve_buffer;
    // The sieve sees v through a pointer, so the struct serves for every window. Candidate i is v
    // + 4q * i, which keeps m odd.
    dsa_sieve sv{.flags = flags, .length = L, .exclude_one = false, .v = v, .v_words = w + 1,
                 .step = fourq, .step_words = w4};
    for (uint32_t window = 0; window < WINDOWS; window++) {
        // v has one word more than p, and that top word must start at zero to catch a carry.
        memset(v, 0, sizeof v);
        if (!ffc_random_bits(v, L))
            return false;
        // v = x - (x mod 4q) + 2q + 1
        if (!mp_divrem_vartime(nullptr, rem, v, w + 1, fourq, w4))
            return false;
        // Rounds x down to a multiple of 4q and adds 2q + 1. For q = 11 and x = 100, the remainder
        // mod 44 is 12, so v = 88 + 23 = 111 = 2 * 11 * 5 + 1. As q is odd, v is 3 mod 4, the form
        // the prime test below needs.
        mp_limb borrow = mp_sub(v, v, rem, w4);
        (void)mp_sub_word_vartime(v + w4, w + 1 - w4, borrow);
        mp_limb carry = mp_add(v, v, twoq1, w4);
        (void)mp_add_word_vartime(v + w4, w + 1 - w4, carry);
        memset(flags, 0, L);
        // The first L bytes of the buffer are the flags, and the sieve works in the rest.
        ffc_sieve_window(&sv, bound, sieve_buffer + L);
        for (uint32_t i = 0; i < L; i++) {
            if (flags[i])
                continue;
            memcpy(cand, v, 4 * (w + 1));
            mp_limb over = mp_addmul_word(cand, fourq, w4, i);
            (void)mp_add_word_vartime(cand + w4, w + 1 - w4, over);
            // Adding multiples of 4q can push a candidate past L bits, and such a one is not used.
            if (mp_bit_length(cand, w + 1) != L)
                continue;
            memcpy(p, cand, 4 * w);
            if (!mp_mont_init_vartime(&params->p, p, r2, w))
                continue;
            // On success p, r2 and params->p are already filled in for the caller.
            if (mp_prime_test_3mod4(&params->p, rounds, nullptr, 0, scratch))
                return true;
        }
    }
    return false;
}

dsa_params* dsa_params_generate(uint32_t L, uint32_t N) noexcept
{
    // Wider than the pairs the handle layer allows. The upper limit on L keeps the numbers within
    // the FFC_MAX_WORDS arrays of dsa_find_p.
    if (N < 16 || N >= L || L > FFC_MAX_BITS) {
        errno = EINVAL;
        return nullptr;
    }
    const uint32_t w = words_of_bits(L), wq = words_of_bits(N);
    const uint32_t bound = p_sieve_bound(L);
    // p does not exist yet, so this context carries only its words and bits, for asking the
    // scratch sizes.
    mp_mont_ctx shape{nullptr, nullptr, 0, w, L};
    uint32_t sw = mp_prime_test_scratch_words(&shape);
    const uint32_t ew = mp_mont_exp_scratch_words(&shape);
    if (ew > sw)
        sw = ew;
    sw += 3 * w + 2;  // e, p - 1 and g candidates
    auto* scratch = static_cast<mp_limb*>(calloc(sw, sizeof(mp_limb)));
    auto* sieve = static_cast<uint8_t*>(malloc(L + ffc_sieve_buffer_bytes(bound)));
    auto* params = static_cast<dsa_params*>(calloc(1, sizeof(dsa_params) + 4 * (3 * w + 2 * wq)));
    // One test covers three allocations, since free accepts null for those that failed.
    if (!scratch || !sieve || !params) {
        free(scratch);
        free(sieve);
        free(params);
        errno = ENOMEM;
        return nullptr;
    }
    auto* limbs = reinterpret_cast<mp_limb*>(params + 1);
    mp_limb* p = limbs;
    mp_limb* r2p = p + w;
    mp_limb* q = r2p + w;
    mp_limb* r2q = q + wq;
    params->g = r2q + wq;
    for (;;) {
        if (!mp_prime_generate(q, N, 1, 0, ffc_mr_rounds(N), nullptr, 0)) {
            int err = errno;
            free(scratch);
            free(sieve);
            free(params);
            errno = err;
            return nullptr;
        }
        if (dsa_find_p(params, p, r2p, L, q, wq, scratch, sieve))
            break;
    }
    (void)mp_mont_init_vartime(&params->q, q, r2q, wq);
    // g = h^((p - 1) / q) for the first h that does not give 1.
    mp_limb* e = scratch + (sw - 3 * w - 2);
    // e, p - 1 and h sit behind the part of scratch that the exponentiation may use, so it cannot
    // overwrite them.
    mp_limb* pm1 = e + w;
    mp_limb* h = pm1 + w;
    memcpy(pm1, p, 4 * w);
    pm1[0] -= 1;
    memset(e, 0, 4 * w);
    (void)mp_divrem_vartime(e, nullptr, pm1, w, q, wq);
    const uint32_t ebits = mp_bit_length(e, w);
    for (mp_limb base = 2;; base++) {
        memset(h, 0, 4 * w);
        h[0] = base;
        // For p = 23 and q = 11 the exponent is 2, so h = 2 gives g = 4. A result of 1 would have
        // order 1 and the next base is tried.
        mp_mont_exp_vartime(params->g, h, e, ebits, &params->p, scratch);
        if (mp_bit_length(params->g, w) > 1)
            break;
    }
    free(scratch);
    free(sieve);
    return params;
}
