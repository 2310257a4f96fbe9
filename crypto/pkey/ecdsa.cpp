// ECDSA signing (random or RFC 6979 nonces) and verification.
#include "crypto/hash/hash.h"
#include "crypto/mp/prime.h"
#include "crypto/pkey/ec_internal.h"
#include "crypto/rng/rng.h"
#include "crypto/runtime/buffer.h"

#include <errno.h>
#include <string.h>

// Signs and verifies ECDSA over the curve methods and the order's Montgomery context. The message
// entry points hash first and then share the digest-level code, which reduces the digest to an
// integer e mod n. Signing loops over nonces, drawn from the HMAC state, this hook or the random
// generator, until r and s are both nonzero, and keeps its working values in one block wiped at
// the end. Verification checks the ranges of r and s, derives u1 and u2, and leaves the point work
// to the curve's method.
ecdsa_nonce_fn* ecdsa_nonce_hook = nullptr;

namespace {

constexpr uint32_t SCRATCH_MAX = 2048;  // words; every curve needs fewer

// The unsigned cast turns ids below HASH_MD5 into huge values, so one comparison checks both ends
// of the range.
bool hash_ok(int32_t hash) noexcept { return static_cast<uint32_t>(hash - HASH_MD5) <= 26; }

// e = bits2int(digest) mod n (RFC 6979 2.3), NW words.
void digest_to_int(mp_limb* e, const uint8_t* digest, uint32_t length,
                   const ec_context* ctx) noexcept
{
    const uint32_t nw = ec_order_words(ctx);
    const uint32_t nb = ec_order_bytes(ctx);
    const uint32_t take = length < nb ? length : nb;
    (void)mp_from_bytes_be(e, nw, digest, take);
    // Only the leftmost order.bits bits count: a 12-bit order with digest bytes AB CD shifts by 4
    // and gives 0xABC. A digest shorter than the order is not shifted.
    if (ctx->order.bits < 8 * take)
        (void)mp_shr_bits(e, nw, 8 * take - ctx->order.bits);
    mp_limb t[EC_MAX_ORDER_WORDS];
    // One subtraction is enough, because e is below 2^bits and n has its top bit set, so e < 2n.
    // No borrow makes the mask all ones and selects e - n; a borrow makes it zero and keeps e.
    const mp_limb borrow = mp_sub(t, e, ctx->order.modulus, nw);
    mp_ct_select(e, t, nw, borrow - 1);  // e >= n: keep e - n
    mem_wipe(t, sizeof t);
}

// HMAC of RFC 6979 over the MAC of the hash, with the K and V state.
struct drbg {
    mac_ops ops;
    uint32_t hlen;
    uint8_t k[HASH_DIGEST_MAX];
    uint8_t v[HASH_DIGEST_MAX];
    alignas(16) uint8_t ctx[MAC_CONTEXT_MAX];

    void refresh_v() noexcept
    {
        ops.init(ctx, k, hlen);
        ops.update(ctx, v, hlen);
        ops.final(v, ctx);
    }
    // K = HMAC_K(V || sep || parts...); V = HMAC_K(V).
    void rekey(uint8_t sep, const uint8_t* a, uint32_t alen, const uint8_t* b, uint32_t blen,
               const uint8_t* extra, uint32_t elen) noexcept
    {
        ops.init(ctx, k, hlen);
        ops.update(ctx, v, hlen);
        ops.update(ctx, &sep, 1);
        if (alen)
            ops.update(ctx, a, alen);
        if (blen)
            ops.update(ctx, b, blen);
        if (elen)
            ops.update(ctx, extra, elen);
        ops.final(k, ctx);
        // V must be recomputed under the new K, so this follows the write to k.
        refresh_v();
    }
};

// The next RFC 6979 candidate into k (NW words); not first: update K, V.
void rfc6979_candidate(mp_limb* k, drbg* g, bool first, const ec_context* ctx) noexcept
{
    // Moving K and V on after a rejected candidate is what makes the next one differ.
    if (!first)
        g->rekey(0x00, nullptr, 0, nullptr, 0, nullptr, 0);
    const uint32_t nb = ec_order_bytes(ctx);
    // The last HMAC block may run past nb, hence the extra HASH_DIGEST_MAX. For a 521-bit order
    // (nb = 66) and a 32-byte MAC, three blocks fill 96 bytes, the first 66 are used, and the
    // shift below is 528 - 521 = 7.
    uint8_t t[EC_MAX_BYTES + HASH_DIGEST_MAX];
    uint32_t have = 0;
    while (have < nb) {
        g->refresh_v();
        memcpy(t + have, g->v, g->hlen);
        have += g->hlen;
    }
    const uint32_t nw = ec_order_words(ctx);
    (void)mp_from_bytes_be(k, nw, t, nb);
    if (8 * nb > ctx->order.bits)
        (void)mp_shr_bits(k, nw, 8 * nb - ctx->order.bits);
    mem_wipe(t, sizeof t);
}

// Everything that holds a secret during one signature.
struct sign_work {
    mp_limb k[EC_MAX_ORDER_WORDS];
    mp_limb kinv[EC_MAX_ORDER_WORDS];
    mp_limb t[EC_MAX_ORDER_WORDS];
    mp_limb e[EC_MAX_ORDER_WORDS];
    mp_limb r[EC_MAX_ORDER_WORDS];
    mp_limb s[EC_MAX_ORDER_WORDS];
    mp_limb point[2 * EC_MAX_WORDS];
    // Room for the private scalar, the reduced digest and 32 optional random bytes, in that order.
    uint8_t octets[2 * EC_MAX_BYTES + 32];
    drbg g;
    alignas(16) mp_limb scratch[SCRATCH_MAX];
};

}  // namespace

