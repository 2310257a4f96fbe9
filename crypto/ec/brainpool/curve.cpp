// The six brainpool curves: descriptors, the two operation tables of each
// size, the first-use choice (which also sets the square's tuning flag) and
// the entries. r1 points go to t1 by psi(x, y) = (x Z^2, y Z^3); a t1
// Jacobian (X, Y, Z') of psi(Q) is the r1 triple (X, Y, Z' Z) of Q.
#include "crypto/ec/brainpool/internal.h"
#include "crypto/ec/prime/ecp.h"

#include <string.h>

// Both curves of a size are computed on t1, and r1 is reached through the isomorphism at the
// edges: an incoming r1 point is mapped once, the t1 routines do the work, and one multiplication
// on the resulting Z turns the answer back. Each multiplication entry takes its operation table
// from a per-size slot, filled on first use from the CPU's features. When the SSE2 table wins,
// that first use also stores the value chosen here, which the SSE2 square reads to pick its loop.
// Validation and decompression skip the map, because they depend on each curve's own a and b.
uint8_t brainpool_tuning_choose(const cpu_info& ci) noexcept
{
    // The vendor must be a terminated string for strcmp. An AMD part is settled here without
    // reaching the next test: family 0x17 model 0x2f gives 1, while model 0x30 or another family
    // gives 0.
    if (strcmp(ci.vendor, "AuthenticAMD") == 0)
        return ci.family == 0x17 && ci.model <= 0x2f;
    // This vendor gets 1 for every family and model; any other vendor ends with 0, the value the
    // flag already starts with.
    return strcmp(ci.vendor, "HygonGenuine") == 0;
}

namespace {

// One instance serves both curves of a size. T1 is the descriptor behind all field arithmetic, for
// r1 calls too, which works because the two curves share the prime. Select is a template argument,
// so an instance is tied to the slot of its own size.
template <class C, const prime_curve_descriptor& T1, const fixed_curve_ops* (*Select)() noexcept>
struct bp_entries {
    static constexpr uint32_t W = C::W;

