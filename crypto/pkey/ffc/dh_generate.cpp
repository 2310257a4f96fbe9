// Diffie-Hellman parameter and key generation, and the shared secret.
#include "crypto/mp/prime.h"
#include "crypto/pkey/ffc/internal.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/ct.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Creates Diffie-Hellman groups and key pairs and computes shared secrets. A group comes either
// from DSA parameters with an explicit q or from a sieved search for a safe prime p = 2q + 1 with
// generator 2. Groups and keys are single heap blocks, the struct followed by its limbs, so copied
// structs must have their pointers redirected. Whether q and exponent_bits are set decides how a
// private exponent is drawn and which shared values are refused.
constexpr uint32_t SAFE_WINDOWS = 64;
// Used when ffc_mr_rounds returns 0 for the size of q.
constexpr uint32_t Q_ROUNDS_SMALLEST = 64;  // q of 15 bits lies below the rounds table

uint32_t words_of_bits(uint32_t bits) noexcept { return (bits + 31) / 32; }

// Sieve limit L^4 / 2^18, at least 5: L = 2048 gives 2^26. For small L the cap 2^(L-2) - 1 stays
// below q, which has L - 1 bits, so that q is not struck out as a multiple of itself.
uint32_t safe_bound(uint32_t L) noexcept
{
    const uint64_t b4 = static_cast<uint64_t>(L) * L * L * L >> 18;
    const uint64_t cap = L < 34 ? (1ull << (L - 2)) - 1 : 0x7FFFFFFFull;
    uint64_t b = b4 < cap ? b4 : cap;
    return static_cast<uint32_t>(b < 5 ? 5 : b);
}

// Number of candidates per window, L^2 / 8 held between 4096 and 2^23; L = 2048 gives 524288. The
// upper limit also keeps 24 * i within 32 bits.
uint32_t safe_window(uint32_t L) noexcept
{
    uint64_t t = static_cast<uint64_t>(L) * L / 8;
    if (t < 4096)
        t = 4096;
    if (t > (1u << 23))
        t = 1u << 23;
    return static_cast<uint32_t>(t);
}

// The scratch of the searches and key work for p of w words.
uint32_t search_scratch_words(uint32_t w, uint32_t bits) noexcept
{
    // Only the sizes matter for these queries, so the pointers stay null. The largest answer
    // suffices as the operations use the scratch in turn.
    mp_mont_ctx shape{nullptr, nullptr, 0, w, bits};
    uint32_t a = mp_prime_test_scratch_words(&shape);
    uint32_t b = mp_mont_exp_scratch_words(&shape);
    uint32_t c = mp_mont_exp_base2_scratch_words(&shape);
    uint32_t m = a > b ? a : b;
    return m > c ? m : c;
}

dh_params* from_dsa(const dsa_params* s) noexcept
{
    const uint32_t w = s->p.words, wq = s->q.words;
    auto* d = static_cast<dh_params*>(calloc(1, sizeof(dh_params) + 4 * (3 * w + wq)));
    if (!d)
        return pkey_fail<dh_params>(ENOMEM);
    auto* l = reinterpret_cast<mp_limb*>(d + 1);
    memcpy(l, s->p.modulus, 4 * w);
    memcpy(l + w, s->p.r2, 4 * w);
    memcpy(l + 2 * w, s->g, 4 * w);
    memcpy(l + 3 * w, s->q.modulus, 4 * wq);
    // This copies pointers into s as well; the next lines redirect them, since the caller frees s.
    d->p = s->p;
    d->p.modulus = l;
    d->p.r2 = l + w;
    d->g = l + 2 * w;
    d->q = l + 3 * w;
    d->q_words = wq;
    d->q_bits = s->q.bits;
    d->safe = 0;
    // Zero makes dh_generate draw x from 1 to q - 1.
    d->exponent_bits = 0;
    d->group = 0;
    return d;
}

}  // namespace