// Writes r and s as nb big-endian bytes each, and only on success. The digest length must match
// the hash exactly.
bool ecdsa_sign_digest(uint8_t* r_out, uint8_t* s_out, int32_t hash, const uint8_t* digest,
                       uint32_t length, uint32_t mode, const ec_private_key* key) noexcept
{
    if (!hash_ok(hash) || length != static_cast<uint32_t>(hash_digest_size(hash))) {
        errno = EINVAL;
        return false;
    }
    const ec_context* ctx = ec_context_of(key->curve);
    const uint32_t nw = ec_order_words(ctx);
    const uint32_t nb = ec_order_bytes(ctx);
    const mp_limb* n = ctx->order.modulus;
    const uint32_t scratch_words = ctx->methods->scratch_words(ctx);
    // The same scratch serves the curve multiplication and the Montgomery steps mod n, so it must
    // be large enough for either.
    if (scratch_words > SCRATCH_MAX || 2 * nw + 2 > SCRATCH_MAX) {
        errno = EINVAL;
        return false;
    }
    sign_work wk;
    memset(&wk, 0, sizeof wk);
    digest_to_int(wk.e, digest, length, ctx);

    const bool deterministic = mode == EC_NONCE_RFC6979 || mode == EC_NONCE_RFC6979_RANDOM;
    mp_limb bound[EC_MAX_ORDER_WORDS];
    memcpy(bound, n, nw * sizeof(mp_limb));
    // An odd n has a nonzero low word, so this cannot borrow from the next one.
    bound[0] -= 1;  // n is odd
    if (deterministic) {
        const mac_id mac = mac_id_of_hmac(hash);
        (void)mac_get_ops(&wk.g.ops, mac);
        wk.g.hlen = static_cast<uint32_t>(mac_size(mac));
        memset(wk.g.v, 0x01, wk.g.hlen);
        memset(wk.g.k, 0x00, wk.g.hlen);
        uint8_t* d_octets = wk.octets;
        uint8_t* e_octets = wk.octets + nb;
        uint8_t* extra = wk.octets + 2 * nb;
        (void)mp_to_bytes_be(d_octets, nb, key->scalar, nw);
        (void)mp_to_bytes_be(e_octets, nb, wk.e, nw);
        const uint32_t elen = mode == EC_NONCE_RFC6979_RANDOM ? 32 : 0;
        if (elen)
            (void)rng_bytes(extra, elen);
        // Both passes absorb the same data but differ in the separator byte, and the second runs
        // on the K and V left by the first. The digest enters already reduced mod n.
        wk.g.rekey(0x00, d_octets, nb, e_octets, nb, extra, elen);
        wk.g.rekey(0x01, d_octets, nb, e_octets, nb, extra, elen);
        mem_wipe(wk.octets, sizeof wk.octets);
    }

    bool ok = false;
    // Each continue or retry clears first, so the deterministic path steps its HMAC state before
    // the next candidate.
    for (bool first = true;; first = false) {
        if (deterministic) {
            // Candidates outside [1, n - 1] are skipped; only that fact leaks.
            rfc6979_candidate(wk.k, &wk.g, first, ctx);
            mp_limb valid = ~mp_ct_is_zero(wk.k, nw) & mp_ct_lt(wk.k, n, nw);
            ec_declassify(&valid, sizeof valid);
            if (!valid)
                continue;
        } else if (ecdsa_nonce_hook) {
            ecdsa_nonce_hook(wk.k, nw);
        } else if (!mp_rand_range(wk.k, nw, 1, bound)) {
            break;
        }
        bool finite = ctx->methods->mul_g(wk.point, wk.k, ctx, wk.scratch);
        ec_declassify(&finite, sizeof finite);
        if (!finite) {
            errno = EINVAL;  // [k]G at infinity: never a signature from a stale point
            break;
        }
        // The affine x comes first in point; it is a field element and may exceed n, so it is
        // reduced here.
        mp_mod(wk.r, wk.point, ctx->field_words, n, nw);
        (void)mp_mod_inverse(wk.kinv, wk.k, n, nw);
        // s = k^-1 (e + r d) mod n in Montgomery steps.
        mp_mont_mul(wk.t, key->scalar, wk.r, &ctx->order, wk.scratch);
        // Each Montgomery product leaves a factor R^-1 that the encode step cancels, so t is plain
        // r d here and s is plain below. With n = 7, d = 3, r = 5, e = 4 and k = 2: r d = 1, plus
        // e is 5, times k^-1 = 4 gives s = 6.
        mp_mont_encode_inplace(wk.t, &ctx->order, wk.scratch);
        mp_mod_add_inplace(wk.t, wk.e, n, nw);
        mp_mont_mul(wk.s, wk.kinv, wk.t, &ctx->order, wk.scratch);
        mp_mont_encode_inplace(wk.s, &ctx->order, wk.scratch);
        // Both tests are merged into one mask, so the branch shows only that some value was zero,
        // not which.
        mp_limb zero = mp_ct_is_zero(wk.r, nw) | mp_ct_is_zero(wk.s, nw);
        ec_declassify(&zero, sizeof zero);
        if (!zero) {
            ok = true;
            break;
        }
        if (ecdsa_nonce_hook && !deterministic)
            break;  // a supplied nonce that gives r or s = 0 is not retried
    }
    if (ok) {
        (void)mp_to_bytes_be(r_out, nb, wk.r, nw);
        (void)mp_to_bytes_be(s_out, nb, wk.s, nw);
    }
    // Runs on failure too, since the loop can break with the nonce and HMAC state still in place.
    mem_wipe(&wk, sizeof wk);
    return ok;
}

