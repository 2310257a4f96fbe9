// DSA signing with random or RFC 6979 nonces, and verification.
#include "crypto/hash/hash.h"
#include "crypto/mp/prime.h"
#include "crypto/pkey/ffc/internal.h"
#include "crypto/rng/rng.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/ct.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

// Signs and verifies with DSA over a digest; the message variants hash first and pass the result
// on. Signing gathers its secret values in one zeroed block plus a sign_work struct, draws nonces
// until r and s are both nonzero, and wipes both areas on the way out. In the random mode this
// global pointer, if set, supplies the nonce instead of the generator; the RFC 6979 modes ignore
// it. Verification handles public values only, so it uses variable-time arithmetic and frees its
// block without wiping.
dsa_nonce_fn* dsa_nonce_hook = nullptr;

namespace {

// A draw is repeated only when r or s is zero, which for a q of 160 bits or more practically never
// happens.
constexpr uint32_t MAX_DRAWS = 8;

// The byte width of r and s: 20 for a 160-bit q and 32 for a 256-bit one.
uint32_t qlen_of(const dsa_key* key) noexcept { return (key->params.q.bits + 7) / 8; }

// Words of scratch for the exponentiations and Montgomery products mod p.
uint32_t scratch_words(const mp_mont_ctx& p) noexcept
{
    const uint32_t sw = mp_mont_exp_scratch_words(&p);
    // A Montgomery product may need more room than the exponentiation asks for, so the larger of
    // the two counts.
    return sw < 2 * p.words + 2 ? 2 * p.words + 2 : sw;
}

// z = the leftmost bits(q) bits of the digest, reduced below q once.
void digest_to_int(mp_limb* z, mp_limb* t, const uint8_t* digest, uint32_t length,
                   const dsa_key* key) noexcept
{
    const mp_mont_ctx& q = key->params.q;
    // A 224-bit q takes the first 28 bytes of a 32-byte digest. One subtraction is enough, because
    // a number of bits(q) bits is below 2q.
    rfc6979_bits2int(z, t, digest, length, q.modulus, q.words, q.bits);
}

// Everything that holds a secret during one signature, then the scratch.
struct sign_work {
    // g and extra live in the struct itself, while the pointers lead into the calloc block, so
    // both have to be wiped.
    rfc6979_drbg g;
    uint8_t extra[32];
    mp_limb* k;
    mp_limb* kinv;
    mp_limb* z;
    mp_limb* t;
    mp_limb* r;
    mp_limb* s;
    mp_limb* gk;       // words(p)
    uint8_t* octets;   // 2 * qlen, then T: qlen + hlen
    mp_limb* scratch;  // exponentiation and Montgomery products
};

}  // namespace

