// The small-prime table and the trial-division groups, generated at build
// time by the constexpr sieve below.
#include "crypto/mp/prime.h"

namespace {

struct prime_tables {
    uint32_t primes[MP_SMALL_PRIMES];
    uint32_t inverses[MP_SMALL_PRIMES];
    uint16_t group_end[MP_PRIME_GROUPS];
    uint32_t group_products[MP_PRIME_GROUPS];
    uint32_t group_ninv[MP_PRIME_GROUPS];
};

// x^-1 mod 2^32 for odd x by Newton steps (each doubles the correct bits).
constexpr uint32_t inverse_mod_2_32(uint32_t x)
{
    uint32_t y = x;  // correct to 3 bits
    for (int i = 0; i < 4; i++)
        y *= 2 - x * y;
    return y;
}

constexpr prime_tables build_tables()
{
    prime_tables t{};
    // Sieve of the odd numbers 3 .. 84047: index k stands for 2k + 3.
    constexpr uint32_t limit = 84048, odd_count = (limit - 3) / 2 + 1;
    bool composite[odd_count]{};
    for (uint32_t k = 0; k < odd_count; k++) {
        uint32_t p = 2 * k + 3;
        if (composite[k] || p * p >= limit)
            continue;
        for (uint32_t q = p * p; q < limit; q += 2 * p)
            composite[(q - 3) / 2] = true;
    }
    uint32_t count = 0;
    for (uint32_t k = 0; k < odd_count && count < MP_SMALL_PRIMES; k++)
        if (!composite[k]) {
            t.primes[count] = 2 * k + 3;
            t.inverses[count] = inverse_mod_2_32(2 * k + 3);
            count++;
        }
    // Greedy groups whose product stays below 2^31, padded with empty groups.
    uint32_t g = 0, i = 0;
    while (i < MP_SMALL_PRIMES) {
        uint64_t prod = 1;
        while (i < MP_SMALL_PRIMES && prod * t.primes[i] < (1ull << 31))
            prod *= t.primes[i++];
        t.group_end[g] = (uint16_t)i;
        t.group_products[g] = (uint32_t)prod;
        t.group_ninv[g] = 0u - inverse_mod_2_32((uint32_t)prod);
        g++;
    }
    for (; g < MP_PRIME_GROUPS; g++) {
        t.group_end[g] = (uint16_t)MP_SMALL_PRIMES;
        t.group_products[g] = 1;
        t.group_ninv[g] = 0xFFFFFFFFu;
    }
    return t;
}

constexpr prime_tables tables = build_tables();
static_assert(tables.primes[MP_SMALL_PRIMES - 1] == 84047);
static_assert(tables.group_end[MP_PRIME_GROUPS - 4] == MP_SMALL_PRIMES &&
              tables.group_end[MP_PRIME_GROUPS - 5] < MP_SMALL_PRIMES);

}  // namespace

const uint32_t* const mp_small_primes = tables.primes;
const uint32_t* const mp_small_prime_inverses = tables.inverses;
const uint16_t* const mp_prime_group_end = tables.group_end;
const uint32_t* const mp_prime_group_products = tables.group_products;
const uint32_t* const mp_prime_group_ninv = tables.group_ninv;
