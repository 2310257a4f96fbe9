// ECDSA signing (random or RFC 6979 nonces) and verification.
#include "crypto/hash/hash.h"
#include "crypto/mp/prime.h"
#include "crypto/pkey/ec/internal.h"
#include "crypto/ec/registry/registry.h"
#include "crypto/pkey/internal.h"
#include "crypto/rng/rng.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/ct.h"

#include <errno.h>
#include <string.h>

// Produces and checks ECDSA signatures as fixed-width big-endian r and s. The message forms hash
// their input first; signing then always goes through ecdsa_sign_digest and verification through
// ecdsa_verify_core. Signing picks a nonce k, takes r from the x coordinate of [k]G and solves for
// s, going round again when r or s is zero. This hook is global state that each random-mode
// signing pass reads without a lock, so it must not change while signatures are being made.
ecdsa_nonce_fn* ecdsa_nonce_hook = nullptr;

namespace {

// e = bits2int(digest) mod n (RFC 6979 2.3), NW words.
void digest_to_int(mp_limb* e, const uint8_t* digest, uint32_t length,
                   const ec_context* ctx) noexcept
{
    mp_limb t[EC_MAX_ORDER_WORDS];
    rfc6979_bits2int(e, t, digest, length, ctx->order.modulus, ec_order_words(ctx),
                     ctx->order.bits);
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
    uint8_t octets[2 * EC_MAX_BYTES + 32];
    uint8_t candidate[EC_MAX_BYTES + HASH_DIGEST_MAX];
    rfc6979_drbg g;
    alignas(16) mp_limb scratch[EC_SCRATCH_WORDS];
};

}  // namespace

