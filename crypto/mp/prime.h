// Small primes, trial division, probable-prime tests (Miller-Rabin,
// Baillie-PSW), random integers in a range, prime generation and modular
// square roots.
//
// Constant time: the tests without _vartime are constant-time in the
// candidate (their verdict and, for Miller-Rabin, the number of bases tried
// show); trial division, mp_mod_sqrt and the _vartime forms serve public
// values only. Random draws show the bound's bit length and which candidates
// were rejected, nothing of an accepted value or of the bound beyond that.
#pragma once

#include "crypto/mp/mp.h"
#include "crypto/runtime/types.h"

#include <stdint.h>

constexpr uint32_t MP_SMALL_PRIMES = 8192;
constexpr uint32_t MP_PRIME_GROUPS = 5760;

// The first 8192 odd primes (3 .. 84047) and their inverses mod 2^32.
extern const uint32_t* const mp_small_primes;
extern const uint32_t* const mp_small_prime_inverses;
// Trial-division groups of consecutive primes with products below 2^31:
// index past the group's last prime, the product and -product^-1 mod 2^32.
extern const uint16_t* const mp_prime_group_end;
extern const uint32_t* const mp_prime_group_products;
extern const uint32_t* const mp_prime_group_ninv;

// mp_prime_trial_division: the smallest table prime p <= bound dividing the
// n-word x, or 0. Variable time.
uint32_t mp_prime_trial_division(const mp_limb* x, uint32_t n, uint32_t bound) noexcept;

// Scratch words every test below needs for a candidate of this context.
uint32_t mp_prime_scratch_words(const mp_mont_ctx* ctx) noexcept;

// Miller-Rabin rounds for the count bases (n words each, back to back,
// 2 <= base <= m - 2); true when m passes all (count 0: true).
bool mp_prime_mr(const mp_mont_ctx* ctx, const mp_limb* bases, uint32_t count,
                 mp_limb* scratch) noexcept;
bool mp_prime_mr_vartime(const mp_mont_ctx* ctx, const mp_limb* bases, uint32_t count,
                         mp_limb* scratch) noexcept;
// mp_prime_mr_3mod4: false unless m = 3 mod 4; then a^((m-1)/2) in {1, m-1}
// for base 2 (when m > 3) and every given base.
bool mp_prime_mr_3mod4(const mp_mont_ctx* ctx, const mp_limb* bases, uint32_t count,
                       mp_limb* scratch) noexcept;
// mp_prime_pick_base2_3mod4: ctxs[0], ctxs[1] are two candidates of equal
// length; the index of the first that is 3 mod 4 and passes base 2, else 2.
uint32_t mp_prime_pick_base2_3mod4(const mp_mont_ctx* ctxs, mp_limb* scratch) noexcept;
// Baillie-PSW: base-2 Miller-Rabin and the extra strong Lucas test.
bool mp_prime_bpsw(const mp_mont_ctx* ctx, mp_limb* scratch) noexcept;
bool mp_prime_bpsw_vartime(const mp_mont_ctx* ctx, mp_limb* scratch) noexcept;

// Test bodies.
struct mp_mr_params {
    const mp_limb* one;        // R mod m
    const mp_limb* minus_one;  // m - (R mod m)
    uint32_t s;                // trailing zero bits of m - 1
};
mp_limb mp_prime_mr_witness(const mp_mr_params* params, const mp_limb* a,
                            const mp_mont_ctx* ctx, mp_limb* scratch) noexcept;
mp_limb mp_prime_mr_witness_base2(const mp_mr_params* params, const mp_mont_ctx* ctx,
                                  mp_limb* scratch) noexcept;
// x = a^d mod m (ordinary form, overwritten); 1 when m passes. Variable time.
mp_limb mp_prime_mr_squarings_vartime(const mp_mr_params* params, mp_limb* x,
                                      const mp_mont_ctx* ctx, mp_limb* scratch) noexcept;
mp_limb mp_prime_prepare_3mod4(mp_limb* e, mp_limb* one, mp_limb* minus_one, const mp_limb* m,
                               uint32_t words) noexcept;
mp_limb mp_prime_check_base2_3mod4(mp_limb* r, const mp_limb* e, const mp_limb* one,
                                   const mp_limb* minus_one, const mp_mont_ctx* ctx,
                                   mp_limb* scratch) noexcept;
mp_limb mp_prime_check_base_3mod4(mp_limb* r, const mp_limb* a, const mp_limb* e,
                                  const mp_limb* one, const mp_limb* minus_one,
                                  const mp_mont_ctx* ctx, mp_limb* scratch) noexcept;
