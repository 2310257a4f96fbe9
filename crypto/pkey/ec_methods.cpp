// The EC method tables: thin adapters from the method layer's conventions
// (affine plain points, a context) to each curve implementation. Families
// whose implementation is not in the library yet keep a table whose
// constructor fails with ENOTSUP and whose slots fail the same way.
#include "crypto/ec/ecp.h"
#include "crypto/ec/p224/p224.h"
#include "crypto/ec/p256/p256.h"
#include "crypto/ec/p384/p384.h"
#include "crypto/ec/p521/p521.h"
#include "crypto/ec/secp256k1/secp256k1.h"
#include "crypto/pkey/ec_internal.h"
#include "crypto/runtime/buffer.h"

#include <errno.h>

namespace {

// Slots of a family without implementation: never reached through a built
// context, and failing rather than pretending if they are.
bool unbuilt_mul_g(mp_limb*, const mp_limb*, const ec_context*, mp_limb*) noexcept
{
    errno = ENOTSUP;
    return false;
}
bool unbuilt_mul_point(mp_limb*, const mp_limb*, const mp_limb*, const mp_limb*,
                       const ec_context*, mp_limb*) noexcept
{
    errno = ENOTSUP;
    return false;
}
bool unbuilt_verify_rs(const mp_limb*, const mp_limb*, const mp_limb*, const mp_limb*,
                       const ec_context*) noexcept
{
    errno = ENOTSUP;
    return false;
}
bool unbuilt_check_subgroup(const mp_limb*, uint32_t, const ec_context*) noexcept
{
    errno = ENOTSUP;
    return false;
}
uint32_t unbuilt_scratch_words(const ec_context*) noexcept { return 0; }
bool unbuilt_decode(mp_limb*, const uint8_t*, uint32_t, const ec_context*) noexcept
{
    errno = ENOTSUP;
    return false;
}
void unbuilt_encode(uint8_t*, const mp_limb*, const ec_context*, uint32_t) noexcept {}

constexpr ec_method_table unbuilt_table(bool prime, uint32_t build_table,
                                        bool has_constructor = true) noexcept
{
    return {has_constructor ? ec_unbuilt_context_new : nullptr,
            prime ? ec_prime_point_decode : unbuilt_decode,
            prime ? ec_prime_point_encode : unbuilt_encode,
            unbuilt_mul_g,
            unbuilt_mul_point,
            unbuilt_verify_rs,
            unbuilt_check_subgroup,
            unbuilt_scratch_words,
            build_table};
}

// The adapters of one prime family over its Ops: mul_fixed, mul_var,
// muladd, to_affine, check_x and scratch.
template <class Ops>
struct prime_adapters {
    static bool mul_g(mp_limb* point, const mp_limb* k, const ec_context* ctx,
                      mp_limb* scratch) noexcept
    {
        mp_limb projective[3 * EC_MAX_WORDS];
        Ops::mul_fixed(projective, k, ctx, scratch);
        bool finite = Ops::to_affine(point, projective, ctx, scratch);
        mem_wipe(projective, sizeof projective);
        return finite;
    }
    static bool mul_point(mp_limb* out, const mp_limb* k, const mp_limb* point, const mp_limb* z,
                          const ec_context* ctx, mp_limb* scratch) noexcept
    {
        mp_limb projective[3 * EC_MAX_WORDS];
        Ops::mul_var(projective, k, point, z, ctx, scratch);
        bool finite = Ops::to_affine(out, projective, ctx, scratch);
        mem_wipe(projective, sizeof projective);
        return finite;
    }
    static bool verify_rs(const mp_limb* r, const mp_limb* u1, const mp_limb* u2,
                          const mp_limb* q, const ec_context* ctx) noexcept
    {
        mp_limb projective[3 * EC_MAX_WORDS];
        Ops::muladd(projective, u1, u2, q, ctx);
        return ec_prime_x_loop(r, projective, ctx, Ops::check_x);
    }
    static bool check_subgroup(const mp_limb* point, uint32_t, const ec_context* ctx) noexcept
    {
        // [0]G + [n]P is the point at infinity exactly when P has order n.
        mp_limb projective[3 * EC_MAX_WORDS];
        const mp_limb zero[EC_MAX_ORDER_WORDS] = {};
        Ops::muladd(projective, zero, ctx->order.modulus, point, ctx);
        return ec_projective_is_infinity(projective, ctx);
    }
    static uint32_t scratch_words(const ec_context* ctx) noexcept { return Ops::scratch(ctx); }

