// secp256k1's method table: a static context and the curve's own table.
#include "crypto/ec/registry/adapters_internal.h"
#include "crypto/ec/secp256k1/secp256k1.h"

TARN_EC_STATIC_FAMILY(secp256k1)
bool secp256k1_ops::check_x(const mp_limb* point, const mp_limb* c, const ec_context*) noexcept
{
    return secp256k1_point_check_x(point, c) != 0;
}