bool ecdsa_sign(uint8_t* r, uint8_t* s, int32_t hash, const void* message, uint32_t length,
                uint32_t mode, const ec_private_key* key) noexcept
{
    if (!hash_ok(hash)) {
        errno = EINVAL;
        return false;
    }
    uint8_t digest[HASH_DIGEST_MAX];
    const uint32_t size = static_cast<uint32_t>(hash_digest_size(hash));
    if (size == 0)
        return false;
    hash_digest(hash, digest, message, length);
    bool ok = ecdsa_sign_digest(r, s, hash, digest, size, mode, key);
    mem_wipe(digest, sizeof digest);
    return ok;
}

// Expects r and s as exactly nb big-endian bytes each, and a digest whose length the caller has
// settled.
bool ecdsa_verify_core(const uint8_t* r_bytes, const uint8_t* s_bytes, const uint8_t* digest,
                       uint32_t length, const ec_public_key* key) noexcept
{
    const ec_context* ctx = ec_context_of(key->curve);
    const uint32_t nw = ec_order_words(ctx);
    const uint32_t nb = ec_order_bytes(ctx);
    const mp_limb* n = ctx->order.modulus;
    mp_limb r[EC_MAX_ORDER_WORDS], s[EC_MAX_ORDER_WORDS], w[EC_MAX_ORDER_WORDS];
    mp_limb e[EC_MAX_ORDER_WORDS], u1[EC_MAX_ORDER_WORDS], u2[EC_MAX_ORDER_WORDS];
    mp_limb scratch[2 * EC_MAX_ORDER_WORDS + 2];
    (void)mp_from_bytes_be(r, nw, r_bytes, nb);
    (void)mp_from_bytes_be(s, nw, s_bytes, nb);
    // Comparing with a zero-length number tests for zero, so this admits only 1 to n - 1 for both
    // values.
    if (mp_cmp(r, nw, nullptr, 0) == 0 || mp_cmp(s, nw, nullptr, 0) == 0 ||
        mp_cmp(r, nw, n, nw) >= 0 || mp_cmp(s, nw, n, nw) >= 0)
        return false;
    // Variable time is acceptable here because a signature is public.
    if (!mp_mod_inverse_vartime(w, s, n, nw))
        return false;
    digest_to_int(e, digest, length, ctx);
    // u1 = e/s and u2 = r/s mod n. With n = 7, r = 5, s = 6 and e = 4, the inverse w is 6, u1 = 3
    // and u2 = 2; for d = 3, u1 + u2 d = 9 = 2 mod 7, the nonce that made the signature.
    mp_mont_mul(u1, e, w, &ctx->order, scratch);
    mp_mont_encode_inplace(u1, &ctx->order, scratch);
    mp_mont_mul(u2, r, w, &ctx->order, scratch);
    mp_mont_encode_inplace(u2, &ctx->order, scratch);
    return ctx->methods->verify_rs(r, u1, u2, key->point, ctx);
}

// The hash id serves only to check the digest length; the core sees just the bytes.
bool ecdsa_verify_digest(const uint8_t* r, const uint8_t* s, int32_t hash, const uint8_t* digest,
                         uint32_t length, const ec_public_key* key) noexcept
{
    if (!hash_ok(hash) || length != static_cast<uint32_t>(hash_digest_size(hash))) {
        errno = EINVAL;
        return false;
    }
    return ecdsa_verify_core(r, s, digest, length, key);
}

bool ecdsa_verify(const uint8_t* r, const uint8_t* s, int32_t hash, const void* message,
                  uint32_t length, const ec_public_key* key) noexcept
{
    if (!hash_ok(hash)) {
        errno = EINVAL;
        return false;
    }
    uint8_t digest[HASH_DIGEST_MAX];
    hash_digest(hash, digest, message, length);
    return ecdsa_verify_core(r, s, digest, static_cast<uint32_t>(hash_digest_size(hash)), key);
}