    static constexpr ec_method_table table(ec_context* (*construct)(const ec_curve_record*,
                                                                    const ec_method_table*) noexcept,
                                           uint32_t build_table) noexcept
    {
        return {construct,      ec_prime_point_decode, ec_prime_point_encode,
                mul_g,          mul_point,             verify_rs,
                check_subgroup, scratch_words,         build_table};
    }
};

bool engine_check_x(const mp_limb* point, const mp_limb* c, const ec_context* ctx) noexcept
{
    return ecp_point_check_x(point, c, ec_descriptor(ctx));
}

}  // namespace

// ---------------------------------------------------------------------------
// Generic prime-curve engine
// ---------------------------------------------------------------------------
namespace {
struct engine_ops {
    static void mul_fixed(mp_limb* out, const mp_limb* k, const ec_context* ctx,
                          mp_limb* scratch) noexcept
    {
        ecp_mul_fixed(out, k, ctx->table, ec_descriptor(ctx), scratch);
    }
    static void mul_var(mp_limb* out, const mp_limb* k, const mp_limb* point, const mp_limb* z,
                        const ec_context* ctx, mp_limb* scratch) noexcept
    {
        ecp_mul_var(out, k, point, z, ec_descriptor(ctx), scratch);
    }
    static void muladd(mp_limb* out, const mp_limb* u1, const mp_limb* u2, const mp_limb* q,
                       const ec_context* ctx) noexcept
    {
        ecp_muladd(out, u1, ctx->table, u2, q, ec_descriptor(ctx));
    }
    static bool to_affine(mp_limb* out, const mp_limb* point, const ec_context* ctx,
                          mp_limb* scratch) noexcept
    {
        return ecp_point_to_affine(out, point, ec_descriptor(ctx), scratch);
    }
    static constexpr ec_check_x_fn* check_x = engine_check_x;
    static uint32_t scratch(const ec_context* ctx) noexcept
    {
        return ecp_scratch_words(ec_descriptor(ctx));
    }
};
}  // namespace
const ec_method_table ec_methods_prime =
    prime_adapters<engine_ops>::table(ec_prime_context_new, 1);

// ---------------------------------------------------------------------------
// P-224: the context's engine-built table
// ---------------------------------------------------------------------------
namespace {
struct p224_ops {
    static void mul_fixed(mp_limb* out, const mp_limb* k, const ec_context* ctx,
                          mp_limb* scratch) noexcept
    {
        p224_mul_fixed(out, k, ctx->table, scratch);
    }
    static void mul_var(mp_limb* out, const mp_limb* k, const mp_limb* point, const mp_limb* z,
                        const ec_context*, mp_limb* scratch) noexcept
    {
        p224_mul_var(out, k, point, z, scratch);
    }
    static void muladd(mp_limb* out, const mp_limb* u1, const mp_limb* u2, const mp_limb* q,
                       const ec_context* ctx) noexcept
    {
        p224_muladd(out, u1, ctx->table, u2, q);
    }
    static bool to_affine(mp_limb* out, const mp_limb* point, const ec_context*,
                          mp_limb* scratch) noexcept
    {
        return p224_point_to_affine(out, point, scratch);
    }
    static constexpr ec_check_x_fn* check_x = engine_check_x;
    static uint32_t scratch(const ec_context*) noexcept { return p224_scratch_words(); }
};
}  // namespace
const ec_method_table ec_methods_p224 = prime_adapters<p224_ops>::table(ec_prime_context_new, 1);