    // The context keeps a pointer to field_scratch, and the kernels overwrite that area on every
    // multiplication or square. It must outlive the context and must not overlap values the point
    // routines still hold.
    static ecp_field_ctx field(const fixed_curve_ops* o, mp_limb* field_scratch) noexcept
    {
        return ecp_field_ctx{&T1, o->field_mul, o->field_sqr, field_scratch};
    }
    // psi of a plain affine point, plain: a plain value times a Montgomery
    // constant is the plain product.
    static void to_t1(mp_limb* out, const mp_limb* pt, const ecp_field_ctx* ctx) noexcept
    {
        // ISO_Z holds three elements of W words: Z, then Z^2 at W, then Z^3 at 2 W. The constant
        // carries a factor R that the Montgomery product divides out: x * (Z^2 R) / R = x Z^2. The
        // image lies on t1 just when the input satisfies the r1 equation.
        ctx->mul(out, pt, C::ISO_Z + W, ctx);
        ctx->mul(out + W, pt + W, C::ISO_Z + 2 * W, ctx);
    }
    // Changes a t1 result into the r1 triple by touching Z alone; X and Y stay as they are. Z'
    // keeps the form it came in, since the factor R of the constant cancels. A Z' of zero stays
    // zero, so the point at infinity remains infinity.
    static void scale_z(mp_limb* out, const ecp_field_ctx* ctx) noexcept
    {
        // The product is written over its own operand. This works because the kernels store the
        // result after their last read of the inputs.
        ctx->mul(out + 2 * W, out + 2 * W, C::ISO_Z, ctx);
    }
    // Computes k times a caller's point. For t1 the point goes straight to the selected routine;
    // for r1 it is mapped first and the Z of the result is scaled afterwards. Both steps are
    // needed together: without the scaling, out would still describe the image on t1. The flag r1
    // is a constant in each entry, so the branch depends on the curve and not on k.
    static void mul_var(mp_limb* out, const mp_limb* k, const mp_limb* pt, const mp_limb* blind,
                        mp_limb* scratch, bool r1) noexcept
    {
        const fixed_curve_ops* o = Select();
        // The point routine owns the first 70 W words of scratch and the field kernels work behind
        // them. With W = 8 the field area starts at word 560, and the largest user, the scanning
        // square, takes up to 21 W + 11 = 179 words, so it can reach word 739.
        const ecp_field_ctx ctx = field(o, scratch + 70 * W);
        if (!r1) {
            o->mul_var(out, k, pt, blind, &ctx, scratch);
            return;
        }
        // The mapped copy leaves the caller's point unchanged; x fills the first W words and y the
        // next W.
        mp_limb mapped[2 * W];
        to_t1(mapped, pt, &ctx);
        o->mul_var(out, k, mapped, blind, &ctx, scratch);
        scale_z(out, &ctx);
    }
    // Computes k times the generator from a prebuilt table. The table holds t1 points for either
    // curve, so no input needs mapping and r1 differs by the final scaling alone. One table per
    // size therefore serves both curves.
    static void mul_fixed(mp_limb* out, const mp_limb* k, const mp_limb* table, mp_limb* scratch,
                          bool r1) noexcept
    {
        const fixed_curve_ops* o = Select();
        // Less working space is needed than in mul_var: the field area begins after 18 W words,
        // which is word 144 for W = 8.
        const ecp_field_ctx ctx = field(o, scratch + 18 * W);
        o->mul_fixed(out, k, table, &ctx, scratch);
        if (r1)
            scale_z(out, &ctx);
    }
    // Adds u1 times the table's generator and u2 times q. The table is already on t1, so for r1
    // just q has to be mapped before the two can be added on the same curve.
    static void muladd(mp_limb* out, const mp_limb* u1, const mp_limb* table, const mp_limb* u2,
                       const mp_limb* q, bool r1) noexcept
    {
        const fixed_curve_ops* o = Select();
        // There is no scratch parameter here, so the field area lives on the stack. It must hold
        // the largest kernel's need, 21 W + 11 words: 347 for W = 16.
        mp_limb field_scratch[brainpool_field_scratch_words(W)];
        const ecp_field_ctx ctx = field(o, field_scratch);
        if (!r1) {
            o->muladd(out, u1, table, u2, q, &ctx);
            return;
        }
        mp_limb mapped[2 * W];
        to_t1(mapped, q, &ctx);
        o->muladd(out, u1, table, u2, mapped, &ctx);
        scale_z(out, &ctx);
    }
    // Starts from the t1 generator whichever curve will use the table. The caller's scratch goes
    // whole to the builder, because the field area is a separate stack array.
    static void table_build(mp_limb* table, mp_limb* scratch) noexcept
    {
        const fixed_curve_ops* o = Select();
        mp_limb field_scratch[brainpool_field_scratch_words(W)];
        const ecp_field_ctx ctx = field(o, field_scratch);
        o->table_build(table, C::G_T1, &ctx, scratch);
    }
    // Recovers a point from x on the curve that d describes. It takes a descriptor instead of the
    // r1 flag because the square root comes from that curve's own equation.
    static bool decompress(mp_limb* out, const mp_limb* x, uint32_t parity,
                           const prime_curve_descriptor* d) noexcept
    {
        // The low byte of parity is what gets passed on, so 0x101 acts as 1 and 0x100 as 0.
        return ecp_point_decompress(out, x, (uint8_t)(parity & 0xff), d);
    }
};

}  // namespace

// The initializers are positional and must follow the field order of fixed_curve_ops; swapping two
// functions of the same type would still compile. The scratch size depends on W alone, so the
// three tables of a size agree on it.
#define TARN_BRAINPOOL_OPS(B, m)                                                                   \
    const fixed_curve_ops brainpool##B##_ops_##m = {                                               \
        brainpool##B##_field_mul_##m, brainpool##B##_field_sqr_##m,                                \
        brainpool##B##_mul_var_##m,   brainpool##B##_mul_fixed_##m,                                \
        brainpool##B##_muladd_##m,    brainpool_scratch_words(brainpool##B##_consts::W),           \
        brainpool##B##_fixed_table_build_##m};

