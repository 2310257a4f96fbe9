// EC key objects: construction from components, generation, copies,
// exports and checks.
#include "crypto/asn1/asn1.h"
#include "crypto/mp/prime.h"
#include "crypto/pkey/ec/internal.h"
#include "crypto/ec/registry/registry.h"
#include "crypto/pkey/internal.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/ct.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

namespace {

// The curve of a components record, and its context for a new key.
const ec_context* curve_and_context(const ec_curve_record** curve, const uint8_t* oid,
                                    uint32_t oid_length) noexcept
{
    *curve = ec_curve_by_id(oid_lookup(oid, oid_length));
    if (!*curve)
        return nullptr;
    // This can fail, so the constructors test for null; once a key exists, ec_context_of is used
    // without a test.
    return ec_context_for_key(*curve);
}

// The struct plus the limbs of point and scalar: 4 field words and 4 order words make 2 * 4 + 4 =
// 12 limbs. Header room is not counted.
uint32_t private_size(const ec_context* ctx) noexcept
{
    return static_cast<uint32_t>(sizeof(ec_private_key) +
                                 (2 * ctx->field_words + ec_order_words(ctx)) * sizeof(mp_limb));
}

// One block holds room bytes for the caller, the ec_private_key, 2 * field_words limbs of point
// and then the scalar. The returned pointer is not the start of the block when room is non-zero,
// so it must not go to free directly.
ec_private_key* private_alloc(const ec_curve_record* curve, const ec_context* ctx,
                              uint32_t room) noexcept
{
    const uint32_t size = private_size(ctx);
    auto* block = static_cast<uint8_t*>(calloc(1, room + size));
    if (!block)
        return pkey_fail<ec_private_key>(ENOMEM);
    auto* key = reinterpret_cast<ec_private_key*>(block + room);
    key->curve = curve;
    key->point = reinterpret_cast<mp_limb*>(key + 1);
    key->scalar = key->point + 2 * ctx->field_words;
    key->size = size;
    return key;
}

// Same layout without a scalar. The limbs come uninitialised from malloc, so the caller must fill
// the point before the key is used.
ec_public_key* public_alloc(const ec_curve_record* curve, const ec_context* ctx,
                            uint32_t room) noexcept
{
    auto* block = static_cast<uint8_t*>(
        malloc(room + sizeof(ec_public_key) + 2 * ctx->field_words * sizeof(mp_limb)));
    if (!block)
        return pkey_fail<ec_public_key>(ENOMEM);
    auto* key = reinterpret_cast<ec_public_key*>(block + room);
    key->curve = curve;
    key->point = reinterpret_cast<mp_limb*>(key + 1);
    return key;
}

// point = [d]G with stack scratch; false at infinity or when the curve's
// scratch does not fit.
bool mul_g(mp_limb* point, const mp_limb* d, const ec_context* ctx) noexcept
{
    alignas(16) mp_limb scratch[EC_SCRATCH_WORDS];
    const uint32_t words = ctx->methods->scratch_words(ctx);
    // The need depends on the curve, so it is tested before the call can run past the fixed array.
    if (words > EC_SCRATCH_WORDS)
        return false;
    bool finite = ctx->methods->mul_g(point, d, ctx, scratch);
    // From here the code may branch on whether the result is finite; d and the scratch stay
    // secret.
    ct_declassify(&finite, sizeof finite);
    mem_wipe(scratch, words * sizeof(mp_limb));
    return finite;
}

// With cofactor 1 the subgroup of order n is the whole curve, so the test is skipped.
bool subgroup_ok(const mp_limb* point, const ec_curve_record* curve,
                 const ec_context* ctx) noexcept
{
    return curve->cofactor < 2 || ctx->methods->check_subgroup(point, curve->cofactor, ctx);
}

// errno is set after the free, which could otherwise change it.
ec_private_key* reject(ec_private_key* key, uint32_t room) noexcept
{
    ec_key_free(key, room, true);
    return pkey_fail<ec_private_key>(EINVAL);
}

}  // namespace

// header_room must be the value used at allocation, since the block begins that many bytes before
// key.
void ec_key_free(void* key, uint32_t header_room, bool is_private) noexcept
{
    // A public record's address is all that is used when it is not private.
    pkey_record_free(static_cast<ec_private_key*>(key), header_room, is_private);
}

