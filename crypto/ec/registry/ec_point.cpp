// SEC 1 point encoding and decoding on prime curves, and the pieces every
// prime method adapter shares.
#include "crypto/ec/b233/b233.h"
#include "crypto/ec/prime/ecp.h"
#include "crypto/ec/k233/k233.h"
#include "crypto/ec/registry/registry.h"

#include <string.h>

namespace {

// SEC 1 decoding over a curve's point test, y-bit rule and decompression.
template <class OnCurve, class YBit, class Decompress>
bool point_decode(mp_limb* point, const uint8_t* bytes, uint32_t length, const ec_context* ctx,
                  OnCurve on_curve, YBit y_bit, Decompress decompress) noexcept
{
    // Both sizes come from the context: B is the field's bit count rounded up to bytes, so 521
    // bits give 66. Every accepted length is then exact, 1 + B or 1 + 2B.
    const uint32_t b = ec_field_bytes(ctx);
    const uint32_t w = ctx->field_words;
    // Has to come before the prefix is read, since an empty input has no first byte.
    if (length == 0)
        return false;
    const uint8_t first = bytes[0];
    if (length == 2 * b + 1 && (first == 0x04 || first == 0x06 || first == 0x07)) {
        // Uncompressed and hybrid input is decoded into a local buffer, so a rejected encoding
        // leaves the caller's point untouched.
        mp_limb xy[2 * EC_MAX_WORDS];
        (void)mp_from_bytes_be(xy, w, bytes + 1, b);
        (void)mp_from_bytes_be(xy + w, w, bytes + 1 + b, b);
        if (!on_curve(xy))
            return false;
        // A hybrid prefix repeats the y bit: 0x06 claims 0 and 0x07 claims 1, and a mismatch is
        // rejected. This runs after the curve test because the binary y_bit decompresses x and is
        // meaningful only for a real point.
        if (first != 0x04 && y_bit(xy) != (first & 1u))
            return false;
        memcpy(point, xy, 2 * w * sizeof(mp_limb));
        return true;
    }
    // The low bit of the prefix selects the root: 0x02 asks for bit 0, 0x03 for bit 1. No separate
    // curve test follows, so the decompressor must itself refuse an x that has no point.
    if (length == b + 1 && (first == 0x02 || first == 0x03)) {
        mp_limb x[EC_MAX_WORDS];
        (void)mp_from_bytes_be(x, w, bytes + 1, b);
        return decompress(point, x, static_cast<uint8_t>(first & 1u));
    }
    // Everything else is refused, including the single byte 0x00 that SEC 1 uses for the point at
    // infinity.
    return false;
}

}  // namespace

bool ec_prime_point_decode(mp_limb* point, const uint8_t* bytes, uint32_t length,
                           const ec_context* ctx) noexcept
{
    const prime_curve_descriptor* curve = ec_descriptor(ctx);
    const uint32_t w = ctx->field_words;
    // The y bit is the parity of y, read from its lowest word at xy[w]; this works only because
    // the coordinates are plain words, not Montgomery form. Decompression gets the caller's buffer
    // directly, so point is usable only after a true result.
    return point_decode(
        point, bytes, length, ctx, [&](const mp_limb* xy) { return ecp_point_on_curve(xy, curve); },
        [&](const mp_limb* xy) { return xy[w] & 1u; },
        [&](mp_limb* out, const mp_limb* x, uint8_t bit) {
            return ecp_point_decompress(out, x, bit, curve);
        });
}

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
    // One word more than the longer of n and p, so adding n to a candidate below p cannot
    // overflow. The zeroed arrays supply the high words that the copies leave unset.
    const uint32_t m = (nw > w ? nw : w) + 1;
    mp_limb c[EC_MAX_ORDER_WORDS + 1] = {}, n[EC_MAX_ORDER_WORDS + 1] = {};
    memcpy(c, r, nw * sizeof(mp_limb));
    memcpy(n, ctx->order.modulus, nw * sizeof(mp_limb));
    const mp_limb* p = ec_descriptor(ctx)->mont.modulus;
    // With p = 23, n = 7 and r = 3 the candidates are 3, 10 and 17; 24 ends the loop. If r is
    // already at least p, nothing is tried and the result is false. Being below p also means a
    // candidate fits the W words of a field element.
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
    // Z is the third coordinate, after W words each of X and Y. The test is on the words
    // themselves, so a zero held as p would not be recognised.
    return mp_ct_is_zero(projective + 2 * w, w) != 0;
}