bool dsa_sign_digest(uint8_t* r_out, uint8_t* s_out, int32_t hash, const uint8_t* digest,
                     uint32_t length, uint32_t mode, const dsa_key* key) noexcept
{
    // A digest of the wrong length is refused, not cut or padded.
    if (!pkey_hash_id_valid(hash) || length != static_cast<uint32_t>(hash_digest_size(hash))) {
        errno = EINVAL;
        return false;
    }
    const mp_mont_ctx& p = key->params.p;
    const mp_mont_ctx& q = key->params.q;
    const uint32_t w = p.words, wq = q.words, qlen = qlen_of(key), sw = scratch_words(p);
    // Six values as wide as q, g^k as wide as p, then scratch. The byte area comes last so that
    // the limbs stay aligned.
    const size_t limbs = 6 * wq + w + sw;
    const size_t octets = 3 * qlen + HASH_DIGEST_MAX;
    const size_t bytes = 4 * limbs + octets;
    auto* block = static_cast<uint8_t*>(calloc(1, bytes));
    if (!block) {
        errno = ENOMEM;
        return false;
    }
    sign_work wk;
    memset(&wk, 0, sizeof wk);
    auto* l = reinterpret_cast<mp_limb*>(block);
    wk.k = l;
    wk.kinv = l + wq;
    wk.z = l + 2 * wq;
    wk.t = l + 3 * wq;
    wk.r = l + 4 * wq;
    wk.s = l + 5 * wq;
    wk.gk = l + 6 * wq;
    wk.scratch = wk.gk + w;
    wk.octets = block + 4 * limbs;
    // Must come before the seeding, which takes the reduced z as input.
    digest_to_int(wk.z, wk.t, digest, length, key);

    const bool deterministic = mode == DSS_NONCE_RFC6979 || mode == DSS_NONCE_RFC6979_RANDOM;
    if (deterministic) {
        // The plain RFC 6979 mode adds no extra input, so the same key and digest give the same
        // signature; the other mode mixes in 32 random bytes.
        const uint32_t elen = mode == DSS_NONCE_RFC6979_RANDOM ? 32 : 0;
        if (elen && !rng_bytes(wk.extra, elen)) {
            mem_wipe(&wk, sizeof wk);
            mem_wipe(block, bytes);
            free(block);
            return false;
        }
        // Seeded once, ahead of the loop, so that a repeated draw continues the sequence and does
        // not repeat the same k.
        rfc6979_seed(&wk.g, hash, wk.octets, key->x, wk.z, wq, qlen, wk.extra, elen);
    }

    bool ok = false;
    // Stands when the draws run out or a supplied nonce gives a zero.
    int err = EINVAL;
    for (uint32_t draw = 0; draw < MAX_DRAWS; draw++) {
        if (deterministic) {
            rfc6979_next(wk.k, &wk.g, draw == 0, q.modulus, wq, q.bits, wk.octets + 2 * qlen);
        } else if (dsa_nonce_hook) {
            dsa_nonce_hook(wk.k, wq);
        } else {
            // k is drawn from 1 to q - 1; zero would have no inverse. q is odd, so the subtraction
            // does not borrow.
            memcpy(wk.t, q.modulus, 4 * wq);
            wk.t[0] -= 1;
            if (!mp_rand_range(wk.k, wq, 1, wk.t)) {
                err = errno;
                break;
            }
        }
        // r = (g^k mod p) mod q
        mp_mont_exp(wk.gk, key->params.g, wk.k, q.bits, &p, wk.scratch);
        mp_mod(wk.r, wk.gk, w, q.modulus, wq);
        (void)mp_mod_inverse(wk.kinv, wk.k, q.modulus, wq);
        // s = k^-1 (z + x r) mod q in Montgomery steps.
        mp_mont_mul(wk.t, key->x, wk.r, &q, wk.scratch);
        mp_mont_encode_inplace(wk.t, &q, wk.scratch);
        mp_mod_add_inplace(wk.t, wk.z, q.modulus, wq);
        mp_mont_mul(wk.s, wk.kinv, wk.t, &q, wk.scratch);
        mp_mont_encode_inplace(wk.s, &q, wk.scratch);
        // Both tests are joined before the branch, so it reveals only that the draw was unusable.
        mp_limb zero = mp_ct_is_zero(wk.r, wq) | mp_ct_is_zero(wk.s, wq);
        ct_declassify(&zero, sizeof zero);
        if (!zero) {
            ok = true;
            break;
        }
        if (dsa_nonce_hook && !deterministic)
            break;  // a supplied nonce is not replaced
    }
    // The outputs are written on success alone, padded with leading zeros to qlen bytes.
    if (ok) {
        (void)mp_to_bytes_be(r_out, qlen, wk.r, wq);
        (void)mp_to_bytes_be(s_out, qlen, wk.s, wq);
    }
    mem_wipe(&wk, sizeof wk);
    mem_wipe(block, bytes);
    free(block);
    if (!ok)
        errno = err;
    return ok;
}

