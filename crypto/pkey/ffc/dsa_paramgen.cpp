// DSA domain-parameter generation: a random prime q, then p = 2qm + 1 (m
// odd) found in windows sieved by every small prime up to a bound, then g.
#include "crypto/mp/prime.h"
#include "crypto/pkey/ffc/internal.h"
#include "crypto/rng/rng.h"
#include "crypto/runtime/buffer.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

namespace {

constexpr uint32_t SEGMENT = 32768;  // odd numbers per segment
constexpr uint32_t WINDOWS = 4;

uint32_t words_of_bits(uint32_t bits) noexcept { return (bits + 31) / 32; }

// The sieve bound for p of L bits: L^3 / 13824, at most 2^(L-1) - 1 and
// 2^31 - 1. The search and the sizing of its sieve buffer must agree on it.
uint32_t p_sieve_bound(uint32_t L) noexcept
{
    const uint64_t b3 = static_cast<uint64_t>(L) * L * L / 13824;
    const uint64_t cap = L <= 32 ? (1ull << (L - 1)) - 1 : 0x7FFFFFFFull;
    return static_cast<uint32_t>(b3 < cap ? b3 : cap);
}

// The largest odd s with s^2 <= bound (at least 1).
uint32_t base_bound(uint32_t bound) noexcept
{
    uint32_t s = 1;
    while (static_cast<uint64_t>(s + 2) * (s + 2) <= bound)
        s += 2;
    return s;
}

// x^-1 mod r for gcd(x, r) = 1, by the extended Euclidean algorithm.
uint32_t inverse_mod(uint32_t x, uint32_t r) noexcept
{
    int64_t t0 = 0, t1 = 1;
    int64_t r0 = r, r1 = x;
    while (r1 != 0) {
        int64_t q = r0 / r1;
        int64_t t = t0 - q * t1;
        t0 = t1;
        t1 = t;
        int64_t rr = r0 - q * r1;
        r0 = r1;
        r1 = rr;
    }
    return static_cast<uint32_t>(t0 < 0 ? t0 + r : t0);
}

void mark_from(uint8_t* flags, uint32_t length, uint32_t start, uint32_t r) noexcept
{
    for (uint64_t i = start; i < length; i += r)
        flags[i] = 1;
}

void add_prime(dsa_sieve* sv, uint32_t r) noexcept
{
    for (;;) {
        uint32_t g = sv->group;
        if (static_cast<uint64_t>(sv->product[g]) * r < (1ull << 32) && sv->count[g] < 32) {
            sv->product[g] *= r;
            sv->primes[g][sv->count[g]++] = r;
            return;
        }
        if (g == 3) {
            dsa_sieve_next(sv);
            continue;
        }
        sv->group = g + 1;
    }
}

}  // namespace

void dsa_sieve_residues(uint32_t out[4], const mp_limb* number, uint32_t words,
                        const uint32_t normalised[4], const uint64_t reciprocals[4]) noexcept
{
    uint32_t rem[4] = {0, 0, 0, 0};
    for (uint32_t i = words; i-- > 0;) {
        const uint64_t w = number[i];
        for (int j = 0; j < 4; j++) {
            // (rem * 2^32 + w) mod the normalised product.
            const uint64_t x = (static_cast<uint64_t>(rem[j]) << 32) | w;
            const unsigned __int128 wide = static_cast<unsigned __int128>(x) * reciprocals[j];
            const uint64_t q = static_cast<uint64_t>(wide >> 64);
            uint64_t r = x - q * normalised[j];
            while (r >= normalised[j])
                r -= normalised[j];
            rem[j] = static_cast<uint32_t>(r);
        }
    }
    // A residue modulo d * 2^s reduces to one modulo d; products of odd
    // primes are odd, so s is the count of trailing zeros.
    for (int j = 0; j < 4; j++) {
        uint32_t d = normalised[j] >> __builtin_ctz(normalised[j]);
        out[j] = rem[j] % d;
    }
}