// On success params->p refers to the caller's p and r2. On failure those may hold a rejected
// candidate. sieve_buffer needs T flag bytes followed by the sieve's own working space for this
// bound.
bool dh_safe_prime_generate(dh_params* params, mp_limb* p, mp_limb* r2, uint32_t L,
                            mp_limb* scratch, uint8_t* sieve_buffer) noexcept
{
    const uint32_t w = words_of_bits(L);
    const uint32_t table = ffc_mr_rounds(L - 1);
    const uint32_t rounds = table ? table : Q_ROUNDS_SMALLEST;
    const uint32_t bound = safe_bound(L);
    const uint32_t T = safe_window(L);
    mp_limb v[FFC_MAX_WORDS + 1], cand[FFC_MAX_WORDS + 1], q[FFC_MAX_WORDS], r2q[FFC_MAX_WORDS];
    const mp_limb step[1] = {24};
    // A candidate that is 1 modulo a small odd prime has that prime dividing q, which is why
    // exclude_one is set.
    dsa_sieve sv{.flags = sieve_buffer, .length = T, .exclude_one = true, .v = v,
                 .v_words = w + 1, .step = step, .step_words = 1};
    for (uint32_t window = 0; window < SAFE_WINDOWS; window++) {
        // Being 23 mod 24 makes p and q both 3 mod 4, keeps 3 from dividing either, and makes p 7
        // mod 8, so that 2 is a square and generates the subgroup of order q. For p = 23, q = 11
        // and 2^11 = 2048 = 1 mod 23.
        memset(v, 0, sizeof v);
        if (!ffc_random_bits(v, L))
            return false;
        // Every candidate v + 24i is 23 mod 24.
        const mp_limb rem = mp_mod_word(v, w + 1, 24);
        (void)mp_sub_word_vartime(v, w + 1, rem);
        (void)mp_add_word_vartime(v, w + 1, 23);
        memset(sv.flags, 0, T);
        ffc_sieve_window(&sv, bound, sieve_buffer + T);
        for (uint32_t i = 0; i < T; i++) {
            if (sv.flags[i])
                continue;
            memcpy(cand, v, 4 * (w + 1));
            (void)mp_add_word_vartime(cand, w + 1, 24 * i);
            // Rounding or the added offset can carry past L bits; the spare word in cand keeps
            // that carry visible.
            if (mp_bit_length(cand, w + 1) != L)
                continue;
            // cand is odd, so the shift gives (p - 1) / 2: 47 becomes 23.
            memcpy(q, cand, 4 * w);
            (void)mp_shr_bits(q, w, 1);
            mp_mont_ctx qc;
            if (!mp_mont_init_vartime(&qc, q, r2q, w) ||
                !mp_prime_test_3mod4(&qc, 0, nullptr, 0, scratch))
                continue;
            memcpy(p, cand, 4 * w);
            if (!mp_mont_init_vartime(&params->p, p, r2, w) ||
                !mp_prime_test_3mod4(&params->p, 0, nullptr, 0, scratch))
                continue;
            // The costly rounds on q wait until both numbers have passed a cheaper test, as most
            // candidates fail earlier.
            if (mp_prime_test_mr_vartime(&qc, rounds, nullptr, 0, scratch))
                return true;
        }
    }
    return false;
}

// N > 0 selects DSA-style parameters; N = 0 searches for a safe prime. The caller frees the
// result.
dh_params* dh_params_generate(uint32_t L, uint32_t N) noexcept
{
    if (N > 0) {
        dsa_params* s = dsa_params_generate(L, N);
        if (!s)
            return nullptr;
        dh_params* d = from_dsa(s);
        free(s);
        return d;
    }
    if (L < 16 || L > FFC_MAX_BITS)
        return pkey_fail<dh_params>(EINVAL);
    const uint32_t w = words_of_bits(L);
    const uint32_t sw = search_scratch_words(w, L);
    const uint32_t T = safe_window(L);
    auto* scratch = static_cast<mp_limb*>(calloc(sw, sizeof(mp_limb)));
    // Both sizes must match the window and bound that dh_safe_prime_generate recomputes from L.
    auto* sieve = static_cast<uint8_t*>(malloc(T + ffc_sieve_buffer_bytes(safe_bound(L))));
    auto* d = static_cast<dh_params*>(calloc(1, sizeof(dh_params) + 4 * 3 * w));
    if (!scratch || !sieve || !d) {
        free(scratch);
        free(sieve);
        free(d);
        return pkey_fail<dh_params>(ENOMEM);
    }
    auto* l = reinterpret_cast<mp_limb*>(d + 1);
    const bool found = dh_safe_prime_generate(d, l, l + w, L, scratch, sieve);
    free(scratch);
    free(sieve);
    if (!found) {
        free(d);
        return pkey_fail<dh_params>(EAGAIN);
    }
    d->g = l + 2 * w;
    d->g[0] = 2;
    d->q = nullptr;
    d->q_words = 0;
    d->safe = 1;
    d->q_bits = L - 1;
    d->exponent_bits = dh_default_exponent_bits(L);
    d->group = 0;
    return d;
}

