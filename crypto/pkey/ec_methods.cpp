// The EC method tables: thin adapters from the method layer's conventions
// (affine plain points, a context) to each curve implementation.
#include "crypto/ec/b233/b233.h"
#include "crypto/ec/brainpool/brainpool.h"
#include "crypto/ec/prime/ecp.h"
#include "crypto/ec/k233/k233.h"
#include "crypto/ec/p224/p224.h"
#include "crypto/ec/p256/p256.h"
#include "crypto/ec/p384/p384.h"
#include "crypto/ec/p521/p521.h"
#include "crypto/ec/secp256k1/secp256k1.h"
#include "crypto/ec/sm2/sm2.h"
#include "crypto/pkey/ec_internal.h"
#include "crypto/runtime/buffer.h"

#include <errno.h>
#include <string.h>

namespace {

// The adapters of one prime family over its Ops: mul_fixed, mul_var,
// muladd, to_affine, check_x and scratch.
template <class Ops>
struct prime_adapters {
    // Computes [k]G in two stages: the fixed-base multiplication leaves three projective
    // coordinates, and to_affine reduces them to x and y in point. The result is false when the
    // sum is the point at infinity. The flag derives from the secret k, so callers declassify it
    // before they branch on it, as ECDSA signing does.
    static bool mul_g(mp_limb* point, const mp_limb* k, const ec_context* ctx,
                      mp_limb* scratch) noexcept
    {
        mp_limb projective[3 * EC_MAX_WORDS];
        Ops::mul_fixed(projective, k, ctx, scratch);
        bool finite = Ops::to_affine(point, projective, ctx, scratch);
        // The projective form holds more than the affine result, since its coordinates depend on
        // the steps taken with the secret k. It is wiped whether or not the conversion succeeded.
        mem_wipe(projective, sizeof projective);
        return finite;
    }
    // The same two stages for a caller's point. z may be null, as ECDH passes it when no
    // randomising is wanted, so every family's mul_var has to accept that.
    static bool mul_point(mp_limb* out, const mp_limb* k, const mp_limb* point, const mp_limb* z,
                          const ec_context* ctx, mp_limb* scratch) noexcept
    {
        mp_limb projective[3 * EC_MAX_WORDS];
        Ops::mul_var(projective, k, point, z, ctx, scratch);
        bool finite = Ops::to_affine(out, projective, ctx, scratch);
        mem_wipe(projective, sizeof projective);
        return finite;
    }
    // Forms [u1]G + [u2]Q and leaves it projective. ec_prime_x_loop gets the sum, r and the
    // family's own check_x, so no affine conversion is made here. All inputs are public in
    // verification, which is why nothing is wiped.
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
        // The order goes in unreduced as the second scalar. A muladd that first reduced its
        // scalars mod n would turn it into 0, and every point would then pass as a member of the
        // subgroup. The cofactor argument is not needed for this test.
        Ops::muladd(projective, zero, ctx->order.modulus, point, ctx);
        return ec_projective_is_infinity(projective, ctx);
    }
    static uint32_t scratch_words(const ec_context* ctx) noexcept { return Ops::scratch(ctx); }

    // Fills the slots by position, so the order here must follow the fields of ec_method_table. A
    // family supplies its context constructor, or null where contexts are static, and a flag that
    // tells whether the generic engine is to build the base-point table. The decode and encode
    // entries are common to all prime families.
    static constexpr ec_method_table table(ec_context* (*construct)(const ec_curve_record*,
                                                                    const ec_method_table*) noexcept,
                                           uint32_t build_table) noexcept
    {
        return {construct,      ec_prime_point_decode, ec_prime_point_encode,
                mul_g,          mul_point,             verify_rs,
                check_subgroup, scratch_words,         build_table};
    }
};

// Gives the engine's x test the signature the loop expects by fetching the curve descriptor from
// the context. Several specialised families below use it too, so their muladd must leave
// coordinates in the form the engine reads.
bool engine_check_x(const mp_limb* point, const mp_limb* c, const ec_context* ctx) noexcept
{
    return ecp_point_check_x(point, c, ec_descriptor(ctx));
}

}  // namespace