namespace {

// The binary codec over a curve's on-curve test and decompression (the
// generic code on the context's record, or a specialised curve's entries).
struct binary_codec_ops {
    bool (*on_curve)(const mp_limb* xy, const ec_context* ctx) noexcept;
    bool (*decompress)(mp_limb* out, const mp_limb* x, uint8_t bit, const ec_context* ctx) noexcept;
};

// The y bit of a binary point: 0 when decompression with bit 0 gives y.
uint8_t binary_y_bit(const mp_limb* point, const ec_context* ctx,
                     const binary_codec_ops& ops) noexcept
{
    // Parity cannot tell the two points of one x apart here, because the negative of (x, y) on a
    // binary curve is (x, x + y). The bit is found by decompressing with bit 0 and comparing y.
    // For x = 0 there is a single point, and either outcome below gives 0.
    const uint32_t w = ctx->field_words;
    mp_limb other[2 * EC_MAX_WORDS];
    if (!ops.decompress(other, point, 0, ctx))
        return 0;  // no point has this x; nothing valid to tell apart
    return memcmp(other + w, point + w, w * sizeof(mp_limb)) == 0 ? 0 : 1;
}

bool binary_decode(mp_limb* point, const uint8_t* bytes, uint32_t length, const ec_context* ctx,
                   const binary_codec_ops& ops) noexcept
{
    const uint32_t w = ctx->field_words;
    return point_decode(
        point, bytes, length, ctx, [&](const mp_limb* xy) { return ops.on_curve(xy, ctx); },
        [&](const mp_limb* xy) { return static_cast<uint32_t>(binary_y_bit(xy, ctx, ops)); },
        [&](mp_limb* out, const mp_limb* x, uint8_t bit) {
            // Decompression writes (0, sqrt b) for x = 0 even when it fails:
            // the output is copied only after a true result.
            mp_limb xy[2 * EC_MAX_WORDS];
            if (!ops.decompress(xy, x, bit, ctx))
                return false;
            memcpy(out, xy, 2 * w * sizeof(mp_limb));
            return true;
        });
}

void binary_encode(uint8_t* out, const mp_limb* point, const ec_context* ctx, uint32_t form,
                   const binary_codec_ops& ops) noexcept
{
    const uint32_t b = ec_field_bytes(ctx);
    const uint32_t w = ctx->field_words;
    (void)mp_to_bytes_be(out + 1, b, point, w);
    // The uncompressed form needs no y bit and so avoids the decompression that the other two
    // forms pay for.
    if (form == 1) {
        out[0] = 0x04;
    } else {
        const uint8_t y_bit = binary_y_bit(point, ctx, ops);
        out[0] = static_cast<uint8_t>((form == 0 ? 0x02 : 0x06) | y_bit);
        if (form == 0)
            return;
    }
    (void)mp_to_bytes_be(out + 1 + b, b, point + w, w);
}

constexpr binary_codec_ops generic_codec = {
    [](const mp_limb* xy, const ec_context* ctx) noexcept {
        return ec2m_point_on_curve(xy, ec_binary_curve(ctx));
    },
    [](mp_limb* out, const mp_limb* x, uint8_t bit, const ec_context* ctx) noexcept {
        return ec2m_point_decompress(out, x, bit, ec_binary_curve(ctx));
    },
};

// The entries have their curve built in and ignore the context, but the codec still takes B and W
// from it: 233 bits give B = 30, so 31 bytes compressed and 61 otherwise.
constexpr binary_codec_ops b233_codec = {
    [](const mp_limb* xy, const ec_context*) noexcept { return b233_point_on_curve(xy); },
    [](mp_limb* out, const mp_limb* x, uint8_t bit, const ec_context*) noexcept {
        return b233_point_decompress(out, x, bit);
    },
};

constexpr binary_codec_ops k233_codec = {
    [](const mp_limb* xy, const ec_context*) noexcept { return k233_point_on_curve(xy); },
    [](mp_limb* out, const mp_limb* x, uint8_t bit, const ec_context*) noexcept {
        return k233_point_decompress(out, x, bit);
    },
};

}  // namespace

bool ec_binary_point_decode(mp_limb* point, const uint8_t* bytes, uint32_t length,
                            const ec_context* ctx) noexcept
{
    return binary_decode(point, bytes, length, ctx, generic_codec);
}

void ec_binary_point_encode(uint8_t* out, const mp_limb* point, const ec_context* ctx,
                            uint32_t form) noexcept
{
    binary_encode(out, point, ctx, form, generic_codec);
}

bool ec_b233_point_decode(mp_limb* point, const uint8_t* bytes, uint32_t length,
                          const ec_context* ctx) noexcept
{
    return binary_decode(point, bytes, length, ctx, b233_codec);
}

void ec_b233_point_encode(uint8_t* out, const mp_limb* point, const ec_context* ctx,
                          uint32_t form) noexcept
{
    binary_encode(out, point, ctx, form, b233_codec);
}

// K-233 and B-233 share a field size, so the length checks cannot tell their encodings apart; only
// this codec's curve test and decompression do.
bool ec_k233_point_decode(mp_limb* point, const uint8_t* bytes, uint32_t length,
                          const ec_context* ctx) noexcept
{
    return binary_decode(point, bytes, length, ctx, k233_codec);
}

void ec_k233_point_encode(uint8_t* out, const mp_limb* point, const ec_context* ctx,
                          uint32_t form) noexcept
{
    // Encoder and decoder must use the same codec record, since the y bit is defined by what its
    // decompression returns for bit 0.
    binary_encode(out, point, ctx, form, k233_codec);
}