void dsa_sieve_next(dsa_sieve* sv) noexcept
{
    uint32_t norm[4];
    uint64_t recip[4];
    for (int j = 0; j < 4; j++) {
        uint32_t d = sv->product[j];
        norm[j] = d << __builtin_clz(d);
        recip[j] = ~0ull / norm[j];
    }
    uint32_t rv[4], rs[4];
    dsa_sieve_residues(rv, sv->v, sv->v_words, norm, recip);
    dsa_sieve_residues(rs, sv->step, sv->step_words, norm, recip);
    for (int j = 0; j < 4; j++) {
        for (uint32_t k = 0; k < sv->count[j]; k++) {
            const uint32_t r = sv->primes[j][k];
            const uint32_t a = rv[j] % r, t = rs[j] % r;
            if (t == 0) {
                if (a == 0 || (sv->exclude_one && a == 1))
                    memset(sv->flags, 1, sv->length);
                continue;
            }
            const uint64_t tinv = inverse_mod(t, r);
            mark_from(sv->flags, sv->length, static_cast<uint32_t>((r - a) % r * tinv % r), r);
            if (sv->exclude_one)
                mark_from(sv->flags, sv->length,
                          static_cast<uint32_t>((r + 1 - a) % r * tinv % r), r);
        }
        sv->product[j] = 1;
        sv->count[j] = 0;
    }
    sv->group = 0;
}

uint32_t ffc_sieve_buffer_bytes(uint32_t bound) noexcept
{
    uint32_t s = base_bound(bound);
    // base flags, then (prime, next multiple) pairs, then the segment.
    return (s + 8) / 8 * 8 + 8 * (s / 2 + 1) + SEGMENT;
}

void ffc_sieve_window(dsa_sieve* sv, uint32_t bound, uint8_t* work) noexcept
{
    for (int j = 0; j < 4; j++) {
        sv->product[j] = 1;
        sv->count[j] = 0;
    }
    sv->group = 0;
    if (bound >= 3) {
        const uint32_t s = base_bound(bound);
        uint8_t* composite = work;
        auto* base = reinterpret_cast<uint32_t*>(work + (s + 8) / 8 * 8);
        uint8_t* segment = reinterpret_cast<uint8_t*>(base + 2 * (s / 2 + 1));
        memset(composite, 0, s + 1);
        uint32_t nbase = 0;
        for (uint32_t i = 3; i <= s; i += 2) {
            if (composite[i])
                continue;
            base[2 * nbase] = i;
            base[2 * nbase + 1] = i * i;  // the first odd multiple not yet known
            ++nbase;
            for (uint64_t m = static_cast<uint64_t>(i) * i; m <= s; m += 2 * i)
                composite[m] = 1;
        }
        // Segments of odd numbers lo, lo + 2, ... from 3 up to the bound.
        for (uint64_t lo = 3; lo <= bound; lo += 2ull * SEGMENT) {
            memset(segment, 0, SEGMENT);
            const uint64_t hi = lo + 2ull * SEGMENT;
            for (uint32_t b = 0; b < nbase; b++) {
                uint64_t m = base[2 * b + 1];
                const uint32_t p = base[2 * b];
                for (; m < hi; m += 2ull * p)
                    segment[(m - lo) / 2] = 1;
                base[2 * b + 1] = static_cast<uint32_t>(m < 0xFFFFFFFFull ? m : 0xFFFFFFFFull);
            }
            for (uint32_t i = 0; i < SEGMENT; i++) {
                const uint64_t n = lo + 2ull * i;
                if (n > bound)
                    break;
                if (!segment[i])
                    add_prime(sv, static_cast<uint32_t>(n));
            }
        }
    }
    dsa_sieve_next(sv);
}