// ---------------------------------------------------------------------------
// Generic prime-curve engine
// ---------------------------------------------------------------------------
namespace {
// The engine serves any prime curve, so each call carries the descriptor taken from the context.
// Only mul_fixed and muladd also read ctx->table, the precomputed base-point data; both depend on
// the context having been built with it.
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
// The 1 asks for the engine-built base-point table, which engine_ops reads through ctx->table.
const ec_method_table ec_methods_prime =
    prime_adapters<engine_ops>::table(ec_prime_context_new, 1);

// ---------------------------------------------------------------------------
// P-224: the context's engine-built table
// ---------------------------------------------------------------------------
namespace {
// The arithmetic is specific to this curve and takes no descriptor, but the base-point table still
// comes from the context. mul_fixed and muladd therefore need ctx, while mul_var, to_affine and
// scratch ignore it. The x test is the engine's and does need the context, for its descriptor.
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
// The flag must stay 1: p224_mul_fixed and p224_muladd are handed ctx->table and have no other
// source for the base point's multiples in these calls.
const ec_method_table ec_methods_p224 = prime_adapters<p224_ops>::table(ec_prime_context_new, 1);

// ---------------------------------------------------------------------------
// SM2: the context's engine-built table
// ---------------------------------------------------------------------------
namespace {
// Laid out like the P-224 operations, with the table taken from the context, except that the x
// test is the curve's own and needs no descriptor.
struct sm2_ops {
    static void mul_fixed(mp_limb* out, const mp_limb* k, const ec_context* ctx,
                          mp_limb* scratch) noexcept
    {
        sm2_mul_fixed(out, k, ctx->table, scratch);
    }
    static void mul_var(mp_limb* out, const mp_limb* k, const mp_limb* point, const mp_limb* z,
                        const ec_context*, mp_limb* scratch) noexcept
    {
        sm2_mul_var(out, k, point, z, scratch);
    }
    static void muladd(mp_limb* out, const mp_limb* u1, const mp_limb* u2, const mp_limb* q,
                       const ec_context* ctx) noexcept
    {
        sm2_muladd(out, u1, ctx->table, u2, q);
    }
    static bool to_affine(mp_limb* out, const mp_limb* point, const ec_context*,
                          mp_limb* scratch) noexcept
    {
        return sm2_point_to_affine(out, point, scratch);
    }
    static bool check_x(const mp_limb* point, const mp_limb* c, const ec_context*) noexcept
    {
        // The curve function reports its result as a number; any nonzero value counts as a match.
        return sm2_point_check_x(point, c) != 0;
    }
    static uint32_t scratch(const ec_context*) noexcept { return sm2_scratch_words(); }
};
}  // namespace
const ec_method_table ec_methods_sm2 = prime_adapters<sm2_ops>::table(ec_prime_context_new, 1);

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

// Expands to p256_ops and to the table ec_methods_p256, with a null constructor and build flag 0
// because the context is static and the curve code holds its own multiples of G. The macro only
// declares check_x, so each use must be followed by a definition, as here; leaving it out breaks
// the build.
TARN_EC_STATIC_FAMILY(p256)
bool p256_ops::check_x(const mp_limb* point, const mp_limb* c, const ec_context* ctx) noexcept
{
    // Going through the engine means that the static P-256 context must yield a valid descriptor,
    // although the other operations of this family ignore the context.
    return engine_check_x(point, c, ctx);
}

// Expands the same way as for P-256, and its check_x again relies on the descriptor of the static
// context.
TARN_EC_STATIC_FAMILY(p384)
bool p384_ops::check_x(const mp_limb* point, const mp_limb* c, const ec_context* ctx) noexcept
{
    return engine_check_x(point, c, ctx);
}

TARN_EC_STATIC_FAMILY(p521)
bool p521_ops::check_x(const mp_limb* point, const mp_limb* c, const ec_context*) noexcept
{
    // This curve tests x with its own function, so the context goes unused and the coordinates
    // need to suit only the curve's own code.
    return p521_point_check_x(point, c) != 0;
}

// The same arrangement as P-521: the multiplications, the conversion and the x test all come from
// the curve's code, and none of them looks at the context.
TARN_EC_STATIC_FAMILY(secp256k1)
bool secp256k1_ops::check_x(const mp_limb* point, const mp_limb* c, const ec_context*) noexcept
{
    return secp256k1_point_check_x(point, c) != 0;
}

// ---------------------------------------------------------------------------
// Brainpool r1 and t1 (256, 384, 512): the context's own base-point table,
// built at construction and shared in content by the r1 and t1 contexts
// ---------------------------------------------------------------------------
namespace {

// The generic context, then the size's table (the engine builds none:
// build_table is 0).
template <void (*Build)(mp_limb*, mp_limb*) noexcept, uint32_t (*TableWords)() noexcept,
          uint32_t (*ScratchWords)() noexcept>
ec_context* brainpool_context_new(const ec_curve_record* curve,
                                  const ec_method_table* methods) noexcept
{
    // Works in two steps, because the generic constructor is told through build_table not to make
    // a table. If it returns null, the && below skips the second step and its errno reaches the
    // caller unchanged.
    ec_context* ctx = ec_prime_context_new(curve, methods);
    if (ctx && !ec_context_attach_table(ctx, TableWords(), ScratchWords(), Build)) {
        // The context has not been handed out yet, so it is still owned here and must be released
        // in full. errno is set after the release so that nothing done while freeing can replace
        // ENOMEM.
        ec_context_free(ctx);
        errno = ENOMEM;
        return nullptr;
    }
    return ctx;
}

}  // namespace

#define TARN_EC_BRAINPOOL(N, C)                                                                \
    namespace {                                                                                \
    struct bp##N##C##_ops {                                                                    \
        static void mul_fixed(mp_limb* out, const mp_limb* k, const ec_context* ctx,          \
                              mp_limb* scratch) noexcept                                       \
        {                                                                                      \
            brainpool##N##_##C##_mul_fixed(out, k, ctx->table, scratch);                       \
        }                                                                                      \
        static void mul_var(mp_limb* out, const mp_limb* k, const mp_limb* point,              \
                            const mp_limb* z, const ec_context*, mp_limb* scratch) noexcept    \
        {                                                                                      \
            brainpool##N##_##C##_mul_var(out, k, point, z, scratch);                           \
        }                                                                                      \
        static void muladd(mp_limb* out, const mp_limb* u1, const mp_limb* u2,                 \
                           const mp_limb* q, const ec_context* ctx) noexcept                   \
        {                                                                                      \
            brainpool##N##_##C##_muladd(out, u1, ctx->table, u2, q);                           \
        }                                                                                      \
        static bool to_affine(mp_limb* out, const mp_limb* point, const ec_context*,           \
                              mp_limb* scratch) noexcept                                       \
        {                                                                                      \
            return brainpool##N##_point_to_affine(out, point, scratch);                        \
        }                                                                                      \
        static constexpr ec_check_x_fn* check_x = engine_check_x;                              \
        static uint32_t scratch(const ec_context*) noexcept                                    \
        {                                                                                      \
            return brainpool##N##_scratch_words();                                             \
        }                                                                                      \
    };                                                                                         \
    }                                                                                          \
    const ec_method_table ec_methods_bp##N##C = prime_adapters<bp##N##C##_ops>::table(        \
        brainpool_context_new<brainpool##N##_fixed_table_build, brainpool##N##_fixed_table_words, \
                              brainpool##N##_fixed_table_scratch_words>,                      \
        0);