bool dsa_sign(uint8_t* r, uint8_t* s, int32_t hash, const void* message, uint32_t length,
              uint32_t mode, const dsa_key* key) noexcept
{
    uint8_t digest[HASH_DIGEST_MAX];
    const uint32_t size = pkey_message_digest(digest, hash, message, length);
    // A size of 0 means that no digest was made, so there is nothing to sign.
    if (size == 0)
        return false;
    bool ok = dsa_sign_digest(r, s, hash, digest, size, mode, key);
    mem_wipe(digest, sizeof digest);
    return ok;
}

bool dsa_verify_digest(const uint8_t* r_bytes, const uint8_t* s_bytes, int32_t hash,
                       const uint8_t* digest, uint32_t length, const dsa_key* key) noexcept
{
    if (hash < 0 || hash >= HASH_ID_COUNT ||
        length != static_cast<uint32_t>(hash_digest_size(hash))) {
        errno = EINVAL;
        return false;
    }
    const mp_mont_ctx& p = key->params.p;
    const mp_mont_ctx& q = key->params.q;
    const uint32_t w = p.words, wq = q.words, qlen = qlen_of(key);
    const uint32_t sw = scratch_words(p) > 35 * w ? scratch_words(p) : 35 * w;
    auto* l = static_cast<mp_limb*>(calloc(6 * wq + w + sw, sizeof(mp_limb)));
    if (!l) {
        errno = ENOMEM;
        return false;
    }
    mp_limb* r = l;
    mp_limb* s = r + wq;
    mp_limb* wv = s + wq;
    mp_limb* z = wv + wq;
    mp_limb* u1 = z + wq;
    mp_limb* u2 = u1 + wq;
    mp_limb* v = u2 + wq;
    mp_limb* scratch = v + w;
    (void)mp_from_bytes_be(r, wq, r_bytes, qlen);
    (void)mp_from_bytes_be(s, wq, s_bytes, qlen);
    // r and s must lie in 1 to q - 1. The && order keeps zero and oversized values of s away from
    // the inversion. A signature that fails here returns false without this function setting
    // errno.
    bool ok = mp_cmp(r, wq, nullptr, 0) != 0 && mp_cmp(s, wq, nullptr, 0) != 0 &&
              mp_cmp(r, wq, q.modulus, wq) < 0 && mp_cmp(s, wq, q.modulus, wq) < 0 &&
              mp_mod_inverse_vartime(wv, s, q.modulus, wq);
    if (ok) {
        // u1 is free at this point and lends its limbs as working space for z.
        digest_to_int(z, u1, digest, length, key);
        // With the numbers of the signing example, s = 4 has the inverse 3, so u1 = 6 * 3 mod 11 =
        // 7 and u2 = 1 * 3 = 3.
        mp_mont_mul(u1, z, wv, &q, scratch);
        mp_mont_encode_inplace(u1, &q, scratch);
        mp_mont_mul(u2, r, wv, &q, scratch);
        mp_mont_encode_inplace(u2, &q, scratch);
        // g^u1 * y^u2 mod p: every input is public.
        mp_mont_exp2_vartime(v, key->params.g, u1, q.bits, key->y, u2, q.bits, &p, scratch);
        // v is reduced mod q before the comparison because r was. In the example y = 18, and 4^7 *
        // 18^3 mod 23 = 12, which is 1 mod 11 and equals r.
        ok = mp_divrem_vartime(nullptr, u1, v, w, q.modulus, wq) && mp_cmp(u1, wq, r, wq) == 0;
    }
    free(l);
    return ok;
}

bool dsa_verify(const uint8_t* r, const uint8_t* s, int32_t hash, const void* message,
                uint32_t length, const dsa_key* key) noexcept
{
    // Tested here as well, since the hash id is used before dsa_verify_digest gets to check it.
    if (hash < 0 || hash >= HASH_ID_COUNT) {
        errno = EINVAL;
        return false;
    }
    uint8_t digest[HASH_DIGEST_MAX];
    hash_digest(hash, digest, message, length);
    return dsa_verify_digest(r, s, hash, digest, static_cast<uint32_t>(hash_digest_size(hash)),
                             key);
}
