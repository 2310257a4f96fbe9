// What the DSA and DH prime searches share: the Miller-Rabin rounds, the
// random start of a window, and the sieve of every small prime up to a bound
// that clears a window of candidates before any exponentiation.
#include "crypto/pkey/ffc/internal.h"
#include "crypto/rng/rng.h"

#include <string.h>

namespace {

// ffc_sieve_window lists the odd primes up to a bound segment by segment and packs them into four
// products below 2^32. When all four are full, dsa_sieve_next reduces the window's start and step
// modulo the products, marks the excluded candidates and empties the groups for more primes. Flags
// are only set here, not cleared, so the caller prepares them, the start and the step beforehand.
constexpr uint32_t SEGMENT = 32768;  // odd numbers per segment

// The largest odd s with s^2 <= bound (at least 1).
uint32_t base_bound(uint32_t bound) noexcept
{
    uint32_t s = 1;
    // For bound 100 this stops at 9, as 11^2 = 121 is too large.
    while (static_cast<uint64_t>(s + 2) * (s + 2) <= bound)
        s += 2;
    return s;
}

// x^-1 mod r for gcd(x, r) = 1, by the extended Euclidean algorithm.
uint32_t inverse_mod(uint32_t x, uint32_t r) noexcept
{
    int64_t t0 = 0, t1 = 1;
    int64_t r0 = r, r1 = x;
    // Each round keeps t0 * x = r0 mod r, so t0 is the inverse once r0 reaches 1. For x = 3, r = 7
    // it ends at -2, returned as 5.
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
    // The 64-bit index cannot wrap when a large r is added near the end.
    for (uint64_t i = start; i < length; i += r)
        flags[i] = 1;
}

void add_prime(dsa_sieve* sv, uint32_t r) noexcept
{
    for (;;) {
        uint32_t g = sv->group;
        // Starting from 3, the first group takes the nine primes up to 29 (product 3234846615); 31
        // would pass 2^32 and opens the next group.
        if (static_cast<uint64_t>(sv->product[g]) * r < (1ull << 32) && sv->count[g] < 32) {
            sv->product[g] *= r;
            sv->primes[g][sv->count[g]++] = r;
            return;
        }
        if (g == 3) {
            // Flushing resets the products to 1 and the group to 0, so r fits on the next pass.
            dsa_sieve_next(sv);
            continue;
        }
        sv->group = g + 1;
    }
}

}  // namespace

uint32_t ffc_mr_rounds(uint32_t bits) noexcept
{
    static const uint16_t rows[64][2] = {
        {16, 64},   {41, 63},   {46, 62},   {51, 61},   {56, 60},   {61, 59},   {66, 58},
        {71, 57},   {76, 56},   {80, 55},   {85, 54},   {89, 53},   {94, 52},   {98, 51},
        {103, 50},  {107, 49},  {112, 48},  {116, 47},  {121, 46},  {125, 45},  {129, 44},
        {134, 43},  {138, 42},  {143, 41},  {147, 40},  {151, 39},  {155, 38},  {160, 37},
        {164, 36},  {168, 35},  {173, 34},  {177, 33},  {183, 32},  {190, 31},  {202, 30},
        {214, 29},  {260, 28},  {267, 27},  {274, 26},  {282, 25},  {291, 24},  {300, 23},
        {311, 22},  {322, 21},  {334, 20},  {348, 19},  {364, 18},  {381, 17},  {400, 16},
        {423, 15},  {448, 14},  {478, 13},  {512, 12},  {553, 11},  {603, 10},  {663, 9},
        {740, 8},   {838, 7},   {971, 6},   {1157, 5},  {1439, 4},  {1915, 3},  {2878, 2},
        {6259, 1},
    };
    // The last row whose minimum does not exceed bits, by binary search.
    uint32_t lo = 0, hi = 64;
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        if (rows[mid][0] <= bits)
            lo = mid + 1;
        else
            hi = mid;
    }
    // 1024 bits falls in the row starting at 971 and gives 6 rounds.
    return lo == 0 ? 0 : rows[lo - 1][1];
}

bool ffc_random_bits(mp_limb* v, uint32_t L) noexcept
{
    const uint32_t w = (L + 31) / 32;
    if (!rng_bytes(reinterpret_cast<uint8_t*>(v), 4 * w))
        return false;
    // A full top word must skip the mask, which would be 0 and clear it. For L = 70 the third word
    // keeps 6 bits and its bit 5 is set; L must be at least 1.
    if (L % 32)
        v[w - 1] &= (1u << (L % 32)) - 1;
    v[(L - 1) / 32] |= 1u << ((L - 1) % 32);
    return true;
}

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
            // The reciprocal is rounded down, so q never exceeds the true quotient and r cannot go
            // below zero; the loop removes what is left over.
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
        // An empty group's product 1 arrives as 2^31, shifts back to 1 and gives residue 0.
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
            // When r divides the step, every candidate has the residue a, so the whole window is
            // excluded or r excludes nothing.
            if (t == 0) {
                if (a == 0 || (sv->exclude_one && a == 1))
                    memset(sv->flags, 1, sv->length);
                continue;
            }
            const uint64_t tinv = inverse_mod(t, r);
            // Candidate i is v + i * step, so the first multiple of r is at i = -a / t mod r. With
            // r = 7, a = 3, t = 2 the inverse is 4 and i = 4 * 4 mod 7 = 2: 3 + 2 * 2 = 7. The
            // 64-bit tinv keeps the product from overflowing.
            mark_from(sv->flags, sv->length, static_cast<uint32_t>((r - a) % r * tinv % r), r);
            // If p = 1 mod r, the odd r divides (p - 1) / 2, which then cannot be a larger prime.
            if (sv->exclude_one)
                mark_from(sv->flags, sv->length,
                          static_cast<uint32_t>((r + 1 - a) % r * tinv % r), r);
        }
        sv->product[j] = 1;
        sv->count[j] = 0;
    }
    sv->group = 0;
}

void dh_sieve_residues(uint32_t out[4], const mp_limb* number, uint32_t words,
                       const uint32_t normalised[4], const uint64_t reciprocals[4]) noexcept
{
    dsa_sieve_residues(out, number, words, normalised, reciprocals);
}

void dh_sieve_next(dsa_sieve* sieve) noexcept { dsa_sieve_next(sieve); }

uint32_t ffc_sieve_buffer_bytes(uint32_t bound) noexcept
{
    // This layout must match the pointers ffc_sieve_window sets up: bound 100 gives s = 9 and 16 +
    // 40 + 32768 bytes.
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
                // Each base prime resumes at the multiple where the previous segment stopped.
                uint64_t m = base[2 * b + 1];
                const uint32_t p = base[2 * b];
                for (; m < hi; m += 2ull * p)
                    segment[(m - lo) / 2] = 1;
                // The clamp keeps the stored value in 32 bits; 0xFFFFFFFF is itself a multiple of
                // 3, so marking it loses no prime.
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
    // The last groups are usually only partly filled and would go unused without this call.
    dsa_sieve_next(sv);
}