ec_public_key* ec_public_from_bytes(const ec_public_components* c, bool check,
                                    uint32_t header_room) noexcept
{
    const ec_curve_record* curve;
    const ec_context* ctx = curve_and_context(&curve, c->curve_oid, c->oid_length);
    if (!ctx)
        return nullptr;
    ec_public_key* key = public_alloc(curve, ctx, header_room);
    if (!key)
        return nullptr;
    // Decoding is done whatever check says; check adds the subgroup test alone. That test comes
    // last because it reads the limbs that decode_point has written.
    if (!c->point || !ctx->methods->decode_point(key->point, c->point, c->point_length, ctx) ||
        (check && !subgroup_ok(key->point, curve, ctx))) {
        ec_key_free(key, header_room, false);
        return pkey_fail<ec_public_key>(EINVAL);
    }
    return key;
}

ec_private_key* ec_private_from_bytes(const ec_private_components* c, bool check,
                                      uint32_t header_room) noexcept
{
    const ec_curve_record* curve;
    const ec_context* ctx = curve_and_context(&curve, c->curve_oid, c->oid_length);
    if (!ctx)
        return nullptr;
    // Bytes in front of the last NB must be zero; read without branching on d.
    const uint32_t nb = ec_order_bytes(ctx);
    // With nb = 32 and a 34-byte scalar, extra is 2: those two bytes are ORed into high and the
    // last 32 are converted. A scalar of 32 bytes or fewer gives 0, and the loop does not run.
    const uint32_t extra = c->scalar_length > nb ? c->scalar_length - nb : 0;
    uint32_t high = 0;
    for (uint32_t i = 0; i < extra; i++)
        high |= c->scalar[i];
    const uint32_t nw = ec_order_words(ctx);
    ec_private_key* key = private_alloc(curve, ctx, header_room);
    if (!key)
        return nullptr;
    (void)mp_from_bytes_be(key->scalar, nw, c->scalar + extra, c->scalar_length - extra);
    // 1 <= d < n, decided without branching on d.
    mp_limb in_range = ct_mask_zero_u32(high) & ~mp_ct_is_zero(key->scalar, nw) &
                       mp_ct_lt(key->scalar, ctx->order.modulus, nw);
    ct_declassify(&in_range, sizeof in_range);
    // One verdict covers non-zero high bytes, d = 0 and d >= n, so the error does not tell which
    // of them it was.
    if (!in_range)
        return reject(key, header_room);
    const uint32_t w = ctx->field_words;
    // [d]G is computed on every load: a given point must be it.
    if (!mul_g(key->point, key->scalar, ctx))
        return reject(key, header_room);
    // The key keeps the computed point; a given one is just compared with it, and its absence is
    // no error.
    if (c->point) {
        mp_limb given[2 * EC_MAX_WORDS];
        bool decoded = ctx->methods->decode_point(given, c->point, c->point_length, ctx);
        mp_limb same = mp_ct_eq(given, key->point, 2 * w);
        ct_declassify(&same, sizeof same);
        bool equal = decoded && same != 0;
        // Wiped before the branch, so that both outcomes leave no copy behind.
        mem_wipe(given, sizeof given);
        if (!equal)
            return reject(key, header_room);
    }
    if (check && !subgroup_ok(key->point, curve, ctx))
        return reject(key, header_room);
    return key;
}

ec_private_key* ec_generate(const ec_curve_record* curve, const byte_span* parts, uint32_t count,
                            uint32_t header_room) noexcept
{
    const ec_context* ctx = ec_context_for_key(curve);
    if (!ctx)
        return nullptr;
    ec_private_key* key = private_alloc(curve, ctx, header_room);
    if (!key)
        return nullptr;
    const uint32_t nw = ec_order_words(ctx);
    mp_limb bound[EC_MAX_ORDER_WORDS];
    // A local copy, since the shared context must stay unchanged. It becomes n - 1, the top of the
    // range from 1 that the scalar is drawn from.
    memcpy(bound, ctx->order.modulus, nw * sizeof(mp_limb));
    bound[0] -= 1;  // n is odd
    if (!mp_rand_range_with_input(key->scalar, nw, parts, count, 1, bound)) {
        int saved = errno;
        ec_key_free(key, header_room, true);
        return pkey_fail<ec_private_key>(saved);
    }
    if (!mul_g(key->point, key->scalar, ctx))
        return reject(key, header_room);
    return key;
}

// Reads nothing but curve and point, which is why pkey_ec_public_from_private can pass a private
// key through a cast.
ec_public_key* ec_public_copy(const ec_public_key* key, uint32_t header_room) noexcept
{
    const ec_context* ctx = ec_context_of(key->curve);
    ec_public_key* copy = public_alloc(key->curve, ctx, header_room);
    if (copy)
        memcpy(copy->point, key->point, 2 * ctx->field_words * sizeof(mp_limb));
    return copy;
}

