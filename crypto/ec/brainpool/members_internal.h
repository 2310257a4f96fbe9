// The field pairs of the brainpool members, for the point and scalar
// templates of crypto/ec/fixed (which call them directly, not through the
// field record's pointers).
#pragma once

#include "crypto/ec/brainpool/internal.h"
#include "crypto/ec/fixed/fixed_impl_internal.h"

#define TARN_BRAINPOOL_PAIR(N, m)                                                                  \
    namespace {                                                                                    \
    struct bp##N##_##m {                                                                           \
        static void mul(mp_limb* r, const mp_limb* x, const mp_limb* y,                            \
                        const ecp_field_ctx* ctx) noexcept                                         \
        {                                                                                          \
            brainpool##N##_field_mul_##m(r, x, y, ctx);                                            \
        }                                                                                          \
        static void sqr(mp_limb* r, const mp_limb* x, const ecp_field_ctx* ctx) noexcept           \
        {                                                                                          \
            brainpool##N##_field_sqr_##m(r, x, ctx);                                               \
        }                                                                                          \
    };                                                                                             \
    }

// Runs X(N, m) for the nine members.
#define TARN_BRAINPOOL_EACH_MEMBER(X)                                                              \
    X(256, generic)                                                                                \
    X(256, sse2)                                                                                   \
    X(256, adx)                                                                                    \
    X(384, generic)                                                                                \
    X(384, sse2)                                                                                   \
    X(384, adx)                                                                                    \
    X(512, generic)                                                                                \
    X(512, sse2)                                                                                   \
    X(512, adx)

TARN_BRAINPOOL_EACH_MEMBER(TARN_BRAINPOOL_PAIR)

// The 512-bit point formulas' field addition and subtraction, in assembly:
// the same words as the templates' own, without their spills (the 8-limb
// inline form holds 13 registers across the formulas and is slower).
namespace {
template <>
inline void fx<brainpool512_consts>::add(mp_limb* r, const mp_limb* x, const mp_limb* y) noexcept
{
    brainpool512_mod_add(r, x, y);
}
template <>
inline void fx<brainpool512_consts>::sub(mp_limb* r, const mp_limb* x, const mp_limb* y) noexcept
{
    brainpool512_mod_sub(r, x, y);
}
}  // namespace
