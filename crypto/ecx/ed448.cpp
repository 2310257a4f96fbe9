// Ed448 (RFC 8032, pure, empty context): keys, signing, verification, the
// checks and expanded keys, hashing with SHAKE256.
#include "crypto/asn1/oid_ids.h"
#include "crypto/ecx/curve448_internal.h"
#include "crypto/ecx/internal.h"
#include "crypto/hash/sha3.h"
#include "crypto/rng/rng.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/bytes.h"

#include "crypto/mp/mp.h"
#include "crypto/runtime/cpu.h"

#include <string.h>

namespace {

// dom4(0, ""): "SigEd448", phflag 0, context length 0.
const uint8_t dom4_prefix[10] = {'S', 'i', 'g', 'E', 'd', '4', '4', '8', 0, 0};

// The secret state of one key derivation or signature, wiped as a whole.
struct sign_state {
    keccak_context ctx;
    uint8_t h[114];
    // Two 114-octet digests side by side: the first half gives r, the second the challenge k.
    uint8_t digest[228];
    // 114 octets are 912 bits, or 28.5 words, so 29 words hold one digest before its reduction.
    uint32_t wide[29];
    uint32_t s[14];
    uint32_t r[14];
    // Takes three roles in sign_core, one after the other: r / 4 mod L, the challenge, then S.
    uint32_t k[14];
    uint32_t t[28];
    int32_t index[75];
    uint32_t sign[75];
    ed448_work work;
};

// Hashes up to four pieces as one concatenated input; an unused piece is passed as null with
// length 0. The context is started afresh here, so one context can serve successive hashes.
void shake(uint8_t* out, uint32_t outlen, keccak_context* ctx, const uint8_t* a, uint32_t alen,
           const uint8_t* b, uint32_t blen, const uint8_t* c, uint32_t clen, const uint8_t* d,
           uint32_t dlen) noexcept
{
    keccak_init(ctx);
    shake256_update(ctx, a, alen);
    shake256_update(ctx, b, blen);
    shake256_update(ctx, c, clen);
    shake256_update(ctx, d, dlen);
    shake256_final(out, outlen, ctx);
}

// out = the 114-octet digest mod L. mp_mod selects into out: zeroed first.
void reduce114(uint32_t out[14], const uint8_t digest[114], uint32_t wide[29]) noexcept
{
    (void)mp_from_bytes_le(wide, 29, digest, 114);
    memset(out, 0, 14 * sizeof(uint32_t));
    mp_mod(out, wide, 29, ed448_order, 14);
}

void load_scalar(uint32_t s[14], const uint8_t in[56]) noexcept
{
    for (int i = 0; i < 14; i++)
        s[i] = load_le32(in + 4 * i);
}

// The seed's digest, clamped: the scalar in octets 0..55, the prefix in 57..113.
void expand_seed(sign_state* st, const uint8_t seed[57]) noexcept
{
    keccak_init(&st->ctx);
    shake256_update(&st->ctx, seed, 57);
    shake256_final(st->h, 114, &st->ctx);
    // Clearing the low two bits makes the scalar a multiple of 4, which lets ed448_base_mul_encode
    // divide it by 4 exactly. The next line sets bit 447. Octet 56 belongs to neither the scalar
    // nor the prefix.
    st->h[0] &= 0xfc;
    st->h[55] |= 0x80;
    st->h[56] = 0;
}

// RFC 8032 5.2.6 with the clamped scalar (56 octets) and prefix (57) given.
void sign_core(sign_state* st, uint8_t sig[114], const uint8_t scalar[56], const uint8_t prefix[57],
               const uint8_t pub[57], const uint8_t* msg, uint32_t len) noexcept
{
    const curve448_backend_table* row = curve448_backend();
    shake(st->digest, 114, &st->ctx, dom4_prefix, 10, prefix, 57, msg, len, nullptr, 0);
    reduce114(st->r, st->digest, st->wide);
    // R = [r]B = psi([r / 4 mod L]B'): two halvings mod L (L is odd).
    uint32_t* r4 = st->k;
    // r4 is st->k under another name, free until the challenge is reduced into it. st->r itself
    // must stay intact, because S needs it below.
    memcpy(r4, st->r, sizeof st->r);
    for (int round = 0; round < 2; round++) {
        // An odd value gets L added, which makes it even without changing it mod L; the mask does
        // this with no branch on the secret. With 13 in place of L, 5 becomes 18 / 2 = 9, then 22
        // / 2 = 11, and 4 * 11 = 44 = 5 mod 13.
        uint32_t mask = 0u - (r4[0] & 1);
        uint64_t c = 0;
        for (int i = 0; i < 14; i++) {
            // The sum stays below 2L < 2^447, so nothing is carried out of word 13.
            c += (uint64_t)r4[i] + (ed448_order[i] & mask);
            r4[i] = (uint32_t)c;
            c >>= 32;
        }
        for (int i = 0; i < 14; i++)
            r4[i] = (r4[i] >> 1) | (i < 13 ? r4[i + 1] << 31 : (uint32_t)c << 31);
    }
    row->base_mul(&st->work, r4, st->index, st->sign);
    ed448_point p;
    ed448_work_store(&p, &st->work);
    ed448_point_encode(sig, &p, row, &st->work);
    mem_wipe(&p, sizeof p);
    // R must already stand in sig[0..56], since it is hashed here. The order R, public key,
    // message has to match ed448_verify_core, or the two sides would compute different challenges.
    shake(st->digest + 114, 114, &st->ctx, dom4_prefix, 10, sig, 57, pub, 57, msg, len);
    reduce114(st->k, st->digest + 114, st->wide);
    load_scalar(st->s, scalar);
    // The clamped scalar may exceed L, but with k < 2^446 and s < 2^448 the sum still fits the 28
    // words of t. Writing over k is allowed because the inputs are read before the result is
    // stored.
    ed448_scalar_muladd(st->k, st->k, st->s, st->r, st->t);
    // S < L < 2^446, so the last octet of the signature is zero.
    mp_to_bytes_le(sig + 57, 57, st->k, 14);
}

void public_from_seed(uint8_t pub[57], const uint8_t seed[57]) noexcept
{
    vector_state_clear();
    sign_state st;
    expand_seed(&st, seed);
    ed448_base_mul_encode(pub, st.h, &st.work, st.index, st.sign);
    mem_wipe(&st, sizeof st);
}

// Signs with the seed and pub, its public key derived beforehand; null pub:
// derived here.
void sign_seed(uint8_t sig[114], const uint8_t seed[57], const uint8_t* pub, const uint8_t* msg,
               uint32_t len) noexcept
{
    vector_state_clear();
    sign_state st;
    uint8_t derived[57];
    expand_seed(&st, seed);
    // A pub from the caller enters the challenge hash as given, so it must belong to this seed.
    // Deriving it here costs a second base multiplication.
    if (!pub) {
        ed448_base_mul_encode(derived, st.h, &st.work, st.index, st.sign);
        pub = derived;
    }
    sign_core(&st, sig, st.h, st.h + 57, pub, msg, len);
    mem_wipe(&st, sizeof st);
    mem_wipe(derived, sizeof derived);
}

// Draws n octets: from the generator, or all of them from the system mode.
// On a shortfall the octets are wiped.
bool draw(uint8_t* out, uint32_t n, const byte_span* parts, uint32_t count,
          uint8_t system_entropy) noexcept
{
    // The two sources report success differently: the system call returns the number of octets,
    // which must equal n, while the generator returns 1.
    bool ok = system_entropy ? rng_system_bytes_with_input(out, n, parts, count) == n
                             : rng_bytes_with_input(out, n, parts, count) == 1;
    if (!ok)
        mem_wipe(out, n);
    return ok;
}

}  // namespace