// The smallest P in 3..717 with (P^2 - 4 | m) = -1, or 0; *flag = all ones
// when an odd prime <= 719 divides m. keep != 0 skips the wipe.
uint32_t mp_prime_lucas_choose_p(const mp_mont_ctx* ctx, uint32_t* flag, uint32_t keep) noexcept;
// Extra strong Lucas test with (P, Q = 1); m > 719 with B > 10.
mp_limb mp_prime_lucas_strong(uint32_t P, const mp_mont_ctx* ctx, mp_limb* scratch) noexcept;
// (a | b) for odd b as a bit (1 means -1); *flag = all ones when gcd != 1.
uint32_t mp_jacobi_word(uint32_t a, uint32_t b, uint32_t* flag) noexcept;

// ---------------------------------------------------------------------------
// Random integers and prime generation (through the global generator)
// ---------------------------------------------------------------------------

// mp_rand_range: r (words words, 1..512) = uniform in [min(lo, bound),
// max(lo, bound)]. False with errno EINVAL (bad count, r untouched) or EIO
// (the generator failed).
[[nodiscard]] bool mp_rand_range(mp_limb* r, uint32_t words, mp_limb lo,
                                 const mp_limb* bound) noexcept;
[[nodiscard]] bool mp_rand_range_with_input(mp_limb* r, uint32_t words, const byte_span* parts,
                                            uint32_t count, mp_limb lo,
                                            const mp_limb* bound) noexcept;
[[nodiscard]] bool mp_rand_range_impl(mp_limb* r, uint32_t words, bool use_input,
                                      const byte_span* parts, uint32_t count, mp_limb lo,
                                      const mp_limb* bound) noexcept;
// mp_rand_range_accept: masks the candidate's top word with top_mask, then
// all ones when lo <= c <= bound (words words), else 0. Constant time in
// the candidate and the bound.
mp_limb mp_rand_range_accept(mp_limb* c, uint32_t words, mp_limb top_mask, mp_limb lo,
                             const mp_limb* bound) noexcept;
// count_out integers back to back (integer j at word j * words).
[[nodiscard]] bool mp_rand_range_many(mp_limb* r, uint32_t count_out, uint32_t words,
                                      bool use_input, const byte_span* parts, uint32_t count,
                                      mp_limb lo, const mp_limb* bound) noexcept;
// Rejection sampling in [lo, bound], bound of ceil(bits/32) words with bit
// length bits; integer j at word j * stride, zero-padded.
[[nodiscard]] bool mp_rand_range_rejection(mp_limb* r, uint32_t count_out, uint32_t stride,
                                           bool use_input, const byte_span* parts,
                                           uint32_t count, mp_limb lo, const mp_limb* bound,
                                           uint32_t bits) noexcept;

using mp_prime_test_fn = bool(const mp_mont_ctx* ctx, const mp_limb* bases, uint32_t count,
                              mp_limb* scratch) noexcept;
// Scratch words of the random-base tests.
uint32_t mp_prime_test_scratch_words(const mp_mont_ctx* ctx) noexcept;
// test on rounds random bases in [2, m - 2]; a failed draw counts as
// composite (errno EIO).
bool mp_prime_test_random_bases(const mp_mont_ctx* ctx, uint32_t rounds, const byte_span* parts,
                                uint32_t count, mp_limb* scratch, mp_prime_test_fn* test) noexcept;
bool mp_prime_test_mr(const mp_mont_ctx* ctx, uint32_t rounds, const byte_span* parts,
                      uint32_t count, mp_limb* scratch) noexcept;
bool mp_prime_test_mr_vartime(const mp_mont_ctx* ctx, uint32_t rounds, const byte_span* parts,
                              uint32_t count, mp_limb* scratch) noexcept;
bool mp_prime_test_3mod4(const mp_mont_ctx* ctx, uint32_t rounds, const byte_span* parts,
                         uint32_t count, mp_limb* scratch) noexcept;
// mp_prime_generate: r (ceil(bits/32) words) = a random probable prime of
// exactly bits bits, 3 mod 4, top bits set from the pattern top, with
// gcd(r - 1, e) = 1 when e != 0. False with errno EINVAL, ENOMEM, EAGAIN
// or EIO.
[[nodiscard]] bool mp_prime_generate(mp_limb* r, uint32_t bits, uint8_t top, uint32_t e,
                                     uint32_t rounds, const byte_span* parts,
                                     uint32_t count) noexcept;

// ---------------------------------------------------------------------------
// Square root modulo an odd prime (variable time; public inputs)
// ---------------------------------------------------------------------------

uint32_t mp_mod_sqrt_scratch_words(const mp_mont_ctx* ctx) noexcept;
// mp_mod_sqrt: r = a root of a (any n-word value) mod p; false, r untouched,
// when a is not a square (or p is not prime). Every root is checked.
[[nodiscard]] bool mp_mod_sqrt(mp_limb* r, const mp_limb* a, const mp_mont_ctx* ctx,
                               mp_limb* scratch) noexcept;
