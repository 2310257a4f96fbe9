// P-384's method table: a static context and the curve's own table.
#include "crypto/ec/p384/p384.h"
#include "crypto/ec/registry/adapters_internal.h"

TARN_EC_STATIC_FAMILY(p384)
bool p384_ops::check_x(const mp_limb* point, const mp_limb* c, const ec_context* ctx) noexcept
{
    return ec_engine_check_x(point, c, ctx);
}