// Returns 1 on success. On 0, priv has been wiped and pub has not been written.
int ed448_generate(uint8_t priv[57], uint8_t pub[57], const byte_span* parts, uint32_t count,
                   uint8_t system_entropy) noexcept
{
    if (!draw(priv, 57, parts, count, system_entropy))
        return 0;
    public_from_seed(pub, priv);
    return 1;
}

void ed448_public_from_private(uint8_t pub[57], const uint8_t priv[57]) noexcept
{
    public_from_seed(pub, priv);
}

int ed448_pair_check(const uint8_t priv[57], const uint8_t pub[57]) noexcept
{
    uint8_t derived[57];
    public_from_seed(derived, priv);
    return memcmp(derived, pub, 57) == 0;
}

int ed448_public_check(const uint8_t pub[57]) noexcept { return ed448_point_order_check(pub); }

// The public key argument is ignored and derived again from the seed, at the price of a second
// base multiplication.
void ed448_sign(uint8_t sig[114], const uint8_t priv[57], const uint8_t*, const uint8_t* msg,
                uint32_t len) noexcept
{
    sign_seed(sig, priv, nullptr, msg, len);
}

void ed448_sign_with_public(uint8_t sig[114], const uint8_t priv[57], const uint8_t pub[57],
                            const uint8_t* msg, uint32_t len) noexcept
{
    sign_seed(sig, priv, pub, msg, len);
}

