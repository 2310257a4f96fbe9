// Named-curve registry lookups.
#include "crypto/ec/registry/registry.h"

#include <errno.h>

namespace {

// Bit length of a big-endian value of `length` bytes.
uint32_t bit_length_be(const uint8_t* v, uint32_t length) noexcept
{
    uint32_t i = 0;
    while (i < length && v[i] == 0)
        i++;
    if (i == length)
        return 0;
    return 8 * (length - i) - static_cast<uint32_t>(__builtin_clz(v[i]) - 24);
}

}  // namespace

const ec_curve_record* ec_curve_by_id(uint32_t id) noexcept
{
    const ec_curve_record* r =
        id >= EC_OID_FIRST && id <= EC_OID_LAST ? ec_curve_by_oid[id - EC_OID_FIRST] : nullptr;
    if (!r)
        errno = EC_EUNKNOWN_CURVE;
    return r;
}

uint32_t ec_curve_id(const ec_curve_record* curve) noexcept { return curve->id; }

uint32_t ec_curve_field_bits(const ec_curve_record* curve) noexcept
{
    // A binary curve's polynomial has m + 1 bits.
    return bit_length_be(ec_curve_param(curve, EC_P), curve->length) - curve->field_type;
}

uint32_t ec_curve_order_bits(const ec_curve_record* curve) noexcept
{
    return bit_length_be(ec_curve_param(curve, EC_N), curve->length);
}