// The two descriptors share p, N and the Montgomery constants and differ in a, b and the kind of
// a. That is why conversion to affine and the x check use the t1 one for both curves. The adx
// table needs BMI2 for MULX as well as ADX; a CPU with one of them falls back to SSE2. Threads
// racing through the first use compute the same choice, so a repeated store changes nothing. The
// build scratch is 256 W words, 2048 for the 256-bit size.
#define TARN_BRAINPOOL_CURVE(B)                                                                    \
    const prime_curve_descriptor brainpool##B##_r1_descriptor = {                                  \
        {brainpool##B##_consts::P, const_cast<mp_limb*>(brainpool##B##_consts::R2),               \
         brainpool##B##_consts::M0INV, brainpool##B##_consts::W, B},                               \
        brainpool##B##_consts::A_R1, brainpool##B##_consts::B_R1, brainpool##B##_consts::N,       \
        brainpool##B##_consts::W, B, ECP_A_GENERAL};                                               \
    const prime_curve_descriptor brainpool##B##_t1_descriptor = {                                  \
        {brainpool##B##_consts::P, const_cast<mp_limb*>(brainpool##B##_consts::R2),               \
         brainpool##B##_consts::M0INV, brainpool##B##_consts::W, B},                               \
        brainpool##B##_consts::A_T1, brainpool##B##_consts::B_T1, brainpool##B##_consts::N,       \
        brainpool##B##_consts::W, B, ECP_A_MINUS3};                                                \
    TARN_BRAINPOOL_OPS(B, generic)                                                                 \
    TARN_BRAINPOOL_OPS(B, sse2)                                                                    \
    TARN_BRAINPOOL_OPS(B, adx)                                                                     \
    const fixed_curve_ops* brainpool##B##_ops_choose(const cpu_info& ci) noexcept                  \
    {                                                                                              \
        if (cpu_has(ci, CPU_BMI2) && cpu_has(ci, CPU_ADX))                                         \
            return &brainpool##B##_ops_adx;                                                        \
        return cpu_has(ci, CPU_SSE2) ? &brainpool##B##_ops_sse2 : &brainpool##B##_ops_generic;     \
    }                                                                                              \
    dispatch_slot<const fixed_curve_ops> brainpool##B##_ops_slot{nullptr};                         \
    const fixed_curve_ops* brainpool##B##_ops_select() noexcept                                    \
    {                                                                                              \
        const fixed_curve_ops* o = brainpool##B##_ops_slot.get();                                  \
        if (o)                                                                                     \
            return o;                                                                              \
        const cpu_info& ci = *cpu_info_get();                                                      \
        o = brainpool##B##_ops_choose(ci);                                                         \
        /* The flag is in place before the SSE2 square can be reached. */                         \
        if (o == &brainpool##B##_ops_sse2)                                                         \
            brainpool##B##_cpu_tuning.store(brainpool_tuning_choose(ci), std::memory_order_relaxed); \
        brainpool##B##_ops_slot.set(o);                                                            \
        return o;                                                                                  \
    }                                                                                              \
    namespace {                                                                                    \
    using E##B = bp_entries<brainpool##B##_consts, brainpool##B##_t1_descriptor,                   \
                            brainpool##B##_ops_select>;                                            \
    }                                                                                              \
    uint32_t brainpool##B##_scratch_words() noexcept                                               \
    {                                                                                              \
        return brainpool##B##_ops_select()->scratch_words;                                         \
    }                                                                                              \
    uint32_t brainpool##B##_fixed_table_words() noexcept                                           \
    {                                                                                              \
        return brainpool_windows(B) * 128 * brainpool##B##_consts::W;                              \
    }                                                                                              \
    uint32_t brainpool##B##_fixed_table_scratch_words() noexcept                                   \
    {                                                                                              \
        return 256 * brainpool##B##_consts::W;                                                     \
    }                                                                                              \
    void brainpool##B##_fixed_table_build(mp_limb* table, mp_limb* scratch) noexcept               \
    {                                                                                              \
        E##B::table_build(table, scratch);                                                         \
    }                                                                                              \
    bool brainpool##B##_point_to_affine(mp_limb* out, const mp_limb* in,                           \
                                        mp_limb* scratch) noexcept                                 \
    {                                                                                              \
        return ecp_point_to_affine(out, in, &brainpool##B##_t1_descriptor, scratch);               \
    }                                                                                              \
    bool brainpool##B##_point_check_x(const mp_limb* point, const mp_limb* r) noexcept             \
    {                                                                                              \
        return ecp_point_check_x(point, r, &brainpool##B##_t1_descriptor);                         \
    }                                                                                              \
    bool brainpool##B##_r1_point_on_curve(const mp_limb* point) noexcept                           \
    {                                                                                              \
        return ecp_point_on_curve(point, &brainpool##B##_r1_descriptor);                           \
    }                                                                                              \
    bool brainpool##B##_t1_point_on_curve(const mp_limb* point) noexcept                           \
    {                                                                                              \
        return ecp_point_on_curve(point, &brainpool##B##_t1_descriptor);                           \
    }                                                                                              \
    bool brainpool##B##_r1_point_decompress(mp_limb* out, const mp_limb* x,                        \
                                            uint32_t parity) noexcept                              \
    {                                                                                              \
        return E##B::decompress(out, x, parity, &brainpool##B##_r1_descriptor);                    \
    }                                                                                              \
    bool brainpool##B##_t1_point_decompress(mp_limb* out, const mp_limb* x,                        \
                                            uint32_t parity) noexcept                              \
    {                                                                                              \
        return E##B::decompress(out, x, parity, &brainpool##B##_t1_descriptor);                    \
    }                                                                                              \
    void brainpool##B##_r1_mul_var(mp_limb* out, const mp_limb* k, const mp_limb* point,           \
                                   const mp_limb* blind, mp_limb* scratch) noexcept                \
    {                                                                                              \
        E##B::mul_var(out, k, point, blind, scratch, true);                                        \
    }                                                                                              \
    void brainpool##B##_t1_mul_var(mp_limb* out, const mp_limb* k, const mp_limb* point,           \
                                   const mp_limb* blind, mp_limb* scratch) noexcept                \
    {                                                                                              \
        E##B::mul_var(out, k, point, blind, scratch, false);                                       \
    }                                                                                              \
    void brainpool##B##_r1_mul_fixed(mp_limb* out, const mp_limb* k, const mp_limb* table,         \
                                     mp_limb* scratch) noexcept                                    \
    {                                                                                              \
        E##B::mul_fixed(out, k, table, scratch, true);                                             \
    }                                                                                              \
    void brainpool##B##_t1_mul_fixed(mp_limb* out, const mp_limb* k, const mp_limb* table,         \
                                     mp_limb* scratch) noexcept                                    \
    {                                                                                              \
        E##B::mul_fixed(out, k, table, scratch, false);                                            \
    }                                                                                              \
    void brainpool##B##_r1_muladd(mp_limb* out, const mp_limb* u1, const mp_limb* table,           \
                                  const mp_limb* u2, const mp_limb* q) noexcept                    \
    {                                                                                              \
        E##B::muladd(out, u1, table, u2, q, true);                                                 \
    }                                                                                              \
    void brainpool##B##_t1_muladd(mp_limb* out, const mp_limb* u1, const mp_limb* table,           \
                                  const mp_limb* u2, const mp_limb* q) noexcept                    \
    {                                                                                              \
        E##B::muladd(out, u1, table, u2, q, false);                                                \
    }

// W is 8, 12 and 16 here. A further size would need its own constants and kernels for all three
// members, and a W divisible by 4, since the SSE2 final selection moves four words at a time.
TARN_BRAINPOOL_CURVE(256)
TARN_BRAINPOOL_CURVE(384)
TARN_BRAINPOOL_CURVE(512)