bool dsa_find_p(dsa_params* params, mp_limb* p, mp_limb* r2, uint32_t L, const mp_limb* q,
                uint32_t q_words, mp_limb* scratch, uint8_t* sieve_buffer) noexcept
{
    const uint32_t w = words_of_bits(L);
    const uint32_t rounds = ffc_mr_rounds(L);
    const uint32_t qbits = mp_bit_length(q, q_words);
    const uint32_t w4 = words_of_bits(qbits + 2);
    const uint32_t bound = p_sieve_bound(L);

    mp_limb fourq[FFC_MAX_WORDS + 2] = {}, twoq1[FFC_MAX_WORDS + 2] = {};
    mp_limb v[FFC_MAX_WORDS + 1], rem[FFC_MAX_WORDS + 2], cand[FFC_MAX_WORDS + 1];
    memcpy(fourq, q, 4 * q_words);
    (void)mp_shl_bits(fourq, w4, 2);
    memcpy(twoq1, q, 4 * q_words);
    (void)mp_shl_bits(twoq1, w4, 1);
    twoq1[0] |= 1;

    uint8_t* flags = sieve_buffer;
    dsa_sieve sv{};
    sv.flags = flags;
    sv.length = L;
    sv.exclude_one = false;
    sv.v = v;
    sv.v_words = w + 1;
    sv.step = fourq;
    sv.step_words = w4;
    for (uint32_t window = 0; window < WINDOWS; window++) {
        memset(v, 0, sizeof v);
        if (!rng_bytes(reinterpret_cast<uint8_t*>(v), 4 * w))
            return false;
        if (L % 32)
            v[w - 1] &= (1u << (L % 32)) - 1;
        v[(L - 1) / 32] |= 1u << ((L - 1) % 32);
        // v = x - (x mod 4q) + 2q + 1
        if (!mp_divrem_vartime(nullptr, rem, v, w + 1, fourq, w4))
            return false;
        mp_limb borrow = mp_sub(v, v, rem, w4);
        (void)mp_sub_word_vartime(v + w4, w + 1 - w4, borrow);
        mp_limb carry = mp_add(v, v, twoq1, w4);
        (void)mp_add_word_vartime(v + w4, w + 1 - w4, carry);
        memset(flags, 0, L);
        ffc_sieve_window(&sv, bound, sieve_buffer + L);
        for (uint32_t i = 0; i < L; i++) {
            if (flags[i])
                continue;
            memcpy(cand, v, 4 * (w + 1));
            mp_limb over = mp_addmul_word(cand, fourq, w4, i);
            (void)mp_add_word_vartime(cand + w4, w + 1 - w4, over);
            if (mp_bit_length(cand, w + 1) != L)
                continue;
            memcpy(p, cand, 4 * w);
            if (!mp_mont_init_vartime(&params->p, p, r2, w))
                continue;
            if (mp_prime_test_3mod4(&params->p, rounds, nullptr, 0, scratch))
                return true;
        }
    }
    return false;
}

dsa_params* dsa_params_generate(uint32_t L, uint32_t N) noexcept
{
    if (N < 16 || N >= L || L > FFC_MAX_BITS) {
        errno = EINVAL;
        return nullptr;
    }
    const uint32_t w = words_of_bits(L), wq = words_of_bits(N);
    const uint32_t bound = p_sieve_bound(L);
    mp_mont_ctx shape{nullptr, nullptr, 0, w, L};
    uint32_t sw = mp_prime_test_scratch_words(&shape);
    const uint32_t ew = mp_mont_exp_scratch_words(&shape);
    if (ew > sw)
        sw = ew;
    sw += 3 * w + 2;  // e, p - 1 and g candidates
    auto* scratch = static_cast<mp_limb*>(calloc(sw, sizeof(mp_limb)));
    auto* sieve = static_cast<uint8_t*>(malloc(L + ffc_sieve_buffer_bytes(bound)));
    auto* params = static_cast<dsa_params*>(calloc(1, sizeof(dsa_params) + 4 * (3 * w + 2 * wq)));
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
        mp_mont_exp_vartime(params->g, h, e, ebits, &params->p, scratch);
        if (mp_bit_length(params->g, w) > 1)
            break;
    }
    free(scratch);
    free(sieve);
    return params;
}