bool ecdsa_sign_digest(uint8_t* r_out, uint8_t* s_out, int32_t hash, const uint8_t* digest,
                       uint32_t length, uint32_t mode, const ec_private_key* key) noexcept
{
    if (!pkey_hash_id_valid(hash) || length != static_cast<uint32_t>(hash_digest_size(hash))) {
        errno = EINVAL;
        return false;
    }
    const ec_context* ctx = ec_context_of(key->curve);
    const uint32_t nw = ec_order_words(ctx);
    const uint32_t nb = ec_order_bytes(ctx);
    const mp_limb* n = ctx->order.modulus;
    const uint32_t scratch_words = ctx->methods->scratch_words(ctx);
    // Two users share wk.scratch: the point multiplication and the Montgomery steps mod n. The
    // latter are allowed 2 * NW + 2 words, which is 38 for an 18-word order.
    if (scratch_words > EC_SCRATCH_WORDS || 2 * nw + 2 > EC_SCRATCH_WORDS) {
        errno = EINVAL;
        return false;
    }
    sign_work wk;
    memset(&wk, 0, sizeof wk);
    digest_to_int(wk.e, digest, length, ctx);

    const bool deterministic = mode == DSS_NONCE_RFC6979 || mode == DSS_NONCE_RFC6979_RANDOM;
    mp_limb bound[EC_MAX_ORDER_WORDS];
    memcpy(bound, n, nw * sizeof(mp_limb));
    bound[0] -= 1;  // n is odd
    if (deterministic) {
        // The 32 optional random bytes sit behind the first 2 * nb octets, at offset 64 for a
        // 32-byte order, so seeding can use the front of the same buffer without touching them.
        uint8_t* extra = wk.octets + 2 * nb;
        const uint32_t elen = mode == DSS_NONCE_RFC6979_RANDOM ? 32 : 0;
        if (elen)
            (void)rng_bytes(extra, elen);
        rfc6979_seed(&wk.g, hash, wk.octets, key->scalar, wk.e, nw, nb, extra, elen);
        mem_wipe(wk.octets, sizeof wk.octets);
    }

    bool ok = false;
    // The flag first is true on the opening pass only. It tells the RFC 6979 generator to move on
    // to its next candidate on a retry; repeating the same k would give the same zero again.
    for (bool first = true;; first = false) {
        if (deterministic) {
            rfc6979_next(wk.k, &wk.g, first, n, nw, ctx->order.bits, wk.candidate);
        } else if (ecdsa_nonce_hook) {
            ecdsa_nonce_hook(wk.k, nw);
        } else if (!mp_rand_range(wk.k, nw, 1, bound)) {
            // ok is still false here, and leaving by break rather than return keeps the wipe below
            // on this path too.
            break;
        }
        bool finite = ctx->methods->mul_g(wk.point, wk.k, ctx, wk.scratch);
        ct_declassify(&finite, sizeof finite);
        if (!finite) {
            errno = EINVAL;  // [k]G at infinity: never a signature from a stale point
            break;
        }
        // mp_mod wants the divisor's top word nonzero: P-521's order fills 17
        // of its 18 words.
        const uint32_t n_used = (ctx->order.bits + 31) / 32;
        // Only n_used words of divisor go to mp_mod, so the words of r above them are cleared
        // first; the later steps read all nw words.
        memset(wk.r, 0, nw * sizeof(mp_limb));
        mp_mod(wk.r, wk.point, ctx->field_words, n, n_used);
        (void)mp_mod_inverse(wk.kinv, wk.k, n, nw);
        // s = k^-1 (e + r d) mod n in Montgomery steps.
        mp_mont_mul(wk.t, key->scalar, wk.r, &ctx->order, wk.scratch);
        // Each mp_mont_mul leaves a factor R^-1 behind and each encode multiplies by R again. t is
        // therefore plain r d here and can be added to the plain e; the same pair of calls makes s
        // plain below.
        mp_mont_encode_inplace(wk.t, &ctx->order, wk.scratch);
        mp_mod_add_inplace(wk.t, wk.e, n, nw);
        mp_mont_mul(wk.s, wk.kinv, wk.t, &ctx->order, wk.scratch);
        mp_mont_encode_inplace(wk.s, &ctx->order, wk.scratch);
        // The two zero masks are joined without a branch, and only the joined result is revealed.
        mp_limb zero = mp_ct_is_zero(wk.r, nw) | mp_ct_is_zero(wk.s, nw);
        ct_declassify(&zero, sizeof zero);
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
    mem_wipe(&wk, sizeof wk);
    return ok;
}

bool ecdsa_sign(uint8_t* r, uint8_t* s, int32_t hash, const void* message, uint32_t length,
                uint32_t mode, const ec_private_key* key) noexcept
{
    if (!pkey_hash_id_valid(hash)) {
        errno = EINVAL;
        return false;
    }
    uint8_t digest[HASH_DIGEST_MAX];
    const uint32_t size = static_cast<uint32_t>(hash_digest_size(hash));
    // A zero size stops here, before anything is hashed or signed.
    if (size == 0)
        return false;
    hash_digest(hash, digest, message, length);
    bool ok = ecdsa_sign_digest(r, s, hash, digest, size, mode, key);
    mem_wipe(digest, sizeof digest);
    return ok;
}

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
    // Both values must lie in 1..n-1. Comparing with an empty number tests for zero, and r = n is
    // already rejected. Zero has no inverse, and values from n upward would be second encodings of
    // a smaller one.
    if (mp_cmp(r, nw, nullptr, 0) == 0 || mp_cmp(s, nw, nullptr, 0) == 0 ||
        mp_cmp(r, nw, n, nw) >= 0 || mp_cmp(s, nw, n, nw) >= 0)
        return false;
    if (!mp_mod_inverse_vartime(w, s, n, nw))
        return false;
    digest_to_int(e, digest, length, ctx);
    // With w = s^-1 this forms u1 = e w and u2 = r w mod n, each encode cancelling the R^-1 of the
    // product before it. The curve method then tests whether [u1]G + [u2]Q has an x coordinate
    // that matches r.
    mp_mont_mul(u1, e, w, &ctx->order, scratch);
    mp_mont_encode_inplace(u1, &ctx->order, scratch);
    mp_mont_mul(u2, r, w, &ctx->order, scratch);
    mp_mont_encode_inplace(u2, &ctx->order, scratch);
    return ctx->methods->verify_rs(r, u1, u2, key->point, ctx);
}

bool ecdsa_verify_digest(const uint8_t* r, const uint8_t* s, int32_t hash, const uint8_t* digest,
                         uint32_t length, const ec_public_key* key) noexcept
{
    if (!pkey_hash_id_valid(hash) || length != static_cast<uint32_t>(hash_digest_size(hash))) {
        errno = EINVAL;
        return false;
    }
    return ecdsa_verify_core(r, s, digest, length, key);
}

bool ecdsa_verify(const uint8_t* r, const uint8_t* s, int32_t hash, const void* message,
                  uint32_t length, const ec_public_key* key) noexcept
{
    if (!pkey_hash_id_valid(hash)) {
        errno = EINVAL;
        return false;
    }
    uint8_t digest[HASH_DIGEST_MAX];
    hash_digest(hash, digest, message, length);
    return ecdsa_verify_core(r, s, digest, static_cast<uint32_t>(hash_digest_size(hash)), key);
}