void ed448_sign_nopub(uint8_t sig[114], const uint8_t priv[57], const uint8_t* msg,
                      uint32_t len) noexcept
{
    sign_seed(sig, priv, nullptr, msg, len);
}

int ed448_verify(const uint8_t sig[114], const uint8_t pub[57], const uint8_t* msg,
                 uint32_t len) noexcept
{
    return ed448_verify_core(sig, pub, msg, len);
}

int ed448_verify_core(const uint8_t sig[114], const uint8_t pub[57], const uint8_t* msg,
                      uint32_t len) noexcept
{
    vector_state_clear();
    // S < L (so its last octet is zero).
    if (!ecx_scalar_below(sig + 57, ed448_order_bytes, 57))
        return 0;
    const curve448_backend_table* row = curve448_backend();
    ed448_decode_work dw;
    ed448_point a, r;
    // Both decodes share dw, which is fine because the results live in a and r. Each point comes
    // out as its image under the isogeny, so the equation is checked on the twisted curve.
    if (!row->point_decode(&a, pub, &dw) || !row->point_decode(&r, sig, &dw))
        return 0;
    keccak_context ctx;
    uint8_t digest[114];
    uint32_t wide[29], k[14], s[14];
    shake(digest, 114, &ctx, dom4_prefix, 10, sig, 57, pub, 57, msg, len);
    reduce114(k, digest, wide);
    (void)mp_from_bytes_le(s, 14, sig + 57, 56);
    ed448_work work;
    return ed448_verify_halfsize(&a, &r, s, k, row, &work) ? 1 : 0;
}

void ed448_expanded_from_bytes(uint8_t expanded[170], uint8_t pub[57],
                               const uint8_t secret[136]) noexcept
{
    vector_state_clear();
    sign_state st;
    keccak_init(&st.ctx);
    shake256_update(&st.ctx, secret, 136);
    shake256_final(st.h, 114, &st.ctx);
    st.h[0] &= 0xfc;
    st.h[55] |= 0x80;
    // Layout of the expanded key: scalar in octets 0..55, prefix in 56..112, public key in
    // 113..169. Octet 56 of the digest is dropped, so the prefix sits one octet earlier than in
    // st.h.
    memcpy(expanded, st.h, 56);
    memcpy(expanded + 56, st.h + 57, 57);
    ed448_base_mul_encode(expanded + 113, st.h, &st.work, st.index, st.sign);
    memcpy(pub, expanded + 113, 57);
    mem_wipe(&st, sizeof st);
}

int ed448_expanded_generate(uint8_t expanded[170], uint8_t pub[57], const byte_span* parts,
                            uint32_t count, uint8_t system_entropy) noexcept
{
    uint8_t secret[136];
    if (!draw(secret, sizeof secret, parts, count, system_entropy)) {
        mem_wipe(expanded, 170);
        return 0;
    }
    ed448_expanded_from_bytes(expanded, pub, secret);
    mem_wipe(secret, sizeof secret);
    return 1;
}

void ed448_expanded_public(uint8_t pub[57], const uint8_t expanded[170]) noexcept
{
    memcpy(pub, expanded + 113, 57);
}

// Needs no seed hash and no derivation of the public key. The offsets 56 and 113 must follow the
// layout written by ed448_expanded_from_bytes.
void ed448_sign_expanded(uint8_t sig[114], const uint8_t expanded[170], const uint8_t* msg,
                         uint32_t len) noexcept
{
    vector_state_clear();
    sign_state st;
    sign_core(&st, sig, expanded, expanded + 56, expanded + 113, msg, len);
    mem_wipe(&st, sizeof st);
}

// The sign slot holds the variant that uses the caller's public key, which saves one base
// multiplication per signature.
const raw_key_descriptor ed448_raw_key_descriptor = {
    .oid = OID_ID_ED448,
    .usage = RAW_KEY_USAGE_SIGN | RAW_KEY_USAGE_VERIFY,
    .hash = -1,
    .key_bits = 448,
    .private_len = 57,
    .public_len = 57,
    .signature_len = 114,
    .secret_len = 0,
    .generate = ed448_generate,
    .public_from_private = ed448_public_from_private,
    .pair_check = ed448_pair_check,
    .public_check = ed448_public_check,
    .sign = ed448_sign_with_public,
    .verify = ed448_verify,
    .derive = nullptr,
    .spare = 0,
};