// The key sits header_room bytes into its allocation, so it must be released with the same
// header_room.
dh_key* dh_generate(const dh_params* params, const byte_span* parts, uint32_t count,
                    uint32_t header_room) noexcept
{
    if (!params->q && params->exponent_bits == 0)
        return pkey_fail<dh_key>(EINVAL);
    const uint32_t w = params->p.words, wq = params->q ? params->q_words : 0;
    const uint32_t sw = dh_exp_scratch_words(params);
    // Five w-word numbers (p, r2, g, y, x) plus q if present.
    const size_t bytes = sizeof(dh_key) + 4 * (5 * static_cast<size_t>(w) + wq);
    auto* scratch = static_cast<mp_limb*>(calloc(sw + w, sizeof(mp_limb)));
    auto* block = static_cast<uint8_t*>(calloc(1, header_room + bytes));
    if (!scratch || !block) {
        free(scratch);
        free(block);
        return pkey_fail<dh_key>(ENOMEM);
    }
    auto* key = reinterpret_cast<dh_key*>(block + header_room);
    auto* l = reinterpret_cast<mp_limb*>(key + 1);
    // The struct copy still points into the caller's params until the fields below are redirected,
    // after which the key stands alone.
    key->params = *params;
    memcpy(l, params->p.modulus, 4 * w);
    memcpy(l + w, params->p.r2, 4 * w);
    memcpy(l + 2 * w, params->g, 4 * w);
    key->params.p.modulus = l;
    key->params.p.r2 = l + w;
    key->params.g = l + 2 * w;
    key->params.q = nullptr;
    if (wq) {
        key->params.q = l + 3 * w;
        memcpy(key->params.q, params->q, 4 * wq);
    }
    key->y = l + 3 * w + wq;
    key->x = key->y + w;
    key->size = static_cast<uint32_t>(bytes);
    mp_limb* bound = scratch + sw;
    bool ok;
    const uint32_t e = params->exponent_bits;
    if (e) {
        // A uniformly random e-bit x: [0, 2^(e-1) - 1], then the top bit.
        const uint32_t ew = words_of_bits(e);
        memset(bound, 0xFF, 4 * ew);
        // Skipped for multiples of 32, where the mask would come out as 0 and clear the whole top
        // word.
        if (e % 32)
            bound[ew - 1] = (1u << (e % 32)) - 1;
        // For e = 225, ew is 8 and bound[7] is 1; clearing bit 224 leaves the bound 2^224 - 1.
        // Setting that bit after the draw gives x from 2^224 to 2^225 - 1, never zero and always e
        // bits long.
        bound[(e - 1) / 32] &= ~(1u << ((e - 1) % 32));
        ok = mp_rand_range_with_input(key->x, ew, parts, count, 0, bound);
        key->x[(e - 1) / 32] |= 1u << ((e - 1) % 32);
        key->x_bits = e;
    } else {
        memcpy(bound, params->q, 4 * wq);
        bound[0] -= 1;  // q is odd
        ok = mp_rand_range_with_input(key->x, wq, parts, count, 1, bound);
        key->x_bits = params->q_bits;
    }
    // Saved because the wipe and frees below could change errno.
    int err = errno;
    if (ok)
        dh_exp_base(key->y, key->x, &key->params, key->x_bits, scratch);
    mem_wipe(scratch, 4 * static_cast<size_t>(sw + w));
    free(scratch);
    if (!ok) {
        pkey_record_free(key, header_room, true);
        return pkey_fail<dh_key>(err);
    }
    return key;
}

// Writes exactly B bytes, the size of p, with leading zeros kept, and only on success.
bool dh_shared_secret(uint8_t* out, const dh_key* key, const uint8_t* peer,
                      uint32_t length) noexcept
{
    const dh_params* d = &key->params;
    const uint32_t w = d->p.words, B = (d->p.bits + 7) / 8;
    peer = ffc_strip(peer, &length);
    if (length > B) {
        errno = EINVAL;
        return false;
    }
    const uint32_t sw = dh_exp_scratch_words(d);
    mp_limb* work = ffc_limbs_new(sw + 3 * w);
    if (!work)
        return false;
    mp_limb* y = work + sw;
    mp_limb* z = y + w;
    mp_limb* pm1 = z + w;
    (void)mp_from_bytes_be(y, w, peer, length);
    // The peer value is checked before the private exponent is applied to it.
    bool ok = dh_public_value_valid(d, y, work);
    if (ok) {
        mp_mont_exp(z, y, key->x, key->x_bits, &d->p, work);
        memcpy(pm1, d->p.modulus, 4 * w);
        pm1[0] -= 1;
        mp_limb one[FFC_MAX_WORDS] = {1};
        // A result of 1 is always refused. Without an explicit q, p - 1 is refused too: it has
        // order 2, as when p = 23, the peer sends 22 and x is odd. The masks are combined before
        // the single branch.
        mp_limb bad = mp_ct_eq(z, one, w);
        if (!d->q)
            bad |= mp_ct_eq(z, pm1, w);
        ct_declassify(&bad, sizeof bad);
        ok = !bad;
    }
    if (ok)
        (void)mp_to_bytes_be(out, B, z, w);
    mem_wipe(work, 4 * static_cast<size_t>(sw + 3 * w));
    free(work);
    if (!ok)
        errno = EINVAL;
    return ok;
}
