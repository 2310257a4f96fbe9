// Random integers in a range, random-base prime tests and prime generation.
#include "crypto/mp/internal.h"
#include "crypto/mp/prime.h"
#include "crypto/rng/rng.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/ct.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Anything but a return of exactly 1 from the generator counts as failure, and the caller must
// then not use the limbs.
bool draw(mp_limb* out, uint32_t words, bool use_input, const byte_span* parts,
          uint32_t count) noexcept
{
    uint32_t len = words * (uint32_t)sizeof(mp_limb);
    int ok = use_input ? rng_bytes_with_input((uint8_t*)out, len, parts, count)
                       : rng_bytes((uint8_t*)out, len);
    return ok == 1;
}

mp_limb top_mask(uint32_t bits) noexcept
{
    // A multiple of 32 needs its own case, because (1u << 0) - 1 is 0 and would clear the whole
    // top limb. For bits = 33 the mask is 1; for bits = 64 it is all ones.
    return bits % 32 ? (1u << (bits % 32)) - 1 : 0xFFFFFFFFu;
}

}  // namespace

// Trims c in place, then returns all ones if lo <= c <= bound and 0 otherwise. Since lo is one
// limb, c can be below it only when its upper limbs are all zero.
mp_limb mp_rand_range_accept(mp_limb* c, uint32_t words, mp_limb top_mask, mp_limb lo,
                             const mp_limb* bound) noexcept
{
    c[words - 1] &= top_mask;
    mp_limb above = mp_ct_lt(bound, c, words);
    mp_limb below = ct_mask_lt_u32(c[0], lo) & mp_ct_is_zero(c + 1, words - 1);
    return ~(above | below);
}

// Candidates are packed at the width of bits, while results sit stride limbs apart, so stride must
// be at least that width. bits must not be 0, because words is a divisor below; mp_rand_range_many
// keeps to this. The loop ends only if some value in [lo, bound] fits in bits.
bool mp_rand_range_rejection(mp_limb* r, uint32_t count_out, uint32_t stride, bool use_input,
                             const byte_span* parts, uint32_t count, mp_limb lo,
                             const mp_limb* bound, uint32_t bits) noexcept
{
    const uint32_t words = (bits + 31) / 32;
    const mp_limb mask = top_mask(bits);
    // With caller input, four candidates are drawn per missing result, so that one generator call
    // usually suffices.
    const uint32_t mult = use_input ? 4 : 1;
    uint32_t cap = 256 / words ? 256 / words : 1;
    if (cap > count_out * mult)
        cap = count_out * mult;
    alignas(16) mp_limb batch[2 * MP_MAX_MOD_WORDS];
    uint32_t accepted = 0;
    bool ok = true;
    while (accepted < count_out) {
        uint32_t k = (count_out - accepted) * mult;
        if (k > cap)
            k = cap;
        if (!draw(batch, k * words, use_input, parts, count)) {
            ok = false;
            break;
        }
        for (uint32_t j = 0; j < k && accepted < count_out; j++) {
            mp_limb* c = batch + (size_t)j * words;
            // Only the verdict on a candidate shows, never a part of its value.
            if (mp_rand_range_accept(c, words, mask, lo, bound) == 0)
                continue;
            mp_limb* out = r + (size_t)accepted * stride;
            memcpy(out, c, words * sizeof(mp_limb));
            memset(out + words, 0, (stride - words) * sizeof(mp_limb));
            accepted++;
        }
    }
    mem_wipe(batch, sizeof batch);
    if (!ok)
        errno = EIO;
    return ok;
}

