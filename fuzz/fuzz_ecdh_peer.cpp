// ECDH on every curve family with an arbitrary private scalar and peer
// point (input: curve selector, flags, scalar with a length byte, peer point
// in SEC 1 form). A peer the generic engine's decoder refuses (a point off
// the curve, or malformed bytes) never becomes a key; a peer that loads is
// on the curve; the agreement, with and without randomised coordinates,
// equals x([d]Q) from the generic engine, and is refused exactly when Q is
// outside the subgroup.
#include "crypto/pkey/ec/internal.h"
#include "crypto/pkey/internal.h"
#include "fuzz/ec_fuzz_util.h"

#include <cstring>
#include <initializer_list>

using fuzz_input::check;

namespace {

// Larger than any curve's scratch (the library's own bound is 2048 words).
alignas(16) mp_limb scratch[4096];

// The reference result: x([d]Q) at the field length, or false at infinity
// or for a point outside the subgroup.
bool reference_secret(uint8_t* out, const ec_fuzz::curve& c, const mp_limb* d, const mp_limb* q)
{
    const ec_context* ref = c.reference;
    if (c.record->cofactor >= 2 && !ref->methods->check_subgroup(q, c.record->cofactor, ref))
        return false;
    check(ref->methods->scratch_words(ref) <= sizeof scratch / sizeof scratch[0]);
    mp_limb r[2 * EC_MAX_WORDS];
    if (!ref->methods->mul_point(r, d, q, nullptr, ref, scratch))
        return false;
    check(mp_to_bytes_be(out, ec_field_bytes(ref), r, ref->field_words));
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4 + 3 * EC_MAX_BYTES)
        return 0;
    fuzz_input::reader in{data, size};
    const ec_fuzz::curve& c = ec_fuzz::pick(in.byte());
    const bool check_peer = in.byte() & 1;
    size_t scalar_length = 0, point_length = 0;
    const uint8_t* scalar = in.field(&scalar_length);
    const uint8_t* point = in.take(in.size, &point_length);

    ec_private_components own_bytes{c.oid,  nullptr, c.oid_length, 0,
                                    scalar, uint32_t(scalar_length)};
    ec_private_key* priv = ec_private_from_bytes(&own_bytes, false, PKEY_FULL_ROOM);
    if (!priv)
        return 0;
    pkey* own = pkey_ec_private_wrap(priv);
    check(own != nullptr);

    const ec_public_components peer_bytes{c.oid, point, c.oid_length, uint32_t(point_length)};
    pkey* peer = pkey_ec_public_from_components(&peer_bytes, check_peer);
    mp_limb q[2 * EC_MAX_WORDS] = {};
    const bool decodes = c.reference->methods->decode_point(q, point, uint32_t(point_length),
                                                            c.reference);
    check(decodes || !peer);
    if (peer) {
        check(ec_fuzz::on_curve(c, q));
        uint8_t expected[EC_MAX_BYTES];
        // Limbs are little-endian: the reference reads its own word count
        // (P-521: 17 against the specialised 18) of the same scalar.
        const bool agrees = reference_secret(expected, c, priv->scalar, q);
        const uint32_t b = ec_field_bytes(c.reference);
        for (uint32_t flags : {0u, uint32_t(PKEY_DERIVE_RANDOMISE)}) {
            byte_buffer* secret = pkey_derive(own, peer, flags);
            check((secret != nullptr) == agrees);
            if (secret) {
                check(secret->length == b && memcmp(secret->data, expected, b) == 0);
                buf_free(secret);
            }
        }
        pkey_public_release(peer);
    }
    pkey_private_release(own);
    return 0;
}
