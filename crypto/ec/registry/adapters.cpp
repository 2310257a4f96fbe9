// The shared checks of the method adapters.
#include "crypto/ec/registry/adapters_internal.h"

#include "crypto/ec/prime/ecp.h"

#include <string.h>

// Passes the context's descriptor to the engine's x test, while the loop below tries successive
// candidates and stops at the first match.
bool ec_engine_check_x(const mp_limb* point, const mp_limb* c, const ec_context* ctx) noexcept
{
    return ecp_point_check_x(point, c, ec_descriptor(ctx));
}

bool ec_binary_x_loop(const mp_limb* r, const mp_limb* projective, const ec_context* ctx,
                      ec_check_x_fn* check_x) noexcept
{
    const uint32_t w = ctx->field_words;
    const uint32_t nw = ec_order_words(ctx);
    // The extra word holds the carry of the last addition.
    const uint32_t words = (nw > w ? nw : w) + 1;
    mp_limb c[EC_MAX_ORDER_WORDS + 1] = {}, n[EC_MAX_ORDER_WORDS + 1] = {};
    memcpy(c, r, nw * sizeof(mp_limb));
    memcpy(n, ctx->order.modulus, nw * sizeof(mp_limb));
    // With field_bits 5, n = 11 and r = 3, it tries 3, 14 and 25; 36 needs 6 bits and ends the
    // loop.
    while (mp_bit_length(c, words) <= ctx->field_bits) {
        if (check_x(projective, c, ctx))
            return true;
        (void)mp_add(c, c, n, words);
    }
    return false;
}
