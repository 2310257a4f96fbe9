// ECDH: the x coordinate of [d]Q, without cofactor multiplication.
#include "crypto/mp/prime.h"
#include "crypto/pkey/ec/internal.h"
#include "crypto/ec/registry/registry.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/ct.h"

#include <errno.h>

// Not inlined: its frames lie below ecdh_shared_secret's, which clears them.
[[gnu::noinline]] bool ecdh_shared_secret_uncleared(uint8_t* out, const ec_private_key* priv,
                                                    const ec_public_key* pub,
                                                    bool randomise) noexcept
{
    const ec_context* ctx = ec_context_of(pub->curve);
    // Both keys must point at the same curve record, since the sizes below come from pub's context
    // but are applied to priv's scalar as well.
    if (priv->curve != pub->curve) {
        errno = EINVAL;
        return false;
    }
    // A peer point outside the subgroup would leak d modulo the small order.
    if (pub->curve->cofactor >= 2 &&
        !ctx->methods->check_subgroup(pub->point, pub->curve->cofactor, ctx)) {
        errno = EINVAL;
        return false;
    }
    const uint32_t words = ctx->methods->scratch_words(ctx);
    // The array's size is fixed at compile time, so the method's demand is tested before anything
    // is written there.
    if (words > EC_SCRATCH_WORDS) {
        errno = EINVAL;
        return false;
    }
    const uint32_t w = ctx->field_words;
    alignas(16) mp_limb scratch[EC_SCRATCH_WORDS];
    mp_limb z[EC_MAX_WORDS];
    mp_limb point[2 * EC_MAX_WORDS];
    const mp_limb* zp = nullptr;
    // A random z of at least 1 goes to mul_point; without randomise, zp stays null.
    if (randomise) {
        if (!mp_rand_range(z, w, 1, ctx->bound))
            return false;
        zp = z;
    }
    bool ok = ctx->methods->mul_point(point, priv->scalar, pub->point, zp, ctx, scratch);
    // Whether [d]Q is finite shows in the return value anyway, so the flag may be branched on.
    ct_declassify(&ok, sizeof ok);
    // The first w words of point are x; out stays unwritten on failure.
    if (ok)
        (void)mp_to_bytes_be(out, ec_field_bytes(ctx), point, w);
    mem_wipe(scratch, words * sizeof(mp_limb));
    mem_wipe(point, sizeof point);
    mem_wipe(z, sizeof z);
    return ok;
}

bool ecdh_shared_secret(uint8_t* out, const ec_private_key* priv, const ec_public_key* pub,
                        bool randomise) noexcept
{
    const bool ok = ecdh_shared_secret_uncleared(out, priv, pub, randomise);
    // The callee has to return first: its dead frames are what this overwrites.
    stack_wipe(ECDH_CLEAR_STACK);
    return ok;
}
