// Brainpool point formulas on the t1 curves (a = -3): doubling dbl-2001-b,
// mixed addition madd-2004-hmv in its two modes, full addition
// add-1998-cmo-2, over each member's field pair.
#include "crypto/ec/brainpool/members_internal.h"

// Each expansion defines three external functions that only forward to fx_points, with the size's
// constants and the member's field pair as template arguments. Field products are therefore direct
// calls rather than calls through ctx's pointers. The scratch argument holds the formulas'
// intermediates; bp_table_build passes 6W words for both dbl and add. The mask from add_mixed must
// reach the caller unchanged, since it is the only sign that equal operands need a doubling
// instead.
#define TARN_BRAINPOOL_POINTS(N, m)                                                                \
    void brainpool##N##_point_double_##m(mp_limb* out, const mp_limb* in,                         \
                                         const ecp_field_ctx* ctx, mp_limb* scratch) noexcept     \
    {                                                                                              \
        fx_points<brainpool##N##_consts, bp##N##_##m>::dbl(out, in, ctx, scratch);                 \
    }                                                                                              \
    uint32_t brainpool##N##_point_add_mixed_##m(mp_limb* out, const mp_limb* in1,                 \
                                                const mp_limb* in2, const mp_limb* one,           \
                                                const ecp_field_ctx* ctx, mp_limb* scratch,       \
                                                bool flag) noexcept                               \
    {                                                                                              \
        return fx_points<brainpool##N##_consts, bp##N##_##m>::add_mixed(out, in1, in2, one, ctx,   \
                                                                        scratch, flag);           \
    }                                                                                              \
    void brainpool##N##_point_add_##m(mp_limb* out, const mp_limb* in1, const mp_limb* in2,       \
                                      const ecp_field_ctx* ctx, mp_limb* scratch) noexcept        \
    {                                                                                              \
        fx_points<brainpool##N##_consts, bp##N##_##m>::add(out, in1, in2, ctx, scratch);           \
    }

// Three sizes by three members give nine expansions, 27 functions in all. The 512-bit ones use the
// assembly add and sub, because members_internal.h specialises those before any formula is
// instantiated here.
TARN_BRAINPOOL_EACH_MEMBER(TARN_BRAINPOOL_POINTS)
