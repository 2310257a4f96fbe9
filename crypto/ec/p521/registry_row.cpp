// P-521's method table: a static context and the curve's own table.
#include "crypto/ec/p521/p521.h"
#include "crypto/ec/registry/adapters_internal.h"

TARN_EC_STATIC_FAMILY(p521)
bool p521_ops::check_x(const mp_limb* point, const mp_limb* c, const ec_context*) noexcept
{
    return p521_point_check_x(point, c) != 0;
}
