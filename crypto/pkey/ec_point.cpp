// SEC 1 point encoding and decoding on prime curves, and the pieces every
// prime method adapter shares.
#include "crypto/ec/ecp.h"
#include "crypto/pkey/ec_internal.h"

#include <string.h>

// Converts prime-curve points between octet strings and limbs, and tests projective results for
// infinity or against a signature's r. Affine points are x then y, each field_words limbs;
// projective ones carry a third coordinate after those. Decoding a full point writes the output
// only once the curve equation and any parity tag hold, while a compressed one is left to the
// decompressor.
bool ec_prime_point_decode(mp_limb* point, const uint8_t* bytes, uint32_t length,
                           const ec_context* ctx) noexcept
{
    const uint32_t b = ec_field_bytes(ctx);
    const uint32_t w = ctx->field_words;
    const prime_curve_descriptor* curve = ec_descriptor(ctx);
    if (length == 0)
        return false;
    const uint8_t first = bytes[0];
    if (length == 2 * b + 1 && (first == 0x04 || first == 0x06 || first == 0x07)) {
        mp_limb xy[2 * EC_MAX_WORDS];
        (void)mp_from_bytes_be(xy, w, bytes + 1, b);
        (void)mp_from_bytes_be(xy + w, w, bytes + 1 + b, b);
        if (!ecp_point_on_curve(xy, curve))
            return false;
        // The hybrid tags 0x06 and 0x07 repeat the parity of y in their low bit, so a tag that
        // disagrees with y is refused.
        if (first != 0x04 && (xy[w] & 1) != (first & 1u))
            return false;
        memcpy(point, xy, 2 * w * sizeof(mp_limb));
        return true;
    }
    if (length == b + 1 && (first == 0x02 || first == 0x03)) {
        mp_limb x[EC_MAX_WORDS];
        (void)mp_from_bytes_be(x, w, bytes + 1, b);
        return ecp_point_decompress(point, x, first & 1u, curve);
    }
    return false;
}

// Form 0 is compressed and needs b + 1 bytes of room; form 1 is uncompressed, and other values
// give hybrid, both needing 2b + 1.
void ec_prime_point_encode(uint8_t* out, const mp_limb* point, const ec_context* ctx,
                           uint32_t form) noexcept
{
    const uint32_t b = ec_field_bytes(ctx);
    const uint32_t w = ctx->field_words;
    const uint8_t y_bit = static_cast<uint8_t>(point[w] & 1);
    (void)mp_to_bytes_be(out + 1, b, point, w);
    if (form == 0) {
        out[0] = static_cast<uint8_t>(0x02 | y_bit);
        return;
    }
    out[0] = form == 1 ? 0x04 : static_cast<uint8_t>(0x06 | y_bit);
    (void)mp_to_bytes_be(out + 1 + b, b, point + w, w);
}

bool ec_prime_x_loop(const mp_limb* r, const mp_limb* projective, const ec_context* ctx,
                     ec_check_x_fn* check_x) noexcept
{
    // x(R) is accepted as r, r + n, r + 2n ... while the candidate is below p.
    const uint32_t w = ctx->field_words;
    const uint32_t nw = ec_order_words(ctx);
    // One word beyond the larger size holds the carry, as c is below p before each addition of n.
    const uint32_t m = (nw > w ? nw : w) + 1;
    mp_limb c[EC_MAX_ORDER_WORDS + 1] = {}, n[EC_MAX_ORDER_WORDS + 1] = {};
    memcpy(c, r, nw * sizeof(mp_limb));
    memcpy(n, ctx->order.modulus, nw * sizeof(mp_limb));
    const mp_limb* p = ec_descriptor(ctx)->mont.modulus;
    // With p = 23, n = 7 and r = 3 the candidates are 3, 10 and 17; 24 ends the loop.
    while (mp_cmp(c, m, p, w) < 0) {
        if (check_x(projective, c, ctx))
            return true;
        (void)mp_add(c, c, n, m);
    }
    return false;
}

bool ec_projective_is_infinity(const mp_limb* projective, const ec_context* ctx) noexcept
{
    const uint32_t w = ctx->field_words;
    return mp_ct_is_zero(projective + 2 * w, w) != 0;
}