bool mp_rand_range_many(mp_limb* r, uint32_t count_out, uint32_t words, bool use_input,
                        const byte_span* parts, uint32_t count, mp_limb lo,
                        const mp_limb* bound) noexcept
{
    if (words < 1 || words > MP_MAX_MOD_WORDS) {
        errno = EINVAL;
        return false;
    }
    uint32_t bits = mp_bit_length(bound, words);
    // Here bound >= 2^(bits-1), so more than a quarter of the masked draws are accepted. With
    // bound = 100 (7 bits), lo = 2 is below 32 and is sampled directly, while lo = 90 takes the
    // offset path: t = 10, a 4-bit draw, then 90 is added. The test for 33 bits keeps the shift
    // below 32.
    if (bits > 33 || (bits >= 2 && lo < (1u << (bits - 2))))
        return mp_rand_range_rejection(r, count_out, words, use_input, parts, count, lo, bound,
                                       bits);
    // The lower end is large next to the bound: draw an offset in [0, t].
    mp_limb t[2] = {bound[0], words > 1 ? bound[1] : 0};
    mp_limb offset;
    // At 33 bits the low limb alone may be smaller than lo although bound is not, so the
    // subtraction runs over both limbs.
    if (bits == 33 || bound[0] >= lo) {
        mp_sub_word(t, 2, lo);
        offset = lo;
    } else {
        // With bound below lo the two ends swap roles, which keeps the range non-empty: lo = 5 and
        // bound = 3 give offsets 0 to 2 on top of 3.
        t[0] = lo - bound[0];
        offset = bound[0];
    }
    bool ok = true;
    uint32_t tbits = mp_bit_length(t, 2);
    // t = 0 leaves a single possible value, so no random bytes are drawn and the offset becomes
    // the result.
    if (tbits)
        ok = mp_rand_range_rejection(r, count_out, words, use_input, parts, count, 0, t, tbits);
    else
        memset(r, 0, (size_t)count_out * words * sizeof(mp_limb));
    if (ok)
        for (uint32_t j = 0; j < count_out; j++)
            mp_add_word(r + (size_t)j * words, words, offset);
    mem_wipe(t, sizeof t);
    return ok;
}

bool mp_rand_range_impl(mp_limb* r, uint32_t words, bool use_input, const byte_span* parts,
                        uint32_t count, mp_limb lo, const mp_limb* bound) noexcept
{
    return mp_rand_range_many(r, 1, words, use_input, parts, count, lo, bound);
}

bool mp_rand_range(mp_limb* r, uint32_t words, mp_limb lo, const mp_limb* bound) noexcept
{
    return mp_rand_range_impl(r, words, false, nullptr, 0, lo, bound);
}

bool mp_rand_range_with_input(mp_limb* r, uint32_t words, const byte_span* parts,
                              uint32_t count, mp_limb lo, const mp_limb* bound) noexcept
{
    return mp_rand_range_impl(r, words, true, parts, count, lo, bound);
}

uint32_t mp_prime_test_scratch_words(const mp_mont_ctx* ctx) noexcept
{
    return 9 * ctx->words + mp_prime_scratch_words(ctx);
}

// Scratch holds m - 2 in the first n limbs, up to eight bases in the next 8n, and the test's own
// workspace from 9n on. A false result can also mean that drawing the bases failed.
bool mp_prime_test_random_bases(const mp_mont_ctx* ctx, uint32_t rounds, const byte_span* parts,
                                uint32_t count, mp_limb* scratch, mp_prime_test_fn* test) noexcept
{
    const uint32_t n = ctx->words;
    // For m = 3 the range [2, m - 2] is empty, so the test runs without bases.
    if (ctx->bits <= 2)
        return test(ctx, ctx->modulus, 0, scratch + 9 * n);
    memcpy(scratch, ctx->modulus, n * sizeof(mp_limb));
    mp_sub_word(scratch, n, 2);
    bool verdict = true;
    uint32_t done = 0;
    // The body runs at least once, so rounds = 0 still calls the test with no bases. Twenty rounds
    // go as 8, 8 and 4, stopping at the first failed batch.
    do {
        uint32_t b = rounds - done < 8 ? rounds - done : 8;
        if (b && !mp_rand_range_many(scratch + n, b, n, count != 0, parts, count, 2, scratch)) {
            verdict = false;
            break;
        }
        verdict = test(ctx, scratch + n, b, scratch + 9 * n);
        done += b;
    } while (done < rounds && verdict);
    // The first batch is the largest, so its bases plus m - 2 cover everything written ahead of
    // the test's workspace.
    uint32_t used = rounds < 8 ? rounds : 8;
    mem_wipe(scratch, (size_t)(used + 1) * n * sizeof(mp_limb));
    return verdict;
}

bool mp_prime_test_mr(const mp_mont_ctx* ctx, uint32_t rounds, const byte_span* parts,
                      uint32_t count, mp_limb* scratch) noexcept
{
    return mp_prime_test_random_bases(ctx, rounds, parts, count, scratch, mp_prime_mr);
}

bool mp_prime_test_mr_vartime(const mp_mont_ctx* ctx, uint32_t rounds, const byte_span* parts,
                              uint32_t count, mp_limb* scratch) noexcept
{
    return mp_prime_test_random_bases(ctx, rounds, parts, count, scratch, mp_prime_mr_vartime);
}

bool mp_prime_test_3mod4(const mp_mont_ctx* ctx, uint32_t rounds, const byte_span* parts,
                         uint32_t count, mp_limb* scratch) noexcept
{
    return mp_prime_test_random_bases(ctx, rounds, parts, count, scratch, mp_prime_mr_3mod4);
}