namespace {

// With 32 field octets, form 0 gives 33, a leading byte and one coordinate; any other form gives
// 65.
uint32_t point_size(const ec_context* ctx, uint32_t form) noexcept
{
    return form == 0 ? 1 + ec_field_bytes(ctx) : 1 + 2 * ec_field_bytes(ctx);
}

}  // namespace

// Must agree with what ec_public_export writes, since ec_public_export_new allocates by it.
uint32_t ec_public_export_size(const ec_public_key* key, uint32_t form) noexcept
{
    const oid_entry* oid = oid_entry_by_id(key->curve->id);
    return oid->length + point_size(ec_context_of(key->curve), form);
}

uint32_t ec_private_export_size(const ec_private_key* key, uint32_t form) noexcept
{
    const ec_public_key* pub = reinterpret_cast<const ec_public_key*>(key);
    return ec_public_export_size(pub, form) + ec_order_bytes(ec_context_of(key->curve));
}

// Writes the OID contents and then the point into buffer, and sets the pointers of out into it, so
// out owns nothing. The returned end lets ec_private_export append the scalar.
uint8_t* ec_public_export(ec_public_components* out, uint8_t* buffer, const ec_public_key* key,
                          uint32_t form) noexcept
{
    const ec_context* ctx = ec_context_of(key->curve);
    const oid_entry* oid = oid_entry_by_id(key->curve->id);
    memcpy(buffer, oid->contents, oid->length);
    out->curve_oid = buffer;
    out->oid_length = oid->length;
    buffer += oid->length;
    ctx->methods->encode_point(buffer, key->point, ctx, form);
    out->point = buffer;
    out->point_length = point_size(ctx, form);
    return buffer + out->point_length;
}

uint8_t* ec_private_export(ec_private_components* out, uint8_t* buffer,
                           const ec_private_key* key, uint32_t form) noexcept
{
    ec_public_components pub;
    uint8_t* end = ec_public_export(&pub, buffer, reinterpret_cast<const ec_public_key*>(key),
                                    form);
    const ec_context* ctx = ec_context_of(key->curve);
    out->curve_oid = pub.curve_oid;
    out->oid_length = pub.oid_length;
    out->point = pub.point;
    out->point_length = pub.point_length;
    // The scalar fills nb octets whatever its value, so the encoded length tells nothing about d.
    const uint32_t nb = ec_order_bytes(ctx);
    (void)mp_to_bytes_be(end, nb, key->scalar, ec_order_words(ctx));
    out->scalar = end;
    out->scalar_length = nb;
    return end + nb;
}

// Record and bytes share one malloc block: a single free releases both, and copying the struct
// does not copy the bytes.
ec_public_components* ec_public_export_new(const ec_public_key* key, uint32_t form) noexcept
{
    const uint32_t size = ec_public_export_size(key, form);
    auto* rec = static_cast<ec_public_components*>(malloc(sizeof(ec_public_components) + size));
    if (!rec)
        return pkey_fail<ec_public_components>(ENOMEM);
    (void)ec_public_export(rec, reinterpret_cast<uint8_t*>(rec + 1), key, form);
    return rec;
}

// The block ends with the private scalar in plain octets, so treat it as secret until it is
// released.
ec_private_components* ec_private_export_new(const ec_private_key* key, uint32_t form) noexcept
{
    const uint32_t size = ec_private_export_size(key, form);
    auto* rec = static_cast<ec_private_components*>(malloc(sizeof(ec_private_components) + size));
    if (!rec)
        return pkey_fail<ec_private_components>(ENOMEM);
    (void)ec_private_export(rec, reinterpret_cast<uint8_t*>(rec + 1), key, form);
    return rec;
}

// Runs the subgroup test that ec_public_from_bytes leaves out when check is false.
bool ec_public_check(const ec_public_key* key) noexcept
{
    return subgroup_ok(key->point, key->curve, ec_context_of(key->curve));
}

bool ec_private_check(const ec_private_key* key) noexcept
{
    const ec_context* ctx = ec_context_of(key->curve);
    const uint32_t w = ctx->field_words;
    mp_limb point[2 * EC_MAX_WORDS];
    bool finite = mul_g(point, key->scalar, ctx);
    // The short circuit matters: mul_g can return false before it has written point, which must
    // not be read then.
    bool equal = finite && mp_ct_eq(point, key->point, 2 * w) != 0;
    mem_wipe(point, sizeof point);
    return equal && subgroup_ok(key->point, key->curve, ctx);
}