// Each use defines one operations struct and one method table: this one gives bp256r1_ops and
// ec_methods_bp256r1, which call brainpool256_r1_mul_fixed and its siblings. The affine
// conversion, scratch size and table builder are named by size alone, so r1 and t1 of one size
// share them. Only the multiplications and muladd differ between the two.
TARN_EC_BRAINPOOL(256, r1)
TARN_EC_BRAINPOOL(256, t1)
TARN_EC_BRAINPOOL(384, r1)
TARN_EC_BRAINPOOL(384, t1)
TARN_EC_BRAINPOOL(512, r1)
TARN_EC_BRAINPOOL(512, t1)

// ---------------------------------------------------------------------------
// Generic binary curves
// ---------------------------------------------------------------------------
namespace {
// x(R) is accepted as r, r + n, r + 2n ... while the candidate has at most m
// bits; an R of all zeros (at infinity) fails every candidate.
bool binary_x_loop(const mp_limb* r, const mp_limb* projective, const ec_context* ctx,
                   ec_check_x_fn* check_x) noexcept
{
    const uint32_t w = ctx->field_words;
    const uint32_t nw = ec_order_words(ctx);
    // One word more than the longer of order and field leaves room for the carry when n is added
    // to a candidate near the top of the range. The arrays must hold that many words, so
    // EC_MAX_ORDER_WORDS may not be smaller than the word count of any binary field.
    const uint32_t words = (nw > w ? nw : w) + 1;
    // The zero fill matters: only nw words are copied in, while the length test and the addition
    // run over all words.
    mp_limb c[EC_MAX_ORDER_WORDS + 1] = {}, n[EC_MAX_ORDER_WORDS + 1] = {};
    memcpy(c, r, nw * sizeof(mp_limb));
    memcpy(n, ctx->order.modulus, nw * sizeof(mp_limb));
    // r is x reduced mod n, and x may be any m-bit value, so several x can share one r when the
    // cofactor is above 1. With m = 4, n = 5 and r = 2 the candidates are 2, 7 and 12; the next,
    // 17, has 5 bits and ends the loop. Each round adds a positive n, so the loop always ends.
    while (mp_bit_length(c, words) <= ctx->field_bits) {
        if (check_x(projective, c, ctx))
            return true;
        (void)mp_add(c, c, n, words);
    }
    return false;
}

// The binary counterpart of the prime adapters, written directly against the ec2m engine. There is
// a single implementation, so no operations parameter is needed, and every engine call takes the
// curve descriptor from the context.
struct binary_adapters {
    static bool mul_g(mp_limb* point, const mp_limb* k, const ec_context* ctx,
                      mp_limb* scratch) noexcept
    {
        mp_limb projective[3 * EC_MAX_WORDS];
        ec2m_mul_fixed(projective, k, ctx->table, ec_binary_curve(ctx), scratch);
        bool finite = ec2m_point_to_affine(point, projective, ec_binary_curve(ctx), scratch);
        // As in the prime case, the projective coordinates depend on the secret scalar and are
        // cleared on both outcomes.
        mem_wipe(projective, sizeof projective);
        return finite;
    }
    static bool mul_point(mp_limb* out, const mp_limb* k, const mp_limb* point, const mp_limb* z,
                          const ec_context* ctx, mp_limb* scratch) noexcept
    {
        mp_limb projective[3 * EC_MAX_WORDS];
        // The scalar and the optional z pass straight through; the base-point table plays no part
        // because the point is the caller's.
        ec2m_mul_var(projective, k, point, z, ec_binary_curve(ctx), scratch);
        bool finite = ec2m_point_to_affine(out, projective, ec_binary_curve(ctx), scratch);
        mem_wipe(projective, sizeof projective);
        return finite;
    }
    static bool check_x(const mp_limb* projective, const mp_limb* c,
                        const ec_context* ctx) noexcept
    {
        // c is one of binary_x_loop's candidates. The loop offers only values of at most
        // field_bits bits, which therefore fit in the field's words.
        return ec2m_point_check_x(projective, c, ec_binary_curve(ctx));
    }
    static bool verify_rs(const mp_limb* r, const mp_limb* u1, const mp_limb* u2,
                          const mp_limb* q, const ec_context* ctx) noexcept
    {
        mp_limb projective[3 * EC_MAX_WORDS];
        ec2m_muladd(projective, u1, ctx->table, u2, q, ec_binary_curve(ctx));
        return binary_x_loop(r, projective, ctx, check_x);
    }
    static bool check_subgroup(const mp_limb* point, uint32_t cofactor,
                               const ec_context* ctx) noexcept
    {
        const ec2m_curve* curve = ec_binary_curve(ctx);
        // True for cofactors 2 and 4 only: the difference is then 0 or 2, and masking bit 1 leaves
        // zero. For 3 it leaves 1, for 8 the difference 6 leaves 4, and for 1 the subtraction
        // wraps to a large value. Those two cofactors have a dedicated test; the rest take the
        // multiplication by n below.
        if (((cofactor - 2) & ~2u) == 0)
            return ec2m_point_check_subgroup(point, curve);
        mp_limb projective[3 * EC_MAX_WORDS];
        const mp_limb zero[EC_MAX_ORDER_WORDS] = {};
        // The general route computes [0]G + [n]P and expects infinity. It costs a full double
        // multiplication, and it needs the order to be taken as it stands, not reduced to 0.
        ec2m_muladd(projective, zero, ctx->table, ctx->order.modulus, point, curve);
        return ec_projective_is_infinity(projective, ctx);
    }
    static uint32_t scratch_words(const ec_context* ctx) noexcept
    {
        return ec2m_scratch_words(ec_binary_curve(ctx));
    }
    static constexpr ec_method_table table() noexcept
    {
        // The closing 1 requests the base-point table that mul_g, verify_rs and the general
        // subgroup test read from ctx->table.
        return {ec_binary_context_new, ec_binary_point_decode, ec_binary_point_encode,
                mul_g,                 mul_point,              verify_rs,
                check_subgroup,        scratch_words,          1};
    }
};
}  // namespace
const ec_method_table ec_methods_binary = binary_adapters::table();
// ---------------------------------------------------------------------------
// Specialised binary curves over their nine entry points (Entries: the
// curve's slot functions by name); they keep their own base-point tables.
// ---------------------------------------------------------------------------
namespace {
// Builds a method table from a struct of compile-time function constants, so a new curve needs
// only another such struct with the same nine names. The context is ignored by the curve
// functions; verify_rs alone uses it, because binary_x_loop reads the order and the field size
// there.
template <class Entries>
struct binary_entry_adapters {
    static bool mul_g(mp_limb* point, const mp_limb* k, const ec_context*,
                      mp_limb* scratch) noexcept
    {
        // 24 words are three coordinates of 8 words each, enough for a 233-bit field, which needs
        // 8 words of 32 bits. The size does not follow from Entries, so a curve over a field above
        // 256 bits would overrun this buffer and the two like it below.
        mp_limb projective[24];
        Entries::mul_fixed(projective, k, scratch);
        const bool finite = Entries::point_to_affine(point, projective, scratch);
        mem_wipe(projective, sizeof projective);
        return finite;
    }
    static bool mul_point(mp_limb* out, const mp_limb* k, const mp_limb* point, const mp_limb* z,
                          const ec_context*, mp_limb* scratch) noexcept
    {
        mp_limb projective[24];
        Entries::mul_var(projective, k, point, z, scratch);
        const bool finite = Entries::point_to_affine(out, projective, scratch);
        // Clears all three coordinates, which depend on the caller's secret scalar, before the
        // flag is returned.
        mem_wipe(projective, sizeof projective);
        return finite;
    }
    static bool check_x(const mp_limb* projective, const mp_limb* c, const ec_context*) noexcept
    {
        return Entries::point_check_x(projective, c);
    }
    // The sum at infinity, or at the point of order 2 (Q outside the
    // subgroup), comes back as 24 zero words, which no candidate matches.
    static bool verify_rs(const mp_limb* r, const mp_limb* u1, const mp_limb* u2,
                          const mp_limb* q, const ec_context* ctx) noexcept
    {
        mp_limb projective[24];
        Entries::muladd(projective, u1, u2, q);
        return binary_x_loop(r, projective, ctx, check_x);
    }
    // The cofactor is ignored because the test is written for one curve, whose cofactor is fixed.
    static bool check_subgroup(const mp_limb* point, uint32_t, const ec_context*) noexcept
    {
        return Entries::point_check_subgroup(point);
    }
    static uint32_t scratch_words(const ec_context*) noexcept { return Entries::scratch_words(); }
    static constexpr ec_method_table table() noexcept
    {
        // The context comes from the same constructor as for generic binary curves, but with build
        // flag 0: the curve code has its own multiples of G and is not passed ctx->table. The
        // decode and encode entries go into the table without an adapter, so they must already
        // have the slot's exact signature.
        return {ec_binary_context_new, Entries::point_decode, Entries::point_encode,
                mul_g,                 mul_point,             verify_rs,
                check_subgroup,        scratch_words,         0};
    }
};

// Binds the names the template expects to the B-233 functions. Because they are constants of
// function-pointer type, a mismatch in arguments shows up at compile time, when the table below
// instantiates the adapters.
struct b233_entries {
    static constexpr auto point_decode = ec_b233_point_decode;
    static constexpr auto point_encode = ec_b233_point_encode;
    static constexpr auto mul_fixed = b233_mul_fixed;
    static constexpr auto mul_var = b233_mul_var;
    static constexpr auto muladd = b233_muladd;
    static constexpr auto point_to_affine = b233_point_to_affine;
    static constexpr auto point_check_x = b233_point_check_x;
    static constexpr auto point_check_subgroup = b233_point_check_subgroup;
    static constexpr auto scratch_words = b233_scratch_words;
};

// The same nine names for K-233. Its multiplications, x test and subgroup test are separate
// functions from those of B-233, so the two structs must not be mixed: both use the same buffer
// sizes, and the compiler would not notice.
struct k233_entries {
    static constexpr auto point_decode = ec_k233_point_decode;
    static constexpr auto point_encode = ec_k233_point_encode;
    static constexpr auto mul_fixed = k233_mul_fixed;
    static constexpr auto mul_var = k233_mul_var;
    static constexpr auto muladd = k233_muladd;
    static constexpr auto point_to_affine = k233_point_to_affine;
    static constexpr auto point_check_x = k233_point_check_x;
    static constexpr auto point_check_subgroup = k233_point_check_subgroup;
    static constexpr auto scratch_words = k233_scratch_words;
};
}  // namespace
// Instantiating the template here gives each curve its own set of adapters, with the entry points
// fixed at compile time.
const ec_method_table ec_methods_b233 = binary_entry_adapters<b233_entries>::table();
const ec_method_table ec_methods_k233 = binary_entry_adapters<k233_entries>::table();