// Searches for a prime of exactly bits bits that is 3 mod 4 and, for nonzero e, has p - 1 coprime
// to e. r is written only on success.
bool mp_prime_generate(mp_limb* r, uint32_t bits, uint8_t top, uint32_t e, uint32_t rounds,
                       const byte_span* parts, uint32_t count) noexcept
{
    uint32_t tb = 0;
    // tb becomes the bit length of top, so the highest forced bit is a 1 and lands at position
    // bits - 1.
    while (tb < 8 && (top >> tb))
        tb++;
    if (top == 0 || bits < 16 || bits > 16384 || bits < tb + 2 || (e != 0 && e % 2 == 0)) {
        errno = EINVAL;
        return false;
    }
    // Distinct prime factors of e.
    uint32_t q[10], k = 0;
    // Nine entries are the most a 32-bit odd e can need, as 3 * 5 * ... * 29 = 3234846615 and a
    // further factor 31 overflows. For e = 45 the loop stores 3 and leaves v = 5, which is
    // appended afterwards.
    if (e > 1) {
        uint32_t v = e;
        for (uint32_t d = 3; (uint64_t)d * d <= v; d += 2)
            if (v % d == 0) {
                q[k++] = d;
                while (v % d == 0)
                    v /= d;
            }
        if (v > 1)
            q[k++] = v;
    }
    const uint32_t h = (bits + 31) / 32, per_batch = 2048 / h;
    mp_mont_ctx sizing{nullptr, nullptr, 0, h, bits};
    const uint32_t scratch_words = mp_prime_test_scratch_words(&sizing);
    const uint32_t secret_words = h * (per_batch + 4);
    mp_limb* block = (mp_limb*)mem_alloc_array(secret_words + scratch_words, sizeof(mp_limb));
    if (!block)
        return false;
    mp_limb* cand = block;           // two candidates
    mp_limb* r2 = cand + 2 * h;      // their R^2
    mp_limb* batch = r2 + 2 * h;
    mp_limb* scratch = block + secret_words;
    const uint32_t bound = bits <= 600 ? 17881 : bits <= 1200 ? 38891 : 0xFFFFFFFFu;
    const mp_limb mask = top_mask(bits);
    // Starting with used at per_batch makes the first pass fill the batch.
    uint32_t used = per_batch, stored = 0;
    bool found = false, failed = false;
    for (uint32_t tries = 0; tries < 64 * bits && !found; tries++) {
        if (used == per_batch) {
            if (!draw(batch, per_batch * h, count != 0, parts, count)) {
                failed = true;
                break;
            }
            used = 0;
        }
        mp_limb* c = batch + (size_t)used++ * h;
        c[h - 1] &= mask;
        for (uint32_t j = 0; j < tb; j++) {
            uint32_t pos = bits - tb + j;
            // The bits are ORed in, so zeros in top leave random bits: top = 3 sets the two
            // highest bits, top = 1 just the highest.
            c[pos / 32] |= (mp_limb)((top >> j) & 1) << (pos % 32);
        }
        c[0] |= 3;
        if (mp_prime_trial_division(c, h, bound))
            continue;
        bool bad = false;
        // c - 1 shares a factor with e exactly when c mod q is 1 for some prime q dividing e.
        for (uint32_t i = 0; i < k && !bad; i++)
            bad = mp_mod_word(c, h, q[i]) == 1;
        if (bad)
            continue;
        memcpy(cand + (size_t)stored * h, c, h * sizeof(mp_limb));
        // Survivors are collected in pairs because the base-2 check below takes two contexts at
        // once.
        if (++stored < 2)
            continue;
        stored = 0;
        mp_mont_ctx ctxs[2];
        if (!mp_mont_init(&ctxs[0], cand, r2, h) || !mp_mont_init(&ctxs[1], cand + h, r2 + h, h))
            continue;
        // J is the index of the chosen candidate, and 2 or more means neither. The pair is dropped
        // if the random-base rounds then reject it.
        uint32_t J = mp_prime_pick_base2_3mod4(ctxs, scratch);
        if (J < 2 && mp_prime_test_random_bases(&ctxs[J], rounds, nullptr, 0, scratch,
                                                mp_prime_mr)) {
            memcpy(r, cand + (size_t)J * h, h * sizeof(mp_limb));
            found = true;
        }
    }
    mem_wipe(block, (size_t)(secret_words + scratch_words) * sizeof(mp_limb));
    free(block);
    if (!found)
        errno = failed ? EIO : EAGAIN;
    return found;
}