// ---------------------------------------------------------------------------
// P-256, P-384, P-521, secp256k1: static contexts and the curves' own tables
// ---------------------------------------------------------------------------
#define TARN_EC_STATIC_FAMILY(NAME)                                                            \
    namespace {                                                                                \
    struct NAME##_ops {                                                                        \
        static void mul_fixed(mp_limb* out, const mp_limb* k, const ec_context*,              \
                              mp_limb* scratch) noexcept                                       \
        {                                                                                      \
            NAME##_mul_fixed(out, k, scratch);                                                 \
        }                                                                                      \
        static void mul_var(mp_limb* out, const mp_limb* k, const mp_limb* point,              \
                            const mp_limb* z, const ec_context*, mp_limb* scratch) noexcept    \
        {                                                                                      \
            NAME##_mul_var(out, k, point, z, scratch);                                         \
        }                                                                                      \
        static void muladd(mp_limb* out, const mp_limb* u1, const mp_limb* u2,                 \
                           const mp_limb* q, const ec_context*) noexcept                       \
        {                                                                                      \
            NAME##_muladd(out, u1, u2, q);                                                     \
        }                                                                                      \
        static bool to_affine(mp_limb* out, const mp_limb* point, const ec_context*,           \
                              mp_limb* scratch) noexcept                                       \
        {                                                                                      \
            return NAME##_point_to_affine(out, point, scratch) != 0;                           \
        }                                                                                      \
        static bool check_x(const mp_limb* point, const mp_limb* c,                            \
                            const ec_context* ctx) noexcept;                                   \
        static uint32_t scratch(const ec_context*) noexcept { return NAME##_scratch_words(); } \
    };                                                                                         \
    }                                                                                          \
    const ec_method_table ec_methods_##NAME = prime_adapters<NAME##_ops>::table(nullptr, 0);

TARN_EC_STATIC_FAMILY(p256)
bool p256_ops::check_x(const mp_limb* point, const mp_limb* c, const ec_context* ctx) noexcept
{
    return engine_check_x(point, c, ctx);
}

TARN_EC_STATIC_FAMILY(p384)
bool p384_ops::check_x(const mp_limb* point, const mp_limb* c, const ec_context* ctx) noexcept
{
    return engine_check_x(point, c, ctx);
}

TARN_EC_STATIC_FAMILY(p521)
bool p521_ops::check_x(const mp_limb* point, const mp_limb* c, const ec_context*) noexcept
{
    return p521_point_check_x(point, c) != 0;
}

TARN_EC_STATIC_FAMILY(secp256k1)
bool secp256k1_ops::check_x(const mp_limb* point, const mp_limb* c, const ec_context*) noexcept
{
    return secp256k1_point_check_x(point, c) != 0;
}

// ---------------------------------------------------------------------------
// Families whose implementations are still to come: SM2,
// brainpool, generic binary, B-233, K-233.
// ---------------------------------------------------------------------------
const ec_method_table ec_methods_sm2 = unbuilt_table(true, 1);
const ec_method_table ec_methods_bp256r1 = unbuilt_table(true, 0);
const ec_method_table ec_methods_bp256t1 = unbuilt_table(true, 0);
const ec_method_table ec_methods_bp384r1 = unbuilt_table(true, 0);
const ec_method_table ec_methods_bp384t1 = unbuilt_table(true, 0);
const ec_method_table ec_methods_bp512r1 = unbuilt_table(true, 0);
const ec_method_table ec_methods_bp512t1 = unbuilt_table(true, 0);
const ec_method_table ec_methods_binary = unbuilt_table(false, 1);
const ec_method_table ec_methods_b233 = unbuilt_table(false, 0);
const ec_method_table ec_methods_k233 = unbuilt_table(false, 0);
